// Kel's look-and-feel and the recolouring of icon drawings.
#include "ui/widgets/look/kel_lookandfeel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/jgraphics_juce.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_fill_juce.h"
#include "ui/view/kel_uievent.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/interface/kel_interface.h"

namespace {

// Falls back to DejaVu Sans when there is no system font symbol or its name is empty, so callers
// get a usable family name either way.
juce::String systemFontName() {
    t_symbol* s = systemfontsym();
    return s && s->s_name[0] ? juce::String::fromUTF8(s->s_name) : juce::String("DejaVu Sans");
}

juce::Font systemFont(float size, bool bold) { return kelgfx::makeFont(systemFontName(), false, bold, size); }

// Declared ahead because the constructor and destructor use the list, while its definition sits
// with the theme-following code further down in the same unnamed namespace.
std::vector<KelLookAndFeel*>& looks();

// Where a header cell's name ends: its width less the margin, and less the sort triangle
// in the sorted column.
float headerTextEnd(int width, int height, bool sorted) {
    // For a cell 100 wide and 20 high the name may run to 94. When sorted, 1.25 * 0.3 * 20 = 7.5
    // is taken off, giving 86.5: the triangle is 6 wide and the other 1.5 is a gap after it.
    // Measuring and painting both call this, so the size found and the room used agree.
    float end = (float)width - 6;
    return sorted ? end - 1.25f * 0.3f * height : end;
}

// Names the property on the header component that carries the shared font height from the
// background painting to the painting of the columns.
const juce::Identifier& headerFontHeightKey() {
    static const juce::Identifier key("kelHeaderFontHeight");
    return key;
}

} // namespace

// The second argument is both the starting value and the output: it is handed to the colour table
// by address and then returned, which is how a caller supplies its own default.
juce::Colour KelLookAndFeel::themeColour(const char* name, juce::Colour colour) {
    jcolor_getjucecolor(gensym(name), &colour);
    return colour;
}

// Sets the pop-up colours and joins the list that theme changes are sent to. Theme colours are not
// read here; until useThemeColours runs, followTheme ignores changes for this look.
KelLookAndFeel::KelLookAndFeel() {
    setColour(juce::PopupMenu::headerTextColourId, juce::Colours::grey);
    setColour(juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
    setColour(kKelPopupBackgroundColourId, juce::Colour::fromFloatRGBA(198 / 255.0f, 198 / 255.0f, 198 / 255.0f, 0.95f));
    looks().push_back(this);
}

// Leaving the list is required: colourChanged and the theme round call through these pointers
// without any other check that the look still exists.
KelLookAndFeel::~KelLookAndFeel() {
    auto& all = looks();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

// ---- fonts ----

juce::Font KelLookAndFeel::getPopupMenuFont() { return systemFont(14, true); }
juce::Font KelLookAndFeel::getTooltipFont() { return systemFont(13, false); }

// The literal family name "Sans Serif" is replaced by the toolkit's default sans serif family,
// keeping height and style. Other names go to the base class unchanged.
juce::Typeface::Ptr KelLookAndFeel::getTypefaceForFont(const juce::Font& font) {
    if (font.getTypefaceName() == "Sans Serif") {
        juce::Font f(juce::Font::getDefaultSansSerifFontName(), font.getHeight(), font.getStyleFlags());
        return juce::Typeface::createSystemTypefaceFor(f);
    }
    return juce::LookAndFeel_V1::getTypefaceForFont(font);
}

// ---- buttons ----

void createRoundedPath(juce::Path& path, float x, float y, float w, float h, float r, bool tl, bool tr, bool bl,
                       bool br) {
    // The outline runs clockwise from the top left. Arc angles count clockwise from twelve
    // o'clock, so the corners take the quarters 0 to 90, 90 to 180, 180 to 270 and 270 to 360
    // degrees in turn. Each line stops exactly where its arc begins, and the path ends at its
    // starting point, with tl or without.
    const float half = juce::MathConstants<float>::halfPi;
    path.startNewSubPath(tl ? x + r : x, y);
    if (tr) {
        path.lineTo(x + w - r, y);
        path.addCentredArc(x + w - r, y + r, r, r, 0, 0, half);
    } else {
        path.lineTo(x + w, y);
    }
    if (br) {
        path.lineTo(x + w, y + h - r);
        path.addCentredArc(x + w - r, y + h - r, r, r, 0, half, 2 * half);
    } else {
        path.lineTo(x + w, y + h);
    }
    if (bl) {
        path.lineTo(x + r, y + h);
        path.addCentredArc(x + r, y + h - r, r, r, 0, 2 * half, 3 * half);
    } else {
        path.lineTo(x, y + h);
    }
    if (tl) {
        path.lineTo(x, y + r);
        path.addCentredArc(x + r, y + r, r, r, 0, 3 * half, 4 * half);
    } else {
        path.lineTo(x, y);
    }
    path.closeSubPath();
}

void KelLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& b, const juce::Colour&, bool over, bool) {
    // A button whose top component is not a TopLevelWindow gives null here and is drawn as if its
    // window were inactive.
    juce::TopLevelWindow* top = dynamic_cast<juce::TopLevelWindow*>(b.getTopLevelComponent());
    bool active = top && top->isActiveWindow();
    // The hover outline is 2 thick instead of 1, so it is moved in by a further half pixel to keep
    // the outer edge in place. A button 100 by 25 without neighbours gets the outline 0.5, 2.5, 99
    // by 20 normally and 1, 3, 98 by 19 under the mouse.
    float d = over ? 0.5f : 0.0f;
    float x = 0.5f + d, y = 2.5f + d;
    float h = (float)b.getHeight() - 2 * (2.5f + d);
    // With a neighbour on the right the outline is one pixel wider, which pushes its right edge to
    // or past the button's bounds. The neighbour's left edge then serves as the dividing line
    // instead of two lines side by side.
    float w = (float)b.getWidth() - 2 * d - (b.isConnectedOnRight() ? 0.0f : 1.0f);
    juce::Path p;
    bool left = !b.isConnectedOnLeft(), right = !b.isConnectedOnRight();
    // Corners are rounded on the free sides alone, so a row of connected buttons reads as one
    // capsule. The radius of 0.43 of the height stays below half, leaving a short straight piece
    // at the ends.
    createRoundedPath(p, x, y, w, h, 0.43f * h, left, right, left, right);
    // Being disabled takes precedence over being in an inactive window: the alpha is then 0.5
    // whatever the window's state.
    juce::Colour c = themeColour("kelwindow_posttext");
    if (!b.isEnabled())
        c = c.withAlpha(0.5f);
    else if (!active)
        c = c.withAlpha(0.85f);
    g.setColour(c);
    g.strokePath(p, juce::PathStrokeType(over ? 2.0f : 1.0f));
}

void KelLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& b, bool over, bool down) {
    juce::Colour c = themeColour("kelwindow_posttext");
    if (over && b.isEnabled()) c = c.brighter(0.1f);
    // The base class takes the text colour from the button itself, so the theme colour is written
    // there before each drawing. A text colour set on a button by other code is therefore
    // overwritten at its next paint.
    b.setColour(juce::TextButton::textColourOffId, c);
    b.setColour(juce::TextButton::textColourOnId, c);
    juce::LookAndFeel_V1::drawButtonText(g, b, over, down);
}

