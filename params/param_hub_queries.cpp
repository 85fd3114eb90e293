// What the hub answers: by automation index for the plug-in device (names, types,
// ranges, values, texts), by long name, the "api_" queries of the patcher's parameter
// queries, remotes and file references, the parameter focus and the device state.
#include "params/param_hub_impl.h"

#include "kernel/kel_typedcalls.h"
#include "patcher/jpatcher.h"

#include <cstring>
#include <utility>

using namespace kelparam;
using namespace kelhub;

namespace {

typedef t_param_hub HUB;
typedef t_param_object D;

// The stored value is taken to the real scale and back to linear, so the answer carries both
// conversions and is not the raw number. The field is a plain double, so atomic_ref gives a whole
// read; code that writes rovival while this runs must go through atomic_ref too.
double linear_rovival(D* d) {
    return param_object_real2linear((t_object*)d, param_object_linear2real((t_object*)d, std::atomic_ref<double>(d->rovival).load()));
}

// The text is the symbol's own characters, not a copy, so the caller must neither free nor change
// it. A bad index or a missing name leaves null and returns -1.
t_kel_err param_hub_get_param_name(HUB* h, t_atom_long i, const char** text) {
    if (!text) return -1;
    *text = nullptr;
    D* d = at_index(h, i);
    if (!d || !d->longname) return -1;
    *text = d->longname->s_name;
    return 0;
}

t_kel_err param_hub_get_param_shortname(HUB* h, t_atom_long i, const char** text) {
    if (!text) return -1;
    *text = nullptr;
    D* d = at_index(h, i);
    if (!d || !d->shortname) return -1;
    *text = d->shortname->s_name;
    return 0;
}

// The answer is preset to -1, so a caller that ignores the error code still cannot mistake a bad
// index for a type.
t_kel_err param_hub_get_param_type(HUB* h, t_atom_long i, long* type) {
    if (!type) return -1;
    *type = -1;
    D* d = at_index(h, i);
    if (!d) return -1;
    *type = d->type;
    return 0;
}

// Float parameters report their mode as stored. Int parameters report only mode 4: a stored 2
// comes back as 0, a stored 4 as 4. Other types stay at 0.
t_kel_err param_hub_get_param_modmode(HUB* h, t_atom_long i, long* mode) {
    if (!mode) return -1;
    *mode = 0;
    D* d = at_index(h, i);
    if (!d) return -1;
    if (d->type == PARAM_TYPE_FLOAT) *mode = d->modmode;
    else if (d->type == PARAM_TYPE_INT) *mode = d->modmode == 4 ? 4 : 0;
    return 0;
}

// Walks to the first null entry, so the array must be null-terminated; enum_texts sees to that
// with one extra cleared slot. The reference lets it null the caller's pointer, which makes a
// second call harmless.
t_kel_err free_text_array(char**& arr) {
    if (arr) {
        for (char** p = arr; *p; p++) sysmem_freeptr(*p);
        sysmem_freeptr(arr);
    }
    arr = nullptr;
    return 0;
}

// The array handed out belongs to the hub, not the caller. It lasts until the next successful
// look-up of the same kind, even for another parameter, or until hub_free_enum_texts. A bad index
// or a type other than enum returns before the old array is freed.
t_kel_err enum_texts(HUB* h, t_atom_long i, char*** out, long* count, bool icons) {
    if (!out || !count) return -1;
    *out = nullptr;
    *count = 0;
    D* d = at_index(h, i);
    if (!d || d->type != PARAM_TYPE_ENUM) return -1;
    // Names and icons are kept in separate slots, so asking for icons leaves an earlier array of
    // names valid.
    char**& keep = icons ? h->enum_icons : h->enum_names;
    free_text_array(keep);
    t_atom* items = icons ? d->enumicons : d->enumvals;
    t_atom_long n = icons ? d->enumiconcount : d->enumcount;
    // One slot more than the entries, all cleared, gives the end mark that free_text_array looks
    // for: 3 entries make 4 pointers, the last one null.
    keep = (char**)sysmem_newptrclear((long)(n + 1) * (long)sizeof(char*));
    if (!keep) return -1;
    for (t_atom_long k = 0; k < n; k++) {
        // An entry that is not a symbol still takes its slot, so position k in the array stays
        // position k in the enum.
        t_symbol* s = items[k].a_type == A_SYM ? items[k].a_w.w_sym : gensym("");
        size_t len = std::strlen(s->s_name);
        keep[k] = (char*)sysmem_newptr((long)len + 1);
        if (keep[k]) std::memcpy(keep[k], s->s_name, len + 1);
    }
    *out = keep;
    *count = (long)n;
    return 0;
}

t_kel_err param_hub_get_param_enum_names(HUB* h, t_atom_long i, char*** out, long* count) { return enum_texts(h, i, out, count, false); }
t_kel_err param_hub_get_param_enum_icons(HUB* h, t_atom_long i, char*** out, long* count) { return enum_texts(h, i, out, count, true); }

// Sets or clears just the given bits and leaves the others: state 5 with bits 4 and flag 0 becomes
// 1. A bad index changes nothing and still returns 0.
t_kel_err param_hub_param_automation_state(HUB* h, t_atom_long i, t_atom_long bits, t_atom_long flag) {
    if (D* d = at_index(h, i)) d->automation_state = flag ? (int32_t)(d->automation_state | bits) : (int32_t)(d->automation_state & ~bits);
    return 0;
}

// Kinds 1, 2 and 3 each have their own field; another kind is ignored. A null text is turned into
// a symbol as well, so the field is not set to null here. The result is 0 even for a bad index.
t_kel_err param_hub_param_assignment_changed(HUB* h, t_atom_long i, t_atom_long kind, const char* text) {
    D* d = at_index(h, i);
    if (!d) return 0;
    t_symbol* s = gensym(text ? text : "");
    if (kind == 1) d->assign_midi = s;
    else if (kind == 2) d->assign_key = s;
    else if (kind == 3) d->assign_macro = s;
    return 0;
}

// Works out the new bits first and stops if nothing changes: state 1 with bits 2 and flag 1
// becomes 3 and is announced, while the same call again is silent.
t_kel_err param_hub_device_state(HUB* h, t_atom_long bits, t_atom_long flag) {
    uint32_t next = flag ? (h->devicestate | (uint32_t)bits) : (h->devicestate & ~(uint32_t)bits);
    if (next == h->devicestate) return 0;
    // Stored before the notifications go out, so a listener that calls back with the same bits
    // meets the early return instead of starting another round.
    h->devicestate = next;
    // Walks the gathered list rather than the indexed one, so descriptions without an automation
    // index hear of the change too.
    if (h->current)
        for (D* d : h->current->gathered)
            if (live(d)) object_notify(d, ps().devicestatechanged, (void*)(uintptr_t)next);
    return 0;
}

// With a device attached, the device is asked and its answer replaces the kept state; without one,
// the kept state is the answer. Unlike param_hub_device_state, this refresh does not notify the
// descriptions.
t_atom_long param_hub_get_device_state(HUB* h) {
    if (h->plugdevice) {
        t_atom rv;
        // Gives atom_getlong a defined type to read if the device leaves the atom unfilled.
        rv.a_type = A_NOTHING;
        object_method_typed(h->plugdevice, ps().getdevicestate, 0, nullptr, &rv);
        h->devicestate = (uint32_t)atom_getlong(&rv);
    }
    return (t_atom_long)h->devicestate;
}

// Searches only descriptions with an automation index, and the first match wins. Names are
// compared as symbol pointers, which works because gensym returns one symbol per text. It does not
// gather, so callers that need a fresh list call ensure_gathered first.
D* named_indexed(HUB* h, t_symbol* name) {
    if (!h->current) return nullptr;
    for (D* d : h->current->indexed)
        if (d && live(d) && d->longname == name) return d;
    return nullptr;
}

// Returns 0 whether or not the name is found; the caller has to test the pointer. No gathering
// happens here, so before the first one the answer is null.
t_kel_err param_hub_getnamedparameter_m(HUB* h, t_symbol* name, t_object** out) {
    if (!out) return 0;
    *out = (t_object*)named_indexed(h, name);
    return 0;
}

// Answers with three name and value pairs in six atoms: for a range of 0 to 127 they are min, 0,
// max, 127, units and the units symbol. Each failure also returns 0 and leaves ac as the caller
// set it, so success shows in ac being 6.
t_kel_err param_hub_get_param_info_byname(HUB* h, t_symbol* name, long* ac, t_atom** av) {
    ensure_gathered(h);
    D* d = named_indexed(h, name);
    if (!d || !d->owner || !ac || !av) return 0;
    double lo = object_attr_getfloat((t_object*)d, ps().mmin), hi = object_attr_getfloat((t_object*)d, ps().mmax);
    char alloc = 0;
    if (atom_alloc_array(6, ac, av, &alloc) != 0) return 0;
    *ac = 6;
    atom_setsym(*av, gensym("min"));
    atom_setfloat(*av + 1, lo);
    atom_setsym(*av + 2, gensym("max"));
    atom_setfloat(*av + 3, hi);
    atom_setsym(*av + 4, gensym("units"));
    atom_setsym(*av + 5, d->units);
    return 0;
}

// ---- api_ queries ----

t_atom_long param_hub_api_getparamcount(HUB* h) {
    // Counts what the current set holds without gathering, so it is 0 before a set exists. It can
    // differ from param_hub_get_param_count, which gathers when needed and counts indexed
    // parameters.
    t_atom_long n = 0;
    if (h->current)
        for (D* d : h->current->gathered)
            if (live(d) && listed(d)) n++;
    return n;
}

// Null means that no list has been gathered; an empty array means that there is a list but nothing
// in it is both live and listed.
t_atomarray* param_hub_api_getparamnames(HUB* h) {
    if (!h->current || !h->current->has_list) return nullptr;
    std::vector<t_atom> names;
    for (D* d : h->current->gathered)
        if (live(d) && listed(d)) {
            t_atom a;
            atom_setsym(&a, d->longname);
            names.push_back(a);
        }
    return atomarray_new((long)names.size(), names.data());
}

t_atom_long param_hub_api_verify_paramname(HUB* h, t_symbol* name) { return find_listed(h, name, true) ? 1 : 0; }

// Prefers the box stored under #B in the owner's obex. Without one the owner itself is returned,
// so the caller may get an object that is not a box.
t_object* param_hub_api_box_fromparamname(HUB* h, t_symbol* name) {
    D* d = find_listed(h, name, true);
    if (!d || !d->owner) return nullptr;
    t_object* box = nullptr;
    object_obex_lookup(d->owner, gensym("#B"), &box);
    return box ? box : d->owner;
}

// The record is filled only on success; on -1 its old contents stay. The object in it is the
// owner's plain pointer, with no reference added here.
t_kel_err param_hub_api_getinfo(HUB* h, t_symbol* name, t_parameter_api_info* info) {
    D* d = find_listed(h, name, true);
    if (!d || !info) return -1;
    info->object = d->owner;
    info->longname = d->longname;
    info->shortname = d->shortname;
    info->type = d->type;
    info->min = object_attr_getfloat((t_object*)d, ps().mmin);
    info->max = object_attr_getfloat((t_object*)d, ps().mmax);
    return 0;
}

// ---- remotes and file references ----

t_kel_err param_hub_get_remote_count(HUB* h, t_atom_long* count) {
    // A count of -1 means not gathered, while 0 means gathered without finding any, so a patcher
    // with no remotes is not gathered again at each call. The swap comes after the gathering, and
    // h->current must be read afresh below because the swap may change it.
    if (!h->current || h->current->remote_count == -1) {
        param_hub_gather((t_object*)h, 0);
        param_hub_swap_data((t_object*)h);
    }
    if (count) *count = h->current && h->current->remote_count > 0 ? h->current->remote_count : 0;
    return 0;
}

// The index stays -1 for an unknown path. The loop runs to its end, so if an object is listed
// twice its last place wins: at 0 and 2, the answer is 2.
t_kel_err param_hub_get_remote_index(HUB* h, t_symbol* path, t_atom_long* index) {
    if (!index) return 0;
    *index = -1;
    t_object* o = h->owner && path ? jpatcher_resolveobj_boxpath((t_jpatcher*)h->owner, path) : nullptr;
    if (!o || !h->current) return 0;
    for (size_t i = 0; i < h->current->remotes.size(); i++)
        if (h->current->remotes[i] == o) *index = (t_atom_long)i;
    return 0;
}

t_kel_err param_hub_resend_remotes(HUB* h) {
    if (h->current)
        for (t_object* r : h->current->remotes)
            if (r && live(r)) object_method(r, ps().relink);
    return 0;
}

t_kel_err param_hub_get_fileref_count(HUB* h, t_atom_long* count) {
    if (!h->current || h->current->file_count == -1) {
        param_hub_gather((t_object*)h, 0);
        param_hub_swap_data((t_object*)h);
    }
    if (count) *count = h->current && h->current->file_count > 0 ? h->current->file_count : 0;
    return 0;
}

// The position is checked against both the count and the vector. Before gathering the count is -1,
// so no position passes and the default text stays; this call does not gather, unlike
// param_hub_get_fileref_count.
t_kel_err param_hub_get_fileref_name(HUB* h, t_atom_long pos, const char** text) {
    if (!text) return 0;
    *text = "";
    if (h->current && pos >= 0 && pos < h->current->file_count && (size_t)pos < h->current->filelist.size())
        *text = h->current->filelist[(size_t)pos]->longname->s_name;
    return 0;
}

// ---- focus and state ----

void param_hub_unselect_selected_parameter(HUB* h) {
    // The pointer may outlive its description, so live() is asked before the focus field is read.
    // Going through the attribute setter only when focus is set avoids a needless change for one
    // that has already lost it.
    if (h->focused && live(h->focused) && h->focused->focus) object_attr_setlong((t_object*)h->focused, ps().focus, 0);
    h->focused = nullptr;
}

// The old focus is released before the new one is taken, so the hub holds one focused description
// at most. A null description therefore just releases.
t_kel_err param_hub_wants_focus(HUB* h, D* d) {
    param_hub_unselect_selected_parameter(h);
    if (!d) return 0;
    d->focus = 1;
    // The field was written directly, so the touch is what tells the attribute's listeners.
    object_attr_touch((t_object*)d, ps().focus);
    h->focused = d;
    if (!h->plugdevice) return 0;
    // A description without an automation index has no number to send, so the device is told only
    // that it is selected; one with index 3 sends focusmsg with 3. The device's reply becomes the
    // result.
    if (d->index == -1) return (t_kel_err)(intptr_t)object_method(h->plugdevice, ps().deviceselected);
    return (t_kel_err)(intptr_t)object_method(h->plugdevice, ps().focusmsg, (void*)(intptr_t)d->index);
}

t_kel_err param_hub_unselect_device(HUB* h) {
    param_hub_unselect_selected_parameter(h);
    return 0;
}

t_kel_err param_hub_box_clicked(HUB* h, t_object* box) {
    t_object* o = box ? jbox_get_object((t_jbox*)box) : nullptr;
    if (o) {
        bool own_focus = (class_getflags(object_class(o)) & 0x10) && zgetfn(o, gensym("focusgained"));
        // A parameter object with its own focus handling is left alone: the early return keeps the
        // current focus and also skips the message to the device at the end.
        if (own_focus && object_parameter_is_parameter(o)) return 0;
        param_hub_unselect_selected_parameter(h);
        t_object* p = nullptr;
        object_obex_lookup(o, gensym("#P"), &p);
        // An object without a focusgained method gets a substitute: the first view of the patcher
        // found under #P is told to select.
        if (!zgetfn(o, gensym("focusgained")) && p)
            if (t_object* view = jpatcher_get_firstview((t_jpatcher*)p)) object_method_typed(view, gensym("select"), 0, nullptr, nullptr);
    } else {
        param_hub_unselect_selected_parameter(h);
    }
    if (h->plugdevice) object_method(h->plugdevice, ps().deviceselected);
    return 0;
}

// Any live description that is not bogus is enough, listed or not, so this can be 1 while
// api_getparamcount answers 0.
t_atom_long param_hub_hasparameters(HUB* h) {
    if (h->current)
        for (D* d : h->current->gathered)
            if (live(d) && d->bogus == 0) return 1;
    return 0;
}

// A gathered set with no parameters counts as gathered: an indexed count of 0 gives 1, and -1
// gives 0.
t_atom_long param_hub_has_gathered(HUB* h) { return h->current && h->current->indexed_count >= 0 ? 1 : 0; }

// Objects without the learning attribute are passed over. The flag travels in the pointer argument
// itself, so arg is tested for null and must not be dereferenced.
long set_learning(void* b, void* arg) {
    t_object* o = jbox_get_object((t_jbox*)b);
    if (o && object_attr_get(o, ps().learning)) object_attr_setlong(o, ps().learning, arg ? 1 : 0);
    return 0;
}

t_kel_err param_hub_enablemapping(HUB* h, t_atom_long flag) {
    if (!h->owner) return 0;
    jpatcher_iterate((t_jpatcher*)h->owner, set_learning, (void*)(intptr_t)(flag ? 1 : 0), 5, nullptr);
    return 0;
}

} // namespace

