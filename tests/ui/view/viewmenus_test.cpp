// The view's context-menu messages and what a box's object and the patcher's box
// listeners hear of the mouse: the chain of enclosing patchers as menu items, a menu popped
// up over the view's window, the messages accepted without effect, the "mt_" messages with
// their touch record for a multitouch class, and the box listeners' "boxmouse" messages.
#include "tests/ui/view/view_fixture.h"

#include "data/linklist.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_nativemenu.h"
#include "kernel/kel_loader.h"
#include "ui/view/kel_viewcommands.h"
#include "ui/widgets/menus/kel_circularmenu.h"
#include "kernel/kel_attr.h"
#include "patcher/kel_controller.h"

#include <string>
#include <vector>

using namespace viewtest;

namespace {

// The cast goes by way of void (*)(void), so a function of any signature can be stored as a
// method. The compiler then checks no argument types, so each handler's parameters must match what
// the sender of that message passes.
#define M(fn) ((method)(void (*)(void))(fn))

// ---- a box class that hears the mouse, plainly or as multitouch ----

struct Toucher {
    // The box comes first in the struct, because the code casts a Toucher pointer to t_object and
    // hands the same memory to the box calls.
    t_jbox box;
};
// One message as a handler received it. The plain handlers fill pt and leave touch zeroed; the
// multitouch handlers fill touch and leave pt zeroed.
struct Heard {
    std::string sel;
    t_touchrecord touch;
    t_pt pt;
};
// Shared by the handlers of both classes, in order of arrival. SetUp empties it, so a test reads
// only what its own events caused.
std::vector<Heard> s_heard;
t_class* s_plain = nullptr;
t_class* s_multi = nullptr;

// Builds a box of either class. The first atom must hold an object, else nothing is allocated; if
// jbox_new fails, the half-made box is freed and null is returned, so the caller never gets a box
// that was not set up.
void* toucher_make(t_class* c, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_OBJ) return nullptr;
    auto* x = (Toucher*)object_alloc(c);
    if (!x || jbox_new(&x->box, 0, ac, av) != 0) return x ? (object_free(x), nullptr) : nullptr;
    // The box is its own object, so a message sent to the box's object arrives at the handlers
    // registered on this class. It is set before jbox_ready, which completes the box.
    x->box.object = (t_object*)x;
    jbox_ready(&x->box);
    return x;
}
void* plain_new(t_symbol*, long ac, t_atom* av) { return toucher_make(s_plain, ac, av); }
void* multi_new(t_symbol*, long ac, t_atom* av) { return toucher_make(s_multi, ac, av); }
void toucher_free(Toucher* x) { jbox_free(&x->box); }
// N picks the name that goes into the log, so each registration must pair the number with the same
// name: plain_heard<1> belongs to "mousedrag". A mismatch would log one message under another's
// name.
template <int N> void plain_heard(Toucher*, t_object*, t_pt pt, long) {
    static const char* const names[] = {"mousedown", "mousedrag", "mouseup", "mousedoubleclick", "mouseenter"};
    s_heard.push_back({names[N], {}, pt});
}
// The record is copied out of the pointer, so a test can still read the touch after the sender's
// call has returned.
template <int N> void multi_heard(Toucher*, t_object*, t_touchrecord* t) {
    static const char* const names[] = {"mt_mousedown", "mt_mousedrag", "mt_mouseup", "mt_mouseenter", "mt_mousemove", "mt_mouseleave"};
    s_heard.push_back({names[N], *t, {}});
}

