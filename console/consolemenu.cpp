// The console's pop-up menus, through the toolkit's menus when the build has them.
#include "console/kel_consolemenu.h"

// Builds a toolkit menu from a list of strings, shows it below a rectangle and returns the chosen
// id. The toolkit functions are weak symbols, so each is null when nothing defines it, and its
// address is tested before the call.
typedef struct _jpopupmenu t_jpopupmenu;
struct _jsurface;
extern "C" {
__attribute__((weak)) t_jpopupmenu* jpopupmenu_create(void);
__attribute__((weak)) void jpopupmenu_destroy(t_jpopupmenu* menu);
__attribute__((weak)) void jpopupmenu_additem(t_jpopupmenu* menu, int id, const char* text, const t_jrgba* textcolor,
                                              int checked, int disabled, struct _jsurface* icon);
__attribute__((weak)) void jpopupmenu_setstandardstyle(t_jpopupmenu* menu, long style, int margin, double fontsize);
__attribute__((weak)) int jpopupmenu_popup_belowrect(t_jpopupmenu* menu, t_rect rect, int defitemid);
}

int kel::console_popupmenu(const std::vector<std::string>& items, t_rect below) {
    if (!jpopupmenu_create || !jpopupmenu_popup_belowrect || !jpopupmenu_additem) return 0;
    t_jpopupmenu* menu = jpopupmenu_create();
    if (!menu) return 0;
    if (jpopupmenu_setstandardstyle) jpopupmenu_setstandardstyle(menu, 1, 0, 0);
    // Ids start at 1, so 0 stays free for "no menu": items[0] gets id 1 and items[2] gets id 3.
    for (size_t i = 0; i < items.size(); ++i) jpopupmenu_additem(menu, int(i) + 1, items[i].c_str(), nullptr, 0, 0, nullptr);
    int choice = jpopupmenu_popup_belowrect(menu, below, 0);
    if (jpopupmenu_destroy) jpopupmenu_destroy(menu);
    return choice;
}
