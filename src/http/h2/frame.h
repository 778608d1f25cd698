#pragma once
// The HTTP/2 frame codec (RFC 9113 sections 4 and 6): the 9-byte frame header, the payload of
// every frame type, and the writers for the frames this server sends. Pure functions, callable
// from any thread. A parse function checks only what the frame itself shows (lengths, padding,
// stream 0 or not); what depends on the connection's state is the session's business. Parsed
// spans point into the caller's payload bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "http/h2/error_code.h"

namespace plivand::http::h2 {

using Bytes = std::span<const std::uint8_t>;

enum class FrameType : std::uint8_t {
    data = 0x0,
    headers = 0x1,
    priority = 0x2,
    rst_stream = 0x3,
    settings = 0x4,
    push_promise = 0x5,
    ping = 0x6,
    goaway = 0x7,
    window_update = 0x8,
    continuation = 0x9,
};
inline constexpr std::uint8_t known_frame_types = 10;

namespace flags {
inline constexpr std::uint8_t end_stream = 0x1;
inline constexpr std::uint8_t ack = 0x1;
inline constexpr std::uint8_t end_headers = 0x4;
inline constexpr std::uint8_t padded = 0x8;
inline constexpr std::uint8_t priority = 0x20;
}  // namespace flags

inline constexpr std::size_t frame_header_size = 9;

struct FrameHeader {
    std::uint32_t length = 0;  // 24 bits
    std::uint8_t type = 0;     // a FrameType, or an unknown type to ignore
    std::uint8_t flags = 0;
    std::uint32_t stream_id = 0;  // the reserved bit already dropped

    bool has(std::uint8_t flag) const { return (flags & flag) != 0; }
};

// The verdict on one frame: ok, or the error the RFC prescribes and whether it may stay a
// stream error (only where the RFC says so) or must end the connection.
struct FrameCheck {
    ErrorCode code = ErrorCode::no_error;
    bool connection_error = true;

    bool ok() const { return code == ErrorCode::no_error; }
    static FrameCheck fine() { return {}; }
    static FrameCheck connection(ErrorCode c) { return {c, true}; }
    static FrameCheck stream(ErrorCode c) { return {c, false}; }
};

struct PrioritySpec {
    std::uint32_t depends_on = 0;
    bool exclusive = false;
    std::uint8_t weight = 15;  // as sent: the weight minus one
};

struct DataFrame {
    Bytes data;                      // without padding
    std::uint32_t flow_length = 0;   // the whole payload, padding included: what flow control counts
    bool end_stream = false;
};

struct HeadersFrame {
    std::optional<PrioritySpec> priority;
    Bytes fragment;
    bool end_stream = false;
    bool end_headers = false;
};

struct PushPromiseFrame {
    std::uint32_t promised_stream_id = 0;
    Bytes fragment;
    bool end_headers = false;
};

struct Setting {
    std::uint16_t id = 0;
    std::uint32_t value = 0;
};

struct PingFrame {
    std::array<std::uint8_t, 8> opaque{};
    bool ack = false;
};

struct GoawayFrame {
    std::uint32_t last_stream_id = 0;
    std::uint32_t error_code = 0;  // raw: unknown codes must not trigger anything special
    Bytes debug_data;
};

// Reads the 9 bytes at `bytes` (the caller guarantees them).
FrameHeader parse_frame_header(const std::uint8_t* bytes);

// The checks every frame of a type must pass whatever the connection's state: the payload
// length the type demands and whether the type may or must use stream 0.
FrameCheck check_frame_shape(const FrameHeader& header);

// Payload parsers; each expects check_frame_shape to have passed.
FrameCheck parse_data(const FrameHeader& header, Bytes payload, DataFrame& out);
FrameCheck parse_headers(const FrameHeader& header, Bytes payload, HeadersFrame& out);
FrameCheck parse_push_promise(const FrameHeader& header, Bytes payload, PushPromiseFrame& out);
PrioritySpec parse_priority(Bytes payload);          // payload of exactly 5 bytes
std::uint32_t parse_rst_stream(Bytes payload);       // the raw error code; 4 bytes
Setting setting_at(Bytes payload, std::size_t index);  // entry `index` of a SETTINGS payload
std::size_t setting_count(Bytes payload);
PingFrame parse_ping(const FrameHeader& header, Bytes payload);
GoawayFrame parse_goaway(Bytes payload);
std::uint32_t parse_window_update(Bytes payload);    // the increment, reserved bit dropped

// Writers append one frame (or, for a header block, HEADERS plus CONTINUATIONs) to `out`.
void append_frame_header(std::string& out, const FrameHeader& header);
void append_frame(std::string& out, FrameType type, std::uint8_t flags, std::uint32_t stream_id,
                  Bytes payload);
void append_settings(std::string& out, std::span<const Setting> settings);
void append_settings_ack(std::string& out);
void append_ping(std::string& out, const std::array<std::uint8_t, 8>& opaque, bool ack);
void append_goaway(std::string& out, std::uint32_t last_stream_id, ErrorCode code,
                   std::string_view debug_data);
void append_window_update(std::string& out, std::uint32_t stream_id, std::uint32_t increment);
void append_rst_stream(std::string& out, std::uint32_t stream_id, ErrorCode code);
void append_priority(std::string& out, std::uint32_t stream_id, const PrioritySpec& priority);
void append_data(std::string& out, std::uint32_t stream_id, Bytes data, bool end_stream);
// Splits `block` into HEADERS and CONTINUATION frames of at most `max_frame_size` bytes.
void append_header_block(std::string& out, std::uint32_t stream_id, Bytes block, bool end_stream,
                         std::uint32_t max_frame_size);

inline Bytes as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace plivand::http::h2
