// Image surfaces: creation, sharing by file, decoding and encoding, pixel access,
// pixel locks, scrolling, drawing into contexts and device offsets.
#include "graphics/jgraphics_juce.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_filewrite.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

using namespace kelgfx;

// Larger images are refused: a crafted header must not make us allocate gigabytes.
static constexpr long kMaxSide = 32768;
// The product is taken in doubles so it cannot overflow a 32-bit long. A 16384 by 16384 image has
// exactly 268435456 pixels and passes; 32768 by 32768 passes the side test but fails this one.
static constexpr double kMaxPixels = 256.0 * 1024 * 1024;

// A format code without a case of its own becomes ARGB, so an unknown value still gives a usable
// image.
static juce::Image::PixelFormat toJuceFormat(long format) {
    switch (format) {
        case JGRAPHICS_FORMAT_RGB24: return juce::Image::RGB;
        case JGRAPHICS_FORMAT_A8: return juce::Image::SingleChannel;
        default: return juce::Image::ARGB;
    }
}

// A juce::Image is a counted handle, so the new surface shares pixels with the image passed in. A
// caller that needs separate pixels must pass createCopy(), as the placeholder paths do.
static t_jsurface* wrapImage(const juce::Image& image) {
    auto* s = new t_jsurface;
    s->image = image;
    return s;
}

// Zero and negative sides are raised to 1, so an empty request still yields a surface; only an
// oversized one returns null. The pixels start cleared, and the software image type keeps them in
// ordinary memory.
KEL_API t_jsurface* jgraphics_image_surface_create(long format, long width, long height) {
    if (width <= 0) width = 1;
    if (height <= 0) height = 1;
    if (width > kMaxSide || height > kMaxSide || (double)width * (double)height > kMaxPixels) {
        error("jgraphics_image_surface_create: %ld by %ld is too large", width, height);
        return nullptr;
    }
    return wrapImage(juce::Image(toJuceFormat(format), (int)width, (int)height, true, juce::SoftwareImageType()));
}

// Each reference taken here must be paired with one call to jgraphics_surface_destroy. Null passes
// straight through.
KEL_API t_jsurface* jgraphics_surface_reference(t_jsurface* s) {
    if (s) ++s->refcount;
    return s;
}

// The table holds bare pointers and takes no reference of its own, so an entry must leave the
// table before its surface is deleted. Keys are compared as symbol pointers, which relies on
// gensym returning the same symbol for the same text.
static std::unordered_map<t_symbol*, t_jsurface*>& sharedTable() {
    static std::unordered_map<t_symbol*, t_jsurface*> table;
    return table;
}

// Drops one reference and frees the surface only when the last one goes: with a count of 2, the
// first call leaves 1 and returns, and the second tears it down.
KEL_API void jgraphics_surface_destroy(t_jsurface* s) {
    if (!s || --s->refcount > 0) return;
    if (s->cachekey) {
        auto& t = sharedTable();
        auto it = t.find(s->cachekey);
        // The entry is erased only if it still points at this surface, so another surface stored
        // under the same key keeps its place.
        if (it != t.end() && it->second == s) t.erase(it);
    }
    // The lock refers to the image's pixels, so it is released while the image still exists.
    s->locked.reset();
    // A drawing context that was lent to the surface is left for its owner to delete.
    if (s->ownsdrawing) delete s->drawing;
    delete s;
}

// The surface shares pixels with the caller's image rather than copying them.
KEL_API t_jsurface* jgraphics_image_surface_create_from_juce_image(const juce::Image* image) {
    return image ? wrapImage(*image) : nullptr;
}

// The result points inside the surface and takes no reference, so it is valid only while the
// surface lives.
KEL_API juce::Image* jgraphics_image_from_surface(t_jsurface* s) { return s ? &s->image : nullptr; }

// ---- files ----

