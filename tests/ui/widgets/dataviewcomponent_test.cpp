// The data view component over a real table view model with a small client: notifications
// to the header and the list, the unknown one posted, watchers told once, selection
// across sections, and painting probed pixel by pixel.
#if defined(JUCE_STANDALONE_APPLICATION)
#include "ui/widgets/dataview/kel_dataviewcomponent.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "patcher/jpatcher.h"
#include "tests/support/post_capture.h"
#include "graphics/jgraphics.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/view_impl.h"
#include "ui/widgets/dataview/kel_colourcell.h"
#include "ui/widgets/dataview/kel_datatablecomponent.h"
#include "patcher/kel_jdrag.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "kernel/kel_util.h"
#include "ui/widgets/interaction/kel_popupmenu.h"

namespace keltest {
void toolkit();
}

namespace {

// Row references are 1-based integers; a cell's text is "row.column", none for row 99.
struct Client {
    t_object ob;
    std::vector<std::string>* log;
};

void* client_getcelltext(Client* x, t_symbol* col, void* row, char* buf, long n) {
    long r = (long)(intptr_t)row;
    if (x->log) x->log->push_back(std::string("text ") + col->s_name + " " + std::to_string(r));
    if (r == 99) return nullptr;  // leaves the text empty
    std::snprintf(buf, (size_t)n, "%ld.%s", r, col->s_name);
    return nullptr;
}

void note(Client* x, const std::string& what, t_symbol* col, void* row) {
    if (x->log) x->log->push_back(what + " " + (col ? col->s_name : "-") + " " + std::to_string((long)(intptr_t)row));
}
void* client_selected(Client* x, t_symbol* col, void* row) { return note(x, "selected", col, row), nullptr; }
void* client_click(Client* x, t_symbol* col, void* row, double, double) { return note(x, "click", col, row), nullptr; }
void* client_begin(Client* x, t_symbol* col, void* row) { return note(x, "begin", col, row), nullptr; }
void* client_end(Client* x, t_symbol* col, void* row) { return note(x, "end", col, row), nullptr; }
void* client_value(Client* x, t_symbol* col, void* row, long ac, t_atom* av) {
    std::string v;
    for (long i = 0; i < ac; ++i)
        v += av[i].a_type == A_OBJ ? std::string(" dict") : " " + std::to_string(atom_getfloat(av + i)).substr(0, 4);
    note(x, "value" + v, col, row);
    return nullptr;
}
// The column menu: "one", a separator, "two" (disabled), "three".
void* client_menu(Client* x, t_symbol* col, void* row, long* ac, t_atom** av, char** enabled) {
    note(x, "menu", col, row);
    *ac = 4;
    *av = (t_atom*)sysmem_newptr(4 * (long)sizeof(t_atom));
    *enabled = (char*)sysmem_newptr(4);
    const char* texts[] = {"one", "-", "two", "three"};
    for (int i = 0; i < 4; ++i) {
        atom_setsym(*av + i, gensym(texts[i]));
        (*enabled)[i] = i != 2;
    }
    return nullptr;
}
void* client_menuresult(Client* x, t_symbol* col, void* row, long choice) {
    return note(x, "chose " + std::to_string(choice), col, row), nullptr;
}

t_class* client_class() {
    static t_class* c = [] {
        t_class* k = class_new("dvc_test_client", nullptr, nullptr, (long)sizeof(Client), nullptr, 0);
        class_addmethod(k, (method)(void (*)(void))client_getcelltext, "getcelltext", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))client_selected, "selected", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))client_click, "click", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))client_begin, "begin", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))client_end, "end", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))client_value, "value", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))client_menu, "menu", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))client_menuresult, "menuresult", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

void* R(long i) { return (void*)(intptr_t)i; }

struct DataViewComponentTest : ::testing::Test {
    std::vector<std::string> texts;
    Client* client = nullptr;
    t_jdataview* dv = nullptr;
    DataViewComponent* view = nullptr;

    void SetUp() override {
        keltest::ui_root();
        keltest::toolkit();
        client = (Client*)object_alloc(client_class());
        client->log = nullptr;
        dv = jdataview_new();
        jdataview_setclient(dv, (t_object*)client);
        for (const char* n : {"a", "b", "c"}) jcolumn_setlabel(jdataview_addcolumn(dv, gensym(n), nullptr), gensym(n));
        for (long i = 1; i <= 30; ++i) jdataview_addrow(dv, R(i));
        kel::dataview::installDataViewComponent();
        jdataview_patchervis(dv, nullptr, nullptr);
        auto vs = kel::dataview::views(dv);
        ASSERT_EQ(vs.size(), 1u);
        view = dynamic_cast<DataViewComponent*>(vs[0]);
        ASSERT_NE(view, nullptr);
        view->setBounds(0, 0, 300, 200);
    }
    void TearDown() override {
        object_free(dv);  // the component goes with the model
        object_free(client);
    }
    // The header tells its listeners asynchronously.
    static void flush() { juce::MessageManager::getInstance()->runDispatchLoopUntil(30); }
    juce::TableHeaderComponent& header() { return view->getListBox()->getHeader(); }
    t_jcolumn* col(const char* n) { return jdataview_getnamedcolumn(dv, gensym(n)); }
    int id(const char* n) { return (int)jcolumn_getid(col(n)); }
    std::vector<std::string> headerNames(bool onlyVisible) {
        std::vector<std::string> v;
        for (int i = 0; i < header().getNumColumns(onlyVisible); ++i)
            v.push_back(header().getColumnName(header().getColumnIdOfIndex(i, onlyVisible)).toStdString());
        return v;
    }
};

