// The sectioned table list box: flat rows to (section, row) and back, header rows, the
// show-more link, arrow-key selection over unselectable headers, and the hooks the
// toolkit's table model has no slot for (unconsumed keys, ignoring keys, per-cell mouse
// tracking, background paint), obtained by overriding keyPressed and paint and by a
// mouse listener over the whole list.
#include "ui/widgets/dataview/kel_hierarchicallistbox.h"

#include <cstdio>

#include "patcher/jpatcher.h"
#include "ui/view/kel_uievent.h"

// ---- the model's defaults ----

bool HierarchicalTableListBoxModel::sectionShowsMoreOrLess(void* section) {
    // A default count of 0 means no limit. With a limit of 5, a section of 12 rows gets the link
    // and a section of 5 does not.
    int n = getSectionDefaultShowingItemCount(section);
    return n != 0 && n < getNumRowsForSection(section);
}

// For 12 rows with a limit of 5 this gives "Show 7 More" while shortened and "Show First 5
// Results" once all are shown.
juce::String HierarchicalTableListBoxModel::getSectionHeaderShowMoreText(void* section) {
    char buf[64];
    int shown = getSectionDefaultShowingItemCount(section);
    if (sectionShowsAll(section)) {
        std::snprintf(buf, sizeof buf, "Show First %d Results", shown);
    } else {
        int all = getNumRowsForSection(section);
        // The test keeps the number from going negative when the limit is at or above the row
        // count.
        std::snprintf(buf, sizeof buf, "Show %d More", shown != 0 && shown < all ? all - shown : 0);
    }
    return buf;
}

// ---- the header row ----

HTLBSectionHeaderComponent::HTLBSectionHeaderComponent(int r, HierarchicalTableListBox* o,
                                                       HierarchicalTableListBoxModel* m, void* s, bool sel)
    : row(r), owner(o), model(m), section(s), selected(sel) {}

// Two zones react: the triangle at the left edge, and the link from showMoreX on, a position that
// paint records. Either toggle makes the list refresh its cells, which deletes header components,
// this one included, so nothing here may touch the object after the call.
void HTLBSectionHeaderComponent::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (e.x <= 17) owner->toggleHeaderOpen(section);
    else if (model->sectionShowsMoreOrLess(section) && e.x > showMoreX) owner->toggleMoreOrLess(section);
}

void HTLBSectionHeaderComponent::mouseDoubleClick(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    owner->toggleHeaderOpen(section);
}

void HTLBSectionHeaderComponent::resized() {
    KEL_UI_EVENT(Paint);
    // setSize below calls resized again; the flag ends that recursion.
    if (inResized) return;
    inResized = true;
    // The table sizes the component to its one cell; the header is widened to the whole list so
    // that it spans all the columns.
    setSize(owner->getWidth(), getHeight());
    inResized = false;
}

void HTLBSectionHeaderComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    const int w = getWidth(), h = getHeight();
    // A header that cannot be selected keeps its normal background and outline even if the table
    // reports its row as selected.
    const bool sel = model->sectionHeaderIsSelectable(section) && selected;
    if (model->sectionHeaderDrawsGradient(section)) {
        // The gradient is made from the model's colours for item rows 1 and 2, one lightened and
        // the other darkened, so the header follows the look of the items.
        juce::Colour a = model->getSectionItemBackgroundColour(section, 1, false).brighter(0.1f);
        juce::Colour b = model->getSectionItemBackgroundColour(section, 2, false).darker(0.1f);
        g.setGradientFill(juce::ColourGradient(a, 0, 0, b, 0, (float)h, false));
    } else {
        g.setColour(model->getSectionHeaderBackgroundColour(section, sel));
    }
    g.fillRect(0, 0, w, h);
    bool top = false, bottom = false;
    model->getSectionHeaderOutline(top, bottom);
    if (top || bottom) {
        g.setColour(model->getSectionHeaderOutlineColour(section, sel));
        if (top) g.fillRect(0, 0, w, 1);
        if (bottom) g.fillRect(0, h - 1, w, 1);
    }
    const juce::Colour text = model->getSectionHeaderTextColour(section, selected);
    g.setColour(text);
    const float cy = (float)h * 0.5f;
    juce::Path tri;
    // Points down for an open section and right for a closed one. The shape covers roughly the
    // zone in which mouseDown toggles the section.
    if (model->isSectionOpen(section)) tri.addTriangle(9, cy - 4, 13.5f, cy + 4, 18, cy - 4);
    else tri.addTriangle(10, cy - 4.5f, 17, cy, 10, cy + 4.5f);
    g.fillPath(tri);
    t_symbol* sys = systemfontsym();
    g.setFont(juce::Font(sys ? sys->s_name : "", 15.0f, juce::Font::bold));
    int x = 26;
    juce::Image icon = model->getSectionHeaderIcon(section);
    if (icon.isValid()) {
        g.drawImage(icon, juce::Rectangle<float>(26, 2, (float)(h - 4), (float)(h - 4)));
        // The icon starts at 26 and is h - 4 wide, so it ends at h + 22 and the name follows 10
        // pixels later. At a height of 24 the icon ends at 46 and the name starts at 56.
        x = h + 32;
    }
    if (x < w)
        g.drawText(model->getSectionHeaderName(section), x, 0, w - x, h - 1, juce::Justification::centredLeft, true);
    if (model->isSectionOpen(section) && model->sectionShowsMoreOrLess(section)) {
        juce::String more = model->getSectionHeaderShowMoreText(section);
        // Measured with the font set above and kept for mouseDown. In a header 400 wide, a text of
        // 80 starts at 315.
        showMoreX = w - g.getCurrentFont().getStringWidth(more) - 5;
        g.drawText(more, showMoreX, 0, w - showMoreX, h, juce::Justification::centredLeft, true);
    }
}

// ---- the list box ----

HierarchicalTableListBox::At HierarchicalTableListBox::at(int row, int rowIfNone) {
    // rowToSectionAndRow leaves the row number alone when no section covers the flat row, so
    // rowIfNone survives as the answer. Callers that pass -1 can then test for r < 0.
    At a{nullptr, rowIfNone, false};
    rowToSectionAndRow(row, &a.section, a.row, a.header);
    return a;
}

HierarchicalTableListBox::HierarchicalTableListBox(const juce::String& name, HierarchicalTableListBoxModel* m)
    : juce::TableListBox(name, nullptr), sectionModel(m) {
    // The list is its own table model and translates flat rows for the section model. It is set
    // here rather than passed to the base constructor, which would run before this object's
    // overrides and sectionModel are ready.
    setModel(this);
    if (m) setRowHeight(m->getRowHeight());
    // With true the listener also hears events of the child components, which cover most of the
    // list.
    addMouseListener(&cellMouse, true);
}

// Removed while cellMouse still exists: members are destroyed before the base class that holds the
// listener list.
HierarchicalTableListBox::~HierarchicalTableListBox() { removeMouseListener(&cellMouse); }

// Flat rows a section takes up now. With a visible header, 12 items and a limit of 5 it is 6, or
// 13 once all are shown, or 1 when closed. Both row conversions and getNumRows add up these
// counts, so they must agree on this one.
int HierarchicalTableListBox::sectionRowCount(void* s) {
    HierarchicalTableListBoxModel& m = *sectionModel;
    int n = m.isSectionHeaderVisible(s) ? 1 : 0;
    if (!m.isSectionOpen(s)) return n;
    int rows = m.getNumRowsForSection(s), shown = m.getSectionDefaultShowingItemCount(s);
    if (shown != 0 && !m.sectionShowsAll(s) && shown < rows) rows = shown;
    return n + rows;
}

// Walks the sections, adding up their counts. With two sections of a header and five items each,
// flat row 7 lies in the second, which starts at 6, and is its item 7 - 6 - 1 = 0.
void HierarchicalTableListBox::rowToSectionAndRow(int row, void** section, int& rowInSection, bool& isHeader) {
    *section = nullptr;
    isHeader = false;
    if (!sectionModel || row < 0) return;
    int start = 0;
    for (int i = 0, n = sectionModel->getNumSections(); i < n; ++i) {
        void* s = sectionModel->getSectionAtIndex(i);
        int count = sectionRowCount(s);
        if (row < start + count) {
            bool header = sectionModel->isSectionHeaderVisible(s);
            *section = s;
            // For the header row itself this comes out as -1. Callbacks that do not filter headers
            // pass that -1 on to the model.
            rowInSection = row - start - (header ? 1 : 0);
            isHeader = header && row == start;
            return;
        }
        start += count;
    }
}

