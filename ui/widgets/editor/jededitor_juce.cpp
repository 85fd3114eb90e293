/*
 * Implements a code editor with its surroundings: the editing surface, error strips laid over it,
 * case-insensitive search, a status line and the frame that stacks them in a window. A text editor
 * object owns the document and tokeniser, and the annotation layer built on them owns the editor
 * component. Keys reach the editor first, which passes paste and escape on to the owner object as
 * messages and sends evaluation, scrolling and font changes to its registered listeners. Document
 * changes travel back as the owner's "dirty" attribute. Destruction order matters throughout,
 * because the status line and the annotations unregister from the editor in their destructors and
 * so must go before it.
 */
#include "ui/view/kel_uievent.h"
#include "ui/widgets/editor/kel_jededitor.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "data/dictionary.h"
#include "data/kel_compress.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/bars/kel_findbar_juce.h"
#include "ui/widgets/editor/kel_tokenisers.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/menus/kel_nativemenu.h"
#include "ui/widgets/menus/kel_translation_juce.h"

namespace kel::widgets {
namespace {

// False for a null component and for one not yet on the desktop, where there is no peer to hold
// the focus.
bool activeTopLevel(const juce::Component* c) {
    auto* top = c ? c->getTopLevelComponent() : nullptr;
    auto* peer = top ? top->getPeer() : nullptr;
    return peer && peer->isFocused();
}

// Sends a message without arguments, and does nothing if the owner is null or has no method of
// that name.
void tell(t_object* owner, const char* selector) {
    if (owner && zgetfn(owner, gensym(selector))) object_method(owner, gensym(selector));
}

} // namespace

// ---- the code editor ----

JedCodeEditorComponent::JedCodeEditorComponent(juce::CodeDocument& doc, juce::CodeTokeniser* t)
    : juce::CodeEditorComponent(doc, t), document(doc), tokeniser(t) {
    // The false keeps real tab characters in the text; the auto-indent in insertNewLine counts and
    // inserts those.
    setTabSize(4, false);
    // Starting from the current font keeps the first paint from reporting a font change that never
    // happened.
    lastFont = getFont();
    updateColors();
}

bool JedCodeEditorComponent::keyPressed(const juce::KeyPress& key) {
    KEL_UI_EVENT(Key);
    bool command = key.getModifiers().isCommandDown();
    // Pasting goes through the owner: it gets "paste" with this editor as the argument. The key
    // counts as used even without an owner, so the toolkit's own paste never runs for it.
    if ((command && key.getKeyCode() == 'V') || (key.getModifiers().isShiftDown() && key.getKeyCode() == juce::KeyPress::insertKey)) {
        if (owner) {
            t_atom a;
            atom_setobj(&a, (t_object*)this);
            object_method_typed(owner, gensym("paste"), 1, &a, nullptr);
        }
        return true;
    }
    // Command-Return asks the listeners to evaluate and inserts no line break. Counting down keeps
    // the index valid if a listener removes itself during the call.
    if (command && key.getKeyCode() == juce::KeyPress::returnKey) {
        for (int i = listeners.size(); --i >= 0;) listeners[i]->evaluate();
        return true;
    }
    // The caret is compared around the toolkit's handling, so typing and arrow keys both count as
    // movement. The change message is what makes the status line look at the caret line again.
    int before = getCaretPos().getPosition();
    bool used = juce::CodeEditorComponent::keyPressed(key);
    if (key.getKeyCode() == juce::KeyPress::escapeKey) tell(owner, "finddoneclicked");
    if (getCaretPos().getPosition() != before) sendChangeMessage();
    return used;
}

// Fetches the clipboard through a temporary "clipboard" object and inserts its text at the caret,
// unpacking compressed JSON first. The object and both handles belong to this method and are
// released at its end.
void JedCodeEditorComponent::handlePaste() {
    t_object* clip = (t_object*)object_new(gensym("nobox"), gensym("clipboard"));
    if (!clip) return;
    t_handle h = sysmem_newhandle(0);
    object_method(clip, gensym("getdata"), h, (void*)1);
    long n = sysmem_handlesize(h);
    // One more byte makes room for the terminating zero. The data pointer is read after this,
    // because resizing a handle can move its block.
    sysmem_resizehandle(h, n + 1);
    (*h)[n] = 0;
    const char* text = *h;
    t_handle unpacked = nullptr;
    // If unpacking fails, text still points at the clipboard's own bytes and those are inserted as
    // they are.
    if (compression_istextcompressedjson(text, n)) {
        unpacked = sysmem_newhandle(0);
        if (compression_decompressjson(text, n, unpacked) == KEL_ERR_NONE) text = *unpacked;
    }
    // Must come before the handles are freed, since text points into one of them.
    insertTextAtCaret(kel::widgets::editor_text(text));
    if (unpacked) sysmem_freehandle(unpacked);
    sysmem_freehandle(h);
    object_free(clip);
}

void JedCodeEditorComponent::handleReturnKey() { insertNewLine(document.getNewLineCharacters()); }

// Breaks the line and indents the new one from the line the caret was on. Without a tokeniser the
// text is treated as plain and gets no indent.
void JedCodeEditorComponent::insertNewLine(const juce::String& newline) {
    if (!tokeniser) {
        insertTextAtCaret(newline);
        return;
    }
    juce::CodeDocument::Position caret = getCaretPos();
    juce::String line = document.getLine(caret.getLineNumber());
    // The line's text includes its own line break, so length counts that too.
    int length = line.length(), at = caret.getIndexInLine();
    // Text after the caret on its line: a plain break.
    if (line.substring(at).trim().isNotEmpty() && at < length - 1) {
        insertTextAtCaret(newline);
        return;
    }
    // The indent is the number of leading tabs plus one for each opening brace on the line. For a
    // line with one tab followed by "if (x) {" that is 1 + 1 = 2 tabs. Leading spaces add nothing.
    int n = 0;
    while (n < length && line[n] == '\t') ++n;
    for (int i = 0; i < length; ++i)
        if (line[i] == '{') ++n;   // closing braces are not counted off
    insertTextAtCaret(newline);
    for (int i = 0; i < n; ++i) insertTextAtCaret("\t");
}

// Grows a token around the incoming end position; the incoming start is ignored and overwritten.
// The end first moves forward, then start walks back from there, so the characters in between are
// tested twice. If the character at the position is no token character, the backward pass can
// still pick up a token ending right there.
void JedCodeEditorComponent::detectToken(juce::CodeDocument::Position& start, juce::CodeDocument::Position& end) const {
    // Both passes share these flags, so what the forward pass saw decides whether a dot is
    // accepted going backward.
    bool letter = false, underscore = false;
    auto accept = [&](juce::juce_wchar c, bool backward) {
        if (juce::CharacterFunctions::isLetter(c)) return letter = true;
        if (juce::CharacterFunctions::isDigit(c)) return true;
        if (c == '_') return underscore = true;
        // A dot belongs to a number but not to a name. From the 1 in "3.14" the result is the
        // whole "3.14"; from the b in "foo.bar" the letters are seen first, the dot stops the walk
        // and "bar" is selected.
        if (c == '.') return !letter && !underscore;
        (void)backward;
        return false;
    };
    while (end.getPosition() < document.getNumCharacters() && accept(end.getCharacter(), false)) end.moveBy(1);
    start = end;
    // Stops at the start of the line, so a token never reaches into the line above.
    while (start.getIndexInLine() > 0) {
        juce::CodeDocument::Position before = start.movedBy(-1);
        if (!accept(before.getCharacter(), true)) break;
        start = before;
    }
}

void JedCodeEditorComponent::mouseDoubleClick(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    juce::CodeDocument::Position p = getPositionAt(e.x, e.y), start = p, end = p;
    detectToken(start, end);
    selectRegion(start, end);
}

// Reads the named colours anew and stores them on this component, so it has to run again after
// those colours change.
void JedCodeEditorComponent::updateColors() {
    setColour(backgroundColourId, jcolor_named("jed_background"));
    setColour(defaultTextColourId, jcolor_named("jed_defaulttext"));
    setColour(lineNumberBackgroundId, jcolor_named("toolbar_background_active"));
    setColour(lineNumberTextId, jcolor_named("jed_linenumber_text"));
    setColour(highlightColourId, jcolor_named("jed_hilite"));
    setColour(lineNumberTextId + 1, jcolor_named("jed_hilite"));
    // On the editor, which its caret asks: set on the shared look it would colour every field's caret.
    setColour(juce::CaretComponent::caretColourId, jcolor_named("jed_defaulttext"));
    if (tokeniser) setColourScheme(tokeniser->getDefaultColourScheme());
}

bool JedCodeEditorComponent::isInActiveWindow() const { return activeTopLevel(this); }

void JedCodeEditorComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    // Set on each paint because the gutter colour follows the focus of the window.
    setColour(lineNumberBackgroundId,
              jcolor_named(isInActiveWindow() ? "toolbar_background_active" : "toolbar_background_inactive"));
    // Scrolling and font changes are noticed here, by comparing with the values of the last paint.
    // Listeners such as the annotations therefore move when the editor next paints, not at the
    // moment of the change.
    if (getFirstLineOnScreen() != lastFirstLine) {
        lastFirstLine = getFirstLineOnScreen();
        for (int i = listeners.size(); --i >= 0;) listeners[i]->codeEditorFirstLineChanged();
    }
    if (getFont() != lastFont) {
        lastFont = getFont();
        for (int i = listeners.size(); --i >= 0;) listeners[i]->codeEditorFontChanged();
    }
    juce::CodeEditorComponent::paint(g);
}

