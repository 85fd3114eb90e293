// A patcher loaded from a file watches the file's folder; when the file itself
// changes on disk the patcher is told "filechanged", so that the box holding an
// abstraction reloads it (a top-level patcher has no holder and lets it be).
#include "patcher/patcher_impl.h"

#include "files/kel_path.h"
#include "files/kel_pathextra.h"

#include <sys/stat.h>

using namespace kelpatch;

namespace {

// What tells one version of a file from the next: its modification time and size.
long long file_stamp(t_jpatcher* p) {
    if (!p->filename || p->filename == names().empty || !p->path) return 0;
    char full[MAX_PATH_CHARS];
    if (path_toabsolutesystempath((short)p->path, p->filename->s_name, full) != 0) return 0;
    struct stat st {};
    if (stat(full, &st) != 0) return 0;
    return (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec + ((long long)st.st_size << 40);
}

void folder_changed(void* ctx, short) {
    t_jpatcher* p = (t_jpatcher*)ctx;
    if (!p || !p->impl) return;
    PatcherImpl* pi = impl(p);
    long long now = file_stamp(p);
    if (now == 0 || now == pi->file_stamp) return;
    pi->file_stamp = now;
    jpatcher_filechanged(p);
}

} // namespace

namespace kelpatch {

void jpatcher_unwatchfile(t_jpatcher* p) {
    if (!p || !p->impl || !impl(p)->filewatch) return;
    folderwatch_stop(impl(p)->filewatch);
    impl(p)->filewatch = nullptr;
}

void jpatcher_watchfile(t_jpatcher* p) {
    if (!p || !p->impl) return;
    PatcherImpl* pi = impl(p);
    pi->file_stamp = file_stamp(p);
    if (pi->filewatch && pi->watched_path == (short)p->path) return;
    jpatcher_unwatchfile(p);
    if (pi->file_stamp == 0) return;
    pi->filewatch = folderwatch_start((short)p->path, folder_changed, p);
    pi->watched_path = (short)p->path;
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