// Ends the life of both arrays handed out by enum_texts; pointers a caller still holds are invalid
// afterwards. Slots that were not filled are null and are skipped.
void hub_free_enum_texts(HUB* h) {
    free_text_array(h->enum_names);
    free_text_array(h->enum_icons);
}

KEL_API t_kel_err param_hub_get_param_count(t_object* hub, t_atom_long* count) {
    HUB* h = H(hub);
    // A set made by adding descriptions is not gathered yet: it counts as none.
    ensure_gathered(h);
    // The -1 of a set not gathered is reported as 0, so callers can loop from 0 up to the count. A
    // null count is allowed and leaves just the gathering.
    if (count) *count = h->current && h->current->indexed_count > 0 ? h->current->indexed_count : 0;
    return 0;
}

KEL_API t_kel_err param_hub_get_param_value_range(t_object* hub, t_atom_long i, float* lo, float* hi) {
    if (!lo || !hi) return -1;
    *lo = *hi = 0;
    D* d = at_index(H(hub), i);
    if (!d) return -1;
    *lo = (float)param_object_parameter_do_mmin_get((t_object*)d);
    *hi = (float)param_object_parameter_do_mmax_get((t_object*)d);
    return 0;
}

// Reads the modulation limits straight from the fields, whereas the value range goes through the
// description's getters. Both narrow to float.
KEL_API t_kel_err param_hub_get_param_modrange(t_object* hub, t_atom_long i, float* lo, float* hi) {
    if (!lo || !hi) return -1;
    *lo = *hi = 0;
    D* d = at_index(H(hub), i);
    if (!d) return -1;
    *lo = (float)d->modmin;
    *hi = (float)d->modmax;
    return 0;
}

