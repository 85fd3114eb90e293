// Undoable commands and invocations as objects: their classes, merging of equal
// invocations in each list by mode, match and key, the order in which another
// command's undo steps are taken over, and running the lists against a target.
#include "patcher_env.h"

#include "patcher/kel_undo.h"

#include <atomic>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

using namespace kptest;

namespace {

// A target that notes every message it gets as "selector:first-number".
struct Target {
    // Must stay the first member: the object system handles a Target through a pointer to its
    // header.
    t_object ob;
    // Borrowed from the test, so the vector has to outlive the target.
    std::vector<std::string>* log;
};

// Registered on first use and shared by the tests of one process.
t_class* s_target = nullptr;

void target_any(Target* x, t_symbol* s, long ac, t_atom* av) {
    // -1 marks a message that came without arguments, which keeps it apart from the values the
    // tests send.
    x->log->push_back(std::string(s->s_name) + ":" + std::to_string(ac > 0 ? atom_getlong(av) : -1));
}

Target* target_new(std::vector<std::string>* log) {
    if (!s_target) {
        s_target = class_new("kptest_undo_target", nullptr, nullptr, (long)sizeof(Target), nullptr, 0);
        // A_GIMME delivers the selector, the count and the atoms unconverted, which is the form
        // the handler above takes.
        class_addmethod(s_target, (method)(void (*)(void))target_any, "step", A_GIMME, 0);
        class_register(gensym("nobox"), s_target);
    }
    auto* x = (Target*)object_alloc(s_target);
    x->log = log;
    return x;
}

// An invocation "sel name value": the name tells what it changes, the value its state.
t_invocation* inv(const char* name, long value, t_object* target = nullptr, const char* sel = "step") {
    t_atom av[2];
    // The value is stored first although it is the second parameter, because the target logs its
    // first atom: inv("a", 3) is logged as "step:3".
    atom_setlong(av, value);
    atom_setsym(av + 1, gensym(name));
    return invocation_new(target, gensym(sel), 2, av);
}

long value_of(t_invocation* i) {
    t_atom* av = nullptr;
    return invocation_getargs(i, &av) > 0 ? atom_getlong(av) : -1;
}

t_symbol* name_of(t_invocation* i) {
    t_atom* av = nullptr;
    // Null for an invocation with fewer than two atoms, so the helpers that read the name's
    // characters are meant for invocations made by inv().
    return invocation_getargs(i, &av) > 1 ? atom_getsym(av + 1) : nullptr;
}

// The list as "name=value" items, first to last.
std::string list_of(t_undoable_command* c, long which) {
    std::string out;
    for (long i = 0, n = undoable_command_count(c, which); i < n; i++) {
        t_invocation* v = undoable_command_getinvocation(c, which, i);
        out += (out.empty() ? "" : " ") + std::string(name_of(v)->s_name) + "=" + std::to_string(value_of(v));
    }
    return out;
}

// gensym returns one symbol per string, so comparing the pointers compares the names.
long same_name(t_invocation* a, t_invocation* b) { return name_of(a) == name_of(b); }
long key_by_name(t_invocation* a, char* key, long size) {
    // Writes within the size given and always terminates, so a long name is cut short instead of
    // overrunning the caller's buffer.
    snprintf(key, (size_t)size, "%s", name_of(a)->s_name);
    return 1;
}
// Returning 0 tells the command that this invocation has no key, and the buffer is left unwritten.
long no_key(t_invocation*, char*, long) { return 0; }
// Accepts any pair, so whether a merge happens depends only on whether the command asks it.
long any_match(t_invocation*, t_invocation*) { return 1; }
// Every invocation under one key, so the table's hit is often the wrong one.
long one_key(t_invocation*, char* key, long size) {
    snprintf(key, (size_t)size, "k");
    return 1;
}

class UndoableCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before each test, so both calls are repeated many times in one process.
        init();
        undomanager_initclass();
    }
};

} // namespace

