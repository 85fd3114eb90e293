// The patcher's tree walks, temporary marks, the log of new objects, box
// listeners, bulk updates, cord bags, the entry builders of the saved arrays,
// and the patcher messages that act on boxes and cords by atoms.
#include "patcher/patcher_impl.h"
#include "patcher/kel_patcher_hooks.h"

#include "sched/kel_qelem.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

using namespace kelpatch;

namespace {

// One record per patcher, kept in PatcherImpl::ops. ops() makes it on demand and
// jpatcher_ops_forget frees it. A null newobjects means logging is off, while an empty vector
// means it is on with nothing logged yet.
struct OpsState {
    std::vector<t_jbox*>* newobjects = nullptr;   // the log, while logging is on
    std::vector<t_object*>* listeners = nullptr;
    bool bulk = false;
};

// Queries pass false, so asking about a feature that was never turned on allocates nothing and
// gives null.
OpsState* ops(t_jpatcher* p, bool make) {
    if (!p || !p->impl) return nullptr;
    PatcherImpl* pi = impl(p);
    if (!pi->ops && make) pi->ops = new OpsState();
    return static_cast<OpsState*>(pi->ops);
}

// Every patcher the box's object holds, in the object's own order.
std::vector<t_jpatcher*> subpatchers_of(t_jbox* b) {
    std::vector<t_jpatcher*> out;
    if (t_jpatcher* sub = jnewobj_subpatcher(b)) {
        out.push_back(sub);
        return out;
    }
    t_object* o = b->object;
    if (!o || o == (t_object*)b) return out;
    method m = zgetfn(o, names().subpatcher_sym);
    if (!m) return out;
    using fn = void* (*)(t_object*, long, void*);
    // The object is asked with index 0, 1, 2 and so on until it answers null or something that
    // isn't a patcher. The cap ends the loop for an object that answers every index.
    for (long i = 0; i < 4096; i++) {
        void* sp = ((fn)m)(o, i, nullptr);
        if (!sp || !jpatcher_is_patcher(sp)) break;
        out.push_back((t_jpatcher*)sp);
    }
    return out;
}

bool has_own_file(t_jpatcher* p) { return p->path != 0 || (p->filename && p->filename != names().empty); }

// One level of the walk; true when the whole walk stops.
bool traverse_level(t_jpatcher* p, t_jpatcher_traverse_fn fn, void* arg, t_object** result, long flags,
                    std::unordered_set<t_jpatcher*>* visited, int depth) {
    // The root's boxes are walked at depth 1. Past the limit only this branch is dropped, since
    // false lets the walk go on elsewhere. This also bounds a walk that runs without a visited
    // set.
    if (depth > JPATCHER_MAX_DEPTH) return false;
    // The walk runs over a copy because the callback may change the patcher's box list. A box
    // added meanwhile isn't seen at this level.
    std::vector<t_jbox*> order(impl(p)->boxes.begin(), impl(p)->boxes.end());
    for (t_jbox* b : order) {
        for (t_jpatcher* sub : subpatchers_of(b)) {
            // The whole subtree is skipped, not just this patcher: whatever is nested inside it
            // isn't reached either. The root given to traverse() isn't tested.
            if ((flags & JPATCHER_TRAVERSE_SKIPFILES) && has_own_file(sub)) continue;
            if (visited) {
                // The insert fails for a patcher already seen, so one reached through two boxes is
                // handed to the callback once. traverse() puts the root in first, so that isn't
                // repeated either.
                if (!visited->insert(sub).second) continue;
            }
            if (!(flags & JPATCHER_TRAVERSE_POSTORDER) && fn(sub, arg)) {
                // With the prune flag a non-zero answer means "don't go inside this one", and the
                // walk moves on to its siblings. Without it, the same answer ends the walk. In
                // post-order the flag has no effect, because the children have been walked by
                // then.
                if (flags & JPATCHER_TRAVERSE_PRUNE) continue;
                if (result) *result = (t_object*)sub;
                return true;
            }
            if (traverse_level(sub, fn, arg, result, flags, visited, depth + 1)) return true;
            if ((flags & JPATCHER_TRAVERSE_POSTORDER) && fn(sub, arg)) {
                if (result) *result = (t_object*)sub;
                return true;
            }
        }
    }
    return false;
}

// The return value doesn't tell whether the callback stopped the walk: it is 0 either way, and -1
// only when p, fn or p->impl is missing. A caller learns of a hit from result, which is null when
// there was none.
t_kel_err traverse(t_jpatcher* p, t_jpatcher_traverse_fn fn, void* arg, t_object** result, long flags,
                   std::unordered_set<t_jpatcher*>* visited) {
    if (result) *result = nullptr;
    if (!p || !fn || !p->impl) return -1;
    if (visited) visited->insert(p);
    if (!(flags & JPATCHER_TRAVERSE_POSTORDER) && fn(p, arg)) {
        if (result) *result = (t_object*)p;
        return 0;
    }
    if (traverse_level(p, fn, arg, result, flags, visited, 1)) return 0;
    if ((flags & JPATCHER_TRAVERSE_POSTORDER) && fn(p, arg) && result) *result = (t_object*)p;
    return 0;
}

// Gives a reference so that callers can set and clear bits in place. Without a BoxExtra they get a
// shared scratch value, zeroed on each such call, so bits written there don't last.
long& box_marks(t_jbox* b) {
    static long scratch;   // a box without a record keeps no marks
    BoxExtra* e = extra(b);
    if (e) return e->marks;
    scratch = 0;
    return scratch;
}

// A box named by an atom: an object atom is a moniker (or the object itself), a symbol a box id.
t_jbox* box_named(t_jpatcher* p, const t_atom* a) { return jpatcher_boxfromatom(p, (t_atom*)a); }

void dispose_now(t_object* target, t_symbol*, short, t_atom*) { jpatcher_dodispose((t_jpatcher*)target); }

t_symbol* untitled_name() {
    // The window layer owns the untitled names; without it (headless), number them here.
    if (auto next = patcher_hooks()->next_untitled_name) return next();
    // The counter is shared by all patchers and only goes up, giving Untitled1, Untitled2 and so
    // on. A number isn't reused when its patcher goes away.
    static long next = 1;
    char buf[32];
    std::snprintf(buf, sizeof buf, "Untitled%ld", next++);
    return gensym(buf);
}

} // namespace

