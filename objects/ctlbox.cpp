// What the button, toggle and number boxes share: colour attributes that follow the
// styles, and the making of their box record from the dictionary a patcher gives.
#include "objects/ctlbox_impl.h"

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "prefs/kel_style.h"

#include <string_view>

// Registers one colour attribute in up to two steps: a non-negative offset adds four doubles at
// that place in the record, while a negative one only decorates an attribute the class must
// already have, so jbox_initclass has to run first, as it does for "color" in the button class.
void ctlbox_colour(t_class* c, const char* name, long offset, const char* stylename, const char* label) {
    if (offset >= 0) class_addattr(c, attr_offset_array_new(name, gensym("float64"), 4, 0, nullptr, nullptr, 0, offset));
    class_attr_addattr_parse(c, name, "style", gensym("symbol"), 0, "rgba");
    class_attr_addattr_parse(c, name, "paint", gensym("long"), 0, "1");
    // The box base writes its own colour itself.
    if (offset >= 0) class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
    class_attr_addattr_format(c, name, "category", gensym("symbol"), 0, "s", gensym("Color"));
    class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym(label));
    // A map is needed only when the names differ: "blinkcolor" follows "selectioncolor", while
    // "bgcolor" keeps its own name.
    if (stylename && std::string_view(stylename) != name) class_attr_stylemap(c, name, stylename);
    class_attr_setstyle(c, name);
}

// The setter does the storing, so limits belong there: blinktime_set turns 0 into 1.
void ctlbox_setting(t_class* c, const char* name, long offset, method set, const char* def, const char* label) {
    class_addattr(c, attr_offset_new(name, gensym("long"), 0, nullptr, set, offset));
    class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, name, "default", gensym("long"), 0, def);
    class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym(label));
    class_attr_addattr_format(c, name, "category", gensym("symbol"), 0, "s", gensym("Behavior"));
}

// On false the caller still owns the object and must free it, as button_new does.
bool ctlbox_begin(t_jbox* b, long flags, long ac, t_atom* av, double w, double h) {
    if (jbox_new(b, flags, ac, av) != 0) return false;
    b->object = (t_object*)b;
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d || !dictionary_hasentry(d, gensym("patching_rect"))) {
        b->patching_rect.width = w;
        b->patching_rect.height = h;
    }
    return true;
}

// Call this after the defaults are stored, or they would overwrite the dictionary's values.
void ctlbox_finish(t_jbox* b, long ac, t_atom* av) {
    if (t_dictionary* d = object_dictionaryarg(ac, av)) attr_dictionary_process(b, d);
    jbox_ready(b);
}
