// The snapshots window and its list view with a recording snapshot client: the title, the
// commands' enablers and the messages they send (inside the change context where a person's
// change is recorded for undo), the list's selection that never rests on "New...", the
// list's messages reaching the client through the window, and a freed client forgotten.
#include "tests/ui/view/view_fixture.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_eventcontext.h"
#include "params/kel_snapshot.h"
#include "ui/widgets/lists/kel_snapshotwindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The cast goes by way of void (*)(void), the form compilers accept for any function pointer, so
// functions of different signatures can be registered without cast warnings. Nothing then checks a
// handler's parameters against the argument types it is registered with; the two must be kept in
// step by hand.
#define M(fn) ((method)(void (*)(void))(fn))

// ob has to come first, since the tests cast freely between t_object* and Client*. valid and
// autosave are char because they are registered below as "char" attributes at their offsets.
struct Client {
    t_object ob;
    long count;
    long current;
    char valid;
    char autosave;
};
t_class* s_client = nullptr;
// One log for the client and the holder alike, in order of arrival. A test clears it just before
// the messages it wants to compare.
std::vector<std::string> s_heard;

// "(ctx)" marks a message sent inside the change context of its client.
std::string context_mark(t_object* c) {
    // Type, value and object must all match, so a context opened for another object earns no mark.
    // With no context at all e is null and the result is empty.
    t_eventcontext* e = eventcontext_get();
    bool open = e && e->ec_type == EVENTCONTEXT_UI && e->ec_value == SNAPSHOT_CHANGE_CONTEXT_VALUE && e->ec_object == c;
    return open ? " (ctx)" : "";
}
// The mark is worked out while the message is being handled, because the sender's context may be
// closed by the time the test reads the log.
void heard(Client* x, const std::string& what) { s_heard.push_back(what + context_mark(&x->ob)); }
std::string atoms(long ac, t_atom* av) {
    std::string s;
    // Each atom gets a space before it, so the result can follow a message name directly: 3 and
    // after2 give " 3 after2".
    for (long i = 0; i < ac; i++) {
        s += " ";
        s += atom_gettype(av + i) == A_SYM ? atom_getsym(av + i)->s_name : std::to_string((long)atom_getlong(av + i));
    }
    return s;
}

void* client_new() {
    auto* x = (Client*)object_alloc(s_client);
    // The current snapshot, 1, differs from the last one, 2, so the log shows whether an index
    // came from the selection or from the client.
    x->count = 3;
    x->current = 1;
    x->valid = 1;
    x->autosave = 0;
    return x;
}
t_atom_long c_num(Client* x) { return x->count; }
t_atom_long c_current(Client* x) { return x->current; }
// Recorded but not carried out: current stays 1 and count stays 3 whatever the window sends, and
// the expected lists below count on that.
void c_setcurrent(Client* x, t_atom_long i) { heard(x, "setcurrentsnapshot " + std::to_string((long)i)); }
t_symbol* c_name(Client*, t_atom_long i) { return gensym(("snap" + std::to_string((long)i)).c_str()); }
t_atom_long c_embed(Client*, t_atom_long i) { return i == 0; }
t_atom_long c_yes(Client*) { return 1; }
t_symbol* c_propose(Client*, t_atom_long i) { return gensym(("after" + std::to_string((long)i)).c_str()); }
// Serves six messages. The selector arrives as s, which is how the log line gets its name.
void c_typed(Client* x, t_symbol* s, long ac, t_atom* av) { heard(x, std::string(s->s_name) + atoms(ac, av)); }
void c_setname(Client* x, t_atom_long i, t_symbol* s) { heard(x, "setsnapshotname " + std::to_string((long)i) + " " + s->s_name); }
void c_move(Client* x, t_atom_long a, t_atom_long b) { heard(x, "movesnapshot " + std::to_string((long)a) + " " + std::to_string((long)b)); }

