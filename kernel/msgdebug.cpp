// The message debugger's stack and its stepping loop.
#include <thread>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_hooks.h"
#include "kernel/kel_msgdebug.h"
#include "kernel/kel_post.h"
#include "kernel/kernel_impl.h"

struct _msg_stack {
    std::vector<t_msg_stack_entry> entries;
};

namespace {
t_msg_stack* s_stack = nullptr;
const std::thread::id s_main = std::this_thread::get_id();
char s_stepping = 0;       // stop at the next delivery
char s_ignorebreaks = 0;   // tracing was switched off inside the loop: finish the chain
char s_aborting = 0;       // drop the rest of the chain
char s_autostep = 0;
char s_overdrive_locked = 0;

t_object* app() { return static_cast<t_object*>(gensym("kel")->s_thing); }

void overdrive_lock(bool lock) {
    if (s_overdrive_locked == (lock ? 1 : 0)) return;
    s_overdrive_locked = lock ? 1 : 0;
    if (t_object* k = app()) object_method(k, gensym(lock ? "lockoverdrive" : "unlockoverdrive"), (void*)0);
}

void redraw_watchpoints() {
    if (kel_hooks()->watchpoints_redraw) kel_hooks()->watchpoints_redraw();
}

void tracing_off() {
    kel_set_trace(0);
    redraw_watchpoints();
    overdrive_lock(false);
}

t_object* receiver_of(t_object* t) {
    t_class* c = kel::is_live(t) ? kel::class_of(t) : nullptr;
    if (c && (c == kel::g_inlet_class || c == kel::g_proxy_class)) return reinterpret_cast<t_inlet*>(t)->i_owner;
    return t;
}

t_symbol* event_class_now() { return eventcontext_classname(eventcontext_get()); }

// The delivery that stopped: a break watchpoint names its cord and number.
void stop_at(t_msg_stack_entry& e, t_object* watchpoint) {
    const t_kel_hooks* h = kel_hooks();
    t_object* cord = watchpoint && h->watchpoint_cord ? h->watchpoint_cord(watchpoint) : nullptr;
    e.breakpoint = watchpoint && h->watchpoint_id ? h->watchpoint_id(watchpoint) : 0;
    if (t_object* k = app()) {
        t_atom a[2];
        atom_setlong(&a[0], 0);
        atom_setlong(&a[1], 1);
        object_method_typed(k, gensym("showdebugger"), 2, a, nullptr);
    }
    // The sender shown; the cord's badge shows the held message.
    if (h->debug_show_sender && e.sender) h->debug_show_sender(e.sender);
    if (cord && object_valid(cord)) object_method(cord, gensym("pulsate"), (void*)1);
    msg_stack_traceloop(s_stack);
    if (cord && object_valid(cord)) object_method(cord, gensym("pulsate"), (void*)0);
}

void leave_loop() {
    if (auto* run = static_cast<t_object*>(gensym("kelapplication")->s_thing)) object_method(run, gensym("quit"), (void*)0);
}
} // namespace

KEL_API void msg_stack_init(void) {
    if (s_stack) return;
    s_stack = new t_msg_stack;
}

KEL_API t_msg_stack* msg_stack_get(void) { return s_stack; }

KEL_API long msg_stack_depth(t_msg_stack* stack) { return stack ? (long)stack->entries.size() : 0; }

KEL_API t_msg_stack_entry* msg_stack_entry(t_msg_stack* stack, long i) {
    if (!stack || i < 0 || i >= (long)stack->entries.size()) return nullptr;
    return &stack->entries[size_t(i)];
}

KEL_API long msg_stack_objectcount(void) { return msg_stack_depth(s_stack); }

KEL_API long msg_stack_contains_object(t_object* o) {
    if (!s_stack || !o) return 0;
    for (const t_msg_stack_entry& e : s_stack->entries)
        if (e.sender == o || e.receiver == o) return 1;
    return 0;
}

void kel::message_debug_push_outlet(t_outlet* o, t_symbol* s, long ac, t_atom* av) {
    msg_stack_init();
    // Room for 256 at the first: a stop holds the newest entry while deliveries inside the
    // stop push more. Only a trace needs it, not every start-up.
    if (s_stack->entries.capacity() == 0) s_stack->entries.reserve(256);
    s_stack->entries.push_back({o->o_owner, o, nullptr, s, ac, av, 0, event_class_now()});
}

