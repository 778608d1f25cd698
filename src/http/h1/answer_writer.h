#pragma once
// The bytes of HTTP/1 answers. Field names are lower case; the route's content-type comes
// first, then "connection: keep-alive" for a kept HTTP/1.0 connection, then content-length
// (never for 204, 304 or an answer to HEAD), and the date field always last.
#include <string>

#include "http/exchange.h"

namespace plivand::http::h1 {

struct AnswerFraming {
    int version = 11;               // of the request: 10 answers "HTTP/1.0 ..."
    bool keep_alive_10 = false;     // an HTTP/1.0 connection the client asked to keep
    bool to_head_request = false;   // no body and no content-length
};

// Appends the status line and fields, up to and including the empty line.
void append_answer_head(std::string& out, const Answer& answer, const AnswerFraming& framing);

// The whole answer to a head that could not be parsed: "HTTP/1.1 <status> <reason>",
// "content-length: 0", the date, no body.
void append_rejection(std::string& out, unsigned status);

inline constexpr std::string_view continue_answer = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace plivand::http::h1
