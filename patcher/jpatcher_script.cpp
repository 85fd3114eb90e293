// Scripting by name: the "script" message, the scripting-name upkeep that keeps
// names unique, and resolution of names and paths of names into boxes and patchers.
#include "patcher/kel_patcherwalk.h"
#include "patcher/patcher_impl.h"

#include "data/dictionary.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace kelpatch;

namespace {

// Finds boxes and patchers by name and runs text commands on them. A script message loses its
// optional hidden prefix, is matched against a chain of command words, has its argument types
// checked, and is then handed to a helper or carried out in place. The commands look names up in
// one patcher, while the resolvers split a path at its colons and walk from patcher to patcher.
// Creation from text turns the text into atoms, the atoms into a box dictionary, and passes that
// to the patcher's newobject.
t_symbol* sym(const char* s) { return gensym(s); }

// The empty symbol counts as no name, so lookups refuse it just as they refuse null.
bool is_name(t_symbol* s) { return s && s != names().empty; }

// The whole of the atoms as one line of text (quotes where a word needs them).
std::string atoms_text(long ac, const t_atom* av) {
    // Zero atoms give an empty string, so callers can pass whatever follows a fixed prefix without
    // a check of their own.
    if (ac <= 0 || !av) return {};
    long size = 0;
    char* text = nullptr;
    std::string out;
    // The text buffer is owned here once the call fills it, so it is copied and then freed, even
    // if the call failed after allocating.
    if (atom_gettext(ac, av, &size, &text, 0) == KEL_ERR_NONE && text) out = text;
    if (text) sysmem_freeptr(text);
    return out;
}

// The object that a box's subpatcher call gives, by index (patchers give themselves).
t_jpatcher* object_subpatcher_of(t_object* o, long index) {
    if (!o || !object_valid(o)) return nullptr;
    // A patcher has no instances to choose from: index 0 gives the patcher itself, index 1 gives
    // null.
    if (jpatcher_is_patcher(o)) return index == 0 ? (t_jpatcher*)o : nullptr;
    long i = index;
    void* r = object_subpatcher(o, &i, nullptr);
    return r && jpatcher_is_patcher(r) ? (t_jpatcher*)r : nullptr;
}

t_rect patching_rect(t_jbox* b) {
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(b, &r);
    return r;
}

} // namespace

// ---- argument checks and messages to boxes ----

KEL_API long jpatcher_script_validate_args(long ac, const t_atom* av, long nkinds, const long* kinds) {
    // Too few arguments fail and extra ones pass. With kinds 3 and 1, "a 5 x" is accepted, but "a
    // 5." is not, since a float isn't taken for a long.
    if (ac < nkinds || (nkinds > 0 && !av)) return 0;
    for (long i = 0; i < nkinds; i++) {
        long want = kinds[i];
        long type = av[i].a_type;
        // Kinds are 1 for a long, 2 for a float and 3 for a symbol; another number accepts
        // whatever type stands at its place.
        if ((want == 1 && type != A_LONG) || (want == 2 && type != A_FLOAT) || (want == 3 && type != A_SYM)) return 0;
    }
    return 1;
}

// A leading symbol is the selector and the rest its arguments. A leading number is data, and the
// count picks the selector: 5 alone goes out as int, 5 6 as list with both atoms. The target's own
// result is dropped, so 0 says no more than that a message was sent.
KEL_API t_kel_err jpatcher_sendmessage(t_object* target, long ac, t_atom* av) {
    if (!target || ac <= 0 || !av) return -1;
    if (av[0].a_type == A_SYM) {
        object_method_typed(target, av[0].a_w.w_sym, ac - 1, av + 1, nullptr);
    } else if (av[0].a_type == A_LONG) {
        object_method_typed(target, ac == 1 ? gensym("int") : gensym("list"), ac, av, nullptr);
    } else if (av[0].a_type == A_FLOAT) {
        object_method_typed(target, ac == 1 ? gensym("float") : gensym("list"), ac, av, nullptr);
    } else {
        return -1;
    }
    return 0;
}

// ---- names ----

