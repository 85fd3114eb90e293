// The kel executable run headless as a separate process.
#include "kernel/kel_sanitizer.h"
#include "run_kel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelapptest;

namespace {

bool has_line(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

TEST(KelRun, HelloPrintsItsLines) {
    std::string hello = std::string(std::getenv("KEL_TEST_SOURCE_DIR")) + "/examples/hello.kelpat";
    Outcome r = run_kel({"--headless", hello});
    if (r.err.find("no such object") != std::string::npos)
        GTEST_SKIP() << "the built-in objects the example uses are not in this build:\n" << r.err;
    EXPECT_EQ(r.out, "print: 35\nprint: 7\n");
    EXPECT_TRUE(console_errors(r).empty()) << r.err;
    EXPECT_EQ(r.status, 0);
}

// A headless run ends with nothing left over: under AddressSanitizer (in a build made with
// KEL_SANITIZE=address and the toolkit) no leak is reported, and the toolkit's own count
// of its objects finds none left. Elsewhere neither check exists, so the test skips.
constexpr bool kSanitized = KEL_UNDER_ASAN;
TEST(KelRun, AHeadlessRunLeavesNothingBehindAtItsExit) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    if (!kSanitized) GTEST_SKIP() << "leaks are counted only in a build with AddressSanitizer";
    Outcome r = run_kel({"--headless", std::string(std::getenv("KEL_TEST_SOURCE_DIR")) + "/examples/hello.kelpat"},
                        {"ASAN_OPTIONS=detect_leaks=1"}, 120);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Leaked objects detected"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("leak of"), std::string::npos) << r.err;
}

TEST(KelRun, QuitFromLoadbangEndsAtOnceWhileClocksRun) {
    std::string p = write_patcher("quit.kelpat", {"kelapptest tick", "kelapptest quit"});
    Outcome r = run_kel({"--headless", p});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(r.ms, 5000);
    EXPECT_TRUE(console_errors(r).empty()) << r.err;
}

// Uses of the cache recorded while the application quits, after the queue's last pass, are
// still written to its index.
TEST(KelRun, CacheUsesWhileQuittingAreInTheIndex) {
    std::string index = temp_dir() + "/config/kel/Cache/cacheinfo.json";
    std::remove(index.c_str());
    std::string p = write_patcher("cacheuse.kelpat", {"kelapptest cacheuse alpha-key beta-key"});
    Outcome r = run_kel({"--headless", p});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(console_errors(r).empty()) << r.err;
    std::string text = read_text(index);
    for (const char* key : {"\"alpha-key\" : {", "\"beta-key\" : {"}) EXPECT_NE(text.find(key), std::string::npos) << key << text;
}

TEST(KelRun, RunForBoundsRunningClocks) {
    std::string p = write_patcher("tick.kelpat", {"kelapptest tick"});
    Outcome r = run_kel({"--headless", "--run-for", "600", p});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GE(r.ms, 600);
    EXPECT_LT(r.ms, 8000);
    EXPECT_TRUE(console_errors(r).empty()) << r.err;
}

TEST(KelRun, QuitsWhenNothingIsPending) {
    std::string p = write_patcher("post.kelpat", {"kelapptest post hi there"});
    Outcome r = run_kel({"--headless", p});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hi there\n");
    EXPECT_LT(r.ms, 5000);
}

TEST(KelRun, RelativeNamesAreFoundFromTheStartingFolder) {
    std::string p = write_patcher("relative.kelpat", {"kelapptest post found"});
    std::string folder = p.substr(0, p.rfind('/'));
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    Outcome r = run_kel({"--headless", "relative.kelpat"});
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "found\n");
}

TEST(KelRun, ClocksKeepARunAliveUntilRunForEnds) {
    // Without the clock the run ends at once; with it, only the bound ends it.
    std::string idle = write_patcher("idle.kelpat", {"kelapptest post x"});
    std::string busy = write_patcher("busy.kelpat", {"kelapptest tick"});
    Outcome a = run_kel({"--headless", "--run-for", "3000", idle});
    Outcome b = run_kel({"--headless", "--run-for", "1500", busy});
    EXPECT_GE(b.ms, 1500);
    EXPECT_EQ(b.status, 0);
    EXPECT_LT(a.ms, 3000) << "an idle run ends before its bound";
    EXPECT_EQ(a.out, "x\n");
}

TEST(KelRun, AClockSetAgainAtTheEndOfItsFunctionKeepsTheRunAlive) {
    // Each run of the clock works longer than the idle watch's looks before setting the
    // clock again; the run may end only after the last one, on either scheduler thread.
    for (const char* preempt : {"0", "1"}) {
        std::string p = write_patcher(std::string("rearm") + preempt + ".kelpat",
                                      {std::string("kelapptest ask preempt ") + preempt, "kelapptest rearm 4 40"});
        Outcome r = run_kel({"--headless", p});
        EXPECT_EQ(r.status, 0) << "preempt " << preempt << "\n" << r.err;
        EXPECT_EQ(r.out, "rearm 1\nrearm 2\nrearm 3\nrearm 4\n") << "preempt " << preempt;
    }
}

TEST(KelRun, APreferenceSetAsTheFirstDocumentsBoxIsMadeIsKept) {
    // Set while the document loads at start-up; the run still ends by itself, cleanly,
    // and the value reaches the preferences file.
    std::string p = write_patcher("pref.kelpat", {"kelapptest pref crashrecovery Never", "kelapptest rearm 2 20"});
    for (int i = 0; i < 5; ++i) {
        Outcome r = run_kel({"--headless", p});
        ASSERT_EQ(r.status, 0) << "run " << i << "\n" << r.err;
        EXPECT_TRUE(console_errors(r).empty()) << r.err;
    }
    std::ifstream in(temp_dir() + "/config/kel/kelpreferences.kelpref");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("\"crashrecovery\" : \"Never\""), std::string::npos) << text;
}

