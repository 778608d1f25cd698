#include "http/connection_census.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/memory.h"

namespace plivand::http {

namespace {

std::atomic<std::size_t> open_count{0};
// The peak follows the count under its own lock; a peak a moment out of date only moves a
// release by a connection or two.
std::mutex peak_lock;
std::size_t peak_count = 0;

}  // namespace

bool burst_is_over(std::size_t open, std::size_t& peak) {
    if (peak < burst_size || open > peak / 2) return false;
    peak = open;
    return true;
}

void connection_opened() {
    const std::size_t open = open_count.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::lock_guard hold(peak_lock);
    peak_count = std::max(peak_count, open);
}

void connection_closed() {
    const std::size_t open = open_count.fetch_sub(1, std::memory_order_relaxed) - 1;
    bool release = false;
    {
        const std::lock_guard hold(peak_lock);
        release = burst_is_over(open, peak_count);
    }
    // Outside the lock: the walk over the heap should not hold up other connections.
    if (release) give_back_free_memory();
}

bool many_connections_open() { return open_count.load(std::memory_order_relaxed) >= burst_size; }

}  // namespace plivand::http
