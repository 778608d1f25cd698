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
awaitable<RouteResult> ping(http::Request&) { co_return text_answer(std::string(PING_TEXT)); }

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

awaitable<RouteResult> stop(http::Request&) { co_return text_answer(stop_child()); }

awaitable<RouteResult> logs(http::Request&) {
    http::Answer answer = text_answer(logs_text());
    answer.content_type = LOGS_CONTENT_TYPE;
    co_return answer;
}

constexpr std::array<Route, 4> table{{
    {"GET", "ping", ping},
    {"POST", "start", start},
    {"POST", "stop", stop},
    {"GET", "logs", logs},
}};

}  // namespace

std::span<const Route> api_routes() { return table; }

boost::asio::awaitable<http::Answer> ApiHandler::handle(http::Request& request) {
    if (auto refusal = refuse_foreign_request(request)) co_return std::move(*refusal);
    co_return co_await dispatch(api_routes(), request);
}

}  // namespace plivand
