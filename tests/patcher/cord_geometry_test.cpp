// The shape of patch cords on small patchers laid out by hand: end points, midpoints
// added, removed and snapped, straightened ends that follow moved boxes, bounds, the
// cord's own hit test, "lineup", and the grid search of "route" with its fall-back.
#include "patcher_env.h"

#include <cmath>
#include <string>
#include <vector>

using namespace kptest;

namespace {

std::string box(const char* id, const char* text, double x, double y, double w = 80, double h = 22) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"%s\",\"id\":\"%s\",\"patching_rect\":[%g,%g,%g,%g]}}", text, id,
                  x, y, w, h);
    return buf;
}

t_jpatcher* load_layout(const std::vector<std::string>& boxes, const std::string& lines) {
    std::string s = "{\"patcher\":{\"boxes\":[";
    for (size_t i = 0; i < boxes.size(); i++) s += (i ? "," : "") + boxes[i];
    return load_string(s + "],\"lines\":[" + lines + "]}}", "cords");
}

// Two adders, one above the other, joined from outlet 0 to inlet 0.
t_jpatcher* two_boxes(double x2 = 100, double y2 = 200) {
    return load_layout({box("obj-1", "kptest_add 1", 100, 100), box("obj-2", "kptest_add 2", x2, y2)},
                       "{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}");
}

t_jpatchline* first_cord(t_jpatcher* p) { return jpatcher_get_firstline(p); }

void port_centre(t_jbox* b, long i, bool outlet, double& x, double& y) {
    t_rect r{}, io{};
    jbox_get_patching_rect(b, &r);
    ASSERT_EQ(jbox_ioplacement(b, nullptr, i, &io, nullptr, outlet ? 1 : 0), 0);
    x = r.x + io.x + io.width / 2;
    y = r.y + io.y + io.height / 2;
}

std::vector<double> midpoints(t_jpatchline* l) {
    long ac = 0;
    t_atom* av = nullptr;
    std::vector<double> v;
    if (object_attr_getvalueof(l, gensym("midpoints"), &ac, &av) == 0)
        for (long i = 0; i < ac; i++) v.push_back(atom_getfloat(av + i));
    if (av) sysmem_freeptr(av);
    return v;
}

void set_midpoints(t_jpatchline* l, const std::vector<double>& v) {
    std::vector<t_atom> av(v.size());
    for (size_t i = 0; i < v.size(); i++) atom_setfloat(&av[i], v[i]);
    object_attr_setvalueof(l, gensym("midpoints"), (long)av.size(), av.data());
}

// The rectangle the patcher's point query uses: 5 x 5 around the point.
long hit_at(t_jpatchline* l, double x, double y);
long hit(t_jpatchline* l, double x, double y, double w, double h) {
    t_atom args[4], rv;
    atom_setfloat(args, x);
    atom_setfloat(args + 1, y);
    atom_setfloat(args + 2, w);
    atom_setfloat(args + 3, h);
    atom_setlong(&rv, -99);
    object_method_typed(l, gensym("hittest"), 4, args, &rv);
    return (long)atom_getlong(&rv);
}

long hit_at(t_jpatchline* l, double x, double y) { return hit(l, x - 2, y - 2, 5, 5); }

class CordGeometry : public ::testing::Test {
protected:
    void SetUp() override { init(); }
};

} // namespace

TEST_F(CordGeometry, EndsSitOnTheirPortsAndTheEndIsOneUnitHigher) {
    t_jpatcher* p = two_boxes();
    ASSERT_NE(p, nullptr);
    t_jpatchline* l = first_cord(p);
    ASSERT_NE(l, nullptr);
    double ox, oy, ix, iy;
    port_centre(jpatcher_getboxfromid(p, gensym("obj-1")), 0, true, ox, oy);
    port_centre(jpatcher_getboxfromid(p, gensym("obj-2")), 0, false, ix, iy);
    double x, y;
    ASSERT_EQ(jpatchline_get_startpoint(l, &x, &y), 0);
    EXPECT_DOUBLE_EQ(x, ox);
    EXPECT_DOUBLE_EQ(y, oy);
    ASSERT_EQ(jpatchline_get_endpoint(l, &x, &y), 0);
    EXPECT_DOUBLE_EQ(x, ix);
    EXPECT_DOUBLE_EQ(y, iy - 1);
    // "allpoints": start, every midpoint, end.
    set_midpoints(l, {ox, 160, ix, 160});
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(l, gensym("allpoints"), &ac, &av), 0);
    EXPECT_EQ(ac, 8);
    EXPECT_DOUBLE_EQ(atom_getfloat(av + 3), 160);
    EXPECT_DOUBLE_EQ(atom_getfloat(av + 7), iy - 1);
    sysmem_freeptr(av);
    object_free(p);
}

