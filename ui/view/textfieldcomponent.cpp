// Typing into a box's text. A box with a text field keeps a text field component over its
// text; while the text is typed the component holds an editor set up from the field's
// settings and the box's font, colours and zoom. The object's key filter and the field's
// Return and Tab rules come before the toolkit's handling; the typed text goes to the
// object as it changes ("settext") and, when the typing ends, through the patcher's
// controller as one undoable entry for an object box, or through the object's "enter".
// The box paints the field's text itself (with its background, cached); the field does
// not paint it while it is typed into.
#include "ui/view/textfieldcomponent.h"
#include "ui/view/kel_uievent.h"
#include "ui/view/kel_autocompletion.h"

#include "graphics/jgraphics.h"
#include "graphics/jgraphics_juce.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_post.h"
#include "patcher/kel_controller.h"
#include "prefs/kel_prefs.h"
#include "ui/widgets/fields/kel_smallwidgets.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "patcher/kel_textfield.h"

#include <algorithm>
#include <cmath>

namespace kelview {

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// A missing field or a missing attribute reads as 0, so a setting the field does not have acts as
// switched off and callers need no check of their own.
char flag(t_object* tf, const char* name) {
    t_symbol* s = sym(name);
    return tf && object_attr_get(tf, s) ? object_attr_getchar(tf, s) : 0;
}

// The view's event context of a key event being dispatched.
bool insideKeyEvent() {
    t_eventcontext* c = eventcontext_get();
    return c && c->ec_type == EVENTCONTEXT_UI && c->ec_value == 0x300;
}

bool isLetterOrDigit(juce::juce_wchar c) { return juce::CharacterFunctions::isLetterOrDigit(c); }

// The word at an index: forward over letters and digits, then back from there.
juce::String wordAt(const juce::String& text, int index) {
    // In "osc 440" index 1 runs forward to 3 and back to 0 and gives "osc"; so does index 3, at
    // the space. An index outside the text is brought to its nearest end, and one with no letter
    // or digit on either side gives an empty word.
    int n = text.length(), end = std::clamp(index, 0, n);
    while (end < n && isLetterOrDigit(text[end])) end++;
    int start = end;
    while (start > 0 && isLetterOrDigit(text[start - 1])) start--;
    return text.substring(start, end);
}

} // namespace

// ---- the editor ----

TextfieldTextEditor::TextfieldTextEditor(BoxComponent& b, TextfieldComponent& f) : juce::TextEditor(), box(b), field(f) {
    textInStep.referTo(getTextValue());
}

TextfieldTextEditor::~TextfieldTextEditor() = default;

// Every way of changing the text ends up here: keys, inserted text, the toolkit's own message and
// text set by a program. The comparison with lastText lets one change that arrives twice be told
// only once.
void TextfieldTextEditor::textChanged() {
    juce::String now = getText();
    if (now != lastText) {
        lastText = now;
        // Text loaded by the field itself updates lastText but is not taken for typing, so it
        // opens no undoable entry and is not sent to the object.
        if (!field.initialising) {
            // The notification below runs the object's code, which may take this editor away;
            // nothing of the editor may be touched after that without asking here.
            juce::Component::SafePointer<juce::Component> alive(this);
            kel::widgets::MouseHider::getInstance()->hideUntilMouseMoves();
            // The first change of an object box's typing opens its undoable entry.
            if (!field.textChangedSinceBegin && field.editWhenUnlocked)
                if (t_object* ctl = jpatcher_get_controller(box.canvas.patcher)) jpatchercontroller_beginentertext(ctl, box.box);
            // Set after the test above, so the entry is opened only once, and before the
            // notification, so code called from there already sees the change. endEdit reads it to
            // decide whether there is new text to hand over.
            field.textChangedSinceBegin = true;
            box.textfieldComponentNotifyTextChanged(now.toRawUTF8());
            if (!alive) return;
        }
    }
    // Runs even when the text is the same, because a key may move only the caret or the selection.
    noteSelection();
}

void TextfieldTextEditor::noteSelection() {
    juce::Range<int> sel = getHighlightedRegion();
    if (sel == lastSelection) return;
    // Stored before anyone is told, so a call that comes back here with the same selection stops
    // at the test above.
    lastSelection = sel;
    if (!field.initialising) field.textEditorSelectionChanged();
}

// The toolkit's key handling calls insertTextAtCaret, which is overridden here. The raised counter
// makes that call insert directly; otherwise it would turn the text into keys again and never end.
bool TextfieldTextEditor::toolkitKeyPressed(const juce::KeyPress& k) {
    ++inToolkit;
    juce::Component::SafePointer<juce::Component> alive(this);
    bool used = juce::TextEditor::keyPressed(k);
    // The key may have brought about the end of the editor, so the counter is left alone then.
    if (!alive) return used;
    --inToolkit;
    // The toolkit tells its listeners of a change only later, by a message; looking now lets the
    // object hear of the key while it is being handled.
    textChanged();
    return used;
}

