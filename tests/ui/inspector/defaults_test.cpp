// Named object defaults: existing objects follow a changed default unless the user
// changed them, transactions apply once, definition files, the changed-defaults file,
// skins, class dumps with their errors and name checks, and the patcher defaults.
#include "tests/ui/inspector/inspector_env.h"

#include "files/kel_path.h"
#include "patcher/kel_controller.h"

#include <filesystem>
#include <vector>
#include <string>
#include <cstring>
#include <fstream>

using namespace kinsp;
namespace fs = std::filesystem;

namespace {

// Symbols are interned, so equal text gives the same pointer and the tests compare names by
// address with EXPECT_EQ.
t_symbol* S(const char* s) { return gensym(s); }

// Boxes 1 to 3 are plain objects and box 4 is a subpatcher holding one more. None of them gives a
// size, so each starts from the named default. The inner box repeats the id obj-1, so it has to be
// reached through its own patcher.
const char* kThree = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-1","patching_rect":[10,10,60,22]}},
 {"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-2","patching_rect":[10,50,60,22]}},
 {"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-3","patching_rect":[10,90,60,22]}},
 {"box":{"kelclass":"newobj","text":"p inner","id":"obj-4","patching_rect":[200,10,60,22],
   "patcher":{"boxes":[{"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-1","patching_rect":[5,5,60,22]}}]}}}]}})";

long size_of(t_jpatcher* p, int i) { return (long)object_attr_getlong(obj(p, i), S("size")); }

// Sets the global default of kitest_thing's "size".
void set_default(long v) {
    t_atom a;
    atom_setlong(&a, v);
    // The value goes in through the attribute setter, the same way a settings change would. A
    // failing ASSERT in this void helper returns from the helper only; the calling test carries
    // on.
    ASSERT_EQ(object_attr_setvalueof(defaults_getinstance(), S("kitest_thing_size"), 1, &a), 0);
}

// The defaults object is shared by the tests in the process, so a changed size would leak into the
// next one. The destructor runs even when a failed ASSERT leaves the test early. It covers size
// alone; a test that changes another default must restore that itself.
struct Reset {
    ~Reset() { set_default(10); }
};

} // namespace

TEST(NamedDefaults, ChangeReachesObjectsStillHoldingTheOldDefaultOnly) {
    init();
    Reset reset;
    t_jpatcher* p = kptest::load_string(kThree);
    ASSERT_TRUE(p);
    // 5 differs from the current default of 10, and that difference is what marks the value as the
    // user's when the default changes.
    object_attr_setlong(obj(p, 2), S("size"), 5);   // the user's own value
    t_object* inner = obj(jpatcher_of(obj(p, 4)), 1);
    set_default(20);
    EXPECT_EQ(size_of(p, 1), 20);
    EXPECT_EQ(size_of(p, 2), 5) << "a value the user set stays";
    EXPECT_EQ(size_of(p, 3), 20);
    EXPECT_EQ(object_attr_getlong(inner, S("size")), 20) << "a subpatcher hears the change itself";
    // The comparison is with the default as it now stands: box 1 followed it to 20 and gives 1,
    // box 2 still holds 5 and gives 0.
    EXPECT_EQ(defaults_comparevalue(obj(p, 1), S("size")), 1);
    EXPECT_EQ(defaults_comparevalue(obj(p, 2), S("size")), 0);
    // Saving leaves out what equals the named default, not what equals the class's own value.
    EXPECT_EQ(jbox_isdefaultattribute(obj(p, 1), S("size")), 1);
    EXPECT_EQ(jbox_isdefaultattribute(obj(p, 2), S("size")), 0);
    object_free(p);
}