// Snapping one midpoint against the one before it (threshold "straightthresh" 6).
TEST_F(CordGeometry, MidpointsSnapWithinTheThreshold) {
    t_jpatcher* p = two_boxes(300, 300);
    t_jpatchline* l = first_cord(p);
    ASSERT_NE(l, nullptr);
    struct Case {
        const char* name;
        double thresh;
        std::vector<double> given;
        std::vector<double> want;   // the second midpoint as stored
    };
    // Three midpoints, so that neither end's own alignment moves the second one.
    const Case cases[] = {
        {"5 beside the vertical snaps onto it", 6, {150, 150, 155, 250, 260, 250}, {150, 250}},
        {"7 beside the vertical stays", 6, {150, 150, 157, 250, 260, 250}, {157, 250}},
        {"5 off the horizontal snaps onto it", 6, {150, 150, 250, 155, 250, 260}, {250, 150}},
        {"exactly at the threshold snaps", 6, {150, 150, 156, 250, 260, 250}, {150, 250}},
        {"threshold 0 keeps the point", 0, {150, 150, 155, 250, 260, 250}, {155, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jpatchline_set_straightthresh(l, c.thresh);
        set_midpoints(l, c.given);
        std::vector<double> m = midpoints(l);
        ASSERT_EQ(m.size(), 6u);
        EXPECT_DOUBLE_EQ(m[2], c.want[0]);
        EXPECT_DOUBLE_EQ(m[3], c.want[1]);
    }
    // A horizontal last segment runs into the inlet: the last midpoint takes the end's x.
    double ex, ey;
    jpatchline_get_endpoint(l, &ex, &ey);
    set_midpoints(l, {150, 150, 150, 250, 200, 250});
    EXPECT_DOUBLE_EQ(midpoints(l)[4], ex);
    EXPECT_EQ(jpatchline_get_straightend(l), 1);
    // The first midpoint of a cord with a source box never takes the start's y.
    jpatchline_set_straightthresh(l, 6);
    double sx, sy;
    jpatchline_get_startpoint(l, &sx, &sy);
    set_midpoints(l, {sx + 100, sy + 2, sx + 100, 250});
    EXPECT_DOUBLE_EQ(midpoints(l)[1], sy + 2);
    object_free(p);
}

TEST_F(CordGeometry, AlignedEndsFollowTheirBoxes) {
    t_jpatcher* p = two_boxes(300, 300);
    t_jpatchline* l = first_cord(p);
    double sx, sy, ex, ey;
    jpatchline_get_startpoint(l, &sx, &sy);
    jpatchline_get_endpoint(l, &ex, &ey);
    set_midpoints(l, {sx + 4, 200, ex - 30, 200, ex - 30, 260});
    EXPECT_EQ(jpatchline_get_straightstart(l), 1);
    EXPECT_EQ(jpatchline_get_straightend(l), 0);   // 30 away: not aligned
    EXPECT_DOUBLE_EQ(midpoints(l)[0], sx);
    t_jbox* src = jpatcher_getboxfromid(p, gensym("obj-1"));
    t_rect r{};
    jbox_get_patching_rect(src, &r);
    r.x += 37;
    jbox_set_patching_rect(src, &r);
    EXPECT_DOUBLE_EQ(midpoints(l)[0], sx + 37);
    EXPECT_DOUBLE_EQ(midpoints(l)[4], ex - 30);
    object_free(p);
}

TEST_F(CordGeometry, MidpointEditing) {
    t_jpatcher* p = two_boxes(300, 300);
    t_jpatchline* l = first_cord(p);
    jpatchline_set_straightthresh(l, 0);
    EXPECT_EQ(jpatchline_removesegment(l, 0), 0);   // none to remove
    EXPECT_EQ(jpatchline_get_nummidpoints(l), 0);
    EXPECT_EQ(jpatchline_setmidpoint(l, 0, 1, 1), -1);
    struct Step {
        const char* what;
        std::vector<double> args;
        std::vector<double> want;
    };
    auto send = [&](const char* sel, const std::vector<double>& args) {
        std::vector<t_atom> av(args.size());
        for (size_t i = 0; i < args.size(); i++) atom_setfloat(&av[i], args[i]);
        object_method_typed(l, gensym(sel), (long)av.size(), av.data(), nullptr);
    };
    const Step steps[] = {
        {"insertsegment", {0, 150, 150}, {150, 150}},
        {"insertsegment", {99, 200, 250}, {150, 150, 200, 250}},    // past the end: appended
        {"insertsegment", {1, 170, 180}, {150, 150, 170, 180, 200, 250}},
        {"removesegment", {-3}, {150, 150, 170, 180}},              // out of range: the last
        {"setmidpoint", {7, 175, 190}, {150, 150, 175, 190}},       // out of range: the last
        {"offsetmidpoints", {10, -10}, {160, 140, 185, 180}},
        {"movesegment", {1, 5, 5}, {165, 145, 190, 185}},
        {"movesegment", {2, 5, 5}, {165, 145, 190, 185}},           // no segment 2: refused
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        send(s.what, s.args);
        EXPECT_EQ(midpoints(l), s.want);
    }
    // A vertical segment moves sideways only, a horizontal one up and down only.
    set_midpoints(l, {150, 150, 150, 250, 250, 250, 250, 280});
    EXPECT_EQ(jpatchline_movesegment(l, 1, 20, 30, 0), 0);
    EXPECT_EQ(midpoints(l), (std::vector<double>{170, 150, 170, 250, 250, 250, 250, 280}));
    EXPECT_EQ(jpatchline_movesegment(l, 2, 20, 30, 0), 0);
    EXPECT_EQ(midpoints(l), (std::vector<double>{170, 150, 170, 280, 250, 280, 250, 280}));
    EXPECT_EQ(jpatchline_movesegment(l, 2, 20, 30, 1), 0);   // free: both ways
    EXPECT_EQ(midpoints(l), (std::vector<double>{170, 150, 190, 310, 270, 310, 250, 280}));
    // Many inserts grow the block past its first size.
    for (int i = 0; i < 40; i++) jpatchline_insertsegment(l, -1, 300 + i, 300);
    EXPECT_EQ(jpatchline_get_nummidpoints(l), 44);
    EXPECT_DOUBLE_EQ(midpoints(l).back(), 300);
    object_free(p);
}

// Midpoints are saved and read back as they were.
TEST_F(CordGeometry, MidpointsRoundTrip) {
    t_jpatcher* p = two_boxes(300, 300);
    t_jpatchline* l = first_cord(p);
    double sx, sy;
    jpatchline_get_startpoint(l, &sx, &sy);
    set_midpoints(l, {sx, 200, 250.5, 200, 250.5, 260});
    std::vector<double> before = midpoints(l);
    std::string text = save_text(p);
    t_jpatcher* q = load_string(text, "again");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(midpoints(first_cord(q)), before);
    EXPECT_EQ(save_text(q), text);
    object_free(q);
    object_free(p);
}

TEST_F(CordGeometry, BoundsGrowByTheMargin) {
    t_jpatcher* p = two_boxes(100, 200);
    t_jpatchline* l = first_cord(p);
    double sx, sy, ex, ey;
    jpatchline_get_startpoint(l, &sx, &sy);
    jpatchline_get_endpoint(l, &ex, &ey);
    t_rect r{};
    ASSERT_EQ(jpatchline_getbounds(l, &r), 0);
    // Points are truncated and put on pixel centres (+0.5); both ends: margin 2.
    EXPECT_DOUBLE_EQ(r.x, std::trunc(sx) + 0.5 - 2);
    EXPECT_DOUBLE_EQ(r.y, std::trunc(sy) + 0.5 - 2);
    EXPECT_DOUBLE_EQ(r.height, std::trunc(ey) - std::trunc(sy) + 4);
    // The bounds follow a moved box.
    t_jbox* dst = jpatcher_getboxfromid(p, gensym("obj-2"));
    t_rect d{};
    jbox_get_patching_rect(dst, &d);
    d.y += 100;
    jbox_set_patching_rect(dst, &d);
    t_rect moved{};
    ASSERT_EQ(jpatchline_getbounds(l, &moved), 0);
    EXPECT_DOUBLE_EQ(moved.height, r.height + 100);
    // The patcher's span takes in the cord.
    t_rect span{};
    ASSERT_EQ(jpatcher_boxspan(p, nullptr, 0, nullptr, &span), 0);
    EXPECT_GE(span.y + span.height, moved.y + moved.height - 3);
    object_free(p);
}

// Points on, near and off each kind of cord.
TEST_F(CordGeometry, HitTestingOnNearAndOff) {
    t_jpatcher* p = two_boxes(100, 300);
    t_jpatchline* l = first_cord(p);
    double sx, sy, ex, ey;
    jpatchline_get_startpoint(l, &sx, &sy);
    jpatchline_get_endpoint(l, &ex, &ey);
    struct Case {
        const char* name;
        double x, y;
        long want;
    };
    double midy = (sy + ey) / 2;
    const Case straight[] = {
        {"on the line", sx, midy, 0},
        {"two units beside it", sx + 2, midy, 0},
        {"four units off", sx + 4, midy, -1},
        {"above the start", sx, sy - 40, -1},
    };
    for (const Case& c : straight) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hit_at(l, c.x, c.y), c.want);
    }
    // Wholly inside the rectangle: no edge is crossed.
    EXPECT_EQ(hit(l, sx - 50, sy - 50, 100, ey - sy + 100), -1);
    // Segmented: the number of the segment hit.
    set_midpoints(l, {sx, 150, 250, 150, 250, 250, ex, 250});
    const Case segmented[] = {
        {"first segment", sx, 120, 0},
        {"the horizontal", 200, 151, 1},
        {"the right vertical", 249, 200, 2},
        {"the lower horizontal", 200, 250, 3},
        {"the last, into the inlet", ex, 270, 4},
        {"between the segments", 200, 200, -1},
    };
    for (const Case& c : segmented) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hit_at(l, c.x, c.y), c.want);
    }
    // The patcher asks each cord's own test.
    t_jpatchline* found = nullptr;
    long part = -1;
    EXPECT_EQ(jpatcher_hittest_line(p, nullptr, &found, &part, 250, 200), 0);
    EXPECT_EQ(found, l);
    EXPECT_EQ(part, 2);
    EXPECT_EQ(jpatcher_hittest_line(p, nullptr, &found, &part, 400, 400), 0);
    EXPECT_EQ(found, nullptr);
    // Too few numbers: no answer.
    t_atom args[2], rv;
    atom_setfloat(args, 1);
    atom_setfloat(args + 1, 1);
    atom_setlong(&rv, -99);
    EXPECT_EQ(object_method_typed(l, gensym("hittest"), 2, args, &rv), -1);
    object_free(p);
}

