// Keeping the search path of another process in step: the "remotekelpathsync" object
// tells its peer about top-level search folders that come and go here, and applies
// the peer's changes without echoing them back. Messages reach the peer's object through
// the remote-object client, at the object server's remote address.
#include <cstring>
#include <string>
#include <vector>
#include "data/atomarray.h"
#include "files/files_internal.h"
#include "files/kel_pathextra.h"
#include "kernel/kel_attr.h"
#include "sched/kel_remote.h"

namespace {

struct RemotePath {
    t_object ob;
    void* obex;
    t_symbol* localobjid;
    t_symbol* remoteobjid;
    long applying;   // set while a change from the peer is applied
    t_object* peer;  // the peer's object, found on first use
};

t_class* g_class = nullptr;
RemotePath* g_current = nullptr;
t_remotepath_send_fn g_send = nullptr;

// The folder's absolute name in the system's own style.
bool name_of(short path, char* out) { return path_topotentialname(path, "", out, 0) == 0; }

// Through the object server's remote address, to the peer's object named at creation.
void send_to_peer(RemotePath* x, t_symbol* selector, long ac, t_atom* av) {
    if (!x->peer) {
        t_symbol* url = kelserver_getremoteurl();
        if (!url || !*x->remoteobjid->s_name) return;
        x->peer = remote_object_get(url->s_name, x->remoteobjid, 0, nullptr);
        if (!x->peer) return;
    }
    remote_object_method_typed(x->peer, selector, ac, av, nullptr, 0, nullptr);
}

void send(RemotePath* x, const char* selector, short path, long flag) {
    if (!x || x->applying || !x->remoteobjid) return;
    char name[MAX_PATH_CHARS];
    if (!name_of(path, name)) return;   // a folder without a name is not sent
    t_atom av[2];
    atom_setsym(av, gensym(name));
    atom_setlong(av + 1, flag);
    if (g_send)
        g_send(x->remoteobjid, gensym(selector), 2, av);
    else
        send_to_peer(x, gensym(selector), 2, av);
}

void* rp_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<RemotePath*>(object_alloc(g_class));
    if (!x) return nullptr;
    x->peer = nullptr;
    x->localobjid = symbol_unique();
    x->localobjid->s_thing = x;
    x->remoteobjid = ac > 0 && av[0].a_type == A_SYM ? av[0].a_w.w_sym : gensym("");
    g_current = x;   // the newest instance is the process-wide one
    return x;
}

void rp_free(RemotePath* x) {
    if (x->localobjid && x->localobjid->s_thing == x) x->localobjid->s_thing = nullptr;
    if (g_current == x) g_current = nullptr;
    if (x->peer) object_free(x->peer);
    x->peer = nullptr;
}

void* rp_addpath(RemotePath* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    if (ac < 1 || av[0].a_type != A_SYM) return (void*)(intptr_t)-1;
    long recursive = ac > 1 ? long(atom_getlong(av + 1)) : 0;
    x->applying = 1;
    path_addnamed(1, av[0].a_w.w_sym->s_name, recursive);
    x->applying = 0;
    return nullptr;
}

void* rp_removepath(RemotePath* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    if (ac < 1 || av[0].a_type != A_SYM) return (void*)(intptr_t)-1;
    x->applying = 1;
    path_removenamed(av[0].a_w.w_sym->s_name);
    x->applying = 0;
    return nullptr;
}

void* rp_addpaths(RemotePath* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    x->applying = 1;
    for (long i = 0; i + 1 < ac; i += 2)
        if (av[i].a_type == A_SYM) path_addnamed(1, av[i].a_w.w_sym->s_name, long(atom_getlong(av + i + 1)));
    x->applying = 0;
    return nullptr;
}

void* rp_getallpaths(RemotePath* x, t_symbol*, long, t_atom*, t_atom* rv) {
    std::vector<t_atom> pairs;
    for (const t_pathlink* n = kelfiles::list_head(path_getlist(PATHLIST_SEARCH)); n; n = n->next) {
        if (n->root != n->path) continue;
        char name[MAX_PATH_CHARS];
        if (!name_of(n->path, name)) continue;
        t_atom a[2];
        atom_setsym(a, gensym(name));
        atom_setlong(a + 1, n->recursive);
        pairs.push_back(a[0]);
        pairs.push_back(a[1]);
    }
    t_atomarray* arr = atomarray_new(long(pairs.size()), pairs.data());
    if (rv && arr) atom_setobj(rv, arr);
    return nullptr;
}

void* rp_notifypathadded(RemotePath* x, t_symbol*, long ac, t_atom* av, t_atom*) {
    if (ac > 0) send(x, "addpath", short(atom_getlong(av)), ac > 1 ? long(atom_getlong(av + 1)) : 0);
    return nullptr;
}

void* rp_notifypathwillberemoved(RemotePath* x, t_symbol*, long ac, t_atom* av, t_atom*) {
    if (ac > 0) send(x, "removepath", short(atom_getlong(av)), 0);
    return nullptr;
}

} // namespace

namespace kelfiles {
void remotepath_notify(bool added, short path, long recursive) {
    // Start-up's folders, walked at their first use, were there before any listener.
    if (!g_current || deferred_walks_running()) return;
    send(g_current, added ? "addpath" : "removepath", path, added ? recursive : 0);
}
} // namespace kelfiles

KEL_API t_remotepath_send_fn remotepath_setsender(t_remotepath_send_fn fn) {
    t_remotepath_send_fn old = g_send;
    g_send = fn;
    return old;
}

KEL_API void remotepath_initclass(void) {
    if (g_class) return;
    t_class* c = class_new("remotekelpathsync", (method)(void*)rp_new, (method)(void*)rp_free, long(sizeof(RemotePath)), nullptr, A_GIMME, 0);
    if (!c) return;
    class_obexoffset_set(c, long(offsetof(RemotePath, obex)));
    struct { method m; const char* name; } methods[] = {
        {(method)(void*)rp_addpath, "addpath"}, {(method)(void*)rp_removepath, "removepath"}, {(method)(void*)rp_addpaths, "addpaths"},
        {(method)(void*)rp_getallpaths, "getallpaths"}, {(method)(void*)rp_notifypathadded, "notifypathadded"},
        {(method)(void*)rp_notifypathwillberemoved, "notifypathwillberemoved"}};
    for (auto& m : methods) class_addmethod(c, m.m, m.name, A_GIMMEBACK, 0);
    t_symbol* sym = gensym("symbol");
    class_addattr(c, attr_offset_new("localobjid", sym, ATTR_FLAG_READONLY, nullptr, nullptr, long(offsetof(RemotePath, localobjid))));
    class_addattr(c, attr_offset_new("remoteobjid", sym, 0, nullptr, nullptr, long(offsetof(RemotePath, remoteobjid))));
    // Before the kernel is ready nothing can be registered; a later call tries again.
    if (class_register(gensym("nobox"), c) != 0) return;
    g_class = c;
}
