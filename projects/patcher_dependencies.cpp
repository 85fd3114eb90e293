// What a top patcher's computed dependencies give it: the list itself (made on the
// patcher's first request, refreshed while it has unsaved changes), its dump, the
// collective built from it, and the document's "dependency_cache". The patcher reaches
// these through its hooks; the application's start-up connects them.
#include "projects/kel_dependencylist.h"

#include "data/dictionary.h"
#include "data/linklist.h"
#include "files/kel_collective.h"
#include "files/kel_fileformat.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_patcherwalk.h"
#include "patcher/patcher_deps.h"
#include "projects/kel_classfile.h"
#include "projects/kel_project.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The object's subpatchers one after the other (the index moves on).
t_jpatcher* next_subpatcher(t_object* o, long* index) {
    void* r = object_subpatcher(o, index, nullptr);
    return r && jpatcher_is_patcher(r) ? (t_jpatcher*)r : nullptr;
}

} // namespace

namespace {
// The computed lists of the patchers, made on first request.
std::unordered_map<t_jpatcher*, t_dependencylist*>& computed() {
    static std::unordered_map<t_jpatcher*, t_dependencylist*> m;
    return m;
}

void dump_all(t_dependencylist* list) {
    long n = dependencylist_getsize(list);
    post("dependencies: %ld total\n", n);
    for (long i = 0; i < n; ++i) {
        t_dependency* d = dependencylist_getindex(list, i);
        post("  name=%s\n", d->name->s_name);
        post("    type=%lld\n", (long long)d->type);
        std::string flags = "    flags=";
        if (d->flags & DEPENDENCY_FLAG_EXPLICIT) flags += "DEPENDENCY_FLAG_EXPLICIT";
        if (d->flags & DEPENDENCY_FLAG_FROMONLYFOLDER) flags += ", DEPENDENCY_FLAG_FROMONLYFOLDER";
        post("%s\n", flags.c_str());
        std::time_t t = (std::time_t)d->moddate;
        std::tm tm{};
        localtime_r(&t, &tm);
        post("    diskfilemodtime=%.4d-%.2d-%.2d %.2d:%.2d:%.2d\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
             tm.tm_min, tm.tm_sec);
        post("    diskfilesize=%ld\n", (long)d->size);
        std::string sources = "    sources=[";
        for (size_t k = 0; k < d->sources->size(); ++k) sources += (k ? ", " : "") + std::string((*d->sources)[k]->s_name);
        post("%s]\n", sources.c_str());
    }
}

// A collective of the patcher and every file it needs, where the person chooses.
void build_collective(t_jpatcher* p) {
    t_dependencylist* list = dependencylist_new(p);
    if (!list) return;
    char name[MAX_PATH_CHARS] = "";
    t_symbol* f = p->filename && p->filename->s_name[0] ? p->filename : gensym("Untitled");
    std::string base = f->s_name;
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    short folder = 0;
    t_fourcc type = KEL_FOURCC('k', 'l', '@', 'c');
    const t_fourcc types[2] = {KEL_FOURCC('k', 'l', '@', 'c'), KEL_FOURCC('A', 'P', 'P', 'L')};
    // The suffix the formats know collectives by, so the file opens as one wherever it goes.
    std::snprintf(name, sizeof name, "%s%s", base.c_str(), fileformat_typetofirstsuffix(types[0])->s_name);
    constexpr t_fourcc cbld = KEL_FOURCC('c', 'b', 'l', 'd');   // the folder the last build went to
    dialog_setkey(cbld);
    saveas_autoextension(1);
    saveas_setselectedtype(types[0]);
    if (saveasdialog_extended(name, &folder, &type, types, 2) == 0) {
        t_xpcoll* coll = nullptr;
        if (xpcoll_beginwrite(name, folder, &coll) == 0 && coll) {
            dependencylist_buildcollective(list, coll, 0);
            if (xpcoll_endwrite(coll) != 0) error("%s: the collective could not be written", name);
        } else {
            error("%s: the collective could not be written", name);
        }
    }
    object_free(list);
}
} // namespace

KEL_API t_object* jpatcher_getdependencylist(t_jpatcher* p) {
    if (!p) return nullptr;
    auto& m = computed();
    auto it = m.find(p);
    if (it == m.end()) return (t_object*)(m[p] = dependencylist_new(p));
    if (jpatcher_getdirty(p)) dependencylist_refresh(it->second);
    return (t_object*)it->second;
}

void jpatcher_dumpdependencylist(t_jpatcher* p) {
    if (auto* list = (t_dependencylist*)jpatcher_getdependencylist(p)) dump_all(list);
}

void jpatcher_builddependencycollective(t_jpatcher* p) {
    if (p) build_collective(p);
}

