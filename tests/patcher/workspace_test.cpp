// The workspace of open documents: data by name, the restore depth, the quit copy;
// the workspace file written beside the editor logs and read back to reopen a
// document and replay its log; damaged and crafted workspace files.
#include "patcher_env.h"

#include "patcher/kel_controller.h"
#include "patcher/kel_fileload.h"
#include "patcher/kel_workspace.h"

#include "files/kel_path.h"
#include "sched/kel_qelem.h"
#include "data/hashtab.h"
#include "tests/support/plug_host.h"
#include "sched/kel_sched.h"

#include <unistd.h>


#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

using namespace kptest;
namespace fs = std::filesystem;

namespace {

const char* const kDoc = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kptest_add 1","id":"obj-1","patching_rect":[10,10,60,22]}},
 {"box":{"kelclass":"newobj","text":"kptest_sink","id":"obj-2","patching_rect":[10,110,60,22]}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

t_jbox* B(t_jpatcher* p, int i) { return jpatcher_getboxfromid(p, gensym(("obj-" + std::to_string(i)).c_str())); }


class Workspace : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        home = std::make_unique<DataHome>(std::string("workspace-") +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        root = home->root;
        write_file(root + "/doc.json", kDoc);
    }
    void TearDown() override {
        sched_dequeue();
        home.reset();
    }
    short folder() const { return path_new_fromposix(root.c_str()); }
    std::string wsfile() const { return root + "/data/kel/workspace.json"; }
    std::pair<t_jpatcher*, t_jpatcher*> two_changed();
    std::unique_ptr<DataHome> home;
    std::string root;
};

} // namespace

TEST_F(Workspace, DataByNameRestoreDepthAndTheQuitCopy) {
    t_object* w = kelworkspace_new();
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("x"), 1);
    EXPECT_EQ(kelworkspace_adddata(w, gensym("abc"), d), 0);
    t_dictionary* got = nullptr;
    EXPECT_EQ(kelworkspace_getdata(w, gensym("abc"), &got), 0);
    EXPECT_EQ(got, d);
    EXPECT_NE(kelworkspace_getdata(w, gensym("ABC"), &got), 0);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(kelworkspace_getdata(w, gensym("abc"), nullptr), -1);
    kelworkspace_removedata(w, gensym("abc"));
    EXPECT_NE(kelworkspace_getdata(w, gensym("abc"), &got), 0);
    // Names past the key's length share the key.
    std::string longname(200, 'n');
    kelworkspace_adddata(w, gensym((longname + "1").c_str()), dictionary_new());
    EXPECT_EQ(kelworkspace_getdata(w, gensym((longname + "2").c_str()), &got), 0);
    // Clients are never kept.
    t_jpatcher* p = load_string(kDoc);
    kelworkspace_addclient(w, p);
    EXPECT_FALSE(kelworkspace_hasclient(w, p));
    object_free(p);
    // Restores nest.
    EXPECT_FALSE(kelworkspace_inside_restore(w, nullptr));
    kelworkspace_set_inside_restore(w, 1);
    kelworkspace_set_inside_restore(w, 1);
    kelworkspace_set_inside_restore(w, 0);
    char announce = 5;
    EXPECT_TRUE(kelworkspace_inside_restore(w, &announce));
    EXPECT_EQ(announce, 0);
    kelworkspace_set_inside_restore(w, 0);
    EXPECT_FALSE(kelworkspace_inside_restore(w, nullptr));
    // Two might-quit notices keep the newer copy; a cancelled quit keeps none.
    kelworkspace_notifymightquit(w);
    t_dictionary* first = kelworkspace_getquitcopy(w);
    ASSERT_NE(first, nullptr);
    kelworkspace_adddata(w, gensym("later"), dictionary_new());
    kelworkspace_notifymightquit(w);
    t_dictionary* second = kelworkspace_getquitcopy(w);
    ASSERT_NE(second, nullptr);
    t_dictionary* later = nullptr;
    EXPECT_EQ(dictionary_getdictionary(second, gensym("kelworkspacedata-later"), (t_object**)&later), 0);
    kelworkspace_notifyquitcancelled(w);
    EXPECT_EQ(kelworkspace_getquitcopy(w), nullptr);
    kelworkspace_free(w);
    EXPECT_EQ(kelworkspace_getglobal(), kelworkspace_getglobal());
}

