// The pattr naming layer: client names kept equal to their boxes' scripting names, the
// names of the patchers above a client, the announcement of a client to every vaultry up
// the tree, and the small routines the vaultry shares with its clients.
#include <cstdio>
#include <cstring>
#include <string>

#include "data/hashtab.h"
#include "externals/vaultry/vaultry.h"
#include "kernel/kel_attr.h"
#include "sched/kel_qelem.h"

// Ties client objects to the boxes that show them and reports them to vaultries higher up.
// pattr_obex_setup gives a client a companion record; a queue element later finds the box and
// sends the wanted name through the client's own name attribute. A changed name starts a walk up
// the patcher tree in pattr_common_bubble. When the box goes, pattr_obex_notify plans another
// look. pattr_common_init has to run before the rest, because it makes the symbols and the
// companion class.
t_symbol *ps_top, *ps_pattr, *ps_autopattr, *ps_vaultry, *ps_ispattr, *ps_pattr_new, *ps_autopattr_new, *ps_getp,
    *ps_getn, *ps_bubble_now, *ps_empty, *ps_autopattr_notify_new, *ps_autopattr_notify_free, *ps_resolvename,
    *ps_getattachtab, *ps_pattr_obex, *ps_modified, *ps_setvalueof, *ps_attr_modified, *ps_freenote, *ps_invisible,
    *ps_scriptname, *ps_slot_modified;

