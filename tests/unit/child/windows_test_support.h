#pragma once
// Scratch files and environment changes for the Windows-only tests, undone when they end.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/wide_windows.h"

namespace plivand::test {

inline std::u16string to_u16(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    return std::u16string(wide.begin(), wide.end());
}

// A fresh directory under the temporary directory, removed with everything in it.
class TempDirectory {
public:
    explicit TempDirectory(const std::string& tag) {
        path_ = std::filesystem::temp_directory_path() /
                ("plivand-" + tag + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(next_++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::u16string text() const { return to_u16(path_); }

    // An empty file: the lookup only asks whether it exists.
    std::filesystem::path touch(const std::string& name) const {
        const auto file = path_ / name;
        std::ofstream(file).put('\0');
        return file;
    }

private:
    static inline int next_ = 0;
    std::filesystem::path path_;
};

// Sets PATH for the life of the object.
class PathVariable {
public:
    explicit PathVariable(const std::u16string& value) {
        wchar_t buffer[32768];
        const DWORD n = GetEnvironmentVariableW(L"PATH", buffer, 32768);
        if (n > 0 && n < 32768) saved_ = std::u16string(from_wide(buffer, n));
        SetEnvironmentVariableW(L"PATH", as_wide(value));
    }
    ~PathVariable() { SetEnvironmentVariableW(L"PATH", saved_ ? as_wide(*saved_) : nullptr); }
    PathVariable(const PathVariable&) = delete;
    PathVariable& operator=(const PathVariable&) = delete;

private:
    std::optional<std::u16string> saved_;
};

// A file of the source tree, as the Windows side sees it (the mingw build runs under Wine, which
// shows the Unix root as drive Z:), with "." and ".." resolved.
inline std::u16string source_file(const std::string& unix_or_windows_path) {
    std::u16string path;
    if (unix_or_windows_path.starts_with("/")) path = u"Z:";
    for (char c : unix_or_windows_path) path += c == '/' ? u'\\' : static_cast<char16_t>(c);
    wchar_t full[MAX_PATH];
    const DWORD n = GetFullPathNameW(as_wide(path), MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH ? std::u16string(from_wide(full, n)) : path;
}

}  // namespace plivand::test
