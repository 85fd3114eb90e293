// A patcher drawn on its canvas: boxes at their rectangles with text, inlets and
// outlets, cords between the right ports, the grid when unlocked and one flat colour
// when locked, zoom and scrolling, model changes, the layer cache and its budget, and
// boxes that paint through the drawing interface (or fail to).
#include "tests/ui/view/view_fixture.h"

#include "graphics/jgraphics_juce.h"
#include "kernel/kel_attr.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <tuple>
#include <vector>

using namespace viewtest;

namespace {

#define M(fn) ((method)(void (*)(void))(fn))

// An interface box that fills its rectangle in pure blue through the drawing interface,
// and one whose paint fails.
struct Painter {
    t_jbox box;
    char useimagebuffer;
};
t_class* s_painter = nullptr;
t_class* s_badpainter = nullptr;
long s_badpaints = 0;

// With ported, one outlet; flags are the box's.
void* make_painter(t_class* c, long ac, t_atom* av, long flags = 0, bool ported = false) {
    if (ac < 1 || av[0].a_type != A_OBJ) return nullptr;
    Painter* x = (Painter*)object_alloc(c);
    if (!x) return nullptr;
    if (jbox_new(&x->box, flags, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    if (ported) outlet_new(x, nullptr);
    jbox_ready(&x->box);
    return x;
}
void* painter_new(t_symbol*, long ac, t_atom* av) { return make_painter(s_painter, ac, av); }
void* badpainter_new(t_symbol*, long ac, t_atom* av) { return make_painter(s_badpainter, ac, av); }
void painter_free(Painter* x) { jbox_free(&x->box); }
void* painter_paint(Painter* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r;
    jbox_get_rect_for_view(&x->box, view, &r);
    const t_jrgba blue{0, 0, 1, 1};
    jgraphics_set_source_jrgba(g, &blue);
    jgraphics_rectangle(g, 0, 0, r.width, r.height);
    jgraphics_fill(g);
    return nullptr;
}
void* badpainter_paint(Painter*, t_object*) {
    s_badpaints++;
    throw std::runtime_error("no ink");
}

// Painters with one outlet: one of a class that asks for its ports in a locked patcher too.
t_class* s_ported = nullptr;
t_class* s_ioported = nullptr;
void* ported_new(t_symbol*, long ac, t_atom* av) { return make_painter(s_ported, ac, av, 0, true); }
void* ioported_new(t_symbol*, long ac, t_atom* av) { return make_painter(s_ioported, ac, av, BOXFLAG_DRAWIOLOCKED, true); }

void painter_classes() {
    if (s_painter) return;
    for (auto [cls, name, fn] : {std::tuple{&s_ported, "kvtest_ported", M(ported_new)}, std::tuple{&s_ioported, "kvtest_ioported", M(ioported_new)}}) {
        *cls = class_new(name, fn, M(painter_free), sizeof(Painter), nullptr, A_GIMME, 0);
        jbox_initclass(*cls, 0);
        class_addmethod(*cls, M(painter_paint), "paint", A_CANT, 0);
        class_register(gensym("box"), *cls);
    }
    s_painter = class_new("kvtest_painter", M(painter_new), M(painter_free), sizeof(Painter), nullptr, A_GIMME, 0);
    jbox_initclass(s_painter, 0);
    class_addmethod(s_painter, M(painter_paint), "paint", A_CANT, 0);
    class_addattr(s_painter, attr_offset_new("useimagebuffer", gensym("char"), 0, nullptr, nullptr, (long)offsetof(Painter, useimagebuffer)));
    class_register(gensym("box"), s_painter);
    s_badpainter = class_new("kvtest_badpainter", M(badpainter_new), M(painter_free), sizeof(Painter), nullptr, A_GIMME, 0);
    jbox_initclass(s_badpainter, 0);
    class_addmethod(s_badpainter, M(badpainter_paint), "paint", A_CANT, 0);
    class_register(gensym("box"), s_badpainter);
}

class Canvas : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        painter_classes();
    }
    // The editing background far from every box.
    juce::Colour background() const { return at(390, 290); }
    // Pixels of the box's rectangle that show its text (dark and neutral).
    int text_pixels(const char* id) const {
        t_rect r = rect(id);
        int n = 0;
        double z = canvas()->getZoomFactor();
        for (double y = r.y + 2; y < r.y + r.height - 2; y += 1 / z)
            for (double x = r.x + 2; x < r.x + r.width - 2; x += 1 / z) {
                juce::Colour c = at(x, y);
                n += c.getBrightness() < 0.35f;
            }
        return n;
    }
    // The middle of inlet or outlet i of a box, in canvas coordinates.
    juce::Point<double> port(const char* id, long i, bool outlet) const {
        t_rect b = rect(id), p;
        double v;
        EXPECT_EQ(jbox_ioplacement(box(id), view, i, &p, &v, outlet), 0);
        return {b.x + p.x + p.width / 2, b.y + p.y + (outlet ? p.height * 0.25 : p.height * 0.75)};
    }
    t_jpatchline* cord_from(const char* id) const {
        for (t_jpatchline* l = jpatcher_get_firstline(patcher); l; l = jpatchline_get_nextline(l))
            if (jpatchline_get_box1(l) == box(id)) return l;
        return nullptr;
    }
};

} // namespace

TEST_F(Canvas, FixtureShowsEachBoxAtItsRectangleWithTextPortsAndCords) {
    show(fixture_text());
    paint();
    save("canvas_fixture");
    juce::Colour bg = background();
    for (const char* id : {"obj-1", "obj-2", "obj-3"}) {
        SCOPED_TRACE(id);
        t_rect r = rect(id);
        EXPECT_GT(text_pixels(id), 30) << "text missing";
        // The text starts at the left of the box.
        EXPECT_GT(differing(r.x + 2, r.y + 3, 20, r.height - 6, juce::Colours::white), 10);
        // The border lies on the rectangle; two units outside it is the background.
        EXPECT_FALSE(near(at(r.x + r.width / 2, r.y + 0.5), juce::Colours::white, 20));
        EXPECT_TRUE(near(at(r.x + r.width / 2, r.y - 3), bg)) << "drawn above the box";
        EXPECT_TRUE(near(at(r.x + r.width + 3, r.y + r.height / 2), bg)) << "drawn right of the box";
    }
    // The placeholder: hatching in its rectangle.
    t_rect ph = rect("obj-4");
    int reddish = 0;
    for (double x = ph.x + 2; x < ph.x + ph.width - 2; x++) reddish += at(x, ph.y + ph.height / 2).getRed() > at(x, ph.y + ph.height / 2).getBlue() + 40;
    EXPECT_GT(reddish, 20);
    EXPECT_TRUE(near(at(ph.x - 3, ph.y + ph.height / 2), bg)) << "the hatching runs out of the placeholder";
    EXPECT_TRUE(near(at(ph.x + ph.width + 3, ph.y + 5), bg)) << "the hatching runs out of the placeholder";
    // Ports: connected outlet of "loadbang", connected inlet of "expr", inlet of "print" drawn in the port colours.
    for (auto [id, outlet] : {std::pair{"obj-1", true}, std::pair{"obj-2", false}, std::pair{"obj-2", true}, std::pair{"obj-3", false}}) {
        SCOPED_TRACE(std::string(id) + (outlet ? " outlet" : " inlet"));
        juce::Point<double> p = port(id, 0, outlet);
        EXPECT_FALSE(near(at(p.x, p.y), juce::Colours::white, 30)) << "port not drawn";
    }
    // Both cords run between the right ports: their middles are drawn, the space beside them is not.
    for (const char* from : {"obj-1", "obj-2"}) {
        SCOPED_TRACE(from);
        t_jpatchline* l = cord_from(from);
        ASSERT_NE(l, nullptr);
        double sx, sy, ex, ey;
        jpatchline_get_startpoint(l, &sx, &sy);
        jpatchline_get_endpoint(l, &ex, &ey);
        juce::Point<double> out = port(from, 0, true);
        EXPECT_NEAR(sx, out.x, 4);
        const char* to = std::string(from) == "obj-1" ? "obj-2" : "obj-3";
        juce::Point<double> in = port(to, 0, false);
        EXPECT_NEAR(ex, in.x, 4);
        EXPECT_NEAR(ey, rect(to).y, 2);
        double mx = (sx + ex) / 2, my = (sy + ey) / 2;
        EXPECT_FALSE(near(at(mx, my), bg, 40)) << "cord middle not drawn";
        EXPECT_TRUE(near(at(mx + 12, my), bg)) << "something beside the cord";
    }
}

