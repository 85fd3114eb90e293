// Legacy drawing calls: the two rectangle forms and 16-bit colours, the pen's
// colours and lines, shapes and arcs by pixel probes, and polygon and region recording.
#include "graphics_fixture.h"

#include "graphics/kel_qd.h"

#include <cmath>

using namespace gfxtest;

namespace {

// Owns a drawing object bound to the canvas's context. Declare it after its Canvas: locals are
// destroyed in reverse order, so the object goes while the context still exists.
struct Qd {
    explicit Qd(Canvas& c) : x(qd_new(c.g)) {}
    ~Qd() { object_free(x); }
    t_qd* x;
};

// Takes left before top and goes through qd_SetRect, so the tests using it depend on that call;
// the field checks at the start of the first test pin its order.
t_qdrect qrect(int left, int top, int right, int bottom) {
    t_qdrect r;
    qd_SetRect(&r, left, top, right, bottom);
    return r;
}

} // namespace

TEST(QdRects, ConversionsAndTests) {
    t_rect t;
    t_qdrect r = qrect(10, 20, 30, 50);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 50);
    EXPECT_EQ(r.right, 30);
    // One form stores edges, the other a position and size: 30 - 10 gives width 20 and 50 - 20
    // gives height 30.
    qd_RectToTRect(&r, &t);
    EXPECT_EQ(t.x, 10);
    EXPECT_EQ(t.y, 20);
    EXPECT_EQ(t.width, 20);
    EXPECT_EQ(t.height, 30);

    struct Trunc {
        t_rect in;
        short left, top, right, bottom;
    };
    // The far edges come from the sum, not from truncated parts: 1.9 + 3.5 = 5.4 gives 5, where 1
    // + 3 would give 4. Likewise -1.5 + 1 = -0.5 becomes 0. Values beyond a short stop at its
    // limits instead of wrapping.
    const Trunc cases[] = {
        {{1.9, 2.9, 3.5, 4.5}, 1, 2, 5, 7},      // each sum truncated
        {{-1.5, 0, 1, 1}, -1, 0, 0, 1},          // towards zero
        {{1e9, -1e9, 1, 1}, 32767, -32768, 32767, -32768},
    };
    for (const Trunc& c : cases) {
        qd_TRectToRect(&c.in, &r);
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.top, c.top);
        EXPECT_EQ(r.right, c.right);
        EXPECT_EQ(r.bottom, c.bottom);
    }
    t_rect z = {5.5, 6.5, 7.9, 8.2};
    // The position is dropped and only the size is truncated; adding the origin would have given
    // 13 on the right.
    qd_TRectToRectZero(&z, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 7);
    EXPECT_EQ(r.bottom, 8);

    r = qrect(10, 20, 30, 50);
    qd_InsetRect(&r, 2, 3);
    EXPECT_EQ(r.left, 12);
    EXPECT_EQ(r.right, 28);
    EXPECT_EQ(r.top, 23);
    EXPECT_EQ(r.bottom, 47);
    qd_OffsetRect(&r, -12, 1);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 16);
    EXPECT_EQ(r.top, 24);
    EXPECT_EQ(r.bottom, 48);

    t = {0, 0, 10, 20};
    // The origin moves by the inset and the size loses it twice: 10 - 2 · 1 = 8 and 20 - 2 · 2 =
    // 16.
    qd_InsetTRect(&t, 1, 2);
    t_rect want = {1, 2, 8, 16};
    EXPECT_EQ(qd_EqualTRect(&t, &want), 1);
    qd_OffsetTRect(&t, 1, 0);
    EXPECT_EQ(qd_EqualTRect(&t, &want), 0);

    const t_rect box = {0, 0, 10, 20};
    struct Pt {
        double x, y;
        long in;
    };
    // All four edges count as inside, unlike jgraphics_ptinrect, which leaves out the right and
    // bottom ones.
    const Pt pts[] = {{10, 20, 1}, {0, 0, 1}, {10.01, 5, 0}, {5, 20.01, 0}, {-0.01, 5, 0}, {5, 10, 1}};
    for (const Pt& p : pts) EXPECT_EQ(qd_TPtInTRect(&box, p.x, p.y), p.in) << p.x << ", " << p.y;
}

