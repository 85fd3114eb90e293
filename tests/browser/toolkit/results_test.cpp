// The "results" box with a controller double: no controller gives no rows and sends
// nothing; the sub-menu opens only for a press within the first 14 pixels; setting
// "selected" sends one "itemselected"; drags need drag objects; "popup" and "selected"
// before a view do nothing; rows reuse their components and name their previews.
#include "browser/kel_categories.h"
#include "browser/kel_objdata.h"
#include "browser/kel_results_juce.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "tests/app/xdisplay.h"
#include "tests/browser/browser_fixture.h"
#include "tests/patcher/patcher_env.h"
#include "patcher/kel_jdrag.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using V = std::vector<std::string>;

// The controller double: five rows, row 2 with sub-entries, a drag object for row 4 only.
struct t_ctl {
    t_object ob;
    // Borrowed from the fixture and followed by note() without a null check. Objects of this class
    // that serve merely as a drag object or a watched object leave it unset, so they must not be
    // sent a message that notes.
    std::vector<std::string>* heard;
    long count;
    // Borrowed too: whoever sets it frees it and puts null back.
    t_object* dragobject;
    long menuentries;
};
void note(t_ctl* c, const std::string& s) { c->heard->push_back(s); }
// Row and entry numbers travel as pointer-sized integers in the message arguments. A null pointer
// therefore reads as row 0, not as "no row".
long n(void* p) { return (long)(intptr_t)p; }
void ctl_count(t_ctl* c, long* out) { *out = c->count; }
// The text sits in a static string, so the pointer outlives the call but holds good only until the
// next one. A mustfree of 0 goes with that: the caller must not release it.
void ctl_getitem(t_ctl*, void* row, void*, char** text, void*, void*, char* mustfree) {
    static std::string t;
    t = "row " + std::to_string(n(row));
    *text = (char*)t.c_str();
    *mustfree = 0;
}
// A selected row gets an opaque blue frame, any other a fully transparent one; the display test
// looks for this blue in a screenshot.
void ctl_colors(t_ctl*, void*, void* selected, t_jrgba* bg, t_jrgba* frame, t_jrgba* ink) {
    *bg = {1, 1, 1, 1};
    *frame = n(selected) ? t_jrgba{0, 0, 1, 1} : t_jrgba{0, 0, 0, 0};
    *ink = {0, 0, 0, 1};
}
// Row 2 alone reports sub-entries, which is why a press at its left edge opens a sub-menu while
// the same press in row 1 does nothing.
void ctl_subcount(t_ctl*, void* row, long* out) { *out = n(row) == 2 ? 3 : 0; }
// A null rectangle adds " no rect" to the note, so an exact match on "itemsubmenupopup 2" also
// proves that a rectangle was passed.
void ctl_subpopup(t_ctl* c, void* row, double* rect) {
    note(c, "itemsubmenupopup " + std::to_string(n(row)) + (rect ? "" : " no rect"));
}
void ctl_selected(t_ctl* c, void* row) { note(c, "itemselected " + std::to_string(n(row))); }
void ctl_dblclick(t_ctl* c, void* row) { note(c, "itemdblclick " + std::to_string(n(row))); }
// Notes the request before answering, so rows that get a null drag object leave a trace as well.
void ctl_getdrag(t_ctl* c, void* row, t_object** out) {
    note(c, "getdrag " + std::to_string(n(row)));
    *out = n(row) == 4 ? c->dragobject : nullptr;
}
// Each request gets a fresh component, and the controller keeps no pointer through which it could
// delete it later.
void ctl_preview(t_ctl*, void*, juce::Component** out) { *out = new kel::widgets::PlayCircleComponent(nullptr); }
// Same lifetime as the row text: the next call overwrites it. The row tests expect this path as
// the preview's component ID, for example "/sounds/3.wav" for row 3.
void ctl_rowfilename(t_ctl*, void* row, char** out) {
    static std::string t;
    t = "/sounds/" + std::to_string(n(row)) + ".wav";
    *out = (char*)t.c_str();
}
// The count comes from menuentries while the label array always holds two names, so menuentries
// may be lowered to 0 but must not exceed 2.
void ctl_getcontextmenu(t_ctl* c, void*, long* count, t_symbol*** labels) {
    static t_symbol* names[2] = {gensym("Open"), gensym("Reveal")};
    *count = c->menuentries;
    *labels = names;
}
// Entries count from 1: choosing "Reveal" in row 2 is noted as "contextmenu 2 2".
void ctl_contextmenu(t_ctl* c, void* row, void* entry) {
    note(c, "contextmenu " + std::to_string(n(row)) + " " + std::to_string(n(entry)));
}

