#pragma once
// Answers the service manager's controls, on the process's main thread. STOP ends the whole
// process at once with exit code 0 (no further status, no orderly close, the child keeps
// running); INTERROGATE is answered NO_ERROR; every other control ERROR_CALL_NOT_IMPLEMENTED.
#include <windows.h>

namespace plivand {

DWORD WINAPI control_handler(DWORD control, DWORD event_type, LPVOID event_data, LPVOID context);

}  // namespace plivand
