// The scripted drawing object: construction, the message table and its errors,
// relative coordinates, autofill, images named by object or file, the pattern, path and
// SVG companions handed back to the caller, and a host box that lends its context.
#include "graphics_fixture.h"
#include "message_fixture.h"

#include "data/dictionary.h"
#include "graphics/kel_graphics_hooks.h"
#include "graphics/kel_mgraphics.h"
#include "graphics/kel_sketch_image.h"
#include "prefs/kel_style.h"
#include "tests/support/post_capture.h"

#include <cmath>
#include <limits>

using namespace gfxtest;

namespace {

// Owns one mgraphics object for the length of a scope. The text form gives it a size and so a
// surface of its own; the object form hands it an owner whose context it has to borrow. A test
// that frees x early sets it to null, so the destructor does not free it a second time.
struct Drawing {
    explicit Drawing(const char* args = "200 100") {
        std::vector<t_atom> av = keltest::parse_atoms(args);
        x = (t_mgraphics*)object_new_typed(gensym("nobox"), gensym("mgraphics"), (long)av.size(), av.data());
    }
    explicit Drawing(t_object* owner) {
        t_atom a = objAtom(owner);
        x = (t_mgraphics*)object_new_typed(gensym("nobox"), gensym("mgraphics"), 1, &a);
    }
    ~Drawing() { object_free(x); }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
    // Null for a drawing with an owner or a refused size, so at() may be used only where a surface
    // exists.
    t_jsurface* surface() const { return mgraphics_get_own_surface(x); }
    Probe at(int i, int j) const { return probe(surface(), i, j); }
    t_mgraphics* x;
};

// Null stands for every answer that is not a symbol, including none at all; a query that fails
// therefore differs from one that answers a default name.
t_symbol* symbolAnswer(void* x, const char* sel, const char* args = "") {
    t_atom rv = noAnswer();
    send(x, sel, args, &rv);
    return rv.a_type == A_SYM ? rv.a_w.w_sym : nullptr;
}

// The caller frees the object that comes back. Null means that no object was answered, or that the
// object atom held null.
t_object* objectAnswer(void* x, const char* sel, const char* args = "") {
    t_atom rv = noAnswer();
    send(x, sel, args, &rv);
    return rv.a_type == A_OBJ ? (t_object*)rv.a_w.w_obj : nullptr;
}

// SetUp runs before each test, so both class registrations are called many times in one process.
// The sketch image class is set up too because the drawing's image messages and error texts go
// through it.
class MGraphics : public ::testing::Test {
protected:
    void SetUp() override {
        sketch_image_init();
        mgraphics_initclass();
    }
};

} // namespace

