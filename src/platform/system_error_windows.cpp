/*
 * Windows forms of last_system_error and system_message. The message comes from FormatMessageW,
 * taken from NTDLL's table when the code carries the NTSTATUS bit. When formatting fails or gives
 * an unpaired surrogate, a fixed "OS Error" text is used instead. The result loses its trailing
 * white space.
 */
#include <windows.h>

#include "platform/system_error.h"
#include "platform/utf.h"

namespace plivand {

namespace {

constexpr SystemCode ntdll_message_bit = 0x10000000;
constexpr DWORD message_capacity = 2048;

}  // namespace

SystemCode last_system_error() { return GetLastError(); }

std::string system_message(SystemCode code) {
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE module = nullptr;
    DWORD message_code = code;
    // Codes with this bit are NTSTATUS values folded into the Win32 space; NTDLL owns their texts.
    if (code & ntdll_message_bit) {
        module = GetModuleHandleW(L"NTDLL.DLL");
        if (module) {
            flags |= FORMAT_MESSAGE_FROM_HMODULE;
            // The bit is cleared before the lookup, so 0x10000005 looks up 5 in NTDLL's table.
            // Without an NTDLL handle, the whole code goes to the system table.
            message_code = code & ~ntdll_message_bit;
        }
    }
    wchar_t buffer[message_capacity];
    // The capacity counts wide characters. A message longer than that makes FormatMessageW fail
    // and lands in the fallback below.
    DWORD length = FormatMessageW(flags, module, message_code, 0, buffer, message_capacity, nullptr);
    const std::string code_text = std::to_string(static_cast<std::int32_t>(code));
    if (length == 0) {
        // The fallback text names FormatMessageW's own error code next to the original code.
        const std::string new_code = std::to_string(static_cast<std::int32_t>(GetLastError()));
        return "OS Error " + code_text + " (FormatMessageW() returned error " + new_code + ")";
    }
    auto text = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
    if (!text) return "OS Error " + code_text + " (FormatMessageW() returned invalid UTF-16)";
    // System messages end with a CR LF, which the trim removes.
    return trim_trailing_space(std::move(text).value());
}

}  // namespace plivand