// The way back: in the same example item 0 of the second section is flat row 6 + 1 + 0 = 7, and
// passing -1 for the item names the header of an open section.
void HierarchicalTableListBox::sectionAndRowToRow(void* section, int rowInSection, int& row) {
    int start = 0;
    for (int i = 0, n = sectionModel->getNumSections(); i < n; ++i) {
        void* s = sectionModel->getSectionAtIndex(i);
        if (s == section) {
            if (!sectionModel->isSectionOpen(s)) {
                // A closed section has no item rows on screen; the selection helpers below take -1
                // as nothing to do.
                row = -1;
                return;
            }
            row = start + (sectionModel->isSectionHeaderVisible(s) ? 1 : 0) + rowInSection;
            return;
        }
        start += sectionRowCount(s);
    }
    row = 0;
}

static int flat(HierarchicalTableListBox& b, void* s, int r) {
    int row = 0;
    b.sectionAndRowToRow(s, r, row);
    return row;
}

// The toolkit puts a stand-in of its own in cells that have no component; it is the
// toolkit's to keep, never the model's to refresh or delete.
static bool isPlaceholder(const juce::Component* c) {
    static const juce::Identifier placeholder("_accessiblePlaceholder");
    return c && c->getProperties().contains(placeholder);
}

// True for a component the model supplied, which leaves out null, the toolkit's placeholder and
// this list's own section headers.
bool HierarchicalTableListBox::isCellComponentOfModel(const juce::Component* c) {
    return c && !isPlaceholder(c) && !dynamic_cast<const HTLBSectionHeaderComponent*>(c);
}

// Null if the section is closed or the cell holds nothing of the model's, so a caller never
// receives a header or a placeholder to cast to its own type.
juce::Component* HierarchicalTableListBox::getSectionCellComponent(void* s, int columnId, int r) {
    int row = flat(*this, s, r);
    juce::Component* c = row < 0 ? nullptr : getCellComponent(columnId, row);
    return isCellComponentOfModel(c) ? c : nullptr;
}

juce::Rectangle<int> HierarchicalTableListBox::getSectionCellPosition(void* s, int columnId, int r, bool rel) {
    return getCellPosition(columnId, flat(*this, s, r), rel);
}

juce::Component* HierarchicalTableListBox::getSectionRowComponent(void* s, int r) {
    int row = flat(*this, s, r);
    return row < 0 ? nullptr : getComponentForRowNumber(row);
}

void HierarchicalTableListBox::selectRowInSection(void* s, int r, bool dontScroll, bool deselectOthers) {
    int row = flat(*this, s, r);
    if (row >= 0) selectRow(row, dontScroll, deselectOthers);
}

void HierarchicalTableListBox::flipRowSelectionInSection(void* s, int r) {
    int row = flat(*this, s, r);
    if (row >= 0) flipRowSelection(row);
}

bool HierarchicalTableListBox::isRowSelectedInSection(void* s, int r) {
    int row = flat(*this, s, r);
    return row >= 0 && isRowSelected(row);
}

void HierarchicalTableListBox::scrollToEnsureSectionRowIsOnscreen(void* s, int r) {
    int row = flat(*this, s, r);
    if (row >= 0) scrollToEnsureRowIsOnscreen(row);
}

void HierarchicalTableListBox::scrollToSectionHeader(void* s) {
    int excess = getNumRows() - getNumRowsOnScreen();
    // All rows fit, so there is nothing to scroll.
    if (excess <= 0) {
        setVerticalPosition(0);
        return;
    }
    int row = flat(*this, s, sectionModel->isSectionHeaderVisible(s) ? -1 : 0);
    // The position is a fraction of the scrollable distance. With 30 rows, 10 of them on screen,
    // and the header at row 5, it is 5 / 20 = 0.25, which puts the header at the top.
    setVerticalPosition((double)row / excess);
}

