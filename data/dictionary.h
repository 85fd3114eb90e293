// Dictionaries: values under symbol keys, kept in insertion order, one lock each.
// Whole patchers travel as dictionaries; named dictionaries are shared by name.
#ifndef KEL_DATA_DICTIONARY_H
#define KEL_DATA_DICTIONARY_H

#include "kernel/kel.h"
#include "data/atomarray.h"
#include "data/hashtab.h"

KEL_BEGIN_C

enum {
    DICTIONARY_FLAG_CLONE = 0x2000,   // store a clone of the given object (or of object atoms)
};

// One entry: the key, its value atom, and the entry's ownership flags (OBJ_FLAG_*).
// Lists are atom-array objects, texts string objects, sub-dictionaries dictionary objects.
typedef struct _dictionary_entry {
    t_symbol* key;
    t_atom value;
    long flags;
} t_dictionary_entry;

typedef struct _dictionary {
    t_object ob;
    void* d_impl;          // storage, index and lock (private)
} t_dictionary;

KEL_API void dictionary_initclass(void);
KEL_API t_dictionary* dictionary_new(void);
KEL_API t_dictionary* dictionary_clone(t_dictionary* d);
KEL_API t_kel_err dictionary_clone_to_existing(const t_dictionary* src, t_dictionary* dst);
KEL_API t_kel_err dictionary_copyunique(t_dictionary* dst, t_dictionary* src);
KEL_API t_kel_err dictionary_copyentries(t_dictionary* src, t_dictionary* dst, t_symbol** keys);
KEL_API t_kel_err dictionary_clear(t_dictionary* d);
KEL_API t_kel_err dictionary_readonly(t_dictionary* d, long on);

// Store: an existing key's value is replaced in place (an owned old value freed),
// a new key goes last in the key order.
KEL_API t_kel_err dictionary_appendlong(t_dictionary* d, t_symbol* key, t_atom_long value);
KEL_API t_kel_err dictionary_appendfloat(t_dictionary* d, t_symbol* key, double value);
KEL_API t_kel_err dictionary_appendsym(t_dictionary* d, t_symbol* key, t_symbol* value);
KEL_API t_kel_err dictionary_appendatom(t_dictionary* d, t_symbol* key, const t_atom* value);
KEL_API t_kel_err dictionary_appendatom_flags(t_dictionary* d, t_symbol* key, const t_atom* value, long flags);
KEL_API t_kel_err dictionary_appendstring(t_dictionary* d, t_symbol* key, const char* value);
KEL_API t_kel_err dictionary_appendatoms(t_dictionary* d, t_symbol* key, long ac, const t_atom* av);
KEL_API t_kel_err dictionary_appendatoms_flags(t_dictionary* d, t_symbol* key, long ac, const t_atom* av, long flags);
KEL_API t_kel_err dictionary_appendatomarray(t_dictionary* d, t_symbol* key, t_object* value);
KEL_API t_kel_err dictionary_appenddictionary(t_dictionary* d, t_symbol* key, t_object* value);
KEL_API t_kel_err dictionary_appendobject(t_dictionary* d, t_symbol* key, t_object* value);
KEL_API t_kel_err dictionary_appendobject_flags(t_dictionary* d, t_symbol* key, t_object* value, long flags);

