// The editor log: written after steps that separate a patcher from its saved state,
// gone when it is back there, replayed onto the patcher as loaded from its file (steps
// made after the save redone, steps undone past it undone again); the "undo"
// dictionary round trip; damaged logs and crafted log names.
#include "patcher_env.h"

#include "patcher/kel_controller.h"

#include "files/kel_path.h"
#include "sched/kel_qelem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace kptest;
namespace fs = std::filesystem;

namespace {

// Three boxes in a chain, obj-1 to obj-2 to obj-3, stacked 50 apart from y 10. The tests find
// boxes by these ids and compare whole documents against what this text loads as, so changing an
// id, a cord or a position changes their expected results.
const char* const kDoc = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kptest_add 1","id":"obj-1","patching_rect":[10,10,60,22]}},
 {"box":{"kelclass":"newobj","text":"kptest_add 2","id":"obj-2","patching_rect":[10,60,60,22]}},
 {"box":{"kelclass":"newobj","text":"kptest_sink","id":"obj-3","patching_rect":[10,110,60,22]}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
          {"patchline":{"source":["obj-2",0],"destination":["obj-3",0]}}]}})";

// The box is looked up by id on each call, so B(p, 2) still finds it after an edit that may have
// replaced the box behind that id.
t_jbox* B(t_jpatcher* p, int i) { return jpatcher_getboxfromid(p, gensym(("obj-" + std::to_string(i)).c_str())); }


// The buffer starts out empty, so a controller without a log gives "". The tests read that as "no
// log".
std::string logname(t_object* c) {
    char name[512] = "";
    jpatchercontroller_getlogfilepath(c, nullptr, name);
    return name;
}

// Each test gets a data home named after itself, so logs left by one test can't be found by
// another. The document is written anew into that home before each test.
class EditorLog : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        home = std::make_unique<DataHome>(std::string("editorlog-") +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        root = home->root;
        file = root + "/doc.kelpat";
        write_file(file, kDoc);
    }
    void TearDown() override {
        // Log writing is deferred to the scheduler queue, so what is still queued runs while the
        // home folder exists.
        sched_dequeue();
        home.reset();
    }
    std::string logs() const { return root + "/data/kel/editor-logs"; }
    // Each call loads the file again and gives a separate patcher with its own controller, in the
    // state last saved to disk.
    t_jpatcher* open_doc() {
        std::string folder = root;
        return jpatcher_load("doc.kelpat", path_new_fromposix(folder.c_str()));
    }
    // A crash: the log stays where it is while the patcher goes.
    std::string crash(t_jpatcher* p) {
        std::string name = logname(jpatcher_get_controller(p));
        // The text has to be read before the patcher is freed, because its controller deletes the
        // log as it goes. The same bytes are then put back under the same name.
        std::string text = read_file(logs() + "/" + name);
        object_free(p);
        write_file(logs() + "/" + name, text);
        return name;
    }
    std::unique_ptr<DataHome> home;
    std::string root, file;
};

} // namespace

