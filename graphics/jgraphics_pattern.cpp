// Patterns (solid, image, linear and radial gradients), choosing the source,
// line settings, filling, stroking, painting, clipping and fill descriptions.
#include "graphics/jgraphics_juce.h"

#include <span>

#include <cmath>
#include <cstring>

using juce::AffineTransform;
using juce::FillType;
using namespace kelgfx;

static bool sameTransform(const AffineTransform& a, const AffineTransform& b) { return a == b; }

// Colour stops are not among the values compared here, so code that adds a stop must reset the
// fill itself. One fill is kept per pattern: drawing it alternately at alpha 1 and 0.5 rebuilds it
// every time. The returned reference lasts until the next rebuild or reset, or until the pattern
// is deleted.
const FillType& _jpattern::getFillType(const AffineTransform& transform, float alpha) {
    // The kept fill is reused only for the same matrix, transform and alpha.
    if (!fill || fillalpha != alpha || !sameTransform(fillmatrix, matrix) || !sameTransform(filltransform, transform)) {
        fill = std::make_unique<FillType>(build(transform, alpha));
        fillmatrix = matrix;
        filltransform = transform;
        fillalpha = alpha;
    }
    return *fill;
}

// A plain colour looks the same under any transform, so that argument is ignored. The alpha
// multiplies the colour's own: a colour at 0.5 drawn with alpha 0.5 ends up at 0.25.
FillType t_jpattern_solid::build(const AffineTransform&, float alpha) const {
    juce::Colour c = juce_color_from_doubles(r, g, b, a);
    if (alpha < 1.0f) c = c.withAlpha(c.getFloatAlpha() * alpha);
    return FillType(c);
}

// Gives back the surface reference taken in jgraphics_pattern_create_for_surface.
t_jpattern_image::~t_jpattern_image() { jgraphics_surface_destroy(surface); }

// The pattern matrix leads from drawing coordinates to image coordinates, while the toolkit wants
// the opposite, hence the inversion. A matrix that shifts by -10 therefore places the image at
// +10. The offsets are added last, after the context's transform.
FillType t_jpattern_image::build(const AffineTransform& transform, float alpha) const {
    FillType f(image, matrix.inverted().followedBy(transform.translated((float)xoffset, (float)yoffset)));
    if (alpha < 1.0f) f.setOpacity(alpha);
    return f;
}

FillType t_jpattern_gradient::build(const AffineTransform& transform, float alpha) const {
    // The toolkit starts its colour table with the first colour at position 0 wherever
    // that stop is; an explicit stop at 0 keeps the first colour flat up to its own stop.
    juce::ColourGradient gr = gradient;
    // With a first stop at 0.25, the copy gets that colour at 0 and again at 0.25, followed by the
    // remaining stops. Working on a copy keeps the pattern's own list as the caller built it, so
    // later stops still go in against the original positions.
    if (gradient.getNumColours() > 0 && gradient.getColourPosition(0) > 0) {
        gr.clearColours();
        gr.addColour(0.0, gradient.getColour(0));   // at 0 the toolkit replaces, so it goes first
        for (int i = 0; i < gradient.getNumColours(); ++i) gr.addColour(gradient.getColourPosition(i), gradient.getColour(i));
    }
    FillType f(gr);
    // Inverted for the same reason as for images: the matrix leads into pattern space, and the
    // fill needs the way out of it.
    f.transform = matrix.inverted().followedBy(transform);
    if (alpha < 1.0f) f.setOpacity(alpha);
    return f;
}

// ---- pattern objects ----

KEL_API t_jpattern* jgraphics_pattern_create_rgba(double r, double g, double b, double a) {
    // The caller owns the reference that comes with a new pattern and gives it up with
    // jgraphics_pattern_destroy. A context that uses the pattern as its source takes one of its
    // own.
    auto* p = new t_jpattern_solid;
    p->r = r;
    p->g = g;
    p->b = b;
    p->a = a;
    return p;
}

KEL_API t_jpattern* jgraphics_pattern_create_for_surface(t_jsurface* s) {
    auto* p = new t_jpattern_image;
    p->surface = jgraphics_surface_reference(s);
    // A toolkit image is a shared handle, so the pattern refers to the surface's pixels and does
    // not copy them. Without a surface the image stays invalid.
    if (s) p->image = s->image;
    return p;
}

KEL_API t_jpattern* jgraphics_pattern_create_linear(double x1, double y1, double x2, double y2) {
    auto* p = new t_jpattern_gradient;
    p->extend = 3;
    p->gradient.point1 = {(float)x1, (float)y1};
    p->gradient.point2 = {(float)x2, (float)y2};
    p->gradient.isRadial = false;
    return p;
}

