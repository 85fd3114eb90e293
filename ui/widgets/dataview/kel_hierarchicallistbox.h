// A table list box whose rows are grouped into sections, each with an optional header
// row that opens and closes it and may cut it short with a show-more link. The box maps
// the toolkit's flat rows to (section, row within section) pairs, the header row being
// row -1, and asks its section model for everything else. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Presents a sectioned list through a toolkit table that knows nothing but flat rows.
// HierarchicalTableListBox is a juce::TableListBox and a juce::TableListBoxModel in one: the
// overrides receive flat rows, and HierarchicalTableListBoxModel declares the matching calls in
// terms of a section and a row within it. A section is an opaque pointer, handed out by
// getSectionAtIndex and passed back in later calls. Flat numbers hold just for the present state
// of the sections, so they must be mapped again after one opens, closes or shows more.
class HierarchicalTableListBox;

// The pure functions must be supplied by each model. The others are optional and have a default,
// sectionShowsMoreOrLess and getSectionHeaderShowMoreText among them.
class HierarchicalTableListBoxModel {
public:
    virtual ~HierarchicalTableListBoxModel() = default;

    // Plain fields rather than virtual functions: a model sets them instead of overriding
    // something, and both are off unless set.
    bool selectionWraps = false;
    bool selectionLeavesAtTop = false;

    virtual int getNumSections() = 0;
    // The pointer is the section's identity in the calls below. The box uses null for a flat row
    // without a section, so a real section must not be null.
    virtual void* getSectionAtIndex(int index) = 0;
    virtual bool sectionHeaderIsSelectable(void*) { return false; }
    // The box has no field for open or show-all state. The model is its keeper, so this must
    // answer with what sectionSetOpen last stored.
    virtual bool isSectionOpen(void* section) = 0;
    virtual void sectionSetOpen(void* section, bool open) = 0;
    virtual bool sectionShowsAll(void* section) = 0;
    virtual void sectionSetShowsAll(void*, bool) {}
    // A section whose header is hidden has no row -1 among the flat rows, which moves the rows
    // after it up by one.
    virtual bool isSectionHeaderVisible(void* section) = 0;
    virtual void topWasSelected() {}
    virtual bool sectionHeaderDrawsGradient(void* section) = 0;
    virtual int getNumRowsForSection(void* section) = 0;
    virtual bool sectionShowsMoreOrLess(void* section);
    virtual juce::String getSectionHeaderName(void* section) = 0;
    virtual int getSectionDefaultShowingItemCount(void* section) = 0;
    virtual juce::String getSectionHeaderShowMoreText(void* section);
    virtual juce::Image getSectionHeaderIcon(void* section) = 0;
    virtual juce::Font getSectionHeaderFont(void* section) = 0;
    virtual void paintSectionCell(juce::Graphics& g, void* section, int row, int columnId, int width, int height,
                                  bool selected) = 0;
    virtual void paintSectionRowBackground(juce::Graphics& g, void* section, int row, int width, int height,
                                           bool selected) = 0;
    virtual juce::Component* refreshComponentForSectionCell(void* section, int row, int columnId, bool selected,
                                                            juce::Component* existing) = 0;
    // The notices from here to sectionHeaderDoubleClicked have empty bodies, so a model overrides
    // just those it needs; the cell clicks after them are pure and must be written.
    virtual void sectionOpeningChanged(void*) {}
    virtual void sectionShowsAllChanged(void*) {}
    virtual void sectionHeaderSelected(void*) {}
    virtual void sectionHeaderClicked(void*, const juce::MouseEvent&) {}
    virtual void sectionHeaderDoubleClicked(void*, const juce::MouseEvent&) {}
    virtual void sectionCellClicked(void* section, int row, int columnId, const juce::MouseEvent& e) = 0;
    virtual void sectionCellDoubleClicked(void* section, int row, int columnId, const juce::MouseEvent& e) = 0;
    virtual void backgroundClicked(const juce::MouseEvent& e) = 0;
    virtual void sortOrderChanged(int columnId, bool forwards) = 0;
    virtual juce::String getSectionCellTooltip(void* section, int row, int columnId) = 0;
    // These are rows within the section, whereas the box's own getDragSourceDescription receives
    // flat ones.
    virtual juce::var getSectionDragSourceDescription(void* section, const juce::SparseSet<int>& rows) = 0;
    virtual void mouseEnteredSectionCell(void* section, int row, int columnId, const juce::MouseEvent& e) = 0;
    virtual void mouseExitedSectionCell(void* section, int row, int columnId, const juce::MouseEvent& e) = 0;
    virtual void mouseMovedInSectionCell(void* section, int row, int columnId, const juce::MouseEvent& e) = 0;
    virtual void paintBackground(juce::Graphics& g, int x, int y, int width, int height) = 0;
    virtual void returnKeyPressedInSection(void* section, int row) = 0;
    virtual void deleteKeyPressedInSection(void* section, int row) = 0;
    virtual bool otherKeyPressedInSection(const juce::KeyPress& key, void* section, int row) = 0;
    virtual bool keyPressedWhenNothingSelected(const juce::KeyPress& key) = 0;
    virtual bool ignoreAllKeyPresses() = 0;
    virtual juce::Colour getSectionHeaderBackgroundColour(void* section, bool selected) = 0;
    virtual juce::Colour getSectionHeaderTextColour(void* section, bool selected) = 0;
    virtual juce::Colour getSectionItemTextColour(void*, int, bool) { return juce::Colours::black; }
    virtual juce::Colour getSectionItemBackgroundColour(void* section, int index, bool selected) = 0;
    // Answers through both references and is given no section, so the choice of edges cannot
    // differ between headers. The colour call below does get the section.
    virtual void getSectionHeaderOutline(bool& top, bool& bottom) = 0;
    virtual juce::Colour getSectionHeaderOutlineColour(void* section, bool selected) = 0;
    virtual int getRowHeight() { return 20; }
    virtual void selectedRowsChangedInSection(void* section, int row) = 0;
    virtual void allRowsUnselected() = 0;
    virtual int getColumnAutoSizeWidthForSection(void* section, int columnId) = 0;
};

