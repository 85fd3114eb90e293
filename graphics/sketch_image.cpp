// The image buffer object. Its pixels are kept straight (colours as given, not
// premultiplied) in a buffer of its own, so the byte algebra of its messages is exact;
// the surface it hands out is refreshed, premultiplied, from that buffer when asked for.
#include "graphics/kel_sketch_image.h"
#include "graphics/drawing_args.h"
#include "graphics/jgraphics_juce.h"
#include "graphics/kel_bitwrap.h"
#include "data/atomarray.h"
#include "kernel/kel_hooks.h"
#include "kernel/kel_plk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace kelgfx;

// px is the master copy and surface a rendering of it. Each pixel is stored as blue, green, red,
// alpha, and rows follow each other without padding. px is a pointer because object_alloc runs no
// C++ constructor: sketch_image_new creates the vector and sketch_image_free deletes it.
struct _sketch_image {
    t_object ob;
    void* obex;
    // height must directly follow width with the same type: the "size" attribute is registered as
    // an array of two longs starting at this offset.
    t_atom_long width;
    t_atom_long height;
    t_jsurface* surface;
    std::vector<uint8_t>* px;   // width * height * 4 straight bytes; empty without pixels
    // True while px holds changes that the surface has not received. Code that writes to px must
    // set it, or sketch_image_getsurface hands out the old picture.
    bool dirty;
};

namespace {

t_class* s_class = nullptr;

t_symbol* S(const char* s) { return gensym(s); }

// Truncates rather than rounds, so 0.5 becomes 127. The negated test also turns NaN into 0.
uint8_t toByte(double v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return (uint8_t)(v * 255);
}

// Byte position of a channel in a pixel, or -1.
int channelOf(t_symbol* name) {
    if (name == S("red")) return 2;
    if (name == S("green")) return 1;
    if (name == S("blue")) return 0;
    if (name == S("alpha")) return 3;
    return -1;
}

bool hasPixels(const t_sketch_image* x) { return x->px && !x->px->empty(); }
// No range check: callers must have tested hasPixels and the coordinates. The offset is computed
// in size_t so that large images do not overflow a 32-bit long.
uint8_t* pixelAt(t_sketch_image* x, long px, long py) { return x->px->data() + ((size_t)py * (size_t)x->width + (size_t)px) * 4; }

// Leaves width and height as they were but hasPixels false, which is the state most messages test
// for before they touch the buffer. shrink_to_fit asks for the memory back, as clear alone keeps
// it.
void dropPixels(t_sketch_image* x) {
    jgraphics_surface_destroy(x->surface);
    x->surface = nullptr;
    x->px->clear();
    x->px->shrink_to_fit();
}

// A new surface and opaque black pixels of the current size; nothing when the size is refused.
bool sketch_image_rebuild(t_sketch_image* x) {
    // The old image goes before the new one is requested, so a refusal leaves the object empty.
    // Use replace where the old picture should survive.
    dropPixels(x);
    if (x->width < 1) x->width = 1;
    if (x->height < 1) x->height = 1;
    x->surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, (long)x->width, (long)x->height);
    if (!x->surface) {
        error("sketch_image: could not create image");
        return false;
    }
    x->px->resize((size_t)x->width * (size_t)x->height * 4);
    for (size_t i = 0; i < x->px->size(); i += 4) {
        (*x->px)[i] = (*x->px)[i + 1] = (*x->px)[i + 2] = 0;
        (*x->px)[i + 3] = 255;
    }
    // The new surface has not seen the black pixels yet.
    x->dirty = true;
    return true;
}

// Replaces the pixels with a buffer of another size; the old image stays when refused.
bool replace(t_sketch_image* x, long w, long h, std::vector<uint8_t>&& pixels) {
    // Created before anything is given up, so a refusal returns with size, pixels and surface
    // untouched. The caller's buffer must hold exactly w * h * 4 bytes.
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h);
    if (!s) {
        error("sketch_image: could not create image");
        return false;
    }
    jgraphics_surface_destroy(x->surface);
    x->surface = s;
    x->width = w;
    x->height = h;
    *x->px = std::move(pixels);
    x->dirty = true;
    return true;
}

// The straight colour of a premultiplied pixel, as the drawing layer's copies are read.
inline uint8_t unpremultiply(uint8_t c, uint8_t a) {
    // Alpha 0 would divide by zero, and at 255 the stored colour is already the straight one.
    if (a == 0 || a == 255) return c;
    // Fixed-point division with 8 fraction bits: colour 64 at alpha 128 gives 512 * 64 = 32768,
    // which shifts down to 128. A colour above its alpha would exceed a byte, as 200 at alpha 100
    // gives 131000, and is held at 255.
    const unsigned v = (65536u / a) * c;
    return v > 65535 ? 255 : (uint8_t)(v >> 8);
}

