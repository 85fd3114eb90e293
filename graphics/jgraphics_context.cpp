// Graphics contexts: drawing state, the state stack, transforms, matrices and groups.
#include "graphics/jgraphics_juce.h"
#include "graphics/kel_graphics_hooks.h"
#include "files/kel_fileformat.h"

#include <cmath>
#include <cstring>

using juce::AffineTransform;

namespace kelgfx {

// Keeps a context's drawing state on a stack and maps coordinates between the caller's space and
// the surface. A state holds its own references to a surface and a source pattern; saving copies
// it and saves the toolkit Graphics too, so both stacks must rise and fall together. The user
// transform and its inverse are updated side by side, while the base transform (the zoom) stays
// apart, unseen by the matrix calls. A group is a save whose state then points at a new image
// surface; popping it restores the old target and hands the picture over.
AffineTransform juce_matrix_from_matrix(const t_jmatrix& m) {
    return AffineTransform((float)m.xx, (float)m.xy, (float)m.x0, (float)m.yx, (float)m.yy, (float)m.y0);
}

t_jmatrix fromJuce(const AffineTransform& t) {
    return t_jmatrix{t.mat00, t.mat10, t.mat01, t.mat11, t.mat02, t.mat12};
}

// The record is spoiled before the Graphics is handed out, because whatever the caller draws with
// it bypasses the recorder.
juce::Graphics* graphicsOf(t_jsurface* s) {
    if (s && s->recorder) s->recorder->spoiled = true;
    return stateGraphicsOf(s);
}

// Returns null for a null surface, or for one with neither a Graphics nor a valid image, so
// callers test the result.
juce::Graphics* stateGraphicsOf(t_jsurface* s) {
    if (!s) return nullptr;
    if (!s->drawing && s->image.isValid()) {
        s->drawing = new juce::Graphics(s->image);
        s->ownsdrawing = 1;
        // The origin is moved only here, when the Graphics is made; a device offset changed later
        // does not reach an existing one.
        if (s->devx != 0 || s->devy != 0)
        {
            s->originx = (int)jgraphics_round(s->devx);
            s->originy = (int)jgraphics_round(s->devy);
            s->drawing->setOrigin(s->originx, s->originy);
        }
    }
    return s->drawing;
}

} // namespace kelgfx

using namespace kelgfx;

// The copy takes its own references to the surface and pattern, which its destructor gives back.
// The font's count starts again at 1, since the font lives inside the state and is not shared.
t_jgraphics_state::t_jgraphics_state(const t_jgraphics_state& o)
    : surface(o.surface), base(o.base), user(o.user), inverse(o.inverse), sourcetransform(o.sourcetransform),
      fillrule(o.fillrule), linecap(o.linecap), linejoin(o.linejoin), linewidth(o.linewidth),
      dashcount(o.dashcount), dashes(o.dashes), dashoffset(o.dashoffset), font{1, o.font.font},
      source(o.source), sourcecolour(o.sourcecolour) {
    std::memcpy(colourtransform, o.colourtransform, sizeof colourtransform);
    jgraphics_surface_reference(surface);
    jgraphics_pattern_reference(source);
}

t_jgraphics_state::~t_jgraphics_state() {
    jgraphics_pattern_destroy(source);
    jgraphics_surface_destroy(surface);
}

// ---- rounding ----

KEL_API long jgraphics_round(double d) {
    // Round to nearest with exact halves going up: the small bias turns a tie into
    // a value just above it, then the magic constant rounds (ties to even) in the FPU.
    volatile double v = d + 1.5e-8;
    // At this magnitude a double's last bit is worth 1, so the addition itself rounds and leaves
    // the integer in the low 32 bits in two's complement. 2.5 becomes 2.500000015 and gives 3;
    // -2.5 becomes -2.499999985 and gives -2. Results outside 32 bits wrap. The volatile makes
    // each sum a stored double.
    v = v + 6755399441055744.0;
    double w = v;
    int64_t bits;
    std::memcpy(&bits, &w, sizeof bits);
    return (long)(int32_t)(uint32_t)(bits & 0xffffffff);
}

// ---- creation and lifetime ----