// A key passes the object's filter, then the field's Return and Tab rules, then the toolkit.
// Returning true means it was used and goes no further.
bool TextfieldTextEditor::keyPressed(const juce::KeyPress& key) {
    KEL_UI_EVENT(Key);
    juce::Component::SafePointer<juce::Component> alive(this);
    juce::KeyPress k = key;
    // The object may change or refuse the key.
    if (!box.keyPressedFilter(k)) return true;
    if (!alive) return true;
    t_object* tf = field.textfield;
    // Read for each key, so a change of the field's settings holds for the next key of the same
    // edit.
    bool wantsreturn = flag(tf, "wantsreturn") != 0, wantstab = flag(tf, "wantstab") != 0;
    bool objectBox = object_classname((t_object*)box.box) == sym("newobj");
    int code = k.getKeyCode();
    juce::ModifierKeys m = k.getModifiers();
    bool shiftReturn = code == juce::KeyPress::returnKey && m.isShiftDown() && !m.isCommandDown() && !m.isAltDown();
    if (shiftReturn) {
        // Shift is dropped, so the key passes as a plain Return both in the test below and in the
        // toolkit.
        k = juce::KeyPress(juce::KeyPress::returnKey);
        // Outside object boxes Shift-Return does the opposite of Return. In a message box where
        // Return ends the typing, Shift-Return turns wantsreturn on for this key and so makes a
        // new line.
        if (!objectBox) wantsreturn = !wantsreturn;
    }
    bool plain = !k.getModifiers().isAnyModifierKeyDown();
    // Only keys without modifiers can end the typing; Shift-Tab, for one, goes on to the toolkit.
    // A field that wants Return or Tab gets it as text.
    bool ends = plain && ((code == juce::KeyPress::returnKey && !wantsreturn) || (code == juce::KeyPress::tabKey && !wantstab));
    if (ends) {
        PatcherComponent& canvas = box.canvas;
        t_symbol* cls = object_classname((t_object*)box.box);
        bool textBox = cls == sym("newobj") || cls == sym("message") || cls == sym("comment");
        // For other classes, and on a locked canvas, ending is all there is to do: no box is
        // selected and the focus is not moved to the canvas.
        if (!textBox || canvas.isLocked()) {
            field.endEditSoon(false);
            return true;
        }
        // Ending waits for this key's handling to be over; Return then selects the box the text made.
        field.endEditSoon(code == juce::KeyPress::returnKey);
        // The remembered shiftReturn is needed, as k has lost its Shift by now.
        bool shiftN = shiftReturn && preferences_getlong("patchingmechanics") && !canvas.isPresentation() && objectBox;
        juce::Component::SafePointer<PatcherComponent> c(&canvas);
        // Posted after the message of endEditSoon, so it runs when the edit is over. Without
        // Shift-Return it moves the focus from a child of the canvas to its content component, so
        // that the next keys reach the canvas; if the focus is somewhere else altogether it is
        // left there.
        juce::MessageManager::callAsync([c, shiftN] {
            if (!c) return;
            // Shift-Return in an object box with the patching mechanics on places the next box.
            if (shiftN) c->keyPressedFromContentComponent(juce::KeyPress('N', juce::ModifierKeys::shiftModifier, 'N'));
            else if (!c->hasKeyboardFocus(false) && c->hasKeyboardFocus(true) && c->isShowing())
                c->getContentComponent()->grabKeyboardFocus();
        });
        return true;
    }
    // The completion hears the key through its own key listener, which called this.
    return toolkitKeyPressed(k);
}

void TextfieldTextEditor::insertTextAtCaret(const juce::String& text) {
    // Text from an input method while a key event is dispatched goes key by key through the
    // filter, the completion and the Return and Tab rules.
    if (inToolkit == 0 && text.isNotEmpty() && insideKeyEvent()) {
        juce::Component::SafePointer<juce::Component> alive(this);
        for (juce::juce_wchar c : text) {
            // The key code carries the upper case letter and the character carries what was typed:
            // "a" becomes the code for A with the character a. Returns, spaces and tabs get their
            // own key codes, so the rules in keyPressed recognise them.
            juce::KeyPress k = c == '\r' || c == '\n' ? juce::KeyPress(juce::KeyPress::returnKey)
                               : c == ' '           ? juce::KeyPress(juce::KeyPress::spaceKey, {}, ' ')
                               : c == '\t'          ? juce::KeyPress(juce::KeyPress::tabKey)
                                           : juce::KeyPress((int)juce::CharacterFunctions::toUpperCase(c), {}, c);
            // A character that passes all the rules comes back to this method through the toolkit,
            // now with the counter raised, and is inserted by the part below.
            keyPressed(k);
            // A key that ended the typing takes what follows with it.
            if (!alive || field.endingSoon()) return;
        }
        return;
    }
    // Counted as the toolkit's own work, so anything it calls from here inserts directly as well.
    ++inToolkit;
    juce::TextEditor::insertTextAtCaret(text);
    --inToolkit;
    textChanged();
}

