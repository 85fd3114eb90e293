// Linked lists: doubly linked nodes under one recursive lock. A walk runs its
// callbacks unlocked; nodes removed while any walk is under way are only marked and
// are unlinked when the last walk ends, so a walker's node always stays valid.
#include "data/linklist.h"
#include "data/data_impl.h"

#include <algorithm>
#include <cstdarg>
#include <random>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

using namespace keldata;

struct _linklist {
    t_object ob;
    // The List, made with new in linklist_new and deleted in linklist_free. The public functions
    // test it through live() before use.
    void* impl;
};

namespace {

struct Node {
    void* item;
    Node* prev;
    Node* next;
    long flags;
    // Set when the node is removed during a walk. The node keeps its links so that the walker can
    // go on from it, and searches and counts must skip it.
    bool dead;
};

struct List {
    std::recursive_mutex lock;
    bool nolock = false;               // linklist_new_readonly: the user guards it
    std::atomic<bool> readonly{false}; // readers skip the lock
    long flags = 0;
    Node* head = nullptr;
    Node* tail = nullptr;
    long count = 0;                    // live nodes
    // A counter and not a flag, because walks can nest or overlap; dead nodes may be unlinked only
    // when it is back at 0.
    long iterating = 0;
    bool has_dead = false;
    // Speeds up reading by rising index or by linklist_next. An index of -1 means the node is
    // known but its position is not.
    Node* cursor = nullptr;            // last node reached by index or linklist_next
    long cursor_index = -1;

    void forget_cursor() { cursor = nullptr; cursor_index = -1; }

