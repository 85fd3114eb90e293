// The variable-height list box: viewport layout, recycled row components, selection,
// keys, mouse and dragging.
#include "ui/widgets/lists/kel_irregularlistbox.h"
#include "ui/view/kel_uievent.h"

namespace kel {

juce::Component* IrregularListBoxModel::refreshComponentForRow(int, bool, juce::Component* existing) {
    // By the time this runs the row has given up ownership of the component, so returning null
    // while holding one would lose it. This default suits only models that create no components.
    jassert(existing == nullptr);  // a model that made components must refresh them
    return nullptr;
}

class IrregularListBox::RowComponent : public juce::Component, public juce::TooltipClient {
public:
    explicit RowComponent(IrregularListBox& o) : owner(o) {}

    // Called for each laid out row on every refresh. The repaint depends on a changed row or
    // selection, but the model is asked for its cursor and component each time, since its data may
    // have changed under the same row number.
    void update(int newRow, bool isSelected) {
        if (row != newRow || selected != isSelected) {
            repaint();
            row = newRow;
            selected = isSelected;
        }
        if (IrregularListBoxModel* m = owner.getModel()) {
            setMouseCursor(m->getMouseCursorForRow(row));
            // Ownership passes to the model with release() and comes back with the returned
            // pointer. The model must return the same component, or delete it and return another
            // or null.
            juce::Component* c = m->refreshComponentForRow(newRow, isSelected, customComponent.release());
            customComponent.reset(c);
            if (c) {
                addAndMakeVisible(c);
                // The row's own bounds are set before update() runs, so the custom component gets
                // the right size at once; resized() covers later changes.
                c->setBounds(getLocalBounds());
            }
        }
    }
    void paint(juce::Graphics& g) override {
        KEL_UI_EVENT(Paint);
        if (IrregularListBoxModel* m = owner.getModel()) m->paintListBoxItem(row, g, getWidth(), getHeight(), selected);
    }
    void resized() override {
        KEL_UI_EVENT(Async);
        if (customComponent) customComponent->setBounds(getLocalBounds());
    }
    juce::String getTooltip() override {
        IrregularListBoxModel* m = owner.getModel();
        return m ? m->getTooltipForRow(row) : juce::String();
    }
    void mouseMove(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        if (isEnabled() && owner.getModel()) owner.getModel()->listBoxItemMouseMoved(row, e);
    }
    void mouseExit(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        // Leaving a row is reported as a move over row -1, meaning no row.
        if (isEnabled() && owner.getModel()) owner.getModel()->listBoxItemMouseMoved(-1, e);
    }
    void mouseDoubleClick(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        if (isEnabled() && owner.getModel()) owner.getModel()->listBoxItemDoubleClicked(row, e);
    }
    void mouseDown(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        isDragging = isDraggingToScroll = selectRowOnMouseUp = false;
        if (!isEnabled()) return;
        // An unselected row is selected on press. An already selected row waits for the release,
        // so that a drag can carry the whole selection. In a viewport that scrolls by dragging,
        // the wait also keeps a scroll gesture from selecting.
        if (owner.getSelectOnMouseDown() && !selected && !isInDragToScrollViewport())
            performSelection(e, false);
        else
            selectRowOnMouseUp = true;
    }
    void mouseDrag(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        IrregularListBoxModel* m = owner.getModel();
        if (m && isEnabled() && e.mouseWasDraggedSinceMouseDown() && !isDragging) {
            juce::SparseSet<int> rows = owner.getSelectedRows();
            if (rows.size() > 0) {
                juce::var d = m->getDragSourceDescription(rows);
                // A void value or an empty string declines the drag. The flag then stays clear, so
                // the model is asked again on the next drag event.
                if (!(d.isVoid() || (d.isString() && d.toString().isEmpty()))) {
                    isDragging = true;
                    owner.startDragAndDrop(e, rows, d, true);
                }
            }
        }
        // Once a scroll has been seen the flag stays set until the next press, so the release does
        // not select even if the scrolling has ended by then.
        if (!isDraggingToScroll)
            if (auto* vp = owner.getViewport()) isDraggingToScroll = vp->isCurrentlyScrollingOnDrag();
    }
    void mouseUp(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        if (isEnabled() && selectRowOnMouseUp && !(isDragging || isDraggingToScroll)) performSelection(e, true);
    }

