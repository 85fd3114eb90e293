// The outline of a box group on a canvas: a scaling frame around the group's members in its
// spacing mode, faint while the group is not selected and strong when it is; selected (and
// not taken box by box) it offers the frame's handles. Groups make, show and free their
// outlines through the hooks installed here.
#include "ui/view/overlays.h"

#include "graphics/jgraphics_juce.h"

#include <algorithm>

namespace kelview {

BoxGroupComponent::BoxGroupComponent(PatcherComponent* canvas, t_object* g, long count, t_atom* boxes)
    : BoxScalingComponent(canvas, ScaleSpacing, count, boxes), group(g) {
    hasOwnColour = true;
    setWantsRectangles(false);
    setAllowMoveSizingMode(false);
    canvas->boxGroupOutlines.push_back(this);
}

BoxGroupComponent::~BoxGroupComponent() {
    std::erase(owner->boxGroupOutlines, this);
    static t_symbol* const componentnotify = gensym("componentnotify");
    static t_symbol* const freed = gensym("free");
    if (group) object_method(group, componentnotify, freed, this);
}

void BoxGroupComponent::paint(juce::Graphics& g, const juce::AffineTransform& t) {
    t_jrgba bg{1, 1, 1, 1};
    jpatcher_get_editing_bgcolor(owner->patcher, &bg);
    colour = juce_color_from_jrgba(&bg).contrasting(0.75f).withAlpha(selected ? 0.75f : 0.25f);
    BoxScalingComponent::paint(g, t);
}

void BoxGroupComponent::setSelected(bool on) {
    selected = on;
    setWantsRectangles(on && !owner->getGroupIndividualSelection());
    // An outline out of a locked view stays out until it is shown again.
    juce::Component* layer = on ? owner->getHideWhenDraggingLayer() : &owner->toolsLayer;
    if (getParentComponent() && getParentComponent() != layer) layer->addChildComponent(this);
    updateComponentBounds();
    repaint();
}

// Shown unless already selected where it is; it fades in when it was hidden.
void BoxGroupComponent::show() {
    if ((!selected || !getParentComponent()) && getParentComponent() != owner->getHideWhenDraggingLayer())
        owner->getHideWhenDraggingLayer()->addChildComponent(this);
    updateComponentBounds();
    if (isVisible() && getAlpha() == 1.0f) return;
    juce::ComponentAnimator& animator = juce::Desktop::getInstance().getAnimator();
    if (PatcherComponent::s_boxfadetime > 0 && owner->isShowing()) {
        setAlpha(0.0f);
        setVisible(true);
        animator.animateComponent(this, getBounds(), 1.0f, PatcherComponent::s_boxfadetime, false, 1.0, 1.0);
    } else {
        setAlpha(1.0f);
        setVisible(true);
    }
}

// A locked view shows no outline: it fades out and leaves its layer.
void BoxGroupComponent::hide() {
    if (PatcherComponent::s_boxfadetime > 0 && isShowing())
        juce::Desktop::getInstance().getAnimator().fadeOut(this, PatcherComponent::s_boxfadetime);
    if (juce::Component* parent = getParentComponent()) parent->removeChildComponent(this);
    setVisible(false);
}

namespace {

BoxGroupComponent* as(void* c) { return static_cast<BoxGroupComponent*>(c); }

void* makeOutline(t_object* view, t_jboxgroup* g, long count, t_atom* boxes) {
    PatcherComponent* canvas = canvasOf(view);
    if (!canvas) return nullptr;
    auto* outline = new BoxGroupComponent(canvas, (t_object*)g, count, boxes);
    outline->setVisible(false);
    return outline;
}

} // namespace

void patcherview_boxgroup_installhooks() {
    static const t_jboxgroup_outlinehooks hooks = {
        makeOutline,
        [](void* c, long count, t_atom* boxes) { as(c)->updateBoxes(count, boxes); },
        [](void* c) { as(c)->show(); },
        [](void* c, long on) { as(c)->setSelected(on != 0); },
        [](void* c) { as(c)->hide(); },
        [](void* c) { delete as(c); },
    };
    jboxgroup_setoutlinehooks(&hooks);
}

// The canvas goes before its groups: its outlines go with it, and their groups hear it.
void PatcherComponent::deleteBoxGroupOutlines() {
    for (auto outlines = boxGroupOutlines; BoxGroupComponent * o : outlines) delete o;
}

} // namespace kelview
