// The preferences store: the file round trip, saves after changes, what is written
// and read, files that cannot be read, clients and the life cycle.
#include "tests/prefs/prefs_fixture.h"

#include <sys/stat.h>

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_prefs_options.h"
#include "prefs/prefs_impl.h"
#include "sched/kel_sched.h"
#include "tests/support/atom_text.h"

using namespace prefstest;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// The atoms of one key of the written file's "preferences" object, as text; "(absent)" when missing.
std::string saved_value(const std::string& key) {
    // Each step that fails has its own text, so a failed check shows whether the folder, the file
    // or the key was missing.
    short path = 0;
    if (preferences_path(nullptr, 0, &path) != 0) return "(no folder)";
    t_dictionary* d = nullptr;
    if (dictionary_read("kelpreferences.kelpref", path, &d) != 0 || !d) return "(no file)";
    t_object* sub = nullptr;
    std::string out = "(absent)";
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getdictionary(d, sym("preferences"), &sub) == 0 && sub &&
        dictionary_getatoms((t_dictionary*)sub, sym(key.c_str()), &ac, &av) == 0)
        out = keltest::show_atoms(ac, av);
    // The atoms belong to the dictionary, so they are turned into text before it goes.
    object_free(d);
    return out;
}

// The value in force now, as text, where saved_value() gives the one in the file. The getter hands
// out memory that has to be freed here.
std::string value_of(const char* name) {
    long ac = 0;
    t_atom* av = nullptr;
    if (preferences_getatoms(name, &ac, &av) != 0) return "(none)";
    std::string s = keltest::show_atoms(ac, av);
    if (av) sysmem_freeptr(av);
    return s;
}

std::vector<std::string> g_late_setter;
// Stands in for a subsystem's own setter. It only records the name and atoms it was called with; a
// test has to empty the list first.
t_kel_err late_setter(t_object*, t_attr* a, long ac, t_atom* av) {
    g_late_setter.push_back(std::string(a->name->s_name) + " " + keltest::show_atoms(ac, av));
    return KEL_ERR_NONE;
}

std::vector<std::string> g_clients;
// Records each call as its code and whether a folder came with it. The tests below see code 1 for
// the restore and code 2 for a save.
void client(long code, short path) { g_clients.push_back(std::to_string(code) + (path ? " folder" : " none")); }

int g_scans = 0;
void fullscan(t_atom*, t_symbol*) { ++g_scans; }

using Store = Prefs;

