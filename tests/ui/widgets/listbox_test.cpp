// The hierarchical list box without a display: row arithmetic over open, closed and
// cut sections, header texts, header clicks, the section-aware selection moves, keys
// forwarded from elsewhere, scrolling to a section and rows of a drag.
#if defined(JUCE_STANDALONE_APPLICATION)
#include "tests/ui/widgets/listbox_fixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace keltest;

namespace keltest {
// Tests the hierarchical list box through direct calls and hand-made mouse events, reading back
// rows, selection, pixels and the model's log. make() puts section records into the LogModel, then
// builds a fresh list box on it, sizes it and lets it count its rows. Flat row numbers run over
// headers and shown items alike, and the tests check that numbering in both directions as well as
// through clicks, keys and drags. toolkit() starts JUCE on its first call and keeps it for the
// rest of the program, so each test may call it freely.
void toolkit() {
    static juce::ScopedJuceInitialiser_GUI* gui = [] {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        return new juce::ScopedJuceInitialiser_GUI;
    }();
    (void)gui;
}
} // namespace keltest

namespace {

class ListBoxTest : public ::testing::Test {
protected:
    void SetUp() override { toolkit(); }
    // Replaces the section vector, so a section pointer taken before this call is no longer valid
    // and must be taken again from model.sections.
    void make(std::vector<Section> s) {
        model.sections = std::move(s);
        list = std::make_unique<HierarchicalListBox>("list", &model);
        list->setBounds(0, 0, 300, 200);
        list->updateContent();
    }
    std::string mapped(int row) {
        void* s = nullptr;
        // Starts at a value no row has, so a row that was never written would show up in the text.
        int r = -9;
        bool header = false;
        list->rowToSectionAndRow(row, &s, r, header);
        if (!s) return "none";
        return model.at(s, r) + (header ? "H" : "");
    }
    // Only x matters to these tests, since it decides which zone of a header is hit. The event is
    // a single click without a drag.
    juce::MouseEvent click_at(int x) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {(float)x, 5.0f}, {}, 0, 0, 0, 0, 0,
                                list.get(), list.get(), juce::Time::getCurrentTime(), {(float)x, 5.0f},
                                juce::Time::getCurrentTime(), 1, false);
    }
    // Declared before the list box, so it is destroyed after it; the list box keeps a pointer to
    // it.
    LogModel model;
    std::unique_ptr<HierarchicalListBox> list;
};

TEST_F(ListBoxTest, ADefaultModelIsEmpty) {
    HierarchicalListBoxModel plain;
    HierarchicalListBox l("plain", &plain);
    EXPECT_EQ(l.getNumRows(), 0);
    EXPECT_EQ(l.getRowHeight(), 20);
    // The outputs start with wrong values, so the checks prove that the call writes them even when
    // there is no row.
    void* s = (void*)1;
    int r = 0;
    bool h = true;
    l.rowToSectionAndRow(0, &s, r, h);
    EXPECT_EQ(s, nullptr);
    EXPECT_FALSE(h);
    // Keys on no section still reach the model, as row 0 of no section.
    model.sections = {};
    HierarchicalListBox empty("empty", &model);
    empty.returnKeyPressed(3);
    empty.deleteKeyPressed(3);
    EXPECT_EQ(model.take(), (std::vector<std::string>{"return none:0", "delete none:0"}));
}

// The rows are the header, if visible, plus the items shown. With 25 items and a default count of
// 20 that is 1 + 20 = 21, or 26 once all are shown. Exactly 20 items are not cut, and a default
// count of 0 means no limit, not no items.
TEST_F(ListBoxTest, RowsOfOpenClosedAndCutSections) {
    struct Case {
        const char* name;
        Section s;
        int rows;
    } cases[] = {
        {"open with header", {"A", 3, true, true}, 4},
        {"open without header", {"A", 3, true, false}, 3},
        {"closed with header", {"A", 3, false, true}, 1},
        {"closed without header", {"A", 3, false, false}, 0},
        {"cut to the default count", {"A", 25, true, true, false, false, 20}, 21},
        {"shows all", {"A", 25, true, true, false, true, 20}, 26},
        {"fewer than the default count", {"A", 15, true, true, false, false, 20}, 16},
        {"exactly the default count", {"A", 20, true, true, false, false, 20}, 21},
        {"no default count", {"A", 25, true, true, false, false, 0}, 26},
    };
    for (const Case& c : cases) {
        make({c.s});
        EXPECT_EQ(list->getNumRows(), c.rows) << c.name;
        // With a single section its own count and the list's total have to agree.
        EXPECT_EQ(list->sectionRowCount(&model.sections[0]), c.rows) << c.name;
    }
}

