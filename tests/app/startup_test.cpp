// The order of the start-up and shut-down steps, seen through the trace switch.
#include "app/kel_app.h"
#include "run_kel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace kelapptest;

namespace {

// Every step, in the order the application must take them.
const char* const kExpected[] = {
    "early locale", "early detect_safemode", "early path_getappfileref", "early gestalt", "early machoglue_init",
    "early plug_setoptions", "early sysinfo_acquire", "early systhread_init", "early mess_init", "early utils_init",
    "early defer_init", "early obex_init", "early charset_init", "early filepreferences_initclass",
    "early jsonreader_initclass", "early msg_stack_init", "early obj2_init", "early sysinfo_getappname",
    "early fileformat_init", "early path_init", "early translation_init", "early m_obj_init",
    "early global_eventnotifier_init", "early preferences_preload", "early eventcontext_startup",
    "early path_initprefs", "early translation_initpaths", "early simpleprefs_init",
    "late path_tempfolder", "late xpcoll_init", "late fontinfo_init", "late fontmap_init", "late kelpcre_init",
    "late kelprivatefonts_init", "late sched_init", "late fileutils_init", "late boxcolor_init",
    "late jpatcher_api_init", "late preferences_startup", "late syscrypto_init", "late onecopy_init",
    "late key_initclass", "late keyup_initclass", "late itm_initclass", "late startup_load init", "late startup_load_from_packages init",
    "late sched_midiinit", "late ad_load", "late path_buildcache", "late proxy_initclass", "late packages_startup",
    "late startup_load extensions", "late db_init", "late keldb_new", "late interface_init", "late objdata_init",
    "late startup_load_from_packages extensions", "late defaults_startup", "late sched_start",
    "late prototype_init5", "late bitwrap_init", "late internals_initclass", "late globalsymbol_initclass",
    "late single_open", "late showclue", "late startuptour", "late translation_getpreferredlanguage", "late eventreporter_init",
    "late path_setdefault",
    "shutdown obex_shutdown", "shutdown unibrowser_communicator_shutdown", "shutdown preferences_shutdown",
    "shutdown defaults_shutdown", "shutdown swatches_shutdown", "shutdown fontpanel_shutdown",
    "shutdown fileutils_saveprefs", "shutdown userhistory_save", "shutdown sched_close",
    "shutdown jwind_close_temporaries", "shutdown path_deletetempfiles", "shutdown quittask_exec",
    "shutdown photogrid2_shutdown", "shutdown kelwindow_shutdown", "shutdown patcherview_uninitjuce", "shutdown bitwrap_quit",
    "shutdown fileformat_shutdown", "shutdown release audio framework", "shutdown release graphics",
    "shutdown machoglue_close",
};

struct Traced {
    std::vector<std::string> steps, waiting;
};
Traced trace(const std::vector<std::string>& args) {
    Outcome r = run_kel(args);
    Traced t;
    for (const std::string& l : r.err_lines()) {
        if (l.rfind("trace: ", 0) != 0) continue;
        std::string s = l.substr(7);
        const std::string mark = " (waiting)";
        if (s.size() > mark.size() && s.compare(s.size() - mark.size(), mark.size(), mark) == 0) {
            s.resize(s.size() - mark.size());
            t.waiting.push_back(s);
        }
        t.steps.push_back(s);
    }
    return t;
}

TEST(Startup, StepsRunInTheirOrder) {
    Traced t = trace({"--headless", "--trace-startup"});
    std::vector<std::string> expected(std::begin(kExpected), std::end(kExpected));
    EXPECT_EQ(t.steps, expected);
    // The whole application is linked: every step has its function.
    std::string list;
    for (auto& w : t.waiting) list += w + "\n";
    EXPECT_TRUE(t.waiting.empty()) << "steps traced \"(waiting)\":\n" << list;
}

// A step, or a class set-up, that calls a function of another layer through a weak
// reference is skipped without a word when no layer defines it. In the linked application
// nothing of Kel's may be left so: the only unresolved weak references are the tool
// chain's own (the C library's, versioned; the transactional-memory and profiling hooks;
// the thread-local initialisers the compiler refers to weakly).
TEST(Startup, TheApplicationLeavesNoFunctionOfItsOwnUnresolved) {
    FILE* nm = popen(("nm " + kel_path()).c_str(), "r");
    ASSERT_TRUE(nm);
    std::vector<std::string> unresolved;
    long symbols = 0;
    char line[2048];
    while (fgets(line, sizeof line, nm)) {
        ++symbols;
        char type = 0, name[1024] = "";
        if (std::sscanf(line, " %c %1023s", &type, name) != 2 || (type != 'w' && type != 'v')) continue;
        std::string n = name;
        bool toolchain = n.find('@') != std::string::npos || n.rfind("_ITM_", 0) == 0 || n == "__gmon_start__" ||
                         n.rfind("_ZTH", 0) == 0;
        if (!toolchain) unresolved.push_back(n);
    }
    pclose(nm);
    ASSERT_GT(symbols, 1000) << "nm read nothing of " << kel_path();
    std::string list;
    for (auto& u : unresolved) list += u + "\n";
    EXPECT_TRUE(unresolved.empty()) << "unresolved weak references:\n" << list;
}

TEST(Startup, TraceOnlyWhenAskedFor) {
    Outcome quiet = run_kel({"--headless"});
    EXPECT_EQ(quiet.err, "") << "an untraced run writes neither trace nor system-log lines";
    Traced env = [] {
        Outcome r = run_kel({"--headless"}, {"KEL_TRACE=startup"});
        Traced t;
        for (auto& l : r.err_lines())
            if (l.rfind("trace: ", 0) == 0) t.steps.push_back(l);
        return t;
    }();
    EXPECT_EQ(env.steps.size(), std::size(kExpected));
}

// "startup-times" traces the same steps, each line after its step with the time it took.
TEST(Startup, TraceWithTimesGivesEachStepsTime) {
    Outcome r = run_kel({"--headless"}, {"KEL_TRACE=startup-times"});
    std::vector<std::string> steps;
    for (auto& l : r.err_lines())
        if (l.rfind("trace: ", 0) == 0) steps.push_back(l);
    ASSERT_EQ(steps.size(), std::size(kExpected)) << r.err;
    std::regex timed(R"(trace: (early|late|shutdown) .+ [0-9]+ us)");
    for (const std::string& l : steps) EXPECT_TRUE(std::regex_match(l, timed)) << l;
}

TEST(Startup, ThePreferredLanguageIsWrittenToTheSystemLog) {
    struct Case {
        const char* env;
        const char* line;
    } cases[] = {{"LANGUAGE=de_DE.UTF-8", "code: de, name Deutsch"}, {"LANGUAGE=C", "code: en, name English"}};
    for (const Case& c : cases) {
        Outcome r = run_kel({"--headless"}, {c.env, "KEL_TRACE=startup"});
        EXPECT_NE(r.err.find(c.line), std::string::npos) << c.env << ": " << r.err;
    }
}

TEST(Startup, SafeModeNeedsAllThreeKeys) {
    struct Case {
        const char* mods;
        bool safe;
    } cases[] = {{"0x1a00", true}, {"0x1e00", true}, {"0x1800", false}, {"0x0a00", false}, {"0", false}};
    for (const Case& c : cases) {
        // The notice is a system-log line: a traced run shows it on standard error.
        Outcome r = run_kel({"--headless"}, {std::string("KEL_TEST_MODIFIERS=") + c.mods, "KEL_TRACE=startup"});
        EXPECT_EQ(r.err.find("Kel: safemode enabled") != std::string::npos, c.safe) << c.mods << ": " << r.err;
    }
}

} // namespace