namespace kelpatch {
// Only the lists are freed, not the boxes or listeners they point to. Setting ops to null lets a
// later ops(p, true) start afresh instead of using the deleted record.
void jpatcher_ops_forget(t_jpatcher* p) {
    OpsState* s = ops(p, false);
    if (!s) return;
    delete s->newobjects;
    delete s->listeners;
    delete s;
    impl(p)->ops = nullptr;
}
// Every entry for the box goes, since the log can hold it more than once. One left behind would
// reach the callers of jpatcher_getnewobjects as a dangling pointer.
void jpatcher_ops_box_gone(t_jpatcher* p, t_jbox* b) {
    OpsState* s = ops(p, false);
    if (!s || !s->newobjects) return;
    auto& v = *s->newobjects;
    v.erase(std::remove(v.begin(), v.end(), b), v.end());
}
bool jpatcher_in_bulkupdate(t_jpatcher* p) {
    OpsState* s = ops(p, false);
    return s && s->bulk;
}
} // namespace kelpatch

// ---- tree walks ----

KEL_API t_kel_err jpatcher_traverse_flags(t_jpatcher* p, t_jpatcher_traverse_fn fn, void* arg, t_object** result,
                                          long flags) {
    return traverse(p, fn, arg, result, flags, nullptr);
}

KEL_API t_kel_err jpatcher_traverse(t_jpatcher* p, t_jpatcher_traverse_fn fn, void* arg, t_object** result) {
    return traverse(p, fn, arg, result, 0, nullptr);
}

KEL_API t_kel_err jpatcher_traverseunique(t_jpatcher* p, t_jpatcher_traverse_fn fn, void* arg, t_object** result,
                                          long flags) {
    // The set lives for this call only, so nothing has to be cleared afterwards and a walk started
    // from inside the callback has its own.
    std::unordered_set<t_jpatcher*> visited;
    return traverse(p, fn, arg, result, flags, &visited);
}

