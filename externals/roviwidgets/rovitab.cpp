// rovi.tab: an enumerated parameter shown as tabs, one per name; a click or a drag over a
// tab selects its index, and in button mode the tab only lights for the blink time.
#include "data/dictionary.h"
#include "externals/roviwidgets/rovicontrol.h"
#include "externals/roviwidgets/rovipictures.h"
#include "externals/roviwidgets/rovitab_layout.h"
#include "kernel/kel_attr.h"
#include "sched/kel_sched.h"
#include "ui/view/kel_patcherview.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <utility>

namespace {

// State of one tab control. Pointers to it are cast to t_object*, so box has to stay the first
// member. The selected index is u.value; messages, keys and mouse change it through the shared
// layer, then light the tab through rovitab_arm_clock and ask for a redraw. The tab rectangles
// aren't stored: painting and hit testing each get them anew from rovitab_fill_tabrect.
struct t_rovitab {
    t_jbox box;
    t_roviutils u;
    char button;
    // Only matters in button mode: nonzero while the chosen tab is lit.
    char blinking;
    long blinktime;
    // Null until the first blink; owned by the control and freed in rovitab_free.
    t_clock* blink;
    long mode, multiline;
    double spacing_x, spacing_y;
    // Held a second time in pics.rovimode, where the picture painters read it; set_rovimode keeps
    // the two equal.
    char rovimode;
    long num_lines_patching, num_lines_presentation;
    long appearance; // 0 default, 1 LCD
    t_jrgba bordercolor, textcolor, textoncolor, inactivetextoffcolor, inactivetextoncolor, activebgcolor, activebgoncolor,
        bgcolor, bgoncolor, lcdbgcolor, lcdcolor, inactivelcdcolor;
    double rounded;
    t_rovipictures pics;
};

t_class* s_rovitab_class = nullptr;

// Byte offset of a field, used by the colour table and the attributes to reach their storage.
#define TB_OFF(f) ((long)offsetof(t_rovitab, f))
const std::initializer_list<t_rovicolour>& colours() {
    // Static, so that the entries remain valid after the return.
    static const std::initializer_list<t_rovicolour> k = {
        {"textcolor", TB_OFF(textcolor), "Text Color (Off)", 5, nullptr},
        {"textoncolor", TB_OFF(textoncolor), "Text Color (On)", 4, nullptr},
        {"inactivetextoncolor", TB_OFF(inactivetextoncolor), "Text Color (On / Inactive)", 27, "8.0.0"},
        {"inactivetextoffcolor", TB_OFF(inactivetextoffcolor), "Text Color (Off / Inactive)", 26, "8.0.0"},
        {"activebgcolor", TB_OFF(activebgcolor), "Background Color Off (Active)", 1, nullptr},
        {"activebgoncolor", TB_OFF(activebgoncolor), "Background Color On (Active)", 6, nullptr},
        {"bgcolor", TB_OFF(bgcolor), "Background Color Off (Inactive)", 1, nullptr},
        {"bgoncolor", TB_OFF(bgoncolor), "Background Color On (Inactive)", 7, nullptr},
        {"bordercolor", TB_OFF(bordercolor), "Border Color", 13, nullptr},
        {"lcdbgcolor", TB_OFF(lcdbgcolor), "LCD Background Color", 37, "8.0.0"},
        {"lcdcolor", TB_OFF(lcdcolor), "LCD Color", 39, "8.0.0"},
        {"inactivelcdcolor", TB_OFF(inactivelcdcolor), "LCD Color (Inactive)", 41, "8.0.0"},
    };
    return k;
}

void tab_text_colour(t_rovitab* x, bool selected, long active, t_jrgba* c) {
    // In the LCD look a selected tab is filled with the LCD colour, so its text takes the
    // background colour to stay readable. In the default look the text has a colour of its own for
    // each mix of selected and active.
    if (x->appearance == 1) *c = selected ? x->lcdbgcolor : active ? x->lcdcolor : x->inactivelcdcolor;
    else *c = selected ? (active ? x->textoncolor : x->inactivetextoncolor) : (active ? x->textcolor : x->inactivetextoffcolor);
}

// The remapped SVG's colour; a selected inactive LCD tab gives none (the picture keeps its own).
void svg_colour(t_object* control, long selected, t_jrgba* c) {
    auto* x = (t_rovitab*)control;
    // Activity is read at the time of drawing, so a remapped picture follows it like the text
    // does.
    long active = roviutils_is_active(&x->u);
    if (x->appearance == 1 && selected && !active) return;
    tab_text_colour(x, selected != 0, active, c);
}

t_rect box_rect(t_rovitab* x, t_object* view) {
    t_rect r{};
    if (jbox_get_rect_for_view(&x->box, view, &r) != 0) jbox_get_patching_rect(&x->box, &r);
    // Only the size is kept, with the origin at 0, 0: painting and hit testing then hand the same
    // rectangle to the layout and work in box coordinates.
    return t_rect{0, 0, r.width, r.height};
}

} // namespace

