// The find bar's layout and the messages it sends its find master.
#include "ui/widgets/bars/kel_findbar_juce.h"
#include "ui/view/kel_uievent.h"

#include "patcher/jpatcher.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/menus/kel_translation_juce.h"
#include "ui/widgets/look/kel_lookandfeel.h"

namespace kel::widgets {

namespace {
// Turns clicks and keys in the find bar into argument-free messages for one find master, and
// places the field, buttons and result labels. The search field exists only while the bar is
// visible or after someone asks for it; keptText carries the search text across the gaps. Its
// creation, theme colours and layout depend on one another, so searchBox() runs them in a fixed
// order. Text written by the program is set without notification, so only edits made in the field
// come back to the master.
juce::Font system_font(int style) { return juce::Font(systemfontsym()->s_name, 14.0f, style); }
} // namespace

FindComponentLabel::FindComponentLabel(FindComponent& o, const juce::String& name)
    : juce::Label(name), owner(o),
      theme(*this, [this] { setColour(juce::Label::textColourId, jcolor_named("kelwindow_posttext")); }) {
    setFont(system_font(juce::Font::plain));
}

void FindComponentLabel::mouseDown(const juce::MouseEvent&) { KEL_UI_EVENT(Mouse); owner.findComponentLabelClicked(this); }

// The second setSize reads the height set by the first, because the padding grows with it: at
// height 20 the label is its text width plus 26. A negative height, which resized() passes when
// the bar is under 6 pixels high, leaves the label as it was.
void FindComponentLabel::changeWidthToFitText(int height) {
    if (height < 0) return;
    setSize(std::max(1, getWidth()), height);
    setSize(getFont().getStringWidth(getText()) + getHeight() + 6, getHeight());
}

void CloseButtonBoxListener::buttonClicked(juce::Button*) {
    KEL_UI_EVENT(Command);
    static t_symbol* const click = gensym("click");
    if (box) object_method(box, click);
}

CloseButton::CloseButton(const juce::String& name) : juce::Button(name) {
    // A click on the button leaves the keyboard focus where it was, for instance in the search
    // field.
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    setBroughtToFrontOnMouseClick(false);
}
CloseButton::~CloseButton() {
    if (boxListener) removeListener(boxListener.get());
}
// The button keeps only a raw pointer to its listener, so the old one must be taken off before the
// assignment destroys it.
void CloseButton::setOwner(t_object* box) {
    if (boxListener) removeListener(boxListener.get());
    boxListener = std::make_unique<CloseButtonBoxListener>(box);
    addListener(boxListener.get());
}
void CloseButton::setColours(juce::Colour, juce::Colour, juce::Colour) { repaint(); }

void CloseButton::paintButton(juce::Graphics& g, bool, bool) {
    KEL_UI_EVENT(Paint);
    float w = (float)getWidth(), h = (float)getHeight();
    g.setColour(jcolor_named("toolbar_enabled_off"));
    g.fillEllipse(0, 0, w, h);
    g.setColour(jcolor_named("toolbar_background_active"));
    // The cross is inset by 30% of the width on both axes: at the 13 by 13 size set in resized()
    // its strokes run from 3.9 to 9.1.
    float i = 0.3f * w;
    g.drawLine(i, i, w - i, h - i, 1.0f);
    g.drawLine(w - i, i, i, h - i, 1.0f);
}

FindComponent::FindComponent(bool showSelectAll)
    : selectAllButton(String_tr("Select All")), prevButton(String_tr("Prev")), nextButton(String_tr("Next")),
      doneButton(String_tr("Done")), result1(*this, String_tr("TopResults")),
      result2(*this, String_tr("SubpatcherResults")), selectAllShown(showSelectAll) {
    result2.setFont(system_font(juce::Font::underlined));
    for (UnderlinedButton* b : {&selectAllButton, &prevButton, &nextButton}) b->addListener(this);
    doneButton.addListener(this);
    addAndMakeVisible(result1);
    addAndMakeVisible(result2);
    if (selectAllShown) addAndMakeVisible(selectAllButton);
    addAndMakeVisible(prevButton);
    addAndMakeVisible(nextButton);
    addAndMakeVisible(doneButton);
    // Setting the height from 0 to 26 triggers resized() while there is still no search field,
    // which is why the layout tests searchField before using it.
    setBounds(0, 0, 0, barHeight);
}

FindComponent::~FindComponent() {
    if (searchField) searchField->getEditor().removeListener(this);
    // The list mixes two button classes, so each pointer is cast to their common base to give the
    // list one type.
    for (juce::Button* b : {(juce::Button*)&selectAllButton, (juce::Button*)&prevButton, (juce::Button*)&nextButton,
                            (juce::Button*)&doneButton})
        b->removeListener(this);
}

ClearableTextEditor& FindComponent::searchBox() {
    if (!searchField) {
        // The member is assigned before anything else because useThemeColours() and resized() both
        // skip the field while it is null.
        searchField = std::make_unique<ClearableTextEditor>(false);
        ClearableTextEditor& f = *searchField;
        f.setHasClearButton(true);
        f.setHasMagnifyingGlass(false);
        f.setMargins(5, 1);
        useThemeColours();
        // The kept text goes in without notification and before the listener is added, so
        // restoring it sends no "findtextchanged".
        f.getEditor().setText(keptText, false);
        f.getEditor().addListener(this);
        addAndMakeVisible(f);
        // The bar's own size has not changed, so the layout must be run by hand to give the new
        // field its bounds.
        resized();
    }
    return *searchField;
}

// Copies of theme colours: set again by the theme follower after each change of the theme.
void FindComponent::useThemeColours() {
    for (UnderlinedButton* b : {&selectAllButton, &prevButton, &nextButton}) {
        b->setColour(juce::HyperlinkButton::textColourId, jcolor_named("toolbar_searchbar_text"));
        b->repaint();
    }
    juce::Colour bg = jcolor_named("toolbar_searchbar_background");
    doneButton.setColours(bg, bg.darker(0.2f), bg.brighter(0.2f));
    if (!searchField) return;
    ClearableTextEditor& f = *searchField;
    f.setBackgroundColour(bg);
    f.setTextColour(jcolor_named("toolbar_searchbar_text"));
    f.setMagnifyingGlassColour(jcolor_named("toolbar_searchbar_text"));
    f.setHighlightBackgroundColour(jcolor_named("toolbar_searchbar_hilite"));
    f.setEmptyTextColour(jcolor_named("toolbar_searchbar_emptytext"));
    f.repaint();
    f.getEditor().repaint();
}

// Both copies are written: keptText serves a bar without a field, the editor a visible one. While
// the field exists, typing changes only the editor, and getFindText() reads it there.
void FindComponent::setFindText(const juce::String& text) {
    keptText = text;
    if (searchField) searchField->getEditor().setText(text, false);
}

void FindComponent::visibilityChanged() {
    if (isVisible()) {
        searchBox();
    } else if (searchField) {
        // The text must be saved before the field is destroyed, or the next searchBox() would
        // restore an older search.
        keptText = searchField->getEditor().getText();
        searchField->getEditor().removeListener(this);
        searchField.reset();
    }
}

void FindComponent::setSelectAllVisible(bool on) {
    if (on)
        addAndMakeVisible(selectAllButton);
    else
        removeChildComponent(&selectAllButton);
    selectAllShown = on;
}

void FindComponent::activateFind(bool on) {
    if (!on) return;
    // field() makes the search field if there is none. Selecting all its text lets the first typed
    // character replace the old search.
    juce::TextEditor& f = field();
    f.setHighlightedRegion({0, f.getTotalNumChars()});
    f.grabKeyboardFocus();
}

void FindComponent::setFindResult1Text(const juce::String& text) {
    result1.setText(text, juce::dontSendNotification);
    // The label's width follows its text and result1 sits against result2, so a new text in either
    // needs the whole layout again.
    resized();
}

void FindComponent::setFindResult2Text(const juce::String& text) {
    result2.setText(text, juce::dontSendNotification);
    resized();
}

void FindComponent::setFindEnablement(bool on) {
    selectAllButton.setEnabled(on);
    nextButton.setEnabled(on);
    prevButton.setEnabled(on);
}

void FindComponent::tell(const char* message) {
    if (findMaster) object_method(findMaster, gensym(message));
}

void FindComponent::handleDoneClicked() { tell("finddoneclicked"); }

void FindComponent::findComponentLabelClicked(FindComponentLabel* label) {
    if (!findMaster) return;
    t_symbol* s = label == &result1 ? gensym("findresults1clicked") : label == &result2 ? gensym("findresults2clicked") : nullptr;
    // A master without a method for this label is passed over quietly.
    if (!s || !zgetfn(findMaster, s)) return;
    auto at = label->getScreenPosition();
    // The method is called directly as a plain function, so a find master must declare it with
    // exactly an object and two doubles.
    auto fn = reinterpret_cast<void (*)(t_object*, double, double)>(object_method_direct_getmethod(findMaster, s));
    t_object* target = object_method_direct_getobject(findMaster, s);
    // The point passed is the label's bottom left corner on the screen: a label 20 high at (300,
    // 100) gives (300, 120).
    if (fn && target) fn(target, (double)at.x, (double)(at.y + label->getHeight()));
}

void FindComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    // Under Kel's look the bar painter draws it, as it draws the tab bar; a bar shown without
    // it (a test's window) keeps a plain fill so that its text stays readable.
    if (auto* look = dynamic_cast<KelLookAndFeel*>(&getLookAndFeel())) look->paintBarBackground(g, getWidth(), getHeight());
    else g.fillAll(jcolor_named("toolbar_background_active"));
}

