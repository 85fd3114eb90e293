// Installing packages from archives into a temporary installation folder, the queue of
// changes for the next start, removal, enabling, and names that must never reach a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_post.h"
#include "patcher/jpatcher.h"
#include "projects/kel_archives.h"
#include "projects/kel_packages.h"
#include "projects/kel_zip.h"
#include "tests/support/post_capture.h"
#include "tests/support/xdg_tree.h"

namespace fs = std::filesystem;

namespace {

// Syslog lines caught by debug_sink, which debug_has searches. SetUp empties this list but nothing
// does so within a test, so a check that a text is absent has to come before the step that logs
// it.
std::vector<std::string> g_debug;
void debug_sink(const char* text) { g_debug.emplace_back(text); }

// Counts what the package manager's page would hear.
long g_changed = 0;
// Reached through the object bound to "##packagemanager##", for the message "package_changed".
// Tests ask for at least one call, not an exact number, so extra notices from one operation do not
// fail them.
void* manager_changed(t_object*) {
    ++g_changed;
    return nullptr;
}

// Gives a test a clean application folder, user package folder and preferences. A test packs an
// archive into dir, hands it to install, then compares the return code with what is on disk and in
// the package records. dir is named after the test, but the data and config folders are shared by
// the whole suite, which is why they are wiped both before and after.
class InstallTest : public ::testing::Test {
protected:
    std::string dir, user, config, data;
    keltest::PostCapture posts;
    t_syslog_sink old_sink = nullptr;

    static void SetUpTestSuite() {
        // The static initializer runs once per process, so repeating the suite in one process does
        // not set up the libraries or register the class a second time.
        static bool once = [] {
            keltest::xdg_tree("install-test");
            obex_init();
            path_init();
            fileformat_init();
            t_class* c = class_new("installtestmanager", nullptr, nullptr, long(sizeof(t_object)), nullptr, 0);
            class_addmethod(c, (method)manager_changed, "package_changed", 0);
            class_register(gensym("nobox"), c);
            // Binding the object to this symbol is what lets package changes reach
            // manager_changed. Without it g_changed would stay at 0.
            gensym("##packagemanager##")->s_thing = (t_object*)object_alloc(c);
            return true;
        }();
        (void)once;
    }
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A std::string can't be built from a null pointer, so HOME and the two XDG variables read
        // below must be set before this runs.
        dir = std::string(std::getenv("HOME")) + "/i/" + info->name();
        fs::remove_all(dir);
        data = std::string(std::getenv("XDG_DATA_HOME")) + "/kel";
        user = data + "/packages";
        config = std::string(std::getenv("XDG_CONFIG_HOME")) + "/kel";
        fs::remove_all(data);
        fs::remove_all(config);
        fs::create_directories(dir + "/app/resources");
        fs::create_directories(user);
        path_setapppath_posix((dir + "/app").c_str());
        packages_reloadpreferences();
        // Cleared before the path build and put back to 1 in TearDown. Tests that play a new start
        // call packages_startup themselves, and one of them checks that the flag is 0 again
        // afterwards.
        packages_setinstartup(0);   // the application is running
        packages_path_build();
        // Emptied after the build above, and the sink goes in last, so neither the log nor the
        // counter holds anything that SetUp caused.
        g_debug.clear();
        g_changed = 0;
        old_sink = kel_set_syslog_sink(debug_sink);
    }
    void TearDown() override {
        kel_set_syslog_sink(old_sink);
        packages_setinstartup(1);
        fs::remove_all(dir);
        fs::remove_all(data);
        fs::remove_all(config);
    }

