// The legacy box colours (16 entries, kept in "kelboxcolors.txt") and the constant
// 48-colour palette that old patchers and externals name by index.
#include "prefs/kel_prefs.h"
#include "prefs/prefs_impl.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_sysfile.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_filewrite.h"


namespace {

// Holds a table of 16 colours that starts from built-in values, is overlaid with lines from a text
// file in the preferences folder, and is written back to that file as a whole. The code reaches
// the table through table(), which fills it on first use, so lookups work even before
// boxcolor_init. Reading goes through boxcolor_setcolor, so the file is held to the same index
// limits as a caller. Memory keeps sixteen bits per channel but the file only eight, so a save and
// reload drops the low byte. The 48-colour palette is separate and constant.
const char* const kFile = "kelboxcolors.txt";

constexpr t_kel_rgb16 kInitial[16] = {
    {0xAAAA, 0xAAAA, 0xAAAA}, {0xCCCC, 0x9C28, 0x6147}, {0xFFFF, 0xBD6F, 0x9C28}, {0xCCCC, 0x8CCC, 0x8CCC},
    {0xFFFF, 0x9C28, 0x9C28}, {0xFFFF, 0xE3D6, 0x170A}, {0x28F5, 0xCCCC, 0x8CCC}, {0x4A3D, 0x9C28, 0x6147},
    {0x6147, 0x9C28, 0x9C28}, {0x9C28, 0xB332, 0xFFFF}, {0xC28E, 0xB5C1, 0xCF5B}, {0x9999, 0x9999, 0xFFFF},
    {0x6666, 0x6666, 0xCCCC}, {0x9999, 0x6666, 0x9999}, {0xFFFF, 0x5C28, 0xAE13}, {0xFFFF, 0x8A3C, 0xD709},
};

// The position of an entry is its public index, so reordering would change the colour behind every
// stored number. The limit 47 in palette_getcolor has to follow the size of this array.
constexpr t_kel_rgb16 kPalette[48] = {
    {0xFFFF, 0xFFFF, 0xFFFF}, {0x0000, 0x0000, 0x0000}, {0xCE00, 0x9C00, 0x6300}, {0xFFFF, 0x6666, 0x3333},
    {0x2900, 0xCC00, 0x8D00}, {0x0000, 0xBBBB, 0x0000}, {0x3100, 0x9C00, 0x6300}, {0x3333, 0x6666, 0x6666},
    {0x9999, 0xFFFF, 0xFFFF}, {0x0000, 0x9999, 0xFFFF}, {0x0000, 0x0000, 0xDDDD}, {0x3333, 0x0000, 0x9999},
    {0xC300, 0xB600, 0xD100}, {0x9999, 0x9999, 0xFFFF}, {0x6666, 0x6666, 0xCCCC}, {0x3333, 0x3333, 0x6666},
    {0xFFFF, 0x5D00, 0xD700}, {0x9999, 0x0000, 0x6666}, {0x9999, 0x6666, 0x9999}, {0xFFFF, 0xFFFF, 0xCCCC},
    {0xEEEE, 0xEEEE, 0xEEEE}, {0xDDDD, 0xDDDD, 0xDDDD}, {0xCCCC, 0xCCCC, 0xCCCC}, {0xBBBB, 0xBBBB, 0xBBBB},
    {0xAAAA, 0xAAAA, 0xAAAA}, {0x8888, 0x8888, 0x8888}, {0x7777, 0x7777, 0x7777}, {0x5555, 0x5555, 0x5555},
    {0x4444, 0x4444, 0x4444}, {0x2222, 0x2222, 0x2222}, {0x1111, 0x1111, 0x1111}, {0xFFFF, 0xBE00, 0x9D00},
    {0xFFFF, 0xE500, 0x1800}, {0xDDDD, 0x0000, 0x0000}, {0xFFFF, 0x9999, 0x9999}, {0x9C00, 0xB500, 0xFFFF},
    {0xFFFF, 0x8B00, 0xD700}, {0x6300, 0x9C00, 0x9C00}, {0xCE00, 0x8E00, 0x8E00}, {0x7000, 0x1C69, 0x4D6B},
    {0x8000, 0x3F6E, 0x394F}, {0x7657, 0x8DDD, 0x6C79}, {0x534F, 0x5900, 0x2AB8}, {0x5586, 0x8653, 0x9000},
    {0xD000, 0x8F22, 0x26B0}, {0x8E00, 0x6DBF, 0xCDDD}, {0xBDDD, 0xA37C, 0xB0C9}, {0x5EB3, 0xCDDD, 0xCDDD},
};

// Holds meaningful values only once s_table_ready is set, so read and write it through table().
t_kel_rgb16 s_table[16];
bool s_table_ready = false;
bool s_warned = false;

t_kel_rgb16* table() {
    if (!s_table_ready) {
        std::memcpy(s_table, kInitial, sizeof s_table);
        s_table_ready = true;
    }
    return s_table;
}

// Callers check the message length first, since this reads n atoms without knowing where the array
// ends.
bool all_longs(const t_atom* av, long n) {
    for (long i = 0; i < n; ++i)
        if (atom_gettype(av + i) != A_LONG) return false;
    return true;
}

// The file is data: only "kel boxcolor" lines with five integers are taken, so a
// changed file cannot send anything else anywhere.
void read_file(short path) {
    char full[MAX_PATH_CHARS] = "";
    struct stat st;
    // A missing file is the normal first start and returns without a message. Only a file that
    // exists but cannot be opened is reported below.
    if (path_toabsolutesystempath(path, kFile, full) != 0 || ::stat(full, &st) != 0) return;
    t_filehandle* fh = nullptr;
    if (path_opensysfile(kFile, path, &fh, PATH_READ_PERM) != 0) {
        error("%s: cannot be read; the box colours keep their values", kFile);
        return;
    }
    t_handle h = sysmem_newhandle(0);
    long r = sysfile_readtextfile(fh, h, 1 << 16, TEXT_LB_UNIX | TEXT_NULL_TERMINATE);
    sysfile_close(fh);
    long ac = 0;
    t_atom* av = nullptr;
    if (r != 0 || text_toatoms(*h, &ac, &av) != KEL_ERR_NONE) {
        sysmem_freehandle(h);
        error("%s: not a text preference file; the box colours keep their values", kFile);
        return;
    }
    sysmem_freehandle(h);
    long start = 0, bad = 0;
    // Runs one step past the last atom so that a final line without a semicolon is handled too. On
    // that step i equals ac, and the test of i < ac keeps av + ac from being read.
    for (long i = 0; i <= ac; ++i) {
        if (i < ac && atom_gettype(av + i) != A_SEMI) continue;
        t_atom* m = av + start;
        long n = i - start;
        start = i + 1;
        if (n == 0) continue;
        // Seven atoms are "kel", "boxcolor", the index, three channels and the save flag. The
        // length test comes first because the tests after it read up to m + 6.
        if (n != 7 || atom_gettype(m) != A_SYM || atom_getsym(m) != gensym("kel") || atom_gettype(m + 1) != A_SYM ||
            atom_getsym(m + 1) != gensym("boxcolor") || !all_longs(m + 2, 5)) {
            ++bad;
            continue;
        }
        long index = (long)atom_getlong(m + 2);
        // The file holds channels from 0 to 255. Masking keeps larger numbers in range, and 204
        // becomes 204 * 256 = 0xCC00, not the 0xCCCC a built-in entry may have had.
        t_kel_rgb16 c{(unsigned short)((atom_getlong(m + 3) & 0xff) * 256),
                      (unsigned short)((atom_getlong(m + 4) & 0xff) * 256),
                      (unsigned short)((atom_getlong(m + 5) & 0xff) * 256)};
        // The last number is passed on as the save flag. boxcolor_saveprefs writes 0 there, so
        // loading a file it wrote does not trigger a new save for each line. Its line for index 0
        // is dropped without being counted as bad.
        boxcolor_setcolor(index, &c, atom_getlong(m + 6));
    }
    if (av) sysmem_freeptr(av);
    if (bad) error("%s: ignored %ld line%s that %s not \"kel boxcolor\" with five numbers", kFile, bad,
                   bad == 1 ? "" : "s", bad == 1 ? "is" : "are");
}

} // namespace