TEST_F(DataViewComponentTest, ColumnsFollowTheModel) {
    EXPECT_EQ(headerNames(false), (std::vector<std::string>{"a", "b", "c"}));
    // A column inserted before another goes there; a hidden one is added unshown.
    jcolumn_setlabel(jdataview_addcolumn(dv, gensym("d"), gensym("b")), gensym("d"));
    jcolumn_setlabel(jdataview_addcolumn_hidden(dv, gensym("e"), nullptr), gensym("e"));
    EXPECT_EQ(headerNames(false), (std::vector<std::string>{"a", "d", "b", "c", "e"}));
    EXPECT_EQ(headerNames(true), (std::vector<std::string>{"a", "d", "b", "c"}));
    jcolumn_setlabel(col("a"), gensym("Alpha"));
    EXPECT_EQ(headerNames(false)[0], "Alpha");
    jcolumn_setwidth(col("b"), 77);
    EXPECT_EQ(header().getColumnWidth(id("b")), 77);
    // Equal minimum and maximum: the header cannot resize it; min/max change puts it back
    // before its insert-before column.
    jcolumn_setminwidth(col("d"), 50);
    jcolumn_setmaxwidth(col("d"), 50);
    EXPECT_EQ(headerNames(false), (std::vector<std::string>{"Alpha", "d", "b", "c", "e"}));
    // Hiding through the header reaches the model once the header tells its listeners.
    header().setColumnVisible(id("c"), false);
    flush();
    EXPECT_FALSE(jcolumn_getvisible(col("c")));
    jdataview_show_hidden_columns(dv);
    EXPECT_EQ(headerNames(true), (std::vector<std::string>{"Alpha", "d", "b", "c", "e"}));
    jdataview_deletecolumn(dv, col("d"));
    EXPECT_EQ(headerNames(false), (std::vector<std::string>{"Alpha", "b", "c", "e"}));
    t_dictionary* d = dictionary_new();
    header().setColumnVisible(id("e"), false);
    view->appendColumnInfo(d);
    t_atom_long w = -1;
    dictionary_getlong(d, gensym("b"), &w);
    EXPECT_EQ(w, 77);
    dictionary_getlong(d, gensym("e"), &w);
    EXPECT_EQ(w, 0);
    object_free(d);
}

TEST_F(DataViewComponentTest, SettingsReachTheListBox) {
    HierarchicalTableListBox* lb = view->getListBox();
    jdataview_setheight(dv, 25);
    EXPECT_EQ(lb->getRowHeight(), 25);
    jdataview_setcolumnheaderheight(dv, 31);
    EXPECT_EQ(lb->getHeaderHeight(), 31);
    jdataview_setcanselectmultiple(dv, 1);
    lb->selectRow(1);
    lb->selectRow(3, true, false);
    EXPECT_EQ(lb->getNumSelectedRows(), 2);
    lb->deselectAllRows();
    jdataview_setkeyfocusable(dv, 0);
    EXPECT_TRUE(view->ignoreAllKeyPresses());
    EXPECT_FALSE(lb->keyPressed(juce::KeyPress(juce::KeyPress::downKey)));
    jdataview_setkeyfocusable(dv, 1);
    EXPECT_FALSE(view->ignoreAllKeyPresses());
    jdataview_setfontsize(dv, 20);
    EXPECT_FLOAT_EQ(view->getFont().getHeight(), 20.0f);
    // "usecharheight" waits for the next font change, which then takes a point height.
    jdataview_setusecharheightfont(dv, 1);
    view->handleNotification(dv, gensym("usecharheight"), nullptr);
    EXPECT_FLOAT_EQ(view->getFont().getHeight(), 20.0f);
    jdataview_setfontsize(dv, 12);
    EXPECT_NE(view->getFont().getHeight(), 12.0f);
    EXPECT_EQ(view->getFont().withPointHeight(12).getHeight(), view->getFont().getHeight());
}

TEST_F(DataViewComponentTest, SortingTheSameWayAgainStillSorts) {
    jcolumn_setsortable(col("a"), 1);
    jdataview_sortcolumn(dv, gensym("a"), 1);
    EXPECT_EQ(view->getSortColumn(), id("a"));
    EXPECT_TRUE(header().isSortedForwards());
    // A header click on the sorted column reverses the sort; the model is asked again.
    jdataview_sortcolumn(dv, gensym("a"), 0);
    EXPECT_FALSE(header().isSortedForwards());
    struct Count : juce::TableHeaderComponent::Listener {
        int sorts = 0;
        void tableColumnsChanged(juce::TableHeaderComponent*) override {}
        void tableColumnsResized(juce::TableHeaderComponent*) override {}
        void tableSortOrderChanged(juce::TableHeaderComponent*) override { ++sorts; }
    } count;
    flush();
    header().addListener(&count);
    jdataview_sortcolumn(dv, gensym("a"), 0);
    flush();
    header().removeListener(&count);
    EXPECT_EQ(count.sorts, 1);
}

TEST_F(DataViewComponentTest, AnUnknownNotificationIsPosted) {
    keltest::PostCapture posts;
    view->handleNotification(dv, gensym("nosuchthing"), nullptr);
    EXPECT_TRUE(posts.contains("DataViewComponent::handleNotification: unknown notification [nosuchthing]"));
    posts.clear();
    view->handleNotification(dv, gensym("numrowschanged"), nullptr);
    EXPECT_TRUE(posts.texts().empty());
}

