// A hub's configuration read into memory is some tens of megabytes of small
// records and a few texts of megabytes. Taken page by page, the first touch of
// each 4 KB page costs a page fault, and in a virtual machine the faults
// alone cost a run more than reading and checking 20,000 areas. So the heap
// grows in one large step that is marked for large pages (2 MB: one fault
// where there were 512), and large texts come from the heap too, where a freed
// one is reused, rather than from mappings of their own that every new text
// faults in again. Only pages touched count against the process's memory.
// The records start at the first large page of the step: the small pages
// before it, and that first large page itself, which malloc touched before it
// could be marked, were some 700 faults of 4 KB each, and a run whose records
// lay there also took longer to work on them.
#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace keldrun {

namespace {

// The start of the heap that is never used (see prepareHeap).
void* skipped = nullptr;

#ifdef MADV_COLLAPSE
constexpr int collapse = MADV_COLLAPSE;
#else
constexpr int collapse = 25;   // Linux 6.1; older kernels refuse it
#endif

}  // namespace

void prepareHeap() {
    constexpr std::size_t largePage = std::size_t(2) << 20;
    constexpr int heapStep = 128 << 20;
    constexpr int largestFromHeap = 32 << 20;   // the most malloc accepts
    constexpr int keepFreed = 512 << 20;
    mallopt(M_MMAP_THRESHOLD, largestFromHeap);
    mallopt(M_TRIM_THRESHOLD, keepFreed);
    mallopt(M_TOP_PAD, heapStep);

    auto* before = static_cast<char*>(::sbrk(0));
    // A block that does not fit the heap as it stands makes malloc take its
    // large step now, so that the step can be marked.
    // (Through a volatile pointer: the compiler may drop a malloc that is
    // freed again.)
    void* volatile block = std::malloc(largePage);
    auto* after = static_cast<char*>(::sbrk(0));
    const auto firstAt =
        (reinterpret_cast<std::uintptr_t>(before) + largePage - 1) & ~(largePage - 1);
    // No step taken (another allocator, no sbrk), or none beyond one large page.
    if (block == nullptr || before == reinterpret_cast<char*>(-1) ||
        reinterpret_cast<std::uintptr_t>(after) <= firstAt + largePage) {
        std::free(block);
        return;
    }
    auto* first = reinterpret_cast<char*>(firstAt);
    ::madvise(first, static_cast<std::size_t>(after - first), MADV_HUGEPAGE);
    // The block stays, cut back to end where the first large page begins, so
    // that the heap goes on from there: the small pages before it, a fault
    // each, are never touched.
    auto* start = static_cast<char*>(block);
    constexpr std::size_t header = 2 * sizeof(std::size_t);   // malloc's, before a block
    const auto chunk = static_cast<std::size_t>(first - (start - header));
    if (first > start && chunk >= 4 * header) {
        void* cut = std::realloc(block, chunk - header / 2);
        skipped = cut != nullptr ? cut : block;
    } else {
        std::free(block);
    }
    // malloc wrote its bookkeeping into the first large page before it was
    // marked, which made that page small; it is made one large page now.
    ::madvise(first, largePage, collapse);
}

}  // namespace keldrun
