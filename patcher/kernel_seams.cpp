// Kernel services the patcher layer needs that the kernel does not offer yet.
#include "patcher/patcher_impl.h"

namespace kelpatch {

// Connections of one outlet leave in the order given (destinations further
// right first). Waits for a reordering call of the kernel; until then they
// leave in the order they were made.
void outlet_sort_connections(void* outlet, const std::vector<void*>& targets_in_order) {
    (void)outlet;
    (void)targets_in_order;
}

} // namespace kelpatch
