#pragma once
// The control API's route table, in the order that decides which refusal wins:
// GET ping, POST start, POST stop, GET logs.
#include <span>

#include "service/hub/route_table.h"

namespace plivand {

inline constexpr std::string_view PING_TEXT = "2024125";

std::span<const Route> api_routes();

// The route table behind the HTTP engine, after the guard against requests from web pages.
class ApiHandler final : public http::RequestHandler {
public:
    boost::asio::awaitable<http::Answer> handle(http::Request& request) override;
};

}  // namespace plivand
