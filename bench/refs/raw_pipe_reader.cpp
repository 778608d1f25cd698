// The reference for standard-error capture: runs the program with its one argument, its
// standard error on a pipe, and reads that pipe to the end in 8192-byte reads, counting line
// feeds and nothing more. Prints "<lines> <bytes> <seconds>" from just before the launch to
// the end of the stream.
//   raw_pipe_reader PROGRAM ARGUMENT
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: raw_pipe_reader PROGRAM ARGUMENT\n");
        return 2;
    }
    const auto began = std::chrono::steady_clock::now();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    char* child_argv[] = {argv[1], argv[2], nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[1], &actions, nullptr, child_argv, environ) != 0) return 1;
    close(ends[1]);

    static char buffer[8192];
    long long lines = 0, bytes = 0;
    for (;;) {
        const ssize_t n = read(ends[0], buffer, sizeof buffer);
        if (n <= 0) break;
        bytes += n;
        for (const char* p = buffer; (p = static_cast<const char*>(std::memchr(p, '\n', buffer + n - p))); ++p)
            ++lines;
    }
    const auto ended = std::chrono::steady_clock::now();
    int status = 0;
    waitpid(pid, &status, 0);
    std::printf("%lld %lld %.6f\n", lines, bytes, std::chrono::duration<double>(ended - began).count());
    return 0;
}
