// Organizing project folders made for real in temporary folders: what moves where, what
// never moves, two files of one name, links to folders, adding files and the new-file
// command through the save panel.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/time.h>
#include <vector>

#include "data/dictionary.h"
#include "files/kel_collective.h"
#include "files/kel_fileformat.h"
#include "kernel/kel_eventcontext.h"
#include "files/kel_path.h"
#include "projects/kel_project.h"
#include "sched/kel_qelem.h"
#include "tests/patcher/patcher_env.h"
#include "tests/projects/project_files.h"
#include "tests/support/post_capture.h"
#include "tests/support/xdg_tree.h"

namespace fs = std::filesystem;

namespace {

using namespace projtest;

// Gives both files the same access and modification time, so a comparison by size and date cannot
// tell two equally long files apart and only their bytes can.
void same_time(const std::string& a, const std::string& b) {
    struct timeval tv[2] = {{1700000000, 0}, {1700000000, 0}};
    utimes(a.c_str(), tv);
    utimes(b.c_str(), tv);
}
// Files written from this text have the same bytes, whatever their name. A test that needs two
// differing files of one name has to build its own text.
const char* kPatcher = R"({ "patcher" : { "fileversion" : 1, "boxes" : [], "lines" : [] } })";

// The answer the save panel gives, and where it was asked to start.
std::string g_answer;
// Both values hold the last request only, and answer() overwrites them on each call.
short g_started = 0;
std::string g_default;
// Plays the save panel: 0 means a file was chosen, 1 that the panel was cancelled. An answer of
// "<root>/Notes.txt" comes back as the folder id of root in path and "Notes.txt" in name, which
// must have room for MAX_PATH_CHARS.
long answer(const t_kel_dialog_request* req, char* name, short* path, t_fourcc* type) {
    // Recorded ahead of the cancel check, so a test can see where a cancelled panel was asked to
    // start.
    g_started = req->startpath;
    g_default = req->defaultname ? req->defaultname : "";
    if (g_answer.empty()) return 1;
    // A file not made yet: its folder and its name.
    fs::path p(g_answer);
    *path = path_new_fromposix(p.parent_path().c_str());
    std::snprintf(name, MAX_PATH_CHARS, "%s", p.filename().c_str());
    if (type) *type = 0;
    return 0;
}

// Holds one project per test in x, which TearDown frees. A test that frees x itself must set it to
// null, or the project would be freed twice.
class Organize : public ::testing::Test {
protected:
    // The project folder root lies inside dir, so files in dir but outside root stand for files
    // elsewhere on the disk, and removing dir clears both.
    std::string dir, root;
    keltest::PostCapture posts;
    t_project* x = nullptr;

