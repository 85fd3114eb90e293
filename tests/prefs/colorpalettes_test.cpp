// The colour pop-up's palettes: the list and its order, stepping, storing into user
// palettes and keeping them in the simple preferences, palette files and the import
// guards.
#include "tests/prefs/style_env.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/atomarray.h"
#include "files/kel_path.h"
#include "params/kel_params.h"
#include "prefs/kel_colorpalettes.h"
#include "prefs/kel_style.h"
#include "prefs/prefs_impl.h"

using namespace prefstest;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Gives a path id's absolute folder text. Trailing slashes are stripped so callers can add "/name"
// without doubling the separator.
std::string folder_text(short path) {
    char full[MAX_PATH_CHARS] = "";
    path_toabsolutesystempath(path, "", full);
    std::string s = full;
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// The folder where imported palettes are kept and from which palette files are listed. Asking for
// it goes through the call that makes the user folder, not through the palette code under test.
std::string palettes_dir() { return folder_text(path_userkelfolder_make()) + "/Palettes"; }

std::vector<std::string> names() {
    std::vector<std::string> v;
    for (long i = 0; i < colorpopup_palettecount(); ++i) v.push_back(colorpopup_palettename(i)->s_name);
    return v;
}

// Reaches into a palette's "usercolors" array. The result is borrowed from the palette, so it must
// not be freed or used after the palette is gone. Null means no array, an index outside it, or an
// entry that is not an object.
t_dictionary* slot_of(t_dictionary* palette, long slot) {
    t_object* arr = nullptr;
    if (dictionary_getatomarray(palette, sym("usercolors"), &arr) != 0 || !arr) return nullptr;
    t_atom a;
    if (atomarray_getindex((t_atomarray*)arr, slot, &a) != 0 || a.a_type != A_OBJ) return nullptr;
    return (t_dictionary*)a.a_w.w_obj;
}

// A chooser that answers "getcolorinfo" with what the test puts into it.
struct Chooser {
    // The object header has to be the first field, because the allocated Chooser is handled
    // through a t_object pointer.
    t_object ob;
};
// The atoms the next "getcolorinfo" returns. Empty means that the chooser has no colour to give,
// which clears the slot being stored.
std::vector<t_atom> g_answer;
// Counts "setpalette" messages, so a test can tell whether a step really asked the pop-up to
// redraw its palette.
long g_setpalette = 0;
// Returns the answer through the two out parameters instead of the return value. The list is a new
// sysmem copy at each call, so whoever receives it cannot change g_answer through it. An empty
// answer gives a count of 0 and a null list.
void* chooser_getcolorinfo(Chooser*, t_atom_long, long* ac, t_atom** av) {
    *ac = (long)g_answer.size();
    *av = nullptr;
    if (*ac) {
        *av = (t_atom*)sysmem_newptr(*ac * (long)sizeof(t_atom));
        for (long i = 0; i < *ac; ++i) (*av)[i] = g_answer[i];
    }
    return nullptr;
}
void* chooser_setpalette(Chooser*) {
    ++g_setpalette;
    return nullptr;
}
// The static initialiser registers the class once per process, on the first call, and later calls
// only allocate. The caller frees each object with object_free.
t_object* new_chooser() {
    static t_class* c = [] {
        t_class* k = class_new("kpal_chooser", nullptr, nullptr, sizeof(Chooser), nullptr, 0);
        class_addmethod(k, (method)(void*)chooser_getcolorinfo, "getcolorinfo", A_CANT, 0);
        class_addmethod(k, (method)(void*)chooser_setpalette, "setpalette", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}

// Builds one stored colour: atoms 0 to 3 hold red, green, blue and alpha 1, atoms 4 to 7 repeat
// them, and then come a symbol, an integer and a float. With (1, 0.5, 0) atoms 1 and 5 are both
// 0.5. The vector must have at least 11 atoms for the last write.
std::vector<t_atom> colorinfo(double r, double g, double b) {
    std::vector<t_atom> v(COLORPOPUP_COLORINFO_ATOMS);
    for (int k : {0, 4}) {
        atom_setfloat(&v[k], r);
        atom_setfloat(&v[k + 1], g);
        atom_setfloat(&v[k + 2], b);
        atom_setfloat(&v[k + 3], 1);
    }
    atom_setsym(&v[8], sym("mix with black"));
    atom_setlong(&v[9], 0);
    atom_setfloat(&v[10], 0);
    return v;
}

// Starts each test with no palettes in memory and no Palettes folder on disk. The palettes are not
// built here, so a test can write files first and then call colorpopup_initpalettes.
struct Palettes : styletest::Styles {
    void SetUp() override {
        styletest::Styles::SetUp();
        kelprefs::reset_colorpalettes_for_testing();
        // The path is quoted so that a space in it does not split the shell command. The result is
        // not acted on.
        std::string cmd = "rm -rf '" + palettes_dir() + "'";
        if (system(cmd.c_str()) != 0) {}
        g_answer.clear();
        g_setpalette = 0;
    }
    void TearDown() override {
        // The palette list is dropped before the base fixture tears down what lies beneath it.
        kelprefs::reset_colorpalettes_for_testing();
        styletest::Styles::TearDown();
    }
};

// Checks the names and their order, the three empty user palettes, the two default palettes, and
// that building the list stores nothing.
TEST_F(Palettes, FreshListHoldsTheUserPalettesThenTheDefaultsAndWritesNothing) {
    colorpopup_initpalettes();
    std::vector<std::string> want = {"user palette 1", "user palette 2", "user palette 3", "Rovi Colors 1", "Rovi Colors 2",
                                     "Style Colors"};
    EXPECT_EQ(names(), want);
    for (long i = 0; i < 3; ++i) {
        t_object* arr = nullptr;
        ASSERT_EQ(dictionary_getatomarray(colorpopup_palette(i), sym("usercolors"), &arr), 0);
        EXPECT_EQ(atomarray_getsize((t_atomarray*)arr), COLORPOPUP_SLOTS);
        EXPECT_FALSE(dictionary_hasentry(slot_of(colorpopup_palette(i), 0), sym("colorinfo"))) << "user palettes start empty";
    }
    // The default colours are split in two: the first palette takes colours 0 to 29 and the second
    // starts at 30 and takes the rest, however many the table has.
    struct Case {
        long index;
        long first, count;
    } cases[] = {{3, 0, 30}, {4, 30, rovi_default_color_count() - 30}};
    for (const Case& c : cases) {
        t_dictionary* p = colorpopup_palette(c.index);
        t_atom_long count = -1, ro = 0;
        dictionary_getlong(p, sym("count"), &count);
        dictionary_getlong(p, sym("readonly"), &ro);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(ro, 1);
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(dictionary_getatoms(p, sym("colors"), &ac, &av), 0);
        // "colors" is a flat list with four numbers for each colour, so 30 colours make 120 atoms.
        ASSERT_EQ(ac, 4 * c.count);
        // Comparing the last colour catches a wrong start as well as a wrong count. For the first
        // palette it is colour 0 + 30 - 1 = 29, whose red sits at atom 4 * 29 = 116.
        t_jrgba want_last = rovi_default_color_rgba(c.first + c.count - 1);
        EXPECT_DOUBLE_EQ(atom_getfloat(av + 4 * (c.count - 1)), want_last.red);
        EXPECT_DOUBLE_EQ(atom_getfloat(av + 4 * (c.count - 1) + 2), want_last.blue);
    }
    // Gives any queued write its chance to run. Without this the missing file would only show that
    // the write had not happened yet.
    run_queue();
    EXPECT_FALSE(dictionary_hasentry(simpleprefs_dictionary(), sym("userpalettes")));
    EXPECT_FALSE(exists(prefs_file("kelsimplepreferences.json"))) << "nothing is written until a colour is stored";
}

// Counts the filled slots of the built-in style palette, then fills a separate palette from the
// same global style and expects the same number.
TEST_F(Palettes, StylePaletteListsTheGlobalStyleColoursAtMostThirty) {
    colorpopup_initpalettes();
    t_dictionary* style = colorpopup_palette(5);
    ASSERT_EQ(std::string(colorpopup_palettename(5)->s_name), "Style Colors");
    long filled = 0;
    for (long i = 0; i < COLORPOPUP_SLOTS; ++i) {
        long ac = 0;
        t_atom* av = nullptr;
        // A slot without "colorinfo" is an empty one and is skipped, not a failure, because the
        // style may have fewer colours than there are slots.
        if (dictionary_getatoms(slot_of(style, i), sym("colorinfo"), &ac, &av) != 0) continue;
        ++filled;
        ASSERT_EQ(ac, COLORPOPUP_COLORINFO_ATOMS);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(atom_getfloat(av + k), atom_getfloat(av + 4 + k)) << "the colour twice";
        EXPECT_EQ(atom_getsym(av + 8), sym("mix with black"));
    }
    EXPECT_GT(filled, 0);
    // Filling a palette from an object with more than 30 colours stops at the 30th slot.
    t_dictionary* p = dictionary_new();
    colorpopup_initpalette(p, sym("x"));
    colorpopup_setstylecolors((t_object*)style_getglobal(), p);
    // A null object must leave the palette as it was; the count below would drop if this call
    // cleared the slots.
    colorpopup_setstylecolors(nullptr, p);
    long again = 0;
    for (long i = 0; i < COLORPOPUP_SLOTS; ++i) again += dictionary_hasentry(slot_of(p, i), sym("colorinfo")) ? 1 : 0;
    EXPECT_EQ(again, filled);
    // The array ends exactly at COLORPOPUP_SLOTS, so the first index past it finds nothing.
    EXPECT_EQ(slot_of(p, COLORPOPUP_SLOTS), nullptr);
    object_free(p);
}

// Each case gives the start, the direction, the index expected afterwards and the number of
// "setpalette" messages. At either end the index stays and no message is sent.
TEST_F(Palettes, SteppingStopsAtBothEndsAndShowsTheNewPalette) {
    colorpopup_initpalettes();
    t_object* popup = new_chooser();
    long last = colorpopup_palettecount() - 1;
    struct Case {
        long from;
        bool next;
        long want;
        long shown;
    } cases[] = {{0, false, 0, 0}, {0, true, 1, 1}, {last, true, last, 0}, {last, false, last - 1, 1}, {3, true, 4, 1}};
    for (const Case& c : cases) {
        // The start is set anew for each case, so the cases do not depend on each other. The
        // counter is cleared after it and thus counts only the step itself.
        ASSERT_EQ(colorpopup_setcurrentpalette(c.from), 1);
        g_setpalette = 0;
        if (c.next) colorpopup_nextpalette(popup);
        else colorpopup_prevpalette(popup);
        EXPECT_EQ(colorpopup_currentpalette(), c.want) << c.from << (c.next ? " next" : " prev");
        EXPECT_EQ(g_setpalette, c.shown);
        EXPECT_EQ(colorpopup_currentpalettename(), colorpopup_palettename(c.want));
    }
    EXPECT_EQ(colorpopup_setcurrentpalette(last + 1), 0) << "an index outside the list is refused";
    // The last case stepped from 3 to 4, and the refused index must not have moved it.
    EXPECT_EQ(colorpopup_currentpalette(), 4);
    object_free(popup);
}

// The user palettes at 0 to 2 can be written; the defaults and the style palette at 3 to 5 cannot.
// The answer always concerns the current palette, so each case selects one first.
TEST_F(Palettes, ExportIsOfferedOnlyForWritablePalettes) {
    colorpopup_initpalettes();
    struct Case {
        long index;
        long readonly;
    } cases[] = {{0, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}};
    for (const Case& c : cases) {
        colorpopup_setcurrentpalette(c.index);
        EXPECT_EQ(colorpopup_currentpaletteisreadonly(), c.readonly) << colorpopup_palettename(c.index)->s_name;
    }
}

// Follows one colour all the way: stored from a chooser into a slot, saved to the simple
// preferences, written by the queue, then read back after a simulated restart.
TEST_F(Palettes, AStoredColourIsKeptInTheSimplePreferencesAndReadAtTheNextStart) {
    colorpopup_initpalettes();
    t_object* chooser = new_chooser();
    g_answer = colorinfo(1, 0.5, 0);
    colorpopup_setcurrentpalette(3);
    // The target is the current palette, not an argument. The same chooser and slot are refused
    // here and accepted once palette 1 is selected.
    EXPECT_EQ(colorpopup_storecolorinuserpalette(chooser, 2), 0) << "Rovi Colors 1 is read-only";
    colorpopup_setcurrentpalette(1);
    EXPECT_EQ(colorpopup_storecolorinuserpalette(chooser, COLORPOPUP_SLOTS), 0) << "no such slot";
    EXPECT_EQ(colorpopup_storecolorinuserpalette(chooser, 2), 1);
    EXPECT_EQ(colorpopup_storecolorinuserpalette(chooser, 3), 1);
    // Slot 3 was filled just before, so the empty answer has something to clear. Clearing counts
    // as success and returns 1.
    g_answer.clear();
    EXPECT_EQ(colorpopup_storecolorinuserpalette(chooser, 3), 1) << "an empty answer clears the slot";
    EXPECT_FALSE(dictionary_hasentry(slot_of(colorpopup_palette(1), 3), sym("colorinfo")));
    object_free(chooser);

    // Saving only puts the palettes into the preferences dictionary; the file appears when the
    // queue runs.
    colorpopup_saveuserpalettes();
    run_queue();
    std::string text = read_text(prefs_file("kelsimplepreferences.json"));
    EXPECT_NE(text.find("userpalettes"), std::string::npos);
    EXPECT_NE(text.find("mix with black"), std::string::npos);

    // The next run: the simple preferences read again, the palettes built again.
    kelprefs::reset_colorpalettes_for_testing();
    // The order matters: the old dictionary is dropped and read again from the file before the
    // palettes are built, because they take the user colours from it.
    kelprefs::reset_simpleprefs_for_testing();
    simpleprefs_init();
    colorpopup_initpalettes();
    ASSERT_EQ(names().at(1), "user palette 2");
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(slot_of(colorpopup_palette(1), 2), sym("colorinfo"), &ac, &av), 0);
    ASSERT_EQ(ac, COLORPOPUP_COLORINFO_ATOMS);
    // Atom 5 is the green of the second copy of the colour, so the whole list survived and not
    // just its first four numbers.
    EXPECT_DOUBLE_EQ(atom_getfloat(av + 5), 0.5);
    EXPECT_FALSE(dictionary_hasentry(slot_of(colorpopup_palette(1), 3), sym("colorinfo")));
    // The same slot in the first user palette is still empty, which shows that the colour went
    // back to the palette it came from.
    EXPECT_FALSE(dictionary_hasentry(slot_of(colorpopup_palette(0), 2), sym("colorinfo")));
}

// Six files are written and three are listed. The files must be there before
// colorpopup_initpalettes, which reads the folder.
TEST_F(Palettes, PaletteFilesOfTheUserFolderAreListedAfterTheDefaults) {
    std::string dir = palettes_dir();
    // The box with the varname "label" supplies the palette's name and no colour. The four boxes
    // after it give three colours: red, one plain white and a half transparent blue.
    write_text(dir + "/a.kelpat", R"({"patcher": {"boxes": [
        {"box": {"varname": "label", "text": "Warm"}},
        {"box": {"bgcolor": [1, 0, 0, 1]}},
        {"box": {"text": "no colour"}},
        {"box": {"bgcolor": "red"}},
        {"box": {"bgcolor": [0, 0, 1, 0.5]}}]}})");
    // Without a label box the file name itself becomes the palette's name, and an empty list of
    // boxes is still a valid palette.
    write_text(dir + "/b.kelpat", R"({"patcher": {"boxes": []}})");
    // Builds 31 empty slots, more than a palette may hold, so the whole file is left out instead
    // of being cut short.
    std::string slots = "[";
    for (int i = 0; i < 31; ++i) slots += std::string(i ? "," : "") + "{}";
    write_text(dir + "/big.kelpalette", R"({"label": "Big", "usercolors": )" + slots + "]}");
    write_text(dir + "/mine.kelpalette", R"({"label": "Mine", "usercolors": [{}, {"colorinfo": [0, 1, 0, 1, 0, 1, 0, 1, "mix with black", 0, 0.0]}]})");
    // A palette file without "usercolors" is not listed, although its label is fine.
    write_text(dir + "/plain.kelpalette", R"({"label": "Plain"})");
    write_text(dir + "/broken.kelpat", "{\"patcher\": ");
    colorpopup_initpalettes();
    std::vector<std::string> got = names();
    // At least the six built-in palettes must be there, or begin() + 6 below would run past the
    // end.
    ASSERT_GE(got.size(), 6u);
    std::vector<std::string> files(got.begin() + 6, got.end());
    // The files are compared as a sorted list, so the order in which the folder is read does not
    // matter.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Mine", "Warm", "b.kelpat"}));
    for (long i = 6; i < colorpopup_palettecount(); ++i) {
        if (std::string(colorpopup_palettename(i)->s_name) != "Warm") continue;
        t_dictionary* p = colorpopup_palette(i);
        t_atom_long count = 0;
        dictionary_getlong(p, sym("count"), &count);
        EXPECT_EQ(count, 3);
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(dictionary_getatoms(p, sym("colors"), &ac, &av), 0);
        std::vector<double> want = {1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0.5};
        ASSERT_EQ(ac, (long)want.size());
        for (long k = 0; k < ac; ++k) EXPECT_DOUBLE_EQ(atom_getfloat(av + k), want[k]) << k;
    }
}