// Read: 0 when found; an error when missing, the out value then left as it was.
KEL_API t_kel_err dictionary_getlong(const t_dictionary* d, t_symbol* key, t_atom_long* value);
KEL_API t_kel_err dictionary_getfloat(const t_dictionary* d, t_symbol* key, double* value);
KEL_API t_kel_err dictionary_getsym(const t_dictionary* d, t_symbol* key, t_symbol** value);
KEL_API t_kel_err dictionary_getstring(const t_dictionary* d, t_symbol* key, const char** value);
KEL_API t_kel_err dictionary_getatom(const t_dictionary* d, t_symbol* key, t_atom* value);
KEL_API t_kel_err dictionary_getatoms(const t_dictionary* d, t_symbol* key, long* ac, t_atom** av);
KEL_API t_kel_err dictionary_getatoms_ext(const t_dictionary* d, t_symbol* key, long stringstosymbols, long* ac, t_atom** av);
KEL_API t_kel_err dictionary_copyatoms(const t_dictionary* d, t_symbol* key, long* ac, t_atom** av);
KEL_API t_kel_err dictionary_getatomarray(const t_dictionary* d, t_symbol* key, t_object** value);
KEL_API t_kel_err dictionary_getdictionary(const t_dictionary* d, t_symbol* key, t_object** value);
KEL_API t_kel_err dictionary_getobject(const t_dictionary* d, t_symbol* key, t_object** value);
KEL_API t_kel_err dictionary_getdeflong(const t_dictionary* d, t_symbol* key, t_atom_long* value, t_atom_long def);
KEL_API t_kel_err dictionary_getdeffloat(const t_dictionary* d, t_symbol* key, double* value, double def);
KEL_API t_kel_err dictionary_getdefsym(const t_dictionary* d, t_symbol* key, t_symbol** value, t_symbol* def);
KEL_API long dictionary_hasentry(const t_dictionary* d, t_symbol* key);
KEL_API long dictionary_entryisdictionary(const t_dictionary* d, t_symbol* key);
KEL_API long dictionary_entryisatomarray(const t_dictionary* d, t_symbol* key);
KEL_API long dictionary_entryisstring(const t_dictionary* d, t_symbol* key);
KEL_API t_atom_long dictionary_getentrycount(const t_dictionary* d);

KEL_API t_kel_err dictionary_getkeys(const t_dictionary* d, long* numkeys, t_symbol*** keys);
KEL_API t_kel_err dictionary_getkeys_ordered(const t_dictionary* d, long* numkeys, t_symbol*** keys);
KEL_API void dictionary_freekeys(t_dictionary* d, long numkeys, t_symbol** keys);
KEL_API void dictionary_funall(t_dictionary* d, method fun, void* arg);
KEL_API t_symbol* dictionary_entry_getkey(t_dictionary_entry* x);
KEL_API void dictionary_entry_getvalue(t_dictionary_entry* x, t_atom* value);
KEL_API void dictionary_entry_getvalues(t_dictionary_entry* x, long* ac, t_atom** av);

// The hash table that mirrors the keys (values as raw words, never owned): attach to
// it to hear "hashtab_entry_new" with the key on every store.
KEL_API t_hashtab* dictionary_gethashtab(t_dictionary* d);

KEL_API t_kel_err dictionary_deleteentry(t_dictionary* d, t_symbol* key);
KEL_API t_kel_err dictionary_chuckentry(t_dictionary* d, t_symbol* key);

// Text forms.
KEL_API t_dictionary* dictionary_sprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
KEL_API t_kel_err dictionary_serializeblob(t_dictionary* d, t_handle* handle);
KEL_API t_kel_err dictionary_deserializeblob(t_dictionary* d, long length, const char* text);
KEL_API t_dictionary* dictionary_fromjson(const char* text);
KEL_API void dictionary_dump(t_dictionary* d, long recurse, long console);

// ---- more entries and defaults ----
KEL_API t_kel_err dictionary_appendbinbuf(t_dictionary* d, t_symbol* key, void* binbuf);
// The entry's value, or the default when there is none (def null: nothing, count 0).
KEL_API t_kel_err dictionary_getdefatom(const t_dictionary* d, t_symbol* key, t_atom* value, const t_atom* def);
KEL_API t_kel_err dictionary_getdefatoms(const t_dictionary* d, t_symbol* key, long* ac, t_atom** av, t_atom* def);
KEL_API t_kel_err dictionary_copydefatoms(const t_dictionary* d, t_symbol* key, long* ac, t_atom** av, const t_atom* def);
KEL_API t_kel_err dictionary_getdefstring(const t_dictionary* d, t_symbol* key, const char** value, const char* def);
// The value found along a path of keys ("a::b::2": key a, its dictionary's key b, that
// list's item 2), copied into *av (the caller frees it); error (256 bytes) says why not.
KEL_API t_kel_err dictionary_get_ex(t_dictionary* d, t_symbol* path, long* ac, t_atom** av, char* error);

// ---- dictionaries as atoms and text: "key: value ... key: { inner: 1 }" ----
KEL_API t_kel_err dictobj_dictionaryfromatoms(t_dictionary** d, long ac, t_atom* av);
KEL_API t_kel_err dictobj_dictionarytoatoms(t_dictionary* d, long* ac, t_atom** av);
// The text as JSON when told so, else as atoms; errorstring (256 bytes) says why not.
KEL_API t_kel_err dictobj_dictionaryfromstring(t_dictionary** d, const char* str, long str_is_already_json,
                                               char* errorstring);
