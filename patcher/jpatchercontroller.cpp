// The patcher controller: transactions, the box and cord edits, paste and replace,
// box groups and dependencies as undoable steps. Every step records its redo and undo
// as messages to the controller with monikers in place of boxes; replaying them (undo,
// redo, the editor log) only acts.
#include "patcher/controller_impl.h"

#include "patcher/kel_patcher_hooks.h"
#include "patcher/kel_workspace.h"

#include "data/atomarray.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_msgdebug.h"
#include "prefs/kel_prefs.h"
#include "prefs/kel_prefs_options.h"
#include "prefs/kel_style.h"
#include "sched/kel_sched.h"
#include "sched/kel_systemclip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

using namespace kelpatch;
using namespace kelctl;

namespace {
// Stays null until the class is registered; C() compares an object's class with it.
t_class* s_class = nullptr;
}

namespace kelctl {

t_symbol* S(const char* s) { return gensym(s); }
// The C interface below turns its plain object into a controller here. Null, an object of another
// class, and a call before the class is made all give null, which the callers answer with their
// failure value.
t_ctl* C(t_object* c) { return c && object_class(c) == s_class && s_class ? (t_ctl*)c : nullptr; }

// While this holds, the steps act on the patcher but neither record nor open a transaction of
// their own. The test is made in many places as "own", the opposite of replay.
bool replay(t_ctl* x) { return undomanager_inside_undo_or_redo(x->manager) != 0; }
// A replay from the log file is also an undo or redo run, but one that leaves the view's selection
// alone and does not refresh stored boxes.
bool log_replay(t_ctl* x) { return undomanager_inside_loadfromlogfile(x->manager) != 0; }

void record(t_ctl* x, long which, t_symbol* sel, long ac, t_atom* av, long mode, t_invocation_matchfn match,
            t_invocation_keyfn key) {
    // With no transaction open, x->open is null and the step is dropped, so callers may record
    // without asking first.
    record_into(x, x->open, which, sel, ac, av, mode, match, key);
}

void record_into(t_ctl* x, t_undoable_command* cmd, long which, t_symbol* sel, long ac, t_atom* av, long mode,
                 t_invocation_matchfn match, t_invocation_keyfn key) {
    // Recording during a replay would add the steps being undone or redone to a command once more.
    if (!cmd || replay(x)) return;
    // The caller's atoms stay its own (often one array goes to both lists).
    undoable_command_add_invocation(cmd, which, invocation_new_copy((t_object*)x, sel, ac, av), mode, match, key);
}

t_jbox* box_of(t_ctl* x, t_atom* a) {
    if (!a) return nullptr;
    // Live calls pass boxes and replayed steps pass moniker dictionaries; both forms are resolved
    // here, so one step function serves both. A moniker that no longer names anything gives null.
    if (a->a_type == A_OBJ && a->a_w.w_obj && is_dictionary(a->a_w.w_obj)) {
        t_object* o = jpatcher_objectformoniker(x->patcher, a->a_w.w_obj);
        return o ? jpatcher_getjboxfromobj(x->patcher, o) : nullptr;
    }
    return jpatcher_boxfromatom(x->patcher, a);
}

std::vector<t_jbox*> boxes_of(t_ctl* x, long ac, t_atom* av) {
    // Atoms that name no box are skipped and a repeated box keeps its first place: a, b, a gives
    // a, b. The order given is kept, which "setzorder" depends on.
    std::vector<t_jbox*> out;
    for (long i = 0; i < ac; i++)
        if (t_jbox* b = box_of(x, av + i))
            if (std::find(out.begin(), out.end(), b) == out.end()) out.push_back(b);
    return out;
}

t_jpatchline* cord_of(t_ctl* x, t_atom* a) {
    if (!a || a->a_type != A_OBJ || !a->a_w.w_obj) return nullptr;
    t_object* o = jpatcher_objectformoniker(x->patcher, a->a_w.w_obj);
    // The class is checked before the cast, as a moniker or an object atom may just as well name a
    // box.
    if (!o || object_classname(o) != ps_jpatchline) return nullptr;
    auto* l = (t_jpatchline*)o;
    // Only a cord of this patcher: an object atom may name anything.
    return l->patcher == x->patcher ? l : nullptr;
}

std::vector<t_jpatchline*> cords_of(t_ctl* x, long ac, t_atom* av) {
    std::vector<t_jpatchline*> out;
    for (long i = 0; i < ac; i++)
        if (t_jpatchline* l = cord_of(x, av + i))
            if (std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
    return out;
}

// Replayed steps show what they change: the box or cord joins the view's selection.
void select_in_view(t_ctl* x, t_object* o) {
    // Without a view there is no selection to change, and a replay from the log is no action the
    // user should see selected.
    if (!x->view || !o || log_replay(x)) return;
    t_symbol* attr = S(object_classname(o) == ps_jpatchline ? "selectedlines" : "selectedboxes");
    if (!object_attr_get(x->view, attr)) return;
    long n = 0;
    t_atom* av = nullptr;
    object_attr_getvalueof(x->view, attr, &n, &av);
    // The atoms are copied before their buffer is freed; the attribute is then written back as a
    // whole list with one more entry.
    std::vector<t_atom> sel(av, av + n);
    if (av) sysmem_freeptr(av);
    // An object already selected is not added twice, for example when several steps of one undo
    // touch the same box.
    for (const t_atom& a : sel)
        if (a.a_type == A_OBJ && a.a_w.w_obj == o) return;
    t_atom a;
    atom_setobj(&a, o);
    sel.push_back(a);
    object_attr_setvalueof(x->view, attr, (long)sel.size(), sel.data());
}

void monikers(t_ctl* x, const std::vector<t_jbox*>& boxes, Owned& out) {
    // A box without a moniker is left out, so the result can be shorter than the list of boxes.
    // The Owned list takes over each moniker.
    for (t_jbox* b : boxes)
        if (t_dictionary* m = jpatcher_monikerforobject(x->patcher, (t_object*)b)) out.obj(as_obj(m));
}

// The {"box": ...} dictionaries of the boxes, in the patcher's order.
void box_dicts(t_ctl* x, const std::vector<t_jbox*>& boxes, Owned& out) {
    if (boxes.empty()) return;
    std::vector<t_atom> atoms(boxes.size());
    for (size_t i = 0; i < boxes.size(); i++) atom_setobj(&atoms[i], boxes[i]);
    t_dictionary* d = dictionary_new();
    jpatcher_appendboxestodictionary(x->patcher, d, (long)atoms.size(), atoms.data());
    // The entries are cloned because d, which holds them, is freed on the next line.
    for (t_dictionary* e : get_dict_array(d, names().boxes)) out.obj(as_obj(dictionary_clone(e)));
    object_free(d);
}

// The cords touching any of the boxes, each once, oldest first.
std::vector<t_jpatchline*> cords_touching(t_ctl* x, const std::vector<t_jbox*>& boxes) {
    std::vector<t_jpatchline*> out;
    // A cord between two of the boxes is met from both ends; the set lets it in only the first
    // time. A cord lacking one end, such as one still being drawn, is left out.
    std::set<t_jpatchline*> seen;
    for (t_jbox* b : boxes)
        for (t_jpatchline* l : cords_at(x->patcher, b))
            if (l->box1 && l->box2 && seen.insert(l).second) out.push_back(l);
    return out;
}

void cord_dicts(const std::vector<t_jpatchline*>& cords, Owned& out) {
    if (cords.empty()) return;
    std::vector<t_atom> atoms(cords.size());
    for (size_t i = 0; i < cords.size(); i++) atom_setobj(&atoms[i], cords[i]);
    long n = 0;
    t_atom* made = nullptr;
    if (jpatcher_linestodictionaries((long)atoms.size(), atoms.data(), &n, &made) != 0) return;
    // The dictionaries move into the Owned list, so only the array that carried them is freed.
    for (long i = 0; i < n; i++) out.v.push_back(made[i]);
    sysmem_freeptr(made);
}

void cord_monikers(t_ctl* x, const std::vector<t_jpatchline*>& cords, Owned& out) {
    for (t_jpatchline* l : cords)
        if (t_dictionary* m = jpatcher_monikerforobject(x->patcher, (t_object*)l)) out.obj(as_obj(m));
}

// The stacking order of every box, back to front.
void order_monikers(t_ctl* x, Owned& out) {
    const auto& boxes = impl(x->patcher)->boxes;
    // The patcher keeps its boxes front to back, while "setzorder" takes them back to front; hence
    // the reversed copy.
    std::vector<t_jbox*> back_to_front(boxes.rbegin(), boxes.rend());
    monikers(x, back_to_front, out);
}

// Boxes just made: redo makes them and their cords again, undo removes them.
void record_created(t_ctl* x, const std::vector<t_jbox*>& boxes) {
    if (!x->open || replay(x) || boxes.empty()) return;
    Owned dicts, cords, ms;
    // The boxes are described after they have been made, so redo gets the ids and places they
    // really have and not those that were asked for.
    box_dicts(x, boxes, dicts);
    cord_dicts(cords_touching(x, boxes), cords);
    monikers(x, boxes, ms);
    // The redo list runs in the order of recording: the boxes must stand before the cords that
    // name them can be made.
    record(x, UNDO_LIST_DO, S("newobjects"), dicts.n(), dicts.a());
    if (cords.n()) record(x, UNDO_LIST_DO, S("newlines"), cords.n(), cords.a());
    record(x, UNDO_LIST_UNDO, S("removeobjects"), ms.n(), ms.a());
}

// Boxes about to go: undo makes them (then their cords) again, redo removes them.
void record_removing(t_ctl* x, const std::vector<t_jbox*>& boxes, t_undoable_command* kept) {
    if (!x->open || replay(x) || boxes.empty()) return;
    Owned dicts, cords, ms;
    // Monikers, dictionaries and stacking order are all read from live boxes, so this must run
    // before the caller deletes them.
    monikers(x, boxes, ms);
    // The undo list runs in the reverse order of recording: the boxes come back, then
    // their cords, then every box takes its place in the stacking order again.
    Owned order;
    order_monikers(x, order);
    record(x, UNDO_LIST_UNDO, S("setzorder"), order.n(), order.a());
    // With a captured command, its undo steps stand in for a description of the boxes as they are
    // now. That is how undoing typed text gets back the box from before the typing.
    if (kept) {
        undoable_command_append_command_undo_invocations(x->open, kept);
    } else {
        box_dicts(x, boxes, dicts);
        cord_dicts(cords_touching(x, boxes), cords);
        // Recorded before the boxes, so undo, running backwards, makes the boxes first and then
        // the cords between them.
        if (cords.n()) record(x, UNDO_LIST_UNDO, S("newlines"), cords.n(), cords.a());
        record(x, UNDO_LIST_UNDO, S("newobjects"), dicts.n(), dicts.a());
    }
    record(x, UNDO_LIST_DO, S("removeobjects"), ms.n(), ms.a());
}

// The atoms of a "setboxrect" step: attribute, flags, moniker, rectangle.
void rect_args(t_ctl* x, Owned& out, t_symbol* attr, long flags, t_jbox* b, const t_rect& r) {
    out.sym(attr);
    out.lng(flags);
    // Without a moniker the list has six atoms instead of seven, and the "setboxrect" step refuses
    // it on replay instead of reading a coordinate as the box.
    if (t_dictionary* m = jpatcher_monikerforobject(x->patcher, (t_object*)b)) out.obj(as_obj(m));
    out.flt(r.x);
    out.flt(r.y);
    out.flt(r.width);
    out.flt(r.height);
}

// ---- matching of rectangle and attribute steps ----

long match_setboxrect(t_invocation* a, t_invocation* b) {
    if (invocation_getselector(a) != invocation_getselector(b)) return 0;
    t_atom *aa, *ba;
    long an = invocation_getargs(a, &aa), bn = invocation_getargs(b, &ba);
    // Two steps match when they set the same attribute of the same box. The flags and the
    // rectangle are not compared, so a later position of a box can take the place of an earlier
    // one.
    if (an <= 2 || bn <= 2 || atom_getsym(aa) != atom_getsym(ba)) return 0;
    if (aa[2].a_type != A_OBJ || ba[2].a_type != A_OBJ) return 0;
    return jpatcher_comparemonikers(nullptr, aa[2].a_w.w_obj, ba[2].a_w.w_obj);
}

t_symbol* moniker_id(const t_atom* a) {
    // Null for an atom that is no dictionary or has no id; the key functions below then answer 0.
    t_symbol* id = nullptr;
    if (a->a_type == A_OBJ && a->a_w.w_obj && is_dictionary(a->a_w.w_obj)) get_sym(as_dict(a->a_w.w_obj), ps_id, id);
    return id;
}

long key_setboxrect(t_invocation* a, char* key, long size) {
    t_atom* av;
    if (invocation_getargs(a, &av) < 3) return 0;
    t_symbol* id = moniker_id(av + 2);
    if (!id) return 0;
    // The key joins what the match function compares, attribute and box, so that steps that match
    // share a key: attribute A on the box with id B gives A|B.
    std::snprintf(key, (size_t)size, "%s|%s", atom_getsym(av)->s_name, id->s_name);
    return 1;
}

// "setattr": name, flags, count, values..., moniker.
long match_setattr(t_invocation* a, t_invocation* b) {
    if (invocation_getselector(a) != S("setattr") || invocation_getselector(b) != S("setattr")) return 0;
    t_atom *aa, *ba;
    long an = invocation_getargs(a, &aa), bn = invocation_getargs(b, &ba);
    if (an <= 2 || bn <= 2 || atom_getsym(aa) != atom_getsym(ba)) return 0;
    // The value count tells where the targets start. With two values and one box the list is name,
    // state, 2, v1, v2, moniker: 6 - 3 - 2 leaves one target. Lists whose value counts differ can
    // still match, but the number of targets must be the same and at least one.
    long ca = (long)atom_getlong(aa + 2), cb = (long)atom_getlong(ba + 2);
    if (an - 3 - ca != bn - 3 - cb || an - 3 - ca < 1) return 0;
    // The last atom is compared. Recorded steps carry one target each, as setattr_args writes
    // them, so the last is the only one.
    return jpatcher_comparemonikers(nullptr, aa[an - 1].a_w.w_obj, ba[bn - 1].a_w.w_obj);
}

long key_setattr(t_invocation* a, char* key, long size) {
    t_atom* av;
    long n = invocation_getargs(a, &av);
    // Name, state, count and moniker make four atoms even without values; a shorter list has no
    // moniker at its end.
    if (n < 4) return 0;
    t_symbol* id = moniker_id(av + n - 1);
    if (!id) return 0;
    std::snprintf(key, (size_t)size, "%s|%s", atom_getsym(av)->s_name, id->s_name);
    return 1;
}

long match_setpatcherattr(t_invocation* a, t_invocation* b) {
    if (invocation_getselector(a) != invocation_getselector(b)) return 0;
    t_atom *aa, *ba;
    long an = invocation_getargs(a, &aa), bn = invocation_getargs(b, &ba);
    // No moniker is compared, as the controller's own patcher is the one target such a step can
    // have.
    return an > 0 && bn > 0 && atom_getsym(aa) == atom_getsym(ba);
}

// ---- the steps (messages of the controller) ----

t_kel_err jpatchercontroller_setboxrect_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 7) return -1;
    t_symbol* attr = atom_getsym(av);
    long flags = (long)atom_getlong(av + 1);
    // The lowest flag bit asks the step to open its own transaction and save the old rectangle. A
    // replay ignores the bit, so a recorded step that still carries it only acts.
    bool own = (flags & 1) && !replay(x);
    t_jbox* b = box_of(x, av + 2);
    if (own) {
        jpatchercontroller_begintransaction_localized((t_object*)x, S("setboxrect"));
        if (b) {
            t_atom ba;
            atom_setobj(&ba, b);
            // The old rectangle has to be saved before the new one is set further down.
            jpatchercontroller_dosaveboxrects((t_object*)x, UNDO_LIST_UNDO, attr, 1, &ba);
        }
    }
    t_kel_err err = -1;
    if (b && replay(x)) select_in_view(x, (t_object*)b);
    if (b) {
        object_attr_setvalueof(b, S("boxtextinfo"), 0, nullptr);
        t_rect r{atom_getfloat(av + 3), atom_getfloat(av + 4), atom_getfloat(av + 5), atom_getfloat(av + 6)};
        if (!replay(x)) {
            Owned args;
            // The bit for an own transaction is cleared in the redo step. The step is recorded
            // with replacing, so a box moved many times within one transaction leaves its last
            // rectangle for redo.
            rect_args(x, args, attr, flags & ~1L, b, r);
            record(x, UNDO_LIST_DO, S("setboxrect"), args.n(), args.a(), INVOCATION_REPLACE, match_setboxrect,
                   key_setboxrect);
        }
        err = jbox_set_rect_for_sym(b, attr, &r);
        jpatcher_note_edit(x->patcher);
    }
    if (own) jpatchercontroller_endtransaction((t_object*)x);
    return err;
}

