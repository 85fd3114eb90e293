// The colour pop-up's palettes. The list does not own its entries: the user palettes
// live inside the user palette dictionary (so a change to one changes what is saved),
// the others in a store of their own. Nothing is freed before quit.
#include "prefs/kel_colorpalettes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/atomarray.h"
#include "data/linklist.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_dictfile.h"
#include "prefs/kel_prefs.h"
#include "prefs/kel_prefs_hooks.h"
#include "prefs/kel_style.h"
#include "prefs/kel_translation.h"

namespace {

// A palette file bigger than this, or a label longer, is not a palette.
constexpr uint64_t kMaxPaletteBytes = 1 << 20;
// Also caps an imported file name. The tests use >, so a name or label of exactly 255 bytes still
// passes.
constexpr size_t kMaxNameBytes = 255;

// Null means the palettes are not set up: colorpopup_initpalettes does its work only in that
// state, and the palette count reads 0.
t_linklist* s_list = nullptr;
// Palettes read from files or generated here. The user palettes must stay out of it, because
// freeing s_user frees them and the reset would then free them twice.
std::vector<t_dictionary*> s_owned;
// The working copy of the user palettes: a dictionary whose "palettes" entry is an array of
// palette dictionaries. Edits land here and reach the preferences through
// colorpopup_saveuserpalettes.
t_dictionary* s_user = nullptr;
long s_current = 0;
// Cached label of the current palette, null until it is first asked for.
// colorpopup_setcurrentpalette refreshes it, so a label changed in place does not show up here
// before the next switch.
t_symbol* s_current_name = nullptr;

t_symbol* sym(const char* s) { return gensym(s); }

t_linklist* list() {
    if (!s_list) {
        s_list = linklist_new();
        // The list holds plain references. Without this flag, freeing the list would also free
        // palettes that s_owned or s_user free themselves.
        linklist_flags(s_list, OBJ_FLAG_REF);
    }
    return s_list;
}

// Use this for a palette nobody else holds: it enters the owning store and the visible list
// together. The caller must not free d afterwards.
void append_owned(t_dictionary* d) {
    s_owned.push_back(d);
    linklist_append(list(), d);
}

// Returns a borrowed array, or null when the dictionary is null, the key is missing or the value
// is of another kind. Since dictionary_at accepts a null array, the two can be chained without a
// test between them.
t_atomarray* array_of(const t_dictionary* d, const char* key) {
    t_object* o = nullptr;
    if (!d || dictionary_getatomarray(d, sym(key), &o) != 0 || !o || !object_isatomarray(o)) return nullptr;
    return (t_atomarray*)o;
}

// Any index is allowed: negative, past the end, or pointing at something that is not a dictionary
// all give null. colorpopup_store and colorpopup_storecolorinuserpalette rely on this to check
// their slot number.
t_dictionary* dictionary_at(t_atomarray* a, long i) {
    if (!a || i < 0 || i >= a->ac) return nullptr;
    const t_atom& v = a->av[i];
    return v.a_type == A_OBJ && v.a_w.w_obj && object_isdictionary(v.a_w.w_obj) ? (t_dictionary*)v.a_w.w_obj : nullptr;
}

// Asks for the "style" attribute of the attribute called name, and gives null if there is none or
// it is not a symbol. The atoms are freed here; the symbol is interned, so it outlives them.
t_symbol* style_of(t_object* o, t_symbol* name) {
    long n = 0;
    t_atom* v = nullptr;
    t_symbol* s = nullptr;
    if (object_attr_attr_getvalueof(o, name, sym("style"), &n, &v) == 0 && n >= 1 && v[0].a_type == A_SYM) s = v[0].a_w.w_sym;
    sysmem_freeptr(v);
    return s;
}

// The engine's own colour and atom conversions (the drawing layer is not linked here).
void colour_to_atoms(const t_jrgba& c, t_atom* a) {
    atom_setfloat(a, c.red);
    atom_setfloat(a + 1, c.green);
    atom_setfloat(a + 2, c.blue);
    atom_setfloat(a + 3, c.alpha);
}
// Accepts integers as well as floats and looks at no more than four atoms. With three, alpha
// becomes 1, so 1 0 0 reads as opaque red. On failure *c is left as it was, which lets callers
// preset a default.
bool atoms_to_colour(long ac, const t_atom* av, t_jrgba* c) {
    if (ac < 3) return false;
    for (long i = 0; i < ac && i < 4; ++i)
        if (av[i].a_type != A_LONG && av[i].a_type != A_FLOAT) return false;
    *c = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), ac > 3 ? atom_getfloat(av + 3) : 1.0};
    return true;
}
bool attr_colour(t_object* o, t_symbol* name, t_jrgba* c) {
    long ac = 0;
    t_atom* av = nullptr;
    bool ok = object_attr_getvalueof(o, name, &ac, &av) == 0 && atoms_to_colour(ac, av, c);
    sysmem_freeptr(av);
    return ok;
}

