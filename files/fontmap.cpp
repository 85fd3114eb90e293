// The font map: font names of older documents replaced by current ones when a patcher
// window opens; and the image calls of an earlier framework, kept as exports that only
// report that they are unsupported.
#include <vector>

#include "files/kel_filewatcher.h"

namespace {

// One name and its replacement, used by both tables. Names are matched by t_symbol pointer, not by
// text, so equal spellings match only when they are the same symbol object.
struct Mapping {
    t_symbol* name;
    t_symbol* replacement;
    long generic;
};

std::vector<Mapping>* s_map = nullptr;
std::vector<Mapping>* s_savemap = nullptr;

// Creates the table on first use, so adding and looking up work whether or not fontmap_init has
// run.
std::vector<Mapping>& map() {
    if (!s_map) s_map = new std::vector<Mapping>;
    return *s_map;
}
std::vector<Mapping>& savemap() {
    if (!s_savemap) s_savemap = new std::vector<Mapping>;
    return *s_savemap;
}

// Keeps at most one entry per name: adding A to B and then A to C leaves only A to C. A null
// symbol is ignored, so a stored replacement is never null.
void add(t_symbol* name, t_symbol* replacement, long generic) {
    if (!name || !replacement) return;
    for (Mapping& m : map())
        if (m.name == name) {
            m.replacement = replacement;   // an existing entry keeps its generic flag
            return;
        }
    map().push_back({name, replacement, generic});
}

// Hands result back so that an export can report and return in one statement. The exports' pointer
// arguments are not touched, so a caller's output variables keep their old values.
long unsupported(const char* fn, long result) {
    bug("%s: unsupported in this version", fn);
    return result;
}

} // namespace

extern "C" {

KEL_API void fontmap_init(void) {
    map();
    savemap();
}
KEL_API void fontmap_add(void*, t_symbol* name, t_symbol* replacement) { add(name, replacement, 0); }
KEL_API void fontmap_addgeneric(void*, t_symbol* name, t_symbol* replacement) { add(name, replacement, 1); }
KEL_API void fontmap_addsave(void*, t_symbol* name, t_symbol* replacement) {
    // No search comes first here, unlike in add: a name added twice gives two entries, in call
    // order.
    if (name && replacement) savemap().push_back({name, replacement, 0});
}
KEL_API void fontmap_addsavegeneric(void*, t_symbol* name, t_symbol* replacement) {
    if (name && replacement) savemap().push_back({name, replacement, 1});
}

// Looks up one step only: with A to B and B to C in the table, A gives B. A name without an entry
// comes back unchanged with mapped set to 0, and so does null. mapped itself may be null.
KEL_API t_symbol* fontmap_getmapping(t_symbol* name, long* mapped) {
    for (const Mapping& m : map())
        if (m.name == name) {
            if (mapped) *mapped = 1;
            return m.replacement;
        }
    if (mapped) *mapped = 0;
    return name;
}

KEL_API long qtimage_open(void*, void*, void*, void*) { return unsupported("qtimage_open", -1); }
KEL_API long qtimage_getrect(void*, void*) { return unsupported("qtimage_getrect", -1); }
KEL_API void* qti_extra_new(void) {
    unsupported("qti_extra_new", 0);
    return nullptr;
}
KEL_API void qti_extra_free(void*) { unsupported("qti_extra_free", 0); }
KEL_API long qti_extra_matrix_get(void*, void*) { return unsupported("qti_extra_matrix_get", -1); }
KEL_API long qti_extra_matrix_set(void*, void*) { return unsupported("qti_extra_matrix_set", -1); }
KEL_API long qti_extra_pixelformat_get(void*, void*) { return unsupported("qti_extra_pixelformat_get", -1); }
KEL_API long qti_extra_pixelformat_set(void*, long) { return unsupported("qti_extra_pixelformat_set", -1); }
KEL_API long qti_extra_rect_get(void*, void*) { return unsupported("qti_extra_rect_get", -1); }
KEL_API long qti_extra_rect_set(void*, void*) { return unsupported("qti_extra_rect_set", -1); }
KEL_API long qti_extra_scalemode_get(void*, void*) { return unsupported("qti_extra_scalemode_get", -1); }
KEL_API long qti_extra_scalemode_set(void*, long) { return unsupported("qti_extra_scalemode_set", -1); }
KEL_API long qti_extra_time_get(void*, void*) { return unsupported("qti_extra_time_get", -1); }
KEL_API long qti_extra_time_set(void*, long) { return unsupported("qti_extra_time_set", -1); }
// The two flags calls return 0, not -1, so their result alone does not show that nothing was done.
KEL_API long qti_extra_flags_get(void*, void*) { return unsupported("qti_extra_flags_get", 0); }
KEL_API long qti_extra_flags_set(void*, long) { return unsupported("qti_extra_flags_set", 0); }
KEL_API long handle2tempfile(void*, void*, void*) { return unsupported("handle2tempfile", -1); }

} // extern "C"
