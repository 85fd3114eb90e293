// The shared swatch palette (see kel_swatches.h).
#include "graphics/kel_swatches.h"

#include "data/atomarray.h"
#include "data/dictionary.h"
#include "files/kel_dictfile.h"
#include "files/kel_fileformat.h"
#include "kernel/kel_obex.h"

#include <cmath>

namespace {

// Bytes in red, green, blue order, one row for each swatch index. Alpha is not stored here, since
// fill_defaults makes each colour opaque.
const unsigned char kDefaults[SWATCHES_COUNT][3] = {
    {0, 0, 0},       {255, 255, 255}, {219, 219, 219}, {211, 211, 211}, {177, 177, 177}, {137, 137, 137}, {92, 92, 92},
    {66, 66, 66},    {207, 95, 95},   {211, 93, 138},  {151, 71, 124},  {223, 64, 183},  {237, 92, 221},  {193, 84, 215},
    {37, 19, 96},    {157, 141, 211}, {103, 28, 179},  {82, 47, 116},   {21, 64, 110},   {21, 110, 105},  {128, 183, 195},
    {12, 233, 233},  {61, 164, 181},  {173, 209, 209}, {136, 191, 136}, {139, 217, 151}, {81, 181, 82},   {122, 181, 81},
    {172, 209, 146}, {195, 209, 146}, {213, 219, 138}, {234, 239, 171}, {215, 189, 110}, {128, 92, 67},   {106, 61, 28},
    {104, 92, 11},   {120, 29, 139},  {100, 71, 96},   {149, 103, 136}, {131, 111, 125}, {107, 111, 133}, {107, 133, 133},
    {95, 112, 90},   {36, 64, 28},    {126, 108, 129}, {237, 149, 255}, {90, 86, 133},   {241, 233, 104}, {255, 86, 158},
    {54, 17, 32},    {49, 72, 25},    {54, 34, 17},    {245, 112, 122}, {71, 235, 163},  {211, 188, 213}, {189, 47, 193}};

// loaded records that swatches_init has run, whether or not it found a file. changed records edits
// that swatches_shutdown still has to write.
struct Palette {
    t_jrgba colours[SWATCHES_COUNT];
    bool loaded = false;
    bool changed = false;
};

// Maps 0..255 to 0..1 and rounds to six decimals, so 219 gives 219 / 255 = 0.858823529..., stored
// as 0.858824.
double byte_component(unsigned char b) { return std::round(b / 255.0 * 1e6) / 1e6; }

void fill_defaults(Palette& p) {
    for (int i = 0; i < SWATCHES_COUNT; ++i)
        p.colours[i] = {byte_component(kDefaults[i][0]), byte_component(kDefaults[i][1]),
                        byte_component(kDefaults[i][2]), 1.0};
    p.colours[53] = {0.96, 0.44, 0.48, 1.0};
    p.colours[54] = {0.28, 0.92, 0.64, 1.0};
}

Palette& palette() {
    // The lambda runs once, on the first call, so the colours already hold the defaults before any
    // file is read and whichever function asks first.
    static Palette p = [] {
        Palette q;
        fill_defaults(q);
        return q;
    }();
    return p;
}

// Returns 0 when the folder can't be had. swatches_init and swatches_shutdown both take 0 as "no
// folder" and leave the disk alone.
short prefs_folder() {
    short path = 0;
    return preferences_path("", 1, &path) == 0 ? path : 0;
}

// One entry's "color", when it holds at least four numbers.
bool entry_colour(t_atom* entry, t_jrgba& out) {
    // The type is tested before the atom is used as an object, and the class before the object is
    // used as a dictionary. On failure out stays as it was.
    if (atom_gettype(entry) != A_OBJ) return false;
    auto* d = (t_dictionary*)atom_getobj(entry);
    if (!d || object_classname(d) != gensym("dictionary")) return false;
    long ac = 0;
    t_atom* av = nullptr;
    bool ok = dictionary_getatoms(d, gensym("color"), &ac, &av) == KEL_ERR_NONE && ac >= 4;
    if (ok) out = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    return ok;
}

}   // namespace

