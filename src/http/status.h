#pragma once
#include <string_view>

namespace plivand::http {

// The standard reason phrase of a status code (RFC 9110), or "" for a code without one.
std::string_view reason_phrase(unsigned status);

}  // namespace plivand::http