// A preference changed in a run is in the file after it, and read back by the next run,
// which keeps it; a run that changes nothing leaves the file as it was, not even rewritten.
TEST(KelRun, AChangedPreferenceIsSavedAtQuitAndAnUnchangedRunLeavesTheFileAlone) {
    std::string prefs = temp_dir() + "/config/kel/kelpreferences.kelpref";
    std::remove(prefs.c_str());
    struct Case {
        const char* what;
        std::vector<std::string> boxes;
        std::vector<std::string> holds;
        bool changes;
    };
    const Case cases[] = {
        {"a change", {"kelapptest pref crashrecovery Never"}, {"\"crashrecovery\" : \"Never\""}, true},
        {"nothing changed", {}, {"\"crashrecovery\" : \"Never\""}, false},
        {"another change",
         {"kelapptest pref jed_fontname \\\"DejaVu Sans Mono\\\""},
         {"\"crashrecovery\" : \"Never\"", "\"jed_fontname\" : \"DejaVu Sans Mono\""},
         true},
        {"nothing changed again", {}, {"\"crashrecovery\" : \"Never\"", "\"jed_fontname\" : \"DejaVu Sans Mono\""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string before = read_text(prefs);
        struct stat was {};
        bool existed = ::stat(prefs.c_str(), &was) == 0;
        Outcome r = run_kel({"--headless", write_patcher("prefrun.kelpat", c.boxes)});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string after = read_text(prefs);
        for (const std::string& h : c.holds) EXPECT_NE(after.find(h), std::string::npos) << after;
        if (!c.changes) {
            ASSERT_TRUE(existed);
            struct stat now {};
            ASSERT_EQ(::stat(prefs.c_str(), &now), 0);
            EXPECT_EQ(after, before);
            EXPECT_EQ(now.st_ino, was.st_ino) << "not replaced";
            EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
            EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec) << "not written";
        }
    }
}

TEST(KelRun, TheTextEditorFontPreferenceKeepsToFixedWidthFaces) {
    // A proportional face set as the text editor's font is kept as the fixed-width face the
    // font panel enforces, so text windows stay monospaced; a fixed-width face is kept as set.
    const struct {
        const char* chosen;
        const char* kept;
    } cases[] = {{"DejaVu Serif", "DejaVu Sans Mono"}, {"DejaVu Sans", "DejaVu Sans Mono"}, {"DejaVu Sans Mono", "DejaVu Sans Mono"}};
    for (const auto& c : cases) {
        std::string p = write_patcher("jedfont.kelpat", {std::string("kelapptest pref jed_fontname \\\"") + c.chosen + "\\\"",
                                                         "kelapptest rearm 2 20"});
        Outcome r = run_kel({"--headless", p});
        ASSERT_EQ(r.status, 0) << c.chosen << "\n" << r.err;
        std::ifstream in(temp_dir() + "/config/kel/kelpreferences.kelpref");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find(std::string("\"jed_fontname\" : \"") + c.kept + "\""), std::string::npos) << c.chosen << "\n" << text;
    }
}

TEST(KelRun, QuitTasksRunNewestFirstAtShutdown) {
    std::string p = write_patcher("tasks.kelpat", {"kelapptest tasks A B+ C"});
    Outcome r = run_kel({"--headless", p});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "quit task C\nquit task B+\nquit task B+-child\nquit task A\n");
}

// Classes registered in the box name space that only code makes, with the reason.
const char* const kCodeOnlyClasses[] = {
    "toolfile",         // made from an open file by toolfile_new; it has no constructor of its own
    "calendarwindow",   // made for a patcher view by calendarwindow_show
    "saveastemplatewindow",   // made for a patcher view by saveastemplatewindow_show
    "patcherbrowser",   // made for a browser window by patcherbrowser_assemble
};

TEST(KelRun, EveryRegisteredClassCanBeMadeByName) {
    std::string p = write_patcher("classes.kelpat", {"kelapptest classes"});
    Outcome r = run_kel({"--headless", p});
    EXPECT_EQ(r.status, 0);
    // Tries without fitting arguments complain; only a class that no try could make counts.
    long code_only = 0;
    for (auto& l : console_errors(r)) {
        size_t at = l.find("cannot make ");
        if (at == std::string::npos) continue;
        std::string name = l.substr(at + 12);
        bool known = std::find(std::begin(kCodeOnlyClasses), std::end(kCodeOnlyClasses), name) !=
                     std::end(kCodeOnlyClasses);
        EXPECT_TRUE(known) << "cannot make " << name;
        code_only += known;
    }
    ASSERT_EQ(r.out_lines().size(), 1u) << r.out;
    long made = -1, tried = -2;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "made %ld of %ld classes", &made, &tried), 2) << r.out;
    if (tried == 0) GTEST_SKIP() << "no built-in object classes in this build";
    EXPECT_EQ(made + code_only, tried);
}

// The patcher interface's set-up registers the browser window, the lessons and their
// windows, and the project view box the project windows hold, before any patcher loads.
TEST(KelRun, TheBrowserLessonsAndProjectWindowsClassesAreThereAtStartUp) {
    // One box holds at most 16 words.
    const std::vector<std::string> pairs = {"nobox unibrowser",    "nobox lesson",   "nobox lessonwindow",
                                            "nobox lessonbrowser", "box lessonlist", "box projectview"};
    std::string ask = "kelapptest registered";
    std::string expected;
    for (const std::string& p : pairs) ask += " " + p, expected += p + "\n";
    // A name nothing registers says so: the answer is not the question read back.
    ask += " nobox nosuchwindow";
    expected += "nobox nosuchwindow missing\n";
    Outcome r = run_kel({"--headless", write_patcher("registered.kelpat", {ask})});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
}

