/*
 * Turns a failure's byte offset into a line and column and appends them to the failure's message,
 * giving the text that clients see.
 */
#include "json/cursor.h"

#include <algorithm>

namespace plivand::json {

LineColumn line_column(std::string_view body, std::size_t offset) {
    const std::string_view before = body.substr(0, std::min(offset, body.size()));
    const std::size_t last_feed = before.rfind('\n');
    const std::size_t line_start = last_feed == std::string_view::npos ? 0 : last_feed + 1;
    const auto feeds = static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
    return {1 + feeds, before.size() - line_start};
}

std::string failure_text(std::string_view body, const Failure& failure) {
    const LineColumn at = line_column(body, failure.offset);
    std::string text = failure.message;
    text += " at line ";
    text += std::to_string(at.line);
    text += " column ";
    text += std::to_string(at.column);
    return text;
}

}  // namespace plivand::json