namespace {

// A copy of the application in a folder of its own, with its own resources folder.
std::string private_copy(const std::string& name) {
    std::string dir = temp_dir() + "/" + name;
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "/resources' && cp '" + kel_path() + "' '" + dir +
                      "/kel' && ln -s '" + std::string(std::getenv("KEL_TEST_BINARY_DIR")) + "/externals' '" + dir +
                      "/externals'";
    if (std::system(cmd.c_str()) != 0) return "";
    return dir;
}

void put_patcher(const std::string& path, const std::string& text) {
    std::string dir = path.substr(0, path.rfind('/'));
    std::system(("mkdir -p '" + dir + "'").c_str());
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f,
                 "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ { \"box\" : { \"kelclass\" : \"newobj\", "
                 "\"text\" : \"kelapptest post %s\", \"id\" : \"obj-1\", \"patching_rect\" : [ 10.0, 10.0, 100.0, "
                 "22.0 ] } } ], \"lines\" : [ ] } }\n",
                 text.c_str());
    std::fclose(f);
}

TEST(StartupFolders, InitAndExtensionsFoldersLoadAllButDisabled) {
    std::string app = private_copy("initapp");
    ASSERT_FALSE(app.empty());
    std::string init = app + "/resources/init";
    put_patcher(init + "/a.kelpat", "top");
    put_patcher(init + "/sub/b.kelpat", "nested");
    put_patcher(init + "/sub/deeper/c.kelpat", "deeper");
    put_patcher(init + "/disabled/d.kelpat", "disabled");
    put_patcher(init + "/sub/disabled/e.kelpat", "nested-disabled");
    put_patcher(app + "/resources/extensions/x.kelpat", "extension");
    std::string saved = std::getenv("KEL_TEST_BINARY_DIR");
    setenv("KEL_TEST_BINARY_DIR", app.c_str(), 1);
    Outcome r = run_kel({"--headless", "--trace-startup"});
    setenv("KEL_TEST_BINARY_DIR", saved.c_str(), 1);
    std::vector<std::string> out = r.out_lines();
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<std::string>{"deeper", "extension", "nested", "top"})) << r.err;
    EXPECT_EQ(r.status, 0);
    // Extensions load after the init folders, at their own step.
    std::string all = r.out;
    EXPECT_GT(all.find("extension"), all.find("top"));
}

