// What a click on a box opens, by events handed to the canvas's components: a locked
// double click reaches the object box's held object ("dblclick" first, else its own
// "mousedoubleclick"); the inspector button shows at an unlocked box's left edge only
// where its rules allow and opens the box's circular menu; the box editor answers for
// boxes and for the objects they hold, and places its window over the box.
#include "tests/ui/view/view_fixture.h"

#include "kernel/kel_obex.h"
#include "patcher/kel_controller.h"
#include "ui/view/boxedgebutton.h"
#include "ui/view/canvaslisteners.h"
#include "ui/widgets/dialogs/kel_jdialog.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_circularmenu.h"
#include "ui/windows/kel_modaleditor_juce.h"

#include <string>
#include <vector>

using namespace viewtest;

namespace {

#define M(fn) ((method)(void (*)(void))(fn))

// Objects held by object boxes that report what reaches them.
struct Heard {
    t_object ob;
};
std::vector<std::string> s_heard;
void* heard_new(t_symbol* s, long, t_atom*);
t_class* s_dbl = nullptr;    // "dblclick" only
t_class* s_both = nullptr;   // "dblclick" and "mousedoubleclick"
t_class* s_mdbl = nullptr;   // "mousedoubleclick" only
t_class* s_none = nullptr;   // neither
t_class* s_press = nullptr;  // takes presses ("mousedown")
void* heard_new(t_symbol* s, long, t_atom*) {
    t_class* c = s == gensym("kvtest_dbl")    ? s_dbl
                 : s == gensym("kvtest_both") ? s_both
                 : s == gensym("kvtest_mdbl") ? s_mdbl
                 : s == gensym("kvtest_press") ? s_press
                                              : s_none;
    return object_alloc(c);
}
void heard_dblclick(Heard* x, t_object* view) {
    s_heard.push_back(std::string(object_classname(x)->s_name) + " dblclick" + (view ? " view" : ""));
}
void heard_mousedoubleclick(Heard* x, t_object*, t_pt pt, long) {
    s_heard.push_back(std::string(object_classname(x)->s_name) + " mousedoubleclick " + std::to_string((int)pt.x));
}
void heard_mousedown(Heard*, t_object*, t_pt, long) {}
// An interface box that takes presses itself.
struct UiPress {
    t_jbox box;
};
t_class* s_uipress = nullptr;
void* uipress_new(t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_OBJ) return nullptr;
    auto* x = (UiPress*)object_alloc(s_uipress);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    jbox_ready(&x->box);
    return x;
}
void uipress_free(UiPress* x) { jbox_free(&x->box); }
void heard_classes() {
    if (s_dbl) return;
    auto make = [](const char* name, bool dbl, bool mdbl) {
        t_class* c = class_new(name, M(heard_new), nullptr, sizeof(Heard), nullptr, A_GIMME, 0);
        if (dbl) class_addmethod(c, M(heard_dblclick), "dblclick", A_CANT, 0);
        if (mdbl) class_addmethod(c, M(heard_mousedoubleclick), "mousedoubleclick", A_CANT, 0);
        class_register(gensym("box"), c);
        return c;
    };
    s_dbl = make("kvtest_dbl", true, false);
    s_both = make("kvtest_both", true, true);
    s_mdbl = make("kvtest_mdbl", false, true);
    s_none = make("kvtest_none", false, false);
    s_press = make("kvtest_press", false, false);
    class_addmethod(s_press, M(heard_mousedown), "mousedown", A_CANT, 0);
    s_uipress = class_new("kvtest_uipress", M(uipress_new), M(uipress_free), sizeof(UiPress), nullptr, A_GIMME, 0);
    jbox_initclass(s_uipress, 0);
    class_addmethod(s_uipress, M(heard_mousedown), "mousedown", A_CANT, 0);
    class_register(gensym("box"), s_uipress);
}

