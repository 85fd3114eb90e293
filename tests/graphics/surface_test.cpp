// Image surfaces: creation, sharing, decoding (also of damaged data), encoding,
// pixels, locks, scrolling, drawing and device offsets.
#include "graphics_fixture.h"

#include <cstring>

#include "tests/support/post_capture.h"

using namespace gfxtest;

namespace {

// Makes a surface and fills all of it through the JUCE image directly, without a drawing context.
// The caller owns the one reference and has to destroy it.
t_jsurface* filled(long format, int w, int h, juce::Colour c) {
    t_jsurface* s = jgraphics_image_surface_create(format, w, h);
    s->image.clear(s->image.getBounds(), c);
    return s;
}

// The encoder allocates the data and hands it over. It is copied into the block first and then
// released with sysmem_freeptr, so the caller has nothing to free.
juce::MemoryBlock pngBytes(t_jsurface* s) {
    void* data = nullptr;
    long size = 0;
    jgraphics_write_image_surface_to_filedata(s, JGRAPHICS_FILEFORMAT_PNG, &data, &size);
    juce::MemoryBlock b(data, (size_t)size);
    sysmem_freeptr(data);
    return b;
}

// Replaces a file of the same name. The ASSERT ends just this helper when writing fails; the
// calling test goes on.
void writeTemp(const char* name, const juce::MemoryBlock& b) { ASSERT_TRUE(tempFolder().getChildFile(name).replaceWithData(b.getData(), b.getSize())); }

} // namespace

TEST(JSurface, CreationSizesAndFormats) {
    // The formats 0, 1 and 2 map to ARGB, RGB and one channel. A side below 1 becomes 1, so 3 by 0
    // gives 3 by 1.
    const struct { long format, w, h; int ew, eh; juce::Image::PixelFormat pf; } cases[] = {
        {0, 0, 0, 1, 1, juce::Image::ARGB}, {1, 3, 0, 3, 1, juce::Image::RGB}, {2, 5, 7, 5, 7, juce::Image::SingleChannel},
    };
    for (auto& k : cases) {
        t_jsurface* s = jgraphics_image_surface_create(k.format, k.w, k.h);
        EXPECT_EQ(jgraphics_image_surface_get_width(s), k.ew);
        EXPECT_EQ(jgraphics_image_surface_get_height(s), k.eh);
        EXPECT_EQ(s->image.getFormat(), k.pf);
        EXPECT_EQ(s->refcount, 1);
        jgraphics_surface_destroy(s);
    }
    // Null surfaces are accepted here: the width is 0, destroying does nothing and taking a
    // reference answers null.
    EXPECT_EQ(jgraphics_image_surface_get_width(nullptr), 0);
    jgraphics_surface_destroy(nullptr);
    EXPECT_EQ(jgraphics_surface_reference(nullptr), nullptr);
}

TEST(JSurface, PixelsReadBackUnpremultiplied) {
    t_jsurface* s = jgraphics_image_surface_create(0, 4, 4);
    // An alpha of 0.5 is rounded to 128 here, while setpixel of sketch_image cuts it to 127.
    // Expected values cannot be carried over between the two.
    jgraphics_image_surface_set_pixel(s, 1, 2, t_jrgba{1, 0.5, 0, 0.5});
    t_jrgba c;
    jgraphics_image_surface_get_pixel(s, 1, 2, &c);
    // Stored premultiplied: half alpha costs a little colour precision.
    EXPECT_NEAR(c.red, 1, 3.0 / 255);
    EXPECT_NEAR(c.green, 0.5, 3.0 / 255);
    EXPECT_DOUBLE_EQ(c.alpha, 128 / 255.0);
    jgraphics_image_surface_get_pixel(s, 0, 0, &c);
    // A new ARGB surface starts fully transparent.
    EXPECT_EQ(c.alpha, 0);
    jgraphics_image_surface_set_pixel(s, 0, 0, t_jrgba{0, 0, 1, 1});
    // Clearing makes the opaque blue pixel transparent again, not black.
    jgraphics_image_surface_clear(s, 0, 0, 1, 1);
    jgraphics_image_surface_get_pixel(s, 0, 0, &c);
    EXPECT_EQ(c.alpha, 0);
    jgraphics_image_surface_clear(nullptr, 0, 0, 1, 1);
    jgraphics_surface_destroy(s);
}

