// The built-in preferences: options over bytes, values routed to the scheduler and
// the application object, the scan state, and the preferences window's hooks.
#include "tests/prefs/prefs_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "browser/kel_prototypes.h"
#include "files/kel_path.h"
#include "files/kel_collective.h"
#include "kernel/kel_attr.h"
#include "prefs/kel_prefs_options.h"
#include "prefs/prefs_impl.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "tests/support/atom_text.h"
#include "ui/widgets/bars/kel_drawercontroller.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

using namespace prefstest;

namespace {

// Drives the built-in preferences by name and checks both ends: what the preference reads back and
// what the scheduler, application object, global byte or class behind it now holds. Values go in
// as text or atoms and come back as text, so one table can cover numbers, names and paths. Much of
// the state belongs to the whole process, so several tests put their values back when done. Steps
// within a table often build on the one before and must keep their order.
t_symbol* sym(const char* s) { return gensym(s); }

// A nonzero return gives "(none)", which keeps an unreadable preference apart from one whose value
// shows as empty text. The atoms are handed over to the caller, so they are freed here once the
// text is made.
std::string value_of(const char* name) {
    long ac = 0;
    t_atom* av = nullptr;
    if (preferences_getatoms(name, &ac, &av) != 0) return "(none)";
    std::string s = keltest::show_atoms(ac, av);
    if (av) sysmem_freeptr(av);
    return s;
}
// The text decides the atom type: "7" goes in as a whole number and "12.5" as a float, which reads
// back as "12.5f". Tables must spell their expected values in that form.
void set_text(const char* name, const char* text) {
    std::vector<t_atom> av = keltest::parse_atoms(text);
    preferences_setatoms(name, (long)av.size(), av.data());
}

int g_scans = 0;
// Counts a call only when the first atom and the symbol are both "full", so a scan started with
// other arguments leaves the count alone and fails the test.
void fullscan(t_atom* a, t_symbol* s) {
    if (a && atom_getsym(a) == sym("full") && s == sym("full")) ++g_scans;
}

using Builtin = Prefs;

TEST_F(Builtin, RoutedValuesLandWhereTheyLive) {
    // Reading back need not repeat what was set: an editor path is cut to its last part, and "Some
    // Editor.app" loses its ending, while a bare "emacs.app" stays whole. The proxy name reads
    // empty although the application's attribute holds it.
    struct Case {
        const char* name;
        const char* set;
        const char* read_as;      // what the preference reads afterwards
        const char* app_attr;     // the application object's attribute it lives in, or null
        const char* app_value;
    } cases[] = {
        {"seteventinterval", "7", "7", "eventinterval", "7"},
        {"seteventinterval", "1000", "1000", "eventinterval", "1000"},
        {"seteventinterval", "7", "7", "eventinterval", "7"},
        {"setmixerlatency", "12.5", "12.5f", "mixerlatency", "12.5f"},
        {"setmixergbitmode", "2", "2", "mixergbitmode", "2"},
        {"setscrollbarmode", "1", "1", "scrollbarmode", "1"},
        {"kelurlproxyname", "proxy.example", "\"\"", "kelurlproxy", "proxy.example"},
        {"externaleditor", "\"/Applications/Some Editor.app\"", "Some Editor", nullptr, nullptr},
        {"externaleditor", "/usr/bin/gedit", "gedit", nullptr, nullptr},
        {"externaleditor", "emacs.app", "emacs.app", nullptr, nullptr},
        {"externaleditor", "/opt/tools.d/editor", "editor", nullptr, nullptr},
        {"wiggletime", "500", "500", nullptr, nullptr},
        {"refreshrate", "20.", "20f", nullptr, nullptr},
    };
    // Rows run in order against the same application object. The event interval goes to 7, 1000
    // and back to 7, and that last 7 is what the check after the loop relies on.
    for (const Case& c : cases) {
        set_text(c.name, c.set);
        std::string got = value_of(c.name);
        if (std::string(c.read_as) == "\"\"") EXPECT_EQ(got, "") << c.name << " " << c.set;
        else EXPECT_EQ(got, c.read_as) << c.name << " " << c.set;
        // Reads the attribute directly, so a preference that merely remembered its own value would
        // not pass.
        if (c.app_attr) {
            long ac = 0;
            t_atom* av = nullptr;
            ASSERT_EQ(object_attr_getvalueof(app(), sym(c.app_attr), &ac, &av), 0);
            EXPECT_EQ(keltest::show_atoms(ac, av), c.app_value) << c.name;
            sysmem_freeptr(av);
        }
    }
    // No value: nothing routed changes, the proxy becomes empty.
    object_attr_setsym(app(), sym("kelurlproxy"), sym("before"));
    // The proxy was just set to "before", so finding it empty afterwards proves that the call
    // without atoms cleared it.
    for (const char* name : {"seteventinterval", "setslop", "setpollthrottle", "kelurlproxyname"})
        preferences_setatoms(name, 0, nullptr);
    EXPECT_EQ(object_attr_getlong(app(), sym("eventinterval")), 7);
    EXPECT_EQ(object_attr_getsym(app(), sym("kelurlproxy")), sym(""));
}

TEST_F(Builtin, SchedulerSettingsAreReadAndWrittenThroughTheScheduler) {
    struct Case {
        const char* name;
        double value;
        // Each reader asks the scheduler itself. Where a setter doubles as the getter, -1 leaves
        // the setting alone and the current value comes back through the pointer.
        double (*read)();
    } cases[] = {
        {"setinterval", 3, [] { return systimer_getinterval(); }},
        {"setslop", 40, [] { double o = 0; sched_setslop(-1, &o); return o; }},
        {"setpollthrottle", 30, [] { long o = 0; sched_setpollthrottle(-1, &o); return (double)o; }},
        {"setqueuethrottle", 60, [] { long o = 0; sched_setqueuethrottle(-1, &o); return (double)o; }},
        {"setsysqelemthrottle", 9, [] { long o = 0; sysqelem_setthrottle(-1, &o); return (double)o; }},
    };
    for (const Case& c : cases) {
        // These settings outlive the test, so the old value is kept and written back through the
        // same preference at the end of each round.
        double before = c.read();
        t_atom a;
        atom_setfloat(&a, c.value);
        preferences_setatoms(c.name, 1, &a);
        EXPECT_EQ(c.read(), c.value) << c.name;
        // The preference is read as a float, so the expected double is narrowed to match before
        // comparing.
        EXPECT_EQ(preferences_getfloat(c.name), (float)c.value) << c.name;
        atom_setfloat(&a, before);
        preferences_setatoms(c.name, 1, &a);
    }
}

// Values that would stall the main queue for good are refused with a console error and
// leave the setting as it was, so they are never saved either.
TEST_F(Builtin, SettingsThatStallTheMainQueueAreRefused) {
    struct Setting {
        const char* name;
        // Reads the live setting and not the preference, so a bad value that got through to the
        // queue would show even if the preference still read the old one.
        long (*read)();
    } settings[] = {
        {"setqueuethrottle", [] { return sched_getqueuethrottle(); }},
        {"setpollthrottle", [] { long o = 0; sched_setpollthrottle(-1, &o); return o; }},
        {"setsysqelemthrottle", [] { long o = 0; sysqelem_setthrottle(-1, &o); return o; }},
        {"seteventinterval", [] { return (long)kel_pump_geteventinterval(); }},
    };
    // Covers zero, negatives down to a huge one, a word that is no number, and a fraction between
    // -1 and 0.
    const char* bad[] = {"0", "-1", "-1e308", "abc", "-0.5"};
    // Gives the event interval a known start inside its range. The upper-limit checks further down
    // expect this same 3 to survive.
    set_text("seteventinterval", "3");
    for (const Setting& s : settings) {
        long before = s.read();
        for (const char* v : bad) {
            // Emptied before each try, so the count of one below means exactly one error for this
            // value and not a sum over earlier ones.
            posts.clear();
            set_text(s.name, v);
            EXPECT_EQ(s.read(), before) << s.name << " " << v;
            EXPECT_EQ(preferences_getlong(s.name), before) << s.name << " " << v;
            EXPECT_EQ(posts.texts(1).size(), 1u) << s.name << " " << v << testing::PrintToString(posts.texts());
        }
    }
    // The upper limit is tested just past its edge with 1001 as well as far beyond it. The message
    // prints the number in its own format, so "1e308" is expected as "1e+308".
    for (const char* v : {"100000", "1001", "1e308"}) {
        posts.clear();
        set_text("seteventinterval", v);
        EXPECT_EQ(kel_pump_geteventinterval(), 3.0) << v;
        EXPECT_EQ(object_attr_getlong(app(), sym("eventinterval")), 3) << v;
        EXPECT_TRUE(posts.contains("seteventinterval: " + std::string(v == std::string("1e308") ? "1e+308" : v) +
                                   " refused: the event interval is from 1 to 1000 ms"))
            << testing::PrintToString(posts.texts());
    }
    // A value in range still applies.
    set_text("setqueuethrottle", "7");
    EXPECT_EQ(sched_getqueuethrottle(), 7);
    // Puts 100 in place of the 7, so that the small throttle does not stay in the scheduler for
    // later tests.
    set_text("setqueuethrottle", "100");
}

TEST_F(Builtin, CrashRecoveryChoiceSetsTheFlag) {
    struct Case {
        const char* choice;
        // The flag disables recovery, so it is 1 for "Never" alone. "Ask" and "Always" both give
        // 0, and only the preference's text tells them apart.
        char flag;
    } cases[] = {{"Never", 1}, {"Always", 0}, {"Never", 1}, {"Ask", 0}};
    EXPECT_EQ(value_of("crashrecovery"), "Ask");
    // "Never" comes twice, each time after a choice that clears the flag, so both rows see it
    // change from 0 to 1. The last row returns to the starting "Ask".
    for (const Case& c : cases) {
        preferences_setsym("crashrecovery", sym(c.choice));
        EXPECT_EQ(g_kelapp_disablecrashrecovery, c.flag) << c.choice;
        EXPECT_EQ(value_of("crashrecovery"), c.choice);
    }
}

TEST_F(Builtin, ConsentsToCodeFromElsewhereAreOffUntilTheUserGivesThem) {
    // Externals inside collectives load only while the preference allows it.
    EXPECT_EQ(value_of("collectiveexternals"), "0");
    EXPECT_EQ(xpcoll_getallowexternals(), 0);
    // Switched on and then off again, which shows that consent can be withdrawn and leaves the
    // process-wide flag at 0.
    for (const char* v : {"1", "0"}) {
        set_text("collectiveexternals", v);
        EXPECT_EQ(value_of("collectiveexternals"), v);
        EXPECT_EQ(xpcoll_getallowexternals(), std::atol(v)) << v;
    }
    // The object server on TCP: a defined preference, off by default.
    EXPECT_EQ(value_of("remotetcp"), "0");
    EXPECT_EQ(preferences_getchar("remotetcp"), 0);
}

TEST_F(Builtin, AFullScanStartsOnlyFromIdle) {
    g_scans = 0;
    // The scan is found through this symbol's s_thing, which here carries a plain function pointer
    // instead of an object.
    gensym("##setplugpath_fullscan##")->s_thing = (t_object*)(void*)fullscan;
    // Each step starts from the state the last one left. "go" after "scanning..." starts nothing;
    // once the empty value has made the state idle, the same "go" raises the count to 1. "inscan"
    // changes the shown state only from idle, so the last step still reads "again".
    struct Step {
        const char* value;
        int scans;
        const char* state;
    } steps[] = {
        {"inscan", 0, "scanning..."},   // idle: shows the state, starts nothing
        {"go", 0, "go"},                // not idle: starts nothing
        {"\"\"", 0, ""},                // a scan ended
        {"go", 1, "go"},                // idle: starts one
        {"again", 1, "again"},
        {"inscan", 1, "again"},
    };
    for (const Step& s : steps) {
        set_text("vstscan", s.value);
        EXPECT_EQ(g_scans, s.scans) << s.value;
        std::string got = value_of("vstscan");
        EXPECT_EQ(got == "" ? "" : got, std::string(s.state)) << s.value;
    }
    // Taken away again so that a later scan does not call this counter, which would be wrong to
    // treat as an object too.
    gensym("##setplugpath_fullscan##")->s_thing = nullptr;
}

TEST_F(Builtin, ScanModeReadsMinusOneUntilSet) {
    kelprefs::reset_builtin_for_testing();
    // Must be read between the reset and preferences_defaults(): that call gives the mode its 0,
    // and -1 would no longer be visible.
    EXPECT_EQ(preferences_getlong("vstscanmode"), -1);
    preferences_defaults();
    EXPECT_EQ(preferences_getlong("vstscanmode"), 0);
}

TEST_F(Builtin, ChangingTheGLEngineWhileItsWindowClassIsLoadedWarnsEachTime) {
    // A registered class stays for the life of the process, so the pointer is static: if the test
    // runs again in the same process, the unloaded half is skipped and the class is not registered
    // twice.
    static t_class* window = nullptr;
    if (!window) {
        // Not loaded: the value changes quietly.
        preferences_setsym("glengine", sym("gl3"));
        EXPECT_TRUE(posts.texts().empty());
        preferences_setsym("glengine", sym("gl2"));
        window = class_new("plk_window", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("plenko"), window);
    }
    // The engine stands at "gl2" here, so of the three values only the first and last are changes.
    // The repeated "gl3" must stay quiet, which gives two warnings.
    for (const char* v : {"gl3", "gl3", "gl2"}) preferences_setsym("glengine", sym(v));
    EXPECT_EQ(posts.texts(2), (std::vector<std::string>{"Restart Kel to change Open GL engine.",
                                                         "Restart Kel to change Open GL engine."}))
        << "once per change, and the value is stored all the same";
    EXPECT_EQ(kel_glengine(), sym("gl2"));
}

TEST_F(Builtin, OptionsDriveTheirBytesAndNotifiers) {
    struct Case {
        const char* name;
        char* byte;
        char deflt;
    } cases[] = {{"autofixwidth", &g_kel_autowidth, 1},        {"segpatchcords", &g_kel_straight, 0},
                 {"startuptour", &g_kel_startuptour, 1},        {"savesingletons", &g_kel_savesingletons, 1},
                 {"eventprobing", &g_outlet_cache, 0},           {"imprint_setdefaults", &g_kel_imprint_setdefaults, 0}};
    // The byte and the preference are both read before the write, so a default that was set in
    // only one of them is caught.
    for (const Case& c : cases) {
        EXPECT_EQ(*c.byte, c.deflt) << c.name;
        EXPECT_EQ(preferences_getlong(c.name), c.deflt) << c.name;
        // Sets the opposite of the default with a higher bit on as well. A default of 1 gives
        // 0x100, whose low byte is 0; a default of 0 gives 0x101, whose low byte is 1. Testing the
        // whole number for nonzero would get the first case wrong.
        preferences_setlong(c.name, 0x101 * (1 - c.deflt) + (c.deflt ? 0x100 : 0));   // low 8 bits count
        EXPECT_EQ(*c.byte, 1 - c.deflt) << c.name;
    }
    preferences_setlong("overdrive", 1);
    EXPECT_EQ(sched_getoverdrive(), 1) << "the notifier turned the scheduler's overdrive on";
    preferences_setlong("overdrive", 0);
    EXPECT_EQ(sched_getoverdrive(), 0);
    // "disableschedstop" reaches the scheduler's own flag, which the cancel key reads.
    preferences_setlong("disableschedstop", 1);
    EXPECT_EQ(sched_getdisablestop(), 1);
    preferences_setlong("disableschedstop", 0);
    EXPECT_EQ(sched_getdisablestop(), 0);
}

TEST_F(Builtin, TheFileReplacesTheOptionDefaults) {
    write_text(prefs_file("kelpreferences.kelpref"),
               R"({"preferences": {"startuptour": 0, "segpatchcords": 1, "export_dpi": 300}})");
    // Writing the file changes nothing by itself; the option keeps its default until
    // preferences_startup() reads it.
    EXPECT_EQ(g_kel_startuptour, 1);
    preferences_startup();
    EXPECT_EQ(g_kel_startuptour, 0);
    EXPECT_EQ(g_kel_straight, 1);
    // A value read from the file reaches the subsystem as a set one does.
    write_text(prefs_file("kelpreferences.kelpref"), R"({"preferences": {"disableschedstop": 1}})");
    preferences_startup();
    EXPECT_EQ(sched_getdisablestop(), 1);
    preferences_setlong("disableschedstop", 0);
    // The second file does not name export_dpi, so the 300 from the first one must still stand
    // after the second startup.
    EXPECT_EQ(preferences_getlong("export_dpi"), 300);
}

TEST_F(Builtin, ThePreferencesWindowHooks) {
    // Starts at zero so that the size can only come from the hook.
    t_rect r{0, 0, 0, 0};
    object_method(app(), sym("inspector_rect"), &r);
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.height, 360);
    EXPECT_EQ(object_method(app(), sym("inspector_title")), sym("Preferences"));
    EXPECT_EQ(object_method(app(), sym("inspector_toolbarid")), sym("preferenceswindow"));
    EXPECT_EQ(object_method(app(), sym("inspector_clueclass")), sym("kel"));
    EXPECT_EQ(object_method(app(), sym("inspector_getcommontabname")), sym("Patching"));
    // The hook fills the caller's array, which needs room for three names: the font name is first
    // and the face last.
    t_symbol* fonts[3] = {};
    object_method(app(), sym("inspector_fontattr"), fonts);
    EXPECT_EQ(fonts[0], sym("default_fontname"));
    EXPECT_EQ(fonts[2], sym("default_fontface"));
    struct Case {
        const char* command;
        long enabled;
    } cases[] = {{"showprefsfolder", 1}, {"preferences", 0}, {"quit", 0}};
    for (const Case& c : cases)
        EXPECT_EQ((long)(t_atom_long)object_method(app(), sym("command_enable"), sym(c.command)), c.enabled) << c.command;
}