// Each refused import must return -1, add nothing to the list and stop short of the Palettes
// folder. The one good file then shows that the same folder does work.
TEST_F(Palettes, ImportRefusesCraftedNamesAndOversizedContents) {
    colorpopup_initpalettes();
    std::string elsewhere = folder_text(path_userkelfolder_make()) + "/elsewhere";
    write_text(elsewhere + "/good.kelpalette", R"({"label": "Good", "usercolors": [{}]})");
    // Trailing spaces keep the JSON valid, so this file can only be refused for its size of more
    // than a million bytes.
    std::string huge(1100000, ' ');
    write_text(elsewhere + "/huge.kelpalette", R"({"label": "Huge", "usercolors": [{}]})" + huge);
    // Twelve plain numbers, where a stored colour has eleven atoms with a symbol in ninth place.
    write_text(elsewhere + "/wide.kelpalette",
               R"({"label": "Wide", "usercolors": [{"colorinfo": [1,2,3,4,5,6,7,8,9,10,11,12]}]})");
    write_text(elsewhere + "/.hidden.kelpalette", R"({"label": "Hidden", "usercolors": [{}]})");
    short path = 0;
    char leaf[MAX_PATH_CHARS];
    // Only the folder id is wanted from this call; the imports below pass their own file names.
    ASSERT_EQ(path_frompathname((elsewhere + "/good.kelpalette").c_str(), &path, leaf), 0);
    long before = colorpopup_palettecount();
    // The first two names lead to files that exist, so it is the name that is refused and not a
    // failed open. The last one has a proper name but no file.
    struct Case {
        const char* name;
        long want;
    } cases[] = {{"../elsewhere/good.kelpalette", -1}, {".hidden.kelpalette", -1}, {"a/b.kelpalette", -1},
                 {"bad\nname.kelpalette", -1},       {"", -1},                   {"huge.kelpalette", -1},
                 {"wide.kelpalette", -1},            {"missing.kelpalette", -1}};
    for (const Case& c : cases) EXPECT_EQ(colorpopup_importpalettefile(c.name, path), c.want) << c.name;
    EXPECT_EQ(colorpopup_palettecount(), before) << "nothing refused is listed";
    EXPECT_FALSE(exists(palettes_dir() + "/huge.kelpalette"));

    EXPECT_EQ(colorpopup_importpalettefile("good.kelpalette", path), 0);
    EXPECT_EQ(colorpopup_palettecount(), before + 1);
    // A new palette is added at the end, so its index is the old count.
    EXPECT_EQ(std::string(colorpopup_palettename(before)->s_name), "Good");
    ASSERT_TRUE(exists(palettes_dir() + "/good.kelpalette")) << "kept for the next start";
    // Importing from the Palettes folder itself returns 1 rather than 0: the file is already in
    // place, so the list must not grow a second time.
    short own = colorpopup_getpalettesavepath();
    EXPECT_EQ(colorpopup_importpalettefile("good.kelpalette", own), 1) << "already listed from the Palettes folder";
    EXPECT_EQ(colorpopup_palettecount(), before + 1);
}

} // namespace
