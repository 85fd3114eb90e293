// The dialog module and the platform panels under it, answered by the test switch
// and by the suppression flag, without showing anything: alert answers, the text
// dialog, the save panel's formats and type, the open panels' modes, records and name
// filters, and the name-and-password dialog's buffers.
#include "app/kel_app.h"
#include "ui/platform/kel_dialogs.h"
#include "data/linklist.h"
#include "files/kel_fileformat.h"
#include "tests/support/post_capture.h"
#include "tests/support/temp_home.h"
#include "ui/widgets/dialogs/kel_jdialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the dialog functions without a screen by putting the user's answer in the environment
// variable KEL_TEST_DIALOGS: a button word, a path or typed text. A test sets the answer, calls a
// dialog and checks the result together with the output buffers, which start with marker values so
// that an untouched output can be told from a written one. The answer, the suppression flag and
// the format table are shared by the whole process, so the fixture resets them around the tests.
// An answer holds for later calls until it is replaced or unset.
const t_fourcc TEXT = KEL_FOURCC_S("TEXT"), FOLD = KEL_FOURCC_S("fold"), JSON = KEL_FOURCC_S("JSON"),
               AAAA = KEL_FOURCC_S("AAAA"), BBBB = KEL_FOURCC_S("BBBB"), CCCC = KEL_FOURCC_S("CCCC"),
               ZZZZ = KEL_FOURCC_S("ZZZZ");

// Two formats declare AAAA; one entry has no name; one format has no extension.
const char* kTable = R"([
  {"name": "Alpha", "ostypes": ["AAAA"], "extensions": ["aa"]},
  {"name": "Beta", "ostypes": ["BBBB", "AAAA"], "extensions": ["bb", "b2"]},
  {"ostypes": ["CCCC"], "extensions": ["cc"]},
  {"name": "Dee", "ostypes": [], "extensions": []}
])";

// Set once for the suite, before any SetUp runs; the folder of each test is built below it.
std::string g_home;

// Modules are started once for the suite, while the folder, format table, flag and switch are
// renewed for each test, so tests do not depend on their order.
class DialogModule : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_home = keltest::make_temp_home("kel-dialogs");
        mess_init();
        obex_init();
        path_init();
        // The formats of a fresh process: an application an earlier test made added its own.
        fileformat_shutdown();
        fileformat_init();
        m_obj_init();
    }
    std::string dir;
    // The folder is named after the running test and emptied first, so leftovers cannot satisfy a
    // check. The flag is cleared here because TearDown leaves it alone and a test that stops at a
    // failed ASSERT may leave it at 1.
    void SetUp() override {
        dir = g_home + "/t/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        ASSERT_EQ(cocoa_utils_setdocumenttypes(kTable), 0);
        g_kel_testing_dialogsuppress = 0;
        unsetenv("KEL_TEST_DIALOGS");
    }
    // Removes the switch and the test's format table, so that neither leaks into tests of other
    // suites in the same process.
    void TearDown() override {
        unsetenv("KEL_TEST_DIALOGS");
        cocoa_utils_setdocumenttypes(nullptr);
    }
    // The last argument of setenv makes a new answer replace the old one. The text is copied into
    // the environment, so a temporary string is fine.
    static void answer(const std::string& a) { setenv("KEL_TEST_DIALOGS", a.c_str(), 1); }
    // The name may hold subfolders, which are made first. The temporary stream closes at the end
    // of its statement, so the file is complete on disk before its path is returned.
    std::string touch(const std::string& name) {
        std::string p = dir + "/" + name;
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p) << "x";
        return p;
    }
    // Gives the test folder's path id, the form in which the dialogs report where a file lies. The
    // folder must exist already, which SetUp sees to.
    short folder() { return path_new_fromposix(dir.c_str()); }
};

