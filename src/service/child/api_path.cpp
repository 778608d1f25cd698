#include "service/child/api_path.h"

#include "service/child/child_errors.h"
#include "service/child/program_lookup.h"

namespace plivand {

namespace {

constexpr std::size_t max_unchanged_length = 259;  // MAX_PATH without its NUL
constexpr std::size_t short_path_limit = 247;      // below it no directory path needs a prefix

constexpr std::u16string_view verbatim = u"\\\\?\\";
constexpr std::u16string_view verbatim_unc = u"\\\\?\\UNC\\";
constexpr std::u16string_view nt_object = u"\\??\\";
constexpr std::u16string_view device = u"\\\\.\\";

bool is_ascii_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// `X:\` with X a letter, as it follows a verbatim prefix.
bool starts_with_drive_root(std::u16string_view path) {
    return path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == u':' && path[2] == u'\\';
}

// The forms the system already takes as they are: `X:` alone, `X:\...` (X not a separator) and
// anything that begins with two separators.
bool is_plain_absolute(std::u16string_view path) {
    if (path.size() == 2 && path[1] == u':') return true;
    if (path.size() >= 3 && !is_path_separator(path[0]) && path[1] == u':' && is_path_separator(path[2]))
        return true;
    return path.size() >= 2 && is_path_separator(path[0]) && is_path_separator(path[1]);
}

// A verbatim path that means the same without its prefix loses it.
std::u16string without_needless_prefix(std::u16string_view path, const FullPathFunction& full_path) {
    std::u16string plain;
    if (path.starts_with(verbatim_unc)) {
        plain = u"\\\\";
        plain += path.substr(verbatim_unc.size());
    } else if (starts_with_drive_root(path.substr(verbatim.size()))) {
        plain = path.substr(verbatim.size());
    } else {
        return std::u16string(path);
    }
    auto full = full_path(plain);
    if (full.ok() && full.value() == plain) return plain;
    return std::u16string(path);
}

std::u16string with_verbatim_prefix(std::u16string absolute) {
    if (absolute.size() >= 3 && absolute[1] == u':' && absolute[2] == u'\\')
        return std::u16string(verbatim) + absolute;
    if (absolute.starts_with(device)) return std::u16string(verbatim) + absolute.substr(device.size());
    if (absolute.starts_with(u"\\\\")) return std::u16string(verbatim_unc) + absolute.substr(2);
    return absolute;
}

}  // namespace

Result<std::u16string> to_api_path_with(std::u16string_view path, const FullPathFunction& full_path) {
    if (path.find(u'\0') != path.npos) return child_text::invalid_input(child_text::nul_in_api_string);
    if (path.size() > max_unchanged_length) return std::u16string(path);
    if (path.starts_with(verbatim)) return without_needless_prefix(path, full_path);
    if (path.starts_with(nt_object)) return std::u16string(path);
    if (path.size() < short_path_limit && is_plain_absolute(path)) return std::u16string(path);
    auto absolute = full_path(path);
    if (!absolute) return std::move(absolute).error();
    if (absolute.value().size() < short_path_limit) return std::move(absolute).value();
    return with_verbatim_prefix(std::move(absolute).value());
}

}  // namespace plivand
