/*
 * Checks the HTTP date text: the live current_date_text() must match the fixed form, and
 * format_date_text must turn known second counts since the Unix epoch into exact strings, across
 * leap days, 2100 and year 9999.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "http/date_text.h"

TEST(DateText, HasTheFixedDateForm) {
    const std::string text(plivand::http::current_date_text());
    static const std::regex form(
        R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] GMT)");
    EXPECT_TRUE(std::regex_match(text, form)) << text;
}

TEST(DateText, FormatsKnownTimes) {
    const std::vector<std::pair<std::int64_t, std::string>> rows = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},  // the example of RFC 9110 section 5.6.7
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {1709251199, "Thu, 29 Feb 2024 23:59:59 GMT"},
        {4102444800, "Fri, 01 Jan 2100 00:00:00 GMT"},
        {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
    };
    for (const auto& [seconds, expected] : rows) {
        // The extra byte leaves room for the terminator that std::string(text) reads up to.
        char text[plivand::http::date_text_length + 1];
        plivand::http::format_date_text(seconds, text);
        EXPECT_EQ(std::string(text), expected) << seconds;
    }
}