    int row = -1;
    bool selected = false;

private:
    void performSelection(const juce::MouseEvent& e, bool isMouseUp) {
        // The selection is changed before the model hears of the click, so its handler sees the
        // new state.
        owner.selectRowsBasedOnModifierKeys(row, e.mods, isMouseUp);
        if (IrregularListBoxModel* m = owner.getModel()) m->listBoxItemClicked(row, e);
    }
    bool isInDragToScrollViewport() const {
        auto* vp = owner.getViewport();
        return vp && vp->getScrollOnDragMode() != juce::Viewport::ScrollOnDragMode::never && (vp->canScrollVertically() || vp->canScrollHorizontally());
    }

    IrregularListBox& owner;
    std::unique_ptr<juce::Component> customComponent;
    bool isDragging = false, isDraggingToScroll = false, selectRowOnMouseUp = false;
};

class IrregularListBox::ListViewport : public juce::Viewport {
public:
    explicit ListViewport(IrregularListBox& o) : owner(o) {
        setWantsKeyboardFocus(false);
        auto* content = new juce::Component();
        // Passing true makes the viewport own the content component and delete it.
        setViewedComponent(content, true);
        content->setWantsKeyboardFocus(false);
    }
    // The row components are children of the content, which the base class deletes afterwards, so
    // they are removed while it still exists.
    ~ListViewport() override { rows.clear(); }

    RowComponent* getComponentForRow(int row) const {
        for (RowComponent* r : rows)
            if (r->row == row && r->isVisible()) return r;
        return nullptr;
    }

    void visibleAreaChanged(const juce::Rectangle<int>&) override {
        KEL_UI_EVENT(Async);
        updateVisibleArea(true);
        if (IrregularListBoxModel* m = owner.getModel()) m->listWasScrolled();
    }

    // Resizes the content to the total row height and refreshes the rows. Changing the content's
    // bounds can call back through visibleAreaChanged and do the refresh already; hasUpdated
    // records that, so it is not repeated here.
    void updateVisibleArea(bool makeSureItUpdatesContent) {
        hasUpdated = false;
        juce::Component* content = getViewedComponent();
        int total = owner.getTotalHeight();
        int x = content->getX(), y = content->getY();
        int h = getMaximumVisibleHeight();
        // After the list shrinks, the content is pulled down so that no gap opens below the last
        // row. With y -250, a total of 300 and a view of 200, the bottom would sit at 50, so y
        // becomes -100.
        if (y + total < h && total > h) y = h - total;
        content->setBounds(x, y, getMaximumVisibleWidth(), total);
        if (makeSureItUpdatesContent && !hasUpdated) updateContents();
    }