TEST_F(CordGeometry, LineupShapes) {
    struct Case {
        const char* name;
        double x2, y2;
        size_t points;
    };
    for (const Case& c : {Case{"downwards: two points", 300, 300, 2}, Case{"upwards: four points", 300, 20, 4}}) {
        SCOPED_TRACE(c.name);
        t_jpatcher* p = two_boxes(c.x2, c.y2);
        t_jpatchline* l = first_cord(p);
        double sx, sy, ex, ey;
        jpatchline_get_startpoint(l, &sx, &sy);
        jpatchline_get_endpoint(l, &ex, &ey);
        typedmess((t_object*)l, gensym("lineup"), 0, nullptr);
        std::vector<double> m = midpoints(l);
        ASSERT_EQ(m.size(), c.points * 2);
        if (c.points == 2) {
            EXPECT_EQ(m, (std::vector<double>{sx, (sy + ey) / 2, ex, (sy + ey) / 2}));
        } else {
            double xm = (sx + ex) / 2;
            EXPECT_EQ(m, (std::vector<double>{sx, sy + 10, xm, sy + 10, xm, ey - 10, ex, ey - 10}));
        }
        object_free(p);
    }
}

TEST(AStar, ShortestOrthogonalPathOnAnOpenGrid) {
    init();
    t_astar* a = astar_new(nullptr, 1e9);
    ASSERT_NE(a, nullptr);
    astar_setorthogonal(a, 1);
    ASSERT_EQ(astar_process(a, 0, 0, 3, 2), 0);
    long n = 0;
    t_atom_long* cells = nullptr;
    ASSERT_EQ(astar_getpath(a, &n, &cells), 0);
    EXPECT_EQ(n, 6);   // 5 steps and the start
    EXPECT_EQ(cells[0], 0);
    EXPECT_EQ(cells[2 * n - 2], 3);
    EXPECT_EQ(cells[2 * n - 1], 2);
    for (long i = 1; i < n; i++)   // each step one orthogonal cell
        EXPECT_EQ(std::llabs(cells[2 * i] - cells[2 * i - 2]) + std::llabs(cells[2 * i + 1] - cells[2 * i - 1]), 1);
    // The same search with the cells kept in a window (partly outside it) finds the same path.
    t_astar* w = astar_new(nullptr, 1e9);
    astar_setorthogonal(w, 1);
    astar_setwindow(w, 1, -1, 2, 5);
    ASSERT_EQ(astar_process(w, 0, 0, 3, 2), 0);
    long wn = 0;
    t_atom_long* wcells = nullptr;
    ASSERT_EQ(astar_getpath(w, &wn, &wcells), 0);
    ASSERT_EQ(wn, n);
    EXPECT_EQ(std::vector<t_atom_long>(wcells, wcells + 2 * wn), std::vector<t_atom_long>(cells, cells + 2 * n));
    sysmem_freeptr(wcells);
    astar_free(w);
    sysmem_freeptr(cells);
    astar_free(a);
}

