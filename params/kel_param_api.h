// A patcher's parameters asked for by name or by box (inside the application).
#pragma once

#include "params/kel_param_hub.h"

// Looks up a parameter from a patcher plus a name or a box, then reports on it or reads and sets
// its value. The value calls carry atom lists; the box queries answer directly through their
// return value.
KEL_BEGIN_C
long parameter_api_verify_paramname(t_object* patcher, t_symbol* name);
t_object* parameter_api_box_fromparamname(t_object* patcher, t_symbol* name);
t_kel_err parameter_api_getinfo(t_object* patcher, t_symbol* name, t_parameter_api_info* info);
t_kel_err parameter_api_setvalue(t_object* patcher, t_symbol* name, long argc, t_atom* argv);
// Both argc and argv are results here, where parameter_api_setvalue takes the count by value.
t_kel_err parameter_api_getvalue(t_object* patcher, t_symbol* name, long* argc, t_atom** argv);
t_kel_err parameter_api_getnormalizedvalue(t_object* patcher, t_symbol* name, long* argc, t_atom** argv);
t_object* parameter_api_getparameter(t_object* patcher, t_object* box);
long parameter_api_objectisparameter(t_object* patcher, t_object* box);
long parameter_api_objectismappable(t_object* patcher, t_object* box, long include_candidates);
long parameter_api_getparameterenablestate(t_object* patcher, t_object* box);
t_symbol* parameter_api_getparamname(t_object* patcher, t_object* box);
KEL_END_C
