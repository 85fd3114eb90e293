// Dictionaries to and from text: attribute text, JSON blobs, console dumps,
// argument placeholders, and the attribute glue.
#include "data/data_impl.h"
#include "data/dictionary.h"
#include "data/dictionary_impl.h"
#include "data/json_core.h"
#include "kernel/kel_attr.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace keldata;

namespace {
// Turns dictionaries into attribute text, JSON and console lines and back, and passes values
// between dictionary entries and object attributes. Text of the form "@name values" becomes atoms,
// which attr_args_dictionary groups into entries. JSON is parsed into a fresh dictionary that is
// either returned whole or emptied into the caller's. The attribute functions fetch a copy of the
// atoms, hand it to the setter or the dictionary, and free it themselves. Each class also has one
// prototype dictionary, which supplies values that an object's own dictionary lacks.
bool is_attr_name(const t_atom& a) {
    return a.a_type == A_SYM && a.a_w.w_sym && a.a_w.w_sym->s_name[0] == '@' && a.a_w.w_sym->s_name[1];
}
}  // namespace

// Each name collects the atoms up to the next name. From "5 @size 10 20 @hidden @mode x" the 5 is
// skipped, size gets the two atoms 10 and 20, mode gets the single atom x, and hidden, having no
// values, makes no entry. A lone "@" is not a name, so it counts as a value.
KEL_API void attr_args_dictionary(t_dictionary* d, short ac, t_atom* av) {
    if (!d || ac <= 0 || !av) return;
    long i = 0;
    while (i < ac && !is_attr_name(av[i])) ++i;   // plain arguments come first
    while (i < ac) {
        t_symbol* key = gensym(av[i].a_w.w_sym->s_name + 1);
        long start = ++i;
        while (i < ac && !is_attr_name(av[i])) ++i;
        long n = i - start;
        if (n == 1) dictionary_appendatom(d, key, av + start);
        else if (n > 1) dictionary_appendatoms(d, key, n, av + start);
    }
}

// The caller owns the returned dictionary. The formatted text holds at most 4095 characters;
// vsnprintf cuts off what goes beyond.
KEL_API t_dictionary* dictionary_sprintf(const char* fmt, ...) {
    if (!fmt) return nullptr;
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    long ac = 0;
    t_atom* av = nullptr;
    if (text_toatoms(buf, &ac, &av) != KEL_ERR_NONE) return nullptr;
    t_dictionary* d = dictionary_new();
    // The count is clamped because attr_args_dictionary takes a short: 40000 would wrap to -25536
    // and be turned away as an empty list.
    if (d) attr_args_dictionary(d, (short)(ac > 32767 ? 32767 : ac), av);
    sysmem_freeptr(av);
    return d;
}

// Looks at the first atom only. The pointer is the one inside the atom, with no reference added.
KEL_API t_dictionary* object_dictionaryarg(long ac, t_atom* av) {
    if (ac > 0 && av && atomisdictionary(av)) return (t_dictionary*)av->a_w.w_obj;
    return nullptr;
}

// Sets x's attribute from the entry's atoms; box attributes belong to the box.
static void apply_entry(void* x, t_dictionary* d, t_symbol* key) {
    t_attr* a = object_attr_get(x, key);
    // Entries that match no attribute of x are passed over silently, so a dictionary may hold keys
    // meant for others.
    if (!a || (a->flags & ATTR_FLAGS_BOX)) return;
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_copyatoms(d, key, &ac, &av) != KEL_ERR_NONE) return;
    object_attr_setvalueof(x, key, ac, av);
    sysmem_freeptr(av);
}

KEL_API void attr_dictionary_process(void* x, t_dictionary* d) {
    if (!x || !d || !object_isdictionary(d)) return;
    static t_symbol* style = gensym("style");
    static t_symbol* parameter_enable = gensym("parameter_enable");
    // The style first, so that the entries after it override what it sets; then
    // parameter mode, so that attributes tied to the parameter reach it.
    if (dictionary_hasentry(d, style)) apply_entry(x, d, style);
    if (dictionary_hasentry(d, parameter_enable)) apply_entry(x, d, parameter_enable);
    long n = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys(d, &n, &keys) == KEL_ERR_NONE) {
        // The two keys applied above are left out here, or they would be set a second time, after
        // the entries meant to override them. Comparing pointers is enough because gensym gives
        // one symbol per name.
        for (long i = 0; i < n; ++i)
            if (keys[i] != style && keys[i] != parameter_enable) apply_entry(x, d, keys[i]);
        dictionary_freekeys(d, n, keys);
    }
    // Comes after the last set, so that marks left by the sets above are cleared as well.
    object_attr_cleartouched(x);
}