// Classes made at their first use, a sample of each sort: box classes (rich text, the item
// chooser, MIDI input and output boxes), a window class (the reference window), the
// parameters' value attribute, an alias (routepass). At start none is made yet and a listing
// holds them all; a patcher naming them works; threads asking for one at once make one class;
// an accessor makes its class.
TEST(KelRun, ClassesMadeAtFirstUseAreListedFoundAndMadeOnce) {
    Outcome r = run_kel({"--headless", write_patcher("lazy.kelpat", {"kelapptest lazy box markup nobox refbarwindow box chooser box routepass "
                                                                     "box notein box ctlout box midiparse nobox attr_param"})});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "box markup 0 listed 1 then 1\nnobox refbarwindow 0 listed 1 then 1\nbox chooser 0 listed 1 then 1\n"
                     "box routepass 0 listed 1 then 1\nbox notein 0 listed 1 then 1\nbox ctlout 0 listed 1 then 1\n"
                     "box midiparse 0 listed 1 then 1\nnobox attr_param 0 listed 1 then 1\n");

    std::string boxes =
        R"({"box":{"kelclass":"newobj","text":"kelapptest lazythreads box colorwell","id":"obj-1"}},)"
        R"({"box":{"kelclass":"newobj","text":"kelapptest accessor headmaster","id":"obj-2"}},)"
        R"({"box":{"kelclass":"newobj","text":"kelapptest registered nobox refbarwindow box markup","id":"obj-3"}},)"
        R"({"box":{"kelclass":"newobj","text":"loadbang","id":"obj-4"}},)"
        R"({"box":{"kelclass":"message","text":"1 hi","id":"obj-5"}},)"
        R"({"box":{"kelclass":"newobj","text":"routepass 1","id":"obj-6"}},)"
        R"({"box":{"kelclass":"newobj","text":"print got","id":"obj-7"}},)"
        R"({"box":{"kelclass":"markup","text":"<b>x</b>","id":"obj-8"}},)"
        R"({"box":{"kelclass":"chooser","id":"obj-9"}},)"
        R"({"box":{"kelclass":"message","text":"append a, append b, count","id":"obj-10"}},)"
        R"({"box":{"kelclass":"newobj","text":"print chosen","id":"obj-11"}},)"
        R"({"box":{"kelclass":"newobj","text":"kelapptest lazythreads box sysexin","id":"obj-12"}},)"
        R"({"box":{"kelclass":"message","text":"60 100","id":"obj-13"}},)"
        R"({"box":{"kelclass":"newobj","text":"midiformat","id":"obj-14"}},)"
        R"({"box":{"kelclass":"newobj","text":"midiparse","id":"obj-15"}},)"
        R"({"box":{"kelclass":"newobj","text":"print note","id":"obj-16"}})";
    std::string lines = R"({"patchline":{"source":["obj-4",0],"destination":["obj-5",0]}},)"
                        R"({"patchline":{"source":["obj-5",0],"destination":["obj-6",0]}},)"
                        R"({"patchline":{"source":["obj-6",0],"destination":["obj-7",0]}},)"
                        R"({"patchline":{"source":["obj-4",0],"destination":["obj-10",0]}},)"
                        R"({"patchline":{"source":["obj-10",0],"destination":["obj-9",0]}},)"
                        R"({"patchline":{"source":["obj-9",5],"destination":["obj-11",0]}},)"
                        R"({"patchline":{"source":["obj-4",0],"destination":["obj-13",0]}},)"
                        R"({"patchline":{"source":["obj-13",0],"destination":["obj-14",0]}},)"
                        R"({"patchline":{"source":["obj-14",0],"destination":["obj-15",0]}},)"
                        R"({"patchline":{"source":["obj-15",0],"destination":["obj-16",0]}})";
    r = run_kel({"--headless", write_file("lazyuse.kelpat", R"({"patcher":{"boxes":[)" + boxes + R"(],"lines":[)" + lines + "]}}")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = r.out_lines();
    std::sort(out.begin(), out.end());
    const std::vector<std::string> expected = {"accessor headmaster 0 1 got headmaster",
                                               "box colorwell state 0 found 4 same 1 registered 1",
                                               "box markup",
                                               "box sysexin state 0 found 4 same 1 registered 1",
                                               "chosen: count 2",
                                               "got: 1 hi",
                                               "nobox refbarwindow",
                                               "note: 60 100"};
    EXPECT_EQ(out, expected) << r.out;
    EXPECT_TRUE(console_errors(r).empty()) << r.err;
}

// The inspector and its windows, the patcher view, the browser's category owners and the
// parameter map's classes are made the first time something asks for them: a run without
// windows leaves them unmade, and a listing or a look-up by name still finds each.
TEST(KelRun, TheInspectorTheViewTheBrowsersOwnersAndTheParameterMapAreMadeAtFirstUse) {
    Outcome r = run_kel({"--headless", write_patcher("lazyui.kelpat", {"kelapptest lazy box inspector nobox inspectorcontroller "
                                                                       "nobox patcherview nobox objects_categoryowner box bbbang box mappings"})});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "box inspector 0 listed 1 then 1\nnobox inspectorcontroller 0 listed 1 then 1\n"
                     "nobox patcherview 0 listed 1 then 1\nnobox objects_categoryowner 0 listed 1 then 1\n"
                     "box bbbang 0 listed 1 then 1\nbox mappings 0 listed 1 then 1\n");
    r = run_kel({"--headless", write_patcher("lazyuifound.kelpat", {"kelapptest registered nobox singleinspector nobox boxlayer "
                                                                    "nobox vormop_plk_categoryowner box jdatatest nobox parameter_map_window"})});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "nobox singleinspector\nnobox boxlayer\nnobox vormop_plk_categoryowner\nbox jdatatest\n"
                     "nobox parameter_map_window\n");
}

// The Parameters and banks windows' classes are recorded at start and made at the first
// window or look-up by either name, the Parameters table box with its painted tool column
// whichever name comes first.
TEST(KelRun, TheParameterWindowsClassesAreMadeAtFirstUseWithTheirPainting) {
    Outcome r = run_kel({"--headless", write_patcher("lazyparam.kelpat", {"kelapptest lazy nobox param_hub_window box param_hub_windata "
                                                                          "nobox param_banks_window box param_banks_windata"})});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "nobox param_hub_window 0 listed 1 then 1\nbox param_hub_windata 0 listed 1 then 1\n"
                     "nobox param_banks_window 0 listed 1 then 1\nbox param_banks_windata 0 listed 1 then 1\n");
    struct Case {
        const char* first;   // the class looked up first
        const char* expected;
    };
    const Case cases[] = {
        {"nobox param_hub_window getviewer", "nobox param_hub_window getviewer yes\nbox param_hub_windata tool_paint yes\n"},
        {"box param_hub_windata getcelltext", "box param_hub_windata getcelltext yes\nbox param_hub_windata tool_paint yes\n"},
        {"nobox param_banks_window getviewer", "nobox param_banks_window getviewer yes\nbox param_hub_windata tool_paint yes\n"},
    };
    for (const Case& c : cases) {
        r = run_kel({"--headless", write_patcher("lazyparamfirst.kelpat",
                                                 {std::string("kelapptest method ") + c.first + " box param_hub_windata tool_paint"})});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.expected) << c.first;
    }
}

// A headless run listing pairs of name space and class name: each recorded and unmade at
// start, each in the listing, each made by it.
void expect_recorded_until_listed(const std::string& pairs) {
    Outcome r = run_kel({"--headless", write_patcher("lazylisted.kelpat", {"kelapptest lazy " + pairs})});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string listed;
    std::istringstream in(pairs);
    for (std::string ns, name; in >> ns >> name;) listed += ns + " " + name + " 0 listed 1 then 1\n";
    EXPECT_EQ(r.out, listed);
}

// A headless run asking triples of name space, class and selector, the first class looked
// up first: each class found and answering its selector.
void expect_answered_first(const char* triples) {
    Outcome r = run_kel({"--headless", write_patcher("lazyfirst.kelpat", {std::string("kelapptest method ") + triples})});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> words, expected;
    for (std::istringstream in(triples); in;)
        if (std::string w; in >> w) words.push_back(w);
    for (size_t i = 0; i + 2 < words.size(); i += 3) expected.push_back(words[i] + " " + words[i + 1] + " " + words[i + 2] + " yes");
    EXPECT_EQ(r.out_lines(), expected) << triples;
}

