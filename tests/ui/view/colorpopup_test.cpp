// The colour pop-up of a colour well in a view without a window: one pop-up at a time,
// the guards that keep the pop-up's own updates from coming back to the well, the
// opacity label, the gradient controls, a stored colour kept in the simple preferences,
// the pop-up following sideways moves of the well only, and the "showpopup" toggle.
#include "tests/ui/view/view_fixture.h"

#include "data/atomarray.h"
#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "prefs/kel_colorpalettes.h"
#include "ui/widgets/controls/kel_filldemo.h"
#include "prefs/kel_prefs.h"
#include "ui/widgets/controls/kel_svgcolor.h"
#include "ui/widgets/controls/kel_colorwidgets.h"
#include "patcher/kel_textfield.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Counts what a well tells its clients.
struct Listener {
    t_object ob;
};
// Message names in the order they arrive, shared by all listeners. SetUp clears it, and a test
// clears it again when earlier messages would spoil a count.
std::vector<std::string> s_heard;
// Only the message name is kept; the sender and the data are ignored.
void* listener_notify(Listener*, t_symbol*, t_symbol* msg, void*, void*) {
    s_heard.push_back(msg->s_name);
    return nullptr;
}
t_object* new_listener() {
    // Registered once, on the first call. The caller owns each listener; the fixture's TearDown
    // frees the one left in its field.
    static t_class* c = [] {
        t_class* k = class_new("kcp_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_addmethod(k, (method)(void*)listener_notify, "notify", A_CANT, 0);
        class_register(sym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}
// Names are compared whole, so "colorchange" and "colorchanged" are counted apart, which the
// update test relies on.
long heard(const char* msg) {
    long n = 0;
    for (const auto& s : s_heard) n += s == msg;
    return n;
}

// A missing attribute, or one with fewer than four values, gives -1 in every component, which no
// expected colour matches. The atoms are allocated by the call that reads them, so they are freed
// here.
t_jrgba colour_of(t_object* o, const char* attr = "color") {
    long ac = 0;
    t_atom* av = nullptr;
    t_jrgba c{-1, -1, -1, -1};
    if (object_attr_getvalueof(o, sym(attr), &ac, &av) == 0 && ac >= 4)
        c = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    sysmem_freeptr(av);
    return c;
}

// A missing box, a box without a text field and a field without text all read as an empty string.
std::string text_of(t_object* comment) {
    auto* tf = comment ? (t_textfield*)jbox_get_textfield((t_jbox*)comment) : nullptr;
    const char* s = tf ? textfield_getptr(tf) : nullptr;
    return s ? s : "";
}

// Sends the box a colour in the form the pop-up's controls exchange. The array size and the count
// passed on must both be 11.
void send_info(t_object* box, const t_jrgba& c) {
    t_atom av[11];
    kelcolorwidgets::make_info(av, c, c, sym("mix with black"));
    object_method_typed(box, sym("colorinfo"), 11, av, nullptr);
}

struct ColourPopup : viewtest::CanvasTest {
    void SetUp() override {
        viewtest::CanvasTest::SetUp();
        svgcolor_initclass();
        filldemo_initclass();
        // The palettes are shared by the whole process, so they are reset before and after each
        // test; otherwise a stored colour would show up in the next one.
        kelprefs::reset_colorpalettes_for_testing();
        s_heard.clear();
    }
    void TearDown() override {
        // The pop-up goes first, while its well still exists, then the listener, and only then the
        // view and the patcher with the wells.
        if (t_object* p = kelcolorwidgets::current_popup()) object_free(p);
        if (listener) object_free(listener);
        listener = nullptr;
        viewtest::CanvasTest::TearDown();
        kelprefs::reset_colorpalettes_for_testing();
    }
    // Two wells: "a" with a plain colour, "b" that edits a gradient fill.
    void showWells(const char* colour = "0.2,0.4,0.6,1") {
        // The colour is pasted between JSON brackets, so it must be four numbers with commas. Text
        // beyond the buffer would be cut off, so keep it short.
        char text[1024];
        std::snprintf(text, sizeof text,
                      "{\"patcher\":{\"rect\":[0,0,400,300],\"locked\":1,\"boxes\":["
                      "{\"box\":{\"kelclass\":\"colorwell\",\"id\":\"a\",\"patching_rect\":[150,40,40,20],\"color\":[%s]}},"
                      "{\"box\":{\"kelclass\":\"colorwell\",\"id\":\"b\",\"patching_rect\":[300,40,40,20],\"isfillattr\":1,"
                      "\"filltype\":1,\"color1\":[1,0,0,1],\"color2\":[0,0,1,1]}}],\"lines\":[]}}",
                      colour);
        show(text);
        // A new listener replaces the pointer without freeing the old one, so a test that calls
        // showWells again must free the listener first.
        listener = new_listener();
        // Only well "a" is listened to; nothing that well "b" sends is counted.
        object_attach_byptr_register(listener, well("a"), sym("box"));
    }
    t_object* well(const char* id) const { return jbox_get_object(box(id)); }
    // "showpopup" is a toggle, so this opens a pop-up only on a well that has none. On a well
    // whose pop-up is open it would close it and return nullptr.
    t_object* open(const char* id) {
        object_method(well(id), sym("showpopup"));
        return object_attr_getobj(well(id), sym("popup")) ? (t_object*)object_attr_getobj(well(id), sym("popup")) : nullptr;
    }
    t_object* listener = nullptr;
};

} // namespace

TEST_F(ColourPopup, OpeningASecondPopupFreesTheFirstAndShowpopupToggles) {
    showWells();
    t_object* first = open("a");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(kelcolorwidgets::current_popup(), first);
    EXPECT_EQ(heard("popupshowing"), 1);
    ASSERT_NE(kelcolorwidgets::popup_box(first, "chooser"), nullptr) << "the chooser was made by name";
    // The close time is 0 while the pop-up is open and above 0 once it has been closed, even when
    // another well's pop-up was the cause.
    EXPECT_EQ(object_attr_getfloat(well("a"), sym("popupclosetime")), 0);
    // After this call first points to a freed object and must not be used again.
    t_object* second = open("b");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(kelcolorwidgets::current_popup(), second);
    EXPECT_EQ(object_attr_getobj(well("a"), sym("popup")), nullptr) << "the first well forgot its freed pop-up";
    EXPECT_GT(object_attr_getfloat(well("a"), sym("popupclosetime")), 0);
    // "showpopup" on an open pop-up closes it.
    object_method(well("b"), sym("showpopup"));
    EXPECT_EQ(object_attr_getobj(well("b"), sym("popup")), nullptr);
    EXPECT_EQ(kelcolorwidgets::current_popup(), nullptr);
}

TEST_F(ColourPopup, APlainWellsPopupMakesItsNineteenBoxes) {
    showWells();
    t_object* p = open("a");
    ASSERT_NE(p, nullptr);
    long n = 0;
    // The boxes are counted by walking the patcher's list, so a control added to the pop-up
    // changes the total expected below.
    for (t_jbox* b = jpatcher_get_firstobject(kelcolorwidgets::popup_patcher(p)); b; b = jbox_get_nextobject(b)) ++n;
    EXPECT_EQ(n, 19) << "the 18 of the palette and the caption";
    t_rect r{};
    jpatcher_get_defrect(kelcolorwidgets::popup_patcher(p), &r);
    EXPECT_EQ(r.width, 204);
    EXPECT_EQ(r.height, 286) << "with the legend";
}

TEST_F(ColourPopup, ThePopupsOwnUpdatesDoNotComeBackToTheWell) {
    showWells();
    t_object* p = open("a");
    ASSERT_NE(p, nullptr);
    t_object* chooser = kelcolorwidgets::popup_box(p, "chooser");
    ASSERT_NE(chooser, nullptr);
    // Opening the pop-up has already sent "popupshowing", so the record starts again here.
    s_heard.clear();
    // The well changes its colour itself: the pop-up shows it in every control, and the
    // chooser's answer to that is not taken for a person's choice.
    t_fillspec f{};
    // The whole fill is read first and only its solid colour changed, so the other fields go back
    // as they were.
    object_method(well("a"), sym("get"), &f);
    f.solid = {0.9, 0.1, 0.1, 1};
    object_method(well("a"), sym("set"), &f, (void*)1, (void*)1);
    // "colorchanged" is the well announcing its new colour; "colorchange" would mean the pop-up
    // had sent a colour back to it.
    EXPECT_EQ(heard("colorchanged"), 1);
    EXPECT_EQ(heard("colorchange"), 0) << "no colour went back to the well";
    // A colour the chooser is given from outside the pop-up is a choice: it reaches the well.
    send_info(chooser, {0.0, 1.0, 0.0, 1.0});
    EXPECT_EQ(heard("colorchange"), 1);
    t_jrgba c = colour_of(well("a"));
    // The well was red a moment ago (0.9, 0.1, 0.1), so green at 1 and red at 0 can only come from
    // the chooser.
    EXPECT_DOUBLE_EQ(c.green, 1.0);
    EXPECT_DOUBLE_EQ(c.red, 0.0);
}

TEST_F(ColourPopup, TheOpacityLabelShowsTheTruncatedPercentage) {
    struct Case {
        const char* colour;
        const char* label;
    } cases[] = {{"1,0,0,0.505", "50%"}, {"1,0,0,1", "100%"}, {"1,0,0,0", "0%"}, {"1,0,0,0.999", "99%"}};
    for (const Case& k : cases) {
        showWells(k.colour);
        t_object* p = open("a");
        ASSERT_NE(p, nullptr) << k.colour;
        EXPECT_EQ(text_of(kelcolorwidgets::popup_box(p, "opacityvalue")), k.label) << k.colour;
        // Each pass shows new wells, so the pop-up and the listener of this one are freed here;
        // TearDown knows only the last listener.
        object_free(p);
        object_free(listener);
        listener = nullptr;
    }
}

TEST_F(ColourPopup, TheSettingsButtonSwapsThePaletteControlsForTheFillDemo) {
    showWells();
    t_object* p = open("b");
    ASSERT_NE(p, nullptr);
    // A role without a box counts as hidden, so a control reported as visible is also known to
    // exist.
    auto hidden = [&](const char* role) {
        t_object* b = kelcolorwidgets::popup_box(p, role);
        return b ? jbox_get_hidden((t_jbox*)b) != 0 : true;
    };
    ASSERT_NE(kelcolorwidgets::popup_box(p, "settings"), nullptr);
    struct Step {
        const char* button;
        // The steps alternate so that each colour button has the fill demo to switch away from.
        // The last step leaves colour 2 chosen, which the check after the loop depends on.
        bool paletteHidden;
    } steps[] = {{"settings", true}, {"color1", false}, {"settings", true}, {"color2", false}};
    EXPECT_FALSE(hidden("chooser"));
    EXPECT_TRUE(hidden("filldemo"));
    for (const Step& s : steps) {
        // The notification a button sends on release is raised directly, in place of a mouse
        // click.
        object_notify(kelcolorwidgets::popup_box(p, s.button), sym("mouseup"), nullptr);
        for (const char* role : {"hue", "saturation", "variations", "opacity", "chooser", "palettelabel"})
            EXPECT_EQ(hidden(role), s.paletteHidden) << s.button << " " << role;
        // These controls are the exact opposite of the palette group: whenever one group shows,
        // the other is hidden.
        for (const char* role : {"filldemo", "anglelabel", "blendlabel"})
            EXPECT_EQ(hidden(role), !s.paletteHidden) << s.button << " " << role;
    }
    // With colour 2 chosen, a chooser colour becomes the gradient's second colour.
    send_info(kelcolorwidgets::popup_box(p, "chooser"), {0.0, 1.0, 0.0, 1.0});
    EXPECT_DOUBLE_EQ(colour_of(well("b"), "color2").green, 1.0);
    EXPECT_DOUBLE_EQ(colour_of(well("b"), "color1").red, 1.0) << "colour 1 kept";
}

TEST_F(ColourPopup, AStoredColourReachesTheUserPalettesInThePreferencesWhenThePopupGoes) {
    showWells();
    t_object* p = open("a");
    ASSERT_NE(p, nullptr);
    // Palette 0 is the one read back below, as entry 0 of the saved array.
    ASSERT_EQ(colorpopup_currentpalette(), 0) << "user palette 1";
    // The slot number travels in the pointer argument itself. Slot 4 takes the well's colour, the
    // 0.2, 0.4, 0.6 that showWells gives by default.
    object_notify(kelcolorwidgets::popup_box(p, "chooser"), sym("colorstored"), (void*)(t_atom_long)4);
    simpleprefs_init();
    t_dictionary* prefs = simpleprefs_dictionary();
    ASSERT_NE(prefs, nullptr);
    // With the entry deleted first, finding it afterwards proves that closing the pop-up wrote it.
    dictionary_deleteentry(prefs, sym("userpalettes"));
    object_method(well("a"), sym("showpopup"));   // closes it
    t_object* stored = nullptr;
    ASSERT_EQ(dictionary_getdictionary(prefs, sym("userpalettes"), &stored), 0);
    // The path down is: "userpalettes", its "palettes" array, the first palette, its "usercolors"
    // array, slot 4, and that slot's "colorinfo" atoms.
    t_object* palettes = nullptr;
    ASSERT_EQ(dictionary_getatomarray((t_dictionary*)stored, sym("palettes"), &palettes), 0);
    auto* first = (t_dictionary*)((t_atomarray*)palettes)->av[0].a_w.w_obj;
    t_object* slots = nullptr;
    ASSERT_EQ(dictionary_getatomarray(first, sym("usercolors"), &slots), 0);
    auto* slot = (t_dictionary*)((t_atomarray*)slots)->av[4].a_w.w_obj;
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(slot, sym("colorinfo"), &ac, &av), 0);
    t_jrgba c{};
    ASSERT_TRUE(kelcolorwidgets::info_colour(ac, av, &c));
    // The tolerance is finer than a float can hold: 0.2 as a float is off by about 3e-9, so the
    // colour has to stay in double precision all the way.
    EXPECT_NEAR(c.red, 0.2, 1e-9);
    EXPECT_NEAR(c.green, 0.4, 1e-9);
    EXPECT_NEAR(c.blue, 0.6, 1e-9);
}

TEST_F(ColourPopup, ThePopupFollowsSidewaysMovesOfTheWellOnly) {
    showWells();
    t_object* p = open("a");
    ASSERT_NE(p, nullptr);
    t_rect before{};
    jpatcher_get_defrect(kelcolorwidgets::popup_patcher(p), &before);
    struct Move {
        double dx, dy;
        bool follows;
    } moves[] = {{0, 30, false}, {25, 0, true}, {0, -10, false}, {-15, 5, true}};
    // x and y start at the well's position in showWells. shifted and lowered hold the offset the
    // pop-up should have, and change only on a sideways move.
    double x = 150, y = 40, shifted = 0, lowered = 0;
    for (const Move& m : moves) {
        x += m.dx;
        y += m.dy;
        t_rect r{x, y, 40, 20};
        jbox_set_patching_rect(box("a"), &r);
        // The view's "rect" change is reported to the well by hand, which makes it compare its
        // position with the last one.
        object_method(well("a"), sym("notify"), sym("nobox"), sym("attr_modified"), view, object_attr_get(view, sym("rect")));
        // A sideways move places the pop-up again, under where the well is now.
        if (m.follows) shifted = x - 150, lowered = y - 40;
        // Traced: the drop of 30 alone changes nothing. The move by 25 then gives offsets 25 and
        // 30, so the earlier drop is caught up. The rise of 10 is ignored, and the last move puts
        // the well at (160, 65), giving 10 and 25.
        t_rect now{};
        jpatcher_get_defrect(kelcolorwidgets::popup_patcher(p), &now);
        EXPECT_EQ(now.x, before.x + shifted) << m.dx << " " << m.dy;
        EXPECT_EQ(now.y, before.y + lowered) << m.dx << " " << m.dy;
    }
}

TEST_F(ColourPopup, AQuotedAttributeNameStaysOneAttributeOfTheHiddenWell) {
    showWells();
    struct Case {
        // The names cover a plain word, a space, an @ word that would start an attribute of its
        // own if left unquoted, inner quotes, and an empty name.
        const char* name;
    } cases[] = {{"color"}, {"text colour"}, {"bg @bgcolor 1 0 0 1"}, {"say \"hi\""}, {""}};
    for (const Case& k : cases) {
        std::string text = "@kelclass colorwell @patching_rect -100 -100 10 10 @colorattrname " + kelcolorwidgets::quoted_word(k.name) +
                           " @bgcolor 0 0 0 1 @hidden 1";
        // The text goes in through "%s", so a percent sign in it would not be read as a format.
        t_object* w = newobject_sprintf(patcher, "%s", text.c_str());
        ASSERT_NE(w, nullptr) << k.name;
        t_symbol* got = object_attr_getsym(w, sym("colorattrname"));
        EXPECT_STREQ(got ? got->s_name : "(none)", k.name);
        t_jrgba bg = colour_of(w, "bgcolor");
        EXPECT_EQ(bg.red, 0) << "no attribute from inside the name: " << k.name;
        // Each well is removed so the next name starts from the same patcher.
        jpatcher_deleteobj(patcher, (t_jbox*)w);
    }
}

// Code that builds a patcher shown already (the pop-up does) hides its hidden cords at once.
TEST_F(ColourPopup, AHiddenCordMadeByCodeIsHiddenInAViewAlreadyShowingThePatcher) {
    show("{\"patcher\":{\"rect\":[0,0,400,300],\"locked\":1,\"boxes\":["
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"a\",\"patching_rect\":[40,40,60,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"b\",\"patching_rect\":[40,140,60,22]}}],\"lines\":[]}}");
    struct Case {
        long hidden;
        bool visible;
    } cases[] = {{1, false}, {0, true}};
    for (const Case& k : cases) {
        // The view already shows the patcher when the cord is made, so its component has to take
        // the hidden flag as it is created. The second case, with 0, shows that cords are not
        // simply always hidden.
        ASSERT_EQ(jpatcher_connectobj(patcher, box("a"), 0, box("b"), 0, 0, 0, k.hidden), 0);
        t_jpatchline* line = jpatcher_get_firstline(patcher);
        ASSERT_NE(line, nullptr);
        auto* lc = canvas()->patchlineComponentFromLine(line);
        ASSERT_NE(lc, nullptr);
        EXPECT_EQ(lc->isVisible(), k.visible) << k.hidden;
        // Removing the cord makes the next pass's cord the first line again, which is how the
        // lookup above finds it.
        jpatcher_deleteobj(patcher, (t_jbox*)line);
    }
}
