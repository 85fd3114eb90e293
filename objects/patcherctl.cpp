// "pcontrol" (controls the subpatchers connected to it) and "thispatcher" (sends
// messages to its own patcher). Loading files and opening help go to the patcher layer
// unless the hooks of kel_utility.h replace them.
#include <cstdio>

#include "kernel/kel.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_inout.h"
#include "patcher/kel_fileload.h"
#include "objects/kel_objects_hooks.h"
#include "objects/kel_utility.h"
#include "patcher/jpatcher.h"
#include "sched/kel_qelem.h"
#include "sched/kel_systhread.h"

namespace {

// Lets a patch act on patchers by message. Both boxes keep the patcher they are loaded into:
// pcontrol sends window and enabling messages out of its outlet and also loads files and opens
// help, while thispatcher calls its own patcher directly and can save window settings with itself.
// Much of the work is queued with the defer calls, so the free methods purge what still waits for
// the object. s_hooks holds optional replacements for loading and help; a null entry selects the
// built-in call.
t_kel_patcherctl_hooks s_hooks = {nullptr, nullptr};

// Read once in the constructors and kept, since the binding of #P can change afterwards; null if
// nothing is bound.
t_object* loading_patcher() { return static_cast<t_object*>(gensym("#P")->s_thing); }

// ---- pcontrol ----
struct t_pcontrol {
    t_object ob;
    void* outlet;
    t_object* patcher;
};
t_class* s_pcontrol_class = nullptr;

void to_subpatchers(t_pcontrol* x, t_symbol* sel, short ac, t_atom* av) {
    if (!x->patcher || !object_valid(x->patcher)) return;
    outlet_msg(x->outlet, object_classname(x->patcher), sel, ac, av);
}

void do_enable(t_object* ob, t_symbol*, short ac, t_atom* av) {
    to_subpatchers(reinterpret_cast<t_pcontrol*>(ob), gensym("setrock"), ac, av);
}
void do_what(t_object* ob, t_symbol* s, short, t_atom*) {
    auto* x = reinterpret_cast<t_pcontrol*>(ob);
    if (s == gensym("open")) to_subpatchers(x, gensym("dblclick"), 0, nullptr);
    else if (s == gensym("close")) to_subpatchers(x, gensym("wclose"), 0, nullptr);
}
void do_load(t_object* ob, t_symbol* s, short ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_SYM || !av[0].a_w.w_sym) return;
    t_symbol* name = av[0].a_w.w_sym;
    // load gives show 1 and unique 0, shroud 0 and 0, loadunique 1 and 1.
    long show = s != gensym("shroud"), unique = s == gensym("loadunique");
    if (s_hooks.nameload) s_hooks.nameload(name, ac - 1, av + 1, show, unique);
    else nameload_unique(name->s_name, ac - 1, av + 1, show, unique);   // posts its own error
}
void do_help(t_object* ob, t_symbol*, short ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_SYM) return;
    if (s_hooks.openhelp) s_hooks.openhelp(av[0].a_w.w_sym);
    else classname_openhelp(av[0].a_w.w_sym->s_name);
}

// A_DEFLONG makes m 0 when it is left out, so enable 1 goes out as setrock 1 0.
void pcontrol_enable(t_pcontrol* x, t_atom_long n, t_atom_long m) {
    t_atom a[2];
    atom_setlong(a, n);
    atom_setlong(a + 1, m);
    defer_low(x, (method)do_enable, gensym("enable"), 2, a);
}
void pcontrol_what(t_pcontrol* x, t_symbol* s, long ac, t_atom* av) { defer_low(x, (method)do_what, s, (short)ac, av); }
void pcontrol_load(t_pcontrol* x, t_symbol* s, long ac, t_atom* av) { defer_low(x, (method)do_load, s, (short)ac, av); }
void pcontrol_help(t_pcontrol* x, t_symbol* name) {
    t_atom a;
    atom_setsym(&a, name);
    defer_low(x, (method)do_help, gensym("help"), 1, &a);
}
void pcontrol_assist(t_pcontrol*, void*, long io, long, char* s) {
    snprintf(s, 256, io == 2 ? " Connect to Inlet of Patcher to be Controlled" : " Control Message to Send to Patcher Window");
}
void* pcontrol_new() {
    auto* x = static_cast<t_pcontrol*>(object_alloc(s_pcontrol_class));
    if (!x) return nullptr;
    x->patcher = loading_patcher();
    x->outlet = outlet_new(x, nullptr);
    return x;
}