// "newobjects": the insertion flags (optional), then one {"box": ...} dictionary per box.
t_kel_err jpatchercontroller_newobjects_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    long flags = 0;
    if (ac > 0 && av->a_type == A_LONG) {
        flags = (long)atom_getlong(av);
        ac--;
        av++;
    }
    // The selection has to be captured before new boxes appear; it is given back below, after
    // process_new_objects has run.
    if (flags & 0x400) capture_selection(x);
    bool own = !replay(x);
    if (own) jpatchercontroller_begintransaction_localized((t_object*)x, S(ac > 1 ? "insertobjects" : "insertobject"));
    // Only the call that opened the log of new objects closes it. When an outer caller such as
    // createobject has it open, it stays open for that caller to read.
    bool began = !jpatcher_lognewobjects_active(x->patcher);
    jpatcher_beginlognewobjects(x->patcher);
    std::vector<t_jbox*> made;
    t_kel_err err = 0;
    for (long i = 0; i < ac; i++) {
        // Atoms that are no dictionaries are passed over; they neither stop the insertion nor
        // count as an error by themselves.
        if (av[i].a_type != A_OBJ || !av[i].a_w.w_obj || !is_dictionary(av[i].a_w.w_obj)) continue;
        t_atom rv;
        atom_setobj(&rv, nullptr);
        // Work on a copy: making a box may add to its dictionary.
        t_dictionary* copy = dictionary_clone(as_dict(av[i].a_w.w_obj));
        t_atom a;
        atom_setobj(&a, copy);
        err = jpatcher_newobject(x->patcher, nullptr, 1, &a, &rv);
        object_free(copy);
        if (rv.a_type == A_OBJ && rv.a_w.w_obj) made.push_back((t_jbox*)rv.a_w.w_obj);
    }
    process_new_objects(x, made, flags);
    if (flags & 0x400) jpatchercontroller_freesavedselections((t_object*)x);
    if (began && !x->keep_new) jpatcher_endlognewobjects(x->patcher);
    if (own) {
        // With flag 0x200 this step records nothing. Otherwise the boxes are recorded only now,
        // after process_new_objects may have worked on them.
        if (!(flags & 0x200)) record_created(x, made);
        jpatchercontroller_endtransaction((t_object*)x);
    }
    // Fails when atoms were given but no box came of them; otherwise the result is that of the
    // last box tried, so an earlier failure among several boxes does not show.
    return made.empty() && ac > 0 ? -1 : err;
}

t_kel_err jpatchercontroller_removeobjects_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    bool refresh = true;
    while (ac > 0 && av->a_type == A_LONG) {   // a leading refresh flag
        refresh = atom_getlong(av) != 0;
        ac--;
        av++;
    }
    // The boxes are resolved to pointers once, up front; recording, group handling and deletion
    // below all work on this one list.
    std::vector<t_jbox*> boxes = boxes_of(x, ac, av);
    if (boxes.empty()) return -1;
    // A box whose object a message is still passing through stays: freeing it would pull
    // the object out from under that message.
    const char* name = localized_text(S(boxes.size() > 1 ? "removeobjects" : "removeobject"));
    bool held = false;
    for (t_jbox* b : boxes) {
        t_object* o = jbox_get_object(b);
        // The test looks at the object inside the box, since messages pass through the object.
        if (o && msg_stack_objectcount() > 0 && msg_stack_contains_object(o)) {
            object_error(o, "%s: object in use by debugger", name);
            held = true;
        }
    }
    // All or nothing: one held box keeps the whole list, and nothing has been recorded or deleted
    // at this point.
    if (held) return 0;
    bool own = !replay(x);
    if (!own && refresh && !log_replay(x)) {
        // Boxes an undo removes come back on redo as they are now, not as they were made.
        if (t_undoable_command* running = undomanager_currentcommand(x->manager)) {
            std::vector<t_atom> atoms(boxes.size());
            for (size_t i = 0; i < boxes.size(); i++) atom_setobj(&atoms[i], boxes[i]);
            // The list to refresh is the opposite of the one running: while undo removes the
            // boxes, their redo steps are brought up to date, and the other way round.
            jpatchercontroller_refreshboxes((t_object*)x, running,
                                            undomanager_insideundo(x->manager) ? UNDO_LIST_DO : UNDO_LIST_UNDO,
                                            (long)atoms.size(), atoms.data());
        }
    }
    if (own) {
        jpatchercontroller_begintransaction_localized((t_object*)x, S(boxes.size() > 1 ? "removeobjects" : "removeobject"));
        // Their groups first, so that undo makes the boxes before it makes the groups again.
        std::vector<t_atom> atoms(boxes.size());
        for (size_t i = 0; i < boxes.size(); i++) atom_setobj(&atoms[i], boxes[i]);
        jboxgroup_freegroups_forboxes(x->patcher, x->view, (long)atoms.size(), atoms.data());
        // Must come before the deletion below, because it describes the boxes and their cords from
        // the live objects.
        record_removing(x, boxes);
    }
    for (t_jbox* b : boxes) jpatcher_deleteobj(x->patcher, b);
    jpatcher_note_edit(x->patcher);
    if (own) jpatchercontroller_endtransaction((t_object*)x);
    return 0;
}

t_kel_err jpatchercontroller_newlines_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    bool own = !replay(x);
    if (own) jpatchercontroller_begintransaction_localized((t_object*)x, S(ac > 1 ? "insertlines" : "insertline"));
    std::vector<t_jpatchline*> made;
    for (long i = 0; i < ac; i++) {
        if (av[i].a_type != A_OBJ || !av[i].a_w.w_obj || !is_dictionary(av[i].a_w.w_obj)) continue;
        // Each atom is a wrapper whose inner dictionary describes the cord; a wrapper without one
        // is skipped.
        t_dictionary* cord = get_dict(as_dict(av[i].a_w.w_obj), names().patchline);
        if (!cord) continue;
        t_atom args[2];
        atom_setobj(args, x->patcher);
        atom_setobj(args + 1, cord);
        // The cord's constructor gets the patcher and the dictionary. A cord that cannot be made
        // gives null and is simply missing from the result.
        auto* l = (t_jpatchline*)object_new_typed(names().nobox, names().jpatchline_cls, 2, args);
        if (l) made.push_back(l);
    }
    jpatcher_note_edit(x->patcher);
    if (own) {
        Owned dicts, ms;
        // Redo is recorded from the cords that were made, not from the atoms passed in, so a
        // failed one is not tried again. With none made nothing is recorded and the transaction is
        // dropped when it ends.
        cord_dicts(made, dicts);
        cord_monikers(x, made, ms);
        if (dicts.n()) {
            record(x, UNDO_LIST_DO, S("newlines"), dicts.n(), dicts.a());
            record(x, UNDO_LIST_UNDO, S("removelines"), ms.n(), ms.a());
        }
        jpatchercontroller_endtransaction((t_object*)x);
    }
    return made.empty() ? -1 : 0;
}

t_kel_err jpatchercontroller_removelines_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    std::vector<t_jpatchline*> cords;
    for (long i = 0; i < ac; i++) {
        if (av[i].a_type != A_OBJ || !av[i].a_w.w_obj) continue;
        // Monikers are resolved before anything is freed, and anything that is not a cord is
        // skipped.
        t_object* o = jpatcher_objectformoniker(x->patcher, av[i].a_w.w_obj);
        if (o && object_classname(o) == ps_jpatchline) cords.push_back((t_jpatchline*)o);
    }
    if (cords.empty()) return -1;
    bool own = !replay(x);
    if (own) {
        jpatchercontroller_begintransaction_localized((t_object*)x, S(cords.size() > 1 ? "removelines" : "removeline"));
        Owned dicts, ms;
        // Taken while the cords still exist: undo needs their dictionaries, redo their monikers.
        cord_dicts(cords, dicts);
        cord_monikers(x, cords, ms);
        record(x, UNDO_LIST_DO, S("removelines"), ms.n(), ms.a());
        record(x, UNDO_LIST_UNDO, S("newlines"), dicts.n(), dicts.a());
    }
    for (t_jpatchline* l : cords) object_free(l);
    jpatcher_note_edit(x->patcher);
    if (own) jpatchercontroller_endtransaction((t_object*)x);
    return 0;
}

// A cord made: redo makes it again from its dictionary, undo removes it by its moniker.
void record_cord_made(t_ctl* x, t_jpatchline* l) {
    std::vector<t_jpatchline*> one{l};
    Owned dicts, ms;
    cord_dicts(one, dicts);
    cord_monikers(x, one, ms);
    record(x, UNDO_LIST_DO, S("newlines"), dicts.n(), dicts.a());
    record(x, UNDO_LIST_UNDO, S("removelines"), ms.n(), ms.a());
}

// A cord being drawn completed on a box's inlet (or, for a cord drawn from an inlet, its
// outlet): one "connect" step that undo removes and redo makes again.
t_kel_err jpatchercontroller_completeconnection_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    // The atoms are the cord, the box (or its object) and the number of the inlet or outlet. Other
    // shapes are refused before a transaction is opened.
    if (ac < 3 || av[0].a_type != A_OBJ || av[1].a_type != A_OBJ || av[2].a_type != A_LONG) return -1;
    t_object* o = av[0].a_w.w_obj;
    if (!o || object_classname(o) != ps_jpatchline) return -1;
    auto* l = (t_jpatchline*)o;
    t_jbox* b = jpatcher_getjboxfromobj(x->patcher, av[1].a_w.w_obj);
    bool own = !replay(x);
    if (own) jpatchercontroller_begintransaction_localized((t_object*)x, S("connect"));
    // An object that has no box in this patcher gives an error here, not a return, so the
    // transaction opened above is still closed.
    t_kel_err err = b ? jpatchline_completeconnection(l, b, (long)av[2].a_w.w_long) : -1;
    if (err == 0) {
        jpatcher_note_edit(x->patcher);
        // Recorded only after success, since the cord's dictionary and moniker need both its ends.
        if (own) record_cord_made(x, l);
        if (void* out = jbox_getoutlet(jpatchline_get_box1(l), jpatchline_get_outletnum(l))) outlet_notify(out);
    }
    if (own) jpatchercontroller_endtransaction((t_object*)x);
    return err;
}

// The attribute's values on the box, or on its object when the box has no such attribute;
// a cord's are its own.
t_object* attr_owner(t_object* target, t_symbol* attr) {
    // Example: a flag the box knows is set on the box, while a setting only its object has goes to
    // the object. If neither knows the attribute the target itself is returned, and the attribute
    // call on it gives the error.
    if (object_classname(target) == ps_jpatchline || object_attr_get(target, attr)) return target;
    t_object* o = jbox_get_object((t_jbox*)target);
    return o && object_attr_get(o, attr) ? o : target;
}

// A box or a cord of the patcher, given as itself or by its moniker.
t_object* target_of(t_ctl* x, t_atom* a) {
    // The cord test comes first and gives null for anything but a cord of this patcher, so other
    // atoms fall through to the box lookup.
    if (t_jpatchline* l = cord_of(x, a)) return (t_object*)l;
    return (t_object*)box_of(x, a);
}

void setattr_args(t_ctl* x, Owned& out, t_symbol* attr, long ac, const t_atom* av, t_object* target, long inherited) {
    // Writes the layout the "setattr" step reads. A single value 1 for a box gives five atoms: the
    // attribute, the inherited state, 1 for the count, the value 1 and the moniker.
    out.sym(attr);
    out.lng(inherited);
    out.lng(ac);
    for (long i = 0; i < ac; i++) out.v.push_back(av[i]);
    if (t_dictionary* m = jpatcher_monikerforobject(x->patcher, target)) out.obj(as_obj(m));
}

void save_attr(t_ctl* x, long which, t_object* target, t_symbol* attr) {
    t_object* owner = attr_owner(target, attr);
    long oc = 0;
    t_atom* ov = nullptr;
    // An attribute that cannot be read leaves no step, and undo will then not touch it.
    if (object_attr_getvalueof(owner, attr, &oc, &ov) != 0) return;
    // Only style attributes have an inherited state. Others store -1, which tells the step to
    // leave inheritance alone when it is replayed.
    long inherited = object_attr_isstyleattr(owner, attr) ? object_attr_getinherited(owner, attr) : -1;
    Owned before;
    // The moniker is that of the target, not of the owner found above, so a replay finds the box
    // first and then works out the owner again.
    setattr_args(x, before, attr, oc, ov, target, inherited);
    if (ov) sysmem_freeptr(ov);
    record(x, which, S("setattr"), before.n(), before.a(), INVOCATION_REPLACE_IN_DO, match_setattr, key_setattr);
}

// "setattr": name, inherited state (-1 leaves it), value count, the values, then the boxes or cords.
t_kel_err jpatchercontroller_setattr_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 4 || av->a_type != A_SYM) return -1;
    t_symbol* attr = atom_getsym(av);
    long inherited = (long)atom_getlong(av + 1);
    long count = (long)atom_getlong(av + 2);
    // Two values need at least 3 + 2 + 1 = 6 atoms. The check keeps the reads of the values below
    // within the list and makes sure that there is a first target.
    if (count < 0 || 3 + count + 1 > ac) return -1;   // the values, then the targets
    std::vector<t_object*> targets;
    for (long i = 3 + count; i < ac; i++)
        if (t_object* t = target_of(x, av + i))
            if (std::find(targets.begin(), targets.end(), t) == targets.end()) targets.push_back(t);
    if (targets.empty()) return -1;
    bool own = !replay(x);
    if (own) jpatchercontroller_begintransaction((t_object*)x, "setattr");
    t_kel_err err = 0;
    for (t_object* t : targets) {
        t_object* owner = attr_owner(t, attr);
        // The old value is read per target and before the write, as each box may have had a
        // different one.
        if (own) save_attr(x, UNDO_LIST_UNDO, t, attr);
        t_kel_err e = object_attr_setvalueof(owner, attr, count, av + 3);
        // The inherited state is applied after the value. For -1 it is not touched; 1 marks the
        // attribute as inherited and any other number as not.
        if (inherited != -1) object_attr_setinherited(owner, attr, inherited == 1, 1);
        // One failing target does not stop the others; the last error is what the caller gets.
        if (e) err = e;
        // Selected after the value is back: an inspector made for the new selection takes
        // the restored value as the one its Revert goes back to.
        if (!own) select_in_view(x, t);
        if (own) {
            Owned after;
            setattr_args(x, after, attr, count, av + 3, t, inherited);
            // One redo step per target, in the same layout as its undo step, so the two can be
            // matched box by box across later changes.
            record(x, UNDO_LIST_DO, S("setattr"), after.n(), after.a(), INVOCATION_REPLACE_IN_DO, match_setattr,
                   key_setattr);
        }
    }
    jpatcher_note_edit(x->patcher);
    if (own) jpatchercontroller_endtransaction((t_object*)x);
    return err;
}