// The surface and the size attribute are checked separately, since a host reads one and the
// drawing messages work on the other, and they must agree.
TEST_F(MGraphics, ConstructionSizes) {
    struct Case {
        const char* args;
        long w, h;
    };
    // A side below 1 becomes 1, one number serves for both sides, no number gives 64 by 64, and
    // fractions are cut, not rounded: 2.9 and 7.5 give 2 and 7.
    const Case cases[] = {{"-5 0", 1, 1}, {"10", 10, 10}, {"", 64, 64}, {"30 20", 30, 20}, {"2.9 7.5", 2, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Drawing d(c.args);
        ASSERT_NE(d.surface(), nullptr);
        EXPECT_EQ(jgraphics_image_surface_get_width(d.surface()), c.w);
        EXPECT_EQ(jgraphics_image_surface_get_height(d.surface()), c.h);
        t_atom_long size[2] = {0, 0};
        object_attr_getlong_array(d.x, gensym("size"), 2, size);
        EXPECT_EQ(size[0], c.w);
        EXPECT_EQ(size[1], c.h);
        // These are the defaults of a drawing with its own surface. With an owner the two values
        // swap, as the end of this test checks.
        EXPECT_EQ(object_attr_getlong(d.x, gensym("autosketch")), 1);
        EXPECT_EQ(object_attr_getlong(d.x, gensym("autopaint")), 0);
        EXPECT_NE(mgraphics_get_context(d.x), nullptr);
    }
    {
        // A refused size leaves a drawing without a surface: it posts, never draws.
        keltest::PostCapture posts;
        // The object itself is still created, so callers must check the surface and not just the
        // object pointer.
        Drawing huge("1e300 5");
        EXPECT_EQ(huge.surface(), nullptr);
        send(huge.x, "paint");
        EXPECT_TRUE(posts.contains("mgraphics: no jgraphics context"));
    }
    t_atom nullobj = objAtom(nullptr);
    auto* x = (t_mgraphics*)object_new_typed(gensym("nobox"), gensym("mgraphics"), 1, &nullobj);
    EXPECT_EQ(jgraphics_image_surface_get_width(mgraphics_get_own_surface(x)), 64) << "a null owner is no owner";
    object_free(x);
    // Any object that is not a box will do as an owner here; a path companion is at hand and needs
    // no arguments.
    t_object* owner = (t_object*)object_new_typed(gensym("nobox"), gensym("mgraphics_path"), 0, nullptr);
    Drawing hosted(owner);
    EXPECT_EQ(hosted.surface(), nullptr);
    EXPECT_EQ(mgraphics_get_context(hosted.x), nullptr);
    send(hosted.x, "redraw");   // an owner that is not a box is never treated as one
    send(hosted.x, "init");
    EXPECT_EQ(object_attr_getlong(hosted.x, gensym("autosketch")), 0);
    EXPECT_EQ(object_attr_getlong(hosted.x, gensym("autopaint")), 1);
    // The owner goes before hosted, which is freed at the end of the scope, so freeing a drawing
    // must not depend on its owner still being there.
    object_free(owner);
}

// Three wordings are told apart: an unknown name, too few arguments for a message of the table,
// and in_fill, which words its own complaint. The second half repeats the idea for a drawing that
// has no context.
TEST_F(MGraphics, ErrorTexts) {
    Drawing d;
    keltest::PostCapture posts;
    // Called directly, because a name the class does not know would not have to reach the message
    // table through an ordinary send.
    EXPECT_NE(mgraphics_call_jgraphics_method(d.x, gensym("warble"), 0, nullptr), KEL_ERR_NONE);
    EXPECT_TRUE(posts.contains("mgraphics: warble is an unrecognized method"));
    send(d.x, "line_to", "5");
    EXPECT_TRUE(posts.contains("mgraphics: not enough arguments for line_to"));
    send(d.x, "in_fill", "5");
    EXPECT_TRUE(posts.contains("mgraphics: in_fill needs x and y args"));
    t_object* owner = (t_object*)object_new_typed(gensym("nobox"), gensym("mgraphics_path"), 0, nullptr);
    Drawing hosted(owner);
    // Emptied so that the next match can come only from the hosted drawing.
    posts.clear();
    send(hosted.x, "move_to", "1 2");
    EXPECT_TRUE(posts.contains("mgraphics: no jgraphics context"));
    // Queries without a context answer their defaults or nothing.
    EXPECT_EQ(symbolAnswer(hosted.x, "get_line_cap"), gensym("butt"));
    EXPECT_EQ(symbolAnswer(hosted.x, "get_line_join"), gensym("miter"));
    EXPECT_EQ(ask(hosted.x, "get_current_point"), (std::vector<double>{0, 0}));
    EXPECT_TRUE(ask(hosted.x, "font_extents").empty());
    t_atom rv = noAnswer();
    // An error return leaves the answer atom as the asker prepared it, so A_NOTHING here proves
    // that no value was written.
    EXPECT_EQ(send(hosted.x, "get_line_width", "", &rv), -1);
    EXPECT_EQ(rv.a_type, A_NOTHING);
    EXPECT_EQ(objectAnswer(hosted.x, "copy_path"), nullptr);
    object_free(owner);
}

// Whatever is not a usable number becomes 0 instead of reaching the drawing code: infinity, NaN,
// symbols, and magnitudes outside 2^-1021 up to 2^1023, about 4.45e-308 to 8.99e307. The limit is
// on magnitude, so -2.5e-300 passes with its sign.
TEST_F(MGraphics, NumbersAreSanitised) {
    t_atom av[8];
    atom_setfloat(&av[0], std::numeric_limits<double>::infinity());
    atom_setfloat(&av[1], std::nan(""));
    atom_setfloat(&av[2], 1e308);          // at 2^1023 and above
    atom_setfloat(&av[3], 1e-308);         // below 2^-1021
    atom_setsym(&av[4], gensym("ten"));
    atom_setlong(&av[5], 5);
    atom_setfloat(&av[6], -2.5e-300);
    atom_setfloat(&av[7], 8.9e307);        // just below 2^1023
    // One slot more than there are atoms, and left unset on purpose: the last expected 0 must be
    // written by the call itself.
    double out[9];
    mgraphics_doubles_from_atoms(8, av, 9, out);
    const double want[9] = {0, 0, 0, 0, 0, 5, -2.5e-300, 8.9e307, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], want[i]) << i;
}

