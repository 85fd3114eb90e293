// Dependency lists of patchers in temporary folders, with a test class that reports a
// file through its file usage, a class that stands for an external bundle and a class
// that counts how often it is made (so a load shows).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/time.h>
#include <vector>

#include "files/kel_collective.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_toolfile.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "projects/kel_dependencylist.h"
#include "projects/kel_project.h"
#include "data/linklist.h"
#include "sched/kel_qelem.h"
#include "tests/patcher/patcher_env.h"
#include "tests/projects/project_files.h"
#include "tests/support/post_capture.h"
#include "tests/support/xdg_tree.h"

namespace fs = std::filesystem;

namespace {

using namespace projtest;

void touch(const std::string& path, long seconds) {
    struct timeval tv[2] = {{seconds, 0}, {seconds, 0}};
    utimes(path.c_str(), tv);
}

// A patcher file of object boxes, one a row.
std::string patcher_text(const std::vector<std::string>& boxes) {
    std::string s = R"({ "patcher" : { "fileversion" : 1, "classnamespace" : "box", "boxes" : [ )";
    for (size_t i = 0; i < boxes.size(); ++i)
        s += (i ? ", " : "") + std::string(R"({ "box" : { "kelclass" : "newobj", "text" : ")") + boxes[i] + R"(", "id" : "obj-)" +
             std::to_string(i + 1) + R"(", "patching_rect" : [ 10.0, 10.0, 100.0, 22.0 ] } })";
    return s + " ], \"lines\" : [ ] } }\n";
}

struct User {
    t_object ob;
    t_symbol* file;
};
// "deptest_user NAME" reports NAME as a file it uses.
void* user_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (User*)object_alloc(class_findbyname(gensym("box"), gensym("deptest_user")));
    x->file = ac > 0 && av[0].a_type == A_SYM ? av[0].a_w.w_sym : gensym("");
    return x;
}
void user_fileusage(User* x, void* w) { fileusage_addfilename((t_binbuf*)w, 0, x->file->s_name); }

long g_made = 0;
struct Counted {
    t_object ob;
};
void* counted_new(t_symbol*, long, t_atom*) {
    g_made++;
    return object_alloc(class_findbyname(gensym("box"), gensym("deptest_counted")));
}
void* ext_new(t_symbol*, long, t_atom*) { return object_alloc(class_findbyname(gensym("box"), gensym("deptest_ext"))); }
// Three more bundle classes: a plain one used only in a subpatcher file, a factory one and
// one excluded from collectives (their properties come from their Info.json).
const char* const kBundleClasses[] = {"deptest_deep", "deptest_factory", "deptest_excluded"};
void* bundle_new(t_symbol* s, long, t_atom*) { return object_alloc(class_findbyname(gensym("box"), s)); }

class Dependencies : public ::testing::Test {
protected:
    std::string dir;
    keltest::PostCapture posts;

