// The workspace of open documents and its file. The file is rewritten whenever the
// open documents' recovery data changes (an editor log made or deleted), so a crash,
// which never reaches the quit notices, loses no edit; the next start reads it back.
#include "patcher/kel_controller.h"
#include "patcher/kel_fileload.h"
#include "patcher/kel_workspace.h"

#include "data/atomarray.h"
#include "patcher/kel_patcher_hooks.h"
#include "patcher/patcher_impl.h"

#include "files/kel_path.h"
#include "prefs/kel_prefs_options.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

using namespace kelpatch;

namespace {

// Holds named data, the restore depth and the quit snapshot. What goes into the file is not kept
// here: it is built from the open patchers by document_entries, and the flags that steer the
// writing are the statics below, shared by the whole process.
struct Workspace {
    t_object ob;
    // Owned. Its keys come from data_key, and its values are dictionaries handed over through
    // kelworkspace_adddata.
    t_dictionary* data;
    std::vector<t_jpatcher*>* clients;
    std::vector<t_jpatcher*>* unused;
    t_qelem* change;
    // A counter and not a flag, so that a restore started inside another one does not end the
    // outer one. Above zero means inside a restore.
    long depth;
    char announce;
    char quit_pending;
    // Owned. Null except between a might-quit notice and the will-quit or cancel notice that
    // settles it.
    t_dictionary* quit_copy;
};

t_class* s_class = nullptr;
Workspace* s_global = nullptr;
t_qelem* s_fileq = nullptr;          // the deferred rewrite of the file
t_dictionary* s_restoring = nullptr; // the entry being applied, for subpatchers
std::unordered_set<t_symbol*> s_restored;   // ids of patchers restored once (ids are never reused)
bool s_writing_off = false;          // while a file is restored, it is not rewritten

// Only one live run owns the file; the lock beside it says which (see kelworkspace_claim).
enum class Role { unclaimed, owner, guest };
Role s_role = Role::unclaimed;
int s_lockfd = -1;
// A run that never called kelworkspace_claim counts as owning the file; only one that became a
// guest leaves it alone.
bool owned() { return s_role != Role::guest; }

// While a quit may happen the file is not rewritten: the entries the documents had
// before the quit asked about them are kept, and at the quit those whose editor logs
// are still there (neither saved nor discarded) are written.
bool s_quit_pending = false;
// Owned here until the quit is settled: drop_quit_entries frees them, or
// kelworkspace_notifywillquit passes the ones worth keeping on to write_entries.
std::vector<t_dictionary*> s_quit_entries;
std::unordered_set<t_symbol*> s_discarded;   // ids of documents whose changes the person discarded

// A failed write is said once and retried until it succeeds.
bool s_write_failed = false;
t_clock* s_retry = nullptr;
constexpr double kRetryMs = 2000;
t_kel_err write_entries(std::vector<t_atom>& docs);
t_kel_err entry_of(t_jpatcher* p, t_dictionary* d, bool quitting);
bool app_quitting();
std::vector<t_atom> document_entries();
void drop_quit_entries();
void retry_fn(void*);

// 8 shifted left by 20 bits is 8388608 bytes, the bound kelworkspace_restorefile gives when it
// reads the file into memory.
constexpr long kMaxFileBytes = 8L << 20;
constexpr long kMaxDocuments = 512;
constexpr size_t kMaxNameLength = 255;

t_symbol* S(const char* s) { return gensym(s); }
// The checked cast for the public functions that use their workspace argument: null or an object
// of another class gives nullptr, and they return early instead of reading foreign memory.
Workspace* W(t_object* w) { return w && object_classname(w) == S("kelworkspace") ? (Workspace*)w : nullptr; }

// The change element needs a callback, but named data is held in memory only, so there is nothing
// to do when it fires.
void nothing(void*) {}

// The object comes from object_alloc and not from new, so no C++ constructor runs on it. That is
// why the vectors are held by pointer and each member is set here by hand; a member added to the
// struct needs its own line here and, if it owns something, one in ws_free.
void* ws_new() {
    auto* w = (Workspace*)object_alloc(s_class);
    if (!w) return nullptr;
    w->data = dictionary_new();
    w->clients = new std::vector<t_jpatcher*>();
    w->unused = new std::vector<t_jpatcher*>();
    w->change = qelem_new(w, KEL_METHOD(nothing));
    w->depth = 0;
    w->announce = 0;
    w->quit_pending = 0;
    w->quit_copy = nullptr;
    return w;
}

// Clears s_global when the global workspace is freed directly, so the next kelworkspace_getglobal
// makes a new one instead of returning a dangling pointer. Through kelworkspace_shutdown the
// pointer is null already.
void ws_free(Workspace* w) {
    if (w->data) object_free(w->data);
    if (w->quit_copy) object_free(w->quit_copy);
    if (w->change) qelem_free(w->change);
    delete w->clients;
    delete w->unused;
    if (s_global == w) s_global = nullptr;
}

// A prefix keeps the names apart from other keys; a null name gives the prefix and dash alone, so
// it is a key like another.
t_symbol* data_key(t_symbol* name) {
    char key[128];
    std::snprintf(key, sizeof key, "%s-%s", "kelworkspacedata", name ? name->s_name : "");
    return S(key);
}

// Only absolute paths are taken: XDG_DATA_HOME=/srv/data gives /srv/data/kel, while a relative or
// unset one falls back to HOME, where /home/me gives /home/me/.local/share/kel. With neither, the
// result is empty, and callers take that to mean there is no workspace file.
std::string user_kel_folder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data == '/') return std::string(data) + "/kel";
    const char* home = std::getenv("HOME");
    return home && *home == '/' ? std::string(home) + "/.local/share/kel" : "";
}

// The folder and any parent a fresh home lacks; the folder itself private.
bool make_kel_folder(const std::string& folder) {
    // The error_code form does not throw for a file system error, and a folder that is already
    // there is not an error.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;
    ::chmod(folder.c_str(), 0700);
    return true;
}

// The full path of a patcher's file, or empty for one that has none yet; entry_of takes empty to
// mean untitled. The slash is added only when missing, so folder "/" with a.kel gives /a.kel and
// not //a.kel.
std::string file_of(t_jpatcher* p) {
    if (!p->filename || !*p->filename->s_name || !p->path) return "";
    char folder[4096] = "";
    if (path_toposix((short)p->path, folder) != 0 || !*folder) return "";
    std::string out = folder;
    if (out.back() != '/') out += '/';
    return out + p->filename->s_name;
}

