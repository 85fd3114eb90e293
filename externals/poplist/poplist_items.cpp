// poplist items: making an item's text from its atoms, editing the list, choosing and
// sending the current item, check marks, toggle and the value the object saves.
#include "poplist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kernel/kel_attr.h"
#include "params/kel_params.h"

namespace poplist {

namespace {

// The limit counts the closing zero, so an item's text holds at most 32767 characters.
enum { TEXTMAX = 32768 };


} // namespace

// Floats print in single precision with six decimals, trailing zeros cut but the point kept.
std::string floatprint(double f) {
    // The cast to float drops the digits a double would add, and 512 bytes hold the longest float
    // this can print. 2.0 prints as "2.000000" and comes back as "2.", while 0.5 comes back as
    // "0.5".
    char b[512];
    std::snprintf(b, sizeof b, "%lf", double(float(f)));
    std::string s = b;
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
    }
    return s;
}

namespace {

// The count is tested first, so av is not read when there are no atoms. Symbols are interned, so
// comparing pointers compares names.
bool single(long ac, const t_atom* av, t_symbol* s) { return ac == 1 && atom_gettype(av) == A_SYM && atom_getsym(av) == s; }

// One atom as text, without spaces or quoting; atoms_to_text puts the spaces between. An atom type
// not listed, or a null object, gives the empty text but still counts as an atom.
std::string atom_text(const t_atom* a) {
    char b[64];
    switch (atom_gettype(a)) {
    case A_LONG: std::snprintf(b, sizeof b, "%ld", (long)atom_getlong(a)); return b;
    case A_FLOAT: return floatprint(atom_getfloat(a));
    case A_SYM: return atom_getsym(a)->s_name;
    case A_OBJ: return a->a_w.w_obj ? object_classname(a->a_w.w_obj)->s_name : "";
    case A_DOLLAR:
    case A_DOLLSYM: std::snprintf(b, sizeof b, "$%ld", (long)a->a_w.w_long); return b;
    default: return "";
    }
}

} // namespace

// The text an item is made of; separators give the empty text.
std::string jpoplist_atoms_to_text(long ac, const t_atom* av, char* disabled) {
    *disabled = 0;
    // Both separator symbols count only when they stand alone; among other atoms they are ordinary
    // words. The item is disabled so that step passes over it.
    if (single(ac, av, S.separator) || single(ac, av, S.dash)) {
        *disabled = 1;
        return "";
    }
    // The escaped dash is how an item can show a plain "-" without becoming a separator.
    if (single(ac, av, S.escdash)) return "-";
    std::string t;
    for (long i = 0; i < ac; ++i) {
        std::string a = atom_text(av + i);
        // Every atom but the first also needs room for the space before it. The first atom that
        // does not fit ends the text, so a long item is cut between atoms and not inside one.
        size_t need = a.size() + (t.empty() && i == 0 ? 0 : 1);
        if (t.size() + need > TEXTMAX - 1) break;
        if (i) t += ' ';
        t += a;
    }
    // Text wholly in parentheses marks a disabled item: "(Bass)" sets the flag and keeps its
    // parentheses here. jpoplist_gettext takes them off for showing, and find_text matches with
    // them on.
    if (t.size() >= 2 && t.front() == '(' && t.back() == ')') *disabled = 1;
    return t;
}

