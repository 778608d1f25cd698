// Stream lookup and lifecycle (RFC 9113 section 5.1).
#include "http/h2/session.h"

namespace plivand::http::h2 {

// Closed streams stay in the map while a handler holds them, but are not active.
Stream* Session::active_stream(std::uint32_t id) {
    const auto it = streams_.find(id);
    return it != streams_.end() && it->second.is_active() ? &it->second : nullptr;
}

const Stream* Session::find_stream(std::uint32_t id) const {
    const auto it = streams_.find(id);
    return it != streams_.end() ? &it->second : nullptr;
}

std::optional<CloseCause> Session::closed_cause(std::uint32_t id) const {
    // A stream still in the map is checked first, then the record of streams already erased.
    if (const Stream* stream = find_stream(id); stream && stream->closed) return stream->closed;
    return closed_.find(id);
}

// May erase the stream through close_stream.
void Session::reset_stream(Stream& stream, ErrorCode code) {
    append_rst_stream(out_, stream.id, code);
    close_stream(stream, CloseCause::reset_by_us);
}

// May erase `stream`: the caller must not touch it afterwards.
void Session::close_stream(Stream& stream, CloseCause cause) {
    stream.closed = cause;
    closed_.remember(stream.id, cause);
    // Buffers are freed at once, even when the Stream is kept for its handler.
    std::string().swap(stream.body);
    std::string().swap(stream.answer);
    erase_if_done(stream);
    finish_gracefully_if_idle();
}

void Session::erase_if_done(Stream& stream) {
    // A closed stream is erased only once no handler holds it; release_handler and next_request
    // clear that flag.
    if (stream.closed && !stream.handler_attached) streams_.erase(stream.id);
}

std::optional<NewRequest> Session::next_request() {
    while (!new_requests_.empty()) {
        // Requests leave in arrival order, taken from the front of the vector.
        NewRequest request = std::move(new_requests_.front());
        new_requests_.erase(new_requests_.begin());
        const auto it = streams_.find(request.stream_id);
        if (it == streams_.end()) continue;
        // The handler flag is cleared so the closed stream can be erased right away.
        if (it->second.closed) {  // reset before any handler saw it
            it->second.handler_attached = false;
            erase_if_done(it->second);
            continue;
        }
        return request;
    }
    // A drained queue may leave the connection idle, so a graceful finish is checked here.
    finish_gracefully_if_idle();
    return std::nullopt;
}

}  // namespace plivand::http::h2
