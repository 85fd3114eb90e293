// The patcher toolbars in a window frame that is not on the screen, timed by a clock the
// test moves: which items a definition gives, the saved pin state, the window animation
// of a pin change (the canvas keeps its screen place), the delays of an unpinned toolbar
// at its edge, the caption's delays and placement, the zoom menu and the meter's scales.
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/kel_controller.h"
#include "sched/kel_itm.h"
#include "sched/kel_qelem.h"
#include "tests/patcher/patcher_env.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/view_impl.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/look/kel_lookandfeel.h"
#include "ui/widgets/bars/kel_toolbaritems_juce.h"
#include "ui/windows/kel_toolbar_juce.h"
#include "ui/windows/kel_windows_juce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace kel::windows;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// A small interface: the editor's group with a top toolbar of three commands and a
// spacer, a bottom toolbar with the zoom menu and a missing control, a left toolbar,
// and no right toolbar.
const char* kInterface = R"({
  "colors": [{"id": "toolbar_background_active", "oncolor": [0.2, 0.2, 0.2, 1.0]},
             {"id": "toolbar_disabled_active", "oncolor": [0.45, 0.45, 0.45, 1.0]},
             {"id": "toolbar_enabled_off", "oncolor": [0.85, 0.85, 0.85, 1.0]}],
  "commands": [{"message": "tbt_new", "label": "New", "caption": "New Thing", "icon": "@ICON@"},
               {"message": "tbt_open", "label": "Open"},
               {"message": "tbt_save", "label": "Save"}],
  "controls": [{"id": "tbt_zoom", "classname": "viewzoommenu", "label": "Zoom", "length": 70, "minlength": 60},
               {"id": "tbt_missing", "classname": "tbt_noclass", "label": "Missing", "length": 40},
               {"id": "tbt_transport", "classname": "toolbartransport", "label": "Transport", "length": 34},
               {"id": "tbt_meter", "classname": "toolbarmeterslider", "label": "Output", "length": 30},
               {"id": "tbt_search", "classname": "toolbarsearchbar", "extra": "Search", "length": 160},
               {"id": "tbt_audio", "classname": "toolbaraudiopower", "label": "Audio"}],
  "toolbars": [{"id": "tbt_top", "commands": ["tbt_new", "-", "tbt_open", " ", "tbt_save", "--", ":"]},
               {"id": "tbt_bottom", "commands": ["tbt_zoom", "tbt_missing", "tbt_transport", "tbt_meter", "tbt_search", "tbt_audio"]},
               {"id": "tbt_left", "commands": ["tbt_open"]}],
  "toolbargroups": [{"id": "patchereditor", "toolbar": "tbt_bottom", "toptoolbar": "tbt_top", "lefttoolbar": "tbt_left"}]
})";

