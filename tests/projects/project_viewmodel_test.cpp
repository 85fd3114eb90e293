// The project's answers to its view: categories, rows, drags, drops, the contextual menus
// and their results on real folders, the search-path slots, the details text and the
// commands that answer without a window.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_classes.h"
#include "data/linklist.h"
#include "projects/kel_project.h"
#include "projects/kel_projectview.h"
#include "tests/projects/project_files.h"
#include "tests/support/post_capture.h"
#include "ui/windows/kel_filepreferences.h"
#include "graphics/jgraphics.h"
#include "ui/platform/kel_dialogs.h"
#include "patcher/jpatcher.h"
#include "tests/patcher/patcher_env.h"
#include "ui/widgets/projectview/kel_projectviewbox.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "patcher/kel_jdrag.h"

namespace fs = std::filesystem;
using namespace projtest;

namespace {

const char* kPatcher = R"({ "patcher" : { "rect" : [ 10.0, 10.0, 200.0, 100.0 ], "boxes" : [ ], "lines" : [ ] } })";

// A dragged object: what a view's row is to a drag (a name and a drag role).
struct Source {
    t_object ob;
    t_symbol* dragrole;
    t_symbol* name;
};
t_class* s_source = nullptr;
void* source_getname(Source* s, t_symbol** out) {
    *out = s->name;
    return nullptr;
}
Source* source_new(const char* name, const char* role) {
    if (!s_source) {
        s_source = class_new("pvm_testsource", nullptr, nullptr, (long)sizeof(Source), nullptr, 0, 0);
        class_addmethod(s_source, (method)source_getname, "getname", A_CANT, 0);
        class_addattr(s_source, attr_offset_new("dragrole", gensym("symbol"), 0, nullptr, nullptr, offsetof(Source, dragrole)));
        class_register(gensym("nobox"), s_source);
    }
    auto* s = (Source*)object_alloc(s_source);
    s->name = gensym(name);
    s->dragrole = gensym(role);
    return s;
}
t_jdrag* drag_of(Source* s) {
    t_jdrag* d = jdrag_new();
    jdrag_addsource(d, (t_object*)s, nullptr);
    return d;
}

class ViewModel : public ::testing::Test {
protected:
    std::string dir, root, global;
    keltest::PostCapture posts;
    t_project* x = nullptr;
    std::vector<Source*> sources;

