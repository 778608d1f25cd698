// The system error text as the service shows it, against the live FormatMessageW of the system
// it runs on (Wine in CI), so messages are compared with what the system itself says.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/system_error.h"

using namespace plivand;

namespace {

std::string system_says(DWORD flags, HMODULE module, DWORD code) {
    wchar_t buffer[2048];
    const DWORD n = FormatMessageW(flags | FORMAT_MESSAGE_IGNORE_INSERTS, module, code, 0, buffer, 2048, nullptr);
    std::string out;
    for (DWORD i = 0; i < n; ++i) out += static_cast<char>(buffer[i] < 0x80 ? buffer[i] : '?');
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

TEST(SystemErrorText, KnownCodeHasTheSystemMessageAndTheCode) {
    const std::string expected = system_says(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(system_error_text(ERROR_FILE_NOT_FOUND), expected + " (os error 2)");
    EXPECT_EQ(system_message(ERROR_ACCESS_DENIED) + " (os error 5)", system_error_text(ERROR_ACCESS_DENIED));
    // The CR LF the system appends is gone.
    const std::string text = system_error_text(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(SystemErrorText, NtdllBitTakesTheMessageFromNtdll) {
    // 0xC0000034 is STATUS_OBJECT_NAME_NOT_FOUND; with the NTDLL bit its text comes from NTDLL.
    const DWORD status = 0xC0000034;
    const DWORD code = status | 0x10000000;
    const std::string suffix = " (os error " + std::to_string(static_cast<std::int32_t>(code)) + ")";
    const std::string expected = system_says(FORMAT_MESSAGE_FROM_HMODULE, GetModuleHandleW(L"NTDLL.DLL"), status);
    const std::string text = system_error_text(code);
    if (expected.empty())
        EXPECT_EQ(text.rfind("OS Error ", 0), 0u) << text;  // this system's NTDLL has no text for it
    else
        EXPECT_EQ(text, expected + suffix);
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
}

TEST(SystemErrorText, CodeWithoutMessageGetsTheFallbackForm) {
    // No system has a message for this code; FormatMessageW then fails with its own error.
    const DWORD code = 0x3FFF1234;
    const std::string text = system_error_text(code);
    const std::string prefix = "OS Error " + std::to_string(code) + " (FormatMessageW() returned error ";
    ASSERT_EQ(text.substr(0, prefix.size()), prefix) << text;
    EXPECT_EQ(text.substr(text.size() - (" (os error " + std::to_string(code) + ")").size()),
              " (os error " + std::to_string(code) + ")");
}

TEST(SystemErrorText, FailureLineQuotesAndEscapesTheMessage) {
    const std::string line = describe_system_failure(1063);
    EXPECT_NE(line.find("1063"), std::string::npos) << line;
    const std::string message = system_message(1063);
    EXPECT_NE(line.find("\"" + message + "\""), std::string::npos) << line;
}
