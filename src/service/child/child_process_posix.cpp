#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/system_error.h"
#include "service/child/child_errors.h"
#include "service/child/child_process.h"

extern char** environ;

namespace plivand {

namespace {

constexpr int stderr_fd = 2;
constexpr int first_private_fd = 3;

// Owns the spawn attributes and file actions for the length of one launch.
struct SpawnSettings {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
};

// The child gets the pipe as its standard error and nothing else of ours: descriptors the
// service opened without close-on-exec (a library's sockets, say) are closed in the child too.
// Signal handling starts from the defaults, whatever the service set for its own threads.
int prepare(SpawnSettings& settings, int pipe_write_end) {
    if (int e = posix_spawn_file_actions_adddup2(&settings.actions, pipe_write_end, stderr_fd)) return e;
    if (int e = posix_spawn_file_actions_addclosefrom_np(&settings.actions, first_private_fd)) return e;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (int e = posix_spawnattr_setsigmask(&settings.attributes, &none)) return e;
    if (int e = posix_spawnattr_setsigdefault(&settings.attributes, &defaults)) return e;
    return posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace

Result<ChildProcess> create_child_process(std::string_view program, std::string_view arg) {
    // exec takes C strings, so a NUL would silently cut the text short.
    if (program.find('\0') != program.npos || arg.find('\0') != arg.npos)
        return child_text::invalid_input(child_text::nul_in_data);
    const std::string program_text(program), arg_text(arg);

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return system_error(last_system_error());
    OwnedHandle read_end(ends[0]), write_end(ends[1]);

    SpawnSettings settings;
    if (int e = prepare(settings, ends[1])) return system_error(static_cast<SystemCode>(e));

    char* argv[] = {const_cast<char*>(program_text.c_str()), const_cast<char*>(arg_text.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawnp reports a failed exec (a missing program, say) as its own result, so no
    // launch that failed ever looks like a child.
    const int e = posix_spawnp(&pid, program_text.c_str(), &settings.actions, &settings.attributes, argv, environ);
    if (e != 0) return system_error(static_cast<SystemCode>(e));

    ChildProcess child;
    child.stderr_end = std::move(read_end);
    child.id = static_cast<std::uint64_t>(pid);
    return child;
}

Result<std::size_t> read_pipe(const OwnedHandle& end, std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(end.get()), buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return system_error(last_system_error());
    }
}

void end_child_process(const ChildProcess& child) {
    // Id 0 would signal the whole process group, the service included.
    if (child.id == 0) return;
    const pid_t pid = static_cast<pid_t>(child.id);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace plivand
