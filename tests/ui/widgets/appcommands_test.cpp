// The application object's menu commands against a stand-in application object, fake
// windows and patchers: enable answers, the Window menu, snap to grid, commands
// defined at run time, the refresh before a menu opens and the edit-menu override.
#include <gtest/gtest.h>
#include "app/kel_patcherclasses.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/atomarray.h"
#include "files/files_internal.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "prefs/kel_prefs.h"
#include "prefs/prefs_impl.h"
#include "ui/widgets/menus/kel_prefeditors.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_attr.h"
#include "tests/support/post_capture.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/interface/interface_impl.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_nativemenu.h"

using namespace keltest;

namespace {

struct App {
    t_object ob;
    t_object* activewindow;
    t_atom_long mt_option;
    t_symbol* glengine;
    std::vector<std::string>* launched;
};
// Plays both a window and a patcher, since list_winds feeds both sources. listwindow, visible and
// title are read as attributes, fronted and notified count messages received, and canclose and
// referenceenable hold the answers a test wants the window to give.
struct Wind {
    t_object ob;
    t_atom_long listwindow;
    t_atom_long visible;
    t_symbol* title;
    long fronted;
    long notified;
    long canclose;
    long referenceenable;
};
// Classes are registered once per process and outlive the single test, so both pointers stay set
// while the objects made from them come and go.
t_class* s_app = nullptr;
t_class* s_wind = nullptr;

// Records the first argument instead of opening anything. A call without a leading symbol is
// recorded as "?", so it still raises the count that the documentation test compares.
void* app_launchbrowser(App* a, t_symbol*, long ac, t_atom* av) {
    if (a->launched) a->launched->push_back(ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av)->s_name : "?");
    return nullptr;
}
void* wind_front(Wind* w) {
    ++w->fronted;
    return nullptr;
}
void* wind_notify(Wind* w) {
    ++w->notified;
    return nullptr;
}
// Methods answer through a pointer-sized return value, so the number is widened to intptr_t and
// cast rather than pointed to.
void* wind_canclose(Wind* w) { return (void*)(intptr_t)w->canclose; }
void* wind_refenable(Wind* w, t_symbol*) { return (void*)(intptr_t)w->referenceenable; }
void* wind_reference(Wind*, t_symbol*) { return nullptr; }

App* g_app = nullptr;
std::vector<Wind*> g_winds;
// Builds a new list on each call, so windows made later in a test show up the next time the
// commands ask. The entries still belong to g_winds and must outlive the list, because TearDown
// frees them itself.
t_linklist* list_winds() {
    t_linklist* l = linklist_new();
    linklist_flags(l, 1);
    for (Wind* w : g_winds) linklist_append(l, w);
    return l;
}

// Feeds command and menu definitions in the same JSON form to the menu layer, then frees the
// parsed dictionary. A failed ASSERT in here leaves this helper but not the calling test, which
// then goes on without the definitions.
void load(const char* json) {
    t_dictionary* d = dictionary_fromjson(json);
    ASSERT_NE(d, nullptr);
    jmenu_interface_fromdictionary(d);
    object_free(d);
}

// Flattens one menu level into a string, such as "Console,-,Alpha" for an item, a separator and an
// item. An empty menu gives an empty string, and a submenu appears by its own label without its
// contents.
std::string item_texts(t_jmenu* m) {
    std::string out;
    for (long i = 0; i < (long)linklist_getsize(m->items); ++i) {
        auto* it = (t_jmenuitem*)linklist_getindex(m->items, i);
        if (!out.empty()) out += ",";
        out += it->kind == JMENUITEM_SEPARATOR ? "-" : it->text->s_name;
    }
    return out;
}

class AppCommands : public ::testing::Test {
protected:
    void SetUp() override {
        jmenu_init();
        // The class setup runs for the first test alone; a second pass would register the same
        // names again. Objects, by contrast, are made anew for each test.
        if (!s_app) {
            s_app = class_new("menutest_app", nullptr, nullptr, sizeof(App), nullptr, 0);
            // Attributes are found by name and read straight from the struct at the given offset,
            // so a test can change one by assigning the member, as with activewindow and
            // mt_option.
            class_addattr(s_app, attr_offset_new("activewindow", gensym("object"), 0, nullptr, nullptr, offsetof(App, activewindow)));
            class_addattr(s_app, attr_offset_new("mt_option", gensym("long"), 0, nullptr, nullptr, offsetof(App, mt_option)));
            class_addattr(s_app, attr_offset_new("glengine", gensym("symbol"), 0, nullptr, nullptr, offsetof(App, glengine)));
            // Starting choices for the engine attribute; the test of installed engines expects its
            // additions to follow these two.
            class_attr_addattr_parse(s_app, "glengine", "enumvals", gensym("atom"), 0, "gl2 gl3");
            class_addmethod(s_app, (method)app_launchbrowser, "launchbrowser", A_GIMME, 0);
            // Gives the application a handler for mt_about, which is what keeps that item enabled
            // when there is no window.
            class_addmethod(s_app, (method)app_launchbrowser, "mt_about", A_GIMME, 0);
            kelui::link_handlers(s_app);
            class_register(gensym("nobox"), s_app);
            s_wind = class_new("menutest_wind", nullptr, nullptr, sizeof(Wind), nullptr, 0);
            class_addattr(s_wind, attr_offset_new("listwindow", gensym("long"), 0, nullptr, nullptr, offsetof(Wind, listwindow)));
            class_addattr(s_wind, attr_offset_new("visible", gensym("long"), 0, nullptr, nullptr, offsetof(Wind, visible)));
            class_addattr(s_wind, attr_offset_new("title", gensym("symbol"), 0, nullptr, nullptr, offsetof(Wind, title)));
            // These untyped methods are called directly by the command code with C arguments, so
            // each signature here has to match what the caller passes.
            class_addmethod(s_wind, (method)wind_front, "bringtofront", A_CANT, 0);
            class_addmethod(s_wind, (method)wind_notify, "snaptogrid_notify", A_CANT, 0);
            class_addmethod(s_wind, (method)wind_canclose, "canclose", A_CANT, 0);
            class_addmethod(s_wind, (method)wind_refenable, "reference_enable", A_CANT, 0);
            class_addmethod(s_wind, (method)wind_reference, "reference", A_CANT, 0);
            class_register(gensym("nobox"), s_wind);
        }
        g_app = (App*)object_alloc(s_app);
        g_app->launched = new std::vector<std::string>;
        // Binding the object to the symbol "kel" is what lets commands find the application,
        // including menus whose enumtarget is "kel".
        gensym("kel")->s_thing = &g_app->ob;
        // One function serves as both sources, so a Wind is listed in the Window menu and is also
        // told of grid changes as if it were a patcher.
        interface_setwindowsource(list_winds);
        interface_setpatchersource(list_winds);
    }
    // Both sources and the symbol are detached before anything is freed, so no later lookup can
    // reach a dead window or application. launched goes before g_app because the pointer to it
    // lives inside that object.
    void TearDown() override {
        interface_setwindowsource(nullptr);
        interface_setpatchersource(nullptr);
        gensym("kel")->s_thing = nullptr;
        for (Wind* w : g_winds) object_free(w);
        g_winds.clear();
        delete g_app->launched;
        object_free(g_app);
    }
    // Makes a window and enters it in g_winds, which is enough for it to be listed. The counters
    // and answers are not set here: the tests count from 0, and those that need an answer assign
    // it themselves.
    Wind* wind(const char* title, long listed, long visible) {
        auto* w = (Wind*)object_alloc(s_wind);
        w->title = gensym(title);
        w->listwindow = listed;
        w->visible = visible;
        g_winds.push_back(w);
        return w;
    }
};