// lstat does not follow links, so a link whose target is gone still counts as existing.
// kelworkspace_restorefile then goes on to the read and reports the failure, where a missing file
// is passed over in silence.
bool fs_exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

// Follows links, unlike fs_exists: a link to a regular file passes, while a folder, a device or a
// relative path does not.
bool regular_file(const std::string& path) {
    struct stat st{};
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The status is dropped because a failed write has already set the retry clock in write_failed.
void fileq_fn(void*) { kelworkspace_writefile(); }

// The window class is registered only where windows exist, so looking it up by name tells a
// windowed run from a headless one without linking to it.
bool window_layer() { return class_findbyname(names().nobox, S("jwind")) != nullptr; }

// A window view's record: only root views held by a document window of their own.
void put_views(t_dictionary* d, t_jpatcher* p) {
    if (p->box || !p->impl) return;
    std::vector<t_atom> views;
    for (t_object* v : impl(p)->views) {
        t_object* root = nullptr;
        // These messages are looked up before they are sent, as a view class may lack them; the
        // result then stays null and the view fails the test below.
        if (zgetfn(v, S("rootpatcherview"))) object_method(v, S("rootpatcherview"), &root);
        t_object* holder = nullptr;
        if (zgetfn(v, S("getholder"))) object_method(v, S("getholder"), &holder);
        if (root != v || !holder || object_classname(holder) != S("jwind")) continue;
        auto* owner = (t_object*)object_attr_getobj(v, S("owner"));
        if (owner && zgetfn(owner, S("allowsavetokelworkspace"))) {
            long allow = 0;
            object_method(owner, S("allowsavetokelworkspace"), &allow);
            // An owner may refuse to have its view recorded. One that does not know the message is
            // taken as allowing it.
            if (!allow) continue;
        }
        t_dictionary* vd = dictionary_new();
        for (const char* a : {"visible", "presentation", "locked"})
            dictionary_appendlong(vd, S(a), object_attr_getlong(v, S(a)));
        // Starts as zeros, so without the hook the record holds 0 0 0 0. The restore ignores that,
        // since it wants a width and height above zero.
        t_rect r{};
        // The window layer, in windowed runs only.
        if (auto save_rect = patcher_hooks()->view_save_rect) save_rect(v, &r);
        t_atom ra[4];
        atom_setfloat(ra, r.x), atom_setfloat(ra + 1, r.y), atom_setfloat(ra + 2, r.width), atom_setfloat(ra + 3, r.height);
        dictionary_appendatoms(vd, S("rect"), 4, ra);
        t_atom a;
        atom_setobj(&a, vd);
        views.push_back(a);
    }
    if (!views.empty()) put_object_array(d, S("views"), views);
}

// The patcher's part: its log and saved step.
void put_part(t_dictionary* d, t_jpatcher* p, bool quitting) {
    // During a quit nothing is put in, so an entry asked for then carries its paths but no log,
    // saved step or views.
    t_object* c = p->impl ? impl(p)->controller : nullptr;
    if (!c || quitting) return;
    char name[512] = "";
    short path = 0;
    jpatchercontroller_getlogfilepath(c, &path, name);
    // The log name ties an entry to its edits: closing, quitting and cleaning up all find the log
    // by it. It is left out while the patcher has none.
    if (*name) dictionary_appendsym(d, S("logfilename"), S(name));
    dictionary_appendlong(d, S("savedserialnumber"), jpatchercontroller_getsavedserialnumber(c));
    dictionary_appendlong(d, S("allowmod"), impl(p)->viewstate ? impl(p)->viewstate->editedabstraction : 0);
    if (p->title && *p->title->s_name) dictionary_appendsym(d, S("title"), p->title);
    if (jpatcher_is_in_rovi(p)) dictionary_appendlong(d, S("roviowner"), 1);
    put_views(d, p);
}

// Carried through the traversal. The patchers visited share one dictionary, so subpatchers at any
// depth end up side by side, keyed by box path, and not nested in their parents.
struct PartWalk {
    t_dictionary* subs;
    bool quitting;
};

long jpatcher_getkelworkspacedata_fun(t_jpatcher* p, void* arg) {
    auto* w = (PartWalk*)arg;
    if (!p->box) return 0;   // the top level writes its own part
    t_object* c = p->impl ? impl(p)->controller : nullptr;
    if (!c) return 0;
    t_symbol* bp = jpatcher_get_boxpath(p);
    // The restore finds a part by its box path, so a subpatcher without one could not be matched
    // again and is left out.
    if (!bp || !*bp->s_name) return 0;
    t_dictionary* part = dictionary_new();
    put_part(part, p, w->quitting);
    dictionary_appenddictionary(w->subs, bp, as_obj(part));
    return 0;
}

// A name, a file or a log name from the file: plain text of bounded length.
bool sane(t_symbol* s, size_t max = 4095) {
    return s && *s->s_name && std::strlen(s->s_name) <= max;
}

// Applies one part, to a top-level patcher or a subpatcher alike. The log name and saved step must
// reach the controller before jpatchercontroller_restorependingchanges is called, and the dirty
// state is worked out after that, when the patcher's contents are settled. A null part is a no-op,
// which lets callers pass a failed lookup straight in.
void jpatcher_restorefromkelworkspace_initpatcher_withdictionary(t_jpatcher* p, t_dictionary* part) {
    t_object* c = jpatcher_get_controller(p);
    if (!c || !part) return;
    t_symbol* log = nullptr;
    if (get_sym(part, S("logfilename"), log) && sane(log, 511)) {
        if (jpatchercontroller_setlogfilename(c, log->s_name) != 0)
            error("crash recovery: ignored the editor log name [%s]", log->s_name);
    }
    t_atom_long saved = 0;
    // A negative step from the file is ignored, and the controller keeps the value it has.
    if (get_long(part, S("savedserialnumber"), saved) && saved >= 0) jpatchercontroller_setsavedserialnumber(c, (long)saved);
    t_atom_long allowmod = 0;
    if (get_long(part, S("allowmod"), allowmod)) impl(p)->views_state().editedabstraction = allowmod != 0;
    t_symbol* title = nullptr;
    if (get_sym(part, S("title"), title) && sane(title, kMaxNameLength)) object_attr_setsym(p, S("title"), title);
    jpatcher_restoreviewsfromkelworkspace(p, part);
    jpatchercontroller_restorependingchanges(c);
    jpatcher_updatedirty(p);
    object_notify(p, S("restorefromworkspace"), nullptr);
}

// The top-level patcher is skipped because jpatcher_restorefromkelworkspace_initpatcher has
// applied its part before starting this traversal.
long subpart_fn(t_jpatcher* p, void*) {
    if (p->box) jpatcher_restorefromkelworkspace_initsubpatcher(p);
    return 0;
}

} // namespace

