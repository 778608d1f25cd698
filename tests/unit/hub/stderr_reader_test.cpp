#include <gtest/gtest.h>

#include <algorithm>

#include "support/fixture_program.h"
#include "service/child/child_process.h"
#include "service/hub/stderr_reader.h"

using namespace plivand;

namespace {

const std::string fffd = "\xEF\xBF\xBD";

// Hands out the scripted chunks one read at a time (a chunk larger than the buffer over several
// reads), then the end of the stream or a read error; records the room each read offered.
struct ScriptedSource {
    explicit ScriptedSource(std::vector<std::string> chunks, bool fail_at_end = false)
        : chunks(std::move(chunks)), fail_at_end(fail_at_end) {}

    std::vector<std::string> chunks;
    bool fail_at_end = false;
    std::size_t next = 0, offset = 0;
    std::vector<std::size_t> offered;

    Result<std::size_t> operator()(std::span<char> buffer) {
        offered.push_back(buffer.size());
        if (next == chunks.size()) {
            if (fail_at_end) return Error{ErrorKind::system, "read failed"};
            return std::size_t{0};
        }
        const std::string& chunk = chunks[next];
        const std::size_t n = std::min(buffer.size(), chunk.size() - offset);
        std::copy_n(chunk.data() + offset, n, buffer.data());
        offset += n;
        if (offset == chunk.size()) {
            ++next;
            offset = 0;
        }
        return n;
    }
};

std::vector<std::string> lines_of(ScriptedSource& source) {
    std::vector<std::string> lines;
    read_lines(std::ref(source), [&](std::string line) { lines.push_back(std::move(line)); });
    return lines;
}

struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
};

TEST(ReadLines, AssemblesLinesAcrossReads) {
    const Case cases[] = {
        {{"one\r\ntwo\n"}, {"one", "two"}},
        {{"x\r\r\n"}, {"x\r"}},
        {{"x\r"}, {"x\r"}},  // a last line keeps its carriage return
        {{"\n"}, {""}},
        {{"\r\n"}, {""}},
        {{"a\n\nb\n"}, {"a", "", "b"}},
        {{"tail"}, {"tail"}},
        {{"head\ntail"}, {"head", "tail"}},
        {{}, {}},
        {{"a\rb\n"}, {"a\rb"}},  // only a carriage return before the line feed goes
        {{"\r"}, {"\r"}},
        {{"sp", "lit\r", "\n", "next", "\n"}, {"split", "next"}},
        {{"one\ntw", "o\nthr", "ee"}, {"one", "two", "three"}},
        {{"a\n", "", "b\n"}, {"a"}},  // a read of nothing is the end
    };
    for (const Case& c : cases) {
        ScriptedSource source{c.chunks};
        EXPECT_EQ(lines_of(source), c.lines) << ::testing::PrintToString(c.chunks);
    }
}

TEST(ReadLines, ReplacesInvalidUtf8AndReadsOn) {
    const Case cases[] = {
        {{"good\nbad \xFF here\nafter\n"}, {"good", "bad " + fffd + " here", "after"}},
        {{"caf\xE9\r\n"}, {"caf" + fffd}},
        {{"\xE2\x82\n"}, {fffd}},
        {{"\xE2\x82", "\xAC ok\n"}, {"\xE2\x82\xAC ok"}},  // a character split over two reads is valid
        {{"last \xC0"}, {"last " + fffd}},
    };
    for (const Case& c : cases) {
        ScriptedSource source{c.chunks};
        EXPECT_EQ(lines_of(source), c.lines) << ::testing::PrintToString(c.chunks);
    }
}

TEST(ReadLines, KeepsLongLinesWhole) {
    const std::string long_line(20000, 'y');
    ScriptedSource one_chunk{std::vector<std::string>{long_line}};
    EXPECT_EQ(lines_of(one_chunk), std::vector<std::string>{long_line});
    ScriptedSource with_end{std::vector<std::string>{"a\n" + long_line + "\nb\n"}};
    EXPECT_EQ(lines_of(with_end), (std::vector<std::string>{"a", long_line, "b"}));
}

TEST(ReadLines, AsksForTheWholeBufferEveryTime) {
    ScriptedSource source{std::vector<std::string>{std::string(20000, 'z') + "\n", "a\nb\n", "c"}};
    lines_of(source);
    ASSERT_FALSE(source.offered.empty());
    for (std::size_t room : source.offered) EXPECT_EQ(room, 8192u);
}

TEST(ReadLines, DropsThePartLineAtAReadError) {
    ScriptedSource source{std::vector<std::string>{"whole\npart"}, true};
    EXPECT_EQ(lines_of(source), std::vector<std::string>{"whole"});
}

TEST(ReadLines, AssemblesLinesFromARealChild) {
    // CR LF, CR CR LF, a bare LF, an invalid byte, a long line, and a last line "x\r".
    const std::string script = "raw:6F6E650D0A74776F0A;raw:780D0D0A;raw:0A;raw:62616420FF0A;fill:20000;raw:0A;raw:780D";
    auto child = create_child_process(test::fixture_program("stderr_writer"), script);
    ASSERT_TRUE(child.ok()) << child.error().text;
    OwnedHandle end = take_stderr_end(child.value());
    std::vector<std::string> lines;
    read_lines([&](std::span<char> buffer) { return read_pipe(end, buffer); },
               [&](std::string line) { lines.push_back(std::move(line)); });
    end_child_process(child.value());
    const std::vector<std::string> expected = {"one", "two", "x\r", "", "bad " + fffd, std::string(20000, 'x'), "x\r"};
    EXPECT_EQ(lines, expected);
}

}  // namespace