    static void SetUpTestSuite() {
        static bool once = [] {
            keltest::xdg_tree("dependencylist-test");
            kptest::init();
            path_init();
            fileformat_init();
            fileformat_add(gensym(".wav"), gensym("WAVE"), 0, nullptr, gensym("audiofile"));
            project_init();
            t_class* u = class_new("deptest_user", (method)user_new, nullptr, sizeof(User), nullptr, A_GIMME, 0);
            class_addmethod(u, (method)user_fileusage, "fileusage", A_CANT, 0);
            class_register(gensym("box"), u);
            class_register(gensym("box"), class_new("deptest_counted", (method)counted_new, nullptr, sizeof(Counted), nullptr, A_GIMME, 0));
            class_register(gensym("box"), class_new("deptest_ext", (method)ext_new, nullptr, sizeof(Counted), nullptr, A_GIMME, 0));
            for (const char* name : kBundleClasses)
                class_register(gensym("box"), class_new(name, (method)bundle_new, nullptr, sizeof(Counted), nullptr, A_GIMME, 0));
            return true;
        }();
        (void)once;
    }
    void SetUp() override {
        dir = fresh_dir();
        posts.clear();
        g_made = 0;
        // The external the bundle class came from, in a folder of the search path.
        write(dir + "/ext/deptest_ext.klo/Info.json", "{}");
        class_setpath(class_findbyname(gensym("box"), gensym("deptest_ext")), folder(dir + "/ext"));
        path_addpath(folder(dir + "/ext"), 0, 0);
        path_addpath(folder(dir), 0, 0);
        locatefile_setslowsearch(1);   // folders added here are searched without a cache
    }
    void TearDown() override {
        path_removepath(folder(dir + "/ext"));
        path_removepath(folder(dir));
        locatefile_setslowsearch(0);
        if (fs::exists(dir + "/sounds")) path_removepath(folder(dir + "/sounds"));
        fs::remove_all(dir);
        for (int i = 0; i < 4; ++i) sched_dequeue();
    }
    t_jpatcher* load(const std::string& name) { return jpatcher_load(name.c_str(), folder(dir)); }
    static std::vector<std::string> sources(t_dependency* d) {
        std::vector<std::string> v;
        for (t_symbol* s : *d->sources) v.push_back(s->s_name);
        return v;
    }
    t_dependency* named(t_dependencylist* l, const char* name) { return dependencylist_getnamed(l, gensym(name), nullptr, 0); }
};

TEST_F(Dependencies, OneDependencyPerExternalAndSourcesInTheOrderMet) {
    write(dir + "/sound.wav", "RIFF");
    write(dir + "/subA.kelpat", patcher_text({"deptest_user sound.wav"}));
    write(dir + "/subB.kelpat", patcher_text({"deptest_user sound.wav", "deptest_ext"}));
    write(dir + "/top.kelpat", patcher_text({"deptest_ext", "deptest_ext", "subA", "subB"}));
    t_jpatcher* p = load("top.kelpat");
    ASSERT_NE(p, nullptr);
    t_dependencylist* l = dependencylist_new(p);
    ASSERT_NE(l, nullptr);
    t_dependency* ext = named(l, "deptest_ext.klo");
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->type, KEL_FOURCC('i', 'L', 'a', 'X'));
    EXPECT_EQ(sources(ext), (std::vector<std::string>{"top.kelpat", "subB.kelpat"}));
    long externals = 0;
    for (long i = 0; i < dependencylist_getsize(l); ++i) externals += dependencylist_getindex(l, i)->type == ext->type;
    EXPECT_EQ(externals, 1);
    t_dependency* sound = named(l, "sound.wav");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->path, folder(dir));
    EXPECT_EQ(sound->size, 4u);
    EXPECT_EQ(sources(sound), (std::vector<std::string>{"subA.kelpat", "subB.kelpat"}));
    // Attributes hand out the same.
    EXPECT_EQ(object_attr_getsym(sound, gensym("name")), gensym("sound.wav"));
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(sound, gensym("sources"), &ac, &av), KEL_ERR_NONE);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getsym(av + 1), gensym("subB.kelpat"));
    sysmem_freeptr(av);
    t_atom small[1];
    t_atom* offered = small;
    long room = 1;
    EXPECT_NE(object_attr_getvalueof(sound, gensym("sources"), &room, &offered), KEL_ERR_NONE);   // too small
    object_free(l);
    object_free(p);
}

