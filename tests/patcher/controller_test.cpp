// The patcher controller: every editing operation run through it, undone and redone,
// with the patcher compared against its states (boxes in order and byte for byte,
// cords as a set since re-made cords are the newest); transactions, merging, the
// stacks' serial numbers and the dirty state.
#include "patcher_env.h"

#include "patcher/kel_controller.h"

#include "kernel/kel_msgdebug.h"

#include "kernel/kel_attr.h"
#include "sched/kel_qelem.h"
#include "sched/kel_systemclip.h"
#include "tests/support/dictionary_text.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace kptest;

namespace {

// Three adders and a sink: obj-1 -> obj-2 -> obj-4, and obj-3 standing alone.
const char* const kDoc = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kptest_add 1","id":"obj-1","patching_rect":[10,10,60,22]}},
 {"box":{"kelclass":"newobj","text":"kptest_add 2","id":"obj-2","patching_rect":[10,60,60,22]}},
 {"box":{"kelclass":"newobj","text":"kptest_add 3","id":"obj-3","patching_rect":[200,10,60,22]}},
 {"box":{"kelclass":"newobj","text":"kptest_sink","id":"obj-4","patching_rect":[10,110,60,22]}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
          {"patchline":{"source":["obj-2",0],"destination":["obj-4",0]}}]}})";

using keltest::json_of;

// The patcher as it saves: the boxes in order, the cords as a set, the rest as text.
struct State {
    // Compared position by position, so a change of stacking order alone makes two states differ.
    // The front and back cases depend on that.
    std::vector<std::string> boxes;
    // A set drops order and folds identical texts into one, so it tells which cords exist, not
    // when they were made.
    std::set<std::string> lines;
    // The patcher dictionary as text after boxes and cords are taken out. A change that touches no
    // box and no cord, such as gridsize, has to show up here for the before and after states to
    // differ.
    std::string rest;
    bool operator==(const State& o) const { return boxes == o.boxes && lines == o.lines && rest == o.rest; }
};

// Only used for failure output: gtest can't print a State by itself, so the checks that can fail
// on a long state stream this text.
std::string describe(const State& s) {
    std::string out = "boxes:\n";
    for (auto& b : s.boxes) out += "  " + b + "\n";
    out += "lines:\n";
    for (auto& l : s.lines) out += "  " + l + "\n";
    return out + "rest: " + s.rest + "\n";
}

// Takes the snapshot through the patcher's own dictionary writer, so two states are equal exactly
// when the patcher would write the same content, cord order aside. Everything is turned into
// strings before the dictionary is freed, so a State stays valid after later edits and after the
// patcher is gone.
State state_of(t_jpatcher* p) {
    t_dictionary* top = dictionary_new();
    jpatcher_appendtodictionary(p, top);
    t_object* po = nullptr;
    dictionary_getdictionary(top, gensym("patcher"), &po);
    auto* pd = (t_dictionary*)po;
    State s;
    long ac = 0;
    t_atom* av = nullptr;
    // Zero means the entry was found. With no such entry the loop is skipped and the list stays
    // empty, which is how a patcher without cords compares equal to another one. The atoms belong
    // to the dictionary, so they are read before the deletes below.
    if (dictionary_getatoms(pd, gensym("boxes"), &ac, &av) == 0)
        for (long i = 0; i < ac; i++) s.boxes.push_back(json_of((t_dictionary*)av[i].a_w.w_obj));
    if (dictionary_getatoms(pd, gensym("lines"), &ac, &av) == 0)
        for (long i = 0; i < ac; i++) s.lines.insert(json_of((t_dictionary*)av[i].a_w.w_obj));
    // Both entries must go before the rest is written out. Left in, the cords would be compared in
    // order after all, and an undo that makes a cord again would look like a difference.
    dictionary_deleteentry(pd, gensym("boxes"));
    dictionary_deleteentry(pd, gensym("lines"));
    s.rest = json_of(pd);
    // The patcher dictionary was fetched out of the outer one, so only the outer one is freed
    // here.
    object_free(top);
    return s;
}

// Finds a box by the number in its id: 3 looks up "obj-3". The test documents use ids 1 to 4, and
// the cases count on the next boxes made getting 5 and then 6.
t_jbox* B(t_jpatcher* p, int i) { return jpatcher_getboxfromid(p, gensym(("obj-" + std::to_string(i)).c_str())); }

// Each atom holds the box pointer as it is at this moment. A removal followed by an undo makes the
// box anew, so tests that go on after that call this again instead of reusing the old vector.
std::vector<t_atom> boxes(t_jpatcher* p, std::vector<int> ids) {
    std::vector<t_atom> v(ids.size());
    for (size_t i = 0; i < ids.size(); i++) atom_setobj(&v[i], B(p, ids[i]));
    return v;
}

// The rectangle starts zeroed, so the result is defined even if the getter writes nothing.
t_rect rect_of(t_jbox* b) {
    t_rect r{};
    jbox_get_patching_rect(b, &r);
    return r;
}

// A null box and a box without text both give an empty string, so a box that isn't there fails the
// text comparison instead of crashing the test.
std::string text_of(t_jbox* b) {
    t_symbol* t = b ? jbox_get_text(b) : nullptr;
    return t ? t->s_name : "";
}

// Both ends are looked up first, so a cord whose source or destination box is gone counts as not
// connected, and the line lookup only ever gets two real boxes.
bool connected(t_jpatcher* p, int a, int outlet, int b, int inlet) {
    return B(p, a) && B(p, b) && jpatcher_getpatchline(p, B(p, a), outlet, B(p, b), inlet) != nullptr;
}

// The getter hands over an array that the caller has to free. Only the array is released; the
// groups stay with the patcher.
long group_count(t_jpatcher* p) {
    t_jboxgroup** gs = nullptr;
    long n = jpatcher_getgroups(p, &gs);
    if (gs) sysmem_freeptr(gs);
    return n;
}