TEST_F(Workspace, TheFileReopensADocumentAndReplaysItsLog) {
    t_jpatcher* p = jpatcher_load("doc.json", folder());
    ASSERT_NE(p, nullptr);
    t_object* c = jpatcher_get_controller(p);
    t_atom a;
    atom_setobj(&a, B(p, 2));
    jpatchercontroller_moveboxes(c, 1, &a, nullptr, 40, 40);
    jpatchercontroller_entertext(c, B(p, 1), "kptest_add 8");
    sched_dequeue();   // the log, then the workspace file
    sched_dequeue();
    ASSERT_TRUE(fs::exists(wsfile()));
    std::string ws = read_file(wsfile());
    EXPECT_NE(ws.find(root + "/doc.json"), std::string::npos) << ws;
    EXPECT_NE(ws.find("\"logfilename\""), std::string::npos);
    EXPECT_NE(ws.find("\"savedserialnumber\""), std::string::npos);
    std::string at_crash = document_json(p);
    // The crash: neither file is touched again.
    char log[512] = "";
    jpatchercontroller_getlogfilepath(c, nullptr, log);
    std::string logpath = std::string(jpatchercontroller_geteditorlogsfolder()) + "/" + log;
    std::string logtext = read_file(logpath);
    object_free(p);
    sched_dequeue();
    EXPECT_FALSE(fs::exists(wsfile())) << "with no unsaved document the file goes";
    write_file(logpath, logtext);
    write_file(wsfile(), ws);

    EXPECT_EQ(kelworkspace_restorefile(), 1);
    t_jpatcher* q = (t_jpatcher*)loader_findtoplevelwindow("doc.json", folder());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(document_json(q), at_crash);
    EXPECT_TRUE(jpatcher_getdirty(q));
    sched_dequeue();
    EXPECT_TRUE(fs::exists(wsfile())) << "the restored document is still unsaved";
    // Undone back to its file, the document needs no recovery any more.
    t_object* qc = jpatcher_get_controller(q);
    while (jpatchercontroller_canundo(qc)) jpatchercontroller_undo(qc);
    sched_dequeue();
    sched_dequeue();
    EXPECT_FALSE(fs::exists(logpath));
    EXPECT_FALSE(fs::exists(wsfile()));
    object_free(q);
}

TEST_F(Workspace, DamagedOrCraftedFilesOpenWhatTheyCanAndSaySo) {
    std::string logs = jpatchercontroller_geteditorlogsfolder();
    write_file(root + "/data/kel/victim.txt", "keep me");
    struct Bad {
        const char* what;
        std::string text;
        long restored;
        const char* line;
    };
    std::string doc = root + "/doc.json";
    const Bad bad[] = {
        {"not JSON", "{{{", 0, "workspace file"},
        {"no workspace", "{\"other\":1}", 0, "workspace file"},
        {"missing document", R"({"kelworkspace":{"documents":[{"filepath":"/nonexistent/x.kelpat"}]}})", 0,
         "crash recovery: patcher no longer exists at path [/nonexistent/x.kelpat]"},
        {"relative path", R"({"kelworkspace":{"documents":[{"filepath":"doc.json"}]}})", 0, "no longer exists"},
        {"a log name outside the logs folder",
         R"({"kelworkspace":{"documents":[{"filepath":")" + doc + R"(","logfilename":"../victim.txt"}]}})", 1,
         "ignored the editor log name [../victim.txt]"},
        {"entries that are not documents", R"({"kelworkspace":{"documents":[1,"x",[2]]}})", 0, "were skipped"},
    };
    for (const Bad& k : bad) {
        SCOPED_TRACE(k.what);
        write_file(wsfile(), k.text);
        Capture cap;
        EXPECT_EQ(kelworkspace_restorefile(), k.restored);
        EXPECT_TRUE(cap.has(k.line)) << cap.all();
        if (t_object* q = loader_findtoplevelwindow("doc.json", folder())) object_free(q);
    }
    EXPECT_EQ(read_file(root + "/data/kel/victim.txt"), "keep me");
    // Throwing an old entry away deletes plain log names only.
    write_file(logs + "/stack-1.log", "{}");
    t_dictionary* entry = dictionary_fromjson(R"({"logfilename":"stack-1.log",
        "subpatchers":{"obj-1":{"logfilename":"../victim.txt"},"obj-2":{"logfilename":"/etc/hostname"}}})");
    jpatcher_cleanupoldworkspace(entry);
    object_free(entry);
    EXPECT_FALSE(fs::exists(logs + "/stack-1.log"));
    EXPECT_EQ(read_file(root + "/data/kel/victim.txt"), "keep me");
    EXPECT_TRUE(fs::exists("/etc/hostname"));
}

