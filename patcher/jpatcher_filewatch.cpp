// Patchers that show the same file share one watcher of it: a manager per file (keyed
// "%ld-%s" by folder and name) tells each of its clients "filechanged", so that the box
// holding an abstraction reloads it (a top-level patcher has no holder and lets it be).
// A patcher saving its own file suspends its client while the manager tells the others.
#include "patcher/patcher_impl.h"

#include "files/kel_path.h"
#include "files/kel_pathextra.h"

#include <algorithm>
#include <sys/stat.h>
#include <unordered_map>

using namespace kelpatch;

struct _filewatchermanager {
    t_object ob;
    void* watch;                                 // the watch on the file's folder
    char running;
    std::vector<t_filewatcherclient*>* clients;
    std::vector<t_filewatcherclient*>* pending;  // clients that joined while a notification runs
    t_symbol* key;
    short path;
    t_symbol* name;
    long long stamp;                             // the file as last seen
};

struct _filewatcherclient {
    t_object ob;
    t_filewatchermanager* manager;
    t_object* owner;
    char suspended;
};

namespace {

t_class* s_manager_class = nullptr;
t_class* s_client_class = nullptr;
std::unordered_map<t_symbol*, t_filewatchermanager*>* s_managers = nullptr;

t_symbol* key_of(short path, t_symbol* name) {
    char buf[MAX_PATH_CHARS + 16];
    std::snprintf(buf, sizeof buf, "%ld-%s", (long)path, name ? name->s_name : "");
    return gensym(buf);
}

// What tells one version of a file from the next: its modification time to the
// nanosecond and its size (an edit within the second of the last one still counts).
long long file_stamp(short path, t_symbol* name) {
    if (!name || !*name->s_name || !path) return 0;
    char full[MAX_PATH_CHARS];
    if (path_toabsolutesystempath(path, name->s_name, full) != 0) return 0;
    struct stat st {};
    if (stat(full, &st) != 0) return 0;
    return (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec + ((long long)st.st_size << 40);
}

void folder_changed(void* ctx, short) { filewatchermanager_filechanged((t_filewatchermanager*)ctx); }

void manager_filechanged_method(t_filewatchermanager* m) { filewatchermanager_filechanged(m); }
void client_filechanged_method(t_filewatcherclient* c) { filewatcherclient_filechanged(c); }

} // namespace

KEL_API void filewatchermanager_initclass(void) {
    if (s_manager_class) return;
    t_class* c = class_new("filewatchermanager", nullptr, KEL_METHOD(filewatchermanager_free),
                           (long)sizeof(t_filewatchermanager), nullptr, 0);
    class_addmethod(c, KEL_METHOD(manager_filechanged_method), "filechanged", A_CANT, 0);
    class_register(names().nobox, c);
    s_manager_class = c;
    s_managers = new std::unordered_map<t_symbol*, t_filewatchermanager*>();
}

KEL_API void filewatcherclient_initclass(void) {
    if (s_client_class) return;
    t_class* c = class_new("filewatcherclient", nullptr, KEL_METHOD(filewatcherclient_free),
                           (long)sizeof(t_filewatcherclient), nullptr, 0);
    class_addmethod(c, KEL_METHOD(client_filechanged_method), "filechanged", A_CANT, 0);
    class_register(names().nobox, c);
    s_client_class = c;
}

KEL_API t_filewatchermanager* filewatchermanager_new(short path, t_symbol* name) {
    filewatchermanager_initclass();
    auto* m = (t_filewatchermanager*)object_alloc(s_manager_class);
    if (!m) return nullptr;
    m->clients = new std::vector<t_filewatcherclient*>();
    m->pending = nullptr;
    m->path = path;
    m->name = name;
    m->key = key_of(path, name);
    m->stamp = file_stamp(path, name);
    m->watch = nullptr;
    m->running = 0;
    (*s_managers)[m->key] = m;
    return m;
}

// The destructor: the clients left lose their manager; the watch stops.
KEL_API void filewatchermanager_free(t_filewatchermanager* m) {
    if (!m) return;
    if (m->clients) {
        for (t_filewatcherclient* c : *m->clients)
            if (c) c->manager = nullptr;
        delete m->clients;
        m->clients = nullptr;
    }
    if (m->pending) {
        for (t_filewatcherclient* c : *m->pending) c->manager = nullptr;
        delete m->pending;
        m->pending = nullptr;
    }
    if (m->running && m->watch) folderwatch_stop(m->watch);
    m->watch = nullptr;
    m->running = 0;
    if (s_managers) {
        auto it = s_managers->find(m->key);
        if (it != s_managers->end() && it->second == m) s_managers->erase(it);
    }
}

// The watch saw the folder change: the clients hear of it when the file itself did.
KEL_API void filewatchermanager_filechanged(t_filewatchermanager* m) {
    if (!m) return;
    long long now = file_stamp(m->path, m->name);
    if (now == 0 || now == m->stamp) return;
    m->stamp = now;
    filewatchermanager_notify(m);
}

KEL_API void filewatchermanager_notify(t_filewatchermanager* m) {
    if (!m || m->pending) return;
    static t_symbol* const filechanged = gensym("filechanged");
    m->pending = new std::vector<t_filewatcherclient*>();
    // A client that leaves while others are told only blanks its place.
    for (size_t i = 0; i < m->clients->size(); i++)
        if (t_filewatcherclient* c = (*m->clients)[i]) object_method(c, filechanged);
    m->clients->erase(std::remove(m->clients->begin(), m->clients->end(), nullptr), m->clients->end());
    std::vector<t_filewatcherclient*>* joined = m->pending;
    m->pending = nullptr;
    for (t_filewatcherclient* c : *joined) filewatcherclient_appendclient(c);
    delete joined;
    if (m->clients->empty()) object_free(m);
}

KEL_API long filewatchermanager_clientcount(t_filewatchermanager* m) {
    if (!m) return 0;
    long n = (long)std::count_if(m->clients->begin(), m->clients->end(), [](t_filewatcherclient* c) { return c; });
    return n + (m->pending ? (long)m->pending->size() : 0);
}

KEL_API t_filewatcherclient* filewatcherclient_new(t_object* owner, short path, t_symbol* name) {
    filewatcherclient_initclass();
    filewatchermanager_initclass();
    auto* c = (t_filewatcherclient*)object_alloc(s_client_class);
    if (!c) return nullptr;
    c->owner = owner;
    c->suspended = 0;
    auto it = s_managers->find(key_of(path, name));
    c->manager = it != s_managers->end() ? it->second : filewatchermanager_new(path, name);
    if (c->manager) {
        if (c->manager->pending) c->manager->pending->push_back(c);
        else filewatcherclient_appendclient(c);
    }
    return c;
}

KEL_API void filewatcherclient_appendclient(t_filewatcherclient* c) {
    if (!c || !c->manager) return;
    std::vector<t_filewatcherclient*>& v = *c->manager->clients;
    if (std::find(v.begin(), v.end(), c) == v.end()) v.push_back(c);
}

KEL_API void filewatcherclient_start(t_filewatcherclient* c) {
    t_filewatchermanager* m = c ? c->manager : nullptr;
    if (!m || m->running) return;
    m->watch = folderwatch_start(m->path, folder_changed, m);
    m->running = m->watch ? 1 : 0;
}

KEL_API void filewatcherclient_stop(t_filewatcherclient* c) {
    t_filewatchermanager* m = c ? c->manager : nullptr;
    if (!m || !m->running) return;
    folderwatch_stop(m->watch);
    m->watch = nullptr;
    m->running = 0;
}

// The destructor: the client leaves its manager, which goes with its last client.
KEL_API void filewatcherclient_free(t_filewatcherclient* c) {
    t_filewatchermanager* m = c ? c->manager : nullptr;
    if (!m) return;
    c->manager = nullptr;
    if (m->pending) {
        std::replace(m->clients->begin(), m->clients->end(), c, (t_filewatcherclient*)nullptr);
        m->pending->erase(std::remove(m->pending->begin(), m->pending->end(), c), m->pending->end());
        return;
    }
    m->clients->erase(std::remove(m->clients->begin(), m->clients->end(), c), m->clients->end());
    if (m->clients->empty()) object_free(m);
}

KEL_API void filewatcherclient_filechanged(t_filewatcherclient* c) {
    static t_symbol* const filechanged = gensym("filechanged");
    if (c && !c->suspended && c->owner) object_method(c->owner, filechanged);
}

KEL_API void filewatcherclient_suspend(t_filewatcherclient* c, long suspended) {
    if (c) c->suspended = suspended ? 1 : 0;
}

KEL_API t_filewatchermanager* filewatcherclient_getmanager(t_filewatcherclient* c) { return c ? c->manager : nullptr; }

namespace kelpatch {

void jpatcher_unwatchfile(t_jpatcher* p) {
    if (!p || !p->impl || !impl(p)->watchclient) return;
    t_filewatcherclient* c = impl(p)->watchclient;
    impl(p)->watchclient = nullptr;
    object_free(c);
}

// The patcher's file was set: a client for another file goes, and a file in a real
// folder (a folder id with bit 0x8000, not a collective) is watched.
void jpatcher_watchfile(t_jpatcher* p) {
    if (!p || !p->impl) return;
    PatcherImpl* pi = impl(p);
    short path = (short)p->path;
    t_symbol* name = p->filename;
    bool named = name && name != names().empty;
    if (pi->watchclient) {
        t_filewatchermanager* m = filewatcherclient_getmanager(pi->watchclient);
        if (!named || !m || m->key != key_of(path, name)) jpatcher_unwatchfile(p);
    }
    if (!pi->watchclient && named && (path & 0x8000)) pi->watchclient = filewatcherclient_new((t_object*)p, path, name);
    if (pi->watchclient) filewatcherclient_start(pi->watchclient);
}

// A save to the patcher's own file: the others showing it are told, this one is not.
void jpatcher_savedownfile(t_jpatcher* p) {
    jpatcher_watchfile(p);
    t_filewatcherclient* c = p && p->impl ? impl(p)->watchclient : nullptr;
    t_filewatchermanager* m = filewatcherclient_getmanager(c);
    if (!m) return;
    m->stamp = file_stamp(m->path, m->name);
    filewatcherclient_suspend(c, 1);
    filewatchermanager_notify(m);
    // The notification may have freed this patcher's client with its manager; it stays ours.
    if (p->impl && impl(p)->watchclient == c) filewatcherclient_suspend(c, 0);
}

// Reloads the box's object from the box's own record, keeping its id, place and cords.
t_jbox* jbox_reload(t_jbox* b) {
    if (!b || !b->patcher) return nullptr;
    t_jpatcher* p = b->patcher;
    t_dictionary* inner = dictionary_new();
    t_dictionary* outer = dictionary_new();
    if (!inner || !outer) return nullptr;
    jbox_appendtodictionary(b, inner);
    // The text names the file; a held copy would stand in for it.
    dictionary_deleteentry(inner, gensym("patcher"));
    dictionary_appenddictionary(outer, names().box_key, (t_object*)inner);
    long nlines = 0;
    t_atom* lines = nullptr;
    jpatcher_baglines(p, b, &nlines, &lines);
    object_free(b);
    t_atom a, rv;
    atom_setobj(&a, outer);
    atom_setobj(&rv, nullptr);
    jpatcher_newobject(p, nullptr, 1, &a, &rv);
    object_free(outer);
    jpatcher_restorelines(p, nlines, lines);
    for (long i = 0; i < nlines; i++) object_free(lines[i].a_w.w_obj);
    if (lines) sysmem_freeptr(lines);
    return rv.a_type == A_OBJ ? (t_jbox*)jpatcher_getjboxfromobj(p, rv.a_w.w_obj) : nullptr;
}

} // namespace kelpatch
