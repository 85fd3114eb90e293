// The data view component: structure, notifications, columns, sorting, fonts and sizing,
// the cell services and the painting of rows, cells and the area under them.
#include "ui/widgets/dataview/kel_dataviewcomponent.h"

#include <cstring>

#include "data/atomarray.h"
#include "kernel/kel_util.h"
#include "graphics/jgraphics_juce.h"
#include "patcher/jpatcher.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/kel_uievent.h"
#include "ui/view/view_impl.h"
#include "ui/widgets/dataview/kel_cells.h"
#include "ui/widgets/dataview/kel_colourcell.h"
#include "ui/widgets/dataview/kel_infobutton.h"
#include "ui/widgets/dataview/kel_textcell.h"
#include "ui/widgets/dataview/kel_datatablecomponent.h"
#include "ui/widgets/interaction/kel_popupmenu.h"

namespace {

// Interned symbols with equal text share one address, which is what lets handleNotification
// compare message symbols with == instead of comparing strings.
t_symbol* S(const char* s) { return gensym(s); }

juce::Colour colour_of(const t_jrgba& c) { return juce_color_from_jrgba(&c); }

// Gives an empty string when there is no system font symbol, so callers may pass the result
// straight to juce::Font.
juce::String system_font_name() {
    t_symbol* s = systemfontsym();
    return s ? juce::String(s->s_name) : juce::String();
}

} // namespace

// Stores the model pointer and a first font name, no more. The list box is built later in
// patchervis, so code reachable before then has to test listBox first.
DataViewComponent::DataViewComponent(t_object* dataview) : DragRecipient(this), dataView(dataview) {
    fontName = systemfontsym();
}

// The order matters. Listeners come off while the list box header still exists, an open colour
// cell is told of the closing while it is still alive, and the list box goes last because its cell
// components were built with a reference to this object.
DataViewComponent::~DataViewComponent() {
    stopListening();
    obscuring(patcherView, true);
    infoButton.reset();
    listBox.reset();
}

// Undoes the registrations made in patchervis. Both patcherinvis and the destructor call it, so it
// has to stand being run twice: the patcher component pointer is cleared after the first run, and
// removing a listener that is no longer registered does nothing in JUCE.
void DataViewComponent::stopListening() {
    if (patcherComponent) patcherComponent->removeComponentListener(this);
    patcherComponent = nullptr;
    if (listBox) listBox->getHeader().removeListener(this);
    if (listBox) listBox->getHeader().removeMouseListener(&headerClues);
}

void DataViewComponent::HeaderClues::mouseMove(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (!owner.dataView || !owner.listBox) return;
    // The event may come from a child of the header, so its position is converted to header
    // coordinates first. JUCE returns id 0 where there is no column at that x.
    const int id = owner.listBox->getHeader().getColumnIdAtX(e.getEventRelativeTo(&owner.listBox->getHeader()).x);
    // The last id is remembered so that the model hears about changes of column and not about
    // every pixel. Moving from column 3 to column 5 sends an enter for 5 with no exit between
    // them; moving on to the empty part of the header sends an exit.
    if (id == column) return;
    column = id;
    if (id > 0)
        jdataview_columnheaderenter(owner.dv(), owner.colname(id));
    else
        jdataview_columnheaderexit(owner.dv());
}

void DataViewComponent::HeaderClues::mouseExit(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    // With column at 0 the exit has already been sent by mouseMove, or no column was entered, so a
    // second one is held back.
    if (column && owner.dataView) jdataview_columnheaderexit(owner.dv());
    column = 0;
}

// ---- helpers ----

t_symbol* DataViewComponent::colname(int columnId) { return dataView ? jdataview_id2colname(dv(), columnId) : nullptr; }

// Turns a row number counted within its section into the model's row reference, which is what
// nearly all the model calls here take. A negative row or a missing model gives null.
void* DataViewComponent::rowref(void* section, int row) {
    return dataView && row >= 0 ? jdataview_id2row(dv(), (t_jdv_section*)section, row) : nullptr;
}

void DataViewComponent::applyFontRule() {
    // juce::Font takes its size as a pixel height. When the flag is off the same number is read
    // again as a point height, which gives a different size on screen. The flag is looked at on
    // each rebuild, so changing it has its effect at the next call here.
    font = juce::Font(fontName ? juce::String(fontName->s_name) : juce::String(), fontSize, juce::Font::plain);
    if (!sizeIsPixelHeight) font = font.withPointHeight(fontSize);
}

// ---- shown and hidden ----

void DataViewComponent::patchervis(t_object* pv) {
    patcherView = pv;
    fontName = systemfontsym();
    applyFontRule();
    // The header belongs to this new list box, so the two listeners added below must be removed by
    // stopListening before the list box is destroyed.
    listBox = std::make_unique<HierarchicalTableListBox>(juce::String(), this);
    addAndMakeVisible(*listBox);
    listBox->setFocusContainerType(juce::Component::FocusContainerType::focusContainer);
    listBox->setMouseClickGrabsKeyboardFocus(false);
    listBox->setRowHeight(juce::roundToInt(rowHeight));
    listBox->setHeaderHeight(juce::roundToInt(jdataview_getcolumnheaderheight(dv())));
    listBox->getHeader().addListener(this);
    listBox->getHeader().addMouseListener(&headerClues, false);
    // When the right column is sized to fit, the columns are stretched to the available width. The
    // horizontal scroll bar is turned off along with it and the header's stretching is turned on.
    const bool autoRight = jdataview_getautosizerightcolumn(dv()) != 0;
    listBox->getViewport()->setScrollBarsShown(true, !autoRight, false, false);
    listBox->setOutlineThickness((int)jdataview_getborderthickness(dv()));
    listBox->setColour(juce::ListBox::backgroundColourId, juce::Colours::black.withAlpha(0.0f));
    if (autoRight) listBox->getHeader().setStretchToFitActive(true);
    selectionWraps = false;
    selectionLeavesAtTop = false;
    static t_symbol* const pc = S("patchercomponent");
    juce::Component* c = nullptr;
    // The patcher view writes its component through the pointer passed. It is asked for the method
    // first, so a view without it leaves c null and this component simply does not follow size
    // changes.
    if (pv && zgetfn(pv, pc)) object_method(pv, pc, &c);
    patcherComponent = c;
    if (patcherComponent) patcherComponent->addComponentListener(this);
    // JUCE calls resized from setSize when the size really changes. The explicit call after this
    // one lays out the new list box even when the container leaves the size as it was.
    sizeToContainer();
    resized();
}

void DataViewComponent::sizeToContainer() {
    t_object* box = nullptr;
    if (auto* bc = findParentComponentOfClass<kelview::BoxComponent>()) box = (t_object*)bc->box;
    // Width and height go in as the present size and come back as the wanted one. They are applied
    // just when the model answers non-zero. Outside a BoxComponent the box passed is null, and
    // without a patcher component its size is passed as 0 by 0.
    double w = getWidth(), h = getHeight();
    double pw = patcherComponent ? patcherComponent->getWidth() : 0, ph = patcherComponent ? patcherComponent->getHeight() : 0;
    if (jdataview_containersize(dv(), box, &w, &h, pw, ph)) setSize(juce::roundToInt(w), juce::roundToInt(h));
}

void DataViewComponent::componentMovedOrResized(juce::Component&, bool, bool wasResized) {
    KEL_UI_EVENT(Paint);
    // Moves are ignored; a change of the patcher component's size alone can alter the result of
    // sizeToContainer.
    if (wasResized && dataView) sizeToContainer();
}

void DataViewComponent::patcherinvis(t_object*) {
    // Listeners and the colour pop-up are dealt with before patcherView is cleared and before
    // releaseSelf, which may delete this object. Nothing may touch a member after that last call.
    stopListening();
    obscuring(patcherView, true);
    patcherView = nullptr;
    // The model has let the view go: the box holds it by a safe pointer only.
    if (dataView) releaseSelf();
}

void DataViewComponent::modelGone() {
    // The model is on its way out, so the pointer is dropped before anything else can call through
    // it. As in patcherinvis, releaseSelf has to be the last statement.
    dataView = nullptr;
    releaseSelf();
}

// Inside one of its own toolkit callbacks the component cannot go at once.
void DataViewComponent::releaseSelf() {
    // Deletion may be put off until later. Clearing the model first makes callbacks that arrive in
    // the meantime stop at their dataView tests.
    dataView = nullptr;
    // A depth above zero means a toolkit event is still on the stack, and its code would return
    // into a deleted object. The component is hidden at once and deleted from the message loop
    // after the event has unwound.
    if (kelui::EventContextHub::depth() > 0 && juce::MessageManager::getInstanceWithoutCreating()) {
        setVisible(false);
        // If something else destroys the component before the message arrives, the safe pointer
        // reads null and the delete does nothing, so there is no double deletion.
        juce::Component::SafePointer<DataViewComponent> self(this);
        juce::MessageManager::callAsync([self] { delete self.getComponent(); });
    } else {
        delete this;
    }
}

void DataViewComponent::obscuring(t_object*, bool closing) {
    if (ColourCellBase* cell = openColourCell) {
        // The pointer is cleared before the cell is called, so if ownerClosing leads back here the
        // second call finds nothing to close.
        openColourCell = nullptr;
        cell->ownerClosing(closing);
    }
}

void DataViewComponent::resized() {
    KEL_UI_EVENT(Paint);
    // The click screen is resized before the list box test because it can exist without one.
    if (clickScreen) clickScreen->setBounds(getLocalBounds());
    if (!listBox) return;
    const int inset = dataView ? (int)jdataview_getinset(dv()) : 0;
    // The inset is taken off each side: a component 200 wide with an inset of 5 gives a list box
    // 190 wide at x 5.
    listBox->setBounds(getLocalBounds().reduced(inset));
}

