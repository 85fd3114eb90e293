// The dependency list of a patcher: its externals, the files its objects report, its
// file-based subpatchers with what they need in turn, dependency folders and packages;
// and a collective written from it that holds the patcher with every file it needs.
#include "projects/kel_dependencylist.h"

#include "files/kel_collective.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_sysfile.h"
#include "data/json.h"
#include "data/dictionary.h"
#include "files/kel_toolfile.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_post.h"
#include "params/kel_snapshot.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "projects/kel_classfile.h"
#include "projects/project_internal.h"

#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Being weak, its address is null when no definition is linked in; subpatcher_of tests for that
// before calling it.
extern "C" __attribute__((weak)) t_object* object_subpatcher(t_object* x, long* index, void* arg);

using kelproject::folder_posix;

// State of one list. The entries belong to it; current and fromfolder describe the place the
// gathering has reached, and are saved and restored around each nested step.
struct _dependencylist {
    t_object ob;
    t_jpatcher* top;
    // Entries in the order they were first met. Each is a separately allocated object, so a
    // pointer to one stays good while the vector grows, until a refresh frees it.
    std::vector<t_dependency*>* list;
    // Name of the document being gathered, recorded as the source of whatever is added meanwhile.
    // It may be null.
    t_symbol* current;
    // 1 while the files of a dependency folder are being added, including anything investigated
    // because of them.
    char fromfolder;
    // The entries from before, held only while a refresh runs and null otherwise. They let
    // unchanged files be carried over without loading them again.
    std::vector<t_dependency*>* previous;
};

