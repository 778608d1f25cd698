#pragma once
// Conversions between the UTF-8 texts of the service and the UTF-16 texts that Windows takes.
// UTF-16 lives in std::u16string so the same logic builds and is tested on every platform;
// Windows calls see it through as_wide() (platform/wide_windows.h).
#include <string>
#include <string_view>

#include "platform/result.h"

namespace plivand {

// Valid UTF-8 converts without loss; an invalid sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// Fails (with no useful text) when the input holds an unpaired surrogate.
Result<std::string> utf16_to_utf8(std::u16string_view text);

bool is_valid_utf8(std::string_view text);

// Replaces every invalid UTF-8 sequence with U+FFFD, as a text decoder would show it.
std::string repair_utf8(std::string_view text);

// Removes trailing spaces, tabs, carriage returns, line feeds, vertical tabs and form feeds.
std::string trim_trailing_space(std::string text);


}  // namespace plivand
