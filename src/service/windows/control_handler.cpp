/*
 * Answers the service manager's controls by code. STOP goes to exit_now with status 0 and reports
 * no status.
 */
#include "service/windows/control_handler.h"

#include "platform/process.h"

namespace plivand {

DWORD WINAPI control_handler(DWORD control, DWORD, LPVOID, LPVOID) {
    switch (control) {
        case SERVICE_CONTROL_STOP: exit_now(0);
        case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
        default: return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

}  // namespace plivand
