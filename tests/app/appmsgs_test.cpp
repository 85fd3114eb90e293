// The global object's browser, refresh, file, option, theme, diagnostic and legacy
// messages, sent to "kel" as a patcher sends them: what they reply to a receiver,
// what they post, and what they refuse.
#include "app/kel_app.h"
#include "app/kel_patcherclasses.h"
#include "app/kel_appmsgs.h"
#include "ui/view/kel_patcherview.h"
#include "files/kel_collective.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "data/atomarray.h"
#include "data/dictionary.h"
#include "data/hashtab.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_loader.h"
#include "objects/kel_objects.h"
#include "patcher/jpatcher.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "sched/sched_seam.h"
#include "tests/support/message_recorder.h"
#include "tests/support/post_capture.h"
#include "ui/widgets/interface/kel_interface.h"

#include <gtest/gtest.h>

#include <cstring>

#include "console/kel_controller.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The recorder object bound to the symbol "r" appends here, so a message that names r as its
// receiver leaves its answer as text, such as "float 60.". SetUp empties the list before a test;
// within one test the replies of several messages add up in order.
std::vector<std::string> g_replies;

// URLs handed to rec_launcher, in call order. g_launch_answer is what the recorder returns next: 0
// counts as launched, and any other value comes back in the posted error, as the 3 in "err = 3".
std::vector<std::string> g_launched;
long g_launch_answer = 0;
// Takes the place of the real browser launcher, so the tests using it start no browser. It stays
// installed for the whole suite; a test that wants the real launcher takes it out and must put it
// back.
long rec_launcher(const char* url) {
    g_launched.push_back(url);
    return g_launch_answer;
}

// A box class answering "understands" for "bang" only, and an object whose
// "subpatcher" hands out two subpatchers by index.
t_class* s_newobj_stub = nullptr;
// The answer goes into rv, since the return value is an error code. With no argument the && stops
// before av is read, and the answer is 0.
t_kel_err stub_understands(t_object*, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    atom_setlong(rv, ac > 0 && atom_getsym(av) == gensym("bang"));
    return 0;
}
// Both stay null until LegacyPatcherTests fills them with the recorder and the box itself.
t_object* g_subs[2] = {nullptr, nullptr};
// A missing index becomes 99, which lies past both entries and so answers a null object. Indexes 0
// and 1 give the two entries and 2 gives null, which is how a caller counting upward finds the
// end.
t_kel_err stub_subpatcher(t_object*, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    long i = ac > 0 ? (long)atom_getlong(av) : 99;
    atom_setobj(rv, i < 2 ? g_subs[i] : nullptr);
    return 0;
}

// Sets up the kernel, the classes and the symbol bindings once per suite, because they are global
// to the program and outlive a test. SetUp resets just the reply and launch records, so a test
// that changes a binding, hook, class method or option has to undo the change itself.
class KelAppMessages : public ::testing::Test {
protected:
    // The test framework runs this once for each suite built on the fixture: for KelAppMessages
    // and again for the parameterized suite derived from it. Whatever is added here must therefore
    // bear being run twice in one process.
    static void SetUpTestSuite() {
        // Freeing an object purges its timed calls through the scheduler's hooks.
        sched_hooks_install();
        mess_init();
        obex_init();
        path_init();
        fileformat_init();
        kel_patcherclasses_init();
        m_obj_init();
        // A receiver is named by symbol: the object in that symbol's s_thing gets the reply. A
        // name with nothing bound, such as "nobody" in the cases below, gets none.
        gensym("r")->s_thing = keltest::recorder_new(&g_replies);
        kel_setbrowserlauncher(rec_launcher);
        // The stub is made just when the program has no "newobj" class. Where real object boxes
        // are linked in, s_newobj_stub stays null, and LegacyPatcherTests reads that as the sign
        // to skip its box half. On the second run of this setup the stub itself is found, and no
        // second class is registered.
        if (!class_findbyname(gensym("nobox"), gensym("newobj"))) {
            s_newobj_stub = class_new("newobj", nullptr, nullptr, sizeof(t_object), nullptr, 0);
            class_addmethod(s_newobj_stub, (method)stub_understands, "understands", A_GIMMEBACK, 0);
            class_addmethod(s_newobj_stub, (method)stub_subpatcher, "subpatcher", A_GIMMEBACK, 0);
            class_register(gensym("nobox"), s_newobj_stub);
        }
    }
    void SetUp() override {
        g_replies.clear();
        g_launched.clear();
        g_launch_answer = 0;
    }
    // Each text is one message to "kel"; deferred work runs before the replies are read.
    static void send(const std::vector<std::string>& texts) {
        keltest::send_texts(kel_globalobject(), texts);
    }
};

// One row of the reply table: the messages go to "kel" in order, and replies holds the texts of
// all their answers together. A message that answers nothing adds no entry, so an empty list
// checks for silence.
struct Case {
    std::vector<std::string> messages;
    std::vector<std::string> replies;
};
// The test framework finds this function by the argument's type and prints the case by its last
// message. A case needs at least one message, as back() of an empty vector is undefined.
void PrintTo(const Case& c, std::ostream* os) { *os << c.messages.back(); }
// A suite of its own on the same fixture, so the shared setup and the clearing of g_replies apply
// to each table row as well.
class KelAppMessageReplies : public KelAppMessages, public ::testing::WithParamInterface<Case> {};

TEST_P(KelAppMessageReplies, AnswerTheReceiver) {
    send(GetParam().messages);
    EXPECT_EQ(g_replies, GetParam().replies);
}

// The settings belong to the global object and last from row to row. The width row for 100 expects
// the starting 600, so it has to run before the row that sets 101; the row for -10 ends by setting
// the rate to 30, so no negative rate is left behind. In the height row 65637 - 65536 = 101 is
// taken, while 32868 - 65536 = -32668 is refused and leaves 101 in place.
INSTANTIATE_TEST_SUITE_P(
    Global, KelAppMessageReplies,
    ::testing::Values(
        Case{{"refreshrate 60", "getrefreshrate r"}, {"float 60."}},
        Case{{"refreshrate 50", "refreshrate 0", "getrefreshrate r"}, {"float 50."}},   // 0 keeps the period
        Case{{"refreshrate -10", "getrefreshrate r", "refreshrate 30"}, {"float -10."}},
        Case{{"enablerefresh 0", "getenablerefresh r", "enablerefresh 7", "getenablerefresh r"}, {"int 0", "int 1"}},
        Case{{"setdefaultpatcherwidth 100", "getdefaultpatcherwidth r"}, {"int 600"}},
        Case{{"setdefaultpatcherwidth 101", "getdefaultpatcherwidth r"}, {"int 101"}},
        // Taken as a signed 16-bit number first: 65637 is 101, 32868 is negative.
        Case{{"setdefaultpatcherheight 65637", "setdefaultpatcherheight 32868", "getdefaultpatcherheight r"},
             {"int 101"}},
        Case{{"getdefaultpatcherheight nobody", "getfloatkelwindow r", "setencrypt a b", "portenforce 1"}, {}},
        Case{{"getimportfontscale r"}, {"float 1."}},
        Case{{"enablepathcache 0", "getenablepathcache r"}, {"int 1"}},
        Case{{"setdlgtofilepath 0", "getsetdlgtofilepath r", "setdlgtofilepath 3", "getsetdlgtofilepath r"},
             {"int 0", "int 1"}},
        Case{{"buildcollective a", "lowprioritycollectives 1", "refgen", "openrefbar x", "showstylemap 1",
              "setscrollmultiplier 2.", "mempagealign 4", "mempagetest", "editmenustatus"},
             {}}));