KEL_API t_jpattern* jgraphics_pattern_create_radial(double cx0, double cy0, double r0, double cx1, double cy1, double r1) {
    auto* p = new t_jpattern_gradient;
    p->extend = 3;
    p->gradient.point1 = {(float)cx0, (float)cy0};
    // The toolkit's radial gradient is one circle, from its centre to a point on its edge:
    // the outer circle, with the stops moved out to the inner circle's radius below.
    p->gradient.point1 = {(float)cx1, (float)cy1};
    // The toolkit reads the radius as the distance between the two points, so the second point
    // sits one outer radius to the right of the centre.
    p->gradient.point2 = {(float)(cx1 + std::fabs(r1)), (float)cy1};
    p->gradient.isRadial = true;
    // Kept in single precision; volatile so the optimiser cannot skip the rounding.
    volatile float f0 = (float)r0, f1 = (float)r1;
    // Both radii are kept because stops arrive later, and each one is repositioned from them in
    // jgraphics_pattern_add_color_stop_rgba.
    p->radius0 = f0;
    p->radius1 = f1;
    return p;
}

// Checks the type before the cast, so the stop functions quietly do nothing when given null, a
// solid colour or an image.
static t_jpattern_gradient* asGradient(t_jpattern* p) {
    if (!p) return nullptr;
    long t = p->getType();
    return (t == JGRAPHICS_PATTERN_TYPE_LINEAR || t == JGRAPHICS_PATTERN_TYPE_RADIAL) ? static_cast<t_jpattern_gradient*>(p) : nullptr;
}

KEL_API void jgraphics_pattern_add_color_stop_rgba(t_jpattern* p, double offset, double r, double g, double b, double a) {
    if (auto* gp = asGradient(p)) {
        double at = juce::jlimit(0.0, 1.0, offset);
        // Offsets run from the inner circle to the outer one, but the toolkit measures from the
        // centre. With radii 5 and 20, offset 0 becomes 0.25, offset 0.5 becomes (5 + 0.5 * 15) /
        // 20 = 0.625, and offset 1 stays 1. The test on the outer radius also avoids a division by
        // zero.
        if (gp->gradient.isRadial && gp->radius1 > 0) at = (gp->radius0 + at * (gp->radius1 - gp->radius0)) / gp->radius1;
        gp->gradient.addColour(juce::jlimit(0.0, 1.0, at), juce_color_from_doubles(r, g, b, a));
        // The kept fill holds a copy of the old stops and would otherwise be reused, as the
        // matrix, transform and alpha may all be unchanged.
        gp->fill.reset();
    }
}

KEL_API void jgraphics_pattern_add_color_for_proportion(t_jpattern* p, double proportion) {
    if (auto* gp = asGradient(p)) {
        if (gp->gradient.getNumColours() == 0) return;   // no colour to take a midpoint from
        // Moves the halfway colour to another place. For black to white with proportion 0.25, mid
        // grey is reached a quarter of the way along and the rest of the run goes from grey to
        // white. The end stops must be in place before this call, since the colour is read from
        // them.
        gp->gradient.addColour(juce::jlimit(0.0, 1.0, proportion), gp->gradient.getColourAtPosition(0.5));
        gp->fill.reset();
    }
}

KEL_API t_jpattern* jgraphics_pattern_reference(t_jpattern* p) {
    if (p) ++p->refcount;
    return p;
}

// Drops one reference and deletes the pattern with the last one. A pattern that is still some
// context's source outlives its creator's call.
KEL_API void jgraphics_pattern_destroy(t_jpattern* p) {
    if (p && --p->refcount <= 0) delete p;
}

KEL_API long jgraphics_pattern_get_type(t_jpattern* p) { return p ? p->getType() : 0; }
KEL_API void jgraphics_pattern_set_extend(t_jpattern* p, long e) {
    if (p) p->extend = (int32_t)e;
}
KEL_API long jgraphics_pattern_get_extend(t_jpattern* p) { return p ? p->extend : 0; }

// No reset of the kept fill is needed here or in the functions below that change the matrix,
// because getFillType compares the matrix on each use.
KEL_API void jgraphics_pattern_set_matrix(t_jpattern* p, const t_jmatrix* m) {
    if (p && m) p->matrix = juce_matrix_from_matrix(*m);
}
KEL_API void jgraphics_pattern_get_matrix(t_jpattern* p, t_jmatrix* m) {
    if (p && m) *m = fromJuce(p->matrix);
}
// Each of these steps is applied after what the matrix already does, so order matters: translating
// by 10 and then scaling by 2 maps x to (x + 10) * 2.
KEL_API void jgraphics_pattern_translate(t_jpattern* p, double tx, double ty) {
    if (p) p->matrix = p->matrix.translated((float)tx, (float)ty);
}
// As build inverts the matrix, scaling by 2 makes the pattern appear at half its size.
KEL_API void jgraphics_pattern_scale(t_jpattern* p, double sx, double sy) {
    if (p) p->matrix = p->matrix.scaled((float)sx, (float)sy);
}
KEL_API void jgraphics_pattern_rotate(t_jpattern* p, double a) {
    if (p) p->matrix = p->matrix.rotated((float)a);
}
KEL_API void jgraphics_pattern_identity_matrix(t_jpattern* p) {
    if (p) p->matrix = AffineTransform();
}
// The surface is lent, not handed over: no reference is added, so it must not be destroyed by the
// caller unless the caller references it first.
KEL_API t_jsurface* jgraphics_pattern_get_surface(t_jpattern* p) {
    if (!p || p->getType() != JGRAPHICS_PATTERN_TYPE_SURFACE) return nullptr;
    return static_cast<t_jpattern_image*>(p)->surface;
}

