// The second half of the shared control layer: focus and its frame, arrow-key stepping,
// typed entry into the box's text field, reset, and the overlays painted over every control.
#include "externals/roviwidgets/roviutils.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"

#include <cstring>

namespace {

// The record sits at a fixed byte offset inside the object, and that offset differs between
// generic and signal controls. Nothing here checks the kind, so each entry point must pick the
// accessor that matches its class or it reads unrelated memory.
t_roviutils* generic_record(t_object* x) { return (t_roviutils*)((char*)x + ROVIUTILS_GENERIC_OFFSET); }
t_roviutils* dsp_record(t_object* x) { return (t_roviutils*)((char*)x + ROVIUTILS_DSP_OFFSET); }

void set_hasfocus(t_object* x, long v) {
    // A control without the attribute keeps the flag in its record.
    if (object_attr_setchar(x, _rovi_sym_hasfocus, (char)v) != 0) generic_record(x)->hasfocus = (char)v;
}

// A null view does nothing, so callers pass on whatever view they were given without testing it.
void endedit(t_object* view) {
    if (view) object_method(view, _rovi_sym_endeditbox);
}

// Only the macro bit locks a control. One that is merely automated still takes keys and changes.
bool locked(t_roviutils* u) { return (u->automationstate & ROVI_AUTO_MACRO) != 0; }

// Draws an open path of n - 1 segments in the colour and line width the caller has already set.
// The first point is read unconditionally, so n must be at least 1.
void stroke_path(t_jgraphics* g, const double (*pts)[2], int n) {
    jgraphics_move_to(g, pts[0][0], pts[0][1]);
    for (int i = 1; i < n; i++) jgraphics_line_to(g, pts[i][0], pts[i][1]);
    jgraphics_stroke(g);
}

// Keys shared by the generic and signal entry points: `initial` applies the reset.
long key_with(t_object* x, t_roviutils* u, t_object* view, long keycode, long modifiers, long ch, bool dsp) {
    // The range test needs the arrow codes to stay adjacent, with KEL_KEY_RIGHT lowest and
    // KEL_KEY_UP highest.
    bool arrow = keycode >= KEL_KEY_RIGHT && keycode <= KEL_KEY_UP;
    // While learning, an unlocked control answers arrows only. Delete and typed characters return
    // 0 before the branches below see them. A control that is both learning and locked falls
    // through to the next test.
    if (u->learning && !locked(u)) {
        if (!arrow) return 0;
        rovitutils_arrowskey(x, u, keycode, modifiers);
        return 1;
    }
    // A macro owns the value now, so an edit that is still open is closed and the key is reported
    // as not handled.
    if (locked(u)) {
        endedit(view);
        return 0;
    }
    // Both branches apply the initial value, output it and redraw. The key filter is not asked, so
    // these keys never start a typed entry from here.
    if (keycode == KEL_KEY_BACKSPACE || keycode == KEL_KEY_DELETE) {
        if (dsp) {
            roviutils_doapply(x, u, 1, roviutils_getinitial(x));
            roviutils_output(x, u, 0);
            roviutils_redraw(x, u);
        } else {
            roviutils_reset_to_default(x, u);
        }
        return 1;
    }
    if (arrow) {
        rovitutils_arrowskey(x, u, keycode, modifiers);
        return 1;
    }
    // The filters take pointers, so they get local copies, and the character inserted below is
    // read from the copy after the call.
    long code = keycode, mods = modifiers, c = ch;
    long ok = dsp ? roviutils_dsp_keyfilter(x, view, &code, &mods, &c) : roviutils_generic_keyfilter(x, view, &code, &mods, &c);
    if (!ok) return 0;
    // Whatever passes the filters at this point is a digit, a sign, a dot, a # or a plain letter,
    // so one byte and a terminator are enough.
    char text[2] = {(char)c, 0};
    if (view) object_method(view, _rovi_sym_insertboxtext, x, text);
    roviutils_redraw(x, u);
    return 1;
}

// Steps 1 to 5 of the filter; -1 when the unit style decides.
long filter_common(t_object* x, t_object* view, long keycode, long ch) {
    // Typing is refused only when the attribute exists and is 0. A control that has no such
    // attribute goes on to the tests below.
    if (object_attr_get(x, _rovi_sym_shownumber) && object_attr_getlong(x, _rovi_sym_shownumber) == 0) return 0;
    // Both keys finish the entry and return 0, so no character is inserted for them.
    if (keycode == KEL_KEY_TAB || keycode == KEL_KEY_RETURN) {
        endedit(view);
        return 0;
    }
    // Delete and backspace matter here for calls that come through the "keyfilter" method, because
    // key_with handles both before it asks the filter.
    if (ch == '-' || ch == '.' || keycode == KEL_KEY_BACKSPACE || keycode == KEL_KEY_DELETE) return 1;
    if (keycode == KEL_KEY_ESCAPE) {
        char text[256] = "";
        object_method(x, _rovi_sym_tostring, text, (long)sizeof text);
        t_object* tf = jbox_get_textfield((t_jbox*)x);
        // Ending the edit commits what the field holds: empty, it commits nothing and sends
        // nothing; then the value's text is shown again.
        if (tf) object_method(tf, _rovi_sym_settext, "");
        endedit(view);
        if (tf) object_method(tf, _rovi_sym_settext, text);
        jbox_redraw((t_jbox*)x);
        return 0;
    }
    if (ch >= '0' && ch <= '9') return 1;
    return -1;
}

// Formats the stored value through the parameter, then copies at most size - 1 characters and
// terminates them: 255 for a 256-byte buffer. On failure the buffer is left untouched, which is
// why callers in this layer start with an empty string. The text handed back is released here.
void tostring_of(t_object* x, char* buffer, long size) {
    double stored = 0;
    object_parameter_value_get(x, 1, 1, &stored);
    char* text = nullptr;
    if (object_parameter_string_get(x, &text, stored) == 0 && text && size > 0) {
        std::strncpy(buffer, text, (size_t)size - 1);
        buffer[size - 1] = 0;
    }
    sysmem_freeptr(text);
}

} // namespace