KEL_API t_symbol* jpatcher_uniqueboxname(t_jpatcher* p, t_symbol* name) {
    if (!p || !name) return name;
    if (!jpatcher_getnamedbox(p, name)) return name;
    // Built at full length: a cut name would be the same for every number.
    for (long i = 1;; i++) {
        // With pad and pad[1] taken, the loop ends at pad[2]. The number goes after the name as
        // given, so a taken pad[1] becomes pad[1][1]. Nothing is reserved: the caller must set the
        // name on its box before asking again, or two boxes get the same answer.
        t_symbol* s = gensym((std::string(name->s_name) + "[" + std::to_string(i) + "]").c_str());
        if (!jpatcher_getnamedbox(p, s)) return s;
    }
}

KEL_API t_kel_err jpatcher_forceboxname(t_jpatcher* p, t_jbox* b, t_symbol* name) {
    if (!p || !b) return -1;
    if (is_name(name)) {
        t_jbox* other = jpatcher_getnamedbox(p, name);
        // The present holder gives up the name first, so that it is free when b takes it. If b is
        // the holder, nothing needs clearing.
        if (other && other != b) jbox_set_varname(other, names().empty);
    }
    return jbox_set_varname(b, name);
}

// The caller owns the array and frees it with sysmem_freeptr. An empty table is a success with
// count 0 and a null array, so test the count and not just the return code.
KEL_API t_kel_err jpatcher_getboxnames(t_jpatcher* p, long* count, t_symbol*** out) {
    if (!p || !count || !out) return -1;
    const auto& table = impl(p)->varnames;
    *count = (long)table.size();
    *out = nullptr;
    if (table.empty()) return 0;
    *out = (t_symbol**)sysmem_newptr((long)(table.size() * sizeof(t_symbol*)));
    // The count was set above, so a failed allocation has to reset it, or a caller could walk a
    // null array.
    if (!*out) {
        *count = 0;
        return -1;
    }
    long i = 0;
    for (const auto& kv : table) (*out)[i++] = kv.first;
    return 0;
}

KEL_API t_kel_err jpatcher_addpvar(t_jpatcher* p, t_object* pvar) {
    if (!p || !p->impl || !pvar) return -1;
    auto& v = impl(p)->views_state().pvars;
    // Adding the same object twice keeps one entry.
    if (std::find(v.begin(), v.end(), pvar) == v.end()) v.push_back(pvar);
    return 0;
}

// Without a view state this fails with -1, but an object that isn't in the list is no error and
// gives 0.
KEL_API t_kel_err jpatcher_deletepvar(t_jpatcher* p, t_object* pvar) {
    if (!p || !p->impl || !impl(p)->viewstate) return -1;
    auto& v = impl(p)->viewstate->pvars;
    v.erase(std::remove(v.begin(), v.end(), pvar), v.end());
    return 0;
}

// Hands out the vector's own storage, not a copy: don't free it, and don't keep it across
// jpatcher_addpvar or jpatcher_deletepvar, which may move or shift the entries. The count comes
// back even when out is null.
KEL_API long jpatcher_getpvars(t_jpatcher* p, t_object*** out) {
    if (out) *out = nullptr;
    if (!p || !p->impl || !impl(p)->viewstate || impl(p)->viewstate->pvars.empty()) return 0;
    auto& v = impl(p)->viewstate->pvars;
    if (out) *out = v.data();
    return (long)v.size();
}

// ---- creating boxes from text ----

KEL_API t_object* newobject_fromdictionary(t_jpatcher* p, t_dictionary* d) {
    if (!p || !d) return nullptr;
    t_atom a, rv;
    // The dictionary travels as a single object atom and isn't freed here, so the caller still has
    // to deal with it.
    atom_setobj(&a, d);
    atom_setobj(&rv, nullptr);
    if (jpatcher_newobject(p, nullptr, 1, &a, &rv) != KEL_ERR_NONE) return nullptr;
    return rv.a_type == A_OBJ ? rv.a_w.w_obj : nullptr;
}

// Attribute text ("@kelclass newobj @text ..."): a leading class word stands for "@kelclass".
static t_object* newobject_fromtext(t_jpatcher* p, const char* text) {
    if (!p || !text) return nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    if (text_toatoms(text, &ac, &av) != KEL_ERR_NONE || ac <= 0) {
        // A failed parse or an empty result may still have left an array behind.
        if (av) sysmem_freeptr(av);
        return nullptr;
    }
    t_dictionary* box = dictionary_new();
    // The count is passed as a short, so it is capped at 32767 instead of wrapping to a negative
    // number.
    attr_args_dictionary(box, (short)(ac > 32767 ? 32767 : ac), av);
    // An explicit @kelclass wins over the leading word. "toggle @varname a" gains the class
    // toggle, while text that starts with "@" gains none.
    if (!dictionary_hasentry(box, names().kelclass) && av[0].a_type == A_SYM && av[0].a_w.w_sym->s_name[0] != '@')
        dictionary_appendsym(box, names().kelclass, av[0].a_w.w_sym);
    // The test above still reads av[0], so the atoms can't be freed any earlier.
    sysmem_freeptr(av);
    t_dictionary* d = dictionary_new();
    dictionary_appenddictionary(d, names().box_key, (t_object*)box);
    t_object* made = newobject_fromdictionary(p, d);
    // d merely carries the attributes to the patcher and is freed whether or not a box was made.
    object_free(d);
    return made;
}

