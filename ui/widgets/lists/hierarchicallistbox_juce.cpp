// The hierarchical list box: row arithmetic over the model's sections, painting of
// headers and items, clicks on headers, and selection moves that follow the sections.
#include "ui/widgets/lists/kel_hierarchicallistbox.h"
#include "ui/view/kel_uievent.h"

#include "patcher/jpatcher.h"
#include "prefs/kel_translation.h"

namespace {

// Falls back to a fixed font name when the lookup gives no symbol or an empty name, so the default
// header and item fonts are not built from an empty string.
juce::String system_font_name() {
    t_symbol* s = systemfontsym();
    return juce::String::fromUTF8(s && s->s_name[0] ? s->s_name : "DejaVu Sans");
}

constexpr int kTextX = 26;       // header text, after the triangle
constexpr int kItemTextX = 36;   // item names, after the icon
// Measured from the left edge of the header row, boundary included: a click at x 17 falls in the
// zone, one at x 18 does not.
constexpr int kTriangleZone = 17;

} // namespace

// ---- model defaults ----

bool HierarchicalListBoxModel::sectionShowsMoreOrLess(void* section) {
    // A default count of 0 means no limit. With a limit of 5, a section of 5 rows gets no label
    // because nothing is held back, while a section of 6 does.
    int shown = getSectionDefaultShowingItemCount(section);
    return shown != 0 && shown < getNumRowsForSection(section);
}

juce::String HierarchicalListBoxModel::getSectionHeaderShowMoreText(void* section) {
    // The label names what the next click will do, not the present state.
    return juce::String::fromUTF8(str_tr(sectionShowsAll(section) ? "Show Less" : "Show More"));
}

juce::Font HierarchicalListBoxModel::getSectionHeaderFont(void*) {
    return juce::Font(system_font_name(), 13.0f, juce::Font::bold);
}

juce::Font HierarchicalListBoxModel::getSectionItemFont(void*, int) {
    return juce::Font(system_font_name(), 13.0f, juce::Font::plain);
}

void HierarchicalListBoxModel::getSectionItem(void*, int, juce::Image& icon, juce::Image*, juce::String& name,
                                              juce::String& description) {
    icon = juce::Image();
    name = {};
    description = {};
}

void HierarchicalListBoxModel::drawDisclosureTriangle(void* section, juce::Graphics& g, int, int height, bool open,
                                                      bool selected, bool) {
    float cy = (float)height / 2.0f;
    juce::Path p;
    // An open section points down and a closed one points right, both centred on the row height.
    // In a row 20 high the open triangle runs from y 6 to y 14.
    if (open)
        p.addTriangle(9.0f, cy - 4.0f, 13.5f, cy + 4.0f, 18.0f, cy - 4.0f);
    else
        p.addTriangle(10.0f, cy - 4.5f, 17.0f, cy, 10.0f, cy + 4.5f);
    g.setColour(getSectionHeaderTextColour(section, selected));
    g.fillPath(p);
}

void HierarchicalListBoxModel::drawMoreOrLess(void* section, juce::Graphics& g, int width, int height) {
    juce::String text = getSectionHeaderShowMoreText(section);
    // Measures with the font already set on the graphics context, so the caller must set the
    // header font first, as paintListBoxItem does. With a width of 200 and a label 60 wide the
    // text starts at 135 and stops 5 pixels short of the right edge.
    int w = g.getCurrentFont().getStringWidth(text);
    g.drawText(text, width - w - 5, 0, w + 5, height, juce::Justification::centredLeft, false);
}

juce::Colour HierarchicalListBoxModel::getSectionItemBackgroundColour(void*, int row, bool selected) {
    if (selected) return juce::Colours::lightblue;
    // The row number counts within its section, so the stripes start again with whitesmoke at the
    // top of each section.
    return (row & 1) ? juce::Colours::white : juce::Colours::whitesmoke;
}

// ---- the list box ----

HierarchicalListBox::HierarchicalListBox(const juce::String& name, HierarchicalListBoxModel* model)
    : juce::ListBox(name, nullptr), model_(model) {
    // The list is its own toolkit model, set once that base is built.
    setModel(this);
    // One height serves headers and items alike, because the toolkit list uses a single row
    // height. Without a model the toolkit's default height stays.
    if (model_) setRowHeight(model_->getRowHeight());
}

HierarchicalListBox::~HierarchicalListBox() = default;

