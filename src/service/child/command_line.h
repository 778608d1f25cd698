#pragma once
// The command lines a Windows child receives. The child parses its own command line, so these
// writers decide which argument it sees: the argument must survive the usual parsing rules
// unchanged, and a batch argument must survive the command processor as well.
//
// Pure functions on UTF-16 text; any thread may call them. The result holds no terminating NUL
// of its own: std::u16string keeps one after its last unit, which CreateProcessW relies on.
// Failures are invalid-input errors with the fixed texts of child_errors.h.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace plivand {

// `"program" argument`, the program text as the client gave it (neither resolved nor escaped).
// Fails when the argument holds U+0000.
Result<std::u16string> build_command_line(std::u16string_view program, std::u16string_view arg);

// `cmd.exe /e:ON /v:OFF /d /c ""script" argument"` for a .bat or .cmd file. Fails when the script
// path holds `"` or ends with `\`, when the argument holds a carriage return or line feed, or
// when it holds U+0000 (checked in that order).
Result<std::u16string> build_batch_command_line(std::u16string_view script, std::u16string_view arg);

}  // namespace plivand
