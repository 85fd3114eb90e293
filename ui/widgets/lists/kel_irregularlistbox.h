// A scrolling list whose rows are whole numbers of lines tall, the model saying how
// many lines each row takes. One row component per visible row is recycled; selection
// is a sparse set (single or multiple, Shift ranges, Command toggles); selected rows
// drag with a translucent snapshot. Row geometry is walked from row 0 on every query.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/view/kel_uievent.h"

namespace kel {

// Splits a list between a model, which knows the content, and a component, which holds the
// selection, line height, row count and viewport. A model must supply the row count and the
// painting; its other answers have defaults. Selection, clicks and geometry all speak in row
// numbers, so these are the only link between the two classes. The component keeps its own copy of
// the row count, so a change in the model does not reach getNumRows() by itself.
class IrregularListBoxModel {
public:
    virtual ~IrregularListBoxModel() = default;
    virtual int getNumRows() = 0;
    virtual int getLinesForRow(int) { return 1; }
    virtual void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) = 0;
    virtual juce::Component* refreshComponentForRow(int, bool, juce::Component* existing);
    virtual void listBoxItemClicked(int, const juce::MouseEvent&) {}
    virtual void listBoxItemDoubleClicked(int, const juce::MouseEvent&) {}
    virtual void listBoxItemMouseMoved(int, const juce::MouseEvent&) {}
    virtual void backgroundClicked(const juce::MouseEvent&) {}
    virtual void selectedRowsChanged(int) {}
    virtual void deleteKeyPressed(int) {}
    virtual void returnKeyPressed(int) {}
    virtual void listWasScrolled() {}
    virtual juce::var getDragSourceDescription(const juce::SparseSet<int>&) { return {}; }
    virtual juce::String getTooltipForRow(int) { return {}; }
    virtual juce::MouseCursor getMouseCursorForRow(int) { return juce::MouseCursor::NormalCursor; }
    virtual void paintBackground(juce::Graphics&, int, int, int, int) {}
};

class IrregularListBox : public juce::Component, public juce::SettableTooltipClient {
public:
    IrregularListBox(const juce::String& name, IrregularListBoxModel* model);
    // Declared here and defined elsewhere because the viewport's unique_ptr needs the complete
    // ListViewport to delete it, and this header only declares that class.
    ~IrregularListBox() override;

    void setModel(IrregularListBoxModel* m);
    IrregularListBoxModel* getModel() const { return model; }
    void updateContent();
    void setLineHeight(int h);
    int getLineHeight() const { return lineHeight; }
    // Only stores the flag: switching it off leaves rows already in the set selected.
    void setMultipleSelectionEnabled(bool b) { multipleSelection = b; }
    void setSelectOnMouseDown(bool b) { selectOnMouseDown = b; }
    bool getSelectOnMouseDown() const { return selectOnMouseDown; }

    // Counts rows, not ranges: with rows 2 to 4 and 7 selected it gives 4.
    int getNumSelectedRows() const { return selected.size(); }
    int getSelectedRow(int index = 0) const;
    // Returns a copy, so a caller can loop over it while changing the list's selection.
    juce::SparseSet<int> getSelectedRows() const { return selected; }
    bool isRowSelected(int row) const { return selected.contains(row); }
    int getLastRowSelected() const { return lastRowSelected; }
    int getNumRows() const { return totalItems; }
    bool multipleSelectionOn() const;

    void selectRow(int row, bool dontScroll = false, bool deselectOthersFirst = true);
    void selectRowInternal(int row, bool dontScroll, bool deselectOthersFirst, bool isMouseClick);
    void deselectAllRows();
    void deselectRow(int row);
    void selectRangeOfRows(int first, int last, bool dontScroll = false);
    void flipRowSelection(int row);
    void selectRowsBasedOnModifierKeys(int row, juce::ModifierKeys mods, bool isMouseUpEvent);

    int getRowContainingPosition(int x, int y) const;
    juce::Rectangle<int> getRowPosition(int row, bool relativeToComponentTopLeft) const;
    int getRowHeight(int row) const;
    // Heights differ, so a top is the sum of the rows above: with rows of 1, 3 and 2 lines at 22
    // pixels, row 2 starts at 88. The cost grows with the row number.
    int getRowTop(int row) const;
    int getTotalHeight() const;
    int getVisibleRowWidth() const;
    void scrollToEnsureRowIsOnscreen(int row);
    void repaintRow(int row);
    juce::Viewport* getViewport() const;
    // The row component showing a row, or null when it is not on screen.
    juce::Component* getComponentForRowNumber(int row) const;

    void startDragAndDrop(const juce::MouseEvent& e, const juce::SparseSet<int>& rows, const juce::var& description,
                          bool allowDraggingToOtherWindows);
    // The references x and y let an override give a position along with the image.
    virtual juce::Image createSnapshotOfRows(const juce::SparseSet<int>& rows, int& x, int& y);
    void paintBackground(juce::Graphics& g);

    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override { KEL_UI_EVENT(Paint);}
    bool keyPressed(const juce::KeyPress&) override;
    bool keyStateChanged(bool isKeyDown) override;
    void resized() override;
    void colourChanged() override;

    class ListViewport;
    class RowComponent;

    // Rows by position, for the viewport (a y on a boundary belongs to the row above).
    int calculateFirstVisibleRow(int y) const;
    // With one-line rows of 22 pixels, y 22 still belongs to row 0 and y 23 to row 1.
    int calculateRowContainingY(int y) const;
    int calculateVisibleRows() const;

private:
    // A plain pointer that does not track lifetime, so the model must stay alive while it is set
    // here.
    IrregularListBoxModel* model;
    std::unique_ptr<ListViewport> viewport;
    // Holds row numbers, not items: after an insertion at row 0, a stored 3 means the item that
    // was at 2 until the set is changed.
    juce::SparseSet<int> selected;
    int totalItems = 0;
    int lineHeight = 22;
    // Kept beside the set because a sparse set is ordered by value and cannot tell which row came
    // last; -1 means none yet.
    int lastRowSelected = -1;
    bool multipleSelection = false;
    bool hasDoneInitialUpdate = false;
    bool selectOnMouseDown = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(IrregularListBox)
};

} // namespace kel
