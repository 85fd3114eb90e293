// Fonts, text on a context and text layouts.
#include "graphics/jgraphics_juce.h"

#include "data/kel_fontinfo.h"
#include "graphics/jfont_internal.h"
#include "kernel/kel_attr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>

using namespace kelgfx;

// Wraps JUCE fonts and glyph arrangements as C objects: reference-counted fonts, text shown or
// measured on a drawing context, and text layouts. Family names from callers go through
// aliasFontName, so a missing desktop family can become an installed one. A font's size is read in
// one of two ways, by JUCE's point height or, when emsized is set, by the width of its em; sizeOf
// and setSize choose between them. A layout must first be filled by jtextlayout_set or
// jtextlayout_settext; measuring, drawing and the per-glyph queries then read the stored glyphs.
// Drawing keeps a rendered image in the layout, which refilling it discards.
static constexpr double kFontScale = 1.0;
static const juce::String kEllipsis = juce::String::charToString((juce::juce_wchar)0x2026);

namespace kelgfx {

// The system is asked once, on the first call, and the list is kept for the life of the process,
// so families installed later are not seen.
static const juce::StringArray& installedFamilies() {
    static const juce::StringArray names = juce::Font::findAllTypefaceNames();
    return names;
}

// An installed family is returned as it is. A substitute is given just when the asked name is
// missing and the substitute itself is installed; otherwise the name comes back unchanged and JUCE
// picks its own fallback.
juce::String aliasFontName(const juce::String& name) {
    // Families the classic desktops ship that this system may not have.
    static const struct { const char* from; const char* to; } table[] = {
        {"Arial", "DejaVu Sans"},          {"Helvetica", "DejaVu Sans"},      {"Helvetica Neue", "DejaVu Sans"},
        {"Lucida Grande", "DejaVu Sans"},  {"Geneva", "DejaVu Sans"},         {"Verdana", "DejaVu Sans"},
        {"Tahoma", "DejaVu Sans"},         {"Brenlow Sans Medium", "DejaVu Sans"}, {"Courier", "DejaVu Sans Mono"},
        {"Courier New", "DejaVu Sans Mono"}, {"Monaco", "DejaVu Sans Mono"}, {"Menlo", "DejaVu Sans Mono"},
        {"Times", "DejaVu Serif"},         {"Times New Roman", "DejaVu Serif"}, {"Georgia", "DejaVu Serif"},
    };
    if (name.isEmpty() || installedFamilies().contains(name)) return name;
    for (auto& e : table)
        if (name.equalsIgnoreCase(e.from) && installedFamilies().contains(e.to)) return e.to;
    return name;
}

// Gives the part of the font's height that one em takes. The typeface measures strings at a height
// of 1, so the width of an em space is that share directly.
float emShare(const juce::Font& f) {
    auto tf = f.getTypefacePtr();
    if (!tf) return 1.0f;
    // The em space is one em wide by definition, the en space half of it; a face without
    // them answers its missing-glyph width for both.
    const float em = tf->getStringWidth(juce::String::charToString((juce::juce_wchar)0x2003));
    const float en = tf->getStringWidth(juce::String::charToString((juce::juce_wchar)0x2002));
    // The en space must be half the em space within one per cent. Widths 0.86 and 0.43 pass and
    // give 0.86; a missing-glyph width of 0.5 for both differs by 0.5 and falls through to the
    // typeface's own factor.
    if (em > 0.4f && em <= 1.0f && std::abs(2 * en - em) < 0.01f * em) return em;
    return tf->getHeightToPointsFactor();
}

// The inverse of pointSizeOf: 12 points in a face with a share of 0.8 gives a height of 15, and 15
// * 0.8 reads back as 12. The face must be set beforehand, since the share depends on it.
juce::Font withPointSize(juce::Font f, float points) {
    f.setHeight(points / emShare(f));
    return f;
}

float pointSizeOf(const juce::Font& f) { return f.getHeight() * emShare(f); }

// The 12.0f is a placeholder that withPointHeight replaces. An empty name selects JUCE's default
// sans-serif family and skips the alias table.
juce::Font makeFont(const juce::String& name, bool italic, bool bold, float pointheight) {
    int style = (bold ? juce::Font::bold : 0) | (italic ? juce::Font::italic : 0);
    juce::Font f(name.isEmpty() ? juce::Font::getDefaultSansSerifFontName() : aliasFontName(name), 12.0f, style);
    return f.withPointHeight(pointheight);
}

// Just the low byte of the face counts. Setting bit 2 and comparing with 3 accepts 1 and 3 as
// bold; setting bit 1 accepts 2 and 3 as italic. Values above 3 give neither: 5 becomes 7 in the
// first test and stays 5 in the second. Either output may be null.
void fontfaceToWeightSlant(long face, long* weight, long* slant) {
    const auto f = (uint8_t)face;
    if (weight) *weight = ((f | 2) == 3) ? 1 : 0;
    if (slant) *slant = ((f | 1) == 3) ? 1 : 0;
}

// Drops a styled name when its plain family is listed too: "Foo Bold" goes if "Foo" or "Foo Plain"
// is present, and stays if neither is.
std::vector<juce::String> pruneFontNames(std::vector<juce::String> names) {
    static const char* suffixes[] = {" bold", " italic", " bold italic", " bolditalic", " oblique", " bold oblique", " boldoblique"};
    names.erase(std::remove_if(names.begin(), names.end(), [](const juce::String& n) { return n.isEmpty(); }), names.end());
    // Walking from the end means an erase shifts just the entries already visited. The test comes
    // before the decrement, so the unsigned index stops cleanly at 0 and an empty list is skipped.
    for (size_t i = names.size(); i-- > 0;) {
        // A copy, because the entry it comes from may be erased below.
        const juce::String name = names[i];
        for (const char* suffix : suffixes) {
            // Several suffixes can match one name. "Foo Bold Italic" first matches " italic" with
            // the base "Foo Bold"; if that is not listed, the loop goes on to " bold italic" and
            // the base "Foo".
            if (!name.endsWithIgnoreCase(suffix)) continue;
            juce::String base = name.dropLastCharacters((int)std::strlen(suffix)).trimEnd();
            bool listed = false;
            for (auto& other : names)
                if (other == base || other.equalsIgnoreCase(base + " plain")) {
                    listed = true;
                    break;
                }
            if (listed) {
                names.erase(names.begin() + (long)i);
                // The entry at i is gone, so no further suffix may be tried against it.
                break;
            }
        }
    }
    return names;
}

} // namespace kelgfx

