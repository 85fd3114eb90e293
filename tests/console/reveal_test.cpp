// Revealing a row's object: the view of its patcher is found (or nothing opened when it
// may not be), its box tinged with the row's text, selected, or inspected.
#include "console/kel_reveal.h"
#include "app/kel_patcherclasses.h"
#include "data/atomarray.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "kernel/kel_post.h"
#include "patcher/jpatcher.h"
#include "sched/sched_seam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A patcher view that draws nothing: its three methods append a line to heard for each call, and
// its selected and locked fields are published as the attributes selectedboxes and locked, so a
// test can read back what the reveal code sent or set. ob has to stay the first member, because
// the object functions reach the struct through a t_object pointer.
struct View {
    t_object ob;
    t_jpatcher* patcher;
    t_object* selected;
    long locked;
    std::vector<std::string>* heard;
};
t_class* s_view = nullptr;
t_class* s_thing = nullptr;

void* view_vis(View* v) {
    v->heard->push_back("vis");
    return nullptr;
}
// Writes the call as one line: the count, the row's text in quotes when data holds an object, then
// the three flags run together. One object with text, scroll and hilite on and handle off gives:
// tinge 1 "hello there" 110. Without data the quoted part is missing.
void* view_tinge(View* v, void* count, t_atom* objs, t_atom* data, void* scroll, void* hilite, void* handle) {
    std::string line = "tinge " + std::to_string(reinterpret_cast<intptr_t>(count));
    if (data && atom_gettype(data) == A_OBJ)
        line += std::string(" \"") + string_getptr(static_cast<t_string*>(atom_getobj(data))) + "\"";
    line += " " + std::to_string(reinterpret_cast<intptr_t>(scroll)) + std::to_string(reinterpret_cast<intptr_t>(hilite)) +
            std::to_string(reinterpret_cast<intptr_t>(handle));
    (void)objs;
    v->heard->push_back(line);
    return nullptr;
}
// Registered as A_GIMME, so it takes a symbol, a count and atoms. The line keeps just the count,
// which is the number of objects to inspect.
void* view_inspector(View* v, t_symbol*, long ac, t_atom*) {
    v->heard->push_back("inspector " + std::to_string(ac));
    return nullptr;
}

struct Reveal : ::testing::Test {
    static void SetUpTestSuite() {
        mess_init();
        sched_hooks_install();
        obex_init();
        kel_patcherclasses_init();
        // The classes live in statics and are registered once per process; the test keeps a
        // repeated suite set-up from registering them again.
        if (!s_view) {
            s_view = class_new("rv_view", (method)object_alloc, nullptr, sizeof(View), nullptr, 0);
            class_addmethod(s_view, (method)view_vis, "vis", A_CANT, 0);
            class_addmethod(s_view, (method)view_tinge, "tinge", A_CANT, 0);
            class_addmethod(s_view, (method)view_inspector, "inspector", A_GIMME, 0);
            // Both attributes are bound to the fields by offset, so setting one through the object
            // system shows up directly in view->selected or view->locked.
            class_addattr(s_view, attr_offset_new("selectedboxes", gensym("object"), 0, nullptr, nullptr, offsetof(View, selected)));
            class_addattr(s_view, attr_offset_new("locked", gensym("long"), 0, nullptr, nullptr, offsetof(View, locked)));
            class_register(gensym("nobox"), s_view);
            s_thing = class_new("rv_thing", (method)object_alloc, nullptr, sizeof(t_object), nullptr, 0);
            class_register(gensym("nobox"), s_thing);
        }
    }
    // Each test starts with an object that knows its patcher as "#P" and its box as "#B", and with
    // no view linked to the patcher.
    void SetUp() override {
        patcher = jpatcher_newdefault();
        ASSERT_NE(patcher, nullptr);
        obj = static_cast<t_object*>(object_alloc(s_thing));
        box = static_cast<t_object*>(object_alloc(s_thing));
        object_obex_store(obj, gensym("#P"), reinterpret_cast<t_object*>(patcher));
        object_obex_store(obj, gensym("#B"), box);
    }
    // The view is unlinked before it is freed, so the patcher does not keep a pointer to a dead
    // view. heard goes first because the class has no free function that would delete it.
    void TearDown() override {
        if (view) {
            jpatcher_unlinkview(patcher, &view->ob);
            delete view->heard;
            object_free(&view->ob);
        }
        object_free(obj);
        object_free(box);
        object_free(reinterpret_cast<t_object*>(patcher));
    }
    // locked starts at 1 so that a test can see selecting turn it to 0. heard is filled in before
    // the view is linked, since the view's methods use it without a check.
    void open_view() {
        view = static_cast<View*>(object_alloc(s_view));
        view->patcher = patcher;
        view->locked = 1;
        view->heard = new std::vector<std::string>;
        jpatcher_linkview(patcher, &view->ob);
    }
    t_jpatcher* patcher = nullptr;
    t_object *obj = nullptr, *box = nullptr;
    View* view = nullptr;
};

