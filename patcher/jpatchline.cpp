// Patch cords: creation from a cord dictionary or a list, the kernel link
// between an outlet and an inlet, and the cord's dictionary form.
#include "patcher/kel_patcher_hooks.h"
#include "patcher/patcher_impl.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace kelpatch;

namespace {
// Makes patch cords, links them to the kernel's outlets and inlets, and takes them down again.
// jpatchline_new finds and checks the ends, jpatchline_plugin makes the link, and the patcher then
// lists the cord; a cord with one end is listed unlinked and waits for
// jpatchline_completeconnection. The outlet and inlet pointers identify a live connection, while
// the port numbers are found again from them when a box's ports change. End objects hear of
// changes through jpatchline_patchlineupdate, the patcher through jpatcher_linenotify. The class
// pointer below stays null until jpatchline_initclass has run, and jpatchline_new makes nothing
// before that.
t_class* s_jpatchline_class = nullptr;

// A box whose object could not be made has no dependable port count. The range checks skip their
// upper bound for such an end, and jpatchline_plugin makes the port it lacks.
bool is_placeholder_end(t_jbox* b) {
    if (!b) return false;
    if (b->bogus) return true;
    BoxExtra* e = extra(b);
    return e && e->creation_failed;
}

// A box named by a symbol (an id, through the paste's id changes, else a
// scripting name) or by an object.
t_jbox* resolve_box(t_jpatcher* p, const t_atom* a) {
    if (a->a_type == A_SYM && a->a_w.w_sym) {
        t_symbol* id = jpatcher_getnamechange(p, a->a_w.w_sym);
        if (t_jbox* b = jpatcher_getboxfromid(p, id)) return b;
        // The fallback uses the symbol as it was written, not the id that the paste's changes gave
        // for it.
        return jpatcher_getnamedbox(p, a->a_w.w_sym);
    }
    if (a->a_type == A_OBJ && a->a_w.w_obj) return jpatcher_getjboxfromobj(p, a->a_w.w_obj);
    return nullptr;
}

const char* atom_name(const t_atom* a) {
    if (a->a_type == A_SYM && a->a_w.w_sym) return a->a_w.w_sym->s_name;
    return "(not a box id)";
}

void report_update(t_jpatchline* l, long kind) { jpatchline_patchlineupdate(l, kind); }
t_kel_err plugin(t_jpatchline* l) { return jpatchline_plugin(l); }
void unplug(t_jpatchline* l) { jpatchline_unplug(l); }

} // namespace

// kind is 0 for a lost connection, 1 for a new one and 2 for a change of order. The source object
// is told before the destination, each only if it has the method, and both get the same arguments.
// A cord with one end has nobody to tell and returns -1.
KEL_API t_kel_err jpatchline_patchlineupdate(t_jpatchline* l, long kind) {
    if (!l || !l->box1 || !l->box2) return -1;
    if (kind == 2 && l->outlet) {
        long order = outlet_getorder(l->outlet, l->inlet);
        // last_order starts at -1, so a first order of 0 is reported; a second call that finds 0
        // again returns without sending anything. The value kept here is also the one saved with
        // the cord.
        if (order == l->last_order) return 0;
        l->last_order = order;
    }
    t_symbol* sel = names().patchlineupdate;
    t_object* so = jbox_getobject(l->box1);
    t_object* dobj = jbox_getobject(l->box2);
    using fn = void* (*)(t_object*, t_jpatchline*, long, t_object*, long, t_object*, long);
    if (method m = zgetfn(so, sel)) ((fn)m)(so, l, kind, so, (long)l->outletnum, dobj, (long)l->inletnum);
    if (method m = zgetfn(dobj, sel)) ((fn)m)(dobj, l, kind, so, (long)l->outletnum, dobj, (long)l->inletnum);
    static t_symbol* const disconnected = gensym("linedisconnected");
    static t_symbol* const connected = gensym("lineconnected");
    // The patcher hears of connecting and disconnecting here; a change of order goes to the two
    // objects alone.
    if (kind == 0) jpatcher_linenotify(l->patcher, l, disconnected);
    if (kind == 1) jpatcher_linenotify(l->patcher, l, connected);
    return 0;
}

// Also called for changes that leave the link alone, such as a new port number or a watchpoint, so
// the signal hook runs for those too. The hook is called even when the cord has no patcher to
// notify.
KEL_API void jpatchline_notifychanged(t_jpatchline* l) {
    static t_symbol* const linechanged = gensym("linechanged");
    if (l && l->patcher) jpatcher_linenotify(l->patcher, l, linechanged);
    // A running signal chain is compiled again for the new or lost cord.
    if (auto changed = patcher_hooks()->signal_graph_changed) changed();
}

