// The order of the keyboard focus in a locked patcher: a box that has the focus names the
// next box ("nextfocus") and the one before ("prevfocus") by scripting name or id; without
// one, or when the box named does not take the focus, the focus goes back to the canvas.
#include "ui/view/view_impl.h"

namespace kelview {

namespace {

class PatcherKeyboardFocusTraverser : public juce::KeyboardFocusTraverser {
public:
    explicit PatcherKeyboardFocusTraverser(PatcherComponent& c) : canvas(c) {}
    juce::Component* getNextComponent(juce::Component* current) override {
        return step(current, gensym("nextfocus"), canvas.getContentComponent());
    }
    // Backwards the focus falls back on the canvas, which hands it to its content at once.
    juce::Component* getPreviousComponent(juce::Component* current) override {
        return step(current, gensym("prevfocus"), canvas.getContentComponent());
    }
    juce::Component* getDefaultComponent(juce::Component*) override { return nullptr; }

private:
    juce::Component* step(juce::Component* current, t_symbol* attr, juce::Component* fallback) {
        if (!current || !canvas.isLocked()) return canvas.getContentComponent();
        auto* bc = dynamic_cast<BoxComponent*>(current);
        if (!bc) bc = current->findParentComponentOfClass<BoxComponent>();
        if (!bc || !bc->box) return fallback;
        t_symbol* name = object_attr_get(bc->box, attr) ? object_attr_getsym(bc->box, attr) : nullptr;
        if (!name || !*name->s_name) return fallback;
        t_jbox* next = jpatcher_getnamedbox(canvas.patcher, name);
        if (!next) next = jpatcher_getboxfromid(canvas.patcher, name);
        BoxComponent* to = next ? canvas.boxComponentFromBox(next) : nullptr;
        return to && to->getWantsKeyboardFocus() ? to : fallback;
    }
    PatcherComponent& canvas;
};

} // namespace

std::unique_ptr<juce::ComponentTraverser> makePatcherKeyboardFocusTraverser(PatcherComponent& canvas) {
    return std::make_unique<PatcherKeyboardFocusTraverser>(canvas);
}

} // namespace kelview
