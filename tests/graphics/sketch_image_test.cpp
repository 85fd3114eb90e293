// The image buffer object: its pixel algebra on straight bytes, the premultiplied
// surface it hands out, files read through the drawing layer (damaged ones included),
// refused sizes, and images taken from other objects.
#include "graphics_fixture.h"
#include "message_fixture.h"

#include "graphics/kel_bitwrap.h"
#include "graphics/kel_mgraphics.h"
#include "graphics/kel_sketch_image.h"
#include "tests/support/post_capture.h"

#include <cstring>
#include <functional>

using namespace gfxtest;

namespace {

// Colour components are bytes from 0 to 255 held as ints, in the order r, g, b, a. The equality
// operator lets one EXPECT_EQ compare a whole pixel.
struct Px {
    int r, g, b, a;
    bool operator==(const Px& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
// GoogleTest prints a mismatching pixel through this operator. It has to live in the same
// namespace as Px to be found.
std::ostream& operator<<(std::ostream& os, const Px& p) { return os << p.r << " " << p.g << " " << p.b << " " << p.a; }

// Reads straight from the pixel buffer, whose rows follow each other without padding and whose
// bytes lie in the order blue, green, red, alpha. In a 4 by 2 image pixel (3, 1) starts at byte (1
// * 4 + 3) * 4 = 28. Nothing is checked here: the image must have pixels and (i, j) must lie
// inside it.
Px px(t_sketch_image* x, int i, int j) {
    const unsigned char* p = sketch_image_pixels(x) + ((size_t)j * (size_t)sketch_image_width(x) + (size_t)i) * 4;
    return {p[2], p[1], p[0], p[3]};
}

// Sets exact bytes through the setpixel message, which takes fractions and cuts off what is left
// after multiplying by 255. The added half step puts the value in the middle of its byte: 100 is
// sent as 100.5 / 255 and comes back as 100, where a plain 100 / 255 could lose a step to decimal
// rounding. For 255 the fraction is slightly above 1 and relies on the upper limit.
void setBytes(t_sketch_image* x, int i, int j, Px v) {
    char args[128];
    std::snprintf(args, sizeof args, "%d %d %.10f %.10f %.10f %.10f", i, j, (v.r + 0.5) / 255, (v.g + 0.5) / 255, (v.b + 0.5) / 255,
                  (v.a + 0.5) / 255);
    send(x, "setpixel", args);
}

// Owns one sketch_image object for the length of a scope. Copying is deleted because two owners
// would free the same object twice. A test may free x and store another object in it; the
// destructor then frees the new one.
struct Image {
    // The text is parsed into atoms as a message would be, so "4 2" gives two numbers, "half.png"
    // a file name and the empty string no arguments.
    explicit Image(const char* args = "") {
        std::vector<t_atom> av = keltest::parse_atoms(args);
        x = (t_sketch_image*)object_new_typed(gensym("nobox"), gensym("sketch_image"), (long)av.size(), av.data());
    }
    ~Image() { object_free(x); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    t_sketch_image* x;
};

class SketchImage : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so the three init functions are called repeatedly when
    // the tests share one process and have to tolerate that.
    void SetUp() override { sketch_image_init(); mgraphics_initclass(); bitwrap_init(); }
};

} // namespace

TEST_F(SketchImage, NewImagesAndSinglePixels) {
    Image im;
    ASSERT_NE(im.x, nullptr);
    EXPECT_EQ(sketch_image_width(im.x), 32);
    EXPECT_EQ(sketch_image_height(im.x), 32);
    // getpixel answers red, green, blue, alpha as fractions. A new image is opaque black, not
    // transparent.
    EXPECT_EQ(ask(im.x, "getpixel", "0 0"), (std::vector<double>{0, 0, 0, 1}));
    EXPECT_EQ(px(im.x, 31, 31), (Px{0, 0, 0, 255}));
    // Fractions are cut, not rounded: 0.5 * 255 = 127.5 is stored as 127 and 0.25 * 255 = 63.75 as
    // 63.
    send(im.x, "setpixel", "1 2 0.5 0.25 1 0.5");
    EXPECT_EQ(px(im.x, 1, 2), (Px{127, 63, 255, 127}));
    // The answer comes from the stored byte, so the 0.5 that was set reads back as 127 / 255,
    // about 0.498.
    const std::vector<double> got = ask(im.x, "getpixel", "1 2");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NEAR(got[0], 127 / 255.0, 1e-9);
    EXPECT_NEAR(got[3], 127 / 255.0, 1e-9);
    // Outside the image nothing changes and the answer is opaque black.
    send(im.x, "setpixel", "32 0 1 1 1 1");
    send(im.x, "setpixel", "-1 0 1 1 1 1");
    for (int i = 0; i < 32; ++i) EXPECT_EQ(px(im.x, i, 0), (Px{0, 0, 0, 255}));
    EXPECT_EQ(ask(im.x, "getpixel", "0 32"), (std::vector<double>{0, 0, 0, 1}));
    // Sizes: below 1 becomes 1, one number is both sides.
    Image tiny("0 -3"), square("5");
    // Width and height are packed into one number, 1 * 10 + 1 = 11, so that one check covers both.
    // This works while both sides stay below 10.
    EXPECT_EQ(sketch_image_width(tiny.x) * 10 + sketch_image_height(tiny.x), 11);
    EXPECT_EQ(sketch_image_width(square.x) * 10 + sketch_image_height(square.x), 55);
}

TEST_F(SketchImage, PixelAlgebra) {
    // Each case starts from a 4 by 2 image whose pixel (0, 0) is set, sends a message
    // and reads pixel (i, j).
    struct Case {
        // Shown by SCOPED_TRACE, so that a failure names its row of the table.
        const char* what;
        Px start;
        const char* sel;
        const char* args;
        // The pixel to read after the message. It differs from (0, 0) for the flips, where the
        // start pixel moves, and where an untouched pixel is of interest.
        int i, j;
        Px want;
    };
    // Expected values follow from fractions times 255, cut to a byte and limited to 0 ... 255. For
    // adjustchannel the factor comes first and the offset second: 200 * 0.5 + 0.1 * 255 = 125.5
    // gives 125, while 200 * 2 + 127.5 stops at 255. A flip mirrors positions, so in a 4 by 2
    // image (0, 0) goes to (3, 1) when both directions are on, which is also what no arguments
    // mean.
    const Case cases[] = {
        {"clear", {1, 2, 3, 4}, "clear", "0.2 0.4 0.6 0.8", 3, 1, {51, 102, 153, 204}},
        {"clear defaults", {1, 2, 3, 4}, "clear", "", 0, 0, {0, 0, 0, 255}},
        {"clear limits", {1, 2, 3, 4}, "clear", "2 -1 0.5", 0, 0, {255, 0, 127, 255}},
        {"clearchannel", {10, 20, 30, 40}, "clearchannel", "green 0.5", 0, 0, {10, 127, 30, 40}},
        {"clearchannel default", {10, 20, 30, 40}, "clearchannel", "", 0, 0, {255, 20, 30, 40}},
        {"alphachroma key colour", {100, 50, 25, 255}, "alphachroma", "0.3922 0.1961 0.098 0.1 0.2 0 1", 0, 0, {100, 50, 25, 0}},
        // The other pixels are black: 175 from the key, past tolerance plus fade.
        {"alphachroma far", {100, 50, 25, 255}, "alphachroma", "0.3922 0.1961 0.098 0.1 0.2 0 1", 1, 0, {0, 0, 0, 255}},
        {"alphachroma inside", {100, 50, 25, 255}, "alphachroma", "0.3922 0.1961 0.098 0.1 0.2 0.2 0.6", 0, 0, {100, 50, 25, 51}},
        {"adjustchannel", {200, 20, 30, 40}, "adjustchannel", "red 0.5 0.1", 0, 0, {125, 20, 30, 40}},
        {"adjustchannel limits", {200, 20, 30, 40}, "adjustchannel", "red 2 0.5", 0, 0, {255, 20, 30, 40}},
        {"adjustchannel below 0", {200, 20, 30, 40}, "adjustchannel", "green -1 0", 0, 0, {200, 0, 30, 40}},
        {"flip both", {9, 8, 7, 6}, "flip", "", 3, 1, {9, 8, 7, 6}},
        {"flip horizontal", {9, 8, 7, 6}, "flip", "1 0", 3, 0, {9, 8, 7, 6}},
        {"flip vertical", {9, 8, 7, 6}, "flip", "0 1", 0, 1, {9, 8, 7, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh image for each row keeps one case from changing the start of the next.
        Image im("4 2");
        setBytes(im.x, 0, 0, c.start);
        // Checks the preparation itself, so that a wrong result below can be blamed on the message
        // under test.
        ASSERT_EQ(px(im.x, 0, 0), c.start);
        send(im.x, c.sel, c.args);
        EXPECT_EQ(px(im.x, c.i, c.j), c.want);
    }
}

TEST_F(SketchImage, ChromaFadeRisesBetweenInnerAndOuter) {
    // Tolerance 0.1 and fade 0.2 are 25 and 51 steps; a colour 40 away from the key is
    // 75/256 of the way from the inner to the outer alpha.
    Image im("3 1");
    // This pixel is the key colour itself, at distance 0. Distance is the sum of the absolute
    // differences of red, green and blue.
    setBytes(im.x, 0, 0, {100, 100, 100, 255});
    setBytes(im.x, 1, 0, {120, 90, 110, 255});   // 20 + 10 + 10 = 40 away
    setBytes(im.x, 2, 0, {125, 100, 100, 255});  // 25 away: still inside the tolerance
    // The arguments are key red, green and blue, tolerance, fade, inner alpha and outer alpha.
    // 0.39216 * 255 is just above 100, so cutting it gives 100 and not 99.
    send(im.x, "alphachroma", "0.39216 0.39216 0.39216 0.1 0.2 0.2 1");
    EXPECT_EQ(px(im.x, 0, 0).a, 51);
    // Distance 40 is 15 steps past the tolerance of 25, and 15 * 256 / 51 gives 75. The alpha is
    // then 51 + 204 * 75 / 256 = 51 + 59 = 110.
    EXPECT_EQ(px(im.x, 1, 0).a, 51 + ((255 - 51) * 75) / 256);
    // A distance equal to the tolerance still gets the inner alpha.
    EXPECT_EQ(px(im.x, 2, 0).a, 51);
}

TEST_F(SketchImage, CopyingAndBlendingRectanglesAndChannels) {
    // Two source pixels get colours of their own and the other seven stay opaque black. Expected
    // values below come from these two pixels and the black background.
    Image src("3 3"), dst("4 4");
    setBytes(src.x, 0, 0, {200, 100, 50, 255});
    setBytes(src.x, 1, 1, {10, 20, 30, 128});
    // The atom refers to src by pointer, so src has to stay alive for as long as messages are sent
    // with it.
    t_atom s = objAtom(src.x);
    // The message with the source image first, then the numbers and words of args.
    auto withSource = [&](t_sketch_image* to, const char* sel, const char* args) {
        std::vector<t_atom> av = keltest::parse_atoms(args);
        av.insert(av.begin(), s);
        sendAtoms(to, sel, av);
    };

    // With two numbers they are the destination corner and the whole source is copied: source (0,
    // 0) lands at (1, 1) and source (1, 1) at (2, 2).
    withSource(dst.x, "copypixels", "1 1");
    EXPECT_EQ(px(dst.x, 1, 1), (Px{200, 100, 50, 255}));
    EXPECT_EQ(px(dst.x, 2, 2), (Px{10, 20, 30, 128})) << "all four bytes are copied";

    // A negative destination moves the source origin: source (1, 1) lands at (0, 0).
    Image clip("4 4");
    // Six numbers are destination x and y, source x and y, then width and height.
    withSource(clip.x, "copypixels", "-1 -1 0 0 3 3");
    EXPECT_EQ(px(clip.x, 0, 0), (Px{10, 20, 30, 128}));
    // This pixel would need source (3, 3), which a 3 by 3 image does not have, so it keeps its
    // black.
    EXPECT_EQ(px(clip.x, 2, 2), (Px{0, 0, 0, 255}));
    // Rectangles past every edge, or of absurd numbers, copy nothing and never reach outside.
    for (const char* rect : {"1e300 -1e300 0 0 3 3", "0 0 -1e300 nan 1e300 1e300", "-5 -5 0 0 2 2"})
        withSource(clip.x, "copypixels", rect);
    EXPECT_EQ(px(clip.x, 3, 3), (Px{0, 0, 0, 255}));
    // The 100 by 100 request is cut down to the single pixel that both images have, source (2, 2),
    // which is opaque black.
    withSource(clip.x, "copypixels", "3 3 2 2 100 100");
    EXPECT_EQ(px(clip.x, 3, 3), (Px{0, 0, 0, 255}));

    // Blending at 0.5 from an opaque pixel onto black: 127/256 of the source's colours.
    Image b1("3 3");
    // The amount 0.5 becomes the weight 127, as 127.5 is cut. The destination is black and adds
    // nothing, so red ends at 200 * 127 / 256 = 99.
    withSource(b1.x, "blendpixels", "0.5");
    EXPECT_EQ(px(b1.x, 0, 0), (Px{200 * 127 / 256, 100 * 127 / 256, 50 * 127 / 256, 255}));
    // A half-transparent source pixel weighs half as much; the destination alpha stays.
    EXPECT_EQ(px(b1.x, 1, 1), (Px{10 * 64 / 256, 20 * 64 / 256, 30 * 64 / 256, 255}));
    // Amount 1 from an opaque pixel counts as a full copy of the colours.
    Image b2("3 3");
    withSource(b2.x, "blendpixels", "1");
    EXPECT_EQ(px(b2.x, 0, 0), (Px{200, 100, 50, 255}));

    // Channels: dark red made opaque by an inverted copy of red into alpha.
    Image ch("3 3");
    // The words are source channel, destination channel and an invert flag. Source red 10 and 200
    // turn into alpha 245 and 55.
    withSource(ch.x, "copychannel", "red alpha 1");
    EXPECT_EQ(px(ch.x, 1, 1).a, 255 - 10);
    EXPECT_EQ(px(ch.x, 0, 0).a, 255 - 200);
    // The amount comes before the two channel names. Here 0.5 weighs 128 of 256, so green 100 over
    // blue 0 gives exactly 50; a weight of 127 would give 49.
    withSource(ch.x, "blendchannel", "0.5 green blue 0");
    EXPECT_EQ(px(ch.x, 0, 0).b, (128 * 100 + 128 * 0) / 256);
    for (const char* args : {"4 green blue", "-4 green blue"}) {
        // Blue goes back to 0 before each amount, otherwise the result of the previous round would
        // mix into this one.
        send(ch.x, "clearchannel", "blue 0");
        withSource(ch.x, "blendchannel", args);
        EXPECT_EQ(px(ch.x, 0, 0).b, args[0] == '-' ? 0 : 255) << "amounts outside 0 ... 1 give bytes, not wraps";
    }
    std::vector<t_atom> bad = keltest::parse_atoms("purple red 0");
    bad.insert(bad.begin(), s);
    // Called directly and not sent as a message, because the return code is what is tested. A
    // channel name that is not known is refused with -1.
    EXPECT_EQ(sketch_image_copychannel(ch.x, gensym("copychannel"), (long)bad.size(), bad.data()), -1);
    // The temporary vector lives until the end of the full expression, so its data is valid during
    // the call.
    EXPECT_EQ(sketch_image_clearchannel(ch.x, gensym("clearchannel"), 1, keltest::parse_atoms("purple").data()), -1);
    t_atom notimage = objAtom(ch.x);
    // The atom keeps its object type but now points to an object of another class. The method has
    // to check the class, not just the atom type, before it reads pixels from it.
    notimage.a_w.w_obj = (t_object*)object_new_typed(gensym("nobox"), gensym("mgraphics_path"), 0, nullptr);
    EXPECT_EQ(sketch_image_copychannel(ch.x, gensym("copychannel"), 1, &notimage), -1);
    // No Image owns this object, so the test frees it by hand.
    object_free(notimage.a_w.w_obj);
}

TEST_F(SketchImage, TransposeAndScale) {
    Image im("20 10");
    // The sides differ and the marked pixel is off the diagonal, so a mix-up of row and column
    // would show.
    setBytes(im.x, 3, 1, {1, 2, 3, 4});
    send(im.x, "swapxy");
    EXPECT_EQ(sketch_image_width(im.x), 10);
    EXPECT_EQ(sketch_image_height(im.x), 20);
    // Transposing swaps the coordinates, (3, 1) to (1, 3), along with the two sides.
    EXPECT_EQ(px(im.x, 1, 3), (Px{1, 2, 3, 4}));
    send(im.x, "scale", "2 2");
    EXPECT_EQ(sketch_image_width(im.x), 4);
    EXPECT_EQ(sketch_image_height(im.x), 4);
    Image flat("8 8");
    // A uniform colour should survive any resampling, so the check after scaling needs a tolerance
    // of one step and no knowledge of the filter.
    send(flat.x, "clear", "0.5 0.5 0.5 1");
    send(flat.x, "scale", "16");
    EXPECT_EQ(sketch_image_width(flat.x), 16);
    EXPECT_EQ(sketch_image_height(flat.x), 8) << "a missing height keeps the current one";
    EXPECT_NEAR(px(flat.x, 7, 4).r, 127, 1);
}

TEST_F(SketchImage, RefusedSizesPostAndNeverCrash) {
    keltest::PostCapture posts;
    Image im("4 4");
    // 100000 by 100000 pixels at four bytes each are 40 billion bytes, far more than a 32-bit size
    // can hold.
    t_atom_long huge[2] = {100000, 100000};
    object_attr_setlong_array(im.x, gensym("size"), 2, huge);
    EXPECT_TRUE(posts.contains("sketch_image: could not create image"));
    // A refused size attribute drops the old 4 by 4 pixels as well. A refused scale, tested
    // further down, keeps them.
    EXPECT_EQ(sketch_image_pixels(im.x), nullptr);
    EXPECT_EQ(sketch_image_getsurface(im.x), nullptr);
    // An image without pixels ignores pixel messages; the ones that can fail answer -1.
    send(im.x, "setpixel", "0 0 1 1 1 1");
    send(im.x, "clear", "1 1 1 1");
    send(im.x, "swapxy");
    send(im.x, "scale", "8 8");
    EXPECT_EQ(ask(im.x, "getpixel", "0 0"), (std::vector<double>{0, 0, 0, 1}));
    EXPECT_EQ(sketch_image_flip(im.x, gensym("flip"), 0, nullptr), -1);
    EXPECT_EQ(sketch_image_adjustchannel(im.x, gensym("adjustchannel"), 0, nullptr), -1);

    Image ok("4 4");
    // Empties the capture, so that the line posted for the first image cannot satisfy the check
    // after the scale.
    posts.clear();
    // Here the 1.6 billion pixels still fit into 31 bits, but their 6.4 billion bytes do not.
    send(ok.x, "scale", "40000 40000");
    EXPECT_TRUE(posts.contains("sketch_image: could not create image"));
    EXPECT_EQ(sketch_image_width(ok.x), 4) << "a refused scale keeps the image";
    ASSERT_NE(sketch_image_pixels(ok.x), nullptr);
    // The refusal leaves the object usable: a sensible size is accepted afterwards, 6 * 10 + 3 =
    // 63.
    t_atom_long small[2] = {6, 3};
    object_attr_setlong_array(ok.x, gensym("size"), 2, small);
    EXPECT_EQ(sketch_image_width(ok.x) * 10 + sketch_image_height(ok.x), 63);
}

TEST_F(SketchImage, SurfacesArePremultipliedAndFilesRoundTrip) {
    Image im("2 1");
    send(im.x, "setpixel", "0 0 1 0.5 0 0.5");
    // The surface belongs to the image. The test does not destroy it, and the message two lines
    // below has to answer the same pointer.
    t_jsurface* s = sketch_image_getsurface(im.x);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ((t_jsurface*)object_method(im.x, gensym("get_image_surface")), s);
    long stride = 0, pstride = 0;
    const unsigned char* p = jgraphics_image_surface_lockpixels_readonly(s, 0, 0, 2, 1, &stride, &pstride);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pstride, 4);
    EXPECT_EQ(p[3], 127);
    // Multiplying by alpha rounds to the nearest byte through the added 127: (255 * 127 + 127) /
    // 255 = 127 for red, and the same formula gives 63 for green 127.
    EXPECT_EQ(p[2], (255 * 127 + 127) / 255);   // red premultiplied by alpha
    EXPECT_EQ(p[1], (127 * 127 + 127) / 255);
    // The lock is released before the surface is encoded below.
    jgraphics_image_surface_unlockpixels_readonly(s, p);

    ASSERT_EQ(jgraphics_image_surface_writepng(s, "half.png", kTempPath, 72), 0);
    // A single word as argument is taken as a file name and the image gets its size from the file.
    Image back("half.png");
    ASSERT_NE(sketch_image_pixels(back.x), nullptr);
    EXPECT_EQ(sketch_image_width(back.x), 2);
    const Px got = px(back.x, 0, 0);
    EXPECT_EQ(got.a, 127);
    // Going to premultiplied bytes and back loses precision at alpha 127, hence the tolerance of
    // 2.
    EXPECT_NEAR(got.r, 255, 2) << "read back straight";
    EXPECT_NEAR(got.g, 127, 2);
    EXPECT_EQ(px(back.x, 1, 0), (Px{0, 0, 0, 255}));

    // Starts at another size to show that reading replaces the dimensions as well as the pixels.
    Image reread("1 1");
    EXPECT_EQ(sketch_image_read(reread.x, gensym("read"), 1, keltest::parse_atoms("half.png").data()), 0);
    EXPECT_EQ(sketch_image_width(reread.x), 2);
}

TEST_F(SketchImage, DamagedAndMissingFilesLeaveNoPixels) {
    const char damaged[] = "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x7f\xff\xff\xff\x7f\xff\xff\xff garbage";
    // The data has zero bytes inside, so its length comes from sizeof, less the terminating zero
    // that the literal adds.
    tempFolder().getChildFile("broken.png").replaceWithData(damaged, sizeof damaged - 1);
    tempFolder().getChildFile("empty.png").replaceWithData("", 0);
    keltest::PostCapture posts;
    for (const char* name : {"broken.png", "empty.png"}) {
        SCOPED_TRACE(name);
        Image im(name);
        // Creating the object succeeds even though the file cannot be read. What is missing is the
        // pixels, and the methods have to cope with that state.
        EXPECT_EQ(sketch_image_pixels(im.x), nullptr);
        EXPECT_EQ(sketch_image_getsurface(im.x), nullptr);
        EXPECT_EQ(ask(im.x, "getpixel", "0 0"), (std::vector<double>{0, 0, 0, 1}));
        EXPECT_EQ(sketch_image_clearchannel(im.x, gensym("clearchannel"), 0, nullptr), -1);
    }
    Image good("3 3");
    EXPECT_EQ(sketch_image_read(good.x, gensym("read"), 1, keltest::parse_atoms("nothere.png").data()), -1);
    EXPECT_TRUE(posts.contains("sketch_image: can't find file nothere.png"));
    // A failed read also drops the 3 by 3 pixels the image had before.
    EXPECT_EQ(sketch_image_pixels(good.x), nullptr);
}

TEST_F(SketchImage, ImagesFromOtherObjects) {
    Image src("3 2");
    setBytes(src.x, 2, 1, {7, 8, 9, 10});
    Image copy;
    t_atom a = objAtom(src.x);
    // Image takes its arguments as text and cannot pass an object, so its default object is freed
    // and replaced by one made from the atom. The destructor then frees the replacement.
    object_free(copy.x);
    copy.x = (t_sketch_image*)object_new_typed(gensym("nobox"), gensym("sketch_image"), 1, &a);
    EXPECT_EQ(sketch_image_width(copy.x) * 10 + sketch_image_height(copy.x), 32);
    EXPECT_EQ(px(copy.x, 2, 1), (Px{7, 8, 9, 10}));

    // A drawing's surface is premultiplied: the copy gets its straight colours back.
    std::vector<t_atom> size = keltest::parse_atoms("4 4");
    // A raw object that no wrapper owns; it is freed by hand once the copy has been checked.
    auto* mg = (t_object*)object_new_typed(gensym("nobox"), gensym("mgraphics"), 2, size.data());
    send(mg, "set_source_rgba", "1 0.5 0 0.5");
    send(mg, "paint");
    a = objAtom(mg);
    Image fromdrawing;
    object_free(fromdrawing.x);
    fromdrawing.x = (t_sketch_image*)object_new_typed(gensym("nobox"), gensym("sketch_image"), 1, &a);
    const Px d = px(fromdrawing.x, 1, 1);
    EXPECT_NEAR(d.a, 128, 1);
    // The surface holds colours already multiplied by half alpha. Red near 255 shows that the copy
    // divided them out again; without that it would be near 128.
    EXPECT_NEAR(d.r, 255, 2);
    EXPECT_NEAR(d.g, 127, 2);
    object_free(mg);

    // Another kind of object: an empty image of the size asked for.
    auto* other = object_new_typed(gensym("nobox"), gensym("mgraphics_path"), 0, nullptr);
    std::vector<t_atom> args = keltest::parse_atoms("5 6");
    args.insert(args.begin(), objAtom(other));
    Image empty;
    object_free(empty.x);
    // Three arguments: the object that has no image to offer, then width 5 and height 6.
    empty.x = (t_sketch_image*)object_new_typed(gensym("nobox"), gensym("sketch_image"), 3, args.data());
    EXPECT_EQ(sketch_image_width(empty.x) * 10 + sketch_image_height(empty.x), 56);
    EXPECT_EQ(px(empty.x, 4, 5), (Px{0, 0, 0, 255}));
    object_free(other);

    // No matrix layer is bound in this system.
    EXPECT_EQ(sketch_image_fromnamedmatrix(src.x, gensym("fromnamedmatrix"), 1, keltest::parse_atoms("m").data()), -1);
    EXPECT_EQ(sketch_image_tonamedmatrix(src.x, gensym("tonamedmatrix"), 1, keltest::parse_atoms("m").data()), -1);
}
