// The toolbar's snapshot menu box in a view: filled from its snapshot object (the snapshots,
// the current one selected, then "New..."), refilled when the list changes; "New..." asks
// for "addsnapshot" in a snapshot change context, a snapshot's entry for "restore".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/kel_eventcontext.h"
#include "params/kel_snapshot.h"
#include "tests/ui/view/view_fixture.h"
#include "ui/widgets/bars/kel_toolbaritems_juce.h"

using namespace viewtest;

namespace {

// Stands in for the snapshot object. The menu's questions are answered from count and current,
// which a test may change at will; updates counts the calls of "updatefilesnapshots".
struct Snapshots {
    t_object ob;
    long count, current, updates;
};
std::vector<std::string> s_sent;

// The number travels back in the pointer itself; the step through intptr_t gives it the pointer's
// width first.
void* snap_count(Snapshots* x) { return (void*)(intptr_t)x->count; }
void* snap_current(Snapshots* x) { return (void*)(intptr_t)x->current; }
void* snap_name(Snapshots*, t_atom_long i) { return gensym(("Snap " + std::to_string((long)i)).c_str()); }
void* snap_update(Snapshots* x) {
    ++x->updates;
    return nullptr;
}
// Puts the index it was asked about into the name, so the recorded message shows which snapshot
// the proposal followed.
void* snap_propose(Snapshots*, t_atom_long i) { return gensym(("after " + std::to_string((long)i)).c_str()); }
// Writes a message as one line, such as "restore 2". The mark " (change)" is added only if a UI
// event context with the snapshot change value is current while the message arrives, so the
// context has to be open around the send; with no context at all there is no mark.
void record(const char* sel, long ac, t_atom* av) {
    std::string m = sel;
    for (long i = 0; i < ac; ++i)
        m += atom_gettype(av + i) == A_SYM ? std::string(" ") + atom_getsym(av + i)->s_name
                                           : " " + std::to_string((long)atom_getlong(av + i));
    t_eventcontext* c = eventcontext_get();
    if (c && c->ec_type == EVENTCONTEXT_UI && c->ec_value == SNAPSHOT_CHANGE_CONTEXT_VALUE) m += " (change)";
    s_sent.push_back(m);
}
void* snap_add(Snapshots*, t_symbol*, long ac, t_atom* av) {
    record("addsnapshot", ac, av);
    return nullptr;
}
void* snap_restore(Snapshots*, t_symbol*, long ac, t_atom* av) {
    record("restore", ac, av);
    return nullptr;
}
// The class is registered once, on the first call. Its A_CANT methods are called with plain C
// arguments, while the two A_GIMME ones take atoms. The caller owns the object returned.
Snapshots* snapshots_new(long count, long current) {
    static t_class* c = [] {
        t_class* k = class_new("snapshotmenutest_list", nullptr, nullptr, sizeof(Snapshots), nullptr, 0);
        class_addmethod(k, (method)snap_count, "getnumsnapshots", A_CANT, 0);
        class_addmethod(k, (method)snap_current, "getcurrentsnapshot", A_CANT, 0);
        class_addmethod(k, (method)snap_name, "getsnapshotname", A_CANT, 0);
        class_addmethod(k, (method)snap_update, "updatefilesnapshots", A_CANT, 0);
        class_addmethod(k, (method)snap_propose, "proposename", A_CANT, 0);
        class_addmethod(k, (method)snap_add, "addsnapshot", A_GIMME, 0);
        class_addmethod(k, (method)snap_restore, "restore", A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* x = (Snapshots*)object_alloc(c);
    x->count = count;
    x->current = current;
    x->updates = 0;
    return x;
}

std::vector<std::string> texts(const kel::windows::BasicMenu& m) {
    std::vector<std::string> out;
    for (const auto& i : m.items) out.push_back(i.text.toStdString());
    return out;
}

class SnapshotMenu : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        // The class has to exist before show, because the patcher's dictionary names it as a box
        // to be made.
        toolbarsnapshotmenu_initclass();
        show("{\"patcher\":{\"rect\":[0,0,300,100],\"boxes\":[{\"box\":{\"kelclass\":\"toolbarsnapshotmenu\",\"id\":\"obj-1\","
             "\"patching_rect\":[10,10,120,22]}}],\"lines\":[]}}",
             300, 100);
        x = (t_toolbarsnapshotmenu*)box("obj-1");
        ASSERT_NE(x, nullptr);
        ASSERT_NE(x->component, nullptr) << "the view asked for its component";
        // As the view's window tells its boxes when it shows.
        object_method(x, gensym("patcherview_vis"), view);
        ASSERT_EQ(x->view, view);
        s_sent.clear();
    }
    void TearDown() override {
        // The menu lets go of the list before the list is freed, and both happen before the base
        // class takes down the patcher that holds the box.
        if (x) object_attr_setobj(x, gensym("snapshotobject"), nullptr);
        if (list) object_free(list);
        CanvasTest::TearDown();
    }
    // Meant to be called once in a test: list holds a single object, and TearDown frees just that
    // one.
    void use(long count, long current) {
        list = snapshots_new(count, current);
        object_attr_setobj(x, gensym("snapshotobject"), &list->ob);
    }
    t_toolbarsnapshotmenu* x = nullptr;
    Snapshots* list = nullptr;
};

TEST_F(SnapshotMenu, NoSnapshotsShowsOnlyNewWhichAddsOne) {
    use(0, 0);
    EXPECT_EQ(texts(*x->component), std::vector<std::string>{"New..."});
    EXPECT_GE(list->updates, 1) << "the file snapshots are brought up to date first";
    // Entries count from 1, so with no snapshots "New..." is entry 1. The message carries the
    // number of snapshots, 0, as the new index, then the name proposed after the current one.
    x->component->choose(1);
    EXPECT_EQ(s_sent, std::vector<std::string>{"addsnapshot 0 after 0 (change)"});
}

TEST_F(SnapshotMenu, SnapshotsAreListedWithTheCurrentSelectedAndRestoredByChoice) {
    use(3, 1);
    EXPECT_EQ(texts(*x->component), (std::vector<std::string>{"Snap 0", "Snap 1", "Snap 2", "New..."}));
    EXPECT_EQ(x->component->shownText(), "Snap 1");
    // Entry n restores index n - 1, so entry 3 sends "restore 2". Entry 4 is "New...": the new
    // index is the count, 3, while the name comes from the current snapshot, 1. Only adding
    // carries the change mark.
    struct Case {
        int entry;
        const char* sent;
    } cases[] = {{3, "restore 2"}, {1, "restore 0"}, {4, "addsnapshot 3 after 1 (change)"}};
    for (const Case& c : cases) {
        s_sent.clear();
        x->component->choose(c.entry);
        EXPECT_EQ(s_sent, std::vector<std::string>{c.sent}) << "entry " << c.entry;
    }
    // Values past the snapshots' range, and other negative ones, do nothing.
    s_sent.clear();
    // Sent to the box itself, past the component, so that values can be tried without an entry to
    // choose.
    for (long v : {10000L, -1L, -98L}) {
        t_atom a;
        atom_setlong(&a, v);
        object_method_typed(x, gensym("itemselected"), 1, &a, nullptr);
    }
    EXPECT_TRUE(s_sent.empty());
}

TEST_F(SnapshotMenu, AListChangeRefillsAndAnotherObjectReplacesTheFirst) {
    use(1, 0);
    EXPECT_EQ(texts(*x->component), (std::vector<std::string>{"Snap 0", "New..."}));
    list->count = 2;
    list->current = 1;
    // Both fields are changed before the notification, since the menu reads them again when it
    // hears it.
    object_notify(list, gensym("snapshotlistchanged"), nullptr);
    EXPECT_EQ(texts(*x->component), (std::vector<std::string>{"Snap 0", "Snap 1", "New..."}));
    EXPECT_EQ(x->component->shownText(), "Snap 1");
    // A new object: the old one's news no longer reach the menu.
    Snapshots* other = snapshots_new(0, 0);
    object_attr_setobj(x, gensym("snapshotobject"), &other->ob);
    EXPECT_EQ(texts(*x->component), std::vector<std::string>{"New..."});
    // Were the first object still attached, its notification would fill the menu with five
    // snapshots and "New...".
    list->count = 5;
    object_notify(list, gensym("snapshotlistchanged"), nullptr);
    EXPECT_EQ(texts(*x->component), std::vector<std::string>{"New..."});
    // Detached before it is freed here; TearDown knows only the first object, so this one is the
    // test's own to release.
    object_attr_setobj(x, gensym("snapshotobject"), nullptr);
    object_free(other);
}

TEST_F(SnapshotMenu, VisibleShowsAndHidesTheComponentWhileAViewIsAttached) {
    EXPECT_TRUE(x->component->isVisible());
    EXPECT_TRUE(x->component->isAlwaysOnTop());
    object_attr_setlong(x, gensym("visible"), 0);
    EXPECT_FALSE(x->component->isVisible());
    object_attr_setlong(x, gensym("visible"), 1);
    EXPECT_TRUE(x->component->isVisible());
    // Undoes the "patcherview_vis" sent in SetUp: the box forgets its view but keeps its
    // component, which is why the component can still be asked afterwards.
    object_method(x, gensym("patcherview_invis"), view);
    EXPECT_EQ(x->view, nullptr);
    object_attr_setlong(x, gensym("visible"), 0);
    EXPECT_TRUE(x->component->isVisible()) << "no view: nothing to show or hide";
}

} // namespace