// The picture operations under this control's names, on its own slots.
void rovitab_picture_load_index(t_rovitab* x, long i) { picture_load_index((t_object*)x, &x->pics, i); }
void rovitab_picture_destroy_index(t_rovitab* x, long i) { picture_destroy_index((t_object*)x, &x->pics, i); }
// Empties every slot before loading, so repeated calls don't leak. set_pictures reaches the shared
// loadpictures instead, so the two loops have to behave alike.
void rovitab_loadpictures(t_rovitab* x) {
    for (long i = 0; i < ROVI_PICTURES_MAX; i++) {
        rovitab_picture_destroy_index(x, i);
        if (x->pics.usepicture && i < x->pics.count) rovitab_picture_load_index(x, i);
    }
}
void rovitab_pictures_destroy(t_rovitab* x) {
    for (long i = 0; i < ROVI_PICTURES_MAX; i++) rovitab_picture_destroy_index(x, i);
}
long rovitab_is_svg(t_rovitab* x, long i) { return is_svg((t_object*)x, &x->pics, i); }
// Takes t_object* rather than t_rovitab* because its address is passed to svg_paint as a
// t_svg_render_fn.
void rovitab_svg_render_to_rect(t_object* x, t_rovipictures* p, t_jsvg* svg, t_jgraphics* g, t_rect* r, long on) {
    svg_render_to_rect(x, p, svg, g, r, on);
}
void rovitab_svg_paint(t_rovitab* x, t_jgraphics* g, long i, t_rect* boxrect, t_rect* r, long on) {
    svg_paint((t_object*)x, &x->pics, g, i, boxrect, r, on, &rovitab_svg_render_to_rect);
}
void rovitab_surf_paint(t_rovitab* x, t_jgraphics* g, long i, t_rect* r) { surf_paint((t_object*)x, &x->pics, g, i, r); }


// Runs when the blink time is over: clears the light, and the redraw shows the tab unselected
// again.
void rovitab_tick(t_rovitab* x) {
    x->blinking = 0;
    jbox_redraw(&x->box);
}

// Lights the tab in button mode and does nothing otherwise. The caller asks for the redraw.
void rovitab_arm_clock(t_rovitab* x) {
    if (!x->button) return;
    x->blinking = 1;
    // With the device inactive no clock is started and the light stays on; rovitab_mouseup puts it
    // out in that case.
    if (!roviutils_is_device_active(&x->u)) return;
    // Made at the first use, once the box knows its patcher and so its scheduler.
    if (!x->blink) x->blink = clock_new(x, (method)rovitab_tick);
    clock_delay(x->blink, x->blinktime);
}

// The common way in for numbers, symbols and arrow keys. The value is stored before it is sent,
// since roviutils_enum_output takes no value of its own, and the light is set before the redraw.
// force goes on to that output: messages pass 1, the arrow keys 0.
void rovitab_setfloat(t_rovitab* x, long force, double v) {
    if (rovictl::locked(&x->u)) return;
    roviutils_apply((t_object*)x, &x->u, v);
    roviutils_enum_output((t_object*)x, &x->u, force);
    rovitab_arm_clock(x);
    jbox_redraw(&x->box);
}