namespace kelgfx {
static PathResolver resolver = nullptr;
// Once set, the resolver answers for each name that is not an absolute path; setting null brings
// back the lookup through path_toabsolutesystempath.
void setPathResolver(PathResolver r) { resolver = r; }
// Turns a name and folder number into a full path. With mustexist false the file may be absent,
// which writing needs in order to create a new one; loading passes true.
bool resolvePath(const char* name, short path, bool mustexist, juce::String& out) {
    // Names longer than the path buffers of the file layer are refused, not cut
    // into a different name.
    if (!name || !*name || std::strlen(name) >= MAX_PATH_CHARS) return false;
    // A full path names its file whatever folder the search found it in.
    if (name[0] == '/' && juce::File::isAbsolutePath(juce::String::fromUTF8(name))) {
        out = juce::String::fromUTF8(name);
        return !mustexist || juce::File(out).existsAsFile();
    }
    if (resolver) return resolver(name, path, mustexist, out);
    char full[MAX_PATH_CHARS];
    // Both an error code and an empty result count as failure, so an empty path never goes on to
    // the file test.
    if (path_toabsolutesystempath(path, name, full) != 0 || !full[0]) return false;
    out = juce::String::fromUTF8(full);
    return !mustexist || juce::File(out).existsAsFile();
}
static FileLocator locator = nullptr;
void setFileLocator(FileLocator l) { locator = l; }
// Finds the folder of a file from its name alone. In the built-in search, path is written only on
// success, so a failed search leaves the caller's value alone.
bool locateFile(const char* name, short* path) {
    if (!name || !*name || std::strlen(name) >= MAX_PATH_CHARS) return false;
    if (locator) return locator(name, path);
    char buf[MAX_PATH_CHARS];
    // The search gets a writable copy, since the name itself is const. The copy is filled again
    // before the second search in case the first one changed it.
    std::snprintf(buf, sizeof buf, "%s", name);
    t_fourcc types[1] = {KEL_FOURCC('s', 'v', 'g', ' ')}, found = 0;
    short vol = 0;
    if (locatefile_extended(buf, &vol, &found, types, 1) != 0) {
        // A file table that does not list the SVG kind yet still finds the file by its name.
        std::snprintf(buf, sizeof buf, "%s", name);
        // The unrestricted search runs only when the table has no type for the .svg suffix. If the
        // suffix is listed, the first failure is final.
        if (fileformat_suffixtotype(gensym(".svg")) != 0 || locatefile_extended(buf, &vol, &found, nullptr, 0) != 0) return false;
    }
    *path = vol;
    return true;
}

// Rewrites the caller's name and path in place to point at a temporary copy; a path of zero or
// less is left as it is. If copying fails, both stay unchanged and the caller must check failed.
TempCopy::TempCopy(const char*& name, short& path, const char* caller) {
    if (path <= 0) return;
    // A file inside an open collective is read from a copy on disk.
    char tmp[MAX_FILENAME_CHARS] = "";
    short tmppath = 0;
    if (path_copytotempfile(path, name, &tmppath, tmp) != 0) {
        error("%s: unable to write temp file", caller);
        failed = true;
        return;
    }
    copy = tmp;
    copypath = tmppath;
    // The name now points into this object's own string, so the object must outlive each use of
    // the name.
    name = copy.c_str();
    path = copypath;
}

// The string is empty when no copy was made, so in that case nothing is deleted.
TempCopy::~TempCopy() {
    if (!copy.empty()) path_deletefile(copy.c_str(), copypath);
}
} // namespace kelgfx

// An image that is already ARGB comes back sharing its pixels; other formats are converted into a
// new image.
static juce::Image toARGB(const juce::Image& im) {
    return im.getFormat() == juce::Image::ARGB ? im : im.convertedToFormat(juce::Image::ARGB);
}

// The outside image loader announces itself by binding two functions to symbols.
typedef long (*t_qt_installed)(long);
typedef t_jsurface* (*t_qt_loader)(const char*, short);

// Returns null when no outside loader is bound, which lets the caller try its next source. The
// loader's address is kept once found, but the installed function is looked up and asked again on
// each call, so a loader that binds late is still picked up.
static t_jsurface* outsideLoader(const char* filename, short path) {
    static t_qt_loader loader = nullptr;
    auto* installed = (t_qt_installed)gensym("qtimage_qt_installed")->s_thing;
    if (!installed) return nullptr;
    if (!loader) loader = (t_qt_loader)gensym("qtimage_image_surface_create_from_qtfile")->s_thing;
    if (!loader || !installed(0)) return nullptr;
    return loader(filename, path);
}

// A missing file, or one over 1073741824 bytes, gives false. The caller does not treat that as
// damage but goes on to the outside loaders.
static bool readWholeFile(const juce::String& fullpath, juce::MemoryBlock& out) {
    juce::File f(fullpath);
    if (!f.existsAsFile()) return false;
    // Image files beyond this size are not pictures anyone draws in a box.
    if (f.getSize() > (juce::int64)1 << 30) return false;
    return f.loadFileAsData(out);
}

