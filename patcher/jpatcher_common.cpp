// Typed dictionary readers, dictionaries as JSON files, compound values in
// dictionaries and atoms, palette colours and the document version functions.
#include "patcher/patcher_impl.h"
#include "patcher/kel_patcher_hooks.h"

#include <cstdarg>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/kel_dictfile.h"
#include "graphics/kel_boxpalette.h"
#include "files/kel_path.h"
#include "files/kel_safewrite.h"
#include "kernel/kel_saturate.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace kelpatch {

namespace {
// Innermost live LoadReport of this thread, or null. note_bad_value reads it, so the typed readers
// need no report argument.
thread_local LoadReport* t_report = nullptr;
// A broken file can hold thousands of bad values; the first few are enough.
constexpr long kProblemsListed = 10;
} // namespace

// Only the pointer w is kept, so its text must outlive the report. The report hidden by this one
// is remembered in outer, which lets loads nest.
LoadReport::LoadReport(const char* w) : what(w ? w : ""), outer(t_report) { t_report = this; }

// Reports must end in reverse order of creation and on the thread that made them, or t_report
// would point at a dead one. With 13 problems, note_bad_value prints 10 and this line mentions the
// other 3.
LoadReport::~LoadReport() {
    if (problems > kProblemsListed)
        error("patcher file %s: %ld further problems not listed", what, problems - kProblemsListed);
    t_report = outer;
}

// Without a live report the problem is dropped silently, so the readers also work outside a load.
// Problems past the limit are still counted for the destructor's summary.
void note_bad_value(t_symbol* key, const char* problem) {
    LoadReport* r = t_report;
    if (!r) return;
    if (++r->problems <= kProblemsListed)
        error("patcher file %s: %s \"%s\"", r->what, problem, key ? key->s_name : "");
}

static const char* const kWrongType = "ignored a value of the wrong type for";

// The class name is asked for after object_valid has accepted the pointer, since the values tested
// here come out of atoms and may be of any kind.
bool is_dictionary(void* o) {
    return o && object_valid(o) && object_classname(o) == names().dictionary;
}

// False means there is nothing to read, and then ac is 0 and av null whatever the lookup wrote.
// The typed readers rely on this to keep a missing key silent and report just values of the wrong
// type.
bool get_atoms(t_dictionary* d, t_symbol* key, long& ac, t_atom*& av) {
    ac = 0;
    av = nullptr;
    if (!d) return false;
    // A missing key answers an error without a word; one lookup instead of two.
    if (dictionary_getatoms(d, key, &ac, &av) != 0) {
        ac = 0;
        av = nullptr;
        return false;
    }
    return true;
}

static bool is_number(const t_atom* a) { return a->a_type == A_LONG || a->a_type == A_FLOAT; }

// out is written on success alone, so a caller can preset a default, as
// jpatcher_dictionary_modernui does with 0. Exactly one number is accepted; a list such as 3 4 is
// noted and refused.
bool get_long(t_dictionary* d, t_symbol* key, t_atom_long& out) {
    long ac;
    t_atom* av;
    if (!get_atoms(d, key, ac, av)) return false;
    if (ac != 1 || !is_number(av)) {
        note_bad_value(key, kWrongType);
        return false;
    }
    // A plain cast of a float beyond the integer's range would be undefined behaviour, so it goes
    // through kel_saturate.
    out = av->a_type == A_LONG ? av->a_w.w_long : kel_saturate<t_atom_long>(av->a_w.w_float);
    return true;
}

bool get_double(t_dictionary* d, t_symbol* key, double& out) {
    long ac;
    t_atom* av;
    if (!get_atoms(d, key, ac, av)) return false;
    if (ac != 1 || !is_number(av)) {
        note_bad_value(key, kWrongType);
        return false;
    }
    out = av->a_type == A_FLOAT ? av->a_w.w_float : (double)av->a_w.w_long;
    return true;
}

