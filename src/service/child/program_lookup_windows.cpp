/*
 * Binds the portable program lookup to Windows. Every text-returning Win32 call here goes through
 * fetch_text, which grows the buffer until the text fits. resolve_program lets find_program choose
 * a candidate using exists and program_search_directories, then converts the choice with
 * to_api_path. to_api_path in turn relies on full_path_name. batch_launch_for separately checks
 * the full name for a batch extension and, on a match, points the launch at cmd.exe.
 */
#include <windows.h>

#include "platform/system_error.h"
#include "platform/wide_windows.h"
#include "service/child/api_path.h"
#include "service/child/own_directory.h"
#include "service/child/program_lookup.h"
#include "service/child/program_lookup_windows.h"

namespace plivand {

namespace {

// The calls that fill a caller's buffer and, when it is too small, return the size they need
// (with the NUL); 0 is a failure.
template <class Call>
Result<std::u16string> fetch_text(Call call) {
    // Starts at MAX_PATH characters. When the text does not fit, a call returns a count at least
    // the buffer size, such as 300 for a 260 buffer. The loop then grows to 300 and calls again,
    // and that call returns the length 299 without the NUL.
    std::u16string text(MAX_PATH, u'\0');
    for (;;) {
        // Cleared first because GetEnvironmentVariableW can return 0 for an empty value. Only a
        // set error code separates that case from a failure.
        SetLastError(ERROR_SUCCESS);
        const DWORD n = call(as_wide(text), static_cast<DWORD>(text.size()));
        if (n == 0) {
            const DWORD error = GetLastError();
            if (error != ERROR_SUCCESS) return system_error(error);
            return std::u16string();  // an empty environment variable
        }
        if (n < text.size()) {
            text.resize(n);
            return text;
        }
        text.resize(n);
    }
}

Result<std::u16string> system_directory() {
    return fetch_text([](wchar_t* buffer, DWORD size) { return GetSystemDirectoryW(buffer, size); });
}

Result<std::u16string> windows_directory() {
    return fetch_text([](wchar_t* buffer, DWORD size) { return GetWindowsDirectoryW(buffer, size); });
}

std::optional<std::u16string> path_variable() {
    auto value = fetch_text([](wchar_t* buffer, DWORD size) {
        return GetEnvironmentVariableW(L"PATH", buffer, size);
    });
    if (!value) return std::nullopt;
    return std::move(value).value();
}

bool exists(const std::u16string& candidate) {
    auto path = to_api_path(candidate);
    return path.ok() && GetFileAttributesW(as_wide(path.value())) != INVALID_FILE_ATTRIBUTES;
}

bool is_verbatim(std::u16string_view path) {
    return path.starts_with(u"\\\\?\\") || path.starts_with(u"\\??\\");
}

}  // namespace

Result<std::u16string> full_path_name(std::u16string_view path) {
    // Copied into an owned string so the path handed to GetFullPathNameW ends in a NUL, which a
    // view need not carry.
    const std::u16string terminated(path);
    return fetch_text([&](wchar_t* buffer, DWORD size) {
        return GetFullPathNameW(as_wide(terminated), size, buffer, nullptr);
    });
}

Result<std::u16string> to_api_path(std::u16string_view path) {
    return to_api_path_with(path, full_path_name);
}

std::vector<std::u16string> program_search_directories() {
    std::vector<std::u16string> directories;
    if (auto own = own_executable_directory()) directories.push_back(std::move(own).value());
    if (auto system = system_directory()) directories.push_back(std::move(system).value());
    if (auto windows = windows_directory()) directories.push_back(std::move(windows).value());
    if (auto path = path_variable()) {
        for (std::u16string& entry : split_path_list(*path)) directories.push_back(std::move(entry));
    }
    return directories;
}

Result<std::u16string> resolve_program(std::u16string_view program) {
    const ProgramLookupHost host{exists, program_search_directories};
    auto found = find_program(program, host);
    if (!found) return std::move(found).error();
    return to_api_path(found.value());
}

Result<std::optional<BatchLaunch>> batch_launch_for(const std::u16string& application) {
    std::u16string tested = application;
    // A verbatim-prefixed path is tested exactly as given. Any other path is expanded first, so a
    // trailing dot or space cannot hide .bat or .cmd.
    if (!is_verbatim(application)) {
        auto full = full_path_name(application);
        if (!full) return std::move(full).error();
        tested = std::move(full).value();
    }
    if (!is_batch_file_name(tested)) return std::optional<BatchLaunch>();
    auto system = system_directory();
    if (!system) return std::move(system).error();
    // The script is the application as given, not the expanded name that was tested.
    return std::optional<BatchLaunch>(BatchLaunch{std::move(system).value() + u"\\cmd.exe", application});
}

}  // namespace plivand