// ---- thispatcher ----
struct t_thispatcher {
    t_object ob;
    t_object* patcher;
    void* out0;
    void* out1;
    char savewindow;
};
t_class* s_thispatcher_class = nullptr;

// #Q stands for the thispatcher being restored from a saved patcher: thispatcher_new binds it, the
// saved messages go to it, and end releases it.
t_symbol* sym_Q() {
    static t_symbol* const s = gensym("#Q");
    return s;
}

void thispatcher_doanything(t_object* ob, t_symbol* s, short ac, t_atom* av) {
    auto* x = reinterpret_cast<t_thispatcher*>(ob);
    if (!x->patcher || !object_valid(x->patcher)) return;
    static t_symbol* const out_a = gensym("g_thispatcher_out");
    static t_symbol* const out_b = gensym("g_thispatcher_out2");
    // The patcher's answers leave this object's outlets while it runs.
    void* old_a = out_a->s_thing;
    void* old_b = out_b->s_thing;
    // The patcher finds the outlets for its answers through these two symbols. The old bindings
    // are put back afterwards, so a nested call from another thispatcher does not lose the outer
    // one's outlets. After typedmess only locals and static symbols are used, because the message
    // may have freed this box.
    out_a->s_thing = x->out0;
    out_b->s_thing = x->out1;
    t_symbol* sel = s == gensym("bgcolor") ? gensym("locked_bgcolor") : s;
    typedmess(x->patcher, sel, ac, av);
    out_a->s_thing = old_a;
    out_b->s_thing = old_b;
}

void thispatcher_anything(t_thispatcher* x, t_symbol* s, long ac, t_atom* av) {
    // These can close or replace the patcher that holds this box, so they are queued even on the
    // main thread instead of running inside the current message.
    if (s == gensym("wclose") || s == gensym("replace") || s == gensym("patcher")) {
        defer_low(x, (method)thispatcher_doanything, s, (short)ac, av);
    } else if (s == gensym("window")) {
        // While the box is being restored, window messages run at once, in the order read; later
        // ones are queued.
        if (sym_Q()->s_thing == x && systhread_ismainthread()) thispatcher_doanything(&x->ob, s, (short)ac, av);
        else defer_low(x, (method)thispatcher_doanything, s, (short)ac, av);
    } else if (systhread_ismainthread()) {
        thispatcher_doanything(&x->ob, s, (short)ac, av);
    } else {
        defer_medium(x, (method)thispatcher_doanything, s, (short)ac, av);
    }
}
// Releases #Q only if it is still this box: with A and then B created, A's end must not unbind B.
void thispatcher_end(t_thispatcher* x) {
    if (sym_Q()->s_thing == x) sym_Q()->s_thing = nullptr;
}
void thispatcher_savewindow(t_thispatcher* x, t_atom_long n) { x->savewindow = n != 0; }
void thispatcher_save(t_thispatcher* x, t_binbuf* b) {
    // The order matters on reload: creation binds #Q, the messages to it follow, and end comes
    // last to release it.
    binbuf_vinsert(b, "ss", gensym("#N"), gensym("thispatcher"));
    if (x->savewindow) {
        // The patcher is handed the same binbuf and #Q to add its window settings; the flag
        // follows, so the reloaded box saves them again.
        if (x->patcher && object_valid(x->patcher)) object_method(x->patcher, gensym("savewindow"), b, sym_Q());
        binbuf_vinsert(b, "ssl", sym_Q(), gensym("savewindow"), 1L);
    }
    binbuf_vinsert(b, "ss", sym_Q(), gensym("end"));
}
void thispatcher_setactivetab(t_thispatcher* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || !x->patcher || !object_valid(x->patcher)) return;
    // An int selects the tab by index, a symbol by name; another type leaves tab null and nothing
    // happens.
    void* tab = nullptr;
    if (av[0].a_type == A_LONG)
        tab = object_method(x->patcher, gensym("gettabpatcherbyindex"), (void*)(intptr_t)av[0].a_w.w_long);
    else if (av[0].a_type == A_SYM)
        tab = object_method(x->patcher, gensym("gettabpatcherbyname"), av[0].a_w.w_sym);
    if (!tab || !object_valid(tab) || !jpatcher_is_patcher(tab)) return;
    t_object* view = jpatcher_get_firstview((t_jpatcher*)tab);
    // The tabs of patcher windows live with the windows; without them no tab is shown.
    if (view && objects_hooks()->showtab) objects_hooks()->showtab(view);
}
void thispatcher_assist(t_thispatcher*, void*, long io, long index, char* s) {
    if (io == 1) snprintf(s, 256, " Messages (write,dispose,etc.) to Send to Patcher");
    else snprintf(s, 256, index == 0 ? " Output From window info Messages" : " Pathname If patcher Is a File");
}
void thispatcher_free(t_thispatcher* x) {
    // Unbinds #Q so that it does not keep pointing at a freed object; the purge then drops the
    // calls still queued for it.
    thispatcher_end(x);
    defer_purge_target(&x->ob);
}
void* thispatcher_new() {
    auto* x = static_cast<t_thispatcher*>(object_alloc(s_thispatcher_class));
    if (!x) return nullptr;
    x->patcher = loading_patcher();
    x->out1 = outlet_new(x, nullptr);
    x->out0 = outlet_new(x, nullptr);
    x->savewindow = 0;
    sym_Q()->s_thing = x;
    return x;
}

