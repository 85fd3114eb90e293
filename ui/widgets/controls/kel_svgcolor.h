// The "svgcolor" box: an SVG picture as a button whose colours follow its state (always,
// mouse over, pressed, on, off), up to eight colour remaps a state; a push button or a
// toggle that can pulse its opacity and be dragged.
#ifndef KEL_PREFS_SVGCOLOR_H
#define KEL_PREFS_SVGCOLOR_H

#include "patcher/jpatcher.h"
#include "ui/view/kel_uievent.h"

#include <juce_gui_basics/juce_gui_basics.h>

KEL_BEGIN_C
KEL_API void svgcolor_initclass(void);
KEL_END_C

class DrawableRemapper;

namespace kelsvg {

class SvgButtonComponent : public juce::Component, public juce::Timer, public juce::TooltipClient {
public:
    SvgButtonComponent(t_object* box, t_object* view, t_symbol* filename);
    ~SvgButtonComponent() override;

    void mouseMove(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse); }
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void timerCallback() override;
    juce::String getTooltip() override;

    void pulsate(bool on);
    void reload();
    void setFilename(t_symbol* name);
    void getAndApplyRemaps();
    void applyRemap(long count, const t_jrgba* sources, const t_jrgba* targets);
    void remap(const t_jrgba& source, const t_jrgba& target);
    juce::String getDragSourceDescription() const;

    // The area the picture is fitted into.
    juce::Rectangle<float> targetArea() const;

    bool toggleMode = false;
    int toggleState = 0;
    bool square = true;
    bool drawContentArea = false;
    float opacity = 1.0f;
    float opacityStep = 0.0f;
    bool hasImage() const { return image != nullptr; }

    // What the last choice of remaps took: the kind (0 to 4) and its count.
    long lastKind = -1;

private:
    juce::Component* boxComponent() const;
    void tell(const char* msg);
    t_object* box;
    t_object* view;
    t_symbol* filename;
    const juce::Drawable* image = nullptr;
    std::unique_ptr<DrawableRemapper> remapper;
    bool dragged = false;
};

// The component the box made last, for tests.
SvgButtonComponent* svgcolor_component(t_object* box);

}   // namespace kelsvg

#endif
