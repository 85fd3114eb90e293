// gridpad: sizes and setters, legacy arguments, lists and their rules, reflow, the value
// interface and presets, the mouse and dials, pictures and masks, painting, and the
// mends: checked grid sizes, cells of no size, private masks, threads.
#include "tests/externals/uibox_fixture.h"

#include "data/dictionary.h"
#include "kernel/kel_binbuf.h"
#include "tests/support/post_capture.h"

#include <atomic>
#include <filesystem>
#include <thread>

using objtest::Lines;
using uiboxtest::near;

namespace {

const auto* toolkit = ::testing::AddGlobalTestEnvironment(new uiboxtest::Toolkit);

class Gridpad : public uiboxtest::UiBoxTest {
protected:
    void TearDown() override {
        reset();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    t_rect rect() {
        t_rect r{};
        jbox_get_rect_for_sym(box, gensym("patching_rect"), &r);
        return r;
    }
    std::string cells() {
        long n = 0;
        t_atom* v = nullptr;
        EXPECT_EQ(object_getvalueof(x, &n, &v), 0);
        std::string s;
        for (long i = 0; i < n; ++i) s += (i ? " " : "") + std::to_string(atom_getlong(v + i));
        sysmem_freeptr(v);
        return s;
    }
    // A picture of w × h in a folder of the test's own, each pixel from the function.
    std::string picture(const char* name, long w, long h, t_jrgba (*px)(long, long)) {
        if (dir.empty()) {
            char tmpl[] = "/tmp/gridpadtest.XXXXXX";
            dir = mkdtemp(tmpl);
        }
        t_jsurface* s = jgraphics_image_surface_create(0, w, h);
        for (long i = 0; i < w; ++i)
            for (long j = 0; j < h; ++j) jgraphics_image_surface_set_pixel(s, i, j, px(i, j));
        const std::string path = dir + "/" + name;
        EXPECT_EQ(jgraphics_image_surface_writepng(s, path.c_str(), 0, 72), 0);
        jgraphics_surface_destroy(s);
        return path;
    }
    void click(double px, double py, long mods = 0) {
        mouse("mousedown", px, py, mods);
        mouse("mouseup", px, py, mods);
    }
    std::string dir;
};

TEST_F(Gridpad, NewGridIsEightByFourOfSixteenPixelCellsInOneHundredThirtyBySixtySix) {
    make("gridpad");
    EXPECT_EQ(get("columns"), 8);
    EXPECT_EQ(get("rows"), 4);
    EXPECT_EQ(get("horizontalmargin"), 1);
    EXPECT_EQ(get("range"), 2);
    const t_rect r = rect();
    EXPECT_EQ(r.width, 130);
    EXPECT_EQ(r.height, 66);
    // The last cell's pixel at (1 + 7 × 16 + 8, 1 + 3 × 16 + 8) is a hit on cell 7 3.
    send("set 7 3 1");
    click(121, 57);
    EXPECT_EQ(out(), (Lines{"notify modified", "notify modified", "0: list 7 3 0"}));
}

TEST_F(Gridpad, SettersLimitWhatTheyAreGiven) {
    struct Row {
        const char* attr;
        const char* value;
        long stored;
    };
    const Row rows[] = {
        {"rows", "0", 1},          {"rows", "-3", 1},        {"columns", "1000", 1000}, {"clickvalue", "5", 1},
        {"clickvalue", "-7", -1},  {"clickvalue", "0", 0},   {"range", "300", 256},     {"range", "1", 2},
        {"horizontalspacing", "600", 500}, {"verticalmargin", "-4", 0}, {"dialtracking", "-5", 0},
        {"imagemask", "1", 0},     // no cell picture: ignored
    };
    for (const Row& r : rows) {
        make("gridpad");
        set(r.attr, r.value);
        EXPECT_EQ(get(r.attr), r.stored) << r.attr << " " << r.value;
        reset();
    }
}

TEST_F(Gridpad, AutosizeFitsTheBoxToTheGrid) {
    make("gridpad @autosize 1 @horizontalspacing 2");
    set("columns", "3");
    EXPECT_EQ(rect().width, 3 * 18 + 2);
    EXPECT_EQ(rect().height, 4 * 16 + 2);
    EXPECT_EQ(object_attr_getlong(box, gensym("nogrow")), 1);
    set("autosize", "0");
    EXPECT_EQ(rect().width, 56) << "turning it off keeps the size";
    EXPECT_EQ(object_attr_getlong(box, gensym("nogrow")), 0);
}

TEST_F(Gridpad, EighteenLegacyArgumentsBecomeAttributes) {
    t_dictionary* d = dictionary_new();
    const std::vector<t_atom> a =
        objtest::parse("10 20 100 50 MatrixDefaultCell.pct MatrixDefaultBkgnd.pct 0 0 16 16 4 2 18 18 3 3 4 5");
    ASSERT_EQ(a.size(), 18u);
    t_class* c = class_findbyname(gensym("box"), gensym("gridpad"));
    if (!c) {
        make("gridpad");
        reset();
        c = class_findbyname(gensym("box"), gensym("gridpad"));
    }
    ASSERT_NE(c, nullptr);
    auto stdargs = (t_kel_err(*)(t_dictionary*, t_symbol*, long, t_atom*))class_method(c, gensym("stdargs"));
    ASSERT_NE(stdargs, nullptr);
    stdargs(d, gensym("gridpad"), (long)a.size(), const_cast<t_atom*>(a.data()));
    struct Want {
        const char* key;
        t_atom_long v;
    };
    const Want want[] = {{"columns", 4}, {"rows", 2}, {"horizontalspacing", 2}, {"verticalspacing", 2},
                         {"horizontalmargin", 3}, {"verticalmargin", 3}, {"one/matrix", 1}, {"one/row", 0},
                         {"inactiveimage", 0}, {"clickedimage", 0}, {"range", 5}, {"gridpad_importing_old_patch", 1}};
    for (const Want& w : want) {
        t_atom_long v = -99;
        EXPECT_EQ(dictionary_getlong(d, gensym(w.key), &v), 0) << w.key;
        EXPECT_EQ(v, w.v) << w.key;
    }
    EXPECT_FALSE(dictionary_hasentry(d, gensym("cellpict"))) << "the old default pictures are not named";
    EXPECT_FALSE(dictionary_hasentry(d, gensym("bkgndpict")));
    long n = 0;
    t_atom* r = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, gensym("patching_rect"), &n, &r), 0);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(atom_getlong(r + 2), 100);
    object_free(d);
    // Imported so, the box takes the grid's natural size.
    make("gridpad @patching_rect 10 20 100 50 @columns 4 @rows 2 @horizontalspacing 2 @verticalspacing 2 "
         "@horizontalmargin 3 @verticalmargin 3 @range 5 @gridpad_importing_old_patch 1");
    EXPECT_EQ(get("columns"), 4);
    EXPECT_EQ(get("range"), 5);
    EXPECT_EQ(rect().width, 4 * 18 + 6);
    EXPECT_EQ(rect().height, 2 * 18 + 6);
}