// ---- font objects ----

KEL_API t_jfont* jfont_create(const char* name, long slant, long weight, double size) {
    // The new font starts with one reference, which the caller gives back through jfont_destroy.
    // Any non-zero slant or weight counts here, while the setters below accept 1 alone.
    return new t_jfont{1, makeFont(juce::String::fromUTF8(name ? name : ""), slant != 0, weight != 0, (float)(size * kFontScale))};
}

KEL_API t_jfont* jfont_reference(t_jfont* f) {
    if (f) ++f->refcount;
    return f;
}

// Gives back one reference; the object is deleted when the last one goes. Null is ignored.
KEL_API void jfont_destroy(t_jfont* f) {
    if (f && --f->refcount <= 0) delete f;
}

// Compares the JUCE fonts and not the way their size is read. Two null pointers are not equal.
KEL_API long jfont_isequalto(t_jfont* a, t_jfont* b) { return (a && b && a->font == b->font) ? 1 : 0; }

static float sizeOf(const t_jfont* f) { return f->emsized ? pointSizeOf(f->font) : f->font.getHeightInPoints(); }
static void setSize(t_jfont* f, float points) {
    f->font = f->emsized ? withPointSize(f->font, points) : f->font.withPointHeight(points);
}

// A change of face keeps the size: a box font's faces share an em, not a height.
static void keepingSize(t_jfont* f, const std::function<void(juce::Font&)>& change) {
    // The size must be read before the change, while the old face's share still applies. At 12
    // points, going from a share of 0.8 to 0.75 moves the height from 15 to 16. A font without
    // emsized keeps its height instead.
    const float points = sizeOf(f);
    change(f->font);
    if (f->emsized) setSize(f, points);
}

KEL_API void jfont_set_family(t_jfont* f, t_symbol* family) {
    if (f && family)
        keepingSize(f, [&](juce::Font& font) { font.setTypefaceName(aliasFontName(juce::String::fromUTF8(family->s_name))); });
}

// The answer is a symbol even for a null font, which gives the empty one.
KEL_API t_symbol* jfont_get_family(t_jfont* f) {
    if (!f) return gensym("");
    return gensym(f->font.getTypefaceName().toRawUTF8());
}