namespace {

t_symbol *ps_isvaultry, *ps_isautopattr, *ps_patcher, *ps_poly, *ps_subpatcher, *ps_parentpatcher, *ps_getassoc,
    *ps_getindex, *ps_title, *ps_name, *ps_sharpB, *ps_sharpP, *ps_box, *ps_nobox, *ps_disconnect;
// Indexed by interpolation mode, 0 to 6; the order of the words in pattr_common_init fixes the
// numbers.
t_symbol* s_interp[7];
t_class* s_obex_class = nullptr;

const char* const kStrippable[] = {".klb", ".pat", ".help", ".txt", ".klt", ".js", ".java", ".xml"};

// While a harvest runs, each patcher's vaultry boxes are looked for once.
long s_cache_depth = 0;
// Holds lists while s_cache_depth is above zero. pattr_common_cache empties it at both ends, so
// one harvest's lists do not serve the next.
std::unordered_map<t_object*, std::vector<t_object*>>* s_cache = nullptr;

// Looks at the boxes of this one patcher and does not enter subpatchers, since the upward walk
// takes the patchers one at a time.
std::vector<t_object*> vaultries_of(t_object* patcher) {
    std::vector<t_object*> r;
    for (t_jbox* b = jpatcher_get_firstobject((t_jpatcher*)patcher); b; b = jbox_get_nextobject(b)) {
        t_object* o = jbox_get_object(b);
        if (o && object_classname(o) == ps_vaultry) r.push_back(o);
    }
    return r;
}

// Null for a null client and for one that pattr_obex_setup has not reached, so callers test the
// result.
t_pattr_obex* companion(t_object* client) {
    t_object* o = nullptr;
    if (!client || object_obex_lookup(client, ps_pattr_obex, &o) || !o) return nullptr;
    return (t_pattr_obex*)o;
}

// The resolver is not made here: it needs this record as its argument, so pattr_obex_setup adds it
// afterwards.
void* pattr_obex_new(t_object* owner, t_symbol* name) {
    auto* o = (t_pattr_obex*)object_alloc(s_obex_class);
    if (!o) return nullptr;
    o->owner = owner;
    o->name = ps_empty;
    // "#P" is bound to a patcher while that patcher is being built, so this reading belongs to the
    // time of creation.
    o->patcher = (t_object*)ps_sharpP->s_thing;
    o->box = nullptr;
    o->pending = name ? name : ps_empty;
    o->retries = 0;
    // queued and deferred tell pattr_obex_free where this record still waits; applied notes that a
    // name was sent once, even an empty one.
    o->queued = o->deferred = o->applied = 0;
    return o;
}

// The queues are searched only when something of this companion waits in them.
void pattr_obex_free(t_pattr_obex* o) {
    // Waiting calls carry this record as their argument, so they are withdrawn before its memory
    // goes.
    if (o->deferred) defer_purge_target((t_object*)o);
    // The box may have been freed before its client, hence the validity test ahead of the detach.
    if (o->box && object_valid(o->box)) object_detach_byptr(o->owner, o->box);
    if (o->resolver) {
        if (o->queued) qelem_unset((t_qelem*)o->resolver);
        qelem_free((t_qelem*)o->resolver);
    }
}

void resolve_later(t_pattr_obex* o) {
    o->queued = 1;
    qelem_set((t_qelem*)o->resolver);
}

// Looks the box up again; false (and a retry planned, or the error) while it is not there.
bool find_box(t_pattr_obex* o, void (*retry)(t_pattr_obex*)) {
    if (o->box) return true;
    t_object* b = nullptr;
    object_obex_lookup(o->owner, ps_sharpB, &b);
    if (b) {
        o->box = b;
        return true;
    }
    // The count starts at 0, so ten failures (0 to 9) plan another look and the eleventh posts the
    // error. pattr_obex_qfn sets it back to 0 once the box is found.
    if (o->retries++ < 10) retry(o);
    else error("error resolving object to box. unable to link object to pattr system");
    return false;
}

void retry_qfn(t_pattr_obex* o) { resolve_later(o); }
void pattr_obex_qfn(t_pattr_obex* o);
void run_qfn(t_pattr_obex* o) {
    // Cleared before the work: a failed lookup queues the element again and sets the flag to 1,
    // and clearing it afterwards would hide that wait from pattr_obex_free.
    o->queued = 0;
    pattr_obex_qfn(o);
}

// Hands the pending name to the client's name attribute, which lands in pattr_obex_name with the
// box now known.
void pattr_obex_qfn(t_pattr_obex* o) {
    if (!find_box(o, retry_qfn)) return;
    o->retries = 0;
    // Applied already, when a harvest asked before the queue ran.
    if (o->applied && o->pending == ps_empty) return;
    o->applied = 1;
    t_atom a;
    atom_setsym(&a, o->pending ? o->pending : ps_empty);
    // Emptied before the setter runs. The setter may announce the client, and an answer that came
    // back through obex_bubble would otherwise find the name still pending and apply it again.
    o->pending = ps_empty;
    object_attr_setvalueof(o->owner, ps_name, 1, &a);
}

void pattr_obex_cfn(t_pattr_obex* o, t_symbol*, short, t_atom*);
void check_later(t_pattr_obex* o) {
    o->deferred = 1;
    defer_low(o, (method)pattr_obex_cfn, nullptr, 0, nullptr);
}

void retry_cfn(t_pattr_obex* o) { check_later(o); }

// Here the box's name wins: if it differs from the recorded one it is sent through the usual
// setter, so attaching and announcing stay in one place.
void pattr_obex_cfn(t_pattr_obex* o, t_symbol*, short, t_atom*) {
    o->deferred = 0;
    if (!find_box(o, retry_cfn)) return;
    t_symbol* v = pattr_common_jbox_get_varname(o->box);
    if (!v) v = ps_empty;
    if (v != o->name) {
        o->pending = v;
        pattr_obex_qfn(o);
    }
}

t_kel_err pattr_obex_name_get(t_object* client, t_attr*, long* ac, t_atom** av) {
    t_pattr_obex* o = companion(client);
    // Room is made here when the caller brought none; otherwise the caller's first atom is written
    // over.
    if (!*av || *ac < 1) *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom));
    *ac = 1;
    atom_setsym(*av, o ? o->name : ps_empty);
    return 0;
}

