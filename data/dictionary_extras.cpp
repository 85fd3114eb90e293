// More of dictionaries: entries from message buffers, values with defaults, values
// found along a path of keys, and the text forms the named dictionaries travel in:
// atoms ("key : value ..."), strings, JSON, and their safe passage through outlets.
#include <cstdio>
#include <cstring>
#include <string>
#include <set>
#include <vector>

#include "data/atomarray.h"
#include "data/dictionary.h"
#include "data/json.h"
#include "data/kelstring.h"
#include "kernel/kel.h"
#include "data/kel_data_hooks.h"
#include "kernel/attr_internal.h"
#include "kernel/kel_binbuf.h"

namespace {

// A null buffer is skipped, so callers can pass their optional error argument straight through. A
// buffer that is given must hold 256 bytes; longer messages are cut to fit, with the closing zero
// kept.
void set_error(char* error, const char* fmt, const char* a = "") {
    if (error) std::snprintf(error, 256, fmt, a);
}

// Symbols are unique per text, so the reader can compare an atom's symbol with this one by
// pointer.
t_symbol* s_colon() { return gensym(":"); }

// Tests for the joined form of a key, such as "gain:". A lone ":" has length 1 and fails here,
// which leaves it to be the second half of the spaced form "gain :".
bool is_key_atom(const t_atom* a) {
    if (a->a_type != A_SYM || !a->a_w.w_sym) return false;
    const char* s = a->a_w.w_sym->s_name;
    size_t n = std::strlen(s);
    return n > 1 && s[n - 1] == ':';
}

} // namespace

// ---- entries and defaults ----

t_kel_err dictionary_appendbinbuf(t_dictionary* d, t_symbol* key, void* binbuf) {
    auto* b = static_cast<t_binbuf*>(binbuf);
    if (!d || !key || !b) return KEL_ERR_NULLPTR;
    // Reads the buffer's count and atoms directly, so the entry is stored just as a plain list
    // given to dictionary_appendatoms would be.
    return dictionary_appendatoms(d, key, b->b_count, b->b_atoms);
}

t_kel_err dictionary_getdefatom(const t_dictionary* d, t_symbol* key, t_atom* value, const t_atom* def) {
    if (!value) return KEL_ERR_NULLPTR;
    if (d && key && dictionary_getatom(d, key, value) == KEL_ERR_NONE) return KEL_ERR_NONE;
    // With no entry and no default the value stays as the caller set it, and the result is still
    // success, so a caller who must tell the cases apart has to preset it.
    if (def) *value = *def;
    return KEL_ERR_NONE;
}

t_kel_err dictionary_getdefatoms(const t_dictionary* d, t_symbol* key, long* ac, t_atom** av, t_atom* def) {
    if (!ac || !av) return KEL_ERR_NULLPTR;
    // When the entry is missing, *av becomes def itself rather than a copy. The result must
    // therefore not be freed or kept longer than def; dictionary_copydefatoms is the variant that
    // hands out a block of its own.
    if (d && key && dictionary_getatoms(d, key, ac, av) == KEL_ERR_NONE) return KEL_ERR_NONE;
    *ac = def ? 1 : 0;
    *av = def;
    return KEL_ERR_NONE;
}

t_kel_err dictionary_copydefatoms(const t_dictionary* d, t_symbol* key, long* ac, t_atom** av, const t_atom* def) {
    if (!ac || !av) return KEL_ERR_NULLPTR;
    if (d && key && dictionary_copyatoms(d, key, ac, av) == KEL_ERR_NONE) return KEL_ERR_NONE;
    // The default goes through the same copying as a found value, so the caller frees *av in the
    // same way in both cases.
    return copyatoms(def ? 1 : 0, def, ac, av);
}