// Takes a surface's size and pixels; false when it has no readable 4-byte pixels.
bool fromSurface(t_sketch_image* x, t_jsurface* s) {
    const long w = jgraphics_image_surface_get_width(s), h = jgraphics_image_surface_get_height(s);
    if (!s || w < 1 || h < 1) return false;
    long stride = 0, pstride = 0;
    const unsigned char* data = jgraphics_image_surface_lockpixels_readonly(s, 0, 0, w, h, &stride, &pstride);
    if (!data) return false;
    bool ok = pstride == 4;
    if (ok) {
        x->width = w;
        x->height = h;
        // This destroys the object's present surface, so s must be a different one; its pixels are
        // still locked and read below.
        ok = sketch_image_rebuild(x);
    }
    if (ok) {
        for (long y = 0; y < h; ++y) {
            // A surface row may be longer than w * 4 bytes, so rows are found by stride, while the
            // buffer's own rows are packed.
            const unsigned char* row = data + y * stride;
            uint8_t* out = pixelAt(x, 0, y);
            for (long i = 0; i < w; ++i) {
                const uint8_t a = row[i * 4 + 3];
                for (int c = 0; c < 3; ++c) out[i * 4 + c] = unpremultiply(row[i * 4 + c], a);
                out[i * 4 + 3] = a;
            }
        }
    }
    // Reached on every path once the lock has succeeded, including a refused rebuild.
    jgraphics_image_surface_unlockpixels_readonly(s, data);
    return ok;
}

void writeSurface(t_sketch_image* x) {
    // Nothing is converted unless a pixel changed since the last call, so asking for the surface
    // repeatedly costs little.
    if (!x->dirty || !x->surface || !hasPixels(x)) return;
    long stride = 0, pstride = 0;
    unsigned char* data = jgraphics_image_surface_lockpixels(x->surface, 0, 0, (long)x->width, (long)x->height, &stride, &pstride);
    if (!data) return;
    if (pstride == 4) {
        for (long y = 0; y < (long)x->height; ++y) {
            const uint8_t* in = pixelAt(x, 0, y);
            unsigned char* row = data + y * stride;
            for (long i = 0; i < (long)x->width; ++i) {
                const unsigned a = in[i * 4 + 3];
                // Adding 127 rounds the division to nearest: colour 200 at alpha 150 gives 30000 /
                // 255 = 117.6, stored as 118. The largest result is 255, so the cast loses
                // nothing.
                for (int c = 0; c < 3; ++c) row[i * 4 + c] = (unsigned char)((in[i * 4 + c] * a + 127) / 255);
                row[i * 4 + 3] = (unsigned char)a;
            }
        }
        // Cleared only after a real copy. If the lock fails or the pixels are not 4 bytes wide,
        // the flag stays set and the next request tries again.
        x->dirty = false;
    }
    jgraphics_image_surface_unlockpixels(x->surface, data);
}

// Reads a located file; a positive path id is read from a temporary copy.
t_kel_err sketch_image_from_file(t_sketch_image* x, const char* file, short path) {
    TempCopy temp(file, path, "jgraphics_image_surface_create_from_file");
    if (temp.failed) {
        dropPixels(x);
        return KEL_ERR_GENERIC;
    }
    // Decoded from the bytes, so a damaged file gives no pixels rather than a stand-in picture.
    t_jsurface* s = nullptr;
    juce::String full;
    if (resolvePath(file, path, true, full)) {
        juce::File f(full);
        juce::MemoryBlock data;
        // The size is tested before loading, so a file above 1 GiB is never read into memory.
        if (f.getSize() <= ((juce::int64)1 << 30) && f.loadFileAsData(data) && data.getSize() > 0)
            s = jgraphics_image_surface_create_from_filedata(data.getData(), (unsigned long)data.getSize());
    }
    const bool ok = s && fromSurface(x, s);
    jgraphics_surface_destroy(s);
    // fromSurface can fail before it touches the object, so the old pixels are dropped here: any
    // failed read leaves the image empty.
    if (!ok) dropPixels(x);
    return ok ? KEL_ERR_NONE : KEL_ERR_GENERIC;
}

// A missing name or an unfound file also empties the image; width and height keep their values.
t_kel_err sketch_image_fromfile(t_sketch_image* x, t_symbol* name) {
    short path = 0;
    if (!name || !locateFile(name->s_name, &path)) {
        error("sketch_image: can't find file %s", name ? name->s_name : "");
        dropPixels(x);
        return KEL_ERR_GENERIC;
    }
    return sketch_image_from_file(x, name->s_name, path);
}

// Pixels of a source object as straight bytes: an image buffer read in place, a drawing's
// or a sketch's surface copied. Opaque sources (sketches) carry no alpha of their own.
struct Source {
    // Points either into another object's buffer or into own below. It is valid only while that
    // buffer is neither resized nor freed, and copying a Source would leave the copy pointing at
    // the first one's vector.
    const uint8_t* px = nullptr;
    long w = 0, h = 0;
    bool opaque = false;
    std::vector<uint8_t> own;
};

