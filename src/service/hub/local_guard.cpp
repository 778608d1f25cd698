/*
 * refuse_foreign_request refuses any request that carries an Origin field. It then takes the
 * authority from, in order, an absolute-form target, the HTTP/2 :authority and the Host field.
 * authority_host reduces that to a host, and the request is refused unless the host is a loopback
 * name. A malformed authority is refused just like a foreign host.
 */
#include "service/hub/local_guard.h"

#include "service/hub/refusal.h"

namespace plivand {

namespace {

// The authority of an absolute-form target ("scheme://authority/..."), if it is one.
std::optional<std::string_view> target_authority(std::string_view target) {
    if (target.empty() || target[0] == '/' || target == "*") return std::nullopt;
    const auto scheme_end = target.find("://");
    if (scheme_end == std::string_view::npos) return std::nullopt;
    std::string_view rest = target.substr(scheme_end + 3);
    return rest.substr(0, rest.find_first_of("/?#"));
}

bool is_loopback_name(std::string_view host) {
    return host == "127.0.0.1" || http::equals_ignoring_case(host, "localhost") || host == "[::1]";
}

bool is_digits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::optional<std::string_view> authority_host(std::string_view authority) {
    // Everything up to the last '@' counts as userinfo, so 'a@b@localhost' leaves 'localhost'.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    // An empty port, as in 'localhost:', passes is_digits. A port such as 'localhost:x', or an
    // empty host, makes the authority malformed.
    if (host.empty() || !is_digits(port)) return std::nullopt;
    return host;
}

std::optional<http::Answer> refuse_foreign_request(const http::Request& request) {
    const auto refuse = [] { return http::Answer{403, TEXT_CONTENT_TYPE, std::string(FOREIGN_REQUEST_TEXT)}; };
    if (request.field("origin")) return refuse();
    std::optional<std::string_view> authority = target_authority(request.target);
    if (!authority) authority = request.authority;
    if (!authority) authority = request.field("host");
    if (!authority) return std::nullopt;
    const auto host = authority_host(*authority);
    if (!host || !is_loopback_name(*host)) return refuse();
    return std::nullopt;
}

}  // namespace plivand
