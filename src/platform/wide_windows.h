#pragma once
// Windows' wchar_t is a UTF-16 unit, so the project's u16strings go to Win32 calls as they are.
#include <string>

namespace plivand {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline const wchar_t* as_wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}
inline wchar_t* as_wide(std::u16string& text) { return reinterpret_cast<wchar_t*>(text.data()); }
inline std::u16string_view from_wide(const wchar_t* text, std::size_t length) {
    return {reinterpret_cast<const char16_t*>(text), length};
}

}  // namespace plivand
