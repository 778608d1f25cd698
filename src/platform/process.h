#pragma once
// How the service process ends, and what it knows of the machine it runs on.
#include <cstddef>
#include <string_view>

namespace plivand {

// Writes one line (the text, then a line feed) to standard error as UTF-8; on a Windows console
// through WriteConsoleW so every character shows. A failure to write is ignored.
void write_error_line(std::string_view text);

// For conditions the service cannot answer for: writes the message line, then ends the process
// at once without cleaning up (the Windows fail-fast facility with FAST_FAIL_FATAL_APP_EXIT;
// abort() elsewhere).
[[noreturn]] void fail_fast(std::string_view message_line);

// The orderly end: flushes standard output, releases the socket library and exits with 0.
[[noreturn]] void exit_now(int code);

// Logical processors the system reports, at least one.
std::size_t logical_processor_count();

}  // namespace plivand
