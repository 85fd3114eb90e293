// The boxy label, its caption button and the text cell of the table view.
#include "ui/widgets/dataview/kel_textcell.h"

#include <cstring>

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "graphics/jgraphics_juce.h"
#include "patcher/jpatcher.h"
#include "ui/view/kel_uievent.h"
#include "ui/view/view_impl.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/interaction/kel_popupmenu.h"
#include "ui/widgets/menus/kel_translation_juce.h"
#include "ui/windows/kel_modaleditor_juce.h"

namespace {
// Lets a table cell show and edit its value as text. LabelCustomComponent reads the value from the
// DataViewComponent in setState; its BoxyLabel turns presses, drags and typing into calls back to
// that view, typed text passing through textWasEdited to labelTextChanged. Changes are stored
// between notifyBeginChange and notifyEndChange, and the view's editedCell names the cell whose
// editor is open. The flag bits decide the layout, the button's action, the kind of drag and the
// menu. Calls into the view can end with the cell deleted, which is why SafePointers are tested
// after several of them.
t_symbol* S(const char* s) { return gensym(s); }

juce::Colour named(const char* name) {
    juce::Colour c;
    jcolor_getjucecolor(S(name), &c);
    return c;
}

juce::String atomText(long ac, const t_atom* av) {
    long size = 0;
    char* text = nullptr;
    // Given a null pointer and a zero size, atom_gettext allocates the text itself, so it has to
    // be freed here once the string has copied it.
    atom_gettext(ac, av, &size, &text, 0);
    juce::String s = juce::String::fromUTF8(text ? text : "");
    if (text) sysmem_freeptr(text);
    return s;
}

// The room a cell's text or values get when the client cannot tell.
constexpr int textRoom = 2048;
// Counted in atoms, whereas textRoom sizes a character buffer.
constexpr long valueRoom = 512;
} // namespace

// ---- look ----

void BoxyLabelLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label) {
    g.fillAll(label.findColour(juce::Label::backgroundColourId));
    juce::Colour outline = juce::Colours::transparentBlack;
    // During an edit the text is left out, because the editor, a child of the label, draws it. The
    // outline then keeps its own alpha if the label is enabled and stays transparent if not.
    if (!label.isBeingEdited()) {
        g.setColour(label.findColour(juce::Label::textColourId).withAlpha(1.0f));
        const juce::Font f = getLabelFont(label);
        g.setFont(f);
        const juce::Rectangle<int> area = label.getBorderSize().subtractedFrom(label.getLocalBounds());
        // Allows as many lines as fit whole, but at least one: an area 30 high with a font 12 high
        // gives 2 lines, and one 10 high still gives 1.
        g.drawFittedText(label.getText(), area, label.getJustificationType(),
                         juce::jmax(1, (int)((float)area.getHeight() / f.getHeight())), label.getMinimumHorizontalScale());
        outline = label.findColour(juce::Label::outlineColourId).withAlpha(1.0f);
    } else if (label.isEnabled()) {
        outline = label.findColour(juce::Label::outlineColourId);
    }
    g.setColour(outline);
    g.drawRect(label.getLocalBounds());
}

juce::Font BoxyCaptionkey::BoxyCaptionkeyLookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight) {
    // The font grows with the button up to a limit: a height of 20 gives 12, and from 25 upwards
    // it stays at 15.
    return juce::Font(juce::String::fromUTF8(systemfontname()), juce::jmin(0.6f * (float)buttonHeight, 15.0f),
                      juce::Font::bold);
}

BoxyCaptionkey::BoxyCaptionkey(const juce::String& name, const juce::String& tooltip) : juce::TextButton(name, tooltip) {
    setLookAndFeel(&lookAndFeel);
}
// The look is a member and dies before the juce::TextButton base, so the base has to let go of it
// first.
BoxyCaptionkey::~BoxyCaptionkey() { setLookAndFeel(nullptr); }

// ---- the label ----

