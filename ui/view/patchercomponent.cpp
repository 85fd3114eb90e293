// The canvas: zoom and coordinates, the content component that paints the background
// and grid, the world component with its layers, the cached cord layer, and the
// placement, visibility and bounds of the boxes and cords.
#include "ui/view/view_impl.h"
#include "ui/view/mappingoverlay.h"
#include "ui/view/overlays.h"

#include "graphics/jgraphics_juce.h"
#include "patcher/kel_boxview.h"
#include "patcher/kel_workspace.h"
#include "sched/kel_qelem.h"
#include "ui/view/canvaslisteners.h"
#include "ui/widgets/interaction/kel_interaction.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelview {

// ---- zoom ----

void ZoomController::canvasToWorld(double x, double y, int& wx, int& wy) const {
    float fx = (float)x, fy = (float)y;
    transform.transformPoint(fx, fy);
    wx = juce::roundToInt(fx) + worldOffsetX;
    wy = juce::roundToInt(fy) + worldOffsetY;
}
void ZoomController::worldToCanvas(int wx, int wy, double& x, double& y) const {
    x = (wx - worldOffsetX) / zoomFactor;
    y = (wy - worldOffsetY) / zoomFactor;
}
void ZoomController::canvasToComponentPosition(juce::Component* c, double x, double y, int& px, int& py) const {
    int wx, wy;
    canvasToWorld(x, y, wx, wy);
    juce::Point<int> p = c ? c->getLocalPoint(worldComponent, juce::Point<int>(wx, wy)) : juce::Point<int>(wx, wy);
    px = p.x, py = p.y;
}
void ZoomController::componentPositionToCanvas(juce::Component* c, int px, int py, double& x, double& y) const {
    juce::Point<int> w = c ? worldComponent->getLocalPoint(c, juce::Point<int>(px, py)) : juce::Point<int>(px, py);
    worldToCanvas(w.x, w.y, x, y);
}
void ZoomController::ZoomTo(double factor, juce::Component* owner) {
    zoomFactor = factor;
    transform = juce::AffineTransform::scale((float)factor);
    inverseTransform = transform.inverted();
    notifyZoom(owner);
}
void ZoomController::notifyZoom(juce::Component* c) {
    if (!c) return;
    if (auto* z = dynamic_cast<ZoomableComponent*>(c)) z->updateComponentBounds();
    for (int i = c->getNumChildComponents(); --i >= 0;) notifyZoom(c->getChildComponent(i));
}

