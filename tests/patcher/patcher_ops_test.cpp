// Tree walks, temporary marks, the new-objects log, bulk updates, cords made and
// completed by hand, cord renumbering, types through subpatchers, formatting,
// and the patcher messages that name boxes and cords by atoms.
#include "patcher_env.h"
#include "data/kel_fontinfo.h"
#include "files/kel_dictfile.h"
#include "prefs/kel_prefs.h"

#include "kernel/kel_inout.h"
#include "sched/kel_qelem.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

using namespace kptest;

namespace {

// Writes one object box, 80 wide and 22 high, as JSON. The text and id go in unescaped, so they
// must hold no quotes or backslashes. A non-empty inner, itself made by body(), becomes the
// contents of a subpatcher box such as "p sub".
std::string obj(const char* id, const char* text, double x, double y, const std::string& inner = "") {
    std::string s = std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"") + text + "\",\"id\":\"" + id +
                    "\",\"patching_rect\":[" + std::to_string(x) + "," + std::to_string(y) + ",80,22]";
    if (!inner.empty()) s += ",\"patcher\":" + inner;
    return s + "}}";
}

// Writes one cord from outlet to inlet, both counted from 0, between boxes named by the ids that
// obj() gave them.
std::string wire(const char* from, int outlet, const char* to, int inlet) {
    return std::string("{\"patchline\":{\"source\":[\"") + from + "\"," + std::to_string(outlet) +
           "],\"destination\":[\"" + to + "\"," + std::to_string(inlet) + "]}}";
}

// Joins boxes and cords into the content of a patcher. The same form serves a whole document,
// through load_body, and a nested one, through obj(); with no arguments but an empty list it gives
// a patcher with empty "boxes" and "lines".
std::string body(const std::vector<std::string>& boxes, const std::vector<std::string>& lines = {}) {
    std::string s = "{\"boxes\":[";
    for (size_t i = 0; i < boxes.size(); i++) s += (i ? "," : "") + boxes[i];
    s += "],\"lines\":[";
    for (size_t i = 0; i < lines.size(); i++) s += (i ? "," : "") + lines[i];
    return s + "]}";
}

t_jpatcher* load_body(const std::string& b) { return load_string("{\"patcher\":" + b + "}", "ops"); }

t_jbox* box_of(t_jpatcher* p, const char* id) { return jpatcher_getboxfromid(p, gensym(id)); }
// Returns what the box holds, not the box. For a "p" box that is the subpatcher itself, which is
// why the tests cast this result to t_jpatcher and look up ids inside it.
t_object* object_of(t_jpatcher* p, const char* id) { return jbox_get_object(box_of(p, id)); }

// Sends the message straight to the object, so no cord into the box is needed to start a chain.
void bang(t_jpatcher* p, const char* id) { typedmess(object_of(p, id), gensym("bang"), 0, nullptr); }

class PatcherOps : public ::testing::Test {
protected:
    // init returns at once after its first run. The sinks of every test share one vector, so
    // leftovers from the test before have to go.
    void SetUp() override {
        init();
        received().clear();
    }
};

// top: a {a1}, b {b1}, c (c has a file of its own).
t_jpatcher* tree() {
    // Ids are looked up within one patcher, so both subpatchers can use "obj-1" for the box they
    // hold.
    std::string a = body({obj("obj-1", "p a1", 20, 20, body({}))});
    std::string b = body({obj("obj-1", "p b1", 20, 20, body({}))});
    t_jpatcher* p = load_body(body({obj("obj-1", "p a", 20, 20, a), obj("obj-2", "p b", 120, 20, b),
                                    obj("obj-3", "p c", 220, 20, body({}))}));
    if (!p) return nullptr;
    // The walks below tell patchers apart by name. The subpatchers take theirs from the box text,
    // "p a" giving "a", while the outermost one is named here by hand.
    p->name = gensym("top");
    ((t_jpatcher*)object_of(p, "obj-3"))->filename = gensym("c.kelpat");
    return p;
}

// What a walk carries along: the names visited so far and the name at which the callback answers
// 1. An empty stop_at matches no patcher of tree(), so the walk runs to its end.
struct Walk {
    std::vector<std::string> seen;
    std::string stop_at;
};

// Notes the patcher before deciding, so the one that stops the walk is in the list too. A non-zero
// answer ends a plain walk; under JPATCHER_TRAVERSE_PRUNE it just keeps the walk out of that
// patcher's subpatchers.
long record(t_jpatcher* p, void* arg) {
    Walk* w = (Walk*)arg;
    w->seen.push_back(p->name->s_name);
    return w->stop_at == p->name->s_name ? 1 : 0;
}

} // namespace

// Walks one tree under each flag and compares both the order of visits and the patcher stored as
// the result. That result is the patcher whose callback answered non-zero and ended the walk, or
// null when the walk ran through.
TEST_F(PatcherOps, TraversalFollowsItsFlags) {
    t_jpatcher* p = tree();
    ASSERT_NE(p, nullptr);
    // The box list holds the newest box first: c, b, a.
    struct Case {
        const char* name;
        long flags;
        bool unique;
        const char* stop;
        std::vector<std::string> expect;
        const char* result;   // name of the patcher stored as the result, "" for none
    };
    // Post-order visits a patcher after those inside it: c has none, then b1 comes before b, so
    // stopping at b1 sees just c and b1. Pruning at b skips b1 but goes on to a and a1, and since
    // nothing ended that walk its result is null.
    const Case cases[] = {
        {"pre-order", 0, false, "", {"top", "c", "b", "b1", "a", "a1"}, ""},
        {"unique", 0, true, "", {"top", "c", "b", "b1", "a", "a1"}, ""},
        {"skip files", JPATCHER_TRAVERSE_SKIPFILES, false, "", {"top", "b", "b1", "a", "a1"}, ""},
        {"post-order", JPATCHER_TRAVERSE_POSTORDER, false, "", {"c", "b1", "b", "a1", "a", "top"}, ""},
        {"stop at b", 0, false, "b", {"top", "c", "b"}, "b"},
        {"stop at top", 0, false, "top", {"top"}, "top"},
        {"prune b", JPATCHER_TRAVERSE_PRUNE, false, "b", {"top", "c", "b", "a", "a1"}, ""},
        {"post-order stop at b1", JPATCHER_TRAVERSE_POSTORDER, false, "b1", {"c", "b1"}, "b1"},
        {"post-order stop at top", JPATCHER_TRAVERSE_POSTORDER, false, "top", {"c", "b1", "b", "a1", "a", "top"}, "top"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walk w{{}, c.stop};
        t_object* result = (t_object*)p;   // must be overwritten
        t_kel_err err = c.unique ? jpatcher_traverseunique(p, record, &w, &result, c.flags)
                                 : jpatcher_traverse_flags(p, record, &w, &result, c.flags);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(w.seen, c.expect);
        if (*c.result) {
            ASSERT_NE(result, nullptr);
            EXPECT_STREQ(((t_jpatcher*)result)->name->s_name, c.result);
        } else {
            EXPECT_EQ(result, nullptr);
        }
    }
    EXPECT_EQ(jpatcher_traverse(nullptr, record, nullptr, nullptr), -1);

    // Clearing reaches every patcher of the tree.
    auto mark = [](t_jpatcher* q, void*) -> long {
        q->visited = 1;
        return 0;
    };
    auto count = [](t_jpatcher* q, void* n) -> long {
        *(long*)n += q->visited;
        return 0;
    };
    // The sum of the visited fields counts marked patchers: six after marking, for top, c, b, b1,
    // a and a1, and 0 once jpatcher_traverseclear has run. The total has to be reset by hand
    // between counts because the callback adds to it.
    long marked = 0;
    jpatcher_traverse(p, mark, nullptr, nullptr);
    jpatcher_traverse(p, count, &marked, nullptr);
    EXPECT_EQ(marked, 6);
    jpatcher_traverseclear(p);
    marked = 0;
    jpatcher_traverse(p, count, &marked, nullptr);
    EXPECT_EQ(marked, 0);
    object_free(p);
}

// Temporary marks are bits, one for each level of pushtemp, so a nested user can mark boxes
// without disturbing the marks of the user around it. Marking, counting and checking work on the
// innermost level.
TEST_F(PatcherOps, TemporaryMarksNest) {
    t_jpatcher* p = load_body(body({obj("obj-1", "kptest_src 1", 20, 20), obj("obj-2", "kptest_sink a", 20, 100),
                                    obj("obj-3", "kptest_sink b", 200, 100)},
                                   {wire("obj-1", 0, "obj-2", 0), wire("obj-1", 0, "obj-3", 0)}));
    ASSERT_NE(p, nullptr);
    // Counts the boxes marked at the current level. The total starts from 0 in each call because
    // jbox_counttemp adds to what it is given.
    auto count = [p]() {
        long n = 0;
        for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) jbox_counttemp(b, &n);
        return n;
    };
    {
        Capture cap;
        t_atom a;
        atom_setsym(&a, gensym("obj-1"));
        EXPECT_EQ(jpatcher_box_marktemp(p, 1, &a), -1);
        EXPECT_TRUE(cap.has("jpatcher_box_marktemp: not inside jpatcher_box_pushtemp!")) << cap.all();
        EXPECT_EQ(count(), 0);
    }
    // Each push moves on to the next bit, 1, 2, then 4, and returns it. Each pop returns the level
    // that is current again: 2, then 1, then 0 when no user is left, which is the state in which
    // marking was refused above.
    EXPECT_EQ(jpatcher_box_pushtemp(p), 1);
    EXPECT_EQ(jpatcher_box_pushtemp(p), 2);
    EXPECT_EQ(jpatcher_box_pushtemp(p), 4);
    EXPECT_EQ(jpatcher_box_poptemp(p), 2);
    EXPECT_EQ(jpatcher_box_poptemp(p), 1);
    EXPECT_EQ(jpatcher_box_poptemp(p), 0);

    // Outer user marks obj-1 by id and obj-2 by moniker; the inner one marks obj-3.
    jpatcher_box_pushtemp(p);
    // A moniker is a dictionary that names an object within its patcher. marktemp takes one as
    // well as a plain id, and the caller frees it, as at the end of this block.
    t_dictionary* moniker = jpatcher_monikerforobject(p, object_of(p, "obj-2"));
    ASSERT_NE(moniker, nullptr);
    t_atom names[3];
    atom_setsym(names, gensym("obj-1"));
    atom_setobj(names + 1, moniker);
    atom_setsym(names + 2, gensym("obj-99"));   // names nothing: skipped
    EXPECT_EQ(jpatcher_box_marktemp(p, 3, names), 0);
    EXPECT_EQ(count(), 2);
    jpatcher_box_pushtemp(p);
    // The two outer marks are still set on their boxes, but in bit 1; the new level looks at bit 2
    // and finds none.
    EXPECT_EQ(count(), 0);
    jpatcher_box_settemp(p, box_of(p, "obj-3"), 1);
    // checktemp answers with the bit itself, so a mark at the second level reads 2 and not 1. Code
    // that wants a yes or no has to compare with 0.
    EXPECT_EQ(jpatcher_box_checktemp(p, box_of(p, "obj-3")), 2);
    EXPECT_EQ(jpatcher_box_checktemp(p, box_of(p, "obj-1")), 0);
    EXPECT_EQ(jpatcher_box_checktemp(p, nullptr), 0);
    jpatcher_box_poptemp(p);
    EXPECT_EQ(jpatcher_box_checktemp(p, box_of(p, "obj-1")), 1);
    EXPECT_EQ(jpatcher_box_checktemp(p, box_of(p, "obj-3")), 0);
    // From here the marks at level 1 change one at a time. Clearing obj-1 leaves obj-2, a count of
    // 1; then obj-3 is marked and obj-2 unmarked, which again makes 1, now for obj-3.
    jbox_cleartemp(box_of(p, "obj-1"), nullptr);
    EXPECT_EQ(count(), 1);
    jpatcher_box_settemp(p, box_of(p, "obj-3"), 1);
    jpatcher_box_settemp(p, box_of(p, "obj-2"), 0);
    EXPECT_EQ(count(), 1);
    jpatcher_box_cleartemp(p);
    EXPECT_EQ(count(), 0);
    jpatcher_box_poptemp(p);
    object_free(as_obj_dict(moniker));

    // Cords carry one mark, set through their monikers.
    t_jpatchline* l = jpatcher_getpatchline(p, box_of(p, "obj-1"), 0, box_of(p, "obj-3"), 0);
    ASSERT_NE(l, nullptr);
    t_dictionary* cm = jpatcher_monikerforobject(p, (t_object*)l);
    t_atom ca;
    atom_setobj(&ca, cm);
    // No pushtemp comes before this: unlike boxes, cords have no levels, so they can be marked at
    // any time and there is one user at a time.
    jpatcher_patchline_marktemp(p, 1, &ca);
    auto cords = [p]() {
        long n = 0;
        for (t_jpatchline* c = jpatcher_get_firstline(p); c; c = jpatchline_get_nextline(c)) jpatchline_counttemp(c, &n);
        return n;
    };
    EXPECT_EQ(cords(), 1);
    jpatchline_cleartemp(l, nullptr);
    EXPECT_EQ(cords(), 0);
    object_free(as_obj_dict(cm));
    object_free(p);
}