// Builds a box description with the outer "box" key and a fixed size of 60 by 22. The text goes
// into the JSON unescaped and the buffer holds 512 bytes, so it must be short and free of quotes
// and backslashes. The caller frees the result.
t_dictionary* box_dict(const char* text, double x, double y) {
    char buf[512];
    std::snprintf(buf, sizeof buf, R"({"box":{"kelclass":"newobj","text":"%s","patching_rect":[%g,%g,60,22]}})", text, x, y);
    return dictionary_fromjson(buf);
}

// One row of the undo table. The run function does a single edit and returns 0 on success; the
// undo name is the exact text the controller must report for the step.
struct Case {
    const char* name;
    const char* undo_name;
    std::function<t_kel_err(t_jpatcher*, t_object*)> run;
    // Called twice, after the edit and again after the redo. It must therefore look boxes up by id
    // each time, as the redo may have made them anew.
    std::function<void(t_jpatcher*)> expect;   // the after-state
};

// Runs the shared setup before each test. The tests share no patcher: each one loads its own and
// frees it at the end.
class Controller : public ::testing::Test {
protected:
    void SetUp() override { init(); }
};

} // namespace

// Each case gets a freshly loaded patcher and goes through edit, undo, redo, undo. The states
// before and after the edit are the two fixed points that every later state is compared with.
TEST_F(Controller, EveryOperationUndoesToTheStateBeforeAndRedoesToTheStateAfter) {
    const std::vector<Case> cases = {
        {"new box", "insertobject",
         [](t_jpatcher*, t_object* c) {
             // The dictionary is the bare box content here, without the outer "box" key that the
             // several-boxes call below gets.
             t_dictionary* d = dictionary_fromjson(R"({"kelclass":"newobj","text":"kptest_add 9","patching_rect":[300,300,60,22]})");
             t_jbox* b = jpatchercontroller_createobject(c, d, 0);
             object_free(d);
             // This call returns the box rather than an error code, so null is turned into -1 for
             // the loop's check.
             return b ? 0 : -1;
         },
         [](t_jpatcher* p) {
             EXPECT_EQ(jpatcher_get_count(p), 5);
             EXPECT_EQ(text_of(B(p, 5)), "kptest_add 9");
         }},
        {"new boxes", "insertobjects",
         [](t_jpatcher*, t_object* c) {
             t_atom av[2];
             atom_setobj(av, box_dict("kptest_add 7", 300, 10));
             atom_setobj(av + 1, box_dict("kptest_sink", 300, 60));
             // The error is kept until both descriptions are freed; they still belong to the test
             // after the call.
             t_kel_err err = jpatchercontroller_newobjects(c, 2, av, 0);
             object_free(av[0].a_w.w_obj);
             object_free(av[1].a_w.w_obj);
             return err;
         },
         [](t_jpatcher* p) { EXPECT_EQ(jpatcher_get_count(p), 6); }},
        {"move", "setboxrect",
         [](t_jpatcher* p, t_object* c) {
             auto v = boxes(p, {1, 3});
             // With null in place of a rectangle name the patching rectangle moves, the one
             // rect_of reads. Box 1 goes from x 10 to 35 with the 25, box 3 from y 10 to 5 with
             // the -5.
             return jpatchercontroller_moveboxes(c, 2, v.data(), nullptr, 25, -5);
         },
         [](t_jpatcher* p) {
             EXPECT_DOUBLE_EQ(rect_of(B(p, 1)).x, 35);
             EXPECT_DOUBLE_EQ(rect_of(B(p, 3)).y, 5);
         }},
        {"resize", "setboxrect",
         [](t_jpatcher* p, t_object* c) {
             t_atom a;
             atom_setobj(&a, B(p, 2));
             // Same place and height as in the document, only the width goes from 60 to 120.
             // Moving and resizing share the undo name "setboxrect".
             t_rect r{10, 60, 120, 22};
             return jpatchercontroller_setboxrect(c, 1, &a, gensym("patching_rect"), &r);
         },
         [](t_jpatcher* p) { EXPECT_DOUBLE_EQ(rect_of(B(p, 2)).width, 120); }},
        {"retype", "typing",
         [](t_jpatcher* p, t_object* c) { return jpatchercontroller_entertext(c, B(p, 2), "kptest_add 50"); },
         [](t_jpatcher* p) {
             EXPECT_EQ(text_of(B(p, 2)), "kptest_add 50");
             EXPECT_TRUE(connected(p, 1, 0, 2, 0));
             EXPECT_TRUE(connected(p, 2, 0, 4, 0));
         }},
        {"retype to fewer outlets", "typing",
         [](t_jpatcher* p, t_object* c) { return jpatchercontroller_entertext(c, B(p, 2), "kptest_sink"); },
         [](t_jpatcher* p) {
             EXPECT_TRUE(connected(p, 1, 0, 2, 0));
             EXPECT_FALSE(connected(p, 2, 0, 4, 0));   // the sink has no outlet
         }},
        {"delete", "removeobject",
         [](t_jpatcher* p, t_object* c) {
             auto v = boxes(p, {2});
             return jpatchercontroller_removeobjects(c, 1, v.data());
         },
         [](t_jpatcher* p) {
             EXPECT_EQ(B(p, 2), nullptr);
             // Both cords of the document touch box 2, so removing it leaves no cord at all. The
             // undo must restore the box and then both cords.
             EXPECT_EQ(jpatcher_get_firstline(p), nullptr);
         }},
        {"connect", "insertobject",
         [](t_jpatcher* p, t_object* c) { return jpatchercontroller_connectobjects(c, B(p, 3), 0, B(p, 2), 1, nullptr); },
         [](t_jpatcher* p) { EXPECT_TRUE(connected(p, 3, 0, 2, 1)); }},
        {"disconnect", "removeline",
         [](t_jpatcher* p, t_object* c) {
             t_atom a;
             // A cord is passed as an object atom just like a box.
             atom_setobj(&a, jpatcher_getpatchline(p, B(p, 1), 0, B(p, 2), 0));
             return jpatchercontroller_removelines(c, 1, &a);
         },
         [](t_jpatcher* p) {
             EXPECT_FALSE(connected(p, 1, 0, 2, 0));
             EXPECT_TRUE(connected(p, 2, 0, 4, 0));
         }},
        {"paste", "pastefromdictionary",
         [](t_jpatcher* p, t_object* c) {
             t_dictionary* d = nullptr;
             auto v = boxes(p, {1, 2});
             // The cast gives both return statements the same type, which a lambda without a
             // declared return type needs.
             if (jpatchercontroller_copytodictionary(c, 2, v.data(), &d) != 0) return (t_kel_err)-1;
             // The copied dictionary stays the test's to free after the paste, so the step can't
             // rely on it for the undo or redo.
             t_kel_err err = jpatchercontroller_pastefromdictionary(c, d, 0);
             object_free(d);
             return err;
         },
         [](t_jpatcher* p) {
             EXPECT_EQ(jpatcher_get_count(p), 6);
             // The copies of boxes 1 and 2 get ids 5 and 6 in that order, so the cord 1 to 2 must
             // turn up as 5 to 6.
             EXPECT_TRUE(connected(p, 5, 0, 6, 0));   // the copied cord comes with the copies
         }},
        {"duplicate", "dup",
         [](t_jpatcher* p, t_object* c) {
             auto v = boxes(p, {3});
             return jpatchercontroller_duplicateboxes(c, 1, v.data());
         },
         [](t_jpatcher* p) {
             // The assertion leaves only this lambda. The loop still carries on with its own undo
             // and redo checks.
             ASSERT_NE(B(p, 5), nullptr);
             // A duplicate lands 15 right and 15 down: 200 becomes 215 and 10 becomes 25.
             EXPECT_DOUBLE_EQ(rect_of(B(p, 5)).x, 215);
             EXPECT_DOUBLE_EQ(rect_of(B(p, 5)).y, 25);
         }},
        {"replace", "replace",
         [](t_jpatcher* p, t_object* c) {
             // The replacement gives no rectangle and no id. The box must keep its own, which is
             // why it is still found as box 2 at y 60 with its cord from box 1.
             t_dictionary* d = dictionary_fromjson(R"({"box":{"kelclass":"newobj","text":"kptest_three"}})");
             auto v = boxes(p, {2});
             t_kel_err err = jpatchercontroller_replaceboxes(c, d, 1, v.data(), 0);
             object_free(d);
             return err;
         },
         [](t_jpatcher* p) {
             EXPECT_EQ(text_of(B(p, 2)), "kptest_three");
             EXPECT_DOUBLE_EQ(rect_of(B(p, 2)).y, 60);
             EXPECT_TRUE(connected(p, 1, 0, 2, 0));
         }},
        {"group", "boxgroup_create",
         [](t_jpatcher* p, t_object* c) {
             auto v = boxes(p, {1, 3});
             return jpatchercontroller_jboxgroup_create(c, 2, v.data());
         },
         [](t_jpatcher* p) { EXPECT_EQ(group_count(p), 1); }},
        {"bring to front", "bfront",
         [](t_jpatcher* p, t_object* c) {
             // The box moved must not be in front already: the loop requires the state after the
             // edit to differ from the one before. The same holds for the box sent to the back
             // below.
             auto v = boxes(p, {1});
             return jpatchercontroller_setzorder(c, 1, v.data(), 0);
         },
         [](t_jpatcher* p) { EXPECT_EQ(jpatcher_get_firstobject(p), B(p, 1)); }},   // the list is front to back
        {"send to back", "back",
         [](t_jpatcher* p, t_object* c) {
             auto v = boxes(p, {4});
             return jpatchercontroller_setzorder(c, 1, v.data(), 1);
         },
         [](t_jpatcher* p) { EXPECT_EQ(jpatcher_get_lastobject(p), B(p, 4)); }},
        {"hide", "hide",
         [](t_jpatcher* p, t_object* c) {
             auto v = boxes(p, {1, 2});
             return jpatchercontroller_hide(c, 2, v.data(), 1);
         },
         [](t_jpatcher* p) { EXPECT_TRUE(jbox_get_hidden(B(p, 1)) && jbox_get_hidden(B(p, 2))); }},
        {"ignore clicks (message)", "ignoreclick",
         [](t_jpatcher* p, t_object* c) {
             auto v = boxes(p, {1, 3});
             // Sent by name through the message table, the box atoms are the whole argument list;
             // the on or off value that the hide call takes as a parameter lies in the message
             // name itself.
             return object_method_typed(c, gensym("ignoreclick"), 2, v.data(), nullptr);
         },
         [](t_jpatcher* p) { EXPECT_TRUE(jbox_get_ignoreclick(B(p, 1)) && jbox_get_ignoreclick(B(p, 3))); }},
        {"add to presentation (message)", "addtopresentation",
         [](t_jpatcher* p, t_object* c) {
             auto v = boxes(p, {2});
             return object_method_typed(c, gensym("addtopresentation"), 1, v.data(), nullptr);
         },
         [](t_jpatcher* p) { EXPECT_TRUE(jbox_get_presentation(B(p, 2))); }},
        {"move (message)", "setboxrect",
         [](t_jpatcher* p, t_object* c) {
             t_atom av[4];
             // The message form takes the rectangle name, the two offsets and then the boxes. One
             // offset is a float and one an integer to show that either type is read. Box 4 goes
             // from 10,110 to 5,117.
             atom_setsym(av, gensym("patching_rect"));
             atom_setfloat(av + 1, -5);
             atom_setlong(av + 2, 7);
             atom_setobj(av + 3, B(p, 4));
             return object_method_typed(c, gensym("moveboxes"), 4, av, nullptr);
         },
         [](t_jpatcher* p) {
             EXPECT_DOUBLE_EQ(rect_of(B(p, 4)).x, 5);
             EXPECT_DOUBLE_EQ(rect_of(B(p, 4)).y, 117);
         }},
        {"box attribute", "setattr",
         [](t_jpatcher* p, t_object* c) {
             t_atom v;
             atom_setsym(&v, gensym("adder"));
             // The name is set through the controller, and the lookup by name in the check proves
             // that it reached the patcher and not only the box.
             return jpatchercontroller_setattr(c, B(p, 3), gensym("varname"), 1, &v);
         },
         [](t_jpatcher* p) { EXPECT_EQ(jpatcher_getnamedbox(p, gensym("adder")), B(p, 3)); }},
        {"patcher attribute", "patcherattrchange",
         [](t_jpatcher*, t_object* c) {
             t_atom v[2];
             atom_setfloat(v, 8);
             atom_setfloat(v + 1, 8);
             return jpatchercontroller_setpatcherattr(c, gensym("gridsize"), 2, v);
         },
         [](t_jpatcher* p) {
             double w = 0, h = 0;
             jpatcher_get_gridsize(p, &w, &h);
             EXPECT_DOUBLE_EQ(w, 8);
         }},
        {"add dependency", "adddependency",
         [](t_jpatcher*, t_object* c) { return jpatchercontroller_adddependency(c, gensym("notes.txt"), 0x54455854); },
         [](t_jpatcher* p) { EXPECT_EQ(jpatcher_getnumdependencies(p), 1); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        t_jpatcher* p = load_string(kDoc);
        ASSERT_NE(p, nullptr);
        t_object* c = jpatcher_get_controller(p);
        ASSERT_NE(c, nullptr);
        State before = state_of(p);
        // A freshly loaded patcher must be clean, or the dirty checks below would prove nothing.
        EXPECT_FALSE(jpatcher_getdirty(p));
        // A failed edit ends the whole test, since there would be no step to undo.
        ASSERT_EQ(k.run(p, c), 0);
        State after = state_of(p);
        // Guards against an edit that reports success and does nothing; every undo check would
        // then pass without testing anything.
        EXPECT_FALSE(after == before);
        k.expect(p);
        // Wrapping the expected name in a string makes this compare the text. Two plain char
        // pointers would be compared by address.
        EXPECT_EQ(jpatchercontroller_topundoname(c), std::string(k.undo_name));
        EXPECT_TRUE(jpatcher_getdirty(p));
        // Each operation must close the transaction it opened. One left open would take in the
        // next edit as part of the same step.
        EXPECT_FALSE(jpatchercontroller_insidetransaction(c));
        ASSERT_EQ(jpatchercontroller_undo(c), 0);
        State undone = state_of(p);
        EXPECT_TRUE(undone == before) << "undone:\n" << describe(undone) << "before:\n" << describe(before);
        EXPECT_FALSE(jpatcher_getdirty(p)) << "undoing back to the saved state leaves it clean";
        ASSERT_EQ(jpatchercontroller_redo(c), 0);
        State redone = state_of(p);
        EXPECT_TRUE(redone == after) << "redone:\n" << describe(redone) << "after:\n" << describe(after);
        k.expect(p);
        EXPECT_TRUE(jpatcher_getdirty(p));
        // And once more round, from the replayed steps alone.
        ASSERT_EQ(jpatchercontroller_undo(c), 0);
        EXPECT_TRUE(state_of(p) == before);
        object_free(p);
    }
}

// The parts run on one patcher and build on each other: the undo at the end of the first leaves an
// empty undo stack and one step to redo, and the parts after it check exactly that.
TEST_F(Controller, TransactionsNestGroupAndCancel) {
    t_jpatcher* p = load_string(kDoc);
    t_object* c = jpatcher_get_controller(p);
    State before = state_of(p);
    // Nested begins make one step with the outer name.
    EXPECT_EQ(jpatchercontroller_endtransaction(c), -1);
    jpatchercontroller_begintransaction(c, "arrange");
    jpatchercontroller_begintransaction(c, "ignored");
    auto v = boxes(p, {1});
    jpatchercontroller_moveboxes(c, 1, v.data(), nullptr, 10, 0);
    // This closes only the inner level. The move and the removal that follow still go into the
    // outer transaction.
    EXPECT_EQ(jpatchercontroller_endtransaction(c), 0);
    EXPECT_TRUE(jpatchercontroller_insidetransaction(c));
    jpatchercontroller_moveboxes(c, 1, v.data(), nullptr, 10, 0);
    // The box is moved from x 10 to 20 to 30 and then removed, all in one step. The undo must make
    // it again and also put it at 10, not at 20 or 30.
    jpatchercontroller_removeobjects(c, 1, v.data());
    EXPECT_EQ(jpatchercontroller_endtransaction(c), 0);
    EXPECT_EQ(undomanager_undocount(jpatchercontroller_getundomanager(c)), 1);
    EXPECT_EQ(jpatchercontroller_topundoname(c), std::string("arrange"));
    // Two changes of one rectangle merge: undo brings back the first, redo the last.
    t_undoable_command* cmd = nullptr;
    (void)cmd;
    ASSERT_EQ(jpatchercontroller_undo(c), 0);
    EXPECT_TRUE(state_of(p) == before);
    EXPECT_DOUBLE_EQ(rect_of(B(p, 1)).x, 10);
    ASSERT_EQ(jpatchercontroller_redo(c), 0);
    EXPECT_EQ(B(p, 1), nullptr);
    ASSERT_EQ(jpatchercontroller_undo(c), 0);

    // An empty transaction leaves no step.
    jpatchercontroller_begintransaction(c, "nothing");
    EXPECT_TRUE(jpatchercontroller_currenttransactionisempty(c));
    jpatchercontroller_endtransaction(c);
    // With the undo stack empty the name is an empty string. The transaction named "nothing" must
    // not appear.
    EXPECT_EQ(jpatchercontroller_topundoname(c), std::string(""));
    // A transaction that recorded nothing must not empty the redo stack the way a real step does.
    EXPECT_TRUE(jpatchercontroller_canredo(c));

    // Cancelling with roll-back puts the patcher back without a step; the redo stays.
    jpatchercontroller_begintransaction(c, "tentative");
    // The undo above made box 1 anew, so the old pointer in the vector is stale and the boxes are
    // looked up again.
    v = boxes(p, {1, 2});
    jpatchercontroller_removeobjects(c, 2, v.data());
    EXPECT_EQ(jpatcher_get_count(p), 2);
    // The 1 asks for the roll-back, so both removed boxes and their cords return at once, without
    // passing through the undo stack.
    EXPECT_EQ(jpatchercontroller_canceltransaction(c, 1), 0);
    EXPECT_TRUE(state_of(p) == before);
    EXPECT_FALSE(jpatchercontroller_canundo(c));
    // The first cancel closed the transaction, so a second one finds none open.
    EXPECT_EQ(jpatchercontroller_canceltransaction(c, 1), -1);
    object_free(p);
}

// Follows the serial number of the top undo step, which the dirty state is measured by: the
// patcher is clean when the top is the saved step. The counts build up through the test, so the
// order of the parts matters.
TEST_F(Controller, StacksSerialNumbersAndTheDirtyState) {
    t_jpatcher* p = load_string(kDoc);
    t_object* c = jpatcher_get_controller(p);
    t_undomanager* m = jpatchercontroller_getundomanager(c);
    // Zero stands for an empty undo stack, and a patcher just loaded counts as saved at zero.
    EXPECT_EQ(undomanager_topserialnumber(m), 0);
    // The box is only moved in this test, never removed, so this one lookup serves all the calls.
    auto v = boxes(p, {3});
    jpatchercontroller_moveboxes(c, 1, v.data(), nullptr, 5, 5);
    EXPECT_EQ(undomanager_topserialnumber(m), 1);
    jpatchercontroller_undo(c);
    EXPECT_EQ(undomanager_topserialnumber(m), 0);
    EXPECT_FALSE(jpatcher_getdirty(p));
    // A new step after an undo empties the redo stack.
    EXPECT_TRUE(jpatchercontroller_canredo(c));
    // The first move was undone, so this is the only step on the stack when the loop starts. With
    // the 300 of the loop that makes 301.
    jpatchercontroller_moveboxes(c, 1, v.data(), nullptr, 1, 1);
    EXPECT_FALSE(jpatchercontroller_canredo(c));
    // Neither stack is limited.
    for (int i = 0; i < 300; i++) jpatchercontroller_moveboxes(c, 1, v.data(), nullptr, 1, 0);
    // Moves of the same box by separate calls stay separate steps. Merging works inside one step
    // only.
    EXPECT_EQ(undomanager_undocount(m), 301);
    // Saving makes the top the saved step: clean; undoing from there is dirty, redoing clean again.
    std::string saved = save_text(p);
    ASSERT_FALSE(saved.empty());
    EXPECT_FALSE(jpatcher_getdirty(p));
    EXPECT_EQ(jpatchercontroller_getsavedserialnumber(c), undomanager_topserialnumber(m));
    jpatchercontroller_undo(c);
    EXPECT_TRUE(jpatcher_getdirty(p));
    jpatchercontroller_redo(c);
    EXPECT_FALSE(jpatcher_getdirty(p));
    while (jpatchercontroller_canundo(c)) jpatchercontroller_undo(c);
    // The saved step was the last of the 301, so with the stack empty the patcher is dirty, even
    // though it now looks as it did when loaded.
    EXPECT_TRUE(jpatcher_getdirty(p));
    EXPECT_EQ(jpatchercontroller_undo(c), -1);   // nothing left: nothing changes
    EXPECT_EQ(undomanager_redocount(m), 301);
    object_free(p);
}

// The message goes to the patcher, not to the controller, and must still be recorded on the
// controller's undo stack.
TEST_F(Controller, TheDependencyMessageIsOneUndoableStep) {
    t_jpatcher* p = load_string(kDoc);
    t_object* c = jpatcher_get_controller(p);
    t_atom av[2];
    atom_setsym(av, gensym("add"));
    atom_setsym(av + 1, gensym("readme.txt"));
    object_method_typed(p, gensym("dependency"), 2, av, nullptr);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 1);
    object_method_typed(p, gensym("dependency"), 2, av, nullptr);   // already there: no second step
    EXPECT_EQ(undomanager_undocount(jpatchercontroller_getundomanager(c)), 1);
    // Only the verb is swapped; the second atom still names the same file.
    atom_setsym(av, gensym("remove"));
    object_method_typed(p, gensym("dependency"), 2, av, nullptr);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 0);
    // The first undo takes back the removal and the second the adding. That ends clean only
    // because the repeated add made no step of its own.
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 1);
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 0);
    EXPECT_FALSE(jpatcher_getdirty(p));
    object_free(p);
}

