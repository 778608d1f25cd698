#pragma once
#include <string_view>

namespace plivand::http {

// The standard reason phrase of a status code (RFC 9110 section 15, RFC 6585), or "" for a
// code without one. Any thread may call it.
std::string_view reason_phrase(unsigned status);

}  // namespace plivand::http