// Has the shape of a traverse callback. It returns 0 because any other value would stop
// jpatcher_traverseclear at the first patcher.
KEL_API long jpatcher_clearvisited(t_jpatcher* p, void*) {
    if (p) p->visited = 0;
    return 0;
}

KEL_API void jpatcher_traverseclear(t_jpatcher* p) { jpatcher_traverse(p, jpatcher_clearvisited, nullptr, nullptr); }

KEL_API t_jpatcher* jpatcher_getparent(t_jpatcher*) { return nullptr; }

// ---- temporary marks ----

KEL_API long jpatcher_box_pushtemp(t_jpatcher* p) {
    if (!p) return 0;
    // Each nested level has its own bit: three pushes give 1, 2, 4, and three pops lead back to 2,
    // 1, 0. Zero means no level is open. A box keeps the bits of all levels together, so an inner
    // level doesn't disturb the marks of an outer one.
    p->temp_mark = p->temp_mark ? p->temp_mark << 1 : 1;
    return p->temp_mark;
}

// Boxes keep the bit of the level that is left. Clear the marks before popping, or the next push
// to the same level will find them again.
KEL_API long jpatcher_box_poptemp(t_jpatcher* p) {
    if (!p) return 0;
    p->temp_mark >>= 1;
    return p->temp_mark;
}

KEL_API t_kel_err jpatcher_box_marktemp(t_jpatcher* p, long argc, t_atom* argv) {
    if (!p) return -1;
    // With no level open the mask is 0 and marking would silently do nothing, so it is reported
    // instead. Atoms that name no box are passed over and don't change the result.
    if (!p->temp_mark) {
        bug("jpatcher_box_marktemp: not inside jpatcher_box_pushtemp!");
        return -1;
    }
    for (long i = 0; i < argc && argv; i++)
        if (t_jbox* b = box_named(p, argv + i)) box_marks(b) |= p->temp_mark;
    return 0;
}

KEL_API void jpatcher_box_settemp(t_jpatcher* p, t_jbox* b, long on) {
    if (!p || !b || !extra(b)) return;
    if (on)
        box_marks(b) |= p->temp_mark;
    else
        box_marks(b) &= ~p->temp_mark;
}

// The answer is the level's bit and not 1: a box marked at the third level gives 4. Test it for
// non-zero.
KEL_API long jpatcher_box_checktemp(t_jpatcher* p, t_jbox* b) {
    if (!p || !b) return 0;
    return box_marks(b) & p->temp_mark;
}

KEL_API long jbox_cleartemp(t_jbox* b, void*) {
    if (b && b->patcher && extra(b)) box_marks(b) &= ~b->patcher->temp_mark;
    return 0;
}

KEL_API void jpatcher_box_cleartemp(t_jpatcher* p) {
    if (!p || !p->impl) return;
    for (t_jbox* b : impl(p)->boxes) box_marks(b) &= ~p->temp_mark;
}

// Only adds to the caller's counter, so set that to zero before the first box.
KEL_API long jbox_counttemp(t_jbox* b, long* count) {
    if (b && count && b->patcher && (box_marks(b) & b->patcher->temp_mark)) (*count)++;
    return 0;
}

// A cord has a single mark and not one bit per level. Cord marks therefore don't nest, and they
// need no jpatcher_box_pushtemp first.
KEL_API t_kel_err jpatcher_patchline_marktemp(t_jpatcher* p, long argc, t_atom* argv) {
    if (!p) return -1;
    for (long i = 0; i < argc && argv; i++) {
        if (argv[i].a_type != A_OBJ) continue;
        t_object* o = jpatcher_objectformoniker(p, argv[i].a_w.w_obj);
        if (o && object_classname(o) == ps_jpatchline && ((t_jpatchline*)o)->patcher == p) ((t_jpatchline*)o)->mark = 1;
    }
    return 0;
}

KEL_API long jpatchline_cleartemp(t_jpatchline* l, void*) {
    if (l) l->mark = 0;
    return 0;
}

KEL_API long jpatchline_counttemp(t_jpatchline* l, long* count) {
    if (l && count && l->mark) (*count)++;
    return 0;
}

// ---- the log of new objects ----