TEST_F(Dependencies, ARefreshOverAnUnchangedPatcherFileLoadsNothing) {
    write(dir + "/sound.wav", "RIFF");
    write(dir + "/helper.kelpat", patcher_text({"deptest_counted", "deptest_user sound.wav"}));
    touch(dir + "/helper.kelpat", 1700000000);
    write(dir + "/top.kelpat", patcher_text({}));
    t_jpatcher* p = load("top.kelpat");
    ASSERT_NE(p, nullptr);
    jpatcher_adddependency(p, gensym("helper.kelpat"), KEL_FOURCC('J', 'S', 'O', 'N'));
    t_dependencylist* l = dependencylist_new(p);
    EXPECT_EQ(g_made, 1);   // loaded once to be gathered
    ASSERT_NE(named(l, "sound.wav"), nullptr);
    EXPECT_EQ(named(l, "helper.kelpat")->flags & DEPENDENCY_FLAG_EXPLICIT, DEPENDENCY_FLAG_EXPLICIT);
    dependencylist_refresh(l);
    EXPECT_EQ(g_made, 1);   // unchanged: the earlier results serve
    ASSERT_NE(named(l, "sound.wav"), nullptr);
    EXPECT_EQ(sources(named(l, "sound.wav")), std::vector<std::string>{"helper.kelpat"});
    touch(dir + "/helper.kelpat", 1700000100);
    dependencylist_refresh(l);
    EXPECT_EQ(g_made, 2);   // changed: read again
    EXPECT_EQ(dependencylist_getsize(l), 2);
    // The patcher's own list is made once and kept while the patcher is clean.
    auto* mine = (t_object*)object_method(p, gensym("getdependencylist"));
    ASSERT_NE(mine, nullptr);
    const long made = g_made;
    EXPECT_EQ(object_method(p, gensym("getdependencylist")), mine);
    EXPECT_EQ(g_made, made);
    t_atom clear;
    atom_setsym(&clear, gensym("cleardependencylist"));
    jpatcher_dependency(p, gensym("dependency"), 1, &clear);
    posts.clear();
    atom_setsym(&clear, gensym("dumpall"));
    jpatcher_dependency(p, gensym("dependency"), 1, &clear);
    EXPECT_TRUE(posts.contains("dependencies: 2 total\n"));
    EXPECT_TRUE(posts.contains("    sources=[helper.kelpat]\n"));
    object_free(l);
    object_free(p);
}

TEST_F(Dependencies, FolderMembersKeepFlagTwoUntilAPatcherRefersToThem) {
    write(dir + "/sounds/kick.wav", "RIFF");
    write(dir + "/sounds/snare.wav", "RIFF");
    write(dir + "/sounds/.hidden", "x");
    write(dir + "/top.kelpat", patcher_text({}));
    write(dir + "/top2.kelpat", patcher_text({"deptest_user kick.wav"}));
    path_addpath(folder(dir + "/sounds"), 0, 0);
    for (const char* top : {"top.kelpat", "top2.kelpat"}) {
        SCOPED_TRACE(top);
        t_jpatcher* p = load(top);
        ASSERT_NE(p, nullptr);
        jpatcher_adddependency(p, gensym("sounds"), KEL_FOURCC('f', 'o', 'l', 'd'));
        t_dependencylist* l = dependencylist_new(p);
        ASSERT_NE(named(l, "sounds"), nullptr);
        ASSERT_NE(named(l, "kick.wav"), nullptr);
        ASSERT_NE(named(l, "snare.wav"), nullptr);
        EXPECT_EQ(named(l, ".hidden"), nullptr);
        EXPECT_EQ(named(l, "snare.wav")->flags & DEPENDENCY_FLAG_FROMONLYFOLDER, DEPENDENCY_FLAG_FROMONLYFOLDER);
        const bool referred = std::string(top) == "top2.kelpat";
        EXPECT_EQ((named(l, "kick.wav")->flags & DEPENDENCY_FLAG_FROMONLYFOLDER) != 0, !referred);
        // A declared folder is not located: only a located folder stays out of the count.
        EXPECT_EQ(named(l, "sounds")->path, 0);
        EXPECT_EQ(dependencylist_getfilteredsize(l, 0), dependencylist_getsize(l));
        named(l, "sounds")->path = folder(dir + "/sounds");
        EXPECT_EQ(dependencylist_getfilteredsize(l, 0), dependencylist_getsize(l) - 1);
        object_free(l);
        object_free(p);
    }
}

