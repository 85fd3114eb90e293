// The containers and JSON classes the patcher layer uses, with small typed
// readers: a value of the wrong type reads as absent.
#ifndef KEL_PATCHER_DEPS_H
#define KEL_PATCHER_DEPS_H

#include "kernel/kel.h"

#include "data/dictionary.h"
#include "data/json.h"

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
// A copy of a value that shares no object with the source: dictionaries inside are cloned.
void copy_atoms_deep(t_dictionary* d, t_symbol* key, long ac, const t_atom* av);
// An array of object atoms that the dictionary then owns.
void put_object_array(t_dictionary* d, t_symbol* key, std::vector<t_atom>& objects);
// One {"name", "type"} entry of a saved dependency list (null when it cannot be made).
t_dictionary* dependency_entry(t_symbol* name, uint32_t type);
// Appends the dictionary as an object atom (nothing for null).
void push_object(std::vector<t_atom>& entries, t_dictionary* e);
// Formats into the buffer as snprintf does, with the format in the person's language
// when its translation converts exactly what the format does.
int format_tr(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

} // namespace kelpatch
#endif

#endif