t_kel_err dictionary_getdefstring(const t_dictionary* d, t_symbol* key, const char** value, const char* def) {
    if (!value) return KEL_ERR_NULLPTR;
    if (d && key && dictionary_getstring(d, key, value) == KEL_ERR_NONE) return KEL_ERR_NONE;
    // A text may be stored as a string object or as a plain symbol. The string is tried first,
    // then the symbol, whose own name is handed out without a copy, and only then the default.
    t_symbol* s = nullptr;
    if (d && key && dictionary_getsym(d, key, &s) == KEL_ERR_NONE && s) {
        *value = s->s_name;
        return KEL_ERR_NONE;
    }
    *value = def;
    return KEL_ERR_NONE;
}

// Walks the path one part at a time in two states: while have is false, at is the dictionary in
// which the next key is looked up; once it is true, atoms and count are the value reached so far
// and the next part must be an index. For "a::b::2" the walk enters a's dictionary, reads b's list
// into atoms, then narrows that to the single atom at index 2.
t_kel_err dictionary_get_ex(t_dictionary* d, t_symbol* path, long* ac, t_atom** av, char* error) {
    if (error) error[0] = 0;
    if (!ac || !av) return KEL_ERR_NULLPTR;
    *ac = 0;
    *av = nullptr;
    if (!d || !path || !path->s_name[0]) {
        set_error(error, "no dictionary or no key");
        return KEL_ERR_NULLPTR;
    }
    std::string rest = path->s_name;
    t_dictionary* at = d;
    long count = 0;
    t_atom* atoms = nullptr;
    bool have = false;
    while (!rest.empty()) {
        size_t sep = rest.find("::");
        std::string part = rest.substr(0, sep);
        // The rest is cut before the part is checked, so a trailing "::" leaves nothing to read
        // and is ignored, while "::a" or "a::::b" yields an empty part and fails.
        rest = sep == std::string::npos ? "" : rest.substr(sep + 2);
        if (part.empty()) {
            set_error(error, "an empty key in the path");
            return KEL_ERR_GENERIC;
        }
        if (have) {
            // A number after a list's key picks an item of it.
            char* end = nullptr;
            long index = std::strtol(part.c_str(), &end, 10);
            // The whole part has to be a number: "2x" stops at the x and is refused. Items count
            // from 0, so a three-item list takes 0 to 2, and a single value can be reached as item
            // 0.
            if (*end || index < 0 || index >= count) {
                set_error(error, "no item %s", part.c_str());
                return KEL_ERR_GENERIC;
            }
            t_atom* item = atoms + index;
            // A dictionary inside a list turns the walk back to looking up keys, so in "a::1::c"
            // the c is a key of item 1.
            if (item->a_type == A_OBJ && object_isdictionary(item->a_w.w_obj)) {
                at = reinterpret_cast<t_dictionary*>(item->a_w.w_obj);
                have = false;
                continue;
            }
            // A nested list replaces the current one. If the path ends here the whole inner list
            // is the result; otherwise the next number picks from it.
            if (item->a_type == A_OBJ && object_isatomarray(item->a_w.w_obj)) {
                atomarray_getatoms(reinterpret_cast<t_atomarray*>(item->a_w.w_obj), &count, &atoms);
                continue;
            }
            count = 1;
            atoms = item;
            if (!rest.empty()) {
                set_error(error, "item %s holds no more", part.c_str());
                return KEL_ERR_GENERIC;
            }
            continue;
        }
        t_symbol* key = gensym(part.c_str());
        if (!dictionary_hasentry(at, key)) {
            set_error(error, "no key %s", part.c_str());
            return KEL_ERR_GENERIC;
        }
        // The walk enters a dictionary only when more path follows. As the last part, its key is
        // read as an ordinary value below.
        if (dictionary_entryisdictionary(at, key) && !rest.empty()) {
            t_object* sub = nullptr;
            dictionary_getdictionary(at, key, &sub);
            at = reinterpret_cast<t_dictionary*>(sub);
            continue;
        }
        if (dictionary_getatoms(at, key, &count, &atoms) != KEL_ERR_NONE) {
            set_error(error, "no value under %s", part.c_str());
            return KEL_ERR_GENERIC;
        }
        have = true;
    }
    // This happens when the last part picked a list item that is a dictionary: have was cleared
    // and no key followed, so the dictionary itself is wrapped in one atom.
    if (!have) {   // the path ended at a dictionary
        t_atom a;
        atom_setobj(&a, at);
        return copyatoms(1, &a, ac, av);
    }
    return copyatoms(count, atoms, ac, av);
}

