// Walking patchers: the subpatchers an object holds and every patcher the windows show.
#include "patcher/kel_patcherwalk.h"

#include "data/hashtab.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"

namespace {
t_symbol* sym(const char* s) { return gensym(s); }
} // namespace

// The index is the caller's cursor: it goes to the object's "subpatcher" method and rises by one
// after the call, so a caller starts at 0 and asks again until null comes back. Without such a
// method the cursor stays put.
KEL_API t_object* object_subpatcher(t_object* x, long* index, void* arg) {
    if (!x || !index) return nullptr;
    t_messlist_entry* m = getml(x, sym("subpatcher"));
    if (!m || !m->m_fun) return nullptr;
    t_object* result = nullptr;
    // A method declared with A_GIMMEBACK takes atoms and answers through rv, so it needs the typed
    // call; calling its pointer with plain C arguments would pass it the wrong ones.
    if (m->m_type[0] == A_GIMMEBACK) {
        t_atom a, rv;
        atom_setlong(&a, *index);
        atom_setobj(&rv, nullptr);
        if (object_method_typed(x, sym("subpatcher"), 1, &a, &rv) == 0 && atom_gettype(&rv) == A_OBJ)
            result = (t_object*)atom_getobj(&rv);
    } else {
        result = (t_object*)((void* (*)(t_object*, long, void*))m->m_fun)(x, *index, arg);
    }
    ++*index;
    return result;
}

namespace {
struct EachState {
    t_patcher_eachfn fn;
    void* arg;
    t_hashtab* visited;
};
} // namespace

long patcher_doeachdo(t_object* patcher, void* state) {
    auto* st = (EachState*)state;
    t_object* current = patcher;
    long index = 0;
    t_object* sub = object_subpatcher(current, &index, st->arg);
    while (sub) {
        if (sub != current) {
            if (auto* parent = (t_object*)object_attr_getobj(current, sym("patcher"))) current = parent;
        }
        bool skip = false;
        if (sub == current)
            skip = object_method(sub, sym("getvnewobj")) != nullptr || object_method(sub, sym("getparent")) != nullptr;
        if (!skip) {
            long stop = 0;
            // stop goes in by address: a traversal that sets it nonzero ends this loop too.
            object_method(sub, sym("traverseunique"), (void*)st->fn, st->arg, (void*)st->visited, (void*)&stop);
            if (stop) break;
        }
        sub = object_subpatcher(current, &index, st->arg);
    }
    return 0;
}

KEL_API void patcher_eachdo(t_patcher_eachfn fn, void* arg) {
    t_class* c = class_findbyname(sym("nobox"), sym("jwind"));
    if (!c) return;
    t_messlist_entry* iterate = class_mess(c, sym("iterate"));
    if (!iterate || !iterate->m_fun) return;
    EachState st{fn, arg, hashtab_new(0)};
    // One table serves the whole walk, shared by what the windows iterate. OBJ_FLAG_REF makes it
    // hold plain references, so freeing it leaves the patchers alone.
    hashtab_flags(st.visited, OBJ_FLAG_REF);
    ((void (*)(long (*)(t_object*, void*), void*))iterate->m_fun)(patcher_doeachdo, &st);
    object_free(st.visited);
}