// ---- pop-up menus ----

int KelLookAndFeel::getMenuWindowFlags() {
    // The rounded background leaves its corners unpainted, so the menu window must be able to show
    // what is behind it. Style 2 is a plain outlined rectangle and goes without the shadow.
    int flags = (int)0x80000000u;   // semi-transparent
    if (menuStyle != 2) flags |= juce::ComponentPeer::windowHasDropShadow;
    return flags;
}

void KelLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height) {
    // The fill comes from this project's own colour id, because the toolkit's menu background
    // colour is set fully transparent in the constructor.
    g.setColour(findColour(kKelPopupBackgroundColourId));
    if (menuStyle == 2) {
        g.fillRect(0, 0, width, height);
        g.setColour(findColour(juce::PopupMenu::textColourId));
        g.drawRect(0, 0, width, height, 1);
    } else {
        g.fillRoundedRectangle(0, 0, (float)width, (float)height, 3.0f);
    }
}

void KelLookAndFeel::getIdealPopupMenuItemSize(const juce::String& text, bool separator, int standardHeight,
                                               int& idealWidth, int& idealHeight) {
    // A separator takes half a standard row, or 10 when no standard height is given: a standard
    // height of 22 gives 11.
    if (separator) {
        idealWidth = 50;
        idealHeight = standardHeight < 1 ? 10 : standardHeight / 2;
        return;
    }
    // Sizes count in the font's point size, as the fonts are given.
    juce::Font font = getPopupMenuFont();
    // Without a standard height the row grows from the font. With one, the row is fixed and the
    // font is capped instead: a height of 18 allows at most 18 / 1.5 = 12 points.
    if (standardHeight < 1) {
        idealHeight = juce::roundToInt(font.getHeightInPoints() * itemHeightFactor);
    } else {
        idealHeight = standardHeight;
        if (font.getHeightInPoints() > standardHeight / 1.5f) font = font.withPointHeight(standardHeight / 1.5f);
    }
    // A leftMargin of zero means that the row height serves as the margin. It is counted on both
    // sides of the text, and drawPopupMenuItem applies the same rule to place the text.
    int margin = leftMargin ? leftMargin : idealHeight;
    idealWidth = 2 * margin + font.getStringWidth(text);
}

void KelLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool separator,
                                       bool active, bool highlighted, bool ticked, bool hasSubMenu,
                                       const juce::String& text, const juce::String& shortcut,
                                       const juce::Drawable* icon, const juce::Colour* textColour) {
    const float w = (float)area.getWidth(), h = (float)area.getHeight();
    const int m = leftMargin ? leftMargin : area.getHeight();
    // Separators are a faint dark line with a faint light one a pixel below, which reads as a
    // groove on various backgrounds. Nothing else of the item is drawn.
    if (separator) {
        g.setColour(juce::Colour(0x33000000));
        g.drawLine(5.5f, h / 2, w - 5.5f, h / 2);
        g.setColour(juce::Colour(0x66ffffff));
        g.drawLine(5.5f, h / 2 + 1, w - 5.5f, h / 2 + 1);
        return;
    }
    // A text colour passed by the caller counts only if it is not fully transparent. The highlight
    // below overrides it, and a disabled item is not highlighted even under the mouse.
    juce::Colour colour = textColour && !textColour->isTransparent() ? *textColour : findColour(juce::PopupMenu::textColourId);
    if (highlighted && active) {
        g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect(1, 1, area.getWidth() - 2, area.getHeight() - 2);
        colour = findColour(juce::PopupMenu::highlightedTextColourId);
    }
    // A disabled item is fainter, yet still reads on a light or a dark menu (4.5:1 or better).
    if (!active) colour = colour.withMultipliedAlpha(0.6f);
    g.setColour(colour);
    juce::Font font = getPopupMenuFont();
    // The cap follows the height actually given: a row 13 high limits the font to 10 points.
    if (font.getHeightInPoints() > h / 1.3f) font = font.withPointHeight(h / 1.3f);
    g.setFont(font);
    if (icon) {
        // The icon is recoloured to the item's final text colour, so it follows the highlighted
        // and disabled states. The work is done on a copy because the menu's own drawable is const
        // and is needed again in other states.
        DrawableRemapper remap(icon);
        remap.setSingleMapColor(colour);
        if (std::unique_ptr<juce::Drawable> copy = remap.createRemappedCopy()) {
            float x = menuStyle == 2 ? (float)m : 2.0f;
            copy->drawWithin(g, {x, 2, h - 4, h - 4},
                             juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        }
    } else if (ticked && menuStyle != 2) {
        // An item with an icon shows no tick, nor does any item in style 2. The tick is fitted in
        // proportion into a box as tall as the font's ascent, centred on the row and lying within
        // the left margin.
        float a = font.getAscent();
        juce::Path tick = getTickShape(1.0f);
        g.fillPath(tick, tick.getTransformToScaleToFit(2, h / 2 - a / 2, (float)m - 4, a, true));
    }
    g.drawFittedText(text, m, 0, area.getWidth() - 4 - m, area.getHeight(), juce::Justification::centredLeft, 1);
    if (shortcut.isNotEmpty()) {
        // The shortcut is three quarters of the text height and right aligned so that it ends 8
        // before the row's right edge.
        juce::Font small = font.withHeight(font.getHeight() * 0.75f).withHorizontalScale(0.95f);
        g.setFont(small);
        g.drawText(shortcut, m, 0, area.getWidth() - 8 - m, area.getHeight(), juce::Justification::centredRight, true);
    }
    if (hasSubMenu) {
        float s = 0.6f * font.getAscent();
        // In a row 20 high the arrow starts 12 from the right edge. It is filled with the colour
        // still set for the text.
        float x = w - 0.6f * h;
        juce::Path arrow;
        arrow.addTriangle(x, h / 2 - s / 2, x, h / 2 + s / 2, x + 0.6f * s, h / 2);
        g.fillPath(arrow);
    }
}

// ---- scroll bars ----

void KelLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int, int, bool vertical,
                                   int thumbStart, int thumbSize, bool over, bool down) {
    bool fading = bar.autoHides();
    // A bar that hides itself has a slightly thinner thumb set closer to the edge than a permanent
    // one.
    float thick = fading ? 7.0f : 8.0f, inset = fading ? 2.0f : 4.0f;
    if (thumbSize <= 0) return;
    // The thumb is shortened by 4 at both ends along its travel: a thumb of 60 starting at 10 is
    // painted from 14 to 66. Across the bar the fixed thickness is used, not the bar's own.
    juce::Rectangle<float> thumb = vertical
                                       ? juce::Rectangle<float>((float)x + inset, (float)thumbStart + 4, thick, (float)thumbSize - 8)
                                       : juce::Rectangle<float>((float)thumbStart + 4, (float)y + inset, (float)thumbSize - 8, thick);
    if (fading) {
        g.setColour(themeColour(over || down ? "scrollbar_fading_mouseover" : "scrollbar_fading_nonmouseover"));
        g.fillRoundedRectangle(thumb, 4.0f);
        g.setColour(juce::Colours::white.withAlpha(0.92f));
        g.drawRoundedRectangle(thumb, 4.0f, 0.4f);
    } else if (bar.getRangeLimit().getLength() > bar.getCurrentRangeSize()) {
        // A permanent bar shows its thumb only while the whole range is longer than the visible
        // part; otherwise there is nothing to scroll and the track stays empty.
        g.setColour(juce::Colour::greyLevel((over || down ? 125 : 193) / 255.0f));
        g.fillRoundedRectangle(thumb, 4.0f);
    }
}