// outlet_notify: every cord leaving the outlet is told, so its views redraw it in the
// outlet's present state.
void kelpatch::kel_patchline_outlet_changed(t_outlet* o) {
    t_object* owner = outlet_getowner(o);
    if (!owner) return;
    t_object* held = nullptr;
    t_jbox* box = nullptr;
    // An object held in a box finds that box under "#B". An outlet whose owner has no box, or
    // whose box is in no patcher, has no cords to redraw.
    if (object_obex_lookup(owner, gensym("#B"), &held) == KEL_ERR_NONE && held) box = (t_jbox*)held;
    else if (class_is_ui(object_class(owner))) box = (t_jbox*)owner;   // an interface object is its box
    t_jpatcher* p = box ? jbox_get_patcher(box) : nullptr;
    if (!p) return;
    // The box's own cords, not the patcher's: a paste tells every outlet it connected.
    // Copied first, since a view told of a change may change the cords.
    std::vector<t_jpatchline*> leaving;
    for (t_jpatchline* l : cords_at(p, box))
        if (l->box1 == box && l->outlet == (void*)o) leaving.push_back(l);
    for (t_jpatchline* l : leaving) jpatchline_notifychanged(l);
}

// Reads the ends and port numbers already stored in the cord, so callers set them first. On
// failure connected, outlet and inlet keep their former values, and a caller that changed the ends
// must put them back.
KEL_API t_kel_err jpatchline_plugin(t_jpatchline* l) {
    if (!l || !l->box1 || !l->box2) return -1;
    void* out = jbox_getoutlet(l->box1, (long)l->outletnum);
    // A placeholder box gets the missing port on demand, so the cord can keep the number it was
    // given instead of being refused.
    if (!out && is_placeholder_end(l->box1)) out = jbogus_makeoutlet(l->box1, (long)l->outletnum);
    void* in = jbox_getinlet(l->box2, (long)l->inletnum);
    if (!in && is_placeholder_end(l->box2)) in = jbogus_makeinlet(l->box2, (long)l->inletnum);
    if (!out || !in) return -1;
    // A disabled cord skips outlet_add but still counts as connected and keeps both pointers;
    // jpatchline_set_disabled later uses them to make the kernel link.
    if (l->disabled || outlet_add(out, in) == 0) {
        l->connected = 1;
        l->outlet = out;
        l->inlet = in;
        jpatchline_eventprobe_plugged(l);
        // Cords of "zurn" patchers are drawn but never carry messages.
        static t_symbol* const zurn = gensym("zurn");
        // This switches off the whole outlet, not just this cord's share of it.
        if (l->patcher && l->patcher->classnamespace == zurn) outlet_enable(out, 0);
        jpatchline_notifychanged(l);
        return 0;
    }
    t_symbol* dcls = object_classname(jbox_getobject(l->box2));
    // The message counts ports from 1, so outlet 0 is shown as outlet 1.
    object_error(jbox_getobject(l->box1), "error connecting outlet %d to %s inlet %d", (int)l->outletnum + 1,
                 dcls ? dcls->s_name : "", (int)l->inletnum + 1);
    return -1;
}

// Keeps the boxes and port numbers, so the cord still knows its ends afterwards. A cord that was
// not linked passes through with 0 and is still announced as changed.
KEL_API t_kel_err jpatchline_unplug(t_jpatchline* l) {
    if (!l) return -1;
    if (l->outlet && l->inlet) {
        jpatchline_eventprobe_stop(l);
        l->connected = 0;
        // Reported while the kernel link and both pointers still stand, so the end objects hear of
        // the loss before it happens.
        report_update(l, 0);
        // A disabled cord has already left the kernel's outlet, so there is nothing to remove.
        if (!l->disabled) outlet_rm(l->outlet, l->inlet);
    }
    l->outlet = l->inlet = nullptr;
    jpatchline_notifychanged(l);
    return 0;
}

