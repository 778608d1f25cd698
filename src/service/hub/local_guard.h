#pragma once
// Refuses requests that a web page can make a browser send. A page the user merely visits can
// POST to 127.0.0.1 without any preflight, and through DNS rebinding it can read answers too;
// the service would then launch what the page names with the service's own rights. Native
// clients never send an Origin field and always name a loopback host, so:
//   - a request carrying an Origin field (any value, "null" included) is refused;
//   - a request whose host (the Host field, the HTTP/2 :authority, or the authority of an
//     absolute-form target, which takes precedence) is present and is not 127.0.0.1,
//     localhost or [::1] (any port, letters in any case) is refused;
//   - a request that names no host at all (HTTP/1.0) is accepted.
// A refusal is 403 with a fixed text; nothing else happens. Any thread may call this.
#include <optional>

#include "http/exchange.h"

namespace plivand {

inline constexpr std::string_view FOREIGN_REQUEST_TEXT =
    "Requests from web pages or for other hosts are not accepted";

std::optional<http::Answer> refuse_foreign_request(const http::Request& request);

// The host part of an authority ("host[:port]", "[v6]:port", userinfo dropped), or nothing
// when the authority is malformed.
std::optional<std::string_view> authority_host(std::string_view authority);

}  // namespace plivand