ZoomableComponent::ZoomableComponent(ZoomController& z) : zoomController(z) {
    getProperties().set("ZoomableComponent", true);
}
void ZoomableComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    hasBeenPainted = true;
    paint(g, zoomController.transform);
}
void ZoomableComponent::paintOverChildren(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    paintOverChildren(g, zoomController.transform);
}
juce::Rectangle<int> ZoomableComponent::getComponentBounds() {
    double x, y, w, h;
    getBoundsCanvasRelative(x, y, w, h);
    int x0, y0, x1, y1;
    juce::Component* parent = getParentComponent();
    zoomController.canvasToComponentPosition(parent, x, y, x0, y0);
    zoomController.canvasToComponentPosition(parent, x + w, y + h, x1, y1);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// ---- the cord layer's picture ----

// Caches the layer's visible part. The valid area is kept in layer coordinates and
// dropped whenever the cached rectangle moves, so scrolling never shows old pixels.
class PatcherLayerComponent::PatcherLayerComponentImage : public juce::CachedComponentImage {
public:
    explicit PatcherLayerComponentImage(PatcherLayerComponent& o) : owner(o) {}
    void paint(juce::Graphics& g) override {
        KEL_UI_EVENT_FOR(Paint, &owner);
        scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        juce::Rectangle<int> b = getBounds();
        juce::Rectangle<int> want = (juce::Rectangle<float>(0, 0, (float)b.getWidth(), (float)b.getHeight()) * scale)
                                        .getSmallestIntegerContainer();
        want.setSize(std::max(1, want.getWidth()), std::max(1, want.getHeight()));
        if (!image.isValid() || image.getWidth() != want.getWidth() || image.getHeight() != want.getHeight()) {
            image = juce::Image(owner.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, want.getWidth(), want.getHeight(),
                                !owner.isOpaque());
            validArea.clear();
        }
        if (b.getPosition() != cachedAt) validArea.clear();
        cachedAt = b.getPosition();
        if (!validArea.containsRectangle(b)) {
            juce::Graphics ig(image);
            ig.addTransform(juce::AffineTransform::scale(scale));
            juce::RectangleList<int> stale(b);
            stale.subtract(validArea);
            if (validArea.getNumRectangles() > maxDeferredPaintRects()) {
                // Past the limit the stale pieces are drawn again as their bounds, valid pixels
                // among them too (taking the valid pieces' bounds instead would count the stale
                // holes between them as valid).
                const juce::Rectangle<int> redraw = stale.getBounds();
                stale = juce::RectangleList<int>(redraw);
                validArea = juce::RectangleList<int>(b);
                validArea.subtract(redraw);
            }
            for (const auto& r : validArea) ig.excludeClipRegion(r.translated(-b.getX(), -b.getY()));
            if (!owner.isOpaque()) {
                // Only the stale parts are cleared outright (a fill would blend), each on its own,
                // so valid pixels between two of them are kept; of those, only tiles holding ink
                // (the others are clear already).
                const bool known = tileCols == (image.getWidth() + kTile - 1) / kTile &&
                                   tileRows == (image.getHeight() + kTile - 1) / kTile &&
                                   (int)ink.size() == tileCols * tileRows;
                for (const auto& r : stale) {
                    juce::Rectangle<int> px = (r.translated(-b.getX(), -b.getY()).toFloat() * scale).getSmallestIntegerContainer();
                    if (!known) {
                        image.clear(px);
                        continue;
                    }
                    for (int ty = std::max(0, px.getY() / kTile); ty < tileRows && ty * kTile < px.getBottom(); ty++)
                        for (int tx = std::max(0, px.getX() / kTile); tx < tileCols && tx * kTile < px.getRight(); tx++)
                            if (ink[(size_t)(ty * tileCols + tx)])
                                image.clear(px.getIntersection({tx * kTile, ty * kTile, kTile, kTile}));
                }
            }
            ig.setOrigin(-b.getX(), -b.getY());
            // Drawn whole at one pixel per unit, with no opaque child cutting holes in the clip:
            // the cords may draw straight into the picture.
            const bool whole = validArea.isEmpty() && scale == 1.0f && image.getFormat() == juce::Image::ARGB &&
                               std::none_of(owner.getChildren().begin(), owner.getChildren().end(),
                                            [](const juce::Component* c) { return c->isOpaque(); });
            const DirectPicture direct{&ig, image, -b.getPosition()};
            struct Published {
                PatcherLayerComponent& layer;
                ~Published() { layer.direct = nullptr; }
            } published{owner};
            owner.direct = whole ? &direct : nullptr;
            owner.paintEntireComponent(ig, true);
            repaints++;
            if (!owner.isOpaque()) findInk(stale, b.getPosition());
        }
        validArea = juce::RectangleList<int>(b);
        g.setOrigin(b.getX(), b.getY());
        g.setColour(juce::Colours::black.withAlpha(owner.getAlpha()));
        juce::Graphics::ScopedSaveState keep(g);
        // Only the tiles holding ink are pasted: most of a cord layer is transparent, and
        // pasting costs by the pixel.
        if (!owner.isOpaque()) g.reduceClipRegion(inked);
        g.drawImageTransformed(image, juce::AffineTransform::scale((float)b.getWidth() / (float)image.getWidth() * 1.0f,
                                                                   (float)b.getHeight() / (float)image.getHeight()),
                               false);
    }

    // The tiles of the picture with any pixel that is not transparent, in layer units
    // from the picture's corner; the tiles touching the stale areas are looked at again.
    static constexpr int kTile = 32;
    void findInk(const juce::RectangleList<int>& stale, juce::Point<int> origin) {
        const int cols = (image.getWidth() + kTile - 1) / kTile, rows = (image.getHeight() + kTile - 1) / kTile;
        if (tileCols != cols || tileRows != rows || (int)ink.size() != cols * rows) {
            tileCols = cols, tileRows = rows;
            ink.assign((size_t)cols * (size_t)rows, 1);
            juce::RectangleList<int> all;
            all.add(image.getBounds());
            rescan(all);
        } else {
            juce::RectangleList<int> px;
            for (const auto& r : stale)
                px.add((r.translated(-origin.getX(), -origin.getY()).toFloat() * scale).getSmallestIntegerContainer());
            rescan(px);
        }
        inked.clear();
        for (int ty = 0; ty < rows; ty++)
            for (int tx = 0; tx < cols;) {
                if (!ink[(size_t)(ty * cols + tx)]) {
                    tx++;
                    continue;
                }
                int run = tx;
                while (run < cols && ink[(size_t)(ty * cols + run)]) run++;
                juce::Rectangle<int> px(tx * kTile, ty * kTile, (run - tx) * kTile, kTile);
                inked.add((px.toFloat() / scale).getSmallestIntegerContainer());
                tx = run;
            }
    }
    void rescan(const juce::RectangleList<int>& pixels) {
        juce::Image::BitmapData bits(image, juce::Image::BitmapData::readOnly);
        for (int ty = 0; ty < tileRows; ty++)
            for (int tx = 0; tx < tileCols; tx++) {
                juce::Rectangle<int> tile = juce::Rectangle<int>(tx * kTile, ty * kTile, kTile, kTile).getIntersection(image.getBounds());
                if (!pixels.intersectsRectangle(tile)) continue;
                bool any = false;
                for (int y = tile.getY(); y < tile.getBottom() && !any; y++) {
                    // Premultiplied: a transparent pixel is all zero bytes.
                    const auto* row = reinterpret_cast<const uint32_t*>(bits.getPixelPointer(tile.getX(), y));
                    uint32_t acc = 0;
                    for (int x = 0; x < tile.getWidth(); x++) acc |= row[x];
                    any = acc != 0;
                }
                ink[(size_t)(ty * tileCols + tx)] = any ? 1 : 0;
            }
    }
    bool invalidateAll() override {
        validArea.clear();
        owner.dropKeptDrawing(nullptr);
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& area) override {
        validArea.subtract(area);
        owner.dropKeptDrawing(&area);
        return true;
    }
    void releaseResources() override { image = juce::Image(); }

    juce::Rectangle<int> getBounds() const {
        juce::Rectangle<int> u;
        for (auto* c : owner.getChildren())
            if (c->isVisible()) u = u.isEmpty() ? c->getBounds() : u.getUnion(c->getBounds());
        return u.getIntersection(getVisibleBoundsOfOwner());
    }
    juce::Rectangle<int> getVisibleBoundsOfOwner() const {
        juce::Rectangle<int> r = owner.getBounds();
        const juce::Component* at = owner.getParentComponent();
        const juce::Component* top = at;
        while (at && at->getParentComponent()) {
            r = at->getParentComponent()->getLocalArea(at, r).getIntersection(at->getBounds());
            top = at->getParentComponent();
            at = at->getParentComponent();
        }
        if (!top) return r.withPosition(0, 0);
        return owner.getLocalArea(top, r);
    }

    PatcherLayerComponent& owner;
    juce::Image image;
    juce::RectangleList<int> validArea;
    juce::Point<int> cachedAt;
    float scale = 1.0f;
    long repaints = 0;
    std::vector<char> ink;           // per tile: holds a pixel that is not transparent
    int tileCols = 0, tileRows = 0;
    juce::RectangleList<int> inked;   // the inked tiles, in layer units
};

void PatcherLayerComponent::setBufferLayerToImage(bool on) {
    // Without a picture no repaint reaches the kept drawing.
    dropKeptDrawing(nullptr);
    setCachedComponentImage(on ? new PatcherLayerComponentImage(*this) : nullptr);
}

void PatcherLayerComponent::dropKeptDrawing(const juce::Rectangle<int>* area) {
    for (juce::Component* c : getChildren())
        if (auto* lc = dynamic_cast<PatchlineComponent*>(c); lc && lc->kept && (!area || lc->getBounds().intersects(*area)))
            lc->kept.reset();
}

// ---- content component ----

t_jrgba lockedBackground(t_jpatcher* p, t_object* view) {
    t_jrgba bg{1, 1, 1, 1};
    if (jpatcher_get_bgcolor(p, &bg) != 0) bg = t_jrgba{1, 1, 1, 1};
    // A view in a window shows the patcher's own colour; one shown inside a box has no
    // holder, and takes (as a canvas without a view does) what the box's mode asks for.
    static t_symbol* const getholder = gensym("getholder");
    t_object* holder = nullptr;
    if (view && zgetfn(view, getholder)) object_method(view, getholder, &holder);
    if (!holder) jpatcher_bgcolor_override(p, &bg);
    return bg;
}

class PatcherContentComponent : public juce::Component, public juce::TooltipClient {
public:
    // Where no box takes the mouse, the canvas's hint box under it speaks.
    juce::String getTooltip() override { return owner.getTooltip(); }
    explicit PatcherContentComponent(PatcherComponent& o) : owner(o) {
        setWantsKeyboardFocus(true);
        setFocusContainerType(FocusContainerType::keyboardFocusContainer);
    }
    void paint(juce::Graphics& g) override {
        KEL_UI_EVENT(Paint);
        t_jrgba bg{1, 1, 1, 1};
        if (owner.isLocked()) {
            bg = lockedBackground(owner.patcher, owner.view);
            g.fillAll(juce_color_from_jrgba(&bg));
            return;
        }
        if (jpatcher_get_editing_bgcolor(owner.patcher, &bg) != 0) bg = t_jrgba{1, 1, 1, 1};
        // Without the frame the whole component is the device area: nothing is left unpainted.
        const bool frame = deviceFrameShown();
        const juce::Rectangle<int> device = frame ? deviceArea() : getLocalBounds();
        juce::RectangleList<int> margin(getLocalBounds());
        margin.subtract(device);
        const t_jrgba outside = jgraphics_jrgba_contrasting(&bg, 0.05);
        paintBackground(g, juce::RectangleList<int>(device), juce_color_from_jrgba(&bg), false);
        paintBackground(g, margin, juce_color_from_jrgba(&outside), true);
        if (!frame) return;
        const t_jrgba edge = jgraphics_jrgba_contrasting(&bg, 0.7);
        g.setColour(juce_color_from_jrgba(&edge));
        const juce::Rectangle<int> r(device.getX() - 1, device.getY() - 1, std::max(0, device.getWidth() + 2),
                                     std::max(0, device.getHeight() + 2));
        // Side by side, only those on what is painted: an area at the component's corner has
        // its left and top sides outside it, and the rest mostly too.
        const juce::Rectangle<int> clip = g.getClipBounds();
        for (juce::Rectangle<int> side : {r.withHeight(1), r.withTop(r.getBottom() - 1), r.withWidth(1), r.withLeft(r.getRight() - 1)})
            if (side.intersects(clip)) g.fillRect(side);
    }
    // The device frame shows while the view's mode is the one the patcher opens in.
    bool deviceFrameShown() const { return owner.isPresentation() == (owner.patcher->openinpresentation != 0); }
    // From the canvas origin to the device size (the opening rectangle's where a device
    // side is 0); a side with no size runs to the component's edge.
    juce::Rectangle<int> deviceArea() {
        int ox = 0, oy = 0;
        owner.canvasToComponentPosition(this, 0, 0, ox, oy);
        int cx = getWidth(), cy = getHeight();
        const t_jpatcher* p = owner.patcher;
        const t_rect& open = p->openrect;
        if (p->devicewidth != 0 || p->deviceheight != 0 || open.width > 0 || open.height > 0) {
            const double x = p->devicewidth != 0 ? p->devicewidth : open.width;
            const double y = p->deviceheight != 0 ? p->deviceheight : open.height;
            int px = 0, py = 0;
            owner.canvasToComponentPosition(this, x, y, px, py);
            if (x != 0 && px != 0) cx = px;
            if (y != 0 && py != 0) cy = py;
        }
        return {ox, oy, std::max(0, cx - ox), std::max(0, cy - oy)};
    }
    // The area in the colour with the grid over it; the tiles hold their background, so where
    // one is drawn nothing else need be.
    void paintBackground(juce::Graphics& g, const juce::RectangleList<int>& area, juce::Colour colour, bool margin) {
        if (area.isEmpty()) return;
        // Mostly the area is all that is painted: the clip is narrowed only for a part of it.
        const bool part = !area.containsRectangle(g.getClipBounds());
        if (part) {
            g.saveState();
            if (!g.reduceClipRegion(area)) {
                g.restoreState();
                return;
            }
        }
        if (!paintGridWithTiledImage(g, margin ? &colour : nullptr)) g.fillAll(colour);
        if (part) g.restoreState();
    }
    void mouseDown(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        owner.notePress(e);
        owner.canvasMouseDown(e);
    }
    void mouseDrag(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        owner.gestureMouseDrag(e);
    }
    void mouseUp(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        owner.gestureMouseUp(e);
    }
    void mouseMove(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        owner.canvasMouseMove(e);
    }
    void paintOverChildren(juce::Graphics& g) override {
        KEL_UI_EVENT(Paint);
        owner.paintSelection(g, *this);
        owner.paintDragAndDropFrame(g, *this);
    }
    void mouseEnter(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        owner.canvasMouseEnter(e);
    }
    void mouseExit(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        owner.canvasMouseExit(e);
    }
    bool keyPressed(const juce::KeyPress& k) override {
        KEL_UI_EVENT(Key);
        if (k == juce::KeyPress('e', juce::ModifierKeys::commandModifier, 0)) {
            toggleEditing(owner.view);
            return true;
        }
        if (owner.pendingKeyPressed(k)) return true;
        return owner.keyPressedFromContentComponent(k);
    }
    bool keyStateChanged(bool) override {
        KEL_UI_EVENT(Key);
        return owner.keyStateChangedFromContentComponent();
    }
    // While a box is typed into, the keyboard is its editor's: a window given the focus back
    // (after a menu, another window or a click still on its way) hands it there, not here.
    void focusGained(FocusChangeType how) override {
        KEL_UI_EVENT(Focus);
        owner.menuKeyBox = nullptr;   // the canvas has the keys now, not the box that had them
        if (how != focusChangedByMouseClick && owner.editor && owner.editor->isShowing()) owner.editor->grabKeyboardFocus();
    }
    void focusLost(FocusChangeType) override { KEL_UI_EVENT(Focus); }
    // Tab and Shift-Tab in a locked patcher follow the boxes' own order.
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override { return createFocusTraverser(); }
    std::unique_ptr<juce::ComponentTraverser> createFocusTraverser() {
        return std::make_unique<PatcherKeyboardFocusTraverser>(owner);
    }
    // Double clicks are the release's to recognise (the canvas knows what both presses met).
    void mouseDoubleClick(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse); }

    // One tile of about 512 pixels that repeats the grid, made again only when the cell
    // size, the zoom, the view's "grid" attribute or the editing background changes.
    void makeGridBrushImageCurrent() {
        t_jrgba bg{1, 1, 1, 1};
        if (jpatcher_get_editing_bgcolor(owner.patcher, &bg) != 0) bg = t_jrgba{1, 1, 1, 1};
        double gx = 0, gy = 0;
        if (jpatcher_get_gridsize(owner.patcher, &gx, &gy) != 0 || gx == 0 || gy == 0) {
            gridCellWidth = gridCellHeight = 0;
            return;
        }
        double z = owner.getZoomFactor();
        double w = gx * z, h = gy * z;
        if (w <= 0 || h <= 0) return;   // a negative size keeps the tile in use
        bool lines = owner.view && asView(owner.view)->grid != 0;
        juce::Colour colour = juce_color_from_jrgba(&bg);
        if (gridBrushImage.isValid() && gridCellWidth == w && gridCellHeight == h && gridBrushLines == lines && gridBrushColour == colour)
            return;
        GridTile tx = gridTileFor(w), ty = gridTileFor(h);
        gridBrushImage = gridTileImage(colour, colour, tx.pixels, ty.pixels, w, h, lines);
        gridMarginImage = juce::Image();
        gridCellWidth = w;
        gridCellHeight = h;
        gridTileErrorX = tx.error;
        gridTileErrorY = ty.error;
        gridBrushLines = lines;
        gridBrushColour = colour;
    }

    // One tile of cells w by h on the base colour, its marks in the ink contrasting with the
    // editing background (lines by 0.1, dots by 0.2). Opaque, on the colour it was made for:
    // copied, not blended, it costs no more than filling the area with that colour.
    static juce::Image gridTileImage(juce::Colour base, juce::Colour editing, int tw, int th, double w, double h, bool lines) {
        juce::Image tile(juce::Image::RGB, tw, th, false);
        juce::Graphics tg(tile);
        tg.fillAll(base);
        const t_jrgba bg = jrgba_from_juce_color(editing);
        const t_jrgba ink = jgraphics_jrgba_contrasting(&bg, lines ? 0.1 : 0.2);
        tg.setColour(juce_color_from_jrgba(&ink));
        auto at = [](double cell, int span) {
            std::vector<int> v;
            for (int i = 0; juce::roundToInt(i * cell) < span; i++) v.push_back(juce::roundToInt(i * cell));
            return v;
        };
        std::vector<int> xs = at(w, tw), ys = at(h, th);
        if (lines) {
            for (int x : xs) tg.fillRect(x, 0, 1, th);
            for (int y : ys) tg.fillRect(0, y, tw, 1);
        } else {
            for (int y : ys)
                for (int x : xs) tg.fillRect(x, y, 1, 1);
        }
        return tile;
    }

    // The tile repeated over what is painted, anchored so that the grid passes through the
    // canvas origin; the tiles' rounding error is taken back for the tiles left of and above
    // the view, so the grid stays on the exact cell positions however far it scrolls. With a
    // margin colour, the same grid on that colour (made when first needed). False when there
    // is no grid to draw.
    bool paintGridWithTiledImage(juce::Graphics& g, const juce::Colour* margin = nullptr) {
        juce::Viewport* vp = owner.getViewport();
        const int vx = vp ? vp->getViewPositionX() : 0, vy = vp ? vp->getViewPositionY() : 0;
        makeGridBrushImageCurrent();
        if (gridCellWidth == 0 || gridCellHeight == 0 || !gridBrushImage.isValid()) return false;
        const int tw = gridBrushImage.getWidth(), th = gridBrushImage.getHeight();
        if (margin && (!gridMarginImage.isValid() || gridMarginColour != *margin)) {
            gridMarginImage = gridTileImage(*margin, gridBrushColour, tw, th, gridCellWidth, gridCellHeight, gridBrushLines);
            gridMarginColour = *margin;
        }
        const juce::Image& tile = margin ? gridMarginImage : gridBrushImage;
        int ox = 0, oy = 0;
        owner.canvasToComponentPosition(this, 0, 0, ox, oy);
        const int ax = gridTileAnchor(ox, gridCellWidth, vx, tw, gridTileErrorX);
        const int ay = gridTileAnchor(oy, gridCellHeight, vy, th, gridTileErrorY);
        // Whole tiles, each copied at its place: a repeating fill would blend pixel by pixel.
        const juce::Rectangle<int> area = g.getClipBounds();
        auto first = [](int anchor, int from, int step) { return anchor - (int)std::ceil((anchor - from) / (double)step) * step; };
        for (int y = first(ay, area.getY(), th); y < area.getBottom(); y += th)
            for (int x = first(ax, area.getX(), tw); x < area.getRight(); x += tw) g.drawImageAt(tile, x, y);
        return true;
    }

    PatcherComponent& owner;
    juce::Image gridBrushImage;
    // The grid on the margin outside the device area, and the colour it was made on.
    juce::Image gridMarginImage;
    juce::Colour gridMarginColour;
    double gridCellWidth = 0, gridCellHeight = 0;
    double gridTileErrorX = 0, gridTileErrorY = 0;
    juce::Colour gridBrushColour{juce::Colours::white};
    bool gridBrushLines = false;
};