// Works on a bare command, without a patcher or a controller. Four changes that count as the same
// go in, two per list, and one must be left in each list.
TEST_F(Controller, MergingKeepsTheFirstUndoAndTheLastDo) {
    // No patcher is loaded in this test, so the class is set up by hand before the first command
    // is made.
    undomanager_initclass();
    t_undoable_command* cmd = undoable_command_new("t");
    // Adds a change whose only varying part is the number in its third atom, so that number tells
    // which one was kept.
    auto add = [&](long which, double x, long mode) {
        t_atom av[3];
        atom_setsym(av, gensym("patching_rect"));
        atom_setlong(av + 1, 1);
        atom_setfloat(av + 2, x);
        undoable_command_add_invocation(cmd, which, invocation_new(nullptr, gensym("k"), 3, av), mode,
                                        [](t_invocation* a, t_invocation* b) {
                                            // A nonzero answer means that the two are the same
                                            // change and may merge. All of them use one selector
                                            // here, so every pair matches.
                                            return (long)(invocation_getselector(a) == invocation_getselector(b));
                                        },
                                        nullptr);
    };
    // In this mode the undo list keeps what it has and the do list takes the newcomer: 1 then 2
    // leaves 1, and 3 then 4 leaves 4. Undoing thus goes back to before the first change and
    // redoing ends at the last.
    add(UNDO_LIST_UNDO, 1, INVOCATION_REPLACE_IN_DO);
    add(UNDO_LIST_UNDO, 2, INVOCATION_REPLACE_IN_DO);
    add(UNDO_LIST_DO, 3, INVOCATION_REPLACE_IN_DO);
    add(UNDO_LIST_DO, 4, INVOCATION_REPLACE_IN_DO);
    ASSERT_EQ(undoable_command_count(cmd, UNDO_LIST_UNDO), 1);
    ASSERT_EQ(undoable_command_count(cmd, UNDO_LIST_DO), 1);
    t_atom* av = nullptr;
    invocation_getargs(undoable_command_getinvocation(cmd, UNDO_LIST_UNDO, 0), &av);
    EXPECT_DOUBLE_EQ(atom_getfloat(av + 2), 1);
    invocation_getargs(undoable_command_getinvocation(cmd, UNDO_LIST_DO, 0), &av);
    EXPECT_DOUBLE_EQ(atom_getfloat(av + 2), 4);
    // Replace everywhere takes the newest in the undo list too.
    add(UNDO_LIST_UNDO, 9, INVOCATION_REPLACE);
    invocation_getargs(undoable_command_getinvocation(cmd, UNDO_LIST_UNDO, 0), &av);
    EXPECT_DOUBLE_EQ(atom_getfloat(av + 2), 9);
    undoable_command_free(cmd);
}

