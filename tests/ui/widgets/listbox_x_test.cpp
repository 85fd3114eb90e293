// The hierarchical list box in a window on a virtual display, driven by the pointer and
// the keyboard: a header's triangle closes and opens its section, a click beside it
// shows all rows, a double click toggles it, and the toolkit's keys select rows and
// reach the model with sections and rows.
#if defined(JUCE_STANDALONE_APPLICATION)
#include "tests/app/xdisplay.h"
#include "tests/ui/widgets/listbox_fixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace keltest;

namespace {

struct Window {
    juce::DocumentWindow w{"KelListBoxTest", juce::Colours::darkgrey, 0};
    HierarchicalListBox* list;
    explicit Window(LogModel& m) {
        w.setUsingNativeTitleBar(true);
        list = new HierarchicalListBox("list", &m);
        w.setContentOwned(list, false);
        w.setBounds(100, 100, 300, 600);
        w.setVisible(true);
        list->updateContent();
    }
    // Screen point x across and in the middle of the flat row.
    juce::Point<int> at(int x, int row) const {
        juce::Rectangle<int> r = list->getRowPosition(row, false);
        return list->localPointToGlobal(juce::Point<int>(x, r.getCentreY()));
    }
};

void click(juce::Point<int> p, int count = 1) {
    xdisplay::run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y), "click", "--repeat",
                   std::to_string(count), "--delay", "80", "1"});
    // Past the double-click time, so that the next click is a click of its own.
    xdisplay::pump(600);
}
void key(const char* k) {
    xdisplay::run({"xdotool", "key", k});
    xdisplay::pump(150);
}

TEST(ListBoxX, PointerAndKeys) {
    KEL_NEEDS_DISPLAY("ListBoxX.PointerAndKeys");
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
    LogModel m;
    m.sections = {{"A", 25}, {"B", 2}};
    Window win(m);
    ASSERT_TRUE(xdisplay::pump_until([&] { return win.list->isShowing() && win.list->getNumRowsOnScreen() > 0; }));
    xdisplay::pump(200);
    // Rows: A header, 20 of A's rows, B header, B's 2 rows.
    ASSERT_EQ(win.list->getNumRows(), 24);
    click(win.at(10, 0));   // the triangle
    ASSERT_TRUE(xdisplay::pump_until([&] { return !m.sections[0].open; }));
    EXPECT_EQ(win.list->getNumRows(), 4);
    EXPECT_EQ(m.take(), std::vector<std::string>{"opening A:-1"});
    click(win.at(10, 0));
    ASSERT_TRUE(xdisplay::pump_until([&] { return m.sections[0].open; }));
    m.take();
    click(win.at(120, 0));   // beside the triangle: all 25
    ASSERT_TRUE(xdisplay::pump_until([&] { return m.sections[0].showsAll; }));
    EXPECT_EQ(win.list->getNumRows(), 29);
    EXPECT_EQ(m.take(), std::vector<std::string>{"showingall A:-1"});
    // An item: clicked and selected, in its section's terms.
    click(win.at(120, 3));
    ASSERT_TRUE(xdisplay::pump_until([&] { return win.list->getSelectedRow(0) == 3; }));
    std::vector<std::string> log = m.take();
    EXPECT_NE(std::find(log.begin(), log.end(), "selected A:2"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "click A:2"), log.end());
    // The toolkit's own keys move by flat rows; Return and Delete reach the model.
    key("Down");
    ASSERT_TRUE(xdisplay::pump_until([&] { return win.list->getSelectedRow(0) == 4; }));
    m.take();
    key("Return");
    key("Delete");
    ASSERT_TRUE(xdisplay::pump_until([&] { return m.log.size() >= 2; }));
    EXPECT_EQ(m.take(), (std::vector<std::string>{"return A:3", "delete A:3"}));
    // A double click on B's header closes B.
    click(win.at(120, 26), 2);
    ASSERT_TRUE(xdisplay::pump_until([&] { return !m.sections[1].open; }));
    EXPECT_EQ(win.list->getNumRows(), 27);
}

} // namespace
#endif