// ---- tabs ----

int kel_tab_best_width(const juce::String& name) {
    // Surrounding blanks are not counted, matching the trimmed text that is painted. Names of two
    // or more characters get at least 60, so a text of 20 gives 60 and not 50, while a single
    // character may have a narrower tab.
    juce::String trimmed = name.trim();
    juce::Font font = kelgfx::makeFont("Lucida Grande", false, true, 13.6f);
    int w = font.getStringWidth(trimmed) + 30;
    if (trimmed.length() >= 2) w = std::max(w, 60);
    return w;
}

int KelLookAndFeel::getTabButtonBestWidth(juce::TabBarButton& b, int) { return kel_tab_best_width(b.getButtonText()); }

void KelLookAndFeel::createTabButtonShape(juce::TabBarButton& b, juce::Path& p, bool, bool) {
    p.addRectangle(0, 0, (float)b.getWidth(), (float)b.getHeight());
}

void KelLookAndFeel::fillTabButtonShape(juce::TabBarButton& b, juce::Graphics& g, const juce::Path& shape, bool, bool) {
    bool front = b.isFrontTab();
    juce::Rectangle<float> r = shape.getBounds();
    g.setColour(themeColour(front ? "patcher_active_tab" : "patcher_inactive_tab"));
    g.fillPath(shape);
    g.setColour(themeColour("patcher_tab_top_line"));
    // The top line sits one pixel below the tab's upper edge. Back tabs also get a divider at the
    // right that stops short of both ends: 3 to 21 on a tab 24 high. The bottom line comes last.
    g.fillRect(r.getX(), r.getY() + 1, r.getWidth(), 1.0f);
    if (!front) g.fillRect(r.getRight() - 1, r.getY() + 3, 1.0f, r.getHeight() - 6);
    g.setColour(themeColour("patcher_tab_bottom_line"));
    g.fillRect(r.getX(), r.getY() + r.getHeight() - 1, r.getWidth(), 1.0f);
}

void KelLookAndFeel::drawTabButtonText(juce::TabBarButton& b, juce::Graphics& g, bool over, bool down) {
    bool vertical = b.getTabbedButtonBar().isVertical();
    // Length runs along the reading direction and depth across it, so one drawing call below
    // serves horizontal and vertical bars.
    float length = (float)(vertical ? b.getHeight() : b.getWidth());
    float depth = (float)(vertical ? b.getWidth() : b.getHeight());
    juce::Font font = systemFont(12.6f, true);
    if (b.hasKeyboardFocus(false)) font.setUnderline(true);
    bool front = b.isFrontTab();
    juce::Colour c = themeColour(front ? "patcher_tab_text_active" : "patcher_tab_text_inactive");
    if (over || down) c = c.brighter(0.37f);
    g.setColour(c);
    g.setFont(font);
    // Restores the graphics state on leaving, so the rotation does not reach whatever is drawn
    // afterwards.
    juce::Graphics::ScopedSaveState save(g);
    if (vertical) {
        // A quarter turn anticlockwise sends the point (x, y) to (y, -x); adding length to the
        // second value gives (y, length - x). The text thus starts at the bottom of the tab and
        // reads upwards, inside the component.
        g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi).translated(0, length));
    }
    // One line of text is allowed for each 12 of depth, with at least one: a depth of 30 allows
    // two lines, a depth of 10 still one.
    g.drawFittedText(b.getButtonText().trim(), 0, 0, (int)length, (int)depth, juce::Justification::centred,
                     std::max(1, (int)depth / 12));
}