TEST_F(EditorLog, UnsavedStepsAreLoggedAndReplayedOntoTheSavedDocument) {
    t_jpatcher* p = open_doc();
    ASSERT_NE(p, nullptr);
    t_object* c = jpatcher_get_controller(p);
    t_atom a;
    atom_setobj(&a, B(p, 1));
    // The first of four steps. The move takes obj-1 from 10,10 to 110,15.
    jpatchercontroller_moveboxes(c, 1, &a, nullptr, 100, 5);
    jpatchercontroller_entertext(c, B(p, 2), "kptest_add 40");
    atom_setobj(&a, B(p, 3));
    jpatchercontroller_removeobjects(c, 1, &a);
    jpatchercontroller_connectobjects(c, B(p, 1), 0, B(p, 2), 1, nullptr);
    sched_dequeue();   // the log is written after the current event
    std::string name = logname(c);
    ASSERT_TRUE(jpatchercontroller_islogfilename(name.c_str())) << name;
    ASSERT_TRUE(fs::exists(logs() + "/" + name));
    std::string text = read_file(logs() + "/" + name);
    EXPECT_NE(text.find("\"undostack\""), std::string::npos);
    // No step was undone, so the log has nothing to list for redoing.
    EXPECT_EQ(text.find("\"redostack\""), std::string::npos);
    // Users outside the owner and group get no access to the logs folder.
    EXPECT_EQ(fs::status(logs()).permissions() & fs::perms::others_all, fs::perms::none);
    std::string at_crash = document_json(p);
    crash(p);

    t_jpatcher* q = open_doc();
    t_object* qc = jpatcher_get_controller(q);
    // The log is named first and replayed second: the restore works from the file the controller
    // has been given.
    ASSERT_EQ(jpatchercontroller_setlogfilename(qc, name.c_str()), 0);
    jpatchercontroller_restorependingchanges(qc);
    EXPECT_EQ(document_json(q), at_crash);
    EXPECT_TRUE(jpatcher_getdirty(q));
    // One step for each edit above: move, new text, removal, connection. The replay keeps them
    // apart instead of merging them into one.
    EXPECT_EQ(undomanager_undocount(jpatchercontroller_getundomanager(qc)), 4);
    // The replayed steps undo like any other, back to the saved document.
    while (jpatchercontroller_canundo(qc)) jpatchercontroller_undo(qc);
    EXPECT_FALSE(jpatcher_getdirty(q));
    sched_dequeue();
    EXPECT_FALSE(fs::exists(logs() + "/" + name)) << "back at the saved state, no log is kept";
    object_free(q);
}

TEST_F(EditorLog, StepsUndonePastTheSaveAreUndoneAgain) {
    t_jpatcher* p = open_doc();
    t_object* c = jpatcher_get_controller(p);
    t_atom a;
    atom_setobj(&a, B(p, 1));
    // Two equal moves make two steps: obj-1 goes from x 10 to 40, then to 70. The document at x 40
    // is kept for comparison, and the file is saved at x 70.
    jpatchercontroller_moveboxes(c, 1, &a, nullptr, 30, 0);
    std::string before_second = document_json(p);
    jpatchercontroller_moveboxes(c, 1, &a, nullptr, 30, 0);
    // Saved with both moves: nothing to log.
    ASSERT_EQ(jpatcher_saveto(p, nullptr, file.c_str(), 0, 0), 0);
    sched_dequeue();
    EXPECT_EQ(logname(c), "");
    // Going back to x 40 leaves the patcher behind its file, so the difference is a step to undo,
    // not one to redo.
    jpatchercontroller_undo(c);
    EXPECT_EQ(document_json(p), before_second);
    sched_dequeue();
    std::string name = logname(c);
    ASSERT_FALSE(name.empty());
    EXPECT_NE(read_file(logs() + "/" + name).find("\"redostack\""), std::string::npos);
    // Read before the crash, which frees the controller holding it.
    long saved = jpatchercontroller_getsavedserialnumber(c);
    crash(p);

    t_jpatcher* q = open_doc();
    t_object* qc = jpatcher_get_controller(q);
    jpatchercontroller_setsavedserialnumber(qc, saved);   // as the workspace gives it
    jpatchercontroller_setlogfilename(qc, name.c_str());
    jpatchercontroller_restorependingchanges(qc);
    // The file loads with obj-1 at x 70, and the replay has to undo one step to reach x 40. The
    // redo below returns to x 70, the saved state, which is why the patcher is then clean.
    EXPECT_EQ(document_json(q), before_second);
    EXPECT_TRUE(jpatchercontroller_canredo(qc));
    jpatchercontroller_redo(qc);
    EXPECT_FALSE(jpatcher_getdirty(q));
    object_free(q);
}

