// Typed messages whose selector names an attribute.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/atom_text.h"
#include "tests/support/post_capture.h"

namespace {

using keltest::Message;
using keltest::PostCapture;
using keltest::show_atoms;

// ob comes first so a t_knob pointer can stand in for a t_object pointer. The attribute fields are
// reached by the offsets given in make_knob_class, so a field's type has to agree with the type
// named there.
struct t_knob {
    t_object ob;
    t_atom_long l;
    double f;
    t_symbol* s;
    // How many elements of rgba are in use, at most 4. After "0" is parsed into it the attribute
    // reads back as the single atom 0f, not four.
    long rgbacount;
    double rgba[4];
    t_atom_long ro;
    long anything_calls;
    t_symbol* anything_sel;
    long l_method_calls;
};

struct Note {
    t_symbol* msg;
    void* data;
};
// object_alloc runs no C++ constructor, so the watcher holds a plain pointer to a vector that the
// test owns.
struct t_watcher {
    t_object ob;
    std::vector<Note>* notes;
};

// A box-like holder whose attributes are those of the object it holds.
struct t_holder {
    t_object ob;
    t_object* held;
};

t_class* s_knob = nullptr;      // has "anything"
t_class* s_plain = nullptr;     // same attributes, no "anything"
t_class* s_watcher = nullptr;
t_class* s_holder = nullptr;

void* knob_anything(t_knob* x, t_symbol* s, long, t_atom*) {
    ++x->anything_calls;
    x->anything_sel = s;
    return nullptr;
}

// Stores the negated value so a test can tell which road a message took: "l 3" leaves -3 through
// this method but 3 through the attribute.
void* knob_l_method(t_knob* x, t_atom_long v) {
    ++x->l_method_calls;
    x->l = -v;
    return nullptr;
}

void* watcher_notify(t_watcher* w, t_symbol*, t_symbol* msg, void*, void* data) {
    w->notes->push_back({msg, data});
    return nullptr;
}

// The class is compared before the cast, since the hook may be handed objects that are not
// holders. Null means nothing is held.
t_object* held_of(t_object* x) {
    return s_holder && object_class(x) == s_holder ? reinterpret_cast<t_holder*>(x)->held : nullptr;
}

// Attributes and methods are all in place before the class is registered. Only the "anything"
// method differs between the two knob classes, so a difference in how they answer comes from it.
t_class* make_knob_class(const char* name, bool with_anything) {
    t_class* c = class_new(name, (method)nullptr, (method)nullptr, (long)sizeof(t_knob), (method)nullptr, 0);
    class_addattr(c, attr_offset_new("l", gensym("long"), 0, nullptr, nullptr, (long)offsetof(t_knob, l)));
    class_addattr(c, attr_offset_new("f", gensym("float64"), 0, nullptr, nullptr, (long)offsetof(t_knob, f)));
    class_addattr(c, attr_offset_new("s", gensym("symbol"), 0, nullptr, nullptr, (long)offsetof(t_knob, s)));
    class_addattr(c, attr_offset_array_new("rgba", gensym("float64"), 4, 0, nullptr, nullptr,
                                           (long)offsetof(t_knob, rgbacount), (long)offsetof(t_knob, rgba)));
    class_addattr(c, attr_offset_new("ro", gensym("long"), ATTR_FLAG_READONLY, nullptr, nullptr,
                                     (long)offsetof(t_knob, ro)));
    if (with_anything) class_addmethod(c, (method)knob_anything, "anything", A_GIMME, 0);
    class_register(gensym("nobox"), c);
    return c;
}

class AttrMessage : public keltest::KernelTest {
protected:
    // This hides the base fixture's function of the same name, so it calls that one itself, before
    // any class is made. The null checks keep a repeated run in one process from making a class
    // twice.
    static void SetUpTestSuite() {
        keltest::KernelTest::SetUpTestSuite();
        if (!s_knob) s_knob = make_knob_class("attrmsg_knob", true);
        if (!s_plain) s_plain = make_knob_class("attrmsg_plain", false);
        if (!s_watcher) {
            s_watcher = class_new("attrmsg_watcher", (method)nullptr, (method)nullptr, (long)sizeof(t_watcher),
                                  (method)nullptr, 0);
            class_addmethod(s_watcher, (method)watcher_notify, "notify", A_CANT, 0);
            class_register(gensym("nobox"), s_watcher);
        }
        if (!s_holder) {
            s_holder = class_new("attrmsg_holder", (method)nullptr, (method)nullptr, (long)sizeof(t_holder),
                                 (method)nullptr, 0);
            class_register(gensym("nobox"), s_holder);
        }
    }
    // Each test gets a new knob. "own" is added to this instance, not to its class, and its atom
    // type lets it hold a mixed list such as a 2 3.5.
    void SetUp() override {
        x = new_knob(s_knob);
        ASSERT_EQ(object_addattr_parse(x, "own", gensym("atom"), 0, "1"), 0);
    }
    void TearDown() override { object_free(x); }