// The box has the last word on the name: the request is written to the box and read back, and what
// the box then holds becomes the client's name. An atom that is not a symbol counts as an empty
// name.
t_kel_err pattr_obex_name(t_object* client, t_attr*, long ac, t_atom* av) {
    t_pattr_obex* o = companion(client);
    if (ac < 1 || !o) return -1;
    t_symbol* name = atom_gettype(av) == A_SYM ? atom_getsym(av) : ps_empty;
    if (!o->box) {
        o->pending = name;   // applied once the box is known
        return 0;
    }
    t_symbol* v = pattr_common_jbox_get_varname(o->box);
    // A box with a numbered form of the name keeps it. For a box called dial[2] and a request for
    // dial nothing is written, and the client's name becomes dial[2].
    if (!v || !pattr_common_derivative_name(v, name)) {
        if (name == ps_empty) name = symbol_unique();
        // Reading the name back catches one the box refused or altered; the client's recorded name
        // then stays as it was.
        if (object_attr_setsym(o->box, ps_scriptname, name) != 0 || jbox_get_varname((t_jbox*)o->box) != name) {
            error("pattr: could not change name");
            return -1;
        }
        v = pattr_common_jbox_get_varname(o->box);
    }
    if (!v) v = ps_empty;
    // Setting the same name twice announces nothing. The attachment made on a change is what lets
    // the box's "free" notice reach the client.
    if (v != o->name) {
        object_attach_byptr_register(client, o->box, ps_box);
        o->name = v;
        pattr_common_bubble(client, nullptr);
    }
    return 0;
}

long obex_ispattr(t_object*) { return 1; }
void* obex_getb(t_object* c) { return pattr_obex_getb(c); }
void* obex_getp(t_object* c) { return pattr_obex_getp(c); }
void* obex_getn(t_object* c) { return pattr_obex_getn(c); }
// A client asked before its name was applied takes it now; applying it announces the client.
long obex_bubble(t_object* c) {
    t_pattr_obex* o = companion(c);
    if (o && (o->name == ps_empty || o->pending != ps_empty)) {
        if (!o->box) object_obex_lookup(c, ps_sharpB, &o->box);
        if (o->box) {
            pattr_obex_qfn(o);
            // The setter has done the bubbling by now, so a second one here would announce the
            // client twice.
            return 0;
        }
    }
    return pattr_common_bubble(c, nullptr);
}

} // namespace

void pattr_common_init() {
    ps_pattr_obex = gensym("pattr_obex");
    ps_top = gensym("<<top>>");
    ps_pattr = gensym("pattr");
    ps_ispattr = gensym("ispattr");
    ps_vaultry = gensym("vaultry");
    ps_isvaultry = gensym("isvaultry");
    ps_autopattr = gensym("autopattr");
    ps_isautopattr = gensym("isautopattr");
    ps_pattr_new = gensym("pattr_new");
    ps_patcher = gensym("patcher");
    ps_poly = gensym("poly~");
    ps_subpatcher = gensym("subpatcher");
    ps_parentpatcher = gensym("parentpatcher");
    ps_getp = gensym("getp");
    ps_getn = gensym("getn");
    ps_autopattr_new = gensym("autopattr_new");
    ps_autopattr_notify_free = gensym("autopattr_notify_free");
    ps_autopattr_notify_new = gensym("autopattr_notify_new");
    ps_resolvename = gensym("resolvename");
    ps_invisible = gensym("invisible");
    ps_empty = gensym("");
    ps_bubble_now = gensym("bubble_now");
    ps_getattachtab = gensym("getattachtab");
    ps_getassoc = gensym("getassoc");
    ps_getindex = gensym("getindex");
    ps_title = gensym("title");
    ps_name = gensym("name");
    ps_sharpB = gensym("#B");
    ps_sharpP = gensym("#P");
    ps_box = gensym("box");
    ps_nobox = gensym("nobox");
    ps_disconnect = gensym("disconnect");
    ps_modified = gensym("modified");
    ps_setvalueof = gensym("setvalueof");
    ps_attr_modified = gensym("attr_modified");
    ps_freenote = gensym("free");
    ps_scriptname = gensym("varname");
    ps_slot_modified = gensym("slot_modified");
    const char* const interp[7] = {"off", "linear", "thresh", "ithresh", "pow", "exp", "table"};
    for (int i = 0; i < 7; ++i) s_interp[i] = gensym(interp[i]);
    // The class may be registered already; that one is then used instead of registering the name
    // again.
    if (t_class* c = class_getifloaded(ps_nobox, ps_pattr_obex)) {
        s_obex_class = c;
        return;
    }
    t_class* c = class_new("pattr_obex", (method)pattr_obex_new, (method)pattr_obex_free, (long)sizeof(t_pattr_obex), nullptr,
                           A_CANT, 0);
    class_register(ps_nobox, c);
    s_obex_class = c;
}

