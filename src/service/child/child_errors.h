#pragma once
// The fixed texts of launch failures that do not come from the operating system. They reach the
// client unchanged (as the start answer and as a log entry), so every byte of them is public.
#include <string_view>

#include "platform/result.h"

namespace plivand::child_text {

inline constexpr std::string_view no_file_name = "program path has no file name";
inline constexpr std::string_view nul_in_data = "nul byte found in provided data";
inline constexpr std::string_view nul_in_api_string = "strings passed to WinAPI cannot contain NULs";
inline constexpr std::string_view program_not_found = "program not found";
inline constexpr std::string_view bad_script_name =
    "Windows file names may not contain `\"` or end with `\\`";
inline constexpr std::string_view bad_batch_argument = "batch file arguments are invalid";

inline Error invalid_input(std::string_view text) { return Error{ErrorKind::invalid_input, std::string(text)}; }

}  // namespace plivand::child_text
