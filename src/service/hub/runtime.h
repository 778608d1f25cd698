#pragma once
// The service's run time: the service thread drives the accept loop on a context of its own,
// and a pool of worker threads (one per logical processor) runs every connection. Supervision
// actions block the worker that runs them, never the accept loop.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>
#include <vector>

namespace plivand {

class Runtime {
public:
    // Throws when the system refuses the contexts or the threads.
    explicit Runtime(std::size_t worker_count);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& service() { return service_; }
    boost::asio::io_context& workers() { return workers_; }

    // Runs the routine on the calling thread until it completes, then shuts the run time
    // down: every task still alive is dropped and all worker threads are joined.
    void run_to_completion(boost::asio::awaitable<void> routine);

private:
    void shut_down();

    boost::asio::io_context service_{1};
    boost::asio::io_context workers_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_workers_;
    std::vector<std::thread> threads_;
};

}  // namespace plivand