TEST_F(DataViewComponentTest, WatchersHearANotificationOncePerModel) {
    struct Watcher {
        t_object ob;
        int heard;
    };
    static t_class* wc = [] {
        t_class* k = class_new("dvc_test_watcher", nullptr, nullptr, (long)sizeof(Watcher), nullptr, 0);
        class_addmethod(k, (method)(void (*)(void))+[](Watcher* w, t_symbol* s, t_symbol* msg, void*, void*) -> void* {
            (void)s;
            if (msg == gensym("numrowschanged")) ++w->heard;
            return nullptr;
        }, "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    jdataview_patchervis(dv, nullptr, nullptr);  // a second view of the same model
    ASSERT_EQ(kel::dataview::views(dv).size(), 2u);
    auto* w = (Watcher*)object_alloc(wc);
    w->heard = 0;
    object_attach_byptr_register(w, dv, gensym("nobox"));
    jdataview_addrow(dv, R(31));
    EXPECT_EQ(w->heard, 1);
    object_detach_byptr(w, dv);
    object_free(w);
}

TEST_F(DataViewComponentTest, SelectionSpanningSectionsGivesEachSectionsRows) {
    t_jdv_section* s2 = jdataview_newsection(dv, "two", nullptr, nullptr, 1, 1);
    for (long i = 40; i < 44; ++i) jdataview_addrowtosection(dv, s2, R(i));
    HierarchicalTableListBox* lb = view->getListBox();
    lb->updateContent();
    jdataview_setcanselectmultiple(dv, 1);
    // Rows 29 and 30 of the first section, the second's header, its rows 40 and 41.
    lb->selectRangeOfRows(28, 32);
    std::vector<kel::dataview::RowRef> sel = view->getSelection();
    std::vector<long> refs;
    for (auto& r : sel) refs.push_back((long)(intptr_t)r.row);
    EXPECT_EQ(refs, (std::vector<long>{29, 30, 40, 41}));
    EXPECT_EQ(sel.back().section, s2);
    jdataview_deleteselectedrows(dv);
    EXPECT_EQ(jdataview_getnumrows(dv), 30 + 4 - 4);
    EXPECT_EQ(jdataview_section_getnumrows(dv, s2), 2);
    EXPECT_EQ((long)(intptr_t)jdataview_id2row(dv, s2, 0), 42);
}

// ---- painting ----

juce::Colour at(const juce::Image& img, int x, int y) { return img.getPixelAt(x, y); }

struct DataViewPaintTest : DataViewComponentTest {
    juce::Image paintRow(int row, bool selected, int w = 100, int h = 18) {
        juce::Image img(juce::Image::ARGB, w, h, true);
        juce::Graphics g(img);
        view->paintSectionRowBackground(g, jdataview_getnthsection(dv, 0), row, w, h, selected);
        return img;
    }
    juce::Image paintCell(int row, const char* c, int w = 100, int h = 18) {
        juce::Image img(juce::Image::ARGB, w, h, true);
        juce::Graphics g(img);
        view->paintSectionCell(g, jdataview_getnthsection(dv, 0), row, id(c), w, h, false);
        return img;
    }
};

TEST_F(DataViewPaintTest, RowsStripeAndSelectionHalvesWithoutFocus) {
    t_jrgba c1{1, 0, 0, 1}, c2{0, 0, 1, 1}, sel{0, 1, 0, 1};
    jdataview_setrowcolor1(dv, &c2);  // odd rows
    jdataview_setrowcolor2(dv, &c1);  // even rows
    jdataview_setselectcolor(dv, &sel);
    EXPECT_EQ(at(paintRow(0, false), 50, 9), juce::Colours::red);
    EXPECT_EQ(at(paintRow(1, false), 50, 9), juce::Colour(0xff0000ff));
    // No focus anywhere: the selection colour at half its alpha.
    juce::Colour s = at(paintRow(0, true), 50, 9);
    EXPECT_GT(s.getGreen(), 250);
    EXPECT_EQ(s.getRed(), 0);
    EXPECT_NEAR(s.getFloatAlpha(), 0.5f, 0.01f);
    // A custom select colour: painted like an unselected row.
    jdataview_setcustomselectcolor(dv, 1);
    EXPECT_EQ(at(paintRow(0, true), 50, 9), juce::Colours::red);
    jdataview_setcustomselectcolor(dv, 0);
    // Insets of 1: white lines at the top and bottom, the row colour between.
    jdataview_setrowinset(dv, 1, 1);
    juce::Image inset = paintRow(0, false);
    EXPECT_EQ(at(inset, 50, 0), juce::Colours::white);
    EXPECT_EQ(at(inset, 50, 17), juce::Colours::white);
    EXPECT_EQ(at(inset, 50, 9), juce::Colours::red);
    // A gradient row runs from the first row colour to the second.
    jdataview_setrowinset(dv, 0, 0);
    jdataview_setusegradient(dv, 1);
    juce::Image grad = paintRow(1, false);
    EXPECT_GT(at(grad, 50, 1).getRed(), at(grad, 50, 16).getRed());
    EXPECT_LT(at(grad, 50, 1).getBlue(), at(grad, 50, 16).getBlue());
}

TEST_F(DataViewPaintTest, GradientRowsRunTopToBottomWhateverTheirParity) {
    t_jrgba c1{1, 0, 0, 1}, c2{0, 0, 1, 1}, sel{0, 0.4, 0, 1};
    jdataview_setrowcolor1(dv, &c2);
    jdataview_setrowcolor2(dv, &c1);
    jdataview_setselectcolor(dv, &sel);
    jdataview_setusegradient(dv, 1);
    // Even and odd rows both run from the even colour at the top to the odd at the bottom.
    for (int row : {0, 1, 2}) {
        SCOPED_TRACE(row);
        juce::Image img = paintRow(row, false);
        EXPECT_GT(at(img, 50, 0).getRed(), 240);
        EXPECT_LT(at(img, 50, 0).getBlue(), 15);
        EXPECT_GT(at(img, 50, 17).getBlue(), 225);
        EXPECT_LT(at(img, 50, 17).getRed(), 30);
        EXPECT_EQ(at(img, 50, 9), at(paintRow(0, false), 50, 9));
    }
    // Selected: from the selection colour brightened at the top to itself at the bottom,
    // at half alpha without focus.
    juce::Image s = paintRow(3, true);
    EXPECT_GT(at(s, 50, 0).getGreen(), at(s, 50, 17).getGreen() + 40);
    EXPECT_NEAR(at(s, 50, 17).getGreen(), 102, 12);
    EXPECT_NEAR(at(s, 50, 9).getFloatAlpha(), 0.5f, 0.02f);
    EXPECT_GT(at(s, 50, 0).getRed(), 60);   // brightening lifts every channel
    EXPECT_LT(at(s, 50, 17).getRed(), 10);
}

TEST_F(DataViewPaintTest, TheAreaBelowTheRowsKeepsStriping) {
    t_jrgba c1{1, 0, 0, 1}, c2{0, 0, 1, 1};
    jdataview_setrowcolor1(dv, &c2);  // odd rows
    jdataview_setrowcolor2(dv, &c1);  // even rows
    jdataview_clear(dv);
    for (long i = 1; i <= 3; ++i) jdataview_addrow(dv, R(i));
    view->getListBox()->updateContent();
    // 3 rows of 18 under a header of 22: the free area starts at 76, with row 3's colour.
    juce::Image img(juce::Image::ARGB, 100, 200, true);
    juce::Graphics g(img);
    view->paintBackground(g, 0, 0, 100, 200);
    EXPECT_EQ(at(img, 10, 70).getAlpha(), 0);
    EXPECT_EQ(at(img, 10, 80), juce::Colour(0xff0000ff));
    EXPECT_EQ(at(img, 10, 100), juce::Colours::red);
    EXPECT_EQ(at(img, 10, 199), juce::Colour(0xff0000ff));  // the band 184 .. 202 goes past the bottom
    // With a gradient every band takes one gradient anchored at the top of the view: the
    // bands below its first row height all show its end colour.
    jdataview_setusegradient(dv, 1);
    juce::Image grad(juce::Image::ARGB, 100, 200, true);
    juce::Graphics g2(grad);
    view->paintBackground(g2, 0, 0, 100, 200);
    EXPECT_EQ(at(grad, 10, 77), juce::Colour(0xff0000ff));
    EXPECT_EQ(at(grad, 10, 77 + 18), juce::Colour(0xff0000ff));
    EXPECT_EQ(at(grad, 10, 70).getAlpha(), 0);
}

TEST_F(DataViewPaintTest, CellsDrawTextAndLines) {
    jdataview_setdrawgrid(dv, 1);
    jdataview_setpaintcellseparator(dv, 1);
    t_jrgba white{1, 1, 1, 1};
    jdataview_setrowcolor1(dv, &white);
    auto darkIn = [](const juce::Image& img, int x0, int x1) {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = 2; y < 15; ++y)
                if (img.getPixelAt(x, y).getAlpha() > 100) ++n;
        return n;
    };
    juce::Image text = paintCell(2, "a");
    EXPECT_GT(darkIn(text, 4, 60), 10);
    // The grid line at the right edge and the separator at the bottom.
    EXPECT_NEAR(at(text, 99, 5).getFloatAlpha(), 0.2f, 0.02f);
    EXPECT_NEAR(at(text, 50, 17).getFloatAlpha(), 0.2f, 0.02f);
    // A row whose fetch leaves no text: no text, the lines still drawn.
    jdataview_addrow(dv, R(99));
    juce::Image none = paintCell(30, "a");
    EXPECT_EQ(darkIn(none, 4, 60), 0);
    EXPECT_NEAR(at(none, 99, 5).getFloatAlpha(), 0.2f, 0.02f);
    // Without a client every fetch fails: grid and separator lines only.
    jdataview_setclient(dv, nullptr);
    juce::Image failed = paintCell(2, "a");
    EXPECT_EQ(darkIn(failed, 4, 60), 0);
    EXPECT_NEAR(at(failed, 50, 17).getFloatAlpha(), 0.2f, 0.02f);
    jdataview_setclient(dv, (t_object*)client);
}

TEST_F(DataViewPaintTest, AutoSizeAndTheInfoButtonRectangle) {
    t_jcolumn* a = col("a");
    a->c_autosize = 1;
    jdataview_clear(dv);
    jdataview_addrow(dv, R(99));
    // Only empty cells: 32 + 8.
    EXPECT_EQ(view->getColumnAutoSizeWidthForSection(jdataview_getnthsection(dv, 0), id("a")), 40);
    a->c_autosize = 0;
    jcolumn_setwidth(a, 0);
    EXPECT_EQ(view->getColumnAutoSizeWidthForSection(jdataview_getnthsection(dv, 0), id("a")), 100);
    jdataview_addrow(dv, R(5));
    const DataViewCell cell{jdataview_getnthsection(dv, 0), 1, id("b")};
    const float tw = view->getSectionCellTextWidth(cell);
    EXPECT_GT(tw, 5.0f);
    // Right of the text, never past the cell's right edge.
    juce::Rectangle<int> r = view->getSectionCellInfoButtonRect(cell, 200, 20);
    EXPECT_EQ(r, juce::Rectangle<int>((int)(tw + 7), 4, 10, 10));
    r = view->getSectionCellInfoButtonRect(cell, 20, 20);
    EXPECT_EQ(r.getX(), 20 - 14);
}

} // namespace

