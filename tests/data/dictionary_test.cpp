/*
 * Tests the dictionary and the containers around it (atom arrays, string objects, a two-way map)
 * through their C interface. The fixture starts the object system before a test body runs, and the
 * test then builds its own data. Ownership is measured, not inspected: counted() makes objects
 * whose release raises a shared counter, and a test compares a reading taken before an operation
 * with one taken after it. Order is checked through keys_of(), which turns the stored keys into
 * plain strings. One test also listens to the hash table inside a dictionary, with g_stores as the
 * log its notify function writes to.
 */
#include <gtest/gtest.h>
#include <limits>
#include <cmath>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "data/dictionary.h"
#include "data/quickmap.h"
#include "tests/support/counting_object.h"
#include "tests/support/post_capture.h"

using keltest::counting_frees;
using keltest::counting_new;

namespace {

struct DictionaryTest : ::testing::Test {
    // The framework makes a new fixture for each test, so obex_init is called repeatedly when
    // several tests run in one process.
    void SetUp() override { obex_init(); }
};

// The caller holds the new object until a container takes it over. Tests compare differences of
// counting_frees(), so frees made by earlier tests do not matter.
t_object* counted(long id = 0) { return reinterpret_cast<t_object*>(counting_new(id)); }
// Symbols are interned: the same text gives the same pointer, which is why tests can compare
// symbols with EXPECT_EQ directly.
t_symbol* S(const char* s) { return gensym(s); }

// The names are copied into strings before the key array is given back, so the result stays valid
// after the dictionary changes or is freed.
std::vector<std::string> keys_of(t_dictionary* d) {
    long n = 0;
    t_symbol** keys = nullptr;
    EXPECT_EQ(dictionary_getkeys(d, &n, &keys), 0);
    std::vector<std::string> out;
    for (long i = 0; i < n; ++i) out.push_back(keys[i]->s_name);
    dictionary_freekeys(d, n, keys);
    return out;
}

}  // namespace

// Sizes must be at least 4, because k0 to k3 are changed by name and the expected list is erased
// at index 3.
TEST_F(DictionaryTest, KeyOrderAfterReplaceAndDelete) {
    // Small dictionaries are scanned, larger ones indexed: both must keep the order.
    for (int size : {4, 8, 9, 17, 40}) {
        SCOPED_TRACE(size);
        t_dictionary* d = dictionary_new();
        std::vector<std::string> expect;
        for (int i = 0; i < size; ++i) {
            std::string k = "k" + std::to_string(i);
            dictionary_appendlong(d, S(k.c_str()), i);
            expect.push_back(k);
        }
        // Replacing keeps the place, whatever the new kind of value.
        dictionary_appendsym(d, S("k1"), S("now a symbol"));
        dictionary_appendstring(d, S("k2"), "now a string");
        // Deleting and storing again puts the key last.
        dictionary_deleteentry(d, S("k0"));
        dictionary_appendfloat(d, S("k0"), 0.5);
        // Chucking removes the entry without freeing its value. The value here is a plain number,
        // so only the effect on the order is tested; ownership has its own test.
        dictionary_chuckentry(d, S("k3"));
        // Index 3 goes before index 0, since erasing k0 first would move k3 to index 2. Size 4
        // ends as k1, k2, k0; size 8 as k1, k2, k4 to k7, k0.
        expect.erase(expect.begin() + 3);
        expect.erase(expect.begin());
        expect.push_back("k0");
        EXPECT_EQ(keys_of(d), expect);
        // One key fewer than were stored: k3 is gone, while k0 was removed and came back. Size 9
        // gives 8.
        EXPECT_EQ(dictionary_getentrycount(d), (t_atom_long)expect.size());
        t_symbol* s = nullptr;
        EXPECT_EQ(dictionary_getsym(d, S("k1"), &s), 0);
        EXPECT_EQ(s, S("now a symbol"));
        double f = 0;
        EXPECT_EQ(dictionary_getfloat(d, S("k0"), &f), 0);
        EXPECT_EQ(f, 0.5);
        EXPECT_FALSE(dictionary_hasentry(d, S("k3")));
        // A cleared dictionary starts its order afresh.
        EXPECT_EQ(dictionary_clear(d), 0);
        // These keys are neither ascending nor descending, so a sorted result could not pass for
        // insertion order.
        for (const char* k : {"z", "a", "m"}) dictionary_appendlong(d, S(k), 1);
        EXPECT_EQ(keys_of(d), (std::vector<std::string>{"z", "a", "m"}));
        EXPECT_FALSE(dictionary_hasentry(d, S("k1")));
        object_free(d);
    }
}

