#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace plivand {

SystemCode last_system_error() { return static_cast<SystemCode>(errno); }

std::string system_message(SystemCode code) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not live in the buffer.
    const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    return text;
}

}  // namespace plivand