// The log of new objects exists between beginlog and endlog. Outside it appends are dropped, the
// size is 0 and asking for the entries fails, as it does for a log that is open but empty.
TEST_F(PatcherOps, NewObjectsLogAndBoxCounts) {
    t_jpatcher* p = load_body(body({obj("obj-1", "kptest_sink a", 20, 20), obj("obj-2", "kptest_sink b", 20, 100)}));
    ASSERT_NE(p, nullptr);
    long count = -5;
    t_atom* atoms = nullptr;
    EXPECT_EQ(jpatcher_getnewobjects(p, &count, &atoms), -1);   // no log
    EXPECT_EQ(jpatcher_getnewobjectssize(p), 0);
    jpatcher_appendnewobject(p, box_of(p, "obj-1"));            // ignored without a log
    jpatcher_beginlognewobjects(p);
    EXPECT_EQ(jpatcher_getnewobjects(p, &count, &atoms), -1);   // empty log
    jpatcher_appendnewobject(p, box_of(p, "obj-1"));
    jpatcher_appendnewobject(p, box_of(p, "obj-1"));            // already the last entry
    jpatcher_appendnewobject(p, box_of(p, "obj-2"));
    // Only the last entry is compared when a box is appended, so obj-1 goes in again after obj-2.
    // The log then holds obj-1, obj-2, obj-1: a size of 3 out of four appends.
    jpatcher_appendnewobject(p, box_of(p, "obj-1"));
    EXPECT_EQ(jpatcher_getnewobjectssize(p), 3);
    EXPECT_EQ(jpatcher_getnewobjects(p, nullptr, &atoms), -1);
    ASSERT_EQ(jpatcher_getnewobjects(p, &count, &atoms), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(atom_getobj(atoms + 0), (t_object*)box_of(p, "obj-1"));
    EXPECT_EQ(atom_getobj(atoms + 1), (t_object*)box_of(p, "obj-2"));
    // The array of atoms is handed over to the caller, who frees it; the boxes it points to still
    // belong to the patcher.
    sysmem_freeptr(atoms);
    jpatcher_endlognewobjects(p);
    EXPECT_EQ(jpatcher_getnewobjectssize(p), 0);

    // With obj-2 moved to the background, one box counts for each layer. Both counters add to the
    // given number, so they start at 0.
    jbox_set_background(box_of(p, "obj-2"), 1);
    long fg = 0, bg = 0;
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) {
        jpatcher_countfgboxes(b, &fg);
        jpatcher_countbgboxes(b, &bg);
    }
    EXPECT_EQ(fg, 1);
    EXPECT_EQ(bg, 1);
    object_free(p);
}

TEST_F(PatcherOps, BulkUpdateReordersCordsOnceAtTheEnd) {
    // One source fans out to a (x 20) and b (x 200): the rightmost end gets the message first.
    t_jpatcher* p = load_body(body({obj("obj-1", "kptest_src 5", 20, 10), obj("obj-2", "kptest_sink a", 20, 100),
                                    obj("obj-3", "kptest_sink b", 200, 100)},
                                   {wire("obj-1", 0, "obj-2", 0), wire("obj-1", 0, "obj-3", 0)}));
    ASSERT_NE(p, nullptr);
    // received() is not cleared between loading and this bang. Two entries are therefore also a
    // sign that load_string sends no loadbang, as the source would have answered it with two more.
    bang(p, "obj-1");
    EXPECT_EQ(received(), (std::vector<std::string>{"b:5", "a:5"}));
    jpatcher_beginbulkupdate(p);
    // Moves a from x 20 to x 400, past b at 200. The order of delivery should turn round, but
    // during a bulk update the cords keep their old order.
    jbox_set_patching_position(box_of(p, "obj-2"), 400, 100);
    received().clear();
    bang(p, "obj-1");
    EXPECT_EQ(received(), (std::vector<std::string>{"b:5", "a:5"})) << "cords waited for the update's end";
    // The update marks the boxes it has to look at again with a temporary mark of its own level.
    // Finishing works through them and gives the level back, which is why temp_mark is 0
    // afterwards.
    EXPECT_NE(jpatcher_box_checktemp(p, box_of(p, "obj-2")), 0);
    jpatcher_finishbulkupdate(p);
    received().clear();
    bang(p, "obj-1");
    EXPECT_EQ(received(), (std::vector<std::string>{"a:5", "b:5"}));
    EXPECT_EQ(p->temp_mark, 0);
    // Outside a bulk update a move reorders at once.
    jbox_set_patching_position(box_of(p, "obj-3"), 600, 100);
    // b now stands at 600 and a at 400, so b is the rightmost again and hears the number first,
    // with no finishing call in between.
    received().clear();
    bang(p, "obj-1");
    EXPECT_EQ(received(), (std::vector<std::string>{"b:5", "a:5"}));
    object_free(p);
}

