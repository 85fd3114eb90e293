// captionkey: a button with a text label, momentary (Button mode) or a switch (Toggle
// mode); it fits its text into the box, colours itself by state, press and hover, can size
// itself to its text and reports on its right outlet whether the pointer is over it.
#include "data/dictionary.h"
#include "data/kel_charset.h"
#include "externals/glue/kel_boxattrs.h"
#include "graphics/jgraphics.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_classes.h"
#include "kernel/kel_obex.h"
#include "params/kel_params.h"
#include "patcher/jpatcher.h"
#include "sched/kel_sched.h"
#include "ui/view/kel_patcherview.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

namespace {

// Draws a clickable label and turns clicks and messages into output. Mouse clicks end in
// jcaptionkey_int, as if a number had arrived; it updates the state or starts the flash, and the
// label goes out before the bang or number. Painting recounts the labels, shortens the shown one
// until it fits and picks colours from the state, press and hover fields. Hit tests rely on the
// rectangle left by the last fitting, so a fitting has to come first. Attribute changes come back
// through the notify handler, which resizes a font-linked box.
enum { BUTTON = 0, TOGGLE = 1, DOT = 2 };

// The box stays the first member, because the same pointer is used as the object and as the box.
// The memory comes from object_alloc, not from new, so no member constructor runs: the string is
// held by pointer and made in jcaptionkey_new.
struct t_captionkey {
    t_jbox box;
    t_atom_long active;
    t_clock* blinkclock;
    t_atom_long blinktime;
    t_atom_long mode;
    // 0 acts when the mouse goes down, 1 when it is released inside the button.
    t_atom_long outputmode;
    t_atom_long state;
    t_symbol* text;
    t_symbol* texton;
    // How many characters, not bytes, of each label are kept: index 0 for text, 1 for texton.
    // Fitting lowers the count and jcaptionkey_reset_text_length restores the full one.
    long textlen[2];
    std::string* displaytext;   // grows as needed: a fitted text is never cut
    // Relative to the box, so its origin is 0, 0; written by jcaptionkey_calcbuttonrects and read
    // by painting and hit tests.
    t_rect buttonrect;
    double spacing_x;
    double spacing_y;
    double rounded;
    t_atom_long fontlink;
    // Highlight flag. It is separate from mouseover because a press with outputmode 1 clears it
    // while the pointer is still over the button; hovered() needs both to be 1.
    t_atom_long hover;
    std::atomic<t_atom_long> pressed;   // also cleared by the blink clock on the timer thread
    t_atom_long truncate;
    // Whether the current press began inside the button; mousedrag uses it to decide if coming
    // back in presses it again.
    t_atom_long downinside;
    // Where the pointer was last known to be, 1 for inside; jcaptionkey_output_idle compares with
    // it, so repeats are not sent.
    t_atom_long mouseover;
    t_atom_long tosymbol;
    t_jrgba bgcolor;
    t_jrgba textovercolor;
    t_jrgba textoncolor;
    t_jrgba textcolor;
    t_jrgba bgoncolor;
    t_symbol* annotation_name;
    t_atom_long underline;
    char usebgoncolor;
    char usetextovercolor;
    // When set, an unpressed Button mode label takes textcolor; otherwise it takes textoncolor.
    char legacytextcolor;
    void* mainout;
    void* textout;
    void* idleout;
};

t_class* s_captionkey;
t_symbol *ps_bgoncolor, *ps_fontlink, *ps_textoncolor, *ps_textovercolor, *ps_setsymbol, *ps_spacing_x, *ps_spacing_y,
    *ps_state, *ps_text, *ps_textjustification, *ps_texton, *ps_truncate;

void jcaptionkey_symbols_init() {
    ps_bgoncolor = gensym("bgoncolor");
    ps_fontlink = gensym("fontlink");
    ps_textoncolor = gensym("textoncolor");
    ps_textovercolor = gensym("textovercolor");
    ps_setsymbol = gensym("setsymbol");
    ps_spacing_x = gensym("spacing_x");
    ps_spacing_y = gensym("spacing_y");
    ps_state = gensym("state");
    ps_text = gensym("text");
    ps_textjustification = gensym("textjustification");
    ps_texton = gensym("texton");
    ps_truncate = gensym("truncate");
}

#define CSYM(f) KEL_CSYMS(f)

void redraw(t_captionkey* x) { jbox_redraw(&x->box); }
t_symbol* text_of(t_captionkey* x, long i) { return i ? x->texton : x->text; }

// ---- fitting ----

void jcaptionkey_reset_text_length(t_captionkey* x) {
    // Also undoes earlier shortening, so it has to run whenever a label changes and before a
    // fitting that may have more room than the last one. A null label counts as 0.
    for (long i = 0; i < 2; ++i) {
        t_symbol* s = text_of(x, i);
        x->textlen[i] = s ? charset_utf8_count(s->s_name, nullptr) : 0;
    }
}

// While a toggle is held down this gives the label of the state it would change to: state 0 and
// pressed gives 1, state 1 and pressed gives 0. Modes other than Toggle use index 0.
long jcaptionkey_get_textindex(t_captionkey* x) {
    if (x->mode != TOGGLE) return 0;
    return x->pressed ? 1 - (x->state ? 1 : 0) : (x->state ? 1 : 0);
}

// The first n UTF-8 characters of source appended to the destination.
void copyutf8range(const char* source, std::string& destination, long n) {
    // Counts characters and copies bytes, so a character of several bytes is never split.
    if (n <= 0) return;
    long bytes = 0;
    charset_utf8_offset(source, n, &bytes);
    destination.append(source, (size_t)bytes);
}

// Builds the shortened label in the one buffer both labels share, so the returned pointer is good
// only until the next call. Null means there is no label; an empty label gives an empty string.
const char* jcaptionkey_get_real_text(t_captionkey* x, long index) {
    t_symbol* s = text_of(x, index);
    if (!s) return nullptr;
    std::string& out = *x->displaytext;
    out.clear();
    const char* t = s->s_name;
    const long n = charset_utf8_count(t, nullptr), k = x->textlen[index ? 1 : 0];
    // Below four characters there is no ellipsis, just the first k characters. An unshortened
    // label is copied whole, and truncate 0 ignores textlen altogether.
    if (k < 4 || k == n || x->truncate == 0) copyutf8range(t, out, x->truncate == 0 ? n : k);
    else if (x->truncate == 1) {
        copyutf8range(t, out, k - 1);
        out += "...";
    } else {
        // Keeps both ends. For ABCDEFGHIJ with k = 8, h is 4: the first 3 characters, the dots,
        // then 4 characters from offset 10 - 4 = 6, which gives ABC...GHIJ. Truncation from the
        // right would give ABCDEFG... instead.
        const long h = k / 2;
        copyutf8range(t, out, h - 1);
        out += "...";
        long skip = 0;
        charset_utf8_offset(t, n - h, &skip);
        copyutf8range(t + skip, out, k - h);
    }
    return out.c_str();
}

// The caller owns the returned font and has to destroy it.
t_jfont* jcaptionkey_font(t_captionkey* x) {
    t_symbol* name = jbox_get_fontname(&x->box);
    return jfont_create(name ? name->s_name : "", jbox_get_font_slant((t_object*)x), jbox_get_font_weight((t_object*)x),
                        jbox_get_fontsize(&x->box));
}

// Sets the rectangle to the whole box, then drops one character at a time from the shown label
// until it fits. It starts from the current textlen and only goes down, so without a reset first
// the label cannot grow back after the box is widened.
void jcaptionkey_calcbuttonrects(t_captionkey* x, t_jfont* font, const t_rect* rect) {
    x->buttonrect = t_rect{0, 0, rect->width, rect->height};
    if (x->truncate == 0) return;
    const long i = jcaptionkey_get_textindex(x);
    for (;;) {
        double w = 0, h = 0;
        const char* t = jcaptionkey_get_real_text(x, i);
        if (!t) return;
        jfont_text_measure(font, t, &w, &h);
        // Only spacing_x is held back here: a box 100 wide with a spacing of 4 takes text narrower
        // than 96.
        if (x->buttonrect.width - x->spacing_x > w) return;
        x->textlen[i]--;
        // Stops the loop when the box is too narrow for any text, so at least one character of a
        // label is left.
        if (x->textlen[i] <= 1) return;
    }
}

// Sizes the box to its text, the reverse of jcaptionkey_calcbuttonrects. The lengths should be
// reset first, or a shortened label would be measured.
void jcaptionkey_calcfontlink(t_captionkey* x, t_jfont* font) {
    if (x->fontlink != 1) return;
    double w = 0, h = 0;
    if (const char* t = jcaptionkey_get_real_text(x, 0)) jfont_text_measure(font, t, &w, &h);
    // A toggle takes the wider of its two labels, so the box keeps its size when the state
    // changes. The first width has to be measured before the second label is built, as both use
    // the same buffer.
    if (x->mode == TOGGLE) {
        double w1 = 0, h1 = 0;
        if (const char* t = jcaptionkey_get_real_text(x, 1)) jfont_text_measure(font, t, &w1, &h1);
        if (w1 > w) {
            w = w1;
            h = h1;
        }
    }
    // The extra 8 is the inset of 4 on each side that painting gives the text. Text of 40 by 12
    // with both spacings at 4 makes a box of 40 + 8 + 8 = 56 by 12 + 8 = 20.
    jbox_set_size(&x->box, w + 2 * x->spacing_x + 8, h + 2 * x->spacing_y);
}

// ---- colours ----

bool hovered(t_captionkey* x) { return x->hover == 1 && x->mouseover == 1; }

// Read through the attributes, as the text colours are, so that the style's colours apply.
t_jrgba attr_colour(t_captionkey* x, t_symbol* name) {
    t_jrgba c{};
    object_attr_getjrgba(x, name, &c);
    return c;
}
t_jrgba off_colour(t_captionkey* x) { return attr_colour(x, CSYM(s_bgcolor)); }
// Without usebgoncolor the on state has the same background as the off state, and only the text
// shows the difference.
t_jrgba on_colour(t_captionkey* x) { return x->usebgoncolor ? attr_colour(x, ps_bgoncolor) : off_colour(x); }

// A pressed toggle takes the background of the state it would change to, in step with
// jcaptionkey_get_textindex. A toggle is highlighted by press or hover; in the other modes a press
// shows by its colour and only an unpressed button gets the hover highlight.
void jcaptionkey_get_buttoncolor(t_captionkey* x, t_jrgba* colour, long* highlight) {
    const bool pressed = x->pressed != 0, hov = hovered(x);
    if (x->mode == TOGGLE && x->state) {
        *colour = pressed ? off_colour(x) : on_colour(x);
        *highlight = pressed || hov;
    } else if (x->mode == TOGGLE) {
        *colour = pressed ? on_colour(x) : off_colour(x);
        *highlight = pressed || hov;
    } else {
        *colour = pressed ? on_colour(x) : off_colour(x);
        *highlight = !pressed && hov;
    }
}

// Mixes the named text colour with the background in use at the moment, so the result follows
// state and press.
t_jrgba captionkey_get_contrasting(t_captionkey* x, t_symbol* name) {
    t_jrgba button{}, named{};
    long hl = 0;
    jcaptionkey_get_buttoncolor(x, &button, &hl);
    object_attr_getjrgba(x, name, &named);
    return jgraphics_jrgba_interpolate(&named, &button, 0.25);
}

// Picks one colour attribute by mode, state, press and hover. The over colour comes in only if
// usetextovercolor is set; without it a pressed label is mixed with the background, except in the
// legacy branch, which uses textoncolor as it is.
void jcaptionkey_get_textcolor(t_captionkey* x, t_jrgba* colour) {
    const bool pressed = x->pressed != 0;
    const bool over = hovered(x) && x->usetextovercolor;
    t_symbol* pick;
    bool blend = false;
    if (x->mode == TOGGLE) {
        if (!pressed) pick = over ? ps_textovercolor : x->state ? ps_textoncolor : CSYM(s_textcolor);
        else if (x->usetextovercolor) pick = ps_textovercolor;
        else {
            // The colour of the other state, matching the label and background shown during the
            // press: a toggle that is on and held down takes textcolor.
            pick = x->state ? CSYM(s_textcolor) : ps_textoncolor;
            blend = true;
        }
    } else if (pressed) {
        if (x->legacytextcolor) pick = ps_textoncolor;
        else if (x->usetextovercolor) pick = ps_textovercolor;
        else {
            pick = ps_textoncolor;
            blend = true;
        }
    } else pick = over ? ps_textovercolor : x->legacytextcolor ? CSYM(s_textcolor) : ps_textoncolor;
    *colour = blend ? captionkey_get_contrasting(x, pick) : attr_colour(x, pick);
}

// ---- paint ----

void jcaptionkey_paint(t_captionkey* x, t_object* view) {
    // Order matters below: the lengths are reset, the label is fitted and only then is anything
    // drawn, so each paint fits the text anew to the current box and font.
    const long just = (long)object_attr_getlong(x, ps_textjustification);
    t_jfont* font = jcaptionkey_font(x);
    t_rect r{};
    jbox_get_rect_for_view(&x->box, view, &r);
    t_jgraphics* g = patcherview_get_jgraphics(view);
    if (!g || !font) {
        // jfont_destroy is called only for a font that was made; from here on the font lives until
        // the end of the function.
        if (font) jfont_destroy(font);
        return;
    }
    // A button disabled while held down would otherwise stay drawn as pressed.
    if (!x->active) x->pressed = 0;
    if (x->mode == BUTTON || x->mode == TOGGLE) {
        jcaptionkey_reset_text_length(x);
        jfont_set_underline(font, x->underline ? 1 : 0);
    }
    jcaptionkey_calcbuttonrects(x, font, &r);
    t_jrgba button{};
    long highlight = 0;
    jcaptionkey_get_buttoncolor(x, &button, &highlight);
    // A disabled button is drawn at half its opacity, background and text alike: an alpha of 0.8
    // becomes 0.4.
    const double fade = x->active ? 1 : 0.5;
    t_jpattern* gradient = nullptr;
    // A fully transparent background is not filled and gets no gradient, which is why the gradient
    // is checked for null before it is destroyed.
    if (button.alpha != 0) {
        // The top of the gradient is a variant of the button colour, a contrasting one when
        // highlighted and a brighter one otherwise; the bottom is the colour itself.
        t_jrgba second = highlight ? jgraphics_jrgba_contrasting(&button, 0.15) : jgraphics_jrgba_brighter(&button, 0.15);
        gradient = jgraphics_pattern_create_linear(r.width / 2, 0, r.width / 2, r.height);
        jgraphics_pattern_add_color_stop_rgba(gradient, 0, second.red, second.green, second.blue, second.alpha * fade);
        jgraphics_pattern_add_color_stop_rgba(gradient, 1, button.red, button.green, button.blue, button.alpha * fade);
        jgraphics_set_line_width(g, 0);
        jgraphics_rectangle_rounded(g, x->buttonrect.x, x->buttonrect.y, x->buttonrect.width, x->buttonrect.height,
                                    x->rounded, x->rounded);
        jgraphics_set_source(g, gradient);
        jgraphics_fill(g);
    }
    t_jrgba tc{};
    jcaptionkey_get_textcolor(x, &tc);
    tc.alpha *= fade;
    if (x->mode == DOT) {
        jgraphics_set_source_jrgba(g, &tc);
        jgraphics_ellipse(g, x->buttonrect.width / 2 - 2, x->buttonrect.height / 2 - 2, 4, 4);
        jgraphics_fill(g);
    } else if (const char* t = jcaptionkey_get_real_text(x, jcaptionkey_get_textindex(x))) {
        const long flags = just == 0 ? 33 : just == 1 ? 36 : just == 2 ? 34 : 32;
        t_jtextlayout* layout = jtextlayout_withbgcolor(g, &button);
        jtextlayout_settextcolor(layout, &tc);
        // The inset of 4 on each side is what the 8 in jcaptionkey_calcfontlink allows for; change
        // both together.
        jtextlayout_set(layout, t, font, 4, 4, r.width - 8, r.height - 8, flags, x->truncate ? 1 : 0);
        jtextlayout_draw(layout, g);
        jtextlayout_destroy(layout);
    }
    if (gradient) jgraphics_pattern_destroy(gradient);
    jfont_destroy(font);
}

// ---- output ----

void jcaptionkey_outlet_symbol(t_captionkey* x, t_symbol* s) {
    // With tosymbol the whole label goes out as one message name, spaces included. Otherwise it is
    // parsed: "12" goes out as an int, "3.5" as a float, "1 2" as a list, and "freq 440" as the
    // message freq with the argument 440.
    if (!s) return;
    if (x->tosymbol) {
        outlet_anything(x->textout, s, 0, nullptr);
        return;
    }
    long ac = 0;
    t_atom* av = nullptr;
    // Text that gives no atoms sends nothing, and an array that was allocated all the same is
    // freed.
    if (text_toatoms(s->s_name, &ac, &av) != 0 || ac < 1 || !av) {
        if (av) sysmem_freeptr(av);
        return;
    }
    if (av[0].a_type == A_SYM) outlet_anything(x->textout, av[0].a_w.w_sym, (short)(ac - 1), av + 1);
    else if (ac == 1 && av[0].a_type == A_LONG) outlet_int(x->textout, av[0].a_w.w_long);
    else if (ac == 1 && av[0].a_type == A_FLOAT) outlet_float(x->textout, av[0].a_w.w_float);
    else if (av[0].a_type == A_LONG || av[0].a_type == A_FLOAT) outlet_list(x->textout, CSYM(s_list), (short)ac, av);
    // The array is freed only after the outlet call has returned, since the outgoing message
    // points into it.
    sysmem_freeptr(av);
}

// The label goes out before the bang or number, so a receiver of both already has the text when
// the main outlet fires. Mode 2 sends nothing.
void jcaptionkey_do_outlet(t_captionkey* x) {
    if (x->mode == BUTTON) {
        jcaptionkey_outlet_symbol(x, x->text);
        outlet_bang(x->mainout);
    } else if (x->mode == TOGGLE) {
        jcaptionkey_outlet_symbol(x, x->state ? x->texton : x->text);
        outlet_int(x->mainout, x->state);
    }
}

// Sets the state through its attribute, not the field alone, so that listeners to the attribute
// hear of it. The notify argument adds the modified message; jcaptionkey_setvalueof is the caller
// that leaves it out.
void jcaptionkey_change(t_captionkey* x, t_atom_long value, bool notify) {
    object_attr_setlong(x, ps_state, value);
    if (notify) object_notify(x, CSYM(s_modified), nullptr);
    redraw(x);
}

// The blink clock's callback and the end of a flash. It may run on the timer thread, so it does no
// more than clear the atomic flag and ask for a redraw.
void jcaptionkey_tick(t_captionkey* x) {
    x->pressed = 0;
    redraw(x);
}

// Shows the button pressed for blinktime milliseconds; jcaptionkey_tick clears the flag. It needs
// the blink clock, which jcaptionkey_new makes last.
void flash(t_captionkey* x) {
    x->pressed = 1;
    redraw(x);
    clock_delay(x->blinkclock, (long)x->blinktime);
}

// In Toggle mode the state is flipped before the output, so from state 0 the outlets send the
// texton label and then 1.
void jcaptionkey_bang(t_captionkey* x) {
    if (x->mode == TOGGLE) {
        jcaptionkey_change(x, 1 - (x->state ? 1 : 0), true);
        jcaptionkey_do_outlet(x);
        redraw(x);
    } else {
        flash(x);
        jcaptionkey_do_outlet(x);
    }
}

// In Toggle mode any number but 0 counts as 1, so 5 turns it on. In the other modes the number is
// ignored and the button flashes as for a bang.
void jcaptionkey_int(t_captionkey* x, t_atom_long n) {
    if (x->mode == TOGGLE) {
        // The field is written first because the output reads it; the attribute change is
        // announced only after the outlets have fired.
        x->state = n ? 1 : 0;
        jcaptionkey_do_outlet(x);
        jcaptionkey_change(x, x->state, true);
    } else {
        flash(x);
        jcaptionkey_do_outlet(x);
        jcaptionkey_change(x, x->state, true);
    }
}

// The cast drops the fraction, so 0.9 becomes 0 and turns a toggle off.
void jcaptionkey_float(t_captionkey* x, double f) { jcaptionkey_int(x, (t_atom_long)f); }

// Changes the state without sending anything from the outlets. Button mode holds no state, so it
// goes back to 0 whatever the number; mode 2 ignores the message.
void jcaptionkey_set(t_captionkey* x, t_atom_long n) {
    if (x->mode == BUTTON) {
        x->state = 0;
        object_notify(x, CSYM(s_modified), nullptr);
    } else if (x->mode == TOGGLE) jcaptionkey_change(x, n ? 1 : 0, true);
}

// Serves both symbol and setsymbol and tells them apart by the message name: setsymbol changes the
// state silently, symbol also sends output. Anything but exactly one symbol is reported as an
// error.
void jcaptionkey_symbol(t_captionkey* x, t_symbol* s, long ac, t_atom* av) {
    if (ac < 1) {
        object_error((t_object*)x, "missing argument for message %s", s->s_name);
        return;
    }
    if (ac > 1 || av[0].a_type != A_SYM) {
        object_error((t_object*)x, "bad argument(s) for message %s", s->s_name);
        return;
    }
    t_symbol* v = av[0].a_w.w_sym;
    // Symbols are unique, so comparing pointers compares the text. If both labels are the same,
    // the off label wins; a symbol that matches neither is ignored.
    if (v == x->text) jcaptionkey_change(x, 0, true);
    else if (v == x->texton) jcaptionkey_change(x, 1, true);
    else return;
    if (s != ps_setsymbol) jcaptionkey_do_outlet(x);
}

// ---- values and presets ----

t_kel_err jcaptionkey_setattr_mode_nonotify(t_captionkey* x, t_atom_long v) {
    // Out-of-range modes are clamped: -3 becomes 0 and 7 becomes 2.
    v = v < 0 ? 0 : v > 2 ? 2 : v;
    // An unchanged mode skips the enabling and disabling below. The constructor therefore starts
    // with -1, which no clamped value equals, so that the first call always does it.
    if (v == x->mode) return 0;
    x->mode = v;
    if (v == TOGGLE) {
        object_attr_setdisabled(x, ps_textoncolor, x->legacytextcolor == 0);
        object_attr_setdisabled(x, CSYM(s_textcolor), 0);
    } else {
        object_attr_setdisabled(x, ps_textoncolor, x->legacytextcolor == 1);
        object_attr_setdisabled(x, CSYM(s_textcolor), x->legacytextcolor == 0);
    }
    return 0;
}

t_kel_err jcaptionkey_setattr_mode(t_captionkey* x, void*, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    // Only the first atom counts. The modified message is sent even if the mode was the same
    // already.
    jcaptionkey_setattr_mode_nonotify(x, atom_getlong(av));
    object_notify(x, CSYM(s_modified), nullptr);
    return 0;
}

// Mode 2 follows the Button rules here too: −1, never an unwritten atom.
t_kel_err jcaptionkey_getvalueof(t_captionkey* x, long* ac, t_atom** av) {
    if (!ac || !av) return -1;
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != 0) return -4;
    atom_setlong(*av, x->mode == TOGGLE ? x->state : -1);
    return 0;
}