TEST_F(Workspace, EntriesNameOnlyWhatARestoreNeeds) {
    // An untitled clean patcher writes nothing; dirty, it writes its name and its part.
    t_jpatcher* p = load_string(kDoc);
    p->name = gensym("Untitled3");
    t_dictionary* d = dictionary_new();
    EXPECT_EQ(jpatcher_getkelworkspacedata(p, d), -1);
    t_object* c = jpatcher_get_controller(p);
    t_atom a;
    atom_setobj(&a, B(p, 1));
    jpatchercontroller_moveboxes(c, 1, &a, nullptr, 1, 1);
    ASSERT_EQ(jpatcher_getkelworkspacedata(p, d), 0);
    t_symbol* name = nullptr;
    EXPECT_EQ(dictionary_getsym(d, gensym("name"), &name), 0);
    EXPECT_EQ(name, gensym("Untitled3"));
    EXPECT_TRUE(dictionary_hasentry(d, gensym("savedserialnumber")));
    EXPECT_FALSE(dictionary_hasentry(d, gensym("filepath")));
    object_free(d);
    // Restoring an untitled entry makes a patcher of that name.
    t_dictionary* e = dictionary_fromjson(R"({"name":"Untitled7","savedserialnumber":0})");
    t_jpatcher* q = jpatcher_restorefromkelworkspace(e, 1);
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(jpatcher_get_name(q)->s_name, "Untitled7");
    EXPECT_FALSE(kelworkspace_inside_restore(kelworkspace_getglobal(), nullptr));
    object_free(e);
    object_free(q);
    object_free(p);
    // Two entries for one file: the second opens a second copy.
    write_file(wsfile(), R"({"kelworkspace":{"documents":[{"filepath":")" + root + R"(/doc.json"},{"filepath":")" + root +
                             R"(/doc.json"}]}})");
    EXPECT_EQ(kelworkspace_restorefile(), 2);
    int copies = 0;
    while (t_object* o = loader_findtoplevelwindow("doc.json", folder())) {
        object_free(o);
        copies++;
    }
    EXPECT_EQ(copies, 2);
}

namespace {
long find_sub(t_jpatcher* p, void* arg) {
    if (jpatcher_get_box(p)) *(t_jpatcher**)arg = p;
    return 0;
}
t_jpatcher* sub_of(t_jpatcher* p) {
    t_jpatcher* sub = nullptr;
    jpatcher_traverse(p, find_sub, &sub, nullptr);
    return sub;
}
} // namespace

