// The controller's box edits beyond rectangles: the state of a box captured when typing
// into it begins, defaults and prefixed attributes, the refreshed record of boxes that
// an undo removes, and the dependency list steps.
#include "patcher/controller_impl.h"

#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "prefs/kel_style.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace kelpatch;
using namespace kelctl;

namespace {

// "entertext" atoms: the box's moniker, no width fitting, its text.
void text_args(t_ctl* x, Owned& out, t_jbox* b) {
    // A box without a moniker adds no atom here, so the list then starts with the number 0 and is
    // one atom shorter.
    if (t_dictionary* m = jpatcher_monikerforobject(x->patcher, (t_object*)b)) out.obj(as_obj(m));
    out.lng(0);
    t_symbol* text = jbox_get_text(b);
    // A box with no text symbol still gets a symbol atom, so the text slot of the step stays
    // filled.
    out.sym(text ? text : gensym(""));
}

// Writes into the command it is given rather than the open transaction, which lets the typing
// capture build a step list while nothing is being recorded. The rectangles follow the text
// because typing can resize the box. An undo list and the other lists pass different modes for a
// rectangle step that matches one already there.
void record_text_and_rects(t_ctl* x, t_undoable_command* cmd, long which, t_jbox* b) {
    Owned text;
    text_args(x, text, b);
    record_into(x, cmd, which, S("entertext"), text.n(), text.a(), INVOCATION_REPLACE_IN_DO);
    for (t_symbol* attr : {ps_patching_rect, S("presentation_rect")}) {
        t_rect r{0, 0, 0, 0};
        jbox_get_rect_for_sym(b, attr, &r);
        Owned args;
        rect_args(x, args, attr, 0, b, r);
        record_into(x, cmd, which, S("setboxrect"), args.n(), args.a(),
                    which == UNDO_LIST_UNDO ? INVOCATION_KEEP : INVOCATION_REPLACE, match_setboxrect, key_setboxrect);
    }
}

// The box ids of a "newobjects" step, in its order.
std::vector<t_symbol*> ids_of(t_invocation* inv) {
    // Entries that are not dictionaries, or that lack a box dictionary or an id, are skipped, so
    // the result can be shorter than the argument list. The argument array still belongs to the
    // step and is not freed here.
    std::vector<t_symbol*> out;
    t_atom* av = nullptr;
    long ac = invocation_getargs(inv, &av);
    for (long i = 0; i < ac; i++) {
        if (av[i].a_type != A_OBJ || !av[i].a_w.w_obj || !is_dictionary(av[i].a_w.w_obj)) continue;
        t_dictionary* e = get_dict(as_dict(av[i].a_w.w_obj), names().box_key);
        t_symbol* id = nullptr;
        if (e && get_sym(e, ps_id, id)) out.push_back(id);
    }
    return out;
}

// Steps that make the same boxes (by id, in any order) are equal.
long match_newobjects(t_invocation* a, t_invocation* b) {
    // Ids are symbols, so equal names are equal pointers and sorting by pointer is enough to
    // compare them. A step that made b, a matches one that made a, b, but a, a, b does not match
    // a, b. Steps without a readable id match nothing, not even themselves, so an unreadable step
    // is not taken for another one.
    if (invocation_getselector(a) != S("newobjects") || invocation_getselector(b) != S("newobjects")) return 0;
    std::vector<t_symbol*> ia = ids_of(a), ib = ids_of(b);
    std::sort(ia.begin(), ia.end());
    std::sort(ib.begin(), ib.end());
    return !ia.empty() && ia == ib;
}

bool has_attrattr(t_object* o, t_symbol* attr, const char* name) {
    return object_attr_attr_get(o, attr, gensym(name)) != nullptr;
}

// Integers and floats compare by value, so 1 equals 1.0, while a symbol next to a number is a
// difference. Symbols and objects compare by identity.
bool same_atoms(long an, const t_atom* a, long bn, const t_atom* b) {
    if (an != bn) return false;
    for (long i = 0; i < an; i++) {
        if (a[i].a_type != b[i].a_type && !((a[i].a_type == A_LONG || a[i].a_type == A_FLOAT) &&
                                              (b[i].a_type == A_LONG || b[i].a_type == A_FLOAT)))
            return false;
        if (a[i].a_type == A_SYM ? atom_getsym(a + i) != atom_getsym(b + i)
                                 : a[i].a_type == A_OBJ ? a[i].a_w.w_obj != b[i].a_w.w_obj
                                                        : atom_getfloat(a + i) != atom_getfloat(b + i))
            return false;
    }
    return true;
}

t_kel_err set_attr(t_ctl* x, t_jbox* b, t_symbol* attr, long inherited, long ac, const t_atom* av) {
    Owned args;
    setattr_args(x, args, attr, ac, av, (t_object*)b, inherited);
    return jpatchercontroller_setattr_imp(x, S("setattr"), args.n(), args.a());
}

// Every attribute name of the box and of the object it holds, each once.
std::vector<t_symbol*> attr_names(t_jbox* b) {
    // The names are copied into a vector of their own, so the caller can change attributes while
    // walking them. The box comes first, so a name it shares with its object keeps the box's place
    // in the order.
    std::vector<t_symbol*> out;
    for (t_object* o : {(t_object*)b, jbox_get_object(b)}) {
        if (!o) continue;
        long n = 0;
        t_symbol** names_ = nullptr;
        if (object_attr_getnames(o, &n, &names_) != 0) continue;
        for (long i = 0; i < n; i++)
            if (std::find(out.begin(), out.end(), names_[i]) == out.end()) out.push_back(names_[i]);
        if (names_) sysmem_freeptr(names_);
    }
    return out;
}

// Treats attributes in two groups: those that follow a style are set again with their current
// value and marked as inherited, and those with both an appearance default and a default are set
// to that default with -1 as the inherited mark. Attributes in neither group are left alone. With
// keepstyle, the style and its parent are passed over.
void defaults_of(t_ctl* x, t_jbox* b, long keepstyle) {
    static t_symbol* const style = gensym("style");
    static t_symbol* const parentstyle = gensym("parentstyle");
    t_atom none;
    atom_setsym(&none, gensym(""));
    // The style goes before the loop, because the loop reads current values back and should see
    // them as they are once the style has been changed.
    if (!keepstyle && object_attr_get(b, style)) {
        set_attr(x, b, style, 0, 1, &none);
        if (object_attr_get(b, parentstyle)) set_attr(x, b, parentstyle, 0, 1, &none);
    }
    for (t_symbol* name : attr_names(b)) {
        if (keepstyle && (name == style || name == parentstyle)) continue;
        // The box wins when it and its object both have the attribute, and the checks and reads
        // below then ask that same owner.
        t_object* owner = object_attr_get(b, name) ? (t_object*)b : jbox_get_object(b);
        if (!owner) continue;
        long cc = 0;
        t_atom* cv = nullptr;
        if (object_attr_isstyleattr(owner, name)) {
            // Back to following its style.
            if (object_attr_getvalueof(owner, name, &cc, &cv) == 0) set_attr(x, b, name, 1, cc, cv);
        } else if (!object_attr_jboxattr(owner, name) && has_attrattr(owner, name, "appearance_default") &&
                   (has_attrattr(owner, name, "default") || has_attrattr(owner, name, "defaultname"))) {
            long dc = 0;
            t_atom* dv = nullptr;
            // An attribute that names its default through defaultname alone has no value to
            // restore, so it is reported and keeps what it has.
            if (object_attr_attr_getvalueof(owner, name, gensym("default"), &dc, &dv) != 0 || dc == 0) {
                bug("%s: %s attr uses defaultname, no longer supported", object_classname(owner)->s_name, name->s_name);
            } else if (object_attr_getvalueof(owner, name, &cc, &cv) == 0 && !same_atoms(cc, cv, dc, dv)) {
                // Reached only when the values differ, so an attribute that holds 1 with a default
                // of 1.0 is not set again.
                set_attr(x, b, name, -1, dc, dv);
            }
            if (dv) sysmem_freeptr(dv);
        }
        // Both value buffers are released after set_attr has built its arguments from them, and
        // they are null again at the start of the next round.
        if (cv) sysmem_freeptr(cv);
    }
}

} // namespace

