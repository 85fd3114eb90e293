// The sectioned table list box over a fake section model: flat rows to (section, row)
// and back, closed and cut-short sections, the show-more texts, header rows, arrow keys
// that never land on a header, Delete with nothing selected, selections split by section.
#if defined(JUCE_STANDALONE_APPLICATION)
#include "ui/widgets/dataview/kel_hierarchicallistbox.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace keltest {
void toolkit();
}

namespace {

// The tests fill this by position, so the order of the fields matters: {"a", true, true, false,
// 12, 5} has a visible header, is open, does not show all, and shows 5 of its 12 rows.
struct Section {
    std::string name;
    bool header = true, open = true, showsAll = false;
    // A showing of 0 means that the section is not cut short.
    int rows = 0, showing = 0;
};

// The model hands out pointers to its own Section entries as the opaque section handles and writes
// most notifications to a log as short texts. A test compares the log to see which calls arrived,
// in which order and with which section and row.
struct FakeSections : HierarchicalTableListBoxModel {
    // The handles point into this vector, so it must not grow or shrink while the box or a test
    // still uses them.
    std::vector<Section> sections;
    std::vector<std::string> log;
    bool ignoreKeys = false;
    bool logComponents = false;  // the toolkit asks for every visible cell on each update

    // A void pointer carries no type: the cast holds only for pointers that came from sections or
    // from another Section.
    Section& S(void* s) { return *static_cast<Section*>(s); }
    // Row 1 of a reads "a 1", and a header, whose row is -1, reads "a -1".
    std::string at(void* s, int row) { return S(s).name + " " + std::to_string(row); }
    // Taking the log also empties it, so each check sees just what happened since the last one.
    std::vector<std::string> take() { return std::exchange(log, {}); }