TEST_F(Dependencies, PackagesOtherNameSpacesAndTheMessagesThatDoNothing) {
    write(dir + "/top.kelpat", patcher_text({}));
    t_jpatcher* p = load("top.kelpat");
    ASSERT_NE(p, nullptr);
    t_dependencylist* l = dependencylist_new(p);
    EXPECT_EQ(dependencylist_getsize(l), 0);
    t_atom a[2];
    atom_setsym(a, gensym("Drums"));
    atom_setsym(a + 1, gensym("first.kelpat"));
    object_method_typed(l, gensym("addpackage"), 2, a, nullptr);
    atom_setsym(a + 1, gensym("second.kelpat"));
    object_method_typed(l, gensym("addpackage"), 2, a, nullptr);
    ASSERT_EQ(dependencylist_getsize(l), 1);
    t_dependency* pkg = dependencylist_getindex(l, 0);
    EXPECT_EQ(pkg->type, KEL_FOURCC('p', 'k', 'g', '@'));
    EXPECT_EQ(pkg->flags, DEPENDENCY_FLAG_PACKAGE);
    EXPECT_EQ(sources(pkg), std::vector<std::string>{"first.kelpat"});
    atom_setsym(a, gensym("somewhere"));
    object_method_typed(l, gensym("copyfolder"), 1, a, nullptr);
    object_method_typed(l, gensym("makefolder"), 1, a, nullptr);
    EXPECT_EQ(dependencylist_getsize(l), 1);
    EXPECT_EQ(dependencylist_buildtofile(l), -1);
    object_free(l);
    object_free(p);

    // A patcher of another name space gives nothing.
    write(dir + "/other.kelpat", R"({ "patcher" : { "fileversion" : 1, "classnamespace" : "dsp.vorm", "boxes" : [ ], "lines" : [ ] } })");
    if (t_jpatcher* q = load("other.kelpat")) {
        jpatcher_adddependency(q, gensym("anything.wav"), 0);
        t_dependencylist* m = dependencylist_new(q);
        EXPECT_EQ(dependencylist_getsize(m), 0);
        object_free(m);
        object_free(q);
    }
}

TEST_F(Dependencies, FactoryAndExcludedExternalsStayOutOfCollectives) {
    struct Case {
        const char* properties;
        long excluded_without, excluded_with;   // flags 0, flags 1
    };
    const Case cases[] = {{R"({"Q09ObjectProperties": {"q09factoryexternal": "yes"}})", 0, 1},
                          {R"({"Q09ObjectProperties": {"q09excludefromcollectives": "yes"}})", 1, 1},
                          {R"({"Q09ObjectProperties": {}})", 0, 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        std::string name = "ext" + std::to_string(++n) + ".klo";
        write(dir + "/ext/" + name + "/Info.json", c.properties);
        auto* d = (t_dependency*)object_alloc(class_findbyname(gensym("nobox"), gensym("dependency")));
        ASSERT_NE(d, nullptr);
        d->name = gensym(name.c_str());
        d->type = KEL_FOURCC('i', 'L', 'a', 'X');
        d->path = folder(dir + "/ext");
        EXPECT_EQ(dependencylist_isexcludedfromcollective(d, 0), c.excluded_without);
        EXPECT_EQ(dependencylist_isexcludedfromcollective(d, 1), c.excluded_with);
        d->type = KEL_FOURCC('J', 'S', 'O', 'N');   // only externals are ever excluded
        EXPECT_EQ(dependencylist_isexcludedfromcollective(d, 1), 0);
        object_free(d);
    }
}

// The "dependency_cache" entries of a saved top-level patcher, by name.
struct CacheEntry {
    std::string name, type, bootpath;
    long implicit;
    bool operator==(const CacheEntry&) const = default;
};
void PrintTo(const CacheEntry& e, std::ostream* os) { *os << e.name << " '" << e.type << "' " << e.bootpath << " " << e.implicit; }
std::vector<CacheEntry> cache_of(t_dictionary* pd) {
    std::vector<CacheEntry> v;
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(pd, gensym("dependency_cache"), &ac, &av) != 0) return v;
    for (long i = 0; i < ac; ++i) {
        auto* e = (t_dictionary*)atom_getobj(av + i);
        if (!e) continue;
        CacheEntry c{};
        t_symbol* s = nullptr;
        if (dictionary_getsym(e, gensym("name"), &s) == 0) c.name = s->s_name;
        if (dictionary_getsym(e, gensym("type"), &s) == 0) c.type = s->s_name;
        const char* text = nullptr;
        if (dictionary_getstring(e, gensym("bootpath"), &text) == 0 && text) c.bootpath = text;
        t_atom_long implicit = 0;
        dictionary_getlong(e, gensym("implicit"), &implicit);
        c.implicit = (long)implicit;
        v.push_back(c);
    }
    return v;
}

