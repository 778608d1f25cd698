/*
 * Builds HTTP/1 answer heads by appending to the caller's string. Each head has a status line
 * built from the request's version and the reason phrase, then fields that each end in CRLF, then
 * the empty line that ends the head. A rejection is always written as HTTP/1.1 with content-length
 * 0.
 */
#include "http/h1/answer_writer.h"

#include <charconv>

#include "http/date_text.h"
#include "http/status.h"

namespace plivand::http::h1 {

namespace {

void append_status_line(std::string& out, int version, unsigned status) {
    out += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    char digits[8];
    // to_chars writes no NUL, so only the bytes up to the returned end are appended.
    const auto end = std::to_chars(digits, digits + sizeof digits, status).ptr;
    out.append(digits, end);
    out += ' ';
    out += reason_phrase(status);
    out += "\r\n";
}

void append_date(std::string& out) {
    out += "date: ";
    out += current_date_text();
    out += "\r\n";
}

void append_content_length(std::string& out, std::size_t length) {
    out += "content-length: ";
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, length).ptr;
    out.append(digits, end);
    out += "\r\n";
}

}  // namespace

void append_answer_head(std::string& out, const Answer& answer, const AnswerFraming& framing) {
    append_status_line(out, framing.version, answer.status);
    if (!answer.content_type.empty()) {
        out += "content-type: ";
        out += answer.content_type;
        out += "\r\n";
    }
    if (framing.keep_alive_10) out += "connection: keep-alive\r\n";
    // Answers with status 204 or 304, and answers to HEAD, get no content-length field, whatever
    // the size of the body.
    const bool bodiless_status = answer.status == 204 || answer.status == 304;
    if (!bodiless_status && !framing.to_head_request) append_content_length(out, answer.body.size());
    append_date(out);
    out += "\r\n";
}

void append_rejection(std::string& out, unsigned status) {
    // A rejection answers a head that could not be parsed, so it does not use the request's
    // version.
    append_status_line(out, 11, status);
    out += "content-length: 0\r\n";
    append_date(out);
    out += "\r\n";
}

}  // namespace plivand::http::h1