// ---- annotations ----

class JedCodeAnnotationButtonComponent : public juce::Component {
public:
    explicit JedCodeAnnotationButtonComponent(JedCodeAnnotation& a) : annotation(a) { setAlwaysOnTop(true); }
    void paint(juce::Graphics& g) override {
        KEL_UI_EVENT(Paint);
        juce::Font f = annotation.owner.getEditor().getFont();
        g.setFont(f);
        g.setColour(jcolor_named("kelwindow_errorbackground"));
        g.fillEllipse(getLocalBounds().toFloat().reduced(1));
        g.setColour(jcolor_named("kelwindow_errortext"));
        int w = f.getStringWidth("!");
        g.drawSingleLineText("!", (getWidth() - w) / 2, (int)(f.getAscent() + 1));
    }
    void mouseUp(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        // Releasing the mouse outside the button cancels the click.
        if (!getLocalBounds().contains(e.getPosition())) return;
        // Only the flag changes: a collapsed strip stays a visible component and its paint draws
        // nothing.
        annotation.expanded = !annotation.expanded;
        annotation.strip->repaint();
    }
    JedCodeAnnotation& annotation;
};

// The strip lies over the editor's text, so it lets every click through to the editor beneath.
class JedCodeAnnotationLineComponent : public juce::Component {
public:
    explicit JedCodeAnnotationLineComponent(JedCodeAnnotation& a) : annotation(a) {
        setAlwaysOnTop(true);
        setInterceptsMouseClicks(false, false);
    }
    bool hitTest(int, int) override { return false; }
    void paint(juce::Graphics& g) override {
        KEL_UI_EVENT(Paint);
        if (!annotation.expanded) return;
        auto& ed = annotation.owner.getEditor();
        g.setFont(ed.getFont());
        g.setColour(jcolor_named("kelwindow_posttext"));
        // Annotation lines count from 1, document lines from 0. This is the text of the annotated
        // line, although the strip itself sits one row lower.
        juce::String text = ed.getDocument().getLine(annotation.line - 1).trimEnd();
        // The text starts to the right of where the annotated line ends, measured in columns with
        // tabs expanded, plus two columns and 4 pixels. With 10 columns of 8 pixels each, x0 is 12
        // * 8 + 4 = 100.
        int x0 = juce::roundToInt(ed.getCharWidth() * (float)(convertTabs(text, ed.getTabSize()).length() + 2)) + 4;
        juce::Rectangle<int> r(x0, 0, getWidth() - x0, getHeight());
        // A description, once set, takes the place of the message. Either is kept to one line and
        // may be squeezed to 85 per cent of its width.
        if (annotation.hasDescription) g.drawFittedText(annotation.description, r, juce::Justification::centredRight, 1, 0.85f);
        else if (x0 < getWidth()) g.drawFittedText(annotation.message, r, juce::Justification::centredRight, 1, 0.85f);
        // Painted after the text, so the translucent gradient lies over it and covers the full
        // width of the strip.
        juce::ColourGradient grad(juce::Colour(255, 255, 255).withAlpha((juce::uint8)204), 0, 0,
                                  juce::Colour(46, 46, 46).withAlpha((juce::uint8)25), 0, (float)getHeight(), false);
        grad.addColour(0.48, juce::Colour(193, 193, 193).withAlpha((juce::uint8)38));
        grad.addColour(0.52, juce::Colour(46, 46, 46).withAlpha((juce::uint8)25));
        g.setGradientFill(grad);
        g.fillAll();
        g.setColour(juce::Colour(229, 229, 229));
        g.drawHorizontalLine(0, 0, (float)getWidth());
        g.setColour(juce::Colour(209, 209, 209));
        g.drawHorizontalLine(getHeight() - 1, 0, (float)getWidth());
    }
    JedCodeAnnotation& annotation;
};