struct Toolbars : ::testing::Test {
    void SetUp() override {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        kptest::init();
        kel_windows_install();
        jmenu_init();
        // The first command's icon is one of Kel's own.
        std::string text = kInterface;
        text.replace(text.find("@ICON@"), 6, std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/resources/interfaces/icons/tb_new.svg");
        t_dictionary* d = dictionary_fromjson(text.c_str());
        ASSERT_NE(d, nullptr);
        jmenu_interface_fromdictionary(d);
        object_free(d);
        frameclock_set(&clock);
        toolbar_set_window_active_override(1);
    }
    void TearDown() override {
        if (view) object_free(view);
        if (patcher) object_free(patcher);
        view = nullptr;
        patcher = nullptr;
        toolbar_set_window_active_override(-1);
        frameclock_set(nullptr);
        gui.reset();
    }
    // A patcher with those attributes in a windowless view, its frame 434 by 352 at (66, 62).
    PatcherFrameComponent* open(const std::string& attrs = "") {
        patcher = kptest::load_string("{\"patcher\":{\"rect\":[100,120,400,260]" + attrs + ",\"boxes\":[],\"lines\":[]}}");
        if (!patcher) return nullptr;
        view = kelview::makeView(patcher);
        ViewWindow* w = viewwindow_attach(view, patcher, kelview::componentOf(view), false);
        frame = w->frame.get();
        frame->setBounds(66, 62, 434, 352);
        return frame;
    }
    PatcherToolbarComponent* bar(int position) const { return frame->getPatcherToolbarComponent(position); }
    juce::Rectangle<int> canvas() const { return frame->getPatcherComponent()->getScreenBounds(); }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    ManualFrameClock clock;
    t_jpatcher* patcher = nullptr;
    t_object* view = nullptr;
    PatcherFrameComponent* frame = nullptr;
};

TEST_F(Toolbars, EachToolbarHoldsItsDefinitionsItemsAndTheCanvasLiesBetweenThem) {
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(frame->getToolbarMode(), PatcherToolbarComponent::pinnable);
    // Separators, spacers and flexible spacers of the definition, once each in the ids.
    PatcherToolbarItemFactory* f = bar(PatcherToolbarComponent::top)->getFactory();
    juce::Array<int> all, set;
    f->getAllToolbarItemIds(all);
    f->getDefaultItemSet(set);
    EXPECT_EQ(all, juce::Array<int>({1, 3, 5, -1, -2, -3, -100}));
    EXPECT_EQ(set, juce::Array<int>({1, -1, 3, -2, 5, -3, -100}));
    // A side toolbar has a square margin at each end.
    juce::Array<int> left;
    bar(PatcherToolbarComponent::left)->getFactory()->getDefaultItemSet(left);
    EXPECT_EQ(left, juce::Array<int>({-101, 1, -101}));
    // A toolbar without items stays hidden, has no pin and takes no room.
    PatcherToolbarComponent* right = bar(PatcherToolbarComponent::right);
    EXPECT_FALSE(right->isVisible());
    EXPECT_EQ(right->getPin(), nullptr);
    right->setToolbarPinned(false, true);
    EXPECT_TRUE(right->isPinned());
    EXPECT_NE(bar(PatcherToolbarComponent::top)->getPin(), nullptr);
    // The canvas: right of the left toolbar, between the top and bottom toolbars.
    EXPECT_EQ(frame->getPatcherComponent()->getBounds(), juce::Rectangle<int>(34, 34, 400, 352 - 68));
    EXPECT_EQ(frame->getBoundsForPatcherComponentBounds({100, 120, 400, 260}), juce::Rectangle<int>(66, 86, 434, 328));
    EXPECT_EQ(frame->getPatcherComponentBoundsForWindowBounds({66, 86, 434, 328}), juce::Rectangle<int>(100, 120, 400, 260));
    // Items are found by name; the caption is the command's own, else its label.
    PatcherToolbarItemComponent* item = bar(PatcherToolbarComponent::top)->getToolbarItemComponent(sym("tbt_new"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getCaption(), "New Thing");
    EXPECT_EQ(frame->getToolbarItemForCommand(sym("tbt_save"))->getCaption(), "Save");
    EXPECT_EQ(frame->getToolbarItemForCommand(sym("tbt_nothing")), nullptr);
    // The item bound to a command tells its bounds and its toolbar.
    t_rect r{};
    long which = -1;
    object_method(view, sym("gettoolbaritemscreenboundsandbar"), sym("tbt_save"), &r, &which);
    EXPECT_EQ(which, PatcherToolbarComponent::top);
    juce::Rectangle<int> b = frame->getToolbarItemForCommand(sym("tbt_save"))->getScreenBounds();
    EXPECT_EQ(juce::Rectangle<int>((int)r.x, (int)r.y, (int)r.width, (int)r.height), b);
    // A control whose class is not there leaves its item empty and inactive.
    PatcherToolbarItemComponent* missing = frame->getToolbarItemForCommand(sym("tbt_missing"));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->getControlComponent(), nullptr);
    EXPECT_FALSE(missing->isEnabled());
    EXPECT_TRUE(frame->getToolbarItemForCommand(sym("tbt_zoom"))->isEnabled());
}

// Every flat colour of a drawing.
void colours_of(const juce::Drawable& d, std::vector<juce::Colour>& out) {
    for (int i = 0; i < d.getNumChildComponents(); ++i) {
        juce::Component* child = d.getChildComponent(i);
        if (auto* shape = dynamic_cast<juce::DrawableShape*>(child)) {
            for (const juce::FillType& f : {shape->getFill(), shape->getStrokeFill()})
                if (f.isColour() && f.colour.getAlpha() != 0) out.push_back(f.colour);
        } else if (auto* inner = dynamic_cast<juce::Drawable*>(child)) {
            colours_of(*inner, out);
        }
    }
}

TEST_F(Toolbars, IconsAreRecolouredByTheItemsStateAndTheToolbarsBackground) {
    ASSERT_NE(open(), nullptr);
    PatcherToolbarItemComponent* item = frame->getToolbarItemForCommand(sym("tbt_new"));
    ASSERT_NE(item, nullptr);
    juce::Colour back = KelLookAndFeel::themeColour("toolbar_background_active");
    struct Case {
        bool enabled;
        const char* fore;
    } cases[] = {{true, "toolbar_enabled_off"}, {false, "toolbar_disabled_active"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fore);
        item->setEnabled(c.enabled);
        std::unique_ptr<juce::Drawable> d = item->paintedIcon();
        ASSERT_NE(d, nullptr);
        std::vector<juce::Colour> colours;
        colours_of(*d, colours);
        juce::Colour fore = KelLookAndFeel::themeColour(c.fore);
        // The black strokes take the state's colour, the white fills the background: nothing else is left.
        EXPECT_NE(std::find(colours.begin(), colours.end(), fore), colours.end());
        EXPECT_NE(std::find(colours.begin(), colours.end(), back), colours.end());
        for (juce::Colour k : colours) EXPECT_TRUE(k == fore || k == back) << k.toString();
    }
    // An item without an icon file paints nothing of its own.
    EXPECT_EQ(frame->getToolbarItemForCommand(sym("tbt_open"))->paintedIcon(), nullptr);
}

TEST_F(Toolbars, ThePinnedStateComesFromThePatcherAndFallsBackOnTheMask) {
    struct Case {
        const char* attrs;
        bool top, bottom;
    } cases[] = {
        {"", true, true},
        {",\"toolbars_unpinned_last_save\":2", false, true},
        {",\"toolbars_unpinned_last_save\":10", false, false},
        {",\"toolbars_unpinned_last_save\":2,\"toptoolbarpinned\":1", true, true},
        {",\"toptoolbarpinned\":2", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        ASSERT_NE(open(c.attrs), nullptr);
        EXPECT_EQ(bar(PatcherToolbarComponent::top)->isPinned(), c.top);
        EXPECT_EQ(bar(PatcherToolbarComponent::bottom)->isPinned(), c.bottom);
        // An unpinned toolbar takes no room: the canvas reaches the frame's edge.
        juce::Rectangle<int> cb = frame->getPatcherComponent()->getBounds();
        EXPECT_EQ(cb.getY(), c.top ? 34 : 0);
        EXPECT_EQ(frame->getHeight() - cb.getBottom(), c.bottom ? 34 : 0);
        TearDown();
        SetUp();
    }
    // The view writes the mask of the toolbars that are unpinned: top 2, bottom 8.
    ASSERT_NE(open(), nullptr);
    bar(PatcherToolbarComponent::top)->setToolbarPinned(false, true);
    bar(PatcherToolbarComponent::bottom)->setToolbarPinned(false, true);
    clock.advance(400);
    EXPECT_EQ(object_attr_getlong(patcher, sym("toolbars_unpinned_last_save")), 10);
    bar(PatcherToolbarComponent::bottom)->setToolbarPinned(true, true);
    clock.advance(400);
    EXPECT_EQ(object_attr_getlong(patcher, sym("toolbars_unpinned_last_save")), 2);
}

TEST_F(Toolbars, UnpinningAnimatesTheWindowOver200msWhileTheCanvasStaysOnTheScreen) {
    ASSERT_NE(open(), nullptr);
    juce::Rectangle<int> start = canvas(), window = frame->getBounds();
    PatcherToolbarComponent* top = bar(PatcherToolbarComponent::top);
    top->setToolbarPinned(false, true);
    EXPECT_TRUE(frame->isAnimatingWindow());
    // On the way the canvas does not move on the screen; the toolbar rides up with the window's edge.
    for (double t : {50.0, 100.0, 150.0}) {
        clock.advance(50);
        SCOPED_TRACE(t);
        EXPECT_EQ(canvas(), start);
        EXPECT_GT(frame->getY(), window.getY());
        EXPECT_LT(frame->getY(), window.getY() + 34);
        EXPECT_EQ(top->getScreenBounds().getBottom(), start.getY());
    }
    clock.advance(60);
    EXPECT_FALSE(frame->isAnimatingWindow());
    EXPECT_EQ(frame->getBounds(), window.withTrimmedTop(34));
    EXPECT_EQ(canvas(), start);
    // Pinning again grows the window back; a second change cancels the first at its end.
    top->setToolbarPinned(true, true);
    clock.advance(20);
    bar(PatcherToolbarComponent::bottom)->setToolbarPinned(false, true);
    EXPECT_EQ(frame->getY(), window.getY());
    clock.advance(250);
    EXPECT_EQ(frame->getBounds(), window.withTrimmedBottom(34));
    EXPECT_EQ(canvas(), start);
}

TEST_F(Toolbars, HidingTheToolbarsShrinksTheWindowRoundTheCanvasAndShowingThemGrowsIt) {
    ASSERT_NE(open(), nullptr);
    juce::Rectangle<int> start = canvas(), window = frame->getBounds();
    object_attr_setchar(patcher, sym("toolbarvisible"), 0);
    jpatcher_patchernotify(patcher, sym("toolbarvisible"));
    EXPECT_EQ(frame->getToolbarMode(), PatcherToolbarComponent::noToolbars);
    clock.advance(100);
    EXPECT_EQ(canvas(), start);
    clock.advance(110);
    // No toolbar takes room: the window is the canvas (and the menu bar, hidden here).
    EXPECT_EQ(frame->getBounds(), start);
    EXPECT_EQ(canvas(), start);
    object_attr_setchar(patcher, sym("toolbarvisible"), 1);
    jpatcher_patchernotify(patcher, sym("toolbarvisible"));
    clock.advance(210);
    EXPECT_EQ(frame->getToolbarMode(), PatcherToolbarComponent::pinnable);
    EXPECT_EQ(frame->getBounds(), window);
    EXPECT_EQ(canvas(), start);
}

TEST_F(Toolbars, AnUnpinnedToolbarSlidesInAtItsEdgeAfter150msAndAwayAfter400ms) {
    ASSERT_NE(open(",\"toolbars_unpinned_last_save\":2"), nullptr);
    PatcherToolbarComponent* top = bar(PatcherToolbarComponent::top);
    ASSERT_FALSE(top->isDynamicShown());
    juce::Point<int> edge = frame->localPointToGlobal(juce::Point<int>(200, 2));
    juce::Point<int> inside = frame->localPointToGlobal(juce::Point<int>(200, 150));
    EXPECT_EQ(top->getBounds(), juce::Rectangle<int>(0, -34, 434, 34));
    // Held with the left button down, the edge does nothing.
    top->activateForMousePosition(edge, true);
    clock.advance(300);
    EXPECT_FALSE(top->isDynamicShown());
    // Left before the delay is over, nothing either.
    top->activateForMousePosition(edge, false);
    clock.advance(100);
    top->activateForMousePosition(inside, false);
    clock.advance(100);
    EXPECT_FALSE(top->isDynamicShown());
    // Still there after 150 ms: it slides in over 250 ms, over the canvas.
    clock.advance(400);
    top->activateForMousePosition(edge, false);
    clock.advance(149);
    EXPECT_FALSE(top->isDynamicShown());
    clock.advance(1);
    EXPECT_TRUE(top->isDynamicShown());
    clock.advance(125);
    EXPECT_GT(top->getY(), -34);
    EXPECT_LT(top->getY(), 0);
    clock.advance(130);
    EXPECT_EQ(top->getBounds(), juce::Rectangle<int>(0, 0, 434, 34));
    EXPECT_EQ(frame->getPatcherComponent()->getY(), 0);
    // A held lock keeps it; released, leaving hides it 400 ms later.
    top->lockDynamicToolbar(true);
    top->activateForMousePosition(inside, false);
    clock.advance(500);
    EXPECT_TRUE(top->isDynamicShown());
    top->lockDynamicToolbar(false);
    top->activateForMousePosition(inside, false);
    clock.advance(399);
    EXPECT_TRUE(top->isDynamicShown());
    clock.advance(1);
    EXPECT_FALSE(top->isDynamicShown());
    clock.advance(260);
    EXPECT_EQ(top->getBounds(), juce::Rectangle<int>(0, -34, 434, 34));
}

TEST_F(Toolbars, TheZoomMenuShowsTheViewsZoomAndSetsIt) {
    ASSERT_NE(open(), nullptr);
    PatcherToolbarItemComponent* item = frame->getToolbarItemForCommand(sym("tbt_zoom"));
    ASSERT_NE(item, nullptr);
    auto* menu = dynamic_cast<ToolbarViewZoomMenuComponent*>(item->getControlComponent());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->shownText(), "100%");
    ASSERT_EQ(menu->items.size(), 9u);
    EXPECT_EQ(menu->items[6].text, "200%");
    // A zoom outside the table shows its percentage with no entry ticked.
    patcherview_set_zoomfactor(view, 1.1);
    EXPECT_EQ(menu->shownText(), "110%");
    EXPECT_EQ(menu->selectedIndex, -1);
    // Choosing an entry zooms the view and ticks it.
    menu->choose(7);
    EXPECT_DOUBLE_EQ(patcherview_get_zoomfactor(view), 2.0);
    EXPECT_EQ(menu->selectedIndex, 6);
    EXPECT_EQ(menu->shownText(), "200%");
    menu->choose(0);
    EXPECT_DOUBLE_EQ(patcherview_get_zoomfactor(view), 2.0);
}

TEST_F(Toolbars, TheTransportButtonPlaysAndPausesAndCutsItsRingByTheTimeSignature) {
    ASSERT_NE(open(), nullptr);
    PatcherToolbarItemComponent* item = frame->getToolbarItemForCommand(sym("tbt_transport"));
    ASSERT_NE(item, nullptr);
    auto* button = dynamic_cast<ToolbarTransportComponent*>(item->getControlComponent());
    ASSERT_NE(button, nullptr);
    t_itm* itm = itm_getfromarg((t_object*)patcher, sym(""));
    ASSERT_NE(itm, nullptr);
    itm_pause(itm);
    itm_settimesignature(itm, 3, 4);
    EXPECT_EQ(button->query("getstate"), 0);
    EXPECT_EQ(button->query("getnum"), 3);
    // Stopped: the ring cut into three by lines of the background colour, and the play sign.
    button->setBounds(0, 0, 34, 34);
    juce::Image img = button->createComponentSnapshot(button->getLocalBounds(), true, 1.0f);
    juce::Colour background;
    button->getBackgroundColor(background);
    juce::Colour ringColour;
    button->getDisabledColor(ringColour);
    auto distance = [](juce::Colour a, juce::Colour b) {
        return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) + std::abs(a.getBlue() - b.getBlue());
    };
    auto near = [&](juce::Colour a, juce::Colour b) { return distance(a, b) < 40; };
    // On the ring: twelve o'clock and four and eight o'clock are cuts, between them is ring.
    const double pi = juce::MathConstants<double>::pi;
    auto ring_at = [&](double angle) {
        return img.getPixelAt((int)std::lround(17 + 9.5 * std::sin(angle)), (int)std::lround(17 - 9.5 * std::cos(angle)));
    };
    for (double cut : {0.0, 2 * pi / 3, 4 * pi / 3}) {
        SCOPED_TRACE(cut);
        EXPECT_LT(distance(ring_at(cut), background), distance(ring_at(cut + pi / 3), background));
        EXPECT_TRUE(near(ring_at(cut + pi / 3), ringColour));
    }
    // The play triangle lies left of centre, the pause bars would lie on both sides.
    juce::Colour on, off;
    button->getEnabledColors(on, off);
    EXPECT_TRUE(near(img.getPixelAt(16, 17), off));
    // The object runs and pauses the patcher's transport.
    object_method(button->owner, sym("setstate"), (void*)1);
    EXPECT_EQ(button->query("getstate"), 1);
    object_method(button->owner, sym("setstate"), (void*)0);
    EXPECT_EQ(button->query("getstate"), 0);
}

