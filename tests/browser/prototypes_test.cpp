// Prototypes gathered from the application's, the user's and a package's folders;
// templates found, listed, saved and applied.
#include <gtest/gtest.h>
#include "app/kel_patcherclasses.h"

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "browser/kel_prototypes.h"
#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_prefs.h"
#include "projects/kel_packages.h"
#include "tests/support/post_capture.h"
#include "tests/support/xdg_tree.h"
#include "ui/widgets/interface/kel_interface.h"

namespace fs = std::filesystem;

namespace {

// A prototype file with a single box. "boxes" sits at the top level with no "patcher" around it,
// and the reading test looks for that key.
const char* kProto = R"({"boxes": [{"box": {"kelclass": "newobj", "text": "metro 100"}}]})";

// Builds one folder tree and starts the kernel once for the whole suite. The tests share the
// files, the default template and the gathered prototypes, so a test that changes one of these has
// to allow for the tests that run after it.
class PrototypeTest : public ::testing::Test {
protected:
    static inline std::string dir, own, user, pkg;

    // Makes the parent folders first, because a file stream does not create them. A file that is
    // already there is replaced.
    static void write(const std::string& file, const std::string& text) {
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file) << text;
    }
    static void SetUpTestSuite() {
        dir = keltest::xdg_tree("proto-test");
        fs::create_directories(dir + "/XDG_DATA_HOME/kel");
        own = dir + "/app/resources/object-prototypes";
        user = dir + "/XDG_DATA_HOME/kel/Prototypes";
        pkg = dir + "/app/packages/P/object-prototypes";
        // The same class and name in the application's and the user's folder, to show which copy
        // is kept. "slow" below is only in the user's folder.
        write(own + "/metro/fast.kelproto", kProto);
        write(user + "/metro/fast.kelproto", kProto);
        write(user + "/metro/slow.kelproto", kProto);
        // The class folder may lie inside a container folder, "kel" here and "k4r" in the package,
        // and the file may lie several folders below its class, as "blue" does.
        write(own + "/kel/metro/red.kelproto", kProto);
        write(pkg + "/counter/deep/nested/blue.kelproto", kProto);
        write(pkg + "/counter/old.txt", "counter 0 10;");
        write(pkg + "/k4r/gate/two.kelproto", kProto);
        write(own + "/metro/broken.kelproto", "{ nope");
        // "gridonopen" is 2 to show that it is turned into 1. "fontsize" is there beside
        // "default_fontsize" with another value, so a mix-up of the two would show as 99 instead
        // of 14.
        write(dir + "/app/resources/templates/Dark.kelpat",
              R"({"patcher": {"gridonopen": 2, "gridsnaponopen": 1, "gridsize": [8.0, 8.0], "fontsize": 99.0,
                  "default_fontsize": 14.0, "notacopy": 1}})");
        write(dir + "/app/packages/P/templates/Light.kelpat", R"({"patcher": {}})");
        mess_init();
        obex_init();
        kel_patcherclasses_init();
        path_init();
        fileformat_init();
        path_setapppath_posix((dir + "/app").c_str());
        packages_path_build();
        // The application's prototype folder is on the search path until gathering takes it off.
        path_addnamed(1, own.c_str(), 1);
        // Comes last: gathering needs the files written above, and the application and package
        // paths set just before.
        prototype_init5();
    }
};