namespace kelctl {

// Clears the pointers as well as freeing the commands, so a second call cannot free them twice and
// typing_capture_for finds nothing afterwards. The id is a symbol and is just dropped.
void free_typing_capture(t_ctl* x) {
    undoable_command_free(x->saved_box);
    undoable_command_free(x->saved_text);
    x->saved_box = x->saved_text = nullptr;
    x->saved_box_id = nullptr;
}

// Answers for the box whose typing was captured last, told by id and not by address. The command
// stays the controller's and is gone after the next free_typing_capture, so callers must not keep
// or free it.
t_undoable_command* typing_capture_for(t_ctl* x, t_jbox* b) {
    return b && x->saved_box && x->saved_box_id == b->id ? x->saved_box : nullptr;
}

} // namespace kelctl

// Must be called before the text changes, since the box, its cords, its text and its rectangles
// are read here as they stand. The box is checked first, so a refused call leaves the earlier
// capture in place; an accepted one replaces it. Two commands are kept: one can make the whole box
// again, the other puts back its text and rectangles.
KEL_API long jpatchercontroller_beginentertext(t_object* c, t_jbox* b) {
    t_ctl* x = C(c);
    if (!x || !b || jpatcher_getjboxfromobj(x->patcher, (t_object*)b) != b) return -1;
    free_typing_capture(x);
    x->saved_box = undoable_command_new("savebox");
    x->saved_text = undoable_command_new("savetext");
    x->saved_box_id = b->id;
    std::vector<t_jbox*> one{b};
    Owned dicts, cords;
    box_dicts(x, one, dicts);
    cord_dicts(cords_touching(x, one), cords);
    // Undo runs its list from the front: the box, then its cords.
    if (cords.n()) record_into(x, x->saved_box, UNDO_LIST_UNDO, S("newlines"), cords.n(), cords.a());
    record_into(x, x->saved_box, UNDO_LIST_UNDO, S("newobjects"), dicts.n(), dicts.a());
    record_text_and_rects(x, x->saved_text, UNDO_LIST_UNDO, b);
    return 0;
}

