// The patcher's style colours: the colour and font attributes boxes inherit from their
// patcher, saving and restoring the colours a patcher holds itself, relaying its style
// changes to its boxes, and its styles in its document.
#include "patcher/kel_patcherstyle.h"
#include "prefs/style_impl.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "data/atomarray.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_boxtext.h"
#include "prefs/kel_prefs_hooks.h"
#include "prefs/kel_translation.h"

using namespace kelstyle;

namespace {

// Stores the colours a patcher sets for itself and offers them as attributes that its boxes can
// inherit. The values sit in a dictionary on the patcher, made at the first write; getters fail
// when a value is missing, and some setters go on to update cords, views or clients. One table
// drives the registration of the attributes, another maps them to document keys. Named styles are
// read with their clashes collected, then checked box by box, and are written as an array. A block
// run at load time gives the style code its access to boxes and patchers.
#define ACCESS(fn) ((method)(void (*)(void))(fn))

t_symbol* values_key() {
    static t_symbol* k = gensym("__stylevalues__");
    return k;
}

// A patcher's own colours, kept in its extra table.
t_dictionary* own_values(t_object* x, bool create) {
    t_object* d = nullptr;
    if (object_obex_lookup(x, values_key(), &d) == 0 && d) return (t_dictionary*)d;
    // Readers pass false, so looking for a colour doesn't create a dictionary; null tells them
    // that the patcher has none of its own.
    if (!create) return nullptr;
    t_dictionary* nd = dictionary_new();
    object_obex_store(x, values_key(), (t_object*)nd);
    return nd;
}

// Fails with -1 when the patcher holds no such colour, which callers can tell from running out of
// memory.
t_kel_err colour_get(t_object* x, t_attr* a, long* ac, t_atom** av) {
    t_dictionary* d = own_values(x, false);
    long n = 0;
    t_atom* v = nullptr;
    if (!d || dictionary_copyatoms(d, a->name, &n, &v) != 0 || n < 1) {
        sysmem_freeptr(v);
        return -1;
    }
    t_kel_err err = room(ac, av, n) ? 0 : KEL_ERR_OUTOFMEM;
    if (!err) std::memcpy(*av, v, sizeof(t_atom) * n);
    // v is a private copy made by the dictionary, so it is freed even when the caller's buffer
    // couldn't be provided.
    sysmem_freeptr(v);
    return err;
}

// Stores four numbers whatever the input length: 0.2 0.4 0.6 becomes 0.2 0.4 0.6 1, and a fifth
// number is dropped. Fewer than three fail and leave the old colour in place.
t_kel_err colour_set(t_object* x, t_attr* a, long ac, t_atom* av) {
    if (ac < 3 || !av) return -1;
    t_atom c[4];
    for (long i = 0; i < 4; ++i) atom_setfloat(c + i, i < ac ? atom_getfloat(av + i) : 1.);
    dictionary_appendatoms(own_values(x, true), a->name, 4, c);
    return 0;
}

// A value that was not set gives -1 and not 0, since 0 is a valid setting.
t_kel_err char_get(t_object* x, t_attr* a, long* ac, t_atom** av) {
    t_dictionary* d = own_values(x, false);
    t_atom_long v = 0;
    if (!d || dictionary_getlong(d, a->name, &v) != 0) return -1;
    if (!room(ac, av, 1)) return KEL_ERR_OUTOFMEM;
    atom_setlong(*av, v);
    return 0;
}

// Every cord of the patcher takes its colour again.
void restyle_cords(t_object* p) {
    for (t_jpatchline* l = jpatcher_get_firstline((t_jpatcher*)p); l; l = jpatchline_get_nextline(l)) jpatchline_patchlineupdate(l, 0);
}

t_kel_err char_set(t_object* x, t_attr* a, long ac, t_atom* av) {
    if (ac < 1 || !av) return -1;
    dictionary_appendlong(own_values(x, true), a->name, atom_getlong(av));
    return 0;
}

} // namespace

