#include "service/windows/service_main.h"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/utf.h"
#include "platform/wide_windows.h"
#include "service/hub/runtime.h"
#include "service/hub/serve_api.h"
#include "service/windows/control_handler.h"
#include "service_name.h"

namespace plivand {

namespace {

// Registered with the handler so the manager passes something non-null; never read.
int handler_context_tag;

constexpr SERVICE_STATUS running_status{
    SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, SERVICE_ACCEPT_STOP, NO_ERROR, 0, 0, 0,
};

boost::asio::awaitable<void> run_service(Runtime& runtime) {
    SERVICE_STATUS_HANDLE status_handle;
    {
        std::u16string name = utf8_to_utf16(SERVICE_NAME);
        status_handle = RegisterServiceCtrlHandlerExW(as_wide(name), control_handler, &handler_context_tag);
    }
    // The manager keeps showing its own start-pending state: nothing to tell anyone.
    if (status_handle == nullptr) co_return;
    SERVICE_STATUS status = running_status;
    if (!SetServiceStatus(status_handle, &status)) co_return;
    co_await serve_api(runtime);
}

}  // namespace

void WINAPI service_main(DWORD argument_count, LPWSTR* arguments) {
    // The start arguments are read and held, and change nothing.
    std::vector<std::string> held_arguments;
    for (DWORD i = 0; i < argument_count; ++i) {
        const std::u16string_view argument = from_wide(arguments[i], wcslen(arguments[i]));
        auto text = utf16_to_utf8(argument);
        held_arguments.push_back(text ? std::move(text).value() : std::string());
    }
    try {
        Runtime runtime(logical_processor_count());
        runtime.run_to_completion(run_service(runtime));
    } catch (const std::exception&) {
        // The run time could not be built: return without a word, as nothing was reported.
    }
}

}  // namespace plivand
