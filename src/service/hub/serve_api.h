#pragma once
// The control API: opens the listener on 127.0.0.1:47890 and accepts for the life of the
// process, serving every connection as a task of its own on the worker pool. Runs on the
// service thread. A listener that cannot be opened ends the process (fail-fast) with the line
// "error binding to 127.0.0.1:47890: error creating server listener: <system error text>".
// Completes only when an accepted socket's local address cannot be read.
#include <boost/asio/awaitable.hpp>

#include "service/hub/runtime.h"

namespace plivand {

boost::asio::awaitable<void> serve_api(Runtime& runtime);

}  // namespace plivand