// The cord layer pastes only the parts of its picture holding ink: a cord moved into a
// part that held none shows there, and nothing stays where it was.
TEST_F(Canvas, ACordMovedIntoAnEmptyPartShowsThereAndLeavesNothingBehind) {
    // A long cord keeps the picture's extent while a short one moves inside it.
    show("{\"patcher\":{\"locked\":0,\"boxes\":["
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"t b\",\"id\":\"a\",\"patching_rect\":[10,10,40,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"b\",\"patching_rect\":[330,260,50,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"t b\",\"id\":\"c\",\"patching_rect\":[20,150,40,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"d\",\"patching_rect\":[20,220,50,22]}}],"
         "\"lines\":[{\"patchline\":{\"source\":[\"a\",0],\"destination\":[\"b\",0]}},"
         "{\"patchline\":{\"source\":[\"c\",0],\"destination\":[\"d\",0]}}]}}");
    paint();
    paint();
    t_jpatchline* l = cord_from("c");
    ASSERT_NE(l, nullptr);
    auto middle = [&] {
        double sx, sy, ex, ey;
        jpatchline_get_startpoint(l, &sx, &sy);
        jpatchline_get_endpoint(l, &ex, &ey);
        return juce::Point<double>((sx + ex) / 2, (sy + ey) / 2);
    };
    const juce::Point<double> before = middle();
    const juce::Colour bg = background();
    ASSERT_FALSE(near(at(before.x, before.y), bg, 40));
    for (auto [id, x, y] : {std::tuple{"c", 250.0, 40.0}, std::tuple{"d", 250.0, 110.0}}) {
        t_rect r = rect(id);
        r.x = x;
        r.y = y;
        jbox_set_patching_rect(box(id), &r);
    }
    paint();
    const juce::Point<double> after = middle();
    EXPECT_FALSE(near(at(after.x, after.y), bg, 40)) << "the moved cord is not shown";
    EXPECT_TRUE(near(at(before.x, before.y), bg)) << "the cord's old place still shows it";
}

// Many cords changed between two paints leave the layer's valid area in many pieces: past
// the limit the whole picture is drawn again, so every cord shows where it now is and none
// where it was.
TEST_F(Canvas, ManyCordsMovedBetweenTwoPaintsAllShowAtTheirNewPlaces) {
    // A long cord keeps the picture's extent; six short ones in two rows move right.
    std::string boxes = "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"t b\",\"id\":\"a\",\"patching_rect\":[10,10,40,22]}},"
                        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"b\",\"patching_rect\":[330,240,50,22]}}";
    std::string lines = "{\"patchline\":{\"source\":[\"a\",0],\"destination\":[\"b\",0]}}";
    const std::vector<std::pair<double, double>> places = {{20, 40}, {120, 40}, {220, 40}, {20, 150}, {120, 150}, {220, 150}};
    for (size_t i = 0; i < places.size(); i++) {
        const std::string s = "s" + std::to_string(i), d = "d" + std::to_string(i);
        const std::string x = std::to_string((int)places[i].first), y = std::to_string((int)places[i].second),
                          y2 = std::to_string((int)places[i].second + 60);
        boxes += ",{\"box\":{\"kelclass\":\"newobj\",\"text\":\"t b\",\"id\":\"" + s + "\",\"patching_rect\":[" + x + "," + y +
                 ",40,22]}},{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"" + d + "\",\"patching_rect\":[" + x +
                 "," + y2 + ",50,22]}}";
        lines += ",{\"patchline\":{\"source\":[\"" + s + "\",0],\"destination\":[\"" + d + "\",0]}}";
    }
    show("{\"patcher\":{\"locked\":0,\"gridsize\":[0,0],\"boxes\":[" + boxes + "],\"lines\":[" + lines + "]}}");
    paint();
    paint();
    const juce::Colour bg = background();
    auto middle = [&](size_t i) {
        t_jpatchline* l = cord_from(("s" + std::to_string(i)).c_str());
        double sx = 0, sy = 0, ex = 0, ey = 0;
        if (l) jpatchline_get_startpoint(l, &sx, &sy), jpatchline_get_endpoint(l, &ex, &ey);
        return juce::Point<double>((sx + ex) / 2, (sy + ey) / 2);
    };
    std::vector<juce::Point<double>> before;
    for (size_t i = 0; i < places.size(); i++) {
        before.push_back(middle(i));
        ASSERT_FALSE(near(at(before[i].x, before[i].y), bg, 40)) << "cord " << i << " not drawn at first";
    }
    for (size_t i = 0; i < places.size(); i++)
        for (const char* k : {"s", "d"}) {
            const std::string id = k + std::to_string(i);
            t_rect r = rect(id.c_str());
            r.x += 55;
            jbox_set_patching_rect(box(id.c_str()), &r);
        }
    paint();
    for (size_t i = 0; i < places.size(); i++) {
        SCOPED_TRACE(i);
        const juce::Point<double> after = middle(i);
        EXPECT_FALSE(near(at(after.x, after.y), bg, 40)) << "the moved cord is not shown";
        EXPECT_TRUE(near(at(before[i].x, before[i].y), bg)) << "the cord's old place still shows it";
    }
}

TEST_F(Canvas, UnlockedShowsTheGridLockedOneFlatColour) {
    struct Case {
        bool locked;
        bool grid;
    };
    for (Case c : {Case{false, false}, Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.locked);
        show(fixture_text(c.locked));
        object_attr_setlong(view, gensym("grid"), c.grid);
        paint();
        // An empty region of 60 by 60 units: grid dots or lines every 15 units, or nothing at all.
        juce::Colour base = at(361, 241);
        int marks = differing(330, 230, 60, 60, base);
        if (c.locked) {
            EXPECT_EQ(marks, 0);
            EXPECT_EQ(patcherview_get_locked(view), 1);
        } else {
            EXPECT_GE(marks, c.grid ? 200 : 12) << "grid missing";
            EXPECT_LT(marks, c.grid ? 600 : 40);
        }
        TearDown();
    }
}