TEST_F(Gridpad, ListsWriteCellsAndApplyTheRules) {
    struct Row {
        const char* attrs;
        std::vector<const char*> msgs;
        Lines sent;
        std::vector<std::string> errors;
    };
    const Row rows[] = {
        {"", {"list 1 0 1"}, {"0: list 1 0 1", "notify modified"}, {}},
        {"@one/matrix 1", {"list 1 0 1"}, {"0: list 1 0 1", "0: list 0 0 0", "notify modified"}, {}},
        {"@one/row 1", {"list 0 0 1", "list 3 0 1"},
         {"0: list 0 0 1", "notify modified", "0: list 3 0 1", "0: list 0 0 0", "notify modified"}, {}},
        {"@one/column 1", {"list 2 0 1 2 3 1"}, {"0: list 2 0 1", "0: list 2 3 1", "0: list 2 0 0", "notify modified"}, {}},
        {"@range 3", {"list 2 1 inc", "list 2 1 inc", "list 2 1 inc"},
         {"0: list 2 1 1", "notify modified", "0: list 2 1 2", "notify modified", "0: list 2 1 0", "notify modified"}, {}},
        {"@range 3", {"list 2 1 dec", "list 2 1 dec", "list 2 1 dec"},
         {"0: list 2 1 2", "notify modified", "0: list 2 1 1", "notify modified", "0: list 2 1 0", "notify modified"}, {}},
        {"@range 4", {"list 0 0 7 1 0 -2 2 0 2.9"},
         {"0: list 0 0 3", "0: list 1 0 0", "0: list 2 0 2", "notify modified"}, {}},
        {"", {"list 1 0 1 2"}, {}, {"lists must be of the form <col row value> <col row value>..."}},
        {"", {"list 20 0 1"}, {"notify modified"}, {"cell coordinate(s) out of range"}},
        {"", {"list 0 0 up"}, {"notify modified"}, {"bad value symbol"}},
        {"", {"list 0 0 1 x 0 1"}, {"0: list 0 0 1"}, {"lists must be of the form <col row value> <col row value>..."}},
        {"", {"set 0 0 1 1 1 1"}, {"notify modified"}, {}},
        {"", {"set 4 2 1", "getrow 2", "getcolumn 4", "getrow 4", "getrow -1"},
         {"notify modified", "1: list 0 0 0 0 1 0 0 0", "1: list 0 0 1 0"}, {}},
        {"", {"set 1 0 1 3 3 1", "clear"},
         {"notify modified", "notify modified", "0: list 1 0 0", "notify modified", "0: list 3 3 0", "notify modified"}, {}},
        {"", {"disablecell 1 2 3"}, {}, {"disablecell needs arguments of the form <col row> <col row>..."}},
    };
    for (const Row& r : rows) {
        make(std::string("gridpad ") + r.attrs);
        keltest::PostCapture posts;
        for (const char* m : r.msgs) send(m);
        EXPECT_EQ(out(), r.sent) << r.attrs << " " << r.msgs.front();
        std::vector<std::string> errors;
        for (const auto& l : posts.lines()) errors.push_back(l.text);
        ASSERT_EQ(errors.size(), r.errors.size()) << r.msgs.front();
        for (size_t i = 0; i < errors.size(); ++i) EXPECT_NE(errors[i].find(r.errors[i]), std::string::npos) << errors[i];
        reset();
    }
}

