// SVG images: reading into toolkit drawables, the named cache, fitted drawing and
// colour-remapped copies.
#include "graphics/jgraphics_juce.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace kelgfx;

// Wraps a juce::Drawable in a t_jsvg handle that C callers can hold, measure, draw and destroy.
// The creation calls from text, resource or file all end in fromXml, which builds the drawable and
// counts the new handle; jsvg_destroy undoes both. Drawing either fits the picture into a
// rectangle or uses the context's transform alone. The cache keeps handles by name and gives out
// bare drawables that it still owns. Remapping works on a copy, so the source picture keeps its
// colours, and each result is a new handle to be destroyed on its own.
struct _jsvg {
    juce::Drawable* drawable = nullptr;
};

namespace kelgfx {

// Maps the colours of a drawable into a new copy: pairs of colours, or one colour for all.
class DrawableRemapper {
public:
    explicit DrawableRemapper(const juce::Drawable* d) : source(d) {}
    void setMapColor(juce::Colour from, juce::Colour to) { pairs.emplace_back(from, to); }
    void setSingleMapColor(juce::Colour c) {
        single = true;
        singleColour = c;
    }
    // A single colour overrides the pairs. Pairs are applied in the order added, each to the
    // result of the one before: red to blue followed by blue to green turns red into green. The
    // caller owns the copy.
    std::unique_ptr<juce::Drawable> createRemappedCopy() const {
        if (!source) return nullptr;
        auto copy = source->createCopy();
        if (single) paintAll(*copy);
        else
            for (auto& p : pairs) copy->replaceColour(p.first, p.second);
        return copy;
    }

private:
    void paintAll(juce::Component& c) const {
        if (auto* shape = dynamic_cast<juce::DrawableShape*>(&c)) {
            // Invisible fills and strokes are skipped so that a shape without an outline does not
            // gain one. A visible gradient becomes the flat colour.
            if (!shape->getFill().isInvisible()) shape->setFill(juce::FillType(singleColour));
            if (!shape->getStrokeFill().isInvisible()) shape->setStrokeFill(juce::FillType(singleColour));
        } else if (auto* text = dynamic_cast<juce::DrawableText*>(&c)) {
            text->setColour(singleColour);
        }
        for (auto* child : c.getChildren()) paintAll(*child);
    }

    // Borrowed, not owned: the source picture must stay alive until the last createRemappedCopy
    // call.
    const juce::Drawable* source;
    std::vector<std::pair<juce::Colour, juce::Colour>> pairs;
    bool single = false;
    juce::Colour singleColour;
};

} // namespace kelgfx

struct _jsvg_remap {
    std::unique_ptr<kelgfx::DrawableRemapper> remapper;
};

// Pictures alive now: made and not yet destroyed (a leak of remapped copies shows here).
static std::atomic<long> g_live_svgs{0};

// Gives null for text that does not parse as XML. XML that is not an SVG still gives a handle,
// with a null drawable, which is why the size and drawing calls test both pointers.
static t_jsvg* fromXml(const juce::String& text) {
    auto xml = juce::XmlDocument::parse(text);
    if (!xml) return nullptr;
    // A juce::Drawable is a component, so it is made and deleted under the message manager lock in
    // case the caller is on another thread.
    const juce::MessageManagerLock lock;
    auto* svg = new t_jsvg;
    svg->drawable = juce::Drawable::createFromSVG(*xml).release();
    g_live_svgs.fetch_add(1, std::memory_order_relaxed);
    return svg;
}

KEL_API t_jsvg* jsvg_create_from_xmlstring(const char* text) {
    if (!text) return nullptr;
    return fromXml(juce::String::fromUTF8(text));
}

KEL_API t_jsvg* jsvg_create_from_resource(const char* bundle, const char* name) {
    t_atom ext;
    atom_setsym(&ext, gensym("svg"));
    void* data = nullptr;
    long size = 0;
    jgraphics_get_resource_data(bundle, name, 1, &ext, &data, &size);
    if (!data) return nullptr;
    t_jsvg* svg = nullptr;
    if (size > 0) svg = fromXml(juce::String::fromUTF8(static_cast<const char*>(data), (int)std::min<long>(size, 0x7fffffff)));
    sysmem_freeptr(data);
    return svg;
}

KEL_API t_jsvg* jsvg_create_from_file(const char* filename, short path) {
    if (!filename) return nullptr;
    TempCopy temp(filename, path, "jsvg_create_from_file");
    if (temp.failed) return nullptr;
    juce::String full;
    if (!resolvePath(filename, path, true, full)) {
        error("jsvg_create_from_file: can't get pathname");
        return nullptr;
    }
    juce::File f(full);
    // Icons are small; a file this large is not one.
    if (!f.existsAsFile() || f.getSize() > 64 * 1024 * 1024) return nullptr;
    return fromXml(f.loadFileAsString());
}

// Measures from the origin to the right and bottom edges, not the width and height of the bounds:
// a drawable at x 2 and 20 wide reports 22.
KEL_API void jsvg_get_size(t_jsvg* svg, double* w, double* h) {
    if (w) *w = 0;
    if (h) *h = 0;
    if (!svg || !svg->drawable) return;
    auto b = svg->drawable->getBounds();
    if (w) *w = b.getRight();
    if (h) *h = b.getBottom();
}

