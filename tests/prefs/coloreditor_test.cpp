// The colour theme editor: its attributes as the theme and the global style give them,
// saving through the text dialog into "customized-interfaces", loading back exactly (a
// linked attribute follows at once), and names that would leave the folder refused.
#include "tests/prefs/style_env.h"

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "ui/widgets/interface/kel_coloreditor.h"
#include "ui/widgets/interface/kel_interface.h"

#include "tests/support/attr_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The text dialog as a person answers it: the name the test chose, or cancelled (null).
static const char* g_answer = nullptr;
// Each entry is the prompt and the suggested text joined with "|", in call order, so a test can
// check both what was asked and how often. SetUp empties it before each test.
static std::vector<std::string> g_asked;
// Stands in for the real dialog. With no answer set it returns 0 and leaves *out untouched;
// otherwise it returns 1 and *out points to a fresh sysmem copy that does not share memory with
// g_answer. Both prompt and text must be non-null, since they go straight into a std::string.
extern "C" long jdialog_showtext(const char* prompt, const char* text, long, char** out) {
    g_asked.push_back(std::string(prompt) + "|" + text);
    if (!g_answer) return 0;
    *out = (char*)sysmem_newptr((long)std::strlen(g_answer) + 1);
    std::strcpy(*out, g_answer);
    return 1;
}