class SnapshotWindow : public viewtest::CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        snapshotwindow_initclass();
        // SetUp runs for every test, but the class is registered once per process.
        if (!s_client) {
            s_client = class_new("kltest_snapclient", M(client_new), nullptr, sizeof(Client), nullptr, 0);
            class_addmethod(s_client, M(c_num), "getnumsnapshots", A_CANT, 0);
            class_addmethod(s_client, M(c_current), "getcurrentsnapshot", A_CANT, 0);
            class_addmethod(s_client, M(c_setcurrent), "setcurrentsnapshot", A_CANT, 0);
            class_addmethod(s_client, M(c_name), "getsnapshotname", A_CANT, 0);
            class_addmethod(s_client, M(c_embed), "getembedsnapshot", A_CANT, 0);
            class_addmethod(s_client, M(c_yes), "snapshotsupported", A_CANT, 0);
            class_addmethod(s_client, M(c_yes), "cansnapshot", A_CANT, 0);
            class_addmethod(s_client, M(c_propose), "proposename", A_CANT, 0);
            for (const char* n : {"restore", "snapshot", "addsnapshot", "deletesnapshot", "exportsnapshot", "importsnapshots"})
                class_addmethod(s_client, M(c_typed), n, A_GIMME, 0);
            class_addmethod(s_client, M(c_setname), "setsnapshotname", A_LONG, A_SYM, 0);
            class_addmethod(s_client, M(c_move), "movesnapshot", A_LONG, A_LONG, 0);
            class_addattr(s_client, attr_offset_new("autosave", gensym("char"), 0, nullptr, nullptr, offsetof(Client, autosave)));
            class_addattr(s_client, attr_offset_new("snapshotvalid", gensym("char"), 0, nullptr, nullptr, offsetof(Client, valid)));
            class_register(gensym("nobox"), s_client);
        }
        s_heard.clear();
        // Client and holder are of the same class; the window takes the client as its first
        // argument and the holder as its second.
        client = (t_object*)object_new(gensym("nobox"), gensym("kltest_snapclient"));
        holder = (t_object*)object_new(gensym("nobox"), gensym("kltest_snapclient"));
        t_atom a[2];
        atom_setobj(a, client);
        atom_setobj(a + 1, holder);
        window = (t_object*)object_new_typed(gensym("nobox"), gensym("snapshotwindow"), 2, a);
        // A failed ASSERT leaves SetUp early, yet TearDown still runs; that is why it checks own
        // for null.
        ASSERT_NE(window, nullptr);
        snapshotwindow_parts(window, &own, &list, nullptr);
        ASSERT_NE(own, nullptr);
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        if (own) object_free(own);   // frees the window with it
        // Null when the test has freed the client itself, which keeps it from being freed twice.
        if (client) object_free(client);
        object_free(holder);
        CanvasTest::TearDown();
    }
    long enabled(const char* name) {
        // A result of 0 could mean disabled or unknown. The handled flag tells them apart, so a
        // misspelt command fails here instead of passing as disabled.
        long handled = 0;
        long r = (long)(intptr_t)object_method(window, gensym("updatecommand"), gensym(name), &handled);
        EXPECT_EQ(handled, 1) << name;
        return r;
    }
    void command(const char* name) { object_method(window, gensym(name)); }
    long selected() { return (long)object_attr_getlong(list, gensym("selectedsnapshot")); }
    t_object *client = nullptr, *holder = nullptr, *window = nullptr, *own = nullptr, *list = nullptr;
};

TEST_F(SnapshotWindow, TitleNamesTheClientAndTheListShowsIt) {
    EXPECT_STREQ(object_attr_getsym(own, gensym("title"))->s_name, "kltest_snapclient snapshots");
    EXPECT_EQ((t_object*)object_attr_getobj(list, gensym("refobject")), client);
    // The list has its component once the window's view shows it.
    EXPECT_EQ(selected(), -1);
}

TEST_F(SnapshotWindow, CommandsNeedASelectionAndSendTheClientItsMessages) {
    ASSERT_NE(object_attr_getobj(window, gensym("patcherview")), nullptr);
    EXPECT_EQ(enabled("snapshotwindowrestore"), 0);
    EXPECT_EQ(enabled("snapshotwindowdeletesnapshot"), 0);
    EXPECT_EQ(enabled("snapshotwindowaddsnapshot"), 1);
    EXPECT_EQ(enabled("exportallsnapshots"), 1);
    EXPECT_EQ(enabled("importsnapshots"), 1);
    EXPECT_EQ(enabled("closesidebar"), 1);
    object_attr_setlong(list, gensym("selectedsnapshot"), 2);
    EXPECT_EQ(selected(), 2);
    EXPECT_EQ(object_attr_getlong(list, gensym("lastselectedrow")), 2);
    EXPECT_EQ(enabled("snapshotwindowrestore"), 1);
    // Drops whatever the selecting itself sent, leaving the commands' own messages.
    s_heard.clear();
    command("snapshotwindowrestore");
    command("snapshotwindowsnapshot");
    command("snapshotwindowdeletesnapshot");
    command("snapshotwindowaddsnapshot");
    command("exportsnapshot");
    // Five commands give six messages, as taking a snapshot also makes it current. Restoring and
    // exporting carry no mark. The new snapshot goes to index 3, one past the last; the selection
    // then moves to the client's current one, so the export names 1 and not 2.
    const std::vector<std::string> want = {"restore 2",        "snapshot 2 (ctx)",  "setcurrentsnapshot 2 (ctx)", "deletesnapshot 2 (ctx)",
                                           "addsnapshot 3 after2 (ctx)", "exportsnapshot 1"};
    EXPECT_EQ(s_heard, want);
    // After adding, the list selects the client's current snapshot.
    EXPECT_EQ(selected(), 1);
}