// ---- atoms: "key : value value key : value", "{" ... "}" around a dictionary ----

namespace {

// A recursive reader over borrowed atoms. Nested dictionaries share the one position i, so when an
// inner call returns, the outer one goes on right after the inner "}". The innermost failure
// writes error, and the outer levels pass the null on without overwriting it.
struct AtomReader {
    long ac;
    const t_atom* av;
    long i = 0;
    std::string error;

    // On success the key is consumed, one atom for "key:" and two for "key :"; otherwise i doesn't
    // move. In the spaced form any atom can be a key, a number becoming the symbol of its text. So
    // the atoms "a:" 1 2 ":" 3 read as a holding 1 and the key 2 holding 3.
    bool key_here(t_symbol** key) {
        if (i < ac && is_key_atom(av + i)) {   // "key:"
            std::string k = av[i].a_w.w_sym->s_name;
            k.pop_back();
            *key = gensym(k.c_str());
            ++i;
            return true;
        }
        if (i + 1 < ac && av[i + 1].a_type == A_SYM && av[i + 1].a_w.w_sym == s_colon()) {   // "key :"
            *key = av[i].a_type == A_SYM ? av[i].a_w.w_sym : gensym(atom_string(av + i));
            i += 2;
            return true;
        }
        return false;
    }