// Classes stay registered for the whole run, while SetUp calls this before each test. The two are
// made together, so s_plain alone tells whether the work is done.
void toucher_classes() {
    if (s_plain) return;
    auto make = [](const char* name, method fn) {
        t_class* c = class_new(name, fn, M(toucher_free), sizeof(Toucher), nullptr, A_GIMME, 0);
        jbox_initclass(c, 0);
        class_addmethod(c, M(plain_heard<0>), "mousedown", A_CANT, 0);
        class_addmethod(c, M(plain_heard<1>), "mousedrag", A_CANT, 0);
        class_addmethod(c, M(plain_heard<2>), "mouseup", A_CANT, 0);
        class_addmethod(c, M(plain_heard<3>), "mousedoubleclick", A_CANT, 0);
        class_addmethod(c, M(plain_heard<4>), "mouseenter", A_CANT, 0);
        return c;
    };
    s_plain = make("kvtest_plaintouch", M(plain_new));
    class_register(gensym("box"), s_plain);
    // This class has the five plain methods as well as the six "mt_" ones. Whichever form the view
    // sends is therefore heard, and the log tells which it was: "mousedown" instead of
    // "mt_mousedown" would fail the comparison.
    s_multi = make("kvtest_multitouch", M(multi_new));
    class_addmethod(s_multi, M(multi_heard<0>), "mt_mousedown", A_CANT, 0);
    class_addmethod(s_multi, M(multi_heard<1>), "mt_mousedrag", A_CANT, 0);
    class_addmethod(s_multi, M(multi_heard<2>), "mt_mouseup", A_CANT, 0);
    class_addmethod(s_multi, M(multi_heard<3>), "mt_mouseenter", A_CANT, 0);
    class_addmethod(s_multi, M(multi_heard<4>), "mt_mousemove", A_CANT, 0);
    class_addmethod(s_multi, M(multi_heard<5>), "mt_mouseleave", A_CANT, 0);
    class_set_multitouch(s_multi, 1);
    class_register(gensym("box"), s_multi);
}

// ---- an object of three inlets for the inlet menu: a message of one argument and an attribute ----

struct Three {
    t_object ob;
    t_atom_long size;
};
t_class* s_three = nullptr;
// Two inlets are added to the one the object has from the start, which gives inlets 0, 1 and 2.
// The inlet menu test presses the first and the last.
void* three_new(t_symbol*, long, t_atom*) {
    auto* x = (Three*)object_alloc(s_three);
    if (!x) return nullptr;
    inlet_new(x, nullptr);
    inlet_new(x, nullptr);
    return x;
}
// The body does nothing, since the test only needs the name "gain" and its single float argument
// to be found on the class.
void* three_gain(Three*, double) { return nullptr; }
void three_class() {
    if (s_three) return;
    s_three = class_new("kvtest_three", M(three_new), nullptr, sizeof(Three), nullptr, A_GIMME, 0);
    class_addmethod(s_three, M(three_gain), "gain", A_FLOAT, 0);
    // The attribute reads and writes the size field directly through its offset, so Three needs no
    // getter or setter of its own.
    class_addattr(s_three, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(Three, size)));
    class_register(gensym("box"), s_three);
}

// ---- an object whose help name is empty, for the reference item's unnamed form ----

t_class* s_nameless = nullptr;
void* nameless_new(t_symbol*, long, t_atom*) { return object_alloc(s_nameless); }
// Writes only the terminator into the caller's buffer, so the caller finds an empty name rather
// than no "helpname" method at all.
void nameless_helpname(t_object*, char* name) { name[0] = 0; }
void nameless_class() {
    if (s_nameless) return;
    s_nameless = class_new("kvtest_nameless", M(nameless_new), nullptr, sizeof(t_object), nullptr, A_GIMME, 0);
    class_addmethod(s_nameless, M(nameless_helpname), "helpname", A_CANT, 0);
    class_register(gensym("box"), s_nameless);
}

// ---- a box listener ----