TEST_F(Dependencies, DependencyCacheWritesLocatedFilesThenEachExternalOnce) {
    for (const char* name : kBundleClasses) class_setpath(class_findbyname(gensym("box"), gensym(name)), folder(dir + "/ext"));
    write(dir + "/ext/deptest_deep.klo/Info.json", "{}");
    write(dir + "/ext/deptest_factory.klo/Info.json", R"({"Q09ObjectProperties": {"q09factoryexternal": "yes"}})");
    write(dir + "/ext/deptest_excluded.klo/Info.json", R"({"Q09ObjectProperties": {"q09excludefromcollectives": "yes"}})");
    write(dir + "/sound.wav", "RIFF");
    write(dir + "/notes.zzq", "?");   // located but of no known type
    write(dir + "/subB.kelpat", patcher_text({"deptest_ext", "deptest_deep", "deptest_user sound.wav"}));
    write(dir + "/top.kelpat", patcher_text({"deptest_ext", "deptest_factory", "deptest_excluded", "deptest_counted", "deptest_ext",
                                             "subB", "deptest_user notes.zzq"}));
    t_jpatcher* p = load("top.kelpat");
    ASSERT_NE(p, nullptr);
    jpatcher_adddependency(p, gensym("declared.zzq"), 0);
    write(dir + "/declared.zzq", "!");
    ASSERT_LT(folder(dir), 0);   // a folder of the search path: entries carry its portable name
    char full[MAX_PATH_CHARS] = "", boot[MAX_PATH_CHARS] = "";
    ASSERT_EQ(path_topathname(folder(dir), "", full), 0);
    ASSERT_EQ(path_nameconform(full, boot, 0, PATH_TYPE_DATABASE), 0);
    ASSERT_NE(boot[0], 0);
    const std::string b = boot;

    struct Case {
        long filter;
        std::vector<CacheEntry> want;
    };
    const Case cases[] = {
        // Filter on (what a save writes): explicit entries and typed files; externals only from the walk.
        {1,
         {{"declared.zzq", "", b, 0},
          {"subB.kelpat", "JSON", b, 1},
          {"sound.wav", "WAVE", b, 1},
          {"deptest_ext.klo", "iLaX", "", 0},
          {"deptest_deep.klo", "iLaX", "", 0}}},
        // Filter off: every located entry of the list, the untyped file and the list's externals too.
        {0,
         {{"declared.zzq", "", b, 0},
          {"deptest_ext.klo", "iLaX", "", 1},
          {"deptest_factory.klo", "iLaX", "", 1},
          {"deptest_excluded.klo", "iLaX", "", 1},
          {"subB.kelpat", "JSON", b, 1},
          {"deptest_deep.klo", "iLaX", "", 1},
          {"sound.wav", "WAVE", b, 1},
          {"notes.zzq", "", b, 1},
          {"deptest_ext.klo", "iLaX", "", 0},
          {"deptest_deep.klo", "iLaX", "", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        t_dictionary* d = dictionary_new();
        jpatcher_doappenddependencycachetodictionary(p, d, c.filter);
        std::vector<CacheEntry> got = cache_of(d);
        // Externals found in a folder of the search path carry it; compare names and types for those.
        for (CacheEntry& e : got)
            if (e.type == "iLaX") e.bootpath.clear();
        EXPECT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < std::min(got.size(), c.want.size()); ++i)
            EXPECT_EQ(got[i], c.want[i]) << i;
        object_free(d);
    }
    // The patcher's own save writes the filtered cache; its subpatcher writes none.
    t_dictionary* doc = dictionary_new();
    ASSERT_EQ(jpatcher_appendtodictionary(p, doc), 0);
    t_dictionary* pd = nullptr;
    ASSERT_EQ(dictionary_getdictionary(doc, gensym("patcher"), (t_object**)&pd), 0);
    EXPECT_EQ(cache_of(pd).size(), 5u);
    t_jpatcher* sub = nullptr;
    jpatcher_traverse(
        p,
        [](t_jpatcher* q, void* arg) -> long {
            if (q->box) *(t_jpatcher**)arg = q;
            return q->box ? 1 : 0;
        },
        &sub, nullptr);
    ASSERT_NE(sub, nullptr);
    t_dictionary* none = dictionary_new();
    jpatcher_doappenddependencycachetodictionary(sub, none, 1);
    EXPECT_FALSE(dictionary_hasentry(none, gensym("dependency_cache")));
    object_free(none);
    object_free(doc);
    object_free(p);
    for (const char* name : kBundleClasses) class_setpath(class_findbyname(gensym("box"), gensym(name)), 0);
}

TEST_F(Dependencies, DependencyCacheOfAPatcherWithNothingToListIsEmpty) {
    write(dir + "/plain.kelpat", patcher_text({"deptest_counted"}));
    t_jpatcher* p = load("plain.kelpat");
    ASSERT_NE(p, nullptr);
    t_dictionary* d = dictionary_new();
    jpatcher_doappenddependencycachetodictionary(p, d, 1);
    long ac = -1;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, gensym("dependency_cache"), &ac, &av), 0);   // written, as an empty array
    EXPECT_EQ(ac, 0);
    object_free(d);
    object_free(p);
}

