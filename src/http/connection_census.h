#pragma once
// Counts open connections. When thousands are open, idle ones give their read buffers back;
// once a burst of them has mostly closed, free memory goes back to the system. Any thread may
// call these.
#include <cstddef>

namespace plivand::http {

void connection_opened();
// Gives free memory back when a burst is over (see burst_is_over).
void connection_closed();

// Whether a burst's worth of connections is open: then memory per idle connection counts more
// than the cost of giving a buffer back and taking it again.
bool many_connections_open();

// The decision alone, kept pure for its tests: true when the count has fallen to half the peak
// seen since the last release, and that peak was a burst. Then `peak` restarts from `open`.
inline constexpr std::size_t burst_size = 256;
bool burst_is_over(std::size_t open, std::size_t& peak);

}  // namespace plivand::http
