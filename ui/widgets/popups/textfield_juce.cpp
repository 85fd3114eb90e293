// The text field's drawing part: the owner's font, measuring with its cache, the
// text layout of a view and painting.
#include "patcher/textfield_impl.h"
#include "ui/widgets/popups/kel_textfield_juce.h"

#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "ui/widgets/interface/kel_interface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Used as the wrap width when word wrap is off. It is wider than any real line, so lines end only
// at the text's own breaks.
constexpr double kNoWrap = 1000000000.0;

// Rounds up to whole units but forgives a tiny excess: 12.00005 gives 12, while 12.3 gives 13.
double up(double v) { return std::ceil(v - 0.0001); }

bool is_break(char c) { return c == '\r' || c == '\n'; }

// Line breaks that the measurement leaves out: those at the start and, unless the
// text is nothing else, those at its end.
long extra_lines(const char* text) {
    size_t len = std::strlen(text), lead = 0, trail = 0;
    while (lead < len && is_break(text[lead])) lead++;
    // A text of breaks only leaves here, or the same characters would be counted from both ends.
    // Otherwise two breaks, "ab" and one break give 2 + 1 = 3.
    if (lead == len) return (long)len;
    while (trail < len && is_break(text[len - 1 - trail])) trail++;
    return (long)(lead + trail);
}

// The caller owns the returned font and must destroy it or hand it on.
t_jfont* createfont(t_textfield* x) {
    t_jfont* f = jbox_createfont(x->owner);
    if (f && x->underline) jfont_set_underline(f, 1);
    return f;
}

// On entry width holds the available width; on return it holds the measured one, margins included.
// Without a font nothing is written.
void getlayoutinfo(t_textfield* x, long includewhitespace, double* width, double* height, long* lines, double* minwidth,
                   double* minheight) {
    t_jfont* f = createfont(x);
    if (!f) return;
    const char* text = x->text;
    const char* frozen = keltextfield::frozen_text(x);
    // The cached numbers do not record which text they belong to, so they are dropped before the
    // longer frozen text is measured.
    if (frozen && std::strlen(frozen) > std::strlen(text)) {
        text = frozen;
        keltextfield::dropcache(x);
    }
    long n = extra_lines(text);
    double emw = 0, emh = 0;
    jfont_get_em_dimensions(f, &emw, &emh);
    x->emwidth = emw = up(emw);
    x->emheight = emh = up(emh);
    double avail = std::max(*width, emw);
    const double* m = x->textmargins;
    // With word wrap on, a width of 100 and side margins of 4 each leave 92 for the text.
    double wrap = x->wordwrap ? avail - m[0] - m[2] : kNoWrap;
    double w, h, minw, minh;
    long count;
    // The text and the top and bottom margins are not compared, so a change to them shows here
    // only after dropcache.
    if (x->cache_font && (x->cache_includewhitespace != 0) == (includewhitespace != 0) &&
        jfont_isequalto(x->cache_font, f) && x->cache_wrapwidth == wrap) {
        jfont_destroy(f);
        w = x->cache_width, h = x->cache_height, count = (long)x->cache_lines;
        minw = x->cache_minwidth, minh = x->cache_minheight;
    } else {
        keltextfield::dropcache(x);
        w = h = 0;
        count = 0;
        jfont_text_measuretext_wrapped(f, text, wrap, includewhitespace, &w, &h, &count);
        w = std::max(w, emw);
        h = std::max(h, emh);
        if (n > 0) {
            t_jgraphics_font_extents e{};
            jfont_extents(f, &e);
            h += n * e.height;
        }
        w = up(w) + m[0] + m[2];
        h = up(h) + m[1] + m[3];
        minw = emw + m[0] + m[2];
        minh = emh + m[1] + m[3];
        // The cache takes the font over, because the next call compares its own font with it; on a
        // hit that newer font is destroyed instead.
        x->cache_font = f;
        x->cache_includewhitespace = includewhitespace ? 1 : 0;
        x->cache_wrapwidth = wrap;
        x->cache_width = w, x->cache_height = h, x->cache_lines = count;
        x->cache_minwidth = minw, x->cache_minheight = minh;
    }
    *width = w;
    *height = h;
    if (lines) *lines = count;
    if (minwidth) *minwidth = minw;
    if (minheight) *minheight = minh;
}

// Returns 0 when the layout is ready, else -1. If only the font fails, *out already holds a
// layout, so the caller must destroy it even after -1, as paint does.
long newtextlayout(t_textfield* x, t_object* view, t_jtextlayout** out) {
    static t_symbol* const forview = gensym("getptr_forview");
    const char* text = x->owner && zgetfn(x->owner, forview) ? (const char*)object_method(x->owner, forview, view)
                                                             : textfield_getptr_forview(x, view);
    if (!text || !*text) text = x->emptytext ? x->emptytext->s_name : "";
    if (!out) return -1;
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_jtextlayout* l = g ? jtextlayout_withbgcolor(g, nullptr) : nullptr;
    *out = l;
    if (!l) return -1;
    t_jfont* f = createfont(x);
    if (!f) return -1;
    t_rect r{};
    keltextfield::owner_rect_for_view(x, view, &r);
    const double* m = x->textmargins;
    // Ellipsis wins over word wrap when both are set.
    long flags = x->useellipsis ? JGRAPHICS_TEXTLAYOUT_USEELLIPSIS : x->wordwrap ? 0 : JGRAPHICS_TEXTLAYOUT_NOWRAP;
    jtextlayout_set(l, text, f, 0, 0, r.width - m[0] - m[2], r.height - m[1] - m[3], x->justification, flags);
    jfont_destroy(f);
    return 0;
}

void paint(t_textfield* x, t_object* view) {
    if (view == x->editview) return;
    t_jgraphics* g = patcherview_get_jgraphics(view);
    if (!g) return;
    t_jtextlayout* l = nullptr;
    if (newtextlayout(x, view, &l) != 0) {
        jtextlayout_destroy(l);
        return;
    }
    static t_symbol* const displaycolor = gensym("gettextdisplaycolor");
    static t_symbol* const textcolor = gensym("textcolor");
    static t_symbol* const emptycolor = gensym("toolbar_searchbar_emptytext");
    t_jrgba c = x->textcolor;
    if (x->text[0]) {
        // For real text the owner's message comes first, then its "textcolor" attribute, then the
        // field's own colour, which is set again in case the failed read changed c.
        if (zgetfn(x->owner, displaycolor))
            object_method(x->owner, displaycolor, &c);
        else if (object_attr_getjrgba(x->owner, textcolor, &c) != 0)
            c = x->textcolor;
    } else {
        jcolor_getcolor(emptycolor, &c, nullptr);
    }
    jtextlayout_settextcolor(l, &c);
    jtextlayout_draw(l, g);
    jtextlayout_destroy(l);
}

} // namespace

KEL_API void textfield_installdrawing(void) {
    // Static because only its address is handed over, so the table must outlive this call.
    static const t_textfield_drawing d{getlayoutinfo, createfont, newtextlayout, paint, jfont_destroy};
    textfield_setdrawing(&d);
}
