// rovi.menu: one item of an enumerated parameter shown in a box, another picked from a
// pop-up menu of all items (or of one picture per item). It sends the item's index, the
// item itself and the raw value from its three outlets.
#include "data/dictionary.h"
#include "externals/roviwidgets/rovicontrol.h"
#include "externals/roviwidgets/rovipictures.h"
#include "kernel/kel_attr.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

// The pop-up menu layer (its toolkit type stays opaque here).
typedef struct _jpopupmenu t_jpopupmenu;
KEL_API t_jpopupmenu* jpopupmenu_create(void);
KEL_API void jpopupmenu_destroy(t_jpopupmenu* menu);
KEL_API void jpopupmenu_additem(t_jpopupmenu* menu, int id, const char* text, const t_jrgba* textcolor, int checked,
                                int disabled, t_jsurface* icon);
KEL_API void jpopupmenu_setstandardstyle(t_jpopupmenu* menu, long style, int margin, double fontsize);
KEL_API void jpopupmenu_setcolors(t_jpopupmenu* menu, t_jrgba text, t_jrgba bg, t_jrgba highlightedtext,
                                  t_jrgba highlightedbg);
KEL_API void jpopupmenu_setfont(t_jpopupmenu* menu, t_jfont* font);
KEL_API void jpopupmenu_setfixedwidth(t_jpopupmenu* menu, int width);
// Returns the id of the chosen item. menu_mousedown numbers items from 1, so that 0 or less can
// mean no choice.
KEL_API int jpopupmenu_popup_nearbox(t_jpopupmenu* menu, t_object* box, t_object* view, int defitemid);