KEL_API void jpatcher_beginlognewobjects(t_jpatcher* p) {
    if (!p) return;
    OpsState* s = ops(p, true);
    // A second begin keeps the log that is already there. Begins aren't counted, so one
    // jpatcher_endlognewobjects ends the logging however many came before.
    if (!s->newobjects) s->newobjects = new std::vector<t_jbox*>();
}

KEL_API void jpatcher_appendnewobject(t_jpatcher* p, t_jbox* b) {
    OpsState* s = p ? ops(p, false) : nullptr;
    if (!s || !s->newobjects || !b) return;
    // Only a repeat straight after itself is dropped: A, A, B is logged as A, B, but A, B, A keeps
    // all three.
    if (!s->newobjects->empty() && s->newobjects->back() == b) return;
    s->newobjects->push_back(b);
}

// The array becomes the caller's, to be released with sysmem_freeptr, and the log stays as it was.
// An empty log gives -1 just as no log does, and then count and atoms aren't written.
KEL_API t_kel_err jpatcher_getnewobjects(t_jpatcher* p, long* count, t_atom** atoms) {
    if (!p || !count || !atoms) return -1;
    OpsState* s = ops(p, false);
    if (!s || !s->newobjects || s->newobjects->empty()) return -1;
    t_atom* out = (t_atom*)sysmem_newptr((long)(sizeof(t_atom) * s->newobjects->size()));
    if (!out) return -1;
    long i = 0;
    for (t_jbox* b : *s->newobjects) atom_setobj(out + i++, b);
    *count = i;
    *atoms = out;
    return 0;
}

KEL_API long jpatcher_getnewobjectssize(t_jpatcher* p) {
    OpsState* s = p ? ops(p, false) : nullptr;
    return s && s->newobjects ? (long)s->newobjects->size() : 0;
}

KEL_API long jpatcher_lognewobjects_active(t_jpatcher* p) {
    OpsState* s = p ? ops(p, false) : nullptr;
    return s && s->newobjects ? 1 : 0;
}

KEL_API void jpatcher_endlognewobjects(t_jpatcher* p) {
    OpsState* s = p ? ops(p, false) : nullptr;
    if (!s) return;
    delete s->newobjects;
    s->newobjects = nullptr;
}

// ---- box listeners ----

KEL_API void jpatcher_addboxlistener(t_jpatcher* p, t_object* o) {
    if (!p || !o) return;
    OpsState* s = ops(p, true);
    if (!s->listeners) s->listeners = new std::vector<t_object*>();
    // Duplicates aren't filtered: an object added twice hears each message twice, and a single
    // remove drops both entries.
    s->listeners->push_back(o);
}

KEL_API void jpatcher_removeboxlistener(t_jpatcher* p, t_object* o) {
    OpsState* s = p ? ops(p, false) : nullptr;
    if (!s || !s->listeners) return;
    auto& v = *s->listeners;
    v.erase(std::remove(v.begin(), v.end(), o), v.end());
    if (v.empty()) {
        delete s->listeners;
        s->listeners = nullptr;
    }
}

// True means that the patcher had a listener list, not that any listener answered the message.
bool jpatcher_boxlisteners_send(t_jpatcher* p, t_symbol* sel, t_jbox* box, t_object* view) {
    OpsState* s = p ? ops(p, false) : nullptr;
    if (!s || !s->listeners || !sel) return false;
    // A listener may leave the list while it hears.
    std::vector<t_object*> now = *s->listeners;
    // Each object is checked just before its turn, because a listener called earlier in this loop
    // may have freed it.
    for (t_object* o : now)
        if (object_valid(o) && zgetfn(o, sel)) object_method(o, sel, box, view);
    return true;
}

KEL_API long jpatcher_countfgboxes(t_jbox* b, long* count) {
    if (b && count && !b->background) (*count)++;
    return 0;
}

KEL_API long jpatcher_countbgboxes(t_jbox* b, long* count) {
    if (b && count && b->background) (*count)++;
    return 0;
}

// ---- bulk updates ----

KEL_API void jpatcher_beginbulkupdate(t_jpatcher* p) {
    if (!p || !p->impl) return;
    // The push must come before the clear, so that only the new level's bit is wiped and marks set
    // by an outer level survive.
    jpatcher_box_pushtemp(p);
    jpatcher_box_cleartemp(p);
    ops(p, true)->bulk = true;
}