TEST_F(Gridpad, BangSendsEveryCellRowByRow) {
    make("gridpad @columns 2 @rows 2");
    send("set 1 0 1");
    out();
    send("bang");
    EXPECT_EQ(out(), (Lines{"0: list 0 0 0", "0: list 1 0 1", "0: list 0 1 0", "0: list 1 1 0"}));
}

TEST_F(Gridpad, FewerColumnsReflowTheValues) {
    make("gridpad @columns 4 @rows 2 @range 4");
    send("set 0 1 1 3 1 2");
    set("columns", "3");
    // Index 4 (row 1 column 0) is now row 1 column 1; index 7 is beyond the 6 cells.
    EXPECT_EQ(cells(), "0 0 0 0 1 0 1 0 0 1 1 1 2 0 0 2 1 0");
    set("rows", "1");
    set("rows", "3");
    EXPECT_EQ(cells(), "0 0 0 0 1 0 0 2 0 1 0 0 1 1 0 1 2 0 2 0 0 2 1 0 2 2 0") << "removed rows come back at 0";
}

TEST_F(Gridpad, ValueInterfaceStoresAndRestoresTheGrid) {
    make("gridpad");
    EXPECT_EQ(cells(), "0 0 0") << "no cell on";
    send("set 2 1 1 5 3 1");
    EXPECT_EQ(cells(), "2 1 1 5 3 1");
    out();
    std::vector<t_atom> zero = objtest::parse("0 0 0");
    EXPECT_EQ(object_setvalueof(x, 3, zero.data()), 0);
    const Lines sent = out();
    EXPECT_EQ(sent.size(), 32u) << "every cell sent, no modified notice";
    EXPECT_EQ(cells(), "0 0 0");
    std::vector<t_atom> back = objtest::parse("2 1 1 5 3 1");
    object_setvalueof(x, 6, back.data());
    EXPECT_EQ(cells(), "2 1 1 5 3 1");
    // Out of column order: from there on the grid is 0.
    std::vector<t_atom> bad = objtest::parse("5 3 1 2 1 1");
    object_setvalueof(x, 6, bad.data());
    EXPECT_EQ(cells(), "5 3 1");
    reset();
    make("gridpad @columns 2 @rows 1 @range 3");
    EXPECT_EQ(cells(), "0 0 0 1 0 0") << "a range of 3 lists every cell";
}

