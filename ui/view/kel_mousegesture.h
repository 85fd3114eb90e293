// Which gesture a press starts, decided from the place pressed, the modifier keys and
// the lock state alone, so that the rule can be checked without a window.
#pragma once

#include "patcher/jpatcher.h"

#include <cstdint>

namespace kelview {

// What the press landed on (the hit kinds the canvas extends from the box's hit test).
enum class HitKind {
    Nothing = 0,       // empty canvas
    LockedBox = 1,     // a box body whose object takes the mouse
    Inlet = 2,
    Outlet = 3,
    Handle = 4,        // a sizing handle
    Line = 5,          // a cord in an unlocked view
    LineLocked = 6,    // a cord in a locked view
    BoxBody = 7,       // a box body in an unlocked view (or the frame around a selected box)
};

struct PressModifiers {
    bool shift = false, command = false, option = false, control = false, rightButton = false;
    bool popup() const { return control || rightButton; }
};

struct PressContext {
    HitKind kind = HitKind::Nothing;
    bool onBox = false;              // delivered by a box component (else by the canvas)
    PressModifiers mods;
    bool locked = false;
    bool pendingCords = false;
    bool segmentedConnection = false;
    bool nearInletOrOutlet = false;  // an inlet or outlet of a box is near the mouse
    // Box presses.
    bool ignoreClick = false;        // the box's "ignoreclick"
    bool interacting = false;        // the object wants unlocked interaction for this press
    bool currentUseBox = false;
    bool autoLock = false;           // the auto-lock rule applies to the box
    bool selected = false;           // the box (or cord) was selected at the press
    bool operateSelected = true;     // the view's "operateselected"
    bool boxNamespace = true;        // the patcher is of the "box" class name space
    // Cord presses.
    long segment = 0, midpoints = 0;
    // Empty-canvas presses.
    bool canSizeOpenRect = false;
};

enum class Gesture {
    None,                // a locked canvas press: nothing to edit
    ToObject,            // the press reaches the box's object ("mousedown")
    DragScroll,
    RemoveLastBendPoint, // of the pending cord
    FinishPendingCord,
    AbandonPendingCords,
    AddBendPoint,        // to the pending cord
    RemoveBendPoint,     // of the cord pressed with Command
    AddCordToSelection,  // Shift on a cord
    SelectCord,
    DragBendPoint,
    SizeOpenRect,
    RubberBand,
    Connect,             // a cord starts from the inlet or outlet
    InletMenu,
    SelectAndMove,       // the box is selected alone (if it was not) and drags the selection
    ShiftSelect,         // Shift adds an unselected box; a selected one leaves at the release
    SizeBoxes,
};

struct PressDecision {
    Gesture gesture = Gesture::None;
    bool clearBoxSelection = false;
    bool clearLineSelection = false;
};

// Whether a press on a box goes to its object (the order of the checks matters).
bool pressReachesObject(const PressContext& c);
PressDecision decidePress(const PressContext& c);
const char* gestureName(Gesture g);

// A box rectangle sized from its rectangle at the press by (dx, dy) canvas units with a
// handle of that mode (0 top left, clockwise to 7 left); keepProportions holds the
// ratio of width to height. The edges opposite the handle stay where they were.
t_rect sizedRect(const t_rect& start, int mode, double dx, double dy, bool keepProportions);
// The sized rectangle once the box has had its say on the size (its minimum, say),
// still anchored at the edges opposite the handle.
t_rect anchoredRect(const t_rect& start, int mode, const t_rect& checked);

// A proposed rectangle (its four edges) brought to the proportions of start for a sizing
// handle of that mode: a side edge keeps the other axis centred on the start, a corner
// keeps the opposite corner and lets the axis that grew more lead.
void constrainAspectRatio(int mode, double& left, double& top, double& right, double& bottom, const t_rect& start);

// Which edges of the patcher's opening rectangle (width w, height h, measured from the
// canvas origin) a press at canvas point (x, y) would size: within 2 units of an edge.
void openRectEdges(double w, double h, double x, double y, bool allowWidth, bool allowHeight, bool& sizeWidth,
                   bool& sizeHeight);

// Shift (without Command) keeps a move on one axis until it strays 10 units off it.
// Answers the axis kept still: 1 for x, 2 for y, 0 for none.
int axisLock(double& dx, double& dy, bool shift, bool command);

// How long the mouse rests on an inlet or outlet before its assistance shows: soon when
// it comes back to the box it last rested on within a second (outlet) or two (inlet).
int assistanceDelay(bool sameBoxAsLast, bool outlet, uint32_t now, uint32_t lastTime);
// The hint the clue window gets on an inlet or outlet ("connect" is its headline).
const char* connectHint(bool outlet, bool connecting, bool buttonDown);

} // namespace kelview