// The flag is 1 only when a value was filled in; a bad index leaves both at 0 and returns -1.
KEL_API t_kel_err param_hub_get_param_default(t_object* hub, t_atom_long i, float* value, long* flag) {
    if (!value || !flag) return -1;
    *value = 0;
    *flag = 0;
    D* d = at_index(H(hub), i);
    if (!d) return -1;
    *flag = 1;
    *value = (float)linear_rovival(d);
    return 0;
}

// Keeps full double precision. On failure the caller's value is left untouched, unlike in the
// calls that preset it to 0.
KEL_API t_kel_err param_hub_get_param_current_value(t_object* hub, t_atom_long i, double* value) {
    D* d = at_index(H(hub), i);
    if (!d || !value) return -1;
    *value = linear_rovival(d);
    return 0;
}

KEL_API t_kel_err param_hub_get_param_value_string(t_object* hub, t_atom_long i, char** text, double value) {
    if (!text) return -1;
    // A bad index leaves the text pointing at this shared static byte, so it can be read without a
    // null test but must not be freed.
    static char none[1] = {0};
    *text = none;
    D* d = at_index(H(hub), i);
    if (!d) return -1;
    param_object_parameter_string_get((t_object*)d, text, value);
    return 0;
}

KEL_API t_kel_err param_hub_get_string_param_value(t_object* hub, t_atom_long i, float* value, const char* text) {
    if (!value) return -1;
    *value = 0;
    D* d = at_index(H(hub), i);
    if (!d || !text) return -1;
    *value = (float)param_object_parameter_value_get((t_object*)d, text);
    return 0;
}

