/*
 * Checks the linked list for who frees its items, which positions it answers, and whether reads,
 * walks, sorts and moves stay right while it changes. Tests about order use data lists of small
 * integers cast to pointers and read them back with items(). Tests about ownership put in counting
 * objects and compare the number of frees before and after an operation. Callbacks are plain
 * function pointers, so their state travels through the arg pointer. The fixture calls obex_init
 * ahead of each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "data/linklist.h"
#include "tests/support/counting_object.h"
#include "tests/support/post_capture.h"

using keltest::counting_frees;
using keltest::counting_frees_of;
using keltest::counting_new;

namespace {

struct LinklistTest : ::testing::Test {
    // Runs once per test rather than once per suite, so a run of several tests calls obex_init
    // repeatedly in one process.
    void SetUp() override { obex_init(); }
};

void* counted(long id = 0) { return counting_new(id); }

// Items are small integers cast to pointers where the list holds data.
void* P(intptr_t v) { return (void*)v; }
// Item 0 is a null pointer, so in a list that holds 0 linklist_getindex gives the same answer for
// that item as for an index out of range.
intptr_t V(void* p) { return (intptr_t)p; }

// Reads by index instead of walking by next, so every comparison made with it also exercises the
// indexed lookup.
std::vector<intptr_t> items(t_linklist* l) {
    std::vector<intptr_t> out;
    for (long i = 0; i < linklist_getsize(l); ++i) out.push_back(V(linklist_getindex(l, i)));
    return out;
}

// The flag is set before the first append. Without it the list would own its items, and
// object_free would try to free the integers as objects.
t_linklist* data_list(std::initializer_list<intptr_t> values) {
    t_linklist* l = linklist_new();
    linklist_flags(l, OBJ_FLAG_DATA);
    for (intptr_t v : values) linklist_append(l, P(v));
    return l;
}

}  // namespace

// Every case puts a keeper at index 0 and the item under test at index 1, applies one operation
// and counts the frees. Delete, clear, prune and freeing the list free what the list owns, while
// the chuck forms only unlink. A REF or DATA flag on the list, or REF on the item, turns the
// freeing off.
TEST_F(LinklistTest, OwnershipFlagsDecideWhatIsFreed) {
    enum Op { DeleteIndex, DeleteObject, Clear, FreeList, Chuck, ChuckIndex, ChuckObject, Prune, PruneUnlinkOnly };
    struct Case {
        const char* name;
        long list_flags;
        long item_flags;   // -1: none set
        Op op;
        long freed;
    } cases[] = {
        {"deleteindex", 0, -1, DeleteIndex, 1},     {"deleteobject", 0, -1, DeleteObject, 1},
        {"clear", 0, -1, Clear, 1},                 {"object_free", 0, -1, FreeList, 1},
        {"chuck", 0, -1, Chuck, 0},                 {"chuckindex", 0, -1, ChuckIndex, 0},
        {"chuckobject", 0, -1, ChuckObject, 0},     {"prune", 0, -1, Prune, 1},
        {"prune unlink only", 0, -1, PruneUnlinkOnly, 0},
        {"ref list delete", OBJ_FLAG_REF, -1, DeleteIndex, 0},
        {"ref list free", OBJ_FLAG_REF, -1, FreeList, 0},
        {"data list clear", OBJ_FLAG_DATA, -1, Clear, 0},
        {"item flag 1 delete", 0, OBJ_FLAG_REF, DeleteObject, 0},
        {"item flag 1 free", 0, OBJ_FLAG_REF, FreeList, 0},
        {"item flag 1 prune", 0, OBJ_FLAG_REF, Prune, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        t_linklist* l = linklist_new();
        linklist_flags(l, c.list_flags);
        void* keep = counted();
        void* item = counted();
        linklist_append(l, keep);
        linklist_append(l, item);
        // With the keeper marked REF, an operation on the whole list can free at most the other
        // item, so clear counts 1 and not 2.
        linklist_objptrflags(l, keep, OBJ_FLAG_REF);   // never the one under test
        if (c.item_flags >= 0) { ASSERT_EQ(linklist_objptrflags(l, item, c.item_flags), 0); }
        long before = counting_frees();
        auto is_item = [](void* it, void* arg) -> long { return it == arg; };
        switch (c.op) {
            case DeleteIndex: EXPECT_EQ(linklist_deleteindex(l, 1), 1); break;
            case DeleteObject: EXPECT_EQ(linklist_deleteobject(l, item), 0); break;
            case Clear: linklist_clear(l); EXPECT_EQ(linklist_getsize(l), 0); break;
            // Freeing and chucking the list both end it, so l is set to null to keep the lookup
            // and the free below off a dead pointer.
            case FreeList: object_free(l); l = nullptr; break;
            case Chuck: linklist_chuck(l); l = nullptr; break;
            case ChuckIndex: EXPECT_EQ(linklist_chuckindex(l, 1), 1); break;
            case ChuckObject: EXPECT_EQ(linklist_chuckobject(l, item), 0); break;
            case Prune: EXPECT_EQ(linklist_prune(l, is_item, item, 0), 1); break;
            case PruneUnlinkOnly: EXPECT_EQ(linklist_prune(l, is_item, item, LINKLIST_PRUNE_CHUCK), 1); break;
        }
        EXPECT_EQ(counting_frees() - before, c.freed);
        if (l) {
            EXPECT_EQ(linklist_objptr2index(l, item), -1);
            object_free(l);
        }
        // freed is 0 or 1, so it also tells who owns the item now: at 0 it still belongs to the
        // test. The keeper survives every case and is released here each time.
        if (!c.freed) object_free(item);
        object_free(keep);
    }
}

// Blocks have to be released by three routes: deleteindex, clear, and freeing the list. One more
// block is appended after the clear so that object_free still finds something to release.
TEST_F(LinklistTest, MemoryItemsAreFreedAsBlocks) {
    keltest::PostCapture posts;
    t_linklist* l = linklist_new();
    linklist_flags(l, OBJ_FLAG_MEMORY);
    for (int i = 0; i < 4; ++i) linklist_append(l, sysmem_newptr(24));
    EXPECT_EQ(linklist_deleteindex(l, 0), 0);
    EXPECT_EQ(linklist_getsize(l), 3);
    linklist_clear(l);
    EXPECT_EQ(linklist_getsize(l), 0);
    linklist_append(l, sysmem_newptr(24));
    object_free(l);
    // object_free of a block would have posted "bad object"; the leak checker sees the rest.
    EXPECT_TRUE(posts.texts(POST_KIND_ERROR).empty());
}

// Append answers the new count, while the inserts answer the index used. Adding 10 to the empty
// list therefore gives 1, although the item sits at index 0.
TEST_F(LinklistTest, AppendAndInsertAnswerPositions) {
    t_linklist* l = data_list({});
    EXPECT_EQ(linklist_append(l, P(10)), 1);
    EXPECT_EQ(linklist_append(l, P(20)), 2);
    struct Case { intptr_t item; long index; long used; } cases[] = {
        {5, -3, 0},     // negative: first
        {30, 99, 3},    // past the end: last
        {15, 2, 2},     // before the item at the index
        {40, 5, 5},     // exactly the count: last
        {1, 0, 0},
    };
    // Starting from 10, 20: 5 goes to the front, 30 lands at index 3, and 15 goes before the 20 at
    // index 2. That makes five items, so index 5 is the end and takes 40.
    for (auto& c : cases) EXPECT_EQ(linklist_insertindex(l, P(c.item), c.index), c.used) << c.item;
    EXPECT_EQ(items(l), (std::vector<intptr_t>{1, 5, 10, 15, 20, 30, 40}));
    EXPECT_EQ(linklist_append_unique(l, P(15)), -1);
    EXPECT_EQ(linklist_append_unique(l, P(50)), 8);
    EXPECT_EQ(linklist_insertbeforeobjptr(l, P(12), P(15)), 3);
    // With 12 in place, 40 sits at index 7, so 45 takes 8 and pushes 50 to 9.
    EXPECT_EQ(linklist_insertafterobjptr(l, P(45), P(40)), 8);
    // When the reference item is not in the list nothing is inserted, as the full comparison below
    // confirms for the 0.
    EXPECT_EQ(linklist_insertbeforeobjptr(l, P(0), P(999)), -1);
    EXPECT_EQ(items(l), (std::vector<intptr_t>{1, 5, 10, 12, 15, 20, 30, 40, 45, 50}));
    EXPECT_EQ(linklist_append(nullptr, P(1)), -1);
    EXPECT_EQ(linklist_insertindex(nullptr, P(1), 0), -1);
    object_free(l);
}

// Misses have fixed answers: null for a read, 0 for the size of a null list, and -1 for a lookup
// or a removal.
TEST_F(LinklistTest, ReadingOutsideAndAtTheEdges) {
    t_linklist* l = data_list({1, 2, 3});
    EXPECT_EQ(linklist_getindex(l, -1), nullptr);
    EXPECT_EQ(linklist_getindex(l, 3), nullptr);
    EXPECT_EQ(linklist_getindex(nullptr, 0), nullptr);
    EXPECT_EQ(linklist_getsize(nullptr), 0);
    EXPECT_EQ(linklist_objptr2index(l, P(3)), 2);
    EXPECT_EQ(linklist_objptr2index(l, P(9)), -1);
    EXPECT_EQ(linklist_objptr2index(nullptr, P(3)), -1);
    EXPECT_EQ(linklist_chuckindex(l, 3), -1);
    EXPECT_EQ(linklist_deleteindex(l, -1), -1);
    EXPECT_EQ(linklist_chuckobject(l, P(9)), -1);
    EXPECT_EQ(linklist_deleteobject(l, P(9)), -1);

    void* out = P(77);
    EXPECT_EQ(linklist_next(l, P(1), &out), 0);
    EXPECT_EQ(V(out), 2);
    // Stepping off either end is a success with a null item, while an item that is not in the list
    // answers -1. Both leave out null, so only the return value tells them apart.
    EXPECT_EQ(linklist_next(l, P(3), &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(linklist_next(l, P(9), &out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(linklist_prev(l, P(2), &out), 0);
    EXPECT_EQ(V(out), 1);
    EXPECT_EQ(linklist_prev(l, P(1), &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(linklist_last(l, &out), 0);
    EXPECT_EQ(V(out), 3);

    // Walking by next after a change still gives the right items.
    std::vector<intptr_t> walked;
    // The first item is taken before 4 is inserted behind it. Each step looks for the neighbour in
    // the list as it is then, so the walk gives 1, 4, 2, 3 and not 1, 2, 3.
    void* it = linklist_getindex(l, 0);
    linklist_insertindex(l, P(4), 1);
    while (it) {
        walked.push_back(V(it));
        linklist_next(l, it, &it);
    }
    EXPECT_EQ(walked, (std::vector<intptr_t>{1, 4, 2, 3}));

    void* arr[2] = {};
    // There is room for two of the four items: the copy stops there, and the answer is the number
    // written, not the size of the list.
    EXPECT_EQ(linklist_makearray(l, arr, 2), 2);
    EXPECT_EQ(V(arr[0]), 1);
    EXPECT_EQ(V(arr[1]), 4);
    object_free(l);
}

TEST_F(LinklistTest, IndexedReadsAfterEveryKindOfChange) {
    // The list keeps a cursor for index reads; each change must leave reads right.
    t_linklist* l = data_list({0, 1, 2, 3, 4, 5, 6, 7});
    // This read puts the cursor to use at index 5. Chucking index 2 shifts the later items down,
    // so index 5 must then give 6, and inserting 9 in front shifts them up again, so it gives 5.
    EXPECT_EQ(V(linklist_getindex(l, 5)), 5);
    linklist_chuckindex(l, 2);
    EXPECT_EQ(V(linklist_getindex(l, 5)), 6);
    linklist_insertindex(l, P(9), 0);
    EXPECT_EQ(V(linklist_getindex(l, 5)), 5);
    linklist_reverse(l);
    EXPECT_EQ(items(l), (std::vector<intptr_t>{7, 6, 5, 4, 3, 1, 0, 9}));
    // The first argument is the one that moves: 7 leaves the front and settles behind 0.
    linklist_moveafterobjptr(l, P(7), P(0));
    EXPECT_EQ(items(l), (std::vector<intptr_t>{6, 5, 4, 3, 1, 0, 7, 9}));
    linklist_sort(l, [](void* a, void* b) -> long { return V(a) < V(b); });
    EXPECT_EQ(items(l), (std::vector<intptr_t>{0, 1, 3, 4, 5, 6, 7, 9}));
    object_free(l);
}

TEST_F(LinklistTest, FindAndWalk) {
    t_linklist* l = data_list({3, 8, 5, 12, 7});
    auto above = [](void* it, void* arg) -> long { return V(it) > V(arg); };
    void* out = nullptr;
    EXPECT_EQ(linklist_findfirst(l, &out, above, P(6)), 1);
    EXPECT_EQ(V(out), 8);
    // out still holds 8 from the search before, so the null check shows that a miss clears it. The
    // return value is the index of the hit, or -1.
    EXPECT_EQ(linklist_findfirst(l, &out, above, P(100)), -1);
    EXPECT_EQ(out, nullptr);

    t_linklist* found = nullptr;
    // Given a null pointer, findall makes the result list itself and leaves it to the caller to
    // free. The hits keep their order from the source list.
    linklist_findall(l, &found, above, P(6));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(items(found), (std::vector<intptr_t>{8, 12, 7}));
    object_free(found);   // not owning: the items stay

    long sum = 0;
    linklist_funall(l, [](void* it, void* arg) -> long { *(long*)arg += V(it); return 0; }, &sum);
    EXPECT_EQ(sum, 35);
    // The break form hands back the callback's non-zero answer, here 55 for item 5; 0 means that
    // no callback gave one.
    EXPECT_EQ(linklist_funall_break(l, [](void* it, void*) -> long { return V(it) == 5 ? 55 : 0; }, nullptr), 55);
    EXPECT_EQ(linklist_funall_break(l, [](void*, void*) -> long { return 0; }, nullptr), 0);
    EXPECT_EQ(linklist_isiterating(l), 0);
    // The list is passed as its own argument so that the callback can ask about it from inside the
    // walk; outside of one the answer is 0, as checked above.
    linklist_funall(l, [](void*, void* arg) -> long {
        EXPECT_EQ(linklist_isiterating((t_linklist*)arg), 1);
        return 0;
    }, l);
    object_free(l);
}

TEST_F(LinklistTest, RemovingDuringAWalkVisitsTheRestOnce) {
    struct Walk {
        t_linklist* l;
        std::vector<long> seen;
    } w;
    w.l = linklist_new();
    std::vector<void*> objs;
    for (long i = 0; i < 6; ++i) {
        // Distinct ids let the frees be counted per object later, which a single total could not
        // do: one object freed twice and another leaked would also add up to 6.
        objs.push_back(counted(1000 + i));
        linklist_append(w.l, objs.back());
    }
    long before = counting_frees();
    // Visiting item i deletes it and the item after it.
    linklist_funall(w.l, [](void* it, void* arg) -> long {
        auto* w = (Walk*)arg;
        w->seen.push_back(((keltest::CountingObject*)it)->id);
        void* next = nullptr;
        // The neighbour must be fetched while the current item is still linked; once that is
        // deleted, linklist_next would answer -1 and null.
        linklist_next(w->l, it, &next);
        linklist_deleteobject(w->l, it);
        if (next) linklist_deleteobject(w->l, next);
        return 0;
    }, &w);
    EXPECT_EQ(w.seen, (std::vector<long>{1000, 1002, 1004}));
    EXPECT_EQ(linklist_getsize(w.l), 0);
    EXPECT_EQ(counting_frees() - before, 6);
    for (long i = 0; i < 6; ++i) EXPECT_EQ(counting_frees_of(1000 + i), 1);
    object_free(w.l);
    // The list was already empty, so freeing it must add nothing to the count.
    EXPECT_EQ(counting_frees() - before, 6);
}

TEST_F(LinklistTest, InsertSortedGoesBeforeTheFirstMatch) {
    t_linklist* l = data_list({});
    auto less = [](void* a, void* b) -> long { return V(a) < V(b); };
    // Traced: 1 goes before 5, 9 finds no larger item and goes last, the second 5 goes before 9,
    // and 3 goes before the first 5.
    for (intptr_t v : {5, 1, 9, 5, 3}) linklist_insert_sorted(l, P(v), less);
    EXPECT_EQ(items(l), (std::vector<intptr_t>{1, 3, 5, 5, 9}));
    EXPECT_EQ(linklist_issorted(l, less), 1);
    // This gives 1, 3, 5, 5, 0, 9, where the single pair 5, 0 is enough to make the list unsorted.
    linklist_insertindex(l, P(0), 4);
    EXPECT_EQ(linklist_issorted(l, less), 0);
    object_free(l);
}

TEST_F(LinklistTest, SortIsStableWithStrictAndNonStrictComparisons) {
    // Items: key * 100 + arrival number; sort by key only.
    auto strict = [](void* a, void* b) -> long { return V(a) / 100 < V(b) / 100; };
    // For 301 and 303 this answers true both ways round, yet 301 arrived first and must stay
    // ahead. The sort cannot take a true answer alone as a reason to swap.
    auto nonstrict = [](void* a, void* b) -> long { return V(a) / 100 <= V(b) / 100; };
    std::vector<intptr_t> in = {301, 102, 303, 204, 105, 306, 207, 108, 309};
    std::vector<intptr_t> expect = {102, 105, 108, 204, 207, 301, 303, 306, 309};
    // The casts give both lambdas one function pointer type, which the braced list needs.
    for (t_linklist_cmp cmp : {(t_linklist_cmp)strict, (t_linklist_cmp)nonstrict}) {
        t_linklist* l = data_list({});
        for (intptr_t v : in) linklist_append(l, P(v));
        linklist_sort(l, cmp);
        EXPECT_EQ(items(l), expect);
        // Neighbours with equal keys, such as 102 and 105, must pass as sorted although the strict
        // comparison answers 0 for them.
        EXPECT_EQ(linklist_issorted(l, cmp), 1);
        object_free(l);
    }
    t_linklist* empty = data_list({});
    linklist_sort(empty, strict);
    EXPECT_EQ(linklist_getsize(empty), 0);
    object_free(empty);
}

TEST_F(LinklistTest, MovesAndSubstitution) {
    t_linklist* l = data_list({1, 2, 3, 4});
    EXPECT_EQ(V(linklist_movebeforeobjptr(l, P(4), P(1))), 4);
    EXPECT_EQ(items(l), (std::vector<intptr_t>{4, 1, 2, 3}));
    EXPECT_EQ(V(linklist_moveafterobjptr(l, P(4), P(3))), 4);
    EXPECT_EQ(items(l), (std::vector<intptr_t>{1, 2, 3, 4}));
    // A move answers the moved item, or null when it is refused: an item beside itself, an unknown
    // item, or an unknown reference. Refused moves leave the order alone.
    EXPECT_EQ(linklist_moveafterobjptr(l, P(4), P(4)), nullptr);
    EXPECT_EQ(linklist_moveafterobjptr(l, P(9), P(1)), nullptr);
    EXPECT_EQ(linklist_movebeforeobjptr(l, P(1), P(9)), nullptr);
    EXPECT_EQ(items(l), (std::vector<intptr_t>{1, 2, 3, 4}));

    EXPECT_EQ(linklist_substitute(l, P(2), P(20)), 0);
    // The first call already took 2 out of the list, so the same call now finds nothing to
    // replace.
    EXPECT_EQ(linklist_substitute(l, P(2), P(20)), -1);
    EXPECT_EQ(items(l), (std::vector<intptr_t>{1, 20, 3, 4}));
    object_free(l);

    // The substituted-out object is not freed; the new one is owned.
    t_linklist* owned = linklist_new();
    void* a = counted();
    void* b = counted();
    linklist_append(owned, a);
    long before = counting_frees();
    linklist_substitute(owned, a, b);
    EXPECT_EQ(counting_frees(), before);
    object_free(owned);
    EXPECT_EQ(counting_frees() - before, 1);
    // The list gave a up without freeing it, so the test has to; the one free counted above was b.
    object_free(a);
}

TEST_F(LinklistTest, MethodallSendsToEveryItem) {
    // A class whose "bump" method counts calls and removes the next item from the list.
    struct Bumper {
        t_object ob;
        long calls;
        t_linklist* list;
    };
    // A static initializer makes the class, so running the test again in one process does not
    // register it twice.
    static t_class* c = [] {
        t_class* k = class_new("kel_test_bumper", nullptr, nullptr, sizeof(Bumper), nullptr, 0);
        // The plus sign turns the lambda into a plain function pointer, which can then be cast to
        // method.
        class_addmethod(k, (method)(void*)+[](Bumper* x, void* amount) -> void* {
            x->calls += (long)(intptr_t)amount;
            return nullptr;
        }, "bump", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    t_linklist* l = linklist_new();
    std::vector<Bumper*> bs;
    for (int i = 0; i < 3; ++i) {
        bs.push_back((Bumper*)object_alloc(c));
        linklist_append(l, bs.back());
    }
    linklist_methodall(l, gensym("bump"), P(2), nullptr, nullptr, nullptr);
    linklist_methodall_imp(l, gensym("bump"), P(5), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Each object gets 2 from the first send and 5 from the second. The total of 7 also relies on
    // object_alloc handing out zeroed memory, since nothing here sets calls.
    for (Bumper* b : bs) EXPECT_EQ(b->calls, 7);
    object_free(l);
}

TEST_F(LinklistTest, ThreadsShareOneList) {
    t_linklist* l = data_list({});
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([l, t] {
            // Starting at 1 keeps null out of the list, and the offset of 10000 per thread keeps
            // the values apart, so a thread chucks only what it appended itself.
            for (intptr_t i = 1; i <= 500; ++i) {
                linklist_append(l, P(t * 10000 + i));
                if (i % 5 == 0) linklist_chuckobject(l, P(t * 10000 + i - 1));
                if (i % 50 == 0) linklist_funall(l, [](void*, void*) -> long { return 0; }, nullptr);
            }
        });
    for (auto& t : ts) t.join();
    // Every fifth step removes the item appended just before it, 100 out of 500, so each thread
    // leaves 400.
    EXPECT_EQ(linklist_getsize(l), 4 * 400);
    object_free(l);
}

TEST_F(LinklistTest, ReadonlyModes) {
    t_linklist* unlocked = linklist_new_readonly(1);
    t_linklist* readers = linklist_new();
    linklist_readonly(readers, 1);
    // Both lists still take appends and a delete, so neither mode bars changes. Reading index 7
    // and then 3 makes the lookup go backwards, and after the delete index 0 must give 1.
    for (t_linklist* l : {unlocked, readers}) {
        linklist_flags(l, OBJ_FLAG_DATA);
        for (intptr_t v = 0; v < 10; ++v) linklist_append(l, P(v));
        EXPECT_EQ(V(linklist_getindex(l, 7)), 7);
        EXPECT_EQ(V(linklist_getindex(l, 3)), 3);
        linklist_deleteindex(l, 0);
        EXPECT_EQ(V(linklist_getindex(l, 0)), 1);
        object_free(l);
    }
}