    Node* first_live(Node* n) const {
        while (n && n->dead) n = n->next;
        return n;
    }
    Node* find(void* item) const {
        for (Node* n = head; n; n = n->next)
            if (!n->dead && n->item == item) return n;
        return nullptr;
    }
    // Finds a live node by index, from the cursor if that is not past the target. With the cursor
    // at 10, index 12 takes two steps, while index 9 starts again from the head.
    Node* at(long index, bool move_cursor = true) {
        if (index < 0 || index >= count) return nullptr;
        Node* n;
        long i;
        if (cursor && !cursor->dead && cursor_index >= 0 && cursor_index <= index) {
            n = cursor;
            i = cursor_index;
        } else {
            n = first_live(head);
            i = 0;
        }
        while (n && i < index) {
            n = first_live(n->next);
            ++i;
        }
        if (n && move_cursor) { cursor = n; cursor_index = index; }
        return n;
    }
    long index_of(Node* target) const {
        long i = 0;
        for (Node* n = head; n; n = n->next) {
            if (n->dead) continue;
            if (n == target) return i;
            ++i;
        }
        return -1;
    }
    // Only sets the links; count and cursor are the caller's business. The node n must not be
    // linked at the time.
    void link_before(Node* n, Node* before) {   // before null: at the end
        if (!before) {
            n->prev = tail;
            n->next = nullptr;
            if (tail) tail->next = n; else head = n;
            tail = n;
        } else {
            n->next = before;
            n->prev = before->prev;
            if (before->prev) before->prev->next = n; else head = n;
            before->prev = n;
        }
    }
    void unlink(Node* n) {
        if (n->prev) n->prev->next = n->next; else head = n->next;
        if (n->next) n->next->prev = n->prev; else tail = n->prev;
        n->prev = n->next = nullptr;
    }
    // Takes a live node out of the list; its memory goes now or after the walks.
    void take(Node* n) {
        // The cursor could be this very node, and the positions of all later nodes shift by one.
        forget_cursor();
        --count;
        if (iterating) {
            n->dead = true;
            has_dead = true;
        } else {
            unlink(n);
            delete n;
        }
    }
    void purge() {
        // Does nothing while any walk is left, so an inner walk's end cannot delete the node an
        // outer walk stands on.
        if (iterating || !has_dead) return;
        for (Node* n = head; n;) {
            // Read before the node is deleted, since unlink also clears its links.
            Node* next = n->next;
            if (n->dead) { unlink(n); delete n; }
            n = next;
        }
        has_dead = false;
    }
    // The list's flags and the node's are combined, so either can exempt an item from being freed,
    // but a node cannot undo an exemption set for the whole list.
    bool owns(const Node* n) const { return !((flags | n->flags) & (OBJ_FLAG_REF | OBJ_FLAG_DATA)); }
    bool as_memory(const Node* n) const { return ((flags | n->flags) & OBJ_FLAG_MEMORY) != 0; }
};

List* L(t_linklist* x) { return (List*)x->impl; }
bool live(t_linklist* x) { return x && x->impl; }

// Write lock: every change. Read lock: skipped in read-only mode.
struct Lock {
    List* l;
    // Records whether this guard really locked. The read-only mode may change during its life, and
    // testing it again at the end could unbalance the mutex.
    bool held = false;
    Lock(List* l_, bool write) : l(l_) {
        if (!l->nolock && (write || !l->readonly.load(std::memory_order_relaxed))) {
            l->lock.lock();
            held = true;
        }
    }
    ~Lock() { if (held) l->lock.unlock(); }
    // Leaves held set so that relock knows whether to lock again. Each unlock needs its relock
    // before the guard ends, or the destructor would unlock twice.
    void unlock() { if (held) l->lock.unlock(); }
    void relock() { if (held) l->lock.lock(); }
};

// An item to free once the lock is let go (freeing may call back into the list).
struct Doomed {
    void* item;
    // Chooses sysmem_freeptr over object_free. It is copied from the flags while the node exists,
    // as the node may be gone by the time the item is freed.
    bool memory;
};

void free_items(const std::vector<Doomed>& doomed) {
    for (const Doomed& d : doomed) {
        if (!d.item) continue;
        if (d.memory) sysmem_freeptr(d.item);
        else object_free(d.item);
    }
}

// Needs the write lock. Ownership is read before take, which may delete the node; the item itself
// is only noted for free_items.
void remove_node(List* l, Node* n, bool free_it, std::vector<Doomed>& doomed) {
    if (free_it && l->owns(n)) doomed.push_back(Doomed{n->item, l->as_memory(n)});
    l->take(n);
}

void clear_nodes(List* l, bool free_items_too, std::vector<Doomed>& doomed) {
    for (Node* n = l->head; n;) {
        // Fetched first because remove_node deletes the node when no walk is under way.
        Node* next = n->next;
        if (!n->dead) remove_node(l, n, free_items_too, doomed);
        n = next;
    }
}

void linklist_free(t_linklist* x) {
    List* l = L(x);
    if (!l) return;
    std::vector<Doomed> doomed;
    {
        Lock g(l, true);
        clear_nodes(l, true, doomed);
        l->iterating = 0;
        l->purge();
    }
    // Runs after the guard's block, yet before the List is deleted, so an item that calls back
    // into the list while being freed still finds it.
    free_items(doomed);
    delete l;
    x->impl = nullptr;
}

void* linklist_gimme(t_symbol*, long, t_atom*) { return linklist_new(); }

ClassOnce g_class;

t_class* linklist_class() {
    return g_class.get([] {
        t_class* c = class_new("linklist", (method)(void*)linklist_gimme, (method)(void*)linklist_free, sizeof(t_linklist), nullptr,
                               A_GIMME, 0);
        class_register(nobox(), c);
        return c;
    });
}

// Links a new node and returns its index, or -1 without memory. The caller holds the write lock,
// and the index is found by counting from the head.
t_atom_long insert_before(t_linklist* x, void* item, Node* before_node_or_null_for_end, List* l) {
    Node* n = new (std::nothrow) Node{item, nullptr, nullptr, 0, false};
    if (!n) return -1;
    l->link_before(n, before_node_or_null_for_end);
    ++l->count;
    l->forget_cursor();
    return l->index_of(n);
}

// Walks the live nodes in order, calling fn unlocked; stops when fn answers true.
// The walk counter is shared state, so a walk always takes the lock between calls.
template <class F> void walk(List* l, F fn) {
    Lock g(l, true);
    ++l->iterating;
    // The next link is read only after the callback returns and the lock is back, so nodes added
    // behind the current one during the walk are visited too.
    for (Node* n = l->head; n; n = n->next) {
        if (n->dead) continue;
        // Copied under the lock, because the node's item may be exchanged while the callback runs
        // unlocked.
        void* item = n->item;
        g.unlock();
        bool stop = fn(n, item);
        g.relock();
        if (stop) break;
    }
    --l->iterating;
    l->purge();
}

}  // namespace

