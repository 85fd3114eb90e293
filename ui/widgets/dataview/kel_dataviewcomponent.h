// The on-screen view of one table view model inside one patcher view: a sectioned table
// list box whose section model it is, answering every question from the model, acting on
// the model's notifications, and a drop target for the model's drag receiver.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include "files/kel_path.h"
#include "ui/widgets/dataview/kel_dataview_view.h"
#include "ui/widgets/dataview/kel_hierarchicallistbox.h"
#include "ui/widgets/interaction/kel_dragrecipient.h"

namespace kelview {
class ZoomController;
}

// A cell as the component's services take it.
struct DataViewCell {
    void* section;
    int row;
    int columnId;
};

class DataViewComponent : public juce::Component,
                          public HierarchicalTableListBoxModel,
                          public juce::ComponentListener,
                          public juce::TableHeaderComponent::Listener,
                          public DragRecipient,
                          public kel::dataview::DataView {
public:
    explicit DataViewComponent(t_object* dataview);
    ~DataViewComponent() override;

    // ---- the model's view interface ----
    t_object* getPatcherView() override { return patcherView; }
    void* getContainedComponent() override { return static_cast<juce::Component*>(this); }
    void handleNotification(t_jdataview* dv, t_symbol* msg, void* data) override;
    void patchervis(t_object* patcherview) override;
    void patcherinvis(t_object* patcherview) override;
    void obscuring() override { obscuring(patcherView, false); }
    void repaintView() override;
    void setScrollBarsShown(bool vertical, bool horizontal) override;
    std::vector<kel::dataview::RowRef> getSelection() override;
    long getNumSelectedRows() override;
    void selectSectionRow(t_jdv_section* s, long index, bool deselectOthers) override;
    void deselectAll() override;
    void scrollToSectionHeader(t_jdv_section* s) override;
    void scrollToCell(long columnId, t_jdv_section* s, long index) override;
    std::vector<void*> getRowsForSection(t_jdv_section* s) override;
    long getColumnIdOfIndex(long index) override { return getColumnIdOfIndex((int)index, true); }
    void appendColumnInfo(t_dictionary* d) override;
    long getSortColumnId() override { return getSortColumn(); }
    bool getScrollValues(bool horizontal, double& min, double& max, double& start, double& size) override;
    void setScrollValues(bool horizontal, double start, double size) override;
    long isCellTextSelected(bool anyEditor) override { return enableCellTextMenu(anyEditor) ? 1 : 0; }
    void cellCut() override;
    void cellCopy() override;
    void cellPaste() override;
    // The text editor open in that cell, or null.
    juce::TextEditor* getSectionCellTextEditor(void* section, int row, int columnId);
    bool enableCellTextMenu(bool anyEditor);
    void modelGone() override;

    void obscuring(t_object* patcherview, bool closing);
    int getSortColumn();
    int getColumnIdOfIndex(int index, bool onlyVisible);
    juce::ScrollBar* getHorizScrollBar();
    juce::ScrollBar* getVertScrollBar();
    HierarchicalTableListBox* getListBox() { return listBox.get(); }
    const juce::Font& getFont() const { return font; }

    // ---- juce::Component and the listeners ----
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;
    void resized() override;
    void componentMovedOrResized(juce::Component& c, bool moved, bool resized) override;
    void tableColumnsChanged(juce::TableHeaderComponent* header) override;
    void tableColumnsResized(juce::TableHeaderComponent*) override {}
    void tableSortOrderChanged(juce::TableHeaderComponent*) override {}
    t_object* getDragReceiver() override;
    t_object* getDragReference() override { return patcherView; }

    // ---- the section model ----
    int getNumSections() override;
    void* getSectionAtIndex(int index) override;
    bool isSectionOpen(void* s) override;
    void sectionSetOpen(void* s, bool open) override;
    bool sectionShowsAll(void*) override { return true; }
    bool isSectionHeaderVisible(void* s) override;
    bool sectionHeaderDrawsGradient(void* s) override;
    int getNumRowsForSection(void* s) override;
    juce::String getSectionHeaderName(void* s) override;
    int getSectionDefaultShowingItemCount(void*) override { return 0; }
    juce::Image getSectionHeaderIcon(void* s) override;
    juce::Font getSectionHeaderFont(void* s) override;
    void paintSectionCell(juce::Graphics& g, void* s, int row, int columnId, int width, int height,
                          bool selected) override;
    void paintSectionRowBackground(juce::Graphics& g, void* s, int row, int width, int height, bool selected) override;
    juce::Component* refreshComponentForSectionCell(void* s, int row, int columnId, bool selected,
                                                    juce::Component* existing) override;
    void sectionCellClicked(void* s, int row, int columnId, const juce::MouseEvent& e) override;
    void sectionCellDoubleClicked(void* s, int row, int columnId, const juce::MouseEvent& e) override;
    void backgroundClicked(const juce::MouseEvent& e) override;
    void sortOrderChanged(int columnId, bool forwards) override;
    juce::String getSectionCellTooltip(void* s, int row, int columnId) override;
    juce::var getSectionDragSourceDescription(void* s, const juce::SparseSet<int>& rows) override;
    void mouseEnteredSectionCell(void* s, int row, int columnId, const juce::MouseEvent& e) override;
    void mouseExitedSectionCell(void* s, int row, int columnId, const juce::MouseEvent& e) override;
    void mouseMovedInSectionCell(void* s, int row, int columnId, const juce::MouseEvent& e) override;
    void paintBackground(juce::Graphics& g, int x, int y, int width, int height) override;
    void returnKeyPressedInSection(void* s, int row) override;
    void deleteKeyPressedInSection(void* s, int row) override;
    bool otherKeyPressedInSection(const juce::KeyPress& key, void* s, int row) override;
    bool keyPressedWhenNothingSelected(const juce::KeyPress& key) override;
    // The millisecond clock type-to-search reads; tests put their own in.
    using Clock = juce::uint32 (*)();
    static void setClock(Clock c);
    bool ignoreAllKeyPresses() override { return ignoreAllKeys; }
    juce::Colour getSectionHeaderBackgroundColour(void* s, bool selected) override;
    juce::Colour getSectionHeaderTextColour(void* s, bool selected) override;
    juce::Colour getSectionItemBackgroundColour(void* s, int index, bool selected) override;
    void getSectionHeaderOutline(bool& top, bool& bottom) override;
    juce::Colour getSectionHeaderOutlineColour(void* s, bool selected) override;
    void selectedRowsChangedInSection(void* s, int row) override;
    void allRowsUnselected() override;
    int getColumnAutoSizeWidthForSection(void* s, int columnId) override;

    // ---- called by the cell components ----
    void notifySectionCellClicked(void* s, int row, int columnId);
    void notifySectionCellContextualClicked(void* s, int row, int columnId);
    // The column's own menu for a cell, shown before the click is reported.
    void doColumnCustomMenu(void* s, int row, int columnId, const juce::MouseEvent& e);
    // The cell component of a kind; null for painted cells and kinds not built here.
    virtual class DataTableComponent* newCustomComponent(int kind, long flags, t_symbol* name);
    void setSectionCellEnabled(void* s, int row, int columnId, bool enabled);
    void enableRowInSection(void* s, int row, bool enabled);
    // Opens the editor of the cell's component ("editcell"); nothing for a cell without one.
    void editSectionCell(void* s, int row, int columnId);
    bool shouldDrawBottomLine() { return dataView && jdataview_getpaintcellseparator(dv()); }

    // ---- cell services ----
    int getSectionCellText(const DataViewCell& c, char* buffer, int size);
    void getSectionCellTextColour(const DataViewCell& c, juce::Colour& colour);
    void getSectionCellTextStyle(const DataViewCell& c, long& style);
    double getSectionCellIndent(const DataViewCell& c);
    long getSectionCellIntegerValue(const DataViewCell& c);
    double getSectionCellDoubleValue(const DataViewCell& c);
    void setSectionCellIntegerValue(const DataViewCell& c, int v);
    void setSectionCellDoubleValue(const DataViewCell& c, double v);
    void setSectionCellTextValue(const DataViewCell& c, const char* text, int asSymbol, int asString);
    void setSectionCellValues(const DataViewCell& c, long count, t_atom* values);
    // The cell's values into a buffer of max atoms; the count read.
    long getSectionCellValues(const DataViewCell& c, t_atom* values, long max);
    // The client's menu for the cell, cut at max entries: the entries, their enabled marks
    // (empty: all enabled) and the ticked index (-1 for none); the count.
    long getSectionCellMenu(const DataViewCell& c, t_atom* entries, long max, std::vector<char>& enabled,
                            long& current);
    // False when the client cannot tell the length.
    bool getSectionCellTextLength(const DataViewCell& c, long& length);
    juce::String getSectionCellFilterVal(const DataViewCell& c);
    std::vector<t_atom> getSectionCellUnitSyms(const DataViewCell& c);
    std::vector<t_fourcc> getSectionCellFileTypes(const DataViewCell& c);
    juce::String getSectionCellDescription(const DataViewCell& c);
    t_jsurface* getSectionCellIcon(const DataViewCell& c);
    // The client's clue text for a cell; empty for none.
    juce::String getCellClue(const DataViewCell& c);
    t_object* getDataViewObject() const { return dataView; }
    void setMenuShowing(bool showing) { menuShowing = showing; }
    bool canEditSectionCell(const DataViewCell& c);
    void notifyBeginChange(const DataViewCell& c);
    void notifyEndChange(const DataViewCell& c);
    juce::String getSectionCellTooltip(const DataViewCell& c);

    // ---- painting ----
    int drawTextInCell(juce::Graphics& g, juce::Colour colour, const char* text, double x, double width, double height,
                       long style, bool info);
    void customPaint(t_symbol* message, juce::Graphics& g, void* s, int row, int columnId, int width, int height,
                     bool selected);
    float getSectionCellTextWidth(const DataViewCell& c);
    juce::Rectangle<int> getSectionCellInfoButtonRect(const DataViewCell& c, int cellWidth, int cellHeight);
    kelview::ZoomController* getZoomController();

    // The hovered cell, as the hovering callbacks leave it.
    struct HoveredCell {
        int row = -1;
        int columnId = -1;
        void* section = nullptr;
    };
    HoveredCell hoveredCell;
    // The cell whose text editor is open; column -1 for none.
    DataViewCell editedCell{nullptr, 0, -1};
    // The colour cell whose pop-up is open, and the screen that closes it on a click.
    class ColourCellBase* openColourCell = nullptr;
    std::unique_ptr<juce::Component> clickScreen;
    // Lays the click screen over the view: a press on it is sent to target as "clickinscreen".
    void addClickScreen(t_object* target);
    // The info button over the hovered cell of a column that shows one.
    std::unique_ptr<class InfoButtonComponent> infoButton;
    bool isMenuShowing() const { return menuShowing; }
    bool infoButtonShowing = false;
    bool beingFreed = false;

private:
    t_jdataview* dv() const { return (t_jdataview*)dataView; }
    t_symbol* colname(int columnId);
    void* rowref(void* section, int row);
    void applyFontRule();
    void sizeToContainer();
    int determineColumnFlags(t_jcolumn* c);
    void addColumn(t_jcolumn* c);
    void initializeTable();
    void sortColumn(int columnId, bool forwards);
    void resort();
    void showInvisibleColumns();
    void refreshCell(void* section, int row, int columnId);
    // False when the list box had to rebuild its rows (their components may be gone).
    bool refreshInPlace(void* section, int row, int columnId, juce::Component* existing);
    void releaseSelf();
    void showInfoButton(void* section, int row, int columnId);
    void hideInfoButton();
    void stopListening();

    t_object* dataView;
    t_object* patcherView = nullptr;
    std::unique_ptr<HierarchicalTableListBox> listBox;
    // The column header under the pointer, whose clue shows (0: none).
    struct HeaderClues : juce::MouseListener {
        DataViewComponent& owner;
        int column = 0;
        explicit HeaderClues(DataViewComponent& o) : owner(o) {}
        void mouseMove(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
    } headerClues{*this};
    juce::Font font;
    double rowHeight = 18;
    float fontSize = 14;
    t_symbol* fontName = nullptr;
    juce::Component* patcherComponent = nullptr;
    bool ignoreAllKeys = false;
    juce::uint32 lastKeyTime = 0;
    juce::String searchText;
    bool sizeIsPixelHeight = true;
    bool menuShowing = false;
};

namespace kel::dataview {
// Installs the data view component as the model's view factory.
void installDataViewComponent();
} // namespace kel::dataview
