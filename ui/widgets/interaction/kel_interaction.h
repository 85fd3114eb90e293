// The layer between the toolkit's mouse, keyboard, screens and named colours and Kel's
// own conventions: modifier flags, key codes and characters in both directions, the
// pointer, cursors and displays. The conversions are pure and thread-safe; everything
// that touches the desktop runs on the main thread.
#ifndef KEL_INTERACTION_H
#define KEL_INTERACTION_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "graphics/jgraphics.h"
#include "objects/kel_keys.h"
#include "kernel/kel.h"

// On Linux the toolkit's command modifier is its Ctrl and it knows neither Super nor caps
// lock: Kel keeps those two in toolkit modifier bits the toolkit leaves unused here, filled
// from the X server's state (kel_juce_modifiers_with_system_keys).
constexpr int KEL_JUCE_SUPER_MODIFIER = 8;
constexpr int KEL_JUCE_CAPSLOCK_MODIFIER = 128;

// Cursor codes of jmouse_setcursor.
enum {
    KEL_CURSOR_NONE = 0,
    KEL_CURSOR_ARROW,
    KEL_CURSOR_WAIT,
    KEL_CURSOR_IBEAM,
    KEL_CURSOR_CROSSHAIR,
    KEL_CURSOR_COPYING,
    KEL_CURSOR_POINTINGHAND,
    KEL_CURSOR_DRAGGINGHAND,
    KEL_CURSOR_LEFTRIGHT,
    KEL_CURSOR_UPDOWN,
    KEL_CURSOR_FOURWAY,
    KEL_CURSOR_TOPEDGE,
    KEL_CURSOR_BOTTOMEDGE,
    KEL_CURSOR_LEFTEDGE,
    KEL_CURSOR_RIGHTEDGE,
    KEL_CURSOR_TOPLEFTCORNER,
    KEL_CURSOR_TOPRIGHTCORNER,
    KEL_CURSOR_BOTTOMLEFTCORNER,
    KEL_CURSOR_BOTTOMRIGHTCORNER,
};

// ---- modifiers, key codes, characters ----
KEL_API long kel_modifiers_from_juce_modifier_keys(juce::ModifierKeys mods, long repeat);
KEL_API juce::ModifierKeys juce_modifiers_from_kel_modifiers(long flags);
// The toolkit's modifiers plus the Super and caps-lock bits read from the X server now.
juce::ModifierKeys kel_juce_modifiers_with_system_keys(juce::ModifierKeys mods);
KEL_API long jkeyboard_getcurrentmodifiers(void);
KEL_API long kel_keycode_from_juce_keycode(long keycode);
KEL_API long juce_keycode_from_kel_keycode(long keycode);
KEL_API long kel_character_from_juce_keypress(const juce::KeyPress& key);
KEL_API long juce_textcharacter_from_kel_character(long character);
// A toolkit mouse event's modifiers as Kel's flags (no repeat bit).
KEL_API long kel_modifiers_from_mouse_event(const juce::MouseEvent& e);
// A toolkit key press with Super and caps lock added from the X server, so that its
// flags and its control character are Kel's.
juce::KeyPress kel_keypress_with_system_keys(const juce::KeyPress& k);

// ---- the standard cursor of a code (any other code gives the arrow) ----
KEL_API juce::MouseCursor::StandardCursorType kel_standard_cursor(long code);

// ---- pointer ----
KEL_API void jmouse_getposition_global(int* x, int* y);
KEL_API void jmouse_setposition_global(int x, int y);
KEL_API void jmouse_setposition_view(t_object* view, double x, double y);
KEL_API void jmouse_setposition_box(t_object* view, t_object* box, double x, double y);

// ---- cursors on a view, a box or a box in a view ----
KEL_API void jmouse_setcursor(t_object* view, t_object* box, long code);
KEL_API void jmouse_setcursor_surface(t_object* view, t_object* box, t_jsurface* surface, int xhot, int yhot);

// ---- displays ----
KEL_API long jmonitor_getnumdisplays(void);
KEL_API void jmonitor_getdisplayrect(long workarea, long index, t_rect* r);
KEL_API void jmonitor_getdisplayrect_foralldisplays(long workarea, t_rect* r);
KEL_API void jmonitor_getdisplayrect_forpoint(long workarea, t_rect* r, double x, double y);
KEL_API double jmonitor_getdisplayscalefactor(long index);
KEL_API double jmonitor_getdisplayscalefactor_forpoint(double x, double y);

// ---- named colours ----
KEL_API void jcolor_getjucecolor(t_symbol* name, juce::Colour* colour);
KEL_API void jcolor_getjucecolors(t_symbol* name, juce::Colour* first, juce::Colour* second);
// The colour table's entry of that name, as a value.
inline juce::Colour jcolor_named(const char* name) {
    juce::Colour c;
    jcolor_getjucecolor(gensym(name), &c);
    return c;
}

// Canvas point of a view to screen coordinates: the view answers "canvastoscreen";
// false when there is no view or it does not answer.
bool kel_view_canvas_to_screen(t_object* view, double x, double y, int* sx, int* sy);

#endif
