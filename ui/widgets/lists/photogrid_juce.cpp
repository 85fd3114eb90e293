/*
 * Shows photos as a grid of square cells in a scrolling viewport. The viewport asks its source
 * object for the item count and adds one cell per item to the content component, which places them
 * row by row. A cell holds a surface loaded from a file or, when it has none, lets the source
 * paint through its paintphoto method. Mouse presses go first to the source, then to the content,
 * which keeps the one selected index and informs the owner. The column count must be set before
 * the cells are placed, since their size comes from it.
 */
#include "ui/view/kel_uievent.h"
#include "ui/widgets/lists/kel_photogrid_juce.h"

#include "files/kel_path.h"
#include "graphics/jgraphics_juce.h"
#include "kernel/kel_attr.h"
#include "ui/view/kel_patcherview.h"
#include "patcher/kel_jdrag.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kel::widgets {

namespace {
t_symbol* sym(const char* s) { return gensym(s); }
void* as_arg(long v) { return (void*)(intptr_t)v; }
} // namespace

// ---- one photo ----

PhotoComponent::PhotoComponent(PhotoGridContentComponent& c, t_object* src, int i, const juce::String& n, short p)
    : content(c), source(src), index(i), name(n), path(p) {
    // An empty name leaves surface null, which sends paint to the branch where the source draws.
    if (name.isNotEmpty()) {
        surface = jgraphics_image_surface_create_from_file(name.toRawUTF8(), path);
        if (surface) {
            width = jgraphics_image_surface_get_width(surface);
            height = jgraphics_image_surface_get_height(surface);
        }
    }
}

PhotoComponent::~PhotoComponent() {
    if (surface) jgraphics_surface_destroy(surface);
}

void PhotoComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    const int w = getWidth(), h = getHeight();
    static t_symbol* const paintphoto = sym("paintphoto");
    if (source && !surface) {
        const juce::Rectangle<int> clip = g.getClipBounds();
        const double cw = clip.getWidth(), ch = clip.getHeight();
        const juce::AffineTransform t;
        t_jgraphics* jg = jgraphics_create_internal(&g, &t, cw, ch);
        typedef void* (*paint_fn)(t_object*, t_object*, long, long, double, double);
        if (method m = jg ? zgetfn(source, paintphoto) : nullptr) {
            // The view borrows jg for this one call and is set back to null before jg is
            // destroyed, so it isn't left pointing at a dead context.
            if (content.patcherview) patcherview_set_jgraphics(content.patcherview, jg);
            jgraphics_save(jg);
            jgraphics_clip(jg, 0, 0, cw, ch);
            // Emptying the path on both sides of the call keeps leftover segments from passing
            // between this code and the source.
            jgraphics_new_path(jg);
            ((paint_fn)m)(source, content.patcherview, index, 0, cw, ch);
            jgraphics_new_path(jg);
            jgraphics_restore(jg);
            if (content.patcherview) patcherview_set_jgraphics(content.patcherview, nullptr);
        }
        if (jg) jgraphics_destroy(jg);
        paintedWidth = cw;
    }
    if (surface) {
        // The file surface is scaled once, on the first paint, and then destroyed; later paints
        // draw the kept copy. An 80 pixel cell gets a 78 pixel image with a margin of one pixel.
        if (juce::Image* img = jgraphics_image_from_surface(surface))
            scaled = img->rescaled(std::max(1, w - 2), std::max(1, h - 2), juce::Graphics::mediumResamplingQuality);
        jgraphics_surface_destroy(surface);
        surface = nullptr;
    }
    if (!scaled.isNull()) g.drawImageAt(scaled, 1, 1);
    if (index == content.getSelected()) {
        g.setColour(juce::Colours::black.withAlpha(0.4f));
        g.drawRect(0, 0, (int)(w - 1.5), (int)(h - 1.5), 3);
    }
}

