#pragma once
// The fixed limits of an HTTP/1 connection. Nothing here is configurable at run time.
#include <cstddef>

namespace plivand::http::h1 {

// The read buffer starts small and grows with what a request needs, up to this bound. A request
// head must fit in it whole: a head that has not ended when it holds this many bytes is
// answered 431. The same bound caps a chunk-size line and a chunked body's trailer section.
inline constexpr std::size_t initial_read_buffer = 8192;
inline constexpr std::size_t max_read_buffer = 417792;

inline constexpr std::size_t max_header_fields = 100;  // one more is answered 431
inline constexpr std::size_t max_target_length = 65534;  // one more byte is answered 414

}  // namespace plivand::http::h1
