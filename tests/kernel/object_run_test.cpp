// Objects made in a run: shared blocks that go back only once every object in them is
// freed, whatever order and thread the frees come in.
#include "kernel/kel_sanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "kernel/kel.h"
#include "kernel/object_alloc.h"
#include "tests/kernel/kernel_fixture.h"

namespace {

constexpr bool kRunsBuilt = !KEL_UNDER_ASAN;

struct Cell {
    t_object ob;
    long tag;
    char pad[40];
};

std::atomic<long> g_cell_frees{0};   // objects are freed from two threads at once below
void cell_free(Cell*) { ++g_cell_frees; }

t_class* cell_class() {
    static t_class* c = [] {
        t_class* k = class_new(keltest::unique_name("kcrun").c_str(), nullptr, (method)(void*)cell_free, sizeof(Cell), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

Cell* make(KelObjectRun* run, long tag, long size = sizeof(Cell)) {
    auto* x = static_cast<Cell*>(kel_object_alloc_run(run, cell_class(), size, size));
    if (x) x->tag = tag;
    return x;
}

class ObjectRuns : public keltest::KernelTest {};

TEST_F(ObjectRuns, ObjectsAreClearedLiveObjectsAndFreedOnce) {
    KelObjectRun run;
    std::vector<Cell*> cells;
    for (long i = 0; i < 5000; ++i) {   // several blocks' worth
        Cell* x = make(&run, i);
        ASSERT_NE(x, nullptr);
        EXPECT_TRUE(object_valid(x));
        EXPECT_EQ(object_class(x), cell_class());
        for (char ch : x->pad) ASSERT_EQ(ch, 0);
        std::memset(x->pad, 0x5A, sizeof x->pad);
        cells.push_back(x);
    }
    kel_object_run_end(&run);
    kel_object_run_end(&run);   // a second end does nothing
    for (long i = 0; i < (long)cells.size(); ++i) ASSERT_EQ(cells[i]->tag, i);
    g_cell_frees = 0;
    for (Cell* x : cells) EXPECT_EQ(object_free(x), KEL_ERR_NONE);
    EXPECT_EQ(g_cell_frees.load(), 5000);
}

// Objects freed while their run still fills the block must not give the block back:
// a later run would be handed memory that live objects still use.
TEST_F(ObjectRuns, FreesWhileTheRunIsOpenKeepTheBlock) {
    if (!kRunsBuilt) GTEST_SKIP() << "objects come from the heap under the address sanitizer";
    const long before = kel_object_run_blocks();
    KelObjectRun first;
    Cell* gone = make(&first, 1);
    ASSERT_NE(gone, nullptr);
    object_free(gone);   // the only object so far
    EXPECT_EQ(kel_object_run_blocks(), before + 1);
    Cell* kept = make(&first, 2);
    ASSERT_NE(kept, nullptr);
    kel_object_run_end(&first);
    EXPECT_EQ(kel_object_run_blocks(), before + 1);

    KelObjectRun second;
    std::vector<Cell*> later;
    for (long i = 0; i < 2000; ++i) later.push_back(make(&second, 100 + i));
    kel_object_run_end(&second);
    EXPECT_EQ(kept->tag, 2);
    EXPECT_TRUE(object_valid(kept));
    for (Cell* x : later) EXPECT_NE(x, kept);
    for (Cell* x : later) object_free(x);
    object_free(kept);
    EXPECT_EQ(kel_object_run_blocks(), before);
}

// A block freed from two threads at once goes back, and once: lost, its memory would
// never come back; given back twice, it would be handed to two runs.
TEST_F(ObjectRuns, ABlockFreedFromTwoThreadsGoesBackOnce) {
    if (!kRunsBuilt) GTEST_SKIP() << "objects come from the heap under the address sanitizer";
    const long before = kel_object_run_blocks();
    for (int round = 0; round < 50; ++round) {
        KelObjectRun run;
        std::vector<Cell*> cells;
        for (long i = 0; i < 400; ++i) cells.push_back(make(&run, i));
        kel_object_run_end(&run);
        ASSERT_GT(kel_object_run_blocks(), before);
        std::thread a([&] {
            for (size_t i = 0; i < cells.size(); i += 2) object_free(cells[i]);
        });
        std::thread b([&] {
            for (size_t i = 1; i < cells.size(); i += 2) object_free(cells[i]);
        });
        a.join();
        b.join();
        ASSERT_EQ(kel_object_run_blocks(), before) << round;
    }
}

// A block goes back with its last object, whichever that is.
TEST_F(ObjectRuns, EveryBlockGoesBackWithItsLastObject) {
    if (!kRunsBuilt) GTEST_SKIP() << "objects come from the heap under the address sanitizer";
    const long before = kel_object_run_blocks();
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(order);
        KelObjectRun run;
        std::vector<Cell*> cells;
        for (long i = 0; i < 3000; ++i) cells.push_back(make(&run, i));
        kel_object_run_end(&run);
        const long used = kel_object_run_blocks() - before;
        ASSERT_GT(used, 1);
        if (order == 1) std::reverse(cells.begin(), cells.end());
        if (order == 2) std::stable_partition(cells.begin(), cells.end(), [](Cell* x) { return x->tag % 3 == 0; });
        Cell* last = cells.back();
        cells.pop_back();
        for (Cell* x : cells) object_free(x);
        EXPECT_EQ(kel_object_run_blocks(), before + 1);   // the last one's
        EXPECT_EQ(last->tag, order == 1 ? 0 : 2999);
        object_free(last);
        EXPECT_EQ(kel_object_run_blocks(), before);
    }
}

TEST_F(ObjectRuns, WhatABlockCannotTakeComesFromTheHeap) {
    struct Case {
        const char* what;
        KelObjectRun* run;
        long size;
    };
    KelObjectRun run;
    Case cases[] = {{"no run", nullptr, sizeof(Cell)}, {"large", &run, 4000}, {"small", &run, sizeof(Cell)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cell* x = make(c.run, 3, c.size);
        ASSERT_NE(x, nullptr);
        EXPECT_TRUE(object_valid(x));
        std::memset(reinterpret_cast<char*>(x) + sizeof(t_object), 0x11, size_t(c.size) - sizeof(t_object));
        g_cell_frees = 0;
        EXPECT_EQ(object_free(x), KEL_ERR_NONE);
        EXPECT_EQ(g_cell_frees.load(), 1);
    }
    kel_object_run_end(&run);
}

}  // namespace