// The extensions folder is the first folder of that name anywhere on the search path, not
// only beside the support and application folders; an empty run that has none walks no
// search folder to learn so.
TEST(StartupFolders, AnExtensionsFolderAnywhereOnTheSearchPathIsLoaded) {
    struct Case {
        const char* what;
        const char* folder;   // below the copy's folder; "" for none
        const char* link;     // a link there to the folder, "" for none
        bool user_slot;       // the folder's parent is the user's search-path slot
        const char* target;   // the link's target as written, "" for the folder's whole name
    };
    const Case cases[] = {
        {"deep in a support subfolder", "resources/media/more/extensions", "", false, ""},
        {"deep in the application folder", "lib/a/extensions", "", false, ""},
        {"through a link named otherwise", "../outside/extensions", "lib/addons", false, ""},
        {"through a link relative to its folder", "../outside/extensions", "lib/addons", false, "../../outside/extensions"},
        {"through a support subfolder that is a link", "../outside/more/extensions", "resources/media", false, ""},
        {"below the folder a link leads to", "../outside/deeper/extensions", "lib/addons", false, "../../outside"},
        {"in the user's search-path folder", "../library/sub/extensions", "", true, ""},
        {"none", "", "", false, ""},
    };
    std::string prefs = temp_dir() + "/config/kel";
    std::string saved = std::getenv("KEL_TEST_BINARY_DIR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string app = private_copy("extapp");
        ASSERT_FALSE(app.empty());
        std::filesystem::remove_all(temp_dir() + "/outside");
        std::filesystem::remove_all(temp_dir() + "/library");
        std::filesystem::create_directories(prefs);
        std::filesystem::remove(prefs + "/kelsearchpath.txt");
        if (c.user_slot)
            std::ofstream(prefs + "/kelsearchpath.txt") << "kel setsearchpath 5 \"" << temp_dir() << "/library\" library;\n";
        if (*c.folder) put_patcher(app + "/" + c.folder + "/x.kelpat", "extension");
        if (*c.link) {
            std::filesystem::create_directories(std::filesystem::path(app + "/" + c.link).parent_path());
            std::string target = *c.target ? std::string(c.target) : std::filesystem::weakly_canonical(app + "/" + c.folder).string();
            std::filesystem::create_directory_symlink(target, app + "/" + c.link);
        }
        // Old enough for the first run to keep the folders' listings: the second reads them.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        for (const char* run : {"first run", "from the kept listings"}) {
            SCOPED_TRACE(run);
            setenv("KEL_TEST_BINARY_DIR", app.c_str(), 1);
            Outcome r = run_kel({"--headless"}, {"KEL_TRACE=startup-times"});
            setenv("KEL_TEST_BINARY_DIR", saved.c_str(), 1);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out_lines(), *c.folder ? std::vector<std::string>{"extension"} : std::vector<std::string>{}) << r.err;
            if (!*c.folder) {
                EXPECT_EQ(r.err.find("first use: path_searchfolders"), std::string::npos) << r.err;
            }
        }
        std::ifstream keptfile(prefs + "/kelfolders.cache");
        std::string kept((std::istreambuf_iterator<char>(keptfile)), std::istreambuf_iterator<char>());
        EXPECT_NE(kept.find("F" + std::filesystem::canonical(app).string() + std::string(1, '\0')), std::string::npos);
    }
    std::filesystem::remove(prefs + "/kelsearchpath.txt");
}

