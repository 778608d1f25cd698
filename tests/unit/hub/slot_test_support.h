#pragma once
// What the slot tests observe from outside: the entries of the process's log ring, the child the
// slot holds, and which processes are still running. Called from the test thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service/hub/log_ring.h"
#include "service/hub/process_slot.h"

namespace plivand::test {

// Whether the process exists and has not ended (an unreaped POSIX child has ended).
bool is_running(std::uint64_t id);

// The processes this one created that are still running.
std::vector<std::uint64_t> running_children();

// Blocks until the child ends by itself and returns its exit code; on POSIX the child is left
// for the slot to reap.
int wait_for_own_exit(std::uint64_t id);

inline std::optional<std::uint64_t> held_child_id() {
    ProcessSlot& slot = process_slot();
    std::lock_guard hold(slot.lock);
    if (!slot.child) return std::nullopt;
    return slot.child->id;
}

// The ring's entries without their line feeds, oldest first (no entry holds a line feed).
inline std::vector<std::string> ring_entries() {
    const std::string text = logs_text();
    std::vector<std::string> entries;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        entries.push_back(text.substr(at, end - at));
        at = end + 2;  // the line feed of the entry and the one that joins the next
    }
    return entries;
}

inline std::vector<std::string> entries_starting_with(const std::string& prefix) {
    std::vector<std::string> found;
    for (std::string& entry : ring_entries())
        if (entry.starts_with(prefix)) found.push_back(std::move(entry));
    return found;
}

// Children run at their own pace; this only keeps a broken test from hanging for ever.
inline bool eventually(const std::function<bool()>& condition) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline bool ring_has(const std::string& entry) {
    return eventually([&] {
        for (const std::string& e : ring_entries())
            if (e == entry) return true;
        return false;
    });
}

// A prefix no other test's lines share, also when the tests are repeated.
inline std::string unique_tag(const std::string& name) {
    static int next = 0;
    return name + "-" + std::to_string(++next);
}

}  // namespace plivand::test