TEST_F(Builtin, ChoicesOfTheEnumeratedPreferences) {
    struct Case {
        const char* name;
        // The choices are joined by spaces, so the text does not show where one ends:
        // "Minimal/Fast Complete/Slow" would look the same however the words were split. An empty
        // text means no choices at all.
        const char* choices;
    } cases[] = {{"export_dpi", "72 96 150 300"},
                 {"crashrecovery", "Ask Always Never"},
                 {"setscrollbarmode", "Dynamically Always System Default"},
                 {"vstscanmode", "Minimal/Fast Complete/Slow"},
                 {"videoengine", "qt viddll"},
                 {"default_template", ""}};
    for (const Case& c : cases) {
        // Cleared for each row, because a preference without choices may leave the pointer null,
        // and the free below depends on that.
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_attr_getvalueof(app(), sym(c.name), sym("enumvals"), &ac, &av);
        EXPECT_EQ(keltest::show_atoms(ac, av), c.choices) << c.name;
        if (av) sysmem_freeptr(av);
    }
}

// The default template is the templates' own default for ordinary patchers, and its
// choices are the templates found.
TEST_F(Builtin, TheDefaultTemplateIsTheTemplatesOwnDefault) {
    // The templates are written below this folder, so the test stops if the variable is missing.
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_TRUE(data);
    std::filesystem::create_directories(std::string(data) + "/kel");
    // Zero means no library folder was found, and there would be nowhere to put the two templates.
    short lib = templates_getlibrarypath();
    ASSERT_NE(lib, 0);
    char folder[MAX_PATH_CHARS];
    ASSERT_EQ(path_toabsolutesystempath(lib, "", folder), 0);
    // Written with "Bright" first, so the expected "Alpha Bright" shows that the choices are
    // sorted and not listed in order of creation.
    for (const char* name : {"Bright.kelpat", "Alpha.kelpat"}) write_text(std::string(folder) + "/" + name, "{\"patcher\": {}}");
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_attr_getvalueof(app(), sym("default_template"), sym("enumvals"), &ac, &av);
    EXPECT_EQ(keltest::show_atoms(ac, av), "<none> Alpha Bright");
    if (av) sysmem_freeptr(av);
    // Checked in both directions: a value set through the preference reaches the templates, and
    // one set by the templates is read by the preference, so neither may keep a copy that goes
    // stale.
    set_text("default_template", "Bright");
    EXPECT_EQ(templates_getdefaultname(sym("box")), sym("Bright"));
    EXPECT_EQ(value_of("default_template"), "Bright");
    templates_setdefaultname(sym("Alpha"), sym("box"));
    EXPECT_EQ(value_of("default_template"), "Alpha");
    set_text("default_template", "<none>");
    EXPECT_EQ(templates_getdefaultname(sym("box")), sym(""));
    // Left in place, these files would turn up among the choices of "default_template", which
    // another test expects to be empty.
    for (const char* name : {"Bright.kelpat", "Alpha.kelpat"}) std::remove((std::string(folder) + "/" + name).c_str());
}

