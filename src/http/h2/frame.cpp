/*
 * Reads and writes HTTP/2 frames as pure functions over byte spans, with every multi-byte field
 * big-endian. parse_frame_header decodes the 9-byte header, check_frame_shape then judges the type
 * against stream 0 and any fixed payload length, and only after that do the payload parsers run.
 * DATA, HEADERS and PUSH_PROMISE share strip_padding, and every parser returns spans into the
 * caller's payload rather than copies. The writers append a frame header and then its payload to a
 * string, clearing the reserved stream-id bit on the way out just as the reader drops it on the
 * way in.
 */
#include "http/h2/frame.h"

namespace plivand::http::h2 {

namespace {

// Reads four bytes at `p`, most significant first; the caller must have those four bytes.
std::uint32_t read_u32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

void append_u32(std::string& out, std::uint32_t v) {
    // Each cast keeps only the low 8 bits of its shift, so the four chars are the value's bytes
    // from the top down.
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    out.append(bytes, 4);
}

// Strips the Pad Length byte and the padding; `fixed` is the size of the fields that sit
// between the Pad Length byte and the fragment (priority, promised stream id).
FrameCheck strip_padding(const FrameHeader& header, Bytes payload, std::size_t fixed, Bytes& body) {
    std::size_t start = 0;
    std::size_t padding = 0;
    // With PADDED, the first payload byte is the pad length, so an empty payload has no room even
    // for that byte.
    if (header.has(flags::padded)) {
        if (payload.empty()) return FrameCheck::connection(ErrorCode::frame_size_error);
        padding = payload[0];
        start = 1;
    }
    // The payload must hold the pad-length byte plus the fixed fields before any fragment can be
    // counted.
    if (payload.size() < start + fixed) return FrameCheck::connection(ErrorCode::frame_size_error);
    const std::size_t rest = payload.size() - start - fixed;
    // RFC 9113 sections 6.1, 6.2, 6.6: padding as long as the payload or longer.
    if (padding > rest) return FrameCheck::connection(ErrorCode::protocol_error);
    // Example: a 20-byte padded payload with fixed 5 and padding 3 gives start 1 and rest 14, so
    // body is 16 bytes from offset 1: the 5 fixed bytes, then an 11-byte fragment, with the 3
    // trailing pad bytes left out.
    body = payload.subspan(start, fixed + rest - padding);
    return FrameCheck::fine();
}

}  // namespace

FrameHeader parse_frame_header(const std::uint8_t* p) {
    FrameHeader h;
    // The length is a 24-bit field, so it never exceeds 16777215.
    h.length = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | std::uint32_t{p[2]};
    h.type = p[3];
    h.flags = p[4];
    // The top bit of the stream-id word is reserved and is dropped here.
    h.stream_id = read_u32(p + 5) & 0x7fffffffu;
    return h;
}

FrameCheck check_frame_shape(const FrameHeader& h) {
    const bool on_stream = h.stream_id != 0;
    // A type byte outside the enum matches no case and reaches the final return.
    switch (static_cast<FrameType>(h.type)) {
    case FrameType::data:
    case FrameType::headers:
    case FrameType::push_promise:
    case FrameType::continuation:
        if (!on_stream) return FrameCheck::connection(ErrorCode::protocol_error);
        return FrameCheck::fine();
    case FrameType::priority:
        if (!on_stream) return FrameCheck::connection(ErrorCode::protocol_error);
        // PRIORITY is the only type here whose bad length stays a stream error; every other
        // failure ends the connection.
        if (h.length != 5) return FrameCheck::stream(ErrorCode::frame_size_error);
        return FrameCheck::fine();
    case FrameType::rst_stream:
        if (!on_stream) return FrameCheck::connection(ErrorCode::protocol_error);
        if (h.length != 4) return FrameCheck::connection(ErrorCode::frame_size_error);
        return FrameCheck::fine();
    case FrameType::settings:
        if (on_stream) return FrameCheck::connection(ErrorCode::protocol_error);
        // A SETTINGS ack must be empty; otherwise the payload is whole 6-byte entries, a 2-byte id
        // plus a 4-byte value each.
        if (h.has(flags::ack) ? h.length != 0 : h.length % 6 != 0)
            return FrameCheck::connection(ErrorCode::frame_size_error);
        return FrameCheck::fine();
    case FrameType::ping:
        if (on_stream) return FrameCheck::connection(ErrorCode::protocol_error);
        if (h.length != 8) return FrameCheck::connection(ErrorCode::frame_size_error);
        return FrameCheck::fine();
    case FrameType::goaway:
        if (on_stream) return FrameCheck::connection(ErrorCode::protocol_error);
        if (h.length < 8) return FrameCheck::connection(ErrorCode::frame_size_error);
        return FrameCheck::fine();
    // WINDOW_UPDATE has no stream-0 rule, since it may adjust either the connection window or one
    // stream's window.
    case FrameType::window_update:
        if (h.length != 4) return FrameCheck::connection(ErrorCode::frame_size_error);
        return FrameCheck::fine();
    }
    return FrameCheck::fine();  // unknown types are ignored (RFC 9113 section 4.1)
}

FrameCheck parse_data(const FrameHeader& h, Bytes payload, DataFrame& out) {
    // Taken from the header rather than the stripped data, so padding is counted against flow
    // control.
    out.flow_length = h.length;
    out.end_stream = h.has(flags::end_stream);
    return strip_padding(h, payload, 0, out.data);
}

FrameCheck parse_headers(const FrameHeader& h, Bytes payload, HeadersFrame& out) {
    // The PRIORITY flag puts a 4-byte dependency word and a weight byte between the pad length and
    // the fragment.
    const std::size_t fixed = h.has(flags::priority) ? 5 : 0;
    Bytes body;
    const FrameCheck check = strip_padding(h, payload, fixed, body);
    if (!check.ok()) return check;
    // Cleared first so that a reused `out` never carries a priority from an earlier frame.
    out.priority.reset();
    if (fixed != 0) out.priority = parse_priority(body.first(5));
    out.fragment = body.subspan(fixed);
    out.end_stream = h.has(flags::end_stream);
    out.end_headers = h.has(flags::end_headers);
    return FrameCheck::fine();
}

FrameCheck parse_push_promise(const FrameHeader& h, Bytes payload, PushPromiseFrame& out) {
    Bytes body;
    const FrameCheck check = strip_padding(h, payload, 4, body);
    if (!check.ok()) return check;
    // strip_padding has already guaranteed that body holds at least these 4 bytes.
    out.promised_stream_id = read_u32(body.data()) & 0x7fffffffu;
    out.fragment = body.subspan(4);
    out.end_headers = h.has(flags::end_headers);
    return FrameCheck::fine();
}

PrioritySpec parse_priority(Bytes p) {
    const std::uint32_t word = read_u32(p.data());
    // The top bit is the exclusive flag, the low 31 bits the dependency, and the fifth byte the
    // weight as sent.
    return {word & 0x7fffffffu, (word & 0x80000000u) != 0, p[4]};
}

// Not masked: the error code is passed on raw.
std::uint32_t parse_rst_stream(Bytes p) { return read_u32(p.data()); }

// Any bytes beyond a multiple of 6 are ignored, though check_frame_shape already rejects such
// lengths.
std::size_t setting_count(Bytes payload) { return payload.size() / 6; }

Setting setting_at(Bytes payload, std::size_t i) {
    // The caller must keep `i` below setting_count(payload).
    const std::uint8_t* p = payload.data() + i * 6;
    return {static_cast<std::uint16_t>((p[0] << 8) | p[1]), read_u32(p + 2)};
}

PingFrame parse_ping(const FrameHeader& h, Bytes p) {
    PingFrame ping;
    for (std::size_t i = 0; i < 8; ++i) ping.opaque[i] = p[i];
    ping.ack = h.has(flags::ack);
    return ping;
}

GoawayFrame parse_goaway(Bytes p) {
    // The last stream id loses its reserved bit, the error code stays raw, and everything after
    // byte 8 is debug data.
    return {read_u32(p.data()) & 0x7fffffffu, read_u32(p.data() + 4), p.subspan(8)};
}

std::uint32_t parse_window_update(Bytes p) { return read_u32(p.data()) & 0x7fffffffu; }

void append_frame_header(std::string& out, const FrameHeader& h) {
    const char bytes[5] = {static_cast<char>(h.length >> 16), static_cast<char>(h.length >> 8),
                           static_cast<char>(h.length), static_cast<char>(h.type),
                           static_cast<char>(h.flags)};
    out.append(bytes, 5);
    append_u32(out, h.stream_id & 0x7fffffffu);
}

void append_frame(std::string& out, FrameType type, std::uint8_t f, std::uint32_t stream_id,
                  Bytes payload) {
    // Only the low 24 bits of the size reach the header, so the caller must keep each payload
    // within the frame size.
    append_frame_header(out, {static_cast<std::uint32_t>(payload.size()),
                              static_cast<std::uint8_t>(type), f, stream_id});
    out.append(reinterpret_cast<const char*>(payload.data()), payload.size());
}

void append_settings(std::string& out, std::span<const Setting> settings) {
    append_frame_header(out, {static_cast<std::uint32_t>(settings.size() * 6),
                              static_cast<std::uint8_t>(FrameType::settings), 0, 0});
    for (const Setting& s : settings) {
        out.push_back(static_cast<char>(s.id >> 8));
        out.push_back(static_cast<char>(s.id));
        append_u32(out, s.value);
    }
}

void append_settings_ack(std::string& out) {
    append_frame_header(out, {0, static_cast<std::uint8_t>(FrameType::settings), flags::ack, 0});
}

void append_ping(std::string& out, const std::array<std::uint8_t, 8>& opaque, bool ack) {
    append_frame(out, FrameType::ping, ack ? flags::ack : 0, 0, opaque);
}

void append_goaway(std::string& out, std::uint32_t last_stream_id, ErrorCode code,
                   std::string_view debug_data) {
    append_frame_header(out, {static_cast<std::uint32_t>(8 + debug_data.size()),
                              static_cast<std::uint8_t>(FrameType::goaway), 0, 0});
    // The GOAWAY length of 8 plus debug data matches exactly these two words followed by the debug
    // text.
    append_u32(out, last_stream_id & 0x7fffffffu);
    append_u32(out, static_cast<std::uint32_t>(code));
    out.append(debug_data);
}

void append_window_update(std::string& out, std::uint32_t stream_id, std::uint32_t increment) {
    append_frame_header(out, {4, static_cast<std::uint8_t>(FrameType::window_update), 0, stream_id});
    append_u32(out, increment & 0x7fffffffu);
}

void append_rst_stream(std::string& out, std::uint32_t stream_id, ErrorCode code) {
    append_frame_header(out, {4, static_cast<std::uint8_t>(FrameType::rst_stream), 0, stream_id});
    append_u32(out, static_cast<std::uint32_t>(code));
}

void append_priority(std::string& out, std::uint32_t stream_id, const PrioritySpec& p) {
    append_frame_header(out, {5, static_cast<std::uint8_t>(FrameType::priority), 0, stream_id});
    // The exclusive flag goes back into the top bit that parse_priority reads it from.
    append_u32(out, (p.depends_on & 0x7fffffffu) | (p.exclusive ? 0x80000000u : 0));
    out.push_back(static_cast<char>(p.weight));
}

void append_data(std::string& out, std::uint32_t stream_id, Bytes data, bool end_stream) {
    append_frame(out, FrameType::data, end_stream ? flags::end_stream : 0, stream_id, data);
}

void append_header_block(std::string& out, std::uint32_t stream_id, Bytes block, bool end_stream,
                         std::uint32_t max_frame_size) {
    FrameType type = FrameType::headers;
    std::uint8_t f = end_stream ? flags::end_stream : 0;
    do {
        // Example: a 40000-byte block with max 16384 gives a 16384-byte HEADERS, a 16384-byte
        // CONTINUATION and a 7232-byte CONTINUATION, and only that last frame carries END_HEADERS.
        const std::size_t n = block.size() < max_frame_size ? block.size() : max_frame_size;
        const bool last = n == block.size();
        append_frame(out, type, static_cast<std::uint8_t>(f | (last ? flags::end_headers : 0)),
                     stream_id, block.first(n));
        block = block.subspan(n);
        type = FrameType::continuation;
        // END_STREAM may appear only on the HEADERS frame, so CONTINUATIONs get no flag but
        // END_HEADERS; because the loop is a do-while, an empty block still sends one HEADERS
        // frame with END_HEADERS.
        f = 0;
    } while (!block.empty());
}

}  // namespace plivand::http::h2