// Follows five kinds of key through one start and one save: unknown, obsolete, known option,
// defined later with a setter, and defined later with a byte.
TEST_F(Store, RoundTripKeepsUnknownAndLateKeysAndDropsObsoleteOnes) {
    // The option stays defined after the test: its byte must outlive it.
    static char late_byte;
    // A static keeps its value when the test is repeated in one program, so it is cleared here.
    late_byte = 0;
    write_text(prefs_file("kelpreferences.kelpref"), R"({"preferences": {
        "roundtrip_unknown": [1, "two words", 3.5],
        "politeautocompletion": 1,
        "assistance": 0,
        "roundtrip_late_rect": [10, 20, 300, 400],
        "roundtrip_late_option": 1,
        "wiggletime": 500
    }})");
    EXPECT_EQ(g_kel_assist, 1) << "an option's default holds until the file is read";
    preferences_startup();
    EXPECT_EQ(g_kel_assist, 0) << "the file's value reached the option's byte";
    EXPECT_EQ(value_of("wiggletime"), "500");
    // The list keeps its element types: an integer, a text with a space in it and a float.
    EXPECT_EQ(value_of("roundtrip_unknown"), "1 two words 3.5f");
    EXPECT_EQ(object_attr_attr_getlong(app(), sym("roundtrip_unknown"), sym("invisible")), 1) << "kept keys are hidden";
    EXPECT_EQ(value_of("politeautocompletion"), "(none)") << "obsolete keys are never restored";

    // Subsystems that define their preferences later get the stored values then.
    g_late_setter.clear();
    preferences_define("roundtrip_late_rect", "atom", "Late Window Location", "rect", "Windows", 0, nullptr,
                       (method)late_setter, 0);
    // Comparing the whole list also shows that the setter ran exactly once, during the definition.
    EXPECT_EQ(g_late_setter, std::vector<std::string>{"roundtrip_late_rect 10 20 300 400"});
    EXPECT_EQ(object_attr_attr_getlong(app(), sym("roundtrip_late_rect"), sym("invisible")), 0)
        << "shown in the window from then on";
    preferences_defineoption("roundtrip_late_option", "Late Option", "Windows", &late_byte, nullptr, 0);
    EXPECT_EQ(late_byte, 1) << "a late option takes the stored value into its byte";
    EXPECT_EQ(value_of("roundtrip_late_option"), "1");

    // Writes at once, without waiting for the queue.
    preferences_savenow();
    EXPECT_EQ(saved_value("roundtrip_unknown"), "1 two words 3.5f");
    // Obsolete keys vanish from the file with this save, while the unknown one above is written
    // back.
    EXPECT_EQ(saved_value("politeautocompletion"), "(absent)");
    EXPECT_EQ(saved_value("assistance"), "0");
    EXPECT_EQ(saved_value("roundtrip_late_option"), "1");
    EXPECT_EQ(saved_value("wiggletime"), "500");
    // Neither the unknown nor the obsolete key is worth a message.
    EXPECT_TRUE(posts.texts().empty());
}

TEST_F(Store, ABurstOfChangesWritesOnceAndUnsavedChangesWriteNothing) {
    // Changes are watched only from start-up on; without this call the setters below would write
    // nothing.
    preferences_startup();
    long before = kelprefs::files_written();
    // Sets 300 up to 399. The hundred changes share one queued save, which writes the last value,
    // 399.
    for (int i = 0; i < 100; ++i) preferences_setlong("wiggletime", 300 + i);
    EXPECT_EQ(kelprefs::files_written(), before) << "never written inside the setter";
    run_queue();
    EXPECT_EQ(kelprefs::files_written(), before + 1);
    EXPECT_EQ(saved_value("wiggletime"), "399");

    struct Case {
        const char* name;
        const char* value;
        long writes;
    } cases[] = {
        {"vstscan", "", 0},            // not saved
        {"autofixwidth", "0", 1},      // hidden, still saved
        {"export_dpi", "150", 1},
    };
    for (const Case& c : cases) {
        long n = kelprefs::files_written();
        t_atom a;
        // The first character picks the atom type: "150" becomes a number, while the empty text
        // starts with its end mark and becomes an empty symbol.
        if (c.value[0] >= '0' && c.value[0] <= '9') atom_setlong(&a, std::atol(c.value));
        else atom_setsym(&a, sym(c.value));
        preferences_setatoms(c.name, 1, &a);
        run_queue();
        // Compares the difference, so that each case counts only its own writes.
        EXPECT_EQ(kelprefs::files_written() - n, c.writes) << c.name;
    }
}

TEST_F(Store, SavingWritesOnlyWhatIsMarkedToBeSaved) {
    preferences_startup();
    // Nothing has been changed, so this also shows that a normal save includes values that equal
    // their defaults.
    preferences_savenow();
    for (const char* saved : {"export_dpi", "overdrive", "autofixwidth", "wiggletime", "crashrecovery", "colortheme"})
        EXPECT_NE(saved_value(saved), "(absent)") << saved;
    // Being an attribute of the application object is not enough: without the "save" mark a value
    // stays out of the file.
    for (const char* unsaved : {"vstscan", "eventinterval", "mixerlatency"})
        EXPECT_EQ(saved_value(unsaved), "(absent)") << unsaved;
}