    static t_knob* new_knob(t_class* c) {
        auto* k = static_cast<t_knob*>(object_alloc(c));
        // Only s is filled in here. The tests count on the other fields starting at zero: one
        // unknown message must bring anything_calls to exactly 1.
        k->s = gensym("");
        return k;
    }
    static std::string value(void* o, const char* name) {
        long ac = 0;
        t_atom* av = nullptr;
        if (object_attr_getvalueof(o, gensym(name), &ac, &av) != 0) return "<none>";
        std::string s = show_atoms(ac, av);
        sysmem_freeptr(av);
        return s;
    }
    // The error code comes back to the caller here, while send goes through typedmess and can be
    // judged only by its effects and console posts.
    static t_kel_err send_typed(void* o, const char* text) {
        Message m(text);
        return object_method_typed(o, m.sel, m.count(), m.atoms(), nullptr);
    }
    static void send(void* o, const char* text) {
        Message m(text);
        typedmess(static_cast<t_object*>(o), m.sel, m.count(), m.atoms());
    }

    t_knob* x = nullptr;
};

TEST_F(AttrMessage, SetsTheAttributeOrRefusesWithAConsoleError) {
    struct Case {
        const char* msg;
        const char* attr;
        const char* before;   // set by code first
        const char* after;
        t_kel_err result;
        const char* post;     // null: nothing posted
    } cases[] = {
        {"l 5", "l", "1", "5", 0, nullptr},
        {"l 2.75", "l", "1", "2", 0, nullptr},
        {"f 3", "f", "0", "3f", 0, nullptr},
        {"s hello", "s", "x", "hello", 0, nullptr},
        {"rgba 0.5 0.25 1 1", "rgba", "0", "0.5f 0.25f 1f 1f", 0, nullptr},
        {"own a 2 3.5", "own", "1", "a 2 3.5f", 0, nullptr},
        {"own", "own", "1", "", 0, nullptr},   // a list attribute may be emptied
        {"l foo", "l", "7", "7", -1, "bad arguments for message \"l\""},
        {"f 1 bar", "f", "2", "2f", -1, "bad arguments for message \"f\""},
        {"s 3", "s", "x", "x", -1, "bad arguments for message \"s\""},
        {"rgba 1 red 0 0", "rgba", "0", "0f", -1, "bad arguments for message \"rgba\""},
        {"l", "l", "7", "7", -1, "missing arguments for message \"l\""},
        {"ro 9", "ro", "4", "4", -1, "attribute \"ro\" is read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        // Every row starts from a known value, so a refused message can be seen to change nothing.
        // For "ro" this set by code succeeds and leaves 4, though the message "ro 9" is then
        // refused: the read-only flag stops messages, not this call.
        ASSERT_EQ(object_attr_setparse(x, gensym(c.attr), c.before), 0);
        // x is shared by all rows, so the count is compared with its value at the start of the
        // row, not with zero.
        long calls = x->anything_calls;
        PostCapture cap;
        EXPECT_EQ(send_typed(x, c.msg), c.result);
        EXPECT_EQ(value(x, c.attr), c.after);
        if (c.post) EXPECT_EQ(cap.texts(), std::vector<std::string>{c.post});
        else EXPECT_TRUE(cap.texts().empty());
        EXPECT_EQ(x->anything_calls, calls);   // an attribute name never falls to "anything"

        // typedmess takes the same road.
        ASSERT_EQ(object_attr_setparse(x, gensym(c.attr), c.before), 0);
        // The same capture serves both roads. Without clearing it, a refused row would show its
        // error twice and fail the comparison with a single post.
        cap.clear();
        send(x, c.msg);
        EXPECT_EQ(value(x, c.attr), c.after);
        if (c.post) EXPECT_EQ(cap.texts(), std::vector<std::string>{c.post});
        else EXPECT_TRUE(cap.texts().empty());
    }
}

TEST_F(AttrMessage, OtherSelectorsKeepTheirRoad) {
    // With "anything": unknown names reach it with their own selector.
    send(x, "nosuch 1 2");
    EXPECT_EQ(x->anything_calls, 1);
    EXPECT_EQ(x->anything_sel, gensym("nosuch"));

    // Without: "doesn't understand", and the probing call stays silent.
    t_knob* p = new_knob(s_plain);
    PostCapture cap;
    send(p, "nosuch 1");
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"doesn't understand \"nosuch\""});
    cap.clear();
    EXPECT_EQ(send_typed(p, "nosuch 1"), -1);
    EXPECT_TRUE(cap.texts().empty());
    // A class without "anything" still takes messages that name its attributes.
    send(p, "l 8");
    EXPECT_EQ(p->l, 8);
    EXPECT_TRUE(cap.texts().empty());
    object_free(p);