struct Listener {
    t_object ob;
};
std::vector<std::string> s_told;
// Writes the message, the box's id and a mark for a missing view into one string, as in
// "boxmouseenter t". An exact comparison thus checks both arguments too: a null box would read "?"
// and a null view would add " (no view)".
template <int N> void told(Listener*, t_jbox* b, t_object* view) {
    static const char* const names[] = {"boxmouseenter", "boxmousemove", "boxmouseleave", "boxmousedown", "boxmouseup"};
    s_told.push_back(std::string(names[N]) + " " + (b ? b->id->s_name : "?") + (view ? "" : " (no view)"));
}
// The class is made on the first call and kept. The caller owns the object and frees it; a test
// that added it to a patcher must remove it there first.
t_object* new_listener() {
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("kvtest_boxlistener", nullptr, nullptr, sizeof(Listener), nullptr, 0, 0);
        class_addmethod(c, M(told<0>), "boxmouseenter", A_CANT, 0);
        class_addmethod(c, M(told<1>), "boxmousemove", A_CANT, 0);
        class_addmethod(c, M(told<2>), "boxmouseleave", A_CANT, 0);
        class_addmethod(c, M(told<3>), "boxmousedown", A_CANT, 0);
        class_addmethod(c, M(told<4>), "boxmouseup", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    return (t_object*)object_alloc(c);
}

// ---- the menus' toolkit side: records where a menu was popped up ----

struct Popped {
    long count = 0, x = 0, y = 0;
} s_popped;
// Keeps a running count but only the last position. SetUp does not reset s_popped, so a test that
// installs this hook clears the record itself.
long record_popup(t_jm*, void*, long x, long y, long) {
    s_popped.count++, s_popped.x = x, s_popped.y = y;
    return 0;
}

class ViewMenus : public CanvasTest {
protected:
    // The box classes must exist before a test calls show with a patcher that names them. The logs
    // are cleared last, so nothing from an earlier test or from the base set-up stays in them.
    void SetUp() override {
        CanvasTest::SetUp();
        toucher_classes();
        s_heard.clear();
        s_told.clear();
    }
    // The toolkit hooks are global. An all-empty set replaces whatever a test installed, so
    // record_popup is not called from a later test.
    void TearDown() override {
        t_jm_toolkit_hooks none{};
        jm_settoolkithooks(&none);
        CanvasTest::TearDown();
    }
    // Takes a point on the canvas and makes an event in the component's own coordinates. With the
    // box at (100,100), the canvas point (110,115) arrives as about (10,15). The position goes
    // through whole pixels, which is why the tests compare with a tolerance of 1. The event counts
    // as a single click without a drag.
    juce::MouseEvent event(juce::Component* c, double cx, double cy, float pressure = 0.0f, float tiltX = 0.0f) {
        int px, py;
        canvas()->canvasToComponentPosition(c, cx, cy, px, py);
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>((float)px, (float)py), {},
                                pressure, 0.0f, 0.0f, tiltX, 0.0f, c, c, juce::Time::getCurrentTime(), juce::Point<float>(),
                                juce::Time::getCurrentTime(), 1, false);
    }
    std::string names() const {
        std::string out;
        for (const Heard& h : s_heard) out += (out.empty() ? "" : ",") + h.sel;
        return out;
    }
    // A locked patcher with one box of the given class, id "t", 80 by 40 at (100,100). The
    // coordinates expected in the mouse tests are measured from that corner.
    std::string boxes(const char* cls) {
        return std::string("{\"patcher\":{\"rect\":[0,0,400,300],\"locked\":1,\"boxes\":[{\"box\":{\"kelclass\":\"") + cls +
               "\",\"id\":\"t\",\"patching_rect\":[100,100,80,40]}}]}}";
    }
};

TEST_F(ViewMenus, TheParentsOfAPatcherBecomeItemsOutermostFirst) {
    // Wraps the inner boxes in a subpatcher box. Each level uses the id "sub", which works because
    // an id is looked up within one patcher: the fixture's lookup gives "middle", and the lookup
    // in "middle" gives "inner".
    auto p = [](const char* name, const std::string& inner) {
        return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p ") + name +
               "\",\"id\":\"sub\",\"patching_rect\":[0,0,50,20],\"patcher\":{\"boxes\":[" + inner + "],\"lines\":[]}}}";
    };
    show("{\"patcher\":{\"rect\":[0,0,400,300],\"boxes\":[" + p("middle", p("inner", "")) + "],\"lines\":[]}}");
    t_jpatcher* middle = (t_jpatcher*)jbox_get_object(box("sub"));
    ASSERT_NE(middle, nullptr);
    t_jpatcher* inner = (t_jpatcher*)jbox_get_object(jpatcher_getboxfromid(middle, gensym("sub")));
    ASSERT_NE(inner, nullptr);
    t_object* innerView = kelview::makeView(inner);
    ASSERT_NE(innerView, nullptr);

    t_jmenu* menu = jmenu_new(gensym("kvtest_parents"), gensym(""), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr);
    t_jcommand* cmd = jcommand_new(gensym("openparent"), gensym("Parents"), nullptr, nullptr, gensym("listparents"), nullptr,
                                   nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(cmd, nullptr);
    // The message goes to the innermost view, so the chain above it has two patchers: "middle",
    // then the one shown.
    object_method(innerView, gensym("listparents"), menu, cmd);
    std::vector<std::pair<std::string, t_atom_long>> items;
    long separators = 0;
    // Separators are counted apart from the named items. An item's payload counts the levels
    // between it and the direct parent, so "middle" has 0 and the outermost patcher 1.
    for (long i = 0; i < (long)linklist_getsize(menu->items); i++) {
        auto* it = (t_jmenuitem*)linklist_getindex(menu->items, i);
        if (it->kind == JMENUITEM_SEPARATOR) separators++;
        else items.emplace_back(it->text ? it->text->s_name : "", it->payload);
    }
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].first, std::string(jpatcher_get_name(patcher)->s_name)) << "the outermost patcher first";
    EXPECT_EQ(items[0].second, 1) << "two levels up";
    EXPECT_EQ(items[1].first, "middle") << "brackets taken off";
    EXPECT_EQ(items[1].second, 0) << "the direct parent";
    EXPECT_EQ(separators, 1);
    // A patcher with no parent adds nothing.
    jmenu_clearenums(menu, cmd);
    // The command's listed items and the menu's own list are both emptied, so the zero below
    // speaks only for the second message.
    jmenu_clearitems(menu);
    object_method(view, gensym("listparents"), menu, cmd);
    EXPECT_EQ(linklist_getsize(menu->items), 0);
    object_free(innerView);
    // Commands and menus belong to the menu model for the whole run, as the interface's own do.
}

