// The vaultry object: the bundle entry, the class with its attributes, construction, the
// load step, naming, notifications and freeing.
#include <cstdio>
#include <cstring>
#include <string>

#include "externals/vaultry/vaultry.h"
#include "kernel/kel_attr.h"
#include "params/kel_params.h"
#include "sched/kel_qelem.h"
#include "prefs/kel_translation.h"

// The bundle's glue (its header cannot be read beside the patcher's).
KEL_BEGIN_C
struct _common_symbols_table* common_symbols_init(void);
KEL_END_C

t_class* vaultry_class = nullptr;

namespace {

// ext_main fills these before it creates the class. The functions below compare symbols by
// pointer, so each must come from gensym and none may be read earlier.
t_symbol *ps_dumpout, *ps_sharpB, *ps_sharpP, *ps_sharpD, *ps_sharpX, *ps_box, *ps_name, *ps_flat, *ps_dictionary;

// The default file name: cut at ".xml", then at ".json", and the mode's suffix added.
t_symbol* suffixed(t_vaultry* x, t_symbol* file) {
    // With xmlmode 0, "set.xml" becomes "set.json". Everything after the extension goes too:
    // "a.json.bak" is cut to "a" and ends as "a.json". A name with neither extension just gains
    // the suffix.
    std::string t = file->s_name;
    size_t at = t.find(".xml");
    if (at != std::string::npos) t.erase(at);
    at = t.find(".json");
    if (at != std::string::npos) t.erase(at);
    return gensym((t + (x->xmlmode ? ".xml" : ".json")).c_str());
}

// Sends the messages that vaultry_queue kept back to the object itself, in the order they came. It
// stops early if the object becomes pending again, leaving the rest for the next load.
void vaultry_replay(t_vaultry* x) {
    // A replayed message can lead to another load, which ends by calling this function again. The
    // inner call returns at once and the outer loop goes on, so the order holds.
    if (x->replaying) return;
    x->replaying = 1;
    while (!x->pending && !x->d->queue.empty()) {
        // The entry is moved out and popped before it is sent, so a handler that adds to the queue
        // cannot disturb the atoms being read.
        QueuedMessage m = std::move(x->d->queue.front());
        x->d->queue.pop_front();
        typedmess(&x->ob, m.s, short(m.av.size()), m.av.data());
    }
    x->replaying = 0;
}

// Gives the box the name (a unique one when empty); false when the box refuses it.
bool name_box(t_vaultry* x, t_symbol* name) {
    // ps_empty is swapped for a real name first, so the comparison below is made against a name
    // the box can carry.
    if (name == ps_empty) name = symbol_unique();
    // The name is read back because a setter that reports success may still have stored another
    // one; just an exact match counts as accepted.
    if (object_attr_setsym(x->box, ps_scriptname, name) != 0 || jbox_get_varname((t_jbox*)x->box) != name) return false;
    return true;
}

// The step that takes the object from pending to live: find the box, agree on a name, harvest
// clients, restore data, then replay what was queued. It is reached from loadq, from loadbang, and
// from set_name when an earlier try was refused.
void vaultry_load(t_vaultry* x) {
    // Renaming the box below can notify the object and reach set_name, which starts a load while
    // pending is 1. This flag keeps that from nesting.
    if (x->inload) return;
    x->inload = 1;
    t_object* box = nullptr;
    object_obex_lookup(x, ps_sharpB, &box);
    // A second load finds the same box again, and the test keeps it from being registered twice.
    if (box && box != x->box) {
        x->box = box;
        object_attach_byptr_register(x, box, ps_box);
    }
    if (x->box) {
        t_symbol* v = pattr_common_jbox_get_varname(x->box);
        // A box that already carries a fitting form of the name keeps it and the object takes that
        // name over. Otherwise the box is renamed and the object reads the result back.
        if (v && pattr_common_derivative_name(v, x->name)) {
            x->name = v;
        } else {
            if (!name_box(x, x->name)) {
                // Said once; a later loadbang or rename tries again.
                if (!x->loadrefused) object_error(&x->ob, "could not change object name");
                x->loadrefused = 1;
                // pending stays 1 on this path, so messages go on queueing. inload has to be
                // cleared, or the later try would return at its first line.
                x->inload = 0;
                return;
            }
            vaultry_markchanged(x);
            x->name = jbox_get_varname((t_jbox*)x->box);
        }
    }
    x->loadrefused = 0;
    vaultry_harvest_start(x, 1);
    // From here vaultry_queue returns false and set_filename reads at once, so the harvest above
    // is the last step that runs in the pending state.
    x->pending = 0;
    vaultry_attach_aliases(x);
    vaultry_jrestore(x);
    vaultry_restore_data(x);
    vaultry_windows_update(x, nullptr);
    pattr_common_bubble(&x->ob, nullptr);
    x->inload = 0;
    // Replay comes last, so queued messages act on harvested clients and restored data instead of
    // being overwritten by the restore.
    vaultry_replay(x);
}

void vaultry_loadbang(t_vaultry* x) {
    // If vaultry_new queued a load of its own, a loadbang acts just while that load has not
    // completed. If it did not, the patcher was loading and the loadbang is what starts the load.
    if (!x->loadscheduled || x->pending) vaultry_load(x);
}

void vaultry_harvestq(t_vaultry* x) {
    // The harvest runs with outputmode 0 and the chosen mode is put back afterwards. A change made
    // to outputmode during the harvest would be lost here.
    char om = x->outputmode;
    x->outputmode = 0;
    vaultry_harvest_start(x, 0);
    x->outputmode = om;
}

// Serves both rebuildq and the setters of flat and autopattr_vis, which call it directly so that
// open windows are rebuilt before the setter returns.
void vaultry_rebuildq(t_vaultry* x) {
    pattrwin_cwin_rebuild(x);
    pattrwin_swin_rebuild(x);
}

// ---- attributes

char flag(long ac, t_atom* av) { return ac > 0 && atom_getlong(av) ? 1 : 0; }
// Limits the first atom to 0..hi, and gives 0 without arguments. The test is made on the wide
// integer before the cast: with hi 6, 256 gives 6 and does not wrap to 0, and -3 gives 0.
char clipped(long ac, t_atom* av, long hi) {
    t_atom_long v = ac > 0 ? atom_getlong(av) : 0;
    return char(v < 0 ? 0 : v > hi ? hi : v);
}

// Accepts two kinds of value. A symbol names the default file and leaves the on/off flag alone; a
// number, or no argument, sets the flag.
t_kel_err set_autorestore(t_vaultry* x, t_attr*, long ac, t_atom* av) {
    if (ac > 0 && atom_gettype(av) == A_SYM) {
        if (atom_getsym(av) != ps_empty) x->deffile = atom_getsym(av);   // as given, no suffix rule
        return 0;
    }
    x->autorestore = flag(ac, av);
    return 0;
}
t_kel_err set_outputmode(t_vaultry* x, t_attr*, long ac, t_atom* av) {
    x->outputmode = clipped(ac, av, 6);
    return 0;
}
t_kel_err set_greedy(t_vaultry* x, t_attr*, long ac, t_atom* av) {
    x->greedy = clipped(ac, av, 2);
    // While pending there is nothing to redo, since vaultry_load harvests with the new value
    // anyway.
    if (!x->pending) vaultry_harvestq(x);
    return 0;
}
t_kel_err set_flat(t_vaultry* x, t_attr*, long ac, t_atom* av) {
    x->flat = flag(ac, av);
    vaultry_rebuildq(x);
    return 0;
}
t_kel_err set_autopattr_vis(t_vaultry* x, t_attr*, long ac, t_atom* av) {
    x->autopattr_vis = flag(ac, av);
    vaultry_rebuildq(x);
    return 0;
}
t_kel_err set_changemode(t_vaultry* x, t_attr*, long ac, t_atom* av) {
    x->changemode = flag(ac, av);
    // Any setting of changemode, even to the value it had, puts suspended back to 1, its state
    // after construction.
    x->suspended = 1;
    return 0;
}
t_kel_err set_subscribemode(t_vaultry* x, t_attr*, long ac, t_atom* av) {
    x->subscribemode = flag(ac, av);
    // The harvest is queued rather than run here, so several settings in a row cost one harvest.
    qelem_set((t_qelem*)x->harvestq);
    return 0;
}
t_kel_err set_paraminitmode(t_vaultry* x, t_attr*, long ac, t_atom* av) {
    x->paraminitmode = flag(ac, av);
    return 0;
}
t_kel_err set_autowatch(t_vaultry* x, t_attr*, long ac, t_atom* av) {
    char on = flag(ac, av);
    // An unchanged value returns early, so the file watcher is not updated for nothing. The flag
    // is stored before the update because the call passes just the file, not the flag.
    if (on == x->autowatch) return 0;
    x->autowatch = on;
    vaultry_autowatch_update(x, x->filename, x->filepath);
    return 0;
}

t_kel_err get_name(t_vaultry* x, t_attr*, long* ac, t_atom** av) {
    // A caller that brings no room for an atom gets a new block in *av; otherwise the value goes
    // into the caller's own atom.
    if (!*av || *ac < 1) *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom));
    *ac = 1;
    atom_setsym(*av, x->name);
    return 0;
}