class JedCodeAnnotationLineButtonComponent : public juce::Component {
public:
    explicit JedCodeAnnotationLineButtonComponent(JedCodeAnnotation& a) : annotation(a) { setAlwaysOnTop(true); }
    void paint(juce::Graphics& g) override {
        KEL_UI_EVENT(Paint);
        juce::Colour c(71, 71, 71);
        auto r = getLocalBounds().toFloat();
        if (!flag) {
            g.setColour(c.withAlpha((juce::uint8)153));
            g.drawEllipse(r.reduced(0.75f), 1.5f);
            c = juce::Colour(81, 81, 81);
        }
        g.setColour(c.withAlpha((juce::uint8)153));
        g.fillEllipse(r);
    }
    JedCodeAnnotation& annotation;
    bool flag = false;
};

// Creates the three parts but gives them no parent; addAnnotation does that. Registering with the
// editor makes the annotation follow scrolling and font changes.
JedCodeAnnotation::JedCodeAnnotation(JedCodeAnnotationComponent& o, AnnotationType t, const juce::String& m, int l, int c)
    : owner(o), type(t), message(m), line(l), column(c) {
    button = std::make_unique<JedCodeAnnotationButtonComponent>(*this);
    strip = std::make_unique<JedCodeAnnotationLineComponent>(*this);
    marker = std::make_unique<JedCodeAnnotationLineButtonComponent>(*this);
    owner.getEditor().addJedListener(this);
}
// Reaches the editor through the owner, so the editor must outlive each annotation.
JedCodeAnnotation::~JedCodeAnnotation() { owner.getEditor().removeJedListener(this); }