// ---- focus ----

void roviutils_focusgained(t_object* x, t_roviutils* u, t_object* view) {
    bool hidden = roviutils_getparaminfo_long(x, PARAM_INFO_INVISIBLE) != 0;
    bool mode2 = roviutils_getparaminfo_long(x, PARAM_INFO_LEARNING_MODE) == 2;
    // In learning mode a locked control is refused only when the mode is 2, while a hidden one is
    // refused in any mode. Outside learning the lock alone decides.
    bool refused = u->learning ? (hidden || (mode2 && locked(u))) : locked(u);
    // Outside Rovi the refusal is ignored and focus is always requested. A refused control inside
    // it has its view told to select instead.
    if (!object_parameter_is_in_Rovi(x) || !refused) object_parameter_wants_focus(x);
    else if (view) object_method(view, _rovi_sym_select);
}

// Inside Rovi the flag is left alone, because there the focus notification handled below keeps it
// up to date.
void roviutils_focuslost(t_object* x) {
    if (!object_parameter_is_in_Rovi(x)) set_hasfocus(x, 0);
}

// Returns 1 only for a focus change, so a caller can tell whether the notification was consumed.
// The new state is read back from the parameter, not from the change data.
long roviutils_handle_focus_notify(t_object* x, t_parameter_notify_data* change) {
    if (!change || change->code != PARAM_INFO_FOCUS) return 0;
    set_hasfocus(x, (char)roviutils_getparaminfo_long(x, PARAM_INFO_FOCUS));
    return 1;
}

void roviutils_focus_corner(t_roviutils* u, t_jgraphics* g, t_rect* r) {
    if (!u->hasfocus) return;
    jgraphics_set_source_jrgba(g, &u->focusbordercolor);
    jgraphics_set_line_width(g, 1);
    // The half-pixel shifts centre one-pixel lines on pixels. For a 20 by 20 rect at 0, 0, R and B
    // are 19.5, so the top right corner runs from 15.5, 0.5 to 19.5, 0.5 and down to 19.5, 4.5.
    double x = r->x, y = r->y, R = x - 0.5 + r->width, B = y - 0.5 + r->height;
    const double c1[3][2] = {{x + 0.5, y + 4.5}, {x + 0.5, y + 0.5}, {x + 4.5, y + 0.5}};
    const double c2[3][2] = {{R - 4, y + 0.5}, {R, y + 0.5}, {R, y + 4.5}};
    const double c3[3][2] = {{R, B - 4}, {R, B}, {R - 4, B}};
    const double c4[3][2] = {{x + 4.5, B}, {x + 0.5, B}, {x + 0.5, B - 4}};
    stroke_path(g, c1, 3);
    stroke_path(g, c2, 3);
    stroke_path(g, c3, 3);
    stroke_path(g, c4, 3);
}

// Thickness is 1 with or without focus, so only the colour changes when focus moves.
void roviutils_focus_border(t_roviutils* u, t_jboxdrawparams* params, const t_jrgba* colour) {
    params->d_bordercolor = u->hasfocus ? u->focusbordercolor : *colour;
    params->d_borderthickness = 1.0f;
}