    // Creates the missing parent folders and replaces an existing file. The stream is a temporary
    // that closes at the end of the statement, so the text is in the file when this returns.
    void write(const std::string& file, const std::string& text) {
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file) << text;
    }
    // An archive "<file>" in dir whose folder <top> holds the given files; top "" puts them at the top.
    void archive(const std::string& file, const std::string& top, const std::vector<std::pair<std::string, std::string>>& files) {
        // The staging folder is named after the archive and cleared first, because a test may pack
        // the same archive name again with other contents, as the replacing test does with
        // "Mod.kelpack".
        std::string src = dir + "/src-" + file;
        fs::remove_all(src);
        fs::create_directories(src);
        for (auto& [n, t] : files) write(src + "/" + n, t);
        std::string why;
        // A failed ASSERT leaves this helper only. The calling test goes on, and its next install
        // then works without the archive it expected.
        ASSERT_TRUE(kelzip::pack(src, dir + "/" + file, top, why)) << why;
        fs::remove_all(src);
    }
    // The tests see three results: 0 when the package was unpacked, 1 when it was queued for the
    // next start, and -1 when it was refused. With mark set, "q09install" and "installdate" are
    // written into the installed package-info.json.
    long install(const std::string& file, long replace = 0, long mark = 0) {
        return packages_unpack(file.c_str(), path_new_fromposix(dir.c_str()), replace, mark);
    }
    // Gives files and folders alike, relative to root. A missing root gives an empty list, so an
    // empty result does not prove that the folder exists. A read error ends the walk instead of
    // throwing.
    std::vector<std::string> listing(const std::string& root) {
        std::vector<std::string> out;
        std::error_code ec;
        if (!fs::exists(root)) return out;
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            out.push_back(fs::relative(it->path(), root).string());
        // Directory iteration has no fixed order, so the names are sorted to let tests compare
        // whole lists.
        std::sort(out.begin(), out.end());
        return out;
    }
    bool debug_has(const std::string& t) {
        return std::any_of(g_debug.begin(), g_debug.end(), [&](auto& s) { return s.find(t) != std::string::npos; });
    }
    // A missing file reads as an empty string, so comparing with known text also catches a deleted
    // file, while a check that some text is absent passes for a missing file too.
    std::string slurp(const std::string& f) {
        std::ifstream in(f);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The caller checks the result for null before use and frees it with object_free.
    t_dictionary* read_json(const std::string& folder, const char* name) {
        t_dictionary* d = nullptr;
        dictionary_read(name, path_new_fromposix(folder.c_str()), &d);
        return d;
    }
};

TEST_F(InstallTest, TheTopFolderTakesThePackagesName) {
    // The top folder in the archive is "Foo-1.2" but the info file says "Foo". The listing below
    // shows that the info file decides: no "Foo-1.2" is left in the user folder.
    archive("Foo.kelpack", "Foo-1.2", {{"package-info.json", R"({"name": "Foo", "version": "1.2"})"}, {"patchers/a.kelpat", "{}"}});
    EXPECT_EQ(install("Foo.kelpack"), 0);
    EXPECT_EQ(listing(user), (std::vector<std::string>{"Foo", "Foo/package-info.json", "Foo/patchers", "Foo/patchers/a.kelpat"}));
    EXPECT_NE(packages_getpackagepath("Foo"), 0);
    EXPECT_EQ(packages_getactivedomain(gensym("Foo")), PACKAGE_DOMAIN_USER);
    EXPECT_GE(g_changed, 1);
}