// The counterpart of jcaptionkey_getvalueof: -1 selects Button mode, and any other number selects
// Toggle mode and becomes the state.
t_kel_err jcaptionkey_setvalueof(t_captionkey* x, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    const t_atom_long n = atom_getlong(av);
    jcaptionkey_setattr_mode_nonotify(x, n == -1 ? BUTTON : TOGGLE);
    // The mode is set before this point because jcaptionkey_do_outlet chooses its output by mode.
    if (n != -1) {
        x->state = n;
        jcaptionkey_do_outlet(x);
        jcaptionkey_change(x, n, false);
    }
    return 0;
}

void jcaptionkey_preset(t_captionkey* x) {
    // Only a toggle has a state to store; the other modes add nothing to the preset.
    if (x->mode != TOGGLE) return;
    void* buf = gensym("_preset")->s_thing;
    if (!buf || !object_valid(buf)) return;
    // "mode 1" first, so that recalling sets Toggle mode before the state.
    binbuf_vinsert(static_cast<t_binbuf*>(buf), "ossl", x, object_classname(x), CSYM(s_mode), 1L);
    // The state is stored as an int message, so recalling it goes through jcaptionkey_int and
    // sends output as well.
    binbuf_vinsert(static_cast<t_binbuf*>(buf), "ossl", x, object_classname(x), CSYM(s_int), (long)x->state);
}