TEST(QdColours, SixteenBitsAndTheSource) {
    Canvas c(20, 10);
    Qd q(c);
    t_jrgba j;
    qd_GetForeJColor(q.x, &j);
    EXPECT_EQ(j.alpha, 1);
    EXPECT_EQ(j.red, 0);
    // Components are divided by 65535, so 32768 becomes about 0.500008. It must come back as
    // exactly 32768, and it paints as 127.5 rounded up to 128.
    t_rgbcolor16 orange = {65535, 32768, 0};
    qd_RGBForeColor(q.x, &orange);
    qd_GetForeJColor(q.x, &j);
    EXPECT_DOUBLE_EQ(j.red, 1);
    EXPECT_NEAR(j.green, 0.50001, 1e-5);
    EXPECT_DOUBLE_EQ(j.blue, 0);
    t_rgbcolor16 back;
    qd_GetForeColor(q.x, &back);
    EXPECT_EQ(back.red, 65535);
    EXPECT_EQ(back.green, 32768);
    EXPECT_EQ(back.blue, 0);

    // The foreground is the source at once; the background only for erasing.
    t_rgbcolor16 blue = {0, 0, 65535};
    qd_RGBBackColor(q.x, &blue);
    t_qdrect left = qrect(0, 0, 10, 10), right = qrect(10, 0, 20, 10);
    qd_PaintRect(q.x, &left);
    Probe p = c.at(5, 5);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.g, 128);
    EXPECT_EQ(p.b, 0);
    qd_EraseRect(q.x, &right);
    EXPECT_EQ(c.at(15, 5).b, 255);
    EXPECT_EQ(c.at(15, 5).r, 0);
    t_qdrect again = qrect(15, 0, 20, 10);
    qd_PaintRect(q.x, &again);
    EXPECT_EQ(c.at(17, 5).r, 255) << "erasing leaves the source at the foreground";

    qd_White(q.x);
    qd_GetForeColor(q.x, &back);
    EXPECT_EQ(back.green, 65535);
    t_rgbcolor16 op = {1, 2, 3};
    qd_OpColor(q.x, &op);
    qd_GetPortOpColor(q.x, &back);
    EXPECT_EQ(back.red, 1);
    EXPECT_EQ(back.blue, 3);

    // The result starts as ones so that the zeros expected below prove it was written. Reading at
    // (3.9, 4.7) must find pixel (3, 4), so coordinates are truncated, not rounded.
    t_rgbcolor16 px = {0, 65535, 0}, read = {1, 1, 1};
    qd_SetCPixel(c.surface, 3, 4, &px);
    qd_GetCPixel(c.surface, 3.9, 4.7, &read);
    EXPECT_EQ(read.red, 0);
    EXPECT_EQ(read.green, 65535);
    EXPECT_EQ(read.blue, 0);

    // State copies keep the destination's context.
    Canvas other(4, 4);
    Qd q2(other);
    qd_PenSize(q.x, 3, 2);
    // Pen and colours are copied, but the context is not; otherwise the second object would start
    // drawing on the first canvas.
    qd_copystate(q2.x, q.x);
    EXPECT_EQ(q2.x->g, other.g);
    EXPECT_EQ(q2.x->penwidth, 3);
    EXPECT_EQ(q2.x->forecolor.green, 1);
    qd_PenNormal(q2.x);
    EXPECT_EQ(q2.x->penwidth, 1);
    EXPECT_EQ(q2.x->penheight, 1);
}

TEST(QdLines, PenOffsetAndCaps) {
    Canvas c(20, 20);
    Qd q(c);
    qd_MoveTo(q.x, 0, 0);
    qd_LineTo(q.x, 10, 0);
    // Stroked from 0.5 to 10.5 on row 0 with square caps: pixel 10 is covered whole.
    EXPECT_EQ(jgraphics_get_line_cap(c.g), JGRAPHICS_LINE_CAP_SQUARE);
    EXPECT_EQ(c.alpha(10, 0), 255);
    EXPECT_EQ(c.alpha(5, 0), 255);
    EXPECT_EQ(c.alpha(11, 0), 0);
    EXPECT_EQ(c.alpha(5, 1), 0);
    double px, py;
    qd_GetPenLoc(q.x, &px, &py);
    EXPECT_EQ(px, 10);
    EXPECT_EQ(py, 0);
    qd_MoveTo(q.x, 0, 5);
    // The offset counts from the pen at (0, 5), so the line passes (5, 10) and leaves the pen at
    // (10, 15). Being slanted, it gets round caps where the horizontal line got square ones.
    qd_Line(q.x, 10, 10);
    EXPECT_EQ(jgraphics_get_line_cap(c.g), JGRAPHICS_LINE_CAP_ROUND);
    EXPECT_GT(c.alpha(5, 10), 200);
    qd_GetPenLoc(q.x, &px, &py);
    EXPECT_EQ(px, 10);
    EXPECT_EQ(py, 15);
    qd_Move(q.x, 2, -3);
    qd_GetPenLoc(q.x, &px, &py);
    EXPECT_EQ(px, 12);
    EXPECT_EQ(py, 12);
}