// With halve set, each 2 by 2 block becomes one pixel, so 640 by 480 turns into 320 by 240; an odd
// last row or column is left out.
bool copySurface(Source& out, t_jsurface* s, bool premultiplied, bool halve) {
    const long w = jgraphics_image_surface_get_width(s), h = jgraphics_image_surface_get_height(s);
    if (!s || w < 1 || h < 1) return false;
    long stride = 0, pstride = 0;
    const unsigned char* data = jgraphics_image_surface_lockpixels_readonly(s, 0, 0, w, h, &stride, &pstride);
    if (!data) return false;
    // A surface one pixel wide or high has no full block to average and is refused.
    const bool ok = pstride == 4 && (!halve || (w >= 2 && h >= 2));
    if (ok) {
        const long ow = halve ? w / 2 : w, oh = halve ? h / 2 : h;
        out.own.assign((size_t)ow * (size_t)oh * 4, 0);
        for (long y = 0; y < oh; ++y)
            for (long i = 0; i < ow; ++i) {
                uint8_t* o = out.own.data() + ((size_t)y * (size_t)ow + (size_t)i) * 4;
                for (int c = 0; c < 4; ++c) {
                    unsigned v;
                    if (halve) {
                        const unsigned char* a = data + 2 * y * stride + 2 * i * 4 + c;
                        // The four bytes are the same channel of the pixel, its right neighbour,
                        // and the two below them. The mean is truncated: 10, 11, 11, 11 gives 43 /
                        // 4 = 10.
                        v = (a[0] + a[4] + a[stride] + a[stride + 4]) / 4;
                    } else {
                        v = data[y * stride + i * 4 + c];
                    }
                    o[c] = (uint8_t)v;
                }
                // Runs after all four channels are in place, because it needs the finished alpha
                // in o[3].
                if (premultiplied)
                    for (int c = 0; c < 3; ++c) o[c] = unpremultiply(o[c], o[3]);
            }
        out.px = out.own.data();
        out.w = ow;
        out.h = oh;
    }
    jgraphics_image_surface_unlockpixels_readonly(s, data);
    return ok;
}

bool sourceOf(t_object* o, Source& out) {
    if (!o) return false;
    if (object_classname_compare(o, S("sketch_image"))) {
        auto* src = (t_sketch_image*)o;
        if (!hasPixels(src)) return false;
        // Read in place without a copy, so the pointer must be used before the source object
        // changes its pixels.
        out.px = src->px->data();
        out.w = (long)src->width;
        out.h = (long)src->height;
        return true;
    }
    if (object_classname_compare(o, S("sketch"))) {
        auto* s = (t_jsurface*)object_method(o, S("getsurface"));
        out.opaque = true;
        // A sketch with fsaa on is averaged down by half in each direction. The alpha bytes are
        // copied too, but opaque tells the copy and blend code not to use them.
        return s && copySurface(out, s, false, object_attr_getlong(o, S("fsaa")) != 0);
    }
    return false;
}

void* sketch_image_new_imp(t_symbol* s, long ac, t_atom* av) { return sketch_image_new(s, ac, av); }

// Setter of the "size" attribute. One number makes a square, and sizes below 1 become 1. The old
// picture is not scaled: the rebuild replaces it with opaque black.
t_kel_err sketch_image_size(t_sketch_image* x, void*, long ac, t_atom* av) {
    if (ac < 1 || !av || !isNumber(av)) return KEL_ERR_GENERIC;
    x->width = std::max(1L, longArg(ac, av, 0, 1));
    x->height = ac > 1 && isNumber(av + 1) ? std::max(1L, longArg(ac, av, 1, 1)) : x->width;
    sketch_image_rebuild(x);
    return KEL_ERR_NONE;
}

t_kel_err sketch_image_fromobject(t_sketch_image* x, t_object* o) {
    bool ok = false;
    if (object_classname_compare(o, S("sketch_image"))) {
        auto* src = (t_sketch_image*)o;
        // The object itself, or an image without pixels, counts as a failure and ends in the black
        // picture below.
        if (src != x && hasPixels(src)) {
            x->width = src->width;
            x->height = src->height;
            std::vector<uint8_t> copy = *src->px;
            ok = sketch_image_rebuild(x);
            // Replaces the black pixels just made. Both buffers have the same length because the
            // size was taken over first, and the rebuild has already marked the surface as stale.
            if (ok) *x->px = std::move(copy);
        }
    } else if (object_classname_compare(o, S("mgraphics")) || object_classname_compare(o, S("mgraphics_pattern"))) {
        auto* s = (t_jsurface*)object_method(o, S("get_surface_private"));
        ok = s && fromSurface(x, s);
    } else if (object_classname_compare(o, S("sketch"))) {
        Source src;
        ok = sourceOf(o, src);
        if (ok) {
            x->width = src.w;
            x->height = src.h;
            ok = sketch_image_rebuild(x);
            if (ok) *x->px = std::move(src.own);
        }
    }
    if (!ok) {
        // A failed object source leaves an opaque black image of the current size, unlike a failed
        // file read, which leaves no pixels.
        sketch_image_rebuild(x);
        return KEL_ERR_GENERIC;
    }
    return KEL_ERR_NONE;
}

} // namespace