TEST_F(Reveal, AShownViewIsBroughtForwardAndTheBoxTingedWithTheRowText) {
    EXPECT_EQ(object_patcher(obj), reinterpret_cast<t_object*>(patcher));
    EXPECT_EQ(object_reveal(obj, 0), nullptr);  // no view, nothing opened
    object_show_ifvisible(1, &obj, nullptr);    // nothing to tinge in
    open_view();
    EXPECT_EQ(object_reveal(obj, 0), &view->ob);
    // Finding a view that is already open sends it none of the recorded messages; bringing it
    // forward is left to postrow_reveal.
    EXPECT_TRUE(view->heard->empty());
    t_postrow row{};
    row.obj = obj;
    char text[] = "hello there";
    row.text = text;
    postrow_reveal(&row);
    EXPECT_EQ(*view->heard, (std::vector<std::string>{"vis", "tinge 1 \"hello there\" 110"}));
    view->heard->clear();
    // Here there is no "vis": the box is tinged where the view stands, and with no row there is no
    // text either.
    object_show_ifvisible(1, &obj, nullptr);
    EXPECT_EQ(*view->heard, std::vector<std::string>{"tinge 1 110"});
}

TEST_F(Reveal, TingeingStopsAt256Objects) {
    open_view();
    // The same object 300 times is enough, because the limit counts entries and not different
    // objects.
    std::vector<t_object*> many(300, obj);
    object_tinge(&view->ob, long(many.size()), many.data(), nullptr);
    EXPECT_EQ(*view->heard, std::vector<std::string>{"tinge 256 110"});
}

TEST_F(Reveal, SelectingAndInspectingUseTheObjectsBox) {
    open_view();
    t_postrow row{};
    row.obj = obj;
    postrow_select(&row);
    // The row holds obj, but the selection receives its "#B" box, and the view is unlocked from 1
    // to 0.
    EXPECT_EQ(view->selected, box);
    EXPECT_EQ(view->locked, 0);
    object_inspect(1, &obj);
    // back() looks at the last line alone, so whatever the selection sent to the view beforehand
    // does not matter.
    EXPECT_EQ(view->heard->back(), "inspector 1");
    // The patcher's own object has no box: the patcher is revealed, the selection kept.
    view->selected = nullptr;
    // An object with "#P" but no "#B", so the patcher can be found and a box cannot.
    t_object* loose = static_cast<t_object*>(object_alloc(s_thing));
    object_obex_store(loose, gensym("#P"), reinterpret_cast<t_object*>(patcher));
    row.obj = loose;
    postrow_select(&row);
    EXPECT_EQ(view->selected, nullptr);
    object_free(loose);
}

TEST_F(Reveal, NothingHappensWithoutAPatcherOrAValidObject) {
    t_object* stray = static_cast<t_object*>(object_alloc(s_thing));
    // The second argument permits opening a view here, and the result is still null.
    EXPECT_EQ(object_reveal(nullptr, 1), nullptr);
    EXPECT_EQ(object_reveal(stray, 1), nullptr);
    // A "#P" that is no patcher is not taken for one.
    object_obex_store(stray, gensym("#P"), box);
    EXPECT_EQ(object_reveal(stray, 1), nullptr);
    postrow_reveal(nullptr);
    // A row whose obj is null has to be as harmless as a null row.
    t_postrow row{};
    postrow_reveal(&row);
    object_free(stray);
}

} // namespace