// The origin is the middle, y points up, and one unit is half the height. For 200 by 100 that is
// 50 pixels, so x runs from -2 to 2 and y from 1 at the top to -1; a point x, y lands on pixel 100
// + 50x, 50 - 50y.
TEST_F(MGraphics, RelativeCoordinates) {
    Drawing d("200 100");
    object_attr_setlong(d.x, gensym("relative_coords"), 1);
    // Asks with relative coordinates off, so the answer comes in plain pixels, then turns them on
    // again for the messages that follow.
    auto pixels = [&](const char* sel, const char* args = "") {
        object_attr_setlong(d.x, gensym("relative_coords"), 0);
        std::vector<double> v = ask(d.x, sel, args);
        object_attr_setlong(d.x, gensym("relative_coords"), 1);
        return v;
    };
    send(d.x, "move_to", "-2 1");
    EXPECT_EQ(pixels("get_current_point"), (std::vector<double>{0, 0}));
    send(d.x, "move_to", "0 0");
    EXPECT_EQ(pixels("get_current_point"), (std::vector<double>{100, 50}));
    // A relative step is only scaled, with y turned over: 50 right and 50 up from 100, 50 gives
    // 150, 0.
    send(d.x, "rel_line_to", "1 1");
    EXPECT_EQ(pixels("get_current_point"), (std::vector<double>{150, 0}));
    EXPECT_EQ(ask(d.x, "get_current_point"), (std::vector<double>{1, 1})) << "answers convert back";
    send(d.x, "translate", "1 1");
    std::vector<double> m = pixels("get_matrix");
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[4], 50);
    EXPECT_EQ(m[5], 50) << "a translation keeps the sign of y";
    // The 50 pixels of translation are divided by the same 50 on the way out.
    m = ask(d.x, "get_matrix");
    EXPECT_EQ(m[4], 1);
    // Without this the translation of 50, 50 would still shift the rectangle filled below.
    send(d.x, "identity_matrix");
    // Lengths scale by the same unit: 0.1 times 50 is 5 pixels, and the answer read with pixels in
    // force would be that 5.
    send(d.x, "set_line_width", "0.1");
    t_atom rv = noAnswer();
    send(d.x, "get_line_width", "", &rv);
    EXPECT_NEAR(atom_getfloat(&rv), 5, 1e-9);
    // A filled relative rectangle over the right half: x 0 ... 2, y 1 ... -1.
    send(d.x, "set_source_rgb", "0 0 1");
    // The corner 0, 1 is pixel 100, 0 and the sides are 100 pixels long, so pixel 150, 50 is
    // inside and 50, 50 is not.
    send(d.x, "rectangle", "0 1 2 2");
    send(d.x, "fill");
    EXPECT_EQ(d.at(150, 50).b, 255);
    EXPECT_EQ(d.at(50, 50).a, 0);
    // The point goes in as pixel 0, 100 and is converted back on the way out; under the identity
    // matrix it returns unchanged.
    EXPECT_EQ(ask(d.x, "user_to_device", "-2 -1"), (std::vector<double>{-2, -1}));
    t_atom hit = noAnswer();
    // Covers pixels 0 to 50 both ways. The first probe is pixel 25, 25, inside. The second is 175,
    // 25, which lay in the rectangle filled before, so its 0 also shows that fill emptied the
    // path.
    send(d.x, "rectangle", "-2 1 1 1");
    send(d.x, "in_fill", "-1.5 0.5", &hit);
    EXPECT_EQ(hit.a_type, A_LONG);
    EXPECT_EQ(atom_getlong(&hit), 1);
    send(d.x, "in_fill", "1.5 0.5", &hit);
    EXPECT_EQ(atom_getlong(&hit), 0);
    // Elements 0 and 2 are the left and right edges: pixels 0 and 50 convert to -2 and -1.
    std::vector<double> ext = ask(d.x, "fill_extents");
    ASSERT_EQ(ext.size(), 4u);
    EXPECT_NEAR(ext[0], -2, 1e-6);
    EXPECT_NEAR(ext[2], -1, 1e-6);
}

// Each case draws one shape and probes the middle twice: first for what autofill painted, then
// after an explicit fill, to learn whether the shape was left in the path.
TEST_F(MGraphics, AutofillFillsShapesOnly) {
    struct Case {
        const char* sel;
        const char* args;
        long autofill;
        bool filled;
    };
    const Case cases[] = {
        {"rectangle", "10 10 20 20", 1, true},
        {"rectangle", "10 10 20 20", 0, false},
        {"ellipse", "10 10 20 20", 1, true},
        {"rectangle_rounded", "10 10 20 20 4 4", 1, true},
        {"move_to", "20 20", 1, false},
        {"arc", "20 20 10 0 6.3", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sel);
        Drawing d("40 40");
        object_attr_setlong(d.x, gensym("autofill"), c.autofill);
        // The colour has to be set before the shape, because an automatic fill happens as part of
        // the shape message.
        send(d.x, "set_source_rgb", "1 0 0");
        send(d.x, c.sel, c.args);
        EXPECT_EQ(d.at(20, 20).a > 0, c.filled);
        // What was not filled is still the current path.
        send(d.x, "fill");
        // For shapes already filled the pixel is red anyway; the check tells something for the
        // rectangle without autofill and for the arc, whose 6.3 radians close a full circle. A
        // lone move_to encloses nothing.
        EXPECT_EQ(d.at(20, 20).r > 0, std::string(c.sel) != "move_to");
    }
}