// Classes of windows, tools and boxes that an empty run never names (the scripted drawing
// classes, the File Preferences window's, the project view box, the drag records, the
// watchpoints and their window, sound files, plug-in hosts, the pop-up
// holder and its click catcher, the cell grid, the data tree, the browser's results box, the
// attribute and tab boxes with their painting) are made at the first look-up of any of their names, each maker whole: the class
// looked up first and those made with it answer their messages.
TEST(KelRun, ClassesOfWindowsAndToolsAreMadeWholeAtTheFirstLookUpOfAnyOfTheirNames) {
    // A listing makes every recorded class: each run holds one box's worth of names.
    const char* const unmade[] = {
        "nobox mgraphics nobox filepreferences box fpviewer box projectview nobox pv_fakedata nobox urldrag",
        "nobox wiretap box tapviewer nobox jsoundfile nobox jpluginwrapper nobox jpopupholder",
        "box clickscreen box fcb box attrui box tab box results box jdatatreetest",
    };
    for (const char* names : unmade) expect_recorded_until_listed(names);
    const char* const cases[] = {
        "nobox mgraphics_svg mapcolor nobox mgraphics_pattern add_color_stop_rgba nobox mgraphics move_to",
        "nobox filepreferences refreshcommands box fpviewer getcelltext",
        "box fpviewer getcelltext nobox filepreferences refreshcommands",
        "box projectview newpatcherview nobox pv_fakedata getnumcategories",
        "nobox tapdisplay notify nobox wiretap monitor box tapviewer newpatcherview",
        "box tapviewer newpatcherview nobox wiretap info",
        "nobox jsoundfile open",
        "nobox jpluginwrapper_editorview updateoffset nobox jpluginwrapper perform64",
        "nobox jpopupholder vis box clickscreen mousedown",
        "box fcb addrow",
        "box jdatatreetest showroot nobox jdatatree notify nobox jdatatreeitem free_cb",
        "box results popup",
        "box attrui paint",
        "box tab mousedown box tab paint",
    };
    for (const char* c : cases) expect_answered_first(c);
}

// The patcher's boxes that an empty patcher holds none of (the port boxes and their ports,
// the patcher box, the placeholders), the colour selector box and the projects are recorded
// at start and made at the first look-up of any of their names, painting whichever name
// comes first.
TEST(KelRun, ThePatchersPortPatcherAndPlaceholderBoxesAreMadeAtFirstUseWithTheirPainting) {
    expect_recorded_until_listed("box inlet box outlet nobox jpatcher_port box bpatcher box jbogus box juibogus box colorselector");
    expect_recorded_until_listed("nobox project");
    const char* const cases[] = {
        "nobox jpatcher_port portowner box inlet paint box outlet paint",
        "box outlet jsave box inlet paint nobox jpatcher_port portowner",
        "box jbogus anything box juibogus paint",
        "box juibogus paint box jbogus int",
        "box bpatcher getboxview",
        "box colorselector setpanel",
        "nobox project getsearchpath nobox dependencylist getsize",
    };
    for (const char* c : cases) expect_answered_first(c);
    // Threads naming a class at once make one.
    std::string boxes = R"({"box":{"kelclass":"newex","text":"kelapptest lazythreads box inlet","id":"obj-1"}},)"
                        R"({"box":{"kelclass":"newobj","text":"kelapptest lazythreads box bpatcher","id":"obj-2"}},)"
                        R"({"box":{"kelclass":"newobj","text":"kelapptest lazythreads nobox project","id":"obj-3"}})";
    Outcome r = run_kel({"--headless", write_file("lazyports.kelpat", R"({"patcher":{"boxes":[)" + boxes + R"(],"lines":[]}})")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = r.out_lines();
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<std::string>{"box bpatcher state 0 found 4 same 1 registered 1",
                                             "box inlet state 0 found 4 same 1 registered 1",
                                             "nobox project state 0 found 4 same 1 registered 1"}))
        << r.out;
    EXPECT_TRUE(console_errors(r).empty()) << r.err;
}

// The colour pop-up's palettes are read when its class is made, not at every start: a
// palette file that is no palette is reported then, and an empty run says nothing of it.
TEST(KelRun, ThePalettesAreReadWhenTheColourPopUpIsFirstMade) {
    const std::string folder = temp_dir() + "/data/kel/Palettes", bad = folder + "/notslots.kelpalette";
    std::filesystem::create_directories(folder);
    std::ofstream(bad) << "{ \"usercolors\" : [ 1, 2 ] }\n";
    Outcome r = run_kel({"--headless"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(console_errors(r), std::vector<std::string>{}) << r.err;
    r = run_kel({"--headless", write_patcher("popupmade.kelpat", {"kelapptest registered nobox colorpopup"})});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "nobox colorpopup\n");
    EXPECT_EQ(console_errors(r), std::vector<std::string>{"colour palette notslots.kelpalette: not a palette of 30 slots"}) << r.err;
    std::filesystem::remove(bad);
}

// Start-up registers the event reporter among the box classes and the bundle class "dll"
// among those code makes. Typed into a box, the reporter says for every message the kind
// of event it came in: the load's, or the scheduler's for a message sent from a clock.
// Made by code, a "dll" loads its bundle through the loader, or is refused with the
// loader's error.
TEST(KelRun, TheEventReporterAndTheBundleClassWorkFromStartUp) {
    Outcome r = run_kel({"--headless", write_patcher("reporters.kelpat", {"kelapptest registered box eventreporter nobox dll"})});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "box eventreporter\nnobox dll\n");

    std::string boxes =
        R"({"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1"}},)"
        R"({"box":{"kelclass":"newobj","text":"eventreporter","id":"obj-2"}},)"
        R"({"box":{"kelclass":"newobj","text":"print lb","id":"obj-3"}},)"
        R"({"box":{"kelclass":"newobj","text":"eventreporter","id":"obj-4","varname":"er"}},)"
        R"({"box":{"kelclass":"newobj","text":"print er","id":"obj-5"}},)"
        R"({"box":{"kelclass":"newobj","text":"kelapptest topatcher 20 script send er 1 2 3","id":"obj-6"}})";
    std::string lines = R"({"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},)"
                        R"({"patchline":{"source":["obj-2",0],"destination":["obj-3",0]}},)"
                        R"({"patchline":{"source":["obj-4",0],"destination":["obj-5",0]}})";
    r = run_kel({"--headless", write_file("reported.kelpat", R"({"patcher":{"boxes":[)" + boxes + R"(],"lines":[)" + lines + "]}}")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "lb: class_other\ner: class_scheduler\n") << r.err;
    EXPECT_TRUE(console_errors(r).empty()) << r.err;

    struct Case {
        const char* box;
        const char* out;
        std::vector<std::string> errors;
    } cases[] = {
        {"kelapptest dll led led", "class led absent\ndll led made\nclass led there\n", {}},
        {"kelapptest dll nosuchbundle nosuch", "class nosuch absent\ndll nosuchbundle refused\nclass nosuch absent\n",
         {"nosuchbundle: no bundle of that name"}},
    };
    for (const Case& c : cases) {
        r = run_kel({"--headless", write_patcher("dll.kelpat", {c.box})});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.box;
        EXPECT_EQ(console_errors(r), c.errors) << c.box;
    }
}

