// Opening projects from their files: the list of open projects, the folder-name test,
// open actions, reloading, the organize watchers and device projects.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "data/linklist.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "patcher/kel_workspace.h"
#include "projects/kel_project.h"
#include "projects/kel_projectview.h"
#include "sched/kel_qelem.h"
#include "tests/patcher/patcher_env.h"
#include "tests/projects/project_files.h"
#include "tests/support/post_capture.h"
#include "tests/support/xdg_tree.h"

namespace fs = std::filesystem;

namespace {

using namespace projtest;

// The list hangs on a symbol's s_thing, which is null while no project is open, so callers that
// may run then must test the result.
t_linklist* open_list() { return (t_linklist*)gensym("##currently_open_projects##")->s_thing; }

// What the receiver of an open action heard.
std::vector<long> g_heard;
struct Receiver {
    t_object ob;
};
// Called for each line of an open action addressed to the receiver: "projectload_target 7;"
// appends 7.
void receiver_int(Receiver*, long n) { g_heard.push_back(n); }
// The class is made and registered at the first call and shared by later ones. The caller owns the
// object and frees it.
t_object* new_receiver() {
    static t_class* c = [] {
        t_class* k = class_new("projectload_receiver", nullptr, nullptr, sizeof(Receiver), nullptr, 0, 0);
        class_addmethod(k, (method)receiver_int, "int", A_LONG, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}

// A project file with one data item, "notes.json".
const char* kOneItem = R"({ "name" : "Song", "autoorganize" : 0, "contents" : { "data" : { "notes.json" : { "kind" : "json", "local" : 1 } } } })";

// Projects loaded through load() are freed in TearDown. A test that frees one itself, or hands it
// to a reload, must call forget() for it, or it would be freed twice.
class ProjectLoad : public ::testing::Test {
protected:
    std::string dir;
    keltest::PostCapture posts;
    std::vector<t_project*> made;

    static void SetUpTestSuite() {
        projtest::start_projects("project-load-test");
    }
    void SetUp() override {
        dir = fresh_dir();
        posts.clear();
        g_heard.clear();
    }
    void TearDown() override {
        // Projects go first, then the queue runs what their freeing left waiting, and the folder
        // is removed last, when nothing needs its files any more.
        for (t_project* x : made) object_free(x);
        pump();
        fs::remove_all(dir);
    }
    // Makes the folder but no project file, so a test can also load a project that has none. The
    // result may be null when the load is refused.
    t_project* load(const std::string& sub, const char* file = "Song.kelproj") {
        fs::create_directories(dir + "/" + sub);
        t_project* x = project_load(file, folder(dir + "/" + sub));
        // Loading an open file again returns the same pointer; entering it twice would free it
        // twice.
        if (x && std::find(made.begin(), made.end(), x) == made.end()) made.push_back(x);
        return x;
    }
    // Compares the pointer without reading through it, so it may be called after the project was
    // freed.
    void forget(t_project* x) { made.erase(std::remove(made.begin(), made.end(), x), made.end()); }
};

TEST_F(ProjectLoad, TheSameFileTwiceIsTheFirstProjectAndAnotherFolderASecond) {
    write(dir + "/a/Song/Song.kelproj", "{ \"autoorganize\" : 0 }");
    t_project* first = load("a/Song");
    ASSERT_NE(first, nullptr);
    // Category 3 is where the "data" item of kOneItem is counted. It is 0 here and 1 for the
    // second project, which tells whether the new file text was read.
    EXPECT_EQ(project_getnumitems(first, 3), 0);
    // Changed on disk: a second load hands back the open project and reads nothing.
    write(dir + "/a/Song/Song.kelproj", kOneItem);
    // The same pointer, still with no items: the folder and file decide whether a project is
    // already open, not the file's contents.
    EXPECT_EQ(load("a/Song"), first);
    EXPECT_EQ(project_getnumitems(first, 3), 0);
    EXPECT_EQ(linklist_getsize(open_list()), 1);

    write(dir + "/b/Song/Song.kelproj", kOneItem);
    t_project* second = load("b/Song");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(project_getnumitems(second, 3), 1);
    EXPECT_EQ(linklist_getsize(open_list()), 2);
    // Both projects are named "Song", so the name alone does not make two projects one. The newer
    // one stands at the end of the list, index 1.
    EXPECT_EQ(object_attr_getsym(linklist_getindex(open_list(), 1), gensym("name")), gensym("Song"));
}

TEST_F(ProjectLoad, TheProjectFileMustLieInAFolderItsNameBeginsWith) {
    struct Case {
        const char* sub;
        const char* file;
        bool opens;
    };
    // The file's name must begin with the folder's, with case ignored. "Song.kelproj" begins with
    // "Son" and with "SONG" but not with "Songs", and "Songbook.kelproj" may lie in "Song". Of the
    // parents, as in "x/Song", just the last folder counts.
    const Case cases[] = {{"Songs", "Song.kelproj", false}, {"SONG", "Song.kelproj", true}, {"Son", "Song.kelproj", true},
                          {"x/Song", "Song", true},        {"Sing", "Song", false},         {"y/Song", "Songbook.kelproj", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sub) + " " + c.file);
        posts.clear();
        t_project* x = load(c.sub, c.file);
        EXPECT_EQ(x != nullptr, c.opens);
        const std::string one = std::string("project '") + c.file + "' is probably not in its project folder (which should have the same name)";
        const std::string two = std::string("to avoid unwanted side effects, project '") + c.file + "' will not be loaded.";
        // Both messages are tied to the refusal in either direction: present when the load is
        // refused, absent when it succeeds.
        EXPECT_EQ(posts.contains(one), !c.opens);
        EXPECT_EQ(posts.contains(two), !c.opens);
        if (x) {
            // The name is the file name without its ending. For "Song" find() gives npos, and
            // substr then keeps the whole text.
            EXPECT_EQ(x->name, gensym(std::string(c.file).substr(0, std::string(c.file).find(".kelproj")).c_str()));
        }
    }
}

TEST_F(ProjectLoad, TheListIsNullAfterTheLastProjectAndNewAtTheNextLoad) {
    // No project files are written in this test; the empty folders made by load() are enough to
    // open projects.
    t_project* a = load("a/Song");
    t_project* b = load("b/Song");
    ASSERT_TRUE(a && b);
    object_free(a);
    forget(a);
    ASSERT_NE(open_list(), nullptr);
    EXPECT_EQ(linklist_getsize(open_list()), 1);
    object_free(b);
    forget(b);
    // Freeing the last project also takes the list off the symbol, so code that kept the old list
    // pointer must fetch it again.
    EXPECT_EQ(open_list(), nullptr);
    t_project* c = load("c/Song");
    ASSERT_NE(c, nullptr);
    ASSERT_NE(open_list(), nullptr);
    EXPECT_EQ(linklist_getsize(open_list()), 1);
    EXPECT_EQ(linklist_getindex(open_list(), 0), c);
}

TEST_F(ProjectLoad, OpenActionsRunAfterTheLoadReturnsAndAReloadReadsTheFileAnew) {
    t_object* r = new_receiver();
    // Binds the first word of the action lines to the receiver. It is unbound again before r is
    // freed at the end, so that no later message reaches a freed object.
    gensym("projectload_target")->s_thing = r;
    write(dir + "/Song/openactions.txt", "projectload_target 7;\nprojectload_target 9;\n");
    write(dir + "/Song/Song.kelproj", "{ \"autoorganize\" : 0 }");
    t_project* x = load("Song");
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(g_heard.empty());   // deferred: not inside the load
    pump();
    // The numbers arrive in the order of the lines in the file.
    EXPECT_EQ(g_heard, (std::vector<long>{7, 9}));

    write(dir + "/Song/Song.kelproj", kOneItem);
    g_heard.clear();
    // The reload does away with x and returns another project, so x has to leave the cleanup list
    // first and y be entered in its place.
    forget(x);
    t_project* y = project_do_reload(x);
    ASSERT_NE(y, nullptr);
    made.push_back(y);
    // The file was rewritten while the project was open. An ordinary second load would return the
    // open project with 0 items; the reload reads the new text and finds 1.
    EXPECT_EQ(project_getnumitems(y, 3), 1);
    pump();
    EXPECT_EQ(g_heard, (std::vector<long>{7, 9}));
    // The old project has left the open list, so the reload does not leave two entries for one
    // file.
    EXPECT_EQ(linklist_getsize(open_list()), 1);

    // A project freed before its open actions ran takes them with it.
    forget(y);
    object_free(y);
    // Loaded and freed with no run of the queue in between, so its open actions are still waiting
    // when it goes.
    ASSERT_NE((y = load("Song")), nullptr);
    object_free(y);
    forget(y);
    g_heard.clear();
    pump();
    EXPECT_TRUE(g_heard.empty());

    // Without a project file nothing is read and no open action runs.
    fs::remove(dir + "/Song/Song.kelproj");
    g_heard.clear();
    write(dir + "/b/Song/openactions.txt", "projectload_target 1;\n");
    // The project itself opens without its file; what is left out is the reading of
    // "openactions.txt" beside it.
    ASSERT_NE(load("b/Song"), nullptr);
    pump();
    EXPECT_TRUE(g_heard.empty());
    gensym("projectload_target")->s_thing = nullptr;
    object_free(r);
}

TEST_F(ProjectLoad, AWatcherIsMadeOnceItsFolderExistsAndFreedOnceItIsGone) {
    // With organizing off in the file, the load itself starts no watchers. The test turns it on by
    // hand and so controls each start.
    write(dir + "/Song/Song.kelproj", "{ \"autoorganize\" : 0 }");
    t_project* x = load("Song");
    ASSERT_NE(x, nullptr);
    x->autoorganize = 1;
    project_filewatchers_start(x);
    EXPECT_NE(x->organizewatchers[0], nullptr);   // the project folder itself
    for (int i = 1; i < 6; ++i) EXPECT_EQ(x->organizewatchers[i], nullptr) << i;
    fs::create_directories(dir + "/Song/media");
    project_filewatchers_start(x);
    t_object* media = x->organizewatchers[2];
    ASSERT_NE(media, nullptr);
    // A watcher that exists need not be running, so its "started" attribute is looked at too.
    EXPECT_NE(object_attr_getlong(media, gensym("started")), 0);
    project_filewatchers_stop(x);
    // Stopping keeps the object for the next start, unlike project_filewatchers_free, which also
    // clears the pointer.
    EXPECT_EQ(x->organizewatchers[2], media);
    project_filewatchers_start(x);
    EXPECT_EQ(x->organizewatchers[2], media);     // made once
    fs::remove_all(dir + "/Song/media");
    project_filewatchers_start(x);
    // A start also tidies up: for a folder that has vanished it frees the watcher and sets its
    // place back to null.
    EXPECT_EQ(x->organizewatchers[2], nullptr);
    project_filewatchers_free(x);
    EXPECT_EQ(x->organizewatchers[0], nullptr);

    fs::create_directories(dir + "/Song/media");
    // The folder exists again and every watcher was freed, so with organizing off the start has to
    // leave all places null.
    x->autoorganize = 0;
    project_filewatchers_start(x);
    for (t_object* w : x->organizewatchers) EXPECT_EQ(w, nullptr);
}

TEST_F(ProjectLoad, DevicePatchersGetProjectsOnlyWithANameAndADevelopmentPathOnlyOnDevices) {
    t_jpatcher* p = kptest::load_string(R"({ "patcher" : { "boxes" : [], "lines" : [] } })");
    ASSERT_NE(p, nullptr);
    t_dictionary* d = dictionary_new();
    // The patcher has no stored device name yet, which gives null and a message. Either argument
    // being null gives null as well.
    EXPECT_EQ(project_newfrompatcherdictionary((t_object*)p, d), nullptr);
    EXPECT_TRUE(posts.contains("device project: device patcher has no name!"));
    EXPECT_EQ(project_newfrompatcherdictionary(nullptr, d), nullptr);
    EXPECT_EQ(project_newfrompatcherdictionary((t_object*)p, nullptr), nullptr);

    object_obex_storesym(p, gensym("##devicename##"), gensym("Bass"));
    object_obex_store(p, gensym("##bkld##"), (t_object*)dictionary_new());
    t_atom_long vol = folder(dir);
    // The folder stored under "vol" comes back as ownerfolder. The project has no folder of its
    // own and keeps that of its patcher apart.
    object_obex_storelong(p, gensym("vol"), vol);
    t_project* x = project_newfrompatcherdictionary((t_object*)p, d);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->name, gensym("Bass"));
    EXPECT_EQ(x->folder, PROJECT_NOFOLDER);
    EXPECT_EQ(x->owner, (t_object*)p);
    EXPECT_EQ(x->ownerfolder, (short)vol);
    EXPECT_EQ(jpatcher_getproject(p), (t_object*)x);
    // No list and a list without x both give -1, so the check holds whatever else is open.
    EXPECT_EQ(open_list() ? linklist_objptr2index(open_list(), x) : -1, -1);   // never on the open list
    long patchers = project_find_cat(gensym("patcher"));
    ASSERT_EQ(project_getnumitems(x, patchers), 1);
    t_projectitem* self = project_getitem(x, patchers, 0);
    EXPECT_STREQ(self->name, "Bass");
    // The device's own item refers to the patcher in memory through embedded, and that patcher
    // already counts as one open item patcher.
    EXPECT_EQ(self->embedded, (t_object*)p);
    EXPECT_TRUE(self->toplevel && self->included && self->local);
    EXPECT_EQ(x->openitempatchers, 1);

    // The development path counts only on a device project.
    x->devpathtype = 2;
    x->devpath = gensym(dir.c_str());
    // With no folder number set, the answer has to be worked out from devpath.
    x->devpathfolder = 0;
    EXPECT_EQ(project_get_devpath(x), folder(dir));
    t_project* plain = load("Song");
    ASSERT_NE(plain, nullptr);
    plain->devpathtype = 2;
    plain->devpath = gensym(dir.c_str());
    // The same type and path as on the device project, yet the answer is 0.
    EXPECT_EQ(project_get_devpath(plain), 0);
    plain->devpathtype = 0;

    // The patcher owns its device project: freeing it frees the project.
    object_free(d);
    // The dictionary was only lent and the test frees it. The project is not: it goes with its
    // patcher, so x is not entered in the cleanup list.
    object_free(p);
    pump();
}

TEST_F(ProjectLoad, TheRecentFilesAndAWorkspaceEntryReopenTheOneProject) {
    write(dir + "/Song/Song.kelproj",
          R"({ "autoorganize" : 0, "contents" : { "patchers" : { "main.kelpat" : { "kind" : "patcher", "local" : 1 } } } })");
    write(dir + "/Song/main.kelpat", R"({ "patcher" : { "fileversion" : 1, "boxes" : [], "lines" : [] } })");
    t_project* x = load("Song");
    ASSERT_NE(x, nullptr);
    // Three ways to open the file follow: the recent files, a drop and a workspace entry. After
    // each the open list still has one project.
    recent_openfile("Song.kelproj", folder(dir + "/Song"), KEL_FOURCC('m', 'P', 'r', 'j'));
    EXPECT_EQ(linklist_getsize(open_list()), 1);
    EXPECT_EQ(dropload("Song.kelproj", folder(dir + "/Song")), 1);
    EXPECT_EQ(linklist_getsize(open_list()), 1);

    t_dictionary* entry = dictionary_new();
    dictionary_appendsym(entry, gensym("projectfilepath"), gensym((dir + "/Song/Song.kelproj").c_str()));
    dictionary_appendsym(entry, gensym("filepath"), gensym((dir + "/Song/main.kelpat").c_str()));
    t_jpatcher* p = jpatcher_dorestorefromkelworkspace(entry, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(linklist_getsize(open_list()), 1);
    EXPECT_EQ(jpatcher_getproject(p), (t_object*)x);   // opened through the project
    object_free(entry);

    // A project file that is gone: the entry says so and the patcher opens without it.
    entry = dictionary_new();
    // Only the project path is given, so there may be no patcher to restore; one that does come
    // back is freed at once.
    dictionary_appendsym(entry, gensym("projectfilepath"), gensym((dir + "/Gone/Gone.kelproj").c_str()));
    posts.clear();
    if (t_jpatcher* q = jpatcher_dorestorefromkelworkspace(entry, 0)) object_free(q);
    EXPECT_TRUE(posts.contains("crash recovery: unable to load project from path [" + dir + "/Gone/Gone.kelproj]"));
    object_free(entry);
    pump();
}

// File > New Project: its own folder in the default projects folder, its file written at
// once; an untitled project left empty is taken again, one holding an item is not.
TEST_F(ProjectLoad, ANewProjectGetsAFolderAndFileOfItsOwnUnderTheProjectsFolder) {
    const std::string projects = std::string(std::getenv("XDG_DATA_HOME")) + "/kel/Projects";
    fs::remove_all(projects);
    // A default path remembered from earlier must not outlive the folder just removed. It is
    // forgotten again at the end for the tests that follow.
    project_forgetdefaultpaths();
    // Not made through load(), so the test frees each of these projects itself.
    t_project* x = project_newuntitled();
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->name->s_name, "Untitled Project");
    const std::string first = projects + "/Untitled Project";
    char posix[MAX_PATH_CHARS] = "";
    ASSERT_EQ(path_toposix(project_getprojectfolder(x), posix), 0);
    EXPECT_EQ(std::string(posix), first);
    ASSERT_TRUE(fs::exists(first + "/Untitled Project.kelproj"));
    object_free(x);
    pump();

    // Its folder left without the file: taken again, and the file written anew.
    fs::remove(first + "/Untitled Project.kelproj");
    x = project_newuntitled();
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->name->s_name, "Untitled Project") << "an empty untitled project is taken again";
    EXPECT_TRUE(fs::exists(first + "/Untitled Project.kelproj"));
    write(first + "/notes.json", "{}");
    ASSERT_EQ(project_addfile(x, "notes.json", folder(first)), 0);
    // The item must be in the file and not just in memory: the project is freed next, and the
    // following call has to see from disk that the folder is in use.
    ASSERT_EQ(project_save(x), 0);
    object_free(x);
    pump();

    x = project_newuntitled();
    ASSERT_NE(x, nullptr);
    // The number goes into the project's name, its folder and its file alike, so the file still
    // lies in a folder of its own name.
    EXPECT_STREQ(x->name->s_name, "Untitled Project 2");
    EXPECT_TRUE(fs::exists(projects + "/Untitled Project 2/Untitled Project 2.kelproj"));
    EXPECT_TRUE(slurp(first + "/Untitled Project.kelproj").find("notes.json") != std::string::npos) << "the first one is kept";
    object_free(x);
    pump();
    project_forgetdefaultpaths();
}

} // namespace