namespace {

juce::uint32 s_now = 5000;
juce::uint32 test_clock() { return s_now; }

struct DataViewKeysTest : DataViewComponentTest {
    void SetUp() override {
        DataViewComponentTest::SetUp();
        DataViewComponent::setClock(test_clock);
        jdataview_setsearchcolumn(dv, col("a"));
    }
    void TearDown() override {
        DataViewComponent::setClock(nullptr);
        DataViewComponentTest::TearDown();
    }
    bool type(juce::juce_wchar c, juce::uint32 after) {
        s_now += after;
        return view->getListBox()->keyPressed(juce::KeyPress((int)c, 0, c));
    }
    long selected() {
        auto sel = view->getSelection();
        return sel.size() == 1 ? (long)(intptr_t)sel[0].row : -1;
    }
};

TEST_F(DataViewKeysTest, TypingSearchesAndAPauseStartsAgain) {
    // Cell texts "1.a" … "30.a": "2" finds row 2, "20" row 20 within the second.
    EXPECT_FALSE(type('2', 2000));
    EXPECT_EQ(selected(), 2);
    EXPECT_FALSE(type('0', 999));
    EXPECT_EQ(selected(), 20);
    // After more than a second the text starts again: "3", not "203".
    EXPECT_FALSE(type('3', 1001));
    EXPECT_EQ(selected(), 3);
    // Space with a row selected and Tab are swallowed and search nothing.
    EXPECT_TRUE(type(' ', 10));
    EXPECT_TRUE(type('\t', 10));
    EXPECT_EQ(selected(), 3);
    EXPECT_FALSE(type('0', 10));
    EXPECT_EQ(selected(), 30);
}

TEST_F(DataViewKeysTest, DeleteRemovesTheSelectionOnlyWhenEnabled) {
    view->getListBox()->selectRow(4);
    view->getListBox()->keyPressed(juce::KeyPress(juce::KeyPress::deleteKey));
    EXPECT_EQ(jdataview_getnumrows(dv), 30);
    // Return with nothing selected is not the view's.
    view->getListBox()->deselectAllRows();
    EXPECT_FALSE(view->keyPressedWhenNothingSelected(juce::KeyPress(juce::KeyPress::returnKey)));
}


// Row objects for drags: even references refuse "candrag", odd ones take it.
struct RowObject {
    t_object ob;
    long ref;
};
t_class* rowobject_class() {
    static t_class* c = [] {
        t_class* k = class_new("dvc_test_rowobject", nullptr, nullptr, (long)sizeof(RowObject), nullptr, 0);
        class_addmethod(k, (method)(void (*)(void))+[](RowObject* o) -> void* { return (void*)(intptr_t)(o->ref & 1); },
                        "candrag", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}
std::vector<RowObject*> s_rowobjects;
void* client_getrowobject(Client*, void* row) {
    for (RowObject* o : s_rowobjects)
        if (o->ref == (long)(intptr_t)row) return o;
    return nullptr;
}

TEST_F(DataViewKeysTest, DragsTakeTheRowsOfEverySectionAndRefusedObjectsStayBehind) {
    class_addmethod(client_class(), (method)(void (*)(void))client_getrowobject, "getrowobject", A_CANT, 0);
    for (long r : {29L, 30L, 40L, 41L, 42L}) {
        auto* o = (RowObject*)object_alloc(rowobject_class());
        o->ref = r;
        s_rowobjects.push_back(o);
    }
    t_jdv_section* s2 = jdataview_newsection(dv, "two", nullptr, nullptr, 1, 1);
    for (long i = 40; i < 43; ++i) jdataview_addrowtosection(dv, s2, R(i));
    HierarchicalTableListBox* lb = view->getListBox();
    lb->updateContent();
    lb->setMultipleSelectionEnabled(true);
    jdataview_setdragenabled(dv, 1);
    // Rows 29 and 30, the second section's header, rows 40 and 41: 29 and 41 take the drag.
    lb->selectRangeOfRows(28, 32);
    const juce::String text = lb->getDragSourceDescription(lb->getSelectedRows()).toString();
    t_jdrag* drag = jdrag_fromstring(text.toRawUTF8());
    ASSERT_NE(drag, nullptr);
    ASSERT_EQ(jdrag_itemcount(drag), 2);
    EXPECT_EQ(((RowObject*)jdrag_getobject(drag, 0))->ref, 29);
    EXPECT_EQ(((RowObject*)jdrag_getobject(drag, 1))->ref, 41);
    // Only refusing objects: no description, so no drag starts.
    lb->selectRow(lb->getSelectedRow(0) + 1);  // row 30
    EXPECT_EQ(lb->getDragSourceDescription(lb->getSelectedRows()).toString(), "");
    // Drags off: nothing either.
    jdataview_setdragenabled(dv, 0);
    lb->selectRow(28);
    EXPECT_EQ(lb->getDragSourceDescription(lb->getSelectedRows()).toString(), "");
    for (RowObject* o : s_rowobjects) object_free(o);
    s_rowobjects.clear();
}


// ---- cell components ----

struct TestCell : DataTableComponent {
    TestCell(DataViewComponent& v, long f, t_symbol* n, int* made) : DataTableComponent(v, f, n) { ++*made; }
    int states = 0;
    void setState() override { ++states; }
};

// A view whose kinds are all test cells; shown without a patcher view.
struct CellView : DataViewComponent {
    explicit CellView(t_object* dv) : DataViewComponent(dv) {}
    int made = 0;
    DataTableComponent* newCustomComponent(int kind, long flags, t_symbol* name) override {
        return kind == 7 ? new TestCell(*this, flags, name, &made) : nullptr;
    }
};

TEST_F(DataViewComponentTest, ARowReferenceChangeMakesAFreshCellComponent) {
    col("b")->c_component = 7;
    CellView cv((t_object*)dv);
    cv.patchervis(nullptr);
    cv.handleNotification(dv, gensym("update"), nullptr);
    t_jdv_section* s = jdataview_getnthsection(dv, 0);
    const int before = cv.made;  // the list box's own rows on screen have theirs
    juce::Component* first = cv.refreshComponentForSectionCell(s, 2, id("b"), false, nullptr);
    auto* cell = dynamic_cast<TestCell*>(first);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cv.made, before + 1);
    EXPECT_EQ(cell->getRowRef(), R(3));
    EXPECT_EQ(cell->states, 1);
    // The same reference keeps its component, even when the column now answers another kind.
    col("b")->c_component = 9;
    EXPECT_EQ(cv.refreshComponentForSectionCell(s, 2, id("b"), false, first), first);
    EXPECT_EQ(cv.made, before + 1);
    EXPECT_EQ(cell->states, 2);
    col("b")->c_component = 7;
    // Row 2 now holds another reference: a new component.
    jdataview_deleterow(dv, R(3));
    const int afterDelete = cv.made;
    juce::Component* second = cv.refreshComponentForSectionCell(s, 2, id("b"), false, first);
    EXPECT_EQ(cv.made, afterDelete + 1);
    ASSERT_NE(dynamic_cast<TestCell*>(second), nullptr);
    EXPECT_EQ(dynamic_cast<TestCell*>(second)->getRowRef(), R(4));
    // A painted column (kind 0) has none.
    EXPECT_EQ(cv.refreshComponentForSectionCell(s, 2, id("a"), false, second), nullptr);
}

TEST_F(DataViewComponentTest, CellsHandClicksAndHoveringToTheView) {
    CellView cv((t_object*)dv);
    cv.patchervis(nullptr);
    cv.handleNotification(dv, gensym("update"), nullptr);
    cv.setBounds(0, 0, 300, 300);
    int made = 0;
    TestCell cell(cv, 0, nullptr, &made);
    t_jdv_section* s = jdataview_getnthsection(dv, 0);
    cell.setSectionRowAndColumn(s, 4, id("c"));
    EXPECT_EQ(cell.states, 1);
    cell.notifyClicked();
    ASSERT_EQ(cv.getSelection().size(), 1u);
    EXPECT_EQ(cv.getSelection()[0].row, R(5));
    cell.notifyContextualClicked();
    EXPECT_EQ(cv.getSelection()[0].row, R(5));
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0, 0, 0, &cell, &cell,
                             juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
    cell.mouseEnter(e);
    EXPECT_EQ(cv.hoveredCell.row, 4);
    EXPECT_EQ(cv.hoveredCell.columnId, id("c"));
    cell.mouseExit(e);
    EXPECT_EQ(cv.hoveredCell.row, -1);
    // The bottom line only when the model paints cell separators.
    cell.setSize(40, 10);
    juce::Image img(juce::Image::ARGB, 40, 10, true);
    {
        juce::Graphics g(img);
        g.setColour(juce::Colours::black);
        cell.paint(g);
    }
    EXPECT_EQ(img.getPixelAt(20, 9).getAlpha(), 0);
    jdataview_setpaintcellseparator(dv, 1);
    {
        juce::Graphics g(img);
        g.setColour(juce::Colours::black);
        cell.paint(g);
    }
    EXPECT_EQ(img.getPixelAt(20, 9), juce::Colours::black);
    EXPECT_EQ(img.getPixelAt(20, 8).getAlpha(), 0);
    cell.labelWentAway();
    EXPECT_TRUE(cell.labelJustWentAway());  // a click now must not reopen the editor
    juce::Rectangle<int> r(10, 100, 50, 20);
    cell.calculateScreenRect(r, -1, 5, 10, 1);
    EXPECT_EQ(r, juce::Rectangle<int>(10, 100, 50, 20));
    cell.calculateScreenRect(r, 0, 5, 10, 2);
    EXPECT_EQ(r, juce::Rectangle<int>(15, 100 - 12, 50, 1));
}


// ---- interaction through the list box's own rows and header ----

// Cells of kind 8 that take Return when their column's name is in the accepting set.
std::vector<std::string> s_returns;
std::string s_accepting;
t_jdataview* s_returnModel = nullptr;
struct ReturnCell : DataTableComponent {
    ReturnCell(DataViewComponent& v, long f, t_symbol* n) : DataTableComponent(v, f, n) {}
    void setState() override {}
    bool returnKeyPressed() override {
        const char* c = jcolumn_getname(jdataview_id2column(s_returnModel, columnId))->s_name;
        s_returns.push_back(c);
        return s_accepting.find(c) != std::string::npos;
    }
};
struct ReturnView : DataViewComponent {
    explicit ReturnView(t_object* dv) : DataViewComponent(dv) {}
    DataTableComponent* newCustomComponent(int kind, long flags, t_symbol* name) override {
        return kind == 8 ? new ReturnCell(*this, flags, name) : nullptr;
    }
};

short s_keys = 0;  // the one modifier key the kernel reports held
short held_keys(long key) { return key == s_keys ? 1 : 0; }

struct DataViewInteractionTest : DataViewComponentTest {
    void SetUp() override {
        DataViewComponentTest::SetUp();
        client->log = &texts;
        previousKeys = kel_set_keystate_hook(held_keys);
    }
    void TearDown() override {
        kel_set_keystate_hook(previousKeys);
        s_keys = 0;
        kel_popupmenu_setanswer(nullptr);
        DataViewComponentTest::TearDown();
    }
    // A press and release on a painted cell's row, as the toolkit delivers them.
    void click(int row, const char* column, juce::ModifierKeys mods = {}) {
        HierarchicalTableListBox* lb = view->getListBox();
        juce::Component* rc = lb->getSectionRowComponent(jdataview_getnthsection(dv, 0), row);
        ASSERT_NE(rc, nullptr);
        const juce::Rectangle<int> cell = lb->getHeader().getColumnPosition(lb->getHeader().getIndexOfColumnId(id(column), true));
        const juce::Point<float> at((float)cell.getCentreX(), 5.0f);
        const juce::ModifierKeys withButton = mods.withFlags(juce::ModifierKeys::leftButtonModifier);
        const juce::Time now = juce::Time::getCurrentTime();
        const juce::MouseEvent down(juce::Desktop::getInstance().getMainMouseSource(), at, withButton, 1, 0, 0, 0, 0, rc,
                                    rc, now, at, now, 1, false);
        const juce::MouseEvent up(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1, 0, 0, 0, 0, rc, rc,
                                  now, at, now, 1, false);
        rc->mouseDown(down);
        rc->mouseUp(up);
    }
    std::vector<std::string> heard(const char* prefix = "") {
        std::vector<std::string> v;
        for (const std::string& t : texts)
            if (t.rfind("text ", 0) != 0 && t.rfind(prefix, 0) == 0) v.push_back(t);
        texts.clear();
        return v;
    }
    t_kel_keystate_fn previousKeys = nullptr;
};

TEST_F(DataViewInteractionTest, ReturnReachesTheReturnKeyColumnOrTheFirstCellThatTakesIt) {
    struct Case {
        bool selected;
        const char* returnColumn;  // "" for none
        const char* accepting;
        std::vector<std::string> asked;
    } cases[] = {
        {false, "", "abc", {}},                // no row selected reaches nothing
        {true, "", "bc", {"a", "b"}},           // the first that takes it wins
        {true, "", "", {"a", "b", "c"}},        // none takes it: each is asked once
        {true, "c", "a", {"c"}},                // the return-key column alone, taken or not
    };
    for (const char* n : {"a", "b", "c"}) col(n)->c_component = 8;
    s_returnModel = dv;
    ReturnView rv((t_object*)dv);
    rv.patchervis(nullptr);
    rv.setBounds(0, 0, 300, 200);
    rv.handleNotification(dv, gensym("update"), nullptr);
    HierarchicalTableListBox* lb = rv.getListBox();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.returnColumn) + "/" + c.accepting);
        lb->deselectAllRows();
        if (c.selected) lb->selectRow(2);
        jdataview_setreturnkeycolumn(dv, *c.returnColumn ? col(c.returnColumn) : nullptr);
        s_accepting = c.accepting;
        s_returns.clear();
        lb->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        EXPECT_EQ(s_returns, c.asked);
    }
}

