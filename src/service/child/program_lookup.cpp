/*
 * Chooses which file a program text names. Text with a separator is taken as a path, with ".exe"
 * tried first when it lacks that suffix. A bare name is joined to each directory the host lists
 * until the host reports that one exists. The helpers split a PATH-style list and compare suffixes
 * without ASCII case.
 */
#include "service/child/program_lookup.h"

#include <algorithm>

#include "service/child/child_errors.h"

namespace plivand {

namespace {

constexpr std::u16string_view verbatim_prefix = u"\\\\?\\";

bool ascii_lower_equal(char16_t a, char16_t b) {
    // Only A to Z fold, by adding 32; other units, non-ASCII included, compare exactly.
    const auto lower = [](char16_t c) -> char16_t { return c >= u'A' && c <= u'Z' ? c + 32 : c; };
    return lower(a) == lower(b);
}

bool has_separator(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), is_path_separator);
}

}  // namespace

bool is_path_separator(char16_t c) { return c == u'\\' || c == u'/'; }

bool lacks_file_name(std::u16string_view program) {
    if (program.empty()) return true;
    if (program.starts_with(verbatim_prefix)) return program.back() == u'\\';
    return is_path_separator(program.back());
}

bool ends_with_ascii_nocase(std::u16string_view text, std::u16string_view suffix) {
    if (text.size() < suffix.size()) return false;
    // Compares the suffix against the last suffix.size() units of text.
    return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), ascii_lower_equal);
}

bool is_batch_file_name(std::u16string_view path) {
    return ends_with_ascii_nocase(path, u".bat") || ends_with_ascii_nocase(path, u".cmd");
}

std::vector<std::u16string> split_path_list(std::u16string_view value) {
    std::vector<std::u16string> entries;
    std::u16string entry;
    bool quoted = false;
    for (char16_t c : value) {
        if (c == u'"') {
            quoted = !quoted;
        } else if (c == u';' && !quoted) {
            // Text on both sides of a quoted `;` stays in one entry; empty entries, as from `;;`,
            // are dropped.
            if (!entry.empty()) entries.push_back(std::move(entry));
            entry.clear();
        } else {
            entry += c;
        }
    }
    if (!entry.empty()) entries.push_back(std::move(entry));
    return entries;
}

std::u16string bare_name_candidate(std::u16string_view directory, std::u16string_view name) {
    std::u16string candidate(directory);
    // An empty directory also gets the `\`, so it gives `\name`.
    if (candidate.empty() || !is_path_separator(candidate.back())) candidate += u'\\';
    candidate += name;
    // Any dot suppresses ".exe": tool gives tool.exe, but tool.sh stays tool.sh.
    if (name.find(u'.') == name.npos) candidate += u".exe";
    return candidate;
}

Result<std::u16string> find_program(std::u16string_view program, const ProgramLookupHost& host) {
    if (lacks_file_name(program)) return child_text::invalid_input(child_text::no_file_name);
    if (has_separator(program)) {
        if (ends_with_ascii_nocase(program, u".exe")) return std::u16string(program);
        std::u16string with_exe = std::u16string(program) + u".exe";
        if (host.exists(with_exe)) return with_exe;
        return std::u16string(program);
    }
    // Checked only for bare names; a path with a separator returns before this check.
    if (program.find(u'\0') != program.npos) return child_text::invalid_input(child_text::nul_in_data);
    for (const std::u16string& directory : host.search_directories()) {
        std::u16string candidate = bare_name_candidate(directory, program);
        // The first existing candidate wins, so the order from search_directories decides.
        if (host.exists(candidate)) return candidate;
    }
    return Error{ErrorKind::not_found, std::string(child_text::program_not_found)};
}

}  // namespace plivand
