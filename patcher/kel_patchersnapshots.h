// The patcher as a snapshot client: its list, its payload and the after-restore pass.
#pragma once

#include "patcher/jpatcher.h"

KEL_BEGIN_C
// The list itself belongs to the parameters' floor; the patcher only holds it.
typedef struct _snapshotlist t_snapshotlist;
KEL_API t_snapshotlist* jpatcher_get_snapshotlist(t_jpatcher* p);
KEL_API void jpatcher_init_snapshotlist(t_jpatcher* p, t_dictionary* doc);
KEL_API void jpatcher_free_snapshotlist(t_jpatcher* p);
KEL_API t_atom_long jpatcher_cansnapshot(t_jpatcher* p);
KEL_API t_symbol* jpatcher_snapshotname(t_jpatcher* p);
KEL_API t_kel_err jpatcher_createsnapshotpayload(t_jpatcher* p, t_symbol** kind, t_symbol** type, t_symbol** name,
                                                 t_dictionary** payload);
KEL_API t_kel_err jpatcher_applysnapshotpayload(t_jpatcher* p, t_dictionary* payload);
KEL_API void jpatcher_getsearchdata(t_jpatcher* p, t_symbol** name, t_symbol** origin, t_symbol** type, t_symbol** subtype);
// "aftersnapshotrestore" to the patcher's observers and to each box that answers it.
KEL_API void jpatcher_aftersnapshotrestore(t_jpatcher* p);
KEL_END_C

void jpatcher_snapshots_addmethods(t_class* c);
