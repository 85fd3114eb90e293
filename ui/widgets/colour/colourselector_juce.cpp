// Kel's colour selector (see kel_colourselector.h), laid out like the toolkit's own
// juce::ColourSelector (field, hue strip, sliders, preview, swatches) with Kel's buttons added.
#include "ui/widgets/colour/kel_colourselector.h"
#include "ui/view/kel_uievent.h"

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "graphics/kel_swatches.h"
#include "prefs/kel_prefs.h"
#include "patcher/kel_jdrag.h"
#include "ui/widgets/look/kel_lookandfeel.h"
#include "prefs/kel_translation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kelcolour {

namespace {

// Stays within 1 to 3 because setDisplayMode clamps before storing; the constructor depends on
// that when it indexes buttons[displayMode - 1].
int s_rememberedMode = 2;   // the mode last chosen in any selector, for new ones

const juce::Colour kCheckLight{0xffdddddd};

juce::Font systemFont(float size, bool bold) {
    t_symbol* name = preferences_getsystemfontname();
    // A null or empty preference name falls back to a fixed font, so callers get a usable font
    // without checking.
    juce::Font f(name && *name->s_name ? juce::String::fromUTF8(name->s_name) : juce::String("DejaVu Sans"), size,
                 bold ? juce::Font::bold : juce::Font::plain);
    return f;
}

// Blends the colour over each square instead of painting the pattern first, so an opaque colour
// hides the squares and a translucent one lets them show.
void checkerboard(juce::Graphics& g, juce::Rectangle<int> area, int cell, juce::Colour over) {
    for (int y = area.getY(), row = 0; y < area.getBottom(); y += cell, ++row)
        for (int x = area.getX(), col = 0; x < area.getRight(); x += cell, ++col) {
            juce::Colour base = (row + col) % 2 ? juce::Colours::white : kCheckLight;
            g.setColour(base.overlaidWith(over));
            // Cells at the right and bottom edges are cut to fit: a width of 25 with cell 10 gives
            // columns of 10, 10 and 5.
            g.fillRect(x, y, std::min(cell, area.getRight() - x), std::min(cell, area.getBottom() - y));
        }
}

}   // namespace

juce::Colour toColour(double r, double g, double b, double a) {
    // The clamp comes before the cast because a value outside 0 to 255 would wrap in a uint8.
    // Rounding takes 0.5 to 127.5 and then to 128.
    auto byte = [](double c) { return (juce::uint8)std::lround(std::clamp(c, 0.0, 1.0) * 255.0); };
    return juce::Colour(byte(r), byte(g), byte(b), byte(a));
}

class JColourComponentSlider final : public juce::Slider {
public:
    JColourComponentSlider(const juce::String& name, JColourSelector& o) : juce::Slider(name), owner(o) {
        setRange(0, 255, 1);
        setSliderStyle(juce::Slider::LinearBar);
        // Dark numbers over a light bar, readable on the selector's light grey.
        setColour(juce::Slider::backgroundColourId, juce::Colours::white);
        setColour(juce::Slider::trackColourId, juce::Colour::greyLevel(0.75f));
        setColour(juce::Slider::textBoxTextColourId, juce::Colours::black);
        setColour(juce::Slider::textBoxOutlineColourId, juce::Colour::greyLevel(0.5f));
    }
    // The slider holds 0 to 255 in all three formats; only the text differs. A value of 128 reads
    // "128" in mode 1, "0.50" in mode 2 and "80" in mode 3.
    juce::String getTextFromValue(double value) override {
        int n = (int)value;
        switch (owner.getDisplayMode()) {
        case 1: return juce::String(n);
        case 2: return juce::String::formatted("%.2f", value / 255.0);
        case 3: return juce::String::formatted("%X", n);
        default: return {};
        }
    }
    // The inverse of getTextFromValue, read in the mode now showing: "80" gives 80 in mode 1 and
    // 128 in mode 3. In mode 2, "0.5" gives 127.5, which the slider's step of 1 snaps to a whole
    // number. Text that is no number counts as 0.
    double getValueFromText(const juce::String& text) override {
        juce::String t = text.trim();
        switch (owner.getDisplayMode()) {
        case 1: return std::clamp(t.getIntValue(), 0, 255);
        case 2: return std::clamp(t.getDoubleValue(), 0.0, 1.0) * 255.0;
        case 3: return (double)std::clamp((int)std::strtol(t.toRawUTF8(), nullptr, 16), 0, 255);
        default: return 0;
        }
    }

private:
    JColourSelector& owner;
};

