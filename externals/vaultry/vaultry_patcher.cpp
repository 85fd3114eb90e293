// The vaultry inside its patcher: the client settings kept in its box's dictionary and
// applied at load, writing the data file when the patcher saves or closes, and the whole
// slot set as one dictionary value of the parameter system.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "data/atomarray.h"
#include "data/dictionary.h"
#include "externals/vaultry/vaultry.h"
#include "kernel/kel_attr.h"
#include "params/kel_params.h"

namespace {

// Saves the client settings into the box's dictionary and brings them back at load. Saving walks
// the node tree and writes the settings that differ from their defaults; loading first holds a
// clone of the saved box, then vaultry_jrestore replays it as ordinary messages. The second half
// links the slot data to the parameter system, which gets the whole set as one dictionary object,
// built again while datamodified is set. Values that arrive while x->pending is set are parked in
// x->d and applied at the end of vaultry_jrestore. The symbols here are filled by
// vaultry_patcher_methods, which has to run before the other functions use them.
t_symbol *ps_autorestore_k, *ps_alias_k, *ps_priority_k, *ps_interp_k, *ps_active_k, *ps_subscribe_k, *ps_write_k,
    *ps_writeagain_k, *ps_parameter_enable, *ps_parameter_initial_enable, *ps_param_object, *ps_recall_k;

bool has_file(t_vaultry* x) { return x->filename && x->filename != ps_empty; }

// "writeagain" with a file, else "write" and its dialog.
void write_file(t_vaultry* x, bool again) { vaultry_write_now(x, again && has_file(x) ? ps_writeagain_k : ps_write_k); }

// Read from the attribute at each call, so a switch made at run time takes effect at once.
bool param_on(t_vaultry* x) { return object_attr_getlong(x, ps_parameter_enable) != 0; }

// Makes the sub-dictionary under KEY at the first entry that needs it and remembers it in MADE. A
// setting that no client changes therefore leaves no empty dictionary in the saved box.
t_dictionary* sub(t_dictionary* d, t_symbol* key, t_dictionary*& made) {
    if (!made) {
        made = dictionary_new();
        dictionary_appenddictionary(d, key, (t_object*)made);
    }
    return made;
}

// One save pass: the target dictionary and the three sub-dictionaries, which stay null until sub()
// makes them.
struct Settings {
    t_dictionary* d;
    t_dictionary *priority = nullptr, *interp = nullptr, *active = nullptr;
};

// Every node, depth first in list order, whether or not its client is present.
void settings_of(ItemList* list, Settings& s) {
    if (!list) return;
    for (t_pattritem* n : *list) {
        // A node without a path has no key to be saved under, but its children are still walked
        // below.
        if (n->path && n->path != ps_empty) {
            // Defaults are left out: priority 0, linear interpolation and active. A client missing
            // from the saved box is thus one with default settings.
            if (n->priority) dictionary_appendlong(sub(s.d, ps_priority_k, s.priority), n->path, n->priority);
            if (n->interp != PATTR_LINEAR) {
                // Mode first, then its argument: the table's name for PATTR_TABLE, a number for
                // the other modes. apply_each puts the path in front, so the "interp" message gets
                // path, mode, argument.
                t_atom a[2];
                atom_setlong(a, n->interp);
                if (n->interp == PATTR_TABLE) atom_setsym(a + 1, n->tablename ? n->tablename : ps_empty);
                else atom_setfloat(a + 1, n->interparg);
                dictionary_appendatoms(sub(s.d, ps_interp_k, s.interp), n->path, 2, a);
            }
            if (!n->active) dictionary_appendlong(sub(s.d, ps_active_k, s.active), n->path, 0);
        }
        settings_of(n->children, s);
    }
}

// Each entry of the dictionary under KEY as the message SEL with the path first.
void apply_each(t_vaultry* x, t_dictionary* saved, t_symbol* key, t_symbol* sel) {
    t_object* o = nullptr;
    if (dictionary_getdictionary(saved, key, &o) != 0 || !o) return;
    auto* d = (t_dictionary*)o;
    long nk = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(d, &nk, &keys);
    // Keys are taken in the dictionary's own order, so the messages go out in the order in which
    // the entries were saved.
    for (long i = 0; i < nk; ++i) {
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms_ext(d, keys[i], 1, &ac, &av) != 0) continue;
        // One atom more than the entry holds: an entry "freq" with the value 5 under "priority"
        // becomes the message "priority freq 5".
        std::vector<t_atom> m(size_t(ac) + 1);
        atom_setsym(m.data(), keys[i]);
        for (long k = 0; k < ac; ++k) m[size_t(k) + 1] = av[k];
        typedmess(&x->ob, sel, short(m.size()), m.data());
    }
    if (keys) dictionary_freekeys(d, nk, keys);
}