void DataViewComponent::lookAndFeelChanged() {
    // A font chosen by the client must survive a change of look, so the name is replaced just when
    // the model follows the system font.
    if (dataView && jdataview_getusesystemfont(dv())) {
        fontName = systemfontsym();
        applyFontRule();
    }
}

void DataViewComponent::focusGained(FocusChangeType) {
    KEL_UI_EVENT(Focus);
    if (dataView && jdataview_getkeyfocusable(dv())) jdataview_focusgained(dv(), patcherView);
}

void DataViewComponent::focusLost(FocusChangeType) {
    KEL_UI_EVENT(Focus);
    if (dataView && jdataview_getkeyfocusable(dv())) jdataview_focuslost(dv(), patcherView);
}

t_object* DataViewComponent::getDragReceiver() { return dataView ? jdataview_getdragreceiver(dv()) : nullptr; }

// ---- columns ----

int DataViewComponent::determineColumnFlags(t_jcolumn* c) {
    using H = juce::TableHeaderComponent;
    // Builds JUCE's header flags from the column's settings. A column whose minimum equals its
    // maximum, say 50 and 50, gets no resizable flag and has a fixed width. Initial sorting is
    // looked at inside the sortable test, so an unsortable column cannot be marked as the sorted
    // one.
    int f = 0;
    if (jcolumn_getvisible(c)) f |= H::visible;
    if (jcolumn_getminwidth(c) < jcolumn_getmaxwidth(c)) f |= H::resizable;
    if (jcolumn_getdraggable(c)) f |= H::draggable;
    if (jcolumn_gethideable(c)) f |= H::appearsOnColumnMenu;
    if (jcolumn_getsortable(c)) {
        f |= H::sortable;
        if (jcolumn_getinitiallysorted(c)) f |= H::sortedForwards;
    }
    return f;
}

void DataViewComponent::addColumn(t_jcolumn* c) {
    if (!listBox || !c) return;
    juce::TableHeaderComponent& h = listBox->getHeader();
    const int id = (int)jcolumn_getid(c);
    // Adding a column that the header already holds is a no-op, which lets initializeTable run on
    // each update message. The false argument counts hidden columns too; without it a hidden
    // column would be added a second time.
    if (h.getIndexOfColumnId(id, false) >= 0) return;
    // JUCE reads -1 as "append". It stays -1 when no neighbour is named or the named column does
    // not exist, and getIndexOfColumnId also gives -1 when that neighbour is not in the header
    // yet.
    int at = -1;
    if (t_symbol* before = jcolumn_getinsertbefore(c))
        if (t_jcolumn* b = jdataview_getnamedcolumn(dv(), before)) at = h.getIndexOfColumnId((int)jcolumn_getid(b), false);
    t_symbol* label = jcolumn_getlabel(c);
    h.addColumn(label ? label->s_name : "", id, (int)jcolumn_getwidth(c), (int)jcolumn_getminwidth(c),
                (int)jcolumn_getmaxwidth(c), determineColumnFlags(c), at);
}

void DataViewComponent::initializeTable() {
    // Adds in model order what the header lacks. It removes nothing: columns leave through the
    // columndeleted message.
    for (long i = 0, n = jdataview_getnumcolumns(dv()); i < n; ++i) addColumn(jdataview_getnthcolumn(dv(), i));
}

int DataViewComponent::getSortColumn() { return listBox ? listBox->getHeader().getSortColumnId() : 0; }

int DataViewComponent::getColumnIdOfIndex(int index, bool onlyVisible) {
    return listBox ? listBox->getHeader().getColumnIdOfIndex(index, onlyVisible) : 0;
}

void DataViewComponent::appendColumnInfo(t_dictionary* d) {
    if (!listBox || !d) return;
    juce::TableHeaderComponent& h = listBox->getHeader();
    // Walks the header and not the model, so entries follow the order on screen. A hidden column
    // is written with width 0: a visible column of 120 followed by a hidden one gives 120 and 0.
    for (int i = 0, n = h.getNumColumns(false); i < n; ++i) {
        const int id = h.getColumnIdOfIndex(i, false);
        if (t_symbol* name = colname(id)) dictionary_appendlong(d, name, h.isColumnVisible(id) ? h.getColumnWidth(id) : 0);
    }
}

void DataViewComponent::sortColumn(int columnId, bool forwards) {
    if (!listBox) return;
    juce::TableHeaderComponent& h = listBox->getHeader();
    // The old sort has to be read before setSortColumnId overwrites it, since the comparison below
    // is what detects a request that changed nothing.
    const int was = h.getSortColumnId();
    const bool wasForwards = h.isSortedForwards();
    h.setSortColumnId(columnId, forwards);
    // Setting the sort already in effect raises no change: sort again by hand.
    if (was == columnId && wasForwards == forwards) h.reSortTable();
}

void DataViewComponent::resort() {
    if (listBox) listBox->getHeader().reSortTable();
}

void DataViewComponent::sortOrderChanged(int columnId, bool forwards) {
    // A column id the model cannot name sorts nothing, but the list box is still brought up to
    // date.
    if (t_symbol* name = colname(columnId)) jdataview_sort(dv(), name, forwards);
    if (listBox) listBox->updateContent();
}

void DataViewComponent::tableColumnsChanged(juce::TableHeaderComponent* h) {
    if (!listBox || !dataView || !h) return;
    for (int i = 0, n = h->getNumColumns(false); i < n; ++i) {
        const int id = h->getColumnIdOfIndex(i, false);
        if (t_jcolumn* c = jdataview_id2column(dv(), id)) {
            const long visible = h->isColumnVisible(id) ? 1 : 0;
            // Carries visibility from the header, where the user can change it, back into the
            // model's columns. Writing just the differences keeps a change that began in the
            // model, through visibilitychanged, from being written back to it.
            if (jcolumn_getvisible(c) != visible) jcolumn_setvisible(c, visible);
        }
    }
}

void DataViewComponent::showInvisibleColumns() {
    if (!listBox) return;
    for (long i = 0, n = jdataview_getnumcolumns(dv()); i < n; ++i) {
        t_jcolumn* c = jdataview_getnthcolumn(dv(), i);
        if (!c || jcolumn_getvisible(c)) continue;
        // The flag is cleared on the column itself, not through jcolumn_setvisible, and the header
        // is told afterwards. Columns already visible are skipped.
        c->c_hidden = 0;
        listBox->getHeader().setColumnVisible((int)jcolumn_getid(c), true);
    }
}

// ---- notifications ----

void DataViewComponent::refreshCell(void* section, int row, int columnId) {
    if (!listBox) return;
    // A cell without a component, such as one scrolled out of view, needs nothing here.
    if (juce::Component* existing = listBox->getSectionCellComponent(section, columnId, row))
        refreshInPlace(section, row, columnId, existing);
}

// The list box owns the components on screen: one that keeps its row reference is set
// again where it is; any other change goes through the list box, which hands the old one
// over for replacing.
bool DataViewComponent::refreshInPlace(void* section, int row, int columnId, juce::Component* existing) {
    // Returns true when the component was kept. After false the list box has refreshed its
    // contents, so the caller must treat the existing pointer, and the list of children it came
    // from, as stale.
    auto* cell = dynamic_cast<DataTableComponent*>(existing);
    void* ref = rowref(section, row);
    t_jcolumn* col = jdataview_id2column(dv(), columnId);
    // Three cases cannot be refreshed in place: a component that is not a data cell, a column the
    // model no longer has, and a cell whose row number now stands for another row reference, for
    // instance after a sort.
    if (!cell || !col || cell->getRowRef() != ref) {
        listBox->updateContent();
        return false;
    }
    // Place and reference are set before initialize, so that it runs with the cell's new position
    // already in effect.
    cell->setSectionRowAndColumn(section, row, columnId);
    cell->setRowRef(ref);
    cell->initialize();
    return true;
}

