// The host tests and the text conversions of the partner host's side. Every text made here
// is a new block of the system allocator that the caller frees with sysmem_freeptr.
#include "externals/roviwidgets/rovihost.h"

#include "data/atomarray.h"
#include "kernel/kel_obex.h"
#include "kernel/kel_util.h"

#include <cstring>

namespace {

// Whether the object's patcher answers `selector` with a non-zero value.
long patcher_answers(t_object* x, t_symbol* selector) {
    t_object* patcher = nullptr;
    if (!x || object_obex_lookup(x, gensym("#P"), &patcher) != 0 || !patcher) return 0;
    // Whatever non-null answer the patcher gives is reduced to 1.
    return object_method(patcher, selector) ? 1 : 0;
}

// size has to include the terminating zero.
char* newtext(size_t size) { return static_cast<char*>(sysmem_newptr((long)size)); }

} // namespace

extern "C" {

long is_host_rovi(t_object* x) {
    static t_symbol* const s = gensym("isinrovi");
    return patcher_answers(x, s);
}

long is_host_keltilde(t_object* x) {
    static t_symbol* const s = gensym("isinkeltilde");
    return patcher_answers(x, s);
}

// Takes over text and frees it even when the new block can't be made, so the caller may use only
// the result. It drops the backslash before ";" and ",": a\,b becomes a,b, and other backslashes
// stay.
char* rovi_api_restring_torovi(char* text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text);
    char* out = newtext(n + 1);
    if (out) {
        size_t k = 0;
        // Looking one character ahead is valid at the end too, where it meets the terminator.
        for (size_t i = 0; i < n; i++)
            if (!(text[i] == '\\' && (text[i + 1] == ';' || text[i + 1] == ','))) out[k++] = text[i];
        out[k] = 0;
    }
    sysmem_freeptr(text);
    return out;
}

// Leaves text with the caller. The first loop counts and the second writes, and both must treat
// each case alike: a,&quot; counts 1 + 1 + 2 + 2 = 6 and becomes a\,\" with its terminator.
char* rovi_api_restring_fromrovi(const char* text) {
    if (!text) return nullptr;
    static const char quot[] = "&quot;";
    size_t size = 1;
    for (const char* p = text; *p;) {
        if (!std::strncmp(p, quot, 6)) size += 2, p += 6;
        else size += (*p == ',' || *p == ';') ? 2 : 1, p++;
    }
    char* out = newtext(size);
    if (!out) return nullptr;
    size_t k = 0;
    for (const char* p = text; *p;) {
        if (!std::strncmp(p, quot, 6)) {
            out[k++] = '\\';
            out[k++] = '"';
            p += 6;
            continue;
        }
        if (*p == ',' || *p == ';') out[k++] = '\\';
        out[k++] = *p++;
    }
    out[k] = 0;
    return out;
}

// Text without a double quote gives -1 and no block, which tells the caller to keep using the
// original.
long rovi_api_enquote_string(const char* text, char** out) {
    if (!text || !out) return -1;
    size_t quotes = 0, n = std::strlen(text);
    for (size_t i = 0; i < n; i++) quotes += text[i] == '"';
    if (!quotes) return -1;
    // Each quote grows from 1 character to 6. For "a" with both quotes that is 3 + 5 * 2 + 1 = 14.
    char* t = newtext(n + 5 * quotes + 1);
    if (!t) return -1;
    size_t k = 0;
    for (size_t i = 0; i < n; i++) {
        if (text[i] == '"') {
            std::memcpy(t + k, "&quot;", 6);
            k += 6;
        } else t[k++] = text[i];
    }
    t[k] = 0;
    *out = t;
    return 0;
}

// Builds a new array and leaves the outputs untouched on unusable input or a failed allocation.
// Atoms that need no change are copied as they are.
void rovi_api_enquote_atoms(long ac, t_atom* av, long* outac, t_atom** outav) {
    if (ac <= 0 || !av || !outac || !outav) return;
    auto* atoms = static_cast<t_atom*>(sysmem_newptr(ac * (long)sizeof(t_atom)));
    if (!atoms) return;
    for (long i = 0; i < ac; i++) {
        char* quoted = nullptr;
        if (atom_gettype(av + i) == A_SYM && rovi_api_enquote_string(atom_getsym(av + i)->s_name, &quoted) == 0) {
            atom_setsym(atoms + i, gensym(quoted));
            // The symbol keeps its own text, so the temporary one can go.
            sysmem_freeptr(quoted);
        } else atoms[i] = av[i];
    }
    *outac = ac;
    *outav = atoms;
}

// Removes one opening and one closing quote and undoes backslash escapes: "a\"b" becomes a"b.
char* rovi_api_unquote(const char* text) {
    if (!text) return nullptr;
    if (*text == '"') text++;
    char* out = newtext(std::strlen(text) + 1);
    if (!out) return nullptr;
    size_t k = 0;
    for (const char* p = text; *p; p++) {
        if (*p == '\\') {
            // A backslash at the very end has nothing to escape and is dropped.
            if (!*++p) break;
        }
        out[k++] = *p;
    }
    if (k > 0 && out[k - 1] == '"') k--;
    out[k] = 0;
    return out;
}

long rovi_api_dictionary_fromstring(const char* text, t_dictionary** out, t_symbol** name) {
    // Accepts nothing but a quoted text whose first character inside the quotes is a brace.
    if (!text || !out || text[0] != '"' || text[1] != '{') return -1;
    t_object* reader = (t_object*)object_new(gensym("nobox"), gensym("jsonreader"));
    if (!reader) return -1;
    char* plain = rovi_api_unquote(text);
    long answer = -1;
    t_atom result{};
    if (plain && !(long)(intptr_t)object_method(reader, gensym("parse"), plain, &result)) {
        auto* o = atom_gettype(&result) == A_OBJ ? (t_object*)atom_getobj(&result) : nullptr;
        if (o && object_isdictionary(o)) {
            // Once registered the dictionary is handed out; if registration fails, or the parsed
            // object is no dictionary, it is freed here.
            t_dictionary* d = dictobj_register((t_dictionary*)o, name);
            if (d) {
                *out = d;
                answer = 0;
            } else object_free(o);
        } else if (o) object_free(o);
    }
    if (plain) sysmem_freeptr(plain);
    object_free(reader);
    return answer;
}

// A leading quote makes the token run to the next quote, otherwise it runs to the next space: "a
// b" c yields a b and a pointer to c.
const char* rovi_api_firsttoken(const char* text, char* buffer, long size) {
    if (!text || !buffer || size < 1) return nullptr;
    const char* start = text;
    char delimiter = ' ';
    if (*text == '"') {
        start = text + 1;
        delimiter = '"';
    }
    const char* end = std::strchr(start, delimiter);
    if (!end) return nullptr;
    long length = (long)(end - start);
    // A token too long for the buffer is cut to size - 1 characters; the returned position still
    // follows the whole token.
    strncpy_zero(buffer, start, length + 1 < size ? length + 1 : size);
    const char* after = end + 1;
    while (*after == ' ' || *after == '\t' || *after == '\n' || *after == '\r') after++;
    return after;
}

} // extern "C"
