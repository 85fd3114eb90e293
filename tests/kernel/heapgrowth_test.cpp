// Growing the heap before a large document: one growth, huge pages on most of it,
// none on its top, and the blocks that follow come from that span.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/kel_memory.h"

namespace {

// The VmFlags of the mapping holding addr, or "" when none does.
std::string flags_at(uintptr_t addr) {
    std::ifstream in("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(' ') > line.find('-')) {
            inside = addr >= lo && addr < hi;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return "";
}

bool has_flag(const std::string& flags, const char* f) {
    std::istringstream words(flags);
    std::string w;
    while (words >> w)
        if (w == f) return true;
    return false;
}

// Exit codes say which check failed, in a fresh process whose heap is small.
int grow_and_check(size_t bytes) {
    auto* before = (char*)sbrk(0);
    kel_heap_expect(bytes);
    auto* after = (char*)sbrk(0);
    if ((size_t)(after - before) < bytes) return 2;
    uintptr_t b = uintptr_t(before);
    if (!has_flag(flags_at(b + bytes / 2), "hg")) return 3;
    if (!has_flag(flags_at(uintptr_t(after) - 4096), "nh")) return 4;
    // What the document then allocates comes from the grown span, not from new growth.
    std::vector<void*> blocks;
    for (int i = 0; i < 20000; i++) blocks.push_back(std::malloc(200));
    bool within = true;
    for (void* p : blocks) within = within && (char*)p >= before - (1 << 20) && (char*)p < after;
    for (void* p : blocks) std::free(p);
    if (!within) return 5;
    if ((char*)sbrk(0) != after) return 6;
    return 0;
}

TEST(HeapGrowth, ALargeDocumentGrowsTheHeapOnceWithHugePagesBelowItsTop) {
    if (access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) != 0) GTEST_SKIP() << "no huge pages here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(grow_and_check(size_t(64) << 20)), testing::ExitedWithCode(0), "");
}

TEST(HeapGrowth, ASmallDocumentLeavesTheHeapAlone) {
    for (size_t bytes : {size_t(0), size_t(4096), size_t(7) << 20}) {
        auto* before = (char*)sbrk(0);
        kel_heap_expect(bytes);
        EXPECT_EQ((char*)sbrk(0), before) << bytes;
    }
}

} // namespace
