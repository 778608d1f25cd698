// The bytes of HTTP/1 answers, field by field. The date is checked for its form and then
// replaced by "<date>", so every row compares whole answers.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "http/h1/answer_writer.h"
#include "http/status.h"

namespace {

using namespace plivand::http;
using namespace plivand::http::h1;

// Replaces the one date value with "<date>", or fails when it is missing or malformed.
std::string without_date(std::string text) {
    // Matches the whole date field with its CRLF: weekday, two-digit day, month name, four-digit
    // year, time and GMT. Only the form is checked, since the value follows the clock.
    static const std::regex date(
        R"(date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] GMT\r\n)");
    std::smatch m;
    // regex_search finds the first match only; a second date field would stay in the text and fail
    // the comparison.
    if (!std::regex_search(text, m, date)) {
        ADD_FAILURE() << "no date field in " << text;
        return text;
    }
    // Splices the placeholder between what came before and after the match, so the rest of the
    // answer is still compared byte for byte.
    return m.prefix().str() + "date: <date>\r\n" + m.suffix().str();
}

constexpr std::string_view text_type = "text/plain; charset=utf-8";

struct AnswerCase {
    const char* name;
    Answer answer;
    AnswerFraming framing;
    std::string head;  // up to and including the empty line
};

std::vector<AnswerCase> answer_cases() {
    // Framing rows are version times ten, then the HTTP/1.0 kept-open flag that adds connection:
    // keep-alive, then the HEAD flag that drops content-length while keeping the content type.
    const AnswerFraming v11{11, false, false}, v10{10, false, false}, v10_kept{10, true, false}, head11{11, false, true};
    // The rows fix the field order content-type, connection, content-length, date. An empty
    // content type omits its field, 204 and 304 carry no content-length, and a status without a
    // phrase keeps the space after the code. For 405, 23 is the byte count of its body text.
    return {
        {"ping", {200, text_type, "2024125"}, v11,
         "HTTP/1.1 200 OK\r\ncontent-type: text/plain; charset=utf-8\r\ncontent-length: 7\r\ndate: <date>\r\n\r\n"},
        {"empty body", {200, text_type, ""}, v11,
         "HTTP/1.1 200 OK\r\ncontent-type: text/plain; charset=utf-8\r\ncontent-length: 0\r\ndate: <date>\r\n\r\n"},
        {"no content type", {200, "", "abc"}, v11, "HTTP/1.1 200 OK\r\ncontent-length: 3\r\ndate: <date>\r\n\r\n"},
        {"405", {405, text_type, "HTTP method not allowed"}, v11,
         "HTTP/1.1 405 Method Not Allowed\r\ncontent-type: text/plain; charset=utf-8\r\ncontent-length: 23\r\n"
         "date: <date>\r\n\r\n"},
        {"HTTP/1.0", {200, text_type, "2024125"}, v10,
         "HTTP/1.0 200 OK\r\ncontent-type: text/plain; charset=utf-8\r\ncontent-length: 7\r\ndate: <date>\r\n\r\n"},
        {"HTTP/1.0 kept open", {200, text_type, "2024125"}, v10_kept,
         "HTTP/1.0 200 OK\r\ncontent-type: text/plain; charset=utf-8\r\nconnection: keep-alive\r\n"
         "content-length: 7\r\ndate: <date>\r\n\r\n"},
        {"HTTP/1.0 kept open, no content type", {403, "", ""}, v10_kept,
         "HTTP/1.0 403 Forbidden\r\nconnection: keep-alive\r\ncontent-length: 0\r\ndate: <date>\r\n\r\n"},
        {"answer to HEAD", {405, text_type, "HTTP method not allowed"}, head11,
         "HTTP/1.1 405 Method Not Allowed\r\ncontent-type: text/plain; charset=utf-8\r\ndate: <date>\r\n\r\n"},
        {"204", {204, "", ""}, v11, "HTTP/1.1 204 No Content\r\ndate: <date>\r\n\r\n"},
        {"304", {304, text_type, ""}, v11,
         "HTTP/1.1 304 Not Modified\r\ncontent-type: text/plain; charset=utf-8\r\ndate: <date>\r\n\r\n"},
        {"415", {415, text_type, "The request's content-type is not supported"}, v11,
         "HTTP/1.1 415 Unsupported Media Type\r\ncontent-type: text/plain; charset=utf-8\r\ncontent-length: 43\r\n"
         "date: <date>\r\n\r\n"},
        {"status without a phrase", {599, "", "x"}, v11, "HTTP/1.1 599 \r\ncontent-length: 1\r\ndate: <date>\r\n\r\n"},
        {"large body", {200, "text/plain", std::string(1234567, 'x')}, v11,
         "HTTP/1.1 200 OK\r\ncontent-type: text/plain\r\ncontent-length: 1234567\r\ndate: <date>\r\n\r\n"},
    };
}

// out starts non-empty to show append_answer_head appends after existing bytes instead of
// replacing them.
TEST(AnswerWriter, TableOfAnswerHeads) {
    for (const AnswerCase& c : answer_cases()) {
        std::string out = "kept:";
        append_answer_head(out, c.answer, c.framing);
        EXPECT_EQ(without_date(out), "kept:" + c.head) << c.name;
    }
}

// Rejections carry no content type and a zero content-length, so the client sees an empty body.
TEST(AnswerWriter, RejectionsAreExactlyStatusLengthAndDate) {
    const std::vector<std::pair<unsigned, std::string>> rows = {
        {400, "HTTP/1.1 400 Bad Request\r\ncontent-length: 0\r\ndate: <date>\r\n\r\n"},
        {414, "HTTP/1.1 414 URI Too Long\r\ncontent-length: 0\r\ndate: <date>\r\n\r\n"},
        {431, "HTTP/1.1 431 Request Header Fields Too Large\r\ncontent-length: 0\r\ndate: <date>\r\n\r\n"},
    };
    for (const auto& [status, expected] : rows) {
        std::string out;
        append_rejection(out, status);
        EXPECT_EQ(without_date(out), expected) << status;
    }
}

// The interim answer is a fixed string with no fields at all, not even a date.
TEST(AnswerWriter, InterimAnswerIsBare) { EXPECT_EQ(continue_answer, "HTTP/1.1 100 Continue\r\n\r\n"); }

// Statuses without a standard phrase, such as 299 and 0, get an empty phrase.
TEST(ReasonPhrase, StandardPhrases) {
    const std::vector<std::pair<unsigned, std::string_view>> rows = {
        {100, "Continue"},         {200, "OK"},
        {204, "No Content"},       {304, "Not Modified"},
        {400, "Bad Request"},      {403, "Forbidden"},
        {404, "Not Found"},        {405, "Method Not Allowed"},
        {413, "Content Too Large"}, {414, "URI Too Long"},
        {415, "Unsupported Media Type"}, {422, "Unprocessable Content"},
        {431, "Request Header Fields Too Large"}, {500, "Internal Server Error"},
        {505, "HTTP Version Not Supported"}, {299, ""},
        {0, ""},
    };
    for (const auto& [status, phrase] : rows) EXPECT_EQ(reason_phrase(status), phrase) << status;
}

}  // namespace