namespace {
double s_fake_now = 0;
double fake_clock() { return s_fake_now += 1000; }   // every look at the clock costs a second
} // namespace

TEST_F(CordGeometry, RouteGoesAroundABoxAndIgnoresAPanelBehindTheEnds) {
    // A wall between the two ends; a large panel behind all of them.
    t_jpatcher* p = load_layout({box("obj-9", "kptest_add 0", 0, 0, 600, 600), box("obj-1", "kptest_add 1", 100, 100),
                                 box("obj-3", "kptest_add 3", 60, 200, 200, 30), box("obj-2", "kptest_add 2", 120, 320)},
                                "{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}");
    ASSERT_NE(p, nullptr);
    t_jpatchline* l = first_cord(p);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ((long)(intptr_t)object_method(l, gensym("route")), 0);
    std::vector<double> m = midpoints(l);
    ASSERT_GE(m.size(), 4u);
    double sx, sy, ex, ey;
    jpatchline_get_startpoint(l, &sx, &sy);
    jpatchline_get_endpoint(l, &ex, &ey);
    EXPECT_DOUBLE_EQ(m[0], sx);
    EXPECT_DOUBLE_EQ(m[m.size() - 2], ex);
    // No vertical segment of the route passes through the wall.
    std::vector<double> pts = {sx, sy};
    pts.insert(pts.end(), m.begin(), m.end());
    pts.insert(pts.end(), {ex, ey});
    for (size_t i = 0; i + 3 < pts.size(); i += 2) {
        bool vertical = pts[i] == pts[i + 2];
        double lo = std::min(pts[i + 1], pts[i + 3]), hi = std::max(pts[i + 1], pts[i + 3]);
        if (vertical && lo < 200 && hi > 230) {
            EXPECT_TRUE(pts[i] < 60 || pts[i] > 260) << "segment at x " << pts[i];
        }
    }
    // A search whose clock runs out leaves the "lineup" shape and answers the failure.
    s_fake_now = 0;
    jpatchline_setrouteclock(fake_clock);
    EXPECT_NE((long)(intptr_t)object_method(l, gensym("route")), 0);
    jpatchline_setrouteclock(nullptr);
    EXPECT_EQ(midpoints(l), (std::vector<double>{sx, (sy + ey) / 2, ex, (sy + ey) / 2}));
    object_free(p);
}

