// Inside the style code only (the preferences' and the patcher's styles): symbols, the
// tables and what is kept per attribute.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "prefs/kel_prefs_hooks.h"
#include "prefs/kel_style.h"

namespace kelstyle {

struct Syms {
#define S(n) t_symbol* n = gensym(#n);
    S(style) S(parentstyle) S(name) S(multi) S(classname) S(color) S(color1) S(color2) S(angle) S(proportion)
    S(autogradient) S(pt1) S(pt2) S(type) S(gradient) S(global) S(inheritab) S(jpatcher) S(fill) S(bgcolor)
    S(bgfillcolor) S(fontname) S(fontsize) S(fontface) S(textjustification) S(centerjust) S(textcolor)
    S(textcolor_inverse) S(elementcolor) S(selectioncolor) S(accentcolor) S(patchlinecolor) S(clearcolor)
    S(locked_bgcolor) S(editing_bgcolor) S(darkcolor) S(lightcolor) S(stripecolor) S(styleoverride)
    S(defaultattr) S(setdefaultattr) S(style_getparent) S(get_default) S(set_default) S(stylemap) S(stylealias)
    S(aliaslegacy) S(setlegacyonly) S(save) S(paint) S(fontchanged) S(selfsave) S(invisible) S(jsave)
    S(jsave_internal) S(fill_dictentryname) S(fill_dictattrname) S(stylemaptab) S(stylenames)
#undef S
    t_symbol* empty = gensym("");
    t_symbol* dflt = gensym("default");
    t_symbol* pound_P = gensym("#P");
    t_symbol* pound_D = gensym("#D");
    t_symbol* styletab = gensym("__styletab__");
};
const Syms& syms();

// Kept per attribute by the class set-up calls; read on every style read.
struct AttrInfo {
    method get = nullptr;        // a custom getter kept by class_attr_setstyle
    method set = nullptr;
    t_symbol* stylemap = nullptr;
    bool fill = false;
};
AttrInfo attr_info(t_attr* a);
// Counts a change that may alter what a box inherits (style_changecount).
void note_change();
void attr_info_update(t_attr* a, const std::function<void(AttrInfo&)>& fn);

extern t_class* s_style_class;
extern t_hashtab* s_shared;
extern t_hashtab* s_factory;
extern t_hashtab* s_hidden;
extern t_style* s_style_global;
// The factory styles (the search path's "styles" folder) are read at their first use, once:
// finding that folder may walk the whole search path.
void factory_styles_wanted();
void ensure_factory_styles();

extern const t_jrgba s_style_default_color, s_style_default_bgcolor, s_style_default_stripecolor,
    s_style_default_textcolor_darkonlight, s_style_default_textcolor_lightondark, s_style_default_clearcolor,
    s_style_default_locked_bgcolor, s_style_default_editing_bgcolor, s_style_default_elementcolor,
    s_style_default_accentcolor, s_style_default_selectioncolor, s_style_default_patchlinecolor, s_style_blk;

void jrgba_atoms(const t_jrgba& c, t_atom* av);
bool room(long* ac, t_atom** av, long n);
t_symbol* named_style(t_object* x);
// Keeps the named style beside the inheritance table, where reads find it first.
void note_named_style(t_object* x, t_symbol* name);
// The patcher a box record names; null for anything else.
t_object* box_patcher(t_object* x);
// The preferences' hooks, looked up once: every style read asks them.
inline const t_prefs_hooks* hooks() {
    static const t_prefs_hooks* const h = prefs_hooks();
    return h;
}
// The field of a record of the patcher layer at a byte offset its hooks give.
template <class T> inline T* record_field(t_object* x, long at) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(x) + at);
}
// The "bgfillcolor" fill x holds, as the flat keys colour files and patchers save.
void append_fill_keys(t_object* x, t_dictionary* d);
// Moves the old shared styles folder's files (root/Packages/Kel/styles) into dest.
void fixup_from(const std::string& root, const std::string& dest);

} // namespace kelstyle