// ---- the shared checkerboard ----

static t_jsurface* sharedSurface = nullptr;
static t_jpattern* sharedPattern = nullptr;

// Built on first use and kept; further calls return at once. The squares are single pixels, black
// where x + y is even.
void kelgfx_make_shared_pattern() {
    if (sharedPattern) return;
    sharedSurface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_RGB24, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            sharedSurface->image.setPixelAt(x, y, ((x + y) & 1) ? juce::Colours::white : juce::Colours::black);
    sharedPattern = jgraphics_pattern_create_for_surface(sharedSurface);
}

// The pattern holds its own reference to the surface, so both have to be released. Clearing the
// pointers lets the next kelgfx_make_shared_pattern build a new pair. A context that still has the
// pattern as its source keeps it alive through its own reference.
void kelgfx_release_shared_pattern() {
    jgraphics_pattern_destroy(sharedPattern);
    jgraphics_surface_destroy(sharedSurface);
    sharedPattern = nullptr;
    sharedSurface = nullptr;
}

// ---- choosing the source ----

static void releaseSource(t_jgraphics* g) {
    auto& st = *g->state;
    if (!st.source) return;
    // The drawing object keeps its own copy of the last fill. Resetting it to black means that
    // drawing without a source uses black and not the colour or pattern just released.
    if (auto* gr = stateGraphicsOf(st.surface)) gr->setColour(juce::Colours::black);
    jgraphics_pattern_destroy(st.source);
    st.source = nullptr;
}

KEL_API void jgraphics_set_source(t_jgraphics* g, t_jpattern* p) {
    auto& st = *g->state;
    // Setting the current source again keeps the transform recorded when it was first set, even if
    // the user transform has changed since. The early return also means that the release below
    // cannot delete the pattern about to be referenced.
    if (p == st.source) return;
    releaseSource(g);
    if (!p) return;
    st.source = jgraphics_pattern_reference(p);
    // The pattern is anchored to the user transform of this moment. Later changes to that
    // transform move the shapes, not the source.
    st.sourcetransform = st.user;
}

KEL_API void jgraphics_set_source_rgba(t_jgraphics* g, double r, double gr, double b, double a) {
    auto& st = *g->state;
    releaseSource(g);
    // Four pairs of factor and offset, in the order red, green, blue, alpha. With factor 0.5 and
    // offset 0.2, a red of 1 becomes 0.7. The transform is applied once, here, so changing it
    // later does not alter a source already set.
    const double* ct = st.colourtransform;
    r = r * ct[0] + ct[1];
    gr = gr * ct[2] + ct[3];
    b = b * ct[4] + ct[5];
    a = a * ct[6] + ct[7];
    // The context keeps the creation reference itself, so no extra one is taken, unlike in
    // jgraphics_set_source.
    st.source = jgraphics_pattern_create_rgba(r, gr, b, a);
    st.sourcetransform = st.user;
    st.sourcecolour = juce_color_from_doubles(r, gr, b, a);
}

KEL_API void jgraphics_set_source_rgb(t_jgraphics* g, double r, double gr, double b) { jgraphics_set_source_rgba(g, r, gr, b, 1); }

KEL_API void jgraphics_set_source_jrgba(t_jgraphics* g, const t_jrgba* c) {
    if (g && c) jgraphics_set_source_rgba(g, c->red, c->green, c->blue, c->alpha);
}

KEL_API void jgraphics_set_source_surface(t_jgraphics* g, t_jsurface* s, double x, double y) {
    t_jpattern* p = jgraphics_pattern_create_for_surface(s);
    // Negated because the matrix leads from drawing to image coordinates: a shift by -x makes the
    // image's left edge land on x.
    if (x != 0 || y != 0) jgraphics_pattern_translate(p, -x, -y);
    jgraphics_set_source(g, p);
    // The context now holds its own reference, so the local one is dropped and the pattern goes
    // away with the next change of source.
    jgraphics_pattern_destroy(p);
}

KEL_API void jgraphics_set_source_shared(t_jgraphics* g) {
    kelgfx_make_shared_pattern();
    jgraphics_set_source(g, sharedPattern);
}

KEL_API void jgraphics_scale_source_rgba(t_jgraphics* g, double rs, double gs, double bs, double as) {
    double* ct = g->state->colourtransform;
    ct[0] *= rs;
    ct[2] *= gs;
    ct[4] *= bs;
    ct[6] *= as;
}

KEL_API void jgraphics_translate_source_rgba(t_jgraphics* g, double ro, double go, double bo, double ao) {
    double* ct = g->state->colourtransform;
    ct[1] += ro;
    ct[3] += go;
    ct[5] += bo;
    ct[7] += ao;
}

