// The data tree on screen: a toolkit tree view and one tree item per data tree item,
// painting and reporting through the owner's callbacks.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/widgets/dataview/kel_datatree.h"

class DataTreeItemComponent : public juce::TreeViewItem {
public:
    explicit DataTreeItemComponent(t_jdatatreeitem* item);
    ~DataTreeItemComponent() override;
    bool mightContainSubItems() override;
    void itemOpennessChanged(bool isNowOpen) override;
    void paintItem(juce::Graphics& g, int width, int height) override;
    void itemClicked(const juce::MouseEvent& e) override;
    void itemDoubleClicked(const juce::MouseEvent& e) override;
    void itemSelectionChanged(bool isNowSelected) override;
    bool customComponentUsesTreeViewMouseHandler() const override { return false; }

    t_jdatatreeitem* item;  // null once the item object is gone
    t_symbol* name;
    void* data;

private:
    t_jdatatree* tree() const;
};

class DataTreeComponent : public juce::TreeView {
public:
    explicit DataTreeComponent(t_jdatatree* tree);
    ~DataTreeComponent() override;

    t_jdatatree* tree;
    t_jdatatree_openclose openclose = nullptr;
    t_jdatatree_click click = nullptr;
    t_jdatatree_click dblclick = nullptr;
    t_jdatatree_select select = nullptr;
    t_jdatatree_gettext gettext = nullptr;
    t_jdatatree_gettextstyle gettextstyle = nullptr;
    t_jdatatree_gettextcolor gettextcolor = nullptr;
    t_jdatatree_paint paint = nullptr;
    t_jdatatree_hassubitems hassubitems = nullptr;
};

namespace kel::dataview {
// Gives the data tree its toolkit side.
void installDataTreeComponent();
} // namespace kel::dataview