juce::String BoxyLabel::DisallowedCharactersInputFilter::filterNewText(juce::TextEditor&, const juce::String& newText) {
    return disallowed.isEmpty() ? newText : newText.removeCharacters(disallowed);
}

// The listener is kept in a field and not added to the toolkit label's own listener list;
// textWasEdited is what calls it.
BoxyLabel::BoxyLabel(juce::String name, juce::String text, DataTableComponent* o, juce::Label::Listener* l)
    : juce::Label(name, text), owner(o), listener(l) {
    setLookAndFeel(&lookAndFeel);
}

// The edit has to be closed here and not left to the base destructor, where this class's
// textWasEdited would no longer be called and the typed text would be lost.
BoxyLabel::~BoxyLabel() {
    stopTimer();
    if (owner) owner->view.editedCell = DataViewCell{nullptr, 0, -1};
    // An edit in progress is kept, as loss of focus keeps it.
    if (isBeingEdited()) juce::Label::hideEditor(false);
    setLookAndFeel(nullptr);
}

DataViewCell BoxyLabel::cell() const { return DataViewCell{owner->section, owner->row, owner->columnId}; }

// Asks the view each time instead of keeping the answer, so a cell that its client makes read-only
// refuses the next edit or drag.
bool BoxyLabel::editable() { return isEnabled() && owner && owner->view.canEditSectionCell(cell()); }

void BoxyLabel::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    juce::Component::SafePointer<BoxyLabel> self(this);
    // The notice may lead to this label's deletion, hence the test before any member is touched
    // again.
    owner->notifyClicked();
    if (!self) return;
    // The client is asked only when the press could drag or report a right-click.
    if ((dragEnabled || e.mods.isPopupMenu()) && editable()) {
        // The drag begins with the press, before any movement, so even a plain click on a
        // draggable cell opens a change and closes it in mouseUp.
        if (dragEnabled) beginDrag(e);
        if (e.mods.isPopupMenu()) owner->notifyContextualClicked();
        if (!self) return;
    }
    // Tells a held press from a click: if no mouseUp comes within 200 ms, timerCallback reports
    // the press to the cell. Draggable cells start the timer too, but the dragging flag keeps them
    // from reporting.
    startTimer(200);
    mouseUpSeen = false;
}

void BoxyLabel::mouseUp(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    if (dragging) endDrag();
    mouseUpSeen = true;
}

// Only the toolkit label's double-click opening, routed through the cell's checks.
void BoxyLabel::mouseDoubleClick(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (isEditableOnDoubleClick() && !e.mods.isPopupMenu()) showEditor();
}

void BoxyLabel::timerCallback() {
    KEL_UI_EVENT(Async);
    // Stopped before the cell is told, because notifyDrag can open a modal menu, and a timer left
    // running would fire again inside its loop.
    stopTimer();
    if (!isBeingEdited() && !mouseUpSeen && !dragging) owner->notifyDrag();
}

void BoxyLabel::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    // In a column with a custom paint method the cell paints itself, and the label, lying on top
    // of it, must then draw nothing.
    if (owner && owner->shouldNotPaint()) return;
    juce::Label::paint(g);
}

void BoxyLabel::showEditor() {
    if (!editable()) return;
    // Recorded before the toolkit opens the editor, so whatever runs during the opening already
    // finds the cell in editedCell.
    owner->view.editedCell = cell();
    juce::Label::showEditor();
}

void BoxyLabel::hideEditor(bool discard) {
    if (owner) owner->view.editedCell = DataViewCell{nullptr, 0, -1};
    juce::Label::hideEditor(discard);
}

void BoxyLabel::editorShown(juce::TextEditor*) {
    if (owner) owner->view.editedCell = cell();
}
void BoxyLabel::editorAboutToBeHidden(juce::TextEditor*) {
    if (owner) owner->view.editedCell = DataViewCell{nullptr, 0, -1};
}

