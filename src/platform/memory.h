#pragma once
// Giving freed memory back to the system. Allocators keep freed blocks for reuse, so after a
// burst (thousands of connections at once) the process would stay at its peak size for good.
namespace plivand {

// Returns the allocator's free pages to the system. Costs a walk over the heap, so it is for
// the end of a burst, not for every free. Any thread may call it.
void give_back_free_memory();

}  // namespace plivand