void TextfieldTextEditor::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // The toolkit goes first, because the caret read below has to be the one this click has set.
    juce::TextEditor::mouseDown(e);
    noteSelection();
    juce::String text = getText();
    if (text.isEmpty()) return;
    // A caret behind the last character has no character of its own, so the last one is reported:
    // in "abc" a caret at 3 gives the index 3 with the character c.
    int caret = getCaretPosition();
    int at = caret < text.length() ? caret : text.length() - 1;
    // The completion hears of the click through its own mouse listener.
    box.textfieldComponentMouseDownOnCharacter(caret, (long)text[at], wordAt(text, caret));
}

void TextfieldTextEditor::mouseDrag(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    juce::TextEditor::mouseDrag(e);
    noteSelection();
}

void TextfieldTextEditor::mouseUp(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    juce::TextEditor::mouseUp(e);
    noteSelection();
}

// The inspector button beside a box would hide what is typed into it.
void TextfieldTextEditor::mouseEnter(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    juce::TextEditor::mouseEnter(e);
    box.canvas.freeInspectorButtonIfSafe();
}

// ---- the field ----

TextfieldComponent::TextfieldComponent(BoxComponent& b) : ZoomableComponent(b.zoomController), box(b), textfield(jbox_get_textfield(b.box)) {
    editWhenUnlocked = flag(textfield, "editwhenunlocked") != 0;
    setMouseCursor(juce::MouseCursor::IBeamCursor);
    updateMouseInterception();
}

TextfieldComponent::~TextfieldComponent() {
    // The listener is taken off before the members go, so the editor can't call back into a
    // component that is half destroyed.
    if (editor) editor->removeListener(this);
}

// Without an editor the clicks fall through to the box, so it can be selected and dragged, except
// on a locked canvas where a click may start the typing. It has to be called again whenever the
// editor comes or goes. The second argument does the same for the editor as a child.
void TextfieldComponent::updateMouseInterception() {
    bool take = editor != nullptr || (flag(textfield, "editonclick") && box.canvas.isLocked());
    setInterceptsMouseClicks(take, take);
}

void TextfieldComponent::getBoundsCanvasRelative(double& x, double& y, double& w, double& h) {
    x = y = w = h = 0;
    // A box that is not on a canvas yet gives an empty rectangle.
    if (!box.getParentComponent()) return;
    t_rect r = box.boxRect();
    double ml = 0, mt = 0, mr = 0, mb = 0;
    textfield_get_textmargins(textfield, &ml, &mt, &mr, &mb);
    // The field reaches 3 further to the right than the margin says, if the margin has that much.
    // With a width of 100, a left margin of 4 and a right one of 5, the field is 100 - 4 - 2 = 94
    // wide.
    if (mr >= 3) mr -= 3;
    x = r.x + ml, y = r.y + mt;
    w = std::max(0.0, r.width - ml - mr), h = std::max(0.0, r.height - mt - mb);
}

// Uses the conditions endEdit uses when the text is handed over, but without the Option key, which
// counts only at the end.
bool TextfieldComponent::fixesWidthWhileTyping() const {
    return editWhenUnlocked && !box.canvas.isLocked() && preferences_getlong("autofixwidth") && flag(textfield, "autofixwidth");
}

// The width comes in and the height goes out in canvas units; the measuring between them is done
// in zoomed pixels. Without an editor the height is 0.
double TextfieldComponent::typedTextHeight(double fieldWidth) const {
    if (!editor) return 0;
    // Measured as the editor itself wraps it: an editor of the same settings at that width.
    static juce::TextEditor* measure = [] {
        // Made once and shared by all fields for as long as the program runs, which is why font,
        // size and text are set afresh for each measurement.
        auto* m = new juce::TextEditor();
        m->setMultiLine(true, true);
        m->setIndents(0, 0);
        m->setBorder({});
        m->setScrollbarsShown(false);
        return m;
    }();
    // A zoom of 0 or less would spoil the division at the end, so it counts as 1.
    double zoom = box.zoomController.zoomFactor > 0 ? box.zoomController.zoomFactor : 1;
    measure->setFont(editor->getFont());
    // A field 80 wide at zoom 1.5 is measured at 120 pixels, and a measured 45 pixels come back as
    // 30. The great height keeps the text from being short of room.
    measure->setSize(std::max(1, (int)std::floor(fieldWidth * zoom)), 100000);
    measure->setText(editor->getText(), false);
    return measure->getTextHeight() / zoom;
}

void TextfieldComponent::resized() {
    KEL_UI_EVENT(Async);
    if (!editor) return;
    editor->setBounds(getLocalBounds());
    // The font size includes the zoom, so it has to be worked out again when the field's pixels
    // change.
    setEditorFont();
}