// A paste of grouped boxes must carry the group along in the same step, so a single undo removes
// the copies and their group together.
TEST_F(Controller, PastedGroupsComeAndGoWithTheirBoxes) {
    t_jpatcher* p = load_string(kDoc);
    t_object* c = jpatcher_get_controller(p);
    auto v = boxes(p, {1, 3});
    ASSERT_EQ(jpatchercontroller_jboxgroup_create(c, 2, v.data()), 0);
    t_dictionary* d = nullptr;
    // Copied after the grouping, with both members selected, so the dictionary describes the group
    // as well as the boxes.
    ASSERT_EQ(jpatchercontroller_copytodictionary(c, 2, v.data(), &d), 0);
    State grouped = state_of(p);
    ASSERT_EQ(jpatchercontroller_pastefromdictionary(c, d, 0), 0);
    // Freed before the undo and redo, so the step has to replay the paste from data of its own.
    object_free(d);
    EXPECT_EQ(group_count(p), 2);
    State pasted = state_of(p);
    jpatchercontroller_undo(c);
    EXPECT_EQ(group_count(p), 1);
    EXPECT_TRUE(state_of(p) == grouped);
    jpatchercontroller_redo(c);
    EXPECT_EQ(group_count(p), 2);
    EXPECT_TRUE(state_of(p) == pasted);
    // Undoing the group itself too leaves the patcher as it was loaded.
    jpatchercontroller_undo(c);
    // The paste was taken back again by the call before; this one takes back the making of the
    // first group.
    jpatchercontroller_undo(c);
    EXPECT_EQ(group_count(p), 0);
    EXPECT_FALSE(jpatcher_getdirty(p));
    object_free(p);
}

