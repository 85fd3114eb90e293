/*
 * Registers two box classes and gives the style tests their helpers for loading patchers, reaching
 * boxes, making styles, and setting and reading attributes as text. init has to run before
 * patcher_with, because the loaded text names the classes it registers; Styles::SetUp takes care
 * of that. The boxes count or list the calls they receive in Widget fields, which tests read by
 * casting the object. Values travel as text both ways: set parses text into atoms, and value
 * formats atoms back, with colours rounded to two decimals.
 */
#include "tests/prefs/style_env.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kernel/kel_attr.h"
#include "tests/support/atom_text.h"

namespace styletest {

namespace {

// Set once by init and kept for the whole process; a non-null s_widget also marks the classes as
// registered.
t_class* s_widget = nullptr;
t_class* s_fillbox = nullptr;

void* widget_new(t_symbol* s, long ac, t_atom* av) {
    t_class* c = s == gensym("kstyle_fill") ? s_fillbox : s_widget;
    auto* x = (Widget*)object_alloc(c);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    // widget_fontfixwidth pushes into this vector without a null check, so it exists before any
    // attribute is applied.
    x->refits = new std::vector<std::string>;
    if (t_dictionary* d = object_dictionaryarg(ac, av)) attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}
void widget_free(Widget* x) {
    jbox_free(&x->box);
    delete x->refits;
}
// The answer is fixed, so a later refit gets known numbers: 3 and 0.75 end up in refits as
// "patching_rect 3 0.75".
void* widget_measuretext(Widget* x, t_symbol*, long* lines, double* ratio) {
    x->measured++;
    *lines = 3;
    *ratio = 0.75;
    return nullptr;
}
void* widget_fontfixwidth(Widget* x, t_symbol* which, long lines, double ratio) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %ld %.2f", which->s_name, lines, ratio);
    x->refits->push_back(text);
    return nullptr;
}

// Takes at most four atoms; with three, the alpha keeps its old value. The call is counted even
// when ac is 0.
t_kel_err accent_set(Widget* x, t_attr*, long ac, t_atom* av) {
    x->accent_sets++;
    for (long i = 0; i < 4 && i < ac; ++i) x->accentcolor[i] = atom_getfloat(av + i);
    return 0;
}
void* widget_fontchanged(Widget* x, t_symbol*) {
    x->fontchanged++;
    return nullptr;
}

// The attribute is added first, since the two calls after it find it on the class by name.
void colour(t_class* c, const char* name, long offset, method set = nullptr) {
    class_addattr(c, attr_offset_array_new(name, gensym("float64"), 4, 0, nullptr, set, 0, offset));
    class_attr_addattr_parse(c, name, "style", gensym("symbol"), 0, "rgba");
    class_attr_setstyle(c, name);
}

} // namespace

void init() {
    prefstest::app();
    jpatcher_api_init();
    if (s_widget) return;
    s_widget = class_new("kstyle_widget", (method)widget_new, (method)widget_free, sizeof(Widget), nullptr, A_GIMME, 0);
    jbox_initclass(s_widget, BOXFLAG_COLORATTR);
    colour(s_widget, "bgcolor", offsetof(Widget, bgcolor));
    colour(s_widget, "textcolor", offsetof(Widget, textcolor));
    colour(s_widget, "accentcolor", offsetof(Widget, accentcolor), (method)accent_set);
    colour(s_widget, "bgfillcolor", offsetof(Widget, bgfillcolor));
    class_attr_setfill(s_widget, "bgfillcolor", 0);
    class_addmethod(s_widget, (method)widget_fontchanged, "fontchanged", A_CANT, 0);
    class_addmethod(s_widget, (method)widget_measuretext, "measuretext", A_CANT, 0);
    class_addmethod(s_widget, (method)widget_fontfixwidth, "fontfixwidth", A_CANT, 0);
    class_register(gensym("box"), s_widget);
    s_fillbox = class_new("kstyle_fill", (method)widget_new, (method)widget_free, sizeof(Widget), nullptr, A_GIMME, 0);
    jbox_initclass(s_fillbox, 0);
    colour(s_fillbox, "bgfillcolor", offsetof(Widget, bgfillcolor));
    class_attr_setfill(s_fillbox, "bgfillcolor", 0);
    class_register(gensym("box"), s_fillbox);
}

// extra goes in verbatim ahead of "boxes", so a non-empty one must end with a comma. Box i gets id
// i + 1 and x 10 + 30 * i: the third is "obj-3" at 70.
t_jpatcher* patcher_with(int n, bool fill, const std::string& extra) {
    std::string text = "{\"patcher\":{" + extra + "\"boxes\":[";
    for (int i = 0; i < n; ++i) {
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "%s{\"box\":{\"kelclass\":\"%s\",\"id\":\"obj-%d\",\"patching_rect\":[%d,10,20,20]}}",
                      i ? "," : "", fill ? "kstyle_fill" : "kstyle_widget", i + 1, 10 + 30 * i);
        text += buf;
    }
    text += "],\"lines\":[]}}";
    return jpatcher_load_text(text.data(), text.size(), "styles");
}

// Counts from 0 in the patcher's own order; an index past the last box gives null.
t_object* box(t_jpatcher* p, int index) {
    t_jbox* b = jpatcher_get_firstobject(p);
    for (int i = 0; b && i < index; ++i) b = jbox_get_nextobject(b);
    return b ? jbox_get_object(b) : nullptr;
}

std::string colour_text(double r, double g, double b, double a) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f %.2f", r, g, b, a);
    return buf;
}

std::string value(t_object* x, const char* attr) {
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(x, gensym(attr), &ac, &av) != 0) {
        sysmem_freeptr(av);
        return "(none)";
    }
    std::string out;
    // Four atoms that don't start with a symbol are taken for a colour; anything else is shown
    // atom by atom.
    if (ac == 4 && atom_gettype(av) != A_SYM) {
        out = colour_text(atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3));
    } else {
        out = keltest::show_atoms(ac, av);
    }
    sysmem_freeptr(av);
    return out;
}

// Drops the error code, so a test of a refused value calls object_attr_setvalueof itself.
void set(t_object* x, const char* attr, const char* text) {
    std::vector<t_atom> av = keltest::parse_atoms(text);
    object_attr_setvalueof(x, gensym(attr), (long)av.size(), av.data());
}

t_style* make_style(t_object* context, const char* name, const char* parent,
                    const std::vector<std::pair<const char*, const char*>>& values, long multi, const char* entry) {
    t_style* s = style_new(gensym(name));
    s->multi = multi;
    // The parent is recorded by name alone, so it may be stored later, or name this style in turn.
    if (parent) s->parentstyle = gensym(parent);
    for (const auto& [attr, text] : values) {
        std::vector<t_atom> av = keltest::parse_atoms(text);
        style_setvalueof(s, gensym(attr), gensym(entry), (long)av.size(), av.data());
        // Marks the value as the style's own; without the flag it would not count as held.
        inheritab_setflag((t_object*)s, gensym(attr), STYLE_FLAG_HELD, 1, 0);
    }
    style_store(context, s);
    return s;
}

void Styles::SetUp() {
    init();
    prefstest::Prefs::SetUp();
}

} // namespace styletest