void vaultry_appendtodictionary(t_vaultry* x, t_dictionary* d) {
    if (!d) return;
    // Saving before the load has finished would write settings that are not applied yet, so the
    // load step is run first.
    if (x->pending) object_method(x, gensym("loadbang"));
    if (x->autorestore && has_file(x)) dictionary_appendsym(d, ps_autorestore_k, x->filename);
    if (!x->d->aliases.empty()) {
        t_dictionary* a = dictionary_new();
        // Key and value are swapped against the map: the map's value becomes the dictionary key.
        // On load apply_each sends that key as the first argument of "alias" and the map's key as
        // the second.
        for (auto& kv : x->d->aliases) dictionary_appendsym(a, kv.second, kv.first);
        dictionary_appenddictionary(d, ps_alias_k, (t_object*)a);
    }
    Settings s{d};
    if (x->d->items)
        for (t_pattritem* top : *x->d->items) settings_of(top->children, s);
    if (!x->d->subscriptions.empty()) {
        std::vector<t_atom> subs(x->d->subscriptions.size());
        for (size_t i = 0; i < subs.size(); ++i) atom_setsym(&subs[i], x->d->subscriptions[i]);
        dictionary_appendatoms(d, ps_subscribe_k, long(subs.size()), subs.data());
    }
    if (x->savemode == 2 && x->datamodified) write_file(x, true);
}

// The saved box, for the load step (the box gives it after making the object).
void vaultry_loadfromdictionary(t_vaultry* x, t_dictionary* d) {
    // The first dictionary wins; a later one is ignored while savedbox is set. The clone keeps the
    // settings readable after the caller's dictionary is gone.
    if (!d || x->savedbox) return;
    x->savedbox = (t_object*)dictionary_clone(d);
}

void vaultry_freebang(t_vaultry* x) {
    // With an initial value enabled the parameter holds the data, so closing the patcher writes no
    // file.
    if (param_on(x) && object_attr_getlong(x, ps_parameter_initial_enable)) return;
    if (!x->datamodified) return;
    // Mode 3 writes to the known file again, mode 1 goes through "write" and its dialog. Mode 2 is
    // handled when the patcher is saved, in vaultry_appendtodictionary.
    if (x->savemode == 3) write_file(x, true);
    else if (x->savemode == 1) write_file(x, false);
}

// Answers two kinds of asker. A valid param_object, with the parameter enabled, gets the whole
// slot set as one dictionary atom; everybody else is passed on to "getvalueof", which gives the
// current slot or the interpolation position.
t_kel_err vaultry_getvalueof_ext(t_vaultry* x, long* ac, t_atom** av, t_object* asker) {
    if (!ac || !av) return 0;
    if (!asker || !param_on(x) || !object_valid(asker) || object_classname(asker) != ps_param_object)
        return (t_kel_err)(intptr_t)object_method(x, gensym("getvalueof"), ac, av);
    if (!*av || *ac < 1) *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom));
    if (!*av) return -4;
    *ac = 1;
    // The dictionary is built anew while there are unsaved changes, otherwise the cached one is
    // handed out again. It stays the property of x->d->cached and is freed at the next rebuild, so
    // an asker must not free it or keep the pointer.
    if (!x->d->cached || x->datamodified) {
        if (x->d->cached) object_free(x->d->cached);
        x->d->cached = vaultry_json_get(x);
    }
    if (x->d->cached) atom_setobj(*av, x->d->cached);
    else atom_setsym(*av, ps_empty);
    return 0;
}