    // With braced set, the opening "{" has already been consumed and only a matching "}" ends the
    // dictionary well; without it, running out of atoms does. No atoms at all gives an empty
    // dictionary at the outermost level.
    t_dictionary* dictionary(bool braced) {
        t_dictionary* d = dictionary_new();
        while (i < ac) {
            if (braced && av[i].a_type == A_SYM && av[i].a_w.w_sym == gensym("}")) {
                ++i;
                return d;
            }
            t_symbol* key = nullptr;
            if (!key_here(&key)) {
                error = std::string("a key was expected at \"") + atom_string(av + i) + "\"";
                object_free(d);
                return nullptr;
            }
            std::vector<t_atom> values;
            // Objects that were already among the incoming atoms are left out of this set, which
            // is how the code below knows which ones it made and must dispose of.
            std::set<t_object*> made;   // the dictionaries read into this key's values
            while (i < ac) {
                t_symbol* next = nullptr;
                // Only a look ahead: key_here consumes the key it finds, so the position is put
                // back for the outer loop to read that key again.
                long save = i;
                if (key_here(&next)) {
                    i = save;
                    break;
                }
                // A "}" ends the values but isn't consumed here. The outer loop takes it when
                // braced; at the outermost level it is then reported as a place where a key was
                // expected.
                if (av[i].a_type == A_SYM && av[i].a_w.w_sym == gensym("}")) break;
                if (av[i].a_type == A_SYM && av[i].a_w.w_sym == gensym("{")) {
                    ++i;
                    t_dictionary* sub = dictionary(true);
                    if (!sub) {
                        for (t_atom& a : values)
                            if (a.a_type == A_OBJ) object_free(a.a_w.w_obj);
                        object_free(d);
                        return nullptr;
                    }
                    t_atom a;
                    atom_setobj(&a, sub);
                    values.push_back(a);
                    made.insert((t_object*)sub);
                    continue;
                }
                values.push_back(av[i++]);
            }
            // Three ways to store. "a: { b: 1 }" puts the new dictionary itself into the entry,
            // and it isn't freed here. Values with no dictionary read here go in as plain atoms.
            // "a: 1 { b: 2 }" is a mixed list and takes the cloning way.
            if (values.size() == 1 && values[0].a_type == A_OBJ && made.count(values[0].a_w.w_obj))
                dictionary_appenddictionary(d, key, values[0].a_w.w_obj);
            else if (made.empty())
                dictionary_appendatoms(d, key, long(values.size()), values.data());
            else {
                // A list holding dictionaries read here: the entry keeps copies it owns, as it
                // would of any objects among the atoms, and the ones read here go.
                dictionary_appendatoms_flags(d, key, long(values.size()), values.data(), DICTIONARY_FLAG_CLONE);
                // Must come after the store, which clones from these objects.
                for (t_object* o : made) object_free(o);
            }
        }
        // Reaching this point while braced means the atoms ran out before the "}".
        if (braced) {
            error = "a \"{\" is not closed";
            object_free(d);
            return nullptr;
        }
        return d;
    }
};

// The reverse of AtomReader, appending to out so that nested dictionaries land in place between
// their braces. String objects become symbols and an inner list is spliced in flat: a key a
// holding 1 and the list 2 3 gives "a: 1 2 3", so that grouping isn't restored when the atoms are
// read back.
void to_atoms(t_dictionary* d, std::vector<t_atom>& out) {
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(d, &n, &keys);
    for (long k = 0; k < n; ++k) {
        t_atom a;
        atom_setsym(&a, gensym((std::string(keys[k]->s_name) + ":").c_str()));
        out.push_back(a);
        long ac = 0;
        t_atom* av = nullptr;
        // The key atom is already out, so a key whose value can't be read stands there without
        // values.
        if (dictionary_getatoms(d, keys[k], &ac, &av) != KEL_ERR_NONE) continue;
        for (long i = 0; i < ac; ++i) {
            if (av[i].a_type == A_OBJ && object_isdictionary(av[i].a_w.w_obj)) {
                atom_setsym(&a, gensym("{"));
                out.push_back(a);
                to_atoms(reinterpret_cast<t_dictionary*>(av[i].a_w.w_obj), out);
                atom_setsym(&a, gensym("}"));
                out.push_back(a);
            } else if (av[i].a_type == A_OBJ && object_isstring(av[i].a_w.w_obj)) {
                atom_setsym(&a, gensym(string_getptr(reinterpret_cast<t_string*>(av[i].a_w.w_obj))));
                out.push_back(a);
            } else if (av[i].a_type == A_OBJ && object_isatomarray(av[i].a_w.w_obj)) {
                long m = 0;
                t_atom* items = nullptr;
                atomarray_getatoms(reinterpret_cast<t_atomarray*>(av[i].a_w.w_obj), &m, &items);
                out.insert(out.end(), items, items + m);
            } else {
                out.push_back(av[i]);
            }
        }
    }
    if (keys) dictionary_freekeys(d, n, keys);
}

} // namespace

t_kel_err dictobj_dictionaryfromatoms(t_dictionary** d, long ac, t_atom* av) {
    if (!d) return KEL_ERR_NULLPTR;
    *d = nullptr;
    // A negative count is read as no atoms, which gives an empty dictionary and success.
    AtomReader r{ac < 0 ? 0 : ac, av, 0, {}};
    *d = r.dictionary(false);
    if (!*d) {
        error("dictionary: %s", r.error.c_str());
        return KEL_ERR_GENERIC;
    }
    return KEL_ERR_NONE;
}

t_kel_err dictobj_dictionarytoatoms(t_dictionary* d, long* ac, t_atom** av) {
    if (!d || !ac || !av) return KEL_ERR_NULLPTR;
    std::vector<t_atom> out;
    to_atoms(d, out);
    *ac = 0;
    *av = nullptr;
    return copyatoms(long(out.size()), out.data(), ac, av);
}

