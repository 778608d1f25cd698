#pragma once
// The control API's routes: each fixed by one method and the first segment of the request
// path, tried in table order. The first route whose checks all pass answers; when every route
// refuses, the refusals are reduced to one answer. Any worker thread may walk the table, and
// many requests may be walking it at once: the table itself holds no state.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "http/exchange.h"
#include "service/hub/refusal.h"

namespace plivand {

using RouteResult = std::variant<http::Answer, Refusal>;

struct Route {
    std::string_view method;   // compared exactly: HEAD is not GET
    std::string_view literal;  // the first path segment, compared byte for byte
    // The route's own checks and its work; called only when method and segment fit. Exactly
    // one is set: `answer` for a route that never waits, which then costs no coroutine frame
    // of its own, `handle` for one that reads the body.
    RouteResult (*answer)(http::Request& request);
    boost::asio::awaitable<RouteResult> (*handle)(http::Request& request);
};

// One request's way through a table. Routes that answer at once run inside the walk; a route
// that must be awaited is handed to the caller, so the whole dispatch lives in the caller's
// one coroutine frame (frames beyond the few Asio recycles per thread cost an allocation).
struct RouteWalk {
    std::span<const Route> table;
    std::string_view segment;
    std::size_t position = 0;  // the next route to try
    std::optional<Refusal> held;
    std::optional<http::Answer> answer;  // set when a route answered: the walk is over
};

RouteWalk start_route_walk(std::span<const Route> table, const http::Request& request);

// Tries the routes from the walk's position on. Returns the next route whose `handle` the
// caller must await (then pass its result to take_awaited_result and call again), or nullptr
// when the walk is over and walk_answer gives the request's answer.
const Route* next_awaited_route(RouteWalk& walk, http::Request& request);
void take_awaited_result(RouteWalk& walk, RouteResult result);
http::Answer walk_answer(RouteWalk& walk);

// The path of a request-target: the query is cut off, and an absolute-form target loses its
// scheme and authority ("/" when nothing is left).
std::string_view target_path(std::string_view target);

// The first segment of a path: after one leading "/", up to the next "/" or the end.
std::string_view first_path_segment(std::string_view path);

// The one answer shape of every route: 200 with the text as a UTF-8 plain-text body.
http::Answer text_answer(std::string text);

}  // namespace plivand
