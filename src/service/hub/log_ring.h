#pragma once
// The in-memory log the logs route shows: the last 100 lines children wrote to standard error,
// and the text of every failed launch. Nothing of it reaches the disk and it is never cleared.
//
// Any thread may call these; each takes the ring's own lock, which is always the last lock taken
// (after the process slot's lock and the process-creation lock) and under which no other lock is
// taken. Nothing here fails.
#include <array>
#include <cstddef>
#include <mutex>
#include <string>

namespace plivand {

inline constexpr std::size_t log_ring_capacity = 100;

class LogRing {
public:
    // Appends the text and a line feed; at capacity the oldest entry goes first.
    void push(std::string text);

    // The entries, oldest first, joined with one line feed between neighbours. Since every entry
    // ends in a line feed, "alpha" and "beta" give "alpha\n\nbeta\n"; an empty ring gives "".
    std::string text() const;

private:
    mutable std::mutex lock_;
    std::array<std::string, log_ring_capacity> entries_;  // the storage, fixed once
    std::size_t oldest_ = 0;
    std::size_t count_ = 0;
};

// The process's ring, created on first use.
LogRing& log_ring();

void push_log(std::string text);
std::string logs_text();

}  // namespace plivand