TEST_F(ListBoxTest, FlatRowsMapToSectionsAndBack) {
    // B is closed and keeps only its header, C has no header, and D is closed without one and so
    // takes no row at all. That is why E's header follows C's last item at flat row 6.
    make({{"A", 2, true, true}, {"B", 3, false, true}, {"C", 2, true, false}, {"D", 1, false, false}, {"E", 1}});
    const std::vector<std::string> want = {"A:-1H", "A:0", "A:1", "B:-1H", "C:0", "C:1", "E:-1H", "E:0", "none"};
    for (int row = 0; row < (int)want.size(); ++row) EXPECT_EQ(mapped(row), want[(size_t)row]) << row;
    EXPECT_EQ(mapped(-1), "none");
    struct Back {
        int section, row, flat;
    } back[] = {{0, -1, 0}, {0, 1, 2}, {2, 0, 4}, {4, -1, 6}, {4, 0, 7}};
    for (const Back& b : back) {
        int flat = -1;
        list->sectionAndRowToRow(&model.sections[(size_t)b.section], b.row, flat);
        EXPECT_EQ(flat, b.flat) << b.section << ":" << b.row;
    }
    // A section the model does not have still writes a result, 0. That is also the first header's
    // row, so a 0 alone does not show that the section was found.
    int flat = -1;
    Section stranger;
    list->sectionAndRowToRow(&stranger, 3, flat);
    EXPECT_EQ(flat, 0);
}

TEST_F(ListBoxTest, HeaderTextsOfferMoreOrLess) {
    // A has more rows than the default 20 and can offer the rest; B's 15 all show already.
    make({{"A", 25}, {"B", 15}});
    // The texts, fonts and colours below are the base class's own, as LogModel does not override
    // them.
    HierarchicalListBoxModel& m = model;
    EXPECT_TRUE(m.sectionShowsMoreOrLess(&model.sections[0]));
    EXPECT_FALSE(m.sectionShowsMoreOrLess(&model.sections[1]));
    EXPECT_EQ(m.getSectionHeaderShowMoreText(&model.sections[0]), "Show More");
    model.sections[0].showsAll = true;
    EXPECT_EQ(m.getSectionHeaderShowMoreText(&model.sections[0]), "Show Less");
    EXPECT_EQ(m.getSectionHeaderFont(nullptr).isBold(), true);
    EXPECT_EQ(m.getSectionItemFont(nullptr, 0).isBold(), false);
    EXPECT_EQ(m.getSectionHeaderFont(nullptr).getHeight(), 13.0f);
    // Selection wins over the stripes; unselected odd rows are white and even ones whitesmoke.
    EXPECT_EQ(m.getSectionItemBackgroundColour(nullptr, 1, true), juce::Colours::lightblue);
    EXPECT_EQ(m.getSectionItemBackgroundColour(nullptr, 1, false), juce::Colours::white);
    EXPECT_EQ(m.getSectionItemBackgroundColour(nullptr, 2, false), juce::Colours::whitesmoke);
}

