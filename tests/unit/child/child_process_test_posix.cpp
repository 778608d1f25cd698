#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/fixture_program.h"
#include "service/child/child_process.h"

using namespace plivand;

namespace {

std::string read_to_end(const OwnedHandle& end) {
    std::string all;
    std::array<char, 4096> buffer;
    for (auto n = read_pipe(end, buffer); n.ok() && n.value() > 0; n = read_pipe(end, buffer))
        all.append(buffer.data(), n.value());
    return all;
}

TEST(ChildProcessPosix, FindsBareNamesThroughPath) {
    auto child = create_child_process("no-such-program-of-plivand", "x");
    ASSERT_FALSE(child.ok());
    EXPECT_EQ(child.error().text, "No such file or directory (os error 2)");

    // sh is found through PATH; its one argument is the script it runs.
    const auto script = std::filesystem::temp_directory_path() / ("plivand-fds-" + std::to_string(getpid()));
    std::ofstream(script) << "exec ls /proc/self/fd >&2\n";
    // A descriptor of ours without close-on-exec must still stay out of the child.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    auto shell = create_child_process("sh", script.string());
    ASSERT_TRUE(shell.ok()) << shell.error().text;
    OwnedHandle end = take_stderr_end(shell.value());
    // ls sees its standard streams and the directory it lists (3), nothing else.
    EXPECT_EQ(read_to_end(end), "0\n1\n2\n3\n");
    end_child_process(shell.value());
    ::close(leaky);
    std::filesystem::remove(script);
}

TEST(ChildProcessPosix, RefusesNul) {
    for (const auto& [program, arg] : {std::pair<std::string, std::string>{std::string("a\0b", 3), "x"},
                                       std::pair<std::string, std::string>{"sh", std::string("x\0", 2)}}) {
        auto child = create_child_process(program, arg);
        ASSERT_FALSE(child.ok());
        EXPECT_EQ(child.error().kind, ErrorKind::invalid_input);
        EXPECT_EQ(child.error().text, "nul byte found in provided data");
    }
}

}  // namespace
