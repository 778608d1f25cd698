#pragma once
// Cuts the bytes a client sends into the 24-byte connection preface and then whole frames,
// however the bytes were split into reads. A frame that arrived in one piece is handed out as
// a view into the caller's input (no copy); only a frame that straddles reads is gathered in
// the reader's own buffer. One reader belongs to one connection; not thread-safe.
#include <cstdint>
#include <string>

#include "http/h2/frame.h"

namespace plivand::http::h2 {

inline constexpr std::string_view client_preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

class FrameReader {
public:
    enum class State { preface, frame_header, frame_payload, stopped };
    enum class Outcome {
        need_more,        // input used up; call again with more bytes
        frame,            // header and payload are set
        bad_preface,      // the first bytes are not the client preface
        frame_too_large,  // header is set; its length exceeds the maximum
    };
    struct Step {
        Outcome outcome = Outcome::need_more;
        FrameHeader header;
        Bytes payload;  // valid until the next call or until the caller's input goes away
    };

    explicit FrameReader(std::uint32_t max_frame_size) : max_frame_size_(max_frame_size) {}

    // Consumes bytes from the front of `input`. After bad_preface or frame_too_large the
    // reader is stopped and consumes nothing more.
    Step next(Bytes& input);
    State state() const { return state_; }

private:
    std::uint32_t max_frame_size_;
    State state_ = State::preface;
    std::size_t gathered_ = 0;  // of the preface or of the current frame header
    std::uint8_t header_bytes_[frame_header_size] = {};
    FrameHeader header_;
    std::string payload_;  // a payload that straddles reads
};

}  // namespace plivand::http::h2
