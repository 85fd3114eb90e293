// The snapshot list of a patcher: taking, replacing, inserting, deleting, moving and
// naming snapshots; restoring (with the recursion guard); the update pass's clean-up;
// saving and reloading with the restore after the load bang; autosave inside a save;
// undo of a person's changes; and which files a freed unsaved patcher takes along.
#include "hub_fixture.h"
#include "snapshot_env.h"

#include "kernel/kel_eventcontext.h"
#include "patcher/kel_controller.h"
#include "patcher/kel_fileload.h"
#include "patcher/kel_patchersnapshots.h"

#include "sched/kel_qelem.h"
#include "tests/support/post_capture.h"

#include <filesystem>
#include <functional>
#include <memory>

using namespace kparam;

namespace {

t_symbol* S(const char* s) { return gensym(s); }

// Message arguments from plain text: a text that is a whole decimal number becomes a long,
// anything else a symbol. So "5" is an index while "2a" and "verse" are names, and a snapshot name
// made of digits alone cannot be sent this way.
struct Atoms {
    std::vector<t_atom> v;
    Atoms() = default;
    Atoms(std::initializer_list<const char*> items) {
        for (const char* i : items) {
            v.emplace_back();
            char* end = nullptr;
            long n = std::strtol(i, &end, 10);
            // The first test keeps empty text out, because strtol also stops at its end; the last
            // one demands that the whole text was used, so "2a", where it stops at the "a", stays
            // a symbol.
            if (*i && end && !*end)
                atom_setlong(&v.back(), n);
            else
                atom_setsym(&v.back(), gensym(i));
        }
    }
};

// The message's return value is dropped. Tests that need a result call the method through
// object_method or a function pointer instead.
void send(t_jpatcher* p, const char* msg, Atoms a = {}) { object_method_typed(p, S(msg), (long)a.v.size(), a.v.data(), nullptr); }

t_snapshotlist* list(t_jpatcher* p) { return jpatcher_get_snapshotlist(p); }

// The names in list order. Each container holds the snapshot's dictionary under "snapshot", beside
// its "ID"; both are borrowed from the list and are not freed here.
std::vector<std::string> names(t_jpatcher* p) {
    std::vector<std::string> out;
    for (long i = 0; i < snapshotlist_count(list(p)); i++) {
        t_object* snap = nullptr;
        dictionary_getdictionary(snapshotlist_container(list(p), i), S("snapshot"), &snap);
        out.push_back(snapshot_getname((t_dictionary*)snap)->s_name);
    }
    return out;
}

// The ID sits in the container, not in the snapshot, and the tests use it to tell whether a
// position still holds the same entry after a change. It is null if the entry has none.
t_symbol* id_at(t_jpatcher* p, long i) {
    t_symbol* id = nullptr;
    dictionary_getsym(snapshotlist_container(list(p), i), S("ID"), &id);
    return id;
}

double value(HubPatcher& hp, int n) { return object_attr_getfloat(hp.box(n), S("valueof")); }
// The hub tells its patcher of changes through the main thread's queue.
void set_value(HubPatcher& hp, int n, double v) {
    hp.advance(1000);   // past any output spacing on the logical clock
    object_attr_setfloat(hp.box(n), S("valueof"), v);
    object_notify(hp.box(n), S("modified"), nullptr);   // as a box tells of its change
    // Runs the queued notice at once, so that the patcher has heard of the change, and
    // "snapshotvalid" has dropped, before the test goes on.
    sched_dequeue();
}

// A loaded patcher named as a person's document would be.
struct Named : HubPatcher {
    // The name does more than label the patcher: new snapshots without a name of their own are
    // called after it, which is why "hub" turns up in the expected names.
    explicit Named(const std::vector<std::string>& extras, const char* name = "hub") : HubPatcher(extras) {
        jpatcher_setname(p, gensym(name));
    }
};

// A piece of JSON for named(): a parameter range from 0 to 100, which holds the values the tests
// set.
const char* unit = "\"parameter_mmin\":0.0,\"parameter_mmax\":100.0";

// Takes named snapshots with the first dial at the given values.
void take_all(Named& hp, const std::vector<std::pair<const char*, double>>& takes) {
    for (auto& [name, v] : takes) {
        set_value(hp, 1, v);
        // The index is the present count, so each take is appended: A goes to 0, B to 1. The
        // temporary string lives until the whole call is done, and its text has been turned into
        // an atom by then.
        send(hp.p, "addsnapshot", {std::to_string(snapshotlist_count(list(hp.p))).c_str(), name});
    }
}

// A person's change: the snapshots window's change context around the message.
void as_person(t_jpatcher* p, const char* msg, Atoms a) {
    // The controller records an undo step only for changes made inside this context. Begin and end
    // must stay paired, or what follows would count as the person's change too.
    eventcontext_begin(EVENTCONTEXT_UI, SNAPSHOT_CHANGE_CONTEXT_VALUE, nullptr, (t_object*)p);
    send(p, msg, a);
    eventcontext_end();
}

// The patcher as JSON text, taken without a file. An empty string comes back if writing fails. The
// text is copied into out before the writer is freed.
std::string save_doc(t_jpatcher* p) {
    t_dictionary* d = dictionary_new();
    jpatcher_appendtodictionary(p, d);
    t_handle text = nullptr;
    std::string out;
    t_jsonwriter* w = jsonwriter_new();
    if (jsonwriter_writedictionary(w, d) == 0 && jsonwriter_getoutput(w, &text) == 0 && text) out = *text;
    object_free((t_object*)w);
    object_free((t_object*)d);
    return out;
}

t_jpatcher* reload(const std::string& doc) {
    // Marks the time of loading with a counter that is raised and lowered around the call, so the
    // two lines must stay balanced. The load bang is left to the caller, since several tests look
    // at the list before it; the caller also frees the patcher.
    g_loader_inlowload++;
    t_jpatcher* p = jpatcher_load_text(doc.data(), doc.size(), "hub");
    g_loader_inlowload--;
    // Opened again under the name it was saved with.
    if (p) jpatcher_setname(p, S("hub"));
    return p;
}

} // namespace