void JedCodeAnnotation::setDescription(const juce::String& d) {
    description = d;
    hasDescription = true;
    updateComponents();
}

// Places the button and strip on the row below the annotated line, or hides both when that line is
// out of view. It runs after each scroll, font change and resize.
void JedCodeAnnotation::updateComponents() {
    auto& ed = owner.getEditor();
    int f = ed.getFirstLineOnScreen(), s = ed.getNumLinesOnScreen(), n = ed.getDocument().getNumLines();
    if (!(f < line && line <= std::min(n, f + s + 1))) {
        button->setVisible(false);
        strip->setVisible(false);
        return;
    }
    // The row under the annotated line: its first character.
    juce::Rectangle<int> ch = ed.getCharacterBounds(juce::CodeDocument::Position(ed.getDocument(), line, 0));
    // Character bounds are relative to the editor, but the strip and button are its siblings, so
    // the editor's own offset is added.
    int x = ch.getX() + ed.getX(), y = ch.getY() + ed.getY();
    strip->setBounds(x, y, ed.getWidth() - x, ch.getHeight());
    // The button keeps a fixed place 4 pixels from the left edge, whatever the x of the text.
    button->setBounds(4, y, ed.getLineHeight(), ch.getHeight());
    button->setVisible(true);
    strip->setVisible(true);
    button->repaint();
    strip->repaint();
}

JedCodeAnnotationComponent::JedCodeAnnotationComponent(juce::CodeDocument& doc, juce::CodeTokeniser* tokeniser) {
    editor = std::make_unique<JedCodeEditorComponent>(doc, tokeniser);
    addAndMakeVisible(*editor);
    if (auto* m = (juce::ApplicationCommandManager*)jm_getcommandmanager()) editor->setCommandManager(m);
    resized();
    editor->addJedListener(this);
}
JedCodeAnnotationComponent::~JedCodeAnnotationComponent() {
    // Each annotation removes itself from the editor's listeners as it is destroyed, so they go
    // while the editor still exists.
    annotations.clear();
    editor->removeJedListener(this);
}