TEST_F(DialogModule, AlertAnswersByButton) {
    // The answer numbers do not follow the button order: 1 is the first button, 3 the second and 2
    // the third. An ending without a usable button gives 2 if there is a third title and 3 if it
    // is empty or null, so "cancel" gives 2 beside "Don't Save" but 3 beside "". The field e2
    // enables the second button.
    struct Case {
        const char* press;
        const char *b1, *b2, *b3;
        long e2;
        long answer;
    } cases[] = {
        {"ok", "Save", "Cancel", "Don't Save", 1, 1},
        {"button2", "Save", "Cancel", "Don't Save", 1, 3},
        {"button3", "Save", "Cancel", "Don't Save", 1, 2},
        {"cancel", "Save", "Cancel", "Don't Save", 1, 2},   // any other ending
        {"button3", "Save", "Cancel", "", 1, 3},            // an empty third title
        {"cancel", "Save", "Cancel", "", 1, 3},
        {"button2", "Yes", "No", "Cancel", 1, 3},
        {"button3", "Yes", "No", "Cancel", 1, 2},
        {"ok", "OK", nullptr, nullptr, 1, 1},
        {"button2", "OK", nullptr, nullptr, 1, 3},          // no such button: the alert is dismissed
        {"button2", "Save", "Cancel", "Don't Save", 0, 2},  // a disabled button cannot be pressed
        {"/some/file", "Save", "Cancel", nullptr, 1, 1},    // a path: the default button
    };
    // Created before the first alert, so the texts of all the alerts below are kept for the two
    // checks at the end.
    keltest::PostCapture capture;
    for (const Case& c : cases) {
        answer(c.press);
        EXPECT_EQ(cocoa_utils_advise(nullptr, "Question", nullptr, c.b1, c.b2, c.b3, 1, c.e2, 1), c.answer)
            << c.press << " " << c.b1 << " " << (c.b2 ? c.b2 : "-") << " " << (c.b3 ? c.b3 : "-") << " enabled " << c.e2;
    }
    // The alert family asks with its own buttons.
    answer("button3");
    EXPECT_EQ(wind_advise(nullptr, "Save changes to %s before closing?", "a.kelpat"), 2);   // Don't Save
    EXPECT_EQ(advise("Really?"), 2);                                                         // Cancel
    answer("button2");
    EXPECT_EQ(wind_advise(nullptr, "Save changes?"), 3);
    // The same "button2" answer is in force for both calls, so the 0 of the second comes from its
    // null text and not from the button.
    EXPECT_EQ(advise_explain("Text", "Why", "OK", nullptr, nullptr), 3);
    EXPECT_EQ(advise_explain(nullptr, "Why", "OK", nullptr, nullptr), 0);
    // Without a panel, the text and the explanation reach the console.
    EXPECT_TRUE(capture.contains("Save changes to a.kelpat before closing?"));
    EXPECT_TRUE(capture.contains("Text: Why"));
}

TEST_F(DialogModule, TheCancelButtonIsFoundByItsTitleWhereverItStands) {
    struct Case {
        const char *b1, *b2, *b3;
        int index;
    } cases[] = {
        {"Save", "Cancel", "Don't Save", 1},
        {"Yes", "No", "Cancel", 2},
        {"Cancel", nullptr, nullptr, 0},
        {"OK", nullptr, nullptr, -1},
        {"Save", "Don't Save", nullptr, -1},
        {"Save", "cancel", "", -1},   // the title as written: another word is no Cancel
    };
    for (const Case& c : cases) {
        const char* titles[3] = {c.b1, c.b2, c.b3};
        // The index counts from 0 and is -1 when no title matches, unlike the answer numbers of
        // the alert. Null and empty titles are passed over, and case matters: "cancel" does not
        // match.
        EXPECT_EQ(keldialogs::alert_cancel_index(titles), c.index) << c.b1 << " " << (c.b2 ? c.b2 : "-") << " " << (c.b3 ? c.b3 : "-");
    }
}

// SetUp has removed the switch, so nothing answers the alert and the first button's 1 comes back.
// With a null text the explanation is posted by itself, without the "Text: " kind of prefix.
TEST_F(DialogModule, AlertWithoutSwitchOrDisplayTakesTheFirstButton) {
    keltest::PostCapture capture;
    EXPECT_EQ(cocoa_utils_advise(nullptr, nullptr, "only this", "Save", "Cancel", "Don't Save", 1, 1, 1), 1);
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"only this"});
}

