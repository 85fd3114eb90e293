// A large document is about to be read: grow the heap once, by about what the document
// will take, and ask for huge pages on that span. Faulting in a few 2 MB pages instead of
// thousands of 4 KB ones is most of what a large patcher's load spends in the system.
#include "kernel/kel_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {
constexpr size_t kHuge = size_t(2) << 20;
constexpr size_t kDefaultPad = 128 * 1024;
}

void kel_heap_expect(size_t bytes) {
    if (bytes < 4 * kHuge) return;
    if (bytes > (size_t(1) << 30)) bytes = size_t(1) << 30;
    auto* before = (char*)sbrk(0);
    if (before == (char*)-1) return;
    // The next growth of the heap takes the whole span at once; what is freed after is
    // not handed back while the span fills.
    mallopt(M_TOP_PAD, (int)bytes);
    mallopt(M_TRIM_THRESHOLD, (int)(bytes * 2));
    // Blocks below the mapping threshold, until the heap has grown (a few when the free
    // space on top is small, as it is at start-up).
    std::vector<void*> taken;
    for (int i = 0; i < 64 && (char*)sbrk(0) == before; i++) {
        void* p = malloc(64 * 1024);
        if (!p) break;
        taken.push_back(p);
    }
    auto* after = (char*)sbrk(0);
    for (void* p : taken) free(p);
    mallopt(M_TOP_PAD, (int)kDefaultPad);
    if (after == (char*)-1 || after <= before) return;
    auto lo = (uintptr_t(before) + kHuge - 1) & ~(uintptr_t)(kHuge - 1);
    // Huge pages for the first three quarters only: the last, partly filled huge page
    // would count whole against the resident size.
    auto end = std::min(uintptr_t(after), uintptr_t(before) + bytes / 4 * 3);
    auto hi = end & ~(uintptr_t)(kHuge - 1);
    if (hi > lo) madvise((void*)lo, hi - lo, MADV_HUGEPAGE);
    // And never for the rest, even where the system gives huge pages unasked.
    auto top = (uintptr_t(after) + 4095) & ~(uintptr_t)4095;
    if (top > std::max(hi, lo)) madvise((void*)std::max(hi, lo), top - std::max(hi, lo), MADV_NOHUGEPAGE);
}
