/*
 * Owns the worker pool's threads. The constructor starts one thread per worker, each running the
 * shared workers context. shut_down releases the guard, stops that context and joins the threads.
 */
#include "service/hub/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace plivand {

Runtime::Runtime(std::size_t worker_count)
    : workers_(static_cast<int>(worker_count)), keep_workers_(workers_.get_executor()) {
    try {
        threads_.reserve(worker_count);
        for (std::size_t i = 0; i < worker_count; ++i) threads_.emplace_back([this] { workers_.run(); });
    } catch (...) {
        // Joins the threads already started, because destroying a joinable std::thread calls
        // std::terminate.
        shut_down();
        throw;
    }
}

Runtime::~Runtime() { shut_down(); }

void Runtime::run_to_completion(boost::asio::awaitable<void> routine) {
    boost::asio::co_spawn(service_, std::move(routine), boost::asio::detached);
    service_.run();
    shut_down();
}

void Runtime::shut_down() {
    keep_workers_.reset();
    workers_.stop();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    // Emptied so that the destructor's call after run_to_completion finds nothing left to join.
    threads_.clear();
}

}  // namespace plivand