std::vector<std::string> s_menuShown;
int answer_third(juce::PopupMenu& menu, const juce::PopupMenu::Options&) {
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        const auto& item = it.getItem();
        s_menuShown.push_back(item.isSeparator ? "-" : item.text.toStdString() + (item.isEnabled ? "" : " (off)"));
    }
    return 4;
}

TEST_F(DataViewInteractionTest, AColumnMenuShowsBeforeTheClickIsReported) {
    t_jcolumn* b = col("b");
    b->c_custommenu_setmsg = gensym("menu");
    b->c_custommenu_resultmsg = gensym("menuresult");
    jcolumn_setcellclickmsg(b, gensym("click"));
    s_menuShown.clear();
    kel_popupmenu_setanswer(answer_third);
    click(3, "b");
    EXPECT_EQ(s_menuShown, (std::vector<std::string>{"one", "-", "two (off)", "three"}));
    // The menu first, its choice (item 3 has id 4), then the selection and the click.
    EXPECT_EQ(heard(), (std::vector<std::string>{"menu b 4", "chose 4 b 4", "selected b 4", "click b 4"}));
    // Dismissed: no choice is reported; the click still is.
    kel_popupmenu_setanswer(+[](juce::PopupMenu&, const juce::PopupMenu::Options&) { return 0; });
    click(5, "b");
    EXPECT_EQ(heard(), (std::vector<std::string>{"menu b 6", "selected b 6", "click b 6"}));
    // A column without a menu shows none.
    jcolumn_setcellclickmsg(col("a"), gensym("click"));
    click(5, "a");
    EXPECT_EQ(heard(), (std::vector<std::string>{"selected a 6", "click a 6"}));
}

