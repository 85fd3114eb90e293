// Drops onto the canvas: the patcher receives them with the view, at canvas points snapped
// to other boxes (with guides) or to the grid. Dropped files and text come from outside
// the program, so a drop is bounded before the patcher sees it.
#include "ui/view/overlays.h"
#include "ui/view/kel_uievent.h"

#include "kernel/kel_post.h"
#include "ui/widgets/interface/kel_ui_hooks.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kelview {

namespace {
// Counts names that pass the checks in boundedFiles, so an empty or overlong name does not use up
// one of the 64 places.
constexpr int kMaxDroppedFiles = 64;
// 1 << 20 is 1048576 bytes of UTF-8, not characters; a text of exactly that size is still taken.
constexpr int kMaxDroppedText = 1 << 20;

// The frame flag changes only for a real view that has a canvas, but the slide-out is shrunk
// whether `on` is zero or not.
void view_dragactive(t_object* v, long on) {
    if (isView(v) && asView(v)->canvas) asView(v)->canvas->setDragAndDropActive((int)on);
    // A drag over the canvas must reach it, so a slide-out over the view gets out of the way.
    patcherview_hideslideouts(v, 1);
}
} // namespace

// A_CANT keeps the message from being sent with typed atoms; the handler gets its long straight
// from C code.
void patcherview_drop_addmethods(t_class* c) { class_addmethod(c, (method)view_dragactive, "dragactive", A_CANT, 0); }

// The modifier keys are read at the moment of the call, so pressing or releasing one during a drag
// counts from the next move on. Without a view, both preferences go in as false.
void PatcherComponent::getEffectiveSnapSettings(bool& snapToGrid, bool& snapToObjects, bool movingOneBox) const {
    View* v = asView(view);
    juce::ModifierKeys m = juce::ModifierKeys::getCurrentModifiers();
    effectiveSnapSettings(v && v->gridsnap, v && v->snaptoobjects, m.isShiftDown(), m.isCommandDown(), movingOneBox,
                          snapToGrid, snapToObjects);
}

void PatcherComponent::freeAlignmentGuides() {
    if (sizingListener) sizingListener->freeAlignmentGuides(false);
}

// Compares as on or off, so 1 followed by 5 is no change and the content is repainted only when
// the frame appears or goes.
void PatcherComponent::setDragAndDropActive(int active) {
    if ((active != 0) == dragAndDropActive) return;
    dragAndDropActive = active != 0;
    if (juce::Component* c = getContentComponent()) c->repaint();
}

// The frame follows the visible part of the canvas, not the whole of it, and is left out while a
// snapshot is taken. Both corners are converted to the content's coordinates, and a negative width
// or height becomes 0.
void PatcherComponent::paintDragAndDropFrame(juce::Graphics& g, juce::Component& content) {
    if (!dragAndDropActive || snapshotting) return;
    const t_rect v = getVisibleCanvasRect();
    int x0, y0, x1, y1;
    canvasToComponentPosition(&content, v.x, v.y, x0, y0);
    canvasToComponentPosition(&content, v.x + v.width, v.y + v.height, x1, y1);
    g.setColour(juce::Colours::mediumblue.withAlpha(0.25f));
    g.drawRect(juce::Rectangle<int>(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)), 6);
}

// `position` comes in and goes out in this component's coordinates; the snapping between is done
// in canvas units. A colour drag returns before anything is touched, while a locked patcher still
// loses its old guides but keeps the position as it was.
void PatcherComponent::itemSnapDragPosition(const SourceDetails& details, juce::Point<int>& position) {
    t_jdrag* d = getDrag(details.description);
    if (d && jdrag_matchdragrole(d, gensym("color"), 0)) return;
    freeAlignmentGuides();
    if (isLocked()) return;
    double x, y;
    componentPositionToCanvas(this, position.x, position.y, x, y);
    bool grid = false, objects = false;
    getEffectiveSnapSettings(grid, objects);
    bool aligned = false;
    if (objects) {
        SizingPatcherComponentListener& l = getSizingListener();
        std::vector<t_rect> others = l.otherBoxes({});
        std::vector<int> all(others.size());
        std::iota(all.begin(), all.end(), 0);
        SnapResult guides;
        // Left and top edges are tried separately, so x may line up with one box and y with
        // another. A negative index means no box was found. Both calls come before the guides are
        // built, so each guide uses x and y as they stand after both.
        int bx = snapPointToBox(x, y, others, all, SnapEdge::Left, kSnapThreshold);
        int by = snapPointToBox(x, y, others, all, SnapEdge::Top, kSnapThreshold);
        if (bx >= 0) {
            const t_rect& r = others[(size_t)bx];
            // The guide spans from the box's top to the point, whichever is higher first: with a
            // box top at 40 and y at 100 it runs from (x, 40) to (x, 100).
            guides.vertical = {true, x, std::min(r.y, y), x, std::max(r.y, y)};
        }
        if (by >= 0) {
            const t_rect& r = others[(size_t)by];
            guides.horizontal = {true, std::min(r.x, x), y, std::max(r.x, x), y};
        }
        l.showGuides(guides);
        // One aligned axis is enough to turn the grid off for both; if only x met a box, y stays
        // where the pointer put it.
        aligned = bx >= 0 || by >= 0;
    }
    if (grid && !aligned) {
        double gx = 0, gy = 0;
        jpatcher_get_gridsize(patcher, &gx, &gy);
        x = snapToGrid(x, gx), y = snapToGrid(y, gy);
    }
    canvasToComponentPosition(this, x, y, position.x, position.y);
}