TEST(NamedDefaults, APatcherWithItsOwnDefaultsOverridesPrototypes) {
    init();
    t_jpatcher* p = kptest::load_string(kThree);
    EXPECT_EQ(object_method(p, S("getoverriddenprototype"), S("kitest_thing")), nullptr) << "no defaults of its own";
    // A defaults object starts without a definition for the class; initnameddefault creates
    // kitest_thing_size, and only then can a value be set under that name.
    t_object* own = (t_object*)object_new(S("nobox"), S("defaults"));
    object_method(own, S("initnameddefault"), S("kitest_thing"), S("size"));
    t_atom a;
    atom_setlong(&a, 64);
    object_attr_setvalueof(own, S("kitest_thing_size"), 1, &a);
    // Storing it under "defaults" is what makes it the patcher's own. The value 64 has to be in
    // place first, because the dictionary built on the first request below is kept.
    object_obex_store(p, S("defaults"), own);
    auto* d = (t_dictionary*)object_method(p, S("getoverriddenprototype"), S("kitest_thing"));
    ASSERT_TRUE(d);
    t_atom_long size = 0;
    EXPECT_EQ(dictionary_getlong(d, S("size"), &size), 0);
    EXPECT_EQ(size, 64);
    t_object* back = nullptr;
    // The dictionary also leads back to the patcher it was made for, under the key #P.
    EXPECT_EQ(dictionary_getobject(d, S("#P"), &back), 0);
    EXPECT_EQ(back, (t_object*)p);
    // The second request returns the same pointer, so the caller must not free the dictionary.
    EXPECT_EQ(object_method(p, S("getoverriddenprototype"), S("kitest_thing")), d) << "cached";
    // A change of the global default stops at the patcher whose own defaults define it.
    set_default(21);
    // The box was created before the patcher got its own defaults, so it still holds 10: neither
    // the local 64 nor the global 21 is pushed into it.
    EXPECT_EQ(size_of(p, 1), 10);
    // Put back by hand instead of with Reset; the one ASSERT that depends on the patcher's
    // defaults comes before the global value is changed.
    set_default(10);
    object_free(p);
}

TEST(NamedDefaults, TwoChangesInOneTransactionApplyOnceFromTheValueBefore) {
    init();
    Reset reset;
    t_jpatcher* p = kptest::load_string(kThree);
    object_attr_setlong(obj(p, 2), S("size"), 30);   // equal to the first change, but the user's
    t_object* defs = defaults_getinstance();
    // Listens to the defaults object itself, to count what it sends out during and after the
    // transaction.
    Listener heard(defs);
    defaults_update_transaction_begin(defs);
    set_default(30);
    set_default(40);
    EXPECT_EQ(size_of(p, 1), 10) << "nothing reaches objects before the transaction ends";
    EXPECT_TRUE(heard.messages.empty());
    defaults_update_transaction_end(defs);
    // One message stands for both changes; no separate message is sent for 30 or for 40.
    EXPECT_EQ(heard.messages, (std::vector<std::string>{"defaultupdatetransaction"}));
    EXPECT_EQ(size_of(p, 1), 40);
    EXPECT_EQ(size_of(p, 3), 40);
    // Applied one by one, the first change would take boxes 1 and 3 from 10 to 30, and the second
    // would then find box 2 at 30 as well and move it to 40. Compared once with the starting value
    // of 10, only boxes 1 and 3 qualify.
    EXPECT_EQ(size_of(p, 2), 30) << "judged against the value before the transaction (10), not 30";
    object_free(p);
}