TEST_F(UndoableCommand, CommandsAndInvocationsAreObjectsOfTheNoboxNameSpace) {
    // Looks the classes up by name, which works only after the fixture has registered them.
    for (const char* name : {"invocation", "undoable_command", "undomanager"})
        EXPECT_NE(class_findbyname(gensym("nobox"), gensym(name)), nullptr) << name;
    t_undoable_command* c = undoable_command_new(nullptr);
    t_invocation* i = inv("a", 1);
    EXPECT_EQ(object_classname(c), gensym("undoable_command"));
    EXPECT_EQ(object_classname(i), gensym("invocation"));
    // A null name reads back as an empty string, and a category that was never set as the empty
    // symbol, so callers need no null check.
    EXPECT_STREQ(undoable_command_getname(c), "");
    EXPECT_EQ(undoable_command_get_category(c), gensym(""));
    undoable_command_setname(c, "Move");
    undoable_command_set_category(c, gensym("snapshotlist"));
    EXPECT_STREQ(undoable_command_getname(c), "Move");
    EXPECT_EQ(undoable_command_get_category(c), gensym("snapshotlist"));
    // Null is how a category is cleared. It reads back as the empty symbol.
    undoable_command_set_category(c, nullptr);
    EXPECT_EQ(undoable_command_get_category(c), gensym(""));
    // Made by code only: nothing comes from a typed creation.
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("undoable_command"), 0, nullptr), nullptr);
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("invocation"), 0, nullptr), nullptr);
    undoable_command_add_do_invocation(c, i, nullptr, nullptr);
    undoable_command_free(c);   // frees the invocation it took
}

TEST_F(UndoableCommand, MergeModesDecideWhichOfTwoEqualInvocationsStays) {
    // One row adds x=1, y=5 and x=2 to a single list and gives the order that must result. A new
    // do step goes to the end and a new undo step to the front, so the same adds read "x y" in one
    // list and "y x" in the other.
    struct Case {
        const char* what;
        long which, mode;
        t_invocation_matchfn match;
        t_invocation_keyfn key;
        const char* list;   // after adding x=1, y=5, x=2
    };
    // Replacing puts the new invocation in the old one's place: x=2 takes the slot of x=1 and
    // stays ahead of y=5 in the do list. Keeping drops the newcomer. Replace in do acts as replace
    // for the do list and as keep for the undo list.
    const std::vector<Case> cases = {
        {"replace in do, do list", UNDO_LIST_DO, INVOCATION_REPLACE_IN_DO, same_name, nullptr, "x=2 y=5"},
        {"replace in do, undo list", UNDO_LIST_UNDO, INVOCATION_REPLACE_IN_DO, same_name, nullptr, "y=5 x=1"},
        {"replace, do list", UNDO_LIST_DO, INVOCATION_REPLACE, same_name, nullptr, "x=2 y=5"},
        {"replace, undo list", UNDO_LIST_UNDO, INVOCATION_REPLACE, same_name, nullptr, "y=5 x=2"},
        {"keep, do list", UNDO_LIST_DO, INVOCATION_KEEP, same_name, nullptr, "x=1 y=5"},
        {"keep, undo list", UNDO_LIST_UNDO, INVOCATION_KEEP, same_name, nullptr, "y=5 x=1"},
        {"keyed replace, do list", UNDO_LIST_DO, INVOCATION_REPLACE, same_name, key_by_name, "x=2 y=5"},
        {"keyed keep, undo list", UNDO_LIST_UNDO, INVOCATION_KEEP, same_name, key_by_name, "y=5 x=1"},
        {"no key given: the whole list is searched", UNDO_LIST_DO, INVOCATION_REPLACE, same_name, no_key, "x=2 y=5"},
        {"no match: never equal, do appends", UNDO_LIST_DO, INVOCATION_REPLACE, nullptr, key_by_name, "x=1 y=5 x=2"},
        {"no match: never equal, undo goes in front", UNDO_LIST_UNDO, INVOCATION_REPLACE, nullptr, nullptr,
         "x=2 y=5 x=1"},
        // A refused hit searches the list: x=2 finds y=5 under the key, then x=1 in the list.
        {"refused hit searches the list", UNDO_LIST_DO, INVOCATION_REPLACE, same_name, one_key, "x=2 y=5"},
    };
    for (const Case& k : cases) {
        t_undoable_command* c = undoable_command_new("t");
        undoable_command_add_invocation(c, k.which, inv("x", 1), k.mode, k.match, k.key);
        undoable_command_add_invocation(c, k.which, inv("y", 5), k.mode, k.match, k.key);
        // The only add that can merge under same_name, since x and y differ. Its fate decides the
        // row.
        undoable_command_add_invocation(c, k.which, inv("x", 2), k.mode, k.match, k.key);
        EXPECT_EQ(list_of(c, k.which), k.list) << k.what;
        // The two list numbers are 0 and 1, so this picks the other list, which must stay
        // untouched.
        EXPECT_EQ(undoable_command_count(c, 1 - k.which), 0) << k.what;
        undoable_command_free(c);
    }
}

