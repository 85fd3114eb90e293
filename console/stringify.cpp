// Dictionaries as console text, and the text of a list of rows.
#include "console/kel_console.h"

#include "data/dictionary.h"

#include <cstring>
#include <string>

namespace {

// Renders dictionaries as indented console text and joins posted rows into one string. write_dict
// walks a dictionary recursively and appends to a shared string with "\r" as its line end;
// dictionary_stringify turns those into "\n", trims the tail and hands out a sysmem copy, which
// object_postdictionary posts and then frees. kelwindow_gettext uses the same copy step, so its
// result is freed with sysmem_freeptr too.
void write_dict(std::string& out, t_dictionary* d, int depth) {
    long n = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys(d, &n, &keys) != 0) return;
    for (long k = 0; k < n; ++k) {
        for (int i = 0; i < depth; ++i) out += "   ";
        out += keys[k]->s_name;
        out += ": ";
        long ac = 0;
        t_atom* av = nullptr;
        dictionary_copyatoms(d, keys[k], &ac, &av);
        // A key without values still ends its line; otherwise the next key would run on behind it.
        if (ac == 0) out += "\r";
        for (long i = 0; i < ac; ++i) {
            t_object* o = atom_gettype(av + i) == A_OBJ ? (t_object*)atom_getobj(av + i) : nullptr;
            if (o && object_valid(o) && object_classname(o) == gensym("dictionary")) {
                out += "\r";
                write_dict(out, (t_dictionary*)o, depth + 1);
                continue;
            }
            long len = 0;
            char* text = nullptr;
            if (atom_gettext(1, av + i, &len, &text, 0) == 0 && text) out += text;
            if (text) sysmem_freeptr(text);
            // Values 1 and 2 under key a give "a: 1 2\r": a blank between values, the line end
            // after the last.
            out += i + 1 < ac ? " " : "\r";
        }
        if (av) sysmem_freeptr(av);
    }
    dictionary_freekeys(d, n, keys);
}

char* copy_out(const std::string& s) {
    char* t = (char*)sysmem_newptr((long)s.size() + 1);
    if (t) std::memcpy(t, s.c_str(), s.size() + 1);
    return t;
}

} // namespace

KEL_API t_kel_err dictionary_stringify(t_dictionary* d, char** text) {
    if (!text) return KEL_ERR_NULLPTR;
    *text = nullptr;
    // *text is already null here, so a failed call leaves no stale pointer behind.
    if (!d) return KEL_ERR_NULLPTR;
    std::string s;
    s.reserve(2048);
    write_dict(s, d, 0);
    // This also converts a "\r" that came from inside a value's own text.
    for (char& c : s)
        if (c == '\r') c = '\n';
    while (!s.empty() && s.back() == '\n') s.pop_back();
    *text = copy_out(s);
    return *text ? KEL_ERR_NONE : KEL_ERR_OUTOFMEM;
}

KEL_API void object_postdictionary(t_object* x, t_dictionary* d) {
    char* text = nullptr;
    if (dictionary_stringify(d, &text) != 0 || !text) return;
    object_poststring(x, 0, 23, text);
    sysmem_freeptr(text);
}

KEL_API char* kelwindow_gettext(long count, t_postrow** rows) {
    std::string s;
    for (long i = 0; i < count; ++i) {
        const t_postrow* r = rows[i];
        if (!r) continue;
        if (r->refname && r->refname->s_name[0]) {
            s += r->refname->s_name;
            s += ": ";
        }
        s += r->text;
        s += "\n";
    }
    return copy_out(s);
}