KEL_API void linklist_initclass(void) { linklist_class(); }

KEL_API t_linklist* linklist_new(void) {
    t_linklist* x = (t_linklist*)object_alloc(linklist_class());
    if (!x) return nullptr;
    List* l = new (std::nothrow) List;
    if (!l) {
        object_free(x);
        return nullptr;
    }
    x->impl = l;
    return x;
}

KEL_API t_linklist* linklist_new_readonly(long readonly) {
    t_linklist* x = linklist_new();
    // Set before the list is handed out. From then on changes skip the mutex as well as reads.
    if (x && readonly) L(x)->nolock = true;
    return x;
}

KEL_API void linklist_readonly(t_linklist* x, long readonly) {
    if (!live(x)) return;
    Lock g(L(x), true);
    L(x)->readonly.store(readonly != 0);
}

KEL_API void linklist_flags(t_linklist* x, long flags) {
    if (!live(x)) return;
    Lock g(L(x), true);
    L(x)->flags = flags;
}

KEL_API long linklist_getflags(t_linklist* x) {
    if (!live(x)) return 0;
    Lock g(L(x), false);
    return L(x)->flags;
}

KEL_API t_kel_err linklist_objptrflags(t_linklist* x, void* item, long flags) {
    if (!live(x)) return KEL_ERR_GENERIC;
    Lock g(L(x), true);
    Node* n = L(x)->find(item);
    if (!n) return KEL_ERR_GENERIC;
    n->flags = flags;
    return KEL_ERR_NONE;
}

KEL_API t_atom_long linklist_append(t_linklist* x, void* item) {
    if (!live(x)) return -1;
    List* l = L(x);
    Lock g(l, true);
    Node* n = new (std::nothrow) Node{item, nullptr, nullptr, 0, false};
    if (!n) return -1;
    l->link_before(n, nullptr);
    // Returns the new number of items, so 1 for the first, whereas the insert functions return an
    // index. The cursor stays valid since nothing before the end moves.
    return ++l->count;
}

KEL_API t_atom_long linklist_append_unique(t_linklist* x, void* item) {
    if (!live(x)) return -1;
    Lock g(L(x), true);
    if (L(x)->find(item)) return -1;
    // The lock is recursive, so linklist_append can take it again, and no other thread can add the
    // item between the search and the append.
    return linklist_append(x, item);
}

KEL_API t_atom_long linklist_insertindex(t_linklist* x, void* item, long index) {
    if (!live(x)) return -1;
    List* l = L(x);
    Lock g(l, true);
    if (index < 0) index = 0;
    // An index at or past the end appends: in a list of 3, index 3 or 9 gives the new item index
    // 3. Negative ones go to the front.
    Node* before = index < l->count ? l->at(index) : nullptr;
    return insert_before(x, item, before, l);
}

// Puts the item before the first one for which cmp(item, other) is true, or at the end. With a
// strict "less than" it therefore lands after its equals. The lock is held while cmp runs.
KEL_API t_atom_long linklist_insert_sorted(t_linklist* x, void* item, t_linklist_cmp cmp) {
    if (!live(x) || !cmp) return -1;
    List* l = L(x);
    Lock g(l, true);
    Node* before = nullptr;
    for (Node* n = l->head; n; n = n->next)
        if (!n->dead && cmp(item, n->item)) { before = n; break; }
    return insert_before(x, item, before, l);
}

static t_atom_long insert_next_to(t_linklist* x, void* item, void* existing, bool after) {
    if (!live(x)) return -1;
    List* l = L(x);
    Lock g(l, true);
    Node* at = l->find(existing);
    if (!at) return -1;
    // With after set and existing last in the list, at->next is null, which link_before takes as
    // the end.
    return insert_before(x, item, after ? at->next : at, l);
}

KEL_API t_atom_long linklist_insertbeforeobjptr(t_linklist* x, void* item, void* existing) {
    return insert_next_to(x, item, existing, false);
}

KEL_API t_atom_long linklist_insertafterobjptr(t_linklist* x, void* item, void* existing) {
    return insert_next_to(x, item, existing, true);
}