TEST_F(Gridpad, PresetOfATenByTenGridIsTwoMessages) {
    make("gridpad @columns 10 @rows 10");
    t_binbuf* b = binbuf_new();
    gensym("_preset")->s_thing = (t_object*)b;
    send("preset");
    gensym("_preset")->s_thing = nullptr;
    long position = 0, cursor = 0, count = 0;
    std::vector<long> sizes;
    t_atom a;
    while (binbuf_getatom(b, &position, &cursor, &a) == 0) {
        if (a.a_type == A_SEMI) {
            sizes.push_back(count);
            count = 0;
        } else {
            ++count;
        }
    }
    freeobject((t_object*)b);
    EXPECT_EQ(sizes, (std::vector<long>{255, 51}));
    keltest::PostCapture posts;
    send("preset");
    EXPECT_TRUE(posts.contains("couldn't find buffer for preset data"));
}

TEST_F(Gridpad, MousePressDragAndRelease) {
    struct Row {
        const char* attrs;
        std::vector<std::tuple<const char*, double, double, long>> events;
        Lines sent;
    };
    // Cell (c, r) centre: 9 + 16c, 9 + 16r.
    const Row rows[] = {
        {"@clickedimage 0", {{"mousedown", 9, 9, 0}, {"mouseup", 9, 9, 0}, {"mousedown", 9, 9, 0}, {"mouseup", 9, 9, 0}},
         {"notify modified", "0: list 0 0 1", "notify modified", "0: list 0 0 0"}},
        {"", {{"mousedown", 9, 9, 0}}, {}},
        {"", {{"mousedown", 9, 9, 0}, {"mouseup", 9, 9, 0}}, {"notify modified", "0: list 0 0 1"}},
        {"@clickedimage 0", {{"mousedown", 9, 9, 0}, {"mousedrag", 25, 9, 0}, {"mousedrag", 41, 9, 0}, {"mouseup", 41, 9, 0}},
         {"notify modified", "0: list 0 0 1", "notify modified", "0: list 1 0 1", "notify modified", "0: list 2 0 1"}},
        {"", {{"mousedown", 9, 9, 0}, {"mousedrag", 25, 9, 0}, {"mouseup", 25, 9, 0}},
         {"notify modified", "0: list 0 0 1", "notify modified", "0: list 1 0 1"}},
        // Shift: the first move along row 1 locks to it, so cell 2 2 is never touched.
        {"", {{"mousedown", 25, 25, 2}, {"mousedrag", 41, 25, 2}, {"mousedrag", 41, 41, 2}, {"mouseup", 41, 41, 2}},
         {"notify modified", "0: list 1 1 1", "notify modified", "0: list 2 1 1"}},
        // One pixel left of the grid is column 0.
        {"", {{"mousedown", 0.5, 9, 0}, {"mouseup", 0.5, 9, 0}}, {"notify modified", "0: list 0 0 1"}},
        {"@active 0", {{"mousedown", 9, 9, 0}, {"mouseup", 9, 9, 0}}, {}},
    };
    for (const Row& r : rows) {
        make(std::string("gridpad ") + r.attrs);
        for (const auto& [what, px, py, mods] : r.events) mouse(what, px, py, mods);
        EXPECT_EQ(out(), r.sent) << r.attrs;
        reset();
    }
}

TEST_F(Gridpad, ClickValueZeroClearsWhatADragPasses) {
    make("gridpad @clickvalue 0 @clickedimage 0");
    send("set 0 0 1 1 0 1 2 0 1");
    out();
    mouse("mousedown", 9, 9);
    mouse("mousedrag", 25, 9);
    mouse("mousedrag", 41, 9);
    mouse("mouseup", 41, 9);
    EXPECT_EQ(cells(), "0 0 0");
}