// The control's own outline is drawn at the same inset whether focused or not, leaving the outer
// pixel free for the focus outline. In a 40 by 20 rect the focus outline spans 0.5 to 39.5 across
// and the inner one 1.5 to 38.5. Only the rect's size is used, not its position.
void roviutils_common_paintborders(t_roviutils* u, t_jgraphics* g, t_rect* r, const t_jrgba* colour, double radius) {
    jgraphics_set_line_width(g, 1);
    if (u->hasfocus) {
        jgraphics_rectangle_rounded(g, 0.5, 0.5, r->width - 1, r->height - 1, radius, radius);
        jgraphics_set_source_jrgba(g, &u->focusbordercolor);
        jgraphics_stroke(g);
    }
    jgraphics_rectangle_rounded(g, 1.5, 1.5, r->width - 3, r->height - 3, radius, radius);
    jgraphics_set_source_jrgba(g, colour);
    jgraphics_stroke(g);
}

// ---- keys and typed entry ----

long roviutils_generic_key(t_object* x, t_object* view, long keycode, long modifiers, long textcharacter) {
    return key_with(x, generic_record(x), view, keycode, modifiers, textcharacter, false);
}
long roviutils_dsp_key(t_object* x, t_object* view, long keycode, long modifiers, long textcharacter) {
    return key_with(x, dsp_record(x), view, keycode, modifiers, textcharacter, true);
}

// Shift makes a step ten times finer, 1/1270 instead of 1/127. Up and right raise the value, down
// and left lower it, and nothing is sent or redrawn unless the step reports that it was taken.
void rovitutils_arrowskey(t_object* x, t_roviutils* u, long keycode, long modifiers) {
    double fine = (modifiers & KEL_MOD_SHIFT) ? 1.0 / 1270 : 1.0 / 127;
    long taken = 0;
    if (keycode == KEL_KEY_UP || keycode == KEL_KEY_RIGHT) taken = roviutils_inc(x, u, fine);
    else if (keycode == KEL_KEY_DOWN || keycode == KEL_KEY_LEFT) taken = roviutils_dec(x, u, fine);
    if (!taken) return;
    roviutils_output(x, u, 0);
    roviutils_redraw(x, u);
}

// An answer of 0 or 1 from filter_common is final, and only -1 reaches the unit style. The letter
// b, for example, is accepted for MIDI units and refused for pan.
long roviutils_generic_keyfilter(t_object* x, t_object* view, long* keycode, long*, long* textcharacter) {
    long ch = *textcharacter;
    long r = filter_common(x, view, *keycode, ch);
    if (r >= 0) return r;
    long us = roviutils_getunitstyle(x, generic_record(x));
    if (us == PARAM_UNIT_PAN) return ch == 'c' || ch == 'C';
    if (us == PARAM_UNIT_MIDI) return (ch >= 'a' && ch <= 'g') || (ch >= 'A' && ch <= 'G') || ch == '#';
    return 0;
}

// Signal controls have no unit-style step, so the undecided -1 becomes a refusal and letters are
// never accepted.
long roviutils_dsp_keyfilter(t_object* x, t_object* view, long* keycode, long*, long* textcharacter) {
    long r = filter_common(x, view, *keycode, *textcharacter);
    return r > 0 ? 1 : 0;
}

void roviutils_enter(t_object* x, t_roviutils* u) {
    t_object* tf = jbox_get_textfield((t_jbox*)x);
    if (!tf) return;
    const char* text = (const char*)object_method(tf, _rovi_sym_getptr);
    if (text && *text) {
        double v = 0;
        object_parameter_stringtovalue(x, &v, text);
        roviutils_doapply(x, u, 1, v);
        roviutils_output(x, u, 0);
    } else {
        // An empty field applies and sends nothing. It only marks the text for refresh, which is
        // what lets Escape clear the field without changing the value.
        u->textrefresh = 1;
    }
    roviutils_redraw(x, u);
}

void roviutils_generic_tostring(t_object* x, char* buffer, long size) { tostring_of(x, buffer, size); }
void roviutils_dsp_tostring(t_object* x, char* buffer, long size) { tostring_of(x, buffer, size); }

// The text is asked for by message, so the class's registered "tostring" method supplies it. An
// empty answer leaves the field as it was.
void roviutils_generic_updatetextfield(t_object* x) {
    char text[512] = "";
    object_method(x, _rovi_sym_tostring, text, (long)sizeof text);
    if (!text[0]) return;
    if (t_object* tf = jbox_get_textfield((t_jbox*)x)) object_method(tf, _rovi_sym_settext, text);
}

