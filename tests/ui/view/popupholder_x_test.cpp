// The pop-over holder on a display of its own: a patcher view hosted in the floating
// panel, shown and hidden through the view, dismissed by a real click outside (which
// stores its bounds as the patcher's "defrect"), its click screen, its border, its
// grow animation and its following of the owner's window.
#if defined(JUCE_STANDALONE_APPLICATION)
#include "tests/ui/view/view_fixture.h"

#include "kernel/kel_attr.h"
#include "tests/app/xdisplay.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/popups/kel_popupholder_juce.h"

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// The owner view: answers "getcomponent" with a window of its own.
struct Owner {
    // It comes first so that the memory from object_alloc can be used both as an Owner* and as the
    // t_object* that new_owner returns.
    t_object ob;
    // Borrowed, never freed here: it points at the fixture's window, which outlives this object
    // because TearDown frees the owner before the fixture's members are destroyed.
    juce::Component* window;
};
// The answer travels through out, not through the return value, which is null whether or not
// anything was written. A null out is accepted and leaves nothing to do.
void* owner_getcomponent(Owner* x, juce::Component** out) {
    if (out) *out = x->window;
    return nullptr;
}
t_object* new_owner(juce::Component* window) {
    // The static initialiser registers the class on the first call only. Later calls, including
    // those from other tests in the same process, reuse it and just allocate.
    static t_class* c = [] {
        t_class* k = class_new("kph_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_addmethod(k, (method)(void*)owner_getcomponent, "getcomponent", A_CANT, 0);
        class_register(sym("nobox"), k);
        return k;
    }();
    auto* o = (Owner*)object_alloc(c);
    o->window = window;
    return (t_object*)o;
}

// The window sits at a fixed place on the screen, x 100 to 700 and y 100 to 500, and the tests'
// numbers are derived from that. The default panel, 200 by 150 at (300, 200), lies wholly inside
// it, so there is room to click on the owner without touching the panel.
struct OwnerWindow : juce::Component {
    OwnerWindow() {
        setBounds(100, 100, 600, 400);
        addToDesktop(0);
        setVisible(true);
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::lightgrey); }
};

struct PopupHolderX : viewtest::CanvasTest {
    void SetUp() override {
        viewtest::CanvasTest::SetUp();
        jpopupholder_initclass();
    }
    // The view goes first, while the patcher it shows and the owner its dictionary named still
    // exist. Each pointer may be null here, because host() can stop early and the dismissal test
    // frees its own objects. The base class comes down last.
    void TearDown() override {
        if (holderView) object_free(holderView);
        holderView = nullptr;
        if (popupPatcher) object_free(popupPatcher);
        popupPatcher = nullptr;
        if (owner) object_free(owner);
        owner = nullptr;
        viewtest::CanvasTest::TearDown();
    }
    // A patcher at (x, y, w, h) on the screen, shown in a holder made from the attribute text.
    JPopupHolderComponent* host(const char* attrs, int x = 300, int y = 200, int w = 200, int h = 150) {
        char text[256];
        std::snprintf(text, sizeof text, "{\"patcher\":{\"rect\":[%d,%d,%d,%d],\"boxes\":[],\"lines\":[]}}", x, y, w, h);
        popupPatcher = kptest::load_string(text, "popup");
        if (!popupPatcher) return nullptr;
        t_rect where{(double)x, (double)y, (double)w, (double)h};
        // The default rectangle starts out equal to the one the panel is made from. A test that
        // later reads another value from it knows that the panel wrote it.
        jpatcher_set_defrect(popupPatcher, &where);
        t_dictionary* d = dictionary_sprintf("%s", attrs);
        // One owner serves the whole test: a second host() call finds it and reuses it, and only
        // TearDown frees it.
        if (!owner) owner = new_owner(&window);
        // Stored as a reference, so freeing the dictionary below leaves the owner alive for the
        // holder and for later calls.
        dictionary_appendobject_flags(d, sym("ownerview"), owner, OBJ_FLAG_REF);
        t_atom a[3];
        atom_setobj(a, popupPatcher);
        atom_setsym(a + 1, sym("jpopupholder"));
        atom_setobj(a + 2, d);
        holderView = (t_object*)object_new_typed(sym("nobox"), sym("patcherview"), 3, a);
        object_free(d);
        t_object* holder = nullptr;
        if (holderView) object_method(holderView, sym("getholder"), &holder);
        return jpopupholder_component(holder);
    }
    // The holder is asked for afresh on each call, since the view can be replaced within one test.
    // It needs a view, so host() must have succeeded before.
    t_object* holder() const {
        t_object* h = nullptr;
        object_method(holderView, sym("getholder"), &h);
        return h;
    }
    void showPanel() { patcherview_set_visible(holderView, 1); }
    // Moves the real pointer and then presses a button; x and y are screen coordinates, not the
    // panel's own.
    void click(int x, int y) { xdisplay::xdo({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}); }

