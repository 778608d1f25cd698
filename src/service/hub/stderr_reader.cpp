/*
 * Splits a byte stream into log lines. read_lines refills one heap buffer from the source, copies
 * bytes up to each line feed into a fresh string, and passes the line to the sink after
 * finish_line strips its ending and repairs bad UTF-8. read_child_stderr binds this to a pipe and
 * push_log.
 */
#include "service/hub/stderr_reader.h"

#include <cstring>
#include <memory>

#include "platform/utf.h"
#include "service/child/child_process.h"
#include "service/hub/log_ring.h"

namespace plivand {

namespace {

// The line as it is logged: without its line feed and one carriage return before it, valid UTF-8.
std::string finish_line(std::string line) {
    // Only one carriage return goes with the feed: "a\r\r\n" is logged as "a\r".
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    // A child that writes another encoding still has its lines seen, and keeps being read.
    if (!is_valid_utf8(line)) line = repair_utf8(line);
    return line;
}

}  // namespace

void read_lines(const ByteSource& source, const LineSink& sink) {
    const auto buffer = std::make_unique<char[]>(stderr_buffer_size);
    std::size_t position = 0;
    std::size_t filled = 0;
    for (;;) {
        std::string line;
        bool stream_ended = false;
        for (;;) {
            if (position == filled) {
                auto read = source(std::span<char>(buffer.get(), stderr_buffer_size));
                if (!read) return;
                if (read.value() == 0) {
                    stream_ended = true;
                    break;
                }
                position = 0;
                filled = read.value();
            }
            const char* unread = buffer.get() + position;
            // Example: with "ab\ncd" in the buffer and position 0, three bytes "ab\n" are taken.
            // The next pass finds no feed, appends "cd" and refills the buffer.
            const auto* line_feed = static_cast<const char*>(std::memchr(unread, '\n', filled - position));
            if (line_feed != nullptr) {
                const std::size_t taken = static_cast<std::size_t>(line_feed - unread) + 1;
                line.append(unread, taken);
                position += taken;
                break;
            }
            line.append(unread, filled - position);
            position = filled;
        }
        // An end that comes right after a line feed adds no empty line, while a final "x" without
        // a feed is still sent.
        if (stream_ended && line.empty()) return;
        sink(finish_line(std::move(line)));
        if (stream_ended) return;
    }
}

void read_child_stderr(OwnedHandle stderr_end) {
    read_lines([&](std::span<char> buffer) { return read_pipe(stderr_end, buffer); },
               [](std::string line) { push_log(std::move(line)); });
}

}  // namespace plivand