    // Keeps just enough row components to cover the view and assigns them to rows. An empty list
    // hides its components rather than deleting them, and must leave early because
    // calculateFirstVisibleRow gives -1 for it.
    void updateContents() {
        if (owner.getLineHeight() < 1) return;
        hasUpdated = true;
        juce::Component* content = getViewedComponent();
        int v = getViewPositionY();
        int visible = getMaximumVisibleHeight();
        if (owner.getNumRows() == 0) {
            for (RowComponent* r : rows) r->setVisible(false);
            firstIndex = firstWholeIndex = lastWholeIndex = 0;
            return;
        }
        firstIndex = std::max(0, owner.calculateFirstVisibleRow(v));
        firstWholeIndex = owner.calculateFirstVisibleRow(v + owner.getLineHeight() - 1);
        // This is the row at the bottom edge, which may be cut off. With rows 20 high, a view of
        // 100 and an offset of 10, position 109 falls in row 5, which ends at 120. The scrolling
        // tests therefore use >= against it.
        lastWholeIndex = owner.calculateFirstVisibleRow(v + visible - 1);
        int n = std::max(0, lastWholeIndex - firstIndex + 1);
        while (rows.size() > n) rows.removeLast();
        while (rows.size() < n) {
            auto* r = new RowComponent(owner);
            rows.add(r);
            content->addAndMakeVisible(r);
        }
        for (int j = 0; j < n; ++j) {
            int row = firstIndex + j;
            // Taking the remainder lets a row keep its component while the list scrolls. With five
            // components, rows 3 to 7 use 3, 4, 0, 1, 2; one step on, row 8 takes over component 3
            // from row 3 and the others stay put.
            RowComponent* r = rows[row % n];
            r->setVisible(true);
            r->setBounds(0, owner.getRowTop(row), content->getWidth(), owner.getRowHeight(row));
            r->update(row, owner.isRowSelected(row));
        }
    }

    void selectRow(int row, bool dontScroll, int lastSelectedRow, int totalRows, bool isMouseClick) {
        hasUpdated = false;
        if (!dontScroll) {
            if (row <= firstWholeIndex) {
                // A click on the first whole row does not scroll, so the row does not move under
                // the pointer.
                if (!(row == firstWholeIndex && isMouseClick && owner.getRowHeight(row) > 1))
                    setViewPosition(getViewPositionX(), owner.getRowTop(row));
            } else if (row >= lastWholeIndex) {
                int s = lastWholeIndex - firstWholeIndex;
                // A jump of at least a screenful that is not a click brings the new row to the
                // top, limited near the end. With 50 rows and s at 9, going from row 0 to row 45
                // puts row 41 on top.
                if (s < totalRows - 1 && row >= lastSelectedRow + s && !isMouseClick) {
                    int top = std::min(std::max(0, totalRows - s), row);
                    setViewPosition(getViewPositionX(), owner.getRowTop(top));
                } else if (!(row == lastWholeIndex && isMouseClick && owner.getRowHeight(row) > 1)) {
                    // Scrolls only as far as needed to bring the row's lower edge to the bottom of
                    // the view: a row at 200, 20 high, in a view of 100 gives 120.
                    int y = owner.getRowTop(row) + owner.getRowHeight(row) - getMaximumVisibleHeight();
                    setViewPosition(getViewPositionX(), std::max(0, y));
                }
            }
        }
        // If the view did not move, no callback has refreshed the rows, and they would still show
        // the old selection.
        if (!hasUpdated) updateContents();
    }

    void scrollToEnsureRowIsOnscreen(int row) {
        if (row < firstWholeIndex)
            setViewPosition(getViewPositionX(), owner.getRowTop(row));
        else if (row >= lastWholeIndex) {
            int y = owner.getRowTop(row) + owner.getRowHeight(row) - getMaximumVisibleHeight();
            setViewPosition(getViewPositionX(), std::max(0, y));
        }
    }

    void paint(juce::Graphics& g) override {
        KEL_UI_EVENT(Paint);
        if (isOpaque()) g.fillAll(owner.findColour(juce::ListBox::backgroundColourId));
        owner.paintBackground(g);
    }

    bool keyPressed(const juce::KeyPress& key) override {
        KEL_UI_EVENT(Key);
        // The viewport would use these keys for scrolling. Returning false passes them up to the
        // list box, which moves the selection; with other modifiers they still scroll.
        if (juce::Viewport::respondsToKey(key)) {
            auto mods = key.getModifiers();
            bool allowed = mods.isShiftDown() && owner.multipleSelectionOn();
            if (!mods.isAnyModifierKeyDown() || allowed) return false;
        }
        return juce::Viewport::keyPressed(key);
    }