// ---- the workspace ----

KEL_API void kelworkspace_initclass(void) {
    // Registers once; kelworkspace_getglobal and kelworkspace_new both call this first, so the
    // order in which they are used does not matter.
    if (s_class) return;
    s_class = class_new("kelworkspace", KEL_METHOD(ws_new), KEL_METHOD(ws_free), (long)sizeof(Workspace), nullptr, 0);
    class_register(names().nobox, s_class);
}

// Made on first use, and made again if asked for after kelworkspace_shutdown. May return null if
// the object cannot be created.
KEL_API t_object* kelworkspace_getglobal(void) {
    kelworkspace_initclass();
    if (!s_global) {
        s_global = (Workspace*)object_new_typed(names().nobox, S("kelworkspace"), 0, nullptr);
        // The application object points at it without owning it: the workspace is freed
        // by its own shut-down (a quit task), and the application object must not free
        // it again, nor a later workspace find a freed one under the key.
        if (t_object* kel = (t_object*)S("kel")->s_thing)
            if (s_global) object_obex_storeflags(kel, S("workspace"), s_global, OBJ_FLAG_REF);
    }
    return (t_object*)s_global;
}

// A separate workspace, not the global one: s_global is left as it is, and the caller releases it
// with kelworkspace_free.
KEL_API t_object* kelworkspace_new(void) {
    kelworkspace_initclass();
    return (t_object*)object_new_typed(names().nobox, S("kelworkspace"), 0, nullptr);
}

KEL_API void kelworkspace_free(t_object* w) {
    if (W(w)) object_free(w);
}

KEL_API void kelworkspace_shutdown(void) {
    if (!s_global) return;
    Workspace* w = s_global;
    // Cleared before the object is freed, so nothing that runs during the freeing can fetch the
    // dying workspace through a non-null s_global.
    s_global = nullptr;
    if (t_object* kel = (t_object*)S("kel")->s_thing) {
        t_object* held = nullptr;
        // Removes the application's reference only if it still names this workspace; another one
        // stored under the key stays. This has to come before object_free, or the key would point
        // at freed memory.
        if (object_valid(kel) && object_obex_lookup(kel, S("workspace"), &held) == 0 && held == (t_object*)w)
            object_obex_chuck(kel, S("workspace"));
    }
    object_free(w);
}

// Replaces what is stored under the same name. On success the workspace holds d; on a nonzero
// return the caller still has it and must free it, as keep_for_device does.
KEL_API t_kel_err kelworkspace_adddata(t_object* x, t_symbol* name, t_dictionary* d) {
    Workspace* w = W(x);
    if (!w || !d) return -1;
    t_symbol* key = data_key(name);
    if (dictionary_hasentry(w->data, key)) dictionary_deleteentry(w->data, key);
    t_kel_err err = dictionary_appenddictionary(w->data, key, as_obj(d));
    qelem_set(w->change);
    return err;
}

// Hands out the stored dictionary itself and not a copy, so it must not be freed by the caller,
// nor used after kelworkspace_removedata on the same name. *out is null on failure.
KEL_API t_kel_err kelworkspace_getdata(t_object* x, t_symbol* name, t_dictionary** out) {
    Workspace* w = W(x);
    if (!out) return -1;
    *out = nullptr;
    if (!w) return -1;
    t_object* o = nullptr;
    t_kel_err err = dictionary_getdictionary(w->data, data_key(name), &o);
    if (!err) *out = as_dict(o);
    return err;
}

KEL_API t_kel_err kelworkspace_removedata(t_object* x, t_symbol* name) {
    Workspace* w = W(x);
    if (!w) return -1;
    t_kel_err err = dictionary_deleteentry(w->data, data_key(name));
    qelem_set(w->change);
    return err;
}

// Announce is filled in whether or not a restore is running; only a null or wrong workspace leaves
// it untouched.
KEL_API long kelworkspace_inside_restore(t_object* x, char* announce) {
    Workspace* w = W(x);
    if (!w) return 0;
    if (announce) *announce = w->announce;
    return w->depth > 0;
}

// Calls must come in pairs. Two nested restores take the depth 0, 1, 2, 1, 0, and
// kelworkspace_inside_restore stays true until the last step.
KEL_API void kelworkspace_set_inside_restore(t_object* x, long flag) {
    if (Workspace* w = W(x)) w->depth += flag ? 1 : -1;
}

KEL_API long kelworkspace_hasclient(t_object* x, t_jpatcher* p) {
    Workspace* w = W(x);
    if (!w) return 0;
    for (t_jpatcher* c : *w->clients)
        if (c == p) return 1;
    return 0;
}

KEL_API long kelworkspace_addclient(t_object*, t_jpatcher*) { return 0; }
KEL_API void kelworkspace_removeclient(t_object*, t_jpatcher*) {}
// A document that closes leaves the file at once, not after the current event: a crash
// in between must not bring back what the person closed.
KEL_API void kelworkspace_removeclient_sync(t_object*, t_jpatcher* p) {
    // Does nothing for subpatchers, while a file is restored, while a quit is being decided or in
    // a guest run. In the quit case the entries saved beforehand decide what is written.
    if (!p || p->box || !p->impl || s_writing_off || s_quit_pending || !owned()) return;
    t_object* c = impl(p)->controller;
    char log[512] = "";
    if (c) jpatchercontroller_getlogfilepath(c, nullptr, log);
    if (!*log) return;   // not in the file
    // The closing patcher may still be among the open ones here, so its entry is built with the
    // others and then taken out by its log name.
    std::vector<t_atom> docs = document_entries();
    for (auto it = docs.begin(); it != docs.end();) {
        t_symbol* name = nullptr;
        if (get_sym((t_dictionary*)atom_getobj(&*it), S("logfilename"), name) && std::strcmp(name->s_name, log) == 0) {
            // The atom only points at the dictionary, so erasing it would leak the entry; free
            // first, then erase. The iterator moves on only when nothing was erased.
            object_free(atom_getobj(&*it));
            it = docs.erase(it);
        } else {
            ++it;
        }
    }
    write_entries(docs);
}
KEL_API void kelworkspace_notifychange(t_object*, t_jpatcher*) {}