// A fresh patcher already has its list, empty and with no current snapshot (-1), and its state
// counts as valid.
TEST(SnapshotList, EveryPatcherIsAClientWithTheAutosaveDefaultOff) {
    SnapFolder f;
    Named hp({named("a", unit)});
    ASSERT_TRUE(list(hp.p));
    // The message and the function must answer the very same list object, so the pointers are
    // compared.
    EXPECT_EQ(object_method(hp.p, S("snapshotlist")), (void*)list(hp.p));
    EXPECT_EQ(object_attr_getlong(hp.p, S("autosave")), 0);
    EXPECT_EQ(object_attr_getlong(hp.p, S("snapshotvalid")), 1);
    EXPECT_EQ(snapshotlist_currentindex(list(hp.p)), -1);
    // object_method returns a pointer-sized value; a number comes back packed in it and is cast
    // down through intptr_t.
    EXPECT_EQ((long)(intptr_t)object_method(hp.p, S("snapshotsupported")), 1);
}

// "snapshot" replaces at an existing index and appends otherwise; "addsnapshot" inserts, or
// appends past the end. With A and B present, replacing at 1 keeps the name B and leaves 0 current
// but gives a new ID. Inserting at 0 moves A to 1, so the ID found there is no longer B's either.
TEST(SnapshotList, TakeReplaceAndInsert) {
    struct Case {
        int existing;
        const char* msg;
        Atoms args;
        std::vector<std::string> names;
        long current;
        bool same_id_at_1;
    } cases[] = {
        {0, "snapshot", {}, {"hub"}, 0, false},                             // an empty list: appended, current
        {2, "snapshot", {"5"}, {"A", "B", "hub"}, 2, true},                   // past the end: appended at 2, named after the patcher
        {2, "snapshot", {"1"}, {"A", "B"}, 0, false},                         // replaced in place, its name kept, a new ID
        {2, "addsnapshot", {"0", "New"}, {"New", "A", "B"}, 0, false},        // inserted at 0, current
        {2, "addsnapshot", {"9", "Z"}, {"A", "B", "Z"}, 2, true},
    };
    for (const Case& c : cases) {
        SnapFolder f;
        Named hp({named("a", unit)});
        std::vector<std::pair<const char*, double>> takes = {{"A", 1}, {"B", 2}};
        // Cuts the takes to the number wanted: 0 leaves an empty list, 2 keeps both.
        takes.resize(c.existing);
        take_all(hp, takes);
        // Starting from index 0 lets a case that makes its new snapshot current at 2 be told from
        // one that leaves the index alone.
        object_method(hp.p, S("setcurrentsnapshot"), (void*)(intptr_t)0);
        // With fewer than two snapshots there is no container at 1 to ask, so the ID check is left
        // out for the empty list.
        t_symbol* id1 = c.existing > 1 ? id_at(hp.p, 1) : nullptr;
        send(hp.p, c.msg, c.args);
        EXPECT_EQ(names(hp.p), c.names) << c.msg;
        EXPECT_EQ(snapshotlist_currentindex(list(hp.p)), c.current) << c.msg;
        if (id1) {
            EXPECT_EQ(id_at(hp.p, 1) == id1, c.same_id_at_1) << c.msg;
        }
    }
}

// The current index belongs to a snapshot, not to a position. With D current at 3, deleting 2
// leaves D at 2; with B current at 1, moving D from 3 to 0 pushes B to 2. A second argument to
// "deletesnapshot" names the new current index: 5 with three left is cut to 2.
TEST(SnapshotList, DeleteAndMoveKeepTheCurrentOne) {
    struct Case {
        const char* msg;
        Atoms args;
        long current_before;
        std::vector<std::string> names;
        long current;
    } cases[] = {
        {"deletesnapshot", {"1"}, 1, {"A", "C", "D"}, 0},       // the current one went: 0
        {"deletesnapshot", {"0", "5"}, 3, {"B", "C", "D"}, 2},  // a new current index, limited to the end
        {"deletesnapshot", {"2"}, 3, {"A", "B", "D"}, 2},       // follows its snapshot
        {"deletesnapshot", {"7"}, 1, {"A", "B", "C", "D"}, 1},  // out of range: nothing
        {"movesnapshot", {"0", "2"}, 0, {"B", "C", "A", "D"}, 2},
        {"movesnapshot", {"1", "1"}, 1, {"A", "B", "C", "D"}, 1},
        {"movesnapshot", {"3", "0"}, 1, {"D", "A", "B", "C"}, 2},
        {"movesnapshot", {"0", "5"}, 0, {"A", "B", "C", "D"}, 0},   // past the count: nothing
    };
    for (const Case& c : cases) {
        SnapFolder f;
        Named hp({named("a", unit)});
        take_all(hp, {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}});
        // take_all leaves its last snapshot current, so each case sets its own starting index
        // here.
        object_method(hp.p, S("setcurrentsnapshot"), (void*)(intptr_t)c.current_before);
        send(hp.p, c.msg, c.args);
        EXPECT_EQ(names(hp.p), c.names) << c.msg << " " << c.current_before;
        EXPECT_EQ(snapshotlist_currentindex(list(hp.p)), c.current) << c.msg << " " << c.current_before;
    }
}