TEST(NamedDefaults, DefinitionsFromTheClass) {
    init();
    t_object* defs = defaults_getinstance();
    t_attr* size = defaults_class_attr_get(defs, S("kitest_thing"), S("size"));
    ASSERT_TRUE(size);
    // A default is named after its class and attribute joined by an underscore, and defaults_sym
    // builds the same symbol without needing the definition.
    EXPECT_EQ(size->name, S("kitest_thing_size"));
    EXPECT_EQ(defaults_sym(S("kitest_thing"), S("size")), S("kitest_thing_size"));
    EXPECT_EQ(object_attr_attr_getlong(defs, size->name, S("category_first")), 0);
    EXPECT_EQ(object_attr_getsym(size, S("category")), S("kitest_thing"));
    EXPECT_EQ(defaults_class_attr_get(defs, S("kitest_thing"), S("depth")), nullptr) << "nodefaultname";
    // A missing defaults object or class name gives a null result, so callers can pass on a failed
    // lookup.
    EXPECT_EQ(defaults_class_attr_get(nullptr, S("kitest_thing"), S("size")), nullptr);
    EXPECT_EQ(defaults_class_attr_get(defs, nullptr, S("size")), nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    char mustfree = 0;
    EXPECT_EQ(defaults_attr_getvalueof(defs, S("nothing"), &ac, &av, &mustfree), -1);
}

TEST(NamedDefaults, ComparisonsAndCarriedDefaults) {
    init();
    t_jpatcher* p = kptest::load_string(kThree);
    t_object* own = (t_object*)object_new(S("nobox"), S("defaults"));
    object_method(own, S("initnameddefault"), S("kitest_thing"), S("size"));
    ASSERT_TRUE(defaults_class_attr_get(own, S("kitest_thing"), S("size")));
    t_atom a;
    atom_setlong(&a, 77);
    object_attr_setvalueof(own, S("kitest_thing_size"), 1, &a);
    // The definition exists and holds 77, but it takes effect only through an object or patcher
    // that stores it.
    EXPECT_EQ(size_of(p, 1), 10) << "a defaults object nobody carries changes nothing";
    object_obex_store(obj(p, 1), S("defaults"), own);
    long ac = 0;
    t_atom* av = nullptr;
    char mustfree = 0;
    // mustfree tells the caller whether the atoms are a copy to release or belong to someone else;
    // it has to be checked after each successful call.
    ASSERT_EQ(defaults_attr_getvalueof(obj(p, 1), S("size"), &ac, &av, &mustfree), 0);
    EXPECT_EQ(atom_getlong(av), 77) << "the object's own defaults object applies";
    if (mustfree) sysmem_freeptr(av);
    ASSERT_EQ(defaults_attr_getvalueof(obj(p, 3), S("size"), &ac, &av, &mustfree), 0);
    EXPECT_EQ(atom_getlong(av), 10) << "others take the global one";
    if (mustfree) sysmem_freeptr(av);
    // Chucking detaches the entry without freeing it, so the test still owns the object and frees
    // it on the next line. Were it left in place, the box would keep a pointer to freed memory.
    object_obex_chuck(obj(p, 1), S("defaults"));
    object_free(own);

    // These are the factory values of shade, so the comparison gives 1.
    t_jrgba grey{0.25, 0.5, 0.75, 1.0};
    EXPECT_EQ(defaults_comparecolor(obj(p, 1), S("shade"), &grey), 1);
    // Only alpha differs, 0.5 against 1.0, which shows that all four components take part in the
    // comparison.
    t_jrgba other{0.25, 0.5, 0.75, 0.5};
    EXPECT_EQ(defaults_comparecolor(obj(p, 1), S("shade"), &other), 0);
    EXPECT_EQ(defaults_comparecolor(obj(p, 1), S("size"), &grey), 0) << "not four atoms";
    EXPECT_EQ(defaults_comparecolor(obj(p, 1), S("shade"), nullptr), 0);
    object_free(p);
}

TEST(NamedDefaults, DefinitionFileLabelsAClassThatArrivesLater) {
    init();
    SearchRoot root({"default-definitions"});
    root.write("default-definitions/late.keldefines",
               R"({"definitions":[{"default":4,"class":"kitest_late","attr":"size"},)"
               R"({"default":2,"class":"kitest_late","attr":"depth","label":"Deep"},)"
               R"({"default":1,"attr":"skipped"}]})");
    // Start-up reads the definition files, so the file has to be written and its search root in
    // place before this call.
    defaults_startup();
    t_object* defs = defaults_getinstance();
    t_attr* size = defaults_class_attr_get(defs, S("kitest_late"), S("size"));
    ASSERT_TRUE(size) << "defined before the class exists";
    EXPECT_EQ(object_attr_getsym(size, S("label")), S(""));
    register_late_class();
    // With no label in the file, one is made when the class registers: the attribute's own label
    // followed by the class name in brackets. It appears on the definition already fetched above,
    // so that pointer stays valid across the registration.
    EXPECT_EQ(object_attr_getsym(size, S("label")), S("Size (kitest_late)"));
    t_attr* depth = defaults_class_attr_get(defs, S("kitest_late"), S("depth"));
    ASSERT_TRUE(depth);
    EXPECT_EQ(object_attr_getsym(depth, S("label")), S("Deep")) << "the file's label stays";
    // The value 4 comes from the file, and registering the class does not replace it.
    EXPECT_EQ(object_attr_getlong(size, S("value")), 4);
}

TEST(NamedDefaults, ChangedDefaultsFileIsWrittenOnlyWhenSomethingChanged) {
    init();
    fs::path file = fs::path(prefs_folder()) / "defaults.keldefaults";
    defaults_shutdown();   // whatever earlier tests changed
    fs::remove(file);
    // The shut-down above may have written a file for earlier changes. With that file removed,
    // this second one has nothing left to save and must not create it again.
    defaults_shutdown();
    EXPECT_FALSE(fs::exists(file)) << "nothing changed: no file";
    set_default(33);
    defaults_shutdown();
    ASSERT_TRUE(fs::exists(file));
    std::string text = kptest::read_file(file.string());
    // The match includes the spaces around the colon, so it depends on the layout the JSON writer
    // uses.
    EXPECT_NE(text.find("\"kitest_thing_size\" : 33"), std::string::npos) << text;
    EXPECT_EQ(text.find("kitest_thing_shade"), std::string::npos) << "factory values are left out";
    // Back to 10 in memory while the file still says 33, so a 33 read after start-up can only have
    // come from the file.
    set_default(10);
    // Read back at start-up: the value returns, and the file is written again at shut-down.
    defaults_startup();
    long ac = 0;
    t_atom* av = nullptr;
    // With a zero count and a null pointer the getter allocates the atoms itself, and the caller
    // frees them.
    object_attr_getvalueof(defaults_getinstance(), S("kitest_thing_size"), &ac, &av);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(av), 33);
    sysmem_freeptr(av);
    // Removed before the shut-down, so that a file found afterwards must be a new one.
    fs::remove(file);
    defaults_shutdown();
    EXPECT_TRUE(fs::exists(file)) << "values read from the file are written back";
    // Leaves the default at 10 and no file on disk; otherwise the next start-up in this process
    // would bring 33 back.
    set_default(10);
    defaults_shutdown();
    fs::remove(file);
}

