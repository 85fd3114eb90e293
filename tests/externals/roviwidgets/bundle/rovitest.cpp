// The shared control layer's test controls: "rovitest", a box whose record follows the
// plain box header, and "rovitest~", one whose record follows the signal-box header. Both
// keep their value only through the layer (as the rovi controls do), show it in their text
// field, take drags as deltas, and carry the tab-layout and picture settings the layer reads.
#include "tests/externals/roviwidgets/bundle/rovitest.h"
#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "ui/view/kel_patcherview.h"
#include "patcher/kel_textfield.h"

#include <cstddef>

// The bundle glue's patcher-layer cache (its header clashes with the patcher's).
extern "C" {
// Declared by hand, so the compiler cannot compare these with their definitions: the type and the
// C linkage have to be kept in step with the glue.
extern t_symbol* ps_jp_position;
extern t_symbol* ps_free;
}

namespace {

// Filled in by ext_main before a box can be made. s_plain and s_enum share the t_rovitest layout
// and differ in their parameter type, while s_dsp has a layout of its own.
t_class* s_plain = nullptr;
t_class* s_dsp = nullptr;
t_class* s_enum = nullptr;

// Used for the class and again for each box, so the two cannot disagree. The drag-delta flag
// belongs with c_mousedragdelta, which expects distances and not positions.
constexpr long kFlags = BOXFLAG_TEXTFIELD | BOXFLAG_MOUSEDRAGDELTA | BOXFLAG_CANHILITE;

template <typename T> t_roviutils* rec(T* x) { return &x->u; }

// The picture code calls this back for the colour of its text. The "on" state forces full opacity:
// a stored alpha of 0.4 is used as it is when off and becomes 1 when on. The cast is valid for
// t_rovitest alone, whose prepare is the one that installs it.
void text_colour(t_object* control, long on, t_jrgba* c) {
    *c = ((t_rovitest*)control)->textcolor;
    if (on) c->alpha = 1;
}

// The two layouts keep the box header at different depths. These overloads let the templates below
// reach it without knowing which layout they have, and the choice is made at compile time.
t_jbox* box_of(t_rovitest* x) { return &x->box; }
t_jbox* box_of(t_rovitestdsp* x) { return &x->box.d_box; }

// Called before the dictionary is processed, so these are defaults that saved attributes can
// replace. Both names start as the "none" symbol, so pictures_get has a symbol to return before
// any picture is set.
void prepare(t_rovitest* x) {
    x->pics.family = ROVI_PICTURES_TEXTBUTTON;
    x->pics.count = 2;
    x->pics.names[0] = x->pics.names[1] = _rovi_sym__none_;
    x->pics.textcolor = text_colour;
    x->textcolor = t_jrgba{0, 0, 0, 1};
}
// This layout has no pictures, but make calls prepare for either type, so an empty overload has to
// exist.
void prepare(t_rovitestdsp*) {}

// As a rovi control is made: box, parameter, the layer's outlets, the box dictionary, the record.
template <typename T> void* make(t_class* c, long ac, t_atom* av, bool enumerated = false) {
    // Without a box dictionary there is nothing to build from, and returning before the allocation
    // leaves nothing to free.
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (T*)object_alloc(c);
    if (!x) return nullptr;
    t_jbox* box = box_of(x);
    if (jbox_new(box, kFlags, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    box->object = (t_object*)x;
    // The value text: shown, typed into once the control has the focus, never opened by a click.
    if (t_object* tf = jbox_get_textfield(box)) {
        textfield_set_noactivate(tf, 1);
        textfield_set_editonclick(tf, 0);
        textfield_set_wordwrap(tf, 0);
        textfield_set_useellipsis(tf, 0);
        textfield_set_wantsreturn(tf, 0);
        textfield_set_autoscroll(tf, 1);
        textfield_set_textmargins(tf, 4, 4, 4, 4);
    }
    prepare(x);
    x->u.active = 1;
    x->u.focusbordercolor = t_jrgba{0.2, 0.4, 0.9, 1};
    // The parameter type and the setup call below are chosen by the same flag, so an enumerated
    // parameter also gets the enumerated record. control_free undoes this with
    // object_parameter_free.
    object_parameter_init((t_object*)x, enumerated ? PARAM_TYPE_ENUM : PARAM_TYPE_FLOAT);
    if (enumerated) roviutils_enum_common_new((t_object*)x, &x->u, 0);
    else roviutils_common_new((t_object*)x, &x->u, 1);
    object_attr_setlong(x, _rovi_sym_parameter_enable, 1);
    // The saved parameter settings come first, then the attributes, and only then the layer's
    // init, which therefore works on the loaded values and not on the defaults.
    object_parameter_dictionary_process((t_object*)x, (t_object*)d);
    attr_dictionary_process(x, d);
    roviutils_init((t_object*)x, &x->u);
    // Comes last, so the box is not declared ready until its record is complete.
    jbox_ready(box);
    return x;
}

void* plain_new(t_symbol*, long ac, t_atom* av) { return make<t_rovitest>(s_plain, ac, av); }
void* enum_new(t_symbol*, long ac, t_atom* av) { return make<t_rovitest>(s_enum, ac, av, true); }
void* dsp_new(t_symbol*, long ac, t_atom* av) { return make<t_rovitestdsp>(s_dsp, ac, av); }

// Releases in steps: the layer's record while the box and the parameter still exist, then the box,
// then the parameter. Both layouts end here.
template <typename T> void control_free(T* x) {
    roviutils_common_free((t_object*)x, &x->u);
    jbox_free(box_of(x));
    object_parameter_free((t_object*)x);
}
// Frees the pictures before the common part takes the box down. The enumerated class uses this
// too, as it has the same layout.
void plain_free(t_rovitest* x) {
    pictures_destroy((t_object*)x, &x->pics);
    control_free(x);
}
void dsp_free(t_rovitestdsp* x) { control_free(x); }

// Tests the macro bit alone; other automation states do not block. float, int, set and assign obey
// it, while bang and setvalueof go through regardless.
bool locked(t_roviutils* u) { return (u->automationstate & ROVI_AUTO_MACRO) != 0; }

// The messages of a rovi control, one body for both layouts.
template <typename T> void c_bang(T* x) { roviutils_output((t_object*)x, &x->u, 1); }
template <typename T> void c_float(T* x, double v) {
    if (locked(&x->u)) return;
    // The value is stored before the output, which is not given v and so sends what the layer has
    // kept. Swapping the two would send the previous value.
    roviutils_apply((t_object*)x, &x->u, v);
    roviutils_output((t_object*)x, &x->u, 1);
    roviutils_redraw((t_object*)x, &x->u);
}
template <typename T> void c_int(T* x, t_atom_long v) { c_float(x, (double)v); }
// Like float but without the output, so a value can be shown without being passed on.
template <typename T> void c_set(T* x, double v) {
    if (locked(&x->u)) return;
    roviutils_apply((t_object*)x, &x->u, v);
    roviutils_redraw((t_object*)x, &x->u);
}
template <typename T> void c_assign(T* x, double v) {
    if (locked(&x->u)) return;
    // Differs from float in this call alone; the output and the redraw are the same.
    roviutils_apply_assign((t_object*)x, &x->u, v);
    roviutils_output((t_object*)x, &x->u, 1);
    roviutils_redraw((t_object*)x, &x->u);
}
template <typename T> t_kel_err c_getvalueof(T* x, long* ac, t_atom** av) {
    char alloc = 0;
    // If no atom can be had, the error is returned before anything is written through av.
    if (atom_alloc(ac, av, &alloc)) return -1;
    atom_setfloat(*av, x->u.value);
    return 0;
}
template <typename T> t_kel_err c_setvalueof(T* x, long ac, t_atom* av) {
    // An empty list counts as success and changes nothing. Of a longer list only the first atom is
    // used.
    if (ac < 1 || !av) return 0;
    roviutils_apply_setvalueof((t_object*)x, &x->u, atom_getfloat(av));
    // Passes 0 where the messages above pass 1; the drag does the same.
    roviutils_output((t_object*)x, &x->u, 0);
    roviutils_redraw((t_object*)x, &x->u);
    return 0;
}
template <typename T> void* c_notify(T* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    // The layer sees the notification first, then the box. The box's result is the one returned.
    roviutils_notify((t_object*)x, &x->u, s, msg, sender, data);
    return jbox_notify(box_of(x), s, msg, sender, data);
}

// A drag moves the position by a hundredth per pixel, up is more.
template <typename T> void c_mousedragdelta(T* x, t_object*, t_pt d, long) {
    // Posted before the check below, so a drag shows up even when the control refuses to change.
    object_post((t_object*)x, "mousedragdelta %g %g", d.x, d.y);
    if (!roviutils_common_can_change_state((t_object*)x, &x->u)) return;
    // y grows downward, so an upward drag has a negative d.y and raises the position: from 0.5, a
    // d.y of -20 gives 0.7. From 0.95 the same drag would give 1.15, which is cut to 1.
    double n = x->u.distance - d.y / 100;
    n = n < 0 ? 0 : n > 1 ? 1 : n;
    // A sideways drag, or one pushing on past an end, leaves the position as it was and so causes
    // no output and no redraw.
    if (n == x->u.distance) return;
    roviutils_apply_distance((t_object*)x, &x->u, n);
    roviutils_output((t_object*)x, &x->u, 0);
    roviutils_redraw((t_object*)x, &x->u);
}
template <typename T> void c_mousedown(T* x, t_object*, t_pt pt, long) { object_post((t_object*)x, "mousedown %g %g", pt.x, pt.y); }

template <typename T> void c_paint(T* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r{};
    // Without a graphics context or a rectangle nothing is drawn, and a pending text refresh stays
    // pending for the next paint.
    if (!g || jbox_get_rect_for_view(box_of(x), view, &r) != 0) return;
    // The text is brought up to date here, on painting, and the flag is cleared so that later
    // paints do not repeat the work.
    if (x->u.textrefresh) {
        roviutils_generic_updatetextfield((t_object*)x);
        x->u.textrefresh = 0;
    }
    const t_jrgba back{0.92, 0.92, 0.88, 1}, frame{0.3, 0.3, 0.3, 1};
    // Drawing is relative to the box's own corner, so only the width and height of r are used
    // here.
    jgraphics_rectangle(g, 0, 0, r.width, r.height);
    jgraphics_set_source_jrgba(g, &back);
    jgraphics_fill(g);
    // The position as a bar along the bottom.
    const t_jrgba bar{0.95, 0.55, 0.1, 1};
    // The position runs from 0 to 1, so it scales the width directly: at 0.5 in a box of 60 by 22,
    // the bar is 30 wide and starts at y 18.
    jgraphics_rectangle(g, 0, r.height - 4, r.width * x->u.distance, 4);
    jgraphics_set_source_jrgba(g, &bar);
    jgraphics_fill(g);
    // The borders, automation and dirty marks follow the background and the bar, which would
    // otherwise cover them.
    roviutils_common_paintborders(&x->u, g, &r, &frame, 3);
    roviutils_common_paintautomation((t_object*)x, &x->u, g);
    roviutils_common_dirty(g, &r, roviutils_getparaminfo_long((t_object*)x, PARAM_INFO_DIRTY));
}
template <typename T> void c_paintoverchildren(T* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(box_of(x), view, &r) != 0) return;
    roviutils_common_paintlearning((t_object*)x, &x->u, g, &r);
    // The focus corner is given a rectangle that starts at 0, 0, whereas the learning overlay gets
    // the view rectangle as it came.
    t_rect whole{0, 0, r.width, r.height};
    roviutils_focus_corner(&x->u, g, &whole);
}
// Two cached glue symbols, for the tests.
void* c_gluesyms(t_rovitest*) {
    // One static array serves every caller and is refilled on each call, so the caller must not
    // free it.
    static t_symbol* syms[2];
    syms[0] = ps_jp_position;
    syms[1] = ps_free;
    return syms;
}
void c_enumbang(t_rovitest* x) { roviutils_enum_output((t_object*)x, &x->u, 1); }
void c_assist(t_object* x, void* b, long io, long index, char* text) { roviutils_assist(x, b, io, index, text); }

// Pictures: the names, and the three switches, each reloading.
t_kel_err pictures_set(t_rovitest* x, void*, long ac, t_atom* av) {
    // At most two names are taken, and a missing one becomes "none": a single name sets the first
    // picture and clears the second, and an empty list clears both.
    long n = ac < 2 ? ac : 2;
    for (long i = 0; i < 2; i++) x->pics.names[i] = i < n ? atom_getsym(av + i) : _rovi_sym__none_;
    loadpictures((t_object*)x, &x->pics);
    return 0;
}
t_kel_err pictures_get(t_rovitest* x, void*, long* ac, t_atom** av) {
    char alloc = 0;
    // Room for both names is requested even when they are "none", so a reader gets two atoms
    // whatever has been set.
    if (atom_alloc_array(2, ac, av, &alloc)) return -1;
    for (long i = 0; i < 2; i++) atom_setsym(*av + i, x->pics.names[i]);
    *ac = 2;
    return 0;
}
t_kel_err usepicture_set(t_rovitest* x, void*, long ac, t_atom* av) {
    // Stores 0 or 1 after comparing, since a plain cast to char would turn 256 into 0. An empty
    // list keeps the flag but still reloads.
    if (ac && av) x->pics.usepicture = (char)(atom_getlong(av) != 0);
    loadpictures((t_object*)x, &x->pics);
    return 0;
}
t_kel_err usepicture_get(t_rovitest* x, void*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc)) return -1;
    atom_setlong(*av, x->pics.usepicture);
    return 0;
}
void c_fileusage(t_rovitest* x, void* usage) { fileusage((t_object*)x, &x->pics, usage); }
void c_updatepath(t_rovitest* x) { updatepath((t_object*)x, &x->pics); }
// Paints the "on" picture into a surface of the given size (the tests' probe).
void* c_paintpicture(t_rovitest* x, t_jgraphics* g, double w, double h) {
    t_rect r{0, 0, w, h};
    // Slot 1 is the "on" picture. The slot itself says whether it holds vector or pixel data, and
    // each kind has its own paint call.
    if (x->pics.slots[1].is_svg) svg_paint((t_object*)x, &x->pics, g, 1, &r, &r, 1);
    else surf_paint((t_object*)x, &x->pics, g, 1, &r);
    return nullptr;
}