KEL_API void* linklist_getindex(t_linklist* x, long index) {
    if (!live(x)) return nullptr;
    List* l = L(x);
    // Unlocked readers leave the shared cursor alone.
    bool move_cursor = l->nolock || !l->readonly.load(std::memory_order_relaxed);
    Lock g(l, false);
    Node* n = l->at(index, move_cursor);
    return n ? n->item : nullptr;
}

KEL_API t_atom_long linklist_getsize(t_linklist* x) {
    if (!live(x)) return 0;
    Lock g(L(x), false);
    return L(x)->count;
}

// Trying the cursor first lets stepping get past duplicates. In a, b, a, c, going on from the
// second a gives c; a search from the head would find the first a and give b again.
static Node* find_near_cursor(List* l, void* item) {
    if (l->cursor && !l->cursor->dead && l->cursor->item == item) return l->cursor;
    return l->find(item);
}

KEL_API t_kel_err linklist_next(t_linklist* x, void* item, void** out) {
    if (out) *out = nullptr;
    if (!live(x) || !out) return KEL_ERR_GENERIC;
    List* l = L(x);
    Lock g(l, true);
    Node* n = find_near_cursor(l, item);
    if (!n) return KEL_ERR_GENERIC;
    Node* next = l->first_live(n->next);
    if (next) {
        // The position is carried on only if it was known for n. Otherwise -1 keeps at() from
        // counting from a wrong index.
        long i = (l->cursor == n && l->cursor_index >= 0) ? l->cursor_index + 1 : -1;
        l->cursor = next;
        l->cursor_index = i;
        *out = next->item;
    }
    // The last item gives success with *out null; an error means that the item is not in the list.
    return KEL_ERR_NONE;
}

KEL_API t_kel_err linklist_prev(t_linklist* x, void* item, void** out) {
    if (out) *out = nullptr;
    if (!live(x) || !out) return KEL_ERR_GENERIC;
    List* l = L(x);
    Lock g(l, true);
    Node* n = find_near_cursor(l, item);
    if (!n) return KEL_ERR_GENERIC;
    Node* p = n->prev;
    while (p && p->dead) p = p->prev;
    if (p) {
        long i = (l->cursor == n && l->cursor_index > 0) ? l->cursor_index - 1 : -1;
        l->cursor = p;
        l->cursor_index = i;
        *out = p->item;
    }
    return KEL_ERR_NONE;
}

KEL_API t_kel_err linklist_last(t_linklist* x, void** out) {
    if (out) *out = nullptr;
    if (!live(x) || !out) return KEL_ERR_GENERIC;
    List* l = L(x);
    Lock g(l, false);
    for (Node* n = l->tail; n; n = n->prev)
        if (!n->dead) { *out = n->item; break; }
    return KEL_ERR_NONE;
}

// Gives the index of the first occurrence among live nodes. A null item gives -1, even if null was
// stored.
KEL_API t_atom_long linklist_objptr2index(t_linklist* x, void* item) {
    if (!live(x) || !item) return -1;
    Lock g(L(x), false);
    long i = 0;
    for (Node* n = L(x)->head; n; n = n->next) {
        if (n->dead) continue;
        if (n->item == item) return i;
        ++i;
    }
    return -1;
}

KEL_API t_atom_long linklist_findfirst(t_linklist* x, void** out, t_linklist_fn test, void* arg) {
    if (out) *out = nullptr;
    if (!live(x) || !test) return -1;
    // i counts the live nodes the walk has visited, so found is the index as this walk saw it.
    long i = 0, found = -1;
    walk(L(x), [&](Node*, void* item) {
        if (test(item, arg)) {
            found = i;
            if (out) *out = item;
            return true;
        }
        ++i;
        return false;
    });
    return found;
}

KEL_API void linklist_findall(t_linklist* x, t_linklist** out, t_linklist_fn test, void* arg) {
    if (!out) return;
    *out = nullptr;
    if (!live(x) || !test) return;
    t_linklist* found = linklist_new();
    if (!found) return;
    // The result only refers to the items: freeing it leaves them to the list they came from. With
    // no hits the caller gets an empty list, not null.
    linklist_flags(found, OBJ_FLAG_REF);
    walk(L(x), [&](Node*, void* item) {
        if (test(item, arg)) linklist_append(found, item);
        return false;
    });
    *out = found;
}

