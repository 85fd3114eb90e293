// poplist drawing and mouse: the size rule, the background, arrow and current item with
// its truncation, the pop-up menu of all items, the custom check mark and the clicks,
// drags and releases of the four menu modes.
#include "poplist.h"

#include <cmath>
#include <cstring>

#include "data/kel_charset.h"
#include "kernel/kel_attr.h"
#include "prefs/kel_style.h"
#include "ui/view/kel_patcherview.h"

// The pop-up menu layer (its toolkit type stays opaque here).
typedef struct _jpopupmenu t_jpopupmenu;
KEL_API t_jpopupmenu* jpopupmenu_create(void);
KEL_API void jpopupmenu_destroy(t_jpopupmenu* menu);
KEL_API void jpopupmenu_additem(t_jpopupmenu* menu, int id, const char* text, const t_jrgba* textcolor, int checked,
                                int disabled, t_jsurface* icon);
KEL_API void jpopupmenu_addseparator(t_jpopupmenu* menu);
KEL_API void jpopupmenu_setstandardstyle(t_jpopupmenu* menu, long style, int margin, double fontsize);
KEL_API void jpopupmenu_setcolors(t_jpopupmenu* menu, t_jrgba text, t_jrgba bg, t_jrgba highlightedtext,
                                  t_jrgba highlightedbg);
KEL_API void jpopupmenu_setfont(t_jpopupmenu* menu, t_jfont* font);
KEL_API int jpopupmenu_popup_nearbox(t_jpopupmenu* menu, t_object* box, t_object* view, int defitemid);

namespace {
long s_measures = 0;   // texts measured for truncation, for the tests
}