KEL_API void jfont_set_slant(t_jfont* f, long slant) {
    if (f) keepingSize(f, [&](juce::Font& font) { font.setItalic(slant == 1); });
}
KEL_API long jfont_get_slant(t_jfont* f) { return f && f->font.isItalic() ? 1 : 0; }
KEL_API void jfont_set_weight(t_jfont* f, long weight) {
    if (f) keepingSize(f, [&](juce::Font& font) { font.setBold(weight == 1); });
}
KEL_API long jfont_get_weight(t_jfont* f) { return f && f->font.isBold() ? 1 : 0; }
// Underlining does not change the typeface, so the size needs no restoring here.
KEL_API void jfont_set_underline(t_jfont* f, long flag) {
    if (f) f->font.setUnderline(flag != 0);
}
KEL_API long jfont_get_underline(t_jfont* f) { return f && f->font.isUnderlined() ? 1 : 0; }
KEL_API void jfont_set_font_size(t_jfont* f, double size) {
    if (f) setSize(f, (float)(size * kFontScale));
}
KEL_API double jfont_get_font_size(t_jfont* f) { return f ? sizeOf(f) / kFontScale : 0; }

KEL_API double jgraphics_getfontscale(void) { return kFontScale; }

KEL_API void jfont_extents(t_jfont* f, t_jgraphics_font_extents* e) {
    if (!f || !e) return;
    *e = t_jgraphics_font_extents{f->font.getAscent(), f->font.getDescent(), f->font.getHeight(), 0, 0};
}

// The outputs are not cleared first: a null font leaves both as the caller had them, and null text
// leaves the width untouched while the height is still written.
KEL_API void jfont_text_measure(t_jfont* f, const char* text, double* width, double* height) {
    if (!f) return;
    if (height) *height = f->font.getHeight();
    if (text && width) *width = f->font.getStringWidthFloat(juce::String::fromUTF8(text));
}

KEL_API void jfont_text_measuretext_wrapped(t_jfont* f, const char* text, double wrapwidth, long includewhitespace,
                                            double* width, double* height, long* numlines) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (numlines) *numlines = 0;
    if (!f || !text) return;
    t_jtextlayout l;
    // Wrapping depends on the width alone; the height of 100 just has to be non-zero, as
    // jtextlayout_set leaves the layout empty otherwise. A wrapwidth of 0 therefore measures as
    // zero size and no lines.
    jtextlayout_set(&l, text, f, 0, 0, wrapwidth, 100, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, 0);
    jtextlayout_measuretext(&l, 0, -1, includewhitespace, width, height, numlines);
}

// The inverse of the typeface's height-to-points factor, or 1 when there is no font, no typeface
// or a zero factor.
KEL_API double jfont_get_heighttocharheightratio(t_jfont* f) {
    if (!f) return 1;
    auto tf = f->font.getTypefacePtr();
    if (!tf) return 1;
    float factor = tf->getHeightToPointsFactor();
    return factor != 0 ? 1.0 / factor : 1;
}

KEL_API void jfont_get_em_dimensions(t_jfont* f, double* width, double* height) {
    if (!f) return;
    auto tf = f->font.getTypefacePtr();
    if (!tf) return;
    if (height) *height = f->font.getHeight();
    // The typeface measures "M" at a height of 1, so the result is scaled by the font's height.
    if (width) *width = tf->getStringWidth("M") * f->font.getHeight();
}

// Shortens the text in place. The size is that of the whole buffer in bytes, terminator included,
// and the width is in the font's own units.
KEL_API void jfont_ellipsifytext(t_jfont* f, char* utf8, long size, double width) {
    if (!f || !utf8 || size <= 0) return;
    const juce::String text = juce::String::fromUTF8(utf8);
    if (width > f->font.getStringWidthFloat(text)) return;
    const double ell = f->font.getStringWidthFloat(kEllipsis);
    // Tries ever shorter heads, so the longest that fits with the ellipsis wins: "Hello" is tried
    // as "Hell" plus the mark, then "Hel" plus the mark. At n = 0 the mark stands alone; if even
    // that is too wide, the text stays as it was.
    for (int n = text.length() - 1; n >= 0; --n) {
        juce::String head = text.substring(0, n);
        if (f->font.getStringWidthFloat(head) + ell > width) continue;
        // Cut whole characters until the result and its terminator fit the buffer.
        juce::String out = head + kEllipsis;
        while (out.getNumBytesAsUTF8() + 1 > (size_t)size && head.isNotEmpty()) {
            head = head.dropLastCharacters(1);
            out = head + kEllipsis;
        }
        // The ellipsis takes three bytes in UTF-8, so a buffer of fewer than four bytes cannot
        // hold it and keeps its old text.
        if (out.getNumBytesAsUTF8() + 1 > (size_t)size) return;
        std::memcpy(utf8, out.toRawUTF8(), out.getNumBytesAsUTF8() + 1);
        return;
    }
}