std::string box_json(const char* id, const char* text, int x, int y, int h = 22) {
    return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"") + text + "\",\"id\":\"" + id +
           "\",\"patching_rect\":[" + std::to_string(x) + "," + std::to_string(y) + ",100," + std::to_string(h) + "]}}";
}
std::string patcher_json(bool locked, const std::vector<std::string>& boxes) {
    std::string s = std::string("{\"patcher\":{\"rect\":[0,0,400,300],\"locked\":") + (locked ? "1" : "0") + ",\"boxes\":[";
    for (size_t i = 0; i < boxes.size(); ++i) s += (i ? "," : "") + boxes[i];
    return s + "],\"lines\":[]}}";
}

class BoxClicks : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        heard_classes();
        s_heard.clear();
    }
    juce::MouseEvent event(juce::Component* c, int px, int py, juce::ModifierKeys mods) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>((float)px, (float)py),
                                mods, 0, 0, 0, 0, 0, c, c, juce::Time::getCurrentTime(), juce::Point<float>(),
                                juce::Time::getCurrentTime(), 2, false);
    }
    kelview::BoxComponent* boxc(const char* id) { return canvas()->boxComponentFromBox(box(id)); }
    // An event on the box's component at canvas point (x, y).
    juce::MouseEvent on(const char* id, double x, double y, juce::ModifierKeys mods = {}) {
        kelview::BoxComponent* bc = boxc(id);
        int px, py;
        canvas()->canvasToComponentPosition(bc, x, y, px, py);
        return event(bc, px, py, mods);
    }
    kelview::InspectorButtonComponent* button() {
        return dynamic_cast<kelview::InspectorButtonComponent*>(canvas()->inspectorButton.get());
    }
};

} // namespace

TEST_F(BoxClicks, ALockedDoubleClickReachesTheHeldObject) {
    show(patcher_json(true, {box_json("dbl", "kvtest_dbl", 20, 20), box_json("both", "kvtest_both", 20, 70),
                             box_json("mdbl", "kvtest_mdbl", 20, 120), box_json("none", "kvtest_none", 20, 170)}));
    struct Case {
        const char* id;
        double y;
        std::vector<std::string> heard;
    } cases[] = {
        {"dbl", 30, {"kvtest_dbl dblclick view"}},
        {"both", 80, {"kvtest_both dblclick view"}},   // "dblclick" wins
        {"mdbl", 130, {"kvtest_mdbl mousedoubleclick 35"}},   // the point in the box's own coordinates
        {"none", 180, {}},
    };
    for (const Case& c : cases) {
        s_heard.clear();
        boxc(c.id)->mouseDoubleClick(on(c.id, 55, c.y));
        EXPECT_EQ(s_heard, c.heard) << c.id;
    }
    // Unlocked, the same double click retypes the box instead: the first click selects it and
    // the second's release begins editing; the object hears nothing.
    ASSERT_EQ(patcherview_set_locked(view, 0), 0);
    s_heard.clear();
    boxc("dbl")->mouseDown(on("dbl", 55, 30));
    boxc("dbl")->mouseUp(on("dbl", 55, 30));
    boxc("dbl")->mouseDown(on("dbl", 55, 30));
    boxc("dbl")->mouseDoubleClick(on("dbl", 55, 30));
    boxc("dbl")->mouseUp(on("dbl", 55, 30));
    EXPECT_TRUE(s_heard.empty());
    EXPECT_EQ(canvas()->editBox, box("dbl"));
    canvas()->endEditBox();
}