TEST_F(Gridpad, OneRowPressClearsOnlyTheFirstOtherCell) {
    make("gridpad");
    send("set 0 0 1 3 0 1");
    set("one/row", "1");
    out();
    mouse("mousedown", 9 + 16 * 5, 9);
    EXPECT_EQ(out(), (Lines{"notify modified", "0: list 0 0 0"}));
    mouse("mouseup", 9 + 16 * 5, 9);
    EXPECT_EQ(cells(), "3 0 1 5 0 1");
}

TEST_F(Gridpad, DialStepsFollowTheTrackingDistance) {
    struct Row {
        long tracking;
        long start;
        std::vector<double> ups;   // each drag event, pixels above the press point
        std::vector<long> values;  // the value after each
    };
    const Row rows[] = {
        {10, 2, {25, 32}, {4, 4}},     // two steps; the 5 left over are dropped, then 7 more is not a step
        {10, 2, {7, 17}, {2, 3}},      // 7 keeps the start, so 17 from there is one step
        {0, 8, {3, 4}, {8, 9}},        // 3 steps would reach 11: refused; then one pixel gives 9
    };
    for (const Row& r : rows) {
        make("gridpad @dialmode 1 @range 10 @dialtracking " + std::to_string(r.tracking));
        send(("set 2 1 " + std::to_string(r.start)).c_str());
        mouse("mousedown", 41, 25);
        for (size_t i = 0; i < r.ups.size(); ++i) {
            mouse("mousedrag", 41, 25 - r.ups[i]);
            long n = 0;
            t_atom* v = nullptr;
            object_getvalueof(x, &n, &v);
            ASSERT_EQ(n, 3 * 32);
            EXPECT_EQ(atom_getlong(v + 3 * (2 * 4 + 1) + 2), r.values[i]) << r.tracking << " event " << i;
            sysmem_freeptr(v);
        }
        mouse("mouseup", 41, 25 - r.ups.back());
        reset();
    }
}

t_jrgba stripes(long i, long) { return (i / 16) % 2 ? t_jrgba{1, 0, 0, 1} : t_jrgba{0, 0, 1, 1}; }
t_jrgba halfclear(long i, long) { return i < 8 ? t_jrgba{0, 1, 0, 1} : t_jrgba{0, 1, 0, 0}; }
t_jrgba plain(long, long) { return t_jrgba{0, 0.5, 0, 1}; }

TEST_F(Gridpad, CellPictureSetsTheCellSize) {
    const std::string file = picture("cells.png", 64, 48, stripes);
    struct Row {
        const char* attrs;
        long cw, ch;
    };
    const Row rows[] = {{"@range 4", 16, 16}, {"@range 4 @imagemask 1", 16, 8}, {"@range 2 @scale 0", 32, 16}};
    for (const Row& r : rows) {
        make(std::string("gridpad @cellpict ") + file + " " + r.attrs);
        EXPECT_EQ(get("imagemask"), std::strstr(r.attrs, "imagemask") ? 1 : 0);
        // A press in the last pixel of the first cell hits it; one pixel to the right is the next.
        out();
        click(r.cw, r.ch);
        const Lines first = out();
        ASSERT_FALSE(first.empty()) << r.attrs;
        EXPECT_EQ(first.back(), "0: list 0 0 1") << r.attrs;
        click(r.cw + 1, 1);
        EXPECT_EQ(out().back(), "0: list 1 0 1") << r.attrs;
        reset();
    }
}

TEST_F(Gridpad, TransparentPictureTurnsTheMaskOff) {
    const std::string file = picture("clear.png", 32, 48, halfclear);
    make("gridpad @range 2 @imagemask 1 @cellpict " + file);
    EXPECT_EQ(get("imagemask"), 0);
    set("imagemask", "1");
    EXPECT_EQ(get("imagemask"), 1) << "the setter itself still takes it";
    keltest::PostCapture posts;
    set("cellpict", "no-such-picture.png");
    EXPECT_TRUE(posts.contains("can't find file no-such-picture.png"));
    set("cellpict", "<default>");
    EXPECT_EQ(get("clickedimage"), 1);
    EXPECT_EQ(get("imagemask"), 0);
}