KEL_API void jpatcher_cleardependencylist(t_jpatcher* p) {
    auto& m = computed();
    auto it = m.find(p);
    if (it == m.end()) return;
    if (it->second) object_free(it->second);
    m.erase(it);
}

namespace {
constexpr t_fourcc kExternal = KEL_FOURCC('i', 'L', 'a', 'X');

t_symbol* external_file(t_object* o) { return gensym((std::string(object_classname(o)->s_name) + ".klo").c_str()); }

// Classes seen once each, so that a class met again in a subpatcher adds nothing.
void collect_externals(t_jpatcher* p, t_linklist* list, std::vector<t_class*>& seen) {
    static t_symbol* const box = gensym("box");
    static t_symbol* const yes = gensym("yes");
    static t_symbol* const factory = gensym("q09factoryexternal");
    static t_symbol* const excluded = gensym("q09excludefromcollectives");
    if (!p || object_attr_getsym(p, gensym("classnamespace")) != box) return;
    // In the order the boxes were made (the box list runs from the front-most).
    for (t_jbox* b = jpatcher_get_lastobject(p); b; b = jbox_get_prevobject(b)) {
        t_object* o = jbox_get_object(b);
        if (!o) continue;
        t_class* c = object_class(o);
        if (c && class_getpath(c) && std::find(seen.begin(), seen.end(), c) == seen.end()) {
            seen.push_back(c);
            // The bundle's properties, by the file name the dependency list gives the external.
            t_symbol* file = external_file(o);
            short at = class_getpath(c);
            if (classfilename_getproperty_forfile(file, at, factory) != yes &&
                classfilename_getproperty_forfile(file, at, excluded) != yes)
                linklist_append(list, o);
        }
        long index = 0;
        for (int guard = 0; guard < 4096; guard++) {
            t_jpatcher* sub = next_subpatcher(o, &index);
            if (!sub) break;
            collect_externals(sub, list, seen);
        }
    }
}

} // namespace

KEL_API void jpatcher_unique3rdpartyexternslist(t_jpatcher* p, t_linklist* list) {
    if (!p || !list) return;
    std::vector<t_class*> seen;
    collect_externals(p, list, seen);
}

KEL_API void jpatcher_doappenddependencycachetodictionary(t_jpatcher* p, t_dictionary* d, long filter) {
    if (!p || !d || p->box) return;
    std::vector<t_atom> entries;
    if (auto* list = (t_dependencylist*)jpatcher_getdependencylist(p)) {
        for (long i = 0, n = dependencylist_getsize(list); i < n; ++i) {
            t_dependency* dep = dependencylist_getindex(list, i);
            if (!dep || !dep->path) continue;
            if (filter && !(dep->flags & DEPENDENCY_FLAG_EXPLICIT) && !(dep->type && dep->type != kExternal)) continue;
            t_dictionary* e = kelpatch::dependency_entry(dep->name, dep->type);
            if (!e) continue;
            char full[MAX_PATH_CHARS] = "", conformed[MAX_PATH_CHARS] = "";
            if (dep->path < 0 && path_topathname(dep->path, "", full) == 0 &&
                path_nameconform(full, conformed, 0, PATH_TYPE_DATABASE) == 0 && conformed[0])
            {
                dictionary_appendstring(e, gensym("bootpath"), conformed);
                // A device saved elsewhere finds the file again from its own folder.
                char rel[MAX_PATH_CHARS] = "", posix[MAX_PATH_CHARS] = "";
                short base = jpatcher_get_relativebase(p);
                if (base && std::strncmp(conformed, "Q09:/", 5) != 0 && std::strncmp(conformed, "q09:/", 5) != 0 &&
                    path_toposix(dep->path, posix) == 0 && path_torelativepath(base, posix, rel) == 0 && rel[0])
                    dictionary_appendstring(e, gensym("patcherrelativepath"), rel);
            }
            if (!(dep->flags & (DEPENDENCY_FLAG_EXPLICIT | DEPENDENCY_FLAG_FROMONLYFOLDER)))
                dictionary_appendlong(e, gensym("implicit"), 1);
            kelpatch::push_object(entries, e);
        }
    }
    if (object_attr_getsym(p, gensym("classnamespace")) == gensym("box")) {
        t_linklist* externs = linklist_new();
        linklist_flags(externs, OBJ_FLAG_REF);
        jpatcher_unique3rdpartyexternslist(p, externs);
        for (long i = 0, n = (long)linklist_getsize(externs); i < n; ++i) {
            auto* o = (t_object*)linklist_getindex(externs, i);
            kelpatch::push_object(entries, kelpatch::dependency_entry(external_file(o), kExternal));
        }
        object_free(externs);
    }
    kelpatch::put_object_array(d, gensym("dependency_cache"), entries);
}