KEL_API t_kel_err jpatchline_completeconnection(t_jpatchline* l, t_jbox* b, long number) {
    if (!l) return -1;
    if (l->connected) {
        error("jpatchline_completeconnection: connection already completed.");
        return -1;
    }
    t_jpatcher* p = l->patcher;
    // A box from another patcher is treated as no box at all; a cord with one end then fails the
    // test for both ends below.
    if (b && b->patcher != p) b = nullptr;
    // The box given becomes the missing end; a failure leaves the cord as it was.
    const bool as_destination = l->box1 != nullptr;
    t_jbox* src = l->box1;
    t_jbox* dst = l->box2;
    t_atom_long outn = l->outletnum, inn = l->inletnum;
    if (b) {
        // A cord that has a source takes the box as its destination. One drawn from outlet 1, with
        // inletnum at -1, given a box and the number 0 keeps its source and gets that box's inlet
        // 0.
        if (as_destination)
            dst = b, inn = number;
        else
            src = b, outn = number;
    }
    if (!src || !dst) {
        error("jpatchline_completeeconnection: not enough information.");
        return -1;
    }
    // A placeholder end is let through, since jpatchline_plugin can make the port it lacks.
    if (!is_placeholder_end(dst) && (inn < 0 || inn >= jbox_numinlets(dst))) {
        object_error(jbox_getobject(dst), "patchcord inlet out of range: deleting patchcord");
        return -1;
    }
    if (!is_placeholder_end(src) && (outn < 0 || outn >= jbox_numoutlets(src))) {
        object_error(jbox_getobject(src), "patchcord outlet out of range: deleting patchcord");
        return -1;
    }
    t_jbox *old_src = l->box1, *old_dst = l->box2;
    t_atom_long old_out = l->outletnum, old_in = l->inletnum;
    // The ends must be in the cord before jpatchline_plugin, which reads them from there; the
    // saved values go back if it fails, so the cord can be completed by a later call.
    l->box1 = src, l->box2 = dst, l->outletnum = outn, l->inletnum = inn;
    t_kel_err err = jpatchline_plugin(l);
    if (err != 0) {
        l->box1 = old_src, l->box2 = old_dst, l->outletnum = old_out, l->inletnum = old_in;
        return err;
    }
    // The free end was the last midpoint (the first, for a cord that had only a destination);
    // a connection made in a user's gesture brings it home from there.
    bool anchored = false;
    double ax = 0, ay = 0;
    if (b && l->nummidpoints > 0) {
        // Midpoints lie flat as x, y pairs. With three of them and a source present, i is 2 and
        // the free end is read from elements 4 and 5. For a cord drawn from an inlet, i is 0 and
        // the other two pairs move down over the first.
        long i = as_destination ? l->nummidpoints - 1 : 0;
        ax = l->midpoints[2 * i], ay = l->midpoints[2 * i + 1], anchored = true;
        if (!as_destination)
            std::memmove(l->midpoints, l->midpoints + 2, sizeof(double) * 2 * (size_t)(l->nummidpoints - 1));
        l->nummidpoints--;
    }
    if (double length = jpatchline_wiggletime(); length > 0) jpatchline_connect_animation(l, length, anchored, ax, ay, as_destination);
    else jpatchline_cancelanimations(l);
    // The cord now has two ends: the patcher's index of cords by box learns the new one.
    if (b && p && p->impl && impl(p)->lines.contains(l) && src != dst) {
        BoxExtra* e = extra(b);
        // A box's cords are kept in its own extra data when it has some, otherwise in the
        // patcher's map; the search keeps the cord from being listed twice.
        auto& v = e ? e->cords : impl(p)->cords_at[b];
        if (std::find(v.begin(), v.end(), l) == v.end()) v.push_back(l);
    }
    jbox_sort_outlet(l->box1, l->outlet);
    report_update(l, 1);
    return 0;
}

// Only a connected cord renumbers: its kernel inlet or outlet is found again on the box.
KEL_API void jpatchline_updateinletnum(t_jpatchline* l, long notify) {
    if (!l || !l->connected || !l->box2) return;
    // The port is recognised by its kernel pointer, not by its number. If a box gains an inlet in
    // front, the cord's inlet is now found at 1 instead of 0, and inletnum follows. When no port
    // matches, the old number stays and an error is posted.
    for (long i = 0; i < jbox_numinlets(l->box2); i++) {
        if (jbox_getinlet(l->box2, i) == l->inlet) {
            l->inletnum = i;
            if (notify) jpatchline_notifychanged(l);
            return;
        }
    }
    error("jpatchline_updateinletnum: inlet not found");
}

// The same search for the source end, over the outlets of box1.
KEL_API void jpatchline_updateoutletnum(t_jpatchline* l, long notify) {
    if (!l || !l->connected || !l->box1) return;
    for (long i = 0; i < jbox_numoutlets(l->box1); i++) {
        if (jbox_getoutlet(l->box1, i) == l->outlet) {
            l->outletnum = i;
            if (notify) jpatchline_notifychanged(l);
            return;
        }
    }
    error("jpatchline_updateoutletnum: outlet not found");
}

KEL_API void jbox_updatelineifattachedtoinlet(t_jbox* b) {
    if (!b || !b->patcher) return;
    // A copy is walked, because each renumbered cord notifies the patcher, and whoever listens may
    // change the box's cord list meanwhile.
    std::vector<t_jpatchline*> cords = cords_at(b->patcher, b);
    for (t_jpatchline* l : cords)
        if (l->box2 == b) jpatchline_updateinletnum(l, 1);
}

KEL_API void jbox_updatelineifattachedtooutlet(t_jbox* b) {
    if (!b || !b->patcher) return;
    std::vector<t_jpatchline*> cords = cords_at(b->patcher, b);
    for (t_jpatchline* l : cords)
        if (l->box1 == b) jpatchline_updateoutletnum(l, 1);
}