// The round trip goes from changed values to a skin file, to factory values, and back to the
// changed ones by loading the skin. The box in the patcher follows at each step because it always
// holds the current default.
TEST(NamedDefaults, SkinSavedAndLoadedRestoresEveryDefault) {
    init();
    Reset reset;
    SearchRoot root({"default-settings"});
    t_jpatcher* p = kptest::load_string(kThree);
    t_object* defs = defaults_getinstance();
    set_default(50);
    double blue[4] = {0, 0, 1, 1};
    object_attr_setdouble_array(defs, S("kitest_thing_shade"), 4, blue);
    t_atom name;
    atom_setsym(&name, S("night"));
    object_method_typed(defs, S("saveskin"), 1, &name, nullptr);
    std::string text = kptest::read_file(root.path("default-settings/night.keldefaults"));
    EXPECT_NE(text.find("\"kitest_thing_size\" : 50"), std::string::npos) << text;
    EXPECT_NE(text.find("\"jpatcher_default_sigplcolor\""), std::string::npos) << "every default, changed or not";
    // The box holds 50, the current default, so it counts as unchanged by the user and goes back
    // to 10 with it.
    object_method_typed(defs, S("defaultdefaults"), 0, nullptr, nullptr);
    EXPECT_EQ(size_of(p, 1), 10) << "factory values reach the objects";
    // Reading a four-part colour as a single float gives its first component, here the red of
    // 0.25.
    EXPECT_EQ(object_attr_getfloat(obj(p, 1), S("shade")), 0.25);
    object_method_typed(defs, S("loadskin"), 1, &name, nullptr);
    EXPECT_EQ(size_of(p, 1), 50) << "the skin goes through the setter to the objects";
    double shade[4] = {};
    object_attr_getdouble_array(obj(p, 1), S("shade"), 4, shade);
    // Index 2 is the blue component: 1.0 comes from the skin, where the factory colour has 0.75.
    EXPECT_EQ(shade[2], 1.0);
    // Needed besides Reset, which would leave the shade at blue.
    object_method_typed(defs, S("defaultdefaults"), 0, nullptr, nullptr);
    object_free(p);
}

namespace {
// The text dialog as a person answers it: OK (1) or Cancel (0), with the text typed.
struct DialogAnswer {
    long ok = 0;
    const char* text = "";
    // Each prompt shown is recorded, so the tests can check both its text and how often the dialog
    // opened.
    std::vector<std::string> prompts;
} s_dialog;
} // namespace