// ---- the canvas ----

GridTile gridTileFor(double cell) {
    GridTile t;
    if (cell >= 512) {
        t.cells = 1;
        t.pixels = juce::roundToInt(cell);
        return t;
    }
    t.cells = juce::roundToInt(512 / cell);
    double exact = t.cells * cell;
    t.pixels = std::max(1, juce::roundToInt(exact));
    t.error = t.pixels - exact;
    return t;
}

int gridTileAnchor(int origin, double cell, int viewPosition, int tilePixels, double error) {
    double phase = origin - std::floor(origin / cell) * cell;
    int tiles = tilePixels > 0 ? (int)std::floor((double)viewPosition / tilePixels) : 0;
    return juce::roundToInt(phase) - juce::roundToInt(tiles * error);
}

std::size_t defaultLayerBudget() { return (std::size_t)64 << 20; }

PatcherComponent::PatcherComponent(t_jpatcher* p, t_object* v)
    : DragRecipient(this), patcher(p), view(v), zoom(&canvasComponent), layerBudget(defaultLayerBudget()) {
    static const bool coloured = [] {
        juce::Colour c(s_selectionARGB);
        jcolor_getjucecolor(gensym("box_selection_background"), &c);
        s_selectionARGB = c.getARGB();
        return true;
    }();
    (void)coloured;
    boundsQelem = qelem_new(this, (method)(void (*)(void))&updateBoundsForPatcherComponent);
    contentComponent = std::make_unique<PatcherContentComponent>(*this);
    patchlineLayer.setBufferLayerToImage(true);
    patchlineLayer.setInterceptsMouseClicks(false, false);
    canvasComponent.setInterceptsMouseClicks(false, true);
    contentComponent->addAndMakeVisible(canvasComponent);
    for (juce::Component* l : {(juce::Component*)&backgroundBoxLayer, (juce::Component*)&boxLayer,
                               (juce::Component*)&patchlineLayer, (juce::Component*)&toolsLayer,
                               (juce::Component*)&hideWhenDraggingLayer, (juce::Component*)&patchingToolsLayer})
        canvasComponent.addAndMakeVisible(l);
    viewport = std::make_unique<PatcherViewport>(*this);
    addAndMakeVisible(*viewport);
    viewport->setViewedComponent(contentComponent.get(), false);
    refreshScrollbarMode();
    canvasComponent.setBounds(-ZoomController::kWorldOffset, -ZoomController::kWorldOffset, 65536, 65536);
    for (int i = 0; i < canvasComponent.getNumChildComponents(); i++)
        canvasComponent.getChildComponent(i)->setBounds(0, 0, 65536, 65536);
    // The first listener hears last.
    listeners.push_back(std::make_unique<AssistancePatcherComponentListener>());
    listeners.push_back(std::make_unique<PatchlinePatcherComponentListener>(*this));
    listeners.push_back(std::make_unique<BoxIOComponentListener>());
    listeners.push_back(std::make_unique<SignalProbePatcherComponentListener>(*this));
    listeners.push_back(std::make_unique<EventProbePatcherComponentListener>(*this));
    // Focus given to the canvas (Shift-Tab from a box naming none before it) passes on to
    // the content, which holds the canvas's keys.
    setWantsKeyboardFocus(true);
}

