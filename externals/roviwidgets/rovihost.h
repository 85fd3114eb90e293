// The partner host's side of the roviwidgets bundle: whether a box's patcher runs inside
// the partner host or a keltilde device, and text conversions between its conventions
// (a double quote as "&quot;") and Kel's (";" and "," escaped with a backslash). Plain C
// functions kept inside the bundle: nothing in Kel calls the text ones.
#ifndef KEL_ROVIHOST_H
#define KEL_ROVIHOST_H

#include "data/dictionary.h"
#include "kernel/kel.h"

extern "C" {
long is_host_rovi(t_object* x);
long is_host_keltilde(t_object* x);
char* rovi_api_restring_torovi(char* text);
char* rovi_api_restring_fromrovi(const char* text);
long rovi_api_enquote_string(const char* text, char** out);
void rovi_api_enquote_atoms(long ac, t_atom* av, long* outac, t_atom** outav);
char* rovi_api_unquote(const char* text);
long rovi_api_dictionary_fromstring(const char* text, t_dictionary** out, t_symbol** name);
// The first token of text copied into buffer (size bytes, always terminated); the
// position after it, or null without a closing delimiter.
const char* rovi_api_firsttoken(const char* text, char* buffer, long size);
}

#endif