// An open label editor is modal, so a press elsewhere arrives here. The base call closes the
// editor and keeps its text, which may delete the label. labelWentAway then lets the cell's
// mouseDown recognise the press that ended an edit and not open the menu as well.
void BoxyLabel::inputAttemptWhenModal() {
    juce::Component::SafePointer<BoxyLabel> self(this);
    juce::Label::inputAttemptWhenModal();
    if (self && owner) owner->labelWentAway();
}

bool BoxyLabel::canModalEventBeSentToComponent(const juce::Component* target) {
    for (const juce::Component* c = target; c; c = c->getParentComponent())
        if (dynamic_cast<const juce::MenuBarComponent*>(c)) return true;
    return false;
}

// The toolkit label takes ownership of the editor returned here.
juce::TextEditor* BoxyLabel::createEditorComponent() {
    auto* ed = new juce::TextEditor(getName());
    ed->applyFontToAllText(getLookAndFeel().getLabelFont(*this));
    // Copied before the theme's colours are set; done after them, it could overwrite them with the
    // label's own.
    copyAllExplicitColoursTo(*ed);
    if (owner) {
        DataViewComponent& v = owner->view;
        ed->setColour(juce::TextEditor::backgroundColourId, v.getSectionItemBackgroundColour(owner->section, owner->row + 1, false));
        const juce::Colour text = named("toolbar_searchbar_text");
        ed->setColour(juce::TextEditor::textColourId, text);
        ed->setColour(juce::TextEditor::highlightedTextColourId, text);
        ed->setColour(juce::CaretComponent::caretColourId, text);
        ed->setColour(juce::TextEditor::highlightColourId, named("toolbar_searchbar_hilite"));
        // Zero alpha hides the editor's own outlines, leaving the frame that drawLabel puts round
        // the label.
        ed->setColour(juce::TextEditor::outlineColourId, named("inspector_background").withAlpha(0.0f));
        ed->setColour(juce::TextEditor::focusedOutlineColourId, named("inspector_background").withAlpha(0.0f));
        if (owner->flags & 0x2000) {
            const juce::String filter = v.getSectionCellFilterVal(cell());
            // An empty filter text means no restriction, so no filter is installed. The true hands
            // ownership of the filter to the editor.
            if (filter.isNotEmpty()) ed->setInputFilter(new DisallowedCharactersInputFilter(filter), true);
        }
    }
    return ed;
}

void BoxyLabel::textWasEdited() {
    if (listener) listener->labelTextChanged(this);
}

// Finds the character under the press by adding up character widths from textStart. For "12.5" a
// press on the 1 or the 2 gives 1, and on the point or the 5 gives 0.1. Left of the text gives 1;
// past its end, or with no point in the text, gives 0.01.
double BoxyLabel::determineIncrement(const juce::String& text, const juce::Font& font, int textStart, int x) {
    const int point = text.lastIndexOfChar('.');
    if (point < 0) return 0.01;
    if (x < textStart) return 1;
    float left = (float)textStart;
    for (int i = 0; i < text.length(); ++i) {
        const float w = font.getStringWidthFloat(juce::String::charToString(text[i]));
        if ((float)x < left + w) {
            if (i < point) return 1;
            if (i == point) return 0.1;
            return 1.0 / (10.0 * (i - point));
        }
        left += w;
    }
    return 0.01;
}

void BoxyLabel::beginDrag(const juce::MouseEvent& e) {
    dragging = true;
    warpPending = false;
    // Kept for the whole drag: it picks the display to stay within, and endDrag puts the pointer
    // back there.
    pressScreen = e.getScreenPosition();
    lastScreenY = pressScreen.y;
    DataViewComponent& v = owner->view;
    // Opens the change that endDrag closes, so the values set during one drag belong to one
    // change.
    v.notifyBeginChange(cell());
    if (floatDrag) {
        const juce::BorderSize<int> b = getBorderSize();
        increment = determineIncrement(getText(), getLookAndFeel().getLabelFont(*this), b.getLeft() + b.getRight(),
                                       e.getPosition().x);
        doubleValue = v.getSectionCellDoubleValue(cell());
    } else {
        intValue = (int)v.getSectionCellIntegerValue(cell());
    }
    savedCursor = getMouseCursor();
    setMouseCursor(juce::MouseCursor::NoCursor);
    updateMouseCursor();
}