PatcherComponent::~PatcherComponent() {
    freeVisualCues();
    completion.reset();
    deleteAllDragoverFeedbackBadges();
    for (t_jpatchline* l : std::exchange(pendingLines, {})) object_free(l);
    listeners.clear();
    editor.reset();
    sizingListener.reset();
    boxScalingComponent.reset();
    boxSizingComponents.clear();
    inspectorButton.reset();   // it listens to its box's component
    selectedLines.forgetAll();
    selectedBoxes.forgetAll();
    patchlineComponentTable.clear();
    patchlineComponents.clear();
    boxComponentTable.clear();
    boxComponents.clear();
    qelem_free(boundsQelem);
    viewport->setViewedComponent(nullptr, false);
    viewport.reset();
    patchlineLayer.setBufferLayerToImage(false);
    canvasComponent.removeAllChildren();
    contentComponent.reset();
}

void PatcherComponent::resized() {
    KEL_UI_EVENT(Async);
    viewport->setBounds(getLocalBounds());
    static t_symbol* const resizenotify = gensym("resizenotify");
    if (view) object_method(view, resizenotify);
    doUpdateBounds();
}

juce::Component* PatcherComponent::getContentComponent() { return contentComponent.get(); }
juce::Viewport* PatcherComponent::getViewport() { return viewport.get(); }

bool PatcherComponent::isLocked() const { return view && asView(view)->locked; }
bool PatcherComponent::isPresentation() const { return view && asView(view)->presentation; }
// An object may refuse to behave as locked while unselected ("noautolockunselected").
bool PatcherComponent::getAutoLockUnselected(t_jbox* b) const {
    if (!view || !asView(view)->autolockunselected) return false;
    static t_symbol* const refuse = gensym("noautolockunselected");
    t_object* o = b ? jbox_get_object(b) : nullptr;
    return !(o && zgetfn(o, refuse) && object_method(o, refuse));
}

BoxComponent* PatcherComponent::boxComponentFromBox(t_jbox* b) const {
    auto it = boxComponentTable.find(b);
    return it == boxComponentTable.end() ? nullptr : it->second;
}
PatchlineComponent* PatcherComponent::patchlineComponentFromLine(t_jpatchline* l) const {
    auto it = patchlineComponentTable.find(l);
    return it == patchlineComponentTable.end() ? nullptr : it->second;
}
PatchlineComponent* PatcherComponent::lineAtCanvasPoint(double x, double y, long* segment) const {
    for (auto& [l, c] : patchlineComponentTable) {
        if (!c->isVisible()) continue;
        // Asked at every mouse move: the cord's bounds rule most cords out before the path test.
        int px = 0, py = 0;
        canvasToComponentPosition(c->getParentComponent(), x, y, px, py);
        if (!c->getBounds().expanded(8).contains(px, py)) continue;
        if (c->hitsCanvasPoint(x, y, segment)) return c;
    }
    return nullptr;
}

namespace {
// A box or cord that goes fades out through a picture of itself, which outlives it; one never
// painted, off the screen, or going while a workspace is restored, is simply hidden.
void fadeAway(juce::Component& c, bool painted, bool restoring) {
    if (c.isShowing() && painted && !restoring && PatcherComponent::s_boxfadetime > 0)
        juce::Desktop::getInstance().getAnimator().animateComponent(&c, c.getBounds(), 0.0f, PatcherComponent::s_boxfadetime,
                                                                    true, 1.0, 1.0);
    else
        c.setVisible(false);
}
} // namespace

