// Devices and their projects: a device file loads as a device patcher holding its project,
// saves back into a device file (with the project and the files it uses relative to the
// folder it goes to) and loads again; a project exports its top-level patcher as a device;
// a device snapshot packs the device file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "app/kel_devicefiles.h"
#include "data/dictionary.h"
#include "data/hashtab.h"
#include "data/json.h"
#include "files/kel_collective.h"
#include "files/kel_devicefile.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "projects/kel_archives.h"
#include "projects/kel_dependencylist.h"
#include "projects/kel_project.h"
#include "projects/kel_zip.h"
#include "tests/projects/project_files.h"
#include "tests/support/post_capture.h"
#include "patcher/kel_fileload.h"

#include <ctime>

namespace fs = std::filesystem;

namespace {

using namespace projtest;

// The application object as far as devices go: it wraps a saved patcher file into a device file.
struct App {
    // The header is the first member, so an App and its t_object share one address: new_app
    // returns it as a t_object, and app_makebkld receives the same pointer as an App.
    t_object ob;
};
void* app_makebkld(App*, t_symbol* s, long ac, t_atom* av) { return kel_makebkld(nullptr, s, ac, av); }
t_object* new_app() {
    // The static is filled by the lambda on the first call only, so the class is registered once
    // although new_app runs before every test.
    static t_class* c = [] {
        t_class* k = class_new("devicetest_app", nullptr, nullptr, sizeof(App), nullptr, 0);
        class_addmethod(k, (method)app_makebkld, "makebkld", A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}

const char* kPatcher = R"({ "patcher" : { "rect" : [ 10.0, 10.0, 300.0, 200.0 ], "boxes" : [], "lines" : [] } })";

// A device file of the kind holding the patcher text.
void write_device(const std::string& file, const char* kind, const std::string& patcher) {
    // devicefile_build hands back a block that belongs to this helper, which frees it once the
    // bytes are on disk. The assertion is the kind that needs a void function, and when it fails
    // it leaves this helper only: the calling test goes on, and then fails at its own load.
    char* block = nullptr;
    t_atom_long size = 0;
    ASSERT_EQ(devicefile_build(kind, nullptr, patcher.data(), t_atom_long(patcher.size()), &block, &size), 0);
    // The string is built from pointer and size, so zero bytes inside the block do not cut it
    // short.
    write(file, std::string(block, size_t(size)));
    sysmem_freeptr(block);
}

// The patcher document inside a device file, parsed; null when it holds none.
t_dictionary* device_document(const std::string& file, std::string* kind) {
    std::string data = slurp(file);
    t_handle h = nullptr;
    // Room for the four characters of a kind such as "mmmm" and a terminator.
    char k[8] = "";
    // A zero result without a handle also counts as holding no patcher, so the code below can
    // dereference h.
    if (devicefile_readpatcher(data.data(), t_atom_long(data.size()), &h, k) != 0 || !h) return nullptr;
    if (kind) *kind = k;
    t_dictionary* d = nullptr;
    t_atom result;
    // The atom starts as a null object, so it has a defined value before the reader gets it.
    atom_setobj(&result, nullptr);
    t_jsonreader* r = jsonreader_new();
    // The text is copied by the size of the handle, which need not end in a zero; c_str() then
    // gives the parser a terminated string.
    std::string text(*h, size_t(sysmem_handlesize(h)));
    if (jsonreader_parse(r, text.c_str(), &result) == 0) d = (t_dictionary*)atom_getobj(&result);
    // The parsed dictionary outlives both the reader and the handle. It belongs to the caller, and
    // the tests release it with object_free.
    object_free((t_object*)r);
    sysmem_freehandle(h);
    return d;
}

// Null in gives null out, so lookups can be nested: sub(sub(doc, "patcher"), "project") is null
// when either level is missing. The result is part of its parent and must not be freed by itself;
// the tests free only the outermost document.
t_dictionary* sub(t_dictionary* d, const char* key) {
    t_object* o = nullptr;
    return d && dictionary_getdictionary(d, gensym(key), &o) == 0 ? (t_dictionary*)o : nullptr;
}

t_project* project_of(t_jpatcher* p) { return (t_project*)jpatcher_getproject(p); }

// Each test gets a fresh folder and an App bound to the symbol "kel". That binding is shared by
// the whole process, so SetUp keeps the earlier one and TearDown puts it back.
class DeviceProject : public ::testing::Test {
protected:
    std::string dir;
    keltest::PostCapture posts;
    t_object* app = nullptr;
    t_object* before = nullptr;

    // Runs once per suite and not once per test. DeviceExport inherits it, so it runs for that
    // suite as well.
    static void SetUpTestSuite() { start_projects("device-project-test"); }
    void SetUp() override {
        dir = fresh_dir();
        posts.clear();
        app = new_app();
        before = (t_object*)gensym("kel")->s_thing;
        gensym("kel")->s_thing = app;
    }
    void TearDown() override {
        // The old binding returns before the App is freed, so the symbol does not point at a dead
        // object while pump() runs what is still pending. The folder goes last, because that
        // pending work may still use files in it.
        gensym("kel")->s_thing = before;
        object_free(app);
        pump();
        fs::remove_all(dir);
    }
};

TEST_F(DeviceProject, HoldsADeviceOnlyWithBothItsMarkAndAProject) {
    struct Case {
        bool mark, project;
        long holds;
    };
    // All four combinations of the two conditions, so that neither the mark nor the project can
    // pass for a device alone. The third column is the expected answer, and it also selects the
    // expected file type.
    const Case cases[] = {{false, false, 0}, {true, false, 0}, {false, true, 0}, {true, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mark << c.project);
        t_jpatcher* p = kptest::load_string(kPatcher);
        ASSERT_NE(p, nullptr);
        if (c.mark) object_obex_storeflags(p, gensym("##bkld##"), nullptr, OBJ_FLAG_DATA);
        if (c.project) project_newfromdevicepatcher(gensym("Bass.bkld"), (t_object*)p);
        EXPECT_EQ(jpatcher_holdsbkld(p), c.holds);
        // The same question asked by message must agree with the direct call. A method result is
        // pointer-sized, hence the cast through intptr_t.
        EXPECT_EQ((long)(intptr_t)object_method(p, gensym("holdsbkld")), c.holds);
        EXPECT_EQ(jpatcher_getfiletype(p), gensym(c.holds ? "bkld" : "JSON"));
        object_free(p);
        pump();
    }
}

TEST_F(DeviceProject, ADeviceFileLoadsWithItsProjectSavesElsewhereAndLoadsAgain) {
    write_device(dir + "/dev/Bass.bkld", "mmmm", kPatcher);
    write(dir + "/sounds/kick.wav", "RIFF");
    // The search path and the slow search setting are shared by the process, so both are undone at
    // the end of the test. The file has to be found by name, since the dependency added below
    // gives no folder.
    path_addpath(folder(dir + "/sounds"), 0, 0);
    locatefile_setslowsearch(1);
    fs::create_directories(dir + "/out/sub");
    // The target lies two levels below dir while the sounds folder lies one level below it. The
    // relative path therefore has to climb from out/sub to out, then to dir, and go down again:
    // "../../sounds".
    const short dev = folder(dir + "/dev"), out = folder(dir + "/out/sub");

    t_jpatcher* p = jpatcher_load_device("Bass.bkld", dev);
    ASSERT_NE(p, nullptr);
    t_project* x = project_of(p);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(jpatcher_holdsbkld(p), 1);
    EXPECT_EQ(x->name, gensym("Bass.bkld"));
    EXPECT_TRUE(project_isdevice(x));
    EXPECT_EQ(x->bkldtype, KEL_FOURCC('m', 'm', 'm', 'm')) << "the kind the device file carries";
    EXPECT_EQ(x->pluginvol, dev) << "the device file's folder";
    EXPECT_EQ(x->hideprojectwindow, 1);
    EXPECT_EQ(object_attr_getsym(p, gensym("toolbarid")), gensym("projectpatcher"));
    // Before pump() the lookup must fail, and after it the value must be the folder of the device
    // file. Code that needs "vol" has to let the pending work run first.
    t_atom_long vol = 0;
    EXPECT_NE(object_obex_lookuplong(p, gensym("vol"), &vol), KEL_ERR_NONE) << "learnt once the device is unfrozen";
    pump();
    EXPECT_EQ(object_obex_lookuplong(p, gensym("vol"), &vol), KEL_ERR_NONE);
    EXPECT_EQ(vol, dev);

    // What the person changed in the device's project, and a file the device uses.
    x->browsertext = gensym("a bass line");
    jpatcher_adddependency(p, gensym("kick.wav"), 0);
    // Same file name, different folder: the project's pluginvol and the patcher's "vol" both have
    // to move from dev to out, and here no pump() is needed in between.
    ASSERT_EQ(jpatcher_saveto(p, nullptr, "Bass.bkld", out, 0), 0);
    EXPECT_EQ(x->pluginvol, out) << "the project follows its device";
    EXPECT_EQ(object_obex_lookuplong(p, gensym("vol"), &vol), KEL_ERR_NONE);
    EXPECT_EQ(vol, out);

    std::string kind;
    t_dictionary* doc = device_document(dir + "/out/sub/Bass.bkld", &kind);
    ASSERT_NE(doc, nullptr) << "the save wrote a device file";
    EXPECT_EQ(kind, "mmmm");
    t_dictionary* saved = sub(sub(doc, "patcher"), "project");
    ASSERT_NE(saved, nullptr);
    t_atom_long code = 0;
    EXPECT_EQ(dictionary_getlong(saved, gensym("bkldtype"), &code), 0);
    EXPECT_EQ(code, (t_atom_long)KEL_FOURCC('m', 'm', 'm', 'm'));
    long n = 0;
    t_atom* cache = nullptr;
    // One dependency was added, so the cache holds one entry, and the first atom is that entry.
    ASSERT_EQ(dictionary_getatoms(sub(doc, "patcher"), gensym("dependency_cache"), &n, &cache), 0);
    ASSERT_EQ(n, 1);
    auto* entry = (t_dictionary*)atom_getobj(cache);
    const char* rel = nullptr;
    ASSERT_EQ(dictionary_getstring(entry, gensym("patcherrelativepath"), &rel), 0);
    EXPECT_STREQ(rel, "../../sounds") << "from the folder it was saved into";
    // Freed only now, because entry, cache and rel all come out of this document.
    object_free(doc);

    // A plain save of the same patcher carries no relative path: it is set only while a device is saved.
    t_jpatcher* plain = kptest::load_string(kPatcher);
    // Same dependency and same target folder as the device save, so the file type is what makes
    // the difference to the relative path.
    jpatcher_adddependency(plain, gensym("kick.wav"), 0);
    ASSERT_EQ(jpatcher_saveto(plain, nullptr, "plain.kelpat", out, 0), 0);
    EXPECT_EQ(slurp(dir + "/out/sub/plain.kelpat").find("patcherrelativepath"), std::string::npos);
    object_free(plain);

    // Loaded again, the device's project is the one it saved.
    t_jpatcher* again = jpatcher_load_device("Bass.bkld", out);
    ASSERT_NE(again, nullptr);
    t_project* y = project_of(again);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->browsertext, gensym("a bass line"));
    EXPECT_EQ(y->bkldtype, KEL_FOURCC('m', 'm', 'm', 'm'));
    EXPECT_EQ(y->pluginvol, out);
    // The project takes its name from the device patcher, so this message would mean that a load
    // made the project before the patcher was named.
    EXPECT_FALSE(posts.contains("device project: device patcher has no name!"));
    object_free(again);
    object_free(p);
    path_removepath(folder(dir + "/sounds"));
    locatefile_setslowsearch(0);
}

// One file of a frozen device's collective.
struct FrozenEntry {
    // A plain pointer, which the tests fill with string literals; whatever it points to must
    // outlive the entry.
    const char* name;
    std::string text;
    t_fourcc type;
    // XPCENTRY_MAIN marks the main patcher of the collective; the other entries carry 0.
    long flags;
};

// DIR/dev/NAME.bkld, a frozen device: its patcher data is a collective of the entries.
void write_frozen_device(const std::string& dir, const std::string& name, const std::vector<FrozenEntry>& entries, uint32_t date = 0) {
    // The collective is first written as a real file and then read back, and its bytes go into the
    // device at the place where write_device puts plain patcher text. The loader thus meets two
    // device files that differ in their payload and not in how they are wrapped.
    if (!xpcoll_temppath()) xpcoll_init();   // the application's start makes the collectives' folder
    fs::create_directories(dir + "/coll");
    t_xpcoll* w = nullptr;
    ASSERT_EQ(xpcoll_beginwrite((name + ".kelc").c_str(), folder(dir + "/coll"), &w), 0);
    for (const FrozenEntry& e : entries) {
        // The handle has exactly the size of the text, with no terminator, so the entry holds the
        // same bytes as the FrozenEntry. This helper allocates the handle and frees it after the
        // entry is added.
        t_handle h = sysmem_newhandle(long(e.text.size()));
        std::memcpy(*h, e.text.data(), e.text.size());
        ASSERT_NE(xpcoll_addhandle(w, h, e.name, e.type, 0, 0, e.flags, date), nullptr);
        sysmem_freehandle(h);
    }
    // The collective has to be ended before it is freed and read back; the file is complete only
    // after this call.
    ASSERT_EQ(xpcoll_endwrite(w), 0);
    xpcoll_free(w);
    const std::string bytes = slurp(dir + "/coll/" + name + ".kelc");
    ASSERT_FALSE(bytes.empty());
    char* block = nullptr;
    t_atom_long size = 0;
    ASSERT_EQ(devicefile_build("aaaa", nullptr, bytes.data(), t_atom_long(bytes.size()), &block, &size), 0);
    write(dir + "/dev/" + name + ".bkld", std::string(block, size_t(size)));
    sysmem_freeptr(block);
}

const t_fourcc kJson = KEL_FOURCC_S("JSON");

// The folder a device's project unfreezes into when it has none: "NAME Project" in the
// default folder of device projects (empty while there is no such folder).
std::string device_project_folder(const std::string& name) {
    char base[MAX_PATH_CHARS] = "";
    if (project_getdefaultpotentialpath(base, 1) != 0 || !base[0]) return {};
    // Trailing slashes are dropped so the joined path has one separator: "/x/Devices/" and "Lead"
    // give "/x/Devices/Lead Project". Callers must test for an empty result before they remove the
    // folder.
    std::string b = base;
    while (b.size() > 1 && b.back() == '/') b.pop_back();
    return b + "/" + name + " Project";
}

// A frozen device holds a collective instead of patcher text: the device is built from the
// collective's main patcher, belongs to the collective (holding the only reference, so the
// collective closes with it) and carries the "frozen" mark its save reads.
TEST_F(DeviceProject, AFrozenDeviceIsBuiltFromItsCollectivesMainPatcherAndHoldsIt) {
    const std::string side = R"({ "patcher" : { "rect" : [ 0.0, 0.0, 50.0, 50.0 ], "boxes" : [], "lines" : [] } })";
    write_frozen_device(dir, "Frozen", {{"side.json", side, kJson, 0}, {"Frozen.json", kPatcher, kJson, XPCENTRY_MAIN}});
    // The project folder is not under dir, so TearDown does not remove it. It is cleared before
    // the test, in case an earlier run left one, and again at the end.
    if (std::string there = device_project_folder("Frozen"); !there.empty()) fs::remove_all(there);

    t_jpatcher* p = jpatcher_load_device("Frozen.bkld", folder(dir + "/dev"));
    ASSERT_NE(p, nullptr);
    // The side patcher is listed first and is 50 wide, the main one is 300 wide, so the width
    // tells which entry was built.
    EXPECT_EQ(p->rect.width, 300.0) << "the main patcher, not the first entry";
    auto* coll = (t_xpcoll*)p->collective;
    ASSERT_NE(coll, nullptr);
    EXPECT_EQ(coll->c_refcount, 1) << "the device's is the only reference left";
    t_atom_long frozen = 0;
    EXPECT_EQ(object_obex_lookuplong(p, gensym("frozen"), &frozen), 0);
    EXPECT_EQ(frozen, 1);
    EXPECT_EQ(jpatcher_holdsbkld(p), 1);
    // The id is taken while the collective is alive. After the patcher is freed, coll may point at
    // released memory, so the test asks by id whether the collective is still open.
    const short vol = xpcoll_getvol(coll);
    EXPECT_EQ(xpcoll_fromvolid(vol), coll);
    object_free(p);
    pump();
    EXPECT_EQ(xpcoll_fromvolid(vol), nullptr) << "the collective closes with its device";

    // Once loaded the device is unfrozen: it lets go of the collective, which closes then.
    p = jpatcher_load_device("Frozen.bkld", folder(dir + "/dev"));
    ASSERT_NE(p, nullptr);
    // The collective is still attached right after the load; the unfreeze that releases it waits
    // for the pump() below. This is why the first half of the test could examine it.
    ASSERT_NE(p->collective, nullptr);
    const short again = xpcoll_getvol((t_xpcoll*)p->collective);
    pump();
    EXPECT_TRUE(posts.contains("unfreeze complete"));
    EXPECT_EQ(p->collective, nullptr);
    EXPECT_EQ(xpcoll_fromvolid(again), nullptr) << "nobody holds the collective after the unfreeze";
    // The mark stays although the collective is gone, so "frozen" tells how the device is to be
    // saved and not whether it holds a collective now.
    EXPECT_EQ(object_obex_lookuplong(p, gensym("frozen"), &frozen), 0) << "its save still freezes it";
    object_free(p);
    pump();
    if (std::string there = device_project_folder("Frozen"); !there.empty()) fs::remove_all(there);
}

// While a frozen device is built, its top patcher's entry in the collective takes the name of
// the project folder the device unfreezes into, and the window is titled by the device.
TEST_F(DeviceProject, AFrozenDevicesTopPatcherIsNamedAfterItsProjectFolder) {
    const std::string titled = R"({ "patcher" : { "rect" : [ 10.0, 10.0, 300.0, 200.0 ], "title" : "Old title", "boxes" : [], "lines" : [] } })";
    struct Case {
        const char* what;
        std::vector<FrozenEntry> entries;
        const char* top;   // the top patcher's entry before the load
    };
    // The first case picks the top patcher by its main mark, though another patcher precedes it.
    // The second has no mark: "notes.txt" is passed over because its type is TEXT, and "Top.json"
    // wins over "side.json" because it comes earlier.
    const Case cases[] = {
        {"marked main", {{"side.json", kPatcher, kJson, 0}, {"Lead.json", titled, kJson, XPCENTRY_MAIN}}, "Lead.json"},
        {"first patcher text", {{"notes.txt", "hello", KEL_FOURCC_S("TEXT"), 0}, {"Top.json", titled, kJson, 0}, {"side.json", kPatcher, kJson, 0}}, "Top.json"},
    };
    for (const Case& c : cases) {
        write_frozen_device(dir, "Lead", c.entries);
        t_jpatcher* p = jpatcher_load_device("Lead.bkld", folder(dir + "/dev"));
        ASSERT_NE(p, nullptr) << c.what;
        auto* coll = (t_xpcoll*)p->collective;
        ASSERT_NE(coll, nullptr) << c.what;
        // Looked up before pump(), since the collective is released once the unfreeze has run.
        t_xpcentry* top = xpcoll_getnamedentry(coll, "Lead Project.json");
        ASSERT_NE(top, nullptr) << c.what;
        for (const FrozenEntry& e : c.entries)
            if (std::strcmp(e.name, c.top) == 0) {
                EXPECT_EQ(top->e_flags, e.flags) << c.what << ": the same entry";
            }
        EXPECT_EQ(xpcoll_getnamedentry(coll, c.top), nullptr) << c.what << ": renamed, not copied";
        for (const FrozenEntry& e : c.entries)
            if (std::strcmp(e.name, c.top) != 0) {
                EXPECT_NE(xpcoll_getnamedentry(coll, e.name), nullptr) << c.what << ": " << e.name;
            }
        // The patcher text carries "Old title", so an empty title shows that the load cleared it;
        // the file name and folder are those of the device.
        EXPECT_EQ(p->title, gensym("")) << c.what;
        EXPECT_EQ(p->filename, gensym("Lead.bkld")) << c.what;
        EXPECT_EQ(p->path, folder(dir + "/dev")) << c.what;
        object_free(p);
        pump();
        // Both cases use the device name "Lead" and so the same project folder. Removing it here
        // keeps files of one case out of the next.
        if (std::string there = device_project_folder("Lead"); !there.empty()) fs::remove_all(there);
    }
}

// A frozen device opened from its file has a project without a folder: its own files are
// written into the project folder it would find as its own, and found there afterwards,
// with nothing reported as an error; opening it again rewrites nothing.
TEST_F(DeviceProject, AFrozenDeviceOpenedFromItsFileKeepsItsFilesInItsProjectFolder) {
    if (std::string before = device_project_folder("Notes"); !before.empty()) fs::remove_all(before);
    // The value is above 2147483647, so it fits an unsigned 32-bit integer but not a signed one;
    // the date has to stay uint32_t all the way to the entry.
    const uint32_t date = 3900000000u;   // seconds since 1904: some day in 2027
    write_frozen_device(dir, "Notes", {{"Notes.json", kPatcher, kJson, XPCENTRY_MAIN}, {"notes.txt", "remember the bridge", KEL_FOURCC_S("TEXT"), 0}},
                        date);
    // The lambda captures by reference and reads the posts at the time of the call, so after
    // posts.clear() it reports the current round only.
    auto errors = [&] {
        std::vector<std::string> out;
        for (const std::string& t : posts.texts())
            if (t.find("error") != std::string::npos) out.push_back(t);
        return out;
    };
    // The first round writes the files, the second finds them already there. The project folder
    // must therefore survive between the rounds and is removed only after the loop.
    for (int open = 0; open < 2; ++open) {
        posts.clear();
        t_jpatcher* p = jpatcher_load_device("Notes.bkld", folder(dir + "/dev"));
        ASSERT_NE(p, nullptr);
        pump();
        const std::string there = device_project_folder("Notes");
        ASSERT_FALSE(there.empty()) << "the default folder of device projects is made when the device needs it";
        EXPECT_TRUE(posts.contains("unfreeze complete")) << open;
        EXPECT_EQ(errors(), std::vector<std::string>{}) << open;
        EXPECT_EQ(p->collective, nullptr);
        EXPECT_EQ(slurp(there + "/notes.txt"), "remember the bridge") << open;
        EXPECT_FALSE(fs::exists(there + "/Notes.json")) << "the top patcher is the device itself";
        EXPECT_FALSE(fs::exists(there + "/discarded")) << open << ": an unchanged copy is left alone";
        // The device's project looks the file up in that folder.
        t_project* project = project_of(p);
        ASSERT_NE(project, nullptr);
        // The lookup runs in an event context that names the device's project, so the file is
        // searched for on behalf of that project. The context must be ended before the patcher,
        // and the project with it, is freed.
        eventcontext_begin(EVENTCONTEXT_UI, 0, nullptr, (t_object*)project);
        // locatefile_extended takes a writable name, so it gets a full-size buffer instead of the
        // literal.
        char name[MAX_FILENAME_CHARS] = "notes.txt";
        short vol = 0;
        t_fourcc type = 0;
        EXPECT_EQ(locatefile_extended(name, &vol, &type, nullptr, 0), 0) << open;
        eventcontext_end();
        char found[MAX_PATH_CHARS] = "";
        path_toabsolutesystempath(vol, name, found);
        // Both paths are normalised first, so a symbolic link or another spelling of the same
        // folder does not fail the comparison.
        EXPECT_EQ(fs::weakly_canonical(found), fs::weakly_canonical(there + "/notes.txt")) << open;
        object_free(p);
        pump();
    }
    fs::remove_all(device_project_folder("Notes"));
}

TEST_F(DeviceProject, AnUnreadableDeviceFileMakesNoPatcherAndNoProject) {
    // The file exists but holds no patcher, while Missing.bkld does not exist at all. Both loads
    // give null, and only the posted message tells the two failures apart.
    write(dir + "/Broken.bkld", "not a device");
    EXPECT_EQ(jpatcher_load_device("Broken.bkld", folder(dir)), nullptr);
    EXPECT_TRUE(posts.contains("Broken.bkld: no patcher in the device data"));
    EXPECT_EQ(jpatcher_load_device("Missing.bkld", folder(dir)), nullptr);
    EXPECT_TRUE(posts.contains("Missing.bkld: the device file could not be read"));
}

// The partner host's device a patcher is made inside, as the parameter tests stand in for it.
t_object* new_partner_device() {
    static t_class* c = [] {
        // The class is looked up before it is made, because other tests in the same program may
        // have registered the name already; then that class is used.
        t_class* k = class_findbyname(gensym("nobox"), gensym("roviowner"));
        if (!k) {
            k = class_new("roviowner", nullptr, nullptr, sizeof(t_object), nullptr, 0);
            class_register(gensym("nobox"), k);
        }
        return k;
    }();
    return (t_object*)object_alloc(c);
}

// A patcher made inside the partner's device, named by it, from the patcher text.
t_jpatcher* partner_patcher(t_object* device, const std::string& text) {
    t_hashtab* prototype = hashtab_new(0);
    // The device is stored as a reference, so freeing the prototype leaves it alive. It belongs to
    // the test, which frees it after the patchers made inside it.
    hashtab_storeflags(prototype, gensym("##plugdevice##"), device, OBJ_FLAG_REF);
    hashtab_storesym(prototype, gensym("##devicename##"), gensym("Lead.bkld"));
    // The marks go in with the load, not onto the finished patcher, so they are there while the
    // project in the text is read.
    t_jpatcher* p = lowload_jpatcher_frombuffer_withobexprototype(gensym("Lead.bkld"), text.c_str(), long(text.size()), prototype);
    object_free(prototype);
    return p;
}

TEST_F(DeviceProject, APartnerHostsDeviceKeepsTheProjectItSavedAcrossASave) {
    t_object* host = new_partner_device();
    // A device that saved no project gets none.
    t_jpatcher* bare = partner_patcher(host, kPatcher);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(jpatcher_is_in_rovi(bare), 1);
    // Being inside the partner's device is not enough: without saved project data there is no
    // project, and so the patcher does not count as holding a device.
    EXPECT_EQ(jpatcher_getproject(bare), nullptr);
    EXPECT_EQ(jpatcher_holdsbkld(bare), 0);
    object_free(bare);

    const std::string with_project = R"({ "patcher" : { "boxes" : [], "lines" : [], "project" : { "version" : 1, )"
                                     R"("bkldtype" : 1768515945, "browsertext" : "lead synth", "readonly" : 0, "contents" : {} } } })";
    t_jpatcher* p = partner_patcher(host, with_project);
    ASSERT_NE(p, nullptr);
    t_project* x = project_of(p);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->name, gensym("Lead.bkld"));
    // The number in the text is this code in decimal: 'i' is 105, and 105 * (16777216 + 65536 +
    // 256 + 1) = 1768515945.
    EXPECT_EQ(x->bkldtype, KEL_FOURCC('i', 'i', 'i', 'i'));
    EXPECT_EQ(jpatcher_holdsbkld(p), 1);
    EXPECT_EQ(jpatcher_get_filename(p), gensym("Lead.bkld")) << "named after its project";

    fs::create_directories(dir + "/out");
    const short out = folder(dir + "/out");
    ASSERT_EQ(jpatcher_saveto(p, nullptr, "Lead.bkld", out, 0), 0);
    EXPECT_EQ(x->pluginvol, out);
    std::string kind;
    t_dictionary* doc = device_document(dir + "/out/Lead.bkld", &kind);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(kind, "iiii");
    object_free(doc);
    std::string text;
    {
        std::string data = slurp(dir + "/out/Lead.bkld");
        t_handle h = nullptr;
        // The kind was checked above, so null is passed for it here. The raw text is needed this
        // time, because partner_patcher loads from text and not from a parsed dictionary.
        ASSERT_EQ(devicefile_readpatcher(data.data(), t_atom_long(data.size()), &h, nullptr), 0);
        text.assign(*h, size_t(sysmem_handlesize(h)));
        sysmem_freehandle(h);
    }
    object_free(p);
    t_jpatcher* again = partner_patcher(host, text);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(project_of(again), nullptr);
    EXPECT_EQ(project_of(again)->browsertext, gensym("lead synth"));
    EXPECT_EQ(project_of(again)->bkldtype, KEL_FOURCC('i', 'i', 'i', 'i'));
    object_free(again);
    object_free(host);
}

// The answer of the save panel: a file in a folder, or a cancel when empty.
std::string g_answer;
// The default name last offered to the panel. It is global, like the answer, because the hook is a
// plain function and carries no state of its own.
std::string g_offered;
long answer(const t_kel_dialog_request* req, char* name, short* path, t_fourcc* type) {
    // Recorded before the cancel check, so a cancelled panel still shows which name it offered.
    g_offered = req->defaultname ? req->defaultname : "";
    // Nonzero means cancelled, and the output arguments stay untouched.
    if (g_answer.empty()) return 1;
    fs::path p(g_answer);
    *path = path_new_fromposix(p.parent_path().c_str());
    std::snprintf(name, MAX_PATH_CHARS, "%s", p.filename().c_str());
    if (type) *type = 0;
    return 0;
}

// Adds a scripted save panel and a small project on disk to the device fixture. The panel cancels
// unless a test sets g_answer.
class DeviceExport : public DeviceProject {
protected:
    t_kel_dialog_fn before_hook = nullptr;
    void SetUp() override {
        DeviceProject::SetUp();
        // Setting the hook returns the previous one, which TearDown puts back before the base
        // fixture is taken down.
        before_hook = fileutils_setdialoghook(answer);
        g_answer.clear();
        g_offered.clear();
        fs::create_directories(dir + "/out");
    }
    void TearDown() override {
        fileutils_setdialoghook(before_hook);
        DeviceProject::TearDown();
    }
    // Project Song with the given top-level patchers and a data file beside them.
    t_project* song(const std::vector<std::string>& tops, long kind) {
        std::string items;
        for (const std::string& t : tops) {
            write(dir + "/Song/patchers/" + t, kPatcher);
            // A comma goes before every item but the first, so one patcher gives a single entry,
            // two give a valid list and none gives an empty "patchers" dictionary.
            items += (items.empty() ? "" : ", ") + ("\"" + t + "\" : { \"kind\" : \"patcher\", \"local\" : 1, \"toplevel\" : 1 }");
        }
        write(dir + "/Song/data/notes.json", "{}");
        write(dir + "/Song/Song.kelproj", "{ \"name\" : \"Song\", \"autoorganize\" : 0, \"readonly\" : 0, \"bkldtype\" : " +
                                              std::to_string(kind) + ", \"contents\" : { \"patchers\" : { " + items +
                                              " }, \"data\" : { \"notes.json\" : { \"kind\" : \"json\", \"local\" : 1 } } } }");
        return project_new(gensym("Song"), folder(dir + "/Song"), 1);
    }
};

TEST_F(DeviceExport, OnlyAProjectWithOneTopLevelPatcherAndADeviceKindExports) {
    const long audio = (long)KEL_FOURCC('a', 'a', 'a', 'a');
    struct Case {
        std::vector<std::string> tops;
        long kind;
        const char* error;
    };
    // Each case breaks one condition: the first two have a valid kind and the wrong number of
    // patchers (two, then none), the third has one patcher and kind 0, which means none is set.
    const Case cases[] = {
        {{"a.kelpat", "b.kelpat"}, audio, "Project needs to have exactly one top-level patcher."},
        {{}, audio, "Project needs to have exactly one top-level patcher."},
        {{"a.kelpat"}, 0, "Please define a Kel for Rovi device type in the Project Inspector"},
    };
    g_answer = dir + "/out/Song.bkld";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        posts.clear();
        // The project folder is built anew for each case, so patchers of the previous one are not
        // left beside the new project file.
        fs::remove_all(dir + "/Song");
        t_project* x = song(c.tops, c.kind);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(project_do_exportbkld(x), -1);
        EXPECT_TRUE(posts.contains(c.error));
        // SetUp empties g_offered and the hook fills it when the panel is asked, so an empty value
        // shows that the panel was not reached.
        EXPECT_TRUE(g_offered.empty()) << "refused before the save panel";
        EXPECT_FALSE(fs::exists(dir + "/out/Song.bkld"));
        object_free(x);
    }
}