TEST_F(DataViewInteractionTest, ControlClickTogglingARowOffSendsTheClickWithNoRow) {
    jdataview_setcanselectmultiple(dv, 1);
    jcolumn_setcellclickmsg(col("a"), gensym("click"));
    click(2, "a");
    EXPECT_EQ(heard(), (std::vector<std::string>{"selected a 3", "click a 3"}));
    const juce::ModifierKeys command(juce::ModifierKeys::commandModifier);
    click(4, "a", command);
    EXPECT_EQ(view->getNumSelectedRows(), 2);
    EXPECT_EQ(heard(), (std::vector<std::string>{"selected a 5", "click a 5"}));
    // The same again toggles it off: the click is told, with no row and no selection notice.
    click(4, "a", command);
    EXPECT_EQ(view->getNumSelectedRows(), 1);
    EXPECT_EQ(heard(), (std::vector<std::string>{"click a 0"}));
}

TEST_F(DataViewInteractionTest, ACellComponentsCommandClickTogglesAndShiftAdds) {
    jdataview_setcanselectmultiple(dv, 1);
    int made = 0;
    TestCell cell(*view, 0, nullptr, &made);
    t_jdv_section* s = jdataview_getnthsection(dv, 0);
    struct Step {
        int row;
        short keys;
        int selectedAfter;
        std::vector<std::string> told;
    } steps[] = {
        {1, 0, 1, {"selected c 2"}},
        {3, KEL_KEY_SHIFT, 2, {"selected c 4"}},
        {5, KEL_KEY_COMMAND, 3, {"selected c 6"}},
        {5, KEL_KEY_COMMAND, 2, {}},              // toggled off: nothing more
        {7, 0, 1, {"selected c 8"}},              // no modifier: that row alone
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.row);
        s_keys = st.keys;
        cell.setSectionRowAndColumn(s, st.row, id("c"));
        cell.notifyClicked();
        EXPECT_EQ(view->getNumSelectedRows(), st.selectedAfter);
        EXPECT_EQ(heard(), st.told);
    }
}