// Stand-ins for the audio layer's mixer classes, made by name as the meter makes them, and
// the patcher's mixer owner.
struct Mixer {
    t_object ob;
    double gain;
    double peaks[2];
    t_symbol* uniquename;
};
t_class *s_global, *s_gaincontrol, *s_audiometer, *s_owner;
Mixer *g_global, *g_gaincontrol, *g_audiometer;
std::vector<std::string> g_patcher_messages;
std::string g_gain_name;

void* mixer_make(t_class* c, Mixer** keep) {
    auto* x = (Mixer*)object_alloc(c);
    x->gain = 1.0;
    x->peaks[0] = x->peaks[1] = -200;
    x->uniquename = gensym("");
    if (keep) *keep = x;
    return x;
}
void* global_new(t_symbol*, long, t_atom*) { return mixer_make(s_global, &g_global); }
void* gaincontrol_new(t_symbol*, long ac, t_atom* av) {
    g_gain_name = ac > 0 ? atom_getsym(av)->s_name : "";
    return mixer_make(s_gaincontrol, &g_gaincontrol);
}
void* audiometer_new(t_symbol*, long, t_atom*) { return mixer_make(s_audiometer, &g_audiometer); }
void* owner_new(t_symbol*, long, t_atom*) { return mixer_make(s_owner, nullptr); }
void mixer_forget(Mixer* x) {
    for (Mixer** k : {&g_global, &g_gaincontrol, &g_audiometer})
        if (*k == x) *k = nullptr;
}
void* mixer_patcher(Mixer* x, t_symbol*, long ac, t_atom* av) {
    std::string m = x == g_global ? "global" : "meter";
    for (long i = 0; i < ac; ++i) m += std::string(" ") + atom_getsym(av + i)->s_name;
    g_patcher_messages.push_back(m);
    return nullptr;
}
t_kel_err peak_get(Mixer* x, t_attr*, long* ac, t_atom** av) {
    if (!*av || *ac < 2) *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * 2);
    *ac = 2;
    atom_setfloat(*av, x->peaks[0]);
    atom_setfloat(*av + 1, x->peaks[1]);
    return 0;
}
void mixer_classes() {
    if (s_global) return;
    auto make = [](const char* name, method nw) {
        t_class* c = class_new(name, nw, (method)mixer_forget, (long)sizeof(Mixer), nullptr, A_GIMME, 0);
        class_addmethod(c, (method)mixer_patcher, "patcher", A_GIMME, 0);
        return c;
    };
    s_global = make("mixer_global", (method)global_new);
    s_gaincontrol = make("mixer_gaincontrol", (method)gaincontrol_new);
    class_addattr(s_gaincontrol, attr_offset_new("gain", gensym("float64"), 0, nullptr, nullptr, offsetof(Mixer, gain)));
    s_audiometer = make("mixer_audiometer", (method)audiometer_new);
    class_addattr(s_audiometer, attribute_new("peakvalue", gensym("float64"), 0, (method)peak_get, nullptr));
    s_owner = make("tbt_mixerowner", (method)owner_new);
    class_addattr(s_owner, attr_offset_new("uniquename", gensym("symbol"), 0, nullptr, nullptr, offsetof(Mixer, uniquename)));
    for (t_class* c : {s_global, s_gaincontrol, s_audiometer, s_owner}) class_register(gensym("nobox"), c);
}