TEST_F(InstallTest, AnInfoFileAtTheTopGetsAFolderOfItsName) {
    // With top empty, package-info.json and help lie at the root of the archive, so there is no
    // folder to rename and "Bar" has to be created for them.
    archive("Bar.kelpack", "", {{"package-info.json", R"({"name": "Bar"})"}, {"help/x.txt", "x"}});
    EXPECT_EQ(install("Bar.kelpack", 0, 1), 0);
    EXPECT_EQ(listing(user), (std::vector<std::string>{"Bar", "Bar/help", "Bar/help/x.txt", "Bar/package-info.json"}));
    // Marked as put there by the installer, with the time of the install.
    t_dictionary* info = read_json(user + "/Bar", "package-info.json");
    ASSERT_NE(info, nullptr);
    t_atom_long q = 0, when = 0;
    dictionary_getlong(info, gensym("q09install"), &q);
    dictionary_getlong(info, gensym("installdate"), &when);
    EXPECT_EQ(q, 1);
    // 3,800,000,000 less the 2,082,844,800 seconds between 1904 and 1970 is 1,717,155,200 in Unix
    // time. A stamp written in Unix seconds would be far below this bound and fail.
    EXPECT_GT(when, 3'800'000'000LL);   // seconds since 1904: after 2024
    object_free(info);
}

// The installer's stamp rewrites the file: the package page's keys come through it as given,
// into the file and into the package's record.
TEST_F(InstallTest, TheInstallersStampKeepsThePagesKeys) {
    archive("Paged.kelpack", "Paged",
            {{"package-info.json", R"({"name": "Paged", "website": "https://example.invalid/paged", "homepatcher": "Paged Home.kelpat",)"
                                   R"( "displayname": "Paged Tools", "filelist": ["a.kelpat", "help/b.kelhelp"]})"}});
    // The last argument asks for the stamp, which is what makes the installer rewrite
    // package-info.json.
    ASSERT_EQ(install("Paged.kelpack", 0, 1), 0);
    t_dictionary* file = read_json(user + "/Paged", "package-info.json");
    ASSERT_NE(file, nullptr);
    // The clone holds the records of all packages. The record taken from it below is part of it,
    // so only the clone is freed, and not before the last check.
    t_dictionary* all = packages_cloneinfo(0);
    t_object* record = nullptr;
    ASSERT_EQ(dictionary_getdictionary(all, gensym("Paged"), &record), KEL_ERR_NONE);
    for (t_dictionary* d : {file, (t_dictionary*)record}) {
        const char* where = d == file ? "file" : "record";
        struct Case { const char* key; const char* value; } cases[] = {
            {"website", "https://example.invalid/paged"}, {"homepatcher", "Paged Home.kelpat"}, {"displayname", "Paged Tools"}};
        for (const Case& c : cases) {
            t_symbol* v = nullptr;
            EXPECT_EQ(dictionary_getsym(d, gensym(c.key), &v), KEL_ERR_NONE) << where << " " << c.key;
            // Compares symbol pointers, so it relies on gensym giving the same symbol for the same
            // text.
            EXPECT_EQ(v, gensym(c.value)) << where << " " << c.key;
        }
        long ac = 0;
        t_atom* av = nullptr;
        EXPECT_EQ(dictionary_getatoms(d, gensym("filelist"), &ac, &av), KEL_ERR_NONE) << where;
        EXPECT_EQ(ac, 2) << where;
    }
    EXPECT_TRUE(dictionary_hasentry(file, gensym("installdate"))) << "the stamp sits beside them";
    object_free(all);
    object_free(file);
}

TEST_F(InstallTest, AnInfoFileWithoutANameIsRefused) {
    archive("Nameless.kelpack", "Nameless", {{"package-info.json", R"({"version": "1"})"}});
    EXPECT_EQ(install("Nameless.kelpack"), -1);
    EXPECT_TRUE(debug_has("package-info.json is missing package name. Can't extract."));
    EXPECT_TRUE(listing(user).empty());
}

TEST_F(InstallTest, NamesThatAreNotOneFolderAreRefusedWithNothingDeleted) {
    // The user folder is data + "/packages", so the name "../x" joined to it would lead to data +
    // "/x". The file there shows whether anything was deleted or overwritten.
    write(data + "/x/keep.txt", "keep");   // what "../x" would reach from the installation folder
    write(user + "/a/keep.txt", "keep");
    const char* names[] = {"../x", "a/b", ".", "..", "", ".hidden"};
    for (const char* n : names) {
        SCOPED_TRACE(n);
        // The top folder "Bad" is a good name on purpose: the name inside the info file alone must
        // cause the refusal. Replace is set in the install below, since that is the mode in which
        // an existing folder could be cleared away.
        archive("Bad.kelpack", "Bad", {{"package-info.json", std::string(R"({"name": ")") + n + "\"}"}});
        EXPECT_EQ(install("Bad.kelpack", 1, 1), -1);
        EXPECT_EQ(slurp(data + "/x/keep.txt"), "keep");
        EXPECT_EQ(listing(user), (std::vector<std::string>{"a", "a/keep.txt"}));
    }
    // The same names in the queue of the next start reach no folder either.
    std::string q = config + "/packages_install";
    write(q + "/packages_install.json", R"({"remove": ["../x", "a/b", ".", "..", "", ".hidden", "a"],
                                             "install": ["../Bad.kelpack", ".hidden"]})");
    packages_startup();
    EXPECT_EQ(slurp(data + "/x/keep.txt"), "keep");
    EXPECT_EQ(listing(user), (std::vector<std::string>{"a", "a/keep.txt"}));   // "a" is no installed package
    // The queue folder goes away even though no entry in it could be carried out, so bad entries
    // are not tried again at each start.
    EXPECT_FALSE(fs::exists(q));
    EXPECT_EQ(packages_instartup(), 0);
}

