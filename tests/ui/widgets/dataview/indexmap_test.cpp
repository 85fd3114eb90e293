// The index map against a plain vector: random sequences of every change, checked in
// both lookup directions after each step; its edge cases; a second thread appending
// while this one queries.
#include "tests/ui/widgets/dataview/dataview_fixture.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

using namespace dvtest;

namespace {

// Every test gets a fresh map in m, and TearDown frees whatever m points at by then, so a test
// that swaps or frees the map must leave a live one behind. expect_same() compares m with a vector
// that went through the same changes. The stored pointers are small integers made by R() and are
// used only as identities.
class IndexMap : public DataviewTest {
protected:
    void SetUp() override { m = indexmap_new(); }
    void TearDown() override { object_free(m); }
    t_indexmap* m = nullptr;

    // Both directions agree with the reference, positions 0..n-1.
    void expect_same(const std::vector<void*>& ref) {
        // A fatal assertion leaves only this helper, not the test that called it; the random test
        // therefore asks HasFatalFailure() afterwards.
        ASSERT_EQ(indexmap_getsize(m), (long)ref.size());
        for (size_t i = 0; i < ref.size(); ++i) {
            ASSERT_EQ(indexmap_datafromindex(m, (long)i), ref[i]) << "position " << i;
            // Starts at -1, which is no position, so a lookup that reports success without setting
            // it is caught.
            long at = -1;
            ASSERT_EQ(indexmap_indexfromdata(m, ref[i], &at), KEL_ERR_NONE);
            ASSERT_EQ(at, (long)i);
        }
        EXPECT_EQ(indexmap_datafromindex(m, (long)ref.size()), nullptr);
    }
};

// Answers whether a may stay ahead of b, equal items included; this is the "not after" form that
// keeps equal items in order.
long before_by_value(void* a, void* b) { return (intptr_t)a <= (intptr_t)b; }
long after_by_value(void* a, void* b) { return (intptr_t)a >= (intptr_t)b; }

TEST_F(IndexMap, RandomSequencesMatchAVector) {
    // A fixed seed makes each run repeat the same sequence, so the step named in a failure can be
    // reached again.
    std::mt19937 rng(60);
    std::vector<void*> ref;
    long next = 1;
    for (int step = 0; step < 3000; ++step) {
        int op = (int)(rng() % 6);
        // An empty map appends whatever operation was drawn, because the deletes below take rng()
        // % ref.size() and would divide by zero.
        if (op <= 1 || ref.empty()) {
            void* p = R(next++);
            indexmap_append(m, p);
            ref.push_back(p);
        } else if (op == 2) {
            // The + 1 lets the position equal the count, which must append.
            long at = (long)(rng() % (ref.size() + 1));
            void* p = R(next++);
            indexmap_insert(m, at, p);
            ref.insert(ref.begin() + at, p);
        } else if (op == 3) {
            void* p = ref[rng() % ref.size()];
            EXPECT_EQ(indexmap_delete(m, p), 0);
            // next never repeats a value, so the first match is the only one.
            ref.erase(std::find(ref.begin(), ref.end(), p));
        } else if (op == 4) {
            // Some stored, some never stored.
            std::vector<void*> gone;
            // The same entry can be picked twice; the second mention then matches nothing, just as
            // the loop below skips what it no longer finds.
            for (int k = 0; k < 4 && !ref.empty(); ++k) gone.push_back(ref[rng() % ref.size()]);
            // next grows by at most one a step and stays near 3000, so this pointer was never
            // stored.
            gone.push_back(R(next + 100000));
            EXPECT_EQ(indexmap_delete_multi(m, (long)gone.size(), gone.data()), 0);
            for (void* p : gone) {
                auto it = std::find(ref.begin(), ref.end(), p);
                if (it != ref.end()) ref.erase(it);
            }
        } else {
            bool fwd = rng() % 2;
            indexmap_sort(m, fwd ? before_by_value : after_by_value);
            // std::stable_sort wants "strictly before" where the map takes "not after". All values
            // are distinct, so both forms give the same order.
            if (fwd) std::stable_sort(ref.begin(), ref.end(), [](void* a, void* b) { return (intptr_t)a < (intptr_t)b; });
            else std::stable_sort(ref.begin(), ref.end(), [](void* a, void* b) { return (intptr_t)a > (intptr_t)b; });
        }
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
        expect_same(ref);
        if (HasFatalFailure()) return;
    }
}

TEST_F(IndexMap, EdgeCases) {
    struct Case {
        const char* what;
        void (*run)(t_indexmap*);
        std::vector<long> expect;  // the stored references in order
    } cases[] = {
        {"a new map is empty", [](t_indexmap*) {}, {}},
        {"insert at the last position keeps the former last after it",
         [](t_indexmap* m) {
             for (long i = 1; i <= 3; ++i) indexmap_append(m, R(i));
             indexmap_insert(m, 2, R(9));
         },
         {1, 2, 9, 3}},
        {"insert at the count appends",
         [](t_indexmap* m) {
             for (long i = 1; i <= 3; ++i) indexmap_append(m, R(i));
             indexmap_insert(m, 3, R(9));
         },
         {1, 2, 3, 9}},
        {"an insert outside the range lands at the nearer end",
         [](t_indexmap* m) {
             indexmap_append(m, R(1));
             indexmap_insert(m, -5, R(8));
             indexmap_insert(m, 50, R(9));
         },
         {8, 1, 9}},
        {"deleting several, some unknown, keeps the others in order",
         [](t_indexmap* m) {
             for (long i = 1; i <= 6; ++i) indexmap_append(m, R(i));
             void* gone[] = {R(2), R(77), R(5), R(2)};
             indexmap_delete_multi(m, 4, gone);
         },
         {1, 3, 4, 6}},
        {"clear then append behaves as new",
         [](t_indexmap* m) {
             for (long i = 1; i <= 150; ++i) indexmap_append(m, R(i));
             indexmap_clear(m);
             indexmap_append(m, R(7));
         },
         {7}},
    };
    // Each case runs on a map of its own, so the fixture's map is still empty for the checks after
    // the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t_indexmap* x = indexmap_new();
        c.run(x);
        std::vector<void*> ref;
        for (long v : c.expect) ref.push_back(R(v));
        // expect_same() reads the member m, so the case's map takes its place for the check. It is
        // swapped back before the free, or TearDown would free the same map again.
        std::swap(m, x);
        expect_same(ref);
        std::swap(m, x);
        object_free(x);
    }
    EXPECT_EQ(indexmap_datafromindex(m, -1), nullptr);
    EXPECT_EQ(indexmap_datafromindex(m, 0), nullptr);
    indexmap_append(m, R(1));
    EXPECT_EQ(indexmap_delete(m, R(2)), -1);
    EXPECT_EQ(indexmap_getsize(m), 1);
    // 5 is a marker: a failed lookup must leave the caller's variable as it was.
    long at = 5;
    EXPECT_NE(indexmap_indexfromdata(m, R(2), &at), KEL_ERR_NONE);
    EXPECT_EQ(at, 5);
}

