#include "service/hub/process_slot.h"

#include "platform/process.h"
#include "platform/system_error.h"
#include "service/child/reader_thread.h"
#include "service/hub/log_ring.h"
#include "service/hub/stderr_reader.h"

namespace plivand {

namespace {

// Called with the slot lock held. Failures to end the child are of no interest: it is released
// and forgotten either way.
void end_held_child(ProcessSlot& slot) {
    if (!slot.child) return;
    end_child_process(*slot.child);
    slot.child.reset();
}

}  // namespace

ProcessSlot& process_slot() {
    static ProcessSlot slot;
    return slot;
}

std::string start_child(std::string path, std::string arg) {
    ProcessSlot& slot = process_slot();
    std::lock_guard hold(slot.lock);
    end_held_child(slot);
    auto launched = create_child_process(path, arg);
    if (!launched) {
        std::string text = std::move(launched).error().text;
        push_log(text);
        return text;
    }
    slot.child = std::move(launched).value();
    if (auto failure = spawn_reader_thread(take_stderr_end(*slot.child), read_child_stderr))
        fail_fast("failed to spawn thread: " + describe_system_failure(*failure));
    return {};
}

std::string stop_child() {
    ProcessSlot& slot = process_slot();
    std::lock_guard hold(slot.lock);
    end_held_child(slot);
    return {};
}

}  // namespace plivand