void PatcherComponent::boxnotify_newobject(t_jbox* b) {
    if (!b || boxComponentTable.count(b)) return;
    // Shown now: the box applies the layout it kept and its own size rules from here on.
    jpatcher_update_box_before_vis(b);
    // A box that shows a view inside it gets the holder of that view.
    // A new box never joins the selection there is.
    deselectAllLines();
    deselectAllBoxes();
    groupIndividualSelection = nullptr;
    BoxComponent* raw = jbox_get_jboxview(b) ? new ViewHolderBoxComponent(*this, b) : new BoxComponent(*this, b);
    boxComponentTable[b] = raw;
    boxComponents.add(raw);
    raw->notify_locked(isLocked());
    boxnotify_zorder(b);
    boxnotify_ignoreclick(b);
    boxnotify_hidden(b);
    boxnotify_presentation(b);
    raw->updateComponentBounds();
    // A box that shows a toolkit component of its own makes it for this view and hands it
    // back with "setcontainedcomponent"; the others may show a view of their patcher.
    static t_symbol* const newview = gensym("newpatcherview");
    if (method m = view ? zgetfn((t_object*)b, newview) : nullptr) ((void* (*)(t_jbox*, t_object*))m)(b, view);
    else boxnotify_rebuildcontainedview(b);
    updateBoundsSoon();
}

void PatcherComponent::boxnotify_free(t_jbox* b) {
    auto it = boxComponentTable.find(b);
    if (it == boxComponentTable.end()) {
        updateBoundsSoon();
        return;
    }
    // Cords to the box go with it; their own notices may come later.
    BoxComponent* bc = it->second;
    for (auto li = patchlineComponentTable.begin(); li != patchlineComponentTable.end();) {
        if (jpatchline_get_box1(li->first) == b || jpatchline_get_box2(li->first) == b) {
            forgetLine(li->second);
            patchlineComponents.removeObject(li->second);
            li = patchlineComponentTable.erase(li);
        }
        else
            ++li;
    }
    // Out of the boxes moved or sized first: any end of that gesture leaves it alone.
    currentBoxes.removeAllInstancesOf(bc);
    freeBoxSizingComponentsForBoxComponent(bc);
    freeInspectorButtonFor(bc);
    deleteDragoverFeedbackBadge(b, true);
    if (press.box == bc) press = Press{};
    if (isBoxSelected(bc)) boxScalingComponent.reset();   // its group changes
    if (groupIndividualSelection == bc) groupIndividualSelection = nullptr;
    selectedBoxes.deselect(bc);
    if (mouseDownInProgress && clickedItem.getComponent() == bc) releaseFreedBox(bc);
    // Its bubble and lit ports go with it.
    if (mouseNearComponent.getComponent() == bc) updateMouseNearParameters(0, nullptr, 0);
    bc->repaint();
    // The picture that fades is painted now, while the box is being freed: an object that
    // paints itself (or gives its own drawing parameters) may have freed what it paints
    // from already, so its box goes at once.
    static t_symbol* const paintsym = gensym("paint");
    static t_symbol* const getdrawparams = gensym("getdrawparams");
    const bool ownDrawing = zgetfn((t_object*)b, paintsym) || zgetfn((t_object*)b, getdrawparams);
    fadeAway(*bc, bc->hasBeenPainted && !ownDrawing, kelworkspace_inside_restore(kelworkspace_getglobal(), nullptr) != 0);
    boxComponentTable.erase(it);
    boxComponents.removeObject(bc);
    updateBoundsSoon();
}

// ---- box notifications, by name ----

// The stacking follows the patcher's object order, later boxes in front, each kind of box
// in its own layer: the box goes directly behind the next box of its kind, or to the front.
void PatcherComponent::boxnotify_zorder(t_jbox* b) {
    BoxComponent* bc = boxComponentFromBox(b);
    if (!bc) return;
    const bool background = jbox_get_background(b) != 0;
    t_jbox* next = jbox_get_nextobject(b);
    if (!background)
        while (next && jbox_get_background(next)) next = jbox_get_nextobject(next);
    else if (next && !jbox_get_background(next))
        next = nullptr;
    BoxComponent* reference = next ? boxComponentFromBox(next) : nullptr;
    PatcherLayerComponent& layer = background ? backgroundBoxLayer : boxLayer;
    if (bc->getParentComponent() != &layer) {
        layer.addChildComponent(bc);
        if (!layer.isVisible()) selectedBoxes.deselect(bc);
    }
    if (reference && reference->getParentComponent() == &layer) bc->toBehind(reference);
    else bc->toFront(false);
    if (!jbox_hiddenforview(b, view)) bc->setVisible(true);
}
void PatcherComponent::boxnotify_background(t_jbox* b) {
    boxnotify_zorder(b);
    updateBoundsSoon();
}
void PatcherComponent::boxnotify_rect(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) {
        bc->notify_rect();
        // Cords follow their boxes, and what follows the cords follows them.
        for (auto& [l, c] : patchlineComponentTable)
            if (jpatchline_get_box1(l) == b || jpatchline_get_box2(l) == b) c->notify_linechanged();
        if (boxScalingComponent) boxScalingComponent->updateComponentBounds();
        updateGroupOutlines(*this);
    }
    updateBoundsSoon();
}
void PatcherComponent::boxnotify_presentation_rect(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) {
        bc->notify_presentation_rect();
        boxnotify_rect(b);
    }
    updateBoundsSoon();
}
void PatcherComponent::boxnotify_hidden(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) {
        bc->setAlpha(1.0f);
        bc->setVisible(!jbox_hiddenforview(b, view));
    }
    updateBoundsSoon();
}
void PatcherComponent::boxnotify_presentation(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) {
        bc->notify_presentation();
        if (!bc->isVisible()) selectedBoxes.deselect(bc);
    }
}
void PatcherComponent::boxnotify_ignoreclick(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b); bc && isLocked()) bc->setInterceptsMouseClicks(!jbox_get_ignoreclick(b), true);
}
void PatcherComponent::boxnotify_redraw(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) {
        bc->invalidateAllLayers();
        bc->repaint();
    }
}
void PatcherComponent::boxnotify_redrawcontents(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) {
        // A text box keeps its text in its background layer.
        if (jbox_get_textfield(b)) bc->invalidateFrame();
        t_jboxdrawparams p{};
        jbox_getdrawparams(b, view, &p);
        bc->repaintCanvasInset(p.d_borderthickness);
    }
}
void PatcherComponent::boxnotify_color(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) bc->repaint();
}
void PatcherComponent::boxnotify_outline(t_jbox* b) { jbox_redraw(b); }
void PatcherComponent::boxnotify_inletoutlet(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) {
        bc->invalidateFrame();
        bc->repaint();
    }
}
void PatcherComponent::boxnotify_textchanged(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) bc->notify_textchanged();
}
void PatcherComponent::boxnotify_opaque(t_jbox* b) {
    static t_symbol* const opaque = gensym("opaque");
    if (BoxComponent* bc = boxComponentFromBox(b)) bc->setOpaque(object_attr_get(b, opaque) && object_attr_getchar(b, opaque));
}
void PatcherComponent::boxnotify_useimagebuffer(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) bc->updateImageBuffer();
}
void PatcherComponent::boxnotify_grabfocus(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b); bc && !bc->hasKeyboardFocus(true) && bc->isShowing()) bc->grabKeyboardFocus();
}
void PatcherComponent::boxnotify_nothing(t_jbox*) {}

// Any other change of a box (an attribute that marks itself "paint") repaints it afresh.
void PatcherComponent::boxnotify_other(t_jbox* b) {
    if (BoxComponent* bc = boxComponentFromBox(b)) {
        bc->invalidateFrame();
        bc->repaint();
    }
}