namespace {

// The chosen index lives in u.value and the item texts in the parameter, from which they are
// fetched anew for each paint, menu or symbol lookup. Messages, keys and the pop-up all change the
// index through the roviutils_apply functions, after which menu_output sends it and the box
// repaints.
struct t_rovimenu {
    t_jbox box;
    t_roviutils u;
    t_jrgba textcolor, bordercolor, activebgcolor, tricolor, hltcolor, hlttextcolor, lcdcolor, inactivelcdcolor, lcdbgcolor;
    char appearance; // 0 Default, 1 LCD
    char hover;      // the mouse is over the triangle
    // Pictures are matched to items by position: slot i belongs to entry i.
    t_rovipictures pics;
};

t_class* s_rovimenu_class = nullptr;

#define MN_OFF(f) ((long)offsetof(t_rovimenu, f))
// Shared by menu_new for the defaults and rovimenu_initclass for the attributes, so each row
// serves both. Static, since callers keep a reference.
const std::initializer_list<t_rovicolour>& colours() {
    static const std::initializer_list<t_rovicolour> k = {
        {"textcolor", MN_OFF(textcolor), "Text Color", 3, nullptr},
        {"bordercolor", MN_OFF(bordercolor), "Border Color", 13, nullptr},
        {"activebgcolor", MN_OFF(activebgcolor), "Background Color (Active)", 2, nullptr},
        {"tricolor", MN_OFF(tricolor), "Triangle Color Default", 3, nullptr},
        {"hltcolor", MN_OFF(hltcolor), "Hilight Color", 22, nullptr},
        {"hlttextcolor", MN_OFF(hlttextcolor), "Hilight Text Color", 35, nullptr},
        {"lcdcolor", MN_OFF(lcdcolor), "LCD Color", 39, "8.0.0"},
        {"inactivelcdcolor", MN_OFF(inactivelcdcolor), "LCD Color (Inactive)", 41, "8.0.0"},
        {"lcdbgcolor", MN_OFF(lcdbgcolor), "LCD Background Color", 37, "8.0.0"},
    };
    return k;
}

// The parameter's enumeration entries, released with the holder.
struct Entries {
    long ac = 0;
    t_atom* av = nullptr;
    // Must stay declared after ac and av. Members are initialised in the order of declaration, and
    // the call that yields err fills the other two, which would be reset if they came later.
    t_kel_err err;
    explicit Entries(t_object* x) : err(object_parameter_getinfo(x, PARAM_INFO_ENUM, &ac, &av)) {}
    ~Entries() { sysmem_freeptr(av); }
    // A copy would free the same block a second time, so copying is ruled out.
    Entries(const Entries&) = delete;
    Entries& operator=(const Entries&) = delete;
    // Posts why there is nothing to show; true when there are entries.
    bool usable(t_object* x, const char* failure) const {
        if (err != 0) {
            object_error(x, "%s", failure);
            return false;
        }
        if (ac < 1 || !av) {
            object_error(x, "missing enum values!");
            return false;
        }
        return true;
    }
};

// The LCD style tells an inactive control by this colour, used alike for text, triangle and frame.
const t_jrgba& lcd_colour(t_rovimenu* x) { return roviutils_is_active(&x->u) ? x->lcdcolor : x->inactivelcdcolor; }

// Handed to the picture code in menu_new, so that pictures can take the colour of the item text.
// The item number is ignored: all items share one colour.
void text_colour(t_object* control, long, t_jrgba* c) {
    auto* x = (t_rovimenu*)control;
    *c = x->appearance == 1 ? lcd_colour(x) : x->textcolor;
}

// Creates a new font at each call, which the caller has to destroy.
t_jfont* box_font(t_rovimenu* x) {
    t_symbol* fn = jbox_get_fontname(&x->box);
    return jfont_create(fn && fn->s_name[0] ? fn->s_name : "Brenlow Sans Medium", jbox_get_font_slant((t_object*)x),
                        jbox_get_font_weight((t_object*)x), jbox_get_fontsize(&x->box));
}

// Messages pass force as 1, while a mouse or key choice passes 0.
void menu_output(t_rovimenu* x, long force) { roviutils_enum_output((t_object*)x, &x->u, force); }

// The order matters: the value is applied first, so that both the output and the repaint use the
// new one. A locked control ignores the message altogether.
void menu_float(t_rovimenu* x, double v) {
    if (rovictl::locked(&x->u)) return;
    roviutils_apply((t_object*)x, &x->u, v);
    menu_output(x, 1);
    jbox_redraw(&x->box);
}
void menu_int(t_rovimenu* x, t_atom_long v) { menu_float(x, (double)v); }
// Sends the present value without changing it, and therefore without the locked test.
void menu_bang(t_rovimenu* x) { menu_output(x, 1); }
void menu_assign(t_rovimenu* x, double v) {
    if (rovictl::locked(&x->u)) return;
    roviutils_apply_assign((t_object*)x, &x->u, v);
    menu_output(x, 1);
    jbox_redraw(&x->box);
}
// Changes the value silently. The guard is raised only after the locked test, so the early return
// can't leave it set, and it is lowered once the value has been applied.
void menu_set(t_rovimenu* x, double v) {
    if (rovictl::locked(&x->u)) return;
    x->u.outputguard = 1;
    roviutils_apply((t_object*)x, &x->u, v);
    jbox_redraw(&x->box);
    x->u.outputguard = 0;
}
// Goes back to the parameter's initial value and sends it; unlike menu_float it does not ask
// whether the control is locked.
void menu_init(t_rovimenu* x) {
    roviutils_apply((t_object*)x, &x->u, roviutils_getinitial((t_object*)x));
    menu_output(x, 1);
}
// Takes the first atom as the value and ignores an empty list. The locked test is left out here
// too, so a stored value can be restored to a locked control.
t_kel_err menu_setvalueof(t_rovimenu* x, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    roviutils_apply_setvalueof((t_object*)x, &x->u, atom_getfloat(av));
    menu_output(x, 1);
    jbox_redraw(&x->box);
    return 0;
}

// The entry that is the symbol, by identity, first to last.
void symbol_with(t_rovimenu* x, t_symbol* s, long ac, t_atom* av, bool output) {
    if (ac < 1 || !av) return;
    if (atom_gettype(av) != A_SYM) {
        object_error((t_object*)x, "%s expects a symbol as argument.", s->s_name);
        return;
    }
    t_symbol* want = atom_getsym(av);
    // Equal texts share one symbol, so comparing pointers compares texts. If two entries have the
    // same text the first one wins, and a symbol matching no entry changes nothing.
    Entries e((t_object*)x);
    if (e.err != 0) return;
    for (long i = 0; i < e.ac; i++)
        if (atom_getsym(e.av + i) == want) {
            // The index goes through the ordinary float or set handler, which makes the locked
            // test itself.
            if (output) menu_float(x, (double)i);
            else menu_set(x, (double)i);
            return;
        }
}
void menu_symbol(t_rovimenu* x, t_symbol* s, long ac, t_atom* av) { symbol_with(x, s, ac, av, true); }
void menu_setsymbol(t_rovimenu* x, t_symbol* s, long ac, t_atom* av) { symbol_with(x, s, ac, av, false); }

// Cuts off the fraction and limits the result to 0 through the parameter's maximum. With a maximum
// of 2, the value 1.7 shows item 1, -1 shows item 0 and 5 shows item 2.
long shown_index(t_rovimenu* x) {
    long i = (long)x->u.value;
    if (i < 1) return 0;
    long mx = (long)roviutils_getmax((t_object*)x, &x->u);
    return i < mx ? i : mx;
}

void menu_paint(t_rovimenu* x, t_object* view) {
    t_jgraphics* g;
    t_rect r{};
    if (!rovi_paint_target(&x->box, view, &g, &r)) return;
    const double w = r.width, h = r.height;
    const long index = shown_index(x);
    const bool active = roviutils_is_active(&x->u) != 0, lcd = x->appearance == 1;
    const t_jrgba& text = lcd ? lcd_colour(x) : x->textcolor;
    const t_jrgba& tri = lcd ? lcd_colour(x) : x->tricolor;
    const t_jrgba& frame = lcd ? lcd_colour(x) : x->bordercolor;
    long dirty = roviutils_getparaminfo_long((t_object*)x, PARAM_INFO_DIRTY);
    Entries e((t_object*)x);
    // Without entries the paint stops here, before anything is drawn.
    if (!e.usable((t_object*)x, "Something bad happend, there's no enum, is there?")) return;
    // The LCD background is painted in any state; in the default style an inactive box gets none.
    if (lcd) {
        jgraphics_set_source_jrgba(g, &x->lcdbgcolor);
        jgraphics_rectangle_fill_fast(g, 1, 1, w - 2, h - 2);
    } else if (active) {
        jgraphics_set_source_jrgba(g, &x->activebgcolor);
        jgraphics_rectangle_fill_fast(g, 2, 2, w - 4, h - 4);
    }
    // A triangle pointing down at the right edge. In a box of 100 by 15 its corners are (96.5, 5),
    // (89.5, 5) and (93, 10).
    jgraphics_move_to(g, w - 3.5, h / 2 - 2.5);
    jgraphics_line_to(g, w - 10.5, h / 2 - 2.5);
    jgraphics_line_to(g, w - 7, h / 2 + 2.5);
    jgraphics_close_path(g);
    if (x->hover) {
        t_jrgba faint = tri;
        faint.alpha = 0.3;
        jgraphics_set_source_jrgba(g, &faint);
        jgraphics_set_line_width(g, 0.75);
        // Keeps the path, because the fill below still needs it.
        jgraphics_stroke_preserve(g);
    }
    jgraphics_set_source_jrgba(g, &tri);
    jgraphics_fill(g);
    if (x->pics.usepicture) {
        // An index beyond the available slots falls back on the first picture.
        const t_rovipicture& slot = x->pics.slots[index < ROVI_PICTURES_MAX ? index : 0];
        if (slot.is_svg && slot.svg) {
            // Either rectangle stops short of the triangle: at a width of 100 the first ends at 88
            // and the second at 84.
            t_rect sr = x->pics.usesvgviewbox ? t_rect{2, 2, w - 14, h - 4} : t_rect{6, 5, w - 22, h - 10};
            svg_render_to_rect((t_object*)x, &x->pics, slot.svg, g, &sr, 0);
        } else if (slot.surface) {
            t_rect src{0, 0, (double)jgraphics_image_surface_get_width(slot.surface),
                       (double)jgraphics_image_surface_get_height(slot.surface)};
            // The whole bitmap is scaled into the area left of the triangle, without keeping its
            // proportions.
            jgraphics_image_surface_draw(g, slot.surface, src, t_rect{3, 2.5, w - 16, h - 5});
        }
    } else if (index < e.ac) {
        t_symbol* s = atom_getsym(e.av + index);
        if (s && s->s_name[0]) {
            t_jfont* f = box_font(x);
            t_jtextlayout* l = jtextlayout_create();
            jtextlayout_set(l, s->s_name, f, 3, 2.5, w - 16, h - 5, 33, 3);
            jtextlayout_settextcolor(l, &text);
            jtextlayout_draw(l, g);
            jtextlayout_destroy(l);
            jfont_destroy(f);
        }
    }
    if (lcd) {
        if (x->u.hasfocus) {
            jgraphics_set_source_jrgba(g, &frame);
            jgraphics_set_line_width(g, 1);
            // The LCD style marks the focus with four corner brackets. Each row holds the three
            // points of one corner, drawn as two short lines.
            const double pts[4][6] = {{1.5, 4, 1.5, 1.5, 4, 1.5},
                                      {w - 4, 1.5, w - 1.5, 1.5, w - 1.5, 4},
                                      {w - 1.5, h - 4, w - 1.5, h - 1.5, w - 4, h - 1.5},
                                      {4, h - 1.5, 1.5, h - 1.5, 1.5, h - 4}};
            for (const auto& p : pts) {
                jgraphics_move_to(g, p[0], p[1]);
                jgraphics_line_to(g, p[2], p[3]);
                jgraphics_line_to(g, p[4], p[5]);
                jgraphics_stroke(g);
            }
        }
    } else {
        roviutils_common_paintborders(&x->u, g, &r, &frame, 0);
    }
    // Learning, automation and dirty marks come last, so that they lie above the content in both
    // styles.
    roviutils_common_paintlearning((t_object*)x, &x->u, g, &r);
    roviutils_common_paintautomation((t_object*)x, &x->u, g);
    roviutils_common_dirty(g, &r, dirty);
}

// The font alone sets the height, whatever the caller asked for; the width is free down to 15.
long menu_oksize(t_rovimenu* x, t_jbox*, t_rect* r, t_symbol*) {
    double mh = 0;
    rovi_measure_m(&x->box, nullptr, &mh);
    // A measured height of 14 gives ceil(18.9999) - 2 = 17, and one of 10 gives 13, which is
    // raised to 15.
    double h = std::ceil(mh + 4.9999) - 2;
    r->height = h > 15 ? h : 15;
    if (r->width < 15) r->width = 15;
    return 0;
}

// Updates the hover mark while the control may be changed, and repaints only when the mark flips,
// so moving within the zone costs no redraw.
void track_hover(t_rovimenu* x, t_object* view, t_pt pt) {
    if (!roviutils_common_can_change_state((t_object*)x, &x->u)) return;
    t_rect r{};
    if (jbox_get_rect_for_view(&x->box, view, &r) != 0) jbox_get_patching_rect(&x->box, &r);
    // The zone is larger than the triangle: the last 13 units of the width and 8 above and below
    // the middle. At 100 by 15 that is x from 87 to 100.
    char in = pt.x > r.width - 13 && pt.x < r.width && pt.y > r.height / 2 - 8 && pt.y < r.height / 2 + 8;
    if (in == x->hover) return;
    x->hover = in;
    jbox_redraw(&x->box);
}
void menu_mousemove(t_rovimenu* x, t_object* view, t_pt pt, long) { track_hover(x, view, pt); }
void menu_mouseleave(t_rovimenu* x, t_object*, t_pt, long) {
    // Cleared without asking whether the control can change, so the mark can't stay behind if that
    // changed while the mouse was inside.
    x->hover = 0;
    jbox_redraw(&x->box);
}

// An SVG drawn into a bitmap of its own size, for a menu item's icon.
t_jsurface* svg_bitmap(t_jsvg* svg) {
    double sw = 0, sh = 0;
    jsvg_get_size(svg, &sw, &sh);
    if (sw < 1 || sh < 1) return nullptr;
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, (long)std::ceil(sw), (long)std::ceil(sh));
    if (!s) return nullptr;
    t_jgraphics* g = jgraphics_create(s);
    jsvg_render(svg, g);
    jgraphics_destroy(g);
    return s;
}

