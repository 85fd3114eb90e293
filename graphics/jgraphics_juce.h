// The drawing records as the toolkit sees them. C++ only: the application's own
// toolkit code (views, components) includes this; bundles see the opaque C types.
#ifndef KEL_JGRAPHICS_JUCE_H
#define KEL_JGRAPHICS_JUCE_H

#include <juce_graphics/juce_graphics.h>
#include <memory>
#include <string>
#include <vector>

#include "graphics/jgraphics.h"

struct _jfont {
    int32_t refcount;   // always 1 for the font laid out inside a drawing state
    juce::Font font;
    bool emsized = false;   // a box's font: its size is its em (withPointSize)
};

struct _jpath {
    juce::Path path;
};

namespace kelgfx {

// One solid fill's coverage, in the drawing's own pixels, and its colour.
struct FillRecord {
    juce::EdgeTable coverage;
    juce::PixelARGB colour;
};

// While set on a wrapper surface, solid fills are rasterised here and drawn straight into
// `image` (the drawing's origin at `origin`, clipped to `clip`, both in image pixels) and
// kept, so that the same drawing can be put down again elsewhere without its paths.
// Anything else drawn through the surface spoils the record (it is still drawn).
struct FillRecorder {
    juce::Image image;
    juce::Point<int> origin;
    juce::Rectangle<int> clip;
    std::vector<FillRecord> fills;
    long rows = 0;   // the fills' lines, all together
    bool spoiled = false;
};

// Draws kept fills with the drawing's origin at `origin` of `image`, clipped to `clip`.
void drawFills(const FillRecord* fills, size_t count, juce::Image& image, juce::Point<int> origin, juce::Rectangle<int> clip);

} // namespace kelgfx

struct _jsurface {
    kelgfx::FillRecorder* recorder = nullptr;   // not owned
    juce::Image image;                      // null for a wrapper of a painting component's Graphics
    juce::Graphics* drawing = nullptr;      // where contexts draw
    int32_t ownsdrawing = 0;
    double width = 0, height = 0;           // recorded size of a wrapper surface
    double devx = 0, devy = 0;
    int32_t refcount = 1;
    t_symbol* cachekey = nullptr;
    std::unique_ptr<juce::Image::BitmapData> locked;
    int originx = 0, originy = 0;           // where the drawing object's origin has been moved to
};

struct _jpattern {
    int32_t refcount = 1;
    juce::AffineTransform matrix;
    int32_t extend = 0;
    std::unique_ptr<juce::FillType> fill;
    // What the kept fill was built for.
    juce::AffineTransform fillmatrix, filltransform;
    float fillalpha = -1.0f;

    virtual ~_jpattern() = default;
    virtual long getType() const = 0;
    virtual const juce::FillType& getFillType(const juce::AffineTransform& transform, float alpha);

protected:
    virtual juce::FillType build(const juce::AffineTransform& transform, float alpha) const = 0;
};

struct t_jpattern_solid : _jpattern {
    double r, g, b, a;
    long getType() const override { return JGRAPHICS_PATTERN_TYPE_SOLID; }
    juce::FillType build(const juce::AffineTransform&, float alpha) const override;
};

struct t_jpattern_image : _jpattern {
    t_jsurface* surface = nullptr;
    juce::Image image;
    double xoffset = 0, yoffset = 0;
    ~t_jpattern_image() override;
    long getType() const override { return JGRAPHICS_PATTERN_TYPE_SURFACE; }
    juce::FillType build(const juce::AffineTransform& transform, float alpha) const override;
};

struct t_jpattern_gradient : _jpattern {
    juce::ColourGradient gradient;
    double radius0 = 0, radius1 = 0;
    long getType() const override { return gradient.isRadial ? JGRAPHICS_PATTERN_TYPE_RADIAL : JGRAPHICS_PATTERN_TYPE_LINEAR; }
    juce::FillType build(const juce::AffineTransform& transform, float alpha) const override;
};

struct t_jgraphics_state {
    t_jsurface* surface = nullptr;
    juce::AffineTransform base, user, inverse, sourcetransform;
    double colourtransform[8] = {1, 0, 1, 0, 1, 0, 1, 0};
    int32_t fillrule = 0, linecap = 0, linejoin = 0;
    double linewidth = 1;
    int32_t dashcount = 0;
    std::vector<float> dashes;
    double dashoffset = 0;
    // Laid out as a t_jfont, so the context's font calls hand its address to the jfont_ calls.
    t_jfont font{1, juce::Font()};
    t_jpattern* source = nullptr;
    juce::Colour sourcecolour{0xff000000};

    t_jgraphics_state() = default;
    t_jgraphics_state(const t_jgraphics_state& other);
    t_jgraphics_state& operator=(const t_jgraphics_state&) = delete;
    ~t_jgraphics_state();
};