// A run that reads one changed folder again writes the kept listings back with the others
// as it found them: the next run reads that file whole (nothing to write again) and finds
// what the changed folder now holds.
TEST(StartupFolders, KeptListingsWrittenBackBesideAFolderReadAgainStayWhole) {
    std::string prefs = temp_dir() + "/config/kel";
    std::string kept = prefs + "/kelfolders.cache";
    std::string saved = std::getenv("KEL_TEST_BINARY_DIR");
    std::string app = private_copy("keptapp");
    ASSERT_FALSE(app.empty());
    std::filesystem::create_directories(app + "/lib/a/b");
    std::filesystem::create_directories(app + "/lib/c");
    std::filesystem::create_directories(prefs);
    std::filesystem::remove(prefs + "/kelsearchpath.txt");
    std::string real = std::filesystem::canonical(app).string();
    auto run = [&](const char* what) {
        // Old enough to be kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        setenv("KEL_TEST_BINARY_DIR", app.c_str(), 1);
        Outcome r = run_kel({"--headless"});
        setenv("KEL_TEST_BINARY_DIR", saved.c_str(), 1);
        EXPECT_EQ(r.status, 0) << what;
        return r.out_lines();
    };
    auto keeps = [&](const std::string& text, const std::string& folder) {
        return text.find("F" + real + folder + std::string(1, '\0')) != std::string::npos;
    };
    EXPECT_EQ(run("first"), std::vector<std::string>{});
    // No named folder: the run gathers names only, and reads no other folder whole.
    std::filesystem::create_directories(app + "/lib/a/new");
    EXPECT_EQ(run("after a folder was added"), std::vector<std::string>{});
    std::string written = read_text(kept);
    for (const char* folder : {"/lib/a", "/lib/a/new", "/lib/a/b", "/lib/c", "/lib", "/resources"})
        EXPECT_TRUE(keeps(written, folder)) << folder;
    auto stamp = std::filesystem::last_write_time(kept);
    EXPECT_EQ(run("nothing changed"), std::vector<std::string>{});
    EXPECT_EQ(read_text(kept), written);
    EXPECT_EQ(std::filesystem::last_write_time(kept), stamp);
    put_patcher(app + "/lib/a/new/extensions/x.kelpat", "extension");
    EXPECT_EQ(run("after an extensions folder was added deep down"), std::vector<std::string>{"extension"});
}

// Start-up patchers are built while "//" names the application object; a patcher
// opened later is not.
// A text file of an init folder holds messages unless its first character past white
// space is "{" (a patcher); an empty one holds no messages and is no error.
TEST(StartupFolders, InitTextFilesAreMessagesUnlessTheyBeginAsAPatcher) {
    std::string app = private_copy("inittext");
    ASSERT_FALSE(app.empty());
    std::string init = app + "/resources/init";
    // "ask" with nothing to ask only names the box the receiver "apptest_reply".
    put_patcher(init + "/a.kelpat", "loaded");
    std::string patcher = read_text(init + "/a.kelpat");
    patcher.replace(patcher.find("kelapptest post loaded"), std::strlen("kelapptest post loaded"), "kelapptest ask");
    for (auto [name, text] : {std::pair<const char*, std::string>{"/a.kelpat", patcher},
                              {"/b.txt", "apptest_reply 7;\napptest_reply seven eight;\n"},
                              {"/c.txt", ""},
                              {"/d.txt", " \n\t"}}) {
        std::ofstream(init + name) << text;
    }
    put_patcher(init + "/e.tmp", "spaced");
    std::ofstream(init + "/e.txt") << "  \n" << read_text(init + "/e.tmp");
    std::filesystem::remove(init + "/e.tmp");
    std::string saved = std::getenv("KEL_TEST_BINARY_DIR");
    setenv("KEL_TEST_BINARY_DIR", app.c_str(), 1);
    Outcome r = run_kel({"--headless"});
    setenv("KEL_TEST_BINARY_DIR", saved.c_str(), 1);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out_lines(), (std::vector<std::string>{"reply int 7", "reply seven eight", "spaced"})) << r.err;
    EXPECT_EQ(console_errors(r), std::vector<std::string>{}) << r.err;
}

TEST(StartupFolders, StartupPatchersSeeTheGlobalObjectAsSlash) {
    std::string app = private_copy("slashapp");
    ASSERT_FALSE(app.empty());
    std::string dir = app + "/resources/init";
    std::system(("mkdir -p '" + dir + "'").c_str());
    FILE* f = std::fopen((dir + "/s.kelpat").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "{ \"patcher\" : { \"boxes\" : [ { \"box\" : { \"kelclass\" : \"newobj\", \"text\" : "
                    "\"kelapptest slash\", \"id\" : \"obj-1\", \"patching_rect\" : [ 10, 10, 100, 22 ] } } ], "
                    "\"lines\" : [ ] } }\n");
    std::fclose(f);
    std::string later = app + "/later.kelpat";
    std::system(("cp '" + dir + "/s.kelpat' '" + later + "'").c_str());
    std::string saved = std::getenv("KEL_TEST_BINARY_DIR");
    setenv("KEL_TEST_BINARY_DIR", app.c_str(), 1);
    Outcome r = run_kel({"--headless", later});
    setenv("KEL_TEST_BINARY_DIR", saved.c_str(), 1);
    std::vector<std::string> out = r.out_lines();
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<std::string>{"slash global", "slash unbound"})) << r.err;
}

} // namespace

