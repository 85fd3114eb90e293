// Fuzz target: the partner host's text conversions on any text: both restring directions,
// enquoting a text and atoms, unquoting, the first token into a small buffer, and quoted
// JSON made a dictionary; no crash, overrun, leak or undefined behaviour.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "data/json.h"
#include "externals/roviwidgets/rovihost.cpp"

namespace {
void quiet(t_object*, long, long, const char*) {}
bool setup() {
    obex_init();
    kel_set_post_sink(quiet);
    jsonreader_initclass();
    return true;
}
char* owned(const std::string& s) {
    auto* t = static_cast<char*>(sysmem_newptr((long)s.size() + 1));
    std::memcpy(t, s.c_str(), s.size() + 1);
    return t;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = setup();
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str(); // up to the first NUL, as the functions read it
    sysmem_freeptr(rovi_api_restring_torovi(owned(text)));
    if (char* t = rovi_api_restring_fromrovi(text.c_str())) {
        if ((size_t)sysmem_ptrsize(t) != std::strlen(t) + 1) __builtin_trap();
        sysmem_freeptr(t);
    }
    char* q = nullptr;
    if (rovi_api_enquote_string(text.c_str(), &q) == 0) sysmem_freeptr(q);
    // Symbols live as long as the run, so a symbol made of every input grew the table
    // without bound over a long campaign: only one input in 64 becomes atoms.
    if ((std::hash<std::string>{}(text) & 63) == 0) {
        t_atom in[2], *out = nullptr;
        long n = 0;
        atom_setsym(in, gensym(text.c_str()));
        atom_setlong(in + 1, (t_atom_long)size);
        rovi_api_enquote_atoms(2, in, &n, &out);
        if (out) sysmem_freeptr(out);
    }
    sysmem_freeptr(rovi_api_unquote(text.c_str()));
    char small[8];
    const char* rest = rovi_api_firsttoken(text.c_str(), small, sizeof small);
    if (rest && std::strlen(small) >= sizeof small) __builtin_trap();
    t_dictionary* d = nullptr;
    t_symbol* name = nullptr;
    if (rovi_api_dictionary_fromstring(text.c_str(), &d, &name) == 0) dictobj_release(d);
    return 0;
}
