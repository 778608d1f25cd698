#include "service/child/command_line.h"

#include "service/child/child_errors.h"

namespace plivand {

namespace {

bool contains(std::u16string_view text, char16_t c) { return text.find(c) != text.npos; }

bool needs_quotes(std::u16string_view arg) {
    return arg.empty() || contains(arg, u' ') || contains(arg, u'\t');
}

// Characters the command processor passes through a quoted-or-not argument without meaning.
bool is_batch_safe(char16_t c) {
    if (c >= 0xA0) return true;
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
    return std::u16string_view(u"#$*+-./:?@\\_").find(c) != std::u16string_view::npos;
}

bool batch_needs_quotes(std::u16string_view arg) {
    if (arg.empty() || arg.back() == u'\\') return true;
    for (char16_t c : arg)
        if (!is_batch_safe(c)) return true;
    return false;
}

}  // namespace

Result<std::u16string> build_command_line(std::u16string_view program, std::u16string_view arg) {
    if (contains(arg, u'\0')) return child_text::invalid_input(child_text::nul_in_data);
    const bool quoted = needs_quotes(arg);
    std::u16string line;
    line.reserve(program.size() + arg.size() * 2 + 6);
    line += u'"';
    line += program;
    line += u"\" ";
    if (quoted) line += u'"';
    // A run of backslashes only means something before a quote: there it is doubled, and one
    // more backslash escapes the quote itself.
    std::size_t backslashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++backslashes;
        } else {
            if (c == u'"') line.append(backslashes + 1, u'\\');
            backslashes = 0;
        }
        line += c;
    }
    if (quoted) {
        line.append(backslashes, u'\\');  // they now stand before the closing quote
        line += u'"';
    }
    return line;
}

Result<std::u16string> build_batch_command_line(std::u16string_view script, std::u16string_view arg) {
    if (contains(script, u'"') || (!script.empty() && script.back() == u'\\'))
        return child_text::invalid_input(child_text::bad_script_name);
    if (contains(arg, u'\r') || contains(arg, u'\n'))
        return child_text::invalid_input(child_text::bad_batch_argument);
    if (contains(arg, u'\0')) return child_text::invalid_input(child_text::nul_in_data);

    std::u16string line = u"cmd.exe /e:ON /v:OFF /d /c \"";
    line += u'"';
    line += script;
    line += u"\" ";
    const bool quoted = batch_needs_quotes(arg);
    if (quoted) line += u'"';
    std::size_t backslashes = 0;
    for (char16_t c : arg) {
        if (c == u'%') {
            // Expands to nothing on the command line, so a following name cannot form a
            // variable reference.
            line += u"%%cd:~,%";
            backslashes = 0;
        } else if (c == u'"') {
            line.append(backslashes, u'\\');
            line += u"\"\"";
            backslashes = 0;
        } else if (c == u'\\') {
            line += c;
            ++backslashes;
        } else {
            line += c;
            backslashes = 0;
        }
    }
    if (quoted) {
        line.append(backslashes, u'\\');
        line += u'"';
    }
    line += u'"';
    return line;
}

}  // namespace plivand