// The path made first is the one filled, so a change of tab shape belongs in createTabButtonShape.
// The text goes last, on top of the fill and the lines.
void KelLookAndFeel::drawTabButton(juce::TabBarButton& b, juce::Graphics& g, bool over, bool down) {
    juce::Path shape;
    createTabButtonShape(b, shape, over, down);
    fillTabButtonShape(b, g, shape, over, down);
    drawTabButtonText(b, g, over, down);
}

// ---- table headers ----

void KelLookAndFeel::drawTableHeaderBackground(juce::Graphics& g, juce::TableHeaderComponent& h) {
    // The toolkit paints the background before the columns: their shared size is found once.
    h.getProperties().set(headerFontHeightKey(), headerFont(h).getHeight());
    g.setColour(themeColour("toolbar_background_active"));
    g.fillAll();
    g.setColour(juce::Colours::white.withAlpha(0.2f));
    g.fillRect(0, h.getHeight() - 1, h.getWidth(), 1);
    int x = 0;
    // Hidden columns are skipped, and x adds up the visible widths. Columns of 50 and 70 get
    // dividers at 49 and 119, which is the last pixel of each column.
    for (int i = 0; i < h.getNumColumns(true); ++i) {
        x += h.getColumnWidth(h.getColumnIdOfIndex(i, true));
        g.fillRect(x - 1, 0, 1, h.getHeight() - 1);
    }
}

juce::Font KelLookAndFeel::headerColumnFont(const juce::String& name, float room) {
    juce::Font f = systemFont(14, true);
    // Narrow columns ("On", "Action") would otherwise show a squeezed name or only its first letters.
    const float least = f.getHeight() * kMinHeaderFontScale;
    // Shrinks by half a unit at a time until the name fits. The std::max lands exactly on the
    // lower limit, which ends the loop even for a name that does not fit; drawFittedText then has
    // to squeeze or shorten it.
    while (f.getHeight() > least && f.getStringWidthFloat(name) > room)
        f.setHeight(std::max(least, f.getHeight() - 0.5f));
    return f;
}

// Finds the size that suits the most cramped visible column and uses it for the whole header, so
// the names look alike. Columns without a name have no say, and a header without names keeps the
// full size.
juce::Font KelLookAndFeel::headerFont(const juce::TableHeaderComponent& h) {
    juce::Font f = systemFont(14, true);
    for (int i = 0; i < h.getNumColumns(true); ++i) {
        int id = h.getColumnIdOfIndex(i, true);
        juce::String name = h.getColumnName(id);
        if (name.isEmpty()) continue;
        // The 8 is the left margin at which drawTableHeaderColumn starts the name. A column 60
        // wide and 20 high leaves 54 - 8 = 46, or 38.5 when it is the sorted one.
        float room = headerTextEnd(h.getColumnWidth(id), h.getHeight(), id == h.getSortColumnId()) - 8;
        juce::Font needed = headerColumnFont(name, room);
        if (needed.getHeight() < f.getHeight()) f = needed;
    }
    return f;
}

void KelLookAndFeel::drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent& header,
                                           const juce::String& name, int, int width, int height, bool, bool down,
                                           int flags) {
    // A pressed column is covered with the plain background colour, which also hides its divider.
    if (down) {
        g.setColour(themeColour("toolbar_background_active"));
        g.fillRect(0, 0, width, height);
    }
    float end = (float)width - 6;
    bool forwards = flags & juce::TableHeaderComponent::sortedForwards;
    bool backwards = flags & juce::TableHeaderComponent::sortedBackwards;
    if (forwards || backwards) {
        float t = 0.3f * height, x0 = headerTextEnd(width, height, true), f = forwards ? 0.4f : 0.6f;
        juce::Path tri;
        // At height 20 a forward sort has its base at y 12 and its tip at 8, so it points up. A
        // backward sort has its base at 8 and its tip at 12, so it points down.
        tri.addTriangle(x0, height - f * height, x0 + t / 2, f * height, x0 + t, height - f * height);
        g.setColour(themeColour("toolbar_enabled_on"));
        g.fillPath(tri);
        // The name now has to stop at the triangle's left edge.
        end = x0;
    }
    if (name.isNotEmpty()) {
        g.setColour(themeColour("kelwindow_posttext"));
        // The height stored by drawTableHeaderBackground saves measuring all the names again for
        // each column. If the property is absent, it is worked out on the spot with the same
        // result.
        const juce::var* shared = header.getProperties().getVarPointer(headerFontHeightKey());
        g.setFont(shared ? systemFont(14, true).withHeight((float)*shared) : headerFont(header));
        g.drawFittedText(name, 8, 0, (int)end - 8, height, juce::Justification::centredLeft, 1);
    }
}

// Builds the label with the slider's own colours as they are at this moment; later changes to the
// slider's colours do not reach it from here. The caller takes ownership of the returned label.
juce::Label* KelLookAndFeel::createSliderTextBox(juce::Slider& s) {
    auto* l = new juce::Label("n", "");
    l->setJustificationType(juce::Justification::centred);
    l->setFont(kelgfx::makeFont("Arial", false, false, 14));
    // In the bar styles the text lies over the bar itself. The label is therefore see-through, and
    // the editor used while typing is 70 percent opaque so that the bar still shows behind it.
    bool bar = s.getSliderStyle() == juce::Slider::LinearBar || s.getSliderStyle() == juce::Slider::LinearBarVertical;
    juce::Colour text = s.findColour(juce::Slider::textBoxTextColourId);
    juce::Colour outline = s.findColour(juce::Slider::textBoxOutlineColourId);
    juce::Colour back = s.findColour(juce::Slider::textBoxBackgroundColourId);
    l->setColour(juce::Label::textColourId, text);
    l->setColour(juce::Label::outlineColourId, outline);
    l->setColour(juce::Label::backgroundColourId, bar ? juce::Colours::transparentBlack : back);
    l->setColour(juce::TextEditor::textColourId, text);
    l->setColour(juce::TextEditor::outlineColourId, outline);
    l->setColour(juce::TextEditor::backgroundColourId, back.withAlpha(bar ? 0.7f : 1.0f));
    return l;
}

