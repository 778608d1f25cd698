// DATA frames, request bodies and the windows we give back.
#include "http/h2/session.h"

namespace plivand::http::h2 {

// Frame checks come first, then the connection window, then the stream's state.
void Session::on_data(const FrameHeader& header, Bytes payload) {
    DataFrame frame;
    if (const FrameCheck check = parse_data(header, payload, frame); !check.ok())
        return fail_connection(check.code);
    const std::uint32_t id = header.stream_id;
    if (is_idle(id)) return fail_connection(ErrorCode::protocol_error);  // section 5.1
    // Every DATA frame counts against the connection window, whatever its stream (6.9).
    if (!connection_receive_.take(frame.flow_length)) return fail_connection(ErrorCode::flow_control_error);
    give_back_connection(frame.flow_length);

    // A stream still receiving gets the body; a half-closed (remote) stream is reset.
    Stream* stream = active_stream(id);
    if (stream && !stream->remote_ended) return receive_body(*stream, frame);
    if (stream) return reset_stream(*stream, ErrorCode::stream_closed);  // half-closed (remote)
    const std::optional<CloseCause> cause = closed_cause(id);
    // An id that is not remembered, or one that ended normally, fails the connection; after the
    // client's own reset, RST_STREAM is sent again.
    if (!cause || *cause == CloseCause::ended) return fail_connection(ErrorCode::stream_closed);
    if (*cause == CloseCause::reset_by_peer) append_rst_stream(out_, id, ErrorCode::stream_closed);
    // After our own RST_STREAM, late frames are ignored (section 5.4.2).
}

void Session::receive_body(Stream& stream, const DataFrame& frame) {
    // Padding is returned at once, but data only when read_body hands it over, so an unread body
    // keeps the stream window closed and bounds what is buffered.
    if (!stream.receive.take(frame.flow_length)) return reset_stream(stream, ErrorCode::flow_control_error);
    stream.received += frame.data.size();
    // received counts data bytes only, not padding.
    if (stream.content_length && stream.received > *stream.content_length)
        return reset_stream(stream, ErrorCode::protocol_error);  // section 8.1.1
    const auto padding = static_cast<std::uint32_t>(frame.flow_length - frame.data.size());
    if (stream.answered) {
        // The answer is out, so the rest of the body is dropped; the client may still
        // finish sending it.
        give_back_stream(stream, frame.flow_length);
    } else {
        stream.body.append(reinterpret_cast<const char*>(frame.data.data()), frame.data.size());
        if (padding != 0) give_back_stream(stream, padding);
    }
    if (frame.end_stream) end_of_request(stream);
}

void Session::end_of_request(Stream& stream) {
    // Example: "content-length: 10" with 7 bytes received by END_STREAM resets the stream.
    if (stream.content_length && stream.received != *stream.content_length)
        return reset_stream(stream, ErrorCode::protocol_error);
    stream.remote_ended = true;
    // The stream closes only if the answer is already fully sent; otherwise take_output closes it
    // later.
    if (stream.local_ended) close_stream(stream, CloseCause::ended);
}

void Session::give_back_connection(std::uint32_t n) {
    if (const std::uint32_t increment = connection_receive_.release(n))
        append_window_update(out_, 0, increment);
}

void Session::give_back_stream(Stream& stream, std::uint32_t n) {
    const std::uint32_t increment = stream.receive.release(n);
    // After the client's END_STREAM nothing more can arrive on the stream, so no WINDOW_UPDATE is
    // sent for it.
    if (increment != 0 && !stream.remote_ended) append_window_update(out_, stream.id, increment);
}

BodyProgress Session::read_body(std::uint32_t stream_id, std::string& into) {
    const auto it = streams_.find(stream_id);
    if (finished_ || it == streams_.end()) return BodyProgress::connection_ended;
    Stream& stream = it->second;
    if (stream.closed) {
        switch (*stream.closed) {
        case CloseCause::reset_by_peer: return BodyProgress::reset_by_client;
        case CloseCause::reset_by_us: return BodyProgress::stream_error;
        case CloseCause::ended: return BodyProgress::complete;
        }
    }
    // Once input has ended a body without END_STREAM can never complete, so the buffer is freed
    // and the read fails.
    if (input_ended_ && !stream.remote_ended) {  // the rest of the body can never come
        std::string().swap(stream.body);
        return BodyProgress::connection_ended;
    }
    // The 100 goes out only on a read that comes before any DATA, while the client is still
    // sending.
    if (stream.expects_continue && !stream.continue_sent && !stream.remote_ended && stream.received == 0)
        write_interim_continue(stream);
    const std::size_t n = stream.body.size();
    // Swapping hands the body over without a copy when the caller's string is empty.
    if (into.empty())
        into.swap(stream.body);
    else
        into.append(stream.body);
    stream.body.clear();
    // The window opens as the handler consumes, so the client sends more only as fast as it is
    // read.
    if (n != 0) give_back_stream(stream, static_cast<std::uint32_t>(n));
    return stream.remote_ended ? BodyProgress::complete : BodyProgress::more_to_come;
}

// Every final condition also counts as news, so a waiting handler wakes and learns the outcome
// from read_body.
bool Session::body_has_news(std::uint32_t stream_id) const {
    const Stream* stream = find_stream(stream_id);
    return finished_ || input_ended_ || !stream || stream->closed || !stream->body.empty() ||
           stream->remote_ended;
}

}  // namespace plivand::http::h2