KEL_API t_jfont* jfont_create_from_kelfont(short number, short size) {
    // Numbers the legacy table does not name give the fallback family.
    t_symbol* name = fontinfo_lookup(number);
    // The "Courier" fallback still passes through the alias table in jfont_create, so it may end
    // as a different monospaced family.
    const char* family = name && name->s_name[0] ? name->s_name : "Courier";
    return jfont_create(family, 0, 0, (double)(int16_t)size);
}

// Cuts whole characters from the end until the name and its terminator fit, so a multi-byte
// character is never split. A size of 1 leaves an empty string.
static void copyName(const juce::String& name, char* buffer, long size) {
    if (!buffer || size <= 0) return;
    juce::String n = name;
    while (n.getNumBytesAsUTF8() + 1 > (size_t)size && n.isNotEmpty()) n = n.dropLastCharacters(1);
    std::memcpy(buffer, n.toRawUTF8(), n.getNumBytesAsUTF8() + 1);
}

// JUCE's default family name is a placeholder, so the typeface it resolves to is asked for its
// real name.
static juce::String defaultSansName() {
    juce::Font f(juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::plain);
    auto tf = f.getTypefacePtr();
    return tf ? tf->getName() : juce::Font::getDefaultSansSerifFontName();
}

KEL_API void jfont_copy_juce_default_fontname(char* buffer, long size) { copyName(defaultSansName(), buffer, size); }

static char platformName[128];

// A call with a null buffer refreshes the stored name and copies nothing out. Later calls with a
// buffer repeat the stored name, cut to 127 bytes at most.
KEL_API void jfont_copy_juce_platform_fontname(char* buffer, long size) {
    // Stored on the first call whatever it asks: an external that asks for the name first
    // would otherwise get an empty one.
    if (!buffer || !platformName[0]) copyName(defaultSansName(), platformName, sizeof platformName);
    if (buffer) copyName(juce::String::fromUTF8(platformName), buffer, size);
}

// On success the caller owns the array, which comes from sysmem_newptr; its entries are interned
// symbols and are not to be freed one by one.
KEL_API t_kel_err jfont_getfontlist(long* count, t_symbol*** list) {
    if (!count || !list) return KEL_ERR_NULLPTR;
    std::vector<juce::String> names;
    for (auto& n : installedFamilies()) names.push_back(n);
    names = pruneFontNames(std::move(names));
    *list = (t_symbol**)sysmem_newptr((long)(std::max<size_t>(1, names.size()) * sizeof(t_symbol*)));
    // Room for at least one pointer is requested even when no family is found, so null means a
    // failed allocation and not an empty list.
    if (!*list) {
        *count = 0;
        return KEL_ERR_OUTOFMEM;
    }
    for (size_t i = 0; i < names.size(); ++i) (*list)[i] = gensym(names[i].toRawUTF8());
    *count = (long)names.size();
    return KEL_ERR_NONE;
}

KEL_API long jfont_isfixedwidth(const char* name) {
    if (!name) return 0;
    // The name is aliased first, so the answer describes the face that would be drawn. The size of
    // 20 just gives the two widths a scale on which to compare.
    juce::Font f(aliasFontName(juce::String::fromUTF8(name)), 20.0f, juce::Font::plain);
    // The toolkit has no fixed-pitch query: narrow and wide letters have one advance in such faces.
    return std::abs(f.getStringWidthFloat("i") - f.getStringWidthFloat("W")) < 0.01f ? 1 : 0;
}

// The string is built once and kept in a static, so the returned pointer stays valid and must not
// be freed.
KEL_API const char* jfont_get_default_fixedwidth_name(void) {
    static const std::string name = [] {
        juce::Font f(juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain);
        auto tf = f.getTypefacePtr();
        return (tf ? tf->getName() : juce::Font::getDefaultMonospacedFontName()).toStdString();
    }();
    return name.c_str();
}

// ---- text on a context ----

KEL_API void jgraphics_select_font_face(t_jgraphics* g, const char* name, long slant, long weight) {
    auto& f = g->state->font.font;
    t_jfont& state = g->state->font;
    // The new face is made at a placeholder size, so the current size is read first and put back
    // afterwards. The context's emsized flag is kept and decides how both steps read it.
    const float points = sizeOf(&state);
    f = makeFont(juce::String::fromUTF8(name ? name : ""), slant != 0, weight != 0, 12.0f);
    setSize(&state, points);
}

// The font is copied into the context, so later changes to f do not reach it and no reference is
// held. The flag travels with it, or a later size change would use the wrong measure. Null keeps
// the current font.
KEL_API void jgraphics_select_jfont(t_jgraphics* g, t_jfont* f) {
    if (f) {
        g->state->font.font = f->font;
        g->state->font.emsized = f->emsized;
    }
}

