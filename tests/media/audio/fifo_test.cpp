// The bounded recent-items list: order, bound, uniqueness and the atom round trip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/kel.h"
#include "media/audio/kel_fifo.h"

namespace {

// Each case builds a list, fills it with interned symbols through S, and compares what names reads
// back, newest first, with the expected names. obex_init runs ahead of each test because all of
// them use symbols and objects. The symbols outlive the lists, so the cases free the lists and the
// arrays handed out but not the items. The last test checks an empty list against preset outputs.
struct FifoTest : ::testing::Test {
    void SetUp() override { obex_init(); }
};

t_symbol* S(const std::string& s) { return gensym(s.c_str()); }

// The array comes back for the caller to free; the items in it do not. Starting from -1 and null
// means outputs left unwritten give an empty result, since the loop then runs zero times.
std::vector<std::string> names(t_fifo* f) {
    long n = -1;
    void** items = nullptr;
    fifo_getall_newestfirst(f, &n, &items);
    std::vector<std::string> out;
    for (long i = 0; i < n; i++) out.push_back(static_cast<t_symbol*>(items[i])->s_name);
    sysmem_freeptr(items);
    return out;
}

using Names = std::vector<std::string>;

TEST_F(FifoTest, AddKeepsNewestFirstAndDropsTheOldestPastTheBound) {
    struct Case {
        long max;
        Names added;
        Names expected;
        std::string lastDropped;   // what the last add returned ("" for null)
    };
    const Case cases[] = {
        {3, {"one", "two", "three", "four"}, {"four", "three", "two"}, "one"},
        {3, {"one", "two", "three"}, {"three", "two", "one"}, ""},
        {1, {"a", "b"}, {"b"}, "a"},
        {0, {"a"}, {}, "a"},
        {4, {"a", "a"}, {"a", "a"}, ""},   // plain add does not look for copies
    };
    for (const auto& c : cases) {
        t_fifo* f = fifo_new(c.max);
        void* dropped = nullptr;
        // Each add overwrites dropped, so only the last return is compared: with max 3 the first
        // three adds return null and the fourth returns "one". With max 0 the item just added
        // comes straight back.
        for (const auto& s : c.added) dropped = fifo_add(f, S(s));
        EXPECT_EQ(names(f), c.expected) << "max " << c.max;
        EXPECT_EQ(fifo_getitemcount(f), static_cast<long>(c.expected.size()));
        // Pointers are compared, which works because gensym gives the same symbol for the same
        // name.
        EXPECT_EQ(dropped, c.lastDropped.empty() ? nullptr : S(c.lastDropped)) << "max " << c.max;
        object_free(f);
    }
}

TEST_F(FifoTest, AddUniqueMovesOrKeepsAndContainsComparesIdentity) {
    struct Case {
        std::string item;
        Names expected;
    };
    const Case cases[] = {
        {"c", {"c", "b", "a"}},        // already first: nothing
        {"a", {"a", "c", "b"}},        // last moves to the front
        {"b", {"b", "c", "a"}},
        {"d", {"d", "c", "b", "a"}},   // absent: added
    };
    for (const auto& c : cases) {
        t_fifo* f = fifo_new(10);
        for (const char* s : {"a", "b", "c"}) fifo_add(f, S(s));
        // Four items fit within ten, so null is expected whether the item is moved, kept or added.
        EXPECT_EQ(fifo_add_unique(f, S(c.item)), nullptr);
        EXPECT_EQ(names(f), c.expected) << c.item;
        object_free(f);
    }
    t_fifo* f = fifo_new(2);
    fifo_add(f, S("x"));
    fifo_add(f, S("y"));
    EXPECT_EQ(fifo_add_unique(f, S("z")), S("x"));   // a full list still drops its oldest
    EXPECT_EQ(fifo_contains(f, S("y")), 1);
    EXPECT_EQ(fifo_contains(f, S("x")), 0);
    object_free(f);
}

TEST_F(FifoTest, DeleteIndexAndClearRemoveWithoutFreeingItems) {
    t_fifo* f = fifo_new(5);
    for (const char* s : {"a", "b", "c"}) fifo_add(f, S(s));
    // Index 0 is the newest item, so "c" goes and "b" moves up.
    fifo_deleteindex(f, 0);
    EXPECT_EQ(names(f), (Names{"b", "a"}));
    fifo_deleteindex(f, 7);    // out of range: nothing
    fifo_deleteindex(f, -1);
    EXPECT_EQ(names(f), (Names{"b", "a"}));
    fifo_clear(f);
    EXPECT_EQ(fifo_getitemcount(f), 0);
    // The symbols are still usable: the list never owned them.
    EXPECT_STREQ(S("a")->s_name, "a");
    object_free(f);
}

TEST_F(FifoTest, AtomsRoundTripInEitherOrder) {
    struct Case {
        long flags;
        Names expected;
    };
    // Expected lists are newest first. Without the order flag the first atom becomes the newest;
    // with FIFO_FLAG_FIRSTTOLAST the atoms go in as they stand, so "three", added last, heads the
    // list.
    const Case cases[] = {
        {0, {"one", "two", "three"}},
        {FIFO_FLAG_FIRSTTOLAST, {"three", "two", "one"}},
        {FIFO_FLAG_UNIQUE, {"one", "two", "three"}},
    };
    for (const auto& c : cases) {
        t_atom av[3];
        atom_setsym(av, S("one"));
        atom_setsym(av + 1, S("two"));
        atom_setsym(av + 2, S("three"));
        t_fifo* f = fifo_new(10);
        fifo_symbols_fromatoms(f, 3, av, c.flags);
        EXPECT_EQ(names(f), c.expected) << "flags " << c.flags;
        long n = 0;
        t_atom* out = nullptr;
        fifo_symbols_toatoms_newestfirst(f, &n, &out);
        ASSERT_EQ(n, 3);
        for (long i = 0; i < n; i++) EXPECT_EQ(atom_getsym(out + i)->s_name, c.expected[i]);
        // Saving then restoring without the order flag gives the same list back.
        t_fifo* back = fifo_new(10);
        fifo_symbols_fromatoms(back, n, out, 0);
        EXPECT_EQ(names(back), c.expected);
        sysmem_freeptr(out);
        object_free(back);
        object_free(f);
    }
    // Unique restoring of repeated names keeps one of each.
    t_atom rep[3];
    atom_setsym(rep, S("a"));
    atom_setsym(rep + 1, S("b"));
    atom_setsym(rep + 2, S("a"));
    t_fifo* f = fifo_new(10);
    fifo_symbols_fromatoms(f, 3, rep, FIFO_FLAG_UNIQUE);
    EXPECT_EQ(names(f), (Names{"a", "b"}));
    object_free(f);
}

TEST_F(FifoTest, EmptyFifoLeavesTheCallersOutputsUntouched) {
    t_fifo* f = fifo_new(3);
    long n = 42;
    // Only its address matters: out still pointing here shows that no array was assigned.
    t_atom sentinel;
    t_atom* out = &sentinel;
    fifo_symbols_toatoms_newestfirst(f, &n, &out);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(out, &sentinel);
    object_free(f);
}

}  // namespace