KEL_API t_object* newobject_fromboxtext(t_jpatcher* p, const char* text) { return newobject_fromtext(p, text); }

// The formatted text has to fit a 4096-byte buffer with its terminator: 4095 characters are kept.
// newobject_fromboxtext has no such limit.
KEL_API t_object* newobject_sprintf(t_jpatcher* p, const char* fmt, ...) {
    if (!p || !fmt) return nullptr;
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return newobject_fromtext(p, buf);
}

// ---- resolution ----

KEL_API long jpatcher_namepath_symarray_new(t_symbol* name, t_symbol*** out) {
    if (out) *out = nullptr;
    if (!name || !out) return 0;
    std::vector<t_symbol*> parts;
    const char* s = name->s_name;
    // A leading colon stands for the global marker: ":main:pad" gives global, main, pad, whereas
    // "main:pad" gives main, pad.
    if (*s == ':') parts.push_back(gensym("global"));
    std::string part;
    for (const char* c = s;; c++) {
        if (*c == ':' || *c == 0) {
            // Empty pieces are skipped, so "a::b" reads like "a:b" and a trailing colon changes
            // nothing.
            if (!part.empty()) {
                // A part may have 511 characters and a path 255 parts, the global marker included.
                // Going over fails the whole path instead of cutting it, since a cut name could
                // match some other box.
                if (part.size() > 511 || parts.size() >= 255) return 0;
                parts.push_back(gensym(part.c_str()));
                part.clear();
            }
            // The end of the text is treated as a separator first, so the last part is stored
            // before the loop ends.
            if (*c == 0) break;
        } else {
            part += *c;
        }
    }
    if (parts.empty()) return 0;
    *out = (t_symbol**)sysmem_newptrclear((long)((parts.size() + 1) * sizeof(t_symbol*)));
    if (!*out) return 0;
    // The cleared array has one slot more than there are parts, which leaves the closing null that
    // jpatcher_resolvebox_symarray_ex counts up to. The caller frees the array.
    for (size_t i = 0; i < parts.size(); i++) (*out)[i] = parts[i];
    return (long)parts.size();
}

// The whole name is tried first, so a box really called synth.2 wins over instance 2 of synth. If
// the base box holds something other than a poly~, the box is still returned, with a null
// instance.
KEL_API t_jbox* jpatcher_getnamedbox_ex(t_jpatcher* p, t_symbol* name, t_jpatcher** instance) {
    if (instance) *instance = nullptr;
    if (!p || !is_name(name)) return nullptr;
    if (t_jbox* b = jpatcher_getnamedbox(p, name)) return b;
    // base.N names instance N of the poly~ box called base.
    const char* s = name->s_name;
    const char* dot = std::strrchr(s, '.');
    if (!dot || !dot[1] || (size_t)(dot - s) > 255 || dot == s) return nullptr;
    // Digits alone are accepted, as atol would read "2b" as 2.
    for (const char* c = dot + 1; *c; c++)
        if (*c < '0' || *c > '9') return nullptr;
    long n = std::atol(dot + 1);
    if (n <= 0) return nullptr;
    t_jbox* b = jpatcher_getnamedbox(p, gensym(std::string(s, dot).c_str()));
    if (!b) return nullptr;
    // Names count instances from 1 and object_subpatcher_of from 0, so synth.3 asks for index 2.
    if (b->object && object_classname(b->object) == gensym("poly~") && instance)
        *instance = object_subpatcher_of(b->object, n - 1);
    return b;
}

