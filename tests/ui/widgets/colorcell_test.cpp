// The table view's colour cell over a scripted client: the pill it paints for three or
// four values and for a gradient, its width, and a colour dropped on it from a colour
// source, stored as four values between one begin and one end.
#if defined(JUCE_STANDALONE_APPLICATION)
#include "tests/ui/widgets/dataview_cells_fixture.h"
#include "tests/ui/widgets/ui_fixture.h"

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "ui/widgets/dataview/kel_cells.h"
#include "ui/widgets/dataview/kel_colourcell.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "ui/widgets/dataview/kel_dataviewcomponent.h"
#include "patcher/kel_jdrag.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

namespace keltest {
void toolkit();
}

namespace {

using namespace cellstest;

// Shortens the value lists below to one float atom per call.
t_atom f(double v) {
    t_atom a;
    atom_setfloat(&a, v);
    return a;
}

// Sets up a table of one colour column and one row whose client reads from and logs to the members
// here. The client holds their addresses, so TearDown must free it while they still exist.
struct ColourCells : ::testing::Test {
    // Keyed by column and row, as in "colour/1". Tests fill it before asking for a cell.
    std::map<std::string, std::vector<t_atom>> values;
    std::vector<std::string> log;
    std::map<std::string, std::pair<long, long>> kinds{{"colour", {DATAVIEW_CELL_COLOR, 0}}};
    std::vector<t_atom> menu, units;
    std::vector<long> fileTypes;
    CellClient* client = nullptr;
    t_jdataview* dv = nullptr;
    DataViewComponent* view = nullptr;
    // Owns the cells handed out by cell(); the pointers a test gets are borrowed and last until
    // TearDown.
    std::vector<std::unique_ptr<juce::Component>> made;

    void SetUp() override {
        keltest::ui_root();
        keltest::toolkit();
        // The assignment below replaces the whole struct, so it passes the client's own ob back
        // in; otherwise the object header would be overwritten.
        client = (CellClient*)object_alloc(cell_client_class());
        *client = CellClient{client->ob, &values, &log, &kinds, &menu, -1, false, &units, 1, nullptr, &fileTypes, 1L << 40};
        dv = jdataview_new();
        jdataview_setclient(dv, (t_object*)client);
        jdataview_setcontext(dv, (t_object*)client);
        t_jcolumn* c = jdataview_addcolumn(dv, gensym("colour"), nullptr);
        jcolumn_setrowcomponentmsg(c, gensym("comp"));
        // The value message stores a change and the other two bracket it, which yields the begin,
        // value and end lines in the log.
        jcolumn_setvaluemsg(c, gensym("value"), gensym("begin"), gensym("end"));
        jdataview_addrow(dv, R(1));
        // Has to come before jdataview_patchervis, since that call creates the view fetched below.
        kel::dataview::installDataViewComponent();
        jdataview_patchervis(dv, nullptr, nullptr);
        view = dynamic_cast<DataViewComponent*>(kel::dataview::views(dv).at(0));
        ASSERT_NE(view, nullptr);
        view->setBounds(0, 0, 400, 200);
    }
    // Cells go before the table they were made for, and the table before the client it refers to.
    void TearDown() override {
        made.clear();
        object_free(dv);
        object_free(client);
    }
    // Asks the view for a fresh cell by passing no existing component, sizes it and has it take up
    // its state. Returns null if the cell is of another type.
    ColorCustomComponent* cell(int w = 120, int h = 20) {
        juce::Component* c = view->refreshComponentForSectionCell(jdataview_getnthsection(dv, 0), 0,
                                                                  (int)jcolumn_getid(jdataview_getnamedcolumn(dv, gensym("colour"))),
                                                                  false, nullptr);
        // Ownership is taken before the cast, so a component of the wrong type is freed too.
        made.emplace_back(c);
        if (c) c->setBounds(0, 0, w, h);
        auto* cc = dynamic_cast<ColorCustomComponent*>(c);
        if (cc) cc->setState();
        return cc;
    }
    // The cell painted on black.
    static juce::Image picture(juce::Component* c) {
        juce::Image img(juce::Image::ARGB, c->getWidth(), c->getHeight(), true);
        juce::Graphics g(img);
        g.fillAll(juce::Colours::black);
        c->paintEntireComponent(g, false);
        return img;
    }
};

// A dragged object with a role and a colour of that many values.
struct Source {
    // First for the same reason as in any kernel object: the pointer doubles as a t_object.
    t_object ob;
    t_symbol* dragrole;
    double colour[4];
    // How many of the four values the getter hands out; it must not exceed 4, the size of both
    // arrays.
    long count;
};
// Uses the caller's buffer if it has room for four atoms and allocates one otherwise, then reports
// count as the length.
t_kel_err source_getcolor(Source* x, void*, long* ac, t_atom** av) {
    if (!*av || *ac < 4) *av = (t_atom*)sysmem_newptr(4 * sizeof(t_atom));
    *ac = x->count;
    for (long i = 0; i < x->count; ++i) atom_setfloat(*av + i, x->colour[i]);
    return KEL_ERR_NONE;
}
Source* new_source(const char* role, long count) {
    // The static initialiser registers the class on the first call only.
    static t_class* c = [] {
        t_class* k = class_new("kcc_source", nullptr, nullptr, sizeof(Source), nullptr, 0);
        class_addattr(k, attr_offset_new("dragrole", gensym("symbol"), 0, nullptr, nullptr, (long)offsetof(Source, dragrole)));
        class_addattr(k, attribute_new("color", gensym("float64"), 0, (method)source_getcolor, nullptr));
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* s = (Source*)object_alloc(c);
    s->dragrole = gensym(role);
    // Four different values, so a swapped or dropped component would show in the logged line.
    const double v[4] = {0.25, 0.5, 0.75, 1};
    for (int i = 0; i < 4; ++i) s->colour[i] = v[i];
    s->count = count;
    return s;
}

// Loose limits, so blended edge pixels and rounding don't decide the result.
bool reddish(juce::Colour c) { return c.getRed() > 180 && c.getGreen() < 80 && c.getBlue() < 80; }

} // namespace

TEST_F(ColourCells, ThePillIsAtMostOneHundredWideAndFourIn) {
    values["colour/1"] = {f(1), f(0), f(0)};
    struct Case {
        // The pill is the cell's width less 4 on each side, capped at 100: 30 gives 22, 108 just
        // reaches 100, and 300 stays there.
        int cellWidth, pill;
    } cases[] = {{30, 22}, {60, 52}, {108, 100}, {300, 100}};
    for (const Case& k : cases) {
        ColorCustomComponent* c = cell(k.cellWidth, 20);
        ASSERT_NE(c, nullptr);
        juce::Image img = picture(c);
        // Scans the middle row of the 20 high cell; both stay at -1 if no red is found, which
        // fails the checks.
        int first = -1, last = -1;
        for (int x = 0; x < img.getWidth(); ++x)
            if (reddish(img.getPixelAt(x, 10))) {
                if (first < 0) first = x;
                last = x;
            }
        EXPECT_NEAR(first, 4, 1) << k.cellWidth;
        EXPECT_NEAR(last - first + 1, k.pill, 2) << k.cellWidth;
    }
}

TEST_F(ColourCells, ThreeValuesAreOpaqueAndATranslucentColourIsSplitDiagonally) {
    values["colour/1"] = {f(1), f(0), f(0)};
    juce::Image solid = picture(cell(120, 30));
    EXPECT_TRUE(reddish(solid.getPixelAt(30, 15))) << "opaque red";
    EXPECT_TRUE(reddish(solid.getPixelAt(80, 15)));
    // At half opacity what lies behind the colour matters: one diagonal half is laid over black,
    // the other over white.
    values["colour/1"] = {f(1), f(0), f(0), f(0.5)};
    juce::Image half = picture(cell(120, 30));
    // One point near the upper left and one near the lower right. Over black, red is about 0.5 *
    // 255 = 128; over white, red stays at 255 and green rises to about 128.
    juce::Colour dark = half.getPixelAt(20, 8), light = half.getPixelAt(90, 24);
    EXPECT_NEAR(dark.getRed(), 128, 16) << "red over black";
    EXPECT_LT(dark.getGreen(), 30);
    EXPECT_GT(light.getRed(), 230) << "red over white";
    EXPECT_NEAR(light.getGreen(), 128, 16);
}

TEST_F(ColourCells, AGradientValueIsPaintedFromColourOneToColourTwo) {
    t_dictionary* d = dictionary_sprintf("@type gradient @color1 1. 0. 0. 1. @color2 0. 0. 1. 1. @angle 0 @proportion 0.5");
    ASSERT_NE(d, nullptr);
    t_atom a;
    atom_setobj(&a, d);
    // The atom only points to the dictionary, so it must live until the cell has been painted.
    values["colour/1"] = {a};
    ColorCustomComponent* c = cell(120, 30);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->gradient);
    juce::Image img = picture(c);
    // In a cell of 120 the pill runs from about 4 to 104, so both points lie well inside it, near
    // opposite ends.
    juce::Colour left = img.getPixelAt(10, 15), right = img.getPixelAt(96, 15);
    EXPECT_GT(left.getRed(), right.getRed()) << "colour 1 at one end";
    EXPECT_GT(right.getBlue(), left.getBlue()) << "colour 2 at the other";
    object_free(d);
}

