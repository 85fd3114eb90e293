// The hypertext component: styled runs in an attributed string, laid out to the width,
// painted inside a border; a click on link text calls the link listeners.
#include "ui/widgets/richtext/kel_richtext.h"

#include "ui/view/kel_uievent.h"

#include <algorithm>

namespace {

// Builds one attributed string out of pieces of text and links, lays it out to a width and answers
// which link lies under the mouse. appendText and appendLink both go through verifyText, which
// sets the spacing between pieces, and appendLink then records the character range its text took.
// Appending alone lays nothing out: relayout turns the string into lines, which paint draws and
// the hit tests read with the same border offset. A click is a press that stores a link in pressed
// and a release over that same link.
bool isPunctuation(juce::juce_wchar c) { return c != 0 && juce::String(":;\"'.,)!?/><&=").containsChar(c); }

} // namespace

HypertextComponent::HypertextComponent(juce::Viewport* vp) : juce::Component("hypertext"), viewport(vp) {}

HypertextComponent::~HypertextComponent() = default;

void HypertextComponent::addLinkListener(Listener* l) {
    if (l) listeners.add(l);
}
void HypertextComponent::removeLinkListener(Listener* l) { listeners.remove(l); }

// Consecutive runs are joined by one space, none before punctuation, and leading spaces go
// after whitespace; answers the piece as appended (without a joining space).
juce::String HypertextComponent::verifyText(const juce::String& piece, const juce::Font& font, juce::Colour colour) {
    juce::String trimmed = piece;
    while (trimmed.startsWithChar(' ')) trimmed = trimmed.substring(1);
    juce::String appended;
    // lastChar is 0 until something is appended after construction or clear, so the text does not
    // start with a piece's leading spaces.
    if (lastChar == 0 || juce::CharacterFunctions::isWhitespace(lastChar)) appended = trimmed;
    else if (trimmed.isNotEmpty() && isPunctuation(trimmed[0])) appended = trimmed;
    else {
        // After "see", the piece "here" gets a joining space first, while " here" keeps its own
        // space and gets none.
        appended = piece;
        juce::juce_wchar first = piece.isEmpty() ? 0 : piece[0];
        if (first == 0 || (!juce::CharacterFunctions::isWhitespace(first) && !isPunctuation(first)))
            text.append(" ", font, colour);
    }
    if (appended.isNotEmpty()) {
        text.append(appended, font, colour);
        lastChar = appended[appended.length() - 1];
    }
    return appended;
}

juce::String HypertextComponent::appendText(const juce::String& t, const juce::Font& font, juce::Colour colour) {
    return verifyText(t, font, colour);
}

juce::String HypertextComponent::appendLink(const juce::String& t, const juce::String& href, const juce::String& title,
                                            const juce::Font& font, juce::Colour colour) {
    juce::String appended = verifyText(t, font, colour);
    auto* link = new Link();
    link->text = t;
    link->href = href;
    link->title = title;
    // Measured after the append and counted back from the end, so a joining space stays outside
    // the link: "here" after "see" makes 8 characters, giving end 8 and start 4.
    link->end = text.getText().length();
    link->start = link->end - appended.length();
    // The array owns the link. Text only grows between clears, so the starts never decrease, which
    // the binary search in linkAt needs.
    links.add(link);
    return appended;
}

void HypertextComponent::clear() {
    text.clear();
    // pressed points into links, so it is reset before the array deletes its objects.
    pressed = nullptr;
    links.clear();
    lastChar = 0;
}

void HypertextComponent::setJustification(juce::Justification j) {
    if (j == justification) return;
    justification = j;
    relayout();
}

void HypertextComponent::setBorder(int h, int v) {
    borderX = h;
    borderY = v;
    relayout();
}

