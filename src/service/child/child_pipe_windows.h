#pragma once
// The named pipe that carries a child's standard error, and the counter that keeps pipe names
// unique within the process. Called by create_child_process while process_creation_lock is held;
// the counter itself is atomic, so any thread may call these.
#include <cstdint>
#include <string>

#include "platform/result.h"
#include "service/child/owned_handle.h"

namespace plivand {

// Pipe names are \\.\pipe\ + this + process id + "." + counter value.
inline constexpr std::u16string_view child_pipe_prefix = u"plivand-helper.stderr.";

struct ChildPipe {
    std::u16string name;
    OwnedHandle read_end;   // the service's: overlapped, inbound, not inheritable
    OwnedHandle write_end;  // the child's: synchronous, inheritable
};

// The next value of the process-wide pipe counter. The counter starts from a non-zero random
// seed (ProcessPrng, or BCryptGenRandom where that is missing), so the first pipe uses the seed.
std::uint64_t next_pipe_number();

// Creates one pipe. Name clashes (ERROR_ACCESS_DENIED) are retried with the next counter value,
// ten attempts in all; a system without PIPE_REJECT_REMOTE_CLIENTS (ERROR_INVALID_PARAMETER) is
// asked again without it. Other failures return the system error; nothing stays open then.
Result<ChildPipe> create_child_pipe();

}  // namespace plivand
