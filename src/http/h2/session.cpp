/*
 * Runs the connection-level side of an HTTP/2 session: bytes given to receive are cut into frames
 * by reader_, and each frame must pass dispatch's order and shape checks before the handler for
 * its type runs from frame_handlers. The handlers here queue their replies on out_, reset a single
 * stream for a stream error, and call fail_connection for a connection error, which queues a
 * GOAWAY and sets finished_; from then on receive does nothing. A graceful end comes through
 * finish_gracefully_if_idle after the client's GOAWAY or the end of its input, once no stream
 * still waits on a handler or on an answer that can progress. connection_lost drops every stream
 * and queue at once and writes nothing.
 */
#include "http/h2/session.h"

#include <array>

namespace plivand::http::h2 {

// Indexed by frame type code, so the order must follow RFC 9113's numbering from DATA (0) to
// CONTINUATION (9).
const Session::FrameHandler Session::frame_handlers[known_frame_types] = {
    &Session::on_data,          &Session::on_headers,     &Session::on_priority,
    &Session::on_rst_stream,    &Session::on_settings,    &Session::on_push_promise,
    &Session::on_ping,          &Session::on_goaway,      &Session::on_window_update,
    &Session::on_continuation,
};

Session::Session(DateSource date) : date_(date) {
    // Our SETTINGS frame is the first thing queued, making up the server's connection preface.
    const std::array<Setting, 3> ours = {{
        {static_cast<std::uint16_t>(SettingId::initial_window_size), our_initial_window_size},
        {static_cast<std::uint16_t>(SettingId::max_frame_size), our_max_frame_size},
        {static_cast<std::uint16_t>(SettingId::max_header_list_size), our_max_header_list_size},
    }};
    append_settings(out_, ours);
    // The connection window cannot be set by SETTINGS, only raised from its default of 65,535 by
    // WINDOW_UPDATE; a target of 1,048,576, for instance, would need an increment of 983,041.
    append_window_update(out_, 0, our_connection_window_size - default_initial_window_size);
}

// A wait for a frame header while a header block is open is reported as continuation, and a
// finished session reports stopped whatever the reader's state.
Session::ReadingState Session::reading_state() const {
    if (finished_) return ReadingState::stopped;
    switch (reader_.state()) {
    case FrameReader::State::preface: return ReadingState::preface;
    case FrameReader::State::frame_header:
        return block_.open ? ReadingState::continuation : ReadingState::frame_header;
    case FrameReader::State::frame_payload: return ReadingState::frame_payload;
    case FrameReader::State::stopped: break;
    }
    return ReadingState::stopped;
}

// The loop ends when the reader needs more bytes or handling a frame finishes the session; any
// bytes left after that are not processed.
void Session::receive(Bytes input) {
    while (!finished_) {
        const FrameReader::Step step = reader_.next(input);
        switch (step.outcome) {
        case FrameReader::Outcome::need_more: return;
        case FrameReader::Outcome::bad_preface: fail_connection(ErrorCode::protocol_error); return;
        case FrameReader::Outcome::frame_too_large:
            fail_connection(ErrorCode::frame_size_error);
            return;
        case FrameReader::Outcome::frame: dispatch(step.header, step.payload); break;
        }
    }
}

void Session::dispatch(const FrameHeader& header, Bytes payload) {
    // RFC 9113 section 3.4: the preface goes on with a SETTINGS frame.
    if (!settings_seen_ &&
        (header.type != static_cast<std::uint8_t>(FrameType::settings) || header.has(flags::ack))) {
        fail_connection(ErrorCode::protocol_error);
        return;
    }
    // Section 6.10: nothing but CONTINUATION may interrupt a header block.
    if (block_.open && header.type != static_cast<std::uint8_t>(FrameType::continuation)) {
        fail_connection(ErrorCode::protocol_error);
        return;
    }
    const FrameCheck shape = check_frame_shape(header);
    if (!shape.ok()) {
        // Errors marked as connection errors, and stream errors on a stream that is not active,
        // end the whole connection.
        Stream* stream = shape.connection_error ? nullptr : active_stream(header.stream_id);
        if (stream)
            reset_stream(*stream, shape.code);
        else  // no stream to reset: idle and closed streams take no RST_STREAM
            fail_connection(shape.code);
        return;
    }
    // Types at or past known_frame_types skip the table lookup.
    if (header.type < known_frame_types) (this->*frame_handlers[header.type])(header, payload);
    // Section 5.5: frames of unknown types are ignored.
}

bool Session::apply_setting(const Setting& setting) {
    switch (static_cast<SettingId>(setting.id)) {
    case SettingId::header_table_size: encoder_.set_peer_table_size(setting.value); return true;
    case SettingId::enable_push:
        // Only 0 and 1 are legal; either is accepted and otherwise ignored, since this server
        // never pushes.
        if (setting.value > 1) {
            fail_connection(ErrorCode::protocol_error);
            return false;
        }
        return true;
    case SettingId::initial_window_size: {
        if (setting.value > max_window_size) {
            fail_connection(ErrorCode::flow_control_error);
            return false;
        }
        // Section 6.9.2: every stream window moves by the difference.
        const std::int64_t delta = std::int64_t{setting.value} - peer_initial_window_;
        peer_initial_window_ = setting.value;
        for (auto& [id, stream] : streams_) {
            if (!stream.is_active()) continue;
            if (!stream.send.grow(delta)) {
                fail_connection(ErrorCode::flow_control_error);
                return false;
            }
            // A larger window may let data held back for this stream go out.
            queue_for_sending(stream);
        }
        return true;
    }
    case SettingId::max_frame_size:
        if (setting.value < default_max_frame_size || setting.value > largest_max_frame_size) {
            fail_connection(ErrorCode::protocol_error);
            return false;
        }
        peer_max_frame_size_ = setting.value;
        return true;
    case SettingId::max_concurrent_streams:  // limits pushes, which we never make
    case SettingId::max_header_list_size:    // advisory; our answer heads are tiny
        return true;
    }
    // Setting ids outside the enumeration fall out of the switch.
    return true;  // unknown settings are ignored (section 6.5.2)
}

void Session::on_settings(const FrameHeader& header, Bytes payload) {
    settings_seen_ = true;
    if (header.has(flags::ack)) return;
    const std::size_t count = setting_count(payload);
    // On a bad setting, the ones before it stay applied and no ack is sent; fail_connection has
    // already queued the GOAWAY.
    for (std::size_t i = 0; i < count; ++i)
        if (!apply_setting(setting_at(payload, i))) return;
    append_settings_ack(out_);
}

void Session::on_ping(const FrameHeader& header, Bytes payload) {
    const PingFrame ping = parse_ping(header, payload);
    // An incoming ack needs no reply; a ping is echoed with its opaque data and the ack flag.
    if (!ping.ack) append_ping(out_, ping.opaque, true);
}

void Session::on_goaway(const FrameHeader&, Bytes) {
    // The client opens no more streams; the connection ends once ours are answered.
    peer_goaway_ = true;
    finish_gracefully_if_idle();
}

void Session::on_window_update(const FrameHeader& header, Bytes payload) {
    const std::uint32_t increment = parse_window_update(payload);
    if (header.stream_id == 0) {
        // On the connection, a zero increment or an overflowing window is a connection error; on a
        // stream, the same faults only reset that stream.
        if (increment == 0) return fail_connection(ErrorCode::protocol_error);
        if (!connection_send_.grow(increment)) return fail_connection(ErrorCode::flow_control_error);
        return;
    }
    if (Stream* stream = active_stream(header.stream_id)) {
        if (increment == 0) return reset_stream(*stream, ErrorCode::protocol_error);
        if (!stream->send.grow(increment)) return reset_stream(*stream, ErrorCode::flow_control_error);
        queue_for_sending(*stream);
        return;
    }
    // A stream that was never opened cannot receive a window update.
    if (is_idle(header.stream_id)) return fail_connection(ErrorCode::protocol_error);
    // Section 5.1: after the client's RST_STREAM, only PRIORITY may follow.
    if (closed_cause(header.stream_id) == CloseCause::reset_by_peer)
        append_rst_stream(out_, header.stream_id, ErrorCode::stream_closed);
    // Else a closed stream: windows may still arrive for a while after END_STREAM.
}

void Session::on_priority(const FrameHeader& header, Bytes payload) {
    // Priorities are advice we do not follow, but a stream cannot depend on itself (5.3.1).
    if (parse_priority(payload).depends_on != header.stream_id) return;
    if (Stream* stream = active_stream(header.stream_id))
        reset_stream(*stream, ErrorCode::protocol_error);
    else
        fail_connection(ErrorCode::protocol_error);
}

void Session::on_rst_stream(const FrameHeader& header, Bytes) {
    if (Stream* stream = active_stream(header.stream_id)) {
        close_stream(*stream, CloseCause::reset_by_peer);
        return;
    }
    if (is_idle(header.stream_id)) fail_connection(ErrorCode::protocol_error);
    // On a closed stream it is harmless, and never answered with RST_STREAM (section 5.4.2).
}

void Session::on_push_promise(const FrameHeader&, Bytes) {
    // Section 8.4: clients cannot push.
    fail_connection(ErrorCode::protocol_error);
}

void Session::fail_connection(ErrorCode code, std::string_view debug) {
    // Only the first failure is reported: later calls queue no second GOAWAY.
    if (finished_) return;
    // last_peer_stream_ tells the client the highest stream it opened that may have been
    // processed.
    append_goaway(out_, last_peer_stream_, code, debug);
    finished_ = true;
    // A half-read header block and requests not yet handed out are dropped; streams already
    // running keep their state.
    block_ = {};
    new_requests_.clear();
}

void Session::finish_gracefully_if_idle() {
    if (finished_ || !peer_goaway_ || !new_requests_.empty()) return;
    for (const auto& [id, stream] : streams_) {
        // A running handler holds the connection open, and so does an active stream whose answer
        // has not ended, unless that answer can no longer move.
        if (stream.handler_attached) return;
        if (stream.is_active() && !stream.local_ended && !answer_stalled(stream)) return;
    }
    append_goaway(out_, last_peer_stream_, ErrorCode::no_error, {});
    finished_ = true;
}

bool Session::answer_stalled(const Stream& stream) const {
    // Only once input has ended: no WINDOW_UPDATE can arrive then, so a window at zero or below
    // will never reopen.
    return input_ended_ && (stream.send.available() <= 0 || connection_send_.available() <= 0);
}

void Session::input_ended() {
    // A half-closed socket still carries our answers, so the requests received are served
    // as over HTTP/1; only a header block left unfinished is dropped.
    if (finished_) return;
    input_ended_ = true;
    // The end of input counts as a GOAWAY, so no new streams are expected and the session ends
    // once the open ones are answered.
    peer_goaway_ = true;
    block_ = {};
    finish_gracefully_if_idle();
}

void Session::connection_lost() {
    // Nothing is queued because nothing more can be written; send_queue_head_ is reset with the
    // queue it indexes.
    finished_ = true;
    block_ = {};
    new_requests_.clear();
    streams_.clear();
    send_queue_.clear();
    send_queue_head_ = 0;
}

}  // namespace plivand::http::h2