// A key function is a promise that equal invocations share a key. When the table has no entry for
// the key, the match function is not asked.
TEST_F(UndoableCommand, AKeyMissMeansNoEqualInvocationEvenWhenTheMatchWouldAccept) {
    t_undoable_command* c = undoable_command_new("t");
    // Distinct keys: the table misses and the list is not searched.
    undoable_command_add_invocation(c, UNDO_LIST_DO, inv("x", 1), INVOCATION_REPLACE, any_match, key_by_name);
    undoable_command_add_invocation(c, UNDO_LIST_DO, inv("y", 2), INVOCATION_REPLACE, any_match, key_by_name);
    // any_match would have joined the two, so finding both shows that the miss under "y" settled
    // it.
    EXPECT_EQ(list_of(c, UNDO_LIST_DO), "x=1 y=2");
    // Without a key the same match merges.
    undoable_command_add_invocation(c, UNDO_LIST_DO, inv("z", 3), INVOCATION_REPLACE, any_match, nullptr);
    // The search accepts the first item, x=1, and z=3 takes over its place at the front.
    EXPECT_EQ(list_of(c, UNDO_LIST_DO), "z=3 y=2");
    // Once the tables are gone, keyed adds build a new one and still merge under it.
    undoable_command_discardlookups(c);
    undoable_command_add_invocation(c, UNDO_LIST_DO, inv("q", 4), INVOCATION_REPLACE, same_name, key_by_name);
    // q=4 found no equal and was appended. q=6 has the same key and replaces it, which the table
    // built after the discard makes possible.
    undoable_command_add_invocation(c, UNDO_LIST_DO, inv("q", 6), INVOCATION_REPLACE, same_name, key_by_name);
    EXPECT_EQ(list_of(c, UNDO_LIST_DO), "z=3 y=2 q=6");
    undoable_command_free(c);
}

// Running the do list has to reach the final state, and undoing has to return to the state before
// the first change. Of several equal steps the newest therefore stays in one list and the oldest
// in the other.
TEST_F(UndoableCommand, TheDoListKeepsTheLastStateAndTheUndoListTheFirst) {
    t_undoable_command* c = undoable_command_new("t");
    for (long v : {1, 2, 3}) {
        undoable_command_add_do_invocation(c, inv("x", v), same_name, key_by_name);
        undoable_command_add_undo_invocation(c, inv("x", v), same_name, key_by_name);
    }
    EXPECT_EQ(list_of(c, UNDO_LIST_DO), "x=3");
    EXPECT_EQ(list_of(c, UNDO_LIST_UNDO), "x=1");
    undoable_command_free(c);
}

TEST_F(UndoableCommand, AnotherCommandsUndoStepsComeInFrontInTheirOwnOrder) {
    struct Case {
        const char* what;
        // Both lists are written in the order the steps run, first to last.
        std::vector<long> mine, other;
        const char* after;
    };
    const std::vector<Case> cases = {
        {"both hold steps", {1, 2}, {7, 8, 9}, "o=7 o=8 o=9 m=1 m=2"},
        {"this one empty", {}, {7, 8}, "o=7 o=8"},
        {"the other empty", {1, 2}, {}, "m=1 m=2"},
    };
    for (const Case& k : cases) {
        t_undoable_command* mine = undoable_command_new("mine");
        t_undoable_command* other = undoable_command_new("other");
        // Recorded last first, since each undo step goes in front.
        for (auto it = k.mine.rbegin(); it != k.mine.rend(); ++it)
            undoable_command_add_undo_invocation(mine, inv("m", *it), nullptr, nullptr);
        for (auto it = k.other.rbegin(); it != k.other.rend(); ++it)
            undoable_command_add_undo_invocation(other, inv("o", *it), nullptr, nullptr);
        // A do step in the source, to show that only undo steps are taken over.
        undoable_command_add_do_invocation(other, inv("d", 1), nullptr, nullptr);
        // Remembers the source's list as text, to find out later whether the transfer emptied or
        // reordered it.
        std::string other_before = list_of(other, UNDO_LIST_UNDO);
        undoable_command_append_command_undo_invocations(mine, other);
        EXPECT_EQ(list_of(mine, UNDO_LIST_UNDO), k.after) << k.what;
        EXPECT_EQ(undoable_command_count(mine, UNDO_LIST_DO), 0) << k.what;
        // The other keeps its own steps; ours are copies that outlive it.
        EXPECT_EQ(list_of(other, UNDO_LIST_UNDO), other_before) << k.what;
        if (!k.other.empty()) {
            // Different pointers show that copies were made. The row with an empty source has no
            // invocation to compare.
            EXPECT_NE(undoable_command_getinvocation(mine, UNDO_LIST_UNDO, 0),
                      undoable_command_getinvocation(other, UNDO_LIST_UNDO, 0))
                << k.what;
        }
        // Frees the source first and then reads the list again, so a step that still used the
        // source's memory would show up here.
        undoable_command_free(other);
        EXPECT_EQ(list_of(mine, UNDO_LIST_UNDO), k.after) << k.what;
        undoable_command_free(mine);
    }
    // Taking over one's own steps changes nothing.
    t_undoable_command* c = undoable_command_new("self");
    undoable_command_add_undo_invocation(c, inv("m", 1), nullptr, nullptr);
    // Copying a list into itself would double it, so the command must recognise itself as the
    // source.
    undoable_command_append_command_undo_invocations(c, c);
    EXPECT_EQ(list_of(c, UNDO_LIST_UNDO), "m=1");
    undoable_command_free(c);
}