TEST_F(ColourCells, AColourDroppedFromAColourSourceIsStoredBetweenOneBeginAndOneEnd) {
    struct Case {
        const char* role;
        long colours;
        // Interest depends on the role alone, while storing also needs the role "color" and four
        // values: a "color" source with two is accepted but changes nothing.
        bool interested, stored;
    } cases[] = {{"color", 4, true, true}, {"color", 2, true, false}, {"attribute", 4, true, false}, {"other", 4, false, false}};
    for (const Case& k : cases) {
        Source* source = new_source(k.role, k.colours);
        t_jdrag* drag = jdrag_new();
        jdrag_addsource(drag, (t_object*)source, nullptr);
        // The drag travels as text: the cell gets this description, not the drag object.
        juce::String description = juce::String::fromUTF8(jdrag_tostring(drag));
        values["colour/1"] = {f(0), f(0), f(0), f(1)};
        // Cells of earlier cases stay alive in made, but each case compares only its own log.
        log.clear();
        ColorCustomComponent* c = cell(120, 20);
        ASSERT_NE(c, nullptr);
        juce::DragAndDropTarget::SourceDetails details(description, nullptr, {5, 5});
        EXPECT_EQ(c->isInterestedInDragSource(details), k.interested) << k.role;
        // Enter and drop are sent even in the case without interest, so the highlight must come
        // and go whatever the drop does.
        c->itemDragEnter(details);
        EXPECT_TRUE(c->dropHover);
        c->itemDropped(details);
        EXPECT_FALSE(c->dropHover);
        // Left empty for a refused drop: not even a begin or end may be logged.
        std::vector<std::string> want;
        if (k.stored) want = {"begin colour/1", "value colour/1 0.250 0.500 0.750 1.000", "end colour/1"};
        EXPECT_EQ(log, want) << k.role << " " << k.colours;
        // The drag lets go of its contents before the source it was given is freed.
        jdrag_reinitialize(drag);
        object_free(source);
    }
}
#endif