// Finds the nth type that reaches an outlet. An ordinary outlet has one, so n above 0 gives null
// unless flag is set. The outlet of a subpatcher's inlet box passes on what enters the holding
// box, so the search climbs to the nth cord there. owner is written at each level and can be set
// even when the result is null.
KEL_API t_symbol* outlet_gets2_nth(void* outlet, long n, t_object** owner, t_symbol** type, long* ordinal, long flag) {
    static t_symbol* const inlet_cls = gensym("inlet");
    void* o = outlet;
    long pick = n;
    for (int depth = 0; o && depth < JPATCHER_MAX_DEPTH; depth++) {
        t_object* own = outlet_getowner(o);
        if (!own) return nullptr;
        if (owner) *owner = own;
        if (object_classname(own) != inlet_cls) {
            // A plain outlet declares one type.
            if (pick > 0 && !flag) return nullptr;
            t_symbol* t = outlet_gettype(o);
            if (type) *type = t;
            if (ordinal) *ordinal = outlet_ordinal(o);
            return t;
        }
        // A subpatcher inlet box: continue from an outer cord into the holding box's inlet.
        t_jbox* ib = (t_jbox*)own;
        t_jpatcher* sp = ib->patcher;
        if (!sp || !sp->impl || !sp->box || !sp->box->patcher) return nullptr;
        auto& ports = impl(sp)->inlet_boxes;
        auto at = std::find(ports.begin(), ports.end(), ib);
        if (at == ports.end()) return nullptr;
        // The place of the inlet box in the subpatcher's list is the inlet number on the box that
        // holds the subpatcher.
        long k = (long)(at - ports.begin());
        t_jbox* outer = sp->box;
        void* next = nullptr;
        for (t_jpatchline* l : cords_at(outer->patcher, outer)) {
            if (l->box2 != outer || l->inletnum != k || !l->outlet) continue;
            // With n at 1 and two linked cords into this inlet, the first lowers pick to 0 and the
            // second is taken. Cords without an outlet do not count.
            if (pick-- == 0) {
                next = l->outlet;
                break;
            }
        }
        // n chooses among the cords of the first level crossed; further out, the first cord is
        // followed. With no cord found, o becomes null and the loop ends.
        pick = 0;
        o = next;
    }
    return nullptr;
}

KEL_API t_symbol* outlet_gets2(void* outlet, t_object** owner, long* ordinal) {
    return outlet_gets2_nth(outlet, 0, owner, nullptr, ordinal, 0);
}

// The type of the source that feeds the cord, followed out through subpatcher inlets; null for a
// cord without a link.
KEL_API t_symbol* jpatchline_gettype(t_jpatchline* l) {
    if (!l || !l->outlet) return nullptr;
    return outlet_gets2(l->outlet, nullptr, nullptr);
}

// A cord leaving a subpatcher's inlet can carry several types, one for each outer cord, so they
// are tried in turn until one matches or the list ends at null. At most 256 are tried.
KEL_API long jpatchline_istype(t_jpatchline* l, t_symbol* type) {
    if (!l || !type || !l->outlet) return 0;
    for (long n = 0; n < 256; n++) {
        t_symbol* t = outlet_gets2_nth(l->outlet, n, nullptr, nullptr, nullptr, 0);
        if (!t) return 0;
        if (t == type) return 1;
    }
    return 0;
}

KEL_API t_kel_err jpatchline_set_disabled(t_jpatchline* l, char v) {
    if (!l) return -1;
    // Reduced to 0 or 1 so that the comparison holds: 5 on a disabled cord counts as no change.
    v = v ? 1 : 0;
    if (v == l->disabled) return 0;
    // Set before the link is touched, because jpatchline_plugin below reads it and would skip
    // outlet_add for a cord still marked disabled.
    l->disabled = v;
    // Only the kernel link comes and goes here; the cord keeps its pointers and its connected
    // state, so it can be enabled again without looking for its ports.
    if (l->outlet && l->inlet) {
        if (v)
            outlet_rm(l->outlet, l->inlet);
        else
            outlet_add(l->outlet, l->inlet);
        // The outlet's other cords are told as well, through kel_patchline_outlet_changed.
        outlet_notify(l->outlet);
    } else if (!v) {
        jpatchline_plugin(l);
    }
    // The badge of a disabled cord comes and goes with it.
    jpatchline_notifychanged(l);
    return 0;
}

// Returns a new dictionary that the caller has to free. The two switches are written even when 0,
// so applying the result can also show or enable a cord; the colour is left out unless the cord
// has its own.
KEL_API t_dictionary* jpatchline_getformatting(t_jpatchline* l) {
    if (!l) return nullptr;
    t_dictionary* d = dictionary_new();
    if (!d) return nullptr;
    static t_symbol* const plcolor = gensym("patchlinecolor");
    if (l->owncolor) dictionary_appendjrgba(d, plcolor, &cord_more_read(l).color);
    dictionary_appendlong(d, names().disabled, l->disabled);
    dictionary_appendlong(d, ps_hidden, l->hidden);
    return d;
}

// Goes through the setters, so disabling also changes the kernel link. An entry that is missing,
// or a colour without 3 or 4 values, leaves that property as it is.
KEL_API void jpatchline_applyformatting(t_jpatchline* l, t_dictionary* d) {
    if (!l || !d) return;
    static t_symbol* const plcolor = gensym("patchlinecolor");
    long ac;
    t_atom* av;
    if (get_atoms(d, plcolor, ac, av) && ac >= 3 && ac <= 4) {
        t_jrgba c;
        atomstojrgba(ac, av, &c);
        jpatchline_set_color(l, &c);
    }
    t_atom_long v;
    if (get_long(d, ps_hidden, v)) jpatchline_set_hidden(l, (char)(v != 0));
    if (get_long(d, names().disabled, v)) jpatchline_set_disabled(l, (char)(v != 0));
}