TEST_F(Toolbars, TheOutputMeterReadsAndWritesTheMixersGainAndShowsItsPeaks) {
    ASSERT_NE(open(), nullptr);
    auto* meter = dynamic_cast<ToolbarMeterSliderComponent*>(frame->getToolbarItemForCommand(sym("tbt_meter"))->getControlComponent());
    ASSERT_NE(meter, nullptr);
    meter->setBounds(0, 0, 30, 34);
    // Without a mixer owner nothing is made and a press moves nothing audible.
    meter->updateGainSliderPosition();
    meter->pressAt(0, false);
    EXPECT_FALSE(meter->hasMixerOwner());
    EXPECT_EQ(meter->getValue(), 0);

    mixer_classes();
    g_patcher_messages.clear();
    auto* owner = (Mixer*)object_new(gensym("nobox"), gensym("tbt_mixerowner"));
    ASSERT_NE(owner, nullptr);
    owner->uniquename = gensym("song");
    object_obex_store(patcher, gensym("##mixerpatcherowner##"), &owner->ob);
    meter->updateGainSliderPosition();
    ASSERT_TRUE(meter->hasMixerOwner());
    ASSERT_NE(g_gaincontrol, nullptr);
    ASSERT_NE(g_audiometer, nullptr);
    EXPECT_EQ(g_gain_name, "song.OutputGain");
    EXPECT_EQ(g_patcher_messages, (std::vector<std::string>{"global song audiooutput Output gaincontrol song.OutputGain",
                                                            "meter song audiooutput Output"}));
    // Unity gain sits at 100; a gain set elsewhere moves the slider.
    EXPECT_EQ(meter->getValue(), 100);
    object_attr_setfloat(&g_gaincontrol->ob, gensym("gain"), 0.5);
    EXPECT_EQ(meter->getValue(), ToolbarMeterSliderComponent::positionForGain(0.5));
    // A press in the top 8 px is the slider's top; a double click gives unity again.
    meter->pressAt(3, false);
    EXPECT_EQ(meter->getValue(), 127);
    EXPECT_NEAR(g_gaincontrol->gain, ToolbarMeterSliderComponent::gainForPosition(127), 1e-9);
    meter->pressAt(20, true);
    EXPECT_DOUBLE_EQ(g_gaincontrol->gain, 1.0);
    // Enabled, it reads the peaks every 33 ms.
    meter->setEnabled(false);
    meter->setEnabled(true);
    g_audiometer->peaks[0] = 0;
    g_audiometer->peaks[1] = 0.01;
    clock.advance(33);
    EXPECT_EQ(meter->levels[0], 100);
    EXPECT_EQ(meter->levels[1], 104);
    g_audiometer->peaks[0] = -200;
    clock.advance(33);
    EXPECT_EQ(meter->levels[0], 0);
    // Leaving frees what it made.
    frame->toolbarChanged();
    EXPECT_EQ(g_gaincontrol, nullptr);
    EXPECT_EQ(g_audiometer, nullptr);
    EXPECT_EQ(g_global, nullptr);
    // The patcher owns the stored owner: clearing the entry frees it.
    object_obex_store(patcher, gensym("##mixerpatcherowner##"), nullptr);
}

TEST(ToolbarCaption, TheBubbleSitsBesideItsItemInsideTheBounds) {
    juce::Rectangle<int> item(200, 100, 30, 34), bounds(0, 0, 1000, 800);
    struct Case {
        int width, position;
        juce::Rectangle<int> item, expected;
    } cases[] = {
        {60, 0, item, {185, 74, 60, 26}},                     // above, centred
        {60, 1, item, {185, 134, 60, 26}},                    // below
        {60, 2, item, {230, 104, 60, 26}},                    // right
        {60, 3, item, {140, 104, 60, 26}},                    // left
        {60, 1, {0, 100, 30, 34}, {0, 134, 60, 26}},          // moved in from the left edge
        {60, 1, {980, 100, 30, 34}, {940, 134, 60, 26}},      // and from the right edge
        {60, 0, {200, 0, 30, 34}, {185, 0, 60, 26}},          // and from the top
        {60, 1, {200, 780, 30, 20}, {185, 774, 60, 26}},      // and from the bottom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(ToolbarCaptionComponent::place(c.width, c.item, c.position, bounds), c.expected);
    }
}