    int getNumSections() override { return (int)sections.size(); }
    void* getSectionAtIndex(int i) override { return &sections[(size_t)i]; }
    bool isSectionOpen(void* s) override { return S(s).open; }
    // The setter does not log. An "opening" entry therefore proves that the box sent its
    // notification, not merely that the state changed.
    void sectionSetOpen(void* s, bool o) override { S(s).open = o; }
    bool sectionShowsAll(void* s) override { return S(s).showsAll; }
    void sectionSetShowsAll(void* s, bool a) override { S(s).showsAll = a; }
    bool isSectionHeaderVisible(void* s) override { return S(s).header; }
    bool sectionHeaderDrawsGradient(void*) override { return false; }
    int getNumRowsForSection(void* s) override { return S(s).rows; }
    juce::String getSectionHeaderName(void* s) override { return S(s).name; }
    int getSectionDefaultShowingItemCount(void* s) override { return S(s).showing; }
    juce::Image getSectionHeaderIcon(void*) override { return {}; }
    juce::Font getSectionHeaderFont(void*) override { return juce::Font(15.0f); }
    void paintSectionCell(juce::Graphics&, void* s, int row, int col, int, int, bool) override {
        log.push_back("cell " + at(s, row) + " c" + std::to_string(col));
    }
    void paintSectionRowBackground(juce::Graphics&, void* s, int row, int, int, bool) override {
        log.push_back("rowbg " + at(s, row));
    }
    juce::Component* refreshComponentForSectionCell(void* s, int row, int col, bool, juce::Component* e) override {
        if (logComponents) log.push_back("component " + at(s, row) + " c" + std::to_string(col));
        // The component is returned as it came in. A null stays null, so a test can tell whether
        // the box passed on an old component.
        return e;
    }
    void sectionOpeningChanged(void* s) override { log.push_back("opening " + S(s).name); }
    void sectionShowsAllChanged(void* s) override { log.push_back("showsall " + S(s).name); }
    void sectionCellClicked(void* s, int row, int col, const juce::MouseEvent&) override {
        log.push_back("click " + at(s, row) + " c" + std::to_string(col));
    }
    void sectionCellDoubleClicked(void* s, int row, int, const juce::MouseEvent&) override {
        log.push_back("double " + at(s, row));
    }
    void backgroundClicked(const juce::MouseEvent&) override { log.push_back("background"); }
    void sortOrderChanged(int col, bool fwd) override { log.push_back("sort " + std::to_string(col) + " " + std::to_string(fwd)); }
    juce::String getSectionCellTooltip(void* s, int row, int) override { return at(s, row); }
    juce::var getSectionDragSourceDescription(void* s, const juce::SparseSet<int>& rows) override {
        // Section name and number of rows, so "b 2" shows both which section was chosen and how
        // many of its rows.
        return juce::String(S(s).name + " " + std::to_string(rows.size()));
    }
    void mouseEnteredSectionCell(void* s, int row, int, const juce::MouseEvent&) override { log.push_back("enter " + at(s, row)); }
    void mouseExitedSectionCell(void* s, int row, int, const juce::MouseEvent&) override { log.push_back("exit " + at(s, row)); }
    void mouseMovedInSectionCell(void* s, int row, int, const juce::MouseEvent&) override { log.push_back("move " + at(s, row)); }
    void paintBackground(juce::Graphics&, int, int y, int, int h) override {
        log.push_back("background " + std::to_string(y) + " " + std::to_string(h));
    }
    void returnKeyPressedInSection(void* s, int row) override { log.push_back("return " + at(s, row)); }
    void deleteKeyPressedInSection(void* s, int row) override { log.push_back("delete " + at(s, row)); }
    bool otherKeyPressedInSection(const juce::KeyPress& k, void* s, int row) override {
        log.push_back("key " + k.getTextDescription().toStdString() + " " + at(s, row));
        // True reports the key as used, which the tests then see as the result of keyPressed.
        return true;
    }
    bool keyPressedWhenNothingSelected(const juce::KeyPress& k) override {
        log.push_back("nothing " + std::to_string(k.getKeyCode()));
        return true;
    }
    bool ignoreAllKeyPresses() override { return ignoreKeys; }
    juce::Colour getSectionHeaderBackgroundColour(void*, bool) override { return juce::Colours::grey; }
    juce::Colour getSectionHeaderTextColour(void*, bool) override { return juce::Colours::black; }
    juce::Colour getSectionItemBackgroundColour(void*, int, bool) override { return juce::Colours::white; }
    void getSectionHeaderOutline(bool& t, bool& b) override { t = b = false; }
    juce::Colour getSectionHeaderOutlineColour(void*, bool) override { return juce::Colours::black; }
    void selectedRowsChangedInSection(void* s, int row) override { log.push_back("selected " + at(s, row)); }
    void allRowsUnselected() override { log.push_back("unselected"); }
    // The width depends on the row count, so each section asks for a different one and the box's
    // choice among them can be seen.
    int getColumnAutoSizeWidthForSection(void* s, int) override { return S(s).rows * 10; }
};

struct SectionListBoxTest : ::testing::Test {
    void SetUp() override { keltest::toolkit(); }
    // The model is declared before the box, which keeps a pointer to it, so the box is destroyed
    // first.
    FakeSections m;
    std::unique_ptr<HierarchicalTableListBox> box;
    void make(std::vector<Section> s) {
        // The sections have to be in place before the box is built and asked for its rows; moving
        // them in later would leave it with stale handles.
        m.sections = std::move(s);
        box = std::make_unique<HierarchicalTableListBox>("", &m);
        // The ids 1 and 2 are what later calls pass as column numbers; they are not positions.
        box->getHeader().addColumn("one", 1, 60);
        box->getHeader().addColumn("two", 2, 60);
        box->setBounds(0, 0, 200, 400);
        // Makes the box read the row count again now that columns and size are set.
        box->updateContent();
    }
    std::string mapped(int row) {
        void* s = nullptr;
        // The null section and the 99 are marks: a flat row outside the list must leave both
        // untouched, which gives "none 99".
        int r = 99;
        bool header = false;
        box->rowToSectionAndRow(row, &s, r, header);
        if (!s) return "none " + std::to_string(r);
        return m.S(s).name + " " + std::to_string(r) + (header ? " header" : "");
    }
};

TEST_F(SectionListBoxTest, FlatRowsMapToSectionsAndBack) {
    // a: header, 3 rows; b: closed with header; c: closed without header; d: no header, 2 rows.
    make({{"a", true, true, false, 3}, {"b", true, false, false, 4}, {"c", false, false, false, 5},
          {"d", false, true, false, 2}});
    // The header and three rows of a are flat rows 0 to 3, the header of closed b is 4, c adds
    // nothing, and d without a header has 5 and 6.
    EXPECT_EQ(box->getNumRows(), 4 + 1 + 0 + 2);
    struct { int row; const char* want; } rows[] = {{0, "a -1 header"}, {1, "a 0"}, {3, "a 2"}, {4, "b -1 header"},
                                                    {5, "d 0"}, {6, "d 1"}, {7, "none 99"}, {-1, "none 99"}};
    for (auto& r : rows) EXPECT_EQ(mapped(r.row), r.want) << r.row;
    // A closed section gives -1 for its items and also for its header, although b's header does
    // occupy flat row 4.
    struct { int section, row, flat; } back[] = {{0, -1, 0}, {0, 2, 3}, {1, 0, -1}, {1, -1, -1}, {2, 0, -1}, {3, 1, 6}};
    for (auto& b : back) {
        // The starting 42 is no expected answer, so a result that was not written would show.
        int flat = 42;
        box->sectionAndRowToRow(&m.sections[(size_t)b.section], b.row, flat);
        EXPECT_EQ(flat, b.flat) << b.section << " " << b.row;
    }
    int flat = 42;
    Section stranger{"x"};
    box->sectionAndRowToRow(&stranger, 1, flat);
    // A section that is not in the model gives 0, unlike the -1 of a closed one.
    EXPECT_EQ(flat, 0);
    EXPECT_EQ(box->sectionRowCount(&m.sections[1]), 1);
    EXPECT_EQ(box->sectionRowCount(&m.sections[2]), 0);
    // Selecting into a closed section does nothing.
    box->selectRowInSection(&m.sections[1], 0, true, true);
    // Nothing was selected before, so a count of zero shows that the call left the selection
    // alone.
    EXPECT_EQ(box->getNumSelectedRows(), 0);
    box->selectRowInSection(&m.sections[3], 1, true, true);
    // d starts at flat row 5 with no header, so its row 1 is 6.
    EXPECT_EQ(box->getSelectedRow(), 6);
    EXPECT_TRUE(box->isRowSelectedInSection(&m.sections[3], 1));
    // The row is selected at this point, so flipping it takes the selection away.
    box->flipRowSelectionInSection(&m.sections[3], 1);
    EXPECT_FALSE(box->isRowSelectedInSection(&m.sections[3], 1));
    // The sections ask for 30, 40, 50 and 20. The largest wins, though it comes from c, which is
    // closed and has no header.
    EXPECT_EQ(box->getColumnAutoSizeWidth(1), 50);
}

TEST_F(SectionListBoxTest, ShowMoreCutsASectionShortUntilClicked) {
    // a shows 5 of 12 rows, which leaves 7 for the link's text; b has no limit.
    make({{"a", true, true, false, 12, 5}, {"b", true, true, false, 3, 0}});
    void* a = &m.sections[0];
    void* b = &m.sections[1];
    EXPECT_EQ(box->sectionRowCount(a), 1 + 5);
    EXPECT_TRUE(m.sectionShowsMoreOrLess(a));
    EXPECT_EQ(m.getSectionHeaderShowMoreText(a), "Show 7 More");
    // A showing count of 0 shows every row and no link.
    EXPECT_EQ(box->sectionRowCount(b), 1 + 3);
    EXPECT_FALSE(m.sectionShowsMoreOrLess(b));
    // The text is still built for a section without a link, so sectionShowsMoreOrLess is what
    // tells whether there is one.
    EXPECT_EQ(m.getSectionHeaderShowMoreText(b), "Show 0 More");

    // A press on the link of the header component toggles the section to show all.
    auto* header = dynamic_cast<HTLBSectionHeaderComponent*>(box->refreshComponentForCell(0, 1, false, nullptr));
    // The cast gives null for any other kind of component, and the lines below use the pointer at
    // once.
    ASSERT_NE(header, nullptr);
    header->setBounds(0, 0, 200, 20);
    EXPECT_EQ(header->getWidth(), box->getWidth());
    juce::Image img(juce::Image::ARGB, 200, 20, true);
    juce::Graphics g(img);
    // Painting into an image comes before showMoreX is read, so the place of the link is known
    // without a window.
    header->paint(g);
    EXPECT_GT(header->showMoreX, 100);
    // Drops what building and painting logged, so the presses start with an empty log.
    m.take();
    const juce::ModifierKeys none;
    auto press = [&](float x) {
        juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), {x, 10}, none, 0, 0, 0, 0, 0, header,
                           header, juce::Time::getCurrentTime(), {x, 10}, juce::Time::getCurrentTime(), 1, false);
        // Just the press is sent, with no release: the header acts on mouse down.
        header->mouseDown(e);
    };
    // At 60 the press lies between the triangle, hit below at 12, and the link, which starts
    // beyond 100.
    press(60);  // on the title: nothing
    EXPECT_TRUE(m.take().empty());
    press((float)header->showMoreX + 3);
    EXPECT_EQ(m.take(), std::vector<std::string>{"showsall a"});
    // One header and all 12 rows; b adds its header and 3 rows, which makes 17 in the whole list.
    EXPECT_EQ(box->sectionRowCount(a), 13);
    EXPECT_EQ(box->getNumRows(), 13 + 4);
    EXPECT_EQ(m.getSectionHeaderShowMoreText(a), "Show First 5 Results");
    press(12);  // the triangle closes it
    EXPECT_EQ(m.take(), std::vector<std::string>{"opening a"});
    // Closing leaves the header alone, whatever the section showed before.
    EXPECT_EQ(box->sectionRowCount(a), 1);
    // The component was made by the direct call with a null to reuse and was not handed to the
    // table, so the test deletes it.
    delete header;
}

