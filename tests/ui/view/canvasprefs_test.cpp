// The canvas preferences of presses on boxes, by events handed to the box components:
// "selecttextonclick_patching" lets the first plain click on an object box start editing
// its text; "helpinlockedpatchers" lets Option keep a locked context click from asking
// the object "boxcontextmenu".
#include "tests/ui/view/view_fixture.h"

#include "prefs/kel_prefs.h"

#include <string>
#include <vector>

using namespace viewtest;

namespace {

#define M(fn) ((method)(void (*)(void))(fn))

// A box whose object records the presses it hears and answers "boxcontextmenu" with
// the value it was told to.
struct Menuish {
    t_jbox box;
};
t_class* s_menuish = nullptr;
std::vector<std::string> s_heard;
long s_menu_answer = 0;

void* menuish_new(t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_OBJ) return nullptr;
    auto* x = (Menuish*)object_alloc(s_menuish);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    jbox_ready(&x->box);
    return x;
}
void menuish_free(Menuish* x) { jbox_free(&x->box); }
void* menuish_context(Menuish*, t_object*, t_pt, long) {
    s_heard.push_back("boxcontextmenu");
    return (void*)(intptr_t)s_menu_answer;
}
void menuish_down(Menuish*, t_object*, t_pt, long) { s_heard.push_back("mousedown"); }
void menuish_up(Menuish*, t_object*, t_pt, long) { s_heard.push_back("mouseup"); }

void menuish_class() {
    if (s_menuish) return;
    s_menuish = class_new("kvtest_menuish", M(menuish_new), M(menuish_free), sizeof(Menuish), nullptr, A_GIMME, 0);
    jbox_initclass(s_menuish, 0);
    class_addmethod(s_menuish, M(menuish_context), "boxcontextmenu", A_CANT, 0);
    class_addmethod(s_menuish, M(menuish_down), "mousedown", A_CANT, 0);
    class_addmethod(s_menuish, M(menuish_up), "mouseup", A_CANT, 0);
    class_register(gensym("box"), s_menuish);
}

std::string patcher_text(bool locked) {
    return std::string("{\"patcher\":{\"rect\":[0,0,400,300],\"locked\":") + (locked ? "1" : "0") +
           ",\"boxes\":["
           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-1\",\"patching_rect\":[30,30,60,22]}},"
           "{\"box\":{\"kelclass\":\"kvtest_menuish\",\"id\":\"obj-2\",\"patching_rect\":[200,40,60,40]}}],"
           "\"lines\":[]}}";
}

// Sets a preference of the application for one case and puts it back.
struct Pref {
    const char* name;
    t_atom_long was;
    Pref(const char* n, t_atom_long v) : name(n), was(preferences_getlong(n)) {
        EXPECT_EQ(preferences_setlong(n, v), 0) << n;
    }
    ~Pref() { preferences_setlong(name, was); }
};

class CanvasPrefs : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        app_standin();   // the preferences the canvas reads
        menuish_class();
        s_heard.clear();
    }
    juce::Point<float> at(juce::Component* c, double x, double y) {
        juce::Component* content = canvas()->getContentComponent();
        int px, py;
        canvas()->canvasToComponentPosition(content, x, y, px, py);
        return c->getLocalPoint(content, juce::Point<int>(px, py)).toFloat();
    }
    // An event at canvas point (x, y) of a press made at (x0, y0).
    juce::MouseEvent event(juce::Component* c, double x, double y, juce::ModifierKeys mods, double x0, double y0) {
        juce::Point<float> p = at(c, x, y), down = at(c, x0, y0);
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0, 0, 0, 0, 0, c, c,
                                juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, p != down);
    }
    // A press on the box at canvas point (x, y), moved by dx units, and released; button
    // is the mouse button's flag.
    void click(const char* id, double x, double y, juce::ModifierKeys keys = {}, double dx = 0,
               int button = juce::ModifierKeys::leftButtonModifier) {
        juce::Component* c = canvas()->boxComponentFromBox(box(id));
        ASSERT_NE(c, nullptr);
        juce::ModifierKeys held = keys.withFlags(button);
        c->mouseDown(event(c, x, y, held, x, y));
        if (dx != 0)
            for (int k = 1; k <= 4; k++) c->mouseDrag(event(c, x + dx * k / 4, y, held, x, y));
        c->mouseUp(event(c, x + dx, y, keys, x, y));
    }
    bool selected(const char* id) { return canvas()->isBoxSelected(canvas()->boxComponentFromBox(box(id))); }
};

} // namespace