TEST_F(ViewMenus, AMenuPopsUpOverTheViewsWindowOnly) {
    show(fixture_text());
    t_jm_toolkit_hooks hooks{};
    hooks.popup = record_popup;
    jm_settoolkithooks(&hooks);
    s_popped = {};
    t_jmenu* menu = jmenu_new(gensym("kvtest_popup"), gensym(""), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr);
    ASSERT_NE(menu, nullptr);
    object_method(view, gensym("popupmenu"), menu, (void*)(long)40, (void*)(long)60);
    EXPECT_EQ(s_popped.count, 0) << "a view without a window pops up nothing";
    t_object* wind = new_listener();   // any object stands for the window here
    kelview::asView(view)->window = wind;
    object_method(view, gensym("popupmenu"), menu, (void*)(long)40, (void*)(long)60);
    kelview::asView(view)->window = nullptr;
    EXPECT_EQ(s_popped.count, 1);
    EXPECT_EQ(s_popped.x, 40);
    EXPECT_EQ(s_popped.y, 60);
    object_free(wind);
}

// The shipped inlet menu through the view: its sections for the pressed inlet, and a choice
// making a control above the box connected to that inlet.
TEST_F(ViewMenus, TheInletMenuMakesAControlForTheChosenNameOnThatInlet) {
    ASSERT_TRUE(load_shipped_interface());
    three_class();
    show(R"({"patcher":{"rect":[0,0,400,300],"boxes":[{"box":{"kelclass":"newobj","text":"kvtest_three","id":"t",
        "patching_rect":[100,150,120,22]}}],"lines":[]}})");
    t_jbox* target = box("t");
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(object_attr_setlong(jbox_get_object(target), gensym("size"), 7), 0);
    kelview::BoxComponent* bc = canvas()->boxComponentFromBox(target);
    ASSERT_NE(bc, nullptr);
    struct Case {
        long inlet;
        const char* choose;
        std::vector<std::string> shown;   // headers and items as listed
        const char* kelclass;
    };
    // Inlet 0 lists attributes as well as messages, inlet 2 only messages. The kind of the choice
    // decides the box made: the attribute "size" gives an "attrui", the message "gain" gives a
    // "message" box.
    const std::vector<Case> cases = {
        {0, "size", {"Messages", "gain", "sendbox", "Attributes", "size"}, "attrui"},
        {2, "gain", {"Messages", "gain", "sendbox"}, "message"},
    };
    kelcircular::Presenter saved = kelcircular::presenter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inlet);
        std::vector<std::string> shown;
        // Stands in for the on-screen menu: it notes every entry and answers with the id of the
        // chosen one. Only entries of kind Item can match, so a header is never chosen, and 0
        // means no choice. It captures locals of this round by reference, so it must be replaced
        // before it is called again.
        kelcircular::presenter() = [&](const kelcircular::Popup& p, juce::Point<int>, bool above, const kelcircular::TrackFn&) {
            EXPECT_TRUE(above);
            int id = 0;
            for (const kelcircular::MenuEntry& e : p.items) {
                shown.push_back(e.text.toStdString());
                if (e.kind == kelcircular::MenuEntry::Item && e.text == c.choose) id = e.id;
            }
            return id;
        };
        PostCircularMenu::showInletMenu(bc, view, c.inlet, 0);
        EXPECT_EQ(shown, c.shown);
        t_jbox* made = nullptr;
        // Each round starts with the target alone in the patcher, so the other box found here is
        // the one the menu made.
        for (t_jbox* b = jpatcher_get_firstobject(patcher); b; b = jbox_get_nextobject(b))
            if (b != target) made = b;
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(jbox_get_kelclass(made)->s_name, c.kelclass);
        EXPECT_NE(jpatcher_getpatchline(patcher, made, 0, target, c.inlet), nullptr) << "into the pressed inlet";
        t_rect r{};
        jbox_get_patching_rect(made, &r);
        // The target's top is at 150, and 150 - 30 = 120.
        EXPECT_DOUBLE_EQ(r.y, 120) << "30 above the box";
        // Whatever editing began ends before the step is undone.
        object_method_typed(view, gensym("endeditbox"), 0, nullptr, nullptr);
        // One undo must take back the whole step. The count returns to 1, which the next round
        // relies on when it looks for the new box.
        ASSERT_EQ(jpatchercontroller_undo(jpatcher_get_controller(patcher)), 0);
        EXPECT_EQ(jpatcher_get_count(patcher), 1);
    }
    // Nothing chosen makes nothing.
    kelcircular::presenter() = [](const kelcircular::Popup&, juce::Point<int>, bool, const kelcircular::TrackFn&) { return 0; };
    PostCircularMenu::showInletMenu(bc, view, 0, 0);
    kelcircular::presenter() = saved;
    EXPECT_EQ(jpatcher_get_count(patcher), 1);
}