KEL_API void kelworkspace_notifymightquit(t_object* x) {
    Workspace* w = W(x);
    if (!w) return;
    // Only the first notice takes the entries. By a second one some documents may already have
    // answered the quit, and taking them again would lose the state from before it.
    if (owned() && !s_quit_pending) {
        drop_quit_entries();
        for (t_atom& a : document_entries()) s_quit_entries.push_back((t_dictionary*)atom_getobj(&a));
    }
    s_quit_pending = true;
    w->quit_pending = 1;
    if (w->quit_copy) object_free(w->quit_copy);
    // A copy, so later changes to the named data do not show in what kelworkspace_getquitcopy
    // returns.
    w->quit_copy = dictionary_clone(w->data);
}

static void drop_quit_copy(Workspace* w) {
    w->quit_pending = 0;
    if (w->quit_copy) object_free(w->quit_copy);
    w->quit_copy = nullptr;
}

// Decides which entries survive the quit by whether their log file still exists. With three
// entries of which two had their logs removed, one is written; with none left, write_entries
// deletes the workspace file and the next start has nothing to restore.
KEL_API void kelworkspace_notifywillquit(t_object* x) {
    Workspace* w = W(x);
    if (!w) return;
    drop_quit_copy(w);
    // Documents saved or discarded at the quit took their logs with them; a document
    // the quit neither saved nor discarded (a headless run's) is left to the next start.
    std::string folder = jpatchercontroller_geteditorlogsfolder();
    std::vector<t_atom> keep;
    for (t_dictionary* e : s_quit_entries) {
        t_symbol* log = nullptr;
        // The name is checked as a log name before it is joined to the folder, so the path tested
        // stays inside the logs folder. With no logs folder, no entry is kept.
        if (!folder.empty() && get_sym(e, S("logfilename"), log) && jpatchercontroller_islogfilename(log->s_name) &&
            regular_file(folder + "/" + log->s_name)) {
            t_atom a;
            atom_setobj(&a, e);
            keep.push_back(a);
        } else {
            object_free(e);
        }
    }
    // Clears pointers only: by now each entry has either been freed or moved to keep.
    s_quit_entries.clear();
    s_quit_pending = false;
    // write_entries takes the entries; a guest does not write, so it has to free them itself.
    if (owned()) write_entries(keep);
    else
        for (t_atom& a : keep) object_free(atom_getobj(&a));
    // From here on patchers close one after another, and a rewrite caused by that would drop the
    // entries just written.
    s_writing_off = true;
}

KEL_API void kelworkspace_notifyquitcancelled(t_object* x) {
    if (Workspace* w = W(x)) drop_quit_copy(w);
    drop_quit_entries();
    s_quit_pending = false;
    s_writing_off = false;   // the run goes on
    // Changes made while the quit was pending were not written, so a rewrite is queued to catch
    // up. It must follow the flags above, as the call returns at once while s_writing_off is set.
    jpatcher_notifykelworkspacechange(nullptr);
}

// Tells whether a dirty patcher's log should outlive the quit. The walk goes from the patcher up
// through its parents, because discarding a document also discards the edits in its subpatchers.
KEL_API long kelworkspace_keepslog_atquit(t_jpatcher* p) {
    if (!p || !owned() || !s_quit_pending || !jpatcher_getdirty(p)) return 0;
    for (t_jpatcher* t = p; t; t = jpatcher_getparentpatcher(t))
        if (s_discarded.count(t->patcherid)) return 0;
    return 1;
}

// Stores the id and not the pointer, so the mark can be tested later without touching a patcher
// that may have been freed.
KEL_API void kelworkspace_notifydiscarded(t_jpatcher* p) {
    if (p && object_classname(p) == ps_jpatcher) s_discarded.insert(p->patcherid);
}

// Returns 1 if this run owns the file. Once owner, a run stays owner, even when called again with
// want 0. A guest may try again later with want set.
KEL_API long kelworkspace_claim(long want) {
    if (s_role == Role::owner) return 1;
    if (!want) {
        s_role = Role::guest;
        return 0;
    }
    std::string folder = user_kel_folder();
    if (folder.empty()) {
        s_role = Role::guest;
        return 0;
    }
    std::string lock = folder + "/workspace.lock";
    // Close-on-exec keeps a program started from here from inheriting the descriptor and holding
    // the lock after this run has ended. A symbolic link in place of the lock file is refused.
    int fd = make_kel_folder(folder) ? ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600) : -1;
    // Set before the outcome is known, so the failure paths below leave the run a guest without
    // each having to say so.
    s_role = Role::guest;
    if (fd < 0) {
        error("crash recovery: %s could not be opened (%s); this run keeps no recovery", lock.c_str(),
              std::strerror(errno ? errno : EIO));
        return 0;
    }
    // Non-blocking, so a start does not hang while another run holds the lock. The lock belongs to
    // the open file and the system drops it when the process dies, so a crash leaves no stale
    // lock; the file itself stays and means nothing by its presence.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        s_lockfd = fd;   // held until the process ends, however it ends
        s_role = Role::owner;
        return 1;
    }
    ::close(fd);
    post("crash recovery: another Kel is running; its recovery is left to it, and this one keeps none");
    return 0;
}

KEL_API long kelworkspace_owned(void) { return owned() ? 1 : 0; }
KEL_API long kelworkspace_writefailed(void) { return s_write_failed ? 1 : 0; }

