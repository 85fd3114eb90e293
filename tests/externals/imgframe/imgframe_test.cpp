// imgframe: loading bitmaps and SVG pictures, saved offsets, embedding, legacy arguments,
// fitting and the aspect check, drawing with offsets and opacity, the offset drag, and the
// matrix output read back through the layer and the image buffer.
#include "tests/externals/uibox_fixture.h"

#include "data/atomarray.h"
#include "data/dictionary.h"
#include "graphics/kel_sketch_image.h"
#include "kernel/kel_plk.h"
#include "tests/support/post_capture.h"

#include <cstdint>
#include <filesystem>
#include <fstream>

using objtest::Lines;
using uiboxtest::near;

namespace {

// The initialiser runs before main, so the environment is registered before any test starts.
// GoogleTest owns it from then on, and nothing here may delete it.
const auto* toolkit = ::testing::AddGlobalTestEnvironment(new uiboxtest::Toolkit);

// Gives the tests below one folder for the files they write, made on first use. A test that makes
// several objects calls reset() between them, and the files stay until TearDown.
class Imgframe : public uiboxtest::UiBoxTest {
protected:
    // The object goes first, while the files it was given still exist. The error_code overload
    // keeps a failed removal from throwing, and a test that wrote no file has no folder to remove.
    void TearDown() override {
        reset();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array and
    // not a string literal. Later calls return the same folder.
    std::string folder() {
        if (dir.empty()) {
            char tmpl[] = "/tmp/imgframetest.XXXXXX";
            dir = mkdtemp(tmpl);
        }
        return dir;
    }
    // A w × h PNG, red on the left half, blue on the right.
    std::string png(const char* name, long w, long h) {
        t_jsurface* s = jgraphics_image_surface_create(0, w, h);
        // The colour edge is at w / 2 in whole numbers: width 20 gives red in columns 0 to 9 and
        // blue in 10 to 19. An odd width gives the extra column to blue. The pixel checks below
        // rely on this.
        for (long i = 0; i < w; ++i)
            for (long j = 0; j < h; ++j)
                jgraphics_image_surface_set_pixel(s, i, j, i < w / 2 ? t_jrgba{1, 0, 0, 1} : t_jrgba{0, 0, 1, 1});
        const std::string path = folder() + "/" + name;
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns a string.
        EXPECT_EQ(jgraphics_image_surface_writepng(s, path.c_str(), 0, 72), 0);
        jgraphics_surface_destroy(s);
        return path;
    }
    std::string text(const char* name, const char* body) {
        const std::string path = folder() + "/" + name;
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the path is handed out.
        std::ofstream(path) << body;
        return path;
    }
    t_rect rect() {
        t_rect r{};
        jbox_get_rect_for_sym(box, gensym("patching_rect"), &r);
        return r;
    }
    double getf(const char* a) { return object_attr_getfloat(x, gensym(a)); }
    std::string dir;
};

const char* const kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="#00ff00"/></svg>)";

TEST_F(Imgframe, SavedOffsetsStayWithAutofit) {
    const std::string file = png("a.png", 20, 10);
    // autofit stands before the offsets in the text and is a change that would reset them, yet the
    // offsets given with it must survive. Only a later change of autofit sets them to 0.
    make("imgframe @autofit 1 @xoffset 5 @yoffset 7 @pic " + file);
    EXPECT_EQ(getf("xoffset"), 5);
    EXPECT_EQ(getf("yoffset"), 7);
    set("autofit", "1");
    EXPECT_EQ(getf("xoffset"), 5) << "the same value changes nothing";
    set("autofit", "0");
    EXPECT_EQ(getf("xoffset"), 0) << "a change resets both offsets";
    EXPECT_EQ(getf("yoffset"), 0);
}

TEST_F(Imgframe, NameDecidesBetweenVectorAndBitmap) {
    struct Row {
        std::string file;
        bool matrix;   // a bitmap answers "bang" with a matrix, a vector picture with nothing
    };
    // The ending is in capitals, so the match has to ignore case.
    const std::string vec = text("X.SVG", kSvg);
    // Four characters are too few for the ".svg" ending: read as a bitmap.
    const std::string bitmap = folder() + "/.svg";
    // The copy holds real PNG data, so it loads as a bitmap if the name isn't taken for a vector
    // picture.
    std::filesystem::copy_file(png("b.png", 4, 4), bitmap);
    const Row rows[] = {{vec, false}, {bitmap, true}};
    for (const Row& r : rows) {
        make("imgframe @pic " + r.file);
        send("bang");
        const Lines sent = out();
        // rfind with position 0 can match only at the start, which makes it a "begins with" test.
        // No output at all counts as no matrix.
        EXPECT_EQ(!sent.empty() && sent.back().rfind("0: plk_matrix ", 0) == 0, r.matrix) << r.file;
        reset();
    }
}

TEST_F(Imgframe, MissingFilesKeepTheOldPictureAndUnreadableOnesSaySo) {
    const std::string file = png("c.png", 8, 8);
    make("imgframe @pic " + file);
    // Capturing starts after the first picture has loaded, so only what the two reads post is
    // counted.
    keltest::PostCapture posts;
    send("read no-such-file.png");
    EXPECT_TRUE(posts.lines().empty()) << "found nowhere: silent";
    const std::string bad = text("bad.png", "not a picture");
    send(("read " + bad).c_str());
    const std::vector<std::string> said = posts.texts();
    // The message gives the bare file name, although the full path was sent.
    EXPECT_EQ(said, (std::vector<std::string>{"can't load file bad.png"})) << "found but unreadable";
    send("pict <none>");
    send("bang");
    EXPECT_FALSE(out().empty()) << "the first picture is still shown";
}

TEST_F(Imgframe, LegacyArguments) {
    make("imgframe");
    // The function is fetched and called directly because its first argument is the dictionary to
    // fill, not the object.
    auto stdargs = (t_kel_err(*)(t_dictionary*, t_symbol*, long, t_atom*))zgetfn(x, gensym("stdargs"));
    ASSERT_NE(stdargs, nullptr);
    struct Row {
        const char* args;
        const char* key;
        std::string want;
    };
    // Without a file name the four numbers are edges, drawn in by one on each side: x 10 + 1, y 20
    // + 1, width 110 - 10 - 2 = 98, height 70 - 20 - 2 = 48. With a file name the same numbers are
    // kept as they are. The destrect row is again edges drawn in by one: 0 0 50 30 becomes 1 1 48
    // 28.
    const Row rows[] = {
        {"10 20 110 70", "patching_rect", "11f 21f 98f 48f"},
        {"10 20 110 70 a.png 3 4", "patching_rect", "10f 20f 110f 70f"},
        {"10 20 110 70 a.png 3 4", "yoffset", "4"},
        {"10 20 110 70 a.png 0 0 0 0 0 0 3", "autofit", "1"},
        {"10 20 110 70 a.png 0 0 0 0 0 0 2 0 0 50 30", "destrect", "1f 1f 48f 28f"},
    };
    for (const Row& r : rows) {
        t_dictionary* d = dictionary_new();
        std::vector<t_atom> a = objtest::parse(r.args);
        stdargs(d, gensym("imgframe"), (long)a.size(), a.data());
        long n = 0;
        t_atom* v = nullptr;
        ASSERT_EQ(dictionary_getatoms(d, gensym(r.key), &n, &v), 0) << r.args;
        // The text begins with the selector "x" and a space, and substr(2) cuts them off. The
        // dictionary is freed only after its atoms have been read.
        EXPECT_EQ(objtest::message_text(gensym("x"), n, v).substr(2), r.want) << r.args;
        object_free(d);
    }
}

// The box layer's size check, as it asks it while the box is resized.
long oksize(t_object* x, t_jbox* b, t_rect* r) {
    using fn = long (*)(t_object*, t_jbox*, t_rect*, t_symbol*);
    // The step through void (*)(void) avoids the compiler's warning about casting between unlike
    // function types. The call itself is made through the full signature.
    auto f = reinterpret_cast<fn>(reinterpret_cast<void (*)(void)>(zgetfn(x, gensym("oksize"))));
    // No row expects -1, so a missing method fails the test.
    return f ? f(x, b, r, gensym("patching_rect")) : -1;
}

TEST_F(Imgframe, FixedAspectFollowsTheBitmap) {
    struct Row {
        long bw, bh;
        double width;
        double w, h;
        long answer;
    };
    // The width leads and the proposed height of 40 is dropped. At 200 x 100, width 12 would give
    // height 6, so the height is held at 10 and the width becomes 20. At 100 x 200, width 5 is
    // raised to 10 and the height becomes 20. At 100 x 100, 60 stays 60 x 60.
    const Row rows[] = {{200, 100, 12, 20, 10, 0}, {100, 200, 5, 10, 20, 0}, {100, 100, 60, 60, 60, 0}};
    for (const Row& r : rows) {
        const std::string file = png(("f" + std::to_string(r.bw) + ".png").c_str(), r.bw, r.bh);
        make("imgframe @patching_rect 0 0 100 50 @pic " + file);
        t_rect want{0, 0, r.width, 40};
        EXPECT_EQ(oksize(x, box, &want), 1) << "off: the usual limits";
        EXPECT_EQ(want.width, r.width);
        set("forceaspect", "1");
        // A fresh rectangle, because the check writes its result into the one it is given.
        t_rect prop{0, 0, r.width, 40};
        EXPECT_EQ(oksize(x, box, &prop), r.answer);
        EXPECT_EQ(prop.width, r.w) << r.bw << "x" << r.bh;
        EXPECT_EQ(prop.height, r.h) << r.bw << "x" << r.bh;
        reset();
    }
    // Turning it on brings the box to the bitmap's shape.
    make("imgframe @patching_rect 0 0 100 50 @pic " + png("sq.png", 100, 100));
    set("forceaspect", "1");
    // The box was 100 x 50: the width stays and the height grows to match the square bitmap.
    EXPECT_EQ(rect().width, 100);
    EXPECT_EQ(rect().height, 100);
}

TEST_F(Imgframe, BitmapWithNoHeightCountsAsSquare) {
    make("imgframe @patching_rect 0 0 100 50");
    t_jsurface* flat = jgraphics_image_surface_create(0, 10, 0);
    // A surface with no height may be refused; one row is then the nearest case that can be
    // tested.
    if (!flat) flat = jgraphics_image_surface_create(0, 10, 1);
    ASSERT_NE(flat, nullptr);
    object_method(x, gensym("surfacebuffer"), flat);
    set("forceaspect", "1");
    const t_rect r = rect();
    // Dividing by a height of 0 would give infinity or NaN, which must not reach the box's
    // rectangle.
    EXPECT_TRUE(std::isfinite(r.width) && std::isfinite(r.height));
    EXPECT_GE(r.height, 1);
}

TEST_F(Imgframe, DrawsWithOffsetsOpacityAndNaturalSize) {
    const std::string file = png("d.png", 20, 10);
    make("imgframe @patching_rect 0 0 40 20 @autofit 1 @pic " + file);
    paint(40, 20);
    // The 20 x 10 bitmap is stretched to 40 x 20, so the colour edge lies at x 20.
    EXPECT_TRUE(near(pixel(30, 10), 0, 0, 1)) << "scaled: the blue half fills the right";
    set("xoffset", "10");
    paint(40, 20);
    EXPECT_TRUE(near(pixel(15, 10), 1, 0, 0)) << "moved 10 to the right";
    EXPECT_TRUE(near(pixel(5, 10), 1, 1, 1)) << "the left stays empty";
    send("noscale");
    paint(40, 20);
    // Blue here also shows that the offset of 10 is gone: with it, x 15 would fall on bitmap
    // column 5, which is red.
    EXPECT_TRUE(near(pixel(15, 5), 0, 0, 1)) << "natural size: blue from x 10 on";
    EXPECT_TRUE(near(pixel(30, 5), 1, 1, 1)) << "nothing beyond the bitmap";
    set("alpha", "0.5");
    paint(40, 20);
    // Blue at 0.5 over white gives (0.5, 0.5, 1). Applying the opacity twice would give (0.75,
    // 0.75, 1).
    EXPECT_TRUE(near(pixel(15, 5), 0.5, 0.5, 1)) << "half opacity: the blue half way over the white, not a quarter";
    set("alpha", "1.5");
    EXPECT_EQ(getf("alpha"), 1);
    set("alpha", "0");
    paint(40, 20);
    EXPECT_TRUE(near(pixel(5, 5), 1, 1, 1)) << "nothing drawn at alpha 0";
    // A rectangle without size must not switch autofit on.
    send("rect 0 0 0 0");
    EXPECT_EQ(get("autofit"), 0);
    set("autofit", "1");
    send("rect 0 0 50 0");
    EXPECT_EQ(get("autofit"), 0) << "a width turns autofit off";
}

TEST_F(Imgframe, CtrlShiftDragMovesThePicture) {
    const std::string file = png("e.png", 20, 10);
    make("imgframe @patching_rect 0 0 40 20 @pic " + file);
    // The last argument holds the modifier keys: 2 is Shift, 3 is Ctrl and Shift together.
    mouse("mousedown", 5, 5, 2);
    mouse("mousedrag", 25, 15, 2);
    EXPECT_EQ(getf("xoffset"), 0) << "Shift alone does nothing";
    mouse("mouseup", 25, 15, 2);
    mouse("mousedown", 5, 5, 3);
    mouse("mousedrag", 15, 10, 3);
    mouse("mousedrag", 25, 15, 3);
    mouse("mouseup", 25, 15, 3);
    // Two drag steps end 20, 10 from the press. Adding each step's distance from the press would
    // give 30, 15 instead, which a single step couldn't show.
    EXPECT_EQ(getf("xoffset"), 20);
    EXPECT_EQ(getf("yoffset"), 10);
}

TEST_F(Imgframe, EmbeddedPictureLoadsWithoutItsFile) {
    const std::string file = png("g.png", 6, 4);
    make("imgframe @embed 1 @pic " + file);
    t_dictionary* saved = dictionary_new();
    object_method(x, gensym("jsave"), saved);
    ASSERT_TRUE(dictionary_hasentry(saved, gensym("data")));
    // With the file gone, the pixels can come only from the saved "data" entry.
    std::filesystem::remove(file);
    // The class and rectangle are added by hand, so that the dictionary describes a whole box to
    // newobject_fromdictionary.
    dictionary_appendsym(saved, gensym("kelclass"), gensym("imgframe"));
    dictionary_appendatoms(saved, gensym("patching_rect"), 4, objtest::parse("0 0 6 4").data());
    t_object* again = newobject_fromdictionary(p, saved);
    object_free(saved);
    ASSERT_NE(again, nullptr);
    // x now names the restored object, while box is left as it was.
    x = jbox_get_object((t_jbox*)again);
    ASSERT_NE(x, nullptr);
    paint(6, 4);
    EXPECT_TRUE(near(pixel(1, 1), 1, 0, 0)) << "the red half, from the patcher alone";
    EXPECT_TRUE(near(pixel(5, 1), 0, 0, 1));
}

TEST_F(Imgframe, FalseEmbeddedByteCountIsAnError) {
    make("imgframe");
    t_dictionary* d = dictionary_new();
    t_atom a[3];
    // Claims 2^40 bytes for a text of ten characters. The cast comes before the shift, since an
    // int is too narrow for it.
    atom_setlong(a, (t_atom_long)1 << 40);
    atom_setsym(a + 1, gensym("png"));
    atom_setobj(a + 2, string_new("0123456789"));
    dictionary_appendatomarray(d, gensym("data"), (t_object*)atomarray_new(3, a));
    dictionary_appendsym(d, gensym("kelclass"), gensym("imgframe"));
    keltest::PostCapture posts;
    t_object* b = newobject_fromdictionary(p, d);
    object_free(d);
    EXPECT_NE(b, nullptr) << "the box is made without a picture";
    EXPECT_TRUE(posts.contains("error decoding embedded image data"));
}

TEST_F(Imgframe, TwoBangsUseOneMatrixHoldingThePixels) {
    const std::string file = png("m.png", 4, 2);
    make("imgframe @pic " + file);
    send("bang");
    send("bang");
    const Lines sent = out();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], sent[1]) << "one wrapper, its name twice";
    const std::string name = sent[0].substr(std::string("0: plk_matrix ").size());
    auto* m = static_cast<t_object*>(plk_matrix_findregistered(gensym(name.c_str())));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(object_attr_getlong(m, gensym("flags")), 2);
    t_plk_matrix_info info{};
    unsigned char* data = nullptr;
    object_method(m, gensym("getinfo"), &info);
    object_method(m, gensym("getdata"), &data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(info.dim[0], 4);
    EXPECT_EQ(info.dim[1], 2);
    // The last pixel, column 3 of row 1, is reached through the strides, as rows may be padded.
    const unsigned char* left = data, *right = data + 3 * info.dimstride[0] + info.dimstride[1];
    // Matrix pixels run alpha, red, green, blue, so opaque red is 255, 255, 0, 0.
    EXPECT_EQ((std::vector<int>{left[0], left[1], left[2], left[3]}), (std::vector<int>{255, 255, 0, 0}));
    EXPECT_EQ((std::vector<int>{right[0], right[1], right[2], right[3]}), (std::vector<int>{255, 0, 0, 255}));

    // The image buffer reads the matrix by name and writes its own pixels back into one.
    t_sketch_image* img = sketch_image_new(gensym("sketch_image"), 0, nullptr);
    ASSERT_NE(img, nullptr);
    t_atom n;
    atom_setsym(&n, gensym(name.c_str()));
    ASSERT_EQ(sketch_image_fromnamedmatrix(img, gensym("fromnamedmatrix"), 1, &n), 0);
    EXPECT_EQ(sketch_image_width(img), 4);
    const unsigned char* px = sketch_image_pixels(img);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{0, 0, 255, 255})) << "red, as blue green red alpha";
    t_atom other[5];
    // The five atoms describe the target matrix: name, 4 planes, char, 1 x 1. The first atom alone
    // later serves as the name to write to. Starting at 1 x 1 means that the 4 x 2 found
    // afterwards must come from the write.
    atom_setsym(other, gensym("imgframetest_out"));
    atom_setlong(other + 1, 4);
    atom_setsym(other + 2, gensym("char"));
    atom_setlong(other + 3, 1);
    atom_setlong(other + 4, 1);
    auto* w = static_cast<t_object*>(plk_object_new_imp(nullptr, gensym("plk_matrix_wrapper"), 5, other));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(sketch_image_tonamedmatrix(img, gensym("tonamedmatrix"), 1, other), 0);
    auto* out = static_cast<t_object*>(object_method(w, gensym("getmatrix")));
    object_method(out, gensym("getinfo"), &info);
    object_method(out, gensym("getdata"), &data);
    EXPECT_EQ(info.dim[0], 4);
    EXPECT_EQ(info.dim[1], 2);
    // Pixel 3 of the first row: byte 0 is alpha and byte 3 is blue.
    EXPECT_EQ((std::vector<int>{data[4 * 3 + 0], data[4 * 3 + 3]}), (std::vector<int>{255, 255})) << "blue at the right";
    atom_setsym(&n, gensym("no_such_matrix"));
    EXPECT_EQ(sketch_image_fromnamedmatrix(img, gensym("fromnamedmatrix"), 1, &n), -1);
    object_free(w);
    sketch_image_free(img);
}

} // namespace
