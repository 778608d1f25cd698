// libFuzzer target for the two Windows command-line writers (src/service/child/command_line.cpp).
// They are pure, so this runs on any host. Built by `scripts/build fuzz`, run by `scripts/fuzz`.
//
// Input: the first byte chooses how many UTF-16 units go to the program (or script) text; the
// rest of the bytes, taken in pairs, are UTF-16 units (lone surrogates included) for both texts.
//
// Invariants checked on every input:
// - build_command_line fails exactly when the argument holds U+0000; otherwise the line, split
//   the way a child's runtime splits it (both the older rule, where `""` inside quotes closes
//   them, and the newer one, where it stands for one quote), gives back [program, argument];
// - build_batch_command_line fails with the first broken rule (script name, then line breaks in
//   the argument, then U+0000); otherwise:
//   - the line starts with the fixed command-processor text and ends with a quote;
//   - once each `%` breaker is read back as one `%`, the part inside the outer quotes splits,
//     by the newer rule, into [script, argument];
//   - the command processor, toggling its quote state at each `"`, sees no character of the
//     argument outside quotes except the plain ones that mean nothing to it, and sees `%` only
//     inside a breaker.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "service/child/child_errors.h"
#include "service/child/command_line.h"

namespace {

using Args = std::vector<std::u16string>;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

bool contains(std::u16string_view text, char16_t c) { return text.find(c) != text.npos; }

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

// The runtime's split: the program name ends at its closing quote (no escapes there), then
// arguments are separated by blanks outside quotes, and backslashes count only before a quote.
Args split_windows_way(std::u16string_view line, bool doubled_quote_is_literal) {
    Args args;
    std::size_t i = 0;
    std::u16string program;
    if (!line.empty() && line[0] == u'"') {
        const std::size_t close = line.find(u'"', 1);
        program = line.substr(1, close == line.npos ? line.npos : close - 1);
        i = close == line.npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && !is_blank(line[i])) program += line[i++];
    }
    args.push_back(program);
    for (;;) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i == line.size()) break;
        std::u16string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || !is_blank(line[i]))) {
            if (line[i] == u'\\') {
                std::size_t run = 0;
                while (i < line.size() && line[i] == u'\\') ++run, ++i;
                if (i < line.size() && line[i] == u'"') {
                    arg.append(run / 2, u'\\');
                    if (run % 2 == 1) arg += line[i++];
                } else {
                    arg.append(run, u'\\');
                }
            } else if (line[i] == u'"') {
                if (quoted && doubled_quote_is_literal && i + 1 < line.size() && line[i + 1] == u'"') {
                    arg += u'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        args.push_back(arg);
    }
    return args;
}

void expect_error(const plivand::Result<std::u16string>& result, std::string_view text, const char* what) {
    if (result.ok()) fail(what);
    if (result.error().text != text) fail("a failure with the wrong text");
}

void check_plain(std::u16string_view program, std::u16string_view arg) {
    const auto line = plivand::build_command_line(program, arg);
    if (contains(arg, u'\0')) return expect_error(line, plivand::child_text::nul_in_data, "a NUL argument was accepted");
    if (!line.ok()) fail("a valid argument was refused");
    // A real program name holds neither; the writer takes it as given.
    if (contains(program, u'"') || contains(program, u'\0')) return;
    const Args want{std::u16string(program), std::u16string(arg)};
    if (split_windows_way(line.value(), false) != want) fail("the older split does not give the argument back");
    if (split_windows_way(line.value(), true) != want) fail("the newer split does not give the argument back");
}

constexpr std::u16string_view batch_prefix = u"cmd.exe /e:ON /v:OFF /d /c \"";
constexpr std::u16string_view percent_breaker = u"%%cd:~,%";

bool means_nothing_to_the_command_processor(char16_t c) {
    if (c >= 0xA0) return true;
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
    return std::u16string_view(u"#$*+-./:?@\\_").find(c) != std::u16string_view::npos;
}

// Walks the argument part as the command processor does and returns it with each breaker
// read back as one `%`.
std::u16string check_argument_part(std::u16string_view part) {
    std::u16string restored;
    bool quoted = false;
    for (std::size_t i = 0; i < part.size();) {
        if (part.substr(i, percent_breaker.size()) == percent_breaker) {
            if (!quoted) fail("a `%` outside quotes");
            restored += u'%';
            i += percent_breaker.size();
            continue;
        }
        const char16_t c = part[i++];
        if (c == u'%') fail("a `%` outside a breaker");
        if (c == u'"') quoted = !quoted;
        else if (!quoted && !means_nothing_to_the_command_processor(c)) fail("a meaningful character outside quotes");
        restored += c;
    }
    if (quoted) fail("the argument leaves quotes open");
    return restored;
}

void check_batch(std::u16string_view script, std::u16string_view arg) {
    const auto line = plivand::build_batch_command_line(script, arg);
    if (contains(script, u'"') || (!script.empty() && script.back() == u'\\'))
        return expect_error(line, plivand::child_text::bad_script_name, "a bad script name was accepted");
    if (contains(arg, u'\r') || contains(arg, u'\n'))
        return expect_error(line, plivand::child_text::bad_batch_argument, "a line break was accepted");
    if (contains(arg, u'\0')) return expect_error(line, plivand::child_text::nul_in_data, "a NUL argument was accepted");
    if (!line.ok()) fail("a valid batch argument was refused");
    const std::u16string_view text = line.value();
    if (!text.starts_with(batch_prefix) || !text.ends_with(u'"')) fail("the fixed frame is missing");
    const std::u16string_view inner = text.substr(batch_prefix.size(), text.size() - batch_prefix.size() - 1);
    // `"script" ` comes first, unchanged; the argument part follows.
    const std::u16string head = u"\"" + std::u16string(script) + u"\" ";
    if (!inner.starts_with(head)) fail("the script is not quoted as given");
    const std::u16string restored = head + check_argument_part(inner.substr(head.size()));
    if (contains(script, u'\0')) return;
    if (split_windows_way(restored, true) != Args{std::u16string(script), std::u16string(arg)})
        fail("the batch line does not give the argument back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::u16string units;
    for (std::size_t i = 1; i + 1 < size; i += 2)
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    const std::size_t split = data[0] % (units.size() + 1);
    const std::u16string_view program = std::u16string_view(units).substr(0, split);
    const std::u16string_view arg = std::u16string_view(units).substr(split);
    check_plain(program, arg);
    check_batch(program, arg);
    return 0;
}
