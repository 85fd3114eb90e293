// The view's share of context menus: popping a menu up over its window, the chain of
// enclosing patchers as items, and the menu messages a view accepts without acting on
// them, so that callers need not ask first.
#include "ui/view/view_impl.h"

#include "kernel/kel_util.h"
#include "ui/widgets/interface/kel_interface.h"

#include <string>
#include <vector>

namespace kelview {

namespace {

#define VM(fn) ((method)(void (*)(void))(fn))

void* view_popupmenu(View* v, t_jmenu* menu, long x, long y) {
    if (menu && v->window) jmenu_popup(menu, v->window, x, y, nullptr);
    return nullptr;
}

// The patchers around this one, the outermost first; each item's value counts from the
// direct parent (0) outwards, so that choosing an item says how many levels to go up.
void* view_listparents(View* v, t_jmenu* menu, t_jcommand* command) {
    if (!menu || !command || !v->patcher) return nullptr;
    std::vector<t_jpatcher*> chain;
    for (t_jpatcher* p = jpatcher_get_parentpatcher(v->patcher); p; p = jpatcher_get_parentpatcher(p)) chain.insert(chain.begin(), p);
    if (chain.empty()) return nullptr;
    long count = (long)chain.size();
    for (long i = 0; i < count; i++) {
        t_symbol* name = jpatcher_get_name(chain[(size_t)i]);
        if (!name || !*name->s_name) name = jpatcher_get_windowtitle(chain[(size_t)i], nullptr);
        std::string text = name ? name->s_name : "";
        debracket(text.data());
        text.resize(std::char_traits<char>::length(text.c_str()));
        t_jmenuitem* item = nullptr;
        jmenu_addenum2(menu, command, text.c_str(), &item);
        if (item) item->payload = count - 1 - i;
    }
    jmenu_addseparator(menu);
    return nullptr;
}

// The help categories of the box, each an item of the command, in order.
void* view_listboxgeneralhelp(View*, t_object* box, t_jmenu* menu, t_jcommand* command) {
    if (!box || !menu || !command) return nullptr;
    long count = 0;
    t_symbol** general = nullptr;
    nametab_generalhelpforbox((t_jbox*)box, &count, nullptr, &general);
    for (long i = 0; i < count; i++) jmenu_addenum(menu, command, general[i]->s_name);
    if (general) sysmem_freeptr(general);
    return nullptr;
}

void* view_menu_nothing(View*) { return nullptr; }

} // namespace

void patcherview_menus_addmethods(t_class* c) {
    class_addmethod(c, VM(view_popupmenu), "popupmenu", A_CANT, 0);
    class_addmethod(c, VM(view_listparents), "listparents", A_CANT, 0);
    class_addmethod(c, VM(view_listboxgeneralhelp), "listboxgeneralhelp", A_CANT, 0);
    for (const char* name : {"saveboxprototype", "listprototypes", "listboxprototype", "applyboxprototype", "listtransforms",
                             "listboxtransform", "listgeneralhelp", "listboxcontextitems", "boxcontextitems", "toolbarclick",
                             "atbclick"})
        class_addmethod(c, VM(view_menu_nothing), name, A_CANT, 0);
}

} // namespace kelview