// Renames the object and its box together. Without a box the name is just stored, and vaultry_load
// settles it with the box later. A missing or non-symbol argument counts as the empty name, which
// name_box turns into a unique one.
t_kel_err set_name(t_vaultry* x, t_attr*, long ac, t_atom* av) {
    t_symbol* name = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : ps_empty;
    if (x->box) {
        t_symbol* v = pattr_common_jbox_get_varname(x->box);
        if (!v || !pattr_common_derivative_name(name, v)) {
            if (!name_box(x, name)) {
                object_error(&x->ob, "could not change object name");
                // Returning here leaves the old name, default file and window titles untouched.
                return -1;
            }
        }
        // The name the box really carries is taken, since it may be a unique form of the one asked
        // for.
        name = jbox_get_varname((t_jbox*)x->box);
    }
    x->name = name;
    vaultry_markchanged(x);
    // The default file follows the name, so one set earlier by argument or by autorestore is
    // replaced.
    x->deffile = suffixed(x, name);
    pattrwin_cwin_settitle(x);
    pattrwin_swin_settitle(x);
    // A load that stopped at a refused name runs now.
    if (x->pending && x->box && !x->inload) vaultry_load(x);
    return 0;
}

t_kel_err get_filename(t_vaultry* x, t_attr*, long* ac, t_atom** av) {
    if (!*av || *ac < 1) *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom));
    *ac = 1;
    // Before a file is known the answer is the empty symbol, so callers get a symbol in either
    // case.
    atom_setsym(*av, x->filename ? x->filename : ps_empty);
    return 0;
}

