#pragma once
// Turning a child's standard-error stream into log entries, one per line.
//
// A line ends at a line feed; the line feed and one carriage return just before it are removed,
// nothing else is trimmed, so a last line "x\r" without a line feed stays "x\r". The last line
// is kept even without a line feed. A line's length is not limited. A line that is not valid
// UTF-8 is logged with each invalid sequence replaced by U+FFFD, and reading goes on.
// A read error ends the reader and drops the partly read line; nothing reports it.
#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "platform/result.h"
#include "service/child/owned_handle.h"

namespace plivand {

inline constexpr std::size_t stderr_buffer_size = 8192;

// Fills the front of the buffer; returns the count of bytes, 0 at the end of the stream.
using ByteSource = std::function<Result<std::size_t>(std::span<char> buffer)>;
using LineSink = std::function<void(std::string line)>;

// Reads the source to its end through one buffer of stderr_buffer_size bytes, every read asking
// for the whole buffer, and hands each finished line to the sink. Runs on the caller's thread.
void read_lines(const ByteSource& source, const LineSink& sink);

// The body of a child's reader thread: its lines go to the log ring (push_log). Returns at the
// end of the stream or at a read error, closing the pipe end.
void read_child_stderr(OwnedHandle stderr_end);

}  // namespace plivand
