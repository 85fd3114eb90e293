// Projects in temporary folders: creation, categories, attributes, the project file and
// its round trip, relative paths, lookups through the current project, the search path
// and items.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sys/time.h>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "data/linklist.h"
#include "files/kel_collective.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_pathextra.h"
#include "kernel/kel_class_lazy.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "projects/kel_project.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "tests/patcher/patcher_env.h"
#include "tests/support/collective_bytes.h"
#include "tests/projects/project_files.h"
#include "tests/support/post_capture.h"
#include "tests/support/xdg_tree.h"
#ifdef KEL_TEST_WITH_GUI
#include "graphics/jgraphics.h"
#endif

namespace fs = std::filesystem;

namespace {

using projtest::folder;
using projtest::slurp;
using projtest::pump;
using projtest::write;

// Each test works in a folder named after it below HOME. There is no TearDown, so a test frees its
// own projects, and its folder stays on disk until the next run of that test.
class Project : public ::testing::Test {
protected:
    std::string dir;
    keltest::PostCapture posts;

    static void SetUpTestSuite() {
        static bool once = [] {
            keltest::xdg_tree("project-test");
            kptest::init();
            path_init();
            fileformat_init();
            // The kinds the media and code layers register at start-up.
            fileformat_add(gensym(".wav"), gensym("WAVE"), 0, nullptr, gensym("audiofile"));
            fileformat_add(gensym(".js"), gensym("TEXT"), 0, nullptr, gensym("javascript"));
            project_init();
#ifdef KEL_TEST_WITH_GUI
            project_coverimage_usetoolkit();   // as the application's start-up does
#endif
            return true;
        }();
        (void)once;
    }
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::string(std::getenv("HOME")) + "/t/" + info->name();
        // Clears what an earlier run of the same test left behind.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The default project folders are remembered across projects, so one test's choice would
        // otherwise reach the next.
        project_forgetdefaultpaths();
        posts.clear();
    }
    // A project named name in dir/<sub> (made), its file read when there is one.
    t_project* make(const std::string& sub, const char* name = "Song") {
        // Does nothing when the folder exists, so a second call with the same sub opens the
        // project again from the file the first one wrote. The round-trip tests are built on this.
        fs::create_directories(dir + "/" + sub);
        return project_new(gensym(name), folder(dir + "/" + sub), 1);
    }
    // Counts the posts since the last clear that contain part, so a test can ask for exactly one
    // and notice a warning given twice.
    long count_lines(const std::string& part) {
        long n = 0;
        for (const std::string& t : posts.texts())
            if (t.find(part) != std::string::npos) n++;
        return n;
    }
};

TEST_F(Project, CreationIsRefusedInTheHomeFolderAVolumeRootOrADesktopFolder) {
    fs::create_directories(dir + "/Desktop");
    // The first folder is merely called "Desktop" and lies deep inside the test's folder, so it is
    // refused for its name. The home folder and "/" are refused for what they are.
    for (const std::string& where : {dir + "/Desktop", std::string(std::getenv("HOME")), std::string("/")}) {
        SCOPED_TRACE(where);
        posts.clear();
        EXPECT_EQ(project_new(gensym("Song"), folder(where), 1), nullptr);
        EXPECT_EQ(count_lines("appears to have been moved to an inappropriate location"), 1);
        EXPECT_EQ(count_lines("Please put the Song.kelproj file back"), 1);
    }
    posts.clear();
    // The folder is a good one here, so only the empty name is left as a reason to refuse.
    EXPECT_EQ(project_new(gensym(""), folder(dir), 1), nullptr);
    EXPECT_TRUE(posts.contains("a project without a name is like a day without sunshine. fatal."));
}

TEST_F(Project, KindsFindTheirCategories) {
    struct Case {
        const char* kind;
        long category;
    };
    // The numbers are positions in the category list. A kind that is not known falls to 5, the
    // catch-all, while "collective" gives -1 and so belongs nowhere.
    const Case cases[] = {{"collective", -1}, {"nosuchkind", 5}, {"clipping", 0}, {"patcher", 0},  {"kelforrovi", 0},
                          {"lua", 2},         {"json", 3},       {"object", 4},   {"audiofile", 1}, {"file", 5}};
    for (const Case& c : cases) EXPECT_EQ(project_find_cat(gensym(c.kind)), c.category) << c.kind;
    // Category names are matched without regard to case. An unknown name gives -1 and does not
    // fall back to 5 as an unknown kind does.
    EXPECT_EQ(project_resolve_catname(gensym("MEDIA")), 1);
    EXPECT_EQ(project_resolve_catname(gensym("sounds")), -1);
}

