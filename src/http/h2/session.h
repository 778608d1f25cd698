#pragma once
// One HTTP/2 server connection, without I/O (RFC 9113, cleartext with prior knowledge): bytes
// from the client go in through receive(), bytes for the client come out of take_output().
// The session parses frames (dispatched by type through a table), keeps the HPACK state, the
// stream states and both directions of flow control, hands complete request heads out through
// next_request(), and takes each request's answer back through answer().
//
// Connection errors queue GOAWAY with the last stream id we processed and finish the session;
// stream errors queue RST_STREAM and leave the connection alone.
//
// Not thread-safe: every call must come from one thread at a time (the adapter's strand).
// No call fails; protocol failures show up in the output and in finished().
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/h2/closed_streams.h"
#include "http/h2/frame.h"
#include "http/h2/frame_reader.h"
#include "http/h2/hpack_decoder.h"
#include "http/h2/hpack_encoder.h"
#include "http/h2/request_head.h"
#include "http/h2/stream.h"

namespace plivand::http::h2 {

struct NewRequest {
    std::uint32_t stream_id = 0;
    RequestHead head;
    bool has_body = false;  // false when the HEADERS frame ended the stream
};

enum class BodyProgress {
    more_to_come,      // wait until body_has_news() and read again
    complete,          // everything up to END_STREAM has been handed over
    reset_by_client,   // the client sent RST_STREAM
    stream_error,      // we reset the stream (a protocol error on it)
    connection_ended,  // the connection failed or ended before END_STREAM
};

class Session {
public:
    enum class ReadingState { preface, frame_header, frame_payload, continuation, stopped };

    // The "date" field's value at the moment of the call; called when an answer is written.
    using DateSource = std::string_view (*)();

    // Queues our SETTINGS and the WINDOW_UPDATE that raises the connection window.
    explicit Session(DateSource date);

    // --- the transport's side
    void receive(Bytes bytes);
    // The client will send nothing more (it half-closed, or closed, the connection). No
    // stream can open any more; requests already received are still answered, a body that
    // had not ended fails to read, and GOAWAY follows the last answer, as with the client's
    // own GOAWAY. An answer that waits for window space that no WINDOW_UPDATE can bring any
    // more is not waited for.
    void input_ended();
    void connection_lost();  // nothing more can be sent or received
    // Moves queued frames into `out`, then DATA frames as the windows allow, until `out`
    // holds about `budget` bytes. May produce nothing even when has_output() said yes.
    void take_output(std::string& out, std::size_t budget = 65536);
    bool has_output() const;
    std::size_t queued_bytes() const { return out_.size(); }
    // No more frames will be produced once the output has been taken: close the connection.
    bool finished() const { return finished_; }

    // --- the handlers' side
    // The next request whose head is complete, in the order the streams were opened.
    std::optional<NewRequest> next_request();
    // Appends the body received so far to `into` and gives the window back to the client.
    // The first call may queue an interim 100 answer for "expect: 100-continue".
    BodyProgress read_body(std::uint32_t stream_id, std::string& into);
    // Whether read_body() would now return data or an outcome other than more_to_come.
    bool body_has_news(std::uint32_t stream_id) const;
    // The handler's answer: HEADERS (":status", content-type, content-length, "date" last),
    // then the body in DATA frames as the windows allow. Dropped if the stream was reset.
    void answer(std::uint32_t stream_id, unsigned status, std::string_view content_type,
                std::string body);
    // The handler failed without an answer: the stream is reset with INTERNAL_ERROR.
    void abandon(std::uint32_t stream_id);

    // --- for tests and the adapter's bookkeeping
    ReadingState reading_state() const;
    std::uint32_t last_stream_id() const { return last_peer_stream_; }
    std::size_t stream_count() const { return streams_.size(); }

private:
    // A header block being gathered from HEADERS and CONTINUATION frames.
    struct HeaderBlock {
        enum class Target { new_request, trailers, stream_closed, ignore };
        bool open = false;
        std::uint32_t stream_id = 0;
        Target target = Target::ignore;
        bool end_stream = false;
        bool self_dependent = false;
        std::uint32_t continuations = 0;
        std::string fragments;
    };
    using FrameHandler = void (Session::*)(const FrameHeader&, Bytes);
    static const FrameHandler frame_handlers[known_frame_types];