TEST_F(DialogModule, TextDialogAnswers) {
    struct Case {
        const char* press;   // null: no switch and no display
        const char* initial;
        long result;
        const char* text;    // null: nothing stored
    } cases[] = {
        {"ok", "initial words", 1, "initial words"},
        {"ok", "", 1, ""},
        {"typed instead", "initial", 1, "typed instead"},
        {"cancel", "initial", 0, nullptr},
        {"button2", "initial", 0, nullptr},
        {nullptr, "initial", 0, nullptr},
    };
    for (const Case& c : cases) {
        if (c.press) answer(c.press);
        else unsetenv("KEL_TEST_DIALOGS");
        // The address of a local marks the output as unwritten. A null start could not tell a
        // dialog that stored null from one that stored nothing.
        char untouched = 0;
        char* out = &untouched;
        EXPECT_EQ(cocoa_utils_textdialog(nullptr, c.initial, 0, &out), c.result) << (c.press ? c.press : "(none)");
        // After a cancel the pointer still leads to the local variable, so this path must leave
        // before the free below.
        if (!c.text) {
            EXPECT_EQ(out, &untouched);
            continue;
        }
        ASSERT_NE(out, &untouched);
        EXPECT_STREQ(out, c.text);
        // The block is sized to the text and its closing zero: "typed instead" takes 14 bytes and
        // an empty text 1.
        EXPECT_EQ(sysmem_ptrsize(out), (long)std::strlen(c.text) + 1);
        // The stored text belongs to the caller, who frees it.
        sysmem_freeptr(out);
    }
}

// The switch holds one file path for the whole test, and the same calls run with the flag on and
// then off, so a difference in results comes from the flag.
TEST_F(DialogModule, SuppressionAnswersAtOnceExceptForTwoDialogs) {
    std::string file = touch("chosen.txt");
    answer(file);
    t_fourcc types[] = {TEXT};
    struct Result {
        long getfile, choosefolder, savefile, showtext, boxeditor, multi, password;
    };
    // Each dialog result is kept rather than checked here, since the expected values differ
    // between the two runs. The text and the list are freed when one was handed out, which covers
    // a suppressed call that leaves its pointer null.
    auto run = [&] {
        Result r{};
        char name[MAX_FILENAME_CHARS] = "";
        short path = 0;
        t_fourcc type = 0;
        r.getfile = jdialog_getfile(name, &path, &type, types, 1, 0, "", "Open");
        r.choosefolder = jdialog_choosefolder(&path, 0);
        r.savefile = jdialog_savefile(name, &path, &type, types, 1, 0, "x.txt", "", "", 0);
        char* text = nullptr;
        r.showtext = jdialog_showtext("Prompt", "t", 0, &text);
        if (text) sysmem_freeptr(text);
        r.boxeditor = jdialog_boxeditorwindow(nullptr, nullptr, "Title", "t", 0, nullptr);
        t_linklist* list = nullptr;
        r.multi = jdialog_open_dialog_multi(&list, 0, nullptr, 0);
        if (list) object_free(list);
        char user[512] = "me", pass[512] = "secret";
        r.password = jdialog_getnameandpassword(user, pass);
        return r;
    };
    g_kel_testing_dialogsuppress = 1;
    Result on = run();
    EXPECT_EQ(on.getfile, -1);
    EXPECT_EQ(on.choosefolder, -1);
    EXPECT_EQ(on.savefile, -1);
    // Suppression looks like a cancel here: 0, where the other suppressed dialogs give -1.
    EXPECT_EQ(on.showtext, 0);
    EXPECT_EQ(on.boxeditor, -1);
    EXPECT_EQ(on.multi, 0);      // not suppressed
    EXPECT_EQ(on.password, 1);   // not suppressed
    g_kel_testing_dialogsuppress = 0;
    Result off = run();
    EXPECT_EQ(off.getfile, 0);
    EXPECT_EQ(off.choosefolder, 0);   // the file's folder
    EXPECT_EQ(off.savefile, 0);
    // The path in the switch counts as typed text for this dialog, so it is confirmed.
    EXPECT_EQ(off.showtext, 1);
    EXPECT_EQ(off.boxeditor, -1);     // no box, no view
    EXPECT_EQ(off.multi, 0);
    EXPECT_EQ(off.password, 1);
}