// Takes one group through 1 and 2, then 1, 2 and 3, then 1 and 3, then none. A state is kept after
// each of the first three, so the undos can be checked one step at a time.
TEST_F(Controller, BoxesJoinAndLeaveGroupsOneStepEach) {
    t_jpatcher* p = load_string(kDoc);
    t_object* c = jpatcher_get_controller(p);
    auto v = boxes(p, {1, 2});
    ASSERT_EQ(jpatchercontroller_jboxgroup_create(c, 2, v.data()), 0);
    State two = state_of(p);
    // Box 1 is already in the group and shows which group box 3 is to join.
    v = boxes(p, {1, 3});
    ASSERT_EQ(jpatchercontroller_jboxgroup_append(c, 2, v.data()), 0);
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "boxgroup_append");
    State three = state_of(p);
    EXPECT_FALSE(three == two);
    // Box 2 leaves and two members stay, so the group lives on.
    v = boxes(p, {2});
    ASSERT_EQ(jpatchercontroller_jboxgroup_remove(c, 1, v.data()), 0);
    State left = state_of(p);
    v = boxes(p, {1});
    ASSERT_EQ(jpatchercontroller_jboxgroup_remove(c, 1, v.data()), 0);   // one box left: the group goes
    EXPECT_EQ(group_count(p), 0);
    jpatchercontroller_undo(c);
    EXPECT_TRUE(state_of(p) == left);
    jpatchercontroller_undo(c);
    EXPECT_TRUE(state_of(p) == three);
    jpatchercontroller_undo(c);
    // Three steps are undone here and the making of the group stays done, so three redos lead back
    // to the patcher without a group.
    EXPECT_TRUE(state_of(p) == two);
    jpatchercontroller_redo(c);
    jpatchercontroller_redo(c);
    jpatchercontroller_redo(c);
    EXPECT_EQ(group_count(p), 0);
    // Boxes in no group join nothing, and that is no step.
    long steps = undomanager_undocount(jpatchercontroller_getundomanager(c));
    // The group is gone after the redos, so neither box can name a group to join.
    v = boxes(p, {2, 4});
    EXPECT_EQ(jpatchercontroller_jboxgroup_append(c, 2, v.data()), -1);
    EXPECT_EQ(undomanager_undocount(jpatchercontroller_getundomanager(c)), steps);
    object_free(p);
}

