// A hub's configuration read into memory is some tens of megabytes of small
// records and a few texts of megabytes. Taken page by page, the first touch of
// each 4 KB page costs a page fault, and in a virtual machine the faults
// alone cost a run more than reading and checking 20,000 areas. So the heap
// grows in one large step that is marked for large pages (2 MB: one fault
// where there were 512), and large texts come from the heap too, where a freed
// one is reused, rather than from mappings of their own that every new text
// faults in again. Only pages touched count against the process's memory.
#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace keldrun {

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
    // freed at once.)
    void* volatile block = std::malloc(largePage);
    std::free(block);
    auto* after = static_cast<char*>(::sbrk(0));
    if (before == reinterpret_cast<char*>(-1) || after <= before) return;
    const auto first = (reinterpret_cast<std::uintptr_t>(before) + largePage - 1) & ~(largePage - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(after);
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace keldrun