// On success the caller owns the new handle; on failure *handle is left as it was.
KEL_API t_kel_err dictionary_serializeblob(t_dictionary* d, t_handle* handle) {
    if (!d || !handle || !object_isdictionary(d)) return KEL_ERR_GENERIC;
    bool ok = true;
    std::string text = keldata_json_write(d, &ok);
    if (!ok) return KEL_ERR_GENERIC;
    // The extra byte holds the terminator, so the handle is one larger than the text: "{}" takes 3
    // bytes.
    t_handle h = sysmem_newhandle((long)text.size() + 1);
    if (!h) return KEL_ERR_OUTOFMEM;
    std::memcpy(*h, text.data(), text.size());
    (*h)[text.size()] = 0;
    *handle = h;
    return KEL_ERR_NONE;
}

// Returns the parser's own code when the text does not parse. Nothing in d changes until the text
// has proved to be a dictionary.
KEL_API t_kel_err dictionary_deserializeblob(t_dictionary* d, long length, const char* text) {
    if (!d || !text) return KEL_ERR_GENERIC;
    // A positive length is only an upper bound, since a terminator ends the text sooner. The 3
    // byte handle made from "{}" can thus be passed with its full size and is read as 2
    // characters. Zero or a negative length means terminated text.
    size_t n = length > 0 ? strnlen(text, (size_t)length) : std::strlen(text);
    t_atom result;
    long err = keldata_json_parse(text, n, false, &result, nullptr);
    if (err) return err;
    if (!atomisdictionary(&result)) {
        // The result belongs to this function, so an object of another kind has to be freed before
        // leaving.
        if (result.a_type == A_OBJ) object_free(result.a_w.w_obj);
        return JSON_ERR_NOT_OBJECT;
    }
    // Move the entries: values change owner without being copied.
    auto* src = (t_dictionary*)result.a_w.w_obj;
    std::vector<t_dictionary_entry> moved;
    // The entries are copied by value, in their order, so they outlive src. Marking each original
    // as A_NOTHING must happen before src is freed, or the values would be freed along with it.
    for (t_dictionary_entry* e : impl(src)->order) {
        moved.push_back(*e);
        e->value.a_type = A_NOTHING;   // src gives the values up
    }
    object_free(src);
    // One lock spans all the stores, so other threads that take it see d before the merge or after
    // it, not halfway.
    DictLock l(d);
    // After the move no dictionary owns these values, so an entry that d refuses is released here.
    for (t_dictionary_entry& e : moved)
        if (dict_store(d, e.key, e.value, e.flags) != KEL_ERR_NONE) entry_release(&e);
    return KEL_ERR_NONE;
}

// The parsed object itself is returned and belongs to the caller. The parser's error code is
// dropped; failure shows only as null.
KEL_API t_dictionary* dictionary_fromjson(const char* text) {
    if (!text) return nullptr;
    t_atom result;
    if (keldata_json_parse(text, std::strlen(text), true, &result, nullptr) != JSON_ERR_NONE) return nullptr;
    return (t_dictionary*)result.a_w.w_obj;
}

