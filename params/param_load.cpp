// Where a description lives: its hub holder, the hub, the plug-in device of a host that
// embeds the patcher; and the load step that registers it under a unique long name in
// the holder's name tables, restores its value and lets a new object take over the
// orphan that a freed one left.
#include "params/params_impl.h"

#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"
#include "prefs/kel_prefs.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <string>

using namespace kelparam;

namespace {

typedef t_param_object D;

t_symbol* empty() { return gensym(""); }
t_symbol* name_space() {
    static t_symbol* const s = gensym("\"parameter\"");
    return s;
}

t_object* patcher_of(t_object* x) {
    t_object* p = nullptr;
    if (x) object_obex_lookup(x, gensym("#P"), &p);
    return p;
}

t_hashtab* name_table(t_symbol* name) {
    return name && name != empty() ? (t_hashtab*)object_findregistered(name_space(), name) : nullptr;
}
t_hashtab* reverse_table(t_symbol* name) {
    return name && name != empty() && name->s_thing && object_valid(name->s_thing) ? (t_hashtab*)name->s_thing : nullptr;
}
// The reverse table's key for a description.
t_symbol* rkey(D* d) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", (void*)d);
    return gensym(text);
}

D* holder_of(t_hashtab* table, t_symbol* name) {
    t_object* v = nullptr;
    if (!table || hashtab_lookup(table, name, &v) != 0) return nullptr;
    return (D*)v;
}

bool is_orphan(D* d) { return d && (d->bogus == 2 || d->bogus == 3); }

void forget_registration(t_hashtab* table, t_hashtab* rtab, t_symbol* name, D* d) {
    if (table && holder_of(table, name) == d) hashtab_chuckkey(table, name);
    if (rtab) hashtab_chuckkey(rtab, rkey(d));
}

// The name the description is registered under in the reverse table, or null.
t_symbol* registered_name(t_hashtab* rtab, D* d) {
    t_symbol* s = nullptr;
    if (rtab && hashtab_lookupsym(rtab, rkey(d), &s) == 0) return s;
    return nullptr;
}

long send_long(t_object* x, const char* sel, void* arg) {
    return x ? (long)(intptr_t)object_method(x, gensym(sel), arg) : 0;
}

void touch(D* d, t_symbol* name) { object_attr_touch((t_object*)d, name); }

} // namespace

// ---- hub holder, hub and device ----

t_symbol* param_object_patcher_to_hashtab_name(t_object* patcher) {
    if (!patcher) return empty();
    char text[256];
    std::snprintf(text, sizeof text, "__parameter_%p", (void*)patcher);
    return gensym(text);
}

KEL_API t_object* parameter_get_hub_for_patcher(t_object* patcher, long create) {
    if (!patcher) return nullptr;
    t_object* hub = nullptr;
    object_obex_lookup(patcher, ps()._parameter_hub, &hub);
    if (hub || !create) return hub;
    t_symbol* name = param_object_patcher_to_hashtab_name(patcher);
    if (!object_findregistered(name_space(), name)) {
        t_hashtab* table = hashtab_new(0);
        if (table) {
            t_object* reg = (t_object*)object_register(name_space(), name, table);
            object_obex_store(patcher, ps()._parameter_hash, reg ? reg : (t_object*)table);
            name->s_thing = (t_object*)hashtab_new(0);
        }
    }
    param_hub_initclass();
    hub = (t_object*)object_new(gensym("nobox"), ps().param_hub, patcher);
    if (hub) {
        object_obex_store(patcher, ps()._parameter_hub, hub);
        object_attach_byptr_register(patcher, hub, gensym("nobox"));
    }
    return hub;
}

KEL_API t_object* object_parameter_get_hub(t_object* x) {
    if (!x) return nullptr;
    t_object* p = object_classname(x) == gensym("jpatcher") ? x : patcher_of(x);
    if (!p) return nullptr;
    t_object* holder = (t_object*)jpatcher_get_hubholder((t_jpatcher*)p);
    t_object* hub = nullptr;
    if (holder) object_obex_lookup(holder, ps()._parameter_hub, &hub);
    return hub;
}

t_object* param_object_get_hub(t_param_object* d) {
    if (!d) return nullptr;
    if (d->hub_cache && object_valid(d->hub_cache)) return d->hub_cache;
    d->hub_cache = nullptr;
    if (!d->owner) return nullptr;
    t_object* hub = object_parameter_get_hub(d->owner);
    if (hub) d->hub_cache = hub;
    return hub;
}