TEST_F(DialogModule, MessagesShowTheTextDialogAndSetSuppression) {
    t_object* kel = kel_globalobject();
    ASSERT_NE(kel, nullptr);
    answer("typed");
    keltest::PostCapture capture;
    t_atom av[2];
    atom_setsym(av, gensym("Name?"));
    atom_setsym(av + 1, gensym("first"));
    // The first argument is the prompt and the second the starting text. The switch says "typed",
    // so that replaces "first" in the posted text.
    typedmess(kel, gensym("testdialog"), 2, av);
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"result is 1", "and text is typed"}));
    // The comparisons below take the full list of captured lines, so earlier ones have to go
    // first.
    capture.clear();
    t_atom one;
    atom_setlong(&one, 1);
    typedmess(kel, gensym("testing_dialogsuppress"), 1, &one);
    typedmess(kel, gensym("testdialog"), 2, av);
    // The switch still says "typed", so the 0 and the absent text line are due to the flag that
    // the message has just set.
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"result is 0"});
    // The file layer's own dialogs are suppressed too.
    char name[MAX_FILENAME_CHARS] = "";
    short path = 0;
    kel_jdialog_install(0);
    EXPECT_EQ(open_dialog(name, &path, nullptr, nullptr, 0), 1);
    capture.clear();
    typedmess(kel, gensym("testing_dialogsuppress"), 0, nullptr);   // no argument: 0
    EXPECT_EQ(g_kel_testing_dialogsuppress, 0);
    typedmess(kel, gensym("testdialog"), 2, av);
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"result is 1", "and text is typed"}));
}