    static void SetUpTestSuite() {
        // The static local runs the start-up once per process, even when the suite is set up again
        // for a repeated run.
        static bool once = [] {
            keltest::xdg_tree("project-organize-test");
            kptest::init();
            path_init();
            fileformat_init();
            // Without this kind ".wav" would not be known as an audio file, and the tests here
            // count on beat.wav going to "media".
            fileformat_add(gensym(".wav"), gensym("WAVE"), 0, nullptr, gensym("audiofile"));
            project_init();
            return true;
        }();
        (void)once;
    }
    void SetUp() override {
        dir = fresh_dir();
        root = dir + "/Song";
        fs::create_directories(root);
        posts.clear();
    }
    void TearDown() override {
        // The project is freed first, then the queue is pumped, and the folder goes last, so
        // queued work still finds the folder on disk.
        if (x) object_free(x);
        pump();
        fs::remove_all(dir);
    }
    // The project with autoorganize off while the test lays out its folder.
    t_project* open() {
        // Must be written before project_new, which reads it. A plain project starts with
        // autoorganize on, and could then move files that a test has just laid out. The file name
        // has to match the project name "Song".
        write(root + "/Song.kelproj", R"({ "autoorganize" : 0 })");
        x = project_new(gensym("Song"), folder(root), 1);
        return x;
    }
    void add(const char* name, const std::string& where) {
        // A failed ASSERT in a helper leaves only the helper; the test that called it goes on.
        ASSERT_EQ(project_addfile(x, name, folder(where)), 0) << name;
    }
    // Looks at the entry itself and does not follow a link, so a link counts as there even when
    // its target is gone.
    bool there(const std::string& rel) { return fs::exists(fs::symlink_status(root + "/" + rel)); }
};

// The second argument separates the runs: 0 is an automatic run, which moves items only, and 1 a
// forced run, which also moves files that are not items.
TEST_F(Organize, ItemsMoveIntoTheirCategoryFoldersAndOnlyAForcedRunMovesOtherFiles) {
    write(root + "/main.kelpat", kPatcher);
    write(root + "/beat.wav", "RIFF");
    write(root + "/stray.kelpat", kPatcher);
    write(root + "/media/patchers/deep.kelpat", kPatcher);   // already below a folder of its category
    fs::create_directories(root + "/code");                  // an empty category folder
    fs::create_directories(root + "/sketches");              // an empty folder of another name
    ASSERT_NE(open(), nullptr);
    add("main.kelpat", root);
    add("beat.wav", root);
    add("deep.kelpat", root + "/media/patchers");

    // The counter is set by hand, with no patcher really open, because the counter is what an
    // automatic run looks at.
    x->openitempatchers = 1;   // an item patcher is open: automatic runs wait
    EXPECT_EQ(project_organize(x, 0), 0);
    EXPECT_TRUE(there("main.kelpat"));
    x->openitempatchers = 0;

    // The result tells whether something was done and is no count: main.kelpat and beat.wav both
    // move here, and it is still 1.
    EXPECT_EQ(project_organize(x, 0), 1);
    EXPECT_TRUE(there("patchers/main.kelpat"));
    EXPECT_TRUE(there("media/beat.wav"));
    EXPECT_TRUE(there("stray.kelpat"));                       // not an item
    EXPECT_TRUE(there("media/patchers/deep.kelpat"));
    // "code" is the folder of a category, so it is taken away when empty. "sketches" belongs to no
    // category and stays although it is just as empty.
    EXPECT_FALSE(there("code"));
    EXPECT_TRUE(there("sketches"));
    EXPECT_EQ(project_organize(x, 0), 0);                     // nothing left to do

    EXPECT_EQ(project_organize(x, 1), 1);
    EXPECT_TRUE(there("patchers/stray.kelpat"));
    EXPECT_TRUE(there("media/patchers/deep.kelpat"));
    // The moved items are found where they went.
    char name[MAX_PATH_CHARS];
    short at = 0;
    long local = 1;
    t_projectitem* main = nullptr;
    // Returns 0 when an item already has the name, and hands that item out. The result therefore
    // reads the other way round from the function's name.
    ASSERT_EQ(project_itemname_is_unique(x, "main.kelpat", &main), 0);
    ASSERT_EQ(project_locate_dataspec(x, main, name, &at, &local), 0);
    EXPECT_EQ(at, folder(root + "/patchers"));
}

// The run is forced, which would move files that are not items too. What stays in place here stays
// because of its name or because it is a link.
TEST_F(Organize, NamesThatAreNeverMovedAndLinksToFolders) {
    // One name for each rule: a leading dot, two fixed names, and the two extensions ".bkld" and
    // ".kelproj". The content is a plain "x" for all of them.
    const char* kept[] = {".hidden.kelpat", "openactions.txt", "package.json", "Bass.bkld", "Other.kelproj"};
    for (const char* n : kept) write(root + "/" + n, "x");
    write(dir + "/elsewhere/linked.kelpat", kPatcher);
    // Both links lead to the same outside folder. One has a name of no category, the other the
    // name of a category folder, which must not make the run treat it as a real one.
    fs::create_directory_symlink(dir + "/elsewhere", root + "/patchers_link");
    fs::create_directory_symlink(dir + "/elsewhere", root + "/media");   // a link named like a category
    ASSERT_NE(open(), nullptr);
    // A consolidation's folder met while organizing (opening recovers one left behind).
    write(root + "/_ConsolidateTemp/inside.kelpat", kPatcher);
    project_organize(x, 1);
    for (const char* n : kept) EXPECT_TRUE(there(n)) << n;
    EXPECT_TRUE(there("Song.kelproj"));
    // is_symlink looks at the entry without following it, so this also fails if the link was
    // replaced by a real folder.
    EXPECT_TRUE(fs::is_symlink(root + "/patchers_link"));
    EXPECT_TRUE(fs::is_symlink(root + "/media"));
    EXPECT_TRUE(fs::exists(dir + "/elsewhere/linked.kelpat"));   // the link was not entered
    EXPECT_TRUE(there("_ConsolidateTemp/inside.kelpat"));
}

TEST_F(Organize, TwoFilesOfOneNameMergeOnlyWhenTheirBytesAreEqual) {
    struct Case {
        const char* what;
        std::string first, second;   // in the root (or "media"), and in "patchers"
        // Chooses where the first copy lies: the root when true, "media" when false. It decides
        // what happens to a copy with other bytes: a root copy is set aside, one in a subfolder
        // stays.
        bool in_root;
        bool merged;
    };
    // The two texts differ only in a name of four letters, so their sizes are equal. Together with
    // equal dates this leaves the bytes as the only difference.
    const std::string a = R"({ "patcher" : { "fileversion" : 1, "boxes" : [], "lines" : [], "name" : "aaaa" } })";
    const std::string b = R"({ "patcher" : { "fileversion" : 1, "boxes" : [], "lines" : [], "name" : "bbbb" } })";
    const Case cases[] = {
        {"equal bytes", a, a, true, true},
        {"equal size and date, other bytes, in the root", a, b, true, false},
        {"equal size and date, other bytes, in a subfolder", a, b, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The exchange sets x to null before the old project is freed, so an ASSERT that fails
        // later in the pass does not make TearDown free it again.
        if (x) object_free(std::exchange(x, nullptr));
        fs::remove_all(root);
        fs::create_directories(root);
        posts.clear();
        const std::string first = c.in_root ? root + "/main.kelpat" : root + "/media/main.kelpat";
        write(first, c.first);
        write(root + "/patchers/main.kelpat", c.second);
        // Comes after both writes, since each write gives its file a new date.
        same_time(first, root + "/patchers/main.kelpat");
        ASSERT_NE(open(), nullptr);
        project_organize(x, 1);
        // The copy already in "patchers" keeps its bytes in each case; in the merged case both
        // texts are the same anyway.
        EXPECT_EQ(slurp(root + "/patchers/main.kelpat"), c.merged ? c.first : c.second);
        EXPECT_EQ(posts.contains("Multiple identical files named main.kelpat were found in the project folder. Merged to patchers."),
                  c.merged);
        if (c.merged) {
            EXPECT_FALSE(fs::exists(first));
        } else if (c.in_root) {
            // Set aside in this run's subfolder of "duplicates", which the warning names.
            std::vector<fs::path> runs;
            for (const auto& e : fs::directory_iterator(root + "/duplicates")) runs.push_back(e.path());
            ASSERT_EQ(runs.size(), 1u);
            const std::string run = runs[0].filename().string();
            // rfind with position 0 can match only at the start, so this asks whether the name
            // begins with the prefix.
            EXPECT_EQ(run.rfind("duplicates_", 0), 0u);
            // The date and time of the run are not known to the test, so only the length is
            // compared: 11 characters of prefix and 19 of date and time, 30 in all.
            EXPECT_EQ(run.size(), std::string("duplicates_2027-01-01_16-05-14").size());
            EXPECT_EQ(slurp(runs[0].string() + "/main.kelpat"), c.first);
            EXPECT_TRUE(posts.contains("Multiple files named main.kelpat were found in the project folder. The copy in the root was disabled to " + run + "."));
        } else {
            EXPECT_EQ(slurp(first), c.first);   // left where it is
            EXPECT_TRUE(posts.contains("Multiple files named main.kelpat were found in the project folder (this one in patchers). Please remove or rename any unused copies."));
        }
    }
}

// Automatic organizing waits for the project's patchers: an item removed with its patcher
// open closes that patcher, and the folder is organized then.
TEST_F(Organize, AnItemRemovedWithItsPatcherOpenLetsTheFolderBeOrganized) {
    write(root + "/main.kelpat", kPatcher);
    write(root + "/beat.wav", "RIFF");
    ASSERT_NE(open(), nullptr);
    add("main.kelpat", root);
    add("beat.wav", root);
    t_projectitem* main = nullptr;
    ASSERT_EQ(project_itemname_is_unique(x, "main.kelpat", &main), 0);
    ASSERT_TRUE(project_open_dataspec_vis(x, main, 0));
    ASSERT_EQ(x->openitempatchers, 1);
    // Switched on only now, after the items are added and the patcher is open, so nothing has
    // moved before the run below.
    x->autoorganize = 1;
    // autoorganize is on, yet the run does nothing and returns 0, because the open patcher keeps
    // openitempatchers at 1.
    EXPECT_EQ(project_organize(x, 0), 0);
    EXPECT_TRUE(there("beat.wav"));

    // No call to project_organize follows. Removing the item closes its patcher, the counter falls
    // to 0, and the waiting run takes place before this call returns, without a pump.
    project_delete_dataspec(x, main, 1);
    EXPECT_EQ(x->openitempatchers, 0);
    EXPECT_TRUE(there("media/beat.wav"));
    EXPECT_TRUE(there("main.kelpat"));   // no longer an item
}

// project_add_file returns 1 only when it makes a new item. Being refused, being there already and
// turning a dependency into a member all give 0, so the tests also look at made, the count and the
// flags.
TEST_F(Organize, AddingFiles) {
    write(dir + "/outside/one.kelpat", kPatcher);
    write(dir + "/outside/two.kelpat", kPatcher);
    write(dir + "/outside/beat.wav", "RIFF");
    ASSERT_NE(open(), nullptr);
    long patchers = project_find_cat(gensym("patcher"));
    t_projectitem* made = nullptr;
    EXPECT_EQ(project_add_file(x, "one.kelpat", 1, -1, &made), 0);   // no folder has a positive id
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(project_add_file(x, "one.kelpat", folder(dir + "/outside"), -1, &made), 1);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->toplevel);                                    // the first patcher
    // An index of -1 puts the item at the end, so "two.kelpat" becomes item 1 behind "one.kelpat".
    EXPECT_EQ(project_add_file(x, "two.kelpat", folder(dir + "/outside"), -1, &made), 1);
    EXPECT_FALSE(made->toplevel);
    EXPECT_EQ(project_getnumitems(x, patchers), 2);
    // Again: nothing changes.
    EXPECT_EQ(project_add_file(x, "one.kelpat", folder(dir + "/outside"), -1, &made), 0);
    EXPECT_EQ(project_getnumitems(x, patchers), 2);
    // Only a dependency so far: it becomes a member, and still 0.
    t_projectitem* two = project_getitem(x, patchers, 1);
    two->included = 0;
    EXPECT_EQ(project_add_file(x, "two.kelpat", folder(dir + "/outside"), -1, &made), 0);
    EXPECT_EQ(two->included, 1);
    // Placed after the given index.
    write(dir + "/outside/three.kelpat", kPatcher);
    EXPECT_EQ(project_add_file(x, "three.kelpat", folder(dir + "/outside"), 0, &made), 1);
    // Index 0 means behind item 0, so the order is now one, three, two.
    EXPECT_STREQ(project_getitem(x, patchers, 1)->name, "three.kelpat");

    // With autolocalize the file is copied into its category folder.
    x->autolocalize = 1;
    EXPECT_EQ(project_add_file(x, "beat.wav", folder(dir + "/outside"), -1, &made), 1);
    EXPECT_TRUE(fs::exists(root + "/media/beat.wav"));
    EXPECT_TRUE(fs::exists(dir + "/outside/beat.wav"));
    // The copy in the project is the one the item stands for, so the item is marked local, while
    // the original stays where it was.
    EXPECT_TRUE(made->local);
}

TEST_F(Organize, TheFolderForAFileKindIsItsCategorysMadeWhenMissing) {
    ASSERT_NE(open(), nullptr);
    struct Case {
        const char* kind;
        const char* folder;   // inside the project folder; null: no folder (0)
    };
    // A kind that no category knows falls to "other", but "collective" belongs to no category at
    // all and gets no folder.
    const Case cases[] = {{"kelsnapshot", "data"}, {"audiofile", "media"}, {"patcher", "patchers"},
                          {"somethingelse", "other"}, {"collective", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The message answers with a folder id carried in a pointer, so it is narrowed back to a
        // short before it is compared.
        auto got = (short)(intptr_t)object_method(x, gensym("getpathforfilekind"), gensym(c.kind));
        if (!c.folder) {
            EXPECT_EQ(got, 0);
            continue;
        }
        EXPECT_TRUE(fs::is_directory(root + "/" + c.folder));
        EXPECT_EQ(got, folder(root + "/" + c.folder));
    }
    // A fresh iterator equals the end iterator only when the folder has no entries.
    EXPECT_EQ(fs::directory_iterator(root + "/data") == fs::directory_iterator(), true);   // made empty, nothing moved in
    // A device project has no folder of its own: nothing is made.
    t_project* device = project_new(gensym("Dev"), 0x7fff, 1);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ((short)(intptr_t)object_method(device, gensym("getpathforfilekind"), gensym("kelsnapshot")), 0);
    // TearDown knows only x, so this second project is freed here.
    object_free(device);
}

TEST_F(Organize, TheAddMessageAddsAsAPersonAddsAFile) {
    write(dir + "/outside/beat.wav", "RIFF");
    write(dir + "/outside/one.kelpat", kPatcher);
    ASSERT_NE(open(), nullptr);
    x->autolocalize = 1;
    // The message answers 0 for an added file and -1 for a refused one, unlike project_add_file
    // with its 1 and 0. The folder id is widened to pointer size to travel as a message argument.
    auto add_msg = [&](const char* name, short where) { return (long)(intptr_t)object_method(x, gensym("add"), name, (void*)(intptr_t)where); };
    struct Case {
        const char* name;
        short where;
        long result;
        const char* copied;   // where the file lands in the project, or null
    };
    const short outside = folder(dir + "/outside");
    // The order counts: the second case is refused only because the first has already added
    // beat.wav.
    const Case cases[] = {{"beat.wav", outside, 0, "media/beat.wav"},
                          {"beat.wav", outside, -1, nullptr},   // already an item
                          {"one.kelpat", 1, -1, nullptr},       // no folder has a positive id
                          {"one.kelpat", outside, 0, "patchers/one.kelpat"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.where));
        EXPECT_EQ(add_msg(c.name, c.where), c.result);
        if (c.copied) {
            EXPECT_TRUE(there(c.copied));
        }
    }
    EXPECT_EQ(project_getnumitems(x, project_find_cat(gensym("audiofile"))), 1);
    ASSERT_EQ(project_getnumitems(x, project_find_cat(gensym("patcher"))), 1);
    EXPECT_TRUE(project_getitem(x, project_find_cat(gensym("patcher")), 0)->toplevel);
    EXPECT_TRUE(fs::exists(dir + "/outside/beat.wav"));   // copied, not moved
}

TEST_F(Organize, ACollectiveMergeFollowsTheProjectsChoiceOfCopy) {
    start_collectives();
    write(dir + "/disk/notes.txt", "disk notes");
    write(dir + "/disk/other.txt", "disk other");
    ASSERT_NE(open(), nullptr);
    ASSERT_EQ(project_addfile(x, "notes.txt", folder(dir + "/disk")), 0);
    t_projectitem* notes = nullptr;
    ASSERT_EQ(project_itemname_is_unique(x, "notes.txt", &notes), 0);
    ASSERT_NE(notes, nullptr);
    t_xpcoll* w = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("m.kelc", folder(dir), &w), 0);
    for (const char* name : {"notes.txt", "other.txt"}) {
        t_handle h = sysmem_newhandle(4);
        // Four bytes without a terminator, so the file written by the merge reads back as exactly
        // "coll".
        std::memcpy(*h, "coll", 4);
        ASSERT_NE(xpcoll_addhandle(w, h, name, KEL_FOURCC('T', 'E', 'X', 'T'), 0, 0, 0, 0), nullptr);
        sysmem_freehandle(h);
    }
    ASSERT_EQ(xpcoll_endwrite(w), 0);
    // The default folder outlives the test, so the old one is kept here and put back at the end.
    const short before = path_getdefault();
    path_setdefault(folder(dir + "/disk"), 0);
    struct Case {
        bool in_project;   // the merge runs for the project
        char local;        // the item's flag: a local item takes the collective's copy
        long notes, other; // the actions prepared
    };
    const Case cases[] = {{false, 0, 2, 2}, {true, 0, 3, 2}, {true, 1, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.in_project) + " " + std::to_string(c.local));
        notes->local = c.local;
        t_xpcoll* coll = xpcoll_open("m.kelc", folder(dir), KEL_FOURCC('k', 'l', '@', 'c'), 0, 0, nullptr);
        ASSERT_NE(coll, nullptr);
        // The project is the subject of the event context while the merge is prepared, and that is
        // how the merge learns of it. Begin and end hang on the same condition so that they stay
        // paired.
        if (c.in_project) eventcontext_begin(EVENTCONTEXT_UI, 0, nullptr, (t_object*)x);
        xpcoll_initmerge(coll, 0);
        if (c.in_project) eventcontext_end();
        EXPECT_EQ(xpcentry_mergeaction(xpcoll_getnamedentry(coll, "notes.txt")), c.notes);
        EXPECT_EQ(xpcentry_mergeaction(xpcoll_getnamedentry(coll, "other.txt")), c.other);
        xpcoll_free(coll);
    }
    // The collective's copy written for the project: the item is the project's own from then on.
    notes->local = 0;
    t_xpcoll* coll = xpcoll_open("m.kelc", folder(dir), KEL_FOURCC('k', 'l', '@', 'c'), 0, 0, nullptr);
    ASSERT_NE(coll, nullptr);
    eventcontext_begin(EVENTCONTEXT_UI, 0, nullptr, (t_object*)x);
    xpcoll_initmerge(coll, 0);
    // With the item not local, initmerge has just prepared 3, as in the second case above. The
    // action is set to 2 by hand, and only after initmerge, which would overwrite it.
    xpcentry_setmergeaction(xpcoll_getnamedentry(coll, "notes.txt"), 2);
    EXPECT_EQ(xpcoll_merge(coll, nullptr, folder(dir), "dev", 0), 0);
    eventcontext_end();
    xpcoll_free(coll);
    EXPECT_EQ(slurp(dir + "/disk/notes.txt"), "coll");
    EXPECT_EQ(notes->local, 1);
    // A null answer means the project no longer asks for the copy outside it, which follows from
    // the item now being local.
    EXPECT_EQ(object_method(x, gensym("filewantsglobal"), (void*)"notes.txt"), nullptr);
    path_setdefault(before, 0);
}

