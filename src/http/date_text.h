#pragma once
// The "date" field's value, IMF-fixdate (e.g. "Sun, 06 Nov 1994 08:49:37 GMT"). Formatted at
// most once a second and shared by every connection; any thread may call it.
#include <cstdint>
#include <string_view>

namespace plivand::http {

inline constexpr std::size_t date_text_length = 29;

// Writes the IMF-fixdate of a time in seconds since 1970 (years 1970 to 9999) and a NUL.
void format_date_text(std::int64_t unix_seconds, char (&out)[date_text_length + 1]);

// The returned view stays valid and unchanged until this thread calls again.
std::string_view current_date_text();

}  // namespace plivand::http
