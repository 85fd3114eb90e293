// Projects as a whole in temporary folders: snapshot names at a given time, cloning
// under a new name, and unpacking a project archive into the default projects folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "projects/kel_archives.h"
#include "projects/kel_project.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "tests/patcher/patcher_env.h"
#include "tests/projects/project_files.h"
#include "tests/support/post_capture.h"
#include "tests/support/xdg_tree.h"

namespace fs = std::filesystem;

namespace {

using projtest::folder;
using projtest::slurp;
using projtest::write;

// The application object's answer to "openkelzip", as the application has it.
struct FakeApp {
    // The object header comes first, so a FakeApp pointer and a t_object pointer are the same
    // address; object_alloc's result is cast on that ground.
    t_object ob;
    // Its type and offset must agree with the "char" attribute the test registers, because a
    // lookup by name reads the byte at that offset.
    char openkelzip;
};

// Gives each test an empty folder named after it and a projects folder that does not exist yet.
// Both are removed again afterwards, so an unpacked "Song" from one test cannot make the next
// test's unpack find its folder taken.
class ProjectArchive : public ::testing::Test {
protected:
    std::string dir, projects;
    keltest::PostCapture posts;

    // The start-up behind this runs once per program, so the folder name given by the first suite
    // to call it is the one that counts.
    static void SetUpTestSuite() {
        projtest::start_projects("project-archive-test");
    }
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::string(std::getenv("HOME")) + "/pa/" + info->name();
        // Also clears what a run that ended before TearDown left behind.
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::create_directories(std::string(std::getenv("XDG_DATA_HOME")) + "/kel");   // Kel's own folder, made at start-up
        char text[MAX_PATH_CHARS] = "";
        // The projects folder is asked of the code under test instead of being spelled out here,
        // so the checks look where project_unpack writes.
        ASSERT_EQ(project_getdefaultpotentialpath(text, 0), 0);
        projects = text;
        // An unpack refuses a folder that is already there, so the tests need to begin without
        // one.
        fs::remove_all(projects);
    }
    void TearDown() override {
        fs::remove_all(dir);
        fs::remove_all(projects);
    }
    std::string fixture() { return std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures"; }
};

TEST_F(ProjectArchive, SnapshotNamesCarryTheLocalTime) {
    std::tm at{};
    // std::tm counts years from 1900 and months from 0, so this is 5 January 2026, 09:03:07. The
    // single digits show the zero padding: 20260105 and 090307.
    at.tm_year = 2026 - 1900, at.tm_mon = 0, at.tm_mday = 5, at.tm_hour = 9, at.tm_min = 3, at.tm_sec = 7;
    std::tm late{};
    late.tm_year = 1999 - 1900, late.tm_mon = 11, late.tm_mday = 31, late.tm_hour = 23, late.tm_min = 59, late.tm_sec = 59;
    // For a device the stamp goes between the name and its extension: "Bass.bkld" gives "Bass",
    // then "_20260105_090307", then ".bkld.zip". A plain project has no extension to step over and
    // ends in ".kelzip". The late case has two digits in each field and the highest month, tm_mon
    // 11, printed as 12.
    struct Case { const char* name; long device; const std::tm* when; const char* want; } cases[] = {
        {"Song", 0, &at, "Song_20260105_090307.kelzip"},
        {"Bass.bkld", 1, &at, "Bass_20260105_090307.bkld.zip"},
        {"Song", 0, &late, "Song_19991231_235959.kelzip"},
    };
    for (const Case& c : cases) {
        char out[256];
        project_snapshotname(c.name, c.device, c.when, out, sizeof out);
        EXPECT_STREQ(out, c.want);
    }
}

TEST_F(ProjectArchive, ACloneTakesTheNewNameAndDropsTheOldFolderEntry) {
    // Entry "0" is the project's own folder, ".", and entry "1" a folder beside it. The clone is
    // expected to lose the first and keep the second.
    write(dir + "/Song/Song.kelproj", R"({"name": "Song", "version": 1, "contents": {},
        "searchpath": {"0": {"path": ".", "recursive": 1, "enabled": 1}, "1": {"path": "../shared", "recursive": 0, "enabled": 1}}})");
    write(dir + "/Song/patchers/a.kelpat", R"({"patcher": {"boxes": []}})");
    fs::create_directories(dir + "/target");
    t_project* x = project_new(gensym("Song"), folder(dir + "/Song"), 3);
    ASSERT_NE(x, nullptr);
    // The folder passed in is the parent: the clone makes "Copy" inside "target" and names its
    // project file after itself.
    t_project* y = project_clone(x, gensym("Copy"), folder(dir + "/target"));
    ASSERT_NE(y, nullptr);
    EXPECT_FALSE(fs::exists(dir + "/target/Copy/Song.kelproj"));
    EXPECT_EQ(slurp(dir + "/target/Copy/patchers/a.kelpat"), R"({"patcher": {"boxes": []}})");
    t_dictionary* d = nullptr;
    // The clone's project file is read back from disk, so the checks below are about what was
    // written and not about the state of y.
    ASSERT_EQ(dictionary_read("Copy.kelproj", folder(dir + "/target/Copy"), &d), 0);
    t_symbol* name = nullptr;
    dictionary_getsym(d, gensym("name"), &name);
    EXPECT_STREQ(name ? name->s_name : "", "Copy");
    t_object* sp = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("searchpath"), &sp), 0);
    // The remaining entry keeps its key "1"; the entries are not numbered anew after "0" is
    // dropped.
    EXPECT_FALSE(dictionary_hasentry((t_dictionary*)sp, gensym("0")));
    EXPECT_TRUE(dictionary_hasentry((t_dictionary*)sp, gensym("1")));
    // The test owns d, while sp is a part of it and is not freed separately.
    object_free(d);
    EXPECT_EQ(y->name, gensym("Copy"));
    EXPECT_TRUE(fs::exists(dir + "/Song/Song.kelproj"));   // the original stays as it was
    object_free(y);

    // Names that would leave the target folder, reach into a subfolder, mean a folder itself, are
    // empty or begin with a dot. Each is refused with a null project.
    for (const char* bad : {"../x", "a/b", ".", "..", "", ".hidden"}) {
        EXPECT_EQ(project_clone(x, gensym(bad), folder(dir + "/target")), nullptr) << bad;
    }
    // This is where "../x" would have ended up, seen from "target".
    EXPECT_FALSE(fs::exists(dir + "/x"));
    // Counts the entries of "target": just "Copy", so 1. The iterator lists dot names too, so a
    // ".hidden" folder or a half-made "a" would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/target"), fs::directory_iterator()), 1);
    object_free(x);
}