// Copies at most max items and returns how many were written; a result equal to max may mean that
// more remain.
KEL_API t_atom_long linklist_makearray(t_linklist* x, void** array, long max) {
    if (!live(x) || !array || max <= 0) return 0;
    Lock g(L(x), false);
    long i = 0;
    for (Node* n = L(x)->head; n && i < max; n = n->next)
        if (!n->dead) array[i++] = n->item;
    return i;
}

KEL_API long linklist_isiterating(t_linklist* x) {
    if (!live(x)) return 0;
    Lock g(L(x), false);
    return L(x)->iterating ? 1 : 0;
}

static t_atom_long remove_at(t_linklist* x, long index, bool free_it) {
    if (!live(x)) return -1;
    List* l = L(x);
    std::vector<Doomed> doomed;
    {
        Lock g(l, true);
        Node* n = l->at(index);
        if (!n) return -1;
        remove_node(l, n, free_it, doomed);
    }
    // Freed after the guard's block, with the lock released, because an item's free routine may
    // call back into the list.
    free_items(doomed);
    return index;
}

static t_kel_err remove_item(t_linklist* x, void* item, bool free_it) {
    if (!live(x)) return KEL_ERR_GENERIC;
    List* l = L(x);
    std::vector<Doomed> doomed;
    {
        Lock g(l, true);
        Node* n = l->find(item);
        if (!n) return KEL_ERR_GENERIC;
        remove_node(l, n, free_it, doomed);
    }
    free_items(doomed);
    return KEL_ERR_NONE;
}

KEL_API t_atom_long linklist_chuckindex(t_linklist* x, long index) { return remove_at(x, index, false); }
KEL_API t_kel_err linklist_chuckobject(t_linklist* x, void* item) { return remove_item(x, item, false); }
KEL_API t_atom_long linklist_deleteindex(t_linklist* x, long index) { return remove_at(x, index, true); }
KEL_API t_kel_err linklist_deleteobject(t_linklist* x, void* item) { return remove_item(x, item, true); }

KEL_API void linklist_clear(t_linklist* x) {
    if (!live(x)) return;
    List* l = L(x);
    std::vector<Doomed> doomed;
    {
        Lock g(l, true);
        clear_nodes(l, true, doomed);
    }
    free_items(doomed);
}

// Frees the list but not its items. Emptying it first leaves linklist_free no live nodes whose
// items it could free.
KEL_API void linklist_chuck(t_linklist* x) {
    if (!live(x)) return;
    {
        List* l = L(x);
        Lock g(l, true);
        std::vector<Doomed> none;
        clear_nodes(l, false, none);
    }
    object_free(x);
}

KEL_API t_atom_long linklist_prune(t_linklist* x, t_linklist_fn fn, void* arg, long flags) {
    if (!live(x) || !fn) return 0;
    List* l = L(x);
    long removed = 0;
    walk(l, [&](Node* n, void* item) {
        if (!fn(item, arg)) return false;
        std::vector<Doomed> doomed;
        {
            Lock g(l, true);
            // fn ran unlocked, so the node may have been removed since; taking it twice would
            // lower count twice and could free the item again.
            if (n->dead) return false;   // someone else took it meanwhile
            remove_node(l, n, !(flags & LINKLIST_PRUNE_CHUCK), doomed);
        }
        // The item may go now although its node waits for the end of the walk, since a dead node's
        // item is no longer used.
        free_items(doomed);
        ++removed;
        return false;
    });
    return removed;
}

KEL_API void linklist_funall(t_linklist* x, t_linklist_fn fn, void* arg) {
    if (!live(x) || !fn) return;
    walk(L(x), [&](Node*, void* item) {
        fn(item, arg);
        return false;
    });
}

KEL_API t_atom_long linklist_funall_break(t_linklist* x, t_linklist_fn fn, void* arg) {
    if (!live(x) || !fn) return 0;
    t_atom_long result = 0;
    walk(L(x), [&](Node*, void* item) {
        result = fn(item, arg);
        // The first non-zero answer ends the walk and becomes the result; 0 means that every call
        // gave 0 or that there was nothing to call.
        return result != 0;
    });
    return result;
}