// Needs an editor: the callers make sure of it. Runs when the typing begins and again when a
// setting changes in the middle of it.
void TextfieldComponent::setEditorParameters() {
    editor->setPopupMenuEnabled(false);
    editor->setReadOnly(flag(textfield, "readonly") != 0);
    editor->setMultiLine(true, flag(textfield, "wordwrap") != 0);
    bool completing = false;
    if (auto* ac = dynamic_cast<AutoCompletionComponent*>(box.canvas.completion.get())) completing = ac->listBoxVisible();
    // While the completion list is up, Return does not start a new line; the toolkit then reports
    // it through textEditorReturnKeyPressed.
    editor->setReturnKeyStartsNewLine(!completing);
    // A Tab that ends the typing has already been taken out in keyPressed, so one that gets this
    // far is meant as text.
    editor->setTabKeyUsedAsCharacter(true);
    editor->setScrollbarsShown(false);
    editor->setScrollToShowCursor(flag(textfield, "autoscroll") != 0);
    editor->setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentWhite);
    long j = textfield ? (long)flag(textfield, "justification") : 0;
    // Right, centred or left; bottom, vertically centred or top: the drawing layer's flags
    // (1 left, 2 right, 4 centred; 16 bottom, 32 centred), as the painted text reads them.
    int h = (j & JGRAPHICS_TEXT_JUSTIFICATION_RIGHT)       ? juce::Justification::right
            : (j & JGRAPHICS_TEXT_JUSTIFICATION_HCENTERED) ? juce::Justification::horizontallyCentred
                                                           : juce::Justification::left;
    int v = (j & JGRAPHICS_TEXT_JUSTIFICATION_BOTTOM)      ? juce::Justification::bottom
            : (j & JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED) ? juce::Justification::verticallyCentred
                                                           : juce::Justification::top;
    // A value of 34, made of 2 and 32, gives right and vertically centred; 0 gives left and top.
    // If both right and centred are set, right wins.
    editor->setJustification(juce::Justification(h | v));
}

void TextfieldComponent::setEditorFont() {
    if (!editor) return;
    // Selection and caret are kept aside, as giving the text a new font must not move them for
    // someone who is typing.
    juce::Range<int> sel = editor->getHighlightedRegion();
    int caret = editor->getCaretPosition();
    t_symbol* name = jbox_get_fontname(box.box);
    long face = object_attr_get(box.box, sym("fontface")) ? (long)object_attr_getlong(box.box, sym("fontface")) : 0;
    double size = jbox_get_fontsize(box.box);
    if (size <= 0) size = 12;
    // Face 1 is bold, 2 is italic and 3 is both; any other value is plain. The 12 is only a
    // placeholder until the real size is set below.
    juce::Font font(name && *name->s_name ? juce::String::fromUTF8(name->s_name) : juce::String("Courier"), 12.0f,
                    (face == 1 || face == 3 ? juce::Font::bold : 0) | (face == 2 || face == 3 ? juce::Font::italic : 0));
    // A 12 point box at zoom 2 with a font scale of 1 is edited at 24.
    font = kelgfx::withPointSize(font, (float)(box.zoomController.zoomFactor * size * jgraphics_getfontscale()));
    editor->setFont(font);
    // The colours come before the font is applied to the whole text, because the toolkit gives the
    // existing text its current text colour in the same step.
    setEditorColours();
    editor->applyFontToAllText(font);
    // Setting the caret drops any selection, so the selection is put back afterwards.
    editor->setCaretPosition(caret);
    if (!sel.isEmpty()) editor->setHighlightedRegion(sel);
    if (box.canvas.view) object_method(box.canvas.view, sym("commandupdate"));
}

// The text colour is what the object answers to "gettextdisplaycolor", or else the box's textcolor
// attribute, or else black.
void TextfieldComponent::setEditorColours() {
    t_jrgba text{0, 0, 0, 1};
    static t_symbol* const display = sym("gettextdisplaycolor");
    static t_symbol* const caretcolour = sym("getcaretcolor");
    // The message may be answered by something other than the box, so the method is looked up on
    // the target found and called directly with a colour to fill in.
    t_object* o = box.messageTarget(display);
    if (method m = o ? zgetfn(o, display) : nullptr) ((void* (*)(t_object*, t_jrgba*))m)(o, &text);
    else if (object_attr_get(box.box, sym("textcolor"))) object_attr_getjrgba(box.box, sym("textcolor"), &text);
    // The caret has the colour of the text unless the object gives another.
    t_jrgba caret = text;
    t_object* c = box.messageTarget(caretcolour);
    if (method m = c ? zgetfn(c, caretcolour) : nullptr) ((void* (*)(t_object*, t_jrgba*))m)(c, &caret);
    juce::Colour tc = juce_color_from_jrgba(&text);
    // Light text, with a brightness above 0.6, gets a darker highlight and dark text a pale one,
    // so that selected text stays readable. These are starting values; the named colour below is
    // written over them.
    juce::Colour highlight = tc.getBrightness() > 0.6f ? juce::Colour(0xff5499d4) : juce::Colour(0xffb4d5fe);
    jcolor_getjucecolor(sym(tc.getBrightness() > 0.6f ? "patcher_box_selection" : "text_editingcolor"), &highlight);
    editor->setColour(juce::TextEditor::textColourId, tc);
    editor->setColour(juce::CaretComponent::caretColourId, juce_color_from_jrgba(&caret));
    editor->setColour(juce::TextEditor::highlightColourId, highlight);
    editor->setColour(juce::TextEditor::highlightedTextColourId, tc);
    // Background, outline and shadow are see-through, so the background the box paints shows
    // behind the typed text.
    editor->setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentWhite);
    editor->setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor->setColour(juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
}