t_object* param_object_toplevelpatcher(t_param_object* d) {
    if (!d || !d->owner) return nullptr;
    t_object* p = patcher_of(d->owner);
    if (!p) return nullptr;
    t_object* holder = (t_object*)jpatcher_get_hubholder((t_jpatcher*)p);
    if (holder && (!d->nametable || d->nametable == empty())) d->nametable = param_object_patcher_to_hashtab_name(holder);
    return holder;
}

void object_parameter_getplugdevice(t_object* x, t_object** out) {
    if (!out) return;
    *out = nullptr;
    if (!x) return;
    t_object* patcher = nullptr;
    if (object_classname(x) == ps().param_hub) {
        patcher = (t_object*)object_method(x, gensym("getowner"));
    } else {
        if (object_classname(x) == ps().param_object) x = ((D*)x)->owner;
        patcher = patcher_of(x);
    }
    if (!patcher) return;
    t_object* device = nullptr;
    if (zgetfn(patcher, gensym("getplugdevice"))) device = (t_object*)object_method(patcher, gensym("getplugdevice"));
    *out = device && object_valid(device) ? device : nullptr;
}

t_object* param_object_get_plugdevice(t_param_object* d) {
    if (!d || !d->owner) return nullptr;
    if (!d->device_looked) {
        object_parameter_getplugdevice(d->owner, &d->device_cache);
        d->device_looked = 1;
    }
    return d->device_cache;
}

long param_plugdevice_is_Rovi(t_object* device) {
    if (!device) return 0;
    t_symbol* c = object_classname(device);
    return c == gensym("roviowner") || c == gensym("kfr_device") ? 1 : 0;
}

KEL_API long object_parameter_is_in_Rovi(t_object* x) {
    t_object* device = nullptr;
    object_parameter_getplugdevice(x, &device);
    return param_plugdevice_is_Rovi(device);
}

KEL_API long object_parameter_is_in_keltilde(t_object* x) {
    t_object* device = nullptr;
    object_parameter_getplugdevice(x, &device);
    return device && object_classname(device) == gensym("keltilde_plugdevice") ? 1 : 0;
}

void param_object_get_automation_state(t_param_object* d) {
    if (!d || !d->owner || d->index < 0) return;
    t_object* device = param_object_get_plugdevice(d);
    if (!device) return;
    t_atom arg, rv;
    atom_setlong(&arg, d->index);
    atom_setlong(&rv, 0);
    rv.a_type = A_NOTHING;
    object_method_typed(device, ps().getparameterstate, 1, &arg, &rv);
    d->automation_state = rv.a_type == A_LONG ? (int32_t)rv.a_w.w_long : 0;
}

// ---- loading ----

void param_object_unregister_name(t_param_object* d) {
    if (!d || !d->nametable || d->nametable == empty()) return;
    t_hashtab* table = name_table(d->nametable);
    t_hashtab* rtab = reverse_table(d->nametable);
    t_symbol* reg = registered_name(rtab, d);
    // Only entries that map to this description: after a take-over the name is another's.
    if (reg) forget_registration(table, rtab, reg, d);
    if (d->longname && d->longname != reg) forget_registration(table, nullptr, d->longname, d);
}

long param_object_determine_readonly(t_param_object* d) {
    if (!d || !d->owner) return 0;
    t_object* p = patcher_of(d->owner);
    if (!p) return 0;
    t_object* holder = (t_object*)jpatcher_get_hubholder((t_jpatcher*)p);
    for (int depth = 0; p && p != holder && depth < 64; depth++, p = (t_object*)jpatcher_getparentpatcher((t_jpatcher*)p)) {
        t_symbol* fp = object_attr_getsym(p, gensym("filepath"));
        if (fp && fp != empty()) return 1;
    }
    return 0;
}

void param_object_free_cachedvalue(t_param_object* d) {
    if (!d) return;
    for (long i = 0; d->kept_value && i < d->kept_count; i++)
        if (d->kept_value[i].a_type == A_OBJ && d->kept_value[i].a_w.w_obj) object_free(d->kept_value[i].a_w.w_obj);
    free_atoms(d->kept_value);
    d->kept_value = nullptr;
    d->kept_count = 0;
}