    static void SetUpTestSuite() {
        static bool once = [] {
            keltest::xdg_tree("project-viewmodel-test");
            kptest::init();
            path_init();
            fileformat_init();
            fileformat_add(gensym(".wav"), gensym("WAVE"), 0, nullptr, gensym("audiofile"));
            project_init();
#if KEL_TEST_WITH_GUI
            project_coverimage_usetoolkit();   // as the application's start-up does
#endif
            jdrag_initclass();
            return true;
        }();
        (void)once;
    }
    void SetUp() override {
        dir = fresh_dir();
        root = dir + "/Song";
        global = dir + "/elsewhere";
        fs::create_directories(root);
        fs::create_directories(global);
        write(root + "/Song.kelproj", R"({ "autoorganize" : 0 })");
        x = project_new(gensym("Song"), folder(root), 1);
        ASSERT_NE(x, nullptr);
    }
    void TearDown() override {
        jdrag_reinitialize(jdrag_new());
        for (Source* s : sources) object_free(s);
        if (x) object_free(x);
        pump();
        fs::remove_all(dir);
    }
    Source* source(const char* name, const char* role) {
        sources.push_back(source_new(name, role));
        return sources.back();
    }
    t_projectitem* add(const char* name, const std::string& where) {
        write(where + "/" + name, std::string(name).find(".kelpat") != std::string::npos ? kPatcher : "RIFF");
        project_searchpath_rebuild(x);   // what the folder's watcher does
        EXPECT_EQ(project_addfile(x, name, folder(where)), 0) << name;
        t_projectitem* s = nullptr;
        project_itemname_is_unique(x, name, &s);
        return s;
    }
    void* cat(const char* name) { return gensym(name); }
    long count(const char* c) { return (long)(intptr_t)object_method(x, gensym("getnumitemsforcategory"), cat(c)); }
    std::string row(const char* c, long i, long* flags = nullptr) {
        const char* name = nullptr;
        const char* kind = nullptr;
        long f = -1;
        object_method(x, gensym("getitemincategory"), cat(c), (void*)(intptr_t)i, &name, &kind, &f);
        if (flags) *flags = f;
        return name ? name : "";
    }
    std::vector<std::string> menu(const char* c, long i) {
        long n = 0;
        t_symbol** list = nullptr;
        object_method(x, gensym("getcontextualmenu"), cat(c), (void*)(intptr_t)i, &n, &list);
        std::vector<std::string> out;
        for (long k = 0; k < n; ++k) out.push_back(list[k]->s_name);
        if (list) sysmem_freeptr(list);
        return out;
    }
    void choose(const char* c, long i, long entry) {
        object_method(x, gensym("contextualmenuresult"), cat(c), (void*)(intptr_t)i, (void*)(intptr_t)entry);
    }
};

TEST_F(ViewModel, CategoriesAndHeaderNames) {
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("getnumcategories")), 6);
    const char* want[6] = {"Patchers", "Media", "Code", "Data", "Externals", "Other"};
    for (long i = 0; i < 6; ++i) {
        void* c = object_method(x, gensym("getcategoryreference"), (void*)(intptr_t)i);
        ASSERT_NE(c, nullptr);
        t_symbol* title = nullptr;
        object_method(x, gensym("getcategoryheadername"), c, &title);
        ASSERT_NE(title, nullptr);
        EXPECT_STREQ(title->s_name, want[i]);
    }
    // An unknown category has no items and no rows.
    EXPECT_EQ(count("nosuch"), 0);
    EXPECT_EQ(row("nosuch", 0), "");
    EXPECT_EQ(row("patchers", 0), "");
    EXPECT_TRUE(menu("nosuch", 0).empty());

    struct Case {
        const char *in, *out;
    } cases[] = {{"patchers", "Patchers"}, {"mEDIA", "Media"}, {"", ""}, {"x", "X"}, {"1abc", "1abc"}};
    for (const Case& c : cases) {
        char buf[64];
        EXPECT_STREQ(string_firstupper(c.in, buf), c.out) << c.in;
    }
}

TEST_F(ViewModel, RowFlagsFollowTheItem) {
    t_projectitem* main = add("main.kelpat", root);
    t_projectitem* beat = add("beat.wav", root);
    ASSERT_TRUE(main && beat);
    struct Case {
        long toplevel, included, local, missing, localchanged, mark, flags;
    } cases[] = {
        {1, 1, 0, 0, 0, 0, 3}, {0, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 6},
        {0, 1, 0, 1, 0, 0, 10}, {0, 1, 0, 0, 1, 0, 18}, {0, 1, 0, 0, 0, 1, 34},
    };
    for (const Case& c : cases) {
        main->toplevel = c.toplevel, main->included = c.included, main->local = c.local;
        main->missing = c.missing, main->localchanged = c.localchanged, main->mark = c.mark;
        long flags = -1;
        EXPECT_EQ(row("patchers", 0, &flags), "main.kelpat");
        EXPECT_EQ(flags, c.flags);
    }
    EXPECT_EQ(row("media", 0), "beat.wav");
    EXPECT_EQ(count("media"), 1);
    // The view's Delete key names the item by its category reference.
    object_method(x, gensym("deleteitem"), cat("nosuch"), (void*)0);
    object_method(x, gensym("deleteitem"), cat("media"), (void*)3);
    EXPECT_EQ(count("media"), 1);
    object_method(x, gensym("deleteitem"), cat("media"), (void*)0);
    EXPECT_EQ(count("media"), 0);
    EXPECT_EQ(count("patchers"), 1);
}