// Moving boxes carries the midpoints of the cords between them, and only of those.
TEST_F(CordGeometry, MovedBoxesCarryTheirCordsMidpoints) {
    t_jpatcher* p = two_boxes(300, 300);
    t_jpatchline* l = first_cord(p);
    jpatchline_set_straightthresh(l, 0);
    set_midpoints(l, {150, 170, 220, 170, 220, 260});
    std::vector<double> before = midpoints(l);
    auto move = [&](std::vector<const char*> ids, double dx, double dy) {
        std::vector<t_atom> av(3 + ids.size());
        atom_setsym(&av[0], gensym("patching_rect"));
        atom_setfloat(&av[1], dx);
        atom_setfloat(&av[2], dy);
        for (size_t i = 0; i < ids.size(); i++) atom_setsym(&av[3 + i], gensym(ids[i]));
        return jpatcher_moveboxes(p, nullptr, (long)av.size(), av.data());
    };
    EXPECT_EQ(move({"obj-2"}, 10, 10), 0);   // only the destination: the midpoints stay
    EXPECT_EQ(midpoints(l), before);
    EXPECT_EQ(move({"obj-1", "obj-2"}, 10, 20), 0);
    std::vector<double> after = midpoints(l);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); i++) EXPECT_DOUBLE_EQ(after[i], before[i] + (i % 2 ? 20 : 10)) << i;
    object_free(p);
}