t_kel_err jpatchercontroller_setpatcherattr_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1) return -1;
    t_symbol* attr = atom_getsym(av);
    bool own = !replay(x);
    if (own) {
        jpatchercontroller_begintransaction_localized((t_object*)x, S("patcherattrchange"));
        long oc = 0;
        t_atom* ov = nullptr;
        // The old values must be read before the attribute is set below; with none to read, the
        // undo step holds just the attribute's name.
        object_attr_getvalueof(x->patcher, attr, &oc, &ov);
        Owned before, after;
        before.sym(attr);
        for (long i = 0; i < oc; i++) before.v.push_back(ov[i]);
        if (ov) sysmem_freeptr(ov);
        after.sym(attr);
        for (long i = 1; i < ac; i++) after.v.push_back(av[i]);
        // Undo gets the attribute with its old values and redo the same with the new ones; both
        // are replayed by this same function.
        record(x, UNDO_LIST_UNDO, S("setpatcherattr"), before.n(), before.a(), INVOCATION_REPLACE_IN_DO,
               match_setpatcherattr);
        record(x, UNDO_LIST_DO, S("setpatcherattr"), after.n(), after.a(), INVOCATION_REPLACE_IN_DO,
               match_setpatcherattr);
    }
    t_kel_err err = object_attr_setvalueof(x->patcher, attr, ac - 1, av + 1);
    jpatcher_note_edit(x->patcher);
    // The patcher's clients (the patcher itself among them) hear which attribute changed.
    if (!err) object_notify(x->patcher, S("patcherattrchange"), attr);
    if (own) jpatchercontroller_endtransaction((t_object*)x);
    return err;
}



// "setzorder": the boxes, back to front, take that order.
t_kel_err jpatchercontroller_setzorder_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    // The step itself records nothing and opens no transaction. Commands that change the order
    // record the full order before and after around it. Boxes that cannot be found are left out of
    // the list.
    jpatcher_setboxorder(x->patcher, boxes_of(x, ac, av));
    return 0;
}

t_kel_err jpatchercontroller_jboxgroup_create_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    std::vector<t_jbox*> boxes = boxes_of(x, ac, av);
    // A group needs two different boxes; boxes_of has already dropped repeated ones.
    if (boxes.size() < 2) return -1;
    bool own = !replay(x);
    if (own) {
        jpatchercontroller_begintransaction_localized((t_object*)x, S("boxgroup_create"));
        Owned ms;
        monikers(x, boxes, ms);
        record(x, UNDO_LIST_DO, S("boxgroup_create"), ms.n(), ms.a());
        // Groups have no moniker in these steps: undo finds the group to delete by its members,
        // through group_for.
        record(x, UNDO_LIST_UNDO, S("boxgroup_delete"), ms.n(), ms.a());
    }
    std::vector<t_atom> atoms(boxes.size());
    for (size_t i = 0; i < boxes.size(); i++) atom_setobj(&atoms[i], boxes[i]);
    t_kel_err err = jboxgroup_newforpatcherview(x->view, x->patcher, (long)atoms.size(), atoms.data());
    jpatcher_note_edit(x->patcher);
    // The steps were recorded before the outcome was known. On failure they are thrown away with
    // the transaction, so no undo step is left for a group that was never made.
    if (own) jpatchercontroller_wrapper_end((t_object*)x, err != 0);
    return err;
}

// The group whose members are exactly these boxes; else the first group holding the first box.
t_jboxgroup* group_for(t_ctl* x, const std::vector<t_jbox*>& boxes) {
    t_jboxgroup** gs = nullptr;
    long n = jpatcher_getgroups(x->patcher, &gs);
    t_jboxgroup* found = nullptr;
    for (long i = 0; i < n && !found; i++) {
        long count = 0;
        t_atom* av = nullptr;
        if (jboxgroup_boxes_forgroup(gs[i], &count, &av) != 0) continue;
        // Compared as sets, so the order in which the boxes are given does not matter.
        std::set<t_jbox*> members;
        for (long k = 0; k < count; k++) members.insert((t_jbox*)av[k].a_w.w_obj);
        if (av) sysmem_freeptr(av);
        if (members == std::set<t_jbox*>(boxes.begin(), boxes.end())) found = gs[i];
    }
    // Second pass, only without an exact match. With the groups {a, b, c} and {d, e}, asking for a
    // alone finds the first group here, and asking for d and e finds the second one above.
    for (long i = 0; i < n && !found; i++) {
        long count = 0;
        t_atom* av = nullptr;
        if (jboxgroup_boxes_forgroup(gs[i], &count, &av) != 0) continue;
        for (long k = 0; k < count; k++)
            if (!boxes.empty() && (t_jbox*)av[k].a_w.w_obj == boxes[0]) found = gs[i];
        if (av) sysmem_freeptr(av);
    }
    if (gs) sysmem_freeptr(gs);
    return found;
}

t_kel_err jpatchercontroller_jboxgroup_delete_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    std::vector<t_jbox*> boxes = boxes_of(x, ac, av);
    if (boxes.empty()) return -1;
    t_jboxgroup* g = group_for(x, boxes);
    bool own = !replay(x);
    if (own) {
        jpatchercontroller_begintransaction_localized((t_object*)x, S("boxgroup_delete"));
        if (g) {
            long count = 0;
            t_atom* members = nullptr;
            jboxgroup_boxes_forgroup(g, &count, &members);
            Owned ms, all;
            monikers(x, boxes, ms);
            // Undo has to make the whole group again, while the boxes given may be only some of
            // it. So redo gets the given boxes and undo all the members.
            monikers(x, boxes_of(x, count, members), all);
            if (members) sysmem_freeptr(members);
            record(x, UNDO_LIST_DO, S("boxgroup_delete"), ms.n(), ms.a());
            record(x, UNDO_LIST_UNDO, S("boxgroup_create"), all.n(), all.a());
        }
    }
    if (g) jpatcher_freegroup(x->patcher, g);
    jpatcher_note_edit(x->patcher);
    // Without a group nothing was recorded, and the transaction is discarded.
    if (own) jpatchercontroller_wrapper_end((t_object*)x, g == nullptr);
    return g ? 0 : -1;
}

std::vector<t_jbox*> members_of(t_ctl* x, t_jboxgroup* g) {
    long n = 0;
    t_atom* av = nullptr;
    // A group whose boxes cannot be read counts as having none.
    if (jboxgroup_boxes_forgroup(g, &n, &av) != 0) return {};
    std::vector<t_jbox*> out = boxes_of(x, n, av);
    if (av) sysmem_freeptr(av);
    return out;
}

std::vector<t_jboxgroup*> groups_touching(t_ctl* x, const std::vector<t_jbox*>& boxes) {
    std::vector<t_jboxgroup*> out;
    t_jboxgroup** gs = nullptr;
    long ng = jpatcher_getgroups(x->patcher, &gs);
    for (long i = 0; i < ng; i++) {
        std::vector<t_jbox*> m = members_of(x, gs[i]);
        for (t_jbox* b : boxes)
            if (std::find(m.begin(), m.end(), b) != m.end()) {
                out.push_back(gs[i]);
                // One shared box is enough; leaving the loop keeps a group from being listed
                // twice.
                break;
            }
    }
    if (gs) sysmem_freeptr(gs);
    return out;
}

// "boxgroup_append": the boxes join the one group that some of them are in.
t_kel_err jpatchercontroller_jboxgroup_append_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    std::vector<t_jbox*> boxes = boxes_of(x, ac, av);
    if (boxes.size() < 2) return -1;
    bool own = !replay(x);
    if (own) jpatchercontroller_begintransaction_localized((t_object*)x, S("boxgroup_append"));
    std::vector<t_jboxgroup*> gs = groups_touching(x, boxes);
    std::vector<t_jbox*> added;
    // With no group there is nothing to join, and with two or more it would be unclear which one
    // is meant, so the boxes stay as they are.
    if (gs.size() == 1) {
        std::vector<t_jbox*> m = members_of(x, gs[0]);
        for (t_jbox* b : boxes)
            if (std::find(m.begin(), m.end(), b) == m.end()) {
                jboxgroup_appendbox(gs[0], b);
                added.push_back(b);
            }
    }
    if (own && !added.empty()) {
        Owned given, back;
        // Redo needs all the boxes given, because those already in the group are what leads back
        // to it; the added ones alone would touch no group. Undo takes out only the added ones, so
        // earlier members stay.
        monikers(x, boxes, given);
        monikers(x, added, back);
        record(x, UNDO_LIST_DO, s, given.n(), given.a());
        record(x, UNDO_LIST_UNDO, S("boxgroup_remove"), back.n(), back.a());
    }
    jpatcher_note_edit(x->patcher);
    // When not exactly one group was touched the transaction is discarded. When the one group
    // already held all the boxes, the transaction is empty and endtransaction drops it.
    if (own) jpatchercontroller_wrapper_end((t_object*)x, gs.size() != 1);
    return gs.size() == 1 ? 0 : -1;
}

// "boxgroup_remove": the boxes leave their groups; a group left with one box goes.
t_kel_err jpatchercontroller_jboxgroup_remove_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    std::vector<t_jbox*> boxes = boxes_of(x, ac, av);
    if (boxes.empty()) return -1;
    bool own = !replay(x);
    if (own) jpatchercontroller_begintransaction_localized((t_object*)x, S("boxgroup_remove"));
    std::vector<t_jboxgroup*> gs = groups_touching(x, boxes);
    for (t_jboxgroup* g : gs) {
        std::vector<t_jbox*> m = members_of(x, g), leaving, staying;
        // Each member goes to one of two lists in the group's own order, which is also the order
        // undo makes the group with.
        for (t_jbox* b : m) (std::find(boxes.begin(), boxes.end(), b) != boxes.end() ? leaving : staying).push_back(b);
        if (own) {
            // Undo makes the group again with its members in their order (the undo list runs
            // backwards: the smaller group goes first).
            Owned all, rest;
            monikers(x, m, all);
            record(x, UNDO_LIST_UNDO, S("boxgroup_create"), all.n(), all.a());
            // Taking a out of {a, b, c} records create {a, b, c} and then delete {b, c}; undo runs
            // them backwards, so {b, c} goes before the full group returns. With one box left the
            // group is gone already and only the create step is needed.
            if (staying.size() > 1) {
                monikers(x, staying, rest);
                record(x, UNDO_LIST_UNDO, S("boxgroup_delete"), rest.n(), rest.a());
            }
        }
        for (t_jbox* b : leaving)
            if (jboxgroup_removebox(g, b, x->view)) break;   // the group went
    }
    // One redo step covers all the groups touched, as the message works out the groups again from
    // the boxes.
    if (own && !gs.empty()) {
        Owned given;
        monikers(x, boxes, given);
        record(x, UNDO_LIST_DO, s, given.n(), given.a());
    }
    jpatcher_note_edit(x->patcher);
    if (own) jpatchercontroller_wrapper_end((t_object*)x, gs.empty());
    return gs.empty() ? -1 : 0;
}

// "adddependency" / "removedependency": name, type code.
t_kel_err change_dependency(t_ctl* x, t_symbol* s, bool add, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_SYM) return -1;
    t_symbol* name = atom_getsym(av);
    auto type = (uint32_t)(ac > 1 ? atom_getlong(av + 1) : 0);
    // Adding a name that is there already succeeds and removing one that is absent fails, both
    // without a transaction, so no empty undo step appears.
    if (add == dependency_has(x->patcher, name, type)) return add ? 0 : -1;   // nothing changes
    t_atom args[2];
    atom_setsym(args, name);
    atom_setlong(args + 1, (t_atom_long)type);
    bool own = !replay(x);
    if (own) {
        jpatchercontroller_begintransaction((t_object*)x, add ? "adddependency" : "removedependency");
        // Redo repeats the message under its own selector and undo sends the opposite one with the
        // same name and type.
        record(x, UNDO_LIST_DO, s, 2, args);
        record(x, UNDO_LIST_UNDO, S(add ? "removedependency" : "adddependency"), 2, args);
    }
    t_kel_err err = add ? jpatcher_adddependency(x->patcher, name, type) : dependency_remove(x->patcher, name, type);
    jpatcher_note_edit(x->patcher);
    if (own) jpatchercontroller_endtransaction((t_object*)x);
    return err;
}

t_kel_err jpatchercontroller_adddependency_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    return change_dependency(x, s, true, ac, av);
}
t_kel_err jpatchercontroller_removedependency_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    return change_dependency(x, s, false, ac, av);
}
// Accepted so that senders need not ask; the dependency list has no such steps.
t_kel_err jpatchercontroller_setdependency_imp(t_ctl*, t_symbol*, long, t_atom*) { return -1; }
t_kel_err jpatchercontroller_restoredependencies_imp(t_ctl*, t_symbol*, long, t_atom*) { return -1; }
t_kel_err jpatchercontroller_undo_imp(t_ctl* x, t_symbol*, long, t_atom*) { return jpatchercontroller_undo((t_object*)x); }
t_kel_err jpatchercontroller_redo_imp(t_ctl* x, t_symbol*, long, t_atom*) { return jpatchercontroller_redo((t_object*)x); }

// Transactions are named after menu commands and localized keys; the texts here are the keys.
void notify_transaction(t_ctl* x, bool begin) {
    if (begin)
        jpatcher_notifybegintransaction(x->patcher, x->view);
    else
        jpatcher_notifyendtransaction(x->patcher, x->view);
}

void* ctl_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_ctl*)object_alloc(s_class);
    if (!x) return nullptr;
    // The patcher comes as the first creation argument; anything but an object there leaves the
    // controller without one.
    x->patcher = ac > 0 && av[0].a_type == A_OBJ ? (t_jpatcher*)av[0].a_w.w_obj : nullptr;
    x->manager = undomanager_new((t_object*)x);
    x->open = nullptr;
    x->depth = 0;
    x->view = nullptr;
    x->paste_offset[0] = x->paste_offset[1] = 0;
    x->offset_disabled = 0;
    x->saved_serial = 0;
    x->log_path = 0;
    x->log_name = nullptr;
    x->log_failed = 0;
    x->log_retry = nullptr;
    x->log_retryq = nullptr;
    x->autoedit_next = x->keep_new = 0;
    // Allocated on their own because object_alloc hands out raw memory and runs no C++
    // constructors. ctl_free deletes both.
    x->saved_boxes = new std::vector<t_atom>();
    x->saved_lines = new std::vector<t_atom>();
    x->saved_box = x->saved_text = nullptr;
    x->saved_box_id = nullptr;
    x->pending_prototype = nullptr;
    x->pending_position[0] = x->pending_position[1] = 0;
    return x;
}