bool has(const char* name, const char* part) { return std::strstr(name, part) != nullptr; }

// A name the import may copy under: one plain file name, no folder steps, nothing hidden.
bool plain_file_name(const char* name) {
    size_t n = name ? std::strlen(name) : 0;
    // A null name has length 0 and is refused here too. The test for a leading dot covers "." and
    // ".." as well as hidden files.
    if (n == 0 || n > kMaxNameBytes || name[0] == '.') return false;
    for (size_t i = 0; i < n; ++i) {
        // Without the cast, bytes of 0x80 and above in a UTF-8 name would be negative where char
        // is signed, count as less than 0x20, and get accented names refused.
        unsigned char c = (unsigned char)name[i];
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    }
    return true;
}

// Checked before parsing, so an oversized file is not loaded at all. A file whose size cannot be
// read counts as too big; one of exactly 1048576 bytes passes.
bool small_enough(const char* filename, short path) {
    uint64_t size = 0;
    return path_getfilesize(filename, path, &size) == 0 && size <= kMaxPaletteBytes;
}

// The stored form of a palette file: its slots a list of at most 30 dictionaries, each
// colour info at most 11 atoms, its label a short symbol.
bool sound_user_palette(t_dictionary* d) {
    t_atomarray* slots = array_of(d, "usercolors");
    // Fewer slots than the maximum are accepted; colorpopup_store then ignores the slots that do
    // not exist.
    if (!slots || slots->ac > COLORPOPUP_SLOTS) return false;
    for (long i = 0; i < slots->ac; ++i) {
        t_dictionary* slot = dictionary_at(slots, i);
        if (!slot) return false;
        long ac = 0;
        t_atom* av = nullptr;
        // A slot without "colorinfo" is simply empty and passes. The atoms still belong to the
        // slot, so av is not freed.
        if (dictionary_getatoms(slot, sym("colorinfo"), &ac, &av) == 0 && ac > COLORPOPUP_COLORINFO_ATOMS) return false;
    }
    t_symbol* label = nullptr;
    // The label is optional: colorpopup_palettename copes with a palette that has none.
    if (dictionary_getsym(d, sym("label"), &label) == 0 && label && std::strlen(label->s_name) > kMaxNameBytes) return false;
    return true;
}

// The caller owns the dictionary returned. Null covers a missing, oversized or unparsable file
// alike.
t_dictionary* read_json(const char* filename, short path) {
    if (!small_enough(filename, path)) return nullptr;
    t_dictionary* d = nullptr;
    if (dictionary_read(filename, path, &d) != KEL_ERR_NONE) {
        // A failed read may still have handed back a dictionary, which would leak if it were not
        // released here.
        if (d) object_free(d);
        return nullptr;
    }
    return d;
}

// Writes the flat form: four atoms per colour, with colour i starting at atom 4 * i, so 3 colours
// give 12 atoms and a count of 3. The "readonly" entry is what makes
// colorpopup_storecolorinuserpalette refuse to edit the palette.
void put_colors(t_dictionary* d, const std::vector<t_jrgba>& colours) {
    std::vector<t_atom> atoms(colours.size() * 4);
    for (size_t i = 0; i < colours.size(); ++i) colour_to_atoms(colours[i], atoms.data() + 4 * i);
    dictionary_appendatoms(d, sym("colors"), (long)atoms.size(), atoms.data());
    dictionary_appendlong(d, sym("count"), (t_atom_long)colours.size());
    dictionary_appendlong(d, sym("readonly"), 1);
}

// Covers from up to but not including to. An empty range makes no call to the palette_colour hook,
// which matters because colorpopup_createdefaultpalettes passes 0 and 0 when that hook is absent.
t_dictionary* rovi_palette(const char* label, long from, long to) {
    t_dictionary* d = dictionary_new();
    dictionary_appendsym(d, sym("label"), gensym_tr(label));
    std::vector<t_jrgba> colours;
    for (long i = from; i < to; ++i) colours.push_back(prefs_hooks()->palette_colour(i));
    put_colors(d, colours);
    return d;
}