// Entry 0 of both arrays is the client's own patcher and name, so the walk starts at depth 1. A
// client that gives no patcher is not announced.
long pattr_common_bubble(t_object* client, t_symbol* selector) {
    t_object* patchers[PATTR_MAXDEPTH];
    t_symbol* names[PATTR_MAXDEPTH];
    method getp = zgetfn(client, ps_getp);
    method getn = zgetfn(client, ps_getn);
    patchers[0] = getp ? (t_object*)getp(client) : nullptr;
    names[0] = getn ? (t_symbol*)getn(client) : nullptr;
    if (!patchers[0]) return 0;
    // An autopattr announces the objects it exposes along with itself.
    if (!selector && object_classname(client) == ps_autopattr) selector = ps_autopattr_new;
    return pattr_common_bubbleup_impl(client, patchers[0], patchers, names, 1, selector, 0);
}

long pattr_common_bubbleup(t_object* client, t_object* patcher, t_object** patchers, t_symbol** names, long depth,
                           t_symbol* selector) {
    return pattr_common_bubbleup_impl(client, patcher, patchers, names, depth, selector, 0);
}

// names[i] is a name inside patchers[i]. For a client freq in a subpatcher osc of a top-level
// patcher, the names end as freq, osc, ps_top; vaultries in osc are called with depth 2 and those
// in the top-level patcher with depth 3.
long pattr_common_bubbleup_impl(t_object* client, t_object* patcher, t_object** patchers, t_symbol** names,
                                long depth, t_symbol* selector, long mode) {
    if (!selector) selector = ps_pattr_new;
    t_object* p = patcher;
    long d = depth;
    // A tree deeper than the arrays ends the walk there.
    while (p && p != (t_object*)ps_top && d < PATTR_MAXDEPTH) {
        t_object* parent = (t_object*)jpatcher_get_parentpatcher((t_jpatcher*)p);
        patchers[d] = parent ? parent : (t_object*)ps_top;
        // Asking with adopt set gives a nameless subpatcher box a scripting name on the way and
        // marks the patcher that holds it dirty.
        names[d] = pattr_common_patchername(p, 1);
        ++d;
        // The list is copied: an answer may make boxes.
        std::vector<t_object*> vs = pattr_common_vaultries(p);
        for (t_object* v : vs) {
            if (v == client) continue;
            method m = zgetfn(v, selector);
            if (!m) continue;
            long r = (long)(intptr_t)m(v, patchers, names, d, mode);
            // In mode 0 the first vaultry to answer decides: 0 ends the walk, anything else
            // switches to mode 1, where later answers are ignored and the walk goes on upwards.
            if (mode == 0) {
                if (r == 0) return 0;
                mode = 1;
            }
        }
        p = parent;
    }
    return 0;
}

// The reference is short-lived. With the cache off it points to one static list that the next
// uncached call overwrites; with it on, it lasts until pattr_common_cache clears the map.
const std::vector<t_object*>& pattr_common_vaultries(t_object* patcher) {
    if (s_cache_depth > 0 && s_cache) {
        auto it = s_cache->find(patcher);
        if (it == s_cache->end()) it = s_cache->emplace(patcher, vaultries_of(patcher)).first;
        return it->second;
    }
    static std::vector<t_object*> once;
    once = vaultries_of(patcher);
    return once;
}