void TextfieldComponent::loadText(t_object* view) {
    static t_symbol* const forview = sym("getptr_forview");
    // A field without this method gives no text, and the editor then keeps what it has.
    const char* text = textfield && zgetfn(textfield, forview) ? (const char*)object_method(textfield, forview, view) : nullptr;
    if (!text) return;
    juce::String t = juce::String::fromUTF8(text);
    // The same text is not set again, as that would disturb the caret, and the toolkit is asked
    // not to send a change message.
    if (t != editor->getText()) editor->setText(t, false);
}

// Makes the editor, loads it, passes on the key that started the typing, and only then registers
// the box as the one being edited. The key and the calls to the object may end the edit, so this
// is checked after each of them.
void TextfieldComponent::beginEdit(const juce::KeyPress* key) {
    if (editor) {
        // A second call during the typing only brings the focus back.
        if (editor->isShowing()) editor->grabKeyboardFocus();
        return;
    }
    PatcherComponent& canvas = box.canvas;
    textChangedSinceBegin = false;
    editor = std::make_unique<TextfieldTextEditor>(box, *this);
    editor->setIndents(0, 0);
    editor->setBorder({});
    addAndMakeVisible(editor.get());
    editor->addListener(this);
    {
        // Lasts to the end of this block. The textChanged call in it records the loaded text as
        // the starting point, so later changes are measured against it.
        const juce::ScopedValueSetter<bool> setting(initialising, true);
        setEditorParameters();
        // The bounds come first, and the font is set before the text is loaded.
        editor->setBounds(getLocalBounds());
        setEditorFont();
        loadText(canvas.view);
        editor->textChanged();
    }
    if (flag(textfield, "selectallonedit")) editor->selectAll();
    editor->noteSelection();
    updateMouseInterception();
    if (editor->isShowing()) editor->grabKeyboardFocus();
    // Only what happens from here on counts as a change, beginning with the key passed on below.
    textChangedSinceBegin = false;
    juce::Component::SafePointer<TextfieldComponent> alive(this);
    // The key goes through the same filter and rules as any later one. Return is left out: it
    // opened the field and is not part of the text.
    if (key && key->getKeyCode() != juce::KeyPress::returnKey) editor->keyPressed(*key);
    if (!alive || !editor) return;
    static t_symbol* const seteditview = sym("seteditview");
    // The text field is told which view is typing into it; endEdit takes this back with a null
    // view.
    if (textfield) object_method(textfield, seteditview, canvas.view);
    // The text is no longer painted under the editor.
    box.invalidateFrame();
    box.repaint();
    // The other box has to finish before this one is registered. Its ending runs object code, so
    // this field is checked once more.
    if (canvas.editBox && canvas.editBox != box.box) {
        canvas.endEditBox();
        if (!alive || !editor) return;
    }
    canvas.setCurrentEditBox(&box);
}