KEL_API void jgraphics_set_font_size(t_jgraphics* g, double size) { jfont_set_font_size(&g->state->font, size); }
KEL_API void jgraphics_set_underline(t_jgraphics* g, long flag) { jfont_set_underline(&g->state->font, flag); }
KEL_API void jgraphics_font_extents(t_jgraphics* g, t_jgraphics_font_extents* e) { jfont_extents(&g->state->font, e); }
KEL_API void jgraphics_text_measure(t_jgraphics* g, const char* text, double* w, double* h) {
    jfont_text_measure(&g->state->font, text, w, h);
}
KEL_API void jgraphics_text_measuretext_wrapped(t_jgraphics* g, const char* text, double wrapwidth, long includewhitespace,
                                                double* w, double* h, long* numlines) {
    jfont_text_measuretext_wrapped(&g->state->font, text, wrapwidth, includewhitespace, w, h, numlines);
}

// Moves the current point right by the text's width, so that a following call continues on the
// same baseline.
static void advancePastText(t_jgraphics* g, double x, double y, const juce::String& text) {
    jgraphics_move_to(g, x + g->state->font.font.getStringWidthFloat(text), y);
}

KEL_API void jgraphics_show_text(t_jgraphics* g, const char* utf8) {
    if (!utf8) return;
    auto& st = *g->state;
    double x, y;
    jgraphics_get_current_point(g, &x, &y);
    const juce::String text = juce::String::fromUTF8(utf8);
    // A surface without a graphics object draws nothing, but the current point still advances
    // below.
    if (auto* gr = graphicsOf(st.surface)) {
        // With no source object, the colour already set on the graphics stays in use.
        if (st.source) gr->setFillType(st.source->getFillType(st.sourcetransform.followedBy(st.base), 1.0f));
        juce::GlyphArrangement ga;
        ga.addLineOfText(st.font.font, text, (float)x, (float)y);
        ga.draw(*gr, combined(st));
    }
    advancePastText(g, x, y, text);
}

// Adds the glyph outlines to the current path instead of painting them. They are put through the
// user transform here, as they are stored, and the current point advances as in
// jgraphics_show_text.
KEL_API void jgraphics_text_path(t_jgraphics* g, const char* utf8) {
    if (!utf8) return;
    double x, y;
    jgraphics_get_current_point(g, &x, &y);
    const juce::String text = juce::String::fromUTF8(utf8);
    juce::GlyphArrangement ga;
    ga.addLineOfText(g->state->font.font, text, (float)x, (float)y);
    juce::Path outlines;
    ga.createPath(outlines);
    g->path.addPath(outlines, g->state->user);
    advancePastText(g, x, y, text);
}

// ---- text layouts ----

KEL_API t_jtextlayout* jtextlayout_create(void) { return new t_jtextlayout; }
KEL_API t_jtextlayout* jtextlayout_withbgcolor(t_jgraphics*, const t_jrgba*) { return new t_jtextlayout; }
KEL_API void jtextlayout_destroy(t_jtextlayout* l) { delete l; }

// The phases that drawCached stores are never negative, so -1 marks the cache as empty and forces
// a new rendering.
static void dropCache(t_jtextlayout* l) {
    l->cache = juce::Image();
    l->cachefx = l->cachefy = -1;
}

// One line cut at the width; the cut is marked with a single ellipsis character.
static void curtailedLine(juce::GlyphArrangement& ga, const juce::Font& font, const juce::String& text, float x, float y,
                          float width, bool ellipsis) {
    if (!ellipsis || font.getStringWidthFloat(text) <= width) {
        ga.addCurtailedLineOfText(font, text, x, y, width, false);
        return;
    }
    const float ell = font.getStringWidthFloat(kEllipsis);
    // Starts with one character already dropped, since the whole text is known to be too wide. At
    // n = 0 the ellipsis is placed even if it alone exceeds the width.
    int n = text.length() - 1;
    while (n > 0 && font.getStringWidthFloat(text.substring(0, n)) + ell > width) --n;
    ga.addLineOfText(font, text.substring(0, n) + kEllipsis, x, y);
}

