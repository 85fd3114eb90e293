// Snapping boxes to other boxes and to the grid while they are moved or sized, worked
// out on plain rectangles so that every rule can be checked without a window.
#pragma once

#include "graphics/jgraphics.h"

#include <string>
#include <vector>

namespace kelview {

// Which edges change (the flags of a snap).
enum SnapFlags : int { SnapLeft = 1, SnapTop = 2, SnapRight = 4, SnapBottom = 8, SnapWhole = 16 };

// The edge of a candidate that a point is matched against.
enum class SnapEdge { Left, Top, Right, Bottom, VerticalCentre, HorizontalCentre };

// A straight, downward cord between the reference box and a box not being changed, its
// ends within the threshold of each other across: the reference box may line up with it.
struct CordSnap {
    bool found = false;
    double nearX = 0, nearY = 0;   // the reference box's end, where the box would be
    double farX = 0, farY = 0;     // the other box's end
    long index = 0;                // the reference box's inlet or outlet
    long count = 1;                // how many inlets (at the cord's bottom) or outlets it has
};

struct SnapQuery {
    t_rect ref{};                  // the reference box as it would be without snapping
    std::vector<t_rect> others;    // boxes not being changed and visible, in front-to-back order
    int flags = SnapLeft | SnapTop | SnapWhole;
    bool byMouse = true;           // threshold 3 units; by keyboard only exact alignments count
    bool grid = false, objects = true;
    double gridX = 0, gridY = 0;
    double margin = 2;             // kept from neighbouring boxes
    CordSnap cord;                 // never in presentation
};

struct SnapGuide {
    bool shown = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;   // canvas points of its two ends
};

struct SnapResult {
    double dL = 0, dT = 0, dR = 0, dB = 0;   // the change of each edge
    SnapGuide vertical, horizontal;
    bool apply = false;                      // the boxes are to be changed by the deltas
};

constexpr double kSnapThreshold = 3;
constexpr double kNeighbourReach = 10;

// Index into others of the box the coordinate of (x, y) of that edge kind snaps to, or -1;
// the coordinate is moved onto the edge. A box holding the point wins (the frontmost),
// else the nearest one (the first of equals).
int snapPointToBox(double& x, double& y, const std::vector<t_rect>& others, const std::vector<int>& candidates, SnapEdge edge,
                   double tolerance);

// Indexes of the boxes that meet the box grown by 10 units on every side.
std::vector<int> getNearBoxes(const t_rect& box, const std::vector<t_rect>& others);

SnapResult snapBoxes(const SnapQuery& q);

// The texts that report a move or a size while it happens (numbers cut to whole ones).
// A move of one box names it and gives its place; several give the offset only.
std::string moveReport(const char* description, bool oneBox, double x, double y, double startX, double startY);
// A size: of several boxes the change; of one that grows both ways the change and size;
// of another, the width's change and the size.
std::string sizeReport(const char* description, bool oneBox, bool growsBoth, double w, double h, double startW,
                       double startH);
// The initial window size as it is dragged: the changes of the dragged sides and the size
// (the width alone for a device width).
std::string openRectReport(double w, double h, double startW, double startH, bool width, bool height, bool deviceWidth);
// The scaling frame's report: the offset of a move, or the frame's size as percentages.
std::string scaleReport(bool moving, double dx, double dy, double widthPercent, double heightPercent);
// Its label: "Move Objects", "Scale Objects" or "Scale Object Spacing" (short: "move",
// "scale", "scale spacing").
const char* scaleLabel(bool moving, bool sizes, bool shortForm);

// Nearest multiple of the step (halves away from zero); unchanged for a step of 0 or less.
double snapToGrid(double v, double step);

// The snapping in force from the view's two settings and the keys held: Shift during a
// move of one box turns both off; Command turns both off, or object snapping on when
// both were off.
void effectiveSnapSettings(bool gridsnap, bool snaptoobjects, bool shift, bool command, bool movingOneBox, bool& snapToGrid,
                           bool& snapToObjects);

} // namespace kelview