namespace {

// A toolkit colour made from a theme colour.
struct Role {
    int id;
    const char* name;
    float alpha;   // below 1: the theme colour made this translucent
};
// One theme name feeds many toolkit colours, so a change of one name can touch many rows. To make
// another toolkit colour follow the theme, add a row here; both the full reading and the single
// update walk this table.
const Role kRoles[] = {
    {juce::ResizableWindow::backgroundColourId, "inspector_background", 1},
    {juce::AlertWindow::backgroundColourId, "inspector_background", 1},
    {juce::AlertWindow::textColourId, "kelwindow_posttext", 1},
    {juce::AlertWindow::outlineColourId, "kelwindow_posttext", 0.3f},
    {juce::Label::textColourId, "kelwindow_posttext", 1},
    {juce::ToggleButton::textColourId, "kelwindow_posttext", 1},
    {juce::ToggleButton::tickColourId, "kelwindow_posttext", 1},
    {juce::ToggleButton::tickDisabledColourId, "kelwindow_posttext", 0.4f},
    {juce::TextEditor::backgroundColourId, "refbar_stripe2", 1},
    {juce::TextEditor::textColourId, "kelwindow_posttext", 1},
    {juce::TextEditor::highlightColourId, "inspector_selectedrow", 0.6f},
    {juce::TextEditor::highlightedTextColourId, "kelwindow_posttext", 1},
    {juce::TextEditor::outlineColourId, "kelwindow_posttext", 0.6f},
    {juce::TextEditor::focusedOutlineColourId, "inspector_selectedrow", 1},
    {juce::CaretComponent::caretColourId, "kelwindow_posttext", 1},
    {juce::ComboBox::backgroundColourId, "refbar_stripe2", 1},
    {juce::ComboBox::textColourId, "kelwindow_posttext", 1},
    {juce::ComboBox::outlineColourId, "kelwindow_posttext", 0.6f},
    {juce::ComboBox::arrowColourId, "kelwindow_posttext", 1},
    {juce::ComboBox::buttonColourId, "refbar_stripe2", 1},
    {juce::ListBox::backgroundColourId, "inspector_background", 1},
    {juce::ListBox::textColourId, "kelwindow_posttext", 1},
    {juce::ListBox::outlineColourId, "kelwindow_posttext", 0.6f},
    {juce::TreeView::backgroundColourId, "inspector_background", 1},
    {juce::TreeView::linesColourId, "kelwindow_posttext", 0.4f},
    {juce::DirectoryContentsDisplayComponent::textColourId, "kelwindow_posttext", 1},
    {juce::DirectoryContentsDisplayComponent::highlightColourId, "inspector_selectedrow", 1},
    {juce::DirectoryContentsDisplayComponent::highlightedTextColourId, "kelwindow_posttext", 1},
    {juce::FileBrowserComponent::currentPathBoxBackgroundColourId, "refbar_stripe2", 1},
    {juce::FileBrowserComponent::currentPathBoxTextColourId, "kelwindow_posttext", 1},
    {juce::FileBrowserComponent::currentPathBoxArrowColourId, "kelwindow_posttext", 1},
    {juce::FileBrowserComponent::filenameBoxBackgroundColourId, "refbar_stripe2", 1},
    {juce::FileBrowserComponent::filenameBoxTextColourId, "kelwindow_posttext", 1},
    {juce::FileChooserDialogBox::titleTextColourId, "kelwindow_posttext", 1},
    {juce::TooltipWindow::backgroundColourId, "inspector_background", 1},
    {juce::TooltipWindow::textColourId, "kelwindow_posttext", 1},
    {juce::TooltipWindow::outlineColourId, "kelwindow_posttext", 0.3f},
};

// Counts the theme colours actually read into a look by readRole; names missing from the table do
// not count.
long s_lookups = 0;

// Never destroyed: looks and widgets may go at exit in any order.
std::vector<KelLookAndFeel*>& looks() {
    static auto* v = new std::vector<KelLookAndFeel*>();
    return *v;
}
std::vector<ThemeFollower*>& followers() {
    static auto* v = new std::vector<ThemeFollower*>();
    return *v;
}

// Changes heard off the message thread, and the widgets' own copies, are brought up to the
// table once per round of the message loop, however many colours a theme changed.
struct ThemeRound : juce::AsyncUpdater {
    // Atomic because it is set from other threads and taken on the message thread.
    std::atomic<bool> looksStale{false};
    void handleAsyncUpdate() override {
        KEL_UI_EVENT(Async);
        // The flag is cleared before the reading starts. A change that arrives during the loop
        // sets it again and asks for another round, so it is not lost. The looks come before the
        // followers, whose callbacks may read colours from them.
        if (looksStale.exchange(false))
            for (KelLookAndFeel* look : looks()) look->useThemeColours();
        std::vector<ThemeFollower*> now = followers();   // one may go as another repaints
        for (ThemeFollower* f : now)
            if (std::find(followers().begin(), followers().end(), f) != followers().end()) f->applyNow();
        // Widgets that read the look's colours as they paint show the change too.
        juce::Desktop& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i) desktop.getComponent(i)->repaint();
    }
};
ThemeRound& themeRound() {
    static auto* r = new ThemeRound();
    return *r;
}

void colourChanged(t_symbol* id) {
    juce::MessageManager* mm = juce::MessageManager::getInstanceWithoutCreating();
    // Without a message manager there is no loop to run a round in, so the looks are updated
    // directly and neither followers nor windows are notified.
    if (!mm) {
        for (KelLookAndFeel* look : looks()) look->followTheme(id);
        return;
    }
    // On the message thread the looks take the one changed name at once, so code that runs next
    // sees the new colour. Followers and repainting wait for the round, and repeated triggers
    // before it runs merge into one.
    if (mm->isThisTheMessageThread()) {
        for (KelLookAndFeel* look : looks()) look->followTheme(id);
    } else {
        // The looks belong to the message thread, so another thread leaves just a mark. It must be
        // set before the trigger below, or the round could run without seeing it.
        themeRound().looksStale = true;
    }
    themeRound().triggerAsyncUpdate();
}

// The object header has to come first, as the object system treats a pointer to this struct as a
// pointer to a t_object.
struct ThemeWatch {
    t_object ob;
};
void* themewatch_notify(ThemeWatch*, t_symbol*, t_symbol* msg, void*, void* data) {
    // A notification without a message but with data is taken as a colour change, the data being
    // the symbol of the colour's name. Other notifications are ignored.
    if (!msg && data) colourChanged((t_symbol*)data);
    return nullptr;
}