// The "save" mark has the value written with the patcher. char_attr adds no such mark. The offset
// counts from the start of the object, and the field there has to be a long.
void long_attr(t_class* c, const char* name, long offset) {
    class_addattr(c, attr_offset_new(name, gensym("long"), 0, nullptr, nullptr, offset));
    class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
}
// With no setter given, the attribute writes straight to the field at the offset.
void char_attr(t_class* c, const char* name, long offset, method set = nullptr) {
    class_addattr(c, attr_offset_new(name, gensym("char"), 0, nullptr, set, offset));
}

// What both controls have; `base` is where the record starts.
template <typename T> void common_methods(t_class* c, long base, bool dsp) {
    // The type, base and dsp arguments have to describe the same layout: T picks the method
    // bodies, base locates the record for the attributes, and dsp picks the layer's method set. A
    // mismatch would still compile but read the wrong memory.
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, kFlags);
    // Only for the signal layout, whose box sits inside a signal-box header.
    if (dsp) class_dspinitjbox(c);
    class_addmethod(c, (method)c_bang<T>, "bang", 0);
    class_addmethod(c, (method)c_int<T>, "int", A_LONG, 0);
    class_addmethod(c, (method)c_float<T>, "float", A_FLOAT, 0);
    class_addmethod(c, (method)c_set<T>, "set", A_FLOAT, 0);
    class_addmethod(c, (method)c_assign<T>, "assign", A_FLOAT, 0);
    class_addmethod(c, (method)c_getvalueof<T>, "getvalueof", A_CANT, 0);
    class_addmethod(c, (method)c_setvalueof<T>, "setvalueof", A_CANT, 0);
    class_addmethod(c, (method)c_notify<T>, "notify", A_CANT, 0);
    class_addmethod(c, (method)c_mousedown<T>, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)c_mousedragdelta<T>, "mousedragdelta", A_CANT, 0);
    class_addmethod(c, (method)c_paint<T>, "paint", A_CANT, 0);
    class_addmethod(c, (method)c_paintoverchildren<T>, "paintoverchildren", A_CANT, 0);
    class_addmethod(c, (method)c_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)roviutils_preset, "preset", 0);
    if (dsp) {
        roviutils_class_dsp_methods(c);
    } else {
        roviutils_class_generic_methods(c);
        class_addmethod(c, (method)roviutils_generic_mousedoubleclick, "mousedoubleclick", A_CANT, 0);
    }
    // Adds the field's place in the record to the record's place in the object. One list of
    // attributes thus serves both layouts, though their records start at different offsets.
    char_attr(c, "active", base + (long)offsetof(t_roviutils, active));
    class_attr_addattr_parse(c, "active", "label", gensym("symbol"), 0, "Enabled");
    char_attr(c, "hasfocus", base + (long)offsetof(t_roviutils, hasfocus));
    char_attr(c, "learning", base + (long)offsetof(t_roviutils, learning));
    char_attr(c, "shownumber", base + (long)offsetof(t_roviutils, shownumber));
    // Four doubles in a row. The setter depends on the layout because it receives only the object
    // and has to find the record inside it.
    class_addattr(c, attr_offset_array_new("focusbordercolor", gensym("float64"), 4, 0, nullptr,
                                           dsp ? (method)roviutils_dsp_focusbordercolor_setattr
                                               : (method)roviutils_generic_focusbordercolor_setattr,
                                           0, base + (long)offsetof(t_roviutils, focusbordercolor)));
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 60. 22.");
    class_parameter_init(c);
    class_register(gensym("box"), c);
}

