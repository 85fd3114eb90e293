// The font and colour panels: Kel's own panels (a font list from the system through the
// toolkit, and a colour selector) and the bridge that reports the user's choices to the
// global object "kel" and to the colour panel's receiver. Main thread only.
#ifndef KEL_UI_PANELS_H
#define KEL_UI_PANELS_H

#include "kernel/kel.h"

KEL_BEGIN_C

KEL_API void cocoa_utils_fontpanel_init(void);
KEL_API void cocoa_utils_fontpanel_show(long show);
KEL_API long cocoa_utils_fontpanel_isvisible(void);
// Puts the font (the preferences' default font when no such font is installed, else
// "DejaVu Sans") into the panel; answers the fixed-width-only flag.
KEL_API long cocoa_utils_fontpanel_setselection(const char* name, const t_jrgba* color, long fixedonly, long multiple,
                                                double size);
// What the panel tells when the user picks a font, or changes only the text colour.
KEL_API void cocoa_utils_fontpanel_changefont(const char* name, double size);
KEL_API void cocoa_utils_fontpanel_changeattributes(const t_jrgba* color);
// The font the panel holds now (its name and size), for the panel and tests.
KEL_API const char* cocoa_utils_fontpanel_selectedname(void);
KEL_API double cocoa_utils_fontpanel_selectedsize(void);
// 1 when a font of that name is installed; 1 when its glyphs all have one width.
KEL_API long cocoa_utils_fontexists(const char* name);
KEL_API long cocoa_utils_fontisfixedpitch(const char* name);

KEL_API void cocoa_utils_colorpanel_init(t_object* receiver);
KEL_API void cocoa_utils_colorpanel_show(const t_jrgba* color, long showopacity);
KEL_API void cocoa_utils_colorpanel_setcolor(const t_jrgba* color);
// What the panel tells: a colour the user picked, and the panel closing.
KEL_API void cocoa_utils_colorpanel_colorchanged(const t_jrgba* color);
KEL_API void cocoa_utils_colorpanel_closing(void);

// The panels on screen; null members: nothing is shown (headless).
typedef struct _panel_hooks {
    void (*fontshow)(long show);
    void (*fontselect)(const char* name, double size);
    void (*colorshow)(const t_jrgba* color, long showopacity);
    void (*colorset)(const t_jrgba* color);
} t_panel_hooks;
// Null: Kel's own panels again.
KEL_API void cocoa_utils_setpanelhooks(const t_panel_hooks* hooks);

// Inside Kel: Kel's own panels (null members without a display), closing them, and
// whether the font panel is on screen.
t_panel_hooks kel_panels_onscreen(void);
void kel_panels_close(void);
long kel_fontpanel_visible(void);

KEL_END_C

#endif
