#pragma once
// Held by create_child_process from the making of a child's inheritable handles until the
// service's copies are closed, so that no child inherits handles made for another. It is
// constant-initialized: it exists before any code of the program runs. Lock order: after the
// process slot's lock, before the log ring's.
#include <mutex>

namespace plivand {

extern std::mutex process_creation_lock;

}  // namespace plivand