// ---- line settings ----

KEL_API void jgraphics_set_line_width(t_jgraphics* g, double w) { g->state->linewidth = w; }
KEL_API double jgraphics_get_line_width(t_jgraphics* g) { return g->state->linewidth; }
// Cap, join and fill rule are stored as given and interpreted when drawing: 0 and 1 have their own
// cap or join, and any other number falls to the last choice.
KEL_API void jgraphics_set_line_cap(t_jgraphics* g, long c) { g->state->linecap = (int32_t)c; }
KEL_API long jgraphics_get_line_cap(t_jgraphics* g) { return g->state->linecap; }
KEL_API void jgraphics_set_line_join(t_jgraphics* g, long j) { g->state->linejoin = (int32_t)j; }
KEL_API long jgraphics_get_line_join(t_jgraphics* g) { return g->state->linejoin; }
// 0 selects non-zero winding, any other value even-odd. It is applied to the path when drawing, so
// it may be set after the path is built.
KEL_API void jgraphics_set_fill_rule(t_jgraphics* g, long r) { g->state->fillrule = (int32_t)r; }
KEL_API long jgraphics_get_fill_rule(t_jgraphics* g) { return g->state->fillrule; }

KEL_API void jgraphics_set_dash(t_jgraphics* g, double* dashes, long count, double offset) {
    auto& st = *g->state;
    st.dashes.clear();
    // A negative count, or a missing array, turns dashing off: with a count of 0 the stroke takes
    // the solid route.
    if (count < 0 || (count > 0 && !dashes)) count = 0;
    for (long i = 0; i < count; ++i) st.dashes.push_back((float)dashes[i]);
    st.dashcount = (int32_t)count;
    st.dashoffset = offset;
}

// ---- painting ----

KEL_API double jgraphics_scale_factor_from_transform(const AffineTransform* t) {
    // Measures what happens to a unit-length diagonal. Subtracting the mapped origin removes any
    // translation. A uniform scale of 2 gives 2 and a rotation gives 1; an uneven scale of 3 by 1
    // gives sqrt((9 + 1) / 2), about 2.24, so one line width has to stand for both directions.
    if (!t || t->isIdentity()) return 1;
    float x = 0.70710677f, y = 0.70710677f, ox = 0, oy = 0;
    t->transformPoint(x, y);
    t->transformPoint(ox, oy);
    return std::hypot((double)(x - ox), (double)(y - oy));
}

// The toolkit builds a path's coverage over the whole clip area, so a small shape on a
// large surface costs as much as one covering it. Narrowing the clip to the shape's
// bounds first (with room for anti-aliasing at any scale) leaves the pixels the same.
static void fillPathNarrowed(t_jsurface* s, const FillType* fill, juce::Graphics& gr, const juce::Path& path,
                             const AffineTransform& t) {
    if (path.isEmpty()) return;
    const auto exact = path.getBoundsTransformed(t);
    // Coordinates that are not numbers (or lie absurdly far out) cannot be rasterised safely.
    const float far = 1e8f;
    // Written as a negated "less than" so that NaN, for which every comparison is false, is
    // rejected along with the huge values.
    if (!(std::abs(exact.getX()) < far && std::abs(exact.getY()) < far && std::abs(exact.getRight()) < far &&
          std::abs(exact.getBottom()) < far))
        return;
    if (s && s->recorder && !s->recorder->spoiled) {
        if (fill && fill->isColour()) {
            // Rasterised at its place in the image as the toolkit would, but whole, not narrowed
            // to the clip: the record is drawn again after a scroll. Kept from the origin.
            FillRecorder& r = *s->recorder;
            const juce::Point<float> at = r.origin.toFloat();
            // The table is built in image pixels, since sub-pixel placement affects the coverage,
            // and is then shifted back by the origin. drawFills adds the current origin again,
            // which lets the same record be drawn at a new scroll position.
            juce::EdgeTable coverage(exact.translated(at.x, at.y).expanded(4.0f).getSmallestIntegerContainer(), path,
                                     t.translated(at));
            coverage.translate(-at.x, -r.origin.y);
            coverage.optimiseTable();   // kept: as many edges per line as the cord needs
            r.fills.push_back({std::move(coverage), fill->colour.getPixelARGB()});
            // The first drawing goes through the same routine as a later replay, so both give the
            // same pixels.
            drawFills(&r.fills.back(), 1, r.image, r.origin, r.clip);
            r.rows += r.fills.back().coverage.getMaximumBounds().getHeight();
            return;
        }
        // An image or gradient, or drawing without a source, cannot be kept as coverage and one
        // colour. From here on this recorder takes no more fills, and this shape is drawn in the
        // ordinary way below.
        s->recorder->spoiled = true;
    }
    const auto clip = gr.getClipBounds();
    const float scale = std::max(0.01f, gr.getInternalContext().getPhysicalPixelScaleFactor());
    // The margin grows as the scale shrinks: 4 units at scale 1, 6 at scale 0.5. The lower limit
    // of 0.01 on the scale keeps the division finite.
    const auto bounds = exact.expanded(2.0f + 2.0f / scale).getSmallestIntegerContainer();
    if (!bounds.intersects(clip)) return;
    // Without a source the fill is null and the drawing object's current fill applies, which only
    // the toolkit route below can use.
    if (fill && fill->isColour() && s && s->ownsdrawing && s->image.isValid() && s->image.getFormat() == juce::Image::ARGB) {
        // A surface's own drawing object has only an origin shift and one clip rectangle:
        // the coverage is built over the narrowed area and blended as the renderer does,
        // without a state push for every shape.
        const auto area = bounds.getIntersection(clip).translated(s->originx, s->originy).getIntersection(s->image.getBounds());
        if (area.isEmpty()) return;
        juce::EdgeTable coverage(area, path, t.translated((float)s->originx, (float)s->originy));
        if (coverage.isEmpty()) return;
        juce::Image::BitmapData pixels(s->image, juce::Image::BitmapData::readWrite);
        juce::RenderingHelpers::EdgeTableFillers::renderSolidFill(coverage, pixels, fill->colour.getPixelARGB(), false,
                                                                  (juce::PixelARGB*)nullptr);
        return;
    }
    // The narrowed clip would equal the present one, so the state push is spared.
    if (bounds.contains(clip)) {
        gr.fillPath(path, t);
        return;
    }
    // The narrowing has to be undone after the fill. The direct paint and blend routines depend on
    // the clip being as jgraphics_clip left it.
    juce::Graphics::ScopedSaveState keep(gr);
    gr.reduceClipRegion(bounds);
    gr.fillPath(path, t);
}