KEL_API void jpatcher_finishbulkupdate(t_jpatcher* p) {
    if (!p || !p->impl) return;
    OpsState* s = ops(p, false);
    if (!s || !s->bulk) return;
    // Each marked box once: its cords renumber and their outlets re-sort.
    std::vector<t_jbox*> moved;
    for (t_jbox* b : impl(p)->boxes)
        if (jpatcher_box_checktemp(p, b)) moved.push_back(b);
    for (t_jbox* b : moved) jpatcher_update_lines_for_box(p, b);
    // This has to run before the pop. Afterwards temp_mark is the outer level's bit, and the clear
    // would wipe that level's marks.
    jpatcher_box_cleartemp(p);
    jpatcher_box_poptemp(p);
    s->bulk = false;
}

// ---- documents without a file ----

KEL_API t_jpatcher* jpatcher_newdefault(void) {
    // The default template of the "box" name space, when the template layer gives one.
    if (auto from_template = patcher_hooks()->template_default)
        if (t_jpatcher* p = from_template(names().boxns)) return p;
    // Also reached when the template hook exists but returns null. The patcher is named and
    // unlocked first, then sent vis if it has that method, and loadbanged last.
    t_jpatcher* p = (t_jpatcher*)object_new_typed(names().nobox, ps_jpatcher, 0, nullptr);
    if (!p) return nullptr;
    p->name = untitled_name();
    p->locked = 0;
    if (zgetfn((t_object*)p, gensym("vis"))) object_method(p, gensym("vis"));
    jpatcher_loadbang(p);
    return p;
}

KEL_API void jpatcher_dodispose(t_jpatcher* p) {
    if (!p) return;
    // A patcher that sits in a box is disposed of by freeing the box; freeing only the patcher
    // would leave the box behind.
    if (p->box)
        object_free(p->box);
    else
        object_free(p);
}

// The free is put off through defer_low, so a caller that is still running inside the patcher can
// return first.
KEL_API void jpatcher_dispose(t_jpatcher* p) {
    if (p) defer_low(p, (method)(void (*)(void))dispose_now, nullptr, 0, nullptr);
}

// Saving goes through the file layer's save commands; these entry points stay for bundles.
KEL_API void jpatcher_write(t_jpatcher*) {}
KEL_API void jpatcher_writeas(t_jpatcher*) {}

KEL_API void jpatcher_release_resources(t_jpatcher* p) { jpatcher_unwatchfile(p); }

KEL_API void jpatcher_latency_get(t_jpatcher*, long* argc, t_atom** argv) {
    if (!argc || !argv) return;
    // An array passed in by the caller is used as it is and needs room for one atom. Only when
    // *argv is null is one allocated here. The value reported is a fixed 0.
    if (!*argv) *argv = (t_atom*)sysmem_newptr((long)sizeof(t_atom));
    if (!*argv) return;
    *argc = 1;
    atom_setlong(*argv, 0);
}
KEL_API void jpatcher_latency_set(t_jpatcher*, long, t_atom*) {}

// ---- boxes and cords by atoms ----

KEL_API t_jbox* jpatcher_boxfromatom(t_jpatcher* p, t_atom* a) {
    if (!p || !a) return nullptr;
    // A symbol is looked up as an id, while an object atom goes through its moniker and ends at
    // the box even if it names the object inside. Integers give null here; cord_named handles
    // those itself.
    if (a->a_type == A_SYM) return jpatcher_getboxfromid(p, a->a_w.w_sym);
    if (a->a_type != A_OBJ || !a->a_w.w_obj) return nullptr;
    t_object* o = jpatcher_objectformoniker(p, a->a_w.w_obj);
    return o ? jpatcher_getjboxfromobj(p, o) : nullptr;
}

KEL_API t_jpatchline* jpatcher_doconnectobj(t_jpatcher* p, t_jbox* src, long outlet, t_jbox* dst, long inlet) {
    if (!p || !src || !dst) return nullptr;
    // An existing cord gives null, just as a failed creation does.
    // jpatcher_connectobj_withlineformat then returns -1 and leaves the old cord's formatting
    // alone.
    if (jpatcher_getpatchline(p, src, outlet, dst, inlet)) return nullptr;
    t_atom av[5];
    atom_setobj(av, p);
    atom_setobj(av + 1, src);
    atom_setlong(av + 2, outlet);
    atom_setobj(av + 3, dst);
    atom_setlong(av + 4, inlet);
    return (t_jpatchline*)object_new_typed(names().nobox, names().jpatchline_cls, 5, av);
}