TEST_F(Dependencies, UniqueExternalsListIsFirstSeenFirstThroughSubpatchers) {
    for (const char* name : kBundleClasses) class_setpath(class_findbyname(gensym("box"), gensym(name)), folder(dir + "/ext"));
    write(dir + "/ext/deptest_deep.klo/Info.json", "{}");
    write(dir + "/ext/deptest_factory.klo/Info.json", R"({"Q09ObjectProperties": {"q09factoryexternal": "yes"}})");
    write(dir + "/ext/deptest_excluded.klo/Info.json", R"({"Q09ObjectProperties": {"q09excludefromcollectives": "yes"}})");
    write(dir + "/inner.kelpat", patcher_text({"deptest_deep", "deptest_ext"}));
    write(dir + "/top.kelpat", patcher_text({"deptest_counted", "inner", "deptest_ext", "deptest_excluded", "deptest_factory"}));
    t_jpatcher* p = load("top.kelpat");
    ASSERT_NE(p, nullptr);
    t_linklist* l = linklist_new();
    linklist_flags(l, OBJ_FLAG_REF);
    jpatcher_unique3rdpartyexternslist(p, l);
    std::vector<std::string> classes;
    for (long i = 0; i < (long)linklist_getsize(l); ++i) classes.push_back(object_classname(linklist_getindex(l, i))->s_name);
    EXPECT_EQ(classes, (std::vector<std::string>{"deptest_deep", "deptest_ext"}));
    object_free(l);
    object_free(p);
    for (const char* name : kBundleClasses) class_setpath(class_findbyname(gensym("box"), gensym(name)), 0);
}

} // namespace