TEST_F(ViewModel, ContextualMenusByItemState) {
    t_projectitem* main = add("main.kelpat", root);
    t_projectitem* beat = add("beat.wav", root);
    ASSERT_TRUE(main && beat);
    main->toplevel = 1;
    auto m = menu("patchers", 0);
    ASSERT_EQ(m.size(), 8u);
    EXPECT_EQ(m[0], "Open");
    EXPECT_EQ(m[3], "Remove From Project");
    EXPECT_EQ(m[4], "Don't Open on Project Load");
    EXPECT_EQ(m[7], "Update Dependencies");
    main->toplevel = 0;
    EXPECT_EQ(menu("patchers", 0)[4], "Open on Project Load");
    main->included = 0;
    m = menu("patchers", 0);
    EXPECT_EQ(m[3], "Include in Project");
    EXPECT_EQ(m[4], "(Open on Project Load");
    m = menu("media", 0);
    ASSERT_EQ(m.size(), 8u);
    EXPECT_EQ(m[4], "(Open on Project Load");
    EXPECT_EQ(m[7], "(Update Dependencies");
    // A file the project folder holds: its project-local copy is there to use or overwrite.
    EXPECT_EQ(m[5], "Use Project-Local Version");
    EXPECT_EQ(m[6], "Overwrite Project-Local Version");
    // A missing item: four entries, only the removal enabled.
    beat->missing = 1;
    EXPECT_EQ(menu("media", 0), (std::vector<std::string>{"(Open", "(Reveal in Finder", "-", "Remove From Project"}));
}

TEST_F(ViewModel, MenuResultsChangeTheProjectAndItsFiles) {
    t_projectitem* main = add("main.kelpat", root);
    t_projectitem* beat = add("beat.wav", global);
    ASSERT_TRUE(main && beat);
    // A file the project's search does not find: only a project-local version can be made;
    // one found through its search path can also be used from there.
    EXPECT_EQ(menu("media", 0)[5], "Create Project-Local Version");
    EXPECT_EQ(menu("media", 0)[6], "(Overwrite Project-Local Version");
    ASSERT_GE(project_searchpath_doadd(x, gensym(global.c_str()), 0, -1, 1, nullptr), 0);
    project_searchpath_rebuild(x);
    EXPECT_EQ(menu("media", 0)[5], "Use Project-Searchpath Version");
    EXPECT_EQ(menu("media", 0)[6], "Create Project-Local Version");

    choose("patchers", 0, 4);   // open on load
    EXPECT_EQ(main->toplevel, 1);
    choose("patchers", 0, 4);
    EXPECT_EQ(main->toplevel, 0);
    choose("patchers", 0, 2);   // the separator
    choose("patchers", 0, 99);  // no such entry
    EXPECT_EQ(count("patchers"), 1);

    choose("media", 0, 6);   // Create Project-Local Version: copied into the media folder
    EXPECT_TRUE(fs::exists(root + "/media/beat.wav"));
    EXPECT_EQ(beat->local, 1);
    EXPECT_TRUE(fs::exists(global + "/beat.wav"));

    choose("media", 0, 1);   // reveal: no workspace class here, nothing happens
    choose("media", 0, 3);   // Remove From Project
    EXPECT_EQ(count("media"), 0);

    // Update Dependencies: a ".bak" of the file as it was, and the file saved again.
    std::string before = slurp(root + "/main.kelpat");
    choose("patchers", 0, 7);
    EXPECT_EQ(slurp(root + "/main.bak.kelpat"), before);
    EXPECT_NE(slurp(root + "/main.kelpat").find("\"boxes\""), std::string::npos);
    EXPECT_EQ(row("patchers", 0), "main.kelpat");

    // Removing an item that only something depends on includes it instead.
    main->included = 0;
    choose("patchers", 0, 3);
    EXPECT_EQ(main->included, 1);
}