t_kel_err set_filename(t_vaultry* x, t_attr*, long ac, t_atom* av) {
    // An empty or non-symbol value is ignored without an error, and the current file stays.
    if (ac < 1 || atom_gettype(av) != A_SYM || atom_getsym(av) == ps_empty) return 0;
    // While the object loads the name waits for the automatic read.
    if (x->pending) x->deffile = atom_getsym(av);
    else vaultry_read_now(x, atom_getsym(av));
    return 0;
}

using RectGet = void (*)(t_vaultry*, long*, long*, long*, long*);
using RectSet = void (*)(t_vaultry*, long, long, long, long);

// The windows keep left, top, width and height, while the attribute speaks left, top, right and
// bottom. A window at 100, 50 of size 400 by 300 reads as 100 50 500 350, and rect_set subtracts
// back to the same size.
t_kel_err rect_get(t_vaultry* x, long* ac, t_atom** av, RectGet get) {
    long l = 0, t = 0, w = 0, h = 0;
    get(x, &l, &t, &w, &h);
    if (!*av || *ac < 4) *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * 4);
    *ac = 4;
    atom_setlong(*av, l);
    atom_setlong(*av + 1, t);
    atom_setlong(*av + 2, l + w);
    atom_setlong(*av + 3, t + h);
    return 0;
}
t_kel_err rect_set(t_vaultry* x, long ac, t_atom* av, RectSet set) {
    // Four atoms are read below, so a shorter list is ignored and the rectangle stays.
    if (ac < 4) return 0;
    long l = (long)atom_getlong(av), t = (long)atom_getlong(av + 1);
    set(x, l, t, (long)atom_getlong(av + 2) - l, (long)atom_getlong(av + 3) - t);
    return 0;
}
t_kel_err get_crect(t_vaultry* x, t_attr*, long* ac, t_atom** av) { return rect_get(x, ac, av, pattrwin_cwin_getrect); }
t_kel_err set_crect(t_vaultry* x, t_attr*, long ac, t_atom* av) { return rect_set(x, ac, av, pattrwin_cwin_rect); }
t_kel_err get_srect(t_vaultry* x, t_attr*, long* ac, t_atom** av) { return rect_get(x, ac, av, pattrwin_swin_getrect); }
t_kel_err set_srect(t_vaultry* x, t_attr*, long ac, t_atom* av) { return rect_set(x, ac, av, pattrwin_swin_rect); }