// The static initialiser builds and registers the class on the first call; later calls, from this
// or another test, return the same class.
t_class* ctl_class() {
    static t_class* k = [] {
        t_class* c = class_new("resultstest_controller", nullptr, nullptr, sizeof(t_ctl), nullptr, 0);
        // Casting to the common method type drops all signature checking, so each handler's
        // parameters must match by hand what the sender of that message passes.
        struct M {
            method fn;
            const char* name;
        } const ms[] = {{(method)ctl_count, "results_count"},
                        {(method)ctl_getitem, "results_getitem"},
                        {(method)ctl_subcount, "results_itemsubmenucount"},
                        {(method)ctl_colors, "results_itemcolors"},
                        {(method)ctl_subpopup, "results_itemsubmenupopup"},
                        {(method)ctl_selected, "results_itemselected"},
                        {(method)ctl_dblclick, "results_itemdblclick"},
                        {(method)ctl_getdrag, "results_getdrag"},
                        {(method)ctl_preview, "results_previewcomponent"},
                        {(method)ctl_rowfilename, "results_rowfilename"},
                        {(method)ctl_getcontextmenu, "results_getcontextmenu"},
                        {(method)ctl_contextmenu, "results_contextmenu"}};
        for (const M& m : ms) class_addmethod(c, m.fn, m.name, A_CANT, 0);
        class_register(gensym("nobox"), c);
        return c;
    }();
    return k;
}

struct t_watch {
    t_object ob;
    std::vector<std::string>* heard;
};
// Keeps the message name and drops sender and data, since the refresh test looks for a name alone.
void* watch_notify(t_watch* w, t_symbol*, t_symbol* msg, void*, void*) {
    w->heard->push_back(msg->s_name);
    return nullptr;
}

// A press with no drag: position and press position are the same point, relative to c, with y
// fixed at 5. Passing 2 for clicks makes it a double click.
juce::MouseEvent at(juce::Component* c, float x, int clicks = 1) {
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {x, 5}, {}, 0, 0, 0, 0, 0, c, c,
                            juce::Time::getCurrentTime(), {x, 5}, juce::Time::getCurrentTime(), clicks, false);
}

class ResultsBox : public keltest::BrowserTest {
protected:
    std::vector<std::string> heard;
    t_ctl* ctl = nullptr;
    t_jpatcher* patcher = nullptr;
    t_results* x = nullptr;

    // The controller is filled in and bound to its symbol before the patcher text loads, so the
    // name in "controllername" already leads to a complete object while the boxes are created.
    void SetUp() override {
        BrowserTest::SetUp();
        kptest::init();
        results_initclass();
        ctl = (t_ctl*)object_alloc(ctl_class());
        ctl->heard = &heard;
        ctl->count = 5;
        ctl->dragobject = nullptr;
        ctl->menuentries = 2;
        gensym("resultstest_ctl")->s_thing = (t_object*)ctl;
        // The first box names the bound controller and allows several selected rows, which the
        // shift-click and the {1, 3} selection need. The second names a symbol that nothing is
        // bound to.
        patcher = kptest::load_string(R"({"patcher":{"rect":[0,0,300,300],"boxes":[
{"box":{"kelclass":"results","id":"obj-1","patching_rect":[0,0,200,200],"controllername":"resultstest_ctl","multiselect":1}},
{"box":{"kelclass":"results","id":"obj-2","patching_rect":[0,0,200,200],"controllername":"nobody_here"}}],"lines":[]}})");
        ASSERT_NE(patcher, nullptr);
        x = box("obj-1");
        ASSERT_NE(x, nullptr);
    }
    void TearDown() override {
        // The patcher goes first, so its boxes disappear while their controller still exists.
        // Clearing the symbol before the free leaves no stale pointer for the next test. The null
        // checks matter because TearDown also runs after a failed assertion in SetUp.
        if (patcher) object_free(patcher);
        gensym("resultstest_ctl")->s_thing = nullptr;
        if (ctl) object_free(ctl);
    }
    // Symbols are interned, so comparing pointers compares the ids. An id that no box carries
    // gives null.
    t_results* box(const char* id) {
        for (t_jbox* b = jpatcher_get_firstobject(patcher); b; b = jbox_get_nextobject(b))
            if (jbox_get_id(b) == gensym(id)) return (t_results*)jbox_get_object(b);
        return nullptr;
    }
    // As a view shows the box: its component, laid out.
    kel::browser::ResultsComponent* show(t_results* r) {
        // With no window to lay it out, the component gets its size by hand, and updateContent
        // makes the list ask its model for the row count again.
        object_method(r, gensym("newpatcherview"), nullptr);
        if (r->component) {
            r->component->setSize(200, 200);
            r->component->list().updateContent();
        }
        return r->component;
    }
    // The getter hands back an atom array that the caller must free. When it reports no atoms, the
    // result is an empty list.
    V selected(t_results* r) {
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_getvalueof(r, gensym("selected"), &ac, &av);
        V out;
        for (long k = 0; k < ac; ++k) out.push_back(std::to_string(atom_getlong(av + k)));
        if (av) sysmem_freeptr(av);
        return out;
    }
    // An empty vector is passed as a count of 0; its data() may be null, so the count is what says
    // there is nothing to read.
    void set_selected(t_results* r, std::vector<long> rows) {
        std::vector<t_atom> av(rows.size());
        for (size_t k = 0; k < rows.size(); ++k) atom_setlong(&av[k], rows[k]);
        object_attr_setvalueof(r, gensym("selected"), (long)av.size(), av.data());
    }
};

