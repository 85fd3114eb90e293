/*
 * Binds a small kernel object to the symbol "kelapplication" and plays a queue of posted actions
 * through nested "run" calls. Each run takes a level of s_depth and keeps popping actions until
 * one sends "quit", which lowers the depth, or the queue is empty, which counts as stuck. The
 * state is file-wide, so one TraceLoop may exist at a time.
 */
#include "tests/support/trace_loop.h"

#include <deque>

#include "kernel/kel.h"

namespace {
struct Run {
    t_object ob;
};
t_class* s_class = nullptr;
Run* s_run = nullptr;
void* s_saved = nullptr;
std::deque<std::function<void()>> s_actions;
int s_depth = 0, s_runs = 0, s_stuck = 0;

void* run_run(Run*) {
    int mine = ++s_depth;
    ++s_runs;
    while (s_depth == mine && !s_actions.empty()) {
        // The action leaves the queue before it is called, because it may enter a nested run that
        // pops from the same queue.
        auto f = std::move(s_actions.front());
        s_actions.pop_front();
        f();
    }
    if (s_depth == mine) {
        ++s_stuck;
        --s_depth;
    }
    return nullptr;
}
void* run_quit(Run*, long) {
    if (s_depth > 0) --s_depth;
    return nullptr;
}
} // namespace

namespace keltest {
TraceLoop::TraceLoop() {
    if (!s_class) {
        s_class = class_new("testrunloop", nullptr, nullptr, sizeof(Run), nullptr, 0);
        class_addmethod(s_class, (method)run_run, "run", A_CANT, 0);
        class_addmethod(s_class, (method)run_quit, "quit", A_CANT, 0);
        class_register(gensym("nobox"), s_class);
    }
    s_run = static_cast<Run*>(object_alloc(s_class));
    s_saved = gensym("kelapplication")->s_thing;
    gensym("kelapplication")->s_thing = &s_run->ob;
    s_actions.clear();
    s_depth = s_runs = s_stuck = 0;
}
TraceLoop::~TraceLoop() {
    gensym("kelapplication")->s_thing = static_cast<t_object*>(s_saved);
    object_free(&s_run->ob);
    s_run = nullptr;
    s_actions.clear();
}
void TraceLoop::post(std::function<void()> action) { s_actions.push_back(std::move(action)); }
int TraceLoop::runs() const { return s_runs; }
int TraceLoop::stuck() const { return s_stuck; }
int TraceLoop::pending() const { return int(s_actions.size()); }
} // namespace keltest
