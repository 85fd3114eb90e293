// The object kernel's interface: symbols, atoms, memory, posting, classes,
// objects, dispatch, inlets and outlets, the registry. Bundles include this.
#ifndef KEL_H
#define KEL_H

#include <stdarg.h>
#include "kernel/kel_types.h"
#include "kernel/kel_util.h"
#include "kernel/kel_commonsyms.h"

KEL_BEGIN_C

// ---- symbols ----
KEL_API t_symbol* gensym(const char* text);
KEL_API t_symbol* symbol_unique(void);
KEL_API long symbolarray_sort(long count, t_symbol** symbols);
KEL_API long symtab_total(void);
KEL_API void mess_init(void);

// ---- memory ----
KEL_API void* sysmem_newptr(long size);
KEL_API void* sysmem_newptrclear(long size);
KEL_API void* sysmem_resizeptr(void* ptr, long size);
KEL_API void* sysmem_resizeptrclear(void* ptr, long size);
KEL_API long sysmem_ptrsize(void* ptr);
KEL_API void sysmem_freeptr(void* ptr);
KEL_API void sysmem_copyptr(const void* src, void* dst, long bytes);
typedef char** t_handle;
KEL_API t_handle sysmem_newhandle(long size);
KEL_API t_handle sysmem_newhandleclear(long size);
KEL_API long sysmem_resizehandle(t_handle h, long size);
KEL_API long sysmem_handlesize(t_handle h);
KEL_API void sysmem_freehandle(t_handle h);
KEL_API long sysmem_lockhandle(t_handle h, long lock);
KEL_API long sysmem_nullterminatehandle(t_handle h);
KEL_API long sysmem_hlock(t_handle h);
KEL_API long sysmem_hunlock(t_handle h);

// ---- atoms ----
KEL_API t_kel_err atom_setlong(t_atom* a, t_atom_long v);
KEL_API t_kel_err atom_setfloat(t_atom* a, double v);
KEL_API t_kel_err atom_setsym(t_atom* a, t_symbol* s);
KEL_API t_kel_err atom_setobj(t_atom* a, void* o);
KEL_API t_atom_long atom_getlong(const t_atom* a);
KEL_API t_atom_float atom_getfloat(const t_atom* a);
KEL_API t_symbol* atom_getsym(const t_atom* a);
KEL_API void* atom_getobj(const t_atom* a);
KEL_API long atom_gettype(const t_atom* a);
KEL_UNEXPORTED long atom_equal(const t_atom* a, const t_atom* b);
KEL_API t_kel_err atom_setparse(long* ac, t_atom** av, const char* text);
KEL_API t_kel_err atom_gettext(long ac, const t_atom* av, long* textsize, char** text, long flags);
KEL_API t_kel_err atom_alloc(long* ac, t_atom** av, char* alloc);
KEL_API t_kel_err atom_alloc_array(long minsize, long* ac, t_atom** av, char* alloc);
KEL_API t_atom_long atom_toint(const t_atom* a);
KEL_API t_atom_float atom_tofloat(const t_atom* a);
KEL_API void atom_copy(long ac, const t_atom* src, t_atom* dst);
// Copies into *outav when it holds at least ac atoms (*outac), else into a new array.
KEL_API t_kel_err copyatoms(long ac, const t_atom* av, long* outac, t_atom** outav);
// 0 and the converted value when index < ac, else -1 and *out unchanged.
KEL_API t_kel_err atom_arg_getlong(t_atom_long* out, long index, long ac, const t_atom* av);
KEL_API t_kel_err atom_arg_getfloat(float* out, long index, long ac, const t_atom* av);
KEL_API t_kel_err atom_arg_getdouble(double* out, long index, long ac, const t_atom* av);
KEL_API t_kel_err atom_arg_getsym(t_symbol** out, long index, long ac, const t_atom* av);
// The stack array when count fits in it, else a new array; end frees only the latter.
KEL_API t_atom* atom_dynamic_start(const t_atom* stack_array, long stack_count, long count);
KEL_API void atom_dynamic_end(const t_atom* stack_array, t_atom* array);
// Atoms from values by type letters: 'l' t_atom_long, 'i' int, 'f' double, 's' t_symbol*,
// 'c' C text (interned), 'o' object; other letters are skipped. Uses *av when it holds
// enough atoms (*ac), else allocates. Answers 1 when it allocated, 0 when not, negative on error.
KEL_API long atom_setformat_va(long* ac, t_atom** av, const char* letters, va_list args);