TEST_F(Workspace, ASubpatchersEditsComeBackUnderItsBoxPath) {
    write_file(root + "/outer.json", R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"p inner","id":"obj-1","patching_rect":[10,10,60,22],
  "patcher":{"boxes":[{"box":{"kelclass":"newobj","text":"kptest_add 1","id":"obj-1","patching_rect":[5,5,60,22]}}],
             "lines":[]}}}],"lines":[]}})");
    t_jpatcher* p = jpatcher_load("outer.json", folder());
    ASSERT_NE(p, nullptr);
    t_jpatcher* sub = sub_of(p);
    ASSERT_NE(sub, nullptr);
    t_object* sc = jpatcher_get_controller(sub);
    t_atom a;
    atom_setobj(&a, jpatcher_getboxfromid(sub, gensym("obj-1")));
    jpatchercontroller_moveboxes(sc, 1, &a, nullptr, 70, 0);
    sched_dequeue();
    t_dictionary* entry = dictionary_new();
    ASSERT_EQ(jpatcher_getkelworkspacedata(p, entry), 0);
    t_dictionary* subs = nullptr;
    ASSERT_EQ(dictionary_getdictionary(entry, gensym("subpatchers"), (t_object**)&subs), 0);
    EXPECT_TRUE(dictionary_hasentry(subs, jpatcher_get_boxpath(sub)));
    std::string at_crash = document_json(p);
    char log[512] = "";
    jpatchercontroller_getlogfilepath(sc, nullptr, log);
    std::string logpath = std::string(jpatchercontroller_geteditorlogsfolder()) + "/" + log;
    std::string text = read_file(logpath);
    object_free(p);
    write_file(logpath, text);

    t_jpatcher* q = jpatcher_restorefromkelworkspace(entry, 1);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(document_json(q), at_crash);
    EXPECT_TRUE(jpatcher_getdirty(q)) << "the subpatcher's unsaved step makes its document dirty";
    object_free(entry);
    object_free(q);
}

TEST_F(Workspace, AHostedPatcherWritesNothingAndATemplateIsNamed) {
    t_jpatcher* p = load_string(kDoc);
    p->name = gensym("Untitled4");
    t_object* c = jpatcher_get_controller(p);
    t_atom a;
    atom_setobj(&a, B(p, 1));
    jpatchercontroller_moveboxes(c, 1, &a, nullptr, 1, 1);   // dirty
    // A host stands for the patcher: no entry of its own.
    jpatcher_setassoc(p, (t_object*)p);
    t_dictionary* d = dictionary_new();
    EXPECT_EQ(jpatcher_getkelworkspacedata(p, d), -1);
    EXPECT_EQ(dictionary_getentrycount(d), 0);
    jpatcher_setassoc(p, nullptr);
    // Made from a template, an untitled patcher names it even when clean.
    std::string tmpl = root + "/Dark.kelpat";
    write_file(tmpl, R"({"patcher":{}})");
    t_string* s = string_new(tmpl.c_str());
    object_obex_store((t_object*)p, gensym("##template_file_pathname##"), (t_object*)s);
    jpatchercontroller_undo(c);   // clean again
    ASSERT_EQ(jpatcher_getkelworkspacedata(p, d), 0);
    t_symbol* named = nullptr;
    EXPECT_EQ(dictionary_getsym(d, gensym("template_file_pathname"), &named), 0);
    EXPECT_EQ(named, gensym(tmpl.c_str()));
    EXPECT_FALSE(dictionary_hasentry(d, gensym("name")));
    // Restored, a template that gives no patcher of its own leaves an empty one.
    t_jpatcher* q = jpatcher_restorefromkelworkspace(d, 1);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(jpatcher_get_count(q), 0);
    object_free(q);
    object_free(d);
    object_obex_store((t_object*)p, gensym("##template_file_pathname##"), nullptr);
    object_free(p);
}

namespace {
long lines_with(const Capture& cap, const std::string& part) {
    long n = 0;
    for (const std::string& l : cap.lines) n += l.find(part) != std::string::npos;
    return n;
}
std::string log_of(t_jpatcher* p) {
    char log[512] = "";
    jpatchercontroller_getlogfilepath(jpatcher_get_controller(p), nullptr, log);
    return *log ? std::string(jpatchercontroller_geteditorlogsfolder()) + "/" + log : "";
}
} // namespace