// Clicks on a header: the triangle zone opens and closes, the rest switches show-all.
TEST_F(ListBoxTest, HeaderClicksOpenOrShowMore) {
    make({{"A", 25}, {"B", 15}});
    list->listBoxItemClicked(0, click_at(17));
    EXPECT_FALSE(model.sections[0].open);
    EXPECT_EQ(model.take(), std::vector<std::string>{"opening A:-1"});
    // A closed is just its header, and B is a header and 15 items.
    EXPECT_EQ(list->getNumRows(), 1 + 16);
    list->listBoxItemClicked(0, click_at(17));
    EXPECT_TRUE(model.sections[0].open);
    model.take();
    list->listBoxItemClicked(0, click_at(30));   // past the triangle
    EXPECT_TRUE(model.sections[0].showsAll);
    EXPECT_TRUE(model.sections[0].open);
    EXPECT_EQ(model.take(), std::vector<std::string>{"showingall A:-1"});
    // A now fills rows 0 to 25, so in the clicks below row 26 is B's header and row 27 its first
    // item.
    EXPECT_EQ(list->getNumRows(), 26 + 16);
    // A section that shows everything anyway: nothing at x 18.
    list->listBoxItemClicked(26, click_at(18));
    // x 17 toggled A, while x 18 leaves B open, so the triangle zone ends at 17. Past it, B has
    // nothing more to show.
    EXPECT_TRUE(model.take().empty());
    EXPECT_TRUE(model.sections[1].open);
    // An item row is the model's click.
    list->listBoxItemClicked(27, click_at(50));
    EXPECT_EQ(model.take(), std::vector<std::string>{"click B:0"});
}

TEST_F(ListBoxTest, DoubleClickOnAHeaderTogglesEvenWhenTheModelTakesClicks) {
    // The last value sets handlesHeaderClicks, which makes the model answer true to a header
    // click.
    make({{"A", 2, true, true, false, false, 20, true}});
    list->listBoxItemClicked(0, click_at(5));   // handled by the model: nothing else
    EXPECT_TRUE(model.sections[0].open);
    EXPECT_TRUE(model.take().empty());
    // The double click is not offered to the model first, so it closes the section although single
    // clicks are taken.
    list->listBoxItemDoubleClicked(0, click_at(5));
    EXPECT_FALSE(model.sections[0].open);
    list->setHeaderOpen(&model.sections[0], false);   // told even when nothing changes
    // One entry comes from the double click and the other from setHeaderOpen, which reports even
    // though the section was closed already.
    EXPECT_EQ(model.take(), (std::vector<std::string>{"opening A:-1", "opening A:-1"}));
    list->listBoxItemDoubleClicked(1, click_at(5));   // no such row now
    list->setHeaderOpen(&model.sections[0], true);
    list->listBoxItemDoubleClicked(1, click_at(5));
    // The double click on the closed section logged nothing, since only the header row was left
    // then. The same call reaches A:0 once the section is open.
    EXPECT_EQ(model.take(), (std::vector<std::string>{"opening A:-1", "doubleclick A:0"}));
}

// One step of the selection from a given row, with the two model switches that decide what happens
// at the ends.
struct MoveCase {
    const char* name;
    std::vector<Section> sections;
    bool circular, top;
    int from;            // selected row before (-1: none)
    bool down;
    int to;              // selected row after (-1: none)
    bool topSelected;
};