// A box that holds a patcher directly gives that patcher for any index, whereas
// object_subpatcher_of gives null for a patcher above index 0.
KEL_API t_jpatcher* jpatcher_subpatcherfrombox_withindex(t_jbox* b, long index) {
    if (!b || !b->object) return nullptr;
    if (jpatcher_is_patcher(b->object)) return (t_jpatcher*)b->object;
    return object_subpatcher_of(b->object, index);
}

// A patcher without a parent may belong to a poly~. Its associated object is then asked for the
// parent, so "parent" in a path climbs out of an instance too.
static t_jpatcher* parent_for_path(t_jpatcher* p) {
    if (t_jpatcher* parent = jpatcher_getparentpatcher(p)) return parent;
    t_object* assoc = (t_object*)object_method(p, gensym("getassoc"));
    if (assoc && object_valid(assoc) && object_classname(assoc) == gensym("poly~")) {
        method m = object_getmethod(assoc, gensym("parentpatcher"));
        if (m) {
            void* r = ((void* (*)(t_object*))m)(assoc);
            if (r && jpatcher_is_patcher(r)) return (t_jpatcher*)r;
        }
    }
    return nullptr;
}

// Enters a patcher for the parts before the last, then looks up the last one there: sub, pad gives
// the box pad inside sub. Outputs are written on some ways out and not cleared here, so the caller
// sets them to null first, as jpatcher_resolvebox_ex does.
KEL_API t_jbox* jpatcher_resolvebox_symarray_ex(t_jpatcher* p, t_symbol** parts, t_symbol** attr,
                                                t_jpatcher** patcher_out) {
    if (!p || !parts || !parts[0]) return nullptr;
    long n = 0;
    while (parts[n]) n++;
    t_jpatcher* cur = p;
    for (long i = 0; i < n - 1; i++) {
        t_symbol* part = parts[i];
        // Before the last place, "parent" is taken ahead of box names, so a path can't enter a box
        // of that name. In the last place a box called parent wins.
        if (part == gensym("parent")) {
            cur = parent_for_path(cur);
        } else if (part == gensym("global") && i == 0) {
            t_jpatcher* found = nullptr;
            t_object* tab = (t_object*)object_findregistered(names().nobox, gensym("__pattr_marker_tab"));
            if (tab && parts[i + 1]) {
                t_object* o = nullptr;
                hashtab_lookup((t_hashtab*)tab, parts[i + 1], &o);
                if (o && jpatcher_is_patcher(o)) found = (t_jpatcher*)o;
            }
            // For global, main the patcher itself is the answer: it goes out through patcher_out,
            // with no box. For global, main, pad, n is 3, so the walk goes on to pad.
            if (i + 1 == n - 1) {
                if (patcher_out) *patcher_out = found;
                return nullptr;
            }
            cur = found;
            // The part after global was used as the table key, so it is stepped over.
            i++;
        } else {
            t_jpatcher* inst = nullptr;
            t_jbox* b = jpatcher_getnamedbox_ex(cur, part, &inst);
            if (!b) return nullptr;
            t_jpatcher* next = inst ? inst : jpatcher_subpatcherfrombox_withindex(b, 0);
            // A box without a subpatcher can still end a path if the last part is one of its
            // attributes: "dial:size" gives the box dial and sets attr to size. This holds at the
            // second last part and no earlier.
            if (!next && i == n - 2 && b->object && object_attr_get(b->object, parts[n - 1])) {
                if (attr) *attr = parts[n - 1];
                if (patcher_out) *patcher_out = cur;
                return b;
            }
            cur = next;
        }
        // A step that leads nowhere stops here, before the next lookup gets a null patcher.
        if (!cur) return nullptr;
    }
    t_jpatcher* inst = nullptr;
    t_jbox* b = jpatcher_getnamedbox_ex(cur, parts[n - 1], &inst);
    if (b) {
        // For a last part such as synth.2 this is the instance, not the patcher that holds the
        // box.
        if (patcher_out) *patcher_out = inst ? inst : cur;
        return b;
    }
    if (parts[n - 1] == gensym("parent") && patcher_out) *patcher_out = parent_for_path(cur);
    return nullptr;
}