// OFFSET must be that of a char field of t_vaultry. A null SET leaves writing to the kernel; a
// setter is given where the value is limited or a change has further effects.
void add_char(t_class* c, const char* name, long offset, method set) {
    class_addattr(c, attr_offset_new(name, gensym("char"), 0, nullptr, set, offset));
}

// Used for categories and styles as well as labels, with WHAT naming which. The attribute must
// already have been added to the class.
void label(t_class* c, const char* attr, const char* what, const char* text) {
    t_atom a;
    atom_setsym(&a, gensym_tr(text));
    class_attr_addattr_atoms(c, attr, what, gensym("symbol"), 0, 1, &a);
}

// ---- messages of the object itself

void vaultry_int(t_vaultry* x, t_atom_long n) {
    // A bare number is wrapped in one atom and sent down the list route with its type as selector,
    // so int and float need no recall code of their own.
    t_atom a;
    atom_setlong(&a, n);
    vaultry_recall_gimme(x, gensym("int"), 1, &a);
}
void vaultry_float(t_vaultry* x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    vaultry_recall_gimme(x, gensym("float"), 1, &a);
}

// greedy runs from 0 to 2, and just mode 1 answers yes here; mode 2 reports 0.
long vaultry_isgreedy(t_vaultry* x) { return x->greedy == 1 ? 1 : 0; }
long vaultry_isvaultry(t_vaultry*) { return 1; }
long vaultry_bubble_now(t_vaultry* x) { return pattr_common_bubble(&x->ob, nullptr); }
// Another vaultry announcing itself is answered with 0 and nothing is recorded, unlike the two
// client classes, whose methods lead into the registry.
long vaultry_vaultry_new(t_vaultry*) { return 0; }
void* vaultry_getp(t_vaultry* x) { return x->patcher; }
void* vaultry_getn(t_vaultry* x) { return x->name; }
// Null while the window is closed. The pointer still belongs to this object, so a caller must not
// free it.
void* vaultry_clientwindow_get(t_vaultry* x) { return x->cwin; }
void* vaultry_storagewindow_get(t_vaultry* x) { return x->swin; }
long vaultry_isedited(t_vaultry* x) { return x->edited ? 1 : 0; }
void* vaultry_getitemlist(t_vaultry* x) { return vaultry_toplist(x); }