void TextfieldComponent::endEdit() {
    if (!editor) return;
    PatcherComponent& canvas = box.canvas;
    // A change the toolkit has not told of yet (text set by a program) counts too.
    juce::Component::SafePointer<TextfieldComponent> self(this);
    // May call the object, which may end this edit from within; the check that follows covers
    // that.
    editor->textChanged();
    if (!self || !editor) return;
    juce::String typed = editor->getText();
    // If the completion knows what was really typed, that text is handed over and not what the
    // editor shows.
    if (auto* ac = dynamic_cast<AutoCompletionComponent*>(canvas.completion.get()); ac && ac->getActualText().isNotEmpty()) {
        typed = ac->getActualText();
        // The replacement is not typing, so nobody is told of it as a change.
        const juce::ScopedValueSetter<bool> setting(initialising, true);
        editor->setText(typed, false);
    }
    canvas.completion.reset();
    // The editor goes on its own time: it may be the one whose event ended the edit.
    std::unique_ptr<TextfieldTextEditor> gone = std::move(editor);
    gone->removeListener(this);
    gone->setVisible(false);
    removeChildComponent(gone.get());
    // From here on the editor belongs to the message, which deletes it. The member is already
    // null, so isEditing answers false for everything called below.
    juce::MessageManager::callAsync([p = gone.release()] { delete p; });
    // Lets a later edit of the same field be ended again.
    ending = false;
    // Another box may have taken over by now, and its registration must stay.
    if (canvas.editBox == box.box) canvas.setCurrentEditBox(nullptr);
    static t_symbol* const seteditview = sym("seteditview");
    if (textfield) object_method(textfield, seteditview, nullptr);
    updateMouseInterception();
    box.invalidateFrame();
    box.repaint();
    juce::Component::SafePointer<BoxComponent> alive(&box);
    // Nothing was typed, so no undoable entry is made; the object only gets its "entertext"
    // message, if it has one.
    if (!textChangedSinceBegin) {
        static t_symbol* const entertext = sym("entertext");
        t_object* o = box.messageTarget(entertext);
        if (method m = o ? zgetfn(o, entertext) : nullptr) ((void* (*)(t_object*))m)(o);
        return;
    }
    textChangedSinceBegin = false;
    // Copied out now, because the calls below may replace the box and this field with it. After
    // them only this local is used.
    t_object* view = canvas.view;
    if (editWhenUnlocked) {
        // The box fits its width to the text when the field and the preference say so;
        // Option turns that round.
        bool fix = !canvas.isLocked() && preferences_getlong("autofixwidth") && flag(textfield, "autofixwidth");
        if (!canvas.isLocked() && juce::ModifierKeys::currentModifiers.isAltDown()) fix = !fix;
        // One undoable entry; the box the text names may replace this one.
        if (t_object* ctl = jpatcher_get_controller(canvas.patcher)) {
            t_atom av[3];
            atom_setobj(av, box.box);
            atom_setlong(av + 1, fix ? 1 : 0);
            // Blanks at either end are removed: " metro 500 " is entered as "metro 500".
            atom_setsym(av + 2, gensym(typed.trim().toRawUTF8()));
            static t_symbol* const entertext = sym("entertext");
            // The controller knows the view only for the length of this call, so it is cleared
            // right after.
            jpatchercontroller_setpatcherview(ctl, view);
            object_method_typed(ctl, entertext, 3, av, nullptr);
            jpatchercontroller_setpatcherview(ctl, nullptr);
        }
    } else {
        static t_symbol* const enter = sym("enter");
        // The object has had the text through "settext" at each change, so "enter" carries no text
        // and only says that the typing is done.
        t_object* o = box.messageTarget(enter);
        if (method m = o ? zgetfn(o, enter) : nullptr) ((void* (*)(t_object*))m)(o);
    }
    static t_symbol* const updatefind = sym("updatefind");
    if (view && zgetfn(view, updatefind)) object_method(view, updatefind);
}

void TextfieldComponent::endEditSoon(bool selectMade) {
    // Return, Tab and a lost focus can all ask for the same ending. The first one counts, and with
    // it its choice of whether to select the box.
    if (ending) return;
    ending = true;
    juce::Component::SafePointer<BoxComponent> b(&box);
    juce::MessageManager::callAsync([b, selectMade] {
        // Asked again when the message arrives, since the box may be gone or the edit may have
        // ended by another way.
        if (b && b->isEditing()) b->canvas.endEditBox(selectMade);
    });
}

void TextfieldComponent::showAutocompletion() {
    if (auto* ac = dynamic_cast<AutoCompletionComponent*>(box.canvas.completion.get())) ac->tryToComplete(false);
}

bool TextfieldComponent::canCutOrCopy() const { return editor && !editor->getHighlightedRegion().isEmpty(); }

void TextfieldComponent::somethingChanged() {
    if (!editor) return;
    // Settings and text are put in again without any of it counting as typing.
    const juce::ScopedValueSetter<bool> setting(initialising, true);
    setEditorParameters();
    // The field's own bounds have to be right first, because the editor fills them.
    updateComponentBounds();
    editor->setBounds(getLocalBounds());
    setEditorFont();
    loadText(nullptr);
    editor->textChanged();
}

void TextfieldComponent::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (!editor) {
        if (!flag(textfield, "editonclick")) return;
        // Remembered for mouseUp: the click sets the caret and so undoes the selection made by
        // beginEdit.
        clickedToEdit = true;
        beginEdit(nullptr);
        if (!editor) return;
    }
    // The editor did not exist when the button went down, so the click is handed to it in its own
    // coordinates, which puts the caret where the user clicked.
    editor->mouseDown(e.getEventRelativeTo(editor.get()));
}

void TextfieldComponent::mouseDrag(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (editor) editor->mouseDrag(e.getEventRelativeTo(editor.get()));
}

void TextfieldComponent::mouseUp(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // The typing may have ended while the button was down.
    if (!editor) return;
    editor->mouseUp(e.getEventRelativeTo(editor.get()));
    // A click that began the typing selects all of it, unless the mouse moved.
    if (editor && flag(textfield, "selectallonedit") && clickedToEdit && !e.mouseWasDraggedSinceMouseDown()) {
        // After a drag the user's own selection is kept instead.
        editor->moveCaretToEnd();
        editor->selectAll();
        editor->noteSelection();
    }
    clickedToEdit = false;
}