// Five windows are made out of alphabetical order, one of them invisible and one not meant for
// listing. Three must remain, sorted by title rather than by creation.
TEST_F(AppCommands, WindowMenuListsVisibleListedWindowsByTitle) {
    wind("Zeta", 1, 1);
    Wind* alpha = wind("Alpha", 1, 1);
    wind("Hidden", 1, 0);
    wind("Unlisted", 0, 1);
    wind("Mid", 1, 1);
    load(R"({"commands": [{"message": "kelwindow", "label": "Console"},
                          {"message": "window", "label": "Window", "enummsg": "listwindows", "enumtarget": "kel"}],
             "menus": [{"id": "windowmenu", "label": "Window", "commands": ["kelwindow", "-", "window"]}]})");
    t_jmenu* m = jmenu_lookup(gensym("windowmenu"));
    EXPECT_EQ(item_texts(m), "Console,-,Alpha,Mid,Zeta");
    // Enumerated again, as each time the menu opens: still one set.
    for (int i = 0; i < 2; ++i) jmenu_command_invalidate(gensym("window"), nullptr, nullptr);
    EXPECT_EQ(item_texts(m), "Console,-,Alpha,Mid,Zeta");
    // Choosing an entry brings its window to the front, once.
    auto* item = (t_jmenuitem*)linklist_getindex(m->items, 2);
    // Item 2 is Alpha, after Console at 0 and the separator at 1. A choice is passed on by item
    // id, and 0 means that it was delivered.
    EXPECT_EQ(interface_process(item->id, nullptr), 0);
    EXPECT_EQ(alpha->fronted, 1);
    for (Wind* w : g_winds) {
        if (w != alpha) {
            EXPECT_EQ(w->fronted, 0);
        }
    }
}

// The enable answer has three values here: 1 for enabled, 0 for disabled and -1 where the command
// is a ticked attribute and gives no answer of its own.
TEST_F(AppCommands, EnableAnswersOfTheApplication) {
    load(R"({"commands": [{"message": "newproj", "label": "New Project"},
                          {"message": "reference", "label": "Reference"},
                          {"message": "mt_option", "label": "Option", "flags": 1},
                          {"message": "mt_other", "label": "Other"}]})");
    // Asks through the stored command rather than the menu item, so no menu has to be defined for
    // this test.
    auto enable = [](const char* name) { return jcommand_getenable(jcommand_lookup(gensym(name)), nullptr); };
    EXPECT_EQ(enable("newproj"), 1);
    // Without a top window the reference opens in the file browser: disabled while there is
    // no browser class, enabled once there is one.
    EXPECT_EQ(enable("reference"), 0);
    if (!class_findbyname(gensym("nobox"), gensym("unibrowser"))) {
        // An empty class will do: the answer depends on a class being registered under this name,
        // and no object of it is made here.
        t_class* browser = class_new("unibrowser", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("nobox"), browser);
    }
    EXPECT_EQ(enable("reference"), 1);
    Wind* top = wind("Top", 1, 1);
    // The top window is whatever the activewindow attribute of the application holds. From here on
    // the answer for the reference command is the window's own reference_enable, not the presence
    // of the browser class.
    g_app->activewindow = &top->ob;
    EXPECT_EQ(interface_gettopwindow(), &top->ob);
    top->referenceenable = 0;
    EXPECT_EQ(enable("reference"), 0);
    top->referenceenable = 1;
    EXPECT_EQ(enable("reference"), 1);
    // A command named like an attribute is ticked by its value and not answered.
    g_app->mt_option = 1;
    EXPECT_EQ(enable("mt_option"), -1);
    EXPECT_EQ(jcommand_lookup(gensym("mt_option"))->checked, 1);
    g_app->mt_option = 0;
    // The result is dropped on purpose: asking for the enable state is what refreshes the tick, so
    // without this call checked would still show the earlier value.
    enable("mt_option");
    EXPECT_EQ(jcommand_lookup(gensym("mt_option"))->checked, 0);
    // A command the application has no handler for would do nothing: it is disabled.
    EXPECT_EQ(enable("mt_other"), 0);
    // Cleared before the window is freed in TearDown, so the application does not keep a pointer
    // to it.
    g_app->activewindow = nullptr;
    // Stopping and resuming the scheduler are enabled by its state.
    load(R"({"commands": [{"message": "stopscheduler", "label": "Stop"}, {"message": "resume", "label": "Resume"}]})");
    EXPECT_EQ(enable("stopscheduler"), 1);
    EXPECT_EQ(enable("resume"), 0);
    // Stop and resume are mirror images: exactly one of them is enabled at a time, and each
    // message flips the pair.
    object_method_typed(&g_app->ob, gensym("stopscheduler"), 0, nullptr, nullptr);
    EXPECT_EQ(enable("stopscheduler"), 0);
    EXPECT_EQ(enable("resume"), 1);
    // Besides checking the way back, this leaves the scheduler running for the tests that follow
    // in the same process.
    object_method_typed(&g_app->ob, gensym("resume"), 0, nullptr, nullptr);
    EXPECT_EQ(enable("stopscheduler"), 1);
    EXPECT_EQ(enable("resume"), 0);
}

