// System and process information, folders (in temporary folders), and the relaunch helper.
#include "app/kel_sysinfo.h"
#include "files/kel_path.h"
#include "kernel/kel_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace {

// Empty until the first SetUpTestSuite fills it, then the canonical path of the temporary root.
// Canonical, because a /tmp that is itself a link would otherwise make equal folders compare as
// different strings.
std::string g_root;

class SysInfo : public ::testing::Test {
protected:
    // The XDG variables are set before obex_init and path_init run, so whatever those read from
    // the environment already names the temporary folders and not the user's own.
    static void SetUpTestSuite() {
        if (g_root.empty()) {
            char t[] = "/tmp/kel-sysinfo-XXXXXX";
            // mkdtemp fills in the X's of t in place, so t afterwards holds the real folder name
            // that remove_at_exit is given.
            g_root = fs::canonical(mkdtemp(t)).string();
            keltest::remove_at_exit(t);
            // Each folder bears the name of its variable; SupportFolders relies on this when it
            // expects g_root/XDG_DATA_HOME.
            for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
                fs::create_directories(g_root + "/" + v);
                setenv(v, (g_root + "/" + v).c_str(), 1);
            }
        }
        obex_init();
        path_init();
    }
    static void TearDownTestSuite() {
        // The overload with an error code reports a failed removal there instead of throwing out
        // of the teardown.
        std::error_code ec;
        fs::remove_all(g_root, ec);
    }
    std::string dir;
    // Each test gets g_root/t/<test name>, emptied first so that files of an earlier run of the
    // same test cannot satisfy a check. CopyFolderRefusesOverlap depends on the "/t" level when it
    // names this folder through its parent.
    void SetUp() override {
        dir = g_root + "/t/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // Makes the missing parents too, so "/gone/a/b.txt" creates gone and a. The temporary stream
    // closes at the end of its statement, so the text is in the file before the next call looks at
    // it.
    static void write(const std::string& p, const std::string& text) {
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p) << text;
    }
    // The tests compare folders through these ids, which needs one folder to give the same id each
    // time it is asked for.
    static short id(const std::string& p) { return path_new_fromposix(p.c_str()); }
    // Files and folders at every depth, relative to root: src/sub/b.txt gives both "sub" and
    // "sub/b.txt". The iterator throws when root does not exist.
    static std::set<std::string> tree(const std::string& root) {
        std::set<std::string> s;
        for (auto& e : fs::recursive_directory_iterator(root)) s.insert(fs::relative(e.path(), root).string());
        return s;
    }
};

TEST_F(SysInfo, VersionInBinaryCodedDecimal) {
    long a = -1, b = -1, c = -1;
    cocoa_utils_get_sysvers(&a, &b, &c);
    utsname u;
    ASSERT_EQ(uname(&u), 0);
    // Only the "major.minor" start of the release is compared, since the rest may hold a patch
    // level and a suffix: for 6 and 8 the first 3 characters of "6.8.0-generic" are taken, "6.8".
    EXPECT_EQ(std::to_string(a) + "." + std::to_string(b), std::string(u.release).substr(0, std::to_string(a).size() + 1 + std::to_string(b).size()));
    long v = cocoa_utils_get_sysv();
    // One byte carries two decimal digits, one in each half: 0x15 gives 1 * 10 + 5 = 15. A number
    // above 99 keeps its last two digits, hence the % 100 on the expected side.
    auto digits = [](long x) { return ((x >> 4) & 15) * 10 + (x & 15); };
    EXPECT_EQ(digits(v >> 16), a % 100);
    EXPECT_EQ(digits((v >> 8) & 0xff), b % 100);
    EXPECT_EQ(digits(v & 0xff), c % 100);
    EXPECT_EQ(cocoa_utils_runninglion(), 0);
    EXPECT_NE(std::string(cocoa_utils_get_systemversion()->s_name).find(u.release), std::string::npos);
}