TEST_F(BoxClicks, TheInspectorButtonShowsOnlyAtTheLeftEdgeOfAnUnlockedBox) {
    show(patcher_json(false, {box_json("a", "kvtest_dbl", 40, 20), box_json("b", "kvtest_dbl", 40, 80),
                              box_json("flat", "kvtest_dbl", 40, 140, 7)}));
    // The strip: 6 units in from the left edge (40 to 46), and from a tenth of the box
    // component's height (36 with its margins) inside the margin: 23.6 to 38.4.
    struct Move {
        double x, y;
        juce::ModifierKeys mods;
        bool shown;
    } moves[] = {
        {42, 31, {}, true},   {45, 31, {}, true},   {47, 31, {}, false}, {80, 31, {}, false}, {39, 31, {}, false},
        {42, 23, {}, false},  {42, 24, {}, true},   {42, 38, {}, true},  {42, 39, {}, false},
        {42, 31, juce::ModifierKeys::shiftModifier, false}, {42, 31, juce::ModifierKeys::altModifier, false},
        {42, 31, juce::ModifierKeys::commandModifier, false},
    };
    for (const Move& m : moves) {
        boxc("a")->mouseMove(on("a", m.x, m.y, m.mods));
        EXPECT_EQ(button() != nullptr, m.shown) << m.x << "," << m.y << " mods " << m.mods.getRawFlags();
    }
    // Once shown it sits half outside the box at its middle, 18 pixels at any zoom.
    for (double zoom : {1.0, 2.0}) {
        canvas()->ZoomTo(zoom);
        boxc("a")->mouseMove(on("a", 42, 31));
        ASSERT_NE(button(), nullptr) << zoom;
        EXPECT_EQ(button()->getWidth(), 18) << zoom;
        EXPECT_EQ(button()->getHeight(), 18) << zoom;
        double x, y, w, h;
        button()->getBoundsCanvasRelative(x, y, w, h);
        EXPECT_DOUBLE_EQ(x, 40 - 0.8 * 18 / zoom);
        EXPECT_DOUBLE_EQ(y + h / 2, 31);
        EXPECT_TRUE(boxc("a")->inspectorButtonAttached);
        EXPECT_EQ(button()->getParentComponent(), &canvas()->toolsLayer);
    }
    canvas()->ZoomTo(1.0);
    // A box 7 units high has no button; moving over the empty canvas takes the button away.
    boxc("flat")->mouseMove(on("flat", 42, 143.5));
    EXPECT_EQ(button(), nullptr);
    boxc("a")->mouseMove(on("a", 42, 31));
    ASSERT_NE(button(), nullptr);
    juce::Component* content = canvas()->getContentComponent();
    int px, py;
    canvas()->canvasToComponentPosition(content, 300, 250, px, py);
    canvas()->canvasMouseMove(event(content, px, py, {}));
    EXPECT_EQ(button(), nullptr);
    EXPECT_FALSE(boxc("a")->inspectorButtonAttached);
    // Not with two boxes selected, nor when locked; a box that goes takes its button.
    canvas()->selectBox(boxc("a"), true);
    canvas()->selectBox(boxc("b"), true);
    boxc("a")->mouseMove(on("a", 42, 31));
    EXPECT_EQ(button(), nullptr);
    canvas()->deselectAllBoxes();
    boxc("a")->mouseMove(on("a", 42, 31));
    ASSERT_NE(button(), nullptr);
    ASSERT_EQ(patcherview_set_locked(view, 1), 0);
    EXPECT_EQ(button(), nullptr) << "locking takes the button away";
    boxc("a")->mouseMove(on("a", 42, 31));
    EXPECT_EQ(button(), nullptr);
    ASSERT_EQ(patcherview_set_locked(view, 0), 0);
    boxc("b")->mouseMove(on("b", 42, 91));
    ASSERT_NE(button(), nullptr);
    t_atom a;
    atom_setobj(&a, box("b"));
    jpatchercontroller_removeobjects(jpatcher_get_controller(patcher), 1, &a);
    EXPECT_EQ(button(), nullptr);
}