TEST_F(AppCommands, SnapToGridTellsPatchersOnlyOfChanges) {
    load(R"({"commands": [{"message": "snaptogrid", "label": "Snap", "flags": 1}]})");
    Wind* a = wind("A", 1, 1);
    Wind* b = wind("B", 1, 1);
    interface_linkfunctions();   // binds the flag's name
    t_atom on;
    atom_setlong(&on, 1);
    // The notified column is a running total. Values 1, 1, 0, 0, 1 give 1, 1, 2, 2, 3: a repeated
    // value adds nothing, and the first step counts as a change because the flag was not 1 before
    // it.
    struct Step {
        long value;
        long notified;
    } steps[] = {{1, 1}, {1, 1}, {0, 2}, {0, 2}, {1, 3}};
    for (const Step& s : steps) {
        atom_setlong(&on, s.value);
        object_method_typed(&g_app->ob, gensym("snaptogrid"), 1, &on, nullptr);
        EXPECT_EQ(a->notified, s.notified) << s.value;
        EXPECT_EQ(b->notified, s.notified) << s.value;
        EXPECT_EQ(jcommand_lookup(gensym("snaptogrid"))->checked, s.value);
        // This symbol is bound to the address of a long and not to an object, hence the cast
        // through void* before it is read.
        EXPECT_EQ(*(long*)(void*)gensym("g_kel_snaptogrid")->s_thing, s.value);
    }
}

TEST_F(AppCommands, DefinedCommandsAreStoredAndLookedUp) {
    // The first word is the message and the rest are its arguments, so the count is one less than
    // the number of words and the data starts at the second atom.
    auto send = [](const std::vector<const char*>& words) {
        std::vector<t_atom> av(words.size());
        for (size_t i = 0; i < words.size(); ++i) atom_setsym(&av[i], gensym(words[i]));
        object_method_typed(&g_app->ob, gensym(words[0]), (long)av.size() - 1, av.data() + 1, nullptr);
    };
    // Five arguments follow the message, of which the name and the category are the key. What is
    // stored for it is checked below as 2, 0, insertobj, mt_class, extra, where 2 is 5 minus 3.
    send({"definecommand", "mt_ins", "keys", "insertobj", "mt_class", "extra"});
    send({"definecommand", "mt_zoom", "keys", "zoomkey"});
    send({"definecommand", "mt_short", "keys"});   // too few: not stored
    send({"definecommandinstructions", "keys", "mt_ins", "Inserts a thing"});
    // The lookups take the category first and the name second, the reverse of definecommand. rv
    // starts as -1 so that a handler which leaves it alone cannot be mistaken for one that
    // answered.
    auto lookup = [](const char* sel, const char* cat, const char* name) {
        t_atom av[2], rv;
        atom_setsym(av, gensym(cat));
        atom_setsym(av + 1, gensym(name));
        atom_setlong(&rv, -1);
        object_method_typed(&g_app->ob, gensym(sel), 2, av, &rv);
        return rv;
    };
    t_atom found = lookup("lookupcommand", "keys", "mt_ins");
    ASSERT_EQ(atom_gettype(&found), A_OBJ);
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms((t_atomarray*)atom_getobj(&found), &ac, &av);
    ASSERT_EQ(ac, 5);   // count, 0, then the type and what follows it
    EXPECT_EQ(atom_getlong(av), 2);   // the argument count minus 3
    EXPECT_EQ(atom_getlong(av + 1), 0);
    EXPECT_EQ(atom_getsym(av + 2), gensym("insertobj"));
    EXPECT_EQ(atom_getsym(av + 4), gensym("extra"));
    // atom_getsym wants the address of an atom while lookup returns one by value, so the result is
    // first assigned to found and the address of that is passed.
    EXPECT_EQ(atom_getsym(&(found = lookup("lookupcommand", "keys", "mt_short"))), gensym(""));
    EXPECT_EQ(atom_getsym(&(found = lookup("lookupcommandinstructions", "keys", "mt_ins"))), gensym("Inserts a thing"));
    EXPECT_EQ(atom_getsym(&(found = lookup("lookupcommandinstructions", "keys", "mt_zoom"))), gensym(""));
    // The reverse direction: from the class an insertobj command creates back to the command's
    // name, with a null pointer when no stored command creates it.
    EXPECT_EQ(interface_lookupinsertobj(gensym("mt_class")), gensym("mt_ins"));
    EXPECT_EQ(interface_lookupinsertobj(gensym("mt_none")), nullptr);
    // Which stored key commands may run in a patcher of a class name space.
    auto* ins = (t_object*)atom_getobj(&(found = lookup("lookupcommand", "keys", "mt_ins")));
    auto* zoom = (t_object*)atom_getobj(&(found = lookup("lookupcommand", "keys", "mt_zoom")));
    // zoom is not an insertobj command, so there is no class to look for and it may run in any of
    // these name spaces.
    EXPECT_EQ(interface_keycommand_enabled(zoom, gensym("dsp.vorm")), 1);
    // The box name space is answered without requiring the class to exist: mt_class is not
    // registered by this test, yet the answer is 1. In dsp.vorm the same command is refused for
    // that reason.
    EXPECT_EQ(interface_keycommand_enabled(ins, gensym("box")), 1);
    EXPECT_EQ(interface_keycommand_enabled(ins, gensym("dsp.vorm")), 0);   // no such class there
    send({"definecommand", "mt_ins2", "keys", "insertobj", "menutest_wind"});
    auto* ins2 = (t_object*)atom_getobj(&(found = lookup("lookupcommand", "keys", "mt_ins2")));
    // SetUp registered menutest_wind under nobox, so here the class is found in the name space
    // asked about and the command is allowed.
    EXPECT_EQ(interface_keycommand_enabled(ins2, gensym("nobox")), 1);
}

// Stands in for the snippet database and counts how often it is asked to list its entries.
struct Counter {
    t_object ob;
    long calls;
};
// Called by the menu layer to fill the place of an enumerating command. It adds one item per call,
// so a rebuild that failed to drop the old items would show as "snippet,snippet".
void* counter_list(Counter* x, t_jmenu* m, t_jcommand* c) {
    ++x->calls;
    jmenu_addenum(m, c, "snippet");
    return nullptr;
}