struct _jgraphics {
    std::unique_ptr<t_jgraphics_state> state;
    juce::Path path;
    std::vector<std::unique_ptr<t_jgraphics_state>> saved;
    t_jsurface* surface = nullptr;
    int64_t refcount = 1;
};

struct _jtextlayout {
    juce::GlyphArrangement glyphs;
    t_jrgba colour{0, 0, 0, 1};
    juce::Font font;      // ascent and height for character boxes
    // The glyphs as last drawn at whole-pixel steps: colour and sub-pixel phase they
    // were drawn with, and where the image's origin lies relative to the layout.
    juce::Image cache;
    juce::Colour cachecolour;
    float cachefx = -1, cachefy = -1;
    int cacheox = 0, cacheoy = 0;
};

// Toolkit-facing calls: they take or give toolkit types.
KEL_API t_jgraphics* jgraphics_create_internal(juce::Graphics* graphics, const juce::AffineTransform* transform,
                                               double width, double height);
KEL_API juce::Path* jgraphics_juce_path_from_path(t_jpath* path);
KEL_API t_jsurface* jgraphics_image_surface_create_from_juce_image(const juce::Image* image);
KEL_API juce::Image* jgraphics_image_from_surface(t_jsurface* s);
KEL_API juce::Colour juce_color_from_doubles(double r, double g, double b, double a);
KEL_API juce::Colour juce_color_from_jrgba(const t_jrgba* c);
KEL_API t_jrgba jrgba_from_juce_color(juce::Colour c);
KEL_API double jgraphics_scale_factor_from_transform(const juce::AffineTransform* t);
KEL_API void jgraphics_filltype_from_fillspec(const t_fillspec* fill, double x, double y, double w, double h,
                                              juce::FillType* filltype);

namespace kelgfx {

// Conversions between the matrix record and the toolkit transform (single precision).
juce::AffineTransform juce_matrix_from_matrix(const t_jmatrix& m);
t_jmatrix fromJuce(const juce::AffineTransform& t);

// The toolkit Graphics a surface draws into, made on demand for an image surface; drawing
// with it spoils a fill record. stateGraphicsOf: for state saves and fill set-up only.
juce::Graphics* graphicsOf(t_jsurface* s);
juce::Graphics* stateGraphicsOf(t_jsurface* s);
inline juce::AffineTransform combined(const t_jgraphics_state& st) { return st.user.followedBy(st.base); }

// Places a premultiplied ARGB image at whole pixels of a surface's own drawing object,
// blending as the toolkit does; false when the surface is not one that allows it.
bool blendImageDirect(t_jsurface* s, juce::Graphics& gr, const juce::Image& image, int x, int y);

// Font names the system lacks (the classic desktop families) map to installed faces.
juce::String aliasFontName(const juce::String& name);
juce::Font makeFont(const juce::String& name, bool italic, bool bold, float pointheight);
// Box fonts are sized by their em, as type is measured elsewhere: the toolkit's own point
// height on this system is the ascent, which draws a 12-point face about a tenth taller.
float emShare(const juce::Font& f);   // the share of the font's height one em takes
juce::Font withPointSize(juce::Font f, float points);
float pointSizeOf(const juce::Font& f);

// Decoders that survive corrupt and truncated input.
juce::Image decodeImage(const void* data, size_t size, bool* claimedimage);
bool encodePNG(const juce::Image& image, long dpi, juce::MemoryBlock& out);
bool encodeJPEG(const juce::Image& image, juce::MemoryBlock& out);
const juce::Image& placeholderImage();

// Turning a file name and path id into a native path, and finding a file by name along
// the search path: the file layer does both unless another resolver is installed.
using PathResolver = bool (*)(const char* name, short path, bool mustexist, juce::String& out);
void setPathResolver(PathResolver r);
bool resolvePath(const char* name, short path, bool mustexist, juce::String& out);
// Finds a file by name along the search path, giving its path id.
using FileLocator = bool (*)(const char* name, short* path);
void setFileLocator(FileLocator l);
bool locateFile(const char* name, short* path);
// Without an installed resolver the file layer answers. A positive path id names a file
// inside an open collective: while this lives the name and id point at a copy on disk.
struct TempCopy {
    TempCopy(const char*& name, short& path, const char* caller);
    ~TempCopy();
    TempCopy(const TempCopy&) = delete;
    TempCopy& operator=(const TempCopy&) = delete;
    bool failed = false;
    std::string copy;
    short copypath = 0;
};

// The store steps of the colour attribute setters: four doubles from up to four
// atoms (missing channels 0, alpha 1), and from legacy integers 0 to 255.
void rgbaFromAtoms(double* dest, long argc, const t_atom* argv);
void rgb255FromAtoms(double* dest, long argc, const t_atom* argv);

} // namespace kelgfx

#endif