namespace kelgfx {
// Draws recorded fills in their order, which decides what lies on top. The clip is in image
// pixels, while the records are relative to the origin. Images of another format are left
// untouched, because the pixels are blended as ARGB.
void drawFills(const FillRecord* fills, size_t count, juce::Image& image, juce::Point<int> origin, juce::Rectangle<int> clip) {
    if (!image.isValid() || image.getFormat() != juce::Image::ARGB) return;
    clip = clip.getIntersection(image.getBounds());
    if (clip.isEmpty()) return;
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
    for (const FillRecord& f : std::span(fills, count)) {
        // Tested before the copy below, so that records scrolled out of view cost little.
        if (!f.coverage.getMaximumBounds().translated(origin.x, origin.y).intersects(clip)) continue;
        // Moving and clipping change the table, so they are done on a copy. The record must stay
        // whole for the next replay at another position.
        juce::EdgeTable coverage(f.coverage);
        coverage.translate((float)origin.x, origin.y);
        coverage.clipToRectangle(clip);
        if (coverage.isEmpty()) continue;
        juce::RenderingHelpers::EdgeTableFillers::renderSolidFill(coverage, pixels, f.colour, false, (juce::PixelARGB*)nullptr);
    }
}
} // namespace kelgfx

// Resolves the source with the transform saved when it was set, followed by the base transform.
// The result points into the pattern's kept fill, so it should be used at once. Null means there
// is no source, and the drawing object's fill is left as it was.
static const FillType* setSourceFill(t_jgraphics* g, juce::Graphics& gr, double alpha) {
    auto& st = *g->state;
    if (!st.source) return nullptr;
    const FillType& f = st.source->getFillType(st.sourcetransform.followedBy(st.base), (float)alpha);
    gr.setFillType(f);
    return &f;
}

KEL_API void jgraphics_fill_preserve_with_alpha(t_jgraphics* g, double alpha) {
    auto& st = *g->state;
    auto* gr = stateGraphicsOf(st.surface);
    if (!gr) return;
    // The rule is a property of the path object, so it is written there just before each fill.
    g->path.setUsingNonZeroWinding(st.fillrule == 0);
    const FillType* fill = setSourceFill(g, *gr, alpha);
    fillPathNarrowed(st.surface, fill, *gr, g->path, st.base);
}

KEL_API void jgraphics_fill_preserve(t_jgraphics* g) { jgraphics_fill_preserve_with_alpha(g, 1); }
KEL_API void jgraphics_fill_with_alpha(t_jgraphics* g, double alpha) {
    jgraphics_fill_preserve_with_alpha(g, alpha);
    // The path is used up even when the surface has no drawing object and nothing was drawn.
    g->path.clear();
}
KEL_API void jgraphics_fill(t_jgraphics* g) { jgraphics_fill_with_alpha(g, 1); }