// Atom text as JSON text in a new block (free with sysmem_freeptr).
KEL_API t_kel_err dictobj_jsonfromstring(long* jsonsize, char** json, const char* str, char* error);
// An object atom made fit to leave through an outlet: a dictionary by its registered
// name (registered now when it has none), a string by its text, anything else the
// empty symbol. 1 when the atom was changed.
KEL_API long dictobj_atom_safety(t_atom* a);
// Sends atoms made safe; one dictionary goes as "dictionary name".
KEL_API void* dictobj_outlet_atoms(void* outlet, long ac, t_atom* av);
// 1 when the candidate has every key of the schema with values of the same kinds (a
// schema entry without value accepts any), nested dictionaries alike.
KEL_API long dictobj_validate(const t_dictionary* schema, const t_dictionary* candidate);

// ---- objects, attributes and prototypes ----
// A new dictionary: the one the arguments end with, copied, else their "@name value" groups.
KEL_API t_dictionary* object_dictionary_fromnewargs(long ac, t_atom* av);
// Sets the object's attributes from the dictionary where the values differ (box
// attributes and those users cannot set are passed over).
KEL_API t_kel_err attr_dictionary_check(void* x, t_dictionary* d);
// The class's prototype, kept with it and filled with its attributes' defaults; a copy of it.
KEL_API t_dictionary* class_buildprototype(t_class* c);
KEL_API t_dictionary* class_cloneprototype(t_class* c);
KEL_API long dictionary_replaceargs(t_dictionary* d, t_symbol* key, long ac, t_atom* av, char marker, long flags,
                                    long* prevac, t_atom** prevav);

// Named dictionaries: registered by name in the "dictionary" name space, reference
// counted. Registering gives the caller the first reference. When the name already
// belongs to another dictionary, that one is answered (with a reference for the
// caller) and d stays the caller's, unregistered.
KEL_API t_dictionary* dictobj_register(t_dictionary* d, t_symbol** name);
KEL_API t_kel_err dictobj_unregister(t_dictionary* d);
KEL_API t_dictionary* dictobj_findregistered_retain(t_symbol* name);
KEL_API t_dictionary* dictobj_findregistered_clone(t_symbol* name);
KEL_API t_kel_err dictobj_release(t_dictionary* d);
KEL_API t_symbol* dictobj_namefromptr(t_dictionary* d);
// References held on a registered dictionary; 0 when it is not registered.
KEL_API long dictobj_refcount(t_dictionary* d);

// Attribute glue: an attribute's value into an entry, and an entry's atoms (or the
// class prototype's, when the dictionary lacks the key) into an attribute.
KEL_API t_kel_err dictionary_getattribute(t_dictionary* d, t_symbol* key, t_symbol* attrname, t_object* obj);
KEL_API t_kel_err dictionary_appendattribute(t_dictionary* d, t_symbol* key, t_symbol* attrname, t_object* obj);
KEL_API t_kel_err dictionary_appendattribute_frozen(t_dictionary* d, t_symbol* key, t_symbol* attrname, long frozen,
                                                   t_object* obj);
// The class's dictionary of default attribute values, made empty on first use.
KEL_API t_dictionary* dictionary_prototypefromclass(t_class* c);
// Pastes a value into x's attribute: the entry under its name, else the first entry
// whose atoms fit the attribute's current value; -1 when nothing fits.
KEL_API t_kel_err dictionary_applyattributes(t_dictionary* d, t_object* x, t_symbol* name);
// Adds the class's default attribute values that d lacks.
KEL_API t_kel_err dictionary_copyunique_defaults(t_dictionary* d, t_class* c);

// Attribute arguments ("@name values...") into entries: one atom as a value, several
// as a list; atoms before the first name and names without values are skipped.
KEL_API void attr_args_dictionary(t_dictionary* d, short ac, t_atom* av);
// Applies the entries that name attributes of x ("style" first, box attributes
// skipped), then clears the attributes' touched marks.
KEL_API void attr_dictionary_process(void* x, t_dictionary* d);
// The box dictionary among constructor arguments (the first atom), or null.
KEL_API t_dictionary* object_dictionaryarg(long ac, t_atom* av);

KEL_END_C

#endif
