#pragma once
// Deciding which file a start request runs, as pure logic over UTF-16 text. The file system and
// the search directories come in through ProgramLookupHost, so the whole order of the search is
// tested natively; program_lookup_windows.h binds it to the real system.
//
// Pure functions; any thread may call them. Failures carry the fixed texts of child_errors.h
// (invalid input, not found) or whatever error the host reports.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace plivand {

// `\` or `/`.
bool is_path_separator(char16_t c);

// True for an empty program text or one ending in a separator. For a `\\?\` path only `\`
// counts, since `/` is an ordinary character there.
bool lacks_file_name(std::u16string_view program);

// Ends with `suffix`, ASCII letters compared without case.
bool ends_with_ascii_nocase(std::u16string_view text, std::u16string_view suffix);

// A .bat or .cmd file, by name alone.
bool is_batch_file_name(std::u16string_view path);

// A PATH value split at each `;` outside double quotes; quotes toggle that state and are
// dropped; empty entries are skipped. `C:\a;"C:\b;c";;D:\` gives C:\a, C:\b;c and D:\.
std::vector<std::u16string> split_path_list(std::u16string_view value);

// The file a bare name stands for in one directory: joined by one `\` unless the directory
// already ends in a separator, with ".exe" added when the name has no dot at all.
std::u16string bare_name_candidate(std::u16string_view directory, std::u16string_view name);

struct ProgramLookupHost {
    // Whether the file (or directory) exists; a path that cannot be asked about does not.
    std::function<bool(const std::u16string& path)> exists;
    // Where a bare name is looked for, in order. Called only for bare names.
    std::function<std::vector<std::u16string>()> search_directories;
};

// The application path for a program text, before it is brought into path form:
// - with a separator: the text itself when it ends in ".exe", else the text plus ".exe" when
//   that exists, else the text unchanged (a missing file is for process creation to report);
// - a bare name: the first existing candidate over the search directories, or "program not
//   found"; a bare name holding U+0000 fails with "nul byte found in provided data".
Result<std::u16string> find_program(std::u16string_view program, const ProgramLookupHost& host);

}  // namespace plivand