// The whole text is tried as one box name before it is split, so a box with a colon in its name is
// still found. A null return with patcher_out set means that the path named a patcher and not a
// box.
KEL_API t_jbox* jpatcher_resolvebox_ex(t_jpatcher* p, t_symbol* name, t_symbol** attr, t_jpatcher** patcher_out) {
    if (attr) *attr = nullptr;
    if (patcher_out) *patcher_out = nullptr;
    if (!p || !is_name(name)) return nullptr;
    if (t_jbox* b = jpatcher_getnamedbox(p, name)) {
        if (patcher_out) *patcher_out = p;
        return b;
    }
    t_symbol** parts = nullptr;
    if (jpatcher_namepath_symarray_new(name, &parts) <= 0) return nullptr;
    t_jbox* b = jpatcher_resolvebox_symarray_ex(p, parts, attr, patcher_out);
    sysmem_freeptr(parts);
    return b;
}

KEL_API t_jbox* jpatcher_resolvebox(t_jpatcher* p, t_symbol* name, t_symbol** attr) {
    return jpatcher_resolvebox_ex(p, name, attr, nullptr);
}

// Null means either that no box was found or that the box holds no object.
KEL_API t_object* jpatcher_resolveobj(t_jpatcher* p, t_symbol* name, t_symbol** attr) {
    t_jbox* b = jpatcher_resolvebox(p, name, attr);
    return b ? b->object : nullptr;
}

KEL_API t_jpatcher* jpatcher_resolvepatcher(t_jpatcher* p, t_symbol* name) {
    if (!p || !is_name(name)) return nullptr;
    t_jpatcher* inst = nullptr;
    if (t_jbox* b = jpatcher_getnamedbox_ex(p, name, &inst)) return inst ? inst : jpatcher_subpatcherfrombox_withindex(b, 0);
    t_jpatcher* where = nullptr;
    t_jbox* b = jpatcher_resolvebox_ex(p, name, nullptr, &where);
    // Without a box, where holds the patcher that the path itself named, as with "parent" or
    // "global:main". With a box, where may be the patcher around it, so the box's own subpatcher
    // is returned instead.
    return b ? jpatcher_subpatcherfrombox_withindex(b, 0) : where;
}

// Stricter than jpatcher_getnamedbox_ex: for obj-4.2 the box obj-4 must hold a poly~ and instance
// 2 must exist, or the result is null.
KEL_API t_jbox* jpatcher_getboxfromid_ex(t_jpatcher* p, t_symbol* id, t_jpatcher** instance) {
    if (instance) *instance = nullptr;
    if (!p || !is_name(id)) return nullptr;
    if (t_jbox* b = jpatcher_getboxfromid(p, id)) return b;
    const char* s = id->s_name;
    const char* dot = std::strrchr(s, '.');
    if (!dot || !dot[1] || dot == s || (size_t)(dot - s) > 255) return nullptr;
    for (const char* c = dot + 1; *c; c++)
        if (*c < '0' || *c > '9') return nullptr;
    long n = std::atol(dot + 1);
    t_jbox* b = n > 0 ? jpatcher_getboxfromid(p, gensym(std::string(s, dot).c_str())) : nullptr;
    if (!b || !b->object || object_classname(b->object) != gensym("poly~")) return nullptr;
    t_jpatcher* in = object_subpatcher_of(b->object, n - 1);
    if (!in) return nullptr;
    if (instance) *instance = in;
    return b;
}

// Walks by id: "obj-3:obj-7" enters the subpatcher of obj-3 and gives obj-7 there. The words
// parent and global have no special meaning here and are looked up as ids.
KEL_API t_jbox* jpatcher_resolvebox_boxpath(t_jpatcher* p, t_symbol* path) {
    if (!p || !is_name(path)) return nullptr;
    if (t_jbox* b = jpatcher_getboxfromid(p, path)) return b;
    t_symbol** parts = nullptr;
    long n = jpatcher_namepath_symarray_new(path, &parts);
    if (n <= 0) return nullptr;
    t_jpatcher* cur = p;
    t_jbox* found = nullptr;
    // A step without a patcher ends the loop, and found is set at the last part alone, so a broken
    // path gives null and still reaches the free below.
    for (long i = 0; cur && i < n; i++) {
        t_jpatcher* inst = nullptr;
        t_jbox* b = jpatcher_getboxfromid_ex(cur, parts[i], &inst);
        if (i == n - 1) found = b;
        else cur = b ? (inst ? inst : jpatcher_subpatcherfrombox_withindex(b, 0)) : nullptr;
    }
    sysmem_freeptr(parts);
    return found;
}

KEL_API t_object* jpatcher_resolveobj_boxpath(t_jpatcher* p, t_symbol* path) {
    t_jbox* b = jpatcher_resolvebox_boxpath(p, path);
    return b ? b->object : nullptr;
}