// "paste" takes the insertion's flags from its first atom (none without atoms): 0x20 moves the
// pasted box off the box it would cover; any other atom pastes nothing.
TEST_F(Controller, PasteTakesTheInsertionFlagsFromItsAtom) {
    // The system clipboard kept in memory for this test.
    static std::string held;
    // Static, because the callbacks are plain function pointers: a lambda converts to one only if
    // it captures nothing, so it can reach nothing but static data. The count rises with each
    // write and serves as the clipboard's change number.
    static long writes = 0;
    static const t_systemclip_backend memory = {
        [](const char* t, long n) {
            held.assign(t, size_t(n));
            writes++;
        },
        [](long* n) {
            // One byte more than the text is allocated and copied for the closing zero, while the
            // length reported leaves it out. The block is handed over to the caller.
            char* out = (char*)sysmem_newptr(long(held.size()) + 1);
            std::memcpy(out, held.c_str(), held.size() + 1);
            *n = long(held.size());
            return out;
        },
        [] { return writes; }};
    systemclip_setbackend(&memory);
    // The count is the number of boxes expected afterwards: the document has 4, so a paste of one
    // box gives 5 and a refused paste leaves 4.
    struct PasteCase {
        const char* what;
        std::vector<t_atom> atoms;
        t_kel_err result;
        long count;
        bool moved_off;
    };
    auto num = [](long n) { t_atom a; atom_setlong(&a, n); return a; };
    t_atom word;
    atom_setsym(&word, gensym("front"));
    const PasteCase cases[] = {
        {"no atoms", {}, 0, 5, false},
        {"flag 0x20", {num(0x20)}, 0, 5, true},
        {"a word", {word}, -1, 4, false},
    };
    for (const PasteCase& k : cases) {
        t_jpatcher* p = load_string(kDoc);
        t_object* c = jpatcher_get_controller(p);
        // The copy at 215,25 falls inside box 3, which covers 200 to 260 across and 10 to 32 down.
        auto v = boxes(p, {3});   // alone at 200,10; pasted 15 further it would overlap it
        ASSERT_EQ(object_method_typed(c, gensym("copy"), 1, v.data(), nullptr), 0) << k.what;
        // Taken after the copy, so the checks below look at the paste alone.
        State before = state_of(p);
        long steps = undomanager_undocount(jpatchercontroller_getundomanager(c));
        std::vector<t_atom> av = k.atoms;
        // The method is called directly, so its error code comes back as it is and an empty
        // argument list goes in as a count of 0.
        auto fn = (t_kel_err(*)(t_object*, t_symbol*, long, t_atom*))object_getmethod(c, gensym("paste"));
        ASSERT_TRUE(fn);
        EXPECT_EQ(fn(c, gensym("paste"), (long)av.size(), av.data()), k.result) << k.what;
        ASSERT_EQ(jpatcher_get_count(p), k.count) << k.what;
        if (k.count > 4) {
            t_jbox* made = B(p, 5);
            ASSERT_NE(made, nullptr) << k.what;
            t_rect r = rect_of(made), old = rect_of(B(p, 3));
            // Two rectangles overlap when each starts before the other ends, in both directions.
            // The comparisons are strict, so boxes that only touch don't count.
            bool overlaps = r.x < old.x + old.width && old.x < r.x + r.width && r.y < old.y + old.height &&
                            old.y < r.y + r.height;
            EXPECT_EQ(!overlaps, k.moved_off) << k.what << " at " << r.x << "," << r.y;
        }
        // A successful paste is exactly one step, and a refused one leaves the stack as it was.
        EXPECT_EQ(undomanager_undocount(jpatchercontroller_getundomanager(c)), steps + (k.result == 0 ? 1 : 0)) << k.what;
        // After a refusal there is nothing to take back, yet the state must equal the one before
        // in both situations.
        if (k.result == 0) jpatchercontroller_undo(c);
        EXPECT_TRUE(state_of(p) == before) << k.what << "\n" << describe(state_of(p));
        object_free(p);
    }
    // The backend is shared by the whole process, so it is dropped here before other tests use the
    // clipboard.
    systemclip_setbackend(nullptr);
}