// Calls nest, so each "on" needs its "off". A vaultry box made in between does not show for a
// patcher that was already looked up.
void pattr_common_cache(long on) {
    if (on) {
        if (s_cache_depth++ == 0) {
            if (!s_cache) s_cache = new std::unordered_map<t_object*, std::vector<t_object*>>();
            s_cache->clear();
        }
    } else if (s_cache_depth > 0 && --s_cache_depth == 0 && s_cache) {
        s_cache->clear();
    }
}

// The box may end with a name other than the one asked for, so callers read it back.
t_kel_err pattr_common_setvarname(t_object* box, t_symbol* name) {
    t_jpatcher* p = jbox_get_patcher((t_jbox*)box);
    t_symbol* unique = p ? jpatcher_uniqueboxname(p, name) : name;
    return object_attr_setsym(box, ps_scriptname, unique);
}

// Names a patcher as seen from the one that holds it: by its box's scripting name, or, for one of
// several copies, by the holding object's box and the copy's index. With adopt at 0 no box is
// changed.
t_symbol* pattr_common_patchername(t_object* patcher, long adopt) {
    auto* p = (t_jpatcher*)patcher;
    t_jbox* box = jpatcher_get_box(p);
    t_jpatcher* holder = box ? jbox_get_patcher(box) : nullptr;
    if (box && holder) {
        if (t_symbol* v = pattr_common_jbox_get_varname((t_object*)box)) return v;
        t_symbol* n = jpatcher_get_name(p);
        if (!n || n == ps_empty) n = ps_patcher;
        if (!adopt) return n;
        pattr_common_setvarname((t_object*)box, n);
        jpatcher_set_dirty(holder, 1);
        return pattr_common_jbox_get_varname((t_object*)box);
    }
    // A voice of an object that holds several copies of a patcher.
    t_object* assoc = jpatcher_getassoc(p);
    if (!assoc) return ps_top;
    t_object* search = assoc;
    t_jpatcher* parent = nullptr;
    if (method m = zgetfn(assoc, ps_parentpatcher)) {
        search = (t_object*)m(assoc);
        if (!search) return ps_top;
        parent = (t_jpatcher*)search;
    }
    t_jbox* found = nullptr;
    for (t_jbox* b = jpatcher_get_firstobject((t_jpatcher*)search); b; b = jbox_get_nextobject(b))
        if (jbox_get_object(b) == assoc) {
            found = b;
            break;
        }
    if (!found) return ps_top;
    method gi = zgetfn(assoc, ps_getindex);
    long index = gi ? (long)(intptr_t)gi(assoc, p) : 0;
    t_symbol* name = pattr_common_jbox_get_varname((t_object*)found);
    if (name) {
        if (index) pattr_common_adorn_name(&name, index);
        return name;
    }
    name = ps_poly;
    if (method sp = zgetfn(assoc, ps_subpatcher)) {
        t_object* sub = (t_object*)sp(assoc, 0, 0);
        t_symbol* title = sub ? object_attr_getsym(sub, ps_title) : nullptr;
        if (title && title != ps_empty) {
            // The title is copied because pattr_stripsuffix writes into its text. With adopt off,
            // the title voice.klb and index 3 give voice and then voice.3.
            std::string t(title->s_name, std::min<size_t>(std::strlen(title->s_name), 1023));
            std::vector<char> buf(t.begin(), t.end());
            buf.push_back(0);
            pattr_stripsuffix(buf.data());
            name = gensym(buf.data());
        }
    }
    if (adopt && parent) {
        pattr_common_setvarname((t_object*)found, name);
        if (t_symbol* v = pattr_common_jbox_get_varname((t_object*)found)) name = v;
        jpatcher_set_dirty(parent, 1);
    }
    // Added after the box was named: the box stands for the whole set of copies, the returned name
    // for one of them.
    pattr_common_adorn_name(&name, index);
    return name;
}