// Names and numbers sent as messages are checked through the matching query, in the context's
// state, or in the pixels.
TEST_F(MGraphics, LineStyleMessages) {
    Drawing d("40 40");
    // Borrowed from the drawing to read its dash state; the drawing still owns it.
    auto* g = mgraphics_get_context(d.x);
    send(d.x, "set_line_cap", "round");
    EXPECT_EQ(symbolAnswer(d.x, "get_line_cap"), gensym("round"));
    // An unknown name falls back to the default. Setting round first makes the difference visible:
    // had the message been ignored, round would still be answered.
    send(d.x, "set_line_cap", "pointy");
    EXPECT_EQ(symbolAnswer(d.x, "get_line_cap"), gensym("butt"));
    send(d.x, "set_line_join", "bevel");
    EXPECT_EQ(symbolAnswer(d.x, "get_line_join"), gensym("bevel"));
    send(d.x, "set_dash", "4 2");
    ASSERT_EQ(g->state->dashcount, 2);
    EXPECT_EQ(g->state->dashes[0], 4);
    EXPECT_EQ(g->state->dashes[1], 2);
    // A pattern whose lengths are all zero switches dashing off, so the dash is set again below
    // before the stroke.
    send(d.x, "set_dash", "0 0");
    EXPECT_EQ(g->state->dashcount, 0);
    send(d.x, "set_dash", "4 2");
    send(d.x, "set_line_width", "2");
    send(d.x, "move_to", "0 10");
    send(d.x, "line_to", "40 10");
    send(d.x, "stroke");
    // Dashes of 4 and gaps of 2 from x = 0 cover 0 to 4 and leave 4 to 6 open, so pixel 2 is
    // painted and pixel 5 falls in the gap. The loose limits allow for soft edges.
    EXPECT_GT(d.at(2, 10).a, 200);
    EXPECT_LT(d.at(5, 10).a, 60) << "the gap of the dash";
    // Own handlers and the transform messages.
    send(d.x, "set_matrix", "2 0 0 2 5 5");
    std::vector<double> m = ask(d.x, "get_matrix");
    EXPECT_EQ(m, (std::vector<double>{2, 0, 0, 2, 5, 5}));
    // The new matrix acts before the one in place, so its offset of 1 is doubled by the scale: 5 +
    // 2 * 1 = 7.
    send(d.x, "transform", "1 0 0 1 1 1");
    EXPECT_EQ(ask(d.x, "get_matrix"), (std::vector<double>{2, 0, 0, 2, 7, 7}));
}

// One 4 by 4 image, blue with a single red pixel at 2, 2, goes through each way of naming an
// image. The red pixel shows where the image landed and the blue shows how far it reaches.
TEST_F(MGraphics, ImagesNamedByObjectRegisteredNameOrFile) {
    std::vector<t_atom> size = keltest::parse_atoms("4 4");
    auto* img = (t_sketch_image*)object_new_typed(gensym("nobox"), gensym("sketch_image"), 2, size.data());
    send(img, "clear", "0 0 1 1");
    send(img, "setpixel", "2 2 1 0 0 1");
    // The source rectangle 2 2 2 2 drawn into the same rectangle.
    Drawing d("8 8");
    std::vector<t_atom> args = keltest::parse_atoms("2 2 2 2");
    args.insert(args.begin(), objAtom(img));
    // With only a source rectangle, pixels 2 and 3 land at the same coordinates, while 1, 1 and 4,
    // 4 just outside stay transparent.
    sendAtoms(d.x, "image_surface_draw", args);
    EXPECT_EQ(d.at(2, 2).r, 255);
    EXPECT_EQ(d.at(3, 3).b, 255);
    EXPECT_EQ(d.at(1, 1).a, 0);
    EXPECT_EQ(d.at(4, 4).a, 0);
    // Nine arguments: a destination of its own.
    Drawing e("8 8");
    // The first four numbers are the source and the last four the destination. At twice the size,
    // source pixel 2 covers pixels 4 and 5, so 5, 5 is still reddish even if the scaling blends
    // neighbours.
    args = keltest::parse_atoms("0 0 4 4 0 0 8 8");
    args.insert(args.begin(), objAtom(img));
    sendAtoms(e.x, "image_surface_draw", args);
    EXPECT_EQ(e.at(7, 7).b, 255);
    EXPECT_GT(e.at(5, 5).r, 100) << "the red pixel scaled to the middle";

    // A name registered in the matrix name space, and a file read into a temporary image buffer.
    object_register(gensym("plenko"), gensym("frame1"), img);
    Drawing f("8 8");
    // No rectangle is given, so the whole image is drawn at the origin and the red pixel stays at
    // 2, 2.
    send(f.x, "image_surface_draw", "plk_matrix frame1");
    EXPECT_EQ(f.at(2, 2).r, 255);
    // Takes the name away but keeps the object, which the lines below still use.
    object_unregister(img);
    // Written into the folder the test resolvers search, so the bare file name is enough to find
    // it.
    ASSERT_EQ(jgraphics_image_surface_writepng(sketch_image_getsurface(img), "four.png", kTempPath, 72), 0);
    Drawing h("8 8");
    send(h.x, "image_surface_draw_fast", "four.png");
    EXPECT_EQ(h.at(2, 2).r, 255);
    EXPECT_EQ(h.at(0, 0).b, 255);
    EXPECT_EQ(h.at(5, 5).a, 0);
    {
        keltest::PostCapture posts;
        send(h.x, "image_surface_draw", "nothere.png");   // draws nothing, frees its temporary
        EXPECT_TRUE(posts.contains("sketch_image: can't find file nothere.png"));
    }

    // An image as the source: painted at an offset.
    Drawing s("8 8");
    // The offset moves the whole image: its red pixel goes from 2, 2 to 6, 2 and its corner to 4,
    // 0.
    args = keltest::parse_atoms("4 0");
    args.insert(args.begin(), objAtom(img));
    sendAtoms(s.x, "set_source_surface", args);
    send(s.x, "paint");
    EXPECT_EQ(s.at(6, 2).r, 255);
    EXPECT_EQ(s.at(4, 0).b, 255);
    // s still has this image as its source and is freed later, so the source must hold its own
    // reference to the surface.
    object_free(img);
}