TEST_F(ViewMenus, MenuMessagesWithoutEffectAreAccepted) {
    show(fixture_text());
    for (const char* name : {"saveboxprototype", "listprototypes", "listboxprototype", "applyboxprototype", "listtransforms",
                             "listboxtransform", "listgeneralhelp", "listboxcontextitems", "boxcontextitems", "toolbarclick",
                             "atbclick"}) {
        // Sending a message proves little by itself, so the method is looked up first: each name
        // must be present on the view, and then take null arguments without changing the patcher.
        EXPECT_NE(zgetfn(view, gensym(name)), nullptr) << name;
        object_method(view, gensym(name), nullptr, nullptr, nullptr);
    }
    EXPECT_EQ(jpatcher_get_count(patcher), 4) << "the patcher is as it was";
}

TEST_F(ViewMenus, AMultitouchObjectHearsTouchRecordsForItsPointerMessages) {
    show(boxes("kvtest_multitouch"));
    kelview::BoxComponent* bc = canvas()->boxComponentFromBox(box("t"));
    ASSERT_NE(bc, nullptr);
    // Pressure and tilt are given here and a different pressure on the drag, so the records below
    // show that each event carries its own values: 0.5 and 0.25 for the press, 0.75 for the drag.
    bc->mouseDown(event(bc, 110, 115, 0.5f, 0.25f));
    bc->mouseDrag(event(bc, 120, 118, 0.75f));
    bc->mouseUp(event(bc, 120, 118));
    bc->mouseDoubleClick(event(bc, 120, 118));
    EXPECT_EQ(names(), "mt_mousedown,mt_mousedrag,mt_mouseup,mousedoubleclick")
        << "a double click keeps its plain form";
    ASSERT_GE(s_heard.size(), 2u);
    const t_touchrecord& t = s_heard[0].touch;
    EXPECT_EQ(t.kind, 1) << "the mouse";
    EXPECT_EQ(t.index, 0);
    EXPECT_NEAR(t.x, 10, 1.0) << "box coordinates";
    EXPECT_NEAR(t.y, 15, 1.0);
    EXPECT_FLOAT_EQ((float)t.pressure, 0.5f);
    EXPECT_FLOAT_EQ((float)t.tiltx, 0.25f);
    EXPECT_FLOAT_EQ((float)s_heard[1].touch.pressure, 0.75f);
    EXPECT_TRUE(bc->mouseDownSources.empty()) << "the release let the pointer go";
    EXPECT_FALSE(bc->userGestureBegun);
}