namespace {

namespace fs = std::filesystem;

using keltest::attr_numbers;
using keltest::set_attr_numbers;

// Turns the editor's save path into a POSIX folder name without a trailing file part. An invalid
// path (0) or a failed conversion gives the empty string, so callers add "/" and a leaf name
// themselves.
std::string folder() {
    short path = coloreditor_getsavepath();
    char posix[MAX_PATH_CHARS] = "";
    return path && path_toposix(path, posix) == 0 ? posix : "";
}

// Every test works on the one editor that coloreditor_new returns, with two theme colours of its
// own: kcetest_panel with an off colour and kcetest_flat without.
class ColourEditor : public prefstest::Prefs {
protected:
    // Runs once for the suite. Both colours are registered before coloreditor_initclass, and the
    // tests then expect the class to carry attributes named after them. The argument after the two
    // colours is the flag word: 0 keeps the off colour, 1 drops it.
    static void SetUpTestSuite() {
        styletest::init();
        const t_jrgba on = {0.1, 0.2, 0.3, 1}, off = {0.4, 0.5, 0.6, 1};
        jcolor_new(gensym("kcetest_panel"), &on, &off, 0, "Panel", "Windows");
        jcolor_new(gensym("kcetest_flat"), &on, &off, 1, nullptr, nullptr);
        coloreditor_initclass();
    }
    // The base fixture is set up first, then the dialog state is reset. A test that sets no answer
    // therefore gets a cancelled dialog rather than the name left by the test before it.
    void SetUp() override {
        prefstest::Prefs::SetUp();
        g_answer = nullptr;
        g_asked.clear();
        editor = coloreditor_new();
        ASSERT_NE(editor, nullptr);
    }
    // Borrowed, not owned: the fixture never frees it, and a second coloreditor_new returns the
    // same pointer.
    t_object* editor = nullptr;
};

// Checks the class from three sides: which attributes exist, which of them come from the style,
// and what label and value an off colour gets.
TEST_F(ColourEditor, TheAttributesTheThemeAndStyleGive) {
    EXPECT_EQ(coloreditor_new(), editor) << "one instance";
    EXPECT_EQ(object_findregistered(gensym("nobox"), gensym("__coloreditor__")), editor);
    t_class* c = object_class(editor);
    EXPECT_NE(class_attr_get(c, gensym("kcetest_panel")), nullptr);
    EXPECT_NE(class_attr_get(c, gensym("kcetest_panel_off")), nullptr);
    EXPECT_NE(class_attr_get(c, gensym("kcetest_flat")), nullptr);
    EXPECT_EQ(class_attr_get(c, gensym("kcetest_flat_off")), nullptr) << "flag bit 1: no off colour";
    long n = 0;
    t_symbol** names = nullptr;
    class_attr_getnames(c, &n, &names);
    long style = 0, stylevalued = 0;
    for (long i = 0; i < n; ++i) {
        // No attribute name may contain this prefix anywhere, whichever source the attribute comes
        // from.
        EXPECT_EQ(std::string(names[i]->s_name).find("bgfillcolor_"), std::string::npos) << names[i]->s_name;
        t_symbol* cat = nullptr;
        long ac = 0;
        t_atom* av = nullptr;
        // The category is read as a freshly allocated atom list, so av starts as null for each
        // name and is freed whether or not it held anything. An attribute without a category
        // leaves cat null and is not counted.
        if (class_attr_attr_getvalueof(c, names[i], gensym("category"), &ac, &av) == KEL_ERR_NONE && ac)
            cat = atom_getsym(av);
        if (av) sysmem_freeptr(av);
        if (cat == gensym("Style")) {
            ++style;
            // Opaque black stands for "no value read". One style attribute that differs from it is
            // enough to show that the style's values arrive, while a style colour that really is
            // black does no harm.
            if (attr_numbers(editor, names[i]->s_name) != std::vector<double>{0, 0, 0, 1}) ++stylevalued;
        }
    }
    if (names) sysmem_freeptr(names);
    EXPECT_GT(style, 0) << "the global style's default colours are there";
    EXPECT_GT(stylevalued, 0) << "and read the style's own values";
    long ac = 0;
    t_atom* av = nullptr;
    // The off attribute takes its label from the colour's own: "Panel" becomes "Panel (off)".
    ASSERT_EQ(class_attr_attr_getvalueof(c, gensym("kcetest_panel_off"), gensym("label"), &ac, &av), KEL_ERR_NONE);
    EXPECT_STREQ(atom_getsym(av)->s_name, "Panel (off)");
    sysmem_freeptr(av);
    EXPECT_EQ(attr_numbers(editor, "kcetest_panel_off"), (std::vector<double>{0.4, 0.5, 0.6, 1}));
    EXPECT_EQ(object_method(editor, gensym("inspector_title")), gensym("Interface Colors"));
    EXPECT_EQ(object_method(editor, gensym("inspector_toolbarid")), gensym("coloreditorwindow"));
}

// Snapshots all attributes after a save, overwrites them, loads the file and compares with ==. The
// index i means the same attribute in every loop because all of them use the one names array.
TEST_F(ColourEditor, SavingAndLoadingBackRoundTripsEveryColour) {
    // The long fractions are chosen so that a file written with too few decimals would read back
    // as a different double and fail the exact comparison.
    set_attr_numbers(editor, "kcetest_panel", {0.123456789, 0.25, 0.5, 0.75});
    set_attr_numbers(editor, "kcetest_panel_off", {0.3333333333, 0.6666666667, 0.1, 1});
    g_answer = "mine";
    object_method(editor, gensym("savecolors"));
    // One entry proves that the dialog opened once, and the part after "|" that it suggested
    // "untitled".
    EXPECT_EQ(g_asked, (std::vector<std::string>{"Color Filename|untitled"}));
    // The answer was only "mine", so the ".kelcolors" suffix has to come from the save itself.
    const std::string file = folder() + "/mine.kelcolors";
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_NE(folder().find("customized-interfaces"), std::string::npos);
    long n = 0;
    t_symbol** names = nullptr;
    object_attr_getnames(editor, &n, &names);
    std::vector<std::vector<double>> saved;
    for (long i = 0; i < n; ++i) saved.push_back(attr_numbers(editor, names[i]->s_name));
    // Everything changes, a linked attribute with it; loading puts every colour back.
    t_jpatcher* p = styletest::patcher_with(1);
    t_object* w = styletest::box(p, 0);
    ASSERT_EQ(jcolor_linkcolor(w, gensym("kcetest_panel"), gensym("bgcolor")), KEL_ERR_NONE);
    // Sets every attribute to the same opaque black, so a colour that the load skipped would
    // differ from its snapshot, unless it was black before.
    for (long i = 0; i < n; ++i) set_attr_numbers(editor, names[i]->s_name, {0, 0, 0, 1});
    object_method(editor, gensym("loadcolorfile"), gensym("mine.kelcolors"));
    for (long i = 0; i < n; ++i) EXPECT_EQ(attr_numbers(editor, names[i]->s_name), saved[(size_t)i]) << names[i]->s_name;
    // No queue is run between the load and this check, so the box's bgcolor must follow the theme
    // colour within the load call.
    EXPECT_EQ(styletest::value(w, "bgcolor"), styletest::colour_text(0.123456789, 0.25, 0.5, 0.75)) << "at once";
    if (names) sysmem_freeptr(names);
    object_free(p);
}

// The file mixes one valid key with two that match no attribute. The valid one comes last, so the
// load must carry on past the others.
TEST_F(ColourEditor, ALoadIgnoresKeysWithoutAnAttribute) {
    fs::create_directories(folder());
    std::ofstream(folder() + "/odd.kelcolors")
        << R"({"kcetest_flat_off":[1,0,0,1],"nosuchcolour":[1,1,1,1],"kcetest_flat":[0,1,0,1]})";
    object_method(editor, gensym("loadcolorfile"), gensym("odd.kelcolors"));
    EXPECT_EQ(attr_numbers(editor, "kcetest_flat"), (std::vector<double>{0, 1, 0, 1}));
    t_jrgba on, off;
    ASSERT_EQ(jcolor_getcolor(gensym("kcetest_flat"), &on, &off), KEL_ERR_NONE);
    // The file gives red 1 under kcetest_flat_off. Had it been applied, the off colour's red would
    // be 1 instead of the registered 0.4.
    EXPECT_NE(off.red, 1) << "the entry named NAME_off of a colour without an off colour is ignored";
}

// Covers a parent step, a subfolder, a bare ".." and an empty name for saving, then a parent step
// for loading and a cancelled dialog.
TEST_F(ColourEditor, NamesThatLeaveTheFolderAreRefused) {
    const char* names[] = {"../escape", "sub/dir", "..", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Messages are cleared for each name, so a match below belongs to this name and not to an
        // earlier one.
        posts.clear();
        g_answer = name;
        object_method(editor, gensym("savecolors"));
        EXPECT_FALSE(fs::exists(folder() + "/../escape.kelcolors"));
        EXPECT_FALSE(fs::exists(folder() + "/sub"));
        // The empty name must write nothing either, but no message is required for it.
        if (*name) {
            EXPECT_TRUE(posts.contains(std::string("a colour file name must not hold \"/\" or \"..\": ") + name));
        }
    }
    posts.clear();
    object_method(editor, gensym("loadcolorfile"), gensym("../../kelpreferences.kelpref"));
    EXPECT_TRUE(posts.contains("a colour file name must not hold \"/\" or \"..\": ../../kelpreferences.kelpref"));
    g_answer = nullptr;   // cancelled: nothing written
    object_method(editor, gensym("savecolors"));
    // "untitled" is the name the dialog suggests, so this is the file that would appear if
    // cancelling were taken as accepting the suggestion.
    EXPECT_FALSE(fs::exists(folder() + "/untitled.kelcolors"));
}

}   // namespace