// The queued do_ functions get this pointer, so those still waiting must go before the memory
// does.
void pcontrol_free(t_pcontrol* x) { defer_purge_target(&x->ob); }

} // namespace

// Copies the table, so the caller's may go away; null restores the built-in behaviour.
void patcherctl_sethooks(const t_kel_patcherctl_hooks* hooks) {
    s_hooks = hooks ? *hooks : t_kel_patcherctl_hooks{nullptr, nullptr};
}

void pcontrol_initclass(void) {
    if (s_pcontrol_class) return;
    t_class* c = class_new("pcontrol", (method)pcontrol_new, (method)pcontrol_free, (long)sizeof(t_pcontrol), nullptr, 0);
    class_addmethod(c, (method)pcontrol_enable, "enable", A_LONG, A_DEFLONG, 0);
    class_addmethod(c, (method)pcontrol_what, "close", A_GIMME, 0);
    class_addmethod(c, (method)pcontrol_what, "open", A_GIMME, 0);
    class_addmethod(c, (method)pcontrol_load, "load", A_GIMME, 0);
    class_addmethod(c, (method)pcontrol_load, "shroud", A_GIMME, 0);
    class_addmethod(c, (method)pcontrol_load, "loadunique", A_GIMME, 0);
    class_addmethod(c, (method)pcontrol_help, "help", A_SYM, 0);
    class_addmethod(c, (method)pcontrol_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_pcontrol_class = c;
}

void thispatcher_initclass(void) {
    if (s_thispatcher_class) return;
    t_class* c = class_new("thispatcher", (method)thispatcher_new, (method)thispatcher_free,
                           (long)sizeof(t_thispatcher), nullptr, 0);
    class_addmethod(c, (method)thispatcher_end, "end", 0);
    class_addmethod(c, (method)thispatcher_savewindow, "savewindow", A_LONG, 0);
    // Selectors without an entry of their own end up here and go to the patcher; end, savewindow
    // and setactivetab are handled by the box itself.
    class_addmethod(c, (method)thispatcher_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)thispatcher_save, "save", A_CANT, 0);
    class_addmethod(c, (method)thispatcher_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)thispatcher_setactivetab, "setactivetab", A_GIMME, 0);
    class_register(gensym("box"), c);
    s_thispatcher_class = c;
}