static t_jgraphics* newContext(t_jsurface* surface, const AffineTransform& base) {
    auto* g = new t_jgraphics;
    g->surface = surface;     // takes the caller's (or the new surface's) reference
    g->state = std::make_unique<t_jgraphics_state>();
    // The state counts its own reference beside the context's, because a group swaps the state's
    // surface while the context keeps its target.
    g->state->surface = jgraphics_surface_reference(surface);
    g->state->base = base;
    g->state->source = jgraphics_pattern_create_rgba(0, 0, 0, 1);
    return g;
}

// Without a target the context draws into a 1 by 1 image, so it still has a surface. That image's
// first reference passes to the context; a given target is referenced once more and stays the
// caller's too.
KEL_API t_jgraphics* jgraphics_create(t_jsurface* target) {
    if (target) jgraphics_surface_reference(target);
    else target = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 1, 1);
    return newContext(target, AffineTransform());
}

// The zoom goes into the base transform, so jgraphics_get_matrix still reports identity.
KEL_API t_jgraphics* jgraphics_create_zoomed(t_jsurface* target, double zoom) {
    t_jgraphics* g = jgraphics_create(target);
    g->state->base = AffineTransform::scale((float)zoom, (float)zoom);
    return g;
}

// Wraps a Graphics that the caller keeps owning and that must outlive its use here. The recorded
// size is what jgraphics_push_group later measures, as there is no image to ask.
KEL_API t_jgraphics* jgraphics_create_internal(juce::Graphics* graphics, const AffineTransform* transform, double width,
                                               double height) {
    auto* s = new t_jsurface;
    s->drawing = graphics;
    s->ownsdrawing = 0;
    s->width = width;
    s->height = height;
    return newContext(s, transform ? *transform : AffineTransform());
}

KEL_API t_jgraphics* jgraphics_reference(t_jgraphics* g) {
    if (g) ++g->refcount;
    return g;
}

KEL_API void jgraphics_destroy(t_jgraphics* g) {
    if (!g || --g->refcount > 0) return;
    g->state.reset();
    // Unbalanced saves are undone on the toolkit side too, so that the next context
    // on the same surface (or the view's Graphics) does not inherit their clip.
    while (!g->saved.empty()) {
        // The Graphics is fetched before the pop, since the saved state may hold the last
        // reference to its surface.
        if (auto* gr = stateGraphicsOf(g->saved.back()->surface)) gr->restoreState();
        g->saved.pop_back();
    }
    jgraphics_surface_destroy(g->surface);
    delete g;
}

KEL_API t_jsurface* jgraphics_get_target(t_jgraphics* g) { return g->surface; }

// ---- state stack ----

KEL_API void jgraphics_save(t_jgraphics* g) {
    // The path belongs to the context and not to the state, so saving and restoring leave it as it
    // is.
    g->saved.push_back(std::make_unique<t_jgraphics_state>(*g->state));
    if (auto* gr = stateGraphicsOf(g->state->surface)) gr->saveState();
}

// With nothing saved this does nothing. The toolkit state is restored on the surface of the state
// just brought back, the one jgraphics_save used, even when a group was the target in between.
KEL_API void jgraphics_restore(t_jgraphics* g) {
    if (g->saved.empty()) return;
    g->state = std::move(g->saved.back());
    g->saved.pop_back();
    if (auto* gr = stateGraphicsOf(g->state->surface)) gr->restoreState();
}

// ---- transforms ----

KEL_API void jgraphics_translate(t_jgraphics* g, double tx, double ty) {
    auto& st = *g->state;
    // The new step applies before the existing transform, so its inverse goes after the existing
    // inverse. After a scale of 2, translating by 10 sends x = 1 to 11 and then 22; the inverse
    // takes 22 to 11 and then 1.
    st.user = AffineTransform::translation((float)tx, (float)ty).followedBy(st.user);
    st.inverse = st.inverse.followedBy(AffineTransform::translation((float)-tx, (float)-ty));
}

KEL_API void jgraphics_scale(t_jgraphics* g, double sx, double sy) {
    auto& st = *g->state;
    st.user = AffineTransform::scale((float)sx, (float)sy).followedBy(st.user);
    // A zero factor makes this inverse infinite or not a number; the arc code checks for that
    // before using it.
    st.inverse = st.inverse.followedBy(AffineTransform::scale((float)(1.0 / sx), (float)(1.0 / sy)));
}

KEL_API void jgraphics_rotate(t_jgraphics* g, double angle) {
    auto& st = *g->state;
    st.user = AffineTransform::rotation((float)angle).followedBy(st.user);
    st.inverse = st.inverse.followedBy(AffineTransform::rotation((float)-angle));
}

