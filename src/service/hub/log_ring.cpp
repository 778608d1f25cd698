/*
 * Keeps a fixed array of strings as a circular buffer. oldest_ is the first live slot and count_
 * the number of live slots, so entry i sits at (oldest_ + i) % capacity.
 */
#include "service/hub/log_ring.h"

namespace plivand {

void LogRing::push(std::string text) {
    text += '\n';
    // Declared before the guard so it is destroyed after the unlock, which keeps the old entry's
    // deallocation outside the lock.
    std::string dropped;  // freed after the lock is released
    std::lock_guard hold(lock_);
    if (count_ == log_ring_capacity) {
        dropped = std::move(entries_[oldest_]);
        entries_[oldest_] = std::move(text);
        oldest_ = (oldest_ + 1) % log_ring_capacity;
        return;
    }
    entries_[(oldest_ + count_) % log_ring_capacity] = std::move(text);
    ++count_;
}

std::string LogRing::text() const {
    std::lock_guard hold(lock_);
    if (count_ == 0) return {};
    // count_ - 1 separators plus the entry sizes, so the reserve is exact.
    std::size_t size = count_ - 1;
    for (std::size_t i = 0; i < count_; ++i) size += entries_[(oldest_ + i) % log_ring_capacity].size();
    std::string joined;
    joined.reserve(size);
    for (std::size_t i = 0; i < count_; ++i) {
        if (i > 0) joined += '\n';
        joined += entries_[(oldest_ + i) % log_ring_capacity];
    }
    return joined;
}

LogRing& log_ring() {
    static LogRing ring;
    return ring;
}

void push_log(std::string text) { log_ring().push(std::move(text)); }

std::string logs_text() { return log_ring().text(); }

}  // namespace plivand