// Builds the menu, shows it and acts on the returned id. The entries, the font and the menu all
// have to last until the pop-up has closed.
void menu_mousedown(t_rovimenu* x, t_object* view, t_pt, long) {
    if (!roviutils_common_can_change_state((t_object*)x, &x->u)) return;
    // Read before the menu opens; it decides which item is ticked and which one is preselected.
    double value = x->u.value;
    Entries e((t_object*)x);
    if (!e.usable((t_object*)x, "Something bad happend, don't know why but...")) return;
    t_rect r{};
    if (jbox_get_rect_for_view(&x->box, view, &r) != 0) jbox_get_patching_rect(&x->box, &r);
    t_jpopupmenu* m = jpopupmenu_create();
    if (!m) return;
    jpopupmenu_setstandardstyle(m, 2, 3, 9.5);
    jpopupmenu_setfixedwidth(m, (int)(r.width - 4));
    t_jfont* f = box_font(x);
    jpopupmenu_setfont(m, f);
    if (x->appearance == 1) {
        const t_jrgba& c = lcd_colour(x);
        // The highlighted item swaps the two LCD colours, text for background.
        jpopupmenu_setcolors(m, c, x->lcdbgcolor, x->lcdbgcolor, c);
    } else {
        t_jrgba bg = x->activebgcolor;
        // The menu covers other content, so its background is made opaque even if the box's own is
        // not.
        bg.alpha = 1;
        jpopupmenu_setcolors(m, x->textcolor, bg, x->hlttextcolor, x->hltcolor);
    }
    for (long i = 0; i < e.ac; i++) {
        if (!x->pics.usepicture) {
            t_symbol* s = atom_getsym(e.av + i);
            jpopupmenu_additem(m, (int)i + 1, s ? s->s_name : "", nullptr, i == (long)value, 0, nullptr);
            continue;
        }
        // Entries past the last slot have no picture and are left out of a picture menu.
        if (i >= ROVI_PICTURES_MAX) break;
        const t_rovipicture& slot = x->pics.slots[i];
        if (slot.is_svg && slot.svg) {
            t_jsurface* s = svg_bitmap(slot.svg);
            if (s) {
                // The id follows the position i, not the count of items added, so a slot without a
                // picture leaves a gap and the later ids still name the right entry.
                jpopupmenu_additem(m, (int)i + 1, "", nullptr, 0, 0, s);
                // This bitmap was made for the menu and is released here; a slot's own surface,
                // used below, belongs to the picture record and is not.
                jgraphics_surface_destroy(s);
            }
        } else if (slot.surface) {
            jpopupmenu_additem(m, (int)i + 1, "", nullptr, 0, 0, slot.surface);
        }
    }
    int chosen = jpopupmenu_popup_nearbox(m, (t_object*)x, view, (int)value + 1);
    if (chosen > 0) {
        // Ids are one above the index: choosing id 3 applies index 2.
        roviutils_apply((t_object*)x, &x->u, chosen - 1);
        menu_output(x, 0);
        jbox_redraw(&x->box);
    }
    // The menu goes before the font it was given.
    jpopupmenu_destroy(m);
    jfont_destroy(f);
}

