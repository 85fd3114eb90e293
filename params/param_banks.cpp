// Parameter banks: a partner-host device's automatable parameters in banks of eight,
// held by the patcher's hub, kept numbered without gaps, saved with its parameters and
// announced to the device when they change.
#include "params/param_hub_impl.h"

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "sched/kel_qelem.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using HUB = t_param_hub;

// Stands for an empty place in a bank. gensym returns one pointer per text, so places are compared
// with it by pointer.
t_symbol* dash() { return gensym("-"); }

// A bank with no name and eight empty places. The placeholder mark tells a bank that only fills a
// gap from one somebody made.
t_param_bank blank(t_atom_long index, bool placeholder) {
    t_param_bank b{index, gensym(""), {}, placeholder ? (char)1 : (char)0};
    std::fill(b.params, b.params + 8, dash());
    return b;
}

// Only casts, and gives null until the banks are made; param_banks_getbanks is the call that makes
// them.
t_param_banks* banks_of(HUB* h) { return static_cast<t_param_banks*>(h->banks); }

// Sorted by index, then every missing index before a bank filled with a placeholder.
void sort_and_fill(t_param_banks* b) {
    // The callers append only an index past the end of a list without gaps, so no index occurs
    // twice here.
    std::stable_sort(b->list.begin(), b->list.end(),
                     [](const t_param_bank& l, const t_param_bank& r) { return l.index < r.index; });
    // With distinct indexes from 0 up, a size equal to the last index plus one means that nothing
    // is missing.
    if (b->list.empty() || (t_atom_long)b->list.size() == b->list.back().index + 1) return;
    std::vector<t_param_bank> out;
    // For indexes 0 and 3 the result is 0, placeholder 1, placeholder 2, 3. Afterwards a bank's
    // position equals its index, which find() relies on.
    for (const t_param_bank& r : b->list) {
        while ((t_atom_long)out.size() < r.index) out.push_back(blank((t_atom_long)out.size(), true));
        if ((t_atom_long)out.size() == r.index) out.push_back(r);
    }
    b->list.swap(out);
}

// Each place names an automatable parameter of the hub, or becomes "-".
bool check(HUB* h, t_object* poster, t_param_bank& r) {
    // Only a negative index makes the whole record fail. A name that can't be used is reported and
    // replaced by "-", and the record is still accepted, so callers must pass a copy they are
    // willing to have changed.
    if (r.index < 0) {
        object_error(poster, "bad index for parameter bank");
        return false;
    }
    // The loop variable is a reference to the pointer in the record, so assigning to it rewrites
    // that place.
    for (t_symbol*& place : r.params) {
        if (!place || place == gensym("")) {
            place = dash();
            continue;
        }
        if (place == dash()) continue;
        kelhub::ensure_gathered(h);
        t_param_object* found = kelhub::find_listed(h, place, false);
        if (!found) {
            object_post(poster, "parameter '%s' not found", place->s_name);
            place = dash();
        } else if (found->type > PARAM_TYPE_ENUM) {
            object_post(poster, "parameter '%s' cannot be automated (nor in a bank)", place->s_name);
            place = dash();
        }
    }
    // A checked record is a real bank from here on, so a later new bank at its index moves it up
    // instead of overwriting it.
    r.placeholder = 0;
    return true;
}

// Device and window are told separately, each only if present. The window gets the whole list and
// copies it.
void param_banks_do_bankschanged(HUB* h, t_symbol*, long, t_atom*) {
    if (h->plugdevice) object_method(h->plugdevice, gensym("bankschanged"));
    if (h->bankswindow && h->banks) object_method(h->bankswindow, gensym("addsomerows"), h->banks);
}

// Deferred, so the device and the window are not called in the middle of a change. The function
// reads the list when it runs and then sees later changes too.
void announce(HUB* h) { defer_low(h, (method)param_banks_do_bankschanged, nullptr, 0, nullptr); }

// Uses the index as the position, which holds only while the list has no gaps. The pointer is good
// until the next insertion or removal in the list.
t_param_bank* find(t_param_banks* b, t_atom_long index) {
    return b && index >= 0 && index < (t_atom_long)b->list.size() ? &b->list[(size_t)index] : nullptr;
}

t_symbol* text_of(const t_atom* a) {
    char* text = nullptr;
    long size = 0;
    // Turns an atom of another type into text too, so a number 5 becomes the symbol "5". The text
    // is allocated by this call, and gensym keeps its own copy, so it is freed below.
    atom_gettext(1, const_cast<t_atom*>(a), &size, &text, 2);
    t_symbol* s = text && *text ? gensym(text) : dash();
    if (text) sysmem_freeptr(text);
    return s;
}