// Flat rows 4 to 8 over two sections of a header and five items become items 3 and 4 of the first
// and items 0 and 1 of the second. Row 6, the second header, drops out. Sections without any of
// the rows are not listed.
std::vector<HierarchicalTableListBox::SectionRows>
HierarchicalTableListBox::splitRowsBySection(const juce::SparseSet<int>& rows) {
    std::vector<SectionRows> out;
    int start = 0;
    for (int i = 0, n = sectionModel->getNumSections(); i < n; ++i) {
        void* s = sectionModel->getSectionAtIndex(i);
        const int count = sectionRowCount(s), header = sectionModel->isSectionHeaderVisible(s) ? 1 : 0;
        juce::SparseSet<int> mine;
        // Item rows only, with the end exclusive. A closed section gives an empty range and so
        // takes no part.
        const juce::Range<int> items(start + header, start + count);
        for (int k = 0; k < rows.getNumRanges(); ++k) {
            juce::Range<int> r = rows.getRange(k).getIntersectionWith(items);
            if (!r.isEmpty()) mine.addRange(r - (start + header));
        }
        if (!mine.isEmpty()) out.push_back({s, mine});
        start += count;
    }
    return out;
}

// A range that crosses a section boundary would otherwise be read as rows of its first
// section: the rows are split by section and the last section's are answered.
const juce::SparseSet<int>& HierarchicalTableListBox::transformRows(const juce::SparseSet<int>& rows, void** section) {
    // One set shared by all lists: the returned reference holds until the next call, so a caller
    // that keeps the rows must copy them. Without any item row the result is empty and the section
    // null.
    static juce::SparseSet<int> scratch;
    scratch.clear();
    *section = nullptr;
    std::vector<SectionRows> split = splitRowsBySection(rows);
    if (!split.empty()) {
        *section = split.back().section;
        scratch = split.back().rows;
    }
    return scratch;
}

void HierarchicalTableListBox::getSelectedRowsAndSection(juce::SparseSet<int>& rows, void** section) {
    // The assignment copies the shared set, so the caller's rows survive later calls.
    rows = transformRows(getSelectedRows(), section);
}

void HierarchicalTableListBox::toggleHeaderOpen(void* s) {
    // The state changes first, then the model is told, and only then does updateContent count the
    // rows again: getNumRows reads the open state, so the earlier order would keep the old count.
    sectionModel->sectionSetOpen(s, !sectionModel->isSectionOpen(s));
    sectionModel->sectionOpeningChanged(s);
    updateContent();
    repaint();
}

void HierarchicalTableListBox::toggleMoreOrLess(void* s) {
    // Same order as in toggleHeaderOpen, because the row count depends on this flag too.
    sectionModel->sectionSetShowsAll(s, !sectionModel->sectionShowsAll(s));
    sectionModel->sectionShowsAllChanged(s);
    updateContent();
    repaint();
}

// Whether the flat row can take the selection: an item row or a selectable header.
static bool selectable(HierarchicalTableListBox& b, int n) {
    void* s = nullptr;
    int r = 0;
    bool header = false;
    b.rowToSectionAndRow(n, &s, r, header);
    // A row outside the list has no section and so is never selectable.
    return s && (!header || b.getSectionModel()->sectionHeaderIsSelectable(s));
}

