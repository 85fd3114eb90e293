// Small temporary components the canvas lays over boxes and cords for feedback, and the
// listener that snaps moved and sized boxes and shows the alignment guides.
#pragma once

#include "ui/view/kel_guides.h"
#include "ui/view/kel_uievent.h"
#include "ui/view/view_impl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace kelview {

// A thin line along an edge that matched, on the tools layer.
class AlignmentGuideComponent : public ZoomableComponent {
public:
    AlignmentGuideComponent(PatcherComponent& canvas, t_pt a, t_pt b);
    void paint(juce::Graphics& g, const juce::AffineTransform& t) override;
    void getBoundsCanvasRelative(double& x, double& y, double& w, double& h) override;
    t_pt _pt[2];
};

// A rounded highlight over a rectangle that fades by itself unless persistent.
class TingeComponent : public ZoomableComponent, private juce::Timer {
public:
    static constexpr int kHiliteTime = 2500, kObjectTime = 1000, kFadeStep = 100;
    TingeComponent(const t_rect& rect, PatcherComponent& canvas);
    void show(bool hilite, bool persistent);
    // Fades from now on (or goes at once).
    void fadeAndDelete(bool immediately);
    void paint(juce::Graphics& g, const juce::AffineTransform& t) override;
    void getBoundsCanvasRelative(double& x, double& y, double& w, double& h) override;
    void timerCallback() override;
    using juce::Timer::getTimerInterval;
    using juce::Timer::isTimerRunning;
    t_rect rect;
    double alpha = 0.5;
    bool fading = false;
    juce::Colour colour;
    PatcherComponent& owner;
};

// Where a palette object will land: a pulsing red square.
class PaletteTargetComponent : public ZoomableComponent, private juce::Timer {
public:
    static constexpr int kPulse = 200;
    PaletteTargetComponent(PatcherComponent& canvas, int x, int y);
    void paint(juce::Graphics& g, const juce::AffineTransform& t) override;
    void getBoundsCanvasRelative(double& x, double& y, double& w, double& h) override;
    void timerCallback() override;
    using juce::Timer::getTimerInterval;
    PatcherComponent& owner;
    int size = 20, x, y;
    double alpha = 0.2, step = 0.1;
};

// Greys out a disabled patcher and takes every click so nothing under it is edited.
class PatcherComponentDisableScreen : public juce::Component, private juce::ComponentListener {
public:
    explicit PatcherComponentDisableScreen(PatcherComponent& canvas);
    ~PatcherComponentDisableScreen() override;
    void paint(juce::Graphics& g) override;
    void componentMovedOrResized(juce::Component& c, bool moved, bool resized) override;
    PatcherComponent& owner;
};

// A round delete button on a cord; it owns itself and goes when the mouse leaves it or
// after the release (which removes the cord).
class PatchlineDeleterComponent : public ZoomableComponent {
public:
    PatchlineDeleterComponent(PatcherComponent& canvas, PatchlineComponent* line, int x, int y);
    void mouseEnter(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse);}
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g, const juce::AffineTransform& t) override;
    void getBoundsCanvasRelative(double& x, double& y, double& w, double& h) override;
    PatcherComponent& owner;
    PatchlineComponent* line;
    int size = 13, x, y;
    bool pressed = false;
};

// A round badge at a box's top-right corner telling that a drop would be taken: the moving
// box when a box under it accepts it, or a box that a moving box would go into. The picture
// is the one its target names when asked "drawdragoverfeedback"; without one it draws nothing.
class DragoverFeedbackBadgeComponent : public ZoomableComponent {
public:
    DragoverFeedbackBadgeComponent(BoxComponent* box, t_object* target, int size);
    ~DragoverFeedbackBadgeComponent() override;
    void paint(juce::Graphics& g, const juce::AffineTransform& t) override;
    void getBoundsCanvasRelative(double& x, double& y, double& w, double& h) override;
    // Whether a picture was found (asked at the first paint).
    bool hasPicture() const { return drawable != nullptr; }
    BoxComponent* box;
    t_object* target;
    int size;
    std::unique_ptr<juce::DropShadowEffect> shadow;
    std::unique_ptr<juce::Drawable> drawable;
    bool asked = false;
};
// The component ID of the badge on that box: one badge per box.
juce::String dragoverBadgeID(t_jbox* box);

// Removes the deleter and, through the controller (one undo step), its cord.
void makeDeleterDisappear(PatcherComponent& canvas, PatchlineDeleterComponent* deleter, PatchlineComponent* line);