TEST_F(SysInfo, ProcessFacts) {
    EXPECT_EQ(cocoa_utils_get_pid(), (long)getpid());
    EXPECT_STREQ(cocoa_utils_get_processname()->s_name, "test_app");
    // The configured processors are expected, which also counts those that are offline.
    EXPECT_EQ(cocoa_utils_get_processorcount(), sysconf(_SC_NPROCESSORS_CONF));
    EXPECT_GT(cocoa_utils_get_physicalmemory(), 1ULL << 26);
    // Zeroed and passed one byte short, because gethostname need not end a name that it had to
    // cut.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_STREQ(cocoa_utils_get_hostname()->s_name, host);
    EXPECT_EQ(cocoa_utils_getscrollbarpreference(), 1);
    long day = cocoa_utils_getfirstweekday();
    EXPECT_GE(day, 1);
    EXPECT_LE(day, 7);
}

TEST_F(SysInfo, ArgumentsAreStringObjectsInOrder) {
    t_atomarray* arr = cocoa_utils_get_arguments();
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(atomarray_getflags(arr) & 1, 1);
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(arr, &ac, &av);
    ASSERT_GE(ac, 1);
    std::string first = string_getptr((t_string*)atom_getobj(av));
    // Searched for, not compared whole, since the first argument may carry a path before the
    // program's name.
    EXPECT_NE(first.find("test_app"), std::string::npos);
    bool filter = false;
    for (long i = 0; i < ac; ++i)
        if (std::string(string_getptr((t_string*)atom_getobj(av + i))).rfind("--gtest_filter", 0) == 0) filter = true;
    // With the program name alone both sides are false. With more arguments, one of them has to be
    // the filter.
    EXPECT_EQ(filter, ac > 1);
    object_free(arr);
}

TEST_F(SysInfo, EnvironmentAsParsedAtoms) {
    setenv("KEL_TEST_NUMBER", "42", 1);
    setenv("KEL_TEST_WORDS", "two words", 1);
    setenv("KEL_TEST_PATH", "/usr/local/bin", 1);
    t_dictionary* d = cocoa_utils_get_environment();
    ASSERT_NE(d, nullptr);
    long count = 0;
    // Counted after the three setenv calls, so they are included on both sides of the comparison.
    for (char** e = environ; *e; ++e) ++count;
    EXPECT_EQ(dictionary_getentrycount(d), count);
    t_atom_long n = 0;
    EXPECT_EQ(dictionary_getlong(d, gensym("KEL_TEST_NUMBER"), &n), 0);
    EXPECT_EQ(n, 42);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, gensym("KEL_TEST_WORDS"), &ac, &av), 0);
    // The value is split at the space into two atoms, while "42" above becomes an integer and the
    // path below stays one symbol.
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getsym(av + 1), gensym("words"));
    t_symbol* p = nullptr;
    EXPECT_EQ(dictionary_getsym(d, gensym("KEL_TEST_PATH"), &p), 0);
    EXPECT_EQ(p, gensym("/usr/local/bin"));
    object_free(d);
}

