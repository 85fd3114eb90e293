// Table view cells in a window on a virtual display, driven by xdotool: a real drag on an
// integer text cell, the info button with its clue bubble over a hovered cell, and the
// click screen that hands one press to its target.
#if defined(JUCE_STANDALONE_APPLICATION)
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <sys/wait.h>
#include <string>
#include <vector>

#include "tests/app/xdisplay.h"
#include "tests/ui/widgets/dataview_cells_fixture.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/dataview/kel_cells.h"
#include "ui/widgets/dataview/kel_infobutton.h"
#include "ui/widgets/dataview/kel_textcell.h"
#include "ui/widgets/popups/kel_bubbles.h"

using namespace cellstest;
using xdisplay::run;

namespace {

// Where xdotool says the pointer is.
juce::Point<int> pointer() {
    const std::string out = juce::File::createTempFile("loc").getFullPathName().toStdString();
    run({"sh", "-c", "xdotool getmouselocation > '" + out + "'"});
    int x = -1, y = -1;
    if (FILE* f = std::fopen(out.c_str(), "r")) {
        if (std::fscanf(f, "x:%d y:%d", &x, &y) != 2) x = y = -1;
        std::fclose(f);
    }
    std::remove(out.c_str());
    return {x, y};
}

void move_to(juce::Point<int> p) { run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y)}); }