namespace {

// Gives an empty string when there are no atoms or the conversion fails.
std::string atoms_text(long ac, const t_atom* av) {
    char* text = nullptr;
    long size = 0;
    std::string out;
    if (ac > 0 && atom_gettext(ac, av, &size, &text, 0) == KEL_ERR_NONE && text) out = text;
    sysmem_freeptr(text);
    return out;
}

// Nested dictionaries are indented by two more spaces a level. With recurse, a holding b = 1
// prints "a:" and then "  b: 1"; without it, the one line "a: <dictionary>".
void dump(t_dictionary* d, long recurse, const std::string& prefix, int depth) {
    long n = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys(d, &n, &keys) != KEL_ERR_NONE) return;
    for (long i = 0; i < n; ++i) {
        t_object* sub = nullptr;
        // The depth limit ends the descent even if a dictionary contains itself. What lies at the
        // limit is printed as "<dictionary>" below.
        if (recurse && depth < JSON_MAX_DEPTH && dictionary_entryisdictionary(d, keys[i]) &&
            dictionary_getdictionary(d, keys[i], &sub) == KEL_ERR_NONE) {
            post("%s%s:", prefix.c_str(), keys[i]->s_name);
            dump((t_dictionary*)sub, recurse, prefix + "  ", depth + 1);
            continue;
        }
        long ac = 0;
        t_atom* av = nullptr;
        std::string value;
        if (dictionary_entryisdictionary(d, keys[i])) value = "<dictionary>";
        else if (dictionary_getatoms(d, keys[i], &ac, &av) == KEL_ERR_NONE) value = atoms_text(ac, av);
        post("%s%s: %s", prefix.c_str(), keys[i]->s_name, value.c_str());
    }
    dictionary_freekeys(d, n, keys);
}

}  // namespace

KEL_API void dictionary_dump(t_dictionary* d, long recurse, long console) {
    if (!d || !object_isdictionary(d)) return;
    (void)console;   // every dump goes to the console
    dump(d, recurse, "", 0);
}

// Placeholders: marker followed by a number (1-based) stand for the given atoms.
KEL_API long dictionary_replaceargs(t_dictionary* d, t_symbol* key, long ac, t_atom* av, char marker, long flags,
                                    long* prevac, t_atom** prevav) {
    (void)flags;
    // Cleared before any check, so the caller finds no previous atoms on every path that returns
    // 0.
    if (prevac) *prevac = 0;
    if (prevav) *prevav = nullptr;
    if (!d || !key || ac < 0 || (ac > 0 && !av)) return 0;
    // Held to the end because atoms points at the entry's own values, which are changed in place
    // and not stored again.
    DictLock l(d);
    long n = 0;
    t_atom* atoms = nullptr;
    if (dictionary_getatoms(d, key, &n, &atoms) != KEL_ERR_NONE || n <= 0) return 0;
    // Taken before the loop writes to the atoms; this is what the caller gets back as the previous
    // value.
    std::vector<t_atom> before(atoms, atoms + n);
    bool changed = false;
    for (long i = 0; i < n; ++i) {
        // Stays -1 for an atom that is no placeholder, which the range test below then skips.
        long index = -1;
        std::string suffix;
        if (marker == '$' && atoms[i].a_type == A_DOLLAR) {
            index = (long)atoms[i].a_w.w_long;
        } else if (atoms[i].a_type == A_SYM || atoms[i].a_type == A_DOLLSYM) {
            const char* s = atoms[i].a_w.w_sym->s_name;
            // With '$', the text of an A_DOLLSYM is read from its first character; otherwise the
            // marker must come first and is stepped over.
            const char* digits = atoms[i].a_type == A_DOLLSYM && marker == '$' ? s : (s[0] == marker ? s + 1 : nullptr);
            // Asking for a digit first keeps strtol from accepting a sign or blanks, so "#-1" is
            // ordinary text. With marker '#', "#2_gain" gives index 2 and suffix "_gain".
            if (digits && *digits >= '0' && *digits <= '9') {
                char* end = nullptr;
                index = std::strtol(digits, &end, 10);
                suffix = end;
            }
        }
        // Placeholders without a matching argument, 0 included, stay as they are.
        if (index < 1 || index > ac) continue;
        if (suffix.empty()) {
            // A bare placeholder takes over the argument's type too: "#1" with the argument 5
            // becomes the number 5, not text.
            atoms[i] = av[index - 1];
        } else {
            // With a suffix the result is always a symbol: "#2_gain" with the arguments 5 and 7
            // becomes "7_gain".
            std::string t = atom_string(&av[index - 1]);
            t += suffix;
            atom_setsym(&atoms[i], gensym(t.c_str()));
        }
        changed = true;
    }
    if (!changed) return 0;
    // The copy is made only if both outputs were given, and the caller frees it. If it can't be
    // allocated the result is still 1, as the entry has changed.
    if (prevac && prevav) {
        auto* copy = (t_atom*)sysmem_newptr(n * (long)sizeof(t_atom));
        if (copy) {
            std::memcpy(copy, before.data(), (size_t)n * sizeof(t_atom));
            *prevac = n;
            *prevav = copy;
        }
    }
    return 1;
}