// The array owns the new annotation; the returned pointer is good until clearAnnotations or the
// end of this component.
JedCodeAnnotation* JedCodeAnnotationComponent::addAnnotation(JedCodeAnnotation::AnnotationType type,
                                                             const juce::String& message, int line, int column) {
    auto* a = annotations.add(new JedCodeAnnotation(*this, type, message, line, column));
    // The parts are added hidden. updateComponents then shows the button and strip if the line is
    // in view.
    addChildComponent(*a->button);
    addChildComponent(*a->strip);
    addChildComponent(*a->marker);
    a->updateComponents();
    return a;
}
void JedCodeAnnotationComponent::updateAnnotations() {
    for (auto* a : annotations) a->updateComponents();
}
void JedCodeAnnotationComponent::resized() {
    KEL_UI_EVENT(Async);
    editor->setBounds(getLocalBounds());
    updateAnnotations();
}
// A new font changes the row height, so the strips and buttons have to be placed again.
void JedCodeAnnotationComponent::codeEditorFontChanged() {
    resized();
    repaint();
}
bool JedCodeAnnotationComponent::isInActiveWindow() const { return activeTopLevel(this); }

void annotation_component_add_annotation_to_editor(JedCodeAnnotationComponent* c, t_dictionary* d) {
    if (!c || !d) return;
    t_symbol* type = gensym("");
    t_atom_long line = 1, col = -1;
    const char* msg = "";
    const char* desc = nullptr;
    dictionary_getsym(d, gensym("type"), &type);
    dictionary_getlong(d, gensym("line"), &line);
    dictionary_getlong(d, gensym("col"), &col);
    dictionary_getstring(d, gensym("msg"), &msg);
    dictionary_getstring(d, gensym("description"), &desc);
    auto* a = c->addAnnotation(type == gensym("warning") ? JedCodeAnnotation::warning : JedCodeAnnotation::error,
                               juce::String::fromUTF8(msg ? msg : ""), (int)line, (int)col);
    // An empty description is skipped, so that the strip goes on showing the message.
    if (desc && *desc) a->setDescription(juce::String::fromUTF8(desc));
}

namespace {
// ASCII folds without the C library's call; the rest goes through it.
inline juce::juce_wchar lower(juce::juce_wchar c) {
    if (c < 128) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    return juce::CharacterFunctions::toLowerCase(c);
}
// The needle folded once for a whole search.
struct Needle {
    // Must stay declared before first: members are initialised in declaration order, and first
    // reads folded[0].
    juce::String folded;
    juce::juce_wchar first = 0;
    explicit Needle(const juce::String& what) : folded(what.toLowerCase()), first(folded[0]) {}
};
// Folds the text as it goes, while the needle is folded already. If the text runs out first, the
// needle has characters left and the answer is false.
bool matchesAt(juce::CharPointer_UTF8 a, const Needle& n) {
    auto b = n.folded.getCharPointer();
    while (!b.isEmpty() && !a.isEmpty() && lower(*a) == *b) ++a, ++b;
    return b.isEmpty();
}
// Whether the n bytes at s are all ASCII, eight at a time.
bool allAscii(const char* s, size_t n) {
    // The mask picks the top bit of each of the eight bytes, which ASCII never sets. The word is
    // copied with memcpy because s + i need not be aligned. For n = 19, two words are tested and
    // the last three bytes singly.
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, s + i, 8);
        if (w & 0x8080808080808080ull) return false;
    }
    for (; i < n; ++i)
        if ((unsigned char)s[i] & 0x80) return false;
    return true;
}
// Walks the text once, checking the needle only where its first character matches; found
// gets the match's character index and answers whether to go on. A line of ASCII (nearly
// every line of code) is searched by bytes with the C library for either case of an ASCII
// first character; other lines character by character, as a character beyond ASCII may
// fold to an ASCII one.
template <class F> void eachMatch(const juce::String& text, const Needle& n, F&& found) {
    // An empty needle matches nothing, so both searches answer -1 for it.
    if (n.folded.isEmpty()) return;
    const char* s = text.toRawUTF8();
    const size_t len = std::strlen(s);
    if (n.first < 128 && allAscii(s, len)) {
        const char lo = (char)n.first, up = (char)(lo >= 'a' && lo <= 'z' ? lo - 32 : lo);
        const char* end = s + len;
        const char* nextLo = (const char*)std::memchr(s, lo, len);
        // A first character without a separate upper case, such as a digit, needs just the one
        // scan.
        const char* nextUp = up == lo ? nullptr : (const char*)std::memchr(s, up, len);
        while (nextLo || nextUp) {
            // Takes the nearer of the two candidates, so matches arrive in ascending order, which
            // both searches rely on. For "foo" in "Foo foo" that gives 0, then 4. Scanning resumes
            // one byte on, so overlapping matches are reported too: "aa" in "aaa" gives 0 and 1.
            const char* at = !nextUp || (nextLo && nextLo < nextUp) ? nextLo : nextUp;
            // In an ASCII line the byte offset is also the character index.
            if (matchesAt(juce::CharPointer_UTF8(at), n) && !found((int)(at - s))) return;
            if (at == nextLo) nextLo = (const char*)std::memchr(at + 1, lo, (size_t)(end - at - 1));
            else nextUp = (const char*)std::memchr(at + 1, up, (size_t)(end - at - 1));
        }
        return;
    }
    // Counts characters, not bytes, because document positions are in characters.
    int index = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p, ++index) {
        if (lower(*p) != n.first) continue;
        if (matchesAt(p, n) && !found(index)) return;
    }
}
} // namespace

