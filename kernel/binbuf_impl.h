// Evaluation shared by message buffers and atom buffers.
#pragma once

#include "kernel/kel.h"
#include "kernel/kel_binbuf.h"

namespace kel {

// Fills one "$n" / "$n..." atom from the arguments; returns false when it is none.
bool substitute_arg(const t_atom& in, long ac, const t_atom* av, t_atom* out);
// Evaluates atoms as messages separated by ";" and ","; see binbuf_eval.
void* eval_atoms(const t_atom* atoms, long n, long ac, const t_atom* av, void* target);

} // namespace kel