// The pop-up hears about the change only if the index was valid and the current palette really was
// set.
void step_to(long index, t_object* popup) {
    if (!colorpopup_setcurrentpalette(index)) return;
    if (popup) object_method(popup, sym("setpalette"));
}

} // namespace

KEL_API void colorpopup_initpalette(t_dictionary* palette, t_symbol* label) {
    if (!palette) return;
    dictionary_appendsym(palette, sym("label"), label ? label : sym(""));
    t_atomarray* slots = atomarray_new(0, nullptr);
    // The array owns its slot dictionaries, so freeing the palette frees them as well.
    atomarray_flags(slots, ATOMARRAY_FLAG_FREECHILDREN);
    for (int i = 0; i < COLORPOPUP_SLOTS; ++i) {
        t_atom a;
        // Slots start as empty dictionaries rather than being absent, because colorpopup_store
        // fills existing slots and does not create any.
        atom_setobj(&a, dictionary_new());
        atomarray_appendatom(slots, &a);
    }
    dictionary_appendatomarray(palette, sym("usercolors"), (t_object*)slots);
}

// Runs once: a second call returns at once and keeps edits made since the first.
KEL_API void colorpopup_inituserpalettes(void) {
    if (s_user) return;
    t_object* stored = nullptr;
    simpleprefs_init();
    t_dictionary* prefs = simpleprefs_dictionary();
    if (prefs && dictionary_getdictionary(prefs, sym("userpalettes"), &stored) == 0 && stored &&
        array_of((t_dictionary*)stored, "palettes")) {
        // Working on a clone keeps edits away from the preferences until
        // colorpopup_saveuserpalettes writes them back.
        s_user = dictionary_clone((t_dictionary*)stored);
        return;
    }
    s_user = dictionary_new();
    t_atomarray* palettes = atomarray_new(0, nullptr);
    atomarray_flags(palettes, ATOMARRAY_FLAG_FREECHILDREN);
    // Reached when nothing usable is stored. Numbering starts at 1 because the number appears in
    // the label, as in "user palette 1".
    for (long i = 1; i <= COLORPOPUP_USERPALETTES; ++i) {
        char label[64];
        snprintf_tr(label, sizeof label, "user palette %ld", i);
        t_dictionary* p = dictionary_new();
        colorpopup_initpalette(p, sym(label));
        t_atom a;
        atom_setobj(&a, p);
        atomarray_appendatom(palettes, &a);
    }
    dictionary_appendatomarray(s_user, sym("palettes"), (t_object*)palettes);
}

// Appends straight to the list instead of calling append_owned, since s_user already owns these
// palettes.
KEL_API void colorpopup_adduserpalettes(void) {
    colorpopup_inituserpalettes();
    t_atomarray* palettes = array_of(s_user, "palettes");
    for (long i = 0; palettes && i < palettes->ac; ++i)
        if (t_dictionary* p = dictionary_at(palettes, i)) linklist_append(list(), p);
}

// Builds a read-only palette from a patcher file. Boxes with a "bgcolor" supply the colours in box
// order, and a box without one whose "varname" is "label" supplies the name. The result belongs to
// s_owned, so the caller must not free it.
KEL_API t_dictionary* colorpopup_readpalette(const char* filename, short path) {
    t_dictionary* file = read_json(filename, path);
    if (!file) return nullptr;
    t_object* patcher = nullptr;
    t_atomarray* boxes = nullptr;
    if (dictionary_getdictionary(file, sym("patcher"), &patcher) == 0 && patcher) boxes = array_of((t_dictionary*)patcher, "boxes");
    auto box_at = [&](long i) -> t_dictionary* {
        t_object* box = nullptr;
        t_dictionary* entry = dictionary_at(boxes, i);
        return entry && dictionary_getdictionary(entry, sym("box"), &box) == 0 ? (t_dictionary*)box : nullptr;
    };
    t_dictionary* d = dictionary_new();
    long nboxes = boxes ? boxes->ac : 0;
    for (long i = 0; i < nboxes; ++i) {
        t_dictionary* box = box_at(i);
        t_symbol* varname = nullptr;
        if (!box || dictionary_hasentry(box, sym("bgcolor"))) continue;
        // Symbols are interned, so comparing pointers compares the names.
        if (dictionary_getsym(box, sym("varname"), &varname) != 0 || varname != sym("label")) continue;
        t_symbol* text = nullptr;
        if (dictionary_getsym(box, sym("text"), &text) != 0 || !text) text = symbol_unique();
        dictionary_appendsym(d, sym("label"), text);
    }
    std::vector<t_jrgba> colours;
    for (long i = 0; i < nboxes; ++i) {
        t_dictionary* box = box_at(i);
        long ac = 0;
        t_atom* av = nullptr;
        if (!box || dictionary_getatoms(box, sym("bgcolor"), &ac, &av) != 0) continue;
        t_jrgba c = {1, 1, 1, 1};
        // A malformed colour becomes opaque white instead of being dropped, so the colours after
        // it keep their positions.
        if (!atoms_to_colour(ac, av, &c)) c = {1, 1, 1, 1};
        colours.push_back(c);
    }
    // The boxes and their atoms live inside file, so it can go only now that the colours have been
    // copied out.
    object_free(file);
    put_colors(d, colours);
    // Serves as the fallback name in colorpopup_palettename when the file had no label box.
    dictionary_appendsym(d, sym("filename"), sym(filename));
    append_owned(d);
    return d;
}

