#pragma once
// The form in which a path is handed to Windows calls: verbatim (`\\?\`) only where the length
// demands it, so that short paths keep the system's usual treatment, and long ones are not cut
// at MAX_PATH. The logic is pure; the one system call it needs (making a path absolute, as
// GetFullPathNameW does) comes in as a function, so the rules are tested natively.
//
// Any thread may call it. Fails with "strings passed to WinAPI cannot contain NULs" for a path
// that holds U+0000, or with the error of the full-path function.
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace plivand {

using FullPathFunction = std::function<Result<std::u16string>(std::u16string_view path)>;

Result<std::u16string> to_api_path_with(std::u16string_view path, const FullPathFunction& full_path);

}  // namespace plivand