// Tries the built-in decoders first, then the outside loader, then the movie object. Data that a
// decoder claims but cannot decode stops the chain and yields a placeholder surface, so a non-null
// result does not prove that the picture was read.
KEL_API t_jsurface* jgraphics_image_surface_create_from_file(const char* filename, short path) {
    if (path == 0 || !filename) return nullptr;
    // This must stay in scope until the function returns, because the later loaders read the same
    // temporary file.
    TempCopy temp(filename, path, "jgraphics_image_surface_create_from_file");
    if (temp.failed) return nullptr;
    juce::String full;
    if (!resolvePath(filename, path, true, full)) return nullptr;
    juce::MemoryBlock data;
    if (readWholeFile(full, data)) {
        bool claimed = false;
        juce::Image im = decodeImage(data.getData(), data.getSize(), &claimed);
        if (im.isValid()) return wrapImage(toARGB(im));
        if (claimed) {
            error("jgraphics_image_surface_create_from_file: %s is damaged", filename);
            // The copy gives this surface its own pixels, so drawing into it does not alter the
            // placeholder used elsewhere.
            return wrapImage(placeholderImage().createCopy());
        }
    }
    if (t_jsurface* s = outsideLoader(filename, path)) return s;
    return jgraphics_image_surface_create_from_plk_movie(full.toRawUTF8());
}

// Gets a single frame by building a temporary movie object and asking it for a surface. The busy
// flag makes a nested call return null instead of creating movies without end.
KEL_API t_jsurface* jgraphics_image_surface_create_from_plk_movie(const char* fullpath) {
    static bool busy = false;   // the movie object may load images itself
    if (busy || !fullpath) return nullptr;
    // Without the outside movie layer there is no such class: nothing to ask, nothing posted.
    if (!class_findbyname(gensym("box"), gensym("plk.movie"))) return nullptr;
    busy = true;
    t_jsurface* result = nullptr;
    // Typed, with no arguments: a box class's constructor takes (name, count, atoms), and the
    // untyped call would hand it whatever lies in the argument registers.
    if (auto* movie = (t_object*)object_new_typed(gensym("box"), gensym("plk.movie"), 0, nullptr)) {
        // The class may be wrapped in a box, in which case messages must go to the object held
        // inside. Without the hook, or when it returns null, the created object is used directly.
        t_object* inner = kel_hooks()->box_heldobject ? kel_hooks()->box_heldobject(movie) : nullptr;
        if (!inner) inner = movie;
        t_atom args[4], rv;
        atom_setsym(&args[0], gensym(fullpath));
        atom_setfloat(&args[1], 0);
        atom_setlong(&args[2], 0);
        atom_setlong(&args[3], 0);
        // The return atom starts out null, so a method that reports success without filling it in
        // gives a null surface and not a stray pointer.
        rv.a_type = A_NOTHING;
        rv.a_w.w_sym = nullptr;
        if (object_method_typed(inner, gensym("frameasjsurface"), 4, args, &rv) == KEL_ERR_NONE)
            result = reinterpret_cast<t_jsurface*>(rv.a_w.w_sym);
        // The surface has been taken by now, so the movie can be disposed of and then freed.
        object_method(inner, gensym("dispose"));
        object_free(movie);
    }
    busy = false;
    return result;
}

// ---- bundle resources ----

// A resource name is one plain file name: it must not lead out of the bundle.
static bool plainName(const juce::String& n) {
    // The test runs on the name with its extension already joined on, so a slash hidden in an
    // extension is refused too.
    return n.isNotEmpty() && !n.containsAnyOf("/\\") && n != "." && n != ".." && n.length() < 1024;
}

// A relative bundle path is taken from the current working directory, while an absolute one is
// used as given. Files over 64 MB (67108864 bytes) are treated as not found.
static bool readResource(const char* bundle, const juce::String& file, juce::MemoryBlock& out) {
    if (!bundle || !*bundle || !plainName(file)) return false;
    juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(bundle)));
    juce::File f = folder.getChildFile("Resources").getChildFile(file);
    if (!f.existsAsFile() || f.getSize() > (juce::int64)64 * 1024 * 1024) return false;
    return f.loadFileAsData(out);
}

// The return value is the same whether or not anything was found. On failure data and size are not
// written, so callers must set data to null first and test it afterwards. On success the caller
// owns the block and frees it with sysmem_freeptr.
KEL_API t_kel_err jgraphics_get_resource_data(const char* bundle, const char* name, long count, t_atom* extensions,
                                              void** data, long* size) {
    if (!bundle || !name || !data || !size) return KEL_ERR_NONE;
    const juce::String base = juce::String::fromUTF8(name);
    juce::MemoryBlock bytes;
    bool found = false;
    // Extensions are tried in order and the first readable file wins. With name logo and
    // extensions png and jpg, the order is logo.png, logo.jpg, then plain logo. Atoms that are not
    // symbols are skipped.
    for (long i = 0; i < count && extensions && !found; ++i)
        if (extensions[i].a_type == A_SYM && extensions[i].a_w.w_sym)
            found = readResource(bundle, base + "." + juce::String::fromUTF8(extensions[i].a_w.w_sym->s_name), bytes);
    if (!found) found = readResource(bundle, base, bytes);
    if (!found) return KEL_ERR_NONE;
    // At least one byte is requested, so an empty file gives a real pointer with size 0 and can be
    // told apart from a missing one.
    void* block = sysmem_newptr((long)std::max<size_t>(1, bytes.getSize()));
    if (!block) return KEL_ERR_NONE;
    if (bytes.getSize()) std::memcpy(block, bytes.getData(), bytes.getSize());
    *data = block;
    *size = (long)bytes.getSize();
    return KEL_ERR_NONE;
}