KEL_API t_dictionary* colorpopup_readuserpalette(const char* filename, short path) {
    t_dictionary* d = read_json(filename, path);
    if (!d) return nullptr;
    if (!sound_user_palette(d)) {
        // Reported only if the file has a "usercolors" entry and so presents itself as a user
        // palette; anything else is dropped without a message.
        if (dictionary_hasentry(d, sym("usercolors"))) error("colour palette %s: not a palette of %d slots", filename, COLORPOPUP_SLOTS);
        object_free(d);
        return nullptr;
    }
    append_owned(d);
    return d;
}

KEL_API void colorpopup_readpalettesfromfolder(short path) {
    t_folderstate* f = path_openfolder(path);
    if (!f) return;
    char name[MAX_PATH_CHARS];
    t_fourcc type = 0;
    while (path_foldernextfile(f, &type, name, 0)) {
        // The test matches anywhere in the name, not just at the end. The order of the two tests
        // is free, as ".kelpalette" does not contain ".kelpat". A file that fails to load is
        // skipped and the scan goes on.
        if (has(name, ".kelpat")) colorpopup_readpalette(name, path);
        else if (has(name, ".kelpalette")) colorpopup_readuserpalette(name, path);
    }
    path_closefolder(f);
}

// Fills a slot with the 11 atoms of a colour info: the colour at 0 to 3, the same colour again at
// 4 to 7, then a symbol and two zeros. Opaque red gives 1 0 0 1 1 0 0 1, "mix with black", 0, 0. A
// slot that does not exist is ignored.
KEL_API void colorpopup_store(t_dictionary* palette, long slot, const t_jrgba* colour) {
    t_dictionary* entry = dictionary_at(array_of(palette, "usercolors"), slot);
    if (!entry || !colour) return;
    t_atom info[COLORPOPUP_COLORINFO_ATOMS];
    colour_to_atoms(*colour, info);
    colour_to_atoms(*colour, info + 4);
    atom_setsym(info + 8, sym("mix with black"));
    atom_setlong(info + 9, 0);
    atom_setfloat(info + 10, 0.);
    dictionary_appendatoms(entry, sym("colorinfo"), COLORPOPUP_COLORINFO_ATOMS, info);
}

KEL_API void colorpopup_setstylecolors(t_object* style, t_dictionary* palette) {
    if (!style || !palette) return;
    long n = 0;
    t_symbol** names = nullptr;
    if (class_attr_getnames(object_class(style), &n, &names) != 0) return;
    // The global style contributes all its rgba attributes; any other style contributes only those
    // that object_attr_isstyleattr accepts.
    bool global = style == (t_object*)style_getglobal();
    long slot = 0;
    for (long i = 0; i < n && slot < COLORPOPUP_SLOTS; ++i) {
        if (style_of(style, names[i]) != sym("rgba")) continue;
        if (!global && !object_attr_isstyleattr(style, names[i])) continue;
        t_jrgba c = {0, 0, 0, 1};
        if (!attr_colour(style, names[i], &c)) continue;
        // The slot number advances only when a colour is stored, so skipped attributes leave no
        // gaps in the palette.
        colorpopup_store(palette, slot++, &c);
    }
    sysmem_freeptr(names);
}