TEST(ToolbarCaption, ItAppearsAfterItsDelayAndGoesWhenTheMouseIsNotOverTheItem) {
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
    ManualFrameClock clock;
    frameclock_set(&clock);
    ToolbarCaptionContainer holder;
    // An item far from where the mouse is.
    juce::Point<int> mouse = juce::Desktop::getMousePosition();
    juce::Rectangle<int> item(mouse.x > 500 ? 10 : 900, mouse.y > 400 ? 10 : 700, 30, 30);
    holder.showCaption("Save", item, 1, {0, 0, 1280, 800}, juce::Colours::white, juce::Colours::black, false, false);
    ASSERT_NE(holder.getCaption(), nullptr);
    clock.advance(499);
    EXPECT_FALSE(holder.getCaption()->isVisible());
    clock.advance(1);
    ASSERT_NE(holder.getCaption(), nullptr);
    EXPECT_TRUE(holder.getCaption()->isVisible());
    // The next check finds the mouse elsewhere and takes it away.
    clock.advance(250);
    EXPECT_EQ(holder.getCaption(), nullptr);
    // Shown at once, it is visible without waiting; a new text keeps its centre.
    holder.showCaption("Save", item, 1, {0, 0, 1280, 800}, juce::Colours::white, juce::Colours::black, false, true);
    ASSERT_TRUE(holder.getCaption()->isVisible());
    int centre = holder.getCaption()->getBounds().getCentreX();
    holder.getCaption()->setText("Save the patcher");
    EXPECT_NEAR(holder.getCaption()->getBounds().getCentreX(), centre, 1);
    holder.hideCaption();

    // Other code shows the same bubble through the "caption" class.
    kptest::init();
    caption_initclass();
    t_object* c = (t_object*)object_new(gensym("nobox"), gensym("caption"));
    ASSERT_NE(c, nullptr);
    t_rect r{(double)item.getX(), (double)item.getY(), 30, 30};
    object_method(c, gensym("show"), nullptr, &r, "Hello", nullptr, nullptr, (void*)1, (void*)0);
    int before = juce::Desktop::getInstance().getNumComponents();
    clock.advance(500);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), before + 1);
    object_method(c, gensym("hide"));
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), before);
    object_free(c);
    frameclock_set(nullptr);
}

TEST(ToolbarControls, TheMeterAndSliderScales) {
    using M = ToolbarMeterSliderComponent;
    // Position 100 is unity gain.
    EXPECT_EQ(M::positionForGain(1.0), 100);
    EXPECT_NEAR(M::gainForPosition(100), 1.0, 1e-12);
    EXPECT_EQ(M::positionForGain(0.0), 0);
    // A 0 dB peak lights the meter to the 100 mark; any positive peak adds 4 steps.
    EXPECT_EQ(M::levelForDecibels(0), 100);
    EXPECT_EQ(M::levelForDecibels(0.01), 104);
    EXPECT_EQ(M::levelForDecibels(-200), 0);
    EXPECT_EQ(M::levelForDecibels(40), 127);
    // Pressing in the top or bottom 8 px pins the slider at its ends.
    struct Case {
        int y, height, position;
    } cases[] = {{0, 34, 127}, {7, 34, 127}, {8, 34, 127}, {34, 34, 0}, {30, 34, 0}, {17, 34, 63}};
    for (const Case& c : cases) EXPECT_EQ(M::positionForY(c.y, c.height), c.position) << c.y;
}

TEST(ToolbarControls, TheTitleSplitsItsLastWordAndTextsSubstitute) {
    juce::String head, last;
    ToolbarTitleComponent::split("synth", head, last);
    EXPECT_EQ(head, "synth");
    EXPECT_EQ(last, "");
    ToolbarTitleComponent::split("my big synth", head, last);
    EXPECT_EQ(head, "my big ");
    EXPECT_EQ(last, "synth");
    struct Case {
        const char *text, *find, *with;
        long ignoreCase;
        const char* expected;
    } cases[] = {
        {"Regular Face", "Regular", "Light", 0, "Light Face"},
        {"regular REGULAR", "Regular", "Bold", 1, "Bold Bold"},
        {"regular", "Regular", "Bold", 0, "regular"},
        {"aaa", "aa", "b", 0, "ba"},
        {"text", "", "x", 0, "text"},
    };
    for (const Case& c : cases) {
        char* r = stringutils_substitute(c.text, c.find, c.with, c.ignoreCase);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r, c.expected) << c.text;
        sysmem_freeptr(r);
    }
}

} // namespace

namespace {

// An owner that hides one command from the toolbars, and a caption owner that words
// the captions itself.
struct Plain {
    t_object ob;
};
t_class* s_vis_owner = nullptr;
t_class* s_caption_owner = nullptr;
void* visowner_new(t_symbol*, long, t_atom*) { return object_alloc(s_vis_owner); }
void* captionowner_new(t_symbol*, long, t_atom*) { return object_alloc(s_caption_owner); }
long owner_toolbarcommandvisible(Plain*, t_symbol* command, long) { return command == gensym("tbt_open") ? 0 : 1; }
void* owner_caption(Plain*, t_symbol* name, long toggled, char** out) {
    static std::string text;
    text = std::string("Owner: ") + (name ? name->s_name : "") + (toggled ? " on" : " off");
    if (out) *out = text.data();
    return nullptr;
}
void owner_classes() {
    if (s_vis_owner) return;
    s_vis_owner = class_new("tbt_visowner", (method)visowner_new, nullptr, (long)sizeof(Plain), nullptr, A_GIMME, 0);
    class_addmethod(s_vis_owner, (method)owner_toolbarcommandvisible, "toolbarcommandvisible", A_CANT, 0);
    s_caption_owner = class_new("tbt_captionowner", (method)captionowner_new, nullptr, (long)sizeof(Plain), nullptr, A_GIMME, 0);
    class_addmethod(s_caption_owner, (method)owner_caption, "caption", A_CANT, 0);
    class_register(gensym("nobox"), s_vis_owner);
    class_register(gensym("nobox"), s_caption_owner);
}
void group(const char* id, std::vector<const char*> names) {
    std::vector<t_atom> a(names.size());
    for (size_t i = 0; i < names.size(); ++i) atom_setsym(&a[i], gensym(names[i]));
    jcommandgroup_new(gensym(id), (long)a.size(), a.data());
}

} // namespace