TEST(JSurface, ReferencedSurfacesAreSharedUntilTheLastGoes) {
    t_jsurface* red = filled(0, 3, 3, juce::Colours::red);
    writeTemp("shared.png", pngBytes(red));
    t_jsurface* a = jgraphics_image_surface_create_referenced("shared.png", kTempPath);
    // The second request for the same name and path answers the same surface and raises its count
    // instead of decoding the file again.
    t_jsurface* b = jgraphics_image_surface_create_referenced("shared.png", kTempPath);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refcount, 2);
    // The cache key joins the file name, an underscore and the path number, so equal names under
    // different paths stay apart.
    EXPECT_EQ(a->cachekey, gensym("shared.png_-7"));
    jgraphics_surface_destroy(a);
    // Each create call needs its own destroy. The second one brings the count to 0 and must also
    // take the entry out of the cache; a and b are not to be used after this.
    jgraphics_surface_destroy(b);
    // The file changes; a new request reads it again.
    t_jsurface* blue = filled(0, 2, 2, juce::Colours::blue);
    writeTemp("shared.png", pngBytes(blue));
    t_jsurface* c = jgraphics_image_surface_create_referenced("shared.png", kTempPath);
    ASSERT_NE(c, nullptr);
    // A count of 1 and the new width 2 show that the file was read again and not answered from the
    // cache, where the image was 3 wide.
    EXPECT_EQ(c->refcount, 1);
    EXPECT_EQ(jgraphics_image_surface_get_width(c), 2);
    EXPECT_EQ(jgraphics_image_surface_create_referenced("missing.png", kTempPath), nullptr);
    for (auto* s : {red, blue, c}) jgraphics_surface_destroy(s);
}

TEST(JSurface, RgbFileBecomesArgbButMemoryKeepsItsFormat) {
    t_jsurface* rgb = filled(JGRAPHICS_FORMAT_RGB24, 4, 3, juce::Colours::green);
    juce::MemoryBlock png = pngBytes(rgb);
    writeTemp("rgb.png", png);
    t_jsurface* fromfile = jgraphics_image_surface_create_from_file("rgb.png", kTempPath);
    t_jsurface* frommem = jgraphics_image_surface_create_from_filedata(png.getData(), png.getSize());
    ASSERT_NE(fromfile, nullptr);
    ASSERT_NE(frommem, nullptr);
    // The same PNG bytes give different formats: the file route converts to ARGB, the memory route
    // keeps RGB.
    EXPECT_EQ(fromfile->image.getFormat(), juce::Image::ARGB);
    EXPECT_EQ(frommem->image.getFormat(), juce::Image::RGB);
    EXPECT_EQ(fromfile->image.getPixelAt(3, 2), juce::Colour(0xff008000));
    EXPECT_EQ(jgraphics_image_surface_create_from_file("rgb.png", 0), nullptr);   // path id 0
    // Null data or a length of 0 is refused without an attempt to decode.
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata(nullptr, 10), nullptr);
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata(png.getData(), 0), nullptr);
    for (auto* s : {rgb, fromfile, frommem}) jgraphics_surface_destroy(s);
}

TEST(JSurface, DamagedImagesNeverCrash) {
    t_jsurface* src = filled(0, 16, 16, juce::Colours::orange);
    juce::MemoryBlock png = pngBytes(src);
    void* jd = nullptr;
    long jsize = 0;
    jgraphics_write_image_surface_to_filedata(src, JGRAPHICS_FILEFORMAT_JPEG, &jd, &jsize);
    juce::MemoryBlock jpeg(jd, (size_t)jsize);
    sysmem_freeptr(jd);
    // Makes sure the JPEG is long enough for the cuts and the overwriting below to hit real
    // content.
    ASSERT_GT(jpeg.getSize(), 100u);

    juce::MemoryBlock flipped = png;
    static_cast<char*>(flipped.getData())[40] ^= 0x5a;   // inside the image data: checksum fails
    juce::MemoryBlock jflipped = jpeg;
    // The second half is overwritten except for the last two bytes, where a JPEG has its end
    // marker. The file therefore still looks complete, and the damage has to be noticed in the
    // scan data.
    for (size_t i = jflipped.getSize() / 2; i < jflipped.getSize() - 2; ++i) static_cast<char*>(jflipped.getData())[i] = (char)0xff;
    struct Case { const char* what; juce::MemoryBlock bytes; } cases[] = {
        {"png header only", juce::MemoryBlock(png.getData(), 8)},
        {"png cut in half", juce::MemoryBlock(png.getData(), png.getSize() / 2)},
        {"png with its header chunk only", juce::MemoryBlock(png.getData(), 33)},
        {"png with a damaged chunk", flipped},
        {"jpeg cut in half", juce::MemoryBlock(jpeg.getData(), jpeg.getSize() / 2)},
        {"jpeg header only", juce::MemoryBlock(jpeg.getData(), 3)},
        {"jpeg scan overwritten", jflipped},
    };
    for (auto& k : cases) {
        // A capture for each case, so that its error count does not include lines from earlier
        // cases.
        keltest::PostCapture cap;
        // From memory: no image.
        EXPECT_EQ(jgraphics_image_surface_create_from_filedata(k.bytes.getData(), k.bytes.getSize()), nullptr) << k.what;
        // From a file: the placeholder, and a line saying so.
        writeTemp("bad.img", k.bytes);
        t_jsurface* s = jgraphics_image_surface_create_from_file("bad.img", kTempPath);
        ASSERT_NE(s, nullptr) << k.what;
        // 512 is the side of the placeholder. None of the damaged pictures has that size, as they
        // come from a 16 by 16 image.
        EXPECT_EQ(jgraphics_image_surface_get_width(s), 512) << k.what;
        // Two errors in total from the attempt from memory and the one from the file. The base64
        // attempt comes after the count and is not part of it.
        EXPECT_EQ(cap.texts(POST_KIND_ERROR).size(), 2u) << k.what;
        jgraphics_surface_destroy(s);
        // From base64: the placeholder too.
        juce::String b64 = juce::Base64::toBase64(k.bytes.getData(), k.bytes.getSize());
        s = jgraphics_image_surface_create_from_base64(b64.toRawUTF8(), (unsigned long)b64.getNumBytesAsUTF8());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(jgraphics_image_surface_get_height(s), 512) << k.what;
        jgraphics_surface_destroy(s);
    }
    // Something that is no picture at all is left to the outside loaders, which are absent.
    writeTemp("text.img", juce::MemoryBlock("hello", 5));
    // Null and not the placeholder, which is kept for data that is recognised as a picture but
    // cannot be decoded. This needs the class plk.movie to be unregistered, so the test has to run
    // before the one that registers it in the same process.
    EXPECT_EQ(jgraphics_image_surface_create_from_file("text.img", kTempPath), nullptr);
    jgraphics_surface_destroy(src);
}

