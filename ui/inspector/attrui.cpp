// The "attrui" box, kept to what its makers need: a box that holds the name of an attribute
// of the box it is connected to, with one inlet and one outlet; a number, list or message
// that arrives is sent on as "<attribute> <values>" and shown. Its drawing lives with the
// toolkit (attrui_paint_juce.cpp).
#include "ui/inspector/kel_attrui.h"

#include "kernel/kel_attr.h"
#include "objects/ctlbox_impl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Receives a value in one of several message forms, turns it into a list of atoms and passes it to
// send, which stores the list through keep and puts it out after the attribute's name. The stored
// copy is shared: bang sends it again, set changes it without output, and attrui_text turns it
// into the text the box shows. attrui_initclass registers the class and must run before a box can
// be made, as attrui_new allocates from s_attrui.
t_class* s_attrui = nullptr;
t_symbol* sym(const char* s) { return gensym(s); }

// Values beyond the fixed array's length are dropped and a negative count becomes 0, so nvalues
// stays within the array for the later readers.
void keep(t_attrui* x, long ac, const t_atom* av) {
    x->nvalues = std::clamp(ac, 0L, (long)(sizeof x->values / sizeof x->values[0]));
    for (long i = 0; i < x->nvalues; ++i) x->values[i] = av[i];
    jbox_redraw(&x->box);
}

// The values are stored and redrawn before the name is checked, so a box without an attribute
// still shows what arrived. Output comes from the stored copy, so it carries no more than keep
// took.
void send(t_attrui* x, long ac, t_atom* av) {
    keep(x, ac, av);
    if (!x->attr || !*x->attr->s_name) {
        object_error((t_object*)x, "no attribute to set");
        return;
    }
    outlet_anything(x->out, x->attr, x->nvalues, x->values);
}

void attrui_int(t_attrui* x, t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    send(x, 1, &a);
}
void attrui_float(t_attrui* x, double v) {
    t_atom a;
    atom_setfloat(&a, v);
    send(x, 1, &a);
}
void attrui_list(t_attrui* x, t_symbol*, long ac, t_atom* av) { send(x, ac, av); }
// A message's selector is the first of the values ("attr red" sends "attr red").
void attrui_anything(t_attrui* x, t_symbol* s, long ac, t_atom* av) {
    // Holds the selector and at most 15 arguments: "red 1 2" becomes the three atoms red, 1 and 2.
    t_atom all[16];
    long n = 0;
    atom_setsym(&all[n++], s);
    for (long i = 0; i < ac && n < 16; ++i) all[n++] = av[i];
    send(x, n, all);
}
void attrui_bang(t_attrui* x) {
    t_atom again[16];
    long n = x->nvalues;
    std::copy(x->values, x->values + n, again);
    send(x, n, again);
}
void attrui_set(t_attrui* x, t_symbol*, long ac, t_atom* av) { keep(x, ac, av); }

void attrui_assist(t_attrui* x, void*, long io, long, char* s) {
    const char* name = x->attr && *x->attr->s_name ? x->attr->s_name : "the attribute";
    if (io == 1) std::snprintf(s, 256, "New Value of %s", name);
    else std::snprintf(s, 256, "Message Setting %s", name);
}

void* attrui_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_attrui*)object_alloc(s_attrui);
    if (!x) return nullptr;
    if (!ctlbox_begin(&x->box, 0, ac, av, 150, 22)) {
        object_free(x);
        return nullptr;
    }
    // An empty name, like a null one, makes send report an error in place of sending.
    x->attr = sym("");
    x->bgcolor = {0.2, 0.2, 0.21, 1};
    x->textcolor = {0.9, 0.9, 0.9, 1};
    x->out = outlet_new(x, nullptr);
    ctlbox_finish(&x->box, ac, av);
    return x;
}

void attrui_free(t_attrui* x) { jbox_free(&x->box); }

} // namespace

// Attribute size with the values 10 and 20 gives "size 10 20". A null box gives an empty string,
// and longer text is cut to fit size with its closing zero.
KEL_API void attrui_text(t_attrui* x, char* out, size_t size) {
    if (!out || !size) return;
    std::string text = x && x->attr ? x->attr->s_name : "";
    for (long i = 0; x && i < x->nvalues; ++i) {
        char* piece = nullptr;
        long len = 0;
        if (atom_gettext(1, x->values + i, &len, &piece, OBEX_UTIL_ATOM_GETTEXT_DEFAULT) == KEL_ERR_NONE && piece) {
            text += ' ';
            text += piece;
        }
        if (piece) sysmem_freeptr(piece);
    }
    std::snprintf(out, size, "%s", text.c_str());
}

KEL_API void attrui_initclass(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        t_class* c = class_new("attrui", (method)attrui_new, (method)attrui_free, (long)sizeof(t_attrui), nullptr,
                               A_GIMME, 0);
        jbox_initclass(c, 0);
        class_addmethod(c, (method)attrui_bang, "bang", 0);
        class_addmethod(c, (method)attrui_int, "int", A_LONG, 0);
        class_addmethod(c, (method)attrui_float, "float", A_FLOAT, 0);
        class_addmethod(c, (method)attrui_list, "list", A_GIMME, 0);
        class_addmethod(c, (method)attrui_anything, "anything", A_GIMME, 0);
        class_addmethod(c, (method)attrui_set, "set", A_GIMME, 0);
        class_addmethod(c, (method)attrui_assist, "assist", A_CANT, 0);
        class_addattr(c, attr_offset_new("attr", sym("symbol"), 0, nullptr, nullptr, offsetof(t_attrui, attr)));
        class_attr_addattr_parse(c, "attr", "label", sym("symbol"), 0, "Attribute");
        class_attr_addattr_parse(c, "attr", "save", sym("long"), 0, "1");
        ctlbox_colour(c, "bgcolor", (long)offsetof(t_attrui, bgcolor), "bgcolor", "Background Color");
        ctlbox_colour(c, "textcolor", (long)offsetof(t_attrui, textcolor), "textcolor", "Text Color");
        class_register(sym("box"), c);
        // Set last, once the class is complete and registered.
        s_attrui = c;
    });
}