void ctl_free(t_ctl* x) {
    // A transaction still open is thrown away without being pushed or rolled back.
    undoable_command_free(x->open);
    x->open = nullptr;
    free_typing_capture(x);
    // The clock goes before the queue element, because the clock's tick sets that element.
    if (x->log_retry) clock_free(x->log_retry);
    if (x->log_retryq) qelem_free(x->log_retryq);
    x->log_retry = nullptr;
    x->log_retryq = nullptr;
    // Has to come while log_name is still there, since the file's path is built from it. Whoever
    // wants the file to stay clears log_name first, as jpatcher_controller_forget does.
    jpatchercontroller_deletelogfile((t_object*)x, 0);
    if (x->manager) object_free(x->manager);
    delete[] x->log_name;
    delete x->saved_boxes;
    delete x->saved_lines;
}

} // namespace kelctl

// ---- the atom-list messages of the clipboard, stacking and showing ----

t_kel_err jpatchercontroller_copyboxes_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    // One function stands behind "copy" and "copycompressed"; the selector it was called with
    // decides which.
    return jpatchercontroller_copyboxes((t_object*)x, ac, av, s == S("copycompressed"));
}
t_kel_err jpatchercontroller_cutboxes_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    return jpatchercontroller_cutboxes((t_object*)x, ac, av);
}
// "paste": the flags of the insertion in the first atom, none without atoms.
t_kel_err jpatchercontroller_paste_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    if (ac > 0 && av->a_type != A_LONG) return -1;
    return paste_with_flags(x, ac > 0 ? (long)atom_getlong(av) : 0);
}
t_kel_err jpatchercontroller_pastereplaceboxes_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    return jpatchercontroller_pastereplaceboxes((t_object*)x, ac, av);
}
// "replace": optional flags, a dictionary, the boxes.
t_kel_err jpatchercontroller_replaceboxes_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    // The optional flags are taken off the front, so the dictionary is then the first atom and the
    // boxes are the rest.
    long flags = 0;
    if (ac > 0 && av->a_type == A_LONG) {
        flags = (long)atom_getlong(av);
        ac--;
        av++;
    }
    if (ac < 1 || av->a_type != A_OBJ || !av->a_w.w_obj || !is_dictionary(av->a_w.w_obj)) return -1;
    return jpatchercontroller_replaceboxes((t_object*)x, as_dict(av->a_w.w_obj), ac - 1, av + 1, flags);
}
t_kel_err jpatchercontroller_duplicateboxes_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    return jpatchercontroller_duplicateboxes((t_object*)x, ac, av);
}
// "moveboxes": attribute, dx, dy, boxes.
t_kel_err jpatchercontroller_moveboxes_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    // Attribute, two distances and at least one box make four atoms. Whole numbers are accepted
    // for the distances as well as floats.
    if (ac < 4 || av->a_type != A_SYM || (av[1].a_type != A_FLOAT && av[1].a_type != A_LONG) ||
        (av[2].a_type != A_FLOAT && av[2].a_type != A_LONG))
        return -1;
    return jpatchercontroller_moveboxes((t_object*)x, ac - 3, av + 3, atom_getsym(av), atom_getfloat(av + 1),
                                        atom_getfloat(av + 2));
}
t_kel_err jpatchercontroller_sizeboxes_imp(t_ctl*, t_symbol*, long, t_atom*) { return -1; }
t_kel_err jpatchercontroller_bringtofront_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    // The last argument chooses the move: 0 to the front, 1 to the back, 2 one forward, 3 one
    // backward.
    return jpatchercontroller_setzorder((t_object*)x, ac, av, 0);
}
t_kel_err jpatchercontroller_sendtoback_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    return jpatchercontroller_setzorder((t_object*)x, ac, av, 1);
}
t_kel_err jpatchercontroller_bringforward_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    return jpatchercontroller_setzorder((t_object*)x, ac, av, 2);
}
t_kel_err jpatchercontroller_sendbackward_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    return jpatchercontroller_setzorder((t_object*)x, ac, av, 3);
}
// A flag of the boxes, each one "setattr" step in a transaction named after the command.
t_kel_err set_box_flag(t_ctl* x, t_symbol* s, const char* attr, long value, long ac, t_atom* av) {
    std::vector<t_jbox*> list = boxes_of(x, ac, av);
    if (list.empty()) return -1;
    jpatchercontroller_begintransaction_command((t_object*)x, s);
    t_atom v;
    atom_setlong(&v, value);
    // Each setattr begins a transaction of its own, but inside the open one that only raises the
    // depth, so the whole command is undone in one go.
    for (t_jbox* b : list) jpatchercontroller_setattr((t_object*)x, b, S(attr), 1, &v);
    return jpatchercontroller_endtransaction((t_object*)x);
}
t_kel_err jpatchercontroller_hide_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    return set_box_flag(x, s, "hidden", 1, ac, av);
}
t_kel_err jpatchercontroller_show_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    return set_box_flag(x, s, "hidden", 0, ac, av);
}
t_kel_err jpatchercontroller_ignoreclick_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    return set_box_flag(x, s, "ignoreclick", 1, ac, av);
}
t_kel_err jpatchercontroller_respondtoclick_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    return set_box_flag(x, s, "ignoreclick", 0, ac, av);
}
t_kel_err jpatchercontroller_addtopresentation_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    return set_box_flag(x, s, "presentation", 1, ac, av);
}
t_kel_err jpatchercontroller_removefrompresentation_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    return set_box_flag(x, s, "presentation", 0, ac, av);
}
// "entertext": the box, the fit-width flag, then the text (a symbol, a string or words).
t_kel_err jpatchercontroller_entertext_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 2) return -1;
    t_jbox* b = box_of(x, av);
    if (!b) return -1;
    long fix = 0;
    long at = 1;
    if (av[1].a_type == A_LONG) {
        fix = (long)atom_getlong(av + 1);
        at = 2;
    }
    std::string text;
    // Three forms of text are read: a string object, words to be joined, or none at all.
    if (at < ac && av[at].a_type == A_OBJ && av[at].a_w.w_obj && object_classname(av[at].a_w.w_obj) == S("string")) {
        text = string_getptr((t_string*)av[at].a_w.w_obj);
    } else if (at < ac) {
        char* t = nullptr;
        long size = 0;
        atom_gettext(ac - at, av + at, &size, &t, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE);
        if (t) text = t;
        if (t) sysmem_freeptr(t);
    } else {
        t_symbol* now = jbox_get_text(b);   // no text: the box is entered as it is
        text = now ? now->s_name : "";
    }
    // Id and class are read now, because entering the text may replace the box and b must not be
    // used afterwards. The new box has the same id and is found again by it.
    t_symbol* id = b->id;
    t_symbol* typed_into = object_classname((t_object*)b);
    if (!fix) return jpatchercontroller_entertext((t_object*)x, b, text.c_str());
    // The outer transaction joins the new text and the fitted width, so one undo takes back both.
    jpatchercontroller_begintransaction_localized((t_object*)x, S("typing"));
    t_kel_err err = jpatchercontroller_entertext((t_object*)x, b, text.c_str());
    // Only a box that stays a text box fits its text; a control the text named keeps its
    // class's default size.
    t_jbox* made = jpatcher_getboxfromid(x->patcher, id);
    if (made && object_classname((t_object*)made) == typed_into) {
        t_atom a;
        atom_setobj(&a, made);
        jpatchercontroller_fixwidth((t_object*)x, x->view, 1, &a);
    }
    jpatchercontroller_endtransaction((t_object*)x);
    return err;
}

// A step's C form: the controller's atom-list message run with the given atoms.
t_kel_err run_step(t_object* c, t_kel_err (*fn)(t_ctl*, t_symbol*, long, t_atom*), const char* sel, long ac,
                   t_atom* av) {
    // A list of atoms is run by the same function that a message would reach; an object that is no
    // controller gives -1.
    t_ctl* x = C(c);
    return x ? fn(x, S(sel), ac, av) : -1;
}

// ---- the class ----

KEL_API void jpatchercontroller_initclass(void) {
    if (s_class) return;
    undomanager_initclass();
    t_class* c = class_new("jpatchercontroller", KEL_METHOD(ctl_new), KEL_METHOD(ctl_free), (long)sizeof(t_ctl), nullptr,
                           A_GIMME, 0);
    // Tells the class where in t_ctl its extension storage lives.
    class_obexoffset_set(c, (long)offsetof(t_ctl, obex));
    // Each atom-list message runs its own _imp function, which reads the message's atoms and
    // applies them (shared work lives in plain helpers); the functions without the suffix (_endtransaction, _canceltransaction,
    // _addsnapshot, _autosavesnapshot, _deletesnapshot, _movesnapshot, _namesnapshot,
    // _jboxgroup_append, _jboxgroup_delete, _jboxgroup_remove, ...) are the C interface, and
    // the _imp ones (_cutboxes_imp, _duplicateboxes_imp, _paste_imp, _pastereplaceboxes_imp,
    // _replaceboxes_imp, _jboxgroup_create_imp, ...) call them or are what they call.
    static const AtomMethod steps[] = {
        {"setboxrect", jpatchercontroller_setboxrect_imp},
        {"newobjects", jpatchercontroller_newobjects_imp},
        {"removeobjects", jpatchercontroller_removeobjects_imp},
        {"newlines", jpatchercontroller_newlines_imp},
        {"removelines", jpatchercontroller_removelines_imp},
        {"setattr", jpatchercontroller_setattr_imp},
        {"completeconnection", jpatchercontroller_completeconnection_imp},
        {"setpatcherattr", jpatchercontroller_setpatcherattr_imp},
        {"setzorder", jpatchercontroller_setzorder_imp},
        {"boxgroup_create", jpatchercontroller_jboxgroup_create_imp},
        {"boxgroup_delete", jpatchercontroller_jboxgroup_delete_imp},
        {"boxgroup_append", jpatchercontroller_jboxgroup_append_imp},
        {"boxgroup_remove", jpatchercontroller_jboxgroup_remove_imp},
        {"adddependency", jpatchercontroller_adddependency_imp},
        {"removedependency", jpatchercontroller_removedependency_imp},
        {"setdependency", jpatchercontroller_setdependency_imp},
        {"restoredependencies", jpatchercontroller_restoredependencies_imp},
        {"undo", jpatchercontroller_undo_imp},
        {"redo", jpatchercontroller_redo_imp},
    };
    // These are the messages that recorded commands are made of: the selectors written by the
    // record calls have to be in this table, or undo and redo could not send them back to the
    // controller.
    add_atom_methods(c, steps);
    static const AtomMethod commands[] = {
        {"copy", jpatchercontroller_copyboxes_imp},
        {"copycompressed", jpatchercontroller_copyboxes_imp},
        {"cut", jpatchercontroller_cutboxes_imp},
        {"paste", jpatchercontroller_paste_imp},
        {"pastereplace", jpatchercontroller_pastereplaceboxes_imp},
        {"replace", jpatchercontroller_replaceboxes_imp},
        {"duplicate", jpatchercontroller_duplicateboxes_imp},
        {"moveboxes", jpatchercontroller_moveboxes_imp},
        {"sizeboxes", jpatchercontroller_sizeboxes_imp},
        {"bringtofront", jpatchercontroller_bringtofront_imp},
        {"sendtoback", jpatchercontroller_sendtoback_imp},
        {"bringforward", jpatchercontroller_bringforward_imp},
        {"sendbackward", jpatchercontroller_sendbackward_imp},
        {"hide", jpatchercontroller_hide_imp},
        {"show", jpatchercontroller_show_imp},
        {"ignoreclick", jpatchercontroller_ignoreclick_imp},
        {"respondtoclick", jpatchercontroller_respondtoclick_imp},
        {"addtopresentation", jpatchercontroller_addtopresentation_imp},
        {"removefrompresentation", jpatchercontroller_removefrompresentation_imp},
        {"entertext", jpatchercontroller_entertext_imp},
    };
    add_atom_methods(c, commands);
    jpatchercontroller_arrange_addmethods(c);
    jpatchercontroller_params_addmethods(c);
    jpatchercontroller_snapshots_addmethods(c);
    jpatchercontroller_mapping_addmethods(c);
    // The direct ones take C arguments.
    class_addmethod(c, KEL_METHOD(jpatchercontroller_begintransaction), "begintransaction", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatchercontroller_endtransaction), "endtransaction", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatchercontroller_canceltransaction), "canceltransaction", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatchercontroller_canundo), "canundo", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatchercontroller_canredo), "canredo", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatchercontroller_topundoname), "topundoname", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatchercontroller_topredoname), "topredoname", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatchercontroller_topserialnumber), "topserialnumber", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatchercontroller_topundocategory), "topundocategory", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatchercontroller_topredocategory), "topredocategory", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatchercontroller_createobject), "createobject", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatchercontroller_connectobjects), "connectobjects", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatchercontroller_disableoffset), "disableoffset", A_CANT, 0);
    class_register(names().nobox, c);
    // Set last, so a second call returns at the top and C() accepts controllers only once the
    // class is registered.
    s_class = c;
}

KEL_API t_object* jpatchercontroller_new(t_jpatcher* p) {
    jpatchercontroller_initclass();
    t_atom a;
    atom_setobj(&a, p);
    return (t_object*)object_new_typed(names().nobox, S("jpatchercontroller"), 1, &a);
}

KEL_API t_jpatcher* jpatchercontroller_getpatcher(t_object* c) { return C(c) ? C(c)->patcher : nullptr; }
KEL_API t_undomanager* jpatchercontroller_getundomanager(t_object* c) { return C(c) ? C(c)->manager : nullptr; }
KEL_API t_object* jpatchercontroller_getpatcherview(t_object* c) { return C(c) ? C(c)->view : nullptr; }
KEL_API void jpatchercontroller_setpatcherview(t_object* c, t_object* view) {
    if (C(c)) C(c)->view = view;
}

// ---- transactions ----

KEL_API long jpatchercontroller_begintransaction(t_object* c, const char* name) {
    t_ctl* x = C(c);
    if (!x) return -1;
    // Nested calls only raise the depth, and the outermost name stays. A cut runs begin "cut" (1),
    // begin for the removal (2), end (1), end (0), and only the last end pushes one command.
    if (x->open) {
        x->depth++;
        return 0;
    }
    x->open = undoable_command_new(name);
    x->depth = 1;
    notify_transaction(x, true);
    return 0;
}

KEL_API long jpatchercontroller_endtransaction(t_object* c) {
    t_ctl* x = C(c);
    if (!x || x->depth <= 0 || !x->open) return -1;
    // Inner ends only count down; the recorded steps stay with the open command until the
    // outermost end.
    if (--x->depth > 0) return 0;
    t_undoable_command* cmd = x->open;
    // Cleared before the push, so that whatever the push sets off sees no open transaction and
    // cannot record into a command that is already handed over.
    x->open = nullptr;
    // A command without redo steps is not worth an undo entry. Callers can therefore open a
    // transaction early and simply end it when nothing came of the edit.
    if (undoable_command_count(cmd, UNDO_LIST_DO) == 0) {
        undoable_command_free(cmd);
        return 0;
    }
    undoable_command_discardlookups(cmd);
    undomanager_pushundoablecommand(x->manager, cmd);
    // Needs the push to have happened, since it compares the manager's top serial number with the
    // saved one.
    jpatcher_updatedirty(x->patcher);
    notify_transaction(x, false);
    return 0;
}

KEL_API long jpatchercontroller_canceltransaction(t_object* c, long rollback) {
    t_ctl* x = C(c);
    if (!x || !x->open) return -1;
    // An inner cancel only lowers the depth: the steps recorded so far stay, and the outermost end
    // or cancel decides about them.
    if (--x->depth > 0) return 0;
    t_undoable_command* cmd = x->open;
    x->open = nullptr;
    if (rollback) {
        // Raising the flag makes replay() true, so the undo steps run below only act. Without it
        // each step would open a transaction and record itself. It has to be lowered again right
        // after the run.
        undomanager_inside_undo_raise(x->manager, 1);
        undoable_command_run(cmd, UNDO_LIST_UNDO);
        undomanager_inside_undo_raise(x->manager, 0);
    }
    undoable_command_free(cmd);
    return 0;
}

