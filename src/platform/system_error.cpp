/*
 * Builds the two text forms of a system code on top of system_message. One is the plain error text
 * with its decimal code. The other is the one-line failure description, whose message is quoted
 * and escaped by append_escaped.
 */
#include "platform/system_error.h"

#include <cstdio>

namespace plivand {

namespace {

void append_escaped(std::string& out, const std::string& text) {
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u{%x}", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
}

}  // namespace

std::string system_error_text(SystemCode code) {
    // The signed cast prints codes with the top bit set as negative numbers; 0x80000000 prints as
    // -2147483648.
    return system_message(code) + " (os error " + std::to_string(static_cast<std::int32_t>(code)) + ")";
}

std::string describe_system_failure(SystemCode code) {
    std::string line = "system call failed: code ";
    line += std::to_string(static_cast<std::int32_t>(code));
    line += ", kind os, message \"";
    append_escaped(line, system_message(code));
    line += '"';
    return line;
}

}  // namespace plivand
