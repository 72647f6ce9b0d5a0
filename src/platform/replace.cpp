// Atomic file replacement and file deletion (see replace.h for the contract).
#include "platform/replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/descriptor.h"

namespace keldrun {

namespace {

// Position after the last "/" or "\": where the last name component starts.
std::size_t lastComponent(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string folderOf(const std::string& name) {
    const std::size_t start = lastComponent(name);
    if (start == 0) return ".";
    if (start == 1) return name.substr(0, 1);
    return name.substr(0, start - 1);
}

// Closes a file that must be known written; the first errno value seen wins.
int closeKeepingError(FileDescriptor& fd, int error) {
    const int closed = fd.close();
    return error != 0 ? error : closed;
}

void fail(ReplaceError& error, ReplaceStep step, int code, const std::string& file) {
    error.step = step;
    error.error = code;
    error.file = file;
}

// Makes the backup as a copy of the current file, for file systems without hard
// links. The copy is flushed like the new file, so that a backup is whole too.
int copyToBackup(const std::string& current, const std::string& backup, mode_t mode) {
    std::string contents;
    if (int error = readWholeFile(current, contents); error != 0) return error;
    FileDescriptor fd(::open(backup.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                             mode & 07777));
    if (!fd) return errno;
    int error = writeAll(fd.get(), contents);
    if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
    error = closeKeepingError(fd, error);
    if (error != 0) ::unlink(backup.c_str());
    return error;
}

// After the rename the folder entry itself must reach the disk, or a crash could
// bring back the old name. Folders that cannot be flushed (some file systems
// refuse) change nothing about the replacement, which is done.
void syncFolderItself(const std::string& folder) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

void syncFolder(const std::string& name) { syncFolderItself(folderOf(name)); }

}  // namespace

ReplaceNames replaceNames(std::string_view name, unsigned variant) {
    ReplaceNames names;
    names.current = std::string(name);
    if (variant == 0) {
        const std::size_t start = lastComponent(name);
        const std::size_t dot = name.rfind('.');
        std::string stem;
        if (dot != std::string_view::npos && dot >= start)
            stem = std::string(name.substr(0, dot + 1));
        else
            stem = std::string(name);
        names.temporary = stem + "$$$";
        names.backup = stem + "OLD";
    } else {
        const std::string number = variant > 1 ? std::to_string(variant) : std::string();
        names.temporary = names.current + ".$$$" + number;
        names.backup = names.current + ".OLD" + number;
    }
    names.staging = names.backup + "$";
    return names;
}

ReplaceNames replaceNamesFor(const std::string& name, unsigned variant) {
    struct stat status {};
    if (::lstat(name.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        // The sysop keeps the file elsewhere and links it here: replace the file
        // itself, so that the link goes on naming the new version.
        if (char* target = ::realpath(name.c_str(), nullptr)) {
            ReplaceNames names = replaceNames(target, variant);
            std::free(target);
            return names;
        }
    }
    return replaceNames(name, variant);
}

int writeTemporary(const ReplaceNames& names, std::string_view content, ReplaceError& error) {
    struct stat current {};
    const bool haveCurrent = ::stat(names.current.c_str(), &current) == 0;
    if (haveCurrent && !S_ISREG(current.st_mode)) {
        fail(error, ReplaceStep::NotRegular, S_ISDIR(current.st_mode) ? EISDIR : EINVAL,
             names.current);
        return -1;
    }
    const mode_t mode = haveCurrent ? (current.st_mode & 07777) : 0666;

    // A temporary file left by a killed run goes first: created anew, the name
    // can never truncate a file that some other name still needs.
    if (::unlink(names.temporary.c_str()) != 0 && errno != ENOENT) {
        fail(error, ReplaceStep::CreateTemporary, errno, names.temporary);
        return -1;
    }
    FileDescriptor fd(::open(names.temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) {
        fail(error, ReplaceStep::CreateTemporary, errno, names.temporary);
        return -1;
    }
    if (haveCurrent) {
        // Only root can give the file back to the mail system's owner; for
        // anyone else the new file is theirs, as the old one was.
        if (::geteuid() == 0 && ::fchown(fd.get(), current.st_uid, current.st_gid) != 0) {
            // The file stays root's; its content is what matters.
        }
        // The umask must not narrow the mode the sysop gave the file.
        ::fchmod(fd.get(), mode);
    }
    int code = writeAll(fd.get(), content);
    ReplaceStep step = ReplaceStep::WriteTemporary;
    if (code == 0) {
        step = ReplaceStep::SyncTemporary;
        if (::fsync(fd.get()) != 0) code = errno;
    }
    code = closeKeepingError(fd, code);
    if (code != 0) {
        fail(error, step, code, names.temporary);
        ::unlink(names.temporary.c_str());
        return -1;
    }
    return 0;
}

// Keeps the current file under the staging name: a hard link, or a copy where
// the file system has none. staged tells whether there was a current file to
// keep; a missing one is no error (the file is new).
static int stageBackup(const ReplaceNames& names, ReplaceError& error, bool& staged) {
    staged = false;
    struct stat current {};
    if (::stat(names.current.c_str(), &current) != 0) {
        if (errno == ENOENT) return 0;
        fail(error, ReplaceStep::MakeBackup, errno, names.current);
        return -1;
    }
    if (!S_ISREG(current.st_mode)) {
        fail(error, ReplaceStep::NotRegular, S_ISDIR(current.st_mode) ? EISDIR : EINVAL,
             names.current);
        return -1;
    }
    // A folder in the backup's place would refuse the backup only after the
    // file was replaced: refuse now, while nothing has changed.
    struct stat backup {};
    if (::lstat(names.backup.c_str(), &backup) == 0 && S_ISDIR(backup.st_mode)) {
        fail(error, ReplaceStep::RemoveBackup, EISDIR, names.backup);
        return -1;
    }
    if (::unlink(names.staging.c_str()) != 0 && errno != ENOENT) {
        fail(error, ReplaceStep::RemoveBackup, errno, names.staging);
        return -1;
    }
    if (::link(names.current.c_str(), names.staging.c_str()) != 0) {
        const int linkError = errno;
        // Hard links are missing on some file systems (and refused on
        // others); a copy keeps the previous version just as well.
        const int copyError = copyToBackup(names.current, names.staging, current.st_mode);
        if (copyError != 0) {
            fail(error, ReplaceStep::MakeBackup, linkError == EEXIST ? linkError : copyError,
                 names.current);
            return -1;
        }
    }
    staged = true;
    return 0;
}

static int renameInPlace(const ReplaceNames& names, ReplaceError& error) {
    if (::rename(names.temporary.c_str(), names.current.c_str()) == 0) return 0;
    fail(error, ReplaceStep::Rename, errno, names.temporary);
    return -1;
}

// The file is replaced; only now does the previous backup give way.
static int nameStagedBackup(const ReplaceNames& names, ReplaceError& error) {
    if (::rename(names.staging.c_str(), names.backup.c_str()) == 0) return 0;
    fail(error, ReplaceStep::NameBackup, errno, names.backup);
    ::unlink(names.staging.c_str());
    return -1;
}

// Renames the temporary file over the current one; a staged backup then takes
// the backup's name.
static int finishReplace(const ReplaceNames& names, ReplaceError& error, bool staged) {
    if (renameInPlace(names, error) != 0) {
        discardTemporary(names);
        if (staged) ::unlink(names.staging.c_str());
        return -1;
    }
    const int result = staged ? nameStagedBackup(names, error) : 0;
    syncFolder(names.current);
    return result;
}

int installTemporary(const ReplaceNames& names, ReplaceError& error) {
    bool staged = false;
    if (stageBackup(names, error, staged) != 0) {
        discardTemporary(names);
        return -1;
    }
    return finishReplace(names, error, staged);
}

ReplaceBatch::ReplaceBatch(std::string journal) : journal_(std::move(journal)) {}

ReplaceBatch::~ReplaceBatch() { discard(); }

void ReplaceBatch::add(const ReplaceNames& names, std::string_view content,
                       const WrittenAhead* ahead) {
    entries_.push_back(Entry{names, content, false, false, ahead});
}

void ReplaceBatch::discard() {
    for (Entry& entry : entries_) {
        if (entry.written) discardTemporary(entry.names);
        if (entry.staged) ::unlink(entry.names.staging.c_str());
        entry.written = entry.staged = false;
    }
}

int ReplaceBatch::prepare(ReplaceError& error) {
    for (Entry& entry : entries_) {
        int failed = 0;
        if (entry.ahead) {
            // Written ahead: it failed, or not, as it would have here.
            failed = entry.ahead->result;
            if (failed != 0) error = entry.ahead->error;
        } else {
            failed = writeTemporary(entry.names, entry.content, error);
        }
        if (failed != 0) {
            discard();
            return -1;
        }
        entry.written = true;
    }
    for (Entry& entry : entries_) {
        if (stageBackup(entry.names, error, entry.staged) != 0) {
            discard();
            return -1;
        }
    }
    return 0;
}

namespace {

// The journal names every rename of a batch: four NUL-ended names per file
// (temporary, current, staging or empty, backup), then the end mark. Without
// the mark it was never finished, and no rename of its batch had begun.
constexpr std::string_view journalEnd = "END\n";

int writeJournal(const std::string& journal, const std::string& text) {
    FileDescriptor fd(::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                             0666));
    if (!fd) return errno;
    int error = writeAll(fd.get(), text);
    if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
    error = closeKeepingError(fd, error);
    if (error != 0) ::unlink(journal.c_str());
    else syncFolder(journal);
    return error;
}

void removeJournal(const std::string& journal) {
    if (journal.empty()) return;
    ::unlink(journal.c_str());
    syncFolder(journal);
}

std::string absoluteName(const std::string& name) {
    std::error_code ignored;
    const std::filesystem::path full = std::filesystem::absolute(name, ignored);
    return full.empty() ? name : full.string();
}

// Each folder once: a hub keeps its files in one or two.
void syncFolders(const std::vector<std::string>& names) {
    std::vector<std::string> folders;
    for (const std::string& name : names) {
        std::string folder = folderOf(name);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    }
    for (const std::string& folder : folders) syncFolderItself(folder);
}

}  // namespace

int ReplaceBatch::install(ReplaceError& error, std::vector<ReplaceError>& warnings) {
    if (!journal_.empty()) {
        std::string text;
        for (const Entry& entry : entries_) {
            for (const std::string* name :
                 {&entry.names.temporary, &entry.names.current, &entry.names.staging,
                  &entry.names.backup}) {
                // Full names: the run that finishes the batch may have
                // another working folder.
                if (name != &entry.names.staging || entry.staged) text += absoluteName(*name);
                text.push_back('\0');
            }
        }
        text += journalEnd;
        if (const int code = writeJournal(journal_, text); code != 0) {
            fail(error, ReplaceStep::CreateTemporary, code, journal_);
            discard();
            return -1;
        }
    }
    // The renames follow one another without a flush between them: the moment
    // in which some files are new and others old is as short as it can be, and
    // the journal finishes it after a kill.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (renameInPlace(entries_[i].names, error) == 0) {
            entries_[i].written = false;
            continue;
        }
        // Put back what was renamed: the staging name still holds each
        // previous file, and a file that had none goes again.
        for (std::size_t j = 0; j < i; ++j) {
            const ReplaceNames& names = entries_[j].names;
            // A staging name that cannot take its place back is left as it
            // is: it is then the only copy of the previous file.
            if (entries_[j].staged) ::rename(names.staging.c_str(), names.current.c_str());
            else ::unlink(names.current.c_str());
            entries_[j].staged = false;
        }
        discard();
        std::vector<std::string> names;
        for (const Entry& entry : entries_) names.push_back(entry.names.current);
        syncFolders(names);
        removeJournal(journal_);
        return -1;
    }
    std::vector<std::string> names;
    for (Entry& entry : entries_) {
        ReplaceError warning;
        if (entry.staged && nameStagedBackup(entry.names, warning) != 0)
            warnings.push_back(warning);
        entry.staged = false;
        names.push_back(entry.names.current);
    }
    syncFolders(names);
    removeJournal(journal_);
    return 0;
}

std::string journalNameFor(std::string_view name) {
    const ReplaceNames names = replaceNames(name);
    return names.temporary.substr(0, names.temporary.size() - 3) + "$$J";
}

int finishInterruptedBatch(const std::string& journal) {
    std::string text;
    if (readWholeFile(journal, text) != 0) return 0;
    if (!text.ends_with(journalEnd)) {
        // Killed while the journal was written: nothing was renamed yet, and
        // the next write-back makes its files anew.
        removeJournal(journal);
        return 0;
    }
    text.resize(text.size() - journalEnd.size());
    std::vector<std::string> fields;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\0', at);
        if (end == std::string::npos) break;
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    int finished = 0;
    std::vector<std::string> names;
    for (std::size_t i = 0; i + 4 <= fields.size(); i += 4) {
        const std::string& temporary = fields[i];
        const std::string& current = fields[i + 1];
        const std::string& staging = fields[i + 2];
        const std::string& backup = fields[i + 3];
        struct stat status {};
        if (::lstat(temporary.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::rename(temporary.c_str(), current.c_str()) == 0)
            ++finished;
        if (!staging.empty() && ::lstat(staging.c_str(), &status) == 0)
            ::rename(staging.c_str(), backup.c_str());
        names.push_back(current);
    }
    syncFolders(names);
    removeJournal(journal);
    return finished;
}

int renameTemporary(const ReplaceNames& names, ReplaceError& error) {
    return finishReplace(names, error, false);
}

void discardTemporary(const ReplaceNames& names) { ::unlink(names.temporary.c_str()); }

namespace {

// Opens a regular file for reading, without waiting for a FIFO or opening a
// device: the descriptor, or none with error set (NotRegularFile, EISDIR or
// the errno value).
FileDescriptor openRegularFile(const std::string& name, bool forUpdate, struct stat& status,
                               int& error) {
    // Looked at before it is opened: opening a device may already do
    // something, and opening a FIFO waits for a writer.
    if (::stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? EISDIR : NotRegularFile;
        return FileDescriptor();
    }
    FileDescriptor fd(
        ::open(name.c_str(), (forUpdate ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        error = errno;
        return fd;
    }
    // The name may have been swapped since: what counts is what was opened.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? EISDIR : NotRegularFile;
        return FileDescriptor();
    }
    return fd;
}

// Reads the open file piece by piece into take(data); 0 or the errno value.
template <typename Take>
int readPieces(int fd, Take&& take) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return 0;
        if (!take(std::string_view(buffer, static_cast<std::size_t>(got)))) return 0;
    }
}

}  // namespace

int readWholeFile(const std::string& name, std::string& contents, bool forUpdate) {
    contents.clear();
    struct stat status {};
    int error = 0;
    const FileDescriptor fd = openRegularFile(name, forUpdate, status, error);
    if (!fd) return error;
    if (status.st_size > 0) contents.reserve(static_cast<std::size_t>(status.st_size));
    error = readPieces(fd.get(), [&](std::string_view piece) {
        contents.append(piece);
        return true;
    });
    if (error != 0) contents.clear();
    return error;
}

int compareWholeFile(const std::string& name, std::string_view expected, bool& same) {
    same = false;
    struct stat status {};
    int error = 0;
    const FileDescriptor fd = openRegularFile(name, false, status, error);
    if (!fd) return error;
    bool equal = true;
    error = readPieces(fd.get(), [&](std::string_view piece) {
        equal = expected.starts_with(piece);
        expected.remove_prefix(equal ? piece.size() : 0);
        return equal;
    });
    same = equal && expected.empty();
    return error;
}

bool mayWrite(const std::string& name) {
    return ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0;
}

int deleteFile(const std::string& name) {
    if (::unlink(name.c_str()) == 0) return 0;
    if (errno == ENOENT || errno == ENOTDIR) return 0;
    return errno;
}

std::vector<std::string> findRegularFiles(
    const std::string& folder, const std::function<bool(std::string_view name)>& test) {
    std::vector<std::string> found;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return found;
    const std::string prefix =
        folder.empty() ? std::string() : (folder.back() == '/' ? folder : folder + "/");
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !test(name)) continue;
        const std::string path = prefix + std::string(name);
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            found.push_back(path);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace keldrun