// Borrowed: the copy is freed by the next might-quit notice or when the quit is settled. Null when
// no quit is pending.
KEL_API t_dictionary* kelworkspace_getquitcopy(t_object* x) {
    Workspace* w = W(x);
    return w ? w->quit_copy : nullptr;
}

// ---- entries ----

namespace {
// Fills d and returns 0 if the patcher is worth an entry. On -1 d may already hold some keys, and
// it remains the caller's to free.
t_kel_err entry_of(t_jpatcher* p, t_dictionary* d, bool quitting) {
    PatcherImpl* pi = impl(p);
    if (pi->viewstate && pi->viewstate->assoc) return -1;
    std::string file = file_of(p);
    if (!file.empty()) {
        dictionary_appendsym(d, S("filepath"), S(file.c_str()));
    } else {
        t_object* tmpl = nullptr;
        if (object_obex_lookup((t_object*)p, S("##template_file_pathname##"), &tmpl) == 0 && tmpl &&
            object_classname(tmpl) == S("string"))
            dictionary_appendsym(d, S("template_file_pathname"), S(string_getptr((t_string*)tmpl)));
        // For a patcher with no file, a clean one or a quit ends here, before name, log and
        // subpatchers. With a template path in d the result is 0; with d still empty it is -1, as
        // there is nothing to reopen.
        if (quitting || !jpatcher_getdirty(p)) return dictionary_getentrycount(d) > 0 ? 0 : -1;
        if (p->name && *p->name->s_name) dictionary_appendsym(d, S("name"), p->name);
    }
    // The project is recorded beside the file so that the restore can open the patcher through its
    // project and not as a loose file.
    if (t_object* project = jpatcher_getproject(p)) {
        t_symbol* where = object_attr_getsym(project, S("filepath"));
        if (where && *where->s_name) dictionary_appendsym(d, S("projectfilepath"), where);
    }
    put_part(d, p, quitting);
    PartWalk walk{dictionary_new(), quitting};
    jpatcher_traverse_flags(p, jpatcher_getkelworkspacedata_fun, &walk, nullptr, JPATCHER_TRAVERSE_SKIPFILES);
    if (dictionary_getentrycount(walk.subs) > 0)
        dictionary_appenddictionary(d, S("subpatchers"), as_obj(walk.subs));
    else
        object_free(walk.subs);
    // Reached by patchers that have a file, and by dirty untitled ones outside a quit.
    return 0;
}

// False when there is no application object, or when it is no longer valid.
bool app_quitting() {
    t_object* kel = (t_object*)S("kel")->s_thing;
    return kel && object_valid(kel) && object_attr_getlong(kel, S("quitting"));
}

// The entries of the open documents with unsaved steps, as a later start needs them.
std::vector<t_atom> document_entries() {
    std::vector<t_atom> docs;
    for (t_jpatcher* p : toplevel_patchers()) {
        t_dictionary* e = dictionary_new();
        t_object* c = p->impl ? impl(p)->controller : nullptr;
        char log[512] = "";
        if (c) jpatchercontroller_getlogfilepath(c, nullptr, log);
        if (!c || !*log || entry_of(p, e, false) != 0) {
            object_free(e);
            continue;
        }
        t_atom a;
        atom_setobj(&a, e);
        docs.push_back(a);
    }
    return docs;
}

void drop_quit_entries() {
    for (t_dictionary* e : s_quit_entries) object_free(e);
    s_quit_entries.clear();
}

// Queues the rewrite and does not write from the clock. If restoring or quitting has turned
// writing off by then, the retry is dropped.
void retry_fn(void*) { jpatcher_notifykelworkspacechange(nullptr); }

} // namespace

// Unlike document_entries, this follows the application's quitting state, so during a quit the
// answer holds paths but no parts.
KEL_API t_kel_err jpatcher_getkelworkspacedata(t_jpatcher* p, t_dictionary* d) {
    if (!p || !d || !p->impl) return -1;
    return entry_of(p, d, app_quitting());
}

KEL_API void jpatcher_restoreviewsfromkelworkspace(t_jpatcher* p, t_dictionary* part) {
    if (!p || !part || p->box || !window_layer()) return;
    if (!g_kelapp_restorewindows) return;
    std::vector<t_dictionary*> views = get_dict_array(part, S("views"));
    // At most 16 records are used, so a damaged file cannot open windows without end.
    for (size_t i = 0; i < views.size() && i < 16; i++) {
        t_dictionary* vd = views[i];
        t_object* v = nullptr;
        t_atom_long visible = 1;
        get_long(vd, S("visible"), visible);
        // The first record goes to the patcher's own first view, which showing the patcher may
        // create. Later records, and a first one that finds no view, get a new view.
        if (i == 0) {
            if (visible) jpatcher_vis_imp(p, 1);
            v = jpatcher_get_firstview(p);
        }
        if (!v) v = jpatcher_makeview(p, nullptr);
        if (!v) continue;   // a view that cannot be made is skipped
        long ac = 0;
        t_atom* av = nullptr;
        if (get_atoms(vd, S("rect"), ac, av) && ac == 4) {
            double r[4];
            bool ok = true;
            for (int k = 0; k < 4; k++) {
                r[k] = atom_getfloat(av + k);
                ok = ok && std::isfinite(r[k]) && std::fabs(r[k]) < 1e6;
            }
            // Applied only when the four numbers are finite, below a million in size, and the
            // width and height are positive: 100 80 640 480 is used, while 100 80 0 480 is ignored
            // and the view keeps its own place.
            if (ok && r[2] > 0 && r[3] > 0) object_attr_setdouble_array(v, S("rect"), 4, r);
        }
        t_atom_long val = 0;
        if (get_long(vd, S("presentation"), val)) object_attr_setchar(v, S("presentation"), val ? 1 : 0);
        // The lock is the patcher's, so every view of it follows (as the view's own command does).
        if (get_long(vd, S("locked"), val)) {
            jpatcher_set_locked(p, val ? 1 : 0);
            object_attr_setchar(v, S("locked"), val ? 1 : 0);
        }
        // Later views are shown only after their rect and modes are set. The first was shown
        // above, together with the patcher.
        if (i > 0 && visible && zgetfn(v, S("vis"))) object_method(v, S("vis"));
    }
}