TEST_F(PrototypeTest, GatheringFindsClassesInEveryLayout) {
    // The class is the first folder below the prototype folder or its container, however deep the
    // file lies: "counter/deep/nested/blue" belongs to "counter". The stored folder is the one
    // that holds the file itself.
    struct Case { const char* classname; const char* name; std::string folder; } cases[] = {
        {"metro", "fast", own + "/metro"},   // the application's copy wins over the user's
        {"metro", "slow", user + "/metro"},
        {"metro", "red", own + "/kel/metro"},
        {"counter", "blue", pkg + "/counter/deep/nested"},
        {"counter", "old", pkg + "/counter"},
        {"gate", "two", pkg + "/k4r/gate"},
    };
    for (auto& c : cases) {
        t_prototype* e = prototype_getnamed(gensym(c.classname), gensym(c.name));
        ASSERT_NE(e, nullptr) << c.classname << " " << c.name;
        // Folders are compared by path number, so both routes to the same folder must give the
        // same number.
        EXPECT_EQ(e->folder, path_new_fromposix(c.folder.c_str())) << c.name;
    }
    EXPECT_EQ(prototype_getnamed(gensym("metro"), gensym("blue")), nullptr);
    EXPECT_EQ(prototype_getnamed(gensym("kel"), gensym("red")), nullptr);   // a container, not a class
    EXPECT_EQ(prototype_getsavepath(), path_new_fromposix(user.c_str()));
    EXPECT_NE(gensym("#XXX")->s_thing, nullptr);
    // Factory prototypes are no longer files found by name.
    char name[MAX_PATH_CHARS] = "fast.kelproto";
    short found = 0;
    t_fourcc type = 0;
    // A file called "fast.kelproto" found in some other folder, such as the user's, does not
    // count. Only a hit in the application's own folder would show that it is still searched.
    bool still_found = locatefile_extended(name, &found, &type, nullptr, 0) == 0 && found == path_new_fromposix((own + "/metro").c_str());
    EXPECT_FALSE(still_found);
}

TEST_F(PrototypeTest, ReadingPrototypes) {
    struct Case { const char* classname; const char* name; long result; bool dict; } cases[] = {
        {"metro", "fast", 0, true},
        {nullptr, "blue", 0, true},    // no class: the first class that has it
        {"counter", "old", -1, false},  // a message file is no dictionary
        {"metro", "missing", -1, false},
        {"metro", "broken", -1, false},
    };
    for (auto& c : cases) {
        // Starts as a pointer that is neither null nor valid, so a null afterwards proves that the
        // failing call cleared it.
        t_dictionary* d = (t_dictionary*)1;
        long r = prototype_getdictionary(c.classname ? gensym(c.classname) : nullptr, gensym(c.name), &d);
        EXPECT_EQ(r == 0, c.result == 0) << c.name;
        EXPECT_EQ(d != nullptr, c.dict) << c.name;
        // Checks the expected outcome too. If a failing case left the made-up pointer in place,
        // the test must not touch or free it.
        if (d && c.dict) {
            EXPECT_TRUE(dictionary_hasentry(d, gensym("boxes")));
            object_free(d);
        }
    }
    t_binbuf* b = nullptr;
    // The message file that the dictionary call refuses can be read as a binbuf, and the caller
    // frees that.
    EXPECT_EQ(prototype_getbinbuf(gensym("counter"), gensym("old"), &b), 0);
    ASSERT_NE(b, nullptr);
    freeobject((t_object*)b);
    b = nullptr;
    EXPECT_EQ(prototype_getbinbuf(gensym("counter"), gensym("none"), &b), -1);
    EXPECT_EQ(b, nullptr);
}