TEST_F(SysInfo, PreferredLanguageAndNames) {
    char *code = nullptr, *name = nullptr;
    // Both strings are handed over to the caller, who frees them with sysmem_freeptr.
    cocoa_utils_getpreferredlanguage(&code, &name);
    ASSERT_NE(code, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_GE(std::strlen(code), 2u);
    EXPECT_GT(std::strlen(name), 0u);
    sysmem_freeptr(code);
    sysmem_freeptr(name);
    struct {
        // A code with a region still finds its language, and an unknown code comes back as its own
        // name instead of null.
        const char *code, *name;
    } cases[] = {{"ja", "Japanese"}, {"de_DE", "Deutsch"}, {"en", "English"}, {"xx", "xx"}};
    for (auto& c : cases) {
        char* n = nullptr;
        cocoa_utils_getnameforlanguagecode(c.code, &n);
        EXPECT_STREQ(n, c.name) << c.code;
        sysmem_freeptr(n);
    }
}

TEST_F(SysInfo, SupportFolders) {
    short p = -1;
    cocoa_utils_appsupportfolderpath(&p);
    EXPECT_EQ(p, id(g_root + "/XDG_DATA_HOME"));
    // Without this, the comparison above would also pass if both sides were 0.
    EXPECT_NE(p, 0);
    // The first entry does not exist, so the call has to go on to the second instead of taking the
    // head of the list.
    setenv("XDG_DATA_DIRS", (dir + "/missing:" + dir).c_str(), 1);
    short s = -1;
    cocoa_utils_usersharedfolderpath(&s);
    EXPECT_EQ(s, id(dir));
    setenv("XDG_DATA_DIRS", (dir + "/missing").c_str(), 1);
    s = 77;
    cocoa_utils_usersharedfolderpath(&s);
    EXPECT_EQ(s, 77);   // unknown: left alone
    unsetenv("XDG_DATA_DIRS");
}

TEST_F(SysInfo, DeleteFolder) {
    write(dir + "/gone/a/b.txt", "x");
    short d = id(dir);
    EXPECT_EQ(cocoa_utils_path_deletefolder(d, "gone"), 0);
    EXPECT_FALSE(fs::exists(dir + "/gone"));
    EXPECT_EQ(cocoa_utils_path_deletefolder(d, "gone"), 1);   // nothing there: nothing changes
    write(dir + "/keep/k.txt", "k");
    // None of these names a direct subfolder. Tried from inside keep, ".." would take the whole
    // test folder and "." keep itself, so k.txt surviving shows that nothing was touched. The null
    // is printed as a word because a null char pointer must not be streamed.
    for (const char* bad : {"..", ".", "keep/../keep", "", (const char*)nullptr})
        EXPECT_EQ(cocoa_utils_path_deletefolder(id(dir + "/keep"), bad), 1) << (bad ? bad : "(null)");
    EXPECT_TRUE(fs::exists(dir + "/keep/k.txt"));
    // A link is removed, what it points to stays.
    fs::create_directory_symlink(dir + "/keep", dir + "/link");
    EXPECT_EQ(cocoa_utils_path_deletefolder(d, "link"), 0);
    EXPECT_TRUE(fs::exists(dir + "/keep/k.txt"));
}

TEST_F(SysInfo, CopyFolderReplacesTheDestination) {
    write(dir + "/src/a.txt", "A");
    write(dir + "/src/sub/b.txt", "B");
    write(dir + "/dst/old.txt", "old");
    short out = -1;
    EXPECT_EQ(cocoa_utils_path_copyfolder(id(dir + "/src"), id(dir), "dst", &out, nullptr), 0);
    EXPECT_EQ(out, id(dir + "/dst"));
    // old.txt is gone: the destination is replaced, not merged with the source.
    EXPECT_EQ(tree(dir + "/dst"), (std::set<std::string>{"a.txt", "sub", "sub/b.txt"}));
    EXPECT_EQ(tree(dir + "/src"), (std::set<std::string>{"a.txt", "sub", "sub/b.txt"}));
    // No temporary folder is left beside it.
    EXPECT_EQ(tree(dir).count("dst.kelcopy"), 0u);
    // Any name containing the suffix counts, so a temporary folder with something added to its
    // name is caught too.
    for (auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename().string().find(".kelcopy"), std::string::npos);
}

TEST_F(SysInfo, CopyFolderSkipNames) {
    write(dir + "/src/keep.txt", "k");
    write(dir + "/src/.git/config", "c");
    write(dir + "/src/deep/er/.git/x", "x");
    write(dir + "/src/deep/mine.git.txt", "m");
    t_atom a;
    atom_setsym(&a, gensym(".git"));
    t_atomarray* skip = atomarray_new(1, &a);
    EXPECT_EQ(cocoa_utils_path_copyfolder(id(dir + "/src"), id(dir), "copy", nullptr, skip), 0);
    // mine.git.txt is left out as well: a skip name matches anywhere inside an entry's name.
    // deep/er stays as an empty folder, because only the .git inside it was skipped.
    EXPECT_EQ(tree(dir + "/copy"), (std::set<std::string>{"keep.txt", "deep", "deep/er"}));
    // A skip name in the folders above the copy does not empty it.
    fs::create_directories(dir + "/skipme");
    // The destination's own path now contains the skip name, so matching against whole paths would
    // leave out every file.
    atom_setsym(&a, gensym("skipme"));
    atomarray_setatoms(skip, 1, &a);
    EXPECT_EQ(cocoa_utils_path_copyfolder(id(dir + "/src"), id(dir + "/skipme"), "copy", nullptr, skip), 0);
    EXPECT_EQ(tree(dir + "/skipme/copy").count("keep.txt"), 1u);
    object_free(skip);
}

TEST_F(SysInfo, CopyFolderRefusesOverlap) {
    write(dir + "/src/a.txt", "A");
    write(dir + "/src/inner/b.txt", "B");
    const auto before = tree(dir + "/src");
    short out = -1;
    // Onto itself, into itself, and onto the folder that holds it.
    EXPECT_EQ(cocoa_utils_path_copyfolder(id(dir + "/src"), id(dir), "src", &out, nullptr), EINVAL);
    EXPECT_EQ(cocoa_utils_path_copyfolder(id(dir + "/src"), id(dir + "/src"), "inner", &out, nullptr), EINVAL);
    // The name is this test's own folder, so the destination would be dir, which holds the source:
    // replacing it would delete what is being copied.
    EXPECT_EQ(cocoa_utils_path_copyfolder(id(dir + "/src/inner"), id(g_root + "/t"), fs::path(dir).filename().c_str(), &out,
                                          nullptr),
              EINVAL);
    // It began as -1, so a refused copy writes 0 to it and does not leave it alone.
    EXPECT_EQ(out, 0);
    EXPECT_EQ(tree(dir + "/src"), before);
    // A name that leaves the folder and a source that does not exist give 1, while the overlaps
    // above give EINVAL.
    EXPECT_EQ(cocoa_utils_path_copyfolder(id(dir + "/src"), id(dir), "../escape", &out, nullptr), 1);
    EXPECT_EQ(cocoa_utils_path_copyfolder(id(dir + "/nope"), id(dir), "x", &out, nullptr), 1);
}

TEST_F(SysInfo, RelaunchWithoutTheHelperKeepsRunning) {
    // Test programs live where no helper is installed.
    EXPECT_EQ(cocoa_utils_relaunchkel(), -1);
}

// The sleeper lives for half a second and the marker is looked for after 200 ms, so a helper that
// does not wait would already have made it.
TEST_F(SysInfo, RelaunchHelperWaitsForTheProcessThenStartsTheProgram) {
    std::string helper = std::string(std::getenv("KEL_TEST_BINARY_DIR")) + "/relaunch";
    if (access(helper.c_str(), X_OK) != 0) GTEST_SKIP() << "helper not built";
    std::string marker = dir + "/started", script = dir + "/prog.sh";
    write(script, "#!/bin/sh\ntouch '" + marker + "'\n");
    // The script needs the execute permission, since it is handed over as a program and not as an
    // argument to a shell.
    fs::permissions(script, fs::perms::owner_all);
    pid_t sleeper = fork();
    if (sleeper == 0) {
        execl("/bin/sleep", "sleep", "0.5", (char*)nullptr);
        // _exit, so that a child whose exec failed does not run the exit handlers it inherited
        // from the test program.
        _exit(1);
    }
    pid_t h = fork();
    if (h == 0) {
        execl(helper.c_str(), "relaunch", script.c_str(), std::to_string(sleeper).c_str(), (char*)nullptr);
        _exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(marker));   // still waiting
    // The sleeper is reaped before the helper is waited for: an ended child keeps its process id
    // until then, and a helper watching that id could go on waiting.
    waitpid(sleeper, nullptr, 0);
    int st = 0;
    waitpid(h, &st, 0);
    // The helper's end does not prove that the script has run, so the marker gets up to 200 * 10
    // ms = 2 seconds more.
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(marker));
}

} // namespace