class ColourCaptionkeyLookAndFeel final : public KelLookAndFeel {
public:
    juce::Font getTextButtonFont(juce::TextButton&, int) override { return systemFont(11.0f, true); }
    // Dark captions on light keys: the application's dark-theme buttons vanish on the
    // selector's light grey.
    void drawButtonBackground(juce::Graphics& g, juce::Button& b, const juce::Colour&, bool over, bool down) override {
        juce::Colour fill = b.findColour(b.getToggleState() ? juce::TextButton::buttonOnColourId
                                                            : juce::TextButton::buttonColourId);
        if (down || over) fill = fill.darker(down ? 0.2f : 0.08f);
        g.setColour(fill);
        // Pulling the bounds in by half a pixel puts the one-pixel outline on whole pixels inside
        // the button, where it is neither blurred nor clipped.
        g.fillRoundedRectangle(b.getLocalBounds().toFloat().reduced(0.5f), 3.0f);
        g.setColour(juce::Colour::greyLevel(0.45f));
        g.drawRoundedRectangle(b.getLocalBounds().toFloat().reduced(0.5f), 3.0f, 1.0f);
    }
    void drawButtonText(juce::Graphics& g, juce::TextButton& b, bool, bool) override {
        g.setFont(getTextButtonFont(b, b.getHeight()));
        // The off colour serves both states; the constructor of ColourCaptionkey gives on and off
        // the same black.
        g.setColour(b.findColour(juce::TextButton::textColourOffId));
        g.drawText(b.getButtonText(), b.getLocalBounds(), juce::Justification::centred, false);
    }
};

class ColourCaptionkey final : public juce::TextButton {
public:
    ColourCaptionkey(const juce::String& text, int n) : juce::TextButton(text), number(n) {
        // One look is shared by all the keys and outlives each of them. JUCE components do not own
        // their look, so the destructor detaches it again.
        static ColourCaptionkeyLookAndFeel look;
        setLookAndFeel(&look);
        setColour(juce::TextButton::buttonColourId, juce::Colour::greyLevel(0.97f));
        setColour(juce::TextButton::buttonOnColourId, juce::Colour::greyLevel(0.7f));
        setColour(juce::TextButton::textColourOffId, juce::Colours::black);
        setColour(juce::TextButton::textColourOnId, juce::Colours::black);
    }
    ~ColourCaptionkey() override { setLookAndFeel(nullptr); }
    // Tells buttonClicked what the key does: 1 to 3 choose the number format, 4 is store, 5 load
    // and 6 save. It is one more than the key's index in buttons.
    const int number;
};

class JColourSpaceMarker final : public juce::Component {
public:
    // Clicks on the marker fall through to the field beneath, so a drag can start right on it.
    JColourSpaceMarker() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics& g) override {
        KEL_UI_EVENT(Paint);
        // A dark ring with a light one just inside it keeps the marker visible over both bright
        // and dark parts of the field.
        g.setColour(juce::Colour::greyLevel(0.1f));
        g.drawEllipse(getLocalBounds().reduced(1).toFloat(), 1.0f);
        g.setColour(juce::Colour::greyLevel(0.9f));
        g.drawEllipse(getLocalBounds().reduced(2).toFloat(), 1.0f);
    }
};