KEL_API void jtextlayout_set(t_jtextlayout* l, const char* utf8, t_jfont* font, double x, double y, double width,
                             double height, long justification, long flags) {
    if (!l) return;
    l->glyphs.clear();
    dropCache(l);
    // The old glyphs and image are already gone, so missing text or font, or a zero width or
    // height, leaves an empty layout.
    if (!utf8 || !font || width == 0 || height == 0) return;
    l->font = font->font;
    const juce::String text = juce::String::fromUTF8(utf8);
    const int just = (int)(justification & 0x7f);
    // In JUCE's flags 16 is bottom, 32 vertically centred and 64 horizontally justified. These
    // need the finished block's size, so the text is laid out from baseline 0 and moved into place
    // at the end. Otherwise the first baseline is set at once: y 10.2 with an ascent of 11.6 gives
    // 22.
    bool finalpass = (just & (16 | 32 | 64)) != 0;
    const float baseline = finalpass ? 0.0f : (float)jgraphics_round(y + font->font.getAscent());
    const float startx = (float)jgraphics_round(x);
    if (!(flags & JGRAPHICS_TEXTLAYOUT_NOWRAP)) {
        // Wrapped lines take just the horizontal flags here; vertical placement waits for the
        // final pass.
        l->glyphs.addJustifiedText(font->font, text, startx, baseline, (float)width, juce::Justification(just & (1 | 2 | 4 | 64)), 0.0f);
    } else {
        curtailedLine(l->glyphs, font->font, text, startx, baseline, (float)width, (flags & 2) != 0);
        // The single line was placed from the left, so any justification other than none or left
        // needs the final pass as well.
        if (just != 0 && just != 1) finalpass = true;
    }
    if (finalpass)
        l->glyphs.justifyGlyphs(0, l->glyphs.getNumGlyphs(), (float)jgraphics_round(x), (float)jgraphics_round(y), (float)width,
                                (float)height, juce::Justification(just));
}

// One unwrapped line starting at the origin with its baseline at 0; the transform in force when it
// is drawn gives its position.
KEL_API void jtextlayout_settext(t_jtextlayout* l, const char* utf8, t_jfont* font) {
    if (!l) return;
    l->glyphs.clear();
    dropCache(l);
    if (!utf8 || !font) return;
    l->font = font->font;
    l->glyphs.addLineOfText(font->font, juce::String::fromUTF8(utf8), 0, 0);
}

// The cached image need not be dropped: drawCached compares colours and renders again when they
// differ.
KEL_API void jtextlayout_settextcolor(t_jtextlayout* l, const t_jrgba* c) {
    if (l && c) l->colour = *c;
}

KEL_API void jtextlayout_measuretext(t_jtextlayout* l, long start, long count, long includewhitespace, double* width,
                                     double* height, long* numlines) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (numlines) *numlines = 0;
    if (!l) return;
    const int n = l->glyphs.getNumGlyphs();
    start = std::clamp<long>(start, 0, n);
    // A negative count means up to the end, and a longer one is cut: with 10 glyphs, start 4 and
    // count 20 leave 6.
    if (count < 0 || start + count > n) count = n - start;
    if (count > 0) {
        auto box = l->glyphs.getBoundingBox((int)start, (int)count, includewhitespace != 0);
        if (width) *width = box.getWidth();
        if (height) *height = box.getHeight();
    }
    // Lines are counted over the whole layout, not the requested range. Each change of baseline
    // from one glyph to the next starts a line, and the first previous value is far from any real
    // baseline so that the first glyph counts.
    if (numlines) {
        long lines = 0;
        float previous = -1e8f;
        for (int i = 0; i < n; ++i) {
            float b = l->glyphs.getGlyph(i).getBaselineY();
            if (b != previous) {
                ++lines;
                previous = b;
            }
        }
        *numlines = lines;
    }
}