TEST_F(EditorLog, TheUndoDictionaryHoldsWhatSeparatesTheSavedState) {
    t_jpatcher* p = open_doc();
    t_object* c = jpatcher_get_controller(p);
    t_undomanager* m = jpatchercontroller_getundomanager(c);
    t_dictionary* d = dictionary_new();
    EXPECT_EQ(undomanager_appendtodictionary(m, d, 0), -1);   // nothing unsaved
    EXPECT_EQ(dictionary_getentrycount(d), 0);
    t_atom a;
    atom_setobj(&a, B(p, 2));
    // Two moves with one undone leave one step on each stack, so the round trip below covers both.
    jpatchercontroller_moveboxes(c, 1, &a, nullptr, 1, 1);
    jpatchercontroller_moveboxes(c, 1, &a, nullptr, 1, 1);
    jpatchercontroller_undo(c);
    ASSERT_EQ(undomanager_appendtodictionary(m, d, 1), 0);
    t_handle h = nullptr;
    dictionary_serializeblob(d, &h);
    // The text is copied out of the handle, since the handle is freed by the caller on the next
    // line.
    std::string whole = *h;
    sysmem_freehandle(h);
    EXPECT_NE(whole.find("\"undostack\""), std::string::npos);
    EXPECT_NE(whole.find("\"redostack\""), std::string::npos);
    EXPECT_NE(whole.find("\"do_invocations\""), std::string::npos);
    // Read back, the stacks and their serial numbers are the same.
    t_undomanager* other = undomanager_new((t_object*)jpatcher_get_controller(p));
    ASSERT_EQ(undomanager_fromdictionary(other, d), 0);
    EXPECT_EQ(undomanager_undocount(other), 1);
    EXPECT_EQ(undomanager_redocount(other), 1);
    // The first move has serial number 1 and is the last step still done; the undone second move
    // is on the redo stack.
    EXPECT_EQ(undomanager_topserialnumber(other), 1);
    EXPECT_STREQ(undomanager_topredoname(other), "setboxrect");
    // Elements that are not what they should be are skipped one by one.
    t_dictionary* bad = dictionary_fromjson(R"({"savedserialnumber":3,"undostack":[5,"x",
        {"name":"a","serialnumber":4,"do_invocations":[1,{"arguments":[1]},{"message":"setboxrect"}]}]})");
    // The number 5 and the string "x" are dropped, while the third element stays even though some
    // of its invocations are malformed, giving an undo count of 1. The earlier contents are
    // replaced, not added to: the redo count falls from 1 to 0.
    ASSERT_EQ(undomanager_fromdictionary(other, bad), 0);
    EXPECT_EQ(undomanager_undocount(other), 1);
    EXPECT_EQ(undomanager_redocount(other), 0);
    EXPECT_EQ(undomanager_getsavedserialnumber(other), 3);
    object_free(bad);
    // Freed ahead of the patcher, whose controller it was made with.
    object_free(other);
    object_free(d);
    object_free(p);
}