TEST_F(AppCommands, ContextMenuSnippetsAreBuiltOnceUntilTheDatabaseChanges) {
    static t_class* cc = nullptr;
    if (!cc) {
        cc = class_new("menutest_counter", nullptr, nullptr, sizeof(Counter), nullptr, 0);
        class_addmethod(cc, (method)counter_list, "listclippings_box", A_CANT, 0);
        class_register(gensym("nobox"), cc);
    }
    auto* counter = (Counter*)object_alloc(cc);
    // The command's enumtarget names this symbol, so the binding must be in place before load,
    // which may already enumerate.
    gensym("mt_clippings")->s_thing = &counter->ob;
    load(R"({"commands": [{"message": "pastefrom_box", "label": "Paste From", "enummsg": "listclippings_box", "enumtarget": "mt_clippings"}],
             "menus": [{"id": "patchercontextmenu_box", "label": "Box", "commands": ["pastefrom_box"]}]})");
    t_jmenu* m = jmenu_lookup(gensym("patchercontextmenu_box"));
    // Taken after loading, because building the menu may itself have called the lister; the checks
    // below count from here.
    long first = counter->calls;
    // Three openings in a row cost a single listing: the first one builds the items and the other
    // two find them still valid.
    for (int i = 0; i < 3; ++i) object_method(&g_app->ob, gensym("updatemenu"), m->native);
    EXPECT_EQ(counter->calls, first + 1);
    // Marks the built items as out of date. The two openings after it add one call between them,
    // which brings the total to first + 2.
    object_method(&g_app->ob, gensym("dbupdated"));
    object_method(&g_app->ob, gensym("updatemenu"), m->native);
    object_method(&g_app->ob, gensym("updatemenu"), m->native);
    EXPECT_EQ(counter->calls, first + 2);
    EXPECT_EQ(item_texts(m), "snippet");
    // Unbound before the object is freed, since the menu still names this symbol as its target.
    gensym("mt_clippings")->s_thing = nullptr;
    object_free(counter);
}

TEST_F(AppCommands, RefreshForTheWindowAndTheEditMenuOverride) {
    Recorder* owner = recorder_new(1);
    load(R"({"commands": [{"message": "cut", "label": "Cut", "target": "owner"},
                          {"message": "mt_save", "label": "Save", "target": "owner"},
                          {"message": "close", "label": "Close", "target": "window"},
                          {"message": "mt_about", "label": "About"}],
             "menus": [{"id": "mt_edit", "label": "Edit", "commands": ["cut", "mt_save", "close", "mt_about"]}]})");
    t_jmenu* m = jmenu_lookup(gensym("mt_edit"));
    // Indexes follow the order of the commands in the menu: 0 cut, 1 mt_save, 2 close, 3 mt_about.
    // m is captured by reference and must stay the same menu throughout.
    auto enabled = [&](long i) { return ((t_jmenuitem*)linklist_getindex(m->items, i))->enabled; };
    // No window: window and owner commands are off.
    interface_setmenus_forwindow(nullptr, m->native);
    EXPECT_EQ(enabled(0), 0);
    EXPECT_EQ(enabled(1), 0);
    EXPECT_EQ(enabled(2), 0);
    EXPECT_EQ(enabled(3), 1);
    // The refresh has to reach the native model as well as the t_jmenuitem, so the state is read
    // from both.
    EXPECT_EQ(jm_item(m->native, 1)->enabled, 0);
    // A window that can close, whose owner answers 1.
    Wind* w = wind("W", 1, 1);
    // close is aimed at the window, and its canclose answer decides whether the item is enabled.
    w->canclose = 1;
    interface_setmenus_forwindow(&w->ob, m->native);
    EXPECT_EQ(enabled(2), 1);
    // While a file dialog is open only the edit commands work.
    interface_editmenuoverride_enable(1);
    interface_setmenus_forwindow(&w->ob, m->native);
    // The same window still answers canclose with 1, yet close is off: the override outranks the
    // window's answer and lets cut through.
    EXPECT_EQ(enabled(0), 1);
    EXPECT_EQ(enabled(1), 0);
    EXPECT_EQ(enabled(2), 0);
    // The override is a setting outside the fixture, so it has to be switched off again or later
    // tests would see it.
    interface_editmenuoverride_enable(0);
    recorder_free(owner);
}

TEST_F(AppCommands, DocumentationNamesAndWebAddresses) {
    keltest::ui_root();
    struct Case {
        const char* name;
        long result;
        bool launched;
    } cases[] = {
        {"https://example.org/page", 0, true},   // not a file: handed to the browser
        {"file:///tmp/x.html", 0, true},
        {"no-such-page.kelvig.xml", -1, false},
    };
    for (const Case& c : cases) {
        t_atom a;
        atom_setsym(&a, gensym(c.name));
        // launched keeps growing over the cases, so each case is judged by the difference from
        // this size and not by the total.
        size_t before = g_app->launched->size();
        EXPECT_EQ(kel_showdoc(gensym("showdoc"), 1, &a), c.result) << c.name;
        EXPECT_EQ(g_app->launched->size() - before, c.launched ? 1u : 0u) << c.name;
        if (c.launched) {
            EXPECT_EQ(g_app->launched->back(), c.name);
        }
    }
    keltest::PostCapture posts;
    // With no argument there is nothing to look up: the answer is -1 and a message is posted,
    // which the capture made just before picks up.
    EXPECT_EQ(kel_showdoc(gensym("showdoc"), 0, nullptr), -1);
    EXPECT_TRUE(posts.contains("kel showdoc needs URL/filename and optional style arg"));
}

TEST_F(AppCommands, MenuIndexGoesToTheMenuBarObject) {
    load(R"({"commands": [{"message": "minimizeall", "label": "Minimize"}, {"message": "mt_x", "label": "X"}],
             "menus": [{"id": "mt_w", "label": "W", "commands": ["mt_x", "minimizeall"]}]})");
    Recorder* bar = recorder_new(-1);
    // Any object bound to "menubar" receives the index message, so a recorder can take the place
    // of the real menu bar.
    gensym("menubar")->s_thing = &bar->ob;
    t_atom_long id = jcommand_lookup(gensym("minimizeall"))->id;
    EXPECT_EQ(interface_process(id, nullptr), 0);   // delivered with the item's id
    ASSERT_EQ(bar->messages->size(), 1u);
    // Positions count from 1: mt_x is 1 and minimizeall is 2.
    EXPECT_EQ(bar->messages->front(), "windowmenuindex 2");   // the item's position in its menu
    gensym("menubar")->s_thing = nullptr;
    recorder_free(bar);
}