namespace {

// The copy includes the closing zero and belongs to the item it is stored in. It is null when
// memory runs out, which is why readers such as jpoplist_gettext test text first.
char* copy_text(const std::string& s) {
    auto* p = static_cast<char*>(sysmem_newptr(long(s.size() + 1)));
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// Builds an item that is not yet in the list, holding its own text and its own copy of the atoms.
// The caller must store it or free it; null means the item itself could not be allocated.
t_ubuitem* make_item(t_jpoplist* x, long ac, t_atom* av, bool adding) {
    auto* it = static_cast<t_ubuitem*>(object_alloc(s_itemclass));
    if (!it) return nullptr;
    // No atoms is a valid item with empty text and no atom array. items_set gets here when two
    // commas stand side by side.
    if (ac <= 0 || !av) {
        it->text = copy_text("");
        return it;
    }
    t_atom dash;
    // With legacyimport on, a lone "-" that is being added becomes the escaped dash, so it ends up
    // as an enabled item reading "-". Insert and setitem pass adding as false, and there "-" stays
    // a separator.
    if (adding && x->legacyimport && single(ac, av, S.dash)) {
        atom_setsym(&dash, S.escdash);
        av = &dash;
    }
    it->text = copy_text(jpoplist_atoms_to_text(ac, av, &it->disabled));
    it->atoms = static_cast<t_atom*>(sysmem_newptr(long(sizeof(t_atom) * size_t(ac))));
    // count is set only once the array exists, so code that loops up to count never reads a null
    // atoms pointer.
    if (it->atoms) {
        std::copy(av, av + ac, it->atoms);
        it->count = ac;
    }
    return it;
}

} // namespace

// The range check for indexes from messages and from current. It returns null for a negative
// index, one past the end or a missing list, so callers can pass numbers straight from the user.
t_ubuitem* item_at(t_jpoplist* x, t_atom_long n) {
    if (!x->items || n < 0 || n >= t_atom_long(x->items->size())) return nullptr;
    return (*x->items)[size_t(n)];
}

void redraw(t_jpoplist* x) { jbox_redraw(&x->box); }

// Goes through the attribute instead of writing the field, so the change passes through the
// attribute system. Callers work the new count out from x->itemcount.
void set_itemcount(t_jpoplist* x, t_atom_long n) { object_attr_setlong(x, S.itemcount, n); }

// Tells listeners that the items attribute changed. Callers do this after the list and its count
// are both up to date.
void items_changed(t_jpoplist* x) { object_notify(x, S.attr_modified, object_attr_get(x, S.items)); }

// Puts one item at the end and raises the count, with no items notification and no redraw. Callers
// such as items_set can therefore add many items and finish once.
void jpoplist_add(t_jpoplist* x, long ac, t_atom* av) {
    t_ubuitem* it = make_item(x, ac, av, true);
    if (!it) {
        object_error((t_object*)x, "could not allocate memory for new item");
        return;
    }
    x->items->push_back(it);
    set_itemcount(x, x->itemcount + 1);
}

// Frees the items before dropping the pointers, since the list holds the only ones. It writes the
// count field directly and tells nobody; jpoplist_clear and items_set follow it with
// set_itemcount. current becomes 0 even though no item 0 exists, and item_at covers that.
void jpoplist_clearitems(t_jpoplist* x) {
    for (t_ubuitem* it : *x->items) object_free(it);
    x->items->clear();
    x->itemcount = 0;
    x->current = 0;
}

// The text to show, without the marks around it: "(Bass)" gives "Bass", and "<(Bass)>" gives
// "(Bass)", which lets an enabled item show parentheses. The pointer returned belongs to out and
// lasts until out changes.
const char* jpoplist_gettext(const t_ubuitem* it, std::string& out) {
    const char* t = it->text ? it->text : "";
    size_t n = std::strlen(t);
    if (n >= 2 && t[0] == '(' && t[n - 1] == ')') out.assign(t + 1, n - 2);
    else if (n >= 4 && t[0] == '<' && t[1] == '(' && t[n - 2] == ')' && t[n - 1] == '>') out.assign(t + 1, n - 2);
    else out.assign(t, n);
    return out.c_str();
}

namespace {

// The prefix joined with an atom into one selector.
t_symbol* joined(t_jpoplist* x, const t_atom* a) {
    // Numbers are printed into the name, so prefix "p" with 3 gives "p3" and with 1.5 gives
    // "p1.500000". Names are cut at 511 characters. Atom types not listed give null, and callers
    // then send nothing.
    char b[512];
    switch (atom_gettype(a)) {
    case A_SYM: std::snprintf(b, sizeof b, "%s%s", x->prefix->s_name, atom_getsym(a)->s_name); break;
    case A_FLOAT: std::snprintf(b, sizeof b, "%s%f", x->prefix->s_name, atom_getfloat(a)); break;
    case A_LONG: std::snprintf(b, sizeof b, "%s%ld", x->prefix->s_name, (long)atom_getlong(a)); break;
    default: return nullptr;
    }
    return gensym(b);
}

// Turns the escaped dash back into "-" on its way out, so the escape stays inside the object.
t_symbol* plain(t_symbol* s) { return s == S.escdash ? S.dash : s; }

// Mode 2 leaves the prefix unused even when one is set. Mode 1 sends it as a message name of its
// own, and other modes join it to the item's first atom.
bool prefixed(t_jpoplist* x) { return x->prefix != S.empty && x->prefix_mode != 2; }

// Sends the current item's atoms, not its text, so numbers leave as numbers. Without a prefix, an
// item with no atoms sends nothing.
void send_text(t_jpoplist* x, t_ubuitem* it) {
    long n = it->count;
    t_atom* a = it->atoms;
    if (!prefixed(x)) {
        if (n == 1) {
            if (atom_gettype(a) == A_LONG) outlet_int(x->textout, atom_getlong(a));
            else if (atom_gettype(a) == A_FLOAT) outlet_float(x->textout, atom_getfloat(a));
            else if (atom_gettype(a) == A_SYM) outlet_anything(x->textout, plain(atom_getsym(a)), 0, nullptr);
        } else if (n > 1) {
            // A leading number makes the atoms a list; a leading symbol becomes the message name
            // with the rest as arguments. "1 2 3" leaves as a list of three, "gain 2" as gain with
            // the argument 2.
            if (atom_gettype(a) == A_LONG || atom_gettype(a) == A_FLOAT) outlet_list(x->textout, S.list, short(n), a);
            else if (atom_gettype(a) == A_SYM) outlet_anything(x->textout, atom_getsym(a), short(n - 1), a + 1);
        }
    } else if (x->prefix_mode == 1) {
        // The whole item follows the prefix as arguments, so an item with no atoms still sends the
        // prefix alone.
        outlet_anything(x->textout, x->prefix, short(n), a);
    } else if (n > 0) {
        if (t_symbol* s = joined(x, a)) outlet_anything(x->textout, s, short(n - 1), a + 1);
    }
}

} // namespace

// The text goes out before the index, and current is read afresh for the index. The bang
// notification is sent even when current points at no item.
void jpoplist_output_item(t_jpoplist* x) {
    if (t_ubuitem* it = item_at(x, x->current)) {
        send_text(x, it);
        outlet_int(x->indexout, x->current);
    }
    object_notify(x, S.bang, nullptr);
}

// Chooses an item by index and sends it. An index outside the list changes nothing, and notify is
// false when the value comes from setvalueof.
void jpoplist_doint(t_jpoplist* x, t_atom_long n, bool notify) {
    t_ubuitem* it = item_at(x, n);
    if (!it) return;
    x->current = n;
    if (it->disabled) return;
    if (notify) object_notify(x, S.modified, nullptr);
    jpoplist_output_item(x);
    redraw(x);
}

// Serves both toggle messages, told apart by the selector s: "toggle" also reports the state and
// sends the current item, while "settoggle" only stores it. With no argument the state flips; an
// argument is reduced to 0 or 1. Outside mode 4 nothing happens.
void jpoplist_dotoggle(t_jpoplist* x, t_symbol* s, long ac, t_atom* av, bool notify) {
    if (x->mode != 4) return;
    x->toggle = ac > 0 ? (atom_getlong(av) != 0 ? 1 : 0) : !x->toggle;
    if (notify) object_notify(x, S.modified, nullptr);
    if (s == S.toggle) {
        t_atom a;
        atom_setlong(&a, x->toggle);
        outlet_anything(x->dumpout, S.toggle, 1, &a);
        jpoplist_output_item(x);
    }
    redraw(x);
}

namespace {

void jpoplist_append(t_jpoplist* x, t_symbol*, long ac, t_atom* av) {
    jpoplist_add(x, ac, av);
    items_changed(x);
    redraw(x);
}
// Bound to "add" and "add_item". Unlike append it sends no items notification and asks for no
// redraw itself.
void jpoplist_addquiet(t_jpoplist* x, t_symbol*, long ac, t_atom* av) { jpoplist_add(x, ac, av); }

void jpoplist_insert(t_jpoplist* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 2) {
        object_error((t_object*)x, "missing argument for message insert");
        return;
    }
    t_ubuitem* it = make_item(x, ac - 1, av + 1, false);
    if (!it) {
        object_error((t_object*)x, "could not allocate memory for new item");
        return;
    }
    t_atom_long at = atom_getlong(av);
    // Positions outside the list are pulled to its ends, so in a list of 3 a position of 10
    // appends and -2 puts the item first.
    at = std::clamp<t_atom_long>(at, 0, t_atom_long(x->items->size()));
    x->items->insert(x->items->begin() + at, it);
    set_itemcount(x, x->itemcount + 1);
    items_changed(x);
    redraw(x);
}

// Replaces an item's contents in place, so its position, its check mark and pointers to it stay
// valid. The new item is built in full first, so a failed allocation leaves the old one untouched.
void jpoplist_setitem(t_jpoplist* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 2) return;
    t_ubuitem* it = item_at(x, atom_getlong(av));
    if (!it) return;
    t_ubuitem* fresh = make_item(x, ac - 1, av + 1, false);
    if (!fresh) return;
    std::swap(it->atoms, fresh->atoms);
    std::swap(it->count, fresh->count);
    std::swap(it->text, fresh->text);
    it->disabled = fresh->disabled;
    // After the swaps fresh holds the old atoms and text, so freeing it disposes of them and not
    // of the new contents.
    object_free(fresh);
    items_changed(x);
    redraw(x);
}