// Companions come back as new objects that the asker must free. The drawing has to keep what it
// needs from them, since they are freed while it still has them as its source.
TEST_F(MGraphics, PatternAndPathObjectsBelongToTheCaller) {
    Drawing d("20 20");
    t_object* pat = objectAnswer(d.x, "pattern_create_rgba", "0 1 0");
    ASSERT_NE(pat, nullptr);
    EXPECT_EQ(object_classname(pat), gensym("mgraphics_pattern"));
    EXPECT_EQ(symbolAnswer(pat, "get_type"), gensym("solid"));
    sendAtoms(d.x, "set_source", {objAtom(pat)});
    send(d.x, "paint");
    EXPECT_EQ(d.at(10, 10).g, 255);
    EXPECT_EQ(d.at(10, 10).a, 255) << "alpha defaults to 1";
    object_free(pat);

    // The gradient runs along x from 0 to 20, the full width of the drawing. It has no colours
    // until the stops are added, red at 0 and blue at 1.
    t_object* lin = objectAnswer(d.x, "pattern_create_linear", "0 0 20 0");
    ASSERT_NE(lin, nullptr);
    EXPECT_EQ(symbolAnswer(lin, "get_type"), gensym("linear"));
    send(lin, "add_color_stop_rgba", "0 1 0 0");
    send(lin, "add_color_stop_rgba", "1 0 0 1");
    send(lin, "set_extend", "reflect");
    EXPECT_EQ(symbolAnswer(lin, "get_extend"), gensym("reflect"));
    // As with the line cap, an unknown name resets to the default instead of keeping reflect.
    send(lin, "set_extend", "sideways");
    EXPECT_EQ(symbolAnswer(lin, "get_extend"), gensym("none"));
    send(lin, "translate", "3 4");
    EXPECT_EQ(ask(lin, "get_matrix"), (std::vector<double>{1, 0, 0, 1, 3, 4}));
    // Undoes the shift of 3 and 4 before painting. Pixel 1 is then less than a tenth of the way
    // along and nearly pure red, and pixel 18 nearly pure blue.
    send(lin, "identity_matrix");
    EXPECT_EQ(ask(lin, "get_matrix"), (std::vector<double>{1, 0, 0, 1, 0, 0}));
    sendAtoms(d.x, "set_source", {objAtom(lin)});
    send(d.x, "paint");
    EXPECT_GT(d.at(1, 5).r, 200);
    EXPECT_GT(d.at(18, 5).b, 200);
    object_free(lin);
    t_object* rad = objectAnswer(d.x, "pattern_create_radial", "10 10 0 10 10 10");
    EXPECT_EQ(symbolAnswer(rad, "get_type"), gensym("radial"));
    object_free(rad);
    // A pattern made without a value answers defaults.
    t_object* empty = (t_object*)object_new_typed(gensym("nobox"), gensym("mgraphics_pattern"), 0, nullptr);
    EXPECT_EQ(symbolAnswer(empty, "get_type"), gensym("solid"));
    // No pixel is checked afterwards; a pattern with nothing in it just has to be accepted as a
    // source without harm.
    sendAtoms(d.x, "set_source", {objAtom(empty)});
    object_free(empty);

    // A group popped as a pattern object.
    send(d.x, "push_group");
    send(d.x, "set_source_rgb", "1 1 0");
    send(d.x, "paint");
    t_object* group = objectAnswer(d.x, "pop_group");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(object_classname(group), gensym("mgraphics_pattern"));
    object_free(group);

    // A path copied out of one drawing and appended in another.
    send(d.x, "rectangle", "5 5 10 10");
    t_object* path = objectAnswer(d.x, "copy_path");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(object_classname(path), gensym("mgraphics_path"));
    Drawing other("20 20");
    // The path keeps its place, 5 to 15 both ways, so 10, 10 is filled in the second drawing and
    // 2, 2 is not.
    sendAtoms(other.x, "append_path", {objAtom(path)});
    sendAtoms(other.x, "append_path", {objAtom(d.x)});   // not a path: ignored
    send(other.x, "set_source_rgb", "1 0 1");
    send(other.x, "fill");
    EXPECT_EQ(other.at(10, 10).r, 255);
    EXPECT_EQ(other.at(2, 2).a, 0);
    object_free(path);
    keltest::PostCapture posts;
    // Unlike the SVG object, which exists even when loading fails, a pattern for a missing image
    // is not created at all.
    EXPECT_EQ(objectAnswer(d.x, "pattern_create_for_surface", "nothere.png"), nullptr);
    EXPECT_TRUE(posts.contains("sketch_image: can't find file nothere.png"));
}