TEST_F(AppCommands, InstalledEnginesJoinTheChoicesOnce) {
    // Every word is an argument here, since the message itself is fixed. The first names the
    // engine and an optional second one the platform it is meant for.
    auto install = [](std::vector<const char*> words) {
        std::vector<t_atom> av(words.size());
        for (size_t i = 0; i < words.size(); ++i) atom_setsym(&av[i], gensym(words[i]));
        object_method_typed(&g_app->ob, gensym("installglengine"), (long)av.size(), av.data(), nullptr);
    };
    // Reads the choices back as one string separated by spaces. The attribute query hands over
    // memory that the caller must free.
    auto choices = [] {
        long n = 0;
        t_atom* av = nullptr;
        object_attr_attr_getvalueof(g_app, gensym("glengine"), gensym("enumvals"), &n, &av);
        std::string out;
        for (long i = 0; i < n; ++i) out += std::string(i ? " " : "") + atom_getsym(av + i)->s_name;
        if (av) sysmem_freeptr(av);
        return out;
    };
    install({"core"});
    EXPECT_EQ(choices(), "gl2 gl3 core");
    install({"gl3"});   // already there
    // core is already among the choices, so the list stays as it is whether or not the platform
    // word matches.
    install({"core", "mac"});
    EXPECT_EQ(choices(), "gl2 gl3 core");
    install({"winonly", "windows"});   // for another platform
    EXPECT_EQ(choices(), "gl2 gl3 core");
}

TEST_F(AppCommands, SnippetMenusListTheUsersSnippetsByKind) {
    ui_root();
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    std::string snippets = std::string(data) + "/kel/snippets";
    std::filesystem::create_directories(snippets + "/Nested");
    // The kind of snippet comes from the document: plain has no snippetinfo and boxsnip gives no
    // kind, and both belong to the box menu, while vormaudio puts audiosnip in the dsp.vorm menu.
    // notes.txt has no patcher suffix and belongs to neither.
    write_file(snippets, "plain.kelpat", R"({"patcher": {}})");
    write_file(snippets, "boxsnip.kelsnip", R"({"patcher": {"snippetinfo": {"type": ""}}})");
    write_file(snippets, "audiosnip.kelsnip", R"({"patcher": {"snippetinfo": {"type": "vormaudio"}}})");
    write_file(snippets, "notes.txt", "x");
    write_file(snippets + "/Nested", "deep.kelpat", R"({"patcher": {}})");
    load(R"({"commands": [{"message": "pastefrom_box", "label": "Paste From", "enummsg": "listclippings_box", "enumtarget": "kel"},
                          {"message": "pastefrom_dsp.vorm", "label": "Paste From", "enummsg": "listclippings_dsp.vorm", "enumtarget": "kel"}],
             "menus": [{"id": "mt_box", "label": "Box", "commands": ["pastefrom_box"]},
                       {"id": "mt_dsp", "label": "Dsp", "commands": ["pastefrom_dsp.vorm"]}]})");
    // A std::function rather than auto, because the lambda calls itself for submenus. These are
    // written in braces, as in "Nested{deep}", and a null menu gives an empty string.
    std::function<std::string(t_jmenu*)> items = [&](t_jmenu* m) {
        std::string out;
        for (long i = 0; m && i < (long)linklist_getsize(m->items); ++i) {
            auto* it = (t_jmenuitem*)linklist_getindex(m->items, i);
            out += std::string(out.empty() ? "" : ",") + it->text->s_name;
            if (it->submenu) out += "{" + items(it->submenu) + "}";
        }
        return out;
    };
    auto listing = [&](const char* menu) { return items(jmenu_lookup(gensym(menu))); };
    std::string box = listing("mt_box");
    // rfind with position 0 tests whether the text starts with the given prefix. The entries
    // inside are then searched one by one, so their order is not part of the check.
    EXPECT_EQ(box.rfind("User Snippets{", 0), 0u) << box;
    for (const char* want : {"plain", "boxsnip", "Nested{deep}"}) EXPECT_NE(box.find(want), std::string::npos) << box;
    for (const char* not_there : {"audiosnip", "notes"}) EXPECT_EQ(box.find(not_there), std::string::npos) << box;
    EXPECT_EQ(listing("mt_dsp"), "User Snippets{audiosnip}");
    // Rebuilt: still one submenu with the same items.
    jmenu_command_invalidate(gensym("pastefrom_box"), nullptr, nullptr);
    // Compared with the first listing as a whole, so a doubled submenu or a repeated item would
    // fail.
    EXPECT_EQ(listing("mt_box"), box);
}

long g_dialogs = 0;
// Starts as true so that the test fails if the dialog hook is never called, instead of passing on
// an untouched value.
bool g_context_during_dialog = true;
// Replaces the file dialog and notes whether an event context was active while it was up.
// Answering with a cancel means that no file is chosen and the output arguments can stay unset.
long cancel_dialog(const t_kel_dialog_request*, char*, short*, t_fourcc*) {
    ++g_dialogs;
    g_context_during_dialog = eventcontext_get() != nullptr;
    return 1;   // cancelled
}

TEST_F(AppCommands, OpenShowsTheDialogOutsideTheMenuEvent) {
    load(R"({"commands": [{"message": "open", "label": "Open..."}],
             "menus": [{"id": "mt_file", "label": "File", "commands": ["open"]}]})");
    // The hook is shared by the whole process, so the previous one is kept and put back at the
    // end.
    t_kel_dialog_fn before = fileutils_setdialoghook(cancel_dialog);
    t_atom_long id = jcommand_lookup(gensym("open"))->id;
    EXPECT_EQ(interface_process(id, nullptr), 0);   // the choice runs inside a menu event
    EXPECT_EQ(g_dialogs, 1);
    EXPECT_FALSE(g_context_during_dialog);
    EXPECT_EQ(eventcontext_get(), nullptr);   // and the menu event ended as it began
    fileutils_setdialoghook(before);
}

long g_updates = 0;
void count_update(t_jmmodel*) { ++g_updates; }