TEST(JSurface, Base64RoundTripAndPlaceholder) {
    t_jsurface* src = filled(0, 5, 4, juce::Colours::red);
    char* text = nullptr;
    long length = 0;
    // The text is allocated by the writer and freed here with sysmem_freeptr. The length leaves
    // out the terminating zero, and the text has no line breaks.
    jgraphics_write_image_surface_to_base64(src, JGRAPHICS_FILEFORMAT_PNG, &text, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ((long)std::strlen(text), length);
    EXPECT_EQ(std::strchr(text, '\n'), nullptr);
    t_jsurface* back = jgraphics_image_surface_create_from_base64(text, (unsigned long)length);
    sysmem_freeptr(text);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(back), 5);
    EXPECT_EQ(back->image.getPixelAt(2, 2), juce::Colour(0xffff0000));
    jgraphics_surface_destroy(back);

    keltest::PostCapture cap;
    const char* notimage = "aGVsbG8gd29ybGQ=";   // "hello world"
    t_jsurface* ph = jgraphics_image_surface_create_from_base64(notimage, std::strlen(notimage));
    ASSERT_NE(ph, nullptr);
    // Text that decodes to something other than a picture gives the placeholder on the base64
    // route, unlike the file route, which answers null for such data.
    EXPECT_EQ(jgraphics_image_surface_get_width(ph), 512);
    EXPECT_EQ(jgraphics_image_surface_get_height(ph), 512);
    EXPECT_EQ(ph->image.getFormat(), juce::Image::ARGB);
    jgraphics_surface_destroy(ph);
    // Without text or with length 0 there is no placeholder either, just null.
    EXPECT_EQ(jgraphics_image_surface_create_from_base64(nullptr, 4), nullptr);
    EXPECT_EQ(jgraphics_image_surface_create_from_base64(notimage, 0), nullptr);
    jgraphics_write_image_surface_to_base64(nullptr, 0, &text, &length);   // does nothing
    jgraphics_surface_destroy(src);
}

TEST(JSurface, WritingFiles) {
    t_jsurface* src = filled(0, 6, 6, juce::Colours::white.withAlpha(0.5f));
    // Answers 0 on success. JPEG has no alpha channel, so the half-transparent source is a useful
    // test of the conversion.
    EXPECT_EQ(jgraphics_image_surface_writejpeg(src, "out.jpg", kTempPath), 0);
    juce::MemoryBlock jpeg;
    ASSERT_TRUE(tempFolder().getChildFile("out.jpg").loadFileAsData(jpeg));
    t_jsurface* back = jgraphics_image_surface_create_from_filedata(jpeg.getData(), jpeg.getSize());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->image.getFormat(), juce::Image::RGB);   // written without alpha
    jgraphics_surface_destroy(back);

    EXPECT_EQ(jgraphics_image_surface_writepng(src, "out.png", kTempPath, 144), 0);
    // The second write goes to an existing file, which must be replaced and not appended to or
    // refused.
    EXPECT_EQ(jgraphics_image_surface_writepng(src, "out.png", kTempPath, 72), 0);   // replaces the file
    back = jgraphics_image_surface_create_from_file("out.png", kTempPath);
    ASSERT_NE(back, nullptr);
    // An alpha of 0.5 is held as 128 and has to survive the way through the PNG file.
    EXPECT_EQ(back->image.getPixelAt(1, 1).getAlpha(), 128);
    jgraphics_surface_destroy(back);

    // Two ways to fail: no surface to write, and a folder that does not exist. Both writers have
    // to answer -1 for each.
    const struct { t_jsurface* s; const char* name; } failing[] = {
        {nullptr, "x.png"}, {src, "no-such-folder/x.png"},
    };
    for (auto& k : failing) {
        EXPECT_EQ(jgraphics_image_surface_writepng(k.s, k.name, kTempPath, 72), -1) << k.name;
        EXPECT_EQ(jgraphics_image_surface_writejpeg(k.s, k.name, kTempPath), -1) << k.name;
    }
    void* data = nullptr;
    // Starts at a value that cannot be the answer, so that the 0 checked below must have been
    // written by the call.
    long size = 99;
    jgraphics_write_image_surface_to_filedata(src, 7, &data, &size);   // unknown type: empty block
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(size, 0);
    // The empty block is still an allocation and has to be freed like a full one.
    sysmem_freeptr(data);
    jgraphics_surface_destroy(src);
}