KEL_API void jgraphics_transform(t_jgraphics* g, const t_jmatrix* m) {
    auto& st = *g->state;
    st.user = juce_matrix_from_matrix(*m).followedBy(st.user);
    // An arbitrary matrix has no ready-made opposite step, so the inverse is worked out afresh
    // from the full user transform.
    st.inverse = st.user.inverted();
}

KEL_API void jgraphics_set_matrix(t_jgraphics* g, const t_jmatrix* m) {
    auto& st = *g->state;
    st.user = juce_matrix_from_matrix(*m);
    st.inverse = st.user.inverted();
}

KEL_API void jgraphics_get_matrix(t_jgraphics* g, t_jmatrix* m) { *m = fromJuce(g->state->user); }

KEL_API void jgraphics_identity_matrix(t_jgraphics* g) {
    g->state->user = AffineTransform();
    g->state->inverse = AffineTransform();
}

// Applies the user transform only; the base transform is not included in the result.
KEL_API void jgraphics_user_to_device(t_jgraphics* g, double* x, double* y) { g->state->user.transformPoint(*x, *y); }

KEL_API void jgraphics_device_to_user(t_jgraphics* g, double* x, double* y) { g->state->inverse.transformPoint(*x, *y); }

// ---- matrix records ----

KEL_API void jgraphics_matrix_init(t_jmatrix* m, double xx, double yx, double xy, double yy, double x0, double y0) {
    *m = t_jmatrix{xx, yx, xy, yy, x0, y0};
}
KEL_API void jgraphics_matrix_init_identity(t_jmatrix* m) { *m = t_jmatrix{1, 0, 0, 1, 0, 0}; }
KEL_API void jgraphics_matrix_init_translate(t_jmatrix* m, double tx, double ty) { *m = t_jmatrix{1, 0, 0, 1, tx, ty}; }
KEL_API void jgraphics_matrix_init_scale(t_jmatrix* m, double sx, double sy) { *m = t_jmatrix{sx, 0, 0, sy, 0, 0}; }
// The angle is in radians and turns the x axis towards the y axis: a quarter turn sends (1, 0) to
// (0, 1).
KEL_API void jgraphics_matrix_init_rotate(t_jmatrix* m, double a) {
    *m = t_jmatrix{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0};
}
// Here the new step applies after the matrix, unlike jgraphics_translate. With a matrix that
// scales by 2, adding 10 sends x = 1 to 12, not 22. Scaling and rotating a matrix follow the same
// order.
KEL_API void jgraphics_matrix_translate(t_jmatrix* m, double tx, double ty) {
    *m = fromJuce(juce_matrix_from_matrix(*m).translated((float)tx, (float)ty));
}
KEL_API void jgraphics_matrix_scale(t_jmatrix* m, double sx, double sy) {
    *m = fromJuce(juce_matrix_from_matrix(*m).scaled((float)sx, (float)sy));
}
KEL_API void jgraphics_matrix_rotate(t_jmatrix* m, double a) { *m = fromJuce(juce_matrix_from_matrix(*m).rotated((float)a)); }
KEL_API void jgraphics_matrix_invert(t_jmatrix* m) {
    AffineTransform t = juce_matrix_from_matrix(*m);
    // A matrix that cannot be inverted is left unchanged, and the caller is not told.
    if (t.getDeterminant() == 0.0f) return;
    *m = fromJuce(t.inverted());
}
// Points go through a first and then b. The product is complete before it is stored, so result may
// be the same record as a or b.
KEL_API void jgraphics_matrix_multiply(t_jmatrix* result, const t_jmatrix* a, const t_jmatrix* b) {
    *result = fromJuce(juce_matrix_from_matrix(*a).followedBy(juce_matrix_from_matrix(*b)));
}
KEL_API void jgraphics_matrix_transform_point(const t_jmatrix* m, double* x, double* y) {
    juce_matrix_from_matrix(*m).transformPoint(*x, *y);
}

// ---- groups ----

// Largest side of a group surface: a runaway base transform must not allocate gigabytes.
static constexpr int kMaxGroupSide = 16384;