// A save that breaks off must leave the file of the last good save as it was, report the error and
// not hinder the next save.
TEST_F(Store, AWriteCutShortLeavesTheOldFile) {
    preferences_startup();
    preferences_setlong("wiggletime", 420);
    run_queue();
    // Kept in full, so that the comparison after the failed save covers every byte.
    const std::string good = read_text(prefs_file("kelpreferences.kelpref"));
    ASSERT_NE(good.find("420"), std::string::npos);
    kelprefs::simulate_cut_write(25);
    preferences_setlong("wiggletime", 777);
    run_queue();
    EXPECT_EQ(read_text(prefs_file("kelpreferences.kelpref")), good);
    EXPECT_TRUE(posts.contains("error writing kelpreferences.kelpref: Input/output error")) << testing::PrintToString(posts.texts());
    // The next save completes.
    preferences_setlong("wiggletime", 778);
    run_queue();
    EXPECT_EQ(saved_value("wiggletime"), "778");
}

// Covers broken JSON, plain text, an object without "preferences" and an array. The array is valid
// JSON but is reported as unreadable, because the file has to hold an object.
TEST_F(Store, UnreadableFilesGiveTheDefaultsAndAreKept) {
    struct Case {
        const char* text;
        const char* why;
    } cases[] = {
        {"{\"preferences\": {\"wiggletime\": 9", "not a readable JSON file"},
        {"not json at all", "not a readable JSON file"},
        {"{\"other\": {\"wiggletime\": 9}}", "no \"preferences\" object"},
        {"[1, 2, 3]", "not a readable JSON file"},
    };
    for (const Case& c : cases) {
        // Called by hand so that each case starts with an empty folder, a forgotten store and no
        // messages from the case before.
        SetUp();
        // A value other than the default, so that the 350 below must come from start-up setting
        // the defaults again.
        preferences_setlong("wiggletime", 123);
        run_queue();   // no watcher yet: nothing is written
        write_text(prefs_file("kelpreferences.kelpref"), c.text);
        preferences_startup();
        EXPECT_EQ(preferences_getlong("wiggletime"), 350) << c.text;
        EXPECT_TRUE(posts.contains(std::string("kelpreferences.kelpref: ") + c.why +
                                   "; the defaults apply, the file is kept as kelpreferences.kelpref.unreadable"))
            << c.text << ": " << testing::PrintToString(posts.texts());
        EXPECT_EQ(read_text(prefs_file("kelpreferences.kelpref.unreadable")), c.text);
        // The bad file has been moved aside, so this save makes a new file under the usual name.
        preferences_savenow();
        EXPECT_EQ(saved_value("wiggletime"), "350");
    }
}

TEST_F(Store, AMissingFileGivesTheDefaultsQuietly) {
    // As above, a value that start-up has to replace with the default. A missing file is normal on
    // a first run and so gives no message.
    preferences_setlong("wiggletime", 9);
    preferences_startup();
    EXPECT_EQ(preferences_getlong("wiggletime"), 350);
    EXPECT_TRUE(posts.texts().empty()) << testing::PrintToString(posts.texts());
}

// "vstscan" is an action and not a stored setting. An entry for it in the file must not start a
// scan, while its neighbour is still restored.
TEST_F(Store, TheFileCannotSetWhatIsNotSaved) {
    g_scans = 0;
    // The scan function is looked up through this symbol, so a counter is put in its place. The
    // symbol outlives the test and is cleared again below.
    gensym("##setplugpath_fullscan##")->s_thing = (t_object*)(void*)fullscan;
    write_text(prefs_file("kelpreferences.kelpref"), R"({"preferences": {"vstscan": "x", "wiggletime": 400}})");
    preferences_startup();
    gensym("##setplugpath_fullscan##")->s_thing = nullptr;
    EXPECT_EQ(g_scans, 0);
    EXPECT_EQ(value_of("vstscan"), "");
    // Shows that the file was really read, so that the zero scans mean something.
    EXPECT_EQ(preferences_getlong("wiggletime"), 400);
}

