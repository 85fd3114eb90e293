// The base of every component the data view places in a cell: it knows its view and its
// cell, hands clicks and hovering to the view, and draws the cell separator line.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "kernel/kel.h"

class DataViewComponent;
class DataTableComponent;

// Relays mouse enter and exit of the cell's children to the cell.
class DataTableMouseListener : public juce::MouseListener {
public:
    explicit DataTableMouseListener(DataTableComponent& c) : cell(c) {}
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;

private:
    DataTableComponent& cell;
};

class DataTableComponent : public juce::Component {
public:
    DataTableComponent(DataViewComponent& view, long flags, t_symbol* name);
    ~DataTableComponent() override;

    virtual void initialize() {}
    virtual void setState() = 0;
    virtual void notifyClicked();
    virtual void notifyDrag() {}
    virtual void notifyContextualClicked();
    virtual bool returnKeyPressed() { return false; }
    virtual void setRowRef(void* ref) { rowRef = ref; }
    virtual void* getRowRef() { return rowRef; }
    virtual void edit() {}
    virtual bool isEditing() { return false; }
    virtual bool shouldNotPaint() { return false; }
    virtual void ownerClosing(bool) {}

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    void setSectionRowAndColumn(void* section, int row, int columnId);
    void labelWentAway();
    bool labelJustWentAway();
    // Places a pop-up menu's current item over the cell.
    // With the look of the menu to be shown, its own item height places the item; without, the
    // standard height 1.6 font heights.
    void calculateScreenRect(juce::Rectangle<int>& r, int itemIndex, int dx, int fontHeight, int extra,
                             juce::LookAndFeel* menuLook = nullptr);
    void drawArrows(juce::Graphics& g, int x, int);

    DataViewComponent& view;
    void* section = nullptr;
    int row = 0;
    int columnId = 0;
    void* rowRef = nullptr;
    long flags;
    std::unique_ptr<DataTableMouseListener> mouseListener;
    juce::uint32 labelWentAwayTime;
    t_symbol* name;
};