bool get_sym(t_dictionary* d, t_symbol* key, t_symbol*& out) {
    long ac;
    t_atom* av;
    if (!get_atoms(d, key, ac, av)) return false;
    // A symbol atom holding a null pointer counts as the wrong type, so true guarantees that out
    // is not null.
    if (ac != 1 || av->a_type != A_SYM || !av->a_w.w_sym) {
        note_bad_value(key, kWrongType);
        return false;
    }
    out = av->a_w.w_sym;
    return true;
}

bool get_doubles(t_dictionary* d, t_symbol* key, double* out, long n) {
    long ac;
    t_atom* av;
    if (!get_atoms(d, key, ac, av)) return false;
    // The length must match exactly and each element is checked before the first is stored, so out
    // is either filled or untouched. For n = 4, lists of 3 or 5 values are both refused, and the
    // loop then reads no element.
    bool ok = ac == n;
    for (long i = 0; ok && i < n; i++) ok = is_number(av + i);
    if (!ok) {
        note_bad_value(key, kWrongType);
        return false;
    }
    for (long i = 0; i < n; i++) out[i] = atom_getfloat(av + i);
    return true;
}

t_dictionary* get_dict(t_dictionary* d, t_symbol* key) {
    long ac;
    t_atom* av;
    if (!get_atoms(d, key, ac, av)) return nullptr;
    if (ac != 1 || av->a_type != A_OBJ || !is_dictionary(av->a_w.w_obj)) {
        note_bad_value(key, kWrongType);
        return nullptr;
    }
    // The pointer stored in the atom is returned as it is; no clone is made for the caller.
    return as_dict(av->a_w.w_obj);
}

// Bad entries are left out, so positions can shift: dictionary, 5, dictionary gives a vector of
// two. A single dictionary under the key gives a vector of one.
std::vector<t_dictionary*> get_dict_array(t_dictionary* d, t_symbol* key) {
    std::vector<t_dictionary*> out;
    long ac;
    t_atom* av;
    if (!get_atoms(d, key, ac, av)) return out;
    out.reserve(ac);
    for (long i = 0; i < ac; i++) {
        if (av[i].a_type == A_OBJ && is_dictionary(av[i].a_w.w_obj))
            out.push_back(as_dict(av[i].a_w.w_obj));
        else
            note_bad_value(key, "ignored an entry that is not a dictionary in");
    }
    return out;
}

void put_doubles(t_dictionary* d, t_symbol* key, const double* v, long n) {
    std::vector<t_atom> av((size_t)n);
    for (long i = 0; i < n; i++) atom_setfloat(&av[i], v[i]);
    dictionary_appendatoms(d, key, n, av.data());
}

// Writes av under key with dictionaries cloned, so that source and target don't share objects. A
// lone dictionary is stored as a dictionary value; other values keep their length.
void copy_atoms_deep(t_dictionary* d, t_symbol* key, long ac, const t_atom* av) {
    if (ac == 1 && av[0].a_type == A_OBJ && is_dictionary(av[0].a_w.w_obj)) {
        // When cloning fails, the key is not written at all.
        if (t_dictionary* c = dictionary_clone(as_dict(av[0].a_w.w_obj))) dictionary_appenddictionary(d, key, as_obj(c));
        return;
    }
    std::vector<t_atom> copy(av, av + ac);
    bool objects = false;
    for (t_atom& a : copy) {
        if (a.a_type != A_OBJ) continue;
        objects = true;
        // A null c, from a foreign object or a failed clone, becomes the empty symbol below, so
        // the later elements keep their positions.
        t_dictionary* c = is_dictionary(a.a_w.w_obj) ? dictionary_clone(as_dict(a.a_w.w_obj)) : nullptr;
        // Only dictionaries can be copied; anything else would be a pointer shared with the source.
        if (c)
            atom_setobj(&a, c);
        else
            atom_setsym(&a, names().empty);
    }
    if (objects)
        dictionary_appendatoms_flags(d, key, ac, copy.data(), 0);
    else
        dictionary_appendatoms(d, key, ac, copy.data());
}

void put_object_array(t_dictionary* d, t_symbol* key, std::vector<t_atom>& objects) {
    dictionary_appendatoms_flags(d, key, (long)objects.size(), objects.data(), 0);
}

