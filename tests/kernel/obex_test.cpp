// The per-object extra table: ownership flags, fixed slots, replacement and removal,
// the dumpout outlet, reference counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/kel.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/post_capture.h"

using keltest::KernelTest;

namespace {

// Each test stores values in a Holder's extra table, then frees the Holder or takes entries out
// and checks what went with it. Counted objects are the stored values, and their free routine
// bumps this counter, so tests reset it just before the step they measure. The bool parameter runs
// every test twice, with the Holder class naming one of its own fields for the table and without.
// Values the table does not own must be freed by the test itself.
long g_counted_frees = 0;

struct Counted {
    t_object ob;
};

// Built on the first call and kept for the whole process, so each test shares one registered
// class.
t_class* counted_class() {
    static t_class* c = [] {
        // The unary plus turns the captureless lambda into a plain function pointer, which can
        // then be cast to method.
        t_class* k = class_new("kccounted", nullptr, (method) + [](Counted*) { ++g_counted_frees; }, sizeof(Counted),
                               nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

struct Holder {
    t_object ob;
    void* obex;
    void* dumpout;
};

void* holder_anything(Holder* x, t_symbol* s, long ac, t_atom* av);

// Caches one class per flag value, indexed by the bool, so each name is registered once however
// many tests ask for it.
t_class* holder_class(bool with_offset) {
    static t_class* c[2] = {nullptr, nullptr};
    if (!c[with_offset]) {
        t_class* k = class_new(with_offset ? "kcholder-offset" : "kcholder-side", nullptr, nullptr, sizeof(Holder),
                               nullptr, 0);
        // Only this class tells the kernel that the table pointer lives in Holder::obex; for the
        // other class the field stays unused and the kernel has to keep the table elsewhere.
        if (with_offset) class_obexoffset_set(k, offsetof(Holder, obex));
        class_register(gensym("nobox"), k);
        c[with_offset] = k;
    }
    return c[with_offset];
}

class Obex : public KernelTest, public ::testing::WithParamInterface<bool> {};

// Only OBJ_FLAG_OBJ passes the stored object to the owner; REF and DATA leave it with the caller.
TEST_P(Obex, OwnershipFlagsDecideWhatGoesWithTheOwner) {
    struct Case {
        long flags;
        bool freed;
    } cases[] = {{OBJ_FLAG_OBJ, true}, {OBJ_FLAG_REF, false}, {OBJ_FLAG_DATA, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        auto* h = static_cast<Holder*>(object_alloc(holder_class(GetParam())));
        auto* v = static_cast<Counted*>(object_alloc(counted_class()));
        void* block = sysmem_newptr(64);
        ASSERT_EQ(object_obex_storeflags(h, gensym("kept"), v, c.flags), 0);
        ASSERT_EQ(object_obex_storeflags(h, gensym("block"), block, OBJ_FLAG_MEMORY), 0);  // released with the owner
        t_object* got = nullptr;
        EXPECT_EQ(object_obex_lookup(h, gensym("kept"), &got), 0);
        EXPECT_EQ(got, &v->ob);
        // Reset after the lookup, so the count covers nothing but the frees caused by freeing the
        // owner.
        g_counted_frees = 0;
        object_free(h);
        EXPECT_EQ(g_counted_frees, c.freed ? 1 : 0);
        // An object that was not owned is still alive here and is the test's to free; an owned one
        // has already gone with h, and a second free would hit a dead object.
        if (!c.freed) object_free(v);
    }
}

TEST_P(Obex, ReplacingReleasesTheOldValueAndChuckingReleasesNothing) {
    auto* h = static_cast<Holder*>(object_alloc(holder_class(GetParam())));
    auto* a = static_cast<Counted*>(object_alloc(counted_class()));
    auto* b = static_cast<Counted*>(object_alloc(counted_class()));
    g_counted_frees = 0;
    object_obex_store(h, gensym("k"), &a->ob);
    object_obex_store(h, gensym("k"), &b->ob);  // a is owned and replaced: freed
    EXPECT_EQ(g_counted_frees, 1);
    EXPECT_EQ(object_obex_chuck(h, gensym("k")), 0);
    EXPECT_EQ(object_obex_chuck(h, gensym("k")), -1);
    // Starts non-null so that the null check below proves a failed lookup clears the output and
    // does not merely leave it alone.
    t_object* got = &a->ob;
    EXPECT_EQ(object_obex_lookup(h, gensym("k"), &got), -1);
    EXPECT_EQ(got, nullptr);
    object_free(h);
    EXPECT_EQ(g_counted_frees, 1);  // b was chucked: still the caller's
    object_free(b);

    // Numbers and symbols; fixed slots hold references only.
    h = static_cast<Holder*>(object_alloc(holder_class(GetParam())));
    auto* patcher = static_cast<Counted*>(object_alloc(counted_class()));
    object_obex_storelong(h, gensym("n"), -42);
    object_obex_storesym(h, gensym("s"), gensym("sym"));
    // The same call that took ownership under "k" takes none under "#P": the count stays 0 when h
    // is freed, and patcher is freed by hand below.
    object_obex_store(h, gensym("#P"), &patcher->ob);
    t_atom_long n = 0;
    t_symbol* s = nullptr;
    EXPECT_EQ(object_obex_lookuplong(h, gensym("n"), &n), 0);
    EXPECT_EQ(n, -42);
    EXPECT_EQ(object_obex_lookupsym(h, gensym("s"), &s), 0);
    EXPECT_EQ(s, gensym("sym"));
    // n still holds -42 from the lookup above, so reading 0 afterwards shows that a miss
    // overwrites it.
    EXPECT_EQ(object_obex_lookuplong(h, gensym("nothing"), &n), -1);
    EXPECT_EQ(n, 0);
    g_counted_frees = 0;
    object_free(h);
    EXPECT_EQ(g_counted_frees, 0);
    object_free(patcher);
}

std::vector<std::string> g_dumped;
// Logs the message name and the argument count, so the message state with two atoms becomes "state
// 2".
void* holder_anything(Holder*, t_symbol* s, long ac, t_atom*) {
    g_dumped.push_back(std::string(s->s_name) + " " + std::to_string(ac));
    return nullptr;
}

// The usual dumpout: an outlet of the object stored as owned.
TEST_P(Obex, OwnedDumpoutOutletIsFreedOnce) {
    static t_class* sink = [] {
        t_class* k = class_new("kcdumpsink", nullptr, nullptr, sizeof(Holder), nullptr, 0);
        class_addmethod(k, (method)holder_anything, "anything", A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* h = static_cast<Holder*>(object_alloc(holder_class(GetParam())));
    auto* r = static_cast<Holder*>(object_alloc(sink));
    void* out = outlet_new(h, nullptr);
    // The outlet is now reachable from h twice, as one of its outlets and as an owned table entry,
    // yet freeing h must free it once.
    object_obex_store(h, gensym("dumpout"), static_cast<t_object*>(out));
    outlet_add(out, r);
    g_dumped.clear();
    t_atom a[2];
    atom_setlong(a, 1);
    atom_setlong(a + 1, 2);
    EXPECT_EQ(object_obex_dumpout(h, gensym("state"), 2, a), 0);
    EXPECT_EQ(g_dumped, std::vector<std::string>{"state 2"});
    // Capturing starts just before the free, so only what freeing h posts can fail the check.
    keltest::PostCapture cap;
    EXPECT_EQ(object_free(h), 0);
    EXPECT_TRUE(cap.lines().empty());  // no "bad object" from a second free
    object_free(r);
}

// A new object counts as held once: retain makes it two, the first release leaves one and frees
// nothing, the second reaches zero and runs the free routine.
TEST_P(Obex, RetainKeepsTheObjectUntilTheLastRelease) {
    auto* v = static_cast<Counted*>(object_alloc(counted_class()));
    g_counted_frees = 0;
    EXPECT_EQ(object_retain(v), v);
    EXPECT_EQ(object_release(v), 0);
    EXPECT_EQ(g_counted_frees, 0);
    EXPECT_EQ(object_release(v), 0);
    EXPECT_EQ(g_counted_frees, 1);
}

// Every object a box holds is given its patcher and box: thousands of them, freed in any
// order, each still answers its own two, and one given anything more keeps them too.
TEST_P(Obex, ManyObjectsKeepTheirPatcherAndBoxThroughFreesInAnyOrder) {
    const t_symbol* P = gensym("#P");
    const t_symbol* B = gensym("#B");
    auto* patcher = static_cast<Counted*>(object_alloc(counted_class()));
    const int n = 3000;
    std::vector<Holder*> held(n), boxes(n);
    for (int i = 0; i < n; i++) {
        // The boxes always use the class with the offset; only the held objects follow the test
        // parameter.
        boxes[i] = static_cast<Holder*>(object_alloc(holder_class(true)));
        held[i] = static_cast<Holder*>(object_alloc(holder_class(GetParam())));
        ASSERT_EQ(object_obex_store(held[i], const_cast<t_symbol*>(P), &patcher->ob), 0);
        ASSERT_EQ(object_obex_store(held[i], const_cast<t_symbol*>(B), &boxes[i]->ob), 0);
    }
    // True only if both lookups succeed and each gives the exact pointer stored for object i, so a
    // mix-up between neighbours shows through the box, which differs for each i.
    auto answers = [&](int i) {
        t_object* p = nullptr;
        t_object* b = nullptr;
        return object_obex_lookup(held[i], const_cast<t_symbol*>(P), &p) == 0 && p == &patcher->ob &&
               object_obex_lookup(held[i], const_cast<t_symbol*>(B), &b) == 0 && b == &boxes[i]->ob;
    };
    // Every third one gets an entry of its own, and one in seven asks for its whole table.
    for (int i = 0; i < n; i += 3) ASSERT_EQ(object_obex_storelong(held[i], gensym("kcmore"), i), 0);
    for (int i = 1; i < n; i += 7) EXPECT_NE(object_obex_get(held[i]), nullptr);
    // Frees in a scattered order: what stays keeps answering.
    std::vector<bool> gone(n, false);
    for (int k = 0; k < n / 2; k++) {
        // 7919 shares no factor with 3000, so the indices do not repeat within the loop: k = 0, 1,
        // 2 gives 0, 1919, 838. Exactly half of the objects are freed, in an order unlike that of
        // their creation.
        int i = int((long(k) * 7919) % n);
        if (gone[i]) continue;
        object_free(held[i]);
        gone[i] = true;
    }
    int checked = 0;
    for (int i = 0; i < n; i++) {
        if (gone[i]) continue;
        ASSERT_TRUE(answers(i)) << "object " << i;
        t_atom_long v = -1;
        if (i % 3 == 0) {
            EXPECT_EQ(object_obex_lookuplong(held[i], gensym("kcmore"), &v), 0);
            EXPECT_EQ(v, i);
        }
        checked++;
    }
    // Guards against a loop that checked nothing: 1500 objects remain, well above the 1000 asked
    // for.
    EXPECT_GT(checked, n / 3);
    // A box slot taken away is gone; the other stays.
    for (int i = 0; i < n; i++) {
        if (gone[i]) continue;
        EXPECT_EQ(object_obex_chuck(held[i], const_cast<t_symbol*>(B)), 0);
        t_object* b = nullptr;
        t_object* p = nullptr;
        EXPECT_NE(object_obex_lookup(held[i], const_cast<t_symbol*>(B), &b), 0);
        EXPECT_EQ(object_obex_lookup(held[i], const_cast<t_symbol*>(P), &p), 0);
        EXPECT_EQ(p, &patcher->ob);
        object_free(held[i]);
    }
    // The "#B" slots held references only, so the boxes outlived the held objects and are freed
    // here.
    for (Holder* b : boxes) object_free(b);
    // A new object at a freed one's address starts with nothing.
    auto* fresh = static_cast<Holder*>(object_alloc(holder_class(GetParam())));
    t_object* p = nullptr;
    // An entry left behind under a reused address would make this lookup find the old patcher.
    EXPECT_NE(object_obex_lookup(fresh, const_cast<t_symbol*>(P), &p), 0);
    object_free(fresh);
    object_free(patcher);
}

// Bool() supplies false, the class without an offset, and true, the one with it.
INSTANTIATE_TEST_SUITE_P(InstanceOrSideTable, Obex, ::testing::Bool());

} // namespace
