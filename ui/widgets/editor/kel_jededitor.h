// The editing surface shared by the text editor object and the code box: a document with
// its tokeniser (JedTextEditor), the toolkit's code editor with Kel's keys, auto-indent,
// paste and colours (JedCodeEditorComponent), the annotation layer that shows errors over
// it, the window content with its find bar and the status line under the editor.
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>
#include <memory>

#include "data/dictionary.h"
#include "kernel/kel.h"
#include "ui/widgets/menus/kel_menubar_juce.h"

namespace kel::widgets {

class FindComponent;
class JedCodeAnnotationComponent;

class JedCodeEditorComponent : public juce::CodeEditorComponent, public juce::ChangeBroadcaster {
public:
    class JedListener {
    public:
        virtual ~JedListener() = default;
        virtual void evaluate() {}
        virtual void codeEditorFirstLineChanged() {}
        virtual void codeEditorFontChanged() {}
    };

    JedCodeEditorComponent(juce::CodeDocument& doc, juce::CodeTokeniser* tokeniser);
    void setOwner(t_object* o) { owner = o; }
    t_object* getOwner() const { return owner; }
    void addJedListener(JedListener* l) { listeners.addIfNotAlreadyThere(l); }
    void removeJedListener(JedListener* l) { listeners.removeFirstMatchingValue(l); }
    bool hasTokeniser() const { return tokeniser != nullptr; }

    bool keyPressed(const juce::KeyPress& key) override;
    void handlePaste();
    // The toolkit's Return handling, with auto-indent.
    void handleReturnKey() override;
    void insertNewLine(const juce::String& newline);
    // A double click selects the token under the pointer by Kel's token rule.
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void detectToken(juce::CodeDocument::Position& start, juce::CodeDocument::Position& end) const;
    void updateColors();
    bool isInActiveWindow() const;
    void paint(juce::Graphics& g) override;

private:
    t_object* owner = nullptr;
    juce::CodeDocument& document;
    juce::CodeTokeniser* tokeniser;
    juce::Array<JedListener*> listeners;
    int lastFirstLine = 0;
    juce::Font lastFont;
};

class JedCodeAnnotation;
// The annotation's "!" in the gutter, its message strip, and its unplaced line marker.
class JedCodeAnnotationButtonComponent;
class JedCodeAnnotationLineComponent;
class JedCodeAnnotationLineButtonComponent;

// One error or warning shown in the editor: a "!" button in the gutter and a message strip
// under the annotated line.
class JedCodeAnnotation : public JedCodeEditorComponent::JedListener {
public:
    enum AnnotationType { error = 0, warning = 1 };

    JedCodeAnnotation(JedCodeAnnotationComponent& owner, AnnotationType type, const juce::String& message, int line,
                      int column);
    ~JedCodeAnnotation() override;
    void codeEditorFirstLineChanged() override { updateComponents(); }
    void codeEditorFontChanged() override { updateComponents(); }
    void updateComponents();
    void setDescription(const juce::String& d);

    JedCodeAnnotationComponent& owner;
    std::unique_ptr<juce::Component> button, strip, marker;
    AnnotationType type;
    juce::String message, description;
    bool hasDescription = false;
    int line, column;
    bool expanded = true;   // the button's state: the strip shows its text
};

class JedCodeAnnotationComponent : public juce::Component, public JedCodeEditorComponent::JedListener {
public:
    JedCodeAnnotationComponent(juce::CodeDocument& doc, juce::CodeTokeniser* tokeniser);
    ~JedCodeAnnotationComponent() override;
    JedCodeAnnotation* addAnnotation(JedCodeAnnotation::AnnotationType type, const juce::String& message, int line,
                                     int column);
    void clearAnnotations() { annotations.clear(); }
    void updateAnnotations();
    void resized() override;
    void codeEditorFontChanged() override;
    bool isInActiveWindow() const;
    JedCodeEditorComponent& getEditor() { return *editor; }
    int getNumAnnotations() const { return annotations.size(); }
    JedCodeAnnotation* getAnnotation(int i) const { return annotations[i]; }

private:
    std::unique_ptr<JedCodeEditorComponent> editor;
    juce::OwnedArray<JedCodeAnnotation> annotations;
};

// Reads an error dictionary ("type", "line", "col", "msg", "description") into an annotation.
void annotation_component_add_annotation_to_editor(JedCodeAnnotationComponent* c, t_dictionary* d);
// Document position of the first match of what at or after from, without regard to case;
// -1. Line by line: the text is never copied whole.
int findIgnoreCase(const juce::CodeDocument& doc, const juce::String& what, int from);
// Position of the last match that ends at or before end; -1.
int findLastIgnoreCase(const juce::CodeDocument& doc, const juce::String& what, int end);
// Tabs to spaces up to the next multiple of the tab size.
juce::String convertTabs(const juce::String& text, int tabSize);

class JedTextEditor : public juce::CodeDocument::Listener {
public:
    explicit JedTextEditor(t_object* owner);
    ~JedTextEditor() override;
    static std::unique_ptr<juce::CodeTokeniser> createTokeniserFromType(t_object* owner);
    void setText(const juce::String& text, bool unused, bool reset);
    void setCaretPosition(int index);
    void normalize();
    void codeDocumentTextInserted(const juce::String&, int) override { codeDocumentChanged(); }
    void codeDocumentTextDeleted(int, int) override { codeDocumentChanged(); }

    juce::CodeDocument& getDocument() { return document; }
    JedCodeAnnotationComponent& getAnnotations() { return *annotations; }
    JedCodeEditorComponent& getEditor() { return annotations->getEditor(); }
    juce::CodeTokeniser* getTokeniser() const { return tokeniser.get(); }

private:
    void codeDocumentChanged();
    t_object* owner;
    juce::CodeDocument document;
    std::unique_ptr<juce::CodeTokeniser> tokeniser;   // before the layer, which uses it
    std::unique_ptr<JedCodeAnnotationComponent> annotations;
};

// The status line: the hovered and caret lines on the left, the owner's status text on the
// right; a status text naming a "line" takes the editor there when clicked.
class JedLineComponent : public juce::Component, public juce::ChangeListener {
public:
    JedLineComponent(t_object* owner, JedTextEditor* editor);
    ~JedLineComponent() override;
    static constexpr int height = 20;
    bool getCaretPosition();
    juce::String getStatusText() const;
    juce::String getLeftText() const;
    int statusWidth() const;
    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    // The status text's "line N": N, or 0 when it names none.
    static int lineOfStatus(const juce::String& status);

    int hoverLine = -1, caretLine = -1;
    bool overStatus = false;

private:
    t_object* owner;
    JedTextEditor* editor;
};

class JedFrameComponent : public juce::Component {
public:
    explicit JedFrameComponent(t_object* owner);
    ~JedFrameComponent() override;
    void makeEditorComponents();
    void resized() override;
    void parentHierarchyChanged() override;
    JedTextEditor* getEditor() const { return editor.get(); }
    kel::menus::MenuBarHost& menuBar() { return menubar; }
    FindComponent* getFindComponent() const { return find.get(); }
    JedLineComponent* getLine() const { return line.get(); }
    static constexpr int findHeight = 26;

private:
    t_object* owner;
    // Every document window carries the menu bar at its top; its keys are heard on the window.
    kel::menus::MenuBarHost menubar;
    std::unique_ptr<JedTextEditor> editor;
    std::unique_ptr<FindComponent> find;
    std::unique_ptr<JedLineComponent> line;   // listens to the editor: goes first
};

} // namespace kel::widgets