TEST_F(SnapshotWindow, TheSelectionNeverRestsOnTheNewRow) {
    struct Case {
        long count, select, want;
    };
    // With 3 snapshots, row 3 is "New..." and the selection falls back to 2. With 1 snapshot, row
    // 1 falls back to 0. With none, row 0 is itself "New..." and nothing is left to select, hence
    // -1.
    for (const Case& c : {Case{3, 3, 2}, Case{3, 0, 0}, Case{0, 0, -1}, Case{1, 1, 0}}) {
        ((Client*)client)->count = c.count;
        // Writing count straight into the struct notifies nobody, so the client is handed to the
        // list again before a row is selected.
        object_attr_setobj(list, gensym("refobject"), client);
        object_attr_setlong(list, gensym("selectedsnapshot"), c.select);
        EXPECT_EQ(selected(), c.want) << c.count << " snapshots, row " << c.select;
    }
}

TEST_F(SnapshotWindow, TheListsMessagesReachTheClientThroughTheWindow) {
    object_attr_setlong(list, gensym("selectedsnapshot"), 0);
    s_heard.clear();
    object_method(list, gensym("doubleclicked"));
    object_method(list, gensym("snapshotselected"));
    object_method(list, gensym("deleteselectedsnapshot"));
    object_method(list, gensym("renameselectedsnapshot"));
    // The double click gives one message, the snapshot two and the deletion one; asking to rename
    // sends the client nothing yet.
    const std::vector<std::string> want = {"restore 0", "snapshot 0 (ctx)", "setcurrentsnapshot 0 (ctx)", "deletesnapshot 0 (ctx)"};
    EXPECT_EQ(s_heard, want);
    // Renaming starts the name editor on the selected row.
    EXPECT_EQ(object_attr_getlong(list, gensym("rowtoedit")), 0);
}

// Without a watched patcher there is no controller: the switch sets the client's "autosave"
// directly, and the window tells its observers (the toolbar's switch) to read it again.
struct Observer {
    t_object ob;
    long told;
};
t_class* s_observer = nullptr;
void* observer_notify(Observer* x, t_symbol*, t_symbol* msg, void*, void*) {
    // Symbols are unique per name, so comparing pointers is enough. Other notifications from the
    // window are not counted.
    if (msg == gensym("updateautosavesnapshotstate")) x->told++;
    return nullptr;
}

TEST_F(SnapshotWindow, TheAutosaveStateIsTheClientsAutosave) {
    if (!s_observer) {
        // The plus sign turns the lambda into a plain function pointer, which the macro's cast
        // needs. It reads s_observer when an object is made, by which time class_new has returned
        // and the variable is set.
        s_observer = class_new("kltest_snapobserver", M(+[]() -> void* { return object_alloc(s_observer); }), nullptr, sizeof(Observer),
                               nullptr, 0);
        class_addmethod(s_observer, M(observer_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), s_observer);
    }
    auto* o = (Observer*)object_new(gensym("nobox"), gensym("kltest_snapobserver"));
    object_attach_byptr_register(o, window, gensym("nobox"));
    auto state = [&] { return (long)(intptr_t)object_method(window, gensym("getautosavesnapshotstate")); };
    EXPECT_EQ(state(), 0);
    object_method(window, gensym("setautosavesnapshotstate"), (void*)1);
    EXPECT_EQ(((Client*)client)->autosave, 1);
    EXPECT_EQ(state(), 1);
    object_method(window, gensym("setautosavesnapshotstate"), (void*)0);
    EXPECT_EQ(((Client*)client)->autosave, 0);
    // One notification for switching on and one for switching off; reading the state adds none.
    EXPECT_EQ(o->told, 2);
    // Detached before it is freed, because the window lives on until TearDown and must not notify
    // a freed observer.
    object_detach_byptr(o, window);
    object_free(o);
}

TEST_F(SnapshotWindow, WithoutAClientNothingIsEnabledAndAFreedClientIsForgotten) {
    // The reverse of TearDown's order: here the client goes while the window still refers to it.
    object_free(client);
    client = nullptr;
    // Starts as a non-null pointer, so the null expected below proves that the call wrote it.
    t_object* shown = window;
    snapshotwindow_parts(window, nullptr, nullptr, &shown);
    EXPECT_EQ(shown, nullptr);
    EXPECT_EQ(object_attr_getobj(list, gensym("refobject")), nullptr);
    // Adding and importing are enabled without a selection as long as there is a client, so their
    // 0 here comes from its loss. The commands must still be reported as handled.
    for (const char* c : {"snapshotwindowrestore", "snapshotwindowaddsnapshot", "importsnapshots", "autosavesnapshotenabler"})
        EXPECT_EQ(enabled(c), 0) << c;
    // With no client the command answers -1, while the autosave state simply reads as off.
    EXPECT_EQ((long)(intptr_t)object_method(window, gensym("snapshotwindowrestore")), -1);
    EXPECT_EQ((long)(intptr_t)object_method(window, gensym("getautosavesnapshotstate")), 0);
}

} // namespace
