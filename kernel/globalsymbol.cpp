// Global symbols: an object bound to a name (the symbol's thing) that others refer to
// and hear about: "globalsymbol_binding" when an object binds the name, and
// "globalsymbol_unbinding" when it lets it go, as notices (name, message, sender, data).
#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kernel/kernel_impl.h"

namespace {

struct Binding {
    t_object* bound = nullptr;           // bound through globalsymbol_bind
    std::vector<t_object*> referrers;
};

std::recursive_mutex s_lock;
std::unordered_map<t_symbol*, Binding>& table() {
    static auto* t = new std::unordered_map<t_symbol*, Binding>;   // lives to the end
    return *t;
}

void tell(t_symbol* name, t_symbol* msg, t_object* sender, void* data) {
    std::vector<t_object*> who;
    {
        std::lock_guard<std::recursive_mutex> g(s_lock);
        auto it = table().find(name);
        if (it != table().end()) who = it->second.referrers;
    }
    for (t_object* r : who) {
        {
            std::lock_guard<std::recursive_mutex> g(s_lock);
            auto& now = table()[name].referrers;
            if (std::find(now.begin(), now.end(), r) == now.end()) continue;   // left meanwhile
        }
        if (!kel::is_live(r)) continue;
        if (method m = zgetfn(r, gensym("notify")))
            reinterpret_cast<void* (*)(t_object*, t_symbol*, t_symbol*, t_object*, void*)>(m)(r, name, msg, sender, data);
    }
}

t_class* s_class = nullptr;

} // namespace

// The class names the bindings in the registry of classes; its table and lock are made
// here, before the threads of a run can race to make them.
void globalsymbol_initclass(void) {
    std::lock_guard<std::recursive_mutex> g(s_lock);
    table();
    if (s_class) return;
    t_class* c = class_new("globalsymbol", nullptr, nullptr, (long)sizeof(t_object), nullptr, 0);
    class_register(gensym("nobox"), c);
    s_class = c;
}

namespace kel {
bool globalsymbol_involves(t_object* x) {
    std::lock_guard<std::recursive_mutex> g(s_lock);
    for (auto& [name, b] : table())
        if (b.bound == x || std::find(b.referrers.begin(), b.referrers.end(), x) != b.referrers.end()) return true;
    return false;
}
// registry.cpp: an object being freed refers to nothing, and a name it bound is let go.
void globalsymbol_freeing(t_object* x) {
    std::vector<t_symbol*> unbound;
    {
        std::lock_guard<std::recursive_mutex> g(s_lock);
        if (table().empty()) return;
        for (auto& [name, b] : table()) {
            b.referrers.erase(std::remove(b.referrers.begin(), b.referrers.end(), x), b.referrers.end());
            if (b.bound == x) {
                b.bound = nullptr;
                if (name->s_thing == x) name->s_thing = nullptr;
                unbound.push_back(name);
            }
        }
    }
    for (t_symbol* s : unbound) tell(s, gensym("globalsymbol_unbinding"), x, nullptr);
}
} // namespace kel

void* globalsymbol_reference(t_object* x, const char* name, const char* classname) {
    if (!kel::is_live(x) || !name || !*name) return nullptr;
    t_symbol* s = gensym(name);
    std::lock_guard<std::recursive_mutex> g(s_lock);
    auto& refs = table()[s].referrers;
    if (std::find(refs.begin(), refs.end(), x) == refs.end()) refs.push_back(x);
    kel::class_of(x)->c_registered.store(true, std::memory_order_relaxed);   // forgotten when freed
    auto* thing = static_cast<t_object*>(s->s_thing);
    if (!thing || !kel::is_live(thing)) return nullptr;
    if (classname && *classname && object_classname(thing) != gensym(classname)) return nullptr;
    return thing;
}

void globalsymbol_dereference(t_object* x, const char* name, const char* classname) {
    if (!x || !name) return;
    std::lock_guard<std::recursive_mutex> g(s_lock);
    auto it = table().find(gensym(name));
    if (it == table().end()) return;
    auto& refs = it->second.referrers;
    refs.erase(std::remove(refs.begin(), refs.end(), x), refs.end());
}

t_kel_err globalsymbol_bind(t_object* x, const char* name, long flags) {
    if (!kel::is_live(x) || !name || !*name) return KEL_ERR_NULLPTR;
    t_symbol* s = gensym(name);
    {
        std::lock_guard<std::recursive_mutex> g(s_lock);
        auto* thing = static_cast<t_object*>(s->s_thing);
        if (thing && thing != x && kel::is_live(thing) && !(flags & GLOBALSYMBOL_BIND_REPLACE)) return KEL_ERR_GENERIC;
        s->s_thing = x;
        table()[s].bound = x;
        kel::class_of(x)->c_registered.store(true, std::memory_order_relaxed);
    }
    tell(s, gensym("globalsymbol_binding"), x, nullptr);
    return KEL_ERR_NONE;
}

t_kel_err globalsymbol_unbind(t_object* x, const char* name, long flags) {
    if (!x || !name || !*name) return KEL_ERR_NULLPTR;
    t_symbol* s = gensym(name);
    {
        std::lock_guard<std::recursive_mutex> g(s_lock);
        if (s->s_thing != x) return KEL_ERR_GENERIC;
        s->s_thing = nullptr;
        auto it = table().find(s);
        if (it != table().end() && it->second.bound == x) it->second.bound = nullptr;
    }
    tell(s, gensym("globalsymbol_unbinding"), x, nullptr);
    return KEL_ERR_NONE;
}

void globalsymbol_notify(t_object* x, const char* name, t_symbol* msg, void* data) {
    if (!name || !msg) return;
    tell(gensym(name), msg, x, data);
}