TEST(JSurface, PremultiplyTable) {
    // The last of the four bytes is alpha and the others are multiplied by alpha / 255: 200 * 128
    // / 255 is about 100.4 and gives 100. Alpha 255 changes nothing, alpha 0 clears the pixel, and
    // in the last row 255 becomes 1 while 1 becomes 0.
    const struct { unsigned char in[4], out[4]; } cases[] = {
        {{200, 100, 50, 128}, {100, 50, 25, 128}},
        {{200, 100, 50, 255}, {200, 100, 50, 255}},
        {{200, 100, 50, 0}, {0, 0, 0, 0}},
        {{255, 255, 1, 1}, {1, 1, 0, 1}},
    };
    for (auto& k : cases) {
        // The block comes from malloc because the surface is given std::free as its release
        // function.
        auto* mem = (unsigned char*)std::malloc(8);   // two pixels a row, one row
        std::memcpy(mem, k.in, 4);
        std::memcpy(mem + 4, k.in, 4);
        t_jsurface* s = jgraphics_image_surface_create_for_data_premult(mem, 0, 2, 1, 8, std::free, mem);
        ASSERT_NE(s, nullptr);
        // The conversion happens in the caller's own memory, so the result is visible through mem.
        // It has to be read before the surface is destroyed, since that frees the block.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(mem[i], k.out[i % 4]) << int(k.in[3]);
        jgraphics_surface_destroy(s);   // frees mem through the release function
    }
}

// Shared by the release function and the test that uses it, which sets it back to 0 first.
static int releases = 0;
// Receives the last argument of the create call, here the memory block itself, so it can free it
// as well as count the call.
static void countRelease(void* arg) {
    ++releases;
    std::free(arg);
}

TEST(JSurface, SurfaceOverCallerMemory) {
    // A row needs 6 * 4 = 24 bytes, but the stride is 32. The 8 bytes of padding show whether rows
    // are found by stride and not by width.
    const int w = 6, h = 4, stride = 32;
    // Zeroed memory is a fully transparent image, so a byte that is not zero later must come from
    // the drawing.
    auto* mem = (unsigned char*)std::calloc(stride * h, 1);
    releases = 0;
    t_jsurface* s = jgraphics_image_surface_create_for_data(mem, 0, w, h, stride, countRelease, mem);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), w);
    t_jgraphics* g = jgraphics_create(s);
    jgraphics_set_source_rgb(g, 1, 0, 0);
    jgraphics_rectangle_fill_fast(g, 2, 1, 1, 1);
    jgraphics_destroy(g);
    // The filled pixel (2, 1) starts at byte 1 * 32 + 2 * 4 = 40. Finding red there shows that
    // drawing goes straight into the caller's memory and not into a copy.
    const unsigned char* px = mem + 1 * stride + 2 * 4;   // premultiplied BGRA in memory
    EXPECT_EQ(px[3], 255);
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(mem[0 + 3], 0);
    // Destroying the drawing context must not release the memory; that waits for the surface
    // itself.
    EXPECT_EQ(releases, 0);
    jgraphics_surface_destroy(s);
    // Exactly one release: none would leak the block, and a second would free it twice.
    EXPECT_EQ(releases, 1);
    keltest::PostCapture cap;
    EXPECT_EQ(jgraphics_image_surface_create_for_data(nullptr, 0, 2, 2, 8, nullptr, nullptr), nullptr);
    unsigned char small[8];
    // Four pixels need 16 bytes a row, and the stride offers 8.
    EXPECT_EQ(jgraphics_image_surface_create_for_data(small, 0, 4, 1, 8, nullptr, nullptr), nullptr);   // stride too short
}