// An unlocked canvas marks the device area, from the canvas origin to the device size (or
// the opening rectangle's): the rest is the background contrasting a little, with the grid
// over both, and a line in strong contrast runs just outside the area. It shows while the
// view's mode is the one the patcher opens in.
TEST_F(Canvas, TheDeviceAreaIsFramedAndTheCanvasBeyondItIsShaded) {
    struct Case {
        const char* name;
        const char* attrs;    // patcher keys of the file
        double deviceheight;  // set on the patcher once loaded (0: left alone)
        bool presentation;    // the view's mode
        double zoom;
        bool frame;
        double right, bottom;   // the device area's far corner in canvas units; 0: the canvas's edge
    };
    const std::vector<Case> cases = {
        {"device size", "\"devicewidth\":200,", 150, false, 1, true, 200, 150},
        {"device width alone", "\"devicewidth\":200,", 0, false, 1, true, 200, 0},
        {"opening rectangle", "\"openrect\":[0,0,250,180],", 0, false, 1, true, 250, 180},
        {"device width over the opening rectangle", "\"devicewidth\":160,\"openrect\":[0,0,250,180],", 0, false, 1, true, 160, 180},
        {"zoomed", "\"devicewidth\":100,", 70, false, 2, true, 100, 70},
        {"opens in presentation, seen in presentation", "\"devicewidth\":200,\"openinpresentation\":1,", 150, true, 1, true, 200, 150},
        {"opens in presentation, seen patching", "\"devicewidth\":200,\"openinpresentation\":1,", 150, false, 1, false, 200, 150},
        {"seen in presentation, opens patching", "\"devicewidth\":200,", 150, true, 1, false, 200, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(std::string("{\"patcher\":{\"locked\":0,\"gridsize\":[15,15],") + c.attrs + "\"boxes\":[]}}", 400, 300);
        if (c.deviceheight != 0) object_attr_setfloat(patcher, gensym("deviceheight"), c.deviceheight);
        patcherview_set_presentation(view, c.presentation ? 1 : 0);
        ASSERT_EQ(canvas()->isPresentation(), c.presentation);
        if (c.zoom != 1) canvas()->ZoomTo(c.zoom);
        paint();
        if (&c == &cases.front()) save("canvas_device_area");
        t_jrgba e{1, 1, 1, 1};
        ASSERT_EQ(jpatcher_get_editing_bgcolor(patcher, &e), 0);
        const juce::Colour bg = juce_color_from_jrgba(&e), shade = bg.contrasting(0.05f), edge = bg.contrasting(0.7f);
        ASSERT_FALSE(near(bg, shade, 4)) << "the shade must be told from the background";
        // Away from the grid's dots (every 15 units) on both axes.
        const double x = c.right, y = c.bottom ? c.bottom : 130;
        const double across = 22, down = 37;
        EXPECT_TRUE(near(at(x - 3, down), bg, 3)) << "inside the area, left of its right side";
        EXPECT_TRUE(near(at(x + 3, down), c.frame ? shade : bg, 3)) << "right of the area";
        EXPECT_TRUE(near(at(x, down), c.frame ? edge : bg, 3)) << "the right side's line";
        EXPECT_TRUE(near(at(x - 1.0 / c.zoom, down), bg, 3)) << "the line is one pixel wide";
        if (c.bottom) {
            EXPECT_TRUE(near(at(across, y - 3), bg, 3)) << "inside the area, above its bottom";
            EXPECT_TRUE(near(at(across, y + 3), c.frame ? shade : bg, 3)) << "below the area";
            EXPECT_TRUE(near(at(across, y), c.frame ? edge : bg, 3)) << "the bottom's line";
            EXPECT_TRUE(near(at(x + 3, y + 3), c.frame ? shade : bg, 3)) << "beyond the far corner";
        } else {
            EXPECT_TRUE(near(at(across, 290 / c.zoom), bg, 3)) << "no size down: the area runs to the canvas's edge";
        }
        // The grid's dots go on over the shade: 16 of a 60-unit square, in the dots' own colour.
        const double mx = std::ceil((x + 4) / 15) * 15;
        const t_jrgba dot = jgraphics_jrgba_contrasting(&e, 0.2);
        int dots = 0;
        for (double gy = 15; gy <= 60; gy += 15)
            for (double gx = mx; gx < mx + 60; gx += 15) dots += near(at(gx, gy), juce_color_from_jrgba(&dot), 3);
        EXPECT_EQ(dots, 16) << "grid dots beyond the area";
        EXPECT_EQ(differing(mx + 3, 18, 9, 9, c.frame ? shade : bg), 0) << "between the dots";
        TearDown();
    }
}

TEST_F(Canvas, ZoomTwoDoublesThePictureAndRedrawsLayersSharp) {
    show(fixture_text(), 800, 600);
    paint();
    t_rect r = rect("obj-2");
    int text1 = text_pixels("obj-2");
    long renders = kelview::counters().layerRenders;
    EXPECT_EQ(patcherview_set_zoomfactor(view, 2.0), 0);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(view, gensym("zoomfactor")), 2.0);
    canvas()->scrollViewportTo(0, 0);
    paint();
    save("canvas_zoom2");
    // The box's corner lies at twice its canvas position on screen.
    int px, py;
    canvas()->canvasToComponentPosition(kelview::componentOf(view), r.x, r.y, px, py);
    EXPECT_EQ(px, (int)(2 * r.x));
    EXPECT_EQ(py, (int)(2 * r.y));
    // Four times the text pixels at twice the size, within what re-laid text gives; layers re-rendered.
    int text2 = text_pixels("obj-2");
    EXPECT_GT(text2, text1 * 3);
    EXPECT_LT(text2, text1 * 5);
    EXPECT_GT(kelview::counters().layerRenders, renders);
    // Sharp: the grey border is a thin line of 2 pixels between the light canvas and the
    // box's dark band, not a blur of 4.
    int between = 0;
    for (int y = py - 3; y < py + 4; y++) {
        float v = picture.getPixelAt(px + 40, y).getBrightness();
        between += v > 0.25f && v < 0.8f;
    }
    EXPECT_GE(between, 1);
    EXPECT_LE(between, 3);
}