t_kel_err dictobj_dictionaryfromstring(t_dictionary** d, const char* str, long str_is_already_json, char* errorstring) {
    if (errorstring) errorstring[0] = 0;
    if (!d || !str) return KEL_ERR_NULLPTR;
    *d = nullptr;
    if (str_is_already_json) {
        t_jsonreader* reader = jsonreader_new();
        if (!reader) return KEL_ERR_OUTOFMEM;
        jsonreader_requireobject(reader, 1);
        t_atom result;
        // Preset to a null object so that the check after parsing finds null, not a stray value,
        // if the reader leaves the atom alone.
        atom_setobj(&result, nullptr);
        t_kel_err err = jsonreader_parse(reader, str, &result);
        if (err) {
            if (errorstring) jsonreader_errorstring(reader, str, errorstring);
        } else if (t_object* o = static_cast<t_object*>(atom_getobj(&result)); o && object_isdictionary(o)) {
            *d = reinterpret_cast<t_dictionary*>(o);
        } else {
            // Text that parses to some other object is released here, since the caller only ever
            // receives a dictionary.
            if (o) object_free(o);
            set_error(errorstring, "the text is not a dictionary");
            err = KEL_ERR_GENERIC;
        }
        object_free(reader);
        return err;
    }
    long ac = 0;
    t_atom* av = nullptr;
    if (atom_setparse(&ac, &av, str) != KEL_ERR_NONE) {
        set_error(errorstring, "the text can't be read as atoms");
        return KEL_ERR_GENERIC;
    }
    AtomReader r{ac, av, 0, {}};
    *d = r.dictionary(false);
    // The atoms can go before the error is reported because the reader's message is a string of
    // its own.
    sysmem_freeptr(av);
    if (!*d) {
        // The message is passed as an argument, not as the format, since it quotes the user's text
        // and may contain a percent sign.
        set_error(errorstring, "%s", r.error.c_str());
        return KEL_ERR_GENERIC;
    }
    return KEL_ERR_NONE;
}

t_kel_err dictobj_jsonfromstring(long* jsonsize, char** json, const char* str, char* error) {
    if (!json || !str) return KEL_ERR_NULLPTR;
    *json = nullptr;
    t_dictionary* d = nullptr;
    t_kel_err err = dictobj_dictionaryfromstring(&d, str, 0, error);
    if (err) return err;
    t_jsonwriter* w = jsonwriter_new();
    t_handle h = nullptr;
    if (!w || jsonwriter_writedictionary(w, d) != KEL_ERR_NONE || jsonwriter_getoutput(w, &h) != KEL_ERR_NONE || !h) {
        if (w) object_free(w);
        object_free(d);
        set_error(error, "the dictionary can't be written as JSON");
        return KEL_ERR_GENERIC;
    }
    // The text is copied out before the writer is freed, so the caller's block doesn't depend on
    // it. The reported size leaves out the closing zero: 10 characters give a size of 10 in a
    // block of 11 bytes.
    size_t n = std::strlen(*h);
    *json = static_cast<char*>(sysmem_newptr(long(n) + 1));
    if (*json) std::memcpy(*json, *h, n + 1);
    if (jsonsize) *jsonsize = long(n);
    object_free(w);
    object_free(d);
    return *json ? KEL_ERR_NONE : KEL_ERR_OUTOFMEM;
}

// ---- dictionaries through outlets ----

long dictobj_atom_safety(t_atom* a) {
    // Atoms that aren't objects, and object atoms holding null, pass unchanged.
    if (!a || a->a_type != A_OBJ || !a->a_w.w_obj) return 0;
    t_object* o = a->a_w.w_obj;
    if (object_isdictionary(o)) {
        // Travels by name: the one registered, else a new name for it.
        t_symbol* name = dictobj_namefromptr(reinterpret_cast<t_dictionary*>(o));
        if (!name) {
            name = nullptr;
            dictobj_register(reinterpret_cast<t_dictionary*>(o), &name);
        }
        atom_setsym(a, name ? name : gensym(""));
        return 1;
    }
    if (object_isstring(o)) {
        atom_setsym(a, gensym(string_getptr(reinterpret_cast<t_string*>(o))));
        return 1;
    }
    // No other object may leave as a pointer.
    atom_setsym(a, gensym(""));
    return 1;
}