TEST(JSurface, LocksAndSecondLockReplacesTheFirst) {
    t_jsurface* s = jgraphics_image_surface_create(0, 8, 8);
    long ls = 0, ps = 0;
    unsigned char* first = jgraphics_image_surface_lockpixels(s, 0, 0, 8, 8, &ls, &ps);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ps, 4);
    // A row of 8 pixels takes 32 bytes, but the image may pad its rows, so the test uses the
    // reported stride and does not assume one.
    EXPECT_GE(ls, 32);
    // The stride outputs may be null when the caller does not need them.
    unsigned char* second = jgraphics_image_surface_lockpixels(s, 2, 3, 2, 2, nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    // Both locks point into the same pixels: the second starts 3 rows down and 2 pixels in. After
    // this lock the first address serves for arithmetic alone and is not written through.
    EXPECT_EQ(second, first + 3 * ls + 2 * 4);
    EXPECT_EQ(s->locked->data, second);
    second[0] = 255, second[1] = 255, second[2] = 255, second[3] = 255;
    jgraphics_image_surface_unlockpixels(s, second);
    // A single unlock is enough, because the second lock took the place of the first and the
    // surface remembers just one.
    EXPECT_EQ(s->locked, nullptr);
    EXPECT_EQ(s->image.getPixelAt(2, 3), juce::Colours::white);
    // Reading back through a read-only lock shows that the white written above has reached the
    // image.
    const unsigned char* ro = jgraphics_image_surface_lockpixels_readonly(s, 2, 3, 1, 1, nullptr, nullptr);
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(ro[3], 255);
    jgraphics_image_surface_unlockpixels_readonly(s, ro);
    // Outside the image there is nothing to lock.
    EXPECT_EQ(jgraphics_image_surface_lockpixels(s, 20, 20, 2, 2, nullptr, nullptr), nullptr);
    EXPECT_EQ(jgraphics_image_surface_lockpixels(nullptr, 0, 0, 2, 2, nullptr, nullptr), nullptr);
    // Left locked on purpose, so that the destroy on the next line has a lock to clean up.
    jgraphics_image_surface_lockpixels(s, 0, 0, 1, 1, nullptr, nullptr);
    jgraphics_surface_destroy(s);   // drops a lock still held
}

TEST(JSurface, ScrollMovesPixelsAndReportsTheExposedArea) {
    // Each row gives the shift and then the strip it leaves uncovered, as x, y, width and height.
    // A move to the right by 10 exposes the left 10 columns, one to the left the columns from 90,
    // and one down by 5 the top 5 rows.
    const struct { long dx, dy; float ex, ey, ew, eh; } cases[] = {
        {10, 0, 0, 0, 10, 100}, {-10, 0, 90, 0, 10, 100}, {0, 5, 0, 0, 100, 5},
    };
    for (auto& k : cases) {
        // The surface is larger than the 100 by 100 area that scrolls, so the exposed strip has to
        // be worked out from the area and not from the surface.
        t_jsurface* s = jgraphics_image_surface_create(0, 120, 120);
        s->image.setPixelAt(20, 20, juce::Colours::red);
        t_jpath* exposed = nullptr;
        jgraphics_image_surface_scroll(s, 0, 0, 100, 100, k.dx, k.dy, &exposed);
        // The marked pixel stays inside the area for each shift, for example (20, 20) to (10, 20)
        // for -10.
        EXPECT_EQ(s->image.getPixelAt(20 + (int)k.dx, 20 + (int)k.dy), juce::Colours::red);
        ASSERT_NE(exposed, nullptr);
        EXPECT_EQ(exposed->path.getBounds(), juce::Rectangle<float>(k.ex, k.ey, k.ew, k.eh)) << k.dx << "," << k.dy;
        // The path with the exposed area is handed to the caller, who has to destroy it.
        jgraphics_path_destroy(exposed);
        jgraphics_surface_destroy(s);
    }
    jgraphics_image_surface_scroll(nullptr, 0, 0, 1, 1, 1, 1, nullptr);
}

TEST(JSurface, DrawPlacesAndScalesWithTheSourceAlpha) {
    t_jsurface* img = filled(0, 4, 4, juce::Colours::blue);
    Canvas c(20, 20);
    jgraphics_translate(c.g, 2, 2);
    // The alpha of the source colour weakens the image, but its black does not tint it: the check
    // of blue below still finds 255.
    jgraphics_set_source_rgba(c.g, 0, 0, 0, 0.5);
    // The rectangles are x, y, width and height. The 4 by 4 image is stretched to 8 by 8 and its
    // place is moved by the translation.
    jgraphics_image_surface_draw(c.g, img, t_rect{0, 0, 4, 4}, t_rect{0.4, 0.6, 8, 8});
    // Corners (2.4, 2.6) and (10.4, 10.6) round to (2, 3) and (10, 11).
    EXPECT_NEAR(c.alpha(2, 3), 128, 1);
    EXPECT_NEAR(c.alpha(9, 10), 128, 1);
    // The right edge 10 is exclusive, so columns 2 to 9 are painted and rows 3 to 10. Column 10
    // stays empty, as does row 2 in the next check.
    EXPECT_EQ(c.alpha(10, 10), 0);
    EXPECT_EQ(c.alpha(2, 2), 0);
    EXPECT_EQ(c.at(5, 5).b, 255);

    Canvas d(20, 20);
    jgraphics_translate(d.g, 3.5, 4.5);   // ties to even: (4, 4)
    jgraphics_image_surface_draw_fast(d.g, img);
    // The image covers pixels 4 to 7 both ways. Rounding 4.5 up would put its top row at 5 and
    // leave this pixel empty.
    EXPECT_EQ(d.alpha(4, 4), 255);
    EXPECT_EQ(d.alpha(7, 7), 255);
    EXPECT_EQ(d.alpha(3, 4), 0);
    EXPECT_EQ(d.alpha(8, 8), 0);
    jgraphics_image_surface_draw(d.g, nullptr, t_rect{}, t_rect{});
    jgraphics_surface_destroy(img);
}