// The source hears the mouse with the point in cell coordinates, the last painted width and
// the modifier keys.
void PhotoComponent::tell(const char* selector, const juce::MouseEvent& e) {
    if (!source) return;
    double pt[2] = {(double)e.position.x, (double)e.position.y};
    long mods = e.mods.getRawFlags();
    object_method(source, sym(selector), as_arg(index), pt, &paintedWidth, &mods);
}

void PhotoComponent::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // The source hears the press before the selection changes, so during this call the old index
    // is still selected.
    tell("photomousedown", e);
    mouseIsDown = true;
    content.handleMouse(index, true);
    repaint();
}

void PhotoComponent::mouseUp(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    tell("photomouseup", e);
    mouseIsDown = false;
    content.handleMouse(index, false);
    dragStarted = false;
    repaint();
}

void PhotoComponent::mouseEnter(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    tell("photomouseenter", e);
    mouseIsDown = false;
    repaint();
}
void PhotoComponent::mouseExit(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    tell("photomouseexit", e);
    mouseIsDown = false;
    repaint();
}
void PhotoComponent::mouseMove(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    tell("photomousemove", e);
    mouseIsDown = false;
    repaint();
}

void PhotoComponent::mouseDrag(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (source) {
        tell("photomousedrag", e);
        return;
    }
    // After a drag has begun, further movement is ignored until mouseUp clears dragStarted.
    if (dragStarted || !e.mouseWasDraggedSinceMouseDown()) return;
    const juce::String desc = content.getDragDescriptionForPhoto(index);
    if (desc.isEmpty()) return;
    dragStarted = true;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
    if (!container) return;
    juce::Image img(juce::Image::ARGB, getHeight(), getHeight(), true);
    {
        juce::Graphics g(img);
        const int was = content.getSelected();
        // The selection is dropped while the cell paints into the drag image, so the image carries
        // no selection frame.
        content.setSelected(-1);
        paintEntireComponent(g, false);
        content.setSelected(was);
    }
    img.multiplyAllAlphas(0.6f);
    // With the pointer at (20, 30) in the cell the offset is (-20, -30), which keeps the picture
    // under the pointer where it was held.
    juce::Point<int> offset = -e.getPosition();
    container->startDragging(desc, this, juce::ScaledImage(img), true, &offset);
}

juce::Rectangle<int> PhotoComponent::tooltipBounds(juce::Rectangle<int> photo, juce::Point<int> size,
                                                   juce::Rectangle<int> area) {
    // Centred under the photo with a gap of half the tip's height: a photo at 0, 0, 80, 80 and a
    // 60 by 20 tip give x 10 and y 90.
    juce::Rectangle<int> r(photo.getCentreX() - size.x / 2, photo.getBottom() + size.y / 2, size.x, size.y);
    r.setWidth(std::min(r.getWidth(), area.getWidth()));
    r.setHeight(std::min(r.getHeight(), area.getHeight()));
    return r.constrainedWithin(area);
}

// ---- the grid inside ----

PhotoGridContentComponent::PhotoGridContentComponent(t_object* o, t_object* s, t_object* pv)
    : owner(o), source(s), patcherview(pv) {}

void PhotoGridContentComponent::addItem(const juce::String& name, short path) {
    // photos.size() is read before the add, so a cell's index equals its position in the array.
    auto* p = photos.add(new PhotoComponent(*this, source, photos.size(), name, path));
    addAndMakeVisible(p);
    resized();
    repaint();
}

void PhotoGridContentComponent::clearItems() {
    photos.clear();
    selected = -1;
}

void PhotoGridContentComponent::setSelected(int index) {
    // Both the old and the new cell need a repaint because each cell draws its own frame. An index
    // such as -1 selects nothing.
    if (selected >= 0 && selected < photos.size()) photos[selected]->repaint();
    selected = index;
    if (selected >= 0 && selected < photos.size()) photos[selected]->repaint();
}