// Both lists run from first to last. Because undo steps are put in front as they are recorded,
// that order undoes the latest change first.
TEST_F(UndoableCommand, ListsRunFirstToLastAgainstTheirTargets) {
    std::vector<std::string> log;
    Target* t = target_new(&log);
    t_undoable_command* c = undoable_command_new("t");
    for (long v : {1, 2, 3}) {
        undoable_command_add_do_invocation(c, inv("a", v, (t_object*)t), nullptr, nullptr);
        // The offset of 10 shows in the log which list a message came from.
        undoable_command_add_undo_invocation(c, inv("a", 10 + v, (t_object*)t), nullptr, nullptr);
    }
    undoable_command_do(c);
    EXPECT_EQ(log, (std::vector<std::string>{"step:1", "step:2", "step:3"}));
    log.clear();
    undoable_command_undo(c);
    // Recorded as 11, 12, 13, each in front of the one before, so the list reads 13, 12, 11.
    EXPECT_EQ(log, (std::vector<std::string>{"step:13", "step:12", "step:11"}));
    undoable_command_free(c);
    // A command frees its invocations but not their target, so the test frees the target, after
    // the last command that points to it.
    object_free(t);
}

// Follows one invocation through being invoked, cloned and freed. The clone must work after the
// original is gone, with the same target and selector but its own argument objects.
TEST_F(UndoableCommand, InvocationsInvokeAndCloneThroughTheirMessages) {
    std::vector<std::string> log;
    Target* t = target_new(&log);
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("v"), 42);
    t_atom av[2];
    atom_setlong(av, 5);
    atom_setobj(av + 1, d);
    t_invocation* i = invocation_new((t_object*)t, gensym("step"), 2, av);   // takes d
    // Goes through the message and not the function, as code that holds only an object pointer
    // would.
    object_method(i, gensym("invoke"));
    EXPECT_EQ(log, (std::vector<std::string>{"step:5"}));

    auto* copy = (t_invocation*)object_clone(i);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(object_classname(copy), gensym("invocation"));
    EXPECT_EQ(invocation_getselector(copy), gensym("step"));
    t_atom *a = nullptr, *b = nullptr;
    ASSERT_EQ(invocation_getargs(copy, &b), 2);
    invocation_getargs(i, &a);
    // Checks the type before the union is read as an object.
    ASSERT_EQ(b[1].a_type, A_OBJ);
    EXPECT_NE(b[1].a_w.w_obj, a[1].a_w.w_obj);   // a clone, not the same dictionary
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong((t_dictionary*)b[1].a_w.w_obj, gensym("v"), &v), 0);
    EXPECT_EQ(v, 42);
    // Takes the original's dictionary with it. The copy is invoked afterwards and must not depend
    // on it.
    invocation_free(i);
    object_method(copy, gensym("invoke"));
    EXPECT_EQ(log, (std::vector<std::string>{"step:5", "step:5"}));
    invocation_free(copy);

    // Without a target or a selector nothing is sent.
    t_invocation* lost = invocation_new(nullptr, gensym("step"), 0, nullptr);
    // Has a target but no selector, the reverse of the one above.
    t_invocation* mute = invocation_new((t_object*)t, nullptr, 0, nullptr);
    EXPECT_NE(invocation_invoke(lost), 0);
    EXPECT_NE(invocation_invoke(mute), 0);
    // Still the two entries from the original and its clone, so neither failing call reached the
    // target.
    EXPECT_EQ(log.size(), 2u);
    invocation_free(lost);
    invocation_free(mute);
    object_free(t);
}