// The patch-cord colour: stored, then every cord of the patcher updates.
KEL_API t_kel_err jpatcher_attr_setpatchlinecolor(t_object* x, t_attr* a, long ac, t_atom* av) {
    t_kel_err err = colour_set(x, a, ac, av);
    // Runs after the store, so cords that look the colour up find the new one.
    restyle_cords(x);
    return err;
}

// The locked background: stored, and given to the patcher record its views paint with;
// the views and the patcher's clients hear of it, so that a shown canvas takes it at once.
KEL_API t_kel_err jpatcher_attrsetlockedbgcolor(t_object* x, t_attr* a, long ac, t_atom* av) {
    // Up to four numbers: missing components are 0, a missing alpha 1.
    t_atom full[4];
    // No atoms, or a null av, give opaque black. colour_set would refuse fewer than three numbers,
    // but from here it gets four.
    for (long i = 0; i < 4; ++i) atom_setfloat(full + i, av && i < ac ? atom_getfloat(av + i) : (i == 3 ? 1. : 0.));
    t_kel_err err = colour_set(x, a, 4, full);
    if (!err) {
        t_jrgba c{atom_getfloat(full), atom_getfloat(full + 1), atom_getfloat(full + 2), atom_getfloat(full + 3)};
        // The record takes the colour before anyone is told, since a view or client that reacts at
        // once would otherwise read the old one.
        jpatcher_set_bgcolor((t_jpatcher*)x, &c);
        static t_symbol* const name = gensym("locked_bgcolor");
        jpatcher_patchernotify((t_jpatcher*)x, name);
        object_notify(x, name, &c);
    }
    return err;
}

KEL_API t_kel_err jpatcher_attrseteditingbgcolor(t_object* x, t_attr* a, long ac, t_atom* av) {
    t_kel_err err = colour_set(x, a, ac, av);
    // The views hear of this under the name bgcolor, not under the attribute's own, and hear
    // nothing if the colour was refused.
    if (!err) jpatcher_patchernotify((t_jpatcher*)x, gensym("bgcolor"));
    return err;
}

namespace {

// One row for each colour attribute. A null label is allowed for darkcolor and lightcolor, which
// jpatcher_class_style_init hides by name; on another row it would be passed to gensym_tr. A null
// preview is allowed on any row.
struct PatcherColour {
    const char* name;
    const char* label;
    const char* preview;
    t_attr_setter set;
};

// Colour attributes in the order the patcher's inspector lists them.
const PatcherColour kColours[] = {
    {"bgcolor", "Object Background Color", "rect_fill", colour_set},
    {"bgfillcolor", "Object Background Gradient", "rect_fill", colour_set},
    {"color", "Object Color", nullptr, colour_set},
    {"elementcolor", "Object Element Color", "circle_frame", colour_set},
    {"selectioncolor", "Object Selection Color", "rect_fill", colour_set},
    {"accentcolor", "Object Accent Color", "horizontal_lines", colour_set},
    {"stripecolor", "Background Stripe Color", "rect_fill", colour_set},
    {"textcolor", "Comment Text Color", "text_letter", colour_set},
    {"textcolor_inverse", "Object Text Color", "text_letter", colour_set},
    {"darkcolor", nullptr, nullptr, colour_set},
    {"lightcolor", nullptr, nullptr, colour_set},
    {"patchlinecolor", "Patchline Color", "diagonal_line", jpatcher_attr_setpatchlinecolor},
    {"clearcolor", "Comment Background Color", "rect_fill", colour_set},
    {"locked_bgcolor", "Locked Patcher Background Color", "rect_fill", jpatcher_attrsetlockedbgcolor},
    {"editing_bgcolor", "Unlocked Patcher Background Color", "rect_fill", jpatcher_attrseteditingbgcolor},
};

// Saved keys of the patcher's own colours, in the order they are written.
const std::pair<const char*, const char*> kSaved[] = {
    {"bgcolor", "default_bgcolor"}, {"color", "color"},
    {"elementcolor", "elementcolor"}, {"accentcolor", "accentcolor"},
    {"selectioncolor", "selectioncolor"}, {"textcolor", "textcolor"},
    {"textcolor_inverse", "textcolor_inverse"}, {"patchlinecolor", "patchlinecolor"},
    {"clearcolor", "clearcolor"}, {"locked_bgcolor", "bgcolor"},
    {"editing_bgcolor", "editing_bgcolor"}, {"stripecolor", "stripecolor"},
    {"darkcolor", "darkcolor"}, {"lightcolor", "lightcolor"},
};

} // namespace