// An external that asks for an old code-fragment external gets nothing loaded and, with
// the option as the application starts, the console says why.
TEST(KelRun, OldCodeFragmentExternalsAreRefusedAloud) {
    Outcome r = run_kel({"--headless", write_patcher("fragload.kelpat", {"kelapptest fragload oldthing"})});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "fragload 0\n");
    EXPECT_EQ(console_errors(r), std::vector<std::string>{"oldthing: loading old CFM externals disabled"}) << r.err;
}

// What "kel" answers, seen by a receiver named apptest_reply.
struct ReplyCase {
    std::vector<std::string> asks;
    std::string out;
    bool mirrored = false;   // the console's lines also go to the system log (standard error)
    std::string errors = "";   // the console's errors, one a line
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.asks[0]; }
class KelReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(KelReplies, AnswerTheNamedReceiver) {
    const ReplyCase& c = GetParam();
    std::vector<std::string> boxes;
    for (auto& a : c.asks) boxes.push_back("kelapptest ask " + a);
    std::string p = write_patcher("ask.kelpat", boxes);
    // Mirrored lines go to the system log, which a traced run shows on standard error.
    Outcome r = run_kel({"--headless", p}, c.mirrored ? std::vector<std::string>{"KEL_TRACE=startup"}
                                                       : std::vector<std::string>{});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    std::string errs;
    for (auto& l : console_errors(r)) errs += l + "\n";
    EXPECT_EQ(errs, c.mirrored ? c.out : c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Global, KelReplies,
    ::testing::Values(
        ReplyCase{{"getversion apptest_reply"}, "reply int 16\n"},
        ReplyCase{{"getsystem apptest_reply"}, "reply linux\n"},
        ReplyCase{{"getarch apptest_reply"}, "reply x64\n"},
        ReplyCase{{"getruntime apptest_reply"}, "reply int 1\n"},
        // Save dialogs start in the saved document's folder unless told otherwise.
        ReplyCase{{"getsetdlgtofilepath apptest_reply"}, "reply int 1\n"},
        ReplyCase{{"setdlgtofilepath 0 then getsetdlgtofilepath apptest_reply"}, "reply int 0\n"},
        ReplyCase{{"getversion nobody_here"}, ""},
        ReplyCase{{"goto 1 1 1904"}, "0\n"},
        ReplyCase{{"goto 1 2 1904"}, "15180\n"},
        ReplyCase{{"midi driverselect"}, ""},
        ReplyCase{{"sendrecentlist apptest_reply"}, ""},
        ReplyCase{{"system linux getarch apptest_reply"}, "reply x64\n"},
        ReplyCase{{"system macintosh getsystem apptest_reply"}, "reply linux\n"},
        ReplyCase{{"system windows getarch apptest_reply"}, ""},
        ReplyCase{{"runtime 0 getarch apptest_reply"}, ""},
        ReplyCase{{"runtime 1 getarch apptest_reply"}, "reply x64\n"},
        ReplyCase{{"geteventinterval apptest_reply"}, "reply int 2\n"},
        ReplyCase{{"seteventinterval 7 then geteventinterval apptest_reply"}, "reply int 7\n"},
        ReplyCase{{"seteventinterval 0 then geteventinterval apptest_reply"}, "reply int 2\n", false,
                  "kel: seteventinterval: 0 refused: the event interval is from 1 to 1000 ms\n"},
        ReplyCase{{"seteventinterval 100000 then geteventinterval apptest_reply"}, "reply int 2\n", false,
                  "kel: seteventinterval: 100000 refused: the event interval is from 1 to 1000 ms\n"},
        ReplyCase{{"seteventinterval 1000 then geteventinterval apptest_reply"}, "reply int 1000\n"},
        ReplyCase{{"eventinterval 100000 then geteventinterval apptest_reply"}, "reply int 2\n", false,
                  "kel: seteventinterval: 100000 refused: the event interval is from 1 to 1000 ms\n"},
        ReplyCase{{"getslop apptest_reply"}, "reply float 25\n"},
        ReplyCase{{"setslop 0.5 then getslop apptest_reply"}, "reply float 25\n"},
        ReplyCase{{"setslop 40 then getslop apptest_reply"}, "reply float 40\n"},
        ReplyCase{{"setpollthrottle 0 then getpollthrottle apptest_reply"}, "reply int 40\n", false,
                  "kel: setpollthrottle: 0 refused: the value must be at least 1\n"},
        ReplyCase{{"setqueuethrottle -1e308 then getqueuethrottle apptest_reply"}, "reply int 100\n", false,
                  "kel: setqueuethrottle: -9223372036854775808 refused: the value must be at least 1\n"},
        ReplyCase{{"setpollthrottle 12 then getpollthrottle apptest_reply"}, "reply int 12\n"},
        ReplyCase{{"setqueuethrottle 33 then getqueuethrottle apptest_reply"}, "reply int 33\n"},
        ReplyCase{{"setsysqelemthrottle 5 then getsysqelemthrottle apptest_reply"}, "reply int 5\n"},
        ReplyCase{{"interval 25 then sendinterval apptest_reply"}, "reply float 1\n"},
        ReplyCase{{"interval 4 then sendinterval apptest_reply"}, "reply float 4\n"},
        ReplyCase{{"sendattr eventinterval apptest_reply"}, "reply eventinterval 2\n"},
        ReplyCase{{"setmirrortoconsole 1 then getmirrortoconsole apptest_reply"}, "reply int 1\n", true}));

TEST(KelRun, MessagesOfLaterSubsystemsAreAcceptedQuietly) {
    // Registered with their kinds now, so senders get no complaint.
    std::string p = write_patcher("later.kelpat", {"kelapptest ask newpatcher", "kelapptest ask newproj",
                                                   "kelapptest ask newtimeline"});
    Outcome r = run_kel({"--headless", p});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(console_errors(r).empty()) << r.err;
}

// The file, kind and MIDI messages of the global object, sent as a patcher loads:
// each posts what it names or changes what the next message finds.
TEST(KelRun, FileKindAndMidiMessagesPostAndTakeEffect) {
    const std::string lib = temp_dir() + "/splib";
    std::filesystem::create_directories(lib);
    std::ofstream(lib + "/spfound.kelhelp")
        << "{ \"patcher\" : { \"boxes\" : [ { \"box\" : { \"kelclass\" : \"newobj\", "
           "\"text\" : \"kelapptest post found through the search path\", \"id\" : \"obj-1\", "
           "\"patching_rect\" : [ 10.0, 10.0, 150.0, 22.0 ] } } ], \"lines\" : [ ] } }\n";
    struct Case {
        std::string asks;
        std::vector<std::string> lines;   // posted, in this order
        std::string absent = "";          // never posted
    };
    const Case cases[] = {
        {"dumpkinds", {"current kind mappings:"}},
        {"pathtest runpathtest.txt", {"result is 0", "filename is "}},
        {"openhelp spfound", {}, "found through the search path"},   // not on the search path yet
        {"setsearchpath " + lib + " then openhelp spfound", {"found through the search path"}},
        {"midilist", {"input ports", "output ports"}},
    };
    for (const Case& c : cases) {
        std::string p = write_patcher("filemsgs.kelpat", {"kelapptest ask " + c.asks});
        Outcome r = run_kel({"--headless", p});
        EXPECT_EQ(r.status, 0) << c.asks;
        if (c.absent.empty()) {
            EXPECT_TRUE(console_errors(r).empty()) << c.asks << ": " << r.err;
        }
        size_t at = 0;
        for (const std::string& want : c.lines) {
            size_t found = r.out.find(want, at);
            EXPECT_NE(found, std::string::npos) << c.asks << ": " << want << " in " << r.out;
            if (found != std::string::npos) at = found + want.size();
        }
        if (!c.absent.empty()) {
            EXPECT_EQ(r.out.find(c.absent), std::string::npos) << c.asks << ": " << r.out;
        }
    }
}

TEST(KelRun, OpenHelpOpensTheHelpFileOfANameOnce) {
    // Help files are found along the search path, beside the document first.
    write_file("runhelp.kelhelp", "{ \"patcher\" : { \"boxes\" : [ { \"box\" : { \"kelclass\" : \"newobj\", "
                                  "\"text\" : \"kelapptest post help opened\", \"id\" : \"obj-1\", "
                                  "\"patching_rect\" : [ 10.0, 10.0, 150.0, 22.0 ] } } ], \"lines\" : [ ] } }\n");
    std::string p = write_patcher("askhelp.kelpat", {"kelapptest ask openhelp runhelp then openhelp runhelp.kelhelp",
                                                     "kelapptest ask openhelp nosuchhelp"});
    Outcome r = run_kel({"--headless", p});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "help opened\n") << "opened once, by name with or without its suffix";
    std::vector<std::string> errors = console_errors(r);
    ASSERT_EQ(errors.size(), 1u) << r.err;
    EXPECT_NE(errors[0].find("no help file found for nosuchhelp"), std::string::npos) << errors[0];
}