// Values are taken one by one: 5 is refused for "crashrecovery", which stays at "Ask", and the
// rest still goes through.
TEST_F(Store, ARefusedValueLeavesTheOthersRestored) {
    write_text(prefs_file("kelpreferences.kelpref"),
               R"({"preferences": {"crashrecovery": 5, "externaleditor": "/usr/bin/gedit", "wiggletime": 401}})");
    preferences_startup();
    EXPECT_EQ(value_of("crashrecovery"), "Ask");
    // A full path is accepted but cut down to the program's name.
    EXPECT_EQ(value_of("externaleditor"), "gedit");
    EXPECT_EQ(preferences_getlong("wiggletime"), 401);
}

// A file saved by an older run with values that stall the main queue: each is refused at
// start-up, and the next save writes the values in force instead.
TEST_F(Store, SavedSettingsThatStallTheQueueAreRefusedAndNotWrittenBack) {
    // Noted before start-up, because these are the values that must still be in force afterwards.
    const long throttle = sched_getqueuethrottle();
    const t_atom_long interval = object_attr_getlong(app(), sym("eventinterval"));
    write_text(prefs_file("kelpreferences.kelpref"),
               R"({"preferences": {"setqueuethrottle": 0, "seteventinterval": 100000, "wiggletime": 402}})");
    preferences_startup();
    EXPECT_EQ(sched_getqueuethrottle(), throttle);
    EXPECT_EQ(object_attr_getlong(app(), sym("eventinterval")), interval);
    EXPECT_EQ(preferences_getlong("wiggletime"), 402);
    // One message for each refused setting.
    EXPECT_EQ(posts.texts(1).size(), 2u) << testing::PrintToString(posts.texts());
    // A change is needed to start a save; a refused value does not lead to one by itself.
    preferences_setlong("wiggletime", 403);
    run_queue();
    EXPECT_EQ(saved_value("setqueuethrottle"), std::to_string(throttle));
    // The interval is saved under "seteventinterval", while the value in force is read from the
    // "eventinterval" attribute.
    EXPECT_EQ(saved_value("seteventinterval"), std::to_string(interval));
}

TEST_F(Store, ClientsHearOfTheRestoreAndOfEachSave) {
    g_clients.clear();
    // Added before start-up, or the client would miss the restore.
    preferences_addclient(client);
    preferences_startup();
    preferences_setlong("wiggletime", 360);
    run_queue();
    preferences_shutdown();
    // In order: the restore, the save after the change, and the save at shut-down.
    EXPECT_EQ(g_clients, (std::vector<std::string>{"1 folder", "2 folder", "2 folder"}));
}

// preferences_getatomforkey() answers from the file as it was read, not from the values in force.
// It has an answer only between start-up and shut-down.
TEST_F(Store, TheFileAsReadIsAnsweredUntilShutDown) {
    write_text(prefs_file("kelpreferences.kelpref"), R"({"preferences": {"wiggletime": 410, "export_dpi": 96}})");
    t_atom a;
    EXPECT_EQ(preferences_getatomforkey("wiggletime", &a), -1) << "nothing read yet";
    preferences_startup();
    preferences_setlong("wiggletime", 999);
    ASSERT_EQ(preferences_getatomforkey("wiggletime", &a), 0);
    // The value in force is 999 by now, and the file's 410 is still what is answered.
    EXPECT_EQ(atom_getlong(&a), 410) << "later changes are not seen";
    EXPECT_EQ(preferences_getatomforkey("no_such_key", &a), -1);
    preferences_shutdown();
    EXPECT_EQ(preferences_getatomforkey("wiggletime", &a), -1);
    // The queue was never run after the change, so shut-down itself has to write a save that is
    // still waiting.
    EXPECT_EQ(saved_value("wiggletime"), "999") << "shut-down saves";
}