// Searches one line at a time, so text that runs across a line break is not found.
int findIgnoreCase(const juce::CodeDocument& doc, const juce::String& what, int from) {
    int lines = doc.getNumLines();
    Needle needle(what);
    juce::CodeDocument::Position p(doc, std::max(0, from));
    for (int l = p.getLineNumber(); l < lines; ++l) {
        int start = juce::CodeDocument::Position(doc, l, 0).getPosition(), at = -1;
        eachMatch(doc.getLine(l), needle, [&](int i) {
            // On the first line, matches before from are passed over. If the line starts at 100
            // and from is 105, matches at 2 and 8 give 102, which is skipped, and 108, which is
            // returned.
            if (start + i < from) return true;
            at = start + i;
            return false;
        });
        if (at >= 0) return at;
    }
    return -1;
}

// Goes from the line holding end back to the first and keeps the last match that fits on each.
// Within a line the scan still runs forward.
int findLastIgnoreCase(const juce::CodeDocument& doc, const juce::String& what, int end) {
    int n = what.length();
    Needle needle(what);
    juce::CodeDocument::Position p(doc, std::max(0, end));
    for (int l = p.getLineNumber(); l >= 0; --l) {
        int start = juce::CodeDocument::Position(doc, l, 0).getPosition(), at = -1;
        eachMatch(doc.getLine(l), needle, [&](int i) {
            // Matches ascend, so the first one ending past end finishes the line. With start 100,
            // n = 3 and end 110, matches at 2, 6 and 9 end at 105, 109 and 112, and the result is
            // 106.
            if (start + i + n > end) return false;
            at = start + i;
            return true;
        });
        if (at >= 0) return at;
    }
    return -1;
}

juce::String convertTabs(const juce::String& text, int tabSize) {
    juce::String out;
    // Keeps the remainder below from dividing by zero.
    if (tabSize < 1) tabSize = 1;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p) {
        // The width depends on the column reached so far. With a tab size of 4, "ab" and a tab
        // give 4 - 2 = 2 spaces, while a tab at column 4 gives a full 4.
        if (*p == '\t') out << juce::String::repeatedString(" ", tabSize - out.length() % tabSize);
        else out << juce::String::charToString(*p);
    }
    return out;
}

// ---- the document's owner side ----

std::unique_ptr<juce::CodeTokeniser> JedTextEditor::createTokeniserFromType(t_object* owner) {
    // The owner's "syntax" attribute picks the tokeniser; without an owner a null syntax is
    // passed.
    return tokeniserForSyntax(owner ? object_attr_getsym(owner, gensym("syntax")) : nullptr);
}

JedTextEditor::JedTextEditor(t_object* o) : owner(o) {
    // Kel's text is LF throughout; files are written so.
    document.setNewLineCharacters("\n");
    // Has to exist before the annotation layer, whose editor keeps a plain pointer to it.
    tokeniser = createTokeniserFromType(owner);
    annotations = std::make_unique<JedCodeAnnotationComponent>(document, tokeniser.get());
    getEditor().setOwner(owner);
    document.addListener(this);
}
JedTextEditor::~JedTextEditor() {
    // Listening stops first, so nothing during the teardown can reach the owner as a change. The
    // layer then goes while the document and tokeniser it uses are still alive.
    document.removeListener(this);
    annotations.reset();
}