TEST_F(Toolbars, TheViewShowsCommandsByTheirGroupsAndThePatchersOwnChanges) {
    ASSERT_NE(open(), nullptr);
    group("patchereditor_hidden", {"tbg_hidden", "tbg_readonly_back", "tbg_added"});
    group("readonlypatcher_hidden", {"tbg_readonly_hidden"});
    group("readonlypatcher", {"tbg_readonly_back"});
    group("default_excluded", {"tbg_default"});
    object_method(patcher, sym("includetoolbaritem"), sym("tbg_added"));
    object_method(patcher, sym("includetoolbaritem"), sym("tbg_default"));
    object_method(patcher, sym("excludetoolbaritem"), sym("tbg_excluded"));
    struct Case {
        const char* command;
        long plain, withDefaults, readonlyWithDefaults;
    };
    const Case cases[] = {
        {"tbg_plain", 1, 1, 1},
        {"tbg_hidden", 0, 0, 0},
        // Only a read-only patcher shows these again, or hides them.
        {"tbg_readonly_back", 0, 0, 1},
        {"tbg_readonly_hidden", 1, 1, 0},
        // The patcher's additions show a hidden command, but only with the defaults applied.
        {"tbg_added", 0, 1, 1},
        {"tbg_default", 1, 1, 1},
        {"tbg_excluded", 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(object_method(view, sym("toolbarcommandvisible"), sym(c.command), (void*)0), (void*)(intptr_t)c.plain);
        EXPECT_EQ(patcherview_toolbarcommandvisible(view, sym(c.command), 1), c.withDefaults);
    }
    // An abstraction nobody has edited is read-only.
    patcher->abstraction = 1;
    for (const Case& c : cases) EXPECT_EQ(patcherview_toolbarcommandvisible(view, sym(c.command), 1), c.readonlyWithDefaults) << c.command;
    patcher->abstraction = 0;
    // A default-excluded command not added by the patcher stays out.
    object_method(patcher, sym("excludetoolbaritem"), sym("tbg_default"));
    EXPECT_EQ(patcherview_toolbarcommandvisible(view, sym("tbg_default"), 1), 0);
    EXPECT_EQ(patcherview_toolbarcommandvisible(view, sym("tbg_default"), 0), 1);
    EXPECT_EQ(patcherview_toolbarcommandvisible(nullptr, sym("tbg_plain"), 1), 0);
}

TEST_F(Toolbars, AnExcludedItemLeavesItsToolbarAndTheEditMenuOffersItBack) {
    ASSERT_NE(open(), nullptr);
    PatcherToolbarComponent* top = bar(PatcherToolbarComponent::top);
    PatcherToolbarItemComponent* save = top->getToolbarItemComponent(sym("tbt_save"));
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->isVisible());
    std::vector<t_jtoolbaritem*> add;
    top->getItemsToAdd(add);
    EXPECT_TRUE(add.empty());
    int openRight = top->getToolbarItemComponent(sym("tbt_open"))->getRight();
    int saveX = save->getX();
    // What the edit menu's "Remove" does: the patcher excludes it and the toolbar is rebuilt.
    object_method(patcher, sym("excludetoolbaritem"), sym("tbt_save"));
    top->toolbarChanged();
    save = top->getToolbarItemComponent(sym("tbt_save"));
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isVisible());
    EXPECT_TRUE(top->getToolbarItemComponent(sym("tbt_new"))->isVisible());
    EXPECT_EQ(top->getToolbarItemComponent(sym("tbt_open"))->getRight(), openRight);
    top->getItemsToAdd(add);
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0]->name, sym("tbt_save"));
    // "Add" brings it back in its place.
    object_method(patcher, sym("includetoolbaritem"), sym("tbt_save"));
    top->toolbarChanged();
    save = top->getToolbarItemComponent(sym("tbt_save"));
    EXPECT_TRUE(save->isVisible());
    EXPECT_EQ(save->getX(), saveX);
    add.clear();
    top->getItemsToAdd(add);
    EXPECT_TRUE(add.empty());

    // Laid out again on the view's word, the toolbars follow its answers without a rebuild.
    object_method(patcher, sym("excludetoolbaritem"), sym("tbt_new"));
    PatcherToolbarItemComponent* made = top->getToolbarItemComponent(sym("tbt_new"));
    EXPECT_TRUE(made->isVisible());
    object_method(view, sym("updatevisibletoolbarcommands"));
    EXPECT_EQ(top->getToolbarItemComponent(sym("tbt_new")), made);
    EXPECT_FALSE(made->isVisible());
    object_method(patcher, sym("includetoolbaritem"), sym("tbt_new"));
    object_method(view, sym("updatevisibletoolbarcommands"));
    EXPECT_TRUE(made->isVisible());
    juce::Component* framed = nullptr;
    object_method(view, sym("getframecomponent"), &framed);
    EXPECT_EQ(framed, frame);

    // An owner that answers decides instead.
    owner_classes();
    t_object* owner = (t_object*)object_new(gensym("nobox"), gensym("tbt_visowner"));
    ASSERT_NE(owner, nullptr);
    object_attr_setobj(view, sym("owner"), owner);
    frame->toolbarChanged();
    EXPECT_FALSE(frame->getToolbarItemForCommand(sym("tbt_open"))->isVisible());
    EXPECT_TRUE(frame->getToolbarItemForCommand(sym("tbt_save"))->isVisible());
    object_attr_setobj(view, sym("owner"), nullptr);
    object_free(owner);
}

TEST_F(Toolbars, TheCaptionOwnerWordsTheCaptionsOfShownBubbles) {
    ASSERT_NE(open(), nullptr);
    owner_classes();
    PatcherToolbarItemComponent* item = frame->getToolbarItemForCommand(sym("tbt_new"));
    ASSERT_NE(item, nullptr);
    ToolbarCaptionContainer& bubble = *item;
    item->showCaption(item->getCaption(), item->getScreenBounds(), 1, {0, 0, 1280, 800}, juce::Colours::white,
                      juce::Colours::black, false, true);
    ASSERT_NE(bubble.getCaption(), nullptr);
    item->updateCaption(view);
    EXPECT_EQ(bubble.getCaption()->getText(), "New Thing");
    t_object* owner = (t_object*)object_new(gensym("nobox"), gensym("tbt_captionowner"));
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(object_attr_setobj(view, sym("captionowner"), owner), 0);
    EXPECT_EQ((t_object*)object_attr_getobj(view, sym("captionowner")), owner);
    item->updateCaption(view);
    EXPECT_EQ(bubble.getCaption()->getText(), "Owner: tbt_new off");
    item->setState(1);
    item->updateCaption(view);
    EXPECT_EQ(bubble.getCaption()->getText(), "Owner: tbt_new on");
    // An owner that gives nothing leaves the item's own caption.
    object_attr_setobj(view, sym("captionowner"), nullptr);
    item->updateCaption(view);
    EXPECT_EQ(bubble.getCaption()->getText(), "New Thing");
    item->hideCaption();
    object_free(owner);
}

TEST_F(Toolbars, AnEditTransactionPutsASlidInToolbarAwayAndItsEndRefreshesTheItems) {
    ASSERT_NE(open(), nullptr);
    // A box to edit: an empty transaction ends without a word to anybody.
    t_dictionary* d = dictionary_fromjson(R"({"box":{"kelclass":"newobj","text":"loadbang","patching_rect":[10,10,60,22]}})");
    ASSERT_NE(d, nullptr);
    t_atom in, box;
    atom_setobj(&in, d);
    atom_setobj(&box, nullptr);
    jpatcher_newobject(patcher, nullptr, 1, &in, &box);
    object_free(d);
    ASSERT_NE(box.a_w.w_obj, nullptr);
    t_object* controller = jpatcher_get_controller(patcher);
    ASSERT_NE(controller, nullptr);
    auto edit = [&](bool nested) {
        jpatchercontroller_begintransaction(controller, "edit");
        if (nested) jpatchercontroller_begintransaction(controller, "nested");
        jpatchercontroller_moveboxes(controller, 1, &box, nullptr, 5, 0);
        if (nested) jpatchercontroller_endtransaction(controller);
    };

    PatcherToolbarComponent* top = bar(PatcherToolbarComponent::top);
    top->setToolbarPinned(false, false);
    top->showDynamicToolbar(false);
    ASSERT_TRUE(top->isDynamicShown());
    // The edit begins: the slid-in toolbar gets out of its way.
    edit(true);
    EXPECT_FALSE(top->isDynamicShown());
    // Slid in again, it stays when the edit ends in an active window.
    top->showDynamicToolbar(false);
    jpatchercontroller_endtransaction(controller);
    EXPECT_TRUE(top->isDynamicShown());
    EXPECT_TRUE(top->getToolbarItemComponent(sym("tbt_save"))->isEnabled());
    // In an inactive window the end refreshes the items (now disabled) and puts the toolbar away.
    edit(false);
    top->showDynamicToolbar(false);
    toolbar_set_window_active_override(0);
    jpatchercontroller_endtransaction(controller);
    EXPECT_FALSE(top->isDynamicShown());
    EXPECT_FALSE(top->getToolbarItemComponent(sym("tbt_save"))->isEnabled());
    // A pinned toolbar is never put away.
    EXPECT_TRUE(bar(PatcherToolbarComponent::bottom)->isDynamicShown());
}