// ---- text of atoms ----
// Message text to atoms and back. Numbers are read and written in the "C" locale.
// Words: blanks separate; "," and ";" are separator atoms; double quotes group a
// symbol; a backslash makes the next character literal. A word that is a number
// (and was neither quoted nor escaped) becomes an integer, or a float when it has
// a point or an exponent or does not fit 64 bits.
KEL_API t_kel_err text_toatoms(const char* text, long* ac, t_atom** av);
// One atom from (*text)[*position] up to length; 1 when read, 0 at the end. The
// work buffer is not used (kept for callers written against that form).
KEL_API long readatom(char* work, char** text, long* position, long length, t_atom* atom);
// Writes into buffer (which must hold KEL_ATOMS_TOTEXT_MAX bytes); answers the length.
#define KEL_ATOMS_TOTEXT_MAX 4096
KEL_API long atoms_totext(char* buffer, long ac, const t_atom* av);
// The text of one atom, valid until the next call on the same thread.
KEL_API const char* atom_string(const t_atom* a);
// The text itself when it needs no quotes, else a quoted copy valid until the next
// call on the same thread (at most KEL_QUOTESTRING_MAX bytes).
#define KEL_QUOTESTRING_MAX 2048
KEL_API const char* quotestring(const char* text);
// Copies the text into out (which must hold KEL_QUOTESTRING_MAX bytes), quoted where
// needed, or always with options bit 1. Answers the length written.
KEL_API long quotestring_copy(const char* text, char* out, long options);

enum {
    OBEX_UTIL_ATOM_GETTEXT_DEFAULT = 0,
    OBEX_UTIL_ATOM_GETTEXT_TRUNCATE_ZEROS = 0x1,
    OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE = 0x2,
    OBEX_UTIL_ATOM_GETTEXT_SYM_FORCE_QUOTE = 0x4,
    OBEX_UTIL_ATOM_GETTEXT_COMMA_DELIM = 0x8,
    OBEX_UTIL_ATOM_GETTEXT_FORCE_ZEROS = 0x10,
    OBEX_UTIL_ATOM_GETTEXT_NUM_HI_RES = 0x20,
    OBEX_UTIL_ATOM_GETTEXT_NUM_LO_RES = 0x40,
};