// Restoring has to give back both dials, set the current index and make the state valid again, yet
// leave the undo count as it was even when a person asks for it.
TEST(SnapshotList, RestoreGivesTheValuesBackAndIsNoUndoStep) {
    SnapFolder f;
    Named hp({named("a", unit), named("b", unit)});
    // Set before the takes, so both snapshots hold 40 for the second dial; only then does the
    // later 5 show that a restore writes more than the first dial.
    set_value(hp, 2, 40);
    take_all(hp, {{"A", 10}, {"B", 20}});
    set_value(hp, 1, 77);
    set_value(hp, 2, 5);
    EXPECT_EQ(object_attr_getlong(hp.p, S("snapshotvalid")), 0);   // a change devalidates
    t_object* ctl = jpatcher_get_controller(hp.p);
    long undos = jpatchercontroller_canundo(ctl);
    // Run in the person's context on purpose: outside it no undo step would be expected in any
    // case, and the comparison of the counts would prove nothing.
    as_person(hp.p, "restore", {"0"});
    EXPECT_DOUBLE_EQ(value(hp, 1), 10);
    EXPECT_DOUBLE_EQ(value(hp, 2), 40);
    EXPECT_EQ(snapshotlist_currentindex(list(hp.p)), 0);
    EXPECT_EQ(object_attr_getlong(hp.p, S("snapshotvalid")), 1);
    EXPECT_EQ(jpatchercontroller_canundo(ctl), undos);
    send(hp.p, "restore", {"1"});
    EXPECT_DOUBLE_EQ(value(hp, 1), 20);
}

namespace {
// Kept outside the test because the method below is a lambda turned into a plain function pointer,
// which cannot capture a local counter.
int g_reentries = 0;
} // namespace

// While snapshot 0 is being applied, the patcher is asked to restore 1. The inner request has to
// be cancelled with one warning: the dial stays at 10, not 20, and the current index stays 0.
TEST(SnapshotList, RecursiveRestoreWarnsOnceAndFinishesTheFirst) {
    SnapFolder f;
    Named hp({named("a", unit)});
    take_all(hp, {{"A", 10}, {"B", 20}});
    set_value(hp, 1, 0);
    // Applying the payload sends "restore" to the same client again: the guard holds.
    Capture cap;
    g_reentries = 0;
    // The plus turns the lambda into a function pointer so that it can be cast to a method. It
    // applies the payload first and then sends the nested "restore", but only on its first call,
    // so the last restore of the test runs without one.
    object_addmethod(hp.p, (method)+[](t_jpatcher* p, t_dictionary* payload) {
        jpatcher_applysnapshotpayload(p, payload);
        if (g_reentries++ == 0) send(p, "restore", {"1"});
        return (t_kel_err)0;
    }, "applysnapshotpayload", A_CANT, 0);
    send(hp.p, "restore", {"0"});
    EXPECT_DOUBLE_EQ(value(hp, 1), 10);
    EXPECT_EQ(snapshotlist_currentindex(list(hp.p)), 0);
    long warnings = 0;
    // Adds 1 for each captured line that holds the warning, so a warning given twice would be
    // seen.
    for (const std::string& l : cap.lines) warnings += l.find("recursive snapshot restore - cancelled") != std::string::npos;
    EXPECT_EQ(warnings, 1);
    // The guard is released: a later restore works.
    send(hp.p, "restore", {"1"});
    EXPECT_DOUBLE_EQ(value(hp, 1), 20);
}

// A symbol instead of an index makes "restore" look for a snapshot file by name. When none is
// found the dial keeps its 3, and the failed attempt must give the guard back: the restore that
// follows works and no recursion warning appears.
TEST(SnapshotList, FailedFileRestoreReportsAndLeavesLaterRestoresWorking) {
    SnapFolder f;
    Named hp({named("a", unit)});
    take_all(hp, {{"A", 10}});
    set_value(hp, 1, 3);
    Capture cap;
    send(hp.p, "restore", {"NoSuchSnapshot"});
    EXPECT_TRUE(cap.has("could not read snapshot: NoSuchSnapshot"));
    EXPECT_DOUBLE_EQ(value(hp, 1), 3);
    send(hp.p, "restore", {"0"});
    EXPECT_DOUBLE_EQ(value(hp, 1), 10);
    EXPECT_FALSE(cap.has("recursive"));
}

// With index -1 the proposal starts from the patcher's name, otherwise from the name of that
// snapshot. A number in closing brackets is counted up, so "Pad [3]" gives "Pad [4]" with its
// space kept; "[2a]" is no number, so "[1]" is added after it. Taken names are skipped: "hub" and
// "hub[1]" lead to "hub[2]".
TEST(SnapshotList, ProposedNames) {
    struct Case {
        std::vector<const char*> existing;
        long index;
        const char* expected;
    } cases[] = {
        {{"hub", "hub[1]"}, -1, "hub[2]"},
        {{"x"}, -1, "hub"},
        {{"Pad [3]"}, 0, "Pad [4]"},
        {{"Pad"}, 0, "Pad[1]"},
        {{"Pad", "Pad[1]"}, 0, "Pad[2]"},
        {{"Pad [2a]"}, 0, "Pad [2a][1]"},
    };
    for (const Case& c : cases) {
        SnapFolder f;
        Named hp({named("a", unit)});
        for (const char* n : c.existing) send(hp.p, "addsnapshot", {std::to_string(snapshotlist_count(list(hp.p))).c_str(), n});
        // The index travels packed in a pointer argument, so -1 has to go through intptr_t to keep
        // its sign.
        EXPECT_STREQ(((t_symbol*)object_method(hp.p, S("proposename"), (void*)(intptr_t)c.index))->s_name, c.expected);
    }
}

