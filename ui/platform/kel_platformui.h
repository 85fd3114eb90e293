// Platform glue for pop-up menus, the order of Kel's windows, the menu bars' and the
// cursor's visibility, and the keys and mouse button read at the moment of the call.
// Main thread only.
#ifndef KEL_UI_PLATFORMUI_H
#define KEL_UI_PLATFORMUI_H

#include "kernel/kel.h"

#ifdef __cplusplus
#include <memory>
#include <string>
#include <vector>
namespace juce { class PopupMenu; class Component; class LookAndFeel; }
namespace kel {
// Brings a top-level window to the front: asked of the window manager, and with none (a
// bare display, which leaves the request unanswered) Kel's other windows restacked below it.
void raise_above_others(juce::Component* window);
} // namespace kel

// A toolkit menu copied item by item: what the pop-up shows and what a choice answers.
struct t_popuptarget {
    int chosenMenuItemIndex = 0;
    int chosenCommandId = 0;
};
struct t_nativemenu;
struct t_nativemenuitem {
    std::string title;
    int tag = 0;
    bool enabled = true;
    int state = 0;            // 1: ticked
    bool separator = false;
    bool action = false;      // an item that can be chosen
    t_popuptarget* target = nullptr;
    std::unique_ptr<t_nativemenu> submenu;
};
struct t_nativemenu {
    std::string title;
    std::vector<t_nativemenuitem> items;
};
// A new menu (delete it) with an empty title; submenus are titled with the whole text.
t_nativemenu* cocoa_utils_convert_juce_to_nsmenu(const juce::PopupMenu& menu);
// Points every item that has no submenu, at every depth, at the target.
void cocoa_utils_setpopupaction(t_nativemenu* menu, t_popuptarget* target);
// An item chosen: its tag becomes the command, its position in its own menu the index.
void cocoa_utils_menuitemchosen(t_nativemenu* menu, int tag);
// Shows the menu (a toolkit pop-up at the mouse) and stores the choice; 0 and 0 when
// nothing was chosen or there is no display.
void cocoa_utils_popup(t_nativemenu* menu, void* view, long x, long y, int* index, int* command, long flag);
// The look the next pop-ups are drawn with (null: the toolkit's own).
void cocoa_utils_setpopuplook(juce::LookAndFeel* look);

KEL_BEGIN_C
#endif

// ---- window order: views of Kel's windows, front-most first ----
// The window layer tells the order: a window brought to the front or activated, and a
// window that went away.
KEL_API void cocoa_utils_windowordered(void* view);
// Follows the toolkit's focus changes instead: a window that gets the focus comes first.
KEL_API void cocoa_utils_trackwindows(long on);
KEL_API void cocoa_utils_windowremoved(void* view);
KEL_API void* cocoa_utils_nextwindow(void* view);
KEL_API void* cocoa_utils_prevwindow(void* view);
KEL_API void* cocoa_utils_topwindow(void);
KEL_API void* cocoa_utils_bottomwindow(void);
KEL_API void cocoa_utils_zoom(void* view);
KEL_API void cocoa_utils_miniaturizeall(void);
// The windows menu: emptied, then one inert item "foobyfoo". The count of its items and
// the title of one.
KEL_API void cocoa_utils_updatewindowsmenu(void);
KEL_API long cocoa_utils_windowsmenu_count(void);
KEL_API const char* cocoa_utils_windowsmenu_title(long index);

// ---- menu bars and cursor ----
KEL_API void cocoa_utils_showmenubar(long show);
KEL_API long cocoa_utils_menubarvisible(void);
KEL_API void cocoa_utils_hidecursor(void);
KEL_API void cocoa_utils_showcursor(void);
KEL_API long cocoa_utils_cursorhidden(void);

// What the window layer does with the requests above.
typedef struct _platformui_hooks {
    void (*zoom)(void* view);
    void (*miniaturizeall)(void);
    void (*showmenubars)(long show);
    void (*showcursor)(long show);
} t_platformui_hooks;
KEL_API void cocoa_utils_setuihooks(const t_platformui_hooks* hooks);

// ---- keys and mouse, read now (Command is Ctrl, Option is Alt) ----
KEL_API long cocoa_utils_optiondown(void);
KEL_API long cocoa_utils_shiftdown(void);
KEL_API long cocoa_utils_cmddown(void);
KEL_API long cocoa_utils_ctrldown(void);
KEL_API long cocoa_utils_alphalockdown(void);
// Key codes 55 command, 56 shift, 57 caps lock, 58 option, 59 control, 47 period.
KEL_API long cocoa_utils_keydown(unsigned short code);
// 1 only while a Kel window is active and ctrl and the period key are down.
KEL_API long cocoa_utils_cmdperioddown(void);
KEL_API long cocoa_utils_leftmousebuttondown(void);
KEL_API void cocoa_utils_editmenustatus(void);

// The keyboard under the older names: any key held, Control (Super), the modifier keys
// held as Kel's modifier flags, a key by its old virtual key code.
KEL_API short AnyKeyDown(void);
KEL_API short CtrlKeyDown(void);
KEL_API long CurrentOptionKeysDown(void);
KEL_API short IsKeyDown(short code);

#ifdef __cplusplus
KEL_END_C
#endif

#endif