void DataViewComponent::handleNotification(t_jdataview*, t_symbol* msg, void* data) {
    if (!dataView) return;
    // Before the list box exists only the settings are kept; the rest has nothing to act on.
    static t_symbol *const update = S("update"), *const insetchanged = S("insetchanged"),
                           *const numrowschanged = S("numrowschanged"), *const columnadded = S("columnadded"),
                           *const columnadded_hidden = S("columnadded_hidden"), *const columndeleted = S("columndeleted"),
                           *const columnnamechanged = S("columnnamechanged"),
                           *const rowheightchanged = S("rowheightchanged"),
                           *const columnwidthchanged = S("columnwidthchanged"),
                           *const columnminmaxchanged = S("columnminmaxchanged"),
                           *const draggablechanged = S("draggablechanged"), *const sortablechanged = S("sortablechanged"),
                           *const hideablechanged = S("hideablechanged"),
                           *const visibilitychanged = S("visibilitychanged"),
                           *const fontnamechanged = S("fontnamechanged"), *const fontsizechanged = S("fontsizechanged"),
                           *const canselectchanged = S("canselectchanged"), *const showrow = S("showrow"),
                           *const selectcell = S("selectcell"), *const onecellchanged = S("1cellchanged"),
                           *const columnchanged = S("columnchanged"), *const rowchanged = S("rowchanged"),
                           *const cellschanged = S("cellschanged"), *const rowcolorchanged = S("rowcolorchanged"),
                           *const sortcolumn = S("sortcolumn"), *const resortsym = S("resort"),
                           *const rowenabled = S("rowenabled"), *const cellenabled = S("cellenabled"),
                           *const editcell = S("editcell"), *const keyfocuschanged = S("keyfocuschanged"),
                           *const borderchanged = S("borderchanged"), *const wantfree = S("wantfree"),
                           *const showallcolumns = S("showallcolumns"), *const usecharheight = S("usecharheight"),
                           *const headerheight = S("columnheaderheightchanged");
    // The same pointer is viewed in two ways, and the message decides which view is valid: column
    // messages carry a column, cell and row messages a cell description. For showrow it is neither
    // but the row reference itself. Reading the wrong view would misinterpret memory, so each
    // branch must keep to its own.
    auto* col = (t_jcolumn*)data;
    auto* cell = (t_celldesc*)data;
    // Branches set these flags instead of refreshing at once, so the list box is updated and
    // repainted at most once, at the end. A branch that returns early skips that shared ending.
    bool content = false, paintAll = false;
    HierarchicalTableListBox* lb = listBox.get();
    juce::TableHeaderComponent* h = lb ? &lb->getHeader() : nullptr;

    if (msg == usecharheight) {
        // This branch and those down to the row height come before the list box test on purpose:
        // they change settings that patchervis or the font rule use later, so they must take
        // effect even with no list box.
        sizeIsPixelHeight = false;
    } else if (msg == wantfree) {
        beingFreed = true;
    } else if (msg == fontnamechanged) {
        fontName = jdataview_getfontname(dv());
        applyFontRule();
        content = true;
    } else if (msg == fontsizechanged) {
        fontSize = (float)jdataview_getfontsize(dv());
        applyFontRule();
        content = true;
    } else if (msg == rowheightchanged) {
        rowHeight = (double)jdataview_getheight(dv());
        // The fractional height is kept in rowHeight and the list box gets a rounded one: 17.6 is
        // stored as it is and shown as 18.
        if (lb) lb->setRowHeight(juce::roundToInt(rowHeight));
        content = true;
    } else if (!lb) {
        if (msg != update && msg != canselectchanged && msg != keyfocuschanged && msg != borderchanged &&
            msg != insetchanged)
            return;
    } else if (msg == update) {
        // From here on lb and h are non-null, because the branch above caught the case with no
        // list box; new messages that need them belong below this point.
        initializeTable();
        content = true;
    } else if (msg == insetchanged) {
        resized();
        content = true;
    } else if (msg == numrowschanged || msg == cellschanged || msg == rowcolorchanged) {
        content = paintAll = true;
    } else if (msg == columnadded) {
        addColumn(col);
        content = true;
    } else if (msg == columnadded_hidden) {
        // No content refresh follows, unlike for a visible column, because a hidden column adds
        // nothing to the cells on screen.
        addColumn(col);
    } else if (msg == columndeleted) {
        // The column is found by id, so this works while the column object is still readable; the
        // header keeps no pointer to it.
        if (col) h->removeColumn((int)jcolumn_getid(col));
        content = true;
    } else if (msg == columnnamechanged) {
        t_symbol* label = col ? jcolumn_getlabel(col) : nullptr;
        if (col) h->setColumnName((int)jcolumn_getid(col), label ? label->s_name : "");
        content = true;
    } else if (msg == columnwidthchanged) {
        if (col) h->setColumnWidth((int)jcolumn_getid(col), (int)jcolumn_getwidth(col));
        // Called directly so that the cells are laid out to the new width now.
        lb->tableColumnsResized(h);
        content = true;
    } else if (msg == columnminmaxchanged) {
        if (col) {
            h->removeColumn((int)jcolumn_getid(col));
            addColumn(col);
        }
    } else if (msg == draggablechanged || msg == sortablechanged || msg == hideablechanged) {
        // The header cannot change a column's flags in place: it is put back where it was.
        if (col && h->getIndexOfColumnId((int)jcolumn_getid(col), false) >= 0) {
            // Id, position, name and width are read before removeColumn discards them. The width
            // comes from the header and not from the model, so a column the user has dragged from
            // 100 to 140 stays at 140.
            const int id = (int)jcolumn_getid(col), at = h->getIndexOfColumnId(id, false);
            const juce::String name = h->getColumnName(id);
            const int width = h->getColumnWidth(id);
            h->removeColumn(id);
            h->addColumn(name, id, width, (int)jcolumn_getminwidth(col), (int)jcolumn_getmaxwidth(col),
                         determineColumnFlags(col), at);
        }
    } else if (msg == visibilitychanged) {
        if (col) h->setColumnVisible((int)jcolumn_getid(col), jcolumn_getvisible(col) != 0);
        content = true;
    } else if (msg == canselectchanged) {
        lb->setMultipleSelectionEnabled(jdataview_getcanselectmultiple(dv()) != 0);
    } else if (msg == showrow) {
        t_jdv_section* s = nullptr;
        long index = jdataview_row2id(dv(), data, &s);
        // An index of -1 means the row is in no section; scrolling is then skipped.
        if (index != -1 && s) lb->scrollToEnsureSectionRowIsOnscreen(s, (int)index);
    } else if (msg == selectcell) {
        if (cell) lb->selectRowInSection(cell->section, (int)cell->row, false, true);
    } else if (msg == onecellchanged) {
        // With no component at that place there is nothing to update, and the return also skips
        // the shared ending. Otherwise just this cell's rectangle is repainted.
        if (!cell || !lb->getSectionCellComponent(cell->section, (int)cell->column, (int)cell->row)) return;
        refreshCell(cell->section, (int)cell->row, (int)cell->column);
        lb->repaint(lb->getSectionCellPosition(cell->section, (int)cell->column, (int)cell->row, true));
    } else if (msg == columnchanged) {
        // Only rows of the cell's own section that are on screen: a flat row number is not
        // a row of that section, and rows off screen have no component to refresh.
        if (!cell) return;
        void* s = cell->section;
        const int id = (int)cell->column;
        // Tracks the first and last row on screen so that one repaint covers them. With rows 4 to
        // 9 showing, the union of the rectangles of 4 and 9 spans the whole run. If no row had a
        // component, first stays -1 and nothing is painted.
        int first = -1, last = -1;
        for (int r = 0, n = getNumRowsForSection(s); r < n; ++r) {
            if (!lb->getSectionCellComponent(s, id, r)) continue;
            refreshCell(s, r, id);
            if (first < 0) first = r;
            last = r;
        }
        if (first < 0) return;
        juce::Rectangle<int> top = lb->getSectionCellPosition(s, id, first, true);
        juce::Rectangle<int> bottom = lb->getSectionCellPosition(s, id, last, true);
        lb->repaint(top.getUnion(bottom));
    } else if (msg == rowchanged) {
        if (cell) {
            if (juce::Component* rc = lb->getSectionRowComponent(cell->section, (int)cell->row)) {
                // Counts down over the children of the row. Children that are not cells are
                // skipped, and the column id comes from the property attached to each cell
                // component.
                for (int i = rc->getNumChildComponents(); --i >= 0;) {
                    juce::Component* child = rc->getChildComponent(i);
                    if (!HierarchicalTableListBox::isCellComponentOfModel(child)) continue;
                    const int id = (int)child->getProperties()["_tableColumnId"];
                    // A false result means the list box may have replaced this row's children, so
                    // the loop must not go on indexing them.
                    if (!refreshInPlace(cell->section, (int)cell->row, id, child)) break;
                }
                rc->repaint();
            }
        }
    } else if (msg == sortcolumn) {
        // A non-zero direction on the column means forwards.
        if (col) sortColumn((int)jcolumn_getid(col), col->c_sortdirection != 0);
        content = true;
    } else if (msg == resortsym) {
        resort();
        content = true;
    } else if (msg == rowenabled) {
        if (cell) enableRowInSection(cell->section, (int)cell->row, cell->value != 0);
    } else if (msg == cellenabled) {
        // The enabled state is set on the component that exists now; the refresh and full repaint
        // that follow bring the other cells up to date.
        if (cell) setSectionCellEnabled(cell->section, (int)cell->row, (int)cell->column, cell->value != 0);
        content = paintAll = true;
    } else if (msg == editcell) {
        if (cell) editSectionCell(cell->section, (int)cell->row, (int)cell->column);
    } else if (msg == showallcolumns) {
        showInvisibleColumns();
    } else if (msg == headerheight) {
        lb->setHeaderHeight(juce::roundToInt(jdataview_getcolumnheaderheight(dv())));
        // The header has changed height, so the list box bounds are applied again before its
        // content is refreshed.
        resized();
        content = true;
    } else if (msg != keyfocuschanged && msg != borderchanged) {
        // Reached by a symbol that no branch knows. The two messages handled below are excluded in
        // the condition so that they are not reported.
        object_error(nullptr, "DataViewComponent::handleNotification: unknown notification [%s]", msg ? msg->s_name : "");
        return;
    }
    if (lb && msg == keyfocuschanged) {
        const bool focusable = jdataview_getkeyfocusable(dv()) != 0;
        lb->setWantsKeyboardFocus(focusable);
        // Key handling is switched together with focus, so a view that may not take the focus does
        // not act on keys either.
        ignoreAllKeys = !focusable;
    } else if (lb && msg == borderchanged) {
        lb->setOutlineThickness((int)jdataview_getborderthickness(dv()));
        t_jrgba c;
        // The colour is uninitialised until the getter fills it, so it is used just when the call
        // reports that a colour is set.
        if (jdataview_getbordercolor(dv(), &c)) lb->setColour(juce::ListBox::outlineColourId, colour_of(c));
    }
    // Content comes before the repaint, so that what is painted matches the refreshed rows.
    if (content && lb) lb->updateContent();
    if (paintAll && lb) lb->repaint();
}

// ---- the rest of the view interface ----

void DataViewComponent::repaintView() {
    if (listBox) listBox->repaint();
    repaint();
}

void DataViewComponent::setScrollBarsShown(bool vertical, bool horizontal) {
    if (listBox) listBox->getViewport()->setScrollBarsShown(vertical, horizontal, false, false);
}

std::vector<kel::dataview::RowRef> DataViewComponent::getSelection() {
    std::vector<kel::dataview::RowRef> out;
    if (!listBox || !dataView) return out;
    // The list box keeps its selection as flat row numbers running over all sections. They are
    // split into rows counted within each section before the model is asked. A row without a
    // reference is left out, so the result can be shorter than the list box's own selection.
    for (const auto& part : listBox->splitRowsBySection(listBox->getSelectedRows()))
        for (int i = 0; i < part.rows.size(); ++i)
            if (void* r = rowref(part.section, part.rows[i])) out.push_back({(t_jdv_section*)part.section, r});
    return out;
}

