// Typed calls in every shape: a message built from one value, from an array of
// values, from text, a message buffer, an attribute's value, another object's value
// or letters and values, sent to an object (object_method_*), given to a method
// directly (call_method_*) or given to a constructor (object_new_*). Each goes the
// one typed road (object_method_typed), so wrong kinds are refused with the kernel's
// errors. Arrays of atoms to and from arrays of C values.
#ifndef KEL_TYPEDCALLS_H
#define KEL_TYPEDCALLS_H

#include <stdarg.h>
#include "kernel/kel_types.h"

KEL_BEGIN_C

struct _messlist_entry;
struct _binbuf;

// ---- a message to an object; rv receives a reply (may be null) ----
KEL_API t_kel_err object_method_char(void* x, t_symbol* s, unsigned char v, t_atom* rv);
KEL_API t_kel_err object_method_long(void* x, t_symbol* s, t_atom_long v, t_atom* rv);
KEL_API t_kel_err object_method_float(void* x, t_symbol* s, float v, t_atom* rv);
KEL_API t_kel_err object_method_double(void* x, t_symbol* s, double v, t_atom* rv);
KEL_API t_kel_err object_method_sym(void* x, t_symbol* s, t_symbol* v, t_atom* rv);
KEL_API t_kel_err object_method_obj(void* x, t_symbol* s, t_object* v, t_atom* rv);
KEL_API t_kel_err object_method_char_array(void* x, t_symbol* s, long ac, const unsigned char* av, t_atom* rv);
KEL_API t_kel_err object_method_long_array(void* x, t_symbol* s, long ac, const t_atom_long* av, t_atom* rv);
KEL_API t_kel_err object_method_float_array(void* x, t_symbol* s, long ac, const float* av, t_atom* rv);
KEL_API t_kel_err object_method_double_array(void* x, t_symbol* s, long ac, const double* av, t_atom* rv);
KEL_API t_kel_err object_method_sym_array(void* x, t_symbol* s, long ac, t_symbol* const* av, t_atom* rv);
KEL_API t_kel_err object_method_obj_array(void* x, t_symbol* s, long ac, t_object* const* av, t_atom* rv);
// The atoms of the buffer as one message.
KEL_API t_kel_err object_method_binbuf(void* x, t_symbol* s, struct _binbuf* b, t_atom* rv);
// The value of the attribute attrname of obj.
KEL_API t_kel_err object_method_attrval(void* x, t_symbol* s, void* obj, t_symbol* attrname, t_atom* rv);
// obj's own value ("getvalueof").
KEL_API t_kel_err object_method_objval(void* x, t_symbol* s, void* obj, t_atom* rv);
// Atoms from letters and values as atom_setformat reads them.
KEL_API t_kel_err object_method_format(void* x, t_symbol* s, t_atom* rv, const char* fmt, ...);
// Calls the record's function on x with the atoms converted by the record's kinds (a
// list or reply record gets them as they are); a code-only record is refused.
KEL_API t_kel_err object_method_typedfun(void* x, struct _messlist_entry* m, t_symbol* s, long ac, t_atom* av,
                                         t_atom* rv);

// ---- the same given to a function that takes (x, s, ac, av, rv) ----
typedef t_kel_err (*t_typed_method)(void* x, t_symbol* s, long ac, t_atom* av, t_atom* rv);
KEL_API t_kel_err call_method_typed(method m, void* x, t_symbol* s, long ac, t_atom* av, t_atom* rv);
KEL_API t_kel_err call_method_parse(method m, void* x, t_symbol* s, const char* text, t_atom* rv);
KEL_API t_kel_err call_method_binbuf(method m, void* x, t_symbol* s, struct _binbuf* b, t_atom* rv);
KEL_API t_kel_err call_method_attrval(method m, void* x, t_symbol* s, void* obj, t_symbol* attrname, t_atom* rv);
KEL_API t_kel_err call_method_objval(method m, void* x, t_symbol* s, void* obj, t_atom* rv);
KEL_API t_kel_err call_method_format(method m, void* x, t_symbol* s, t_atom* rv, const char* fmt, ...);
KEL_API t_kel_err call_method_char(method m, void* x, t_symbol* s, unsigned char v, t_atom* rv);
KEL_API t_kel_err call_method_long(method m, void* x, t_symbol* s, t_atom_long v, t_atom* rv);
KEL_API t_kel_err call_method_float(method m, void* x, t_symbol* s, float v, t_atom* rv);
KEL_API t_kel_err call_method_double(method m, void* x, t_symbol* s, double v, t_atom* rv);
KEL_API t_kel_err call_method_sym(method m, void* x, t_symbol* s, t_symbol* v, t_atom* rv);
KEL_API t_kel_err call_method_obj(method m, void* x, t_symbol* s, t_object* v, t_atom* rv);
KEL_API t_kel_err call_method_char_array(method m, void* x, t_symbol* s, long ac, const unsigned char* av, t_atom* rv);
KEL_API t_kel_err call_method_long_array(method m, void* x, t_symbol* s, long ac, const t_atom_long* av, t_atom* rv);
KEL_API t_kel_err call_method_float_array(method m, void* x, t_symbol* s, long ac, const float* av, t_atom* rv);
KEL_API t_kel_err call_method_double_array(method m, void* x, t_symbol* s, long ac, const double* av, t_atom* rv);
KEL_API t_kel_err call_method_sym_array(method m, void* x, t_symbol* s, long ac, t_symbol* const* av, t_atom* rv);
KEL_API t_kel_err call_method_obj_array(method m, void* x, t_symbol* s, long ac, t_object* const* av, t_atom* rv);

