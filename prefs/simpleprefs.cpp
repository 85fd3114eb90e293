// Simple preferences: one dictionary for the whole process, kept in
// "kelsimplepreferences.json"; a store into its top level writes the file once the
// low-priority queue runs, so a burst of stores gives one write. The top-level keys
// belong to their users (the colour pop-up's "userpalettes", the lessons' "knownlessons").
#include "prefs/kel_prefs.h"
#include "prefs/prefs_impl.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "data/dictionary.h"
#include "data/json.h"
#include "files/kel_path.h"
#include "files/kel_dictfile.h"
#include "sched/kel_qelem.h"
#include "kernel/kel_filewrite.h"

namespace {

const char* const kFile = "kelsimplepreferences.json";

struct Watcher {
    t_object ob;
    t_qelem* q;
};
t_class* s_watcher_class = nullptr;
Watcher* s_watcher = nullptr;
t_dictionary* s_dict = nullptr;
bool s_pending = false;

t_symbol* sym(const char* s) { return gensym(s); }

void write_now() {
    s_pending = false;
    short path = kelprefs::prefs_folder();
    if (!path || !s_dict) return;
    t_jsonwriter* w = jsonwriter_new();
    t_handle h = nullptr;
    if (w && jsonwriter_writedictionary(w, s_dict) == KEL_ERR_NONE && jsonwriter_getoutput(w, &h) == KEL_ERR_NONE && h) {
        jsonwriter_detachoutput(w, 1);
        long err = kelprefs::write_file_atomic(path, kFile, *h, (long)std::strlen(*h));
        if (err) error("error writing %s: %s", kFile, kel_errorwords(err));
    }
    if (h) sysmem_freehandle(h);
    if (w) object_free((t_object*)w);
}

void* watcher_notify(Watcher* x, t_symbol*, t_symbol* msg, void*, void*) {
    if (msg == sym("hashtab_entry_new")) {
        s_pending = true;
        qelem_set(x->q);
    }
    return nullptr;
}
void watcher_run(Watcher*) { write_now(); }

t_dictionary* read_file(short path) {
    if (!path) return nullptr;
    char full[MAX_PATH_CHARS] = "";
    struct stat st;
    if (path_toabsolutesystempath(path, kFile, full) != 0 || ::stat(full, &st) != 0) return nullptr;
    t_dictionary* d = nullptr;
    if (dictionary_read(kFile, path, &d) != KEL_ERR_NONE || !d) {
        if (d) object_free(d);
        kelprefs::set_aside_unreadable(path, kFile, "not a readable JSON file");
        return nullptr;
    }
    return d;
}

} // namespace

namespace kelprefs {
void reset_simpleprefs_for_testing() {
    if (s_watcher) {
        if (s_dict) object_detach_byptr(s_watcher, dictionary_gethashtab(s_dict));
        qelem_free(s_watcher->q);
        object_free(s_watcher);
    }
    s_watcher = nullptr;
    if (s_dict) object_free(s_dict);
    s_dict = nullptr;
    s_pending = false;
}
} // namespace kelprefs

KEL_API void simpleprefs_init(void) {
    if (s_dict) return;
    if (!s_watcher_class) {
        t_class* c = class_new("simpleprefs_watcher", nullptr, nullptr, sizeof(Watcher), nullptr, 0);
        class_addmethod(c, (method)watcher_notify, "notify", A_CANT, 0);
        class_register(sym("nobox"), c);
        s_watcher_class = c;
    }
    s_dict = read_file(kelprefs::prefs_folder());
    if (!s_dict) s_dict = dictionary_new();
    if (!s_dict) return;
    auto* w = (Watcher*)object_alloc(s_watcher_class);
    if (!w) return;
    w->q = qelem_new(w, (method)watcher_run);
    t_hashtab* table = dictionary_gethashtab(s_dict);
    object_register(sym("nobox"), symbol_unique(), table);
    object_attach_byptr(w, table);
    s_watcher = w;
}

KEL_API t_dictionary* simpleprefs_dictionary(void) { return s_dict; }

// A store still waiting for the queue at quit is written now rather than lost.
KEL_API void simpleprefs_flush(void) {
    if (!s_pending) return;
    if (s_watcher) qelem_unset(s_watcher->q);
    write_now();
}