TEST_F(Store, WithoutAPreferencesFolderNothingIsReadOrWritten) {
    // A file where the folder would be: no folder can be made.
    std::string base = prefs_dir().substr(0, prefs_dir().rfind('/'));
    write_text(base + "/blocker", "x");
    // The folder variable now names a plain file, and no folder can be made below a file. The next
    // SetUp sets the variable again, so nothing is put back here.
    setenv("XDG_CONFIG_HOME", (base + "/blocker").c_str(), 1);
    g_clients.clear();
    preferences_addclient(client);
    preferences_startup();
    preferences_setlong("wiggletime", 361);
    run_queue();
    preferences_shutdown();
    // Clients hear of neither a restore nor a save, since neither took place.
    EXPECT_TRUE(g_clients.empty());
    EXPECT_EQ(preferences_getlong("wiggletime"), 361) << "changes still hold for the session";
}

// Reads the label, category, style and marks back from the class, where the definitions put them.
TEST_F(Store, DefinitionsCarryTheirAttributeAttributes) {
    struct Case {
        const char* name;
        const char* label;
        const char* category;
        const char* style;
        // A missing mark and a mark of 0 are told apart: -1 asks for "(none)", not for "0".
        long invisible;   // -1: none
        long save;
    } cases[] = {
        {"export_dpi", "Export Image Resolution (DPI)", "Interface", "enum", -1, 1},
        {"autofixwidth", "Auto Fix Width", "Patching", "onoff", 1, 1},
        {"savesingletons", "Add Patchers to Search Path on Save", "Files and Folders", "onoff", -1, 1},
        {"vstscan", "Full Scan", "Audio", "scanbutton", -1, 0},
        {"translation", "Language", "Language", "enum", -1, 1},
    };
    t_class* c = preferences_class();
    for (const Case& k : cases) {
        auto text = [&](const char* aa) {
            long ac = 0;
            t_atom* av = nullptr;
            // A missing attribute's attribute gives "(none)", which is how an unsaved preference
            // such as "vstscan" shows up.
            if (class_attr_attr_getvalueof(c, sym(k.name), sym(aa), &ac, &av) != 0 || ac < 1) return std::string("(none)");
            std::string s = atom_gettype(av) == A_SYM ? atom_getsym(av)->s_name : keltest::show_atoms(ac, av);
            sysmem_freeptr(av);
            return s;
        };
        EXPECT_EQ(text("label"), k.label) << k.name;
        EXPECT_EQ(text("category"), k.category) << k.name;
        EXPECT_EQ(text("style"), k.style) << k.name;
        EXPECT_EQ(text("invisible"), k.invisible < 0 ? "(none)" : std::to_string(k.invisible)) << k.name;
        EXPECT_EQ(text("save"), k.save ? "1" : "(none)") << k.name;
    }
    // Defining again without the hidden flag shows a hidden preference.
    preferences_define("autofixwidth", nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0);
    EXPECT_EQ(object_attr_attr_getlong(app(), sym("autofixwidth"), sym("invisible")), 0);
    // The class is shared by all tests of the program, so the preference is hidden again for those
    // that follow.
    preferences_define("autofixwidth", nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, PREFERENCE_HIDDEN);
}

// Reading a name that was never defined gives zero or null, and setting it gives an error.
TEST_F(Store, UndefinedNamesReadAsNothingAndWriteNothing) {
    EXPECT_EQ(preferences_getlong("no_such_pref"), 0);
    EXPECT_EQ(preferences_getsym("no_such_pref"), nullptr);
    EXPECT_EQ(preferences_getfloat("no_such_pref"), 0.f);
    EXPECT_EQ(preferences_getchar("no_such_pref"), 0);
    EXPECT_NE(preferences_setlong("no_such_pref", 3), 0);
    // The refused setter must not leave a new attribute behind.
    EXPECT_EQ(object_attr_get(app(), sym("no_such_pref")), nullptr);
}