void* dictobj_outlet_atoms(void* outlet, long ac, t_atom* av) {
    if (!outlet || ac <= 0 || !av) return nullptr;
    // The replacing is done on a copy, so the caller's atoms keep their objects.
    std::vector<t_atom> safe(av, av + ac);
    bool dictionary = false;
    for (t_atom& a : safe) {
        // Has to be noted before the next call, which turns the object into a symbol and leaves no
        // trace of its kind.
        if (a.a_type == A_OBJ && a.a_w.w_obj && object_isdictionary(a.a_w.w_obj)) dictionary = true;
        dictobj_atom_safety(&a);
    }
    // One dictionary goes out as "dictionary name", as dictionaries travel.
    if (dictionary && ac == 1) return outlet_anything(outlet, gensym("dictionary"), 1, safe.data());
    // The outlet's count is a short, so atoms past 32767 are dropped. A dictionary among several
    // atoms goes out as just its name within the list.
    return outlet_atoms(outlet, short(std::min<size_t>(safe.size(), 32767)), safe.data());
}

namespace {
// Integers and floats count as one kind, so 1 matches 2.5 but not a symbol. Objects are told apart
// only as dictionary, atom array or other.
bool same_kind(const t_atom& a, const t_atom& b) {
    bool an = a.a_type == A_LONG || a.a_type == A_FLOAT, bn = b.a_type == A_LONG || b.a_type == A_FLOAT;
    if (an || bn) return an && bn;
    if (a.a_type != b.a_type) return false;
    if (a.a_type != A_OBJ) return true;
    return object_isdictionary(a.a_w.w_obj) == object_isdictionary(b.a_w.w_obj) &&
           object_isatomarray(a.a_w.w_obj) == object_isatomarray(b.a_w.w_obj);
}
} // namespace

// Checks from the schema's side only, so extra keys in the candidate don't matter. A schema with
// a: 1 accepts a: 2.5 b: x, but refuses a: 1 2 because the counts differ.
long dictobj_validate(const t_dictionary* schema, const t_dictionary* candidate) {
    if (!schema || !candidate) return 0;
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys(schema, &n, &keys);
    bool ok = true;
    for (long k = 0; ok && k < n; ++k) {
        long sa = 0, ca = 0;
        t_atom *sv = nullptr, *cv = nullptr;
        if (dictionary_getatoms(schema, keys[k], &sa, &sv) != KEL_ERR_NONE ||
            dictionary_getatoms(candidate, keys[k], &ca, &cv) != KEL_ERR_NONE) {
            ok = false;
            break;
        }
        if (sa == 0) continue;   // any value
        if (sa != ca) {
            ok = false;
            break;
        }
        for (long i = 0; ok && i < sa; ++i) {
            ok = same_kind(sv[i], cv[i]);
            // same_kind has just shown that the candidate's atom is a dictionary too, which makes
            // the second cast below valid.
            if (ok && sv[i].a_type == A_OBJ && object_isdictionary(sv[i].a_w.w_obj))
                ok = dictobj_validate(reinterpret_cast<t_dictionary*>(sv[i].a_w.w_obj),
                                      reinterpret_cast<t_dictionary*>(cv[i].a_w.w_obj)) != 0;
        }
    }
    // The loops leave by break rather than return so that the keys are freed on failure as well.
    if (keys) dictionary_freekeys(const_cast<t_dictionary*>(schema), n, keys);
    return ok ? 1 : 0;
}

// ---- attributes and prototypes ----

t_dictionary* object_dictionary_fromnewargs(long ac, t_atom* av) {
    // A dictionary found in the arguments is cloned, so the caller owns the result either way and
    // can change it without touching the original.
    if (t_dictionary* d = object_dictionaryarg(ac, av)) return dictionary_clone(d);
    t_dictionary* d = dictionary_new();
    if (d) attr_args_dictionary(d, short(std::min(ac, 32767L)), av);
    return d;
}

