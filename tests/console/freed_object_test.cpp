// Work an object left pending (a deferred call, a queue element, a clock, a console
// row, a registration, a connection, an attribute of its own) is undone when it is
// freed, even among many objects whose work was taken and let go first: the freeing
// path asks each keeper whether it holds the object before looking, and an answer
// wrongly "no" would leave the work to run on freed memory or on a new object at the
// same address. Run under the address sanitizer a missed purge shows at once.
#include "tests/console/console_fixture.h"
#include "kernel/attr_internal.h"
#include "kernel/kel_attr.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<long> g_ran;   // what ran: ids of calls, or -1 for a bang or queue element

void record_call(t_object*, t_symbol*, short ac, t_atom* av) { g_ran.push_back(ac > 0 ? (long)atom_getlong(av) : -2); }
void record_bang(t_object*) { g_ran.push_back(-1); }

t_class* work_class() {
    static t_class* c = [] {
        t_class* k = class_new("freed_work_object", (method)object_alloc, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(k, (method)record_bang, "bang", 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Enough objects that the keepers' tallies by address share their slots.
constexpr long kCount = 1500;

std::vector<t_clock*> g_clocks;
std::vector<t_qelem*> g_qelems;
t_object* g_sender = nullptr;
void* g_outlet = nullptr;

// The queues run a limited number of calls at a time: enough rounds for every one waiting.
void drain_queue() {
    for (long i = 0; i < 4 * kCount; i += 50) sched_dequeue();
}
void drain_system_queue() {
    for (long i = 0; i < 4 * kCount; i += 500) sysqelem_dequeue();
}

// A deferred call that records its id when it runs.
void defer_call(void* (*queue)(void*, method, t_symbol*, short, t_atom*), t_object* o, long id, const char* sel) {
    t_atom a;
    atom_setlong(&a, id);
    queue(o, (method)record_call, gensym(sel), 1, &a);
}

t_symbol* name_of(long i) { return gensym(("freed_work_" + std::to_string(i)).c_str()); }
t_symbol* work_ns() { return gensym("freed_work_ns"); }

struct Case {
    const char* name;
    void (*start)(t_object* o, long id);   // leaves work pending for o
    void (*settle)(const std::vector<t_object*>& alive);   // the work of objects still alive is taken
    void (*run)();                         // whatever would run pending work
    // Whether the work of the freed object id still names something (its own or the
    // object now at its address, fresh).
    bool (*left)(long id, t_object* fresh);
    void (*before_free)() = nullptr;       // some of the pending work is let go first
    // When set, the first objects' work is started so (else as the others') and taken while
    // the others' still waits: the keeper lets go of addresses while it holds others.
    void (*start_alive)(t_object* o, long id) = nullptr;
    bool (*alive_ok)(t_object* o, long id) = nullptr;   // what the first objects' work still is
};

long rows_naming(t_object* o) {
    long n = 0;
    for (long i = 0; i < kelwindow_rowcount(); ++i) n += kelwindow_row(i)->obj == o;
    return n;
}

// The deferred calls' case whose keeper lets go of some addresses while it holds others
// comes first: a tally wrongly counted down by the cases after it could stick at full and
// hide the fault.
const Case kCases[] = {
    {"deferred calls, some run while the others wait",
     [](t_object* o, long id) { defer_call(defer_low, o, id, "idlepriority"); },
     [](const std::vector<t_object*>&) { drain_system_queue(); }, drain_queue, [](long, t_object*) { return false; },
     nullptr, [](t_object* o, long id) { defer_call(defer_sys_low, o, id, "x"); }},
    {"deferred call without an owner link",
     [](t_object* o, long id) { defer_call(defer_low, o, id, "idlepriority"); },
     [](const std::vector<t_object*>&) { drain_queue(); }, drain_queue, [](long, t_object*) { return false; }},
    {"deferred call on the system queue",
     [](t_object* o, long id) { defer_call(defer_sys_low, o, id, "x"); },
     [](const std::vector<t_object*>&) { drain_system_queue(); }, drain_system_queue, [](long, t_object*) { return false; }},
    {"queue element",
     [](t_object* o, long) {
         t_qelem* q = qelem_new(o, (method)record_bang);
         qelem_setowner(q, o);
         qelem_set(q);
         g_qelems.push_back(q);
     },
     [](const std::vector<t_object*>&) { drain_queue(); }, drain_queue, [](long, t_object*) { return false; }},
    {"clock",
     [](t_object* o, long) {
         t_clock* c = clock_new(o, (method)record_bang);
         clock_fset(c, 1e12);
         g_clocks.push_back(c);
     },
     [](const std::vector<t_object*>&) {}, [] {},
     [](long id, t_object*) { return clock_isset_nolock(g_clocks[(size_t)id]) != 0; }},
    {"console row",
     [](t_object* o, long id) {
         object_post(o, "pending work %ld", id);
         object_post(o, "more pending work %ld", id);
     },
     [](const std::vector<t_object*>& alive) {
         kelwindow_flush();
         std::vector<t_postrow*> theirs;
         for (long i = 0; i < kelwindow_rowcount(); ++i)
             if (std::find(alive.begin(), alive.end(), kelwindow_row(i)->obj) != alive.end()) theirs.push_back(kelwindow_row(i));
         kelwindow_delete((long)theirs.size(), theirs.data());
     },
     [] { kelwindow_flush(); },
     [](long, t_object* fresh) {
         for (long i = 0; i < kelwindow_rowcount(); ++i)
             if (kelwindow_row(i)->obj) return true;   // every poster listed is gone
         return rows_naming(fresh) != 0 || kelwindow_hasobject(fresh) != 0;
     },
     [] {
         // Listed, and one of each poster's two rows deleted: the other still names it.
         kelwindow_flush();
         std::vector<t_postrow*> firsts;
         for (long i = 0; i < kelwindow_rowcount(); i += 2) firsts.push_back(kelwindow_row(i));
         kelwindow_delete((long)firsts.size(), firsts.data());
     },
     [](t_object* o, long id) { object_post(o, "pending work %ld", id); }},
    {"registration",
     [](t_object* o, long id) { object_register(work_ns(), name_of(id), o); },
     [](const std::vector<t_object*>& alive) {
         for (t_object* o : alive) object_unregister(o);
     },
     [] {},
     [](long id, t_object*) { return object_findregistered(work_ns(), name_of(id)) != nullptr; }, nullptr,
     [](t_object* o, long id) { object_register(work_ns(), name_of(id), o); }},
    {"connection",
     [](t_object* o, long) { outlet_add(g_outlet, o); },
     [](const std::vector<t_object*>& alive) {
         outlet_bang(g_outlet);
         for (t_object* o : alive) outlet_rm(g_outlet, o);
     },
     [] { outlet_bang(g_outlet); }, [](long, t_object* fresh) { return outlet_connected(g_outlet, fresh) != 0; }, nullptr,
     [](t_object* o, long) { outlet_add(g_outlet, o); }},
    {"attribute of its own",
     [](t_object* o, long id) {
         t_atom a;
         atom_setlong(&a, id);
         object_addattr_atoms(o, gensym("own_work"), gensym("long"), 0, 1, &a);
     },
     [](const std::vector<t_object*>&) {}, [] {},
     [](long, t_object* fresh) { return kel_attr_owncount(fresh) != 0 || object_attr_get(fresh, gensym("own_work")); },
     nullptr, nullptr, [](t_object* o, long id) { return object_attr_getlong(o, gensym("own_work")) == id; }},
};

struct FreedObject : keltest::ConsoleTest {};

TEST_F(FreedObject, PendingWorkOfManyObjectsIsUndoneAsEachIsFreed) {
    t_class* k = work_class();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        g_ran.clear();
        g_clocks.clear();
        g_qelems.clear();
        g_sender = (t_object*)object_alloc(k);
        g_outlet = outlet_new(g_sender, nullptr);
        // The first objects' work is taken and let go while they live on; as many more
        // leave theirs pending and are freed, and new objects may take their addresses at once.
        std::vector<t_object*> kept, freed, fresh;
        for (long i = 0; i < kCount; ++i) {
            kept.push_back((t_object*)object_alloc(k));
            (c.start_alive ? c.start_alive : c.start)(kept.back(), i);
        }
        if (!c.start_alive) c.settle(kept);
        for (long i = 0; i < kCount; ++i) {
            freed.push_back((t_object*)object_alloc(k));
            c.start(freed.back(), kCount + i);
        }
        if (c.start_alive) c.settle(kept);
        const size_t ran_before = g_ran.size();
        if (c.before_free) c.before_free();
        for (t_object* o : freed) object_free(o);
        for (long i = 0; i < kCount; ++i) fresh.push_back((t_object*)object_alloc(k));
        c.run();
        EXPECT_EQ(g_ran.size(), ran_before) << "work of a freed object ran";
        long left = 0;
        for (long i = 0; i < kCount; ++i) left += c.left(kCount + i, fresh[(size_t)i]);
        EXPECT_EQ(left, 0);
        long lost = 0;
        if (c.alive_ok)
            for (long i = 0; i < kCount; ++i) lost += !c.alive_ok(kept[(size_t)i], i);
        EXPECT_EQ(lost, 0) << "the work of an object still alive was lost";
        for (t_clock* cl : g_clocks) clock_free(cl);
        for (t_qelem* q : g_qelems) qelem_free(q);
        for (t_object* o : kept) object_free(o);
        for (t_object* o : fresh) object_free(o);
        object_free(g_sender);
    }
}

} // namespace