namespace {

// An argument object that notes when it is freed; its clones note theirs under "copy".
struct Held {
    // The object header comes first, as the object system requires.
    t_object ob;
    // Only the pointer is kept, so the name has to outlive the object. The tests pass string
    // literals.
    const char* name;
    std::vector<std::string>* freed;
};

t_class* s_held = nullptr;

// Runs when the object is freed and records which one it was, so the vector shows the order of the
// frees.
void held_free(Held* x) { x->freed->push_back(x->name); }
// Declared ahead because the two functions need each other: held_new registers this as a class
// method, and its body calls held_new.
void* held_clone(Held* x);

Held* held_new(const char* name, std::vector<std::string>* freed) {
    if (!s_held) {
        s_held = class_new("kptest_undo_held", nullptr, (method)(void (*)(void))held_free, (long)sizeof(Held), nullptr, 0);
        // object_clone finds the class's own way of copying under this name.
        class_addmethod(s_held, (method)(void (*)(void))held_clone, "object_clone", A_CANT, 0);
        class_register(gensym("nobox"), s_held);
    }
    auto* x = (Held*)object_alloc(s_held);
    x->name = name;
    x->freed = freed;
    return x;
}

// A clone reports to the same vector under another name, so frees of originals and copies can be
// told apart.
void* held_clone(Held* x) { return held_new("copy", x->freed); }

} // namespace

// Ownership seen through the frees: an invocation copies the atoms but takes the objects in them,
// and a clone makes objects of its own. Each object must be freed once, together with the
// invocation that holds it.
TEST_F(UndoableCommand, AnInvocationOwnsTheObjectsItIsGivenAndACloneItsOwnCopies) {
    std::vector<std::string> freed;
    Held* a = held_new("a", &freed);
    Held* b = held_new("b", &freed);
    t_atom av[3];
    atom_setobj(av, a);
    // A number between the two objects, which must be copied and cloned as it is and skipped when
    // the objects are freed.
    atom_setlong(av + 1, 7);
    atom_setobj(av + 2, b);
    t_invocation* i = invocation_new(nullptr, gensym("step"), 3, av);
    ASSERT_NE(i, nullptr);
    t_atom* got = nullptr;
    ASSERT_EQ(invocation_getargs(i, &got), 3);
    EXPECT_NE(got, av) << "the atoms are copied";
    EXPECT_EQ(got[0].a_w.w_obj, (t_object*)a) << "the objects themselves are taken, not copies";
    EXPECT_EQ(got[2].a_w.w_obj, (t_object*)b);
    EXPECT_TRUE(freed.empty()) << "nothing is freed while the invocation lives";

    auto* copy = (t_invocation*)object_clone(i);
    ASSERT_NE(copy, nullptr);
    t_atom* cgot = nullptr;
    ASSERT_EQ(invocation_getargs(copy, &cgot), 3);
    EXPECT_NE(cgot[0].a_w.w_obj, (t_object*)a);
    EXPECT_EQ(atom_getlong(cgot + 1), 7);
    // Cloning must neither free an original nor make a temporary copy that is freed on the way.
    EXPECT_TRUE(freed.empty());

    invocation_free(i);
    EXPECT_EQ(freed, (std::vector<std::string>{"a", "b"})) << "each held object goes with its invocation";
    invocation_free(copy);
    EXPECT_EQ(freed, (std::vector<std::string>{"a", "b", "copy", "copy"})) << "the clone frees only its own";

    // A command merging an equal invocation frees the one it drops, with its objects.
    freed.clear();
    t_undoable_command* cmd = undoable_command_new("t");
    // Calls any two invocations equal, so the second add must merge with the first.
    auto same = [](t_invocation*, t_invocation*) -> long { return 1; };
    for (const char* n : {"first", "second"}) {
        t_atom one;
        atom_setobj(&one, held_new(n, &freed));
        undoable_command_add_invocation(cmd, UNDO_LIST_UNDO, invocation_new(nullptr, gensym("step"), 1, &one),
                                        INVOCATION_KEEP, same, nullptr);
    }
    // With the keep mode the newcomer is dropped, and its object is freed during the add, while
    // "first" lives on in the list.
    EXPECT_EQ(freed, (std::vector<std::string>{"second"}));
    undoable_command_free(cmd);
    // Freeing the command releases the invocation that stayed. "second" is not freed again.
    EXPECT_EQ(freed, (std::vector<std::string>{"second", "first"}));
}

