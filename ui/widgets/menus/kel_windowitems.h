// The Window menu's items: a window object and the menu's payload for it. Main thread only.
#pragma once

#include "kernel/kel.h"

KEL_BEGIN_C

KEL_API t_object* windowitem_new(t_object* window, void* data);
KEL_API t_object* windowitem_getwindow(t_object* item);
KEL_API void* windowitem_getdata(t_object* item);
// The window's "title", or "<untitled>" without a window or a title.
KEL_API void windowitem_makemenutitle(t_object* item, char* buf, long size);
KEL_API long windowitem_comparetitles(t_object* a, t_object* b);
// Calls fn for every window object (the window class's "iterate"); its first non-zero answer.
KEL_API long windowlist_traverse(long (*fn)(t_object* owner, void* arg, t_object* window), void* arg);
KEL_API void windowlist_hidesubwindows(void);

KEL_END_C