// Works only while jpatcher_restorefromkelworkspace_initpatcher has set s_restoring; at other
// times it does nothing. The subpatcher's box path is looked up in the entry's flat list, and a
// path not found there leaves it unchanged.
KEL_API void jpatcher_restorefromkelworkspace_initsubpatcher(t_jpatcher* p) {
    if (!p || !s_restoring) return;
    t_dictionary* subs = get_dict(s_restoring, S("subpatchers"));
    t_symbol* bp = jpatcher_get_boxpath(p);
    if (subs && bp && *bp->s_name) jpatcher_restorefromkelworkspace_initpatcher_withdictionary(p, get_dict(subs, bp));
}

KEL_API void jpatcher_restorefromkelworkspace_initpatcher(t_jpatcher* p, t_dictionary* entry) {
    if (!p || !entry || object_classname(p) != ps_jpatcher) return;
    s_restored.insert(p->patcherid);   // its "##wasrestored##" mark
    t_symbol* name = nullptr;
    if (get_sym(entry, S("name"), name) && sane(name, kMaxNameLength)) {
        p->name = name;
        // A restored untitled name keeps its number: new untitled windows do not repeat it.
        const t_patcher_hooks* h = patcher_hooks();
        const char* prefix = h->untitled_prefix ? h->untitled_prefix() : nullptr;
        size_t n = prefix ? std::strlen(prefix) : 0;
        if (n && std::strncmp(name->s_name, prefix, n) == 0 && h->untitled_number_inuse) {
            char* end = nullptr;
            long num = std::strtol(name->s_name + n, &end, 10);
            // With the prefix "Untitled", the name "Untitled3" marks 3 as used. "Untitled3b" is
            // passed over because text follows the digits, "Untitled" because no digit was read,
            // and "Untitled0" because numbers start above zero.
            if (num > 0 && end != name->s_name + n && !*end) h->untitled_number_inuse(num);
        }
    }
    // Saved and put back, so that a restore set off while this one runs leaves the outer entry in
    // place for the subpatchers still to come.
    t_dictionary* outer = s_restoring;
    s_restoring = entry;
    jpatcher_restorefromkelworkspace_initpatcher_withdictionary(p, entry);
    // The top level goes first: its edits may change which subpatchers exist, and the traversal
    // then meets them as they are after that.
    jpatcher_traverse(p, subpart_fn, nullptr, nullptr);
    s_restoring = outer;
}

KEL_API t_jpatcher* jpatcher_restorefromkelworkspace(t_dictionary* entry, long flag) {
    return jpatcher_dorestorefromkelworkspace(entry, flag);
}

namespace {

// Input and result of one search by title: jpatcher_find_title_cb compares against title and fills
// in found.
struct TitleFind {
    t_symbol* title;
    t_jpatcher* found;
};

// The file named by an entry's "filepath": its folder's path id and its name.
bool split_file(t_symbol* file, short& id, std::string& base) {
    if (!sane(file)) return false;
    std::string path = file->s_name;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    base = path.substr(slash + 1);
    id = path_new_fromposix(slash == 0 ? "/" : path.substr(0, slash).c_str());
    return id != 0 && !base.empty();
}

// Looks only among windows already open and loads nothing. An entry with a file is matched by that
// file alone; the title is used only when there is no file.
t_jpatcher* open_device_patcher(t_dictionary* entry) {
    t_symbol* file = nullptr;
    if (get_sym(entry, S("filepath"), file) && *file->s_name) {
        short id = 0;
        std::string base;
        if (!split_file(file, id, base)) return nullptr;
        t_object* o = loader_findtoplevelwindow(base.c_str(), id);
        return o && object_classname(o) == ps_jpatcher ? (t_jpatcher*)o : nullptr;
    }
    t_symbol* title = nullptr;
    if (!get_sym(entry, S("title"), title) || !sane(title, kMaxNameLength)) return nullptr;
    t_class* c = class_findbyname(names().nobox, S("jwind"));
    method it = c ? class_method(c, S("iterate")) : nullptr;
    if (!it) return nullptr;
    TitleFind find{title, nullptr};
    typedef long (*t_iterate)(long (*)(t_object*, void*, t_object*), void*);
    ((t_iterate)it)(jpatcher_find_title_cb, &find);
    return find.found;
}

// Kept under the device's file or title until the host opens that device again.
void keep_for_device(t_dictionary* entry) {
    t_symbol* key = nullptr;
    if (!get_sym(entry, S("filepath"), key) || !*key->s_name) get_sym(entry, S("title"), key);
    if (!key || !sane(key)) return;
    // A copy is needed because the entry belongs to the dictionary read from the file, which
    // kelworkspace_restorefile frees after its loop.
    t_dictionary* copy = dictionary_clone(entry);
    if (!copy) return;
    post("Edits to KFR device will be recovered when edited (device is at %s)", key->s_name);
    if (kelworkspace_adddata(kelworkspace_getglobal(), key, copy) != 0) object_free(copy);
}

} // namespace

KEL_API long jpatcher_find_title_cb(t_object* view, void* arg, t_object* window) {
    auto* find = (TitleFind*)arg;
    // Compares pointers, which is enough because gensym gives equal strings the same symbol.
    if (!find || !window || object_attr_getsym(window, S("title")) != find->title) return 0;
    t_object* p = view ? (t_object*)object_attr_getobj(view, S("patcher")) : nullptr;
    if (!p || object_classname(p) != ps_jpatcher) return 0;
    find->found = (t_jpatcher*)p;
    return 1;
}

// The other half of keep_for_device: applies an entry kept under this key to a patcher that is now
// open. Returns 0 when nothing is kept there.
KEL_API long jpatcher_restore_from_key(t_jpatcher* p, t_symbol* key) {
    t_object* w = kelworkspace_getglobal();
    t_dictionary* entry = nullptr;
    if (!p || !key || !w || kelworkspace_getdata(w, key, &entry) != 0 || !entry) return 0;
    jpatcher_restorefromkelworkspace_initpatcher(p, entry);
    if (t_object* c = jpatcher_get_controller(p)) jpatchercontroller_notifyloadfinished(c);
    // Comes last because entry is the stored dictionary and not a copy. Removing it also means
    // that the same edits are not applied a second time.
    kelworkspace_removedata(w, key);
    return 1;
}

