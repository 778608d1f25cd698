#pragma once
// The settings this server announces and the limits it enforces on every HTTP/2 connection,
// fixed at build time, plus the identifiers of RFC 9113 section 6.5.2.
#include <cstdint>

namespace plivand::http::h2 {

enum class SettingId : std::uint16_t {
    header_table_size = 0x1,
    enable_push = 0x2,
    max_concurrent_streams = 0x3,
    initial_window_size = 0x4,
    max_frame_size = 0x5,
    max_header_list_size = 0x6,
};

// What the peer may assume before any SETTINGS frame (RFC 9113 section 6.5.2).
inline constexpr std::uint32_t default_header_table_size = 4096;
inline constexpr std::uint32_t default_initial_window_size = 65535;
inline constexpr std::uint32_t default_max_frame_size = 16384;

inline constexpr std::uint32_t max_window_size = 0x7fffffff;
inline constexpr std::uint32_t largest_max_frame_size = 16777215;

// Ours: announced in the first SETTINGS frame, and the connection window raised right after.
inline constexpr std::uint32_t our_initial_window_size = 1048576;
inline constexpr std::uint32_t our_max_frame_size = 16384;
inline constexpr std::uint32_t our_max_header_list_size = 16777216;
inline constexpr std::uint32_t our_connection_window_size = 1048576;
// Not announced, so the default applies to the peer's encoder (and so to our decoder).
inline constexpr std::uint32_t our_header_table_size = default_header_table_size;

// A header block bigger than this (encoded, or as a header list) is answered with 431.
inline constexpr std::uint64_t max_header_block_size = 16777216;
// More CONTINUATION frames than this for one header block end the connection.
inline constexpr std::uint32_t max_continuation_frames = 1280;

}  // namespace plivand::http::h2