TEST_F(Gridpad, MaskingOnePadLeavesTheOtherPadsPictureAlone) {
    // 2 values × 16 wide, rows: normal, clicked, inactive, then their masks (white: clear).
    const std::string file = picture("masked.png", 32, 96, [](long, long j) {
        return j < 48 ? t_jrgba{1, 0, 0, 1} : t_jrgba{1, 1, 1, 1};
    });
    make("gridpad @columns 1 @rows 1 @patching_rect 0 0 18 18 @bgcolor 0 0 1 1 @cellpict " + file);
    t_object* other = newobject_sprintf(p, "@kelclass gridpad @columns 1 @rows 1 @patching_rect 0 0 18 34 @bgcolor 0 0 1 1 @cellpict %s", file.c_str());
    ASSERT_NE(other, nullptr);
    set("imagemask", "1");
    paint(18, 18);
    EXPECT_TRUE(near(pixel(8, 8), 0, 0, 1)) << "the masked cell shows the blue background " << pixel(8, 8).red << " "
                                            << pixel(8, 8).blue;
    // The other pad, drawn with the same file, still shows its red cell: 16 × 16 cells of 3 rows.
    t_object* mine = x;
    x = other;
    paint(18, 18);
    EXPECT_TRUE(near(pixel(8, 8), 1, 0, 0));
    x = mine;
}

TEST_F(Gridpad, TinyPictureAtFullRangeTakesClicksWithoutCells) {
    const std::string file = picture("tiny.png", 10, 10, plain);
    make("gridpad @range 256 @cellpict " + file);
    click(1, 1);
    click(30, 20);
    EXPECT_TRUE(out().empty()) << "cells of no width are missed, not divided by";
    paint(130, 66);
}

TEST_F(Gridpad, HugeGridIsRefusedAndTheGridKept) {
    make("gridpad");
    send("set 1 1 1");
    out();
    keltest::PostCapture posts;
    set("columns", "1000000");
    set("rows", "1000000");
    EXPECT_FALSE(posts.lines().empty());
    EXPECT_LE(get("columns") * get("rows"), 1 << 24);
    EXPECT_EQ(get("rows"), 4);
    send("list 1 1 0");
    EXPECT_EQ(out().front(), "0: list 1 1 0") << "the grid still works";
}

TEST_F(Gridpad, PaintingDrawsCellsAndDimsDisabledOnes) {
    make("gridpad @columns 2 @rows 1 @bgcolor 1 1 1 1 @color 1 0 0 1 @elementcolor 0 0 1 1 @patching_rect 0 0 34 18");
    send("set 0 0 1");
    send("disablecell 1 0");
    paint(34, 18);
    EXPECT_TRUE(near(pixel(9, 9), 1, 0, 0)) << "an on cell is filled with color";
    // A quarter of blue over white.
    EXPECT_TRUE(near(pixel(25, 9), 0.75, 0.75, 1, 0.03)) << pixel(25, 9).red;
    set("invisiblebkgnd", "1");
    paint(34, 18);
    EXPECT_TRUE(near(pixel(1, 1), 1, 1, 1)) << "nothing behind the cells";
    set("invisiblebkgnd", "0");
    // Twice as wide: the cells are drawn twice as wide.
    object_attr_setvalueof(box, gensym("patching_rect"), 4, objtest::parse("0 0 68 18").data());
    paint(68, 18);
    EXPECT_TRUE(near(pixel(20, 9), 1, 0, 0)) << "scaled: cell 0 now reaches x 33";
    set("scale", "0");
    paint(68, 18);
    EXPECT_TRUE(near(pixel(60, 9), 1, 1, 1)) << "unscaled: background to the right";
}

TEST_F(Gridpad, ColumnsChangeWhileAnotherThreadSendsLists) {
    make("gridpad @columns 8 @rows 8 @range 4");
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        std::vector<t_atom> a = objtest::parse("7 7 3 0 0 1");
        while (!stop) typedmess(x, gensym("set"), 6, a.data());
    });
    for (int i = 0; i < 2000; ++i) {
        t_atom n;
        atom_setlong(&n, 1 + i % 16);
        object_attr_setvalueof(x, gensym("columns"), 1, &n);
    }
    stop = true;
    sender.join();
    EXPECT_EQ(get("columns"), 16);
}

} // namespace
