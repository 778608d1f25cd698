#pragma once
// The one child the service supervises, and the two actions that change it.
//
// Both actions block the calling thread (a request handler's worker): on the slot lock, on the
// process creation and, without a time limit, on the end of the child being replaced. The slot
// lock is taken first; under it the process-creation lock and the log ring's lock may be taken,
// never the other way round.
//
// A child that ends by itself stays in the slot, its handles open, until the next action.
// The service's own shutdown does not end the child.
#include <mutex>
#include <optional>
#include <string>

#include "service/child/child_process.h"

namespace plivand {

struct ProcessSlot {
    std::mutex lock;
    std::optional<ChildProcess> child;  // never holds the standard-error end: the reader has it
};

// The process's slot, created (empty) on first use.
ProcessSlot& process_slot();

// Ends the child in the slot, if any (killed, waited for, released), and launches `path` with
// the one argument `arg`, whose standard error then feeds the log ring from a thread of its own.
// Both steps happen under one hold of the slot lock, so no earlier child is ever left running
// outside the slot when starts overlap. Returns "" when the child was launched, otherwise the
// launch error's text, which is also pushed into the log ring. If the reader thread cannot be
// created the process ends at once (fail_fast), leaving the new child running.
std::string start_child(std::string path, std::string arg);

// Ends the child in the slot, if any, and leaves the slot empty. Always returns "".
std::string stop_child();

}  // namespace plivand
