// A directed graph of nodes with numbered inlets and outlets: cycle test,
// dependency order, and a scheduler that runs independent nodes in parallel.
#ifndef KEL_MULTIGRAPH_H
#define KEL_MULTIGRAPH_H

#include "kernel/kel_types.h"
#include "sched/kel_parallel.h"

// Declares the calls that build a graph of nodes, put the nodes in dependency order and run them
// on several workers. The types are opaque, so callers hold pointers and go through these
// functions. An edge runs from a numbered outlet of one node to a numbered inlet of another and
// can carry a data pointer. To run a graph, a scheduler is made from it and a parallel iterator
// from the scheduler, which takes the function for the nodes. Lists, schedulers and iterators each
// have their own free call.
KEL_BEGIN_C

typedef struct _multinode t_multinode;
typedef struct _multiedge t_multiedge;
typedef struct _multigraph t_multigraph;
typedef struct _multigraph_scheduler t_multigraph_scheduler;
typedef struct _multigraph_parallel_iterator t_multigraph_parallel_iterator;
typedef struct _multigraph_list t_multigraph_list;   // a list of nodes in order
// The target arrives untyped, so the function must know from the flags of its walk what it is
// being given.
typedef long (*t_multinode_iterfn)(void* target, void* arg);
// multigraph_parallel_iterator_new takes its node function as the generic method type, so the
// compiler can't check a function against this signature; the caller has to match it.
typedef void (*t_multigraph_nodefn)(t_sysparallel_worker* w, t_multinode* node, void* data);

// Each value is a separate bit, so flags combine with or: 0x01 and 0x20 together make 0x21.
enum {
    MULTINODE_FLAG_UPSTREAM = 0x01, MULTINODE_FLAG_EDGES = 0x02, MULTINODE_FLAG_DATA = 0x04,
    MULTINODE_FLAG_UNIQUE = 0x08, MULTINODE_FLAG_STOP = 0x10, MULTINODE_FLAG_SHALLOW = 0x20,
    MULTINODE_FLAG_SELF = 0x40,
};

KEL_API t_multinode* multinode_new(long inlets, long outlets, void* data, long flags);
KEL_API void multinode_free(t_multinode* n);
KEL_API void* multinode_data(t_multinode* n);
KEL_API long multinode_resizeio(t_multinode* n, long inlets, long outlets);
KEL_API t_multiedge* multinode_connect(t_multinode* src, long outlet, t_multinode* dst, long inlet, void* data, long flags);
// Gives back the edge itself, where multigraph_disconnect returns a number.
KEL_API t_multiedge* multinode_disconnect(t_multinode* src, long outlet, t_multinode* dst, long inlet);
// An edge linked into both nodes' lists; the counts are the caller's.
KEL_API t_multiedge* multiedge_new(t_multinode* src, long outlet, t_multinode* dst, long inlet, void* data, long flags);
// Takes the edge out of its nodes' lists, except at skip (may be null).
KEL_API void multiedge_disconnect(t_multiedge* e, t_multinode* skip);
KEL_API long multinode_hasdescendant(t_multinode* n, t_multinode* other);
KEL_API long multinode_iterfun(t_multinode* n, long flags, t_multinode_iterfn fn, void* arg);
// The order comes back as a list, and cycle is a second result written through the pointer. This
// form starts from one node; multigraph_dependency_chain takes a whole graph.
KEL_API t_multigraph_list* multinode_dependency_chain(t_multinode* n, t_multinode** cycle);
KEL_API long multinode_incount(t_multinode* n);
KEL_UNEXPORTED long multinode_numinlets(t_multinode* n);
// Orders one outlet's edges by their data; before(a, b) true puts a first.
KEL_UNEXPORTED void multinode_sortoutlet(t_multinode* n, long outlet, long (*before)(void* a, void* b));

KEL_API t_multigraph* multigraph_new(t_object* owner, long flags);
KEL_API void multigraph_free(t_multigraph* g);
KEL_API long multigraph_add(t_multigraph* g, t_multinode* n);
KEL_API long multigraph_remove(t_multigraph* g, t_multinode* n);
KEL_API long multigraph_connect(t_multigraph* g, t_multinode* src, long outlet, t_multinode* dst, long inlet, void* data, long flags);
KEL_API long multigraph_connect_relaxed(t_multigraph* g, t_multinode* src, long outlet, t_multinode* dst, long inlet, void* data, long flags);
KEL_API long multigraph_disconnect(t_multigraph* g, t_multinode* src, long outlet, t_multinode* dst, long inlet);
KEL_API long multigraph_disconnectnode(t_multigraph* g, t_multinode* n);
KEL_API t_multigraph_list* multigraph_dependency_chain(t_multigraph* g, t_multinode** cycle);
KEL_API long multigraph_issource(t_multigraph* g, t_multinode* n);
KEL_API long multigraph_issink(t_multigraph* g, t_multinode* n);

KEL_API long multigraph_list_count(t_multigraph_list* l);
KEL_API t_multinode* multigraph_list_nth(t_multigraph_list* l, long i);
// For the lists that the dependency chain calls return, once their nodes have been read by count
// and index.
KEL_API void multigraph_list_free(t_multigraph_list* l);

KEL_API t_multigraph_scheduler* multigraph_scheduler_new(t_multigraph* g);
KEL_API void multigraph_scheduler_free(t_multigraph_scheduler* s);
KEL_API t_multinode* multigraph_scheduler_acquire(t_multigraph_scheduler* s);
// The counterpart of acquire: it takes the scheduler and the node that acquire handed out.
KEL_API long multigraph_scheduler_release(t_multigraph_scheduler* s, t_multinode* n);
KEL_API void multigraph_scheduler_complete(t_multigraph_scheduler* s);

KEL_API t_multigraph_parallel_iterator* multigraph_parallel_iterator_new(t_multigraph_scheduler* s, void* data,
                                                                         method nodefn, long workers, char priority);
KEL_API long multigraph_parallel_iterator_execute(t_multigraph_parallel_iterator* it);
// This call and the next one replace the scheduler and the data given at creation, so one iterator
// can serve several runs.
KEL_API void multigraph_parallel_iterator_scheduler(t_multigraph_parallel_iterator* it, t_multigraph_scheduler* s);
KEL_API void multigraph_parallel_iterator_data(t_multigraph_parallel_iterator* it, void* data);
KEL_API void multigraph_parallel_iterator_free(t_multigraph_parallel_iterator* it);
KEL_API long multigraph_parallel_iterator_workerproc(t_sysparallel_worker* w);
KEL_API void multigraph_init(void);

KEL_END_C

#endif
