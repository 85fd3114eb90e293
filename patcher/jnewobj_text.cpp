// Object box texts: patcher words, substitutions typed words stand for, and
// the arguments of old-format object boxes turned into box-dictionary entries.
#include "patcher/patcher_impl.h"
#include "data/kel_fontinfo.h"

#include <cstring>
#include <string>
#include <unordered_map>

using namespace kelpatch;

// The return key ends typing in an object box instead of adding a line break.
long g_kel_newobj_return_enters = 1;

namespace {
std::unordered_map<t_symbol*, std::string>& substitutions() {
    static std::unordered_map<t_symbol*, std::string> m;
    return m;
}

bool is_patcher_word(const char* text) {
    if (!text) return false;
    while (*text == ' ' || *text == '\t') text++;
    size_t n = std::strcspn(text, " \t\r\n;,");
    return (n == 1 && text[0] == 'p') || (n == 7 && std::strncmp(text, "patcher", 7) == 0);
}
} // namespace

KEL_API long jnewobj_containspatcher(t_jbox* b) {
    BoxExtra* e = b ? extra(b) : nullptr;
    return e && e->text && is_patcher_word(e->text->s_name) ? 1 : 0;
}

KEL_API void substitute_set(t_symbol* word, long argc, t_atom* argv) {
    if (!word) return;
    long size = 0;
    char* text = nullptr;
    if (argc <= 0 || atom_gettext(argc, argv, &size, &text, 0) != 0 || !text) return;
    if (*text) substitutions()[word] = text;
    sysmem_freeptr(text);
}

KEL_API const char* substitute_lookup(t_symbol* word, const char* text) {
    if (!word) return text;
    auto it = substitutions().find(word);
    return it == substitutions().end() ? text : it->second.c_str();
}

// The font of old-format boxes by its number: the name the legacy font table gives it;
// a number nobody registered keeps the patcher's box font rather than a stand-in face.
KEL_API t_symbol* jpatcher_getboxfont(t_jpatcher* p, long fontnumber) {
    if (t_symbol* name = fontinfo_lookup(fontnumber)) return name;
    return p && p->fontname ? p->fontname : gensym("DejaVu Sans");
}

// Old form: x, y, width, font information (size in the low 16 bits, font number above), then the text.
KEL_API t_kel_err jnewobj_stdargs(t_dictionary* d, t_symbol* word, long argc, t_atom* argv) {
    if (!d || argc < 4 || !argv) return 0;
    const Names& n = names();
    if (word == n.newobj) dictionary_appendlong(d, n.donewobj, 1);
    t_atom rect[4];
    atom_setfloat(rect, atom_getfloat(argv));
    atom_setfloat(rect + 1, atom_getfloat(argv + 1));
    atom_setfloat(rect + 2, atom_getfloat(argv + 2));
    atom_setfloat(rect + 3, 0);
    dictionary_appendatoms(d, ps_patching_rect, 4, rect);
    long info = (long)atom_getlong(argv + 3);
    dictionary_appendfloat(d, ps_fontsize, fontinfo_getsize(info & 0xffff));
    t_object* owner = (t_object*)n.pound_P->s_thing;
    t_jpatcher* p = owner && jpatcher_is_patcher(owner) ? (t_jpatcher*)owner : nullptr;
    dictionary_appendsym(d, ps_fontname, jpatcher_getboxfont(p, (info >> 16) & 0xffff));
    if (argc > 4) {
        long size = 0;
        char* text = nullptr;
        if (atom_gettext(argc - 4, argv + 4, &size, &text, 0) == 0 && text) {
            dictionary_appendsym(d, n.text, gensym(text));
            sysmem_freeptr(text);
        }
    }
    return 0;
}