TEST(JSurface, DeviceOffsetMovesTheDrawingOrigin) {
    t_jsurface* s = jgraphics_image_surface_create(0, 12, 12);
    jgraphics_surface_set_device_offset(s, 3, 4);
    double x = 0, y = 0;
    jgraphics_surface_get_device_offset(s, &x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    t_jgraphics* g = jgraphics_create(s);
    // The unit square at the origin of the context lands at (3, 4) on the surface, the offset set
    // before the context was made.
    jgraphics_rectangle_fill_fast(g, 0, 0, 1, 1);
    EXPECT_EQ(alphaAt(s, 3, 4), 255);
    // The context g is still alive here, so the change of offset has to reach it as well as
    // contexts made later.
    jgraphics_surface_set_device_offset(s, 5, 4);   // moves by the difference
    jgraphics_rectangle_fill_fast(g, 0, 0, 1, 1);
    EXPECT_EQ(alphaAt(s, 5, 4), 255);
    // The origin moves from 3 to 5, a shift of 2. Applying that shift twice would fill column 7.
    EXPECT_EQ(alphaAt(s, 7, 4), 0);
    jgraphics_destroy(g);
    jgraphics_surface_set_device_offset(nullptr, 1, 1);
    jgraphics_surface_destroy(s);
}

TEST(JSurface, FileTypesAndSupport) {
    long count = 0;
    uint32_t* types = nullptr;
    // Starts at 1 so that the 0 expected below proves the call wrote it. The value 0 means the
    // list was not allocated for the caller, and accordingly the test does not free it.
    char alloc = 1;
    jgraphics_getfiletypes(nullptr, &count, &types, &alloc);
    ASSERT_EQ(count, 34);
    EXPECT_EQ(alloc, 0);
    // Each type packs four characters into a number with the first in the highest byte: 0x4d is M,
    // 0x6f is o. Shorter names are filled up with a space.
    EXPECT_EQ(types[0], 0x4d6f6f56u);    // MooV
    EXPECT_EQ(types[3], 0x4d504720u);    // "MPG "
    EXPECT_EQ(types[33], 0x73766720u);   // "svg "
    // The extension decides, whatever its case. Names with an unknown extension or none answer 0.
    const struct { const char* name; long supported; } cases[] = {{"a.png", 2}, {"b.JPG", 2}, {"c.txt", 0}, {"d", 0}};
    for (auto& k : cases) EXPECT_EQ(jgraphics_image_file_supported(k.name), k.supported) << k.name;
}

TEST(JSurface, BundleResources) {
    // A bundle is a folder with its files in a Resources folder inside, which is where both
    // lookups below search.
    juce::File res = tempFolder().getChildFile("icons.klo").getChildFile("Resources");
    ASSERT_TRUE(res.createDirectory().wasOk());
    t_jsurface* src = filled(0, 3, 2, juce::Colours::red);
    juce::MemoryBlock png = pngBytes(src);
    ASSERT_TRUE(res.getChildFile("dot.png").replaceWithData(png.getData(), png.getSize()));
    ASSERT_TRUE(res.getChildFile("plain").replaceWithText("abc"));
    const juce::String bundle = tempFolder().getChildFile("icons.klo").getFullPathName();

    // The name is given without its extension, and dot.png is found all the same.
    t_jsurface* s = jgraphics_image_surface_create_from_resource(bundle.toRawUTF8(), "dot");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 3);
    jgraphics_surface_destroy(s);

    t_atom ext[1];
    // The list of extensions to try. There is no plain.txt, so the lookup has to fall back to the
    // bare name.
    atom_setsym(ext, gensym("txt"));
    void* data = nullptr;
    long size = 0;
    EXPECT_EQ(jgraphics_get_resource_data(bundle.toRawUTF8(), "plain", 1, ext, &data, &size), 0);
    ASSERT_NE(data, nullptr);   // found without the extension
    EXPECT_EQ(size, 3);
    EXPECT_EQ(std::memcmp(data, "abc", 3), 0);
    sysmem_freeptr(data);
    // Names that would leave the bundle find nothing, and leave the outputs alone.
    for (const char* bad : {"../Resources/plain", "/etc/passwd", "..", ""}) {
        // Both outputs get known values before each call. Afterwards they show that a refused name
        // writes neither of them.
        data = nullptr;
        size = -5;
        jgraphics_get_resource_data(bundle.toRawUTF8(), bad, 0, nullptr, &data, &size);
        EXPECT_EQ(data, nullptr) << bad;
        EXPECT_EQ(size, -5);
    }
    EXPECT_EQ(jgraphics_image_surface_create_from_resource(nullptr, "dot"), nullptr);
    // A name that is not in the bundle gives null and no placeholder.
    EXPECT_EQ(jgraphics_image_surface_create_from_resource(bundle.toRawUTF8(), "none"), nullptr);
    jgraphics_surface_destroy(src);
}