TEST_F(KelAppMessages, ShortcutsNeedAKeyAndAMessage) {
    // The table may already hold shortcuts, so the test compares with the count at its start. That
    // count is also the index of the next entry added, which is how shortcut_text finds the new
    // one below.
    long before = shortcut_count();
    send({"shortcut a", "shortcut"});
    EXPECT_EQ(shortcut_count(), before);
    // The first word is the key; the words after it are joined with a space into one symbol, "open
    // thing". The two messages sent before lack a key or a text and add nothing.
    send({"shortcut x open thing"});
    ASSERT_EQ(shortcut_count(), before + 1);
    t_atom key;
    EXPECT_EQ(shortcut_text(before, &key), gensym("open thing"));
    EXPECT_EQ(atom_getsym(&key), gensym("x"));
}

TEST_F(KelAppMessages, FloatTestsPostTheirValues) {
    keltest::PostCapture posted;
    // Whole numbers are accepted and taken as floats: 1 comes back as 1.000000.
    send({"test2floats 1 2.5", "test5floats 1 2 3 4 5"});
    EXPECT_EQ(posted.texts(), (std::vector<std::string>{"f1=1.000000, f2=2.500000",
                                                        "f1=1.000000, f2=2.000000, f3=3.000000, f4=4.000000, "
                                                        "f5=5.000000"}));
}

TEST_F(KelAppMessages, LaunchBrowserOpensOnlyWebAndMailAddresses) {
    // launched lists the URLs the recorder must have received; refused says whether something must
    // have been posted. The two are checked apart because a message can do neither.
    struct Row {
        const char* message;
        std::vector<std::string> launched;
        bool refused;
    };
    // Three outcomes are covered. A missing or numeric argument is ignored without a word, a web
    // or mail address is launched unchanged with nothing posted, and another scheme or a URL with
    // shell characters launches nothing but posts a line.
    const Row rows[] = {
        {"launchbrowser", {}, false},
        {"launchbrowser 5", {}, false},
        {"launchbrowser https://example.org/a?b=1&c=2", {"https://example.org/a?b=1&c=2"}, false},
        {"launch_browser mailto:someone@example.org", {"mailto:someone@example.org"}, false},
        {"launchbrowser file:///etc/passwd", {}, true},
        {"launchbrowser javascript:alert(1)", {}, true},
        {"launchbrowser \"http://x/$(touch /tmp/kel-launch-pwn)\"", {}, true},
        {"launchbrowser \"http://x/`id`\"", {}, true},
        // Help > Testing, Support and Community open Kel's own pages.
        {"doctesting", {"https://kel-music.org/testing"}, false},
        {"supportpage", {"https://kel-music.org/support"}, false},
        {"communitypage", {"https://kel-music.org/community"}, false},
    };
    for (const Row& row : rows) {
        g_launched.clear();
        // A new capture for each row, so a line posted by one row is not counted for the next.
        keltest::PostCapture posted;
        send({row.message});
        EXPECT_EQ(g_launched, row.launched) << row.message;
        EXPECT_EQ(!posted.texts().empty(), row.refused) << row.message;
    }
    // This file would exist if some step had run the touch command written inside one of the
    // refused URLs.
    EXPECT_FALSE(fs::exists("/tmp/kel-launch-pwn"));
    // A launcher answer other than 0 is a failure, and its number is posted with the message.
    // SetUp sets the answer back to 0 for the next test.
    g_launch_answer = 3;
    keltest::PostCapture posted;
    send({"launchbrowser http://example.org"});
    EXPECT_TRUE(posted.contains("Kel could not launch URL. err = 3"));
}