// Saturation runs from left to right and brightness from bottom to top, inside a margin of e
// pixels. The margin leaves room for half the marker, so its centre can reach the very edge of the
// field.
class JColourSpaceView final : public juce::Component {
public:
    JColourSpaceView(JColourSelector& o, int margin) : owner(o), e(margin) {
        setMouseCursor(juce::MouseCursor::CrosshairCursor);
        addAndMakeVisible(marker);
    }
    void paint(juce::Graphics& g) override {
        KEL_UI_EVENT(Paint);
        // The field only changes with the hue: drawn once per hue and size, then reused.
        const int w = getWidth(), hgt = getHeight();
        if (image.isNull() || image.getWidth() != w || image.getHeight() != hgt || paintedHue != owner.getHue()) {
            paintedHue = owner.getHue();
            image = juce::Image(juce::Image::RGB, std::max(1, w), std::max(1, hgt), true);
            juce::Image::BitmapData px(image, juce::Image::BitmapData::writeOnly);
            const float sw = (float)std::max(1, w - 2 * e), sh = (float)std::max(1, hgt - 2 * e);
            // The field is filled in blocks of 2 by 2 pixels, a quarter of the colour
            // computations. Starting on an even pixel may begin one before the margin (6 for a
            // margin of 7); the clamps below keep saturation and brightness in range there.
            for (int y = e - (e & 1); y < hgt - e; y += 2) {
                float br = 1.0f - std::clamp((float)(y - e) / sh, 0.0f, 1.0f);
                for (int x = e - (e & 1); x < w - e; x += 2) {
                    float sat = std::clamp((float)(x - e) / sw, 0.0f, 1.0f);
                    juce::Colour c(paintedHue, sat, br, 1.0f);
                    for (int dy = 0; dy < 2 && y + dy < hgt; ++dy)
                        for (int dx = 0; dx < 2 && x + dx < w; ++dx) px.setPixelColour(x + dx, y + dy, c);
                }
            }
        }
        g.saveState();
        // Blocks can spill a pixel into the margin on either side; the clip trims the picture to
        // the exact field.
        g.reduceClipRegion(e, e, w - 2 * e, hgt - 2 * e);
        g.drawImageAt(image, 0, 0);
        g.restoreState();
    }
    void mouseDown(const juce::MouseEvent& ev) override { KEL_UI_EVENT(Mouse); mouseDrag(ev); }
    // Positions outside the field need no check here, because setSV clamps them: dragging past an
    // edge holds the value at its end. With width 200 and margin 7, x = 100 gives 93 / 186, a
    // saturation of 0.5.
    void mouseDrag(const juce::MouseEvent& ev) override {
        KEL_UI_EVENT(Mouse);
        float sat = (float)(ev.x - e) / (float)std::max(1, getWidth() - 2 * e);
        float br = 1.0f - (float)(ev.y - e) / (float)std::max(1, getHeight() - 2 * e);
        owner.setSV(sat, br);
    }
    // A change of saturation or brightness alone only moves the marker; the costly field is
    // repainted just for a new hue.
    void updateIfNeeded() {
        if (paintedHue != owner.getHue()) repaint();
        updateMarker();
    }
    void resized() override { KEL_UI_EVENT(Async); updateMarker(); }
    // Mirrors the sum in mouseDrag, so both must change together. With width 200, margin 7 and
    // saturation 0.5 the marker starts at 93 and is 14 wide, which centres it on 100, the pixel
    // that gives 0.5.
    void updateMarker() {
        int x = (int)std::lround((getWidth() - 2 * e) * owner.getSaturation());
        int y = (int)std::lround((1.0f - owner.getBrightness()) * (getHeight() - 2 * e));
        marker.setBounds(x, y, 2 * e, 2 * e);
    }

private:
    JColourSelector& owner;
    const int e;
    // Lies outside the hue range of 0 to 1, so it can match no real hue before the first painting.
    float paintedHue = -1.0f;
    juce::Image image;
    JColourSpaceMarker marker;
};

class JHueSelectorMarker final : public juce::Component {
public:
    JHueSelectorMarker() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics& g) override {
        KEL_UI_EVENT(Paint);
        const float w = (float)getWidth(), hh = (float)getHeight();
        juce::Path p;
        // Two triangles point inwards from the sides and leave the middle 40 percent of the width
        // open, so the chosen hue stays visible between them.
        p.addTriangle(1, 1, 0.3f * w, 0.5f * hh, 1, hh - 1);
        p.addTriangle(w - 1, 1, 0.7f * w, 0.5f * hh, w - 1, hh - 1);
        g.setColour(juce::Colours::white.withAlpha(0.75f));
        g.fillPath(p);
        g.setColour(juce::Colours::black.withAlpha(0.75f));
        g.strokePath(p, juce::PathStrokeType(1.2f));
    }
};

