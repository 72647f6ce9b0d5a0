#include "model/pool.h"

#include <algorithm>
#include <new>

namespace keldrun {

FixedPool::FixedPool(std::size_t size) : size_(std::max(size, sizeof(Free))) {}

void* FixedPool::take() {
    if (free_ != nullptr) {
        Free* node = free_;
        free_ = node->next;
        return node;
    }
    if (next_ == end_) {
        // Blocks grow with the list, so that a small list costs little and a
        // large one few blocks.
        next_ = static_cast<char*>(::operator new(size_ * blockNodes_));
        end_ = next_ + size_ * blockNodes_;
        if (blockNodes_ < 16384) blockNodes_ *= 2;
    }
    void* node = next_;
    next_ += size_;
    return node;
}

void FixedPool::give(void* node) {
    auto* freed = static_cast<Free*>(node);
    freed->next = free_;
    free_ = freed;
}

}  // namespace keldrun
