// Attributes: named, typed values of objects with getters, setters and filters.
// An attribute is itself an object; a class keeps a table of them, an object may
// have its own, and every attribute has its own attributes ("label", "default",
// "frozen" ...), which are stand-alone attributes.
#ifndef KEL_ATTR_H
#define KEL_ATTR_H

#include <stdarg.h>
#include "kernel/kel_types.h"

KEL_BEGIN_C

typedef struct _attr {
    t_object ob;
    t_symbol* name;
    t_symbol* type;     // "char", "long", "atom_long", "float32", "float64", "atom_float", "symbol", "atom", "object", "pointer"
    long flags;         // ATTR_GET_OPAQUE ... (kel_types.h)
    method get;         // t_kel_err get(t_object* x, t_attr* a, long* ac, t_atom** av)
    method set;         // t_kel_err set(t_object* x, t_attr* a, long ac, t_atom* av)
    t_object* filter;   // filter object sent "filter" before a set, or null
    void* impl;         // the kernel's private part
} t_attr;

typedef t_kel_err (*t_attr_getter)(t_object* x, t_attr* a, long* ac, t_atom** av);
typedef t_kel_err (*t_attr_setter)(t_object* x, t_attr* a, long ac, t_atom* av);
typedef t_kel_err (*t_attr_filterproc)(t_object* x, t_attr* a, long ac, t_atom* av);

// ---- making attributes ----
KEL_API t_attr* attr_offset_new(const char* name, t_symbol* type, long flags, method get, method set, long offset);
KEL_API t_attr* attr_offset_array_new(const char* name, t_symbol* type, long maxcount, long flags, method get,
                                      method set, long countoffset, long offset);
KEL_API t_attr* attribute_new(const char* name, t_symbol* type, long flags, method get, method set);
KEL_API t_attr* attribute_new_atoms(const char* name, t_symbol* type, long flags, long ac, t_atom* av);
KEL_API t_attr* attribute_new_format(const char* name, t_symbol* type, long flags, const char* fmt, ...);
KEL_API t_attr* attribute_new_parse(const char* name, t_symbol* type, long flags, const char* text);
KEL_API t_kel_err attr_setup_class(t_class* c);
KEL_API t_kel_err attr_object_setup(t_attr* a, t_symbol* name, t_symbol* type, long flags, method get, method set);
KEL_API void attr_object_clone(t_attr* source, t_attr* copy);
KEL_API void attr_object_delete(t_attr* a);

KEL_API long attr_canget(t_attr* a);
KEL_API long attr_canset(t_attr* a);
KEL_API long attr_usercanget(t_attr* a);
KEL_API long attr_usercanset(t_attr* a);
// How many elements the attribute holds at most (1 for a single value).
KEL_UNEXPORTED long attr_getmaxcount(t_attr* a);

// ---- filters ----
KEL_API t_kel_err attr_addfilter_clip(t_attr* a, double min, double max, long usemin, long usemax);
KEL_API t_kel_err attr_addfilterset_clip(t_attr* a, long usemin, long usemax, double min, double max);
KEL_API t_kel_err attr_addfilterset_proc(t_attr* a, method proc);
KEL_API t_kel_err attr_filterset_wrap_method(t_object* x, t_attr* a, long ac, t_atom* av, method setter);

// ---- class tables ----
KEL_API t_kel_err class_addattr(t_class* c, t_attr* a);
KEL_API t_attr* class_attr_get(t_class* c, t_symbol* name);
KEL_API t_kel_err class_attr_getnames(t_class* c, long* count, t_symbol*** names);
KEL_API t_kel_err class_attr_addattr_atoms(t_class* c, const char* attrname, const char* attrattrname, t_symbol* type,
                                           long flags, long ac, t_atom* av);
KEL_API t_kel_err class_attr_addattr_parse(t_class* c, const char* attrname, const char* attrattrname, t_symbol* type,
                                           long flags, const char* text);