// Counts through getSelection, so rows without a reference are not counted and the number agrees
// with the list a caller would get.
long DataViewComponent::getNumSelectedRows() { return (long)getSelection().size(); }

void DataViewComponent::selectSectionRow(t_jdv_section* s, long index, bool deselectOthers) {
    if (listBox) listBox->selectRowInSection(s, (int)index, false, deselectOthers);
}

void DataViewComponent::deselectAll() {
    if (listBox) listBox->deselectAllRows();
}

void DataViewComponent::scrollToSectionHeader(t_jdv_section* s) {
    if (listBox) listBox->scrollToSectionHeader(s);
}

void DataViewComponent::scrollToCell(long columnId, t_jdv_section* s, long index) {
    if (!listBox) return;
    listBox->scrollToEnsureSectionRowIsOnscreen(s, (int)index);
    // A column id of 0 or less asks for the row alone and leaves the horizontal position as it is.
    if (columnId > 0) {
        juce::Rectangle<int> r = listBox->getSectionCellPosition(s, (int)columnId, (int)index, false);
        juce::Viewport* vp = listBox->getViewport();
        // Moves by the smallest amount that shows the cell. With the view at 100 and 300 wide, a
        // cell from 350 to 450 ends past 400 and moves the view to 150; a cell starting at 60
        // moves it to 60; one already inside leaves it alone.
        int x = vp->getViewPositionX();
        if (r.getX() < x) x = r.getX();
        else if (r.getRight() > x + vp->getViewWidth()) x = r.getRight() - vp->getViewWidth();
        vp->setViewPosition(x, vp->getViewPositionY());
    }
}

std::vector<void*> DataViewComponent::getRowsForSection(t_jdv_section* s) {
    // Unlike getSelection this keeps null references, so entry i of the result is row i of the
    // section.
    std::vector<void*> out;
    if (!dataView) return out;
    // The model's own rows: asking the model for them would ask this view again, without end.
    for (long i = 0, n = jdataview_section_getnumrows(dv(), s); i < n; ++i) out.push_back(jdataview_id2row(dv(), s, i));
    return out;
}

juce::ScrollBar* DataViewComponent::getHorizScrollBar() {
    return listBox ? &listBox->getViewport()->getHorizontalScrollBar() : nullptr;
}
juce::ScrollBar* DataViewComponent::getVertScrollBar() {
    return listBox ? &listBox->getViewport()->getVerticalScrollBar() : nullptr;
}

bool DataViewComponent::getScrollValues(bool horizontal, double& min, double& max, double& start, double& size) {
    juce::ScrollBar* b = horizontal ? getHorizScrollBar() : getVertScrollBar();
    // On false the four outputs are untouched, so the caller must not read them.
    if (!b) return false;
    min = b->getMinimumRangeLimit();
    max = b->getMaximumRangeLimit();
    start = b->getCurrentRangeStart();
    size = b->getCurrentRangeSize();
    return true;
}

void DataViewComponent::setScrollValues(bool horizontal, double start, double size) {
    if (juce::ScrollBar* b = horizontal ? getHorizScrollBar() : getVertScrollBar()) b->setCurrentRange(start, size);
}

// ---- sections ----

int DataViewComponent::getNumSections() { return dataView ? (int)jdataview_numsections(dv()) : 0; }
void* DataViewComponent::getSectionAtIndex(int i) { return jdataview_getnthsection(dv(), i); }
bool DataViewComponent::isSectionOpen(void* s) { return jdataview_section_isopen(dv(), (t_jdv_section*)s) != 0; }
void DataViewComponent::sectionSetOpen(void* s, bool open) { jdataview_section_setopen(dv(), (t_jdv_section*)s, open); }
bool DataViewComponent::isSectionHeaderVisible(void* s) {
    return jdataview_section_headervisible(dv(), (t_jdv_section*)s) != 0;
}
bool DataViewComponent::sectionHeaderDrawsGradient(void*) { return !jdataview_getheadersolidcolor(dv()); }
int DataViewComponent::getNumRowsForSection(void* s) {
    return dataView ? (int)jdataview_section_getnumrows(dv(), (t_jdv_section*)s) : 0;
}
juce::String DataViewComponent::getSectionHeaderName(void* s) {
    t_symbol* n = jdataview_section_getname(dv(), (t_jdv_section*)s);
    // Symbol text is UTF-8, and saying so explicitly makes names with accents or other non-ASCII
    // characters decode properly.
    return n ? juce::String(juce::CharPointer_UTF8(n->s_name)) : juce::String();
}
juce::Image DataViewComponent::getSectionHeaderIcon(void* s) {
    t_jsurface* icon = jdataview_section_geticon(dv(), (t_jdv_section*)s);
    juce::Image* img = icon ? jgraphics_image_from_surface(icon) : nullptr;
    // A missing icon gives a null image. Otherwise the image is returned by value, which in JUCE
    // shares the pixels and does not copy them.
    return img ? *img : juce::Image();
}
juce::Font DataViewComponent::getSectionHeaderFont(void*) { return juce::Font(system_font_name(), 15.0f, juce::Font::plain); }
juce::Colour DataViewComponent::getSectionHeaderBackgroundColour(void*, bool) {
    t_jrgba c;
    jdataview_getheaderbgcolor(dv(), &c);
    return colour_of(c);
}
juce::Colour DataViewComponent::getSectionHeaderTextColour(void*, bool) {
    t_jrgba c;
    jdataview_getheadertextcolor(dv(), &c);
    return colour_of(c);
}
juce::Colour DataViewComponent::getSectionHeaderOutlineColour(void*, bool) {
    // Opaque black is set beforehand, so there is a defined colour even if the attribute call
    // writes nothing.
    t_jrgba c{0, 0, 0, 1};
    object_attr_getjrgba(dataView, S("headerlinecolor"), &c);
    return colour_of(c);
}
juce::Colour DataViewComponent::getSectionItemBackgroundColour(void*, int index, bool) {
    t_jrgba c;
    // With a null row the model gives one of the two alternating colours and not a row's own: row
    // 6 asks for colour 0, row 7 for colour 1. showInfoButton uses the result for its glyph.
    jdataview_getrowcolor(dv(), nullptr, index & 1, &c);
    return colour_of(c);
}
void DataViewComponent::getSectionHeaderOutline(bool& top, bool& bottom) {
    top = jdataview_getdrawheadertopline(dv()) != 0;
    bottom = jdataview_getdrawheaderbottomline(dv()) != 0;
}

// ---- selection and clicks ----

void DataViewComponent::selectedRowsChangedInSection(void* s, int row) {
    // A negative row stands for no row and is not reported as a selection.
    if (dataView && row >= 0) jdataview_selectedrow(dv(), rowref(s, row));
}

void DataViewComponent::allRowsUnselected() {
    if (dataView) jdataview_unselected(dv());
}

void DataViewComponent::sectionCellClicked(void* s, int row, int columnId, const juce::MouseEvent& e) {
    if (!dataView || !listBox) return;
    if (t_jcolumn* c = jdataview_id2column(dv(), columnId); c && jcolumn_getcustommenu_setmsg(c)) {
        // The menu runs client commands, and one of them can delete this component. The safe
        // pointer must be tested before any member is read again.
        juce::Component::SafePointer<DataViewComponent> alive(this);
        doColumnCustomMenu(s, row, columnId, e);
        // The menu's choice may have closed the view or emptied its model.
        if (!alive || !dataView || !listBox) return;
    }
    listBox->grabKeyboardFocus();
    repaint();
    t_symbol* name = colname(columnId);
    // The selection is read once, after the menu, and used for both messages below. If the row did
    // not end up selected, the selected message is not sent and the click message carries a null
    // row, so a client can tell the two apart.
    const bool selected = listBox->isRowSelectedInSection(s, row);
    if (selected) jdataview_selected(dv(), name, rowref(s, row));
    // Looked up afresh instead of keeping the pointer from above, because the menu and the
    // selected message ran in between and the column may be gone.
    t_jcolumn* c = jdataview_id2column(dv(), columnId);
    if (c && jcolumn_getcellclickmsg(c))
        jdataview_cellclick(dv(), name, selected ? rowref(s, row) : nullptr, e.x, e.y);
}

void DataViewComponent::sectionCellDoubleClicked(void* s, int row, int columnId, const juce::MouseEvent&) {
    if (dataView) jdataview_doubleclick(dv(), colname(columnId), rowref(s, row));
}

void DataViewComponent::backgroundClicked(const juce::MouseEvent&) {
    if (listBox) listBox->deselectAllRows();
}

