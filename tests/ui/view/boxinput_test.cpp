// A box's own input, by events handed to its component: what reaches the object as the
// canvas allows, only from the pointer that pressed, with touch records for multitouch
// classes; drag deltas; keys and their releases; the key filter; the box listeners of the
// patcher; the watcher of the box's place; and the hit test as the view sees the box.
#include "tests/ui/view/view_fixture.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_post.h"
#include "ui/view/boxinput.h"
#include "ui/widgets/interaction/kel_interaction.h"

#include <string>
#include <vector>

using namespace viewtest;
using kelview::asView;

namespace {

#define M(fn) ((method)(void (*)(void))(fn))

struct Heard {
    std::string sel;
    double x, y;
    long mods;
};
std::vector<Heard> s_heard;
std::vector<t_touchrecord> s_touches;

// An interface box that records what its object hears. "wants" is its answer to
// "wantsunlockedinteraction"; "filter" its key filter's: 0 refuses, 2 turns "a" into "b".
struct Probe {
    t_jbox box;
    long wants, filter, aware;
    int32_t hintdelay;
    t_symbol *nextfocus, *prevfocus;
};
t_class* s_probe = nullptr;   // takes the focus when locked and hears drags as deltas
t_class* s_plain = nullptr;   // neither
t_class* s_touch = nullptr;   // a multitouch class

void* make(t_class* c, long flags, long ac, t_atom* av) {
    auto* x = (Probe*)object_alloc(c);
    if (!x) return nullptr;
    if (jbox_new(&x->box, flags, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    jbox_ready(&x->box);
    return x;
}
void* probe_new(t_symbol*, long ac, t_atom* av) { return make(s_probe, BOXFLAG_CANHILITE | BOXFLAG_MOUSEDRAGDELTA, ac, av); }
void* plain_new(t_symbol*, long ac, t_atom* av) { return make(s_plain, 0, ac, av); }
void* touch_new(t_symbol*, long ac, t_atom* av) { return make(s_touch, 0, ac, av); }
void probe_free(Probe* x) { jbox_free(&x->box); }

template <const char* Sel> void* point(Probe*, t_object*, t_pt pt, long mods) {
    s_heard.push_back({Sel, pt.x, pt.y, mods});
    return nullptr;
}
constexpr char kDown[] = "mousedown", kDrag[] = "mousedrag", kUp[] = "mouseup", kEnter[] = "mouseenter",
               kMove[] = "mousemove", kLeave[] = "mouseleave", kDouble[] = "mousedoubleclick", kDelta[] = "mousedragdelta";
long wants(Probe* x, t_object*, t_pt, long) { return x->wants; }
long aware(Probe* x) { return x->aware; }
void* hintdelay(Probe* x, int32_t* ms) {
    *ms = x->hintdelay;
    return nullptr;
}
long key(Probe*, t_object*, long code, long mods, long ch) {
    s_heard.push_back({"key", (double)code, (double)ch, mods});
    return 1;
}
long keyup(Probe*, t_object*, long code, long mods, long ch) {
    s_heard.push_back({"keyup", (double)code, (double)ch, mods});
    return 1;
}
void* focusgained(Probe*, t_object*) {
    s_heard.push_back({"focusgained", 0, 0, 0});
    return nullptr;
}
void* focuslost(Probe*, t_object*) {
    s_heard.push_back({"focuslost", 0, 0, 0});
    return nullptr;
}
long keyfilter(Probe* x, t_object*, long* code, long* mods, long* ch) {
    if (x->filter == 2 && *ch == 'a') *ch = 'b', *code = 'B';
    return x->filter;
}
void* wheeldirect(Probe*, t_object*, const juce::MouseEvent*, const juce::MouseWheelDetails* w) {
    s_heard.push_back({"mousewheeldirect", w->deltaX, w->deltaY, 0});
    return nullptr;
}
void* screenrect(Probe*, t_object*) {
    s_heard.push_back({"boxscreenrectchanged", 0, 0, 0});
    return nullptr;
}
void* visibility(Probe*, t_object*, long visible) {
    s_heard.push_back({"boxvisibilitychanged", (double)visible, 0, 0});
    return nullptr;
}
template <const char* Sel> void* touched(Probe*, t_object*, t_touchrecord* t) {
    s_heard.push_back({Sel, t->x, t->y, t->modifiers});
    s_touches.push_back(*t);
    return nullptr;
}
constexpr char kMtDown[] = "mt_mousedown", kMtDrag[] = "mt_mousedrag", kMtUp[] = "mt_mouseup";

void add_pointer(t_class* c) {
    class_addmethod(c, M(point<kDown>), "mousedown", A_CANT, 0);
    class_addmethod(c, M(point<kDrag>), "mousedrag", A_CANT, 0);
    class_addmethod(c, M(point<kUp>), "mouseup", A_CANT, 0);
    class_addmethod(c, M(point<kEnter>), "mouseenter", A_CANT, 0);
    class_addmethod(c, M(point<kMove>), "mousemove", A_CANT, 0);
    class_addmethod(c, M(point<kLeave>), "mouseleave", A_CANT, 0);
    class_addmethod(c, M(point<kDouble>), "mousedoubleclick", A_CANT, 0);
    class_addmethod(c, M(wants), "wantsunlockedinteraction", A_CANT, 0);
    class_addmethod(c, M(key), "key", A_CANT, 0);
    class_addmethod(c, M(keyup), "keyup", A_CANT, 0);
    class_addmethod(c, M(focusgained), "focusgained", A_CANT, 0);
    class_addmethod(c, M(focuslost), "focuslost", A_CANT, 0);
    class_addmethod(c, M(keyfilter), "keyfilter", A_CANT, 0);
    class_addmethod(c, M(wheeldirect), "mousewheeldirect", A_CANT, 0);
    class_addmethod(c, M(aware), "selection_aware", A_CANT, 0);
}

void classes() {
    if (s_probe) return;
    s_probe = class_new("kvtest_probe", M(probe_new), M(probe_free), sizeof(Probe), nullptr, A_GIMME, 0);
    jbox_initclass(s_probe, 0);
    add_pointer(s_probe);
    class_addmethod(s_probe, M(point<kDelta>), "mousedragdelta", A_CANT, 0);
    class_addmethod(s_probe, M(screenrect), "boxscreenrectchanged", A_CANT, 0);
    class_addmethod(s_probe, M(hintdelay), "gethintdelay", A_CANT, 0);
    class_addattr(s_probe, attr_offset_new("nextfocus", gensym("symbol"), 0, nullptr, nullptr, offsetof(Probe, nextfocus)));
    class_addattr(s_probe, attr_offset_new("prevfocus", gensym("symbol"), 0, nullptr, nullptr, offsetof(Probe, prevfocus)));
    class_addmethod(s_probe, M(visibility), "boxvisibilitychanged", A_CANT, 0);
    class_register(gensym("box"), s_probe);
    s_plain = class_new("kvtest_plainprobe", M(plain_new), M(probe_free), sizeof(Probe), nullptr, A_GIMME, 0);
    jbox_initclass(s_plain, 0);
    add_pointer(s_plain);
    class_register(gensym("box"), s_plain);
    s_touch = class_new("kvtest_touchprobe", M(touch_new), M(probe_free), sizeof(Probe), nullptr, A_GIMME, 0);
    jbox_initclass(s_touch, BOXFLAG_MULTITOUCH);
    add_pointer(s_touch);
    class_addmethod(s_touch, M(touched<kMtDown>), "mt_mousedown", A_CANT, 0);
    class_addmethod(s_touch, M(touched<kMtDrag>), "mt_mousedrag", A_CANT, 0);
    class_addmethod(s_touch, M(touched<kMtUp>), "mt_mouseup", A_CANT, 0);
    class_register(gensym("box"), s_touch);
}

// A listener of the patcher's boxes.
struct Listener {
    t_object ob;
};
t_class* s_listener = nullptr;
std::vector<std::string> s_told;
template <const char* Sel> void* told(Listener*, t_jbox* b, t_object* view) {
    s_told.push_back(std::string(Sel) + " " + jbox_get_id(b)->s_name + (view ? "" : " without view"));
    return nullptr;
}
constexpr char kBoxMove[] = "boxmousemove", kBoxEnter[] = "boxmouseenter", kBoxLeave[] = "boxmouseleave",
               kBoxDown[] = "boxmousedown", kBoxUp[] = "boxmouseup";
t_object* make_listener() {
    if (!s_listener) {
        s_listener = class_new("kvtest_boxlistener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_addmethod(s_listener, M(told<kBoxMove>), "boxmousemove", A_CANT, 0);
        class_addmethod(s_listener, M(told<kBoxEnter>), "boxmouseenter", A_CANT, 0);
        class_addmethod(s_listener, M(told<kBoxLeave>), "boxmouseleave", A_CANT, 0);
        class_addmethod(s_listener, M(told<kBoxDown>), "boxmousedown", A_CANT, 0);
        class_addmethod(s_listener, M(told<kBoxUp>), "boxmouseup", A_CANT, 0);
        class_register(gensym("nobox"), s_listener);
    }
    return (t_object*)object_alloc(s_listener);
}

// A probe "p" (40, 40, 60, 40), a plain probe "q" (150, 40, 60, 40) and a touch probe "t"
// (40, 150, 60, 40); the patcher locked or not.
std::string three(bool locked) {
    return std::string("{\"patcher\":{\"locked\":") + (locked ? "1" : "0") +
           ",\"boxes\":["
           "{\"box\":{\"kelclass\":\"kvtest_probe\",\"id\":\"p\",\"patching_rect\":[40,40,60,40],\"numinlets\":1}},"
           "{\"box\":{\"kelclass\":\"kvtest_plainprobe\",\"id\":\"q\",\"patching_rect\":[150,40,60,40]}},"
           "{\"box\":{\"kelclass\":\"kvtest_touchprobe\",\"id\":\"t\",\"patching_rect\":[40,150,60,40]}}],"
           "\"lines\":[]}}";
}

std::string sels() {
    std::string s;
    for (const Heard& h : s_heard) s += (s.empty() ? "" : ", ") + h.sel;
    return s;
}

class BoxInput : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        classes();
        s_heard.clear();
        s_touches.clear();
        s_told.clear();
    }
    // Shows the patcher, forgetting what its boxes heard as they were placed.
    void showQuiet(const std::string& text) {
        show(text);
        s_heard.clear();
    }
    kelview::BoxComponent* bc(const char* id) { return canvas()->boxComponentFromBox(box(id)); }
    Probe* probe(const char* id) { return (Probe*)box(id); }
    // The picture's pixel at a canvas point, and an event at canvas point (x, y) in c's coordinates.
    using CanvasTest::at;
    juce::MouseEvent at(juce::Component* c, double x, double y, juce::ModifierKeys mods = {}, int clicks = 1) {
        int px, py;
        canvas()->canvasToComponentPosition(c, x, y, px, py);
        juce::Point<float> p((float)px, (float)py);
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.5f, 0.25f, 0.125f, 0.1f, 0.2f,
                                c, c, juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), clicks, false);
    }
    // A press at canvas point (x, y), moves by the pixel steps, and the release.
    void press(juce::Component* c, double x, double y, const std::vector<juce::Point<int>>& steps = {}) {
        juce::ModifierKeys held(juce::ModifierKeys::leftButtonModifier);
        down = at(c, x, y).position;
        juce::MouseEvent e = at(c, x, y, held);
        c->mouseDown(e);
        juce::Point<float> p = e.position;
        for (juce::Point<int> s : steps) {
            p += s.toFloat();
            c->mouseDrag(e.withNewPosition(p));
        }
        c->mouseUp(e.withNewPosition(p));
        down = {};
    }
    juce::Point<float> down;
};

} // namespace

