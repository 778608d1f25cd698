#include "service/hub/route_table.h"

#include <cctype>
#include <optional>

namespace plivand {

namespace {

bool is_scheme(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

}  // namespace

std::string_view target_path(std::string_view target) {
    std::string_view path = target.substr(0, target.find('?'));
    if (!path.empty() && path[0] != '/') {
        const auto scheme_end = path.find("://");
        if (scheme_end != std::string_view::npos && is_scheme(path.substr(0, scheme_end))) {
            const std::string_view rest = path.substr(scheme_end + 3);
            const auto slash = rest.find('/');
            path = slash == std::string_view::npos ? "/" : rest.substr(slash);
        }
    }
    return path;
}

std::string_view first_path_segment(std::string_view path) {
    if (!path.empty() && path[0] == '/') path.remove_prefix(1);
    return path.substr(0, path.find('/'));
}

boost::asio::awaitable<http::Answer> dispatch(std::span<const Route> table, http::Request& request) {
    const std::string_view segment = first_path_segment(target_path(request.target));
    std::optional<Refusal> held;
    for (const Route& route : table) {
        if (request.method != route.method) {
            hold_refusal(held, method_mismatch());
            continue;
        }
        if (segment != route.literal) continue;
        RouteResult result = co_await route.handle(request);
        if (auto* answer = std::get_if<http::Answer>(&result)) co_return std::move(*answer);
        hold_refusal(held, std::get<Refusal>(std::move(result)));
    }
    // Every route names a method and both GET and POST appear, so something is always held.
    co_return refusal_answer(held ? std::move(*held) : method_mismatch());
}

http::Answer text_answer(std::string text) { return {200, TEXT_CONTENT_TYPE, std::move(text)}; }

}  // namespace plivand