namespace kelpatch {
t_class* jpatchline_class() { return s_jpatchline_class; }

// Brings the cords at a box into line with its present ports: first the numbers, then the order of
// the outlets involved, then the straight ends. Cords that are not connected have no port pointers
// to search for and are passed over.
void jpatcher_update_lines_for_box(t_jpatcher* p, t_jbox* b) {
    if (!p || !p->impl) return;
    // Outlets whose order may change: every outlet a cord at this box leaves from.
    std::vector<std::pair<t_jbox*, void*>> outlets;
    for (t_jpatchline* l : cords_at(p, b)) {
        if (!l->connected) continue;
        if (l->box2 == b) {
            for (long i = 0; i < jbox_numinlets(b); i++)
                if (jbox_getinlet(b, i) == l->inlet) l->inletnum = i;
        }
        if (l->box1 == b) {
            for (long i = 0; i < jbox_numoutlets(b); i++)
                if (jbox_getoutlet(b, i) == l->outlet) l->outletnum = i;
        }
        // Each outlet is noted once, so three cords from one outlet into this box cause one sort,
        // done after the port numbers are up to date.
        std::pair<t_jbox*, void*> at{l->box1, l->outlet};
        if (std::find(outlets.begin(), outlets.end(), at) == outlets.end()) outlets.push_back(at);
    }
    for (auto& at : outlets) jbox_sort_outlet(at.first, at.second);
    // Ends aligned under the outlet and over the inlet stay aligned.
    for (t_jpatchline* l : std::vector<t_jpatchline*>(cords_at(p, b))) jpatchline_dostraighten(l, 1);
}
} // namespace kelpatch

// A cord being drawn: only one end, given as a box and its outlet (or, with toInlet, its
// inlet); its free end follows its last midpoint (its first, for a cord from an inlet).
static t_jpatchline* new_pending(t_jpatcher* p, const t_atom* end, bool toInlet = false) {
    t_jbox* box = resolve_box(p, end);
    if (!box || end[1].a_type != A_LONG) return nullptr;
    t_atom_long n = end[1].a_w.w_long;
    long ports = toInlet ? jbox_numinlets(box) : jbox_numoutlets(box);
    // For a placeholder box only a negative number is refused.
    if (n < 0 || (!is_placeholder_end(box) && n >= ports)) {
        object_error(jbox_getobject(box), toInlet ? "patchcord inlet out of range: deleting patchcord"
                                                  : "patchcord outlet out of range: deleting patchcord");
        return nullptr;
    }
    t_jpatchline* l = (t_jpatchline*)object_alloc(s_jpatchline_class);
    if (!l) return nullptr;
    // Clears the cord's own fields but not the object header in front of them, which object_alloc
    // has set up.
    std::memset((char*)l + sizeof(t_object), 0, sizeof(t_jpatchline) - sizeof(t_object));
    l->patcher = p;
    if (toInlet) {
        // A port number of -1 beside a null box marks the end still to come.
        l->box2 = box, l->inletnum = n, l->outletnum = -1;
    } else {
        l->box1 = box, l->outletnum = n, l->inletnum = -1;
    }
    l->last_order = -1;
    // The cord is listed without being plugged in: connected stays 0, which is what
    // jpatchline_completeconnection requires.
    jpatcher_linkline(p, l);
    jpatcher_linenotify(p, l, ps_newobject);
    return l;
}

static void* jpatchline_new_method(t_symbol* s, long argc, t_atom* argv) { return jpatchline_new(s, argc, argv); }