// Counts the list rows a section takes up in its present state. The total and both row mappings
// are built on this count, so a new display rule belongs here or they would disagree. With a
// visible header, 12 rows and a limit of 5, the result is 6; showing all gives 13, and closed
// gives 1.
int HierarchicalListBox::sectionRowCount(void* section) {
    HierarchicalListBoxModel* m = getModel();
    if (!m) return 0;
    int header = m->isSectionHeaderVisible(section) ? 1 : 0;
    if (!m->isSectionOpen(section)) return header;
    int rows = m->getNumRowsForSection(section);
    int shown = m->getSectionDefaultShowingItemCount(section);
    if (shown != 0 && !m->sectionShowsAll(section) && rows >= shown) rows = shown;
    return header + rows;
}

// Nothing is cached: the total is worked out from the model on each call. The toolkit still has to
// be told to ask again, which changed() does.
int HierarchicalListBox::getNumRows() {
    HierarchicalListBoxModel* m = getModel();
    if (!m) return 0;
    int total = 0;
    for (int i = 0, n = m->getNumSections(); i < n; ++i) total += sectionRowCount(m->getSectionAtIndex(i));
    return total;
}

// Walks the sections, keeping the list row where each one starts. With two open sections of 3 and
// 4 rows, both with headers, row 4 is the second header and row 6 is row 1 of that section. A
// header yields rowInSection -1. A row outside the list, such as -1 for no selection, leaves the
// section null and rowInSection untouched, so callers initialise it and test the section first.
void HierarchicalListBox::rowToSectionAndRow(int row, void** section, int& rowInSection, bool& isHeader) {
    *section = nullptr;
    isHeader = false;
    HierarchicalListBoxModel* m = getModel();
    if (!m) return;
    int start = 0;
    for (int i = 0, n = m->getNumSections(); i < n; ++i) {
        void* s = m->getSectionAtIndex(i);
        int count = sectionRowCount(s);
        if (row >= start && row < start + count) {
            bool header = m->isSectionHeaderVisible(s);
            *section = s;
            isHeader = header && row == start;
            rowInSection = row - start - (header ? 1 : 0);
            return;
        }
        start += count;
    }
}

// The inverse of rowToSectionAndRow. Passing -1 for a section with a visible header gives the
// header's own row. A section that the model does not list gives 0.
void HierarchicalListBox::sectionAndRowToRow(void* section, int rowInSection, int& row) {
    row = 0;
    HierarchicalListBoxModel* m = getModel();
    if (!m) return;
    int start = 0;
    for (int i = 0, n = m->getNumSections(); i < n; ++i) {
        void* s = m->getSectionAtIndex(i);
        if (s == section) {
            row = start + (m->isSectionHeaderVisible(s) ? 1 : 0) + rowInSection;
            return;
        }
        start += sectionRowCount(s);
    }
}

// The argument is not used: opening or closing one section moves the rows of those after it, so
// the whole list is refreshed. The repaint is needed as well as the recount, since headers can
// look different while the number of rows stays the same.
void HierarchicalListBox::changed(void*) {
    updateContent();
    repaint();
}

void HierarchicalListBox::toggleHeaderOpen(void* section) {
    HierarchicalListBoxModel* m = getModel();
    if (!m) return;
    // The state is set first, then the model is notified, then the list is refreshed. The callback
    // therefore sees the new state, and the recount in changed() uses it.
    m->sectionSetOpen(section, !m->isSectionOpen(section));
    m->sectionOpeningChanged(section);
    changed(section);
}

// Notifies and refreshes even when the section is already in the requested state.
void HierarchicalListBox::setHeaderOpen(void* section, bool open) {
    HierarchicalListBoxModel* m = getModel();
    if (!m) return;
    m->sectionSetOpen(section, open);
    m->sectionOpeningChanged(section);
    changed(section);
}

void HierarchicalListBox::toggleMoreOrLess(void* section) {
    HierarchicalListBoxModel* m = getModel();
    if (!m) return;
    m->sectionSetShowsAll(section, !m->sectionShowsAll(section));
    m->sectionShowingAllChanged(section);
    changed(section);
}

void HierarchicalListBox::scrollToSectionHeader(void* section) {
    HierarchicalListBoxModel* m = getModel();
    int n = getNumRows(), s = getNumRowsOnScreen();
    // When all rows fit on screen there is nothing to scroll. Leaving here also keeps n - s above
    // zero for the division below.
    if (!m || n <= s) {
        setVerticalPosition(0);
        return;
    }
    int target = 0;
    sectionAndRowToRow(section, m->isSectionHeaderVisible(section) ? -1 : 0, target);
    // The toolkit takes a proportion of the scrollable range, not a row. With 50 rows, 10 of them
    // on screen, and target 20, the value is 20 / 40 = 0.5, which brings row 20 to the top.
    setVerticalPosition((double)target / (double)(n - s));
}

