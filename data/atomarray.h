// Atom arrays and string objects: the list and text values that dictionaries hold.
#ifndef KEL_DATA_ATOMARRAY_H
#define KEL_DATA_ATOMARRAY_H

#include "kernel/kel.h"

KEL_BEGIN_C

enum { ATOMARRAY_FLAG_FREECHILDREN = 0x1 };  // free the objects of object atoms with the array

typedef struct _atomarray {
    t_object ob;
    long ac;
    t_atom* av;
    long flags;
    long capacity;
} t_atomarray;

typedef struct _string {
    t_object ob;
    char* s_text;      // always zero-terminated once made
    long s_size;       // bytes allocated for s_text
} t_string;

KEL_API void atomarray_initclass(void);
KEL_API t_atomarray* atomarray_new(long ac, const t_atom* av);
KEL_API void atomarray_flags(t_atomarray* x, long flags);
KEL_API long atomarray_getflags(t_atomarray* x);
KEL_API t_kel_err atomarray_setatoms(t_atomarray* x, long ac, const t_atom* av);
KEL_API t_kel_err atomarray_getatoms(t_atomarray* x, long* ac, t_atom** av);
KEL_API t_kel_err atomarray_copyatoms(t_atomarray* x, long* ac, t_atom** av);
KEL_API t_atom_long atomarray_getsize(t_atomarray* x);
KEL_API t_kel_err atomarray_getindex(t_atomarray* x, long index, t_atom* av);
KEL_API t_kel_err atomarray_setindex(t_atomarray* x, long index, const t_atom* av);
KEL_API void atomarray_appendatom(t_atomarray* x, const t_atom* a);
KEL_API void atomarray_appendatoms(t_atomarray* x, long ac, const t_atom* av);
KEL_API void atomarray_insertatom(t_atomarray* x, const t_atom* a);
KEL_API void atomarray_chuckindex(t_atomarray* x, long index);
KEL_API void atomarray_shift(t_atomarray* x, long index, long direction);
KEL_API void atomarray_clear(t_atomarray* x);
KEL_API t_atomarray* atomarray_duplicate(t_atomarray* x);
KEL_API void atomarray_funall(t_atomarray* x, method fun, void* arg);
// Takes over ac atoms without copying; av must come from sysmem_newptr (internal fast path).
KEL_API t_atomarray* atomarray_new_adopt(long ac, t_atom* av);

KEL_API void string_initclass(void);
KEL_API t_string* string_new(const char* text);
KEL_API const char* string_getptr(t_string* x);
KEL_API void string_reserve(t_string* x, long numbytes);
KEL_API void string_append(t_string* x, const char* text);
KEL_API void string_chop(t_string* x, long numchars);
KEL_API void string_clear(t_string* x);

// Kind tests used by every container.
KEL_API long atomisatomarray(const t_atom* a);
KEL_API long atomisstring(const t_atom* a);
KEL_API long atomisdictionary(const t_atom* a);
KEL_API long object_isatomarray(void* x);
KEL_API long object_isstring(void* x);
KEL_API long object_isdictionary(void* x);
KEL_API void* atom_getobjclass(const t_atom* a, t_symbol* classname);

KEL_END_C

#endif
