// The partner host's side of the roviwidgets bundle: whether a box's patcher runs inside
// the partner host or a keltilde device, and text conversions between its conventions
// (a double quote as "&quot;") and Kel's (";" and "," escaped with a backslash). Plain C
// functions the bundle exports for other bundles and the host (nothing in Kel calls the
// text ones); the rest of the bundle stays hidden.
#ifndef KEL_ROVIHOST_H
#define KEL_ROVIHOST_H

#include "data/dictionary.h"
#include "externals/glue/kel_bundle_api.h"
#include "kernel/kel.h"

KEL_BUNDLE_API long is_host_rovi(t_object* x);
KEL_BUNDLE_API long is_host_keltilde(t_object* x);
KEL_BUNDLE_API char* rovi_api_restring_torovi(char* text);
KEL_BUNDLE_API char* rovi_api_restring_fromrovi(const char* text);
KEL_BUNDLE_API long rovi_api_enquote_string(const char* text, char** out);
KEL_BUNDLE_API void rovi_api_enquote_atoms(long ac, t_atom* av, long* outac, t_atom** outav);
KEL_BUNDLE_API char* rovi_api_unquote(const char* text);
KEL_BUNDLE_API long rovi_api_dictionary_fromstring(const char* text, t_dictionary** out, t_symbol** name);
// The first token of text copied into buffer (size bytes, always terminated); the
// position after it, or null without a closing delimiter.
KEL_BUNDLE_API const char* rovi_api_firsttoken(const char* text, char* buffer, long size);

#endif