// Takes over the existing component: it is either returned or deleted on each path, and the list
// box owns what comes back. Null means the cell is painted by paintSectionCell instead of holding
// a component.
juce::Component* DataViewComponent::refreshComponentForSectionCell(void* s, int row, int columnId, bool,
                                                                   juce::Component* existing) {
    t_jcolumn* col = dataView ? jdataview_id2column(dv(), columnId) : nullptr;
    if (!col) {
        delete existing;
        return nullptr;
    }
    void* ref = rowref(s, row);
    long kind = 0, flags = 0;
    void* extra = nullptr;
    t_symbol* name = gensym("");
    // A column can name a message that lets the kind differ from row to row. With that message
    // missing or empty, the column's fixed kind applies to its whole length.
    if (t_symbol* msg = jcolumn_getrowcomponentmsg(col); msg && *msg->s_name) {
        kind = jdataview_getcellcomponent(dv(), colname(columnId), ref, &flags, &extra);
        if (extra) name = (t_symbol*)extra;
    } else {
        kind = jcolumn_getcomponent(col);
    }
    // Kind 0 is a painted cell. The old component must be deleted here, or it would stay on top of
    // the painted text with nobody owning it.
    if (kind == 0) {
        delete existing;
        return nullptr;
    }
    auto* cell = dynamic_cast<DataTableComponent*>(existing);
    bool wasEditing = false;
    if (cell) {
        // Read before the component can be deleted below, then applied to whichever component is
        // returned, so a refresh in the middle of an edit does not close the editor for good.
        wasEditing = cell->isEditing();
        // A component stays with its row reference, whatever kind the client now answers.
        if (cell->getRowRef() != ref) {
            delete cell;
            cell = newCustomComponent((int)kind, flags, name);
        }
    } else {
        // Here the existing component is null or of some type other than a data cell. Deleting
        // null is harmless, so both cases share this path.
        delete existing;
        cell = newCustomComponent((int)kind, flags, name);
    }
    // newCustomComponent gives null for a kind it does not know; such a cell is then painted.
    if (!cell) return nullptr;
    if (listBox)
        if (juce::Component* rc = listBox->getSectionRowComponent(s, row)) rc->setMouseClickGrabsKeyboardFocus(false);
    // The place and the reference have to be in force before initialize runs, and edit comes last
    // because it needs an initialised cell.
    cell->setSectionRowAndColumn(s, row, columnId);
    cell->setRowRef(ref);
    cell->initialize();
    if (wasEditing) cell->edit();
    return cell;
}

DataTableComponent* DataViewComponent::newCustomComponent(int kind, long flags, t_symbol* name) {
    // The caller owns the result. A new kind needs a case here, otherwise its cells quietly fall
    // back to painting.
    switch (kind) {
    case DATAVIEW_CELL_CHECKBOX: return new CheckBoxCustomComponent(*this, flags, name);
    case DATAVIEW_CELL_TEXT: return new LabelCustomComponent(*this, flags, name);
    case DATAVIEW_CELL_SLIDER: return new SliderCustomComponent(*this, flags, name);
    case DATAVIEW_CELL_MENU: return new MenuCustomComponent(*this, flags, name);
    case DATAVIEW_CELL_COLOR: return new ColorCustomComponent(*this, flags, name);
    default: return nullptr;  // painted cells
    }
}

void DataViewComponent::setSectionCellEnabled(void* s, int row, int columnId, bool enabled) {
    // Acts on the component on screen and stores nothing, so for a row out of view the call has no
    // effect.
    if (juce::Component* c = listBox ? listBox->getSectionCellComponent(s, columnId, row) : nullptr) c->setEnabled(enabled);
}

// A row off screen has no cell components: it is brought into view and looked up again.
void DataViewComponent::editSectionCell(void* s, int row, int columnId) {
    // Column id 0 is JUCE's "no column", so ids have to be positive.
    if (!listBox || !s || row < 0 || columnId <= 0) return;
    auto cellAt = [&] { return dynamic_cast<DataTableComponent*>(listBox->getSectionCellComponent(s, columnId, row)); };
    DataTableComponent* c = cellAt();
    if (!c) {
        listBox->scrollToEnsureSectionRowIsOnscreen(s, row);
        c = cellAt();
    }
    if (c) c->edit();
}

// The editor open in the cell, focused or not: a menu opened from the bar may hold the
// keyboard while its command runs.
juce::TextEditor* DataViewComponent::getSectionCellTextEditor(void* s, int row, int columnId) {
    if (!listBox || !s || row < 0 || columnId < 0) return nullptr;
    // The cast lets text cells through and turns the other kinds, and an empty place, into null. A
    // text cell that is not being edited has no current editor, so it gives null as well.
    auto* cell = dynamic_cast<LabelCustomComponent*>(listBox->getSectionCellComponent(s, columnId, row));
    return cell && cell->getLabel() ? cell->getLabel()->getCurrentTextEditor() : nullptr;
}

bool DataViewComponent::enableCellTextMenu(bool anyEditor) {
    juce::TextEditor* ed = getSectionCellTextEditor(editedCell.section, editedCell.row, editedCell.columnId);
    if (!ed) return false;
    // With anyEditor set an open editor is enough, as for an action that needs no selection.
    // Without it there must also be highlighted text.
    return anyEditor || !ed->getHighlightedRegion().isEmpty();
}

void DataViewComponent::cellCut() {
    // The editor is looked up through editedCell at the moment of the command, so a cell that has
    // closed in the meantime makes this do nothing. Copy and paste work the same way.
    if (juce::TextEditor* ed = getSectionCellTextEditor(editedCell.section, editedCell.row, editedCell.columnId))
        ed->cutToClipboard();
}
void DataViewComponent::cellCopy() {
    if (juce::TextEditor* ed = getSectionCellTextEditor(editedCell.section, editedCell.row, editedCell.columnId))
        ed->copyToClipboard();
}
void DataViewComponent::cellPaste() {
    if (juce::TextEditor* ed = getSectionCellTextEditor(editedCell.section, editedCell.row, editedCell.columnId))
        ed->pasteFromClipboard();
}

void DataViewComponent::enableRowInSection(void* s, int row, bool enabled) {
    if (!listBox) return;
    juce::TableHeaderComponent& h = listBox->getHeader();
    // Goes over the visible columns, since hidden ones have no cells on screen to switch.
    for (int i = 0, n = h.getNumColumns(true); i < n; ++i) setSectionCellEnabled(s, row, h.getColumnIdOfIndex(i, true), enabled);
}

void DataViewComponent::notifySectionCellClicked(void* s, int row, int columnId) {
    if (!dataView || !listBox) return;
    // The modifier keys count just when the model allows several rows. The command key toggles the
    // row, and toggling it off returns without a selected message. Shift adds the row and keeps
    // the others. A plain click, or a modified one in a single-selection model, makes it the sole
    // selection.
    if (jdataview_getcanselectmultiple(dv()) && CmdKeyDown()) {
        listBox->flipRowSelectionInSection(s, row);
        if (!listBox->isRowSelectedInSection(s, row)) return;
    } else if (jdataview_getcanselectmultiple(dv()) && ShiftKeyDown()) {
        listBox->selectRowInSection(s, row, false, false);
    } else {
        listBox->selectRowInSection(s, row, false, true);
    }
    jdataview_selected(dv(), colname(columnId), rowref(s, row));
}

void DataViewComponent::doColumnCustomMenu(void* s, int row, int columnId, const juce::MouseEvent&) {
    t_jrgba header{0, 0, 0, 1};
    jcolor_getcolor(S("inspector_menuheader"), &header, nullptr);
    DarkStylePopupMenu menu(0, &header);
    // Name and reference are taken before the menu opens. The result sent afterwards therefore
    // concerns the row that was clicked, even if its number has changed while the menu was up.
    t_symbol* name = colname(columnId);
    void* ref = rowref(s, row);
    // The model hands over both arrays and they are freed below, once the menu has copied their
    // text. Either may stay null: without items the menu is empty, and without the enabled array
    // its items are shown disabled.
    long count = 0;
    t_atom* items = nullptr;
    char* enabled = nullptr;
    jdataview_getcolumnmenuforcell(dv(), name, ref, &count, &items, &enabled);
    for (long i = 0; i < count && items; ++i) {
        const char* text = atom_string(items + i);
        if (std::strcmp(text, "-") == 0)
            menu.addSeparator();
        else
            menu.addItem((int)i + 1, juce::String::fromUTF8(text), enabled && enabled[i] != 0, false);
    }
    if (items) sysmem_freeptr(items);
    if (enabled) sysmem_freeptr(enabled);
    menuShowing = true;
    juce::Component::SafePointer<DataViewComponent> alive(this);
    const int choice = kel_popupmenu_show(menu, juce::PopupMenu::Options().withMousePosition());
    // The menu runs its own event loop and the component may be gone when it returns, so this test
    // comes before menuShowing is written.
    if (!alive) return;
    menuShowing = false;
    if (choice != 0 && dataView) jdataview_cellcolumnmenuresult(dv(), name, ref, choice);
}

void DataViewComponent::notifySectionCellContextualClicked(void* s, int row, int columnId) {
    if (!dataView || !listBox) return;
    // The row is selected before the message goes out, so a client that asks for the selection
    // while handling it finds the clicked row.
    listBox->selectRowInSection(s, row, false, true);
    jdataview_contextualclick(dv(), colname(columnId), rowref(s, row));
}

juce::String DataViewComponent::getSectionCellTooltip(void* s, int row, int columnId) {
    return getSectionCellTooltip(DataViewCell{s, row, columnId});
}

// The rows of every section the selection touches: the one-section rows the list box
// passes would drag only the last section's.
juce::var DataViewComponent::getSectionDragSourceDescription(void*, const juce::SparseSet<int>&) {
    // An empty string as description starts no drag in JUCE's own list boxes; the end of the
    // method gives the same answer when no row could be dragged.
    if (!dataView || !listBox || !jdataview_getdragenabled(dv())) return juce::String();
    static t_symbol* const candrag = S("candrag");
    t_jdrag* drag = nullptr;
    for (const auto& part : listBox->splitRowsBySection(listBox->getSelectedRows()))
        for (int i = 0; i < part.rows.size(); ++i) {
            t_object* o = jdataview_getrowobject(dv(), rowref(part.section, part.rows[i]));
            if (!o) continue;
            // A row object may veto its own dragging through this method. One without the method
            // counts as draggable.
            if (zgetfn(o, candrag) && !object_method(o, candrag)) continue;
            // Made at the first row that can be dragged, so a selection with none leaves it null
            // and the description empty.
            if (!drag) drag = jdrag_new();
            if (drag) jdrag_addsource(drag, o, nullptr);
        }
    const char* text = drag ? jdrag_tostring(drag) : nullptr;
    return juce::String(text ? text : "");
}

// ---- keys and hovering ----

namespace {
juce::uint32 system_clock() { return juce::Time::getApproximateMillisecondCounter(); }
// One clock for the whole file, shared by all data views. Replacing it changes the type-to-select
// timing of every one of them; passing null to setClock brings back the system clock.
DataViewComponent::Clock s_clock = system_clock;
} // namespace

