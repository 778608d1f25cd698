#include <winsock2.h>
#include <windows.h>

#include <cstdio>

#include "platform/process.h"
#include "platform/utf.h"
#include "platform/wide_windows.h"

namespace plivand {

namespace {
constexpr unsigned fast_fail_fatal_app_exit = 7;
constexpr UINT status_stack_buffer_overrun = 0xC0000409;
}  // namespace

void write_error_line(std::string_view text) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    std::string line(text);
    line += '\n';
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(err, &mode)) {
        std::u16string wide = utf8_to_utf16(line);
        WriteConsoleW(err, as_wide(wide), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
}

void fail_fast(std::string_view message_line) {
    write_error_line(message_line);
    // The fail-fast interrupt: the kernel ends the process with STATUS_STACK_BUFFER_OVERRUN
    // and no handler of ours runs.
    __asm__ volatile("int $0x29" : : "c"(fast_fail_fatal_app_exit) : "memory");
    // Only reached where the interrupt is not implemented.
    TerminateProcess(GetCurrentProcess(), status_stack_buffer_overrun);
    __builtin_unreachable();
}

void exit_now(int code) {
    std::fflush(stdout);
    // Harmless when the socket library was never started: it then just fails.
    WSACleanup();
    ExitProcess(static_cast<UINT>(code));
}

std::size_t logical_processor_count() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

}  // namespace plivand