void BoxyLabel::mouseDrag(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (!dragging) return;
    const juce::Point<int> at = e.getScreenPosition();
    juce::Rectangle<int> inner;
    // The display is chosen by the press and not by the present position, so the limits stay put
    // if the pointer strays on to a neighbour. With no display found, inner stays empty and the
    // re-centring below is skipped.
    if (const juce::Displays::Display* d = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(pressScreen)) {
        const juce::Rectangle<int> t = d->totalArea;
        // Leaves a margin of 10 pixels: a display of 1920 by 1080 at 0, 0 gives x from 10 to 1910
        // and y from 10 to 1070.
        inner = {t.getX() + 10, t.getY() + 10, juce::jmax(0, t.getWidth() - 20), juce::jmax(0, t.getHeight() - 20)};
    }
    // Moves the display queued before a re-centring still arrive from near the edge: they
    // count from each other, not from the centre, so the value never jumps.
    int delta;
    if (warpPending && !inner.contains(at)) {
        delta = staleLastY - at.y;
        staleLastY = at.y;
    } else {
        warpPending = false;
        // Screen y grows downwards, so the difference is taken this way round to make upward
        // movement raise the value: from 400 to 397 counts 3 steps.
        delta = lastScreenY - at.y;
        lastScreenY = at.y;
    }
    DataViewComponent& v = owner->view;
    if (floatDrag) {
        v.setSectionCellDoubleValue(cell(), doubleValue + delta * increment);
        // Read back rather than assumed: if the client limits or rounds what it is given, the next
        // move counts from the value it really holds.
        doubleValue = v.getSectionCellDoubleValue(cell());
    } else {
        v.setSectionCellIntegerValue(cell(), intValue + delta);
        intValue = (int)v.getSectionCellIntegerValue(cell());
    }
    // Near the display's edge the pointer is put back in the middle (an X pointer warp),
    // so that a drag goes on without end.
    if (!warpPending && !inner.isEmpty() && !inner.contains(at)) {
        // On a display of 1920 by 1080 at 0, 0 the centre is 960, 540. Reaching y 5 sets
        // staleLastY to 5 and lastScreenY to 540. A late move at y 3 then counts 5 - 3 = 2, and
        // the first one seen back inside, say at 538, counts 540 - 538 = 2.
        const juce::Point<int> centre(inner.getX() + inner.getWidth() / 2, inner.getY() + inner.getHeight() / 2);
        juce::Desktop::setMousePosition(centre);
        warpPending = true;
        staleLastY = at.y;
        lastScreenY = centre.y;
    }
}

void BoxyLabel::endDrag() {
    // Cleared before the pointer is put back, so a move event caused by that jump cannot change
    // the value.
    dragging = false;
    juce::Desktop::setMousePosition(pressScreen);
    setMouseCursor(savedCursor);
    updateMouseCursor();
    owner->view.notifyEndChange(cell());
}

// ---- the text cell ----