namespace {

// Three files are in the folder and two are listed: notes.txt lacks the suffix and is left out.
TEST_F(ColourEditor, TheMenuListsTheSavedColourFilesWithoutTheirSuffix) {
    fs::create_directories(folder());
    for (const char* f : {"dark.kelcolors", "light.kelcolors", "notes.txt"}) std::ofstream(folder() + "/" + f) << "{}";
    t_jcommand* c = jcommand_new(gensym("kcetest_load"), gensym("Colours"), gensym("kel"), gensym("kcetest_none"),
                                 gensym("loadcolorfile"), nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, 0, nullptr);
    t_jmenu* m = jmenu_new(gensym("kcetest_menu"), gensym("C"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                           0, nullptr);
    coloreditor_listcolorfiles(nullptr, m, c);
    std::vector<std::string> shown;
    for (long i = 0; i < (long)linklist_getsize(m->items); ++i) {
        auto* it = (t_jmenuitem*)linklist_getindex(m->items, i);
        // Only command items with a text count, so separators or other kinds of item in the menu
        // do not disturb the comparison.
        if (it->kind == JMENUITEM_COMMAND && it->text) shown.emplace_back(it->text->s_name);
    }
    // Sorted because the test does not depend on the order in which the folder is read.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"dark", "light"}));
}

}   // namespace
