// Desktop windows that belong to objects: borderless, transparent floating windows that
// an object places in screen coordinates, fades in and out, paints with the drawing
// interface and gets the mouse in, through its own "paint", "hittest" and mouse methods.
// Main thread only.
#ifndef KEL_DESKTOPUI_H
#define KEL_DESKTOPUI_H

#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/view/kel_uievent.h"

#include "graphics/jgraphics.h"
#include "kernel/kel.h"

typedef int _jdesktopui_flags;
typedef _jdesktopui_flags t_jdesktopui_flags;

class DesktopUIComponent : public juce::Component, public juce::Timer {
public:
    DesktopUIComponent(t_object* owner, t_jdesktopui_flags flags);
    ~DesktopUIComponent() override;

    void setVisibleFading(bool visible);
    void timerCallback() override;   // one fade step

    void mouseMove(const juce::MouseEvent& e) override { KEL_UI_EVENT(Mouse); mouse("mousemove", e); }
    void mouseEnter(const juce::MouseEvent& e) override { KEL_UI_EVENT(Mouse); mouse("mouseenter", e); }
    void mouseExit(const juce::MouseEvent& e) override { KEL_UI_EVENT(Mouse); mouse("mouseleave", e); }
    void mouseDown(const juce::MouseEvent& e) override { KEL_UI_EVENT(Mouse); mouse("mousedown", e); }
    void mouseDrag(const juce::MouseEvent& e) override { KEL_UI_EVENT(Mouse); mouse("mousedrag", e); }
    void mouseUp(const juce::MouseEvent& e) override { KEL_UI_EVENT(Mouse); mouse("mouseup", e); }
    void mouseDoubleClick(const juce::MouseEvent& e) override { KEL_UI_EVENT(Mouse); mouse("mousedoubleclick", e); }
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics& g) override;

    t_object* owner;
    t_jdesktopui_flags flags;
    int fadein = 0, fadeout = 0;
    t_jgraphics* current = nullptr;
    float opacity = 1.0f;
    float fadingin = 0.0f;
    juce::uint32 fadeend = 0;

private:
    void mouse(const char* selector, const juce::MouseEvent& e);
};

typedef DesktopUIComponent t_jdesktopui;

KEL_API t_jdesktopui* jdesktopui_new(t_object* owner, t_jdesktopui_flags flags, t_rect* rect);
KEL_API void jdesktopui_destroy(t_jdesktopui* w);
KEL_API void jdesktopui_setvisible(t_jdesktopui* w, long visible);
KEL_API void jdesktopui_setalwaysontop(t_jdesktopui* w, long on);
KEL_API void jdesktopui_setrect(t_jdesktopui* w, t_rect* rect);
KEL_API void jdesktopui_getrect(t_jdesktopui* w, t_rect* rect);
KEL_API void jdesktopui_setposition(t_jdesktopui* w, double x, double y);
KEL_API void jdesktopui_setfadetimes(t_jdesktopui* w, int fadein, int fadeout);
KEL_API t_jgraphics* jdesktopui_get_jgraphics(t_jdesktopui* w);
KEL_API void jdesktopui_redraw(t_jdesktopui* w);
KEL_API void jdesktopui_redrawrect(t_jdesktopui* w, t_rect* rect);

// The millisecond counter fades run on (the toolkit's by default); tests step their own.
typedef juce::uint32 (*t_desktopui_clock)(void);
void kel_desktopui_setclock(t_desktopui_clock fn);

#endif