KEL_API t_kel_err class_attr_addattr_format(t_class* c, const char* attrname, const char* attrattrname,
                                            t_symbol* type, long flags, const char* fmt, ...);
KEL_API t_attr* class_attr_attr_get(t_class* c, t_symbol* attrname, t_symbol* attrattrname);
KEL_API t_kel_err class_attr_attr_getvalueof(t_class* c, t_symbol* attrname, t_symbol* attrattrname, long* ac,
                                             t_atom** av);
KEL_API t_kel_err class_attr_attr_setvalueof(t_class* c, t_symbol* attrname, t_symbol* attrattrname, long ac,
                                             t_atom* av);
// kind "sticky_attr" (or "sticky_method"): every attribute added later gets a copy of value as its attribute name.
KEL_API t_kel_err class_sticky(t_class* c, t_symbol* kind, t_symbol* name, t_object* value);
KEL_API t_kel_err class_sticky_clear(t_class* c, t_symbol* kind, t_symbol* name);

// ---- objects' own attributes ----
KEL_API t_kel_err object_addattr(void* x, t_attr* a);
KEL_API t_kel_err object_deleteattr(void* x, t_symbol* name);
KEL_API t_kel_err object_addattr_atoms(void* x, t_symbol* name, t_symbol* type, long flags, long ac, t_atom* av);
KEL_API t_kel_err object_addattr_parse(void* x, const char* name, t_symbol* type, long flags, const char* text);
KEL_API t_kel_err object_addattr_format(void* x, const char* name, t_symbol* type, long flags, const char* fmt, ...);
KEL_API t_kel_err object_attr_addattr(void* x, t_symbol* attrname, t_symbol* attrattrname, t_attr* attrattr);
KEL_API t_kel_err object_attr_addattr_parse(void* x, const char* attrname, const char* attrattrname, t_symbol* type,
                                            long flags, const char* text);
KEL_API t_kel_err object_attr_addattr_format(void* x, const char* attrname, const char* attrattrname,
                                             t_symbol* type, long flags, const char* fmt, ...);

// ---- lookup and access ----
KEL_API t_attr* object_attr_get(void* x, t_symbol* name);
// Whether the object holds attributes of its own (added to it, or made local), beside its class's.
KEL_API long object_attr_hasown(void* x);
KEL_API void* object_attr_gettarget(void* x, t_symbol* name);
KEL_API t_kel_err object_attr_getnames(void* x, long* count, t_symbol*** names);
KEL_API t_kel_err object_attr_getvalueof(void* x, t_symbol* name, long* ac, t_atom** av);
KEL_API t_kel_err object_attr_setvalueof(void* x, t_symbol* name, long ac, t_atom* av);
KEL_API t_atom_long object_attr_getlong(void* x, t_symbol* name);
KEL_API char object_attr_getchar(void* x, t_symbol* name);
KEL_API double object_attr_getfloat(void* x, t_symbol* name);
KEL_API t_symbol* object_attr_getsym(void* x, t_symbol* name);
KEL_API void* object_attr_getobj(void* x, t_symbol* name);
KEL_API t_kel_err object_attr_setlong(void* x, t_symbol* name, t_atom_long v);
KEL_API t_kel_err object_attr_setchar(void* x, t_symbol* name, char v);
KEL_API t_kel_err object_attr_setfloat(void* x, t_symbol* name, double v);
KEL_API t_kel_err object_attr_setsym(void* x, t_symbol* name, t_symbol* v);
KEL_API t_kel_err object_attr_setobj(void* x, t_symbol* name, void* v);
KEL_API t_kel_err object_attr_setparse(void* x, t_symbol* name, const char* text);
KEL_API long object_attr_getlong_array(void* x, t_symbol* name, long max, t_atom_long* vals);
KEL_API long object_attr_getdouble_array(void* x, t_symbol* name, long max, double* vals);
KEL_API t_kel_err object_attr_setlong_array(void* x, t_symbol* name, long count, t_atom_long* vals);
KEL_API t_kel_err object_attr_setdouble_array(void* x, t_symbol* name, long count, double* vals);
KEL_API t_kel_err object_attr_setsym_array(void* x, t_symbol* name, long count, t_symbol** vals);

