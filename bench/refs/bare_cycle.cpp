// The reference for the start+stop cycle: launches the program with its one argument, kills
// it and waits for it, COUNT times, with nothing else around it. Prints each cycle's seconds,
// one a line.
//   bare_cycle COUNT PROGRAM ARGUMENT
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bare_cycle COUNT PROGRAM ARGUMENT\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    char* child_argv[] = {argv[2], argv[3], nullptr};
    std::vector<double> seconds;
    seconds.reserve(count);
    for (int i = 0; i < count; ++i) {
        const auto began = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[2], nullptr, nullptr, child_argv, environ) != 0) return 1;
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    }
    for (double s : seconds) std::printf("%.9f\n", s);
    return 0;
}
