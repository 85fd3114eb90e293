// A list of items shown inside a box: the "draglist" object builds, for each view that
// shows its owner's box, a one-column list on a toolkit tree view and hands it to the
// view; every item's look, hint, clicks, drags and drops are the owner's, by messages.
#pragma once

#include "kernel/kel.h"
#include "ui/view/kel_uievent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

KEL_BEGIN_C
KEL_API void draglist_initclass(void);
KEL_END_C

namespace kel::lists {

class PlaylistComponent;

class PlaylistItem : public juce::TreeViewItem {
public:
    PlaylistItem(PlaylistComponent* list, t_object* owner, t_object* view, long index)
        : list(list), owner(owner), view(view), index(index) {}
    bool mightContainSubItems() override { return false; }
    int getItemWidth() const override { return -1; }
    int getItemHeight() const override;
    void paintItem(juce::Graphics& g, int width, int height) override;
    void itemClicked(const juce::MouseEvent& e) override;
    void itemDoubleClicked(const juce::MouseEvent& e) override;
    void itemSelectionChanged(bool isNowSelected) override;
    juce::String getTooltip() override;
    juce::var getDragSourceDescription() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int insertIndex) override;
    bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& details) override;
    void itemDropped(const juce::DragAndDropTarget::SourceDetails& details, int insertIndex) override;
    std::unique_ptr<juce::Component> createItemComponent() override;
    // The events the tree view does not report to items by itself, from the item's component.
    void itemMouseDown(const juce::MouseEvent& e) { itemEvent("itemmousedown", e); }
    void itemDrag(const juce::MouseEvent& e) { itemEvent("itemdragged", e); }
    void itemMouseUp(const juce::MouseEvent& e) { itemEvent("itemmouseup", e); }
    void itemMouseEnter(const juce::MouseEvent& e) { itemEvent("itemmouseenter", e); }
    void itemMouseMove(const juce::MouseEvent& e) { itemEvent("itemmousemove", e); }
    void itemMouseExit(const juce::MouseEvent& e) { itemEvent("itemmouseexit", e); }
    bool wantsMouseClick(const juce::MouseEvent& e) { return itemEvent("wantsmouseclick", e) != 0; }
    bool wantsMouseDrag(const juce::MouseEvent& e) { return itemEvent("wantsmousedrag", e) != 0; }
    bool wantsMouseMove() { return true; }

    PlaylistComponent* list;
    t_object* owner;
    t_object* view;
    long index;   // -1 for the root
    int width = 0;

protected:
    long itemEvent(const char* sel, const juce::MouseEvent& e);
    void showContextualMenu(const juce::MouseEvent& e);
    // The drop reaches the owner: on an item (its number) or between items (the insertion index).
    long drop(long onItem, long place, t_object* drag);
};

class PlaylistRootItem : public PlaylistItem {
public:
    PlaylistRootItem(PlaylistComponent* list, t_object* owner, t_object* view) : PlaylistItem(list, owner, view, -1) {}
    bool mightContainSubItems() override { return true; }
    void paintItem(juce::Graphics&, int, int) override {}
    std::unique_ptr<juce::Component> createItemComponent() override { return nullptr; }
};

class PlaylistComponent : public juce::Component {
public:
    PlaylistComponent(t_object* view, t_object* draglist, t_object* owner);
    ~PlaylistComponent() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress&) override { KEL_UI_EVENT(Key); return false; }
    void resized() override;
    void visibilityChanged() override;
    // Rebuilds the items from the owner's "getnumitems".
    void regenerateContent();
    void setRowHeight(double h);

    std::unique_ptr<juce::TreeView> treeView;
    std::unique_ptr<PlaylistRootItem> root;
    t_object* view;
    t_object* draglist;
    t_object* owner;
    juce::Colour backgroundColour{juce::Colours::white}, lineColour{juce::Colours::lightgrey};
    double rowHeight = 30;

private:
    void makeTree();
};

} // namespace kel::lists
