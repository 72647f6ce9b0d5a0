// The owning descriptor and the write loop: who closes what, and that every
// failure reaches the caller with its errno value.
#include "platform/descriptor.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace keldrun {
namespace {

// F_GETFD only reads the descriptor's flags, so asking changes nothing.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(FileDescriptor, ClosesWhenDestroyedAndNotWhenReleased) {
    int kept = -1, closed = -1;
    {
        FileDescriptor released(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        FileDescriptor owned(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(released && owned);
        closed = owned.get();
        kept = released.release();
        EXPECT_FALSE(released);
        // The first release emptied the object, so a second one has no descriptor to hand out.
        EXPECT_EQ(released.release(), -1);
    }
    EXPECT_TRUE(isOpen(kept));
    // Nothing is opened after the block ends, so the number cannot have been given to another
    // file.
    EXPECT_FALSE(isOpen(closed));
    ::close(kept);
}

TEST(FileDescriptor, MovesItsOneOwnershipAndClosesWhatItHeldBefore) {
    FileDescriptor first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    FileDescriptor second(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int a = first.get(), b = second.get();
    FileDescriptor moved(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(moved.get(), a);
    // The assignment must close a before it takes over b, or a would stay open with no owner.
    moved = std::move(second);
    EXPECT_EQ(moved.get(), b);
    EXPECT_FALSE(isOpen(a));
    EXPECT_TRUE(isOpen(b));
}

TEST(FileDescriptor, CloseReportsTheFailureAndGivesTheDescriptorUp) {
    FileDescriptor fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ::close(fd.get());   // behind its back: the close that follows must fail
    // The object is empty even after a failed close. If it kept the number, its destructor could
    // close an unrelated file that had received the same number since.
    EXPECT_EQ(fd.close(), EBADF);
    EXPECT_FALSE(fd);
    EXPECT_EQ(fd.close(), 0);   // nothing left to close
}

TEST(WriteAll, EveryByteArrivesThroughShortWrites) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    FileDescriptor reader(ends[0]), writer(ends[1]);
    // Far more than a pipe holds: the writes are taken in pieces.
    std::string data(1 << 20, '\0');
    // The bytes repeat only after 256 positions, so a lost or swapped piece shows in the
    // comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    std::string received;
    // The reader has to run beside the writer: once the pipe is full, writeAll waits until someone
    // empties it.
    std::thread drain([&] {
        char buffer[4000];
        for (ssize_t n; (n = ::read(reader.get(), buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<std::size_t>(n));
    });
    EXPECT_EQ(writeAll(writer.get(), data), 0);
    // Closing the write end makes read return 0 and ends the loop in the thread; without it the
    // join would wait forever.
    writer.reset();
    drain.join();
    EXPECT_EQ(received, data);
}

TEST(WriteAll, FailuresComeBackAsTheirErrnoValue) {
    struct Case {
        const char* device;
        int flags;
        int expected;
    } cases[] = {
        {"/dev/full", O_WRONLY, ENOSPC},   // a full disk
        {"/dev/null", O_RDONLY, EBADF},    // not open for writing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        FileDescriptor fd(::open(c.device, c.flags | O_CLOEXEC));
        ASSERT_TRUE(fd);
        // Cleared so that the check of errno below sees a value set by this call.
        errno = 0;
        EXPECT_EQ(writeAll(fd.get(), std::string_view("text")), c.expected);
        EXPECT_EQ(errno, c.expected);
        const std::vector<std::uint8_t> bytes = {1, 2, 3};
        EXPECT_EQ(writeAllAt(fd.get(), bytes, 0), c.expected);
    }
    // Nothing to write is no write at all, not even to a full disk.
    FileDescriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(writeAll(full.get(), std::string_view()), 0);
}

TEST(WriteAll, AtAnOffsetLeavesThePositionAlone) {
    // A writable array, because mkstemp puts the real name in place of the X characters. The name
    // is removed right after, and the file lasts as long as its descriptor.
    char name[] = "/tmp/keldrun-descriptor-XXXXXX";
    FileDescriptor fd(::mkstemp(name));
    ASSERT_TRUE(fd);
    ::unlink(name);
    ASSERT_EQ(writeAll(fd.get(), std::string_view("0123456789")), 0);
    const std::vector<std::uint8_t> bytes = {'a', 'b'};
    ASSERT_EQ(writeAllAt(fd.get(), bytes, 3), 0);
    // The first write moved the position to 10. A write of two bytes at offset 3 that moved it
    // would leave 5 here.
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 10);
    // One byte more than is read, so the zero fill ends the string.
    char back[11] = {};
    ASSERT_EQ(::pread(fd.get(), back, 10, 0), 10);
    EXPECT_EQ(std::string(back), "012ab56789");
}

}  // namespace
}  // namespace keldrun