namespace {

// Sends the current index again without changing it. Only button mode has a light to show, so only
// then is a redraw needed.
void rovitab_bang(t_rovitab* x) {
    rovitab_arm_clock(x);
    if (x->button) jbox_redraw(&x->box);
    roviutils_enum_output((t_object*)x, &x->u, 1);
}
void rovitab_float(t_rovitab* x, double v) { rovitab_setfloat(x, 1, v); }
void rovitab_int(t_rovitab* x, t_atom_long v) { rovitab_setfloat(x, 1, (double)v); }
void rovitab_init(t_rovitab* x) { rovitab_setfloat(x, 1, roviutils_getinitial((t_object*)x)); }
// Like rovitab_setfloat with force, but the value is stored by roviutils_apply_assign.
void rovitab_assign(t_rovitab* x, double v) {
    if (rovictl::locked(&x->u)) return;
    roviutils_apply_assign((t_object*)x, &x->u, v);
    roviutils_enum_output((t_object*)x, &x->u, 1);
    rovitab_arm_clock(x);
    jbox_redraw(&x->box);
}
// Stores and redraws only: no output, and no blink in button mode.
void rovitab_set(t_rovitab* x, double v) {
    if (rovictl::locked(&x->u)) return;
    roviutils_apply((t_object*)x, &x->u, v);
    jbox_redraw(&x->box);
}
// Restores a value from outside, through its own apply call, then sends it and blinks as a message
// would. An empty list changes nothing and is no error.
t_kel_err rovitab_setvalueof(t_rovitab* x, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    roviutils_apply_setvalueof((t_object*)x, &x->u, atom_getfloat(av));
    roviutils_enum_output((t_object*)x, &x->u, 1);
    rovitab_arm_clock(x);
    jbox_redraw(&x->box);
    return 0;
}
t_kel_err rovitab_getvalueof(t_rovitab* x, long* ac, t_atom** av) { return rovictl::c_getvalueof(x, ac, av); }

// Turns a tab's name into its index and goes on as for a number. With tabs one, two and three the
// symbol two gives index 1. An unknown name is ignored without a message; of two equal names the
// first wins.
void symbol_with(t_rovitab* x, t_symbol* s, long ac, t_atom* av, bool output) {
    if (rovictl::locked(&x->u) || ac < 1 || !av) return;
    if (atom_gettype(av) != A_SYM) {
        object_error((t_object*)x, "%s expects a symbol as argument.", s->s_name);
        return;
    }
    long n = 0;
    t_atom* names = nullptr;
    // On success the names belong to this function and are released at the end, so the loop leaves
    // by break and not by return.
    if (object_parameter_getinfo((t_object*)x, PARAM_INFO_ENUM, &n, &names) != 0) return;
    t_symbol* want = atom_getsym(av);
    for (long i = 0; i < n; i++)
        if (atom_getsym(names + i) == want) {
            if (output) rovitab_setfloat(x, 1, (double)i);
            else rovitab_set(x, (double)i);
            break;
        }
    sysmem_freeptr(names);
}
void rovitab_symbol(t_rovitab* x, t_symbol* s, long ac, t_atom* av) { symbol_with(x, s, ac, av, true); }
void rovitab_setsymbol(t_rovitab* x, t_symbol* s, long ac, t_atom* av) { symbol_with(x, s, ac, av, false); }

long rovitab_key(t_rovitab* x, t_object*, long keycode, long, long) {
    // In button mode the tabs are momentary, so there is no selection for the arrows to move.
    if (x->button) return 0;
    double v = x->u.value;
    // Down goes to the next index and up to the one before. The sum isn't limited here: from the
    // last tab, or from 0 upwards, a value outside the tabs goes to rovitab_setfloat.
    if (keycode == KEL_KEY_DOWN) rovitab_setfloat(x, 0, v + 1);
    else if (keycode == KEL_KEY_UP) rovitab_setfloat(x, 0, v - 1);
    return 0;
}

// The first tab under the point whose index is not `skip`; -1 for none.
long tab_at(t_rovitab* x, t_object* view, t_pt pt, long skip) {
    // Lays the tabs out again from the current box size, just as rovitab_paint does, so a click
    // hits what is drawn.
    t_rect r = box_rect(x, view);
    t_jfont* f = nullptr;
    t_atom* names = nullptr;
    t_rovitab_layout l{};
    if (rovitab_fill_tabrect((t_object*)x, &r, &f, &names, &l) != 0) return -1;
    long hit = -1;
    for (long i = 0; i < l.count && hit < 0; i++) {
        // A rectangle is x, y, width, height. Edges count as inside: x = 2 and width 30 take
        // points from 2 to 32. On an edge shared by two tabs the lower index wins, because the
        // loop ends at the first hit.
        const double* t = l.rects[i];
        if (i != skip && pt.x >= t[0] && pt.x <= t[0] + t[2] && pt.y >= t[1] && pt.y <= t[1] + t[3]) hit = i;
    }
    // The font and the names come from the layout call and have to be released here, hit or not.
    if (f) jfont_destroy(f);
    sysmem_freeptr(names);
    return hit;
}

// What a mouse gesture does once it has found a tab. Callers have checked that the state may
// change, and i is the index of a laid out tab.
void select_tab(t_rovitab* x, long i) {
    roviutils_apply((t_object*)x, &x->u, (double)i);
    roviutils_enum_output((t_object*)x, &x->u, 0);
    rovitab_arm_clock(x);
    jbox_redraw(&x->box);
}

void rovitab_mousedown(t_rovitab* x, t_object* view, t_pt pt, long) {
    if (!roviutils_common_can_change_state((t_object*)x, &x->u)) return;
    // No tab is skipped, so a press on the current tab counts too; button mode depends on this to
    // fire the same tab twice.
    long i = tab_at(x, view, pt, -1);
    if (i >= 0) select_tab(x, i);
}

void rovitab_mousedrag(t_rovitab* x, t_object* view, t_pt pt, long) {
    if (!roviutils_common_can_change_state((t_object*)x, &x->u)) return;
    // The current tab is skipped: moving about inside it would otherwise select and send it again
    // at each mouse event. Between tabs the result is -1 and the selection stays.
    long i = tab_at(x, view, pt, (long)x->u.value);
    if (i >= 0) select_tab(x, i);
}

void rovitab_mouseup(t_rovitab* x, t_object*, t_pt, long) {
    // With the device active the clock ends the light after the blink time. Without it no clock
    // was started, so the release of the button has to do it.
    if (roviutils_is_device_active(&x->u)) return;
    x->blinking = 0;
    jbox_redraw(&x->box);
}

void rovitab_paint(t_rovitab* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    if (!g) return;
    double mx = roviutils_getmax((t_object*)x, &x->u);
    long s = (long)x->u.value;
    // The stored value may lie outside the tabs, so it is clamped for drawing only: a value of 5
    // with a maximum of 2 shows tab 2.
    s = s < 0 ? 0 : s > (long)mx ? (long)mx : s;
    long dirty = roviutils_getparaminfo_long((t_object*)x, PARAM_INFO_DIRTY);
    long active = roviutils_is_active(&x->u);
    t_rect r = box_rect(x, view);
    t_jfont* f = nullptr;
    t_atom* names = nullptr;
    t_rovitab_layout l{};
    if (rovitab_fill_tabrect((t_object*)x, &r, &f, &names, &l) != 0) return;
    // Passes on the layout just made, so the line count kept for this view matches what is drawn.
    rovitab_update_num_lines_attr_for_view((t_object*)x, view, &l);
    const bool lcd = x->appearance == 1;
    const t_jrgba& frame = lcd ? (active ? x->lcdcolor : x->inactivelcdcolor) : x->bordercolor;
    const double rr = x->rounded;
    for (long i = 0; i < l.count; i++) {
        const double tx = l.rects[i][0], ty = l.rects[i][1], tw = l.rects[i][2], th = l.rects[i][3];
        // In button mode the current tab looks like the others except while it blinks.
        bool selected = i == s && (!x->button || x->blinking);
        // Puts the automation dot at the corner of the lit tab. With no tab lit it keeps its last
        // place.
        if (selected) x->u.autodotx = tx - 1, x->u.autodoty = ty - 1;
        jgraphics_set_line_width(g, 1);
        // The focus mark is drawn before the tab itself. In rovimode it is an outline just outside
        // the tab; otherwise it is a filled plate 1 larger on each side, which the tab then covers
        // except for a rim.
        if (i == s && x->u.hasfocus && !x->button) {
            if (x->rovimode) {
                jgraphics_rectangle_rounded(g, tx - 1.5, ty - 1.5, tw + 3, th + 3, rr, rr);
                jgraphics_set_source_jrgba(g, &x->u.focusbordercolor);
                jgraphics_stroke(g);
            } else {
                jgraphics_set_line_width(g, 2);
                jgraphics_rectangle_rounded(g, tx - 1, ty - 1, tw + 2, th + 2, rr, rr);
                jgraphics_set_source_jrgba(g, &x->u.focusbordercolor);
                jgraphics_fill(g);
                // Back to 1 for the tab's own border, which is stroked below.
                jgraphics_set_line_width(g, 1);
            }
        }
        // Also given to the text layout as its background, so the label is drawn on the colour it
        // lies on.
        const t_jrgba& fillc = lcd ? (selected ? (active ? x->lcdcolor : x->inactivelcdcolor) : x->lcdbgcolor)
                                   : (selected ? (active ? x->activebgoncolor : x->bgoncolor)
                                               : (active ? x->activebgcolor : x->bgcolor));
        // The border lies half a unit off the edge so that its line of width 1 covers whole
        // pixels. For a tab at 10 it covers 9 to 10 in rovimode, outside the fill, and 10 to 11
        // otherwise, inside the tab. Rovimode thus needs a second path, while the other case keeps
        // one for fill and border.
        if (x->rovimode) {
            jgraphics_rectangle_rounded(g, tx, ty, tw, th, rr, rr);
            jgraphics_set_source_jrgba(g, &fillc);
            jgraphics_fill(g);
            jgraphics_rectangle_rounded(g, tx - 0.5, ty - 0.5, tw + 1, th + 1, rr, rr);
        } else {
            jgraphics_rectangle_rounded(g, tx + 0.5, ty + 0.5, tw - 1, th - 1, rr, rr);
            jgraphics_set_source_jrgba(g, &fillc);
            jgraphics_fill_preserve(g);
        }
        jgraphics_set_source_jrgba(g, &frame);
        jgraphics_stroke(g);
        t_rect tr{tx, ty, tw, th};
        if (x->pics.usepicture) {
            // The picture has the same index as the tab. If there are fewer pictures than tabs the
            // remaining tabs stay blank, since both painters return on an empty slot.
            if (rovitab_is_svg(x, i)) rovitab_svg_paint(x, g, i, &r, &tr, selected);
            else rovitab_surf_paint(x, g, i, &tr);
        } else if (t_symbol* name = atom_getsym(names + i)) {
            t_jrgba tc;
            tab_text_colour(x, selected, active, &tc);
            // A label wider than its tab is narrowed to fit rather than cut: the tab shows
            // the whole name (the default box's "three" is wider than its third).
            double nw = 0, nh = 0;
            if (f) jfont_text_measure(f, name->s_name, &nw, &nh);
            // Leaves 3 free on either side of the label. In a tab 30 wide the room is 24, so a
            // name 48 wide is scaled by 0.5. In a tab of 6 or less the room isn't positive and the
            // scale stays 1, never zero or negative.
            const double room = tw - 6;
            const double squeeze = nw > room && room > 0 ? room / nw : 1;
            jgraphics_save(g);
            // The origin moves to the middle of the tab and only x is scaled, so the label shrinks
            // towards the centre and keeps its height. The layout is therefore placed from -lw /
            // 2.
            jgraphics_translate(g, tx + tw / 2, 0);
            jgraphics_scale(g, squeeze, 1);
            // The layout width is in unscaled units: the measured text plus 1 when narrowed, so
            // the text fits on its line before scaling. At scale 1 it is the width of the tab.
            const double lw = squeeze < 1 ? nw + 1 : tw;
            t_jtextlayout* tl = jtextlayout_withbgcolor(g, &fillc);
            jtextlayout_set(tl, name->s_name, f, -lw / 2, ty, lw, th, JGRAPHICS_TEXT_JUSTIFICATION_CENTERED, 1);
            jtextlayout_settextcolor(tl, &tc);
            jtextlayout_draw(tl, g);
            jtextlayout_destroy(tl);
            // Undoes the shift and the scale; without it the next tab would be drawn in the wrong
            // place.
            jgraphics_restore(g);
        }
    }
    if (f) jfont_destroy(f);
    sysmem_freeptr(names);
    // These marks come after the tabs to lie on top of them, and the automation dot needs the
    // position set in the loop.
    roviutils_common_paintlearning((t_object*)x, &x->u, g, &r);
    roviutils_common_paintautomation((t_object*)x, &x->u, g);
    roviutils_common_dirty(g, &r, dirty);
}

void* rovitab_notify(t_rovitab* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    roviutils_notify((t_object*)x, &x->u, s, msg, sender, data);
    return jbox_notify(&x->box, s, msg, sender, data);
}

void rovitab_assist(t_rovitab*, void*, long io, long index, char* s) {
    static const char* const outs[] = {"Item Index", "Item Symbol", "Parameter Raw Value (0.-1.)"};
    // Writes at most 256 characters, so the caller's buffer has to be that long. An outlet index
    // outside 0 to 2 falls back on the first text.
    std::snprintf(s, 256, "%s", io == 1 ? "Messages in" : outs[index < 0 || index > 2 ? 0 : index]);
}

// Switches a group of attributes off or on together by name, for settings that make others
// meaningless.
void disable(t_rovitab* x, std::initializer_list<const char*> names, bool off) {
    for (const char* n : names) object_attr_setdisabled(x, gensym(n), off);
}

t_kel_err set_appearance(t_rovitab* x, void*, long ac, t_atom* av) {
    long v;
    if (!rovi_arg_long(ac, av, &v)) return 0;
    // Anything from 1 up means LCD and the rest the default look: 3 becomes 1 and -2 becomes 0.
    x->appearance = v < 1 ? 0 : 1;
    // Each look has its own set of colours; the set that isn't drawn is disabled, and the two
    // calls always do the opposite of each other.
    disable(x, {"lcdbgcolor", "lcdcolor", "inactivelcdcolor"}, x->appearance != 1);
    disable(x, {"bgcolor", "activebgcolor", "activebgoncolor", "bgoncolor", "bordercolor", "inactivetextoffcolor", "textcolor",
                "inactivetextoncolor", "textoncolor"},
            x->appearance == 1);
    jbox_redraw(&x->box);
    return 0;
}

t_kel_err set_button(t_rovitab* x, void*, long ac, t_atom* av) {
    long v;
    if (!rovi_arg_long(ac, av, &v)) return 0;
    char b = (char)(v != 0);
    bool changed = b != x->button;
    x->button = b;
    // A light left from before the switch would otherwise show. A clock still running does no
    // harm: its tick clears the flag again and redraws.
    x->blinking = 0;
    object_attr_setdisabled(x, gensym("blinktime"), !b);
    if (changed) jbox_redraw(&x->box);
    return 0;
}

t_kel_err set_rovimode(t_rovitab* x, void*, long ac, t_atom* av) {
    long v;
    if (!rovi_arg_long(ac, av, &v) || (char)v == x->rovimode) return 0;
    x->rovimode = (char)v;
    // The picture painters see only x->pics, so their copy has to change together with the
    // control's own.
    x->pics.rovimode = (char)v;
    disable(x, {"spacing_x", "spacing_y"}, v != 0);
    return 0;
}

t_kel_err set_usepicture(t_rovitab* x, void*, long ac, t_atom* av) {
    long v;
    if (!rovi_arg_long(ac, av, &v)) return 0;
    x->pics.usepicture = (char)(v != 0);
    // Pictures are laid out at equal spacing only.
    if (x->pics.usepicture) object_attr_setlong(x, gensym("mode"), 0);
    object_attr_setdisabled(x, gensym("mode"), x->pics.usepicture);
    object_attr_setdisabled(x, gensym("pictures"), !x->pics.usepicture);
    // Runs for both values: on loads the pictures already named, off frees them all while the
    // names stay for the next time.
    rovitab_loadpictures(x);
    return 0;
}
t_kel_err get_usepicture(t_rovitab* x, void*, long* ac, t_atom** av) { return pictures_getusepicture(&x->pics, ac, av); }
t_kel_err set_pictures(t_rovitab* x, void*, long ac, t_atom* av) {
    pictures_setnames((t_object*)x, &x->pics, ac, av);
    return 0;
}
t_kel_err get_pictures(t_rovitab* x, void*, long* ac, t_atom** av) { return pictures_getnames(&x->pics, ac, av); }

void* rovitab_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (t_rovitab*)object_alloc(s_rovitab_class);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0x14F, ac, av) != 0) {
        // Without a box the half made object is given back and the caller gets null.
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    object_parameter_init((t_object*)x, PARAM_TYPE_ENUM);
    roviutils_enum_common_new((t_object*)x, &x->u, 0);
    x->u.autodotx = x->u.autodoty = 1;
    x->u.active = x->u.prevactive = 1;
    x->u.focusbordercolor = rovi_default_color_rgba(28);
    rovi_colour_defaults((t_object*)x, colours());
    // Defaults go in before the dictionary is processed, so that they don't overwrite what it
    // brings.
    x->blinktime = 150;
    x->multiline = 1;
    x->spacing_x = x->spacing_y = 6;
    // The family has to be known before any picture loads, as the test for an empty name depends
    // on it; textcolor has to be there before a remapped SVG is drawn.
    x->pics.family = ROVI_PICTURES_TAB;
    x->pics.textcolor = svg_colour;
    object_attr_setlong(x, _rovi_sym_parameter_enable, 1);
    object_parameter_dictionary_process((t_object*)x, (t_object*)d);
    roviutils_init((t_object*)x, &x->u);
    jbox_ready(&x->box);
    jbox_redraw(&x->box);
    return x;
}

