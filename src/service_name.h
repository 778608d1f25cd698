#pragma once
#include <string_view>

namespace plivand {

// The name the service manager knows the service by; encoded as UTF-16 wherever Windows takes it.
inline constexpr std::string_view SERVICE_NAME = "PlivandHelperService";

}  // namespace plivand