void DataViewComponent::setClock(Clock c) { s_clock = c ? c : system_clock; }

// Only a selected row; the return-key column's cell, else the first visible cell that takes it.
void DataViewComponent::returnKeyPressedInSection(void* s, int row) {
    if (!dataView || !listBox || !listBox->isRowSelectedInSection(s, row)) return;
    auto cellAt = [&](int id) { return dynamic_cast<DataTableComponent*>(listBox->getSectionCellComponent(s, id, row)); };
    if (t_jcolumn* c = jdataview_getreturnkeycolumn(dv())) {
        if (DataTableComponent* cell = cellAt((int)jcolumn_getid(c))) cell->returnKeyPressed();
        // Once a return-key column is set, the search over other columns is not tried, even if
        // that column has no cell component in this row.
        return;
    }
    juce::TableHeaderComponent& h = listBox->getHeader();
    // A cell that answers false has declined the key and the next visible column gets its turn;
    // the first true ends the search.
    for (int i = 0, n = h.getNumColumns(true); i < n; ++i)
        if (DataTableComponent* cell = cellAt(h.getColumnIdOfIndex(i, true)); cell && cell->returnKeyPressed()) return;
}

void DataViewComponent::deleteKeyPressedInSection(void*, int) {
    if (dataView && jdataview_getenabledeletekey(dv())) jdataview_deleteselectedrows(dv());
}

bool DataViewComponent::otherKeyPressedInSection(const juce::KeyPress& key, void* s, int) {
    if (!dataView) return false;
    // Escape closes a colour cell's pop-up, as a click beside it does; it is never typed.
    if (key.getKeyCode() == juce::KeyPress::escapeKey) {
        // hidePopup is the cell's own way of closing. Returning true uses up the key here; with no
        // pop-up open, false leaves Escape to others.
        if (ColourCellBase* cell = openColourCell) {
            cell->hidePopup();
            return true;
        }
        return false;
    }
    const juce::uint32 now = s_clock();
    // Letters typed within a second of each other build one search text. With a at 0 ms and b at
    // 600 ms the text is ab; c at 1700 ms comes 1100 ms later and starts again with c. The
    // subtraction is unsigned, so it stays right when the millisecond counter wraps: 100 minus
    // 4294967096 gives 300.
    if (now - lastKeyTime > 1000) {
        searchText.clear();
        jdataview_keynavigate(dv(), "");
    }
    // Tab is used up here in either case, space just when there is a row for it. Neither reaches
    // the search text.
    if ((s && key.getKeyCode() == juce::KeyPress::spaceKey) || key.getKeyCode() == juce::KeyPress::tabKey) return true;
    const juce::juce_wchar c = key.getTextCharacter();
    // Control characters, delete and white space are kept out of the search. They do not renew
    // lastKeyTime either, so an arrow key does not prolong a search.
    if (c >= ' ' && c != 0x7f && !juce::CharacterFunctions::isWhitespace(c)) {
        searchText += juce::String::charToString(c);
        lastKeyTime = now;
        jdataview_keynavigate(dv(), searchText.toRawUTF8());
    }
    // False is returned even after a letter was added, which leaves the key open to other
    // handlers.
    return false;
}

bool DataViewComponent::keyPressedWhenNothingSelected(const juce::KeyPress& key) {
    // Return is turned away before the shared handler, which would otherwise count it as a key and
    // might reset the search. The null section passed below marks that no row is selected.
    if (key == juce::KeyPress(juce::KeyPress::returnKey)) return false;
    return otherKeyPressedInSection(key, nullptr, 0);
}

void DataViewComponent::mouseEnteredSectionCell(void* s, int row, int columnId, const juce::MouseEvent& e) {
    if (!dataView) return;
    jdataview_cellenter(dv(), colname(columnId), rowref(s, row), e.x, e.y);
    // Recorded before the button is shown, because paintSectionCell compares it with the cell
    // being drawn to decide whether to leave room for the button.
    hoveredCell = {row, columnId, s};
    showInfoButton(s, row, columnId);
}

void DataViewComponent::showInfoButton(void* s, int row, int columnId) {
    t_jcolumn* col = jdataview_id2column(dv(), columnId);
    if (!col || !jcolumn_getshowinfobutton(col) || !listBox) return;
    // The button for this very cell is already up; making it again on each move would restart its
    // timer and flicker.
    if (infoButton && infoButton->section == s && infoButton->row == row && infoButton->column == columnId) return;
    auto* top = dynamic_cast<juce::TopLevelWindow*>(getTopLevelComponent());
    // The button is placed in screen coordinates, so it is held back while the view is not showing
    // or its window is not the active one.
    if (!isShowing() || (top && !top->isActiveWindow())) return;
    hideInfoButton();
    const DataViewCell c{s, row, columnId};
    const juce::Rectangle<int> cell = listBox->getSectionCellPosition(s, columnId, row, true);
    // The rectangle is worked out relative to the cell and then shifted by the cell's position
    // into list box coordinates. localAreaToGlobal below takes it on to the screen.
    const juce::Rectangle<int> r = getSectionCellInfoButtonRect(c, cell.getWidth(), cell.getHeight()) + cell.getPosition();
    // The disc takes the cell's text colour and the glyph the row's background, so the letter
    // looks cut out of the disc.
    juce::Colour disc, glyph = getSectionItemBackgroundColour(s, row, listBox->isRowSelectedInSection(s, row));
    getSectionCellTextColour(c, disc);
    // Rows without a colour of their own are clear: an "i" in that colour would not show.
    if (glyph.getAlpha() == 0) glyph = disc.contrasting(1.0f);
    infoButton = std::make_unique<InfoButtonComponent>(this, listBox->localAreaToGlobal(r), disc, glyph);
    infoButton->section = s;
    infoButton->row = row;
    infoButton->column = columnId;
    infoButton->startTimer(200);
    // Set together with the repaint so that the cell's text is drawn again with less width, clear
    // of the button.
    infoButtonShowing = true;
    repaint();
}

void DataViewComponent::hideInfoButton() {
    if (!infoButton) return;
    // The flag and the repaint go with the button, which gives the cell's text its full width
    // back.
    infoButton.reset();
    infoButtonShowing = false;
    repaint();
}

juce::String DataViewComponent::getCellClue(const DataViewCell& c) {
    if (!dataView) return {};
    // Both strings are handed over by the model and freed here, including the headline, which is
    // not used. With no text the clue is empty.
    char *headline = nullptr, *text = nullptr, ismessage = 0, isuser = 0;
    jdataview_getcellclue(dv(), colname(c.columnId), rowref(c.section, c.row), &headline, &text, &ismessage, &isuser);
    juce::String clue = text ? juce::String::fromUTF8(text) : juce::String();
    if (headline) sysmem_freeptr(headline);
    if (text) sysmem_freeptr(text);
    return clue;
}

void DataViewComponent::addClickScreen(t_object* target) {
    auto screen = std::make_unique<DataViewClickScreenComponent>(target);
    screen->setBounds(getLocalBounds());
    // Keeps the screen above the list box, so that it receives the clicks; resized keeps it
    // covering the whole view.
    screen->setAlwaysOnTop(true);
    addAndMakeVisible(screen.get());
    clickScreen = std::move(screen);
}

void DataViewComponent::mouseMovedInSectionCell(void* s, int row, int columnId, const juce::MouseEvent& e) {
    if (!dataView) return;
    // A move can arrive in a cell whose enter event was not seen. It is then treated as an enter,
    // so the client gets cellenter before the first cellmove of that cell.
    if (hoveredCell.row != row || hoveredCell.columnId != columnId || hoveredCell.section != s) {
        hoveredCell = {row, columnId, s};
        jdataview_cellenter(dv(), colname(columnId), rowref(s, row), e.x, e.y);
        showInfoButton(s, row, columnId);
    }
    jdataview_cellmove(dv(), colname(columnId), rowref(s, row), e.x, e.y);
}

void DataViewComponent::mouseExitedSectionCell(void* s, int row, int columnId, const juce::MouseEvent& e) {
    if (!dataView) return;
    jdataview_cellexit(dv(), colname(columnId), rowref(s, row), e.x, e.y);
    hoveredCell = {};
    // Leaving the cell onto its info button keeps the button.
    if (infoButton && !infoButton->getScreenBounds().contains(juce::Desktop::getMousePosition())) hideInfoButton();
}

// ---- cell services ----

