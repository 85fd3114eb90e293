// YAML text for dictionaries: Kel's own reader and writer of the part of YAML that
// dictionaries need (block and flow mappings and sequences, plain, quoted and block
// scalars, comments). The top level is a mapping. Errors give their line and column.
#ifndef KEL_DATA_YAML_H
#define KEL_DATA_YAML_H

#include "data/dictionary.h"

KEL_BEGIN_C

// Reads length bytes of text into a new dictionary (*d). On failure *d stays null
// and error (errorsize bytes, may be null) holds "line L, column C: what is wrong".
KEL_API t_kel_err yaml_to_dictionary(const char* text, long length, t_dictionary** d, char* error, long errorsize);
// The dictionary as YAML text in a new zero-terminated block (free with sysmem_freeptr).
KEL_API t_kel_err dictionary_to_yaml(t_dictionary* d, char** text, long* length);

KEL_END_C

#endif