TEST_F(Project, DeviceTypeAndDevelopmentPathOnDeviceAndPlainProjects) {
    t_project* x = make("plain");
    ASSERT_NE(x, nullptr);
    struct Case {
        long set;
        t_fourcc stored;
        long read;
    };
    // The attribute takes a small number and stores a four-letter code: 2 is stored as 'mmmm' and
    // reads back as 2. A number without a code, such as 7, is stored as 0.
    for (const Case& c : {Case{2, KEL_FOURCC('m', 'm', 'm', 'm'), 2}, Case{3, KEL_FOURCC('i', 'i', 'i', 'i'), 3},
                          Case{1, KEL_FOURCC('a', 'a', 'a', 'a'), 1}, Case{7, 0, 0}}) {
        object_attr_setlong(x, gensym("bkldtype"), c.set);
        EXPECT_EQ(x->bkldtype, c.stored);
        EXPECT_EQ(object_attr_getlong(x, gensym("bkldtype")), c.read);
    }
    // A code outside the table, put straight into the field, reads as 0.
    x->bkldtype = KEL_FOURCC('x', 'y', 'z', 'w');
    EXPECT_EQ(object_attr_getlong(x, gensym("bkldtype")), 0);

    // The project is not yet a device, so setting the type has no effect: it stays 0 and "devpath"
    // stays disabled.
    object_attr_setlong(x, gensym("devpathtype"), 2);
    EXPECT_EQ(x->devpathtype, 0);
    EXPECT_TRUE(object_attr_getdisabled(x, gensym("devpath")));
    EXPECT_EQ(x->autoorganize, 1);

    t_jpatcher* owner = kptest::load_string("{\"patcher\":{\"boxes\":[]}}");
    ASSERT_NE(owner, nullptr);
    // The dictionary stored under this name in the owner patcher, together with the owner link set
    // next, is what makes the project count as a device.
    object_obex_store(owner, gensym("##bkld##"), (t_object*)dictionary_new());
    x->owner = (t_object*)owner;
    EXPECT_TRUE(project_isdevice(x));
    // On a device the type is accepted. It also switches autoorganize off, and going back to 0
    // below switches it on again.
    object_attr_setlong(x, gensym("devpathtype"), 2);
    EXPECT_EQ(x->devpathtype, 2);
    EXPECT_EQ(x->autoorganize, 0);
    EXPECT_FALSE(object_attr_getdisabled(x, gensym("devpath")));
    object_attr_setlong(x, gensym("devpathtype"), 0);
    EXPECT_EQ(x->autoorganize, 1);
    // The link is cut before anything is freed, because the test owns both objects and frees each
    // of them itself.
    x->owner = nullptr;
    object_free(x);
    object_free(owner);
}

TEST_F(Project, AClosedWindowWithAnOpenItemPatcherKeepsTheProject) {
    write(dir + "/p/main.kelpat", "{\"patcher\":{\"boxes\":[]}}");
    t_project* x = make("p");
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(project_addfile(x, "main.kelpat", folder(dir + "/p")), 0);
    // The item is found although the case of the name differs, and opening it raises
    // openitempatchers to 1.
    t_object* item = project_open_patcher(x, "MAIN.kelpat", 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(jpatcher_getproject((t_jpatcher*)item), (t_object*)x);
    EXPECT_EQ(x->openitempatchers, 1);
    t_object* window = (t_object*)kptest::load_string("{\"patcher\":{\"boxes\":[]}}");
    x->window = window;
    // The project hears of the window's end only because it is attached to it, which is what
    // clears x->window below.
    object_attach_byptr_register(x, window, gensym("nobox"));
    t_symbol *ns = nullptr, *name = nullptr;
    // The registered name is fetched while the project surely exists. Later the test asks by name,
    // since the pointer may not be used once the project is gone.
    ASSERT_EQ(object_findregisteredbyptr(&ns, &name, x), KEL_ERR_NONE);

    object_free(window);
    // The pump gives a queued free the chance to run, so finding the project still registered
    // shows that the open patcher keeps it.
    pump();
    EXPECT_EQ(object_findregistered(ns, name), (void*)x);
    EXPECT_EQ(x->window, nullptr);

    // With the window gone, this was the last thing holding the project. It frees itself in the
    // next pass, so x must not be touched from here on.
    object_free(item);
    pump();
    EXPECT_EQ(object_findregistered(ns, name), nullptr);
}

// ---- the project file ----

TEST_F(Project, AProjectIsWrittenReadAndWrittenAgainByteIdentically) {
    // Items inside and outside the project folder, search path entries with and without subfolders
    // and, in a build with graphics, a cover image all go through the file once.
    std::string root = dir + "/p";
    write(root + "/main.kelpat", "{\"patcher\":{\"boxes\":[]}}");
    write(root + "/media/kick.wav", "RIFF");
    write(dir + "/shared/lib.kelpat", "{\"patcher\":{\"boxes\":[]}}");
    write(dir + "/shared/notes.txt", "notes");
    fs::create_directories(dir + "/samples");
    fs::create_directories(dir + "/more");
    t_project* x = make("p");
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(project_addfile(x, "main.kelpat", folder(root)), 0);
    t_projectitem* main = nullptr;
    project_itemname_is_unique(x, "main.kelpat", &main);
    ASSERT_NE(main, nullptr);
    main->toplevel = 1;
    // The item is made the project's own, and its folder id is cleared to go with that.
    main->local = 1;
    main->folder = 0;
    ASSERT_EQ(project_addfile(x, "kick.wav", folder(root + "/media")), 0);
    ASSERT_EQ(project_addfile(x, "lib.kelpat", folder(dir + "/shared")), 0);
    ASSERT_EQ(project_addfile(x, "notes.txt", folder(dir + "/shared")), 0);
    t_atom a[2];
    // The arguments are the folder, whether its subfolders count, and the wanted position. The
    // last two may be left out, as for "more" below.
    atom_setsym(a, gensym((dir + "/samples").c_str()));
    atom_setlong(a + 1, 1);
    ASSERT_GE(project_addsearchpath(x, nullptr, 2, a), 0);
    atom_setsym(a, gensym((dir + "/more").c_str()));
    ASSERT_GE(project_addsearchpath(x, nullptr, 1, a), 0);
#ifdef KEL_TEST_WITH_GUI
    t_jsurface* img = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 4, 3);
    ASSERT_NE(img, nullptr);
    t_jrgba red{1, 0, 0, 1};
    jgraphics_image_surface_set_pixel(img, 1, 1, red);
    project_setcoverimage(x, img);
#endif
    pump();   // the queued write
    std::string file = root + "/Song.kelproj";
    std::string first = slurp(file);
    ASSERT_FALSE(first.empty());
    // Folders beside the project are written relative to it, so "../shared" must appear for the
    // two items that live there.
    for (const char* key : {"\"patchers\"", "\"media\"", "\"data\"", "\"toplevel\"", "\"singleton\"", "\"../shared\"",
                            "\"../samples\"", "\"../more\"", "\"searchpath\"", "\"readonly\""})
        EXPECT_NE(first.find(key), std::string::npos) << key;
#ifdef KEL_TEST_WITH_GUI
    EXPECT_NE(first.find("\"coverimage\""), std::string::npos);
#endif
    object_free(x);

    t_project* y = make("p");
    ASSERT_NE(y, nullptr);
    // Category 0 has main.kelpat and lib.kelpat, category 1 kick.wav and category 3 notes.txt. The
    // search path has three entries: the project folder itself, "samples" and "more".
    EXPECT_EQ(project_getnumitems(y, 0), 2);
    EXPECT_EQ(project_getnumitems(y, 1), 1);
    EXPECT_EQ(project_getnumitems(y, 3), 1);
    EXPECT_EQ(project_searchpath_count(y), 3);
#ifdef KEL_TEST_WITH_GUI
    EXPECT_NE(project_getcoverimage(y), nullptr);
#endif
    // Saved directly, without the queue. Equal bytes mean that reading lost nothing and that the
    // order of keys and items is stable.
    ASSERT_EQ(project_save(y), 0);
    EXPECT_EQ(slurp(file), first);
    object_free(y);
}