TEST_F(ViewModel, DragsAcceptedAndDroppedByCategory) {
    t_object* view = (t_object*)source("view", "");   // stands for the project's own view
    x->view = view;
    Source* own = source("main.kelpat", "patcher");
    Source* other = source("other.kelpat", "patcher");
    Source* sound = source("beat.wav", "audiofile");

    // The first patcher dropped into an empty category opens on load.
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("item_dragdrop"), cat("patchers"), (void*)-1, drag_of(other)), 1);
    ASSERT_EQ(count("patchers"), 1);
    long flags = 0;
    EXPECT_EQ(row("patchers", 0, &flags), "other.kelpat");
    EXPECT_TRUE(flags & PROJECTVIEW_TOPLEVEL);
    // Onto no category: the first that takes the kind.
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("item_dragdrop"), nullptr, (void*)0, drag_of(sound)), 1);
    EXPECT_EQ(row("media", 0), "beat.wav");
    EXPECT_EQ(project_cat_from_dragsource(drag_of(sound)), project_resolve_catname(gensym("media")));
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("item_acceptsdrag"), cat("patchers"), (void*)0, drag_of(sound)), 0);
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("item_acceptsdrag"), cat("media"), (void*)0, drag_of(sound)), 1);

    // A second patcher is not top-level; a row of the own view moves instead of being made.
    object_method(x, gensym("item_dragdrop"), cat("patchers"), (void*)0, drag_of(own));
    EXPECT_EQ(row("patchers", 1), "main.kelpat");
    row("patchers", 1, &flags);
    EXPECT_FALSE(flags & PROJECTVIEW_TOPLEVEL);
    // The own view's drag carries the view: its name and role come from the view.
    ((Source*)view)->name = gensym("main.kelpat");
    ((Source*)view)->dragrole = gensym("patcher");
    t_jdrag* d = jdrag_new();
    jdrag_addsource(d, view, nullptr);
    object_method(x, gensym("item_dragdrop"), cat("patchers"), (void*)0, d);
    EXPECT_EQ(count("patchers"), 2);
    EXPECT_EQ(row("patchers", 0), "main.kelpat");
    EXPECT_EQ(row("patchers", 1), "other.kelpat");

    // While sorted, the own view's drags are refused; other windows' are not.
    x->sortmode = 1;
    d = jdrag_new();
    jdrag_addsource(d, view, nullptr);
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("item_acceptsdrag"), cat("patchers"), (void*)0, d), 0);
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("item_acceptsdrag"), cat("patchers"), (void*)0, drag_of(other)), 1);
    x->view = nullptr;
}

TEST_F(ViewModel, DroppedFilesAndFolders) {
    write(global + "/a.wav", "RIFF");
    write(global + "/b.wav", "RIFF");
    write(global + "/box/c.wav", "RIFF");
    t_atom files[2];
    atom_setsym(files, gensym((global + "/a.wav").c_str()));
    atom_setsym(files + 1, gensym((global + "/main.kelpat").c_str()));
    write(global + "/main.kelpat", kPatcher);
    // Without a category the flag answers; with one, every file must be of its kinds.
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("candropfiles"), nullptr, (void*)1, (void*)2, files), 1);
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("candropfiles"), cat("media"), (void*)0, (void*)1, files), 1);
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("candropfiles"), cat("media"), (void*)0, (void*)2, files), 0);
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("dropfiles"), nullptr, (void*)-1, (void*)2, files), 1);
    EXPECT_EQ(row("media", 0), "a.wav");
    EXPECT_EQ(row("patchers", 0), "main.kelpat");
    t_atom more[2];
    atom_setsym(more, gensym((global + "/b.wav").c_str()));
    atom_setsym(more + 1, gensym((global + "/box").c_str()));
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("dropfiles"), cat("media"), (void*)-1, (void*)2, more), 1);
    EXPECT_EQ(count("media"), 3);
    EXPECT_EQ(row("media", 1), "b.wav");
    EXPECT_EQ(row("media", 2), "c.wav");
}

