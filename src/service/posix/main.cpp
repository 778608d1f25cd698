// The native host: serves the control API in the foreground. SIGINT and SIGTERM end the
// process at once with status 0, like a STOP control on Windows: a started child keeps running.
#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/process.h"
#include "service/hub/runtime.h"
#include "service/hub/serve_api.h"

namespace {

// Only async-signal-safe calls here; nothing is buffered that must survive.
extern "C" void end_on_signal(int) { std::_Exit(0); }

}  // namespace

int main() {
    std::signal(SIGINT, end_on_signal);
    std::signal(SIGTERM, end_on_signal);
    // A client that vanishes mid-answer must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        plivand::Runtime runtime(plivand::logical_processor_count());
        runtime.run_to_completion(plivand::serve_api(runtime));
    } catch (const std::exception& e) {
        plivand::write_error_line(std::string("Error: ") + e.what());
        return 1;
    }
    return 0;
}
