// Three items of the patcher window's toolbar: the search field and the audio switch, two
// controls the toolbar makes by class name, and the snapshot menu, a box a view embeds.
#pragma once

#include "patcher/jpatcher.h"
#include "ui/widgets/fields/kel_smallwidgets.h"
#include "ui/windows/kel_toolbar_juce.h"

#include <memory>
#include <vector>

namespace kel::windows {

class ToolbarSearchBarComponent : public ToolbarControlComponent, public juce::TextEditor::Listener {
public:
    ToolbarSearchBarComponent(PatcherToolbarItemComponent* item, t_object* owner, t_jcontrol* control);
    ~ToolbarSearchBarComponent() override;
    void resized() override;
    void enablementChanged() override { readColours(); }
    void lookAndFeelChanged() override { readColours(); }
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorTextChanged(juce::TextEditor&) override;
    // An edit click in the field goes to the toolbar, and so do the mouse's comings and
    // goings over the field, which the toolbar follows to slide in and away.
    struct EditClicks : juce::MouseListener {
        ToolbarSearchBarComponent* self = nullptr;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseEnter(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
    } editClicks;
    // The theme's search-field colours, read again after the theme or the enablement changes.
    void readColours();
    kel::widgets::ClearableTextEditor field{true};   // takes the keys only when clicked
};

class ToolbarAudioPowerComponent : public ToolbarControlComponent {
public:
    ToolbarAudioPowerComponent(PatcherToolbarItemComponent* item, t_object* owner, t_jcontrol* control);
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    // The colour the icon is drawn in now.
    juce::Colour iconColour() const;
    std::unique_ptr<juce::Drawable> icon;
    juce::Colour audioColour, localAudioColour;
};

class ToolbarSnapshotMenuComponent : public juce::Component, public BasicMenu {
public:
    explicit ToolbarSnapshotMenuComponent(t_object* box);
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void itemSelected() override;
    t_object* box;
};

// A toolbar icon by file name (Kel's own icons or one on the search path); null without one.
std::unique_ptr<juce::Drawable> createDrawableForIcon(const char* name);

} // namespace kel::windows

struct t_toolbarsnapshotmenu {
    t_jbox box;
    kel::windows::ToolbarSnapshotMenuComponent* component;   // the last view's
    std::vector<std::unique_ptr<juce::Component>>* made;
    t_object* view;
    char visible;
    t_object* snapshotobject;
};

KEL_API void toolbarsearchbar_initclass(void);
KEL_API void toolbarsnapshotmenu_initclass(void);
KEL_API void toolbaraudiopower_initclass(void);
// Fills the menu from the snapshot object: its snapshots and "New...".
KEL_API void toolbarsnapshotmenu_fill(t_toolbarsnapshotmenu* x);