LabelCustomComponent::LabelCustomComponent(DataViewComponent& v, long f, t_symbol* s)
    : DataTableComponent(v, f, s), label(std::make_unique<BoxyLabel>(juce::String(), juce::String(), this, this)) {
    addAndMakeVisible(label.get());
    // A single click does not edit; a double-click does unless 0x400 is set. The last false means
    // that loss of focus keeps the typed text.
    label->setEditable(false, !(f & 0x400), false);
    label->setFont(v.getFont());
    if (f & 0x8) {
        juce::String caption;
        // The first matching bit wins. buttonClicked tests 0x10, 0x10000 and 0x20 in the same
        // order, so the two chains have to change together for the button to do what its caption
        // says.
        if (f & 0x10) caption = String_tr("choose");
        else if (f & 0x10000) caption = String_tr("set");
        else if (f & 0x20) caption = String_tr("view");
        else if (f & 0x20000) caption = String_tr("scan");
        else caption = String_tr("edit");
        buttonWidth = (f & (0x10 | 0x10000)) ? 60 : 40;
        button = std::make_unique<BoxyCaptionkey>(caption, juce::String());
        addAndMakeVisible(button.get());
        button->addListener(this);
    }
    // 0x200 wins over the floating-point bits: a cell with both 0x200 and 0x100 drags in whole
    // numbers.
    if (f & 0x200) {
        label->dragEnabled = true;
        label->floatDrag = false;
    } else if (f & (0x100 | 0x80)) {
        label->dragEnabled = true;
        label->floatDrag = true;
    }
}

LabelCustomComponent::~LabelCustomComponent() {
    // reset empties the pointer before it deletes the label, so labelTextChanged, reached from the
    // label's destructor, must work from its argument and not from this field.
    label.reset();  // commits an edit in progress while the cell is whole
    button.reset();
}

void LabelCustomComponent::setState() {
    juce::String text;
    if (hasUnit()) {
        std::vector<t_atom> values((size_t)valueRoom);
        const long n = view.getSectionCellValues(cell(), values.data(), valueRoom);
        // The last value is the unit and is kept out of the label: 440 Hz shows 440 here, and
        // paint draws Hz beside it. A lone value counts as the unit and leaves the text empty.
        if (n > 1) text = atomText(n - 1, values.data());
        if (text.getNumBytesAsUTF8() >= (size_t)textRoom) text = text.substring(0, textRoom - 1);
    } else {
        long length = 0;
        const bool known = view.getSectionCellTextLength(cell(), length);
        // A length known to be zero needs no further call and leaves the text empty. An unknown
        // length falls back to the fixed room.
        if (!(known && length == 0)) {
            std::vector<char> buf(known ? (size_t)length + 1 : (size_t)textRoom, 0);
            view.getSectionCellText(cell(), buf.data(), (int)buf.size());
            // Ends the text even if the client has filled the buffer to its last byte.
            buf.back() = 0;
            text = juce::String::fromUTF8(buf.data());
        }
    }
    // This text came from the client, so it is set without notification and is not stored again as
    // an edit.
    label->setText(text, juce::dontSendNotification);
    // Follows buttonClicked, where a press clears a filled cell and chooses a file for an empty
    // one. With 0x10 also set the button always chooses, so its caption stays.
    if (button && (flags & 0x10000) && !(flags & 0x10)) button->setButtonText(text.isEmpty() ? "set" : "clear");
}

bool LabelCustomComponent::returnKeyPressed() {
    KEL_UI_EVENT(Key);
    if (label->isBeingEdited()) return false;
    label->showEditor();
    return true;
}

bool LabelCustomComponent::shouldNotPaint() {
    t_jcolumn* c = jdataview_id2column((t_jdataview*)view.getDataViewObject(), columnId);
    t_symbol* m = c ? jcolumn_getcustompaint(c) : nullptr;
    return m && *m->s_name;
}

void LabelCustomComponent::notifyDrag() {
    // Reached when a press on the label is held: the 0x800 menu thus opens from the text itself as
    // well as from the area around it.
    if (flags & 0x800) popupMenu();
}

void LabelCustomComponent::mouseEnter(const juce::MouseEvent&) { KEL_UI_EVENT(Mouse); }
void LabelCustomComponent::mouseExit(const juce::MouseEvent&) { KEL_UI_EVENT(Mouse); }

void LabelCustomComponent::mouseDown(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    // The press that has just ended an edit does nothing more, and no second menu opens over one
    // still showing. Cells without a menu bit are turned away by popupMenu itself.
    if (labelJustWentAway() || view.isMenuShowing()) return;
    popupMenu();
}