// Defined here with C linkage so that the save command gets its answer from s_dialog and no window
// opens.
KEL_EXTERN_C long jdialog_showtext(const char* prompt, const char*, long, char** out) {
    // A std::string cannot be built from a null pointer, hence the test.
    s_dialog.prompts.emplace_back(prompt ? prompt : "");
    if (out) {
        *out = (char*)sysmem_newptr((long)std::strlen(s_dialog.text) + 1);
        std::strcpy(*out, s_dialog.text);
    }
    // The text is handed over on Cancel too, so the return value is the only thing that tells the
    // two answers apart.
    return s_dialog.ok;
}

// "saveskin" without a name asks for one: OK with a name writes that file, Cancel or an
// empty name writes nothing.
TEST(NamedDefaults, SkinSavedUnderTheNameTypedIntoTheDialog) {
    init();
    Reset reset;
    SearchRoot root({"default-settings"});
    t_object* defs = defaults_getinstance();
    set_default(40);
    struct Case {
        long ok;
        const char* text;
        // The name looked for on disk, kept apart from the text because it need not be what was
        // typed.
        const char* file;
        bool written;
    } cases[] = {{1, "dusk", "dusk", true}, {0, "dawn", "dawn", false}, {1, "", "untitled", false}};
    for (const Case& c : cases) {
        // Replaces the whole answer, which also empties the prompts, so the count of one below
        // holds for each case by itself.
        s_dialog = {c.ok, c.text, {}};
        object_method_typed(defs, S("saveskin"), 0, nullptr, nullptr);
        ASSERT_EQ(s_dialog.prompts.size(), 1u) << c.text;
        EXPECT_EQ(s_dialog.prompts[0], "Settings Filename");
        std::string path = root.path(std::string("default-settings/") + c.file + ".keldefaults");
        EXPECT_EQ(fs::exists(path), c.written) << c.text;
        if (c.written) {
            EXPECT_NE(kptest::read_file(path).find("\"kitest_thing_size\" : 40"), std::string::npos);
        }
    }
    object_method_typed(defs, S("defaultdefaults"), 0, nullptr, nullptr);
}