TEST_F(ViewModel, SearchPathSlots) {
    fs::create_directories(dir + "/one");
    fs::create_directories(dir + "/two");
    fs::create_directories(dir + "/three");
    auto name = [&](long slot) {
        t_symbol* s = nullptr;
        object_method(x, gensym("pathslot_getname"), (void*)(intptr_t)slot, &s);
        return std::string(s ? s->s_name : "?");
    };
    auto path = [&](long slot) {
        t_symbol* s = nullptr;
        object_method(x, gensym("pathslot_getpath"), (void*)(intptr_t)slot, &s);
        return std::string(s ? s->s_name : "?");
    };
    object_method(x, gensym("pathslot_setname"), (void*)1, gensym("home"));
    EXPECT_EQ(name(1), "project default");
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("pathslot_isreadonly"), (void*)1), 1);
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("pathslot_isreadonly"), (void*)2), 0);
    long before = (long)(intptr_t)object_method(x, gensym("pathslot_getprefsize"));
    object_method(x, gensym("pathslot_addslot"), (void*)(intptr_t)(before + 1), gensym((dir + "/one").c_str()), (void*)1, gensym("first"));
    object_method(x, gensym("pathslot_addslot"), (void*)(intptr_t)(before + 2), gensym((dir + "/two").c_str()), (void*)0, gensym(""));
    long slot = before + 2;
    EXPECT_EQ(name(before + 1), "first");
    EXPECT_EQ(name(slot), "project_searchpath_" + std::to_string(slot - 1));
    EXPECT_EQ(name(40), "project_searchpath_39");
    EXPECT_EQ(path(40), "");
    long flags = -1;
    object_method(x, gensym("pathslot_getflags"), (void*)(intptr_t)(before + 1), &flags);
    EXPECT_EQ(flags, 1);
    // The edited entry stays in its slot.
    object_method(x, gensym("pathslot_setpath"), (void*)(intptr_t)slot, gensym((dir + "/three").c_str()));
    EXPECT_NE(path(slot).find("three"), std::string::npos) << path(slot);
    EXPECT_NE(path(before + 1).find("one"), std::string::npos);
    EXPECT_EQ(x->searchpath_dirty, 1);
    object_method(x, gensym("pathslot_removeslot"), (void*)(intptr_t)slot);
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("pathslot_getprefsize")), before + 1);
    object_method(x, gensym("pathslot_removeslot"), (void*)1);   // the project folder stays
    EXPECT_EQ(name(1), "project default");
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("pathslot_getprefsize")), before + 1);
}

TEST_F(ViewModel, DetailsText) {
    t_projectitem* main = add("main.kelpat", root);
    t_projectitem* beat = add("beat.wav", global);
    ASSERT_TRUE(main && beat);
    char text[4096];
    main->local = 1;   // wanted from the project folder, and found there
    project_detailstext(x, main, nullptr, text, sizeof text);
    std::string t = text;
    EXPECT_EQ(t.rfind("<b>main.kelpat</b><br />Kind: <i>patcher</i><br />Path: <i>", 0), 0u) << t;
    EXPECT_NE(t.find("/Song/main.kelpat</i> (project-local)<br />"), std::string::npos) << t;

    EXPECT_NE(t.find("Is <i>not</i> opened on project load<br />"), std::string::npos) << t;
    EXPECT_EQ(t.find("dependency"), std::string::npos);

    beat->localchanged = 1;
    project_detailstext(x, beat, nullptr, text, sizeof text);
    t = text;
    EXPECT_NE(t.find("(global) [expected project-local]<br />"), std::string::npos) << t;
    EXPECT_EQ(t.find("opened on project load"), std::string::npos);

    beat->missing = 1;
    project_detailstext(x, beat, nullptr, text, sizeof text);
    EXPECT_NE(std::string(text).find("Path: <i><b>missing</b></i><br />"), std::string::npos) << text;

    // A dependency with its parent: the link line, and the link marks the parent.
    beat->missing = 0;
    beat->included = 0;
    beat->parents = linklist_new();
    linklist_flags(beat->parents, OBJ_FLAG_REF);
    linklist_append(beat->parents, main);
    project_detailstext(x, beat, nullptr, text, sizeof text);
    EXPECT_NE(std::string(text).find("<i>Implicit</i> dependency [<showparents>show parent(s)</showparents>]<br />"), std::string::npos);
    project_dataspec_markparents(nullptr, beat);
    EXPECT_EQ(main->mark, 1);
    project_iterate_specs(x, project_itfn_clearmarks, nullptr);
    EXPECT_EQ(main->mark, 0);
    // With no view and nothing selected the link changes no mark.
    object_method(x, gensym("linkaction"), gensym("showparents"));
    EXPECT_EQ(main->mark, 0);
    object_free(std::exchange(beat->parents, nullptr));
}

