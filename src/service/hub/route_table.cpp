/*
 * Matches a request against a route table by its first path segment, in one walk that can resume.
 * start_route_walk extracts the segment, and next_awaited_route settles plain routes itself. It
 * stops at the first route with a handle; the caller runs that route, passes the result to
 * take_awaited_result, and calls next_awaited_route again. walk_answer gives the first answer or,
 * failing that, the held refusal.
 */
#include "service/hub/route_table.h"

#include <cctype>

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

namespace {

// An answer ends the walk; a refusal is held and the walk goes on.
void settle(RouteWalk& walk, RouteResult result) {
    if (auto* answer = std::get_if<http::Answer>(&result)) {
        walk.answer = std::move(*answer);
        // Moving the position to the end makes the next call to next_awaited_route return nullptr.
        walk.position = walk.table.size();
        return;
    }
    hold_refusal(walk.held, std::get<Refusal>(std::move(result)));
}

}  // namespace

RouteWalk start_route_walk(std::span<const Route> table, const http::Request& request) {
    RouteWalk walk;
    walk.table = table;
    walk.segment = first_path_segment(target_path(request.target));
    return walk;
}

const Route* next_awaited_route(RouteWalk& walk, http::Request& request) {
    while (walk.position < walk.table.size()) {
        const Route& route = walk.table[walk.position++];
        // A method mismatch is held even for a route whose segment would not match either.
        if (request.method != route.method) {
            hold_refusal(walk.held, method_mismatch());
            continue;
        }
        if (walk.segment != route.literal) continue;
        if (route.handle) return &route;
        settle(walk, route.answer(request));
    }
    return nullptr;
}

void take_awaited_result(RouteWalk& walk, RouteResult result) { settle(walk, std::move(result)); }

http::Answer walk_answer(RouteWalk& walk) {
    if (walk.answer) return std::move(*walk.answer);
    // Every route names a method and both GET and POST appear, so something is always held.
    return refusal_answer(walk.held ? std::move(*walk.held) : method_mismatch());
}

http::Answer text_answer(std::string text) { return {200, TEXT_CONTENT_TYPE, std::move(text)}; }

}  // namespace plivand