TEST_F(ProjectArchive, AnArchiveUnpacksIntoTheProjectsFolderAndOpens) {
    kptest::received().clear();
    // The project is called "Song": neither the time stamp nor the extension of the archive's name
    // reaches the project or its folder.
    t_project* p = project_unpack("Song_20260105_090307.kelzip", folder(fixture()));
    ASSERT_NE(p, nullptr) << (posts.texts().empty() ? "" : posts.texts().back());
    EXPECT_EQ(p->name, gensym("Song"));
    EXPECT_TRUE(fs::exists(projects + "/Song/Song.kelproj"));
    // The top-level patcher opens at low priority.
    for (int i = 0; i < 4; ++i) sched_dequeue();
    // Checked without ending the test, since the last step must still free the project when no
    // patcher was found.
    t_object* song = loader_findtoplevelwindow("song.kelpat", folder(projects + "/Song/patchers"));
    EXPECT_NE(song, nullptr);
    // A second unpack finds the folder there and overwrites nothing.
    write(projects + "/Song/mine.txt", "mine");
    EXPECT_EQ(project_unpack("Song_20260105_090307.kelzip", folder(fixture())), nullptr);
    // The file was added after the first unpack, so its presence shows that the folder was neither
    // replaced nor emptied.
    EXPECT_EQ(slurp(projects + "/Song/mine.txt"), "mine");
    // The project goes with its last open patcher.
    if (song) {
        // Freeing the patcher and then running the queue frees p as well, so p must not be freed
        // here. In the other branch no patcher holds the project and the test frees it directly.
        object_free(song);
        for (int i = 0; i < 4; ++i) sched_dequeue();
    } else {
        object_free(p);
    }
}