void param_object_copy(t_param_object* from, t_param_object* to) {
    if (!from || !to || from == to) return;
    to->longname = from->longname;
    to->shortname = from->shortname;
    to->order = from->order;
    to->index = from->index;
    to->automation_state = from->automation_state;
    to->dirty = from->dirty;
    to->assign_midi = from->assign_midi;
    to->assign_key = from->assign_key;
    to->assign_macro = from->assign_macro;
    to->learning_mode = from->learning_mode;
    to->mapping_index = from->mapping_index;
    to->fileref_path = from->fileref_path;
    to->fileref_displaypath = from->fileref_displaypath;
    to->fileref_displayname = from->fileref_displayname;
    if (!from->readonly) {
        to->type = from->type;
        to->type_enable = from->type_enable;
        to->mmin = from->mmin;
        to->mmax = from->mmax;
        free_atoms(to->enumvals);
        to->enumvals = dup_atoms((long)from->enumcount, from->enumvals);
        to->enumcount = to->enumvals ? from->enumcount : 0;
        free_atoms(to->enumicons);
        to->enumicons = dup_atoms((long)from->enumiconcount, from->enumicons);
        to->enumiconcount = to->enumicons ? from->enumiconcount : 0;
        to->lmin = from->lmin;
        to->lmax = from->lmax;
        to->modmode = from->modmode;
        to->modmin = from->modmin;
        to->modmax = from->modmax;
        to->initial_enable = from->initial_enable;
        if (to->initial) object_free(to->initial);
        to->initial = from->initial ? atomarray_duplicate(from->initial) : nullptr;
        if (to->initial) atomarray_flags(to->initial, ATOMARRAY_FLAG_FREECHILDREN);
        to->initial_used = from->initial_used;
        to->unitstyle = from->unitstyle;
        to->exponent = from->exponent;
        to->steps = from->steps;
        to->speedlim = from->speedlim;
        to->defer = from->defer;
        to->units = from->units;
        to->info = from->info;
        to->annotation_name = from->annotation_name;
        to->invisible = from->invisible;
        if (from->blobval) {
            long n = 0;
            t_atom* av = nullptr;
            atomarray_getatoms(from->blobval, &n, &av);
            param_object_parameter_setblobval(to, n, av);
        }
    }
    to->loaded = 1;
}