namespace poplist {

namespace {

// A colour as the style resolves it (the field holds only what was set by hand).
t_jrgba colour_of(t_jpoplist* x, t_symbol* name) {
    // Starting from four zeros keeps the result defined if the getter writes nothing.
    t_jrgba c{};
    object_attr_getjrgba(x, name, &c);
    return c;
}

// The caller owns the font and must destroy it. Face value 1 gives bold, 2 gives italic and 3
// gives both; a box without a font name falls back to Arial.
t_jfont* box_font(t_jpoplist* x, double size) {
    t_symbol* name = jbox_get_fontname(&x->box);
    long face = x->box.fontface;
    return jfont_create(name ? name->s_name : "Arial", (face & 2) ? 1 : 0, (face & 1) ? 1 : 0, size);
}

double box_height(t_jpoplist* x) {
    t_jfont* f = box_font(x, jbox_get_fontsize(&x->box));
    double w = 0, h = 0;
    if (f) {
        jfont_text_measure(f, "M", &w, &h);
        jfont_destroy(f);
    }
    // Taking off 0.0001 before rounding up keeps measuring noise from adding a point: 14.00005
    // gives 14 + 8 = 22, while 14.2 gives 23. Without a font h stays 0 and the height is 8.
    return std::ceil(h - 0.0001) + 8;
}

// Called as every "oksize" is: the object, its box, the size asked for and the rectangle's name.
long jpoplist_oksize(t_jpoplist* x, t_jbox*, t_rect* r, t_symbol*) {
    // The height asked for is ignored, since the font alone decides it; the width is free down to
    // 10.
    r->height = box_height(x);
    if (r->width < 10) r->width = 10;
    return 0;
}

} // namespace

// One truncation step on the buffer, for a wanted length of n characters.
void jpoplist_get_real_text(t_jpoplist* x, std::string& buf, long n) {
    // Lengths here are in characters, and charset_utf8_offset turns them into byte offsets, so a
    // cut falls between characters and not inside a multibyte one.
    long m = charset_utf8_count(buf.c_str(), nullptr);
    auto prefix = [&](long chars) {
        long off = 0;
        charset_utf8_offset(buf.c_str(), chars, &off);
        return buf.substr(0, size_t(off));
    };
    // When m == n the text is whole and stays as it is. Below four characters there is no room for
    // dots, so the text is simply cut.
    if (n < 4 || m == n) {
        buf = prefix(n);
    } else if (x->truncate == 1) {
        // With n = 6, "abcdefg" becomes "abcd...".
        buf = prefix(n - 2) + "...";
    } else if (x->truncate == 2) {
        // The dots go in the middle: k - 1 characters from the front, two dots, then n - 1 - k
        // characters starting k from the end, n in total. With n = 7, "abcdefgh" becomes
        // "ab..fgh".
        long k = n / 2;
        long from = 0;
        charset_utf8_offset(buf.c_str(), m - k, &from);
        long tail = 0;
        charset_utf8_offset(buf.c_str() + from, n - 1 - k, &tail);
        buf = prefix(k - 1) + ".." + buf.substr(size_t(from), size_t(tail));
    }
}

namespace {

// The text drawn for a display text in a width; the last result is kept per text, width
// and font, so a repaint of an unchanged box measures nothing.
const std::string& fitted_text(t_jpoplist* x, t_jfont* f, const char* display, double width) {
    // Whatever can change the outcome of the fitting must be part of this key, or a repaint would
    // show a stale text.
    char key[96];
    std::snprintf(key, sizeof key, "%.3f|%s|%.3f|%d|%ld|", width, jbox_get_fontname(&x->box)->s_name,
                  jbox_get_fontsize(&x->box), int(x->box.fontface), long(x->truncate));
    std::string k = std::string(key) + display;
    if (k == *x->fitkey) return *x->fitted;
    std::string buf(display, std::min<size_t>(std::strlen(display), 511));
    long n = charset_utf8_count(buf.c_str(), nullptr);
    std::string tried = buf;
    // The first pass tries the full length, so a text that fits stays unchanged. Later passes
    // shorten the previous result, not the original: in a very narrow box with truncate 1,
    // "abcdefg" goes through "abcd...", "abc...", "ab..." and "ab." to "ab". The loop stops at two
    // characters even if they are still too wide.
    for (;; --n) {
        tried = buf;
        jpoplist_get_real_text(x, tried, n);
        double w = 0, h = 0;
        jfont_text_measure(f, tried.c_str(), &w, &h);
        ++s_measures;
        buf = tried;
        // Whole words never change the text: one measure gives the same answer as many.
        if (w < width || n <= 2 || x->truncate == 0) break;
    }
    *x->fitkey = k;
    *x->fitted = tried;
    // The reference points into the object's own string, which the next fitting overwrites.
    return *x->fitted;
}

void jpoplist_paint(t_jpoplist* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != 0) return;
    t_symbol* fname = jbox_get_fontname(&x->box);
    double fsize = jbox_get_fontsize(&x->box);
    // A changed font is noticed here, by comparing with the name and size of the last paint, and
    // asks for one height check.
    if (fname != x->fontname_seen || fsize != x->fontsize_seen) {
        x->sizecheck = 1;
        x->fontname_seen = fname;
        x->fontsize_seen = fsize;
    }
    if (x->sizecheck) {
        // The flag is cleared before the resize, so the next paint does not check again and cannot
        // loop if the box keeps another height.
        x->sizecheck = 0;
        t_rect want = r;
        jpoplist_oksize(x, &x->box, &want, nullptr);
        if (want.height != r.height) {
            // The rectangle r is out of date after this, so nothing more is drawn in this pass and
            // a new paint is requested.
            jbox_set_rect_for_view(&x->box, view, &want);
            redraw(x);
            return;
        }
    }
    double w = r.width, h = r.height;
    t_rect at{0, 0, w, h};
    jgraphics_attr_fillrect((t_object*)x, g, S.bgfillcolor, &at);
    t_jrgba tc = colour_of(x, S.textcolor);
    // In Toggle mode the state picks the colour of the text: color when on, a brightened
    // elementcolor when off.
    if (x->mode == 4) {
        t_jrgba off = colour_of(x, S.elementcolor);
        tc = x->toggle ? colour_of(x, S.color) : jgraphics_jrgba_brighter(&off, 0.35);
    }
    // The text starts at 0.25 h, so this leaves the same margin on the right. In a box of 100 by
    // 20 it is 90 wide and runs from 5 to 95.
    double textwidth = w - 0.5 * h;
    if (x->mode == 1 && x->arrow && w > 0.5 * h) {
        // The arrow is a triangle pointing down, centred half a height from the right edge. At 100
        // by 20 it spans 86 to 94, and the text width shrinks to 78, ending at 83.
        double x0 = w - 0.5 * h;
        jgraphics_move_to(g, x0 - 0.2 * h, 0.4 * h);
        jgraphics_line_to(g, x0 + 0.2 * h, 0.4 * h);
        jgraphics_line_to(g, x0, 0.6 * h);
        jgraphics_close_path(g);
        jgraphics_set_source_jrgba(g, &tc);
        jgraphics_fill(g);
        textwidth = w - 2 - h;
    }
    t_ubuitem* it = item_at(x, x->current);
    // Without a current item the background and the arrow are still drawn, only the text is left
    // out.
    if (!it) return;
    std::string display;
    jpoplist_gettext(it, display);
    t_jfont* f = box_font(x, fsize);
    if (!f) return;
    const std::string& text = fitted_text(x, f, display.c_str(), textwidth);
    // The underline is set after fitting and plays no part in the key.
    if (x->underline || (x->mode == 3 && x->labelclick)) jfont_set_underline(f, 1);
    long just = x->box.textjustification == 0 ? 33 : x->box.textjustification == 1 ? 36 : 34;
    if (t_jtextlayout* l = jtextlayout_create()) {
        jtextlayout_set(l, text.c_str(), f, 0.25 * h, 0, textwidth, h, just, 1);
        jtextlayout_settextcolor(l, &tc);
        jtextlayout_draw(l, g);
        jtextlayout_destroy(l);
    }
    jfont_destroy(f);
}

void popup(t_jpoplist* x, t_object* view) {
    t_jpopupmenu* menu = jpopupmenu_create();
    if (!menu) return;
    // The menu's font follows the box only up to 18 points.
    double size = std::min(jbox_get_fontsize(&x->box), 18.0);
    jpopupmenu_setstandardstyle(menu, 1, 0, size);
    t_jfont* f = box_font(x, size);
    if (f) jpopupmenu_setfont(menu, f);
    if (x->applycolors) {
        t_jrgba bg{};
        object_attr_getfillcolor_atposition((t_object*)x, "bgfillcolor", &bg, 0);
        t_jrgba tc = colour_of(x, S.textcolor);
        jpopupmenu_setcolors(menu, tc, bg, tc, t_jrgba{0, 0, 0, 0});
    }
    std::string display;
    // Ids start at 1 because a result of 0 or less means that nothing was chosen.
    int id = 1;
    for (t_ubuitem* it : *x->items) {
        // A disabled item without text stands for a separator line.
        if (it->disabled && (!it->text || !*it->text)) {
            jpopupmenu_addseparator(menu);
        } else {
            // The custom mark replaces the standard one: a checked item gets either the image or
            // the check flag, not both.
            bool glyph = it->checked && x->checkglyph;
            jpopupmenu_additem(menu, id, jpoplist_gettext(it, display), it->disabled ? &x->discolor : nullptr,
                               it->checked && !glyph, it->disabled, glyph ? x->checkglyph : nullptr);
        }
        // Separators use up an id too, so id - 1 stays the index in the list. For red, a separator
        // and blue, blue has id 3 and index 2.
        ++id;
    }
    int k = jpopupmenu_popup_nearbox(menu, (t_object*)&x->box, view, int(x->current + 1));
    jpopupmenu_destroy(menu);
    // The font goes after the menu that was given it, and the choice is acted on only once both
    // are released.
    if (f) jfont_destroy(f);
    if (k > 0) jpoplist_doint(x, k - 1, true);
}

void jpoplist_mousedown(t_jpoplist* x, t_object* view, t_pt, long modifiers) {
    // An empty list makes a click do nothing in all four modes, Toggle included.
    if (x->items->empty()) return;
    // Either modifier bit makes a Toggle box open its menu instead of switching.
    bool menukey = (modifiers & 4) || (modifiers & 32);
    if (x->mode == 2) {
        jbox_set_mousedragdelta(&x->box, 1);
        // Scrolling starts each drag without a leftover fraction; the item itself is sent on
        // release.
        x->dragacc = 0;
    } else if (x->mode == 4 && !menukey) {
        jpoplist_dotoggle(x, S.toggle, 0, nullptr, true);
    } else if (x->mode == 3) {
        jbox_set_mousedragdelta(&x->box, 0);
        if (x->labelclick) jpoplist_output_item(x);
    } else {
        jbox_set_mousedragdelta(&x->box, 0);
        popup(x, view);
    }
}

void jpoplist_mousedragdelta(t_jpoplist* x, t_object*, t_pt d, long modifiers) {
    if (x->mode != 2) return;
    // Two points of movement make one item, or twenty with the modifier...
    x->dragacc += d.y * ((modifiers & 2) ? 0.1 : 0.5);
    long s = long(std::trunc(x->dragacc));
    if (s == 0) return;
    // The fraction is kept for the next call, so slow drags still add up: a move of 3 gives 1.5,
    // which steps once and leaves 0.5. A positive y lowers the index.
    x->dragacc -= double(s);
    t_atom a;
    atom_setlong(&a, x->current - s);
    object_method_typed(x, gensym("set"), 1, &a, nullptr);
}

void jpoplist_mouseup(t_jpoplist* x, t_object*, t_pt, long) {
    // Scrolling sends its item only here, on release; the drag itself just sets it.
    if (x->mode == 2) jpoplist_output_item(x);
}

void jpoplist_setcheck(t_jpoplist* x, t_symbol*, long ac, t_atom* av) {
    if (ac > 0 && (atom_gettype(av) == A_LONG || atom_gettype(av) == A_FLOAT)) {
        // A number that is no Unicode scalar value leaves the present mark alone, while a missing
        // or non-numeric argument goes to the branch below and brings back the standard mark.
        jpoplist_setcheck_update(x, atom_getlong(av));
    } else {
        glyph_destroy(x);
        x->checkcode = 0;
    }
}

} // namespace