void rovitab_free(t_rovitab* x) {
    // The clock goes first, so that no tick can reach a control that is being taken apart. It is
    // null if the tabs never blinked.
    if (x->blink) freeobject((t_object*)x->blink);
    rovitab_pictures_destroy(x);
    roviutils_common_free((t_object*)x, &x->u);
    jbox_free(&x->box);
    object_parameter_free((t_object*)x);
}

void rovitab_fileusage(t_rovitab* x, void* usage) { fileusage((t_object*)x, &x->pics, usage); }
void rovitab_updatepath(t_rovitab* x) { updatepath((t_object*)x, &x->pics); }

// Adds one attribute stored directly at the given offset, with the traits these settings share:
// saved, in the Appearance category, and marked for painting. There is no custom getter; a null
// setter means that none is supplied. Null for label or dflt leaves that trait out.
void plain(t_class* c, const char* name, const char* type, long offset, const char* label, const char* dflt, method setter,
           long attrflags = 0) {
    class_addattr(c, attr_offset_new(name, gensym(type), attrflags, nullptr, setter, offset));
    class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, name, "paint", gensym("long"), 0, "1");
    if (dflt) class_attr_addattr_parse(c, name, "default", gensym(type), 0, dflt);
    if (label) class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym(label));
    class_attr_addattr_parse(c, name, "category", gensym("symbol"), 0, "Appearance");
}

} // namespace