// Sets the background from a palette number. Numbers above 15 count as 15, and 0 or less gives the
// default grey; the palette is asked for n + 1, so 3 looks up entry 4.
void jcaptionkey_color(t_captionkey* x, t_atom_long n) {
    if (n > 15) n = 15;
    t_jrgba c{0.75, 0.75, 0.75, 1};
    if (n > 0) set_jrgba_from_boxcolor_index((long)n + 1, &c);
    t_atom a[4];
    atom_setfloat(a, c.red);
    atom_setfloat(a + 1, c.green);
    atom_setfloat(a + 2, c.blue);
    atom_setfloat(a + 3, c.alpha);
    // Set through the attribute and not the field, so the change is announced and the notify
    // handler sees it.
    object_attr_setvalueof(x, CSYM(s_bgcolor), 4, a);
    redraw(x);
}

void jcaptionkey_assist(t_captionkey* x, void*, long io, long index, char* s) {
    if (io == 1) std::snprintf(s, 256, "Messages in");
    else if (index == 0) {
        const char* t = x->mode == TOGGLE ? "Int (0/1)" : x->mode == DOT ? "" : x->outputmode ? "Bang when Mouse Up"
                                                                                                : "Bang when Mouse Down";
        // The caller's buffer has to hold 256 characters; longer text would be cut.
        std::snprintf(s, 256, "%s", t);
    } else std::snprintf(s, 256, "%s", index == 1 ? "Item Symbol" : "Idle Mouse");
}