// Snaps boxes being moved or sized by the canvas's gestures and keys to other boxes and
// the grid, and shows the guides of what matched.
class SizingPatcherComponentListener : private juce::Timer {
public:
    explicit SizingPatcherComponentListener(PatcherComponent& canvas) : owner(canvas) {}
    ~SizingPatcherComponentListener() override;
    // ref: the box whose place or size the report gives (its start is taken here).
    void moveBoxBegin(bool byMouse, t_jbox* ref = nullptr);
    // One step of a move: the boxes stand where the mouse puts them (from their start
    // rectangles, so no snap is added up); the reference box ref among them is snapped
    // and the others go with it, on the axes not kept still.
    void movedBox(const std::vector<t_jbox*>& boxes, t_jbox* ref, bool snapX = true, bool snapY = true);
    void moveBoxEnd();
    void sizeBoxBegin(bool byMouse, t_jbox* ref = nullptr);
    // After a sizing step with that handle mode: the sized boxes snapped.
    void sizedBox(const std::vector<t_jbox*>& boxes, t_jbox* ref, int sizingMode);
    void sizeBoxEnd() { moveBoxEnd(); }
    // Dragging the patcher's initial window size: reported beside the rectangle's corner
    // (bubble) or in the clue window, from the canvas's drag.
    void sizeOpenRectBegin();
    void sizedOpenRect();
    void sizeOpenRectEnd();
    // A keyboard step has moved the boxes: guides at exact alignments, for a while.
    void nudged(const std::vector<t_jbox*>& boxes);
    void timerCallback() override;
    void freeAlignmentGuides(bool fade);
    using juce::Timer::getTimerInterval;
    using juce::Timer::isTimerRunning;

    PatcherComponent& owner;
    bool byMouse = false;
    std::unique_ptr<AlignmentGuideComponent> verticalGuide, horizontalGuide;
    int guideHideDelay = 950;
    // The bubble beside the boxes that reports the change ("layoutbubbles"), while it lasts.
    juce::Component::SafePointer<juce::Component> bubble;
    t_rect start{0, 0, 0, 0};
    // The bubble's text now, or "" without one.
    juce::String bubbleText() const;

    // Replaces the guides by those of the result.
    void showGuides(const SnapResult& r);
    // The rectangles of the visible boxes but those, frontmost first.
    std::vector<t_rect> otherBoxes(const std::vector<t_jbox*>& except) const;

private:
    SnapQuery queryFor(const std::vector<t_jbox*>& boxes, t_jbox* ref, int flags, const t_rect& refRect);
    CordSnap cordFor(const std::vector<t_jbox*>& boxes, t_jbox* ref, int flags, const t_rect& refRect) const;
    void makeAssistanceComponent();
    void freeAssistanceComponent();
    void showAt(const std::vector<t_jbox*>& boxes, const std::string& text);
    void applySize(t_object* ctl, const std::vector<t_jbox*>& boxes, t_symbol* attr, const SnapResult& s);
};

// Where a cord end's handle sits on the cord's path (from its outlet end): a short straight
// piece 6 units long just inside the end, the circle's centre 3 units along it.
struct HandlePlacement {
    bool placed = false;
    t_pt centre{0, 0}, segmentStart{0, 0}, segmentEnd{0, 0};
};
HandlePlacement placeCordHandle(const juce::Path& path, bool outletSide);
// The cord's drawn path in canvas units (empty without one).
juce::Path cordPath(t_jpatchline* l);

// The circle at one end of a selected cord: green at the outlet, red at the inlet. The canvas
// takes its presses as presses on that end: dragged onto another inlet (or outlet) it
// re-attaches the selected cords of that end; with Alt it lays copies.
class PatchlineHandleComponent : public ZoomableComponent, private juce::ComponentListener {
public:
    PatchlineHandleComponent(PatcherComponent& owner, PatchlineComponent* line, int index);
    ~PatchlineHandleComponent() override;
    void update() { updateComponentBounds(); }
    bool getIsOnOutletSide() const { return index == 0; }
    t_jbox* getBox() const;
    long getIndex() const;
    void getBoundsCanvasRelative(double& x, double& y, double& w, double& h) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics& g, const juce::AffineTransform& t) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void modifierKeysChanged(const juce::ModifierKeys&) override { updateMouseCursor(); }
    void updateMouseCursor();
    void visibilityChanged() override;
    // Taken off its cord (which no longer owns it), and put on another at the same end.
    std::unique_ptr<PatchlineHandleComponent> detach();
    void movePatchlineHandleComponentToThisLine(PatchlineComponent* line, std::unique_ptr<PatchlineHandleComponent> self = nullptr);

    PatcherComponent& owner;
    PatchlineComponent* lineComponent;
    int index;
    t_pt centre{0, 0}, segmentStart{0, 0}, segmentEnd{0, 0};
    juce::Colour outlineColour, fillColour;
    bool over = false, down = false;