void jpoplist_delete(t_jpoplist* x, t_symbol*, long ac, t_atom* av) {
    if (x->itemcount < 1 || ac < 1) return;
    std::vector<int32_t> n;
    for (long i = 0; i < ac; ++i) n.push_back(int32_t(atom_getlong(av + i)));
    // Sorted, without duplicates and taken from the highest down, so removing one item never
    // shifts an index still to come. "delete 3 1 3" removes item 3, then item 1, each once.
    std::sort(n.begin(), n.end());
    n.erase(std::unique(n.begin(), n.end()), n.end());
    for (auto k = n.rbegin(); k != n.rend() && !x->items->empty(); ++k) {
        if (*k < 0 || size_t(*k) >= x->items->size()) continue;
        object_free((*x->items)[size_t(*k)]);
        x->items->erase(x->items->begin() + *k);
        set_itemcount(x, x->itemcount - 1);
        // Keeps current in step with the shift. With current at 2, deleting item 1 makes it 1 and
        // the same item stays chosen; deleting item 2 itself also makes it 1, the item before. At
        // 0 it stays 0.
        if (x->current != 0 && x->current >= *k) --x->current;
    }
    object_notify(x, S.modified, nullptr);
    items_changed(x);
    redraw(x);
}

void jpoplist_clear(t_jpoplist* x) {
    jpoplist_clearitems(x);
    set_itemcount(x, 0);
    items_changed(x);
    redraw(x);
}