TEST(KelRun, UnknownMessagesAndBadArgumentsAreReported) {
    std::string p = write_patcher("bad.kelpat", {"kelapptest ask nosuchmessage", "kelapptest ask seteventinterval"});
    Outcome r = run_kel({"--headless", p});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(console_errors(r).size(), 2u) << r.err;
}

// Bad files on the command line: one console error each; the others still open.
struct BadFile {
    const char* what;
    std::string (*make)();
};
void PrintTo(const BadFile& b, std::ostream* os) { *os << b.what; }
class KelBadFiles : public ::testing::TestWithParam<BadFile> {};

std::string missing() { return temp_dir() + "/no-such-file.kelpat"; }
std::string folder() {
    std::string d = temp_dir() + "/a-folder.kelpat";
    mkdir(d.c_str(), 0755);
    return d;
}
std::string not_json() { return write_file("notjson.kelpat", "this is not a patcher\n"); }
std::string no_patcher() { return write_file("nopatcher.kelpat", "{ \"other\" : 1 }\n"); }
std::string top_list() { return write_file("list.kelpat", "[ 1, 2 ]\n"); }

TEST_P(KelBadFiles, OneErrorEachAndTheRestOpen) {
    const BadFile& b = GetParam();
    std::string bad = b.make();
    std::string good = write_patcher("good.kelpat", {"kelapptest post opened"});
    Outcome r = run_kel({"--headless", bad, good});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "opened\n") << b.what;
    std::vector<std::string> errs = console_errors(r);
    ASSERT_EQ(errs.size(), 1u) << b.what << ":\n" << r.err;
    std::string base = bad.substr(bad.rfind('/') + 1);
    EXPECT_NE(errs[0].find(base), std::string::npos) << errs[0];
}

TEST_P(KelBadFiles, NothingOpenedExitsWithFailure) {
    const BadFile& b = GetParam();
    Outcome r = run_kel({"--headless", b.make()});
    EXPECT_EQ(r.status, 1) << b.what << ": " << r.err;
    EXPECT_EQ(console_errors(r).size(), 1u) << r.err;
}

INSTANTIATE_TEST_SUITE_P(CommandLine, KelBadFiles,
                         ::testing::Values(BadFile{"missing", missing}, BadFile{"folder", folder},
                                           BadFile{"not json", not_json}, BadFile{"no patcher", no_patcher},
                                           BadFile{"top-level list", top_list}));

TEST(KelRun, UnreadableFileIsOneError) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root from reading";
    std::string p = write_patcher("locked.kelpat", {"kelapptest post x"});
    chmod(p.c_str(), 0);
    std::string good = write_patcher("good2.kelpat", {"kelapptest post opened"});
    Outcome r = run_kel({"--headless", p, good});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "opened\n");
    EXPECT_EQ(console_errors(r).size(), 1u) << r.err;
}

TEST(KelRun, CommandLineStopsAtServerAddressAndSkipsOptions) {
    std::string a = write_patcher("first.kelpat", {"kelapptest post first"});
    std::string b = write_patcher("second.kelpat", {"kelapptest post second"});
    std::string c = write_patcher("third.kelpat", {"kelapptest post third"});
    Outcome r = run_kel({"--headless", "-psn_0_123", a, "kfr_x", b, "/sms", c});
    // "kfr_x" is not a number: it is tried as a file and reported.
    EXPECT_EQ(r.out, "first\nsecond\n");
    EXPECT_EQ(console_errors(r).size(), 1u) << r.err;
    Outcome k = run_kel({"--headless", a, "kfr_12", b});
    EXPECT_EQ(k.out, "first\n");
}

// A file already open is shown again rather than loaded a second time; a text file
// of messages is not a patcher and opens nothing.
TEST(KelRun, CommandLineOpensEachFileByItsKindOnce) {
    std::string a = write_patcher("once.kelpat", {"kelapptest post once"});
    std::string t = write_file("notes.txt", "hello;\n");
    Outcome r = run_kel({"--headless", a, a, t});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "once\n");
    EXPECT_EQ(console_errors(r).size(), 1u) << r.err;
}