TEST_F(DeviceExport, TheTopLevelPatcherBecomesAFrozenDeviceCarryingTheRestOfTheProject) {
    t_project* x = song({"song.kelpat"}, (long)KEL_FOURCC('i', 'i', 'i', 'i'));
    ASSERT_NE(x, nullptr);
    // This changes the project in memory only. The text turns up in the exported device later,
    // while the project file stays as it was, so the export reads the live project.
    x->browsertext = gensym("strings");
    // A cancelled panel writes nothing.
    EXPECT_EQ(project_do_exportbkld(x), 0);
    // The cancelled export above returned 0, like a finished one; only a refusal gives -1. Callers
    // cannot tell from the result whether a file was written.
    EXPECT_EQ(g_offered, "Song.bkld");
    EXPECT_FALSE(fs::exists(dir + "/out/Song.bkld"));

    g_answer = dir + "/out/Song.bkld";
    const std::string project_file = slurp(dir + "/Song/Song.kelproj");
    EXPECT_EQ(project_do_exportbkld(x), 0);
    // Pending work runs before the project file is compared, so a late write would be noticed too.
    pump();
    EXPECT_EQ(slurp(dir + "/Song/Song.kelproj"), project_file) << "the device's project writes no project file";
    EXPECT_FALSE(fs::exists(dir + "/Song/Song.bkld.kelproj"));
    EXPECT_TRUE(posts.contains("freezing device..."));
    EXPECT_TRUE(posts.contains("freeze complete"));
    std::string kind;
    t_dictionary* doc = device_document(dir + "/out/Song.bkld", &kind);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(kind, "iiii");
    t_dictionary* contents = sub(sub(sub(doc, "patcher"), "project"), "contents");
    ASSERT_NE(contents, nullptr);
    EXPECT_NE(sub(sub(contents, "data"), "notes.json"), nullptr) << "the project's other files go with the device";
    EXPECT_EQ(sub(sub(contents, "patchers"), "song.kelpat"), nullptr) << "the top-level patcher is the device itself";
    object_free(doc);
    EXPECT_EQ(loader_findtoplevelwindow("song.kelpat", folder(dir + "/Song/patchers")), nullptr) << "the loaded patcher is freed";

    t_jpatcher* device = jpatcher_load_device("Song.bkld", folder(dir + "/out"));
    ASSERT_NE(device, nullptr);
    t_project* y = project_of(device);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->bkldtype, KEL_FOURCC('i', 'i', 'i', 'i'));
    EXPECT_EQ(y->browsertext, gensym("strings"));
    // The one item is notes.json, which went through the freeze, the device file and the new load.
    EXPECT_EQ(project_getnumitems(y, project_find_cat(gensym("json"))), 1);
    object_free(device);
    object_free(x);
}