// Lays a file over the current palette. It returns -1 when the file can't be read or has no
// "swatches" list, and 0 otherwise, even if some entries were unusable.
KEL_API long swatches_read(const char* filename, short path) {
    t_dictionary* d = nullptr;
    if (!filename || dictionary_read(filename, path, &d) != KEL_ERR_NONE || !d) {
        if (d) object_free(d);
        return -1;
    }
    long result = -1;
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(d, gensym("swatches"), &ac, &av) == KEL_ERR_NONE) {
        result = 0;
        // A list of 3 entries replaces swatches 0 to 2 and leaves the rest. Entries past
        // SWATCHES_COUNT are ignored, and a malformed one keeps the colour already at its index.
        for (long i = 0; i < ac && i < SWATCHES_COUNT; ++i) {
            t_jrgba c;
            if (entry_colour(av + i, c)) palette().colours[i] = c;
        }
    }
    object_free(d);
    return result;
}

// Builds the layout swatches_read expects: a "swatches" list of dictionaries, each with a
// four-number "color". The palette's changed flag is left to the caller.
KEL_API long swatches_write(const char* filename, short path) {
    t_dictionary* d = dictionary_new();
    t_atom entries[SWATCHES_COUNT];
    for (int i = 0; i < SWATCHES_COUNT; ++i) {
        t_dictionary* e = dictionary_new();
        const t_jrgba& c = palette().colours[i];
        t_atom v[4];
        atom_setfloat(v, c.red);
        atom_setfloat(v + 1, c.green);
        atom_setfloat(v + 2, c.blue);
        atom_setfloat(v + 3, c.alpha);
        dictionary_appendatoms(e, gensym("color"), 4, v);
        atom_setobj(entries + i, e);
    }
    dictionary_appendatoms(d, gensym("swatches"), SWATCHES_COUNT, entries);
    // Written while the entry dictionaries are still alive, because the list refers to them. The
    // result is kept so that cleanup runs on failure too.
    long err = dictionary_write(d, filename, path) == KEL_ERR_NONE ? 0 : -1;
    object_free(d);
    // A list of atoms holds its dictionaries without owning them.
    for (const t_atom& e : entries) object_free(atom_getobj(&e));
    return err;
}

KEL_API void swatches_init(void) {
    Palette& p = palette();
    // Set before the folder is looked up, so a missing folder or file does not make each later
    // count() try again.
    p.loaded = true;
    short path = prefs_folder();
    if (!path) return;
    // The second name is tried only when the first can't be read or has no list. If both fail, the
    // colours in memory stand.
    if (swatches_read("swatches.kelswatches", path) != 0) swatches_read("swatches.kelpref", path);
}

KEL_API void swatches_shutdown(void) {
    if (!palette().changed) return;
    if (short path = prefs_folder()) {
        // The flag drops only after a successful write, so a failed one leaves the changes pending
        // for another call.
        if (swatches_write("swatches.kelswatches", path) == 0) palette().changed = false;
    }
}

namespace kelswatches {

// Loads the stored palette on first use. get() does not, so stored colours show there only after
// count() or swatches_init has run.
int count() {
    if (!palette().loaded) swatches_init();
    return SWATCHES_COUNT;
}

t_jrgba get(int index) {
    // An index out of range yields opaque black instead of an error.
    if (index < 0 || index >= SWATCHES_COUNT) return {0, 0, 0, 1};
    return palette().colours[index];
}

void set(int index, const t_jrgba& colour) {
    // An index out of range changes nothing and does not mark the palette for saving.
    if (index < 0 || index >= SWATCHES_COUNT) return;
    palette().colours[index] = colour;
    palette().changed = true;
}

void mark_changed() { palette().changed = true; }

// Goes back to the defaults and drops unsaved changes. With loaded cleared, the next count() reads
// the stored file again.
void reset() {
    Palette& p = palette();
    fill_defaults(p);
    p.loaded = false;
    p.changed = false;
}

}   // namespace kelswatches
