// The Debug menu's commands on the application object: switching the message debugger
// on and off, and stepping, continuing, aborting or pausing a held message.
#include <cstring>

#include "kernel/kel.h"
#include "kernel/kel_msgdebug.h"
#include "kernel/kel_post.h"
#include "ui/widgets/interface/interface_impl.h"
#include "ui/widgets/interface/kel_interface.h"

// The toolkit's timer that steps on its own while Autostep is ticked, when it is built.
extern "C" __attribute__((weak)) void kelui_autostep_run(long on);

namespace {
void* traceenable(t_object*, t_symbol*, long, t_atom*) {
    trace_enable(1);
    return nullptr;
}
void* tracedisable(t_object*, t_symbol*, long, t_atom*) {
    trace_enable(0);
    return nullptr;
}
void* tracestep(t_object*, t_symbol*, long, t_atom*) {
    msg_debug_step();
    return nullptr;
}
void* tracecontinue(t_object*, t_symbol*, long, t_atom*) {
    msg_debug_continue();
    return nullptr;
}
void* traceabort(t_object*, t_symbol*, long, t_atom*) {
    msg_debug_abort();
    return nullptr;
}
void* tracepause(t_object*, t_symbol*, long, t_atom*) {
    msg_debug_pause();
    return nullptr;
}
void* traceautostep(t_object*, t_atom_long on) {
    msg_debug_setautostep(on);
    if (kelui_autostep_run) kelui_autostep_run(on);
    return nullptr;
}
} // namespace

void kelui::link_debug_handlers(t_class* c) {
    class_addmethod(c, (method)traceenable, "traceenable", A_GIMME, 0);
    class_addmethod(c, (method)tracedisable, "tracedisable", A_GIMME, 0);
    class_addmethod(c, (method)tracestep, "tracestep", A_GIMME, 0);
    class_addmethod(c, (method)tracecontinue, "tracecontinue", A_GIMME, 0);
    class_addmethod(c, (method)traceabort, "traceabort", A_GIMME, 0);
    class_addmethod(c, (method)tracepause, "tracepause", A_GIMME, 0);
    // Autostep needs the timer that steps; without the toolkit it stays waiting.
    if (kelui_autostep_run) class_addmethod(c, (method)traceautostep, "traceautostep", A_LONG, 0);
}

long kelui::debug_updatecommand(t_symbol* name) {
    const char* n = name->s_name;
    long tracing = g_kel_trace.load(std::memory_order_relaxed) ? 1 : 0;
    if (!std::strcmp(n, "traceenable")) {
        jmenu_command_setstate(name, tracing);
        return 1;
    }
    if (!std::strcmp(n, "tracedisable")) return tracing;
    if (!std::strcmp(n, "traceautostep")) {
        jmenu_command_setstate(name, msg_debug_getautostep());
        return 1;
    }
    if (!std::strcmp(n, "tracestep") || !std::strcmp(n, "tracecontinue") || !std::strcmp(n, "traceabort"))
        return msg_debug_canstep();
    if (!std::strcmp(n, "tracepause")) return msg_debug_canpause();
    return -2;
}