TEST_F(SectionListBoxTest, HeaderRowsTakeNoCellRequests) {
    make({{"a", true, true, false, 2}});
    // Only the first visible column of a header row gets a component.
    juce::Component* first = box->refreshComponentForCell(0, 1, false, nullptr);
    EXPECT_NE(dynamic_cast<HTLBSectionHeaderComponent*>(first), nullptr);
    // The header component stands in the first visible column, so column 2 gets none while column
    // 1 is visible.
    EXPECT_EQ(box->refreshComponentForCell(0, 2, false, nullptr), nullptr);
    delete first;
    // With column 1 hidden, column 2 becomes the first visible one and must carry the header.
    box->getHeader().setColumnVisible(1, false);
    first = box->refreshComponentForCell(0, 2, false, nullptr);
    EXPECT_NE(dynamic_cast<HTLBSectionHeaderComponent*>(first), nullptr);
    // An item row hands a former header component back deleted, not to the model.
    m.take();
    m.logComponents = true;
    // The box deletes the old header component here, so first must not be used or deleted after
    // this call. The model is given null and returns it; had it received the old component, that
    // would have come back instead.
    EXPECT_EQ(box->refreshComponentForCell(1, 2, false, first), nullptr);
    EXPECT_EQ(m.take(), std::vector<std::string>{"component a 0 c2"});
    // Off again, so that the checks below see just the calls they make.
    m.logComponents = false;

    juce::Image img(juce::Image::ARGB, 10, 10, true);
    juce::Graphics g(img);
    // One event at the origin serves for all calls, since row and column are passed as arguments
    // of their own.
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0, 0, 0, box.get(),
                             box.get(), juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
    // Flat row 0 is a's header. The fake would log each of these calls if it were passed on, so
    // the empty log below covers painting, clicks and mouse movement together.
    box->paintCell(g, 0, 1, 10, 10, false);
    box->paintRowBackground(g, 0, 10, 10, false);
    box->cellClicked(0, 1, e);
    box->cellDoubleClicked(0, 1, e);
    box->mouseEnteredCell(0, 1, e);
    box->mouseExitedCell(0, 1, e);
    box->mouseMovedInCell(0, 1, e);
    // The tooltip call does not log, so its answer is checked: passed on to the model, it would
    // have been "a -1".
    EXPECT_EQ(box->getCellTooltip(0, 1), "");
    EXPECT_TRUE(m.take().empty());
    // Flat row 2 is item 1, since the header takes row 0.
    box->paintCell(g, 2, 1, 10, 10, false);
    box->cellClicked(2, 2, e);
    box->mouseEnteredCell(2, 1, e);
    EXPECT_EQ(box->getCellTooltip(2, 1), "a 1");
    EXPECT_EQ(m.take(), (std::vector<std::string>{"cell a 1 c1", "click a 1 c2", "enter a 1"}));
}