TEST_F(ViewModel, CommandsWithoutAWindow) {
    t_atom rv;
    atom_setlong(&rv, 7);
    EXPECT_TRUE(object_handlecommand(x, gensym("savecoll"), 0, nullptr, &rv));
    EXPECT_EQ(atom_getlong(&rv), 0);
    bool said = false;
    for (const std::string& t : posts.texts())
        if (t.find("Kel has no stand-alone application builder") != std::string::npos) said = true;
    EXPECT_TRUE(said) << "no error posted";
    t_project* nofolder = project_new(gensym("Loose"), PROJECT_NOFOLDER, 1);
    ASSERT_NE(nofolder, nullptr);
    struct Case {
        const char* name;
        long withfolder, without;
    } cases[] = {{"showprojectfolder", 1, 0}, {"consolidate", 1, 0},        {"reloadproject", 1, 0},
                 {"showitemdetails", 1, 1},   {"addnewfile", 1, 1},         {"exportbkld", 0, 0},
                 {"projectsearchpaths", 1, 1}, {"choosecoverimage", 1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(object_commandenabled(x, gensym(c.name)), c.withfolder) << c.name;
        EXPECT_EQ(object_commandenabled(nofolder, gensym(c.name)), c.without) << c.name << " without a folder";
    }
    object_free(nofolder);
    // The details toggle flips its flag and ticks its menu item.
    EXPECT_EQ(x->detailsvisible, 0);
    object_handlecommand(x, gensym("showitemdetails"), 0, nullptr, &rv);
    EXPECT_EQ(x->detailsvisible, 1);
    long check = 0;
    object_method(x, gensym("updatecommand"), gensym("showitemdetails"), &check);
    EXPECT_EQ(check, 1);
    // The answer is the inspector window's title.
    auto* title = (t_symbol*)object_method(x, gensym("inspector_title"));
    EXPECT_STREQ(title ? title->s_name : "", "Project Inspector");
}

// A device is exported from exactly one top-level patcher, and only one kept in a file.
TEST_F(ViewModel, DeviceExportNeedsOneTopLevelPatcherKeptInAFile) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, short>> tops;   // name, folder (0: the project's)
        long enabled;
    } cases[] = {{"no patcher", {}, 0},
                 {"one in a file", {{"main.kelpat", 0}}, 1},
                 {"two", {{"main.kelpat", 0}, {"other.kelpat", 0}}, 0},
                 {"one embedded", {{"inner.kelpat", PROJECT_NOFOLDER}}, 0}};
    for (const Case& c : cases) {
        t_project* p = project_new(gensym("Dev"), folder(root), 1);
        ASSERT_NE(p, nullptr);
        for (auto [name, f] : c.tops) {
            write(root + "/" + name, "{}");
            t_projectitem* item = project_create_dataspec(p, name, "patcher", 1, 0, 1, f ? f : folder(root));
            ASSERT_NE(item, nullptr) << c.what;
            project_add_dataspec(p, item);
        }
        EXPECT_EQ(object_commandenabled(p, gensym("exportbkld")), c.enabled) << c.what;
        EXPECT_EQ((long)(intptr_t)object_method(p, gensym("exportbkldenable_internal")), c.enabled) << c.what;
        object_free(p);
    }
}

