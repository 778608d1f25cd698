#pragma once
// Starting the thread that consumes a child's standard error. The thread is detached at once:
// nothing waits for it or stops it, and it ends when its body returns.
//
// Any thread may call it. Returns nothing when the thread runs, otherwise the system's error
// code (CreateThread's on Windows); the pipe end is then closed.
#include <optional>

#include "platform/system_error.h"
#include "service/child/owned_handle.h"

namespace plivand {

using PipeConsumer = void (*)(OwnedHandle end);

std::optional<SystemCode> spawn_reader_thread(OwnedHandle end, PipeConsumer body);

}  // namespace plivand