// Drops both forms of a parked value, so the last one set before the load is the one that counts.
// haspending is left to the caller.
void clear_pending(t_vaultry* x) {
    if (x->d->pendingdict) object_free(x->d->pendingdict);
    x->d->pendingdict = nullptr;
    x->d->pendingvalue.clear();
}

t_kel_err vaultry_setvalueof_ext(t_vaultry* x, long ac, t_atom* av) {
    // A lone empty symbol is what vaultry_getvalueof_ext gives when there is no data, so getting
    // it back changes nothing.
    if (ac < 1 || !av || (ac == 1 && atom_gettype(av) == A_SYM && atom_getsym(av) == ps_empty)) return 0;
    t_object* o = atom_gettype(av) == A_OBJ ? (t_object*)atom_getobj(av) : nullptr;
    if (param_on(x) && o && object_valid(o) && object_classname(o) == gensym("dictionary")) {
        if (x->pending) {
            clear_pending(x);
            // Cloned because the caller's dictionary need not live until the load; clear_pending
            // frees the clone.
            x->d->pendingdict = dictionary_clone((t_dictionary*)o);
        } else {
            vaultry_json_parse(x, (t_dictionary*)o);
        }
        return 0;
    }
    if (x->pending) {
        clear_pending(x);
        x->d->pendingvalue.assign(av, av + ac);
        x->d->haspending = 1;
        return 0;
    }
    // Plain atoms are a position, not slot data, and go the same way as a "recall" message typed
    // by the user.
    typedmess(&x->ob, ps_recall_k, short(ac), av);
    return 0;
}

} // namespace

void vaultry_store_dirty(t_vaultry* x, long flag) {
    x->datamodified = flag ? 1 : 0;
    // Clearing the flag, a load in progress or a disabled parameter ends here, so reading data in
    // at load is not reported to the parameter system as a change by the user.
    if (!flag || x->pending || !param_on(x)) return;
    object_parameter_value_changed_nonotify(&x->ob, 0);
    if (x->paraminitmode) object_parameter_current_to_initial(&x->ob);
}

// "parameter_enable" switched: the value then comes from the parameter, not the file.
void vaultry_parameter_enable_changed(t_vaultry* x) {
    long on = param_on(x) ? 1 : 0;
    // Stays 0 when the parameter is off, whatever the initial attribute says, so "savemode" and
    // "autorestore" become editable again.
    long initial = on ? object_attr_getlong(x, ps_parameter_initial_enable) : 0;
    object_attr_setdisabled(x, gensym("savemode"), initial);
    object_attr_setdisabled(x, ps_autorestore_k, initial);
    // The parameter's initial value follows the stored data, so the inspector offers the
    // auto-update switch instead of an editable initial value.
    if (on) {
        t_atom zero;
        atom_setlong(&zero, 0);
        object_parameter_setinfo(&x->ob, PARAM_INFO_INITIAL_EDITABLE, 1, &zero);
    }
    t_atom hidden;
    atom_setlong(&hidden, on ? 0 : 1);
    object_attr_attr_setvalueof(x, gensym("paraminitmode"), gensym("invisible"), 1, &hidden);
    // With the parameter off the file has to hold the data again, so the set counts as unsaved.
    if (!on && !x->pending) x->datamodified = 1;
}

