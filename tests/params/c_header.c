/* The parameter interface as a bundle written in C sees it. */
#include "params/kel_params.h"

static t_parameter_mappable_info s_info = {2, 0, 0, 0, 0, 0, 0, 0, 0};

long kparam_c_header_check(void) {
    long (*truth)(void) = object_parameter_hasminmax_true;
    t_kel_err (*setinfo)(t_class*, long, long, t_atom*) = class_parameter_setinfo;
    t_parameter_notify_data data = {PARAM_INFO_NONE, 0, 0};
    if (!setinfo || sizeof(t_parameter_mappable_info) != 9 * 8) return -1;
    return truth() + data.code + PARAM_INFO_RANGE + s_info.kind_flags + object_parameter_symbol2type(0);
}
