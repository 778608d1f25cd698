#pragma once
// The service main the service manager calls on a thread of its own (the service thread). It
// builds the run time, registers the control handler, reports SERVICE_RUNNING once (STOP the
// only accepted control) and serves the control API until the server ends. It reports no
// other status, ever; a STOP ends the process from the control handler.
#include <windows.h>

namespace plivand {

void WINAPI service_main(DWORD argument_count, LPWSTR* arguments);

}  // namespace plivand