KEL_API void jgraphics_stroke_preserve_with_alpha(t_jgraphics* g, double alpha) {
    auto& st = *g->state;
    auto* gr = stateGraphicsOf(st.surface);
    if (!gr) return;
    auto join = st.linejoin == 0 ? juce::PathStrokeType::mitered
                : st.linejoin == 1 ? juce::PathStrokeType::curved : juce::PathStrokeType::beveled;
    auto cap = st.linecap == 0 ? juce::PathStrokeType::butt
               : st.linecap == 1 ? juce::PathStrokeType::rounded : juce::PathStrokeType::square;
    if (st.dashcount < 1) {
        // The outline is made after mapping by the base transform, so the width needs the scale of
        // the whole transform. The dashed route below differs: it strokes first and maps the
        // outline afterwards, so there the user transform's scale is enough.
        AffineTransform t = combined(st);
        float thickness = (float)(st.linewidth * jgraphics_scale_factor_from_transform(&t));
        g->path.setUsingNonZeroWinding(st.fillrule == 0);
        const FillType* fill = setSourceFill(g, *gr, alpha);
        // As the toolkit's strokePath: the path is mapped, then stroked in pixels.
        juce::Path outline;
        juce::PathStrokeType(thickness, join, cap)
            .createStrokedPath(outline, g->path, st.base, gr->getInternalContext().getPhysicalPixelScaleFactor());
        fillPathNarrowed(st.surface, fill, *gr, outline, AffineTransform());
        return;
    }
    double s = jgraphics_scale_factor_from_transform(&st.user);
    float thickness = (float)(st.linewidth * s);
    std::vector<float> dashes(st.dashes.size());
    // Negative lengths count as 0, and so does NaN, because std::max returns its first argument
    // when the comparison fails.
    for (size_t i = 0; i < dashes.size(); ++i) dashes[i] = (float)(std::max(0.0f, st.dashes[i]) * s);
    // A pattern of zero-length dashes would never advance along the path.
    float total = 0;
    for (float d : dashes) total += std::abs(d);
    if (!(total > 0)) return;
    // Dashes so short that a path holds millions of them are drawn as the solid line they look like.
    const float length = g->path.getLength(AffineTransform(), 1.0f);
    // A path 1000 long with a pattern of 0.0005 would need two million repeats and is drawn solid.
    // The negated test also catches a length that is infinite or NaN, which the next line turns
    // away.
    if (!(length / total < 1e6f)) {
        if (!std::isfinite(length)) return;
        juce::Path solid;
        juce::PathStrokeType(thickness, join, cap).createStrokedPath(solid, g->path, AffineTransform(), 1.0f);
        const FillType* fill = setSourceFill(g, *gr, alpha);
        fillPathNarrowed(st.surface, fill, *gr, solid, st.base);
        return;
    }
    juce::Path outline;
    juce::PathStrokeType(thickness, join, cap)
        .createDashedStroke(outline, g->path, dashes.data(), (int)dashes.size(), AffineTransform(), 1.0f);
    const FillType* fill = setSourceFill(g, *gr, alpha);
    fillPathNarrowed(st.surface, fill, *gr, outline, st.base);
}

KEL_API void jgraphics_stroke_preserve(t_jgraphics* g) { jgraphics_stroke_preserve_with_alpha(g, 1); }
KEL_API void jgraphics_stroke_with_alpha(t_jgraphics* g, double alpha) {
    jgraphics_stroke_preserve_with_alpha(g, alpha);
    g->path.clear();
}
KEL_API void jgraphics_stroke(t_jgraphics* g) { jgraphics_stroke_with_alpha(g, 1); }

// Covering a surface with an opaque colour is the background of every redraw. On a
// surface's own drawing object the clip is always one rectangle (clips come from
// jgraphics_clip, and everything else that narrows it restores it), so the pixels are
// written directly.
static bool paintOpaqueDirect(t_jgraphics* g, juce::Graphics& gr, double alpha) {
    auto& st = *g->state;
    t_jsurface* s = st.surface;
    if (!s->ownsdrawing || !(alpha >= 1) || !st.source || st.source->getType() != JGRAPHICS_PATTERN_TYPE_SOLID) return false;
    if (!s->image.isValid() || s->image.getFormat() != juce::Image::ARGB) return false;
    const auto* solid = static_cast<const t_jpattern_solid*>(st.source);
    const juce::Colour c = juce_color_from_doubles(solid->r, solid->g, solid->b, solid->a);
    if (!c.isOpaque()) return false;
    gr.setColour(c);   // leaves the drawing object as a toolkit fill would
    const auto area = gr.getClipBounds().translated(s->originx, s->originy).getIntersection(s->image.getBounds());
    // Everything is clipped away, so the paint counts as done.
    if (area.isEmpty()) return true;
    juce::Image::BitmapData bd(s->image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                               juce::Image::BitmapData::writeOnly);
    // The rows below are written as 32-bit words, which is valid only for pixels packed four bytes
    // apart.
    if (bd.pixelStride != 4) return false;
    juce::PixelARGB pixel;
    pixel.set(c.getPixelARGB());
    uint32_t word;
    // Copying the bytes gives the word the pixel's own memory layout, whatever the byte order of
    // the platform.
    std::memcpy(&word, &pixel, sizeof word);
    for (int y = 0; y < area.getHeight(); ++y) std::fill_n(reinterpret_cast<uint32_t*>(bd.getLinePointer(y)), area.getWidth(), word);
    return true;
}