// Returns what vsnprintf returns: the length the full text needs, so a result of size or more
// means it was cut. Missing arguments give -1. A translated format must use the same conversions
// in the same order, since it consumes the same arguments.
int format_tr(char* buffer, size_t size, const char* format, ...) {
    if (!buffer || !size || !format) return -1;
    auto translated = patcher_hooks()->translated_format;
    const char* f = translated ? translated(format) : format;
    va_list ap;
    va_start(ap, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::vsnprintf(buffer, size, f ? f : format, ap);
#pragma GCC diagnostic pop
    va_end(ap);
    return n;
}

} // namespace kelpatch

using namespace kelpatch;

// ---- dictionaries as JSON files (files/kel_dictfile.h) ----

namespace kelpatch {

bool resolve_file(const char* name, short path, std::string& out) { return kelfiles::folder_file(name, path, out); }

} // namespace kelpatch

// ---- compound values ----

KEL_API t_kel_err dictionary_appendtrect(t_dictionary* d, t_symbol* key, const t_rect* r) {
    if (!d || !key || !r) return -1;
    // The order x, y, width, height is the stored layout that dictionary_gettrect reads back.
    double v[4] = {r->x, r->y, r->width, r->height};
    put_doubles(d, key, v, 4);
    return 0;
}

KEL_API t_kel_err dictionary_gettrect(t_dictionary* d, t_symbol* key, t_rect* r) {
    long ac;
    t_atom* av;
    if (!r) return -1;
    // On failure r keeps its contents. Unlike get_doubles, a value longer than four is accepted
    // and its tail ignored.
    if (!get_atoms(d, key, ac, av)) return -1;
    if (ac < 4) return -1;   // never read past the value's end
    r->x = atom_getfloat(av);
    r->y = atom_getfloat(av + 1);
    r->width = atom_getfloat(av + 2);
    r->height = atom_getfloat(av + 3);
    return 0;
}

KEL_API void jrgbatoatoms(const t_jrgba* c, t_atom* av) {
    atom_setfloat(av, c->red);
    atom_setfloat(av + 1, c->green);
    atom_setfloat(av + 2, c->blue);
    atom_setfloat(av + 3, c->alpha);
}

// Missing components become 0, but a missing alpha becomes 1. The list 0.2 0.4 gives red 0.2,
// green 0.4, blue 0 and full opacity; an empty list gives opaque black.
KEL_API void atomstojrgba(long argc, const t_atom* argv, t_jrgba* c) {
    c->red = argc > 0 ? atom_getfloat(argv) : 0;
    c->green = argc > 1 ? atom_getfloat(argv + 1) : 0;
    c->blue = argc > 2 ? atom_getfloat(argv + 2) : 0;
    c->alpha = argc > 3 ? atom_getfloat(argv + 3) : 1;
}

KEL_API t_kel_err dictionary_appendjrgba(t_dictionary* d, t_symbol* key, const t_jrgba* c) {
    if (!d || !key || !c) return -1;
    t_atom av[4];
    jrgbatoatoms(c, av);
    return dictionary_appendatoms(d, key, 4, av);
}

KEL_API t_kel_err dictionary_getdefjrgba(t_dictionary* d, t_symbol* key, t_jrgba* c, const t_jrgba* def) {
    long ac;
    t_atom* av;
    if (!c) return -1;
    // A missing key still returns -1 after the default was copied, so the error code tells that
    // the default is in use. With no default, c is unchanged.
    if (!get_atoms(d, key, ac, av)) {
        if (def) *c = *def;
        return -1;
    }
    atomstojrgba(ac, av, c);
    return 0;
}

using kelgfx::s_jbox_palette;

// Without the preferences' colour palette the box palette stands in for it: index 1..16
// gives its entries as 16-bit components.
static bool palette_entry(long index, long rgb[3]) {
    if (index < 1 || index > 16) return false;
    // Multiplying by 257 spreads 0..255 evenly over 0..65535: 255 * 257 is 65535 and 128 * 257 is
    // 32896.
    for (int k = 0; k < 3; k++) rgb[k] = s_jbox_palette[index - 1][k] * 257L;
    return true;
}