TEST_F(ListBoxTest, SelectionMovesFollowTheSectionRules) {
    // Rows of the usual layout: 0 A header, 1 A:0, 2 A:1, 3 B header, 4 B:0.
    const std::vector<Section> usual = {{"A", 2}, {"B", 1}};
    const std::vector<Section> selectableHeaders = {{"A", 2, true, true, true}, {"B", 1, true, true, true}};
    // H is closed without a header and takes no row, so the rows are A's header, A:0, B's header
    // and B:0. Down from row 1 therefore lands on row 3.
    const std::vector<Section> hiddenClosed = {{"A", 1}, {"H", 3, false, false}, {"B", 1}};
    // There is no row to select here, so the search has to end with nothing selected and not go
    // round for ever.
    const std::vector<Section> onlyHeaders = {{"A", 0}, {"B", 0}};
    // The top takes precedence over wrapping when both are on. The directions differ when circular
    // is off: moving up still hands over to the top, while moving down stays on the last row.
    const MoveCase cases[] = {
        {"DownSkipsHeaders", usual, true, false, 2, true, 4, false},
        {"DownFromTheLastWrapsToTheFirstItem", usual, true, false, 4, true, 1, false},
        {"DownFromTheLastStaysWhenNotCircular", usual, false, false, 4, true, 4, false},
        {"DownFromTheLastHandsToTheTop", usual, true, true, 4, true, -1, true},
        {"DownPastTheEndNotCircularIgnoresTheTop", usual, false, true, 4, true, 4, false},
        {"DownWithNothingSelected", usual, true, false, -1, true, 1, false},
        {"UpSkipsHeaders", usual, true, false, 4, false, 2, false},
        {"UpFromBelowAHeaderAtTheTopWraps", usual, true, false, 1, false, 4, false},
        {"UpFromBelowAHeaderAtTheTopStaysWhenNotCircular", usual, false, false, 1, false, 1, false},
        {"UpHandsToTheTopEvenWhenNotCircular", usual, false, true, 1, false, -1, true},
        {"UpWithNothingSelectedStartsAtTheEnd", usual, true, false, -1, false, 4, false},
        {"UpWithNothingSelectedNotCircular", usual, false, false, -1, false, -1, false},
        {"SelectableHeadersAreVisited", selectableHeaders, true, false, 2, true, 3, false},
        {"UpToASelectableHeaderAtTheTop", selectableHeaders, true, false, 1, false, 0, false},
        {"HiddenClosedSectionsAreNotReached", hiddenClosed, true, false, 1, true, 3, false},
        {"OnlyHeadersNeverSelectDown", onlyHeaders, true, false, -1, true, -1, false},
        {"OnlyHeadersNeverSelectUp", onlyHeaders, true, false, -1, false, -1, false},
    };
    for (const MoveCase& c : cases) {
        make(c.sections);
        // Set after make(), in time for the move, which is when the model's answer counts.
        model.circular = c.circular;
        model.top = c.top;
        // With -1 the new list box simply keeps its empty selection.
        if (c.from >= 0) list->selectRow(c.from);
        // Forgets what selecting the start row logged, so only the move itself is judged.
        model.take();
        if (c.down)
            list->selectNext();
        else
            list->selectPrevious();
        EXPECT_EQ(list->getSelectedRow(0), c.to) << c.name;
        std::vector<std::string> log = model.take();
        // Checked both ways: a case that expects no hand-over fails if "top" appears in the log.
        EXPECT_EQ(std::find(log.begin(), log.end(), "top") != log.end(), c.topSelected) << c.name;
    }
}

TEST_F(ListBoxTest, ArrowKeysFromElsewhereMoveByTheRulesAndOthersGoToTheModel) {
    make({{"A", 2}, {"B", 1}});
    list->selectRow(2);
    // The key moves from row 2 over B's header at row 3 to B:0, the same step that selectNext()
    // makes.
    EXPECT_TRUE(list->otherKeyPressed(juce::KeyPress(juce::KeyPress::downKey), 2));
    EXPECT_EQ(list->getSelectedRow(0), 4);
    EXPECT_TRUE(list->otherKeyPressed(juce::KeyPress(juce::KeyPress::upKey), 4));
    EXPECT_EQ(list->getSelectedRow(0), 2);
    // False tells the caller that the key was not used, and the selection stays as it was.
    EXPECT_FALSE(list->otherKeyPressed(juce::KeyPress('x'), 2));
    EXPECT_EQ(list->getSelectedRow(0), 2);
    model.take();
    // Return and delete reach the model on headers too, as row -1.
    list->returnKeyPressed(3);
    // Row 1 is an ordinary item, so it is reported as row 0 of A and not as -1.
    list->deleteKeyPressed(1);
    EXPECT_EQ(model.take(), (std::vector<std::string>{"return B:-1", "delete A:0"}));
    // Selecting an item tells the model its section and row; a header tells nothing.
    list->selectRow(4);
    list->selectRow(3);
    EXPECT_EQ(model.take(), (std::vector<std::string>{"selected B:0"}));
}

