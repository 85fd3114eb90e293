// Posting helpers: the error subscribers, symbols, atoms and plain text posted, the
// error count, the line count, the console's display, debug output, and spreading a
// list over an object's inlets.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/kel_post.h"
#include "kernel/kernel_impl.h"

namespace {

std::mutex s_lock;
std::vector<t_object*> s_subscribers;
t_error_listener s_previous = nullptr;
bool s_installed = false;
thread_local bool tls_dispatching = false;
std::atomic<t_post_display_fn> s_display{nullptr};

bool subscribed(t_object* x) {
    std::lock_guard<std::mutex> g(s_lock);
    return std::find(s_subscribers.begin(), s_subscribers.end(), x) != s_subscribers.end();
}

// The name an object posts under: what its "postname" gives, else its class name.
std::string poster_name(t_object* x) {
    if (!x || !kel::is_live(x)) return {};
    if (method m = zgetfn(x, gensym("postname"))) {
        t_symbol* name = nullptr;
        reinterpret_cast<void* (*)(t_object*, t_symbol**)>(m)(x, &name);
        if (name && name->s_name[0]) return name->s_name;
    }
    t_symbol* c = object_classname(x);
    return c ? c->s_name : "";
}

void dispatch(t_object* x, const char* text) {
    if (s_previous) s_previous(x, text);
    // An error posted while an error is delivered is not delivered again.
    if (tls_dispatching) return;
    std::vector<t_object*> subs;
    {
        std::lock_guard<std::mutex> g(s_lock);
        subs = s_subscribers;
    }
    if (subs.empty()) return;
    tls_dispatching = true;
    std::vector<t_atom> atoms;
    std::string name = poster_name(x);
    if (!name.empty()) {
        t_atom a;
        atom_setsym(&a, gensym((name + ":").c_str()));
        atoms.push_back(a);
    }
    long ac = 0;
    t_atom* av = nullptr;
    text_toatoms(text, &ac, &av);
    atoms.insert(atoms.end(), av, av + ac);
    sysmem_freeptr(av);
    for (t_object* s : subs)
        if (subscribed(s)) typedmess(s, gensym("error"), (short)std::min<size_t>(atoms.size(), 32767), atoms.data());
    tls_dispatching = false;
}

} // namespace

namespace kel {
// registry.cpp: an object being freed leaves the subscribers.
bool error_subscriber_has(t_object* x) { return subscribed(x); }
void error_subscriber_freeing(t_object* x) {
    std::lock_guard<std::mutex> g(s_lock);
    s_subscribers.erase(std::remove(s_subscribers.begin(), s_subscribers.end(), x), s_subscribers.end());
}
} // namespace kel

void error_subscribe(t_object* x) {
    if (!kel::is_live(x)) return;
    // The registry's freeing step is where a subscriber that goes is forgotten.
    kel::class_of(x)->c_registered.store(true, std::memory_order_relaxed);
    std::lock_guard<std::mutex> g(s_lock);
    if (std::find(s_subscribers.begin(), s_subscribers.end(), x) == s_subscribers.end()) s_subscribers.push_back(x);
    if (!s_installed) {
        s_previous = kel_set_error_listener(dispatch);
        s_installed = true;
    }
}

void error_unsubscribe(t_object* x) { kel::error_subscriber_freeing(x); }

void post_sym(void* x, t_symbol* s) { object_post(static_cast<t_object*>(x), "%s", s ? s->s_name : ""); }
void error_sym(void* x, t_symbol* s) { object_error(static_cast<t_object*>(x), "%s", s ? s->s_name : ""); }
void poststring(const char* text) { post("%s", text ? text : ""); }
void postatom(const t_atom* a) { post("%s", a ? atom_string(a) : ""); }

void kel_post_set_display(t_post_display_fn fn) { s_display.store(fn); }

void post_displayrecent(void) {
    if (t_post_display_fn fn = s_display.load()) fn();
}

void debug_printf(const char* fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    int n = fmt ? std::vsnprintf(buf, sizeof buf, fmt, ap) : 0;
    va_end(ap);
    if (n < 0) buf[0] = 0;
    if (!fmt) buf[0] = 0;
    cpost("%s", buf);
}

void helpstring(const char* classname, const char* helpname) {
    if (!classname || !*classname || !helpname) return;
    t_symbol* c = gensym(classname);
    char file[NAMETAB_TEXT_MAX];
    nametab_filename(file, c);
    nametab_add(c, gensym(file[0] ? file : classname), gensym(helpname), nullptr);
}

void* stdlist(t_object* x, t_symbol* s, long ac, t_atom* av) {
    if (!kel::is_live(x) || ac <= 0 || !av) return nullptr;
    // Right to left, so the leftmost inlet, which usually triggers output, comes last.
    for (long i = ac - 1; i >= 0; --i) {
        t_object* to = i == 0 ? x : static_cast<t_object*>(inlet_nth(x, i));
        if (!to) continue;
        t_atom* a = av + i;
        if (a->a_type == A_LONG) typedmess(to, gensym("int"), 1, a);
        else if (a->a_type == A_FLOAT) typedmess(to, gensym("float"), 1, a);
        else if (a->a_type == A_SYM) typedmess(to, a->a_w.w_sym, 0, nullptr);
    }
    return nullptr;
}