// doc.json and second.json, each with a box moved and its log and the workspace file written.
std::pair<t_jpatcher*, t_jpatcher*> Workspace::two_changed() {
    write_file(root + "/second.json", kDoc);
    std::pair<t_jpatcher*, t_jpatcher*> docs{jpatcher_load("doc.json", folder()), jpatcher_load("second.json", folder())};
    for (t_jpatcher* p : {docs.first, docs.second}) {
        if (!p) continue;
        t_atom a;
        atom_setobj(&a, B(p, 1));
        jpatchercontroller_moveboxes(jpatcher_get_controller(p), 1, &a, nullptr, 5, 5);
    }
    sched_dequeue();
    sched_dequeue();
    return docs;
}

// A full disk: the failed writes are said once each and tried again; the files left
// are whole older ones, and once there is room the newest state is written.
TEST_F(Workspace, AFailedWriteIsSaidOnceAndTriedAgainUntilItSucceeds) {
    write_file(root + "/second.json", kDoc);
    t_jpatcher* p = jpatcher_load("doc.json", folder());
    ASSERT_NE(p, nullptr);
    t_object* c = jpatcher_get_controller(p);
    t_atom a;
    atom_setobj(&a, B(p, 2));
    jpatchercontroller_moveboxes(c, 1, &a, nullptr, 40, 40);
    sched_dequeue();
    sched_dequeue();
    std::string logpath = log_of(p), logtext = read_file(logpath), ws = read_file(wsfile());
    ASSERT_FALSE(logtext.empty());
    ASSERT_FALSE(ws.empty());
    t_jpatcher* q = nullptr;
    {
        Capture cap;
        FileSizeLimit full(16);
        for (int i = 0; i < 5; i++) {
            jpatchercontroller_entertext(c, B(p, 1), ("kptest_add " + std::to_string(10 + i)).c_str());
            sched_dequeue();
        }
        // A second document's new log makes the workspace file change.
        q = jpatcher_load("second.json", folder());
        ASSERT_NE(q, nullptr);
        atom_setobj(&a, B(q, 1));
        jpatchercontroller_moveboxes(jpatcher_get_controller(q), 1, &a, nullptr, 5, 5);
        sched_dequeue();
        sched_dequeue();
        EXPECT_EQ(lines_with(cap, "could not be written"), 3) << cap.all();   // each file once
        EXPECT_EQ(lines_with(cap, "crash recovery: the editor log " + logpath.substr(logpath.rfind('/') + 1)), 1) << cap.all();
        EXPECT_EQ(lines_with(cap, "crash recovery: the workspace file " + wsfile() + " could not be written"), 1)
            << cap.all();
        EXPECT_EQ(kelworkspace_writefailed(), 1);
        EXPECT_EQ(read_file(logpath), logtext) << "the older log stays whole";
        EXPECT_EQ(read_file(wsfile()), ws) << "the older workspace file stays whole";
    }
    Capture cap;
    // There is room again: the retries write the newest state without another edit.
    double now = 0;
    clock_getftime(&now);
    for (int i = 0; i < 30 && (kelworkspace_writefailed() || read_file(logpath) == logtext); i++) {
        scheduler_run(scheduler_getglobal(), now + 250.0 * (i + 1));
        sched_dequeue();
        sched_dequeue();
    }
    EXPECT_EQ(kelworkspace_writefailed(), 0) << cap.all();
    EXPECT_NE(read_file(logpath).find("kptest_add 14"), std::string::npos);
    EXPECT_NE(read_file(wsfile()).find(root + "/second.json"), std::string::npos);
    EXPECT_TRUE(cap.has("is written again")) << cap.all();
    object_free(q);
    object_free(p);
}