// Boxes draw the same text every frame. Under a plain translation the glyphs are drawn
// once into an image at the same sub-pixel phase and colour, and that image is then
// placed at whole pixels: the same coverage, without rendering each glyph again.
static bool drawCached(t_jtextlayout* l, t_jsurface* s, juce::Graphics& gr, const juce::AffineTransform& t, juce::Colour colour) {
    // False tells the caller to draw the glyphs itself. Scaled or rotated text, and displays with
    // another pixel scale, cannot reuse an image rendered for one pixel grid.
    if (!t.isOnlyTranslation() || gr.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f) return false;
    if (l->glyphs.getNumGlyphs() == 0) return true;
    const float tx = t.getTranslationX(), ty = t.getTranslationY();
    // Keeps the casts to int below in range and the fraction meaningful: near 1e6 a float still
    // resolves sixteenths of a pixel.
    if (!std::isfinite(tx) || !std::isfinite(ty) || std::abs(tx) > 1e6f || std::abs(ty) > 1e6f) return false;
    // The toolkit rounds a glyph's row half to even: at a half-pixel row the image is drawn
    // and placed at even shifts only, the phase kept over two pixels.
    const float ystep = ty - std::floor(ty) == 0.5f ? 2.0f : 1.0f;
    // Splits the shift into whole pixels and a phase. A ty of 7.25 gives iy 7 and fy 0.25. At half
    // rows the step is 2, so 7.5 gives iy 6 and fy 1.5 while 8.5 gives iy 8 and fy 0.5; odd and
    // even rows thus have different phases and do not share an image.
    const float ix = std::floor(tx), iy = ystep * std::floor(ty / ystep), fx = tx - ix, fy = ty - iy;
    // Moving by whole pixels keeps the phase and reuses the image. Changed text is not tested for
    // here: the functions that refill the layout call dropCache.
    if (l->cachefx < 0 || l->cachecolour != colour || l->cachefx != fx || l->cachefy != fy) {
        // The glyph outlines, with a pixel of room for anti-aliasing and the sub-pixel phase;
        // underlines lie within the layout's own boxes.
        juce::Path outlines;
        l->glyphs.createPath(outlines);
        auto box = outlines.getBounds().getUnion(l->glyphs.getBoundingBox(0, -1, false)).expanded(2.0f).translated(fx, fy);
        // The image's origin obeys the same even step as iy, so the glyphs are rendered with the
        // row rounding they would have on the target.
        const int ox = (int)std::floor(box.getX()), oy = (int)(ystep * std::floor(box.getY() / ystep));
        const int w = (int)std::ceil(box.getRight()) - ox + 1, hh = (int)std::ceil(box.getBottom()) - oy + 1;
        // The limit is 1,048,576 pixels: 2000 by 500 is cached, 2000 by 600 is not. The product is
        // taken in double so that it cannot overflow an int.
        if (w <= 0 || hh <= 0 || (double)w * hh > 1 << 20) return false;   // long texts are drawn directly
        // A software image in ARGB lets the scan below read its rows as PixelARGB. It starts
        // cleared, so untouched pixels have zero alpha.
        juce::Image image(juce::Image::ARGB, w, hh, true, juce::SoftwareImageType());
        {
            // The inner scope ends the graphics object before the pixels are read.
            juce::Graphics cg(image);
            cg.setColour(colour);
            l->glyphs.draw(cg, juce::AffineTransform::translation(fx - (float)ox, fy - (float)oy));
        }
        // Only the inked pixels are kept: less to place on every redraw.
        int x0 = w, y0 = hh, x1 = -1, y1 = -1;
        {
            const juce::Image::BitmapData bd(image, juce::Image::BitmapData::readOnly);
            for (int y = 0; y < hh; ++y) {
                const auto* row = reinterpret_cast<const juce::PixelARGB*>(bd.getLinePointer(y));
                for (int x = 0; x < w; ++x)
                    if (row[x].getAlpha() != 0) {
                        x0 = std::min(x0, x), x1 = std::max(x1, x);
                        y0 = std::min(y0, y), y1 = std::max(y1, y);
                    }
            }
        }
        // A clipped image shares the pixels of the larger one, so the copy lets the larger one be
        // freed.
        l->cache = x1 < 0 ? juce::Image() : image.getClippedImage({x0, y0, x1 - x0 + 1, y1 - y0 + 1}).createCopy();
        l->cachecolour = colour;
        l->cachefx = fx;
        l->cachefy = fy;
        // The offset of the kept part from the whole-pixel position, so placing it needs just ix
        // and iy added.
        l->cacheox = ox + x0;
        l->cacheoy = oy + y0;
        // The key is stored by now, with no image. Later frames at the same phase and colour skip
        // the rendering and leave at the validity test below.
        if (x1 < 0) return true;   // nothing visible (blank text or a transparent colour)
    }
    if (!l->cache.isValid()) return true;
    const int px = (int)ix + l->cacheox, py = (int)iy + l->cacheoy;
    // Direct blending is tried first; when it declines, the image goes through the JUCE graphics.
    if (blendImageDirect(s, gr, l->cache, px, py)) return true;
    gr.setOpacity(1.0f);   // the colour's alpha is in the image already
    gr.drawImageAt(l->cache, px, py);
    return true;
}

KEL_API void jtextlayout_draw(t_jtextlayout* l, t_jgraphics* g) {
    if (!l || !g) return;
    // The layout's colour replaces the context's source for this drawing alone; the restore at the
    // end brings the caller's state back.
    jgraphics_save(g);
    jgraphics_set_source_rgba(g, l->colour.red, l->colour.green, l->colour.blue, l->colour.alpha);
    if (auto* gr = graphicsOf(g->state->surface)) {
        gr->setColour(g->state->sourcecolour);
        const auto t = combined(*g->state);
        if (!drawCached(l, g->state->surface, *gr, t, g->state->sourcecolour)) l->glyphs.draw(*gr, t);
    }
    jgraphics_restore(g);
}