TEST_F(ProjectArchive, WithOpenkelzipOffTheArchiveIsUnpackedAndNothingOpens) {
    t_class* c = class_new("archivetestapp", nullptr, nullptr, long(sizeof(FakeApp)), nullptr, 0);
    // Ties the name "openkelzip" to the field's place in FakeApp, which lets the code under test
    // read the setting without knowing the type.
    class_addattr(c, attr_offset_new("openkelzip", gensym("char"), 0, nullptr, nullptr, long(offsetof(FakeApp, openkelzip))));
    class_register(gensym("nobox"), c);
    auto* app = (FakeApp*)object_alloc(c);
    app->openkelzip = 0;
    // The symbol "kel" leads to the application object. What it held is kept and put back right
    // after the unpack, before app is freed; otherwise the symbol would point at freed memory for
    // the tests that follow.
    t_object* before = (t_object*)gensym("kel")->s_thing;
    gensym("kel")->s_thing = &app->ob;
    // Null here does not mean failure: the files are in place, as the next check shows, but there
    // is no open project to hand back.
    EXPECT_EQ(project_unpack("Song_20260105_090307.kelzip", folder(fixture())), nullptr);
    gensym("kel")->s_thing = before;
    EXPECT_TRUE(fs::exists(projects + "/Song/patchers/song.kelpat"));
    for (int i = 0; i < 4; ++i) sched_dequeue();   // nothing waits to open either
    EXPECT_EQ(loader_findtoplevelwindow("song.kelpat", folder(projects + "/Song/patchers")), nullptr);
    object_free(app);
}

} // namespace