// Runs one operation on one stored object per row. The flag given at storing decides whether the
// dictionary frees the object; chucking hands back even an owned one.
TEST_F(DictionaryTest, OwnershipOfStoredObjects) {
    enum Op { FreeDict, Replace, Delete, Chuck, Clear };
    struct Case {
        const char* name;
        long flags;   // appendobject_flags
        Op op;
        // Frees expected from the operation alone, not from the cleanup after it.
        long freed;
    } cases[] = {
        {"owned, dictionary freed", OBJ_FLAG_OBJ, FreeDict, 1},
        {"owned, replaced", OBJ_FLAG_OBJ, Replace, 1},
        {"owned, deleted", OBJ_FLAG_OBJ, Delete, 1},
        {"owned, chucked", OBJ_FLAG_OBJ, Chuck, 0},
        {"owned, cleared", OBJ_FLAG_OBJ, Clear, 1},
        {"reference, dictionary freed", OBJ_FLAG_REF, FreeDict, 0},
        {"reference, deleted", OBJ_FLAG_REF, Delete, 0},
        {"data, replaced", OBJ_FLAG_DATA, Replace, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        t_dictionary* d = dictionary_new();
        t_object* o = counted();
        ASSERT_EQ(dictionary_appendobject_flags(d, S("o"), o, c.flags), 0);
        // Read after the store and right before the operation, so that nothing else falls into the
        // difference.
        long before = counting_frees();
        switch (c.op) {
            // Setting d to null keeps the cleanup below from freeing the dictionary twice.
            case FreeDict: object_free(d); d = nullptr; break;
            case Replace: dictionary_appendlong(d, S("o"), 1); break;
            case Delete: EXPECT_EQ(dictionary_deleteentry(d, S("o")), 0); break;
            case Chuck: EXPECT_EQ(dictionary_chuckentry(d, S("o")), 0); break;
            case Clear: EXPECT_EQ(dictionary_clear(d), 0); break;
        }
        EXPECT_EQ(counting_frees() - before, c.freed);
        if (d) object_free(d);
        // When the operation freed nothing, the object is still the test's to free. It goes after
        // the dictionary, so no entry is left pointing at freed memory.
        if (!c.freed) object_free(o);
    }
}

TEST_F(DictionaryTest, OwnershipThroughArraysAndChildren) {
    long before = counting_frees();
    t_dictionary* d = dictionary_new();
    t_atom av[2];
    atom_setobj(av, counted());
    atom_setlong(av + 1, 3);
    // Flags 0: the array made for the list frees its objects.
    dictionary_appendatoms_flags(d, S("owns"), 2, av, 0);
    // Bit 0: it does not.
    t_object* kept = counted();
    // Overwrites the first atom. The object it held is now reached only through the array stored
    // under "owns", which frees it with the dictionary.
    atom_setobj(av, kept);
    dictionary_appendatoms_flags(d, S("refers"), 2, av, OBJ_FLAG_REF);
    // A plain copy leaves object atoms with the caller.
    dictionary_appendatoms(d, S("copy"), 2, av);
    // A child dictionary belongs to its parent, and so does what it holds.
    t_dictionary* child = dictionary_new();
    dictionary_appendobject(child, S("deep"), counted());
    EXPECT_EQ(dictionary_appenddictionary(d, S("child"), (t_object*)child), 0);
    // A dictionary cannot become its own child; the call answers -1.
    EXPECT_EQ(dictionary_appenddictionary(d, S("self"), (t_object*)d), -1);
    // The wrong kind of object is refused. The child stays owned by its "child" entry alone, so
    // freeing d releases it once.
    EXPECT_EQ(dictionary_appendatomarray(d, S("notarray"), (t_object*)child), -1);
    // Storing the object an entry already holds keeps it alive.
    t_object* same = counted();
    dictionary_appendobject(d, S("same"), same);
    dictionary_appendobject(d, S("same"), same);
    // Nothing has been freed up to here, which covers the second store of "same": replacing a
    // value with itself must not release it.
    EXPECT_EQ(counting_frees(), before);
    object_free(d);
    EXPECT_EQ(counting_frees() - before, 3);   // owned array atom, child's object, "same"
    // Two entries held this object, "refers" and "copy", and neither freed it, so the caller does.
    object_free(kept);
}

// The second store replaces the first block, so both ways of releasing are run: by replacement and
// by freeing the dictionary. The capture is set up first, so an error posted by either one is
// seen.
TEST_F(DictionaryTest, MemoryBlocksAreFreedAsMemory) {
    keltest::PostCapture posts;
    t_dictionary* d = dictionary_new();
    dictionary_appendobject_flags(d, S("block"), (t_object*)sysmem_newptr(64), OBJ_FLAG_MEMORY);
    dictionary_appendobject_flags(d, S("block"), (t_object*)sysmem_newptr(64), OBJ_FLAG_MEMORY);
    object_free(d);
    EXPECT_TRUE(posts.texts(POST_KIND_ERROR).empty());
}

TEST_F(DictionaryTest, ReadersOfEachKind) {
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, S("int"), 42);
    dictionary_appendfloat(d, S("float"), 2.75);
    dictionary_appendsym(d, S("sym"), S("hello"));
    dictionary_appendstring(d, S("text"), "a string");
    t_atom list[3];
    atom_setlong(list, 7);
    atom_setfloat(list + 1, 1.5);
    atom_setsym(list + 2, S("x"));
    dictionary_appendatoms(d, S("list"), 3, list);
    // These atoms are filled in by hand, type tag and value, to get kinds that the setters used
    // above do not make.
    t_atom special[3];
    special[0].a_type = A_SEMI;
    special[0].a_w.w_long = 0;
    special[1].a_type = A_DOLLAR;
    special[1].a_w.w_long = 2;
    special[2].a_type = A_DOLLAR;
    special[2].a_w.w_long = 12;
    dictionary_appendatom(d, S("semi"), special);
    dictionary_appendatom(d, S("dollar"), special + 1);
    dictionary_appendatom(d, S("bigdollar"), special + 2);
    // Floats past the integer range read as its ends, NaN as 0 (the sanitizer checks no UB).
    dictionary_appendfloat(d, S("huge"), 5e50);
    // 5e50 is far outside a 64-bit integer, which ends near 9.2e18, so a bare cast would be
    // undefined behaviour.
    dictionary_appendfloat(d, S("-huge"), -5e50);
    dictionary_appendfloat(d, S("nan"), std::nan(""));

    // Numbers are cut, not rounded (2.75 reads as 2), and a list answers with its first atom.
    struct LongCase { const char* key; t_kel_err err; t_atom_long value; } longs[] = {
        {"int", 0, 42}, {"float", 0, 2}, {"list", 0, 7}, {"missing", -1, -99},
        {"huge", 0, std::numeric_limits<t_atom_long>::max()}, {"-huge", 0, std::numeric_limits<t_atom_long>::min()},
        {"nan", 0, 0}};
    for (auto& c : longs) {
        // The start value shows what a failed lookup does: the "missing" row expects -99, so the
        // output must be left alone.
        t_atom_long v = -99;
        EXPECT_EQ(dictionary_getlong(d, S(c.key), &v), c.err) << c.key;
        EXPECT_EQ(v, c.value) << c.key;
    }
    // A dollar atom holding 2 reads as "$2", but one holding 12 reads as "$0". The "missing" row
    // expects the start text to survive.
    struct StringCase { const char* key; t_kel_err err; const char* text; } strings[] = {
        {"text", 0, "a string"}, {"sym", 0, "hello"}, {"semi", 0, ";"}, {"dollar", 0, "$2"},
        {"bigdollar", 0, "$0"}, {"int", 0, ""}, {"missing", -1, "unset"}};
    for (auto& c : strings) {
        const char* t = "unset";
        EXPECT_EQ(dictionary_getstring(d, S(c.key), &t), c.err) << c.key;
        EXPECT_STREQ(t, c.text) << c.key;
    }
    // A string entry read as a symbol becomes one.
    t_symbol* s = nullptr;
    // This read changes the entry: the stored string object gives way to a symbol, as the
    // entryisstring check shows.
    EXPECT_EQ(dictionary_getsym(d, S("text"), &s), 0);
    EXPECT_EQ(s, S("a string"));
    EXPECT_FALSE(dictionary_entryisstring(d, S("text")));
    // A wrong kind differs from a missing key: the call fails and still writes its output, which
    // held "a string" until now.
    EXPECT_EQ(dictionary_getsym(d, S("int"), &s), -1);
    EXPECT_EQ(s, S(""));

    // Defaults when missing or of the wrong kind, with the lookup's error.
    t_atom_long l = 0;
    EXPECT_NE(dictionary_getdeflong(d, S("missing"), &l, 5), 0);
    EXPECT_EQ(l, 5);
    t_symbol* ds = nullptr;
    // The key exists but holds a number, so the fallback is used just as for a missing key, and
    // the error is still reported.
    EXPECT_NE(dictionary_getdefsym(d, S("int"), &ds, S("fallback")), 0);
    EXPECT_EQ(ds, S("fallback"));
    double df = 0;
    // The entry is present and of the right kind, so the default of 9 is ignored.
    EXPECT_EQ(dictionary_getdeffloat(d, S("float"), &df, 9), 0);
    EXPECT_EQ(df, 2.75);

    long ac = 0;
    t_atom* av = nullptr;
    EXPECT_EQ(dictionary_getatoms(d, S("list"), &ac, &av), 0);
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(atom_getsym(av + 2), S("x"));
    // Reuses ac and av. Unlike the pointer from getatoms above, this block belongs to the caller
    // and must be released with sysmem_freeptr.
    EXPECT_EQ(dictionary_copyatoms(d, S("list"), &ac, &av), 0);
    EXPECT_EQ(ac, 3);
    av[0].a_w.w_long = 1000;   // the copy is the caller's
    sysmem_freeptr(av);
    // The stored list still starts with 7, so writing 1000 into the copy did not reach it.
    EXPECT_EQ(dictionary_getlong(d, S("list"), &l), 0);
    EXPECT_EQ(l, 7);

    // Starts as a non-null value so that the null check proves the failing call wrote to it.
    t_object* o = (t_object*)1;
    EXPECT_EQ(dictionary_getobject(d, S("int"), &o), -1);
    EXPECT_EQ(o, nullptr);
    t_object* list_obj = nullptr;
    // Asking for a dictionary where an atom array is stored fails with -1, yet the output receives
    // the array. Callers must therefore check the error, not the pointer.
    EXPECT_EQ(dictionary_getdictionary(d, S("list"), &o), -1);
    EXPECT_EQ(dictionary_getatomarray(d, S("list"), &list_obj), 0);
    EXPECT_EQ(o, list_obj);   // the other kind of value, still handed out
    EXPECT_TRUE(dictionary_entryisatomarray(d, S("list")));
    object_free(d);
}

