// Header blocks: HEADERS and CONTINUATION frames, new requests, trailers.
#include "http/h2/session.h"

namespace plivand::http::h2 {

namespace {

// Decodes a block only to keep the HPACK table in step.
class DiscardingSink final : public HeaderSink {
public:
    // Fields are dropped; decoding still updates the HPACK table.
    void on_field(std::string_view, std::string_view) override {}
};

}  // namespace

// The target is chosen from the stream's state here, since CONTINUATION frames carry no flags that
// could decide it; block_ is reset for the new block.
void Session::on_headers(const FrameHeader& header, Bytes payload) {
    HeadersFrame frame;
    if (const FrameCheck check = parse_headers(header, payload, frame); !check.ok())
        return fail_connection(check.code);
    const std::uint32_t id = header.stream_id;
    // Even ids belong to streams the server opens, and a client may not open them.
    if (id % 2 == 0) return fail_connection(ErrorCode::protocol_error);  // section 5.1.1

    HeaderBlock::Target target;
    if (const Stream* stream = active_stream(id)) {
        target = stream->remote_ended ? HeaderBlock::Target::stream_closed
                                      : HeaderBlock::Target::trailers;
    } else if (is_idle(id)) {
        target = HeaderBlock::Target::new_request;
        // Raised before the block is even complete, so every id up to it stops being idle and
        // becomes the last stream id given in GOAWAY.
        last_peer_stream_ = id;
    } else {
        const std::optional<CloseCause> cause = closed_cause(id);
        // A non-idle id that is neither open nor remembered is treated as reused.
        if (!cause) return fail_connection(ErrorCode::protocol_error);  // a reused stream id
        if (*cause == CloseCause::ended) return fail_connection(ErrorCode::stream_closed);
        // After the client's reset the HEADERS is answered with RST_STREAM; after ours it is
        // ignored.
        target = *cause == CloseCause::reset_by_peer ? HeaderBlock::Target::stream_closed
                                                     : HeaderBlock::Target::ignore;
    }
    block_.open = true;
    block_.stream_id = id;
    block_.target = target;
    block_.end_stream = frame.end_stream;
    // Priority can only appear in the HEADERS frame, so the self-dependency is recorded here for
    // complete_block.
    block_.self_dependent = frame.priority && frame.priority->depends_on == id;
    block_.continuations = 0;
    block_.fragments.clear();
    // A block in a single frame is decoded straight from the payload, without a copy.
    if (frame.end_headers)
        complete_block(frame.fragment);
    else
        block_.fragments.append(reinterpret_cast<const char*>(frame.fragment.data()), frame.fragment.size());
}

void Session::on_continuation(const FrameHeader& header, Bytes payload) {
    // A CONTINUATION must follow an open block, on that block's stream.
    if (!block_.open || header.stream_id != block_.stream_id)
        return fail_connection(ErrorCode::protocol_error);  // section 6.10
    // The counter caps the number of frames per block; one frame past max_continuation_frames ends
    // the connection.
    if (++block_.continuations > max_continuation_frames)
        return fail_connection(ErrorCode::enhance_your_calm, "too_many_continuations");
    block_.fragments.append(reinterpret_cast<const char*>(payload.data()), payload.size());
    if (header.has(flags::end_headers)) {
        complete_block(as_bytes(block_.fragments));
        // A buffer that grew past four frames is released rather than kept for the next block.
        if (block_.fragments.capacity() > 4 * our_max_frame_size) std::string().swap(block_.fragments);
    }
}

void Session::complete_block(Bytes block) {
    // The block is marked closed before decoding, so a decode failure leaves none open; its other
    // fields are still read below.
    block_.open = false;
    const HeaderBlock::Target target = block_.target;
    const bool wanted = target == HeaderBlock::Target::new_request || target == HeaderBlock::Target::trailers;
    RequestHeadBuilder builder(target == HeaderBlock::Target::trailers ? RequestHeadBuilder::Kind::trailers
                                                                      : RequestHeadBuilder::Kind::request,
                               our_max_header_list_size);
    DiscardingSink discard;
    // Only new requests and trailers build a head; every other block goes to the discarding sink.
    HeaderSink& sink = wanted ? static_cast<HeaderSink&>(builder) : discard;
    // Every block is decoded, even one we throw away, or the tables drift apart (4.3).
    if (decoder_.decode(block, sink) != HpackError::none)
        return fail_connection(ErrorCode::compression_error);

    const std::uint32_t id = block_.stream_id;
    switch (target) {
    case HeaderBlock::Target::new_request: {
        // A self-dependent new request is refused without creating a stream; remembering it makes
        // its later frames be ignored.
        if (block_.self_dependent) {  // section 5.3.1
            append_rst_stream(out_, id, ErrorCode::protocol_error);
            closed_.remember(id, CloseCause::reset_by_us);
            return;
        }
        RequestHead head;
        const HeadVerdict verdict = builder.finish(head);
        // The encoded size of the block is passed on and checked against max_header_block_size.
        open_request(head, verdict, block.size());
        return;
    }
    case HeaderBlock::Target::trailers: {
        Stream* stream = active_stream(id);
        // With no active stream there is nothing left to finish.
        if (!stream) return;
        if (block_.self_dependent) return reset_stream(*stream, ErrorCode::protocol_error);
        RequestHead unused;
        finish_trailers(*stream, builder.finish(unused), block.size());
        return;
    }
    case HeaderBlock::Target::stream_closed:
        // Section 5.1: HEADERS on a half-closed (remote) stream, or after the client's RST_STREAM.
        if (Stream* stream = active_stream(id))
            reset_stream(*stream, ErrorCode::stream_closed);
        else
            append_rst_stream(out_, id, ErrorCode::stream_closed);
        return;
    case HeaderBlock::Target::ignore:  // a stream we reset: its late frames are ignored
        return;
    }
}

// Refused requests never create a Stream; they are only remembered in closed_.
void Session::open_request(RequestHead& head, HeadVerdict verdict, std::size_t block_size) {
    const std::uint32_t id = block_.stream_id;
    const bool client_ended = block_.end_stream;
    if (block_size > max_header_block_size) verdict = HeadVerdict::too_large;
    if (verdict == HeadVerdict::too_large) {
        refuse_too_large(id, client_ended);
        // A refused request that already ended is remembered as ended, so later frames on it fail
        // the connection; otherwise its remaining DATA is ignored.
        closed_.remember(id, client_ended ? CloseCause::ended : CloseCause::reset_by_us);
        return;
    }
    // A request without DATA whose content-length promises some is malformed (8.1.1).
    if (verdict == HeadVerdict::ok && client_ended && head.content_length.value_or(0) != 0)
        verdict = HeadVerdict::malformed;
    if (verdict == HeadVerdict::malformed) {
        append_rst_stream(out_, id, ErrorCode::protocol_error);
        closed_.remember(id, CloseCause::reset_by_us);
        return;
    }
    // The send window starts from the client's initial window setting, the receive window from
    // ours.
    auto [it, inserted] = streams_.try_emplace(id, id, peer_initial_window_, our_initial_window_size);
    Stream& stream = it->second;
    stream.remote_ended = client_ended;
    stream.is_head = head.text(head.method) == "HEAD";
    stream.expects_continue = head.expects_continue;
    stream.content_length = head.content_length;
    // has_body is true only when the HEADERS frame left the stream open.
    new_requests_.push_back({id, std::move(head), !client_ended});
}

void Session::finish_trailers(Stream& stream, HeadVerdict verdict, std::size_t block_size) {
    if (block_size > max_header_block_size) verdict = HeadVerdict::too_large;
    // Before any answer, an oversized trailer block gets a 431; once answered, it falls through
    // and the stream is reset, since the verdict is not ok.
    if (verdict == HeadVerdict::too_large && !stream.answered) {
        refuse_too_large(stream.id, block_.end_stream);
        close_stream(stream, CloseCause::reset_by_us);
        return;
    }
    // Section 8.1: trailers must end the stream.
    if (verdict != HeadVerdict::ok || !block_.end_stream)
        return reset_stream(stream, ErrorCode::protocol_error);
    // end_of_request still checks the received length against content-length.
    end_of_request(stream);
}

// Sends a complete 431 with "content-length: 0" and END_STREAM on the HEADERS.
void Session::refuse_too_large(std::uint32_t id, bool client_ended) {
    write_answer_head(id, 431, {}, 0, true);
    // The answer is complete; a request still under way is cut short without error (8.1).
    if (!client_ended) append_rst_stream(out_, id, ErrorCode::no_error);
}

}  // namespace plivand::http::h2
