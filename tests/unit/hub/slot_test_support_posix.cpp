/*
 * Answers the slot tests' process questions on Linux by reading /proc/<id>/stat. A process counts
 * as running unless its state is zombie or dead. Children are found by scanning every all-digit
 * /proc entry for this process as parent. wait_for_own_exit blocks in waitid but leaves the child
 * waitable for the slot.
 */
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "slot_test_support.h"

namespace plivand::test {

namespace {

struct ProcessState {
    char state;
    long parent;
};

// Empty when the stat file can't be read, e.g. because the process is gone.
std::optional<ProcessState> read_state(const std::string& id) {
    std::ifstream stat("/proc/" + id + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return std::nullopt;
    // The command name sits in parentheses and may hold anything; the fields follow the last ')'.
    std::istringstream rest(text.substr(text.rfind(')') + 1));
    ProcessState state{};
    // Right after the closing parenthesis come the one-letter state and then the parent's id.
    rest >> state.state >> state.parent;
    return state;
}

// Z and X are the states of an ended process, reaped or not.
bool has_ended(char state) { return state == 'Z' || state == 'X'; }

}  // namespace

bool is_running(std::uint64_t id) {
    const auto state = read_state(std::to_string(id));
    return state && !has_ended(state->state);
}

std::vector<std::uint64_t> running_children() {
    std::vector<std::uint64_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return children;
    while (dirent* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        // Only all-digit names are process directories.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto state = read_state(name);
        if (state && state->parent == getpid() && !has_ended(state->state)) children.push_back(std::stoull(name));
    }
    closedir(proc);
    return children;
}

int wait_for_own_exit(std::uint64_t id) {
    siginfo_t info{};
    // WNOWAIT keeps the child waitable so the slot can still reap it; an interrupted wait is
    // retried.
    while (waitid(P_PID, static_cast<id_t>(id), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) return -1;
    }
    // A child ended by a signal gives -1 instead of an exit code.
    return info.si_code == CLD_EXITED ? info.si_status : -1;
}

}  // namespace plivand::test
