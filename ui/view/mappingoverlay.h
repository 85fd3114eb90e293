// Mapping mode on the canvas: a veil over everything but the boxes that can be mapped, tinted
// in the source's colour, with the learning box framed; clicks pick the parameter to learn.
#pragma once

#include "ui/widgets/interface/kel_ui_hooks.h"
#include "ui/view/view_impl.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelview {

class ParameterMappingOverlay : public juce::Component {
public:
    explicit ParameterMappingOverlay(PatcherComponent& canvas);
    ~ParameterMappingOverlay() override;
    void enableMapping(bool on, t_symbol* source, const t_jrgb* colour);
    void updateVisibility(bool show);
    // Puts the patcher's map into learning for the box's parameter; false for a box without one.
    bool enableLearningForBoxComponent(BoxComponent* bc);
    void mouseEnter(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse); }
    void mouseExit(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse); }
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse); }
    void mouseUp(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse); }
    void paint(juce::Graphics& g) override;

    PatcherComponent& owner;
    juce::Colour mappingColour{juce::Colours::red};
    t_symbol* mappingSource;
    bool paintsMapping;
};

// What a click on the overlay looks for, through the patcher and its subpatchers.
struct _overlay_mouseeventinfo {
    ParameterMappingOverlay* overlay;
    t_object* topview;
    const juce::MouseEvent* event;
    BoxComponent* found;
    t_object* view;
};
long overlay_getparameterboxundermouse(t_jpatcher* patcher, void* info);
long overlay_enableparameterboxundermouse(t_jpatcher* patcher, void* info);
void overlay_showcontextmenu(_overlay_mouseeventinfo* info);

// The view's mapping commands and messages, and its relay of box progress bars.
void patcherview_mapping_addmethods(t_class* c);

} // namespace kelview

KEL_BEGIN_C
KEL_API void patcherview_enablemapping(t_object* view, t_symbol* kind);
KEL_API void patcherview_enablemapping_impl(t_object* view, t_symbol* kind, t_object* box, char enable);
KEL_END_C