void roviutils_reset_to_default(t_object* x, t_roviutils* u) {
    roviutils_doapply(x, u, 1, roviutils_getinitial(x));
    roviutils_output(x, u, 0);
    roviutils_redraw(x, u);
}

// ---- method entry points ----

void roviutils_generic_focusgained(t_object* x, t_object* view) { roviutils_focusgained(x, generic_record(x), view); }
void roviutils_dsp_focusgained(t_object* x, t_object* view) { roviutils_focusgained(x, dsp_record(x), view); }
void roviutils_generic_focuslost(t_object* x, t_object*) { roviutils_focuslost(x); }
void roviutils_dsp_focuslost(t_object* x, t_object*) { roviutils_focuslost(x); }
void roviutils_generic_enter(t_object* x) { roviutils_enter(x, generic_record(x)); }
void roviutils_dsp_enter(t_object* x) { roviutils_enter(x, dsp_record(x)); }

namespace {
// Components without an atom keep their old value: three atoms set red, green and blue and leave
// alpha alone. Atoms after the fourth are ignored.
t_kel_err set_focusborder(t_roviutils* u, long ac, t_atom* av) {
    if (ac && av) {
        double* c[4] = {&u->focusbordercolor.red, &u->focusbordercolor.green, &u->focusbordercolor.blue,
                        &u->focusbordercolor.alpha};
        for (long i = 0; i < 4 && i < ac; i++) *c[i] = atom_getfloat(av + i);
    }
    return 0;
}
} // namespace

t_kel_err roviutils_generic_focusbordercolor_setattr(t_object* x, void*, long ac, t_atom* av) {
    return set_focusborder(generic_record(x), ac, av);
}
t_kel_err roviutils_dsp_focusbordercolor_setattr(t_object* x, void*, long ac, t_atom* av) {
    return set_focusborder(dsp_record(x), ac, av);
}

void roviutils_generic_mousedoubleclick(t_object* x, t_object*, t_pt, long) { roviutils_reset_to_default(x, generic_record(x)); }

namespace {

// The layer's methods, each with its generic and its signal entry point.
struct LayerMethod {
    method generic, dsp;
    const char* name;
    short type;
};
// A row added here is registered for both kinds of control. The two functions in a row share one
// name and argument type, so their signatures must agree.
const LayerMethod kLayerMethods[] = {
    {(method)roviutils_generic_focusgained, (method)roviutils_dsp_focusgained, "focusgained", A_CANT},
    {(method)roviutils_generic_focuslost, (method)roviutils_dsp_focuslost, "focuslost", A_CANT},
    {(method)roviutils_generic_key, (method)roviutils_dsp_key, "key", A_CANT},
    {(method)roviutils_generic_keyfilter, (method)roviutils_dsp_keyfilter, "keyfilter", A_CANT},
    {(method)roviutils_generic_enter, (method)roviutils_dsp_enter, "enter", A_CANT},
    {(method)roviutils_generic_tostring, (method)roviutils_dsp_tostring, "tostring", A_CANT},
    {(method)roviutils_generic_rawfloat, (method)roviutils_dsp_rawfloat, "rawfloat", A_FLOAT},
};

} // namespace

void roviutils_class_generic_methods(t_class* c) {
    for (const LayerMethod& m : kLayerMethods) class_addmethod(c, m.generic, m.name, m.type, 0);
}

void roviutils_class_dsp_methods(t_class* c) {
    for (const LayerMethod& m : kLayerMethods) class_addmethod(c, m.dsp, m.name, m.type, 0);
}

// ---- overlays ----

long roviutils_common_can_change_state(t_object* x, t_roviutils* u) {
    // A locked control never changes state. While learning, only a parameter marked invisible may,
    // since a visible one is there to be assigned. For an unlocked learning control, exactly one
    // of this test and the next is true.
    if (locked(u)) return 0;
    if (!u->learning) return 1;
    return roviutils_getparaminfo_long(x, PARAM_INFO_INVISIBLE) != 0;
}

long roviutils_common_can_learning_be_enabled(t_object* x, t_roviutils* u) {
    return u->learning && roviutils_getparaminfo_long(x, PARAM_INFO_INVISIBLE) == 0;
}