void vaultry_clientwindow(t_vaultry* x) { pattrwin_cwin_new(x); }
void vaultry_storagewindow(t_vaultry* x) {
    pattrwin_swin_new(x);
    // The slots are filled in after the window has been made, as a second step.
    pattrwin_swin_rebuildslots(x);
}
void vaultry_client_close(t_vaultry* x) {
    if (x->cwin) object_free(x->cwin);
    // Freeing the window can send a notice that clears cwin through vaultry_notify. Clearing it
    // here as well covers the case where no notice arrives.
    x->cwin = nullptr;
}
void vaultry_storage_close(t_vaultry* x) {
    if (x->swin) object_free(x->swin);
    x->swin = nullptr;
}

void vaultry_assist(t_vaultry*, void*, long m, long, char* s) {
    std::snprintf(s, 512, "%s", m == 1 ? "int, float, messages" : "dumpout");
}

// Sorts notices by message and sender: slot changes, the object's and its box's own changes,
// client changes, autopattr names coming and going, and objects that vanish. The own case must be
// split off first, or the object would treat itself as a client.
void vaultry_notify(t_vaultry* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    // A slot change is passed on as ps_modified to the objects attached to this one, and goes no
    // further in this call.
    if (msg == ps_slot_modified) {
        object_notify(x, ps_modified, nullptr);
        return;
    }
    // The box is tested for null first, so a notice without a sender does not count as the
    // object's own before the load has found the box.
    bool own = sender == (void*)x || (x->box && sender == (void*)x->box);
    // The parameter system follows the object's own notices; clients' ones are many in a recall.
    if (own) object_parameter_notify(&x->ob, s, msg, sender, data, nullptr);
    if ((msg == ps_attr_modified && data) || msg == ps_modified || msg == ps_setvalueof) {
        if (own) {
            // For an attribute change the data is the attribute object, which is asked for its
            // name after a validity check.
            if (msg == ps_attr_modified && sender == (void*)x && object_valid(data) &&
                object_method(data, gensym("getname")) == gensym("parameter_enable"))
                vaultry_parameter_enable_changed(x);
            if (msg == ps_attr_modified && sender == (void*)x->box && object_valid(data) &&
                object_method(data, gensym("getname")) == ps_scriptname) {
                t_symbol* v = pattr_common_jbox_get_varname(x->box);
                // The name goes through the attribute, not the field, so that set_name also
                // updates the default file and the titles. Equal names send nothing, which stops
                // the two from answering each other forever.
                if (v && v != x->name) object_attr_setsym(x, ps_name, v);
            }
            return;
        }
        vaultry_client_changed(x, msg, (t_object*)sender, data);
        return;
    }
    // For these two messages the data is the client's name, not an object.
    if (msg == ps_autopattr_notify_new || msg == ps_autopattr_notify_free) {
        vaultry_autopattr_notify(x, msg, (t_object*)sender, (t_symbol*)data);
        return;
    }
    if (msg == ps_freenote || msg == ps_invisible) {
        // A window that reports itself gone is on its way out already, so its pointer is just
        // dropped; freeing it here would free it twice.
        if (sender && sender == (void*)x->cwin) x->cwin = nullptr;
        else if (sender && sender == (void*)x->swin) x->swin = nullptr;
        else if (sender && sender != (void*)x && sender != (void*)x->box) vaultry_client_gone(x, msg, (t_object*)sender, data);
    }
}