// Declared early because the functions that first fill the banks add each one through it, while it
// reaches them through param_banks_getbanks.
t_kel_err param_banks_newbank(HUB* h, t_object* poster, t_atom_long index, t_symbol* name, long ac, t_atom* av);

// Replaces the whole list and needs h->banks to exist already. The keys of the dictionary do not
// matter: the "index" inside each entry decides where it goes.
void param_banks_fromdictionary(HUB* h, t_dictionary* d) {
    t_param_banks* b = banks_of(h);
    b->list.clear();
    if (h->bankswindow) object_method_typed(h->bankswindow, gensym("clear"), 0, nullptr, nullptr);
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    for (long i = 0; i < n; ++i) {
        t_object* entry = nullptr;
        if (dictionary_getdictionary(d, keys[i], &entry) != 0 || !entry) continue;
        auto* e = (t_dictionary*)entry;
        t_atom_long index = 0;
        t_symbol* name = nullptr;
        long pc = 0;
        t_atom* pv = nullptr;
        // An entry that lacks its index, name or parameters is skipped, and the rest are still
        // read.
        if (dictionary_getlong(e, gensym("index"), &index) != 0 || dictionary_getsym(e, gensym("name"), &name) != 0 ||
            dictionary_getatoms(e, gensym("parameters"), &pc, &pv) != 0)
            continue;
        // Entries may come in any order. With 0, 2, 1 the second makes a placeholder at 1, which
        // the third then replaces. A repeated index is not overwritten: the later entry takes the
        // index and the earlier one moves up.
        param_banks_newbank(h, nullptr, index, name ? name : gensym(""), pc, pv);
    }
    if (keys) dictionary_freekeys(d, n, keys);
}

// Bank k holds the parameters whose mapping indexes run from 8k + 1 to 8k + 8.
void param_banks_fromautomapping_index(HUB* h) {
    if (!h->current) return;
    t_atom_long largest = 0;
    for (t_param_object* d : h->current->gathered) largest = std::max(largest, d->mapping_index);
    // The first pass is made even when no parameter has a mapping index, which leaves one empty
    // bank. With a largest index of 8 the loop ends after bank 0; with 9 it makes bank 1 as well.
    for (t_atom_long i = 1;; i += 8) {
        t_atom places[8];
        for (t_atom& a : places) atom_setsym(&a, dash());
        // Mapping index 10 is found in the pass with i = 9 and lands in place 1 of bank 9 / 8 = 1.
        // Indexes below 1 fall in no bank, and of two equal ones the later parameter wins.
        for (t_param_object* d : h->current->gathered)
            if (d->mapping_index >= i && d->mapping_index < i + 8) atom_setsym(&places[d->mapping_index - i], d->longname);
        param_banks_newbank(h, nullptr, i / 8, gensym(""), 8, places);
        if (largest < i + 8) break;
    }
}

void param_banks_new(HUB* h) {
    // Must be set before the filling below: that goes through param_banks_newbank, which asks for
    // the banks again and would come back here while the pointer was still null.
    h->banks = new t_param_banks;
    // Saved banks take precedence; the mapping indexes are used only when the hub's saved
    // dictionary has no "parameterbanks".
    t_object* saved = nullptr;
    if (h->saved && dictionary_getdictionary(h->saved, gensym("parameterbanks"), &saved) == 0 && saved)
        param_banks_fromdictionary(h, (t_dictionary*)saved);
    else param_banks_fromautomapping_index(h);
}

// The partner device the hub's owner was put into, also when the host put it there after the hub was made.
t_object* device_of(HUB* h) {
    // Looked up again on each call until a device is found, then kept in the hub.
    if (!h->plugdevice && h->owner) object_obex_lookup(h->owner, gensym("##plugdevice##"), &h->plugdevice);
    return h->plugdevice;
}

// Makes the banks on first use, and only for a hub whose device passes the test. In other cases
// the result is null unless banks were set already, and callers must check for it.
t_param_banks* param_banks_getbanks(HUB* h) {
    if (!h->banks && param_plugdevice_is_Rovi(device_of(h))) param_banks_new(h);
    return banks_of(h);
}