void LabelCustomComponent::lookAndFeelChanged() { label->setFont(view.getFont()); }

void LabelCustomComponent::resized() {
    KEL_UI_EVENT(Paint);
    juce::Rectangle<int> r = getLocalBounds();
    if (flags & 0x4) {
        // These 20 pixels stay free for the icon whether or not the client supplies one, so labels
        // in a column line up.
        r.removeFromLeft(20);
        // With a button too, it sits after the icon.
        if (button) button->setBounds(r.removeFromLeft(buttonWidth));
    } else if (button) {
        button->setBounds(r.removeFromLeft(buttonWidth));
    } else if (flags & (0x80 | 0x800 | 0x8000)) {
        // The label gets 60 percent of the width but at most 60 pixels: a cell 200 wide gives 60,
        // one 80 wide gives 48. With 0x800 it starts at 10, to the right of where paint places the
        // arrows.
        const int w = juce::jmin((int)(getWidth() * 0.6), 60);
        r = juce::Rectangle<int>((flags & 0x800) ? 10 : 0, 0, w, getHeight());
    }
    label->setBounds(r);
}

void LabelCustomComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    t_jcolumn* c = jdataview_id2column((t_jdataview*)view.getDataViewObject(), columnId);
    if (t_symbol* m = c ? jcolumn_getcustompaint(c) : nullptr; m && *m->s_name) {
        // The column's own painting replaces all of the drawing below, the base class's included.
        view.customPaint(m, g, section, row, columnId, getWidth(), getHeight(), false);
        return;
    }
    juce::Colour colour;
    view.getSectionCellTextColour(cell(), colour);
    label->setColour(juce::Label::textColourId, colour);
    long style = 0;
    view.getSectionCellTextStyle(cell(), style);
    // A new font makes the label repaint, so inside paint it is set only when the style differs.
    // Changing a copy keeps the typeface and height.
    if (label->getFont().getStyleFlags() != (int)style) {
        juce::Font f = label->getFont();
        f.setStyleFlags((int)style);
        label->setFont(f);
    }
    if (flags & 0x4) {
        if (t_jsurface* icon = view.getSectionCellIcon(cell())) {
            kelview::ZoomController* z = view.getZoomController();
            const juce::AffineTransform t = z ? z->transform : juce::AffineTransform();
            if (t_jgraphics* jg = jgraphics_create_internal(&g, &t, getWidth(), getHeight())) {
                const double w = jgraphics_image_surface_get_width(icon), h = jgraphics_image_surface_get_height(icon);
                // Source and target rectangles are equal, so the icon is drawn from the cell's
                // corner at its own size and is not fitted to the room kept for it.
                jgraphics_image_surface_draw(jg, icon, t_rect{0, 0, w, h}, t_rect{0, 0, w, h});
                jgraphics_destroy(jg);
            }
        }
    }
    if (hasUnit()) {
        // Stands 12 pixels past the label's width from resized: a cell 200 wide gives 72, one 80
        // wide gives 60. popupMenu repeats this expression to place its menu, so all three must
        // change together.
        const int x = juce::jmin((int)(getWidth() * 0.6) + 12, 72);
        std::vector<t_atom> values((size_t)valueRoom);
        const long n = view.getSectionCellValues(cell(), values.data(), valueRoom);
        if (n > 0) {
            const juce::String unit = atomText(1, &values[(size_t)n - 1]);
            view.drawTextInCell(g, colour.withAlpha(isEnabled() ? 1.0f : 0.5f), unit.toRawUTF8(), x + 10,
                                getWidth() - (x + 10), getHeight(), style, false);
        }
        drawArrows(g, x, 0);
    }
    if (flags & 0x800) drawArrows(g, 6, 0);
    DataTableComponent::paint(g);
}