// ---- attribute setters ----

t_kel_err text_setter(t_captionkey* x, t_symbol** field, long ac, t_atom* av) {
    // Shared by both labels. Only the first atom is used, and numbers become text: 3.14159 is
    // stored as "3.14" and 7 as "7". An atom of another type leaves the label as it was.
    if (ac < 1 || !av) return 0;
    char buf[64];
    if (av->a_type == A_SYM) *field = av->a_w.w_sym;
    else if (av->a_type == A_FLOAT) {
        std::snprintf(buf, sizeof buf, "%2.2f", av->a_w.w_float);
        *field = gensym(buf);
    } else if (av->a_type == A_LONG) {
        std::snprintf(buf, sizeof buf, "%lld", (long long)av->a_w.w_long);
        *field = gensym(buf);
    }
    // The old counts belonged to the old text, so they are taken again here.
    jcaptionkey_reset_text_length(x);
    return 0;
}

t_kel_err jcaptionkey_setattr_text(t_captionkey* x, void*, long ac, t_atom* av) { return text_setter(x, &x->text, ac, av); }
t_kel_err jcaptionkey_setattr_texton(t_captionkey* x, void*, long ac, t_atom* av) {
    return text_setter(x, &x->texton, ac, av);
}

t_kel_err text_getter(t_symbol* s, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != 0) return -4;
    // A label that is not set reads as an empty symbol, so the atom always holds a valid pointer.
    atom_setsym(*av, s ? s : gensym(""));
    return 0;
}
t_kel_err jcaptionkey_getattr_text(t_captionkey* x, void*, long* ac, t_atom** av) { return text_getter(x->text, ac, av); }
t_kel_err jcaptionkey_getattr_texton(t_captionkey* x, void*, long* ac, t_atom** av) { return text_getter(x->texton, ac, av); }