// Taking a snapshot writes its file at once, and the saved patcher refers to that file. The count
// of 1 after reloading needs the file to be there still, so freeing the named patcher must not
// have taken it along.
TEST(SnapshotList, TakenSnapshotsAreWrittenAndSurviveQueriesAndReload) {
    SnapFolder f;
    std::string doc;
    {
        Named hp({named("a", unit)});
        take_all(hp, {{"Verse", 12}});
        EXPECT_TRUE(exists(f.snaps + "/Verse.kelsnap"));
        EXPECT_EQ((long)(intptr_t)object_method(hp.p, S("getnumsnapshots")), 1);
        EXPECT_EQ(names(hp.p), std::vector<std::string>{"Verse"});
        // The text has to be taken while the patcher lives; the block then frees it, so the
        // reloaded one stands alone.
        doc = save_doc(hp.p);
    }
    // The attribute is written to the document even at its default of off.
    EXPECT_NE(doc.find("\"autosave\""), std::string::npos);
    t_jpatcher* p = reload(doc);
    ASSERT_TRUE(p);
    jpatcher_loadbang(p);
    EXPECT_EQ((long)(intptr_t)object_method(p, S("getnumsnapshots")), 1);
    // Its file gone, a snapshot kept outside the patcher goes at the next query.
    std::filesystem::remove(f.snaps + "/Verse.kelsnap");
    // Runs the update pass directly. The snapshot is not embedded, so with its file gone it has
    // nothing left to restore from and is dropped.
    snapshotlist_forceupdatefilesnapshots(list(p));
    EXPECT_EQ((long)(intptr_t)object_method(p, S("getnumsnapshots")), 0);
    object_free(p);
}

// The pass works on three entries: A, the embedded B and a second reference to A's file. The later
// copy goes and the first stays. Once both files are deleted A goes as well, while B lives on from
// the payload inside the patcher.
TEST(SnapshotList, UpdatePassDropsDuplicatesAndMissingFilesButKeepsEmbedded) {
    SnapFolder f;
    Named hp({named("a", unit)});
    take_all(hp, {{"A", 1}, {"B", 2}});
    send(hp.p, "setembedsnapshot", {"1", "1"});   // B embedded
    // A copy of A's container (same file id) at the end, not embedded.
    t_dictionary* copy = dictionary_clone(snapshotlist_container(list(hp.p), 0));
    t_atom a[2];
    atom_setobj(a, copy);
    atom_setlong(a + 1, 1);
    object_method_typed(list(hp.p), S("appendcontainer"), 2, a, nullptr);
    // The clone is the test's own and is freed after the call; the count read next still has to be
    // 3, so the entry was added before any pass removes it.
    object_free((t_object*)copy);
    ASSERT_EQ(snapshotlist_count(list(hp.p)), 3);
    snapshotlist_forceupdatefilesnapshots(list(hp.p));
    EXPECT_EQ(names(hp.p), (std::vector<std::string>{"A", "B"}));
    std::filesystem::remove(f.snaps + "/A.kelsnap");
    std::filesystem::remove(f.snaps + "/B.kelsnap");
    snapshotlist_forceupdatefilesnapshots(list(hp.p));
    EXPECT_EQ(names(hp.p), std::vector<std::string>{"B"});
}

// The list comes back with its three snapshots and its current index, but the values are set only
// by the load bang. With 1 current the dial goes to B's 20; with -1 nothing is restored and it
// stays at 0.
TEST(SnapshotList, ThreeEmbeddedReloadWithIndexOneRestoredAfterTheLoadBang) {
    struct Case {
        long current;
        long restored;
        double value;
    } cases[] = {{1, 1, 20}, {-1, 0, 0}};   // nothing restored: the dial keeps its loaded value
    for (const Case& c : cases) {
        SnapFolder f;
        std::string doc;
        std::vector<t_symbol*> ids;
        {
            Named hp({named("a", unit)});
            take_all(hp, {{"A", 10}, {"B", 20}, {"C", 30}});
            // Embedding puts the payloads into the document. Without it the removal of the
            // snapshot folder below would leave nothing to reload.
            for (long i = 0; i < 3; i++) send(hp.p, "setembedsnapshot", {std::to_string(i).c_str(), "1"});
            // IDs last only as long as the loaded list: they are noted here to check that the
            // reloaded entries get new ones.
            for (long i = 0; i < 3; i++) ids.push_back(id_at(hp.p, i));
            object_method(hp.p, S("setcurrentsnapshot"), (void*)(intptr_t)c.current);
            // A value that is in none of the snapshots: if 99 came back after the reload, it would
            // have come from the state at saving and not from B.
            set_value(hp, 1, 99);
            doc = save_doc(hp.p);
        }
        std::filesystem::remove_all(f.snaps);   // nothing comes from files
        t_jpatcher* p = reload(doc);
        ASSERT_TRUE(p);
        EXPECT_EQ(snapshotlist_count(list(p)), 3);
        EXPECT_EQ(snapshotlist_currentindex(list(p)), c.current < 0 ? -1 : c.current);
        for (long i = 0; i < 3; i++) EXPECT_NE(id_at(p, i), ids[i]);
        // Asked before the load bang, this tells whether a restore is still to come;
        // initial_restore, asked after it, tells whether one was done. Both have to agree with the
        // case.
        EXPECT_EQ(snapshotlist_will_restore(list(p)), c.restored);
        jpatcher_loadbang(p);
        t_jbox* b = jpatcher_getboxfromid(p, S("obj-1"));
        EXPECT_DOUBLE_EQ(object_attr_getfloat(b, S("valueof")), c.value) << c.current;
        EXPECT_EQ(snapshotlist_initial_restore(list(p)), c.restored);
        object_free(p);
    }
}