// The label may be on its way out (a cell deleted with its editor open commits here).
void LabelCustomComponent::labelTextChanged(juce::Label* edited) {
    juce::Component::SafePointer<DataViewComponent> v(&view);
    // Copied before the client is called, because the closing notice still needs the cell's
    // identity when the cell itself may be gone.
    const DataViewCell c = cell();
    const juce::String text = edited->getText();
    view.notifyBeginChange(c);
    if (hasUnit()) {
        std::vector<t_atom> values((size_t)valueRoom);
        const long n = view.getSectionCellValues(c, values.data(), valueRoom);
        long ac = 0;
        t_atom* av = nullptr;
        atom_setparse(&ac, &av, text.toRawUTF8());
        std::vector<t_atom> out(av, av + ac);
        if (av) sysmem_freeptr(av);
        // The typed text replaces the values but not the unit, which is read afresh and put back
        // at the end: typing 220 over 440 Hz stores 220 Hz. Empty text stores the unit alone.
        if (n > 0) out.push_back(values[(size_t)n - 1]);
        view.setSectionCellValues(c, (long)out.size(), out.data());
    } else {
        view.setSectionCellTextValue(c, text.toRawUTF8(), (int)(flags & 0x1), (flags & 0x4000) ? 1 : 0);
    }
    if (v) v->notifyEndChange(c);
}

void LabelCustomComponent::popupMenu() {
    if (!isEnabled() || !(flags & (0x80 | 0x800 | 0x8000))) return;
    juce::Component::SafePointer<LabelCustomComponent> self(this);
    juce::Component::SafePointer<DataViewComponent> v(&view);
    notifyClicked();
    if (!self) return;
    const DataViewCell c = cell();
    std::vector<t_atom> entries;
    // An index into entries, or -1 when no entry matches the present value; "Other..." is then the
    // one ticked.
    long ticked = -1;
    int x = 0;
    std::vector<t_atom> values((size_t)valueRoom);
    long nvalues = view.getSectionCellValues(c, values.data(), valueRoom);
    if (hasUnit()) {
        entries = view.getSectionCellUnitSyms(c);
        for (size_t i = 0; i < entries.size() && nvalues > 0; ++i)
            if (atom_getsym(&entries[i]) == atom_getsym(&values[(size_t)nvalues - 1])) ticked = (long)i;
        x = juce::jmin((int)(getWidth() * 0.6) + 12, 72);
    } else {
        std::vector<char> enabled;
        entries.resize((size_t)valueRoom);
        // The list is first given its full room for the client to fill, then cut to the number of
        // entries reported.
        entries.resize((size_t)view.getSectionCellMenu(c, entries.data(), valueRoom, enabled, ticked));
    }
    if (entries.empty()) return;
    t_jrgba header{0, 0, 0, 1};
    jcolor_getcolor(S("inspector_menuheader"), &header, nullptr);
    DarkStylePopupMenu menu(0, &header);
    // Ids start at 1 because 0 comes back when the menu is dismissed. The chosen entry is
    // therefore entries[id - 1], and "Other..." takes the id after the last entry.
    for (size_t i = 0; i < entries.size(); ++i) menu.addItem((int)i + 1, atomText(1, &entries[i]), true, (long)i == ticked);
    const int other = (int)entries.size() + 1;
    if (flags & 0x800) menu.addItem(other, String_tr("Other..."), true, ticked < 0);
    juce::Rectangle<int> target = getScreenBounds();
    calculateScreenRect(target, ticked < 0 ? (int)entries.size() : (int)ticked, x,
                        (int)getLookAndFeel().getPopupMenuFont().getHeight(), 0);
    view.setMenuShowing(true);
    const int id = kel_popupmenu_show(menu, juce::PopupMenu::Options().withTargetScreenArea(target));
    if (!v) return;
    // Done before the cell is tested, as the view may outlive the cell. Otherwise the view would
    // go on reporting an open menu and mouseDown would refuse to open another.
    v->setMenuShowing(false);
    if (!self || id == 0) return;
    if ((flags & 0x800) && id == other) {
        // "Other..." opens the label's editor, so a value that is not in the list can be typed.
        returnKeyPressed();
        return;
    }
    // Read again, since the values may have changed while the menu was open. Only the last one is
    // replaced: choosing kHz for 440 Hz stores 440 kHz, and in a cell with one value that value
    // itself is replaced.
    nvalues = view.getSectionCellValues(c, values.data(), valueRoom);
    if (nvalues < 1) return;
    view.notifyBeginChange(c);
    values[(size_t)nvalues - 1] = entries[(size_t)id - 1];
    view.setSectionCellValues(c, nvalues, values.data());
    if (v) v->notifyEndChange(c);
    if (self) {
        // Loads the label from the view again, so it shows what the client kept and not what was
        // asked for.
        setState();
        repaint();
    }
}