    // session.cpp: the reader, dispatch, connection-level frames
    void dispatch(const FrameHeader& header, Bytes payload);
    void on_settings(const FrameHeader& header, Bytes payload);
    void on_ping(const FrameHeader& header, Bytes payload);
    void on_goaway(const FrameHeader& header, Bytes payload);
    void on_window_update(const FrameHeader& header, Bytes payload);
    void on_priority(const FrameHeader& header, Bytes payload);
    void on_rst_stream(const FrameHeader& header, Bytes payload);
    void on_push_promise(const FrameHeader& header, Bytes payload);
    bool apply_setting(const Setting& setting);
    void fail_connection(ErrorCode code, std::string_view debug = {});
    void finish_gracefully_if_idle();
    // The rest of the stream's answer can never be sent: it waits for window space, and the
    // client can no longer grant any.
    bool answer_stalled(const Stream& stream) const;

    // session_headers.cpp: header blocks, requests, trailers
    void on_headers(const FrameHeader& header, Bytes payload);
    void on_continuation(const FrameHeader& header, Bytes payload);
    void complete_block(Bytes block);
    void open_request(RequestHead& head, HeadVerdict verdict, std::size_t block_size);
    void finish_trailers(Stream& stream, HeadVerdict verdict, std::size_t block_size);
    void refuse_too_large(std::uint32_t stream_id, bool client_ended);

    // session_data.cpp: DATA, request bodies, receive windows
    void on_data(const FrameHeader& header, Bytes payload);
    void receive_body(Stream& stream, const DataFrame& data);
    void end_of_request(Stream& stream);
    void give_back_connection(std::uint32_t n);
    void give_back_stream(Stream& stream, std::uint32_t n);

    // session_streams.cpp: stream lookup and lifecycle
    Stream* active_stream(std::uint32_t id);
    const Stream* find_stream(std::uint32_t id) const;
    std::optional<CloseCause> closed_cause(std::uint32_t id) const;
    bool is_idle(std::uint32_t id) const { return id > last_peer_stream_; }
    void reset_stream(Stream& stream, ErrorCode code);
    void close_stream(Stream& stream, CloseCause cause);
    void erase_if_done(Stream& stream);

    // session_answer.cpp: answers and the DATA we send
    // The handler of the stream is done with it. Returns the stream when it still wants an
    // answer; otherwise (gone, closed, or the connection finished) tidies up and returns null.
    Stream* release_handler(std::uint32_t stream_id);
    void queue_for_sending(Stream& stream);
    // HEADERS with ":status", content-type (if any), content-length (if given) and "date".
    void write_answer_head(std::uint32_t stream_id, unsigned status, std::string_view content_type,
                           std::optional<std::uint64_t> content_length, bool end_stream);
    void write_interim_continue(Stream& stream);

    DateSource date_;
    FrameReader reader_{our_max_frame_size};
    bool settings_seen_ = false;
    bool finished_ = false;
    bool peer_goaway_ = false;
    bool input_ended_ = false;
    HeaderBlock block_;

    HpackDecoder decoder_{our_header_table_size};
    HpackEncoder encoder_;
    std::string header_scratch_;

    std::uint32_t peer_initial_window_ = default_initial_window_size;
    std::uint32_t peer_max_frame_size_ = default_max_frame_size;
    SendWindow connection_send_{default_initial_window_size};
    ReceiveWindow connection_receive_{our_connection_window_size};

    std::uint32_t last_peer_stream_ = 0;
    std::unordered_map<std::uint32_t, Stream> streams_;
    ClosedStreams closed_;
    std::vector<NewRequest> new_requests_;    // taken from the front; usually one at a time
    std::vector<std::uint32_t> send_queue_;   // streams with DATA to send, round robin
    std::size_t send_queue_head_ = 0;

    std::string out_;
};

}  // namespace plivand::http::h2