KEL_API void jsvg_destroy(t_jsvg* svg) {
    if (!svg) return;
    {
        const juce::MessageManagerLock lock;
        delete svg->drawable;
    }
    delete svg;
    g_live_svgs.fetch_sub(1, std::memory_order_relaxed);
}

KEL_API long jsvg_live_count(void) { return g_live_svgs.load(std::memory_order_relaxed); }

KEL_API void jsvg_render(t_jsvg* svg, t_jgraphics* g) {
    if (!svg || !svg->drawable || !g) return;
    if (auto* gr = graphicsOf(g->state->surface)) svg->drawable->draw(*gr, 1.0f, combined(*g->state));
}

KEL_API void jgraphics_draw_jsvg(t_jgraphics* g, t_jsvg* svg, t_rect* r, long flags, double opacity) {
    if (!g || !svg || !svg->drawable || !r || r->width == 0 || r->height == 0) return;
    auto* gr = graphicsOf(g->state->surface);
    if (!gr) return;
    juce::Drawable* d = svg->drawable;
    juce::Rectangle<float> source = d->getDrawableBounds();
    juce::Rectangle<float> dest((float)r->x, (float)r->y, (float)r->width, (float)r->height);
    const juce::AffineTransform& base = g->state->base;
    if (flags & JGRAPHICS_SVG_CLIP) {
        if (auto* comp = dynamic_cast<juce::DrawableComposite*>(d)) {
            auto area = comp->getContentArea();
            source = juce::Rectangle<float>(area.getX(), area.getY(), area.getWidth(), area.getHeight());
        }
        if (source.isEmpty()) return;
        // The fit keeps proportions and centres: a 20 by 10 picture in a 100 by 100 rectangle is
        // scaled by 5 to 100 by 50, with 25 left above and below.
        auto fit = juce::RectanglePlacement(juce::RectanglePlacement::centred).getTransformToFit(source, dest);
        gr->saveState();
        // The last transform added acts first on the points, so fit applies before base, the same
        // order as fit.followedBy(base) in the unclipped case. The clip is set after both because
        // it is given in picture coordinates; restoreState then removes all three from the shared
        // context.
        gr->addTransform(base);
        gr->addTransform(fit);
        gr->reduceClipRegion(source.getSmallestIntegerContainer());
        d->draw(*gr, (float)opacity);
        gr->restoreState();
        return;
    }
    if (source.isEmpty()) return;
    auto fit = juce::RectanglePlacement(juce::RectanglePlacement::centred).getTransformToFit(source, dest);
    d->draw(*gr, (float)opacity, fit.followedBy(base));
}

// ---- the named cache ----

static std::unordered_map<t_symbol*, t_jsvg*>& cache() {
    static std::unordered_map<t_symbol*, t_jsvg*> table;
    return table;
}

void kelgfx_clear_svg_cache() {
    for (auto& e : cache()) jsvg_destroy(e.second);
    cache().clear();
}

// A picture is read once per name while it stays cached. A failed load is not stored, so the next
// call tries again. The returned drawable remains the cache's: the caller must not delete it, and
// it dies with jsvg_uncache_drawable or kelgfx_clear_svg_cache.
KEL_API void* jsvg_load_drawable(const char* name, void** drawable) {
    if (drawable) *drawable = nullptr;
    if (!name || !*name) return nullptr;
    t_symbol* key = gensym(name);
    auto it = cache().find(key);
    t_jsvg* svg = nullptr;
    if (it != cache().end()) {
        svg = it->second;
    } else {
        short path = 0;
        if (!locateFile(name, &path)) return nullptr;
        svg = jsvg_create_from_file(name, path);
        if (!svg) return nullptr;
        cache()[key] = svg;
    }
    if (drawable) *drawable = svg->drawable;
    return svg->drawable;
}

KEL_API void jsvg_uncache_drawable(const char* name) {
    if (!name) return;
    auto it = cache().find(gensym(name));
    if (it == cache().end()) return;
    jsvg_destroy(it->second);
    cache().erase(it);
}

// ---- colour remapping ----

KEL_API t_jsvg_remap* jsvg_remap_create(t_jsvg* svg) {
    auto* r = new t_jsvg_remap;
    r->remapper = std::make_unique<DrawableRemapper>(svg ? svg->drawable : nullptr);
    return r;
}

KEL_API void jsvg_remap_addcolor(t_jsvg_remap* r, const t_jrgba* from, const t_jrgba* to) {
    if (r && from && to) r->remapper->setMapColor(juce_color_from_jrgba(from), juce_color_from_jrgba(to));
}

KEL_API void jsvg_remap_addsinglecolor(t_jsvg_remap* r, const t_jrgba* c) {
    if (r && c) r->remapper->setSingleMapColor(juce_color_from_jrgba(c));
}

// Can be called repeatedly; each call gives a new handle for jsvg_destroy. A remapper made from a
// null picture still gives a handle, holding no drawable.
KEL_API void jsvg_remap_perform(t_jsvg_remap* r, t_jsvg** out) {
    if (!out) return;
    *out = nullptr;
    if (!r) return;
    const juce::MessageManagerLock lock;
    auto* svg = new t_jsvg;
    svg->drawable = r->remapper->createRemappedCopy().release();
    g_live_svgs.fetch_add(1, std::memory_order_relaxed);
    *out = svg;
}

KEL_API void jsvg_remap_destroy(t_jsvg_remap* r) { delete r; }
