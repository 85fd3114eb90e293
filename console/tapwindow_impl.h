// The Watchpoints window's parts as its tests reach them.
#pragma once

#include "graphics/jgraphics.h"
#include "ui/widgets/dataview/kel_dataview.h"

typedef struct _tapdisplay t_tapdisplay;
typedef struct _tapviewer t_tapviewer;
typedef struct _tapcontroller t_tapcontroller;

namespace kel {
// The badge of a watchpoint of that kind and number in a number cell w wide.
void tapviewer_paintbadge(t_jgraphics* g, long kind, long number, double w);
t_tapcontroller* tapcontroller_instance();
t_tapviewer* tapviewer_instance();
t_object* tapcontroller_patcher(t_tapcontroller* x);
t_jdataview* tapviewer_dataview(t_tapviewer* v);
long tapviewer_rowcount(t_tapviewer* v);
void* tapviewer_row(t_tapviewer* v, long i);
t_object* tapdisplay_watchpoint(void* row);
const double* tapcontroller_defrect();
} // namespace kel