class JHueSelectorComp final : public juce::Component {
public:
    JHueSelectorComp(JColourSelector& o, int margin) : owner(o), e(margin) { addAndMakeVisible(marker); }
    void paint(juce::Graphics& g) override {
        KEL_UI_EVENT(Paint);
        const float span = (float)std::max(1, getHeight() - 2 * e);
        juce::Rectangle<int> clip = g.getClipBounds();
        // Draws one line per pixel row, limited to the rows that need repainting. When the marker
        // moves, only the bands it leaves and enters are recomputed.
        for (int y = std::min(clip.getBottom(), getHeight() - e) - 1; y >= std::max(clip.getY(), e); --y) {
            g.setColour(juce::Colour((float)(y - e) / span, 1.0f, 1.0f, 1.0f));
            g.fillRect(e, y, getWidth() - 2 * e, 1);
        }
    }
    void mouseDown(const juce::MouseEvent& ev) override { KEL_UI_EVENT(Mouse); mouseDrag(ev); }
    void mouseDrag(const juce::MouseEvent& ev) override {
        KEL_UI_EVENT(Mouse);
        owner.setHue((float)(ev.y - e) / (float)std::max(1, getHeight() - 2 * e));
    }
    void resized() override { KEL_UI_EVENT(Async); updateMarker(); }
    void updateMarker() {
        // As in the field, the marker is 2 * e high and starts at the offset without the margin,
        // so its middle lies on the row that mouseDrag would turn into this hue.
        marker.setBounds(0, (int)std::lround((getHeight() - 2 * e) * owner.getHue()), getWidth(), 2 * e);
    }

private:
    JColourSelector& owner;
    const int e;
    JHueSelectorMarker marker;
};

class ColourDisplayComp final : public juce::Component {
public:
    explicit ColourDisplayComp(JColourSelector& o) : owner(o) {}
    void paint(juce::Graphics& g) override { KEL_UI_EVENT(Paint); checkerboard(g, getLocalBounds(), 10, owner.getCurrentColour()); }
    void mouseDrag(const juce::MouseEvent& ev) override {
        KEL_UI_EVENT(Mouse);
        auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
        // mouseDrag comes again and again during one gesture; only the first call may start the
        // drag. Without a container among the parents there is nothing to drag with.
        if (!container || container->isDragAndDropActive()) return;
        juce::Colour c = owner.getCurrentColour();
        // The drag carries the colour as text, its description in JUCE's terms, so a drop target
        // reads the colour from that string.
        const char* text = jdrag_color_tostring(gensym(""), c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(),
                                                c.getFloatAlpha());
        juce::Image img(juce::Image::ARGB, 16, 16, true);
        {
            juce::Graphics g(img);
            g.fillAll(c.withMultipliedAlpha(0.9f));
            g.setColour(juce::Colours::black.withMultipliedAlpha(0.9f));
            g.drawRect(0, 0, 16, 16, 1);
        }
        // Keeps the pointer inside the 16 pixel image wherever the preview was pressed: a press at
        // x = 37 gives -37 % 16 = -5, so the image begins 5 pixels left of the pointer.
        juce::Point<int> offset(-ev.getMouseDownX() % 16, -ev.getMouseDownY() % 16);
        container->startDragging(juce::String::fromUTF8(text ? text : ""), this, juce::ScaledImage(img), true, &offset);
    }

private:
    JColourSelector& owner;
};