// Steps upwards past rows that cannot be selected. From flat row 7, the first item of a second
// section, it passes the unselectable header at 6 and selects row 5.
void HierarchicalTableListBox::selectPrevious() {
    HierarchicalTableListBoxModel& m = *sectionModel;
    const int s = getSelectedRow(), N = getNumRows();
    if (N == 0) return;
    int n = s;
    for (;;) {
        // Nothing is selected: start from the last row if wrapping is on, otherwise stay put.
        if (n < 0) {
            if (!m.selectionWraps) return;
            n = N - 1;
        } else {
            bool firstIsHeader = false;
            // Row 1 below an unselectable first header is the top for the user, so it is treated
            // just like row 0.
            if (n == 1) {
                void* sec = nullptr;
                int r = 0;
                rowToSectionAndRow(0, &sec, r, firstIsHeader);
                firstIsHeader = firstIsHeader && sec == m.getSectionAtIndex(0) && !m.sectionHeaderIsSelectable(sec);
            }
            if (n == 0 || firstIsHeader) {
                // Leaving at the top takes precedence over wrapping: the selection is cleared and
                // the model decides where it goes next.
                if (m.selectionLeavesAtTop) {
                    deselectAllRows();
                    m.topWasSelected();
                    return;
                }
                if (!m.selectionWraps) return;
                n = N - 1;
            } else {
                n = n - 1;
            }
        }
        if (selectable(*this, n)) {
            selectRow(n, false, true);
            return;
        }
        if (n == s) return;
    }
}

// Counterpart of selectPrevious. With nothing selected the current row is -1, so the search starts
// at row 0.
void HierarchicalTableListBox::selectNext() {
    HierarchicalTableListBoxModel& m = *sectionModel;
    const int s = getSelectedRow(), N = getNumRows();
    bool wrapped = false;
    int n = s;
    for (;;) {
        n = n + 1;
        if (n >= N) {
            if (!m.selectionWraps) return;
            // With both options on, going past the end also leaves through the top and does not
            // restart at row 0.
            if (m.selectionLeavesAtTop) {
                deselectAllRows();
                m.topWasSelected();
                return;
            }
            // Limits the search to one wrap. Without it, a list with no selection and no
            // selectable row would never end, since n does not come back to -1.
            if (wrapped) return;
            wrapped = true;
            n = 0;
        }
        if (selectable(*this, n)) {
            selectRow(n, false, true);
            return;
        }
        if (n == s) return;
    }
}

int HierarchicalTableListBox::getNumRows() {
    // The table can ask for its row count while no section model is set.
    if (!sectionModel) return 0;
    int n = 0;
    for (int i = 0, c = sectionModel->getNumSections(); i < c; ++i) n += sectionRowCount(sectionModel->getSectionAtIndex(i));
    return n;
}

void HierarchicalTableListBox::paintRowBackground(juce::Graphics& g, int row, int w, int h, bool selected) {
    auto [s, r, header] = at(row);
    // Header rows are skipped: their component paints the full width itself.
    if (s && !header) sectionModel->paintSectionRowBackground(g, s, r, w, h, selected);
}

void HierarchicalTableListBox::paintCell(juce::Graphics& g, int row, int columnId, int w, int h, bool selected) {
    auto [s, r, header] = at(row);
    if (s && !header) sectionModel->paintSectionCell(g, s, r, columnId, w, h, selected);
}

// The table passes in the component now in the cell and takes over the one returned, so an
// existing component must be reused or deleted here on each path.
juce::Component* HierarchicalTableListBox::refreshComponentForCell(int row, int columnId, bool selected,
                                                                   juce::Component* existing) {
    auto [s, r, header] = at(row);
    if (header) {
        delete existing;
        // One header per row is enough, in the first visible column, since it stretches over the
        // others. Hidden columns are not counted, so the header survives hiding the first one.
        if (getHeader().getIndexOfColumnId(columnId, true) != 0) return nullptr;
        return new HTLBSectionHeaderComponent(row, this, sectionModel, s, selected);
    }
    // Opening or closing a section can turn a header row into an item row. The old header must not
    // reach the model, which would take it for a component of its own.
    if (dynamic_cast<HTLBSectionHeaderComponent*>(existing)) {
        delete existing;
        existing = nullptr;
    }
    if (!s) {
        delete existing;
        return nullptr;
    }
    // Ownership of the existing component passes to the model here: it must return it or delete
    // it.
    return sectionModel->refreshComponentForSectionCell(s, r, columnId, selected, existing);
}

void HierarchicalTableListBox::cellClicked(int row, int columnId, const juce::MouseEvent& e) {
    auto [s, r, header] = at(row);
    if (s && !header) sectionModel->sectionCellClicked(s, r, columnId, e);
}