TEST_F(Canvas, ZoomFactorIsClampedAndNaNRefused) {
    show(fixture_text());
    struct Case {
        double set, expect;
        t_kel_err err;
    };
    const Case cases[] = {{2, 2, 0}, {0, PATCHERVIEW_ZOOM_MIN, 0}, {-3, PATCHERVIEW_ZOOM_MIN, 0}, {1000, PATCHERVIEW_ZOOM_MAX, 0},
                          {1.004, 1, 0}, {std::nan(""), 1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(patcherview_set_zoomfactor(view, c.set), c.err);
        EXPECT_DOUBLE_EQ(patcherview_get_zoomfactor(view), c.expect);
    }
}

TEST_F(Canvas, ScrollingMovesTheContentAndNothingElse) {
    std::string text = fixture_text();
    show(text, 200, 150);
    object_attr_setlong(view, gensym("grid"), 1);
    paint();
    juce::Image before = picture.createCopy();
    canvas()->scrollViewportTo(0, 45);
    paint();
    t_rect v = canvas()->getVisibleCanvasRect();
    EXPECT_DOUBLE_EQ(v.y, 45);
    // What was at y + 45 is now at y: the content moved whole, nothing else changed.
    int moved = 0, differ = 0;
    for (int y = 0; y < 150 - 45 - 16; y++)
        for (int x = 0; x < 200 - 16; x++) {
            moved++;
            differ += !near(before.getPixelAt(x, y + 45), picture.getPixelAt(x, y), 8);
        }
    EXPECT_LT(differ, moved / 200) << "scrolling changed more than the position";
}

TEST_F(Canvas, ModelChangesReachTheCanvas) {
    show(fixture_text());
    paint();
    // A new box appears where it was made.
    t_object* made = newobject_sprintf(patcher, "@kelclass kvtest_painter @patching_rect 250 200 40 30");
    ASSERT_NE(made, nullptr);
    t_jbox* b = (t_jbox*)made;
    ASSERT_NE(canvas()->boxComponentFromBox(b), nullptr);
    paint();
    EXPECT_TRUE(near(at(270, 215), juce::Colours::blue));
    // Freed, it is gone.
    object_free(made);
    EXPECT_EQ(canvas()->boxComponentFromBox(b), nullptr);
    paint();
    EXPECT_TRUE(near(at(270, 215), background()));
    // Hidden boxes vanish when locked and come back unlocked.
    object_attr_setlong(box("obj-3"), gensym("hidden"), 1);
    paint();
    EXPECT_GT(text_pixels("obj-3"), 30);
    kelview::setLocked(view, true);
    EXPECT_EQ(jpatcher_get_locked(patcher), 1);
    paint();
    EXPECT_EQ(text_pixels("obj-3"), 0);
    kelview::toggleEditing(view);
    EXPECT_EQ(patcherview_get_locked(view), 0);
    EXPECT_EQ(jpatcher_get_locked(patcher), 0);
    paint();
    EXPECT_GT(text_pixels("obj-3"), 30);
    // Presentation shows the presentation boxes only.
    object_attr_setlong(box("obj-1"), gensym("presentation"), 1);
    patcherview_set_presentation(view, 1);
    paint();
    save("canvas_presentation");
    EXPECT_GT(text_pixels("obj-1"), 30);
    EXPECT_EQ(text_pixels("obj-2"), 0);
    EXPECT_FALSE(canvas()->patchlineComponentFromLine(cord_from("obj-1"))->isVisible());
}

TEST_F(Canvas, TheEditingToggleCommandAndTheLockAccessorReachEveryView) {
    show(fixture_text(true));
    t_object* second = kelview::makeView(patcher);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(patcherview_get_locked(view), 1);
    // "locked" on the view is accepted and changes nothing.
    object_attr_setlong(view, gensym("locked"), 0);
    EXPECT_EQ(patcherview_get_locked(view), 1);
    t_atom a;
    atom_setsym(&a, gensym("toggleedit"));
    object_method_typed(view, gensym("command"), 1, &a, nullptr);
    EXPECT_EQ(patcherview_get_locked(view), 0);
    EXPECT_EQ(patcherview_get_locked(second), 0);
    jpatcher_set_locked(patcher, 1);
    EXPECT_EQ(patcherview_get_locked(view), 1);
    EXPECT_EQ(patcherview_get_locked(second), 1);
    // The key: ctrl+E on the canvas's content component.
    juce::Component* contentc = canvas()->getContentComponent();
    EXPECT_TRUE(contentc->keyPressed(juce::KeyPress('e', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ(patcherview_get_locked(second), 0);
    object_free(second);
}

// A plain object box keeps its background, text and frame in one layer; what changes
// the frame (the ports shown only while editing) still shows, and costs one layer render.
TEST_F(Canvas, APlainBoxsFrameLivesInItsOneLayerAndFollowsTheLock) {
    show("{\"patcher\":{\"locked\":0,\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-1\","
         "\"patching_rect\":[40,40,80,22]}}]}}");
    long renders = kelview::counters().layerRenders;
    paint();
    EXPECT_EQ(kelview::counters().layerRenders, renders + 1) << "one layer for the whole box";
    const t_rect r = rect("obj-1");
    auto edge = [&] {
        // The box's top and bottom rows, where its ports sit while editing.
        std::vector<uint32_t> v;
        for (double x = r.x; x < r.x + r.width; x += 1)
            for (double y : {r.y + 0.5, r.y + 1.5, r.y + r.height - 1.5, r.y + r.height - 0.5}) v.push_back(at(x, y).getARGB());
        return v;
    };
    const std::vector<uint32_t> editing = edge();
    ASSERT_EQ(patcherview_set_locked(view, 1), 0);
    renders = kelview::counters().layerRenders;
    paint();
    EXPECT_EQ(kelview::counters().layerRenders, renders + 1);
    const std::vector<uint32_t> locked = edge();
    EXPECT_NE(editing, locked) << "the ports went with the lock";
    ASSERT_EQ(patcherview_set_locked(view, 0), 0);
    paint();
    EXPECT_EQ(edge(), editing) << "and came back";
}

TEST_F(Canvas, RepaintingAnUnchangedBoxKeepsItsLayers) {
    show(fixture_text());
    paint();
    long renders = kelview::counters().layerRenders;
    long paints = kelview::counters().boxPaints;
    paint();
    paint();
    EXPECT_GT(kelview::counters().boxPaints, paints);
    EXPECT_EQ(kelview::counters().layerRenders, renders) << "unchanged layers were redrawn";
    // A change of the box's rectangle makes its layers stale once.
    t_rect wider{30, 30, 90, 22};
    jbox_set_patching_rect(box("obj-1"), &wider);
    paint();
    EXPECT_GT(kelview::counters().layerRenders, renders);
    long after = kelview::counters().layerRenders;
    paint();
    EXPECT_EQ(kelview::counters().layerRenders, after);
}

TEST_F(Canvas, LayerMemoryStaysWithinTheBudget) {
    std::string boxes;
    for (int i = 0; i < 40; i++) {
        char buf[256];
        std::snprintf(buf, sizeof buf, "%s{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"p%d\",\"patching_rect\":[%d,%d,60,22]}}",
                      i ? "," : "", i, 10 + (i % 8) * 70, 10 + (i / 8) * 40);
        boxes += buf;
    }
    show("{\"patcher\":{\"boxes\":[" + boxes + "]}}", 600, 220);
    patcherview_set_zoomfactor(view, 4);
    // Each box's two layers at zoom 4 are (60+14)·4 by (22+14)·4 pixels of 4 bytes: about 42 kB each.
    const std::size_t budget = 1 << 20;
    canvas()->setLayerBudget(budget);
    for (int step = 0; step < 5; step++) {
        canvas()->scrollViewportTo(10 + (step % 8) * 70, 10 + (step % 5) * 40);
        paint();
        EXPECT_LE(canvas()->layerBytes(), budget);
    }
    EXPECT_GT(canvas()->layerBytes(), budget / 4);
    // A released layer is drawn again when its box is painted.
    canvas()->setLayerBudget(0);
    paint();
    long renders = kelview::counters().layerRenders;
    paint();
    EXPECT_GT(kelview::counters().layerRenders, renders);
}

TEST_F(Canvas, BoxesPaintThroughTheDrawingInterfaceAndAFailingPaintCostsOneError) {
    std::string text = "{\"patcher\":{\"boxes\":["
                       "{\"box\":{\"kelclass\":\"kvtest_painter\",\"id\":\"a\",\"patching_rect\":[20,20,50,40]}},"
                       "{\"box\":{\"kelclass\":\"kvtest_badpainter\",\"id\":\"b\",\"patching_rect\":[100,20,50,40]}},"
                       "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"c\",\"patching_rect\":[180,20,60,22]}}]}}";
    kptest::Capture console;
    s_badpaints = 0;
    show(text);
    paint();
    paint();
    save("canvas_painters");
    // The painter fills exactly its rectangle.
    EXPECT_TRUE(near(at(45, 40), juce::Colours::blue));
    EXPECT_TRUE(near(at(21, 21), juce::Colours::blue));
    EXPECT_FALSE(near(at(18, 40), juce::Colours::blue));
    EXPECT_FALSE(near(at(72, 40), juce::Colours::blue));
    // The failing one was asked twice, reported once, and the box after it is drawn.
    EXPECT_GE(s_badpaints, 2);
    int errors = 0;
    for (const std::string& l : console.lines) errors += l.find("paint failed") != std::string::npos;
    EXPECT_EQ(errors, 1) << console.all();
    EXPECT_GT(text_pixels("c"), 20);
}

// The outlet of a blue painter shows as pixels that are not blue over its place in the box.
// Ports show in a locked patcher only for a class that asks; a box behaving as locked while
// unselected shows its unconnected ports once selected; the presentation outline is for an
// unselected box.
TEST_F(Canvas, PortsAndThePresentationOutlineFollowTheLockTheClassAndTheSelection) {
    show("{\"patcher\":{\"locked\":1,\"boxes\":["
         "{\"box\":{\"kelclass\":\"kvtest_ported\",\"id\":\"plain\",\"patching_rect\":[20,20,50,40]}},"
         "{\"box\":{\"kelclass\":\"kvtest_ioported\",\"id\":\"asks\",\"patching_rect\":[100,20,50,40]}}]}}");
    auto outletPixels = [&](const char* id) {
        t_rect b = rect(id), p{};
        double v = 0;
        EXPECT_EQ(jbox_ioplacement(box(id), view, 0, &p, &v, 1), 0);
        // Inside the box only (less its soft edge), where the painter's blue is under the port.
        double top = std::max(b.y + p.y, b.y + 1), bottom = std::min(b.y + p.y + p.height + 1, b.y + b.height - 1);
        return differing(b.x + p.x + 1, top, 5, bottom - top, juce::Colours::blue);
    };
    paint();
    save("canvas_ports_locked");
    EXPECT_LT(outletPixels("plain"), 2) << "locked: no ports";
    EXPECT_GT(outletPixels("asks"), 5) << "a class that asks shows its ports when locked";
    patcherview_set_locked(view, 0);
    object_attr_setchar(view, gensym("autolockunselected"), 1);
    paint();
    EXPECT_LT(outletPixels("plain"), 2) << "behaving as locked while unselected";
    canvas()->selectOnlyBox(box("plain"));
    paint();
    save("canvas_ports_autolock_selected");
    EXPECT_GT(outletPixels("plain"), 5) << "selected, its ports show";
    canvas()->deselectAllBoxes();
    paint();
    EXPECT_LT(outletPixels("plain"), 2) << "and go when it is deselected";
    object_attr_setchar(view, gensym("autolockunselected"), 0);
    // The presentation outline, 5 wide on the box's edge: seen inside the top edge.
    object_attr_setchar(box("plain"), gensym("presentation"), 1);
    paint();
    save("canvas_presentation_unselected");
    EXPECT_FALSE(near(at(45, 21), juce::Colours::blue, 12)) << "outlined in the presentation colour, " << at(45, 21).toString();
    canvas()->selectOnlyBox(box("plain"));
    paint();
    save("canvas_presentation_selected");
    EXPECT_TRUE(near(at(45, 21), juce::Colours::blue, 12)) << "a selected box shows its selection instead, " << at(45, 21).toString();
}

// Under the mouse a box's ports show in full (and lighter), but not while a cord is laid:
// the pixels round the outlet are those of the box at rest until the cord is given up.
TEST_F(Canvas, AHoveredBoxShowsItsPortsInFullButNotWhileACordIsLaid) {
    show("{\"patcher\":{\"locked\":0,\"boxes\":["
         "{\"box\":{\"kelclass\":\"kvtest_ported\",\"id\":\"plain\",\"patching_rect\":[20,20,50,40]}},"
         "{\"box\":{\"kelclass\":\"kvtest_ported\",\"id\":\"from\",\"patching_rect\":[250,20,50,40]}}]}}");
    kelview::BoxComponent* bc = canvas()->boxComponentFromBox(box("plain"));
    ASSERT_NE(bc, nullptr);
    auto outlet = [&] {
        std::vector<juce::Colour> block;
        for (double y = 54; y < 66; y += 1)
            for (double x = 18; x < 30; x += 1) block.push_back(at(x, y));
        return block;
    };
    paint();
    const std::vector<juce::Colour> resting = outlet();
    bc->mouseOver = true;
    bc->invalidateFrame();
    paint();
    const std::vector<juce::Colour> hovered = outlet();
    ASSERT_NE(hovered, resting) << "under the mouse the ports show in full";
    ASSERT_NE(canvas()->startConnecting(box("from"), 0, true, 280, 200), nullptr);
    paint();
    save("canvas_ports_while_connecting");
    EXPECT_EQ(outlet(), resting) << "while a cord is laid, the box under the mouse shows its ports at rest";
    canvas()->abandonPendingLine(true);
    paint();
    EXPECT_EQ(outlet(), hovered) << "and in full again once it is given up";
}

TEST_F(Canvas, BoxLayerInterface) {
    show(fixture_text());
    t_object* b = (t_object*)box("obj-1");
    t_symbol* name = gensym("mylayer");
    // Unknown arguments answer null or -1.
    EXPECT_EQ(jbox_start_layer(nullptr, view, name, 10, 10), nullptr);
    EXPECT_EQ(jbox_paint_layer(b, view, name, 0, 0), -1);
    // First start draws; a second without a change keeps the image.
    t_jgraphics* g = jbox_start_layer(b, view, name, 20, 10);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(jbox_end_layer(b, view, name), 0);
    EXPECT_EQ(jbox_start_layer(b, view, name, 20, 10), nullptr);
    // Zoom 1 → 2 changes the pixel size; 5 → 6 does not (both capped at 4).
    patcherview_set_zoomfactor(view, 2);
    EXPECT_NE(jbox_start_layer(b, view, name, 20, 10), nullptr);
    jbox_end_layer(b, view, name);
    patcherview_set_zoomfactor(view, 5);
    jbox_start_layer(b, view, name, 20, 10) ? (void)jbox_end_layer(b, view, name) : (void)0;
    patcherview_set_zoomfactor(view, 6);
    EXPECT_EQ(jbox_start_layer(b, view, name, 20, 10), nullptr);
    // Width and height 0 take the box's own; invalidation through every view with a null view.
    EXPECT_EQ(jbox_invalidate_layer(b, nullptr, nullptr), 0);
    ASSERT_NE(jbox_start_layer(b, view, name, 0, 0), nullptr);
    jbox_end_layer(b, view, name);
    kelview::BoxLayer* l = canvas()->boxComponentFromBox(box("obj-1"))->getLayer(name, false);
    ASSERT_NE(l, nullptr);
    EXPECT_DOUBLE_EQ(l->width, rect("obj-1").width);
    EXPECT_EQ(jbox_remove_layer(b, view, name), 0);
    EXPECT_EQ(jbox_remove_layer(b, view, name), -1);
}

// The layer an object is given is a "boxlayer" object: its "invalidate" makes the next start draw.
TEST_F(Canvas, ALayerIsAnObjectThatTakesInvalidate) {
    show(fixture_text());
    t_object* b = (t_object*)box("obj-1");
    t_symbol* name = gensym("mylayer");
    ASSERT_NE(jbox_start_layer(b, view, name, 20, 10), nullptr);
    EXPECT_EQ(jbox_end_layer(b, view, name), 0);
    t_object* layer = jbox_get_layer(b, view, name);
    ASSERT_TRUE(object_valid(layer));
    EXPECT_EQ(object_classname(layer), gensym("boxlayer"));
    EXPECT_EQ((t_object*)object_method(view, gensym("getboxlayer"), b, name), layer);
    EXPECT_EQ(jbox_start_layer(b, view, name, 20, 10), nullptr) << "current until invalidated";
    object_method(layer, gensym("invalidate"));
    ASSERT_NE(jbox_start_layer(b, view, name, 20, 10), nullptr) << "stale after its invalidate";
    jbox_end_layer(b, view, name);
    EXPECT_EQ(jbox_start_layer(b, view, name, 20, 10), nullptr);
    EXPECT_EQ(object_method_typed(layer, gensym("invalidate"), 0, nullptr, nullptr), KEL_ERR_NONE);
    ASSERT_NE(jbox_start_layer(b, view, name, 20, 10), nullptr) << "the typed message too";
    jbox_end_layer(b, view, name);
    EXPECT_EQ(jbox_remove_layer(b, view, name), 0);
    EXPECT_FALSE(object_valid(layer)) << "a removed layer's object goes with it";
}

TEST_F(Canvas, NotificationsRouteToTheirHandlers) {
    show(fixture_text());
    kelview::BoxComponent* bc = canvas()->boxComponentFromBox(box("obj-3"));
    ASSERT_NE(bc, nullptr);
    // Background boxes live on the back layer, behind the cords.
    object_attr_setlong(box("obj-3"), gensym("background"), 1);
    EXPECT_EQ(bc->getParentComponent(), &canvas()->backgroundBoxLayer);
    object_attr_setlong(box("obj-3"), gensym("background"), 0);
    EXPECT_EQ(bc->getParentComponent(), &canvas()->boxLayer);
    // A locked background takes no clicks in an unlocked view, and does in a locked one.
    object_attr_setlong(patcher, gensym("bglocked"), 1);
    canvas()->patchernotify(gensym("bglocked"));
    bool self = true, children = true;
    canvas()->backgroundBoxLayer.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);
    kelview::setLocked(view, true);
    canvas()->patchernotify(gensym("bglocked"));
    canvas()->backgroundBoxLayer.getInterceptsMouseClicks(self, children);
    EXPECT_TRUE(children);
    // Locked: "ignoreclick" boxes take no clicks; a hidden cord vanishes, and comes back unlocked.
    object_attr_setlong(box("obj-3"), gensym("ignoreclick"), 1);
    canvas()->boxnotify(box("obj-3"), gensym("ignoreclick"));
    bc->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    t_jpatchline* l = cord_from("obj-1");
    kelview::PatchlineComponent* lc = canvas()->patchlineComponentFromLine(l);
    ASSERT_NE(lc, nullptr);
    object_attr_setlong(l, gensym("hidden"), 1);
    canvas()->linenotify(l, gensym("hidden"));
    EXPECT_FALSE(lc->isVisible());
    kelview::setLocked(view, false);
    EXPECT_TRUE(lc->isVisible());
    // A moved box takes its component and its cords with it.
    t_rect moved{60, 120, 110, 22};
    juce::Rectangle<int> cordBefore = lc->getBounds();
    jbox_set_patching_rect(box("obj-2"), &moved);
    EXPECT_EQ(canvas()->boxComponentFromBox(box("obj-2"))->getBounds().getX() - canvas()->zoom.worldOffsetX, 60 - 7);
    EXPECT_NE(lc->getBounds(), cordBefore);
}

TEST_F(Canvas, ContentGrowsForBoxesLeftOfTheOriginAndZoomKeepsItsAnchor) {
    show(fixture_text(), 300, 200);
    juce::Component* content = canvas()->getContentComponent();
    // Canvas point (0, 0) at the content's top left while no box lies left of or above it.
    int px, py;
    canvas()->canvasToComponentPosition(content, 0, 0, px, py);
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 0);
    t_rect before = canvas()->getVisibleCanvasRect();
    // A box at a negative place widens the content to the left; what is visible stays.
    t_rect left{-120, 40, 60, 22};
    jbox_set_patching_rect(box("obj-1"), &left);
    canvas()->doUpdateBounds();
    canvas()->canvasToComponentPosition(content, 0, 0, px, py);
    EXPECT_EQ(px, 120);
    t_rect after = canvas()->getVisibleCanvasRect();
    EXPECT_DOUBLE_EQ(after.x, before.x);
    EXPECT_DOUBLE_EQ(after.y, before.y);
    // Zooming about an anchor keeps that canvas point under the same pixel, within one.
    juce::Point<int> anchorBefore, anchorAfter;
    canvas()->canvasToComponentPosition(kelview::componentOf(view), 100, 100, anchorBefore.x, anchorBefore.y);
    canvas()->ZoomTo(2, true, 100, 100);
    canvas()->canvasToComponentPosition(kelview::componentOf(view), 100, 100, anchorAfter.x, anchorAfter.y);
    EXPECT_LE(std::abs(anchorAfter.x - anchorBefore.x), 1);
    EXPECT_LE(std::abs(anchorAfter.y - anchorBefore.y), 1);
    // Without an anchor the centre of the visible area stays the centre.
    t_rect v = canvas()->getVisibleCanvasRect();
    double cx = v.x + v.width / 2, cy = v.y + v.height / 2;
    canvas()->ZoomTo(1);
    t_rect w = canvas()->getVisibleCanvasRect();
    EXPECT_NEAR(w.x + w.width / 2, cx, 1.5);
    EXPECT_NEAR(w.y + w.height / 2, cy, 1.5);
}

TEST_F(Canvas, BoxesThatAskAreBufferedToAnImageUpToZoomFour) {
    show("{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"kvtest_painter\",\"id\":\"a\",\"patching_rect\":[20,20,50,40]}}]}}");
    kelview::BoxComponent* bc = canvas()->boxComponentFromBox(box("a"));
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->getCachedComponentImage(), nullptr);
    ((Painter*)box("a"))->useimagebuffer = 1;
    canvas()->boxnotify(box("a"), gensym("useimagebuffer"));
    const struct {
        double zoom;
        bool buffered;
    } cases[] = {{1, true}, {4, true}, {4.5, false}, {2, true}};
    for (auto c : cases) {
        SCOPED_TRACE(c.zoom);
        patcherview_set_zoomfactor(view, c.zoom);
        EXPECT_EQ(bc->getCachedComponentImage() != nullptr, c.buffered);
    }
    paint();
    EXPECT_TRUE(near(at(45, 40), juce::Colours::blue));
}

// The reveal's highlight: "tinge" tints the boxes of the named objects and clears every other,
// the view reports exactly those boxes, and the picture shows the tint inside them only.
TEST_F(Canvas, TingeHighlightsTheSpanOfTheNamedBoxesUntilItFades) {
    show(fixture_text());
    auto tinge = [&](std::vector<t_object*> objs, bool keep) {
        std::vector<t_atom> a(objs.size());
        for (size_t i = 0; i < objs.size(); ++i) atom_setobj(&a[i], objs[i]);
        return object_method(view, gensym("tinge"), (void*)(intptr_t)objs.size(), a.data(), nullptr, (void*)1, (void*)1,
                             (void*)(intptr_t)keep);
    };
    auto tinged = [&] {
        t_jbox* b[8];
        long n = patcherview_tinged(view, b, 8);
        return std::vector<t_jbox*>(b, b + std::min(n, 8L));
    };
    EXPECT_TRUE(tinged().empty());
    // Objects held by boxes name their boxes; the highlight covers them and nothing else.
    EXPECT_EQ(tinge({jbox_get_object(box("obj-3"))}, false), nullptr) << "a passing highlight is not handed out";
    EXPECT_EQ(tinged(), std::vector<t_jbox*>{box("obj-3")});
    paint();
    t_rect r3 = rect("obj-3"), r1 = rect("obj-1");
    juce::Colour in = at(r3.x + r3.width - 6, r3.y + r3.height / 2), other = at(r1.x + r1.width - 6, r1.y + r1.height / 2);
    EXPECT_GT(in.getBlue() - in.getRed(), 40) << "no highlight over the tinged box";
    EXPECT_LT(std::abs(int(other.getRed()) - int(other.getBlue())), 20) << "highlight over an untinged box";
    // A kept highlight over two boxes is handed out and goes at once when faded with a negative time.
    void* kept = tinge({(t_object*)box("obj-1"), (t_object*)box("obj-2")}, true);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(tinged().size(), 3u);
    object_method(view, gensym("fadetinge"), kept, (void*)(intptr_t)-1);
    EXPECT_EQ(tinged(), std::vector<t_jbox*>{box("obj-3")});
    object_method(view, gensym("fadetinge"), kept, (void*)(intptr_t)-1);   // no longer kept: nothing
    // A stray object names no box and makes no highlight.
    EXPECT_EQ(tinge({view}, true), nullptr);
    EXPECT_EQ(patcherview_tinged(nullptr, nullptr, 0), 0);
    // A window-less view has no tab to come forward on.
    EXPECT_EQ(patcherview_showtab(nullptr), -1);
    EXPECT_EQ(patcherview_showtab(view), -1);
}

// After a scroll that drops the cord layer's picture, each cord draws again what it kept of
// its last drawing; whatever changed a cord before the scroll must show as a new view of
// the patcher shows it, and with no change the scroll must show exactly that too.
TEST_F(Canvas, CordsKeptAcrossAScrollRepaintAsANewViewDrawsThemAfterEachChange) {
    // Two rows of boxes, a cord from each upper box to the lower one, the view lower than
    // the patcher so that it scrolls and its top edge cuts the cords.
    std::string boxes, lines;
    for (int i = 0; i < 4; i++) {
        char buf[400];
        std::snprintf(buf, sizeof buf,
                      "%s{\"box\":{\"kelclass\":\"newobj\",\"text\":\"+ %d\",\"id\":\"u%d\",\"patching_rect\":[%d,10,40,22]}},"
                      "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"l%d\",\"patching_rect\":[%d,260,50,22]}}",
                      i ? "," : "", i, i, 20 + i * 90, i, 60 + i * 90);
        boxes += buf;
        std::snprintf(buf, sizeof buf, "%s{\"patchline\":{\"source\":[\"u%d\",0],\"destination\":[\"l%d\",0]}}", i ? "," : "", i, i);
        lines += buf;
    }
    struct Case {
        const char* what;
        std::function<void()> change;             // on the patcher
        std::function<void(t_object*)> inView;     // in a view (the shown one, then the new one)
    };
    auto select = [&](t_object* v) {
        t_atom a;
        atom_setobj(&a, cord_from("u3"));
        patcherview_addlinestoselection(v, 1, &a);
    };
    const Case cases[] = {
        {"nothing changed", [] {}, [](t_object*) {}},
        {"a box moved",
         [&] {
             t_rect r = rect("l1");
             r.x += 37;
             jbox_set_patching_rect(box("l1"), &r);
         },
         [](t_object*) {}},
        {"a cord's colour set",
         [&] {
             const t_jrgba red{0.9, 0.1, 0.1, 1};
             jpatchline_set_color(cord_from("u2"), &red);
         },
         [](t_object*) {}},
        {"a cord selected", [] {}, select},
    };
    auto scrolledPicture = [](t_object* v, double y) {
        kelview::canvasOf(v)->scrollViewportTo(0, y);
        juce::Component* c = kelview::componentOf(v);
        return c->createComponentSnapshot(c->getLocalBounds(), true, 1.0f);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show("{\"patcher\":{\"locked\":0,\"boxes\":[" + boxes + "],\"lines\":[" + lines + "]}}", 400, 200);
        scrolledPicture(view, 60);
        scrolledPicture(view, 61);
        // The second scroll drew every cord from what it kept.
        long kept = 0;
        for (auto& [l, lc] : canvas()->patchlineComponentTable) kept += lc->kept != nullptr;
        ASSERT_EQ(kept, 4);
        c.change();
        c.inView(view);
        juce::Image scrolled = scrolledPicture(view, 60);
        t_object* fresh = kelview::makeView(patcher);
        ASSERT_NE(fresh, nullptr);
        kelview::componentOf(fresh)->setBounds(0, 0, 400, 200);
        c.inView(fresh);
        juce::Image drawn = scrolledPicture(fresh, 60);
        object_free(fresh);
        ASSERT_EQ(scrolled.getBounds(), drawn.getBounds());
        long differ = 0;
        for (int y = 0; y < drawn.getHeight(); y++)
            for (int x = 0; x < drawn.getWidth(); x++) differ += scrolled.getPixelAt(x, y) != drawn.getPixelAt(x, y);
        EXPECT_EQ(differ, 0);
        object_free(view);
        view = nullptr;
        object_free(patcher);
        patcher = nullptr;
    }
}

TEST(GridTile, HoldsTheWholeCellsOfAbout512Pixels) {
    struct Case {
        double cell;
        int cells, pixels;
        double error;
    };
    for (Case c : {Case{7.5, 68, 510, 0}, Case{7.4, 69, 511, 0.4}, Case{15, 34, 510, 0}, Case{6.9, 74, 511, 0.4},
                   Case{0.5, 1024, 512, 0}, Case{511.6, 1, 512, 0.4}, Case{512, 1, 512, 0}, Case{700.4, 1, 700, 0}}) {
        SCOPED_TRACE(c.cell);
        kelview::GridTile t = kelview::gridTileFor(c.cell);
        EXPECT_EQ(t.cells, c.cells);
        EXPECT_EQ(t.pixels, c.pixels);
        EXPECT_NEAR(t.error, c.error, 1e-9);
    }
}

TEST(GridTile, AnchorTakesBackTheErrorOfTheTilesBeforeTheView) {
    struct Case {
        int origin;
        double cell;
        int view;
        int expect;
    };
    // A 7.4 pixel cell: tiles of 511 pixels, 0.4 too wide each.
    for (Case c : {Case{0, 7.4, 0, 0}, Case{0, 7.4, 510, 0}, Case{0, 7.4, 511, 0}, Case{0, 7.4, 5 * 511, -2},
                   Case{0, 7.4, 10 * 511 + 3, -4}, Case{10, 7.4, 0, 3}, Case{33, 15, 0, 3}, Case{33, 15, 9000, 3},
                   Case{-4, 15, 0, 11}}) {
        SCOPED_TRACE(testing::Message() << c.origin << " " << c.cell << " " << c.view);
        kelview::GridTile t = kelview::gridTileFor(c.cell);
        EXPECT_EQ(kelview::gridTileAnchor(c.origin, c.cell, c.view, t.pixels, t.error), c.expect);
    }
}

// Far from the canvas origin the tiled grid still lies on the exact cell positions: a tile
// holds whole cells but is 0.4 pixels too wide, which ten tiles would add up to 4 pixels.
TEST_F(Canvas, TiledGridStaysOnTheCellsFarFromTheOrigin) {
    show("{\"patcher\":{\"rect\":[0,0,400,300],\"gridsize\":[7.4,7.4],\"locked\":0,\"boxes\":["
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-1\",\"patching_rect\":[6000,20,60,22]}}]}}",
         400, 300);
    object_attr_setlong(view, gensym("grid"), 1);
    canvas()->scrollViewportTo(10 * 511, 0);
    ASSERT_NEAR(canvas()->getVisibleCanvasRect().x, 10 * 511, 1);
    paint();
    double gx = 0, gy = 0;
    jpatcher_get_gridsize(patcher, &gx, &gy);
    // A row between two horizontal lines: every dark column is a vertical grid line.
    int py = 0, px = 0;
    canvas()->canvasToComponentPosition(canvas(), 0, gy * 3.5, px, py);
    t_jrgba editing{1, 1, 1, 1};
    jpatcher_get_editing_bgcolor(patcher, &editing);
    juce::Colour bg = juce_color_from_jrgba(&editing);
    int lines = 0;
    for (int x = 0; x < 380; x++) {
        if (near(picture.getPixelAt(x, py), bg, 6)) continue;
        lines++;
        double cx = 0, cy = 0;
        canvas()->componentPositionToCanvas(canvas(), x, py, cx, cy);
        double n = std::round(cx / gx);
        int ex = 0, ey = 0;
        canvas()->canvasToComponentPosition(canvas(), n * gx, 0, ex, ey);
        EXPECT_LE(std::abs(ex - x), 1) << "a grid line at " << x << " should be at " << ex;
    }
    EXPECT_GE(lines, 45) << "grid missing";
    EXPECT_LE(lines, 2 * 52);
}

// No grid with a grid size of 0; a negative size keeps the grid already shown.
TEST_F(Canvas, GridSizeZeroShowsNoGridANegativeOneKeepsTheLast) {
    show(fixture_text(), 400, 300);
    object_attr_setlong(view, gensym("grid"), 1);
    paint();
    juce::Colour base = at(361, 241);
    int shown = differing(330, 230, 60, 60, base);
    ASSERT_GE(shown, 200);
    jpatcher_set_gridsize(patcher, -15, 15);
    paint();
    EXPECT_EQ(differing(330, 230, 60, 60, base), shown);
    jpatcher_set_gridsize(patcher, 0, 15);
    paint();
    EXPECT_EQ(differing(330, 230, 60, 60, base), 0);
}

// Box changes only set the canvas's queue element: the canvas grows to hold the boxes once,
// when the main thread's queue runs, and not at all while boxes are being moved.
TEST_F(Canvas, BoxChangesResizeTheCanvasWhenTheQueueRuns) {
    show(fixture_text(), 400, 300);
    sched_dequeue();
    juce::Component* content = canvas()->getContentComponent();
    const int width = content->getWidth();
    const t_rect visible = canvas()->getVisibleCanvasRect();
    t_rect far{3000, 40, 120, 60}, left{-500, 40, 120, 60};
    jbox_set_patching_rect(box("obj-4"), &far);
    jbox_set_patching_rect(box("obj-3"), &left);
    EXPECT_EQ(content->getWidth(), width) << "resized before the queue ran";
    sched_dequeue();
    EXPECT_GE(content->getWidth(), 3120 + 500) << "the boxes are not all inside the canvas";
    int x0 = 0, y0 = 0;
    canvas()->canvasToComponentPosition(content, -500, 0, x0, y0);
    EXPECT_EQ(x0, 0) << "the leftmost box is not at the canvas's left edge";
    EXPECT_DOUBLE_EQ(canvas()->getVisibleCanvasRect().x, visible.x) << "the visible area moved";
    // Suspended, the queue changes nothing; resumed, the canvas follows.
    canvas()->suspendBoundsUpdate = true;
    t_rect back{220, 40, 120, 60};
    jbox_set_patching_rect(box("obj-4"), &back);
    sched_dequeue();
    const int wide = content->getWidth();
    EXPECT_GE(wide, 3120 + 500);
    canvas()->resumeBounds();
    sched_dequeue();
    EXPECT_LT(content->getWidth(), wide) << "the canvas did not shrink back";
}

namespace {
// Stands in for a box's kept picture to see which areas a repaint asks for.
struct RepaintRecorder : juce::CachedComponentImage {
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override {
        all++;
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& area) override {
        areas.push_back(area);
        return true;
    }
    void releaseResources() override {}
    int all = 0;
    std::vector<juce::Rectangle<int>> areas;
};
} // namespace

// A change of a box's contents repaints the box inside its border only, at every zoom.
TEST_F(Canvas, ContentsChangeRepaintsInsideTheBorder) {
    show(fixture_text(), 400, 300);
    t_jboxdrawparams p{};
    jbox_getdrawparams(box("obj-2"), view, &p);
    p.d_borderthickness = 3;   // thick enough that zoom truncation shows
    for (double z : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(z);
        ASSERT_EQ(patcherview_set_zoomfactor(view, z), 0);
        sched_dequeue();
        kelview::BoxComponent* bc = canvas()->boxComponentFromBox(box("obj-2"));
        ASSERT_NE(bc, nullptr);
        // The box's own rectangle on screen, less the border at this zoom.
        auto expectInside = [&](const juce::Rectangle<int>& area, double thickness) {
            t_rect r = bc->boxRect();
            int x0, y0, x1, y1;
            canvas()->canvasToComponentPosition(bc, r.x, r.y, x0, y0);
            canvas()->canvasToComponentPosition(bc, r.x + r.width, r.y + r.height, x1, y1);
            int border = (int)(z * thickness);
            juce::Rectangle<int> inner(x0 + border, y0 + border, x1 - x0 - 2 * border, y1 - y0 - 2 * border);
            EXPECT_LE(std::abs(area.getX() - inner.getX()), 1) << area.toString() << " " << inner.toString();
            EXPECT_LE(std::abs(area.getY() - inner.getY()), 1) << area.toString() << " " << inner.toString();
            EXPECT_LE(std::abs(area.getRight() - inner.getRight()), 1) << area.toString() << " " << inner.toString();
            EXPECT_LE(std::abs(area.getBottom() - inner.getBottom()), 1) << area.toString() << " " << inner.toString();
        };
        auto* rec = new RepaintRecorder;
        bc->setCachedComponentImage(rec);
        rec->all = 0;   // installing it repaints the whole box once
        bc->repaintCanvasInset(p.d_borderthickness);
        ASSERT_EQ(rec->areas.size(), 1u);
        expectInside(rec->areas[0], p.d_borderthickness);
        // The notice goes the same way, with the box's own border thickness.
        rec->areas.clear();
        canvas()->boxnotify(box("obj-2"), gensym("redrawcontents"));
        ASSERT_EQ(rec->areas.size(), 1u);
        t_jboxdrawparams own{};
        jbox_getdrawparams(box("obj-2"), view, &own);
        expectInside(rec->areas[0], own.d_borderthickness);
        EXPECT_EQ(rec->all, 0);
        bc->setCachedComponentImage(nullptr);
        p.d_borderthickness = 3;
    }
}

// A new box never joins the selection: boxes and cords selected before it are deselected.
TEST_F(Canvas, ANewBoxLeavesNothingSelected) {
    show(fixture_text(), 400, 300);
    kelview::BoxComponent* one = canvas()->boxComponentFromBox(box("obj-1"));
    kelview::PatchlineComponent* cord = canvas()->patchlineComponentFromLine(jpatcher_get_firstline(patcher));
    ASSERT_NE(cord, nullptr);
    canvas()->selectBox(one, true);
    canvas()->selectLine(cord, true);
    ASSERT_TRUE(canvas()->isBoxSelected(one));
    t_object* made = newobject_sprintf(patcher, "@kelclass kvtest_painter @patching_rect 250 200 40 30");
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(canvas()->isBoxSelected(one));
    EXPECT_FALSE(cord->isSelected());
    EXPECT_FALSE(canvas()->isBoxSelected(canvas()->boxComponentFromBox((t_jbox*)made)));
    object_free(made);
}

// A box is stacked directly behind the next ordinary box of the patcher's list, over any
// background boxes between; with only background boxes after it, it goes to the front.
TEST_F(Canvas, ABoxIsStackedBehindTheNextOrdinaryBox) {
    auto text = [](bool ordinaryLast) {
        auto b = [](const char* id, int y, bool background) {
            return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"") + id +
                   "\",\"patching_rect\":[30," + std::to_string(y) + ",60,22]" + (background ? ",\"background\":1" : "") + "}}";
        };
        // A file lists its boxes from the front: the patcher's list, back to front, is d a b c.
        return "{\"patcher\":{\"rect\":[0,0,400,300],\"locked\":0,\"boxes\":[" +
               (ordinaryLast ? b("obj-c", 100, false) + "," : "") + b("obj-b", 70, true) + "," + b("obj-a", 40, false) +
               "," + b("obj-d", 10, false) + "],\"lines\":[]}}";
    };
    for (bool ordinaryLast : {true, false}) {
        SCOPED_TRACE(ordinaryLast);
        show(text(ordinaryLast));
        ASSERT_EQ(jbox_get_nextobject(box("obj-d")), box("obj-a"));
        ASSERT_EQ(jbox_get_nextobject(box("obj-a")), box("obj-b"));
        kelview::BoxComponent* a = canvas()->boxComponentFromBox(box("obj-a"));
        kelview::BoxComponent* bg = canvas()->boxComponentFromBox(box("obj-b"));
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(bg->getParentComponent(), &canvas()->backgroundBoxLayer);
        juce::Component& layer = canvas()->boxLayer;
        ASSERT_EQ(a->getParentComponent(), &layer);
        // Out of place at both ends of its layer, then put back by the notice.
        for (bool front : {true, false}) {
            if (front) a->toFront(false);
            else a->toBack();
            canvas()->boxnotify_zorder(box("obj-a"));
            if (ordinaryLast) {
                kelview::BoxComponent* c = canvas()->boxComponentFromBox(box("obj-c"));
                EXPECT_EQ(layer.getIndexOfChildComponent(a) + 1, layer.getIndexOfChildComponent(c));
            } else
                EXPECT_EQ(layer.getIndexOfChildComponent(a), layer.getNumChildComponents() - 1);
            EXPECT_LT(layer.getIndexOfChildComponent(canvas()->boxComponentFromBox(box("obj-d"))),
                      layer.getIndexOfChildComponent(a));
        }
        TearDown();
    }
}