TEST_F(ViewMenus, APlainObjectHearsDragsAndReleasesOnlyFromThePointerThatPressed) {
    show(boxes("kvtest_plaintouch"));
    kelview::BoxComponent* bc = canvas()->boxComponentFromBox(box("t"));
    ASSERT_NE(bc, nullptr);
    juce::MouseEvent e = event(bc, 130, 120);
    // The messages are sent straight through sendMouseMessage, without the component's own mouse
    // callbacks. Before a press, drag and release return 0 and reach no handler.
    EXPECT_EQ(bc->sendMouseMessage(e, gensym("mousedrag")), 0);
    EXPECT_EQ(bc->sendMouseMessage(e, gensym("mouseup")), 0);
    EXPECT_TRUE(s_heard.empty()) << "no press, no drag and no release";
    bc->sendMouseMessage(e, gensym("mousedown"));
    EXPECT_TRUE(bc->userGestureBegun) << "the first press opens a user gesture";
    bc->sendMouseMessage(e, gensym("mousedrag"));
    bc->sendMouseMessage(e, gensym("mouseup"));
    EXPECT_EQ(names(), "mousedown,mousedrag,mouseup");
    // The event was made at canvas point (130,120), and the box's corner is at (100,100), which
    // leaves (30,20).
    EXPECT_NEAR(s_heard[0].pt.x, 30, 1.0);
    EXPECT_NEAR(s_heard[0].pt.y, 20, 1.0);
    EXPECT_FALSE(bc->userGestureBegun) << "the last release closes it";
}

TEST_F(ViewMenus, TheBoxListenersHearTheMouseOverEveryBox) {
    show(boxes("kvtest_plaintouch"));
    kelview::BoxComponent* bc = canvas()->boxComponentFromBox(box("t"));
    ASSERT_NE(bc, nullptr);
    ASSERT_NE(bc->boxListener, nullptr);
    juce::MouseEvent e = event(bc, 110, 110);
    // The events are handed directly to the component's listener, so this test covers what the
    // listener passes on and not how events reach it.
    bc->boxListener->mouseEnter(e);
    EXPECT_TRUE(s_told.empty()) << "a patcher without box listeners tells nobody";
    t_object* l = new_listener();
    jpatcher_addboxlistener(patcher, l);
    bc->boxListener->mouseEnter(e);
    bc->boxListener->mouseMove(e);
    bc->boxListener->mouseDown(e);
    bc->boxListener->mouseDrag(e);
    bc->boxListener->mouseUp(e);
    bc->boxListener->mouseDoubleClick(e);
    bc->boxListener->mouseExit(e);
    // Seven events went in and five messages came out: the drag and the double click have no
    // message for box listeners.
    EXPECT_EQ(s_told, (std::vector<std::string>{"boxmouseenter t", "boxmousemove t", "boxmousedown t", "boxmouseup t",
                                                 "boxmouseleave t"}));
    jpatcher_removeboxlistener(patcher, l);
    s_told.clear();
    bc->boxListener->mouseMove(e);
    EXPECT_TRUE(s_told.empty());
    object_free(l);
}

} // namespace

namespace {

// Answers with the same symbol for every object. If the caller brings no atoms, one is allocated
// and handed over through av, and it is then the caller's to free.
t_kel_err generalhelp_get(t_object*, t_attr*, long* ac, t_atom** av) {
    if (*ac < 1 || !*av) {
        *ac = 1;
        *av = (t_atom*)sysmem_newptr(sizeof(t_atom));
    }
    atom_setsym(*av, gensym("kvtest_generalgroup"));
    return KEL_ERR_NONE;
}

// The menu items the command holds in the menu, in order.
std::vector<std::string> item_texts(t_jmenu* menu) {
    std::vector<std::string> out;
    for (long i = 0; i < (long)linklist_getsize(menu->items); i++) {
        auto* it = (t_jmenuitem*)linklist_getindex(menu->items, i);
        if (it->kind != JMENUITEM_SEPARATOR) out.emplace_back(it->text ? it->text->s_name : "");
    }
    return out;
}

} // namespace

