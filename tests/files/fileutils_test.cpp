// Dialogs behind their seam, remembered folders, type lists, preference files and versions.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "kernel/kel_text.h"
#include "tests/support/post_capture.h"

using keltest::FilesTest;

namespace {

// Needs four characters, so short codes are written out with their spaces, as in "ab  ".
t_fourcc fc(const char* s) { return KEL_FOURCC(s[0], s[1], s[2], s[3]); }

// A chooser that answers from a script and records what it was asked.
struct FakeChooser {
    // The hook is a plain function pointer with no place for an object, so script and record are
    // static and shared by all tests. SetUp resets them except chosen, which a test sets itself
    // when the folder matters.
    static inline long answer = 0;
    static inline short chosen = 0;
    static inline std::vector<t_kel_dialog_request> asked;
    static inline std::vector<std::string> defaults;
    static inline std::string name_given = "chosen.kelpat";
    static long run(const t_kel_dialog_request* req, char* name, short* path, t_fourcc* type) {
        asked.push_back(*req);
        // The saved request holds only a pointer to the default name. The text is copied now,
        // because what it points to may change once the dialog is over.
        defaults.push_back(req->defaultname ? req->defaultname : "");
        // A non-zero answer stands for a cancelled dialog: it is passed on and the outputs stay
        // untouched.
        if (answer) return answer;
        if (name && req->kind != KEL_DIALOG_FOLDER) strcpy(name, name_given.c_str());
        *path = chosen;
        // Answers with the preselected type, so a test can see that the preset went into the
        // dialog and came out again as the chosen type. JSON stands in when nothing is
        // preselected.
        if (type) *type = req->selectedtype ? req->selectedtype : fc("JSON");
        return 0;
    }
};

class Dialogs : public FilesTest {
protected:
    void SetUp() override {
        // Must come first: it makes the private tree and starts the library that the calls below
        // rely on.
        FilesTest::SetUp();
        fileutils_forgetdialogpaths();
        FakeChooser::asked.clear();
        FakeChooser::defaults.clear();
        FakeChooser::answer = 0;
        FakeChooser::name_given = "chosen.kelpat";
        fileutils_setdialogsuppress(0);
        // The earlier hook is kept for TearDown to put back, so the fake does not answer dialogs
        // of tests outside this class.
        old = fileutils_setdialoghook(&FakeChooser::run);
    }
    void TearDown() override { fileutils_setdialoghook(old); }
    // XDG_CONFIG_HOME must be set, as a string cannot be made from a null pointer.
    std::string prefsfile(const char* name) { return std::string(getenv("XDG_CONFIG_HOME")) + "/kel/" + name; }
    t_kel_dialog_fn old = nullptr;
};

TEST_F(Dialogs, SuppressedDialogsAnswerOneWithoutAsking) {
    fileutils_setdialogsuppress(1);
    char name[MAX_FILENAME_CHARS] = "x";
    short path = 0;
    t_fourcc type = 0;
    short p2 = 0;
    // Suppressed dialogs give the same 1 as a cancelled one, so callers need no separate case for
    // it. The fake would have answered 0, and its empty list shows that it was not reached.
    EXPECT_EQ(open_dialog(name, &path, &type, nullptr, 0), 1);
    EXPECT_EQ(saveasdialog_extended(name, &path, &type, &type, 1), 1);
    EXPECT_EQ(saveas_dialog(name, &path, &p2), 1);
    EXPECT_EQ(getfolder(&path), 1);
    EXPECT_TRUE(FakeChooser::asked.empty());
    fileutils_setdialogsuppress(0);
}

// A chosen name longer than the caller's buffer would be cut into the name of
// another file: the dialog counts as cancelled and says why.
TEST_F(Dialogs, ANameTooLongForTheCallerIsRefused) {
    keltest::PostCapture posts;
    FakeChooser::name_given = std::string(MAX_FILENAME_CHARS + 20, 'n') + ".kelpat";
    char name[MAX_FILENAME_CHARS] = "keep";
    short path = 0;
    t_fourcc type = 0;
    EXPECT_EQ(open_dialog(name, &path, &type, nullptr, 0), 1);
    // The caller's buffer keeps its old text; a cut name in it could be taken for a real choice.
    EXPECT_STREQ(name, "keep");
    EXPECT_EQ(posts.texts(POST_KIND_ERROR).size(), 1u);
    // The longest name that still fits: with its closing zero it fills the buffer exactly.
    FakeChooser::name_given = std::string(MAX_FILENAME_CHARS - 1, 'n');
    EXPECT_EQ(open_dialog(name, &path, &type, nullptr, 0), 0);
    EXPECT_EQ(std::strlen(name), size_t(MAX_FILENAME_CHARS - 1));
}

TEST_F(Dialogs, PromptsAndMessagesReachTheirOwnDialog) {
    EXPECT_STREQ(open_promptset("Open which?"), "Open which?");
    EXPECT_STREQ(open_messageset("Pick a patcher"), "Pick a patcher");
    EXPECT_STREQ(saveas_promptset("Save as"), "Save as");
    EXPECT_STREQ(saveas_messageset("Name it"), "Name it");
    char name[MAX_FILENAME_CHARS] = "x";
    short path = 0;
    t_fourcc type = 0;
    short bin = 0;
    // Joins the texts of the last request, so one comparison shows both and a text that reached
    // the wrong dialog stands out.
    auto texts = [] {
        const t_kel_dialog_request& r = FakeChooser::asked.back();
        return std::string(r.prompt) + "|" + r.message;
    };
    ASSERT_EQ(open_dialog(name, &path, &type, nullptr, 0), 0);
    EXPECT_EQ(texts(), "Open which?|Pick a patcher");
    ASSERT_EQ(saveas_dialog(name, &path, &bin), 0);
    EXPECT_EQ(texts(), "Save as|Name it");
    // A null text clears the one it sets and leaves the others.
    EXPECT_STREQ(open_messageset(nullptr), "");
    EXPECT_STREQ(saveas_promptset(nullptr), "");
    // The prompt set before the first dialog is still there, so texts last until they are changed
    // and are not used up by one dialog.
    ASSERT_EQ(open_dialog(name, &path, &type, nullptr, 0), 0);
    EXPECT_EQ(texts(), "Open which?|");
    ASSERT_EQ(saveas_dialog(name, &path, &bin), 0);
    EXPECT_EQ(texts(), "|Name it");
    // The two texts still set are cleared, because they would otherwise show up in later dialogs.
    open_promptset(nullptr);
    saveas_messageset(nullptr);
}

TEST_F(Dialogs, OpenDialogUsesAndRecordsTheKey) {
    short a = id(""), b = path_new_fromposix(mkdir("b").c_str());
    // The key starts with folder a and the fake then chooses b, so the start folder and the folder
    // remembered afterwards cannot be mistaken for each other.
    fileutils_savedialogpath(fc("Xkey"), a, 0);
    dialog_setkey(fc("Xkey"));
    FakeChooser::chosen = b;
    char name[MAX_FILENAME_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    ASSERT_EQ(open_dialog(name, &path, &type, nullptr, 0), 0);
    EXPECT_STREQ(name, "chosen.kelpat");
    EXPECT_EQ(path, b);
    ASSERT_EQ(FakeChooser::asked.size(), 1u);
    EXPECT_EQ(FakeChooser::asked[0].startpath, a) << "starts in the key's folder";
    EXPECT_EQ(FakeChooser::asked[0].numtypes, -1) << "no types: every type";
    short remembered = 0;
    ASSERT_EQ(fileutils_getdialogpath(fc("Xkey"), &remembered), 0);
    EXPECT_EQ(remembered, b);
    // The key is used once.
    FakeChooser::asked.clear();
    // The starting folder is put back to 0, so a start in b could only come from the key being
    // applied a second time.
    open_setpath(0);
    open_dialog(name, &path, &type, nullptr, 0);
    EXPECT_EQ(FakeChooser::asked[0].startpath, 0);
}

TEST_F(Dialogs, ACancelledKeyIsNotWrittenAndKeysArePadded) {
    short a = id("");
    // The key is given with two letters and looked up below as "ab  ": short keys are filled with
    // spaces to four characters. In the saved text it appears without them.
    ASSERT_EQ(fileutils_setdialogpath(gensym("ab"), gensym(dir.c_str())), 0);
    short got = 0;
    ASSERT_EQ(fileutils_getdialogpath(fc("ab  "), &got), 0);
    EXPECT_EQ(got, a);
    FakeChooser::answer = 1;
    // This key belongs to a dialog that is cancelled, so no folder is recorded for it, and it must
    // be missing both from the saved text and after reading back.
    dialog_setkey(fc("cncl"));
    char name[MAX_FILENAME_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    EXPECT_EQ(open_dialog(name, &path, &type, nullptr, 0), 1);
    ASSERT_EQ(fileutils_saveprefs(), 0);
    std::string text = read(prefsfile("keldialogpaths.txt"));
    // Folders are saved as the start-up volume's name, a colon and the full name, in quotes.
    EXPECT_NE(text.find("kel setdialogpath ab \"" + std::string(path_getboot()) + ":" + dir + "\";"), std::string::npos) << text;
    EXPECT_EQ(text.find("cncl"), std::string::npos) << text;
    // Read back at start-up, also with spaces in the name.
    std::string spaced = mkdir("with space; and semicolon");
    // In the saved text a space parts words and a semicolon ends a message, so this name survives
    // only if the quotes are honoured when it is read.
    fileutils_setdialogpath(gensym("spc "), gensym(spaced.c_str()));
    ASSERT_EQ(fileutils_saveprefs(), 0);
    // The remembered folders are dropped first, so what is found after fileutils_init can only
    // come from the file.
    fileutils_forgetdialogpaths();
    fileutils_init();
    ASSERT_EQ(fileutils_getdialogpath(fc("ab  "), &got), 0);
    EXPECT_EQ(got, a);
    ASSERT_EQ(fileutils_getdialogpath(fc("spc "), &got), 0);
    EXPECT_EQ(got, path_new_fromposix(spaced.c_str()));
    EXPECT_EQ(fileutils_getdialogpath(fc("cncl"), &got), -1);
}

TEST_F(Dialogs, SaveDialogsPresetAndReportTheType) {
    FakeChooser::chosen = id("");
    // TEXT is second in the list offered below, so finding it selected shows that the preset was
    // used and not simply the first type.
    saveas_setselectedtype(fc("TEXT"));
    saveas_autoextension(1);
    t_fourcc types[2] = {fc("JSON"), fc("TEXT")};
    char name[MAX_FILENAME_CHARS] = "untitled";
    short path = 0;
    t_fourcc type = 0;
    ASSERT_EQ(saveasdialog_extended(name, &path, &type, types, 2), 0);
    EXPECT_EQ(FakeChooser::asked[0].selectedtype, fc("TEXT"));
    EXPECT_EQ(FakeChooser::asked[0].autoextension, 1);
    EXPECT_EQ(FakeChooser::defaults[0], "untitled");
    EXPECT_EQ(type, fc("TEXT"));
    saveas_autoextension(0);
    // The old save dialog: binary chosen gives format 2.
    short format = 1;
    ASSERT_EQ(saveas_dialog(name, &path, &format), 0);
    EXPECT_EQ(FakeChooser::asked[1].numtypes, 2);
    EXPECT_EQ(FakeChooser::asked[1].selectedtype, fc("kelb"));
    // The fake hands back the preselected type, which is "kelb" here, and the dialog turns that
    // into 2. The start value 1 shows that the format was really written.
    EXPECT_EQ(format, 2);
    // The folder dialog remembers under "fold".
    FakeChooser::chosen = id("");
    short folder = 0;
    // No key is set before this call, so getfolder must supply "fold" by itself when it records
    // the chosen folder.
    ASSERT_EQ(getfolder(&folder), 0);
    short fold = 0;
    ASSERT_EQ(fileutils_getdialogpath(fc("fold"), &fold), 0);
    EXPECT_EQ(fold, id(""));
}

TEST_F(Dialogs, TypeLists) {
    // Room for 16 codes; the fullest mask used here, 0x7f, gives 15.
    t_fourcc types[16];
    short n = -1;
    // Each bit of the mask adds a group of types. Bits 0x1 and 0x2 together give nine, with those
    // of the lower bit first.
    typelist_make(types, 0x3, &n);
    ASSERT_EQ(n, 9);
    EXPECT_EQ(types[0], fc("iLaX"));
    EXPECT_EQ(types[1], fc("JSON"));
    EXPECT_EQ(types[8], fc("mPak"));
    typelist_make(types, 0x7f, &n);
    EXPECT_EQ(n, 15);
    typelist_make(types, 0, &n);
    EXPECT_EQ(n, 0);
    // The array still holds codes from the call before, but the count of 0 decides. A caller that
    // filters by an empty list therefore filters nothing.
    EXPECT_EQ(typelist_included(fc("anyx"), types, n), 1) << "an empty list includes every type";
    typelist_make(types, 0x4, &n);
    EXPECT_EQ(typelist_included(fc("kl@c"), types, n), 1);
    EXPECT_EQ(typelist_included(fc("TEXT"), types, n), 0);
}

// The preferences folder, once known, is answered from the folder table; one removed
// meanwhile is made again when asked with "create" and is no folder without it, and a
// file put in its place is never taken for it.
TEST_F(Dialogs, APreferencesFolderRemovedDuringTheRunIsMadeAgainOrRefused) {
    const std::string folder = std::string(getenv("XDG_CONFIG_HOME")) + "/kel";
    short first = 0, again = 0;
    ASSERT_EQ(preferences_path(nullptr, 1, &first), 0);
    ASSERT_EQ(preferences_path(nullptr, 0, &again), 0);
    EXPECT_EQ(again, first);
    // Removed without the library being told, so its folder table still has an entry for a folder
    // that is gone.
    std::filesystem::remove_all(folder);
    // Knowing the id is not enough: the folder must still be on disk, or the call fails when it
    // may not create it.
    EXPECT_EQ(preferences_path(nullptr, 0, &again), -1);
    { std::ofstream(folder) << "not a folder"; }
    EXPECT_EQ(preferences_path(nullptr, 0, &again), -1);
    // Asking to create does not help while a file has the name. The file is left for its owner to
    // remove, as the test does next.
    EXPECT_EQ(preferences_path(nullptr, 1, &again), -1);
    std::filesystem::remove(folder);
    ASSERT_EQ(preferences_path(nullptr, 1, &again), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    char p[MAX_PATH_CHARS];
    ASSERT_EQ(path_toposix(again, p), 0);
    // The full name is compared and not the id, since the folder made again need not have the id
    // of the first.
    EXPECT_EQ(std::string(p), folder);
}

TEST_F(Dialogs, TextPreferenceFilesRoundTripAndRefuseOtherMessages) {
    short prefs = 0;
    ASSERT_EQ(preferences_path(nullptr, 1, &prefs), 0);
    EXPECT_EQ(std::string(getenv("XDG_CONFIG_HOME")) + "/kel", [&] {
        char p[MAX_PATH_CHARS];
        path_toposix(prefs, p);
        return std::string(p);
    }());
    std::string folder = mkdir("pref folder");
    t_binbuf* b = textpreferences_open();
    textpreferences_add(b, "ss", gensym("setdialogpath"), gensym("zz"));
    // The second argument has one letter for each value that follows, s for a symbol and l for a
    // long, and the two must match. textpreferences_add puts "kel" in front of the message, while
    // textpreferences_addraw writes its words as given, which makes the next line a message to
    // "other".
    textpreferences_add(b, "sss", gensym("setdialogpath"), gensym("tp"), gensym(folder.c_str()));
    textpreferences_addraw(b, "ssl", gensym("other"), gensym("quit"), 1L);
    textpreferences_add(b, "s", gensym("quit"));
    textpreferences_addrect(b, "windowrect", 1, 2, 3, 4);
    ASSERT_EQ(textpreferences_close(b, "test.txt", prefs), 0);
    std::string text = read(prefsfile("test.txt"));
    EXPECT_NE(text.find("kel windowrect 1 2 3 4"), std::string::npos) << text;
    // The folders are forgotten so that the lookups below depend on the file alone.
    fileutils_forgetdialogpaths();
    keltest::PostCapture cap;
    EXPECT_EQ(textpreferences_read("test.txt", prefs, 0), 0) << "a path other than 0 reads nothing";
    short got = 0;
    // The call answered 0 and still read nothing, so its result does not tell whether any
    // preference was taken in.
    EXPECT_EQ(fileutils_getdialogpath(fc("tp  "), &got), -1);
    EXPECT_EQ(textpreferences_read("test.txt", 0, 0), 0);
    ASSERT_EQ(fileutils_getdialogpath(fc("tp  "), &got), 0);
    EXPECT_EQ(got, path_new_fromposix(folder.c_str()));
    // Lines that are refused are reported one by one and do not stop the reading: setdialogpath
    // took effect although other messages in the same file were turned away.
    EXPECT_TRUE(cap.contains("test.txt: ignoring a line that is not a message to kel"));
    EXPECT_TRUE(cap.contains("test.txt: ignoring kel quit: not a preference message"));
    EXPECT_TRUE(cap.contains("test.txt: ignoring kel windowrect: not a preference message"));
    cap.clear();
    EXPECT_EQ(textpreferences_read("missing.txt", 0, 1), -1);
    EXPECT_TRUE(cap.contains("textprefernces_default: not longer supported"));
}

// A preference file is current text even while old message text is being read elsewhere:
// the quoted folder name with a space stays one word.
TEST_F(Dialogs, TextPreferencesReadQuotesWhileTheOldReaderIsOn) {
    short prefs = 0;
    ASSERT_EQ(preferences_path(nullptr, 1, &prefs), 0);
    std::string folder = mkdir("pref folder");
    // Written by hand and not through textpreferences_add, so the test fixes the text form itself:
    // a quoted name with a space and a closing semicolon.
    std::string line = "kel setdialogpath qt \"" + folder + "\";\n";
    FILE* f = fopen(prefsfile("quoted.txt").c_str(), "w");
    ASSERT_TRUE(f);
    fputs(line.c_str(), f);
    fclose(f);
    fileutils_forgetdialogpaths();
    // The setter answers the earlier setting, so 0 means that the old reader was off until now.
    ASSERT_EQ(cmdlex_setoldreadatom(1), 0);
    EXPECT_EQ(textpreferences_read("quoted.txt", 0, 0), 0);
    // Reads the setting and resets it in one call: 1 shows that the old reader was still on after
    // the file was read, and the 0 passed in turns it off for later tests.
    EXPECT_EQ(cmdlex_setoldreadatom(0), 1) << "the old reader's own setting is left as it was";
    // This setter answers the earlier value as well; a hold that was still in place would show as
    // non-zero.
    EXPECT_EQ(loader_setdisablesetoldreadatom(0), 0) << "the hold is released after the read";
    short got = 0;
    ASSERT_EQ(fileutils_getdialogpath(fc("qt  "), &got), 0);
    EXPECT_EQ(got, path_new_fromposix(folder.c_str()));
}

TEST_F(Dialogs, PreferenceSubfolders) {
    short prefs = 0;
    ASSERT_EQ(preferences_path(nullptr, 1, &prefs), 0);
    short sub = 0;
    // Without the create argument a missing subfolder is an error and is not made.
    EXPECT_EQ(preferences_subpath("sub-not-there", prefs, 0, &sub), -1);
    ASSERT_EQ(preferences_subpath("sub", prefs, 1, &sub), 0);
    EXPECT_LT(sub, 0);
    // Leaving the preferences folder is refused even when creating is allowed.
    EXPECT_EQ(preferences_subpath("../escape", prefs, 1, &sub), -1);
}

TEST(SemVer, CompareTable) {
    // Parts compare as numbers, so 1.2.10 comes after 1.2.9 and 2.0.0 before 10.0.0, where
    // comparing text would turn both round. A release comes after its own prerelease, and the
    // build part after the plus sign does not count.
    struct Case { const char* a; const char* b; long cmp; } cases[] = {
        {"1.2.3", "1.2.3-beta", 1},   {"1.2.10", "1.2.9", 1},       {"1.0.0-alpha", "1.0.0-gamma", 0},
        {"1.0.0-rc.1", "1.0.0-rc.2", -1}, {"1.0.0+b1", "1.0.0+b2", 0}, {"2.0.0", "10.0.0", -1},
        {"1.2.3", "1.2.3", 0},         {"0.9.9", "1.0.0", -1},
    };
    for (const auto& c : cases) {
        t_semver a, b;
        ASSERT_EQ(semver_parse(c.a, &a), 0) << c.a;
        ASSERT_EQ(semver_parse(c.b, &b), 0) << c.b;
        long r = semver_compare(&a, &b);
        // Only the sign of the result has a meaning, so it is reduced to -1, 0 or 1 before
        // comparing.
        EXPECT_EQ(r > 0 ? 1 : r < 0 ? -1 : 0, c.cmp) << c.a << " vs " << c.b;
        // Swapping the two versions must turn the sign round, which a sort needs in order to give
        // a stable order.
        long back = semver_compare(&b, &a);
        EXPECT_EQ(back > 0 ? 1 : back < 0 ? -1 : 0, -c.cmp) << c.b << " vs " << c.a;
        semver_free(&a);
        semver_free(&b);
    }
}

TEST(SemVer, Validity) {
    // One digit more than a part may have. The whole text stays far below the length limit, so
    // validity passes and only the parsing fails.
    std::string long_digits(51, '1');
    // Valid: the character set and the length only; parsing also wants digit parts of at most 50.
    struct Case { std::string text; long valid, parses; } cases[] = {
        {"1.2.3", 1, 1}, {"1.2.3-beta.1+build", 1, 1}, {"1.2", 1, 1}, {"1.2.3.4", 1, 1},
        {"a.b.c", 1, 0}, {"1.2." + long_digits, 1, 0}, {"1.2.3_x", 0, 0}, {"1 2 3", 0, 0},
        {std::string(256, '1'), 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(semver_is_valid(c.text.c_str()) ? 1 : 0, c.valid) << c.text;
        t_semver v;
        memset(&v, 0, sizeof v);
        long r = semver_parse(c.text.c_str(), &v);
        EXPECT_EQ(r == 0 ? 1 : 0, c.parses) << c.text;
        // Only a version that parsed is freed; after a failure there is nothing for the caller to
        // release.
        if (r == 0) semver_free(&v);
    }
    t_semver v;
    ASSERT_EQ(semver_parse("4.5.6-pre+meta", &v), 0);
    EXPECT_EQ(v.major, 4);
    EXPECT_EQ(v.minor, 5);
    EXPECT_EQ(v.patch, 6);
    // The minus and plus signs only separate the parts and are not kept in them.
    EXPECT_STREQ(v.prerelease, "pre");
    EXPECT_STREQ(v.build, "meta");
    semver_free(&v);
}

} // namespace

#include "data/dictionary.h"
#include "kernel/kel_eventcontext.h"

namespace {

TEST(DeviceFiles, TheFirstPatcherOfADeviceLoadIsTheLowLoadOne) {
    // This test has no fixture, so it calls files_root itself to start the library before gensym
    // and the dictionary are used.
    keltest::files_root();
    t_object* a = reinterpret_cast<t_object*>(gensym("patcher-a"));   // only compared, never used
    t_object* b = reinterpret_cast<t_object*>(gensym("patcher-b"));
    EXPECT_EQ(fileutils_get_bkld_info(), nullptr);
    EXPECT_EQ(fileutils_is_lowload_bkld(a), 0) << "no device file is being loaded";
    t_dictionary* d = dictionary_new();
    eventcontext_begin(EVENTCONTEXT_CLASSLOAD, 1027, d, nullptr);
    // The inner context has no dictionary and is of another kind, so the search must pass over it
    // to reach d in the class load outside it.
    eventcontext_begin(EVENTCONTEXT_UI, 0, nullptr, nullptr);   // found from the innermost outward
    EXPECT_EQ(fileutils_get_bkld_info(), d);
    // The first patcher asked about is remembered: a answers 1 each time and b answers 0. After a
    // null, which answers 1 itself, the next patcher counts as first, so b then gets 1 and a gets
    // 0.
    struct Step { t_object* patcher; long answer; } steps[] = {{a, 1}, {a, 1}, {b, 0}, {nullptr, 1}, {b, 1}, {a, 0}};
    for (const auto& s : steps) EXPECT_EQ(fileutils_is_lowload_bkld(s.patcher), s.answer);
    // One end for each begin. Both must come before d is freed, because an open class load context
    // hands out d itself.
    eventcontext_end();
    eventcontext_end();
    EXPECT_EQ(fileutils_get_bkld_info(), nullptr);
    object_free(d);
}

} // namespace
