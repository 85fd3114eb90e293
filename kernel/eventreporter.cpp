// The "eventreporter" box: for every message that reaches its inlet it sends out the kind
// of event the message arrived in, as the kernel names it ("class_queue" for the
// low-priority queue, "class_scheduler" for the scheduler, "class_other" for the rest),
// so that a patch can see on which side of the deferral line its messages run.
#include "kernel/kel.h"
#include "kernel/kel_msgdebug.h"

#include <cstdio>

namespace {

struct t_eventreporter {
    t_object ob;
    void* outlet;
};

t_class* s_eventreporter_class = nullptr;

void eventreporter_anything(t_eventreporter* x, t_symbol*, long, t_atom*) {
    outlet_anything(x->outlet, eventcontext_classname(eventcontext_get()), 0, nullptr);
}
void eventreporter_assist(t_eventreporter*, void*, long io, long, char* s) {
    std::snprintf(s, 256, io == 2 ? " Kind of Event of Each Message" : " Any Message");
}
void* eventreporter_new(void) {
    auto* x = static_cast<t_eventreporter*>(object_alloc(s_eventreporter_class));
    if (!x) return nullptr;
    x->outlet = outlet_new(x, nullptr);
    return x;
}

} // namespace

KEL_API void eventreporter_init(void) {
    if (s_eventreporter_class) return;
    t_class* c = class_new("eventreporter", (method)eventreporter_new, nullptr, (long)sizeof(t_eventreporter), nullptr, 0);
    class_addmethod(c, (method)eventreporter_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)eventreporter_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_eventreporter_class = c;
}
