#pragma once
// Program lookup bound to the real Windows system: which file a start request runs, in the form
// handed to CreateProcessW, and whether it is a batch file that runs through the command
// processor.
//
// These routines keep no state and take no lock; any thread may call them. Failures carry the
// fixed texts of child_errors.h or the system error text of the failed call.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace plivand {

// GetFullPathNameW.
Result<std::u16string> full_path_name(std::u16string_view path);

// The path in the form handed to Windows calls (api_path.h), made absolute by GetFullPathNameW.
Result<std::u16string> to_api_path(std::u16string_view path);

// Where a bare name is looked for: the executable's own directory, the system directory, the
// Windows directory, then each PATH entry; a source the system cannot name is skipped.
std::vector<std::u16string> program_search_directories();

// The application path, in path form, for the program text of a start request. A candidate
// exists when GetFileAttributesW succeeds on its path form (directories count).
Result<std::u16string> resolve_program(std::u16string_view program);

struct BatchLaunch {
    std::u16string command_processor;  // <system directory>\cmd.exe, the new application path
    std::u16string script;             // the resolved batch file
};

// For a .bat or .cmd application path (judged on its full path name, so a trailing dot or
// space does not hide the extension), the command processor and the script; nothing for any
// other program. Fails when GetFullPathNameW or GetSystemDirectoryW fails.
Result<std::optional<BatchLaunch>> batch_launch_for(const std::u16string& application);

}  // namespace plivand
