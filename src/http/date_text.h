#pragma once
// The "date" field's value, IMF-fixdate (e.g. "Sun, 06 Nov 1994 08:49:37 GMT"). Formatted at
// most once a second and shared by every connection; any thread may call it.
#include <string_view>

namespace plivand::http {

// The returned view stays valid and unchanged until this thread calls again.
std::string_view current_date_text();

}  // namespace plivand::http
