// The snapshots window: a small locked patcher with one "snapshotlistview" box that shows
// the snapshots of one snapshot client, in a patcher window's side bar or a window of its
// own, and the commands that send the client its snapshot messages.
#pragma once

#include "kernel/kel.h"

KEL_BEGIN_C
// The change context a snapshots window begins around a person's change (kind 2, 772);
// the snapshot list reads it to tell a person's change from a program's.
enum { SNAPSHOT_CHANGE_CONTEXT_VALUE = 772 };
// Registers "snapshotlistview" (box) and "snapshotwindow" (nobox), once.
KEL_API void snapshotwindow_initclass(void);
KEL_API void snapshotlistview_initclass(void);
// The window's own patcher, its list view box and the client it shows (tests, the drawer).
KEL_API void snapshotwindow_parts(t_object* window, t_object** patcher, t_object** list, t_object** client);
KEL_END_C