// The looks hear the colour table from their first reading of it on.
void watchColourTable() {
    // Set once the attachment has succeeded. If the colour table does not exist yet, it stays
    // false and the next caller tries again; afterwards the call costs one test.
    static bool attached = false;
    if (attached) return;
    t_object* table = jcolor_gettable();
    if (!table) return;
    t_class* c = class_new("kel_themewatch", nullptr, nullptr, sizeof(ThemeWatch), nullptr, 0);
    class_addmethod(c, (method)themewatch_notify, "notify", A_CANT, 0);
    class_register(gensym("nobox"), c);
    if (auto* w = (ThemeWatch*)object_alloc(c)) attached = object_attach_byptr(w, table) == KEL_ERR_NONE;
}

} // namespace

// An unknown name leaves the toolkit's colour as it was: made translucent again, it
// would fade at every reading.
static bool readRole(KelLookAndFeel& look, const Role& r) {
    t_symbol* name = gensym(r.name);
    if (!jcolor_lookup(name)) return false;
    ++s_lookups;
    juce::Colour c;
    jcolor_getjucecolor(name, &c);
    // The alpha is multiplied, not replaced: a theme colour that is already half transparent comes
    // out at 0.3 for a role of 0.6.
    look.setColour(r.id, r.alpha < 1 ? c.withMultipliedAlpha(r.alpha) : c);
    return true;
}

// Reads the whole table of roles and switches this look to following the theme. Calling it again
// is harmless, because each reading starts from the theme colour and not from the one set before.
void KelLookAndFeel::useThemeColours() {
    themed = true;
    watchColourTable();
    for (const Role& r : kRoles) readRole(*this, r);
}

void KelLookAndFeel::followTheme(t_symbol* id) {
    // A look that has not taken on the theme keeps its own colours, so a change of theme must not
    // colour it in part.
    if (!themed || !id) return;
    // The loop goes on after a match because a name such as kelwindow_posttext stands in many
    // rows, some with another alpha.
    for (const Role& r : kRoles)
        if (!std::strcmp(r.name, id->s_name)) readRole(*this, r);
}

long KelLookAndFeel::themeLookups() { return s_lookups; }

// Runs the callback once straight away, so the owner starts with current colours and needs no
// first call of its own. The owner is held by reference and must outlive this object, which suits
// a member of the owner. What the callback uses must be ready before this is constructed.
ThemeFollower::ThemeFollower(juce::Component& o, std::function<void()> a) : owner(o), apply(std::move(a)) {
    watchColourTable();
    followers().push_back(this);
    if (apply) apply();
}