// Writing a patcher to a dictionary is not always a save; it may be a copy or a query. With
// autosave on, the current snapshot is taken anew only within the save context, so the dial's 55
// replaces A's 10 there and is lost outside it.
TEST(SnapshotList, AutosaveTakesTheCurrentStateOnlyInsideASave) {
    struct Case {
        bool inside;
        double saved;
    } cases[] = {{false, 10}, {true, 55}};
    for (const Case& c : cases) {
        SnapFolder f;
        Named hp({named("a", unit)});
        take_all(hp, {{"A", 10}});
        object_attr_setlong(hp.p, S("autosave"), 1);
        set_value(hp, 1, 55);
        // The context must be open while the dictionary is built, because that is when the
        // snapshot is taken; opening it around the reload would have no effect on the text.
        if (c.inside) eventcontext_begin(SNAPSHOT_SAVE_CONTEXT_KIND, 0, nullptr, (t_object*)hp.p);
        std::string doc = save_doc(hp.p);
        if (c.inside) eventcontext_end();
        t_jpatcher* p = reload(doc);
        ASSERT_TRUE(p);
        EXPECT_EQ(object_attr_getlong(p, S("autosave")), 1);
        jpatcher_loadbang(p);
        EXPECT_DOUBLE_EQ(object_attr_getfloat(jpatcher_getboxfromid(p, S("obj-1")), S("valueof")), c.saved) << c.inside;
        object_free(p);
    }
}

// Each message sent from a person's context adds one step of the "snapshotlist" category, and
// undoing it brings back A and B in their order. The cases share one patcher, so each one also
// relies on the undo of the case before.
TEST(SnapshotList, PersonsChangesAreOneUndoStepEach) {
    SnapFolder f;
    Named hp({named("a", unit)});
    take_all(hp, {{"A", 10}, {"B", 20}});
    t_object* ctl = jpatcher_get_controller(hp.p);
    struct Case {
        const char* msg;
        Atoms args;
        std::vector<std::string> after;
    } cases[] = {
        {"setsnapshotname", {"0", "verse"}, {"verse", "B"}},
        {"movesnapshot", {"0", "1"}, {"B", "A"}},
        {"deletesnapshot", {"1"}, {"A"}},
        {"addsnapshot", {"0", "N"}, {"N", "A", "B"}},
    };
    for (const Case& c : cases) {
        long before = undomanager_undocount(jpatchercontroller_getundomanager(ctl));
        as_person(hp.p, c.msg, c.args);
        EXPECT_EQ(names(hp.p), c.after) << c.msg;
        EXPECT_EQ(undomanager_undocount(jpatchercontroller_getundomanager(ctl)), before + 1) << c.msg;
        EXPECT_EQ(jpatchercontroller_topundocategory(ctl), S("snapshotlist")) << c.msg;
        jpatchercontroller_undo(ctl);
        EXPECT_EQ(names(hp.p), (std::vector<std::string>{"A", "B"})) << c.msg;
    }
    // The window's autosave switch: one step of the same category, undone to off.
    ASSERT_EQ(jpatchercontroller_autosavesnapshot(ctl, (t_object*)hp.p, 1), 0);
    EXPECT_EQ(object_attr_getlong(hp.p, S("autosave")), 1);
    EXPECT_EQ(jpatchercontroller_topundocategory(ctl), S("snapshotlist"));
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(object_attr_getlong(hp.p, S("autosave")), 0);
    // The same message outside a person's change is no undo step.
    long before = undomanager_undocount(jpatchercontroller_getundomanager(ctl));
    send(hp.p, "setsnapshotname", {"0", "quiet"});
    EXPECT_EQ(undomanager_undocount(jpatchercontroller_getundomanager(ctl)), before);
}

// The same steps sent to the controller as messages, the client first: each changes the list,
// is one undo step of the list's category and is undone; malformed atoms change nothing.
TEST(SnapshotList, ControllerSnapshotMessagesAreUndoableSteps) {
    // The messages name a snapshot by its ID, not by its position, and begin with the client that
    // owns the list. Each good case is undone so the next starts from A and B again; each
    // malformed one must return -1 and leave both the list and the undo count alone.
    SnapFolder f;
    Named hp({named("a", unit)});
    take_all(hp, {{"A", 10}, {"B", 20}});
    t_object* ctl = jpatcher_get_controller(hp.p);
    // Read once and used by later cases, even after A has been deleted and brought back: undo has
    // to restore A with the ID it had.
    t_symbol* a = id_at(hp.p, 0);
    t_dictionary* copy = dictionary_clone(snapshotlist_container(list(hp.p), 1));
    // The copy must not carry B's ID: the steps find a snapshot by its ID, and two entries with
    // the same one could not be told apart.
    dictionary_deleteentry(copy, S("ID"));
    // Puts the client in front of the other arguments. The case without a client leaves this
    // helper out, so its first atom is a symbol where an object is expected.
    auto atoms = [&](std::vector<t_atom> rest) {
        t_atom client;
        atom_setobj(&client, hp.p);
        rest.insert(rest.begin(), client);
        return rest;
    };
    auto sy = [](const char* s) { t_atom t; atom_setsym(&t, gensym(s)); return t; };
    auto sy_ = [](t_symbol* s) { t_atom t; atom_setsym(&t, s); return t; };
    auto ln = [](long n) { t_atom t; atom_setlong(&t, n); return t; };
    auto ob = [](t_dictionary* d) { t_atom t; atom_setobj(&t, d); return t; };
    struct Case {
        const char* msg;
        std::vector<t_atom> args;
        t_kel_err result;
        std::vector<std::string> after;
    } cases[] = {
        {"namesnapshot", atoms({sy_(a), sy("A"), sy("verse")}), 0, {"verse", "B"}},
        {"movesnapshot", atoms({sy_(a), ln(1)}), 0, {"B", "A"}},
        {"deletesnapshot", atoms({sy_(a), ln(0)}), 0, {"B"}},
        {"addsnapshot", atoms({ob(copy), ln(0)}), 0, {"B", "A", "B"}},
        {"replacesnapshot", atoms({sy_(a), ob(copy)}), 0, {"B", "B"}},
        {"namesnapshot", atoms({sy_(a), sy("A")}), -1, {"A", "B"}},       // no new name
        {"movesnapshot", atoms({sy_(a)}), -1, {"A", "B"}},                  // no position
        {"deletesnapshot", {sy_(a), ln(0)}, -1, {"A", "B"}},                // no client
        {"addsnapshot", atoms({sy("nodict"), ln(0)}), -1, {"A", "B"}},
    };
    for (const Case& c : cases) {
        long before = undomanager_undocount(jpatchercontroller_getundomanager(ctl));
        // The method takes a writable array while the case is const, so it gets a copy.
        std::vector<t_atom> args = c.args;
        // The method is fetched and called directly so that its error code can be compared. The
        // cast has to match the method's real parameters: object, message name, count and atoms.
        auto fn = (t_kel_err(*)(t_object*, t_symbol*, long, t_atom*))object_getmethod(ctl, S(c.msg));
        ASSERT_TRUE(fn) << c.msg;
        EXPECT_EQ(fn(ctl, S(c.msg), (long)args.size(), args.data()), c.result) << c.msg;
        EXPECT_EQ(names(hp.p), c.after) << c.msg;
        // A refused message recorded nothing. Calling undo here would take back something else, so
        // the case ends after the count has been compared.
        if (c.result != 0) {
            EXPECT_EQ(undomanager_undocount(jpatchercontroller_getundomanager(ctl)), before) << c.msg;
            continue;
        }
        EXPECT_EQ(undomanager_undocount(jpatchercontroller_getundomanager(ctl)), before + 1) << c.msg;
        EXPECT_EQ(jpatchercontroller_topundocategory(ctl), S("snapshotlist")) << c.msg;
        jpatchercontroller_undo(ctl);
        EXPECT_EQ(names(hp.p), (std::vector<std::string>{"A", "B"})) << c.msg;
    }
    std::vector<t_atom> on = atoms({ln(1)});
    object_method_typed(ctl, S("autosavesnapshot"), (long)on.size(), on.data(), nullptr);
    EXPECT_EQ(object_attr_getlong(hp.p, S("autosave")), 1);
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(object_attr_getlong(hp.p, S("autosave")), 0);
    object_free((t_object*)copy);
}

