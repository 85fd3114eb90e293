/*
 * Checks the hash table's contract through its own calls: slot counts, who frees a value, lookups,
 * walking order, notifications, statistics and use from several threads. Ownership is measured
 * with counted objects: a test reads counting_frees() just before the step of interest and
 * compares the difference afterwards, because the counter runs on across tests. Notifications are
 * measured with a small client class that appends what it hears to the shared list g_heard, so a
 * test clears that list before the calls it wants to judge. Integers cast to pointers stand in for
 * keys and values where only placement or counting matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "data/hashtab.h"
#include "tests/support/counting_object.h"
#include "tests/support/post_capture.h"

using keltest::counting_frees;
using keltest::counting_new;

namespace {

struct HashtabTest : ::testing::Test {
    void SetUp() override { obex_init(); }
};

// The caller owns the result until a table that frees its values takes it.
t_object* counted(long id = 0) { return reinterpret_cast<t_object*>(counting_new(id)); }

// A client that records the notifications it hears.
struct Listener {
    // The object header has to be the first member, since a Listener is handled through a t_object
    // pointer.
    t_object ob;
};
// Pairs of message name and data pointer, in order of arrival. It has no lock, so only tests that
// notify from one thread may use it.
std::vector<std::pair<std::string, void*>> g_heard;

void* listener_notify(Listener*, t_symbol*, t_symbol* msg, t_object*, void* data) {
    g_heard.emplace_back(msg->s_name, data);
    return nullptr;
}

t_object* listener_new() {
    // The static local makes and registers the class on the first call only; later calls just
    // allocate another instance.
    static t_class* c = [] {
        t_class* k = class_new("kel_test_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        // A_CANT marks the method as untyped, so its arguments arrive as raw C values, which the
        // data pointer needs.
        class_addmethod(k, (method)(void*)listener_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return static_cast<t_object*>(object_alloc(c));
}

}  // namespace

TEST_F(HashtabTest, SlotCountDefaultsAndIsOdd) {
    // Zero and negative requests fall back to 59, an odd request is kept, and an even one goes up
    // by one: 10 gives 11, 2 gives 3.
    struct Case { long asked, slots; } cases[] = {{0, 59}, {-5, 59}, {10, 11}, {7, 7}, {1, 1}, {2, 3}};
    for (auto& c : cases) {
        t_hashtab* t = hashtab_new(c.asked);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(hashtab_getslotcount(t), c.slots) << c.asked;
        object_free(t);
    }
}

// What each way of removing a value does to it, for each ownership flag.
TEST_F(HashtabTest, OwnershipFlagsDecideWhatIsFreed) {
    // Delete, Replace, Clear and FreeTable free a value the table owns. ChuckKey and Chuck let go
    // of it without freeing, whatever the flags.
    enum Op { Delete, Replace, Clear, FreeTable, ChuckKey, Chuck };
    // Table and entry flags combine: a value is freed only if neither forbids it. In the last row
    // the entry says OBJ but the table says REF, and the count stays 0.
    struct Case {
        const char* name;
        long table_flags;
        long entry_flags;   // -1: hashtab_store (the table's flags decide)
        Op op;
        long freed;
    } cases[] = {
        {"delete owned", 0, -1, Delete, 1},
        {"replace owned", 0, -1, Replace, 1},
        {"clear owned", 0, -1, Clear, 1},
        {"free table owned", 0, -1, FreeTable, 1},
        {"chuckkey owned", 0, -1, ChuckKey, 0},
        {"chuck owned", 0, -1, Chuck, 0},
        {"table ref delete", OBJ_FLAG_REF, -1, Delete, 0},
        {"table ref free", OBJ_FLAG_REF, -1, FreeTable, 0},
        {"table data replace", OBJ_FLAG_DATA, -1, Replace, 0},
        {"table data clear", OBJ_FLAG_DATA, -1, Clear, 0},
        {"entry ref delete", 0, OBJ_FLAG_REF, Delete, 0},
        {"entry data free table", 0, OBJ_FLAG_DATA, FreeTable, 0},
        {"entry data replace", 0, OBJ_FLAG_DATA, Replace, 0},
        {"entry obj delete", 0, OBJ_FLAG_OBJ, Delete, 1},
        {"entry obj in ref table", OBJ_FLAG_REF, OBJ_FLAG_OBJ, Delete, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        t_hashtab* t = hashtab_new(0);
        hashtab_flags(t, c.table_flags);
        t_symbol* key = gensym("k");
        t_object* v = counted();
        if (c.entry_flags < 0) ASSERT_EQ(hashtab_store(t, key, v), 0);
        else ASSERT_EQ(hashtab_storeflags(t, key, v, c.entry_flags), 0);
        // Read after the store, so that only the operation under test is counted.
        long before = counting_frees();
        switch (c.op) {
            case Delete: EXPECT_EQ(hashtab_delete(t, key), 0); break;
            // Storing null pushes the old value out while the key stays, leaving nothing new to
            // free.
            case Replace: EXPECT_EQ(hashtab_store(t, key, nullptr), 0); break;
            case Clear: EXPECT_EQ(hashtab_clear(t), 0); EXPECT_EQ(hashtab_getsize(t), 0); break;
            // The table is gone here, as after Chuck; clearing the pointer keeps the final
            // object_free from running on it twice.
            case FreeTable: object_free(t); t = nullptr; break;
            case ChuckKey: EXPECT_EQ(hashtab_chuckkey(t, key), 0); break;
            case Chuck: EXPECT_EQ(hashtab_chuck(t), 0); t = nullptr; break;
        }
        EXPECT_EQ(counting_frees() - before, c.freed);
        // With an expected count of 0 the value is still the test's to free. Each operation has
        // already taken it out of the table, so a table that remains holds no pointer to it.
        if (!c.freed) object_free(v);
        if (t) object_free(t);
    }
}

TEST_F(HashtabTest, MemoryValuesAreFreedAsBlocksNotObjects) {
    keltest::PostCapture posts;
    t_hashtab* t = hashtab_new(0);
    hashtab_flags(t, OBJ_FLAG_MEMORY);
    hashtab_store(t, gensym("a"), (t_object*)sysmem_newptr(32));
    hashtab_store(t, gensym("a"), (t_object*)sysmem_newptr(32));   // replaced block freed
    hashtab_store(t, gensym("b"), (t_object*)sysmem_newptr(32));
    hashtab_delete(t, gensym("b"));
    hashtab_store(t, gensym("c"), (t_object*)sysmem_newptr(32));
    // This table keeps its default flags; the memory flag sits on the single entry, which must be
    // enough to have the block freed properly.
    t_hashtab* t2 = hashtab_new(0);
    hashtab_storeflags(t2, gensym("d"), (t_object*)sysmem_newptr(16), OBJ_FLAG_MEMORY);
    object_free(t);
    object_free(t2);
    // object_free of a block would have posted "bad object"; the leak checker sees the rest.
    EXPECT_TRUE(posts.texts(POST_KIND_ERROR).empty());
}

TEST_F(HashtabTest, StoringTheSameValueAgainKeepsIt) {
    t_hashtab* t = hashtab_new(0);
    t_object* v = counted();
    long before = counting_frees();
    hashtab_store(t, gensym("k"), v);
    // If a replacement freed the old value without comparing pointers, the table would now hold a
    // freed object.
    hashtab_store(t, gensym("k"), v);
    EXPECT_EQ(counting_frees(), before);
    t_object* got = nullptr;
    EXPECT_EQ(hashtab_lookup(t, gensym("k"), &got), 0);
    EXPECT_EQ(got, v);
    object_free(t);
    EXPECT_EQ(counting_frees() - before, 1);
}

TEST_F(HashtabTest, StoreSafeLeavesTheOldValue) {
    t_hashtab* t = hashtab_new(0);
    t_object* a = counted();
    t_object* b = counted();
    hashtab_store(t, gensym("k"), a);
    long before = counting_frees();
    // The table now holds b and has dropped a without freeing it, so a is the test's to free.
    EXPECT_EQ(hashtab_store_safe(t, gensym("k"), b), 0);
    EXPECT_EQ(counting_frees(), before);
    object_free(a);
    object_free(t);   // frees b
    EXPECT_EQ(counting_frees() - before, 2);
    EXPECT_EQ(hashtab_store_safe(nullptr, gensym("k"), b), -1);
}

TEST_F(HashtabTest, LookupsOfAbsentKeys) {
    t_hashtab* t = hashtab_new(0);
    hashtab_storelong(t, gensym("n"), 42);
    hashtab_storesym(t, gensym("s"), gensym("value"));

    // A non-null start value shows that a failed lookup really writes null.
    t_object* o = (t_object*)1;
    EXPECT_EQ(hashtab_lookup(t, gensym("absent"), &o), -1);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(hashtab_lookup(t, gensym("n"), nullptr), -1);
    EXPECT_EQ(hashtab_lookup(nullptr, gensym("n"), &o), -1);

    // Unlike the object and symbol lookups, which null their result, a failed integer lookup
    // leaves the caller's value alone, so a default can be set beforehand.
    t_atom_long n = 7;
    EXPECT_EQ(hashtab_lookuplong(t, gensym("absent"), &n), -1);
    EXPECT_EQ(n, 7);   // left as given
    EXPECT_EQ(hashtab_lookuplong(t, gensym("n"), &n), 0);
    EXPECT_EQ(n, 42);

    t_symbol* s = gensym("x");
    EXPECT_EQ(hashtab_lookupsym(t, gensym("absent"), &s), -1);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(hashtab_lookupsym(t, gensym("s"), &s), 0);
    EXPECT_EQ(s, gensym("value"));

    EXPECT_EQ(hashtab_delete(t, gensym("absent")), -1);
    EXPECT_EQ(hashtab_chuckkey(t, gensym("absent")), -1);
    object_free(t);   // the stored integer and symbol are data, never freed
}

TEST_F(HashtabTest, IntegerKeysAndAddNewFlag) {
    t_hashtab* t = hashtab_new(5);
    hashtab_flags(t, OBJ_FLAG_DATA);
    // Key 0 is a null pointer and must work like any other. A hundred keys on five requested slots
    // also force many to share a slot.
    for (long i = 0; i < 100; ++i) hashtab_storelong(t, (t_symbol*)i, i * 10);
    EXPECT_EQ(hashtab_getsize(t), 100);
    for (long i = 0; i < 100; ++i) {
        t_atom_long v = -1;
        ASSERT_EQ(hashtab_lookuplong(t, (t_symbol*)i, &v), 0);
        EXPECT_EQ(v, i * 10);
    }
    // ADD_NEW adds an entry without replacing the one already under key 3, so the size goes from
    // 100 to 101. The plain store after it finds an existing entry and the size stays at 101.
    hashtab_storeflags(t, (t_symbol*)3, (t_object*)99, (long)OBJ_FLAG_DATA | HASHTAB_FLAG_ADD_NEW);
    EXPECT_EQ(hashtab_getsize(t), 101);
    hashtab_storeflags(t, (t_symbol*)3, (t_object*)77, OBJ_FLAG_DATA);
    EXPECT_EQ(hashtab_getsize(t), 101);
    object_free(t);
}

TEST_F(HashtabTest, KeysComeInSlotOrderLikeFunall) {
    // Seven keys in three slots put at least three in one slot, so order within a slot is tested
    // as well.
    t_hashtab* t = hashtab_new(3);
    hashtab_flags(t, OBJ_FLAG_DATA);
    const char* names[] = {"one", "two", "three", "four", "five", "six", "seven"};
    for (const char* n : names) hashtab_storelong(t, gensym(n), 1);

    long count = 0;
    t_symbol** keys = nullptr;
    ASSERT_EQ(hashtab_getkeys(t, &count, &keys), 0);
    ASSERT_EQ(count, 7);
    std::vector<t_symbol*> walked;
    // The callback is a plain function pointer and can't capture, so the vector travels through
    // the argument.
    hashtab_funall(t, [](t_hashtab_entry* e, void* arg) {
        static_cast<std::vector<t_symbol*>*>(arg)->push_back(e->key);
    }, &walked);
    ASSERT_EQ(walked.size(), 7u);
    for (long i = 0; i < 7; ++i) EXPECT_EQ(walked[i], keys[i]);
    // Slot order: each key's slot number never decreases along the walk.
    for (long i = 1; i < 7; ++i) EXPECT_LE((uintptr_t)keys[i - 1] % 3, (uintptr_t)keys[i] % 3);
    // Given a null array, hashtab_getkeys allocated this one, and the caller has to free it.
    sysmem_freeptr(keys);

    // The caller's array is used when it is big enough.
    t_symbol* mine[8] = {};
    t_symbol** given = mine;
    // On entry the count is the array's capacity, 8; on return it is the number of keys, 7.
    count = 8;
    ASSERT_EQ(hashtab_getkeys(t, &count, &given), 0);
    EXPECT_EQ(given, mine);
    EXPECT_EQ(count, 7);

    t_hashtab* empty = hashtab_new(0);
    // A count of 5 with no array shows that an empty table resets the count and allocates nothing.
    count = 5;
    keys = nullptr;
    EXPECT_EQ(hashtab_getkeys(empty, &count, &keys), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(keys, nullptr);
    object_free(empty);
    object_free(t);
}

TEST_F(HashtabTest, FunallSortedFollowsTheComparison) {
    t_hashtab* t = hashtab_new(0);
    hashtab_flags(t, OBJ_FLAG_DATA);
    const char* names[] = {"pear", "apple", "fig", "kiwi", "banana"};
    for (const char* n : names) hashtab_storelong(t, gensym(n), 0);
    std::vector<std::string> order;
    // The comparison answers whether a goes before b, as nonzero or zero; it is not a three-way
    // result like strcmp's.
    hashtab_funall_sorted(
        t, [](t_hashtab_entry* e, void* arg) { static_cast<std::vector<std::string>*>(arg)->push_back(e->key->s_name); },
        &order, [](t_hashtab_entry* a, t_hashtab_entry* b) -> long { return strcmp(a->key->s_name, b->key->s_name) < 0; });
    EXPECT_EQ(order, (std::vector<std::string>{"apple", "banana", "fig", "kiwi", "pear"}));
    object_free(t);
}

TEST_F(HashtabTest, FunallCallbackMayDeleteEntries) {
    t_hashtab* t = hashtab_new(0);
    for (long i = 0; i < 20; ++i) hashtab_store(t, (t_symbol*)(i + 1), counted());
    long before = counting_frees();
    // Each call removes the very entry it was given, so the walk can't depend on that entry to
    // find the next one.
    hashtab_funall(t, [](t_hashtab_entry* e, void*) { hashtab_delete(e->parent, e->key); }, nullptr);
    EXPECT_EQ(hashtab_getsize(t), 0);
    EXPECT_EQ(counting_frees() - before, 20);
    object_free(t);
}

TEST_F(HashtabTest, ClientsHearStoresRemovalsAndTheEnd) {
    t_object* client = listener_new();
    t_hashtab* t = hashtab_new(0);
    object_attach_byptr_register(client, t, gensym("nobox"));
    t_symbol* k = gensym("watched");
    g_heard.clear();
    hashtab_store(t, k, counted());
    // Replacing a value sends "hashtab_entry_new" again but no "hashtab_entry_free", although the
    // old object is freed.
    hashtab_store(t, k, counted());            // replaced: also a new entry
    hashtab_delete(t, k);
    t_object* kept = counted();
    hashtab_store(t, k, kept);
    // Chucking an owned entry does send "hashtab_entry_free", yet the object survives and is freed
    // by the test below.
    hashtab_chuckkey(t, k);
    object_free(kept);
    hashtab_storeflags(t, gensym("quiet"), (t_object*)5, OBJ_FLAG_DATA);
    hashtab_chuckkey(t, gensym("quiet"));      // not owned: no "hashtab_entry_free"
    std::vector<std::pair<std::string, void*>> expect = {
        {"hashtab_entry_new", k}, {"hashtab_entry_new", k}, {"hashtab_entry_free", k},
        {"hashtab_entry_new", k}, {"hashtab_entry_free", k}, {"hashtab_entry_new", gensym("quiet")}};
    EXPECT_EQ(g_heard, expect);
    g_heard.clear();
    hashtab_chuck(t);
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(g_heard.front().first, "hashtab_free");
    object_free(client);
}

TEST_F(HashtabTest, ReadonlyTableStillWorks) {
    t_hashtab* t = hashtab_new(0);
    // The readonly mark doesn't refuse stores, and the table still frees what it owns.
    hashtab_readonly(t, 1);
    hashtab_store(t, gensym("a"), counted());
    t_object* v = nullptr;
    EXPECT_EQ(hashtab_lookup(t, gensym("a"), &v), 0);
    EXPECT_NE(v, nullptr);
    long before = counting_frees();
    object_free(t);
    EXPECT_EQ(counting_frees() - before, 1);
}

TEST_F(HashtabTest, MethodallReachesObjectValuesOnly) {
    t_hashtab* t = hashtab_new(0);
    t_object* a = listener_new();
    t_object* b = listener_new();
    hashtab_store(t, gensym("a"), a);
    hashtab_store(t, gensym("b"), b);
    hashtab_storelong(t, gensym("n"), 12345);   // data: must not be treated as an object
    g_heard.clear();
    // The arguments after the method name line up with listener_notify's: "ns", then "ping" as the
    // message, a null sender and 7 as the data.
    EXPECT_EQ(hashtab_methodall_imp(t, gensym("notify"), gensym("ns"), gensym("ping"), nullptr, (void*)7, nullptr,
                                    nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(g_heard.size(), 2u);
    for (auto& h : g_heard) EXPECT_EQ(h, (std::pair<std::string, void*>("ping", (void*)7)));
    object_free(t);
}

TEST_F(HashtabTest, PrintPostsTheStatistics) {
    t_hashtab* t = hashtab_new(3);
    hashtab_flags(t, OBJ_FLAG_DATA);
    // Integer keys fall in slot key % 3: 0 and 3 share slot 0, and 1 goes to slot 1. Slot 2 is
    // empty and gets no line, and the average is 3 entries / 2 used slots = 1.5.
    hashtab_storelong(t, (t_symbol*)0, 1);
    hashtab_storelong(t, (t_symbol*)3, 1);
    hashtab_storelong(t, (t_symbol*)1, 1);
    keltest::PostCapture posts;
    hashtab_print(t);
    EXPECT_EQ(posts.texts(), (std::vector<std::string>{
                                 "slot[0] contains 2 entries", "slot[1] contains 1 entries", "total size is 3 entries",
                                 "using 2 out of 3 slots", "average entries per non-empty slot is 1.500000",
                                 "maximum entries in a slot is 2"}));
    object_free(t);
}

TEST_F(HashtabTest, ThreadsShareOneTable) {
    t_hashtab* t = hashtab_new(0);
    std::vector<std::thread> ts;
    for (long n = 0; n < 4; ++n)
        ts.emplace_back([t, n] {
            for (long i = 1; i <= 500; ++i) {
                // Each thread has its own key range, so threads compete for the table but never
                // for an entry. Starting at 1 keeps the null key out.
                t_symbol* key = (t_symbol*)(n * 100000 + i);
                hashtab_store(t, key, counted());
                if (i % 5 == 0) hashtab_delete(t, key);
                t_object* v = nullptr;
                // Looks back at a key this thread has already stored, which may be deleted by now:
                // at i = 8 it asks for 5, removed at i = 5. The result isn't checked, since the
                // point is to read while others write.
                hashtab_lookup(t, (t_symbol*)(n * 100000 + i / 2 + 1), &v);
            }
        });
    for (auto& th : ts) th.join();
    // Each thread stores 500 and deletes every fifth, 100 in all, leaving 400.
    EXPECT_EQ(hashtab_getsize(t), 4 * 400);
    long before = counting_frees();
    object_free(t);
    EXPECT_EQ(counting_frees() - before, 4 * 400);
}