// The toolkit tells of changes it made by itself (a cut or a paste from a menu).
void TextfieldComponent::textEditorTextChanged(juce::TextEditor&) {
    KEL_UI_EVENT(Key);
    if (editor) editor->textChanged();
}
// The toolkit calls this only when Return is not set to start a new line.
void TextfieldComponent::textEditorReturnKeyPressed(juce::TextEditor&) { KEL_UI_EVENT(Key); endEditSoon(true); }
// No box is selected here, as the focus has gone elsewhere. After Return or Tab this request
// usually finds the ending already under way and does nothing.
void TextfieldComponent::textEditorFocusLost(juce::TextEditor&) { KEL_UI_EVENT(Focus); endEditSoon(false); }
void TextfieldComponent::textEditorSelectionChanged() {
    if (box.canvas.view) object_method(box.canvas.view, sym("commandupdate"));
}

// ---- the box's side ----

void BoxComponent::makeTextfieldComponent() {
    // A box without a text field gets no component, so the other methods test for one first.
    if (!jbox_get_textfield(box)) return;
    textfieldComponent = std::make_unique<TextfieldComponent>(*this);
    addAndMakeVisible(textfieldComponent.get());
    textfieldComponent->updateComponentBounds();
}

// True from the moment the editor is made until endEdit lets go of it, even if the typing is
// already due to end.
bool BoxComponent::isEditing() const { return textfieldComponent && !doesDisplayPatcherView() && textfieldComponent->editor; }

bool BoxComponent::beginEdit(const juce::KeyPress* key) {
    if (!textfieldComponent || !canEdit()) return false;
    // While the editor is open the box must not take the focus itself, since a lost focus ends the
    // typing.
    setMouseClickGrabsKeyboardFocus(false);
    setWantsKeyboardFocus(false);
    textfieldComponent->beginEdit(key);
    repaint();
    kel::widgets::MouseHider::getInstance()->hideUntilMouseMoves();
    return true;
}

void BoxComponent::endEdit() {
    if (!textfieldComponent || doesDisplayPatcherView()) return;
    notify_canhilite(canvas.isLocked());
    textfieldComponent->endEdit();
}

void BoxComponent::setTextHighlightedRegion(int start, int length) {
    TextfieldTextEditor* ed = textfieldComponent && !doesDisplayPatcherView() ? textfieldComponent->editor.get() : nullptr;
    if (!ed) return;
    int n = ed->getTotalNumChars();
    int from = std::clamp(start, 0, n);
    // A negative length means to the end. With 6 characters, start 2 and length -1 give 2 to 6,
    // and start 4 and length 5 are cut to 4 to 6.
    int to = length < 0 ? n : std::clamp(start + length, from, n);
    ed->setHighlightedRegion({from, to});
    ed->noteSelection();
}

void BoxComponent::setTextCaretPosition(int index) {
    if (TextfieldTextEditor* ed = textfieldComponent && !doesDisplayPatcherView() ? textfieldComponent->editor.get() : nullptr) {
        ed->setCaretPosition(index);
        // The toolkit has no word for this kind of change, so the selection is compared by hand.
        ed->noteSelection();
    }
}

// Replaces the whole text of an open editor and does nothing without one. Null text leaves it
// empty.
void BoxComponent::insertText(const char* text) {
    TextfieldTextEditor* ed = textfieldComponent && !doesDisplayPatcherView() ? textfieldComponent->editor.get() : nullptr;
    if (!ed) return;
    ed->clear();
    // Keeps the text in one piece even during a key event; otherwise a Return in it could end the
    // typing halfway.
    ++ed->inToolkit;
    ed->insertTextAtCaret(juce::String::fromUTF8(text ? text : ""));
    --ed->inToolkit;
    ed->moveCaretToEnd();
    // The new text counts as typed, so endEdit hands it over like any other change.
    ed->textChanged();
}

void BoxComponent::showAutocompletion() {
    if (textfieldComponent && !doesDisplayPatcherView() && !canvas.isLocked()) textfieldComponent->showAutocompletion();
}

bool BoxComponent::canCutOrCopyTextEditing() const {
    return textfieldComponent && !doesDisplayPatcherView() && textfieldComponent->canCutOrCopy();
}

void BoxComponent::textfieldComponentNotifyTextChanged(const char* text) {
    // An object box's text is the controller's to change, when the typing ends.
    if (!textfieldComponent || !textfieldComponent->editWhenUnlocked) {
        static t_symbol* const settext = gensym("settext");
        t_object* o = messageTarget(settext);
        if (method m = o ? zgetfn(o, settext) : nullptr) ((void* (*)(t_object*, const char*))m)(o, text);
    }
    // A box may grow or shrink with its text, so its bounds follow each change.
    updateComponentBounds();
    if (annotationShown) showAnnotation();
}