long menu_key(t_rovimenu* x, t_object*, long keycode, long, long) {
    if (rovictl::locked(&x->u) || (keycode != KEL_KEY_DOWN && keycode != KEL_KEY_UP)) return 0;
    // Down moves to the next entry, as in the opened list. The step is not limited here, so at 0
    // the up key passes -1 to roviutils_apply.
    long v = (long)x->u.value + (keycode == KEL_KEY_DOWN ? 1 : -1);
    roviutils_apply((t_object*)x, &x->u, (double)v);
    menu_output(x, 0);
    jbox_redraw(&x->box);
    return 0;
}

void menu_fileusage(t_rovimenu* x, void* usage) { fileusage((t_object*)x, &x->pics, usage); }
void menu_updatepath(t_rovimenu* x) { updatepath((t_object*)x, &x->pics); }

t_kel_err set_appearance(t_rovimenu* x, void*, long ac, t_atom* av) {
    long v;
    if (!rovi_arg_long(ac, av, &v)) return 0;
    // Values below 1 mean Default and all others LCD.
    x->appearance = v < 1 ? 0 : 1;
    // Colours that the chosen style does not use are disabled, so exactly one of the two groups
    // stays enabled.
    for (const char* n : {"activebgcolor", "textcolor", "bordercolor", "focusbordercolor", "hltcolor", "hlttextcolor", "tricolor"})
        object_attr_setdisabled(x, gensym(n), x->appearance == 1);
    for (const char* n : {"inactivelcdcolor", "lcdcolor", "lcdbgcolor"}) object_attr_setdisabled(x, gensym(n), x->appearance == 0);
    jbox_redraw(&x->box);
    return 0;
}
t_kel_err set_usepicture(t_rovimenu* x, void*, long ac, t_atom* av) {
    long v;
    if (!rovi_arg_long(ac, av, &v)) return 0;
    // Set before loadpictures, so the loading code sees the new state; this holds both for
    // switching on and for switching off.
    x->pics.usepicture = (char)(v != 0);
    object_attr_setdisabled(x, _rovi_sym_pictures, !x->pics.usepicture);
    loadpictures((t_object*)x, &x->pics);
    return 0;
}
t_kel_err get_usepicture(t_rovimenu* x, void*, long* ac, t_atom** av) { return pictures_getusepicture(&x->pics, ac, av); }
t_kel_err set_pictures(t_rovimenu* x, void*, long ac, t_atom* av) {
    pictures_setnames((t_object*)x, &x->pics, ac, av);
    return 0;
}
t_kel_err get_pictures(t_rovimenu* x, void*, long* ac, t_atom** av) { return pictures_getnames(&x->pics, ac, av); }