TEST_F(PrototypeTest, TemplateNamesDefaultsAndLookups) {
    long n = 0;
    t_symbol** names = nullptr;
    templates_getfilenames(&n, &names);
    std::vector<std::string> got;
    for (long i = 0; i < n; ++i) got.push_back(names[i]->s_name);
    if (names) sysmem_freeptr(names);
    EXPECT_EQ(got, (std::vector<std::string>{"<none>", "Dark", "Light"}));
    // A patcher offers the same names as the choices of its "subpatcher_template", as the
    // preferences offer them for "default_template".
    t_jpatcher* p = jpatcher_newdefault();
    ASSERT_NE(p, nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    // Reads "enumvals", an attribute of the attribute, which holds its choices. The atoms are the
    // caller's to free.
    ASSERT_EQ(object_attr_attr_getvalueof(p, gensym("subpatcher_template"), gensym("enumvals"), &ac, &av), 0);
    std::vector<std::string> offered;
    for (long i = 0; i < ac; ++i) offered.push_back(atom_getsym(av + i)->s_name);
    if (av) sysmem_freeptr(av);
    EXPECT_EQ(offered, got);
    // The same list the preferences give for their template choices.
    ac = 0;
    av = nullptr;
    ASSERT_EQ(preferences_attr_gettemplate_enum(nullptr, nullptr, &ac, &av), 0);
    EXPECT_EQ(ac, (long)got.size());
    if (av) sysmem_freeptr(av);
    object_free(p);

    // The extension is added when it is missing, and the completed name is written back even when
    // nothing is found, as for "Nope". A name with a folder in it is refused although
    // "../templates/Dark" would lead to a real file. A null file means the written name is not
    // checked.
    struct Find { const char* name; long result; const char* file; } finds[] = {
        {"Dark", 0, "Dark.kelpat"}, {"Dark.kelpat", 0, "Dark.kelpat"}, {"Light", 0, "Light.kelpat"},
        {"Nope", -1, "Nope.kelpat"}, {"../templates/Dark", -1, nullptr}};
    for (auto& f : finds) {
        char path[MAX_PATH_CHARS] = "";
        short folder = 0;
        EXPECT_EQ(templates_find(f.name, path, &folder), f.result) << f.name;
        if (f.file) {
            EXPECT_STREQ(path, f.file);
        }
    }
    EXPECT_EQ(templates_getdefaultname(gensym("box")), gensym(""));
    templates_setdefaultname(gensym("Dark"), gensym("box"));
    EXPECT_EQ(templates_getdefaultname(gensym("box")), gensym("Dark"));
    templates_setdefaultname(gensym("<none>"), gensym("box"));
    EXPECT_EQ(templates_getdefaultname(gensym("box")), gensym(""));
    // "Dark.kelpat" exists, but folder 0 is not where it lies, so a right name alone loads
    // nothing.
    EXPECT_EQ(templates_load("Dark.kelpat", 0), nullptr);
}

TEST_F(PrototypeTest, ApplyingAndSavingTemplates) {
    t_jpatcher* p = jpatcher_newdefault();
    ASSERT_NE(p, nullptr);
    templates_applyattributes(p, "Dark");
    EXPECT_EQ(p->gridonopen, 1);   // 2 becomes 1
    // The template file gives 1 for this key, yet the patcher keeps 0.
    EXPECT_EQ(p->gridsnaponopen, 0);
    EXPECT_EQ(p->fontsize, 14.0);   // from "default_fontsize"; "fontsize" itself is not a template key
    EXPECT_EQ(p->gridsize[0], 8.0);

    keltest::PostCapture posts;
    // Only the last name may write a file. The two refused ones must each post their own error,
    // and the posts are cleared between cases so that one error cannot pass for the other.
    struct Save { const char* name; long result; const char* error; } saves[] = {
        {"", -1, "can't create template with a blank name"},
        {"../escape", -1, "can't create template named ../escape"},
        {"Mine", 0, nullptr},
    };
    for (auto& s : saves) {
        posts.clear();
        EXPECT_EQ(templates_savepatcher(p, s.name, 1), s.result) << s.name;
        if (s.error) {
            EXPECT_TRUE(posts.contains(s.error)) << s.name;
        }
    }
    EXPECT_TRUE(fs::exists(dir + "/XDG_DATA_HOME/kel/Templates/Mine.kelpat"));
    // "../escape" seen from the Templates folder would land one level up, so that is where a stray
    // file is looked for.
    EXPECT_FALSE(fs::exists(dir + "/XDG_DATA_HOME/kel/escape.kelpat"));
    // Saving with 1 as the last argument leaves the new template as the default.
    EXPECT_EQ(templates_getdefaultname(gensym("box")), gensym("Mine"));
    object_free(p);
}

// The menu of templates: one item per template of every folder in folder order, the
// folders watched by the command; choosing one opens a new patcher with its attributes.
std::vector<std::string> item_texts(t_jmenu* m) {
    std::vector<std::string> out;
    for (long i = 0; i < (long)linklist_getsize(m->items); ++i) {
        auto* it = (t_jmenuitem*)linklist_getindex(m->items, i);
        // A separator is written as "-" without its text being read.
        out.push_back(it->kind == JMENUITEM_SEPARATOR ? "-" : it->text->s_name);
    }
    return out;
}

// A bare object whose class gets its template commands from templates_linkcommands, so they can be
// called without the real application object.
struct App {
    t_object ob;
};

TEST_F(PrototypeTest, TheTemplatesMenuListsEveryFolderAndOpensTheChosenTemplate) {
    jmenu_init();
    static t_class* apps = [] {
        t_class* c = class_new("prototest_app", nullptr, nullptr, sizeof(App), nullptr, 0);
        templates_linkcommands(c);
        class_register(gensym("nobox"), c);
        return c;
    }();
    auto* app = (App*)object_alloc(apps);
    // Written long after the suite was set up, so it can only appear if the listing reads the
    // folders at the time it is asked.
    write(dir + "/XDG_DATA_HOME/kel/Templates/Zed.kelpat",
          R"({"patcher": {"bglocked": 1, "rect": [220.0, 160.0, 480.0, 320.0], "editing_bgcolor": [0.9, 0.5, 0.1, 1.0]}})");
    t_jmenu* m = jmenu_new(gensym("prototest_templates"), gensym("New From Template"), nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, 0, 0, 0, nullptr);
    t_jcommand* c = jcommand_new(gensym("template"), gensym("New From Template"), gensym("kel"), gensym("kel"),
                                 gensym("listtemplates"), nullptr, nullptr, nullptr, 8, 0, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_TRUE(m && c);
    object_method(&app->ob, gensym("listtemplates"), m, c);
    // The user's folder first (it may hold what the saving test saved), then the
    // application's, then the packages'.
    std::vector<std::string> items = item_texts(m);
    // Guards the iterator steps below, which go back two from the end.
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(items.end() - 2, items.end()), (std::vector<std::string>{"Dark", "Light"}));
    // Searches only the part before "Dark" and "Light", which checks the order of the folders
    // without fixing how many templates the user's folder holds.
    EXPECT_NE(std::find(items.begin(), items.end() - 2, "Zed"), items.end() - 2);
    for (const std::string& f : {dir + "/XDG_DATA_HOME/kel/Templates", dir + "/app/resources/templates",
                                 dir + "/app/packages/P/templates"})
        EXPECT_EQ(jcommand_iswatchingpath(c, path_new_fromposix(f.c_str())), 1) << f;
    // Listing again replaces the items rather than adding to them.
    object_method(&app->ob, gensym("listtemplates"), m, c);
    EXPECT_EQ(item_texts(m), items);

    // The last two items are "Dark" and "Light", so "Dark" is at size - 2.
    auto* dark = (t_jmenuitem*)linklist_getindex(m->items, (long)items.size() - 2);
    // A chosen item arrives as its text and its id.
    t_atom id[2];
    atom_setsym(id, dark->text);
    atom_setlong(id + 1, dark->id);
    // The command takes its own name, the number of atoms and the atoms. The 2 is the length of
    // id, passed as a pointer-sized argument.
    t_jpatcher* p = (t_jpatcher*)object_method(&app->ob, gensym("template"), gensym("template"), (void*)2L, id);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->gridonopen, 1);
    EXPECT_EQ(p->fontsize, 14.0);
    EXPECT_EQ(p->locked, 0);
    object_free(p);

    t_atom name;
    atom_setsym(&name, gensym("Zed"));
    // Here a single atom with the name is enough; no menu and no id are involved.
    p = (t_jpatcher*)object_method(&app->ob, gensym("templatebyname"), gensym("templatebyname"), (void*)1L, &name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->bglocked, 1);
    t_rect r{};
    jpatcher_get_rect(p, &r);
    EXPECT_EQ(r.x, 220.0);
    EXPECT_EQ(r.width, 480.0);
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_getvalueof(p, gensym("editing_bgcolor"), &ac, &av);
    ASSERT_EQ(ac, 4);
    // Index 1 is the second of the four colour values, the green 0.5 from the file.
    EXPECT_NEAR(atom_getfloat(av + 1), 0.5, 1e-6);
    sysmem_freeptr(av);
    // The unlocked canvas paints the colour the patcher now holds.
    t_jrgba bg{};
    ASSERT_EQ(jpatcher_get_editing_bgcolor(p, &bg), 0);
    EXPECT_NEAR(bg.green, 0.5, 1e-6);
    object_free(p);
    keltest::PostCapture posts;
    atom_setsym(&name, gensym("Nowhere"));
    EXPECT_EQ(object_method(&app->ob, gensym("templatebyname"), gensym("templatebyname"), (void*)1L, &name), nullptr);
    EXPECT_TRUE(posts.contains("template Nowhere not found"));
    // An id the menu never gave opens nothing.
    atom_setlong(id + 1, 987654);
    // id[0] still holds the text "Dark", which names a real template. Getting null shows that the
    // id decides and the text is no substitute for it.
    EXPECT_EQ(object_method(&app->ob, gensym("template"), gensym("template"), (void*)2L, id), nullptr);

    // The tree is shared by the suite, so the extra template is taken away again.
    fs::remove(dir + "/XDG_DATA_HOME/kel/Templates/Zed.kelpat");
    object_free(m);
    object_free(c);
    object_free(&app->ob);
}

