// Keyboard and pointer state of the display, read from the X server now (0 without one),
// and another program's window brought to the front.
#pragma once

enum {
    KEL_X11_SHIFT = 1,
    KEL_X11_CAPSLOCK = 2,
    KEL_X11_CTRL = 4,
    KEL_X11_ALT = 8,
    KEL_X11_SUPER = 16,
    KEL_X11_BUTTON1 = 32,
};
unsigned kel_x11_modifiers(void);
int kel_x11_perioddown(void);
// Nonzero while any key of the keyboard is held.
int kel_x11_anykeydown(void);
// Brings the topmost shown window of the process to the front: through the window
// manager (_NET_ACTIVE_WINDOW to the root) where one answers it, else raised and given
// the focus directly. 1 when the process had a window, else 0.
int kel_x11_activate_pid(long pid);
// Gives the keyboard focus to the parent of the window (a host's window that holds it).
// 1 when done, 0 without a display or a parent.
int kel_x11_focus_parent(unsigned long window);
// The window's top-left corner on the screen, asked of the X server (a child window of
// another program's window is placed by that window); 1 when known.
int kel_x11_window_origin(unsigned long window, int* x, int* y);
// Marks the window as standing for the parent (the window manager keeps it above
// the parent); parent 0 takes the mark away. 1 when done, 0 without a display.
int kel_x11_set_transient_for(unsigned long window, unsigned long parent);
// The window the mark names (0 when none or without a display).
unsigned long kel_x11_transient_for(unsigned long window);