namespace {

t_class* s_list = nullptr;
t_class* s_dep = nullptr;
constexpr t_fourcc kFold = KEL_FOURCC('f', 'o', 'l', 'd');
constexpr t_fourcc kPackage = KEL_FOURCC('p', 'k', 'g', '@');
constexpr t_fourcc kExternal = KEL_FOURCC('i', 'L', 'a', 'X');

struct Types {
    t_fourcc t[16];
    short n = 0;
};
Types typelist(long flags) {
    Types r;
    typelist_make(r.t, flags, &r.n);
    return r;
}

// On failure the outputs are left untouched, so callers that read them afterwards must set them
// first.
bool stat_file(const std::string& posix, uint64_t* date, uint64_t* size) {
    struct stat st;
    if (posix.empty() || ::stat(posix.c_str(), &st) != 0) return false;
    if (date) *date = (uint64_t)st.st_mtime;
    if (size) *size = (uint64_t)st.st_size;
    return true;
}
// Folder 0 means not located and gives an empty path, which stat_file refuses.
std::string file_posix(t_symbol* name, short path) { return path ? folder_posix(path) + "/" + name->s_name : ""; }

// Symbols are compared by pointer, which works because equal names share one symbol.
bool has_source(const t_dependency* d, t_symbol* s) {
    for (t_symbol* x : *d->sources)
        if (x == s) return true;
    return false;
}

// The new entry belongs to nobody yet: the caller has to push it onto the list, which later frees
// it.
t_dependency* dependency_make(t_symbol* name, t_fourcc type, short path) {
    auto* d = (t_dependency*)object_alloc(s_dep);
    if (!d) return nullptr;
    d->name = name;
    d->type = type;
    d->path = path;
    d->sources = new std::vector<t_symbol*>;
    return d;
}

void free_all(std::vector<t_dependency*>* v) {
    if (!v) return;
    for (t_dependency* d : *v) object_free(d);
    delete v;
}

// An equal name matches whatever its type. Otherwise a name given without its suffix matches if
// the suffix of the listed file maps to one of the types: "foo" finds "foo.json" when that type is
// among them. With no types only the equal name counts.
bool name_matches(const t_dependency* d, t_symbol* name, const t_fourcc* types, short n) {
    if (d->name == name) return true;
    size_t len = std::strlen(name->s_name);
    if (std::strncmp(d->name->s_name, name->s_name, len) != 0 || d->name->s_name[len] != '.') return false;
    char suffix[MAX_PATH_CHARS];
    fileformat_suffix(d->name->s_name, suffix);
    t_fourcc t = suffix[0] ? fileformat_suffixtotype(gensym(suffix)) : 0;
    for (short i = 0; i < n; ++i)
        if (t && types[i] == t) return true;
    return false;
}

// Declared ahead because the gathering is recursive: adding a dependency investigates it, which
// may load a patcher and gather that in turn, adding more dependencies.
void gather_patcher(t_dependencylist* x, t_jpatcher* p, t_symbol* source, long flags);
void investigate(t_dependencylist* x, t_dependency* d);

// Runs a report of file usage with the list bound to "#CX", under a source name of its own.
void run_report(t_dependencylist* x, t_binbuf* b, t_symbol* source) {
    t_symbol* cx = gensym("#CX");
    t_symbol* saved = x->current;
    if (source) x->current = source;
    // Messages in the report addressed to #CX reach this list's addfile, addfilename and
    // addpackage methods. Reports can nest, since a file added by one may be a patcher whose
    // objects report too, so the outer binding and source are put back afterwards.
    void* before = cx->s_thing;
    cx->s_thing = (t_object*)x;
    binbuf_eval(b, 0, nullptr, nullptr);
    cx->s_thing = before;
    x->current = saved;
}

// The external a class came from, by the file name it was loaded as; null when built in.
t_symbol* external_of(t_object* o) {
    // A class without a path is built in and needs no file. For others the name is formed from the
    // class name: "foo" gives "foo.klo".
    t_class* c = o ? object_class(o) : nullptr;
    if (!c || !class_getpath(c)) return nullptr;
    return gensym((std::string(object_classname(o)->s_name) + ".klo").c_str());
}

// The object's subpatchers in turn (an abstraction is its own), through the application's
// walk when it is linked.
t_object* subpatcher_of(t_object* o, long* index) {
    if (object_subpatcher) return object_subpatcher(o, index, nullptr);
    method m = zgetfn(o, gensym("subpatcher"));
    if (!m) return nullptr;
    auto* r = (t_object*)((void* (*)(t_object*, long, void*))m)(o, *index, nullptr);
    // The method gets the index by value, so the step to the next subpatcher is made here. The
    // caller's loop ends at the first null.
    ++*index;
    return r;
}

// Collects what one object needs: the external that defines its class, the files it reports, and
// the subpatchers it holds. Everything is recorded under the current document.
void box_step(t_dependencylist* x, t_object* o) {
    if (!o) return;
    if (t_symbol* ext = external_of(o)) {
        // Folder 0 leaves it to dependencylist_adddependency to locate the external.
        Types t = typelist(2);
        dependencylist_adddependency(x, ext, 0, t.t, t.n, 0, x->current, 0);
    }
    // What an object reports is needed by the document it sits in: the sources name
    // documents, so that a refresh can carry a report over from an unchanged file.
    if (method m = zgetfn(o, gensym("fileusage"))) {
        if (t_binbuf* b = binbuf_new()) {
            ((void (*)(t_object*, void*))m)(o, b);
            run_report(x, b, nullptr);
            freeobject((t_object*)b);
        }
    }
    long index = 0;
    while (t_object* sub = subpatcher_of(o, &index)) {
        // The subpatcher walk may hand back other kinds of object; only patchers have boxes to
        // gather.
        if (object_classname(sub) != gensym("jpatcher")) continue;
        t_symbol* filename = object_attr_getsym(sub, gensym("filename"));
        t_symbol* pathname = object_attr_getsym(sub, gensym("pathname"));
        // The attribute comes first, with the patcher's own record of its file name as the
        // fallback.
        t_symbol* file = filename && filename->s_name[0] ? filename : jpatcher_get_filename((t_jpatcher*)sub);
        const short own = ((t_jpatcher*)sub)->path;
        // Only a subpatcher that has a file name and some folder is a dependency itself. One
        // embedded in its parent adds no entry here, but its contents are still gathered below.
        if (((pathname && pathname->s_name[0]) || own) && file && file->s_name[0]) {
            char name[MAX_PATH_CHARS];
            short folder = 0;
            if (pathname && pathname->s_name[0]) {
                std::string full = std::string(pathname->s_name) + "/" + file->s_name;
                // If the full path can't be resolved, folder goes back to 0, which leads to the
                // patcher's own folder being tried next.
                if (path_frompathname(full.c_str(), &folder, name) != 0 || !name[0]) folder = 0;
            }
            // A file subpatcher knows its own folder.
            if (!folder && own && path_exists(own, file->s_name)) {
                folder = own;
                std::snprintf(name, sizeof name, "%s", file->s_name);
            }
            Types t = typelist(41);
            // The last argument turns investigation off: the live subpatcher is gathered just
            // below, so loading its file from disk would repeat the work. The name buffer is used
            // only with a nonzero folder, as it may not have been filled otherwise.
            dependencylist_adddependency(x, folder ? gensym(name) : file, folder, t.t, t.n, 0, x->current, 1);
        }
        // Contents of a subpatcher without a file name count as needed by the enclosing document.
        gather_patcher(x, (t_jpatcher*)sub, file && file->s_name[0] ? file : x->current, 0);
    }
}

// Gathers one live patcher: its declared dependencies, its snapshots, then each of its boxes.
// Patchers whose class namespace is not "box" add nothing. Current source and default folder are
// changed for the duration, so any new way out must pass the restoring lines at the end.
void gather_patcher(t_dependencylist* x, t_jpatcher* p, t_symbol* source, long flags) {
    if (!p || object_attr_getsym(p, gensym("classnamespace")) != gensym("box")) return;
    short savedfolder = path_getdefault();
    t_symbol* name = source;
    // A patcher with a folder is a document of its own: it names itself as the source, and the
    // default folder moves there so that its relative file names resolve beside it. An embedded
    // one keeps the source it was given and the folder in force.
    if (short own = p->path) {
        t_symbol* f = object_attr_getsym(p, gensym("filename"));
        if (f && f->s_name[0]) name = f;
        else if (!source || !source->s_name[0]) name = x->current;
        path_setdefault(own, 0);
    }
    t_symbol* savedsource = x->current;
    x->current = name;
    t_symbol* dname = nullptr;
    uint32_t dtype = 0;
    // The count is not known beforehand; the first nonzero result ends the loop.
    for (long i = 0; jpatcher_getdependencyat(p, i, &dname, &dtype) == 0; ++i) {
        t_fourcc type = dtype;
        // A declaration without a type gets one from its suffix. If that gives nothing either, the
        // file is looked up with no type list at all.
        if (!type) {
            char suffix[MAX_PATH_CHARS];
            fileformat_suffix(dname->s_name, suffix);
            type = suffix[0] ? fileformat_suffixtotype(gensym(suffix)) : 0;
        }
        // Only declarations in the top patcher itself are marked explicit, not those in its
        // subpatchers or in files it uses.
        dependencylist_adddependency(x, dname, 0, type ? &type : nullptr, type ? 1 : 0,
                                     flags | (p == x->top ? DEPENDENCY_FLAG_EXPLICIT : 0), x->current, 0);
    }
    // Snapshots report their files the same way objects do, through a binbuf run against the list.
    if (auto* snapshots = (t_snapshotlist*)object_method(p, gensym("getsnapshotlist"))) {
        if (t_binbuf* b = binbuf_new()) {
            snapshotlist_fileusage(snapshots, b);
            run_report(x, b, nullptr);
            freeobject((t_object*)b);
        }
    }
    // In the order the boxes were made (the box list runs from the front-most).
    for (t_jbox* b = jpatcher_get_lastobject(p); b; b = jbox_get_prevobject(b)) box_step(x, jbox_get_object(b));
    // Put back for the enclosing patcher, whose remaining boxes are still to be recorded under its
    // name and looked up from its folder.
    x->current = savedsource;
    path_setdefault(savedfolder, 0);
}

// Carries an entry of the previous list into the new one under the given source. If the file's
// date is the same it is not investigated again, and for a JSON file the entries that named it as
// a source are carried over as well. A changed file is added with investigation, so its needs are
// gathered afresh.
void copy_over(t_dependencylist* x, t_dependency* old, t_symbol* patchername) {
    // Stays 0 if the file is gone, which can't equal a recorded date, so the entry counts as
    // changed.
    uint64_t now = 0;
    stat_file(file_posix(old->name, old->path), &now, nullptr);
    t_fourcc type = old->type;
    bool unchanged = old->moddate && now == old->moddate;
    dependencylist_adddependency(x, old->name, old->path, type ? &type : nullptr, type ? 1 : 0, 0, patchername, unchanged ? 1 : 0);
    if (unchanged && old->type == KEL_FOURCC('J', 'S', 'O', 'N'))
        for (t_dependency* d : *x->previous)
            if (d != old && has_source(d, old->name)) copy_over(x, d, old->name);
}

// During a refresh, a patcher file listed before with the same date is not loaded: the old entries
// that name it as a source are copied instead. In all other cases the file is loaded, gathered and
// freed again.
void investigate_patcher(t_dependencylist* x, t_dependency* d) {
    if (x->previous) {
        for (t_dependency* old : *x->previous)
            if (old->name == d->name && old->type == d->type) {
                // A date of 0 means none was recorded, so two zeros are no proof that the file is
                // unchanged.
                if (old->moddate && old->moddate == d->moddate) {
                    for (t_dependency* o : *x->previous)
                        if (has_source(o, d->name)) copy_over(x, o, d->name);
                    return;
                }
                break;
            }
    }
    // This is a temporary copy made for gathering. The list keeps only names, types and folders
    // from it, so it can be freed straight afterwards.
    t_jpatcher* p = jpatcher_load(d->name->s_name, d->path);
    if (!p) return;
    if (object_classname(p) == gensym("jpatcher")) gather_patcher(x, p, d->name, 0);
    object_free(p);
}

// Adds the files directly inside a dependency folder. If the folder can't be found its own entry
// stays in the list, but no files are added.
void investigate_folder(t_dependencylist* x, t_dependency* d) {
    char name[MAX_PATH_CHARS];
    std::snprintf(name, sizeof name, "%s", d->name->s_name);
    short folder = 0;
    t_fourcc type = 0;
    const t_fourcc fold = kFold;
    short inside = 0;
    // Beside the document first, then along the search path.
    if (path_getpath(path_getdefault(), name, &inside) != 0 || !inside) {
        inside = 0;
        if (locatefile_extended(name, &folder, &type, &fold, 1) != 0) return;
        if (path_getpath(folder, name, &inside) != 0 || !inside) return;
    }
    std::string posix = folder_posix(inside);
    // All names are read and the directory closed before any is added, because adding may load
    // patchers and walk further folders; no directory handle stays open through that recursion.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(posix.c_str())) {
        while (dirent* e = ::readdir(dir)) names.push_back(e->d_name);
        ::closedir(dir);
    }
    for (const std::string& n : names) {
        // Names starting with a dot are skipped, which also covers the "." and ".." entries.
        if (n[0] == '.') continue;
        struct stat st;
        // Subfolders are not descended into, and whatever can't be examined is left out.
        if (::stat((posix + "/" + n).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        t_fourcc t = 0;
        getfiletype(n.c_str(), inside, &t);
        if (t == KEL_FOURCC('A', 'P', 'P', 'L')) continue;
        char saved = x->fromfolder;
        // Marks new entries as known only from a folder. The old value is put back, not cleared,
        // since this folder may itself have been reached from inside another one.
        x->fromfolder = 1;
        dependencylist_adddependency(x, gensym(n.c_str()), inside, &t, 1, 0, d->name, 0);
        x->fromfolder = saved;
    }
}

// Decides whether an entry has needs of its own. Folders are listed; files of the three types
// below are opened only if their kind turns out to be "patcher"; everything else needs nothing
// further.
void investigate(t_dependencylist* x, t_dependency* d) {
    if (d->type == kFold) {
        investigate_folder(x, d);
        return;
    }
    if (d->type != KEL_FOURCC('J', 'S', 'O', 'N') && d->type != KEL_FOURCC('T', 'E', 'X', 'T') &&
        d->type != KEL_FOURCC('k', 'e', 'l', 'b'))
        return;
    t_symbol* kind = nullptr;
    // An entry that was not located has folder 0, and there is nothing to look into.
    if (d->path && filekind_getname(d->name->s_name, d->path, &kind) == 0 && kind == gensym("patcher")) investigate_patcher(x, d);
}

// Handles addfile messages from usage reports. Bit 0 of the message's flags becomes flag 4 on the
// entry. An empty symbol stands in as the source when no document is current.
void m_addfile(t_dependencylist* x, long flags, t_symbol* name, long folder) {
    Types t = typelist(43);
    dependencylist_adddependency(x, name, (short)folder, t.t, t.n, (flags & 1) ? 4 : 0, x->current ? x->current : gensym(""), 0);
}
void m_addfilename(t_dependencylist* x, long flags, t_symbol* name) { m_addfile(x, flags, name, 0); }
// Accepts copyfolder and makefolder messages in a report without adding anything to the list.
void m_nothing(t_dependencylist*) {}
// A package is listed by name alone, with folder 0 and no lookup. A repeated report returns early,
// so the entry keeps the source of the first one.
void m_addpackage(t_dependencylist* x, t_symbol* package, t_symbol* source) {
    for (t_dependency* d : *x->list)
        if (d->name == package && d->type == kPackage) return;
    if (t_dependency* d = dependency_make(package, kPackage, 0)) {
        d->flags = DEPENDENCY_FLAG_PACKAGE;
        if (source) d->sources->push_back(source);
        x->list->push_back(d);
    }
}

void* list_new(t_jpatcher* top) { return dependencylist_new(top); }
// free_all accepts null, which previous normally is outside a refresh.
void list_free(t_dependencylist* x) {
    free_all(x->list);
    free_all(x->previous);
    x->list = x->previous = nullptr;
}
void dep_free(t_dependency* d) { delete d->sources; }

// Readies the array a getter writes to. The caller's own is used if it holds n atoms; otherwise a
// new one is allocated and becomes the caller's to free. In both cases the count is set to n.
t_kel_err put(long* ac, t_atom** av, long n) {
    if (!*av || *ac < n) {
        *av = (t_atom*)sysmem_newptr(n * (long)sizeof(t_atom));
        if (!*av) return KEL_ERR_OUTOFMEM;
    }
    *ac = n;
    return KEL_ERR_NONE;
}
t_kel_err name_get(t_dependency* d, t_attr*, long* ac, t_atom** av) {
    if (put(ac, av, 1)) return KEL_ERR_OUTOFMEM;
    atom_setsym(*av, d->name);
    return KEL_ERR_NONE;
}
// One getter for every integer field: the member pointer F selects the field at compile time.
template <auto F>
t_kel_err long_get(t_dependency* d, t_attr*, long* ac, t_atom** av) {
    if (put(ac, av, 1)) return KEL_ERR_OUTOFMEM;
    atom_setlong(*av, (t_atom_long)(d->*F));
    return KEL_ERR_NONE;
}
// A copy of the sources: into the caller's array when it offers one with room.
t_kel_err sources_get(t_dependency* d, t_attr*, long* ac, t_atom** av) {
    long n = (long)d->sources->size();
    // An array that was offered but is too small is an error, not a reason to allocate: three
    // sources with room for two give -1 and nothing is written.
    if (*av && *ac > 0 && *ac < n) return -1;
    if (put(ac, av, n)) return KEL_ERR_OUTOFMEM;
    for (long i = 0; i < n; ++i) atom_setsym(*av + i, (*d->sources)[(size_t)i]);
    return KEL_ERR_NONE;
}
// Installed as the setter of every attribute, so entries can be inspected from outside but changed
// only by the list.
t_kel_err readonly_set(t_dependency*, t_attr*, long, t_atom*) { return KEL_ERR_GENERIC; }

#define ACCESS(fn) ((method)(void (*)(void))(fn))

} // namespace

extern "C" {

// Repeated calls do nothing. The class has to exist before dependency_make can allocate an entry.
KEL_API void dependency_initclass(void) {
    if (s_dep) return;
    t_class* c = class_new("dependency", nullptr, (method)dep_free, (long)sizeof(t_dependency), nullptr, 0, 0);
    struct A {
        const char* name;
        const char* type;
        method get;
    };
    // The date and size of a file are not among the attributes; they serve the list's own
    // bookkeeping.
    const A attrs[] = {{"name", "symbol", ACCESS(name_get)},
                       {"type", "long", ACCESS(long_get<&t_dependency::type>)},
                       {"sources", "atom", ACCESS(sources_get)},
                       {"flags", "long", ACCESS(long_get<&t_dependency::flags>)},
                       {"path", "long", ACCESS(long_get<&t_dependency::path>)}};
    for (const A& a : attrs)
        class_addattr(c, attribute_new(a.name, gensym(a.type), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, a.get, ACCESS(readonly_set)));
    class_register(gensym("nobox"), c);
    s_dep = c;
}

KEL_API void dependencylist_initclass(void) {
    if (s_list) return;
    // Entries are instances of this class, so it is registered before any list can be made.
    dependency_initclass();
    t_class* c = class_new("dependencylist", (method)list_new, (method)list_free, (long)sizeof(t_dependencylist), nullptr, A_CANT, 0);
    class_addmethod(c, (method)dependencylist_refresh, "refresh", A_CANT, 0);
    class_addmethod(c, (method)dependencylist_getsize, "getsize", A_CANT, 0);
    class_addmethod(c, (method)dependencylist_getfilteredsize, "getfilteredsize", A_CANT, 0);
    class_addmethod(c, (method)dependencylist_getindex, "getindex", A_CANT, 0);
    class_addmethod(c, (method)dependencylist_getnamed, "getnamed", A_CANT, 0);
    class_addmethod(c, (method)dependencylist_funall, "funall", A_CANT, 0);
    class_addmethod(c, (method)dependencylist_buildcollective, "buildcollective", A_CANT, 0);
    class_addmethod(c, (method)dependencylist_buildtofile, "buildtofile", A_CANT, 0);
    // From here on come the messages a usage report can send, with typed arguments; the ones above
    // take C arguments and are registered as A_CANT.
    class_addmethod(c, (method)m_addfile, "addfile", A_LONG, A_SYM, A_LONG, 0);
    class_addmethod(c, (method)m_addfilename, "addfilename", A_LONG, A_SYM, 0);
    // Shares its handler with addfilename: both pass a name with folder 0, so the file is searched
    // for.
    class_addmethod(c, (method)m_addfilename, "addpathname", A_LONG, A_SYM, 0);
    class_addmethod(c, (method)m_nothing, "copyfolder", A_GIMME, 0);
    class_addmethod(c, (method)m_nothing, "makefolder", A_GIMME, 0);
    class_addmethod(c, (method)m_addpackage, "addpackage", A_SYM, A_SYM, 0);
    class_register(gensym("nobox"), c);
    s_list = c;
    for (const char* s : {"fileusage", "q09factoryexternal", "q09excludefromcollectives", "yes", "getsnapshotlist"}) gensym(s);
}

// Returns a list that is already filled. The fields must be set before the refresh, which takes
// over x->list as the previous list; being empty on this first run, it offers nothing to reuse.
KEL_API t_dependencylist* dependencylist_new(t_jpatcher* top) {
    if (!s_list) dependencylist_initclass();
    auto* x = (t_dependencylist*)object_alloc(s_list);
    if (!x) return nullptr;
    x->top = top;
    x->list = new std::vector<t_dependency*>;
    x->current = nullptr;
    x->fromfolder = 0;
    x->previous = nullptr;
    dependencylist_refresh(x);
    return x;
}

// Rebuilds the list from the live top patcher, so edits not yet saved are taken into account.
// Pointers obtained earlier through getindex or getnamed are invalid afterwards, as all old
// entries are freed.
KEL_API void dependencylist_refresh(t_dependencylist* x) {
    if (!x) return;
    x->previous = x->list;
    x->list = new std::vector<t_dependency*>;
    gather_patcher(x, x->top, gensym(""), 0);
    // Only now, because the gathering above reads the old entries to decide what it can carry
    // over.
    free_all(x->previous);
    x->previous = nullptr;
}

KEL_API long dependencylist_getsize(t_dependencylist* x) { return x ? (long)x->list->size() : 0; }

// The entry is lent, not handed over; an index out of range gives null.
KEL_API t_dependency* dependencylist_getindex(t_dependencylist* x, long index) {
    return x && index >= 0 && index < (long)x->list->size() ? (*x->list)[(size_t)index] : nullptr;
}

KEL_API t_dependency* dependencylist_getnamed(t_dependencylist* x, t_symbol* name, const t_fourcc* types, short count) {
    if (!x || !name) return nullptr;
    for (t_dependency* d : *x->list)
        if (name_matches(d, name, types, count)) return d;
    return nullptr;
}

// The callback must not add dependencies or refresh: either would change the vector this loop is
// walking.
KEL_API void dependencylist_funall(t_dependencylist* x, t_dependency_fn fn, void* data) {
    if (!x || !fn) return;
    for (t_dependency* d : *x->list) fn(d, data);
}

// The one way in for everything but packages. A name already listed only gains flags and a source;
// a new one is located, recorded and, unless told otherwise, investigated. Returns the entry, or
// null without a list or a name.
KEL_API t_dependency* dependencylist_adddependency(t_dependencylist* x, t_symbol* name, short folder, const t_fourcc* types,
                                                   short count, long flags, t_symbol* source, long noinvestigate) {
    if (!x || !name || !name->s_name[0]) return nullptr;
    // For a listed entry the folder argument has no effect: the location found the first time
    // stands.
    t_dependency* d = dependencylist_getnamed(x, name, types, count);
    if (!d) {
        char found[512];
        std::snprintf(found, sizeof found, "%s", name->s_name);
        t_fourcc type = 0;
        short at = folder;
        // Four cases in order: a given folder is taken as it is; a request that allows folders is
        // recorded unlocated, for investigate_folder to resolve; then comes the current document's
        // folder; last the search path.
        if (folder) {
            getfiletype(found, folder, &type);
        } else if (count > 0 && typelist_included(kFold, types, count)) {
            type = kFold;
        } else if (short def = path_getdefault(); def && path_resolvefile(found, def, &at) == 0 && at && found[0]) {
            // Beside the document being gathered first: relative lookups start there.
            getfiletype(found, at, &type);
        } else {
            // The attempt beside the document may have written to it. If the search fails as well,
            // the entry is still made, with folder and type 0, so a missing file shows up in the
            // list.
            at = 0;
            short vol = 0;
            t_fourcc t = 0;
            // A reported file of a kind the list does not name (a sound, an image) is still
            // found: a collective without it would not run.
            if (locatefile_extended(found, &vol, &t, types, count) == 0 ||
                (count > 0 && locatefile_extended(found, &vol, &t, nullptr, 0) == 0)) {
                at = vol;
                type = t;
            }
        }
        d = dependency_make(gensym(found), type, at);
        if (!d) return nullptr;
        // The date must be recorded before the investigation below, which compares it with the one
        // in the previous list.
        if (at && type != kFold) stat_file(file_posix(d->name, at), &d->moddate, &d->size);
        if (x->fromfolder) d->flags = DEPENDENCY_FLAG_FROMONLYFOLDER;
        // Listed before it is investigated, so that patchers which use each other come to an end:
        // if a.json needs b.json and b.json needs a.json, the second request for a.json finds this
        // entry and goes no deeper.
        x->list->push_back(d);
        if (!noinvestigate) investigate(x, d);
    }
    d->flags |= flags;
    // A single mention from outside a folder walk clears the mark for good, since a later walk
    // sets it only on new entries.
    if (!x->fromfolder) d->flags &= ~DEPENDENCY_FLAG_FROMONLYFOLDER;
    if (source && !has_source(d, source)) d->sources->push_back(source);
    return d;
}

// Only externals can be excluded. With bit 0 of flags set, those marked as factory externals are
// left out; those that ask to be excluded are left out regardless. The value must be exactly
// "yes", as symbols are compared.
KEL_API long dependencylist_isexcludedfromcollective(t_dependency* d, long flags) {
    if (!d || d->type != kExternal) return 0;
    t_symbol* yes = gensym("yes");
    if ((flags & 1) && classfilename_getproperty_forfile(d->name, d->path, gensym("q09factoryexternal")) == yes) return 1;
    return classfilename_getproperty_forfile(d->name, d->path, gensym("q09excludefromcollectives")) == yes;
}

// Counts what remains after leaving out excluded externals and folders that have a location.
KEL_API long dependencylist_getfilteredsize(t_dependencylist* x, long flags) {
    long n = 0;
    if (x)
        for (t_dependency* d : *x->list)
            if (!dependencylist_isexcludedfromcollective(d, flags) && !(d->type == kFold && d->path)) n++;
    return n;
}

// Adds the top patcher as JSON text, made from its live state and not from its file, then the
// files it depends on. The return value is 0 in every case, so it tells a caller nothing about
// what went in.
KEL_API long dependencylist_buildcollective(t_dependencylist* x, t_xpcoll* coll, long flags) {
    if (!x || !coll || !x->top) return 0;
    const uint32_t now = (uint32_t)path_unixtime_to1904((int64_t)std::time(nullptr));
    t_dictionary* d = dictionary_new();
    t_jsonwriter* w = jsonwriter_new();
    t_handle h = nullptr;
    if (d && w && jpatcher_appendtodictionary(x->top, d) == KEL_ERR_NONE && jsonwriter_writedictionary(w, d) == KEL_ERR_NONE &&
        jsonwriter_getoutput(w, &h) == KEL_ERR_NONE && h) {
        // From here the handle is freed by this function and not along with the writer, which is
        // released further down.
        jsonwriter_detachoutput(w, 1);
        sysmem_resizehandle(h, (long)std::strlen(*h));   // the text without its terminator
        // The entry is named after the patcher's file, or failing that its name, then its title.
        t_symbol* entry = object_attr_getsym(x->top, gensym("filename"));
        if (!entry || !entry->s_name[0]) entry = jpatcher_get_name(x->top);
        if (!entry || !entry->s_name[0]) entry = jpatcher_get_title(x->top);
        xpcoll_addhandle(coll, h, entry ? entry->s_name : "patcher", KEL_FOURCC('J', 'S', 'O', 'N'), 0, 0, 17, now);
        sysmem_freehandle(h);
    }
    if (w) object_free((t_object*)w);
    if (d) object_free((t_object*)d);
    // Every located file it needs goes in under its own name and type, so that the
    // collective runs where none of them is on disk.
    for (t_dependency* dep : *x->list) {
        // Entries without a location have nothing to copy, and folders and packages are not files
        // themselves; the contents of a folder have entries of their own.
        if (!dep->path || dep->type == kFold || dep->type == kPackage || dependencylist_isexcludedfromcollective(dep, flags))
            continue;
        t_filehandle* f = nullptr;
        // A file that can't be opened is passed over, and the rest still go in.
        if (path_opensysfile(dep->name->s_name, dep->path, &f, PATH_READ_PERM) != 0 || !f) continue;
        xpcoll_addfilehandle(coll, dep->name->s_name, f, dep->type, (uint32_t)path_unixtime_to1904((int64_t)dep->moddate), 0);
        sysfile_close(f);
    }
    if ((flags & 2) && !xpcoll_haslowpriority(coll)) {
        // Allocated once and kept for later builds, which is why it is not freed here.
        static t_handle filler = sysmem_newhandleclear(16);
        if (filler) xpcoll_addhandle(coll, filler, "fff888aaakkkeee", KEL_FOURCC('b', 'J', 'A', 'M'), 0, 0, 32, now);
        cpost("adding the fake data thingie\n");
    }
    return 0;
}

KEL_API long dependencylist_buildtofile(t_dependencylist*) { return -1; }

} // extern "C"