// Finds or opens the patcher in one of four ways, then applies the entry: a device already open, a
// file through its project, a file by its path, or a new untitled patcher. Returns null if none
// can be had. The entry stays the caller's.
KEL_API t_jpatcher* jpatcher_dorestorefromkelworkspace(t_dictionary* entry, long flag) {
    if (!entry) return nullptr;
    t_symbol* file = nullptr;
    t_jpatcher* p = nullptr;
    t_object* project = nullptr;
    t_symbol* projectpath = nullptr;
    const t_patcher_hooks* h = patcher_hooks();
    if (get_sym(entry, S("projectfilepath"), projectpath) && *projectpath->s_name) {
        char name[MAX_PATH_CHARS] = "";
        short folder = 0;
        if (sane(projectpath) && path_frompathname(projectpath->s_name, &folder, name) == 0 && name[0])
            project = h->project_load ? h->project_load(name, folder) : nullptr;
        // Not fatal: with project still null, the entry falls through to the file path below and
        // is opened as a plain file.
        if (!project) post("crash recovery: unable to load project from path [%s]", projectpath->s_name);
    }
    t_atom_long rovi = 0;
    if (!project && dictionary_getlong(entry, S("roviowner"), &rovi) == 0 && rovi) {
        // A device's patcher is opened by the partner host, never here.
        p = open_device_patcher(entry);
        if (!p) {
            keep_for_device(entry);
            return nullptr;
        }
    } else if (project && get_sym(entry, S("filepath"), file) && *file->s_name) {
        std::string path = file->s_name;
        // Without a slash rfind gives npos, and adding 1 wraps that to 0, so the whole string is
        // taken as the name.
        std::string base = path.substr(path.rfind('/') + 1);
        p = h->project_open_patcher ? (t_jpatcher*)h->project_open_patcher(project, base.c_str(), 1) : nullptr;
        if (!p) {
            post("crash recovery: unable to open patcher [%s] from project [%s]", base.c_str(), projectpath->s_name);
            return nullptr;
        }
    } else if (get_sym(entry, S("filepath"), file) && *file->s_name) {
        // An unusable path becomes empty, which regular_file refuses, so it takes the same way out
        // as a file that is gone.
        std::string path = sane(file) ? file->s_name : "";
        if (!regular_file(path)) {
            post("crash recovery: patcher no longer exists at path [%s]", file->s_name);
            return nullptr;
        }
        size_t slash = path.rfind('/');
        std::string folder = slash == 0 ? "/" : path.substr(0, slash), base = path.substr(slash + 1);
        short id = path_new_fromposix(folder.c_str());
        if (!id) {
            post("crash recovery: patcher no longer exists at path [%s]", file->s_name);
            return nullptr;
        }
        // Only patcher documents are recorded: they are read as such, whatever their suffix.
        const t_fourcc json = 0x4A534F4E;
        p = (t_jpatcher*)loader_findtoplevelwindow(base.c_str(), id);
        // An open window on the file is reused unless its patcher has been restored before. Two
        // entries for one file therefore get a patcher each, instead of the second log being
        // applied over the first.
        if (!p || (object_classname(p) == ps_jpatcher && s_restored.count(p->patcherid)))
            p = (t_jpatcher*)fileload_type(base.c_str(), id, json);
    } else {
        t_symbol* tmpl = nullptr;
        if (get_sym(entry, S("template_file_pathname"), tmpl) && sane(tmpl) && regular_file(tmpl->s_name)) {
            std::string path = tmpl->s_name;
            size_t slash = path.rfind('/');
            if (slash != std::string::npos)
                if (h->template_load)
                    p = h->template_load(path.substr(slash + 1).c_str(),
                                         path_new_fromposix(slash == 0 ? "/" : path.substr(0, slash).c_str()));
        }
        // Also reached when the template is missing or could not be loaded: the edits are then
        // applied to an empty patcher instead of being given up.
        if (!p) p = (t_jpatcher*)object_new_typed(names().nobox, ps_jpatcher, 0, nullptr);
    }
    // The calls above may return another kind of object for the file, and their results were cast
    // without a check, so the class is tested before patcher fields are touched.
    if (!p || object_classname(p) != ps_jpatcher) return nullptr;
    t_object* w = kelworkspace_getglobal();
    // The depth is raised just for applying the entry and telling the controller, and no return
    // lies between the two calls, so the count stays balanced.
    if (flag) kelworkspace_set_inside_restore(w, 1);
    jpatcher_restorefromkelworkspace_initpatcher(p, entry);
    if (t_object* c = jpatcher_get_controller(p)) jpatchercontroller_notifyloadfinished(c);
    if (flag) kelworkspace_set_inside_restore(w, 0);
    return p;
}

// Deletes the editor logs an entry names, its own and those of its subpatchers. The entry itself
// is left unchanged, and a log that is already gone is no error.
KEL_API void jpatcher_cleanupoldworkspace(t_dictionary* entry) {
    if (!entry) return;
    std::string folder = jpatchercontroller_geteditorlogsfolder();
    if (folder.empty()) return;
    auto drop = [&](t_dictionary* part) {
        t_symbol* log = nullptr;
        // Only plain log names: a crafted entry must not reach outside the logs folder.
        if (part && get_sym(part, S("logfilename"), log) && jpatchercontroller_islogfilename(log->s_name))
            ::unlink((folder + "/" + log->s_name).c_str());
    };
    drop(entry);
    if (t_dictionary* subs = get_dict(entry, S("subpatchers"))) {
        long n = 0;
        t_symbol** keys = nullptr;
        dictionary_getkeys(subs, &n, &keys);
        // One level is enough, since subpatchers of any depth are stored side by side in this
        // dictionary.
        for (long i = 0; i < n; i++) drop(get_dict(subs, keys[i]));
        if (keys) dictionary_freekeys(subs, n, keys);
    }
}

// Only queues the rewrite. Which patcher changed does not matter, because the entries are built
// afresh from the open documents when the queue runs.
KEL_API void jpatcher_notifykelworkspacechange(t_jpatcher*) {
    if (s_writing_off) return;
    if (!s_fileq) s_fileq = qelem_new(nullptr, KEL_METHOD(fileq_fn));
    if (s_fileq) qelem_set(s_fileq);
}

// ---- the file ----