// Reads automation_value, a separate field from the rovival behind
// param_hub_get_param_current_value, so the two calls can give different numbers. Failure leaves
// the caller's value untouched.
KEL_API t_kel_err param_hub_get_param_value_float(t_object* hub, t_atom_long i, float* value) {
    D* d = at_index(H(hub), i);
    if (!d || !value) return -1;
    *value = (float)d->automation_value;
    return 0;
}

KEL_API t_kel_err param_hub_set_param_value_byname(t_object* hub, t_symbol* name, double value) {
    HUB* h = H(hub);
    // named_indexed does not gather by itself; without this step a set that is not yet gathered
    // could miss the name.
    ensure_gathered(h);
    D* d = named_indexed(h, name);
    if (!d || !d->owner) return -1;
    double dist = 0;
    // The write goes through the owning object, not the description, which is why a description
    // without an owner is refused above.
    return object_parameter_value_set(d->owner, 1, &dist, &value, 1);
}

KEL_API t_kel_err param_hub_get_param_value_byname(t_object* hub, t_symbol* name, double* value) {
    HUB* h = H(hub);
    // Tested before gathering, so a call with nowhere to put the answer does not cause that work.
    if (!value) return -1;
    ensure_gathered(h);
    D* d = named_indexed(h, name);
    if (!d || !d->owner) return -1;
    return object_parameter_value_get(d->owner, 0, 2, value);
}