// Switches between a box sized by hand and one sized by its text. It only sets flags; the resizing
// follows in jcaptionkey_notify when the fontlink change is announced.
t_kel_err jcaptionkey_setattr_fontlink(t_captionkey* x, void*, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    x->fontlink = atom_getlong(av) ? 1 : 0;
    object_attr_setdisabled(x, ps_spacing_x, x->fontlink == 0);
    object_attr_setdisabled(x, ps_spacing_y, x->fontlink == 0);
    object_attr_setdisabled(x, ps_textjustification, x->fontlink == 1);
    object_attr_setdisabled(x, ps_truncate, x->fontlink == 1);
    // The two flags are opposites: a linked box cannot be resized by hand, an unlinked one can in
    // both directions.
    x->box.growboth = x->fontlink ? 0 : 1;
    x->box.nogrow = x->fontlink ? 1 : 0;
    // Justification is disabled while linked, so it is brought to 1 here; the test avoids
    // announcing a change when it is 1 already.
    if (x->fontlink && object_attr_getlong(x, ps_textjustification) != 1) object_attr_setlong(x, ps_textjustification, 1);
    return 0;
}

// Stores an on/off flag as 0 or 1 and greys out the colour attribute that depends on it, so that
// colour can be edited only while the flag is on.
t_kel_err flag_setter(t_captionkey* x, char* field, t_symbol* disable, bool disabled_when_off, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    *field = atom_getlong(av) ? 1 : 0;
    if (disable) object_attr_setdisabled(x, disable, disabled_when_off && *field == 0);
    return 0;
}

t_kel_err jcaptionkey_setattr_usecustombgoncolor(t_captionkey* x, void*, long ac, t_atom* av) {
    return flag_setter(x, &x->usebgoncolor, ps_bgoncolor, true, ac, av);
}
t_kel_err jcaptionkey_setattr_usetextovercolor(t_captionkey* x, void*, long ac, t_atom* av) {
    return flag_setter(x, &x->usetextovercolor, ps_textovercolor, true, ac, av);
}
t_kel_err jcaptionkey_setattr_legacytextcolor(t_captionkey* x, void*, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    x->legacytextcolor = atom_getlong(av) ? 1 : 0;
    object_attr_setdisabled(x, CSYM(s_textcolor), x->legacytextcolor == 0 && x->mode == BUTTON);
    return 0;
}

// ---- notifications ----

void* jcaptionkey_notify(t_captionkey* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    // For an attribute change, data is the attribute itself, and its name decides what to do.
    // Every notification, handled here or not, is passed on to the box at the end.
    if (msg == CSYM(s_attr_modified) && data) {
        auto* name = (t_symbol*)object_method(data, CSYM(s_getname));
        // Where text cannot be antialiased over a transparent background, the image buffer is used
        // only while the background is fully opaque.
        if ((name == CSYM(s_bgcolor) || name == ps_textoncolor) && !jgraphics_system_canantialiastexttotransparentbg())
            object_attr_setlong(x, CSYM(s_useimagebuffer), x->bgcolor.alpha >= 1 ? 1 : 0);
        // The names that can change the size of the text or the space around it. The size of the
        // box is not among them, so the resize made here does not call for another one.
        if (x->fontlink == 1 && name &&
            (name == CSYM(s_fontname) || name == CSYM(s_fontsize) || name == CSYM(s_fontface) || name == ps_fontlink ||
             name == ps_text || name == ps_texton || name == CSYM(s_mode) || name == ps_spacing_x || name == ps_spacing_y)) {
            if (t_jfont* font = jcaptionkey_font(x)) {
                // Full lengths first, since an earlier paint may have shortened the labels and the
                // box would come out too small.
                jcaptionkey_reset_text_length(x);
                jcaptionkey_calcfontlink(x, font);
                jfont_destroy(font);
            }
        }
    }
    return jbox_notify(&x->box, s, msg, sender, data);
}

// ---- mouse ----