TEST_F(ResultsBox, ANameBoundToNothingGivesNoRowsAndSendsNothing) {
    t_results* lone = box("obj-2");
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(lone->controller, nullptr);
    ASSERT_NE(show(lone), nullptr);
    EXPECT_EQ(lone->component->getModel().getNumRows(), 0);
    // With zero rows both numbers are out of range, so the selection stays empty and there is no
    // row to report.
    set_selected(lone, {0, 1});
    EXPECT_EQ(selected(lone), V{});
    EXPECT_TRUE(heard.empty());
}

TEST_F(ResultsBox, OnlyAPressWithinTheFirstFourteenPixelsOpensTheSubMenu) {
    ASSERT_NE(show(x), nullptr);
    kel::browser::Results& m = x->component->getModel();
    // Pins the boundary from both sides: 14 still opens the menu and 15 does not. Row 1 at 5
    // pixels lies inside the zone but has no sub-entries.
    struct Case {
        int row;
        float px;
        V heard;
    } const cases[] = {{2, 14, {"itemsubmenupopup 2"}}, {2, 15, {}}, {2, 0, {"itemsubmenupopup 2"}}, {1, 5, {}}};
    for (const Case& c : cases) {
        heard.clear();
        m.listBoxItemClicked(c.row, at(x->component, c.px));
        EXPECT_EQ(heard, c.heard) << c.row << " at " << c.px;
    }
}

TEST_F(ResultsBox, SettingSelectedSendsOneItemSelectedWithTheFirstNewRow) {
    ASSERT_NE(show(x), nullptr);
    // Valid rows are 0 to 4, so 5 is dropped and 3 alone remains to be selected and reported.
    set_selected(x, {3, 5});
    EXPECT_EQ(heard, (V{"itemselected 3"}));
    EXPECT_EQ(selected(x), (V{"3"})) << "row 5 lies beyond the five rows";
    heard.clear();
    // Two rows are set but a single message goes out. It names row 3, which was selected already,
    // rather than the newly added row 1.
    set_selected(x, {1, 3});
    EXPECT_EQ(heard, (V{"itemselected 3"})) << "the last selected row is still selected";
    EXPECT_EQ(selected(x), (V{"1", "3"}));
    heard.clear();
    set_selected(x, {});
    EXPECT_TRUE(heard.empty()) << "no row selected: nothing sent";
}

TEST_F(ResultsBox, PopupAndSelectedBeforeAnyViewDoNothing) {
    // Row 2 is the one with sub-entries, so the missing view is what keeps the popup from being
    // sent.
    object_method(x, gensym("popup"), gensym("results_itemsubmenupopup"), (void*)2);
    set_selected(x, {1});
    EXPECT_EQ(selected(x), V{});
    EXPECT_TRUE(heard.empty());
}

