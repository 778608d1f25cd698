/*
 * Tests the Windows side of child creation against real processes. create_child_process resolves
 * the program, builds its command line (through cmd.exe for batch files) and sends the child's
 * standard error into a named pipe; read_to_end drains that pipe and end_child_process stops the
 * child. Leaks are checked by taking an open_handles snapshot before a call and comparing it with
 * one taken after, so every record made in between must be released first. Further tests check
 * pipe naming and inheritance, and a randomised property test checks that CommandLineToArgvW
 * splits build_command_line's output back into the program and the argument.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "support/fixture_program.h"
#include "platform/utf.h"
#include "service/child/child_pipe_windows.h"
#include "service/child/child_process.h"
#include "service/child/command_line.h"
#include "service/child/creation_lock_windows.h"
#include "test_text.h"
#include "windows_test_support.h"

using namespace plivand;
using namespace plivand::test;

namespace {

// Reads until read_pipe fails or returns 0 bytes, so it blocks until every writer of the pipe has
// closed, normally when the child exits; an error ends the loop quietly and returns whatever was
// read before it.
std::string read_to_end(const OwnedHandle& end) {
    std::string all;
    std::array<char, 8192> buffer;
    for (auto n = read_pipe(end, buffer); n.ok() && n.value() > 0; n = read_pipe(end, buffer))
        all.append(buffer.data(), n.value());
    return all;
}

// The process's open handles, found by asking about every small handle value (Wine's
// GetProcessHandleCount answers 0).
std::vector<std::uintptr_t> open_handles() {
    std::vector<std::uintptr_t> open;
    // Handle values are multiples of 4 starting at 4, so this probes the 16383 values below 65536;
    // a handle above that range would go unseen by the before/after comparisons.
    for (std::uintptr_t value = 4; value < (1u << 16); value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) open.push_back(value);
    }
    // An empty list would make every before/after comparison pass trivially, so it is flagged
    // here.
    EXPECT_FALSE(open.empty());
    return open;
}

TEST(ChildProcessWindows, ReportsTheCreationErrorForAMissingDirectory) {
    const auto handles_before = open_handles();
    auto child = create_child_process("C:\\no-such-directory-of-plivand\\tool", "x");
    ASSERT_FALSE(child.ok());
    EXPECT_EQ(child.error().kind, ErrorKind::system);
    EXPECT_TRUE(child.error().text.ends_with(" (os error 3)")) << child.error().text;
    // The loop fills the list in ascending order, so comparing whole vectors catches both a leaked
    // handle and a handle of ours that the failure path closed.
    EXPECT_EQ(open_handles(), handles_before);
    // try_lock succeeding shows the failed creation left process_creation_lock free; the unlock
    // restores it for later tests.
    ASSERT_TRUE(process_creation_lock.try_lock());
    process_creation_lock.unlock();
}

// Every case fails in lookup or argument checking, and the unchanged handle list shows that no
// pipe or process was opened first. The last case names a real program but has a NUL in the
// argument.
TEST(ChildProcessWindows, ReportsLookupFailuresBeforeCreatingAnything) {
    struct Case {
        std::string program, arg, text;
    };
    const Case cases[] = {
        {"", "x", "program path has no file name"},
        {"C:\\tools\\", "x", "program path has no file name"},
        {"plivand-nowhere-to-be-found", "x", "program not found"},
        {fixture_program("stderr_writer"), std::string("a\0b", 3), "nul byte found in provided data"},
    };
    for (const Case& c : cases) {
        const auto handles_before = open_handles();
        auto child = create_child_process(c.program, c.arg);
        ASSERT_FALSE(child.ok()) << c.program;
        EXPECT_EQ(child.error().text, c.text) << c.program;
        EXPECT_EQ(open_handles(), handles_before) << c.program;
    }
}

// The child is given a long sleep, so only end_child_process can stop it, and exit code 1 shows
// that it did.
TEST(ChildProcessWindows, EndsTheChildWithExitCodeOne) {
    auto child = create_child_process(fixture_program("stderr_writer"), "sleep:600000");
    ASSERT_TRUE(child.ok()) << child.error().text;
    ASSERT_TRUE(child->main_thread);
    end_child_process(child.value());
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(reinterpret_cast<HANDLE>(child->process.get()), &code));
    EXPECT_EQ(code, 1u);
    // The terminated child no longer holds the write end, so the read sees end-of-file and returns
    // empty instead of blocking.
    EXPECT_EQ(read_to_end(child->stderr_end), "");
}

// The block destroys the child record before the second snapshot; the comparison holds only if
// destroying the record closes every handle it owns.
TEST(ChildProcessWindows, LeavesNoHandleOpenOnceTheRecordIsReleased) {
    const auto handles_before = open_handles();
    {
        auto child = create_child_process(fixture_program("stderr_writer"), "line:x");
        ASSERT_TRUE(child.ok()) << child.error().text;
        EXPECT_EQ(read_to_end(child->stderr_end), "x\n");
        end_child_process(child.value());
    }
    EXPECT_EQ(open_handles(), handles_before);
}

// Replaces the service's standard input and output for the life of the object.
class StandardHandles {
public:
    // Saves the current standard handles before replacing them, so the destructor can restore them
    // even when an ASSERT returns early from the test body.
    StandardHandles(HANDLE input, HANDLE output)
        : input_(GetStdHandle(STD_INPUT_HANDLE)), output_(GetStdHandle(STD_OUTPUT_HANDLE)) {
        SetStdHandle(STD_INPUT_HANDLE, input);
        SetStdHandle(STD_OUTPUT_HANDLE, output);
    }
    ~StandardHandles() {
        SetStdHandle(STD_INPUT_HANDLE, input_);
        SetStdHandle(STD_OUTPUT_HANDLE, output_);
    }
    StandardHandles(const StandardHandles&) = delete;
    StandardHandles& operator=(const StandardHandles&) = delete;

private:
    HANDLE input_, output_;
};

// Both a null handle and INVALID_HANDLE_VALUE are tried as the service's standard handles. The
// child's write to standard output goes nowhere, while its standard error must still reach the
// pipe.
TEST(ChildProcessWindows, StillPipesStandardErrorWhenTheServiceHasNoStandardHandles) {
    for (HANDLE none : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        StandardHandles replaced(none, none);
        auto child = create_child_process(fixture_program("stderr_writer"), "out:lost;line:still captured");
        ASSERT_TRUE(child.ok()) << child.error().text;
        EXPECT_EQ(read_to_end(child->stderr_end), "still captured\n");
        end_child_process(child.value());
    }
}

// Pipe names are the prefix, the process id, a dot and a counter, so two pipes made one after the
// other must carry n and n + 1, with n not 0.
TEST(ChildProcessWindows, NamesPipesWithConsecutiveCounterValues) {
    auto first = create_child_pipe();
    auto second = create_child_pipe();
    ASSERT_TRUE(first.ok()) << first.error().text;
    ASSERT_TRUE(second.ok()) << second.error().text;
    const std::u16string prefix =
        u"\\\\.\\pipe\\plivand-helper.stderr." + utf8_to_utf16(std::to_string(GetCurrentProcessId())) + u".";
    ASSERT_TRUE(first->name.starts_with(prefix)) << show(first->name);
    ASSERT_TRUE(second->name.starts_with(prefix)) << show(second->name);
    const auto number = [&](const std::u16string& name) {
        // stoull throws on text that is not a number, which fails the test just as a wrong value
        // would.
        return std::stoull(utf16_to_utf8(name.substr(prefix.size())).value());
    };
    EXPECT_NE(number(first->name), 0u);
    EXPECT_EQ(number(second->name), number(first->name) + 1);
    // The child's end is inheritable, the service's is not.
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(first->write_end.get()), &flags));
    EXPECT_TRUE(flags & HANDLE_FLAG_INHERIT);
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(first->read_end.get()), &flags));
    EXPECT_FALSE(flags & HANDLE_FLAG_INHERIT);
    // One instance only: the name cannot be served twice.
    HANDLE again = CreateNamedPipeW(as_wide(first->name), PIPE_ACCESS_INBOUND, 0, 1, 0, 0, 0, nullptr);
    EXPECT_EQ(again, INVALID_HANDLE_VALUE);
    if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
}

// Each argument goes through the command processor to the script, which echoes %1 to standard
// error; an argument with a line break is refused before anything is created.
TEST(ChildProcessWindows, RunsBatchFilesThroughTheCommandProcessor) {
    const std::u16string script = source_file(__FILE__ "/../../../fixtures/echo_arg.cmd");
    const std::string script_text = utf16_to_utf8(script).value();
    struct Case {
        std::string arg, seen;
    };
    // %1 is the argument as the command line quoted it.
    const Case cases[] = {
        {"plain", "arg=plain\r\n"},
        {"a b", "arg=\"a b\"\r\n"},
        {"", "arg=\"\"\r\n"},
        {"say \"hi\"", "arg=\"say \"\"hi\"\"\"\r\n"},
        {"a&b", "arg=\"a&b\"\r\n"},
    };
    for (const Case& c : cases) {
        auto child = create_child_process(script_text, c.arg);
        ASSERT_TRUE(child.ok()) << c.arg << ": " << child.error().text;
        EXPECT_EQ(read_to_end(child->stderr_end), c.seen) << c.arg;
        end_child_process(child.value());
    }
    auto refused = create_child_process(script_text, "two\nlines");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text, "batch file arguments are invalid");
}

// The script is copied under a new name into a fresh directory given to PathVariable, so the bare
// name can be found only through PATH.
TEST(ChildProcessWindows, FindsABareBatchNameOnPath) {
    TempDirectory dir("cmd");
    std::filesystem::copy_file(std::filesystem::path(std::wstring(
                                   as_wide(source_file(__FILE__ "/../../../fixtures/echo_arg.cmd")))),
                               dir.path() / "plivand_echo_arg.cmd");
    PathVariable path(dir.text());
    auto child = create_child_process("plivand_echo_arg.cmd", "x");
    ASSERT_TRUE(child.ok()) << child.error().text;
    EXPECT_EQ(read_to_end(child->stderr_end), "arg=x\r\n");
    end_child_process(child.value());
}

// The child parses its command line with the usual rules: CommandLineToArgvW is those rules.
using CommandLineToArgv = LPWSTR*(WINAPI*)(LPCWSTR, int*);

// GetProcAddress returns a generic function pointer; the cast through void (*)() turns it into the
// real signature. Null comes back when either the load or the lookup fails.
CommandLineToArgv load_command_line_to_argv() {
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (shell == nullptr) return nullptr;
    return reinterpret_cast<CommandLineToArgv>(
        reinterpret_cast<void (*)()>(GetProcAddress(shell, "CommandLineToArgvW")));
}

// Runs 3000 random rounds. Each program is "C:" plus up to 12 pieces, and each argument is up to
// 16 pieces that mix spaces, tabs, quotes, backslash runs, non-ASCII text and line feeds. The
// program alphabet has no quote character, because the program text is written between quotes as
// it stands.
TEST(CommandLineProperty, ParsesBackToProgramAndArgument) {
    const CommandLineToArgv parse = load_command_line_to_argv();
    ASSERT_NE(parse, nullptr);
    const std::u16string argument_alphabet[] = {u"a", u"b", u" ", u"\t", u"\"", u"\\", u"\\\\", u"\u00e9",
                                                u"\u20ac", u"\U0001F600", u"%", u"^", u"&", u"'", u"\n"};
    const std::u16string program_alphabet[] = {u"a", u"Z", u" ", u"\\", u"/", u".", u":", u"\u00e9", u"\t"};
    // A fixed seed makes every run produce the same inputs, so a failing line can be reproduced.
    std::mt19937 random(20240125);
    const auto pick = [&](const auto& alphabet, std::size_t max_pieces) {
        std::u16string text;
        // The piece count runs from 0 to max_pieces inclusive, so empty arguments are covered too.
        const std::size_t pieces = random() % (max_pieces + 1);
        for (std::size_t i = 0; i < pieces; ++i) text += alphabet[random() % std::size(alphabet)];
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        std::u16string program = u"C:" + pick(program_alphabet, 12);
        const std::u16string arg = pick(argument_alphabet, 16);
        auto line = build_command_line(program, arg);
        ASSERT_TRUE(line.ok()) << show(arg);
        int count = 0;
        LPWSTR* argv = parse(as_wide(line.value()), &count);
        ASSERT_NE(argv, nullptr);
        std::vector<std::u16string> parsed;
        // wchar_t and char16_t are both 16 bits on Windows, so each parsed unit is copied
        // unchanged.
        for (int i = 0; i < count; ++i) parsed.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
        // CommandLineToArgvW allocates the array as one block that the caller frees with
        // LocalFree.
        LocalFree(argv);
        ASSERT_EQ(parsed.size(), 2u) << "line " << show(line.value());
        EXPECT_EQ(show(parsed[0]), show(program)) << "line " << show(line.value());
        EXPECT_EQ(show(parsed[1]), show(arg)) << "line " << show(line.value());
        // Stops at the first failing round, so one bad case is reported instead of thousands.
        if (HasFailure()) break;
    }
}

}  // namespace