void BoxComponent::textfieldComponentMouseDownOnCharacter(int index, long character, const juce::String& word) {
    static t_symbol* const mousedownonchar = gensym("mousedownonchar");
    t_object* o = messageTarget(mousedownonchar);
    // The word is passed as UTF-8 that lasts only for this call.
    if (method m = o ? zgetfn(o, mousedownonchar) : nullptr)
        ((void* (*)(t_object*, long, long, const char*))m)(o, index, character, word.toRawUTF8());
}

// Here and in the methods below, a setting that changes how the text is painted also calls
// notify_textchanged; one that matters only while typing just refreshes the open editor.
void BoxComponent::notify_textcolor() {
    if (textfieldComponent) textfieldComponent->somethingChanged();
    notify_textchanged();
}
void BoxComponent::notify_readonly() {
    if (textfieldComponent) textfieldComponent->somethingChanged();
}
void BoxComponent::notify_wordwrap() {
    if (textfieldComponent) textfieldComponent->somethingChanged();
    notify_textchanged();
}
void BoxComponent::notify_useellipsis() {
    if (textfieldComponent) textfieldComponent->somethingChanged();
    notify_textchanged();
}
void BoxComponent::notify_autoscroll() {
    if (textfieldComponent) textfieldComponent->somethingChanged();
}
void BoxComponent::notify_wantsreturn() {
    if (textfieldComponent) textfieldComponent->somethingChanged();
}
void BoxComponent::notify_wantstab() {
    if (textfieldComponent) textfieldComponent->somethingChanged();
}
void BoxComponent::notify_textmargins() {
    // Margins change only where the field lies, so the editor's settings and text are left alone.
    if (textfieldComponent) textfieldComponent->updateComponentBounds();
    notify_textchanged();
}
void BoxComponent::notify_editonclick() {
    // Only the question of who gets the clicks depends on this setting.
    if (textfieldComponent) textfieldComponent->updateMouseInterception();
}

// ---- the canvas's side ----

PatcherComponent* PatcherComponent::getTopLevelPatcherComponent() {
    // Canvases can lie inside boxes of other canvases. The walk goes on to the last parent, so the
    // outermost canvas wins, and a canvas without one above it returns itself.
    PatcherComponent* top = this;
    for (juce::Component* c = getParentComponent(); c; c = c->getParentComponent())
        if (auto* p = dynamic_cast<PatcherComponent*>(c)) top = p;
    return top;
}

// Keeps three things in step: this canvas's box, its editor, and the top canvas's note of where
// the typing is. Null clears all three.
void PatcherComponent::setCurrentEditBox(BoxComponent* bc) {
    PatcherComponent* top = getTopLevelPatcherComponent();
    // One box at a time in a window: another canvas of it stops typing.
    if (PatcherComponent* other = top->editingCanvas.getComponent(); other && other != this) other->setCurrentEditBox(nullptr);
    if (BoxComponent* was = editBox ? boxComponentFromBox(editBox) : nullptr; was && was != bc) {
        // The box left behind has to paint its own text again, as no editor covers it any more.
        was->invalidateFrame();
        was->repaint();
    }
    editBox = bc ? bc->box : nullptr;
    editor = bc && bc->textfieldComponent ? bc->textfieldComponent->editor.get() : nullptr;
    top->editingCanvas = bc ? this : nullptr;
    static t_symbol* const modified = gensym("attr_modified");
    static t_symbol* const editbox = gensym("editbox");
    // Tells those who watch the view that its "editbox" attribute has changed, after all the
    // fields are set, so they read the new state.
    if (view) object_notify(view, modified, object_attr_get(view, editbox));
}

// This and the following methods pass a change in the model on to the box's component here. A box
// that has none on this canvas is passed over.
void PatcherComponent::boxnotify_textcolor(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) bc->notify_textcolor();
}
void PatcherComponent::boxnotify_readonly(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) bc->notify_readonly();
}
void PatcherComponent::boxnotify_wordwrap(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) bc->notify_wordwrap();
}
void PatcherComponent::boxnotify_useellipsis(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) bc->notify_useellipsis();
}
void PatcherComponent::boxnotify_autoscroll(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) bc->notify_autoscroll();
}
void PatcherComponent::boxnotify_wantsreturn(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) bc->notify_wantsreturn();
}
void PatcherComponent::boxnotify_wantstab(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) bc->notify_wantstab();
}
void PatcherComponent::boxnotify_textmargins(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) bc->notify_textmargins();
}
void PatcherComponent::boxnotify_editonclick(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) bc->notify_editonclick();
}
void PatcherComponent::boxnotify_canhilite(t_jbox* b) {
    // The lock belongs to the canvas and not to the box, so it is sent along.
    if (BoxComponent* bc = boxComponentFromBox(b)) bc->notify_canhilite(isLocked());
}

} // namespace kelview