void PatcherComponent::boxnotify(t_jbox* b, t_symbol* what) {
    using Handler = void (PatcherComponent::*)(t_jbox*);
    static const std::unordered_map<t_symbol*, Handler> table = [] {
        std::unordered_map<t_symbol*, Handler> t;
        t[gensym("newobject")] = &PatcherComponent::boxnotify_newobject;
        t[gensym("free")] = &PatcherComponent::boxnotify_free;
        t[gensym("zorder")] = &PatcherComponent::boxnotify_zorder;
        t[gensym("background")] = &PatcherComponent::boxnotify_background;
        t[gensym("patching_rect")] = &PatcherComponent::boxnotify_rect;
        t[gensym("rect")] = &PatcherComponent::boxnotify_rect;
        t[gensym("presentation_rect")] = &PatcherComponent::boxnotify_presentation_rect;
        t[gensym("hidden")] = &PatcherComponent::boxnotify_hidden;
        t[gensym("viewvisibilitychanged")] = &PatcherComponent::boxnotify_hidden;
        t[gensym("presentation")] = &PatcherComponent::boxnotify_presentation;
        t[gensym("ignoreclick")] = &PatcherComponent::boxnotify_ignoreclick;
        t[gensym("redraw")] = &PatcherComponent::boxnotify_redraw;
        t[gensym("redrawcontents")] = &PatcherComponent::boxnotify_redrawcontents;
        t[gensym("color")] = &PatcherComponent::boxnotify_color;
        t[gensym("outline")] = &PatcherComponent::boxnotify_outline;
        t[gensym("inletoutlet")] = &PatcherComponent::boxnotify_inletoutlet;
        t[gensym("annotation")] = &PatcherComponent::boxnotify_inletoutlet;
        t[gensym("textchanged")] = &PatcherComponent::boxnotify_textchanged;
        t[gensym("textcolor")] = &PatcherComponent::boxnotify_textcolor;
        t[gensym("readonly")] = &PatcherComponent::boxnotify_readonly;
        t[gensym("wordwrap")] = &PatcherComponent::boxnotify_wordwrap;
        t[gensym("useellipsis")] = &PatcherComponent::boxnotify_useellipsis;
        t[gensym("autoscroll")] = &PatcherComponent::boxnotify_autoscroll;
        t[gensym("wantsreturn")] = &PatcherComponent::boxnotify_wantsreturn;
        t[gensym("wantstab")] = &PatcherComponent::boxnotify_wantstab;
        t[gensym("textmargins")] = &PatcherComponent::boxnotify_textmargins;
        t[gensym("editonclick")] = &PatcherComponent::boxnotify_editonclick;
        t[gensym("canhilite")] = &PatcherComponent::boxnotify_canhilite;
        t[gensym("opaque")] = &PatcherComponent::boxnotify_opaque;
        t[gensym("useimagebuffer")] = &PatcherComponent::boxnotify_useimagebuffer;
        t[gensym("grabfocus")] = &PatcherComponent::boxnotify_grabfocus;
        t[gensym("rebuildcontainedview")] = &PatcherComponent::boxnotify_rebuildcontainedview;
        t[gensym("freecontainedview")] = &PatcherComponent::boxnotify_freecontainedview;
        for (const char* n : {"showcaption", "hidecaption", "varname_set", "varname_unset"})
            t[gensym(n)] = &PatcherComponent::boxnotify_nothing;
        return t;
    }();
    auto it = table.find(what);
    (this->*(it == table.end() ? &PatcherComponent::boxnotify_other : it->second))(b);
}

// ---- cord notifications ----

void PatcherComponent::linenotify_newobject(t_jpatchline* l) {
    if (!l || patchlineComponentTable.count(l)) return;
    auto* lc = new PatchlineComponent(*this, l);
    patchlineComponentTable[l] = lc;
    patchlineComponents.add(lc);
    patchlineLayer.addChildComponent(lc);
    linenotify_hidden(l);
}
void PatcherComponent::linenotify_free(t_jpatchline* l) {
    std::erase(pendingLines, l);
    auto it = patchlineComponentTable.find(l);
    if (it != patchlineComponentTable.end()) {
        PatchlineComponent* lc = it->second;
        forgetLine(lc);
        fadeAway(*lc, lc->hasBeenPainted, false);
        // Out of the array unfreed, so that nothing it tells on its way out finds it there.
        std::unique_ptr<PatchlineComponent> going(patchlineComponents.removeAndReturn(patchlineComponents.indexOf(lc)));
        patchlineComponentTable.erase(it);
        // Their ports lose any highlight.
        for (t_jbox* b : {jpatchline_get_box1(l), jpatchline_get_box2(l)})
            if (BoxComponent* bc = boxComponentFromBox(b)) bc->repaint();
    }
    updateBoundsSoon();
}
void PatcherComponent::linenotify_hidden(t_jpatchline* l) {
    if (PatchlineComponent* c = patchlineComponentFromLine(l)) {
        bool visible = !isPresentation() && (!isLocked() || !jpatchline_get_hidden(l));
        if (visible) c->updateComponentBounds();
        c->setVisible(visible);
    }
    updateBoundsSoon();
}
void PatcherComponent::linenotify_linechanged(t_jpatchline* l) {
    if (PatchlineComponent* c = patchlineComponentFromLine(l)) {
        c->notify_linechanged();
        for (auto& h : c->handles)
            if (h) h->update();
    }
    updateBoundsSoon();
}
void PatcherComponent::linenotify_color(t_jpatchline* l) {
    if (PatchlineComponent* c = patchlineComponentFromLine(l)) c->repaint();
}
void PatcherComponent::linenotify_watchpoint_gotmessage(t_jpatchline* l) {
    PatchlineComponent* c = patchlineComponentFromLine(l);
    if (c) c->watchpointGotMessage();
    callListeners([&](PatcherComponentListener& pl) { pl.lineWatchpointGotMessage(this, c); });
}
void PatcherComponent::linenotify(t_jpatchline* l, t_symbol* what) {
    static t_symbol* const newobject = gensym("newobject");
    static t_symbol* const freesym = gensym("free");
    static t_symbol* const hidden = gensym("hidden");
    static t_symbol* const color = gensym("color");
    static t_symbol* const pulsate = gensym("pulsate");
    static t_symbol* const gotmessage = gensym("watchpoint_gotmessage");
    if (what == newobject) linenotify_newobject(l);
    else if (what == freesym) linenotify_free(l);
    else if (what == hidden) linenotify_hidden(l);
    else if (what == color) linenotify_color(l);
    else if (what == pulsate) {
        if (PatchlineComponent* c = patchlineComponentFromLine(l)) c->updatePulsation();
    }
    else if (what == gotmessage) linenotify_watchpoint_gotmessage(l);
    else linenotify_linechanged(l);   // "linechanged", connections, bend points
}

// ---- patcher notifications ----

