// The clue window ("jclue"): one small floating window explaining what the mouse is over.
// The rest of Kel only calls the four writers below; they work with or without the window,
// and the window shows the last text whenever it opens. Clues keyed by a class and a
// message name come from "kelclues.json" in the "interfaces" folder.
#pragma once

#include "kernel/kel.h"

// The preference "cluewindow_startup": the window opens at start-up while it is set.
KEL_EXTERN_C __attribute__((visibility("default"))) char g_clue_startupwind;

KEL_BEGIN_C

// Remembers and shows a headline and a text; isusertext 1 for a person's own text (a box's
// annotation), 0 for Kel's, below 0 to keep the previous flag.
KEL_API void jclue_writetext(long isusertext, const char* headline, const char* text);
// Shows the clue kept for the pair, when there is one.
KEL_API void jclue_writemessage(const char* classname, const char* message);
// -1: unknown class (out-strings untouched); 0: known class, unknown message; else nonzero,
// with both out-strings set to the stored texts (possibly empty).
KEL_API long jclue_getmessage(const char* classname, const char* message, char** headline, char** text);
// Empties both texts and keeps the user-text flag.
KEL_API void jclue_clear(void);
// Opens the window (built on first use) without taking the keyboard focus.
KEL_API void jclue_show(void);
// The quit task: frees the window object.
KEL_API void jclue_shutdown(void);
// Sets up the class, the clue table and the preferences (the first show does it too).
KEL_API void jclue_initclass(void);
// The windows' clue writes and "showclue" reach these functions from now on; the class
// need not exist yet (the help's start-up and the class both call it).
KEL_API void jclue_installhooks(void);
// Reads a clue file into the table; a second entry of a class replaces the first.
KEL_API long jclue_readfile(const char* filename, short path);
// The start-up step "showclue": the preferences exist from here; opens the window when set.
KEL_API void jclue_startup(void);
// The window object, or null.
KEL_API t_object* jclue_instance(void);
// The window's patcher, or null.
KEL_API t_object* jclue_getpatcher(void);
// What was written last (the texts the window shows when it opens) and its user flag.
KEL_API const char* jclue_lastheadline(void);
KEL_API const char* jclue_lasttext(void);
KEL_API long jclue_lastisuser(void);
// The remembered window rectangle (x, y, width, height).
KEL_API void jclue_getrect(double rect[4]);

KEL_END_C