void jpoplist_int(t_jpoplist* x, t_atom_long n) { jpoplist_doint(x, n, true); }
void jpoplist_float(t_jpoplist* x, double f) { jpoplist_doint(x, t_atom_long(f), true); }
void jpoplist_bang(t_jpoplist* x) { jpoplist_output_item(x); }

// The first item whose stored text is the atoms' text, or -1.
t_atom_long find_text(t_jpoplist* x, long ac, t_atom* av) {
    char disabled;
    std::string t = jpoplist_atoms_to_text(ac, av, &disabled);
    for (size_t i = 0; i < x->items->size(); ++i)
        if (t == (*x->items)[i]->text) return t_atom_long(i);
    return -1;
}

void make_current(t_jpoplist* x, t_atom_long n) {
    x->current = n;
    object_notify(x, S.modified, nullptr);
    redraw(x);
}

// Chooses without sending. A leading number is an index and later atoms are ignored; a leading
// symbol makes all the atoms a text to look up. A value that matches no item leaves current alone.
void jpoplist_set(t_jpoplist* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1) return;
    if (atom_gettype(av) == A_LONG || atom_gettype(av) == A_FLOAT) {
        t_atom_long n = atom_getlong(av);
        if (item_at(x, n)) make_current(x, n);
    } else if (atom_gettype(av) == A_SYM) {
        t_atom_long n = find_text(x, ac, av);
        if (n >= 0) make_current(x, n);
    }
}

// "symbol" sends what it finds, "setsymbol" only chooses it.
void by_symbol(t_jpoplist* x, long ac, t_atom* av, bool send, bool notify) {
    t_atom_long n = find_text(x, ac, av);
    if (n < 0) return;
    x->current = n;
    if (notify) object_notify(x, S.modified, nullptr);
    if (send) jpoplist_output_item(x);
    redraw(x);
}
void jpoplist_symbol(t_jpoplist* x, t_symbol*, long ac, t_atom* av) { by_symbol(x, ac, av, true, true); }
void jpoplist_setsymbol(t_jpoplist* x, t_symbol*, long ac, t_atom* av) { by_symbol(x, ac, av, false, true); }