// Keeps only its index and asks the owner for the colour at each painting, so a repaint is enough
// to show a changed palette.
class SwatchComponent final : public juce::Component {
public:
    SwatchComponent(JColourSelector& o, int i) : owner(o), index(i) {}
    void mouseEnter(const juce::MouseEvent&) override {
        KEL_UI_EVENT(Mouse);
        hover = true;
        repaint();
    }
    void mouseExit(const juce::MouseEvent&) override {
        KEL_UI_EVENT(Mouse);
        hover = false;
        repaint();
    }
    void mouseDown(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse); owner.swatchPressed(index); }
    void paint(juce::Graphics& g) override {
        KEL_UI_EVENT(Paint);
        juce::Rectangle<int> area = getLocalBounds();
        // In store mode a frame marks the swatch that a click would overwrite; shrinking the area
        // keeps the colour from covering it.
        if (owner.isStoreMode() && hover) {
            g.setColour(juce::Colours::black);
            g.drawRect(area, 1);
            area = area.reduced(2);
        }
        juce::Colour c = owner.getSwatchColour(index);
        checkerboard(g, area, 6, c);
        if (hover) {
            g.setColour(c.contrasting(1.0f));
            g.setFont(juce::Font(10.0f, juce::Font::bold));
            g.drawSingleLineText(juce::String::formatted("%d", index + 1), 3, 9);
        }
    }

private:
    JColourSelector& owner;
    const int index;
    bool hover = false;
};

// Only the parts named by the flags are made, so other methods test for null before using them.
// The swatches wait for resized, since the virtual getNumSwatches cannot reach a derived class
// from this constructor.
JColourSelector::JColourSelector(int f, int gap, int spaceGap) : flags(f), edgeGap(gap), displayMode(s_rememberedMode) {
    colour.getHSB(h, s, v);
    if (flags & showSliders) {
        static const char* const names[] = {"red", "green", "blue", "alpha"};
        for (int i = 0; i < 4; ++i) {
            sliders[i] = std::make_unique<JColourComponentSlider>(juce::String::fromUTF8(str_tr(names[i])), *this);
            addChildComponent(*sliders[i]);
            // The alpha slider exists even without showAlpha, just hidden, so update and
            // sliderValueChanged can treat all four alike once sliders[0] is there.
            sliders[i]->setVisible(i < 3 || (flags & showAlpha));
            sliders[i]->addListener(this);
        }
    }
    if (flags & showColourSpace) {
        colourSpace = std::make_unique<JColourSpaceView>(*this, spaceGap);
        hueStrip = std::make_unique<JHueSelectorComp>(*this, spaceGap);
        addAndMakeVisible(*colourSpace);
        addAndMakeVisible(*hueStrip);
    }
    if (flags & showButtons) {
        const char* const texts[] = {"0-255", "0-1", "hex", str_tr("store"), str_tr("load"), str_tr("save")};
        for (int i = 0; i < 6; ++i) {
            buttons[i] = std::make_unique<ColourCaptionkey>(juce::String::fromUTF8(texts[i]), i + 1);
            // The three formats and store are keys that stay down; load and save act once per
            // click.
            buttons[i]->setClickingTogglesState(i < 4);
            buttons[i]->addListener(this);
            addAndMakeVisible(*buttons[i]);
        }
        // The synchronous notification runs buttonClicked, which touches the other format keys and
        // the slider texts, so this must come after the sliders and all six keys are made.
        buttons[displayMode - 1]->setToggleState(true, juce::sendNotificationSync);
    }
    if (flags & showPreview) {
        preview = std::make_unique<ColourDisplayComp>(*this);
        addAndMakeVisible(*preview);
    }
    silent = true;   // the first showing is no change by the user
    update();
}

JColourSelector::~JColourSelector() {
    // Change messages are delivered later by default; this hands a waiting one to the listeners
    // while the selector still exists.
    dispatchPendingMessages();
    for (auto& sl : sliders)
        if (sl) sl->removeListener(this);
}

juce::Colour JColourSelector::getCurrentColour() const {
    return (flags & showAlpha) ? colour : colour.withAlpha((juce::uint8)255);
}

// Hue, saturation and brightness are worked out anew from the colour, so a grey sets hue and
// saturation to 0. An equal colour returns early, which leaves them as they are and tells no
// listener.
void JColourSelector::setCurrentColour(juce::Colour c, bool quiet) {
    if (!(flags & showAlpha)) c = c.withAlpha((juce::uint8)255);
    if (c == colour) return;
    colour = c;
    colour.getHSB(h, s, v);
    silent = quiet;
    update();
}