t_kel_err param_hub_getnamedparameter(t_object* hub, t_symbol* name, t_object** out) {
    return param_hub_getnamedparameter_m(H(hub), name, out);
}

t_object* param_hub_owner_get(t_object* hub) { return hub ? H(hub)->owner : nullptr; }

// Passes false for listed_only, so descriptions left out of the api_ queries are found here too.
// Null means no hub or no such name.
t_object* object_parameter_get_param_object(t_object* x, t_symbol* name) {
    t_object* hub = object_parameter_get_hub(x);
    return hub ? (t_object*)find_listed(H(hub), name, false) : nullptr;
}

// Types beyond PARAM_TYPE_ENUM answer -1 whatever index they hold: one with index 2 still gives
// -1. The same -1 stands for no hub, an unknown name and a negative index.
t_atom_long param_hub_get_param_index(t_object* hub, t_symbol* name) {
    if (!hub) return -1;
    D* d = find_listed(H(hub), name, false);
    return d && d->type <= PARAM_TYPE_ENUM && d->index >= 0 ? d->index : -1;
}

namespace kelhub {

// A_CANT methods are called without argument checks, so each signature must match what callers
// pass; changing a parameter's type here brings no compile error at the call. Functions taking
// HUB* and those taking t_object* can be mixed because the t_object is the hub's first member.
void register_queries(t_class* c) {
    class_addmethod(c, (method)param_hub_get_param_count, "getparamcount", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_param_name, "getparamname", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_param_shortname, "getparamshortname", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_param_type, "getparamtype", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_param_value_range, "getparamvaluerange", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_param_modmode, "getparammodmode", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_param_modrange, "getparammodrange", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_param_default, "getparamdefault", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_param_current_value, "getparamcurrentvalue", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_param_value_string, "getparamvaluestring", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_param_enum_names, "getparamenumnames", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_param_enum_icons, "getparamenumicons", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_string_param_value, "getstringparamvalue", A_CANT, 0);
    class_addmethod(c, (method)param_hub_param_automation_state, "paramautomationstate", A_CANT, 0);
    class_addmethod(c, (method)param_hub_param_assignment_changed, "assignment_changed", A_CANT, 0);
    class_addmethod(c, (method)param_hub_device_state, "devicestate", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_device_state, "getdevicestate", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_param_value_float, "getparamvalue", A_CANT, 0);
    class_addmethod(c, (method)param_hub_getnamedparameter_m, "getnamedparameter", A_CANT, 0);
    class_addmethod(c, (method)param_hub_set_param_value_byname, "setparamvaluebyname", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_param_value_byname, "getparamvaluebyname", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_param_info_byname, "getparaminfobyname", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_remote_count, "getremotecount", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_remote_index, "getremoteindex", A_CANT, 0);
    class_addmethod(c, (method)param_hub_resend_remotes, "resendremotes", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_fileref_count, "getfilerefcount", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_fileref_name, "getfilerefname", A_CANT, 0);
    class_addmethod(c, (method)param_hub_unselect_device, "unselectdevice", A_CANT, 0);
    class_addmethod(c, (method)param_hub_has_gathered, "has_gathered", A_CANT, 0);
    class_addmethod(c, (method)param_hub_wants_focus, "wantsfocus", A_CANT, 0);
    class_addmethod(c, (method)param_hub_box_clicked, "boxclicked", A_CANT, 0);
    class_addmethod(c, (method)param_hub_hasparameters, "hasparameters", A_CANT, 0);
    class_addmethod(c, (method)param_hub_enablemapping, "enablemapping", A_CANT, 0);
    class_addmethod(c, (method)param_hub_api_getparamcount, "api_getparamcount", A_CANT, 0);
    class_addmethod(c, (method)param_hub_api_getparamnames, "api_getparamnames", A_CANT, 0);
    class_addmethod(c, (method)param_hub_api_verify_paramname, "api_verify_paramname", A_CANT, 0);
    class_addmethod(c, (method)param_hub_api_box_fromparamname, "api_box_fromparamname", A_CANT, 0);
    class_addmethod(c, (method)param_hub_api_getinfo, "api_getinfo", A_CANT, 0);
}

} // namespace kelhub