// ---- a new object from atoms made the same ways ----
KEL_API void* object_new_parse(t_symbol* name_space, t_symbol* classname, const char* text);
KEL_API void* object_new_binbuf(t_symbol* name_space, t_symbol* classname, struct _binbuf* b);
KEL_API void* object_new_attrval(t_symbol* name_space, t_symbol* classname, void* obj, t_symbol* attrname);
KEL_API void* object_new_objval(t_symbol* name_space, t_symbol* classname, void* obj);
KEL_API void* object_new_format(t_symbol* name_space, t_symbol* classname, const char* fmt, ...);

// ---- atoms to and from arrays: the first min(ac, count) elements; 0, or -2 for a null array ----
KEL_API t_kel_err atom_getchar_array(long ac, const t_atom* av, long count, unsigned char* vals);   // clipped to 0..255
KEL_API t_kel_err atom_getlong_array(long ac, const t_atom* av, long count, t_atom_long* vals);
KEL_API t_kel_err atom_getfloat_array(long ac, const t_atom* av, long count, float* vals);
KEL_API t_kel_err atom_getdouble_array(long ac, const t_atom* av, long count, double* vals);
KEL_API t_kel_err atom_getsym_array(long ac, const t_atom* av, long count, t_symbol** vals);
KEL_API t_kel_err atom_getobj_array(long ac, const t_atom* av, long count, t_object** vals);
KEL_API t_kel_err atom_getatom_array(long ac, const t_atom* av, long count, t_atom* vals);
KEL_API t_kel_err atom_setchar_array(long ac, t_atom* av, long count, const unsigned char* vals);
KEL_API t_kel_err atom_setlong_array(long ac, t_atom* av, long count, const t_atom_long* vals);
KEL_API t_kel_err atom_setfloat_array(long ac, t_atom* av, long count, const float* vals);
KEL_API t_kel_err atom_setdouble_array(long ac, t_atom* av, long count, const double* vals);
KEL_API t_kel_err atom_setsym_array(long ac, t_atom* av, long count, t_symbol* const* vals);
KEL_API t_kel_err atom_setobj_array(long ac, t_atom* av, long count, t_object* const* vals);
KEL_API t_kel_err atom_setatom_array(long ac, t_atom* av, long count, const t_atom* vals);
// A number as a byte: an integer clipped to 0..255, a float of 0..1 scaled to 0..255.
KEL_API unsigned char atom_getcharfix(const t_atom* a);

// ---- atoms filled from a source; *ac and *av as object_getvalueof takes them: the caller's
// array when it holds enough (*ac its size), else a new one the caller frees ----
KEL_API t_kel_err atom_setattrval(long* ac, t_atom** av, t_symbol* attrname, void* obj);
KEL_API t_kel_err atom_setobjval(long* ac, t_atom** av, void* obj);
KEL_API t_kel_err atom_setbinbuf(long* ac, t_atom** av, struct _binbuf* b);
KEL_API t_kel_err atom_setformat(long* ac, t_atom** av, const char* fmt, ...);
// Reads atoms by letters into the pointers that follow: 'l' t_atom_long*, 'i' int*,
// 'f' double*, 's' t_symbol**, 'c' const char** (the symbol's text), 'o' void**.
// Answers how many were read; a missing atom ends the reading.
KEL_API long atom_getformat(long ac, const t_atom* av, const char* fmt, ...);

KEL_END_C

#endif