TEST_F(ResultsBox, DragsNeedDragObjects) {
    ASSERT_NE(show(x), nullptr);
    kel::browser::Results& m = x->component->getModel();
    juce::SparseSet<int> rows;
    // JUCE ranges leave out their end: {0, 4} covers rows 0 to 3, none of which has a drag object,
    // and {4, 5} further down adds row 4 alone.
    rows.addRange({0, 4});
    EXPECT_TRUE(m.getDragSourceDescription(rows).toString().isEmpty());
    EXPECT_EQ(heard, (V{"getdrag 0", "getdrag 1", "getdrag 2", "getdrag 3"})) << "every selected row, in order";
    // One drag object among five selected rows is enough to make the description non-empty.
    ctl->dragobject = (t_object*)object_alloc(ctl_class());
    rows.addRange({4, 5});
    EXPECT_FALSE(m.getDragSourceDescription(rows).toString().isEmpty());
    object_free(ctl->dragobject);
    ctl->dragobject = nullptr;
}

TEST_F(ResultsBox, RowsAreReusedAndNameTheirPreviews) {
    ASSERT_NE(show(x), nullptr);
    kel::browser::Results& m = x->component->getModel();
    juce::Component* made = m.refreshComponentForRow(1, false, nullptr);
    auto* row = dynamic_cast<kel::browser::ResultsRowComponent*>(made);
    ASSERT_NE(row, nullptr);
    auto* circle = dynamic_cast<kel::widgets::PlayCircleComponent*>(row->getPreview());
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->getComponentID(), "/sounds/1.wav");
    // State and progress are moved off zero first; otherwise the zeros expected after the reuse
    // would prove nothing.
    circle->setState(1);
    circle->setProgress(0.5);
    EXPECT_EQ(m.refreshComponentForRow(3, true, row), row) << "the row moves to the new row";
    EXPECT_EQ(row->getRow(), 3);
    EXPECT_EQ(circle->getComponentID(), "/sounds/3.wav");
    EXPECT_EQ(circle->getState(), 0) << "the reused preview forgets its state";
    EXPECT_EQ(circle->getProgress(), 0);
    // No list holds this row, so it has to be deleted here.
    delete row;
    // By JUCE's contract a component passed in belongs to the model, which must return it or
    // delete it; hence no pointer to it is kept.
    EXPECT_EQ(m.refreshComponentForRow(0, false, new juce::Component()), nullptr) << "another kind of component gives none";
}

TEST_F(ResultsBox, ContextMenusComeFromTheControllerAndNoneForZeroEntries) {
    ASSERT_NE(show(x), nullptr);
    kel::browser::ResultsRowComponent row(x->component->getModel(), nullptr);
    row.setRow(2, false);
    EXPECT_EQ(row.contextEntries(), (V{"Open", "Reveal"}));
    // Entry 2 reaches the controller and 0 sends nothing, so exactly one note is expected.
    row.contextChosen(2);
    row.contextChosen(0);   // dismissed
    EXPECT_EQ(heard, (V{"contextmenu 2 2"}));
    ctl->menuentries = 0;
    EXPECT_EQ(row.contextEntries(), V{});
    heard.clear();
    // At 40 pixels the press lies outside the sub-menu zone, so although row 2 has sub-entries the
    // double click is the only thing noted.
    row.mouseDown(at(&row, 40, 2));
    EXPECT_EQ(heard, (V{"itemdblclick 2"}));
}

TEST_F(ResultsBox, RefreshTellsTheWatchers) {
    static t_class* wc = [] {
        t_class* c = class_new("resultstest_watch", nullptr, nullptr, sizeof(t_watch), nullptr, 0);
        class_addmethod(c, (method)watch_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), c);
        return c;
    }();
    std::vector<std::string> notes;
    auto* w = (t_watch*)object_alloc(wc);
    w->heard = &notes;
    object_attach_byptr_register(w, x, gensym("box"));
    ASSERT_NE(show(x), nullptr);
    set_selected(x, {1});
    object_method(x, gensym("refresh"));
    EXPECT_EQ(selected(x), V{}) << "the selection is forgotten";
    // Other notifications may arrive around the refresh, so the name is searched for instead of
    // comparing the whole list.
    bool told = false;
    for (auto& s : notes) told = told || s == "results_refreshed";
    EXPECT_TRUE(told);
    // Detached before being freed, so the box is not left notifying a dead watcher.
    object_detach_byptr(w, x);
    object_free(w);
}

// On a virtual display, as a person uses it: a click selects, a shift-click extends, a
// right click shows the controller's menu and the entry chosen reaches it, and a drag asks
// for the selected rows' drag objects.
struct Holder : juce::Component, juce::DragAndDropContainer {
    // A JUCE list starts row drags through a DragAndDropContainer found among its parents, hence
    // the second base class. Resizing stretches every child over the whole holder.
    void resized() override {
        for (auto* c : getChildren()) c->setBounds(getLocalBounds());
    }
};

