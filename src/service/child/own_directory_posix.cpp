/*
 * Finds the running executable's directory through the /proc/self/exe link.
 */
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/system_error.h"
#include "platform/utf.h"
#include "service/child/own_directory.h"

namespace plivand {

Result<std::u16string> own_executable_directory() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return system_error(last_system_error());
        // readlink adds no NUL and fills at most the buffer, so only a shorter result is surely
        // whole; 256 bytes grow to 512.
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            break;
        }
        path.resize(path.size() * 2);  // possibly cut short: ask again with more room
    }
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return system_error(ENOENT);
    // Drops the last slash and the name after it; /opt/x/run gives /opt/x.
    path.resize(slash);
    return utf8_to_utf16(path);
}

}  // namespace plivand