// Records the current text into the open transaction, so it fails when none is open. The capture
// made by jpatchercontroller_beginentertext is neither read nor changed.
KEL_API t_kel_err jpatchercontroller_savetext(t_object* c, long which, t_jbox* b) {
    t_ctl* x = C(c);
    if (!x || !x->open || !b || jpatcher_getjboxfromobj(x->patcher, (t_object*)b) != b) return -1;
    Owned text;
    text_args(x, text, b);
    record(x, which, S("entertext"), text.n(), text.a(), INVOCATION_REPLACE_IN_DO);
    return 0;
}

KEL_API t_kel_err jpatchercontroller_setdefaults(t_object* c, long count, t_atom* boxes, long keepstyle) {
    t_ctl* x = C(c);
    if (!x) return -1;
    // The boxes are resolved before the transaction begins, so the early return for an empty list
    // does not leave one open. One transaction spans the whole list, so the boxes are undone
    // together.
    std::vector<t_jbox*> list = boxes_of(x, count, boxes);
    if (list.empty()) return -1;
    jpatchercontroller_begintransaction_command(c, S("setdefaults"));
    for (t_jbox* b : list) defaults_of(x, b, keepstyle);
    return jpatchercontroller_endtransaction(c);
}

KEL_API t_kel_err jpatchercontroller_setattr_inherited(t_object* c, t_jbox* b, t_symbol* attr, long inherited, long ac,
                                                       t_atom* av) {
    t_ctl* x = C(c);
    if (!x || !b || !attr) return -1;
    return set_attr(x, b, attr, inherited, ac, av);
}