    int firstIndex = 0, firstWholeIndex = 0, lastWholeIndex = 0;
    bool hasUpdated = false;

private:
    IrregularListBox& owner;
    juce::OwnedArray<RowComponent> rows;
};

IrregularListBox::IrregularListBox(const juce::String& name, IrregularListBoxModel* m)
    : juce::Component(name), model(m) {
    viewport = std::make_unique<ListViewport>(*this);
    addAndMakeVisible(viewport.get());
    setWantsKeyboardFocus(true);
    // Must follow the creation of the viewport, which colourChanged() uses.
    colourChanged();
}

// The viewport and its rows hold references to this object, so they are destroyed while its
// members still exist.
IrregularListBox::~IrregularListBox() { viewport.reset(); }

void IrregularListBox::setModel(IrregularListBoxModel* m) {
    if (model == m) return;
    model = m;
    repaint();
    updateContent();
}

juce::Viewport* IrregularListBox::getViewport() const { return viewport.get(); }

juce::Component* IrregularListBox::getComponentForRowNumber(int row) const { return viewport->getComponentForRow(row); }

void IrregularListBox::updateContent() {
    hasDoneInitialUpdate = true;
    totalItems = model ? model->getNumRows() : 0;
    bool cut = false;
    // The set is kept in ascending order, so its last entry is the highest row. If rows 2 and 8
    // are selected and the list drops to 5 rows, row 2 remains and becomes the last selected one.
    if (selected.size() > 0 && selected[selected.size() - 1] >= totalItems) {
        selected.removeRange({totalItems, std::numeric_limits<int>::max() - 1});
        lastRowSelected = selected.size() > 0 ? selected[0] : -1;
        cut = true;
    }
    viewport->updateVisibleArea(isVisible());
    viewport->resized();
    // The model is told last, when the row count, selection and layout agree again.
    if (cut && model) model->selectedRowsChanged(lastRowSelected);
}

void IrregularListBox::setLineHeight(int h) {
    // At least 1, because updateContents() does nothing for a smaller line height.
    lineHeight = std::max(1, h);
    viewport->setSingleStepSizes(20, lineHeight);
    updateContent();
}

int IrregularListBox::getSelectedRow(int index) const {
    return index >= 0 && index < selected.size() ? selected[index] : -1;
}

void IrregularListBox::selectRow(int row, bool dontScroll, bool deselectOthersFirst) {
    selectRowInternal(row, dontScroll, deselectOthersFirst, false);
}

// Selection by click, key or call ends up here. Selecting the only selected row again does nothing
// and notifies nobody. A row outside the list clears the selection, unless rows are being added.
void IrregularListBox::selectRowInternal(int row, bool dontScroll, bool deselectOthersFirst, bool isMouseClick) {
    bool adding = multipleSelection && !deselectOthersFirst;
    if (selected.contains(row)) {
        if (adding || selected.size() == 1) return;
    }
    if (row >= 0 && row < totalItems) {
        if (!adding) selected.clear();
        selected.addRange({row, row + 1});
        // Without a size there is no meaningful view to scroll within.
        if (getHeight() == 0 || getWidth() == 0) dontScroll = true;
        // lastRowSelected must still hold the previous row here, as the viewport uses it to judge
        // how far the selection has jumped.
        viewport->selectRow(row, dontScroll, lastRowSelected, totalItems, isMouseClick);
        lastRowSelected = row;
        if (model) model->selectedRowsChanged(row);
    } else if (!adding)
        deselectAllRows();
}

void IrregularListBox::deselectAllRows() {
    // An empty selection returns early, so the model is not notified twice of the same state.
    if (selected.isEmpty()) return;
    selected.clear();
    lastRowSelected = -1;
    viewport->updateContents();
    if (model) model->selectedRowsChanged(lastRowSelected);
}

void IrregularListBox::deselectRow(int row) {
    if (!selected.contains(row)) return;
    selected.removeRange({row, row + 1});
    if (row == lastRowSelected) lastRowSelected = selected.size() > 0 ? selected[0] : -1;
    viewport->updateContents();
    if (model) model->selectedRowsChanged(lastRowSelected);
}

void IrregularListBox::selectRangeOfRows(int first, int last, bool dontScroll) {
    if (multipleSelection && first != last) {
        int n = totalItems - 1;
        first = juce::jlimit(0, std::max(0, n), first);
        last = juce::jlimit(0, std::max(0, n), last);
        selected.addRange({std::min(first, last), std::max(first, last) + 1});
        // The end row is taken out again so that selectRowInternal() does not find it selected and
        // return early. From row 2 to row 5, rows 2 to 4 stay in the set, then row 5 is added,
        // scrolled to and reported. It also becomes the starting point of the next range.
        selected.removeRange({last, last + 1});
    }
    selectRowInternal(last, dontScroll, false, true);
}

void IrregularListBox::flipRowSelection(int row) {
    if (isRowSelected(row))
        deselectRow(row);
    else
        selectRowInternal(row, false, false, true);
}

// The command key wins over shift, and shift needs an earlier row to extend from. A popup click on
// a selected row leaves the selection alone, so a menu can act on the whole group; on an
// unselected row it selects that row first.
void IrregularListBox::selectRowsBasedOnModifierKeys(int row, juce::ModifierKeys mods, bool isMouseUpEvent) {
    if (multipleSelection && mods.isCommandDown())
        flipRowSelection(row);
    else if (multipleSelection && mods.isShiftDown() && lastRowSelected >= 0)
        selectRangeOfRows(lastRowSelected, row);
    else if (!(mods.isPopupMenu() && isRowSelected(row)))
        selectRowInternal(row, false, !(multipleSelection && !isMouseUpEvent && isRowSelected(row)), true);
}

int IrregularListBox::getRowHeight(int row) const { return lineHeight * (model ? model->getLinesForRow(row) : 1); }

// Adds up the heights of the rows above, so the cost grows with the row number. A row past the end
// gives the total height, which getTotalHeight() relies on.
int IrregularListBox::getRowTop(int row) const {
    int y = 0;
    for (int r = 0; r < row && r < totalItems; ++r) y += getRowHeight(r);
    return y;
}

int IrregularListBox::getTotalHeight() const { return getRowTop(totalItems); }

// Finds the first row whose lower edge reaches y. With heights 20, 10 and 30, y 20 still gives row
// 0 and y 21 gives row 1; a y past the end gives the last row, and an empty list gives -1.
int IrregularListBox::calculateFirstVisibleRow(int y) const {
    if (totalItems == 0) return -1;
    int sum = 0;
    for (int r = 0; r < totalItems; ++r) {
        sum += getRowHeight(r);
        if (sum >= y) return r;
    }
    return totalItems - 1;
}

// Here a row's lower edge belongs to the next row: with heights 20, 10 and 30, y 20 gives row 1.
// Positions outside the rows give -1.
int IrregularListBox::calculateRowContainingY(int y) const {
    int top = 0;
    for (int r = 0; r < totalItems; ++r) {
        int h = getRowHeight(r);
        if (y >= top && y < top + h) return r;
        top += h;
    }
    return -1;
}

// Counts rows until they fill the view, plus one because the first may be partly scrolled off.
// With rows 20 high and a view of 90, five rows are needed and the result is 6. Page up and page
// down move by this number.
int IrregularListBox::calculateVisibleRows() const {
    int first = std::max(0, calculateFirstVisibleRow(viewport->getViewPositionY()));
    int visible = viewport->getMaximumVisibleHeight(), sum = 0, n = 0;
    for (int r = first; r < totalItems && sum < visible; ++r, ++n) sum += getRowHeight(r);
    return n + 1;
}

int IrregularListBox::getRowContainingPosition(int x, int y) const {
    if (x < 0 || x >= getWidth()) return -1;
    // Turns a position in the list box into one in the scrolled content.
    return calculateRowContainingY(y - viewport->getY() + viewport->getViewPositionY());
}

juce::Rectangle<int> IrregularListBox::getRowPosition(int row, bool relative) const {
    int y = viewport->getY() + getRowTop(row);
    if (relative) y -= viewport->getViewPositionY();
    return {viewport->getX(), y, viewport->getViewedComponent()->getWidth(), getRowHeight(row)};
}

int IrregularListBox::getVisibleRowWidth() const { return viewport->getViewWidth(); }

void IrregularListBox::scrollToEnsureRowIsOnscreen(int row) { viewport->scrollToEnsureRowIsOnscreen(row); }

void IrregularListBox::repaintRow(int row) { repaint(getRowPosition(row, true)); }

void IrregularListBox::startDragAndDrop(const juce::MouseEvent& e, const juce::SparseSet<int>& rows,
                                        const juce::var& description, bool allowDraggingToOtherWindows) {
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
    if (!container) return;
    int x = 0, y = 0;
    juce::Image snapshot = createSnapshotOfRows(rows, x, y);
    // The offset from the pointer to the image corner. With the pointer at (50, 30) and the rows
    // starting at (0, 20) it is (-50, -10), so the image stays where the rows were.
    juce::Point<int> p = juce::Point<int>(x, y) - e.getEventRelativeTo(this).getPosition();
    container->startDragging(description, this, juce::ScaledImage(snapshot), allowDraggingToOtherWindows, &p,
                             &e.source);
}

// Works in two passes: the first finds the area covered by the selected rows that have components
// on screen, the second draws them into an image of that size. Selected rows scrolled out of view
// are left out. x and y return the area's corner in list box coordinates.
juce::Image IrregularListBox::createSnapshotOfRows(const juce::SparseSet<int>& rows, int& x, int& y) {
    juce::Rectangle<int> area;
    int first = std::max(0, calculateFirstVisibleRow(viewport->getViewPositionY()));
    int n = calculateVisibleRows() + 1;
    for (int r = first; r < first + n; ++r)
        if (rows.contains(r))
            if (juce::Component* c = getComponentForRowNumber(r)) area = area.getUnion(getLocalArea(c, c->getLocalBounds()));
    area = area.getIntersection(getLocalBounds());
    x = area.getX();
    y = area.getY();
    // At least one pixel each way, so an empty area still gives a valid image.
    juce::Image img(juce::Image::ARGB, std::max(1, area.getWidth()), std::max(1, area.getHeight()), true);
    juce::Graphics g(img);
    for (int r = first; r < first + n; ++r)
        if (rows.contains(r))
            if (juce::Component* c = getComponentForRowNumber(r)) {
                juce::Point<int> pos = getLocalPoint(c, juce::Point<int>()) - area.getPosition();
                juce::Graphics::ScopedSaveState s(g);
                g.setOrigin(pos);
                if (g.reduceClipRegion(c->getLocalBounds())) {
                    g.beginTransparencyLayer(0.6f);
                    c->paintEntireComponent(g, false);
                    g.endTransparencyLayer();
                }
            }
    return img;
}

void IrregularListBox::paintBackground(juce::Graphics& g) {
    if (model) model->paintBackground(g, 0, 0, getWidth(), getHeight());
}

void IrregularListBox::mouseMove(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (model) model->listBoxItemMouseMoved(-1, e.getEventRelativeTo(this));
}

void IrregularListBox::mouseExit(const juce::MouseEvent& e) { KEL_UI_EVENT(Mouse); mouseMove(e); }

void IrregularListBox::mouseUp(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (e.mouseWasClicked() && model) model->backgroundClicked(e);
}

void IrregularListBox::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) {
    KEL_UI_EVENT(Mouse);
    bool used = false;
    if (w.deltaX != 0 && viewport->getHorizontalScrollBar().isVisible()) {
        viewport->getHorizontalScrollBar().mouseWheelMove(e, w);
        used = true;
    }
    if (w.deltaY != 0 && viewport->getVerticalScrollBar().isVisible()) {
        viewport->getVerticalScrollBar().mouseWheelMove(e, w);
        used = true;
    }
    // With no visible scroll bar to take the movement, the base class passes it to the parent, so
    // an enclosing view can scroll.
    if (!used) juce::Component::mouseWheelMove(e, w);
}