KEL_API t_kel_err jpatcher_connectobj_withlineformat(t_jpatcher* p, t_jbox* src, long outlet, t_jbox* dst, long inlet,
                                                     t_dictionary* format) {
    t_jpatchline* l = jpatcher_doconnectobj(p, src, outlet, dst, inlet);
    if (!l) return -1;
    if (format) jpatchline_applyformatting(l, format);
    return 0;
}

// The cord named by the first four atoms: source, outlet, destination, inlet.
static t_jpatchline* cord_named(t_jpatcher* p, long argc, t_atom* argv) {
    if (!p || !p->impl || argc < 4 || !argv) return nullptr;
    // Either end may be a box index or anything jpatcher_boxfromatom takes. The atoms 0, 1, obj-3,
    // 0 name the cord from outlet 1 of the box at index 0 to inlet 0 of the box with id obj-3.
    auto end = [p](const t_atom* a) -> t_jbox* {
        if (a->a_type == A_LONG) return jpatcher_getnthobject(p, (long)a->a_w.w_long);
        return jpatcher_boxfromatom(p, (t_atom*)a);
    };
    if (argv[1].a_type != A_LONG || argv[3].a_type != A_LONG) return nullptr;
    return jpatcher_getpatchline(p, end(argv), (long)argv[1].a_w.w_long, end(argv + 2), (long)argv[3].a_w.w_long);
}

KEL_API t_kel_err jpatcher_sendpatchline(t_jpatcher* p, t_symbol*, long argc, t_atom* argv) {
    if (argc < 5 || argv[4].a_type != A_SYM) return -1;
    t_jpatchline* l = cord_named(p, argc, argv);
    if (!l) return -1;
    // Whatever follows the message name is passed on as its arguments: of seven atoms, the last
    // two.
    return object_method_typed(l, argv[4].a_w.w_sym, argc - 5, argv + 5, nullptr);
}

KEL_API t_kel_err jpatcher_remove(t_jpatcher* p, t_symbol*, long argc, t_atom* argv) {
    if (!p || argc <= 0 || !argv) return -1;
    // Resolve them all first: freeing one box must not change what the others name.
    std::vector<t_jbox*> doomed;
    // A box may be named twice, say by id and by moniker. The search in doomed keeps it from being
    // freed a second time.
    for (long i = 0; i < argc; i++)
        if (t_jbox* b = box_named(p, argv + i))
            if (std::find(doomed.begin(), doomed.end(), b) == doomed.end()) doomed.push_back(b);
    for (t_jbox* b : doomed) object_free(b);
    return 0;
}

// Frees the cords at one inlet or outlet of the box; with the flag the box then rebuilds its
// inlets and outlets (the port itself belongs to whoever made it) and tells of the change.
KEL_API t_kel_err jpatcher_freelinesconnectedto(t_jpatcher* p, t_jbox* b, long flag, void* port) {
    if (!p || !b || !port || !p->impl) return -1;
    std::vector<t_jpatchline*> doomed;
    // The cords are picked out first and freed in a second loop, so none goes away while cords_at
    // is being walked. The port is matched by address, against inlets where b is the destination
    // and outlets where it is the source.
    for (t_jpatchline* l : cords_at(p, b))
        if ((l->box2 == b && l->inlet == port) || (l->box1 == b && l->outlet == port)) doomed.push_back(l);
    for (t_jpatchline* l : doomed) object_free(l);
    if (flag) {
        static t_symbol* const inletoutlet = gensym("inletoutlet");
        // The ports must be rebuilt before the cords are updated, so that the cords are numbered
        // by the new layout. The notice and the redraw come last, when both agree.
        jbox_io(b);
        jpatcher_update_lines_for_box(p, b);
        jpatcher_boxnotify(p, b, inletoutlet);
        jbox_redraw(b);
    }
    return 0;
}