// The component that draws a section's header row, stretched over the whole row.
class HTLBSectionHeaderComponent : public juce::Component {
public:
    // The owner, model and section are kept as raw pointers. The class declares no destructor, so
    // it frees none of them, and they must outlive the component's use of them.
    HTLBSectionHeaderComponent(int row, HierarchicalTableListBox* owner, HierarchicalTableListBoxModel* model,
                               void* section, bool selected);
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    int row;
    HierarchicalTableListBox* owner;
    HierarchicalTableListBoxModel* model;
    void* section;
    bool selected;
    bool inResized = false;
    int showMoreX = 0;
};

// The toolkit list is the first base and so is destroyed last: by the time its destructor runs,
// the model half and the members of this class are already gone.
class HierarchicalTableListBox : public juce::TableListBox, public juce::TableListBoxModel {
public:
    HierarchicalTableListBox(const juce::String& name, HierarchicalTableListBoxModel* model);
    ~HierarchicalTableListBox() override;

    // ---- mapping ----
    void rowToSectionAndRow(int row, void** section, int& rowInSection, bool& isHeader);
    int sectionRowCount(void* section);
    // The inverse of rowToSectionAndRow. With two open sections of 3 and 2 rows, both with
    // headers, flat row 0 is the first header (row -1), 1 to 3 are its rows 0 to 2, 4 is the
    // second header, and 5 and 6 are that section's rows 0 and 1.
    void sectionAndRowToRow(void* section, int rowInSection, int& row);
    // The model's component in that cell; null off screen and for the toolkit's stand-ins.
    juce::Component* getSectionCellComponent(void* section, int columnId, int rowInSection);
    // Static, so it has to judge from the component alone, without a box or a cell position.
    static bool isCellComponentOfModel(const juce::Component* c);
    juce::Rectangle<int> getSectionCellPosition(void* section, int columnId, int rowInSection,
                                                bool relativeToComponentTopLeft);
    juce::Component* getSectionRowComponent(void* section, int rowInSection);
    void selectRowInSection(void* section, int rowInSection, bool dontScroll, bool deselectOthersFirst);
    void flipRowSelectionInSection(void* section, int rowInSection);
    bool isRowSelectedInSection(void* section, int rowInSection);
    void scrollToEnsureSectionRowIsOnscreen(void* section, int rowInSection);
    void scrollToSectionHeader(void* section);
    // There is room for a single section in the answer. For a selection that may span several,
    // splitRowsBySection keeps each section with its own rows.
    void getSelectedRowsAndSection(juce::SparseSet<int>& rows, void** section);
    // The flat rows split by section, header rows left out, in section order.
    struct SectionRows {
        void* section;
        juce::SparseSet<int> rows;
    };
    // Returned by value, so the result stays good across further calls, unlike the scratch set
    // that transformRows refers to.
    std::vector<SectionRows> splitRowsBySection(const juce::SparseSet<int>& rows);
    // The rows of the last section the flat set touches, with that section (scratch set,
    // valid until the next call).
    const juce::SparseSet<int>& transformRows(const juce::SparseSet<int>& rows, void** section);
    // Changes how many flat rows there are, so a flat row number or a set of them taken before the
    // call may name other rows after it.
    void toggleHeaderOpen(void* section);
    void toggleMoreOrLess(void* section);
    void selectPrevious();
    void selectNext();
    HierarchicalTableListBoxModel* getSectionModel() const { return sectionModel; }