KEL_API long jtextlayout_getnumchars(t_jtextlayout* l) { return l ? l->glyphs.getNumGlyphs() : 0; }

// The index counts glyphs in the layout. The box spans the font's full height from ascent to
// descent, not the inked part, so neighbours on a line share top and bottom. An index out of range
// gives -1 and leaves the rectangle alone.
KEL_API t_kel_err jtextlayout_getcharbox(t_jtextlayout* l, long index, t_rect* rect) {
    if (!l || !rect || index < 0 || index >= l->glyphs.getNumGlyphs()) return -1;
    auto& pg = l->glyphs.getGlyph((int)index);
    *rect = t_rect{pg.getLeft(), pg.getBaselineY() - l->font.getAscent(), pg.getRight() - pg.getLeft(), l->font.getHeight()};
    return 0;
}

KEL_API t_kel_err jtextlayout_getchar(t_jtextlayout* l, long index, long* code) {
    if (!l || !code || index < 0 || index >= l->glyphs.getNumGlyphs()) return -1;
    *code = (long)l->glyphs.getGlyph((int)index).getCharacter();
    return 0;
}

// The caller owns the new path, which is empty for a null layout. Outlines are in the layout's own
// coordinates, with no context transform applied.
KEL_API t_jpath* jtextlayout_createpath(t_jtextlayout* l) {
    auto* p = new t_jpath;
    if (l) l->glyphs.createPath(p->path);
    return p;
}

// The text at the largest whole size from maxsize down to minsize that fits the box
// less its inset, on one line; nothing when none fits.
KEL_API void jgraphics_textbox(t_jgraphics* g, const char* text, const t_rect* rect, const t_jrgba* color,
                               long justification, const char* fontname, double inset, double minsize,
                               double maxsize, long slant, long weight) {
    if (!g || !text || !rect || !color) return;
    // The inset is a fraction of each side: 0.1 of a width of 200 leaves 180.
    const double roomw = rect->width - rect->width * inset, roomh = rect->height - rect->height * inset;
    // Sizes are tried on the context's own font, so its face and size stay changed after the call,
    // even when nothing fits.
    jgraphics_select_font_face(g, fontname, slant, weight);
    // Steps down by 1 from maxsize, so 14.5 to 12 tries 14.5, 13.5 and 12.5.
    for (double size = maxsize; size >= minsize; size -= 1) {
        double w = 0, h = 0;
        jgraphics_set_font_size(g, size);
        jgraphics_text_measure(g, text, &w, &h);
        // The text must be strictly smaller than the room; an exact match moves on to the next
        // size.
        if (w >= roomw || h >= roomh) continue;
        t_jfont* f = jfont_create(fontname, slant, weight, size);
        t_jtextlayout* l = jtextlayout_create();
        jtextlayout_set(l, text, f, rect->x + rect->width * inset, rect->y + rect->height * inset, roomw, roomh,
                        justification, JGRAPHICS_TEXTLAYOUT_USEELLIPSIS);
        jtextlayout_settextcolor(l, color);
        jtextlayout_draw(l, g);
        jtextlayout_destroy(l);
        jfont_destroy(f);
        return;
    }
}

// ---- box fonts ----

KEL_API void jbox_fontface_to_weight_slant(t_object* box, long* weight, long* slant) {
    // A null box counts as face 0, neither bold nor italic.
    long face = box ? (long)(uint8_t)object_attr_getlong(box, gensym("fontface")) : 0;
    fontfaceToWeightSlant(face, weight, slant);
}

KEL_API long jbox_get_font_weight(t_object* box) {
    long w = 0;
    jbox_fontface_to_weight_slant(box, &w, nullptr);
    return w;
}

KEL_API long jbox_get_font_slant(t_object* box) {
    long s = 0;
    jbox_fontface_to_weight_slant(box, nullptr, &s);
    return s;
}

// The caller owns the result and releases it with jfont_destroy; a null box gives null. A missing
// font name falls back to the default sans-serif family.
KEL_API t_jfont* jbox_createfont(t_object* box) {
    if (!box) return nullptr;
    long weight = 0, slant = 0;
    jbox_fontface_to_weight_slant(box, &weight, &slant);
    t_symbol* name = object_attr_getsym(box, gensym("fontname"));
    t_jfont* f = jfont_create(name ? name->s_name : "", slant, weight, 12);
    // The flag must be set before the size, so that the box's fontsize is taken as the width of an
    // em; the 12 above is a placeholder.
    f->emsized = true;
    jfont_set_font_size(f, object_attr_getfloat(box, gensym("fontsize")));
    return f;
}