// The real launcher: "xdg-open" found on the path, started without a shell, the URL
// its one argument.
TEST_F(KelAppMessages, TheLauncherGetsTheUrlAsItsOneArgument) {
    // The process id in the folder name keeps test programs running at the same time out of each
    // other's files.
    std::string dir = fs::temp_directory_path() / ("kel-xdg-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string out = dir + "/args";
    {
        std::ofstream script(dir + "/xdg-open");
        script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " << out << ".tmp\nmv " << out << ".tmp " << out << "\n";
    }
    fs::permissions(dir + "/xdg-open", fs::perms(0755));
    // Copied into a string before setenv, because changing the variable may make the pointer from
    // getenv invalid.
    std::string oldpath = getenv("PATH");
    // The test's folder goes first, so its script is found ahead of an installed xdg-open.
    setenv("PATH", (dir + ":" + oldpath).c_str(), 1);
    // Null brings back the real launcher. The recorder is installed just once per suite, so it has
    // to be put back below or later tests would start a browser.
    kel_setbrowserlauncher(nullptr);
    send({"launchbrowser \"http://x/a;touch$(id)&b=1\""});
    // The launched program runs on its own after send returns, so the test looks for its output
    // every 20 ms. If nothing shows up within 10 seconds the loop ends, the text read is empty,
    // and the comparison fails instead of the test hanging.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kel_setbrowserlauncher(rec_launcher);
    setenv("PATH", oldpath.c_str(), 1);
    std::ifstream in(out);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The leading 1 is the argument count. A shell would have cut the text at the semicolon and
    // the ampersand and replaced $(id); here it arrives letter for letter.
    EXPECT_EQ(got, "1|http://x/a;touch$(id)&b=1|");
    fs::remove_all(dir);
}

TEST_F(KelAppMessages, HtmlRefShowsTheReferenceFileOrSaysWhereItShouldBe) {
    keltest::PostCapture posted;
    send({"htmlref no_such_object_anywhere"});
    EXPECT_EQ(posted.texts(), (std::vector<std::string>{"Kel could not locate no_such_object_anywhere.kelref.xml",
                                                        "Please make sure that the xml object ",
                                                        "reference is in the Kel search path."}));
    posted.clear();
    // With no name, or with a number for a name, the message does nothing and posts nothing.
    send({"htmlref", "html_ref 3"});
    EXPECT_TRUE(posted.texts().empty());

    // A reference file on the search path: "showdoc" gets its full path.
    std::string dir = fs::temp_directory_path() / ("kel-ref-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir + "/appmsgs_thing.kelref.xml") << "<kelclassref name=\"appmsgs_thing\"/>\n";
    short folder = 0;
    char name[MAX_PATH_CHARS];
    // Splits the full path into a folder number and a file name; 0 means success. The folder
    // number is what the search path calls below work with.
    ASSERT_EQ(path_frompathname((dir + "/appmsgs_thing.kelref.xml").c_str(), &folder, name), 0);
    short old_default = path_getdefault();
    path_setdefault(folder, 0);   // the default folder is searched first
    // The entry found here is the one in the class's own message table, so changing m_fun replaces
    // "showdoc" for the object until saved is written back. The class outlives the test, which
    // makes that step necessary.
    t_messlist_entry* showdoc = class_mess(object_class(kel_globalobject()), gensym("showdoc"));
    ASSERT_TRUE(showdoc);
    method saved = showdoc->m_fun;
    // Static because the replacement method is a plain function pointer: a lambda that captures a
    // local cannot become one. It is cleared by hand, since a static keeps its content when the
    // test is repeated.
    static std::vector<std::string> shown;
    shown.clear();
    // The plus sign turns the lambda into a function pointer, which can then be cast to method. A
    // call with other than one argument is recorded as "?", so a wrong argument count shows in the
    // comparison.
    showdoc->m_fun = (method) + [](t_object*, t_symbol* s, long ac, t_atom* av) -> void* {
        shown.push_back(std::string(s->s_name) + " " + (ac == 1 ? atom_getsym(av)->s_name : "?"));
        return nullptr;
    };
    posted.clear();
    send({"html_ref appmsgs_thing"});
    showdoc->m_fun = saved;
    EXPECT_EQ(posted.texts(), std::vector<std::string>{});
    path_setdefault(old_default, 0);
    char full[MAX_PATH_CHARS];
    // The expected path is built from the folder number, so it has the spelling the path functions
    // give, which may differ from the text of dir.
    path_topathname(folder, "appmsgs_thing.kelref.xml", full);
    EXPECT_EQ(shown, std::vector<std::string>{"showdoc " + std::string(full)});
    fs::remove_all(dir);
}

TEST_F(KelAppMessages, DebugBreakAndCrashDoNotEndTheProgramWithoutADebugger) {
    // Stops the test here when a debugger is attached, before the two messages that could then
    // halt the program are sent.
    ASSERT_EQ(kel_debuggerattached(), 0);
    keltest::PostCapture posted;
    send({"debugbreak", "crash"});
    EXPECT_EQ(posted.texts().size(), 2u);   // still running, and said why nothing happened
}

TEST_F(KelAppMessages, ThemesAreFilesOfTheThemesFolderOnly) {
    keltest::PostCapture posted;
    // Each of the four names is refused and posts one line: two climb out of the folder, one names
    // a subfolder, and one is the parent folder itself. A name with any folder part is not
    // accepted, even if it stays below the themes folder.
    send({"savetheme ../escaped.keltheme", "loadtheme ../../etc/x", "savetheme sub/x.keltheme", "loadtheme .."});
    EXPECT_EQ(posted.texts().size(), 4u);
    EXPECT_TRUE(posted.contains("savetheme: ../escaped.keltheme: a theme is a file of the themes folder"));
    EXPECT_FALSE(fs::exists("../escaped.keltheme"));

    // A loaded theme refreshes every window, through the deferred-call service.
    static int refreshed = 0;
    // Static for the same reason as the other recorders: the hook is a plain function pointer and
    // cannot capture. The hook itself is shared by the whole program and is put back at the end.
    refreshed = 0;
    auto kept = kel_shell_hooks()->refreshall;
    kel_shell_hooks()->refreshall = [] { ++refreshed; };
    send({"loadtheme ../x.keltheme"});
    EXPECT_EQ(refreshed, 0);   // refused: nothing loaded, nothing refreshed
    // A plain file name passes the name check, and one refresh follows. The count of 1 also shows
    // that the refused name before it added none.
    send({"loadtheme no_such_theme_here.keltheme"});
    EXPECT_EQ(refreshed, 1);
    kel_shell_hooks()->refreshall = kept;
}

TEST_F(KelAppMessages, SetColorNeedsANameAndFourValues) {
    const t_jrgba start{0, 0, 0, 1};
    // The color table is global, so the color is made just when it is not there yet. Its red
    // starts at 0, which lets the next check tell "ignored" from "set".
    if (!jcolor_lookup(gensym("appmsgs_color"))) jcolor_new(gensym("appmsgs_color"), &start, nullptr, 0, "T", nullptr);
    send({"setcolor appmsgs_color 0.5 0.25 1"});   // four arguments: nothing
    t_jrgba on{}, off{};
    jcolor_getcolor(gensym("appmsgs_color"), &on, &off);
    EXPECT_EQ(on.red, 0);
    // A name and four values make the five arguments needed. The second message shows that an
    // unknown name is passed over and does not create a color.
    send({"setcolor appmsgs_color 0.5 0.25 1 1", "setcolor no_such_color 1 1 1 1"});
    jcolor_getcolor(gensym("appmsgs_color"), &on, &off);
    EXPECT_DOUBLE_EQ(on.red, 0.5);
    EXPECT_DOUBLE_EQ(on.green, 0.25);
    EXPECT_FALSE(jcolor_lookup(gensym("no_such_color")));
}

TEST_F(KelAppMessages, OptionFlagsTakeTheirValues) {
    // 256 is 0x100, whose low byte is 0, so the flag stays off although the number sent is not
    // zero.
    send({"disablecfmobjects 256"});
    EXPECT_EQ(g_kel_nocfmload, 0);   // the low byte
    // The two flags treat their number differently: the first keeps the low byte, while the second
    // turns a nonzero value into 1, so that 4 reads back as 1.
    send({"disablecfmobjects 1", "useslowbutcompletesearching 4"});
    EXPECT_EQ(g_kel_nocfmload, 1);
    EXPECT_EQ(g_kel_use_slow_but_complete_searching, 1);
    send({"useslowbutcompletesearching 0"});
    EXPECT_EQ(g_kel_use_slow_but_complete_searching, 0);
    send({"setpbs development"});
    // The untyped call returns a pointer-sized value, here a symbol, hence the cast. Symbols are
    // unique per text, so comparing pointers compares names.
    EXPECT_EQ((t_symbol*)object_method(kel_globalobject(), gensym("getpbs")), gensym("development"));
    // A word that is not "development" is not refused: it selects "production".
    send({"setpbs anything"});
    EXPECT_EQ((t_symbol*)object_method(kel_globalobject(), gensym("getpbs")), gensym("production"));
    EXPECT_EQ((t_symbol*)object_method(kel_globalobject(), gensym("getpattr_separator")), gensym("::"));
}

TEST_F(KelAppMessages, SetOptionSetsOneOptionByKey) {
    // 257 is 0x101; its low byte, 1, is what the option takes.
    send({"setoption cantclosetoplevelpatchers 257"});
    EXPECT_EQ(g_kel_nopclose, 1);
    send({"setoption noloadbangdisable 1"});
    EXPECT_EQ(noloadbangdisable_get(), 1);
    send({"setoption noloadbangdisable 0", "setoption cantclosetoplevelpatchers 0"});
    EXPECT_EQ(noloadbangdisable_get(), 0);
    EXPECT_EQ(g_kel_nopclose, 0);
    // A key without a value, a number in place of the key and an unknown key each leave the
    // options as they were.
    send({"setoption cantclosetoplevelpatchers", "setoption 5 5", "setoption no_such_key 1"});
    EXPECT_EQ(g_kel_nopclose, 0);
    // Preference attributes of "kel" (its own where the preferences are not in this program).
    t_object* kel = kel_globalobject();
    for (const char* a : {"overdrive", "kelatstartup"})
        if (!object_attr_get(kel, gensym(a))) object_addattr_parse(kel, a, gensym("char"), 0, "0");
    // Has to come before kelwindowvisible is set to 1, since that message is what brings the
    // console into being.
    EXPECT_EQ(kelwindowcontroller_standalone(), nullptr) << "no console before it is asked for";
    // kelwindowvisible acts twice: it shows the console and sets the attribute "kelatstartup". The
    // option and the attribute have different names, so a change to one has to keep the other in
    // step.
    send({"setoption overdrive 1", "setoption kelwindowvisible 1"});
    EXPECT_EQ(object_attr_getlong(kel, gensym("overdrive")), 1);
    EXPECT_EQ(object_attr_getlong(kel, gensym("kelatstartup")), 1);
    EXPECT_NE(kelwindowcontroller_standalone(), nullptr) << "the console was shown";
    send({"setoption overdrive 0", "setoption kelwindowvisible 0"});
    EXPECT_EQ(object_attr_getlong(kel, gensym("overdrive")), 0);
    EXPECT_EQ(object_attr_getlong(kel, gensym("kelatstartup")), 0);
    noloadbangdisable_set(0x1ff);   // the low byte, read back signed
    EXPECT_EQ(noloadbangdisable_get(), -1);
    noloadbangdisable_set(0);
}

TEST_F(KelAppMessages, PatcherVersionWarnsOnlyOfANewerMajorVersion) {
    // The low twelve bits hold three four-bit numbers: major, minor and the last part. 0x812, for
    // example, gives (0x812 >> 8) & 0xf = 8, then 1, then 2, and is printed as 8.1.2.
    long v = kelversion() & 0xfff;
    long major = (v >> 8) & 0xf;
    keltest::PostCapture posted;
    // The same major number with 9 and 9 behind it posts nothing, so the two lower numbers do not
    // cause the warning. The untyped call takes pointer-sized arguments, which is why the numbers
    // are cast to void*.
    EXPECT_EQ((long)object_method(kel_globalobject(), gensym("checkpatcherversion"), (void*)major, (void*)9, (void*)9), 0);
    EXPECT_TRUE(posted.texts().empty());
    // One major number higher brings the warning, but the answer is still 0: the check informs and
    // does not refuse the patcher.
    EXPECT_EQ((long)object_method(kel_globalobject(), gensym("checkpatcherversion"), (void*)(major + 1), (void*)0,
                                  (void*)0),
              0);
    std::vector<std::string> lines = posted.texts();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "You are opening a patcher or device created with Kel " + std::to_string(major + 1) +
                            " in an older");
    char second[128];
    snprintf(second, sizeof second, "version of the software (%ld.%ld.%ld). It's possible that everything", major,
             (v >> 4) & 0xf, v & 0xf);
    EXPECT_EQ(lines[1], second);
    // rfind with position 0 tests for a prefix. The rest of the line, where the newer version can
    // be had, is left open.
    EXPECT_EQ(lines[4].rfind("is available from ", 0), 0u);
}

TEST_F(KelAppMessages, LoadbangSuspensionRepliesZero) {
    for (const char* s : {"loadbangsuspend", "loadbangresume"}) {
        t_atom rv;
        // Set to 7 beforehand, so that the 0 read afterwards proves the method wrote its reply.
        atom_setlong(&rv, 7);
        EXPECT_EQ(object_method_typed(kel_globalobject(), gensym(s), 0, nullptr, &rv), 0);
        EXPECT_EQ(atom_getlong(&rv), 0) << s;
    }
}

TEST_F(KelAppMessages, PluginScanProgressComesFromTheScannerWhenOneIsBound) {
    // With no scanner bound the progress is -1 and the tooltip null, which sets "no scan" apart
    // from a scan at 0 percent.
    EXPECT_EQ((long)object_method(kel_globalobject(), gensym("vstscan_getprogress")), -1);
    EXPECT_EQ(object_method(kel_globalobject(), gensym("vstscan_gettooltip")), nullptr);
    static long asked = -5;
    auto percent = +[](long arg) -> long {
        asked = arg;
        return 42;
    };
    // What is bound here is a bare function, not an object; the cast just makes it fit s_thing. It
    // is taken off again below, so that nothing later mistakes it for an object.
    gensym("##setplugpath_vstscan_percent##")->s_thing = (t_object*)(void*)percent;
    EXPECT_EQ((long)object_method(kel_globalobject(), gensym("vstscan_getprogress")), 42);
    // asked starts at -5, so a 0 shows that the scanner's function was called and was given 0.
    EXPECT_EQ(asked, 0);
    gensym("##setplugpath_vstscan_percent##")->s_thing = nullptr;
}

TEST_F(KelAppMessages, TranslationsOtherThanEnglishNeedTheirFiles) {
    keltest::PostCapture posted;
    send({"settranslation klingon_nowhere"});
    EXPECT_TRUE(posted.contains("klingon_nowhere: no such translation"));
}

// Output to the system's debug output (standard error) while one is alive.
struct StderrCapture {
    // Text already buffered is flushed first so that it still goes to the real standard error. The
    // temporary file vanishes from the disk when f is closed, but the duplicated descriptor keeps
    // its data. After dup2, descriptor 2 and fd share one file position.
    StderrCapture() {
        fflush(stderr);
        saved = dup(2);
        FILE* f = tmpfile();
        fd = dup(fileno(f));
        fclose(f);
        dup2(fd, 2);
    }
    // Puts standard error back before it rewinds: the position is shared, and output arriving
    // after the rewind would overwrite the start. Call it once for each capture, as it closes both
    // descriptors; until then the redirection stays in force.
    std::string take() {
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        std::string s;
        lseek(fd, 0, SEEK_SET);
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, (size_t)n);
        close(fd);
        return s;
    }
    int saved = -1, fd = -1;
};
// The search goes on one character after the last match, so overlapping matches count: "aa" is
// found twice in "aaa".
long count_of(const std::string& text, const std::string& part) {
    long n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(KelAppMessages, MembenchWritesTwoFourPhaseReports) {
    StderrCapture err;
    send({"membench"});
    // The second pass runs on the scheduler's next pass.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string out;
    // The test has to drive the scheduler itself: deferred calls first, then the scheduler's own
    // pass. The loop ends when eight dealloc lines are there, four phases for each of two passes,
    // or after 60 seconds, when the counts below fail.
    for (;;) {
        sched_dequeue();
        sched_poll(0);
        if (std::chrono::steady_clock::now() > deadline) break;
        fflush(stderr);
        off_t size = lseek(err.fd, 0, SEEK_END);
        if (size > 0) {
            // pread reads from the start without moving the shared file position, and the lseek
            // above leaves it at the end. The benchmark can therefore go on appending while its
            // output is being watched.
            std::string now(size_t(size), 0);
            pread(err.fd, now.data(), now.size(), 0);
            if (count_of(now, "avg dealloc time") >= 8) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    out = err.take();
    EXPECT_EQ(count_of(out, "membench: overdrive is "), 1);
    EXPECT_EQ(count_of(out, "entering getbytes iteration in main thread\n"), 1) << out;   // the first pass, at once
    EXPECT_EQ(count_of(out, "avg dealloc time"), 8) << out;
    // In each pass one phase stays below the limit and three go above it: 2 x 1 = 2 here and 2 x 3
    // = 6 in the next line, together the eight phases.
    EXPECT_EQ(count_of(out, "size < SYSMEM_MAX_GETBYTES"), 2);
    EXPECT_EQ(count_of(out, "size > SYSMEM_MAX_GETBYTES"), 6);
    EXPECT_EQ(count_of(out, "SYSMEM_ONLY_MALLOC_POOL enabled"), 8);
}

TEST_F(KelAppMessages, ScheduledCallsOfFreedObjectsNeverRun) {
    StderrCapture err;
    send({"testschedulepurge"});
    // A call of a live object in the same span shows the scheduler did run its calls.
    static bool control_ran = false;
    // Static because the scheduled method cannot capture, and reset by hand so that a repeated
    // test does not see the old true.
    control_ran = false;
    t_string* control = string_new("control");
    schedule_delay(control, (method) + [](t_object*, t_symbol*, long, t_atom*) -> void* {
        control_ran = true;
        return nullptr;
    }, 1500000, nullptr, 0, nullptr);
    // The global scheduler moved past the last call's time: 3,000 s and a bit.
    t_scheduler* global = scheduler_get();
    double t0 = 0;
    scheduler_gettime(global, &t0);
    // Moves the scheduler's time forward in steps of 50,000 ms up to 3,100,000 ms past t0, without
    // waiting. The control call, due at 1,500,000 ms, falls about halfway. The queue is emptied
    // after each step, so that work a call defers also gets its turn.
    for (double t = t0; t <= t0 + 3100000; t += 50000) {
        scheduler_run(global, t);
        sched_dequeue();
    }
    // "hello" is looked for as the trace of a call that ran. Its absence proves something just
    // together with the next check, which rules out a scheduler that ran nothing.
    EXPECT_EQ(err.take().find("hello"), std::string::npos);
    EXPECT_TRUE(control_ran);
    object_free(control);
}

TEST_F(KelAppMessages, FileCommandsReportWhatTheyCannotDo) {
    keltest::PostCapture posted;
    // Borrows the recorder as an object that occupies the name. It is no patcher, so the same
    // binding also serves the closefile check, which must refuse it.
    gensym("appmsgs_taken")->s_thing = gensym("r")->s_thing;
    // For the taken name the complaint is about the symbol, with no word about the file. closefile
    // posts the same kind of line for a name bound to something else as exportimage does for an
    // unbound one.
    send({"openfile appmsgs_taken something.kelpat", "openfile appmsgs_free no_such_file_here.kelpat",
          "exportimage", "exportimage appmsgs_unbound", "closefile appmsgs_taken"});
    EXPECT_EQ(posted.texts(), (std::vector<std::string>{
                                  "openfile: appmsgs_taken: symbol in use",
                                  "openfile: no_such_file_here.kelpat: file not found",
                                  "exportimage: missing arguments\n",
                                  "exportimage: no patcher associated with appmsgs_unbound",
                                  "closefile: no patcher associated with appmsgs_taken",
                              }));
    EXPECT_EQ(gensym("appmsgs_taken")->s_thing, gensym("r")->s_thing);   // the binding stays
    EXPECT_EQ(gensym("appmsgs_free")->s_thing, nullptr);
    gensym("appmsgs_taken")->s_thing = nullptr;
}

TEST_F(KelAppMessages, OpenFileBindsAndCloseFileFrees) {
    std::string dir = fs::temp_directory_path() / ("kel-openfile-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir + "/two.kelpat") << "{ \"patcher\" : { \"rect\" : [ 10.0, 10.0, 200.0, 100.0 ], "
                                          "\"boxes\" : [ ], \"lines\" : [ ] } }\n";
    short path = 0;
    char file[MAX_PATH_CHARS];
    ASSERT_EQ(path_frompathname((dir + "/two.kelpat").c_str(), &path, file), 0);
    keltest::PostCapture posted;
    // Called directly and not as text, because the third argument is the folder number of the
    // test's own folder, which a typed message does not carry. The number is widened to pointer
    // size for the untyped call.
    object_method(kel_globalobject(), gensym("openfile"), gensym("appmsgs_doc"), gensym("two.kelpat"), (void*)(long)path);
    // Empties the queue, so that an opening put off until later is done before the binding is
    // read.
    sched_dequeue();
    auto* p = (t_object*)gensym("appmsgs_doc")->s_thing;
    ASSERT_TRUE(p) << (posted.texts().empty() ? "" : posted.texts()[0]);
    EXPECT_EQ(ispatcher(p), 1);
    object_method(kel_globalobject(), gensym("openfile"), gensym("appmsgs_doc"), gensym("two.kelpat"), (void*)(long)path);
    sched_dequeue();
    EXPECT_TRUE(posted.contains("openfile: appmsgs_doc: symbol in use"));
    send({"closefile appmsgs_doc"});
    EXPECT_EQ(gensym("appmsgs_doc")->s_thing, nullptr);

    // Opened in front: kept in the table, not bound; the second time shows the same one.
    object_method(kel_globalobject(), gensym("openfilefront"), gensym("appmsgs_front"), gensym("two.kelpat"),
                  (void*)(long)path);
    EXPECT_EQ(gensym("appmsgs_front")->s_thing, nullptr);
    // The second time shows the same patcher ("vis" is watched for this); once that
    // patcher is gone, the next time opens the file again.
    t_messlist_entry* vis = class_mess(class_findbyname(gensym("nobox"), gensym("jpatcher")), gensym("vis"));
    ASSERT_TRUE(vis);
    method saved = vis->m_fun;
    static std::vector<t_object*> shown;
    shown.clear();
    // Records which patcher was asked to show itself and opens no window. The method belongs to
    // the jpatcher class, so it is replaced for all patchers until saved is put back.
    vis->m_fun = (method) + [](t_object* x) -> void* {
        shown.push_back(x);
        return nullptr;
    };
    posted.clear();
    auto front = [&] {
        object_method(kel_globalobject(), gensym("openfilefront"), gensym("appmsgs_front"), gensym("two.kelpat"),
                      (void*)(long)path);
    };
    // The file was already opened before "vis" was replaced, so this call finds that patcher and
    // shows it: one entry.
    front();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(ispatcher(shown[0]), 1);
    // The patcher carries its name in this attribute and not in a symbol binding, which is why
    // s_thing of "appmsgs_front" was null above.
    EXPECT_EQ(object_attr_getsym(shown[0], gensym("openfrontname")), gensym("appmsgs_front"));
    // Freeing the patcher has to end its entry in the table too; otherwise the next call would
    // show an object that is gone.
    object_free(shown[0]);   // closed by the user
    front();                 // opens the file again, shows nothing
    EXPECT_EQ(shown.size(), 1u);
    front();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(ispatcher(shown[1]), 1);
    vis->m_fun = saved;
    EXPECT_EQ(posted.texts(), std::vector<std::string>{});
    object_free(shown[1]);
    fs::remove_all(dir);
}

short g_chosen_folder = 0;
// Answers 1 for cancelled, without touching path, and 0 for chosen, with the folder number written
// to path.
long choose_folder(const t_kel_dialog_request*, char*, short* path, t_fourcc*) {
    if (!g_chosen_folder) return 1;
    *path = g_chosen_folder;
    return 0;
}

TEST_F(KelAppMessages, PatchersOfAFolderBecomeSnippetsInANewDesktopFolder) {
    std::string root = fs::temp_directory_path() / ("kel-snip-" + std::to_string(getpid()));
    const std::string patcher = "{ \"patcher\" : { \"rect\" : [ 0.0, 0.0, 200.0, 100.0 ], \"boxes\" : [ ], "
                                "\"lines\" : [ ] } }\n";
    fs::create_directories(root + "/src/sub");
    fs::create_directories(root + "/desk/Converted Snippets");   // taken: the next free name is used
    std::ofstream(root + "/src/one.kelpat") << patcher;
    std::ofstream(root + "/src/two.kelpat") << patcher;
    std::ofstream(root + "/src/notes.txt") << "not a patcher\n";
    std::ofstream(root + "/src/sub/three.kelpat") << patcher;
    // Points the desktop to the test's folder, so the converted files do not land on the real one.
    // It is removed again once both messages have been sent.
    setenv("XDG_DESKTOP_DIR", (root + "/desk").c_str(), 1);
    short src = 0;
    char name[MAX_PATH_CHARS];
    ASSERT_EQ(path_frompathname((root + "/src/one.kelpat").c_str(), &src, name), 0);   // the folder of one.kelpat
    t_kel_dialog_fn old = fileutils_setdialoghook(choose_folder);
    g_chosen_folder = 0;   // cancelled: nothing is made
    // "Converted Snippets" is already there, so a conversion would make the folder with the 1. Its
    // absence shows that the cancelled dialog stopped the work before anything was written.
    send({"kelpat_to_kelsnip"});
    EXPECT_FALSE(fs::exists(root + "/desk/Converted Snippets 1"));
    g_chosen_folder = src;
    send({"kelpat_to_kelsnip"});
    fileutils_setdialoghook(old);
    unsetenv("XDG_DESKTOP_DIR");
    std::string out = root + "/desk/Converted Snippets 1";
    EXPECT_TRUE(fs::is_regular_file(out + "/one.kelsnip"));
    EXPECT_TRUE(fs::is_regular_file(out + "/two.kelsnip"));
    // Subfolders are converted too and keep their place below the new folder, while files that are
    // not patchers are neither converted nor copied.
    EXPECT_TRUE(fs::is_regular_file(out + "/sub/three.kelsnip"));
    EXPECT_FALSE(fs::exists(out + "/notes.txt"));
    EXPECT_FALSE(fs::exists(out + "/notes.kelsnip"));
    EXPECT_TRUE(fs::is_empty(root + "/desk/Converted Snippets"));
    fs::remove_all(root);
}

// Filled by the two functions below. They stand outside the unnamed namespace because a function
// inside it has no linkage to other files, and the program's calls could not reach them.
std::vector<std::string> g_shown;
} // namespace
// The console's show service, recorded: which boxes, and whether the window may open.
extern "C" void object_show(long count, t_object** boxes, void*) {
    for (long i = 0; i < count; ++i) g_shown.push_back("show " + std::string(object_attr_getsym(boxes[i], gensym("varname"))->s_name));
}
// The word put in front tells the two services apart in the expectations: "showtinge" ends up in
// object_show and "tinge" here.
extern "C" void object_show_ifvisible(long count, t_object** boxes, void*) {
    for (long i = 0; i < count; ++i) g_shown.push_back("ifvisible " + std::string(object_attr_getsym(boxes[i], gensym("varname"))->s_name));
}
namespace {

TEST_F(KelAppMessages, TingeShowsTheNamedBoxesOfAFrontPatcher) {
    std::string dir = fs::temp_directory_path() / ("kel-tinge-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir + "/named.kelpat")
        << "{ \"patcher\" : { \"rect\" : [ 0.0, 0.0, 300.0, 200.0 ], \"boxes\" : [ "
           "{ \"box\" : { \"kelclass\" : \"comment\", \"text\" : \"one\", \"varname\" : \"b1\", \"id\" : \"obj-1\", "
           "\"patching_rect\" : [ 10.0, 10.0, 80.0, 20.0 ] } }, "
           "{ \"box\" : { \"kelclass\" : \"comment\", \"text\" : \"two\", \"varname\" : \"b2\", \"id\" : \"obj-2\", "
           "\"patching_rect\" : [ 10.0, 40.0, 80.0, 20.0 ] } } ], \"lines\" : [ ] } }\n";
    short path = 0;
    char file[MAX_PATH_CHARS];
    ASSERT_EQ(path_frompathname((dir + "/named.kelpat").c_str(), &path, file), 0);
    // Opens the patcher under the front name that the messages below refer to; opening it this way
    // does not bind the symbol.
    object_method(kel_globalobject(), gensym("openfilefront"), gensym("appmsgs_tinged"), gensym("named.kelpat"),
                  (void*)(long)path);
    g_shown.clear();
    // Three messages that show nothing: a box name the patcher does not have, no box name at all,
    // and a patcher name that was not opened.
    send({"tinge appmsgs_tinged nobox", "showtinge appmsgs_tinged", "tinge nofront b1"});
    EXPECT_TRUE(g_shown.empty());
    // The unknown name in the middle is skipped, and the names after it are still looked up.
    send({"showtinge appmsgs_tinged b2 nobox b1"});
    EXPECT_EQ(g_shown, (std::vector<std::string>{"show b2", "show b1"}));   // in argument order
    g_shown.clear();
    send({"tinge appmsgs_tinged b1"});
    EXPECT_EQ(g_shown, (std::vector<std::string>{"ifvisible b1"}));
    fs::remove_all(dir);
}

TEST_F(KelAppMessages, ScanStatusNotificationsSetTheScanAttribute) {
    t_object* kel = kel_globalobject();
    // The built-in preference "vstscan" shows a scan begun from idle as "scanning..."; a program
    // linked without the preferences gives the object a plain attribute of its own.
    bool preference = object_attr_get(kel, gensym("vstscan")) != nullptr;
    if (!preference) object_addattr_parse(kel, "vstscan", gensym("symbol"), 0, "");
    // Starts from idle, since the first row is expected to begin a scan. The same line at the end
    // leaves the attribute empty for other tests.
    object_attr_setsym(kel, gensym("vstscan"), gensym(""));
    struct Row {
        const char* message;
        long progress;   // -2: no dictionary
        const char* plain;   // the value a plain attribute takes
        const char* shown;   // the value the preference shows
    };
    // The rows build on one another. The progress decides, not the message name: 0, 50 and 100
    // mean scanning, even with "scanstatus_complete", while -1 or a missing dictionary clears the
    // value. The last row is a message of another kind and leaves "inscan" from the row before.
    const Row rows[] = {{"scanstatus", 0, "inscan", "scanning..."},          {"scanstatus_complete", -1, "", ""},
                        {"scanstatus", 50, "inscan", "scanning..."},         {"scanstatus", -2, "", ""},
                        {"scanstatus_complete", 100, "inscan", "scanning..."}, {"somethingelse", -2, "inscan", "scanning..."}};
    for (const Row& row : rows) {
        t_dictionary* d = nullptr;
        // -2 is the table's own mark for passing no dictionary; -1 cannot serve, as it is a
        // progress value under test.
        if (row.progress != -2) {
            d = dictionary_new();
            dictionary_appendlong(d, gensym("progress"), row.progress);
        }
        object_method(kel, gensym("notify"), gensym("scanner"), gensym(row.message), nullptr, d);
        EXPECT_EQ(object_attr_getsym(kel, gensym("vstscan")), gensym(preference ? row.shown : row.plain))
            << row.message << " " << row.progress;
        if (d) object_free(d);
    }
    object_attr_setsym(kel, gensym("vstscan"), gensym(""));
}

TEST_F(KelAppMessages, LegacyPatcherTests) {
    EXPECT_EQ(ispatcher(nullptr), 0);
    EXPECT_EQ(isnewex(nullptr), 0);
    EXPECT_EQ(isbpatcher(nullptr), 0);
    auto* rec = (t_object*)gensym("r")->s_thing;
    EXPECT_EQ(ispatcher(rec), 0);
    // Emptied so that the check after newex_knows sees just what that call may have sent to the
    // recorder.
    g_replies.clear();
    EXPECT_EQ(newex_knows(rec, gensym("bang")), 0);
    EXPECT_TRUE(g_replies.empty());   // nothing was sent to a non-box
    // Starts at 3 to show that an object without subpatchers gives null and leaves the index
    // alone.
    long index = 3;
    EXPECT_EQ(object_subpatcher(rec, &index, nullptr), nullptr);
    EXPECT_EQ(index, 3);
    if (!s_newobj_stub) GTEST_SKIP() << "object boxes are real here";
    auto* box = (t_object*)object_alloc(s_newobj_stub);
    EXPECT_EQ(isnewex(box), 1);
    // Yes is -1 here, not 1, so callers should test for nonzero.
    EXPECT_EQ(newex_knows(box, gensym("bang")), -1);
    EXPECT_EQ(newex_knows(box, gensym("frobnicate")), 0);
    g_subs[0] = rec;
    g_subs[1] = box;
    // The index is both input and output: it goes 0, 1, 2, 3 over the three calls, and the third
    // one, which asks for index 2, ends the walk with null.
    index = 0;
    EXPECT_EQ(object_subpatcher(box, &index, nullptr), rec);
    EXPECT_EQ(object_subpatcher(box, &index, nullptr), box);
    EXPECT_EQ(object_subpatcher(box, &index, nullptr), nullptr);
    EXPECT_EQ(index, 3);   // advanced also when nothing came back
    object_free(box);
}

// Windows and patchers for the walk over every patcher of the open windows: "jwind"
// iterates its windows last to first; each patcher is top-level, its own first
// subpatcher, and enters the visited table when the walk reaches it.
struct WalkWorld {
    std::vector<t_object*> windows;   // the patcher each window shows
    std::vector<std::string> visits;
};
WalkWorld g_walk;
t_class* s_walk_patcher = nullptr;
// The t_object has to be the first member, because the code casts between t_object* and
// t_walkpatcher*. name is kept as a pointer and not copied, so the text must outlive the patcher;
// the tests pass literals.
struct t_walkpatcher {
    t_object ob;
    const char* name;
};
t_object* g_inner = nullptr;   // the second subpatcher of patcher "d"
// Index 0 gives the patcher itself, and a later index gives null, except that index 1 of "d" gives
// g_inner. Patcher "e" is thus reached through "d" and through no window.
void* walk_subpatcher(t_object* x, long index, void*) {
    if (index == 1 && std::string(((t_walkpatcher*)x)->name) == "d") return g_inner;
    return index == 0 ? x : nullptr;
}
void* walk_none(t_object*) { return nullptr; }
// hashtab_lookup answers 0 when the key is found, and a known patcher is then left at once. The
// patcher is stored before fn is called, which matters because each patcher lists itself as its
// first subpatcher. A nonzero answer of fn is passed on through stop.
void* walk_traverseunique(t_object* x, long (*fn)(t_object*, void*), void* arg, t_hashtab* visited, long* stop) {
    t_symbol* key = gensym(((t_walkpatcher*)x)->name);
    t_object* seen = nullptr;
    if (hashtab_lookup(visited, key, &seen) == 0) return nullptr;
    hashtab_store(visited, key, x);
    if (fn(x, arg)) *stop = 1;
    return nullptr;
}
// The answer of step is dropped, so a visit that asks to stop cannot keep the remaining windows
// from being walked.
void walk_iterate(long (*step)(t_object*, void*), void* state) {
    for (auto it = g_walk.windows.rbegin(); it != g_walk.windows.rend(); ++it) step(*it, state);
}
t_object* walk_patcher(const char* name) {
    if (!s_walk_patcher) {
        s_walk_patcher = class_new("appmsgs_walkpatcher", nullptr, nullptr, sizeof(t_walkpatcher), nullptr, 0);
        class_addmethod(s_walk_patcher, (method)walk_subpatcher, "subpatcher", A_CANT, 0);
        class_addmethod(s_walk_patcher, (method)walk_none, "getvnewobj", A_CANT, 0);
        class_addmethod(s_walk_patcher, (method)walk_none, "getparent", A_CANT, 0);
        class_addmethod(s_walk_patcher, (method)walk_traverseunique, "traverseunique", A_CANT, 0);
        class_register(gensym("nobox"), s_walk_patcher);
    }
    auto* p = (t_walkpatcher*)object_alloc(s_walk_patcher);
    p->name = name;
    return &p->ob;
}

TEST_F(KelAppMessages, EachPatcherOfTheOpenWindowsIsVisitedOnce) {
    // Real windows would bring their own "iterate" and not read g_walk, so the test is skipped
    // where they exist.
    if (class_findbyname(gensym("nobox"), gensym("jwind"))) GTEST_SKIP() << "real windows here";
    t_class* jwind = class_new("jwind", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(jwind, (method)walk_iterate, "iterate", A_CANT, 0);
    class_register(gensym("nobox"), jwind);
    t_object* a = walk_patcher("a");
    t_object* b = walk_patcher("b");
    t_object* c = walk_patcher("c");
    t_object* d = walk_patcher("d");
    g_inner = walk_patcher("e");
    // Walked from the back: c, a, b, d with e inside it, and then a again, which is already in the
    // visited table. That gives the five visits c, a, b, d, e.
    g_walk.windows = {a, d, b, a, c};   // two windows show the same patcher
    auto visit = [](t_object* p, void* arg) -> long {
        auto* w = (WalkWorld*)arg;
        w->visits.push_back(((t_walkpatcher*)p)->name);
        return 0;
    };
    g_walk.visits.clear();
    patcher_eachdo(visit, &g_walk);
    EXPECT_EQ(g_walk.visits, (std::vector<std::string>{"c", "a", "b", "d", "e"}));
    // A function that answers nonzero stops only the current window's walk.
    auto stop_at_once = [](t_object* p, void* arg) -> long {
        ((WalkWorld*)arg)->visits.push_back(((t_walkpatcher*)p)->name);
        // Stopping at "d" ends the walk of its window before "e". The windows of c, a and b are
        // separate walks, so each still gets its own visit.
        return 1;
    };
    g_walk.visits.clear();
    patcher_eachdo(stop_at_once, &g_walk);
    EXPECT_EQ(g_walk.visits, (std::vector<std::string>{"c", "a", "b", "d"}));   // "e" is not reached
    for (t_object* p : {a, b, c, d, g_inner}) object_free(p);
}

TEST_F(KelAppMessages, VpatcherTakesThePendingPatcherOnce) {
    auto* pending = (t_object*)gensym("r")->s_thing;
    // The symbol "#PO" holds a patcher waiting to be picked up. vpatcher_new hands out that object
    // and empties the slot, so the second call with the same arguments has to make a new patcher.
    gensym("#PO")->s_thing = pending;
    EXPECT_EQ(vpatcher_new(nullptr, 10, 20, 110, 220), pending);
    EXPECT_EQ(gensym("#PO")->s_thing, nullptr);
    t_object* made = vpatcher_new(nullptr, 10, 20, 110, 220);
    ASSERT_TRUE(made);
    EXPECT_NE(made, pending);
    EXPECT_EQ(ispatcher(made), 1);
    object_free(made);
}

TEST_F(KelAppMessages, DebugCountersAndFixedHooksWithoutADebugComponent) {
    ASSERT_EQ(s_keldebug_class, nullptr);
    EXPECT_EQ(keldebug_isenabled(), 0);
    // Without the debug component the two setters answer differently: setformat gives 0 and
    // setatoms -1.
    EXPECT_EQ(keldebug_setformat(gensym("jpatcher_instances"), "l", 3L), 0);
    t_atom a;
    atom_setlong(&a, 1);
    EXPECT_EQ(keldebug_setatoms(gensym("jbox_instances"), 1, &a), -1);
    EXPECT_EQ(kel_cef_isavailable(), 0);
    EXPECT_EQ(kel_cef_shutdown(), 0);
    EXPECT_EQ(kelupdatechecker_new(nullptr), nullptr);
}

TEST_F(KelAppMessages, WithoutAnExamplesFolderTheExamplesMenuOpensNothing) {
    // The rest holds just for a program that finds no examples folder; 0 stands for none.
    ASSERT_EQ(path_examplesfolder(), 0);
    keltest::PostCapture posted;
    object_method(kel_globalobject(), gensym("listexamples"), nullptr, nullptr);
    send({"examplebyname nothing.kelpat"});
    t_atom a, rv;
    atom_setlong(&a, 1);
    // The numbered entry is sent as a typed message, while the list call above takes null pointers
    // through the untyped one.
    object_method_typed(kel_globalobject(), gensym("example"), 1, &a, &rv);
    std::string said;
    for (const std::string& t : posted.texts()) said += t + "\n";
    EXPECT_TRUE(said.empty()) << said;
    // Entries the examples menu lists and leaves out.
    EXPECT_EQ(examples_filter(0, gensym("lib"), 1), 1);
    // The answer says whether to leave the entry out: 1 skips it and 0 lists it. The last argument
    // is 1 for a folder. A leading dot is enough to leave a file out, even with the patcher
    // ending.
    EXPECT_EQ(examples_filter(0, gensym("tutorials"), 1), 0);
    EXPECT_EQ(examples_filter(0, gensym("a.kelpat"), 0), 0);
    EXPECT_EQ(examples_filter(0, gensym("b.kelhelp"), 0), 0);
    EXPECT_EQ(examples_filter(0, gensym("notes.txt"), 0), 1);
    EXPECT_EQ(examples_filter(0, gensym(".hidden.kelpat"), 0), 1);
}

TEST_F(KelAppMessages, NoMessageOfTheseGroupsIsStillWaiting) {
    const char** names = nullptr;
    // Fills names with the messages the program still lists as waiting and returns their count.
    // With a count of 0 the inner loop does not run, and names is not read.
    long n = kel_waiting_messages(&names);
    for (const char* mine : {"launchbrowser", "htmlref", "refreshrate", "crash", "debugbreak", "openfile",
                             "openfilefront", "closefile", "exportimage", "notify", "setcolor", "savetheme",
                             "loadtheme", "membench", "checkpatcherversion", "setoption", "example", "listexamples",
                             "vstscan_getprogress", "testschedulepurge", "kelpat_to_kelsnip"})
        for (long i = 0; i < n; ++i) EXPECT_STRNE(names[i], mine);
}

} // namespace

namespace {
// A box object holding a subpatcher loaded from a file: it hears "pupdate" for it.
struct t_holder {
    t_object ob;
    // The holder does not free this; the test keeps the subpatcher in its made list. heard
    // likewise points to a vector of the test, which must outlive the holder.
    t_object* sub;
    std::vector<std::string>* heard;
};
t_class* s_holder = nullptr;
void* holder_subpatcher(t_holder* x, long index, void*) { return index == 0 ? x->sub : nullptr; }
// Records the file name of the subpatcher it is told about, so the test sees both how many holders
// heard and for which file.
void* holder_pupdate(t_holder* x, t_jbox*, t_jpatcher* sub) {
    x->heard->push_back(sub->filename->s_name);
    return nullptr;
}
} // namespace

// A class update reaches every patcher of the open windows through the walk of the
// windows, and there every holder of a subpatcher loaded from that file.
TEST_F(KelAppMessages, AClassUpdateReachesTheHoldersInEveryOpenWindow) {
    t_class* jwind = class_findbyname(gensym("nobox"), gensym("jwind"));
    if (jwind && class_method(jwind, gensym("iterate")) != (method)walk_iterate) GTEST_SKIP() << "real windows here";
    if (!jwind) {
        jwind = class_new("jwind", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(jwind, (method)walk_iterate, "iterate", A_CANT, 0);
        class_register(gensym("nobox"), jwind);
    }
    if (!s_holder) {
        s_holder = class_new("appmsgs_holder", nullptr, nullptr, sizeof(t_holder), nullptr, 0);
        class_addmethod(s_holder, (method)holder_subpatcher, "subpatcher", A_CANT, 0);
        class_addmethod(s_holder, (method)holder_pupdate, "pupdate", A_CANT, 0);
        class_register(gensym("nobox"), s_holder);
    }
    std::vector<std::string> heard;
    std::vector<t_object*> made;
    // Builds one window's content: a top-level patcher, a box in it, and a holder with its
    // subpatcher behind that box. Setting filename by hand makes the subpatcher count as loaded
    // from that file without any file being there.
    auto window_with_holder = [&](const char* file) {
        auto* top = (t_jpatcher*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr);
        auto* sub = (t_jpatcher*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr);
        sub->filename = gensym(file);
        auto* h = (t_holder*)object_alloc(s_holder);
        h->sub = (t_object*)sub;
        h->heard = &heard;
        t_dictionary* d = dictionary_new();
        dictionary_appendsym(d, gensym("kelclass"), gensym("kptest_none"));
        made.insert(made.end(), {(t_object*)top, (t_object*)sub, (t_object*)h});
        // The holder sits in a box of the top-level patcher.
        t_jbox* b = jpatcher_makejuibogus(top, gensym("appmsgs_holder"), d);
        object_free((t_object*)d);
        // Puts the holder behind the box, which is how a walk over the patcher's boxes comes to
        // it.
        if (b) b->object = (t_object*)h;
        return (t_object*)top;
    };
    // Two windows hold a subpatcher from a.kelpat and one from b.kelpat, so an update for a.kelpat
    // must be heard exactly twice.
    g_walk.windows = {window_with_holder("a.kelpat"), window_with_holder("b.kelpat"), window_with_holder("a.kelpat")};
    jpatcher_dopupdate(gensym("a.kelpat"));
    EXPECT_EQ(heard, (std::vector<std::string>{"a.kelpat", "a.kelpat"}));
    // A merge that writes a collective's copy of that patcher file updates them the same way.
    heard.clear();
    namespace fs = std::filesystem;
    const fs::path tmp = fs::temp_directory_path() / ("kel-merge-" + std::to_string(getpid()));
    fs::create_directories(tmp);
    const short folder = path_new_fromposix(tmp.c_str());
    t_xpcoll* w = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("m.kelc", folder, &w), 0);
    t_handle h = sysmem_newhandle(2);
    // Copies two bytes without a closing zero; the length of the entry comes from the size of the
    // handle.
    std::memcpy(*h, "{}", 2);
    ASSERT_NE(xpcoll_addhandle(w, h, "a.kelpat", KEL_FOURCC('J', 'S', 'O', 'N'), 0, 0, 0, 0), nullptr);
    // The handle still belongs to the test after it was added, so it is freed here.
    sysmem_freehandle(h);
    ASSERT_EQ(xpcoll_endwrite(w), 0);
    // The collective is closed as a written file and opened again for reading, so the merge works
    // on what is on disk.
    t_xpcoll* coll = xpcoll_open("m.kelc", folder, KEL_FOURCC('k', 'l', '@', 'c'), 0, 0, nullptr);
    ASSERT_NE(coll, nullptr);
    xpcoll_initmerge(coll, 0);
    xpcentry_setmergeaction(xpcoll_getnamedentry(coll, "a.kelpat"), 2);
    EXPECT_EQ(xpcoll_merge(coll, nullptr, folder, "dev", 0), 0);
    xpcoll_free(coll);
    EXPECT_TRUE(fs::exists(tmp / "dev" / "a.kelpat"));
    // The list was emptied before the merge, so these two entries come from it: one for each
    // holder of a.kelpat, as with the direct update.
    EXPECT_EQ(heard, (std::vector<std::string>{"a.kelpat", "a.kelpat"}));
    fs::remove_all(tmp);
    // Takes the holders out of their boxes before the patchers are freed. Each holder is in made
    // and is freed on its own below, so a box must no longer point to it.
    for (t_object* w : g_walk.windows) jpatcher_get_firstobject((t_jpatcher*)w)->object = nullptr;
    for (t_object* o : made) object_free(o);
    // The patchers are gone, and walk_iterate would otherwise hand their old pointers to the next
    // walk.
    g_walk.windows.clear();
}

TEST_F(KelAppMessages, TheLimitOfDeferredPaintRectanglesIsSetAndPosted) {
    EXPECT_EQ(kelview::maxDeferredPaintRects(), 10) << "the limit until it is changed";
    keltest::PostCapture posted;
    send({"setmaxdeferredpaintrects 4"});
    EXPECT_EQ(posted.texts(), (std::vector<std::string>{"Max of 4 paint rectangles will be deferred"}));
    EXPECT_EQ(kelview::maxDeferredPaintRects(), 4);
    // The limit is global to the program, so the starting value of 10 is put back for other tests.
    send({"setmaxdeferredpaintrects 10"});
    EXPECT_EQ(kelview::maxDeferredPaintRects(), 10);
}