namespace {

// Single play: a collective named after the application in its resources folder
// marks the version number; its loading waits for the collectives of the files layer.
TEST(SinglePlay, ACollectiveNamedAfterTheApplicationMarksTheVersion) {
    struct Case {
        const char* file;   // put into the resources folder, or null
        const char* reply;
    };
    const Case cases[] = {
        {nullptr, "reply int 16\n"},
        {"other.klf", "reply int 16\n"},
        {"kel.klf", "reply int 16400\n"},   // 0x4000 added
    };
    for (const Case& c : cases) {
        std::string app = private_copy("singleapp");
        ASSERT_FALSE(app.empty());
        if (c.file) std::system(("touch '" + app + "/resources/" + c.file + "'").c_str());
        std::string p = write_patcher("single.kelpat", {"kelapptest ask getversion apptest_reply"});
        std::string saved = std::getenv("KEL_TEST_BINARY_DIR");
        setenv("KEL_TEST_BINARY_DIR", app.c_str(), 1);
        Outcome r = run_kel({"--headless", p});
        setenv("KEL_TEST_BINARY_DIR", saved.c_str(), 1);
        EXPECT_EQ(r.out, c.reply) << (c.file ? c.file : "none") << "\n" << r.err;
    }
}

int g_loops = 0;
TEST(Startup, ThePluginRuntimesLoopFunctionRunsOnEveryIdlePass) {
    g_loops = 0;
    plug_setloopfun([] { ++g_loops; });
    kfr_idle();
    kfr_idle();
    EXPECT_EQ(g_loops, 2);
    plug_setloopfun(nullptr);
    kfr_idle();
    EXPECT_EQ(g_loops, 2);
}

} // namespace