// Created empty at the first request and then kept with the class, so callers share it and must
// not free it.
KEL_API t_dictionary* dictionary_prototypefromclass(t_class* c) {
    if (!c) return nullptr;
    static std::mutex lock;
    static t_symbol* key = gensym("kelprototype");
    // Covers both the lookup and the store; otherwise two threads could each create a prototype
    // for the same class.
    std::lock_guard<std::mutex> g(lock);
    auto* d = (t_dictionary*)class_extra_lookup(c, key);
    if (d) return d;
    d = dictionary_new();
    if (!d) return nullptr;
    class_extra_store(c, key, d);
    return d;
}

KEL_API t_kel_err dictionary_appendattribute(t_dictionary* d, t_symbol* key, t_symbol* attrname, t_object* obj) {
    if (!d || !key || !attrname || !obj || !object_attr_get(obj, attrname)) return KEL_ERR_GENERIC;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(obj, attrname, &ac, &av) != KEL_ERR_NONE) return KEL_ERR_GENERIC;
    t_kel_err err;
    // A single plain atom becomes a plain entry. A lone object goes the other way, because that
    // call carries the clone flag.
    if (ac == 1 && av[0].a_type != A_OBJ) err = dictionary_appendatom(d, key, av);
    else err = dictionary_appendatoms_flags(d, key, ac, av, DICTIONARY_FLAG_CLONE);
    sysmem_freeptr(av);
    return err;
}

KEL_API t_kel_err dictionary_appendattribute_frozen(t_dictionary* d, t_symbol* key, t_symbol* attrname, long frozen,
                                                   t_object* obj) {
    if (!frozen) return dictionary_appendattribute(d, key, attrname, obj);
    if (!d || !key || !attrname || !obj || !object_attr_get(obj, attrname)) return KEL_ERR_GENERIC;
    long ac = 0;
    t_atom* av = nullptr;
    // Differs from dictionary_appendattribute only in reading the frozen value; the entry is
    // stored by the same rule.
    if (object_attr_getvalueof_frozen(obj, attrname, 1, &ac, &av) != KEL_ERR_NONE) return KEL_ERR_GENERIC;
    t_kel_err err;
    if (ac == 1 && av[0].a_type != A_OBJ) err = dictionary_appendatom(d, key, av);
    else err = dictionary_appendatoms_flags(d, key, ac, av, DICTIONARY_FLAG_CLONE);
    sysmem_freeptr(av);
    return err;
}

KEL_API t_kel_err dictionary_copyunique_defaults(t_dictionary* d, t_class* c) {
    if (!d || !c) return KEL_ERR_GENERIC;
    t_dictionary* proto = dictionary_prototypefromclass(c);
    // A class with no prototype yet gets an empty one here, so there is nothing to copy.
    return proto ? dictionary_copyunique(d, proto) : (t_kel_err)KEL_ERR_GENERIC;
}

namespace {

bool numeric(short t) { return t == A_LONG || t == A_FLOAT; }

// Whether atoms fit an attribute whose current value is cur (of the given style).
bool fits(long ac, const t_atom* av, long curc, const t_atom* curv, t_symbol* style) {
    if (style == gensym("onoff"))
        return ac == 1 && av[0].a_type == A_LONG && av[0].a_w.w_long <= 1;
    // Four numbers, none above 1.0: 0.2 0.4 0.6 1.0 fits, 255 0 0 1 does not.
    if (style == gensym("rgba")) {
        if (ac != 4 || curc != 4) return false;
        for (long i = 0; i < 4; ++i)
            if (!numeric(av[i].a_type) || atom_getfloat(av + i) > 1.0) return false;
        return true;
    }
    // Without a special style the current value is the pattern: same count, same types, integers
    // and floats being interchangeable. A current 1.0 2.0 accepts 3 4 but not 3 x. An empty list
    // never fits.
    if (ac != curc || ac == 0) return false;
    for (long i = 0; i < ac; ++i) {
        short a = av[i].a_type, b = curv[i].a_type;
        if (a != b && !(numeric(a) && numeric(b))) return false;
    }
    return true;
}

// Null when the attribute has no style or it is no symbol; fits then uses its general rule.
t_symbol* attr_style(t_object* x, t_symbol* name) {
    long ac = 0;
    t_atom* av = nullptr;
    t_symbol* s = nullptr;
    if (object_attr_attr_getvalueof(x, name, gensym("style"), &ac, &av) == KEL_ERR_NONE && ac > 0 &&
        av[0].a_type == A_SYM)
        s = av[0].a_w.w_sym;
    sysmem_freeptr(av);
    return s;
}

}  // namespace