KEL_API void linklist_methodall_imp(t_linklist* x, t_symbol* s, void* p1, void* p2, void* p3, void* p4, void* p5,
                                    void* p6, void* p7, void* p8) {
    if (!live(x) || !s) return;
    walk(L(x), [&](Node*, void* item) {
        if (item && object_valid(item)) object_method_imp(item, s, p1, p2, p3, p4, p5, p6, p7, p8);
        return false;
    });
}

KEL_API void linklist_methodall(t_linklist* x, t_symbol* s, void* p1, void* p2, void* p3, void* p4) {
    linklist_methodall_imp(x, s, p1, p2, p3, p4, nullptr, nullptr, nullptr, nullptr);
}

// Stable: the second run's element goes first only when it strictly precedes.
static bool second_first(t_linklist_cmp cmp, void* first, void* second) {
    return !cmp(first, second) && cmp(second, first);
}

KEL_API void linklist_sort(t_linklist* x, t_linklist_cmp cmp) {
    if (!live(x) || !cmp) return;
    List* l = L(x);
    Lock g(l, true);
    std::vector<Node*> live_nodes, dead_nodes, tmp;
    // Sorting works on pointers to the nodes, so each node keeps its item and flags and only the
    // links change.
    for (Node* n = l->head; n; n = n->next) (n->dead ? dead_nodes : live_nodes).push_back(n);
    size_t count = live_nodes.size();
    tmp.resize(count);
    // Bottom-up merge of runs of width 1, 2, 4, ...
    for (size_t width = 1; width < count; width *= 2) {
        for (size_t lo = 0; lo < count; lo += 2 * width) {
            // Both ends are clipped to count. With 5 items the widths are 1, 2 and 4; in the last
            // pass lo = 0, mid = 4 and hi = 5, which merges four items with the single one left
            // over.
            size_t mid = std::min(lo + width, count), hi = std::min(lo + 2 * width, count);
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                tmp[k++] = second_first(cmp, live_nodes[i]->item, live_nodes[j]->item) ? live_nodes[j++] : live_nodes[i++];
            while (i < mid) tmp[k++] = live_nodes[i++];
            while (j < hi) tmp[k++] = live_nodes[j++];
        }
        // The merged pass becomes the input of the next, so live_nodes holds the result whenever
        // the loop ends.
        live_nodes.swap(tmp);
    }
    // Dead nodes (only while a walk is under way) wait at the end.
    l->head = l->tail = nullptr;
    for (Node* n : live_nodes) l->link_before(n, nullptr);
    for (Node* n : dead_nodes) l->link_before(n, nullptr);
    l->forget_cursor();
}

KEL_API long linklist_issorted(t_linklist* x, t_linklist_cmp cmp) {
    if (!live(x) || !cmp) return 0;
    List* l = L(x);
    Lock g(l, false);
    Node* prev = nullptr;
    for (Node* n = l->head; n; n = n->next) {
        if (n->dead) continue;
        // Uses the same test as linklist_sort, so equal neighbours count as sorted, as do lists of
        // none or one.
        if (prev && second_first(cmp, prev->item, n->item)) return 0;
        prev = n;
    }
    return 1;
}

KEL_API void linklist_reverse(t_linklist* x) {
    if (!live(x)) return;
    List* l = L(x);
    Lock g(l, true);
    for (Node* n = l->head; n;) {
        // Kept because the next line overwrites n->next. Dead nodes are turned round as well, so
        // the chain stays whole during a walk.
        Node* next = n->next;
        n->next = n->prev;
        n->prev = next;
        n = next;
    }
    std::swap(l->head, l->tail);
    l->forget_cursor();
}

static void* move_item(t_linklist* x, void* item, void* other, bool after) {
    // Moving an item next to itself is refused, since the node would be unlinked and then used as
    // its own anchor.
    if (!live(x) || item == other) return nullptr;
    List* l = L(x);
    Lock g(l, true);
    Node* n = l->find(item);
    Node* o = l->find(other);
    if (!n || !o) return nullptr;
    l->unlink(n);
    // o->next is read after n is unlinked. If n stood right behind o, reading it earlier would
    // give n itself and link the node to itself.
    l->link_before(n, after ? o->next : o);
    l->forget_cursor();
    return item;
}

