// The Reference tab of a patcher window's drawer on a virtual display: it shows the
// reference window's patcher for the selected box, whose list rows alternate the two
// stripe colours.
#include "tests/app/xdisplay.h"
#include "tests/help/docs_support.h"

#include "help/kel_refbar.h"
#include "kernel/kel_attr.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/bars/kel_drawercontroller.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/windows/kel_windows_juce.h"

#include <gtest/gtest.h>

using namespace docstest;

namespace {

// Opens patcher windows and follows what the Reference tab puts in their drawers. One test feeds
// the help a made-up description of the markup class through a hook, then checks the page for a
// selected box down to its painted rows. The other watches which view the drawer controller holds
// as the file name and the selection change. Both take the same path: a view is made for the
// patcher, a window is attached to it, and the controller's activeview attribute tells what the
// tab shows.
t_dictionary* s_doc = nullptr;
// Class information hook: answers for markup alone and gives null for other names. It hands out
// s_doc itself, not a copy, so s_doc has to stay alive for as long as the hook is installed.
t_object* the_doc(t_symbol*, t_symbol* name) { return name == gensym("markup") ? (t_object*)s_doc : nullptr; }

// Builds the description as nested dictionaries, with one entry for each message under methods.
// The caller owns the outer dictionary; the inner ones belong to the dictionary they are appended
// to and go with it, so one object_free is enough.
t_dictionary* document() {
    t_dictionary* d = dictionary_new();
    dictionary_appendsym(d, gensym("digest"), gensym("Rich text with links"));
    t_dictionary* methods = dictionary_new();
    for (const char* m : {"set", "append", "prepend", "bang"}) {
        t_dictionary* e = dictionary_new();
        dictionary_appendsym(e, gensym("digest"), gensym("a message"));
        dictionary_appenddictionary(methods, gensym(m), (t_object*)e);
    }
    dictionary_appenddictionary(d, gensym("methods"), (t_object*)methods);
    return d;
}

TEST(DrawerReferenceX, TheReferenceTabShowsTheWindowsPatcherWithStripedRows) {
    KEL_NEEDS_DISPLAY("DrawerReferenceX.TheReferenceTabShowsTheWindowsPatcherWithStripedRows");
    env();
    kel_windows_install();
    s_doc = document();
    docs_setclassinfohook(the_doc);
    t_jpatcher* p = kptest::load_string(
        R"({"patcher":{"rect":[40,40,500,400],"boxes":[{"box":{"kelclass":"markup","id":"m","patching_rect":[20,20,150,60]}}],"lines":[]}})",
        "drawerref");
    ASSERT_NE(p, nullptr);
    t_object* view = kelview::makeView(p);
    ASSERT_NE(view, nullptr);
    kel::windows::ViewWindow* w = kel::windows::viewwindow_attach(view, p, kelview::componentOf(view), false);
    w->frame->setBounds(40, 40, 800, 600);
    w->frame->addToDesktop(0);
    w->frame->setVisible(true);
    // The box is selected before the tab opens, since the page is chosen from the selection: that
    // is where the title "markup reference" comes from.
    t_atom sel;
    atom_setobj(&sel, jpatcher_getboxfromid(p, gensym("m")));
    object_attr_setvalueof(view, gensym("selectedboxes"), 1, &sel);

    t_object* c = patcherview_drawercontroller(view);
    ASSERT_NE(c, nullptr);
    object_attr_setlong(c, gensym("drawerwidth"), 300);
    drawercontroller_reference(c);
    EXPECT_EQ(object_attr_getsym(c, gensym("activeviewname")), gensym("Reference"));
    auto* shown = (t_object*)object_attr_getobj(c, gensym("activeview"));
    ASSERT_NE(shown, nullptr) << "the tab shows a view";
    kel::windows::PatcherFrameComponent& f = *w->frame;
    EXPECT_GT(f.getDrawerWidth(), 0);
    EXPECT_EQ(f.getFrameDrawer()->getDrawer()->getContentComponent(), patcherview_getpatcherframe(shown));
    auto* refpatcher = (t_object*)object_attr_getobj(shown, gensym("patcher"));
    ASSERT_NE(refpatcher, nullptr);
    EXPECT_STREQ(object_attr_getsym(refpatcher, gensym("title"))->s_name, "markup reference");

    // The list box of that patcher, painted: its header, then rows in the two stripes.
    t_refbar* list = nullptr;
    // Stops at the first box for which refbar_of gives a list; a null result means the box is
    // something else and the walk goes on.
    for (t_jbox* b = jpatcher_get_firstobject((t_jpatcher*)refpatcher); b && !list; b = jbox_get_nextobject(b))
        list = refbar_of(jbox_get_object(b));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->component, nullptr) << "the reference patcher's view made the list's component";
    juce::Component* comp = list->component;
    ASSERT_GT(comp->getHeight(), 24 * 4);
    juce::Image img = comp->createComponentSnapshot(comp->getLocalBounds(), true, 1.0f);
    // The local names follow the order of the rows, not the colour names: stripe1 is for odd rows
    // and holds refbar_stripe2. If the two colours were equal, the row checks could not tell the
    // stripes apart.
    juce::Colour stripe1 = jcolor_named("refbar_stripe2"), stripe2 = jcolor_named("inspector_background");
    ASSERT_NE(stripe1, stripe2);
    // Row 0 is the header, so the stripes start at row 1. Rows are 24 pixels high and each is read
    // 3 pixels below its top, close to the left edge: row 2 is read at y 51 and should be stripe2.
    for (int row = 1; row <= 4; row++) {
        juce::Colour want = row % 2 ? stripe1 : stripe2;
        juce::Colour got = img.getPixelAt(6, row * 24 + 3);
        EXPECT_TRUE(viewtest::near(got, want, 6)) << "row " << row << ": " << got.toDisplayString(true);
    }
    f.closeDrawer();
    object_free(view);
    object_free(p);
    // The hook is removed before the dictionary is freed; in the other order it could still hand
    // out a dangling pointer.
    docs_setclassinfohook(nullptr);
    object_free(s_doc);
}