// The settings the tab layout reads.
void tab_attrs(t_class* c) {
    // These offsets are taken from t_rovitest, so this may be called for the plain and enumerated
    // classes but not for the signal one. The long settings are saved with the patcher; the two
    // spacings are not marked so.
    long_attr(c, "rovimode", (long)offsetof(t_rovitest, rovimode));
    long_attr(c, "mode", (long)offsetof(t_rovitest, mode));
    long_attr(c, "multiline", (long)offsetof(t_rovitest, multiline));
    long_attr(c, "num_lines_patching", (long)offsetof(t_rovitest, num_lines_patching));
    long_attr(c, "num_lines_presentation", (long)offsetof(t_rovitest, num_lines_presentation));
    class_addattr(c, attr_offset_new("spacing_x", gensym("float64"), 0, nullptr, nullptr, (long)offsetof(t_rovitest, spacing_x)));
    class_addattr(c, attr_offset_new("spacing_y", gensym("float64"), 0, nullptr, nullptr, (long)offsetof(t_rovitest, spacing_y)));
}

} // namespace

// The loader finds this function by name, so it needs an unmangled name and has to stay exported
// even in a build that hides symbols by default.
extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    // The symbols come before the classes, since the constructors and attributes use them. If the
    // common ones fail, no class is made.
    if (!common_symbols_init()) return;
    jpatcher_syms_init();
    roviutils_symbols_init();
    s_plain = class_new("rovitest", (method)plain_new, (method)plain_free, (long)sizeof(t_rovitest), nullptr, A_GIMME, 0);
    common_methods<t_rovitest>(s_plain, (long)offsetof(t_rovitest, u), false);
    tab_attrs(s_plain);
    class_addattr(s_plain, attr_offset_array_new("pictures", gensym("symbol"), 2, 0, (method)pictures_get, (method)pictures_set, 0,
                                                 (long)offsetof(t_rovitest, pics)));
    // The offset is that of the whole picture record, not of the flag, so reading and writing rely
    // on the getter and setter given here.
    class_addattr(s_plain, attr_offset_new("usepicture", gensym("char"), 0, (method)usepicture_get, (method)usepicture_set,
                                           (long)offsetof(t_rovitest, pics)));
    // The field lies two structures deep, so its offset is the sum of the record's place in the
    // object and the field's place in the record.
    char_attr(s_plain, "remapsvgcolors", (long)(offsetof(t_rovitest, pics) + offsetof(t_rovipictures, remapsvgcolors)));
    char_attr(s_plain, "usesvgviewbox", (long)(offsetof(t_rovitest, pics) + offsetof(t_rovipictures, usesvgviewbox)));
    class_addmethod(s_plain, (method)c_fileusage, "fileusage", A_CANT, 0);
    class_addmethod(s_plain, (method)c_updatepath, "updatepath", A_CANT, 0);
    class_addmethod(s_plain, (method)c_paintpicture, "paintpicture", A_CANT, 0);
    class_addmethod(s_plain, (method)c_gluesyms, "gluesyms", A_CANT, 0);

    // The enumerated control: three outlets, output through the enumeration.
    s_enum = class_new("rovitest.enum", (method)enum_new, (method)plain_free, (long)sizeof(t_rovitest), nullptr, A_GIMME, 0);
    // Same layout and methods as the plain control, with "enumbang" added. The picture attributes
    // and messages are not registered here.
    common_methods<t_rovitest>(s_enum, (long)offsetof(t_rovitest, u), false);
    tab_attrs(s_enum);
    class_addmethod(s_enum, (method)c_enumbang, "enumbang", 0);

    s_dsp = class_new("rovitest~", (method)dsp_new, (method)dsp_free, (long)sizeof(t_rovitestdsp), nullptr, A_GIMME, 0);
    // Takes the signal layout's type and offset together with the dsp flag. The tab and picture
    // settings are left out because this layout has no fields for them.
    common_methods<t_rovitestdsp>(s_dsp, (long)offsetof(t_rovitestdsp, u), true);
}
