// The file watcher: tells its owner "filechanged" when a file or folder changes, 1000 ms
// after the last of a burst of notifications. Notifications come from an event-watcher
// bundle when one is installed, else from inotify; either only re-arms the clock, whose
// task runs on the main thread.
#include <cstring>
#include <dlfcn.h>
#include <string>

#include "files/files_internal.h"
#include "files/folderwatch_internal.h"
#include "files/kel_filewatcher.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "sched/kel_sched.h"

using namespace kelfiles;

struct _filewatcher {
    t_object w_ob;
    t_object* w_owner;
    short w_path;
    char w_name[2048];
    t_atom_long w_moddate;
    t_clock* w_clock;
    void* w_subscription;
    t_object* w_eventwatcher;
    char w_started;
};

namespace {

t_class* s_class = nullptr;
bool s_tried = false;
bool s_unavailable = true;

void free_fn(t_filewatcher* w);
long m_start(t_filewatcher* w) { return filewatcher_start(w); }
void m_stop(t_filewatcher* w) { filewatcher_stop(w); }

void tick(t_filewatcher* w) {
    if (w->w_path > 0) return;
    if (w->w_name[0]) {
        uint64_t date = 0;
        if (path_getfilemoddate(w->w_name, w->w_path, &date) != 0) date = 0;
        if (t_atom_long(date) == w->w_moddate) return;
        // A removed file has no date: it is reported once, and again when it comes back.
        w->w_moddate = t_atom_long(date);
    }
    if (w->w_owner) object_method(w->w_owner, gensym("filechanged"), w->w_name, (void*)(intptr_t)w->w_path);
}

void on_folder(void* context, short) { filewatcher_notify((t_filewatcher*)context); }

void ensure_class() {
    if (s_class) return;
    t_class* c = class_new("filewatcher", nullptr, (method)free_fn, sizeof(t_filewatcher), nullptr, 0, 0);
    class_addmethod(c, (method)m_start, "start", 0);
    class_addmethod(c, (method)m_stop, "stop", 0);
    class_addattr(c, attr_offset_new("moddate", gensym("atom_long"), 0, nullptr, nullptr, long(offsetof(t_filewatcher, w_moddate))));
    class_addattr(c, attr_offset_new("started", gensym("char"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                     long(offsetof(t_filewatcher, w_started))));
    class_addattr(c, attr_offset_new("path", gensym("filepath"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                     long(offsetof(t_filewatcher, w_path))));
    class_register(gensym("nobox"), c);
    s_class = c;
}

void free_fn(t_filewatcher* w) {
    if (w->w_started) filewatcher_stop(w);
    if (w->w_eventwatcher) {
        object_free(w->w_eventwatcher);
        w->w_eventwatcher = nullptr;
    }
    if (w->w_clock) {
        clock_free(w->w_clock);
        w->w_clock = nullptr;
    }
}

} // namespace

extern "C" {

KEL_API void filewatcher_init(void) {
    if (s_tried) return;
    s_tried = true;
    s_unavailable = true;
    std::string support = posix_of(path_getsupportpath());
    if (support.empty()) return;
    std::string so = support + "/extensions/kel/fseventwatcher.klo/fseventwatcher.so";
    if (!stat_exists(so)) return;
    void* h = ::dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return;
    auto initclass = reinterpret_cast<long (*)(void)>(::dlsym(h, "fseventwatcher_initclass"));
    if (initclass && initclass() == 0) s_unavailable = false;
}

KEL_API t_filewatcher* filewatcher_new(t_object* owner, short path, const char* name) {
    filewatcher_init();
    ensure_class();
    short watched = path;
    const char* file = "";
    if (name && *name) {
        if (path_namesfolder(path, name, 0)) {
            if (path_getpath(path, name, &watched) != 0) {
                cpost("filewatcher_new: error in path_getpath(), fatal.\n");
                return nullptr;
            }
        } else {
            file = name;
        }
    }
    if (strlen(file) >= sizeof(((t_filewatcher*)nullptr)->w_name)) return nullptr;
    auto* w = (t_filewatcher*)object_alloc(s_class);
    if (!w) return nullptr;
    w->w_owner = owner;
    w->w_path = watched;
    snprintf(w->w_name, sizeof w->w_name, "%s", file);
    w->w_moddate = 0;
    // On its owner's scheduler; the task always runs on the main thread.
    w->w_clock = clock_new_withscheduler(w, (method)tick, scheduler_fromobject(owner ? owner : (t_object*)w));
    clock_set_mainthread(w->w_clock, 1);
    w->w_subscription = nullptr;
    w->w_eventwatcher = nullptr;
    w->w_started = 0;
    return w;
}

KEL_API long filewatcher_start(t_filewatcher* w) {
    if (!w) return -1;
    if (w->w_path > 0) return -1;   // inside a collective: nothing on disk to watch
    if (w->w_name[0]) {
        uint64_t date = 0;
        if (path_getfilemoddate(w->w_name, w->w_path, &date) != 0) return -1;
        w->w_moddate = t_atom_long(date);
    }
    if (w->w_started) filewatcher_stop(w);
    if (!s_unavailable) {
        if (t_object* ew = (t_object*)object_new(gensym("nobox"), gensym("fseventwatcher"))) {
            object_method(ew, gensym("setcallback"), (void*)&filewatcher_notify, w);
            object_method(ew, gensym("setpath"), (void*)(intptr_t)w->w_path, (void*)(intptr_t)(unsigned char)w->w_name[0]);
            w->w_eventwatcher = ew;
            w->w_started = 1;
            return 0;
        }
    }
    std::string folder = posix_of(w->w_path);
    if (folder.empty() || !stat_dir(folder)) {
        post_error("filewatcher: %s: can't reference file, error %d", w->w_name[0] ? w->w_name : folder.c_str(), -43);
        return -1;
    }
    int err = 0;
    // A folder's time tells of its entries' changes, so a folder's watch may start late;
    // a change inside a file does not show there, so a file's watch starts now.
    w->w_subscription = kelfiles_folderwatch_start_raw(w->w_path, &on_folder, w, &err, w->w_name[0] != 0);
    if (err) post_error("filewatcher: %s: can't subscribe to file, error %d", w->w_name[0] ? w->w_name : folder.c_str(), err);
    w->w_started = 1;
    return 0;
}

KEL_API void filewatcher_stop(t_filewatcher* w) {
    if (!w) return;
    if (w->w_eventwatcher) {
        object_free(w->w_eventwatcher);
        w->w_eventwatcher = nullptr;
    } else if (w->w_subscription) {
        kelfiles_folderwatch_stop(w->w_subscription);
        w->w_subscription = nullptr;
    }
    w->w_started = 0;
    if (w->w_clock) clock_unset(w->w_clock);
}

KEL_API void filewatcher_notify(t_filewatcher* w) {
    if (w && w->w_clock) clock_delay(w->w_clock, 1000);
}

} // extern "C"