KEL_API t_kel_err jpatcher_getsemiconnectedlines(t_jpatcher* p, t_jbox* b, long* count, t_atom** atoms) {
    if (!p || !b || !count || !atoms) return -1;
    *count = 0;
    *atoms = nullptr;
    std::vector<t_jpatchline*> found;
    // A cord from the box to itself is left out. Having no cords is a success here, with count 0
    // and atoms null.
    for (t_jpatchline* l : cords_at(p, b))
        if (l->box1 != l->box2) found.push_back(l);
    if (found.empty()) return 0;
    *atoms = (t_atom*)sysmem_newptr((long)(sizeof(t_atom) * found.size()));
    if (!*atoms) return -1;
    for (t_jpatchline* l : found) atom_setobj(*atoms + (*count)++, l);
    return 0;
}

// The array has room for count entries, but atoms that aren't cords are skipped, so read only
// outcount of them. Each entry has the {"patchline": cord} form that jpatcher_newpatchline
// accepts.
KEL_API t_kel_err jpatcher_linestodictionaries(long count, t_atom* lines, long* outcount, t_atom** out) {
    if (!outcount || !out || (count > 0 && !lines)) return -1;
    *outcount = 0;
    *out = nullptr;
    if (count <= 0) return 0;
    *out = (t_atom*)sysmem_newptr((long)(sizeof(t_atom) * count));
    if (!*out) return -1;
    for (long i = 0; i < count; i++) {
        if (lines[i].a_type != A_OBJ || object_classname(lines[i].a_w.w_obj) != ps_jpatchline) continue;
        t_dictionary* outer = dictionary_new();
        t_dictionary* inner = dictionary_new();
        if (!outer || !inner) continue;
        jpatchline_appendtodictionary((t_jpatchline*)lines[i].a_w.w_obj, inner);
        dictionary_appenddictionary(outer, names().patchline, as_obj(inner));
        atom_setobj(*out + (*outcount)++, outer);
    }
    return 0;
}

// Describes the box's cords as dictionaries that jpatcher_restorelines can turn back into cords.
// Only the temporary array of cord pointers is freed here; the cords stay, and the array of
// dictionaries goes to the caller.
KEL_API t_kel_err jpatcher_baglines(t_jpatcher* p, t_jbox* b, long* count, t_atom** atoms) {
    if (!p || !b || !count || !atoms) return -1;
    long n = 0;
    t_atom* cords = nullptr;
    if (jpatcher_getsemiconnectedlines(p, b, &n, &cords) != 0) return -1;
    t_kel_err err = jpatcher_linestodictionaries(n, cords, count, atoms);
    if (cords) sysmem_freeptr(cords);
    return err;
}

KEL_API t_kel_err jpatcher_newpatchline(t_jpatcher* p, t_symbol*, long argc, t_atom* argv, t_atom* rv) {
    // Cleared before the checks, so that rv holds null on every early return.
    if (rv) atom_setobj(rv, nullptr);
    if (!p || argc < 1 || !argv || argv[0].a_type != A_OBJ || !is_dictionary(argv[0].a_w.w_obj)) return -1;
    t_dictionary* d = as_dict(argv[0].a_w.w_obj);
    // Either {"patchline": cord} or the cord dictionary itself.
    if (t_dictionary* inner = get_dict(d, names().patchline)) d = inner;
    t_atom args[2];
    atom_setobj(args, p);
    atom_setobj(args + 1, d);
    t_object* l = (t_object*)object_new_typed(names().nobox, names().jpatchline_cls, 2, args);
    if (rv) atom_setobj(rv, l);
    return l ? 0 : -1;
}

KEL_API t_kel_err jpatcher_restorelines(t_jpatcher* p, long count, t_atom* atoms) {
    if (!p || (count > 0 && !atoms)) return -1;
    // Results are ignored on purpose of the loop: a cord that can't be made is passed over, the
    // remaining ones are still tried, and the call returns 0.
    for (long i = 0; i < count; i++) jpatcher_newpatchline(p, nullptr, 1, atoms + i, nullptr);
    return 0;
}

// ---- box paths and the entry builders of the saved arrays ----