KEL_API t_attr* object_attr_attr_get(void* x, t_symbol* attrname, t_symbol* attrattrname);
KEL_API t_atom_long object_attr_attr_getlong(void* x, t_symbol* attrname, t_symbol* attrattrname);
KEL_API t_kel_err object_attr_attr_getvalueof(void* x, t_symbol* attrname, t_symbol* attrattrname, long* ac,
                                              t_atom** av);
KEL_API t_kel_err object_attr_attr_setvalueof(void* x, t_symbol* attrname, t_symbol* attrattrname, long ac,
                                              t_atom* av);

// ---- state of attributes ----
KEL_API t_kel_err object_attr_freeze(void* x, t_symbol* name, long freeze);
KEL_API t_kel_err object_attr_getvalueof_frozen(void* x, t_symbol* name, long frozenonly, long* ac, t_atom** av);
KEL_API t_kel_err object_attr_setdisabled(void* x, t_symbol* name, long disabled);
KEL_API long object_attr_getdisabled(void* x, t_symbol* name);
KEL_UNEXPORTED t_kel_err object_attr_setinvisible(void* x, t_symbol* name, long invisible);
KEL_API t_kel_err object_attr_touch(void* x, t_symbol* name);
KEL_API long object_attr_touched(void* x, t_symbol* name);
KEL_API void object_attr_cleartouched(void* x);
KEL_API long object_attr_usercanget(void* x, t_symbol* name);
KEL_API long object_attr_usercanset(void* x, t_symbol* name);
KEL_API t_kel_err object_attr_lock(void* x);
KEL_API t_kel_err object_attr_unlock(void* x);
KEL_API t_kel_err object_attr_obsolete_getter(t_object* x, t_attr* a, long* ac, t_atom** av);
KEL_API t_kel_err object_attr_obsolete_setter(t_object* x, t_attr* a, long ac, t_atom* av);

// ---- arguments ----
// Index of the first "@name" atom, or ac.
KEL_API long attr_args_offset(short ac, t_atom* av);
// Applies every "@name values..." group to x.
KEL_API void attr_args_process(void* x, short ac, t_atom* av);

// ---- more filters ----
// Numbers are multiplied by scale before they are clipped. A set filter works on what
// is set; a get filter on what getting gave, before the caller sees it.
KEL_API t_kel_err attr_addfilter_clip_scale(t_attr* a, double scale, double min, double max, long usemin, long usemax);
KEL_API t_kel_err attr_addfilterset_clip_scale(t_attr* a, double scale, long usemin, long usemax, double min, double max);
KEL_API t_kel_err attr_addfilterget_clip(t_attr* a, double min, double max, long usemin, long usemax);
KEL_API t_kel_err attr_addfilterget_clip_scale(t_attr* a, double scale, double min, double max, long usemin, long usemax);
KEL_API t_kel_err attr_addfilterget_proc(t_attr* a, method proc);
// Filter objects for an attribute's "filterset": a clip (attributes "min", "max",
// "usemin", "usemax", "scale") and one that hands the atoms to proc(x, attr, ac, av).
KEL_API t_object* attr_filter_clip_new(void);
KEL_API t_object* attr_filter_proc_new(method proc);

