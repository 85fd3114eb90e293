// What the message box and the comment share: their colour attributes, their font
// attributes through the styles layer, and the typing rules of their text fields.
#include "objects/kel_textboxes.h"

#include "kernel/kel_attr.h"
#include "patcher/kel_boxtext.h"
#include "prefs/kel_style.h"
#include "patcher/kel_textfield.h"

#include <cstddef>

namespace kelobj {

namespace {

void to_rgba(long ac, const t_atom* av, t_jrgba* c) {
    if (ac >= 3 && av) atomstojrgba(ac > 4 ? 4 : ac, av, c);
}

t_kel_err bgcolor_set(t_textbox* x, void*, long ac, t_atom* av) {
    to_rgba(ac, av, &x->bgcolor);
    jbox_redraw(&x->box);
    return 0;
}

// The text field paints the text, so the colour goes to it too (made now if needed).
t_kel_err textcolor_set(t_textbox* x, void*, long ac, t_atom* av) {
    to_rgba(ac, av, &x->textcolor);
    if (t_object* tf = jbox_get_textfield(&x->box)) textfield_set_textcolor(tf, &x->textcolor);
    jbox_redraw(&x->box);
    return 0;
}

void add_color(t_class* c, const char* name, long offset, method set, const char* deflt, const char* label) {
    class_addattr(c, attr_offset_array_new(name, gensym("float64"), 4, 0, nullptr, set, 4, offset));
    class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, name, "paint", gensym("long"), 0, "1");
    // A colour attribute: the inspector's colour row, and dropped colours offer to set it.
    class_attr_addattr_format(c, name, "style", gensym("symbol"), 0, "c", "rgba");
    class_attr_addattr_format(c, name, "category", gensym("symbol"), 0, "c", "Color");
    class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "c", label);
    class_attr_addattr_parse(c, name, "default", gensym("float64"), 0, deflt);
}

} // namespace

void textbox_initclass(t_class* c, const char* bgdefault, const char* textdefault) {
    add_color(c, "bgcolor", (long)offsetof(t_textbox, bgcolor), (method)bgcolor_set, bgdefault, "Background Color");
    add_color(c, "textcolor", (long)offsetof(t_textbox, textcolor), (method)textcolor_set, textdefault, "Text Color");
    for (const char* name : {"fontname", "fontface", "fontsize", "textjustification"}) class_attr_setstyle(c, name);
}

void textbox_readcolors(t_textbox* x, t_dictionary* d, const t_jrgba& bg, const t_jrgba& text) {
    x->bgcolor = bg;
    x->textcolor = text;
    long ac = 0;
    t_atom* av = nullptr;
    if (d && dictionary_getatoms(d, gensym("bgcolor"), &ac, &av) == 0) to_rgba(ac, av, &x->bgcolor);
    if (d && dictionary_getatoms(d, gensym("textcolor"), &ac, &av) == 0) to_rgba(ac, av, &x->textcolor);
    if (t_object* tf = jbox_get_textfield(&x->box)) textfield_set_textcolor(tf, &x->textcolor);
}

void textbox_setfieldflags(t_jbox* b, bool wordwrap) {
    t_object* tf = b ? jbox_get_textfield(b) : nullptr;
    if (!tf) return;
    object_attr_setchar(tf, gensym("editwhenunlocked"), 1);
    textfield_set_editonclick(tf, 0);
    // Return ends the typing as in an object box (Shift-Return breaks the line).
    textfield_set_wantsreturn(tf, g_kel_newobj_return_enters ? 0 : 1);
    textfield_set_wordwrap(tf, wordwrap ? 1 : 0);
    textfield_set_autofixwidth(tf, wordwrap ? 0 : 1);
    textfield_set_textmargins(tf, 4, 4, 4, 4);
}

} // namespace kelobj