KEL_API t_symbol* jpatcher_get_boxpath(t_jpatcher* p) {
    if (!p) return names().empty;
    if (p->box) return jbox_get_boxpath(p->box);
    t_object* owner = p->owner;
    if (!owner) return names().empty;
    auto box_of = [](t_object* o) {
        t_object* found = nullptr;
        object_obex_lookup(o, names().pound_B, &found);
        return (t_jbox*)found;
    };
    // The owner's own box is tried first. If it has none, its owner attribute is followed one step
    // up and no further.
    t_jbox* b = box_of(owner);
    if (!b) {
        long ac = 0;
        t_atom* av = nullptr;
        if (object_attr_getvalueof(owner, gensym("owner"), &ac, &av) == 0 && ac > 0 && av[0].a_type == A_OBJ)
            b = box_of(av[0].a_w.w_obj);
        if (av) sysmem_freeptr(av);
    }
    if (!b) return names().empty;
    t_symbol* path = jbox_get_boxpath(b);
    // An owner that can index its patchers gets the index added to the path: obj-5 with index 2
    // becomes obj-5.2. A negative index leaves the path as it is.
    if (method m = zgetfn(owner, names().getindex)) {
        long index = (long)(intptr_t)((void* (*)(t_object*, t_jpatcher*))m)(owner, p);
        if (index >= 0) {
            char buf[32];
            std::snprintf(buf, sizeof buf, ".%ld", index);
            path = gensym((std::string(path->s_name) + buf).c_str());
        }
    }
    return path;
}

KEL_API long jpatcher_compareboxatoms(t_jpatcher*, t_atom* a, t_atom* b) {
    if (!a || !b) return 0;
    // The two forms aren't converted into each other, so a symbol and a moniker for the same box
    // compare as different. Two object atoms compare by id if both are dictionaries, and otherwise
    // by pointer.
    if (a->a_type == A_SYM && b->a_type == A_SYM) return a->a_w.w_sym == b->a_w.w_sym;
    if (a->a_type != A_OBJ || b->a_type != A_OBJ) return 0;
    t_object *oa = a->a_w.w_obj, *ob = b->a_w.w_obj;
    if (!is_dictionary(oa) || !is_dictionary(ob)) return oa == ob;
    t_symbol *ia = nullptr, *ib = nullptr;
    return get_sym(as_dict(oa), ps_id, ia) && get_sym(as_dict(ob), ps_id, ib) && ia == ib;
}

KEL_API t_kel_err jpatcher_appendobjtoatomarray(t_object* o, t_jpatcher_entryarray* rec) {
    if (!o || !rec || !rec->atoms) return -1;
    // The caller sizes the array beforehand and it doesn't grow: with capacity 3 and count 3, a
    // fourth entry is refused.
    if (rec->count >= rec->capacity) {
        bug("jpatcher_appendobjtoatomarray: overflow");
        return -1;
    }
    t_dictionary* outer = dictionary_new();
    t_dictionary* inner = dictionary_new();
    if (!outer || !inner) return -1;
    object_method(o, names().appendtodictionary, inner);
    // The lock must follow the appendtodictionary call, because the object writes its entries into
    // inner there.
    dictionary_readonly(inner, 1);
    dictionary_appenddictionary(outer, rec->key, as_obj(inner));
    dictionary_readonly(outer, 1);
    atom_setobj(rec->atoms + rec->count++, outer);
    return 0;
}

KEL_API long jpatcher_maybeappendboxtoatomarray(t_jbox* b, t_jpatcher_entryarray* rec) {
    // Tests the level now open on the box's own patcher, so call this before that level is popped.
    // An append that fails isn't passed on; compare rec->count with the number expected.
    if (b && rec && jpatcher_box_checktemp(b->patcher, b)) jpatcher_appendobjtoatomarray((t_object*)b, rec);
    return 0;
}

KEL_API long jpatcher_maybeappendlinetoatomarray(t_jpatchline* l, t_jpatcher_entryarray* rec) {
    // Goes by the cord's single mark, so unlike the box version it doesn't depend on an open
    // level.
    if (l && rec && l->mark) jpatcher_appendobjtoatomarray((t_object*)l, rec);
    return 0;
}

namespace kelpatch {
t_symbol* next_untitled_name() { return untitled_name(); }
} // namespace kelpatch