int DataViewComponent::getSectionCellText(const DataViewCell& c, char* buffer, int size) {
    // Zero means the buffer holds the text; paintSectionCell and getSectionCellTextWidth leave the
    // buffer alone on any other answer.
    return (int)jdataview_getcelltext(dv(), colname(c.columnId), rowref(c.section, c.row), buffer, size);
}
void DataViewComponent::getSectionCellTextColour(const DataViewCell& c, juce::Colour& colour) {
    t_jrgba rgba{0, 0, 0, 1};
    jdataview_getcelltextcolor(dv(), colname(c.columnId), rowref(c.section, c.row), &rgba);
    colour = colour_of(rgba);
}
void DataViewComponent::getSectionCellTextStyle(const DataViewCell& c, long& style) {
    // The model call reports style and alignment together; the alignment is dropped because
    // drawTextInCell sets text to the left in any case.
    long align = 0;
    style = 0;
    jdataview_getcelltextstyle(dv(), colname(c.columnId), rowref(c.section, c.row), &style, &align);
}
double DataViewComponent::getSectionCellIndent(const DataViewCell& c) {
    return jdataview_getcellindent(dv(), colname(c.columnId), rowref(c.section, c.row));
}
long DataViewComponent::getSectionCellIntegerValue(const DataViewCell& c) {
    t_atom v[16];
    // The count goes in as the room available and comes back as the number of atoms written. A
    // failed call or an empty value reads as 0, and of several atoms the first counts.
    long n = 16;
    if (jdataview_getcellvalue(dv(), colname(c.columnId), rowref(c.section, c.row), &n, v) || n < 1) return 0;
    return (long)atom_getlong(v);
}
double DataViewComponent::getSectionCellDoubleValue(const DataViewCell& c) {
    t_atom v[16];
    long n = 16;
    if (jdataview_getcellvalue(dv(), colname(c.columnId), rowref(c.section, c.row), &n, v) || n < 1) return 0;
    return atom_getfloat(v);
}
void DataViewComponent::setSectionCellIntegerValue(const DataViewCell& c, int v) {
    t_atom a;
    atom_setlong(&a, v);
    setSectionCellValues(c, 1, &a);
}
void DataViewComponent::setSectionCellDoubleValue(const DataViewCell& c, double v) {
    t_atom a;
    atom_setfloat(&a, v);
    setSectionCellValues(c, 1, &a);
}
void DataViewComponent::setSectionCellTextValue(const DataViewCell& c, const char* text, int asSymbol, int asString) {
    t_atom a;
    // The string form takes precedence if both flags are set. For the text 1 2 3 the string and
    // symbol forms send one value, while the parsed form below sends three separate numbers.
    if (asString) {
        atom_setobj(&a, (t_object*)string_new(text));
        setSectionCellValues(c, 1, &a);
    } else if (asSymbol) {
        atom_setsym(&a, gensym(text ? text : ""));
        setSectionCellValues(c, 1, &a);
    } else {
        long n = 0;
        t_atom* av = nullptr;
        // Allocates the atom array, which is freed after the values have been passed on. Null text
        // is parsed as empty text.
        atom_setparse(&n, &av, text ? text : "");
        setSectionCellValues(c, n, av);
        sysmem_freeptr(av);
    }
}
void DataViewComponent::setSectionCellValues(const DataViewCell& c, long count, t_atom* values) {
    jdataview_setcellvalue(dv(), colname(c.columnId), rowref(c.section, c.row), count, values);
}
long DataViewComponent::getSectionCellValues(const DataViewCell& c, t_atom* values, long max) {
    long n = max;
    if (jdataview_getcellvalue(dv(), colname(c.columnId), rowref(c.section, c.row), &n, values)) return 0;
    // The client's count is not taken on trust: it is held between 0 and the buffer's size, so a
    // caller looping over the result stays inside its array.
    return juce::jlimit(0L, max, n);
}
long DataViewComponent::getSectionCellMenu(const DataViewCell& c, t_atom* entries, long max, std::vector<char>& enabled,
                                           long& current) {
    long n = max;
    t_atom* av = entries;
    char* marks = nullptr;
    current = -1;
    enabled.clear();
    // The model may fill the caller's buffer or replace the pointer by an array of its own, which
    // the code below tells apart by comparing the two. A failed call counts as no entries.
    if (jdataview_getcellmenu(dv(), colname(c.columnId), rowref(c.section, c.row), &n, &av, &marks, &current)) n = 0;
    // Limited before the copy, since the buffer holds max entries: a client reporting 100 for a
    // buffer of 64 gives 64.
    n = juce::jlimit(0L, max, n);
    // A client that hands back its own array: its entries are copied up to the buffer's room.
    if (av && av != entries) {
        std::memcpy(entries, av, (size_t)n * sizeof(t_atom));
        sysmem_freeptr(av);
    } else if (!av) {
        n = 0;
    }
    if (marks) {
        // Copied after n has reached its final value, so the marks match the entries one for one.
        // With no marks the vector stays empty, which callers must tell apart from entries that
        // are disabled.
        enabled.assign(marks, marks + n);
        sysmem_freeptr(marks);
    }
    return n;
}
bool DataViewComponent::getSectionCellTextLength(const DataViewCell& c, long& length) {
    // Turns the model's zero-for-success into true; length is meaningful just in that case.
    return jdataview_getcelltextlength(dv(), colname(c.columnId), rowref(c.section, c.row), &length) == 0;
}
juce::String DataViewComponent::getSectionCellFilterVal(const DataViewCell& c) {
    auto* s = (t_symbol*)jdataview_getcellfilterval(dv(), colname(c.columnId), rowref(c.section, c.row));
    return s ? juce::String::fromUTF8(s->s_name) : juce::String();
}
std::vector<t_atom> DataViewComponent::getSectionCellUnitSyms(const DataViewCell& c) {
    long n = 0;
    t_atom* av = nullptr;
    jdataview_getcellunitsyms(dv(), colname(c.columnId), rowref(c.section, c.row), &n, &av);
    std::vector<t_atom> v;
    // The atoms are copied so that the model's array can be freed at once, and the caller has
    // nothing to release.
    if (av && n > 0) v.assign(av, av + n);
    if (av) sysmem_freeptr(av);
    return v;
}
std::vector<t_fourcc> DataViewComponent::getSectionCellFileTypes(const DataViewCell& c) {
    long n = 0;
    long* types = nullptr;
    char allocated = 0;
    jdataview_getcellfiletypes(dv(), colname(c.columnId), rowref(c.section, c.row), &n, &types, &allocated);
    std::vector<t_fourcc> v;
    for (long i = 0; types && i < n; ++i) v.push_back((t_fourcc)types[i]);
    // Here ownership varies from call to call: the array is freed when the model says it was
    // allocated for this call, and left alone when it belongs to the client.
    if (types && allocated) sysmem_freeptr(types);
    return v;
}
juce::String DataViewComponent::getSectionCellDescription(const DataViewCell& c) {
    char text[2048];
    jdataview_getcelldescription(dv(), colname(c.columnId), rowref(c.section, c.row), text, sizeof text);
    return juce::String::fromUTF8(text);
}
t_jsurface* DataViewComponent::getSectionCellIcon(const DataViewCell& c) {
    t_jsurface* s = nullptr;
    jdataview_getcellicon(dv(), colname(c.columnId), rowref(c.section, c.row), &s);
    return s;
}
bool DataViewComponent::canEditSectionCell(const DataViewCell& c) {
    return jdataview_getcelleditable(dv(), colname(c.columnId), rowref(c.section, c.row)) != 0;
}
void DataViewComponent::notifyBeginChange(const DataViewCell& c) {
    jdataview_begincellchange(dv(), colname(c.columnId), rowref(c.section, c.row));
}
void DataViewComponent::notifyEndChange(const DataViewCell& c) {
    t_symbol* name = colname(c.columnId);
    // Once wantfree has arrived, cells going away may still end their edits, and that must not
    // call into a model being torn down. A missing name covers a model or column that has already
    // gone.
    if (beingFreed || !name) return;
    jdataview_endcellchange(dv(), name, rowref(c.section, c.row));
}
juce::String DataViewComponent::getSectionCellTooltip(const DataViewCell& c) {
    if (!listBox || !dataView) return {};
    juce::Rectangle<int> r = listBox->getSectionCellPosition(c.section, c.columnId, c.row, true);
    t_rect rect{(double)r.getX(), (double)r.getY(), (double)r.getWidth(), (double)r.getHeight()};
    char text[2048];
    // Ends the buffer at once, so a call that succeeds without writing gives an empty tooltip and
    // not stray bytes.
    text[0] = 0;
    if (jdataview_getcelltooltip(dv(), colname(c.columnId), rowref(c.section, c.row), &rect, text, sizeof text))
        return {};
    return juce::String(juce::CharPointer_UTF8(text));
}

// ---- painting ----

void DataViewComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    paintBackground(g, 0, 0, getWidth(), getHeight());
}

void DataViewComponent::paintBackground(juce::Graphics& g, int, int, int width, int height) {
    if (!dataView) return;
    juce::Graphics::ScopedSaveState keep(g);
    g.reduceClipRegion(0, 0, width, height);
    const int rows = listBox ? listBox->getNumRows() : 0;
    // Held to at least 1, because a row height that rounds to 0 would keep the loop below from
    // advancing.
    const int step = juce::jmax(1, juce::roundToInt(rowHeight));
    // The stripes start where the last row ends. Three rows of 18 under a header of 22 put the
    // first one at 76.
    int y = (int)(juce::roundToInt(rows * rowHeight) + jdataview_getcolumnheaderheight(dv()));
    t_jrgba c0, c1;
    jdataview_getrowcolor(dv(), nullptr, 0, &c0);
    jdataview_getrowcolor(dv(), nullptr, 1, &c1);
    const bool gradient = jdataview_getusegradient(dv()) != 0;
    if (gradient) g.setGradientFill(juce::ColourGradient(colour_of(c0), 0, 0, colour_of(c1), 0, (float)rowHeight, false));
    // Parity carries on from the rows above: rows 0, 1 and 2 used the colours 0, 1 and 0, so with
    // three rows the first empty stripe takes colour 1.
    for (int parity = rows & 1; y <= height; y += step, parity ^= 1) {
        if (!gradient) g.setColour(colour_of(parity ? c1 : c0));
        g.fillRect(0, y, width, step);
    }
}