// Moves to the next enabled item in direction dir, round the ends, and sends it. At most n places
// are tried, the last being the starting one, so a lone enabled item is sent again and a list of
// disabled ones does nothing.
void step(t_jpoplist* x, long dir) {
    t_atom_long n = t_atom_long(x->items->size());
    if (n == 0) return;
    t_atom_long at = x->current;
    for (t_atom_long i = 0; i < n; ++i) {
        // The second remainder keeps the index positive, since % keeps the sign in C++. From 0
        // going back in a list of 5: -1 % 5 is -1, plus 5 is 4.
        at = ((at + dir) % n + n) % n;
        if (!(*x->items)[size_t(at)]->disabled) {
            x->current = at;
            object_notify(x, S.modified, nullptr);
            jpoplist_output_item(x);
            redraw(x);
            return;
        }
    }
}
void jpoplist_next(t_jpoplist* x) { step(x, 1); }
void jpoplist_prev(t_jpoplist* x) { step(x, -1); }

// A state of -1 or none flips; others set.
char flipped(char was, long ac, t_atom* av) {
    if (ac < 2 || atom_getlong(av + 1) == -1) return !was;
    return atom_getlong(av + 1) != 0;
}

void jpoplist_checkitem(t_jpoplist* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1) return;
    if (t_ubuitem* it = item_at(x, atom_getlong(av))) it->checked = flipped(it->checked, ac, av);
}
void jpoplist_enableitem(t_jpoplist* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1) return;
    // The message speaks of enabled and the field of disabled, so the state is inverted on the way
    // in and out. A disabled item with no state given goes in as 0, flips to 1 and is stored as
    // disabled 0.
    if (t_ubuitem* it = item_at(x, atom_getlong(av))) it->disabled = !flipped(!it->disabled, ac, av);
}
void jpoplist_clearchecks(t_jpoplist* x) {
    for (t_ubuitem* it : *x->items) it->checked = 0;
}
void jpoplist_showchecked(t_jpoplist* x) {
    for (size_t i = 0; i < x->items->size(); ++i)
        if ((*x->items)[i]->checked) {
            make_current(x, t_atom_long(i));
            return;
        }
}

// Sends one "dump" message per item that has atoms, beginning with the item's index. Separators
// that were made from a dash atom are among them.
void jpoplist_dump(t_jpoplist* x) {
    for (size_t i = 0; i < x->items->size(); ++i) {
        t_ubuitem* it = (*x->items)[i];
        if (it->count == 0) continue;
        // Room for the index, a possible prefix and all the atoms.
        std::vector<t_atom> out(size_t(it->count) + 2);
        atom_setlong(&out[0], t_atom_long(i));
        long n = 1;
        if (!prefixed(x)) {
            if (it->count == 1) {
                t_atom a = it->atoms[0];
                if (atom_gettype(&a) == A_SYM) atom_setsym(&a, plain(atom_getsym(&a)));
                else if (atom_gettype(&a) != A_LONG && atom_gettype(&a) != A_FLOAT) continue;
                out[size_t(n++)] = a;
            } else {
                for (long k = 0; k < it->count; ++k) out[size_t(n++)] = it->atoms[k];
            }
        } else if (x->prefix_mode == 1) {
            atom_setsym(&out[size_t(n++)], x->prefix);
            for (long k = 0; k < it->count; ++k) out[size_t(n++)] = it->atoms[k];
        } else {
            t_symbol* s = joined(x, it->atoms);
            if (!s) continue;
            atom_setsym(&out[size_t(n++)], s);
        }
        outlet_anything(x->dumpout, S.dump, short(n), out.data());
    }
}

void jpoplist_count(t_jpoplist* x) {
    t_atom a;
    atom_setlong(&a, x->itemcount);
    outlet_anything(x->dumpout, S.count, 1, &a);
}

void jpoplist_toggle(t_jpoplist* x, t_symbol* s, long ac, t_atom* av) { jpoplist_dotoggle(x, s, ac, av, true); }
void jpoplist_gettoggle(t_jpoplist* x) {
    if (x->mode != 4) return;
    t_atom a;
    atom_setlong(&a, x->toggle);
    outlet_anything(x->dumpout, S.toggle, 1, &a);
}

