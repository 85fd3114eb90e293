// The index map: an ordered sequence of opaque pointers that answers in constant time
// which pointer stands at a position and at which position a pointer stands. The table
// view keeps one per section (the pointers are the client's row references).
#pragma once

#include "kernel/kel.h"

struct _indexmap;
typedef struct _indexmap t_indexmap;

// Non-zero when a goes before b (the linked list's sort convention).
typedef long (*t_indexmap_cmp)(void* a, void* b);

KEL_API void indexmap_initclass(void);
KEL_API t_indexmap* indexmap_new(void);
KEL_API void indexmap_free(t_indexmap* x);
KEL_API void indexmap_clear(t_indexmap* x);
KEL_API void indexmap_append(t_indexmap* x, void* data);
KEL_API void indexmap_insert(t_indexmap* x, long index, void* data);
KEL_API long indexmap_delete(t_indexmap* x, void* data);
KEL_API long indexmap_delete_multi(t_indexmap* x, long count, void** data);
KEL_API void* indexmap_datafromindex(t_indexmap* x, long index);
KEL_API t_kel_err indexmap_indexfromdata(t_indexmap* x, void* data, long* index);
KEL_API long indexmap_getsize(t_indexmap* x);
KEL_API void indexmap_sort(t_indexmap* x, t_indexmap_cmp cmp);

#ifdef __cplusplus
#include <vector>
namespace kel::dataview {
// The stored pointers in order, copied under the map's lock.
std::vector<void*> indexmap_snapshot(t_indexmap* x);
// Puts the stored pointers in the given order (a permutation of what is stored).
void indexmap_reorder(t_indexmap* x, const std::vector<void*>& order);
} // namespace kel::dataview
#endif
