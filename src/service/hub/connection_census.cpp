#include "service/hub/connection_census.h"

#include <algorithm>
#include <mutex>

#include "platform/memory.h"

namespace plivand {

namespace {

std::mutex census_lock;
std::size_t open_count = 0;
std::size_t peak_count = 0;

}  // namespace

bool burst_is_over(std::size_t open, std::size_t& peak) {
    if (peak < burst_size || open > peak / 2) return false;
    peak = open;
    return true;
}

void connection_opened() {
    const std::lock_guard hold(census_lock);
    ++open_count;
    peak_count = std::max(peak_count, open_count);
}

void connection_closed() {
    bool release = false;
    {
        const std::lock_guard hold(census_lock);
        --open_count;
        release = burst_is_over(open_count, peak_count);
    }
    // Outside the lock: the walk over the heap should not hold up other connections.
    if (release) give_back_free_memory();
}

}  // namespace plivand
