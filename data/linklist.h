// Ordered lists of pointers with a lock of their own. By default a list frees its
// items (kernel objects) when they are deleted or the list is freed; flags change
// that (OBJ_FLAG_*: 1/2 not owned, 4 freed with sysmem_freeptr).
#ifndef KEL_DATA_LINKLIST_H
#define KEL_DATA_LINKLIST_H

#include "kernel/kel.h"

KEL_BEGIN_C

typedef struct _linklist t_linklist;

typedef long (*t_linklist_fn)(void* item, void* arg);        // funall, findfirst, prune
typedef long (*t_linklist_cmp)(void* a, void* b);            // nonzero when a goes before b

enum { LINKLIST_PRUNE_CHUCK = 0x1 };   // linklist_prune: unlink only, never free

KEL_API void linklist_initclass(void);
KEL_API t_linklist* linklist_new(void);
// With a nonzero argument the list takes no lock at all: its user guards it.
KEL_API t_linklist* linklist_new_readonly(long readonly);
// With 1, readers no longer take the lock.
KEL_API void linklist_readonly(t_linklist* x, long readonly);
KEL_API void linklist_flags(t_linklist* x, long flags);
KEL_API long linklist_getflags(t_linklist* x);
// Per-item flags; 1: the list does not free this item.
KEL_API t_kel_err linklist_objptrflags(t_linklist* x, void* item, long flags);

// Adding. append answers the new count, insertindex the index used; -1 on failure.
KEL_API t_atom_long linklist_append(t_linklist* x, void* item);
// Appends unless the list already holds the item; the new count, or -1 when held or on failure.
KEL_API t_atom_long linklist_append_unique(t_linklist* x, void* item);
KEL_API t_atom_long linklist_insertindex(t_linklist* x, void* item, long index);
KEL_API t_atom_long linklist_insert_sorted(t_linklist* x, void* item, t_linklist_cmp cmp);
KEL_API t_atom_long linklist_insertbeforeobjptr(t_linklist* x, void* item, void* existing);
KEL_API t_atom_long linklist_insertafterobjptr(t_linklist* x, void* item, void* existing);

// Reading.
KEL_API void* linklist_getindex(t_linklist* x, long index);
KEL_API t_atom_long linklist_getsize(t_linklist* x);
// The item after (before) the given one through out, null at the end or when absent;
// 0 when the item was found, else -1. Remembers the place, so walking is cheap.
KEL_API t_kel_err linklist_next(t_linklist* x, void* item, void** out);
KEL_API t_kel_err linklist_prev(t_linklist* x, void* item, void** out);
KEL_API t_kel_err linklist_last(t_linklist* x, void** out);
KEL_API t_atom_long linklist_objptr2index(t_linklist* x, void* item);
KEL_API t_atom_long linklist_findfirst(t_linklist* x, void** out, t_linklist_fn test, void* arg);
// A new list (not owning its items) of every item the test accepts.
KEL_API void linklist_findall(t_linklist* x, t_linklist** out, t_linklist_fn test, void* arg);
// Copies at most max items into array; answers how many.
KEL_API t_atom_long linklist_makearray(t_linklist* x, void** array, long max);
KEL_API long linklist_isiterating(t_linklist* x);

// Removing. chuck* never free the item; delete* free it as the list frees its items.
KEL_API t_atom_long linklist_chuckindex(t_linklist* x, long index);
KEL_API t_kel_err linklist_chuckobject(t_linklist* x, void* item);
KEL_API t_atom_long linklist_deleteindex(t_linklist* x, long index);
KEL_API t_kel_err linklist_deleteobject(t_linklist* x, void* item);
KEL_API void linklist_clear(t_linklist* x);
// Frees the list without its items; null is ignored.
KEL_API void linklist_chuck(t_linklist* x);
// Removes every item for which fn answers nonzero; answers how many went.
KEL_API t_atom_long linklist_prune(t_linklist* x, t_linklist_fn fn, void* arg, long flags);

// Walking, in order. Items may be removed (by the callback too) during a walk;
// the lock is not held while a callback runs.
KEL_API void linklist_funall(t_linklist* x, t_linklist_fn fn, void* arg);
KEL_API t_atom_long linklist_funall_break(t_linklist* x, t_linklist_fn fn, void* arg);
KEL_API void linklist_methodall(t_linklist* x, t_symbol* s, void* p1, void* p2, void* p3, void* p4);
KEL_API void linklist_methodall_imp(t_linklist* x, t_symbol* s, void* p1, void* p2, void* p3, void* p4, void* p5,
                                    void* p6, void* p7, void* p8);

// Order.
KEL_API void linklist_sort(t_linklist* x, t_linklist_cmp cmp);
KEL_API long linklist_issorted(t_linklist* x, t_linklist_cmp cmp);
KEL_API void linklist_reverse(t_linklist* x);
// Moves item just after (before) other; answers item, or null when either is
// missing or both are the same.
KEL_API void* linklist_moveafterobjptr(t_linklist* x, void* item, void* other);
KEL_API void* linklist_movebeforeobjptr(t_linklist* x, void* item, void* other);
// Puts newitem where olditem was; olditem is not freed. 0, or -1 when absent.
KEL_API t_kel_err linklist_substitute(t_linklist* x, void* olditem, void* newitem);

// Moves every item n places on (negative: back), the end wrapping to the front.
KEL_API void linklist_rotate(t_linklist* x, long n);
// A random order.
KEL_API void linklist_shuffle(t_linklist* x);
// Exchanges the items at two indexes; -1 when either is outside the list.
KEL_API t_kel_err linklist_swap(t_linklist* x, long a, long b);
// fn on the item at the index (its answer, 0 when there is none), an untyped method on it.
KEL_API t_atom_long linklist_funindex(t_linklist* x, long index, t_linklist_fn fn, void* arg);
KEL_API void* linklist_methodindex(t_linklist* x, t_atom_long index, t_symbol* s, ...);
// A test for linklist_findfirst and its relatives: the item is arg.
KEL_API long linklist_match(void* item, void* arg);
KEL_END_C

#endif