TEST_F(Project, AbsentKeysReadAsTheFileFormatSays) {
    // Has neither "readonly" nor "bkldtype", and its version is above the one this program writes,
    // which brings the notice.
    write(dir + "/p/Song.kelproj", "{\"name\":\"Song\",\"version\":2,\"contents\":{},\"searchpath\":{}}");
    t_project* x = make("p");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->readonly, 1);
    EXPECT_EQ(object_attr_getlong(x, gensym("bkldtype")), 0);
    EXPECT_TRUE(posts.contains("project Song created with a newer version of Kel"));
    object_free(x);
    // The number is the code 'mmmm', four bytes of 109, which the attribute reads as 2. With
    // version 1 the notice about a newer version must not come.
    write(dir + "/p/Song.kelproj", "{\"name\":\"Song\",\"version\":1,\"readonly\":0,\"bkldtype\":1835887981}");
    posts.clear();
    x = make("p");
    EXPECT_EQ(x->readonly, 0);
    EXPECT_EQ(object_attr_getlong(x, gensym("bkldtype")), 2);
    EXPECT_FALSE(posts.contains("newer version"));
    object_free(x);
}

TEST_F(Project, BadProjectFilesGiveOneLineNamingTheFileAndTheRestIsRead) {
    std::string file = dir + "/p/Song.kelproj";
    struct Case {
        std::string text;
        const char* line;
        long sortmode;
    };
    // Where the text is no JSON at all, sortmode keeps its default of 0; in the others the good
    // key beside the bad one is still read. The last cover image is ten characters over 8388608,
    // so it just passes the limit.
    const Case cases[] = {
        {"this is not json", "not a JSON project file", 0},
        {"{\"sortmode\":2,\"readonly\":\"yes\"}", "\"readonly\" is not a number", 2},
        {"{\"sortmode\":1,\"contents\":[1,2]}", "\"contents\" is not a dictionary", 1},
        {"{\"sortmode\":2,\"coverimage\":\"" + std::string((8u << 20) + 10, 'A') + "\"}", "\"coverimage\" is over 8 MiB", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write(file, c.text);
        posts.clear();
        t_project* x = make("p");
        ASSERT_NE(x, nullptr);
        long named = 0;
        // Only posts that contain the full path of the file are counted, so other messages do not
        // disturb the count of one.
        for (const std::string& t : posts.texts())
            if (t.find(file) != std::string::npos) {
                named++;
                EXPECT_NE(t.find(c.line), std::string::npos) << t;
            }
        EXPECT_EQ(named, 1);
        EXPECT_EQ(x->sortmode, c.sortmode);
        EXPECT_EQ(project_getcoverimage(x), nullptr);
        object_free(x);
    }
}

TEST_F(Project, AMovedProjectFolderFindsItsFoldersThroughRelativePaths) {
    std::string a = dir + "/one", b = dir + "/two";
    write(a + "/p/x.txt", "x");
    write(a + "/samples/kick.wav", "RIFF");
    t_project* x = make("one/p");
    ASSERT_NE(x, nullptr);
    t_atom at;
    atom_setsym(&at, gensym((a + "/samples").c_str()));
    ASSERT_GE(project_addsearchpath(x, nullptr, 1, &at), 0);
    ASSERT_EQ(project_addfile(x, "kick.wav", folder(a + "/samples")), 0);
    // The file is written by the queue, so it must be pumped out before the project is freed and
    // the folders move.
    pump();
    object_free(x);
    fs::create_directories(b);
    // Both folders move, so "../samples" still leads from one to the other, while the full paths
    // under "one" no longer exist.
    fs::rename(a + "/p", b + "/p");
    fs::rename(a + "/samples", b + "/samples");
    t_project* y = make("two/p");
    ASSERT_NE(y, nullptr);
    // Entry 0 is the project folder itself, and the added folder is entry 1.
    ASSERT_EQ(project_searchpath_count(y), 2);
    EXPECT_EQ(project_searchpath_get(y, 1)->folder, folder(b + "/samples"));
    t_projectitem* kick = project_getitem(y, 1, 0);
    ASSERT_NE(kick, nullptr);
    EXPECT_EQ(kick->folder, folder(b + "/samples"));
    EXPECT_EQ(kick->missing, 0);
    object_free(y);
}

TEST_F(Project, RelativePathsBothWays) {
    fs::create_directories(dir + "/a/b/c");
    fs::create_directories(dir + "/a/c");
    write(dir + "/a/b/c/d.txt", "d");
    short base = folder(dir + "/a/b");
    struct Case {
        std::string target;
        const char* relative;
    };
    // From a/b the target a/x/y needs one step up and becomes "../x/y". That folder does not
    // exist, so the result comes from the path text alone. The base folder itself is ".".
    const Case cases[] = {{dir + "/a/b/c/d.txt", "./c/d.txt"}, {dir + "/a/x/y", "../x/y"}, {dir + "/a/b", "."},
                          {dir + "/a/c", "../c"}};
    for (const Case& c : cases) {
        char out[MAX_PATH_CHARS];
        EXPECT_EQ(path_torelativepath(base, c.target.c_str(), out), 0);
        EXPECT_STREQ(out, c.relative) << c.target;
    }
    char name[MAX_PATH_CHARS];
    short f = 0;
    // Two steps up from a/b/c lead to a, and "c" below that is a/c. As the target is a folder, its
    // own id comes back.
    ASSERT_EQ(path_fromrelativepath(folder(dir + "/a/b/c"), "../../c", name, &f, 0), 0);
    EXPECT_EQ(f, folder(dir + "/a/c"));
    // For a file the result is split into its name and the id of the folder that holds it.
    ASSERT_EQ(path_fromrelativepath(base, "./c/d.txt", name, &f, 0), 0);
    EXPECT_STREQ(name, "d.txt");
    EXPECT_EQ(f, folder(dir + "/a/b/c"));
    // The last argument decides about missing folders: with 0 the call fails, with 1 it makes
    // them, both levels here.
    EXPECT_NE(path_fromrelativepath(base, "./new/deep", name, &f, 0), 0);
    ASSERT_EQ(path_fromrelativepath(base, "./new/deep", name, &f, 1), 0);
    EXPECT_TRUE(fs::is_directory(dir + "/a/b/new/deep"));
    // Never through a link out of the folder climbed to.
    fs::create_directories(dir + "/outside");
    fs::create_directory_symlink(dir + "/outside", dir + "/a/b/link");
    // Creating is asked for, and still the call fails and nothing appears behind the link.
    EXPECT_NE(path_fromrelativepath(base, "./link/made", name, &f, 1), 0);
    EXPECT_FALSE(fs::exists(dir + "/outside/made"));
    EXPECT_TRUE(path_isrelativepath("../x"));
    EXPECT_FALSE(path_isrelativepath("/x"));
    // A volume name in front makes a path absolute, even though it does not begin with a slash.
    EXPECT_FALSE(path_isrelativepath("Q09:/x"));
}

// ---- lookups through the current project ----

TEST_F(Project, LookupsGoThroughTheCurrentProject) {
    // There are three files called foo.js: one in the global folder, one in its "lib" and one in
    // the project's "code". The folder id that a lookup returns tells which was found.
    std::string global = dir + "/global", root = dir + "/p";
    write(global + "/foo.js", "global");
    write(global + "/lib/foo.js", "global lib");
    write(global + "/only.txt", "g");
    write(root + "/code/foo.js", "local");
    write(root + "/tune.kelpat", "{\"patcher\":{\"boxes\":[]}}");
    // The search path and the slow search belong to the whole process, so both are undone at the
    // end of the test.
    ASSERT_EQ(path_addnamed(1, global.c_str(), 0), 0);
    locatefile_setslowsearch(1);
    t_project* x = make("p");
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(project_addfile(x, "foo.js", folder(root + "/code")), 0);
    t_projectitem* foo = nullptr;
    project_itemname_is_unique(x, "foo.js", &foo);
    ASSERT_NE(foo, nullptr);
    // Being local is what lets the project's item win over the global file of the same name.
    foo->local = 1;
    foo->folder = 0;
    t_jpatcher* top = kptest::load_string(
        "{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p inner\",\"id\":\"obj-1\","
        "\"patcher\":{\"boxes\":[]}}}]}}");
    ASSERT_NE(top, nullptr);
    t_object* inner = jbox_get_object(jpatcher_getboxfromid(top, gensym("obj-1")));
    ASSERT_TRUE(jpatcher_is_patcher(inner));
    // Set on the outer patcher only. The inner one has to find the project through its parent,
    // which the second round below checks.
    jpatcher_setproject(top, (t_object*)x);

    struct Way {
        const char* what;
        t_object* subject;
    };
    const t_fourcc patchers[] = {KEL_FOURCC('J', 'S', 'O', 'N'), KEL_FOURCC('T', 'E', 'X', 'T')};
    for (const Way& w : {Way{"the project", (t_object*)x}, Way{"a subpatcher", inner}}) {
        SCOPED_TRACE(w.what);
        eventcontext_begin(EVENTCONTEXT_UI, 0, nullptr, w.subject);
        EXPECT_EQ(event_getproject(nullptr), x);
        // Lookups may rewrite the name they are given, so it is filled anew before each different
        // question.
        char name[MAX_PATH_CHARS] = "foo.js";
        short vol = 0;
        t_fourcc type = 0;
        ASSERT_EQ(locatefile_extended(name, &vol, &type, nullptr, 0), 0);
        EXPECT_EQ(vol, folder(root + "/code"));   // the local item wins
        // Goes in as 0, and that is the request for the global copy instead of the local item.
        long local = 0;
        ASSERT_EQ(project_locatefile_flags(x, name, &vol, &type, nullptr, 0, &local, 0), 0);
        EXPECT_EQ(vol, folder(global));   // asked for the global copy
        // A name with a folder part is tried globally first, then as the bare name.
        snprintf(name, sizeof name, "%s/lib/foo.js", global.c_str());
        ASSERT_EQ(locatefile_extended(name, &vol, &type, nullptr, 0), 0);
        EXPECT_EQ(vol, folder(global + "/lib"));
        // No search folder leads to "lib/foo.js" as written, although global/lib/foo.js exists.
        // The bare name is tried next and finds the project's item, and name is cut to match.
        snprintf(name, sizeof name, "lib/foo.js");
        ASSERT_EQ(locatefile_extended(name, &vol, &type, nullptr, 0), 0);
        EXPECT_EQ(vol, folder(root + "/code"));
        EXPECT_STREQ(name, "foo.js");
        // An older extension is replaced when patcher types are asked for: "tune.pat" finds
        // "tune.kelpat", and the name says so afterwards.
        snprintf(name, sizeof name, "tune.pat");
        ASSERT_EQ(locatefile_extended(name, &vol, &type, patchers, 2), 0);
        EXPECT_STREQ(name, "tune.kelpat");
        snprintf(name, sizeof name, "only.txt");
        ASSERT_EQ(locatefile_extended(name, &vol, &type, nullptr, 0), 0);
        EXPECT_EQ(vol, folder(global));
        snprintf(name, sizeof name, "nowhere.txt");
        // A failed lookup must leave the name as it was given, though it may have tried other
        // forms on the way.
        EXPECT_NE(locatefile_extended(name, &vol, &type, nullptr, 0), 0);
        EXPECT_STREQ(name, "nowhere.txt");
        long count = 0;
        short* ids = nullptr;
        EXPECT_GT(path_getsearchpath_forcontext(&count, &ids), 0);
        // The list is handed over to the caller, who frees it.
        if (ids) sysmem_freeptr(ids);
        eventcontext_end();
    }
    EXPECT_EQ(event_getproject(nullptr), nullptr);
    char name[MAX_PATH_CHARS] = "foo.js";
    short vol = 0;
    ASSERT_EQ(locatefile_extended(name, &vol, nullptr, nullptr, 0), 0);
    EXPECT_EQ(vol, folder(global));   // no project: the global file
    // Freed while both patchers still live, to show that they do not keep a pointer to it.
    object_free(x);
    EXPECT_EQ(jpatcher_getproject((t_jpatcher*)inner), nullptr);   // a freed project is forgotten
    object_free(top);
    locatefile_setslowsearch(0);
    path_removenamed(global.c_str());
}

// A patcher loaded from a collective keeps it open while it lives and is not edited.
TEST_F(Project, APatcherLoadedFromACollectiveKeepsIt) {
    keltest::CollectiveBytes bytes;
    bytes.add("main.kelpat", "JSON", "{\"patcher\":{\"boxes\":[]}}", 0x01);
    write(dir + "/c/song.klf", bytes.build());
    // This open gives the test a reference of its own, which it gives back below.
    t_xpcoll* c = xpcoll_open("song.klf", folder(dir + "/c"), KEL_FOURCC('k', 'l', '@', 'c'), 1, 0, nullptr);
    ASSERT_NE(c, nullptr);
    // The file is asked for through the collective's own folder id, since main.kelpat exists
    // nowhere on disk.
    t_jpatcher* p = (t_jpatcher*)loader_findtoplevelwindow("main.kelpat", xpcoll_getvol(c));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(jpatcher_get_collective(p), (t_object*)c);
    EXPECT_EQ(object_attr_getobj(p, gensym("collective")), (void*)c);
    EXPECT_EQ(object_attr_getchar(p, gensym("noedit")), 1);
    // Compared with the count found here, because the test cannot know how many references loading
    // took.
    long held = c->c_refcount;
    xpcoll_dereference(c);   // the opener's reference
    EXPECT_EQ(c->c_refcount, held - 1);
    EXPECT_GE(c->c_refcount, 1);   // the patcher's
    // The folder id still leads to the collective after the opener has let go, so the patcher
    // alone keeps it open.
    EXPECT_EQ(xpcoll_fromvolid(xpcoll_getvol(c)), c);
    // Taken now, because freeing the patcher lets go of the last reference, and c may not be read
    // after that.
    short vol = xpcoll_getvol(c);
    object_free(p);
    EXPECT_EQ(xpcoll_fromvolid(vol), nullptr);
}

// ---- search path and items ----

TEST_F(Project, SearchPathEntries) {
    std::string root = dir + "/p";
    for (const char* sub : {"a", "b", "b/inner", "c/x", "c/y"}) fs::create_directories(dir + "/" + sub);
    write(dir + "/c/.kelignore", "");
    t_project* x = make("p");
    ASSERT_NE(x, nullptr);
    // A project starts with one entry, its own folder, marked as self.
    ASSERT_EQ(project_searchpath_count(x), 1);
    EXPECT_TRUE(project_searchpath_get(x, 0)->self);
    t_atom a[3];
    for (const char* sub : {"a", "b", "c"}) {
        atom_setsym(a, gensym((dir + "/" + sub).c_str()));
        atom_setlong(a + 1, 1);
        ASSERT_GE(project_addsearchpath(x, nullptr, 2, a), 0);
    }
    // The project folder added again goes back first, recursive and enabled.
    atom_setsym(a, gensym(root.c_str()));
    atom_setlong(a + 1, 0);
    atom_setlong(a + 2, 3);
    // Position 3 without subfolders is asked for, but the project's own folder goes to 0 and stays
    // recursive. The result is the position taken.
    EXPECT_EQ(project_addsearchpath(x, nullptr, 3, a), 0);
    EXPECT_EQ(project_searchpath_count(x), 4);
    EXPECT_TRUE(project_searchpath_get(x, 0)->self);
    EXPECT_EQ(project_searchpath_get(x, 0)->recursive, 1);
    // A folder added twice moves.
    atom_setsym(a, gensym((dir + "/c").c_str()));
    atom_setlong(a + 1, 1);
    atom_setlong(a + 2, 1);
    // The entry moves from 3 to 1 and no second one is made, so the order is now project, c, a, b.
    EXPECT_EQ(project_addsearchpath(x, nullptr, 3, a), 1);
    EXPECT_EQ(project_searchpath_get(x, 1)->folder, folder(dir + "/c"));
    project_reordersearchpath(x, 0, 2);   // ignored
    EXPECT_TRUE(project_searchpath_get(x, 0)->self);
    // A target of 0 cannot mean the first place, which belongs to the project folder, so it means
    // the end: project, a, b, c.
    project_reordersearchpath(x, 1, 0);   // to the end
    EXPECT_EQ(project_searchpath_get(x, 3)->folder, folder(dir + "/c"));
    // The project's own folder cannot be removed, so the count stays 4.
    project_removesearchpath(x, 0);
    EXPECT_EQ(project_searchpath_count(x), 4);
    atom_setsym(a, gensym((dir + "/nothing").c_str()));
    // A folder that does not exist is refused with -1, which is why the calls above ask for a
    // result of at least 0.
    EXPECT_EQ(project_addsearchpath(x, nullptr, 1, a), -1);

    long count = 0;
    short* ids = nullptr;
    project_getsearchpath(x, &count, &ids);
    std::vector<short> got(ids, ids + count);
    sysmem_freeptr(ids);
    // Captures got by reference, so it also answers for the second list once got has been
    // refilled.
    auto has = [&](const std::string& p) { return std::find(got.begin(), got.end(), folder(p)) != got.end(); };
    EXPECT_TRUE(has(dir + "/b/inner"));
    EXPECT_TRUE(has(dir + "/c"));
    EXPECT_FALSE(has(dir + "/c/x"));   // ".kelignore" keeps its subfolders out
    // Folders come once.
    std::vector<short> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    // After sorting, equal ids lie side by side, and unique returns the end only when there are
    // none.
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // A new folder is seen once the gathered folders are dropped.
    fs::create_directories(dir + "/b/later");
    // The gathered list is kept between calls, so a folder made later shows up only after this
    // call drops it.
    project_searchpath_changed(x);
    project_getsearchpath(x, &count, &ids);
    got.assign(ids, ids + count);
    sysmem_freeptr(ids);
    EXPECT_TRUE(has(dir + "/b/later"));
    object_free(x);
}

TEST_F(Project, GatheringMoreThan128Folders) {
    for (int i = 0; i < 200; ++i) fs::create_directories(dir + "/many/f" + std::to_string(i));
    t_project* x = make("p");
    t_atom a[2];
    atom_setsym(a, gensym((dir + "/many").c_str()));
    atom_setlong(a + 1, 1);
    ASSERT_GE(project_addsearchpath(x, nullptr, 2, a), 0);
    long count = 0;
    short* ids = nullptr;
    // The project folder, "many" and its 200 subfolders make 202. A list with a fixed room for 128
    // would be cut short here.
    EXPECT_EQ(project_getsearchpath(x, &count, &ids), 202);
    sysmem_freeptr(ids);
    object_free(x);
}

TEST_F(Project, ItemNamesCaseDependenciesAndLongNames) {
    std::string root = dir + "/p";
    write(root + "/Kick.wav", "RIFF");
    write(root + "/main.kelpat", "{}");
    t_project* x = make("p");
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(project_addfile(x, "Kick.wav", folder(root)), 0);
    t_projectitem* kick = nullptr;
    // Item names are compared without regard to case, so "KICK.WAV" finds "Kick.wav", and the add
    // below under a third spelling is refused.
    EXPECT_EQ(project_itemname_is_unique(x, "KICK.WAV", &kick), 0);
    ASSERT_NE(kick, nullptr);
    EXPECT_NE(project_addfile(x, "kick.WAV", folder(root)), 0);
    EXPECT_EQ(project_getnumitems(x, 1), 1);

    ASSERT_EQ(project_addfile(x, "main.kelpat", folder(root)), 0);
    t_projectitem* main = nullptr;
    project_itemname_is_unique(x, "main.kelpat", &main);
    // Built by hand to make the item one that main.kelpat depends on, without loading and scanning
    // a patcher.
    kick->parents = linklist_new();
    linklist_append(kick->parents, main);
    // With 0 the item only stops being a member, because main still needs it. With 1, below, it
    // goes in spite of its parent.
    project_delete_dataspec(x, kick, 0);
    ASSERT_EQ(project_getnumitems(x, 1), 1);
    EXPECT_EQ(kick->included, 0);   // kept as a dependency of main
    project_delete_dataspec(x, kick, 1);
    EXPECT_EQ(project_getnumitems(x, 1), 0);

    posts.clear();
    // At 600 characters the name is over the limit of 511 bytes that the warning names. It must be
    // refused with one line and not cut.
    std::string longname(600, 'n');
    EXPECT_NE(project_addfile(x, longname.c_str(), folder(root)), 0);
    EXPECT_EQ(count_lines("is longer than 511 bytes"), 1);
    object_free(x);
}

TEST_F(Project, AnItemAddedIsInTheFileAfterTheNextPass) {
    std::string root = dir + "/p";
    write(root + "/beat.wav", "RIFF");
    t_project* x = make("p");
    ASSERT_NE(x, nullptr);
    // Making a project does not write its file; the first change does.
    EXPECT_FALSE(fs::exists(root + "/Song.kelproj"));
    ASSERT_EQ(project_addfile(x, "beat.wav", folder(root)), 0);
    EXPECT_FALSE(fs::exists(root + "/Song.kelproj"));   // coalesced into the next pass
    pump();
    EXPECT_NE(slurp(root + "/Song.kelproj").find("\"beat.wav\""), std::string::npos);
    project_delete_dataspec(x, project_getitem(x, 1, 0), 1);
    // Removing an item queues a write too, so the file loses the entry only after this pump.
    pump();
    EXPECT_EQ(slurp(root + "/Song.kelproj").find("\"beat.wav\""), std::string::npos);
    object_free(x);
}

TEST_F(Project, AWatcherReportDropsTheGatheredFolders) {
    std::string root = dir + "/p";
    write(root + "/s/beat.wav", "RIFF");
    t_project* x = make("p");
    ASSERT_EQ(project_addfile(x, "beat.wav", folder(root + "/s")), 0);
    t_projectitem* beat = project_getitem(x, 1, 0);
    ASSERT_NE(beat, nullptr);
    ASSERT_NE(beat->watcher, nullptr);
    long count = 0;
    short* ids = nullptr;
    // The first call fills the kept list. Without it the later call would gather afresh in any
    // case, and the test would show nothing.
    project_getsearchpath(x, &count, &ids);
    sysmem_freeptr(ids);
    // The item moves: the report makes the next answer look again.
    fs::create_directories(root + "/t");
    fs::rename(root + "/s/beat.wav", root + "/t/beat.wav");
    // Clears the known folder, so the item has to be looked up again and is found in "t".
    beat->folder = 0;
    // Called directly in place of the watcher's own report, so the test does not depend on timing.
    project_filechanged(x, gensym("beat.wav"));
    project_getsearchpath(x, &count, &ids);
    std::vector<short> got(ids, ids + count);
    sysmem_freeptr(ids);
    EXPECT_NE(std::find(got.begin(), got.end(), folder(root + "/t")), got.end());
    object_free(x);
}

// Hears what a project tells its clients.
struct Listener {
    t_object ob;
};
std::vector<std::string> g_heard;
void* listener_notify(Listener*, t_symbol*, t_symbol* msg, void*, void* data) {
    // The data is an item path only for these three messages, so the message is checked before the
    // data is read as one.
    if (msg == gensym("modified") || msg == gensym("add") || msg == gensym("delete"))
        g_heard.push_back(std::string(msg->s_name) + " " + ((t_projectitem_path*)data)->name);
    return nullptr;
}
t_object* new_listener() {
    // The class is registered once, at the first call, and later listeners share it.
    static t_class* c = [] {
        t_class* k = class_new("projecttest_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0, 0);
        class_addmethod(k, (method)listener_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}

TEST_F(Project, AChangedFileOnDiskReachesTheProjectThroughItsWatcher) {
    std::string root = dir + "/p";
    write(root + "/beat.wav", "RIFF");
    t_project* x = make("p");
    ASSERT_NE(x, nullptr);
    t_scheduler* sched = scheduler_new();
    // The test moves this scheduler's time forward itself, so it need not wait for the watcher's
    // clock in real time.
    scheduler_is_run_by_pluginterface(sched);
    scheduler_settime(sched, 0);
    // Stored under "#S" before the file is added, so the watcher made with the item runs on this
    // scheduler.
    object_obex_store(x, gensym("#S"), (t_object*)sched);
    t_object* listener = new_listener();
    // Attached before the add, so the first thing heard is "add beat.wav".
    object_attach_byptr_register(listener, x, gensym("nobox"));
    g_heard.clear();
    ASSERT_EQ(project_addfile(x, "beat.wav", folder(root)), 0);
    EXPECT_EQ(g_heard, std::vector<std::string>{"add beat.wav"});
    write(root + "/beat.wav", "RIFF changed");
    struct timeval tv[2];
    gettimeofday(&tv[0], nullptr);
    // Moves the file's date 100 seconds ahead, so it surely differs from the one first seen even
    // if both writes fall within the same second.
    tv[0].tv_sec += 100;
    tv[1] = tv[0];
    ASSERT_EQ(utimes((root + "/beat.wav").c_str(), tv), 0);
    bool told = false;
    // Gives up after 600 rounds, about three seconds of sleep, and stops at the first report.
    for (int i = 0; i < 600 && !told; ++i) {
        sched_dequeue();
        double now = 0;
        scheduler_gettime(sched, &now);
        scheduler_run(sched, now + 1000);
        // The queue runs once more after the scheduler, so a report queued by a clock is delivered
        // in the same round.
        sched_dequeue();
        told = std::find(g_heard.begin(), g_heard.end(), "modified beat.wav") != g_heard.end();
        if (!told) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(told);
    // The listener lets go before the project is freed, and the scheduler goes last, since the
    // project refers to it until then.
    object_detach_byptr(listener, x);
    object_free(x);
    object_free(listener);
    scheduler_free(sched);
}

TEST_F(Project, DefaultFolders) {
    std::string kel = std::string(std::getenv("XDG_DATA_HOME")) + "/kel";
    fs::create_directories(kel);
    char text[MAX_PATH_CHARS] = "";
    // The second argument picks the kind of project: 0 for plain ones, 1 for devices, each with a
    // folder of its own.
    ASSERT_EQ(project_getdefaultpotentialpath(text, 0), 0);
    EXPECT_EQ(std::string(text), kel + "/Projects");
    ASSERT_EQ(project_getdefaultpotentialpath(text, 1), 0);
    EXPECT_EQ(std::string(text), kel + "/Kel for Rovi Devices");
    EXPECT_FALSE(fs::exists(kel + "/Projects"));   // named, made only when a project needs it
    // Made with folder 0, so it has no place yet. Asking for its default path is what creates the
    // "Projects" folder.
    t_project* unplaced = project_new(gensym("Dev"), 0, 1);
    ASSERT_NE(unplaced, nullptr);
    short made = project_get_defaultpath(unplaced);
    EXPECT_EQ(made, folder(kel + "/Projects"));
    EXPECT_TRUE(fs::is_directory(kel + "/Projects"));
    object_free(unplaced);
    // Takes the default folder away only because nothing was put into it.
    project_clean_defaultpath(0);
    EXPECT_FALSE(fs::exists(kel + "/Projects"));   // empty: taken away
    project_forgetdefaultpaths();
    fs::create_directories(dir + "/Work");
    fs::create_directories(dir + "/Projects");
    struct Case {
        std::string given, stored;
    };
    // A folder not called "Projects" gets that name added below it, while one already called so is
    // taken as it is. The setter writes the result back into text.
    for (const Case& c : {Case{dir + "/Work", dir + "/Work/Projects"}, Case{dir + "/Projects", dir + "/Projects"}}) {
        snprintf(text, sizeof text, "%s", c.given.c_str());
        project_setdefaultpotentialpath(text, 0);
        EXPECT_EQ(std::string(text), c.stored);
        ASSERT_EQ(project_getdefaultpotentialpath(text, 0), 0);
        EXPECT_EQ(std::string(text), c.stored);
    }
}

// The default folder set by name is the folder there, or none while it is not made; naming
// the same empty folder again cleans it away first, and then there is none.
TEST_F(Project, TheDefaultFolderSetByNameIsTheFolderThereAfterTheCleaning) {
    project_forgetdefaultpaths();
    fs::create_directories(dir + "/Set/Work");
    fs::create_directories(dir + "/Set/Projects");
    fs::create_directories(dir + "/Set/Empty/Projects");
    struct Case {
        std::string given, stored;
        bool folder;   // a default folder afterwards
    } const cases[] = {
        {dir + "/Set/Work", dir + "/Set/Work/Projects", false},
        {dir + "/Set/Projects", dir + "/Set/Projects", true},
        {dir + "/Set/Absent/Projects", dir + "/Set/Absent/Projects", false},
        {dir + "/Set/Empty/Projects", dir + "/Set/Empty/Projects", true},
        {dir + "/Set/Empty/Projects", dir + "/Set/Empty/Projects", false},   // the empty one was cleaned
    };
    // The order matters: the last two cases name the same empty folder, and only the second finds
    // it as the current default and cleans it away.
    for (const Case& c : cases) {
        char text[MAX_PATH_CHARS];
        snprintf(text, sizeof text, "%s", c.given.c_str());
        // Succeeds even when the folder does not exist; the path is remembered, and only the
        // folder id stays 0.
        ASSERT_EQ(project_setdefaultpotentialpath(text, 0), 0) << c.given;
        EXPECT_EQ(std::string(text), c.stored);
        // The id is asked for only when the folder should exist, as there is nothing to look up
        // otherwise.
        short want = c.folder ? folder(c.stored) : short(0);
        EXPECT_EQ(project_getdefaultpotentialvol(0), want) << c.given;
        EXPECT_EQ(fs::is_directory(c.stored), c.folder) << c.given;
    }
    // Leaves no default folder behind for the tests that follow.
    project_forgetdefaultpaths();
}

// The kernel's start records the project class; the first project, made by call, makes it
// whole: the class its name finds, answering the project's messages.
TEST(ProjectClass, IsMadeWithTheFirstProject) {
    // This test does not use the fixture and may run alone, so it does the start-up itself. It
    // leaves out project_init, because the class has to come from the kernel's record.
    kptest::init();
    path_init();
    fileformat_init();
    const long before = class_lazy_state(gensym("nobox"), gensym("project"));
    // Tests that ran earlier may already have made the class, so any recorded state will do here,
    // and only the state after project_new must be 1.
    EXPECT_GE(before, 0) << "recorded at start";
    t_project* x = project_new(gensym("Lazy"), PROJECT_NOFOLDER, 1);
    ASSERT_NE(x, nullptr) << "state before: " << before;
    EXPECT_EQ(class_lazy_state(gensym("nobox"), gensym("project")), 1);
    // The object's class and the one found by name must be the same pointer, so the class was not
    // registered a second time.
    EXPECT_EQ(object_class((t_object*)x), class_findbyname(gensym("nobox"), gensym("project")));
    for (const char* m : {"getsearchpath", "addsearchpath", "locatefile", "getpathforfilekind"})
        EXPECT_NE(zgetfn((t_object*)x, gensym(m)), nullptr) << m;
    object_free(x);
}

} // namespace