TEST_F(CanvasPrefs, FirstClickOnAnObjectBoxEditsItsTextOnlyWithThePreference) {
    struct Case {
        const char* what;
        char pref;
        const char* id;
        juce::ModifierKeys keys;
        double dx;
        bool edits;
    };
    const juce::ModifierKeys none, shift(juce::ModifierKeys::shiftModifier), alt(juce::ModifierKeys::altModifier),
        cmd(juce::ModifierKeys::commandModifier);
    const Case cases[] = {
        {"off: a first click only selects", 0, "obj-1", none, 0, false},
        {"on: a first click edits", 1, "obj-1", none, 0, true},
        {"on: a drag moves instead", 1, "obj-1", none, 40, false},
        {"on: Shift adds to the selection", 1, "obj-1", shift, 0, false},
        {"on: Option does not edit", 1, "obj-1", alt, 0, false},
        {"on: Command reaches the object", 1, "obj-1", cmd, 0, false},
        {"on: a box that is not an object box", 1, "obj-2", none, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show(patcher_text(false));
        Pref pref("selecttextonclick_patching", c.pref);
        t_rect r = rect(c.id);
        click(c.id, r.x + 10, r.y + 8, c.keys, c.dx);
        EXPECT_EQ(canvas()->editBox != nullptr, c.edits);
        // The box being typed into is not selected meanwhile; any other click leaves it selected.
        if (c.edits) {
            EXPECT_EQ(canvas()->editBox, box(c.id));
            EXPECT_FALSE(selected(c.id));
        } else if (!c.keys.isCommandDown()) {
            EXPECT_TRUE(selected(c.id));
        }
        TearDown();
    }
    // A locked patcher passes the click to the object, whatever the preference.
    show(patcher_text(true));
    Pref pref("selecttextonclick_patching", 1);
    t_rect r = rect("obj-1");
    click("obj-1", r.x + 10, r.y + 8);
    EXPECT_EQ(canvas()->editBox, nullptr);
}

TEST_F(CanvasPrefs, OptionKeepsALockedContextClickFromAskingTheObjectWithThePreference) {
    using Heard = std::vector<std::string>;
    struct Case {
        const char* what;
        char pref;
        bool option;
        int button;
        long answer;
        Heard heard;
    };
    const int right = juce::ModifierKeys::rightButtonModifier, left = juce::ModifierKeys::leftButtonModifier;
    const Case cases[] = {
        {"a context click asks; a yes keeps the press", 0, false, right, 1, {"boxcontextmenu"}},
        {"a no lets the press through", 0, false, right, 0, {"boxcontextmenu", "mousedown", "mouseup"}},
        {"off: Option asks all the same", 0, true, right, 1, {"boxcontextmenu"}},
        {"on: Option skips the question", 1, true, right, 1, {"mousedown", "mouseup"}},
        {"on: without Option it asks", 1, false, right, 1, {"boxcontextmenu"}},
        {"a plain click never asks", 1, false, left, 1, {"mousedown", "mouseup"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show(patcher_text(true));
        Pref pref("helpinlockedpatchers", c.pref);
        s_menu_answer = c.answer;
        s_heard.clear();
        t_rect r = rect("obj-2");
        click("obj-2", r.x + 20, r.y + 20, c.option ? juce::ModifierKeys(juce::ModifierKeys::altModifier) : juce::ModifierKeys(),
              0, c.button);
        EXPECT_EQ(s_heard, c.heard);
        TearDown();
    }
    // Unlocked, a context click is the canvas's: the object hears nothing.
    show(patcher_text(false));
    s_heard.clear();
    t_rect r = rect("obj-2");
    click("obj-2", r.x + 20, r.y + 20, {}, 0, juce::ModifierKeys::rightButtonModifier);
    EXPECT_TRUE(s_heard.empty());
}
