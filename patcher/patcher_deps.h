// What the patcher layer uses of the containers and the JSON classes, gathered
// in one place, with small typed readers: a value of the wrong type reads as absent.
#ifndef KEL_PATCHER_DEPS_H
#define KEL_PATCHER_DEPS_H

#include "kernel/kel.h"

#if __has_include("data/dictionary.h")
#include "data/dictionary.h"
#include "data/json.h"
#define KEL_PATCHER_HAVE_DATA 1
#else
// Declarations of the container calls used here, until the data layer is merged.
KEL_BEGIN_C
typedef struct _dictionary t_dictionary;
KEL_API t_dictionary* dictionary_new(void);
KEL_API t_dictionary* dictionary_clone(t_dictionary* d);
KEL_API t_kel_err dictionary_appendlong(t_dictionary* d, t_symbol* key, t_atom_long value);
KEL_API t_kel_err dictionary_appendfloat(t_dictionary* d, t_symbol* key, double value);
KEL_API t_kel_err dictionary_appendsym(t_dictionary* d, t_symbol* key, t_symbol* value);
KEL_API t_kel_err dictionary_appendatom(t_dictionary* d, t_symbol* key, const t_atom* value);
KEL_API t_kel_err dictionary_appendatoms(t_dictionary* d, t_symbol* key, long argc, const t_atom* argv);
KEL_API t_kel_err dictionary_appendatoms_flags(t_dictionary* d, t_symbol* key, long argc, const t_atom* argv, long flags);
KEL_API t_kel_err dictionary_appenddictionary(t_dictionary* d, t_symbol* key, t_object* value);
KEL_API t_kel_err dictionary_appendobject_flags(t_dictionary* d, t_symbol* key, t_object* value, long flags);
KEL_API t_kel_err dictionary_getatoms(const t_dictionary* d, t_symbol* key, long* argc, t_atom** argv);
KEL_API t_kel_err dictionary_getdictionary(const t_dictionary* d, t_symbol* key, t_object** value);
KEL_API t_kel_err dictionary_getobject(const t_dictionary* d, t_symbol* key, t_object** value);
KEL_API long dictionary_hasentry(const t_dictionary* d, t_symbol* key);
KEL_API t_kel_err dictionary_getkeys(const t_dictionary* d, long* numkeys, t_symbol*** keys);
KEL_API void dictionary_freekeys(t_dictionary* d, long numkeys, t_symbol** keys);
KEL_API t_kel_err dictionary_deleteentry(t_dictionary* d, t_symbol* key);
KEL_API t_kel_err dictionary_chuckentry(t_dictionary* d, t_symbol* key);
KEL_API t_kel_err dictionary_readonly(t_dictionary* d, long readonly);
KEL_API t_atom_long dictionary_getentrycount(const t_dictionary* d);
typedef struct _jsonreader t_jsonreader;
typedef struct _jsonwriter t_jsonwriter;
KEL_API t_jsonreader* jsonreader_new(void);
KEL_API t_kel_err jsonreader_parse(t_jsonreader* reader, const char* text, t_atom* result);
KEL_API void jsonreader_errorstring(t_jsonreader* reader, const char* text, char* out);
KEL_API t_jsonwriter* jsonwriter_new(void);
KEL_API t_kel_err jsonwriter_writedictionary(t_jsonwriter* writer, t_dictionary* d);
KEL_API t_kel_err jsonwriter_getoutput(t_jsonwriter* writer, t_handle* text);
KEL_END_C
#endif

#ifdef __cplusplus
#include <string>
#include <vector>

namespace kelpatch {

inline t_dictionary* as_dict(void* o) { return static_cast<t_dictionary*>(o); }
inline t_object* as_obj(t_dictionary* d) { return reinterpret_cast<t_object*>(d); }

// A dictionary object, checked by class name.
bool is_dictionary(void* o);

// The atoms under a key, or false when the key is missing.
bool get_atoms(t_dictionary* d, t_symbol* key, long& ac, t_atom*& av);
// One number (integer or float atom) under a key.
bool get_long(t_dictionary* d, t_symbol* key, t_atom_long& out);
bool get_double(t_dictionary* d, t_symbol* key, double& out);
// One symbol under a key.
bool get_sym(t_dictionary* d, t_symbol* key, t_symbol*& out);
// Exactly n numbers under a key.
bool get_doubles(t_dictionary* d, t_symbol* key, double* out, long n);
// A dictionary under a key.
t_dictionary* get_dict(t_dictionary* d, t_symbol* key);
// Every dictionary element of an array under a key (other elements are skipped).
std::vector<t_dictionary*> get_dict_array(t_dictionary* d, t_symbol* key);

void put_doubles(t_dictionary* d, t_symbol* key, const double* v, long n);
// An array of object atoms that the dictionary then owns.
void put_object_array(t_dictionary* d, t_symbol* key, std::vector<t_atom>& objects);

} // namespace kelpatch
#endif

#endif
