/*
 * Splits a connection's incoming bytes into the client preface and then HTTP/2 frames, as a state
 * machine that can pause and resume at any byte. next loops over the states, eating bytes from the
 * front of the caller's span until a frame is complete, more input is needed, or an error stops
 * the reader for good. Preface and header bytes that have arrived so far are counted in gathered_.
 * A header split across reads is assembled in header_bytes_, and a payload split across reads is
 * assembled in payload_.
 */
#include "http/h2/frame_reader.h"

#include <algorithm>
#include <cstring>

namespace plivand::http::h2 {

FrameReader::Step FrameReader::next(Bytes& input) {
    for (;;) {
        switch (state_) {
        case State::stopped:
            return {};
        case State::preface: {
            // Compares only the bytes that have arrived, so a wrong first byte is rejected without
            // waiting for the rest of the preface.
            const std::size_t n = std::min(input.size(), client_preface.size() - gathered_);
            if (n == 0) return {};
            if (std::memcmp(input.data(), client_preface.data() + gathered_, n) != 0) {
                state_ = State::stopped;
                return {Outcome::bad_preface, {}, {}};
            }
            input = input.subspan(n);
            gathered_ += n;
            if (gathered_ < client_preface.size()) return {};
            gathered_ = 0;
            state_ = State::frame_header;
            break;
        }
        case State::frame_header: {
            // This is the fast path: with no partial header pending and a whole header available,
            // the header is parsed straight from input. A header split across reads, say 5 bytes
            // and then 4, goes through header_bytes_ instead.
            if (gathered_ == 0 && input.size() >= frame_header_size) {
                header_ = parse_frame_header(input.data());
                input = input.subspan(frame_header_size);
            } else {
                if (input.empty()) return {};
                const std::size_t n = std::min(input.size(), frame_header_size - gathered_);
                std::memcpy(header_bytes_ + gathered_, input.data(), n);
                input = input.subspan(n);
                gathered_ += n;
                if (gathered_ < frame_header_size) return {};
                gathered_ = 0;
                header_ = parse_frame_header(header_bytes_);
            }
            if (header_.length > max_frame_size_) {
                state_ = State::stopped;
                return {Outcome::frame_too_large, header_, {}};
            }
            payload_.clear();
            state_ = State::frame_payload;
            break;
        }
        case State::frame_payload: {
            // A zero-length frame also takes this path and is returned at once, even when input is
            // empty.
            if (payload_.empty() && input.size() >= header_.length) {
                const Bytes payload = input.first(header_.length);
                input = input.subspan(header_.length);
                state_ = State::frame_header;
                return {Outcome::frame, header_, payload};
            }
            const std::size_t n = std::min<std::size_t>(input.size(), header_.length - payload_.size());
            if (n == 0) return {};
            payload_.append(reinterpret_cast<const char*>(input.data()), n);
            input = input.subspan(n);
            if (payload_.size() < header_.length) return {};
            state_ = State::frame_header;
            return {Outcome::frame, header_, as_bytes(payload_)};
        }
        }
    }
}

}  // namespace plivand::http::h2