// Gives the value that setvalueof takes back: the item's text in pattrmode, otherwise its index,
// and in mode 4 the toggle as a second atom. With no current item, pattrmode gives the empty
// symbol.
t_kel_err jpoplist_getvalueof(t_jpoplist* x, long* ac, t_atom** av) {
    long want = x->mode == 4 ? 2 : 1;
    char alloc;
    if (atom_alloc_array(want, ac, av, &alloc) != 0) return -4;
    if (x->pattrmode) {
        t_ubuitem* it = item_at(x, x->current);
        atom_setsym(*av, it && it->text ? gensym(it->text) : S.empty);
    } else {
        atom_setlong(*av, x->current);
    }
    if (want == 2) atom_setlong(*av + 1, x->toggle ? 1 : 0);
    return 0;
}

t_kel_err jpoplist_getvalueof_ext(t_jpoplist* x, long* ac, t_atom** av, t_object* asker) {
    // A parameter object asking in pattrmode gets the index instead of the text, unless the first
    // value of the parameter's info is 3. The info array is ours to free on both ways out.
    if (x->pattrmode && object_attr_getlong(x, S.parameter_enable) && asker && object_classname(asker) == S.param_object) {
        long n = 0;
        t_atom* info = nullptr;
        if (object_parameter_getinfo((t_object*)x, 1, &n, &info) == 0 && n > 0 && atom_getlong(info) != 3) {
            sysmem_freeptr(info);
            char alloc;
            if (atom_alloc(ac, av, &alloc) != 0) return -4;
            atom_setlong(*av, x->current);
            return 0;
        }
        if (info) sysmem_freeptr(info);
    }
    return jpoplist_getvalueof(x, ac, av);
}

// In mode 4 a last integer after other atoms is the toggle and is taken off before the rest is
// read: "5 1" means index 5, toggle on. A single atom is always the selection.
t_kel_err jpoplist_setvalueof(t_jpoplist* x, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    long n = ac;
    bool hastoggle = false;
    if (x->mode == 4 && ac >= 2 && atom_gettype(av + ac - 1) == A_LONG) {
        hastoggle = true;
        --n;
    }
    if (x->pattrmode) by_symbol(x, n, av, true, false);
    else jpoplist_doint(x, atom_getlong(av), false);
    if (hastoggle) jpoplist_dotoggle(x, S.toggle, 1, av + ac - 1, false);
    return 0;
}

// Writes this object, its class name, "int" and the current index into the preset buffer. Sent
// back as a message, that int chooses and sends the item through jpoplist_int.
void jpoplist_preset(t_jpoplist* x) {
    void* buf = gensym("_preset")->s_thing;
    if (!buf || !object_valid(buf)) return;
    t_atom a[4];
    atom_setobj(a, x);
    atom_setsym(a + 1, object_classname(x));
    atom_setsym(a + 2, gensym("int"));
    atom_setlong(a + 3, x->current);
    binbuf_insert(static_cast<t_binbuf*>(buf), nullptr, 4, a);
}

} // namespace

t_kel_err items_get(t_jpoplist* x, void*, long* ac, t_atom** av) {
    long total = 0;
    for (t_ubuitem* it : *x->items) total += it->count;
    char alloc;
    if (total == 0) {
        if (atom_alloc(ac, av, &alloc) != 0) return -4;
        atom_setsym(*av, S.empty_item);
        return 0;
    }
    // All the atoms plus one comma fewer than there are items: "a b" and "c" need 3 + 2 - 1 = 4,
    // giving a b , c.
    long n = total + long(x->items->size()) - 1;
    if (atom_alloc_array(n, ac, av, &alloc) != 0) return -4;
    long k = 0;
    for (size_t i = 0; i < x->items->size(); ++i) {
        if (i) {
            (*av)[k].a_type = A_COMMA;
            (*av)[k++].a_w.w_sym = S.comma;
        }
        t_ubuitem* it = (*x->items)[i];
        for (long j = 0; j < it->count; ++j) (*av)[k++] = it->atoms[j];
    }
    *ac = k;
    return 0;
}

