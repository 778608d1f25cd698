#pragma once
// Counts open connections, so that the memory of a burst of them goes back to the system once
// most have closed. Any thread may call these.
#include <cstddef>

namespace plivand {

void connection_opened();
// Gives free memory back when the burst is over (see burst_is_over).
void connection_closed();

// The decision alone, kept pure for its tests: true when the count has fallen to half the peak
// seen since the last release, and that peak was a burst. Then `peak` restarts from `open`.
inline constexpr std::size_t burst_size = 256;
bool burst_is_over(std::size_t open, std::size_t& peak);

}  // namespace plivand