namespace kelgfx {
// Places the image at whole units in the drawing object's coordinates, without scaling. False is
// returned before any pixel is written, so the caller can still draw the image another way without
// blending it twice.
bool blendImageDirect(t_jsurface* s, juce::Graphics& gr, const juce::Image& image, int x, int y) {
    if (!s || !s->ownsdrawing || !s->image.isValid() || s->image.getFormat() != juce::Image::ARGB) return false;
    if (!image.isValid() || image.getFormat() != juce::Image::ARGB) return false;
    // Same reasoning as for opaque paints: the clip of an own drawing object is one rectangle.
    const auto placed = juce::Rectangle<int>(x, y, image.getWidth(), image.getHeight());
    const auto area = placed.getIntersection(gr.getClipBounds()).translated(s->originx, s->originy).getIntersection(s->image.getBounds());
    if (area.isEmpty()) return true;
    // First visible source pixel, found by undoing the origin shift and the placement. With x = -3
    // and a clip starting at 0, sx is 3, so the three columns hanging out on the left are skipped.
    const int sx = area.getX() - s->originx - x, sy = area.getY() - s->originy - y;
    const juce::Image::BitmapData src(image, sx, sy, area.getWidth(), area.getHeight());
    juce::Image::BitmapData dst(s->image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Image::BitmapData::readWrite);
    if (src.pixelStride != 4 || dst.pixelStride != 4) return false;
    for (int row = 0; row < area.getHeight(); ++row) {
        const auto* sp = reinterpret_cast<const juce::PixelARGB*>(src.getLinePointer(row));
        auto* dp = reinterpret_cast<juce::PixelARGB*>(dst.getLinePointer(row));
        for (int i = 0; i < area.getWidth(); ++i)
            if (sp[i].getAlpha() != 0) dp[i].blend(sp[i]);
    }
    return true;
}
} // namespace kelgfx

KEL_API void jgraphics_paint_with_alpha(t_jgraphics* g, double alpha) {
    auto* gr = graphicsOf(g->state->surface);
    if (!gr) return;
    if (paintOpaqueDirect(g, *gr, alpha)) return;
    // Without a source this changes nothing, and fillAll covers the clip with the fill the drawing
    // object already has.
    setSourceFill(g, *gr, alpha);
    gr->fillAll();
}

KEL_API void jgraphics_paint(t_jgraphics* g) { jgraphics_paint_with_alpha(g, 1); }

// The clip's bounds in the context's own units, so that a large drawing can skip what
// cannot show; the whole plane when nothing clips.
KEL_API void jgraphics_clip_extents(t_jgraphics* g, double* x, double* y, double* w, double* h) {
    double ax = -1e9, ay = -1e9, bx = 1e9, by = 1e9;
    if (auto* gr = g ? graphicsOf(g->state->surface) : nullptr) {
        const auto c = gr->getClipBounds();
        // The clip is known in drawing coordinates, so its corners go back through the inverse.
        // All four are needed: under a rotation by 45 degrees a 100 by 100 clip yields a box about
        // 141 wide, which two opposite corners would not show.
        auto inv = combined(*g->state).inverted();
        float x0 = (float)c.getX(), y0 = (float)c.getY(), x1 = (float)c.getRight(), y1 = (float)c.getBottom();
        float px[4] = {x0, x1, x0, x1}, py[4] = {y0, y0, y1, y1};
        ax = ay = 1e30;
        bx = by = -1e30;
        for (int i = 0; i < 4; ++i) {
            inv.transformPoint(px[i], py[i]);
            ax = std::min(ax, (double)px[i]);
            ay = std::min(ay, (double)py[i]);
            bx = std::max(bx, (double)px[i]);
            by = std::max(by, (double)py[i]);
        }
    }
    // Each output may be null if the caller does not need it.
    if (x) *x = ax;
    if (y) *y = ay;
    if (w) *w = bx - ax;
    if (h) *h = by - ay;
}

KEL_API void jgraphics_clip(t_jgraphics* g, double x, double y, double w, double h) {
    auto* gr = graphicsOf(g->state->surface);
    if (!gr) return;
    auto t = combined(*g->state);
    double ax = x, ay = y, bx = x + w, by = y + h;
    t.transformPoint(ax, ay);
    t.transformPoint(bx, by);
    // Position and size are cut towards zero separately: with an identity transform, x = 1.5 and w
    // = 3.8 give a left edge of 1 and a width of 3. The new rectangle is intersected with the
    // present clip, so calls can narrow it but not widen it.
    gr->reduceClipRegion((int)std::trunc(ax), (int)std::trunc(ay), (int)std::trunc(bx - ax), (int)std::trunc(by - ay));
}

// ---- fill descriptions ----