void PatcherComponent::patchernotify_bglocked() {
    // The layer itself never takes clicks; its boxes do when locked or when the background is not locked.
    bool children = isLocked() || !jpatcher_get_bglocked(patcher);
    backgroundBoxLayer.setInterceptsMouseClicks(false, children);
}
// The patcher goes: what is being typed or drawn is dropped, never entered into it.
void PatcherComponent::patchernotify_free() {
    completion.reset();
    editor.reset();
    editBox = nullptr;
    editBoxIsNew = false;
    for (t_jpatchline* l : std::exchange(pendingLines, {})) object_free(l);
}
// The window follows the patcher's rectangle; the canvas keeps the bounds its boxes give it.
void PatcherComponent::patchernotify_rect() {}
// The viewport too: beside its scroll bars it paints the colour itself.
void PatcherComponent::patchernotify_bgcolor() {
    contentComponent->repaint();
    if (viewport) viewport->repaint();
}
void PatcherComponent::patchernotify(t_symbol* what) {
    static t_symbol* const zorder = gensym("zorder");
    static t_symbol* const redraw = gensym("redraw");
    static t_symbol* const bglocked = gensym("bglocked");
    static t_symbol* const rect = gensym("rect");
    static t_symbol* const bgcolor = gensym("bgcolor");
    static t_symbol* const locked_bgcolor = gensym("locked_bgcolor");
    if (what == bgcolor || what == locked_bgcolor) return patchernotify_bgcolor();
    if (what == rect) patchernotify_rect();
    // The whole order changed: each box behind the next, from the frontmost back.
    if (what == zorder)
        for (t_jbox* b = jpatcher_get_lastobject(patcher); b; b = jbox_get_prevobject(b)) boxnotify_zorder(b);
    if (what == bglocked) patchernotify_bglocked();
    if (what == redraw)
        for (auto& [b, bc] : boxComponentTable) bc->invalidateAllLayers();
    contentComponent->repaint();
}

namespace {
// A component shown or hidden: at once, or over the fade (a hidden one through a picture of
// itself, so that it stops taking the mouse at once), moving to its new bounds meanwhile.
void fadeTo(juce::Component& c, bool visible, juce::Rectangle<int> bounds, int fade, bool painted) {
    juce::ComponentAnimator& animator = juce::Desktop::getInstance().getAnimator();
    if (!visible && !c.isVisible()) {
        c.setBounds(bounds);
        return;
    }
    if (fade > 0 && painted) {
        if (visible && c.isVisible() && bounds == c.getBounds() && c.getAlpha() == 1.0f) return;
        if (visible && !c.isVisible()) c.setAlpha(0.0f), c.setVisible(true);
        animator.animateComponent(&c, bounds, visible ? 1.0f : 0.0f, fade, !visible, 1.0, 1.0);
        return;
    }
    if (animator.isAnimating(&c)) animator.cancelAnimation(&c, false);
    c.setAlpha(visible ? 1.0f : 0.0f);
    c.setBounds(bounds);
    c.setVisible(visible);
}
} // namespace

// Boxes and cords follow the lock and presentation: they fade over s_boxfadetime; animated
// (the view's presentation switched) they glide over the patcher's "boxanimatetime", seven
// times as long with Shift.
void PatcherComponent::updateVisibilityOfContent(bool animate) {
    int fade = 0;
    if (isShowing()) {
        fade = s_boxfadetime;
        if (animate) {
            static t_symbol* const boxanimatetime = gensym("boxanimatetime");
            fade = (int)object_attr_getlong(patcher, boxanimatetime);
            if (juce::ModifierKeys::currentModifiers.isShiftDown()) fade *= 7;
            zoom.animationTime = fade;
        }
    }
    viewport->notifyLocked();
    updateSelectionForView();
    bool L = isLocked(), P = isPresentation();
    if (L && editor) endEditBox();   // locking enters what was typed
    if (L || P) freeInspectorButtonIfSafe();
    for (auto& [b, bc] : boxComponentTable) {
        bool visible = (!L || !jbox_get_hidden(b)) && (!P || jbox_get_presentation(b));
        fadeTo(*bc, visible, bc->getComponentBounds(), fade, bc->hasBeenPainted);
        bc->notify_locked(L);
        bc->setInterceptsMouseClicks(!(L && jbox_get_ignoreclick(b)), true);
        bc->repaint();
    }
    zoom.animationTime = 0;
    // A selected cord's handles show only while unlocked.
    for (auto& [l, lc] : patchlineComponentTable)
        updateCordHandles(*this, lc);
    // Locked: cords behind ordinary boxes, in front of background boxes; unlocked: in front of all boxes.
    if (L) patchlineLayer.toBehind(&boxLayer);
    else patchlineLayer.toBehind(&toolsLayer);
    patchingToolsLayer.setVisible(!P);
    for (auto& [l, c] : patchlineComponentTable) {
        bool visible = !P && (!L || !jpatchline_get_hidden(l));
        fadeTo(*c, visible, visible ? c->getComponentBounds() : c->getBounds(), fade, c->hasBeenPainted);
    }
    patchernotify_bglocked();
    if (ParameterMappingOverlay* o = getMappingOverlay()) o->updateVisibility(view && asView(view)->ismappingenabled);
    // A move or size in progress ends with the editing.
    if (L || P) {
        if (gesture.sizingBoxes) endSizeBoxes();
        if (gesture.movingBoxes) endMoveBoxes();
        contentComponent->setMouseCursor(juce::MouseCursor::NormalCursor);
    }
    double cx = 0, cy = 0;
    componentPositionToCanvas(contentComponent.get(), viewport->getViewPositionX(), viewport->getViewPositionY(), cx, cy);
    doUpdateBounds();
    scrollViewportTo(cx, cy);
    contentComponent->repaint();
}

void PatcherComponent::initBoundsAndVisibility() {
    updateVisibilityOfContent(false);
    doUpdateBounds();
}

// Many box changes set the queue element again and again; it runs doUpdateBounds once.
void PatcherComponent::updateBoundsSoon() { qelem_set(boundsQelem); }

void PatcherComponent::updateBoundsForPatcherComponent(PatcherComponent* c) {
    if (c) c->doUpdateBounds();
}

void PatcherComponent::doUpdateBounds() {
    if (suspendBoundsUpdate) return;
    double z = zoom.zoomFactor;
    int vw = viewport->getMaximumVisibleWidth(), vh = viewport->getMaximumVisibleHeight();
    // The visible area in canvas coordinates.
    double vl = 0, vt = 0;
    componentPositionToCanvas(contentComponent.get(), viewport->getViewPositionX(), viewport->getViewPositionY(), vl, vt);
    double vr = vl + vw / z, vb = vt + vh / z;
    t_rect S{0, 0, 0, 0};
    bool any = !boxComponentTable.empty() && jpatcher_boxspan(patcher, view, 0, nullptr, &S) == 0 && (S.width > 0 || S.height > 0);
    double left = std::min(0.0, any ? S.x : 0.0), top = std::min(0.0, any ? S.y : 0.0);
    double right = std::max({getWidth() / z, any ? S.x + S.width : 0.0, vr});
    double bottom = std::max({getHeight() / z, any ? S.y + S.height : 0.0, vb});
    const double* m = asView(view)->minimumviewspan;
    if (m[2] > 0 || m[3] > 0) {
        left = std::min(left, m[0]), top = std::min(top, m[1]);
        right = std::max(right, m[0] + m[2]), bottom = std::max(bottom, m[1] + m[3]);
    }
    int wl, wt, wr, wb;
    zoom.canvasToWorld(left, top, wl, wt);
    zoom.canvasToWorld(right, bottom, wr, wb);
    if (contentComponent->getWidth() != wr - wl || contentComponent->getHeight() != wb - wt) contentComponent->setBounds(0, 0, wr - wl, wb - wt);
    canvasComponent.setTopLeftPosition(-wl, -wt);
    int px, py;
    canvasToComponentPosition(contentComponent.get(), vl, vt, px, py);
    viewport->setViewPosition(px, py);
    viewport->constrainVisibleArea();
    qelem_unset(boundsQelem);
}

t_rect PatcherComponent::getVisibleCanvasRect() const {
    double x = 0, y = 0;
    componentPositionToCanvas(contentComponent.get(), viewport->getViewPositionX(), viewport->getViewPositionY(), x, y);
    double z = zoom.zoomFactor;
    return t_rect{x, y, viewport->getMaximumVisibleWidth() / z, viewport->getMaximumVisibleHeight() / z};
}

