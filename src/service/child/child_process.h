#pragma once
// The one place where the hub meets the operating system's processes: creating the child of a
// start request, reading its standard error, and ending it. Everything platform-specific is
// behind these declarations (child_process_windows.cpp, child_process_posix.cpp).
//
// Windows: the program is looked up and its command line written as program_lookup_windows.h
// and command_line.h say; standard input and output are the service's own, standard error is a
// new named pipe; the child gets the service's environment and directory.
// POSIX: a program without '/' is looked up through PATH; it gets exactly one argument;
// standard input and output are inherited and standard error is a pipe; no other descriptor of
// the service reaches the child.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/result.h"
#include "service/child/owned_handle.h"

namespace plivand {

// A launched child. It owns its handles and closes them when it is released; releasing it never
// ends the process (end_child_process does that).
struct ChildProcess {
    OwnedHandle process;      // Windows: the process handle. POSIX: empty; the id is enough.
    OwnedHandle main_thread;  // Windows: the handle of the child's first thread, kept open.
    OwnedHandle stderr_end;   // the service's reading end of the child's standard-error pipe
    std::uint64_t id = 0;     // the child's process id
};

// Launches `program` with the one argument `arg` (both UTF-8). Blocks until the system has
// created the process, not until it runs. Any thread may call it; on Windows concurrent calls
// queue on process_creation_lock. On failure no process exists and every handle made during
// the call is closed; the error's text is the one a client sees (child_errors.h, or the system
// error text).
Result<ChildProcess> create_child_process(std::string_view program, std::string_view arg);

// Moves the standard-error reading end out of the record (for the reader thread).
inline OwnedHandle take_stderr_end(ChildProcess& child) { return std::move(child.stderr_end); }

// Reads what is available from a standard-error reading end, blocking until at least one byte
// arrives or the stream ends. Returns the count of bytes read, 0 at the end of the stream (all
// writers gone), or the system error of a failed read. Only the thread that owns the end calls
// it.
Result<std::size_t> read_pipe(const OwnedHandle& end, std::span<char> buffer);

// Kills the child (Windows: TerminateProcess with exit code 1; POSIX: SIGKILL) and waits, with
// no time limit, until it has ended. Every failure is ignored: a child that has already ended
// is simply waited for. The record's handles stay open.
void end_child_process(const ChildProcess& child);

}  // namespace plivand
