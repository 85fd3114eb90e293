// The irregular list box: row geometry from lines, line height, selection cut by a
// shrinking model, keys, and drags refused for empty descriptions; then, on a virtual
// display, the pointer: clicks, Shift ranges, Command toggles and a double click.
#if defined(JUCE_STANDALONE_APPLICATION)
#include "tests/app/xdisplay.h"
#include "ui/widgets/lists/kel_irregularlistbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keltest {
// Checks a list whose rows can be several text lines tall, first through direct calls and then, on
// an X display, through real pointer events. LinesModel gives the row count, the lines per row and
// the drag description, and logs the selection, key and click callbacks as text; a test empties
// that log with take() before the step it wants to judge. toolkit() must run before a component is
// built, so the fixture calls it in SetUp and the pointer test calls it itself. Window hosts the
// list for that test, and pointer() sends xdotool to the screen points that Window::at() works
// out.
void toolkit();
}

namespace {

using kel::IrregularListBox;

struct LinesModel : kel::IrregularListBoxModel {
    std::vector<int> lines;
    std::vector<std::string> log;
    // Void until set; the pointer test makes it an empty string, which is a different var from a
    // void one.
    juce::var description;
    int getNumRows() override { return int(lines.size()); }
    // A row outside the vector counts as one line, so asking about a row that the model has just
    // dropped never reads past the end.
    int getLinesForRow(int r) override { return r >= 0 && size_t(r) < lines.size() ? lines[size_t(r)] : 1; }
    void paintListBoxItem(int, juce::Graphics& g, int w, int h, bool selected) override {
        g.fillAll(selected ? juce::Colours::blue : juce::Colours::white);
        (void)w;
        (void)h;
    }
    void selectedRowsChanged(int last) override { log.push_back("selected " + std::to_string(last)); }
    void returnKeyPressed(int r) override { log.push_back("return " + std::to_string(r)); }
    void deleteKeyPressed(int r) override { log.push_back("delete " + std::to_string(r)); }
    void listBoxItemClicked(int r, const juce::MouseEvent&) override { log.push_back("click " + std::to_string(r)); }
    void listBoxItemDoubleClicked(int r, const juce::MouseEvent&) override { log.push_back("double " + std::to_string(r)); }
    juce::var getDragSourceDescription(const juce::SparseSet<int>&) override { return description; }
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

// The whole selection is compared at once, so a row too many fails a test just as a missing one
// does.
std::vector<int> selection(const IrregularListBox& l) {
    std::vector<int> v;
    for (int i = 0; i < l.getNumSelectedRows(); ++i) v.push_back(l.getSelectedRow(i));
    return v;
}

struct IrregularListBoxTest : ::testing::Test {
    void SetUp() override { keltest::toolkit(); }
};

TEST_F(IrregularListBoxTest, RowsAreWholeLinesTall) {
    LinesModel m;
    // With the starting line height of 22 the rows are 22, 66 and 44 tall. Each top is the sum of
    // the heights above it, so row 2 starts at 22 + 66 = 88 and the total is 132.
    m.lines = {1, 3, 2};
    IrregularListBox list("list", &m);
    list.setBounds(0, 0, 200, 300);
    list.updateContent();
    struct { int row, height, top; } rows[] = {{0, 22, 0}, {1, 66, 22}, {2, 44, 88}};
    for (auto& r : rows) {
        EXPECT_EQ(list.getRowHeight(r.row), r.height);
        EXPECT_EQ(list.getRowPosition(r.row, true).getY(), r.top);
    }
    EXPECT_EQ(list.getTotalHeight(), 132);
    // 22 is the first pixel of row 1 and 21 the last of row 0; 132 is just below the last row, and
    // x 200 is just outside a list 200 wide.
    EXPECT_EQ(list.getRowContainingPosition(5, 22), 1);
    EXPECT_EQ(list.getRowContainingPosition(5, 21), 0);
    EXPECT_EQ(list.getRowContainingPosition(5, 132), -1);
    EXPECT_EQ(list.getRowContainingPosition(200, 10), -1);
    EXPECT_EQ(list.calculateFirstVisibleRow(22), 0);  // a boundary belongs to the row above
    EXPECT_EQ(list.calculateFirstVisibleRow(23), 1);
    // A place past the end gives the last row here, where getRowContainingPosition gives -1.
    EXPECT_EQ(list.calculateFirstVisibleRow(500), 2);
    // A height of 0 is raised to 1, so rows never collapse: three lines are then 3 pixels.
    list.setLineHeight(0);
    EXPECT_EQ(list.getLineHeight(), 1);
    EXPECT_EQ(list.getRowHeight(1), 3);
    list.setLineHeight(10);
    // Four lines lie above row 2 (1 + 3), at 10 pixels each.
    EXPECT_EQ(list.getRowPosition(2, true).getY(), 40);
}

TEST_F(IrregularListBoxTest, SelectionFollowsTheModelAndKeys) {
    LinesModel m;
    m.lines = std::vector<int>(20, 1);
    IrregularListBox list("list", &m);
    // Five rows of 22 fit in this height.
    list.setBounds(0, 0, 200, 110);
    list.updateContent();
    using K = juce::KeyPress;
    EXPECT_TRUE(list.keyPressed(K(K::downKey)));
    EXPECT_EQ(selection(list), std::vector<int>{1});  // nothing selected: row 1
    EXPECT_FALSE(list.keyPressed(K('a', juce::ModifierKeys::commandModifier, 0)));  // single selection
    // Twenty rows make 440 pixels, so a view of 110 has to start at 330 to show the end row whole.
    EXPECT_TRUE(list.keyPressed(K(K::endKey)));
    EXPECT_EQ(selection(list), std::vector<int>{19});
    // The end row shown: the view ends at its bottom.
    EXPECT_EQ(list.getViewport()->getViewPositionY(), 20 * 22 - 110);
    EXPECT_TRUE(list.keyPressed(K(K::homeKey)));
    EXPECT_EQ(list.getViewport()->getViewPositionY(), 0);
    // Drops the selection entries left by the moves above, so that the next check sees only what
    // the two keys log.
    m.take();
    EXPECT_TRUE(list.keyPressed(K(K::returnKey)));
    EXPECT_TRUE(list.keyPressed(K(K::backspaceKey)));
    EXPECT_EQ(m.take(), (std::vector<std::string>{"return 0", "delete 0"}));
    list.setMultipleSelectionEnabled(true);
    // Row 0 is where the extension starts, and each Shift-Down adds one more row below it.
    EXPECT_TRUE(list.keyPressed(K(K::downKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE(list.keyPressed(K(K::downKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ(selection(list), (std::vector<int>{0, 1, 2}));
    // The same key was refused above, while only single selection was allowed.
    EXPECT_TRUE(list.keyPressed(K('a', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ(list.getNumSelectedRows(), 20);
    // The model shrinks below selected rows: they leave the selection and the model hears it.
    m.take();
    m.lines.resize(5);
    list.updateContent();
    EXPECT_EQ(list.getNumSelectedRows(), 5);
    // Fifteen rows leave the selection with a single callback, which names row 0, the first row
    // still selected.
    EXPECT_EQ(m.take(), std::vector<std::string>{"selected 0"});
    list.deselectRow(0);
    // Row 0 was the last selected row; once it goes, the lowest one still selected takes its
    // place.
    EXPECT_EQ(list.getLastRowSelected(), 1);
    list.flipRowSelection(0);
    EXPECT_TRUE(list.isRowSelected(0));
    list.deselectAllRows();
    EXPECT_EQ(list.getLastRowSelected(), -1);
}

TEST_F(IrregularListBoxTest, AZeroHeightListSelectsWithoutScrolling) {
    LinesModel m;
    m.lines = std::vector<int>(30, 2);
    IrregularListBox list("list", &m);
    // Row 25 starts at 25 * 44 = 1100, far down the content, yet a view without height has to stay
    // at 0.
    list.setBounds(0, 0, 200, 0);
    list.updateContent();
    list.selectRow(25);
    EXPECT_EQ(selection(list), std::vector<int>{25});
    EXPECT_EQ(list.getViewport()->getViewPositionY(), 0);
}

struct Window : juce::DocumentWindow, juce::DragAndDropContainer {
    IrregularListBox* list;
    explicit Window(LinesModel& m) : juce::DocumentWindow("KelIrregularListTest", juce::Colours::darkgrey, 0) {
        setUsingNativeTitleBar(true);
        list = new IrregularListBox("list", &m);
        list->setMultipleSelectionEnabled(true);
        // The window takes ownership, so the list lives as long as the window and must not be
        // deleted elsewhere. The false keeps the window from resizing to fit its content.
        setContentOwned(list, false);
        setBounds(100, 100, 300, 400);
        setVisible(true);
        list->updateContent();
    }
    // The row's rectangle is relative to the list, hence the conversion to screen coordinates that
    // xdotool needs. The centre lies inside the row whatever its height.
    juce::Point<int> at(int row) const {
        juce::Rectangle<int> r = list->getRowPosition(row, true);
        return list->localPointToGlobal(r.getCentre());
    }
};

// The actions in how go to one xdotool run, so a modifier pressed at its start is still down for
// the click and is let go at its end. Pumping after each run lets the window handle the events.
void pointer(juce::Point<int> p, std::vector<std::string> how) {
    std::vector<std::string> a{"xdotool"};
    a.insert(a.end(), how.begin(), how.end());
    xdisplay::run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y)});
    xdisplay::pump(100);
    xdisplay::run(a);
    xdisplay::pump(600);
}

TEST(IrregularListBoxX, PointerSelectsTogglesAndExtends) {
    KEL_NEEDS_DISPLAY("IrregularListBoxX.PointerSelectsTogglesAndExtends");
    keltest::toolkit();
    // Declared before the window, so it is destroyed after the list that points to it.
    LinesModel m;
    m.lines = {1, 3, 1, 2, 1};
    Window win(m);
    // Row 4 is the last row, so its component shows that the rows have been laid out and can be
    // clicked.
    ASSERT_TRUE(xdisplay::pump_until([&] { return win.list->isShowing() && win.list->getComponentForRowNumber(4); }));
    xdisplay::pump(200);
    pointer(win.at(1), {"click", "1"});
    ASSERT_TRUE(xdisplay::pump_until([&] { return selection(*win.list) == std::vector<int>{1}; }));
    // The plain click on row 1 is the anchor, so Shift on row 3 takes row 2 as well.
    pointer(win.at(3), {"keydown", "shift", "click", "1", "keyup", "shift"});
    ASSERT_TRUE(xdisplay::pump_until([&] { return selection(*win.list) == (std::vector<int>{1, 2, 3}); }));
    // Ctrl is JUCE's command modifier on this platform.
    pointer(win.at(2), {"keydown", "ctrl", "click", "1", "keyup", "ctrl"});
    ASSERT_TRUE(xdisplay::pump_until([&] { return selection(*win.list) == (std::vector<int>{1, 3}); }));
    m.take();
    // A drag with an empty text description does not start: the press on a selected row
    // leaves the selection for the release, which then selects that row alone.
    m.description = juce::String();
    juce::Point<int> p = win.at(3);
    pointer(p, {"mousedown", "1", "mousemove", std::to_string(p.x + 40), std::to_string(p.y + 60), "mouseup", "1"});
    EXPECT_FALSE(win.isDragAndDropActive());
    pointer(win.at(4), {"click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(xdisplay::pump_until([&] {
        // Searched for, not compared as a whole, since single clicks and selection changes go into
        // the same log.
        return std::find(m.log.begin(), m.log.end(), "double 4") != m.log.end();
    }));
    EXPECT_EQ(selection(*win.list), std::vector<int>{4});
}

} // namespace
#endif