namespace kelprefs {
void reset_boxcolors_for_testing() {
    // Clearing the flag is enough: the next call of table() copies the built-in values over
    // whatever is there.
    s_table_ready = false;
    s_warned = false;
}
} // namespace kelprefs

KEL_API void boxcolor_init(void) {
    table();
    short path = 0;
    if (preferences_path(nullptr, 1, &path) == 0) read_file(path);
}

KEL_API void boxcolor_setcolor(long index, const t_kel_rgb16* color, long save) {
    // A bad index or a null colour is ignored without a message, and nothing is saved.
    if (index < 1 || index > 15 || !color) return;   // entry 0 is read-only
    table()[index] = *color;
    if (save) boxcolor_saveprefs();
}

KEL_API long boxcolor_saveprefs(void) {
    short path = 0;
    if (preferences_path(nullptr, 1, &path) != 0) return -1;
    t_binbuf* b = textpreferences_open();
    for (long i = 0; i < 16; ++i) {
        const t_kel_rgb16& c = table()[i];
        // Shifting by 8 keeps the high byte, the inverse of the multiplication in read_file:
        // 0x9C28 is written as 156 and comes back as 0x9C00.
        textpreferences_add(b, "slllll", gensym("boxcolor"), i, (long)(c.red >> 8), (long)(c.green >> 8),
                            (long)(c.blue >> 8), 0L);
    }
    // Written through a temporary file rather than in place, so a cut write loses nothing.
    t_handle h = sysmem_newhandle(0);
    long size = 0;
    long err = binbuf_totext(b, h, &size);
    object_free(b);
    // The text belongs to the handle, so the handle is freed only after the write. A failed
    // conversion skips the write and leaves the existing file alone.
    if (!err) err = kelprefs::write_file_atomic(path, kFile, *h, size);
    sysmem_freehandle(h);
    if (err) error("error writing %s: %s", kFile, kel_errorwords(err));
    return err;
}

KEL_API long box_getcolor(t_object*, long index, t_kel_rgb16* color) {
    // Once per process: callers paint with it, and a line per call would flood the console.
    if (!s_warned) {
        s_warned = true;
        bug("box_getcolor: we need a simple way to do this.");
    }
    return boxcolor_getcolor(index, color);
}

long boxcolor_getcolor(long index, t_kel_rgb16* color) {
    if (!color || index < 0 || index > 15) return -1;
    *color = table()[index];
    return 0;
}

KEL_API long palette_getcolor(t_object*, long index, t_kel_rgb16* color) {
    if (!color || index < 0 || index > 47) return -1;
    *color = kPalette[index];
    return 0;
}

KEL_API long boxcolor_rgb2index(const t_kel_rgb16* color) {
    if (!color) return -1;
    for (long i = 0; i < 16; ++i) {
        const t_kel_rgb16& c = table()[i];
        // All 16 bits must match, so 0xCCCC does not find an entry reloaded as 0xCC00. With
        // duplicate colours the lowest index wins.
        if (c.red == color->red && c.green == color->green && c.blue == color->blue) return i;
    }
    return -1;
}