void PatcherComponent::itemDragMove(const SourceDetails& details) {
    KEL_UI_EVENT(Mouse);
    juce::Point<int> p = details.localPosition;
    // Called for the guides it shows: p is a local copy, and the base class gets the details
    // unsnapped.
    itemSnapDragPosition(details, p);
    DragRecipient::itemDragMove(details);
}

void PatcherComponent::itemDragExit(const SourceDetails& details) {
    KEL_UI_EVENT(Mouse);
    DragRecipient::itemDragExit(details);
    freeAlignmentGuides();
}

void PatcherComponent::itemDropped(const SourceDetails& details) {
    KEL_UI_EVENT(Mouse);
    juce::Point<int> p = details.localPosition;
    itemSnapDragPosition(details, p);
    double x, y;
    componentPositionToCanvas(this, p.x, p.y, x, y);
    // Truncation goes toward zero, so 12.8 becomes 12 and -0.5 becomes 0.
    SourceDetails atCanvas(details.description, details.sourceComponent.get(), {(int)std::trunc(x), (int)std::trunc(y)});
    // The patcher takes canvas units; the drag is told the snapped point on the screen.
    dropAt(atCanvas, localPointToGlobal(p));
    // The snap above may have just put guides up, and no further move will come to clear them.
    freeAlignmentGuides();
}

namespace {
// The files a drop takes: the same for every callback of one drag, so that the drag the
// patcher was asked about is the one dropped.
juce::StringArray boundedFiles(const juce::StringArray& files, bool report) {
    juce::StringArray taken;
    for (const juce::String& f : files) {
        // Tested before the name is looked at, so the report appears only when there is a file
        // beyond the 64 taken: 64 good names pass silently, 65 give one error.
        if (taken.size() == kMaxDroppedFiles) {
            if (report) error("patcher: %d files dropped, only the first %d are taken", files.size(), kMaxDroppedFiles);
            break;
        }
        // The longest name taken is 2047 bytes. A bad one is skipped and the rest of the drop goes
        // on.
        if (f.isNotEmpty() && f.getNumBytesAsUTF8() < 2048) taken.add(f);
        else if (report) error("patcher: a dropped file name is empty or too long");
    }
    return taken;
}
} // namespace

bool PatcherComponent::isInterestedInFileDrag(const juce::StringArray& files) {
    // Asked without reporting, as are enter, move and exit, so one bad name does not post an error
    // at every mouse move; filesDropped reports once.
    juce::StringArray taken = boundedFiles(files, false);
    return !taken.isEmpty() && DragRecipient::isInterestedInFileDrag(taken);
}
void PatcherComponent::fileDragEnter(const juce::StringArray& files, int x, int y) {
    KEL_UI_EVENT(Mouse);
    DragRecipient::fileDragEnter(boundedFiles(files, false), x, y);
}
void PatcherComponent::fileDragMove(const juce::StringArray& files, int x, int y) {
    KEL_UI_EVENT(Mouse);
    DragRecipient::fileDragMove(boundedFiles(files, false), x, y);
}
void PatcherComponent::fileDragExit(const juce::StringArray& files) {
    KEL_UI_EVENT(Mouse);
    DragRecipient::fileDragExit(boundedFiles(files, false));
    freeAlignmentGuides();
}

void PatcherComponent::filesDropped(const juce::StringArray& files, int x, int y) {
    KEL_UI_EVENT(Mouse);
    juce::StringArray taken = boundedFiles(files, true);
    if (taken.isEmpty()) return;
    double cx, cy;
    componentPositionToCanvas(this, x, y, cx, cy);
    // Files land at the raw mouse point: unlike itemDropped, nothing here snaps x and y.
    dropFilesAt(taken, (int)std::trunc(cx), (int)std::trunc(cy), localPointToGlobal(juce::Point<int>(x, y)));
    freeAlignmentGuides();
}

void PatcherComponent::textDropped(const juce::String& text, int x, int y) {
    KEL_UI_EVENT(Mouse);
    // Too long a text is refused whole rather than cut, so the patcher gets either the full text
    // or none.
    if (text.getNumBytesAsUTF8() > (size_t)kMaxDroppedText) {
        error("patcher: dropped text of %d bytes is too long to take", (int)text.getNumBytesAsUTF8());
        return;
    }
    DragRecipient::textDropped(text, x, y);
}

} // namespace kelview

// Bit 0 of `how` picks the gentler way: 1 or 3 asks the browser to shrink, 0 or 2 frees it. With
// no view, no hook installed or no browser found for the view, nothing happens.
KEL_API void patcherview_hideslideouts(t_object* v, long how) {
    t_object* (*visible)(t_object*) = ui_hooks()->browser.visiblefortarget;
    t_object* browser = v && visible ? visible(v) : nullptr;
    if (!browser) return;
    if (how & 1) object_method(browser, gensym("shrink"));
    else object_free(browser);
}