void* vaultry_new(t_symbol*, long ac, t_atom* av) {
    // The attribute routines take a short count, so longer argument lists are cut to what fits.
    short sac = ac > 32767 ? 32767 : (short)ac;
    // Counts the plain arguments before the first attribute. With "presets bank.json @greedy 1" it
    // is 2: the name is "presets" and the default file "bank.json".
    long lead = attr_args_offset(sac, av);
    t_symbol* name = lead > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : ps_empty;
    t_symbol* file = lead > 1 && atom_gettype(av + 1) == A_SYM ? atom_getsym(av + 1) : ps_empty;
    auto* x = (t_vaultry*)object_alloc(vaultry_class);
    if (!x) return nullptr;
    x->d = new VaultryData();
    // The symbol holds the patcher just while the object is being built, so the pointer is kept
    // now. The box is left for vaultry_load to look up.
    x->patcher = (t_object*)ps_sharpP->s_thing;
    x->box = nullptr;
    x->name = name != ps_empty ? name : symbol_unique();
    void* out = outlet_new(x, nullptr);
    // Stored so that object_obex_dumpout can find the outlet. The flag marks it as a reference
    // that the store does not free.
    object_obex_storeflags(x, ps_dumpout, out, OBJ_FLAG_REF);
    x->deffile = suffixed(x, file != ps_empty ? file : x->name);
    // -1 means no slot: nothing has been recalled or stored yet.
    x->current = x->current2 = x->laststored = -1;
    x->curcount = 1;
    atom_setlong(x->curatoms, -1);
    x->savemode = 1;
    // Must be set before the attributes are processed below: the setters then leave harvesting and
    // file reading to the load step.
    x->pending = 1;
    x->autorestore = 1;
    x->suspended = 1;
    x->filename = ps_empty;
    // The queue elements must exist before attr_args_process, because set_subscribemode sets
    // harvestq.
    x->loadq = qelem_new(x, (method)vaultry_load);
    x->harvestq = qelem_new(x, (method)vaultry_harvestq);
    x->rebuildq = qelem_new(x, (method)vaultry_rebuildq);
    object_parameter_init_flags(&x->ob, PARAM_TYPE_BLOB, 1);
    ps_sharpX->s_thing = (t_object*)x;
    // Attached to itself so that vaultry_notify also hears the object's own attribute changes;
    // vaultry_free undoes this.
    pattr_common_attach_byptr(&x->ob, &x->ob);
    attr_args_process(x, sac, av);
    auto* dict = (t_object*)ps_sharpD->s_thing;
    // The symbol may hold nothing or an object of another class, hence the checks. The object
    // keeps a clone of its own, which vaultry_free releases.
    if (dict && object_valid(dict) && object_classname(dict) == ps_dictionary) x->savedbox = (t_object*)object_clone(dict);
    // In a loading patcher the loadbang starts the load step. Otherwise it is queued, so that it
    // runs after this function has returned and the box can be found.
    if (!pattr_common_isloading()) {
        x->loadscheduled = 1;
        qelem_set((t_qelem*)x->loadq);
    }
    return x;
}

void vaultry_free(t_vaultry* x) {
    object_parameter_free(&x->ob);
    // A dictionary no longer registered under its name is not found and is skipped.
    for (t_symbol* n : x->d->dumpdicts)
        if (t_dictionary* d = dictobj_findregistered_retain(n)) {
            dictobj_release(d);   // the finding's hold
            dictobj_release(d);   // the dump's
        }
    // The box may have been freed first, so the kept pointer is checked before it is used.
    if (x->box && object_valid(x->box)) object_detach_byptr(x, x->box);
    // The queued functions read x, so they must be stopped before anything they use is taken down.
    for (void* q : {x->loadq, x->harvestq, x->rebuildq}) {
        qelem_unset((t_qelem*)q);
        qelem_free((t_qelem*)q);
    }
    defer_purge_target(&x->ob);
    // The windows go while the items still exist, and their closing notices can still reach
    // vaultry_notify.
    vaultry_client_close(x);
    vaultry_storage_close(x);
    if (x->d->items) {
        // The registry must let go of the nodes while they can still be read, so this comes before
        // the loop that frees them.
        vaultry_list_forget(x, x->d->items);
        for (t_pattritem* n : *x->d->items) object_free(n);
        delete x->d->items;
    }
    for (auto& kv : x->d->lookups) object_free(kv.second);
    for (auto& kv : x->d->pendingitems) object_free(kv.second);
    if (x->savedbox) object_free(x->savedbox);
    if (x->d->watcher) object_free((t_object*)x->d->watcher);
    if (x->d->cached) object_free(x->d->cached);
    if (x->d->pendingdict) object_free(x->d->pendingdict);
    object_detach_byptr(x, x);
    // Last, because the steps above read the containers and can set off notices whose handlers do
    // so too.
    delete x->d;
}

} // namespace