TEST_F(DataViewInteractionTest, AHeaderClickSortsAndASecondClickReverses) {
    jcolumn_setsortable(col("a"), 1);
    flush();
    juce::TableHeaderComponent& h = header();
    // What the header does with a click released over a column's title.
    auto press = [&] {
        h.columnClicked(id("a"), juce::ModifierKeys());
        flush();
    };
    auto firstRows = [&] {
        t_jdv_section* s = jdataview_getnthsection(dv, 0);
        std::vector<long> v;
        for (int i = 0; i < 3; ++i) v.push_back((long)(intptr_t)jdataview_id2row(dv, s, i));
        return v;
    };
    // Texts "1.a" … "30.a" sort as text.
    press();
    EXPECT_EQ(view->getSortColumn(), id("a"));
    EXPECT_TRUE(h.isSortedForwards());
    EXPECT_EQ(firstRows(), (std::vector<long>{1, 10, 11}));
    press();
    EXPECT_FALSE(h.isSortedForwards());
    EXPECT_EQ(firstRows(), (std::vector<long>{9, 8, 7}));
}


// ---- the colour cell's brackets and its proxy ----

struct TestColourCell : ColourCellBase {
    TestColourCell(DataViewComponent& v) : ColourCellBase(v, 0, nullptr) {}
    void setState() override {}
    std::vector<bool> closings;
    void ownerClosing(bool closing) override { closings.push_back(closing); }
};