TEST_F(InstallTest, ForceRestartIsQueuedAndInstalledAtTheNextStart) {
    archive("Late.kelpack", "Late", {{"package-info.json", R"({"name": "Late", "package_extra": {"forcerestart": 1}})"}});
    // "forcerestart" in "package_extra" turns the result from 0 into 1. The archive is copied into
    // the queue folder and its file name, without a path, is added to the "install" list.
    EXPECT_EQ(install("Late.kelpack"), 1);
    EXPECT_TRUE(debug_has("package installer: scheduling 'Late' for installation on restart"));
    EXPECT_TRUE(listing(user).empty());
    std::string q = config + "/packages_install";
    ASSERT_TRUE(fs::exists(q + "/Late.kelpack"));
    t_dictionary* queue = read_json(q, "packages_install.json");
    ASSERT_NE(queue, nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(queue, gensym("install"), &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    EXPECT_STREQ(atom_getsym(&av[0])->s_name, "Late.kelpack");
    object_free(queue);

    // Plays the next start within the same process. The install above did not ask for a mark, yet
    // the package gets its "installdate" here.
    packages_startup();
    EXPECT_TRUE(fs::exists(user + "/Late/package-info.json"));
    EXPECT_FALSE(fs::exists(q));
    t_dictionary* info = read_json(user + "/Late", "package-info.json");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(dictionary_hasentry(info, gensym("installdate")));   // installed by the start-up: marked
    object_free(info);
}

TEST_F(InstallTest, AnExternalsPackageNotInstalledYetUnpacksAtOnce) {
    archive("Ext.kelpack", "Ext", {{"package-info.json", R"({"name": "Ext"})"}, {"externals/thing.klo/thing.so", "elf"}});
    EXPECT_EQ(install("Ext.kelpack"), 0);
    EXPECT_TRUE(fs::exists(user + "/Ext/externals/thing.klo/thing.so"));
    // A first install of a package with externals returns 0 and is unpacked at once, but the same
    // package, now installed, reports that it needs a restart.
    EXPECT_EQ(packages_needsrestart(packages_getpackagepath("Ext")), 1);
}

TEST_F(InstallTest, RemovingAJavaPackageWaitsForTheNextStartAndHidesItAtOnce) {
    archive("Jv.kelpack", "Jv", {{"package-info.json", R"({"name": "Jv"})"}, {"java-classes/lib.jar", "PK"}});
    ASSERT_EQ(install("Jv.kelpack"), 0);
    ASSERT_NE(packages_getpackagepath("Jv"), 0);
    // The install has already had its chance to raise the counter, so it is reset to make the
    // check below speak for the removal alone.
    g_changed = 0;
    // 1 means the removal is queued. The record is hidden now while the folder stays on disk until
    // packages_startup runs.
    EXPECT_EQ(packages_removepackage(gensym("Jv")), 1);
    EXPECT_TRUE(debug_has("package installer: scheduling for deletion on restart"));
    EXPECT_EQ(packages_getpackagepath("Jv"), 0);
    EXPECT_EQ(packages_isremoved(gensym("Jv")), 1);
    EXPECT_GE(g_changed, 1);
    packages_rebuild(0);
    EXPECT_EQ(packages_getpackagepath("Jv"), 0);   // a rebuild keeps it hidden
    EXPECT_TRUE(fs::exists(user + "/Jv"));
    packages_startup();
    EXPECT_FALSE(fs::exists(user + "/Jv"));
    EXPECT_FALSE(fs::exists(config + "/packages_install"));
}

TEST_F(InstallTest, APlainPackageIsRemovedAtOnceAndFactoryOnesNever) {
    archive("Pl.kelpack", "Pl", {{"package-info.json", R"({"name": "Pl"})"}, {"help/h.txt", "h"}});
    ASSERT_EQ(install("Pl.kelpack"), 0);
    // 0 means the folder is gone when the call returns, unlike the 1 for a queued removal. A base
    // package and an unknown name both give -1.
    EXPECT_EQ(packages_removepackage(gensym("Pl")), 0);
    EXPECT_FALSE(fs::exists(user + "/Pl"));
    EXPECT_EQ(packages_removepackage(gensym("Kel")), -1);   // a base package is not removable
    EXPECT_EQ(packages_removepackage(gensym("Nowhere")), -1);
}

TEST_F(InstallTest, ReplacingBacksUpOnlyAModifiedCopy) {
    // "untouched" must come first: the log is not emptied between rounds, so the "Modified file"
    // line of the touched round would make the other round's check fail.
    struct Case { const char* label; bool touch; bool backup; } cases[] = {{"untouched", false, false}, {"touched", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(user);
        fs::remove_all(data + "/Packages (removed)");
        fs::create_directories(user);
        // Rebuilding after the wipe makes the manager forget "Mod" from the round before.
        // Otherwise the first install of the second round would meet a package it still knows, and
        // return -1 without replace.
        packages_path_build();
        archive("Mod.kelpack", "Mod", {{"package-info.json", R"({"name": "Mod", "version": "1"})"}, {"patchers/p.kelpat", "one"}});
        ASSERT_EQ(install("Mod.kelpack", 0, 1), 0);
        // Only the time changes, the text stays "one". Sixty seconds ahead puts the file clearly
        // later than the install date, even if both fall in the same second.
        if (c.touch) fs::last_write_time(user + "/Mod/patchers/p.kelpat", fs::file_time_type::clock::now() + std::chrono::seconds(60));
        EXPECT_EQ(packages_ismodified(gensym("Mod")), c.touch ? 1 : 0);
        EXPECT_EQ(debug_has("Modified file p.kelpat found"), c.touch);
        archive("Mod.kelpack", "Mod", {{"package-info.json", R"({"name": "Mod", "version": "2"})"}, {"patchers/p.kelpat", "two"}});
        EXPECT_EQ(install("Mod.kelpack", 0, 1), -1);   // installed already, no replace
        EXPECT_EQ(packages_getenable(gensym("Mod")), 1);   // and left enabled
        EXPECT_EQ(install("Mod.kelpack", 1, 1), 0);
        EXPECT_EQ(slurp(user + "/Mod/patchers/p.kelpat"), "two");
        auto backups = listing(data + "/Packages (removed)");
        // The backup is a single archive, so the listing has one entry or none.
        ASSERT_EQ(backups.size(), c.backup ? 1u : 0u);
        if (c.backup) {
            // rfind with position 0 matches at the start only, so this tests for the prefix
            // "Mod_". The 8 further down is the length of ".kelpack".
            EXPECT_EQ(backups[0].rfind("Mod_", 0), 0u);
            EXPECT_EQ(backups[0].find(' '), std::string::npos);
            EXPECT_EQ(backups[0].substr(backups[0].size() - 8), ".kelpack");
            std::string old;
            std::string why;
            // The old files lie under "Mod/" inside the backup, the same layout as an archive with
            // a top folder. Finding "one" there shows that the copy was made before "two" replaced
            // it.
            ASSERT_TRUE(kelzip::read(data + "/Packages (removed)/" + backups[0], "Mod/patchers/p.kelpat", old, 100, why)) << why;
            EXPECT_EQ(old, "one");
        }
    }
}

TEST_F(InstallTest, EnablingWritesThePreferencesAndDisablingKeepsTheRecord) {
    archive("En.kelpack", "En", {{"package-info.json", R"({"name": "En"})"}, {"patchers/e.kelpat", "{}"}});
    ASSERT_EQ(install("En.kelpack"), 0);
    packages_enablepackage_internal(gensym("En"), 0, 1);
    EXPECT_EQ(packages_getenable(gensym("En")), 0);
    EXPECT_NE(slurp(config + "/kelpackages.json").find("\"enable\""), std::string::npos);
    EXPECT_NE(packages_getpackagepath("En"), 0);   // disabled, still listed
    // Reading the preferences again makes the next check depend on the file rather than on what is
    // held in memory.
    packages_reloadpreferences();
    EXPECT_EQ(packages_getenable(gensym("En")), 0);   // as written
    packages_enablepackage_internal(gensym("En"), 1, 1);
    EXPECT_EQ(packages_getenable(gensym("En")), 1);
    // -1 is neither on nor off: it drops the entry for "En" from the preferences, so its name is
    // no longer in the file.
    packages_enablepackage_internal(gensym("En"), -1, 0);
    packages_reloadpreferences();
    EXPECT_EQ(slurp(config + "/kelpackages.json").find("\"En\""), std::string::npos);
}

TEST_F(InstallTest, ABrokenQueueFileIsStartedAfresh) {
    // The unreadable file must not block the install. A new queue takes its place, holding just
    // the archive queued by this test.
    write(config + "/packages_install/packages_install.json", "{ not json");
    archive("Q.kelpack", "Q", {{"package-info.json", R"({"name": "Q", "package_extra": {"forcerestart": 1}})"}});
    EXPECT_EQ(install("Q.kelpack"), 1);
    t_dictionary* queue = read_json(config + "/packages_install", "packages_install.json");
    ASSERT_NE(queue, nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    EXPECT_EQ(dictionary_getatoms(queue, gensym("install"), &ac, &av), 0);
    EXPECT_EQ(ac, 1);
    object_free(queue);
}

} // namespace