// Builds the class once, before the first tab control is made. An attribute has to be added before
// its style, enumvals or clip filter can be attached by name, which fixes the order within each
// group below.
void rovitab_initclass() {
    t_class* c = class_new("rovi.tab", (method)rovitab_new, (method)rovitab_free, (long)sizeof(t_rovitab), nullptr, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x40000);
    class_addmethod(c, (method)rovitab_bang, "bang", 0);
    class_addmethod(c, (method)rovitab_bang, "outputvalue", 0);
    class_addmethod(c, (method)rovitab_int, "int", A_LONG, 0);
    class_addmethod(c, (method)rovitab_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)rovitab_assign, "assign", A_FLOAT, 0);
    class_addmethod(c, (method)rovitab_set, "set", A_FLOAT, 0);
    class_addmethod(c, (method)rovitab_init, "init", 0);
    class_addmethod(c, (method)rovitab_symbol, "symbol", A_GIMME, 0);
    class_addmethod(c, (method)rovitab_setsymbol, "setsymbol", A_GIMME, 0);
    class_addmethod(c, (method)rovitab_key, "key", A_CANT, 0);
    // These handlers come straight from the shared layer and need no wrapper here.
    class_addmethod(c, (method)roviutils_generic_rawfloat, "rawfloat", A_FLOAT, 0);
    class_addmethod(c, (method)roviutils_preset, "preset", 0);
    class_addmethod(c, (method)roviutils_generic_focusgained, "focusgained", A_CANT, 0);
    class_addmethod(c, (method)roviutils_generic_focuslost, "focuslost", A_CANT, 0);
    class_addmethod(c, (method)rovitab_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)rovitab_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)rovitab_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)rovitab_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)rovitab_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)rovitab_mousedrag, "mousedrag", A_CANT, 0);
    class_addmethod(c, (method)rovitab_getvalueof, "getvalueof", A_CANT, 0);
    class_addmethod(c, (method)rovitab_setvalueof, "setvalueof", A_CANT, 0);
    class_addmethod(c, (method)rovitab_fileusage, "fileusage", A_CANT, 0);
    class_addmethod(c, (method)rovitab_updatepath, "updatepath", A_CANT, 0);
    rovi_common_attrs(c, TB_OFF(u));
    plain(c, "appearance", "long", TB_OFF(appearance), "Display Style", "0", (method)set_appearance);
    class_attr_addattr_parse(c, "appearance", "style", gensym("symbol"), 0, "enumindex");
    class_attr_addattr_parse(c, "appearance", "enumvals", gensym("atom"), 0, "Default LCD");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 100 20");
    plain(c, "mode", "long", TB_OFF(mode), "Spacing Mode", "0", nullptr);
    class_attr_addattr_parse(c, "mode", "style", gensym("symbol"), 0, "enumindex");
    class_attr_addattr_parse(c, "mode", "enumvals", gensym("atom"), 0, "\"Equal Spaced\" Proportional");
    plain(c, "multiline", "long", TB_OFF(multiline), "Allow Multiple Lines", "1", nullptr);
    class_attr_addattr_parse(c, "multiline", "style", gensym("symbol"), 0, "onoff");
    plain(c, "button", "char", TB_OFF(button), "Button Mode", "0", (method)set_button);
    class_attr_addattr_parse(c, "button", "style", gensym("symbol"), 0, "onoff");
    plain(c, "blinktime", "long", TB_OFF(blinktime), "Blink Time in Milliseconds", "150", nullptr);
    // Both limits are in force: 5 becomes 20 and 5000 becomes 2000.
    attr_addfilter_clip((t_attr*)class_attr_get(c, gensym("blinktime")), 20, 2000, 1, 1);
    plain(c, "spacing_x", "float64", TB_OFF(spacing_x), "Horizontal Spacing", "6.", nullptr);
    // Only the lower limit is in force, as the last argument is 0; the 0 given as maximum is not
    // applied. A spacing of 1 becomes 3, and 50 stays.
    attr_addfilter_clip((t_attr*)class_attr_get(c, gensym("spacing_x")), 3, 0, 1, 0);
    plain(c, "spacing_y", "float64", TB_OFF(spacing_y), "Vertical Spacing", "6.", nullptr);
    attr_addfilter_clip((t_attr*)class_attr_get(c, gensym("spacing_y")), 3, 0, 1, 0);
    plain(c, "rovimode", "char", TB_OFF(rovimode), "Rovi Mode", "0", (method)set_rovimode);
    class_attr_addattr_parse(c, "rovimode", "style", gensym("symbol"), 0, "onoff");
    rovi_colour_attrs(c, "Color", colours());
    // The field lies inside the picture block, so its offset is added to that of the block.
    rovi_attr_onoff(c, "remapsvgcolors", TB_OFF(pics) + (long)offsetof(t_rovipictures, remapsvgcolors), "Remap SVG Colors", "0",
                    nullptr, "Pictures");
    rovi_attr_onoff(c, "usesvgviewbox", TB_OFF(pics) + (long)offsetof(t_rovipictures, usesvgviewbox), "Use SVG ViewBox", "0",
                    nullptr, "Pictures");
    plain(c, "rounded", "float64", TB_OFF(rounded), "Round-ness of Box Corners", "0.", nullptr);
    attr_addfilter_clip((t_attr*)class_attr_get(c, gensym("rounded")), 0, 0, 1, 0);
    // Line counts for the two kinds of view, kept up to date while painting. They are saved with
    // the control but hidden from the user.
    const std::pair<const char*, long> lines[] = {{"num_lines_patching", TB_OFF(num_lines_patching)},
                                                   {"num_lines_presentation", TB_OFF(num_lines_presentation)}};
    for (auto [n, off] : lines) {
        class_addattr(c, attr_offset_new(n, gensym("long"), 0x202, nullptr, nullptr, off));
        class_attr_addattr_parse(c, n, "save", gensym("long"), 0, "1");
        class_attr_addattr_parse(c, n, "invisible", gensym("long"), 0, "1");
    }
    rovi_focusborder_attr(c, TB_OFF(u));
    // The offset is that of the whole picture block and not of the field, so this attribute and
    // pictures below work only through their own getter and setter.
    class_addattr(c, attr_offset_new("usepicture", gensym("char"), 0, (method)get_usepicture, (method)set_usepicture, TB_OFF(pics)));
    class_attr_addattr_parse(c, "usepicture", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "usepicture", "style", gensym("symbol"), 0, "onoff");
    class_addattr(c, attr_offset_array_new("pictures", gensym("symbol"), ROVI_PICTURES_MAX, 0, (method)get_pictures,
                                           (method)set_pictures, 0, TB_OFF(pics)));
    class_attr_addattr_parse(c, "pictures", "save", gensym("long"), 0, "1");
    class_register(gensym("box"), c);
    // One array serves both settings: first a single number, then the three names a new control
    // starts with, which give the indexes 0 to 2.
    t_atom a[3];
    atom_setlong(a, 0);
    class_parameter_setinfo(c, PARAM_INFO_UNITSTYLE, 1, a);
    atom_setsym(a, gensym("one"));
    atom_setsym(a + 1, gensym("two"));
    atom_setsym(a + 2, gensym("three"));
    class_parameter_setinfo(c, PARAM_INFO_ENUM, 3, a);
    // rovitab_new allocates from this pointer, so it must be set before any tab control is
    // created.
    s_rovitab_class = c;
}
