// Views shown inside boxes: a box that shows another patcher (the bpatcher box) keeps a
// view of it with no window for each view of its parent; that view's canvas becomes a
// child of the box's component, fills the box, is always locked, and takes the mouse
// only while the parent is locked, so an unlocked parent still selects and moves the box.
#include "ui/view/view_impl.h"

#include "graphics/jgraphics_juce.h"
#include "ui/view/canvaslisteners.h"
#include "patcher/kel_boxview.h"
#include "ui/view/textfieldcomponent.h"

#include <algorithm>
#include <memory>

namespace kelview {

void BoxComponent::setContainedComponent(juce::Component* c) {
    if (contained.getComponent() == c) {
        placeContainedComponent();
        return;
    }
    if (juce::Component* old = contained.getComponent()) removeChildComponent(old);
    contained = c;
    if (!c) return;
    if (auto* inner = dynamic_cast<PatcherComponent*>(c); inner && isView(inner->view)) {
        // Locked for its own sake: the patcher it shows keeps its own lock for its other views.
        asView(inner->view)->locked = 1;
        inner->updateVisibilityOfContent();
    }
    addAndMakeVisible(c);
    placeContainedComponent();
}

void BoxComponent::placeContainedComponent() {
    juce::Component* c = contained.getComponent();
    if (!c) return;
    int m = getMarginForScreen();
    c->setBounds(m, m, std::max(0, getWidth() - 2 * m), std::max(0, getHeight() - 2 * m));
    bool locked = canvas.isLocked();
    c->setInterceptsMouseClicks(locked, locked);
}

// Over the box's children (its text field, a view shown inside it): what the object paints
// there (focus marks, overlays), locked or not; then, unlocked only, the ports over a
// contained view, the green frame of the box in use, and the small square that says the box
// has an annotation.
void BoxComponent::paintOverChildren(juce::Graphics& gr, const juce::AffineTransform& t) {
    static t_symbol* const over = gensym("paintoverchildren");
    method om = box && box->paintoverchildren ? zgetfn((t_object*)box, over) : nullptr;
    const bool locked = canvas.isLocked();
    bool inUse = !locked && canvas.currentUseBox.getComponent() == this;
    const char* annotation = locked ? nullptr : jbox_get_annotation(box);
    bool annotated = annotation && *annotation;
    bool framed = !locked && contained.getComponent();
    if (!om && !framed && !inUse && !annotated) return;
    t_rect r = boxRect();
    int m = getMarginForScreen();
    juce::AffineTransform xf = t.translated((float)m, (float)m);
    t_jgraphics* g = jgraphics_create_internal(&gr, &xf, r.width + 2 * kMargin, r.height + 2 * kMargin);
    if (!g) return;
    std::unique_ptr<t_jgraphics, void (*)(t_jgraphics*)> owned(g, jgraphics_destroy);
    t_object* view = canvas.view;
    patcherview_set_jgraphics(view, g);
    if (om) {
        juce::Component::SafePointer<BoxComponent> self(this);
        jgraphics_save(g);
        jgraphics_clip(g, 0, 0, r.width, r.height);
        jgraphics_new_path(g);
        ((void* (*)(t_jbox*, t_object*))om)(box, view);
        // The object's paint may have freed its box.
        if (!self) {
            patcherview_set_jgraphics(view, nullptr);
            return;
        }
        jgraphics_new_path(g);
        jgraphics_restore(g);
    }
    t_jboxdrawparams p{};
    drawParams(p);
    if (framed) paintFrame(g, p, r.width, r.height);
    if (inUse) {
        jgraphics_rectangle_rounded(g, 0, 0, r.width, r.height, p.d_cornersize, p.d_cornersize);
        jgraphics_set_source_rgba(g, 0.03, 0.86, 0.24, 0.15);
        jgraphics_set_line_width(g, 7);
        jgraphics_stroke(g);
    }
    if (annotated) {
        // Pale goldenrod.
        jgraphics_rectangle(g, r.width - 9, 3, 6, 6);
        jgraphics_set_source_rgba(g, 238 / 255.0, 232 / 255.0, 170 / 255.0, 0.7);
        jgraphics_fill(g);
    }
    patcherview_set_jgraphics(view, nullptr);
}

// ---- the view holder ----

ViewHolderBoxComponent::ViewHolderBoxComponent(PatcherComponent& c, t_jbox* b) : BoxComponent(c, b) {
    if (b) b->growboth = 1;
    if (textfieldComponent) textfieldComponent->setVisible(false);
}

bool ViewHolderBoxComponent::lockedDragScroll() const { return jboxview_get_lockeddragscroll(box) != 0; }

bool PatcherComponent::hitTest(int x, int y) {
    auto* holder = dynamic_cast<ViewHolderBoxComponent*>(getParentComponent());
    juce::ModifierKeys mods = juce::ModifierKeys::currentModifiers;
    if (holder && holder->lockedDragScroll() && isLocked() && mods.isShiftDown() && mods.isCommandDown()) return false;
    return juce::Component::hitTest(x, y);
}

juce::Colour ViewHolderBoxComponent::frameColour() const {
    static t_symbol* const viewvisibility = gensym("viewvisibility");
    if (object_attr_getlong(box, viewvisibility) && jboxview_get_border(box)) return juce::Colours::black;
    if (canvas.isLocked()) return juce::Colours::transparentBlack;
    return juce::Colours::lightblue;
}

void ViewHolderBoxComponent::paintOverChildren(juce::Graphics& g, const juce::AffineTransform& t) {
    if (canvas.view && box) {
        juce::Colour c = frameColour();
        if (!c.isTransparent()) {
            int m = getMarginForScreen();
            g.saveState();
            g.addTransform(t);
            g.setColour(c);
            g.drawRect(m, m, getWidth() - 2 * m, getHeight() - 2 * m, 1);
            g.restoreState();
        }
    }
    BoxComponent::paintOverChildren(g, t);
}

bool ViewHolderBoxComponent::hitTest(int x, int y) {
    if (canvas.isLocked()) {
        auto mods = juce::ModifierKeys::currentModifiers;
        // Shift and Command: the holder takes the drag to scroll what it shows.
        if (lockedDragScroll() && mods.isShiftDown() && mods.isCommandDown()) return true;
        if (jboxview_get_clickthrough(box) && getNumChildComponents() > 0) {
            static t_symbol* const patchercomponent = gensym("patchercomponent");
            static t_symbol* const patcherattr = gensym("patcher");
            t_object* inner = jboxview_find_containedview(box, canvas.view);
            PatcherComponent* pc = nullptr;
            if (inner) object_method(inner, patchercomponent, &pc);
            auto* p = inner ? (t_object*)object_attr_getobj(inner, patcherattr) : nullptr;
            if (pc && p) {
                juce::Point<int> at = pc->getLocalPoint(this, juce::Point<int>(x, y));
                double cx = 0, cy = 0;
                pc->componentPositionToCanvas(pc, at.x, at.y, cx, cy);
                long part = 0;
                t_jbox* hit = nullptr;
                jpatcher_hittest((t_jpatcher*)p, inner, &part, &hit, nullptr, cx, cy);
                // Nothing of the inner patcher there: the click goes to what lies below.
                if (!hit) return false;
            }
        }
    }
    return BoxComponent::hitTest(x, y);
}

// ---- the mouse over a view inside a box ----

void PatcherComponent::canvasMouseEnter(const juce::MouseEvent& e) {
    if (!e.source.canHover() || e.mods.isAnyMouseButtonDown() || gesture.active) return;
    tellHolderOfTheMouse(true);
}

// Moving onto one of its own boxes is not leaving it, nor coming back from one entering.
void PatcherComponent::tellHolderOfTheMouse(bool entering) {
    auto* holder = findParentComponentOfClass<BoxComponent>();
    if (!holder) return;
    if (!entering && isMouseOver(true)) return;
    if (entering == mouseInsideForHolder) return;
    mouseInsideForHolder = entering;
    PatcherComponent& outer = holder->canvas;
    static t_symbol* const enter = gensym("boxmouseenter");
    static t_symbol* const leave = gensym("boxmouseleave");
    jpatcher_boxlisteners_send(outer.patcher, entering ? enter : leave, holder->box, outer.view);
    if (entering && outer.isLocked()) holder->showAnnotation();
    if (!entering && holder->annotationShown) {
        holder->annotationShown = false;
        clueClear();
    }
}

void PatcherComponent::boxnotify_rebuildcontainedview(t_jbox* b) {
    if (!boxComponentFromBox(b)) return;
    static t_symbol* const make = gensym("internalnewpatcherview");
    if (method m = zgetfn((t_object*)b, make)) ((void* (*)(t_jbox*, t_object*))m)(b, view);
}

void PatcherComponent::boxnotify_freecontainedview(t_jbox* b) {
    BoxComponent* bc = boxComponentFromBox(b);
    if (!bc) return;
    static t_symbol* const release = gensym("freepatcherview");
    if (method m = zgetfn((t_object*)b, release)) ((void* (*)(t_jbox*, t_object*))m)(b, view);
    static t_symbol* const forget = gensym("forgetcontainedcomponent");
    if (view) object_method(view, forget, b);
    else bc->setContainedComponent(nullptr);
}

namespace {

void* view_setcontainedcomponent(View* v, t_jbox* b, juce::Component* c) {
    if (BoxComponent* bc = v->canvas ? v->canvas->boxComponentFromBox(b) : nullptr) bc->setContainedComponent(c);
    return nullptr;
}

// The contents are scrolled by the box's offset: canvas point (-x, -y) shows at the top left.
void* view_updateoffset(View* v, double x, double y) {
    if (v->canvas) v->canvas->updateOffset(x, y);
    return nullptr;
}
void* view_getcontainedcomponent(View* v, t_jbox* b, juce::Component** out) {
    BoxComponent* bc = v->canvas && b ? v->canvas->boxComponentFromBox(b) : nullptr;
    if (out) *out = bc ? bc->getContainedComponent() : nullptr;
    return nullptr;
}
void* view_forgetcontainedcomponent(View* v, t_jbox* b) {
    BoxComponent* bc = v->canvas && b ? v->canvas->boxComponentFromBox(b) : nullptr;
    if (bc && bc->doesDisplayPatcherView()) bc->forgetContainedComponent();
    else if (bc) bc->setContainedComponent(nullptr);
    return nullptr;
}

} // namespace

void patcherview_containedview_addmethods(t_class* c) {
    class_addmethod(c, (method)(void (*)(void))view_setcontainedcomponent, "setcontainedcomponent", A_CANT, 0);
    class_addmethod(c, (method)(void (*)(void))view_updateoffset, "updateoffset", A_CANT, 0);
    class_addmethod(c, (method)(void (*)(void))view_getcontainedcomponent, "getcontainedcomponent", A_CANT, 0);
    class_addmethod(c, (method)(void (*)(void))view_forgetcontainedcomponent, "forgetcontainedcomponent", A_CANT, 0);
}

} // namespace kelview