std::string utf8_scalar(t_atom_long c) {
    std::string s;
    // Zero, negative numbers, surrogates and values above 0x10FFFF are refused.
    if (c <= 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: 0x2713 gives E2 9C 93.
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

void glyph_destroy(t_jpoplist* x) {
    if (x->checkglyph) jgraphics_surface_destroy(x->checkglyph);
    // Clearing the pointer makes a second call harmless and sends the menu back to the standard
    // mark.
    x->checkglyph = nullptr;
}

// The custom check mark, drawn once into an image; only Unicode scalar values make one.
void jpoplist_setcheck_update(t_jpoplist* x, t_atom_long code) {
    std::string text = utf8_scalar(code);
    if (text.empty()) return;
    t_jfont* f = box_font(x, jbox_get_fontsize(&x->box));
    if (!f) return;
    double w = 0, h = 0;
    jfont_text_measure(f, text.c_str(), &w, &h);
    t_jgraphics_font_extents ext{};
    jfont_extents(f, &ext);
    t_jsurface* s = (w >= 1 && h >= 1) ? jgraphics_image_surface_create(0, long(w), long(h)) : nullptr;
    t_jgraphics* g = s ? jgraphics_create(s) : nullptr;
    // This one test covers a glyph measuring less than one pixel, a failed surface and a failed
    // context; in these cases the old mark survives.
    if (!g) {
        if (s) jgraphics_surface_destroy(s);
        jfont_destroy(f);
        return;
    }
    t_jrgba tc = colour_of(x, S.textcolor);
    jgraphics_set_source_jrgba(g, &tc);
    jgraphics_select_jfont(g, f);
    // The baseline lies above the bottom edge by the descent, so that the lower parts of the glyph
    // stay inside the image.
    jgraphics_move_to(g, 0, h - ext.descent);
    jgraphics_show_text(g, text.c_str());
    jgraphics_destroy(g);
    jfont_destroy(f);
    // The old image is released only now that the new one is complete. Font, size and colour are
    // fixed in the image, so a later change of them needs another call.
    glyph_destroy(x);
    x->checkglyph = s;
    x->checkcode = code;
}

namespace {
// How many texts the painting has measured so far (asked by the tests).
long jpoplist_measurecount(t_jpoplist*) { return s_measures; }
} // namespace

void draw_setup(t_class* c) {
    class_addmethod(c, (method)jpoplist_measurecount, "measurecount", A_CANT, 0);
    class_addmethod(c, (method)jpoplist_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)jpoplist_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)jpoplist_mousedragdelta, "mousedragdelta", A_CANT, 0);
    class_addmethod(c, (method)jpoplist_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)jpoplist_setcheck, "setcheck", A_GIMME, 0);
    class_addmethod(c, (method)jpoplist_oksize, "oksize", A_CANT, 0);
}

} // namespace poplist