    OwnerWindow window;
    t_object* owner = nullptr;
    t_jpatcher* popupPatcher = nullptr;
    t_object* holderView = nullptr;
};

t_rect defrect(t_jpatcher* p) {
    // A getter that wrote nothing would leave -1 everywhere, which matches none of the expected
    // values.
    t_rect r{-1, -1, -1, -1};
    jpatcher_get_defrect(p, &r);
    return r;
}

} // namespace

TEST_F(PopupHolderX, AClickOutsideDismissesOnlyWithAutodismissAndStoresTheBounds) {
    KEL_NEEDS_DISPLAY("PopupHolderX.AClickOutsideDismissesOnlyWithAutodismissAndStoresTheBounds");
    struct Case {
        const char* attrs;
        bool dismissed;
    } cases[] = {{"@autodismiss 1 @followownerview 1 @borderthickness 0.", true},
                 {"@autodismiss 0 @followownerview 1 @borderthickness 0.", false}};
    for (const Case& c : cases) {
        JPopupHolderComponent* panel = host(c.attrs);
        ASSERT_NE(panel, nullptr) << c.attrs;
        EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(300, 200, 200, 150)) << "the view's rectangle, no border";
        showPanel();
        // Showing is not enough: the panel also needs its native window before a real click can be
        // tested against it.
        ASSERT_TRUE(xdisplay::pump_until([&] { return panel->isShowing() && panel->getPeer(); })) << c.attrs;
        // The two cases differ only in autodismiss, so modality has to follow that attribute
        // alone.
        EXPECT_EQ(panel->isCurrentlyModal(false), c.dismissed);
        EXPECT_EQ(panel->followedWindow(), &window);
        // Dismissal may delete the panel, and the raw pointer would not tell.
        juce::Component::SafePointer<juce::Component> alive(panel);
        panel->setTopLeftPosition(320, 210);   // moved since it was made: the stored bounds show it
        xdisplay::pump(100);
        // The point lies in the owner's area, x 100 to 700 and y 100 to 500, but left of and below
        // the panel, which now covers x 320 to 520 and y 210 to 360.
        click(150, 450);                        // on the owner window, outside the panel
        // The alive check must come first, since the second half reads through the raw pointer. A
        // dismissal ends the wait early, whereas the case that expects none uses up its whole
        // limit, which is why that one is shorter.
        bool hidden = xdisplay::pump_until([&] { return !alive || !panel->isVisible(); }, c.dismissed ? 3000 : 600);
        EXPECT_EQ(hidden, c.dismissed) << c.attrs;
        if (c.dismissed) {
            t_rect r = defrect(popupPatcher);
            EXPECT_EQ(r.x, 320);
            EXPECT_EQ(r.y, 210);
            EXPECT_EQ(r.width, 200);
            EXPECT_EQ(r.height, 150);
            EXPECT_FALSE(panel->isOnDesktop());
        }
        // Freed in the same order as in TearDown and set to null, so that the next case starts
        // clean and TearDown does not free them again.
        object_free(holderView);
        holderView = nullptr;
        object_free(popupPatcher);
        popupPatcher = nullptr;
    }
}

TEST_F(PopupHolderX, ClickScreenBlocksWhileSetAndLetsClicksThroughAtZero) {
    KEL_NEEDS_DISPLAY("PopupHolderX.ClickScreenBlocksWhileSetAndLetsClicksThroughAtZero");
    JPopupHolderComponent* panel = host("@borderthickness 2.");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getClickScreen(), nullptr);
    showPanel();
    ASSERT_TRUE(xdisplay::pump_until([&] { return panel->isShowing(); }));
    // In the panel's own coordinates. With a border of 2 the content covers x 2 to 202 and y 2 to
    // 152, so the point hits content and not the border.
    juce::Point<int> inside(50, 50);
    juce::Component* content = panel->getComponentAt(inside);
    ASSERT_NE(content, nullptr);
    struct Step {
        long value;
        bool blocks;
    } steps[] = {{1, true}, {0, false}, {1, true}, {0, false}};
    // At 0 the click screen still exists and keeps its bounds; it is only passed over when the
    // component at a point is looked up. The second 1 and 0 check that the existing screen can be
    // switched again.
    for (const Step& s : steps) {
        object_attr_setlong(holder(), sym("clickscreenshouldblockmouse"), s.value);
        ASSERT_NE(panel->getClickScreen(), nullptr);
        EXPECT_EQ(panel->getClickScreen()->getBounds(), panel->contentBounds()) << "covers the content";
        EXPECT_EQ(panel->getComponentAt(inside) == panel->getClickScreen(), s.blocks) << s.value;
        EXPECT_EQ(object_attr_getlong(holder(), sym("clickscreenshouldblockmouse")), s.value);
    }
}

