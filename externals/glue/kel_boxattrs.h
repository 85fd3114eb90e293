// Attribute set-up the interface bundles share: plain and colour attributes with their
// inspector flags, the class's legacy-default table, a record for "getvalueof".
#ifndef KEL_BOXATTRS_H
#define KEL_BOXATTRS_H

// The application's patcher header declares its own routine of the glue's name; in a
// bundle the glue's is the one meant, so the other is declared under another name here.
#define jpatcher_syms_init kel_application_jpatcher_syms_init
#include "patcher/jpatcher.h"
#undef jpatcher_syms_init
#include "externals/glue/kel_glue.h"

#include "data/hashtab.h"
#include "graphics/jgraphics.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "params/kel_params.h"
#include "prefs/kel_style.h"
#include "prefs/kel_translation.h"

namespace kelbox {

enum : unsigned { SAVE = 1, PAINT = 2, BASIC = 4, INVISIBLE = 8 };

inline void flags(t_class* c, const char* name, unsigned f) {
    if (f & SAVE) class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
    if (f & PAINT) class_attr_addattr_parse(c, name, "paint", gensym("long"), 0, "1");
    if (f & BASIC) class_attr_addattr_parse(c, name, "basic", gensym("long"), 0, "1");
    if (f & INVISIBLE) class_attr_addattr_parse(c, name, "invisible", gensym("long"), 0, "1");
}

inline void label(t_class* c, const char* name, const char* text) {
    if (text) class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym_tr(text));
}

inline void category(t_class* c, const char* name, const char* text) {
    class_attr_addattr_format(c, name, "category", gensym("symbol"), 0, "s", gensym_tr(text));
}

// An attribute of the type at the offset, with its label, default text and flags.
inline t_attr* add(t_class* c, const char* name, const char* type, long offset, const char* text, const char* dflt,
                   unsigned f, method setter = nullptr, method getter = nullptr, long attrflags = 0) {
    t_attr* a = attr_offset_new(name, gensym(type), attrflags, getter, setter, offset);
    class_addattr(c, a);
    label(c, name, text);
    if (dflt) class_attr_addattr_parse(c, name, "default", gensym(type), 0, dflt);
    flags(c, name, f);
    return a;
}

inline void style(t_class* c, const char* name, const char* style) {
    class_attr_addattr_parse(c, name, "style", gensym("symbol"), 0, style);
}

// "enumindex" with its names, each localised.
inline void enumindex(t_class* c, const char* name, std::initializer_list<const char*> names) {
    style(c, name, "enumindex");
    t_atom av[8];
    long n = 0;
    for (const char* v : names)
        if (n < 8) atom_setsym(av + n++, gensym_tr(v));
    class_attr_addattr_atoms(c, name, "enumvals", gensym("atom"), 0, n, av);
}

inline void clip(t_attr* a, double lo, double hi, bool usehi = true) { attr_addfilter_clip(a, lo, hi, 1, usehi ? 1 : 0); }

// Enters the attribute in the class's table of legacy defaults, which jbox_processlegacydefaults reads.
inline void legacy(t_class* c, const char* name, const char* value) {
    class_attr_addattr_parse(c, name, "legacydefault", gensym("float64"), 0, value);
    static t_symbol* const key = gensym("legacydefaults");
    auto* table = static_cast<t_hashtab*>(class_extra_lookup(c, key));
    if (!table) {
        table = hashtab_new(0);
        hashtab_flags(table, OBJ_FLAG_DATA);
        class_extra_store(c, key, table);
    }
    hashtab_storeflags(table, gensym(name), (t_object*)gensym(name), OBJ_FLAG_DATA);
}

// A colour attribute: four doubles set through the drawing layer's setter, a style attribute.
inline void colour(t_class* c, const char* name, long offset, const char* text, const char* preview, const char* legacydefault,
                   const char* stylemap, unsigned f = SAVE | PAINT | BASIC) {
    class_addattr(c, attr_offset_array_new(name, gensym("float64"), 4, 0, nullptr, (method)jgraphics_attr_setrgba, 0, offset));
    style(c, name, "rgba");
    label(c, name, text);
    if (preview) class_attr_addattr_format(c, name, "preview", gensym("symbol"), 0, "s", gensym(preview));
    flags(c, name, f);
    class_attr_setstyle(c, name);
    if (stylemap) class_attr_stylemap(c, name, stylemap);
    if (legacydefault) legacy(c, name, legacydefault);
}

// Registers the class as a mappable parameter of kind 2, an off/on toggle, with every
// other field of the description zero.
inline void mappable_onoff(t_class* c) {
    t_parameter_mappable_info info{};
    info.kind_flags = 2;
    class_parameter_mappable(c, &info);
}

// The one-atom answer of "getvalueof": room made when the caller gave none; false when
// that failed (the count is then 0).
inline bool value_atom(long* ac, t_atom** av) {
    if (*ac > 0 && *av) return true;
    *av = static_cast<t_atom*>(sysmem_newptr((long)sizeof(t_atom)));
    if (!*av) {
        *ac = 0;
        return false;
    }
    return true;
}

} // namespace kelbox

#endif