TEST_F(IndexMap, OneHundredAndOneAppendsStayReachable) {
    std::vector<void*> ref;
    // Only appends, with no lookup in between, so the check at the end covers all 101 entries at
    // once.
    for (long i = 1; i <= 101; ++i) {
        indexmap_append(m, R(i));
        ref.push_back(R(i));
    }
    expect_same(ref);
}

// A pointer stored twice (a caller's slip) is sorted as two entries: both stay, in order,
// two deletes take both, and the map is freed without releasing one entry twice.
TEST_F(IndexMap, APointerStoredTwiceSortsAndFreesCleanly) {
    for (long v : {3, 1, 3, 2}) indexmap_append(m, R(v));
    indexmap_sort(m, before_by_value);
    ASSERT_EQ(indexmap_getsize(m), 4);
    const long want[] = {1, 2, 3, 3};
    for (long i = 0; i < 4; ++i) EXPECT_EQ(indexmap_datafromindex(m, i), R(want[i])) << "position " << i;
    // Deleted twice, the pointer leaves both of its places.
    EXPECT_EQ(indexmap_delete(m, R(3)), 0);
    EXPECT_EQ(indexmap_delete(m, R(3)), 0);
    EXPECT_EQ(indexmap_delete(m, R(3)), -1);
    expect_same({R(1), R(2)});
    // Freed inside the test so that the release happens right after the double deletes; TearDown
    // then needs the new map.
    object_free(m);
    m = indexmap_new();
}

// A comparison that only says "strictly before" reorders equal items; one that says
// "not after" keeps them in order.
TEST_F(IndexMap, SortIsStableUnderANotAfterComparison) {
    // Pairs (key, serial) packed: key in the high part.
    for (long serial = 0; serial < 40; ++serial) indexmap_append(m, R(((serial % 3) << 8) | serial));
    // Compares only the part above the low eight bits. Serial 7 has key 7 % 3 = 1 and is stored as
    // 256 + 7 = 263.
    indexmap_sort(m, [](void* a, void* b) -> long { return ((intptr_t)a >> 8) <= ((intptr_t)b >> 8); });
    for (long i = 1; i < indexmap_getsize(m); ++i) {
        auto a = (intptr_t)indexmap_datafromindex(m, i - 1), b = (intptr_t)indexmap_datafromindex(m, i);
        ASSERT_LE(a >> 8, b >> 8);
        if ((a >> 8) == (b >> 8)) {
            // Serials were appended in rising order, so within one key a stable sort leaves them
            // rising.
            EXPECT_LT(a & 0xff, b & 0xff) << "equal keys reordered";
        }
    }
}

// Run under ThreadSanitizer too: the queries lock as the changes do.
TEST_F(IndexMap, AppendsFromAnotherThreadWhileQueried) {
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (long i = 1; i <= 20000; ++i) indexmap_append(m, R(i));
        // Set after the last append, so a reader that sees it true also sees the final size.
        done = true;
    });
    long seen = 0;
    // Goes on after the writer is done until the last size read has been checked too.
    while (!done || seen < indexmap_getsize(m)) {
        long n = indexmap_getsize(m);
        if (n > 0) {
            void* last = indexmap_datafromindex(m, n - 1);
            // Entry i sits at position i - 1, and appends never move earlier entries, so this
            // holds even if the map has grown since n was read.
            ASSERT_EQ(last, R(n));
            long at = -1;
            ASSERT_EQ(indexmap_indexfromdata(m, last, &at), KEL_ERR_NONE);
            ASSERT_EQ(at, n - 1);
        }
        seen = n;
    }
    writer.join();
    EXPECT_EQ(indexmap_getsize(m), 20000);
}

} // namespace