// The png file wins if both kinds exist, and the bare name comes last. The raw bytes belong to
// this function and are freed after decoding, whether or not that worked.
KEL_API t_jsurface* jgraphics_image_surface_create_from_resource(const char* bundle, const char* name) {
    t_atom ext[2];
    atom_setsym(&ext[0], gensym("png"));
    atom_setsym(&ext[1], gensym("jpg"));
    void* data = nullptr;
    long size = 0;
    jgraphics_get_resource_data(bundle, name, 2, ext, &data, &size);
    if (!data) return nullptr;
    t_jsurface* s = jgraphics_image_surface_create_from_filedata(data, (unsigned long)size);
    sysmem_freeptr(data);
    return s;
}

// Loads a file once and shares the surface between callers: cat.png in folder 3 uses the key
// cat.png_3. Each caller owns one reference. While a surface is shared, a change to the file on
// disk is not seen.
KEL_API t_jsurface* jgraphics_image_surface_create_referenced(const char* filename, short path) {
    if (!filename) return nullptr;
    char key[2100];
    std::snprintf(key, sizeof key, "%s_%d", filename, (int)path);
    t_symbol* k = gensym(key);
    auto& t = sharedTable();
    auto it = t.find(k);
    if (it != t.end()) return jgraphics_surface_reference(it->second);
    t_jsurface* s = jgraphics_image_surface_create_from_file(filename, path);
    // A failed load is not stored, so the next request tries the file again. A placeholder for a
    // damaged file is a surface like any other and is stored.
    if (s) {
        // The surface must carry its key, because jgraphics_surface_destroy uses it to remove the
        // table entry.
        s->cachekey = k;
        t[k] = s;
    }
    return s;
}