void pointer(juce::Point<int> p) {
    xdisplay::run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y)});
    xdisplay::pump(200);
}
// Real pointer input can bring additional messages, so the display test asks whether a note is
// present instead of comparing the whole list.
bool holds(const V& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST_F(ResultsBox, APersonClicksShiftClicksRightClicksAndDragsRows) {
    KEL_NEEDS_DISPLAY("ResultsBox.APersonClicksShiftClicksRightClicksAndDragsRows");
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    // Declared before the window and therefore destroyed after it: JUCE must still be running
    // while the window is taken down.
    juce::ScopedJuceInitialiser_GUI gui;
    ASSERT_NE(show(x), nullptr);
    juce::DocumentWindow w{"KelResultsTest", juce::Colours::white, 0};
    w.setUsingNativeTitleBar(true);
    auto* holder = new Holder();
    holder->addAndMakeVisible(x->component);
    w.setContentOwned(holder, false);
    w.setBounds(100, 100, 200, 200);
    w.setVisible(true);
    juce::ListBox& list = x->component->list();
    ASSERT_TRUE(xdisplay::pump_until([&] { return list.isShowing() && list.getNumRowsOnScreen() > 0; }));
    xdisplay::pump(300);
    // Screen point at the vertical centre of a row. Passing false leaves the scroll position out,
    // so the result matches the screen only while the list stands at its top.
    auto at = [&](int row, int px = 100) {
        return list.localPointToGlobal(juce::Point<int>(px, list.getRowPosition(row, false).getCentreY()));
    };
    // The modifier goes down, the button clicks and the modifier comes up in one xdotool command,
    // so the key is held during the click and is not left down for the next one.
    auto click = [&](int row, const char* mod, const char* button = "1") {
        pointer(at(row));
        if (mod) xdisplay::run({"xdotool", "keydown", mod, "click", button, "keyup", mod});
        else xdisplay::run({"xdotool", "click", button});
        xdisplay::pump(600);
    };
    heard.clear();
    click(1, nullptr);
    ASSERT_TRUE(xdisplay::pump_until([&] { return holds(heard, "itemselected 1"); })) << heard.size();
    // Row 1 is the anchor of the extension, so shift-clicking row 3 takes in row 2 as well.
    click(3, "shift");
    ASSERT_TRUE(xdisplay::pump_until([&] { return holds(heard, "itemselected 3"); }));
    EXPECT_EQ(selected(x), (V{"1", "2", "3"}));
    // The selected rows wear the controller's blue frame; the others do not.
    const std::string png = kptest::temp_dir() + "/results-x.png";
    // Capturing the root window makes image coordinates equal to screen coordinates, so the points
    // from at() can be used as pixel positions directly.
    xdisplay::run({"import", "-window", "root", png});
    const juce::Image shot = juce::ImageFileFormat::loadFrom(juce::File(png));
    ASSERT_TRUE(shot.isValid()) << png;
    for (int r = 0; r < 5; ++r) {
        juce::Point<int> p = at(r, list.getWidth() - 1);   // the frame along the right edge
        const juce::Colour c = shot.getPixelAt(p.x, p.y);
        // The thresholds leave room for small colour differences. Pure blue has red 0 and blue 255
        // and passes; the white background also has blue 255 but fails on its red.
        EXPECT_EQ(c.getBlue() > 200 && c.getRed() < 60, r >= 1 && r <= 3) << "row " << r << " " << c.toDisplayString(false);
    }
    // The context menu: its second entry chosen with the keys.
    heard.clear();
    click(2, nullptr, "3");
    xdisplay::pump(500);
    xdisplay::run({"xdotool", "key", "Down", "Down", "Return"});
    ASSERT_TRUE(xdisplay::pump_until([&] { return holds(heard, "contextmenu 2 2"); })) << (heard.empty() ? "" : heard.back());
    EXPECT_EQ(selected(x), (V{"1", "2", "3"})) << "the right click keeps the selection";
    // A drag from a selected row asks for every selected row's drag object.
    heard.clear();
    // Rows 1 and 3 are selected but not the one pressed, so requests for both show that the drag
    // covers the selection and not just the row under the pointer.
    pointer(at(2));
    xdisplay::run({"xdotool", "mousedown", "1"});
    // Six moves of 6 pixels with the button held, 36 in all, so the list sees a gradual drag
    // rather than one jump.
    for (int k = 1; k <= 6; ++k) pointer(at(2) + juce::Point<int>(0, 6 * k));
    xdisplay::run({"xdotool", "mouseup", "1"});
    xdisplay::pump(300);
    EXPECT_TRUE(holds(heard, "getdrag 1") && holds(heard, "getdrag 3")) << heard.size();
    // Taken out before the window deletes its holder, because the box still refers to the
    // component.
    holder->removeChildComponent(x->component);
}

// A results list over an object search: three rows carrying the search text, painted selected
// or not, and a new search text from the watched object fills the list again.
TEST_F(ResultsBox, AListOverAnObjectSearchShowsItsRowsAndFollowsTheSearchText) {
    objectsearch_initclass();
    t_results* lone = box("obj-2");
    ASSERT_NE(lone, nullptr);
    t_object* watched = (t_object*)object_alloc(ctl_class());
    watched = (t_object*)object_register(gensym("nobox"), symbol_unique(), watched);   // watched objects are registered
    auto* search = (t_object*)object_new(gensym("nobox"), gensym("objectsearch"), watched, (t_object*)lone);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(objectsearch_findforview((t_object*)lone), search);
    // The name of this box is bound to nothing, so the controller has to be set by hand, and
    // before show() so that the rows are counted from it.
    lone->controller = search;   // as the code that makes the pair hands it over
    kel::browser::ResultsComponent* c = show(lone);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getModel().getNumRows(), 3);
    set_selected(lone, {1});
    EXPECT_EQ(selected(lone), V{"1"});
    // mustfree starts at 1, so reading 0 afterwards proves that the controller wrote it. Row 1 is
    // asked for as selected, the others as not.
    auto text_of = [&](int row) {
        char* t = nullptr;
        char mustfree = 1;
        c->getModel().ask("getitem", (void*)(intptr_t)row, (void*)(intptr_t)(row == 1), &t, nullptr, nullptr, &mustfree);
        EXPECT_EQ(mustfree, 0);
        return std::string(t ? t : "(none)");
    };
    // The search text is still empty, so a row's text ends at the underscore; once "osc" arrives
    // the last four characters are "_osc".
    EXPECT_EQ(text_of(0).substr(text_of(0).size() - 1), "_");
    // Every row paints, the selected one too.
    juce::Image pic = c->createComponentSnapshot(c->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE(pic.isValid());
    object_notify(watched, gensym("searchtext"), gensym("osc"));
    EXPECT_EQ(selected(lone), V{}) << "the refresh forgot the selection";
    for (int row = 0; row < 3; ++row) EXPECT_EQ(text_of(row).substr(text_of(row).size() - 4), "_osc") << row;
    // Unhooked from the back: the box lets go of the search before it is freed, and the watched
    // object goes last because the search was made on it.
    lone->controller = nullptr;
    object_free(search);
    EXPECT_EQ(objectsearch_findforview((t_object*)lone), nullptr);
    object_unregister(watched);
    object_free(watched);
}

} // namespace