// Takes the patcher followed by a cord dictionary, by four atoms (source box, outlet, destination
// box, inlet), or by two (box, outlet) for a cord still being drawn. A refusal gives null, and no
// cord has joined the patcher by then.
KEL_API t_jpatchline* jpatchline_new(t_symbol*, long argc, t_atom* argv) {
    if (argc < 1 || !s_jpatchline_class) return nullptr;
    const Names& n = names();
    if (argv[0].a_type != A_OBJ || !jpatcher_is_patcher(argv[0].a_w.w_obj)) {
        error("jpatchline_new: missing patcher");
        return nullptr;
    }
    t_jpatcher* p = (t_jpatcher*)argv[0].a_w.w_obj;
    t_atom ends[4];
    t_dictionary* cd = nullptr;
    if (argc >= 2 && argv[1].a_type == A_OBJ && is_dictionary(argv[1].a_w.w_obj)) {
        cd = as_dict(argv[1].a_w.w_obj);
        long ac;
        t_atom* av;
        // Cleared so that an entry missing from the dictionary, or not holding exactly two atoms,
        // leaves no stray values for the type test below.
        std::memset(ends, 0, sizeof ends);
        if (get_atoms(cd, n.source, ac, av) && ac == 2) ends[0] = av[0], ends[1] = av[1];
        if (get_atoms(cd, n.destination, ac, av) && ac == 2) ends[2] = av[0], ends[3] = av[1];
    } else if (argc >= 5) {
        for (int i = 0; i < 4; i++) ends[i] = argv[1 + i];
        // No source (an outlet number of -1): a cord being drawn from the inlet.
        if (ends[1].a_type == A_LONG && ends[1].a_w.w_long == -1 && !resolve_box(p, ends)) return new_pending(p, ends + 2, true);
    } else if (argc == 3) {
        return new_pending(p, argv + 1);
    } else {
        return nullptr;
    }
    // Both ends must name a box of this patcher and a whole port number.
    if (ends[1].a_type != A_LONG || ends[3].a_type != A_LONG) {
        error("patchcord: bad outlet or inlet number: deleting patchcord");
        return nullptr;
    }
    t_jbox* src = resolve_box(p, ends);
    t_jbox* dst = resolve_box(p, ends + 2);
    if (!src) {
        error("patchcord source %s not found: deleting patchcord", atom_name(ends));
        return nullptr;
    }
    if (!dst) {
        error("patchcord destination %s not found: deleting patchcord", atom_name(ends + 2));
        return nullptr;
    }
    t_atom_long outn = ends[1].a_w.w_long, inn = ends[3].a_w.w_long;
    // The limit of 255 also holds for placeholder boxes, whose missing ports are made on demand:
    // outlet 200 on one is accepted, 300 is not.
    if (outn < 0 || (!is_placeholder_end(src) && outn >= jbox_numoutlets(src)) || outn > 255) {
        object_error(jbox_getobject(src), "patchcord outlet out of range: deleting patchcord");
        return nullptr;
    }
    if (inn < 0 || (!is_placeholder_end(dst) && inn >= jbox_numinlets(dst)) || inn > 255) {
        object_error(jbox_getobject(dst), "patchcord inlet out of range: deleting patchcord");
        return nullptr;
    }
    if (jpatcher_getpatchline(p, src, (long)outn, dst, (long)inn)) return nullptr;   // already there

    t_jpatchline* l = (t_jpatchline*)object_alloc(s_jpatchline_class);
    if (!l) return nullptr;
    std::memset((char*)l + sizeof(t_object), 0, sizeof(t_jpatchline) - sizeof(t_object));
    l->patcher = p;
    l->box1 = src;
    l->outletnum = outn;
    l->box2 = dst;
    l->inletnum = inn;
    l->last_order = -1;
    if (cd) {
        t_atom_long v;
        if (get_long(cd, ps_hidden, v)) l->hidden = v != 0;
        long ac;
        t_atom* av;
        if (get_atoms(cd, ps_color, ac, av) && ac >= 3 && ac <= 4) {
            atomstojrgba(ac, av, &cord_more(l)->color);
            l->owncolor = 1;
        }
        // Only whole x, y pairs are taken, up to 1024 numbers or 512 midpoints. A list of 6
        // numbers gives 3 midpoints; a list of 5 is ignored and the cord has none. The cord owns
        // the array until jpatchline_free.
        if (get_atoms(cd, n.midpoints, ac, av) && ac >= 2 && ac % 2 == 0 && ac <= 1024) {
            l->midpoints = (double*)sysmem_newptr((long)(sizeof(double) * ac));
            if (l->midpoints) {
                for (long i = 0; i < ac; i++) l->midpoints[i] = atom_getfloat(av + i);
                l->nummidpoints = ac / 2;
            }
        }
        // Has to be known before the cord is plugged in, so that a cord stored as disabled does
        // not enter the kernel's outlet.
        if (get_long(cd, n.disabled, v)) l->disabled = v != 0;
    }
    // Read here but used at the very end, because jpatchline_addwiretap refuses a cord that is not
    // yet connected.
    t_atom_long tapid = 0, tapflags = 0;
    if (cd) {
        static t_symbol* const watchpoint_id = gensym("watchpoint_id");
        static t_symbol* const watchpoint_flags = gensym("watchpoint_flags");
        get_long(cd, watchpoint_id, tapid);
        get_long(cd, watchpoint_flags, tapflags);
    }
    if (plugin(l) != 0) {
        // With its ends cleared, the failed cord has no boxes for jpatchline_free to act on;
        // freeing it also releases the midpoints read above.
        l->box1 = l->box2 = nullptr;
        object_free(l);
        return nullptr;
    }
    jpatcher_linkline(p, l);
    jbox_sort_outlet(src, l->outlet);
    report_update(l, 1);
    if (double length = jpatchline_wiggletime(); length > 0) jpatchline_connect_animation(l, length, false, 0, 0, true);
    jpatcher_linenotify(p, l, ps_newobject);
    // A stored watchpoint keeps its number unless another holds it (wiretap_new decides).
    if (tapid || tapflags) jpatchline_addwiretap(l, (long)tapid, (long)tapflags);
    return l;
}

// The watchpoint goes before the connection it watches.
static void drop_wiretap(t_jpatchline* l) {
    t_object* w = cord_wiretap(l);
    if (!w) return;
    // Forgotten before it is removed and freed, so that jpatchline_notify no longer accepts it as
    // a sender and nothing finds a dying watchpoint through the cord.
    cord_more(l)->wiretap = nullptr;
    object_detach_byptr(l, w);
    if (auto remove = patcher_hooks()->watchpoint_remove) remove(w);
    object_free(w);
    if (l->patcher) jpatcher_linenotify(l->patcher, l, gensym("removewiretap"));
}

