#pragma once
// One stream's record in a session (RFC 9113 section 5.1): which sides have ended, how it
// closed, its two flow-control windows, the request body received but not yet read, and the
// answer body not yet sent. Owned and touched only by the session.
#include <cstdint>
#include <optional>
#include <string>

#include "http/h2/flow_window.h"

namespace plivand::http::h2 {

// How a stream came to be closed; it decides what frames arriving later mean (section 5.1).
enum class CloseCause : std::uint8_t {
    ended,          // both sides sent END_STREAM
    reset_by_peer,  // the client sent RST_STREAM
    reset_by_us,    // we sent RST_STREAM (or refused the request outright)
};

struct Stream {
    Stream(std::uint32_t stream_id, std::int64_t send_window, std::uint32_t receive_window)
        : id(stream_id), send(send_window), receive(receive_window) {}

    std::uint32_t id;
    bool remote_ended = false;    // the client sent END_STREAM
    bool local_ended = false;     // we sent END_STREAM
    std::optional<CloseCause> closed;
    bool handler_attached = true; // the request is with the handler, which has not answered yet
    bool answered = false;        // our HEADERS went out; later request DATA is dropped
    bool is_head = false;
    bool expects_continue = false;
    bool continue_sent = false;
    bool queued = false;          // in the session's queue of streams with DATA to send

    SendWindow send;
    ReceiveWindow receive;
    std::optional<std::uint64_t> content_length;
    std::uint64_t received = 0;   // request body bytes so far, padding excluded

    std::string body;             // request body not yet read by the handler
    std::string answer;           // answer body
    std::size_t answer_sent = 0;

    bool is_active() const { return !closed.has_value(); }
};

}  // namespace plivand::http::h2