// The page the tab shows with nothing selected is named after the patcher's file without its
// suffix, and another file name replaces the view held; a selection, or a patcher without a
// file, shows the view held again.
TEST(DrawerReferenceX, WithNothingSelectedTheTabIsNamedAfterThePatchersFile) {
    KEL_NEEDS_DISPLAY("DrawerReferenceX.WithNothingSelectedTheTabIsNamedAfterThePatchersFile");
    env();
    kel_windows_install();
    const std::string text =
        R"({"patcher":{"rect":[40,40,500,400],"boxes":[{"box":{"kelclass":"markup","id":"m","patching_rect":[20,20,150,60]}}],"lines":[]}})";
    // One open window's objects. The test frees the view and the patcher at the end; the
    // controller is obtained from the view and is not freed separately.
    struct Shown {
        t_jpatcher* p;
        t_object* view;
        t_object* controller;
    };
    auto open_window = [&](t_jpatcher* p) {
        t_object* view = kelview::makeView(p);
        kel::windows::ViewWindow* w = kel::windows::viewwindow_attach(view, p, kelview::componentOf(view), false);
        w->frame->setBounds(40, 40, 800, 600);
        w->frame->addToDesktop(0);
        w->frame->setVisible(true);
        return Shown{p, view, patcherview_drawercontroller(view)};
    };
    // Clicks the tab and returns the view then active, so comparing two results tells whether the
    // view was kept or replaced.
    auto click_reference = [](const Shown& s) {
        drawercontroller_clicked(s.controller, gensym("Reference"));
        return (t_object*)object_attr_getobj(s.controller, gensym("activeview"));
    };
    // A missing view, patcher or title gives an empty string, so a comparison fails with a message
    // instead of crashing on null.
    auto title_of = [](t_object* shown) -> std::string {
        auto* rp = shown ? (t_object*)object_attr_getobj(shown, gensym("patcher")) : nullptr;
        t_symbol* t = rp ? object_attr_getsym(rp, gensym("title")) : nullptr;
        return t ? t->s_name : "";
    };

    // Loaded from memory but under a file name, which is what the page is named after:
    // tidepool.kelpat gives "tidepool reference".
    Shown filed = open_window(jpatcher_load_frombuffer("tidepool.kelpat", 0, text.data(), (long)text.size(), 0, nullptr));
    ASSERT_NE(filed.controller, nullptr);
    t_object* first = click_reference(filed);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(title_of(first), "tidepool reference");
    EXPECT_EQ(patcherview_getpatcherframe(filed.view)->getFrameDrawer()->getDrawer()->getContentComponent(),
              patcherview_getpatcherframe(first));

    // Saved under another name: the next click makes the page of that name.
    jpatcher_filename(filed.p, "estuary.kelpat", 0);
    // The view in first may be gone after this click, so first is not used again. The new title is
    // what shows the change, and it would do so even if the new view took the old address.
    t_object* renamed = click_reference(filed);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(title_of(renamed), "estuary reference");
    EXPECT_EQ(patcherview_getpatcherframe(filed.view)->getFrameDrawer()->getDrawer()->getContentComponent(),
              patcherview_getpatcherframe(renamed));

    // A box selected: the view held is shown again.
    t_atom sel;
    atom_setobj(&sel, jpatcher_getboxfromid(filed.p, gensym("m")));
    object_attr_setvalueof(filed.view, gensym("selectedboxes"), 1, &sel);
    // Compares pointers, so a fresh view made for the selected box would fail here even under the
    // same title.
    EXPECT_EQ(click_reference(filed), renamed);

    // A patcher without a file: its first view is kept for every later click.
    Shown untitled = open_window(kptest::load_string(text, "untitled"));
    // The first click makes the view, and the two after it have to return that same pointer.
    t_object* once = click_reference(untitled);
    ASSERT_NE(once, nullptr);
    EXPECT_EQ(click_reference(untitled), once);
    EXPECT_EQ(click_reference(untitled), once);

    // Both windows stay open until here. Each drawer is closed first, while its view can still be
    // asked for the frame, then the view is freed before its patcher.
    for (const Shown& s : {filed, untitled}) {
        patcherview_getpatcherframe(s.view)->closeDrawer();
        object_free(s.view);
        object_free(s.p);
    }
}

} // namespace