// Replays the saved box and then the parked parameter value. The settings come first because a
// recall depends on them: aliases, priorities, interpolation modes and active flags decide what is
// sent and in which order.
void vaultry_jrestore(t_vaultry* x) {
    t_dictionary* saved = (t_dictionary*)x->savedbox;
    if (saved) {
        t_symbol* file = nullptr;
        if (dictionary_getsym(saved, ps_autorestore_k, &file) == 0 && file && file != ps_empty)
            object_attr_setsym(x, ps_autorestore_k, file);
        apply_each(x, saved, ps_alias_k, ps_alias_k);
        apply_each(x, saved, ps_priority_k, ps_priority_k);
        apply_each(x, saved, ps_interp_k, ps_interp_k);
        apply_each(x, saved, ps_active_k, ps_active_k);
        long ac = 0;
        t_atom* av = nullptr;
        long added = 0;
        if (dictionary_getatoms_ext(saved, ps_subscribe_k, 1, &ac, &av) == 0)
            for (long i = 0; i < ac; ++i)
                if (atom_gettype(av + i) == A_SYM) {
                    t_symbol* s = atom_getsym(av + i);
                    auto& subs = x->d->subscriptions;
                    // Subscriptions already in the list are skipped and not counted, so a harvest
                    // starts only for new ones.
                    if (std::find(subs.begin(), subs.end(), s) == subs.end()) {
                        subs.push_back(s);
                        ++added;
                    }
                }
        if (added && !x->pending) {
            // Output is switched off for the length of this call and then put back, so the harvest
            // started by loading sends nothing out while it runs.
            char om = x->outputmode;
            x->outputmode = 0;
            vaultry_harvest_start(x, 0);
            x->outputmode = om;
        }
    }
    // A value the parameter system gave before the load applies now.
    if (x->d->pendingdict) {
        t_atom a;
        atom_setobj(&a, x->d->pendingdict);
        vaultry_setvalueof_ext(x, 1, &a);
    } else if (x->d->haspending) {
        // Works on a copy, so the atoms stay valid even if the recall changes the parked value.
        std::vector<t_atom> v = x->d->pendingvalue;
        typedmess(&x->ob, ps_recall_k, short(v.size()), v.data());
    }
    clear_pending(x);
    x->d->haspending = 0;
}

// At load: the parameter's initial value stands for the file when it is enabled.
void vaultry_restore_data(t_vaultry* x) {
    // The cached dictionary is parsed and the file is not read at all. Without one, autorestore
    // decides as usual.
    if (param_on(x) && object_attr_getlong(x, ps_parameter_initial_enable) && x->d->cached) {
        vaultry_json_parse(x, x->d->cached);
        return;
    }
    if (x->autorestore) vaultry_autoread(x);
}

// Fills the symbols and adds the methods. gensym gives the same pointer for the same text, which
// is why selectors and class names can be compared with == in this code.
void vaultry_patcher_methods(t_class* c) {
    ps_autorestore_k = gensym("autorestore");
    ps_alias_k = gensym("alias");
    ps_priority_k = gensym("priority");
    ps_interp_k = gensym("interp");
    ps_active_k = gensym("active");
    ps_subscribe_k = gensym("subscribe");
    ps_write_k = gensym("write");
    ps_writeagain_k = gensym("writeagain");
    ps_parameter_enable = gensym("parameter_enable");
    ps_parameter_initial_enable = gensym("parameter_initial_enable");
    ps_param_object = gensym("param_object");
    ps_recall_k = gensym("recall");
    class_addmethod(c, (method)vaultry_appendtodictionary, "appendtodictionary", A_CANT, 0);
    class_addmethod(c, (method)vaultry_freebang, "freebang", A_CANT, 0);
    class_addmethod(c, (method)vaultry_loadfromdictionary, "loadfromdictionary", A_CANT, 0);
    class_addmethod(c, (method)vaultry_getvalueof_ext, "getvalueof_ext", A_CANT, 0);
    class_addmethod(c, (method)vaultry_setvalueof_ext, "setvalueof_ext", A_CANT, 0);
}