// The hue is kept apart from the colour, since at saturation or brightness 0 each hue gives the
// same colour. Deriving it from the colour would make the marker jump back to 0; this way a drag
// through black or grey keeps its place.
void JColourSelector::setHue(float nh) {
    nh = std::clamp(nh, 0.0f, 1.0f);
    if (nh == h) return;
    h = nh;
    colour = juce::Colour(h, s, v, colour.getFloatAlpha());
    update();
}

void JColourSelector::setSV(float ns, float nv) {
    ns = std::clamp(ns, 0.0f, 1.0f);
    nv = std::clamp(nv, 0.0f, 1.0f);
    if (ns == s && nv == v) return;
    s = ns;
    v = nv;
    colour = juce::Colour(h, s, v, colour.getFloatAlpha());
    update();
}

// Brings all parts in line with the colour and then broadcasts, unless silent is set. The setters
// must therefore store their values before calling it.
void JColourSelector::update() {
    if (sliders[0]) {
        const juce::uint8 bytes[4] = {colour.getRed(), colour.getGreen(), colour.getBlue(), colour.getAlpha()};
        // The values are set at once but the callbacks come later, when all four agree. A
        // synchronous callback after the first slider would mix the new red with the old green and
        // blue and take that for a change by the user.
        for (int i = 0; i < 4; ++i) sliders[i]->setValue(bytes[i], juce::sendNotificationAsync);
    }
    if (colourSpace) {
        colourSpace->updateIfNeeded();
        hueStrip->updateMarker();
    }
    if (flags & showPreview) repaint(0, edgeGap, getWidth(), std::max(0, spaces.top - edgeGap));
    if (preview) preview->repaint();
    // The flag covers one update only and is cleared here, so the next change is broadcast again.
    if (silent) silent = false;
    else sendChangeMessage();
}

void JColourSelector::sliderValueChanged(juce::Slider*) {
    // The sliders are made together, so the first one stands for all four.
    if (!sliders[0]) return;
    auto byte = [&](int i) { return (juce::uint8)std::lround(sliders[i]->getValue()); };
    juce::Colour c(byte(0), byte(1), byte(2), byte(3));
    // The sliders following a set colour report it back; only a difference is a user change.
    if (c.getARGB() == colour.getARGB()) return;
    setCurrentColour(c, false);
}

// The mode must be stored before the texts are refreshed, because updateText asks
// getTextFromValue, which reads it back. Other open selectors keep their own mode; new ones start
// with this one.
void JColourSelector::setDisplayMode(int mode) {
    displayMode = std::clamp(mode, 1, 3);
    s_rememberedMode = displayMode;
    for (int i = 0; i < ((flags & showAlpha) ? 4 : 3); ++i)
        if (sliders[i]) sliders[i]->updateText();
}

void JColourSelector::buttonClicked(juce::Button* b) {
    KEL_UI_EVENT(Command);
    auto* key = dynamic_cast<ColourCaptionkey*>(b);
    if (!key) return;
    int n = key->number;
    if (n <= 3) {
        if (!b->getToggleState()) {   // the choice that is on stays on
            b->setToggleState(true, juce::dontSendNotification);
            return;
        }
        // No notification here: buttonClicked would find the other keys off, take that for a click
        // on the chosen one and switch them on again.
        for (int i = 0; i < 3; ++i)
            if (i != n - 1) buttons[i]->setToggleState(false, juce::dontSendNotification);
        setDisplayMode(n);
    } else if (n == 4) {
        storeMode = b->getToggleState();
        // Leaving store mode repaints, so the frame around a swatch under the pointer goes away.
        if (!storeMode) repaint();
    } else if (n == 5) {
        loadPalette();
    } else if (n == 6) {
        savePalette();
    }
}