extern "C" {

KEL_API long sketch_image_width(t_sketch_image* x) { return x ? (long)x->width : 0; }
KEL_API long sketch_image_height(t_sketch_image* x) { return x ? (long)x->height : 0; }
// The pointer is lent, not given: any message that resizes or replaces the pixels ends its life.
KEL_API const unsigned char* sketch_image_pixels(t_sketch_image* x) { return x && hasPixels(x) ? x->px->data() : nullptr; }

KEL_API t_sketch_image* sketch_image_new(t_symbol*, long ac, t_atom* av) {
    // Covers an object made before the kernel's hook has registered the class.
    if (!s_class) sketch_image_init();
    auto* x = (t_sketch_image*)object_alloc(s_class);
    if (!x) return nullptr;
    x->width = x->height = 32;
    x->surface = nullptr;
    x->px = new std::vector<uint8_t>;
    x->dirty = true;
    // The first atom decides: an object or symbol is a source to load, anything else is read as a
    // size.
    const bool source = ac > 0 && av && (av[0].a_type == A_OBJ || av[0].a_type == A_SYM);
    if (!source) {
        if (ac > 0 && av) {
            x->width = std::max(1L, longArg(ac, av, 0, 32));
            // The height defaults to the width, so a single number gives a square.
            x->height = std::max(1L, longArg(ac, av, 1, (double)x->width));
        }
        sketch_image_rebuild(x);
        return x;
    }
    // Sizes after a source are a fallback: a successful load overwrites them, while a failed
    // object load makes its black picture with them.
    if (ac > 1) {
        x->width = std::max(1L, longArg(ac, av, 1, 32));
        x->height = std::max(1L, longArg(ac, av, 2, (double)x->width));
    }
    if (av[0].a_type == A_OBJ) sketch_image_fromobject(x, (t_object*)av[0].a_w.w_obj);
    else sketch_image_fromfile(x, av[0].a_w.w_sym);
    return x;
}

KEL_API void sketch_image_free(t_sketch_image* x) {
    if (!x) return;
    jgraphics_surface_destroy(x->surface);
    x->surface = nullptr;
    delete x->px;
    x->px = nullptr;
}

KEL_API t_kel_err sketch_image_read(t_sketch_image* x, t_symbol*, long ac, t_atom* av) {
    return sketch_image_fromfile(x, symArg(ac, av, 0, nullptr));
}

KEL_API t_kel_err sketch_image_setpixel(t_sketch_image* x, t_symbol*, long ac, t_atom* av) {
    const double fx = numArg(ac, av, 0, -1), fy = numArg(ac, av, 1, -1);
    // The tests work on the doubles before any cast, so huge values are refused instead of
    // overflowing, and the negated forms catch NaN. Missing coordinates default to -1 and are
    // refused too. The call then does nothing and reports no error.
    if (!hasPixels(x) || !(fx >= 0) || !(fy >= 0) || fx >= (double)x->width || fy >= (double)x->height) return KEL_ERR_NONE;
    uint8_t* p = pixelAt(x, (long)fx, (long)fy);
    // Arguments come as red, green, blue, alpha but are stored from blue upwards; alpha defaults
    // to opaque.
    p[2] = toByte(numArg(ac, av, 2, 0));
    p[1] = toByte(numArg(ac, av, 3, 0));
    p[0] = toByte(numArg(ac, av, 4, 0));
    p[3] = toByte(numArg(ac, av, 5, 1));
    x->dirty = true;
    return KEL_ERR_NONE;
}

KEL_API t_kel_err sketch_image_getpixel(t_sketch_image* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    const double fx = numArg(ac, av, 0, -1), fy = numArg(ac, av, 1, -1);
    // The answer for a position outside the image, or for an image without pixels, is opaque
    // black.
    double rgba[4] = {0, 0, 0, 1};
    if (hasPixels(x) && fx >= 0 && fy >= 0 && fx < (double)x->width && fy < (double)x->height) {
        const uint8_t* p = pixelAt(x, (long)fx, (long)fy);
        rgba[0] = p[2] / 255.0;
        rgba[1] = p[1] / 255.0;
        rgba[2] = p[0] / 255.0;
        rgba[3] = p[3] / 255.0;
    }
    if (rv) {
        t_atom out[4];
        for (int i = 0; i < 4; ++i) atom_setfloat(&out[i], rgba[i]);
        // The result is a new atomarray, handed over through rv. Values are bytes divided by 255,
        // so a pixel set to 0.5 reads back as 127 / 255, about 0.498.
        atom_setobj(rv, atomarray_new(4, out));
    }
    return KEL_ERR_NONE;
}

KEL_API t_kel_err sketch_image_clear(t_sketch_image* x, t_symbol*, long ac, t_atom* av) {
    if (!hasPixels(x)) return KEL_ERR_NONE;
    // Built in the buffer's byte order, which is why arguments 2, 1, 0 come first; each pixel can
    // then be stamped with one 4-byte copy.
    const uint8_t v[4] = {toByte(numArg(ac, av, 2, 0)), toByte(numArg(ac, av, 1, 0)), toByte(numArg(ac, av, 0, 0)),
                          toByte(numArg(ac, av, 3, 1))};
    for (size_t i = 0; i < x->px->size(); i += 4) std::memcpy(x->px->data() + i, v, 4);
    x->dirty = true;
    return KEL_ERR_NONE;
}

KEL_API t_kel_err sketch_image_clearchannel(t_sketch_image* x, t_symbol*, long ac, t_atom* av) {
    const int ch = channelOf(symArg(ac, av, 0, S("red")));
    if (ch < 0 || !hasPixels(x)) return KEL_ERR_GENERIC;
    const uint8_t v = toByte(numArg(ac, av, 1, 1));
    // Starts at the channel's byte and steps a whole pixel, leaving the other three channels
    // alone.
    for (size_t i = (size_t)ch; i < x->px->size(); i += 4) (*x->px)[i] = v;
    x->dirty = true;
    return KEL_ERR_NONE;
}

// Sets alpha by each pixel's distance from a key colour. Up to the tolerance it gets the inner
// alpha, beyond tolerance plus fade the outer alpha, and in between a linear mix. The colours
// themselves stay unchanged.
KEL_API t_kel_err sketch_image_alphachroma(t_sketch_image* x, t_symbol*, long ac, t_atom* av) {
    if (!hasPixels(x)) return KEL_ERR_NONE;
    const int kr = toByte(numArg(ac, av, 0, 0)), kg = toByte(numArg(ac, av, 1, 0)), kb = toByte(numArg(ac, av, 2, 0));
    const long u = toLong(std::fabs(numArg(ac, av, 3, 0)) * 256), v = toLong(std::fabs(numArg(ac, av, 4, 0)) * 256);
    const long inner = toByte(numArg(ac, av, 5, 0)), outer = toByte(numArg(ac, av, 6, 1));
    for (size_t i = 0; i < x->px->size(); i += 4) {
        uint8_t* p = x->px->data() + i;
        // The sum of three byte differences, so it runs from 0 to 765, whereas a tolerance of 1
        // equals 256.
        const long d = std::abs(p[2] - kr) + std::abs(p[1] - kg) + std::abs(p[0] - kb);
        long a;
        // With tolerance 0.125 and fade 0.25, u is 32 and v is 64. A distance of 64 gives (32 *
        // 256) / 64 = 128, and with alphas 0 and 255 the result is 255 * 128 / 256 = 127. When v
        // is 0, one of the first two cases always applies, so the division is never reached with
        // zero.
        if (d <= u) a = inner;
        else if (d >= u + v) a = outer;
        else a = inner + ((outer - inner) * (((d - u) * 256) / v)) / 256;
        p[3] = (uint8_t)a;
    }
    x->dirty = true;
    return KEL_ERR_NONE;
}

// The rectangle copy or blend once the arguments are read; factor is the blend weight
// (by 256, or by 255 for opaque sources), or 0 for a plain copy.
static void sketch_image_docopypixels(t_sketch_image* x, const Source& src, long dx, long dy, long sx, long sy, long w, long h,
                                      bool blend, long factor) {
    // A width or height below 1 means the whole source, which is also what missing arguments give.
    if (w < 1) w = src.w;
    if (h < 1) h = src.h;
    sx = std::max(0L, sx);
    sy = std::max(0L, sy);
    // A start left of the image cuts off the part that would fall outside and moves the source
    // start along with it: dx -10 with w 50 and sx 0 becomes dx 0, w 40, sx 10. The vertical case
    // below does the same.
    if (dx < 0) {
        w += dx;
        sx -= dx;
        dx = 0;
    }
    if (dy < 0) {
        h += dy;
        sy -= dy;
        dy = 0;
    }
    if (sx >= src.w || sy >= src.h || dx >= (long)x->width || dy >= (long)x->height) return;
    // Needs the corrected starts from above. Afterwards the rectangle lies within both images,
    // which is what the unchecked pointers in the loop rely on.
    w = std::min({w, src.w - sx, (long)x->width - dx});
    h = std::min({h, src.h - sy, (long)x->height - dy});
    if (w <= 0 || h <= 0) return;
    for (long y = 0; y < h; ++y) {
        const uint8_t* sp = src.px + ((size_t)(sy + y) * (size_t)src.w + (size_t)sx) * 4;
        uint8_t* dp = pixelAt(x, dx, dy + y);
        for (long i = 0; i < w; ++i, sp += 4, dp += 4) {
            if (!blend) {
                std::memcpy(dp, sp, 3);
                dp[3] = src.opaque ? 255 : sp[3];
                continue;
            }
            // For sources with alpha the weight is scaled per pixel: factor 128 with alpha 255
            // gives 127.
            long q = src.opaque ? factor : factor * sp[3] / 256;
            // Full weight comes out as 255, which would leave 1/256 of the old colour. Raising it
            // to 256 makes an opaque blend at amount 1 reproduce the source exactly.
            if (q == 255) q = 256;
            // Only the colours are mixed; the destination keeps its alpha, unlike in the plain
            // copy above.
            for (int c = 0; c < 3; ++c) dp[c] = (uint8_t)((q * sp[c] + (256 - q) * dp[c]) / 256);
        }
    }
    x->dirty = true;
}

KEL_API t_kel_err sketch_image_copypixels(t_sketch_image* x, t_symbol* s, long ac, t_atom* av) {
    Source src;
    if (!hasPixels(x) || !sourceOf(objArg(ac, av, 0), src)) return KEL_ERR_NONE;
    // Both messages share this function and are told apart by the symbol they were sent with. For
    // a blend the amount sits in argument 1, pushing the rectangle one place along. The rectangle
    // is read as destination x and y, source x and y, then width and height.
    const bool blend = s == S("blendpixels");
    const long o = blend ? 2 : 1;   // where the rectangle's arguments start
    const double amount = std::clamp(numArg(ac, av, 1, 1), 0.0, 1.0);
    sketch_image_docopypixels(x, src, longArg(ac, av, o, 0), longArg(ac, av, o + 1, 0), longArg(ac, av, o + 2, 0),
                              longArg(ac, av, o + 3, 0), longArg(ac, av, o + 4, 0), longArg(ac, av, o + 5, 0), blend,
                              blend ? (long)(amount * (src.opaque ? 255 : 256)) : 0);
    return KEL_ERR_NONE;
}

// Over the rows and columns both images share; g is the blend weight by 256.
static void sketch_image_docopychannel(t_sketch_image* x, const Source& src, int sc, int dc, bool invert, bool blend, long g) {
    // Both images are lined up at their top left corner; pixels outside the shared area keep their
    // values.
    const long w = std::min((long)x->width, src.w), h = std::min((long)x->height, src.h);
    for (long y = 0; y < h; ++y) {
        const uint8_t* sp = src.px + (size_t)y * (size_t)src.w * 4;
        uint8_t* dp = pixelAt(x, 0, y);
        for (long i = 0; i < w; ++i) {
            long v = sp[i * 4 + sc];
            if (invert) v = 255 - v;
            // Amounts outside 0 ... 1 still give bytes: the result is limited, not wrapped.
            if (blend) v = std::clamp((g * v + (256 - g) * dp[i * 4 + dc]) / 256, 0L, 255L);
            dp[i * 4 + dc] = (uint8_t)v;
        }
    }
    x->dirty = true;
}

KEL_API t_kel_err sketch_image_copychannel(t_sketch_image* x, t_symbol* s, long ac, t_atom* av) {
    const bool blend = s == S("blendchannel");
    const long o = blend ? 2 : 1;
    const int sc = channelOf(symArg(ac, av, o, S("red"))), dc = channelOf(symArg(ac, av, o + 1, S("red")));
    Source src;
    // The names are checked before sourceOf, which may have to copy a whole surface.
    if (sc < 0 || dc < 0 || !hasPixels(x) || !sourceOf(objArg(ac, av, 0), src)) return KEL_ERR_GENERIC;
    // Amounts outside 0 to 1 are let through on purpose: amount 2 with source 200 over 100 gives 2
    // * 200 - 100 = 300, which is then limited to 255. The clamp only bounds the weight before its
    // conversion.
    const long g = toLong(std::clamp(numArg(ac, av, 1, 1), -1e6, 1e6) * 256);
    sketch_image_docopychannel(x, src, sc, dc, numArg(ac, av, o + 2, 0) != 0, blend, g);
    return KEL_ERR_NONE;
}

static void sketch_image_doflip(t_sketch_image* x, bool horizontal, bool vertical) {
    const long w = (long)x->width, h = (long)x->height;
    if (horizontal)
        for (long y = 0; y < h; ++y) {
            uint32_t* row = (uint32_t*)pixelAt(x, 0, y);
            // Whole pixels are swapped as 32-bit values, so the channel order is kept. With an odd
            // width such as 5, columns 0 and 4 and columns 1 and 3 trade places and the middle one
            // stays.
            for (long j = 0; j < w / 2; ++j) std::swap(row[j], row[w - 1 - j]);
        }
    if (vertical)
        for (long y = 0; y < h / 2; ++y) std::swap_ranges(pixelAt(x, 0, y), pixelAt(x, 0, y) + w * 4, pixelAt(x, 0, h - 1 - y));
    x->dirty = true;
}

KEL_API t_kel_err sketch_image_flip(t_sketch_image* x, t_symbol*, long ac, t_atom* av) {
    if (!hasPixels(x)) return KEL_ERR_GENERIC;
    // Both directions default to on, so "flip" without arguments turns the picture by 180 degrees.
    sketch_image_doflip(x, numArg(ac, av, 0, 1) != 0, numArg(ac, av, 1, 1) != 0);
    return KEL_ERR_NONE;
}

static void sketch_image_doadjustchannel(t_sketch_image* x, int ch, double scale, double offset) {
    // The scale counts in 256ths but the offset in byte steps, so scale -1 with offset 1 inverts a
    // channel: 200 becomes 255 - 200 = 55. Results outside a byte are limited, not wrapped.
    const long f = toLong(std::clamp(scale, -1e6, 1e6) * 256), e = toLong(std::clamp(offset, -1e6, 1e6) * 255);
    for (size_t i = (size_t)ch; i < x->px->size(); i += 4) (*x->px)[i] = (uint8_t)std::clamp(e + (f * (*x->px)[i]) / 256, 0L, 255L);
    x->dirty = true;
}

KEL_API t_kel_err sketch_image_adjustchannel(t_sketch_image* x, t_symbol*, long ac, t_atom* av) {
    const int ch = channelOf(symArg(ac, av, 0, S("red")));
    if (ch < 0 || !hasPixels(x)) return KEL_ERR_GENERIC;
    sketch_image_doadjustchannel(x, ch, numArg(ac, av, 1, 1), numArg(ac, av, 2, 0));
    return KEL_ERR_NONE;
}

KEL_API t_kel_err sketch_image_swapxy(t_sketch_image* x, t_symbol*, long, t_atom*) {
    if (!hasPixels(x)) return KEL_ERR_NONE;
    const long w = (long)x->width, h = (long)x->height;
    // A separate buffer is needed because the row length changes from w to h, so writing in place
    // would overwrite pixels not yet moved. Pixel (i, j) lands in row i, column j.
    std::vector<uint8_t> t(x->px->size());
    for (long i = 0; i < w; ++i)
        for (long j = 0; j < h; ++j) std::memcpy(t.data() + ((size_t)i * (size_t)h + (size_t)j) * 4, pixelAt(x, i, j), 4);
    // Width and height trade places here. If the surface is refused, the picture stays as it was.
    replace(x, h, w, std::move(t));
    return KEL_ERR_NONE;
}

KEL_API t_kel_err sketch_image_scale(t_sketch_image* x, t_symbol*, long ac, t_atom* av) {
    if (!hasPixels(x) || ac < 1) return KEL_ERR_NONE;
    // A missing height keeps the current one; the picture's proportions are not preserved.
    const double fw = numArg(ac, av, 0, (double)x->width), fh = numArg(ac, av, 1, (double)x->height);
    // Sizes beyond what a surface may have are refused by the surface below; keep the cast in range.
    const long w = (long)std::clamp(fw, 4.0, 1e6), h = (long)std::clamp(fh, 4.0, 1e6);
    // Tested before the buffer is allocated: 256 * 1024 * 1024 pixels of 4 bytes are already 1
    // GiB. The product is taken in double so that it cannot overflow.
    if ((double)w * (double)h > 256.0 * 1024 * 1024 || w > 32768 || h > 32768) {
        error("sketch_image: could not create image");
        return KEL_ERR_NONE;
    }
    std::vector<uint8_t> out((size_t)w * (size_t)h * 4);
    // Both descriptions use width * 4 as the row length, because neither buffer has padding. They
    // only borrow the pixels.
    t_bitwrap_image src{x->px->data(), (int32_t)x->width, (int32_t)x->height, (int32_t)(x->width * 4), 4, 8, 0, 0};
    t_bitwrap_image dst{out.data(), (int32_t)w, (int32_t)h, (int32_t)(w * 4), 4, 8, 0, 0};
    // The result went into out, so a failure here leaves the image unchanged.
    if (bitwrap_interp(&src, &dst, bitwrap_filter_default(nullptr, nullptr), 0) != 0) return KEL_ERR_NONE;
    replace(x, w, h, std::move(out));
    return KEL_ERR_NONE;
}

// A matrix's "lock" takes the new state and answers the old one: called directly with those types.
static long setMatrixLock(t_object* m, long state) {
    using LockFn = void* (*)(t_object*, long);
    method f = zgetfn(m, S("lock"));
    // A matrix without a "lock" method is reported as previously unlocked.
    return f ? (long)(intptr_t) reinterpret_cast<LockFn>(reinterpret_cast<void (*)(void)>(f))(m, state) : 0;
}

// The matrix named by the first atom, locked for the exchange; null when the layer or the name is missing.
static t_object* lockedMatrix(long ac, t_atom* av, long* wasLocked) {
    // On success the caller must hand the old state back to setMatrixLock on every way out; on
    // null nothing was locked.
    if (ac < 1 || !av || atom_gettype(av) != A_SYM) return nullptr;
    auto* m = static_cast<t_object*>(plk_matrix_findregistered(atom_getsym(av)));
    if (!m) return nullptr;
    *wasLocked = setMatrixLock(m, 1);
    return m;
}

// Only char matrices of 4 planes, alpha, red, green, blue, hold pixels.
static bool pixelMatrix(t_object* m, t_plk_matrix_info* info, unsigned char** data) {
    *info = t_plk_matrix_info{};
    *data = nullptr;
    // Both outputs were cleared first, so a matrix that answers neither message fails the test
    // below.
    object_method(m, S("getinfo"), info);
    object_method(m, S("getdata"), data);
    return *data && info->type == S("char") && info->planecount == 4 && info->dimcount >= 2 && info->dim[0] > 0 &&
           info->dim[1] > 0;
}

KEL_API t_kel_err sketch_image_fromnamedmatrix(t_sketch_image* x, t_symbol*, long ac, t_atom* av) {
    long was = 0;
    t_object* m = lockedMatrix(ac, av, &was);
    if (!m) return KEL_ERR_GENERIC;
    t_plk_matrix_info info;
    unsigned char* data = nullptr;
    t_kel_err r = KEL_ERR_GENERIC;
    if (pixelMatrix(m, &info, &data)) {
        const long w = info.dim[0], h = info.dim[1];
        // The image takes the matrix's size, and its old content is lost.
        x->width = w;
        x->height = h;
        if (sketch_image_rebuild(x)) {
            for (long j = 0; j < h; ++j)
                for (long i = 0; i < w; ++i) {
                    // Cells are found by the matrix's own byte strides, since its rows may be
                    // longer than w * 4.
                    const unsigned char* cell = data + j * info.dimstride[1] + i * info.dimstride[0];
                    uint8_t* p = pixelAt(x, i, j);
                    // The matrix stores alpha first and blue last, exactly the reverse of this
                    // buffer.
                    p[3] = cell[0];
                    p[2] = cell[1];
                    p[1] = cell[2];
                    p[0] = cell[3];
                }
            r = KEL_ERR_NONE;
        }
    }
    // Puts back the earlier state instead of simply unlocking, so a matrix that was locked before
    // the call stays locked.
    setMatrixLock(m, was);
    return r;
}

KEL_API t_kel_err sketch_image_tonamedmatrix(t_sketch_image* x, t_symbol*, long ac, t_atom* av) {
    // Tested before locking, so this return has no lock to undo.
    if (!hasPixels(x)) return KEL_ERR_GENERIC;
    long was = 0;
    t_object* m = lockedMatrix(ac, av, &was);
    if (!m) return KEL_ERR_GENERIC;
    t_plk_matrix_info info{};
    object_method(m, S("getinfo"), &info);
    t_kel_err r = KEL_ERR_GENERIC;
    // Type and plane count are never changed: a matrix of another kind is refused before it is
    // resized.
    if (info.type == S("char") && info.planecount == 4) {
        info.dimcount = 2;
        info.dim[0] = (long)x->width;
        info.dim[1] = (long)x->height;
        // Asks the matrix to take on the image's size as two dimensions.
        object_method(m, S("setinfo"), &info);
        unsigned char* data = nullptr;
        // Resizing can move the data and change the strides, so both are fetched again. The size
        // is compared too, because a matrix that did not accept it would be overrun by the loops.
        if (pixelMatrix(m, &info, &data) && info.dim[0] == (long)x->width && info.dim[1] == (long)x->height) {
            for (long j = 0; j < info.dim[1]; ++j)
                for (long i = 0; i < info.dim[0]; ++i) {
                    unsigned char* cell = data + j * info.dimstride[1] + i * info.dimstride[0];
                    const uint8_t* p = pixelAt(x, i, j);
                    cell[0] = p[3];
                    cell[1] = p[2];
                    cell[2] = p[1];
                    cell[3] = p[0];
                }
            r = KEL_ERR_NONE;
        }
    }
    setMatrixLock(m, was);
    return r;
}

// The surface stays the object's property. It shows the pixels as of this call, so later changes
// need another request, and a rebuild or resize destroys it.
KEL_API t_jsurface* sketch_image_getsurface(t_sketch_image* x) {
    if (!x) return nullptr;
    writeSurface(x);
    return x->surface;
}

KEL_API t_jsurface* sketch_image_get_image_surface(t_sketch_image* x) { return sketch_image_getsurface(x); }

KEL_API void sketch_image_init(void) {
    if (s_class) return;
    t_class* c = class_new("sketch_image", (method)sketch_image_new_imp, (method)sketch_image_free, (long)sizeof(t_sketch_image),
                           nullptr, A_GIMME, 0);
    if (!c) return;
    struct Entry {
        method fn;
        const char* name;
    };
    // copypixels and blendpixels, like copychannel and blendchannel, name the same function, which
    // looks at the message symbol to choose.
    const Entry gimme[] = {
        {(method)sketch_image_read, "read"},
        {(method)sketch_image_setpixel, "setpixel"},
        {(method)sketch_image_clear, "clear"},
        {(method)sketch_image_clearchannel, "clearchannel"},
        {(method)sketch_image_alphachroma, "alphachroma"},
        {(method)sketch_image_copypixels, "copypixels"},
        {(method)sketch_image_copypixels, "blendpixels"},
        {(method)sketch_image_copychannel, "copychannel"},
        {(method)sketch_image_copychannel, "blendchannel"},
        {(method)sketch_image_flip, "flip"},
        {(method)sketch_image_adjustchannel, "adjustchannel"},
        {(method)sketch_image_swapxy, "swapxy"},
        {(method)sketch_image_scale, "scale"},
        {(method)sketch_image_fromnamedmatrix, "fromnamedmatrix"},
        {(method)sketch_image_tonamedmatrix, "tonamedmatrix"},
    };
    for (const Entry& e : gimme) class_addmethod(c, e.fn, e.name, A_GIMME, 0);
    // Registered apart from the table because it returns a value through an extra argument.
    class_addmethod(c, (method)sketch_image_getpixel, "getpixel", A_GIMMEBACK, 0);
    // A_CANT keeps this from being sent by a patcher message; it is meant for calls from code, as
    // it returns a raw pointer.
    class_addmethod(c, (method)sketch_image_getsurface, "getsurface", A_CANT, 0);
    class_addmethod(c, (method)sketch_image_get_image_surface, "get_image_surface", A_CANT, 0);
    class_obexoffset_set(c, (long)offsetof(t_sketch_image, obex));
    class_addattr(c, attr_offset_array_new("size", S("long"), 2, 0, nullptr, (method)sketch_image_size, 0,
                                           (long)offsetof(t_sketch_image, width)));
    class_register(S("nobox"), c);
    // Set last, so if class_new fails the pointer stays null and a later call can try again.
    s_class = c;
}

} // extern "C"

// The kernel makes the class while it starts its object services.
static const bool g_hook_set = [] {
    // Runs during static initialisation and only stores the function, leaving the class to be made
    // later. The guard in sketch_image_init makes it harmless if sketch_image_new got there first.
    kel_hooks()->sketch_image_init = sketch_image_init;
    return true;
}();
