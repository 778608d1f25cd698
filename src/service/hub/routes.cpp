#include "service/hub/routes.h"

#include <array>

namespace plivand {

namespace {

// A constant answer: building it needs no lock and no shared state.
boost::asio::awaitable<RouteResult> ping(http::Request&) {
    co_return text_answer(std::string(PING_TEXT));
}

constexpr std::array<Route, 1> table{{
    {"GET", "ping", ping},
}};

}  // namespace

std::span<const Route> api_routes() { return table; }

boost::asio::awaitable<http::Answer> ApiHandler::handle(http::Request& request) {
    co_return co_await dispatch(api_routes(), request);
}

}  // namespace plivand