// The width comes from the viewport when there is one, not from the component, so the resized call
// that setSize may cause computes the same size again and the recursion ends.
void HypertextComponent::relayout() {
    float available = (float)(viewport ? viewport->getWidth() : getWidth());
    text.setJustification(justification);
    layout.createLayout(text, std::max(0.0f, available - 2.0f * (float)borderX));
    if (viewport) {
        int needed = (int)(2.0f * (float)borderY + layout.getHeight());
        if (needed > viewport->getHeight()) {
            // Too tall for the viewport, so the text is laid out again beside the scroll bar. With
            // a viewport 200 wide, borderX 4 and a bar of 8, the first pass wraps at 192, the
            // second at 184, and the component becomes 192 wide.
            int bar = viewport->getScrollBarThickness();
            layout.createLayout(text, std::max(0.0f, available - 2.0f * (float)borderX - (float)bar));
            setSize(viewport->getWidth() - bar, (int)(2.0f * (float)borderY + layout.getHeight()));
        } else {
            setSize(viewport->getWidth(), needed);
        }
    }
    repaint();
}

void HypertextComponent::resized() {
    KEL_UI_EVENT(Paint);
    relayout();
}

void HypertextComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    layout.draw(g, juce::Rectangle<float>((float)borderX, (float)borderY, layout.getWidth(), layout.getHeight()));
}

// The answer points into layout and holds only until the next createLayout.
const juce::TextLayout::Line* HypertextComponent::lineAt(juce::Point<float> p) const {
    for (const juce::TextLayout::Line& line : layout)
        if (line.getLineBounds().translated((float)borderX, (float)borderY).contains(p)) return &line;
    return nullptr;
}

// Whether a glyph of the run spans the point's x.
bool HypertextComponent::runSpans(const juce::TextLayout::Line& line, const juce::TextLayout::Run& run, float x) const {
    for (const juce::TextLayout::Glyph& glyph : run.glyphs) {
        // The right edge is excluded: a glyph at 10 with width 6 takes 10 up to but not including
        // 16, so its neighbour at 16 does not share a point with it.
        float left = (float)borderX + line.lineOrigin.x + glyph.anchor.x;
        if (x >= left && x < left + glyph.width) return true;
    }
    return false;
}

// The line under the point, then a glyph at the point's x in a run that holds the whole link.
bool HypertextComponent::isMouseOverLink(juce::Point<float> p, const Link& link) const {
    const juce::TextLayout::Line* under = lineAt(p);
    if (!under) return false;
    int start = link.start, end = std::max(link.start, link.end);
    for (const juce::TextLayout::Run* run : under->runs)
        if (run->stringRange.getStart() <= start && run->stringRange.getEnd() >= end && runSpans(*under, *run, p.x))
            return true;
    return false;
}

// As asking every link in turn, in one pass: the run under the point, then the first
// link (links are in text order) that the run holds whole.
const HypertextComponent::Link* HypertextComponent::linkAt(juce::Point<float> p) const {
    const juce::TextLayout::Line* under = lineAt(p);
    if (!under || links.isEmpty()) return nullptr;
    for (const juce::TextLayout::Run* run : under->runs) {
        if (!runSpans(*under, *run, p.x)) continue;
        int from = run->stringRange.getStart(), to = run->stringRange.getEnd();
        // For a run from 4 to 12 and links starting at 0 and 5, the search skips the first and
        // tests whether the second ends by 12.
        auto* first = std::lower_bound(links.begin(), links.end(), from,
                                       [](const Link* l, int v) { return l->start < v; });
        for (auto* it = first; it != links.end() && (*it)->start <= to; ++it)
            if (std::max((*it)->start, (*it)->end) <= to) return *it;
        return nullptr;
    }
    return nullptr;
}

void HypertextComponent::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (const Link* link = linkAt(e.position)) {
        pressed = link;
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
    }
    setTooltip({});
}

void HypertextComponent::mouseUp(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    const Link* was = pressed;
    pressed = nullptr;
    if (!was || !isMouseOverLink(e.position, *was) || linkAt(e.position) != was) return;
    const Link* link = was;
    // A copy, because a listener may call clear, which deletes the link, and because it receives a
    // reference it can change.
    juce::String href = link->href;
    // Stops the calls if a listener deletes this component.
    juce::Component::BailOutChecker checker(this);
    listeners.callChecked(checker, [&](Listener& l) { l.linkClicked(this, href); });
}

void HypertextComponent::mouseMove(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (const Link* link = linkAt(e.position)) {
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
        setTooltip(link->title);
    } else {
        setMouseCursor(pressed ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        setTooltip({});
    }
}
