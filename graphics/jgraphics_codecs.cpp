// PNG and JPEG decoding and encoding with error handling that survives corrupt and
// truncated input: the decoders work on whole memory blocks and recover from every
// library error by unwinding to a known point, so bad files give no image, never a crash.
#include "graphics/jgraphics_juce.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>
#include <jpeglib.h>

namespace kelgfx {

static constexpr unsigned kMaxSide = 32768;
// 134217728 pixels: at the full side of 32768 the other side can be at most 4096. With four bytes
// a pixel that limits a decoded buffer to 512 MiB.
static constexpr double kMaxPixels = 128.0 * 1024 * 1024;

// Rejects zero sides too. The later casts of width and height to int rely on this limit.
static bool sizeAcceptable(double w, double h) { return w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels; }

// The length test comes first so that memcmp stays inside the block. The hex escape ends before
// the P, which is no hex digit.
static bool isPNG(const unsigned char* d, size_t n) { return n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0; }
static bool isJPEG(const unsigned char* d, size_t n) { return n >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff; }
static bool isGIF(const unsigned char* d, size_t n) { return n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0); }

// ---- PNG ----

static juce::Image decodePNG(const unsigned char* data, size_t size) {
    png_image img;
    // libpng requires a zeroed struct with the version set before it begins reading.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data, size)) return {};
    if (!sizeAcceptable(img.width, img.height)) {
        png_image_free(&img);
        return {};
    }
    // Must be read before the next line overwrites the format with the one wanted. libpng then
    // converts palette, grey and 16-bit files to 8-bit RGB or RGBA.
    const bool alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    img.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // Depends on the format just chosen: a row of 100 pixels takes 400 bytes as RGBA and 300 as
    // RGB.
    const size_t stride = PNG_IMAGE_ROW_STRIDE(img);
    std::vector<unsigned char> buf(PNG_IMAGE_BUFFER_SIZE(img, stride));
    if (!png_image_finish_read(&img, nullptr, buf.data(), (png_int_32)stride, nullptr)) {
        png_image_free(&img);
        return {};
    }
    const int w = (int)img.width, h = (int)img.height;
    juce::Image out(alpha ? juce::Image::ARGB : juce::Image::RGB, w, h, false, juce::SoftwareImageType());
    juce::Image::BitmapData bd(out, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y) {
        const unsigned char* src = buf.data() + (size_t)y * stride;
        for (int x = 0; x < w; ++x) {
            if (alpha) {
                auto* p = (juce::PixelARGB*)bd.getPixelPointer(x, y);
                p->setARGB(src[3], src[0], src[1], src[2]);
                // PNG keeps colours unmultiplied but JUCE's ARGB pixels are premultiplied: red 255
                // at alpha 128 becomes 128.
                p->premultiply();
                src += 4;
            } else {
                auto* p = (juce::PixelRGB*)bd.getPixelPointer(x, y);
                p->setARGB(255, src[0], src[1], src[2]);
                src += 3;
            }
        }
    }
    return out;
}

static void pngWrite(png_structp png, png_bytep d, png_size_t n) {
    static_cast<juce::MemoryBlock*>(png_get_io_ptr(png))->append(d, n);
}
static void pngFlush(png_structp) {}
// libpng doesn't allow its error handler to return, so this jumps back to the setjmp in encodePNG.
static void pngError(png_structp png, png_const_charp) { std::longjmp(*static_cast<std::jmp_buf*>(png_get_error_ptr(png)), 1); }
static void pngWarning(png_structp, png_const_charp) {}

