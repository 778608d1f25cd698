#include <windows.h>

#include "platform/system_error.h"
#include "platform/wide_windows.h"
#include "service/child/own_directory.h"
#include "service/child/program_lookup.h"

namespace plivand {

Result<std::u16string> own_executable_directory() {
    std::u16string path(MAX_PATH, u'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetModuleFileNameW(nullptr, as_wide(path), static_cast<DWORD>(path.size()));
        if (n == 0) return system_error(GetLastError());
        // A name that fills the buffer may have been cut short; only a shorter one is whole.
        if (n < path.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    std::size_t cut = path.size();
    while (cut > 0 && !is_path_separator(path[cut - 1])) --cut;
    if (cut == 0) return system_error(ERROR_BAD_PATHNAME);
    path.resize(cut - 1);
    return path;
}

}  // namespace plivand
