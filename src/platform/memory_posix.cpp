#include <malloc.h>

#include "platform/memory.h"

namespace plivand {

// glibc gives back only the top of each heap on free(); this releases the free pages inside.
void give_back_free_memory() { malloc_trim(0); }

}  // namespace plivand