TEST_F(DeviceExport, ADeviceSnapshotPacksTheDeviceFileUnderTheSnapshotsName) {
    write_device(dir + "/dev/Bass.bkld", "aaaa", kPatcher);
    t_jpatcher* p = jpatcher_load_device("Bass.bkld", folder(dir + "/dev"));
    ASSERT_NE(p, nullptr);
    t_project* x = project_of(p);
    std::tm when{};
    // Years count from 1900 and months from 0, so 126 and 0 mean January 2026. The single-digit
    // fields check the padding: the stamp must read 20260105_090307.
    when.tm_year = 126;
    when.tm_mon = 0;
    when.tm_mday = 5;
    when.tm_hour = 9;
    when.tm_min = 3;
    when.tm_sec = 7;
    g_answer = dir + "/out/Bass_20260105_090307.bkld.zip";
    pump();   // the device learns its folder
    EXPECT_EQ(project_snapshot(x, &when), 0);
    EXPECT_EQ(g_offered, "Bass_20260105_090307.bkld.zip");
    std::vector<kelzip::Entry> entries;
    std::string why, bytes;
    ASSERT_TRUE(kelzip::list(g_answer, entries, why)) << why;
    ASSERT_EQ(entries.size(), 1u);
    // The packed file has the name of the archive without ".zip", not the device's own name
    // Bass.bkld.
    EXPECT_EQ(entries[0].name, "Bass_20260105_090307.bkld");
    ASSERT_TRUE(kelzip::read(g_answer, entries[0].name, bytes, 1 << 20, why)) << why;
    EXPECT_EQ(bytes, slurp(dir + "/dev/Bass.bkld"));

    // A device file cut short inside its patcher chunk makes no snapshot.
    std::string whole = slurp(dir + "/dev/Bass.bkld");
    // Only the last three bytes are lost, so the beginning of the file still looks like a device
    // and the damage shows only when the chunk is read to its end.
    write(dir + "/dev/Bass.bkld", whole.substr(0, whole.size() - 3));
    // The archive of the first snapshot is removed, so the last check can only see a file made by
    // the failing one.
    fs::remove(g_answer);
    EXPECT_EQ(project_snapshot(x, &when), -1);
    EXPECT_TRUE(posts.contains("Bass.bkld: could not create device project snapshot"));
    EXPECT_FALSE(fs::exists(g_answer));
    object_free(p);
}

}  // namespace