void IrregularListBox::visibilityChanged() { viewport->updateVisibleArea(true); }

void IrregularListBox::parentHierarchyChanged() { colourChanged(); }

void IrregularListBox::paint(juce::Graphics&) {
    KEL_UI_EVENT(Paint);
    // Fills a list that reaches its first paint without any earlier update.
    if (!hasDoneInitialUpdate) updateContent();
}

bool IrregularListBox::multipleSelectionOn() const { return multipleSelection; }

bool IrregularListBox::keyPressed(const juce::KeyPress& key) {
    KEL_UI_EVENT(Key);
    int k = calculateVisibleRows();
    bool range = multipleSelection && lastRowSelected >= 0 && key.getModifiers().isShiftDown();
    auto go = [&](int row) {
        // Clamping lets the key handlers below pass rows beyond either end. In an empty list the
        // row becomes 0, which selectRow() treats as out of range.
        row = juce::jlimit(0, std::max(0, totalItems - 1), row);
        if (range)
            selectRangeOfRows(lastRowSelected, row);
        else
            selectRow(row);
        return true;
    };
    int code = key.getKeyCode();
    if (code == juce::KeyPress::upKey) return go(std::max(0, lastRowSelected - 1));
    if (code == juce::KeyPress::downKey) return go(lastRowSelected < 0 ? 1 : lastRowSelected + 1);
    if (code == juce::KeyPress::homeKey) return go(0);
    if (code == juce::KeyPress::endKey) return go(totalItems - 1);
    if (code == juce::KeyPress::pageUpKey) return go(std::max(0, lastRowSelected - k));
    if (code == juce::KeyPress::pageDownKey) return go(lastRowSelected < 0 ? k : lastRowSelected + k);
    // The last selected row may have been deselected since, so return and delete act only while it
    // is still in the selection.
    if (key.isKeyCode(juce::KeyPress::returnKey) && isRowSelected(lastRowSelected)) {
        if (model) model->returnKeyPressed(lastRowSelected);
        return true;
    }
    if ((key.isKeyCode(juce::KeyPress::deleteKey) || key.isKeyCode(juce::KeyPress::backspaceKey)) &&
        isRowSelected(lastRowSelected)) {
        if (model) model->deleteKeyPressed(lastRowSelected);
        return true;
    }
    if (multipleSelection && key == juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0)) {
        if (totalItems > 0) selectRangeOfRows(0, totalItems - 1);
        return true;
    }
    return false;
}