void param_object_loadfn(t_param_object* d) {
    if (!d || !d->owner) return;
    const t_param_symbols& p = ps();
    t_object* top = param_object_toplevelpatcher(d);
    if (!top) return;
    if (d->bogus != 0 && !d->loaded) return;
    if (top != d->patcher) {
        if (d->patcher) object_detach_byptr(d, d->patcher);
        object_attach_byptr_register(d, top, gensym("nobox"));
        d->patcher = top;
    } else if (d->loaded) {
        return;
    }
    t_object* hub = parameter_get_hub_for_patcher(top, 1);
    if (!hub) cpost("missing phub in loadfn\n");
    if (d->speedlim_clock) object_free(d->speedlim_clock);
    t_scheduler* sched = hub ? (t_scheduler*)object_method(hub, gensym("getscheduler")) : nullptr;
    d->speedlim_clock = param_dataclock_new_withscheduler((t_object*)d, (t_datatimer_fn)param_object_speedlim_cfn, sched);
    d->nametable = param_object_patcher_to_hashtab_name(top);
    t_hashtab* table = name_table(d->nametable);
    if (!table) cpost("missing htab in loadfn\n");
    t_hashtab* rtab = reverse_table(d->nametable);
    if (!rtab) cpost("missing rtab in loadfn\n");

    // What the hub kept for this box: names, order and a value.
    t_symbol* saved_long = d->longname;
    t_symbol* saved_short = d->shortname;
    t_atom_long saved_order = -1;
    t_atomarray* saved_value = nullptr;
    if (hub) {
        auto* cached = (t_atomarray*)object_method(hub, gensym("getcachedvalsforboxpath"), param_object_get_boxpath(d));
        if (cached) {
            long n = 0;
            t_atom* av = nullptr;
            atomarray_getatoms(cached, &n, &av);
            auto name_at = [&](long i) {
                t_atom fixed;
                parameter_atom_fix_objects(av + i, &fixed, 0);
                return fixed.a_type == A_SYM ? fixed.a_w.w_sym : empty();
            };
            if (n >= 1) saved_long = name_at(0);
            if (n >= 2 && n <= 4) saved_short = name_at(1);
            if (n >= 3 && n <= 4) saved_order = atom_getlong(av + 2);
            if (n == 4 && atomisatomarray(av + 3)) {
                saved_value = atomarray_duplicate((t_atomarray*)av[3].a_w.w_obj);
            }
            object_free(cached);
        }
    }

    bool renamed = false, shortchanged = false;
    t_symbol* name = saved_long;
    if (!d->longname || d->longname == empty()) {
        t_object* box = nullptr;
        object_obex_lookup(d->owner, gensym("#B"), &box);
        t_symbol* v = box ? object_attr_getsym(box, gensym("varname")) : nullptr;
        if (!v || v == empty())
            v = jpatcher_uniqueboxname((t_jpatcher*)top, object_classname(d->owner));
        name = v ? v : empty();
        object_obex_storesym(d, p.old_longname, empty());
        d->longname = name;
        renamed = true;
    }
    D* displaced = nullptr;
    t_symbol* chosen = nullptr;
    t_symbol* previous = registered_name(rtab, d);
    D* holder = holder_of(table, name);
    if (holder == d) {
        d->loaded = 1;
        if (saved_value) object_free(saved_value);
        return;
    }
    if (is_orphan(holder)) {
        if (previous && previous != name) forget_registration(table, rtab, previous, d);
        if (holder->bogus == 2) param_object_copy(holder, d);
        d->bogus = 0;
        hashtab_chuckkey(table, name);
        if (rtab) hashtab_chuckkey(rtab, rkey(holder));
        holder->nametable = empty();
        object_obex_storeflags(d->owner, p._parameter, d, OBJ_FLAG_REF);
        displaced = holder;
        chosen = name;
    } else if (!holder && table) {
        chosen = name;
        if (previous && previous != name) forget_registration(table, rtab, previous, d);
    } else if (!table) {
        chosen = name;
    } else {
        // Taken by a live description: base[N] by a binary search over the table's size.
        std::string base(name->s_name, strnlen(name->s_name, 256));
        base = base.substr(0, base.find('['));
        t_atom_long lo = 1, hi = std::max<t_atom_long>(hashtab_getsize(table) + 1, 2);
        t_atom_long m = (t_atom_long)((double)(lo + hi) / 2 + 0.5);
        char text[512];
        for (int guard = 0; guard < 200; guard++) {
            std::snprintf(text, sizeof text, "%s[%ld]", base.c_str(), (long)m);
            t_symbol* probe = gensym(text);
            D* h = holder_of(table, probe);
            if (h) {
                if (hi <= lo) hi = lo + 1;
                if (h == d) {
                    if (d->longname != probe) {
                        d->longname = probe;
                        touch(d, p.longname);
                    }
                    d->loaded = 1;
                    if (saved_value) object_free(saved_value);
                    return;
                }
                if (is_orphan(h)) {
                    hashtab_chuckkey(table, probe);
                    if (rtab) hashtab_chuckkey(rtab, rkey(h));
                    h->nametable = empty();
                    displaced = h;
                    chosen = probe;
                    break;
                }
                lo = m + 1;
                m = (t_atom_long)((double)(lo + hi) / 2 + 0.5);
            } else {
                hi = m - 1;
                if (lo < m) {
                    m = (t_atom_long)((double)(lo + hi) / 2 + 0.5);
                } else {
                    chosen = probe;
                    if (previous && previous != probe) forget_registration(table, rtab, previous, d);
                    break;
                }
            }
        }
        if (!chosen) chosen = gensym(text);
    }
    if (chosen != d->longname) {
        t_symbol* old = nullptr;
        if (object_obex_lookupsym(d, p.old_longname, &old) != 0 || !old) {
            object_obex_storesym(d, p.old_longname, d->longname ? d->longname : empty());
        } else if (old != empty() && holder_of(table, old) == d) {
            forget_registration(table, rtab, old, d);
        }
        d->longname = chosen;
        renamed = true;
    }
    if (saved_short != d->shortname && saved_short && saved_short != empty()) {
        d->shortname = saved_short;
        shortchanged = true;
    }
    if (!d->shortname || d->shortname == empty()) {
        d->shortname = d->longname;
        shortchanged = true;
    }
    if (saved_order >= 0 && saved_order != d->order) d->order = saved_order;
    d->readonly = (char)param_object_determine_readonly(d);
    if (table) {
        // Registered before it counts as loaded: the hub lists it as it is told.
        hashtab_storeflags(table, d->longname, (t_object*)d, 0);
        if (rtab) hashtab_storesym(rtab, rkey(d), d->longname);
    }
    if (hub && displaced) object_method(hub, gensym("substitute_curdata"), displaced, d);
    d->loaded = 1;
    param_object_parameter_do_rovival_set(d, d->rovival);
    t_object* owner = d->owner;
    bool rovi = object_parameter_is_in_Rovi(owner) != 0;
    bool in_host_ok = !rovi || (!object_parameter_is_automated(owner) &&
                                (send_long(hub, "has_gathered", nullptr) || d->invisible == 2));
    if (d->initial && d->initial_enable && !object_parameter_is_in_keltilde(owner) && in_host_ok) {
        long n = 0;
        t_atom* av = nullptr;
        atomarray_getatoms(d->initial, &n, &av);
        if (n > 0) {
            param_begin_setting_state(d, 0, 1);
            object_attr_setvalueof((t_object*)d, p.maxval, n, av);
            param_end_setting_state();
        }
    }
    if (saved_value) {
        long n = 0;
        t_atom* av = nullptr;
        atomarray_getatoms(saved_value, &n, &av);
        if (n > 0) object_attr_setvalueof((t_object*)d, p.maxval, n, av);
        object_free(saved_value);
    }
    if (displaced) object_free(displaced);
    param_object_get_automation_state(d);
    if (renamed) {
        touch(d, p.longname);
        t_symbol* old = nullptr;
        if (object_obex_lookupsym(d, p.old_longname, &old) == 0 && old && old != empty()) {
            object_obex_chuck(d, p.old_longname);
            object_notify(d, gensym("rename"), old);
        } else {
            object_obex_chuck(d, p.old_longname);
        }
    }
    if (shortchanged) touch(d, p.shortname);
}

