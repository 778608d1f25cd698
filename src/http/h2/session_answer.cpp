// Answers: their HEADERS and the DATA frames we send within the client's windows.
#include "http/h2/session.h"

#include <algorithm>
#include <charconv>

namespace plivand::http::h2 {

namespace {

// Holds a number's decimal text inline, so a header value needs no heap string; 24 chars is more
// than the 20 digits of the largest uint64_t.
struct Digits {
    char text[24];
    std::size_t size;
    std::string_view view() const { return {text, size}; }
};

// to_chars cannot run out of room here, so the end pointer minus text is the length; 404 gives
// "404" with size 3.
Digits digits_of(std::uint64_t value) {
    Digits d{};
    d.size = static_cast<std::size_t>(std::to_chars(d.text, d.text + sizeof d.text, value).ptr - d.text);
    return d;
}

}  // namespace

// Fields are encoded into the reused header_scratch_, and the block is appended at once, split by
// append_header_block to fit the client's max frame size, so blocks reach out_ in the order the
// single encoder's table saw them.
void Session::write_answer_head(std::uint32_t stream_id, unsigned status, std::string_view content_type,
                                std::optional<std::uint64_t> content_length, bool end_stream) {
    header_scratch_.clear();
    encoder_.begin_block(header_scratch_);
    encoder_.add_field(header_scratch_, ":status", digits_of(status).view());
    if (!content_type.empty()) encoder_.add_field(header_scratch_, "content-type", content_type);
    // A length of 0 is still written; refuse_too_large depends on this to send "content-length:
    // 0".
    if (content_length) encoder_.add_field(header_scratch_, "content-length", digits_of(*content_length).view());
    // With no date source, the field is left out.
    if (date_) encoder_.add_field(header_scratch_, "date", date_());
    append_header_block(out_, stream_id, as_bytes(header_scratch_), end_stream, peer_max_frame_size_);
}

// Sends a 100 head that leaves the stream open; continue_sent is what stops read_body from sending
// it a second time.
void Session::write_interim_continue(Stream& stream) {
    header_scratch_.clear();
    encoder_.begin_block(header_scratch_);
    encoder_.add_field(header_scratch_, ":status", "100");
    append_header_block(out_, stream.id, as_bytes(header_scratch_), false, peer_max_frame_size_);
    stream.continue_sent = true;
}

void Session::answer(std::uint32_t stream_id, unsigned status, std::string_view content_type,
                     std::string body) {
    // The handler is detached first; null means the stream is gone, closed or the connection
    // finished, and the answer is simply dropped.
    Stream* const found = release_handler(stream_id);
    if (!found) return;
    Stream& stream = *found;
    // No content for HEAD, 204 and 304 (RFC 9110 sections 6.4.1, 9.3.2), nor a length.
    const bool bodiless = stream.is_head || status == 204 || status == 304;
    // A 200 with an empty body still carries "content-length: 0", and its HEADERS ends the stream.
    const bool data_follows = !bodiless && !body.empty();
    std::optional<std::uint64_t> length;
    if (!bodiless) length = body.size();
    write_answer_head(stream_id, status, content_type, length, !data_follows);
    stream.answered = true;
    // What the handler left unread is dropped, and its window space returned.
    if (const std::size_t unread = stream.body.size(); unread != 0) {
        std::string().swap(stream.body);
        give_back_stream(stream, static_cast<std::uint32_t>(unread));
    }
    if (data_follows) {
        // The body stays on the stream, and take_output sends it from answer_sent onward as the
        // windows allow.
        stream.answer = std::move(body);
        stream.answer_sent = 0;
        queue_for_sending(stream);
        return;
    }
    stream.local_ended = true;
    // close_stream may erase the stream, so nothing touches it afterwards; otherwise it stays
    // half-closed until the client's END_STREAM.
    if (stream.remote_ended) return close_stream(stream, CloseCause::ended);
    finish_gracefully_if_idle();
}

void Session::abandon(std::uint32_t stream_id) {
    // Only a stream that still wants an answer is reset.
    if (Stream* const stream = release_handler(stream_id)) reset_stream(*stream, ErrorCode::internal_error);
}

Stream* Session::release_handler(std::uint32_t stream_id) {
    const auto it = streams_.find(stream_id);
    if (it == streams_.end()) return nullptr;
    Stream& stream = it->second;
    stream.handler_attached = false;
    // No answer can go out any more, so the stream is erased now that no handler holds it.
    if (finished_ || stream.closed) {
        erase_if_done(stream);
        finish_gracefully_if_idle();
        return nullptr;
    }
    return &stream;
}

void Session::queue_for_sending(Stream& stream) {
    // The queued flag keeps each id in send_queue_ at most once; a stream that has no window left
    // is not queued here at all.
    if (stream.queued || !stream.is_active() || stream.answer_sent >= stream.answer.size() ||
        stream.send.available() <= 0)
        return;
    stream.queued = true;
    send_queue_.push_back(stream.id);
}

bool Session::has_output() const {
    // This can be true while every queued stream is out of window, which is why take_output may
    // produce nothing.
    return !out_.empty() ||
           (!finished_ && connection_send_.available() > 0 && send_queue_head_ < send_queue_.size());
}

void Session::take_output(std::string& out, std::size_t budget) {
    // Swapping hands over the queued frames without a copy when the caller's buffer is empty.
    if (out.empty())
        out.swap(out_);
    else
        out.append(out_);
    out_.clear();
    if (finished_) return;
    // The budget is checked only before each frame, so out can exceed it by up to one DATA frame.
    while (out.size() < budget && send_queue_head_ < send_queue_.size() &&
           connection_send_.available() > 0) {
        // The head advances before any check; entries of erased streams are skipped, and clearing
        // queued allows the stream to be queued again.
        const std::uint32_t id = send_queue_[send_queue_head_++];
        const auto it = streams_.find(id);
        if (it == streams_.end()) continue;
        Stream& stream = it->second;
        stream.queued = false;
        if (!stream.is_active() || stream.answer_sent >= stream.answer.size() || stream.send.available() <= 0)
            continue;  // parked until a WINDOW_UPDATE or a settings change
        const std::size_t left = stream.answer.size() - stream.answer_sent;
        // Example: 100000 bytes left, stream window 65535, connection window 30000, max frame
        // 16384 give n = 16384, and the stream goes to the back of the queue, which makes the
        // round robin.
        const std::size_t n = std::min({left, static_cast<std::size_t>(stream.send.available()),
                                        static_cast<std::size_t>(connection_send_.available()),
                                        static_cast<std::size_t>(peer_max_frame_size_)});
        // END_STREAM goes on the frame that carries the final byte.
        const bool last = n == left;
        append_data(out, id, as_bytes(std::string_view(stream.answer).substr(stream.answer_sent, n)), last);
        stream.send.consume(static_cast<std::uint32_t>(n));
        connection_send_.consume(static_cast<std::uint32_t>(n));
        stream.answer_sent += n;
        if (!last) {
            queue_for_sending(stream);
            continue;
        }
        std::string().swap(stream.answer);
        stream.answer_sent = 0;
        stream.local_ended = true;
        if (stream.remote_ended)
            close_stream(stream, CloseCause::ended);
        else
            finish_gracefully_if_idle();
    }
    // Without further input, what is left may be parked for good on a window.
    if (input_ended_) {
        // finish_gracefully_if_idle may queue GOAWAY into out_; it is moved into this same call's
        // output so the caller sees it before closing.
        finish_gracefully_if_idle();
        out.append(out_);
        out_.clear();
    }
    // The queue is reset once drained; otherwise its front is erased only after more than 64
    // entries were used and they are over half of it, e.g. head 100 of 150.
    if (send_queue_head_ == send_queue_.size()) {
        send_queue_.clear();
        send_queue_head_ = 0;
    } else if (send_queue_head_ > 64 && send_queue_head_ * 2 > send_queue_.size()) {
        send_queue_.erase(send_queue_.begin(), send_queue_.begin() + static_cast<std::ptrdiff_t>(send_queue_head_));
        send_queue_head_ = 0;
    }
}

}  // namespace plivand::http::h2