bool IrregularListBox::keyStateChanged(bool isKeyDown) {
    KEL_UI_EVENT(Key);
    using K = juce::KeyPress;
    // Claims the navigation keys while they are held, so that their state changes do not travel on
    // to parent components.
    return isKeyDown && (K::isKeyCurrentlyDown(K::upKey) || K::isKeyCurrentlyDown(K::pageUpKey) ||
                         K::isKeyCurrentlyDown(K::downKey) || K::isKeyCurrentlyDown(K::pageDownKey) ||
                         K::isKeyCurrentlyDown(K::homeKey) || K::isKeyCurrentlyDown(K::endKey) ||
                         K::isKeyCurrentlyDown(K::returnKey));
}

void IrregularListBox::resized() {
    KEL_UI_EVENT(Async);
    viewport->setBoundsRelative(0, 0, 1, 1);
    viewport->setSingleStepSizes(20, lineHeight);
    viewport->updateVisibleArea(false);
}

void IrregularListBox::colourChanged() {
    // An opaque component must cover its whole area, so both are marked opaque only if the
    // background colour has no transparency. The viewport fills its background under the same
    // condition.
    bool opaque = findColour(juce::ListBox::backgroundColourId).isOpaque();
    setOpaque(opaque);
    viewport->setOpaque(opaque);
    repaint();
}

} // namespace kel