// The audio category's rows preview through circles it drives: a click on one circle and
// then on another row's circle starts the second file and turns the first back to play.
TEST_F(ResultsBox, TheAudioCategoryLendsCirclesItDrives) {
    browsercategories_initclass();
    t_object* audio = nullptr;
    categoryowner_lookup(gensym("browser_audio"), gensym("resultstest_audio"), &audio);
    ASSERT_NE(audio, nullptr);
    juce::Component* made[2] = {nullptr, nullptr};
    // Binding by reference makes &c the address of the array slot, so each call fills its own
    // element.
    for (auto*& c : made) object_method(audio, gensym("createpreviewcomponent"), nullptr, &c);
    auto* a = dynamic_cast<kel::widgets::MessagedPlayCircle*>(made[0]);
    auto* b = dynamic_cast<kel::widgets::MessagedPlayCircle*>(made[1]);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->setComponentID("a.wav");
    b->setComponentID("b.wav");
    // A circle's component ID names its file, so a and b stand for two different files when they
    // are pressed.
    a->mouseDown(at(a, 5));
    EXPECT_EQ(a->getState(), 1);
    b->mouseDown(at(b, 5));
    EXPECT_EQ(b->getState(), 1);
    EXPECT_EQ(a->getState(), 0) << "the owner reset the circle of the file it left";
    delete b;   // its row goes while it plays
    // The owner's last playing circle no longer exists here; starting another must work without
    // it.
    a->mouseDown(at(a, 5));
    EXPECT_EQ(a->getState(), 1);
    // Closing comes while circle a is playing and still exists; it is deleted only afterwards.
    object_method(audio, gensym("close"));
    delete a;
}