void JColourSelector::loadPalette() {
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    const t_fourcc json = 0x4a534f4e;
    // A non-zero result ends the load with palette and colour untouched.
    if (open_dialog(name, &path, &type, &json, 1) != 0) return;
    if (swatches_read(name, path) == 0) kelswatches::mark_changed();
    // This also broadcasts a change although the current colour is the same; the repaint then
    // makes the swatches fetch their colours again.
    update();
    repaint();
}

void JColourSelector::savePalette() {
    char name[MAX_PATH_CHARS] = "untitled.kelswatches";
    short path = 0;
    t_fourcc type = 0;
    const t_fourcc json = 0x4a534f4e;
    if (saveasdialog_extended(name, &path, &type, &json, 1) != 0) return;
    swatches_write(name, path);
}

void JColourSelector::swatchPressed(int index) {
    // Store mode serves a single swatch: it is switched off before the colour is written, and the
    // next click picks a colour again. The notification lets buttonClicked follow the key, while
    // the plain assignment holds without one.
    if (storeMode) {
        if (buttons[3]) buttons[3]->setToggleState(false, juce::sendNotificationSync);
        storeMode = false;
        setSwatchColour(index, getCurrentColour());
        if (index < (int)swatchComps.size()) swatchComps[(size_t)index]->repaint();
        return;
    }
    setCurrentColour(getSwatchColour(index), false);
}

// Reserves heights for the parts first, then places them from top to bottom with y as the running
// position; the field takes what is left. At height 420 with gap 4, 20 swatches and all parts
// shown, swatches take 74, sliders 92, buttons 24 and the top 38, which leaves 188 for the field.
void JColourSelector::resized() {
    KEL_UI_EVENT(Async);
    const int W = getWidth(), H = getHeight(), g = edgeGap, n = getNumSwatches();
    const int k = (flags & showAlpha) ? 4 : 3;
    // Rounds up to full rows of eight, each 22 high: 20 swatches make (20 + 7) / 8 = 3 rows, so 66
    // plus two gaps.
    spaces.swatch = n >= 1 ? ((n + 7) / 8) * 22 + 2 * g : 0;
    spaces.slider = (flags & showSliders) ? std::min(22 * k + g, (int)(H * 0.3)) : 0;
    spaces.top = (flags & showPreview) ? std::min(2 * g + 30, (int)(H * 0.2)) : g;
    spaces.button = (flags & showButtons) ? g + 20 : 0;
    int y = spaces.top;
    if (colourSpace) {
        // The strip gets about 15 percent of the width but at most 50, less the gap at its right
        // edge. At width 300 and gap 4 the field is 247 wide and the strip 41.
        int hueWidth = std::min((int)(W * 0.15), 50);
        int height = H - spaces.swatch - spaces.slider - spaces.button - g - spaces.top;
        colourSpace->setBounds(g, spaces.top, W - hueWidth - g - 4, height);
        hueStrip->setBounds(colourSpace->getRight() + 4, spaces.top, W - g - (colourSpace->getRight() + 4), height);
        y = H - spaces.swatch - spaces.slider - spaces.button - g;
    }
    if (sliders[0]) {
        // The lower limit of 4 keeps each slider at least 2 high when the selector is very small.
        int pitch = std::max(4, spaces.slider / k);
        for (int i = 0; i < 4; ++i) {
            if (i == 3 && !(flags & showAlpha)) break;
            sliders[i]->setBounds((int)(W * 0.2), y, (int)(W * 0.72), pitch - 2);
            y += pitch;
        }
    }
    if (buttons[0]) {
        // The format keys are placed from the left edge and store, load and save from the right,
        // so extra width opens up between the groups.
        const int xs[6] = {2 * g, 2 * g + 50, 2 * g + 90, W - 2 * g - 150, W - 2 * g - 100, W - 2 * g - 50};
        const int ws[6] = {47, 37, 37, 47, 47, 47};
        for (int i = 0; i < 6; ++i) buttons[i]->setBounds(xs[i], y + g, ws[i], 20);
        y += 2 * g + 20;
    }
    if (preview) preview->setBounds(2 * g, 2 * g, W - 4 * g, spaces.top - 4 * g);
    if (n >= 1) {
        // The swatches are rebuilt only when their number changes; an ordinary resize just moves
        // them, which keeps their hover state.
        if ((int)swatchComps.size() != n) {
            swatchComps.clear();
            for (int i = 0; i < n; ++i) {
                swatchComps.push_back(std::make_unique<SwatchComponent>(*this, i));
                addAndMakeVisible(*swatchComps.back());
            }
        }
        // Eight equal columns between side margins of 8: at width 300 each is 35 wide and its
        // swatch 31, leaving 2 free on either side.
        const int sw = (W - 16) / 8;
        int x = 8, sy = y + g;
        for (int i = 0; i < n; ++i) {
            swatchComps[(size_t)i]->setBounds(x + 2, sy + 2, sw - 4, 18);
            if ((i + 1) % 8 == 0) {
                x = 8;
                sy += 22;
            } else {
                x += sw;
            }
        }
    }
}