// Zero for both id and flags means removal, which succeeds even if there is no watchpoint. With
// one present just the flags change: asking for id 7 and flags 3 leaves its number alone.
// Otherwise a new one is made, which needs a connected cord.
KEL_API t_kel_err jpatchline_addwiretap(t_jpatchline* l, long id, long flags) {
    if (!l) return -1;
    t_object* w = cord_wiretap(l);
    const t_patcher_hooks* h = patcher_hooks();
    if (id == 0 && flags == 0) {
        if (!w) return 0;
        drop_wiretap(l);
    } else if (w) {
        // Equal flags return before the lines at the end, so the patcher is not marked as edited
        // for nothing.
        if (h->watchpoint_flags(w) == flags) return 0;
        h->watchpoint_setflags(w, flags);
    } else {
        // A cord not yet connected has no connection to watch; without the console nothing watches.
        if (!l->connected || !l->outlet || !l->box1 || !l->box2 || !h->watchpoint_new) return -1;
        t_object*& tap = cord_more(l)->wiretap;
        tap = h->watchpoint_new(l->outlet, jbox_get_object(l->box1), jbox_get_object(l->box2), l->inlet,
                                (t_object*)l->patcher, (t_object*)l, id, flags);
        // A failed creation leaves the cord's watchpoint null, as it was before.
        if (!tap) return -1;
        // The cord hears each message its watchpoint records ("notify").
        object_attach_byptr(l, tap);
        if (l->patcher) jpatcher_linenotify(l->patcher, l, gensym("addwiretap"));
    }
    if (l->patcher) jpatcher_note_edit(l->patcher);
    jpatchline_notifychanged(l);
    return 0;
}

KEL_API t_kel_err jpatchline_removewiretap(t_jpatchline* l) { return jpatchline_addwiretap(l, 0, 0); }

// Unlike removal, this returns -1 when the cord has no watchpoint. One that is already off returns
// 0 without noting an edit.
KEL_API t_kel_err jpatchline_disablewiretap(t_jpatchline* l) {
    t_object* w = l ? cord_wiretap(l) : nullptr;
    if (!w) return -1;
    // The watchpoint keeps its number and row; messages pass unwatched.
    const t_patcher_hooks* h = patcher_hooks();
    if (h->watchpoint_flags(w) == 0) return 0;
    h->watchpoint_setflags(w, 0);
    if (l->patcher) jpatcher_note_edit(l->patcher);
    jpatchline_notifychanged(l);
    return 0;
}

// Takes the cord apart from the outside in: animations, watchpoint, kernel link, the patcher's
// list, then its own memory. The watchpoint has to go while the connection it was given still
// stands.
static void jpatchline_free(t_jpatchline* l) {
    jpatchline_cancelanimations(l);
    drop_wiretap(l);
    if (l->connected && l->box1 && l->box2) {
        // Kept aside because unplug clears the cord's outlet, which the sort below still needs.
        void* out = l->outlet;
        unplug(l);
        // When the whole patcher is being freed, or unlinking is switched off, sorting the
        // remaining cords is skipped. Otherwise the cord leaves the list first, so that the sort
        // does not count it.
        if (l->patcher && !l->patcher->unlinking_off && !l->patcher->freeing) {
            jpatcher_unlinkline(l->patcher, l);
            jbox_sort_outlet(l->box1, out);
        }
    }
    // A cord still being drawn skips the block above and leaves the patcher here.
    if (l->patcher) {
        jpatcher_linenotify(l->patcher, l, ps_free);
        jpatcher_unlinkline(l->patcher, l);
    }
    if (l->midpoints) sysmem_freeptr(l->midpoints);
    l->midpoints = nullptr;
    jpatchline_geometry_free(l);
}

// Writes the form that jpatchline_new reads back. The ends are always written, an absent one with
// its port number of -1; hidden, disabled, midpoints, order and watchpoint appear only when there
// is something to store.
KEL_API t_kel_err jpatchline_appendtodictionary(t_jpatchline* l, t_dictionary* d) {
    if (!l || !d) return -1;
    const Names& n = names();
    t_atom av[2];
    atom_setsym(av, l->box1 ? l->box1->id : n.empty);
    atom_setlong(av + 1, l->outletnum);
    dictionary_appendatoms(d, n.source, 2, av);
    atom_setsym(av, l->box2 ? l->box2->id : n.empty);
    atom_setlong(av + 1, l->inletnum);
    dictionary_appendatoms(d, n.destination, 2, av);
    if (l->hidden) dictionary_appendlong(d, ps_hidden, 1);
    // While the patcher's imprint is on, the colour is written even for a cord that has none of
    // its own.
    if (l->owncolor || jpatcher_get_imprint(l->patcher)) dictionary_appendjrgba(d, ps_color, &cord_more_read(l).color);
    if (l->nummidpoints > 0) put_doubles(d, n.midpoints, l->midpoints, l->nummidpoints * 2);
    if (l->disabled) dictionary_appendlong(d, n.disabled, 1);
    if (l->last_order >= 0) dictionary_appendlong(d, n.order, l->last_order);
    if (t_object* w = cord_wiretap(l)) {
        static t_symbol* const watchpoint_id = gensym("watchpoint_id");
        static t_symbol* const watchpoint_flags = gensym("watchpoint_flags");
        const t_patcher_hooks* h = patcher_hooks();
        dictionary_appendlong(d, watchpoint_id, h->watchpoint_id(w));
        dictionary_appendlong(d, watchpoint_flags, h->watchpoint_flags(w));
    }
    return 0;
}