// Replaces the whole list. Each comma closes an item, so a , , b gives "a", an empty item and "b",
// while a comma at the very end adds nothing.
t_kel_err items_set(t_jpoplist* x, void*, long ac, t_atom* av) {
    jpoplist_clearitems(x);
    set_itemcount(x, 0);
    if (!(ac == 1 && atom_gettype(av) == A_SYM && atom_getsym(av) == S.empty_item)) {
        long start = 0;
        for (long i = 0; i < ac; ++i) {
            // A saved file gives its commas back as the symbol ",".
            bool comma = atom_gettype(av + i) == A_COMMA || (atom_gettype(av + i) == A_SYM && atom_getsym(av + i) == S.comma);
            if (!comma) continue;
            jpoplist_add(x, i - start, av + start);
            start = i + 1;
        }
        if (start < ac) jpoplist_add(x, ac - start, av + start);
    }
    redraw(x);
    return 0;
}

// Lists the texts that are not empty, so positions here differ from item indexes once the list has
// separators. Room for at least one atom is requested, yet the count returned can be 0.
t_kel_err enum_getitems(t_jpoplist* x, long* ac, t_atom** av) {
    if (!ac || !av) return -1;
    long n = 0;
    for (t_ubuitem* it : *x->items) n += it->text && *it->text ? 1 : 0;
    char alloc;
    if (atom_alloc_array(std::max(n, 1L), ac, av, &alloc) != 0) return -4;
    long k = 0;
    for (t_ubuitem* it : *x->items)
        if (it->text && *it->text) atom_setsym(*av + k++, gensym(it->text));
    *ac = k;
    return 0;
}

t_kel_err jpoplist_getitems(t_jpoplist* x, long* ac, t_atom** av) { return enum_getitems(x, ac, av); }

// Binds message names to the functions above. "toggle" and "settoggle" share one function, which
// depends on the selector to tell them apart, so both names must stay as they are.
void items_setup(t_class* c) {
    class_addmethod(c, (method)jpoplist_clear, "clear", 0);
    class_addmethod(c, (method)jpoplist_insert, "insert", A_GIMME, 0);
    class_addmethod(c, (method)jpoplist_append, "append", A_GIMME, 0);
    class_addmethod(c, (method)jpoplist_addquiet, "add", A_GIMME, 0);
    class_addmethod(c, (method)jpoplist_addquiet, "add_item", A_GIMME, 0);
    class_addmethod(c, (method)jpoplist_delete, "delete", A_GIMME, 0);
    class_addmethod(c, (method)jpoplist_bang, "bang", 0);
    class_addmethod(c, (method)jpoplist_int, "int", A_LONG, 0);
    class_addmethod(c, (method)jpoplist_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)jpoplist_set, "set", A_GIMME, 0);
    class_addmethod(c, (method)jpoplist_next, "next", 0);
    class_addmethod(c, (method)jpoplist_prev, "prev", 0);
    class_addmethod(c, (method)jpoplist_setitem, "setitem", A_GIMME, 0);
    class_addmethod(c, (method)jpoplist_symbol, "symbol", A_GIMME, 0);
    class_addmethod(c, (method)jpoplist_setsymbol, "setsymbol", A_GIMME, 0);
    class_addmethod(c, (method)jpoplist_dump, "dump", 0);
    class_addmethod(c, (method)jpoplist_checkitem, "checkitem", A_GIMME, 0);
    class_addmethod(c, (method)jpoplist_clearchecks, "clearchecks", 0);
    class_addmethod(c, (method)jpoplist_showchecked, "showchecked", 0);
    class_addmethod(c, (method)jpoplist_enableitem, "enableitem", A_GIMME, 0);
    class_addmethod(c, (method)jpoplist_count, "count", 0);
    class_addmethod(c, (method)jpoplist_getvalueof, "getvalueof", A_CANT, 0);
    class_addmethod(c, (method)jpoplist_getvalueof_ext, "getvalueof_ext", A_CANT, 0);
    class_addmethod(c, (method)jpoplist_setvalueof, "setvalueof", A_CANT, 0);
    class_addmethod(c, (method)jpoplist_preset, "preset", 0);
    class_addmethod(c, (method)jpoplist_toggle, "toggle", A_GIMME, 0);
    class_addmethod(c, (method)jpoplist_toggle, "settoggle", A_GIMME, 0);
    class_addmethod(c, (method)jpoplist_gettoggle, "gettoggle", 0);
}

} // namespace poplist