TEST_F(DictionaryTest, ClonesAreDeepAndOrdered) {
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, S("z"), 1);
    t_dictionary* child = dictionary_new();
    dictionary_appendstring(child, S("name"), "inner");
    dictionary_appenddictionary(d, S("a"), (t_object*)child);
    t_atom l[2];
    atom_setlong(l, 1);
    atom_setlong(l + 1, 2);
    dictionary_appendatoms(d, S("m"), 2, l);

    t_dictionary* c = dictionary_clone(d);
    EXPECT_EQ(keys_of(c), (std::vector<std::string>{"z", "a", "m"}));
    t_object* cchild = nullptr;
    ASSERT_EQ(dictionary_getdictionary(c, S("a"), &cchild), 0);
    // The nested dictionary is a new object, not a second pointer to the same child.
    EXPECT_NE(cchild, (t_object*)child);
    object_free(d);   // the clone owns its own copies
    const char* t = nullptr;
    EXPECT_EQ(dictionary_getstring((t_dictionary*)cchild, S("name"), &t), 0);
    EXPECT_STREQ(t, "inner");

    t_dictionary* target = dictionary_new();
    dictionary_appendlong(target, S("old"), 1);
    // Cloning into an existing dictionary replaces its contents: "old" is gone from the key list
    // checked next.
    EXPECT_EQ(dictionary_clone_to_existing(c, target), 0);
    EXPECT_EQ(keys_of(target), (std::vector<std::string>{"z", "a", "m"}));
    EXPECT_EQ(dictionary_clone_to_existing(target, target), -1);

    t_dictionary* partial = dictionary_new();
    dictionary_appendlong(partial, S("m"), 99);
    // Adds just the keys that partial lacks. "m" keeps its first place and its value 99, then "z"
    // and "a" follow in the order of the source.
    EXPECT_EQ(dictionary_copyunique(partial, c), 0);
    EXPECT_EQ(keys_of(partial), (std::vector<std::string>{"m", "z", "a"}));
    t_atom_long m = 0;
    dictionary_getlong(partial, S("m"), &m);
    EXPECT_EQ(m, 99);
    for (t_dictionary* x : {c, target, partial}) object_free(x);
}