// Callers should test for nonzero and not for 1. The result is 1 when the outside loader is bound,
// whatever the filename, and otherwise 2 or 0.
KEL_API long jgraphics_image_file_supported(const char* filename) {
    if (gensym("qtimage_qt_installed")->s_thing && gensym("qtimage_image_surface_create_from_qtfile")->s_thing) return 1;
    if (!filename) return 0;
    char suffix[MAX_PATH_CHARS] = "";
    fileformat_suffix(filename, suffix);
    // A suffix with a known type is settled by its table flags alone; the list of extensions below
    // is reached only for unlisted suffixes.
    if (suffix[0] && fileformat_suffixtotype(gensym(suffix)) != 0) return fileformat_getflags(filename) & 2;
    // Kinds the file table does not list yet: the ones the toolkit decodes.
    juce::String ext = juce::File::createFileWithoutCheckingPath("/" + juce::String::fromUTF8(filename)).getFileExtension().toLowerCase();
    return (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif") ? 2 : 0;
}

// Unlike the file loader, this keeps the format the decoder produced and returns null on damage,
// not a placeholder.
KEL_API t_jsurface* jgraphics_image_surface_create_from_filedata(const void* data, unsigned long size) {
    if (!data || size == 0) return nullptr;
    bool claimed = false;
    juce::Image im = decodeImage(data, size, &claimed);
    if (im.isValid()) return wrapImage(im);
    // Memory callers test for null themselves; a damaged picture is still worth a line.
    if (claimed) error("jgraphics_image_surface_create_from_filedata: the image data is damaged");
    return nullptr;
}

// Null comes back only for missing or empty text. Text that does not decode to an image gives a
// placeholder surface and an error line.
KEL_API t_jsurface* jgraphics_image_surface_create_from_base64(const char* text, unsigned long length) {
    if (!text || length == 0) return nullptr;
    juce::MemoryOutputStream decoded;
    // juce::String takes its length as an int, so a longer length is capped at the largest int and
    // does not turn negative.
    bool ok = juce::Base64::convertFromBase64(decoded, juce::StringRef(juce::String::fromUTF8(text, (int)std::min<unsigned long>(length, 0x7fffffff))));
    juce::Image im;
    // No claimed flag is needed here, since each failure leads to the same error.
    if (ok && decoded.getDataSize() > 0) im = decodeImage(decoded.getData(), decoded.getDataSize(), nullptr);
    if (!im.isValid()) {
        error("jgraphics_image_surface_create_from_base64: the data is not an image");
        im = placeholderImage().createCopy();
    }
    return wrapImage(im);
}

// ---- surfaces over caller memory ----

namespace {

// Lets JUCE draw on memory it did not allocate. The data is counted, so the release function runs
// when the last image handle goes, which can be later than the surface's own end.
struct RawImage : juce::ImagePixelData {
    RawImage(juce::Image::PixelFormat f, int w, int h, int ps, int ls, unsigned char* d, void (*rel)(void*), void* arg)
        : ImagePixelData(f, w, h), pixelStride(ps), lineStride(ls), data(d), release(rel), releasearg(arg) {}
    ~RawImage() override {
        if (release) release(releasearg);
    }
    // Listeners are told before drawing starts, so anything cached from the old pixels can be
    // dropped. The renderer's image holds a reference that keeps this data alive while drawing.
    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override {
        sendDataChangeMessage();
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer>(juce::Image(*this));
    }
    // The copy keeps the same line stride, so any padding at the row ends is copied too. It owns a
    // malloc block and passes std::free as its release, independent of how the original memory is
    // released.
    juce::ImagePixelData::Ptr clone() override {
        size_t bytes = (size_t)height * (size_t)lineStride;
        auto* copy = (unsigned char*)std::malloc(bytes ? bytes : 1);
        if (copy && bytes) std::memcpy(copy, data, bytes);
        return *new RawImage(pixelFormat, width, height, pixelStride, lineStride, copy, std::free, copy);
    }
    // Only declared here, because the body needs RawImageType, which in turn creates RawImage
    // objects.
    std::unique_ptr<juce::ImageType> createType() const override;
    void initialiseBitmapData(juce::Image::BitmapData& b, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override {
        // With a pixel stride of 4 and a line stride of 40, x = 2 and y = 1 give 8 + 40 = 48 bytes
        // from the start. The size below is what remains from there to the end of the block.
        const size_t offset = (size_t)x * (size_t)pixelStride + (size_t)y * (size_t)lineStride;
        b.data = data + offset;
        b.size = (size_t)height * (size_t)lineStride - offset;
        b.pixelFormat = pixelFormat;
        b.lineStride = lineStride;
        b.pixelStride = pixelStride;
        // Read-only access sends no message, so caches built from the pixels remain valid.
        if (mode != juce::Image::BitmapData::readOnly) sendDataChangeMessage();
    }
    const int pixelStride, lineStride;
    unsigned char* data;
    void (*release)(void*);
    void* releasearg;
};

// JUCE asks for this type when it needs another image like an existing RawImage. The images made
// here own their memory and have rows with no padding.
struct RawImageType : juce::ImageType {
    juce::ImagePixelData::Ptr create(juce::Image::PixelFormat f, int w, int h, bool clear) const override {
        int ps = f == juce::Image::RGB ? 3 : 4;
        // Sides below 1 count as 1, so the block is never zero bytes long.
        size_t bytes = (size_t)ps * (size_t)std::max(1, w) * (size_t)std::max(1, h);
        auto* d = (unsigned char*)(clear ? std::calloc(bytes, 1) : std::malloc(bytes));
        return *new RawImage(f, w, h, ps, ps * std::max(1, w), d, std::free, d);
    }
    int getTypeID() const override { return 101; }
};

std::unique_ptr<juce::ImageType> RawImage::createType() const { return std::make_unique<RawImageType>(); }

} // namespace

// The pixels are used in place, so the caller's memory must stay valid until releasefn is called.
// If the layout is refused, releasefn is not called and the memory remains the caller's to free.
KEL_API t_jsurface* jgraphics_image_surface_create_for_data(unsigned char* data, long format, long width, long height,
                                                           long stride, void (*releasefn)(void*), void* releasearg) {
    const int ps = format == JGRAPHICS_FORMAT_RGB24 ? 3 : 4;
    // The stride must hold a whole row: an RGB24 image 100 pixels wide needs at least 300 bytes
    // per line. More is allowed as padding.
    if (!data || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || stride < ps * width) {
        error("jgraphics_image_surface_create_for_data: bad image layout");
        return nullptr;
    }
    auto* pd = new RawImage(toJuceFormat(format), (int)width, (int)height, ps, (int)stride, data, releasefn, releasearg);
    return wrapImage(juce::Image(juce::ImagePixelData::Ptr(pd)));
}

// Multiplies the colours by alpha in the caller's own buffer, then wraps that buffer, so the
// original values are lost and running it twice on the same data darkens it. Formats other than
// ARGB32 go through unchanged.
KEL_API t_jsurface* jgraphics_image_surface_create_for_data_premult(unsigned char* data, long format, long width, long height,
                                                                   long stride, void (*releasefn)(void*), void* releasearg) {
    if (data && format == JGRAPHICS_FORMAT_ARGB32 && width > 0 && height > 0 && stride >= 4 * width) {
        for (long y = 0; y < height; ++y) {
            unsigned char* p = data + y * stride;
            for (long x = 0; x < width; ++x, p += 4) {
                const unsigned a = p[3];
                // Opaque pixels must skip the formula, which would darken them slightly: (255 *
                // 255 + 127) >> 8 is 254.
                if (a == 255) continue;
                if (a == 0) {
                    p[0] = p[1] = p[2] = 0;
                    continue;
                }
                // The shift stands in for a division by 255. A colour of 200 with alpha 128 gives
                // (25600 + 127) >> 8 = 100. The alpha byte itself is not changed.
                for (int c = 0; c < 3; ++c) p[c] = (unsigned char)((p[c] * a + 127) >> 8);
            }
        }
    }
    return jgraphics_image_surface_create_for_data(data, format, width, height, stride, releasefn, releasearg);
}

// ---- writing ----

static long writeFile(t_jsurface* s, const char* filename, short path, bool png, long dpi) {
    if (!s || !s->image.isValid() || !filename) return -1;
    juce::String full;
    if (!resolvePath(filename, path, false, full)) return -1;
    juce::MemoryBlock bytes;
    if (!(png ? encodePNG(s->image, dpi, bytes) : encodeJPEG(s->image, bytes))) return -1;
    // The picture replaces the file only once it is written whole.
    if (long e = kel_writefile(full.toRawUTF8(), (const char*)bytes.getData(), bytes.getSize())) {
        error("%s: error writing file: %s", full.toRawUTF8(), kel_errorwords(e));
        return -1;
    }
    return 0;
}

KEL_API long jgraphics_image_surface_writepng(t_jsurface* s, const char* filename, short path, long dpi) {
    return writeFile(s, filename, path, true, dpi);
}

KEL_API long jgraphics_image_surface_writejpeg(t_jsurface* s, const char* filename, short path) {
    // The 72 has no effect here, because writeFile hands the resolution only to the PNG encoder.
    return writeFile(s, filename, path, false, 72);
}

// The caller owns the block and must free it even when size is 0: a null surface, an unknown
// format or a failed encoding still gives a one-byte block.
KEL_API void jgraphics_write_image_surface_to_filedata(t_jsurface* s, long fmt, void** data, long* size) {
    if (!data || !size) return;
    juce::MemoryBlock bytes;
    if (s && s->image.isValid()) {
        if (fmt == JGRAPHICS_FILEFORMAT_PNG) encodePNG(s->image, 72, bytes);
        else if (fmt == JGRAPHICS_FILEFORMAT_JPEG) encodeJPEG(s->image, bytes);
    }
    *data = sysmem_newptr((long)std::max<size_t>(1, bytes.getSize()));
    if (*data && bytes.getSize()) std::memcpy(*data, bytes.getData(), bytes.getSize());
    *size = *data ? (long)bytes.getSize() : 0;
}

// Returns text ending in a zero byte, with length not counting that byte. A null surface leaves
// both outputs unwritten, while an unknown format gives an empty string that the caller still has
// to free.
KEL_API void jgraphics_write_image_surface_to_base64(t_jsurface* s, long fmt, char** text, long* length) {
    if (!s || !text || !length) return;
    juce::MemoryBlock bytes;
    if (s->image.isValid()) {
        if (fmt == JGRAPHICS_FILEFORMAT_PNG) encodePNG(s->image, 72, bytes);
        else if (fmt == JGRAPHICS_FILEFORMAT_JPEG) encodeJPEG(s->image, bytes);
    }
    std::string b64 = juce::Base64::toBase64(bytes.getData(), bytes.getSize()).toStdString();
    *text = (char*)sysmem_newptr((long)b64.size() + 1);
    if (!*text) {
        *length = 0;
        return;
    }
    std::memcpy(*text, b64.c_str(), b64.size() + 1);
    *length = (long)b64.size();
}

// ---- pixels ----

KEL_API long jgraphics_image_surface_get_width(t_jsurface* s) { return s && s->image.isValid() ? s->image.getWidth() : 0; }
KEL_API long jgraphics_image_surface_get_height(t_jsurface* s) { return s && s->image.isValid() ? s->image.getHeight() : 0; }

// JUCE ignores coordinates outside the image, so no range test is needed here.
KEL_API void jgraphics_image_surface_set_pixel(t_jsurface* s, long x, long y, t_jrgba c) {
    if (s && s->image.isValid()) s->image.setPixelAt((int)x, (int)y, juce_color_from_jrgba(&c));
}

// The output is always filled when c is given: a missing image reads as transparent black, and so
// does a point outside the image.
KEL_API void jgraphics_image_surface_get_pixel(t_jsurface* s, long x, long y, t_jrgba* c) {
    if (!c) return;
    if (!s || !s->image.isValid()) {
        *c = t_jrgba{0, 0, 0, 0};
        return;
    }
    *c = jrgba_from_juce_color(s->image.getPixelAt((int)x, (int)y));
}

// The rectangle is reset to transparent black, and JUCE clips it to the image.
KEL_API void jgraphics_image_surface_clear(t_jsurface* s, long x, long y, long w, long h) {
    if (!s || !s->image.isValid()) return;
    s->image.clear(juce::Rectangle<int>((int)x, (int)y, (int)w, (int)h));
}

// A surface holds one lock at a time, so a new call ends the previous lock, even when it then
// returns null, and the old pointer must no longer be used. The strides are written only on
// success.
static unsigned char* lock(t_jsurface* s, long x, long y, long w, long h, long* ls, long* ps, juce::Image::BitmapData::ReadWriteMode mode) {
    if (!s || !s->image.isValid()) return nullptr;
    s->locked.reset();
    // A rectangle reaching outside the image would give a pointer outside its pixels.
    auto r = juce::Rectangle<int>((int)x, (int)y, (int)w, (int)h).getIntersection(s->image.getBounds());
    // The pointer refers to the clipped rectangle. Asking for x = -10 and width 50 on a wide image
    // gives a pointer to column 0 with 40 columns to use.
    if (r.isEmpty()) return nullptr;
    // The BitmapData is kept in the surface because the returned pointer is only good while that
    // object exists.
    s->locked = std::make_unique<juce::Image::BitmapData>(s->image, r.getX(), r.getY(), r.getWidth(), r.getHeight(), mode);
    if (ls) *ls = s->locked->lineStride;
    if (ps) *ps = s->locked->pixelStride;
    return s->locked->data;
}

KEL_API unsigned char* jgraphics_image_surface_lockpixels(t_jsurface* s, long x, long y, long w, long h, long* ls, long* ps) {
    return lock(s, x, y, w, h, ls, ps, juce::Image::BitmapData::readWrite);
}

KEL_API const unsigned char* jgraphics_image_surface_lockpixels_readonly(t_jsurface* s, long x, long y, long w, long h,
                                                                         long* ls, long* ps) {
    return lock(s, x, y, w, h, ls, ps, juce::Image::BitmapData::readOnly);
}

// The pointer is ignored and whichever lock the surface holds is released. Both kinds of lock
// share one field, so a second unlock does nothing.
KEL_API void jgraphics_image_surface_unlockpixels(t_jsurface* s, unsigned char*) {
    if (s) s->locked.reset();
}

KEL_API void jgraphics_image_surface_unlockpixels_readonly(t_jsurface* s, const unsigned char*) {
    if (s) s->locked.reset();
}

// Moves a block of pixels by dx, dy within the image. If exposed is given, it receives a new path
// that the caller owns, covering the part of the old rectangle which the moved one no longer
// covers. Those pixels keep their old content until redrawn.
KEL_API void jgraphics_image_surface_scroll(t_jsurface* s, long x, long y, long w, long h, long dx, long dy, t_jpath** exposed) {
    if (!s || !s->image.isValid()) return;
    // JUCE takes the destination corner first and the source corner second.
    s->image.moveImageSection((int)(x + dx), (int)(y + dy), (int)x, (int)y, (int)w, (int)h);
    if (exposed) {
        juce::RectangleList<int> left(juce::Rectangle<int>((int)x, (int)y, (int)w, (int)h));
        // Scrolling a 100 by 50 block at the origin by dx = 10 leaves a strip 10 wide and 50 high
        // at its left edge. A shift of zero leaves an empty path.
        left.subtract(juce::Rectangle<int>((int)(x + dx), (int)(y + dy), (int)w, (int)h));
        auto* p = new t_jpath;
        for (auto& r : left) p->path.addRectangle(r);
        *exposed = p;
    }
}

// Only two opposite corners are transformed, so moving and scaling are followed, but under
// rotation the image is still drawn as an upright rectangle.
KEL_API void jgraphics_image_surface_draw(t_jgraphics* g, t_jsurface* s, t_rect src, t_rect dst) {
    if (!g || !s || !s->image.isValid()) return;
    auto* gr = graphicsOf(g->state->surface);
    if (!gr) return;
    auto t = combined(*g->state);
    double ax = dst.x, ay = dst.y, bx = dst.x + dst.width, by = dst.y + dst.height;
    t.transformPoint(ax, ay);
    t.transformPoint(bx, by);
    // JUCE draws images with the opacity of the current colour, so the alpha of the source colour
    // fades the picture.
    gr->setColour(g->state->sourcecolour);
    const int dx = (int)jgraphics_round(ax), dy = (int)jgraphics_round(ay);
    // The size comes from the difference of the rounded corners, not from a rounded width, so
    // images that share an edge meet without a gap or overlap.
    gr->drawImage(s->image, dx, dy, (int)jgraphics_round(bx) - dx, (int)jgraphics_round(by) - dy, (int)jgraphics_round(src.x),
                  (int)jgraphics_round(src.y), (int)jgraphics_round(src.width), (int)jgraphics_round(src.height));
}

// Only the place where the origin lands is used: the picture keeps its own pixel size whatever the
// scale.
KEL_API void jgraphics_image_surface_draw_fast(t_jgraphics* g, t_jsurface* s) {
    if (!g || !s || !s->image.isValid()) return;
    auto* gr = graphicsOf(g->state->surface);
    if (!gr) return;
    double x = 0, y = 0;
    combined(*g->state).transformPoint(x, y);
    gr->setColour(g->state->sourcecolour);
    // In the default rounding mode nearbyint sends halves to the even number, so 2.5 becomes 2 and
    // 3.5 becomes 4.
    gr->drawImageAt(s->image, (int)std::nearbyint(x), (int)std::nearbyint(y));
}

// Without a drawing context the offset is only stored. The exact values are kept for
// jgraphics_surface_get_device_offset, though the context moves in whole pixels.
KEL_API void jgraphics_surface_set_device_offset(t_jsurface* s, double x, double y) {
    if (!s) return;
    if (s->drawing) {
        // setOrigin moves relative to the current origin, so only the change is passed: going from
        // 10 to 25 moves it by 15. The originx and originy fields add up these whole steps.
        const int dx = (int)jgraphics_round(x - s->devx), dy = (int)jgraphics_round(y - s->devy);
        s->drawing->setOrigin(dx, dy);
        s->originx += dx;
        s->originy += dy;
    }
    s->devx = x;
    s->devy = y;
}

// A null surface leaves x and y unwritten, so callers should preset them.
KEL_API void jgraphics_surface_get_device_offset(t_jsurface* s, double* x, double* y) {
    if (!s) return;
    if (x) *x = s->devx;
    if (y) *y = s->devy;
}


// Hands out a pointer to one static table shared by all callers, so it must be neither freed nor
// changed. Setting alloc to 0 reports that nothing was allocated.
KEL_API void jgraphics_getfiletypes(void*, long* count, uint32_t** types, char* alloc) {
    static uint32_t table[34] = {
        KEL_FOURCC('M', 'o', 'o', 'V'), KEL_FOURCC('s', 'o', 'o', 'V'), KEL_FOURCC('T', 'V', 'e', 'x'), KEL_FOURCC('M', 'P', 'G', ' '),
        KEL_FOURCC('M', 'P', 'E', 'G'), KEL_FOURCC('V', 'f', 'W', ' '), KEL_FOURCC('d', 'v', 'c', '!'), KEL_FOURCC('F', 'L', 'I', ' '),
        KEL_FOURCC('G', 'I', 'F', 'f'), KEL_FOURCC('B', 'I', 'N', 'A'), KEL_FOURCC('q', 'm', 'e', 'd'), KEL_FOURCC('C', 'a', 'c', 'h'),
        KEL_FOURCC('S', 'W', 'F', 'L'), KEL_FOURCC('R', 'T', 'S', 'P'), KEL_FOURCC('S', 'D', 'P', ' '), KEL_FOURCC('S', 'w', 'a', 'T'),
        KEL_FOURCC('.', 'S', 'M', 'I'), KEL_FOURCC('J', 'P', 'E', 'G'), KEL_FOURCC('3', 'D', 'M', 'F'), KEL_FOURCC('M', 'P', 'G', 'v'),
        KEL_FOURCC('M', 'P', 'G', 'x'), KEL_FOURCC('B', 'M', 'P', ' '), KEL_FOURCC('8', 'B', 'P', 'S'), KEL_FOURCC('P', 'N', 'G', 'f'),
        KEL_FOURCC('P', 'N', 'G', ' '), KEL_FOURCC('q', 'd', 'g', 'x'), KEL_FOURCC('q', 't', 'i', 'f'), KEL_FOURCC('S', 'G', 'I', ' '),
        KEL_FOURCC('T', 'P', 'I', 'C'), KEL_FOURCC('T', 'I', 'F', 'F'), KEL_FOURCC('F', 'L', 'I', ' '), KEL_FOURCC('P', 'I', 'C', 'S'),
        KEL_FOURCC('P', 'I', 'C', 'T'), KEL_FOURCC('s', 'v', 'g', ' '),
    };
    // This count must match the length of the table above; change both together.
    if (count) *count = 34;
    if (types) *types = table;
    if (alloc) *alloc = 0;
}
