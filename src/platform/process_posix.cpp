/*
 * POSIX forms: raw writes to standard error, abort or _Exit to end, and sysconf for processors.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process.h"

namespace plivand {

void write_error_line(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        // A failed or zero-byte write ends the attempt, so the loop cannot spin.
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void fail_fast(std::string_view message_line) {
    write_error_line(message_line);
    std::abort();
}

void exit_now(int code) {
    std::fflush(stdout);
    // _Exit runs no atexit handlers or destructors, so stdout is flushed first.
    std::_Exit(code);
}

std::size_t logical_processor_count() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // Zero or -1 falls back to 1.
    return n > 0 ? static_cast<std::size_t>(n) : 1;
}

}  // namespace plivand
