// Program entry: the toolkit runs the application object.
#include "app/kel_entry.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// An empty start touches about 1 MB of heap after the static initialisers, a page at a time;
// on a virtual machine each first touch is a fault of 1.5-3 us. One call hands the kernel
// that stretch instead. It runs as main begins, past the initialisers' own heap: among it
// lies the C++ runtime's 71 KB reserve for exceptions, which nothing writes, and a populate
// from the heap's start would write it too. The blocks stay under the size malloc maps
// apart, so they lie end to end in the heap; the small block after them is kept, so that
// freed they make one stretch for later allocations instead of a free top the heap hands
// back at once.
void populate_heap_ahead() {
    constexpr std::size_t block = 116 << 10, blocks = 8;
    void* taken[blocks];
    for (auto& p : taken) p = std::malloc(block);
    void* keep = std::malloc(16);
    bool end_to_end = keep != nullptr;
    for (std::size_t i = 0; i < blocks && end_to_end; i++) {
        auto at = (std::uintptr_t)taken[i], next = i + 1 < blocks ? (std::uintptr_t)taken[i + 1] : (std::uintptr_t)keep;
        end_to_end = at != 0 && next > at && next - at < 2 * block;
    }
    if (end_to_end) {
        auto from = ((std::uintptr_t)taken[0] + 4095) & ~(std::uintptr_t)4095;
        auto to = (std::uintptr_t)keep & ~(std::uintptr_t)4095;
        if (to > from) madvise((void*)from, to - from, MADV_POPULATE_WRITE);   // an old kernel refuses: no harm
    }
    for (std::size_t i = blocks; i-- > 0;) std::free(taken[i]);
}
#else
void populate_heap_ahead() {}
#endif

}  // namespace

int main(int argc, char* argv[]) {
    if (kelapp::print_information(argc, argv)) return 0;
    populate_heap_ahead();
    juce::JUCEApplicationBase::createInstance = &kelapp::create_application;
    return juce::JUCEApplicationBase::main(argc, (const char**)argv);
}