// A quit removes from the file only the documents it saved or discarded: one that it
// neither saved nor discarded keeps its entry and its log for the next start.
TEST_F(Workspace, AQuitKeepsOnlyTheDocumentsItDidNotSaveOrDiscard) {
    auto [kept, discarded] = two_changed();
    ASSERT_TRUE(kept && discarded);
    std::string keptlog = log_of(kept), droppedlog = log_of(discarded);
    ASSERT_NE(read_file(wsfile()).find(root + "/second.json"), std::string::npos);
    t_object* w = kelworkspace_getglobal();
    kelworkspace_notifymightquit(w);
    kelworkspace_notifydiscarded(discarded);   // "Don't Save"
    object_free(discarded);
    object_free(kept);   // freed without a word, as a headless quit frees its documents
    sched_dequeue();
    kelworkspace_notifywillquit(w);
    std::string ws = read_file(wsfile());
    EXPECT_NE(ws.find(root + "/doc.json"), std::string::npos) << ws;
    EXPECT_EQ(ws.find(root + "/second.json"), std::string::npos) << ws;
    EXPECT_TRUE(fs::exists(keptlog));
    EXPECT_FALSE(fs::exists(droppedlog));
    // The process would end here; the tests after this one go on as a run whose quit was cancelled.
    kelworkspace_notifymightquit(w);
    kelworkspace_notifyquitcancelled(w);
    fs::remove(keptlog);
}

// A document that closes leaves the file at once: a crash just after must not bring back
// what the person closed.
TEST_F(Workspace, AClosedDocumentLeavesTheFileAtOnce) {
    auto [open, closed] = two_changed();
    ASSERT_TRUE(open && closed);
    ASSERT_NE(read_file(wsfile()).find(root + "/second.json"), std::string::npos);
    object_free(closed);   // no event passes before the check
    std::string ws = read_file(wsfile());
    EXPECT_EQ(ws.find(root + "/second.json"), std::string::npos) << ws;
    EXPECT_NE(ws.find(root + "/doc.json"), std::string::npos) << ws;
    object_free(open);
    sched_dequeue();
    EXPECT_FALSE(fs::exists(wsfile()));
}