TEST_F(AppCommands, ProcessingAChoiceRefreshesTheBar) {
    t_jm_toolkit_hooks h{};
    // The hook struct is local to the test, which is why the hooks are taken out again before it
    // ends.
    h.update = count_update;
    jm_settoolkithooks(&h);
    jm_delete(jm_new(0, "a model"));
    Recorder* target = recorder_new(-1);
    gensym("mt_rec")->s_thing = &target->ob;
    load(R"({"commands": [{"message": "mt_go", "label": "Go", "target": "mt_rec"}],
             "menus": [{"id": "mt_menu", "label": "M", "commands": ["mt_go"]}]})");
    t_atom_long id = jcommand_lookup(gensym("mt_go"))->id;
    // Loading the menus may have asked for updates already, so the count restarts just before the
    // choice.
    g_updates = 0;
    EXPECT_EQ(interface_process(id, nullptr), 0);
    EXPECT_EQ(target->messages->size(), 1u);
    EXPECT_EQ(g_updates, 1);
    EXPECT_EQ(interface_process(987654321, nullptr), -1);   // no such command: nothing delivered
    EXPECT_EQ(target->messages->size(), 1u);
    // While a bar menu is being refreshed the model is not asked to refresh again.
    long was = jm_setupdating(1);
    jm_update();
    // jm_setupdating returns the previous value, and restoring that instead of 0 keeps an outer
    // refresh intact.
    jm_setupdating(was);
    EXPECT_EQ(g_updates, 2);
    gensym("mt_rec")->s_thing = nullptr;
    recorder_free(target);
    jm_settoolkithooks(nullptr);
}

// Patcher documents in a fresh folder, opened through the application's commands.
class AppOpens : public AppCommands {
protected:
    // The base setup has to come first, as it binds the application object through which the
    // patchers are opened.
    void SetUp() override {
        AppCommands::SetUp();
        ui_root();
        kel_patcherclasses_init();
        dir = ui_test_dir();
    }
    // Patchers are closed while the application object is still bound and alive, so the base
    // teardown runs last. The recent list is global and is emptied for the next test.
    void TearDown() override {
        close_all();
        kelfiles::recent_setlist_for_testing({});
        AppCommands::TearDown();
    }
    // Writes the smallest patcher document used here, an empty one; the suffix in the name decides
    // what kind of file it is.
    void patcher(const std::string& folder, const char* name) { write_file(folder, name, R"({"patcher": {}})"); }
    // Which of the names have a window open, as "a.kelpat b.kelpat".
    std::string opened(short folder, const std::vector<const char*>& names) {
        // Names appear in the order asked for and not in the order of opening, so the expected
        // string does not depend on when a window opened. A file with two windows is still named
        // once.
        std::string out;
        for (const char* n : names)
            if (loader_findtoplevelwindow(n, folder)) out += std::string(out.empty() ? "" : " ") + n;
        return out;
    }
    // Closes one window of each file: a file opened twice would still be found afterwards.
    void close_once() {
        for (auto& [name, folder] : files)
            if (t_object* p = loader_findtoplevelwindow(name.c_str(), folder)) object_free(p);
    }
    // Repeats until the loader finds no more windows for the file, which relies on freeing a
    // patcher also removing it from that lookup.
    void close_all() {
        for (auto& [name, folder] : files)
            while (t_object* p = loader_findtoplevelwindow(name.c_str(), folder)) object_free(p);
    }
    // An empty vector is allowed and sends the message with a count of 0, as the cases without
    // arguments do.
    void send(const char* selector, std::vector<t_atom> av) {
        object_method_typed(&g_app->ob, gensym(selector), (long)av.size(), av.data(), nullptr);
    }
    // Builds an integer atom, so that argument lists can be written inline; the function after the
    // next one does the same for a symbol.
    static t_atom l(t_atom_long v) {
        t_atom a;
        atom_setlong(&a, v);
        return a;
    }
    static t_atom s(const std::string& v) {
        t_atom a;
        atom_setsym(&a, gensym(v.c_str()));
        return a;
    }
    std::string dir;
    // Name and folder id of each file a test may open. Both closing helpers walk this list, so a
    // patcher missing from it would stay open after the test.
    std::vector<std::pair<std::string, short>> files;
};