// The drawer defines its preferences when its class is set up: two hidden options that
// start on, and the application-wide drawer width.
TEST_F(Builtin, TheDrawerDefinesItsPreferences) {
    // Comes first because the three preferences do not exist before the class is set up.
    drawercontroller_initclass();
    struct Case {
        const char* name;
        const char* value;
        const char* label;
        const char* category;
    } cases[] = {{"newpatchershowsdrawer", "1", "New Patcher Shows Sidebar", "Interface"},
                 {"helppatchershowsdrawer", "1", "Help Patcher Shows Sidebar", "Interface"},
                 {"drawerwidth", "0", "Patcher Drawer Width", "Drawer"}};
    for (const Case& c : cases) {
        // The width is shared by the whole application, so it is zeroed before the row that
        // expects "0" reads it.
        drawercontroller_setappwidth(0);
        EXPECT_EQ(value_of(c.name), c.value) << c.name;
        EXPECT_EQ(object_attr_attr_getlong(app(), sym(c.name), sym("invisible")), 1) << c.name;
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_attr_getvalueof(app(), sym(c.name), sym("label"), &ac, &av);
        EXPECT_EQ(keltest::show_atoms(ac, av), c.label) << c.name;
        if (av) sysmem_freeptr(av);
        // The pointer still names the freed label, so both are cleared before they are passed in
        // again for the category.
        ac = 0;
        av = nullptr;
        object_attr_attr_getvalueof(app(), sym(c.name), sym("category"), &ac, &av);
        EXPECT_EQ(keltest::show_atoms(ac, av), c.category) << c.name;
        if (av) sysmem_freeptr(av);
    }
    set_text("drawerwidth", "260");
    EXPECT_EQ(drawercontroller_getappwidth(), 260);
    // Now set from the drawer's side: the preference must read 180 and not the 260 it was last
    // given.
    drawercontroller_setappwidth(180);
    EXPECT_EQ(value_of("drawerwidth"), "180");
    set_text("newpatchershowsdrawer", "0");
    EXPECT_EQ(value_of("newpatchershowsdrawer"), "0");
    drawercontroller_setappwidth(0);
}