t_kel_err param_banks_newbank(HUB* h, t_object* poster, t_atom_long index, t_symbol* name, long ac, t_atom* av) {
    t_param_banks* b = param_banks_getbanks(h);
    if (!b || !name) return -1;
    // A negative index means bank 0 here, whereas param_banks_editbank refuses it.
    t_param_bank r = blank(std::max<t_atom_long>(0, index), false);
    r.name = name;
    // Atoms after the eighth are ignored, and with fewer than eight the remaining places stay "-".
    for (long i = 0; i < std::min<long>(ac, 8); ++i) r.params[i] = text_of(av + i);
    if (!check(h, poster, r)) return -1;
    // Three cases: a placeholder is overwritten, a real bank and those after it move up by one,
    // and an index past the end is appended with the gap filled. With banks 0 to 2, a new bank 1
    // turns the old 1 and 2 into 2 and 3, while a new bank 5 adds placeholders 3 and 4.
    if (t_param_bank* at = find(b, r.index)) {
        if (at->placeholder) {
            *at = r;
        } else {
            auto pos = b->list.begin() + r.index;
            // Renumbered before the insertion, because that may move the list's storage and leave
            // the iterators invalid.
            for (auto it = pos; it != b->list.end(); ++it) ++it->index;
            b->list.insert(pos, r);
        }
    } else {
        b->list.push_back(r);
        sort_and_fill(b);
    }
    announce(h);
    return 0;
}

// Replaces the bank at the record's index as a whole and moves no other. An index past the end is
// appended with placeholders before it.
t_kel_err param_banks_editbank_direct(HUB* h, t_object* poster, const t_param_bank* record) {
    t_param_banks* b = param_banks_getbanks(h);
    if (!b || !record) return -1;
    // Copied because check() rewrites places and the caller's record is const.
    t_param_bank r = *record;
    if (!check(h, poster, r)) return -1;
    if (t_param_bank* at = find(b, r.index)) {
        *at = r;
    } else {
        b->list.push_back(r);
        sort_and_fill(b);
    }
    announce(h);
    return 0;
}

t_kel_err param_banks_editbank(HUB* h, t_object* poster, t_atom_long index, t_symbol* name, long ac, t_atom* av) {
    t_param_banks* b = param_banks_getbanks(h);
    if (!b || index < 0) return -1;
    t_param_bank* at = find(b, index);
    // Here a missing bank is an error, since there is nothing to apply a partial edit to.
    if (!at) {
        object_post(poster, "cannot edit missing bank %d", (int)index);
        return -1;
    }
    t_param_bank copy = *at;
    // "-" clears the name, another symbol replaces it, and null leaves it as it is.
    if (name == dash()) copy.name = gensym("");
    else if (name) copy.name = name;
    // The atoms are pairs of place and name: 2 cutoff 7 gain changes places 2 and 7 only. The
    // first pair of the wrong types ends the reading but keeps the earlier changes; a place
    // outside 0 to 7 is passed over.
    for (long i = 0; i + 1 < ac; i += 2) {
        if (av[i].a_type != A_LONG || av[i + 1].a_type != A_SYM) break;
        t_atom_long place = av[i].a_w.w_long;
        if (place >= 0 && place < 8) copy.params[place] = av[i + 1].a_w.w_sym;
    }
    return param_banks_editbank_direct(h, poster, &copy);
}

// Bank 0, "Best of Bank", is the one the device shows first: it is never deleted.
t_kel_err param_banks_deletebank(HUB* h, t_object* poster, t_atom_long index) {
    if (index < 0) return -1;
    t_param_banks* b = param_banks_getbanks(h);
    if (!b) return -1;
    if (index == 0) {
        object_post(poster, "cannot delete Best of Bank");
        return -1;
    }
    if (!find(b, index)) {
        object_post(poster, "cannot delete missing bank %d", (int)index);
        return -1;
    }
    b->list.erase(b->list.begin() + index);
    // Closes the gap: deleting bank 1 of 0 to 3 turns 2 and 3 into 1 and 2, so positions and
    // indexes agree again.
    for (size_t i = (size_t)index; i < b->list.size(); ++i) --b->list[i].index;
    announce(h);
    return 0;
}

// Placeholders count too, since the device addresses banks by index.
t_atom_long param_banks_getbankcount(HUB* h) {
    t_param_banks* b = param_banks_getbanks(h);
    return b && !b->list.empty() ? b->list.back().index + 1 : 0;
}

t_symbol* param_banks_getbankname(HUB* h, t_atom_long index) {
    t_param_bank* r = find(param_banks_getbanks(h), std::max<t_atom_long>(0, index));
    return r ? r->name : gensym("");
}

t_kel_err param_banks_getbankparameters(HUB* h, t_atom_long index, long count, int32_t* out) {
    if (!out) return -1;
    // Filled first, so that a missing bank, an empty place and entries past the eighth all read
    // -1. A negative count writes nothing.
    std::fill(out, out + std::max<long>(0, count), -1);
    t_param_bank* r = find(param_banks_getbanks(h), std::max<t_atom_long>(0, index));
    if (!r) return -1;
    for (long i = 0; i < std::min<long>(count, 8); ++i)
        out[i] = r->params[i] == dash() ? -1 : (int32_t)param_hub_get_param_index((t_object*)h, r->params[i]);
    return 0;
}