// The result is a set of bits: 1 for a file type, 2 for "fold", and 4 added when no types are
// given, so {FOLD, TEXT} is 3 and an empty list is 4 + 1 = 5. Just the first n codes count, which
// is why {FOLD, TEXT} with n = 1 gives 2. A negative n gives 0, not the 5 of an empty list.
TEST_F(DialogModule, OpenModeBits) {
    t_fourcc fold[] = {FOLD}, both[] = {FOLD, TEXT}, text[] = {TEXT, JSON};
    struct Case {
        const t_fourcc* types;
        short n;
        long mode;
    } cases[] = {
        {nullptr, 0, 5}, {fold, 0, 5}, {fold, 1, 2}, {both, 2, 3}, {text, 2, 1}, {both, 1, 2}, {both, -1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(jdialog_openmode(c.types, c.n), c.mode) << "n " << c.n;
}

// A record's type follows the extension: "txt" gives TEXT, "kelpat" gives JSON, an unknown
// extension gives 0, and a folder gives FOLD.
TEST_F(DialogModule, MultipleOpenRecords) {
    struct Case {
        std::string chosen;
        const char* name;
        t_fourcc type;
    } cases[] = {
        {touch("notes.txt"), "notes.txt", TEXT},
        {touch("a.kelpat"), "a.kelpat", JSON},
        {touch("plain.zzz9"), "plain.zzz9", 0},
        {dir, "", FOLD},   // a folder: an empty name
    };
    short id = folder();
    for (const Case& c : cases) {
        answer(c.chosen);
        // A pointer that is neither null nor valid shows that the call replaces it, with a new
        // list on success or with null on cancel. It must not be read or freed before that.
        t_linklist* list = (t_linklist*)1;
        ASSERT_EQ(jdialog_open_dialog_multi(&list, 0, nullptr, 0), 0);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(linklist_getsize(list), 1);
        auto* rec = (t_chosenfile*)linklist_getindex(list, 0);
        EXPECT_STREQ(rec->name, c.name);
        EXPECT_EQ(rec->type, c.type) << c.chosen;
        // For a file the id is that of the folder holding it. The folder row has an empty name and
        // skips this check.
        if (*c.name) {
            EXPECT_EQ(rec->path, id);
        }
        EXPECT_EQ(linklist_getflags(list), 4) << "the list frees its records as plain memory";
        // The list belongs to the caller. Freeing it frees its records too, so rec is not to be
        // used after this.
        object_free(list);
    }
    answer("cancel");
    t_linklist* list = (t_linklist*)1;
    EXPECT_EQ(jdialog_open_dialog_multi(&list, 0, nullptr, 0), 1);
    EXPECT_EQ(list, nullptr);
    // A chosen item that is not there is refused, not handed out half made.
    answer(dir + "/gone.txt");
    keltest::PostCapture capture;
    // The call still reports success, so a caller has to be ready for a list of size 0.
    ASSERT_EQ(jdialog_open_dialog_multi(&list, 0, nullptr, 0), 0);
    EXPECT_EQ(linklist_getsize(list), 0);
    object_free(list);
}

TEST_F(DialogModule, SingleOpenAndFolderOutputs) {
    std::string file = touch("score.kelpat");
    short id = folder();
    // Recognisable starting values, so that the cancel below can be seen to leave all three
    // outputs alone.
    char name[MAX_FILENAME_CHARS] = "unchanged";
    short path = 77;
    t_fourcc type = 77;
    answer("cancel");
    EXPECT_EQ(jdialog_getfile(name, &path, &type, nullptr, 0, id, "", "Open"), 1);
    EXPECT_STREQ(name, "unchanged");
    EXPECT_EQ(path, 77);
    EXPECT_EQ(type, 77u);
    answer(file);
    // The start folder is 0 this time, so the id checked next has to come from the chosen path.
    EXPECT_EQ(jdialog_getfile(name, &path, &type, nullptr, 0, 0, "", "Open"), 0);
    EXPECT_STREQ(name, "score.kelpat");
    EXPECT_EQ(path, id);
    EXPECT_EQ(type, JSON);
    EXPECT_EQ(jdialog_getfile(name, &path, nullptr, nullptr, 0, 0, "", nullptr), 0) << "the type pointer may be null";
    // "ok" answers a folder panel with its start folder, a file panel with nothing.
    answer("ok");
    // Set back to 0, since path already equals id from the call above and the check would pass
    // without a write.
    path = 0;
    EXPECT_EQ(jdialog_choosefolder(&path, id), 0);
    EXPECT_EQ(path, id);
    // A file panel has no default file to confirm, so "ok" ends like a cancel, with 1.
    EXPECT_EQ(jdialog_getfile(name, &path, &type, nullptr, 0, id, "", "Open"), 1);
}

TEST_F(DialogModule, FormatNamesAndCodes) {
    // Formats come in table order, then the one whose first extension fits the proposed name moves
    // to the front: AAAA is declared by Alpha and Beta, so "x.bb" gives Beta, Alpha. "b2" is
    // Beta's second extension and moves nothing. A leading 0 code empties the whole list, even
    // with AAAA after it.
    struct Case {
        std::vector<t_fourcc> types;
        const char* proposed;
        std::vector<std::string> formats;
    } cases[] = {
        {{}, "x.aa", {}},
        {{0, AAAA}, nullptr, {}},
        {{TEXT}, "x.txt", {}},                         // "TEXT" alone offers no formats
        {{AAAA}, nullptr, {"Alpha", "Beta"}},           // both declare the code
        {{AAAA}, "x.bb", {"Beta", "Alpha"}},            // the proposed name's extension first
        {{AAAA}, "x.b2", {"Alpha", "Beta"}},            // only a first extension counts
        {{AAAA}, "x.aa", {"Alpha", "Beta"}},
        {{AAAA}, "noextension", {"Alpha", "Beta"}},
        {{ZZZZ}, nullptr, {"ZZZZ"}},                    // undeclared: its own text
        {{CCCC}, nullptr, {"CCCC"}},                    // declared without a name
        {{TEXT, BBBB}, "x.bb", {"Beta", "TEXT"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keldialogs::save_formats(c.types.data(), (short)c.types.size(), c.proposed), c.formats)
            << (c.proposed ? c.proposed : "(none)") << " " << c.types.size();

    EXPECT_STREQ(cocoa_utils_cfbundletype_extension("Beta"), "bb");
    // An empty string stands both for a format without extensions and for an unknown name, so a
    // caller cannot tell the two apart.
    EXPECT_STREQ(cocoa_utils_cfbundletype_extension("Dee"), "");
    EXPECT_STREQ(cocoa_utils_cfbundletype_extension("Nobody"), "");
    // A format's first code is the one used: Beta gives BBBB although it declares AAAA too. A
    // missing code or an unknown name gives 0.
    EXPECT_EQ(cocoa_utils_cfbundletype_to_ostype("Beta"), BBBB);
    EXPECT_EQ(cocoa_utils_cfbundletype_to_ostype("Dee"), 0u);
    EXPECT_EQ(cocoa_utils_cfbundletype_to_ostype("ZZZZ"), 0u);
    // Text is fitted to four characters: a short one is filled with spaces at the end, a long one
    // is cut, so "TEXTUAL" becomes "TEXT".
    EXPECT_EQ(cocoa_utils_string_to_ostype("TEX"), KEL_FOURCC_S("TEX "));
    EXPECT_EQ(cocoa_utils_string_to_ostype("TEXTUAL"), TEXT);
    EXPECT_EQ(cocoa_utils_string_to_ostype(""), KEL_FOURCC_S("    "));
    t_symbol** names = nullptr;
    long count = 0;
    cocoa_utils_ostype_to_cfbundletypes(ZZZZ, &names, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(names[0], gensym("ZZZZ"));
    // The array of names is the caller's to free; the symbols in it are not freed with it.
    sysmem_freeptr(names);
    // The table must be a JSON list at the top level; an object is refused with -1.
    EXPECT_EQ(cocoa_utils_setdocumenttypes("{\"not\": \"a list\"}"), -1);
}

TEST_F(DialogModule, SaveOutputs) {
    short id = folder();
    // The stored type follows the format the panel opened with, not the chosen name. For {AAAA,
    // BBBB} and "x.bb" Beta comes first, so BBBB is stored although AAAA leads the codes;
    // "other.name" still gets Alpha's AAAA.
    struct Case {
        std::vector<t_fourcc> types;
        const char* proposed;
        const char* chosen;   // in the test's folder
        long result;
        t_fourcc type;
    } cases[] = {
        {{TEXT}, "a.txt", "a.txt", 0, TEXT},            // no formats offered: the first code
        {{ZZZZ}, "z", "z.zz", 0, 0},                    // an undeclared format has no code
        {{AAAA, BBBB}, "x.bb", "new.bb", 0, BBBB},      // the panel opened with Beta
        {{AAAA}, "x.aa", "other.name", 0, AAAA},
    };
    for (const Case& c : cases) {
        answer(dir + "/" + c.chosen);
        char name[MAX_FILENAME_CHARS] = "";
        short path = 0;
        // Starts at 1 because one row expects 0, which an unwritten variable would otherwise
        // match.
        t_fourcc type = 1;
        EXPECT_EQ(jdialog_savefile(name, &path, &type, c.types.data(), (short)c.types.size(), id, c.proposed, "", "", 0),
                  c.result);
        EXPECT_STREQ(name, c.chosen);   // the file need not exist
        EXPECT_EQ(path, id);
        EXPECT_EQ(type, c.type) << c.chosen;
    }
    // "ok" saves the proposed name where the panel opens; cancel touches nothing.
    t_fourcc types[] = {TEXT};
    char name[MAX_FILENAME_CHARS] = "keep";
    short path = 5;
    t_fourcc type = 6;
    answer("cancel");
    // A cancelled save gives -1, whereas the open panel in SingleOpenAndFolderOutputs gives 1.
    EXPECT_EQ(jdialog_savefile(name, &path, &type, types, 1, id, "p.txt", "", "", 0), -1);
    EXPECT_STREQ(name, "keep");
    EXPECT_EQ(path, 5);
    EXPECT_EQ(type, 6u);
    answer("ok");
    EXPECT_EQ(jdialog_savefile(name, &path, &type, types, 1, id, "p.txt", "", "", 0), 0);
    EXPECT_STREQ(name, "p.txt");
    EXPECT_EQ(path, id);
    // A name the 512-byte buffer cannot hold is refused.
    answer(dir + "/" + std::string(600, 'n'));
    keltest::PostCapture capture;
    EXPECT_EQ(jdialog_savefile(name, &path, &type, types, 1, id, "p.txt", "", "", 0), -1);
    // The name from the save before is still there, so the refused one was not written even in
    // part.
    EXPECT_STREQ(name, "p.txt");
}

TEST_F(DialogModule, PatternsAndFilters) {
    char out[KEL_PATTERNS_MAX];
    t_fourcc json[] = {JSON}, both[] = {TEXT, JSON};
    cocoa_utils_typestopatterns(json, 1, out);
    EXPECT_STREQ(out, "*.kelpat,*.kelhelp");
    // With a count of 0 the buffer is still written, which removes the patterns of the call
    // before.
    cocoa_utils_typestopatterns(both, 0, out);
    EXPECT_STREQ(out, "");
    cocoa_utils_typestopatterns(both, 2, out);
    // Patterns follow the order of the codes, so TEXT's come first and JSON's last.
    EXPECT_EQ(keldialogs::filters_from_patterns(out).front(), "*.txt");
    EXPECT_EQ(keldialogs::filters_from_patterns(out).back(), "*.kelhelp");
    // Semicolons, colons and commas all separate, spaces around a pattern are dropped, and empty
    // parts between separators vanish.
    EXPECT_EQ(keldialogs::filters_from_patterns(" *.a ; :*.b,, *.c"), (std::vector<std::string>{"*.a", "*.b", "*.c"}));
    EXPECT_TRUE(keldialogs::filters_from_patterns(" ;,: ").empty());

    touch("score.kelpat");
    // In capitals, to show that "*.kelhelp" matches without regard to case.
    touch("HELP.KELHELP");
    touch("notes.txt");
    // The pattern has to fit the end of the name, so ".kelpat" in the middle does not count.
    touch("lookalike.kelpat.bak");
    fs::create_directories(dir + "/folder");
    fs::create_directories(dir + "/device.klo");   // a package: a folder that stands for one file
    // Links are judged by what they lead to. "tofile" has no extension of its own but is shown
    // because it ends at score.kelpat, "tolink" reaches the same file in two steps, and "totext"
    // is hidden like notes.txt.
    fs::create_symlink(dir + "/folder", dir + "/tofolder");
    fs::create_symlink(dir + "/score.kelpat", dir + "/tofile");
    fs::create_symlink(dir + "/notes.txt", dir + "/totext");
    fs::create_symlink(dir + "/tofile", dir + "/tolink");   // a chain
    fs::create_symlink(dir + "/missing.kelpat.x", dir + "/dangling");
    std::vector<std::string> filters = keldialogs::filters_from_patterns("*.kelpat,*.kelhelp");
    // The two flags are the expected answers without and with packages. They differ for device.klo
    // alone, which is hidden as a file that fits no filter but shown once packages are let
    // through.
    struct Case {
        const char* item;
        bool shown;
        bool shown_with_packages;
    } cases[] = {
        {"score.kelpat", true, true},     {"HELP.KELHELP", true, true}, {"notes.txt", false, false},
        {"lookalike.kelpat.bak", false, false}, {"folder", true, true}, {"device.klo", false, true},
        {"tofolder", true, true},         {"tofile", true, true},       {"totext", false, false},
        {"tolink", true, true},           {"dangling", false, false},
    };
    for (const Case& c : cases) {
        std::string p = dir + "/" + c.item;
        EXPECT_EQ(keldialogs::filter_shows(filters, p, false), c.shown) << c.item;
        EXPECT_EQ(keldialogs::filter_shows(filters, p, true), c.shown_with_packages) << c.item;
        EXPECT_TRUE(keldialogs::filter_shows({}, p, false)) << "no filters: every item, " << c.item;
    }
}

TEST_F(DialogModule, NameAndPasswordBuffers) {
    // The buffers serve as input and output, and the dialogs are given no size, so each has to
    // hold 512 bytes.
    char name[512], password[512];
    char remember = 1;
    auto fill = [&](const std::string& n, const std::string& p) {
        std::snprintf(name, sizeof name, "%s", n.c_str());
        std::snprintf(password, sizeof password, "%s", p.c_str());
    };
    fill("me", "secret");
    answer("cancel");
    // A cancel gives 0 and leaves both texts and the remember flag as they were.
    EXPECT_EQ(jdialog_getnameandpasswordandremember(name, password, &remember), 0);
    EXPECT_STREQ(name, "me");
    EXPECT_STREQ(password, "secret");
    EXPECT_EQ(remember, 1);
    answer("ok");
    EXPECT_EQ(jdialog_getnameandpassword(name, password), 1);
    EXPECT_STREQ(name, "me");
    EXPECT_STREQ(password, "secret");
    // A full buffer comes back whole.
    fill(std::string(511, 'n'), "");
    // 511 characters and the closing zero fill the 512 bytes exactly, the longest name that fits.
    EXPECT_EQ(jdialog_getnameandpasswordandremember(name, password, &remember), 1);
    EXPECT_EQ(std::string(name), std::string(511, 'n'));
    // Both dialogs are bound by name for components that fetch them.
    EXPECT_EQ((void*)gensym("name+password")->s_thing, (void*)&jdialog_getnameandpassword);
    EXPECT_EQ((void*)gensym("name+password+remember")->s_thing, (void*)&jdialog_getnameandpasswordandremember);
    // Headless without the switch nothing can be typed: not confirmed.
    unsetenv("KEL_TEST_DIALOGS");
    // The buffers still hold a name, so the 0 shows that existing contents alone do not count as a
    // confirmation.
    EXPECT_EQ(jdialog_getnameandpassword(name, password), 0);
}

} // namespace