// Only a value of exactly 1 switches bold or italic on: (2, 0) gives "Lato Regular" and (1, 2)
// gives "Lato Heavy".
TEST_F(Store, SystemFontNamesByStyle) {
    struct Case {
        long bold, italic;
        const char* name;
    } cases[] = {{1, 1, "Lato Heavy Italic"}, {1, 0, "Lato Heavy"}, {0, 1, "Lato Italic"},
                 {0, 0, "Lato Regular"},      {2, 0, "Lato Regular"}, {1, 2, "Lato Heavy"}};
    for (const Case& c : cases) EXPECT_STREQ(preferences_getsystemfontname_style(c.bold, c.italic)->s_name, c.name);
    EXPECT_STREQ(preferences_getdefaultfontname()->s_name, "Arial");
    EXPECT_EQ(preferences_getdefaultfontsize(), 12);
}

// Another object's attributes saved to another file under another key: the inspector's named defaults.
TEST_F(Store, OtherObjectsSaveTheirAttributesWithFlags) {
    short path = 0;
    ASSERT_EQ(preferences_path(nullptr, 1, &path), 0);
    write_text(prefs_file("other.json"), R"({"mine": {"kept_here": 7}})");
    t_dictionary* fd = nullptr;
    t_dictionary* sd = nullptr;
    // Any object will do, so a plain dictionary serves. It has no attribute "kept_here", and the
    // restore has to add one to this object alone.
    t_object* other = (t_object*)dictionary_new();
    ASSERT_EQ(preferences_restore(other, "other.json", sym("mine"), path, &fd, &sd), 0);
    EXPECT_EQ(object_attr_getlong(other, sym("kept_here")), 7) << "an object-level attribute";
    // Written to a second file, so that the check below cannot be met by the text of the first.
    ASSERT_EQ(preferences_savefile(other, sym("mine"), "other-out.json", path, 0), 0);
    EXPECT_NE(read_text(prefs_file("other-out.json")).find("\"kept_here\" : 7"), std::string::npos)
        << read_text(prefs_file("other-out.json"));
    object_free(fd);
    object_free(other);
}

} // namespace

namespace {

// Bit 1 also writes attributes without the "save" mark, and bit 2 leaves out values that equal the
// class's defaults. With 3 both hold: "wiggletime" at 350 is left out and "eventinterval" is
// written.
TEST_F(Store, FlagsWriteEverythingOrLeaveOutDefaults) {
    short path = 0;
    ASSERT_EQ(preferences_path(nullptr, 1, &path), 0);
    t_dictionary* proto = dictionary_prototypefromclass(preferences_class());
    // Gives the class a default to compare with: under flag 2 the value 350 is left out, while 351
    // is written.
    dictionary_appendlong(proto, gensym("wiggletime"), 350);
    struct Case {
        long flags;
        long wiggle;
        bool wiggle_written;
        bool unsaved_written;   // "eventinterval" has no "save" mark
    } cases[] = {{0, 350, true, false}, {2, 350, false, false}, {2, 351, true, false}, {1, 350, true, true},
                 {3, 350, false, true}};
    for (const Case& c : cases) {
        preferences_setlong("wiggletime", c.wiggle);
        ASSERT_EQ(preferences_savefile(app(), gensym("defaults"), "flags.json", path, c.flags), 0);
        std::string text = read_text(prefs_file("flags.json"));
        EXPECT_EQ(text.find("\"wiggletime\"") != std::string::npos, c.wiggle_written) << c.flags << " " << c.wiggle;
        // The quotes are part of the search. Without them "seteventinterval", which is saved,
        // would match as well.
        EXPECT_EQ(text.find("\"eventinterval\"") != std::string::npos, c.unsaved_written) << c.flags;
    }
    // The prototype belongs to the class and is seen by later tests, so only the added entry is
    // taken out and the dictionary is not freed.
    dictionary_deleteentry(proto, gensym("wiggletime"));
}

} // namespace
