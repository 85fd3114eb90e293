// The message debugger: the stack of traced deliveries and the loop that holds one.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_hooks.h"
#include "kernel/kel_msgdebug.h"
#include "kernel/kel_post.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/trace_loop.h"

namespace {

struct Cell {
    t_object ob;
    const char* tag;
    void* out;
    std::vector<std::string>* log;
    bool pass_on;
    long depth_seen;      // the stack's depth while the cell had the message
    long held_self;       // whether the stack named the cell while it had the message
    long canpause_seen;
    bool pause_first;     // asks for a pause while it has the message
    t_symbol* class_seen; // the event class of its delivery
};

void* cell_int(Cell* x, t_atom_long v) {
    x->log->push_back(std::string(x->tag) + ":" + std::to_string(v));
    x->depth_seen = msg_stack_objectcount();
    x->held_self = msg_stack_contains_object(&x->ob);
    x->canpause_seen = msg_debug_canpause();
    t_msg_stack* st = msg_stack_get();
    t_msg_stack_entry* e = msg_stack_entry(st, msg_stack_depth(st) - 1);
    x->class_seen = e ? e->eventclass : nullptr;
    if (x->pause_first) msg_debug_pause();
    if (x->pass_on) outlet_int(x->out, v + 1);
    return nullptr;
}

t_class* cell_class() {
    static t_class* c = [] {
        t_class* k = class_new("kmdcell", nullptr, nullptr, sizeof(Cell), nullptr, 0);
        class_addmethod(k, (method)cell_int, "int", A_LONG, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

class MsgDebug : public keltest::KernelTest {
protected:
    std::vector<std::string> log;
    std::vector<Cell*> cells;
    Cell *src = nullptr, *a = nullptr, *b = nullptr;

    Cell* cell(const char* tag, bool pass_on) {
        auto* x = static_cast<Cell*>(object_alloc(cell_class()));
        x->tag = tag;
        x->out = outlet_new(x, nullptr);
        x->log = &log;
        x->pass_on = pass_on;
        cells.push_back(x);
        return x;
    }
    void SetUp() override {
        msg_stack_init();
        src = cell("s", false);
        a = cell("a", true);
        b = cell("b", false);
        outlet_add(src->out, a);
        outlet_add(a->out, b);
    }
    void TearDown() override {
        trace_enable(0);
        kel_set_trace(0);
        for (Cell* x : cells) object_free(x);
    }
    // What the debugger shows at a stop: receiver, sender and whether the receiver has it.
    std::string stop_text() {
        t_msg_stack* st = msg_stack_get();
        t_msg_stack_entry* e = msg_stack_entry(st, msg_stack_depth(st) - 1);
        if (!e) return "no entry";
        auto tag = [](t_object* o) { return o ? reinterpret_cast<Cell*>(o)->tag : "-"; };
        return std::string("stop ") + tag(e->sender) + ">" + tag(e->receiver) + " depth " +
               std::to_string(msg_stack_depth(st)) + (g_msg_debug_intraceloop ? " held" : " free") +
               (msg_debug_canstep() ? " canstep" : "");
    }
};

// A break watchpoint on s>a holds the message before a gets it; what the person does
// next decides the rest of the chain.
TEST_F(MsgDebug, ABreakHoldsTheChainUntilStepContinueOrAbort) {
    struct Case {
        const char* what;
        std::vector<void (*)()> actions;  // one per stop
        std::vector<std::string> want;
    } cases[] = {
        {"continue", {msg_debug_continue}, {"stop s>a depth 1 held canstep", "a:1", "b:2"}},
        {"step", {msg_debug_step, msg_debug_continue},
         {"stop s>a depth 1 held canstep", "a:1", "stop a>b depth 2 held canstep", "b:2"}},
        {"step twice", {msg_debug_step, msg_debug_step},
         {"stop s>a depth 1 held canstep", "a:1", "stop a>b depth 2 held canstep", "b:2"}},
        {"abort", {msg_debug_abort}, {"stop s>a depth 1 held canstep"}},
        {"step then abort", {msg_debug_step, msg_debug_abort},
         {"stop s>a depth 1 held canstep", "a:1", "stop a>b depth 2 held canstep"}},
    };
    outlet_setconnflags(src->out, a, 2, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keltest::TraceLoop loop;
        trace_enable(1);
        log.clear();
        for (auto act : c.actions)
            loop.post([this, act] {
                log.push_back(stop_text());
                act();
            });
        outlet_int(src->out, 1);
        EXPECT_EQ(log, c.want);
        EXPECT_EQ(loop.stuck(), 0);
        EXPECT_EQ(loop.pending(), 0);
        EXPECT_EQ(g_msg_debug_intraceloop, 0);
        EXPECT_EQ(msg_stack_objectcount(), 0) << "the chain is over";
        // The next message stops at the watchpoint again, not at every delivery.
        log.clear();
        loop.post([this] {
            log.push_back(stop_text());
            msg_debug_continue();
        });
        outlet_int(src->out, 5);
        EXPECT_EQ(log, (std::vector<std::string>{"stop s>a depth 1 held canstep", "a:5", "b:6"}));
    }
}

// Without tracing a break watchpoint stops nothing and the stack stays empty.
TEST_F(MsgDebug, ABreakStopsNothingWhileTracingIsOff) {
    keltest::TraceLoop loop;
    outlet_setconnflags(src->out, a, 2, nullptr);
    outlet_int(src->out, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:2"}));
    EXPECT_EQ(loop.runs(), 0);
    EXPECT_EQ(a->depth_seen, 0);
    EXPECT_EQ(a->held_self, 0);
}

// While tracing, each delivery stands on the stack with its sender and receiver until
// the receiver returns; the chain's depth shows in the nested receiver.
TEST_F(MsgDebug, TheStackHoldsSenderAndReceiverWhileTheReceiverRuns) {
    trace_enable(1);
    eventcontext_begin(EVENTCONTEXT_SCHEDULER, 0, nullptr, nullptr);
    outlet_int(src->out, 1);
    eventcontext_end();
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:2"}));
    ASSERT_NE(a->class_seen, nullptr);
    EXPECT_STREQ(a->class_seen->s_name, "class_scheduler");
    EXPECT_EQ(a->depth_seen, 1);
    EXPECT_EQ(b->depth_seen, 2);
    EXPECT_EQ(a->held_self, 1);
    EXPECT_EQ(b->held_self, 1);
    EXPECT_EQ(b->canpause_seen, 1) << "a traced chain runs";
    EXPECT_EQ(msg_stack_objectcount(), 0);
    EXPECT_EQ(msg_stack_contains_object(&a->ob), 0);
    EXPECT_EQ(msg_debug_canpause(), 0);
    EXPECT_EQ(msg_debug_canstep(), 0);
}

// Pause, asked while a traced chain runs, makes its next delivery stop; once the chain
// is over the next message runs through.
TEST_F(MsgDebug, PauseStopsAtTheNextDeliveryOfTheRunningChain) {
    keltest::TraceLoop loop;
    trace_enable(1);
    msg_debug_pause();   // no chain runs: nothing to pause
    EXPECT_EQ(msg_debug_canpause(), 0);
    a->pause_first = true;
    loop.post([this] {
        log.push_back(stop_text());
        msg_debug_continue();
    });
    outlet_int(src->out, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "stop a>b depth 2 held canstep", "b:2"}));
    EXPECT_EQ(a->canpause_seen, 1);
    a->pause_first = false;
    log.clear();
    outlet_int(src->out, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:2"}));
    EXPECT_EQ(loop.runs(), 1);
}

// Debugging switched off inside the loop lets the chain finish with no more stops,
// then tracing ends when the stack is empty.
TEST_F(MsgDebug, DisablingInsideTheLoopFinishesTheChainThenEndsTracing) {
    keltest::TraceLoop loop;
    outlet_setconnflags(src->out, a, 2, nullptr);
    outlet_setconnflags(a->out, b, 2, nullptr);
    trace_enable(1);
    long tracing_in_b = -1;
    loop.post([this] {
        log.push_back(stop_text());
        trace_enable(0);
    });
    b->pass_on = false;
    outlet_int(src->out, 1);
    tracing_in_b = b->depth_seen;
    EXPECT_EQ(log, (std::vector<std::string>{"stop s>a depth 1 held canstep", "a:1", "b:2"}));
    EXPECT_EQ(loop.runs(), 1) << "the second watchpoint is passed by";
    EXPECT_EQ(tracing_in_b, 2) << "the chain was still traced";
    EXPECT_EQ(g_kel_trace.load(), 0) << "the empty stack ended tracing";
    // Switched on again, both watchpoints stop once more.
    trace_enable(1);
    log.clear();
    for (int i = 0; i < 2; ++i)
        loop.post([this] {
            log.push_back(stop_text());
            msg_debug_continue();
        });
    outlet_int(src->out, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"stop s>a depth 1 held canstep", "a:1", "stop a>b depth 2 held canstep",
                                             "b:2"}));
}

// Enabling twice and disabling once leaves tracing off; disabling outside the loop ends
// it at once; stepping commands outside the loop do nothing.
TEST_F(MsgDebug, TheSwitchAndTheCommandsOutsideTheLoop) {
    keltest::TraceLoop loop;
    trace_enable(1);
    trace_enable(1);
    EXPECT_EQ(g_kel_trace.load(), 1);
    trace_enable(0);
    EXPECT_EQ(g_kel_trace.load(), 0);
    for (auto f : {msg_debug_step, msg_debug_continue, msg_debug_abort}) f();
    trace_enable(1);
    outlet_int(src->out, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:2"})) << "a step outside the loop stops nothing later";
    EXPECT_EQ(loop.runs(), 0);
}

// Another thread's deliveries never touch the main thread's stack, nor stop.
TEST_F(MsgDebug, OtherThreadsDeliverPastTheDebugger) {
    keltest::TraceLoop loop;
    outlet_setconnflags(src->out, a, 2, nullptr);
    trace_enable(1);
    std::thread t([this] { outlet_int(src->out, 3); });
    t.join();
    EXPECT_EQ(log, (std::vector<std::string>{"a:3", "b:4"}));
    EXPECT_EQ(loop.runs(), 0);
    EXPECT_EQ(a->depth_seen, 0);
}

// No run object (a program without the application): the break lets the message go on.
TEST_F(MsgDebug, WithoutARunObjectTheBreakLetsTheMessageGo) {
    void* saved = gensym("kelapplication")->s_thing;
    gensym("kelapplication")->s_thing = nullptr;
    outlet_setconnflags(src->out, a, 2, nullptr);
    trace_enable(1);
    outlet_int(src->out, 1);
    gensym("kelapplication")->s_thing = static_cast<t_object*>(saved);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:2"}));
    EXPECT_EQ(g_msg_debug_intraceloop, 0);
}

TEST(EventContextClass, KindsAreReportedByTheirClass) {
    struct Case {
        long type;
        const char* want;
    } cases[] = {
        {EVENTCONTEXT_LOWPRIORITY, "class_queue"}, {EVENTCONTEXT_SCHEDULER, "class_scheduler"},
        {EVENTCONTEXT_SYSQUEUE, "class_other"},    {EVENTCONTEXT_UI, "class_other"},
        {EVENTCONTEXT_PATCHER, "class_other"},     {14, "class_other"},
    };
    for (const Case& c : cases) {
        t_eventcontext ctx{};
        ctx.ec_type = c.type;
        EXPECT_STREQ(eventcontext_classname(&ctx)->s_name, c.want) << c.type;
    }
    EXPECT_STREQ(eventcontext_classname(nullptr)->s_name, "class_other");
}

} // namespace
