// Kel's look-and-feel and the recolouring of icon drawings.
#include "ui/widgets/look/kel_lookandfeel.h"

#include <cmath>
#include <cstdio>

#include "graphics/jgraphics_juce.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/interaction/kel_interaction.h"

namespace {

juce::String systemFontName() {
    t_symbol* s = systemfontsym();
    return s && s->s_name[0] ? juce::String::fromUTF8(s->s_name) : juce::String("DejaVu Sans");
}

juce::Font systemFont(float size, bool bold) { return kelgfx::makeFont(systemFontName(), false, bold, size); }

} // namespace

juce::Colour KelLookAndFeel::themeColour(const char* name, juce::Colour colour) {
    jcolor_getjucecolor(gensym(name), &colour);
    return colour;
}

KelLookAndFeel::KelLookAndFeel() {
    setColour(juce::PopupMenu::headerTextColourId, juce::Colours::grey);
    setColour(juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
    setColour(kKelPopupBackgroundColourId, juce::Colour::fromFloatRGBA(198 / 255.0f, 198 / 255.0f, 198 / 255.0f, 0.95f));
}

KelLookAndFeel::~KelLookAndFeel() = default;

// ---- fonts ----

juce::Font KelLookAndFeel::getPopupMenuFont() { return systemFont(14, true); }
juce::Font KelLookAndFeel::getTooltipFont() { return systemFont(13, false); }

juce::Typeface::Ptr KelLookAndFeel::getTypefaceForFont(const juce::Font& font) {
    if (font.getTypefaceName() == "Sans Serif") {
        juce::Font f(juce::Font::getDefaultSansSerifFontName(), font.getHeight(), font.getStyleFlags());
        return juce::Typeface::createSystemTypefaceFor(f);
    }
    return juce::LookAndFeel_V4::getTypefaceForFont(font);
}

// ---- buttons ----

void createRoundedPath(juce::Path& path, float x, float y, float w, float h, float r, bool tl, bool tr, bool bl,
                       bool br) {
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
    juce::TopLevelWindow* top = dynamic_cast<juce::TopLevelWindow*>(b.getTopLevelComponent());
    bool active = top && top->isActiveWindow();
    float d = over ? 0.5f : 0.0f;
    float x = 0.5f + d, y = 2.5f + d;
    float h = (float)b.getHeight() - 2 * (2.5f + d);
    float w = (float)b.getWidth() - 2 * d - (b.isConnectedOnRight() ? 0.0f : 1.0f);
    juce::Path p;
    bool left = !b.isConnectedOnLeft(), right = !b.isConnectedOnRight();
    createRoundedPath(p, x, y, w, h, 0.43f * h, left, right, left, right);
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
    b.setColour(juce::TextButton::textColourOffId, c);
    b.setColour(juce::TextButton::textColourOnId, c);
    juce::LookAndFeel_V4::drawButtonText(g, b, over, down);
}

// ---- pop-up menus ----

int KelLookAndFeel::getMenuWindowFlags() {
    int flags = (int)0x80000000u;   // semi-transparent
    if (menuStyle != 2) flags |= juce::ComponentPeer::windowHasDropShadow;
    return flags;
}

void KelLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height) {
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
    if (separator) {
        idealWidth = 50;
        idealHeight = standardHeight < 1 ? 10 : standardHeight / 2;
        return;
    }
    // Sizes count in the font's point size, as the fonts are given.
    juce::Font font = getPopupMenuFont();
    if (standardHeight < 1) {
        idealHeight = juce::roundToInt(font.getHeightInPoints() * itemHeightFactor);
    } else {
        idealHeight = standardHeight;
        if (font.getHeightInPoints() > standardHeight / 1.5f) font = font.withPointHeight(standardHeight / 1.5f);
    }
    int margin = leftMargin ? leftMargin : idealHeight;
    idealWidth = 2 * margin + font.getStringWidth(text);
}

void KelLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool separator,
                                       bool active, bool highlighted, bool ticked, bool hasSubMenu,
                                       const juce::String& text, const juce::String& shortcut,
                                       const juce::Drawable* icon, const juce::Colour* textColour) {
    const float w = (float)area.getWidth(), h = (float)area.getHeight();
    const int m = leftMargin ? leftMargin : area.getHeight();
    if (separator) {
        g.setColour(juce::Colour(0x33000000));
        g.drawLine(5.5f, h / 2, w - 5.5f, h / 2);
        g.setColour(juce::Colour(0x66ffffff));
        g.drawLine(5.5f, h / 2 + 1, w - 5.5f, h / 2 + 1);
        return;
    }
    juce::Colour colour = textColour && !textColour->isTransparent() ? *textColour : findColour(juce::PopupMenu::textColourId);
    if (highlighted && active) {
        g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect(1, 1, area.getWidth() - 2, area.getHeight() - 2);
        colour = findColour(juce::PopupMenu::highlightedTextColourId);
    }
    if (!active) colour = colour.withMultipliedAlpha(0.3f);
    g.setColour(colour);
    juce::Font font = getPopupMenuFont();
    if (font.getHeightInPoints() > h / 1.3f) font = font.withPointHeight(h / 1.3f);
    g.setFont(font);
    if (icon) {
        DrawableRemapper remap(icon);
        remap.setSingleMapColor(colour);
        if (std::unique_ptr<juce::Drawable> copy = remap.createRemappedCopy()) {
            float x = menuStyle == 2 ? (float)m : 2.0f;
            copy->drawWithin(g, {x, 2, h - 4, h - 4},
                             juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        }
    } else if (ticked && menuStyle != 2) {
        float a = font.getAscent();
        juce::Path tick = getTickShape(1.0f);
        g.fillPath(tick, tick.getTransformToScaleToFit(2, h / 2 - a / 2, (float)m - 4, a, true));
    }
    g.drawFittedText(text, m, 0, area.getWidth() - 4 - m, area.getHeight(), juce::Justification::centredLeft, 1);
    if (shortcut.isNotEmpty()) {
        juce::Font small = font.withHeight(font.getHeight() * 0.75f).withHorizontalScale(0.95f);
        g.setFont(small);
        g.drawText(shortcut, m, 0, area.getWidth() - 8 - m, area.getHeight(), juce::Justification::centredRight, true);
    }
    if (hasSubMenu) {
        float s = 0.6f * font.getAscent();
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
    float thick = fading ? 7.0f : 8.0f, inset = fading ? 2.0f : 4.0f;
    if (thumbSize <= 0) return;
    juce::Rectangle<float> thumb = vertical
                                       ? juce::Rectangle<float>((float)x + inset, (float)thumbStart + 4, thick, (float)thumbSize - 8)
                                       : juce::Rectangle<float>((float)thumbStart + 4, (float)y + inset, (float)thumbSize - 8, thick);
    if (fading) {
        g.setColour(themeColour(over || down ? "scrollbar_fading_mouseover" : "scrollbar_fading_nonmouseover"));
        g.fillRoundedRectangle(thumb, 4.0f);
        g.setColour(juce::Colours::white.withAlpha(0.92f));
        g.drawRoundedRectangle(thumb, 4.0f, 0.4f);
    } else if (bar.getRangeLimit().getLength() > bar.getCurrentRangeSize()) {
        g.setColour(juce::Colour::greyLevel((over || down ? 125 : 193) / 255.0f));
        g.fillRoundedRectangle(thumb, 4.0f);
    }
}

// ---- tabs ----

int kel_tab_best_width(const juce::String& name) {
    juce::String trimmed = name.trim();
    juce::Font font = kelgfx::makeFont("Lucida Grande", false, true, 13.6f);
    int w = font.getStringWidth(trimmed) + 30;
    if (trimmed.length() >= 2) w = std::max(w, 60);
    return w;
}

int KelLookAndFeel::getTabButtonBestWidth(juce::TabBarButton& b, int) { return kel_tab_best_width(b.getButtonText()); }

// ---- toolbars, bars ----

void KelLookAndFeel::paintBarBackground(juce::Graphics& g, int width, int height) {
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
    b->setWantsKeyboardFocus(false);
    return b;
}

void KelLookAndFeel::drawDisclosureTriangle(juce::Graphics& g, juce::Colour colour, int height, bool open) {
    float c = height / 2.0f;
    juce::Path p;
    if (open)
        p.addTriangle(9, c - 4, 13.5f, c + 4, 18, c - 4);
    else
        p.addTriangle(10, c - 4.5f, 17, c, 10, c + 4.5f);
    g.setColour(colour);
    g.fillPath(p);
}

// ---- caret ----

juce::CaretComponent* KelLookAndFeel::createCaretComponent(juce::Component* owner) { return new KelCaretComponent(owner); }

void KelCaretComponent::setCaretPosition(const juce::Rectangle<int>& area) {
    juce::CaretComponent::setCaretPosition(area);
    setBounds(area.withWidth(1));
}

KelLookAndFeel& kel_lookandfeel() {
    static KelLookAndFeel* lf = new KelLookAndFeel();   // lives as long as the toolkit
    return *lf;
}

// ---- drawable recolouring ----

namespace {

t_symbol* keyOf(juce::Colour c) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", (unsigned)c.getARGB());
    return gensym(text);
}

} // namespace

DrawableRemapper::DrawableRemapper(const juce::Drawable* drawable) : source(drawable), map(hashtab_new(0)) {}

DrawableRemapper::~DrawableRemapper() { object_free(map); }

void DrawableRemapper::setSingleMapColor(juce::Colour colour) {
    singleMode = true;
    singleColour = colour;
}

void DrawableRemapper::setMapColor(juce::Colour from, juce::Colour to) {
    t_dictionary* d = dictionary_new();
    t_jrgba c = jrgba_from_juce_color(to);
    t_atom atoms[4];
    jrgba_to_atoms(&c, atoms);
    dictionary_appendatoms(d, gensym("color"), 4, atoms);
    dictionary_appendsym(d, gensym("type"), gensym("color"));
    setMapDictionary(from, d, 0, 0);
}

void DrawableRemapper::setMapDictionary(juce::Colour from, t_dictionary* description, double, double) {
    hashtab_store(map, keyOf(from), (t_object*)description);   // the table frees what it replaces
}

void DrawableRemapper::clear() { hashtab_clear(map); }

std::unique_ptr<juce::Drawable> DrawableRemapper::createRemappedCopy() const {
    if (!source) return nullptr;
    std::unique_ptr<juce::Drawable> copy = source->createCopy();
    if (copy) remapInternal(*copy);
    return copy;
}

bool DrawableRemapper::remapFill(juce::FillType& fill) const {
    if (!fill.isColour()) return false;   // gradients and images stay
    if (singleMode && fill.colour.getAlpha() != 0) {
        fill = juce::FillType(singleColour);
        return true;
    }
    t_object* found = nullptr;
    if (hashtab_lookup(map, keyOf(fill.colour), &found) != KEL_ERR_NONE || !found) return false;
    auto* d = (t_dictionary*)found;
    t_symbol* type = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    // Colour descriptions are applied here; other fill kinds wait for the fill-description layer.
    if (dictionary_getsym(d, gensym("type"), &type) != KEL_ERR_NONE || type != gensym("color")) return false;
    if (dictionary_getatoms(d, gensym("color"), &ac, &av) != KEL_ERR_NONE || ac < 4) return false;
    fill = juce::FillType(juce_color_from_doubles(atom_getfloat(&av[0]), atom_getfloat(&av[1]), atom_getfloat(&av[2]),
                                                  atom_getfloat(&av[3])));
    return true;
}

void DrawableRemapper::remapInternal(juce::Drawable& d) const {
    for (int i = 0; i < d.getNumChildComponents(); ++i) {
        juce::Component* child = d.getChildComponent(i);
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