TEST_F(Builtin, TheInterfacePreferencesReachThemeAndLanguage) {
    preferences_setsym("colortheme", sym("prefs_test_theme"));
    EXPECT_EQ(jcolor_getcurrenttheme(), sym("prefs_test_theme"));
    EXPECT_EQ(value_of("colortheme"), "prefs_test_theme");
    // Compared with the language in use and not a fixed name, so the result does not depend on the
    // machine's language.
    EXPECT_EQ(value_of("translation"), translation_getcurrentlanguage()->s_name);
}

} // namespace

namespace {

// The preferences folder is shown through the workspace's typed "revealinfinder": its
// folder id and an empty file name, both as the method's own argument types.
struct RevealHeard {
    // The object header has to come first, since the class is made with this struct's size and its
    // instances are handled as t_object.
    t_object ob;
};
// Starts at a value the handler has not written, so a call that never arrives cannot pass for a
// folder id.
t_atom_long g_revealed_path = -1;
std::string g_revealed_name = "(none)";
// The parameters must match the A_LONG and A_SYM it is registered with. A null name is kept as
// "(null)", so it cannot be mistaken for the empty name the test expects.
void* reveal_heard(RevealHeard*, t_atom_long path, t_symbol* name) {
    g_revealed_path = path;
    g_revealed_name = name ? name->s_name : "(null)";
    return nullptr;
}
// Looks the class up by name when an instance is made, so it works only after the class has been
// registered.
void* reveal_new() { return object_alloc(class_findbyname(gensym("nobox"), gensym("workspace"))); }

} // namespace

TEST_F(Builtin, ShowingThePreferencesFolderAsksTheWorkspaceWithTypedArguments) {
    if (!class_findbyname(sym("nobox"), sym("workspace"))) {
        t_class* c = class_new("workspace", (method)reveal_new, nullptr, sizeof(RevealHeard), nullptr, 0);
        class_addmethod(c, (method)reveal_heard, "revealinfinder", A_LONG, A_SYM, 0);
        class_register(sym("nobox"), c);
    }
    g_revealed_path = -1;
    object_method(app(), sym("showprefsfolder"));
    // Compared with the folder id the preferences themselves use, since the number is not fixed
    // between runs.
    EXPECT_EQ(g_revealed_path, kelprefs::prefs_folder());
    EXPECT_EQ(g_revealed_name, "");
}
