// poplist: the class, its attributes, construction from the box dictionary, the legacy
// box arguments and colours, saving the old background colour and folder drops.
#include "poplist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "browser/kel_collection.h"
#include "data/dictionary.h"
#include "data/hashtab.h"
#include "data/kel_fontinfo.h"
#include "sched/kel_systhread.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_classes.h"
#include "params/kel_params.h"
#include "prefs/kel_style.h"
#include "patcher/kel_jdrag.h"
#include "prefs/kel_translation.h"

namespace poplist {

// Has external linkage, unlike s_class below, so the other poplist sources can share it. The
// fields are null until ext_main runs the symbol setup, and they are compared by pointer.
Syms S;
t_class* s_itemclass;

namespace {

// Kept so that jpoplist_new can allocate from it and update_collection_enum can change the class's
// collection attribute.
t_class* s_class;

void jpoplist_symbols_init() {
    S.arial = gensym("Arial");
    S.filename = gensym("_filename");
    S.path = gensym("_path");
    S.type = gensym("_type");
    // Temporary dictionary key: jpoplist_stdargs stores the items of an old box line under it, and
    // jpoplist_new takes them out and deletes the entry.
    S.ancient = gensym("ancient");
    S.append = gensym("append");
    S.arrow = gensym("arrow");
    S.autosize = gensym("autosize");
    S.bgfillcolor = gensym("bgfillcolor");
    S.bgcolor = gensym("bgcolor");
    S.hashx = gensym("#X");
    S.collection = gensym("collection");
    S.comma = gensym(",");
    S.dash = gensym("-");
    S.empty_item = gensym("<empty>");
    S.items = gensym("items");
    S.labelclick = gensym("labelclick");
    S.menumode = gensym("menumode");
    S.escdash = gensym("\\-");
    S.modified = gensym("modified");
    S.none = gensym("<none>");
    S.empty = gensym("");
    S.pattrmode = gensym("pattrmode");
    S.populate = gensym("populate");
    S.prefix = gensym("prefix");
    S.prefix_autopopulate = gensym("prefix_autopopulate");
    S.separator = gensym("<separator>");
    S.setsymbol = gensym("setsymbol");
    S.sqlresult = gensym("sqlresult");
    S.textjustification = gensym("textjustification");
    S.toggle = gensym("toggle");
    // The field name is shorter than the key. jpoplist_stdargs writes this entry for a line of
    // another class, and jpoplist_new copies it into legacyimport.
    S.import = gensym("ubpoplist_import");
    S.poplist = gensym("poplist");
    S.color = gensym("color");
    S.textcolor = gensym("textcolor");
    S.fontname = gensym("fontname");
    S.fontsize = gensym("fontsize");
    S.fontface = gensym("fontface");
    S.attr_modified = gensym("attr_modified");
    S.bang = gensym("bang");
    S.count = gensym("count");
    S.dump = gensym("dump");
    S.getname = gensym("getname");
    S.patching_rect = gensym("patching_rect");
    S.param_object = gensym("param_object");
    S.parameter_enable = gensym("parameter_enable");
    S.list = gensym("list");
    S.useimagebuffer = gensym("useimagebuffer");
}

// The names made once the class is set up.
void late_symbols_init() {
    // Runs at the end of jpoplist_initclass, before a poplist can exist, so instance methods such
    // as jpoplist_acceptsdrag and jpoplist_setrgb find these names filled in.
    S.matchdragrole = gensym("matchdragrole");
    S.folder = gensym("folder");
    S.dropaction_addcustom = gensym("dropaction_addcustom");
    S.dropaction_addconnectedmessage = gensym("dropaction_addconnectedmessage");
    S.elementcolor = gensym("elementcolor");
    S.itemcount = gensym("itemcount");
}

void* jpoplist_newitem(t_symbol*, long, t_atom*) { return object_alloc(s_itemclass); }

// The mode and the inspector's enabled marks move together.
void mark_disabled(t_jpoplist* x) {
    // mode counts from 1 while the menumode attribute counts from 0. Clicking on the label matters
    // only in mode 3 (Label), and the arrow only in mode 1 (Normal).
    object_attr_setdisabled(x, S.labelclick, x->mode != 3);
    object_attr_setdisabled(x, S.arrow, x->mode != 1);
}

// Keeps mode equal to menumode + 1. Setting 2 gives mode 3, which enables labelclick and disables
// arrow. A value outside 0 to 3 changes neither field, and jpoplist_new relies on that for old
// lines that carry no mode.
t_kel_err menumode_set(t_jpoplist* x, void*, long ac, t_atom* av) {
    if (ac && av) {
        t_atom_long v = atom_getlong(av);
        if (v >= 0 && v <= 3) {
            x->menumode = char(v);
            x->mode = v + 1;
            redraw(x);
        }
    }
    mark_disabled(x);
    redraw(x);
    return 0;
}

t_kel_err menumode_get(t_jpoplist* x, void*, long* ac, t_atom** av) {
    char alloc;
    // atom_alloc provides the atom when the caller passed none. All the getters here return -4
    // when that fails.
    if (atom_alloc(ac, av, &alloc) != 0) return -4;
    atom_setlong(*av, x->menumode);
    return 0;
}

// The message form counts from 1, so "mode 4" stores menumode 3 (Toggle). Numbers outside 1 to 4
// are ignored, which also keeps n - 1 within a char.
void jpoplist_mode(t_jpoplist* x, t_atom_long n) {
    if (n < 1 || n > 4) return;
    x->mode = n;
    x->menumode = char(n - 1);
    redraw(x);
}

t_kel_err arrow_set(t_jpoplist* x, void*, long ac, t_atom* av) {
    // Any nonzero number counts as on, and a call without arguments turns the arrow off.
    x->arrow = (ac && av && atom_getlong(av) != 0) ? 1 : 0;
    object_attr_setdisabled(x, S.arrow, x->mode != 1);
    redraw(x);
    return 0;
}

t_kel_err pattrmode_set(t_jpoplist* x, void*, long ac, t_atom* av) {
    x->pattrmode = (ac && av && atom_getlong(av) != 0) ? 1 : 0;
    // Nothing visible changes, so listeners are told directly and no redraw is asked for.
    object_notify(x, S.modified, nullptr);
    return 0;
}

t_kel_err truncate_set(t_jpoplist* x, void*, long ac, t_atom* av) {
    // The range matches the three names given to the attribute's enumindex: 7 becomes 2 and -1
    // becomes 0. Without an argument the old value stays.
    if (ac && av) x->truncate = std::clamp<t_atom_long>(atom_getlong(av), 0, 2);
    return 0;
}

t_kel_err activename_get(t_jpoplist* x, void*, long* ac, t_atom** av) {
    char alloc;
    if (atom_alloc(ac, av, &alloc) != 0) return -4;
    t_ubuitem* it = item_at(x, x->current);
    // Gives the empty symbol when no item is current or the item has no text, so the caller gets
    // one atom in either case.
    atom_setsym(*av, it && it->text ? gensym(it->text) : S.empty);
    return 0;
}

t_kel_err activeindex_get(t_jpoplist* x, void*, long* ac, t_atom** av) {
    char alloc;
    if (atom_alloc(ac, av, &alloc) != 0) return -4;
    // current is reported only if an item really stands there; otherwise the index is -1.
    atom_setlong(*av, item_at(x, x->current) ? x->current : -1);
    return 0;
}

// "bgcolor" reads and writes the colour of the background fill, which it makes plain.
t_kel_err bgcolor_get(t_jpoplist* x, void*, long* ac, t_atom** av) {
    t_dictionary* fill = nullptr;
    // col points into the fill dictionary, so the lock is held until its atoms have been copied
    // out.
    critical_enter(0);
    long n = 0;
    t_atom* col = nullptr;
    if (inheritab_getfilldictionary((t_object*)x, S.bgfillcolor, &fill) == 0 && fill)
        dictionary_getatoms(fill, S.color, &n, &col);
    // Only a colour of exactly four values is returned. With no fill, or any other length, the
    // count becomes 0 and nothing is allocated.
    long want = n == 4 ? 4 : 0;
    t_kel_err err = 0;
    if (want) {
        char alloc;
        if (atom_alloc_array(4, ac, av, &alloc) != 0) err = -4;
        else std::copy(col, col + 4, *av);
    } else {
        *ac = 0;
    }
    critical_exit(0);
    return err;
}

t_kel_err bgcolor_set(t_jpoplist* x, void*, long ac, t_atom* av) {
    // A single atom is not taken as a colour, so the fill stays as it is.
    if (ac < 2 || !av) return 0;
    critical_enter(0);
    object_style_setfillattribute((t_object*)x, S.bgfillcolor, S.color, ac, av);
    t_atom kind;
    atom_setsym(&kind, S.color);
    // Setting the type as well turns a gradient fill into a plain one; otherwise the new colour
    // would be stored while the fill kept its old kind. Both writes are made under one lock so
    // that they belong together.
    object_style_setfillattribute((t_object*)x, S.bgfillcolor, gensym("type"), 1, &kind);
    critical_exit(0);
    redraw(x);
    return 0;
}

void set_textcolor(t_jpoplist* x, double r, double g, double b) {
    t_atom av[4];
    atom_setfloat(av, r);
    atom_setfloat(av + 1, g);
    atom_setfloat(av + 2, b);
    atom_setfloat(av + 3, 1);
    // Goes through the attribute and not the field, so that its setter runs as it would for a
    // change made elsewhere. Alpha is fixed at 1.
    object_attr_setvalueof(x, S.textcolor, 4, av);
}

void jpoplist_color(t_jpoplist* x, t_atom_long n) {
    // Numbers above 15 are taken as 15, and zero or less gives black. The box colour table is read
    // one place further on: 1 reads index 2, and 20 reads index 16.
    n = std::min<t_atom_long>(n, 15);
    if (n <= 0) {
        set_textcolor(x, 0, 0, 0);
        return;
    }
    t_jrgba c{};
    set_jrgba_from_boxcolor_index(long(n + 1), &c);
    set_textcolor(x, c.red, c.green, c.blue);
}

void jpoplist_setrgb(t_jpoplist* x, t_symbol*, long ac, t_atom* av) {
    // Six integers are the least that hold a text and a background colour; a shorter list changes
    // nothing.
    if (ac < 6) return;
    auto set = [&](t_symbol* name, long from) {
        t_atom c[4];
        // Scales 0 to 255 down to 0 to 1, as the factor is 1/255: 255 gives 1 and 51 gives 0.2.
        // The background goes through bgcolor_set, so it also makes the fill plain.
        for (long i = 0; i < 3; ++i) atom_setfloat(c + i, double(atom_getlong(av + from + i)) * 0.00392156862745098);
        atom_setfloat(c + 3, 1);
        object_attr_setvalueof(x, name, 4, c);
    };
    set(S.textcolor, 0);
    set(S.bgcolor, 3);
    // The third colour is read from atoms 12 to 14, so at least 15 are needed. Atoms 6 to 11 are
    // passed over, and a list of exactly 21 leaves the element colour alone.
    if (ac >= 15 && ac != 21) set(S.elementcolor, 12);
}

// Writes a plain background a second time under the older name bgcolor. A background still at its
// default adds nothing.
void jpoplist_jsave(t_jpoplist* x, t_dictionary* d) {
    if (!d || jbox_isdefaultattribute((t_object*)x, S.bgfillcolor)) return;
    critical_enter(0);
    t_dictionary* fill = nullptr;
    if (inheritab_getfilldictionary((t_object*)x, S.bgfillcolor, &fill) == 0 && fill) {
        t_symbol* kind = nullptr;
        // A fill without a type counts as plain. Any other type, such as a gradient, cannot be
        // expressed as one colour and is not written.
        if (dictionary_getsym(fill, gensym("type"), &kind) != 0 || kind == S.color) {
            long n = 0;
            t_atom* col = nullptr;
            // The atoms belong to the fill dictionary, so they are appended to the saved one
            // before the lock is released.
            if (dictionary_getatoms(fill, S.color, &n, &col) == 0 && n > 0) dictionary_appendatoms(d, S.bgcolor, n, col);
        }
    }
    critical_exit(0);
}

t_kel_err jpoplist_notify(t_jpoplist* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    if (msg == S.attr_modified && data) {
        // For attr_modified, data is the attribute that changed, and it is asked for its name.
        // Other messages skip this block.
        t_symbol* name = (t_symbol*)object_method(data, S.getname);
        if (name == S.textcolor || name == S.fontname || name == S.fontsize) {
            // A new font or size can change how the check mark comes out, so a mark in use is
            // worked out again, and sizecheck asks for the size to be looked at later.
            if (x->checkcode) jpoplist_setcheck_update(x, x->checkcode);
            x->sizecheck = 1;
        } else if (name == S.bgcolor) {
            // The image buffer is used outright only when both the background and the highlight
            // colour are opaque. Otherwise it depends on whether the system can smooth text over a
            // transparent background.
            bool opaque = x->bgfillcolor.alpha >= 1 && x->color.alpha >= 1;
            x->box.useimagebuffer = opaque ? 1 : char(jgraphics_system_canantialiastexttotransparentbg());
        }
    }
    // The box sees each notification as well, including those handled above.
    return (t_kel_err)(intptr_t)jbox_notify(&x->box, s, msg, sender, data);
}

// Registered for both locked and unlocked patchers. It only offers the box as a target for dragged
// folders; the drop itself arrives later as a prefix_autopopulate message.
long jpoplist_acceptsdrag(t_jpoplist* x, t_jdrag* drag, t_object*) {
    if (!x->allowdrag || !drag) return 0;
    if (!jdrag_matchdragrole(drag, S.folder, 0)) return 0;
    jdrag_box_add(drag, &x->box, S.prefix_autopopulate);
    return 1;
}

void jpoplist_assist(t_jpoplist*, void*, long io, long index, char* s) {
    // io 1 means an inlet. Outlets count from the left, so the indices run opposite to the order
    // in which jpoplist_new creates them. The buffer must hold 256 bytes.
    if (io == 1) std::snprintf(s, 256, "Messages in");
    else if (index == 0) std::snprintf(s, 256, "Item Number Chosen");
    else if (index == 1) std::snprintf(s, 256, "Menu Item Text Evaluated as a Message");
    else std::snprintf(s, 256, "Dumpout");
}

// Old box lines: rectangle, a word of font flags, then the mode or the items.
t_kel_err jpoplist_stdargs(t_dictionary* d, t_symbol* cls, long ac, t_atom* av) {
    // Turns an old argument list into dictionary entries, which jpoplist_new later reads like
    // those of a current box. Fewer than four atoms is an error, since the rectangle and font word
    // must be there.
    if (!d || ac < 4) return -1;
    t_atom r[4];
    for (long i = 0; i < 3; ++i) atom_setfloat(r + i, double(atom_getlong(av + i)));
    // The old line holds only left, top and width, so the height goes in as 0.
    atom_setfloat(r + 3, 0);
    dictionary_appendatoms(d, S.patching_rect, 4, r);
    t_atom_long flags = atom_getlong(av + 3);
    bool own = cls == S.poplist;
    long autosize, size, number = 1;
    if (own) {
        // In a poplist line the word packs three values: bit 0 is autosize, bits 2 to 15 the size
        // and the upper 16 bits the font number. 65585 gives autosize 1, size 12 and font 1.
        autosize = flags & 1;
        size = (flags >> 2) & 0x3fff;
        number = (flags >> 16) & 0xffff;
        // An empty size and font number together mean that neither was stored, so defaults are
        // used.
        if (size == 0 && number == 0) {
            size = fontinfo_getsize(9);
            number = 1;
        }
    } else {
        // Lines of another class hold only a font code in the low 16 bits. number stays 1, and
        // autosize is on unless a later atom says otherwise.
        size = fontinfo_getsize(short(flags & 0xffff));
        autosize = 1;
    }
    // Arial stands unless the patcher, found in the dictionary under "#P", has a font for this
    // number.
    t_symbol* fontname = S.arial;
    t_object* patcher = nullptr;
    if (dictionary_getobject(d, gensym("#P"), &patcher) == 0 && patcher) {
        if (t_symbol* f = jpatcher_getboxfont((t_jpatcher*)patcher, number)) fontname = f;
    }
    dictionary_appendsym(d, S.fontname, fontname);
    dictionary_appendfloat(d, S.fontsize, double(size));
    long mode = 0;
    // The fifth atom decides what the line holds: an integer is the mode, and anything else starts
    // the item text. The items cannot be added yet, as there is no object, so they wait in the
    // dictionary.
    bool intmode = ac > 4 && atom_gettype(av + 4) == A_LONG;
    if (ac > 4 && !intmode) dictionary_appendatoms(d, S.ancient, ac - 4, av + 4);
    if (intmode) mode = long(atom_getlong(av + 4));
    long menumode, labelclick, arrow, just;
    if (own) {
        // Old modes count from 1. Without an integer mode this gives -1, which menumode_set
        // ignores, so the object keeps the Normal mode that jpoplist_new starts with.
        menumode = mode - 1;
        labelclick = (ac >= 8 && intmode) ? long(atom_getlong(av + 7)) : 0;
        arrow = 1;
        just = 0;
    } else {
        // In the other classes' lines, atoms 5, 6 and 7 are the arrow, autosize and justification,
        // the last held to 0 to 2. Each has a default for shorter lines.
        arrow = ac >= 6 ? long(atom_getlong(av + 5)) : 1;
        if (ac >= 7) autosize = long(atom_getlong(av + 6));
        just = ac >= 8 ? std::clamp<long>(long(atom_getlong(av + 7)), 0, 2) : 0;
        dictionary_appendlong(d, S.import, 1);
        // The old mode is only on or off here: nonzero becomes Toggle (3), zero becomes Normal
        // (0).
        menumode = mode ? 3 : 0;
        labelclick = 0;
    }
    dictionary_appendlong(d, S.labelclick, labelclick);
    dictionary_appendlong(d, S.autosize, autosize);
    dictionary_appendlong(d, S.arrow, arrow);
    dictionary_appendlong(d, gensym("arrowlink"), 1);
    dictionary_appendlong(d, S.textjustification, just);
    dictionary_appendlong(d, S.menumode, menumode);
    return 0;
}

// The inspector offers the user's and the packages' collection names (not the factory
// content's), refreshed when their number changed since the last poplist was made.
void update_collection_enum() {
    // Shared by all poplists, because the list belongs to the class. Starting at -1 makes the
    // first call fill it even when there are no collections.
    static long seen = -1;
    t_atomarray* names = nullptr;
    collection_getallnames(&names, COLLECTION_USER | COLLECTION_PACKAGES);
    long n = names ? long(atomarray_getsize(names)) : 0;
    if (n != seen) {
        seen = n;
        std::vector<t_symbol*> sorted;
        long ac = 0;
        t_atom* av = nullptr;
        if (names) atomarray_getatoms(names, &ac, &av);
        for (long i = 0; i < ac; ++i) sorted.push_back(atom_getsym(av + i));
        // Byte order, so capitals come before small letters.
        std::sort(sorted.begin(), sorted.end(),
                  [](t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
        // One slot more than the names: the empty symbol goes first so that no collection can be
        // chosen. Names "b" and "a" give "", "a", "b".
        std::vector<t_atom> v(sorted.size() + 1);
        atom_setsym(&v[0], S.empty);
        for (size_t i = 0; i < sorted.size(); ++i) atom_setsym(&v[i + 1], sorted[i]);
        // Changes the class attribute, so existing poplists offer the new names too.
        class_attr_attr_setvalueof(s_class, S.collection, gensym("enumvals"), long(v.size()), v.data());
    }
    // The array was made for this call and is released here; the symbols in it are interned and
    // outlive it.
    if (names) object_free(names);
}

// Builds the object in a fixed order: defaults first, then the box and outlets, then the saved
// attributes, and last the items of an old line. Each stage may rely on, or override, the one
// before.
void* jpoplist_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = static_cast<t_jpoplist*>(object_alloc(s_class));
    if (!x) return nullptr;
    update_collection_enum();
    // object_alloc runs no constructors, so the C++ members are made by hand and held by pointer.
    // They must exist before attributes are applied, since setters such as items_set work on them.
    x->items = new std::vector<t_ubuitem*>;
    x->fitkey = new std::string;
    x->fitted = new std::string;
    // Starting values for a box whose dictionary is silent; attr_dictionary_process later
    // overwrites those that were saved.
    x->mode = 1;
    x->prefix = S.empty;
    x->collection = S.empty;
    x->annotation_name = S.empty;
    x->allowdrag = 1;
    x->arrow = 1;
    x->truncate = 1;
    if (jbox_new(&x->box, 0x1010f, ac, av) != 0) {
        delete x->items;
        delete x->fitkey;
        delete x->fitted;
        x->items = nullptr;
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    // Outlets are created from right to left, so the item number, made last, is the leftmost.
    x->dumpout = outlet_new(x, nullptr);
    x->textout = outlet_new(x, nullptr);
    x->indexout = intout(x);
    t_atom_long import = 0;
    dictionary_getlong(d, S.import, &import);
    x->legacyimport = import;
    std::vector<t_atom> ancient;
    long n = 0;
    t_atom* a = nullptr;
    // Copied because the atoms belong to the dictionary entry deleted next. Deleting it keeps the
    // temporary key out of attribute processing.
    if (dictionary_getatoms(d, S.ancient, &n, &a) == 0 && n > 0) ancient.assign(a, a + n);
    dictionary_deleteentry(d, S.ancient);
    jbox_processlegacydefaults((t_object*)x, d, 0);
    attr_dictionary_process(x, d);
    // Comes after the attributes on purpose: without the modern interface, dragging is off even if
    // the box was saved with it on.
    if (!jpatcher_dictionary_modernui(nullptr)) x->allowdrag = 0;
    jbox_ready(&x->box);
    // Read once the attributes are in, so these hold the font the box really starts with.
    x->fontname_seen = jbox_get_fontname(&x->box);
    x->fontsize_seen = jbox_get_fontsize(&x->box);
    // "#X" refers to the poplist made last, so messages addressed to it reach the newest one.
    S.hashx->s_thing = (t_object*)x;
    if (!ancient.empty()) {
        size_t start = 0;
        // Runs one step past the end so that the last item is cut off like the others. "a b , c"
        // appends "a b" and then "c". A comma may arrive as its own atom type or as a symbol, and
        // both split.
        for (size_t i = 0; i <= ancient.size(); ++i) {
            bool cut = i == ancient.size() || atom_gettype(&ancient[i]) == A_COMMA ||
                       (atom_gettype(&ancient[i]) == A_SYM && atom_getsym(&ancient[i]) == S.comma);
            if (!cut) continue;
            // A trailing comma, like two in a row, appends an empty item.
            object_method_typed(x, S.append, long(i - start), ancient.data() + start, nullptr);
            start = i + 1;
        }
    }
    return x;
}

void jpoplist_free(t_jpoplist* x) {
    // Only the poplist that "#X" still refers to clears it; a newer one keeps its binding.
    if (S.hashx->s_thing == (t_object*)x) S.hashx->s_thing = nullptr;
    jbox_free(&x->box);
    if (x->items) {
        // The vector holds bare pointers, so the items must be released before it is deleted.
        jpoplist_clearitems(x);
        delete x->items;
        x->items = nullptr;
    }
    delete x->fitkey;
    delete x->fitted;
    glyph_destroy(x);
}

// Each item owns its atoms and its text, both allocated with sysmem. The atoms are looked at only
// when count is nonzero, and text may be null.
void ubuitem_free(t_ubuitem* it) {
    if (it->count && it->atoms) sysmem_freeptr(it->atoms);
    if (it->text) sysmem_freeptr(it->text);
    it->atoms = nullptr;
    it->text = nullptr;
}

// A null argument leaves that property alone, so one can be set later by a second call. Label and
// category are shown to the user and therefore translated; style is a keyword and must not be.
void meta(t_class* c, const char* name, const char* label, const char* category, const char* style) {
    if (label) class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym_tr(label));
    if (category) class_attr_addattr_format(c, name, "category", gensym("symbol"), 0, "s", gensym_tr(category));
    if (style) class_attr_addattr_format(c, name, "style", gensym("symbol"), 0, "s", gensym(style));
}
// The value is given as text and parsed to a long; most callers want plain 1.
void flag(t_class* c, const char* name, const char* which, const char* value = "1") {
    class_attr_addattr_parse(c, name, which, gensym("long"), 0, value);
}
void text_attr(t_class* c, const char* name, const char* which, const char* value) {
    class_attr_addattr_format(c, name, which, gensym("symbol"), 0, "s", gensym(value));
}

// The names are made with the attribute: an "enumvals" set before it exists is lost, and
// the inspector then has no names to show or offer.
void enumindex(t_class* c, const char* name, std::initializer_list<const char*> names) {
    std::vector<t_atom> v(names.size());
    size_t i = 0;
    // The position in the list is the stored number, so the order must match the code: "Label" is
    // third in menumode and stands for 2.
    for (const char* n : names) atom_setsym(&v[i++], gensym_tr(n));
    class_attr_addattr_atoms(c, name, "enumvals", gensym("atom"), 0, long(v.size()), v.data());
}

// Adds a colour of four doubles at the given offset, with the flags the poplist colours share. The
// category is left out here and set for all four together in jpoplist_initclass.
void colour(t_class* c, const char* name, long offset, const char* label, bool basic, const char* stylemap = nullptr) {
    class_addattr(c, attr_offset_array_new(name, gensym("float64"), 4, 0, nullptr, (method)jgraphics_attr_setrgba, 0, offset));
    if (stylemap) class_attr_stylemap(c, name, stylemap);
    meta(c, name, label, nullptr, "rgba");
    flag(c, name, "paint");
    flag(c, name, "save");
    if (basic) flag(c, name, "basic");
    // A default that a later call can replace, as bgfillcolor does with rect_fill.
    text_attr(c, name, "preview", "text_letter");
    class_attr_setstyle(c, name);
}

void legacydefault(t_class* c, const char* name, const char* value) {
    class_attr_addattr_parse(c, name, "legacydefault", gensym("float64"), 0, value);
    // The table hangs on the class and is created by the first caller, so later attributes add to
    // the same one.
    auto* table = static_cast<t_hashtab*>(class_extra_lookup(c, gensym("legacydefaults")));
    if (!table) {
        table = hashtab_new(0);
        // The entries are symbols and not objects the table owns, so they are marked as data and
        // must not be freed with it.
        hashtab_flags(table, OBJ_FLAG_DATA);
        class_extra_store(c, gensym("legacydefaults"), table);
    }
    hashtab_storeflags(table, gensym(name), (t_object*)gensym(name), OBJ_FLAG_DATA);
}

// The order matters: methods and attributes must exist before they are given properties,
// everything must be in place before class_register, and poplists are created only after that.
void jpoplist_initclass() {
    s_itemclass = class_new("ubuitem", (method)jpoplist_newitem, (method)ubuitem_free, (long)sizeof(t_ubuitem), nullptr, A_GIMME, 0);
    t_class* c = class_new("poplist", (method)jpoplist_new, (method)jpoplist_free, (long)sizeof(t_jpoplist), nullptr, A_GIMME, 0);
    s_class = c;
    // Makes the constructor receive the box dictionary among its arguments, where
    // object_dictionaryarg finds it.
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    // Gives the class its standard box attributes, patching_rect among them, so it precedes the
    // calls below that alter them.
    jbox_initclass(c, 0x340000);
    class_addmethod(c, (method)jpoplist_stdargs, "stdargs", A_CANT, 0);
    class_addmethod(c, (method)jpoplist_color, "color", A_LONG, 0);
    class_addmethod(c, (method)jpoplist_mode, "mode", A_LONG, 0);
    // These three add further methods. They must run before the loop below, because
    // class_getmethod_object looks methods up by name.
    draw_setup(c);
    items_setup(c);
    populate_setup(c);
    class_addmethod(c, (method)jpoplist_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)jpoplist_setrgb, "setrgb", A_GIMME, 0);
    class_addmethod(c, (method)jpoplist_acceptsdrag, "acceptsdrag_unlocked", A_CANT, 0);
    class_addmethod(c, (method)jpoplist_acceptsdrag, "acceptsdrag_locked", A_CANT, 0);
    class_addmethod(c, (method)jpoplist_jsave, "jsave", A_CANT, 0);
    for (const char* m : {"color", "add", "add_item", "prefix_set", "prefix_autopopulate", "add_types"})
        object_addattr_parse(class_getmethod_object(c, gensym(m)), "undocumented", gensym("long"), 0, "1");
    object_addattr_format(class_getmethod_object(c, gensym("dump")), "introduced", gensym("symbol"), 0, "s", gensym("8.0.0"));
    // A new box is 100 wide and 24 high.
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 100. 24.");

    class_addattr(c, attr_offset_new("autopopulate", gensym("char"), 0, nullptr, (method)autopopulate_set, offsetof(t_jpoplist, autopopulate)));
    meta(c, "autopopulate", "Auto-Populate", "Files", "onoff");
    flag(c, "autopopulate", "save");
    class_addattr(c, attr_offset_new("prefix_mode", gensym("long"), 0, nullptr, (method)prefix_mode_set, offsetof(t_jpoplist, prefix_mode)));
    meta(c, "prefix_mode", "Prefix Mode", "Files", "enumindex");
    enumindex(c, "prefix_mode", {"Concatenate", "Prepend", "Ignore"});
    flag(c, "prefix_mode", "save");
    class_addattr(c, attr_offset_new("prefix", gensym("symbol"), 0, nullptr, (method)prefix_attr_set, offsetof(t_jpoplist, prefix)));
    meta(c, "prefix", "Prefix or Folder", "Files", "filefolder");
    flag(c, "prefix", "save");
    // The enum style offers the names in enumvals. The property is created here with a placeholder
    // so that update_collection_enum has something to replace.
    class_addattr(c, attr_offset_new("collection", gensym("symbol"), 0, (method)collection_get, (method)collection_set, offsetof(t_jpoplist, collection)));
    meta(c, "collection", "Collection Name", "Files", "enum");
    // Filled with the collection names when a poplist is made.
    class_attr_addattr_parse(c, "collection", "enumvals", gensym("atom"), 0, "none");
    flag(c, "collection", "save");
    text_attr(c, "collection", "introduced", "7.0.0");
    class_addattr(c, attr_offset_new("allowdrag", gensym("char"), 0, nullptr, nullptr, offsetof(t_jpoplist, allowdrag)));
    meta(c, "allowdrag", "Allow Drag & Drop", "Behavior", "onoff");
    flag(c, "allowdrag", "save");
    // Agrees with the 1 set in jpoplist_new; the two must be changed together.
    flag(c, "allowdrag", "default");
    text_attr(c, "allowdrag", "introduced", "7.0.2");
    // Has no field behind it, hence the zero offsets: reading and writing go entirely through
    // types_get and types_set, with at most POPLIST_MAXTYPES symbols.
    class_addattr(c, attr_offset_array_new("types", gensym("symbol"), POPLIST_MAXTYPES, 0, (method)types_get, (method)types_set, 0, 0));
    meta(c, "types", "File Types", "Files", "text_large");
    flag(c, "types", "save");
    class_addattr(c, attr_offset_new("depth", gensym("long"), 0, nullptr, (method)depth_set, offsetof(t_jpoplist, depth)));
    meta(c, "depth", "Folder Depth", "Files", nullptr);
    flag(c, "depth", "save");
    class_addattr(c, attr_offset_new("arrow", gensym("char"), 0, nullptr, (method)arrow_set, offsetof(t_jpoplist, arrow)));
    meta(c, "arrow", "Draw Arrow", "Appearance", "onoff");
    flag(c, "arrow", "defaultname");
    flag(c, "arrow", "save");
    flag(c, "arrow", "paint");
    flag(c, "arrow", "order");
    // menumode needs its own setter because mode must follow; writing the field alone would leave
    // the two out of step.
    class_addattr(c, attr_offset_new("menumode", gensym("char"), 0, (method)menumode_get, (method)menumode_set, offsetof(t_jpoplist, menumode)));
    meta(c, "menumode", "Menu Mode", "Mode", "enumindex");
    enumindex(c, "menumode", {"Normal", "Scrolling", "Label", "Toggle"});
    flag(c, "menumode", "save");
    flag(c, "menumode", "paint");
    flag(c, "menumode", "order");
    flag(c, "menumode", "basic");
    class_addattr(c, attr_offset_new("labelclick", gensym("char"), 0, nullptr, nullptr, offsetof(t_jpoplist, labelclick)));
    meta(c, "labelclick", "Click on Label", "Mode", "onoff");
    flag(c, "labelclick", "save");
    flag(c, "labelclick", "paint");
    flag(c, "labelclick", "order", "2");
    class_addattr(c, attr_offset_new("pattrmode", gensym("char"), 0, nullptr, (method)pattrmode_set, offsetof(t_jpoplist, pattrmode)));
    meta(c, "pattrmode", "Pattr Stores Symbol", "Items", "onoff");
    flag(c, "pattrmode", "save");
    // The whole menu as one list of atoms, limited to 32767. It has no field either, so items_get
    // and items_set convert to and from the item objects.
    class_addattr(c, attr_offset_array_new("items", gensym("atom"), 32767, 0, (method)items_get, (method)items_set, 0, 0));
    meta(c, "items", "Menu Items", "Items", "text_large");
    flag(c, "items", "save");
    flag(c, "items", "paint");
    flag(c, "items", "basic");
    class_addattr(c, attr_offset_new("showdotfiles", gensym("char"), 0, nullptr, (method)showdotfiles_set, offsetof(t_jpoplist, showdotfiles)));
    meta(c, "showdotfiles", "Show Dot Files", "Files", "onoff");
    flag(c, "showdotfiles", "save");
    // Computed from the current item on each read, so there is neither a field nor a setter.
    // activeindex below works the same way.
    class_addattr(c, attr_offset_new("activename", gensym("symbol"), 0x202, (method)activename_get, nullptr, 0));
    flag(c, "activename", "invisible");
    class_addattr(c, attr_offset_new("activeindex", gensym("long"), 0x202, (method)activeindex_get, nullptr, 0));
    flag(c, "activeindex", "invisible");
    colour(c, "textcolor", offsetof(t_jpoplist, textcolor), "Text Color", true, "textcolor_inverse");
    legacydefault(c, "textcolor", "0.149 0.149 0.149 1.");
    // Shares its memory with textcolor: the offset is the same, but only three components are
    // exposed, leaving alpha out.
    class_addattr(c, attr_offset_array_new("frgb", gensym("float64"), 3, 0, nullptr, (method)jgraphics_attr_setrgb_alias, 0, offsetof(t_jpoplist, textcolor)));
    flag(c, "frgb", "invisible");
    flag(c, "frgb", "paint");
    // The older integer colours set the style colours they stand for, which then hold them.
    class_attr_addattr_format(c, "frgb", "stylealias", gensym("symbol"), 0, "s", gensym("textcolor"));
    colour(c, "bgfillcolor", offsetof(t_jpoplist, bgfillcolor), "Background Color", true);
    text_attr(c, "bgfillcolor", "preview", "rect_fill");
    text_attr(c, "bgfillcolor", "introduced", "7.0.0");
    // Marks the attribute as a fill, kept as a dictionary with a type and a colour, which is what
    // bgcolor_get, bgcolor_set and jpoplist_jsave look into.
    class_attr_setfill(c, "bgfillcolor", 1);
    class_addattr(c, attr_offset_array_new("brgb", gensym("float64"), 3, 0, nullptr, (method)jgraphics_attr_setrgb_alias, 0, offsetof(t_jpoplist, bgfillcolor)));
    flag(c, "brgb", "invisible");
    flag(c, "brgb", "paint");
    class_attr_addattr_format(c, "brgb", "stylealias", gensym("symbol"), 0, "s", gensym("bgfillcolor"));
    // Hidden and marked obsolete but still working, so old messages and files can set the
    // background through the fill.
    class_addattr(c, attr_offset_array_new("bgcolor", gensym("atom"), 4, 0, (method)bgcolor_get, (method)bgcolor_set, 0, 0));
    meta(c, "bgcolor", nullptr, "Color", nullptr);
    flag(c, "bgcolor", "invisible");
    flag(c, "bgcolor", "paint");
    flag(c, "bgcolor", "obsolete");
    legacydefault(c, "bgcolor", "1. 1. 1. 1.");
    colour(c, "elementcolor", offsetof(t_jpoplist, elementcolor), "Toggle Off Color", false);
    text_attr(c, "elementcolor", "introduced", "7.0.0");
    colour(c, "color", offsetof(t_jpoplist, color), "Toggle Hilite Color", true);
    text_attr(c, "color", "introduced", "7.0.0");
    // Supplies the category that colour leaves out; the null label and style keep those set
    // before.
    for (const char* n : {"textcolor", "bgfillcolor", "elementcolor", "color"}) meta(c, n, nullptr, "Color", nullptr);
    class_addattr(c, attr_offset_new("underline", gensym("char"), 0, nullptr, nullptr, offsetof(t_jpoplist, underline)));
    meta(c, "underline", "Underline", "Text", "onoff");
    flag(c, "underline", "save");
    flag(c, "underline", "paint");
    for (const char* n : {"textjustification", "fontname", "fontface", "fontsize"}) class_attr_setstyle(c, n);
    text_attr(c, "textjustification", "introduced", "7.0.0");
    class_addattr(c, attr_offset_new("truncate", gensym("long"), 0, nullptr, (method)truncate_set, offsetof(t_jpoplist, truncate)));
    meta(c, "truncate", "Text Truncation", "Text", "enumindex");
    enumindex(c, "truncate", {"Truncation full words", "Truncate from the right", "Truncate from the middle"});
    flag(c, "truncate", "save");
    flag(c, "truncate", "paint");
    // Agrees with the starting value 1 in jpoplist_new, "Truncate from the right".
    flag(c, "truncate", "default");
    class_addattr(c, attr_offset_new("applycolors", gensym("char"), 0, nullptr, nullptr, offsetof(t_jpoplist, applycolors)));
    meta(c, "applycolors", "Apply Box Colors to Menu", "Appearance", "onoff");
    flag(c, "applycolors", "save");
    flag(c, "applycolors", "paint");
    class_addattr(c, attr_offset_new("annotation_name", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_jpoplist, annotation_name)));
    flag(c, "annotation_name", "invisible");
    // Reads the field directly. The parameter mapping at the end refers to this attribute by name.
    class_addattr(c, attr_offset_new("itemcount", gensym("long"), 0x202, nullptr, nullptr, offsetof(t_jpoplist, itemcount)));
    flag(c, "itemcount", "invisible");
    text_attr(c, "style", "introduced", "7.0.0");
    for (const char* old : {"arrowbgcolor", "arrowcolor", "arrowframe", "arrowlink", "bgcolor", "bgcolor2", "discolor",
                            "framecolor", "hltcolor", "rounded", "textcolor2", "togcolor", "align"}) {
        // Names already in the class keep their own accessors: bgcolor was added above with
        // working ones. The rest get a stand-alone pair for obsolete attributes, and all of them
        // are hidden.
        if (!class_attr_get(c, gensym(old)))
            class_addattr(c, attr_offset_new(old, gensym("atom"), 0, (method)object_attr_obsolete_getter,
                                             (method)object_attr_obsolete_setter, 0));
        flag(c, old, "obsolete");
        flag(c, old, "invisible");
    }
    // The old name stays known and points to the attribute that replaced it.
    text_attr(c, "align", "renamed", "textjustification");
    class_addmethod(c, (method)jpoplist_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    // Lets the menu act as a mappable parameter: the number of choices comes from itemcount, and
    // enum_getitems supplies them.
    t_parameter_mappable_info info = {3, 2, gensym("itemcount"), (void*)1, 0, 0, 0, (void*)enum_getitems, 0};
    class_parameter_mappable(c, &info);
    late_symbols_init();
}

} // namespace
} // namespace poplist

namespace poplist {
void bind_common_symbols();
}

// Symbols are bound before the class is set up, because once the class is registered its methods
// may run and they compare against S.
extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    poplist::bind_common_symbols();
    poplist::jpoplist_symbols_init();
    poplist::jpoplist_initclass();
}