long jcaptionkey_pt2button(t_captionkey* x, t_object* view, t_pt pt) {
    // Takes a point relative to the box and returns 0 or 1, which callers compare directly with
    // pressed and downinside. The edges belong to the button: in a box of 100 by 20, the point
    // 100, 20 is inside and 101, 20 is not.
    if (std::isnan(pt.x) || std::isnan(pt.y)) return 0;
    t_rect r{};
    jbox_get_rect_for_view(&x->box, view, &r);
    const t_rect& b = x->buttonrect;
    return pt.y >= 0 && pt.y <= r.height && pt.x >= b.x && pt.x <= b.x + b.width && pt.y >= b.y && pt.y <= b.y + b.height;
}

// Brings buttonrect up to date without painting, for hit tests that may come before the first
// paint or after a resize.
void refit(t_captionkey* x, t_object* view) {
    t_rect r{};
    jbox_get_rect_for_view(&x->box, view, &r);
    if (t_jfont* font = jcaptionkey_font(x)) {
        jcaptionkey_calcbuttonrects(x, font, &r);
        jfont_destroy(font);
    }
}

// Sends 1 or 0 only when the value changes, so moving about inside the button does not repeat it.
// The field is set before the outlet fires.
void jcaptionkey_output_idle(t_captionkey* x, t_atom_long v) {
    if (v == x->mouseover) return;
    x->mouseover = v;
    outlet_int(x->idleout, v);
}

void tell(t_captionkey* x, t_symbol* what, t_pt* pt) { object_notify(x, what, pt); }

// With outputmode 0 the click acts here; with outputmode 1 it is only recorded, and
// jcaptionkey_mouseup decides.
void jcaptionkey_mousedown(t_captionkey* x, t_object* view, t_pt pt, long) {
    if (!x->active) return;
    refit(x, view);
    x->mouseover = 1;
    if (x->outputmode == 0) {
        // The flipped state is what a toggle becomes; the other modes ignore the number.
        jcaptionkey_int(x, 1 - (x->state ? 1 : 0));
        // Mode 2 sends nothing, and its flash is cancelled at once.
        if (x->mode == DOT) clock_unset(x->blinkclock);
        // A toggle has changed already and is drawn in its new state, whereas a Button stays
        // pressed until the blink clock or the release clears it.
        x->pressed = x->mode == BUTTON ? 1 : 0;
    } else {
        x->hover = 0;
        // Kept twice: pressed follows the pointer during the drag, downinside remembers where the
        // press began.
        x->pressed = x->downinside = jcaptionkey_pt2button(x, view, pt);
    }
    tell(x, gensym("mousedown"), &pt);
    redraw(x);
}

void jcaptionkey_mousedoubleclick(t_captionkey* x, t_object*, t_pt pt, long) {
    if (x->active) tell(x, gensym("mousedoubleclick"), &pt);
}

// With outputmode 1 the click counts only if the button is still pressed and the pointer is
// inside, so dragging off before the release cancels it.
void jcaptionkey_mouseup(t_captionkey* x, t_object* view, t_pt pt, long) {
    if (!x->active) return;
    const long h = jcaptionkey_pt2button(x, view, pt);
    x->mouseover = h;
    if (x->outputmode == 1) {
        if (x->pressed && h == x->pressed) {
            jcaptionkey_int(x, 1 - (x->state ? 1 : 0));
            if (x->mode == DOT) clock_unset(x->blinkclock);
            // Cleared after jcaptionkey_int, because its flash sets the flag again outside Toggle
            // mode.
            x->pressed = 0;
        }
        x->hover = h;
    } else x->pressed = 0;
    tell(x, gensym("mouseup"), &pt);
    redraw(x);
}

void jcaptionkey_mousedrag(t_captionkey* x, t_object* view, t_pt pt, long) {
    if (!x->active) return;
    tell(x, gensym("mousedrag"), &pt);
    const long h = jcaptionkey_pt2button(x, view, pt);
    x->mouseover = h;
    // With outputmode 1, a press that began inside is lifted when the pointer leaves and restored
    // when it returns: h goes 1, 0, 1 and pressed follows. If it began outside, downinside is 0,
    // so entering with h = 1 does not press the button.
    if (x->pressed) {
        if (h != x->pressed) {
            x->pressed = 0;
            redraw(x);
        }
    } else if (h == x->downinside) {
        x->pressed = h;
        redraw(x);
    }
}

// Reports the pointer first and then updates the highlight. Mode 2 has no hover tracking here.
void jcaptionkey_mousemove(t_captionkey* x, t_object* view, t_pt pt, long) {
    if (!x->active || (x->mode != BUTTON && x->mode != TOGGLE)) return;
    const long h = jcaptionkey_pt2button(x, view, pt);
    jcaptionkey_output_idle(x, h);
    if (h != x->hover) {
        x->hover = h;
        redraw(x);
    } else if (h) redraw(x);
}

void jcaptionkey_mouseenter(t_captionkey* x, t_object* view, t_pt pt, long) {
    // The box may have changed size since it was last fitted, so the rectangle is renewed before
    // the hit test.
    refit(x, view);
    jcaptionkey_output_idle(x, jcaptionkey_pt2button(x, view, pt));
}

// Clears hover and press along with the idle report, and redraws only if one of the two was set.
void jcaptionkey_mouseleave(t_captionkey* x, t_object*, t_pt, long) {
    if (x->mouseover) jcaptionkey_output_idle(x, 0);
    bool changed = false;
    if (x->hover) {
        x->hover = 0;
        changed = true;
    }
    if (x->pressed) {
        x->pressed = 0;
        changed = true;
    }
    if (changed) redraw(x);
}

// ---- life ----