TEST_F(SectionListBoxTest, ArrowKeysPassOverHeadersAndStopAtTheEnds) {
    // Flat rows: a's header 0, its items 1 and 2, b's header 3, its item 4, and the header of
    // closed c 5.
    make({{"a", true, true, false, 2}, {"b", true, true, false, 1}, {"c", true, false, false, 3}});
    using K = juce::KeyPress;
    // Nothing selected: Down selects the first item row, past the header.
    EXPECT_TRUE(box->keyPressed(K(K::downKey)));
    EXPECT_EQ(box->getSelectedRow(), 1);
    EXPECT_TRUE(box->keyPressed(K(K::downKey)));
    // The second press went from 1 to 2; this one goes from 2 to 4.
    EXPECT_TRUE(box->keyPressed(K(K::downKey)));
    EXPECT_EQ(box->getSelectedRow(), 4);  // b's header (row 3) passed over
    // The last selectable row: Down does nothing (c is closed; its header is not selectable).
    EXPECT_TRUE(box->keyPressed(K(K::downKey)));
    // The key still counts as used at the end of the list, though the selection stays where it is.
    EXPECT_EQ(box->getSelectedRow(), 4);
    EXPECT_TRUE(box->keyPressed(K(K::upKey)));
    // Going up skips the header as well: from 4 to 2, then to 1.
    EXPECT_TRUE(box->keyPressed(K(K::upKey)));
    EXPECT_EQ(box->getSelectedRow(), 1);
    // The first item row under the first header is the top.
    EXPECT_TRUE(box->keyPressed(K(K::upKey)));
    EXPECT_EQ(box->getSelectedRow(), 1);
    // Wrapping goes round to the last selectable row.
    m.selectionWraps = true;
    box->selectPrevious();
    // The last flat row is 5, c's header, so wrapping has to step back over it to 4.
    EXPECT_EQ(box->getSelectedRow(), 4);
    m.selectionWraps = false;
    box->deselectAllRows();
    // With nothing selected there is no row to go back from, so the selection stays empty, unlike
    // with the Down key at the start.
    box->selectPrevious();
    EXPECT_EQ(box->getNumSelectedRows(), 0);
    // Leaving at the top hands the selection on.
    box->selectRow(1);
    m.selectionLeavesAtTop = true;
    // Drops the entry from selecting row 1, so the single "unselected" below belongs to the move
    // off the top.
    m.take();
    box->selectPrevious();
    EXPECT_EQ(box->getNumSelectedRows(), 0);
    EXPECT_EQ(m.take(), std::vector<std::string>{"unselected"});
}