KEL_API void* linklist_moveafterobjptr(t_linklist* x, void* item, void* other) { return move_item(x, item, other, true); }
KEL_API void* linklist_movebeforeobjptr(t_linklist* x, void* item, void* other) { return move_item(x, item, other, false); }

KEL_API t_kel_err linklist_substitute(t_linklist* x, void* olditem, void* newitem) {
    if (!live(x)) return KEL_ERR_GENERIC;
    Lock g(L(x), true);
    Node* n = L(x)->find(olditem);
    if (!n) return KEL_ERR_GENERIC;
    // The old item is not freed, and the node's own flags stay and now apply to the new item.
    n->item = newitem;
    return KEL_ERR_NONE;
}

// ---- order by position, calls at a position, matching ----

namespace {
// The live nodes' items (with their own flags) rearranged by fn, written back in order.
template <class F> void rearrange(t_linklist* x, F fn) {
    List* l = L(x);
    Lock g(l, true);
    std::vector<Node*> nodes;
    for (Node* n = l->head; n; n = n->next)
        if (!n->dead) nodes.push_back(n);
    std::vector<std::pair<void*, long>> items;
    for (Node* n : nodes) items.emplace_back(n->item, n->flags);
    // fn may reorder the pairs but must keep their number, as one is written back to each node.
    // The nodes stay in place, so a walk under way keeps a valid position, and flags travel with
    // their items.
    fn(items);
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i]->item = items[i].first;
        nodes[i]->flags = items[i].second;
    }
    l->forget_cursor();
}
} // namespace

KEL_API void linklist_rotate(t_linklist* x, long n) {
    if (!live(x)) return;
    rearrange(x, [n](std::vector<std::pair<void*, long>>& v) {
        if (v.size() < 2) return;
        long size = long(v.size());
        // Brings any n, negative too, into 0 to size - 1. For a b c d e, n = 7 gives k = 2 and d e
        // a b c; n = -1 gives k = 4 and b c d e a.
        long k = ((n % size) + size) % size;   // the last k items come first
        std::rotate(v.begin(), v.begin() + (size - k), v.end());
    });
}

KEL_API void linklist_shuffle(t_linklist* x) {
    if (!live(x)) return;
    rearrange(x, [](std::vector<std::pair<void*, long>>& v) {
        // One generator for each thread, seeded at its first use, so shuffles of different lists
        // share no state that needs a lock.
        thread_local std::mt19937 rng{std::random_device{}()};
        // Fisher-Yates: each place from the last down to the second is swapped with a random one
        // at or before it. Staying in place is allowed, which keeps all orders equally likely.
        for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[std::uniform_int_distribution<size_t>(0, i - 1)(rng)]);
    });
}

KEL_API t_kel_err linklist_swap(t_linklist* x, long a, long b) {
    if (!live(x)) return KEL_ERR_GENERIC;
    long size = linklist_getsize(x);
    if (a < 0 || b < 0 || a >= size || b >= size) return KEL_ERR_GENERIC;
    // rearrange sees only live items, so an index is also the position in the vector.
    rearrange(x, [a, b](std::vector<std::pair<void*, long>>& v) { std::swap(v[size_t(a)], v[size_t(b)]); });
    return KEL_ERR_NONE;
}

KEL_API t_atom_long linklist_funindex(t_linklist* x, long index, t_linklist_fn fn, void* arg) {
    void* item = fn ? linklist_getindex(x, index) : nullptr;
    // The lock was released when linklist_getindex returned, so fn may change the list. A bad
    // index or a null item gives 0 without a call.
    return item ? fn(item, arg) : 0;
}

// Reads its eight words whatever the caller passed, as object_method does.
KEL_API __attribute__((no_sanitize_address)) void* linklist_methodindex(t_linklist* x, t_atom_long index, t_symbol* s, ...) {
    void* item = s ? linklist_getindex(x, long(index)) : nullptr;
    if (!item || !object_valid(item)) return nullptr;
    void* w[8];
    va_list ap;
    va_start(ap, s);
    for (auto& p : w) p = va_arg(ap, void*);
    va_end(ap);
    return object_method_imp(item, s, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

// A ready-made test for the functions that take a t_linklist_fn: linklist_findfirst with it and a
// pointer as arg gives that pointer's index.
KEL_API long linklist_match(void* item, void* arg) { return item == arg ? 1 : 0; }
