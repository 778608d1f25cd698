#pragma once
// The control API's routes: each fixed by one method and the first segment of the request
// path, tried in table order. The first route whose checks all pass answers; when every route
// refuses, the refusals are reduced to one answer. Any worker thread may dispatch, and many
// requests may be in dispatch at once: the table itself holds no state.
#include <boost/asio/awaitable.hpp>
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
    // The route's own checks and its work; called only when method and segment fit.
    boost::asio::awaitable<RouteResult> (*handle)(http::Request& request);
};

// The path of a request-target: the query is cut off, and an absolute-form target loses its
// scheme and authority ("/" when nothing is left).
std::string_view target_path(std::string_view target);

// The first segment of a path: after one leading "/", up to the next "/" or the end.
std::string_view first_path_segment(std::string_view path);

boost::asio::awaitable<http::Answer> dispatch(std::span<const Route> table, http::Request& request);

// The one answer shape of every route: 200 with the text as a UTF-8 plain-text body.
http::Answer text_answer(std::string text);

}  // namespace plivand