void HierarchicalTableListBox::cellDoubleClicked(int row, int columnId, const juce::MouseEvent& e) {
    auto [s, r, header] = at(row);
    if (s && !header) sectionModel->sectionCellDoubleClicked(s, r, columnId, e);
}

void HierarchicalTableListBox::mouseEnteredCell(int row, int columnId, const juce::MouseEvent& e) {
    auto [s, r, header] = at(row);
    if (s && !header) sectionModel->mouseEnteredSectionCell(s, r, columnId, e);
}

void HierarchicalTableListBox::mouseExitedCell(int row, int columnId, const juce::MouseEvent& e) {
    // The row was remembered from an earlier event; a section may have closed since, and the row
    // may now be gone or be a header. In that case the model hears nothing.
    auto [s, r, header] = at(row, -1);
    if (s && r >= 0 && !header) sectionModel->mouseExitedSectionCell(s, r, columnId, e);
}

void HierarchicalTableListBox::mouseMovedInCell(int row, int columnId, const juce::MouseEvent& e) {
    auto [s, r, header] = at(row, -1);
    if (s && r >= 0 && !header) sectionModel->mouseMovedInSectionCell(s, r, columnId, e);
}

juce::String HierarchicalTableListBox::getCellTooltip(int row, int columnId) {
    auto [s, r, header] = at(row, -1);
    if (!s || r < 0 || header) return {};
    return sectionModel->getSectionCellTooltip(s, r, columnId);
}

// A selected header counts as no selection for the model, just like an empty one.
void HierarchicalTableListBox::selectedRowsChanged(int lastRow) {
    auto [s, r, header] = at(lastRow);
    if (s && !header) sectionModel->selectedRowsChangedInSection(s, r);
    else sectionModel->allRowsUnselected();
}

void HierarchicalTableListBox::returnKeyPressed(int lastRow) {
    KEL_UI_EVENT(Key);
    auto [s, r, header] = at(lastRow);
    // Unlike clicks, keys pressed on a selected header do reach the model, with row -1.
    if (s) sectionModel->returnKeyPressedInSection(s, r);
}

void HierarchicalTableListBox::deleteKeyPressed(int lastRow) {
    auto [s, r, header] = at(lastRow);
    // With no row selected there is no section to address, so the key goes to the model as a plain
    // key press.
    if (s) sectionModel->deleteKeyPressedInSection(s, r);
    else sectionModel->keyPressedWhenNothingSelected(juce::KeyPress(juce::KeyPress::deleteKey));
}

// Gets the keys the toolkit's list did not consume, together with the last selected row.
bool HierarchicalTableListBox::otherKeyPressed(const juce::KeyPress& key, int lastRow) {
    auto [s, r, header] = at(lastRow);
    if (!s) return sectionModel->keyPressedWhenNothingSelected(key);
    if (key.getKeyCode() == juce::KeyPress::upKey) {
        selectPrevious();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::downKey) {
        selectNext();
        return true;
    }
    return sectionModel->otherKeyPressedInSection(key, s, r);
}

bool HierarchicalTableListBox::ignoreAllKeyPresses() { return sectionModel && sectionModel->ignoreAllKeyPresses(); }

bool HierarchicalTableListBox::keyPressed(const juce::KeyPress& key) {
    KEL_UI_EVENT(Key);
    // Returning false leaves the key unconsumed, so it travels on to the parent components.
    if (ignoreAllKeyPresses()) return false;
    // The toolkit's own arrow keys step over flat rows and would land on headers: plain
    // Up and Down walk the sections instead.
    const int code = key.getKeyCode();
    // Arrows with a modifier, such as Shift to extend the selection, stay with the toolkit.
    const bool arrow = (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey) &&
                       !key.getModifiers().isAnyModifierKeyDown();
    if (arrow) {
        if (code == juce::KeyPress::upKey) selectPrevious();
        else selectNext();
        // Counts as handled even if the selection could not move, so that the key does not go on
        // to the toolkit's own arrow handling.
        return true;
    }
    if (juce::TableListBox::keyPressed(key)) return true;
    return otherKeyPressed(key, getLastRowSelected());
}