bool vaultry_queue(t_vaultry* x, t_symbol* s, long ac, const t_atom* av) {
    if (!x->pending) return false;
    // The atoms are copied, so the caller's array may go as soon as this returns.
    x->d->queue.push_back({s, atoms_of(ac, av)});
    return true;
}

void vaultry_markchanged(t_vaultry* x) {
    // The dirty field is the user's switch for this, not a record of changes: when it is 0, the
    // patcher is not marked.
    if (x->dirty && x->patcher) jpatcher_set_dirty((t_jpatcher*)x->patcher, 1);
}

void vaultry_windows_update(t_vaultry* x, t_pattritem* node) {
    // A harvest can touch many items, so redrawing waits; vaultry_load updates the windows itself
    // once its harvest is done.
    if (x->harvesting) return;
    pattrwin_cwin_update(x, node);
    pattrwin_swin_update(x, node);
}

// The kernel looks this entry up by name, so it needs C linkage and must stay visible outside the
// bundle.
extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    // On failure nothing is registered and vaultry_class stays null, so no vaultry can be created.
    if (!common_symbols_init()) {
        error("vaultry: built for another kernel");
        return;
    }
    // These run ahead of class_register, so that no vaultry can be made before the helpers it
    // relies on.
    pattrwin_init();
    pattritem_init();
    pattrlookup_init();
    pattrslot_init();
    pattr_common_init();
    ps_dumpout = gensym("dumpout");
    ps_sharpB = gensym("#B");
    ps_sharpP = gensym("#P");
    ps_sharpD = gensym("#D");
    ps_sharpX = gensym("#X");
    ps_box = gensym("box");
    ps_name = gensym("name");
    ps_flat = gensym("flat");
    ps_dictionary = gensym("dictionary");

    t_class* c = class_new("vaultry", (method)vaultry_new, (method)vaultry_free, (long)sizeof(t_vaultry), nullptr,
                           A_GIMME, 0);
    add_char(c, "autorestore", offsetof(t_vaultry, autorestore), (method)set_autorestore);
    add_char(c, "outputmode", offsetof(t_vaultry, outputmode), (method)set_outputmode);
    add_char(c, "greedy", offsetof(t_vaultry, greedy), (method)set_greedy);
    add_char(c, "flat", offsetof(t_vaultry, flat), (method)set_flat);
    add_char(c, "autopattr_vis", offsetof(t_vaultry, autopattr_vis), (method)set_autopattr_vis);
    // Name, rectangles and filename go through functions rather than an offset, because reading or
    // writing them involves the box, the windows or the data file.
    class_addattr(c, attribute_new("name", gensym("symbol"), 0, (method)get_name, (method)set_name));
    class_attr_addattr_parse(c, "name", "invisible", gensym("long"), 0, "1");
    add_char(c, "savemode", offsetof(t_vaultry, savemode), nullptr);
    add_char(c, "changemode", offsetof(t_vaultry, changemode), (method)set_changemode);
    add_char(c, "notifymode", offsetof(t_vaultry, notifymode), nullptr);
    add_char(c, "autowatch", offsetof(t_vaultry, autowatch), (method)set_autowatch);
    add_char(c, "backupmode", offsetof(t_vaultry, backupmode), nullptr);
    add_char(c, "activewritemode", offsetof(t_vaultry, activewritemode), nullptr);
    add_char(c, "dirty", offsetof(t_vaultry, dirty), nullptr);
    add_char(c, "subscribemode", offsetof(t_vaultry, subscribemode), (method)set_subscribemode);
    add_char(c, "fileusagemode", offsetof(t_vaultry, fileusagemode), nullptr);
    add_char(c, "paraminitmode", offsetof(t_vaultry, paraminitmode), (method)set_paraminitmode);
    label(c, "paraminitmode", "category", "Parameter");
    label(c, "paraminitmode", "label", "Auto-update Parameter Initial Value");
    label(c, "paraminitmode", "style", "onoff");
    class_attr_addattr_parse(c, "paraminitmode", "invisible", gensym("long"), 0, "1");
    class_addattr(c, attribute_new("client_rect", gensym("float64"), 0, (method)get_crect, (method)set_crect));
    label(c, "client_rect", "category", "Windows");
    label(c, "client_rect", "label", "Client Window Rectangle");
    label(c, "client_rect", "style", "rect");
    class_addattr(c, attribute_new("storage_rect", gensym("float64"), 0, (method)get_srect, (method)set_srect));
    label(c, "storage_rect", "category", "Windows");
    label(c, "storage_rect", "label", "Storage Window Rectangle");
    label(c, "storage_rect", "style", "rect");
    class_addattr(c, attribute_new("filename", gensym("symbol"), 0, (method)get_filename, (method)set_filename));
    label(c, "filename", "label", "Vaultry Data File");
    label(c, "filename", "style", "file");
    class_attr_addattr_parse(c, "filename", "invisible", gensym("long"), 0, "1");

    // Each group adds its own methods to the same class, so all of these calls must come before
    // class_register.
    vaultry_files_methods(c);
    vaultry_patcher_methods(c);
    class_addmethod(c, (method)vaultry_int, "int", A_LONG, 0);
    class_addmethod(c, (method)vaultry_float, "float", A_FLOAT, 0);
    // A_CANT methods cannot be typed in by a user. They are called from code without a check of
    // argument types, so their signatures must match what callers pass.
    class_addmethod(c, (method)vaultry_loadbang, "loadbang", A_CANT, 0);
    class_addmethod(c, (method)vaultry_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)vaultry_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)object_obex_dumpout, "dumpout", A_CANT, 0);
    class_addmethod(c, (method)vaultry_isgreedy, "isgreedy", A_CANT, 0);
    class_addmethod(c, (method)vaultry_isvaultry, "isvaultry", A_CANT, 0);
    class_addmethod(c, (method)vaultry_bubble_now, "bubble_now", A_CANT, 0);
    class_addmethod(c, (method)vaultry_pattr_new, "pattr_new", A_CANT, 0);
    class_addmethod(c, (method)vaultry_autopattr_new, "autopattr_new", A_CANT, 0);
    class_addmethod(c, (method)vaultry_vaultry_new, "vaultry_new", A_CANT, 0);
    class_addmethod(c, (method)vaultry_getp, "getp", A_CANT, 0);
    class_addmethod(c, (method)vaultry_getn, "getn", A_CANT, 0);
    class_addmethod(c, (method)vaultry_clientwindow_get, "clientwindow_get", A_CANT, 0);
    class_addmethod(c, (method)vaultry_storagewindow_get, "storagewindow_get", A_CANT, 0);
    class_addmethod(c, (method)vaultry_isedited, "isedited", A_CANT, 0);
    class_addmethod(c, (method)vaultry_getitemlist, "getitemlist", A_CANT, 0);
    class_addmethod(c, (method)vaultry_clientwindow, "clientwindow", 0);
    class_addmethod(c, (method)vaultry_clientwindow, "dblclick", A_CANT, 0);
    class_addmethod(c, (method)vaultry_storagewindow, "storagewindow", 0);
    class_addmethod(c, (method)vaultry_client_close, "client_close", 0);
    class_addmethod(c, (method)vaultry_storage_close, "storage_close", 0);
    vaultry_registry_methods(c);
    vaultry_values_methods(c);
    vaultry_slots_methods(c);
    vaultry_recall_methods(c);
    class_parameter_init(c);
    // Registering in the "box" name space makes the class available to patchers. It comes after
    // the attributes and methods, so the class is complete by then.
    class_register(gensym("box"), c);
    vaultry_class = c;
    pattr_clients_init();
}
