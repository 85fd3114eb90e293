// The side drawer of a patcher window: the drawer that shows one view beside the canvas,
// the 3-pixel divider that resizes it, and the frame's share (opening grows the window to
// the right so that the canvas stays where it is on the screen; without room on the
// monitor the canvas gives up its width instead). Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "kernel/kel.h"

#include <memory>

namespace kel::windows {

class PatcherFrameComponent;

class DividerComponentListener {
public:
    virtual ~DividerComponentListener() = default;
    virtual void dividerBarDragStart() = 0;
    virtual void dividerBarDragged(int newWidth, int height) = 0;
    virtual void dividerBarDragStop(const juce::Rectangle<int>& startBounds) = 0;
};

class DrawerComponent : public juce::Component {
public:
    DrawerComponent(PatcherFrameComponent& frame, t_object* controller);
    void setContentComponent(juce::Component* c);
    juce::Component* getContentComponent() const { return content.getComponent(); }
    void resized() override;

    int preferredWidth = 0;
    t_object* controller;

private:
    PatcherFrameComponent& frame;
    juce::Component::SafePointer<juce::Component> content;
};

class DividerComponent : public juce::Component {
public:
    static constexpr int width = 3;
    DividerComponent(juce::Component& drawer, DividerComponentListener& listener);
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics& g) override;

private:
    juce::Rectangle<int> dragStartBounds;
    juce::Component& drawer;
    DividerComponentListener& listener;
};

// Room for a drawer that wants `preferred` pixels right of a window whose frame lies at
// frameX with frameWidth, on a monitor whose user area ends at monitorRight: the width it
// opens at, and whether the window cannot grow (the canvas is narrowed instead).
struct DrawerRoom {
    int width;
    bool growBlocked;
};
DrawerRoom drawer_room(int monitorRight, int frameX, int frameWidth, int preferred, bool fullScreen);

// The frame's drawer and divider (made on the first opening) and its transitions.
class FrameDrawer : public DividerComponentListener, private juce::ChangeListener {
public:
    explicit FrameDrawer(PatcherFrameComponent& frame);
    ~FrameDrawer() override;

    void open(juce::Component* content);
    void close();
    bool isOpen() const { return drawerOpen; }
    int getDrawerWidth() const;
    // The width right of the content that the divider and the drawer take now.
    int spaceTaken(int frameWidth) const;
    // Places the divider and the drawer right of the content, from top down.
    void place(int contentRight, int top, int height);
    bool isAnimating() const { return animatingWindow; }
    // The canvas narrows or widens by an animation while the window cannot grow.
    bool isAnimatingContent() const { return animatingContent; }
    bool isGrowBlocked() const { return growBlocked; }
    // The window resized by the person with Command held: the drawer takes the change and
    // the canvas keeps canvasWidth (sides: the side toolbars' widths); its new width is the
    // one it opens at from now on. False when the drawer would be under 50 pixels wide.
    bool takeWindowResize(int frameWidth, int canvasWidth, int sides);
    // Kiosk mode hides the divider and the drawer; leaving it shows them again when open.
    void setShown(bool on);
    // The canvas's scroll position before and after the selection was scrolled into view
    // for a drawer that narrowed it.
    juce::Point<int> getSavedViewPosition() const { return savedViewPosition; }
    juce::Point<int> getScrolledViewPosition() const { return scrolledViewPosition; }
    DrawerComponent* getDrawer() const { return drawer.get(); }
    DividerComponent* getDivider() const { return divider.get(); }
    // The drawer width asked for by a divider drag (0: none).
    int requestedWidth = 0;

    void dividerBarDragStart() override;
    void dividerBarDragged(int newWidth, int height) override;
    void dividerBarDragStop(const juce::Rectangle<int>& startBounds) override;

private:
    void cancelAnimation();
    void startTransition(bool opening);
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    t_object* controller() const;

    PatcherFrameComponent& frame;
    std::unique_ptr<DrawerComponent> drawer;
    std::unique_ptr<DividerComponent> divider;
    void transitionEnded();
    bool drawerOpen = false, growBlocked = false, animatingWindow = false, animatingContent = false;
    int keptContentWidth = 0;   // the canvas's width while the window grows or shrinks
    juce::Point<int> savedViewPosition, scrolledViewPosition;
    bool scrolledForDrawer = false;
};

} // namespace kel::windows