// Lines of a print box show its name; an unnamed one shows its class.
TEST(KelRun, PrintShowsItsNameOnTheConsole) {
    struct C {
        const char* text;
        const char* out;
    } cases[] = {{"print hello", "hello: bang\n"}, {"print 7", "7: bang\n"}, {"print", "print: bang\n"}};
    for (const C& c : cases) {
        SCOPED_TRACE(c.text);
        std::string p = write_file("named.kelpat", std::string(R"({"patcher":{"boxes":[
            {"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1"}},
            {"box":{"kelclass":"newobj","text":")") + c.text + R"(","id":"obj-2"}}],
            "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})");
        Outcome r = run_kel({"--headless", p});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << r.err;
    }
}

TEST(KelRun, CommandLineIsKeptAsOneText) {
    std::string p = write_patcher("cmdline.kelpat", {"kelapptest cmdline"});
    Outcome r = run_kel({"--headless", "-x", p, "/sms", "7000"});
    EXPECT_EQ(r.out, "--headless -x " + p + " /sms 7000\n");
}

TEST(KelRun, NoFilesIsNoFailure) {
    Outcome r = run_kel({"--headless"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

} // namespace

namespace {

// Messages of "kel" that post to the console: a line each case must show.
TEST(KelRun, PostingMessagesShowTheirLines) {
    struct Case {
        const char* ask;
        const char* line;
    } cases[] = {
        {"fileformat .zz ZZZZ 3 zzdoc then formats", ".zz -> ZZZZ, flags 3, ambiguous 0"},
        {"fileformat .zy ZZZY then formats", ".zy -> ZZZY, flags 0, ambiguous 0"},
        {"externs", "Installed external objects"},
        {"debug 1", "turning on debugging"},
        {"debug", "turning off debugging"},
        {"size", "symbols in memory"},
    };
    for (const Case& c : cases) {
        std::string p = write_patcher("posting.kelpat", {std::string("kelapptest ask ") + c.ask});
        Outcome r = run_kel({"--headless", p});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(has_line(r.out_lines(), c.line)) << c.ask << ":\n" << r.out << r.err;
    }
    // A file format needs a suffix and a type.
    std::string p = write_patcher("posting.kelpat", {"kelapptest ask fileformat .zx then formats"});
    Outcome r = run_kel({"--headless", p});
    EXPECT_FALSE(has_line(r.out_lines(), ".zx ->")) << r.out;
    // Messages no longer supported say so as errors.
    p = write_patcher("posting.kelpat", {"kelapptest ask debugrepaints 1"});
    r = run_kel({"--headless", p});
    EXPECT_EQ(console_errors(r), std::vector<std::string>{"debugrepaints message is no longer supported!"});
}

// "externs" lists the classes bundles gave, each under the folder it was loaded from: a
// bundle the patcher itself loaded is there, a class built in is not.
TEST(KelRun, ExternsListsTheBundlesLoadedWithTheirFolders) {
    std::string bundles = std::string(std::getenv("KEL_TEST_BINARY_DIR")) + "/externals/";
    std::string p = write_patcher("externs.kelpat", {"led", "kelapptest ask externs"});
    Outcome r = run_kel({"--headless", p});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = r.out_lines();
    auto at = std::find(lines.begin(), lines.end(), "Installed external objects");
    ASSERT_NE(at, lines.end()) << r.out;
    std::vector<std::string> listed(at + 1, lines.end());
    for (const char* name : {"led", "kelapptest"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), " " + bundles + name), listed.end()) << name << ":\n" << r.out;
    EXPECT_FALSE(has_line(listed, "/print")) << r.out;
}

// The "refreshrate" preference is the redraw queue's period itself: a rate sent to the
// global object is saved as its period, and a period read from the preferences at start-up
// is the one the queue keeps.
TEST(KelRun, TheRefreshRatePreferenceIsTheRedrawQueuesPeriod) {
    std::string prefs = temp_dir() + "/config/kel/kelpreferences.kelpref";
    Outcome r = run_kel({"--headless", write_patcher("rate.kelpat", {"kelapptest ask refreshrate 50"})});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_text(prefs);
    EXPECT_NE(text.find("\"refreshrate\" : 20"), std::string::npos) << text;

    struct Case {
        const char* period;   // as the preferences file holds it, in ms
        const char* reply;
    } cases[] = {{"20.0", "reply float 50\n"}, {"10.0", "reply float 100\n"}, {"-250.0", "reply float -4\n"}};
    for (const Case& c : cases) {
        text = read_text(prefs);
        size_t at = text.find("\"refreshrate\" : ");
        ASSERT_NE(at, std::string::npos) << text;
        size_t end = text.find_first_of(",\n}", at);
        text.replace(at, end - at, std::string("\"refreshrate\" : ") + c.period);
        std::ofstream(prefs, std::ios::binary) << text;
        r = run_kel({"--headless", write_patcher("rate.kelpat", {"kelapptest ask getrefreshrate apptest_reply"})});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.reply) << c.period << "\n" << r.err;
    }
}

// A headless run reads the interface's theme only when something asks for a colour: the
// colour it then gets is the default theme's, as in a windowed run.
TEST(KelRun, ThemeColourAskedHeadlessIsTheDefaultTheme) {
    auto box = [](const char* id, const char* text, double y) {
        return std::string("{ \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"") + text + "\", \"id\" : \"" + id +
               "\", \"patching_rect\" : [ 10.0, " + std::to_string(y) + ", 150.0, 22.0 ] } }";
    };
    auto cord = [](const char* from, const char* to) {
        return std::string("{ \"patchline\" : { \"source\" : [ \"") + from + "\", 0 ], \"destination\" : [ \"" + to +
               "\", 0 ] } }";
    };
    const struct {
        const char* colour;
        const char* printed;
    } cases[] = {
        {"menu_text", "print: 0.88 0.88 0.88 1.\n"},
        {"menu_background", "print: 0.2 0.2 0.21 1.\n"},
        {"nosuchcolour", ""},
    };
    for (const auto& c : cases) {
        std::string colour = std::string("themecolor ") + c.colour;
        std::string p = write_file("themecolour.kelpat",
                                   "{ \"patcher\" : { \"boxes\" : [ " + box("obj-1", "loadbang", 10) + ", " +
                                       box("obj-2", colour.c_str(), 40) + ", " + box("obj-3", "print", 70) +
                                       " ], \"lines\" : [ " + cord("obj-1", "obj-2") + ", " + cord("obj-2", "obj-3") +
                                       " ] } }\n");
        Outcome r = run_kel({"--headless", p});
        EXPECT_EQ(r.status, 0) << c.colour;
        EXPECT_EQ(r.out, c.printed) << c.colour;
        EXPECT_TRUE(console_errors(r).empty()) << c.colour << ": " << r.err;
    }
}

// A theme colour set from a patcher reaches the objects watching it: the named one bangs
// its right outlet and sends the new colour, a nameless one bangs only for the toolbar's
// background.
TEST(KelRun, ThemeColourSetFromAPatcherReachesItsWatchers) {
    auto box = [](const char* id, const char* cls, const char* text) {
        return std::string(R"({"box":{"kelclass":")") + cls + R"(","text":")" + text + R"(","id":")" + id +
               R"(","patching_rect":[10,10,150,22]}})";
    };
    auto cord = [](const char* from, int outlet, const char* to) {
        return std::string(R"({"patchline":{"source":[")") + from + "\"," + std::to_string(outlet) +
               R"(],"destination":[")" + to + R"(",0]}})";
    };
    std::string p = write_file(
        "themewatch.kelpat",
        "{\"patcher\":{\"boxes\":[" + box("a", "newobj", "loadbang") + "," + box("t", "newobj", "t b b") + "," +
            box("m", "message", "1. 0. 0. 1.") + "," + box("m2", "message", "toolbar_background_active 0. 0. 1. 1.") + "," +
            box("c", "newobj", "themecolor menu_text") + "," + box("c2", "newobj", "themecolor") + "," +
            box("p1", "newobj", "print L") + "," + box("p2", "newobj", "print R") + "," + box("p3", "newobj", "print L2") +
            "," + box("p4", "newobj", "print R2") + "],\"lines\":[" + cord("a", 0, "t") + "," + cord("t", 1, "m") + "," +
            cord("t", 0, "m2") + "," + cord("m", 0, "c") + "," + cord("m2", 0, "c2") + "," + cord("c", 0, "p1") + "," +
            cord("c", 1, "p2") + "," + cord("c2", 0, "p3") + "," + cord("c2", 1, "p4") + "]}}");
    Outcome r = run_kel({"--headless", p, "--run-for", "300"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The menu text first (the trigger's right outlet), then the toolbar's background.
    EXPECT_EQ(r.out, "R: bang\nL: 1. 0. 0. 1.\nR2: bang\n") << r.err;
    EXPECT_TRUE(console_errors(r).empty()) << r.err;
}

// The application's commands sent from a patcher's message box: each bad or missing
// argument is told on the console in the command's own words, and nothing opens.
TEST(KelRun, ApplicationCommandsSentFromAPatcherTellWhatTheyLack) {
    const struct {
        const char* message;
        const char* error;
    } cases[] = {
        {"openweb", "kel showweb needs URL/filename"},
        {"openweb 5", "kel showweb needs URL/filename"},
        {"openhelp nosuchthing", "no help file found for nosuchthing"},
        {"newtable", "kel_newtable: no longer supported"},
    };
    for (const auto& c : cases) {
        std::string p = write_file("appcommand.kelpat",
                                   std::string(R"({"patcher":{"boxes":[{"box":{"kelclass":"newobj","text":"loadbang",)") +
                                       R"("id":"obj-1","patching_rect":[10,10,60,22]}},{"box":{"kelclass":"message",)" +
                                       R"("text":";kel )" + c.message + R"(","id":"obj-2","patching_rect":[10,40,200,22]}}],)" +
                                       R"("lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})");
        Outcome r = run_kel({"--headless", p, "--run-for", "300"});
        EXPECT_EQ(r.status, 0) << c.message << "\n" << r.err;
        auto errors = console_errors(r);
        EXPECT_EQ(errors.size(), 1u) << c.message << "\n" << r.err;
        EXPECT_TRUE(!errors.empty() && errors[0].find(c.error) != std::string::npos) << c.message << "\n" << r.err;
        // No web view was started for a window without an address.
        EXPECT_EQ(r.err.find("kel-webview"), std::string::npos) << c.message << "\n" << r.err;
    }
}

} // namespace