private:
    void componentMovedOrResized(juce::Component&, bool, bool) override { KEL_UI_EVENT(Async); update(); }
};

// Selecting a cord shows its two handles; deselecting takes them away.
// Cord selection goes through the canvas's selectLine, which keeps the handles with it.
void setCordSelected(PatcherComponent& canvas, PatchlineComponent* line, bool on);
// Makes the cord's end handles while it is selected in an unlocked view, removes them otherwise.
void updateCordHandles(PatcherComponent& canvas, PatchlineComponent* line);
void deselectAllCords(PatcherComponent& canvas);

// How a box's size follows a scaled frame.
enum class BoxGrowth { None, WidthOnly, Square, Both };
// A box's rectangle when the frame it sat in at start0 is stretched to frame: its place
// maps linearly; its size maps too when scaleSize (a width-only box keeps its ratio,
// its font following), else it stays.
t_rect scaleBoxRect(const t_rect& start, const t_rect& frame0, const t_rect& frame, bool scaleSize, BoxGrowth growth);

// A frame with eight handles around a group of boxes: dragging a handle scales the group
// (mode 0 sizes and places, mode 1 only places; Command swaps them during the drag),
// dragging inside moves it. All of one drag is one undo step.
class BoxScalingComponent : public ZoomableComponent {
public:
    enum Mode { Scale = 0, ScaleSpacing = 1, PushSpace = 2 };
    BoxScalingComponent(PatcherComponent* owner, Mode mode, long count, t_atom* boxes);
    ~BoxScalingComponent() override;
    void updateBoxes(long count, t_atom* boxes);
    // Push space: the boxes whose first two thirds lie at or beyond the marker (right and
    // down) become the group and the canvas's selection.
    void selectObjectsBelowAndToTheRight();
    Mode getScaleMode() const { return scaleMode; }
    void setAllowMoveSizingMode(bool on) { allowMoveSizingMode = on; }
    void setWantsRectangles(bool on);
    void getBoundsCanvasRelative(double& x, double& y, double& w, double& h) override;
    // A handle's square relative to the frame's top left (modes 0 to 7, clockwise from it).
    juce::Rectangle<double> getRectangleBounds(int mode) const;
    int sizingModeForPosition(int x, int y);
    bool hitTest(int x, int y) override { return sizingModeForPosition(x, y) != 9; }
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse); setMouseCursor(juce::MouseCursor::NormalCursor); }
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g, const juce::AffineTransform& t) override;

    PatcherComponent* owner;
    Mode scaleMode;
    std::vector<t_jbox*> boxes;
    long boxCount() const { return (long)boxes.size(); }
    // The cords between boxes of the group, and while a scaling drag runs their bend points
    // as they were at its first step (values per cord, the most of any, room for one cord's).
    std::vector<t_jpatchline*> lines;
    long lineCount() const { return (long)lines.size(); }
    std::vector<long> midpointCounts;
    std::vector<std::vector<double>> midpoints;
    long largestMidpointCount = 0;
    std::vector<t_atom> midpointScratch;
    void initMidpoints();
    void freeMidpoints();
    t_rect rect{0, 0, 0, 0}, startRect{0, 0, 0, 0};
    double margin = 6;
    float handleSize = 6;
    bool dragging = false;
    int grabbedMode = 9;
    bool hasOwnColour = false;
    juce::Colour colour;
    bool wantsRectangles = true, allowMoveSizingMode = true;
    // The bubble that reports the drag ("layoutbubbles"), while it lasts.
    juce::Component::SafePointer<juce::Component> assistanceBubble;
    bool reportedInClue = false;   // the drag wrote its report in the clue window

private:
    void makeScaleAssistanceComponent();
    void report(bool moving, bool sizes);
    struct Start {
        t_jbox* box;
        t_rect r;
        double fontsize;
    };
    std::vector<Start> starts;
    double pressX = 0, pressY = 0, lastX = 0, lastY = 0;
    bool transactionOpen = false;
    bool movingGroup = false;   // a move through the canvas's move of boxes
    void begin();
    void endGroupMove();
    void mapMidpoints(const t_rect& frame);
};

// The canvas's scaling command: shows the frame around the selection, or takes it away.
void handle_scale_menu(PatcherComponent& canvas, int mode);
// The view's commands that show each mode of the frame: "scaleboxes", "scaleboxspacing", "pushspace".
void patcherview_scale_addcommands(t_class* c);

// The spacing kept from neighbouring boxes ("patcher_boxsnapmargin", never below 0).
double patchercomponent_getboxsnapmargin();
void patchercomponent_setboxsnapmargin(double m);
// The preference "patcher_boxsnapmargin" on the application object (when the class has one).
void patchercomponent_definepreferences();

} // namespace kelview
