// Lists by position (rotation, shuffles, swaps, calls at an index), matching tests,
// symbol objects, hash-table finds and calls on every value.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/hashtab.h"
#include "data/linklist.h"

namespace {

// Carries a small integer in a pointer, so that lists can hold plain values.
void* P(intptr_t v) { return (void*)v; }

t_linklist* data_list(std::initializer_list<intptr_t> values) {
    t_linklist* l = linklist_new();
    // Marks the items as data. Values such as P(1) are not addresses of objects, so the list must
    // not treat them as such when it is freed.
    linklist_flags(l, OBJ_FLAG_DATA);
    for (intptr_t v : values) linklist_append(l, P(v));
    return l;
}

std::vector<intptr_t> items(t_linklist* l) {
    std::vector<intptr_t> out;
    for (long i = 0; i < linklist_getsize(l); ++i) out.push_back((intptr_t)linklist_getindex(l, i));
    return out;
}

struct ContainersExtras : ::testing::Test {
    static void SetUpTestSuite() { obex_init(); }
};

TEST_F(ContainersExtras, RotationMovesItemsOnAndWraps) {
    struct Case {
        long n;
        std::vector<intptr_t> want;
    };
    // A positive shift moves items towards the end: 1 turns 1 2 3 4 into 4 1 2 3. Shifts wrap at
    // the length, so 9 acts like 1, -1 like 3, and 4 changes nothing.
    const Case cases[] = {{0, {1, 2, 3, 4}}, {1, {4, 1, 2, 3}},  {3, {2, 3, 4, 1}},
                          {4, {1, 2, 3, 4}}, {-1, {2, 3, 4, 1}}, {9, {4, 1, 2, 3}}};
    for (const Case& c : cases) {
        t_linklist* l = data_list({1, 2, 3, 4});
        linklist_rotate(l, c.n);
        EXPECT_EQ(items(l), c.want) << c.n;
        object_free(l);
    }
    t_linklist* empty = data_list({});
    // An empty list needs its own check, since a shift cannot be reduced by a length of zero.
    linklist_rotate(empty, 3);
    EXPECT_EQ(linklist_getsize(empty), 0);
    object_free(empty);
}

TEST_F(ContainersExtras, ShuffleKeepsEveryItemAndEventuallyChangesTheOrder) {
    t_linklist* l = data_list({1, 2, 3, 4, 5, 6, 7, 8});
    bool moved = false;
    // A fair shuffle of eight items returns the same order once in 40320 times, so one unchanged
    // round proves nothing. The loop ends at the first change.
    for (int round = 0; round < 20 && !moved; ++round) {
        linklist_shuffle(l);
        std::vector<intptr_t> v = items(l);
        moved = v != std::vector<intptr_t>{1, 2, 3, 4, 5, 6, 7, 8};
        // Sorting shows that no item was lost or doubled.
        std::sort(v.begin(), v.end());
        EXPECT_EQ(v, (std::vector<intptr_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    }
    EXPECT_TRUE(moved);
    object_free(l);
}

TEST_F(ContainersExtras, SwapsAndCallsAtAnIndex) {
    t_linklist* l = data_list({10, 20, 30});
    EXPECT_EQ(linklist_swap(l, 0, 2), KEL_ERR_NONE);
    EXPECT_EQ(items(l), (std::vector<intptr_t>{30, 20, 10}));
    // Index 3 is one past the end and -1 lies before the start; both must be refused.
    EXPECT_NE(linklist_swap(l, 0, 3), KEL_ERR_NONE);
    EXPECT_NE(linklist_swap(l, -1, 0), KEL_ERR_NONE);
    auto twice = [](void* item, void* arg) -> long { return (long)(intptr_t)item * 2 + (long)(intptr_t)arg; };
    // After the swap index 1 still holds 20, so the result is 20 * 2 + 1 = 41. An index out of
    // range gives 0 without an item to call on.
    EXPECT_EQ(linklist_funindex(l, 1, twice, P(1)), 41);
    EXPECT_EQ(linklist_funindex(l, 5, twice, P(1)), 0);
    void* found = nullptr;
    // Returns the position of the match, or -1 if there is none.
    EXPECT_EQ(linklist_findfirst(l, &found, linklist_match, P(20)), 1);
    EXPECT_EQ(found, P(20));
    EXPECT_EQ(linklist_findfirst(l, &found, linklist_match, P(99)), -1);
    object_free(l);
}

// The object header must come first, because pointers to this struct are passed as t_object. The
// log belongs to the test and must outlive the object's last call.
struct t_named {
    t_object ob;
    std::string* log;
};
t_class* s_named = nullptr;
void* named_poke(t_named* x, void* a) {
    *x->log += std::string("poke ") + static_cast<const char*>(a) + ";";
    // An arbitrary result that lets the test see the return value passed through.
    return reinterpret_cast<void*>(5);
}
t_named* new_named(std::string* log) {
    // The class is registered once and kept in s_named for later objects.
    if (!s_named) {
        s_named = class_new("containers_named", nullptr, nullptr, (long)sizeof(t_named), nullptr, 0);
        // A_CANT leaves the arguments unchecked, so callers have to pass exactly what named_poke
        // expects, a C string.
        class_addmethod(s_named, (method)named_poke, "poke", A_CANT, 0);
        class_register(gensym("nobox"), s_named);
    }
    auto* x = static_cast<t_named*>(object_alloc(s_named));
    x->log = log;
    return x;
}

TEST_F(ContainersExtras, MethodsAtAnIndexAndOnEveryValue) {
    std::string log;
    // No data flag this time, as the items are real objects that receive messages.
    t_linklist* l = linklist_new();
    linklist_append(l, new_named(&log));
    linklist_append(l, new_named(&log));
    EXPECT_EQ(linklist_methodindex(l, 1, gensym("poke"), (void*)"one"), reinterpret_cast<void*>(5));
    EXPECT_EQ(linklist_methodindex(l, 7, gensym("poke"), (void*)"none"), nullptr);
    // Only the object at index 1 was called; index 7 returned null and logged nothing.
    EXPECT_EQ(log, "poke one;");
    t_hashtab* h = hashtab_new(0);
    hashtab_store(h, gensym("a"), (t_object*)new_named(&log));
    hashtab_storelong(h, gensym("n"), 3);   // data: left alone
    log.clear();
    EXPECT_EQ(hashtab_methodall(h, gensym("poke"), (void*)"all"), KEL_ERR_NONE);
    EXPECT_EQ(log, "poke all;");
    long values = 0;
    // Unlike hashtab_methodall, this visits the stored number as well, hence 2 values against one
    // "poke". The callback must therefore not use its first argument as an object.
    hashtab_objfunall(h, [](t_object*, void* arg) { ++*static_cast<long*>(arg); }, &values);
    EXPECT_EQ(values, 2);
    object_free(h);
    object_free(l);
}

TEST_F(ContainersExtras, HashTablesFindValuesAndWholeEntries) {
    t_hashtab* h = hashtab_new(0);
    hashtab_flags(h, OBJ_FLAG_DATA);
    // This entry gets its flags explicitly, and the lookup below expects them back.
    hashtab_storeflags(h, gensym("one"), (t_object*)P(1), OBJ_FLAG_DATA);
    hashtab_store(h, gensym("two"), (t_object*)P(2));
    void* found = nullptr;
    auto even = [](t_hashtab_entry* e, void*) -> long { return ((intptr_t)e->value % 2) == 0; };
    // Returns an error code, not a position as linklist_findfirst does. When nothing matches, the
    // output is set to null.
    EXPECT_EQ(hashtab_findfirst(h, &found, even, nullptr), KEL_ERR_NONE);
    EXPECT_EQ(found, P(2));
    auto big = [](t_hashtab_entry* e, void*) -> long { return (intptr_t)e->value > 5; };
    EXPECT_NE(hashtab_findfirst(h, &found, big, nullptr), KEL_ERR_NONE);
    EXPECT_EQ(found, nullptr);
    t_hashtab_entry e{};
    // Fills the caller's struct with the key, value, flags and owning table.
    EXPECT_EQ(hashtab_lookupentry(h, gensym("one"), &e), KEL_ERR_NONE);
    EXPECT_EQ(e.key, gensym("one"));
    EXPECT_EQ(e.value, (t_object*)P(1));
    EXPECT_EQ(e.flags, OBJ_FLAG_DATA);
    EXPECT_EQ(e.parent, h);
    EXPECT_NE(hashtab_lookupentry(h, gensym("three"), &e), KEL_ERR_NONE);
    object_free(h);
}

TEST_F(ContainersExtras, SymbolObjectsAreFoundByTheirSymbol) {
    t_linklist* l = linklist_new();
    linklist_append(l, symobject_new(gensym("alpha")));
    t_symobject* beta = symobject_new(gensym("beta"));
    linklist_append(l, beta);
    void* found = nullptr;
    // The list holds the objects, but the search compares the symbol inside each one.
    EXPECT_EQ(linklist_findfirst(l, &found, symobject_linklist_match, gensym("beta")), 1);
    EXPECT_EQ(found, beta);
    EXPECT_EQ(beta->sym, gensym("beta"));
    EXPECT_EQ(linklist_findfirst(l, &found, symobject_linklist_match, gensym("gamma")), -1);
    // Only symbol objects match.
    EXPECT_EQ(symobject_linklist_match(l, gensym("beta")), 0);
    object_free(l);
}

} // namespace
