/*
 * Closes one Windows handle, ignoring whether CloseHandle succeeded.
 */
#include <windows.h>

#include "service/child/owned_handle.h"

namespace plivand {

void close_native_handle(NativeHandle handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

}  // namespace plivand