KEL_API void jgraphics_push_group(t_jgraphics* g) {
    jgraphics_save(g);
    t_jsurface* old = g->state->surface;
    double w, h;
    if (old->image.isValid()) {
        // An image surface records no size: the group covers its pixels.
        w = old->image.getWidth();
        h = old->image.getHeight();
    } else {
        w = old->width;
        h = old->height;
        // A wrapper's size is in user units, so the base transform turns it into pixels: 100 by 50
        // at a zoom of 2 gives a 200 by 100 group.
        g->state->base.transformPoint(w, h);
    }
    int iw = juce::jlimit(1, kMaxGroupSide, (int)jgraphics_round(w));
    int ih = juce::jlimit(1, kMaxGroupSide, (int)jgraphics_round(h));
    t_jsurface* group = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, iw, ih);
    juce::Graphics* oldg = graphicsOf(old);
    juce::Graphics* newg = graphicsOf(group);
    if (oldg && newg) newg->setFont(oldg->getCurrentFont());
    g->state->surface = group;    // the new surface's reference moves into the state
    // Only the state's reference is dropped; the copy just saved still holds the old surface for
    // the pop.
    jgraphics_surface_destroy(old);
}

KEL_API t_jpattern* jgraphics_pop_group(t_jgraphics* g) {
    // The pattern is made before the restore, which releases the state's reference to the group
    // surface. Saves made inside the group must be restored first, as only one level is undone
    // here.
    t_jpattern* p = jgraphics_pattern_create_for_surface(g->state->surface);
    jgraphics_restore(g);
    // The group holds device pixels: its pattern undoes the base transform as well as
    // the user transform, so that a zoomed context puts the group back where it was drawn.
    p->matrix = g->state->user.followedBy(g->state->base);
    // Drops any fill built before the matrix was set, so that the next use builds one for the new
    // matrix.
    p->fill.reset();
    return p;
}

KEL_API void jgraphics_pop_group_to_source(t_jgraphics* g) {
    t_jpattern* p = jgraphics_pop_group(g);
    jgraphics_set_source(g, p);
    jgraphics_pattern_destroy(p);
}

KEL_API t_jsurface* jgraphics_pop_group_surface(t_jgraphics* g) {
    // This extra reference keeps the surface alive through the restore and passes to the caller,
    // who must release it.
    t_jsurface* s = jgraphics_surface_reference(g->state->surface);
    jgraphics_restore(g);
    return s;
}

// Borrowed, with no reference added. Inside a group this is the group's surface, while
// jgraphics_get_target keeps giving the one from creation.
KEL_API t_jsurface* jgraphics_get_group_target(t_jgraphics* g) { return g->state->surface; }

// ---- start-up and legacy settings ----

void kelgfx_release_shared_pattern();   // jgraphics_pattern.cpp
void kelgfx_make_shared_pattern();
void kelgfx_clear_svg_cache();          // jsvg.cpp

// The file kinds' icons are image surfaces this layer loads, references and lets go.
static void* load_kind_icon(const char* file, short path) { return jgraphics_image_surface_create_referenced(file, path); }
static void* reference_kind_icon(void* icon) { return jgraphics_surface_reference((t_jsurface*)icon); }
static void release_kind_icon(void* icon) { jgraphics_surface_destroy((t_jsurface*)icon); }

KEL_API void jgraphics_init(void) {
    kelgfx_make_shared_pattern();
    filekind_seticonhooks(load_kind_icon, reference_kind_icon, release_kind_icon);
    // The quit-task list belongs to the application shell; until it lands the
    // shell calls jgraphics_cleanup itself at shut-down.
}

KEL_API void jgraphics_cleanup(void) { kelgfx_release_shared_pattern(); }

KEL_API void jgraphics_shutdown(void) { kelgfx_clear_svg_cache(); }

KEL_API void jgraphics_setdebugrepaints(long) { error("debugrepaints message is no longer supported!"); }
KEL_API void jgraphics_setcoalescerepaintrectangles(long) { error("coalescerepaintrectangles message is no longer supported!"); }
KEL_API void jgraphics_settriggerrepaintsfrommainthread(long) {
    error("triggerrepaintsfrommainthread message is no longer supported!");
}
KEL_API void jgraphics_setscrollmultiplier(double) {}
KEL_API void jgraphics_setwindowrefreshperiod(double) {}
KEL_API long jgraphics_system_canantialiastexttotransparentbg(void) { return 1; }

// One zero-initialised record serves the whole process, and its address stays the same between
// calls.
KEL_API t_graphics_hooks* graphics_hooks(void) {
    static t_graphics_hooks hooks{};
    return &hooks;
}