// A key of the "transactions" table gives its text there, else its own.
const char* kelctl::localized_text(t_symbol* key) {
    const char* text = key ? key->s_name : "";
    // The key's own name is put into text first and remains when the table has no entry.
    if (key) localize_lookupstring(S("transactions"), key, &text);
    return text ? text : "";
}

// A command's label from the command table; a command the table lacks is named by itself.
static std::string command_label(t_symbol* command) {
    if (!command) return "";
    auto label_of = patcher_hooks()->command_label;
    t_symbol* label = label_of ? label_of(command) : nullptr;
    // An empty label counts as none, so the command still gets a readable name.
    return label && *label->s_name ? label->s_name : command->s_name;
}

KEL_API long jpatchercontroller_begintransaction_localized(t_object* c, t_symbol* key) {
    return jpatchercontroller_begintransaction(c, localized_text(key));
}

KEL_API long jpatchercontroller_begintransaction_command(t_object* c, t_symbol* command) {
    return jpatchercontroller_begintransaction(c, command_label(command).c_str());
}

KEL_API long jpatchercontroller_begintransaction_submenu_command(t_object* c, t_symbol* menu, t_symbol* command) {
    auto label_of = patcher_hooks()->menu_label;
    t_symbol* label = menu && label_of ? label_of(menu) : nullptr;
    // The menu's label is preferred, then its own name, then nothing.
    std::string name = label && *label->s_name ? label->s_name : menu ? menu->s_name : "";
    // The command follows after a space: the menu Arrange with the command Align gives "Arrange
    // Align", while without a menu it is just "Align".
    if (command && *command->s_name) name += (name.empty() ? "" : " ") + command_label(command);
    if (name.size() > 2047) name.resize(2047);
    return jpatchercontroller_begintransaction(c, name.c_str());
}

KEL_API long jpatchercontroller_renametransaction_localized(t_object* c, t_symbol* key) {
    t_ctl* x = C(c);
    if (!x || !x->open) return -1;
    undoable_command_setname(x->open, localized_text(key));
    return 0;
}

KEL_API long jpatchercontroller_insidetransaction(t_object* c) { return C(c) && C(c)->open; }
KEL_API long jpatchercontroller_currenttransactionisempty(t_object* c) {
    t_ctl* x = C(c);
    // Also true with no transaction open or no controller. Only redo steps are counted, the same
    // test by which endtransaction decides whether to keep a command.
    return !x || !x->open || undoable_command_count(x->open, UNDO_LIST_DO) == 0;
}
KEL_API const char* jpatchercontroller_currenttransactionname(t_object* c) {
    return C(c) && C(c)->open ? undoable_command_getname(C(c)->open) : "";
}

KEL_API long jpatchercontroller_wrapper_begin(t_object* c, t_symbol* key) {
    t_ctl* x = C(c);
    // Does nothing during a replay, and wrapper_end tests the same, so the pair stays balanced as
    // long as both run in the same state.
    if (x && !replay(x)) jpatchercontroller_begintransaction_localized(c, key);
    return 0;
}

KEL_API long jpatchercontroller_wrapper_end(t_object* c, long discard) {
    t_ctl* x = C(c);
    if (!x || replay(x)) return 0;
    if (!discard) return jpatchercontroller_endtransaction(c);
    // Discarding frees the command only at the outermost level. Further in, it just lowers the
    // depth, and steps already recorded stay in the outer transaction.
    if (x->depth > 0 && --x->depth == 0) {
        undoable_command_free(x->open);
        x->open = nullptr;
    }
    return 0;
}

// ---- undo ----

KEL_API long jpatchercontroller_canundo(t_object* c) { return C(c) ? undomanager_canundo(C(c)->manager) : 0; }
KEL_API long jpatchercontroller_canredo(t_object* c) { return C(c) ? undomanager_canredo(C(c)->manager) : 0; }
KEL_API const char* jpatchercontroller_topundoname(t_object* c) {
    return C(c) ? undomanager_topundoname(C(c)->manager) : "";
}
KEL_API const char* jpatchercontroller_topredoname(t_object* c) {
    return C(c) ? undomanager_topredoname(C(c)->manager) : "";
}
KEL_API t_symbol* jpatchercontroller_topundocategory(t_object* c) {
    return C(c) ? undomanager_topundocategory(C(c)->manager) : nullptr;
}
KEL_API t_symbol* jpatchercontroller_topredocategory(t_object* c) {
    return C(c) ? undomanager_topredocategory(C(c)->manager) : nullptr;
}
KEL_API long jpatchercontroller_topserialnumber(t_object* c) {
    return C(c) ? undomanager_topserialnumber(C(c)->manager) : 0;
}

static t_kel_err undo_or_redo(t_object* c, bool undo) {
    t_ctl* x = C(c);
    if (!x) return -1;
    // The view's selection becomes what the step changes.
    if (x->view)
        for (const char* attr : {"selectedboxes", "selectedlines"})
            if (object_attr_get(x->view, S(attr))) object_attr_setvalueof(x->view, S(attr), 0, nullptr);
    t_kel_err err = undo ? undomanager_undo(x->manager) : undomanager_redo(x->manager);
    // Undo can lead back to the saved state or away from it, so the comparison is made after each
    // run, whatever it returned.
    jpatcher_updatedirty(x->patcher);
    return err;
}

KEL_API t_kel_err jpatchercontroller_undo(t_object* c) { return undo_or_redo(c, true); }
KEL_API t_kel_err jpatchercontroller_redo(t_object* c) { return undo_or_redo(c, false); }

KEL_API t_kel_err jpatchercontroller_restoreundofromdictionary(t_object* c, t_dictionary* d) {
    return C(c) ? undomanager_fromdictionary(C(c)->manager, d) : -1;
}

// "setundoredopos" is accepted for callers that send it; stepping to a position is not offered.
KEL_API void jpatchercontroller_undo_or_redo_to_position(t_object*, long) {}

KEL_API long jpatchercontroller_getsavedserialnumber(t_object* c) {
    return C(c) ? undomanager_getsavedserialnumber(C(c)->manager) : 0;
}
KEL_API void jpatchercontroller_setsavedserialnumber(t_object* c, long serial) {
    if (C(c)) undomanager_setsavedserialnumber(C(c)->manager, serial);
}

KEL_API void jpatcher_updatedirty(t_jpatcher* p) {
    if (!p || !p->impl) return;
    t_object* c = impl(p)->controller;
    if (!C(c)) return;
    t_undomanager* m = C(c)->manager;
    // Two pairs of numbers are kept in step here. At the saved serial the patcher's own numbers
    // are made equal; away from it they are made to differ. From 5 and 5 an edit gives 6 against
    // 5, and undoing it sets both to 6.
    if (undomanager_topserialnumber(m) == undomanager_getsavedserialnumber(m))
        p->saved_serial = p->change_serial;
    else if (p->saved_serial == p->change_serial)
        p->change_serial++;
}

// ---- box editing ----

KEL_API t_kel_err jpatchercontroller_dosaveboxrects(t_object* c, long which, t_symbol* attr, long count, t_atom* boxes) {
    t_ctl* x = C(c);
    // Saving makes sense only inside a transaction, because the steps go into the open command.
    if (!x || !x->open) return -1;
    for (t_jbox* b : boxes_of(x, count, boxes)) {
        t_rect r{};
        jbox_get_rect_for_sym(b, attr, &r);
        Owned args;
        // The flag bit written here has no effect later, since the step ignores it during a
        // replay.
        rect_args(x, args, attr, 1, b, r);
        // In the undo list a rectangle saved earlier in the transaction is kept, so undo returns
        // to where the box started. In any other list the newer one replaces it.
        record(x, which, S("setboxrect"), args.n(), args.a(), which == UNDO_LIST_UNDO ? INVOCATION_KEEP : INVOCATION_REPLACE,
               match_setboxrect, key_setboxrect);
    }
    return 0;
}

KEL_API t_kel_err jpatchercontroller_saveboxrect(t_object* c, long count, t_atom* atoms) {
    t_ctl* x = C(c);
    if (!x || count < 1) return -1;
    t_symbol* attr = ps_patching_rect;
    // The first atom names the attribute, as a symbol or in a form rect_attr_of can read; it is
    // not a box, so the boxes start at the second atom. Anything unknown falls back to the
    // patching rectangle.
    if (atoms->a_type == A_SYM) {
        attr = atom_getsym(atoms);
    } else {
        attr = rect_attr_of(atoms);
        if (!attr) attr = ps_patching_rect;
    }
    return jpatchercontroller_dosaveboxrects(c, UNDO_LIST_UNDO, attr, count - 1, atoms + 1);
}

KEL_API t_kel_err jpatchercontroller_saveattr(t_object* c, t_jbox* b, t_symbol* attr) {
    t_ctl* x = C(c);
    if (!x || !x->open || !b || !attr) return -1;
    // Saves only the undo half. The caller then changes the attribute and has to record the redo
    // step in the same transaction, since a command without redo steps is dropped when it ends.
    save_attr(x, UNDO_LIST_UNDO, (t_object*)b, attr);
    return 0;
}

KEL_API t_kel_err jpatchercontroller_savepatcherattr(t_object* c, t_symbol* attr) {
    t_ctl* x = C(c);
    if (!x || !x->open || !attr) return -1;
    long oc = 0;
    t_atom* ov = nullptr;
    object_attr_getvalueof(x->patcher, attr, &oc, &ov);
    Owned before;
    before.sym(attr);
    for (long i = 0; i < oc; i++) before.v.push_back(ov[i]);
    if (ov) sysmem_freeptr(ov);
    // Kept, not replaced, so that the first value saved in a transaction is the one undo returns
    // to, even if the attribute is saved again on the way.
    record(x, UNDO_LIST_UNDO, S("setpatcherattr"), before.n(), before.a(), INVOCATION_KEEP, match_setpatcherattr);
    return 0;
}

KEL_API void jpatchercontroller_setautoeditnextbox(t_object* c, long on) {
    if (C(c)) C(c)->autoedit_next = on;
}
KEL_API void jpatchercontroller_setkeepnewobjects(t_object* c, long on) {
    if (C(c)) C(c)->keep_new = on;
}

KEL_API void jpatchercontroller_saveselections(t_object* c, long nboxes, t_atom* boxes, long nlines, t_atom* lines) {
    t_ctl* x = C(c);
    if (!x) return;
    // A negative count is treated as 0 and just empties the list. The atoms are copied, so the
    // caller may free its arrays afterwards.
    x->saved_boxes->assign(boxes, boxes + std::max(0L, nboxes));
    x->saved_lines->assign(lines, lines + std::max(0L, nlines));
}

KEL_API void jpatchercontroller_freesavedselections(t_object* c) {
    if (!C(c)) return;
    C(c)->saved_boxes->clear();
    C(c)->saved_lines->clear();
}

KEL_API t_kel_err jpatchercontroller_setboxrect(t_object* c, long flags, t_atom* box, t_symbol* attr, const t_rect* r) {
    t_ctl* x = C(c);
    if (!x || !box || !r) return -1;
    t_atom av[7];
    atom_setsym(av, attr ? attr : ps_patching_rect);
    atom_setlong(av + 1, flags);
    av[2] = *box;
    atom_setfloat(av + 3, r->x);
    atom_setfloat(av + 4, r->y);
    atom_setfloat(av + 5, r->width);
    atom_setfloat(av + 6, r->height);
    // Without the lowest flag bit the step does not save the old rectangle itself, so that is done
    // here when a transaction is open. With neither the bit nor a transaction the box moves and
    // nothing is recorded.
    if (!(flags & 1) && x->open && !replay(x)) jpatchercontroller_dosaveboxrects(c, UNDO_LIST_UNDO, atom_getsym(av), 1, box);
    return jpatchercontroller_setboxrect_imp(x, S("setboxrect"), 7, av);
}

KEL_API t_kel_err jpatchercontroller_moveboxes(t_object* c, long count, t_atom* boxes, t_symbol* attr, double dx,
                                               double dy) {
    t_ctl* x = C(c);
    if (!x) return -1;
    attr = attr ? attr : ps_patching_rect;
    // Resolving the list first drops repeated boxes; otherwise a box named twice would be moved
    // twice.
    std::vector<t_jbox*> list = boxes_of(x, count, boxes);
    if (list.empty()) return -1;
    jpatchercontroller_begintransaction_localized(c, S("setboxrect"));
    for (t_jbox* b : list) {
        t_rect r{};
        jbox_get_rect_for_sym(b, attr, &r);
        r.x += dx;
        r.y += dy;
        t_atom a;
        atom_setobj(&a, b);
        // Flags of 0, because the transaction is already open: setboxrect then saves the old
        // rectangle before setting the new one.
        jpatchercontroller_setboxrect(c, 0, &a, attr, &r);
    }
    return jpatchercontroller_endtransaction(c);
}

KEL_API t_kel_err jpatchercontroller_finishmoveorsizebox(t_object* c, t_jbox* b, t_symbol* attr, const t_rect* old,
                                                         double oldfontsize) {
    t_ctl* x = C(c);
    // For a drag that has already happened: the box has its final rectangle, and the caller passes
    // the one it had before. Nothing is moved here, only recorded.
    if (!x || !x->open || !b || !old) return -1;
    attr = attr ? attr : ps_patching_rect;
    t_rect now{};
    jbox_get_rect_for_sym(b, attr, &now);
    Owned before, after;
    rect_args(x, before, attr, 0, b, *old);
    rect_args(x, after, attr, 0, b, now);
    record(x, UNDO_LIST_UNDO, S("setboxrect"), before.n(), before.a());
    double fs = jbox_get_fontsize(b);
    // The font size is recorded only if a positive old size was given and it differs from the
    // present one.
    if (oldfontsize > 0 && oldfontsize != fs) {
        t_atom v;
        Owned fb, fa;
        atom_setfloat(&v, oldfontsize);
        setattr_args(x, fb, S("fontsize"), 1, &v, (t_object*)b);
        atom_setfloat(&v, fs);
        setattr_args(x, fa, S("fontsize"), 1, &v, (t_object*)b);
        // Recorded after the old rectangle, so undo, running backwards, sets the font size first
        // and the rectangle last. The redo list records the size first and ends the same way, so
        // the rectangle has the last word in both directions.
        record(x, UNDO_LIST_UNDO, S("setattr"), fb.n(), fb.a());
        record(x, UNDO_LIST_DO, S("setattr"), fa.n(), fa.a());
    }
    record(x, UNDO_LIST_DO, S("setboxrect"), after.n(), after.a());
    return 0;
}

KEL_API t_kel_err jpatchercontroller_newobjects(t_object* c, long count, t_atom* boxes, long flags) {
    if (count < 0 || (count > 0 && !boxes)) return -1;
    // One atom more than there are boxes: the flags go in front, where the step looks for them.
    std::vector<t_atom> av(1 + (size_t)count);
    atom_setlong(&av[0], flags);
    std::copy(boxes, boxes + count, av.begin() + 1);
    return run_step(c, jpatchercontroller_newobjects_imp, "newobjects", (long)av.size(), av.data());
}