    // ---- the toolkit's table model, translated ----
    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics& g, int row, int columnId, int width, int height, bool selected) override;
    // By the toolkit's rule the existing component belongs to this call: it is either returned
    // again, or deleted before another one or null is returned.
    juce::Component* refreshComponentForCell(int row, int columnId, bool selected,
                                             juce::Component* existing) override;
    void cellClicked(int row, int columnId, const juce::MouseEvent& e) override;
    void cellDoubleClicked(int row, int columnId, const juce::MouseEvent& e) override;
    void backgroundClicked(const juce::MouseEvent& e) override;
    void sortOrderChanged(int columnId, bool forwards) override;
    int getColumnAutoSizeWidth(int columnId) override;
    juce::String getCellTooltip(int row, int columnId) override;
    void selectedRowsChanged(int lastRow) override;
    void deleteKeyPressed(int lastRow) override;
    void returnKeyPressed(int lastRow) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int>& rows) override;

    // ---- the hooks the toolkit's model lacks ----
    void mouseEnteredCell(int row, int columnId, const juce::MouseEvent& e);
    // These hooks override nothing, so the toolkit will not call them by itself, and changing a
    // signature brings no compiler error from a base class.
    void mouseExitedCell(int row, int columnId, const juce::MouseEvent& e);
    void mouseMovedInCell(int row, int columnId, const juce::MouseEvent& e);
    bool otherKeyPressed(const juce::KeyPress& key, int lastRow);
    bool ignoreAllKeyPresses();
    void paintBackground(juce::Graphics& g, int x, int y, int width, int height);

    bool keyPressed(const juce::KeyPress& key) override;
    void paint(juce::Graphics& g) override;

private:
    // A flat row mapped: section (null for none), row within it, whether it is a header.
    struct At {
        void* section;
        int row;
        bool header;
    };
    At at(int row, int rowIfNone = 0);

    // Per-cell enter, exit and move, from the mouse over any part of the list.
    struct CellMouse : juce::MouseListener {
        explicit CellMouse(HierarchicalTableListBox& b) : box(b) {}
        void mouseEnter(const juce::MouseEvent& e) override;
        void mouseMove(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
        void track(const juce::MouseEvent& e, bool leaving);
        HierarchicalTableListBox& box;
        // Remembered between events: a move over the list does not say which cell the pointer came
        // from, so crossing a cell's border shows only against the last cell. Row -1 is no flat
        // row and stands for no cell at the start.
        int row = -1, columnId = 0;
    };

    // Not the toolkit's model, which getModel returns and which speaks in flat rows. It has no
    // initial value here, so the constructor must set it.
    HierarchicalTableListBoxModel* sectionModel;
    // Takes the box by reference while the box is still being built, which is fine as CellMouse's
    // constructor merely stores it. As a member it is destroyed before the toolkit list.
    CellMouse cellMouse{*this};
};
