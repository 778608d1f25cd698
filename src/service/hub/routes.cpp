#include "service/hub/routes.h"

#include <array>

#include "json/start_params.h"
#include "service/hub/content_type.h"
#include "service/hub/local_guard.h"
#include "service/hub/log_ring.h"
#include "service/hub/process_slot.h"

namespace plivand {

namespace {

using boost::asio::awaitable;

constexpr std::string_view LOGS_CONTENT_TYPE = "text/plain";

// A constant answer: building it needs no lock and no shared state.
RouteResult ping(http::Request&) { return text_answer(std::string(PING_TEXT)); }

// The body is JSON unless the first content-type field says otherwise. The body is read
// (yielding the worker) before the blocking launch; a failed launch is still a 200 answer.
awaitable<RouteResult> start(http::Request& request) {
    if (const auto content_type = request.field("content-type"); content_type && !names_json(*content_type))
        co_return unsupported_content_type();
    auto body = co_await request.body.read_all();
    if (!body) co_return body_read_failure(body.error().text);
    auto params = decode_start_params(body.value());
    if (!params) co_return body_decode_failure(params.error().text);
    co_return text_answer(start_child(std::move(params->path), std::move(params->arg)));
}

RouteResult stop(http::Request&) { return text_answer(stop_child()); }

RouteResult logs(http::Request&) {
    http::Answer answer = text_answer(logs_text());
    answer.content_type = LOGS_CONTENT_TYPE;
    return answer;
}

constexpr std::array<Route, 4> table{{
    {"GET", "ping", ping, nullptr},
    {"POST", "start", nullptr, start},
    {"POST", "stop", stop, nullptr},
    {"GET", "logs", logs, nullptr},
}};

}  // namespace

std::span<const Route> api_routes() { return table; }

// The guard and the whole walk in this one frame: a ping allocates no other.
boost::asio::awaitable<http::Answer> ApiHandler::handle(http::Request& request) {
    if (auto refusal = refuse_foreign_request(request)) co_return std::move(*refusal);
    RouteWalk walk = start_route_walk(api_routes(), request);
    while (const Route* route = next_awaited_route(walk, request))
        take_awaited_result(walk, co_await route->handle(request));
    co_return walk_answer(walk);
}

}  // namespace plivand