// A theme round works through a copy of the list and looks each entry up in the real one before
// calling it. Removal here is what keeps a follower that goes during a round from being called.
ThemeFollower::~ThemeFollower() {
    auto& all = followers();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

// The repaint follows even without a callback, for owners that look colours up while painting.
void ThemeFollower::applyNow() {
    if (apply) apply();
    owner.repaint();
}

// Runs a waiting round now rather than at the next turn of the message loop, and does nothing when
// none is waiting. It belongs on the message thread.
void kel_theme_followers_update() { themeRound().handleUpdateNowIfNeeded(); }

void KelLookAndFeel::fillResizableWindowBackground(juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border,
                                                   juce::ResizableWindow& window) {
    // The base class fills the window with a colour looked up in this look, so the theme has to be
    // in place first.
    ensureThemed();
    juce::LookAndFeel_V1::fillResizableWindowBackground(g, w, h, border, window);
}

// The toolkit's arrow is a dark grey, lost on the theme's dark window.
void KelLookAndFeel::drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File&,
                                        const juce::String& filename, juce::Image* icon, const juce::String& size,
                                        const juce::String& time, bool isDirectory, bool isSelected, int,
                                        juce::DirectoryContentsDisplayComponent& list) {
    KEL_UI_EVENT(Paint);
    // The list's interface is not a Component itself, so the cast finds the widget behind it.
    // Colours set on that widget win over the look's; if the cast fails, the look's own are used.
    auto* c = dynamic_cast<juce::Component*>(&list);
    auto colour = [&](int id) { return c ? c->findColour(id) : findColour(id); };
    if (isSelected) g.fillAll(colour(juce::DirectoryContentsDisplayComponent::highlightColourId));
    // A row 20 high has a square icon of 16 and its text starting at 24.
    const int iconSide = height - 4, textX = iconSide + 8;
    juce::Rectangle<float> iconArea(2.0f, 2.0f, (float)iconSide, (float)iconSide);
    // The file's own icon comes first, then the standard folder or document picture. With neither,
    // the space stays empty and the text keeps its place.
    if (icon && icon->isValid()) {
        g.drawImage(*icon, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    } else if (const juce::Drawable* d = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage()) {
        d->drawWithin(g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    }
    g.setColour(colour(isSelected ? juce::DirectoryContentsDisplayComponent::highlightedTextColourId
                                  : juce::DirectoryContentsDisplayComponent::textColourId));
    // Wide rows show the size and the date at the right, smaller, in the same colour.
    const bool details = width > 450 && !isDirectory;
    // At a width of 500 the name ends before 350, the size is right aligned to end at 392, and the
    // date takes 400 to 492. Without details sizeX is the full width, so a folder or a narrow row
    // gives the name the whole row.
    const int sizeX = details ? juce::roundToInt((float)width * 0.7f) : width, dateX = juce::roundToInt((float)width * 0.8f);
    g.setFont((float)height * 0.7f);
    g.drawFittedText(filename, textX, 0, sizeX - textX - 4, height, juce::Justification::centredLeft, 1);
    if (!details) return;
    g.setFont((float)height * 0.5f);
    g.drawFittedText(size, sizeX, 0, dateX - sizeX - 8, height, juce::Justification::centredRight, 1);
    g.drawFittedText(time, dateX, 0, width - 8 - dateX, height, juce::Justification::centredRight, 1);
}

juce::Button* KelLookAndFeel::createFileBrowserGoUpButton() {
    auto* up = new juce::DrawableButton("up", juce::DrawableButton::ImageOnButtonBackground);
    juce::Path arrow;
    // The arrow points from the bottom to the top of a 100 by 100 square: a shaft 40 wide and a
    // head 100 wide and 50 long. The button scales it, so just the proportions matter.
    arrow.addArrow({50.0f, 100.0f, 50.0f, 0.0f}, 40.0f, 100.0f, 50.0f);
    juce::DrawablePath image;
    image.setFill(themeColour("kelwindow_posttext", juce::Colours::black.withAlpha(0.4f)));
    image.setPath(arrow);
    // The button makes its own copy of the drawable, so the local image may go out of scope. The
    // colour is fixed in that copy when the button is made.
    up->setImages(&image);
    return up;
}

// A tip can show before any window painted its background.
void KelLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) {
    ensureThemed();
    juce::LookAndFeel_V1::drawTooltip(g, text, width, height);
}

juce::Font KelLookAndFeel::getAlertWindowTitleFont() {
    // The fonts are asked for while an alert is being put together, which makes this a place to
    // load the theme ahead of its painting.
    ensureThemed();
    return juce::LookAndFeel_V1::getAlertWindowTitleFont();
}

juce::Font KelLookAndFeel::getAlertWindowMessageFont() {
    ensureThemed();
    return juce::LookAndFeel_V1::getAlertWindowMessageFont();
}

void KelLookAndFeel::drawResizableWindowBorder(juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border,
                                               juce::ResizableWindow&) {
    // A stroke lies half on either side of its path, so the path is moved in by half the
    // thickness. With a top border of 4 it starts at 2 and the stroke covers 0 to 4. The top
    // border sets the thickness on all four sides.
    float t = (float)border.getTop();
    g.setColour(juce::Colours::darkgrey);
    g.drawRoundedRectangle(0.5f * t, 0.5f * t, (float)w - t, (float)h - t, 15.0f, t);
}

// ---- toolbars, bars ----

void KelLookAndFeel::paintBarBackground(juce::Graphics& g, int width, int height) {
    // Uses the same theme colours and line positions as a back tab in fillTabButtonShape, so bars
    // and tabs join without a visible step.
    g.setColour(themeColour("patcher_inactive_tab"));
    g.fillRect(0, 0, width, height);
    g.setColour(themeColour("patcher_tab_top_line"));
    g.fillRect(0, 1, width, 1);
    g.setColour(themeColour("patcher_tab_bottom_line"));
    g.fillRect(0, height - 1, width, 1);
}

void KelLookAndFeel::paintToolbarBackground(juce::Graphics& g, int width, int height, juce::Toolbar&) {
    paintBarBackground(g, width, height);
}

juce::Button* KelLookAndFeel::createToolbarMissingItemsButton(juce::Toolbar&) {
    auto* b = new DummyButton("DummyToolbarMissingItemsButton");
    // The placeholder must not become a stop when the user moves through the controls by keyboard.
    b->setWantsKeyboardFocus(false);
    return b;
}

void KelLookAndFeel::drawDisclosureTriangle(juce::Graphics& g, juce::Colour colour, int height, bool open) {
    // With a height of 20 the middle is 10. Open, the triangle points down from y 6 to 14; closed,
    // it points right from x 10 to 17. Both end before 23, where paintSectionHeader starts its
    // title.
    float c = height / 2.0f;
    juce::Path p;
    if (open)
        p.addTriangle(9, c - 4, 13.5f, c + 4, 18, c - 4);
    else
        p.addTriangle(10, c - 4.5f, 17, c, 10, c + 4.5f);
    g.setColour(colour);
    g.fillPath(p);
}

// The caller must set the row's background colour on the graphics context beforehand. The
// selection flags are not used, so a selected row differs only through that colour.
void KelLookAndFeel::paintRowItem(juce::Graphics& g, int width, int height, bool, bool, const juce::Font& font,
                                  const juce::Image* icon, const juce::Image* icon2, const juce::String& title,
                                  const juce::String& detail, bool dash) {
    g.fillRect(0, 0, width, height);   // in the caller's colour
    g.setColour(themeColour("kelwindow_posttext"));
    // The title starts at 36, past the first icon's column at 18, and that column stays reserved
    // when there is no icon. A second icon takes 36 and moves the title to 54.
    int x = 36;
    if (icon && icon->isValid()) g.drawImageAt(*icon, 18, 4);
    if (icon2) {
        g.drawImageAt(*icon2, 36, 4);
        x = 54;
    }
    if (x >= width) return;
    juce::Font bold = font.boldened();
    g.setFont(bold);
    g.drawText(title, x, 0, width - x, height, juce::Justification::centredLeft, true);
    // Measured in the bold font the title was drawn with, so that the detail follows directly
    // after it. A title that fills the row leaves no room and the detail is dropped.
    int end = x + bold.getStringWidth(title);
    if (end < width && detail.isNotEmpty()) {
        g.setFont(font);
        g.drawText((dash ? " - " : " ") + detail, end, 0, width - end, height, juce::Justification::centredLeft, true);
    }
}

void KelLookAndFeel::fillHeaderBackground(juce::Graphics& g, int width, int height, bool selected, bool bottomLine) {
    // Darkens a colour for the selected state, so the gradient and the lines change together.
    auto c = [selected](int r, int gr, int b) {
        juce::Colour col((juce::uint8)r, (juce::uint8)gr, (juce::uint8)b);
        return selected ? col.darker(0.4f) : col;
    };
    juce::ColourGradient grad(c(236, 237, 250), 0, 0, c(189, 192, 212), 0, (float)height - 1, false);
    // The two stops at 0.5 and 0.51 lie so close that the shading jumps halfway down, giving the
    // header a glossy edge instead of one smooth run.
    grad.addColour(0.5, c(225, 228, 243));
    grad.addColour(0.51, c(219, 221, 239));
    g.setGradientFill(grad);
    g.fillRect(0, 0, width, height);
    g.setColour(c(153, 153, 153));
    g.fillRect(0, 0, width, 1);
    if (bottomLine) g.fillRect(0, height - 1, width, 1);
}

void KelLookAndFeel::paintSectionHeader(juce::Graphics& g, int width, int height, bool selected,
                                        const juce::String& title, bool triangle, bool open, const juce::Font& font,
                                        const juce::String& right, bool bottomLine) {
    fillHeaderBackground(g, width, height, selected, bottomLine);
    juce::Colour c = themeColour(selected ? "toolbar_enabled_off" : "toolbar_disabled_active");
    int x = 4;
    if (triangle) {
        drawDisclosureTriangle(g, c, height, open);
        x = 23;
    }
    g.setColour(c);
    g.setFont(font);
    g.drawText(title, x, 0, width - x, height, juce::Justification::centredLeft, true);
    if (open && right.isNotEmpty()) {
        // The text at the right appears in open sections and gives way to the title. At a width of
        // 200 a text of 40 starts at 155; a title of 60 starting at 23 ends at 83, so both fit.
        int rw = font.getStringWidth(right);
        int rx = width - 5 - rw;
        if (x + font.getStringWidth(title) < rx) g.drawText(right, rx, 0, width - rx, height, juce::Justification::centredLeft, false);
    }
}

// ---- caret ----

juce::CaretComponent* KelLookAndFeel::createCaretComponent(juce::Component* owner) { return new KelCaretComponent(owner); }

void KelCaretComponent::setCaretPosition(const juce::Rectangle<int>& area) {
    // A text editor places its caret on every move and on focus gained and lost.
    setVisible(shown());
    setBounds(area.withWidth(1));
    if (focused()) blink.startTimer(380);
    else blink.stopTimer();
}

void KelCaretComponent::Blink::timerCallback() {
    KEL_UI_EVENT(Async);
    // Focus may have gone without the caret being placed again, so the timer checks for itself,
    // hides the caret and stops.
    if (!caret.focused()) {
        stopTimer();
        caret.setVisible(false);
        return;
    }
    // Flips the visibility at each tick, but a caret that should not be shown stays hidden.
    caret.setVisible(caret.shown() && !caret.isVisible());
}

KelLookAndFeel& kel_lookandfeel() {
    static KelLookAndFeel* lf = new KelLookAndFeel();   // lives as long as the toolkit
    return *lf;
}

// ---- drawable recolouring ----

namespace {

// The key is the colour as eight hex digits with alpha first, so opaque red is "ffff0000". Alpha
// is part of it: the same red at another opacity is a different key and does not match.
t_symbol* keyOf(juce::Colour c) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", (unsigned)c.getARGB());
    return gensym(text);
}

} // namespace