static void* jpatchline_addwiretap_method(t_jpatchline* l, t_atom_long id, t_atom_long flags) {
    return (void*)(intptr_t)jpatchline_addwiretap(l, (long)id, (long)flags);
}

static void* jpatchline_removewiretap_method(t_jpatchline* l) { return (void*)(intptr_t)jpatchline_removewiretap(l); }
static void* jpatchline_disablewiretap_method(t_jpatchline* l) { return (void*)(intptr_t)jpatchline_disablewiretap(l); }
// A watchpoint that recorded a message tells the patcher, whose views show it at the badge.
static void* jpatchline_notify(t_jpatchline* l, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    static t_symbol* const attr_modified = gensym("attr_modified");
    static t_symbol* const lastmessage = gensym("lastmessage");
    static t_symbol* const getname = gensym("getname");
    if (msg != attr_modified || !data || !l->patcher) return nullptr;
    // Accepts notifications from the cord itself or from the watchpoint it holds now.
    if (sender != l && sender != cord_wiretap(l)) return nullptr;
    if ((t_symbol*)object_method((t_object*)data, getname) == lastmessage)
        jpatcher_linenotify(l->patcher, l, gensym("watchpoint_gotmessage"));
    return nullptr;
}

static void* jpatchline_notifychanged_method(t_jpatchline* l) {
    jpatchline_notifychanged(l);
    return nullptr;
}

static void* jpatchline_appendtodictionary_method(t_jpatchline* l, t_dictionary* d) {
    return (void*)(intptr_t)jpatchline_appendtodictionary(l, d);
}

static void* jpatchline_completeconnection_method(t_jpatchline* l, t_object* b, t_atom_long n) {
    // Only a box of the cord's own patcher can be its end.
    t_jbox* box = l->patcher ? jpatcher_getjboxfromobj(l->patcher, b) : nullptr;
    // Stopped here because jpatchline_completeconnection takes a null box to mean that the cord's
    // present ends are to be used. Its result is not passed on; the message answers null in either
    // case.
    if (!box) {
        error("jpatchline_completeeconnection: not enough information.");
        return nullptr;
    }
    jpatchline_completeconnection(l, box, (long)n);
    return nullptr;
}

KEL_API t_jbox* jpatchline_get_box1(t_jpatchline* l) { return l ? l->box1 : nullptr; }
KEL_API t_jbox* jpatchline_get_box2(t_jpatchline* l) { return l ? l->box2 : nullptr; }
// A null cord answers 0, the same as the first outlet, while a cord without a source answers -1;
// callers that must tell these apart check the cord first.
KEL_API long jpatchline_get_outletnum(t_jpatchline* l) { return l ? (long)l->outletnum : 0; }
KEL_API long jpatchline_get_inletnum(t_jpatchline* l) { return l ? (long)l->inletnum : 0; }
KEL_API char jpatchline_get_hidden(t_jpatchline* l) { return l ? l->hidden : 0; }

KEL_API t_jpatchline* jpatchline_get_nextline(t_jpatchline* l) {
    if (!l || !l->patcher || !l->patcher->impl) return nullptr;
    return impl(l->patcher)->lines.next_of(l);
}

namespace kelpatch {
// A second call returns at once, so the class is registered a single time. The pointer is set
// last, which keeps jpatchline_new from making cords before the attributes, geometry and animation
// parts are in place.
void jpatchline_initclass() {
    if (s_jpatchline_class) return;
    t_class* c = class_new("jpatchline", KEL_METHOD(jpatchline_new_method), KEL_METHOD(jpatchline_free),
                           (long)sizeof(t_jpatchline), nullptr, A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatchline_appendtodictionary_method), "appendtodictionary", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatchline_completeconnection_method), "completeconnection", A_OBJ, A_LONG, 0);
    class_addmethod(c, KEL_METHOD(jpatchline_addwiretap_method), "addwiretap", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatchline_removewiretap_method), "removewiretap", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatchline_disablewiretap_method), "disablewiretap", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatchline_notifychanged_method), "notifychanged", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatchline_notify), "notify", A_CANT, 0);
    jpatchline_addattributes(c);
    jpatchline_addgeometry(c);
    jpatchline_addanimation(c);
    class_register(names().nobox, c);
    s_jpatchline_class = c;
}
} // namespace kelpatch
