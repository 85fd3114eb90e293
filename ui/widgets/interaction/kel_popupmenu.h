// Pop-up menus for the application and bundles: a toolkit pop-up menu with a look of its
// own, filled with items, separators, headers and submenus, styled, and shown modally at
// a point, beside a rectangle or next to a box. Every show answers the chosen item's id,
// or 0 when the menu was dismissed. Main thread only.
#ifndef KEL_POPUPMENU_H
#define KEL_POPUPMENU_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "graphics/jgraphics.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/look/kel_lookandfeel.h"

// The menu look: Kel's look with a font of its own and a minimum item width.
class JPopupMenuLookAndFeel : public KelLookAndFeel {
public:
    JPopupMenuLookAndFeel();
    ~JPopupMenuLookAndFeel() override;
    juce::Font getPopupMenuFont() override { return font; }
    void getIdealPopupMenuItemSize(const juce::String& text, bool separator, int standardHeight, int& idealWidth,
                                   int& idealHeight) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool separator, bool active,
                           bool highlighted, bool ticked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcut, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;

    juce::Font font;
    int minimumItemWidth = 0;
};

struct _jpopupmenu : juce::PopupMenu {
    std::unique_ptr<JPopupMenuLookAndFeel> look;
};
typedef struct _jpopupmenu t_jpopupmenu;

// A toolkit pop-up menu styled from the colour table, for toolkit code that builds its
// menus itself.
class DarkStylePopupMenu : public juce::PopupMenu {
public:
    explicit DarkStylePopupMenu(double fontsize = 0, const t_jrgba* headercolor = nullptr);
    DarkStylePopupMenu& operator=(const juce::PopupMenu& other);
    JPopupMenuLookAndFeel& look() { return *lookandfeel; }

private:
    std::unique_ptr<JPopupMenuLookAndFeel> lookandfeel;
};

// The hover notice: called with the item's text, id, enabled, ticked and separator state.
typedef void (*t_jpopupmenu_itemcallback)(void* data, const char* text, int id, long enabled, long ticked,
                                          long separator, juce::Component* component);

class JPopupMenuCallback {
public:
    static JPopupMenuCallback& instance();
    void mouseOverMenuItem(const juce::String& text, int id, bool enabled, bool ticked, bool separator,
                           juce::Component* component);
    t_jpopupmenu_itemcallback fn = nullptr;
    void* data = nullptr;
};

// The chooser of a drop that offers several actions: a dark-style pop-up menu at the drop point.
KEL_API long jdrag_choosefrommenu(struct _jdrag* d, long count, const char** texts, t_object** offerers, t_symbol** msgs,
                                  void** data, long x, long y);
KEL_API t_jpopupmenu* jpopupmenu_create(void);
KEL_API void jpopupmenu_destroy(t_jpopupmenu* menu);
KEL_API void jpopupmenu_clear(t_jpopupmenu* menu);
KEL_API void jpopupmenu_additem(t_jpopupmenu* menu, int id, const char* text, const t_jrgba* textcolor, int checked,
                                int disabled, t_jsurface* icon);
KEL_API void jpopupmenu_additemwithshortcut(t_jpopupmenu* menu, int id, const char* text, const t_jrgba* textcolor,
                                            int checked, int disabled, const juce::Image* image,
                                            const juce::Drawable* drawable, const char* shortcut);
KEL_API void jpopupmenu_addsubmenu(t_jpopupmenu* menu, const char* text, t_jpopupmenu* submenu, int disabled);
KEL_API void jpopupmenu_addseparator(t_jpopupmenu* menu);
KEL_API void jpopupmenu_addseperator(t_jpopupmenu* menu);
KEL_API void jpopupmenu_addheader(t_jpopupmenu* menu, const char* text);
KEL_API void jpopupmenu_addownerdrawitem(t_jpopupmenu* menu, int id, t_object* owner);
KEL_API juce::PopupMenu* jpopupmenu_getjucemenu(t_jpopupmenu* menu);
KEL_API juce::PopupMenu jpopupmenu_copyjucemenu(t_jpopupmenu* menu);

KEL_API void jpopupmenu_setstandardstyle(t_jpopupmenu* menu, long style, int margin, double fontsize);
KEL_API void jpopupmenu_setcolors(t_jpopupmenu* menu, t_jrgba text, t_jrgba bg, t_jrgba highlightedtext,
                                  t_jrgba highlightedbg);
KEL_API void jpopupmenu_setheadercolor(t_jpopupmenu* menu, const t_jrgba* color);
KEL_API void jpopupmenu_setfont(t_jpopupmenu* menu, t_jfont* font);
KEL_API void jpopupmenu_setfixedwidth(t_jpopupmenu* menu, int width);
KEL_API int jpopupmenu_standardstyle_fontheight(long style, double fontsize);

KEL_API int jpopupmenu_popup(t_jpopupmenu* menu, t_pt pt, int defitemid);
KEL_API int jpopupmenu_popup_centered(t_jpopupmenu* menu, t_pt pt, int defitemid);
KEL_API int jpopupmenu_popup_belowrect(t_jpopupmenu* menu, t_rect rect, int defitemid);
KEL_API int jpopupmenu_popup_aboverect(t_jpopupmenu* menu, t_rect rect, int defitemid);
KEL_API int jpopupmenu_popup_nearbox(t_jpopupmenu* menu, t_object* box, t_object* view, int defitemid);
KEL_API int jpopupmenu_popup_abovebox(t_jpopupmenu* menu, t_object* box, t_object* view, int offset, int defitemid);
KEL_API int jpopupmenu_popup_leftofpt(t_jpopupmenu* menu, t_pt pt, int defitemid, int compact);
KEL_API void jpopupmenu_closeall(void);

KEL_API void jpopupmenu_setitemcallback(t_jpopupmenu_itemcallback fn, void* data);
enum { JPOPUPMENU_DOWNWARDS = 1, JPOPUPMENU_CENTRED = 2 };
juce::PopupMenu::Options jpopupmenu_options(juce::Rectangle<int> target, int defitemid, int direction);
KEL_API t_jpopupmenu* jpopupmenu_makefromjmenu(t_jmenu* menu, const t_jrgba* textcolor, const t_jrgba* headercolor);
KEL_API void jpopupmenu_addjmenuitem(t_jmenuitem* item, t_jpopupmenu* menu);

// The menu's ideal size as it would open (items measured by its look).
juce::Point<int> jpopupmenu_idealsize(t_jpopupmenu* menu);

// Shows a toolkit menu modally with options; the chosen id or 0. A test may answer in
// place of the person (the answer, or -1 to show the menu).
int kel_popupmenu_show(juce::PopupMenu& menu, const juce::PopupMenu::Options& options);
typedef int (*t_popupmenu_answer)(juce::PopupMenu& menu, const juce::PopupMenu::Options& options);
void kel_popupmenu_setanswer(t_popupmenu_answer fn);

#endif