// Replaces the whole text and puts the caret at the start. Without reset the replacement counts as
// an edit: it can be undone and marks the owner dirty.
void JedTextEditor::setText(const juce::String& text, bool, bool reset) {
    document.replaceAllContent(text);
    if (reset) {
        document.clearUndoHistory();
        document.setSavePoint();
        // Replacing the content has already raised "dirty" through the listener, and setting the
        // save point does not call the listener, so the attribute is cleared by hand.
        if (owner) object_attr_setlong(owner, gensym("dirty"), 0);
    }
    setCaretPosition(0);
}

void JedTextEditor::setCaretPosition(int index) {
    getEditor().moveCaretTo(juce::CodeDocument::Position(document, index), false);
}

void JedTextEditor::normalize() {
    // Pairs are replaced first; otherwise each "\r\n" would turn into two line breaks. The result
    // goes in as an edit, so it too reaches codeDocumentChanged.
    document.replaceAllContent(document.getAllContent().replace("\r\n", "\n").replace("\r", "\n"));
    setCaretPosition(0);
}

void JedTextEditor::codeDocumentChanged() {
    // Compares with the save point rather than just setting 1, so undoing back to the saved state
    // clears the attribute again.
    if (owner) object_attr_setlong(owner, gensym("dirty"), document.hasChangedSinceSavePoint() ? 1 : 0);
}

// ---- the status line ----

JedLineComponent::JedLineComponent(t_object* o, JedTextEditor* e) : owner(o), editor(e) {
    // The true includes the editor's child components, so movement over those is heard as well.
    editor->getEditor().addMouseListener(this, true);
    editor->getEditor().addChangeListener(this);
}
JedLineComponent::~JedLineComponent() {
    editor->getEditor().removeMouseListener(this);
    editor->getEditor().removeChangeListener(this);
}

// Stores the caret's line and tells whether it changed, so that callers repaint only when the text
// shown would differ.
bool JedLineComponent::getCaretPosition() {
    int c = editor->getEditor().getCaretPos().getLineNumber();
    bool changed = c != caretLine;
    caretLine = c;
    return changed;
}

// The owner fills in a pointer, which is copied into a string and not freed here. An owner without
// the method gives an empty status.
juce::String JedLineComponent::getStatusText() const {
    char* status = nullptr;
    if (owner && zgetfn(owner, gensym("geterrorstatus"))) object_method(owner, gensym("geterrorstatus"), &status);
    return status ? juce::String::fromUTF8(status) : juce::String();
}

// Both lines are stored from 0 and shown from 1; -1 means unknown and leaves that part out.
juce::String JedLineComponent::getLeftText() const {
    juce::String s;
    if (hoverLine >= 0) s << String_tr("Cursor Line") << ": " << (hoverLine + 1) << "   ";
    if (caretLine >= 0) s << String_tr("Insertion Point Line") << ": " << (caretLine + 1);
    return s;
}

int JedLineComponent::statusWidth() const {
    juce::Font f = juce::Font(13.0f);
    int w = f.getStringWidth(getStatusText()) + 15;
    // A status wider than half the component claims all of it. At a width of 400, a text of 100
    // gives 115, while one of 190 gives 205 and so 400. mouseMove uses the same width, so the
    // clickable area matches the drawn one.
    return w > getWidth() / 2 ? getWidth() : w;
}

void JedLineComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    g.fillAll(jcolor_named(editor->getEditor().isInActiveWindow() ? "toolbar_background_active" : "toolbar_background_inactive"));
    g.setColour(jcolor_named("jed_linenumber_text"));
    juce::Font f(13.0f);
    g.setFont(f);
    juce::String left = getLeftText();
    if (left.isNotEmpty()) g.drawText(left, 10, 0, f.getStringWidth(left) + 5, getHeight(), juce::Justification::centredLeft);
    juce::String status = getStatusText();
    if (status.isNotEmpty()) {
        int w = statusWidth();
        if (overStatus) g.setFont(f.withStyle(juce::Font::underlined));
        g.drawText(status, getWidth() - w, 0, w - 15, getHeight(), juce::Justification::centredRight);
    }
}