void pattr_common_adorn_name(t_symbol** name, long index) {
    if (!name || !*name) return;
    *name = gensym((std::string((*name)->s_name) + "." + std::to_string(index)).c_str());
}

// Turns an empty scripting name into null, so callers need one test for a nameless box.
t_symbol* pattr_common_jbox_get_varname(t_object* box) {
    t_symbol* v = box ? jbox_get_varname((t_jbox*)box) : nullptr;
    return v && v != ps_empty ? v : nullptr;
}

method pattr_common_validate_method(t_object* x, t_symbol* selector) { return x ? zgetfn(x, selector) : nullptr; }

void pattr_suffix(const char* text, char* out, size_t outsize) {
    if (!outsize) return;
    const char* dot = std::strrchr(text, '.');
    std::snprintf(out, outsize, "%s", dot ? dot : "");
}

void pattr_stripsuffix(char* text) {
    char* dot = std::strrchr(text, '.');
    if (!dot) return;
    for (const char* s : kStrippable)
        if (!std::strcmp(dot, s)) {
            *dot = 0;
            return;
        }
}

// True when the names agree up to a bracket. dial matches dial[2], and dial[1] matches dial[7]
// because comparing stops at the bracket; dial and dials do not match.
long pattr_common_derivative_name(t_symbol* a, t_symbol* b) {
    if (a == b) return 1;
    if (!a || !b) return 0;
    const char* x = a->s_name;
    const char* y = b->s_name;
    size_t i = 0;
    for (; x[i] && y[i]; ++i) {
        if (x[i] == '[' && y[i] == '[') return 1;
        if (x[i] != y[i]) return 0;
    }
    return x[i] == '[' || y[i] == '[' ? 1 : 0;
}

long pattr_common_isloading() {
    for (t_eventcontext* c = eventcontext_get(); c; c = c->ec_next)
        if (c->ec_type == EVENTCONTEXT_CLASSLOAD) return 1;
    // A patcher being built from its document is bound to "#P" while it builds.
    auto* p = (t_jpatcher*)ps_sharpP->s_thing;
    return p && object_valid(p) && jpatcher_is_patcher(p) && (p->constructing & 1) ? 1 : 0;
}

// An unknown word counts as linear, as does a number outside 0 to 6 in pattr_common_interp2sym.
long pattr_common_sym2interp(t_symbol* s) {
    for (long i = 0; i < 7; ++i)
        if (s == s_interp[i]) return i;
    return PATTR_LINEAR;
}

t_symbol* pattr_common_interp2sym(long mode) { return mode >= 0 && mode <= 6 ? s_interp[mode] : s_interp[1]; }

// object_attach wants a namespace and a name, so an unregistered object is registered under a
// unique name first and the pair is then read back.
t_kel_err pattr_common_attach_byptr(t_object* client, t_object* object) {
    t_symbol* ns = nullptr;
    t_symbol* name = nullptr;
    if (object_findregisteredbyptr(&ns, &name, object) != 0) object_register(ps_box, symbol_unique(), object);
    t_kel_err err = object_findregisteredbyptr(&ns, &name, object);
    if (err) return err;
    return object_attach(ns, name, client) ? 0 : -1;
}

void pattr_common_disconnect_box(t_object* patcher, t_object* from, long outlet, t_object* to, long inlet) {
    t_atom av[4];
    atom_setobj(av, from);
    atom_setlong(av + 1, outlet);
    atom_setobj(av + 2, to);
    atom_setlong(av + 3, inlet);
    typedmess(patcher, ps_disconnect, 4, av);
}

namespace {
t_hashtab* exclusion(t_symbol* table) { return (t_hashtab*)object_findregistered(ps_nobox, table); }
// Worked out from the address, so an object's table can be found again without storing its name:
// 0x1A2B gives __exclude_1A2B.
t_symbol* exclusion_name(t_object* x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "__exclude_%llX", (unsigned long long)(uintptr_t)x);
    return gensym(buf);
}
void unregister_table(t_hashtab* t) {
    if (!t) return;
    object_unregister(t);
    hashtab_flags(t, OBJ_FLAG_REF);
    hashtab_chuck(t);
}
} // namespace