TEST_F(SectionListBoxTest, KeysReachTheSectionModel) {
    make({{"a", true, true, false, 2}});
    using K = juce::KeyPress;
    // Delete with nothing selected arrives as the toolkit's delete key.
    EXPECT_TRUE(box->keyPressed(K(K::deleteKey)));
    // The entry holds the key code, so it shows that Delete was not turned into some other key on
    // its way.
    EXPECT_EQ(m.take(), std::vector<std::string>{"nothing " + std::to_string(K::deleteKey)});
    EXPECT_TRUE(box->keyPressed(K('x')));
    EXPECT_EQ(m.take(), std::vector<std::string>{"nothing " + std::to_string((int)'x')});
    box->selectRow(2);
    // Selecting the row logs an entry of its own, which is cleared before the keys are tried.
    m.take();
    EXPECT_TRUE(box->keyPressed(K(K::returnKey)));
    EXPECT_TRUE(box->keyPressed(K(K::deleteKey)));
    EXPECT_TRUE(box->keyPressed(K('x')));
    // Flat row 2 is item 1 of a. Return and Delete have calls of their own, and other keys share
    // one; the X is a capital because the key's text description is.
    EXPECT_EQ(m.take(), (std::vector<std::string>{"return a 1", "delete a 1", "key X a 1"}));
    m.ignoreKeys = true;
    // False leaves the key unused, so the toolkit can offer it to the parent component. The arrow
    // keys are given up as well, and the model hears nothing.
    EXPECT_FALSE(box->keyPressed(K(K::returnKey)));
    EXPECT_FALSE(box->keyPressed(K(K::downKey)));
    EXPECT_TRUE(m.take().empty());
    // Return on a header row still reaches the section, as row -1.
    box->returnKeyPressed(0);
    // Called directly with flat row 0, which the arrow keys would not select.
    EXPECT_EQ(m.take(), std::vector<std::string>{"return a -1"});
}