TEST_F(MGraphics, SvgObjectsRemapAndRender) {
    // A red square on the left and a green one on the right, so each colour can be remapped and
    // probed apart from the other.
    const char* kTwo =
        "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10' viewBox='0 0 20 10'>"
        "<rect x='0' y='0' width='10' height='10' fill='#ff0000'/>"
        "<rect x='10' y='0' width='10' height='10' fill='#00ff00'/></svg>";
    t_atom text;
    // The single argument may be the SVG text itself or, as further down, a file name.
    atom_setsym(&text, gensym(kTwo));
    t_object* svg = (t_object*)object_new_typed(gensym("nobox"), gensym("mgraphics_svg"), 1, &text);
    ASSERT_NE(svg, nullptr);
    EXPECT_EQ(object_attr_getlong(svg, gensym("loaded")), 1);
    double size[2] = {0, 0};
    object_attr_getdouble_array(svg, gensym("size"), 2, size);
    EXPECT_EQ(size[0], 20);
    EXPECT_EQ(size[1], 10);

    // Draws into a new surface on each call, so pixels of an earlier rendering cannot be mistaken
    // for the current colours. The probes sit in the middle of each square.
    auto render = [&](Probe* left, Probe* right) {
        Drawing d("20 10");
        sendAtoms(d.x, "svg_render", {objAtom(svg)});
        *left = d.at(5, 5);
        *right = d.at(15, 5);
    };
    Probe l, r;
    // A mapping needs eight numbers, the old colour and then the new one, each with its alpha.
    send(svg, "mapcolor", "1 0 0 1 0 0 1");   // seven numbers: nothing
    render(&l, &r);
    EXPECT_EQ(l.r, 255);
    send(svg, "mapcolor", "1 0 0 1 0 0 1 1");
    // Mappings add up: red to blue stays in force when green to yellow is added, and the rendering
    // after it checks both.
    send(svg, "mapcolor", "0 1 0 1 1 1 0 1");
    render(&l, &r);
    EXPECT_EQ(l.b, 255);
    EXPECT_EQ(l.r, 0);
    EXPECT_EQ(r.r, 255);
    EXPECT_EQ(r.g, 255);
    // Drops both mappings at once and brings back the original colours, so remapping must not
    // destroy them.
    send(svg, "mapreset");
    render(&l, &r);
    EXPECT_EQ(l.r, 255);
    EXPECT_EQ(r.g, 255);
    EXPECT_EQ(r.r, 0);
    // Fitted into a rectangle at an opacity, and from an SVG text made on the spot.
    Drawing fit("40 10");
    // The rectangle is the right half, so pixel 5, 5 stays empty and 25, 5 lies in the red square.
    // Half opacity gives an alpha of about 128, with 2 allowed for rounding.
    std::vector<t_atom> args = keltest::parse_atoms("20 0 20 10 0.5");
    args.insert(args.begin(), objAtom(svg));
    sendAtoms(fit.x, "svg_render", args);
    EXPECT_EQ(fit.at(5, 5).a, 0);
    EXPECT_NEAR(fit.at(25, 5).a, 128, 2);
    Drawing temp("20 10");
    sendAtoms(temp.x, "svg_render", {text});
    EXPECT_EQ(temp.at(15, 5).g, 255);
    object_free(svg);

    tempFolder().getChildFile("good.svg").replaceWithText(kTwo);
    atom_setsym(&text, gensym("good.svg"));
    t_object* fromfile = (t_object*)object_new_typed(gensym("nobox"), gensym("mgraphics_svg"), 1, &text);
    EXPECT_EQ(object_attr_getlong(fromfile, gensym("loaded")), 1) << "an SVG file found by name";
    object_free(fromfile);

    keltest::PostCapture posts;
    struct Bad {
        const char* arg;
        const char* text;
    };
    // The file exists but holds no SVG, which separates a failure to parse from a failure to find.
    // Each failure has its own text.
    tempFolder().getChildFile("junk.svg").replaceWithText("not an image");
    const Bad bad[] = {{"<svg broken", "could not create svg object from XML string"},
                       {"nothere.svg", "could not locate svg file: nothere.svg"},
                       {"junk.svg", "could not create svg object for file: junk.svg"}};
    // A failed load still yields an object, marked by loaded being 0. Scripts may go on using it,
    // so rendering it has to be harmless.
    for (const Bad& b : bad) {
        atom_setsym(&text, gensym(b.arg));
        t_object* s = (t_object*)object_new_typed(gensym("nobox"), gensym("mgraphics_svg"), 1, &text);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(object_attr_getlong(s, gensym("loaded")), 0);
        EXPECT_TRUE(posts.contains(b.text)) << b.text;
        Drawing d("10 10");
        sendAtoms(d.x, "svg_render", {objAtom(s)});
        object_free(s);
    }
}