// Asks for the top categories with both stacks empty, after a push and after an undo. Undoing
// moves the command across, so its category leaves the undo side and appears on the redo side.
TEST_F(UndoableCommand, AnEmptyManagerAnswersTheEmptyCategory) {
    t_undomanager* m = undomanager_new(nullptr);
    EXPECT_EQ(undomanager_topundocategory(m), gensym(""));
    EXPECT_EQ(undomanager_topredocategory(m), gensym(""));
    t_undoable_command* c = undoable_command_new("map");
    undoable_command_set_category(c, gensym("parameter_map"));
    // The manager takes the command over, so the test does not free it and frees only the manager
    // at the end.
    undomanager_pushundoablecommand(m, c);
    EXPECT_EQ(undomanager_topundocategory(m), gensym("parameter_map"));
    // The command holds no invocations, and undoing it still succeeds.
    EXPECT_EQ(undomanager_undo(m), 0);
    EXPECT_EQ(undomanager_topundocategory(m), gensym(""));
    EXPECT_EQ(undomanager_topredocategory(m), gensym("parameter_map"));
    undomanager_free(m);
}

// A patch may edit from the scheduler's thread while the main thread writes the editor
// log from the same manager: the log's walk of the stacks must not meet a stack being
// pushed, popped or emptied (it read a freed command and crashed the run).
TEST_F(UndoableCommand, StressAnEditingThreadBesideTheLogWriter) {
    t_undomanager* m = undomanager_new(nullptr);
    // Written by the editing thread and read by this one, so it has to be atomic.
    std::atomic<bool> done{false};
    // The editor makes and pushes commands on its own thread while this one writes logs, so
    // pushing, popping and emptying the stacks overlap with the log's walk.
    std::thread editor([&] {
        for (long i = 0; i < 20000; i++) {
            t_undoable_command* c = undoable_command_new("edit");
            undoable_command_add_invocation(c, UNDO_LIST_DO, inv("x", i), INVOCATION_KEEP, nullptr, nullptr);
            undoable_command_add_invocation(c, UNDO_LIST_UNDO, inv("x", i - 1), INVOCATION_KEEP, nullptr, nullptr);
            undomanager_pushundoablecommand(m, c);
            // Within six edits there are two undos and one redo: at i = 6 the command is undone
            // and redone, at i = 9 only undone. Commands therefore move both ways between the
            // stacks.
            if (i % 3 == 0) undomanager_undo(m);
            if (i % 6 == 0) undomanager_redo(m);
            // Empties the stacks 40 times, the last at i = 19750. The 249 edits that follow
            // outnumber their 83 undos, so commands remain for the check at the end.
            if (i % 500 == 250) undomanager_clear(m);
        }
        done = true;
    });
    long written = 0;
    while (!done) {
        // A fresh dictionary each round, so one log's entries do not pile up on the last one's.
        t_dictionary* d = dictionary_new();
        // Counts only the logs that were written successfully.
        if (undomanager_appendtodictionary(m, d, 1) == 0) written++;
        object_free(d);
        (void)undomanager_topserialnumber(m);
        (void)undomanager_topundoname(m);
    }
    // From here on one thread uses the manager, so the final log is not affected by timing.
    editor.join();
    t_dictionary* d = dictionary_new();
    ASSERT_EQ(undomanager_appendtodictionary(m, d, 1), 0);
    t_atom* av = nullptr;
    long ac = 0;
    EXPECT_EQ(dictionary_getatoms(d, gensym("undostack"), &ac, &av), 0);
    // The atoms belong to the dictionary and are used before it is freed.
    EXPECT_GT(ac, 0);
    object_free(d);
    // Makes sure that at least one log was written while the editor ran. Without it the test could
    // pass with no overlap.
    EXPECT_GT(written, 0);
    undomanager_free(m);
}