t_kel_err attr_dictionary_check(void* x, t_dictionary* d) {
    if (!x || !d) return KEL_ERR_NULLPTR;
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(d, &n, &keys);
    for (long k = 0; k < n; ++k) {
        t_attr* a = object_attr_get(x, keys[k]);
        if (!a || (a->flags & ATTR_FLAGS_BOX) || !attr_usercanset(a)) continue;
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(d, keys[k], &ac, &av) != KEL_ERR_NONE) continue;
        // Only values that differ are set, so unchanged attributes send no notices.
        long cc = 0;
        t_atom* cv = nullptr;
        // A failed read or a different count already means different. Otherwise the atoms are
        // compared pairwise, and one mismatch sets the whole list: current 1 2 against an entry of
        // 1 3 sets both values.
        bool same = object_attr_getvalueof(x, keys[k], &cc, &cv) == KEL_ERR_NONE && cc == ac;
        for (long i = 0; same && i < ac; ++i) same = atom_equal(cv + i, av + i) != 0;
        // The current value was read into a block of its own and is freed on each pass, whereas av
        // comes from the dictionary's entry and is left alone.
        sysmem_freeptr(cv);
        if (!same) object_attr_setvalueof(x, keys[k], ac, av);
    }
    if (keys) dictionary_freekeys(d, n, keys);
    return KEL_ERR_NONE;
}

t_dictionary* class_buildprototype(t_class* c) {
    if (!c) return nullptr;
    // The class's own prototype (kept with it), filled from its attributes' defaults.
    t_dictionary* d = dictionary_prototypefromclass(c);
    if (!d) return nullptr;
    long n = 0;
    t_symbol** names = nullptr;
    // If the names can't be listed, the prototype is still returned, just without the defaults
    // being filled in.
    if (class_attr_getnames(c, &n, &names) != KEL_ERR_NONE) return d;
    t_symbol* const defaultname = gensym("defaultname");
    t_symbol* const dflt = gensym("default");
    // An attribute's value of an attribute-attribute it lacks is only a failed look-up: asked
    // first whether it has one, most of a patcher's two hundred attributes cost no reading.
    auto value = [c](t_symbol* name, t_symbol* aa, long* ac, t_atom** av) {
        // The result must also hold at least one atom, so an empty default counts as none. The
        // caller frees *av even when this answers false.
        return kel_class_attr_attr_has(c, name, aa) && class_attr_attr_getvalueof(c, name, aa, ac, av) == KEL_ERR_NONE &&
               *ac > 0;
    };
    for (long i = 0; i < n; ++i) {
        long ac = 0;
        t_atom* av = nullptr;
        // A named default: the class's own value, and the defaults learn of the attribute.
        if (value(names[i], defaultname, &ac, &av)) {
            dictionary_appendatoms(d, names[i], ac, av);
            if (data_hooks()->named_default_found) data_hooks()->named_default_found(c, class_attr_get(c, names[i]));
        } else {
            // Whatever the failed attempt left is freed and both variables reset, so the second
            // attempt starts clean and the single free below covers whichever one ran last.
            sysmem_freeptr(av);
            av = nullptr;
            ac = 0;
            if (value(names[i], dflt, &ac, &av)) dictionary_appendatoms(d, names[i], ac, av);
        }
        sysmem_freeptr(av);
    }
    sysmem_freeptr(names);
    // The dictionary stays with the class, so callers must not free it. Each call goes through the
    // attributes again and stores their defaults anew.
    return d;
}

t_dictionary* class_cloneprototype(t_class* c) {
    // Building first means the copy has the attribute defaults even if no one has asked for the
    // prototype before. The copy belongs to the caller.
    t_dictionary* d = class_buildprototype(c);
    return d ? dictionary_clone(d) : nullptr;
}