void roviutils_common_paintlearning(t_object* x, t_roviutils* u, t_jgraphics* g, t_rect* r) {
    if (!roviutils_common_can_learning_be_enabled(x, u)) return;
    // This colour and label survive only when no patcher or device is found. With a device, a kind
    // other than 1, 2 or 3 paints nothing, and so does kind 2 on a locked control.
    t_jrgba colour{1, 0, 0, 1};
    t_symbol* label = gensym("foo");
    t_object* patcher = nullptr;
    t_object* device = nullptr;
    if (object_obex_lookup(x, _rovi_sym_P, &patcher) == 0 && patcher &&
        object_obex_lookup(patcher, _rovi_sym_plugdevice, &device) == 0 && device) {
        long kind = 0;
        if (method m = zgetfn(device, _rovi_sym_getlearningcolor))
            ((void* (*)(t_object*, t_object*, t_jrgba*, long*))m)(device, x, &colour, &kind);
        if (kind == 1) label = roviutils_getparaminfo_sym(x, PARAM_INFO_ASSIGNMENT_TEXT_MIDI);
        else if (kind == 2 && !locked(u)) label = roviutils_getparaminfo_sym(x, PARAM_INFO_ASSIGNMENT_TEXT_KEY);
        else if (kind == 3) label = roviutils_getparaminfo_sym(x, PARAM_INFO_ASSIGNMENT_TEXT_MACRO);
        else return;
    }
    // The device's own alpha is overridden: a light wash over the whole control here, then full
    // strength for the label's frame below.
    colour.alpha = 0.35;
    jgraphics_rectangle(g, 0, 0, r->width, r->height);
    jgraphics_set_source_jrgba(g, &colour);
    jgraphics_fill(g);
    if (!label || !label->s_name[0]) return;
    t_jfont* font = jfont_create("Brenlow Sans Medium", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 9.5);
    // The font is tested before the layout is created, so this exit leaves nothing to destroy.
    if (!font) return;
    t_jtextlayout* layout = jtextlayout_withbgcolor(g, &colour);
    double mw = 0, mh = 0, lw = 0, lh = 0;
    jfont_text_measure(font, "M", &mw, &mh);
    jfont_text_measure(font, label->s_name, &lw, &lh);
    // The tag is never narrower than an M. A label 30 wide gives w = 31, so the outer box runs
    // from width - 34 to width - 1 and the inner from width - 33 to width - 2, leaving a one-pixel
    // frame.
    double w = (mw > lw ? mw : lw) + 1, h = (mh > lh ? mh : lh) + 1;
    colour.alpha = 1;
    jgraphics_rectangle(g, r->width - 3 - w, 1, w + 2, h - 1);
    jgraphics_set_source_jrgba(g, &colour);
    jgraphics_fill(g);
    t_jrgba bg = rovi_default_color_rgba(17);
    jgraphics_rectangle(g, r->width - 2 - w, 2, w, h - 3);
    jgraphics_set_source_jrgba(g, &bg);
    jgraphics_fill(g);
    if (layout) {
        const t_jrgba ink{0.2, 0.2, 0.2, 1};
        jtextlayout_settextcolor(layout, &ink);
        jtextlayout_set(layout, label->s_name, font, r->width - 3 - w, 1, w + 2, h - 1, JGRAPHICS_TEXT_JUSTIFICATION_CENTERED,
                        JGRAPHICS_TEXTLAYOUT_NOWRAP);
        jtextlayout_draw(layout, g);
        jtextlayout_destroy(layout);
    }
    jfont_destroy(font);
}

void roviutils_common_paintautomation(t_object*, t_roviutils* u, t_jgraphics* g) {
    long s = u->automationstate;
    if (!(s & (ROVI_AUTO_MACRO | ROVI_AUTO_AUTOMATED))) return;
    // Macro wins over automation, and the active bit only chooses between the two automated
    // colours.
    long index = (s & ROVI_AUTO_MACRO) ? 12 : (s & ROVI_AUTO_ACTIVE) ? 10 : 11;
    t_jrgba fill = rovi_default_color_rgba(index);
    const t_jrgba ring{0, 0, 0, 0.95};
    jgraphics_ellipse(g, u->autodotx + 2, u->autodoty + 2, 4, 4);
    jgraphics_set_line_width(g, 2);
    jgraphics_set_source_jrgba(g, &ring);
    // The path is kept for the fill. The 2-wide stroke straddles the edge of the 4-wide dot and
    // the fill then covers its inner half, leaving a dark ring one pixel wide.
    jgraphics_stroke_preserve(g);
    jgraphics_set_source_jrgba(g, &fill);
    jgraphics_fill(g);
}

void roviutils_common_dirty(t_jgraphics* g, t_rect* r, long dirty) {
    if (!dirty) return;
    jgraphics_set_source_rgba(g, 0, 0, 0, 0.15);
    jgraphics_diagonal_line_fill(g, 10, 0, 0, r->width, r->height);
}