KEL_API t_kel_err jpatchercontroller_dictionary_setattr(t_object* c, t_symbol* prefix, t_dictionary* d, long count,
                                                       t_atom* boxes, long inherited) {
    t_ctl* x = C(c);
    if (!x || !prefix || !d) return -1;
    std::vector<t_jbox*> list = boxes_of(x, count, boxes);
    if (list.empty()) return -1;
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    for (long i = 0; i < n; i++) {
        long ac = 0;
        t_atom* av = nullptr;
        // A key whose value cannot be read as atoms is skipped and the remaining keys are still
        // applied.
        if (dictionary_getatoms(d, keys[i], &ac, &av) != 0) continue;
        // With the prefix "label" and the key "color" the attribute set is "label_color".
        std::string name = std::string(prefix->s_name) + "_" + keys[i]->s_name;
        // The values stay the dictionary's; only the monikers are this step's own.
        Owned ms;
        monikers(x, list, ms);
        // The list is name, inherited mark, value count, values, monikers. The count tells the
        // reader where the values stop: with 4 values they fill slots 3 to 6 and the first moniker
        // is in slot 7.
        std::vector<t_atom> args(3);
        atom_setsym(&args[0], gensym(name.c_str()));
        atom_setlong(&args[1], inherited);
        atom_setlong(&args[2], ac);
        args.insert(args.end(), av, av + ac);
        args.insert(args.end(), ms.v.begin(), ms.v.end());
        jpatchercontroller_setattr_imp(x, S("setattr"), (long)args.size(), args.data());
    }
    if (keys) dictionary_freekeys(d, n, keys);
    return 0;
}

KEL_API t_kel_err jpatchercontroller_refreshboxes(t_object* c, t_undoable_command* cmd, long which, long count,
                                                 t_atom* boxes) {
    t_ctl* x = C(c);
    if (!x || !cmd) return -1;
    std::vector<t_jbox*> list = boxes_of(x, count, boxes);
    if (list.empty()) return -1;
    std::vector<t_symbol*> want;
    for (t_jbox* b : list) want.push_back(b->id);
    std::sort(want.begin(), want.end());
    // Only a step that makes exactly these boxes is brought up to date; nothing is added.
    for (long i = 0, n = undoable_command_count(cmd, which); i < n; i++) {
        t_invocation* inv = undoable_command_getinvocation(cmd, which, i);
        if (invocation_getselector(inv) != S("newobjects")) continue;
        // The sorted copy is for comparing, while ids keeps the step's order for rebuilding. A
        // step that made b, a matches a request for a, b and is written again as b, a, so later
        // steps that rely on that order still fit.
        std::vector<t_symbol*> ids = ids_of(inv), sorted = ids;
        std::sort(sorted.begin(), sorted.end());
        if (sorted != want) continue;
        std::vector<t_jbox*> ordered;   // the step's own order of creation
        for (t_symbol* id : ids)
            for (t_jbox* b : list)
                if (b->id == id) ordered.push_back(b);
        Owned dicts;
        box_dicts(x, ordered, dicts);
        // Outside the recording guard: this runs while an undo or a redo is replayed.
        std::vector<t_atom> given = dicts.release();
        // The new step replaces the old one because match_newobjects finds their ids equal. The
        // atoms were released from dicts first, so the dictionaries are not freed when dicts goes
        // out of scope. The function returns at once, since the loop's count and index belong to
        // the list as it was.
        undoable_command_add_invocation(cmd, which, invocation_new((t_object*)x, S("newobjects"), (long)given.size(), given.data()),
                                        INVOCATION_REPLACE, match_newobjects, nullptr);
        return 0;
    }
    // No step made just these boxes, and the command is unchanged.
    return -1;
}

