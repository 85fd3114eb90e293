// Legacy drawing calls: the pen-and-rectangle model of older interface objects (16-bit
// integer rectangles and colours, a pen, polygons and regions recorded between open and
// close calls), drawn through a drawing context.
#ifndef KEL_QD_H
#define KEL_QD_H

#include "graphics/jgraphics.h"

// Declares a drawing state, t_qd, and the calls that work through it: the state holds the context,
// pen and colours, so the line and shape calls take only geometry. Shapes come as t_qdrect or
// t_rect, or as a t_jpath handed back by a close call and passed on to the paint, frame and
// dispose calls. The pixel calls and the rectangle and colour conversions need no t_qd.
KEL_BEGIN_C

// top, left, bottom, right
typedef struct _qdrect {
    // The vertical edge comes first here, but qd_SetRect takes left before top: the braces {20,
    // 10, 70, 110} mean left 10, top 20, right 110, bottom 70.
    short top, left, bottom, right;
} t_qdrect;

typedef struct _rgbcolor16 {
    // Channels range over 0 to 65535 and there is no alpha, so a translucent t_jrgba cannot be
    // kept whole in this form.
    unsigned short red, green, blue;
} t_rgbcolor16;

typedef struct _qd {
    // Kept first so that a t_qd pointer can also serve as a t_object pointer.
    t_object ob;
    double penx, peny;
    t_jgraphics* g;
    t_jrgba forecolor;
    t_jrgba backcolor;
    double penwidth, penheight;
    // One field holds the state, so a polygon and a region cannot be marked as recording at the
    // same time.
    short recording;   // 0 nothing, 1 a polygon, 2 a region
    t_jrgba opcolor;
} t_qd;

KEL_API void qd_initclass(void);
KEL_API t_qd* qd_new(t_jgraphics* g);
KEL_API void qd_initialize(t_qd* x, t_jgraphics* g);
KEL_API void qd_copystate(t_qd* dst, t_qd* src);
KEL_API void qd_PenNormal(t_qd* x);
KEL_API void qd_PenSize(t_qd* x, double width, double height);
KEL_API void qd_GetPenLoc(t_qd* x, double* px, double* py);

KEL_API void qd_SetForeJColor(t_qd* x, const t_jrgba* c);
KEL_API void qd_RGBForeColor(t_qd* x, const t_rgbcolor16* c);
KEL_API void qd_BoxcolorIndexForeColor(t_qd* x, int index);
KEL_API void qd_Black(t_qd* x);
KEL_API void qd_White(t_qd* x);
KEL_API void qd_SetBackJColor(t_qd* x, const t_jrgba* c);
KEL_API void qd_RGBBackColor(t_qd* x, const t_rgbcolor16* c);
KEL_UNEXPORTED void qd_SetOpJColor(t_qd* x, const t_jrgba* c);
KEL_UNEXPORTED void qd_OpColor(t_qd* x, const t_rgbcolor16* c);
KEL_API void qd_GetForeJColor(t_qd* x, t_jrgba* c);
KEL_API void qd_GetBackJColor(t_qd* x, t_jrgba* c);
KEL_UNEXPORTED void qd_GetOpJColor(t_qd* x, t_jrgba* c);
KEL_API void qd_GetForeColor(t_qd* x, t_rgbcolor16* c);
KEL_API void qd_GetBackColor(t_qd* x, t_rgbcolor16* c);
KEL_UNEXPORTED void qd_GetPortOpColor(t_qd* x, t_rgbcolor16* c);
KEL_API void qd_RGBColorToJRGBA(const t_rgbcolor16* c, t_jrgba* out);
KEL_API void qd_JRGBAToRGBColor(const t_jrgba* c, t_rgbcolor16* out);
KEL_API void qd_SetCPixel(t_jsurface* s, int x, int y, const t_rgbcolor16* c);
KEL_API void qd_GetCPixel(t_jsurface* s, double x, double y, t_rgbcolor16* c);

KEL_API void qd_MoveTo(t_qd* x, double px, double py);
KEL_API void qd_Move(t_qd* x, double dx, double dy);
KEL_API void qd_LineTo(t_qd* x, double px, double py);
KEL_API void qd_Line(t_qd* x, double dx, double dy);
KEL_API void qd_LineSegment(t_qd* x, double x1, double y1, double x2, double y2);

// The arguments are int but the edges are short, so only coordinates from -32768 to 32767 can be
// held.
KEL_API void qd_SetRect(t_qdrect* r, int left, int top, int right, int bottom);
KEL_API void qd_InsetRect(t_qdrect* r, int dx, int dy);
KEL_API void qd_OffsetRect(t_qdrect* r, int dx, int dy);
KEL_API void qd_InsetTRect(t_rect* r, double dx, double dy);
KEL_API void qd_OffsetTRect(t_rect* r, double dx, double dy);
KEL_API long qd_EqualTRect(const t_rect* a, const t_rect* b);
KEL_API long qd_TPtInTRect(const t_rect* r, double px, double py);
// A t_rect has a corner and a size where t_qdrect has edges: x 10, y 20, width 100, height 50
// covers the same area as top 20, left 10, bottom 70, right 110. A t_qdrect has no room for
// fractions.
KEL_API void qd_TRectToRect(const t_rect* r, t_qdrect* out);
KEL_API void qd_RectToTRect(const t_qdrect* r, t_rect* out);
KEL_API void qd_TRectToRectZero(const t_rect* r, t_qdrect* out);

KEL_API void qd_PaintRect(t_qd* x, const t_qdrect* r);
KEL_API void qd_PaintTRect(t_qd* x, const t_rect* r);
KEL_API void qd_FrameRect(t_qd* x, const t_qdrect* r);
KEL_API void qd_EraseRect(t_qd* x, const t_qdrect* r);
KEL_API void qd_PaintOval(t_qd* x, const t_qdrect* r);
KEL_API void qd_FrameOval(t_qd* x, const t_qdrect* r);
KEL_API void qd_PaintArc(t_qd* x, const t_qdrect* r, double startangle, double arcangle);
KEL_API void qd_FrameArc(t_qd* x, const t_qdrect* r, double startangle, double arcangle);
KEL_API void qd_PaintRoundRect(t_qd* x, const t_qdrect* r, int ovalwidth, int ovalheight);
KEL_API void qd_FrameRoundRect(t_qd* x, const t_qdrect* r, int ovalwidth, int ovalheight);

KEL_API void qd_OpenPoly(t_qd* x);
KEL_API t_jpath* qd_ClosePoly(t_qd* x);
// Polygons and regions are both t_jpath, so the compiler does not catch one passed where the other
// is meant.
KEL_API void qd_PaintPoly(t_qd* x, t_jpath* poly);
KEL_API void qd_FramePoly(t_qd* x, t_jpath* poly);
KEL_API void qd_KillPoly(t_qd* x, t_jpath* poly);
KEL_API void qd_OpenRgn(t_qd* x);
KEL_API t_jpath* qd_CloseRgn(t_qd* x);
KEL_API void qd_PaintRgn(t_qd* x, t_jpath* rgn);
KEL_API void qd_FrameRgn(t_qd* x, t_jpath* rgn);
KEL_API void qd_DisposeRgn(t_qd* x, t_jpath* rgn);

KEL_END_C

#endif