// ---- orphans ----

long param_object_bogusify_testtransactions(t_object* patcher, const char* const* names) {
    t_object* controller = patcher ? jpatcher_get_controller((t_jpatcher*)patcher) : nullptr;
    const char* running = controller && jpatchercontroller_insidetransaction(controller)
                              ? jpatchercontroller_currenttransactionname(controller)
                              : nullptr;
    if (!running) return 2;
    for (const char* const* n = names; *n; n++) {
        const char* text = *n;
        localize_lookupstring(gensym("transactions"), gensym(*n), &text);
        if (text && *text && std::strstr(running, text)) return 3;
    }
    return 2;
}

void param_object_bogusify(t_param_object* d, t_object* owner) {
    if (!d) return;
    if (owner) object_detach_byptr(d, owner);
    if (!d->patcher) {
        d->owner = nullptr;
        return;
    }
    object_detach_byptr(d, d->patcher);
    d->patcher = nullptr;
    int32_t code = 2;
    if (owner) {
        d->kept_boxpath = param_object_get_boxpath(d);
        if (t_object* p = patcher_of(owner)) {
            static const char* const replace_like[] = {"replace", "Prototype", "Encapsulate", nullptr};
            static const char* const deencap[] = {"De-encapsulate", nullptr};
            code = (int32_t)param_object_bogusify_testtransactions(p, replace_like);
            if (code == 2)
                if (t_object* parent = (t_object*)jpatcher_getparentpatcher((t_jpatcher*)p))
                    code = (int32_t)param_object_bogusify_testtransactions(parent, deencap);
        }
        param_object_free_cachedvalue(d);
        long n = 0;
        t_atom* av = nullptr;
        if (object_attr_getvalueof((t_object*)d, ps().maxval, &n, &av) == 0 && n > 0 && av) {
            for (long i = 0; i < n; i++) parameter_atom_fix_objects(av + i, av + i, 0);
            d->kept_value = av;
            d->kept_count = n;
        } else {
            sysmem_freeptr(av);
        }
    }
    d->owner = nullptr;
    d->hub_cache = nullptr;
    d->device_cache = nullptr;
    d->device_looked = 0;
    d->valueof_cache = nullptr;
    d->valueof_looked = 0;
    d->bogus = code;
    touch(d, ps().bogus);
}

long param_object_is_registered(t_param_object* d) {
    if (!d || !d->nametable || d->nametable == empty()) return 0;
    return registered_name(reverse_table(d->nametable), d) ? 1 : 0;
}