// The drawable is borrowed, not copied, and must live until the last createRemappedCopy. The table
// belongs to this object and is freed in the destructor.
DrawableRemapper::DrawableRemapper(const juce::Drawable* drawable) : source(drawable), map(hashtab_new(0)) {}

DrawableRemapper::~DrawableRemapper() { object_free(map); }

// From here on the single colour takes precedence over the map for fills that are not fully
// transparent. The mode stays on; clear() empties the map and leaves it alone.
void DrawableRemapper::setSingleMapColor(juce::Colour colour) {
    singleMode = true;
    singleColour = colour;
}

// Packs a plain colour into the same kind of description that setMapDictionary takes, so the
// lookup needs one form for colours and gradients alike. Ownership of the dictionary passes on
// with the call.
void DrawableRemapper::setMapColor(juce::Colour from, juce::Colour to) {
    t_dictionary* d = dictionary_new();
    t_jrgba c = jrgba_from_juce_color(to);
    t_atom atoms[4];
    jrgba_to_atoms(&c, atoms);
    dictionary_appendatoms(d, gensym("color"), 4, atoms);
    dictionary_appendsym(d, gensym("type"), gensym("color"));
    setMapDictionary(from, d, 0, 0);
}

// Takes over the description: the caller must not free it or store it under a second colour. A
// second call for the same colour replaces the first.
void DrawableRemapper::setMapDictionary(juce::Colour from, t_dictionary* description, double, double) {
    hashtab_store(map, keyOf(from), (t_object*)description);   // the table frees what it replaces
}

void DrawableRemapper::clear() { hashtab_clear(map); }

// Gives null when there is no source or it cannot be copied, so callers must test the result. The
// source itself is left untouched and can be recoloured again with another setting.
std::unique_ptr<juce::Drawable> DrawableRemapper::createRemappedCopy() const {
    if (!source) return nullptr;
    std::unique_ptr<juce::Drawable> copy = source->createCopy();
    if (copy) remapInternal(*copy);
    return copy;
}

// Returns true when the fill was changed, so that the caller writes back just those.
bool DrawableRemapper::remapFill(juce::FillType& fill) const {
    if (!fill.isColour()) return false;   // gradients and images stay
    // A fully transparent fill is left out, since shapes without a visible fill or outline would
    // otherwise turn solid. The new colour replaces the old one with its alpha, so differences in
    // opacity within the drawing are lost.
    if (singleMode && fill.colour.getAlpha() != 0) {
        fill = juce::FillType(singleColour);
        return true;
    }
    t_object* found = nullptr;
    if (hashtab_lookup(map, keyOf(fill.colour), &found) != KEL_ERR_NONE || !found) return false;
    // Any fill a description gives (a colour or a gradient), laid over a 100 by 100 square.
    jgraphics_filltype_from_dictionary((t_dictionary*)found, 0, 0, 100, 100, &fill);
    return true;
}

// Walks down the tree of drawables, treating the fill and the outline of a shape separately, as
// they may have different colours.
void DrawableRemapper::remapInternal(juce::Drawable& d) const {
    for (int i = 0; i < d.getNumChildComponents(); ++i) {
        juce::Component* child = d.getChildComponent(i);
        // Shapes are tested first because a DrawableShape is also a Drawable; in the other order
        // it would be taken for a group and keep its colours. Children that are neither are passed
        // over.
        if (auto* shape = dynamic_cast<juce::DrawableShape*>(child)) {
            juce::FillType fill = shape->getFill();
            if (remapFill(fill)) shape->setFill(fill);
            juce::FillType stroke = shape->getStrokeFill();
            if (remapFill(stroke)) shape->setStrokeFill(stroke);
        } else if (auto* inner = dynamic_cast<juce::Drawable*>(child)) {
            remapInternal(*inner);
        }
    }
}
