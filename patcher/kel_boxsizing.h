// Resize handles of a selected box: one small square component per handle, placed on
// the box's outline, drawing itself, showing the resize cursor and handing its mouse
// events to the canvas with its sizing mode.
#pragma once

#include "patcher/jpatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kel {

// A place on the box outline, clockwise from the top-left corner.
enum SizingMode {
    SizingTopLeft = 0,
    SizingTop = 1,
    SizingTopRight = 2,
    SizingRight = 3,
    SizingBottomRight = 4,
    SizingBottom = 5,
    SizingBottomLeft = 6,
    SizingLeft = 7,
};

// What a handle needs of the box component it belongs to and of the canvas that holds
// it. The canvas provides it; tests give a small one of their own.
class BoxSizingHost {
public:
    virtual ~BoxSizingHost() = default;
    // The toolkit component of the box, whose moves and resizes the handle follows.
    virtual juce::Component& boxComponent() = 0;
    virtual t_jbox* box() = 0;
    virtual t_object* view() = 0;
    virtual double zoomFactor() = 0;
    virtual double margin() = 0;
    // The box component's rectangle in world coordinates, and the canvas's conversion.
    virtual juce::Rectangle<double> worldRect() = 0;
    virtual juce::Point<double> worldToCanvas(juce::Point<double> p) = 0;
    // The layer hidden while dragging, or null; and how canvas units land on it.
    virtual juce::Component* hideWhenDraggingLayer() = 0;
    virtual juce::Rectangle<int> canvasToLayer(juce::Rectangle<double> r) = 0;
    virtual bool presentation() = 0;
    // The canvas's box mouse handlers; hit 4 marks a resize handle.
    virtual void boxMouseDown(const juce::MouseEvent& e, long hit, long mode) = 0;
    virtual void boxMouseDrag(const juce::MouseEvent& e) = 0;
    virtual void boxMouseUp(const juce::MouseEvent& e) = 0;
    // The hint window's "growbox" hint of the patcher hints, shown when layout hints are on.
    virtual void showHint(const char* hintset, const char* name) = 0;
    virtual void clearHint() = 0;
};

class BoxSizingComponent : public juce::Component, public juce::ComponentListener {
public:
    BoxSizingComponent(BoxSizingHost& host, int actionMode, int placeMode);
    ~BoxSizingComponent() override;

    BoxSizingHost& getBoxComponent() { return host; }
    int getActionMode() const { return actionMode; }
    int getPlaceMode() const { return placeMode; }

    // The side of the square in canvas units: 8, never below 2 screen pixels.
    static double getSquareSizeForBox(BoxSizingHost& host);
    static void getBoundsCanvasRelativeForBox(BoxSizingHost& host, int placeMode, double* x, double* y, double* width,
                                              double* height);
    void getBoundsCanvasRelative(double* x, double* y, double* width, double* height);
    // The toolkit cursor a handle of that action mode shows.
    static juce::MouseCursor::StandardCursorType cursorForMode(int actionMode);
    void updateComponentBounds();

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

private:
    BoxSizingHost& host;
    int actionMode;
    int placeMode;
};

} // namespace kel