KEL_API void colorpopup_createdefaultpalettes(void) {
    // The parameters' palette, when there is one.
    long count = prefs_hooks()->palette_count && prefs_hooks()->palette_colour ? prefs_hooks()->palette_count() : 0;
    // With 40 colours the first palette gets 0 to 29 and the second 30 to 39. With 12 the second
    // is empty but still added, so the number of default palettes does not depend on the count.
    long split = std::min(count, (long)COLORPOPUP_SLOTS);
    append_owned(rovi_palette("Rovi Colors 1", 0, split));
    append_owned(rovi_palette("Rovi Colors 2", split, count));
    t_dictionary* style = dictionary_new();
    colorpopup_initpalette(style, gensym_tr("Style Colors"));
    dictionary_appendlong(style, sym("readonly"), 1);
    // Must follow colorpopup_initpalette, which creates the slots that the colours are stored in.
    colorpopup_setstylecolors((t_object*)style_getglobal(), style);
    append_owned(style);
}

// Returns 0 when there is no user folder or "Palettes" cannot be made in it; callers test for that
// before using the path.
KEL_API short colorpopup_getpalettesavepath(void) {
    short kel = path_userkelfolder();
    if (!kel) return 0;
    short palettes = 0;
    if (path_createfolder(kel, "Palettes", &palettes) != 0) return 0;
    return palettes;
}

KEL_API void colorpopup_initpalettes(void) {
    if (s_list) return;
    list();
    // The order of these steps fixes the indexes: user palettes first, then packages, defaults and
    // the user's own folder. Index 0, the initial s_current, is therefore the first user palette.
    colorpopup_adduserpalettes();
    if (t_linklist* folders = prefs_hooks()->package_folders ? prefs_hooks()->package_folders("palettes", 1) : nullptr) {
        // The list carries folder numbers packed into pointers, not objects, hence the cast
        // through intptr_t.
        for (long i = 0, n = (long)linklist_getsize(folders); i < n; ++i)
            colorpopup_readpalettesfromfolder((short)(intptr_t)linklist_getindex(folders, i));
        object_free(folders);
    }
    colorpopup_createdefaultpalettes();
    path_userkelfolder_make();
    if (short own = colorpopup_getpalettesavepath()) colorpopup_readpalettesfromfolder(own);
}

KEL_API long colorpopup_palettecount(void) { return s_list ? (long)linklist_getsize(s_list) : 0; }

// The common range check: a bad index, or no list yet, gives null, and the callers treat null as
// no palette.
KEL_API t_dictionary* colorpopup_palette(long index) {
    return index >= 0 && index < colorpopup_palettecount() ? (t_dictionary*)linklist_getindex(s_list, index) : nullptr;
}

// Tries the label, then the file name, then falls back to the empty symbol, so the result is not
// null even for a bad index.
KEL_API t_symbol* colorpopup_palettename(long index) {
    t_dictionary* p = colorpopup_palette(index);
    t_symbol* name = nullptr;
    if (p && dictionary_getsym(p, sym("label"), &name) == 0 && name) return name;
    if (p && dictionary_getsym(p, sym("filename"), &name) == 0 && name) return name;
    return sym("");
}

// The array is allocated here and is the caller's to free; the symbols in it are not. With no
// palettes, *names stays null.
KEL_API void colorpopup_getpalettenames(long* count, t_symbol*** names) {
    if (!count || !names) return;
    *count = colorpopup_palettecount();
    *names = nullptr;
    if (*count == 0) return;
    *names = (t_symbol**)sysmem_newptr(*count * (long)sizeof(t_symbol*));
    for (long i = 0; i < *count; ++i) (*names)[i] = colorpopup_palettename(i);
}

KEL_API long colorpopup_currentpalette(void) { return s_current; }

KEL_API t_symbol* colorpopup_currentpalettename(void) {
    if (!s_current_name) s_current_name = colorpopup_palettename(s_current);
    return s_current_name;
}

KEL_API long colorpopup_currentpaletteisreadonly(void) {
    t_atom_long ro = 0;
    t_dictionary* p = colorpopup_palette(s_current);
    // A palette without a "readonly" entry counts as writable, which is the case for the ones
    // colorpopup_inituserpalettes builds.
    return p && dictionary_getlong(p, sym("readonly"), &ro) == 0 ? (long)ro : 0;
}

// A bad index returns 0 and leaves the current palette and its cached name alone.
KEL_API long colorpopup_setcurrentpalette(long index) {
    if (!colorpopup_palette(index)) return 0;
    s_current = index;
    s_current_name = colorpopup_palettename(index);
    return 1;
}

// Stops at the last palette instead of wrapping round; colorpopup_prevpalette stops at the first
// in the same way.
KEL_API void colorpopup_nextpalette(t_object* popup) {
    if (s_current + 1 < colorpopup_palettecount()) step_to(s_current + 1, popup);
}