    // A method of the same name comes before the attribute.
    ASSERT_EQ(object_addmethod(x, (method)knob_l_method, "l", A_LONG, 0), 0);
    send(x, "l 3");
    EXPECT_EQ(x->l_method_calls, 1);
    EXPECT_EQ(x->l, -3);
}

TEST_F(AttrMessage, FrozenAndDisabledAttributesStillTakeMessages) {
    // The value must be set before the freeze, which captures it: 4 stays the saved value while
    // the message below moves the live one to 9.
    ASSERT_EQ(object_attr_setlong(x, gensym("l"), 4), 0);
    ASSERT_EQ(object_attr_freeze(x, gensym("l"), 1), 0);
    ASSERT_EQ(object_attr_setdisabled(x, gensym("f"), 1), 0);
    send(x, "l 9");
    send(x, "f 0.5");
    EXPECT_EQ(x->l, 9);
    EXPECT_EQ(x->f, 0.5);
    // Freezing keeps the value that is saved, not the live one.
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof_frozen(x, gensym("l"), 1, &ac, &av), 0);
    EXPECT_EQ(show_atoms(ac, av), "4");
    sysmem_freeptr(av);
}

TEST_F(AttrMessage, ASetByMessageNotifiesAttrModifiedARefusalDoesNot) {
    std::vector<Note> notes;
    auto* w = static_cast<t_watcher*>(object_alloc(s_watcher));
    // watcher_notify uses this pointer unchecked, so it is set before the watcher is attached and
    // can be notified.
    w->notes = &notes;
    object_attach_byptr_register(w, x, gensym("nobox"));
    struct Case {
        const char* msg;
        const char* attr;
        bool notified;
    } cases[] = {
        {"l 5", "l", true},
        {"own z", "own", true},
        {"l foo", "l", false},
        {"ro 1", "ro", false},
        {"nosuch 1", "l", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        notes.clear();
        // Keeps the errors of the refused rows off the test's output; their wording is checked
        // elsewhere.
        PostCapture quiet;
        send(x, c.msg);
        if (!c.notified) {
            EXPECT_TRUE(notes.empty());
            continue;
        }
        EXPECT_EQ(notes.size(), 1u);
        if (notes.size() != 1u) continue;   // keeps the watcher detached below
        EXPECT_EQ(notes[0].msg, gensym("attr_modified"));
        // The notice carries the attribute object itself, the same pointer a lookup by name on x
        // returns.
        EXPECT_EQ(notes[0].data, object_attr_get(x, gensym(c.attr)));
    }
    // x outlives this test body and is freed in TearDown, but w and notes do not, so the watcher
    // is detached first.
    object_detach_byptr(w, x);
    object_free(w);
}

TEST_F(AttrMessage, ABoxPassesAttributeMessagesToTheObjectItHolds) {
    // The hook table is shared by the whole process, so the earlier hook is kept and put back at
    // the end. The checks in between are EXPECTs, which do not return early and skip that.
    auto previous = kel_hooks()->box_heldobject;
    kel_hooks()->box_heldobject = held_of;
    auto* box = static_cast<t_holder*>(object_alloc(s_holder));
    box->held = &x->ob;

    // The holder class has no attributes of its own, so success here can only come from the held
    // object.
    EXPECT_EQ(send_typed(box, "l 12"), 0);
    EXPECT_EQ(x->l, 12);
    PostCapture cap;
    EXPECT_EQ(send_typed(box, "ro 3"), -1);
    EXPECT_EQ(x->ro, 0);
    EXPECT_FALSE(cap.texts().empty());
    cap.clear();
    send(box, "nosuch 1");   // only attributes are passed on
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"doesn't understand \"nosuch\""});
    // x has an "anything" method that would have taken "nosuch", so a zero count shows the box did
    // not forward it.
    EXPECT_EQ(x->anything_calls, 0);

    // With nothing held, the "l" that worked above is an unknown selector again, and x keeps its
    // 12.
    box->held = nullptr;
    cap.clear();
    send(box, "l 5");
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"doesn't understand \"l\""});
    EXPECT_EQ(x->l, 12);
    object_free(box);
    kel_hooks()->box_heldobject = previous;
}

} // namespace