// Records the receiver, then stops on a break watchpoint or while stepping. A stop
// inside the loop (a click delivering while the debugger holds a message) does not
// stop again: one loop at a time.
bool kel::message_debug_outlet_target(t_outlet* o, const Conn& c) {
    (void)o;
    t_msg_stack_entry& e = s_stack->entries.back();
    e.receiver = receiver_of(c.target);
    if (s_aborting) return false;
    uint32_t f = c.flags;
    bool brk = (f & CONN_BREAK) && !s_ignorebreaks;
    if ((brk || (s_stepping && !s_ignorebreaks)) && !g_msg_debug_intraceloop) {
        stop_at(e, brk ? c.monitor : nullptr);
        e.breakpoint = 0;
    }
    return !s_aborting;
}

KEL_API void message_debug_pop_outlet(t_msg_stack* stack, void* outlet) {
    (void)outlet;
    if (!stack || stack->entries.empty()) return;
    stack->entries.pop_back();
    if (!stack->entries.empty()) return;
    s_stepping = 0;
    s_aborting = 0;
    if (s_ignorebreaks) {
        s_ignorebreaks = 0;
        if (g_kel_trace.load(std::memory_order_relaxed)) tracing_off();
    }
}

KEL_API void msg_stack_traceloop(t_msg_stack* stack) {
    (void)stack;
    auto* run = static_cast<t_object*>(gensym("kelapplication")->s_thing);
    if (!run) return;   // nothing can run a nested loop: the message goes on
    s_stepping = 1;
    g_msg_debug_intraceloop = 1;
    object_method(run, gensym("run"));
    g_msg_debug_intraceloop = 0;
    if (kel_hooks()->debug_loop_ended) kel_hooks()->debug_loop_ended();
}

KEL_API void trace_enable(long on) {
    bool tracing = g_kel_trace.load(std::memory_order_relaxed) != 0;
    if (on) {
        s_ignorebreaks = 0;
        if (tracing) return;
        overdrive_lock(true);
        kel_set_trace(1);
        redraw_watchpoints();
        return;
    }
    if (!tracing) return;
    if (g_msg_debug_intraceloop && msg_debug_canstep()) {
        s_ignorebreaks = 1;
        msg_debug_continue();
        return;
    }
    tracing_off();
}

KEL_API long msg_debug_canstep(void) { return g_msg_debug_intraceloop ? 1 : 0; }

KEL_API long msg_debug_canpause(void) {
    return g_kel_trace.load(std::memory_order_relaxed) && !g_msg_debug_intraceloop && !s_stepping &&
                   msg_stack_objectcount() > 0
               ? 1
               : 0;
}

KEL_API void msg_debug_step(void) {
    if (!msg_debug_canstep()) return;
    s_stepping = 1;
    leave_loop();
}

KEL_API void msg_debug_continue(void) {
    if (!msg_debug_canstep()) return;
    s_stepping = 0;
    leave_loop();
}

KEL_API void msg_debug_abort(void) {
    if (!msg_debug_canstep()) return;
    s_stepping = 0;
    s_aborting = 1;
    leave_loop();
}

KEL_API void msg_debug_pause(void) {
    if (msg_debug_canpause()) s_stepping = 1;
}

KEL_API void msg_debug_setautostep(long on) { s_autostep = on ? 1 : 0; }
KEL_API long msg_debug_getautostep(void) { return s_autostep; }

// Kel reports the low-priority queue and the scheduler by name; every other kind alike.
KEL_API t_symbol* eventcontext_classname(const t_eventcontext* ctx) {
    static t_symbol* const queue = gensym("class_queue");
    static t_symbol* const sched = gensym("class_scheduler");
    static t_symbol* const other = gensym("class_other");
    if (!ctx) return other;
    if (ctx->ec_type == EVENTCONTEXT_LOWPRIORITY) return queue;
    if (ctx->ec_type == EVENTCONTEXT_SCHEDULER) return sched;
    return other;
}

namespace kel {
bool traceable_thread() { return std::this_thread::get_id() == s_main; }
} // namespace kel