KEL_API void jpatcher_class_style_init(t_class* c) {
    if (!c) return;
    for (const PatcherColour& pc : kColours) {
        // Four float64 values whose reading and writing go through the accessors, as the numbers
        // live in the patcher's dictionary and not in a field of its struct.
        class_addattr(c, attr_offset_array_new(pc.name, gensym("float64"), 4, 0, ACCESS(colour_get), ACCESS(pc.set), 0, 0));
        class_attr_addattr_parse(c, pc.name, "paint", gensym("long"), 0, "1");
        // Hidden rows are matched by name, so a new colour that needs hiding has to be added here
        // as well as to the table.
        bool hidden = std::strcmp(pc.name, "darkcolor") == 0 || std::strcmp(pc.name, "lightcolor") == 0;
        if (hidden) {
            class_attr_addattr_parse(c, pc.name, "invisible", gensym("long"), 0, "1");
        } else {
            class_attr_addattr_format(c, pc.name, "category", gensym("symbol"), 0, "s", gensym_tr("Color"));
            class_attr_addattr_format(c, pc.name, "style", gensym("symbol"), 0, "s", gensym("rgba"));
            class_attr_addattr_format(c, pc.name, "label", gensym("symbol"), 0, "s", gensym_tr(pc.label));
        }
        if (pc.preview) class_attr_addattr_format(c, pc.name, "preview", gensym("symbol"), 0, "s", gensym(pc.preview));
        class_attr_setstyle(c, pc.name);
        if (hidden) {
            t_attr* a = class_attr_get(c, gensym(pc.name));
            if (a) a->flags |= ATTR_SET_OPAQUE_USER;
        }
        if (std::strcmp(pc.name, "bgfillcolor") == 0) class_attr_setfill(c, pc.name, 0);
    }
    class_addattr(c, attribute_new("textjustification", gensym("char"), 0, ACCESS(char_get), ACCESS(char_set)));
    class_attr_addattr_format(c, "textjustification", "label", gensym("symbol"), 0, "s", gensym_tr("Text Justification"));
    class_attr_addattr_format(c, "textjustification", "category", gensym("symbol"), 0, "s", gensym_tr("Font"));
    class_attr_addattr_format(c, "textjustification", "style", gensym("symbol"), 0, "s", gensym("enumindex"));
    class_attr_addattr_format(c, "textjustification", "enumvals", gensym("symbol"), 0, "sss", gensym_tr("left"),
                              gensym_tr("center"), gensym_tr("right"));
    class_attr_setstyle(c, "textjustification");
    // These three are marked but not added, so they must already be on the class when this runs.
    for (const char* f : {"fontname", "fontface", "fontsize"}) class_attr_setstyle(c, f);
}

KEL_API void jpatcher_stylecolors_appendtodictionary(t_object* p, t_dictionary* d) {
    if (!p || !d) return;
    // Two keys differ from their attributes: bgcolor is saved as default_bgcolor, because the key
    // bgcolor holds locked_bgcolor. jpatcher_stylecolors_fromdictionary undoes this exchange.
    for (const auto& [attr, key] : kSaved) object_style_noniherited_jrgba_appendtodictionary(p, gensym(attr), gensym(key), d);
    // The gradient fill isn't in the table; it has a writer of its own and is saved if the patcher
    // itself holds one.
    if (inheritab_getflags(p, syms().bgfillcolor) & STYLE_FLAG_HELD) kelstyle::append_fill_keys(p, d);
}