bool encodePNG(const juce::Image& image, long dpi, juce::MemoryBlock& out) {
    out.reset();
    if (!image.isValid()) return false;
    const int w = image.getWidth(), h = image.getHeight();
    // Single-channel images also take the four-channel path, as just plain RGB goes without alpha.
    const bool alpha = image.getFormat() != juce::Image::RGB;
    const int channels = alpha ? 4 : 3;
    std::vector<unsigned char> rows((size_t)w * channels * h);
    {
        juce::Image::BitmapData bd(image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                juce::Colour c = bd.getPixelColour(x, y);   // unpremultiplied
                unsigned char* d = rows.data() + ((size_t)y * w + x) * channels;
                d[0] = c.getRed();
                d[1] = c.getGreen();
                d[2] = c.getBlue();
                if (alpha) d[3] = c.getAlpha();
            }
    }
    std::jmp_buf jb;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &jb, pngError, pngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Built before setjmp, because a jump must not skip the destructor of a vector created after
    // it.
    std::vector<png_bytep> rowptrs((size_t)h);
    for (int y = 0; y < h; ++y) rowptrs[(size_t)y] = rows.data() + (size_t)y * w * channels;
    // Reached a second time, with 1, when pngError jumps. Emptying out then discards the part of
    // the file already appended.
    if (setjmp(jb)) {
        png_destroy_write_struct(&png, &info);
        out.reset();
        return false;
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (dpi > 0) {
        // PNG stores pixels per metre: 72 dpi gives 2834.6, rounded to 2835. With dpi of 0 or less
        // no resolution is written.
        const auto ppm = (png_uint_32)(dpi / 0.0254 + 0.5);
        png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    png_write_image(png, rowptrs.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- JPEG ----

namespace {
// mgr has to stay the first member, since jpegErrorExit casts the library's pointer to it back to
// the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jb;
};
void jpegErrorExit(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jb, 1); }
void jpegOutput(j_common_ptr) {}
} // namespace

static juce::Image decodeJPEG(const unsigned char* data, size_t size) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.output_message = jpegOutput;
    // Everything the unwinding path touches lives outside the setjmp frame's locals.
    std::vector<unsigned char> pixels;
    juce::Image out;
    // Set before the first call that can fail, so library errors from here on end in this branch
    // and give an empty image.
    if (setjmp(err.jb)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, (unsigned long)size);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || !sizeAcceptable(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    // libjpeg can turn YCCK into CMYK but neither into RGB, so these files are read as CMYK and
    // converted by hand below.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const int w = (int)cinfo.output_width, h = (int)cinfo.output_height, comps = cinfo.output_components;
    // The buffer size and pixel steps below depend on this component count.
    if ((cmyk && comps != 4) || (!cmyk && comps != 3)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    pixels.resize((size_t)w * comps * h);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + (size_t)cinfo.output_scanline * w * comps;
        // Without the break, a call that delivers no row would leave output_scanline unchanged and
        // the loop endless.
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    }
    // Noted before the decompressor is destroyed. The warning count tested below also catches
    // damaged data that still yielded every row.
    const bool complete = cinfo.output_scanline == cinfo.output_height;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // A stream that ended early is padded by the library with grey; it is not the picture.
    if (!complete || err.mgr.num_warnings > 0) return {};
    out = juce::Image(juce::Image::RGB, w, h, false, juce::SoftwareImageType());
    juce::Image::BitmapData bd(out, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* s = pixels.data() + ((size_t)y * w + x) * comps;
            auto* p = (juce::PixelRGB*)bd.getPixelPointer(x, y);
            if (cmyk) {
                // Adobe writes inverted CMYK.
                const unsigned k = s[3];
                // Inverted inks act like light, so each one is scaled by inverted black: 200 with
                // k 128 gives 200 * 128 / 255 = 100.
                p->setARGB(255, (juce::uint8)(s[0] * k / 255), (juce::uint8)(s[1] * k / 255), (juce::uint8)(s[2] * k / 255));
            } else {
                p->setARGB(255, s[0], s[1], s[2]);
            }
        }
    return out;
}

namespace {
// mgr comes first because the callbacks cast c->dest back to this struct.
struct JpegDest {
    jpeg_destination_mgr mgr;
    juce::MemoryBlock* out;
    unsigned char buf[16384];
};
void destInit(j_compress_ptr c) {
    auto* d = reinterpret_cast<JpegDest*>(c->dest);
    d->mgr.next_output_byte = d->buf;
    d->mgr.free_in_buffer = sizeof d->buf;
}
// libjpeg calls this when the buffer is full and expects all of it to be written, whatever
// free_in_buffer says. TRUE tells it to go on.
boolean destEmpty(j_compress_ptr c) {
    auto* d = reinterpret_cast<JpegDest*>(c->dest);
    d->out->append(d->buf, sizeof d->buf);
    d->mgr.next_output_byte = d->buf;
    d->mgr.free_in_buffer = sizeof d->buf;
    return TRUE;
}
void destTerm(j_compress_ptr c) {
    auto* d = reinterpret_cast<JpegDest*>(c->dest);
    // Writes just the filled part: with 16000 of 16384 bytes free, 384 are appended.
    d->out->append(d->buf, sizeof d->buf - d->mgr.free_in_buffer);
}
} // namespace

bool encodeJPEG(const juce::Image& image, juce::MemoryBlock& out) {
    out.reset();
    if (!image.isValid()) return false;
    // Alpha is dropped: the picture is written as it looks over black.
    juce::Image rgb = image.getFormat() == juce::Image::RGB ? image : image.convertedToFormat(juce::Image::RGB);
    const int w = rgb.getWidth(), h = rgb.getHeight();
    std::vector<unsigned char> rows((size_t)w * 3 * h);
    {
        juce::Image::BitmapData bd(rgb, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto* p = (const juce::PixelRGB*)bd.getPixelPointer(x, y);
                unsigned char* d = rows.data() + ((size_t)y * w + x) * 3;
                d[0] = p->getRed();
                d[1] = p->getGreen();
                d[2] = p->getBlue();
            }
    }
    jpeg_compress_struct cinfo;
    JpegError err;
    JpegDest dest;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.output_message = jpegOutput;
    // destEmpty may have appended whole buffers before the error, so out is emptied again.
    if (setjmp(err.jb)) {
        jpeg_destroy_compress(&cinfo);
        out.reset();
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest.out = &out;
    dest.mgr.init_destination = destInit;
    dest.mgr.empty_output_buffer = destEmpty;
    dest.mgr.term_destination = destTerm;
    // Must be in place before jpeg_start_compress, which calls destInit.
    cinfo.dest = &dest.mgr;
    cinfo.image_width = (JDIMENSION)w;
    cinfo.image_height = (JDIMENSION)h;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space set beforehand, and resets the quality, so jpeg_set_quality has to
    // follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = rows.data() + (size_t)cinfo.next_scanline * w * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Calls destTerm, which appends the last bytes; destroying the compressor without it would cut
    // off the file.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// ---- any image ----

juce::Image decodeImage(const void* data, size_t size, bool* claimed) {
    auto* d = static_cast<const unsigned char*>(data);
    // Set to true once a signature matches, even if decoding then fails, so a caller can tell a
    // broken picture from an unknown format.
    if (claimed) *claimed = false;
    if (!d || size == 0) return {};
    if (isPNG(d, size)) {
        if (claimed) *claimed = true;
        return decodePNG(d, size);
    }
    if (isJPEG(d, size)) {
        if (claimed) *claimed = true;
        return decodeJPEG(d, size);
    }
    if (isGIF(d, size)) {
        if (claimed) *claimed = true;
        // false makes the stream read the caller's block without copying, so the block must last
        // until decoding ends.
        juce::MemoryInputStream in(data, size, false);
        juce::GIFImageFormat gif;
        return gif.decodeImage(in);
    }
    return {};
}

// Drawn once, on first use. Copies of a juce::Image share their pixels, so painting into one would
// change the placeholder for later callers; duplicate it first.
const juce::Image& placeholderImage() {
    // 512 by 512 with alpha: a grey frame crossed from corner to corner on a clear ground.
    static const juce::Image image = [] {
        juce::Image im(juce::Image::ARGB, 512, 512, true, juce::SoftwareImageType());
        juce::Graphics g(im);
        g.setColour(juce::Colour(0xc0808080));
        g.drawRect(0, 0, 512, 512, 16);
        g.drawLine(0, 0, 512, 512, 16);
        g.drawLine(512, 0, 0, 512, 16);
        return im;
    }();
    return image;
}

} // namespace kelgfx