void FindComponent::resized() {
    KEL_UI_EVENT(Async);
    int W = getWidth(), H = getHeight();
    for (UnderlinedButton* b : {&selectAllButton, &prevButton, &nextButton}) {
        // The font comes before the width is fitted, since the width is measured with it; false
        // keeps the font's own height instead of scaling it to the button.
        b->setFont(system_font(juce::Font::bold), false, juce::Justification::centredLeft);
        b->setSize(b->getWidth(), H - 6);
        b->changeWidthToFitText();
    }
    doneButton.setSize(13, 13);
    int sa = selectAllButton.getWidth(), pw = prevButton.getWidth(), nw = nextButton.getWidth();
    int A = W - 40 - (sa + nw + pw + doneButton.getWidth());
    // The field takes a third of the free width, held between 100 and 250. With W 800 and button
    // widths 80, 40, 40 and 13, A is 587 and the field 195 wide; the limits join smoothly, as 300
    // / 3 is 100 and 752 / 3 is 250.
    int sw = A > 752 ? 250 : A >= 300 ? A / 3 : 100;
    if (searchField) searchField->setSize(sw, H - 6);
    result1.changeWidthToFitText(H - 6);
    result2.changeWidthToFitText(H - 6);
    doneButton.setTopLeftPosition(W - 5 - doneButton.getWidth(), H / 2 - 13 / 2);
    if (searchField) searchField->setTopLeftPosition(5, 3);
    // The offsets grow by 5 for the gap before each button: with a field of 195 and widths 80 and
    // 40, the three start at 205, 290 and 335.
    selectAllButton.setTopLeftPosition(sw + 10, 3);
    prevButton.setTopLeftPosition(sw + sa + 15, 3);
    nextButton.setTopLeftPosition(sw + sa + pw + 20, 3);
    result2.setTopLeftPosition(W - 5 - result2.getWidth(), 2);
    // This reads result2's new left edge, so result2 has to be placed first.
    result1.setTopLeftPosition(result2.getX() - result1.getWidth(), 2);
}

void FindComponent::textEditorEscapeKeyPressed(juce::TextEditor&) { KEL_UI_EVENT(Key); tell("finddoneclicked"); }
void FindComponent::textEditorReturnKeyPressed(juce::TextEditor&) { KEL_UI_EVENT(Key); tell("findreturnkeypressed"); }
void FindComponent::textEditorTextChanged(juce::TextEditor&) { KEL_UI_EVENT(Key); tell("findtextchanged"); }

void FindComponent::buttonClicked(juce::Button* b) {
    KEL_UI_EVENT(Command);
    if (b == &doneButton)
        handleDoneClicked();
    else if (b == &selectAllButton)
        tell("findselectallclicked");
    else if (b == &nextButton)
        tell("findnextclicked");
    else if (b == &prevButton)
        tell("findprevclicked");
}

} // namespace kel::widgets
