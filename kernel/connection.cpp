// Named message connections inside the process: a server takes a name; clients of that
// name send it messages, and it sends messages to all of them. Each end hands what it
// receives to its own function, fn(end, selector, count, atoms).
#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kernel/kernel_impl.h"

namespace {

struct t_connection {
    t_object ob;
    t_symbol* name;
    method fn;
    bool server;
};

t_class* s_class = nullptr;
std::recursive_mutex s_lock;
std::unordered_map<t_symbol*, t_connection*> s_servers;
std::unordered_map<t_symbol*, std::vector<t_connection*>> s_clients;
std::unordered_set<void*> s_ends;   // every end not yet deleted: checked before any is read

t_class* connection_class() {
    std::lock_guard<std::recursive_mutex> g(s_lock);
    if (!s_class) {
        s_class = class_new("connection", nullptr, nullptr, (long)sizeof(t_connection), nullptr, 0);
        if (s_class) class_register(gensym("nobox"), s_class);
    }
    return s_class;
}

t_connection* make(const char* name, method fn, bool server) {
    t_class* c = connection_class();
    auto* x = c ? static_cast<t_connection*>(object_alloc(c)) : nullptr;
    if (!x) return nullptr;
    x->name = gensym(name);
    x->fn = fn;
    x->server = server;
    return x;
}

bool is_connection(void* x) {
    std::lock_guard<std::recursive_mutex> g(s_lock);
    return x && s_ends.count(x);
}

} // namespace

void* connection_server(const char* name, method fn) {
    if (!name || !*name) return nullptr;
    std::lock_guard<std::recursive_mutex> g(s_lock);
    t_symbol* key = gensym(name);
    if (s_servers.count(key)) return nullptr;   // the name is taken
    t_connection* x = make(name, fn, true);
    if (x) {
        s_servers[key] = x;
        s_ends.insert(x);
    }
    return x;
}

void* connection_client(const char* name, method fn) {
    if (!name || !*name) return nullptr;
    std::lock_guard<std::recursive_mutex> g(s_lock);
    t_connection* x = make(name, fn, false);
    if (x) {
        s_clients[x->name].push_back(x);
        s_ends.insert(x);
    }
    return x;
}

long connection_send(void* end, t_symbol* s, long ac, t_atom* av) {
    if (!is_connection(end) || !s) return 0;
    auto* x = static_cast<t_connection*>(end);
    std::vector<t_connection*> to;
    {
        std::lock_guard<std::recursive_mutex> g(s_lock);
        if (x->server) {
            auto it = s_clients.find(x->name);
            if (it != s_clients.end()) to = it->second;
        } else {
            auto it = s_servers.find(x->name);
            if (it != s_servers.end()) to.push_back(it->second);
        }
    }
    long n = 0;
    for (t_connection* c : to) {
        // An end deleted by an earlier receiver (perhaps the sender itself) hears nothing
        // and is not read.
        if (!is_connection(c)) continue;
        if (!c->fn) continue;
        reinterpret_cast<void* (*)(void*, t_symbol*, long, t_atom*)>(c->fn)(c, s, ac < 0 ? 0 : ac, av);
        ++n;
    }
    return n;
}

void connection_delete(void* end) {
    auto* x = static_cast<t_connection*>(end);
    {
        std::lock_guard<std::recursive_mutex> g(s_lock);
        if (!s_ends.erase(end)) return;   // not an end, or deleted already
        if (x->server) {
            auto it = s_servers.find(x->name);
            if (it != s_servers.end() && it->second == x) s_servers.erase(it);
        } else {
            auto& v = s_clients[x->name];
            v.erase(std::remove(v.begin(), v.end(), x), v.end());
            if (v.empty()) s_clients.erase(x->name);
        }
    }
    object_free(x);
}