// The preferences' colour palette, when they are part of the program.
struct _kel_rgb16;
// Being weak, this symbol has a null address when nothing defines it, so it must be tested before
// each call.
extern "C" __attribute__((weak)) long palette_getcolor(t_object* x, long index, struct _kel_rgb16* color);

KEL_API void set_jrgba_from_palette_index(long index, t_jrgba* c) {
    if (!c) return;
    long rgb[3] = {0, 0, 0};
    unsigned short pc[3] = {0, 0, 0};   // red, green, blue as the preferences give them
    if (palette_getcolor && palette_getcolor(nullptr, index, (struct _kel_rgb16*)pc) == 0) {
        rgb[0] = pc[0];
        rgb[1] = pc[1];
        rgb[2] = pc[2];
    } else {
        // An index outside 1..16 leaves rgb at its zeros, which gives opaque black.
        palette_entry(index, rgb);
    }
    *c = t_jrgba{rgb[0] / 65535.0, rgb[1] / 65535.0, rgb[2] / 65535.0, 1.0};
}

// The box palette entry nearest the colour (alpha ignored).
KEL_API long get_boxcolor_index_from_jrgba(const t_jrgba* c) {
    // 0 lies outside the palette's 1..16, so it can't be confused with a found entry.
    if (!c) return 0;
    long want[3] = {kel_saturate<long>(c->red * 65535 + 0.5), kel_saturate<long>(c->green * 65535 + 0.5),
                    kel_saturate<long>(c->blue * 65535 + 0.5)};
    long best = 1;
    double best_d = -1;
    for (long i = 1; i <= 16; i++) {
        long rgb[3];
        palette_entry(i, rgb);
        // Squared distances are summed in double because 65535 squared is 4294836225, too much for
        // a 32-bit long.
        double d = 0;
        for (int k = 0; k < 3; k++) d += (double)(rgb[k] - want[k]) * (double)(rgb[k] - want[k]);
        // A negative best_d means nothing has been compared yet. On a tie the lower index stays.
        if (best_d < 0 || d < best_d) best = i, best_d = d;
    }
    return best;
}

KEL_API void set_jrgba_from_boxcolor_index(long index, t_jrgba* c) { *c = kelgfx::boxpalette_colour(index); }

// ---- document versions ----

KEL_API long jpatcher_dictionary_modernui(t_dictionary* d) {
    if (!d) {
        // Without an argument, the dictionary bound to the pound_PD symbol is used. If none is
        // bound the answer is 1, whereas a dictionary without ps_appversion answers 0.
        void* bound = names().pound_PD->s_thing;
        if (!bound || !is_dictionary(bound)) return 1;
        d = as_dict(bound);
    }
    t_dictionary* v = get_dict(d, ps_appversion);
    if (!v) return 0;
    t_atom_long m = 0;
    get_long(v, ps_modernui, m);
    return (long)m;
}

KEL_API long jpatcher_get_currentfileversion(void) { return 1; }

namespace kelpatch {

// An empty file succeeds with an empty out, so the result, not out, tells success from failure.
bool read_file_bounded(const std::string& path, long max, std::string& out) {
    out.clear();
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
    // The open descriptor is examined rather than the path, so the file checked is the one read. A
    // size of exactly max passes.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= max;
    if (ok) {
        out.resize((size_t)st.st_size);
        size_t done = 0;
        while (done < out.size()) {
            // read may deliver less than asked, hence the loop. An end of file before the expected
            // size, or an error, stops it and the whole read fails.
            ssize_t r = ::read(fd, &out[done], out.size() - done);
            if (r <= 0) break;
            done += (size_t)r;
        }
        ok = done == out.size();
    }
    ::close(fd);
    if (!ok) out.clear();
    return ok;
}

bool write_file_replacing(const std::string& path, const std::string& text) {
    return kelfiles::write_file_safely(path, text.data(), text.size()) == 0;
}

} // namespace kelpatch