namespace {

// Where each item of the project lies after a run: its name and its category's name.
std::map<std::string, std::string> categories_of(t_project* x) {
    std::map<std::string, std::string> out;
    // project_catname gives null past the last category, which ends the loop. The item name is the
    // key, so a name present in two categories would keep the later one.
    for (long c = 0; project_catname(c); ++c)
        for (long i = 0; i < project_getnumitems(x, c); ++i) out[project_getitem(x, c, i)->name] = project_catname(c)->s_name;
    return out;
}

// Uses the uniqueness test for its side result, the item that already has the name. Its return
// value is ignored, and the pointer stays null when no item is handed back.
t_projectitem* item_named(t_project* x, const char* name) {
    t_projectitem* it = nullptr;
    project_itemname_is_unique(x, name, &it);
    return it;
}

// A patcher whose window will not close: the person cancelled the question about its changes.
void* refuse_close(t_object*) { return nullptr; }

// Three items lie outside the project, two files inside belong to no item, and one item sits in a
// folder the filter skips, so a single run shows all three outcomes.
TEST_F(ProjectArchive, ConsolidatingBringsItemsFromThreeFoldersAndSetsTheRestAside) {
    std::string p = dir + "/P";
    write(p + "/P.kelproj", R"({"name": "P", "version": 1, "contents": {}, "searchpath": {}})");
    write(dir + "/one/a.kelpat", R"({"patcher": {"boxes": []}})");
    write(dir + "/two/b.txt", "b");
    write(dir + "/three/c.kelpat", R"({"patcher": {"boxes": []}})");
    write(p + "/stray.txt", "stray");
    write(p + "/old/x.txt", "x");
    write(p + "/web/w.kelpat", R"({"patcher": {"boxes": []}})");
    fs::create_directories(p + "/web/node_modules");
    t_project* x = project_new(gensym("P"), folder(p), 3);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(project_addfile(x, "a.kelpat", folder(dir + "/one")), 0);
    ASSERT_EQ(project_addfile(x, "b.txt", folder(dir + "/two")), 0);
    ASSERT_EQ(project_addfile(x, "c.kelpat", folder(dir + "/three")), 0);
    ASSERT_EQ(project_addfile(x, "w.kelpat", folder(p + "/web")), 0);
    // Taken before the run, while the files are still scattered: the category name is also the
    // name of the subfolder each file should end up in.
    auto cats = categories_of(x);
    // The second argument picks the direction: 1 gathers the files into the project, 0, used
    // further down, lets go of local copies.
    EXPECT_EQ(project_consolidate(x, 1, 0), 0);
    for (const char* n : {"a.kelpat", "b.txt", "c.kelpat"}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(fs::exists(p + "/" + cats[n] + "/" + n));
        // Must hold before the next line reads through the pointer.
        ASSERT_NE(item_named(x, n), nullptr);
        EXPECT_EQ(item_named(x, n)->local, 1);
    }
    EXPECT_TRUE(fs::exists(dir + "/one/a.kelpat"));   // copied in, the outside copy stays
    EXPECT_EQ(slurp(p + "/_DeletedItems/stray.txt"), "stray");
    // The path below the project folder is kept, so "old/x.txt" stays in "old" and equal names
    // from different folders do not meet.
    EXPECT_EQ(slurp(p + "/_DeletedItems/old/x.txt"), "x");
    EXPECT_FALSE(fs::exists(p + "/stray.txt"));
    // The working folder is gone after a completed run; one still there at the next load is taken
    // as a sign of an interrupted run.
    EXPECT_FALSE(fs::exists(p + "/_ConsolidateTemp"));
    // The folder holding "node_modules" is skipped by the folder filter: its file stays.
    EXPECT_TRUE(fs::exists(p + "/web/w.kelpat"));
    EXPECT_FALSE(fs::exists(p + "/" + cats["w.kelpat"] + "/w.kelpat"));
    // The project file is not an item either, yet it is not set aside with the strays.
    EXPECT_TRUE(fs::exists(p + "/P.kelproj"));
    object_free(x);
}

TEST_F(ProjectArchive, APatcherThatStaysOpenStopsTheRunBeforeAnythingMoves) {
    std::string p = dir + "/P";
    write(p + "/P.kelproj", R"({"name": "P", "version": 1, "contents": {}, "searchpath": {}})");
    write(dir + "/one/a.kelpat", R"({"patcher": {"boxes": []}})");
    write(p + "/stray.txt", "stray");
    t_project* x = project_new(gensym("P"), folder(p), 3);
    ASSERT_EQ(project_addfile(x, "a.kelpat", folder(dir + "/one")), 0);
    // A class is registered once per program, hence the static. Its "wclose" method answers null,
    // which stands for a window that stayed open.
    static t_class* c = [] {
        t_class* k = class_new("refusingwindow", nullptr, nullptr, long(sizeof(t_object)), nullptr, 0);
        class_addmethod(k, (method)refuse_close, "wclose", 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    t_object* open = (t_object*)object_alloc(c);
    // Set by hand, as if the item's patcher had been opened in a window.
    item_named(x, "a.kelpat")->patcher = open;
    // The result is 0 although nothing was done, so the checks that follow have to look at the
    // disk.
    EXPECT_EQ(project_consolidate(x, 1, 0), 0);
    EXPECT_EQ(slurp(p + "/stray.txt"), "stray");
    EXPECT_FALSE(fs::exists(p + "/_DeletedItems"));
    EXPECT_FALSE(fs::exists(p + "/_ConsolidateTemp"));
    EXPECT_EQ(item_named(x, "a.kelpat")->patcher, open);   // still open, still the project's
    // Taken off the item before the object is freed, so that freeing the project does not meet a
    // dead pointer.
    item_named(x, "a.kelpat")->patcher = nullptr;
    object_free(open);
    object_free(x);
}

TEST_F(ProjectArchive, DeconsolidatingSetsTheLocalCopyAsideWhenAnotherIsFound) {
    std::string p = dir + "/P";
    write(p + "/P.kelproj", R"({"name": "P", "version": 1, "contents": {}, "searchpath": {}})");
    // The three patchers differ in their boxes, [1], [2] and none, so the text alone tells which
    // copy lies where afterwards.
    write(p + "/patchers/a.kelpat", R"({"patcher": {"boxes": [1]}})");
    write(p + "/patchers/b.kelpat", R"({"patcher": {"boxes": [2]}})");
    write(dir + "/shared/a.kelpat", R"({"patcher": {"boxes": []}})");
    t_project* x = project_new(gensym("P"), folder(p), 3);
    ASSERT_EQ(project_addfile(x, "a.kelpat", folder(p + "/patchers")), 0);
    ASSERT_EQ(project_addfile(x, "b.kelpat", folder(p + "/patchers")), 0);
    t_atom a;
    atom_setsym(&a, gensym((dir + "/shared").c_str()));
    // With this path "a.kelpat" can be found outside the project as well, while "b.kelpat" has no
    // second copy.
    ASSERT_GE(project_addsearchpath(x, nullptr, 1, &a), 0);
    item_named(x, "a.kelpat")->local = item_named(x, "b.kelpat")->local = 1;
    EXPECT_EQ(project_consolidate(x, 0, 0), 0);
    // The item now relies on the copy in "shared", and its former local file is set aside, not
    // erased.
    EXPECT_EQ(item_named(x, "a.kelpat")->local, 0);
    EXPECT_EQ(slurp(p + "/_DeletedItems/patchers/a.kelpat"), R"({"patcher": {"boxes": [1]}})");
    EXPECT_FALSE(fs::exists(p + "/patchers/a.kelpat"));
    EXPECT_EQ(slurp(p + "/patchers/b.kelpat"), R"({"patcher": {"boxes": [2]}})");   // found nowhere else
    object_free(x);
}

TEST_F(ProjectArchive, AConsolidationCutShortIsUndoneAtTheNextLoad) {
    std::string p = dir + "/P";
    write(p + "/P.kelproj", R"({"name": "P", "version": 1, "contents": {}, "searchpath": {}})");
    // Builds the state an interrupted run leaves: files parked under their paths relative to the
    // project, one with its old place free and one with its place taken.
    write(p + "/_ConsolidateTemp/stray.txt", "parked");
    write(p + "/_ConsolidateTemp/patchers/a.kelpat", "parked a");
    write(p + "/patchers/a.kelpat", "new a");
    // Making the project is enough to trigger the repair; no consolidation is asked for.
    t_project* x = project_new(gensym("P"), folder(p), 3);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(slurp(p + "/stray.txt"), "parked");
    EXPECT_EQ(slurp(p + "/patchers/a.kelpat"), "new a");   // nothing overwritten
    // The place of the parked file was taken, so it goes to the set-aside folder under the same
    // relative path and both texts survive.
    EXPECT_EQ(slurp(p + "/_DeletedItems/patchers/a.kelpat"), "parked a");
    EXPECT_FALSE(fs::exists(p + "/_ConsolidateTemp"));
    auto texts = posts.texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](auto& t) { return t.find("consolidation was cut short") != std::string::npos; }), 1);
    object_free(x);
    // The first load removed the working folder, so the second has nothing to repair. The messages
    // cover the whole test, hence the count stays at 1 instead of reaching 2.
    t_project* again = project_new(gensym("P"), folder(p), 3);
    texts = posts.texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](auto& t) { return t.find("consolidation was cut short") != std::string::npos; }), 1);
    object_free(again);
}

} // namespace