KEL_API t_kel_err jpatchercontroller_removedependencyat(t_object* c, long index) {
    t_ctl* x = C(c);
    if (!x) return -1;
    t_symbol* name = nullptr;
    uint32_t type = 0;
    // The index is turned into a name and type first, because removal works by those. A failed
    // lookup is returned before anything is removed.
    t_kel_err err = jpatcher_getdependencyat(x->patcher, index, &name, &type);
    if (err) return err;
    return jpatchercontroller_removedependency(c, name, type);
}

KEL_API t_kel_err jpatchercontroller_cleardependencies(t_object* c) {
    t_ctl* x = C(c);
    if (!x) return -1;
    jpatchercontroller_begintransaction(c, "removedependency");
    t_symbol* name = nullptr;
    uint32_t type = 0;
    // Entry 0 is asked for each time because the list closes up after a removal; a rising index
    // would skip entries. A failed removal must leave the loop, or the same entry would come back
    // forever. The transaction is closed on either way out.
    while (jpatcher_getdependencyat(x->patcher, 0, &name, &type) == 0)
        if (jpatchercontroller_removedependency(c, name, type) != 0) break;
    return jpatchercontroller_endtransaction(c);
}

// ---- legacy message text and prototypes ----

KEL_API t_kel_err jpatcher_pastefrombinbuf(t_jpatcher* p, t_binbuf* b, long flag) {
    if (!p || !b) return 0;
    // The default folder is shared by the whole program, so it is remembered here and put back
    // after the evaluation. In between, names in the text are looked up from the patcher's own
    // folder if it has one.
    short folder = path_getdefault();
    if (p->path) path_setdefault((short)p->path, 0);
    // "#1" … "#9" (and "#0") stay themselves: the text is pasted, not instantiated.
    t_atom args[10];
    for (int i = 0; i < 10; i++) {
        char name[3] = {'#', char('0' + i), 0};
        atom_setsym(args + i, gensym(name));
    }
    {
        // The inner block limits the bindings to the evaluation, so the symbols are released
        // before the folder is restored.
        Binding patcher(gensym("patcher"), p), pound(names().pound_P, p);
        // Without the flag the symbol is bound to what it already holds, which leaves it
        // unchanged.
        Binding outer(gensym("#PO"), flag ? (void*)p : gensym("#PO")->s_thing);
        binbuf_eval(b, 10, args, nullptr);
    }
    path_setdefault(folder, 0);
    return 0;
}

KEL_API t_kel_err jpatchercontroller_pastefrombinbuf(t_object* c, t_binbuf* b, long count, long flags) {
    t_ctl* x = C(c);
    if (!x || !b) return -1;
    jpatchercontroller_begintransaction(c, "pastefrombinbuf");
    PasteOffset offset(x);
    // The selection has to be saved before the paste, because processing the new boxes may change
    // it and autoconnect works from the saved copy.
    if (flags & 0x400) capture_selection(x);
    // An enclosing operation may already be logging new objects. Only the call that started the
    // log may end it, and keep_new leaves it running even then.
    bool began = !jpatcher_lognewobjects_active(x->patcher);
    // The log can already hold earlier objects, so this paste's own begin at this index: with 3
    // logged before and 5 after, entries 3 and 4 are the new ones.
    long before = jpatcher_getnewobjectssize(x->patcher);
    jpatcher_beginlognewobjects(x->patcher);
    jpatcher_pastefrombinbuf(x->patcher, b, count);
    long n = 0;
    t_atom* logged = nullptr;
    std::vector<t_jbox*> made;
    if (jpatcher_getnewobjects(x->patcher, &n, &logged) == 0)
        for (long i = before; i < n; i++) made.push_back((t_jbox*)atom_getobj(logged + i));
    if (logged) sysmem_freeptr(logged);
    process_new_objects(x, made, flags | 0x200);
    record_created(x, made);
    if (began && !x->keep_new) jpatcher_endlognewobjects(x->patcher);
    // The saved selection is released only after process_new_objects, whose autoconnect step reads
    // it.
    jpatchercontroller_freesavedselections(c);
    jpatchercontroller_endtransaction(c);
    return 0;
}