TEST(JSurface, EveryCutAndFlipOfSmallImagesIsSafe) {
    t_jsurface* src = jgraphics_image_surface_create(0, 9, 7);
    // Colours and alpha change from pixel to pixel, so the encoded data has more structure than a
    // flat image. The largest values, 224, 216 and 88, fit into a byte.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) src->image.setPixelAt(x, y, juce::Colour((juce::uint8)(x * 28), (juce::uint8)(y * 36), 99, (juce::uint8)(40 + x * y)));
    // Damaged data may post errors. The capture holds them for the length of the test; their
    // number is not checked.
    keltest::PostCapture quiet;
    for (long type : {JGRAPHICS_FILEFORMAT_PNG, JGRAPHICS_FILEFORMAT_JPEG}) {
        void* d = nullptr;
        long n = 0;
        jgraphics_write_image_surface_to_filedata(src, type, &d, &n);
        juce::MemoryBlock good(d, (size_t)n);
        sysmem_freeptr(d);
        // Counted for each file type separately, since the variable starts again in each round.
        int decoded = 0;
        // Whatever the damage, an answer comes back: an image of the right size or none.
        auto check = [&](const juce::MemoryBlock& b) {
            t_jsurface* s = jgraphics_image_surface_create_from_filedata(b.getData(), b.getSize());
            // Damage does not have to be noticed: a flipped bit may leave a readable picture. What
            // is required is that a surface, if there is one, has the original 9 by 7 size.
            if (s) {
                ++decoded;
                EXPECT_EQ(jgraphics_image_surface_get_width(s), 9);
                EXPECT_EQ(jgraphics_image_surface_get_height(s), 7);
                jgraphics_surface_destroy(s);
            }
        };
        // Cuts start at length 0 and grow by 3 bytes, so the data ends inside headers as well as
        // inside pixel data.
        for (size_t cut = 0; cut < good.getSize(); cut += 3) check(juce::MemoryBlock(good.getData(), cut));
        for (size_t at = 0; at < good.getSize(); at += 5)
            for (unsigned char bits : {0x01, 0x80, 0xff}) {
                // Works on a new copy each time, so that just one byte differs from the good data.
                // The three masks change its lowest bit, its highest bit or the whole byte.
                juce::MemoryBlock bad = good;
                static_cast<unsigned char*>(bad.getData())[at] ^= bits;
                check(bad);
            }
        // The undamaged data goes last and should add at least one success, so that the count
        // below cannot stay at 0 merely because nothing decodes.
        check(good);
        EXPECT_GT(decoded, 0) << type;
    }
    jgraphics_surface_destroy(src);
}

namespace {
// Stands in for the outside movie object: answers the first frame of any file as a 3 by 2 surface.
struct Movie {
    // The object header has to be the first member, because the object system treats a pointer to
    // Movie as a pointer to an object.
    t_object ob;
};
// Null until the movie test registers the class. The constructor below needs it to allocate.
t_class* movieClass = nullptr;
// The callbacks count here what they see and the test checks the numbers afterwards. They are not
// set back, so the expected values hold for one run of the test in a process.
int disposed = 0, reentered = 0, madeWrongly = 0;
t_symbol* askedFor = nullptr;
// A box class's constructor, as the outside movie class has it: its name and no arguments.
void* movieNew(t_symbol* s, long ac, t_atom*) {
    // A wrong call is counted and the object is made anyway, so that the rest of the path still
    // runs and the test reports the mistake at its end.
    if (s != gensym("plk.movie") || ac != 0) ++madeWrongly;
    return object_alloc(movieClass);
}
// Called with a result atom: the answer goes into rv, and the return value is null for success or
// -1 for arguments of the wrong kind. Expected are four of them, starting with the file as a
// symbol, a float and an integer.
void* movieFrame(Movie*, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    if (ac != 4 || av[0].a_type != A_SYM || av[1].a_type != A_FLOAT || av[2].a_type != A_LONG) return (void*)-1;
    askedFor = av[0].a_w.w_sym;
    // A movie that loads images itself must not loop back into the movie fallback.
    if (jgraphics_image_surface_create_from_plk_movie("/nested") == nullptr) ++reentered;
    // The surface travels in the symbol field of the result atom, cast to that pointer type. Its
    // one reference passes to the caller, which is why the test destroys the surface it receives.
    rv->a_w.w_sym = reinterpret_cast<t_symbol*>(jgraphics_image_surface_create(0, 3, 2));
    return nullptr;
}
// Counts how often the reader lets go of its movie object; the test expects one call for the one
// frame it asks for.
void* movieDispose(Movie*) {
    ++disposed;
    return nullptr;
}
// Turns a function of any signature into the generic method pointer that class registration takes.
// The cast drops all type checking, so the argument types given at registration have to match the
// real parameters.
template <class F> method asMethod(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)()>(f)); }
} // namespace