// The steps are the controller's messages naming the list's owner by its moniker, so the
// editor log's replay (the undo dictionary written and read back) keeps them undoable.
TEST(SnapshotList, StepsUndoAndRedoAfterTheUndoDictionaryRoundTrip) {
    // Writing the undo history to a dictionary and reading it back drops any live pointer, so a
    // step has to find its owner and its snapshot by name again. Undo, redo and undo are then run
    // on the steps that were read back.
    SnapFolder f;
    Named hp({named("a", unit)});
    take_all(hp, {{"A", 10}, {"B", 20}});
    t_object* ctl = jpatcher_get_controller(hp.p);
    t_undomanager* um = jpatchercontroller_getundomanager(ctl);
    t_symbol* a = id_at(hp.p, 0);
    t_dictionary* copy = dictionary_clone(snapshotlist_container(list(hp.p), 1));
    // As the added entry needs an ID of its own, the copy goes in without one.
    dictionary_deleteentry(copy, S("ID"));
    t_object* client = (t_object*)hp.p;
    struct Case {
        const char* what;
        // The step is held as a function so that it runs inside the loop, when the list is back at
        // A and B, and not while the table is being built.
        std::function<t_kel_err()> step;
        std::vector<std::string> after;
    } cases[] = {
        {"name", [&] { return jpatchercontroller_namesnapshot(ctl, client, a, S("A"), S("verse")); }, {"verse", "B"}},
        {"move", [&] { return jpatchercontroller_movesnapshot(ctl, client, a, 1); }, {"B", "A"}},
        {"delete", [&] { return jpatchercontroller_deletesnapshot(ctl, client, a, 0); }, {"B"}},
        {"add", [&] { return jpatchercontroller_addsnapshot(ctl, client, copy, 0); }, {"B", "A", "B"}},
        {"replace", [&] { return jpatchercontroller_replacesnapshot(ctl, client, a, copy); }, {"B", "B"}},
    };
    // Replaces the manager's history with its own written form. A failed ASSERT leaves only this
    // lambda; the test itself goes on and reports the further effects.
    auto round_trip = [&](const char* what) {
        t_dictionary* saved = dictionary_new();
        ASSERT_EQ(undomanager_appendtodictionary(um, saved, 1), 0) << what;
        ASSERT_EQ(undomanager_fromdictionary(um, saved), 0) << what;
        object_free(saved);
    };
    const std::vector<std::string> start = {"A", "B"};
    for (const Case& c : cases) {
        ASSERT_EQ(c.step(), 0) << c.what;
        ASSERT_EQ(names(hp.p), c.after) << c.what;
        round_trip(c.what);
        EXPECT_EQ(jpatchercontroller_topundocategory(ctl), S("snapshotlist")) << c.what;
        ASSERT_EQ(jpatchercontroller_undo(ctl), 0) << c.what;
        EXPECT_EQ(names(hp.p), start) << c.what;
        ASSERT_EQ(jpatchercontroller_redo(ctl), 0) << c.what;
        EXPECT_EQ(names(hp.p), c.after) << c.what;
        // The second undo puts the list back for the next case, and shows that a redone step can
        // be undone as well.
        ASSERT_EQ(jpatchercontroller_undo(ctl), 0) << c.what;
        ASSERT_EQ(names(hp.p), start) << c.what;
    }
    ASSERT_EQ(jpatchercontroller_autosavesnapshot(ctl, client, 1), 0);
    round_trip("autosave");
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    EXPECT_EQ(object_attr_getlong(hp.p, S("autosave")), 0);
    ASSERT_EQ(jpatchercontroller_redo(ctl), 0);
    EXPECT_EQ(object_attr_getlong(hp.p, S("autosave")), 1);
    object_free((t_object*)copy);
}