// The table must be registered beforehand; nothing here makes one, and -1 reports that it is
// absent.
long pattr_common_exclude(t_symbol* table, t_symbol* name, t_object* value) {
    t_hashtab* t = exclusion(table);
    if (!t) return -1;
    hashtab_storeflags(t, name, value, OBJ_FLAG_REF);
    return 0;
}

// A stored null reads the same as no entry.
t_object* pattr_common_isexcluded(t_symbol* table, t_symbol* name) {
    t_hashtab* t = exclusion(table);
    t_object* v = nullptr;
    if (!t || hashtab_lookup(t, name, &v)) return nullptr;
    return v;
}

// An entry held by another object stays, and the result is -1; an entry holding null may be taken
// out by anyone.
long pattr_common_include(t_symbol* table, t_symbol* name, t_object* value) {
    t_hashtab* t = exclusion(table);
    t_object* v = nullptr;
    if (!t || hashtab_lookup(t, name, &v)) return -1;
    if (v && v != value) return -1;
    hashtab_chuckkey(t, name);
    return 0;
}

void pattr_common_quittask_exclude(t_object* x) { unregister_table(exclusion(exclusion_name(x))); }

void pattr_common_quittask(t_symbol* name_space) { unregister_table(exclusion(name_space)); }

// ---------------------------------------------------------------- the companion

void pattr_obex_init(t_class* c) {
    // The companion applies names through this attribute, and pattr_common_bubble places the
    // client through getp and getn, so a client class needs this call before its objects are set
    // up.
    class_addattr(c, attribute_new("name", gensym("symbol"), 0, (method)pattr_obex_name_get, (method)pattr_obex_name));
    class_addmethod(c, (method)obex_ispattr, "ispattr", A_CANT, 0);
    class_addmethod(c, (method)obex_getb, "getb", A_CANT, 0);
    class_addmethod(c, (method)obex_getp, "getp", A_CANT, 0);
    class_addmethod(c, (method)obex_getn, "getn", A_CANT, 0);
    class_addmethod(c, (method)obex_bubble, "bubble_now", A_CANT, 0);
}

// May be called again for the same client: the companion is kept, a null name leaves the pending
// one alone and another name replaces it.
void pattr_obex_setup(t_object* client, t_symbol* name) {
    t_pattr_obex* o = companion(client);
    if (!o) {
        o = (t_pattr_obex*)pattr_obex_new(client, name);
        if (!o) return;
        o->resolver = qelem_new(o, (method)run_qfn);
        object_obex_store(client, ps_pattr_obex, (t_object*)o);
    } else if (name) {
        o->pending = name;
    }
    resolve_later(o);
}

void pattr_obex_notify(t_object* client, t_symbol*, t_symbol* msg, void* sender, void*) {
    t_pattr_obex* o = companion(client);
    if (!o || msg != ps_freenote || sender != o->box) return;
    // Dropped at once because the box is going; the deferred check then looks for the client's box
    // afresh.
    o->box = nullptr;
    check_later(o);
}

t_object* pattr_obex_getb(t_object* client) {
    t_pattr_obex* o = companion(client);
    return o ? o->box : nullptr;
}
t_object* pattr_obex_getp(t_object* client) {
    t_pattr_obex* o = companion(client);
    if (!o) return nullptr;
    // Known once the box is: a box moved into another patcher takes its client along.
    if (o->box) return (t_object*)jbox_get_patcher((t_jbox*)o->box);
    return o->patcher;
}
t_symbol* pattr_obex_getn(t_object* client) {
    t_pattr_obex* o = companion(client);
    return o ? o->name : nullptr;
}
// Changes the record alone: the box is not renamed and no vaultry is told.
void pattr_obex_setn(t_object* client, t_symbol* name) {
    if (t_pattr_obex* o = companion(client)) o->name = name;
}
