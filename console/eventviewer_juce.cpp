// The console's list component: painting rows, hover tracking, clicks and dropped files.
#include "console/kel_eventviewer.h"

#include <cmath>

namespace kel {

juce::Colour colourOf(const t_jrgba& c) {
    return juce::Colour::fromFloatRGBA(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

juce::Font JuceViewerMeasure::fontOf(const ViewerFont& f, bool bold) {
    return juce::Font(juce::String::fromUTF8(f.name.c_str()), float(f.height), bold ? juce::Font::bold : juce::Font::plain);
}

// Compares a narrow and a wide letter in the plain style: equal advances mean a fixed-width font.
bool JuceViewerMeasure::isFixedWidth(const ViewerFont& f) {
    juce::Font font = fontOf(f, false);
    return font.getStringWidthFloat("i") == font.getStringWidthFloat("m");
}

float JuceViewerMeasure::textWidth(const ViewerFont& f, bool bold, const std::string& text) {
    return fontOf(f, bold).getStringWidthFloat(juce::String::fromUTF8(text.c_str()));
}

// The 32767 limit keeps ordinary lines from wrapping, so only the text's own line breaks split it
// and the widest line gives the result. Trailing blanks count.
float JuceViewerMeasure::layoutWidth(const ViewerFont& f, const std::string& text) {
    juce::GlyphArrangement g;
    g.addJustifiedText(fontOf(f, false), juce::String::fromUTF8(text.c_str()), 0, 0, 32767, juce::Justification::left);
    return g.getBoundingBox(0, -1, true).getWidth();
}

// Only the box's height is returned, so the starting baseline of 20 has no effect on it. A width
// below 1 is raised to 1.
float JuceViewerMeasure::wrappedHeight(const ViewerFont& f, const std::string& text, float width) {
    juce::GlyphArrangement g;
    g.addJustifiedText(fontOf(f, false), juce::String::fromUTF8(text.c_str()), 0, 20, std::max(1.f, width),
                       juce::Justification::left);
    return g.getBoundingBox(0, -1, true).getHeight();
}

JuceViewerMeasure& JuceViewerMeasure::shared() {
    static JuceViewerMeasure m;
    return m;
}

// The model is used at once, so it must not be null. The width of 500 stands in until resized()
// passes on the list's real row width.
EventViewerComponent::EventViewerComponent(EventViewerModel* m) : model(m) {
    model->setDestinationWidth(500);
    listbox = std::make_unique<IrregularListBox>("eventviewer", this);
    listbox->setLineHeight(getLineHeightForFontHeight());
    listbox->setMultipleSelectionEnabled(true);
    t_jrgba bg{1, 1, 1, 1};
    model->getBackgroundColor(bg);
    listbox->setColour(juce::ListBox::backgroundColourId, colourOf(bg));
    addAndMakeVisible(listbox.get());
    model->updateData();
    hoverrow = -1;
    listbox->updateContent();
    startTimer(15000);
}

EventViewerComponent::~EventViewerComponent() { stopTimer(); }

// One and a half font heights, cut to a whole number: a height of 13 gives 19.
int EventViewerComponent::getLineHeightForFontHeight() {
    return int(JuceViewerMeasure::fontOf(model->getFont(), false).getHeight() * 1.5f);
}

void EventViewerComponent::resized() {
    listbox->setBounds(getLocalBounds());
    // The row width is read after setBounds because it depends on the new bounds, and the model
    // gets it before the list updates its content.
    model->setDestinationWidth(listbox->getVisibleRowWidth());
    listbox->updateContent();
}

int EventViewerComponent::getNumRows() {
    int n = 0;
    model->getNumRows(n);
    return n;
}

// x runs rightwards through the row: badge, time stamp and name each move it on if present, and
// the text takes the width left over.
void EventViewerComponent::paintListBoxItem(int r, juce::Graphics& g, int W, int H, bool selected) {
    juce::Font f = JuceViewerMeasure::fontOf(model->getFont(), false);
    juce::Font B = JuceViewerMeasure::fontOf(model->getFont(), true);
    float L = float(getLineHeightForFontHeight());
    t_jrgba bgc{1, 1, 1, 1};
    if (selected)
        model->getSelectedBackgroundRowColor(r, bgc);
    else
        model->getBackgroundRowColor(r, bgc);
    juce::Colour bg = colourOf(bgc);
    g.setColour(bg);
    g.fillRect(0, 0, W, H);
    // Centres the font in the row's first line, however tall the row is. With ascent 10, height 12
    // and L 18 the baseline is 13.
    int baseline = int(std::lround(f.getAscent() + (0.5f * L - 0.5f * f.getHeight())));
    std::string name, text;
    float prefix = 0;
    model->getDataForRow(r, name, prefix, text);
    long badge = 0;
    model->getBadgeForRow(r, badge);
    float x = 10;
    if (badge) {
        juce::String s(badge);
        float sw = f.getStringWidthFloat(s);
        // At least as wide as it is high, so a short number sits in a circle. With L 18, a number
        // 6 wide gets 12.6 and one 20 wide gets 24.
        float e = std::max(sw + 4, 0.7f * L);
        g.setColour(juce::Colour(95, 173, 210));
        g.fillEllipse(8, 0.15f * L, e, 0.7f * L);
        g.setColour(juce::Colours::white);
        g.setFont(B);
        g.drawSingleLineText(s, int(std::lround(8 + 0.5f * e - 0.5f * sw)), baseline);
        x = e + 15;
    }
    t_jrgba oc{0, 0, 0, 1};
    if (model->getShowTimes()) {
        juce::String t = juce::String::fromUTF8(model->getTimeStampForRow(r).c_str());
        // With x at 10 and stamps 50 wide, w is 62: the rounded box spans 6 to 66 and the next
        // item starts at 72.
        float w = model->getTimeStampWidth() + 12;
        g.setColour(bg.withMultipliedBrightness(0.9f));
        g.fillRoundedRectangle(x - 4, 0.05f * L, w - 2, 0.9f * L, 9);
        model->getObjectTextColor(r, r == hoverrow, oc);
        g.setColour(colourOf(oc));
        g.setFont(f);
        g.drawSingleLineText(t, int(std::lround(x - 4 + 0.5f * (w - 2) - 0.5f * f.getStringWidthFloat(t))),
                             baseline);
        x += w;
    }
    if (!name.empty()) {
        juce::String label = juce::String::fromUTF8(name.c_str()) + juce::String::fromUTF8(" \u2022 ");
        float lw = B.getStringWidthFloat(label);
        // The pointer counts as over the name anywhere left of the label's right edge, badge and
        // stamp included, whereas the stamp lights up for the whole row.
        bool hovered = r == hoverrow && x + lw > float(hoverx) && hoverx >= 0;
        model->getObjectTextColor(r, hovered, oc);
        g.setColour(colourOf(oc));
        g.setFont(B);
        g.drawSingleLineText(label, int(std::lround(x)), baseline);
        x += lw;
    }
    t_jrgba tc{0, 0, 0, 1};
    model->getTextRowColor(r, tc);
    g.setColour(colourOf(tc));
    juce::GlyphArrangement ga;
    // The last argument is extra space between wrapped lines. With L 18, H 36 and font height 12
    // it is 4.2, which puts baselines 16.2 apart.
    ga.addJustifiedText(f, juce::String::fromUTF8(text.c_str()), x, float(baseline), float(W) - (x + 5),
                        juce::Justification::left, L * (float(H) - 0.2f * L) / float(H) - f.getHeight());
    ga.draw(g);
}

// Carries the row colours on below the list by numbering the strips from n. With 3 rows, L 18 and
// bottom 100, strips 3, 4 and 5 start at 54, 72 and 90. The loop needs a line height above zero.
void EventViewerComponent::paintBackground(juce::Graphics& g, int, int, int W, int bottom) {
    int n = getNumRows();
    int L = getLineHeightForFontHeight();
    for (int y = n * L, i = n; y <= bottom; y += L, ++i) {
        t_jrgba c{1, 1, 1, 1};
        model->getBackgroundRowColor(i, c);
        g.setColour(colourOf(c));
        g.fillRect(0, y, W, L);
    }
}

void EventViewerComponent::listBoxItemMouseMoved(int row, const juce::MouseEvent& e) {
    juce::Point<int> p = e.getPosition();
    if (row == hoverrow && p.x == hoverx && p.y == hovery) return;
    int previous = hoverrow;
    hoverrow = row;
    hoverx = p.x;
    hovery = p.y;
    // Repainted even when the row is unchanged, since moving sideways can enter or leave the name.
    // The hover fields are already set, as painting reads them.
    if (previous >= 0) listbox->repaintRow(previous);
    if (row != previous && row >= 0) listbox->repaintRow(row);
    model->mouseIsOverRow(row);
}

void EventViewerComponent::listBoxItemClicked(int row, const juce::MouseEvent& e) {
    juce::Point<int> s = e.getScreenPosition();
    model->rowClicked(row, e.mods.isPopupMenu(), s.x, s.y);
}

void EventViewerComponent::filesDropped(const juce::StringArray& files, int, int) {
    std::vector<std::string> v;
    for (const juce::String& f : files) v.push_back(f.toStdString());
    model->openFiles(v);
}

// Painting asks the model for each stamp anew, so a repaint is enough to bring the times up to
// date.
void EventViewerComponent::timerCallback() {
    if (model->getShowTimes()) {
        ++repaints;
        repaint();
    }
}

void EventViewerComponent::scrollToEnd(bool cached) {
    int n = 0;
    if (cached)
        n = model->getCachedNumRows();
    else
        model->getNumRows(n);
    if (n) listbox->scrollToEnsureRowIsOnscreen(n);
}

std::vector<int> EventViewerComponent::selectedRows() {
    std::vector<int> v;
    juce::SparseSet<int> s = listbox->getSelectedRows();
    for (int i = 0; i < s.size(); ++i) v.push_back(s[i]);
    return v;
}

void EventViewerComponent::refresh() {
    // Row numbers may now mean other rows. Clearing this also lets the next mouse move over a row
    // at the same spot count as a change.
    hoverrow = -1;
    listbox->updateContent();
    repaint();
}

} // namespace kel