// A step whose list owner no longer exists, or whose moniker names nothing, says so on the
// console and changes nothing.
TEST(SnapshotList, AStepWhoseOwnerIsGoneFailsWithAConsoleError) {
    // Three owners that cannot serve a step: one that was freed after its change, one whose
    // moniker names no patcher, and one that never had a moniker. Each has to be reported on the
    // console under the message's own name, and none may add an undo step.
    SnapFolder f;
    Named hp({named("a", unit)});
    t_object* ctl = jpatcher_get_controller(hp.p);
    // Held by a pointer so that it can be freed in the middle of the test, while the first
    // patcher's controller lives on with the step recorded for it.
    auto other = std::make_unique<Named>(std::vector<std::string>{named("b", unit)}, "other");
    take_all(*other, {{"A", 10}, {"B", 20}});
    ASSERT_EQ(jpatchercontroller_namesnapshot(ctl, (t_object*)other->p, id_at(other->p, 0), S("A"), S("verse")), 0);
    ASSERT_EQ(names(other->p), (std::vector<std::string>{"verse", "B"}));
    other.reset();
    {
        keltest::PostCapture cap;
        jpatchercontroller_undo(ctl);
        EXPECT_TRUE(cap.contains("namesnapshot: the snapshot list's owner is gone")) << ::testing::PrintToString(cap.texts());
    }
    // A moniker of a patcher nobody has, sent as a message.
    t_dictionary* nobody = dictionary_fromjson(R"({"type":"jpatcher","id":"pat-no-such"})");
    t_atom av[3];
    // The arguments follow the order of the message: owner, snapshot ID, index. The owner is given
    // as a dictionary with type and id instead of a live object.
    atom_setobj(av, nobody);
    atom_setsym(av + 1, S("x"));
    atom_setlong(av + 2, 0);
    long before = undomanager_undocount(jpatchercontroller_getundomanager(ctl));
    {
        keltest::PostCapture cap;
        t_atom rv;
        object_method_typed(ctl, S("deletesnapshot"), 3, av, &rv);
        EXPECT_TRUE(cap.contains("deletesnapshot: the snapshot list's owner is gone")) << ::testing::PrintToString(cap.texts());
    }
    EXPECT_EQ(undomanager_undocount(jpatchercontroller_getundomanager(ctl)), before);
    object_free(nobody);
    // An owner outside the patcher has no moniker: the change is refused, not made unundoably.
    t_object* loose = (t_object*)dictionary_new();
    // A bare dictionary object is given a list of its own. It can own snapshots, but it lies in no
    // patcher, so there is nothing an undo step could find it by.
    ASSERT_TRUE(snapshotlist_setup(loose, S("loose"), S("loose"), 0, nullptr, nullptr, 0));
    t_dictionary* one = dictionary_fromjson(R"({"name":"L","snapshot":{}})");
    {
        keltest::PostCapture cap;
        EXPECT_EQ(jpatchercontroller_addsnapshot(ctl, loose, one, 0), -1);
        EXPECT_TRUE(cap.contains("addsnapshot: the snapshot list's owner has no name to undo by"))
            << ::testing::PrintToString(cap.texts());
    }
    // The refusal has to come before the change: the list is still empty, not filled with an entry
    // that undo could not remove.
    EXPECT_EQ(snapshotlist_count(snapshotlist_get(loose)), 0);
    EXPECT_EQ(undomanager_undocount(jpatchercontroller_getundomanager(ctl)), before);
    object_free(one);
    // The list is looked up through its owner, so it has to be freed first, while the owner still
    // exists.
    object_free((t_object*)snapshotlist_get(loose));   // a dictionary does not free what it holds
    object_free(loose);
}

// An unsaved patcher cleans up its snapshot files when it is freed. Other.kelsnap names the same
// origin, "Untitled1", so the origin alone cannot decide which files are its own: only
// Mine.kelsnap, written by this patcher, may go.
TEST(SnapshotList, AnUnsavedUntitledPatcherTakesOnlyTheFilesItWrote) {
    SnapFolder f;
    std::filesystem::create_directories(f.snaps);
    // A file another patcher wrote, read here by "restore".
    std::string other = f.snaps + "/Other.kelsnap";
    write_text(other, R"({"filetype":"Q09Snapshot","version":2,"name":"Other","origin":"Untitled1","type":"patcher",)"
                      R"("subtype":"Undefined","embed":1,"snapshot":{"valuedictionary":{"parameter_values":{"a":33.0}}}})");
    short path = 0;
    char file[MAX_PATH_CHARS] = "";
    path_frompathname(f.snaps.c_str(), &path, file);
    // "restore" with a name searches the default path, so the snapshot folder has to be on it for
    // Other to be found.
    path_setdefault(path, 0);
    std::string doc = document({dial_box("obj-1", named("a", unit))});
    t_jpatcher* p = jpatcher_load_text(doc.data(), doc.size(), "Untitled1");
    ASSERT_TRUE(p);
    jpatcher_setname(p, S("Untitled1"));
    jpatcher_loadbang(p);
    ASSERT_STREQ(jpatcher_get_name(p)->s_name, "Untitled1");
    send(p, "restore", {"Other"});
    object_attr_setfloat(jpatcher_getboxfromid(p, S("obj-1")), S("valueof"), 5);
    send(p, "addsnapshot", {"1", "Mine"});
    ASSERT_TRUE(exists(f.snaps + "/Mine.kelsnap"));
    // Freeing the patcher is the step under test: the files are looked at only after it.
    object_free(p);
    EXPECT_TRUE(exists(other));
    EXPECT_FALSE(exists(f.snaps + "/Mine.kelsnap"));
}