// A screen object that counts the presses the click screen hands it, and takes the
// screen away on the first, as the colour cell's proxy does.
struct Target {
    t_object ob;
    int presses;
    DataViewComponent* view;
};
void* target_click(Target* x) {
    ++x->presses;
    x->view->clickScreen.reset();
    return nullptr;
}
Target* make_target(DataViewComponent* v) {
    static t_class* c = [] {
        t_class* k = class_new("dvcellsx_target", nullptr, nullptr, sizeof(Target), nullptr, 0);
        class_addmethod(k, (method)(void (*)(void))target_click, "clickinscreen", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* t = (Target*)object_alloc(c);
    t->presses = 0;
    t->view = v;
    return t;
}

struct CellsX : ::testing::Test {
    std::map<std::string, std::vector<t_atom>> values;
    std::vector<std::string> log;
    std::map<std::string, std::pair<long, long>> kinds;
    std::vector<t_atom> menu, units;
    std::vector<long> fileTypes;
    CellClient* client = nullptr;
    t_jdataview* dv = nullptr;
    DataViewComponent* view = nullptr;
    std::unique_ptr<juce::DocumentWindow> window;

    void start() {
        keltest::ui_root();
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        client = (CellClient*)object_alloc(cell_client_class());
        *client = CellClient{client->ob, &values, &log, &kinds, &menu, -1, false, &units, 1, nullptr, &fileTypes, 1L << 40};
        dv = jdataview_new();
        jdataview_setclient(dv, (t_object*)client);
        for (const char* n : {"info", "text"}) {
            t_jcolumn* c = jdataview_addcolumn(dv, gensym(n), nullptr);
            jcolumn_setwidth(c, 150);
            jcolumn_setrowcomponentmsg(c, gensym("comp"));
            jcolumn_setvaluemsg(c, gensym("value"), gensym("begin"), gensym("end"));
        }
        jcolumn_setshowinfobutton(jdataview_getnamedcolumn(dv, gensym("info")), 1);
        jcolumn_setcellcluemsg(jdataview_getnamedcolumn(dv, gensym("info")), gensym("clue"));
        kinds = {{"text", {DATAVIEW_CELL_TEXT, 0x200}}};
        for (long i = 1; i <= 3; ++i) {
            jdataview_addrow(dv, (void*)(intptr_t)i);
            values["info/" + std::to_string(i)] = {atom_of("short")};
            values["text/" + std::to_string(i)] = {long_atom(10)};
        }
        kel::dataview::installDataViewComponent();
        jdataview_patchervis(dv, nullptr, nullptr);
        view = dynamic_cast<DataViewComponent*>(kel::dataview::views(dv).at(0));
        ASSERT_NE(view, nullptr);
        window = std::make_unique<juce::DocumentWindow>("cells", juce::Colours::white, 0, true);
        window->setUsingNativeTitleBar(true);
        view->setSize(320, 200);
        window->setContentNonOwned(view, true);
        window->setTopLeftPosition(100, 100);
        window->setVisible(true);
        window->toFront(true);
        ASSERT_TRUE(xdisplay::pump_until([&] { return view->isShowing() && view->getListBox()->getNumRowsOnScreen() > 0; }));
        xdisplay::pump(300);
    }
    static t_atom atom_of(const char* s) { return sym_atom(s); }
    // The screen centre of a cell of row 1 onwards.
    juce::Point<int> cellCentre(const char* column, int row) {
        HierarchicalTableListBox* lb = view->getListBox();
        const int id = (int)jcolumn_getid(jdataview_getnamedcolumn(dv, gensym(column)));
        const juce::Rectangle<int> r = lb->getSectionCellPosition(jdataview_getnthsection(dv, 0), id, row - 1, true);
        return lb->localPointToGlobal(r.getCentre());
    }
    void TearDown() override {
        if (window) window->clearContentComponent();
        window.reset();
        if (dv) object_free(dv);
        if (client) object_free(client);
        gui.reset();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

TEST_F(CellsX, ARealDragOnAnIntegerCell) {
    KEL_NEEDS_DISPLAY("CellsX.ARealDragOnAnIntegerCell");
    start();
    client->clamp = 15;
    const juce::Point<int> press = cellCentre("text", 1);
    move_to(press);
    xdisplay::pump(150);
    run({"xdotool", "mousedown", "1"});
    auto* cell = dynamic_cast<LabelCustomComponent*>(
        view->getListBox()->getSectionCellComponent(jdataview_getnthsection(dv, 0),
                                                    (int)jcolumn_getid(jdataview_getnamedcolumn(dv, gensym("text"))), 0));
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(xdisplay::pump_until([&] { return cell->getLabel()->isDragging(); }));
    EXPECT_EQ(cell->getLabel()->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NoCursor));
    auto value = [&] { return atom_getlong(&values["text/1"][0]); };
    // One a pixel, up to the client's clamp, held there, and lower at once on the way down.
    for (int i = 0; i < 3; ++i) {
        run({"xdotool", "mousemove_relative", "--", "0", "-1"});
        const long want = 11 + i;
        ASSERT_TRUE(xdisplay::pump_until([&] { return value() == want; })) << value();
    }
    for (int i = 0; i < 8; ++i) {
        run({"xdotool", "mousemove_relative", "--", "0", "-1"});
        xdisplay::pump(30);
    }
    ASSERT_TRUE(xdisplay::pump_until([&] { return value() == 15; }));
    run({"xdotool", "mousemove_relative", "--", "0", "1"});
    ASSERT_TRUE(xdisplay::pump_until([&] { return value() == 14; })) << value();
    // Past the top of the screen the pointer comes back to the middle and the value goes on.
    client->clamp = 1L << 40;
    const juce::Point<int> here = pointer();
    const int steps = here.y + 60;  // well past the edge
    std::vector<std::string> up{"xdotool"};
    for (int i = 0; i < steps; ++i)
        for (const char* a : {"mousemove_relative", "--", "0", "-1", "sleep", "0.008"}) up.push_back(a);
    // The window keeps taking its events while xdotool moves the pointer.
    pid_t mover = 0;
    run(up, false, &mover);
    int status = 0;
    ASSERT_TRUE(xdisplay::pump_until([&] { return waitpid(mover, &status, WNOHANG) == mover; }, 20000));
    xdisplay::pump(300);
    // Moves near the edge may be lost before the pointer comes back, none is counted twice.
    EXPECT_GE(value(), 14 + here.y + 20) << "the drag stopped at the edge";
    EXPECT_LE(value(), 14 + steps + 2) << "the value jumped when the pointer was put back";
    run({"xdotool", "mouseup", "1"});
    ASSERT_TRUE(xdisplay::pump_until([&] { return !cell->getLabel()->isDragging(); }));
    xdisplay::pump(150);
    EXPECT_EQ(pointer(), press);  // back where the press was
    EXPECT_NE(cell->getLabel()->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NoCursor));
    EXPECT_EQ(std::count(log.begin(), log.end(), "begin text/1"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "end text/1"), 1);
}

TEST_F(CellsX, TheInfoButtonItsBubbleAndTheClickScreen) {
    KEL_NEEDS_DISPLAY("CellsX.TheInfoButtonItsBubbleAndTheClickScreen");
    start();
    move_to(cellCentre("info", 2));
    ASSERT_TRUE(xdisplay::pump_until([&] { return view->infoButton && view->infoButton->isOnDesktop() && view->infoButton->isVisible(); }));
    EXPECT_EQ(view->infoButton->row, 1);
    // On the button: its clue in a bubble below it.
    move_to(view->infoButton->getScreenBounds().getCentre());
    ASSERT_TRUE(xdisplay::pump_until([&] { return view->infoButton && view->infoButton->getBubble(); }));
    juce::Component::SafePointer<juce::Component> first(view->infoButton->getBubble());
    EXPECT_EQ(view->infoButton->getBubble()->getText(), "clue for row 2");
    EXPECT_TRUE(view->infoButton->getBubble()->isOnDesktop());
    // The button paints a dark disc with a light "i" and leaves its corners clear.
    {
        InfoButtonComponent& b = *view->infoButton;
        const juce::Image img = b.createComponentSnapshot(b.getLocalBounds(), false);
        EXPECT_EQ(img.getPixelAt(0, 0).getAlpha(), 0);
        int light = 0, dark = 0;
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x) {
                const juce::Colour c = img.getPixelAt(x, y);
                if (c.getAlpha() > 200 && c.getBrightness() > 0.7f) ++light;
                if (c.getAlpha() > 200 && c.getBrightness() < 0.3f) ++dark;
            }
        EXPECT_GT(light, 0) << "no glyph";
        EXPECT_GT(dark, light) << "no disc";
    }
    xdisplay::pump(300);
    const std::string shot = keltest::ui_root() + "/infobutton.png";
    run({"import", "-window", "root", shot});
    EXPECT_TRUE(juce::File(shot).existsAsFile());
    // Off the button and back: a fresh bubble, the first one gone.
    move_to(cellCentre("text", 2));
    ASSERT_TRUE(xdisplay::pump_until([&] { return !first; }));
    move_to(cellCentre("info", 2));
    ASSERT_TRUE(xdisplay::pump_until([&] { return view->infoButton && view->infoButton->isVisible(); }));
    move_to(view->infoButton->getScreenBounds().getCentre());
    ASSERT_TRUE(xdisplay::pump_until([&] { return view->infoButton && view->infoButton->getBubble(); }));
    EXPECT_NE(view->infoButton->getBubble(), first.getComponent());
    // Another cell's hovering moves the button there.
    move_to(cellCentre("info", 3));
    ASSERT_TRUE(xdisplay::pump_until([&] { return view->infoButton && view->infoButton->row == 2; }));
    // The click screen: one press reaches its target, which takes the screen away; a
    // second press reaches nothing of it.
    Target* target = make_target(view);
    view->addClickScreen((t_object*)target);
    move_to(cellCentre("text", 1));
    xdisplay::pump(150);
    run({"xdotool", "click", "1"});
    ASSERT_TRUE(xdisplay::pump_until([&] { return target->presses == 1; }));
    EXPECT_EQ(view->clickScreen, nullptr);
    run({"xdotool", "click", "1"});
    xdisplay::pump(300);
    EXPECT_EQ(target->presses, 1);
    object_free(target);
}

} // namespace
#endif