TEST_F(Toolbars, TheConsolesNewsSetsTheViewsBadgeFlagsAndErrorsStayShown) {
    ASSERT_NE(open(), nullptr);
    kelview::View* v = kelview::asView(view);
    auto tell = [&](t_atom_long news) {
        using fn = void* (*)(t_object*, t_symbol*, t_symbol*, void*, void*);
        ((fn)zgetfn(view, sym("notify")))(view, sym("kelwindow"), sym("kelwindow_updated"), nullptr, (void*)(intptr_t)news);
    };
    struct Step {
        t_atom_long news;
        char hasNews, hasErrors;
    };
    // News without errors, cleared, then errors: the errors flag is never cleared again, and
    // news of the same truth changes nothing (not even a later error).
    const Step steps[] = {{0, 0, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 0}, {-1, 1, 1}, {0, 0, 1}, {5, 1, 1}};
    for (const Step& s : steps) {
        tell(s.news);
        EXPECT_EQ(v->consolehasnews, s.hasNews) << s.news;
        EXPECT_EQ(v->consolehaserrors, s.hasErrors) << s.news;
    }
}

TEST_F(Toolbars, BadgesAndProgressBarsArePaintedOverIcons) {
    ASSERT_NE(open(), nullptr);
    auto blank = [] {
        juce::Image img(juce::Image::ARGB, 30, 34, true);
        img.clear(img.getBounds(), juce::Colours::black);
        return img;
    };
    // The badge: a circle at the upper right in its colour, outlined in the toolbar's.
    juce::Image badge = blank();
    {
        juce::Graphics g(badge);
        kelview::patcherview_drawbadge(g, 30, 34, "toolbar_enabled_off");
    }
    juce::Colour off;
    jcolor_getjucecolor(sym("toolbar_enabled_off"), &off);
    EXPECT_EQ(badge.getPixelAt(23, 8).getARGB(), off.getARGB());
    EXPECT_EQ(badge.getPixelAt(10, 8).getARGB(), juce::Colours::black.getARGB());
    // The progress bar: 4 pixels high at 72.5% of the height, filled up to the percentage.
    juce::Image bar = blank();
    {
        juce::Graphics g(bar);
        kelview::patcherview_drawprogress(g, 30, 34, 50, nullptr);
    }
    juce::Colour filled = bar.getPixelAt(8, 26), track = bar.getPixelAt(22, 26);
    EXPECT_GT(filled.getBlue(), 200);
    EXPECT_GT(filled.getGreen(), 200);
    EXPECT_LT(filled.getRed(), 40) << "cyan where done";
    EXPECT_GT(track.getRed(), 80) << "sky blue still to do";
    EXPECT_EQ(bar.getPixelAt(15, 20).getARGB(), juce::Colours::black.getARGB());
    EXPECT_EQ(bar.getPixelAt(15, 31).getARGB(), juce::Colours::black.getARGB());

    // Through the view: nothing while disabled, for unknown commands, without updates or index
    // progress, and for the console button of a view without a resizable window.
    auto painted = [&](const char* command, long enabled) {
        juce::Image img = blank();
        {
            juce::Graphics g(img);
            object_method(view, sym("paintovericon"), sym(command), (void*)(intptr_t)enabled, (void*)1, &g, (void*)30, (void*)34);
        }
        for (int y = 0; y < 34; ++y)
            for (int x = 0; x < 30; ++x)
                if (img.getPixelAt(x, y) != juce::Colours::black) return true;
        return false;
    };
    kelview::asView(view)->consolehasnews = 1;
    for (const char* c : {"openkelwindowsidebar", "packagemanager", "omnibrowser", "browser_plugin", "tbt_save"}) {
        EXPECT_FALSE(painted(c, 1)) << c;
        EXPECT_FALSE(painted(c, 0)) << c;
    }
}

TEST_F(Toolbars, RebuildingTheToolbarsFreesTheirControlsQuietly) {
    ASSERT_NE(open(), nullptr);
    ASSERT_NE(frame->getToolbarItemForCommand(sym("tbt_transport")), nullptr);
    // The transport control's beat clock, the zoom menu's and the meter's objects go with their items.
    kptest::Capture console;
    frame->toolbarChanged();
    object_free(view);
    view = nullptr;
    EXPECT_FALSE(console.has("bad object")) << console.all();
    EXPECT_TRUE(console.lines.empty()) << console.all();
}

TEST_F(Toolbars, TheCommandUpdateQueueRefreshesTheToolbarsOnceLater) {
    ASSERT_NE(open(), nullptr);
    PatcherToolbarItemComponent* save = frame->getToolbarItemForCommand(sym("tbt_save"));
    ASSERT_TRUE(save->isEnabled());
    sysqelem_dequeue();
    // The window goes inactive; the items learn it when the queue runs, not when it is set.
    toolbar_set_window_active_override(0);
    object_method(view, sym("commandupdate"));
    EXPECT_TRUE(save->isEnabled());
    sysqelem_dequeue();
    EXPECT_FALSE(save->isEnabled());
    // The console's news sets it too.
    toolbar_set_window_active_override(1);
    using fn = void* (*)(t_object*, t_symbol*, t_symbol*, void*, void*);
    ((fn)zgetfn(view, sym("notify")))(view, sym("kelwindow"), sym("kelwindow_updated"), nullptr, (void*)1);
    EXPECT_FALSE(save->isEnabled());
    sysqelem_dequeue();
    EXPECT_TRUE(save->isEnabled());
    // So does a new box.
    toolbar_set_window_active_override(0);
    t_dictionary* d = dictionary_fromjson(R"({"box":{"kelclass":"newobj","text":"loadbang","patching_rect":[10,10,60,22]}})");
    ASSERT_NE(d, nullptr);
    t_atom in;
    atom_setobj(&in, d);
    jpatcher_newobject(patcher, nullptr, 1, &in, nullptr);
    object_free(d);
    EXPECT_TRUE(save->isEnabled());
    sysqelem_dequeue();
    EXPECT_FALSE(save->isEnabled());
    // A view freed with the queue set leaves nothing to run.
    object_method(view, sym("commandupdate"));
    object_free(view);
    view = nullptr;
    sysqelem_dequeue();
}

namespace {

// The file browser's stand-in: the searches it is opened on.
std::vector<std::string> g_browser_opened;
void* browser_new(t_symbol*, long ac, t_atom* av) {
    static t_class* c = nullptr;
    g_browser_opened.push_back(ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av)->s_name : "?");
    return c ? object_alloc(c) : nullptr;
}
void browser_class() {
    if (class_findbyname(gensym("nobox"), gensym("unibrowser"))) return;
    t_class* c = class_new("unibrowser", (method)browser_new, nullptr, (long)sizeof(t_object), nullptr, A_GIMME, 0);
    class_register(gensym("nobox"), c);
}

// An owner of the view that searches as the person types.
std::vector<std::string> g_live_searches;
void* livesearch_perform(t_object*, const char* text) {
    g_live_searches.push_back(text ? text : "?");
    return nullptr;
}
t_object* livesearch_owner() {
    static t_class* c = [] {
        t_class* k = class_new("tbt_livesearch", nullptr, nullptr, (long)sizeof(t_object), nullptr, 0);
        class_addmethod(k, (method)livesearch_perform, "performsearch", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}

ToolbarSearchBarComponent* search_field(PatcherFrameComponent* f) {
    PatcherToolbarItemComponent* item = f->getToolbarItemForCommand(gensym("tbt_search"));
    return item ? dynamic_cast<ToolbarSearchBarComponent*>(item->getControlComponent()) : nullptr;
}

// The editor tells its listeners later, through the message queue.
void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil(30); }
void type_return(juce::TextEditor& e) {
    e.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    settle();
}

} // namespace