// An external is a folder here, and its Info.json decides: either property set to "yes" refuses it
// with a warning, while "no" counts as if the property did not forbid it.
TEST_F(Organize, FactoryAndExcludedExternalsAreRefused) {
    struct Case {
        const char* bundle;
        const char* properties;
        const char* warning;
    };
    const Case cases[] = {
        {"factory.klo", R"({"Q09ObjectProperties": {"q09factoryexternal": "yes"}})", "factory.klo: cannot add Q09 factory externals to projects"},
        {"kept.klo", R"({"Q09ObjectProperties": {"q09excludefromcollectives": "yes"}})", "kept.klo: cannot add excluded external to projects"},
        {"plain.klo", R"({"Q09ObjectProperties": {"q09factoryexternal": "no"}})", nullptr},
    };
    ASSERT_NE(open(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        // Cleared for each case, so a warning found below belongs to this bundle.
        posts.clear();
        write(dir + "/ext/" + c.bundle + "/Info.json", c.properties);
        t_projectitem* made = nullptr;
        long r = project_add_file(x, c.bundle, folder(dir + "/ext"), -1, &made);
        EXPECT_EQ(r, c.warning ? 0 : 1);
        // Without an expected warning both sides are false, and the posts are not looked at.
        EXPECT_EQ(c.warning != nullptr && posts.contains(c.warning), c.warning != nullptr);
    }
    EXPECT_EQ(project_getnumitems(x, project_find_cat(gensym("object"))), 1);
}

TEST_F(Organize, TheNewFileCommandMakesTheFileInItsCategoryFolder) {
    ASSERT_NE(open(), nullptr);
    // The hook is shared by the whole process, so the earlier one is kept and put back at the end.
    t_kel_dialog_fn before = fileutils_setdialoghook(answer);
    struct Case {
        const char* answer;   // relative to the project folder
        const char* made;
        const char* category;
    };
    const Case cases[] = {{"Notes.txt", "data/Notes.txt", "data"}, {"Idea.kelpat", "patchers/Idea.kelpat", "patchers"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The answer names a file directly in the project folder. For "Notes.txt" the panel says
        // "<root>/Notes.txt", and the file must end up as "<root>/data/Notes.txt", with nothing
        // left at the place named.
        g_answer = root + "/" + c.answer;
        project_do_add_newfile(x, nullptr);
        EXPECT_EQ(g_started, folder(root));
        EXPECT_EQ(g_default, "New File.kelpat");
        EXPECT_TRUE(fs::exists(root + "/" + c.made));
        EXPECT_FALSE(fs::exists(root + "/" + c.answer));
        t_projectitem* item = nullptr;
        EXPECT_EQ(project_itemname_is_unique(x, c.answer, &item), 0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(project_find_cat(gensym(item->kind)), project_resolve_catname(gensym(c.category)));
    }
    // A new patcher file is not left empty: it already holds a "patcher" entry.
    EXPECT_NE(slurp(root + "/patchers/Idea.kelpat").find("\"patcher\""), std::string::npos);
    // With a category the panel starts in its folder; a cancelled panel makes nothing.
    g_answer.clear();
    project_do_add_newfile(x, gensym("code"));
    EXPECT_EQ(g_started, folder(root + "/code"));
    EXPECT_EQ(project_getnumitems(x, project_resolve_catname(gensym("code"))), 0);
    fileutils_setdialoghook(before);
}

} // namespace