namespace {

// A class whose attributes are found by its "attr_get" method, under any name.
struct t_dyn {
    t_object ob;
    t_attr* store;
};
t_class* s_dyn = nullptr;
// Answers by prefix: "dynamo" gives the store whatever the attribute's own name is, and "other"
// gives null.
t_attr* dyn_attr_get(t_dyn* x, t_symbol* name) {
    return !std::strncmp(name->s_name, "dyn", 3) ? x->store : nullptr;
}

TEST_F(AttrMessage, NamesAnsweredByAttrGetAreTriedToo) {
    if (!s_dyn) {
        s_dyn = class_new("attrmsg_dyn", (method)nullptr, (method)nullptr, (long)sizeof(t_dyn), (method)nullptr, 0);
        class_addmethod(s_dyn, (method)dyn_attr_get, "attr_get", A_CANT, 0);
        class_register(gensym("nobox"), s_dyn);
    }
    auto* d = static_cast<t_dyn*>(object_alloc(s_dyn));
    // A stand-alone attribute keeps its value in its own record, so the 42 sent as "dynamo" is
    // read back from this one object.
    d->store = attribute_new("store", gensym("long"), 0, nullptr, nullptr);
    PostCapture cap;
    // "dynamo" was never the name of an attribute.
    EXPECT_EQ(send_typed(d, "dynamo 42"), 0);
    EXPECT_EQ(value(d, "dynamo"), "42");
    send(d, "other 1");
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"doesn't understand \"other\""});
    // The store was never added to a class and s_dyn has no free method, so the test frees it,
    // before d, whose field holds the pointer.
    object_free(d->store);
    object_free(d);
}

} // namespace