TEST(NamedDefaults, DumpClassWritesDefinitionsAndReportsItsErrors) {
    init();
    struct Case {
        const char* what;
        bool folders;
        const char* classname;
        const char* expected;   // console text, or null for a written file
    };
    const Case cases[] = {
        {"an unknown class", true, "kitest_nosuch", "defaults dump: unknown class kitest_nosuch"},
        {"no definitions folder", false, "kitest_thing", "defaults dump: no default-definitions folder"},
        {"a file that cannot be written", true, "kitest_thing", "writing kitest_thing.keldefines"},
        {"a class named like a path", true, "../kitest_escape", "is not a plain file name"},
        {"a class named with a separator", true, "sub/kitest_escape", "is not a plain file name"},
        {"a known class", true, "kitest_thing", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder in the file's place makes the write fail.
        bool blocked = std::string(c.what).find("cannot be written") != std::string::npos;
        // The parent folder comes before the blocking one inside it.
        std::vector<std::string> dirs;
        if (c.folders) dirs.push_back("default-definitions");
        if (blocked) dirs.push_back("default-definitions/kitest_thing.keldefines");
        // A new root for each case, so a file written by one cannot satisfy or spoil the check of
        // another.
        SearchRoot root(dirs);
        kptest::Capture cap;
        t_atom a;
        atom_setsym(&a, S(c.classname));
        object_method_typed(defaults_getinstance(), S("dumpclass"), 1, &a, nullptr);
        if (c.expected) {
            EXPECT_TRUE(cap.has(c.expected)) << cap.all();
            // From default-definitions, "../kitest_escape" would land here, one level up in the
            // root.
            EXPECT_FALSE(fs::exists(root.path("kitest_escape.keldefines"))) << "nothing outside its folder";
            // "sub/kitest_escape" would need this folder; it must not be created on the way to the
            // error.
            EXPECT_FALSE(fs::exists(root.path("default-definitions/sub")));
            // is_empty throws for a path that does not exist, so the case without the folder is
            // left out. So is the blocked case, whose folder holds the blocking entry.
            if (c.folders && !blocked) {
                EXPECT_TRUE(fs::is_empty(root.path("default-definitions")));
            }
            continue;
        }
        std::string text = kptest::read_file(root.path("default-definitions/kitest_thing.keldefines"));
        // The parsed dictionary owns the array and the entries read from it below, so only the
        // dictionary is freed at the end.
        t_dictionary* d = dictionary_fromjson(text.c_str());
        ASSERT_TRUE(d) << text;
        t_object* arr = nullptr;
        ASSERT_EQ(dictionary_getatomarray(d, S("definitions"), &arr), 0);
        long n = 0;
        t_atom* av = nullptr;
        atomarray_getatoms((t_atomarray*)arr, &n, &av);
        ASSERT_EQ(n, 3) << "every attribute with a default name, in the class's order: " << text;
        auto* first = (t_dictionary*)atom_getobj(av);
        t_symbol* attr = nullptr;
        dictionary_getsym(first, S("attr"), &attr);
        EXPECT_EQ(attr, S("size"));
        EXPECT_NE(text.find("\"label\" : \"Size\""), std::string::npos) << text;
        // Key order is checked in the raw text by first occurrence. A missing "default" key fails
        // as well, since npos is not less than any position.
        EXPECT_LT(text.find("\"default\""), text.find("\"class\"")) << "keys in their order";
        object_free(d);
    }
}

// Each level gets a list of a different length, two atoms for the global entry, three for the
// parent and one for the subpatcher, so the count returned shows which level answered.
TEST(PatcherDefaults, LookupWalksParentsThenTheGlobalEntry) {
    init();
    t_jpatcher* p = kptest::load_string(kThree);
    auto* sub = (t_object*)jpatcher_of(obj(p, 4));
    ASSERT_TRUE(sub);
    t_symbol* name = S("kitest_pdefault");
    // The caller supplies the room for the atoms; the longest list used here has three.
    t_atom buf[4];
    long n = 0;
    EXPECT_EQ(patcher_getdefault(sub, name, &n, buf), -1) << "unknown name";
    t_atom g[2], top[3];
    atom_setlong(g, 1);
    atom_setlong(g + 1, 2);
    for (int i = 0; i < 3; ++i) atom_setsym(top + i, S("t"));
    // The pointer value -1 stands for the global entry and is not an object to be dereferenced.
    EXPECT_EQ(patcher_setdefault((t_object*)-1, name, 2, g), 0);
    ASSERT_EQ(patcher_getdefault(sub, name, &n, buf), 0);
    EXPECT_EQ(n, 2) << "the global entry";
    EXPECT_EQ(patcher_setdefault((t_object*)p, name, 3, top), 0);
    ASSERT_EQ(patcher_getdefault(sub, name, &n, buf), 0);
    EXPECT_EQ(n, 3) << "the parent's entry before the global one";
    EXPECT_EQ(atom_getsym(buf), S("t"));
    atom_setlong(g, 9);
    patcher_setdefault(sub, name, 1, g);
    ASSERT_EQ(patcher_getdefault(sub, name, &n, buf), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(atom_getlong(buf), 9) << "its own entry first";
    EXPECT_EQ(patcher_removedefault(sub, name), 0);
    // Removal does not walk up as the lookup does: the parent and the global level still have
    // entries, yet the subpatcher has none of its own left, so this gives -1.
    EXPECT_EQ(patcher_removedefault(sub, name), -1) << "already gone";
    EXPECT_EQ(patcher_removedefault((t_object*)p, name), 0);
    // The global entry outlives the patcher, so it has to be removed here for the name to be
    // unknown again.
    EXPECT_EQ(patcher_removedefault((t_object*)-1, name), 0);
    EXPECT_EQ(patcher_getdefault(sub, name, &n, buf), -1);
    object_free(p);
}

// A definition may hold its value as an atom array object instead of plain atoms. Reading must
// then unpack the array, and setting must refill it without replacing it.
TEST(NamedDefaults, ADefaultHeldAsAListObject) {
    init();
    t_object* defs = defaults_getinstance();
    t_symbol* name = S("kitest_thing_shade");
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(defs, name, &ac, &av), 0);
    // Copied because the getter's atoms are freed on the next line, while the original value is
    // needed again at the end.
    std::vector<t_atom> before(av, av + ac);
    sysmem_freeptr(av);
    // The definition's value replaced by an atom array of three numbers.
    t_atom three[3];
    for (int i = 0; i < 3; ++i) atom_setfloat(three + i, i + 1);
    t_atomarray* list = atomarray_new(3, three);
    t_atom held;
    atom_setobj(&held, list);
    // This sets the "value" attribute of the definition itself, not the default through its
    // setter, so the array object is stored as it is.
    ASSERT_EQ(object_attr_attr_setvalueof(defs, name, S("value"), 1, &held), 0);
    ac = 0;
    av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(defs, name, &ac, &av), 0);
    ASSERT_EQ(ac, 3) << "the getter gives the list's atoms";
    EXPECT_EQ(atom_getfloat(av + 2), 3);
    sysmem_freeptr(av);
    t_atom two[2];
    atom_setfloat(two, 7);
    atom_setfloat(two + 1, 8);
    object_attr_setvalueof(defs, name, 2, two);
    // Asked of the array made above: it went from three atoms to two, so the setter changed this
    // very object.
    EXPECT_EQ(atomarray_getsize(list), 2) << "the list object takes the new atoms";
    t_jpatcher* p = kptest::load_string(kThree);
    // Starts at 1 so that the 0 expected below proves the call wrote it.
    char mustfree = 1;
    ASSERT_EQ(defaults_attr_getvalueof(obj(p, 1), S("shade"), &ac, &av, &mustfree), 0);
    EXPECT_EQ(mustfree, 0) << "the list's own atoms";
    EXPECT_EQ(ac, 2);
    object_free(p);
    // The plain atoms have to go back before the array is freed, or the definition would be left
    // holding a freed object.
    object_attr_attr_setvalueof(defs, name, S("value"), (long)before.size(), before.data());
    object_free(list);
}