t_kel_err param_banks_getbankparamnames(HUB* h, t_atom_long index, long count, t_atom* out) {
    if (!out) return -1;
    // As with the indexes above, whatever the bank does not supply stays "-", also when the call
    // returns -1.
    for (long i = 0; i < count; ++i) atom_setsym(out + i, dash());
    t_param_bank* r = find(param_banks_getbanks(h), std::max<t_atom_long>(0, index));
    if (!r) return -1;
    for (long i = 0; i < std::min<long>(count, 8); ++i) atom_setsym(out + i, r->params[i]);
    return 0;
}

t_kel_err param_banks_state_get(HUB* h, t_attr*, long* ac, t_atom** av) {
    if (!ac || !av) return -1;
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != 0) return -4;
    // A dictionary built for this call, so changing it does not change the hub's banks.
    atom_setobj(*av, param_banks_todictionary((t_object*)h));
    return 0;
}

t_kel_err param_banks_state_set(HUB* h, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av || !atomisdictionary(av)) return -1;
    // A hub whose device gets no banks by itself still takes a given state. The empty list is
    // needed because param_banks_fromdictionary uses it without a check.
    if (!param_banks_getbanks(h)) h->banks = new t_param_banks;
    param_banks_fromdictionary(h, (t_dictionary*)atom_getobj(av));
    // Each bank added announces itself, but an empty dictionary adds none, and the device and
    // window must hear of that as well.
    announce(h);
    return 0;
}

void banks_showbankswindow(HUB* h) { param_banks_showbankswindow((t_object*)h); }

} // namespace

t_param_banks* param_banks_getbanks(t_object* hub) { return hub ? param_banks_getbanks(kelhub::H(hub)) : nullptr; }

t_kel_err param_banks_editbank_direct(t_object* hub, t_object* poster, const t_param_bank* record) {
    return hub ? param_banks_editbank_direct(kelhub::H(hub), poster, record) : -1;
}

// Reads the banks without making them: a null hub or one without banks gives an empty dictionary,
// never null from that cause. The placeholder mark is not written, so a filled gap is read back as
// an ordinary bank.
t_dictionary* param_banks_todictionary(t_object* hub) {
    t_dictionary* d = dictionary_new();
    t_param_banks* b = hub ? banks_of(kelhub::H(hub)) : nullptr;
    for (size_t i = 0; b && i < b->list.size(); ++i) {
        const t_param_bank& r = b->list[i];
        t_dictionary* e = dictionary_new();
        dictionary_appendlong(e, gensym("index"), r.index);
        dictionary_appendsym(e, gensym("name"), r.name);
        t_atom places[8];
        for (int k = 0; k < 8; ++k) atom_setsym(places + k, r.params[k]);
        dictionary_appendatoms(e, gensym("parameters"), 8, places);
        char key[32];
        // The index serves as the key and is unique because the list is numbered without repeats.
        std::snprintf(key, sizeof key, "%ld", (long)r.index);
        dictionary_appenddictionary(d, gensym(key), (t_object*)e);
    }
    return d;
}

// Unlike param_banks_getbanks, this does not make the banks by asking.
long param_banks_exist(t_object* hub) { return hub && kelhub::H(hub)->banks ? 1 : 0; }

void param_banks_free(t_object* hub) {
    if (!hub) return;
    HUB* h = kelhub::H(hub);
    // Done while the list still stands, before it is deleted.
    sched_purgeqelems(hub);
    delete banks_of(h);
    // Cleared so that a second call deletes null, which does nothing.
    h->banks = nullptr;
}

void param_banks_register(t_class* c) {
    // A_CANT methods get their arguments unchecked, so each caller must pass exactly the
    // function's parameters after the hub: for "newbank" the poster, index, name, atom count and
    // atoms.
    class_addmethod(c, (method)param_banks_newbank, "newbank", A_CANT, 0);
    class_addmethod(c, (method)param_banks_editbank, "editbank", A_CANT, 0);
    class_addmethod(c, (method)param_banks_deletebank, "deletebank", A_CANT, 0);
    class_addmethod(c, (method)banks_showbankswindow, "showbankswindow", A_CANT, 0);
    class_addmethod(c, (method)param_banks_getbankcount, "getbankcount", A_CANT, 0);
    class_addmethod(c, (method)param_banks_getbankname, "getbankname", A_CANT, 0);
    class_addmethod(c, (method)param_banks_getbankparameters, "getbankparameters", A_CANT, 0);
    class_addmethod(c, (method)param_banks_getbankparamnames, "getbankparamnames", A_CANT, 0);
    class_addattr(c, attribute_new("parameterbanks_state", gensym("atom"), 0, (method)param_banks_state_get,
                                   (method)param_banks_state_set));
}