TEST_F(DictionaryTest, NamedDictionariesAreFreedWithTheLastReference) {
    t_dictionary* d = dictionary_new();
    dictionary_appendobject(d, S("payload"), counted());
    t_symbol* name = nullptr;
    // The name goes in as null and comes back filled, so the caller learns which name was given.
    ASSERT_EQ(dictobj_register(d, &name), d);
    ASSERT_NE(name, nullptr);
    EXPECT_NE(name->s_name[0], 0);   // a unique name was made
    EXPECT_EQ(dictobj_namefromptr(d), name);

    t_dictionary* a = dictobj_findregistered_retain(name);
    t_dictionary* b = dictobj_findregistered_retain(name);
    EXPECT_EQ(a, d);
    EXPECT_EQ(b, d);
    // One reference from registering and two from the lookups.
    EXPECT_EQ(dictobj_refcount(d), 3);
    long before = counting_frees();
    dictobj_release(a);
    dictobj_release(b);
    EXPECT_EQ(counting_frees(), before);
    // A successful lookup retains again, taking the count from 1 to 2, so two releases follow.
    EXPECT_EQ(dictobj_findregistered_retain(name), d);
    dictobj_release(d);
    dictobj_release(d);   // the registrant's reference: the last
    EXPECT_EQ(counting_frees() - before, 1);
    EXPECT_EQ(dictobj_findregistered_retain(name), nullptr);
    EXPECT_EQ(dictobj_release(d), -1);   // no longer known, not touched

    // A taken name answers the dictionary that has it.
    t_dictionary* first = dictionary_new();
    t_symbol* shared = S("kel_test_shared");
    ASSERT_EQ(dictobj_register(first, &shared), first);
    t_dictionary* second = dictionary_new();
    // The lookup inside registering also retains: the count of first goes from 1 to 2. second
    // stays unregistered with a count of 0, so it is freed directly and not released.
    EXPECT_EQ(dictobj_register(second, &shared), first);
    EXPECT_EQ(dictobj_refcount(first), 2);
    EXPECT_EQ(dictobj_refcount(second), 0);
    object_free(second);
    // Freeing a registered dictionary outright also forgets its name.
    object_free(first);
    EXPECT_EQ(dictobj_findregistered_retain(shared), nullptr);
}