KEL_API void jpatcher_stylecolors_fromdictionary(t_object* p, t_dictionary* d) {
    if (!p || !d) return;
    // A missing key leaves its attribute untouched, so a document with just a few colours doesn't
    // reset the others.
    auto apply = [&](const char* key, const char* attr) {
        if (dictionary_hasentry(d, gensym(key))) dictionary_getattribute(d, gensym(key), gensym(attr), p);
    };
    apply("default_bgcolor", "bgcolor");
    // The writer keeps the locked background under "bgcolor": read it back from there too.
    if (!dictionary_hasentry(d, gensym("locked_bgcolor"))) apply("bgcolor", "locked_bgcolor");
    for (const char* k : {"color", "elementcolor", "accentcolor", "selectioncolor", "textcolor", "textcolor_inverse",
                          "patchlinecolor", "clearcolor", "locked_bgcolor", "editing_bgcolor", "stripecolor",
                          "darkcolor", "lightcolor"})
        apply(k, k);
    fill_fromdictionary(p, syms().bgfillcolor, d);
}

// Passes a patcher's attribute change on to its boxes. The four font attributes refresh each box
// and call fontchanged on its object; another name leads to a redraw alone.
KEL_API void jpatcher_style_attrchanged(t_object* p, t_symbol* name) {
    if (!p || object_classname(p) != syms().jpatcher) return;
    const Syms& y = syms();
    bool font = name == y.textjustification || name == y.fontface || name == y.fontsize || name == y.fontname;
    for (t_jbox* b = jpatcher_get_firstobject((t_jpatcher*)p); b; b = jbox_get_nextobject(b)) {
        if (font) jbox_style_refresh(b, name);
        if (font) {
            t_object* o = jbox_get_object(b);
            // A box without an object stands in for itself.
            if (!o) o = (t_object*)b;
            // Not every object answers fontchanged, so the method is looked for before it is
            // called.
            if (zgetfn(o, y.fontchanged)) object_method(o, y.fontchanged, name);
        }
        jbox_redraw(b);
    }
}

KEL_API void jpatcher_initstyle(t_object* p) {
    if (!p) return;
    if (object_classname(p) == syms().jpatcher) ((t_jpatcher*)p)->style = syms().empty;
    object_style_init(p);
    // A patcher made inside another takes over its style override unless it has its own.
    t_object* over = nullptr;
    if (object_classname(p) == syms().jpatcher && (object_obex_lookup(p, syms().styleoverride, &over) != 0 || !over)) {
        t_object* parent = ((t_jpatcher*)p)->parent_at_creation;
        // The parent was noted at creation and may be gone by now, so it is checked for validity
        // before its class is read. The override is then stored as a reference, so it still
        // belongs to the parent.
        if (parent && object_valid(parent) && object_classname(parent) == syms().jpatcher &&
            object_obex_lookup(parent, syms().styleoverride, &over) == 0 && over)
            object_obex_storeflags(p, syms().styleoverride, over, OBJ_FLAG_REF);
    }
    // The patcher record always holds its own font: new patchers take it from the preferences.
    for (t_symbol* f : {syms().fontname, syms().fontface, syms().fontsize}) inheritab_setflag(p, f, STYLE_FLAG_HELD, 1, 0);
}

// Merges the document's styles into the patcher and collects those that clash with a style already
// there. *clashes is created at the first clash, so the caller starts it at null, finds it still
// null if there was none, and otherwise owns it.
KEL_API void jpatcher_definestylesfromdictionary(t_object* p, t_dictionary* d, t_dictionary** clashes) {
    if (!p || !d || !dictionary_hasentry(d, gensym("styles"))) return;
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_copyatoms(d, gensym("styles"), &ac, &av) != 0) return;
    for (long i = 0; i < ac; ++i) {
        // Entries that aren't dictionaries are passed over without failing the rest.
        if (av[i].a_type != A_OBJ || !object_isdictionary(av[i].a_w.w_obj)) continue;
        auto* sd = (t_dictionary*)av[i].a_w.w_obj;
        long conflict = 0;
        style_mergetopatcher(p, sd, &conflict);
        t_symbol* name = nullptr;
        if (conflict && clashes && dictionary_getsym(sd, syms().name, &name) == 0 && name) {
            if (!*clashes) *clashes = dictionary_new();
            // sd still belongs to the document, so the clash list gets a clone that can outlive
            // it.
            dictionary_appenddictionary(*clashes, name, (t_object*)dictionary_clone(sd));
        }
    }
    sysmem_freeptr(av);
}