KEL_API void colorpopup_prevpalette(t_object* popup) {
    if (s_current > 0) step_to(s_current - 1, popup);
}

KEL_API long colorpopup_storecolorinuserpalette(t_object* chooser, long slot) {
    long ac = 0;
    t_atom* av = nullptr;
    // The chooser fills in ac and av. With no chooser they stay 0 and null, which empties the slot
    // below.
    if (chooser) object_method(chooser, sym("getcolorinfo"), (void*)(t_atom_long)slot, &ac, &av);
    long changed = 0;
    t_dictionary* entry = dictionary_at(array_of(colorpopup_palette(s_current), "usercolors"), slot);
    if (!colorpopup_currentpaletteisreadonly() && entry) {
        // A user palette's entry lies inside s_user, so this change is what the next
        // colorpopup_saveuserpalettes writes. Deleting "colorinfo" turns the slot back into an
        // empty one.
        if (ac > 0 && av) dictionary_appendatoms(entry, sym("colorinfo"), ac, av);
        else dictionary_deleteentry(entry, sym("colorinfo"));
        changed = 1;
    }
    sysmem_freeptr(av);
    return changed;
}

KEL_API void colorpopup_saveuserpalettes(void) {
    simpleprefs_init();
    t_dictionary* prefs = simpleprefs_dictionary();
    // A clone goes in because the preferences keep the dictionary they are given, while s_user
    // must stay alive for the list.
    if (prefs && s_user) dictionary_appenddictionary(prefs, sym("userpalettes"), (t_object*)dictionary_clone(s_user));
}

// Returns 0 when the palette was loaded, 1 when the file already sits in the user's own palette
// folder, and -1 when it was refused. The name is checked first because it is reused as the name
// of the copy.
KEL_API long colorpopup_importpalettefile(const char* filename, short path) {
    if (!plain_file_name(filename)) {
        error("colour palette: refused the file name %s", filename ? filename : "");
        return -1;
    }
    short own = colorpopup_getpalettesavepath();
    // colorpopup_initpalettes reads that folder itself, so loading the file again would list it
    // twice.
    if (own && own == path) return 1;
    if (!small_enough(filename, path)) {
        error("colour palette %s: missing or larger than %llu bytes", filename, (unsigned long long)kMaxPaletteBytes);
        return -1;
    }
    if (!colorpopup_readuserpalette(filename, path)) return -1;
    // The palette is in the list by now, so a failed copy is only reported: the import still
    // counts and the palette is usable in this session.
    if (own && path_copyfile(path, filename, own, filename) != 0) error("colour palette %s: could not keep a copy", filename);
    return 0;
}

KEL_API void colorpopup_importpalette(void) {
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    t_fourcc type = 0, types[1] = {KEL_FOURCC_S("klPL")};
    if (open_dialog(name, &path, &type, types, 1) != 0) return;
    colorpopup_importpalettefile(name, path);
}

KEL_API void colorpopup_exportpalette(void) {
    t_dictionary* current = colorpopup_palette(s_current);
    if (!current) return;
    char name[MAX_PATH_CHARS];
    std::snprintf(name, sizeof name, "%s", str_tr("untitled"));
    short path = 0;
    t_fourcc type = 0, types[1] = {KEL_FOURCC_S("klPL")};
    if (saveasdialog_extended(name, &path, &type, types, 1) != 0) return;
    char base[MAX_PATH_CHARS] = "", ext[MAX_PATH_CHARS] = "";
    fileformat_divide(name, base, ext);
    // The label is changed on a clone, so exporting does not rename the palette in the list.
    // Saving as "warm.kelpalette" gives the exported palette the label "warm".
    t_dictionary* copy = dictionary_clone(current);
    dictionary_appendsym(copy, sym("label"), sym(base));
    if (dictionary_write(copy, name, path) != KEL_ERR_NONE) error("colour palette: could not write %s", name);
    object_free(copy);
}

namespace kelprefs {
void reset_colorpalettes_for_testing() {
    // Frees the references first, then the two owners. s_owned and s_user share no palette, so
    // nothing is freed twice.
    if (s_list) object_free(s_list);
    s_list = nullptr;
    for (t_dictionary* d : s_owned) object_free(d);
    s_owned.clear();
    if (s_user) object_free(s_user);
    s_user = nullptr;
    s_current = 0;
    s_current_name = nullptr;
}
} // namespace kelprefs
