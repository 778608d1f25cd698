/*
 * Creates the pipe that carries a child's standard error. The service creates the pipe under a
 * fresh name and keeps its overlapped, inbound reading end, then opens the synchronous,
 * inheritable writing end for the child by that same name. Each name ends with a number from one
 * process-wide atomic counter, which is seeded once with a non-zero random value, and every
 * attempt in create_child_pipe takes a new number.
 */
#include <windows.h>
#include <bcrypt.h>

#include <atomic>

#include "platform/system_error.h"
#include "platform/wide_windows.h"
#include "service/child/child_pipe_windows.h"

namespace plivand {

namespace {

constexpr DWORD service_end_mode = PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED;
static_assert(service_end_mode == 0x40080001);
constexpr DWORD preferred_pipe_mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
static_assert(preferred_pipe_mode == 0x8);
constexpr DWORD pipe_buffer_size = 65536;
constexpr int name_attempts = 10;

// Zero means not yet seeded; next_pipe_number seeds it on first use.
std::atomic<std::uint64_t> pipe_name_counter{0};

using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);

// Wine has no ProcessPrng, so it is looked up rather than linked.
ProcessPrngFunction find_process_prng() {
    HMODULE module = LoadLibraryW(L"bcryptprimitives.dll");
    if (module == nullptr) return nullptr;
    FARPROC found = GetProcAddress(module, "ProcessPrng");
    return reinterpret_cast<ProcessPrngFunction>(reinterpret_cast<void (*)()>(found));
}

std::uint64_t random_seed() {
    static const ProcessPrngFunction process_prng = find_process_prng();
    std::uint64_t value = 0;
    for (;;) {
        bool filled = false;
        if (process_prng) {
            filled = process_prng(reinterpret_cast<PBYTE>(&value), sizeof value);
        } else {
            filled = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                                     BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
        }
        // Without any random source the names still need only be unique in this process.
        if (!filled) value = GetTickCount64() ^ (std::uint64_t{GetCurrentProcessId()} << 32);
        // Zero is the counter's unseeded state, so a zero draw is thrown away and drawn again.
        if (value != 0) return value;
    }
}

std::u16string pipe_name(std::uint64_t number) {
    std::u16string name = u"\\\\.\\pipe\\";
    name += child_pipe_prefix;
    // The decimal digits are ASCII, so each widens to one UTF-16 unit; process 1234 with number 5
    // gives \\.\pipe\plivand-helper.stderr.1234.5.
    for (char c : std::to_string(GetCurrentProcessId())) name += static_cast<char16_t>(c);
    name += u'.';
    for (char c : std::to_string(number)) name += static_cast<char16_t>(c);
    return name;
}

HANDLE open_child_end(const std::u16string& name) {
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof inheritable;
    static_assert(sizeof inheritable == 24);
    inheritable.bInheritHandle = TRUE;
    return CreateFileW(as_wide(name), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

std::uint64_t next_pipe_number() {
    if (pipe_name_counter.load() == 0) {
        std::uint64_t expected = 0;
        // Only one concurrent seeder wins the exchange; a loser's seed is dropped, and every
        // caller continues from the winner's.
        pipe_name_counter.compare_exchange_strong(expected, random_seed());
    }
    // fetch_add returns the value before the increment, so the first number handed out is the seed
    // itself.
    return pipe_name_counter.fetch_add(1);
}

Result<ChildPipe> create_child_pipe() {
    DWORD pipe_mode = preferred_pipe_mode;
    for (int attempt = 1;; ++attempt) {
        std::u16string name = pipe_name(next_pipe_number());
        HANDLE service_end = INVALID_HANDLE_VALUE;
        DWORD error = ERROR_SUCCESS;
        for (;;) {
            service_end = CreateNamedPipeW(as_wide(name), service_end_mode, pipe_mode, 1, pipe_buffer_size,
                                           pipe_buffer_size, 0, nullptr);
            if (service_end != INVALID_HANDLE_VALUE) break;
            error = GetLastError();
            // Systems older than the flag refuse it; that retry is not a clash of names.
            if (error != ERROR_INVALID_PARAMETER || (pipe_mode & PIPE_REJECT_REMOTE_CLIENTS) == 0) break;
            // pipe_mode lives outside the attempt loop, so once the flag is dropped, later names
            // are created without it too.
            pipe_mode = 0;
        }
        if (service_end == INVALID_HANDLE_VALUE) {
            // With FILE_FLAG_FIRST_PIPE_INSTANCE, an existing pipe of the same name makes creation
            // fail with access denied, so that error draws a fresh name.
            if (error == ERROR_ACCESS_DENIED && attempt < name_attempts) continue;
            return system_error(error);
        }
        // Owned before the child end is opened, so a failure on the next line closes it on return.
        OwnedHandle read_end(reinterpret_cast<NativeHandle>(service_end));
        HANDLE child_end = open_child_end(name);
        if (child_end == INVALID_HANDLE_VALUE) return system_error(GetLastError());
        return ChildPipe{std::move(name), std::move(read_end), OwnedHandle(reinterpret_cast<NativeHandle>(child_end))};
    }
}

}  // namespace plivand