TEST(QdShapes, ArcsOvalsAndFrames) {
    {
        Canvas c(40, 40);
        Qd q(c);
        t_qdrect r = qrect(0, 0, 40, 40);
        qd_PaintArc(q.x, &r, 0, 90);   // twelve to three o'clock
        EXPECT_EQ(c.alpha(30, 10), 255);
        EXPECT_EQ(c.alpha(10, 10), 0);
        EXPECT_EQ(c.alpha(30, 30), 0);
        EXPECT_EQ(c.alpha(10, 30), 0);
    }
    {
        Canvas c(40, 40);
        Qd q(c);
        t_qdrect r = qrect(0, 0, 40, 40);
        // The second angle is a sweep, not an end: 90 + 180 reaches 270. Read as an end angle it
        // would leave the lower left quarter empty.
        qd_PaintArc(q.x, &r, 90, 180);   // three to nine o'clock through six
        EXPECT_EQ(c.alpha(30, 30), 255);
        EXPECT_EQ(c.alpha(10, 30), 255);
        EXPECT_EQ(c.alpha(20, 5), 0);
    }
    {
        Canvas c(40, 40);
        Qd q(c);
        t_qdrect r = qrect(0, 0, 40, 40);
        qd_PenSize(q.x, 4, 4);
        // Half of 4 is 2, so the stroke's centre line runs 2 inside the rectangle and its outer
        // edge meets the bounds.
        qd_FrameOval(q.x, &r);   // inset by half the pen: the ring touches the edges
        EXPECT_GT(c.alpha(20, 1), 200);
        EXPECT_EQ(c.alpha(20, 20), 0);
        qd_FrameRect(q.x, &r);
        EXPECT_EQ(c.alpha(0, 20), 255);
        EXPECT_EQ(c.alpha(3, 20), 255);
        EXPECT_EQ(c.alpha(5, 20), 0);
        // Framing leaves the pen's size behind as the context's line width.
        EXPECT_EQ(jgraphics_get_line_width(c.g), 4);
    }
    {
        Canvas c(40, 40);
        Qd q(c);
        t_qdrect r = qrect(0, 0, 40, 40);
        qd_PaintOval(q.x, &r);
        EXPECT_EQ(c.alpha(20, 20), 255);
        EXPECT_EQ(c.alpha(1, 1), 0);
        Canvas d(40, 40);
        Qd q2(d);
        qd_PaintRoundRect(q2.x, &r, 20, 20);
        EXPECT_EQ(d.alpha(20, 20), 255);
        EXPECT_EQ(d.alpha(0, 0), 0);
        EXPECT_GT(d.alpha(20, 0), 100);
    }
}

TEST(QdRecording, PolygonsAndRegions) {
    Canvas c(30, 30);
    Qd q(c);
    EXPECT_EQ(qd_ClosePoly(q.x), nullptr) << "nothing was being recorded";
    EXPECT_EQ(qd_CloseRgn(q.x), nullptr);
    qd_OpenPoly(q.x);
    qd_OpenRgn(q.x);   // a polygon is being recorded: nothing happens
    // The field is 1 for a polygon and 2 for a region, so only one can be recorded at a time.
    EXPECT_EQ(q.x->recording, 1);
    qd_MoveTo(q.x, 0, 0);
    qd_LineTo(q.x, 29, 0);
    qd_LineTo(q.x, 0, 29);
    EXPECT_EQ(c.covered(0, 0, 30, 30), 0) << "recording draws nothing";
    // Closing the wrong kind must not end the polygon: the next call still returns its path.
    EXPECT_EQ(qd_CloseRgn(q.x), nullptr) << "a region was not being recorded";
    t_jpath* poly = qd_ClosePoly(q.x);
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(q.x->recording, 0);
    EXPECT_EQ(qd_ClosePoly(q.x), nullptr);
    // Two recorded lines are enough, as filling closes the third side along x + y = 29. The path
    // belongs to the caller until qd_KillPoly.
    qd_PaintPoly(q.x, poly);
    EXPECT_EQ(c.alpha(5, 5), 255);
    EXPECT_EQ(c.alpha(25, 25), 0);
    qd_KillPoly(q.x, poly);

    Canvas d(30, 30);
    // The same object now draws on an unpainted canvas, so the later check for zero coverage isn't
    // upset by the polygon.
    qd_initialize(q.x, d.g);
    qd_OpenRgn(q.x);
    EXPECT_EQ(q.x->recording, 2);
    // The segment sets its own start, so no move is needed. With the next line it encloses the
    // lower right triangle, the opposite half to the polygon, and the probes swap accordingly.
    qd_LineSegment(q.x, 29, 0, 29, 29);
    qd_LineTo(q.x, 0, 29);
    t_jpath* rgn = qd_CloseRgn(q.x);
    ASSERT_NE(rgn, nullptr);
    EXPECT_EQ(d.covered(0, 0, 30, 30), 0);
    qd_PaintRgn(q.x, rgn);
    EXPECT_EQ(d.alpha(25, 25), 255);
    EXPECT_EQ(d.alpha(2, 2), 0);
    qd_DisposeRgn(q.x, rgn);
}
