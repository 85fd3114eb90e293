// Drops onto boxes without the toolkit (these also run under the sanitizers): a drop
// action that frees its box, colours set by a drop, and the drag record's reset.
#include <gtest/gtest.h>
#include "app/kel_patcherclasses.h"

#include <cstddef>

#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "patcher/kel_jdrag.h"

namespace {

// Sends drag messages straight to a box of a small test class and checks what the drop leaves
// behind. patcher() registers the class on first use and returns a fresh unlocked patcher, in
// which each test creates one box. The box offers an action that frees it and has a colour
// attribute that a colour drag can set. Each test resets the drag record before freeing its
// patcher.
struct DropBox {
    // Must stay the first member, since the same pointer is used as t_object, t_jbox and DropBox.
    t_jbox box;
    long bgcount;
    double bgcolor[4];
};
t_class* s_dropbox = nullptr;
// Never reset, so a test compares it with a value taken beforehand.
long s_freed = 0;

void* dropbox_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (DropBox*)object_alloc(s_dropbox);
    if (!x || jbox_new(&x->box, 0, ac, av) != 0) return nullptr;
    x->box.object = (t_object*)x;
    jbox_ready(&x->box);
    return x;
}
void dropbox_free(DropBox* x) {
    ++s_freed;
    jbox_free(&x->box);
}
// Offers one action that frees the box it is dropped on.
long dropbox_accepts(DropBox* x, t_jdrag* d, t_object*) {
    jdrag_add(d, (t_object*)x, gensym("kelint_freeme"), "Remove", nullptr);
    return 1;
}
// The box is gone when this returns, so whoever dispatched the action may not use it again.
void dropbox_freeme(DropBox* x, t_jdrag*, long, t_object*, void*) { object_free(x); }

t_jpatcher* patcher() {
    // The static initialiser runs once per process, so the class is registered a single time
    // however many patchers are made.
    static bool once = [] {
        keltest::ui_root();
        kel_patcherclasses_init();
        s_dropbox = class_new("kelint_dropbox", (method)dropbox_new, (method)dropbox_free, sizeof(DropBox), nullptr,
                              A_GIMME, 0);
        jbox_initclass(s_dropbox, 0);
        class_addattr(s_dropbox, attr_offset_array_new("bgcolor", gensym("float64"), 4, 0, nullptr, nullptr,
                                                       offsetof(DropBox, bgcount), offsetof(DropBox, bgcolor)));
        class_attr_addattr_parse(s_dropbox, "bgcolor", "style", gensym("symbol"), 0, "rgba");
        class_addmethod(s_dropbox, (method)dropbox_accepts, "acceptsdrag_unlocked", A_CANT, 0);
        class_addmethod(s_dropbox, (method)dropbox_freeme, "kelint_freeme", A_CANT, 0);
        class_register(gensym("box"), s_dropbox);
        return true;
    }();
    (void)once;
    static const char text[] = "{ \"patcher\" : { \"boxes\" : [ ], \"lines\" : [ ] } }";
    t_jpatcher* p = jpatcher_load_text(text, sizeof text - 1, "kelint");
    // The class answers only acceptsdrag_unlocked, hence the unlocked patcher.
    if (p) jpatcher_set_locked(p, 0);
    return p;
}

TEST(DropsOnBoxes, ADropActionMayFreeItsBox) {
    t_jpatcher* p = patcher();
    ASSERT_NE(p, nullptr);
    auto* b = (t_jbox*)newobject_fromboxtext(p, "@kelclass kelint_dropbox @patching_rect 10 10 40 20");
    ASSERT_NE(b, nullptr);
    t_jdrag* d = jdrag_new();
    jdrag_url_tostring("https://example.org/a");   // a drag of another role: the object decides
    EXPECT_EQ((long)(t_atom_long)object_method(b, gensym("acceptsdrag"), d, nullptr), 1);
    object_method(b, gensym("dragenter"), d, nullptr, nullptr, 0, 0);
    EXPECT_EQ(b->draghilite, 1);
    // After the drop b dangles, so the checks read only this counter and the patcher, whose box
    // count must fall to 0.
    long before = s_freed;
    object_method(b, gensym("dragdrop"), d, nullptr, nullptr, 5, 5);   // frees the box, then touches nothing
    EXPECT_EQ(s_freed, before + 1);
    EXPECT_EQ(jpatcher_get_count(p), 0);
    jdrag_reinitialize(d);
    object_free(p);
}

TEST(DropsOnBoxes, AColourDropSetsTheColour) {
    t_jpatcher* p = patcher();
    ASSERT_NE(p, nullptr);
    auto* x = (DropBox*)newobject_fromboxtext(p, "@kelclass kelint_dropbox @patching_rect 10 10 40 20");
    ASSERT_NE(x, nullptr);
    t_jdrag* d = jdrag_fromstring(jdrag_color_tostring(gensym("bgcolor"), 0.25, 0.5, 0.75, 1));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ((long)(t_atom_long)object_method(x, gensym("acceptsdrag"), d, nullptr), 1);
    // The box also offers its freeing action, but a colour drag must set the attribute instead; x
    // is still read below.
    object_method(x, gensym("dragdrop"), d, nullptr, nullptr, 0, 0);
    // These fractions are exact in binary, so plain equality holds.
    EXPECT_EQ(x->bgcolor[0], 0.25);
    EXPECT_EQ(x->bgcolor[2], 0.75);
    EXPECT_EQ(x->box.dropview, nullptr);
    EXPECT_EQ(x->box.draghilite, 0);
    jdrag_reinitialize(d);
    object_free(p);
}

} // namespace