TEST_F(BoxClicks, PressingTheButtonOpensTheBoxsCircularMenu) {
    show(patcher_json(false, {box_json("a", "kvtest_dbl", 40, 20), box_json("b", "kvtest_none", 40, 80)}));
    jmenu_init();
    if (!jmenu_lookup(gensym("modifymenu"))) {
        t_atom names[1];
        atom_setsym(names, gensym("kvtest_menucmd"));
        jcommand_new(gensym("kvtest_menucmd"), gensym("Menu Command"), gensym("owner"), nullptr, gensym(""), gensym(""),
                     gensym(""), gensym(""), 0, 0, gensym(""), gensym(""), gensym(""), gensym(""), gensym(""), gensym(""), 0,
                     nullptr);
        jmenu_new(gensym("modifymenu"), gensym("modifymenu"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 1,
                  names);
    }
    kelcircular::Presenter saved = kelcircular::presenter();
    int shown = 0;
    std::vector<bool> selectedWhileShown;
    juce::String header;
    kelcircular::presenter() = [&](const kelcircular::Popup& p, juce::Point<int>, bool, const kelcircular::TrackFn&) {
        shown++;
        selectedWhileShown = {canvas()->isBoxSelected(boxc("a")), canvas()->isBoxSelected(boxc("b"))};
        header = p.items.empty() ? juce::String() : p.items[0].text;
        return 0;
    };
    canvas()->selectBox(boxc("b"), true);
    boxc("a")->mouseMove(on("a", 42, 31));
    ASSERT_NE(button(), nullptr);
    juce::Component* b = button();
    b->mouseDown(event(b, 9, 9, juce::ModifierKeys::leftButtonModifier));
    kelcircular::presenter() = saved;
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(selectedWhileShown, (std::vector<bool>{true, false})) << "the box alone is selected";
    EXPECT_EQ(header, "kvtest_dbl") << "the held object's class names the menu";
    EXPECT_EQ(button(), nullptr) << "the menu's cycle ends with the button gone";
}

TEST_F(BoxClicks, TheBoxEditorAnswersForBoxesAndTheObjectsTheyHold) {
    show(patcher_json(true, {box_json("a", "kvtest_dbl", 40, 20)}));
    t_object* held = jbox_get_object(box("a"));
    ASSERT_NE(held, nullptr);
    // The editor's window is answered by the test as a person would: text typed, then OK or Cancel.
    struct Case {
        t_object* asked;
        int button;   // 1 OK, 0 Cancel
        const char* typed;
        long result;
        const char* out;
    } cases[] = {{(t_object*)box("a"), 1, "new text", 0, "new text"},
                 {held, 1, "held one", 0, "held one"},
                 {held, 0, "dropped", -1, nullptr}};
    for (const Case& c : cases) {
        juce::Rectangle<int> placed;
        juce::String initial;
        juce::Timer::callAfterDelay(50, [&] {
            auto* w = dynamic_cast<kel::windows::ModalEditorWindow*>(juce::Component::getCurrentlyModalComponent());
            if (!w) return;
            placed = w->getBounds();
            initial = w->getEditorText();
            w->content().editor.setText(c.typed, false);
            (c.button ? w->content().okButton : w->content().cancelButton).triggerClick();
        });
        char* out = nullptr;
        long r = jdialog_boxeditorwindow(c.asked, nullptr, "Title", "start", 0, &out);
        EXPECT_EQ(r, c.result) << c.typed;
        EXPECT_EQ(initial, "start");
        if (c.out) {
            ASSERT_NE(out, nullptr);
            EXPECT_STREQ(out, c.out);
            EXPECT_EQ(sysmem_ptrsize(out), (long)std::strlen(c.out) + 1);
        } else {
            EXPECT_EQ(out, nullptr);
        }
        if (out) sysmem_freeptr(out);
        // 25 pixels right of and below the box's component on the screen.
        juce::Point<int> corner = boxc("a")->getScreenPosition();
        EXPECT_EQ(placed.getPosition(), kel::windows::ModalEditorWindow::placeFor(corner)) << c.typed;
    }
    // An object held by no box, and a box of a patcher without a view, have no editor.
    t_object* loose = (t_object*)object_new_typed(gensym("box"), gensym("kvtest_dbl"), 0, nullptr);
    EXPECT_EQ(jdialog_boxeditorwindow(loose, nullptr, "Title", "x", 0, nullptr), -1);
    object_free(loose);
    t_jpatcher* unseen = kptest::load_string(patcher_json(false, {box_json("u", "kvtest_dbl", 10, 10)}), "unseen");
    ASSERT_NE(unseen, nullptr);
    EXPECT_EQ(jdialog_boxeditorwindow((t_object*)jpatcher_getboxfromid(unseen, gensym("u")), nullptr, "Title", "x", 0, nullptr),
              -1);
    object_free(unseen);
}

// A box's hit test asks the view how it is shown: locked, in presentation, auto-locking
// unselected boxes, and whether the box is selected in it.
TEST_F(BoxClicks, TheHitTestFollowsTheViewsState) {
    // An interface box that takes presses, and an object box (edited under the auto-lock rule).
    std::string takes = R"({"box":{"kelclass":"kvtest_uipress","id":"takes","numinlets":1,"patching_rect":[40,20,100,22]}})";
    show(patcher_json(false, {takes, box_json("edits", "kvtest_press", 40, 80)}));
    struct Case {
        const char* name;
        const char* id;
        double x, y;
        bool locked, presentation, autolock, selected;
        long hit;
    } cases[] = {
        {"an inlet, unlocked", "takes", 45, 21, false, false, false, false, 2},
        {"the same point locked", "takes", 45, 21, true, false, false, false, 1},
        {"the body unlocked", "takes", 70, 31, false, false, false, false, 7},
        {"the body locked", "takes", 70, 31, true, false, false, false, 1},
        {"just outside, unselected", "takes", 70, 43.5, false, false, false, false, 0},
        {"just outside, selected", "takes", 70, 43.5, false, false, false, true, 7},
        {"auto-lock: no inlet of an unselected box", "takes", 45, 21, false, false, true, false, 1},
        {"auto-lock: a selected box's inlet", "takes", 45, 21, false, false, true, true, 2},
        {"auto-lock: an object box is edited", "edits", 70, 91, false, false, true, false, 7},
        {"auto-lock: one that takes them gets them", "takes", 70, 31, false, false, true, false, 1},
        {"presentation: no inlets", "takes", 45, 21, false, true, false, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas()->deselectAllBoxes();
        ASSERT_EQ(patcherview_set_locked(view, c.locked ? 1 : 0), 0);
        object_attr_setchar(view, gensym("autolockunselected"), c.autolock ? 1 : 0);
        object_attr_setchar(view, gensym("unlockedinteraction"), 0);
        // In presentation the boxes keep their patching rectangles (they have no other).
        object_attr_setchar(box(c.id), gensym("presentation"), c.presentation ? 1 : 0);
        object_attr_setchar(view, gensym("presentation"), c.presentation ? 1 : 0);
        if (c.selected) canvas()->selectBox(boxc(c.id), true);
        long hit = -1, index = -1;
        jbox_hittest(box(c.id), view, 0, &hit, &index, c.x, c.y);
        EXPECT_EQ(hit, c.hit);
        object_attr_setchar(view, gensym("presentation"), 0);
        object_attr_setchar(box(c.id), gensym("presentation"), 0);
    }
    object_attr_setchar(view, gensym("autolockunselected"), 0);
}

namespace {
// A caption that records what it is asked to show (registered when the program has none).
struct ShownCaption {
    static inline std::vector<std::string> heard;
    static inline t_rect rect{0, 0, 0, 0};
    static inline long position = -1;
    static inline bool colours = true;
};
struct RecCaption {
    t_object ob;
};
void* reccaption_show(RecCaption*, t_object*, t_rect* r, const char* text, const t_jrgba* fg, const t_jrgba* bg, long position,
                      long) {
    ShownCaption::heard.push_back(std::string("show ") + (text ? text : ""));
    if (r) ShownCaption::rect = *r;
    ShownCaption::position = position;
    ShownCaption::colours = fg || bg;
    return nullptr;
}
t_class* s_reccaption = nullptr;
void* reccaption_new(t_symbol*, long, t_atom*) { return object_alloc(s_reccaption); }
void* reccaption_hide(RecCaption*) {
    ShownCaption::heard.push_back("hide");
    return nullptr;
}
} // namespace

// Hovering a rectangle of a rectangle bar whose state is set shows its caption below it, on
// the screen where the rectangle is.
TEST_F(BoxClicks, ARectangleBarsCaptionIsShownBelowTheHoveredRectangle) {
    static t_class* c = [] {
        t_class* k = class_findbyname(gensym("nobox"), gensym("caption"));
        if (k) return (t_class*)nullptr;   // the windows' own caption is there: nothing to record
        k = s_reccaption = class_new("caption", (method)reccaption_new, nullptr, sizeof(RecCaption), nullptr, A_GIMME, 0);
        class_addmethod(k, (method)reccaption_show, "show", A_CANT, 0);
        class_addmethod(k, (method)reccaption_hide, "hide", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    if (!c) GTEST_SKIP() << "the program has a caption class of its own";
    show(patcher_json(true, {R"({"box":{"kelclass":"rectbar","id":"bar","patching_rect":[40,20,100,20]}})"}));
    t_object* bar = (t_object*)box("bar");
    ASSERT_NE(bar, nullptr);
    t_atom av[4];
    atom_setsym(av, gensym("a"));
    atom_setfloat(av + 1, 10);
    atom_setfloat(av + 2, 30);
    atom_setlong(av + 3, 1);
    object_method_typed(bar, gensym("addrect"), 4, av, nullptr);
    ShownCaption::heard.clear();
    using MoveFn = void* (*)(t_object*, t_object*, t_pt, long);
    method m = zgetfn(bar, gensym("mousemove"));
    ASSERT_NE(m, nullptr);
    ((MoveFn)m)(bar, view, t_pt{20, 5}, 0);
    ASSERT_EQ(ShownCaption::heard, (std::vector<std::string>{"hide", "show Set to Default Value"}));
    int sx = 0, sy = 0, ex = 0, ey = 0;
    ASSERT_TRUE(kel_view_canvas_to_screen(view, 50, 20, &sx, &sy));
    ASSERT_TRUE(kel_view_canvas_to_screen(view, 70, 40, &ex, &ey));
    EXPECT_EQ(ShownCaption::rect.x, sx);
    EXPECT_EQ(ShownCaption::rect.y, sy);
    EXPECT_EQ(ShownCaption::rect.width, ex - sx);
    EXPECT_EQ(ShownCaption::rect.height, ey - sy);
    EXPECT_EQ(ShownCaption::position, 1) << "below";
    EXPECT_FALSE(ShownCaption::colours) << "the caption's own colours";
}

// Resting on the inspector button names it in the clue window; leaving clears it.
TEST_F(BoxClicks, TheInspectorButtonShowsItsClueWhileTheMouseIsOverIt) {
    show(patcher_json(false, {box_json("a", "kvtest_dbl", 40, 20)}));
    boxc("a")->mouseMove(on("a", 42, 31));
    ASSERT_NE(button(), nullptr);
    kelview::clueTraffic() = kelview::ClueTraffic{};
    juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), {2, 2}, {}, 0, 0, 0, 0, 0, button(), button(),
                       juce::Time::getCurrentTime(), {2, 2}, juce::Time::getCurrentTime(), 0, false);
    button()->mouseEnter(e);
    EXPECT_EQ(kelview::clueTraffic().lastmessage, "jpatcher inspectorbutton");
    EXPECT_EQ(kelview::clueTraffic().writes, 1);
    EXPECT_EQ(kelview::clueTraffic().clears, 0);
    button()->mouseExit(e);
    EXPECT_EQ(kelview::clueTraffic().clears, 1);
}