KEL_API t_jbox* jpatchercontroller_createobject(t_object* c, t_dictionary* box, long flags) {
    t_ctl* x = C(c);
    if (!x || !box) return nullptr;
    t_dictionary* outer = dictionary_new();
    // The step expects {"box": ...} entries, so the description is wrapped. It is cloned because
    // freeing the wrapper below frees what is in it, while the caller keeps its own dictionary.
    dictionary_appenddictionary(outer, names().box_key, as_obj(dictionary_clone(box)));
    t_atom av[2];
    atom_setlong(av, flags);
    atom_setobj(av + 1, outer);
    // The new box is the first of the insertion's log, kept open until it is read.
    bool began = !jpatcher_lognewobjects_active(x->patcher);
    // If the log already holds two boxes, the one made here is at index 2. Comparing n with this
    // number below also shows whether a box was made at all.
    long before = jpatcher_getnewobjectssize(x->patcher);
    long keep = x->keep_new;
    x->keep_new = 1;
    jpatcher_beginlognewobjects(x->patcher);
    jpatchercontroller_newobjects_imp(x, S("newobjects"), 2, av);
    // The earlier setting is put back, as it may have been turned on from outside.
    x->keep_new = keep;
    t_jbox* made = nullptr;
    long n = 0;
    t_atom* logged = nullptr;
    if (jpatcher_getnewobjects(x->patcher, &n, &logged) == 0 && n > before) made = (t_jbox*)atom_getobj(logged + before);
    if (logged) sysmem_freeptr(logged);
    // Closed only if it was opened here, and only after the new box has been read from it.
    if (began) jpatcher_endlognewobjects(x->patcher);
    object_free(outer);
    return made;
}

KEL_API t_kel_err jpatchercontroller_removeobjects(t_object* c, long count, t_atom* boxes) {
    return run_step(c, jpatchercontroller_removeobjects_imp, "removeobjects", count, boxes);
}

// The box gives way to one made from the dictionary, with its id, place and the cords that still fit.
// Kept: the box's state from when typing into it began, which undo brings back.
static t_jbox* swap_box(t_ctl* x, t_jbox* old, t_dictionary* replacement, t_undoable_command* kept = nullptr) {
    std::vector<t_jbox*> one{old};
    Owned cords, order;
    // Cords and stacking order have to be taken before the old box is deleted, because its cords
    // cannot be read from it afterwards.
    cord_dicts(cords_touching(x, one), cords);
    order_monikers(x, order);
    t_dictionary* bd = dictionary_clone(replacement);
    dictionary_deleteentry(bd, ps_id);
    // The new box inherits the id. The saved cords, the monikers in older undo steps and the
    // stacking order all name the box by it and so fit the new one.
    dictionary_appendsym(bd, ps_id, old->id);
    // A description without a rectangle gets the old box's place and size. A bare position is
    // removed then, so that only one place is given.
    if (!dictionary_hasentry(bd, ps_patching_rect)) {
        double r[4] = {old->patching_rect.x, old->patching_rect.y, old->patching_rect.width, old->patching_rect.height};
        dictionary_deleteentry(bd, ps_patching_position);
        put_doubles(bd, ps_patching_rect, r, 4);
    }
    record_removing(x, one, kept);
    jpatcher_deleteobj(x->patcher, old);
    t_dictionary* outer = dictionary_new();
    dictionary_appenddictionary(outer, names().box_key, as_obj(bd));
    t_atom a, rv;
    atom_setobj(&a, outer);
    atom_setobj(&rv, nullptr);
    jpatcher_newobject(x->patcher, nullptr, 1, &a, &rv);
    object_free(outer);
    auto* made = rv.a_type == A_OBJ ? (t_jbox*)rv.a_w.w_obj : nullptr;
    // The old box is gone at this point, but its removal has been recorded, so undoing the
    // transaction brings it back.
    if (!made) return nullptr;
    // Cords to inlets or outlets the new box lacks are left out.
    for (t_atom& cd : cords.v) {
        t_dictionary* cord = get_dict(as_dict(cd.a_w.w_obj), names().patchline);
        long ac = 0;
        t_atom* av = nullptr;
        bool fits = true;
        // Outlets count from 0: outlet 1 fits a box with two outlets, outlet 2 does not. A cord
        // from the box to itself must pass both this test and the one for the inlet.
        if (cord && get_atoms(cord, names().source, ac, av) && ac >= 2 && atom_getsym(av) == made->id)
            fits = atom_getlong(av + 1) < jbox_numoutlets(made);
        if (cord && get_atoms(cord, names().destination, ac, av) && ac >= 2 && atom_getsym(av) == made->id)
            fits = fits && atom_getlong(av + 1) < jbox_numinlets(made);
        if (!cord || !fits) continue;
        t_atom args[2];
        atom_setobj(args, x->patcher);
        atom_setobj(args + 1, cord);
        object_new_typed(names().nobox, names().jpatchline_cls, 2, args);
    }
    // Called after the cords have been made, so redo gets the new box together with the cords that
    // fitted.
    record_created(x, std::vector<t_jbox*>{made});
    // The new box takes the old one's place in the stacking order.
    jpatchercontroller_setzorder_imp(x, S("setzorder"), order.n(), order.a());
    // Redo makes the box first and then puts it in its place, since this step is recorded after
    // those of record_created.
    record(x, UNDO_LIST_DO, S("setzorder"), order.n(), order.a());
    jpatcher_note_edit(x->patcher);
    return made;
}

KEL_API t_kel_err jpatchercontroller_entertext(t_object* c, t_jbox* b, const char* text) {
    t_ctl* x = C(c);
    // The box must belong to this controller's patcher; a box of another one would be looked up
    // and recorded in the wrong place.
    if (!x || !b || !text || jpatcher_getjboxfromobj(x->patcher, (t_object*)b) != b) return -1;
    std::vector<t_jbox*> one{b};
    Owned dicts;
    box_dicts(x, one, dicts);
    // The box's present description is taken and only its text is changed, so its other stored
    // settings carry over to the new box.
    if (dicts.n() != 1) return -1;
    t_dictionary* bd = get_dict(as_dict(dicts.v[0].a_w.w_obj), names().box_key);
    if (!bd) return -1;
    t_symbol* old = nullptr;
    // The comparison works on symbols, where equal text means the same pointer. Unchanged text
    // leaves no undo step, but the state captured for the typing still has to go.
    if (get_sym(bd, names().text, old) && old == S(text)) {   // nothing typed
        free_typing_capture(x);
        return 0;
    }
    // A name typed into an object box is remembered, and a word with a substitution stands for
    // the text stored for it, as in the box's own retyping.
    if (object_classname((t_object*)b) == names().newobj) {
        kelpatch::jnewobj_record_typed(b, text);
        text = kelpatch::jnewobj_substituted(text);
    }
    dictionary_deleteentry(bd, names().text);
    dictionary_appendsym(bd, names().text, S(text));
    jpatchercontroller_begintransaction_localized(c, S("typing"));
    // The captured state supplies the undo steps, so undo returns to the box from before the
    // typing, not to some state in the middle of it.
    t_jbox* made = swap_box(x, b, bd, typing_capture_for(x, b));
    free_typing_capture(x);
    jpatchercontroller_endtransaction(c);
    return made ? 0 : -1;
}

KEL_API t_kel_err jpatchercontroller_setattr(t_object* c, t_jbox* b, t_symbol* attr, long ac, t_atom* av) {
    t_ctl* x = C(c);
    if (!x || !b || !attr) return -1;
    Owned args;
    setattr_args(x, args, attr, ac, av, (t_object*)b);
    return jpatchercontroller_setattr_imp(x, S("setattr"), args.n(), args.a());
}

KEL_API t_kel_err jpatchercontroller_setpatcherattr(t_object* c, t_symbol* attr, long ac, t_atom* av) {
    t_ctl* x = C(c);
    if (!x || !attr) return -1;
    // The attribute's name takes the first place; a negative count is treated as no values.
    std::vector<t_atom> args(1 + std::max(0L, ac));
    atom_setsym(args.data(), attr);
    for (long i = 0; i < ac; i++) args[(size_t)i + 1] = av[i];
    return jpatchercontroller_setpatcherattr_imp(x, S("setpatcherattr"), (long)args.size(), args.data());
}

KEL_API t_kel_err jpatchercontroller_setzorder(t_object* c, long count, t_atom* boxes, long how) {
    t_ctl* x = C(c);
    if (!x) return -1;
    // An empty list is refused before the transaction begins, so no return is needed between begin
    // and end.
    std::vector<t_jbox*> list = boxes_of(x, count, boxes);
    if (list.empty()) return -1;
    static const char* const commands[] = {"bfront", "back", "forward", "backward"};
    jpatchercontroller_begintransaction(c, commands[std::clamp(how, 0L, 3L)]);
    Owned before, after;
    // The full order is taken before and after the move. Undo and redo then set a known order
    // instead of repeating a relative move, which could end differently.
    order_monikers(x, before);
    // The boxes move one after another in the order given, so when several are brought to the
    // front, the last one given ends up foremost.
    for (t_jbox* b : list) {
        if (how == 0) jbox_bringtofront(b);
        else if (how == 1) jbox_sendtoback(b);
        else if (how == 2) jbox_bringforward(b);
        else jbox_sendbackward(b);
    }
    jpatcher_note_edit(x->patcher);
    order_monikers(x, after);
    record(x, UNDO_LIST_UNDO, S("setzorder"), before.n(), before.a());
    record(x, UNDO_LIST_DO, S("setzorder"), after.n(), after.a());
    return jpatchercontroller_endtransaction(c);
}

KEL_API t_kel_err jpatchercontroller_hide(t_object* c, long count, t_atom* boxes, long hide) {
    t_ctl* x = C(c);
    if (!x) return -1;
    std::vector<t_jbox*> list = boxes_of(x, count, boxes);
    if (list.empty()) return -1;
    jpatchercontroller_begintransaction(c, hide ? "hide" : "show");
    t_atom v;
    atom_setlong(&v, hide ? 1 : 0);
    // Each of these opens a nested transaction that only raises the depth, so one undo restores
    // all the boxes.
    for (t_jbox* b : list) jpatchercontroller_setattr(c, b, S("hidden"), 1, &v);
    return jpatchercontroller_endtransaction(c);
}

// ---- clipboard, paste and replace ----

KEL_API t_kel_err jpatchercontroller_copytodictionary(t_object* c, long count, t_atom* boxes, t_dictionary** out) {
    t_ctl* x = C(c);
    if (!x || !out) return -1;
    *out = nullptr;
    std::vector<t_jbox*> list = boxes_of(x, count, boxes);
    if (list.empty()) return -1;
    std::vector<t_atom> atoms(list.size());
    for (size_t i = 0; i < list.size(); i++) atom_setobj(&atoms[i], list[i]);
    t_dictionary* d = dictionary_new();
    jpatcher_appendboxestodictionary(x->patcher, d, (long)atoms.size(), atoms.data());
    // The cords with both ends among the boxes.
    std::set<t_jbox*> in(list.begin(), list.end());
    std::vector<t_jpatchline*> inner;
    // For a cord a to b with only a in the list, the far end is missing and the cord stays behind;
    // with a and b in the list it is copied.
    for (t_jpatchline* l : cords_touching(x, list))
        if (in.count(l->box1) && in.count(l->box2)) inner.push_back(l);
    Owned cords;
    cord_dicts(inner, cords);
    put_object_array(d, names().lines, cords.v);
    cords.v.clear();   // the dictionary owns them now
    // Added after boxes and cords, from the same list of boxes. The finished dictionary belongs to
    // the caller, who must free it; after a failure there is none.
    jboxgroup_appendgroupsforboxes(x->patcher, d, (long)atoms.size(), atoms.data());
    dictionary_appendsym(d, names().classnamespace, x->patcher->classnamespace);
    *out = d;
    return 0;
}

static t_object* new_clipboard() {
    return (t_object*)object_new_typed(names().nobox, S("clipboard"), 0, nullptr);
}

KEL_API t_kel_err jpatchercontroller_copyboxes(t_object* c, long count, t_atom* boxes, long compressed) {
    t_ctl* x = C(c);
    if (!x) return -1;
    t_dictionary* d = nullptr;
    if (jpatchercontroller_copytodictionary(c, count, boxes, &d) != 0) return -1;
    // A first paste after copying is shifted by 15 both ways, so it does not cover the originals.
    // A cut sets the shift back to 0, as the place is then free.
    x->paste_offset[0] = x->paste_offset[1] = 15;
    t_dictionary* top = dictionary_new();
    jpatcher_appendappversiontodictionary(d);
    // From here on top holds d, so freeing top at the end frees both.
    dictionary_appenddictionary(top, ps_patcher, as_obj(d));
    t_object* clip = new_clipboard();
    long err = -1;
    if (clip) {
        err = (long)(intptr_t)object_method(clip, S(compressed ? "fromdictionary_compress" : "fromdictionary"), top,
                                            (void*)(intptr_t)compressed);
        object_free(clip);
    }
    object_free(top);
    return clip ? (t_kel_err)err : -1;
}

KEL_API t_kel_err jpatchercontroller_cutboxes(t_object* c, long count, t_atom* boxes) {
    t_ctl* x = C(c);
    if (!x) return -1;
    jpatchercontroller_begintransaction(c, "cut");
    t_kel_err err = jpatchercontroller_copyboxes(c, count, boxes, 0);
    // Has to follow the copy, which has just set the shift to 15.
    x->paste_offset[0] = x->paste_offset[1] = 0;
    // The boxes are removed only if the copy succeeded, so a failed copy loses nothing. The
    // transaction then has no redo steps and is dropped when it ends.
    if (!err) err = jpatchercontroller_removeobjects_imp(x, S("removeobjects"), count, boxes);
    jpatchercontroller_endtransaction(c);
    return err;
}

KEL_API long jpatchercontroller_disableoffset(t_object* c, long value) {
    t_ctl* x = C(c);
    if (!x) return 0;
    long old = x->offset_disabled;
    x->offset_disabled = value;
    // The old value is returned so that a caller can put it back, which keeps nested uses right.
    return old;
}

KEL_API t_kel_err jpatchercontroller_pastefromdictionary(t_object* c, t_dictionary* d, long flags) {
    t_ctl* x = C(c);
    if (!x || !d) return -1;
    jpatchercontroller_begintransaction(c, "pastefromdictionary");
    PasteOffset offset(x);
    // Like the insertion step, the selection is captured before any new box exists and released at
    // the end.
    if (flags & 0x400) capture_selection(x);
    bool began = !jpatcher_lognewobjects_active(x->patcher);
    jpatcher_beginlognewobjects(x->patcher);
    jboxgroup_beginlognewgroups();
    t_dictionary* source = get_dict(d, S("group"));
    t_kel_err err = jpatcher_pastefromdictionary(x->patcher, source ? source : d);
    // The log of new objects is the way to learn which boxes the paste made, since the paste
    // itself only returns an error code. It has to be read before it is closed.
    long n = 0;
    t_atom* made = nullptr;
    jpatcher_getnewobjects(x->patcher, &n, &made);
    std::vector<t_jbox*> boxes;
    for (long i = 0; i < n; i++)
        if (made[i].a_type == A_OBJ && made[i].a_w.w_obj) boxes.push_back((t_jbox*)made[i].a_w.w_obj);
    if (made) sysmem_freeptr(made);
    jboxgroup_endlognewgroups();
    // The patcher's offset has placed them already (it is a shift of the copied places).
    process_new_objects(x, boxes, (flags | 0x200) & ~4L);
    // Recorded after the processing above, so the stored descriptions hold the final state. The
    // groups come next, as their steps name these boxes.
    record_created(x, boxes);
    jpatchercontroller_processnewgroups(c, (long)boxes.size(), boxes.data());
    if (source && boxes.size() > 1) {
        // A pasted group: the new boxes join the selection's group or make one of their own.
        if (!x->view || patcherview_newgroup_fromnewobjects(x->view) != 0) {
            std::vector<t_atom> atoms(boxes.size());
            for (size_t i = 0; i < boxes.size(); i++) atom_setobj(&atoms[i], boxes[i]);
            jpatchercontroller_jboxgroup_create(c, (long)atoms.size(), atoms.data());
        }
    }
    if (flags & 0x400) jpatchercontroller_freesavedselections(c);
    if (began && !x->keep_new) jpatcher_endlognewobjects(x->patcher);
    jpatcher_note_edit(x->patcher);
    jpatchercontroller_endtransaction(c);
    // Without any new box the paste counts as failed, even when the patcher reported no error.
    return boxes.empty() ? (err ? err : -1) : 0;
}

