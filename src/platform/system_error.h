#pragma once
// Operating-system error codes and their one text form, made in one place.
//
// The system error text is the system's message for the code (trailing white space removed),
// then " (os error ", the code in decimal and ")". On Windows the message comes from
// FormatMessageW, from NTDLL's message table for codes with bit 0x10000000 set, with fixed
// fallbacks when the system has no usable text. Any thread may call these.
#include <cstdint>
#include <string>

#include "platform/result.h"

namespace plivand {

using SystemCode = std::uint32_t;

// GetLastError() on Windows, errno elsewhere.
SystemCode last_system_error();

// The message part alone, without the " (os error N)" suffix.
std::string system_message(SystemCode code);

// The full system error text.
std::string system_error_text(SystemCode code);

inline Error system_error(SystemCode code) { return Error{ErrorKind::system, system_error_text(code)}; }

// The one-line rendering of a failed system call that the service writes to standard error
// before it ends: the code, the error's category and the quoted, escaped message.
std::string describe_system_failure(SystemCode code);

}  // namespace plivand
