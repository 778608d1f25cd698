#pragma once
// Readable failure output for UTF-16 texts in table-driven tests.
#include <string>

#include "platform/utf.h"

namespace plivand::test {

inline std::string show(std::u16string_view text) {
    std::string shown;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            char escape[12];
            std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
            shown += escape;
        }
    }
    return shown;
}

}  // namespace plivand::test