// Every message of the controller's table has its entry, and each box flag message sets its
// own attribute to its own value, one undo step that the undo takes back.
TEST_F(Controller, EachTableMessageReachesItsOwnStep) {
    t_jpatcher* p = load_string(kDoc);
    t_object* c = jpatcher_get_controller(p);
    // Only asks that each name leads to a method; none of them is called here. The check doesn't
    // stop at a failure, so one run reports all the names without an entry.
    for (const char* m :
         {"moveboxes", "sizeboxes", "setboxrect", "fixwidth", "alignboxes", "alignboxes_specific", "distribute",
          "setzorder", "bringtofront", "sendtoback", "bringforward", "sendbackward", "includebg", "excludebg",
          "newobjects", "removeobjects", "entertext", "hide", "show", "ignoreclick", "respondtoclick",
          "addtopresentation", "removefrompresentation", "setattr", "setpatcherattr", "setglobalattr", "copy", "cut",
          "paste", "pastereplace", "replace", "duplicate", "newlines", "removelines", "completeconnection",
          "alignlines", "route", "adddependency", "setdependency", "removedependency", "restoredependencies",
          "replacesnapshot", "addsnapshot", "deletesnapshot", "movesnapshot", "namesnapshot", "autosavesnapshot",
          "setparameterbanks_state", "boxgroup_create", "boxgroup_delete", "boxgroup_append", "boxgroup_remove",
          "mapping_state", "mapping_update", "mapping_delete", "mapping_create"})
        EXPECT_NE(object_getmethod(c, gensym(m)), nullptr) << m;
    // One box attribute with its value while the flag is off and while it is on.
    struct Flag {
        const char* msg;
        const char* attr;
        long before, after;
    } flags[] = {
        {"hide", "hidden", 0, 1},
        {"ignoreclick", "ignoreclick", 0, 1},
        {"addtopresentation", "presentation", 0, 1},
    };
    // Matched to the flags by position: entry i switches off what flag i switches on.
    const char* opposite[] = {"show", "respondtoclick", "removefrompresentation"};
    for (size_t i = 0; i < std::size(flags); i++) {
        const Flag& f = flags[i];
        for (const char* msg : {f.msg, opposite[i]}) {
            // Comparing pointers is enough, because the list holds the very pointer stored in the
            // flag.
            bool on = msg == f.msg;
            // The switching-on message is not undone, so when its opposite runs the flag is 1. The
            // opposite sets it to 0 and the undo must bring back 1.
            long was = object_attr_getlong(B(p, 1), gensym(f.attr));
            auto v = boxes(p, {1});
            ASSERT_EQ(object_method_typed(c, gensym(msg), 1, v.data(), nullptr), 0) << msg;
            EXPECT_EQ(object_attr_getlong(B(p, 1), gensym(f.attr)), on ? f.after : f.before) << msg;
            EXPECT_STREQ(jpatchercontroller_topundoname(c), msg);
            if (!on) {
                jpatchercontroller_undo(c);
                EXPECT_EQ(object_attr_getlong(B(p, 1), gensym(f.attr)), was) << msg;
            }
        }
    }
    object_free(p);
}