// The application object points at the global workspace without owning it: shut down (a
// quit task) and made again, the new one takes the key, and nothing is freed twice.
TEST_F(Workspace, AWorkspaceShutDownAndMadeAgainReplacesTheApplicationsPointer) {
    struct App {
        t_object ob;
    };
    static t_class* c = [] {
        t_class* k = class_new("workspacetest_app", nullptr, nullptr, sizeof(App), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    t_object* saved = (t_object*)gensym("kel")->s_thing;
    t_object* app = (t_object*)object_alloc(c);
    gensym("kel")->s_thing = app;
    kelworkspace_shutdown();   // whatever an earlier test left
    t_object* first = kelworkspace_getglobal();
    t_object* held = nullptr;
    ASSERT_EQ(object_obex_lookup(app, gensym("workspace"), &held), 0);
    EXPECT_EQ(held, first);
    kelworkspace_shutdown();
    EXPECT_NE(object_obex_lookup(app, gensym("workspace"), &held), 0) << "the key of a freed workspace stays";
    t_object* second = kelworkspace_getglobal();
    ASSERT_EQ(object_obex_lookup(app, gensym("workspace"), &held), 0);
    EXPECT_EQ(held, second);
    object_free(app);   // must not free the workspace
    EXPECT_TRUE(object_valid(second));
    EXPECT_EQ(kelworkspace_getglobal(), second);
    gensym("kel")->s_thing = saved;
}

TEST_F(Workspace, ADevicesEntryWaitsUntilTheHostOpensTheDevice) {
    // A patcher inside the partner host says so in its entry.
    t_jpatcher* dev = load_string(kDoc);
    kelsupport::plug_into((t_object*)dev, kelsupport::plugdevice_new("roviowner"), nullptr);
    dev->name = gensym("Untitled9");
    t_atom a;
    atom_setobj(&a, B(dev, 1));
    jpatchercontroller_moveboxes(jpatcher_get_controller(dev), 1, &a, nullptr, 1, 1);
    t_dictionary* d = dictionary_new();
    ASSERT_EQ(jpatcher_getkelworkspacedata(dev, d), 0);
    t_atom_long rovi = 0;
    EXPECT_EQ(dictionary_getlong(d, gensym("roviowner"), &rovi), 0);
    EXPECT_EQ(rovi, 1);
    object_free(d);
    object_free(dev);
    t_jpatcher* plain = load_string(kDoc);
    plain->name = gensym("Untitled10");
    atom_setobj(&a, B(plain, 1));
    jpatchercontroller_moveboxes(jpatcher_get_controller(plain), 1, &a, nullptr, 1, 1);
    d = dictionary_new();
    ASSERT_EQ(jpatcher_getkelworkspacedata(plain, d), 0);
    EXPECT_FALSE(dictionary_hasentry(d, gensym("roviowner")));
    object_free(d);
    object_free(plain);

    // A device that is not open: nothing opens, the entry waits under its file or title.
    t_object* w = kelworkspace_getglobal();
    std::string elsewhere = root + "/device.json";
    write_file(elsewhere, kDoc);
    struct Waiting {
        const char* what;
        std::string json;
        std::string key;
    };
    const Waiting waiting[] = {
        {"by title", R"({"roviowner":1,"title":"Bass Device","savedserialnumber":0})", "Bass Device"},
        {"by file", R"({"roviowner":1,"filepath":")" + elsewhere + R"(","title":"Lead"})", elsewhere},
    };
    for (const Waiting& k : waiting) {
        SCOPED_TRACE(k.what);
        t_dictionary* e = dictionary_fromjson(k.json.c_str());
        Capture cap;
        EXPECT_EQ(jpatcher_restorefromkelworkspace(e, 1), nullptr);
        object_free(e);   // the workspace keeps a copy of its own
        EXPECT_TRUE(cap.has("Edits to KFR device will be recovered when edited (device is at " + k.key + ")"))
            << cap.all();
        t_dictionary* kept = nullptr;
        ASSERT_EQ(kelworkspace_getdata(w, gensym(k.key.c_str()), &kept), 0);
        EXPECT_TRUE(dictionary_hasentry(kept, gensym("roviowner")));
        EXPECT_EQ(loader_findtoplevelwindow("device.json", folder()), nullptr);
    }

    // The host opens the device with the key: the kept entry is applied once and goes.
    t_hashtab* proto = hashtab_new(0);
    hashtab_storesym(proto, gensym("kelworkspace_restore_key"), gensym("Bass Device"));
    std::string text = kDoc;
    t_jpatcher* opened = lowload_jpatcher_frombuffer_withobexprototype(gensym("device-1"), text.c_str(),
                                                                      long(text.size()), proto);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->title, gensym("Bass Device"));
    t_dictionary* gone = nullptr;
    EXPECT_NE(kelworkspace_getdata(w, gensym("Bass Device"), &gone), 0);
    // Like every entry of the prototype, the key is the patcher's too.
    t_symbol* copied = nullptr;
    EXPECT_EQ(object_obex_lookupsym(opened, gensym("kelworkspace_restore_key"), &copied), 0);
    EXPECT_EQ(copied, gensym("Bass Device"));
    // Opened again under the same key, nothing is left to apply.
    t_jpatcher* again = lowload_jpatcher_frombuffer_withobexprototype(gensym("device-2"), text.c_str(),
                                                                     long(text.size()), proto);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->title ? again->title->s_name : "", "");
    object_free(again);
    object_free(opened);
    object_free(proto);

    // A device whose patcher is open already gets the entry itself: no second copy.
    t_jpatcher* open = (t_jpatcher*)fileload("device.json", folder());
    ASSERT_NE(open, nullptr);
    t_dictionary* e = dictionary_fromjson(
        (R"({"roviowner":1,"filepath":")" + elsewhere + R"(","title":"Lead Device"})").c_str());
    EXPECT_EQ(jpatcher_restorefromkelworkspace(e, 1), open);
    object_free(e);
    EXPECT_EQ(open->title, gensym("Lead Device"));
    object_free(open);
    EXPECT_EQ(loader_findtoplevelwindow("device.json", folder()), nullptr);
    kelworkspace_removedata(w, gensym(elsewhere.c_str()));
}