KEL_API const char* kelworkspace_filename(void) {
    // Static so that the returned pointer outlives the call; the next call sets it again, so
    // callers copy it into a string of their own.
    static std::string name;
    std::string folder = user_kel_folder();
    name = folder.empty() ? "" : folder + "/workspace.json";
    return name.c_str();
}

namespace {
void write_failed(const std::string& file, int err) {
    if (!s_retry) s_retry = clock_new(nullptr, (method)retry_fn);
    // Set again at each failed write, so the attempts go on every 2000 ms although the message
    // below appears once.
    if (s_retry) clock_fdelay(s_retry, kRetryMs);
    if (s_write_failed) return;   // said once until a write succeeds
    s_write_failed = true;
    error("crash recovery: the workspace file %s could not be written (%s); Kel tries again", file.c_str(),
          std::strerror(err ? err : EIO));
}

// Writes the entries (taking them), or removes the file when there are none.
t_kel_err write_entries(std::vector<t_atom>& docs) {
    std::string file = kelworkspace_filename();
    // The entries are taken even when there is nowhere to write them, so they are freed here too.
    if (file.empty()) {
        for (t_atom& a : docs) object_free(atom_getobj(&a));
        return -1;
    }
    // No file is the normal state when nothing is unsaved, and the next start then returns early
    // without a message.
    if (docs.empty()) {
        ::unlink(file.c_str());
        s_write_failed = false;
        return 0;
    }
    t_dictionary* top = dictionary_new();
    t_dictionary* ws = dictionary_new();
    dictionary_appendlong(ws, S("version"), 1);
    put_object_array(ws, S("documents"), docs);
    dictionary_appenddictionary(top, S("kelworkspace"), as_obj(ws));
    t_handle h = nullptr;
    t_kel_err err = dictionary_serializeblob(top, &h);
    // Frees the whole tree, entries included. The text in the handle no longer depends on it.
    object_free(top);
    if (err || !h) return -1;
    // Cleared first and read straight after the write, so the reason reported is not left over
    // from an earlier call nor changed by freeing the handle. If it is still 0, write_failed
    // reports EIO.
    errno = 0;
    make_kel_folder(user_kel_folder());
    bool ok = write_file_replacing(file, *h);
    int why = errno;
    sysmem_freehandle(h);
    if (!ok) {
        write_failed(file, why);
        return -1;
    }
    if (s_write_failed) post("crash recovery: the workspace file %s is written again", file.c_str());
    s_write_failed = false;
    return 0;
}
} // namespace

KEL_API t_kel_err kelworkspace_writefile(void) {
    // Returns 0 as these are not failures: writing is suspended or belongs to another run, and no
    // retry should follow.
    if (s_writing_off || s_quit_pending || !owned()) return 0;
    // Only documents with unsaved steps need a later start to know them.
    std::vector<t_atom> docs = document_entries();
    return write_entries(docs);
}

// Reads the file and reopens its documents, returning how many came back. One entry that fails
// does not stop the others.
KEL_API long kelworkspace_restorefile(void) {
    if (!owned()) return 0;   // another run's recovery, or one this run was not asked to take
    std::string file = kelworkspace_filename();
    if (file.empty()) return 0;
    std::string text;
    if (!fs_exists(file)) return 0;
    bool ok = read_file_bounded(file, kMaxFileBytes, text);
    t_dictionary* top = ok ? dictionary_new() : nullptr;
    if (top && dictionary_deserializeblob(top, (long)text.size(), text.c_str()) != 0) {
        object_free(top);
        top = nullptr;
    }
    t_dictionary* ws = top ? get_dict(top, S("kelworkspace")) : nullptr;
    if (!ws) {
        error("crash recovery: the workspace file %s could not be read", file.c_str());
        if (top) object_free(top);
        return 0;
    }
    std::vector<t_dictionary*> entries = get_dict_array(ws, S("documents"));
    long ac = 0;
    t_atom* av = nullptr;
    // The two counts differ when some elements of the array did not come through as dictionaries;
    // that is reported along with entries that could not be restored.
    bool skipped = get_atoms(ws, S("documents"), ac, av) && ac != (long)entries.size();
    if ((long)entries.size() > kMaxDocuments) {
        entries.resize((size_t)kMaxDocuments);
        skipped = true;
    }
    long restored = 0;
    // Restored patchers report changes as they load. A rewrite at that point would hold only the
    // documents opened so far, and a crash before the end would lose the rest.
    s_writing_off = true;
    for (t_dictionary* e : entries) {
        if (jpatcher_restorefromkelworkspace(e, 1))
            restored++;
        else
            skipped = true;
    }
    s_writing_off = false;
    if (skipped) error("crash recovery: some entries of the workspace file %s were skipped", file.c_str());
    // Only after the loop: the entries are pointers into this tree.
    object_free(top);
    // The restored documents' logs are theirs again; the file follows them.
    jpatcher_notifykelworkspacechange(nullptr);
    auto* app = (t_object*)S("kel")->s_thing;
    if (app && object_valid(app) && zgetfn(app, S("restorefromkelworkspace"))) object_method(app, S("restorefromkelworkspace"));
    return restored;
}

// ---- the patcher class's workspace messages ----

static long getkelworkspacedata_m(t_jpatcher* p, t_dictionary* d) { return jpatcher_getkelworkspacedata(p, d); }
static void restorefromkelworkspace_m(t_jpatcher* p, t_dictionary* entry) {
    jpatcher_restorefromkelworkspace_initpatcher(p, entry);
}
static void initsubpatcher_m(t_jpatcher* p) { jpatcher_restorefromkelworkspace_initsubpatcher(p); }
static void notifykelworkspacechange_m(t_jpatcher* p) { jpatcher_notifykelworkspacechange(p); }

void kelpatch::jpatcher_addworkspacemessages(t_class* c) {
    // Registered as A_CANT because the arguments are C pointers, which a message made of atoms
    // cannot supply; they are meant to be called from code.
    class_addmethod(c, KEL_METHOD(getkelworkspacedata_m), "getkelworkspacedata", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(restorefromkelworkspace_m), "restorefromkelworkspace", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(initsubpatcher_m), "restorefromkelworkspace_initsubpatcher", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(notifykelworkspacechange_m), "notifykelworkspacechange", A_CANT, 0);
}