TEST_F(PopupHolderX, BorderThicknessKeepsTheContentAndSettersNeedAValue) {
    KEL_NEEDS_DISPLAY("PopupHolderX.BorderThicknessKeepsTheContentAndSettersNeedAValue");
    JPopupHolderComponent* panel = host("@borderthickness 3.");
    ASSERT_NE(panel, nullptr);
    // The border is added outside the patcher's rectangle: 300 - 3 = 297, 200 - 3 = 197, 200 + 6 =
    // 206 and 150 + 6 = 156.
    EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(297, 197, 206, 156));
    juce::Rectangle<int> content = panel->patcherComponent->getScreenBounds();
    object_attr_setfloat(holder(), sym("borderthickness"), 5.f);
    EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(295, 195, 210, 160)) << "2 points more on each side";
    EXPECT_EQ(panel->patcherComponent->getScreenBounds(), content) << "the content stays where it was";
    t_rect r{};
    // The answer is in the panel's coordinates: x is the border's thickness, now 5, and the width
    // is the content's 200 rather than the panel's 210.
    object_method(holder(), sym("getrect"), &r);
    EXPECT_EQ(r.x, 5);
    EXPECT_EQ(r.width, 200);
    EXPECT_NE(object_attr_setvalueof(holder(), sym("borderthickness"), 0, nullptr), 0) << "no value: refused";
    EXPECT_FLOAT_EQ(object_attr_getfloat(holder(), sym("borderthickness")), 5.f);
    object_attr_setdouble_array(holder(), sym("bordercolor"), 2, std::vector<double>{1, 0.5}.data());
    EXPECT_EQ(panel->borderColour, juce::Colour::fromFloatRGBA(1, 0.5f, 0, 1)) << "missing values: 0 colour, 1 alpha";
}

TEST_F(PopupHolderX, PanelGrowsFromItsTopAndFollowsTheOwnerWindow) {
    KEL_NEEDS_DISPLAY("PopupHolderX.PanelGrowsFromItsTopAndFollowsTheOwnerWindow");
    JPopupHolderComponent* panel =
        host("@followownerview 1 @borderthickness 0. @animationtime 150 @animationgrowpos 1 @followedges 10");
    ASSERT_NE(panel, nullptr);
    showPanel();
    // Read straight after showing, before any messages are pumped, so this is the state the
    // animation starts from.
    EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(300, 200, 200, 1)) << "a one-point strip at the top";
    ASSERT_TRUE(xdisplay::pump_until([&] { return panel->getHeight() == 150; }, 2000));
    EXPECT_EQ(panel->getY(), 200) << "grows downwards";
    // Right and bottom edges: the offset from the owner's bottom-right corner is kept.
    window.setSize(700, 500);
    // The owner's bottom-right corner went from (700, 500) to (800, 600), so the panel moves by
    // 100 both ways. Nothing is pumped in between: the panel has to follow within the call.
    EXPECT_EQ(panel->getPosition(), juce::Point<int>(400, 300));
    window.setTopLeftPosition(0, 0);
    // The window keeps its 700 by 500 size, so its corner returns from (800, 600) to (700, 500)
    // and takes the panel back with it.
    EXPECT_EQ(panel->getPosition(), juce::Point<int>(300, 200));
    // Hidden: no follower, the owner's moves leave it alone.
    patcherview_set_visible(holderView, 0);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->followedWindow(), nullptr);
    window.setTopLeftPosition(50, 50);
    // A panel that still followed would have moved by 50 to (350, 250).
    EXPECT_EQ(panel->getPosition(), juce::Point<int>(300, 200));
}

TEST_F(PopupHolderX, HolderAnswersTheHostProtocol) {
    KEL_NEEDS_DISPLAY("PopupHolderX.HolderAnswersTheHostProtocol");
    JPopupHolderComponent* panel = host("@borderthickness 0.");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ((long)(intptr_t)object_method(holder(), sym("paintsbackground")), 1);
    // Starts at a value the method does not give, so that the 0 below must have been written by
    // it.
    long help = -1;
    object_method(holder(), sym("helpok"), &help);
    EXPECT_EQ(help, 0);
    // Starts at the panel for the same reason: the null below has to come from the call.
    juce::Component* focus = panel;
    object_method(holder(), sym("getdefaultfocuscomponent"), &focus);
    EXPECT_EQ(focus, nullptr) << "the panel takes no focus";
    t_rect r{10.2, 20.7, 100.5, 50};
    object_method(holder(), sym("setrect"), &r);
    // Edges are rounded outwards, not the size: the right edge 10.2 + 100.5 = 110.7 becomes 111
    // and 111 - 10 = 101; the bottom edge 20.7 + 50 = 70.7 becomes 71 and 71 - 20 = 51.
    EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(10, 20, 101, 51)) << "the smallest containing rectangle";
    // Not an object first: no holder.
    t_atom a;
    atom_setlong(&a, 3);
    EXPECT_EQ(object_new_typed(sym("nobox"), sym("jpopupholder"), 1, &a), nullptr);
}
#endif