void HierarchicalListBox::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) {
    HierarchicalListBoxModel* m = getModel();
    void* section = nullptr;
    int r = 0;
    bool header = false;
    rowToSectionAndRow(row, &section, r, header);
    if (!m || !section) return;
    if (header) {
        // The model may paint the whole header itself; returning true skips all the default
        // drawing below.
        if (m->paintSectionHeader(section, g, width, height, selected)) return;
        g.fillAll(m->getSectionHeaderBackgroundColour(section, selected && m->sectionHeaderIsSelectable(section)));
        bool open = m->isSectionOpen(section);
        m->drawDisclosureTriangle(section, g, width, height, open, selected, false);
        juce::Font font = m->getSectionHeaderFont(section);
        // Font and colour are set after the triangle, because the default triangle drawing changes
        // the current colour. drawMoreOrLess later relies on both.
        g.setFont(font);
        g.setColour(m->getSectionHeaderTextColour(section, selected));
        juce::String text = m->getSectionHeaderName(section);
        if (m->getSectionHeaderShowItemCount(section))
            text << " (" << juce::String(m->getNumRowsForSection(section)) << ")";
        g.drawText(text, kTextX, 0, width - kTextX, height, juce::Justification::centredLeft, true);
        if (open && m->sectionShowsMoreOrLess(section)) {
            int more = font.getStringWidth(m->getSectionHeaderShowMoreText(section));
            // The label gives way to the header text. In a row 200 wide with text 80 wide, 94
            // pixels remain, so a label of 93 is drawn and one of 94 is left out.
            if (more < width - kTextX - font.getStringWidth(text)) m->drawMoreOrLess(section, g, width, height);
        }
        return;
    }
    if (m->paintSectionRowItem(section, r, g, width, height, selected)) return;
    g.fillAll(m->getSectionItemBackgroundColour(section, r, selected));
    juce::Font font = m->getSectionItemFont(section, r);
    g.setColour(m->getSectionItemTextColour(section, r, selected));
    juce::Image icon;
    juce::String name, description;
    m->getSectionItem(section, r, icon, nullptr, name, description);
    if (icon.isValid()) g.drawImageAt(icon, 16, 4);
    juce::Font bold = font.boldened();
    g.setFont(bold);
    g.drawText(name, kItemTextX, 0, width - kItemTextX, height, juce::Justification::centredLeft, true);
    if (description.isNotEmpty()) {
        // The name is drawn in bold, so its width must be measured in bold too; the plain font
        // could place the description on top of it.
        int x = kItemTextX + bold.getStringWidth(name);
        g.setFont(font);
        g.drawText(" " + description, x, 0, width - x, height, juce::Justification::centredLeft, true);
    }
}

void HierarchicalListBox::listBoxItemClicked(int row, const juce::MouseEvent& e) {
    HierarchicalListBoxModel* m = getModel();
    void* section = nullptr;
    int r = 0;
    bool header = false;
    rowToSectionAndRow(row, &section, r, header);
    if (!m || !section) return;
    if (!header) {
        m->sectionItemClicked(section, r, e);
        return;
    }
    // The model sees the click first, and returning true suppresses both toggles.
    if (m->sectionHeaderClicked(section, e)) return;
    if (e.x <= kTriangleZone)
        toggleHeaderOpen(section);
    else if (m->sectionShowsMoreOrLess(section))
        toggleMoreOrLess(section);
}

void HierarchicalListBox::listBoxItemDoubleClicked(int row, const juce::MouseEvent& e) {
    HierarchicalListBoxModel* m = getModel();
    void* section = nullptr;
    int r = 0;
    bool header = false;
    rowToSectionAndRow(row, &section, r, header);
    if (!m || !section) return;
    if (header)
        toggleHeaderOpen(section);
    else
        m->sectionItemDoubleClicked(section, r, e);
}

juce::Component* HierarchicalListBox::refreshComponentForRow(int row, bool selected, juce::Component* existing) {
    HierarchicalListBoxModel* m = getModel();
    void* section = nullptr;
    int r = 0;
    bool header = false;
    rowToSectionAndRow(row, &section, r, header);
    // The toolkit hands over ownership of the existing component. Header rows carry none, so one
    // left from an earlier use of the row is deleted here; for item rows the duty passes to the
    // model.
    if (!m || !section || header) {
        delete existing;
        return nullptr;
    }
    return m->refreshComponentForSectionRow(section, r, selected, existing);
}

void HierarchicalListBox::selectedRowsChanged(int lastRowSelected) {
    HierarchicalListBoxModel* m = getModel();
    void* section = nullptr;
    int r = 0;
    bool header = false;
    rowToSectionAndRow(lastRowSelected, &section, r, header);
    // Headers and an emptied selection are not reported to the model.
    if (m && section && !header) m->selectedRowsChangedInSection(section, r);
}