bool LabelCustomComponent::chooseFile(juce::String& text) {
    const std::vector<t_fourcc> types = view.getSectionCellFileTypes(cell());
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    // A folder is asked for only when this is the sole type; beside other types the file dialog is
    // used.
    if (types.size() == 1 && types[0] == KEL_FOURCC('f', 'o', 'l', 'd')) {
        if (getfolder(&path)) return false;
        char full[MAX_PATH_CHARS] = "";
        if (path_topathname(path, "", full)) return false;
        text = juce::String::fromUTF8(full);
        return true;
    }
    t_fourcc type = 0;
    if (open_dialog(name, &path, &type, types.empty() ? nullptr : types.data(), (short)types.size())) return false;
    char found[MAX_PATH_CHARS];
    // The search is given a copy, because it takes a writable name and the chosen one is still
    // needed below.
    std::snprintf(found, sizeof found, "%s", name);
    short foundPath = 0;
    t_fourcc foundType = 0;
    // The bare name will do if the search path leads to the chosen folder. If a file of the same
    // name turns up in another folder first, the full path is used, as the name alone would lead
    // to the wrong file.
    if (locatefile_extended(found, &foundPath, &foundType, nullptr, 0) == 0 && foundPath == path) {
        text = juce::String::fromUTF8(name);
        return true;
    }
    char full[MAX_PATH_CHARS] = "";
    if (path_topathname(path, name, full)) return false;
    text = juce::String::fromUTF8(full);
    return true;
}

void LabelCustomComponent::setTextAsEdited(const juce::String& text) {
    label->setText(text, juce::sendNotification);
    // Called directly because the cell is not in the label's listener list, so setText does not
    // reach it. From here the text is stored just as a typed edit is.
    labelTextChanged(label.get());
}

void LabelCustomComponent::buttonClicked(juce::Button*) {
    KEL_UI_EVENT(Mouse);
    juce::String text;
    if (flags & 0x10) {
        if (chooseFile(text)) setTextAsEdited(text);
    } else if (flags & 0x10000) {
        if (label->getText().isNotEmpty()) setTextAsEdited({});
        else if (chooseFile(text)) setTextAsEdited(text);
    } else if (flags & 0x20) {
        // The view button only shows.
    } else if (flags & 0x40) {
        auto* dv = (t_jdataview*)view.getDataViewObject();
        juce::Component::SafePointer<LabelCustomComponent> self(this);
        // The modal state is entered and left on dv, fetched beforehand, so it is left again even
        // if the cell was deleted while the window was open. The result is stored after that, and
        // only if the window reports success.
        jdataview_entermodalstate(dv, 1);
        juce::String out;
        const int ok = kel::windows::ModalEditorWindow::edit(&view, label->getText(),
                                                             view.getSectionCellDescription(cell()), false, &out);
        jdataview_entermodalstate(dv, 0);
        if (self && ok) setTextAsEdited(out);
    } else if (flags & 0x20000) {
        setTextAsEdited(String_tr("scanning..."));
    }
}