int JedLineComponent::lineOfStatus(const juce::String& status) {
    int at = status.indexOfIgnoreCase("line");
    if (at < 0) return 0;
    int n = 0;
    if (std::sscanf(status.substring(at + 5).toRawUTF8(), "%d", &n) != 1) return 0;
    return n;
}

// Serves two sources: moves over this component decide whether the status acts as a link, and
// moves over the editor update the hovered line.
void JedLineComponent::mouseMove(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (e.eventComponent == this) {
        bool over = getStatusText().containsIgnoreCase("line") && e.x > getWidth() - statusWidth();
        if (over != overStatus) {
            overStatus = over;
            repaint();
        }
        setMouseCursor(over ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        return;
    }
    auto& ed = editor->getEditor();
    // The event may come from a child of the editor, so its point is converted to the editor's
    // coordinates first.
    auto p = e.getEventRelativeTo(&ed).getPosition();
    int h = ed.getPositionAt(p.x, p.y).getLineNumber();
    if (h != hoverLine) {
        hoverLine = h;
        repaint();
    }
}

void JedLineComponent::mouseExit(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    bool changed = overStatus || hoverLine != -1;
    overStatus = false;
    hoverLine = -1;
    if (changed) repaint();
}

void JedLineComponent::mouseUp(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (e.eventComponent == this) {
        // Set by mouseMove, so a click counts only while the pointer is over a status that names a
        // line.
        if (!overStatus) return;
        int n = lineOfStatus(getStatusText());
        if (n && owner) object_method(owner, gensym("selectline"), (void*)(t_atom_long)n);
        return;
    }
    // A click in the editor can move the caret without a key press, which sends no change message,
    // so the line is checked here.
    if (getCaretPosition()) repaint();
}

void JedLineComponent::changeListenerCallback(juce::ChangeBroadcaster*) {
    KEL_UI_EVENT(Async);
    if (getCaretPosition()) repaint();
}

// ---- the window's content ----

JedFrameComponent::JedFrameComponent(t_object* o) : owner(o) {
    addAndMakeVisible(menubar);
    makeEditorComponents();
}
JedFrameComponent::~JedFrameComponent() {
    line.reset();
    find.reset();
    editor.reset();
}

// Builds a fresh set of parts, also over an existing one. The old status line goes first, because
// its destructor still calls the old editor. The new editor starts with an empty document, so any
// text has to be set again.
void JedFrameComponent::makeEditorComponents() {
    line.reset();
    find.reset();
    editor = std::make_unique<JedTextEditor>(owner);
    find = std::make_unique<FindComponent>(false);
    find->setFindMaster(owner);
    line = std::make_unique<JedLineComponent>(owner, editor.get());
    addAndMakeVisible(editor->getAnnotations());
    // The find bar starts hidden. Showing it does not move the editor by itself; resized has to
    // run afterwards.
    addChildComponent(*find);
    addAndMakeVisible(*line);
    resized();
}

void JedFrameComponent::parentHierarchyChanged() {
    bool windowContent = dynamic_cast<juce::ResizableWindow*>(getParentComponent()) != nullptr;
    // Menu keys are watched on the window only while this component is a window's direct content;
    // otherwise null is passed.
    menubar.watchKeys(windowContent ? getTopLevelComponent() : nullptr);
    menubar.showModel(jm_getbar());
    // Comes last, because the layout depends on whether the menu bar is visible.
    resized();
}

void JedFrameComponent::resized() {
    KEL_UI_EVENT(Async);
    int w = getWidth(), h = getHeight();
    int top = menubar.isVisible() ? kel::menus::MenuBarHost::height : 0;
    menubar.setBounds(0, 0, w, top);
    int bar = find && find->isVisible() ? findHeight : 0;
    if (find) find->setBounds(0, top, w, findHeight);
    // The editor takes what the bars leave. At a height of 400 with no menu bar and the find bar
    // showing, it starts at 26 and is 400 - 26 - 20 = 354 high. The lower limit of 0 covers a
    // frame shorter than its bars.
    if (editor) editor->getAnnotations().setBounds(0, top + bar, w, std::max(0, h - top - bar - JedLineComponent::height));
    if (line) line->setBounds(0, h - JedLineComponent::height, w, JedLineComponent::height);
}

} // namespace kel::widgets