KEL_API void jgraphics_gradient_with_points(const t_jrgba* c1, const t_jrgba* c2, const t_rect* r, double x1, double y1,
                                            double x2, double y2, double proportion, t_jpattern** out) {
    // On success the caller owns the pattern stored in out. If a colour or the rectangle is
    // missing, out is set to null, so it can be tested afterwards.
    if (!out) return;
    *out = nullptr;
    if (!c1 || !c2 || !r) return;
    // The points are fractions of the rectangle's size. Its x and y are not read, so the gradient
    // is laid out from the current origin.
    t_jpattern* p = jgraphics_pattern_create_linear(x1 * r->width, y1 * r->height, x2 * r->width, y2 * r->height);
    jgraphics_pattern_add_color_stop_rgba(p, 0, c1->red, c1->green, c1->blue, c1->alpha);
    jgraphics_pattern_add_color_stop_rgba(p, 1, c2->red, c2->green, c2->blue, c2->alpha);
    // At 0.5 the halfway colour is already in the middle, so no third stop is needed.
    if (proportion != 0.5) jgraphics_pattern_add_color_for_proportion(p, juce::jlimit(0.0, 1.0, proportion));
    *out = p;
}

KEL_API void jgraphics_gradient_setup(const t_jrgba* c1, const t_jrgba* c2, const t_rect* r, double proportion, double angle,
                                      t_jpattern** out) {
    const double pi = 3.14159265358979323846;
    // The sign is turned because y grows downwards. The end points lie opposite each other on the
    // circle inside the unit square: 0 degrees runs from (0, 0.5) to (1, 0.5), left to right, and
    // 90 degrees from (0.5, 1) to (0.5, 0), bottom to top.
    double a = (std::fmod(angle, 360.0) / -360.0) * 2 * pi;
    double sx = std::cos(a - pi) * 0.5 + 0.5, sy = std::sin(a - pi) * 0.5 + 0.5;
    double ex = std::cos(a) * 0.5 + 0.5, ey = std::sin(a) * 0.5 + 0.5;
    jgraphics_gradient_with_points(c1, c2, r, sx, sy, ex, ey, proportion, out);
}

// For a gradient the returned pattern carries a reference for the caller, besides the one the
// context takes, and must be released with jgraphics_pattern_destroy. A solid fill returns null,
// as the context alone owns that source.
KEL_API t_jpattern* jgraphics_setfill_fromfillspec(t_jgraphics* g, t_fillspec* fill, t_rect* rect) {
    if (!g || !fill) return nullptr;
    if (!fill->gradient) {
        jgraphics_set_source_jrgba(g, &fill->solid);
        return nullptr;
    }
    t_jrgba c2 = fill->color2;
    if (fill->autogradient != 0) {
        const t_jrgba& c1 = fill->color1;
        // The second colour is the first one multiplied: 0.8 with a factor of 0.5 gives 0.4. Alpha
        // is carried over unscaled.
        c2 = t_jrgba{c1.red * fill->autogradient, c1.green * fill->autogradient, c1.blue * fill->autogradient, c1.alpha};
    }
    t_rect r = rect ? *rect : t_rect{0, 0, 0, 0};
    t_jpattern* p = nullptr;
    if (fill->usepoints)
        jgraphics_gradient_with_points(&fill->color1, &c2, &r, fill->pt1x, fill->pt1y, fill->pt2x, fill->pt2y, fill->proportion, &p);
    else
        jgraphics_gradient_setup(&fill->color1, &c2, &r, fill->proportion, fill->angle, &p);
    jgraphics_set_source(g, p);
    return p;
}

// Yields a toolkit fill directly, with no pattern or context involved. If the description is
// missing, out keeps its previous value.
KEL_API void jgraphics_filltype_from_fillspec(const t_fillspec* fill, double x, double y, double w, double h, FillType* out) {
    if (!fill || !out) return;
    if (!fill->gradient) {
        *out = FillType(juce_color_from_jrgba(&fill->solid));
        return;
    }
    double x1 = fill->pt1x, y1 = fill->pt1y, x2 = fill->pt2x, y2 = fill->pt2y;
    if (!fill->usepoints) {
        // An angle-only fill: the same end points as the angle setup.
        const double pi = 3.14159265358979323846;
        double a = (std::fmod(fill->angle, 360.0) / -360.0) * 2 * pi;
        x1 = std::cos(a - pi) * 0.5 + 0.5;
        y1 = std::sin(a - pi) * 0.5 + 0.5;
        x2 = std::cos(a) * 0.5 + 0.5;
        y2 = std::sin(a) * 0.5 + 0.5;
    }
    // Here the fractions are placed in absolute coordinates: with x = 100 and w = 50, 0 becomes
    // 100 and 1 becomes 150.
    juce::ColourGradient gradient(juce_color_from_jrgba(&fill->color1), (float)(x1 * w + x), (float)(y1 * h + y),
                                  juce_color_from_jrgba(&fill->color2), (float)(x2 * w + x), (float)(y2 * h + y), false);
    if (fill->proportion != 0.5) gradient.addColour(fill->proportion, gradient.getColourAtPosition(0.5));
    *out = FillType(gradient);
}