// Which pointer messages the object hears, as the canvas allows: every one locked, none
// unlocked (the canvas edits), every one for an unselected box under the auto-lock rule.
TEST_F(BoxInput, TheObjectHearsThePointerAsTheCanvasAllows) {
    struct Case {
        const char* name;
        bool locked, autolock;
        const char* heard;
    } cases[] = {
        {"locked", true, false, "mouseenter, mousemove, mousedown, mouseup, mouseleave"},
        {"unlocked", false, false, ""},
        {"auto-lock, unselected", false, true, "mouseenter, mousemove, mousedown, mouseup, mouseleave"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showQuiet(three(c.locked));
        object_attr_setchar(view, gensym("autolockunselected"), c.autolock ? 1 : 0);
        s_heard.clear();
        kelview::BoxComponent* q = bc("q");
        q->mouseEnter(at(q, 160, 50));
        q->mouseMove(at(q, 170, 55));
        press(q, 170, 55);
        q->mouseExit(at(q, 230, 55));
        EXPECT_EQ(sels(), c.heard);
        EXPECT_FALSE(usergesture_isopen(1)) << "the gesture of the press is over";
        EXPECT_EQ(asView(view)->unlockedinteraction, 0);
    }
}

// A drag reaches the object in box coordinates, and only from a pointer that was sent the press.
TEST_F(BoxInput, DragsAndReleasesComeOnlyAfterAPressInBoxCoordinates) {
    showQuiet(three(true));
    kelview::BoxComponent* q = bc("q");
    juce::ModifierKeys held(juce::ModifierKeys::leftButtonModifier);
    q->mouseDrag(at(q, 170, 55, held));
    q->mouseUp(at(q, 170, 55));
    EXPECT_EQ(sels(), "") << "no press, so neither drag nor release";
    s_heard.clear();
    press(q, 160, 50, {{4, 0}, {0, 6}});
    EXPECT_EQ(sels(), "mousedown, mousedrag, mousedrag, mouseup");
    ASSERT_EQ(s_heard.size(), 4u);
    EXPECT_NEAR(s_heard[0].x, 10, 0.5);
    EXPECT_NEAR(s_heard[0].y, 10, 0.5);
    EXPECT_NEAR(s_heard[2].x, 14, 0.5);
    EXPECT_NEAR(s_heard[2].y, 16, 0.5);
}

// A box that takes drag deltas hears how far each step went; a step that went nowhere
// sends nothing; the release is heard where the press was.
TEST_F(BoxInput, ABoxThatTakesDragDeltasHearsEachStep) {
    showQuiet(three(true));
    kelview::BoxComponent* p = bc("p");
    press(p, 50, 50, {{0, -2}, {0, -2}, {0, 0}, {3, -1}});
    ASSERT_EQ(sels(), "mousedown, mousedragdelta, mousedragdelta, mousedragdelta, mouseup");
    EXPECT_DOUBLE_EQ(s_heard[1].x, 0);
    EXPECT_DOUBLE_EQ(s_heard[1].y, -2);
    EXPECT_DOUBLE_EQ(s_heard[3].x, 3);
    EXPECT_DOUBLE_EQ(s_heard[3].y, -1);
    EXPECT_NEAR(s_heard[4].x, 10, 0.5) << "the release is heard at the press";
    EXPECT_NEAR(s_heard[4].y, 10, 0.5);
}

// A multitouch class hears touch records for the pointer messages, the plain form of the
// others; its release lets the pointer go.
TEST_F(BoxInput, AMultitouchClassHearsTouchRecords) {
    showQuiet(three(true));
    kelview::BoxComponent* t = bc("t");
    press(t, 50, 160, {{5, 5}});
    t->mouseDoubleClick(at(t, 50, 160));
    EXPECT_EQ(sels(), "mt_mousedown, mt_mousedrag, mt_mouseup, mousedoubleclick");
    ASSERT_EQ(s_touches.size(), 3u);
    EXPECT_EQ(s_touches[0].kind, 1) << "a mouse";
    EXPECT_EQ(s_touches[0].index, 0);
    EXPECT_NEAR(s_touches[0].x, 10, 0.5);
    EXPECT_NEAR(s_touches[0].y, 10, 0.5);
    EXPECT_NEAR(s_touches[0].pressure, 0.5, 1e-6);
    EXPECT_NEAR(s_touches[0].tilty, 0.2, 1e-6);
    EXPECT_NEAR(s_touches[1].x, 15, 0.5);
    EXPECT_TRUE(t->mouseDownSources.empty());
    EXPECT_FALSE(usergesture_isopen(1));
}

// A press opens one user gesture for its length.
TEST_F(BoxInput, APressOpensAUserGestureUntilItsRelease) {
    showQuiet(three(true));
    kelview::BoxComponent* q = bc("q");
    q->mouseDown(at(q, 160, 50, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
    EXPECT_TRUE(usergesture_isopen(1));
    q->mouseUp(at(q, 160, 50));
    EXPECT_FALSE(usergesture_isopen(1));
}

// Keys reach the object of a box that behaves as locked, and are let go for it: when the
// key is no longer down, and all at once (the last first) when the box loses the focus.
TEST_F(BoxInput, KeysReachABoxThatBehavesAsLockedAndAreLetGoForIt) {
    struct Case {
        const char* name;
        bool locked, autolock, selected, interaction, mapping;
        bool heard;
    } cases[] = {
        {"locked", true, false, false, false, false, true},
        {"unlocked", false, false, false, false, false, false},
        {"auto-lock, unselected", false, true, false, false, false, true},
        {"auto-lock, selected", false, true, true, false, false, false},
        {"unlocked, handed a press", false, false, false, true, false, true},
        {"locked, mapping", true, false, false, false, true, false},
    };
    const juce::KeyPress a('a', juce::ModifierKeys(), 'a');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showQuiet(three(c.locked));
        object_attr_setchar(view, gensym("autolockunselected"), c.autolock ? 1 : 0);
        if (c.selected) canvas()->selectOnlyBox(box("p"));
        asView(view)->unlockedinteraction = c.interaction ? 1 : 0;
        asView(view)->ismappingenabled = c.mapping ? 1 : 0;
        s_heard.clear();
        kelview::BoxComponent* p = bc("p");
        EXPECT_EQ(p->keyPressed(a), c.heard);
        EXPECT_EQ(sels(), c.heard ? "key" : "");
        if (c.heard) {
            EXPECT_DOUBLE_EQ(s_heard[0].y, 'a');
            EXPECT_EQ(s_heard[0].x, kel_keycode_from_juce_keycode('a'));
        }
        // No key is really down here: the next change of the keys lets it go.
        p->keyStateChanged(false);
        EXPECT_EQ(sels(), c.heard ? "key, keyup" : "");
        EXPECT_TRUE(kelview::BoxComponent::s_current_box_keys_down.isEmpty());
        asView(view)->unlockedinteraction = 0;
        asView(view)->ismappingenabled = 0;
    }
    showQuiet(three(true));
    kelview::BoxComponent* p = bc("p");
    s_heard.clear();
    p->keyPressed(a);
    p->keyPressed(juce::KeyPress('b', juce::ModifierKeys(), 'b'));
    p->keyPressed(a);
    EXPECT_EQ(kelview::BoxComponent::s_current_box_keys_down.size(), 2) << "a key already down is kept once";
    s_heard.clear();
    p->focusLost(juce::Component::focusChangedDirectly);
    ASSERT_EQ(sels(), "keyup, keyup");
    EXPECT_DOUBLE_EQ(s_heard[0].y, 'b') << "the most recent first";
    EXPECT_DOUBLE_EQ(s_heard[1].y, 'a');
    EXPECT_TRUE(kelview::BoxComponent::s_current_box_keys_down.isEmpty());
}

// The object's key filter may change a key or refuse it; without one every key passes.
TEST_F(BoxInput, TheKeyFilterChangesOrRefusesAKey) {
    showQuiet(three(true));
    kelview::BoxComponent* p = bc("p");
    struct Case {
        long filter;
        bool kept;
        juce::juce_wchar after;
    } cases[] = {{1, true, 'a'}, {0, false, 'a'}, {2, true, 'b'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        probe("p")->filter = c.filter;
        juce::KeyPress k('a', juce::ModifierKeys(), 'a');
        EXPECT_EQ(p->keyPressedFilter(k), c.kept);
        EXPECT_EQ(k.getTextCharacter(), c.after);
    }
    // A box of the object box class has no filter of its own.
    show(fixture_text());
    juce::KeyPress k('a', juce::ModifierKeys(), 'a');
    EXPECT_TRUE(canvas()->boxComponentFromBox(box("obj-1"))->keyPressedFilter(k));
}

// An object that wants the mouse in an unlocked canvas takes the press (not on its inlet),
// and becomes the box in use until a press on the empty canvas.
TEST_F(BoxInput, AnObjectThatWantsTheMouseUnlockedTakesThePress) {
    showQuiet(three(false));
    canvas()->selectOnlyBox(box("q"));
    probe("p")->wants = 1;
    kelview::BoxComponent* p = bc("p");
    press(p, 60, 60);
    EXPECT_EQ(sels(), "mousedown, mouseup");
    EXPECT_TRUE(canvas()->selectedBoxes.isEmpty()) << "the press deselected everything";
    EXPECT_EQ(canvas()->currentUseBox.getComponent(), p);
    // A press on its inlet is the canvas's: a cord starts instead.
    s_heard.clear();
    t_rect tab{};
    ASSERT_EQ(jbox_ioplacement(box("p"), view, 0, &tab, nullptr, 0), 0);
    press(p, 40 + tab.x + tab.width / 2, 40 + tab.y + tab.height / 2);
    EXPECT_EQ(sels(), "") << "the inlet press went to the canvas";
    canvas()->abandonPendingLine();
    // A press on the empty canvas takes the box out of use.
    juce::Component* content = canvas()->getContentComponent();
    press(content, 300, 250);
    EXPECT_EQ(canvas()->currentUseBox.getComponent(), nullptr);
}

// The wheel: a locked box's object hears "mousewheel" (through the canvas's rule, tested
// with the canvas's mouse), an unlocked one that wants the mouse hears the toolkit's event.
TEST_F(BoxInput, AnObjectThatWantsTheMouseUnlockedHearsTheWheelDirectly) {
    showQuiet(three(false));
    kelview::BoxComponent* p = bc("p");
    juce::MouseWheelDetails wheel{0.0f, 0.5f, false, false, false};
    p->mouseWheelMove(at(p, 60, 60), wheel);
    EXPECT_EQ(sels(), "");
    probe("p")->wants = 1;
    p->mouseWheelMove(at(p, 60, 60), wheel);
    ASSERT_EQ(sels(), "mousewheeldirect");
    EXPECT_DOUBLE_EQ(s_heard[0].y, 0.5);
}

// The patcher's box listeners hear the mouse over any box, with the box; one taken off
// the list hears nothing more.
TEST_F(BoxInput, TheBoxListenersHearTheMouseOverEveryBox) {
    showQuiet(three(true));
    t_object* l = make_listener();
    jpatcher_addboxlistener(patcher, l);
    kelview::BoxComponent* q = bc("q");
    // The listener is a mouse listener of the component: the toolkit calls it.
    juce::MouseEvent e = at(q, 160, 50);
    q->boxListener->mouseEnter(e);
    q->boxListener->mouseMove(e);
    q->boxListener->mouseDown(e);
    q->boxListener->mouseUp(e);
    q->boxListener->mouseExit(e);
    EXPECT_EQ(s_told, (std::vector<std::string>{"boxmouseenter q", "boxmousemove q", "boxmousedown q", "boxmouseup q",
                                                "boxmouseleave q"}));
    jpatcher_removeboxlistener(patcher, l);
    s_told.clear();
    q->boxListener->mouseMove(e);
    EXPECT_TRUE(s_told.empty());
    object_free(l);
}

// An object that asks for it hears that its box moved on the screen; others get no watcher.
TEST_F(BoxInput, TheObjectHearsTheBoxMoveOnTheScreen) {
    showQuiet(three(true));
    ASSERT_NE(bc("p")->movementWatcher, nullptr);
    EXPECT_EQ(bc("q")->movementWatcher, nullptr);
    juce::Rectangle<int> was = bc("p")->getBounds();
    t_rect r{70, 50, 60, 40};
    jbox_set_patching_rect(box("p"), &r);
    ASSERT_NE(bc("p")->getBounds(), was) << "the component follows the box";
    EXPECT_EQ(sels(), "boxscreenrectchanged");
    s_heard.clear();
    jbox_set_patching_rect(box("p"), &r);
    EXPECT_EQ(sels(), "") << "a rectangle set again moves nothing";
}

// What a point hits as the view sees the box: its lock, a press it hands to the object,
// presentation, the auto-lock rule with the objects that take no clicks, and the frame
// of a selected box.
TEST_F(BoxInput, TheHitTestFollowsTheView) {
    showQuiet(three(false));
    t_rect tab{};
    ASSERT_EQ(jbox_ioplacement(box("q"), view, 0, &tab, nullptr, 0), 0);
    const double ix = 150 + tab.x + tab.width / 2, iy = 40 + tab.y + tab.height / 2;
    struct Case {
        const char* name;
        bool locked, interaction, autolock, selected, presentation;
        double x, y;
        long kind;
    } cases[] = {
        {"unlocked body", false, false, false, false, false, 170, 60, JBOX_HIT_FRAME},
        {"locked body", true, false, false, false, false, 170, 60, JBOX_HIT_CONTENT},
        {"handed a press", false, true, false, false, false, 170, 60, JBOX_HIT_CONTENT},
        {"auto-lock, takes clicks", false, false, true, false, false, 170, 60, JBOX_HIT_CONTENT},
        {"auto-lock, selected", false, false, true, true, false, 170, 60, JBOX_HIT_CONTENT},
        {"inlet", false, false, false, false, false, ix, iy, JBOX_HIT_INLET},
        {"inlet, locked", true, false, false, false, false, ix, iy, JBOX_HIT_CONTENT},
        {"inlet, auto-lock", false, false, true, false, false, ix, iy, JBOX_HIT_CONTENT},
        {"just outside, unselected", false, false, false, false, false, 148, 60, JBOX_HIT_NONE},
        {"just outside, selected", false, false, false, true, false, 148, 60, JBOX_HIT_FRAME},
        {"just outside, selected, locked", true, false, false, true, false, 148, 60, JBOX_HIT_NONE},
        {"five outside, auto-lock", false, false, true, false, false, 145, 60, JBOX_HIT_FRAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        patcherview_set_locked(view, c.locked);
        canvas()->deselectAllBoxes();
        if (c.selected && !c.locked) canvas()->selectOnlyBox(box("q"));
        asView(view)->unlockedinteraction = c.interaction ? 1 : 0;
        object_attr_setchar(view, gensym("autolockunselected"), c.autolock ? 1 : 0);
        long kind = -1, index = -1;
        ASSERT_EQ(jbox_hittest(box("q"), view, 0, &kind, &index, c.x, c.y), 0);
        EXPECT_EQ(kind, c.kind);
        asView(view)->unlockedinteraction = 0;
    }
    // Under the auto-lock rule an object that takes no clicks is edited, as is one that says so.
    patcherview_set_locked(view, 0);
    object_attr_setchar(view, gensym("autolockunselected"), 1);
    long kind = 0;
    jbox_hittest(box("obj-none"), view, 0, &kind, nullptr, 0, 0);
    EXPECT_EQ(kind, 0) << "no such box";
    show("{\"patcher\":{\"locked\":0,\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"o\","
         "\"patching_rect\":[40,40,60,22]}}],\"lines\":[]}}");
    object_attr_setchar(view, gensym("autolockunselected"), 1);
    jbox_hittest(box("o"), view, 0, &kind, nullptr, 60, 50);
    EXPECT_EQ(kind, JBOX_HIT_FRAME) << "print takes no clicks";
    // Presentation shows no inlets.
    showQuiet(three(false));
    jbox_setpresentation(box("q"), 1);
    patcherview_set_presentation(view, 1);
    jbox_hittest(box("q"), view, 0, &kind, nullptr, ix, iy);
    EXPECT_EQ(kind, JBOX_HIT_FRAME) << "no inlets in presentation";
}

// The component takes the press only where the hit test gives something: the frame
// around a box is its own only while the box is selected.
TEST_F(BoxInput, TheMarginBelongsToTheBoxOnlyWhereItsHitTestSaysSo) {
    showQuiet(three(false));
    kelview::BoxComponent* q = bc("q");
    int px, py;
    canvas()->canvasToComponentPosition(q, 148, 60, px, py);
    EXPECT_FALSE(q->hitTest(px, py));
    canvas()->selectOnlyBox(box("q"));
    EXPECT_TRUE(q->hitTest(px, py));
    canvas()->canvasToComponentPosition(q, 170, 60, px, py);
    EXPECT_TRUE(q->hitTest(px, py));
}

// Unlocked, the box in use has a faint green frame and a box with an annotation a small
// square at its top right; a selected box is outlined unless its object draws its own
// selection; under the auto-lock rule a faint wide outline shows where a press edits.
TEST_F(BoxInput, TheBoxInUseAnnotationsAndTheSelectionAreDrawn) {
    showQuiet(three(false));
    juce::Colour white = juce::Colours::white;
    // How much bluer than red a pixel is: the selection colour is.
    auto blueness = [&](double x, double y) { return (int)at(x, y).getBlue() - (int)at(x, y).getRed(); };
    paint();
    juce::Colour edgeBefore = at(151, 60);
    canvas()->setCurrentUseBox(bc("q"));
    paint();
    save("boxinput_inuse");
    juce::Colour edge = at(151, 60);
    EXPECT_GT(edge.getGreen(), edge.getRed() + 10) << "a green frame on the box in use, was " << edgeBefore.toString();
    canvas()->setCurrentUseBox(nullptr);
    // The annotation's square at (width - 9, 3), 6 by 6.
    object_attr_setsym(box("q"), gensym("annotation"), gensym("a note"));
    paint();
    juce::Colour mark = at(150 + 60 - 6, 40 + 6);
    EXPECT_FALSE(near(mark, white, 8)) << mark.toString();
    EXPECT_GT(mark.getRed(), mark.getBlue() + 20) << "pale goldenrod, not " << mark.toString();
    patcherview_set_locked(view, 1);
    paint();
    EXPECT_FALSE(near(at(150 + 60 - 6, 40 + 6), mark, 8)) << "locked, nothing marks the annotation";
    patcherview_set_locked(view, 0);
    // The selection outline: 2 pixels just outside the box.
    canvas()->selectOnlyBox(box("p"));
    paint();
    save("boxinput_selected");
    EXPECT_GT(blueness(39, 60), 60) << "the selected box is outlined";
    probe("p")->aware = 1;
    paint();
    EXPECT_LT(blueness(39, 60), 10) << "an object that draws its own selection gets no outline";
    probe("p")->aware = 0;
    // Under the auto-lock rule the hovered unselected box gets the faint wide outline.
    canvas()->deselectAllBoxes();
    object_attr_setchar(view, gensym("autolockunselected"), 1);
    paint();
    EXPECT_LT(blueness(147, 60), 10);
    bc("q")->mouseMove(at(bc("q"), 170, 60, juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE(bc("q")->editHover);
    paint();
    EXPECT_GT(blueness(147, 60), 30) << "the faint outline of the box a press would edit";
}

// The box that wants double clicks: an object box asks the object it holds.
TEST_F(BoxInput, WhetherABoxWantsDoubleClicks) {
    showQuiet(three(true));
    EXPECT_TRUE(bc("q")->boxWantsDoubleClick());
    show(fixture_text());
    // An object box asks what it holds: loadbang takes double clicks, expr does not.
    EXPECT_TRUE(canvas()->boxComponentFromBox(box("obj-1"))->boxWantsDoubleClick());
    EXPECT_FALSE(canvas()->boxComponentFromBox(box("obj-2"))->boxWantsDoubleClick());
}

#if defined(JUCE_STANDALONE_APPLICATION)
#include "tests/app/xdisplay.h"

// In a window: a box that takes the keyboard focus tells its object, and the object hears
// the focus go when the canvas takes it back, when the box is selected under the auto-lock
// rule (and again when it is let go), and that its box is hidden or shown.
TEST_F(BoxInput, FocusAndVisibilityReachTheObjectInAWindow) {
    KEL_NEEDS_DISPLAY("BoxInput.FocusAndVisibilityReachTheObjectInAWindow");
    showQuiet(three(true));
    juce::DocumentWindow w("KelBoxInputTest", juce::Colours::darkgrey, 0);
    w.setUsingNativeTitleBar(true);
    w.setContentNonOwned(kelview::componentOf(view), true);
    w.setTopLeftPosition(60, 60);
    w.setVisible(true);
    ASSERT_TRUE(xdisplay::pump_until([&] { return bc("p")->isShowing(); }));
    w.toFront(true);
    xdisplay::pump(200);
    s_heard.clear();
    // Locked: the box that can show a focus takes it; the plain box does not want it.
    bc("p")->grabKeyboardFocus();
    EXPECT_EQ(sels(), "focusgained");
    EXPECT_FALSE(bc("q")->getWantsKeyboardFocus());
    s_heard.clear();
    canvas()->getContentComponent()->grabKeyboardFocus();
    EXPECT_EQ(sels(), "focuslost");
    // Hidden and shown.
    s_heard.clear();
    bc("p")->setVisible(false);
    bc("p")->setVisible(true);
    ASSERT_EQ(sels(), "boxvisibilitychanged, boxvisibilitychanged");
    EXPECT_DOUBLE_EQ(s_heard[0].x, 0);
    EXPECT_DOUBLE_EQ(s_heard[1].x, 1);
    // Unlocked every box takes the focus, but keeps it for the canvas.
    patcherview_set_locked(view, 0);
    s_heard.clear();
    bc("q")->grabKeyboardFocus();
    EXPECT_TRUE(bc("q")->hasKeyboardFocus(false));
    EXPECT_EQ(sels(), "");
    // Under the auto-lock rule an unselected box keeps it for its object, a selected one not.
    object_attr_setchar(view, gensym("autolockunselected"), 1);
    canvas()->getContentComponent()->grabKeyboardFocus();
    s_heard.clear();
    bc("p")->grabKeyboardFocus();
    EXPECT_EQ(sels(), "focusgained");
    canvas()->selectOnlyBox(box("p"));
    EXPECT_EQ(sels(), "focusgained, focuslost");
    canvas()->deselectAllBoxes();
    EXPECT_EQ(sels(), "focusgained, focuslost, focusgained");
    w.setContentNonOwned(nullptr, false);
}

// Tab in a locked patcher follows the boxes' "nextfocus" (by scripting name or id), Shift-Tab
// their "prevfocus"; without one the focus goes back to the canvas.
TEST_F(BoxInput, TabFollowsTheOrderTheBoxesName) {
    KEL_NEEDS_DISPLAY("BoxInput.TabFollowsTheOrderTheBoxesName");
    showQuiet("{\"patcher\":{\"locked\":1,\"boxes\":["
              "{\"box\":{\"kelclass\":\"kvtest_probe\",\"id\":\"a\",\"nextfocus\":\"b\",\"patching_rect\":[20,20,40,30]}},"
              "{\"box\":{\"kelclass\":\"kvtest_probe\",\"id\":\"b\",\"nextfocus\":\"third\",\"patching_rect\":[80,20,40,30]}},"
              "{\"box\":{\"kelclass\":\"kvtest_probe\",\"id\":\"c\",\"varname\":\"third\",\"prevfocus\":\"a\","
              "\"patching_rect\":[140,20,40,30]}},"
              "{\"box\":{\"kelclass\":\"kvtest_plainprobe\",\"id\":\"q\",\"patching_rect\":[200,20,40,30]}}],"
              "\"lines\":[]}}");
    ASSERT_EQ(jpatcher_getnamedbox(patcher, gensym("third")), box("c"));
    juce::DocumentWindow w("KelFocusOrderTest", juce::Colours::darkgrey, 0);
    w.setUsingNativeTitleBar(true);
    w.setContentNonOwned(kelview::componentOf(view), true);
    w.setTopLeftPosition(60, 60);
    w.setVisible(true);
    ASSERT_TRUE(xdisplay::pump_until([&] { return bc("a")->isShowing(); }));
    w.toFront(true);
    xdisplay::pump(200);
    juce::Component* content = canvas()->getContentComponent();
    auto focused = [] { return juce::Component::getCurrentlyFocusedComponent(); };
    bc("a")->grabKeyboardFocus();
    ASSERT_EQ(focused(), bc("a"));
    bc("a")->moveKeyboardFocusToSibling(true);
    EXPECT_EQ(focused(), bc("b")) << "by id";
    bc("b")->moveKeyboardFocusToSibling(true);
    EXPECT_EQ(focused(), bc("c")) << "by scripting name";
    bc("c")->moveKeyboardFocusToSibling(false);
    EXPECT_EQ(focused(), bc("a")) << "back by prevfocus";
    bc("c")->grabKeyboardFocus();
    bc("c")->moveKeyboardFocusToSibling(true);
    EXPECT_EQ(focused(), content) << "no next box: the canvas";
    // A box named that takes no focus leaves it with the canvas.
    object_attr_setsym(box("a"), gensym("nextfocus"), gensym("q"));
    bc("a")->grabKeyboardFocus();
    bc("a")->moveKeyboardFocusToSibling(true);
    EXPECT_EQ(focused(), content);
    bc("b")->grabKeyboardFocus();
    bc("b")->moveKeyboardFocusToSibling(false);
    EXPECT_EQ(focused(), content) << "no box before: the canvas, which hands the keys to its content";
    w.setContentNonOwned(nullptr, false);
}

// Hints as tooltips, in a window with the pointer over the boxes: a box's own hint with
// the delay its object asks for, centred under the box; a box without a hint shows the
// hint of a box under it; unlocked only where the auto-lock rule hands the press over.
TEST_F(BoxInput, HintsShowWithTheObjectsDelayAndUnderTheBox) {
    KEL_NEEDS_DISPLAY("BoxInput.HintsShowWithTheObjectsDelayAndUnderTheBox");
    // q lies over p's right part; p has a hint, q none.
    showQuiet("{\"patcher\":{\"locked\":1,\"boxes\":["
              "{\"box\":{\"kelclass\":\"kvtest_probe\",\"id\":\"p\",\"hint\":\"Under\",\"patching_rect\":[40,40,120,60]}},"
              "{\"box\":{\"kelclass\":\"kvtest_plainprobe\",\"id\":\"q\",\"patching_rect\":[120,50,80,30]}}],"
              "\"lines\":[]}}");
    juce::DocumentWindow w("KelHintTest", juce::Colours::darkgrey, 0);
    w.setUsingNativeTitleBar(true);
    w.setContentNonOwned(kelview::componentOf(view), true);
    w.setTopLeftPosition(60, 60);
    w.setVisible(true);
    ASSERT_TRUE(xdisplay::pump_until([&] { return bc("q")->isShowing(); }));
    xdisplay::pump(200);
    auto pointAt = [&](double x, double y) {
        int sx = 0, sy = 0;
        canvas()->canvasToScreen(x, y, sx, sy);
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition({(float)sx, (float)sy});
        xdisplay::pump_until([&] {
            juce::Point<float> at = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
            return std::abs(at.x - (float)sx) < 1 && std::abs(at.y - (float)sy) < 1;
        }, 1000);
    };
    pointAt(60, 70);
    EXPECT_EQ(bc("p")->getTooltip(), "Under");
    EXPECT_EQ(bc("p")->getDelayBeforeTipAppears(), 0) << "no delay of its own asked for";
    probe("p")->hintdelay = 300;
    EXPECT_EQ(bc("p")->getDelayBeforeTipAppears(), 300);
    juce::Rectangle<int> area(0, 0, 1280, 800), tip;
    juce::Rectangle<int> size = juce::LookAndFeel::getDefaultLookAndFeel().getTooltipBounds("Under", {0, 0}, area);
    ASSERT_TRUE(bc("p")->updateTooltipBounds("Under", {0, 0}, area, tip));
    juce::Rectangle<int> screen = bc("p")->getScreenBounds().reduced(bc("p")->getMarginForScreen());
    EXPECT_NEAR(tip.getCentreX(), screen.getCentreX(), 1);
    EXPECT_EQ(tip.getY(), screen.getBottom() + size.getHeight() / 2) << "half the tip's height under the box";
    // Over q, which has no hint, p's hint shows; beside both, nothing.
    pointAt(150, 65);
    EXPECT_EQ(bc("q")->getTooltip(), "Under");
    EXPECT_EQ(bc("q")->getDelayBeforeTipAppears(), 300) << "the delay of the box whose hint it is";
    pointAt(180, 65);
    EXPECT_EQ(bc("q")->getTooltip(), "");
    // Unlocked: no hints, unless the auto-lock rule hands the press to the object there.
    patcherview_set_locked(view, 0);
    pointAt(60, 70);
    EXPECT_EQ(bc("p")->getTooltip(), "");
    object_attr_setchar(view, gensym("autolockunselected"), 1);
    EXPECT_EQ(bc("p")->getTooltip(), "Under");
    object_attr_setchar(box("p"), gensym("hidden"), 1);
    EXPECT_EQ(bc("p")->getTooltip(), "") << "a hidden box has no hint";
    w.setContentNonOwned(nullptr, false);
}
#endif