TEST_F(Toolbars, ReturnInTheSearchFieldOpensTheBrowserOnTheEncodedSearch) {
    ASSERT_NE(open(), nullptr);
    browser_class();
    ToolbarSearchBarComponent* field = search_field(frame);
    ASSERT_NE(field, nullptr);
    field->setBounds(0, 0, 160, 34);
    EXPECT_EQ(field->field.getBounds(), juce::Rectangle<int>(0, 6, 160, 22)) << "22 high, centred, the item's width";
    struct Case {
        const char* text;
        const char* opened;
    } cases[] = {{"", "#search/"}, {"metro", "#search/metro"}, {"a b&c", "#search/a%20b%26c"}};
    for (const Case& c : cases) {
        g_browser_opened.clear();
        field->field.getEditor().setText(juce::String::fromUTF8(c.text), false);
        type_return(field->field.getEditor());
        EXPECT_EQ(g_browser_opened, std::vector<std::string>{c.opened}) << c.text;
    }
    // Typing alone opens nothing without an owner that searches live.
    g_browser_opened.clear();
    field->field.getEditor().setText("me", true);
    settle();
    EXPECT_TRUE(g_browser_opened.empty());
}

TEST_F(Toolbars, AViewOwnerThatSearchesGetsEveryChangeAndReturnInPlaceOfTheBrowser) {
    ASSERT_NE(open(), nullptr);
    browser_class();
    t_object* owner = livesearch_owner();
    object_attr_setobj(view, gensym("owner"), owner);
    ToolbarSearchBarComponent* field = search_field(frame);
    ASSERT_NE(field, nullptr);
    t_object* target = nullptr;
    method fn = nullptr;
    object_method(field->owner, gensym("wantslivesearch"), &target, &fn);
    EXPECT_EQ(target, owner);
    EXPECT_NE(fn, nullptr);
    g_live_searches.clear();
    g_browser_opened.clear();
    field->field.getEditor().setText("me", true);
    settle();
    field->field.getEditor().insertTextAtCaret("t");
    settle();
    type_return(field->field.getEditor());
    EXPECT_EQ(g_live_searches, (std::vector<std::string>{"me", "met", "met"}));
    EXPECT_TRUE(g_browser_opened.empty());
    object_attr_setobj(view, gensym("owner"), nullptr);
    object_method(field->owner, gensym("wantslivesearch"), &target, &fn);
    EXPECT_EQ(target, nullptr);
    EXPECT_EQ(fn, nullptr);
    object_free(owner);
}

namespace {

// A mixer owner with "started" and the "audiopower" command it is sent.
struct PowerOwner {
    t_object ob;
    t_atom_long started;
};
std::vector<long> g_power_commands;
long power_command(t_object* x, t_symbol*, long ac, t_atom* av, t_atom*) {
    g_power_commands.push_back(ac > 0 ? (long)atom_getlong(av) : -1);
    ((PowerOwner*)x)->started = ac > 0 ? atom_getlong(av) : 0;
    return 1;
}
t_object* power_owner() {
    static t_class* c = [] {
        t_class* k = class_new("tbt_powerowner", nullptr, nullptr, (long)sizeof(PowerOwner), nullptr, 0);
        class_addattr(k, attr_offset_new("started", gensym("long"), 0, nullptr, nullptr, offsetof(PowerOwner, started)));
        class_addcommand(k, (method)power_command, nullptr, nullptr, "audiopower");
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}
juce::MouseEvent press(juce::Component* c, juce::ModifierKeys mods) {
    juce::Point<float> p(10, 10);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0, 0, 0, 0, 0, c, c,
                            juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

} // namespace

TEST_F(Toolbars, TheAudioSwitchSendsAudiopowerOnAPlainClickOnly) {
    // Kel's own icons are found in the application's interfaces folder.
    path_setapppath_posix(KEL_TEST_SOURCE_DIR_VALUE);
    ASSERT_NE(open(), nullptr);
    path_setapppath_posix(nullptr);
    PatcherToolbarItemComponent* item = frame->getToolbarItemForCommand(sym("tbt_audio"));
    ASSERT_NE(item, nullptr);
    auto* button = dynamic_cast<ToolbarAudioPowerComponent*>(item->getControlComponent());
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->icon, nullptr) << "Kel's own audiopower.svg";
    t_object* owner = power_owner();
    object_obex_store(patcher, gensym("##mixerpatcherowner##"), owner);
    g_power_commands.clear();
    struct Case {
        const char* what;
        juce::ModifierKeys mods;
        std::vector<long> sent;
    } cases[] = {
        {"an option-click", juce::ModifierKeys(juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier), {}},
        {"a plain click starts", juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), {1}},
        {"a second click stops", juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), {1, 0}},
        {"an option-click again", juce::ModifierKeys(juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier),
         {1, 0}},
    };
    for (const Case& c : cases) {
        button->mouseDown(press(button, c.mods));
        EXPECT_EQ(g_power_commands, c.sent) << c.what;
    }
    // The icon: the control's colour while off, the audio colour while on, local when isolated.
    juce::Colour on, off;
    button->getEnabledColors(on, off);
    EXPECT_EQ(button->iconColour(), off);
    object_attr_setlong(owner, gensym("started"), 1);
    EXPECT_EQ(button->iconColour(), KelLookAndFeel::themeColour("audiocolor", juce::Colours::green));
    object_attr_setlong(patcher, gensym("isolateaudio"), 1);
    EXPECT_EQ(button->iconColour(), KelLookAndFeel::themeColour("local_audiocolor", juce::Colours::orange));
    // Painted: the icon's strokes take that colour, centred in the item.
    button->setBounds(0, 0, 34, 34);
    juce::Image img = button->createComponentSnapshot(button->getLocalBounds(), true, 1.0f);
    juce::Colour want = button->iconColour();
    auto close = [](juce::Colour a, juce::Colour b) {
        return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) + std::abs(a.getBlue() - b.getBlue()) < 40;
    };
    EXPECT_TRUE(close(img.getPixelAt(17, 10), want)) << "the stem above the centre " << img.getPixelAt(17, 10).toDisplayString(true);
    EXPECT_TRUE(close(img.getPixelAt(17, 24), want)) << "the ring's bottom " << img.getPixelAt(17, 24).toDisplayString(true);
    EXPECT_FALSE(close(img.getPixelAt(17, 21), want)) << "the ring's middle is empty";
    EXPECT_FALSE(close(img.getPixelAt(3, 3), want)) << "outside the icon";
    juce::PNGImageFormat png;
    juce::File shot = juce::File(KEL_TEST_BINARY_DIR_VALUE).getChildFile("tests").getChildFile("audiopower.png");
    shot.deleteFile();
    if (juce::FileOutputStream out(shot); out.openedOk()) png.writeImageToStream(img.rescaled(136, 136), out);
    object_obex_store(patcher, gensym("##mixerpatcherowner##"), nullptr);
}