TEST(NamedDefaults, CordColoursFollowThePatchersNamedDefault) {
    init();
    const char* doc = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kptest_add 1","id":"obj-1","patching_rect":[10,10,60,22]}},
 {"box":{"kelclass":"newobj","text":"kptest_add 2","id":"obj-2","patching_rect":[10,60,60,22]}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";
    // Two patchers from the same document: the first keeps following the named default, the second
    // gets a colour of its own.
    t_jpatcher* p = kptest::load_string(doc);
    t_jpatcher* own = kptest::load_string(doc);
    ASSERT_TRUE(p && own);
    double red[4] = {1, 0, 0, 1};
    object_attr_setdouble_array(own, S("default_plcolor"), 4, red);   // the user's own
    t_jpatchline* l = jpatcher_get_firstline(p);
    ASSERT_TRUE(l);
    t_jrgba kel{0.2, 0.2, 0.2, 1.0}, named{0.1, 0.3, 0.5, 1.0}, c{};
    ASSERT_TRUE(defaults_class_attr_get(defaults_getinstance(), S("jpatcher"), S("default_plcolor")));
    ASSERT_EQ(jpatcher_getdefaultcolor(p, S("default_plcolor"), &c), 0);
    // An exact comparison, which works only if the colour is kept in double precision all the way.
    EXPECT_EQ(c.red, 0.2) << "Kel's own colour is the factory default";
    // Setting a cord to the colour that is already its default does not make the colour its own,
    // so owncolor stays 0.
    jpatchline_set_color(l, &kel);
    EXPECT_EQ(l->owncolor, 0);
    double v[4] = {named.red, named.green, named.blue, named.alpha};
    // Changes the global default from 0.2 grey to the named colour; from here on the grey is no
    // longer the default.
    object_attr_setdouble_array(defaults_getinstance(), S("jpatcher_default_plcolor"), 4, v);
    ASSERT_EQ(jpatcher_getdefaultcolor(p, S("default_plcolor"), &c), 0);
    EXPECT_EQ(c.green, 0.3) << "the patcher follows the changed default";
    ASSERT_EQ(jpatcher_getdefaultcolor(own, S("default_plcolor"), &c), 0);
    EXPECT_EQ(c.red, 1.0) << "a patcher with its own colour keeps it";
    jpatchline_set_color(l, &named);
    EXPECT_EQ(l->owncolor, 0) << "equal to the named default: not the cord's own";
    // The same grey that left owncolor at 0 above now sets it to 1. What counts is the default at
    // the moment of setting, not the factory colour.
    jpatchline_set_color(l, &kel);
    EXPECT_EQ(l->owncolor, 1);
    double back[4] = {0.2, 0.2, 0.2, 1.0};
    // Restores the factory colour by hand, since the global default would otherwise stay changed
    // for later tests.
    object_attr_setdouble_array(defaults_getinstance(), S("jpatcher_default_plcolor"), 4, back);
    object_free(p);
    object_free(own);
}
