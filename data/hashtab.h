// Hash tables keyed by pointer values (symbols, small integer ids, object pointers).
// Each table owns its values as its flags say (OBJ_FLAG_*: 0 freed with object_free,
// 1/2 not owned, 4 freed with sysmem_freeptr) and has one lock of its own.
#ifndef KEL_DATA_HASHTAB_H
#define KEL_DATA_HASHTAB_H

#include "kernel/kel.h"

KEL_BEGIN_C

#define HASHTAB_DEFAULT_SLOTS 59

enum {
    HASHTAB_FLAG_ADD_NEW = 0x20000000,   // hashtab_storeflags: add an entry even when the key exists
};

typedef struct _hashtab t_hashtab;

// The record handed to hashtab_funall and its relatives.
typedef struct _hashtab_entry {
    t_symbol* key;
    t_object* value;
    long flags;
    t_hashtab* parent;
} t_hashtab_entry;

typedef void (*t_hashtab_fn)(t_hashtab_entry* entry, void* arg);
// Nonzero when a goes before b.
typedef long (*t_hashtab_cmp)(t_hashtab_entry* a, t_hashtab_entry* b);

KEL_API void hashtab_initclass(void);
KEL_API t_hashtab* hashtab_new(long slotcount);
KEL_API t_kel_err hashtab_store(t_hashtab* x, t_symbol* key, t_object* value);
KEL_API t_kel_err hashtab_storeflags(t_hashtab* x, t_symbol* key, t_object* value, long flags);
KEL_API t_kel_err hashtab_storelong(t_hashtab* x, t_symbol* key, t_atom_long value);
KEL_API t_kel_err hashtab_storesym(t_hashtab* x, t_symbol* key, t_symbol* value);
// Replaces an existing value without freeing it.
KEL_API t_kel_err hashtab_store_safe(t_hashtab* x, t_symbol* key, t_object* value);
KEL_API t_kel_err hashtab_lookup(t_hashtab* x, t_symbol* key, t_object** value);
// Leaves *value as given when the key is absent.
KEL_API t_kel_err hashtab_lookuplong(t_hashtab* x, t_symbol* key, t_atom_long* value);
KEL_API t_kel_err hashtab_lookupsym(t_hashtab* x, t_symbol* key, t_symbol** value);
KEL_API t_kel_err hashtab_lookupflags(t_hashtab* x, t_symbol* key, t_object** value, long* flags);
KEL_API t_kel_err hashtab_delete(t_hashtab* x, t_symbol* key);
KEL_API t_kel_err hashtab_chuckkey(t_hashtab* x, t_symbol* key);
// Frees the table without its values.
KEL_API t_kel_err hashtab_chuck(t_hashtab* x);
KEL_API t_kel_err hashtab_clear(t_hashtab* x);
KEL_API void hashtab_flags(t_hashtab* x, long flags);
KEL_API long hashtab_getflags(t_hashtab* x);
KEL_API t_kel_err hashtab_keyflags(t_hashtab* x, t_symbol* key, long flags);
KEL_API long hashtab_getkeyflags(t_hashtab* x, t_symbol* key);
KEL_API void hashtab_readonly(t_hashtab* x, long readonly);
KEL_API t_kel_err hashtab_funall(t_hashtab* x, t_hashtab_fn fn, void* arg);
KEL_API t_kel_err hashtab_funall_sorted(t_hashtab* x, t_hashtab_fn fn, void* arg, t_hashtab_cmp cmp);
KEL_API t_kel_err hashtab_methodall_imp(t_hashtab* x, t_symbol* s, void* p1, void* p2, void* p3, void* p4, void* p5,
                                        void* p6, void* p7, void* p8);
// Keys in slot order: a new array the caller frees with sysmem_freeptr, or the caller's
// array when *count already gives its capacity and *keys is not null.
KEL_API t_kel_err hashtab_getkeys(t_hashtab* x, long* count, t_symbol*** keys);
KEL_API t_atom_long hashtab_getsize(t_hashtab* x);
KEL_API long hashtab_getslotcount(t_hashtab* x);
KEL_API void hashtab_print(t_hashtab* x);

// The value of the first entry the test accepts (nonzero), in slot order; -1 when none.
typedef long (*t_hashtab_findfn)(t_hashtab_entry* entry, void* arg);
KEL_API t_kel_err hashtab_findfirst(t_hashtab* x, void** out, t_hashtab_findfn test, void* arg);
// The entry of the key as hashtab_funall hands it.
KEL_API t_kel_err hashtab_lookupentry(t_hashtab* x, t_symbol* key, t_hashtab_entry* out);
// An untyped method on every value that is an object; fn on every value.
KEL_API t_kel_err hashtab_methodall(t_hashtab* x, t_symbol* s, ...);
typedef void (*t_hashtab_objfn)(t_object* value, void* arg);
KEL_API t_kel_err hashtab_objfunall(t_hashtab* x, t_hashtab_objfn fn, void* arg);

// An object holding a symbol (and a word of flags and one of the caller's), for lists
// of names; symobject_linklist_match tests one against a symbol in linklist_findfirst.
typedef struct _symobject {
    t_object ob;
    t_symbol* sym;
    long flags;
    void* thing;
} t_symobject;
KEL_API t_symobject* symobject_new(t_symbol* sym);

// Each attribute attribute held in the table (keyed by its name) is copied onto a.
KEL_API t_kel_err object_attrhash_apply(t_attr* a, t_hashtab* table);
KEL_API long symobject_linklist_match(void* item, void* sym);
KEL_END_C

#endif