// A stand-in for the colour pop-up: an object of that class name that can be freed.
int s_popupsFreed = 0;
t_class* fake_popup_class() {
    static t_class* c = [] {
        t_class* k = class_new("colorpopup", nullptr, (method)(void (*)(void))+[](t_object*) { ++s_popupsFreed; },
                               (long)sizeof(t_object), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

struct ColourCellTest : DataViewInteractionTest {
    void SetUp() override {
        DataViewInteractionTest::SetUp();
        jcolumn_setvaluemsg(col("b"), gensym("value"), gensym("begin"), gensym("end"));
        cell = std::make_unique<TestColourCell>(*view);
        cell->setSectionRowAndColumn(jdataview_getnthsection(dv, 0), 1, id("b"));
        texts.clear();
    }
    void TearDown() override {
        cell.reset();
        DataViewInteractionTest::TearDown();
    }
    void notice(const char* msg, void* sender = nullptr, void* data = nullptr) {
        object_method(cell->proxy, gensym("notify"), gensym("nobox"), gensym(msg), sender, data);
    }
    // A pop-up open for the cell, its frees heard by the proxy, and a click screen up.
    t_object* openPopup() {
        auto* p = (t_object*)object_alloc(fake_popup_class());
        object_attach_byptr_register(cell->proxy, p, gensym("nobox"));
        cell->popup = p;
        cell->popupShown = true;
        view->openColourCell = cell.get();
        view->clickScreen = std::make_unique<juce::Component>();
        return p;
    }
    std::unique_ptr<TestColourCell> cell;
};

TEST_F(ColourCellTest, BeginAndEndPairUp) {
    EXPECT_TRUE(cell->notifyBegin());
    EXPECT_FALSE(cell->notifyBegin());
    cell->notifyEnd();
    cell->notifyEnd();
    EXPECT_EQ(heard(), (std::vector<std::string>{"begin b 2", "end b 2"}));
}

TEST_F(ColourCellTest, ProxyNoticesReachTheCell) {
    t_fillspec fill{};
    fill.solid = t_jrgba{1, 0.5, 0.25, 1};
    struct Case {
        std::vector<const char*> notices;
        std::vector<std::string> told;
    } cases[] = {
        // Each change alone is bracketed.
        {{"colorchange", "colorchange"},
         {"begin b 2", "value 1.00 0.50 0.25 1.00 b 2", "end b 2", "begin b 2", "value 1.00 0.50 0.25 1.00 b 2",
          "end b 2"}},
        // A well transaction wraps its changes in one pair.
        {{"colorwell_begintransaction", "colorchange", "colorchange", "colorwell_endtransaction"},
         {"begin b 2", "value 1.00 0.50 0.25 1.00 b 2", "value 1.00 0.50 0.25 1.00 b 2", "end b 2"}},
        // Hiding ends an open change; other notices do nothing.
        {{"colorwell_begintransaction", "popuphiding", "somethingelse"}, {"begin b 2", "end b 2"}},
    };
    for (const Case& c : cases) {
        for (const char* n : c.notices) notice(n, nullptr, &fill);
        EXPECT_EQ(heard(), c.told);
        cell->proxy->inTransaction = false;
    }
    // A gradient cell gets one dictionary value.
    cell->gradient = true;
    fill.gradient = 1;
    notice("colorchange", nullptr, &fill);
    EXPECT_EQ(heard(), (std::vector<std::string>{"begin b 2", "value dict b 2", "end b 2"}));
    EXPECT_EQ(cell->fill.gradient, 1);
}

TEST_F(ColourCellTest, HidingAndTheClickScreen) {
    openPopup();
    const juce::int64 before = juce::Time::currentTimeMillis();
    notice("popuphiding");
    EXPECT_FALSE(cell->popupShown);
    EXPECT_EQ(view->clickScreen, nullptr);
    EXPECT_GE(cell->proxy->hidden, before);
    // A click on the screen frees the open pop-up; the proxy hears it go.
    t_object* p = openPopup();
    (void)p;
    object_method(cell->proxy, gensym("clickinscreen"));
    EXPECT_EQ(cell->popup, nullptr);
    EXPECT_EQ(view->openColourCell, nullptr);
    EXPECT_EQ(view->clickScreen, nullptr);
    EXPECT_TRUE(cell->proxy->popupGone);
    // A pop-up that freed itself: the click screen's click does nothing more.
    view->clickScreen = std::make_unique<juce::Component>();
    object_method(cell->proxy, gensym("clickinscreen"));
    EXPECT_NE(view->clickScreen, nullptr);
    view->clickScreen.reset();
}

TEST_F(ColourCellTest, AnObscuredViewTellsItsOpenColourCellOnce) {
    view->obscuring();
    EXPECT_TRUE(cell->closings.empty());
    openPopup();
    view->obscuring(nullptr, true);
    view->obscuring(nullptr, false);
    EXPECT_EQ(cell->closings, std::vector<bool>{true});
    EXPECT_EQ(view->openColourCell, nullptr);
}

TEST_F(ColourCellTest, ACellThatGoesTakesItsPopupAndProxyAlong) {
    // The cell goes with its pop-up open: the pop-up is freed, and its "free" reaches a
    // proxy that no longer points at the gone cell.
    openPopup();
    s_popupsFreed = 0;
    cell.reset();
    EXPECT_EQ(s_popupsFreed, 1);
    EXPECT_EQ(view->openColourCell, nullptr);
    EXPECT_EQ(view->clickScreen, nullptr);
    EXPECT_EQ(heard(), std::vector<std::string>{});
}


// ---- cells painted by the client, in the view's zoom ----

// A patcher view whose component is zoomed: it hands the component back through the
// pointer it is given, as a patcher view does.
struct ZoomedCanvas : kelview::ZoomableComponent {
    kelview::ZoomController zoom{this};
    ZoomedCanvas() : kelview::ZoomableComponent(zoom) { zoom.ZoomTo(2.0, nullptr); }
    void getBoundsCanvasRelative(double& x, double& y, double& w, double& h) override { x = y = 0, w = h = 100; }
};
struct FakeView {
    t_object ob;
    juce::Component* component;
    long asked;
};
void* fakeview_getcomponent(FakeView* v, juce::Component** out) {
    ++v->asked;
    if (out) *out = v->component;
    return nullptr;
}
t_class* fakeview_class() {
    static t_class* c = [] {
        t_class* k = class_new("dvc_test_view", nullptr, nullptr, (long)sizeof(FakeView), nullptr, 0);
        class_addmethod(k, (method)(void (*)(void))fakeview_getcomponent, "getcomponent", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}
// The client's paint of a cell: a 10 by 10 black square at its corner.
void* client_squarepaint(Client*, t_object* pv, t_symbol*, void*, int, int, double, double) {
    if (t_jgraphics* g = patcherview_get_jgraphics(pv)) {
        jgraphics_set_source_rgba(g, 0, 0, 0, 1);
        jgraphics_rectangle(g, 0, 0, 10, 10);
        jgraphics_fill(g);
    }
    return nullptr;
}

TEST_F(DataViewPaintTest, ACellThePatcherPaintsIsDrawnInTheViewsZoom) {
    class_addmethod(client_class(), (method)(void (*)(void))client_squarepaint, "squarepaint", A_CANT, 0);
    ZoomedCanvas canvas;
    auto* pv = (FakeView*)object_alloc(fakeview_class());
    pv->component = &canvas;
    pv->asked = 0;
    view->patchervis((t_object*)pv);
    view->setBounds(0, 0, 300, 200);
    jcolumn_setcustompaint(col("b"), gensym("squarepaint"));
    juce::Image img = paintCell(1, "b", 40, 30);
    EXPECT_GT(pv->asked, 0);
    // Twice the square's size: dark at (15, 15), clear beyond (20, 20).
    EXPECT_GT(at(img, 15, 15).getAlpha(), 200);
    EXPECT_GT(at(img, 5, 5).getAlpha(), 200);
    EXPECT_EQ(at(img, 25, 25).getAlpha(), 0);
    jcolumn_setcustompaint(col("b"), gensym(""));
    view->patchervis(nullptr);
    object_free(pv);
}

} // namespace
#endif