// ---- attributes from other values ----
KEL_API t_attr* attribute_new_attrval(const char* name, t_symbol* type, long flags, void* obj, t_symbol* attrname);
KEL_API t_attr* attribute_new_objval(const char* name, t_symbol* type, long flags, void* obj);
KEL_API t_attr* attribute_new_binbuf(const char* name, t_symbol* type, long flags, void* binbuf);
// A class attribute that keeps its own value (one for every instance).
KEL_API t_kel_err class_addattr_atoms(t_class* c, const char* name, t_symbol* type, long flags, long ac, t_atom* av);
KEL_API t_kel_err class_addattr_parse(t_class* c, const char* name, t_symbol* type, long flags, const char* text);
KEL_API t_kel_err class_addattr_format(t_class* c, const char* name, t_symbol* type, long flags, const char* fmt, ...);
KEL_API t_kel_err class_attr_addattr(t_class* c, t_symbol* attrname, t_symbol* attrattrname, t_attr* attrattr);
KEL_API t_kel_err object_attr_addattr_atoms(void* x, const char* attrname, const char* attrattrname, t_symbol* type,
                                            long flags, long ac, t_atom* av);

// ---- attributes as methods: "name" is the setter, "getname" the getter ----
KEL_API method class_attr_method(t_class* c, t_symbol* methodname, void** attr, long* get);
KEL_API method object_attr_method(void* x, t_symbol* methodname, void** attr, long* get);

// ---- more accessors ----
KEL_API long object_attr_getchar_array(void* x, t_symbol* name, long max, unsigned char* vals);
KEL_API long object_attr_getfloat_array(void* x, t_symbol* name, long max, float* vals);
KEL_API long object_attr_getsym_array(void* x, t_symbol* name, long max, t_symbol** vals);
KEL_API t_kel_err object_attr_setchar_array(void* x, t_symbol* name, long count, const unsigned char* vals);
KEL_API t_kel_err object_attr_setfloat_array(void* x, t_symbol* name, long count, const float* vals);
KEL_API t_kel_err object_attr_setattrval(void* x, t_symbol* name, void* obj, t_symbol* attrname);
KEL_API t_kel_err object_attr_setobjval(void* x, t_symbol* name, void* obj);
KEL_API t_kel_err object_attr_setbinbuf(void* x, t_symbol* name, void* binbuf);
KEL_API t_kel_err object_attr_setformat(void* x, t_symbol* name, const char* fmt, ...);
// Touches every attribute named in the text.
KEL_API t_kel_err object_attr_touch_parse(void* x, const char* names);
// Nonzero when the attribute was set or touched since its touches were last cleared.
KEL_API long object_attr_getdirty(void* x, t_symbol* name);
// Sends "name value..." out of the object's "dumpout" outlet, as "getname" does.
KEL_API t_kel_err object_attr_getdump(void* x, t_symbol* name, long ac, t_atom* av);
// Gives the object its own copy of a class attribute, so that changing it (its flags,
// its attributes, a shared value) touches this object only.
KEL_API t_kel_err object_attr_enforcelocal(void* x, t_symbol* name);
// Removes the object's own attribute without freeing it.
KEL_API t_kel_err object_chuckattr(void* x, t_symbol* name);
// key "sticky_attr" (or "sticky_method"): every attribute (method record) added to the
// object later gets a copy of attr under name; -2 for a null argument.
KEL_API t_kel_err object_sticky(void* x, t_symbol* key, t_symbol* name, t_object* attr);
// A null name or "all" clears every setting of the key; -1 when nothing was removed.
KEL_API t_kel_err object_sticky_clear(void* x, t_symbol* key, t_symbol* name);

// ---- typed wrappers: typed calls of a code-only method go to the wrapper ----
struct _messlist_entry;
KEL_API t_kel_err class_addtypedwrapper(t_class* c, method m, const char* name, ...);
KEL_API struct _messlist_entry* class_typedwrapper_get(t_class* c, t_symbol* s);
// A setter that hands the atoms to the object's method of the attribute's name.
KEL_API t_kel_err attr_typedfun_set(t_object* x, t_attr* a, long ac, t_atom* av);

// Installs the attribute layer in the kernel's hooks (called once at start-up).
KEL_API void attr_init(void);

KEL_END_C

#endif