void* jcaptionkey_new(t_symbol*, long ac, t_atom* av) {
    // The box can be made only from a dictionary; without one, creation fails before anything is
    // allocated.
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = static_cast<t_captionkey*>(object_alloc(s_captionkey));
    if (!x) return nullptr;
    x->displaytext = new std::string;
    if (jbox_new(&x->box, 79, ac, av) != 0) {
        delete x->displaytext;
        // jcaptionkey_free deletes this same pointer; null makes a second delete do nothing.
        x->displaytext = nullptr;
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    // Outlets are created from right to left: the idle outlet is the rightmost and the main outlet
    // the leftmost, the order jcaptionkey_assist describes.
    x->idleout = intout(x);
    x->textout = outlet_new(x, nullptr);
    x->mainout = outlet_new(x, nullptr);
    // No valid mode, so that the first real one is not taken for unchanged and skipped.
    x->mode = -1;
    // The attribute defaults, which the dictionary then overrides.
    x->active = 1;
    x->blinktime = 150;
    x->outputmode = 1;
    x->text = gensym("Button");
    x->texton = gensym("Button On");
    x->spacing_x = x->spacing_y = 4;
    x->truncate = 1;
    x->tosymbol = 1;
    x->annotation_name = gensym("");
    x->box.growboth = 1;
    x->bgcolor = t_jrgba{0.75, 0.75, 0.75, 1};
    x->bgoncolor = t_jrgba{0.55, 0.55, 0.55, 1};
    x->textcolor = t_jrgba{0.15, 0.15, 0.15, 1};
    x->textoncolor = t_jrgba{1, 1, 1, 1};
    x->textovercolor = t_jrgba{0.1, 0.1, 0.1, 1};
    jbox_processlegacydefaults((t_object*)x, d, 0);
    attr_dictionary_process(x, d);
    // The dictionary did not name a mode. Going through the setter also sets which text colours
    // are disabled.
    if (x->mode < 0) jcaptionkey_setattr_mode_nonotify(x, BUTTON);
    // Without the modern interface the three colour switches are forced on, over what the
    // dictionary said. The setters are used so that the dependent attributes are enabled too.
    if (!jpatcher_dictionary_modernui(nullptr)) {
        t_atom one;
        atom_setlong(&one, 1);
        jcaptionkey_setattr_usecustombgoncolor(x, nullptr, 1, &one);
        jcaptionkey_setattr_usetextovercolor(x, nullptr, 1, &one);
        jcaptionkey_setattr_legacytextcolor(x, nullptr, 1, &one);
    }
    // A new box starts off, unpressed and without highlight, whatever the dictionary brought.
    x->state = 0;
    x->pressed = 0;
    x->hover = 0;
    jcaptionkey_reset_text_length(x);
    jbox_ready(&x->box);
    // From now on its notify handler hears its own attribute changes (the font link).
    object_obex_autostimulate_set(x, 1);
    // Made once the box knows its patcher, so that it runs on the patcher's scheduler.
    x->blinkclock = clock_new(x, (method)jcaptionkey_tick);
    return x;
}

// The box goes first: a view may still paint it (its fading picture) while it is freed.
void jcaptionkey_free(t_captionkey* x) {
    jbox_free(&x->box);
    if (x->blinkclock) clock_free(x->blinkclock);
    // Painting builds its label in this string, so it has to outlive jbox_free.
    delete x->displaytext;
    x->displaytext = nullptr;
}

void order(t_class* c, const char* name, const char* n) { class_attr_addattr_parse(c, name, "order", gensym("long"), 0, n); }

// Builds the class in steps that depend on each other: an attribute has to exist before it is
// given a style, category or order, and the class is complete before it is registered.
void jcaptionkey_initclass() {
    using namespace kelbox;
    t_class* c = class_new("captionkey", (method)jcaptionkey_new, (method)jcaptionkey_free, (long)sizeof(t_captionkey),
                           nullptr, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x240000);
    class_addmethod(c, (method)jcaptionkey_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)jcaptionkey_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)jcaptionkey_color, "color", A_LONG, 0);
    class_addmethod(c, (method)jcaptionkey_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)jcaptionkey_mousedoubleclick, "mousedoubleclick", A_CANT, 0);
    class_addmethod(c, (method)jcaptionkey_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)jcaptionkey_mousemove, "mousemove", A_CANT, 0);
    class_addmethod(c, (method)jcaptionkey_mouseenter, "mouseenter", A_CANT, 0);
    class_addmethod(c, (method)jcaptionkey_mouseleave, "mouseleave", A_CANT, 0);
    class_addmethod(c, (method)jcaptionkey_mousedrag, "mousedrag", A_CANT, 0);
    class_addmethod(c, (method)jcaptionkey_bang, "bang", 0);
    class_addmethod(c, (method)jcaptionkey_int, "int", A_LONG, 0);
    class_addmethod(c, (method)jcaptionkey_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)jcaptionkey_set, "set", A_LONG, 0);
    class_addmethod(c, (method)jcaptionkey_symbol, "symbol", A_GIMME, 0);
    // The same handler as symbol; it looks at the message name to decide whether to send output.
    class_addmethod(c, (method)jcaptionkey_symbol, "setsymbol", A_GIMME, 0);
    class_addmethod(c, (method)jcaptionkey_getvalueof, "getvalueof", A_CANT, 0);
    class_addmethod(c, (method)jcaptionkey_setvalueof, "setvalueof", A_CANT, 0);
    class_addmethod(c, (method)jcaptionkey_preset, "preset", 0);
    class_addmethod(c, (method)jcaptionkey_assist, "assist", A_CANT, 0);
    if (t_method_object* m = class_getmethod_object(c, gensym("color")))
        object_addattr_parse((t_object*)m, "undocumented", gensym("long"), 0, "1");

    clip(add(c, "mode", "long", (long)offsetof(t_captionkey, mode), "Mode", "0", SAVE | PAINT | BASIC,
             (method)jcaptionkey_setattr_mode),
         0, 2);
    // Mode 2 is within the clipped range but has no name in this list.
    enumindex(c, "mode", {"Button", "Toggle"});
    add(c, "outputmode", "long", (long)offsetof(t_captionkey, outputmode), "Output Mode", "1", SAVE | PAINT | BASIC);
    enumindex(c, "outputmode", {"Mouse down", "Mouse up"});
    clip(add(c, "truncate", "long", (long)offsetof(t_captionkey, truncate), "Text Truncation", "1", SAVE | PAINT), 0, 2);
    enumindex(c, "truncate", {"No truncation", "Truncate from the right", "Truncate from the middle"});
    add(c, "spacing_x", "float64", (long)offsetof(t_captionkey, spacing_x), "Horizontal Spacing", "4.", SAVE | PAINT);
    add(c, "spacing_y", "float64", (long)offsetof(t_captionkey, spacing_y), "Vertical Spacing", "4.", SAVE | PAINT);
    add(c, "fontlink", "long", (long)offsetof(t_captionkey, fontlink), "Link Button Size to Font Size", "0", SAVE | PAINT,
        (method)jcaptionkey_setattr_fontlink);
    style(c, "fontlink", "onoff");
    // Has no save flag, unlike its neighbours, and no setter of its own.
    add(c, "state", "long", (long)offsetof(t_captionkey, state), nullptr, nullptr, INVISIBLE, nullptr, nullptr, 0x200);
    add(c, "text", "atom", (long)offsetof(t_captionkey, text), "Text \"Off\" Label", "Button", SAVE | PAINT | BASIC,
        (method)jcaptionkey_setattr_text, (method)jcaptionkey_getattr_text);
    style(c, "text", "text_onesymbol");
    add(c, "texton", "atom", (long)offsetof(t_captionkey, texton), "Text \"On\" Label", "\"Button On\"", SAVE | PAINT | BASIC,
        (method)jcaptionkey_setattr_texton, (method)jcaptionkey_getattr_texton);
    style(c, "texton", "text_onesymbol");
    add(c, "tosymbol", "long", (long)offsetof(t_captionkey, tosymbol), "Output as One Symbol", "1", SAVE);
    style(c, "tosymbol", "onoff");
    clip(add(c, "blinktime", "long", (long)offsetof(t_captionkey, blinktime), "Blink Time in Milliseconds", "150", SAVE), 20,
         2000);
    add(c, "active", "long", (long)offsetof(t_captionkey, active), "Enabled", "1", SAVE | PAINT);
    style(c, "active", "onoff");
    order(c, "active", "1");
    for (const char* n : {"mode", "outputmode", "truncate", "spacing_x", "spacing_y", "fontlink", "state", "text", "texton",
                          "tosymbol", "blinktime", "active"})
        category(c, n, "Value");
    clip(add(c, "rounded", "float64", (long)offsetof(t_captionkey, rounded), "Round-ness of Box Corners", "0.", SAVE | PAINT), 0,
         0, false);
    add(c, "underline", "long", (long)offsetof(t_captionkey, underline), "Underline", "0", SAVE | PAINT);
    style(c, "underline", "onoff");
    for (const char* n : {"rounded", "underline"}) category(c, n, "Appearance");
    colour(c, "bgcolor", (long)offsetof(t_captionkey, bgcolor), "Background Color", "rect_fill", "0.75 0.75 0.75 1.", nullptr);
    colour(c, "bgoncolor", (long)offsetof(t_captionkey, bgoncolor), "Background Color (On)", "rect_fill", "0.55 0.55 0.55 1.",
           "elementcolor");
    colour(c, "textcolor", (long)offsetof(t_captionkey, textcolor), "Text Color (Off)", "text_letter", "0.15 0.15 0.15 1.",
           "accentcolor");
    colour(c, "textoncolor", (long)offsetof(t_captionkey, textoncolor), "Text Color (On)", "text_letter", "1. 1. 1. 1.", "color");
    colour(c, "textovercolor", (long)offsetof(t_captionkey, textovercolor), "Text Over Color", "text_letter", "0.1 0.1 0.1 1.",
           "selectioncolor", SAVE | PAINT);
    add(c, "usebgoncolor", "char", (long)offsetof(t_captionkey, usebgoncolor), "Use Background On Color", "0", SAVE | PAINT,
        (method)jcaptionkey_setattr_usecustombgoncolor);
    add(c, "usetextovercolor", "char", (long)offsetof(t_captionkey, usetextovercolor), "Use Text Over Color", "0",
        SAVE | PAINT, (method)jcaptionkey_setattr_usetextovercolor);
    add(c, "legacytextcolor", "char", (long)offsetof(t_captionkey, legacytextcolor), "Legacy Text Color Mode", "0",
        SAVE | PAINT, (method)jcaptionkey_setattr_legacytextcolor);
    const char* colours[] = {"bgcolor", "bgoncolor", "textcolor", "textoncolor", "textovercolor", "usebgoncolor",
                             "usetextovercolor", "legacytextcolor"};
    for (int i = 0; i < 8; ++i) {
        category(c, colours[i], "Color");
        order(c, colours[i], std::to_string(i + 1).c_str());
        // Entries from index 5 on are the switches, the ones before are colours; keep that split
        // when adding to the list.
        if (i >= 5) style(c, colours[i], "onoff");
    }
    for (const char* n : {"textjustification", "fontname", "fontface", "fontsize"}) class_attr_setstyle(c, n);
    class_attr_addattr_parse(c, "textjustification", "stylemap", gensym("symbol"), 0, "centerjust");
    class_attr_style_alias(c, "textjustification", "align", 0);
    flags(c, "align", INVISIBLE | SAVE | PAINT);
    add(c, "annotation_name", "symbol", (long)offsetof(t_captionkey, annotation_name), nullptr, "\"\"", INVISIBLE);
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 100. 20.");
    class_attr_addattr_parse(c, "patching_size", "min", gensym("float64"), 0, "6. 6.");
    const char* orders[] = {"mode", "text", "texton", "fontlink", "outputmode", "tosymbol", "truncate"};
    for (int i = 0; i < 7; ++i) order(c, orders[i], std::to_string(i + 1).c_str());
    for (const char* old : {"bgovercolor", "bgoveroncolor", "border", "bordercolor", "borderoncolor", "textoveroncolor", "align"}) {
        // A name the class does not have yet gets an attribute with the obsolete getter and
        // setter; one that exists is only marked and hidden below.
        if (!class_attr_get(c, gensym(old)))
            class_addattr(c, attr_offset_new(old, gensym("atom"), 0, (method)object_attr_obsolete_getter,
                                             (method)object_attr_obsolete_setter, 0));
        class_attr_addattr_parse(c, old, "obsolete", gensym("long"), 0, "1");
        flags(c, old, INVISIBLE);
    }
    class_attr_addattr_parse(c, "align", "renamed", gensym("symbol"), 0, "textjustification");
    for (const char* n : {"legacytextcolor", "style", "usebgoncolor", "usetextovercolor", "textjustification"})
        class_attr_addattr_format(c, n, "introduced", gensym("symbol"), 0, "s", gensym_tr("7.0.0"));
    class_register(gensym("box"), c);
    mappable_onoff(c);
    // jcaptionkey_new allocates from this pointer, so it has to be set before the first box is
    // made.
    s_captionkey = c;
}

} // namespace

// The common symbols come first, because the class setup and the handlers use them; if they cannot
// be set up, no class is registered. The symbols of this class follow before its registration,
// since its setters and notify handler compare against them.
extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    if (!common_symbols_init()) {
        error("captionkey: built for another kernel");
        return;
    }
    jpatcher_syms_init();
    jcaptionkey_symbols_init();
    jcaptionkey_initclass();
}