// ---- the "script" message ----

namespace {

// Searches this patcher by plain name; paths and the base.N form aren't resolved for script
// commands.
t_jbox* named(t_jpatcher* p, const t_atom& a) { return a.a_type == A_SYM ? jpatcher_getnamedbox(p, a.a_w.w_sym) : nullptr; }

// Whether the box's stored text is exactly the class name and the arguments.
bool box_text_matches(t_jbox* b, t_symbol* cls, long ac, const t_atom* av) {
    t_symbol* text = jbox_get_text(b);
    long tc = 0;
    t_atom* tv = nullptr;
    if (!text || atom_setparse(&tc, &tv, text->s_name) != KEL_ERR_NONE) return false;
    bool same = tc == ac + 1 && tv[0].a_type == A_SYM && tv[0].a_w.w_sym == cls;
    for (long i = 0; same && i < ac; i++) {
        const t_atom& x = tv[i + 1];
        const t_atom& y = av[i];
        // Type and stored bits must both agree, so 500 doesn't match 500. and symbols compare by
        // pointer.
        same = x.a_type == y.a_type && std::memcmp(&x.a_w, &y.a_w, sizeof x.a_w) == 0;
    }
    if (tv) sysmem_freeptr(tv);
    return same;
}

t_symbol* box_classname(t_jbox* b) { return b->object ? object_classname(b->object) : nullptr; }

bool check(long ac, const t_atom* av, std::initializer_list<long> kinds) {
    return jpatcher_script_validate_args(ac, av, (long)kinds.size(), kinds.begin()) != 0;
}

void script_connect(t_jpatcher* p, long ac, t_atom* av, bool hidden, bool colored) {
    t_jbox* src = named(p, av[0]);
    t_jbox* dst = named(p, av[2]);
    long outlet = (long)av[1].a_w.w_long, inlet = (long)av[3].a_w.w_long;
    if (src && dst && outlet >= 0 && inlet >= 0 && jbox_outletcanconnecttoinlet(dst, src, outlet, inlet)) {
        t_atom args[5];
        atom_setobj(args, src);
        atom_setlong(args + 1, outlet);
        atom_setobj(args + 2, dst);
        atom_setlong(args + 3, inlet);
        long n = 4;
        // There is one optional fifth atom, so a colour takes the place of the hidden mark when
        // both are asked for.
        if (colored) atom_setlong(args + n++, (t_atom_long)av[4].a_w.w_long);
        else if (hidden) atom_setlong(args + n++, -1);
        if (jpatcher_connect(p, nullptr, n, args) != KEL_ERR_NONE) return;
        void* o = jbox_getoutlet(src, outlet);
        if (!o) error("script connect: NULL outlet returned");
        else outlet_notify(o);
        return;
    }
    // No complaint is posted if the cord already exists, so repeating a connect stays quiet.
    if (!jpatcher_getpatchline(p, src, outlet, dst, inlet))
        post("script connect: can't make connection (%s %ld -> %s %ld)", av[0].a_w.w_sym->s_name, outlet,
             av[2].a_w.w_sym->s_name, inlet);
}

void script_new(t_jpatcher* p, long ac, t_atom* av, bool hidden) {
    t_symbol* name = av[0].a_w.w_sym;
    Binding bindP(names().pound_P, p);
    // Cleared so that a box left by an earlier message can't pass for the result of this one.
    p->newest = nullptr;
    t_atom rv;
    atom_setobj(&rv, nullptr);
    object_method_typed(p, av[1].a_w.w_sym, ac - 2, av + 2, &rv);
    // The creating message may return the object or just leave it in newest; the returned one is
    // preferred.
    t_object* made = rv.a_type == A_OBJ && rv.a_w.w_obj ? rv.a_w.w_obj : (t_object*)p->newest;
    t_jbox* b = made && object_valid(made) ? jpatcher_getjboxfromobj(p, made) : nullptr;
    if (!b) {
        error("instantiating object via scripting: name=%s", name->s_name);
        return;
    }
    if (hidden) jbox_set_hidden(b, 1);
    // Naming comes last, so a failed creation leaves the name with the box that had it.
    jpatcher_forceboxname(p, b, name);
}

void script_newdefault(t_jpatcher* p, long ac, t_atom* av, bool hidden) {
    t_symbol* name = av[0].a_w.w_sym;
    long i = 1;
    std::string head = std::string("@kelclass newobj @varname ") + name->s_name + " @hidden " + (hidden ? "1" : "0");
    // Two numbers of the same type after the name are a position: "pad 10 20 toggle" puts a toggle
    // at 10 20. In "pad 10 20. toggle" the types differ, so everything from 10 on becomes the
    // object's text.
    bool two_longs = check(ac - 1, av + 1, {1, 1});
    bool two_floats = check(ac - 1, av + 1, {2, 2});
    if (two_longs || two_floats) {
        char pos[128];
        std::snprintf(pos, sizeof pos, " @patching_position %f %f", atom_getfloat(av + 1), atom_getfloat(av + 2));
        head += pos;
        i = 3;
    }
    std::string body = atoms_text(ac - i, av + i);
    std::string quoted;
    for (char c : body) {
        // The text goes between quotes below, and a bare quote inside it would end the value
        // early.
        if (c == '"') quoted += '\\';
        quoted += c;
    }
    std::string text = head + " @text \"" + quoted;
    // Cut before the closing quote is added, so the quote is kept and the whole has at most 4095
    // characters.
    if (text.size() > 4094) text.resize(4094);
    text += "\"";
    t_object* made = newobject_fromtext(p, text.c_str());
    // The name belongs to the new box even when another box held it.
    if (t_jbox* b = made ? jpatcher_getjboxfromobj(p, made) : nullptr) jpatcher_forceboxname(p, b, name);
}

void script_class_or_nth(t_jpatcher* p, long ac, t_atom* av, bool nth) {
    t_symbol* name = av[0].a_w.w_sym;
    t_symbol* cls = av[1].a_w.w_sym;
    long want = nth ? (long)av[2].a_w.w_long : 0;
    long seen = 0;
    for (t_jbox* b : impl(p)->boxes) {
        if (box_classname(b) != cls) continue;
        // nth counts boxes of the class from 1 in list order, so "x metro 2" names the second
        // metro. Otherwise the first box with exactly this class and these arguments is taken.
        if (nth ? ++seen == want : box_text_matches(b, cls, ac - 2, av + 2)) {
            jpatcher_forceboxname(p, b, name);
            return;
        }
    }
}

} // namespace