namespace {

// A gradient fill also takes the entries of its keys ("bgfillcolor_angle" ...); answers
// whether any was set.
bool apply_fill_keys(t_dictionary* d, t_object* x, t_symbol* name) {
    static t_symbol* const fill = gensym("fill");
    if (!object_attr_attr_getlong(x, name, fill)) return false;
    // The underscore is part of the prefix, so "bgfillcolor" itself and a name like "bgfillcolor2"
    // don't match.
    std::string prefix = std::string(name->s_name) + "_";
    long n = 0;
    t_symbol** keys = nullptr;
    bool any = false;
    if (dictionary_getkeys_ordered(d, &n, &keys) != KEL_ERR_NONE) return false;
    for (long i = 0; i < n; ++i) {
        // The key must also name an attribute of x; a matching prefix alone is not enough.
        if (std::strncmp(keys[i]->s_name, prefix.c_str(), prefix.size()) != 0 || !object_attr_get(x, keys[i])) continue;
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_copyatoms(d, keys[i], &ac, &av) == KEL_ERR_NONE && object_attr_setvalueof(x, keys[i], ac, av) == 0)
            any = true;
        sysmem_freeptr(av);
    }
    dictionary_freekeys(d, n, keys);
    return any;
}

} // namespace

// Tries three sources in turn: the entry called name, the gradient keys, and last any entry whose
// value looks right for the attribute.
KEL_API t_kel_err dictionary_applyattributes(t_dictionary* d, t_object* x, t_symbol* name) {
    if (!d || !x || !name || !object_attr_get(x, name)) return KEL_ERR_GENERIC;
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_copyatoms(d, name, &ac, &av) == KEL_ERR_NONE) {
        t_kel_err err = object_attr_setvalueof(x, name, ac, av);
        sysmem_freeptr(av);
        // One gradient key that was set makes the call a success, even if setting the attribute
        // itself failed.
        if (apply_fill_keys(d, x, name)) err = KEL_ERR_NONE;
        return err;
    }
    if (apply_fill_keys(d, x, name)) return KEL_ERR_NONE;
    long curc = 0;
    t_atom* curv = nullptr;
    if (object_attr_getvalueof(x, name, &curc, &curv) != KEL_ERR_NONE) return KEL_ERR_GENERIC;
    t_symbol* style = attr_style(x, name);
    long n = 0;
    t_symbol** keys = nullptr;
    t_kel_err result = KEL_ERR_GENERIC;
    if (dictionary_getkeys(d, &n, &keys) == KEL_ERR_NONE) {
        // Stops at the first value that both fits and is accepted by the setter; if the setter
        // refuses one, the search goes on.
        for (long i = 0; i < n && result != KEL_ERR_NONE; ++i) {
            if (dictionary_copyatoms(d, keys[i], &ac, &av) != KEL_ERR_NONE) continue;
            if (fits(ac, av, curc, curv, style)) result = object_attr_setvalueof(x, name, ac, av);
            sysmem_freeptr(av);
        }
        dictionary_freekeys(d, n, keys);
    }
    sysmem_freeptr(curv);
    return result;
}

// The key and the attribute may have different names. A null d is allowed and leads straight to
// the class prototype.
KEL_API t_kel_err dictionary_getattribute(t_dictionary* d, t_symbol* key, t_symbol* attrname, t_object* obj) {
    if (!obj || !key || !attrname) return KEL_ERR_GENERIC;
    long ac = 0;
    t_atom* av = nullptr;
    if (!d || dictionary_copyatoms(d, key, &ac, &av) != KEL_ERR_NONE) {
        t_dictionary* proto = dictionary_prototypefromclass(object_class(obj));
        if (!proto || dictionary_copyatoms(proto, key, &ac, &av) != KEL_ERR_NONE) return KEL_ERR_GENERIC;
    }
    t_kel_err err = object_attr_setvalueof(obj, attrname, ac, av);
    sysmem_freeptr(av);
    return err;
}
