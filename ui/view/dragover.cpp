// Drag-over feedback: while boxes move or are sized, a box that would take another dropped on
// it says so by answering "testdragoverfeedback" (with the other box) nonzero, and the box
// that would be dropped, or the one it would go into, shows a badge at its top-right corner.
#include "ui/view/overlays.h"

#include "graphics/jgraphics.h"

#include <algorithm>
#include <vector>

namespace kelview {

namespace {

// At most this many moving boxes are offered to the boxes they cover in one step; more are
// not offered (they still take badges as ones dropped).
constexpr size_t kMovingTargets = 256;

// The boxes that show a badge because a moving box would go into them, kept between steps.
std::vector<t_jbox*>& offeredBoxes() {
    static std::vector<t_jbox*> boxes;
    return boxes;
}

t_symbol* testSym() {
    static t_symbol* const s = gensym("testdragoverfeedback");
    return s;
}

t_object* objectOf(t_jbox* b) {
    t_object* o = jbox_get_object(b);
    return o ? o : (t_object*)b;
}

// Whether box o would take `other` dropped on it.
bool accepts(t_jbox* o, t_jbox* other) {
    t_object* x = objectOf(o);
    return zgetfn(x, testSym()) && object_method(x, testSym(), other) != nullptr;
}

std::vector<t_atom> allBoxes(t_jpatcher* p) {
    long n = 0;
    t_atom* all = nullptr;
    if (jpatcher_getboxes(p, &n, &all) != 0 || !all) return {};
    std::vector<t_atom> out(all, all + n);
    sysmem_freeptr(all);
    return out;
}

// Those of `boxes` whose rectangle meets r.
std::vector<t_jbox*> meeting(t_jpatcher* p, std::vector<t_atom> boxes, const t_rect& r, t_symbol* attr) {
    long n = (long)boxes.size();
    if (n == 0 || jpatcher_rectintersectsboxrect(p, &r, attr, &n, boxes.data()) != 0) return {};
    std::vector<t_jbox*> out;
    for (long i = 0; i < n; i++) out.push_back((t_jbox*)atom_getobj(&boxes[(size_t)i]));
    return out;
}

} // namespace

juce::String dragoverBadgeID(t_jbox* box) { return juce::String::formatted("%p_dofbadge", (void*)box); }

// ---- the badge ----

DragoverFeedbackBadgeComponent::DragoverFeedbackBadgeComponent(BoxComponent* b, t_object* t, int s)
    : ZoomableComponent(b->zoomController), box(b), target(t), size(s) {
    setInterceptsMouseClicks(false, false);
    shadow = std::make_unique<juce::DropShadowEffect>();
    shadow->setShadowProperties(juce::DropShadow(juce::Colours::black.withAlpha(0.6f), 1, {0, 0}));
    setComponentEffect(shadow.get());
}

DragoverFeedbackBadgeComponent::~DragoverFeedbackBadgeComponent() { setComponentEffect(nullptr); }

void DragoverFeedbackBadgeComponent::getBoundsCanvasRelative(double& x, double& y, double& w, double& h) {
    t_rect r = box->boxRect();
    x = r.x + r.width - size, y = r.y, w = h = size;
}

void DragoverFeedbackBadgeComponent::paint(juce::Graphics& g, const juce::AffineTransform&) {
    if (!asked) {
        asked = true;
        static t_symbol* const draw = gensym("drawdragoverfeedback");
        t_symbol* name = target && zgetfn(target, draw) ? (t_symbol*)object_method(target, draw) : nullptr;
        if (name && *name->s_name)
            if (auto* found = static_cast<juce::Drawable*>(jsvg_load_drawable(name->s_name, nullptr))) drawable = found->createCopy();
    }
    if (!drawable) return;
    g.setColour(juce::Colours::white);
    g.drawEllipse(juce::Rectangle<float>(0, 0, (float)size, (float)size).reduced(1.5f), 3.0f);
    float inner = (float)std::max(0, size - 1);
    drawable->drawWithin(g, juce::Rectangle<float>(0.5f, 0.5f, inner, inner), juce::RectanglePlacement::centred, 1.0f);
}

// ---- the canvas's side ----

juce::Component* PatcherComponent::dragoverFeedbackBadge(t_jbox* box) {
    return patchingToolsLayer.findChildWithID(dragoverBadgeID(box));
}

void PatcherComponent::addDragoverFeedbackBadge(BoxComponent* bc, t_object* target) {
    if (!bc) return;
    auto* badge = new DragoverFeedbackBadgeComponent(bc, target, 16);
    patchingToolsLayer.addAndMakeVisible(badge);
    badge->setComponentID(dragoverBadgeID(bc->box));
    badge->updateComponentBounds();
    badge->repaint();
}

void PatcherComponent::deleteDragoverFeedbackBadge(t_jbox* box, bool forget) {
    delete dragoverFeedbackBadge(box);
    if (forget) std::erase(offeredBoxes(), box);
}

void PatcherComponent::deleteAllDragoverFeedbackBadges() {
    for (int i = patchingToolsLayer.getNumChildComponents(); --i >= 0;)
        if (auto* badge = dynamic_cast<DragoverFeedbackBadgeComponent*>(patchingToolsLayer.getChildComponent(i))) {
            std::erase(offeredBoxes(), badge->box->box);
            delete badge;
        }
}

void PatcherComponent::updateDragoverFeedback(bool finishing) {
    if (!finishing && !gesture.movingBoxes && !gesture.sizingBoxes) return;
    std::vector<t_atom> all = allBoxes(patcher);
    std::vector<t_atom> understanding = all;
    long n = (long)understanding.size();
    if (n == 0 || jpatcher_understands(patcher, testSym(), &n, understanding.data()) != 0 || n == 0) return;
    understanding.resize((size_t)n);
    static t_symbol* const patching_rect = gensym("patching_rect");
    static t_symbol* const presentation_rect = gensym("presentation_rect");
    t_symbol* attr = isPresentation() ? presentation_rect : patching_rect;
    // The moving boxes as ones dropped: badged when a box they cover would take them.
    std::vector<t_jbox*> movingTargets;
    for (BoxComponent* bc : currentBoxes) {
        t_rect r{};
        if (jbox_get_rect_for_sym(bc->box, attr, &r) != 0) continue;
        bool taken = false;
        for (t_jbox* o : meeting(patcher, understanding, r, attr)) {
            if (o == bc->box) {
                if (movingTargets.size() < kMovingTargets) movingTargets.push_back(o);
                continue;
            }
            if (!accepts(o, bc->box)) continue;
            taken = true;
            if (auto* badge = dynamic_cast<ZoomableComponent*>(dragoverFeedbackBadge(bc->box))) badge->updateComponentBounds();
            else addDragoverFeedbackBadge(bc, objectOf(o));
        }
        if (finishing || !taken) deleteDragoverFeedbackBadge(bc->box);
    }
    // The moving boxes as ones to drop into: the boxes they cover that they would take.
    std::vector<t_jbox*> offered;
    if (!finishing)
        for (t_jbox* m : movingTargets) {
            t_rect r{};
            if (jbox_get_rect_for_sym(m, attr, &r) != 0) continue;
            for (t_jbox* o : meeting(patcher, all, r, attr)) {
                if (o == m || !accepts(m, o)) continue;
                BoxComponent* oc = boxComponentFromBox(o);
                if (!oc) continue;
                if (auto* badge = dynamic_cast<ZoomableComponent*>(dragoverFeedbackBadge(o))) badge->updateComponentBounds();
                else addDragoverFeedbackBadge(oc, objectOf(m));
                offered.push_back(o);
            }
        }
    for (t_jbox* b : offeredBoxes())
        if (std::find(offered.begin(), offered.end(), b) == offered.end()) deleteDragoverFeedbackBadge(b);
    offeredBoxes() = offered;
}

} // namespace kelview