// A "p" box made new (typed, or saved without its patcher) in a patcher that names a
// subpatcher template makes a subpatcher with the template's look, which hands the
// template on to the subpatchers made in it; a subpatcher saved with its own patcher, and
// one in a patcher naming none, keep their own.
TEST_F(PrototypeTest, ASubpatcherTakesTheLookOfItsPatchersSubpatcherTemplate) {
    // Gives an outer patcher and what its first subpatcher must then hold. handed_on is the
    // template name the subpatcher keeps for the next level, empty when there is none.
    struct Case {
        const char* outer;
        double gridsize, fontsize;
        long gridonopen;
        const char* handed_on;
    } cases[] = {
        {R"({"patcher": {"subpatcher_template": "Dark", "boxes": [{"box": {"kelclass": "newobj", "text": "p sub",
            "patching_rect": [10, 10, 50, 22]}}], "lines": []}})", 8.0, 14.0, 1, "Dark"},
        {R"({"patcher": {"subpatcher_template": "Dark", "boxes": [{"box": {"kelclass": "newobj", "text": "p kept",
            "patching_rect": [10, 10, 50, 22], "patcher": {"gridsize": [20.0, 20.0], "boxes": [], "lines": []}}}],
            "lines": []}})", 20.0, 12.0, 0, ""},
        {R"({"patcher": {"boxes": [{"box": {"kelclass": "newobj", "text": "p plain",
            "patching_rect": [10, 10, 50, 22]}}], "lines": []}})", 15.0, 12.0, 0, ""},
        // The inspector's choice "<none>" names no template and hands none on.
        {R"({"patcher": {"subpatcher_template": "<none>", "boxes": [{"box": {"kelclass": "newobj",
            "text": "p none", "patching_rect": [10, 10, 50, 22]}}], "lines": []}})", 15.0, 12.0, 0, ""},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same file and reads it back, so the patcher is built by the
        // path a saved document takes.
        write(dir + "/outer.kelpat", c.outer);
        t_dictionary* d = nullptr;
        ASSERT_EQ(dictionary_read((dir + "/outer.kelpat").c_str(), 0, &d), 0);
        t_object* patcherdict = nullptr;
        ASSERT_EQ(dictionary_getdictionary(d, gensym("patcher"), &patcherdict), 0);
        t_atom a;
        atom_setobj(&a, patcherdict);
        auto* outer = (t_jpatcher*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a);
        // patcherdict was taken out of d, so d may be freed only after the outer patcher has been
        // built from it.
        object_free(d);
        ASSERT_NE(outer, nullptr) << c.outer;
        t_jbox* box = jpatcher_get_firstobject(outer);
        ASSERT_NE(box, nullptr) << c.outer;
        auto* sub = (t_jpatcher*)jbox_get_object(box);
        ASSERT_TRUE(sub && jpatcher_is_patcher((t_object*)sub)) << c.outer;
        EXPECT_EQ(sub->gridsize[0], c.gridsize) << c.outer;
        EXPECT_EQ(sub->fontsize, c.fontsize) << c.outer;
        EXPECT_EQ(sub->gridonopen, c.gridonopen) << c.outer;
        EXPECT_STREQ(sub->subpatcher_template->s_name, c.handed_on) << c.outer;
        // A box typed into the subpatcher makes the next level with the same look.
        t_object* inner = newobject_sprintf(sub, "@kelclass newobj @text \"p deeper\" @patching_rect 10 10 50 22");
        auto* deeper = inner ? (t_jpatcher*)jbox_get_object((t_jbox*)inner) : nullptr;
        ASSERT_TRUE(deeper && jpatcher_is_patcher((t_object*)deeper)) << c.outer;
        // Without a template the next level gets the default grid of 15, not its parent's. This
        // shows in "p kept", whose own grid is 20 while the patcher made inside it has 15. With
        // "Dark" handed on, both levels have 8.
        EXPECT_EQ(deeper->gridsize[0], *c.handed_on ? c.gridsize : 15.0) << c.outer;
        EXPECT_STREQ(deeper->subpatcher_template->s_name, c.handed_on) << c.outer;
        object_free(outer);
    }
}

} // namespace