TEST_F(AppOpens, RecentFilesAreListedInOrderAndOpenedByIndexOrName) {
    for (const char* n : {"a.kelpat", "b.kelpat", "c.kelpat", "notrecent.kelpat"}) patcher(dir, n);
    short folder = folder_id(dir);
    // A folder id of 0 means that the folder was not found; later checks on it would then prove
    // nothing.
    ASSERT_NE(folder, 0);
    for (const char* n : {"a.kelpat", "b.kelpat", "c.kelpat", "notrecent.kelpat"}) files.emplace_back(n, folder);
    const std::vector<const char*> all = {"a.kelpat", "b.kelpat", "c.kelpat", "notrecent.kelpat"};
    // The order c, a, b is not alphabetical, so a menu that sorted its entries or an index that
    // followed the names would be noticed.
    kelfiles::recent_setlist_for_testing({dir + "/c.kelpat", dir + "/a.kelpat", dir + "/b.kelpat"});
    load(R"({"commands": [{"message": "openrecent", "label": "Open Recent", "enummsg": "listrecent", "enumtarget": "kel"}],
             "menus": [{"id": "mt_recent", "label": "Recent", "commands": ["openrecent"]}]})");
    t_jmenu* m = jmenu_lookup(gensym("mt_recent"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(item_texts(m), dir + "/c.kelpat," + dir + "/a.kelpat," + dir + "/b.kelpat");

    // Indexes off the list, or no integer at all, open nothing.
    struct Bad {
        const char* what;
        std::vector<t_atom> av;
    } bad[] = {{"zero", {l(0)}}, {"past the end", {l(4)}}, {"negative", {l(-1)}}, {"no arguments", {}},
               {"a name", {s("a.kelpat")}}, {"a float", {[] { t_atom a; atom_setfloat(&a, 2.0); return a; }()}}};
    // With three entries the valid indexes are 1 to 3, so 0, 4 and -1 all miss. The float 2.0 is
    // refused although its value is in range, because the atom's type counts.
    for (Bad& b : bad) {
        send("openrecent", b.av);
        EXPECT_EQ(opened(folder, all), "") << b.what;
    }
    // Index 2 is the second entry in list order.
    send("openrecent", {l(2)});
    EXPECT_EQ(opened(folder, all), "a.kelpat");
    // Choosing the first item of the menu opens the first entry, once however often it is chosen.
    auto* first = (t_jmenuitem*)linklist_getindex(m->items, 0);
    // Item 0 of the menu is the entry with index 1, c.kelpat. The second choice must come back
    // with 0 as well, without opening another window.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(interface_process(first->id, nullptr), 0);
    EXPECT_EQ(opened(folder, all), "a.kelpat c.kelpat");
    EXPECT_EQ(eventcontext_get(), nullptr);
    // By name: the full name or the file name of an entry; files not on the list stay shut.
    send("recentbyname", {s("notrecent.kelpat")});
    send("recentbyname", {s(dir + "/notrecent.kelpat")});
    send("recentbyname", {});
    EXPECT_EQ(opened(folder, all), "a.kelpat c.kelpat");
    send("recentbyname", {s("b.kelpat")});
    EXPECT_EQ(opened(folder, all), "a.kelpat b.kelpat c.kelpat");
    // Closes a single window per file. Had a repeated choice opened a second one, the next check
    // would still find it.
    close_once();
    EXPECT_EQ(opened(folder, all), "") << "each opened once";
    send("recentbyname", {s(dir + "/c.kelpat")});
    EXPECT_EQ(opened(folder, all), "c.kelpat");
    // An empty list gives an empty menu and opens nothing.
    close_all();
    // Changing the list does not by itself renew a menu that is already built, so the command is
    // invalidated before the items are read again.
    kelfiles::recent_setlist_for_testing({});
    jmenu_command_invalidate(gensym("openrecent"), nullptr, nullptr);
    EXPECT_EQ(item_texts(m), "");
    send("openrecent", {l(1)});
    EXPECT_EQ(opened(folder, all), "");
}

TEST_F(AppOpens, PreferenceEditorsAreListedAndTheChosenOneOpensOnce) {
    std::string editors = dir + "/search/preference-editors";
    for (const char* n : {"Zoom.kelpat", "Audio Status.kelpat", "Old Audio Status.kelpat", "keys.kelpat", "Colors.kelpat"})
        patcher(editors, n);
    // The data contains zero bytes, so the length of 16 is given; without it the string would end
    // at the first of them.
    write_file(editors, "picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));   // no patcher kind
    short folder = folder_id(editors);
    ASSERT_NE(folder, 0);
    for (const char* n : {"Zoom.kelpat", "Audio Status.kelpat", "Old Audio Status.kelpat", "keys.kelpat", "Colors.kelpat"})
        files.emplace_back(n, folder);
    path_addnamed(1, (dir + "/search").c_str(), 1);
    // Forgets any editors gathered earlier, so the list is built from the search folder just
    // added. The same reset at the end keeps these files out of later tests.
    kelui::reset_prefeditors_for_testing();
    load(R"({"commands": [{"message": "editor", "label": "Editors", "enummsg": "listeditors", "enumtarget": "kel"}],
             "menus": [{"id": "mt_editors", "label": "Options", "commands": ["editor"]}]})");
    t_jmenu* m = jmenu_lookup(gensym("mt_editors"));
    ASSERT_NE(m, nullptr);
    // Three of the six files remain: the picture and the two Audio Status patchers are left out.
    // The suffix gives way to dots, and sorting ignores case, since by character code Zoom would
    // come before keys.
    EXPECT_EQ(item_texts(m), "Colors...,keys...,Zoom...");
    // Enumerated again as the menu opens again: the same items.
    jmenu_command_invalidate(gensym("editor"), nullptr, nullptr);
    EXPECT_EQ(item_texts(m), "Colors...,keys...,Zoom...");
    const std::vector<const char*> all = {"Colors.kelpat", "keys.kelpat", "Zoom.kelpat", "Audio Status.kelpat"};
    keltest::PostCapture posts;
    auto* keys = (t_jmenuitem*)linklist_getindex(m->items, 1);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(interface_process(keys->id, nullptr), 0);
    EXPECT_EQ(opened(folder, all), "keys.kelpat");
    // The posted line carries the id in hexadecimal, so it has to be put together at run time from
    // the item that was chosen.
    char line[64];
    std::snprintf(line, sizeof line, "prefeditors_fromcmd cmd %lx", (long)keys->id);
    EXPECT_TRUE(posts.contains(line));
    close_once();
    EXPECT_EQ(opened(folder, all), "") << "opened once";
    // An id that is no item of the menu opens nothing; nor do indexes off the list.
    send("editor", {s("x"), l(987654), l(0)});
    // Three editors are listed, so 0 and -1 fall before the first and 4 after the last.
    for (t_atom_long index : {0, 4, -1}) send("editor", {l(index)});
    EXPECT_EQ(opened(folder, all), "");
    // A bare index counts the editors as listed, from 1.
    send("editor", {l(3)});
    EXPECT_EQ(opened(folder, all), "Zoom.kelpat");
    // The search path is shared by the process, so the folder is taken out again before the test
    // ends.
    path_removenamed((dir + "/search").c_str());
    kelui::reset_prefeditors_for_testing();
}

TEST_F(AppOpens, TheExtrasMenuListsTheExtrasFoldersPatchersAndOpensTheChosenOnce) {
    std::string extras = dir + "/extrasearch/extras";
    std::filesystem::create_directories(extras + "/more");
    for (const char* n : {"One.kelpat", "more/Two.kelpat"}) patcher(extras, n);
    write_file(extras, "notes.txt", "not a patcher");
    path_addnamed(1, (dir + "/extrasearch").c_str(), 1);
    // Windows are looked up by file name and folder together, so the nested patcher needs the id
    // of its own folder.
    short folder = folder_id(extras), more = folder_id(extras + "/more");
    files = {{"One.kelpat", folder}, {"Two.kelpat", more}};
    load(R"({"commands": [{"message": "extra", "label": "Extras", "enummsg": "listextras", "enumtarget": "kel"}],
             "menus": [{"id": "mt_extras", "label": "Extras", "commands": ["extra"]}]})");
    t_jmenu* m = jmenu_lookup(gensym("mt_extras"));
    ASSERT_NE(m, nullptr);
    // Folders become submenus; names lose their suffix; other files are left out.
    EXPECT_EQ(item_texts(m), "more,One");
    auto* one = (t_jmenuitem*)linklist_getindex(m->items, 1);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(interface_process(one->id, nullptr), 0);
    EXPECT_EQ(opened(folder, {"One.kelpat"}), "One.kelpat");
    close_once();
    EXPECT_EQ(opened(folder, {"One.kelpat"}), "") << "opened once";
    // By name, looked up among the listed entries.
    send("extrabyname", {s("Two.kelpat")});
    // Two lies inside the submenu, so the lookup by name also covers nested entries. It takes the
    // file name with its suffix, although the menu shows none.
    EXPECT_EQ(opened(more, {"Two.kelpat"}), "Two.kelpat");
    send("extrabyname", {s("notes.txt")});
    // The file does exist in the folder; it stays shut because it is not among the listed entries.
    EXPECT_EQ(opened(folder, {"notes.txt"}), "");
    path_removenamed((dir + "/extrasearch").c_str());
}