// A headless quit leaves plain boxes to the exit; what the patch shows still happens:
// its output at load, and an object's own free method (here writing a file) at the quit.
struct QuitCase {
    const char* name;
    std::vector<std::string> boxes;
    std::vector<std::pair<int, int>> cords;   // box numbers from 1, outlet 0 to inlet 0
    std::string out;
    bool writes;
};
class KelQuit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(KelQuit, FreeingAtTheQuitDoesWhatAnyoneCanSee) {
    const QuitCase& c = GetParam();
    std::string freed = temp_dir() + "/" + c.name + ".freed";
    std::remove(freed.c_str());
    std::string boxes, lines;
    for (size_t i = 0; i < c.boxes.size(); ++i) {
        std::string text = c.boxes[i];
        if (size_t at = text.find("FILE"); at != std::string::npos) text.replace(at, 4, freed);
        boxes += std::string(i ? ",\n" : "") + "{ \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"" + text +
                 "\", \"id\" : \"obj-" + std::to_string(i + 1) + "\", \"patching_rect\" : [ 10.0, " +
                 std::to_string(30 * (i + 1)) + ".0, 120.0, 22.0 ] } }";
    }
    for (size_t i = 0; i < c.cords.size(); ++i)
        lines += std::string(i ? ",\n" : "") + "{ \"patchline\" : { \"source\" : [ \"obj-" +
                 std::to_string(c.cords[i].first) + "\", 0 ], \"destination\" : [ \"obj-" +
                 std::to_string(c.cords[i].second) + "\", 0 ] } }";
    std::string p = write_file(std::string(c.name) + ".kelpat",
                               "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [\n" + boxes + "\n], \"lines\" : [\n" +
                                   lines + "\n] } }\n");
    auto contents = [](const std::string& name) {
        std::ifstream f(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    std::string saved = contents(p);
    Outcome r = run_kel({"--headless", p});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(console_errors(r).empty()) << r.err;
    EXPECT_EQ(contents(p), saved) << "a headless quit saves no document, changed or not";
    std::ifstream in(freed);
    std::string word;
    in >> word;
    EXPECT_EQ(word, c.writes ? "freed" : "") << "the object's free method at the quit";
}

INSTANTIATE_TEST_SUITE_P(
    Quit, KelQuit,
    ::testing::Values(QuitCase{"chain", {"loadbang", "+ 1", "+ 1", "print"}, {{1, 2}, {2, 3}, {3, 4}}, "print: 2\n", false},
                      QuitCase{"writer_after_chain",
                               {"loadbang", "+ 1", "+ 1", "print", "kelapptest freefile FILE"},
                               {{1, 2}, {2, 3}, {3, 4}, {3, 5}},
                               "reply int 2\nprint: 2\n",
                               true},
                      QuitCase{"writer_alone", {"kelapptest freefile FILE"}, {}, "", true},
                      QuitCase{"changed_document",
                               {"loadbang", "+ 1", "+ 1", "print", "kelapptest topatcher 0 dirty"},
                               {{1, 2}, {2, 3}, {3, 4}},
                               "print: 2\n",
                               false}),
    [](const auto& info) { return std::string(info.param.name); });