void PatcherComponent::screenToCanvas(int sx, int sy, double& x, double& y) const {
    juce::Point<int> p = boxLayer.getLocalPoint(nullptr, juce::Point<int>(sx, sy));
    zoom.worldToCanvas(p.x, p.y, x, y);
}
void PatcherComponent::canvasToScreen(double x, double y, int& sx, int& sy) const {
    int wx, wy;
    zoom.canvasToWorld(x, y, wx, wy);
    juce::Point<int> p = boxLayer.localPointToGlobal(juce::Point<int>(wx, wy));
    sx = p.x, sy = p.y;
}

void PatcherComponent::ZoomTo(double factor, bool useAnchor, double ax, double ay) {
    if (!(factor == factor)) return;
    factor = std::clamp(factor, PATCHERVIEW_ZOOM_MIN, PATCHERVIEW_ZOOM_MAX);
    if (factor > 0.995 && factor < 1.005) factor = 1.0;
    if (std::abs(zoom.zoomFactor - factor) < 0.001) return;
    // Layers are never drawn beyond 4 times: above it they stay as they are.
    bool relayer = std::min(zoom.zoomFactor, 4.0) != std::min(factor, 4.0);
    int oldax = 0, olday = 0, oldvx = viewport->getViewPositionX(), oldvy = viewport->getViewPositionY();
    if (useAnchor) {
        canvasToComponentPosition(contentComponent.get(), ax, ay, oldax, olday);
    } else {
        componentPositionToCanvas(contentComponent.get(), oldvx + viewport->getMaximumVisibleWidth() / 2,
                                  oldvy + viewport->getMaximumVisibleHeight() / 2, ax, ay);
    }
    zoom.ZoomTo(factor, this);
    viewport->setViewPosition(0, 0);
    doUpdateBounds();
    int nx, ny;
    canvasToComponentPosition(contentComponent.get(), ax, ay, nx, ny);
    if (useAnchor)
        viewport->setViewPosition(oldvx + nx - oldax, oldvy + ny - olday);
    else
        viewport->setViewPosition(nx - viewport->getMaximumVisibleWidth() / 2, ny - viewport->getMaximumVisibleHeight() / 2);
    viewport->constrainVisibleArea();
    if (relayer)
        for (auto& [b, bc] : boxComponentTable) bc->invalidateAllLayers();
    repaint();
    static t_symbol* const zf = gensym("zoomfactor");
    static t_symbol* const modified = gensym("attr_modified");
    if (view) object_notify(view, modified, object_attr_get(view, zf));
}

// ---- resize handles ----

// What a handle asks of its box and of this canvas.
class CanvasSizingHost : public kel::BoxSizingHost {
public:
    CanvasSizingHost(PatcherComponent& c, BoxComponent& b) : canvas(c), bc(b) {}
    juce::Component& boxComponent() override { return bc; }
    t_jbox* box() override { return bc.box; }
    t_object* view() override { return canvas.view; }
    double zoomFactor() override { return canvas.getZoomFactor(); }
    double margin() override { return bc.getMargin(); }
    juce::Rectangle<double> worldRect() override {
        return canvas.canvasComponent.getLocalArea(bc.getParentComponent(), bc.getBounds()).toDouble();
    }
    juce::Point<double> worldToCanvas(juce::Point<double> p) override {
        double x, y;
        canvas.worldToCanvas(juce::roundToInt(p.x), juce::roundToInt(p.y), x, y);
        return {x, y};
    }
    juce::Component* hideWhenDraggingLayer() override { return canvas.getHideWhenDraggingLayer(); }
    juce::Rectangle<int> canvasToLayer(juce::Rectangle<double> r) override {
        int x0, y0, x1, y1;
        canvas.canvasToComponentPosition(canvas.getHideWhenDraggingLayer(), r.getX(), r.getY(), x0, y0);
        canvas.canvasToComponentPosition(canvas.getHideWhenDraggingLayer(), r.getRight(), r.getBottom(), x1, y1);
        return {x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
    }
    bool presentation() override { return canvas.isPresentation(); }
    void boxMouseDown(const juce::MouseEvent& e, long hit, long mode) override { canvas.boxMouseDown(e, &bc, hit, mode); }
    void boxMouseDrag(const juce::MouseEvent& e) override { canvas.boxMouseDrag(e); }
    void boxMouseUp(const juce::MouseEvent& e) override { canvas.boxMouseUp(e); }
    // The handle names its hint by set and name: the clue window shows the clue kept for it.
    void showHint(const char* hintset, const char* name) override { clueWriteMessage(hintset, name); }
    void clearHint() override { clueClear(); }

    PatcherComponent& canvas;
    BoxComponent& bc;
};

struct PatcherComponent::Sizing {
    std::unique_ptr<CanvasSizingHost> host;
    std::unique_ptr<kel::BoxSizingComponent> handle;
};

kel::BoxSizingComponent* PatcherComponent::createBoxSizingComponent(BoxComponent* bc, int actionMode, int placeMode) {
    if (!bc) return nullptr;
    auto s = std::make_unique<Sizing>();
    s->host = std::make_unique<CanvasSizingHost>(*this, *bc);
    s->handle = std::make_unique<kel::BoxSizingComponent>(*s->host, actionMode, placeMode);
    kel::BoxSizingComponent* h = s->handle.get();
    boxSizingComponents.push_back(std::move(s));
    return h;
}

void PatcherComponent::freeBoxSizingComponentsForBoxComponent(BoxComponent* bc) {
    // From the last to the first, as they were made.
    for (size_t i = boxSizingComponents.size(); i-- > 0;)
        if (&boxSizingComponents[i]->host->bc == bc) boxSizingComponents.erase(boxSizingComponents.begin() + (long)i);
}

void PatcherComponent::boxMouseDown(const juce::MouseEvent& e, BoxComponent* bc, long hit, long mode) {
    press = Press{};
    press.box = bc, press.hit = hit, press.mode = mode, press.down = true;
    componentPositionToCanvas(e.eventComponent, e.x, e.y, press.x, press.y);
    if (hit == 4) beginSizing(e, bc, (int)mode);
}
void PatcherComponent::boxMouseDrag(const juce::MouseEvent& e) { gestureMouseDrag(e); }
void PatcherComponent::boxMouseUp(const juce::MouseEvent& e) {
    press.down = false;
    gestureMouseUp(e);
}

// ---- layer memory ----

void PatcherComponent::setLayerBudget(std::size_t bytes) {
    layerBudget = bytes;
    // A smaller budget holds at once.
    releaseLayersOverBudget(nullptr);
}

void PatcherComponent::layerAllocated(BoxLayer* l) {
    layerBytesInUse += l->bytes;
    liveLayers.push_back(l);
    l->lastPaint = ++paintClock;
    releaseLayersOverBudget(l);
}
// The least recently painted go first; kept (the new one) stays.
void PatcherComponent::releaseLayersOverBudget(BoxLayer* kept) {
    if (layerBytesInUse <= layerBudget) return;
    std::vector<BoxLayer*> order = liveLayers;
    std::sort(order.begin(), order.end(), [](BoxLayer* a, BoxLayer* b) { return a->lastPaint < b->lastPaint; });
    for (BoxLayer* victim : order) {
        if (layerBytesInUse <= layerBudget) break;
        if (victim == kept) continue;
        victim->releaseSurface();
    }
}
void PatcherComponent::layerReleased(BoxLayer* l) {
    auto it = std::find(liveLayers.begin(), liveLayers.end(), l);
    if (it == liveLayers.end()) return;
    liveLayers.erase(it);
    layerBytesInUse -= std::min(layerBytesInUse, l->bytes);
}
void PatcherComponent::layerPainted(BoxLayer* l) { l->lastPaint = ++paintClock; }

} // namespace kelview
