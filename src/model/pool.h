// Nodes of one size from blocks of their own.
//
// The area list is walked from end to end many times in a run (reading, the
// check, lists, every rewrite). With the general heap its tree nodes lie among
// the areas' texts and links, a cache line apart at best; from a pool they lie
// side by side in the order they were made, which for files read in tag order
// is the order of the walk. Freed nodes are taken again first; a pool's
// blocks are kept until the process ends, which suits a run that builds its
// lists once. The program runs on one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace keldrun {

class FixedPool {
public:
    explicit FixedPool(std::size_t size);
    void* take();
    void give(void* node);

private:
    struct Free {
        Free* next;
    };
    std::size_t size_;
    Free* free_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t blockNodes_ = 256;
};

// An allocator that takes single nodes from one pool per node type (lists and
// arrays go to the general heap). Under the address sanitizer every node
// comes from the heap, so that a node used after its release is still caught.
template <typename T>
class PoolAllocator {
public:
    using value_type = T;
    using is_always_equal = std::true_type;

    PoolAllocator() = default;
    template <typename U>
    PoolAllocator(const PoolAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (pooled && n == 1) return static_cast<T*>(pool().take());
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) {
        if (pooled && n == 1) {
            pool().give(p);
            return;
        }
        std::allocator<T>().deallocate(p, n);
    }

    friend bool operator==(const PoolAllocator&, const PoolAllocator&) { return true; }

private:
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool pooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    static constexpr bool pooled = false;
#else
    static constexpr bool pooled = true;
#endif
#else
    static constexpr bool pooled = true;
#endif

    static FixedPool& pool() {
        // Never destroyed: a list that outlives the statics still gives its
        // nodes back.
        static FixedPool* const instance = new FixedPool(
            (sizeof(T) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
            alignof(std::max_align_t));
        return *instance;
    }
};

}  // namespace keldrun