namespace {
// Kept outside the test because the notify function is a plain function and captures nothing. The
// test clears it before the stores it wants to see.
std::vector<std::string> g_stores;
// The object header must come first, since the object system handles a pointer to this struct as a
// t_object.
struct Watcher {
    t_object ob;
};
void* watcher_notify(Watcher*, t_symbol*, t_symbol* msg, t_object*, void* data) {
    // data is read as a symbol for this message only; with other messages it is not touched, as it
    // may be something else.
    if (msg == gensym("hashtab_entry_new")) g_stores.push_back(((t_symbol*)data)->s_name);
    return nullptr;
}
}  // namespace

TEST_F(DictionaryTest, InnerHashTableTellsOfEveryStore) {
    // A static local, so the class is built and registered once per process even if the test is
    // repeated.
    static t_class* c = [] {
        t_class* k = class_new("kel_test_watcher", nullptr, nullptr, sizeof(Watcher), nullptr, 0);
        class_addmethod(k, (method)(void*)watcher_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    t_dictionary* d = dictionary_new();
    // Stored before the watcher is attached, so it counts towards the table size but does not
    // appear in g_stores.
    dictionary_appendlong(d, S("before"), 1);
    t_hashtab* t = dictionary_gethashtab(d);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(hashtab_getsize(t), 1);
    t_object* w = (t_object*)object_alloc(c);
    object_attach_byptr_register(w, t, gensym("nobox"));
    g_stores.clear();
    dictionary_appendlong(d, S("a"), 1);
    dictionary_appendsym(d, S("a"), S("replaced"));
    dictionary_appendstring(d, S("b"), "text");
    // "a" appears twice because replacing a value is announced like a new store.
    EXPECT_EQ(g_stores, (std::vector<std::string>{"a", "a", "b"}));
    dictionary_deleteentry(d, S("a"));
    EXPECT_EQ(hashtab_getsize(t), 2);
    // The dictionary goes first, so the watcher is still alive should the table send notices while
    // it is freed.
    object_free(d);
    object_free(w);
}

// Text after an @ is the key and what follows is its value: one word gives a single atom, several
// give a list, and quotes keep "a b" together as one symbol.
TEST_F(DictionaryTest, AttributeTextBecomesEntries) {
    t_dictionary* d = dictionary_sprintf("@kelclass %s @patching_rect %d %d %d %d @text \"a b\" @empty", "toggle", 10,
                                         20, 30, 40);
    ASSERT_NE(d, nullptr);
    // A name without values makes no entry.
    EXPECT_EQ(keys_of(d), (std::vector<std::string>{"kelclass", "patching_rect", "text"}));
    t_symbol* s = nullptr;
    EXPECT_EQ(dictionary_getsym(d, S("kelclass"), &s), 0);
    EXPECT_EQ(s, S("toggle"));
    long ac = 0;
    t_atom* av = nullptr;
    EXPECT_EQ(dictionary_getatoms(d, S("patching_rect"), &ac, &av), 0);
    ASSERT_EQ(ac, 4);
    EXPECT_EQ(atom_getlong(av + 3), 40);
    EXPECT_EQ(dictionary_getsym(d, S("text"), &s), 0);
    EXPECT_EQ(s, S("a b"));
    object_free(d);
}

TEST_F(DictionaryTest, ReplaceArgsFillsPlaceholders) {
    t_dictionary* d = dictionary_new();
    long n = 0;
    t_atom* parsed = nullptr;
    text_toatoms("#1 plain #2 #3 #2-suffix", &n, &parsed);
    dictionary_appendatoms(d, S("args"), n, parsed);
    // The dictionary keeps its own atoms, so the parsed block can go at once.
    sysmem_freeptr(parsed);
    t_atom args[2];
    atom_setlong(args, 5);
    atom_setsym(args + 1, S("two"));
    long prevac = 0;
    t_atom* prevav = nullptr;
    // Answers 1 when something was replaced and hands over the atoms as they were before, which
    // the caller must free.
    EXPECT_EQ(dictionary_replaceargs(d, S("args"), 2, args, '#', 0, &prevac, &prevav), 1);
    ASSERT_EQ(prevac, 5);
    EXPECT_EQ(atom_getsym(prevav), S("#1"));
    sysmem_freeptr(prevav);
    long ac = 0;
    t_atom* av = nullptr;
    dictionary_getatoms(d, S("args"), &ac, &av);
    ASSERT_EQ(ac, 5);
    // A placeholder that fills the whole atom takes the argument with its type, so 5 stays a
    // number. Inside longer text, as in "#2-suffix", it is replaced as text.
    EXPECT_EQ(atom_getlong(av), 5);
    EXPECT_EQ(atom_getsym(av + 1), S("plain"));
    EXPECT_EQ(atom_getsym(av + 2), S("two"));
    EXPECT_EQ(atom_getsym(av + 3), S("#3"));   // no third argument: left alone
    EXPECT_EQ(atom_getsym(av + 4), S("two-suffix"));
    // Nothing left to replace.
    EXPECT_EQ(dictionary_replaceargs(d, S("args"), 0, nullptr, '#', 0, &prevac, &prevav), 0);
    // prevav still held the address freed above; the null shows that the call resets it when there
    // is nothing to hand over.
    EXPECT_EQ(prevav, nullptr);
    object_free(d);
}

TEST_F(DictionaryTest, AtomArrayEditing) {
    t_atom a[4];
    for (int i = 0; i < 4; ++i) atom_setlong(a + i, i + 1);
    t_atomarray* x = atomarray_new(4, a);
    // Asks for the atoms afresh on each call, because an edit may move the storage.
    auto values = [&] {
        long ac = 0;
        t_atom* av = nullptr;
        atomarray_getatoms(x, &ac, &av);
        std::vector<t_atom_long> out;
        for (long i = 0; i < ac; ++i) out.push_back(atom_getlong(av + i));
        return out;
    };
    // Closes the gap over index 1 without changing the size: 3 and 4 move down and the last slot
    // keeps its old 4.
    atomarray_shift(x, 1, -1);
    EXPECT_EQ(values(), (std::vector<t_atom_long>{1, 3, 4, 4}));
    // The other way: 3 and 4 move up from index 1, the last 4 falls off, and index 1 keeps its old
    // value until something is written there.
    atomarray_shift(x, 1, 1);
    EXPECT_EQ(values(), (std::vector<t_atom_long>{1, 3, 3, 4}));
    t_atom z;
    atom_setlong(&z, 0);
    // Inserts at the front, giving 0 1 3 3 4. Chucking index 2 leaves 0 1 3 4, and the append adds
    // 1 and 2.
    atomarray_insertatom(x, &z);
    atomarray_chuckindex(x, 2);
    atomarray_appendatoms(x, 2, a);
    EXPECT_EQ(values(), (std::vector<t_atom_long>{0, 1, 3, 4, 1, 2}));
    t_atom got;
    // Valid indexes run from 0 to 5 here, so 6 is just past the end.
    EXPECT_EQ(atomarray_getindex(x, 6, &got), -1);
    EXPECT_EQ(atomarray_getsize(x), 6);
    object_free(x);

    // Flag 1 frees the objects it holds, on clear and on free.
    long before = counting_frees();
    t_atom objs[2];
    atom_setobj(objs, counted());
    atom_setobj(objs + 1, counted());
    t_atomarray* owner = atomarray_new(2, objs);
    atomarray_flags(owner, ATOMARRAY_FLAG_FREECHILDREN);
    atomarray_clear(owner);
    EXPECT_EQ(counting_frees() - before, 2);
    t_atom one;
    atom_setobj(&one, counted());
    atomarray_appendatom(owner, &one);
    // Setting the atoms it already holds keeps their objects; dropped ones go.
    t_atom two[2];
    two[0] = one;
    atom_setobj(two + 1, counted());
    // The first atom is held by both the old and the new contents, so its object must survive the
    // change.
    atomarray_setatoms(owner, 2, two);
    EXPECT_EQ(counting_frees() - before, 2);
    // Now the first object is dropped and freed, while the second is kept and moves to index 0.
    atomarray_setatoms(owner, 1, two + 1);
    EXPECT_EQ(counting_frees() - before, 3);
    // Its own atoms appended to itself.
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(owner, &ac, &av);
    // Freeing is switched off before the same object is stored many times; otherwise the array
    // would free it once per copy.
    atomarray_flags(owner, 0);
    for (int i = 0; i < 5; ++i) {
        // The pointer is fetched again in each round, since the last append may have moved the
        // block. The size doubles from 1 to 2, 4, 8, 16 and 32.
        atomarray_getatoms(owner, &ac, &av);
        atomarray_appendatoms(owner, ac, av);
    }
    EXPECT_EQ(atomarray_getsize(owner), 32);
    atomarray_getatoms(owner, &ac, &av);
    for (long i = 0; i < ac; ++i) EXPECT_EQ(av[i].a_w.w_obj, two[1].a_w.w_obj);
    object_free(owner);
    object_free(two[1].a_w.w_obj);
    // Two freed by the clear, one dropped by setatoms, and one freed by hand just above.
    EXPECT_EQ(counting_frees() - before, 4);
}

TEST_F(DictionaryTest, StringObjects) {
    t_string* s = string_new("abc");
    EXPECT_STREQ(string_getptr(s), "abc");
    std::string big(1000, 'x');
    string_append(s, big.c_str());
    // The text needs 3 + 1000 characters and a terminator, 1004 bytes in all.
    EXPECT_GE(s->s_size, 1004 + 512);   // grown with room to spare
    // The source lies in the buffer that has to grow, so the append must cope with that buffer
    // moving. 1003 characters become 2006.
    string_append(s, string_getptr(s));  // its own text
    EXPECT_EQ(std::strlen(string_getptr(s)), 2006u);
    string_chop(s, 2000);
    EXPECT_STREQ(string_getptr(s), "abcxxx");
    string_clear(s);
    string_append(s, "caf\xc3\xa9s");
    // The text is 6 bytes but 5 characters, as the accented letter takes two bytes. Dropping two
    // characters removes 3 bytes.
    string_chop(s, 2);   // characters, not bytes
    EXPECT_STREQ(string_getptr(s), "caf");
    string_clear(s);
    string_append(s, "abcxxx");
    // Chopping more than the 6 characters present empties the string and does not fail.
    string_chop(s, 100);
    EXPECT_STREQ(string_getptr(s), "");
    string_append(s, "again");
    string_clear(s);
    EXPECT_STREQ(string_getptr(s), "");
    string_clear(nullptr);
    object_free(s);
    t_string* empty = string_new(nullptr);
    EXPECT_STREQ(string_getptr(empty), "");
    object_free(empty);
}

TEST_F(DictionaryTest, QuickmapBothWays) {
    t_quickmap* m = (t_quickmap*)object_new_typed(gensym("nobox"), gensym("quickmap"), 0, nullptr);
    ASSERT_NE(m, nullptr);
    // The keys in this test are symbols and numbers cast to pointers, not objects that the map
    // could free.
    object_method(m, gensym("readonly"), (void*)1);
    struct { const char* name; long ticks; } notes[] = {{"1n", 1920}, {"4n", 480}, {"8nt", 160}, {"128n", 15}};
    for (auto& n : notes) object_method(m, gensym("add"), gensym(n.name), (void*)n.ticks);
    for (auto& n : notes) {
        void* v = nullptr;
        EXPECT_EQ(quickmap_lookup_key1(m, gensym(n.name), &v), 0);
        EXPECT_EQ((long)v, n.ticks);
        // The second key leads back to the first: 480 gives "4n", as "4n" gave 480.
        EXPECT_EQ(quickmap_lookup_key2(m, (void*)n.ticks, &v), 0);
        EXPECT_EQ(v, gensym(n.name));
    }
    void* v = nullptr;
    EXPECT_NE(quickmap_lookup_key1(m, gensym("3n"), &v), 0);
    // Re-adding a first key drops its old partner.
    quickmap_add(m, gensym("4n"), (void*)481);
    EXPECT_NE(quickmap_lookup_key2(m, (void*)480, &v), 0);
    // Dropping a pair removes it from both directions, which the two lookups below check.
    quickmap_drop(m, gensym("1n"), (void*)1920);
    EXPECT_NE(quickmap_lookup_key1(m, gensym("1n"), &v), 0);
    EXPECT_NE(quickmap_lookup_key2(m, (void*)1920, &v), 0);
    object_free(m);
}

TEST_F(DictionaryTest, DumpPostsEveryEntry) {
    t_dictionary* d = dictionary_fromjson("{\"name\" : \"osc\", \"rect\" : [ 1, 2.5 ], \"sub\" : {\"k\" : 3}}");
    ASSERT_NE(d, nullptr);
    // Starts after parsing, so that only what the dump posts is compared.
    keltest::PostCapture posts;
    dictionary_dump(d, 1, 1);
    EXPECT_EQ(posts.texts(), (std::vector<std::string>{"name: osc", "rect: 1 2.5", "sub:", "  k: 3"}));
    posts.clear();
    // With 0 as second argument the child is named but not entered; with 1 its entries follow,
    // indented by two spaces.
    dictionary_dump(d, 0, 1);
    EXPECT_EQ(posts.texts(), (std::vector<std::string>{"name: osc", "rect: 1 2.5", "sub: <dictionary>"}));
    object_free(d);
}

TEST_F(DictionaryTest, FunallWalksKeyOrderAndSurvivesDeletion) {
    t_dictionary* d = dictionary_new();
    for (const char* k : {"e", "d", "c", "b", "a"}) dictionary_appendlong(d, S(k), 1);
    // Carries the dictionary and the log to the callback, which must be a lambda without captures
    // to become a plain function pointer.
    struct Walk {
        t_dictionary* d;
        std::vector<std::string> seen;
    } w{d, {}};
    // Visiting "d" deletes "c" (not yet visited) and "e" (already visited).
    dictionary_funall(d, (method)(void*)+[](t_dictionary_entry* e, Walk* w) -> void* {
        w->seen.push_back(e->key->s_name);
        if (e->key == gensym("d")) {
            dictionary_deleteentry(w->d, gensym("c"));
            dictionary_deleteentry(w->d, gensym("e"));
        }
        return nullptr;
    }, &w);
    // "c" is skipped because it was deleted before its turn, while "e" had already been seen. The
    // walk must not depend on the entry it stands on keeping its neighbours.
    EXPECT_EQ(w.seen, (std::vector<std::string>{"e", "d", "b", "a"}));
    EXPECT_EQ(keys_of(d), (std::vector<std::string>{"d", "b", "a"}));
    object_free(d);
}

TEST_F(DictionaryTest, ThreadsShareOneDictionary) {
    t_dictionary* d = dictionary_new();
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([d, t] {
            for (int i = 0; i < 300; ++i) {
                std::string k = "t" + std::to_string(t) + "_" + std::to_string(i);
                dictionary_appendlong(d, gensym(k.c_str()), i);
                // All four threads replace this one entry, whereas the numbered keys belong to one
                // thread each.
                dictionary_appendstring(d, gensym("shared"), k.c_str());
                if (i % 3 == 0) dictionary_deleteentry(d, gensym(k.c_str()));
                const char* text = nullptr;
                // The text is not looked at, since another thread may replace the entry as soon as
                // the call returns.
                dictionary_getstring(d, gensym("shared"), &text);
            }
        });
    for (auto& t : ts) t.join();
    // Of 300 keys per thread, the 100 whose number divides by 3 are deleted and 200 stay; "shared"
    // adds one.
    EXPECT_EQ(dictionary_getentrycount(d), 4 * 200 + 1);
    auto keys = keys_of(d);
    EXPECT_EQ(keys.size(), 4u * 200 + 1);
    object_free(d);
}

TEST_F(DictionaryTest, ContainersAreMadeByNameAndAnswerMessages) {
    t_atom av[3];
    atom_setlong(av, 1);
    atom_setsym(av + 1, S("two"));
    atom_setfloat(av + 2, 3.5);
    auto* arr = (t_atomarray*)object_new_typed(S("nobox"), S("atomarray"), 3, av);
    ASSERT_NE(arr, nullptr);
    EXPECT_TRUE(object_isatomarray(arr));
    EXPECT_EQ(atomarray_getsize(arr), 3);
    object_free(arr);

    auto* str = (t_string*)object_new_typed(S("nobox"), S("string"), 0, nullptr);
    ASSERT_NE(str, nullptr);
    t_atom words[2];
    atom_setsym(words, S("hello"));
    atom_setlong(words + 1, 42);
    // The atoms are joined into one text with a space between them, numbers included.
    object_method_typed(str, S("setvaluetext"), 2, words, nullptr);
    EXPECT_STREQ((const char*)object_method(str, S("getptr")), "hello 42");
    object_free(str);

    t_dictionary* d = (t_dictionary*)object_new_typed(S("nobox"), S("dictionary"), 0, nullptr);
    ASSERT_NE(d, nullptr);
    dictionary_appendlong(d, S("b"), 1);
    dictionary_appendlong(d, S("a"), 2);
    long n = 0;
    t_symbol** keys = nullptr;
    object_method(d, S("getkeys"), &n, &keys);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(keys[0], S("b"));
    // The count is passed as a pointer-sized argument because the message call takes untyped
    // arguments.
    object_method(d, S("freekeys"), (void*)n, keys);
    for (const char* cls : {"hashtab", "linklist", "quickmap", "jsonreader", "jsonwriter"}) {
        t_object* o = (t_object*)object_new_typed(S("nobox"), S(cls), 0, nullptr);
        // A failure here does not end the test, so the remaining class names are still tried.
        EXPECT_NE(o, nullptr) << cls;
        if (o) object_free(o);
    }
    object_free(d);
}
