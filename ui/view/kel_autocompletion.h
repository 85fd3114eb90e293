// The completion pop-up of a box being typed: a window under the box listing the names,
// arguments or attributes the box's completion source offers for the text, best first,
// and putting the chosen one into the editor. The box (its object) is the source: all
// knowledge of names comes from its messages; the pop-up owns the keys and the insertion.
#pragma once

#include "ui/widgets/bars/kel_findbar_juce.h"
#include "ui/view/kel_uievent.h"
#include "ui/widgets/lists/kel_hierarchicallistbox.h"

#include "patcher/jpatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kelview {

class AutoCompletionContentComp;

// The completion list's row colours: its text and background, for the chosen row or the
// row of that place in the list (the unchosen rows are striped).
struct CompletionRowColours {
    juce::Colour text, background;
};
CompletionRowColours completion_row_colours(bool selected, int flat);

class AutoCompletionComponent : public juce::ResizableWindow,
                                public HierarchicalListBoxModel,
                                public juce::TextEditor::Listener,
                                public juce::ComponentMovementWatcher,
                                public juce::Button::Listener {
public:
    // The box, its editor, the completion source (the box's object) and the box's bottom
    // text margin, which lowers the window below the editor.
    AutoCompletionComponent(juce::Component* box, juce::TextEditor& editor, t_object* source, int dropOffset);
    ~AutoCompletionComponent() override;

    // A key before the editor sees it: Up, Down and Tab are taken while the list exists,
    // Space may accept the inline name; every other key goes to the editor first and
    // then to notifyKeyPressed. Whether the key was used.
    bool editorKeyPressed(const juce::KeyPress& key);
    void notifyKeyPressed(const juce::KeyPress& key);
    void notifyTextChanged();
    void notifyMouseDown();
    bool handleSpaceBar();
    void tryToComplete(bool inlineAllowed);
    bool listBoxVisible() const { return list != nullptr; }
    // What replaces the editor's text when the edit ends: nothing, the editor keeps it.
    juce::String getActualText() const { return {}; }
    void removeListBox();

    // What tests read.
    HierarchicalListBox* getList() const { return list.get(); }
    int getMode() const { return mode; }
    juce::String getDescriptionText() const;
    // The hrefs of the description's links, in order.
    juce::StringArray getDescriptionLinks() const;
    juce::StringArray rowNames(void* section) const;
    static void* textSection();
    static void* tagsSection();
    static void* argumentsSection();
    static void* attributesSection();

    // The list's model.
    int getNumSections() override;
    void* getSectionAtIndex(int index) override;
    bool isSectionHeaderVisible(void*) override { return mode != 0; }
    bool isSectionOpen(void* section) override;
    void sectionSetOpen(void* section, bool open) override;
    int getNumRowsForSection(void* section) override;
    bool sectionShowsAll(void*) override { return true; }
    void sectionSetShowsAll(void*, bool) override {}
    int getSectionDefaultShowingItemCount(void*) override { return mode == 0 ? 5 : 0; }
    bool getSectionHeaderShowItemCount(void*) override { return mode == 0; }
    bool getTopIsSelectable() override { return mode == 0; }
    void topWasSelected() override;
    bool getSelectionIsCircular() override { return true; }
    int getRowHeight() override { return 20; }
    bool otherKeyPressed(const juce::KeyPress&, int) override { return false; }
    void selectedRowsChangedInSection(void*, int) override {}
    juce::String getSectionHeaderName(void* section) override;
    void getSectionItem(void* section, int row, juce::Image& icon, juce::Image* secondIcon, juce::String& name,
                        juce::String& description) override;
    juce::Colour getSectionItemTextColour(void*, int, bool) override;
    juce::Colour getSectionItemBackgroundColour(void* section, int row, bool selected) override;
    bool paintSectionHeader(void* section, juce::Graphics& g, int width, int height, bool selected) override;
    void sectionItemClicked(void* section, int row, const juce::MouseEvent&) override;
    void sectionItemDoubleClicked(void* section, int row, const juce::MouseEvent&) override;

    // The editor's notices.
    void textEditorTextChanged(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override { KEL_UI_EVENT(Key); removeListBox(); }
    void textEditorEscapeKeyPressed(juce::TextEditor&) override { KEL_UI_EVENT(Key); removeListBox(); }
    // The editor moving (not a resize alone) closes the pop-up.
    void componentMovedOrResized(bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override {}
    void buttonClicked(juce::Button*) override { KEL_UI_EVENT(Command); removeListBox(); }

    // The window.
    juce::BorderSize<int> getBorderThickness() override { return {0, 0, 20, 0}; }
    // The window never takes the keys (nor the focus) from the box's editor.
    int getDesktopWindowStyleFlags() const override {
        return juce::ResizableWindow::getDesktopWindowStyleFlags() | juce::ComponentPeer::windowIgnoresKeyPresses;
    }
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse);}
    void mouseDrag(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse);}

    // The remembered window size of all pop-ups (0: none yet).
    static void forgetRememberedSize();

private:
    struct _ACQuery {
        t_symbol** names = nullptr;
        t_symbol** roles = nullptr;
        t_atom_long count = 0;
        void clear();
    };
    class EditorKeys;
    class EditorMouse;

    void nameCompletionInTextCompletionMode(const juce::String& text);
    void query(const juce::String& word, long kind, _ACQuery& q);
    void argumentCompletion(const juce::String& text, int previous);
    void attributeCompletion(const juce::String& text, int previous);
    void getNameInfo(const juce::String& name);
    void markAttributes();
    void freeInfo();
    int autofill();
    int nameAutocomplete(t_symbol* name);
    void argumentsAttributesAutocomplete(const juce::String& text);
    void autocompleteWithSelectedRow(bool fromKeyboard);
    void applyRow(void* section, int row, bool fromKeyboard);
    void jumpToEnd();
    void updateListBox(const juce::String& text, bool show);
    void showListBox();
    void updateComponentBounds();
    void adjustWindowPosition();
    void setDescriptionText(const juce::String& text);
    void deselectAll();
    t_jnewobj_attrinfo* markedAttribute(int n) const;

    juce::Component* box;
    std::unique_ptr<HierarchicalListBox> list;
    juce::Component::SafePointer<juce::TextEditor> editor;
    t_object* source;
    juce::String listText;
    _ACQuery textQuery, tagsQuery;
    int bestRow = -1;
    bool deleting = false;
    std::unique_ptr<AutoCompletionContentComp> content;
    kel::widgets::CloseButton doneButton;
    int mode = 0;
    bool hasInfo = false;
    juce::String infoName;
    t_jnewobj_attrinfo* attributes = nullptr;
    long attributeCount = 0;
    t_jnewobj_arginfo* arguments = nullptr;
    long argumentCount = 0;
    int markedCount = 0;
    int placedHeight = 0;
    juce::String attributePrefix;
    bool settingText = false;
    bool inlinePending = false;
    bool spaceAccepts = true;
    int dropOffset = 0;
    bool nameReplaced = false;
    bool sizingMyself = false;
    std::unique_ptr<EditorKeys> keys;
    std::unique_ptr<EditorMouse> mouse;
};

// The pop-up for the box's editor, or null when the box's object offers no completion.
std::unique_ptr<AutoCompletionComponent> makeAutoCompletion(juce::Component* box, t_jbox* b, juce::TextEditor& editor);

} // namespace kelview