// ---- posting ----
KEL_API void post(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
KEL_API void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
KEL_API void warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
KEL_API void bug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
KEL_API void cpost(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
KEL_API void object_post(t_object* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
KEL_API void object_error(t_object* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
KEL_API void object_warn(t_object* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
KEL_API void object_bug(t_object* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
KEL_API long error_count(void);

// Posting kinds handed to the console sink.
enum { POST_KIND_POST = 0, POST_KIND_ERROR = 1, POST_KIND_WARNING = 2, POST_KIND_BUG = 3, POST_KIND_INFO = 4 };
// The console replaces the sink; until then lines go to standard error.
typedef void (*t_post_sink)(t_object* x, long kind, long flags, const char* text);
KEL_API void object_poststring(t_object* x, long kind, long flags, const char* text);
KEL_API t_post_sink kel_set_post_sink(t_post_sink sink);

// ---- classes ----
// A class takes at most six constructor argument kinds and seven method argument
// kinds; class_addmethod posts "class_addmethod: too many args!" and cuts the list
// after the seventh. A later class_addmethod of a selector replaces the method, also
// after class_register.
typedef struct _messlist_entry {
    t_symbol* m_sym;
    method m_fun;
    short m_type[8];      // argument kinds, 0-terminated
    unsigned char m_count;
} t_messlist_entry;

KEL_API t_class* class_new(const char* name, method mnew, method mfree, long size, method mmenu, short type, ...);
KEL_API void class_addmethod(t_class* c, method m, const char* name, ...);
KEL_API t_kel_err class_addmethod_kinds(t_class* c, method m, const char* name, long nkinds, const short* kinds);
KEL_API t_kel_err class_register(t_symbol* name_space, t_class* c);
KEL_API t_kel_err class_alias(t_class* c, t_symbol* alias);
KEL_API t_kel_err class_copy(t_symbol* src_ns, t_symbol* src_name, t_symbol* dst_ns, t_symbol* dst_name);
KEL_API t_class* class_findbyname(t_symbol* name_space, t_symbol* classname);
KEL_API t_class* class_findbyname_casefree(t_symbol* name_space, t_symbol* classname);
KEL_API t_class* class_getifloaded(t_symbol* name_space, t_symbol* classname);
// Names registered in a name space, in registration order; the caller frees the array with sysmem_freeptr.
KEL_API t_kel_err class_namespace_getclassnames(t_symbol* name_space, long* count, t_symbol*** names);
KEL_API long class_namespace_exists(t_symbol* name_space);
KEL_API t_symbol* class_nameget(t_class* c);
KEL_API long class_getflags(t_class* c);
KEL_API void class_setflags(t_class* c, long flags);
KEL_API void class_obexoffset_set(t_class* c, long offset);
KEL_API long class_obexoffset_get(t_class* c);
KEL_API long class_is_box(t_class* c);
KEL_API long class_is_ui(t_class* c);
KEL_API long class_is_multitouch(t_class* c);
KEL_API void class_set_ui(t_class* c, long on);
KEL_API void class_set_multitouch(t_class* c, long on);
KEL_API void class_noinlet(t_class* c);
KEL_API void class_setnoinlet(t_class* c);
KEL_API long class_getnoinlet(t_class* c);
KEL_API short class_getpath(t_class* c);
KEL_API void class_setpath(t_class* c, short path);
KEL_API void* class_attributes_get(t_class* c);
KEL_API void class_attributes_set(t_class* c, void* table);
KEL_API t_class* class_getsuper(t_class* c);
KEL_API void class_setsuper(t_class* c, t_class* super);
KEL_API void* class_extra_lookup(t_class* c, t_symbol* key);
KEL_API t_kel_err class_extra_store(t_class* c, t_symbol* key, void* value);
// A box transform the person can apply: fn(box, t_dictionary** out) gives the box's
// replacement; the class's transforms in the order added (the count; at most max written).
KEL_API t_kel_err class_addtransform(t_class* c, method fn, const char* name, const char* label);
KEL_API long class_gettransforms(t_class* c, t_symbol** names, t_symbol** labels, long max);
// The class's function for a selector, or method_false.
KEL_API method class_method(t_class* c, t_symbol* s);
// The method record; a record whose function does nothing when there is none.
KEL_API t_messlist_entry* class_mess(t_class* c, t_symbol* s);
// The class's current methods in the order their selectors were first added (a
// replaced method keeps its place); the caller frees the array with sysmem_freeptr,
// the records stay the class's.
KEL_API t_kel_err class_getmethods(t_class* c, long* count, t_messlist_entry*** entries);

// ---- objects ----
KEL_API void* object_alloc(t_class* c);
// Up to ten raw words follow the class name; they reach the constructor as given.
KEL_API void* object_new(t_symbol* name_space, t_symbol* classname, ...);
KEL_API void* object_new_imp(void* name_space, void* classname, void* p1, void* p2, void* p3, void* p4, void* p5,
                             void* p6, void* p7, void* p8, void* p9, void* p10);
KEL_API void* object_new_typed(t_symbol* name_space, t_symbol* classname, long ac, t_atom* av);
KEL_API void* newinstance(t_symbol* classname, long ac, t_atom* av);
KEL_API t_kel_err object_free(void* x);
KEL_API void freeobject(t_object* x);
KEL_API long within_freeobject(void);
KEL_API void* object_retain(void* x);
KEL_API t_kel_err object_release(void* x);
KEL_API t_class* object_class(void* x);
KEL_API t_symbol* object_classname(void* x);
KEL_API long object_classname_compare(void* x, t_symbol* name);
KEL_API t_symbol* object_namespace(void* x);
KEL_API long object_valid(void* x);
KEL_API void* object_clone(void* x);
KEL_API void* object_clone_generic(void* x);
KEL_API t_kel_err object_getvalueof(void* x, long* ac, t_atom** av);
KEL_API t_kel_err object_getvalueof_ext(void* x, long* ac, t_atom** av, void* description);
KEL_API t_kel_err object_setvalueof(void* x, long ac, t_atom* av);
KEL_API t_kel_err object_setvalueof_ext(void* x, long ac, t_atom* av, void* extra);
// The newest-object slot: set by every creation by name.
KEL_API t_object* object_newest_get(void);
KEL_API void object_newest_set(t_object* x);
extern __attribute__((visibility("default"))) t_object** g_kel_newest;

// ---- dispatch ----
// Fallback chain of a message: the exact selector; an attribute of that name (of the
// object, else of the object a box holds), set with the atoms when users may set it and
// the atoms fit its type, else refused with a console error and no call; for "int" the
// "float" method and for "float" the "int" method (converted); for both then "list";
// then "anything"; else "doesn't understand". Instance methods come before class
// methods. object_method_typed answers the setter's result, -1 for a refusal.
KEL_API void* object_method(void* x, t_symbol* s, ...);
KEL_API void* object_method_imp(void* x, void* s, void* p1, void* p2, void* p3, void* p4, void* p5, void* p6,
                                void* p7, void* p8);
KEL_API t_kel_err object_method_typed(void* x, t_symbol* s, long ac, t_atom* av, t_atom* rv);
KEL_API t_kel_err object_method_parse(void* x, t_symbol* s, const char* text, t_atom* rv);
KEL_API void* typedmess(t_object* x, t_symbol* s, short ac, t_atom* av);
KEL_API method zgetfn(t_object* x, t_symbol* s);
KEL_API method my_object_getmethod(t_object* x, t_symbol* s);
KEL_API method getfn(t_object* x, t_symbol* s);
KEL_API method egetfn(t_object* x, t_symbol* s);
KEL_API t_messlist_entry* getml(t_object* x, t_symbol* s);
KEL_API method object_getmethod(void* x, t_symbol* s);
KEL_API method object_method_direct_getmethod(t_object* x, t_symbol* s);
KEL_API t_object* object_method_direct_getobject(t_object* x, t_symbol* s);
KEL_API t_kel_err object_addmethod(void* x, method m, const char* name, ...);
KEL_API void* method_true(void* x);
KEL_API void* method_false(void* x);
KEL_API void* stdfloat(t_object* x, double f);
KEL_API void stdinletinfo(t_object* x, void* b, long index, char* t);

// ---- inlets, outlets, proxies ----
KEL_API void* inlet_new(void* x, const char* msg);
KEL_API void* intin(void* x, short n);
KEL_API void* floatin(void* x, short n);
KEL_API void* proxy_new(void* x, long id, long* stuffloc);
KEL_API long proxy_getinlet(t_object* master);
KEL_API void* outlet_new(void* x, const char* type);
KEL_API void* bangout(void* x);
KEL_API void* intout(void* x);
KEL_API void* floatout(void* x);
KEL_API void* listout(void* x);
KEL_API void* outlet_bang(void* o);
KEL_API void* outlet_int(void* o, t_atom_long n);
KEL_API void* outlet_float(void* o, double f);
KEL_API void* outlet_list(void* o, t_symbol* s, short ac, t_atom* av);
KEL_API void* outlet_anything(void* o, t_symbol* s, short ac, t_atom* av);
KEL_API long outlet_add(void* o, void* inlet_or_object);
KEL_API long outlet_rm(void* o, void* inlet_or_object);
KEL_API void* outlet_nth(void* x, long n);
KEL_API long outlet_count(void* x);
KEL_API void* inlet_nth(void* x, long n);
KEL_API long inlet_count(void* x);

// ---- registry and notification ----
// A null name space means "nobox"; a null or empty name registers under a unique name.
// Clients' "notify" receives (client, registered name, message, sender, data).
KEL_API void* object_register(t_symbol* name_space, t_symbol* s, void* x);
KEL_API void* object_register_unique(t_symbol* name_space, t_symbol* s, void* x);
KEL_API t_kel_err object_unregister(void* x);
KEL_API void* object_findregistered(t_symbol* name_space, t_symbol* s);
KEL_API t_kel_err object_findregisteredbyptr(t_symbol** name_space, t_symbol** s, void* x);
KEL_API void* object_attach(t_symbol* name_space, t_symbol* s, void* client);
KEL_API t_kel_err object_detach(t_symbol* name_space, t_symbol* s, void* client);
KEL_API t_kel_err object_attach_byptr(void* client, void* registered);
KEL_API t_kel_err object_detach_byptr(void* client, void* registered);
KEL_API void* object_attach_byptr_register(void* client, void* object, t_symbol* name_space);
KEL_API t_kel_err object_notify(void* x, t_symbol* msg, void* data);

KEL_API void obex_init(void);
// Makes the object bound to "##eventnotifier##" (once).
KEL_API void global_eventnotifier_init(void);
// The box class "eventreporter", which sends out the kind of event each message arrived in.
KEL_API void eventreporter_init(void);
// The class "dll" (no box): made by code with a bundle's file name, it loads that bundle.
KEL_API void dll_initclass(void);
// The kernel's part of shutting down: projects shut down.
KEL_API void obex_shutdown(void);

KEL_END_C

#include "kernel/kel_obex.h"
#include "kernel/kel_inout.h"
#include "kernel/kel_hooks.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_through.h"
#include "kernel/kel_legacy.h"
#include "kernel/kel_loader.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_memory.h"
#include "kernel/kel_typedcalls.h"
#include "kernel/kel_classes.h"

#endif