TEST_F(SectionListBoxTest, SelectionsAcrossAHeaderSplitBySection) {
    make({{"a", true, true, false, 3}, {"b", true, true, false, 4}});
    // Without this the list would hold one selected row at a time, and a range could not cross the
    // header.
    box->setMultipleSelectionEnabled(true);
    // Rows a1, a2, b's header, b0, b1: one flat range.
    box->selectRangeOfRows(2, 6);
    auto split = box->splitRowsBySection(box->getSelectedRows());
    // The range holds five flat rows, 2 to 6 with both ends, but b's header at 4 belongs to
    // neither part, so four items remain.
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].section, &m.sections[0]);
    juce::SparseSet<int> a;
    // A range excludes its end: {1, 3} means rows 1 and 2, counted from the section's first item,
    // not from the top of the list.
    a.addRange({1, 3});
    EXPECT_EQ(split[0].rows, a);
    juce::SparseSet<int> b;
    b.addRange({0, 2});
    EXPECT_EQ(split[1].rows, b);
    void* s = nullptr;
    juce::SparseSet<int> rows;
    box->getSelectedRowsAndSection(rows, &s);
    // This call can report one section only. Here it is b with its two rows, while a's selected
    // rows are left out.
    EXPECT_EQ(s, &m.sections[1]);
    EXPECT_EQ(rows, b);
    // The drag description follows the same choice: b and its two rows, not the four selected
    // items.
    EXPECT_EQ(box->getDragSourceDescription(box->getSelectedRows()).toString(), "b 2");
    box->deselectAllRows();
    box->getSelectedRowsAndSection(rows, &s);
    // s and rows still held b's values, so an empty selection must clear both outputs, not leave
    // them as they were.
    EXPECT_EQ(s, nullptr);
    EXPECT_TRUE(rows.isEmpty());
}

TEST_F(SectionListBoxTest, TheAreaBelowTheRowsIsTheModelsToPaint) {
    make({{"a", false, true, false, 3}});
    box->setHeaderHeight(20);
    // The heights are fixed so that the numbers below can be worked out, whatever the defaults
    // are.
    box->setRowHeight(20);
    box->setBounds(0, 0, 200, 200);
    juce::Image img(juce::Image::ARGB, 200, 200, true);
    juce::Graphics g(img);
    // Building and resizing the box may have logged calls, which do not belong to the paint.
    m.take();
    // A direct paint draws the box itself and not its child components, so no cell or row entries
    // come into the log.
    box->paint(g);
    // The table header takes 20 and the three rows 60, so the free area begins at 80 and fills the
    // remaining 120 of the 200 pixels.
    EXPECT_EQ(m.take(), std::vector<std::string>{"background 80 120"});
}

} // namespace
#endif