void menu_assist(t_rovimenu*, void*, long io, long index, char* s) {
    static const char* const outs[] = {"Item Index", "Item Symbol", "Parameter Raw Value (0.-1.)"};
    // An outlet number outside 0 to 2 gets the first text instead of reading past the table.
    std::snprintf(s, 256, "%s", io == 1 ? "Messages in" : outs[index < 0 || index > 2 ? 0 : index]);
}

void* menu_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = rovi_box_new<t_rovimenu>(s_rovimenu_class, 0x1014F, ac, av, PARAM_TYPE_ENUM);
    if (!x) return nullptr;
    roviutils_enum_common_new((t_object*)x, &x->u, 0);
    // Both are set, so a new box starts active with no change of state recorded.
    x->u.active = x->u.prevactive = 1;
    x->u.focusbordercolor = rovi_default_color_rgba(28);
    rovi_colour_defaults((t_object*)x, colours());
    // The family and the colour callback are in place before the dictionary is processed, because
    // the setters for usepicture and pictures hand this record to the loading code.
    x->pics.family = ROVI_PICTURES_TAB;
    x->pics.textcolor = text_colour;
    object_attr_setlong(x, _rovi_sym_parameter_enable, 1);
    x->u.autodotx = x->u.autodoty = 1;
    // Follows all the defaults above, which stored values may then replace.
    object_parameter_dictionary_process((t_object*)x, (t_object*)d);
    jbox_ready(&x->box);
    roviutils_init((t_object*)x, &x->u);
    jbox_redraw(&x->box);
    return x;
}

