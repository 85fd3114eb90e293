// The search-path slots the File Preferences window edits: a slot provider's, through the
// "pathslot_*" messages it answers, or the application's own (the search path's preference
// slots; 1 to 4 are Kel's and read-only).
#include "files/kel_pathslot.h"

#include "files/kel_path.h"

#include <cstdio>
#include <cstring>

namespace {

t_symbol* S(const char* s) { return gensym(s); }
t_symbol* none() { return gensym("<none>"); }
bool provided(t_object* p, const char* sel) { return p && object_valid(p) && zgetfn(p, S(sel)); }
void* ask(t_object* p, const char* sel, void* a = nullptr, void* b = nullptr, void* c = nullptr, void* d = nullptr,
          void* e = nullptr) {
    return object_method(p, S(sel), a, b, c, d, e);
}
void* num(long n) { return (void*)(intptr_t)n; }
// A provider answers a query either through the out argument it is handed or as its result.
t_symbol* ask_symbol(t_object* p, const char* sel, long slot) {
    if (!provided(p, sel)) return nullptr;
    t_symbol* out = nullptr;
    void* r = ask(p, sel, num(slot), &out);
    return out ? out : (t_symbol*)r;
}

} // namespace

// ---- the slot operations ----

KEL_API t_symbol* pathslot_getname(t_object* provider, long slot) {
    if (provider) return ask_symbol(provider, "pathslot_getname", slot);
    t_symbol* label = nullptr;
    path_getpreflabel(slot, &label);
    return label;
}

KEL_API void pathslot_setname(t_object* provider, long slot, t_symbol* name) {
    if (provider) {
        if (provided(provider, "pathslot_setname")) ask(provider, "pathslot_setname", num(slot), name);
        return;
    }
    t_symbol* path = nullptr;
    long flags = 0;
    path_getprefstring(1, slot, &path);
    path_getprefflags(slot, &flags);
    path_setprefstring(1, slot, path, flags, name);
}

KEL_API t_symbol* pathslot_getpath(t_object* provider, long slot) {
    if (provider) return ask_symbol(provider, "pathslot_getpath", slot);
    t_symbol* path = nullptr;
    path_getprefstring(1, slot, &path);
    return path;
}

KEL_API long pathslot_setpath(t_object* provider, long slot, t_symbol* path) {
    if (provider)
        return provided(provider, "pathslot_setpath") ? (long)(intptr_t)ask(provider, "pathslot_setpath", num(slot), path) : -1;
    t_symbol* old = pathslot_getpath(nullptr, slot);
    long flags = pathslot_getflags(nullptr, slot);
    path_setprefstring(1, slot, path ? path : none(), flags, pathslot_getname(nullptr, slot));
    // Compared as stored, so one folder written two ways is the same folder.
    t_symbol* now = pathslot_getpath(nullptr, slot);
    if (old == now) return 0;
    if (old && old != none()) path_removenamed(old->s_name);
    return now && now != none() ? path_addnamed(1, now->s_name, flags & 1) : 0;
}

KEL_API long pathslot_getflags(t_object* provider, long slot) {
    if (provider) {
        if (!provided(provider, "pathslot_getflags")) return 0;
        long out = -1;
        void* r = ask(provider, "pathslot_getflags", num(slot), &out);
        return out != -1 ? out : (long)(intptr_t)r;
    }
    long flags = 0;
    path_getprefflags(slot, &flags);
    return flags;
}

KEL_API void pathslot_setflags(t_object* provider, long slot, long flags) {
    if (provider) {
        if (provided(provider, "pathslot_setflags")) ask(provider, "pathslot_setflags", num(slot), num(flags));
        return;
    }
    long old = pathslot_getflags(nullptr, slot);
    t_symbol* path = pathslot_getpath(nullptr, slot);
    path_setprefstring(1, slot, path, flags, pathslot_getname(nullptr, slot));
    if (old == flags || !path || path == none()) return;
    // The folder's subfolders join or leave the search path with the new flag.
    path_removenamed(path->s_name);
    path_addnamed(1, path->s_name, flags & 1);
}

KEL_API long pathslot_isreadonly(t_object* provider, long slot) {
    if (provider) return provided(provider, "pathslot_isreadonly") ? (long)(intptr_t)ask(provider, "pathslot_isreadonly", num(slot)) : 1;
    return slot < 5;
}

KEL_API long pathslot_getprefsize(t_object* provider) {
    if (provider) return provided(provider, "pathslot_getprefsize") ? (long)(intptr_t)ask(provider, "pathslot_getprefsize") : 0;
    // Kel's four slots are always there, so a person's first added slot is the fifth.
    long n = path_getprefsize(1);
    return n < 4 ? 4 : n;
}

KEL_API void pathslot_addslot(t_object* provider, long slot, t_symbol* path, long flags, t_symbol* label, long readonly) {
    if (provider) {
        if (provided(provider, "pathslot_addslot"))
            ask(provider, "pathslot_addslot", num(slot), path, num(flags), label, num(readonly));
        return;
    }
    char name[64];
    std::snprintf(name, sizeof name, "userpath_%ld", slot);
    path_setprefstring(1, slot, path ? path : none(), flags, label ? label : gensym(name));
}

KEL_API void pathslot_removeslot(t_object* provider, long slot) {
    if (provided(provider, "pathslot_removeslot")) ask(provider, "pathslot_removeslot", num(slot));
}

KEL_API t_handle pathslot_listpaths(t_object* provider) {
    if (provider) return provided(provider, "pathslot_listpaths") ? (t_handle)ask(provider, "pathslot_listpaths") : nullptr;
    return path_tobuffer(path_getlist(PATHLIST_SEARCH));
}