// A single snapshot applied to the list only sets the values, leaving no current index; a list
// snapshot replaces the entries and restores its current one. A dictionary that fails the check
// touches neither values nor entries.
TEST(SnapshotList, AppliedDictionariesReplaceTheListOrApplyOnce) {
    SnapFolder f;
    Named hp({named("a", unit)});
    take_all(hp, {{"A", 10}, {"B", 20}});
    for (long i = 0; i < 2; i++) send(hp.p, "setembedsnapshot", {std::to_string(i).c_str(), "1"});
    // The momentary snapshot is the present state, handed out as one dictionary.
    set_value(hp, 1, 42);
    // The call allocates both the atom array and the dictionary in it. They are the caller's and
    // are freed separately once the snapshot has been applied.
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(snapshotlist_getvalueof(list(hp.p), &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    auto* momentary = (t_dictionary*)atom_getobj(av);
    // The momentary snapshot is not added to the list, so the count stays at 2.
    EXPECT_EQ(snapshotlist_count(list(hp.p)), 2);
    // Applying a single snapshot gives its values and no current index.
    set_value(hp, 1, 1);
    snapshotlist_setvalueof(list(hp.p), ac, av);
    EXPECT_DOUBLE_EQ(value(hp, 1), 42);
    EXPECT_EQ(snapshotlist_currentindex(list(hp.p)), -1);
    object_free((t_object*)momentary);
    sysmem_freeptr(av);
    // Applying the saved list form replaces all snapshots and restores its current one.
    t_dictionary* saved = dictionary_new();
    // Set before saving so that the saved form names B as current; that is where the 20 after
    // applying comes from.
    object_method(hp.p, S("setcurrentsnapshot"), (void*)(intptr_t)1);
    snapshotlist_appendtodictionary(list(hp.p), saved);
    t_object* listsnap = nullptr;
    ASSERT_EQ(dictionary_getdictionary(saved, S("snapshot"), &listsnap), 0);
    // C is added after the list was saved, so its absence later shows that the entries were
    // replaced and not merged.
    send(hp.p, "addsnapshot", {"2", "C"});
    set_value(hp, 1, 0);
    // listsnap is held inside saved, which is why saved is freed only at the end of the test.
    object_method(hp.p, S("applysnapshot"), listsnap);
    EXPECT_EQ(names(hp.p), (std::vector<std::string>{"A", "B"}));
    EXPECT_DOUBLE_EQ(value(hp, 1), 20);
    // A dictionary that fails the check changes nothing but still marks the state valid.
    t_dictionary* bad = snap_from(R"({"filetype":"Q","version":5,"name":"x","type":"patcher"})");
    set_value(hp, 1, 7);
    object_method(hp.p, S("applysnapshot"), bad);
    EXPECT_DOUBLE_EQ(value(hp, 1), 7);
    EXPECT_EQ(object_attr_getlong(hp.p, S("snapshotvalid")), 1);
    object_free((t_object*)bad);
    object_free((t_object*)saved);
}

// The entries refer to a snapshot file outside the folder, to a text file there, and to that text
// file again through "..". Moving the payloads out, renaming and deleting would each write, rename
// or remove a file if the references were followed, so both files are compared at the end.
TEST(SnapshotList, CraftedReferencesInAnAppliedListTouchNoOtherFile) {
    SnapFolder f;
    std::string victim = f.outside + "/Keep.kelsnap";
    write_text(victim, "precious");
    std::string elsewhere = f.outside + "/notes.txt";
    write_text(elsewhere, "precious");
    Named hp({named("a", unit)});
    // Each entry is embedded and has a payload, so it passes the check and enters the list; what
    // is refused is the use of its file, not the entry.
    auto entry = [&](const char* name, const std::string& folder, const char* file) {
        return std::string(R"({"filetype":"Q09Snapshot","version":2,"name":")") + name +
               R"(","origin":"hub","type":"patcher","embed":1,"snapshot":{"valuedictionary":{}},"fileref":{"filename":")" + file +
               R"(","filepath":")" + folder + R"("}})";
    };
    t_dictionary* d = snap_from(std::string(R"({"filetype":"Q09Snapshot","version":2,"name":"snapshotlist","type":"list",)"
                                            R"("subtype":"Undefined","embed":1,"snapshotlist":{"current_snapshot":0,"entries":[)") +
                                entry("one", f.outside, "Keep.kelsnap") + "," + entry("two", f.outside, "notes.txt") + "," +
                                entry("three", f.snaps, "../elsewhere/notes.txt") + "]}}");
    object_method(hp.p, S("applysnapshot"), d);
    object_free((t_object*)d);
    ASSERT_EQ(snapshotlist_count(list(hp.p)), 3);
    for (long i = 0; i < 3; i++) send(hp.p, "setembedsnapshot", {std::to_string(i).c_str(), "0"});   // placing: moves out
    send(hp.p, "setsnapshotname", {"0", "renamed"});
    // Deleting index 0 three times empties the list, because the next snapshot moves up to 0 after
    // each deletion.
    for (int i = 0; i < 3; i++) send(hp.p, "deletesnapshot", {"0"});
    EXPECT_EQ(read_text(victim), "precious");
    EXPECT_EQ(read_text(elsewhere), "precious");
}

// A first save gives an untitled patcher its name, and the snapshots have to follow: the origin
// changes from "Untitled3" to "song" while the snapshot stays embedded.
TEST(SnapshotList, SavedUnderANewNameTheSnapshotsTakeTheNewOrigin) {
    SnapFolder f;
    Named hp({named("a", unit)}, "Untitled3");
    take_all(hp, {{"A", 10}});
    send(hp.p, "setembedsnapshot", {"0", "1"});
    snapshotlist_rewriteorigin(list(hp.p), S("song"));
    t_object* snap = nullptr;
    dictionary_getdictionary(snapshotlist_container(list(hp.p), 0), S("snapshot"), &snap);
    EXPECT_STREQ(snapshot_getorigin((t_dictionary*)snap)->s_name, "song");
    EXPECT_TRUE(snapshot_getembed((t_dictionary*)snap));
}