void DataViewComponent::paintSectionRowBackground(juce::Graphics& g, void* s, int row, int width, int height,
                                                  bool selected) {
    if (!dataView) return;
    long top = 0, bottom = 0;
    jdataview_getrowinset(dv(), &top, &bottom);
    // The insets leave a gap above and below the fill: a height of 18 with 1 at the top and 2 at
    // the bottom fills 15 pixels from y 1. whiteLines draws one pixel at the outer edge of each
    // gap that exists.
    const juce::Rectangle<int> fill(0, (int)top, width, height - (int)top - (int)bottom);
    auto whiteLines = [&](int x, int w) {
        g.setColour(juce::Colours::white);
        if (top) g.fillRect(x, 0, w, 1);
        if (bottom) g.fillRect(x, height - 1, w, 1);
    };
    void* ref = rowref(s, row);
    // The cases run in order of precedence: selection, colour by cell, then gradient or plain row
    // colour. With a custom select colour the selected row drops through and is filled like any
    // other.
    if (selected && !jdataview_getcustomselectcolor(dv())) {
        t_jrgba sc;
        jdataview_getselectcolor(dv(), &sc);
        juce::Colour c = colour_of(sc);
        // The true argument counts the focus of child components, so the highlight stays at full
        // strength while a cell or the list box has the keyboard and fades to half when the focus
        // is elsewhere.
        if (!hasKeyboardFocus(true)) c = c.withMultipliedAlpha(0.5f);
        if (jdataview_getusegradient(dv()))
            g.setGradientFill(juce::ColourGradient(c.brighter(0.5f), 0, 0, c, 0, (float)height, false));
        else
            g.setColour(c);
        g.fillRect(fill);
        return;
    }
    if (jdataview_colorbycell(dv()) && listBox) {
        juce::TableHeaderComponent& h = listBox->getHeader();
        // Remembers where the last visible column ends. In a row 300 wide with columns up to 240,
        // the remaining 60 pixels take the row's colour; with no visible column the whole row
        // does.
        int right = 0;
        for (int i = 0, n = h.getNumColumns(true); i < n; ++i) {
            const int id = h.getColumnIdOfIndex(i, true);
            juce::Rectangle<int> col = h.getColumnPosition(i);
            t_jrgba cc;
            jdataview_getcellcolor(dv(), colname(id), ref, row & 1, &cc);
            g.setColour(colour_of(cc));
            g.fillRect(col.getX(), fill.getY(), col.getWidth(), fill.getHeight());
            whiteLines(col.getX(), col.getWidth());
            right = col.getRight();
        }
        if (right < width) {
            t_jrgba rc;
            jdataview_getrowcolor(dv(), ref, row & 1, &rc);
            g.setColour(colour_of(rc));
            g.fillRect(right, fill.getY(), width - right, fill.getHeight());
            whiteLines(right, width - right);
        }
        return;
    }
    if (jdataview_getusegradient(dv())) {
        t_jrgba c0, c1;
        // The gradient runs between the two alternating colours and passes no row reference, so a
        // row's own colour shows in the plain branch and not here.
        jdataview_getrowcolor(dv(), nullptr, 0, &c0);
        jdataview_getrowcolor(dv(), nullptr, 1, &c1);
        g.setGradientFill(juce::ColourGradient(colour_of(c0), 0, 0, colour_of(c1), 0, (float)height, false));
    } else {
        t_jrgba rc;
        jdataview_getrowcolor(dv(), ref, row & 1, &rc);
        g.setColour(colour_of(rc));
    }
    g.fillRect(fill);
    whiteLines(0, width);
}

void DataViewComponent::paintSectionCell(juce::Graphics& g, void* s, int row, int columnId, int width, int height,
                                         bool selected) {
    if (!dataView) return;
    t_jcolumn* col = jdataview_id2column(dv(), columnId);
    t_symbol* paintMsg = col ? jcolumn_getcustompaint(col) : nullptr;
    // A custom paint message replaces the text drawing. The grid line and the separator below are
    // drawn over either kind of cell.
    if (paintMsg && *paintMsg->s_name) {
        customPaint(paintMsg, g, s, row, columnId, width, height, selected);
    } else {
        const DataViewCell cell{s, row, columnId};
        char text[2048];
        if (getSectionCellText(cell, text, sizeof text) == 0) {
            juce::Colour colour;
            long style = 0;
            getSectionCellTextColour(cell, colour);
            getSectionCellTextStyle(cell, style);
            const double indent = getSectionCellIndent(cell);
            // True just for the cell under the mouse while its button is up; the text of that cell
            // is shortened to stay clear of it.
            const bool info = infoButtonShowing && hoveredCell.section == s && hoveredCell.row == row &&
                              hoveredCell.columnId == columnId;
            drawTextInCell(g, colour, text, indent, width - indent, height, style, info);
        }
    }
    if (jdataview_getdrawgrid(dv())) {
        g.setColour(juce::Colours::white.withAlpha(0.2f));
        // Drawn inside the cell's last pixel column, since the clip of a cell may not reach beyond
        // its width.
        g.fillRect(width - 1, 0, 1, height);
    }
    if (jdataview_getpaintcellseparator(dv())) {
        g.setColour(juce::Colours::black.withAlpha(0.2f));
        g.fillRect(0, height - 1, width, 1);
    }
}

int DataViewComponent::drawTextInCell(juce::Graphics& g, juce::Colour colour, const char* text, double x, double width,
                                      double height, long style, bool info) {
    // A copy, so that a cell's style does not leak into the font shared by the other cells.
    juce::Font f = font;
    if (style) f.setStyleFlags((int)style);
    // Room for the info button, which is half the cell's height across: in a cell 18 high the text
    // gives up 16 pixels.
    if (info) width -= 0.5 * height + 7;
    g.setFont(f);
    g.setColour(colour);
    const juce::String t(juce::CharPointer_UTF8(text ? text : ""));
    g.drawText(t, juce::roundToInt(x) + 4, 0, juce::roundToInt(width - 4), juce::roundToInt(height),
               juce::Justification::centredLeft, true);
    // This is the width of the full text, even when the drawing was cut short with an ellipsis.
    return f.getStringWidth(t);
}

kelview::ZoomController* DataViewComponent::getZoomController() {
    // Null is an ordinary answer for callers: customPaint then uses the identity transform and the
    // automatic width goes unscaled.
    if (!patcherView) return nullptr;
    static t_symbol* const gc = S("getcomponent");
    // The view hands its component back through the pointer it is given; called without
    // one, it wrote through whatever the register held.
    juce::Component* c = nullptr;
    if (zgetfn(patcherView, gc)) object_method(patcherView, gc, &c);
    auto* z = dynamic_cast<kelview::ZoomableComponent*>(c);
    return z ? &z->zoomController : nullptr;
}

void DataViewComponent::customPaint(t_symbol* message, juce::Graphics& g, void* s, int row, int columnId, int width,
                                    int height, bool selected) {
    kelview::ZoomController* z = getZoomController();
    // Kept in a local because its address goes to the graphics context, which must not outlive it;
    // the context is destroyed before the method ends.
    const juce::AffineTransform t = z ? z->transform : juce::AffineTransform();
    t_jgraphics* jg = jgraphics_create_internal(&g, &t, width, height);
    if (!jg) return;
    // The context is lent to the patcher view for the length of the client's paint call. It has to
    // be taken back before jgraphics_destroy, or the view would hold a pointer to a destroyed
    // context.
    if (patcherView) patcherview_set_jgraphics(patcherView, jg);
    jdataview_clientpaintcell(dv(), message, patcherView, colname(columnId), rowref(s, row), selected ? 1 : 0, row,
                              width, height);
    if (patcherView) patcherview_set_jgraphics(patcherView, nullptr);
    jgraphics_destroy(jg);
}

float DataViewComponent::getSectionCellTextWidth(const DataViewCell& c) {
    char text[1024];
    if (getSectionCellText(c, text, sizeof text)) return 0;
    long style = 0;
    getSectionCellTextStyle(c, style);
    juce::Font f = font;
    // The style is applied as in drawTextInCell, so the measured width agrees with the drawn one
    // and the info button lands just after the text.
    if (style) f.setStyleFlags((int)style);
    return f.getStringWidthFloat(juce::String(juce::CharPointer_UTF8(text)));
}

juce::Rectangle<int> DataViewComponent::getSectionCellInfoButtonRect(const DataViewCell& c, int cellWidth,
                                                                     int cellHeight) {
    const double h = 0.5 * cellHeight;
    // The button follows the text but stays inside the cell. In a cell 100 by 20 it is 10 across;
    // text 40 wide without indent puts it at 47, and text 200 wide stops it at 86, past the 83
    // where drawTextInCell ends the shortened text.
    const int x = juce::jmin((int)(cellWidth - (h + 4)), (int)(getSectionCellTextWidth(c) + getSectionCellIndent(c) + 7));
    return {x, (int)(0.2 * cellHeight), (int)h, (int)h};
}

int DataViewComponent::getColumnAutoSizeWidthForSection(void* s, int columnId) {
    if (!dataView) return 0;
    t_jcolumn* col = jdataview_id2column(dv(), columnId);
    if (!col) return 0;
    int w;
    if (jcolumn_getautosize(col)) {
        int widest = 0;
        t_symbol* name = jcolumn_getname(col);
        char text[2048];
        // Measures each row of the section, on screen or not, so the cost grows with the number of
        // rows. Rows whose text call fails are skipped before the buffer is read.
        for (int r = 0, n = getNumRowsForSection(s); r < n; ++r) {
            if (jdataview_getcelltext(dv(), name, rowref(s, r), text, sizeof text) || !*text) continue;
            widest = juce::jmax(widest, font.getStringWidth(juce::String(juce::CharPointer_UTF8(text))));
        }
        // The text is taken as at least 32 wide and 8 is added: a widest text of 20 gives 40, one
        // of 120 gives 128.
        w = juce::jmax(widest, 32) + 8;
    } else {
        w = (int)jcolumn_getwidth(col);
        // A column with no width set gets 100 as a usable default.
        if (w == 0) w = 100;
    }
    // Widths so far are unzoomed; at a zoom factor of 1.5 a width of 128 becomes 192.
    if (kelview::ZoomController* z = getZoomController()) w = juce::roundToInt(w * z->zoomFactor);
    return w;
}

// ---- the factory ----

namespace kel::dataview {

namespace {
// The component made here is not freed by its maker: it deletes itself through releaseSelf when
// the patcher view hides it or the model goes away. It has no list box until patchervis is called.
DataView* make_component(t_jdataview* dv, t_object*, t_object*) { return new DataViewComponent((t_object*)dv); }
} // namespace

// Registers the maker as a plain function, so the code that creates views needs no knowledge of
// this component's class. It has to run before the first view is wanted.
void installDataViewComponent() { setViewFactory(make_component); }

} // namespace kel::dataview
