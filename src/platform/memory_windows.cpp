/*
 * Windows form: _heapmin returns unused heap pages to the system.
 */
#include <malloc.h>

#include "platform/memory.h"

namespace plivand {

void give_back_free_memory() { _heapmin(); }

}  // namespace plivand