// Which fonts are installed differs between machines, so the checks compare sizes and count pixels
// instead of expecting exact numbers.
TEST_F(MGraphics, TextAndFonts) {
    Drawing d("120 40");
    send(d.x, "select_font_face", "Arial bold");
    send(d.x, "set_font_size", "20");
    std::vector<double> ext = ask(d.x, "font_extents");
    ASSERT_EQ(ext.size(), 3u);
    EXPECT_GT(ext[0], 10);
    // Four wide letters against two narrow ones: the order holds for any ordinary font.
    std::vector<double> wide = ask(d.x, "text_measure", "WWWW"), narrow = ask(d.x, "text_measure", "ii");
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_GT(wide[0], narrow[0]);
    t_atom rv = noAnswer();
    // Without a text there is nothing to measure, and the message reports an error instead of
    // answering zeros.
    EXPECT_EQ(send(d.x, "text_measure", "", &rv), -1);
    send(d.x, "move_to", "5 30");
    send(d.x, "show_text", "Kel");
    // Counts touched pixels in a box around the start point 5, 30, so the test needs visible text
    // but no particular letter shapes.
    int inked = 0;
    for (int i = 0; i < 60; ++i)
        for (int j = 5; j < 35; ++j) inked += d.at(i, j).a > 0;
    EXPECT_GT(inked, 20);

    long count = 0;
    t_symbol** names = nullptr;
    // The array of names is the caller's to free, with sysmem_freeptr; the symbols in it are not
    // freed.
    ASSERT_EQ(jfont_getfontlist(&count, &names), KEL_ERR_NONE);
    t_atom list = noAnswer();
    send(d.x, "getfontlist", "", &list);
    ASSERT_EQ(list.a_type, A_OBJ);
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms((t_atomarray*)list.a_w.w_obj, &ac, &av);
    // The message answers at most 512 names, in the same order as the direct call. With 700 fonts
    // installed it would give the first 512.
    EXPECT_EQ(ac, std::min(count, 512L));
    for (long i = 0; i < ac; ++i) ASSERT_EQ(atom_getsym(&av[i]), names[i]) << i;
    object_free(list.a_w.w_obj);
    sysmem_freeptr(names);
}

namespace {

// A stand-in host box: its paint fills its area grey, and it lends its drawing its
// context, view and size the way a scripted box does around each paint.
struct Host {
    // Must stay the first member, so that a Host pointer can also be used as a t_object pointer.
    t_object ob;
    // Borrowed from the test's Canvas, which destroys it.
    t_jgraphics* g;
    int paints;
    double bgcolor[4];
    t_object* bgfill;   // a fill dictionary
};
// Kept for the whole process and created only while null, so repeating the test does not register
// the class twice.
t_class* s_host = nullptr;
// Counts the call even when there is no context or view to paint with. The grey covers only the
// left 30 pixels of the 60 wide canvas, which leaves the right half to show what the drawing
// itself adds.
void* host_paint(Host* h, t_object* view) {
    ++h->paints;
    if (!h->g || !view) return nullptr;
    jgraphics_set_source_rgb(h->g, 0.5, 0.5, 0.5);
    jgraphics_rectangle(h->g, 0, 0, 30, 30);
    jgraphics_fill(h->g);
    return nullptr;
}

} // namespace

