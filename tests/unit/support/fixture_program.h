#pragma once
// Where the test programs of tests/fixtures are: built beside the test binaries.
#include <string>

#include "platform/utf.h"
#include "service/child/own_directory.h"

namespace plivand::test {

// The program text of a fixture as a client would send it (Windows adds ".exe" when looking it
// up).
inline std::string fixture_program(const std::string& name) {
    auto directory = own_executable_directory();
    if (!directory) return "(no executable directory: " + directory.error().text + ")";
    return utf16_to_utf8(directory.value()).value() + "/" + name;
}

}  // namespace plivand::test