// Meant to run for a box after jpatcher_definestylesfromdictionary has filled clashes. A box with
// no named style, or with one that didn't clash, is left alone; otherwise the document's version
// of the style is used to apply the differences to the box.
KEL_API void jpatcher_checkstylename(t_object* p, t_object* box, t_dictionary* clashes) {
    if (!p || !box || !clashes) return;
    t_symbol* name = named_style(box);
    t_object* sd = nullptr;
    if (name == syms().empty || dictionary_getdictionary(clashes, name, &sd) != 0 || !sd) return;
    style_applydifferences(p, box, name, (t_dictionary*)sd);
}

KEL_API void jpatcher_appendstylestodictionary(t_object* p, t_dictionary* d) {
    if (!p || !d) return;
    long n = 0;
    t_symbol** names = nullptr;
    style_getnames(p, &n, &names);
    // Without styles the document gets no "styles" key at all, which the reader accepts.
    if (!n) return;
    std::vector<t_atom> entries;
    for (long i = 0; i < n; ++i) {
        t_style* s = style_lookup(p, names[i]);
        // A name that finds no style is skipped, so the array can be shorter than n.
        if (!s) continue;
        t_dictionary* sd = dictionary_new();
        style_appendtodictionary(s, sd);
        t_atom a;
        atom_setobj(&a, sd);
        entries.push_back(a);
    }
    sysmem_freeptr(names);
    t_atomarray* arr = atomarray_new((long)entries.size(), entries.data());
    if (arr) {
        // The array owns its dictionaries from here on, so freeing it frees them too; without the
        // flag they would leak.
        atomarray_flags(arr, ATOMARRAY_FLAG_FREECHILDREN);
        dictionary_appendatomarray(d, gensym("styles"), (t_object*)arr);
    }
}

// What the styles read of boxes and patchers, and what they ask of them.
static const bool g_prefs_hooks_set = [] {
    // Runs while the program's static data is being initialised, so no call is needed to set the
    // hooks, but prefs_hooks() has to work that early.
    t_prefs_hooks* h = prefs_hooks();
    // Offsets let the style code read these fields without knowing the structs. They come from
    // offsetof, so they follow when a field moves.
    h->box_styletable_at = (long)offsetof(t_jbox, reserved1);
    h->box_patcher_at = (long)offsetof(t_jbox, patcher);
    h->patcher_namedstyle_at = (long)offsetof(t_jpatcher, style);
    h->box_object = [](t_object* b) { return jbox_get_object((t_jbox*)b); };
    h->patcher_eachbox = [](t_object* p, void (*fn)(t_object*, void*), void* arg) {
        // The next box is read after fn returns, so fn must not free the box it is given.
        for (t_jbox* b = jpatcher_get_firstobject((t_jpatcher*)p); b; b = jbox_get_nextobject(b)) fn((t_object*)b, arg);
    };
    h->patcher_cords_restyle = restyle_cords;
    h->box_restyle = [](t_object* b, t_symbol* name) { jbox_style_refresh((t_jbox*)b, name); };
    h->box_redraw = [](t_object* b) { jbox_redraw((t_jbox*)b); };
    // One hook serves both halves of a font change: 0 before the fonts change, nonzero once they
    // have.
    h->box_fontchange = [](t_object* b, long after) {
        if (after) jbox_updatesizeafterfontchanges((t_jbox*)b);
        else jbox_prepareforfontchanges((t_jbox*)b);
    };
    h->patcher_styleattr_changed = jpatcher_style_attrchanged;
    h->reading_modernui = [] { return jpatcher_dictionary_modernui(nullptr); };
    h->box_isdefaultattribute = jbox_isdefaultattribute;
    return true;
}();
