// The "error" box: re-sends every error posted on the console while it listens.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_post.h"
#include "objects/kel_routing.h"

namespace {

struct t_errorobj {
    t_object ob;
    long listening;
    void* outlet;
};

t_class* s_error_class = nullptr;

// Subscribers of the error dispatch; the kernel's listener slot is chained, not taken.
std::mutex s_lock;
std::vector<t_errorobj*> s_subscribers;
t_error_listener s_previous = nullptr;
bool s_installed = false;
thread_local bool tls_dispatching = false;

void dispatch(t_object* x, const char* text) {
    if (s_previous) s_previous(x, text);
    // An error posted while an error is delivered is not delivered again.
    if (tls_dispatching) return;
    std::vector<t_errorobj*> subs;
    {
        std::lock_guard<std::mutex> g(s_lock);
        subs = s_subscribers;
    }
    if (subs.empty()) return;
    tls_dispatching = true;
    std::string line;
    const char* name = x ? kel_post_sourcename(x) : nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    text_toatoms(text, &ac, &av);
    std::vector<t_atom> atoms;
    if (name && *name) {
        t_atom a;
        atom_setsym(&a, gensym((std::string(name) + ":").c_str()));
        atoms.push_back(a);
    }
    atoms.insert(atoms.end(), av, av + ac);
    sysmem_freeptr(av);
    for (t_errorobj* s : subs) {
        bool live;
        {
            std::lock_guard<std::mutex> g(s_lock);
            live = std::find(s_subscribers.begin(), s_subscribers.end(), s) != s_subscribers.end();
        }
        if (live) typedmess(&s->ob, gensym("error"), (short)atoms.size(), atoms.data());
    }
    tls_dispatching = false;
}

void subscribe(t_errorobj* x, bool on) {
    std::lock_guard<std::mutex> g(s_lock);
    auto it = std::find(s_subscribers.begin(), s_subscribers.end(), x);
    if (on && it == s_subscribers.end()) s_subscribers.push_back(x);
    if (!on && it != s_subscribers.end()) s_subscribers.erase(it);
    if (!s_installed) {
        s_previous = kel_set_error_listener(dispatch);
        s_installed = true;
    }
}

void errorobj_int(t_errorobj* x, t_atom_long n) {
    x->listening = n != 0;
    subscribe(x, n != 0);
}
void errorobj_float(t_errorobj* x, double f) { errorobj_int(x, (t_atom_long)f); }
void errorobj_error(t_errorobj* x, t_symbol* s, long ac, t_atom* av) { outlet_anything(x->outlet, s, (short)ac, av); }
void errorobj_assist(t_errorobj*, void*, long io, long, char* s) {
    snprintf(s, 256, io == 2 ? " Error Message Output" : " 1 Turns Error Listening On, 0 Turns It Off");
}
void errorobj_free(t_errorobj* x) { subscribe(x, false); }
void* errorobj_new(t_atom_long listen) {
    auto* x = static_cast<t_errorobj*>(object_alloc(s_error_class));
    if (!x) return nullptr;
    x->outlet = outlet_new(x, nullptr);
    x->listening = 0;
    if (listen) errorobj_int(x, listen);
    return x;
}

} // namespace

void error_initclass(void) {
    if (s_error_class) return;
    t_class* c = class_new("error", (method)errorobj_new, (method)errorobj_free, (long)sizeof(t_errorobj), nullptr,
                           A_DEFLONG, 0);
    class_addmethod(c, (method)errorobj_int, "int", A_LONG, 0);
    class_addmethod(c, (method)errorobj_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)errorobj_error, "error", A_GIMME, 0);
    class_addmethod(c, (method)errorobj_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_error_class = c;
}