void PhotoGridContentComponent::handleMouse(int index, bool down) {
    if (photos.isEmpty()) return;
    if (down) setSelected(index);
    if (owner) object_method(owner, sym("mouse"), as_arg(index), as_arg(down ? 1 : 0));
}

juce::String PhotoGridContentComponent::getDragDescriptionForPhoto(int index) {
    t_object* o = nullptr;
    if (owner) object_method(owner, sym("getdrag"), as_arg(index), &o);
    // An object left null by the owner gives an empty description, which mouseDrag takes as no
    // drag.
    if (!o) return {};
    t_jdrag* d = jdrag_new();
    if (!d) return {};
    jdrag_addsource(d, o, nullptr);
    const char* text = jdrag_tostring(d);
    return text ? juce::String::fromUTF8(text) : juce::String();
}

void PhotoGridContentComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    t_jrgba bg{1, 1, 1, 1};
    if (owner) object_attr_getjrgba(owner, sym("bgcolor"), &bg);
    g.fillAll(juce_color_from_jrgba(&bg));
}

void PhotoGridContentComponent::resized() {
    KEL_UI_EVENT(Async);
    if (photos.isEmpty() || columns <= 0) return;
    // Integer division: 250 pixels in 3 columns give a side of 83, so index 4 lands at (83, 83).
    const int side = getWidth() / columns;
    for (int i = 0; i < photos.size(); ++i) photos[i]->setBounds((i % columns) * side, (i / columns) * side, side, side);
}

// ---- the frame ----

PhotoGridComponent::PhotoGridComponent(t_object* owner, t_object* s, t_object* pv) : source(s) {
    grid = new PhotoGridContentComponent(owner, s, pv);
    // Passing true makes the viewport delete the grid, so the raw pointer must not be deleted
    // here.
    setViewedComponent(grid, true);
    regenerateContent();
}

// One column per 80 pixels and at least two: 250 gives 3, 159 gives 2.
int PhotoGridComponent::columnsFor(int w) { return (w <= 100 || w / 80 < 2) ? 2 : w / 80; }

int PhotoGridComponent::contentHeightFor(int w, int n) {
    const int c = columnsFor(w);
    // Rounds up: 7 photos at width 250 need 3 rows and a height of 250. An empty grid still gets
    // 100.
    const int rows = (n + c - 1) / c;
    return std::max(100, (int)(rows * ((double)w / c)));
}

void PhotoGridComponent::resized() {
    KEL_UI_EVENT(Async);
    juce::Viewport::resized();
    const int w = getWidth();
    grid->columns = columnsFor(w);
    grid->setSize(w, contentHeightFor(w, grid->getNumPhotos()));
    // setSize doesn't call resized when the size stays the same, so a newly added cell would go
    // unplaced without this call.
    grid->resized();
}

void PhotoGridComponent::regenerateContent() {
    if (!source) return;
    grid->clearItems();
    const long n = (long)(intptr_t)object_method(source, sym("getnumitems"));
    typedef long (*manages_fn)(t_object*);
    method manages = zgetfn(source, sym("photomanagecontent"));
    for (long i = 0; i < n; ++i) {
        auto* s = (t_symbol*)object_method(source, sym("getitem_source"), as_arg(i));
        if (manages && ((manages_fn)manages)(source)) {
            grid->addItem({}, 0);
        } else {
            char name[MAX_PATH_CHARS] = "";
            short path = 0;
            const char* text = s ? s->s_name : "";
            // The text is tried as a path name first, then looked up by file name. If both fail,
            // path is 0 and the cell gets no name.
            if (path_frompathname(text, &path, name) != 0 || !name[0]) {
                std::snprintf(name, 513, "%s", text);
                t_fourcc type = 0;
                if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) path = 0;
            }
            grid->addItem(path ? juce::String::fromUTF8(name) : juce::String(), path);
        }
        resized();
    }
}

} // namespace kel::widgets