TEST_F(ViewMenus, TheHelpCategoriesOfABoxComeFromItsClassGeneralNameTextAndTags) {
    static bool defined = false;
    // The help tables and the class are shared by the whole run, so the definitions are made once
    // even if this test runs again.
    if (!defined) {
        defined = true;
        class_addattr(s_plain, attribute_new("generalhelpname", gensym("symbol"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                             (method)generalhelp_get, nullptr));
        nametab_defineclassnamehelpcategory(nullptr, gensym("kvtest_plaintouch"), gensym("Touching"));
        nametab_definegeneralhelpcategory(nullptr, gensym("kvtest_generalgroup"), gensym("Grouped"));
        // The class name already gives "Touching". The general name gives it a second time, so
        // that box "t" shows the duplicate dropped: "Touching", "Grouped".
        nametab_definegeneralhelpcategory(nullptr, gensym("kvtest_generalgroup"), gensym("Touching"));
        nametab_definetexthelpcategory(nullptr, gensym("expr"), gensym("Arithmetic"));
        nametab_definetaghelpcategory(nullptr, gensym("kvsynth"), gensym("Synthesis"));
        nametab_definetaghelpcategory(nullptr, gensym("kvfm"), gensym("Modulation"));
        // Only "Arithmetic" gets a help name, so box "e" expects "arithmetic-topic" while the
        // other categories expect an empty name in the same position.
        nametab_definehelpnameforcategory(nullptr, gensym("Arithmetic"), gensym("arithmetic-topic"), gensym("intro"));
    }
    // The tags of box "p" are parted by two spaces, so the split must give two tags and no empty
    // one between them.
    show("{\"patcher\":{\"rect\":[0,0,400,300],\"boxes\":["
         "{\"box\":{\"kelclass\":\"kvtest_plaintouch\",\"id\":\"t\",\"patching_rect\":[10,10,40,40]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"expr $i1 + 1\",\"id\":\"e\",\"patching_rect\":[10,80,90,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"n\",\"patching_rect\":[10,120,90,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p tagged\",\"id\":\"p\",\"patching_rect\":[10,160,90,22],"
         "\"patcher\":{\"tags\":\"kvsynth  kvfm\",\"boxes\":[],\"lines\":[]}}}],\"lines\":[]}}");
    struct Case {
        const char* id;
        std::vector<std::string> categories, files;
    } cases[] = {
        // Class first, then the general name's; a category met twice is listed once.
        {"t", {"Touching", "Grouped"}, {"", ""}},
        {"e", {"Arithmetic"}, {"arithmetic-topic"}},
        {"n", {}, {}},
        {"p", {"Synthesis", "Modulation"}, {"", ""}},
    };
    for (const Case& c : cases) {
        long count = -1;
        t_symbol** files = nullptr;
        t_symbol** general = nullptr;
        // The two arrays run in parallel: files[i] belongs to general[i]. Both are the caller's to
        // free, and either may be null for a box without categories, hence the checks below.
        nametab_generalhelpforbox(box(c.id), &count, &files, &general);
        std::vector<std::string> gotCats, gotFiles;
        for (long i = 0; i < count; i++) gotCats.emplace_back(general[i]->s_name), gotFiles.emplace_back(files[i]->s_name);
        EXPECT_EQ(gotCats, c.categories) << c.id;
        EXPECT_EQ(gotFiles, c.files) << c.id;
        if (general) sysmem_freeptr(general);
        if (files) sysmem_freeptr(files);
    }
    // The names out word is optional.
    long count = 0;
    t_symbol** general = nullptr;
    nametab_generalhelpforbox(box("e"), &count, nullptr, &general);
    ASSERT_EQ(count, 1);
    sysmem_freeptr(general);

    // The view's "listboxgeneralhelp" makes them items of the command, in order.
    t_jmenu* menu = jmenu_new(gensym("kvtest_generalhelp"), gensym(""), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr);
    t_jcommand* cmd = jcommand_new(gensym("kvtest_opengeneralhelp"), gensym("Help"), nullptr, nullptr, gensym("listboxgeneralhelp"),
                                   nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(cmd, nullptr);
    object_method(view, gensym("listboxgeneralhelp"), box("p"), menu, cmd);
    EXPECT_EQ(item_texts(menu), (std::vector<std::string>{"Synthesis", "Modulation"}));
    // Emptied before the second message, or the items of box "p" would still be there when box "n"
    // is expected to add none.
    jmenu_clearenums(menu, cmd);
    jmenu_clearitems(menu);
    object_method(view, gensym("listboxgeneralhelp"), box("n"), menu, cmd);
    EXPECT_TRUE(item_texts(menu).empty()) << "a box without categories adds nothing";
}

TEST_F(ViewMenus, TheReferenceItemNamesTheOneSelectedBox) {
    t_jmenu* menu = jmenu_new(gensym("kvtest_refmenu"), gensym(""), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr);
    // Commands outlive the test, so one made by an earlier run is found by name and used again.
    t_jcommand* ref = jcommand_lookup(gensym("kvtest_refitem"));
    if (!ref)
        ref = jcommand_new(gensym("kvtest_refitem"), gensym("Reference"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(ref, nullptr);
    jmenu_add(menu, ref);
    auto text = [&] { return item_texts(menu).at(0); };
    t_symbol* label = gensym("Reference");
    nameless_class();

    // The same steps run in the box name space and in another one. With one box selected, the
    // plain item names it and is enabled in the first; in the second it keeps its label and is
    // disabled.
    for (const char* ns : {"", "kvtest.other"}) {
        std::string classns = *ns ? std::string(",\"classnamespace\":\"") + ns + "\"" : "";
        // The view is freed before the patcher it shows. Both pointers go to null so that nothing
        // frees them a second time, and show then fills them anew.
        if (view) object_free(view), view = nullptr;
        if (patcher) object_free(patcher), patcher = nullptr;
        show("{\"patcher\":{\"rect\":[0,0,400,300]" + classns +
             ",\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"a\",\"patching_rect\":[10,10,60,22]}},"
             "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kvnosuchthing\",\"id\":\"b\",\"patching_rect\":[10,60,90,22]}},"
             "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kvtest_nameless\",\"id\":\"c\",\"patching_rect\":[10,110,90,22]}}],"
             "\"lines\":[]}}");
        SCOPED_TRACE(*ns ? ns : "box name space");
        bool boxSpace = !*ns;
        canvas()->deselectAllBoxes();
        EXPECT_EQ(patcherview_referenceitem_enable(view, ref->message, label), 1) << "nothing selected: enabled as it is";
        EXPECT_EQ(text(), "Reference");

        canvas()->selectBox(canvas()->boxComponentFromBox(box("a")), true);
        // The call does two things: it returns whether the item is enabled, and it sets the text
        // of the command, which the menu item then shows. The label is the text used when no box
        // is to be named.
        long on = patcherview_referenceitem_enable(view, ref->message, label);
        EXPECT_EQ(on, boxSpace ? 1 : 0);
        EXPECT_EQ(text(), boxSpace ? "Open print Reference" : "Reference");
        // The "reference" command names the box in any name space, by that space's help name.
        EXPECT_EQ(patcherview_referenceitem_enable(view, gensym("reference"), label), 1);

        // The selection is added to, not replaced, so "a" and "b" are now both selected. Later
        // steps that want a single box deselect everything first.
        canvas()->selectBox(canvas()->boxComponentFromBox(box("b")), true);
        EXPECT_EQ(patcherview_referenceitem_enable(view, ref->message, label), 1) << "two selected, none typed";
        EXPECT_EQ(text(), "Reference") << "two selected: no one box is named";
        // Named, then deselected: the item no longer names the box it had.
        canvas()->deselectAllBoxes();
        canvas()->selectBox(canvas()->boxComponentFromBox(box("a")), true);
        patcherview_referenceitem_enable(view, gensym("reference"), label);
        // Puts the old box's name into the item by hand, so that the check after the deselection
        // passes only if the call itself restores the label.
        jmenu_command_settext(ref->message, gensym("Open print Reference"));
        canvas()->deselectAllBoxes();
        EXPECT_EQ(patcherview_referenceitem_enable(view, ref->message, label), 1);
        EXPECT_EQ(text(), "Reference") << "deselected";
        // A box of a class that has no page: named by its text's class all the same.
        canvas()->selectBox(canvas()->boxComponentFromBox(box("b")), true);
        EXPECT_EQ(patcherview_referenceitem_enable(view, ref->message, label), boxSpace ? 1 : 0);
        EXPECT_EQ(text(), boxSpace ? "Open kvnosuchthing Reference" : "Reference");
        // An object that gives no name at all: the item says what it opens without one.
        canvas()->deselectAllBoxes();
        canvas()->selectBox(canvas()->boxComponentFromBox(box("c")), true);
        // The box's "helpname" method gives an empty name, so there is no word to put between
        // "Open" and "Reference" and a general wording takes its place.
        EXPECT_EQ(patcherview_referenceitem_enable(view, ref->message, label), boxSpace ? 1 : 0);
        EXPECT_EQ(text(), boxSpace ? "Reference for Selected Object" : "Reference");
        // While a box's text is typed the plain item is disabled.
        canvas()->deselectAllBoxes();
        canvas()->beginEditBox(box("b"), false);
        ASSERT_NE(canvas()->editor, nullptr);
        // A text that no branch would produce: finding the label afterwards proves that the
        // disabled case sets it too.
        jmenu_command_settext(ref->message, gensym("something else"));
        EXPECT_EQ(patcherview_referenceitem_enable(view, ref->message, label), 0);
        EXPECT_EQ(text(), "Reference");
        // Editing ends here because the next round frees the view and the patcher.
        canvas()->endEditBox();
    }
    EXPECT_EQ(patcherview_referenceitem_enable(nullptr, ref->message, label), 0) << "no canvas";
    EXPECT_EQ(text(), "Reference");
}