void menu_free(t_rovimenu* x) {
    // Pictures and the shared record are released while the box is still whole; the box and the
    // parameter follow.
    pictures_destroy((t_object*)x, &x->pics);
    roviutils_common_free((t_object*)x, &x->u);
    jbox_free(&x->box);
    object_parameter_free((t_object*)x);
}

} // namespace

void rovimenu_initclass() {
    t_class* c = class_new("rovi.menu", (method)menu_new, (method)menu_free, (long)sizeof(t_rovimenu), nullptr, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x40000);
    class_addmethod(c, (method)menu_bang, "bang", 0);
    // Shares the handler of bang, since both just send the present value.
    class_addmethod(c, (method)menu_bang, "outputvalue", 0);
    class_addmethod(c, (method)menu_int, "int", A_LONG, 0);
    class_addmethod(c, (method)menu_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)menu_assign, "assign", A_FLOAT, 0);
    class_addmethod(c, (method)menu_set, "set", A_FLOAT, 0);
    class_addmethod(c, (method)menu_init, "init", 0);
    class_addmethod(c, (method)menu_symbol, "symbol", A_GIMME, 0);
    class_addmethod(c, (method)menu_setsymbol, "setsymbol", A_GIMME, 0);
    class_addmethod(c, (method)roviutils_generic_rawfloat, "rawfloat", A_FLOAT, 0);
    class_addmethod(c, (method)roviutils_preset, "preset", 0);
    class_addmethod(c, (method)roviutils_generic_focusgained, "focusgained", A_CANT, 0);
    class_addmethod(c, (method)roviutils_generic_focuslost, "focuslost", A_CANT, 0);
    class_addmethod(c, (method)rovictl::c_getvalueof<t_rovimenu>, "getvalueof", A_CANT, 0);
    class_addmethod(c, (method)menu_setvalueof, "setvalueof", A_CANT, 0);
    class_addmethod(c, (method)menu_fileusage, "fileusage", A_CANT, 0);
    class_addmethod(c, (method)menu_updatepath, "updatepath", A_CANT, 0);
    class_addmethod(c, (method)rovictl::c_notify<t_rovimenu>, "notify", A_CANT, 0);
    class_addmethod(c, (method)menu_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)menu_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)menu_oksize, "oksize", A_CANT, 0);
    class_addmethod(c, (method)menu_mousedown, "mousedown", A_CANT, 0);
    // Entering and moving share a handler, so the mark is right even if the mouse enters directly
    // over the triangle.
    class_addmethod(c, (method)menu_mousemove, "mouseenter", A_CANT, 0);
    class_addmethod(c, (method)menu_mousemove, "mousemove", A_CANT, 0);
    class_addmethod(c, (method)menu_mouseleave, "mouseleave", A_CANT, 0);
    class_addmethod(c, (method)menu_key, "key", A_CANT, 0);
    rovi_common_attrs(c, MN_OFF(u));
    rovi_attr_enum(c, "appearance", MN_OFF(appearance), "Display Style", "0", (method)set_appearance, "Appearance",
                   "Default LCD");
    class_attr_addattr_parse(c, "appearance", "introduced", gensym("symbol"), 0, "8.0.0");
    rovi_colour_attrs(c, "Color", colours());
    // The two SVG switches live inside the picture record, so their offsets add the field's place
    // in t_rovipictures to that of pics.
    rovi_attr_onoff(c, "remapsvgcolors", MN_OFF(pics) + (long)offsetof(t_rovipictures, remapsvgcolors), "Remap SVG Colors", "0",
                    nullptr, "Pictures");
    rovi_attr_onoff(c, "usesvgviewbox", MN_OFF(pics) + (long)offsetof(t_rovipictures, usesvgviewbox), "Use SVG ViewBox", "0",
                    nullptr, "Pictures");
    rovi_focusborder_attr(c, MN_OFF(u));
    // Reading and writing go through the two accessors, which work on the whole picture record;
    // the offset names its start.
    class_addattr(c, attr_offset_new("usepicture", gensym("char"), 0, (method)get_usepicture, (method)set_usepicture, MN_OFF(pics)));
    class_attr_addattr_parse(c, "usepicture", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "usepicture", "style", gensym("symbol"), 0, "onoff");
    class_attr_addattr_parse(c, "usepicture", "label", gensym("symbol"), 0, "\"Use Pictures\"");
    class_attr_addattr_parse(c, "usepicture", "category", gensym("symbol"), 0, "Pictures");
    class_attr_addattr_parse(c, "usepicture", "order", gensym("long"), 0, "2");
    class_addattr(c, attr_offset_array_new("pictures", gensym("symbol"), ROVI_PICTURES_MAX, 0, (method)get_pictures,
                                           (method)set_pictures, 0, MN_OFF(pics)));
    class_attr_addattr_parse(c, "pictures", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "pictures", "paint", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "pictures", "label", gensym("symbol"), 0, "\"Images Files\"");
    class_attr_addattr_parse(c, "pictures", "category", gensym("symbol"), 0, "Pictures");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 100 15");
    class_register(gensym("box"), c);
    // Sized for the longest list set below, the three default entries.
    t_atom a[3];
    atom_setlong(a, 10);
    class_parameter_setinfo(c, PARAM_INFO_UNITSTYLE, 1, a);
    atom_setsym(a, _rovi_sym_one);
    atom_setsym(a + 1, _rovi_sym_two);
    atom_setsym(a + 2, _rovi_sym_three);
    // Gives a new menu three entries, so that it has something to show before its own list is set.
    class_parameter_setinfo(c, PARAM_INFO_ENUM, 3, a);
    // menu_new needs this pointer, so no box can be made before the class is complete.
    s_rovimenu_class = c;
}