#if KEL_TEST_WITH_GUI
// The search-path window is the File Preferences window over the project's own slots,
// made once: a second command shows the same window.
TEST_F(ViewModel, SearchPathsCommandShowsOneWindowOverTheProjectsSlots) {
    t_atom rv;
    ASSERT_TRUE(object_handlecommand(x, gensym("projectsearchpaths"), 0, nullptr, &rv));
    EXPECT_EQ(atom_getlong(&rv), 1);
    t_object* w = x->searchpathwindow;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(object_attr_getobj(w, gensym("owner")), (t_object*)x);
    EXPECT_STREQ(object_attr_getsym(w, gensym("title"))->s_name, "Project Search Paths");
    t_object* patcher = nullptr;
    t_object* viewer = filepreferences_parts(w, &patcher);
    ASSERT_NE(viewer, nullptr);
    ASSERT_NE(patcher, nullptr);
    t_symbol* title = object_attr_getsym(patcher, gensym("title"));
    EXPECT_STREQ(title ? title->s_name : "", "Project Search Paths");
    // The window reads the project's answers: slot 1 is the project folder's.
    EXPECT_EQ(pathslot_getname((t_object*)x, 1), gensym("project default"));
    EXPECT_EQ(pathslot_isreadonly((t_object*)x, 1), 1);
    // One row for each of the project's slots.
    ASSERT_GT(pathslot_getprefsize((t_object*)x), 0);
    EXPECT_EQ(jdataview_getnumrows((t_jdataview*)object_attr_getobj(viewer, gensym("dv"))), pathslot_getprefsize((t_object*)x));
    object_handlecommand(x, gensym("projectsearchpaths"), 0, nullptr, &rv);
    EXPECT_EQ(x->searchpathwindow, w);
}

// The cover image comes from the chosen file; a file that is no image leaves it as it was.
TEST_F(ViewModel, CoverImageIsTheChosenImageFile) {
    // The project reaches the application's file panel only where it is linked in.
    volatile auto panel = &cocoa_utils_openfiledialog;
    ASSERT_NE(panel, nullptr);
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 6, 4);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(jgraphics_image_surface_writepng(s, "cover.png", folder(root), 72), 0);
    jgraphics_surface_destroy(s);
    write(root + "/notes.png", "not a picture");
    struct Case {
        const char* file;
        long result;
        bool changes;
    } cases[] = {{"cover.png", 1, true}, {"notes.png", 0, false}};
    for (const Case& c : cases) {
        setenv("KEL_TEST_DIALOGS", (root + "/" + c.file).c_str(), 1);
        void* before = project_getcoverimage(x);
        t_atom rv;
        ASSERT_TRUE(object_handlecommand(x, gensym("choosecoverimage"), 0, nullptr, &rv));
        EXPECT_EQ(atom_getlong(&rv), c.result) << c.file;
        void* after = project_getcoverimage(x);
        EXPECT_EQ(after != before, c.changes) << c.file;
        if (c.changes) {
            ASSERT_NE(after, nullptr);
            EXPECT_EQ(jgraphics_image_surface_get_width((t_jsurface*)after), 6);
        }
    }
    unsetenv("KEL_TEST_DIALOGS");
}
// A patcher of the project brings the project's window forward, made once.
TEST_F(ViewModel, APatchersShowProjectBringsItsProjectsWindow) {
    t_jpatcher* p = kptest::load_string("{\"patcher\":{\"boxes\":[],\"lines\":[]}}", "member");
    ASSERT_NE(p, nullptr);
    projectview_initclass();
    object_method(p, gensym("showproject"));   // no project yet: nothing happens
    jpatcher_setproject(p, (t_object*)x);
    EXPECT_EQ(x->window, nullptr);
    object_method(p, gensym("showproject"));
    t_object* w = x->window;
    ASSERT_NE(w, nullptr);
    object_method(p, gensym("showproject"));
    EXPECT_EQ(x->window, w);
    jpatcher_setproject(p, nullptr);
    object_free(p);
}
#endif

} // namespace