// Groups come back with their boxes (the boxes' dictionaries do not hold them): the
// groups among the new boxes are recorded for redo.
KEL_API void jpatchercontroller_processnewgroups(t_object* c, long count, t_jbox** made) {
    t_ctl* x = C(c);
    if (!x || count <= 0) return;
    // The boxes just made, as a set, to tell new groups from those the patcher had before.
    std::set<t_jbox*> fresh(made, made + count);
    t_jboxgroup** gs = nullptr;
    long ng = jpatcher_getgroups(x->patcher, &gs);
    bool open = false;
    for (long i = 0; i < ng; i++) {
        long n = 0;
        t_atom* members = nullptr;
        if (jboxgroup_boxes_forgroup(gs[i], &n, &members) != 0) continue;
        std::vector<t_jbox*> mb = boxes_of(x, n, members);
        if (members) sysmem_freeptr(members);
        // A group is judged by its first member alone: if that box is new, the group is taken as
        // new.
        if (mb.empty() || !fresh.count(mb[0])) continue;
        // Opened at the first new group found, so a paste without groups opens no transaction
        // here.
        if (!open) jpatchercontroller_wrapper_begin(c, S("boxgroup_create_wrapper"));
        open = true;
        Owned ms;
        monikers(x, mb, ms);
        record(x, UNDO_LIST_DO, S("boxgroup_create"), ms.n(), ms.a());
        record(x, UNDO_LIST_UNDO, S("boxgroup_delete"), ms.n(), ms.a());
    }
    if (gs) sysmem_freeptr(gs);
    if (open) jpatchercontroller_wrapper_end(c, 0);
}

KEL_API t_kel_err jpatchercontroller_paste(t_object* c) {
    t_ctl* x = C(c);
    return x ? paste_with_flags(x, 0x53) : -1;
}

t_kel_err kelctl::paste_with_flags(t_ctl* x, long flags) {
    auto* c = (t_object*)x;
    t_object* clip = new_clipboard();
    if (!clip) return -1;
    jpatchercontroller_begintransaction(c, "paste");
    t_kel_err err = -1;
    systemclip_beginpatchercontext();
    // The form that opens as a dictionary is asked for first; plain text is read only when that is
    // not on offer.
    if (object_method(clip, S("hasdatatype"), (void*)4)) {
        t_dictionary* d = nullptr;
        object_method(clip, S("todictionary"), &d);
        if (d) {
            err = jpatchercontroller_pastefromdictionary(c, d, flags);
            object_free(d);
        }
    } else if (object_method(clip, S("hasdatatype"), (void*)2)) {
        // Old message text.
        t_binbuf* b = binbuf_new();
        long wrap = 1;
        // A null answer from "tobinbuf" means that the text was read.
        if (b && object_method(clip, S("tobinbuf"), b, &wrap) == nullptr)
            err = jpatchercontroller_pastefrombinbuf(c, b, 1, flags);
        if (b) freeobject((t_object*)b);
    }
    systemclip_endpatchercontext();
    object_free(clip);
    // Each paste moves the next one on by 15: after a copy the shifts are 15, 30, 45, and after a
    // cut 0, 15, 30.
    x->paste_offset[0] += 15;
    x->paste_offset[1] += 15;
    jpatchercontroller_endtransaction(c);
    return err;
}

KEL_API t_kel_err jpatchercontroller_duplicateboxes(t_object* c, long count, t_atom* boxes) {
    t_ctl* x = C(c);
    if (!x) return -1;
    t_dictionary* d = nullptr;
    if (jpatchercontroller_copytodictionary(c, count, boxes, &d) != 0) return -1;
    jpatchercontroller_begintransaction(c, "dup");
    // The paste's own growing shift is switched off, because a duplicate gets its fixed one
    // through the view state below.
    long was = jpatchercontroller_disableoffset(c, 1);
    ViewState& vs = impl(x->patcher)->views_state();
    // The fixed shift of 15 is left out if a caller had already disabled offsets.
    if (!was) vs.offset[0] = vs.offset[1] = 15;
    jpatcher_appendappversiontodictionary(d);
    // The paste opens its own transaction inside "dup", which therefore stays the name of the
    // single undo step.
    t_kel_err err = jpatchercontroller_pastefromdictionary(c, d, 0x11);
    vs.offset[0] = vs.offset[1] = 0;
    jpatchercontroller_disableoffset(c, was);
    object_free(d);
    jpatchercontroller_endtransaction(c);
    return err;
}

KEL_API t_kel_err jpatchercontroller_replaceboxes(t_object* c, t_dictionary* box, long count, t_atom* boxes, long) {
    t_ctl* x = C(c);
    if (!x || !box) return -1;
    std::vector<t_jbox*> list = boxes_of(x, count, boxes);
    if (list.empty()) return -1;
    // A document or clipboard dictionary gives its first box.
    t_dictionary* bd = box;
    // Goes down as far as the levels exist: from a document to its patcher, to the first of its
    // boxes, to the inner description. A bare box description has none of these and is used as it
    // is.
    if (t_dictionary* pd = get_dict(box, ps_patcher)) bd = pd;
    std::vector<t_dictionary*> entries = get_dict_array(bd, names().boxes);
    if (!entries.empty()) bd = entries[0];
    if (t_dictionary* inner = get_dict(bd, names().box_key)) bd = inner;
    jpatchercontroller_begintransaction(c, "replace");
    t_kel_err err = 0;
    for (t_jbox* b : list)
        if (!swap_box(x, b, bd)) err = -1;
    jpatchercontroller_endtransaction(c);
    return err;
}

KEL_API t_kel_err jpatchercontroller_pastereplaceboxes(t_object* c, long count, t_atom* boxes) {
    t_ctl* x = C(c);
    if (!x) return -1;
    t_object* clip = new_clipboard();
    if (!clip) return -1;
    jpatchercontroller_begintransaction(c, "pastereplace");
    t_dictionary* d = nullptr;
    systemclip_beginpatchercontext();
    // d stays null when the clipboard has nothing that can be read as a dictionary; the result is
    // then -1 and the transaction ends empty.
    object_method(clip, S("todictionary"), &d);
    systemclip_endpatchercontext();
    t_kel_err err = d ? jpatchercontroller_replaceboxes(c, d, count, boxes, 0x12) : -1;
    if (d) object_free(d);
    object_free(clip);
    jpatchercontroller_endtransaction(c);
    return err;
}

// ---- files and named dictionaries ----

// A patcher file by its name: an absolute name as it is, else found along the search path.
KEL_API t_dictionary* jpatchercontroller_readpatcherfile(const char* name) {
    std::string n = name ? name : "";
    // Longer names would not fit the 4096-byte buffer below with its closing zero, and a cut name
    // could find a different file.
    if (n.empty() || n.size() > 4095) return nullptr;
    std::string base;
    short path = 0;
    if (n[0] == '/') {
        size_t slash = n.rfind('/');
        // "/a/b" gives the folder "/a" and the name "b"; "/b" has its slash at 0 and gives the
        // folder "/". A name ending in a slash leaves the base empty and is refused below.
        path = path_new_fromposix(slash == 0 ? "/" : n.substr(0, slash).c_str());
        base = n.substr(slash + 1);
    } else {
        char found[4096];
        // The lookup gets a copy it can write to, and the name is read back from that copy
        // afterwards.
        std::snprintf(found, sizeof found, "%s", n.c_str());
        t_fourcc type = 0;
        if (locatefile_extended(found, &path, &type, nullptr, 0) == 0) base = found;
    }
    if (!path || base.empty()) return nullptr;
    t_dictionary* d = nullptr;
    // The dictionary belongs to the caller, who has to free it.
    return dictionary_read(base.c_str(), path, &d) == 0 ? d : nullptr;
}

KEL_API t_kel_err jpatchercontroller_pastedictobjat(t_object* c, t_dictionary* doc, double x, double y) {
    t_ctl* x_ = C(c);
    if (!x_ || !doc) return -1;
    t_dictionary* pd = get_dict(doc, ps_patcher);
    if (!pd) pd = doc;
    // The pasted boxes keep their layout; their top left corner lands at the point.
    double left = 1e10, top = 1e10;
    for (t_dictionary* e : get_dict_array(pd, names().boxes))
        if (t_dictionary* b = get_dict(e, names().box_key)) {
            double r[4];
            if (get_doubles(b, ps_patching_rect, r, 4)) {
                left = std::min(left, r[0]);
                top = std::min(top, r[1]);
            }
        }
    // No box had a rectangle, so the starting values are still there; the point itself then
    // becomes the shift.
    if (left > 1e9) left = top = 0;
    ViewState& vs = impl(x_->patcher)->views_state();
    // The view state is borrowed for this paste and put back afterwards.
    double saved[2] = {vs.offset[0], vs.offset[1]};
    long was = jpatchercontroller_disableoffset(c, 1);
    // With the corner of the layout at 40, 60 and the point at 100, 100 the shift is 60, 40. It is
    // applied alike to all the boxes, so their distances stay the same.
    vs.offset[0] = x - left;
    vs.offset[1] = y - top;
    t_kel_err err = jpatchercontroller_pastefromdictionary(c, pd, 0x17);
    vs.offset[0] = saved[0];
    vs.offset[1] = saved[1];
    jpatchercontroller_disableoffset(c, was);
    return err;
}

KEL_API t_kel_err jpatchercontroller_pastedictionaryat(t_object* c, t_symbol* name, t_symbol*, double x, double y) {
    // A clone is fetched, so the paste cannot change the registered dictionary; it is freed here.
    t_dictionary* reg = name ? dictobj_findregistered_clone(name) : nullptr;
    if (!reg) return -1;
    t_kel_err err = jpatchercontroller_pastedictobjat(c, reg, x, y);
    object_free(reg);
    return err;
}

KEL_API t_kel_err jpatchercontroller_pastefileat(t_object* c, const char* name, t_symbol*, double x, double y) {
    t_dictionary* doc = jpatchercontroller_readpatcherfile(name);
    if (!doc) return -1;
    t_kel_err err = jpatchercontroller_pastedictobjat(c, doc, x, y);
    object_free(doc);
    return err;
}

KEL_API t_kel_err jpatchercontroller_pastefileintoobject(t_object* c, t_jbox* b, const char* name) {
    // Only a box that holds a subpatcher can take the file. The file is not read at all unless
    // there is one.
    t_jpatcher* sub = C(c) && b ? jnewobj_subpatcher(b) : nullptr;
    t_dictionary* doc = sub ? jpatchercontroller_readpatcherfile(name) : nullptr;
    if (!doc) return -1;
    t_dictionary* pd = get_dict(doc, ps_patcher);
    // The paste runs on the subpatcher's own controller, so it is undone there and not in this
    // patcher.
    t_object* sc = jpatcher_get_controller(sub);
    long was = jpatchercontroller_disableoffset(sc, 1);
    t_kel_err err = jpatchercontroller_pastefromdictionary(sc, pd ? pd : doc, 0x17);
    jpatchercontroller_disableoffset(sc, was);
    object_free(doc);
    return err;
}

// ---- cords ----

KEL_API t_kel_err jpatchercontroller_doconnectobj(t_jpatcher* p, t_jbox* src, long outlet, t_jbox* dst, long inlet) {
    return jpatcher_connectobj(p, src, outlet, dst, inlet, 0, 0, 0);
}

KEL_API t_kel_err jpatchercontroller_connectobjects(t_object* c, t_jbox* src, long outlet, t_jbox* dst, long inlet,
                                                   t_symbol* name) {
    t_ctl* x = C(c);
    if (!x || !src || !dst) return -1;
    // A cord that exists already counts as success, without a second cord or an undo step.
    if (jpatcher_getpatchline(x->patcher, src, outlet, dst, inlet)) return 0;
    jpatchercontroller_doconnectobj(x->patcher, src, outlet, dst, inlet);
    // Success is judged by looking for the cord afterwards, which also gives the object needed for
    // recording.
    t_jpatchline* l = jpatcher_getpatchline(x->patcher, src, outlet, dst, inlet);
    if (!l) return -1;
    jpatcher_note_edit(x->patcher);
    if (replay(x)) return 0;
    // The transaction can begin after the cord is made, since both its steps describe the finished
    // cord.
    jpatchercontroller_begintransaction_localized(c, name ? name : S("insertobject"));
    record_cord_made(x, l);
    return jpatchercontroller_endtransaction(c);
}

KEL_API t_kel_err jpatchercontroller_completeconnection(t_object* c, t_jpatchline* l, t_jbox* b, long number) {
    t_atom av[3];
    atom_setobj(av, l);
    atom_setobj(av + 1, b);
    atom_setlong(av + 2, number);
    return run_step(c, jpatchercontroller_completeconnection_imp, "completeconnection", 3, av);
}

KEL_API t_kel_err jpatchercontroller_removelines(t_object* c, long count, t_atom* lines) {
    return run_step(c, jpatchercontroller_removelines_imp, "removelines", count, lines);
}

// ---- groups and dependencies ----

KEL_API t_kel_err jpatchercontroller_jboxgroup_create(t_object* c, long count, t_atom* boxes) {
    return run_step(c, jpatchercontroller_jboxgroup_create_imp, "boxgroup_create", count, boxes);
}

KEL_API t_kel_err jpatchercontroller_jboxgroup_delete(t_object* c, long count, t_atom* boxes) {
    return run_step(c, jpatchercontroller_jboxgroup_delete_imp, "boxgroup_delete", count, boxes);
}

KEL_API t_kel_err jpatchercontroller_jboxgroup_append(t_object* c, long count, t_atom* boxes) {
    return run_step(c, jpatchercontroller_jboxgroup_append_imp, "boxgroup_append", count, boxes);
}

KEL_API t_kel_err jpatchercontroller_jboxgroup_remove(t_object* c, long count, t_atom* boxes) {
    return run_step(c, jpatchercontroller_jboxgroup_remove_imp, "boxgroup_remove", count, boxes);
}

static t_kel_err dependency_step(t_object* c, t_kel_err (*fn)(t_ctl*, t_symbol*, long, t_atom*), const char* sel,
                                 t_symbol* name, uint32_t type) {
    t_ctl* x = C(c);
    // A missing name is refused here, before a symbol atom is made from it.
    if (!x || !name) return -1;
    t_atom av[2];
    atom_setsym(av, name);
    atom_setlong(av + 1, (t_atom_long)type);
    return fn(x, S(sel), 2, av);
}

KEL_API t_kel_err jpatchercontroller_adddependency(t_object* c, t_symbol* name, uint32_t type) {
    return dependency_step(c, jpatchercontroller_adddependency_imp, "adddependency", name, type);
}

KEL_API t_kel_err jpatchercontroller_removedependency(t_object* c, t_symbol* name, uint32_t type) {
    return dependency_step(c, jpatchercontroller_removedependency_imp, "removedependency", name, type);
}