// The default folders of projects are made when first asked for; the shut-down takes
// them away again when nothing was put into them, and keeps one that holds a project.
TEST(Startup, EmptyDefaultProjectFoldersGoAtShutDown) {
    const std::string kel = kelapptest::temp_dir() + "/data/kel";
    Outcome r = run_kel({"--headless"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(kel + "/Projects"));
    EXPECT_FALSE(std::filesystem::exists(kel + "/Kel for Rovi Devices"));
    std::filesystem::create_directories(kel + "/Projects/Song");
    r = run_kel({"--headless"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_directory(kel + "/Projects/Song"));
    EXPECT_FALSE(std::filesystem::exists(kel + "/Kel for Rovi Devices"));
}

// The temporary folder is made at its first use: a run that asks for none leaves a
// previous run's folder as it was; the first use empties it of what that run left, and a
// temporary file made late in the run is gone after the quit.
TEST(Startup, TheTemporaryFolderIsMadeAtItsFirstUseAndItsFilesGoAtQuit) {
    if (!have_kel()) GTEST_SKIP() << "no kel in this build";
    const std::string temp = temp_dir() + "/runtime/kel/temp64-kel", left = temp + "/left-over.txt";
    std::filesystem::remove_all(temp);
    Outcome r = run_kel({"--headless"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(temp)) << "an empty run made the temporary folder";

    std::filesystem::create_directories(temp);
    { std::ofstream(left) << "from another run\n"; }
    const std::string source = write_file("tempsource.txt", "copied\n");
    r = run_kel({"--headless", write_patcher("tempcopy.kelpat", {"kelapptest tempcopy " + source})});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> posted;
    for (const std::string& l : r.out_lines())
        if (l.rfind("tempcopy ", 0) == 0) posted.push_back(l);
    ASSERT_EQ(posted.size(), 1u) << r.out << r.err;
    ASSERT_EQ(posted[0].rfind("tempcopy " + temp + "/", 0), 0u) << posted[0];
    const std::string copy = posted[0].substr(std::strlen("tempcopy "));
    EXPECT_FALSE(std::filesystem::exists(copy)) << copy << " outlived the quit";
    EXPECT_FALSE(std::filesystem::exists(left)) << "the first use kept a previous run's file";
    EXPECT_TRUE(std::filesystem::is_directory(temp));
}

// A run without windows asks nothing of a desktop or of the sound devices it does not use:
// no display connection, no program started (the toolkit's desktop probes the theme with
// one), no sound server; and a second run writes back no preference file it left unchanged
// and waits for no disk flush (the temporary folder's probe, the dialog folders' list).
TEST(Startup, AHeadlessRunTouchesNoDesktopNoSoundServerAndNoUnchangedPreferences) {
    if (!have_kel()) GTEST_SKIP() << "no kel in this build";
    if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    const std::string dir = temp_dir() + "/quiet", log = dir + "/calls.txt";
    std::filesystem::create_directories(dir);
    const std::string file = write_file("quiet.kelpat", "{\"patcher\":{\"rect\":[0,0,200,200],\"boxes\":[],\"lines\":[]}}");
    auto run = [&] {
        std::string cmd = "env -u DISPLAY XDG_CONFIG_HOME=" + dir + "/config XDG_DATA_HOME=" + dir + "/data XDG_CACHE_HOME=" +
                          dir + "/cache strace -f -qq -e trace=execve,connect,openat,fsync,fdatasync,clone,clone3 -o " + log + " " + kel_path() +
                          " --headless " + file + " >/dev/null 2>&1";
        return std::system(cmd.c_str());
    };
    ASSERT_EQ(run(), 0);
    const std::string prefs = dir + "/config/kel/kelpreferences.kelpref";
    ASSERT_TRUE(std::filesystem::exists(prefs));
    auto written = std::filesystem::last_write_time(prefs);
    ASSERT_EQ(run(), 0);
    std::string calls = read_text(log);
    long programs = 0;
    for (size_t at = calls.find("execve("); at != std::string::npos; at = calls.find("execve(", at + 1)) ++programs;
    EXPECT_EQ(programs, 1) << "only kel itself runs:\n" << calls;
    EXPECT_EQ(calls.find("X11-unix"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("libjack"), std::string::npos) << "the sound server's library was loaded:\n" << calls;
    EXPECT_EQ(calls.find("jack_"), std::string::npos) << calls;
    // The scheduler's timer and the folder watcher start their threads at their first work.
    EXPECT_EQ(calls.find("clone"), std::string::npos) << "a thread was started:\n" << calls;
    // libasound is opened at the first ALSA call (the driver menu test makes one).
    EXPECT_EQ(calls.find("libasound"), std::string::npos) << "the ALSA library was loaded:\n" << calls;
    EXPECT_EQ(std::filesystem::last_write_time(prefs), written) << "unchanged preferences were written again";
    EXPECT_EQ(calls.find("fsync("), std::string::npos) << "a second empty run flushed files to disk:\n" << calls;
    EXPECT_EQ(calls.find("fdatasync("), std::string::npos) << calls;
    EXPECT_FALSE(std::filesystem::exists(dir + "/config/kel/recentfonts.kelfonts")) << "the font lists were never used";
}

// The person's folders an empty run finds and makes, reached through a link (the
// preferences folder's parent, the document's folder), with the document named relative to
// the folder Kel starts in, and again after some of the folders it made were removed: each
// is made where its real name leads, and the recent list names the document's real file.
TEST(Startup, AnEmptyRunMakesThePersonsFoldersWhereTheirRealNamesLead) {
    if (!have_kel()) GTEST_SKIP() << "no kel in this build";
    namespace fs = std::filesystem;
    const std::string root = fs::canonical(temp_dir()).string() + "/linkedhome";
    fs::remove_all(root);
    fs::create_directories(root + "/real/config");
    fs::create_directories(root + "/docs");
    fs::create_symlink("real/config", root + "/cfglink");
    fs::create_symlink("docs", root + "/doclink");
    std::ofstream(root + "/docs/empty.kelpat") << "{\"patcher\":{\"rect\":[0,0,200,200],\"boxes\":[],\"lines\":[]}}";
    const std::vector<std::string> made = {"config/kel/Updates", "config/kel/styles", "data/kel/Palettes",
                                           "data/kel/Prototypes", "data/kel/editor-logs"};
    const std::string relative = "../doclink/empty.kelpat", absolute = root + "/doclink/empty.kelpat";
    struct Case {
        const char* what;
        std::vector<std::string> removed;   // before the run, under real/
        const std::string& doc;
    } const cases[] = {
        {"a fresh start", {}, relative},
        {"the same folders again", {}, absolute},
        {"two of them removed", {"config/kel/Updates", "data/kel/Palettes"}, relative},
        {"the data folder removed", {"data/kel"}, absolute},
    };
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir((root + "/real").c_str()), 0);
    for (const Case& c : cases) {
        for (const std::string& r : c.removed) fs::remove_all(root + "/real/" + r);
        Outcome r = run_kel({"--headless", c.doc}, {"XDG_CONFIG_HOME=" + root + "/cfglink", "XDG_DATA_HOME=" + root + "/real/data"});
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        for (const std::string& f : made) EXPECT_TRUE(fs::is_directory(fs::symlink_status(root + "/real/" + f))) << c.what << ": " << f;
        EXPECT_TRUE(fs::is_regular_file(root + "/real/config/kel/kelpreferences.kelpref")) << c.what;
        const std::string recent = read_text(root + "/real/config/kel/recentitems.txt");
        EXPECT_NE(recent.find(" " + root + "/docs/empty.kelpat "), std::string::npos) << c.what << ": " << recent;
        EXPECT_EQ(recent.find("doclink"), std::string::npos) << c.what << ": " << recent;
    }
    ASSERT_EQ(chdir(cwd), 0);
}

// An audio status object in such a run still has the devices scanned for it, after start-up.
TEST(Startup, AnAudioStatusObjectInAHeadlessRunGetsTheDriverMenu) {
    if (!have_kel()) GTEST_SKIP() << "no kel in this build";
    std::string file = write_file("rigmenu.kelpat",
        "{\"patcher\":{\"rect\":[0,0,300,200],\"boxes\":["
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"rigwatch driver\",\"id\":\"r\",\"patching_rect\":[10,10,100,22]}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print menu\",\"id\":\"p\",\"patching_rect\":[10,60,100,22]}}],"
        "\"lines\":[{\"patchline\":{\"source\":[\"r\",0],\"destination\":[\"p\",0]}}]}}");
    Outcome r = run_kel({"--headless", "--run-for", "1500", file});
    ASSERT_EQ(r.status, 0) << r.err;
    // Once at its load, once more when the device scan it asked for tells it to reset.
    std::string all = r.out + r.err;
    long menus = 0;
    for (size_t at = all.find("menu: clear"); at != std::string::npos; at = all.find("menu: clear", at + 1)) ++menus;
    EXPECT_EQ(menus, 2) << all;
    EXPECT_NE(all.find("menu: append NonRealtime"), std::string::npos) << all;
    EXPECT_NE(all.find("menu: append ALSA"), std::string::npos) << all;
}

// The program as linked: where its start-up code lies and where each function is, from
// binutils' listings. Empty (size 0) when binutils or the start-up list are missing.
struct LinkedProgram {
    unsigned long lo = 0, size = 0;
    std::map<std::string, unsigned long> at;
    std::string skip;   // why the listings are missing
};

LinkedProgram linked_program(const std::string& dir) {
    LinkedProgram p;
    if (std::system("command -v nm >/dev/null 2>&1 && command -v readelf >/dev/null 2>&1") != 0) {
        p.skip = "binutils are not installed";
        return p;
    }
    std::filesystem::create_directories(dir);
    if (std::system(("readelf -S -W " + kel_path() + " > " + dir + "/sections.txt").c_str()) != 0 ||
        std::system(("nm --defined-only " + kel_path() + " > " + dir + "/symbols.txt").c_str()) != 0) {
        p.skip = "binutils cannot read the program";
        return p;
    }
    {
        std::istringstream in(read_text(dir + "/sections.txt"));
        for (std::string line; std::getline(in, line);)
            if (size_t at = line.find(".text.kelstartup "); at != std::string::npos) {
                std::istringstream f(line.substr(at));
                std::string name, type, off;
                f >> name >> type >> std::hex >> p.lo >> off >> p.size;
            }
    }
    if (!p.size) p.skip = "this build has no start-up list";
    std::istringstream in(read_text(dir + "/symbols.txt"));
    std::string addr, kind, name;
    while (in >> addr >> kind >> name)
        if (kind == "t" || kind == "T") p.at.emplace(name, std::stoul(addr, nullptr, 16));
    return p;
}

// The link places the functions a start-up runs at the front of the code by the sections
// they live in: a constructor or destructor the list names by its complete-object name
// lives in its base-object one's section, a static initialiser (and main) in a .text.startup
// one. Each left elsewhere faults in its own 64 KB of code at every start.
TEST(Startup, TheStartUpListsConstructorsAndInitialisersLieInTheStartUpCode) {
    if (!have_kel()) GTEST_SKIP() << "no kel in this build";
    const LinkedProgram p = linked_program(temp_dir() + "/order");
    if (!p.size) GTEST_SKIP() << p.skip;
    auto structor = [](const std::string& n) {
        for (const char* k : {"C1E", "C1I", "D1E", "C2E", "C2I", "D2E"})
            if (n.find(k) != std::string::npos) return true;
        return false;
    };
    long checked = 0;
    std::string outside;
    std::istringstream list(read_text(std::string(std::getenv("KEL_TEST_SOURCE_DIR")) + "/app/startup-order.txt"));
    for (std::string n; std::getline(list, n);) {
        if (!(structor(n) || n.rfind("_GLOBAL__sub_I_", 0) == 0 || n == "main")) continue;
        auto it = p.at.find(n);
        if (it == p.at.end()) continue;
        ++checked;
        if (it->second < p.lo || it->second >= p.lo + p.size) outside += "  " + n + "\n";
    }
    EXPECT_GT(checked, 100) << "the list names constructors and initialisers";
    EXPECT_TRUE(outside.empty()) << "listed but placed elsewhere:\n" << outside;
}

// The loader calls the static initialisers in the order of the program's init array, once
// each before main: laid out in that order, their code is read front to back. The array's
// entries hold their link-time addresses (relative relocations keep the addend in place).
TEST(Startup, TheStaticInitialisersLieInTheOrderTheLoaderCallsThem) {
    if (!have_kel()) GTEST_SKIP() << "no kel in this build";
    const std::string dir = temp_dir() + "/initorder";
    const LinkedProgram p = linked_program(dir);
    if (!p.size) GTEST_SKIP() << p.skip;
    ASSERT_EQ(std::system(("readelf -x .init_array " + kel_path() + " > " + dir + "/init.txt").c_str()), 0);
    std::map<unsigned long, std::string> name_at;
    for (const auto& [name, addr] : p.at)
        if (name.rfind("_GLOBAL__sub_I_", 0) == 0) name_at.emplace(addr, name);
    std::vector<unsigned long> words;
    std::istringstream in(read_text(dir + "/init.txt"));
    const std::regex row(R"(^\s+0x[0-9a-f]+ ((?:[0-9a-f]{8} ?){1,4}))");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        std::istringstream w(m[1].str());
        for (std::string hex; w >> hex;) {
            unsigned long v = 0;
            for (int b = 3; b >= 0; --b) v = v << 8 | std::stoul(hex.substr(2 * b, 2), nullptr, 16);
            words.push_back(v);
        }
    }
    std::vector<std::pair<unsigned long, std::string>> called;   // start-up code ones, in call order
    for (size_t i = 0; i + 1 < words.size(); i += 2) {
        const unsigned long addr = words[i] | words[i + 1] << 32;
        auto it = name_at.find(addr);
        if (it != name_at.end() && addr >= p.lo && addr < p.lo + p.size) called.emplace_back(addr, it->second);
    }
    if (called.size() < 100) GTEST_SKIP() << "the init array holds no link-time addresses in this build";
    std::string backwards;
    for (size_t i = 1; i < called.size(); ++i)
        if (called[i].first < called[i - 1].first) backwards += "  " + called[i - 1].second + " then " + called[i].second + "\n";
    EXPECT_TRUE(backwards.empty()) << "called after one placed behind it:\n" << backwards;
}

// The file cache lists the search path at its first look-up: an empty headless run, which
// looks up no file, opens each search folder once (the walk that finds the subfolders),
// not again for the cache; a patcher whose box is found along the search path still loads.
TEST(Startup, AnEmptyHeadlessRunListsEachSearchFolderOnce) {
    if (!have_kel()) GTEST_SKIP() << "no kel in this build";
    if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    const std::string dir = temp_dir() + "/lazycache", log = dir + "/opens.txt";
    std::filesystem::create_directories(dir);
    // Kel knows its folder by its real name.
    const std::string bundles = std::filesystem::canonical(kel_path()).parent_path().string() + "/externals";
    if (!std::filesystem::is_directory(bundles)) GTEST_SKIP() << "no bundle folder beside kel";
    const std::string empty = write_file("lazy-empty.kelpat", "{\"patcher\":{\"rect\":[0,0,200,200],\"boxes\":[],\"lines\":[]}}");
    std::string cmd = "env -u DISPLAY XDG_CONFIG_HOME=" + dir + "/config XDG_DATA_HOME=" + dir + "/data XDG_CACHE_HOME=" + dir +
                      "/cache strace -f -qq -e trace=openat -o " + log + " " + kel_path() + " --headless " + empty + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string opens = read_text(log), folder = "\"" + bundles + "\"";
    long count = 0;
    for (size_t at = opens.find(folder); at != std::string::npos; at = opens.find(folder, at + 1)) ++count;
    EXPECT_EQ(count, 1) << "the bundle folder was opened " << count << " times:\n" << opens;
}