KEL_API t_kel_err jpatcher_script(t_jpatcher* p, t_symbol*, long ac, t_atom* av) {
    if (!p || ac < 1 || !av || av[0].a_type != A_SYM) return -1;
    bool hidden = false;
    if (av[0].a_w.w_sym == sym("hidden")) {
        if (ac < 2 || av[1].a_type != A_SYM) return -1;
        hidden = true;
        av++;
        ac--;
    }
    // Under the patcher's "hidden" message every subcommand runs as with the prefix.
    if (jpatcher_script_hidden_active()) hidden = true;
    t_symbol* cmd = av[0].a_w.w_sym;
    ac--;
    av++;
    // The kind codes of jpatcher_script_validate_args: S for a symbol, L for a long.
    const long S = 3, L = 1;
    if (cmd == sym("new")) {
        if (check(ac, av, {S, S})) script_new(p, ac, av, hidden);
    } else if (cmd == sym("replace")) {
        if (!check(ac, av, {S, S})) return 0;
        auto& vn = impl(p)->varnames;
        if (auto it = vn.find(av[0].a_w.w_sym); it != vn.end())
            script_replace(p, it->second, av[0].a_w.w_sym, av[1].a_w.w_sym, ac - 2, av + 2);
    } else if (cmd == sym("newobject")) {
        if (check(ac, av, {S})) newobject_fromtext(p, atoms_text(ac, av).c_str());
    } else if (cmd == sym("newdefault")) {
        if (check(ac, av, {S})) script_newdefault(p, ac, av, hidden);
    } else if (cmd == sym("class")) {
        if (check(ac, av, {S, S})) script_class_or_nth(p, ac, av, false);
    } else if (cmd == sym("nth")) {
        if (check(ac, av, {S, S, L})) script_class_or_nth(p, ac, av, true);
    } else if (cmd == sym("connect")) {
        if (check(ac, av, {S, L, S, L})) script_connect(p, ac, av, hidden, false);
    } else if (cmd == sym("connectcolor")) {
        if (check(ac, av, {S, L, S, L, L})) script_connect(p, ac, av, hidden, true);
    } else if (cmd == sym("disconnect")) {
        if (!check(ac, av, {S, L, S, L})) return 0;
        t_jbox* src = named(p, av[0]);
        t_jbox* dst = named(p, av[2]);
        t_jpatchline* l = jpatcher_getpatchline(p, src, (long)av[1].a_w.w_long, dst, (long)av[3].a_w.w_long);
        if (!l) {
            error("script disconnect: connection not found");
            return 0;
        }
        object_free(l);
        if (void* o = jbox_getoutlet(src, (long)av[1].a_w.w_long)) outlet_notify(o);
    } else if (cmd == sym("sendpatchline")) {
        if (!check(ac, av, {S, L, S, L}) || ac > 256) return 0;
        t_jbox* src = named(p, av[0]);
        t_jbox* dst = named(p, av[2]);
        if (!src || !dst) return 0;
        // The names are replaced by boxes in a copy, so the caller's atoms stay as they were.
        std::vector<t_atom> args(av, av + ac);
        atom_setobj(&args[0], src);
        atom_setobj(&args[2], dst);
        jpatcher_sendpatchline(p, nullptr, (long)args.size(), args.data());
    } else if (cmd == sym("delete")) {
        if (!check(ac, av, {S})) return 0;
        if (t_jbox* b = named(p, av[0])) {
            // The name is given up before the box is deleted, so it doesn't depend on the deletion
            // to become free.
            jbox_set_varname(b, names().empty);
            jpatcher_deleteobj(p, b);
        }
    } else if (cmd == sym("send") || cmd == sym("sendbox")) {
        if (!check(ac, av, {S})) return 0;
        if (t_jbox* b = named(p, av[0])) {
            // "send" goes to the object in the box, or to the box if it holds none; "sendbox"
            // addresses the box itself.
            t_object* target = cmd == sym("send") && b->object ? b->object : (t_object*)b;
            jpatcher_sendmessage(target, ac - 1, av + 1);
        }
    } else if (cmd == sym("move") || cmd == sym("offset") || cmd == sym("size")) {
        if (!check(ac, av, {S, L, L})) return 0;
        t_jbox* b = named(p, av[0]);
        if (!b) return 0;
        double a = (double)av[1].a_w.w_long, c = (double)av[2].a_w.w_long;
        t_rect r = patching_rect(b);
        // "move" is absolute and "offset" relative: a box at 40 30 offset by 10 -5 goes to 50 25.
        if (cmd == sym("move")) jbox_set_patching_position(b, a, c);
        else if (cmd == sym("offset")) jbox_set_patching_position(b, r.x + a, r.y + c);
        else jbox_set_patching_size(b, a, c);
    } else if (cmd == sym("hide") || cmd == sym("show")) {
        if (!check(ac, av, {S})) return 0;
        if (t_jbox* b = named(p, av[0])) jbox_set_hidden(b, cmd == sym("hide") ? 1 : 0);
    } else if (cmd == sym("ignoreclick") || cmd == sym("respondtoclick")) {
        if (!check(ac, av, {S})) return 0;
        if (t_jbox* b = named(p, av[0])) jbox_set_ignoreclick(b, cmd == sym("ignoreclick") ? 1 : 0);
    } else if (cmd == sym("bringtofront") || cmd == sym("sendtoback")) {
        if (!check(ac, av, {S})) return 0;
        if (t_jbox* b = named(p, av[0])) {
            if (cmd == sym("bringtofront")) jbox_bringtofront(b);
            else jbox_sendtoback(b);
        }
    } else if (cmd == sym("background")) {
        if (!check(ac, av, {S, L})) return 0;
        if (t_jbox* b = named(p, av[0])) jbox_set_background(b, av[1].a_w.w_long != 0 ? 1 : 0);
    } else if (cmd == sym("offsetfrom")) {
        if (!check(ac, av, {S, S, L, L, L})) return 0;
        t_jbox* b = named(p, av[0]);
        t_jbox* other = named(p, av[1]);
        if (!b || !other) return 0;
        t_rect o = patching_rect(other);
        // Nonzero measures from the other box's far corner. With that box at 100 50, sized 60 by
        // 20, offsets 5 5 give 165 75, or 105 55 when this is 0.
        bool edge = av[2].a_w.w_long != 0;
        jbox_set_patching_position(b, o.x + (double)av[3].a_w.w_long + (edge ? o.width : 0.0),
                                   o.y + (double)av[4].a_w.w_long + (edge ? o.height : 0.0));
    }
    return 0;
}