void HierarchicalTableListBox::backgroundClicked(const juce::MouseEvent& e) { sectionModel->backgroundClicked(e); }
void HierarchicalTableListBox::sortOrderChanged(int columnId, bool forwards) {
    sectionModel->sortOrderChanged(columnId, forwards);
}
void HierarchicalTableListBox::paintBackground(juce::Graphics& g, int x, int y, int w, int h) {
    sectionModel->paintBackground(g, x, y, w, h);
}

void HierarchicalTableListBox::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    juce::TableListBox::paint(g);
    if (!sectionModel) return;
    // The area below the last row, which no row paints.
    juce::Viewport* vp = getViewport();
    juce::Rectangle<int> area = vp->getBounds();
    int n = getNumRows();
    if (n > 0) {
        // If the viewport spans 20 to 320 and the last row ends at 120, the strip from 120 to 320
        // is left. When the rows reach the bottom edge, the area becomes empty and nothing is
        // painted; without rows it is the whole viewport.
        int bottom = getRowPosition(n - 1, true).getBottom();
        area = area.withTop(juce::jmax(area.getY(), bottom));
    }
    if (!area.isEmpty()) paintBackground(g, area.getX(), area.getY(), area.getWidth(), area.getHeight());
}

// The widest answer among the sections, so the column suits all of them; 0 if there are none.
int HierarchicalTableListBox::getColumnAutoSizeWidth(int columnId) {
    int w = 0;
    for (int i = 0, n = sectionModel->getNumSections(); i < n; ++i)
        w = juce::jmax(w, sectionModel->getColumnAutoSizeWidthForSection(sectionModel->getSectionAtIndex(i), columnId));
    return w;
}

juce::var HierarchicalTableListBox::getDragSourceDescription(const juce::SparseSet<int>& rows) {
    void* s = nullptr;
    // Rows dragged from several sections are described by the last section alone, as transformRows
    // answers. The set is the shared one and is passed on at once.
    const juce::SparseSet<int>& t = transformRows(rows, &s);
    return sectionModel->getSectionDragSourceDescription(s, t);
}

// ---- per-cell mouse tracking ----

void HierarchicalTableListBox::CellMouse::track(const juce::MouseEvent& e, bool leaving) {
    // The event may come from any child component, so its position is first converted to the
    // list's own coordinates.
    juce::MouseEvent me = e.getEventRelativeTo(&box);
    int r = -1, id = 0;
    // The column header lies outside the viewport, so the mouse over it counts as being over no
    // cell.
    if (!leaving && box.getViewport()->getBounds().contains(me.getPosition())) {
        r = box.getRowContainingPosition(me.x, me.y);
        id = r >= 0 ? box.getHeader().getColumnIdAtX(me.x) : 0;
        // Right of the last column there is a row but no column. Row -1 with column 0 is the
        // single way to say "no cell", which the comparison below relies on.
        if (id == 0) r = -1;
    }
    // Still in the same cell: a move is reported, or nothing if there is no cell.
    if (r == row && id == columnId) {
        if (r >= 0) box.mouseMovedInCell(r, id, me);
        return;
    }
    // Exit comes before enter, so the model has one cell under the mouse at a time. Going from row
    // 3 to row 4 reports leaving 3 and entering 4, without a move.
    if (row >= 0) box.mouseExitedCell(row, columnId, me);
    row = r;
    columnId = id;
    if (r >= 0) box.mouseEnteredCell(r, id, me);
}

void HierarchicalTableListBox::CellMouse::mouseEnter(const juce::MouseEvent& e) {
    KEL_UI_EVENT_FOR(Mouse, &box);
    track(e, false);
}
void HierarchicalTableListBox::CellMouse::mouseMove(const juce::MouseEvent& e) {
    KEL_UI_EVENT_FOR(Mouse, &box);
    track(e, false);
}
void HierarchicalTableListBox::CellMouse::mouseExit(const juce::MouseEvent& e) {
    KEL_UI_EVENT_FOR(Mouse, &box);
    // Moving between the list's own children exits one and enters another: only leaving
    // the list itself leaves the cell.
    track(e, !box.getLocalBounds().contains(e.getEventRelativeTo(&box).getPosition()));
}