TEST(JSurface, MovieObjectReadsWhatTheToolkitCannot) {
    tempFolder().getChildFile("clip.mov").replaceWithText("not a picture");
    // This check has to come before the registration below. Without the class there is no
    // fallback, so a file that is no picture gives null.
    EXPECT_EQ(jgraphics_image_surface_create_from_file("clip.mov", kTempPath), nullptr);   // no movie layer yet
    movieClass = class_new("plk.movie", asMethod(movieNew), nullptr, sizeof(Movie), nullptr, A_GIMME, 0);
    class_addmethod(movieClass, asMethod(movieFrame), "frameasjsurface", A_GIMMEBACK, 0);
    class_addmethod(movieClass, asMethod(movieDispose), "dispose", A_CANT, 0);
    class_register(gensym("box"), movieClass);
    t_jsurface* s = jgraphics_image_surface_create_from_file("clip.mov", kTempPath);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 3);
    // The movie object is disposed of once its frame has been taken, while the surface lives on.
    EXPECT_EQ(disposed, 1);
    // The nested request inside movieFrame was answered with null once, so the fallback did not
    // call itself again.
    EXPECT_EQ(reentered, 1);
    EXPECT_EQ(madeWrongly, 0) << "the movie object was made without its name and count";
    // The movie object is handed the full path, not the name and path number the caller used.
    EXPECT_EQ(juce::String(askedFor->s_name), tempFolder().getChildFile("clip.mov").getFullPathName());
    jgraphics_surface_destroy(s);
}

// Pictures under their older names: data the layer reads becomes a surface; a part of
// it is drawn where asked, the whole in the same place when no rectangles are given.
TEST(JSurface, PicturesUnderTheirOlderNames) {
    t_jsurface* red = filled(0, 4, 4, juce::Colours::red);
    juce::MemoryBlock png = pngBytes(red);
    jgraphics_surface_destroy(red);
    // A handle is a pointer to a pointer, so the bytes are copied to *pict.
    t_handle pict = sysmem_newhandle(long(png.getSize()));
    std::memcpy(*pict, png.getData(), png.getSize());
    t_jsurface* world = GWorldFromPict(pict);
    // Freed before the surface is used, which shows that the surface does not depend on the
    // handle's memory.
    sysmem_freehandle(pict);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(world), 4);

    t_jsurface* target = filled(0, 10, 10, juce::Colours::white);
    t_jgraphics* g = jgraphics_create(target);
    // The rectangles are x, y, width and height: the top left 2 by 2 pixels are stretched over 4
    // by 4 pixels from (6, 6).
    t_rect src = {0, 0, 2, 2}, dst = {6, 6, 4, 4};
    EXPECT_EQ(CopyFromGWorld(world, g, &src, &dst), 0);
    EXPECT_EQ(CopyFromGWorld(world, g, nullptr, nullptr), 0);
    // A width of 0 leaves nothing to copy, which counts as a failure and not as an empty success.
    t_rect empty = {0, 0, 0, 3};
    EXPECT_EQ(CopyFromGWorld(world, g, &empty, nullptr), -1);
    EXPECT_EQ(CopyFromGWorld(nullptr, g, nullptr, nullptr), -1);
    drawstr("nothing is drawn");
    jgraphics_destroy(g);
    struct Pixel {
        long x, y;
        double red, green;
    };
    // The first two pixels lie in the two copies, the stretched part and the whole picture at the
    // origin; the last two lie between and beside them and must stay white. Green tells the cases
    // apart, as both red and white have full red.
    for (const Pixel& p : {Pixel{8, 8, 1, 0}, Pixel{1, 1, 1, 0}, Pixel{5, 5, 1, 1}, Pixel{8, 1, 1, 1}}) {
        t_jrgba c;
        jgraphics_image_surface_get_pixel(target, p.x, p.y, &c);
        EXPECT_NEAR(c.red, p.red, 0.02) << p.x << "," << p.y;
        EXPECT_NEAR(c.green, p.green, 0.02) << p.x << "," << p.y;
    }
    jgraphics_surface_destroy(target);
    jgraphics_surface_destroy(world);

    t_handle junk = sysmem_newhandle(5);
    std::memcpy(*junk, "abcde", 5);
    // Data that is no picture gives null on this route, without a placeholder. A null handle is
    // answered the same way.
    EXPECT_EQ(GWorldFromPict(junk), nullptr);
    sysmem_freehandle(junk);
    EXPECT_EQ(GWorldFromPict(nullptr), nullptr);
}