void JColourSelector::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    // The whole area must be filled, since the variant with swatches declares itself opaque and
    // JUCE then draws nothing behind it.
    g.fillAll(juce::Colour::greyLevel(0.9f));
    if (sliders[0]) {
        g.setColour(juce::Colours::black);
        g.setFont(systemFont(11.0f, false));
        // The labels are the sliders' translated names, set right-aligned in the space to their
        // left. The visibility test leaves out the label of a hidden alpha slider.
        for (auto& sl : sliders)
            if (sl && sl->isVisible())
                g.drawText(sl->getName() + ":", 0, sl->getY(), sl->getX() - 8, sl->getHeight(),
                           juce::Justification::centredRight);
    }
    if (!embedded) {
        g.setColour(juce::Colours::black);
        g.drawRect(getLocalBounds(), 1);
    }
}

void JColourSelector::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    dragStartX = e.x;
    dragStartY = e.y;
}

void JColourSelector::mouseDrag(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // Event positions are relative to the selector, which moves along with the pointer. Adding
    // only the distance from the pressed point to the current place keeps that point under the
    // pointer. An embedded selector stays where its parent put it.
    if (!embedded) setTopLeftPosition(getX() + e.x - dragStartX, getY() + e.y - dragStartY);
}

juce::Slider* JColourSelector::getSlider(int i) const { return i >= 0 && i < 4 ? sliders[i].get() : nullptr; }
juce::Button* JColourSelector::getButton(int n) const { return n >= 1 && n <= 6 ? buttons[n - 1].get() : nullptr; }
juce::Component* JColourSelector::getColourSpace() const { return colourSpace.get(); }
juce::Component* JColourSelector::getHueStrip() const { return hueStrip.get(); }
juce::Component* JColourSelector::getPreview() const { return preview.get(); }
// The selector keeps ownership. A swatch pointer is good only until a layout finds a different
// number of swatches and builds them anew; before the first layout the result is null.
juce::Component* JColourSelector::getSwatch(int i) const {
    return i >= 0 && i < (int)swatchComps.size() ? swatchComps[(size_t)i].get() : nullptr;
}

ColourSelectorWithSwatches::ColourSelectorWithSwatches(int f, int gap, int spaceGap) : JColourSelector(f, gap, spaceGap) {
    setOpaque(true);
    setWantsKeyboardFocus(true);
    setBroughtToFrontOnMouseClick(true);
    setMouseClickGrabsKeyboardFocus(true);
    setName("Colour");
    // Comes last because it triggers resized. Inside this constructor the virtual call already
    // reaches this class's getNumSwatches, so the swatches are built here.
    setSize(300, 420);
}

int ColourSelectorWithSwatches::getNumSwatches() const { return kelswatches::count(); }

juce::Colour ColourSelectorWithSwatches::getSwatchColour(int i) const {
    t_jrgba c = kelswatches::get(i);
    return toColour(c.red, c.green, c.blue, c.alpha);
}

// Writes to the palette all selectors share; another open one shows the new colour when it next
// repaints that swatch.
void ColourSelectorWithSwatches::setSwatchColour(int i, const juce::Colour& c) {
    kelswatches::set(i, {c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha()});
}

}   // namespace kelcolour
