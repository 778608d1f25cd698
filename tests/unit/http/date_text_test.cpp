#include <gtest/gtest.h>

#include <regex>

#include "http/date_text.h"

TEST(DateText, HasTheFixedDateForm) {
    const std::string text(plivand::http::current_date_text());
    static const std::regex form(
        R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] GMT)");
    EXPECT_TRUE(std::regex_match(text, form)) << text;
}