TEST_F(EditorLog, LogNamesAreFreshAndOnlyPlainLogNamesAreTaken) {
    t_jpatcher* p = open_doc();
    t_jpatcher* q = open_doc();
    t_object* c = jpatcher_get_controller(p);
    t_object* d = jpatcher_get_controller(q);
    // Created directly, so the names can be read without running the queue first.
    jpatchercontroller_createlogfile(c);
    jpatchercontroller_createlogfile(d);
    std::string a = logname(c), b = logname(d);
    ASSERT_FALSE(a.empty());
    ASSERT_NE(a, b);
    // Made within the same second, the second name carries a counter.
    if (a.substr(0, a.size() - 4) == b.substr(0, a.size() - 4)) {
        // Cutting 4 characters drops ".log" from the first name. If that is "stack-T.log", the
        // second is "stack-T[1].log", and what follows "stack-T" is "[1].log". When the clock
        // moves on between the two calls the stems differ and the check is skipped.
        EXPECT_EQ(b.substr(a.size() - 4), "[1].log");
    }
    // Crafted names never reach outside the logs folder.
    write_file(root + "/data/kel/stack-1.log", "{}");
    // The file just written lies one folder above the logs, so "../stack-1.log" points at
    // something that exists. Its refusal therefore comes from the name, not from a missing file.
    for (const char* bad : {"../stack-1.log", "/etc/passwd", "stack-../../x.log", "stack-1.log/..", "other.log",
                            "stack-.log", ".stack-1.log", "stack-1.log.bak"})
        EXPECT_EQ(jpatchercontroller_setlogfilename(c, bad), -1) << bad;
    EXPECT_EQ(jpatchercontroller_setlogfilename(c, "stack-2.log"), -1) << "no such file";
    // A refused name leaves the controller with the log it had.
    EXPECT_EQ(logname(c), a);
    // A symbolic link in the logs folder is not a log either.
    fs::create_symlink(root + "/doc.kelpat", logs() + "/stack-3.log");
    // The link's target exists and its name has the accepted form, so being a link is the only
    // ground left for refusal.
    EXPECT_EQ(jpatchercontroller_setlogfilename(c, "stack-3.log"), -1);
    jpatchercontroller_deletelogfile(c, 0);
    EXPECT_FALSE(fs::exists(logs() + "/" + a));
    EXPECT_TRUE(fs::exists(root + "/doc.kelpat"));
    object_free(p);
    object_free(q);
    EXPECT_FALSE(fs::exists(logs() + "/" + b)) << "a controller takes its log with it";
}

TEST_F(EditorLog, DamagedLogsReplayNothingAndSayWhich) {
    struct Bad {
        const char* what;
        std::string text;
    };
    // The cases run from unparsable text to valid JSON whose steps can't apply: obj-99 is not in
    // the document and other arguments are missing or of the wrong kind. The last one passes its
    // length, 12, because a plain C string would end at the NUL after 9 characters.
    const Bad bad[] = {
        {"not JSON", "{\"undo\": [[[["},
        {"empty", ""},
        {"wrong shape", "[1,2,3]"},
        {"bad steps", R"({"undo":{"savedserialnumber":0,"undostack":[{"name":"x","serialnumber":1,
            "do_invocations":[{"message":"removeobjects","arguments":[{"type":"jbox","id":"obj-99"}]},
                              {"message":"setboxrect","arguments":["patching_rect"]},
                              {"message":"newlines","arguments":[7]}]}]}})"},
        {"NUL inside", std::string("{\"undo\":{\0}}", 12)},
    };
    for (const Bad& k : bad) {
        SCOPED_TRACE(k.what);
        std::string name = "stack-2026-01-01_00-00-00.log";
        // No controller has made a log yet, so the folder may not exist.
        fs::create_directories(logs());
        write_file(logs() + "/" + name, k.text);
        t_jpatcher* p = open_doc();
        std::string before = document_json(p);
        t_object* c = jpatcher_get_controller(p);
        // Naming a log succeeds whatever the file contains; the contents are judged only when it
        // is replayed.
        ASSERT_EQ(jpatchercontroller_setlogfilename(c, name.c_str()), 0);
        Capture cap;
        jpatchercontroller_restorependingchanges(c);
        EXPECT_EQ(document_json(p), before);
        jpatchercontroller_deletelogfile(c, 0);
        object_free(p);
    }
    // A file too large to be a log is not read at all.
    std::string name = "stack-2026-01-01_00-00-01.log";
    {
        // 65 shifted left by 20 is 68,157,440 bytes of spaces. The inner block releases the string
        // before the document is opened.
        std::string big(65L << 20, ' ');
        write_file(logs() + "/" + name, big);
    }
    t_jpatcher* p = open_doc();
    t_object* c = jpatcher_get_controller(p);
    ASSERT_EQ(jpatchercontroller_setlogfilename(c, name.c_str()), 0);
    Capture cap;
    jpatchercontroller_restorependingchanges(c);
    // The report has to carry the log's file name, so the user can tell which log was not
    // replayed.
    EXPECT_TRUE(cap.has(name)) << cap.all();
    EXPECT_FALSE(jpatchercontroller_canundo(c));
    object_free(p);
}
