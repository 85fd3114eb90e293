// The tab layout on the test control: rows chosen from the room for "M", the rovimode grid
// with its remainders, equal and proportional spacing, the messages for a missing or too
// long enumeration, and the row count kept per view mode. Sizes come from the measured "M".
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "externals/roviwidgets/rovitab_layout.h"
#include "tests/externals/roviwidgets/rovi_fixture.h"
#include "tests/support/post_capture.h"

namespace {

using rovitest::RoviTest;

std::string names_json(long n) {
    std::string r = "\"parameter_enum\":[";
    for (long i = 0; i < n; i++) r += (i ? ",\"t" : "\"t") + std::to_string(i) + "\"";
    return r + "]";
}

class TabLayout : public RoviTest {
protected:
    // The "M" height of the box's font.
    double mheight() {
        t_jfont* f = jfont_create(jbox_get_fontname((t_jbox*)x)->s_name, 0, 0, jbox_get_fontsize((t_jbox*)x));
        double w = 0, h = 0;
        jfont_text_measure(f, "M", &w, &h);
        jfont_destroy(f);
        return h;
    }
    long layout(double w, double h, t_rovitab_layout& l) {
        t_rect r{0, 0, w, h};
        t_jfont* f = nullptr;
        t_atom* names = nullptr;
        long res = rovitab_fill_tabrect(x, &r, &f, &names, &l);
        if (f) jfont_destroy(f);
        sysmem_freeptr(names);
        return res;
    }
    void settings(long rovimode, long mode, long multiline, double sx = 0, double sy = 0) {
        object_attr_setlong(x, gensym("rovimode"), rovimode);
        object_attr_setlong(x, gensym("mode"), mode);
        object_attr_setlong(x, gensym("multiline"), multiline);
        object_attr_setfloat(x, gensym("spacing_x"), sx);
        object_attr_setfloat(x, gensym("spacing_y"), sy);
    }
    // Tabs per row, from their y positions.
    static std::vector<long> rows(const t_rovitab_layout& l) {
        std::vector<long> r;
        double y = -1e9;
        for (long i = 0; i < l.count; i++) {
            if (l.rects[i][1] > y + 0.5) r.push_back(0), y = l.rects[i][1];
            r.back()++;
        }
        return r;
    }
};

TEST_F(TabLayout, RowsFromTheRoomForM) {
    struct Row {
        long n;
        double room;   // in "M" heights
        long rows, perrow;
    };
    for (const Row& r : {Row{7, 2, 2, 4}, Row{7, 3, 1, 7}, Row{7, 1, 1, 7}, Row{6, 3, 3, 2}, Row{4, 2, 2, 2},
                         Row{5, 2, 2, 3}, Row{1, 4, 1, 1}, Row{9, 3, 3, 3}}) {
        long rows = 0, perrow = 0;
        rovitab_choose_rows(r.n, r.room * 10, 10, &rows, &perrow);
        EXPECT_EQ(rows, r.rows) << r.n << " names, room " << r.room;
        EXPECT_EQ(perrow, r.perrow) << r.n << " names, room " << r.room;
    }
}

TEST_F(TabLayout, EqualSpacingInRowsWhereThereIsRoom) {
    ASSERT_NE(make(names_json(7), "", "rovitest.enum"), nullptr);
    const double E = mheight();
    ASSERT_GT(E, 4);
    settings(0, 0, 1);
    t_rovitab_layout l{};
    struct Row {
        double height;
        std::vector<long> rows;
    };
    for (const Row& r : {Row{2 * E + 1, {4, 3}}, Row{3 * E + 1, {7}}, Row{2 * E - 1, {7}}}) {
        ASSERT_EQ(layout(140, r.height, l), 0);
        EXPECT_EQ(l.count, 7);
        EXPECT_EQ(rows(l), r.rows) << "height " << r.height << " with M " << E;
        EXPECT_EQ(l.lines, (long)r.rows.size());
    }
    // Two rows of four columns: a quarter of the width each, half the height.
    settings(0, 0, 1, 8, 4);
    ASSERT_EQ(layout(140, 2 * E + 1, l), 0);
    EXPECT_DOUBLE_EQ(l.rects[5][0], 140.0 / 4 + 2);
    EXPECT_DOUBLE_EQ(l.rects[5][1], (2 * E + 1) / 2 + 1);
    EXPECT_DOUBLE_EQ(l.rects[5][2], 140.0 / 4 - 4);
    EXPECT_DOUBLE_EQ(l.rects[5][3], (2 * E + 1) / 2 - 2);
    // Without multiline one row whatever the height.
    settings(0, 0, 0);
    ASSERT_EQ(layout(140, 10 * E, l), 0);
    EXPECT_EQ(rows(l), (std::vector<long>{7}));
    // A mode the inspector does not offer lays out as equal spacing.
    settings(0, 5, 0);
    ASSERT_EQ(layout(140, 10 * E, l), 0);
    EXPECT_DOUBLE_EQ(l.rects[1][0], 20);
    EXPECT_DOUBLE_EQ(l.rects[1][2], 20);
}

TEST_F(TabLayout, TheRovimodeGridSpreadsItsRemainders) {
    ASSERT_NE(make(names_json(3), "", "rovitest.enum"), nullptr);
    settings(1, 0, 0);
    t_rovitab_layout l{};
    // Width 100: 100 - 4 - 10 = 86 over 3 columns is 28 with 2 left over.
    ASSERT_EQ(layout(100, 30, l), 0);
    std::vector<double> xs, ws;
    for (long i = 0; i < 3; i++) xs.push_back(l.rects[i][0]), ws.push_back(l.rects[i][2]);
    EXPECT_EQ(xs, (std::vector<double>{2, 36, 70}));
    EXPECT_EQ(ws, (std::vector<double>{29, 29, 28}));
    EXPECT_DOUBLE_EQ(l.rects[0][1], 2);
    EXPECT_DOUBLE_EQ(l.rects[0][3], 26);
    // Rows share the height the same way: 4 names in 2 rows of 2 when there is room.
    ASSERT_NE(make(names_json(4), "", "rovitest.enum"), nullptr);
    const double E = mheight();
    settings(1, 0, 1);
    const double H = std::floor(2 * E + 4 + 5) + 1;   // room for two rows of "M" and the gap
    ASSERT_EQ(layout(60, H, l), 0);
    ASSERT_EQ(l.lines, 2);
    double A = H - 4, K = std::floor((A - 5) / 2), Rv = A - 5 - 2 * K;
    EXPECT_DOUBLE_EQ(l.rects[0][3], Rv > 0 ? K + 1 : K);
    EXPECT_DOUBLE_EQ(l.rects[2][3], Rv > 1 ? K + 1 : K);
    EXPECT_DOUBLE_EQ(l.rects[2][1], 2 + K + 5 + (Rv > 0 ? 1 : 0));
}

TEST_F(TabLayout, ProportionalSpacingFollowsTheNames) {
    ASSERT_NE(make("\"parameter_enum\":[\"a\",\"a much longer name\",\"mid name\"]", "", "rovitest.enum"), nullptr);
    settings(0, 1, 0, 4, 2);
    t_rovitab_layout l{};
    for (double W : {90.0, 400.0}) {
        ASSERT_EQ(layout(W, 20, l), 0);
        EXPECT_LT(l.rects[0][2], l.rects[2][2]) << W;
        EXPECT_LT(l.rects[2][2], l.rects[1][2]) << W;
        // The fractions fill the row: the last tab ends at the box's edge less the spacing.
        double end = l.rects[2][0] + l.rects[2][2];
        EXPECT_NEAR(end, W + 4.0 / 4 - 4.0 / 2, 1e-9) << W;
        EXPECT_DOUBLE_EQ(l.rects[1][0], l.rects[0][0] + l.rects[0][2] + 4.0 / 2) << W;
        EXPECT_DOUBLE_EQ(l.rects[0][3], 20 - 1) << W;
    }
}

TEST_F(TabLayout, MissingAndTooManyNamesArePosted) {
    ASSERT_NE(make(names_json(65), "", "rovitest.enum"), nullptr);
    settings(0, 0, 0);
    keltest::PostCapture posts;
    t_rovitab_layout l{};
    ASSERT_EQ(layout(640, 20, l), 0);
    EXPECT_EQ(l.count, 64);
    EXPECT_EQ(posts.texts(POST_KIND_ERROR), (std::vector<std::string>{"65, that's a lot of tabs! Truncating to 64."}));
    EXPECT_DOUBLE_EQ(l.rects[63][0], 63 * 10.0);
    // A control that is no parameter has no names to read.
    posts.clear();
    ASSERT_NE(make("", ",\"parameter_enable\":0", "rovitest.enum"), nullptr);
    object_attr_setlong(x, gensym("parameter_enable"), 0);
    EXPECT_EQ(layout(100, 20, l), -1);
    EXPECT_EQ(posts.texts(POST_KIND_ERROR), (std::vector<std::string>{"Something bad happend, don't know why but..."}));
}

TEST_F(TabLayout, TheRowCountIsKeptForThePatchingView) {
    ASSERT_NE(make(names_json(7), "", "rovitest.enum"), nullptr);
    const double E = mheight();
    settings(0, 0, 1);
    t_rovitab_layout l{};
    ASSERT_EQ(layout(140, 2 * E + 1, l), 0);
    rovitab_update_num_lines_attr_for_view(x, nullptr, &l);
    EXPECT_EQ(object_attr_getlong(x, gensym("num_lines_patching")), 2);
    EXPECT_EQ(object_attr_getlong(x, gensym("num_lines_presentation")), 0);
    ASSERT_EQ(layout(140, E, l), 0);
    rovitab_update_num_lines_attr_for_view(x, nullptr, &l);
    EXPECT_EQ(object_attr_getlong(x, gensym("num_lines_patching")), 1);
}

} // namespace