TEST_F(MGraphics, HostedDrawingUsesTheHostsContext) {
    if (!s_host) {
        s_host = class_new("mgraphics_test_host", nullptr, nullptr, (long)sizeof(Host), nullptr, 0, 0);
        class_addmethod(s_host, (method)host_paint, "paint", A_CANT, 0);
        // The two attributes read straight from the struct's fields, so the test can assign a
        // field and have the drawing find it by attribute name.
        class_addattr(s_host, attr_offset_array_new("bgcolor", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                                    (long)offsetof(Host, bgcolor)));
        class_addattr(s_host, attr_offset_new("bgfill", gensym("object"), 0, nullptr, nullptr, (long)offsetof(Host, bgfill)));
        class_register(gensym("nobox"), s_host);
    }
    auto* host = (Host*)object_alloc(s_host);
    Drawing d((t_object*)host);
    Canvas screen(60, 30);
    // The host paints with its own pointer. The drawing gets the same context separately, through
    // its jgraphics attribute, and only for the length of the paint.
    host->g = screen.g;
    t_object* view = (t_object*)host;   // any non-null view object
    // Outside a paint the context is null: every table message posts.
    keltest::PostCapture posts;
    send(d.x, "paint");
    EXPECT_TRUE(posts.contains("mgraphics: no jgraphics context"));
    // The host's paint: context, view and size first, then the script's messages.
    object_attr_setobj(d.x, gensym("jgraphics"), screen.g);
    object_attr_setobj(d.x, gensym("view"), view);
    // The size is lent as well, because relative coordinates are worked out from it and there is
    // no own surface to ask.
    t_atom_long size[2] = {60, 30};
    object_attr_setlong_array(d.x, gensym("size"), 2, size);
    // Makes the drawing call the host's paint with the view it was lent, which is why the view has
    // to be set first. The grey goes under everything drawn afterwards.
    send(d.x, "parentpaint");
    EXPECT_EQ(host->paints, 1);
    object_attr_setlong(d.x, gensym("relative_coords"), 1);
    send(d.x, "set_source_rgb", "1 0 0");
    send(d.x, "ellipse", "1 0.5 0.5 0.5");   // centre 1.25 0.25 relative: 52.5, 11.25 in pixels
    send(d.x, "fill");
    // The owner's fills: a colour attribute, then a gradient fill over the given rectangle,
    // read through the fills of the preferences as the application registers them.
    graphics_hooks()->attr_setfill = jgraphics_attr_setfill;
    host->bgcolor[0] = 0, host->bgcolor[1] = 0.5, host->bgcolor[2] = 0, host->bgcolor[3] = 1;
    // Back to pixels, so the rectangles below can be read as written.
    object_attr_setlong(d.x, gensym("relative_coords"), 0);
    send(d.x, "attr_setfill", "bgcolor");
    send(d.x, "rectangle", "0 25 10 5");
    send(d.x, "fill");
    t_dictionary* fill = dictionary_new();
    dictionary_appendsym(fill, gensym("type"), gensym("gradient"));
    t_atom c1[4], c2[4];
    for (int i = 0; i < 4; ++i) {
        // Gives color1 the values 1 0 0 1, opaque red, and color2 the values 0 0 1 1, opaque blue.
        atom_setfloat(&c1[i], i == 0 || i == 3 ? 1 : 0);
        atom_setfloat(&c2[i], i >= 2 ? 1 : 0);
    }
    dictionary_appendatoms(fill, gensym("color1"), 4, c1);
    dictionary_appendatoms(fill, gensym("color2"), 4, c2);
    // The field only points at the dictionary. The test still owns it and frees it once the last
    // message that reads it has been sent.
    host->bgfill = (t_object*)fill;
    send(d.x, "attr_setfill", "bgfill 0 0 60 30");
    send(d.x, "rectangle", "30 20 30 10");
    send(d.x, "fill");
    send(d.x, "attr_setfill", "None");   // leaves the source as it is
    // Ends the loan: from here the drawing has no context again, while the pixels stay on the
    // canvas.
    object_attr_setobj(d.x, gensym("jgraphics"), nullptr);
    EXPECT_EQ(screen.at(5, 27).g, 128);
    EXPECT_EQ(screen.at(45, 25).a, 255);
    // Any mix of red and blue adds up to roughly 255, so the sum holds wherever along the gradient
    // this pixel lies.
    EXPECT_GT(screen.at(45, 25).r + screen.at(45, 25).b, 200) << "the gradient's colours";
    object_free(fill);
    EXPECT_EQ(screen.at(10, 10).r, 128);
    EXPECT_EQ(screen.at(52, 11).r, 255);
    // Right of the grey and clear of the ellipse and the gradient rectangle, so nothing may have
    // touched it.
    EXPECT_EQ(screen.at(35, 5).a, 0);
    // Being given a size does not make a hosted drawing create a surface.
    EXPECT_EQ(mgraphics_get_own_surface(d.x), nullptr);
    send(d.x, "clear_surface");   // nothing of its own to clear
    EXPECT_EQ(screen.at(10, 10).r, 128);
    // Freed before the scope ends so that the canvas can be probed afterwards; x is then cleared
    // for the destructor.
    object_free(d.x);
    d.x = nullptr;
    EXPECT_EQ(screen.at(10, 10).r, 128) << "freeing a hosted drawing leaves the host's context";
    object_free(host);
}

TEST_F(MGraphics, OwnSurfaceKeepsPixelsUntilCleared) {
    Drawing d("10 10");
    send(d.x, "set_source_rgb", "0 0 1");
    send(d.x, "paint");
    // Drops the current path only; pixels already painted must survive it.
    send(d.x, "new_path");
    EXPECT_EQ(d.at(3, 3).b, 255);
    // The private message hands out the very surface the drawing paints on, not a copy.
    EXPECT_EQ((t_jsurface*)object_method(d.x, gensym("get_surface_private")), d.surface());
    // Clears to fully transparent, not to a background colour.
    send(d.x, "clear_surface");
    EXPECT_EQ(d.at(3, 3).a, 0);
}