// A cord made by hand starts with a source and no destination. Completing it needs a box and an
// inlet that exists; each case builds a new patcher, because success and failure leave the cord in
// different states.
TEST_F(PatcherOps, PendingCordCompletes) {
    struct Case {
        const char* name;
        const char* to;       // box id of the destination given, "" for none
        long inlet;
        t_kel_err result;
        const char* message;  // console text expected, "" for none
        std::vector<std::string> delivered;
    };
    // A sink has one inlet, number 0, so inlet 1 is out of range. The console text of that case
    // speaks of deleting, yet the cord stays in the patcher, still pending.
    const Case cases[] = {
        {"completes", "obj-2", 0, 0, "", {"a:3"}},
        {"inlet out of range", "obj-2", 1, -1, "patchcord inlet out of range: deleting patchcord", {}},
        {"no box", "", 0, -1, "jpatchline_completeeconnection: not enough information.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_jpatcher* p = load_body(body({obj("obj-1", "kptest_src 3", 20, 10), obj("obj-2", "kptest_sink a", 20, 100)}));
        ASSERT_NE(p, nullptr);
        // The constructor of a cord takes the patcher, the id of the source box and the outlet
        // number. Nothing here names the other end, which is what makes the cord pending.
        t_atom av[3];
        atom_setobj(av, p);
        atom_setsym(av + 1, gensym("obj-1"));
        atom_setlong(av + 2, 0);
        t_jpatchline* l = (t_jpatchline*)object_new_typed(gensym("nobox"), gensym("jpatchline"), 3, av);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(jpatchline_get_pending(l), 1);
        // Being pending does not keep a cord out of the patcher's list: it is there from the
        // moment it is made.
        EXPECT_EQ(jpatcher_get_firstline(p), l);
        Capture cap;
        EXPECT_EQ(jpatchline_completeconnection(l, *c.to ? box_of(p, c.to) : nullptr, c.inlet), c.result);
        if (*c.message) {
            EXPECT_TRUE(cap.has(c.message)) << cap.all();
        }
        // Clears after the completion and before the bang, so that the comparison covers one
        // message: "a:3" through a completed cord, nothing through a pending one.
        received().clear();
        bang(p, "obj-1");
        EXPECT_EQ(received(), c.delivered);
        if (c.result != 0) {
            EXPECT_EQ(jpatchline_get_pending(l), 1) << "a failed completion leaves the cord as it was";
            // A cord still being drawn is never written: its missing end would not load again.
            EXPECT_EQ(save_text(p).find("\"patchline\""), std::string::npos);
        }
        if (c.result == 0) {
            EXPECT_NE(save_text(p).find("\"patchline\""), std::string::npos);
            EXPECT_EQ(jpatchline_get_pending(l), 0);
            // Completing changes the cord in place; a lookup by its ends returns the same pointer,
            // so references to it remain good. Asking for completion a second time is refused and
            // reported, even with the same box and inlet.
            EXPECT_EQ(jpatcher_getpatchline(p, box_of(p, "obj-1"), 0, box_of(p, "obj-2"), 0), l);
            EXPECT_EQ(jpatchline_completeconnection(l, box_of(p, "obj-2"), 0), -1);
            EXPECT_TRUE(cap.has("jpatchline_completeconnection: connection already completed.")) << cap.all();
            // Deleting the destination takes the completed cord with it.
            object_free(box_of(p, "obj-2"));
            EXPECT_EQ(jpatcher_get_firstline(p), nullptr);
        }
        object_free(p);
    }
}

// A cord stores its ends twice, as box numbers and as pointers to kernel inlets and outlets. This
// test puts the two out of step and checks which one corrects the other: pointers while the cord
// is plugged in, numbers while it is not.
TEST_F(PatcherOps, CordsRenumberFromTheirKernelEnds) {
    t_jpatcher* p = load_body(body({obj("obj-1", "kptest_three", 20, 10), obj("obj-2", "kptest_three", 20, 100)},
                                   {wire("obj-1", 1, "obj-2", 2)}));
    ASSERT_NE(p, nullptr);
    t_jpatchline* l = jpatcher_get_firstline(p);
    ASSERT_NE(l, nullptr);
    // Wrong numbers are written straight into the fields. The two update calls must recover 2 and
    // 1, the values the patch text was wired with, from the kernel pointers.
    l->inletnum = 0;
    l->outletnum = 0;
    jbox_updatelineifattachedtoinlet(box_of(p, "obj-2"));
    jbox_updatelineifattachedtooutlet(box_of(p, "obj-1"));
    EXPECT_EQ(jpatchline_get_inletnum(l), 2);
    EXPECT_EQ(jpatchline_get_outletnum(l), 1);
    {
        // A kernel end the box no longer has: reported, number kept.
        Capture cap;
        void* in = l->inlet;
        // Lends the cord an inlet of obj-1, though its destination is obj-2. The search among the
        // inlets of obj-2 then finds no match.
        l->inlet = jbox_getinlet(box_of(p, "obj-1"), 1);
        jpatchline_updateinletnum(l, 1);
        EXPECT_TRUE(cap.has("jpatchline_updateinletnum: inlet not found")) << cap.all();
        EXPECT_EQ(jpatchline_get_inletnum(l), 2);
        // The true inlet goes back before the cord is unplugged, so that the steps below work on
        // the real connection.
        l->inlet = in;
    }
    // Unplugged cords are left alone; plugging in again connects the same ends.
    EXPECT_EQ(jpatchline_unplug(l), 0);
    EXPECT_EQ(l->connected, 0);
    // Without a connection the number is what counts: the update leaves the 1 written here, and
    // plugging in joins the cord to inlet 1 of obj-2 instead of the earlier inlet 2.
    l->inletnum = 1;
    jpatchline_updateinletnum(l, 1);
    EXPECT_EQ(jpatchline_get_inletnum(l), 1);
    EXPECT_EQ(jpatchline_plugin(l), 0);
    EXPECT_EQ(l->inlet, jbox_getinlet(box_of(p, "obj-2"), 1));
    object_free(p);
}

// The type of a cord is the type of the outlet it leaves. Inside a subpatcher that outlet belongs
// to an inlet box, which has no type of its own, so the search goes on through the holding box to
// the cord that feeds it from outside.
TEST_F(PatcherOps, CordTypesLookThroughSubpatcherInlets) {
    std::string inner = body({"{\"box\":{\"kelclass\":\"inlet\",\"id\":\"obj-1\",\"patching_rect\":[20,10,30,30]}}",
                              obj("obj-2", "kptest_sink in", 20, 100)},
                             {wire("obj-1", 0, "obj-2", 0)});
    t_jpatcher* p = load_body(body({obj("obj-1", "kptest_three", 20, 10), obj("obj-2", "p sub", 20, 100, inner),
                                    obj("obj-3", "kptest_sink s", 200, 100)},
                                   {wire("obj-1", 0, "obj-2", 0), wire("obj-1", 1, "obj-3", 0)}));
    ASSERT_NE(p, nullptr);
    t_jpatcher* sub = (t_jpatcher*)object_of(p, "obj-2");
    t_jpatchline* typed = jpatcher_getpatchline(p, box_of(p, "obj-1"), 0, box_of(p, "obj-2"), 0);
    t_jpatchline* untyped = jpatcher_getpatchline(p, box_of(p, "obj-1"), 1, box_of(p, "obj-3"), 0);
    t_jpatchline* inside = jpatcher_get_firstline(sub);
    ASSERT_TRUE(typed && untyped && inside);
    struct Case {
        const char* name;
        t_jpatchline* cord;
        t_symbol* type;
    };
    // kptest_three has a "bang" outlet on the left and an untyped one beside it. The cord inside
    // the subpatcher is fed from the left one, so it is a "bang" cord too, while the untyped cord
    // answers null and matches no type asked for.
    const Case cases[] = {{"typed outlet", typed, gensym("bang")},
                          {"untyped outlet", untyped, nullptr},
                          {"through the inlet box", inside, gensym("bang")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jpatchline_gettype(c.cord), c.type);
        EXPECT_EQ(jpatchline_istype(c.cord, gensym("bang")), c.type ? 1 : 0);
        EXPECT_EQ(jpatchline_istype(c.cord, gensym("int")), 0);
    }
    // Port indexes count from 1, which leaves 0 free to mean that the object is not a port of that
    // kind. Inlet numbers on cords count from 0 instead.
    EXPECT_EQ(jinlet_getindex(object_of(sub, "obj-1")), 1);
    EXPECT_EQ(joutlet_getindex(object_of(sub, "obj-1")), 0) << "an inlet box is no outlet";
    t_object* owner = nullptr;
    long ordinal = -1;
    // Besides the type, outlet_gets2 reports where the search ended: the object in the outer
    // patcher and the number of its outlet, not the inlet box where it began.
    EXPECT_EQ(outlet_gets2(inside->outlet, &owner, &ordinal), gensym("bang"));
    EXPECT_EQ(owner, object_of(p, "obj-1"));
    EXPECT_EQ(ordinal, 0);
    object_free(p);
}

TEST_F(PatcherOps, FormattingMovesBetweenCords) {
    t_jpatcher* p = load_body(body({obj("obj-1", "kptest_src 9", 20, 10), obj("obj-2", "kptest_sink a", 20, 100),
                                    obj("obj-3", "kptest_sink b", 200, 100)},
                                   {wire("obj-1", 0, "obj-2", 0), wire("obj-1", 0, "obj-3", 0)}));
    ASSERT_NE(p, nullptr);
    t_jpatchline* from = jpatcher_getpatchline(p, box_of(p, "obj-1"), 0, box_of(p, "obj-2"), 0);
    t_jpatchline* to = jpatcher_getpatchline(p, box_of(p, "obj-1"), 0, box_of(p, "obj-3"), 0);
    ASSERT_TRUE(from && to);
    // A cord that was given no colour has no colour key in its formatting, so applying that
    // formatting elsewhere does not pin the default colour.
    t_dictionary* plain = jpatchline_getformatting(to);
    EXPECT_FALSE(dictionary_hasentry(plain, gensym("patchlinecolor")));
    object_free(as_obj_dict(plain));

    t_jrgba red{1, 0, 0, 1};
    jpatchline_set_color(from, &red);
    jpatchline_set_hidden(from, 1);
    jpatchline_set_disabled(from, 1);
    jpatchline_set_disabled(from, 1);   // the second time changes nothing
    received().clear();
    bang(p, "obj-1");
    // Two settings of "disabled" were made on the cord to a, and just b still hears the source. A
    // hidden cord would go on carrying messages; it is the disabling that stops this one.
    EXPECT_EQ(received(), (std::vector<std::string>{"b:9"}));
    t_dictionary* f = jpatchline_getformatting(from);
    ASSERT_NE(f, nullptr);
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(f, gensym("hidden"), &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(dictionary_getlong(f, gensym("disabled"), &v), 0);
    EXPECT_EQ(v, 1);
    // Applying the formatting carries over the colour, the hidden flag and the disabled flag. The
    // second cord therefore stops delivering as well, and the next bang reaches no sink.
    jpatchline_applyformatting(to, f);
    object_free(as_obj_dict(f));
    t_jrgba got{};
    jpatchline_get_color(to, &got);
    EXPECT_EQ(got.red, 1.0);
    EXPECT_EQ(got.green, 0.0);
    EXPECT_EQ(jpatchline_get_hidden(to), 1);
    received().clear();
    bang(p, "obj-1");
    EXPECT_TRUE(received().empty());
    // Enables the first cord alone. The flags were copied, not shared, so b stays silent and a is
    // the one to get the 9.
    jpatchline_set_disabled(from, 0);
    received().clear();
    bang(p, "obj-1");
    EXPECT_EQ(received(), (std::vector<std::string>{"a:9"}));

    // A cord made with a format carries it from the start.
    t_dictionary* fmt = dictionary_new();
    dictionary_appendlong(fmt, gensym("hidden"), 1);
    // The old cord has to go first: a second cord between the same outlet and inlet is refused, as
    // the repeated call below shows with -1.
    object_free(from);
    EXPECT_EQ(jpatcher_connectobj_withlineformat(p, box_of(p, "obj-1"), 0, box_of(p, "obj-2"), 0, fmt), 0);
    EXPECT_EQ(jpatchline_get_hidden(jpatcher_getpatchline(p, box_of(p, "obj-1"), 0, box_of(p, "obj-2"), 0)), 1);
    EXPECT_EQ(jpatcher_connectobj_withlineformat(p, box_of(p, "obj-1"), 0, box_of(p, "obj-2"), 0, fmt), -1);
    // The format is read and not taken over. It served two calls, one that made a cord and one
    // that failed, and the caller still frees it.
    object_free(as_obj_dict(fmt));
    object_free(p);
}

TEST_F(PatcherOps, MessagesThatNameBoxesAndCords) {
    auto make = []() {
        return load_body(body({obj("obj-1", "kptest_src 4", 20, 10), obj("obj-2", "kptest_sink a", 20, 100),
                               obj("obj-3", "kptest_sink b", 200, 100)},
                              {wire("obj-1", 0, "obj-2", 0), wire("obj-1", 0, "obj-3", 0)}));
    };
    struct Case {
        const char* name;
        std::vector<const char*> ids;   // atoms of "remove"
        t_kel_err result;
        long boxes_left, cords_left;
    };
    // Each case starts from three boxes and two cords. Removing a box takes the cords at either of
    // its ends, so the source takes both and leaves 2 boxes and 0 cords. A repeated id counts
    // once, and an unknown id is passed over without an error, while a message with no atoms
    // fails.
    const Case cases[] = {
        {"one box and its cord", {"obj-2"}, 0, 2, 1},
        {"the same box twice", {"obj-3", "obj-3"}, 0, 2, 1},
        {"the source takes both cords", {"obj-1"}, 0, 2, 0},
        {"unknown ids", {"obj-9"}, 0, 3, 2},
        {"no atoms", {}, -1, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_jpatcher* p = make();
        ASSERT_NE(p, nullptr);
        std::vector<t_atom> av(c.ids.size());
        for (size_t i = 0; i < c.ids.size(); i++) atom_setsym(&av[i], gensym(c.ids[i]));
        EXPECT_EQ(jpatcher_remove(p, nullptr, (long)av.size(), av.data()), c.result);
        EXPECT_EQ(jpatcher_get_count(p), c.boxes_left);
        long cords = 0;
        for (t_jpatchline* l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l)) cords++;
        EXPECT_EQ(cords, c.cords_left);
        object_free(p);
    }

    t_jpatcher* p = make();
    ASSERT_NE(p, nullptr);
    // "sendpatchline": the cord named by its four ends gets the message after them.
    t_atom sp[7];
    atom_setsym(sp, gensym("obj-1"));
    atom_setlong(sp + 1, 0);
    atom_setsym(sp + 2, gensym("obj-2"));
    atom_setlong(sp + 3, 0);
    atom_setsym(sp + 4, gensym("completeconnection"));
    atom_setobj(sp + 5, box_of(p, "obj-2"));
    atom_setlong(sp + 6, 0);
    {
        Capture cap;
        EXPECT_EQ(jpatcher_sendpatchline(p, nullptr, 7, sp), 0);
        // The refusal is the proof that the message arrived: this cord already has both ends, and
        // it is the cord itself that posts the text.
        EXPECT_TRUE(cap.has("connection already completed")) << cap.all();
    }
    {
        // A message naming an object that is not a box of this patcher completes nothing.
        Capture cap;
        // Swaps the box argument for the patcher, which is an object but no box. The message goes
        // straight to the cord this time, with the last two atoms as arguments, and the box is put
        // back afterwards for the checks below.
        atom_setobj(sp + 5, p);
        t_jpatchline* l = jpatcher_getpatchline(p, box_of(p, "obj-1"), 0, box_of(p, "obj-2"), 0);
        typedmess((t_object*)l, gensym("completeconnection"), 2, sp + 5);
        EXPECT_TRUE(cap.has("not enough information")) << cap.all();
        atom_setobj(sp + 5, box_of(p, "obj-2"));
    }
    // With inlet 1 the four atoms match no cord. In the check after that, four atoms name a cord
    // but leave no message to send, and that fails too.
    atom_setlong(sp + 3, 1);   // no such cord
    EXPECT_EQ(jpatcher_sendpatchline(p, nullptr, 7, sp), -1);
    EXPECT_EQ(jpatcher_sendpatchline(p, nullptr, 4, sp), -1);

    // Cords of a box are bagged as dictionaries and come back from them.
    long n = 0;
    // Bagging gives an array of dictionaries, one for each cord of the box, that outlive the
    // cords. That allows all cords to be freed and made again from the bag.
    t_atom* bag = nullptr;
    ASSERT_EQ(jpatcher_baglines(p, box_of(p, "obj-1"), &n, &bag), 0);
    ASSERT_EQ(n, 2);
    t_dictionary* first = (t_dictionary*)atom_getobj(bag);
    EXPECT_TRUE(dictionary_hasentry(first, gensym("patchline")));
    while (t_jpatchline* l = jpatcher_get_firstline(p)) object_free(l);
    received().clear();
    bang(p, "obj-1");
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(jpatcher_restorelines(p, n, bag), 0);
    bang(p, "obj-1");
    // The restored cords are put in order by position as well: b at x 200 hears the source before
    // a at x 20.
    EXPECT_EQ(received(), (std::vector<std::string>{"b:4", "a:4"}));
    // Restoring leaves the bag with the caller, who frees each dictionary first and then the array
    // that holds them.
    for (long i = 0; i < n; i++) object_free(atom_getobj(bag + i));
    sysmem_freeptr(bag);
    EXPECT_EQ(jpatcher_baglines(p, box_of(p, "obj-1"), nullptr, &bag), -1);
    object_free(p);
}

TEST_F(PatcherOps, BoxAtomsAndBoxPaths) {
    std::string inner = body({obj("obj-7", "kptest_sink in", 20, 100)});
    t_jpatcher* p = load_body(body({obj("obj-1", "kptest_sink a", 20, 10), obj("obj-2", "p sub", 20, 100, inner)}));
    ASSERT_NE(p, nullptr);
    t_jpatcher* sub = (t_jpatcher*)object_of(p, "obj-2");
    // A box path joins the ids from the outermost holder inwards with "::". The outermost patcher
    // sits in no box, so its own path is empty, and the path of a subpatcher is that of its box.
    EXPECT_STREQ(jbox_get_boxpath(box_of(sub, "obj-7"))->s_name, "obj-2::obj-7");
    EXPECT_STREQ(jpatcher_get_boxpath(sub)->s_name, "obj-2");
    EXPECT_STREQ(jpatcher_get_boxpath(p)->s_name, "");

    t_dictionary* boxm = jpatcher_monikerforobject(p, (t_object*)box_of(p, "obj-1"));
    t_dictionary* objm = jpatcher_monikerforobject(p, object_of(p, "obj-1"));
    // A moniker put together by hand, with the id of obj-1 but the type of a patcher, to show that
    // the comparison goes by id alone.
    t_dictionary* patm = dictionary_new();
    dictionary_appendsym(patm, gensym("type"), gensym("jpatcher"));
    dictionary_appendsym(patm, gensym("id"), gensym("obj-1"));
    t_dictionary* cordm = jpatcher_monikerforobject(p, nullptr);
    EXPECT_EQ(cordm, nullptr);
    auto oa = [](void* o) {
        t_atom a;
        atom_setobj(&a, o);
        return a;
    };
    auto sa = [](const char* s) {
        t_atom a;
        atom_setsym(&a, gensym(s));
        return a;
    };
    struct Case {
        const char* name;
        t_atom a, b;
        long same;
    };
    // Atoms of one kind compare by what they name: symbols by symbol, monikers by id, other
    // objects by identity. A symbol and a moniker count as different even where both mean obj-1,
    // so callers have to settle on one form.
    const Case cases[] = {
        {"box and object monikers share the id", oa(boxm), oa(objm), 1},
        {"type is not looked at", oa(boxm), oa(patm), 1},
        {"same symbol", sa("obj-1"), sa("obj-1"), 1},
        {"other symbol", sa("obj-1"), sa("obj-2"), 0},
        {"symbol and moniker", sa("obj-1"), oa(boxm), 0},
        {"plain objects", oa(box_of(p, "obj-1")), oa(box_of(p, "obj-2")), 0},
        {"same plain object", oa(box_of(p, "obj-1")), oa(box_of(p, "obj-1")), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_atom a = c.a, b = c.b;
        EXPECT_EQ(jpatcher_compareboxatoms(p, &a, &b), c.same);
    }
    // Turning an atom into a box is more generous than comparing two atoms: a moniker, an id and
    // the box itself are all accepted. A number names no box and gives null.
    t_atom m = oa(objm), s = sa("obj-2"), l = oa(box_of(p, "obj-1")), num;
    atom_setlong(&num, 0);
    EXPECT_EQ(jpatcher_boxfromatom(p, &m), box_of(p, "obj-1"));
    EXPECT_EQ(jpatcher_boxfromatom(p, &s), box_of(p, "obj-2"));
    EXPECT_EQ(jpatcher_boxfromatom(p, &l), box_of(p, "obj-1"));
    EXPECT_EQ(jpatcher_boxfromatom(p, &num), nullptr);

    // The entry builders: only marked boxes, and never past the capacity.
    t_atom slots[1];
    // The record holds the patcher, the key to write each entry under, the array, the number of
    // entries so far and the capacity. A capacity of 1 makes the second append overflow.
    t_jpatcher_entryarray rec{p, gensym("box"), slots, 0, 1};
    jpatcher_box_pushtemp(p);
    // obj-2 has no mark at the current level, so nothing is appended and the count stays 0. The
    // same call for the marked obj-1 fills the single slot.
    jpatcher_maybeappendboxtoatomarray(box_of(p, "obj-2"), &rec);
    EXPECT_EQ(rec.count, 0);
    jpatcher_box_settemp(p, box_of(p, "obj-1"), 1);
    jpatcher_maybeappendboxtoatomarray(box_of(p, "obj-1"), &rec);
    ASSERT_EQ(rec.count, 1);
    t_dictionary* entry = (t_dictionary*)atom_getobj(slots);
    // An entry has the shape of a saved box: a dictionary whose one key here, "box", leads to the
    // dictionary with the box's own values.
    t_object* inner_box = nullptr;
    EXPECT_EQ(dictionary_getdictionary(entry, gensym("box"), &inner_box), 0);
    t_symbol* id = nullptr;
    dictionary_getsym((t_dictionary*)inner_box, gensym("id"), &id);
    EXPECT_EQ(id, gensym("obj-1"));
    {
        Capture cap;
        EXPECT_EQ(jpatcher_appendobjtoatomarray((t_object*)box_of(p, "obj-1"), &rec), -1);
        EXPECT_TRUE(cap.has("jpatcher_appendobjtoatomarray: overflow")) << cap.all();
    }
    jpatcher_box_poptemp(p);
    // The record does not own what it collected, so the entry is freed here. inner_box was a
    // pointer into it and is not to be used after this.
    object_free(entry);
    for (t_dictionary* d : {boxm, objm, patm}) object_free(as_obj_dict(d));
    object_free(p);
}

TEST_F(PatcherOps, UntitledDocumentsAndDisposal) {
    t_jpatcher* a = jpatcher_newdefault();
    t_jpatcher* b = jpatcher_newdefault();
    ASSERT_TRUE(a && b);
    // rfind with position 0 tests for a prefix, so whatever number or text follows "Untitled" is
    // left open. The next check compares symbol pointers, which is enough because equal names
    // share one symbol.
    EXPECT_EQ(std::string(a->name->s_name).rfind("Untitled", 0), 0u);
    EXPECT_NE(a->name, b->name);
    EXPECT_EQ(jpatcher_get_locked(a), 0);
    EXPECT_EQ(jpatcher_getparent(a), nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    jpatcher_latency_get(a, &ac, &av);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(av), 0);
    // The getter allocated the atoms because it was given a null array; freeing them is the
    // caller's part.
    sysmem_freeptr(av);
    object_free(a);

    // Disposal waits for the low-priority queue, then frees the patcher.
    t_symbol* id = b->patcherid;
    jpatcher_dispose(b);
    EXPECT_EQ(jpatcher_frompatcherid(id), b);
    // Runs the queue until the patcher is gone, ten passes at most, so a disposal that does not
    // happen ends in a failed check and not in an endless loop.
    for (int i = 0; i < 10 && jpatcher_frompatcherid(id); i++) sched_dequeue();
    EXPECT_EQ(jpatcher_frompatcherid(id), nullptr);
}

TEST_F(PatcherOps, CompoundAttributeValues) {
    t_jpatcher* p = load_body(body({obj("obj-1", "kptest_sink a", 20, 10), obj("obj-2", "kptest_sink v", 20, 100)}));
    ASSERT_NE(p, nullptr);
    t_jbox* b = box_of(p, "obj-1");
    // A third cannot be held exactly. Rounded to single precision it becomes about 0.33333334, so
    // comparing with held or with third shows which precision a value went through.
    const double third = 1.0 / 3.0, held = (double)(float)third;
    t_rect r{third, 2, 30, 40};
    ASSERT_EQ(object_attr_set_rect(b, gensym("patching_rect"), &r), 0);
    t_rect got{};
    ASSERT_EQ(object_attr_get_rect(b, gensym("patching_rect"), &got), 0);
    EXPECT_EQ(got.x, held) << "setters hold single precision";
    EXPECT_EQ(got.height, 40);
    // Writes all four numbers in one call. The position is then read through another attribute,
    // which shows that "patching_position" and "patching_rect" are views of the same rectangle.
    EXPECT_EQ(object_attr_set_xywh(b, gensym("patching_rect"), 5, 6, 70, 80), 0);
    t_pt pt{};
    ASSERT_EQ(object_attr_getpt(b, gensym("patching_position"), &pt), 0);
    EXPECT_EQ(pt.x, 5);
    EXPECT_EQ(pt.y, 6);
    t_size size{third, 9};
    ASSERT_EQ(object_attr_setsize(b, gensym("patching_size"), &size), 0);
    t_size gs{};
    ASSERT_EQ(object_attr_getsize(b, gensym("patching_size"), &gs), 0);
    EXPECT_EQ(gs.width, held);
    t_jrgba c{0.25, 0.5, 0.75, 1}, gc{};
    ASSERT_EQ(object_attr_setcolor(b, gensym("color"), &c), 0);
    ASSERT_EQ(object_attr_getcolor(b, gensym("color"), &gc), 0);
    EXPECT_EQ(gc.blue, 0.75);

    struct Case {
        const char* name;
        t_kel_err result;
    };
    // The calls run while this array is being filled, all of them before the loop. The loop just
    // compares the stored results, and the name in the trace tells which call a failure belongs
    // to.
    const Case failures[] = {
        {"rect from a two-number attribute", object_attr_get_rect(b, gensym("patching_position"), &got)},
        {"point from a four-number attribute", object_attr_getpt(b, gensym("patching_rect"), &pt)},
        {"colour from a rectangle of four", object_attr_getcolor(b, gensym("fontsize"), &gc)},
        {"rect of no object", object_attr_get_rect(nullptr, gensym("patching_rect"), &got)},
        {"no rect to write", object_attr_set_rect(b, gensym("patching_rect"), nullptr)},
        {"no name", object_attr_getsize(b, nullptr, &gs)},
        {"colour from three atoms", [] {
             t_atom av[3];
             for (t_atom& a : av) atom_setfloat(&a, 0.5);
             t_jrgba out{};
             return jrgba_attr_set(&out, 3, av);
         }()},
    };
    for (const Case& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.result, -1);
    }

    // Points in dictionaries keep full precision; a short value is refused.
    t_dictionary* d = dictionary_new();
    // Starts from a third once more: here it must come back exactly, as a dictionary stores
    // doubles, in contrast to the attribute setters above.
    t_pt in{third, 4}, out{};
    dictionary_appendtpt(d, gensym("pt"), &in);
    ASSERT_EQ(dictionary_gettpt(d, gensym("pt"), &out), 0);
    EXPECT_EQ(out.x, third);
    dictionary_appendlong(d, gensym("one"), 1);
    EXPECT_EQ(dictionary_gettpt(d, gensym("one"), &out), -1);
    EXPECT_NE(dictionary_gettpt(d, gensym("missing"), &out), 0);
    object_free(as_obj_dict(d));

    // A view in presentation mode reaches the presentation rectangle.
    t_object* view = (t_object*)box_of(p, "obj-2");
    object_attr_setchar(view, gensym("presentation"), 1);
    t_rect pr{100, 110, 50, 20};
    ASSERT_EQ(jbox_set_rect_for_view(b, view, &pr), 0);
    t_rect patching{};
    // The write went to the presentation rectangle, and the patching rectangle still has the 5
    // from above. With no view, reading falls back to the patching rectangle, but writing is
    // refused.
    EXPECT_EQ(b->presentation_rect.x, 100);
    EXPECT_EQ(b->patching_rect.x, 5);
    jbox_get_rect_for_view(b, nullptr, &patching);
    EXPECT_EQ(patching.x, 5);
    EXPECT_EQ(jbox_set_rect_for_view(b, nullptr, &pr), -1);

    // Views are kept in the order they were linked.
    EXPECT_EQ(jpatcher_get_firstview(p), nullptr);
    // Both views are boxes of this same patcher. Each is unlinked before the patcher is freed, so
    // the list of views does not point at boxes that are going away.
    jpatcher_linkview(p, view);
    jpatcher_linkview(p, (t_object*)b);
    EXPECT_EQ(jpatcher_get_firstview(p), view);
    jpatcher_unlinkview(p, view);
    EXPECT_EQ(jpatcher_get_firstview(p), (t_object*)b);
    jpatcher_unlinkview(p, (t_object*)b);
    object_free(p);
}

TEST_F(PatcherOps, VersionsAndHelp) {
    // The document being loaded is found through the s_thing of this symbol, which the whole
    // process shares. It is saved, emptied, pointed at a made-up document and put back, so that no
    // other test sees the change.
    t_symbol* pd = gensym("#PD");
    void* old = pd->s_thing;
    pd->s_thing = nullptr;
    const long own = jpatcher_dictionary_version();
    t_dictionary* doc = dictionary_new();
    t_dictionary* app = dictionary_new();
    dictionary_appendlong(app, gensym("major"), 8);
    // From here app belongs to doc, so freeing doc further down is enough for both.
    dictionary_appenddictionary(doc, gensym("appversion"), as_obj_dict(app));
    pd->s_thing = doc;
    EXPECT_EQ(jpatcher_dictionary_version(), 8);
    pd->s_thing = old;
    object_free(as_obj_dict(doc));
    // Taken while no document was set: the version question then answers 0, not the number of some
    // default.
    EXPECT_EQ(own, 0);

    t_dictionary* fb = jpatcher_fallback_version();
    t_atom_long major = 0;
    t_symbol* arch = nullptr;
    dictionary_getlong(fb, gensym("major"), &major);
    dictionary_getsym(fb, gensym("architecture"), &arch);
    EXPECT_EQ(major, 5);
    EXPECT_EQ(arch, gensym("x86"));
    object_free(as_obj_dict(fb));

    Capture cap;
    classname_openhelp("kptest_sink");
    // A class without a help file is reported on the console under its name; the call gives no
    // result that could be tested.
    EXPECT_TRUE(cap.has("no help file found for kptest_sink")) << cap.all();
    EXPECT_EQ(openhelp(), -1);
    EXPECT_EQ(classname_openquery("a b"), nullptr);   // no browser to answer yet
}

namespace {

// A stand-in view: records each notification as "selector subject-kind:what".
struct View {
    t_object ob;
};
std::vector<std::string> s_heard;
// Expects the subject as the first atom and the symbol for what happened as the second, and writes
// for instance "boxnotify newobj:redraw". A subject that is not an object shows as "?", and with
// fewer atoms the selector stands alone.
void* view_hear(View*, t_symbol* s, long ac, t_atom* av) {
    std::string line = s->s_name;
    if (ac >= 2 && av[1].a_type == A_SYM) {
        t_symbol* cls = av[0].a_type == A_OBJ ? object_classname(av[0].a_w.w_obj) : nullptr;
        line += std::string(" ") + (cls ? cls->s_name : "?") + ":" + av[1].a_w.w_sym->s_name;
    }
    s_heard.push_back(line);
    return nullptr;
}
void* view_notify(View*, t_symbol*, t_symbol* msg, void*, void*) {
    s_heard.push_back(std::string("notify ") + msg->s_name);
    return nullptr;
}
void* view_pclose(View*) {
    s_heard.push_back("pclose");
    return nullptr;
}
t_object* new_view() {
    // The class is made on first use and kept, so every view shares it. It has no constructor,
    // which is why views come straight from object_alloc and not from a creation message.
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("kptest_view", (method) nullptr, (method) nullptr, sizeof(View), nullptr, 0, 0);
        // One handler serves three selectors. It can tell them apart because an A_GIMME method is
        // given the selector as an argument.
        for (const char* sel : {"patchernotify", "boxnotify", "linenotify"})
            class_addmethod(c, (method)(void (*)(void))view_hear, sel, A_GIMME, 0);
        class_addmethod(c, (method)(void (*)(void))view_notify, "notify", A_CANT, 0);
        class_addmethod(c, (method)(void (*)(void))view_pclose, "pclose", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    return (t_object*)object_alloc(c);
}

} // namespace

TEST_F(PatcherOps, ViewsHearOfBoxesCordsAndThePatcher) {
    t_jpatcher* p = load_body(body({obj("obj-1", "kptest_src 1", 20, 10), obj("obj-2", "kptest_sink a", 20, 100)},
                                   {wire("obj-1", 0, "obj-2", 0)}));
    ASSERT_NE(p, nullptr);
    t_object* view = new_view();
    // Left unlinked for now. It serves first as an object that is told of a transaction directly,
    // and later as the second view.
    t_object* other = new_view();
    jpatcher_linkview(p, view);
    t_jbox* src = box_of(p, "obj-1");
    t_jbox* dst = box_of(p, "obj-2");
    jpatcher_redrawqfn(p);   // what loading left pending
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> heard;
    };
    // The cases run in order on one patcher, and the last one frees its only cord, so cases that
    // need the cord must come before it. Asking for a redraw just leaves a request; the view hears
    // of it when the pending ones are worked off, and the second pass of "told once" finds none.
    const Case cases[] = {
        {"nothing pending", [&] { jpatcher_redrawqfn(p); }, {}},
        {"pending redraw", [&] { jbox_redraw(src); jpatcher_redrawqfn(p); }, {"boxnotify newobj:redraw"}},
        {"pending contents", [&] { jbox_redrawcontents(dst); jpatcher_redrawpendingnow(p); },
         {"boxnotify newobj:redrawcontents"}},
        {"told once", [&] { jbox_redraw(src); jpatcher_redrawqfn(p); jpatcher_redrawqfn(p); },
         {"boxnotify newobj:redraw"}},
        {"patcher title", [&] { jpatcher_patchernotify(p, gensym("title")); }, {"patchernotify jpatcher:title"}},
        {"patcher redraw", [&] { jpatcher_redraw(p); }, {"patchernotify jpatcher:redraw"}},
        {"transaction to the views", [&] { jpatcher_notifybegintransaction(p, nullptr); }, {"notify begintransaction"}},
        {"transaction to one object", [&] { jpatcher_notifyendtransaction(p, other); }, {"notify endtransaction"}},
        // Whoever changes an outlet's links says so; the cords leaving it are redrawn.
        {"outlet told", [&] { outlet_notify(jbox_getoutlet(src, 0)); }, {"linenotify jpatchline:linechanged"}},
        {"no cord at that outlet", [&] { outlet_notify(jbox_getoutlet(dst, 0)); }, {}},
        {"not an outlet", [&] { outlet_notify(src); }, {}},
        {"cord freed", [&] { object_free(jpatcher_get_firstline(p)); },          {"linenotify jpatchline:linedisconnected", "linenotify jpatchline:linechanged", "linenotify jpatchline:free"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the action and not after the comparison, so that a failed case does not
        // spill its lines into the next.
        s_heard.clear();
        c.act();
        EXPECT_EQ(s_heard, c.heard);
    }

    // The dragging flag follows "startdrag" and "enddrag" from one of several views.
    jpatcher_notify(p, gensym("view"), gensym("startdrag"), view, nullptr);
    EXPECT_EQ(jpatcher_get_dragging(p), 0) << "one view: nothing to keep in step";
    // The dragging flag is kept once there are two views to agree on it. The sender matters too:
    // src is a box, so its "startdrag" is ignored, while any linked view may start or end the
    // drag.
    jpatcher_linkview(p, other);
    jpatcher_notify(p, gensym("view"), gensym("startdrag"), src, nullptr);
    EXPECT_EQ(jpatcher_get_dragging(p), 0) << "not from a view";
    jpatcher_notify(p, gensym("view"), gensym("startdrag"), other, nullptr);
    EXPECT_EQ(jpatcher_get_dragging(p), 1);
    jpatcher_notify(p, gensym("view"), gensym("enddrag"), view, nullptr);
    EXPECT_EQ(jpatcher_get_dragging(p), 0);

    // A freed box leaves the log of new objects.
    jpatcher_beginlognewobjects(p);
    jpatcher_appendnewobject(p, dst);
    jpatcher_appendnewobject(p, src);
    // Two boxes were logged. Freeing one takes its entry out, so the log does not keep a pointer
    // to a box that is gone.
    object_free(dst);
    EXPECT_EQ(jpatcher_getnewobjectssize(p), 1);
    jpatcher_endlognewobjects(p);
    EXPECT_EQ(jpatcher_is_tlp_loading(p), 0);
    jpatcher_unlinkview(p, view);
    jpatcher_unlinkview(p, other);
    object_free(p);

    // An owner that is not a box hears "pclose" when its patcher goes.
    t_jpatcher* owned = load_body(body({}));
    ASSERT_NE(owned, nullptr);
    // Makes the view the owner of the patcher by hand. The patcher has no views linked, so the
    // single line heard when it is freed is the one sent to its owner, and the view itself lives
    // on.
    owned->owner = view;
    s_heard.clear();
    object_free(owned);
    EXPECT_EQ(s_heard, (std::vector<std::string>{"pclose"}));
    object_free(view);
    object_free(other);
}

// A box asking to be drawn again, on any thread, is told once when the main thread's system
// queue next runs, for a patcher that has a view; one without a view keeps the request.
TEST_F(PatcherOps, RedrawRequestsRunOnTheNextSystemQueuePass) {
    t_jpatcher* p = load_body(body({obj("obj-1", "kptest_src 1", 20, 10), obj("obj-2", "kptest_sink a", 20, 100)}, {}));
    t_jpatcher* unseen = load_body(body({obj("obj-1", "kptest_src 1", 20, 10)}, {}));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(unseen, nullptr);
    t_object* view = new_view();
    jpatcher_linkview(p, view);
    jpatcher_redrawqfn(p);   // what loading left pending
    // Runs what linking and loading may have queued, so that the first case starts with an empty
    // queue.
    sysqelem_dequeue();
    t_jbox* src = box_of(p, "obj-1");
    t_jbox* dst = box_of(p, "obj-2");
    struct Case {
        const char* name;
        std::function<void()> ask;
        std::vector<std::string> heard;
    } cases[] = {
        {"redraw", [&] { jbox_redraw(src); }, {"boxnotify newobj:redraw"}},
        {"contents after a redraw", [&] { jbox_redraw(dst); jbox_redrawcontents(dst); }, {"boxnotify newobj:redrawcontents"}},
        {"from another thread", [&] { std::thread([&] { jbox_redraw(dst); }).join(); }, {"boxnotify newobj:redraw"}},
        {"nothing asked", [] {}, {}},
    };
    // Asking comes before the clearing, so anything told at once would be wiped and the comparison
    // fail. What counts is what arrives while the queue runs. A redraw followed by a contents
    // redraw is told once, as the latter, and each box is back at level 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.ask();
        s_heard.clear();
        sysqelem_dequeue();
        EXPECT_EQ(s_heard, c.heard);
        EXPECT_EQ(src->redrawlevel, 0);
        EXPECT_EQ(dst->redrawlevel, 0);
    }
    t_jbox* alone = box_of(unseen, "obj-1");
    // Loading may have left a request on this box. Starting from 0 makes the 2 below the work of
    // jbox_redraw alone.
    alone->redrawlevel = 0;
    jbox_redraw(alone);
    sysqelem_dequeue();
    EXPECT_EQ(alone->redrawlevel, 2) << "no view: the request waits";
    // A patcher freed with a request pending leaves nothing for the queue to run.
    jbox_redraw(src);
    jpatcher_unlinkview(p, view);
    object_free(p);
    s_heard.clear();
    sysqelem_dequeue();
    EXPECT_TRUE(s_heard.empty());
    object_free(unseen);
    object_free(view);
}

TEST_F(PatcherOps, ObjectBoxTextsAndOldArguments) {
    t_jpatcher* p = load_body(body({obj("obj-1", "p inner", 20, 10, body({})), obj("obj-2", "patcher", 120, 10, body({})),
                                    obj("obj-3", "kptest_sink pack", 220, 10), obj("obj-4", "kptest_add 1", 320, 10)}));
    ASSERT_NE(p, nullptr);
    // The answer goes by the class word of the box. Both "p" and "patcher" hold a patcher, while
    // in "kptest_sink pack" a later word beginning with "p" makes no difference.
    const std::pair<const char*, long> words[] = {{"obj-1", 1}, {"obj-2", 1}, {"obj-3", 0}, {"obj-4", 0}};
    for (const auto& w : words) {
        SCOPED_TRACE(w.first);
        EXPECT_EQ(jnewobj_containspatcher(box_of(p, w.first)), w.second);
    }
    EXPECT_EQ(jnewobj_containspatcher(nullptr), 0);

    t_atom sub[2];
    atom_setsym(sub, gensym("kptest_sink"));
    atom_setsym(sub + 1, gensym("z"));
    // A substitution replaces the class word by a list of atoms, here "kptest_sink z". The lookup
    // takes the word and the full text, and hands back the full text unchanged when the word has
    // no entry.
    substitute_set(gensym("kpsub"), 2, sub);
    substitute_set(gensym("kpnone"), 0, nullptr);   // nothing to stand for: not stored
    EXPECT_STREQ(substitute_lookup(gensym("kpsub"), "kpsub"), "kptest_sink z");
    EXPECT_STREQ(substitute_lookup(gensym("kpnone"), "kpnone x"), "kpnone x");

    struct Case {
        const char* name;
        const char* word;
        std::vector<double> numbers;   // x, y, width, font information
        std::vector<const char*> words;
        bool written, donewobj;
        const char* text;   // "" when no "text" key
    };
    // The font information packs two numbers: the font above bit 16 and the size below it. Font 3
    // with size 12 gives 3 * 65536 + 12 = 196620, and the size is read back as 12.
    const long info = (3L << 16) | 12;
    const Case cases[] = {
        {"object box", "newobj", {10, 20, 80, (double)info}, {"kptest_sink", "a"}, true, true, "kptest_sink a"},
        {"message box", "message", {10, 20, 80, (double)info}, {"hello"}, true, false, "hello"},
        {"no text", "newobj", {10, 20, 80, (double)info}, {}, true, true, ""},
        {"too few", "newobj", {10, 20, 80}, {}, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<t_atom> av;
        // The leading four numbers are x, y, width and font information, and the words after them
        // make up the box text. All numbers go in as integers, as this argument form has them.
        for (double v : c.numbers) {
            t_atom a;
            atom_setlong(&a, (t_atom_long)v);
            av.push_back(a);
        }
        for (const char* w : c.words) {
            t_atom a;
            atom_setsym(&a, gensym(w));
            av.push_back(a);
        }
        t_dictionary* d = dictionary_new();
        // The result is 0 even with too few numbers, so the caller cannot tell from it whether
        // anything was written. The keys show it: no rectangle means that the arguments were
        // passed over.
        EXPECT_EQ(jnewobj_stdargs(d, gensym(c.word), (long)av.size(), av.data()), 0);
        EXPECT_EQ(dictionary_hasentry(d, gensym("patching_rect")) != 0, c.written);
        EXPECT_EQ(dictionary_hasentry(d, gensym("donewobj")) != 0, c.donewobj);
        t_symbol* text = nullptr;
        dictionary_getsym(d, gensym("text"), &text);
        EXPECT_STREQ(text ? text->s_name : "", c.text);
        if (c.written) {
            long ac = 0;
            t_atom* r = nullptr;
            dictionary_getatoms(d, gensym("patching_rect"), &ac, &r);
            ASSERT_EQ(ac, 4);
            EXPECT_EQ(atom_getfloat(r + 2), 80);
            // The old arguments have a width but no height, so the fourth number of the rectangle
            // is written as 0.
            EXPECT_EQ(atom_getfloat(r + 3), 0);
            double size = 0;
            dictionary_getfloat(d, gensym("fontsize"), &size);
            EXPECT_EQ(size, 12);
        }
        object_free(as_obj_dict(d));
    }
    object_free(p);
}

// An old box's font number is named by the legacy font table; one nobody registered keeps
// the patcher's box font.
TEST_F(PatcherOps, OldBoxFontNumbersAreNamedByTheLegacyFontTable) {
    // Gives number 41 a name for the first case. The second case uses a number this test does not
    // register, and so must end with some other name than this one.
    fontinfo_add(41, gensym("Kel Legacy Face"));
    struct Case { long number; const char* name; } cases[] = {{41, "Kel Legacy Face"}, {4242, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        t_atom av[5];
        // x, y and width become 10, 20 and 30. They do not matter here, but the font information
        // is read as the fourth number, so three have to stand before it.
        for (int i = 0; i < 3; ++i) atom_setlong(av + i, 10 * (i + 1));
        // For font 41 this gives 41 * 65536 + 9 = 2686985. The lower part goes through
        // fontinfo_getsize, so the check below compares with that call and not with a plain 9.
        atom_setlong(av + 3, (c.number << 16) | 9);
        atom_setsym(av + 4, gensym("kptest_sink"));
        t_dictionary* d = dictionary_new();
        ASSERT_EQ(jnewobj_stdargs(d, gensym("newobj"), 5, av), 0);
        t_symbol* name = nullptr;
        dictionary_getsym(d, gensym("fontname"), &name);
        // Even an unregistered number leaves a font name in the dictionary, so a box is not left
        // without one.
        ASSERT_NE(name, nullptr);
        if (c.name) EXPECT_STREQ(name->s_name, c.name);
        else EXPECT_STRNE(name->s_name, "Kel Legacy Face");
        double size = 0;
        dictionary_getfloat(d, gensym("fontsize"), &size);
        EXPECT_EQ(size, fontinfo_getsize(9));
        object_free(as_obj_dict(d));
    }
}

TEST_F(PatcherOps, NamedBoxesAloneAreWritten) {
    std::vector<std::string> boxes;
    for (int i = 1; i <= 5; i++) {
        std::string id = "obj-" + std::to_string(i);
        boxes.push_back(obj(id.c_str(), "kptest_sink a", 20.0 * i, 10));
    }
    t_jpatcher* p = load_body(body(boxes));
    ASSERT_NE(p, nullptr);
    jpatcher_box_pushtemp(p);   // an outer user's mark stays as it was
    jpatcher_box_settemp(p, box_of(p, "obj-5"), 1);
    t_atom named[2];
    // Named in the order obj-4, obj-2, but expected as obj-2, obj-4: the result follows the order
    // of the boxes in the document, not that of the atoms.
    atom_setsym(named, gensym("obj-4"));
    atom_setsym(named + 1, gensym("obj-2"));
    t_dictionary* d = dictionary_new();
    ASSERT_EQ(jpatcher_appendboxestodictionary(p, d, 2, named), 0);
    // Writing the named boxes uses a temporary level of its own and gives it back. The outer level
    // is 1 again, and obj-5, marked there, was not written although it still carries its mark.
    EXPECT_EQ(p->temp_mark, 1);
    EXPECT_NE(jpatcher_box_checktemp(p, box_of(p, "obj-5")), 0);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, gensym("boxes"), &ac, &av), 0);
    ASSERT_EQ(ac, 2);
    std::vector<std::string> ids;
    for (long i = 0; i < ac; i++) {
        t_object* inner = nullptr;
        dictionary_getdictionary((t_dictionary*)atom_getobj(av + i), gensym("box"), &inner);
        t_symbol* id = nullptr;
        dictionary_getsym((t_dictionary*)inner, gensym("id"), &id);
        ids.push_back(id ? id->s_name : "");
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"obj-2", "obj-4"}));
    object_free(as_obj_dict(d));
    jpatcher_box_poptemp(p);
    // The file type is four characters packed into 32 bits with the first one highest, here
    // "JSON".
    EXPECT_EQ(jpatcher_filetype(p), (uint32_t)(('J' << 24) | ('S' << 16) | ('O' << 8) | 'N'));
    object_free(p);
}

TEST_F(PatcherOps, DependencyMessage) {
    // Lists the dependencies in stored order and adds "/" to those of the type "fold", so that a
    // file and a folder with the same name can be told apart in the expected lists.
    auto names_of = [](t_jpatcher* p) {
        std::vector<std::string> out;
        for (long i = 0; i < jpatcher_getnumdependencies(p); i++) {
            t_symbol* name = nullptr;
            uint32_t type = 0;
            jpatcher_getdependencyat(p, i, &name, &type);
            out.push_back(std::string(name->s_name) + (type == (uint32_t)(('f' << 24) | ('o' << 16) | ('l' << 8) | 'd') ? "/" : ""));
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> messages;   // each: words, a number word for "removeat"
        std::vector<std::string> expect;
    };
    // A dependency is the same when both name and type agree, which lets file "a" and folder "a"
    // stand side by side, while "remove" goes by name alone. "removeat" counts from 0: index 1 of
    // a, b, c takes b. Messages with missing or unknown words change nothing.
    const Case cases[] = {
        {"add once", {{"add", "a.txt"}, {"add", "a.txt"}}, {"a.txt"}},
        {"file and folder of one name", {{"add", "a"}, {"addfolder", "a"}}, {"a", "a/"}},
        {"remove takes any type", {{"addfolder", "a"}, {"add", "b"}, {"remove", "a"}}, {"b"}},
        {"removeat", {{"add", "a"}, {"add", "b"}, {"add", "c"}, {"removeat", "1"}}, {"a", "c"}},
        {"removeat past the end", {{"add", "a"}, {"removeat", "4"}}, {"a"}},
        {"clear", {{"add", "a"}, {"add", "b"}, {"clear"}}, {}},
        {"words that do not fit", {{"add"}, {"remove", "zz"}, {"bogus", "a"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_jpatcher* p = load_body(body({}));
        ASSERT_NE(p, nullptr);
        for (const auto& words : c.messages) {
            std::vector<t_atom> av(words.size());
            for (size_t i = 0; i < words.size(); i++) {
                // "removeat" is the one message whose second word is sent as a number; all other
                // words go in as symbols.
                if (words[0] == "removeat" && i == 1)
                    atom_setlong(&av[i], std::stol(words[i]));
                else
                    atom_setsym(&av[i], gensym(words[i].c_str()));
            }
            typedmess((t_object*)p, gensym("dependency"), (short)av.size(), av.data());
        }
        EXPECT_EQ(names_of(p), c.expect);
        object_free(p);
    }
    t_jpatcher* p = load_body(body({}));
    EXPECT_EQ(jpatcher_adddependency(p, gensym("x.txt"), 0), 0);
    // The function answers -1 for a repeated entry, where the "add" message above passes over it
    // without a sign.
    EXPECT_EQ(jpatcher_adddependency(p, gensym("x.txt"), 0), -1);
    // Starts with a symbol in place, to show that asking past the end also clears the caller's
    // variable. The type may be left out by giving null.
    t_symbol* name = gensym("stale");
    EXPECT_EQ(jpatcher_getdependencyat(p, 3, &name, nullptr), -1);
    EXPECT_EQ(name, nullptr);
    Capture cap;
    t_atom dump;
    atom_setsym(&dump, gensym("dump"));
    jpatcher_dependency(p, nullptr, 1, &dump);
    EXPECT_TRUE(cap.has("patcher dependencies:")) << cap.all();
    EXPECT_TRUE(cap.has("x.txt")) << cap.all();
    EXPECT_EQ(jpatcher_is_in_keltilde(p), 0);
    object_free(p);
}

TEST_F(PatcherOps, DependenciesTravelWithTheDocument) {
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[],\"lines\":[],\"dependencies\":[{\"name\":\"a.txt\",\"type\":\"TEXT\"},"
                                "{\"name\":\"lib\",\"type\":\"fold\"},{\"type\":\"TEXT\"},{\"name\":\"a.txt\",\"type\":\"TEXT\"}]}}",
                                "deps");
    ASSERT_NE(p, nullptr);
    // Of the four entries two remain: a.txt and lib. One has no name, and the last repeats a.txt
    // with the same type.
    ASSERT_EQ(jpatcher_getnumdependencies(p), 2) << "no name, or twice: left out";
    std::string text = save_text(p);
    t_jpatcher* q = load_string(text, "deps again");
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(jpatcher_getnumdependencies(q), 2);
    t_symbol* name = nullptr;
    uint32_t type = 0;
    // The second entry after saving and loading again is still lib with its folder type, so order
    // and type survive the trip through the text.
    jpatcher_getdependencyat(q, 1, &name, &type);
    EXPECT_EQ(name, gensym("lib"));
    EXPECT_EQ(type, (uint32_t)(('f' << 24) | ('o' << 16) | ('l' << 8) | 'd'));
    object_free(q);
    object_free(p);
    t_jpatcher* none = load_body(body({}));
    // A patcher without dependencies writes no key for them at all, not an empty list.
    EXPECT_EQ(save_text(none).find("\"dependencies\""), std::string::npos);
    object_free(none);
}

TEST_F(PatcherOps, PaletteIndexesAndFonts) {
    for (long i = 1; i <= 16; i++) {
        SCOPED_TRACE(i);
        t_jrgba c{};
        set_jrgba_from_palette_index(i, &c);
        EXPECT_EQ(c.alpha, 1.0);
        t_kel_rgb16 pc{};
        ASSERT_EQ(palette_getcolor(nullptr, i, &pc), 0);
        // Palette entries have 16 bits for each channel, so dividing by 65535 brings them into the
        // range 0 to 1 that t_jrgba uses.
        EXPECT_NEAR(c.red, pc.red / 65535.0, 1e-12) << "the preferences' palette";
        t_jrgba box{};
        set_jrgba_from_boxcolor_index(i, &box);
        // Goes from index to colour and back. This works for all 16 because no two entries are
        // equal; a duplicate would come back under the other index.
        EXPECT_EQ(get_boxcolor_index_from_jrgba(&box), i) << "the box palette's entries all differ";
    }
    t_jrgba nearly{0, 0, 0, 0.2};
    set_jrgba_from_boxcolor_index(3, &nearly);
    // Moves red by a hundredth, held at 1.0 so it remains a valid colour. The reverse lookup takes
    // the nearest entry and does not ask for an exact match.
    nearly.red = std::min(1.0, nearly.red + 0.01);
    EXPECT_EQ(get_boxcolor_index_from_jrgba(&nearly), 3) << "a colour near entry 3 finds it";
    EXPECT_STREQ(systemfontname(), "\"DejaVu Sans\"");
    // Palette indexes beyond the box palette's 16 come from the preferences' palette.
    t_kel_rgb16 pc{};
    ASSERT_EQ(palette_getcolor(nullptr, 30, &pc), 0);
    t_jrgba c30{};
    set_jrgba_from_palette_index(30, &c30);
    EXPECT_NEAR(c30.green, pc.green / 65535.0, 1e-12);

    std::string inner = body({"{\"box\":{\"kelclass\":\"inlet\",\"id\":\"obj-1\",\"patching_rect\":[20,10,30,30]}}",
                              "{\"box\":{\"kelclass\":\"inlet\",\"id\":\"obj-2\",\"patching_rect\":[80,10,30,30]}}",
                              obj("obj-3", "kptest_sink s", 20, 100)});
    t_jpatcher* p = load_body(body({obj("obj-1", "p sub", 20, 100, inner)}));
    ASSERT_NE(p, nullptr);
    t_jpatcher* sub = (t_jpatcher*)object_of(p, "obj-1");
    // Works off what loading asked for first, so that a level other than 0 below comes from
    // jbox_redrawpeers.
    jpatcher_redrawqfn(sub);
    jbox_redrawpeers(box_of(sub, "obj-1"));
    // The box that asks is not redrawn itself; its peers are the other ports of the same patcher.
    EXPECT_EQ(box_of(sub, "obj-1")->redrawlevel, 0);
    EXPECT_NE(box_of(sub, "obj-2")->redrawlevel, 0);
    EXPECT_EQ(box_of(sub, "obj-3")->redrawlevel, 0) << "only inlet and outlet boxes are peers";
    object_free(p);
}

TEST_F(PatcherOps, CordAttributes) {
    t_jpatcher* p = load_body(body({obj("obj-1", "kptest_src 6", 20, 10), obj("obj-2", "kptest_sink a", 20, 100)},
                                   {wire("obj-1", 0, "obj-2", 0)}));
    ASSERT_NE(p, nullptr);
    t_jpatchline* l = jpatcher_get_firstline(p);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(object_attr_getsym(l, gensym("colorattrname")), gensym("patchlinecolor"));
    EXPECT_EQ(object_attr_getobj(l, gensym("box2")), (t_object*)box_of(p, "obj-2"));
    EXPECT_EQ(object_attr_getlong(l, gensym("pending")), 0);
    EXPECT_EQ(object_attr_getfloat(l, gensym("straightthresh")), 6.0);

    // Sends each value as a float, also for flags such as "disabled", and returns the setter's
    // result. An empty list is passed on as zero atoms, which is how the midpoints are removed
    // further down.
    auto set = [l](const char* name, std::vector<double> v) {
        std::vector<t_atom> av(v.size());
        for (size_t i = 0; i < v.size(); i++) atom_setfloat(&av[i], v[i]);
        return object_attr_setvalueof(l, gensym(name), (long)av.size(), av.data());
    };
    struct Case {
        const char* name;
        const char* attr;
        std::vector<double> values;
        bool accepted;
    };
    // All cases change the same cord, one after the other, so the checks after the loop see the
    // last accepted values. Midpoints are pairs of x and y: three numbers give one point, four
    // give two. A colour needs three numbers at least, and its alpha then becomes 1.
    const Case cases[] = {
        {"colour of two numbers", "patchlinecolor", {1, 0}, false},
        {"read-only end", "box1", {0}, false},
        {"read-only number", "inletnum", {3}, false},
        {"odd midpoints: the last value is left out", "midpoints", {1, 2, 3}, true},
        {"midpoints", "midpoints", {10, 50, 30, 60}, true},
        {"colour without alpha", "patchlinecolor", {1, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set(c.attr, c.values) == 0, c.accepted);
        if (c.attr == std::string("midpoints")) {
            EXPECT_EQ(jpatchline_get_nummidpoints(l), (long)c.values.size() / 2);
        }
    }
    EXPECT_EQ(jpatchline_get_nummidpoints(l), 2);
    // The refused write of 3 left the inlet number at 0.
    EXPECT_EQ(jpatchline_get_inletnum(l), 0);
    t_jrgba c{};
    jpatchline_get_color(l, &c);
    EXPECT_EQ(c.alpha, 1.0);
    // "defaultattr" answers whether an attribute stands at its default: 0 while the cord is red, 1
    // once the default grey has been set again.
    EXPECT_EQ((long)(intptr_t)object_method(l, gensym("defaultattr"), gensym("patchlinecolor")), 0);

    // Back at the default colour the cord has none of its own and writes none.
    set("patchlinecolor", {0.2, 0.2, 0.2, 1});
    set("midpoints", {});
    EXPECT_EQ((long)(intptr_t)object_method(l, gensym("defaultattr"), gensym("patchlinecolor")), 1);
    t_dictionary* d = dictionary_new();
    jpatchline_appendtodictionary(l, d);
    long count = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys(d, &count, &keys);
    // Neither a colour nor midpoints nor any flag is written while it stands at its default, which
    // leaves the two ends.
    EXPECT_EQ(count, 2) << "just \"source\" and \"destination\"";
    dictionary_freekeys(d, count, keys);
    object_free(as_obj_dict(d));

    // "disabled" twice takes the kernel link away once; clearing it brings it back.
    set("disabled", {1});
    set("disabled", {1});
    received().clear();
    bang(p, "obj-1");
    EXPECT_TRUE(received().empty());
    set("disabled", {0});
    // No clearing is needed before this bang, as the check above has just found the list empty. A
    // single "a:6" shows that setting the flag twice did not need clearing twice, and did not
    // leave a double link.
    bang(p, "obj-1");
    EXPECT_EQ(received(), (std::vector<std::string>{"a:6"}));
    object_free(p);
}

// Ports are ordered by their x position. An inlet put between two others therefore renumbers the
// ones to its right, and cords outside the subpatcher have to move along with the inlet they were
// joined to.
TEST_F(PatcherOps, PortAddedLaterJoinsTheHoldingBoxInOrder) {
    std::string inner = body({"{\"box\":{\"kelclass\":\"inlet\",\"id\":\"obj-1\",\"patching_rect\":[20,10,30,30]}}",
                              "{\"box\":{\"kelclass\":\"inlet\",\"id\":\"obj-2\",\"patching_rect\":[200,10,30,30]}}",
                              obj("obj-3", "kptest_sink left", 20, 100), obj("obj-4", "kptest_sink right", 200, 100)},
                             {wire("obj-1", 0, "obj-3", 0), wire("obj-2", 0, "obj-4", 0)});
    t_jpatcher* p = load_body(body({obj("obj-1", "kptest_src 2", 200, 10), obj("obj-2", "p sub", 20, 100, inner)},
                                   {wire("obj-1", 0, "obj-2", 1)}));
    ASSERT_NE(p, nullptr);
    t_jbox* holder = box_of(p, "obj-2");
    t_jpatcher* sub = (t_jpatcher*)object_of(p, "obj-2");
    ASSERT_EQ(jbox_numinlets(holder), 2);
    t_dictionary* d = dictionary_new();
    t_dictionary* bd = dictionary_new();
    dictionary_appendsym(bd, gensym("kelclass"), gensym("inlet"));
    dictionary_appendsym(bd, gensym("id"), gensym("obj-9"));
    // x 100 lies between the inlets at 20 and 200, so the new port becomes the second of three.
    t_rect r{100, 10, 30, 30};
    dictionary_appendtrect(bd, gensym("patching_rect"), &r);
    dictionary_appenddictionary(d, gensym("box"), as_obj_dict(bd));
    t_atom a, rv;
    atom_setobj(&a, d);
    atom_setobj(&rv, nullptr);
    ASSERT_EQ(jpatcher_newobject(sub, nullptr, 1, &a, &rv), 0);
    // Frees the outer dictionary alone, because the box dictionary was handed to it. The new box
    // was made from them and does not need them any longer.
    object_free(as_obj_dict(d));
    EXPECT_EQ(jbox_numinlets(holder), 3);
    // Counted from 1 the new inlet is 2. The cord below counts from 0: it led to inlet 1, the
    // right one, and now reads 2 for the same port.
    EXPECT_EQ(jinlet_getindex(object_of(sub, "obj-9")), 2);
    t_jpatchline* l = jpatcher_get_firstline(p);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(jpatchline_get_inletnum(l), 2) << "the cord follows its port to the right";
    received().clear();
    bang(p, "obj-1");
    // The number still comes out at the right-hand sink, so the cord was moved in the kernel as
    // well and not just given a new number.
    EXPECT_EQ(received(), (std::vector<std::string>{"right:2"}));
    object_free(p);
}

// The accessor layer's edges: compound setters hold single precision while dictionaries
// keep doubles; colours from too few atoms; palette indexes out of range; a JSON file
// whose top level is not an object; the version question without a document.
TEST_F(PatcherOps, AccessorEdgesOfPrecisionColoursFilesAndVersions) {
    t_jpatcher* p = load_body(body({obj("obj-1", "kptest_sink a", 20, 10)}));
    ASSERT_NE(p, nullptr);
    t_jbox* b = box_of(p, "obj-1");
    t_jrgba tenth{0.1, 0.1, 0.1, 1}, got{};
    ASSERT_EQ(object_attr_setcolor(b, gensym("color"), &tenth), 0);
    ASSERT_EQ(object_attr_getcolor(b, gensym("color"), &got), 0);
    // The attribute comes back as the single-precision 0.1, widened to double, which differs from
    // the double 0.1 that the dictionary returns below.
    EXPECT_EQ(got.red, (double)0.1f);
    t_dictionary* d = dictionary_new();
    ASSERT_EQ(dictionary_appendjrgba(d, gensym("c"), &tenth), 0);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, gensym("c"), &ac, &av), 0);
    ASSERT_EQ(ac, 4);
    EXPECT_EQ(atom_getfloat(av), 0.1);
    object_free(as_obj_dict(d));

    struct ColourCase {
        const char* name;
        std::vector<double> atoms;
        t_jrgba want;
    };
    const ColourCase colours[] = {
        {"no atoms", {}, {0, 0, 0, 1}},
        {"two atoms", {0.25, 0.5}, {0.25, 0.5, 0, 1}},
        {"four atoms", {0.1, 0.2, 0.3, 0.4}, {0.1, 0.2, 0.3, 0.4}},
    };
    for (const ColourCase& c : colours) {
        SCOPED_TRACE(c.name);
        // One atom more than needed, so that data() points at real storage in the case with no
        // atoms.
        std::vector<t_atom> a(c.atoms.size() + 1);
        for (size_t i = 0; i < c.atoms.size(); i++) atom_setfloat(&a[i], c.atoms[i]);
        // Starts with 9 in every channel, a value no case expects, so a channel left unwritten
        // shows up. Channels without an atom become 0, and a missing alpha becomes 1.
        t_jrgba out{9, 9, 9, 9};
        atomstojrgba((long)c.atoms.size(), a.data(), &out);
        EXPECT_EQ(out.red, c.want.red);
        EXPECT_EQ(out.green, c.want.green);
        EXPECT_EQ(out.blue, c.want.blue);
        EXPECT_EQ(out.alpha, c.want.alpha);
    }
    t_jrgba first{}, last{}, c0{}, c17{};
    set_jrgba_from_boxcolor_index(1, &first);
    set_jrgba_from_boxcolor_index(16, &last);
    set_jrgba_from_boxcolor_index(0, &c0);
    set_jrgba_from_boxcolor_index(17, &c17);
    // Indexes outside 1 to 16 give entry 1 on both sides, so 17 does not stop at the nearest
    // entry, 16. The check after the loop makes sure that entries 1 and 16 differ, as otherwise
    // this would prove nothing.
    for (const t_jrgba* c : {&c0, &c17}) {
        EXPECT_EQ(c->red, first.red);
        EXPECT_EQ(c->green, first.green);
        EXPECT_EQ(c->blue, first.blue);
    }
    EXPECT_TRUE(last.red != first.red || last.green != first.green || last.blue != first.blue);

    std::string file = testing::TempDir() + "kptest_toplevel_array.json";
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before dictionary_read opens it.
    std::ofstream(file) << "[1, 2, 3]";
    // A pointer that is not null and not valid either: the read has to replace it. The file is
    // readable JSON, so the result is 0, but an array is no dictionary, so null is stored. Callers
    // have to check the pointer as well as the result.
    t_dictionary* read = (t_dictionary*)1;
    EXPECT_EQ(dictionary_read(file.c_str(), 0, &read), 0);
    EXPECT_EQ(read, nullptr);
    std::remove(file.c_str());
    EXPECT_EQ(jpatcher_dictionary_modernui(nullptr), 1);
    object_free(p);
}