namespace {

// "kptest_cutter": told a number, asks its patcher's controller to remove box obj-1, the
// box whose outlet is still sending it that number.
struct Cutter {
    t_object ob;
};
t_kel_err s_cut_result = 0;
// Needed next to the result, whose starting value 0 is also the value the test expects: without
// it, a handler that never ran would pass.
bool s_cut_ran = false;
void* cutter_int(Cutter* x, t_atom_long) {
    t_object* p = nullptr;
    // Looks up the patcher that the object lives in, so the handler can reach that patcher's
    // controller.
    object_obex_lookup(&x->ob, gensym("#P"), &p);
    auto* jp = (t_jpatcher*)p;
    t_atom a;
    atom_setobj(&a, jpatcher_getboxfromid(jp, gensym("obj-1")));
    // Runs nested inside the delivery of the number, while box 1 has not yet returned from its
    // outlet call. The result is kept aside because the message itself returns nothing.
    s_cut_result = jpatchercontroller_removeobjects(jpatcher_get_controller(jp), 1, &a);
    s_cut_ran = true;
    return nullptr;
}
// Declared ahead because the two functions need each other: the class is made with the
// constructor, and the constructor allocates from the class.
void* cutter_new(t_symbol*, long, t_atom*);
t_class* cutter_class() {
    // The static local makes the class once, at the first call. Later calls, including one for
    // each object made, get the same class back.
    static t_class* c = [] {
        t_class* k = class_new("kptest_cutter", (method)(void (*)(void))cutter_new, nullptr, sizeof(Cutter), nullptr,
                               A_GIMME, 0);
        class_addmethod(k, (method)(void (*)(void))cutter_int, "int", A_LONG, 0);
        // Registered among the box classes, so a box with this name as its text can be made.
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}
void* cutter_new(t_symbol*, long, t_atom*) { return object_alloc(cutter_class()); }

} // namespace

// A box whose message is still on its way (the debugger's message stack holds it) is not
// removed under it: the removal says why and changes nothing; once the message is over it goes.
TEST_F(Controller, ABoxStillSendingIsNotRemoved) {
    // Must come before the load, or the text "kptest_cutter" in the document would name no class.
    cutter_class();
    t_jpatcher* p = load_string(R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kptest_add 1","id":"obj-1","patching_rect":[10,10,60,22]}},
 {"box":{"kelclass":"newobj","text":"kptest_cutter","id":"obj-2","patching_rect":[10,60,60,22]}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})");
    ASSERT_NE(p, nullptr);
    t_object* c = jpatcher_get_controller(p);
    ASSERT_NE(c, nullptr);
    // Kept as a string, with null read as empty, so the comparison at the end is by text.
    std::string undo_before = jpatchercontroller_topundoname(c) ? jpatchercontroller_topundoname(c) : "";
    State before = state_of(p);
    s_cut_ran = false;
    {
        // Collects the posted lines. The block keeps it to this one message, so that exactly one
        // line can be expected.
        Capture cap;
        t_atom v;
        atom_setlong(&v, 4);
        // Tracing must be on while the number travels, as it is what puts the sending box on the
        // message stack. It is switched off again straight after, so the last removal meets no
        // such hold.
        trace_enable(1);   // the debugger follows each message
        // The number goes into box 1, out of its outlet, along the cord into box 2, and from there
        // the handler asks for the removal of box 1.
        typedmess(jbox_get_object(B(p, 1)), gensym("int"), 1, &v);
        trace_enable(0);
        ASSERT_TRUE(s_cut_ran);
        // The refusal is not reported as an error code. It shows only in the posted line and in
        // the unchanged patcher.
        EXPECT_EQ(s_cut_result, 0);
        // Has to stop the test if it fails, since the next check reads the first line.
        ASSERT_EQ(cap.lines.size(), 1u) << cap.all();
        EXPECT_NE(cap.lines[0].find(": object in use by debugger"), std::string::npos) << cap.lines[0];
    }
    EXPECT_TRUE(state_of(p) == before) << describe(state_of(p));
    // A refused removal must not leave a step behind, not even an empty one.
    EXPECT_EQ(jpatchercontroller_topundoname(c) ? jpatchercontroller_topundoname(c) : "", undo_before);
    // Outside the message the same removal goes through.
    t_atom a;
    atom_setobj(&a, B(p, 1));
    EXPECT_EQ(jpatchercontroller_removeobjects(c, 1, &a), 0);
    EXPECT_EQ(B(p, 1), nullptr);
    object_free(p);
}