// A stand-in window class "jwind" of the window layer's shape: its class methods
// "iterate" and "closeall", and views (the windows' owners) that answer "getpatcher" and
// count their "invis". It observes what the commands ask of the window layer; the same
// calls on real windows are Windows.HidingSubpatchersAndClosingAllActOnTheRealWindows.
struct FakeView {
    t_object ob;
    // Borrowed from the loaded document. The view does not free it, so views must go before the
    // patcher is closed.
    t_jpatcher* patcher;
    long hidden;
};
t_class* s_fakeview = nullptr;
std::vector<FakeView*> g_views;
long g_closealls = 0;
void* fakeview_getpatcher(FakeView* v) { return v->patcher; }
void* fakeview_invis(FakeView* v) {
    ++v->hidden;
    return nullptr;
}
// Hands each view to the callback as both the window and its owner. The first result other than 0
// ends the walk and is returned, so a callback goes on by returning 0.
long fakejwind_iterate(long (*fn)(t_object*, void*, t_object*), void* arg) {
    for (FakeView* v : g_views)
        if (long r = fn(&v->ob, arg, &v->ob)) return r;
    return 0;
}
long fakejwind_closeall() {
    ++g_closealls;
    return 0;
}

TEST_F(AppOpens, CloseAllAndHideSubpatchersReachTheWindowLayer) {
    if (class_findbyname(gensym("nobox"), gensym("jwind"))) GTEST_SKIP() << "the real window class is registered here";
    t_class* jw = class_new("jwind", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(jw, (method)fakejwind_iterate, "iterate", A_CANT, 0);
    class_addmethod(jw, (method)fakejwind_closeall, "closeall", A_CANT, 0);
    class_register(gensym("nobox"), jw);
    if (!s_fakeview) {
        s_fakeview = class_new("menutest_view", nullptr, nullptr, sizeof(FakeView), nullptr, 0);
        class_addmethod(s_fakeview, (method)fakeview_getpatcher, "getpatcher", A_CANT, 0);
        class_addmethod(s_fakeview, (method)fakeview_invis, "invis", A_CANT, 0);
        class_register(gensym("nobox"), s_fakeview);
    }
    // A top-level patcher holding a subpatcher; a view of each.
    patcher(dir, "top.kelpat");
    write_file(dir, "withsub.kelpat", R"({"patcher": {"boxes": [{"box": {"kelclass": "newobj", "text": "p inside",
        "id": "obj-1", "patching_rect": [10, 10, 60, 22], "patcher": {"boxes": []}}}]}})");
    short folder = folder_id(dir);
    // The subpatcher is not listed because it belongs to the top-level document and goes with it.
    files = {{"withsub.kelpat", folder}};
    auto* top = (t_jpatcher*)fileload("withsub.kelpat", folder);
    ASSERT_NE(top, nullptr);
    // The subpatcher is the object inside box obj-1, the id given in the document above.
    auto* inside = (t_jpatcher*)jbox_get_object(jpatcher_getboxfromid(top, gensym("obj-1")));
    ASSERT_TRUE(jpatcher_is_patcher((t_object*)inside));
    // The order matters for the checks: index 0 is the view of the top-level patcher and index 1
    // that of the subpatcher.
    for (t_jpatcher* p : {top, inside}) {
        auto* v = (FakeView*)object_alloc(s_fakeview);
        v->patcher = p;
        v->hidden = 0;
        g_views.push_back(v);
    }
    send("hidesubs", {});
    EXPECT_EQ(g_views[0]->hidden, 0) << "the top-level patcher's window stays";
    EXPECT_EQ(g_views[1]->hidden, 1) << "the subpatcher's window is hidden";
    send("closeall", {});
    EXPECT_EQ(g_closealls, 1);
    // Freed before TearDown closes the patcher they point to, and the vector is cleared so that
    // the class method cannot walk over dead views.
    for (FakeView* v : g_views) object_free(v);
    g_views.clear();
}

TEST_F(AppCommands, ChosenWindowItemsAnswerTheirWindowWhenTheMenuIsRenewed) {
    Wind* only = wind("Only", 1, 1);
    load(R"({"commands": [{"message": "window", "label": "Window", "enummsg": "listwindows", "enumtarget": "kel"}],
             "menus": [{"id": "windowmenu", "label": "Window", "commands": ["window"]}]})");
    t_jmenu* m = jmenu_lookup(gensym("windowmenu"));
    auto* item = (t_jmenuitem*)linklist_getindex(m->items, 0);
    // The payload is an integer that carries an object pointer: a small helper object which knows
    // the window its menu item stands for.
    auto* windowitem = (t_object*)(intptr_t)item->payload;
    ASSERT_NE(windowitem, nullptr);
    EXPECT_EQ(object_classname(windowitem), gensym("windowitem"));
    // Compared with the address of the object header, which is the first member of Wind.
    EXPECT_EQ(object_method(windowitem, gensym("getwind")), (void*)&only->ob);
    // Enumerated again (the old items are freed with the old list): the new one answers too.
    jmenu_command_invalidate(gensym("window"), nullptr, nullptr);
    // The earlier item and payload pointers are stale after the renewal, so the item is fetched
    // again and the payload is read from the new one.
    item = (t_jmenuitem*)linklist_getindex(m->items, 0);
    EXPECT_EQ(object_method((t_object*)(intptr_t)item->payload, gensym("getwind")), (void*)&only->ob);
    EXPECT_EQ(interface_process(item->id, nullptr), 0);
    EXPECT_EQ(only->fronted, 1);
}

} // namespace
