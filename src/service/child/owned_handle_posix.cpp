#include <unistd.h>

#include "service/child/owned_handle.h"

namespace plivand {

// No retry on EINTR: on Linux the descriptor is gone either way.
void close_native_handle(NativeHandle handle) { ::close(static_cast<int>(handle)); }

}  // namespace plivand
