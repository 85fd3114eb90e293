// The comment ("comment"): text only, with no inlets or outlets, typed and retyped as an
// object box is; its text wraps at the box's width. Font name and size, "textcolor" and
// "textjustification" are its text attributes, saved with it.
#include "objects/kel_textboxes.h"

#include <cstdio>

#include "graphics/jgraphics.h"
#include "kernel/kel.h"
#include "patcher/kel_boxtext.h"
#include "patcher/kel_boxclass.h"
#include "patcher/kel_textfield.h"

#include <string>

using namespace kelobj;

// Text is measured with the drawing layer, which comes with the toolkit.
#define KEL_WEAK KEL_EXTERN_C __attribute__((weak))
KEL_WEAK t_jfont* jfont_create(const char* family, long slant, long weight, double size);
KEL_WEAK void jfont_destroy(t_jfont* f);
KEL_WEAK void jfont_text_measure(t_jfont* f, const char* utf8, double* width, double* height);

namespace {

t_class* s_comment_class = nullptr;

// No fill and no border of its own: a comment shows its text on the patcher, on its
// "bgcolor" when that is not transparent.
void* jcomment_getdrawparams(kelobj::t_textbox* x, t_object*, t_jboxdrawparams* p) {
    p->d_boxfillcolor = x->bgcolor;
    p->d_borderthickness = 0;
    p->d_bordercolor.alpha = 0;
    return nullptr;
}

// A comment shows nothing while it has no text.
void* jcomment_empty(t_jbox* b) {
    t_object* tf = jbox_get_textfield(b);
    const char* text = tf ? textfield_getptr((t_textfield*)tf) : nullptr;
    return (void*)(intptr_t)(!text || !*text);
}

void* jcomment_updatetextmargins(kelobj::t_textbox* x) {
    textbox_setfieldflags(&x->box, true);
    return nullptr;
}

// The old text form: x, y, width, font information, then the text; "twobytecomment"
// (the old two-byte text flag) before them is read past.
void* jcomment_stdargs(t_dictionary* d, t_symbol* s, long ac, t_atom* av) {
    if (!d) return (void*)-1;
    if (ac > 0 && av[0].a_type == A_SYM && av[0].a_w.w_sym == gensym("twobytecomment")) {
        ac--;
        av++;
    }
    jnewobj_stdargs(d, s, ac, av);
    return nullptr;
}

void* jcomment_new(t_symbol*, long argc, t_atom* argv) {
    if (argc < 1 || argv[0].a_type != A_OBJ || !argv[0].a_w.w_obj) return nullptr;
    t_dictionary* d = (t_dictionary*)argv[0].a_w.w_obj;
    auto* x = (kelobj::t_textbox*)object_alloc(s_comment_class);
    if (!x) return nullptr;
    t_jbox* b = &x->box;
    if (jbox_new(b, BOXFLAG_TEXTFIELD | BOXFLAG_NOBORDER, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    b->object = (t_object*)x;
    if (b->patching_rect.width <= 0) b->patching_rect.width = 100;
    if (b->patching_rect.height <= 0) b->patching_rect.height = 20;
    jbox_style_fromdictionary(b, d);
    textbox_setfieldflags(b, true);
    textbox_readcolors(x, d, t_jrgba{1, 1, 1, 0}, t_jrgba{0, 0, 0, 1});
    jbox_ready(b);
    return x;
}

// Text, width in pixels, suffix: the text cut by whole characters until it fits the width
// with the suffix after it (a label's menu triangle). Unmeasured, it is shown whole.
void* jcomment_setwithtruncation(kelobj::t_textbox* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || !av) return nullptr;
    std::string text = atom_getsym(av)->s_name;
    const double width = ac > 1 ? atom_getfloat(av + 1) : 0;
    const std::string suffix = ac > 2 && atom_gettype(av + 2) == A_SYM ? atom_getsym(av + 2)->s_name : "";
    t_symbol* fontname = jbox_get_fontname(&x->box);
    t_jfont* f = jfont_create && fontname && width > 0
                     ? jfont_create(fontname->s_name, 0, (x->box.fontface & 1) ? 1 : 0, jbox_get_fontsize(&x->box))
                     : nullptr;
    auto fits = [&](const std::string& t) {
        double w = 0, h = 0;
        jfont_text_measure(f, (t + suffix).c_str(), &w, &h);
        return w <= width;
    };
    if (f) {
        while (!text.empty() && !fits(text)) {
            size_t n = text.size() - 1;
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;   // a whole UTF-8 character
            text.resize(n);
        }
        jfont_destroy(f);
    }
    jbox_settext(&x->box, (text + suffix).c_str());
    return nullptr;
}

// "set" with one word or number replaces the text (what code that builds patchers sends).
void* jcomment_set(kelobj::t_textbox* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || !av) {
        jbox_settext(&x->box, "");
        return nullptr;
    }
    char num[64];
    const char* text = num;
    if (av[0].a_type == A_SYM) text = av[0].a_w.w_sym->s_name;
    else if (av[0].a_type == A_LONG) std::snprintf(num, sizeof num, "%lld", (long long)av[0].a_w.w_long);
    else if (av[0].a_type == A_FLOAT) std::snprintf(num, sizeof num, "%g", av[0].a_w.w_float);
    else num[0] = 0;
    jbox_settext(&x->box, text);
    jbox_redraw(&x->box);
    return nullptr;
}

void jcomment_free(kelobj::t_textbox* x) {
    if (x->box.reserved2) jbox_free(&x->box);
}

} // namespace

KEL_API void jcomment_initclass(void) {
    if (s_comment_class) return;
    t_class* c = class_new("comment", (method)jcomment_new, (method)jcomment_free, (long)sizeof(kelobj::t_textbox), nullptr,
                           A_GIMME, 0);
    jbox_initclass(c, BOXFLAG_TEXTFIELD | BOXFLAG_TEXTJUSTIFICATIONATTR);
    textbox_initclass(c, "1. 1. 1. 0.", "0. 0. 0. 1.");
    class_addmethod(c, (method)jcomment_getdrawparams, "getdrawparams", A_CANT, 0);
    class_addmethod(c, (method)jcomment_updatetextmargins, "updatetextmargins", A_CANT, 0);
    class_addmethod(c, (method)jcomment_stdargs, "stdargs", A_CANT, 0);
    class_addmethod(c, (method)jcomment_setwithtruncation, "setwithtruncation", A_GIMME, 0);
    class_addmethod(c, (method)jcomment_set, "set", A_GIMME, 0);
    class_noinlet(c);
    kel::boxclass::outline_while_unlocked(c, jcomment_empty);
    class_register(gensym("box"), c);
    s_comment_class = c;
}