// ---- what the patcher asks ----

KEL_API t_object* jpatcher_get_controller(t_jpatcher* p) {
    // The controller is made the first time it is asked for. A patcher being freed gets none, so a
    // late question cannot bring one back to life.
    if (!p || !p->impl || p->freeing) return nullptr;
    PatcherImpl* pi = impl(p);
    if (!pi->controller) pi->controller = jpatchercontroller_new(p);
    return pi->controller;
}

namespace kelpatch {
void jpatcher_controller_forget(t_jpatcher* p) {
    PatcherImpl* pi = impl(p);
    if (!pi->controller) return;
    t_object* c = pi->controller;
    // Noted before the controller is freed, since the notice at the end depends on it.
    bool logged = C(c) && C(c)->log_name;
    // A quit that neither saved nor discarded the document leaves its log to the next start.
    if (logged && kelworkspace_keepslog_atquit(p)) {
        // Dropping only the name keeps the file: ctl_free finds no log to delete, and the file
        // stays on disk.
        delete[] C(c)->log_name;
        C(c)->log_name = nullptr;
        logged = false;
    }
    // Cleared before the free, so that nothing called during it finds the dying controller through
    // the patcher.
    pi->controller = nullptr;
    object_free(c);
    if (logged) jpatcher_notifykelworkspacechange(p);
}

void jpatcher_controller_saved(t_jpatcher* p) {
    t_object* c = p && p->impl ? impl(p)->controller : nullptr;
    if (!C(c)) return;
    t_undomanager* m = C(c)->manager;
    // From now on the present top of the undo stack is the saved state that jpatcher_updatedirty
    // compares with.
    undomanager_setsavedserialnumber(m, undomanager_topserialnumber(m));
    // At once, not on the queue: a save the quit question asks for is followed by the
    // quit itself, and a log left behind would bring the saved edits back a second time.
    undomanager_doupdatelogfile(m);
}
} // namespace kelpatch

// ---- the editor log ----
// Logs live in "editor-logs" of the user's Kel folder. Their names come back from the
// workspace file on the next start, so only a plain log name is ever taken.

namespace {

constexpr long kMaxLogBytes = 64L << 20;   // a larger file is not a log Kel wrote
// Without the closing zero; a buffer for a log name needs 512 bytes.
constexpr size_t kMaxLogName = 511;

std::string logs_folder_make() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    // Only an absolute path is taken from the variable; a relative one would depend on the working
    // directory. Otherwise the usual place under HOME is used, and without an absolute HOME there
    // is no folder.
    if (data && *data == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || *home != '/') return "";
        base = std::string(home) + "/.local/share";
    }
    // The three levels are made one by one from the outside in, because mkdir makes only the last
    // part of a path.
    std::string kel = base + "/kel", logs = kel + "/editor-logs";
    struct stat st{};
    // An earlier run's folder needs no making again.
    if (::lstat(logs.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return logs;
    ::mkdir(base.c_str(), 0700);
    ::mkdir(kel.c_str(), 0700);
    ::mkdir(logs.c_str(), 0700);
    // The results of mkdir are not looked at, as a folder may exist already; this test decides.
    // lstat does not follow links, so a link in that place does not pass for the folder.
    if (::lstat(logs.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    return logs;
}

std::string log_file(t_ctl* x) {
    // Empty when the controller has no log or there is no folder; the callers take that as nothing
    // to read, write or delete.
    std::string folder = x->log_name ? jpatchercontroller_geteditorlogsfolder() : "";
    return folder.empty() ? "" : folder + "/" + x->log_name;
}

bool exists_plain(const std::string& path) {
    struct stat st{};
    // Only a regular file counts; with lstat a link is seen as a link and does not.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void set_log_name(t_ctl* x, const char* name) {
    // The old name is freed first, so the name passed in must not be the controller's own
    // log_name. Null just clears name and path.
    delete[] x->log_name;
    x->log_name = nullptr;
    x->log_path = 0;
    if (!name) return;
    size_t n = std::min(std::strlen(name), kMaxLogName);
    x->log_name = new char[n + 1];
    std::memcpy(x->log_name, name, n);
    x->log_name[n] = 0;
    // The path number belongs to the name and is fetched anew with it, so the two are set and
    // cleared together.
    x->log_path = jpatchercontroller_geteditorlogspath();
}

} // namespace

KEL_API const char* jpatchercontroller_geteditorlogsfolder(void) {
    static std::string folder;
    // Worked out again at each call, so a folder removed meanwhile is made once more. The pointer
    // returned is good only until the next call, which is why callers copy it into a string.
    folder = logs_folder_make();
    return folder.c_str();
}

KEL_API short jpatchercontroller_geteditorlogspath(void) {
    const char* folder = jpatchercontroller_geteditorlogsfolder();
    return *folder ? path_new_fromposix(folder) : 0;
}

KEL_API long jpatchercontroller_islogfilename(const char* name) {
    if (!name) return 0;
    size_t n = std::strlen(name);
    // The shortest name is 11 long: 6 for "stack-", one character, 4 for ".log". The length must
    // be tested first, or name + n - 4 could point before the start.
    if (n < 11 || n > kMaxLogName || std::strncmp(name, "stack-", 6) != 0 || std::strcmp(name + n - 4, ".log") != 0)
        return 0;
    // The middle may hold digits and - _ [ ] only, so "stack-12_3[1].log" passes, while a slash or
    // another dot does not and the name cannot lead out of the folder.
    for (size_t i = 6; i < n - 4; i++) {
        char ch = name[i];
        if (!((ch >= '0' && ch <= '9') || ch == '-' || ch == '_' || ch == '[' || ch == ']')) return 0;
    }
    return 1;
}

// The "crashrecovery" preference set to "Never" sets the byte.
KEL_API long jpatchercontroller_crashrecovery_enabled(void) { return g_kelapp_disablecrashrecovery ? 0 : 1; }

KEL_API void jpatchercontroller_createlogfile(t_object* c) {
    t_ctl* x = C(c);
    // A controller keeps the one log it has; a second call changes nothing.
    if (!x || x->log_name) return;
    std::string folder = jpatchercontroller_geteditorlogsfolder();
    if (folder.empty()) return;
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char base[64];
    // The form has to stay within what jpatchercontroller_islogfilename accepts, or the name would
    // be refused when it is read back.
    std::snprintf(base, sizeof base, "stack-%d-%.2d-%.2d_%.2d-%.2d-%.2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    std::string name = std::string(base) + ".log";
    // Two logs begun in the same second get the plain name and then [1], [2] and so on.
    for (int n = 1; exists_plain(folder + "/" + name) && n < 100000; n++) name = std::string(base) + "[" + std::to_string(n) + "].log";
    // The name is set before the file is made, so a later write still knows where to go if making
    // it fails now.
    set_log_name(x, name.c_str());
    // O_EXCL refuses a file that appeared since the test above, instead of opening someone else's
    // log; 0600 lets only the user read it.
    int fd = ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;   // the next rewrite writes it
    ::close(fd);
    jpatcher_notifykelworkspacechange(x->patcher);
}

KEL_API void jpatchercontroller_getlogfilepath(t_object* c, short* path, char* name) {
    t_ctl* x = C(c);
    if (path) *path = x && x->log_name ? x->log_path : 0;
    if (name) {
        name[0] = 0;
        // Up to 512 bytes are written with the closing zero, so the caller's buffer has to hold
        // that many. Without a log the name is empty and the path 0.
        if (x && x->log_name) std::snprintf(name, kMaxLogName + 1, "%s", x->log_name);
    }
}

KEL_API t_kel_err jpatchercontroller_setlogfilename(t_object* c, const char* name) {
    t_ctl* x = C(c);
    // The form is checked before the name is joined to the folder, and the file must exist: this
    // takes up an old log and never starts a new one.
    if (!x || !jpatchercontroller_islogfilename(name)) return -1;
    std::string folder = jpatchercontroller_geteditorlogsfolder();
    if (folder.empty() || !exists_plain(folder + "/" + name)) return -1;
    set_log_name(x, name);
    return 0;
}

KEL_API void jpatchercontroller_deletelogfile(t_object* c, long notify) {
    t_ctl* x = C(c);
    if (!x || !x->log_name) return;
    // The path has to be built before the name it comes from is cleared.
    std::string path = log_file(x);
    if (!path.empty()) ::unlink(path.c_str());
    set_log_name(x, nullptr);
    if (notify) jpatcher_notifykelworkspacechange(x->patcher);
}

namespace {
const char* const kLogFailed = "The editor log of this patcher could not be written: unsaved changes might not be "
                               "recovered after a crash. Kel tries again.";

void log_retry_main(t_ctl* x) {
    // Looks again at the moment it runs, since the log may have been written in the meantime.
    if (x->log_failed && x->manager) jpatchercontroller_writelog((t_object*)x, x->manager);
}
// The clock may run on the scheduler's thread: the log is written on the main thread.
void log_retry_tick(t_ctl* x) {
    if (x->log_retryq) qelem_set(x->log_retryq);
}

// A failed write (a full disk) is said once, on the console and in the patcher's
// window, and tried again until it succeeds; then the notice goes.
void log_written(t_ctl* x, bool ok, int why) {
    if (ok) {
        if (!x->log_failed) return;
        x->log_failed = 0;
        post("crash recovery: the editor log %s is written again", x->log_name ? x->log_name : "");
        // The notice is found by its text, as its position may have shifted while others came and
        // went. The loop ends at the first match or when there is no further notice.
        for (long i = 0;; i++) {
            const char* text = nullptr;
            if (!jpatcher_get_obtrusiveerror(x->patcher, i, nullptr, &text, nullptr, nullptr, nullptr, nullptr, nullptr))
                break;
            if (text && std::strcmp(text, kLogFailed) == 0) {
                jpatcher_clear_obtrusiveerror(x->patcher, i);
                break;
            }
        }
        return;
    }
    // Made at the first failure only, so a controller whose log never fails has neither; ctl_free
    // releases both.
    if (!x->log_retryq) x->log_retryq = qelem_new(x, (method)log_retry_main);
    if (!x->log_retry) x->log_retry = clock_new(x, (method)log_retry_tick);
    // Set again after each failure, so the next try comes about two seconds later for as long as
    // writing fails.
    if (x->log_retry) clock_fdelay(x->log_retry, 2000);
    // The messages below appear only when the state turns from working to failed, not at every
    // retry.
    if (x->log_failed) return;
    x->log_failed = 1;
    object_error((t_object*)x->patcher, "crash recovery: the editor log %s could not be written (%s); Kel tries again",
                 x->log_name ? x->log_name : "", std::strerror(why ? why : EIO));
    // The console line goes out in any case, the notice in the window only if there is a view to
    // show it in.
    if (jpatcher_getview(x->patcher, 7)) jpatcher_error_obtrusive(x->patcher, (t_object*)x->patcher, kLogFailed, nullptr, nullptr, nullptr);
}
} // namespace

KEL_API void jpatchercontroller_writelog(t_object* c, t_undomanager* m) {
    t_ctl* x = C(c);
    if (!x || !m || !jpatchercontroller_crashrecovery_enabled()) return;
    t_dictionary* undo = dictionary_new();
    // A nonzero answer means there is no undo content to store; a log left from before would then
    // be out of date, so it goes.
    if (undomanager_appendtodictionary(m, undo, 0) != 0) {
        object_free(undo);
        jpatchercontroller_deletelogfile(c, 1);
        return;
    }
    // The log is made only when there is something to write, so an untouched patcher leaves no
    // file.
    if (!x->log_name) jpatchercontroller_createlogfile(c);
    std::string path = log_file(x);
    if (path.empty()) {
        object_free(undo);
        return;
    }
    t_dictionary* top = dictionary_new();
    // top owns undo from here on, so one free at the end is enough; the early returns above have
    // to free undo themselves.
    dictionary_appenddictionary(top, gensym("undo"), as_obj(undo));
    t_handle h = nullptr;
    if (dictionary_serializeblob(top, &h) == 0 && h) {
        // Cleared first and read straight after the write, so that the reason reported belongs to
        // this write and not to an earlier or later call.
        errno = 0;
        bool ok = write_file_replacing(path, *h);
        int why = errno;
        sysmem_freehandle(h);
        log_written(x, ok, why);
    }
    object_free(top);
}

KEL_API t_dictionary* jpatchercontroller_readlog(t_object* c) {
    t_ctl* x = C(c);
    std::string path = x ? log_file(x) : "";
    if (path.empty()) return nullptr;
    std::string text;
    // A file over the limit, or one that cannot be read, gives false and no dictionary.
    bool ok = read_file_bounded(path, kMaxLogBytes, text);
    t_dictionary* d = ok ? dictionary_new() : nullptr;
    // A text that cannot be parsed leaves no half-filled dictionary behind; the caller gets null.
    if (d && dictionary_deserializeblob(d, (long)text.size(), text.c_str()) != 0) {
        object_free(d);
        d = nullptr;
    }
    if (!d && ok) error("crash recovery: the editor log %s could not be read", x->log_name);
    // A missing file is no error and stays silent; only one that is there and still could not be
    // read is reported.
    if (!ok && exists_plain(path)) error("crash recovery: the editor log %s could not be read", x->log_name);
    return d;
}

KEL_API void jpatchercontroller_restorependingchanges(t_object* c) {
    t_ctl* x = C(c);
    if (!x) return;
    undomanager_loadfromlogfile(x->manager);
    // The restored steps can move the top of the undo stack away from the saved state, so the
    // patcher's changed state is worked out anew.
    jpatcher_updatedirty(x->patcher);
}

// A patcher with restored changes is shown (in its tab, else its window) before the
// notice, so the notice is seen; only where there are windows.
static void show_restored(t_jpatcher* p) {
    // The window class is missing when the program runs without windows, and there is nothing to
    // show then.
    if (!class_findbyname(gensym("nobox"), gensym("jwind"))) return;
    t_object* v = jpatcher_get_firstview(p);
    if (!v) v = jpatcher_makeview(p, nullptr);
    // A view that is visible already needs nothing more.
    if (!v || object_attr_getlong(v, gensym("visible"))) return;
    auto show_in_tab = patcher_hooks()->show_in_tab;
    // The tab comes first; without that hook, or when it returns nonzero, the view opens its
    // window.
    if (!show_in_tab || show_in_tab(v) != 0) object_method(v, gensym("vis"));
}

static long notice_fn(t_jpatcher* p, void*) {
    t_object* c = p && p->impl ? impl(p)->controller : nullptr;
    if (!C(c)) return 0;
    t_undomanager* m = C(c)->manager;
    // Both must hold: there are edits beyond the saved state, and they came in while the workspace
    // was being restored. Unsaved edits made in ordinary use bring up no notice.
    if (undomanager_topserialnumber(m) != undomanager_getsavedserialnumber(m) &&
        kelworkspace_inside_restore(kelworkspace_getglobal(), nullptr)) {
        // Called before the notice is posted, so there is a window that can carry it.
        show_restored(p);
        jpatcher_error_obtrusive(p, (t_object*)p, "Unsaved changes were restored! Revert or undo to rollback.", nullptr,
                                 nullptr, "unsaved_noshow");
    }
    return 0;
}

KEL_API void jpatchercontroller_notifyloadfinished(t_object* c) {
    t_ctl* x = C(c);
    // Each patcher reached decides for itself, since each has its own controller with its own undo
    // stack and saved serial number.
    if (x) jpatcher_traverse(x->patcher, notice_fn, nullptr, nullptr);
}
