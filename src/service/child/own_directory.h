#pragma once
// The directory that holds the running executable: the first place a bare program name is
// looked for on Windows, and where tests find the fixture programs built beside them.
//
// Any thread may call it. Fails with the system error when the system cannot name the
// executable.
#include <string>

#include "platform/result.h"

namespace plivand {

// The executable's full path with its last component removed (no trailing separator).
Result<std::u16string> own_executable_directory();

}  // namespace plivand