void HierarchicalListBox::deleteKeyPressed(int row) {
    HierarchicalListBoxModel* m = getModel();
    void* section = nullptr;
    int r = 0;
    bool header = false;
    rowToSectionAndRow(row, &section, r, header);
    // The model is called even without a valid row: it gets a null section with 0 then, and -1 as
    // the row for a header. It must test the section before using it. The return key follows the
    // same scheme.
    if (m) m->deleteKeyPressed(section, section ? (header ? -1 : r) : 0);
}

void HierarchicalListBox::returnKeyPressed(int row) {
    KEL_UI_EVENT(Key);
    HierarchicalListBoxModel* m = getModel();
    void* section = nullptr;
    int r = 0;
    bool header = false;
    rowToSectionAndRow(row, &section, r, header);
    if (m) m->returnKeyPressed(section, section ? (header ? -1 : r) : 0);
}

bool HierarchicalListBox::otherKeyPressed(const juce::KeyPress& key, int row) {
    // Up and down are taken before the model sees them, so that the selection steps over headers
    // that cannot be selected.
    if (key.getKeyCode() == juce::KeyPress::upKey) {
        selectPrevious();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::downKey) {
        selectNext();
        return true;
    }
    HierarchicalListBoxModel* m = getModel();
    return m && m->otherKeyPressed(key, row);
}

bool HierarchicalListBox::selectable(int row) {
    void* section = nullptr;
    int r = 0;
    bool header = false;
    rowToSectionAndRow(row, &section, r, header);
    if (!section) return false;
    // A section is found only when there is a model, so getModel() cannot be null here.
    return !header || getModel()->sectionHeaderIsSelectable(section);
}

void HierarchicalListBox::selectNext() {
    HierarchicalListBoxModel* m = getModel();
    int n = getNumRows();
    if (!m || n == 0) return;
    // With nothing selected this is -1, so the search begins at row 0.
    const int start = getSelectedRow(0);
    int row = start;
    bool wrapped = false;
    for (;;) {
        ++row;
        if (row >= n) {
            if (!m->getSelectionIsCircular()) return;
            // A selectable top is an extra stop between the last row and the first: the selection
            // is cleared and the model is told, instead of wrapping to row 0.
            if (m->getTopIsSelectable()) {
                deselectAllRows();
                m->topWasSelected();
                return;
            }
            // Passing the end twice means no row can be selected. Without this test the loop would
            // not end when start is -1, as row never equals it.
            if (wrapped) return;
            wrapped = true;
            row = 0;
        }
        if (row == start) return;
        if (selectable(row)) {
            selectRow(row, false, true);
            return;
        }
    }
}

void HierarchicalListBox::selectPrevious() {
    HierarchicalListBoxModel* m = getModel();
    int n = getNumRows();
    if (!m || n == 0) return;
    const int start = getSelectedRow(0);
    if (start < 0 && !m->getSelectionIsCircular()) return;
    // With nothing selected the search starts just past the end, so the last row is tried first.
    int row = start < 0 ? n : start;
    bool wrapped = false;
    for (;;) {
        --row;
        // A first row that cannot be selected, such as a plain header, counts as being above the
        // list. Unlike in selectNext, the selectable top is reached here even when the selection
        // is not circular.
        if (row < 0 || (row == 0 && !selectable(0))) {
            if (m->getTopIsSelectable()) {
                deselectAllRows();
                m->topWasSelected();
                return;
            }
            if (wrapped || !m->getSelectionIsCircular()) return;
            wrapped = true;
            row = n;
            continue;
        }
        if (row == start) return;
        if (selectable(row)) {
            selectRow(row, false, true);
            return;
        }
    }
}

const juce::SparseSet<int>& HierarchicalListBox::transformRows(const juce::SparseSet<int>& rows, void** section) {
    // One set is shared by all calls, so the returned reference holds its contents only until the
    // next call. getDragSourceDescription copies it for that reason.
    static juce::SparseSet<int> scratch;
    scratch.clear();
    *section = nullptr;
    for (int i = 0, n = rows.getNumRanges(); i < n; ++i) {
        juce::Range<int> range = rows.getRange(i);
        void* s = nullptr;
        int r = 0;
        bool header = false;
        rowToSectionAndRow(range.getStart(), &s, r, header);
        scratch.addRange({r, r + range.getLength()});
        *section = s;
    }
    return scratch;
}

juce::var HierarchicalListBox::getDragSourceDescription(const juce::SparseSet<int>& rows) {
    HierarchicalListBoxModel* m = getModel();
    if (!m) return {};
    void* section = nullptr;
    juce::SparseSet<int> copy = transformRows(rows, &section);
    juce::String text = m->getSectionDragSourceDescription(section, copy);
    // An empty text becomes a void value, which the toolkit takes to mean that nothing is to be
    // dragged.
    return text.isEmpty() ? juce::var() : juce::var(text);
}
