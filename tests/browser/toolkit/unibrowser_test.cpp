// The browser windows' class in temporary folders: the open preference asks for a browser on
// the low-priority queue (1) or not (0); no "docs" folder leaves the base URLs empty and
// home reads the empty URL; a downloaded page folder loses to the shipped one when its
// version is lower and wins when equal or higher; "#browse/…" loads the base plus the URL
// from outside the base and moves the page object from inside it.
#include "browser/kel_unibrowser.h"
#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_classes.h"
#include "prefs/kel_prefs.h"
#include "sched/kel_qelem.h"
#include "tests/browser/browser_fixture.h"
#include "tests/patcher/patcher_env.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using V = std::vector<std::string>;

// The web box and page object doubles: what they were told.
struct Recorder {
    t_object ob;
    // Borrowed from the fixture. Two recorders may share one list, since "read" and "goto_url"
    // tell apart which path a URL took.
    V* heard;
    char canforward;
};
// A message without arguments is noted as "read ?", while an empty URL gives "read " with nothing
// after the space; the home test relies on that difference.
void* rec_read(Recorder* x, t_symbol*, long ac, t_atom* av) {
    x->heard->push_back(std::string("read ") + (ac > 0 ? atom_getsym(av)->s_name : "?"));
    return nullptr;
}
// The symbol starts as null, so a dictionary without a "url" entry is noted as "?".
void* rec_goto(Recorder* x, t_dictionary* d) {
    t_symbol* url = nullptr;
    dictionary_getsym(d, gensym("url"), &url);
    x->heard->push_back(std::string("goto_url ") + (url ? url->s_name : "?"));
    return nullptr;
}
void* rec_canforward(Recorder* x, char* answer) {
    *answer = x->canforward;
    return nullptr;
}
void* rec_forward(Recorder* x) {
    x->heard->push_back("forward");
    return nullptr;
}
t_class* recorder_class() {
    static t_class* c = [] {
        t_class* k = class_new("ubtest_recorder", nullptr, nullptr, sizeof(Recorder), nullptr, 0);
        // The type given here decides how a handler is called: "read" takes a symbol, a count and
        // atoms, the two A_CANT handlers take raw pointers, and "forward" takes nothing beyond the
        // object.
        class_addmethod(k, (method)rec_read, "read", A_GIMME, 0);
        class_addmethod(k, (method)rec_goto, "goto_url", A_CANT, 0);
        class_addmethod(k, (method)rec_canforward, "canforward", A_CANT, 0);
        class_addmethod(k, (method)rec_forward, "forward", 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Turns a path id into a native path with forward slashes. Trailing slashes are removed so that
// folder names can be appended uniformly.
std::string folder_text(short path) {
    char buf[MAX_PATH_CHARS] = "";
    path_topathname(path, "", buf);
    char native[MAX_PATH_CHARS] = "";
    path_nameconform(buf, native, PATH_STYLE_SLASH, PATH_TYPE_BOOT);
    std::string s = native;
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// Lays out one page as place/unibrowser/kind/index.html. A null version writes no info.json, which
// is how a page without a version is made. The streams are temporaries, so both files are closed
// before the function returns.
void page(const fs::path& place, const char* kindfolder, const char* version) {
    fs::path f = place / "unibrowser" / kindfolder;
    fs::create_directories(f);
    std::ofstream(f / "index.html") << "<html></html>";
    if (version) std::ofstream(f / "info.json") << "{\"version\":\"" << version << "\"}";
}

class UniBrowser : public keltest::BrowserTest {
protected:
    V heard;
    fs::path support, updates;
    void SetUp() override {
        BrowserTest::SetUp();
        kptest::init();
        app = std::make_unique<App>();   // the class's preferences go to this application's class
        unibrowser_initclass();
        support = folder_text(path_getsupportpath());
        // The shipped "docs" folder is shared by every run of these tests: one at a time.
        lockfd = open((support / ".unibrowser-test.lock").c_str(), O_CREAT | O_RDWR, 0600);
        // Waits until any other run holding the lock is done. It must come before the folders are
        // cleared, or one run could delete pages another is still reading.
        if (lockfd >= 0) flock(lockfd, LOCK_EX);
        short prefs = 0;
        ASSERT_EQ(preferences_path("", 1, &prefs), 0);
        updates = fs::path(folder_text(prefs)) / "Updates";
        fs::remove_all(support / "docs");
        fs::remove_all(updates);
        // Versions are remembered between calls, so they have to be forgotten whenever the folders
        // on disk change.
        unibrowser_forgetversions();
    }
    int lockfd = -1;
    // The old "kel" binding is put back first. The folders are removed while the lock is still
    // held, and closing the descriptor at the end releases it.
    void TearDown() override {
        app.reset();
        fs::remove_all(support / "docs");
        fs::remove_all(updates);
        if (lockfd >= 0) close(lockfd);
    }
    // An application object with the preferences' attributes, bound to "kel" while a test uses it.
    struct App {
        // This initialiser runs before the constructor's body, so it captures the binding that was
        // there before the body replaces it.
        void* was = gensym("kel")->s_thing;
        App() {
            // One application object serves the whole process; creating an App again merely
            // rebinds it, so its class is registered once.
            static t_object* app = [] {
                t_class* c = class_new("ubtest_app", nullptr, nullptr, sizeof(t_object), nullptr, 0);
                preferences_kelclass(c);
                class_register(gensym("nobox"), c);
                auto* a = (t_object*)object_alloc(c);
                object_register(gensym("nobox"), symbol_unique(), a);
                return a;
            }();
            gensym("kel")->s_thing = app;
        }
        ~App() { gensym("kel")->s_thing = was; }
    };
    std::unique_ptr<App> app;
    // Starts out unable to go forward, is registered under a unique name, and is left for the
    // caller to free.
    Recorder* recorder() {
        auto* r = (Recorder*)object_alloc(recorder_class());
        r->heard = &heard;
        r->canforward = 0;
        object_register(gensym("nobox"), symbol_unique(), r);
        return r;
    }
};

TEST_F(UniBrowser, WithoutADocsFolderTheBaseURLsStayEmptyAndHomeReadsTheEmptyURL) {
    unibrowser_getbasepaths();
    for (const char* k : {"docs", "file", "pman"}) EXPECT_STREQ(unibrowser_getbaseurl(gensym(k)), "") << k;
    EXPECT_TRUE(fs::is_directory(updates)) << "the Updates folder is made when missing";
    t_atom args[2];
    // The first argument is the URL and the second the kind of browser.
    atom_setsym(args, gensym(""));
    atom_setsym(args + 1, gensym("file"));
    auto* b = (t_object*)object_new_typed(gensym("nobox"), gensym("unibrowser"), 2, args);
    ASSERT_NE(b, nullptr);
    Recorder* web = recorder();
    unibrowser_setroles(b, &web->ob, nullptr, nullptr);
    EXPECT_EQ(object_commandenabled(b, gensym("browser_home")), 1);
    EXPECT_EQ(object_commandenabled(b, gensym("find")), 1) << "a page to find in";
    EXPECT_EQ(object_commandenabled(b, gensym("browser_fwd")), 0) << "the page cannot go forward";
    // Flipping the recorder's answer changes the command's state at the next query, which shows
    // that the page is asked each time.
    web->canforward = 1;
    EXPECT_EQ(object_commandenabled(b, gensym("browser_fwd")), 1);
    object_handlecommand(b, gensym("browser_fwd"), 0, nullptr, nullptr);
    object_handlecommand(b, gensym("browser_home"), 0, nullptr, nullptr);
    EXPECT_EQ(heard, (V{"forward", "read "}));
    // Preset to the opposite of the expected answer here and below, so an update handler that
    // never wrote the value would be noticed.
    long handled = 1;
    object_method(b, gensym("updatecommand"), gensym("copy"), &handled);
    EXPECT_EQ(handled, 0) << "the page decides about copying";
    handled = 1;
    object_method(b, gensym("updatecommand"), gensym("close"), &handled);
    EXPECT_EQ(handled, 0) << "the window's own commands stay the window's";
    handled = 0;
    EXPECT_EQ(object_method(b, gensym("updatecommand"), gensym("browser_home"), &handled), (void*)1);
    EXPECT_EQ(handled, 1);
    object_free(b);
    object_free(web);
}

TEST_F(UniBrowser, ADownloadedPageLosesWhenOlderAndWinsWhenEqualOrNewer) {
    page(support / "docs", "file", "2.1.0");
    page(support / "docs", "docs", "1.0.0");
    // The shipped page is 2.1.0. 2.0.9 is lower and loses, while the equal 2.1.0 already wins. A
    // download without info.json loses, yet one whose version text is no version wins.
    struct Case {
        const char* downloaded;   // null: no info.json
        bool wins;
    } const cases[] = {{"2.0.9", false}, {"2.1.0", true}, {"3.0.0", true}, {nullptr, false}, {"not a version", true}};
    for (const Case& c : cases) {
        fs::remove_all(updates);
        page(updates, "file", c.downloaded);
        unibrowser_forgetversions();
        unibrowser_getbasepaths();
        std::string base = unibrowser_getbaseurl(gensym("file"));
        std::string where = c.wins ? "Updates/unibrowser/file/index.html" : "docs/unibrowser/file/index.html";
        EXPECT_NE(base.find(where), std::string::npos) << (c.downloaded ? c.downloaded : "none") << ": " << base;
        EXPECT_EQ(base.rfind("file:///", 0), 0u) << "the separators stay: " << base;
        // The reported version is the shipped one even in the rounds where the downloaded page
        // supplies the base URL.
        EXPECT_STREQ(unibrowser_getversion(gensym("file")), "2.1.0");
    }
    EXPECT_NE(std::string(unibrowser_getbaseurl(gensym("docs"))).find("docs/unibrowser/docs/index.html"), std::string::npos);
    EXPECT_STREQ(unibrowser_getbaseurl(gensym("pman")), "") << "no package page anywhere";
}

// A place keeps its pages in "unibrowser" or in "8.0.1/unibrowser" (that one first when both
// are there); the shipped version and the base paths are read from the same folder.
TEST_F(UniBrowser, EachPlaceKeepsItsPagesInTheVersionFolderWhenThereElseInItsOwn) {
    // Where updates_sub is given, the downloaded version is weighed against a shipped 2.0.0: 1.0.0
    // loses and 2.0.0 wins by being equal. The subfolder on one side does not depend on that on
    // the other.
    struct Case {
        const char* docs_sub;      // under the shipped "docs" folder
        const char* updates_sub;   // under Updates; null: no downloaded page
        const char* downloaded;    // its version
        const char* want;          // in the file kind's base path
    } const cases[] = {
        {"", nullptr, nullptr, "docs/unibrowser/file/index.html"},
        {"8.0.1", nullptr, nullptr, "docs/8.0.1/unibrowser/file/index.html"},
        {"8.0.1", "", "1.0.0", "docs/8.0.1/unibrowser/file/index.html"},
        {"8.0.1", "", "2.0.0", "Updates/unibrowser/file/index.html"},
        {"", "8.0.1", "2.0.0", "Updates/8.0.1/unibrowser/file/index.html"},
        {"", "8.0.1", "1.0.0", "docs/unibrowser/file/index.html"},
    };
    for (const Case& c : cases) {
        fs::remove_all(support / "docs");
        fs::remove_all(updates);
        page(support / "docs" / c.docs_sub, "file", "2.0.0");
        // A decoy with a high version. In the fourth case the downloaded 2.0.0 wins against the
        // 2.0.0 in the version folder but would lose against 9.0.0, so reading the wrong info.json
        // would show up.
        if (*c.docs_sub) page(support / "docs", "file", "9.0.0");   // passed over for the version folder
        if (c.updates_sub) page(updates / c.updates_sub, "file", c.downloaded);
        unibrowser_forgetversions();
        unibrowser_getbasepaths();
        std::string base = unibrowser_getbaseurl(gensym("file"));
        std::string at = std::string(c.docs_sub) + " / " + (c.updates_sub ? c.updates_sub : "none");
        EXPECT_NE(base.find(c.want), std::string::npos) << at << ": " << base;
        EXPECT_STREQ(unibrowser_getversion(gensym("file")), "2.0.0") << at;
    }
}

TEST_F(UniBrowser, BrowsingFromOutsideTheBaseLoadsAndFromInsideMovesThePage) {
    // Opened while no page was there: its URL lies outside the base found afterwards.
    unibrowser_getbasepaths();
    t_atom args[2];
    atom_setsym(args, gensym("http://elsewhere/"));
    atom_setsym(args + 1, gensym("file"));
    auto* b = (t_object*)object_new_typed(gensym("nobox"), gensym("unibrowser"), 2, args);
    ASSERT_NE(b, nullptr);
    // The page appears only now, after the browser was made, and the base paths are read a second
    // time to pick it up.
    page(support / "docs", "file", "1.0.0");
    unibrowser_getbasepaths();
    std::string base = unibrowser_getbaseurl(gensym("file"));
    ASSERT_FALSE(base.empty());
    Recorder* web = recorder();
    Recorder* docpage = recorder();
    unibrowser_setroles(b, &web->ob, nullptr, nullptr);
    // The page object is found through this symbol and not through the roles, so binding and
    // clearing it switches between moving the page and loading it.
    gensym("#unibrowser_docpage")->s_thing = docpage;
    unibrowser_goto_url(b, gensym("#browse/metro"));
    EXPECT_EQ(heard, (V{"read " + base + "#browse/metro"})) << "outside the base: the page loads";
    EXPECT_EQ(unibrowser_getcurrenturl(b), gensym((base + "#browse/metro").c_str()));
    heard.clear();
    // The previous call left the current URL at the base plus "#browse/metro", which lies under
    // the base; now the fragment alone goes to the page object.
    unibrowser_goto_url(b, gensym("#browse/line"));
    EXPECT_EQ(heard, (V{"goto_url #browse/line"})) << "inside it: the page object moves";
    heard.clear();
    // Without a page object there is nothing to move, so even a URL under the base is loaded
    // through the web box.
    gensym("#unibrowser_docpage")->s_thing = nullptr;
    unibrowser_goto_url(b, gensym((base + "#browse/osc").c_str()));
    EXPECT_EQ(heard, (V{"read " + base + "#browse/osc"})) << "a full URL under the base is kept whole";
    object_free(b);
    object_free(web);
    object_free(docpage);
}

TEST_F(UniBrowser, TheOpenPreferenceAsksForABrowserOnTheLowPriorityQueue) {
    struct Case {
        long value;
        bool opens;
    } const cases[] = {{0, false}, {1, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(unibrowser_nth(0), nullptr);
        preferences_setlong("unibrowser_fileopen", c.value);
        EXPECT_EQ(unibrowser_nth(0), nullptr) << "not at once";
        // The request waits on the queue until it is serviced; several passes leave room for work
        // that queues further work.
        for (int i = 0; i < 3; ++i) sched_dequeue();
        t_object* b = unibrowser_nth(0);
        EXPECT_EQ(b != nullptr, c.opens) << c.value;
        // Freed so that the next round, or the next test, starts with no browser open.
        if (b) object_free(b);
    }
    // The last value set was 1, so reading 0 shows that the preference does not hand back what was
    // stored.
    EXPECT_EQ(preferences_getlong("unibrowser_fileopen"), 0) << "the open state reads 0";
}

TEST_F(UniBrowser, TheRectanglePreferenceIsTheRememberedRectangle) {
    t_atom r[4];
    // Fills in 10, 20, 30 and 40, values that differ from each other and from the 100, 100, 800,
    // 600 of a kind left alone, so swapped or default numbers would be seen.
    for (int i = 0; i < 4; ++i) atom_setfloat(r + i, 10.0 * (i + 1));
    ASSERT_EQ(preferences_setatoms("unibrowser_pmanrect", 4, r), 0);
    double got[4] = {};
    unibrowser_getremembered(gensym("pman"), got);
    EXPECT_EQ(std::vector<double>(got, got + 4), (std::vector<double>{10, 20, 30, 40}));
    unibrowser_getremembered(gensym("docs"), got);
    EXPECT_EQ(std::vector<double>(got, got + 4), (std::vector<double>{100, 100, 800, 600})) << "other kinds keep theirs";
}

} // namespace