TEST_F(ListBoxTest, DraggedRowsAreRowsOfTheLastRangesSection) {
    make({{"A", 2}, {"B", 5}});
    // Rows: 0 A header, 1 A:0, 2 A:1, 3 B header, 4 B:0, 5 B:1 ...
    juce::SparseSet<int> rows;
    // The end of a range is not part of it, so these are flat rows 5, 6 and 7. B's items begin at
    // flat row 4, which makes them 1 to 3 within B.
    rows.addRange({5, 8});
    EXPECT_EQ(list->getDragSourceDescription(rows).toString(), "B 1-3");
    void* section = nullptr;
    const juce::SparseSet<int>& one = list->transformRows(rows, &section);
    EXPECT_EQ(section, &model.sections[1]);
    EXPECT_EQ(one.size(), 3);
    EXPECT_EQ(one[0], 1);
    // Ranges keep their length across a section boundary, and the last one names the section.
    juce::SparseSet<int> two;
    // Rows 1 and 2 are A:0 and A:1 and become 0 to 1; row 6 is B:2 and becomes 2. Numbers from
    // different sections share one set, so the result alone does not tell which section each came
    // from.
    two.addRange({1, 3});
    two.addRange({6, 7});
    const juce::SparseSet<int>& both = list->transformRows(two, &section);
    EXPECT_EQ(section, &model.sections[1]);
    EXPECT_EQ(both.getNumRanges(), 1);   // rows 0-1 and 2 of their sections join
    EXPECT_EQ(both.size(), 3);
    juce::SparseSet<int> none;
    // Not null to begin with, so the check shows that an empty selection clears it.
    section = (void*)1;
    EXPECT_TRUE(list->transformRows(none, &section).isEmpty());
    EXPECT_EQ(section, nullptr);
    EXPECT_TRUE(list->getDragSourceDescription(none).isVoid());
}

TEST_F(ListBoxTest, ScrollingToASectionHeader) {
    // Each section is cut to 20 items and has a header, so it takes 21 rows and B's header is flat
    // row 21.
    make({{"A", 30}, {"B", 30}, {"C", 30}});
    list->setBounds(0, 0, 300, 200);   // ten rows on screen
    list->scrollToSectionHeader(&model.sections[1]);
    // y 1 lies just inside the topmost row on screen, which has to be B's header.
    EXPECT_EQ(list->getRowContainingPosition(10, 1), 21);
    // Three rows are shorter than the view, so there is nothing to scroll and the position stays
    // at 0.
    make({{"A", 2}});
    list->setBounds(0, 0, 300, 200);
    list->scrollToSectionHeader(&model.sections[0]);
    EXPECT_EQ(list->getVerticalPosition(), 0.0);
}

// Painting through the model's colours: header fill, triangle and the item background.
TEST_F(ListBoxTest, HeadersAndItemsPaintInTheModelsColours) {
    make({{"A", 2}});
    juce::Image img(juce::Image::ARGB, 300, 20, true);
    {
        // Lives in its own block so that drawing is finished before the pixels are read.
        juce::Graphics g(img);
        list->paintListBoxItem(0, g, 300, 20, false);
    }
    // Far to the right and near the upper edge, clear of the triangle and the header's name.
    EXPECT_EQ(img.getPixelAt(200, 2), juce::Colours::lightgrey);
    EXPECT_EQ(img.getPixelAt(13, 6), juce::Colours::darkgrey);   // inside the open triangle
    juce::Image item(juce::Image::ARGB, 300, 20, true);
    {
        juce::Graphics g(item);
        // Row 2 is A:1, painted as selected and so in light blue.
        list->paintListBoxItem(2, g, 300, 20, true);
    }
    EXPECT_EQ(item.getPixelAt(5, 2), juce::Colours::lightblue);
    // Counts dark pixels to the right of x 36, where the name is drawn. The light background is
    // far above the limit of 0.3, and asking for more than ten pixels, not an exact number, keeps
    // the test independent of the font.
    int dark = 0;
    for (int x = 36; x < 120; ++x)
        for (int y = 0; y < 20; ++y) dark += item.getPixelAt(x, y).getBrightness() < 0.3f;
    EXPECT_GT(dark, 10);   // the name in black
}

} // namespace
#endif
