// The view's share of context menus: popping a menu up over its window, the chain of
// enclosing patchers as items, and the menu messages a view accepts without acting on
// them, so that callers need not ask first.
#include "ui/view/view_impl.h"

#include "kernel/kel_obex.h"
#include "kernel/kel_util.h"
#include "patcher/kel_quickref.h"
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

// The inlet the open inlet menu was opened on.
long inletmenu_inlet(View* v) {
    t_atom_long inlet = 0;
    object_obex_lookuplong(v, gensym("inletmenu_inlet"), &inlet);
    return (long)inlet;
}

bool box_of_view(View* v, t_object* box) {
    return box && v->patcher && object_valid(box) && jbox_get_patcher((t_jbox*)box) == v->patcher;
}

// The inlet menu's sections: the messages, or the attributes, of the box's object.
void* view_listinlet(View* v, t_symbol* which, t_object* box, long* count, t_symbol*** symbols, t_jsurface***,
                     void***, void**, long*) {
    if (!count || !symbols) return nullptr;
    *count = 0;
    *symbols = nullptr;
    if (!box_of_view(v, box)) return nullptr;
    std::vector<t_symbol*> names =
        jbox_quickref_names((t_jbox*)box, inletmenu_inlet(v), which == gensym("listinletattributes"));
    if (names.empty()) return nullptr;
    *symbols = (t_symbol**)sysmem_newptr((long)(names.size() * sizeof(t_symbol*)));
    if (!*symbols) return nullptr;
    std::copy(names.begin(), names.end(), *symbols);
    *count = (long)names.size();
    return nullptr;
}

// A choice of the inlet menu (index, item text, box, data): a control for that message or
// attribute above the box, connected to the inlet.
void view_inletchoice(View* v, t_symbol*, long ac, t_atom* av) {
    if (ac < 3 || atom_gettype(av + 1) != A_SYM || atom_gettype(av + 2) != A_OBJ) return;
    t_symbol* selector = atom_getsym(av + 1);
    auto* box = (t_object*)atom_getobj(av + 2);
    if (!selector->s_name[0] || !box_of_view(v, box)) return;
    long inlet = inletmenu_inlet(v);
    jbox_quickref_makeobject((t_jbox*)box, (t_object*)v, &inlet, selector);
}

void* view_menu_nothing(View*) { return nullptr; }

} // namespace

void patcherview_menus_addmethods(t_class* c) {
    class_addmethod(c, VM(view_popupmenu), "popupmenu", A_CANT, 0);
    class_addmethod(c, VM(view_listparents), "listparents", A_CANT, 0);
    class_addmethod(c, VM(view_listboxgeneralhelp), "listboxgeneralhelp", A_CANT, 0);
    class_addmethod(c, VM(view_listinlet), "listinletmessages", A_CANT, 0);
    class_addmethod(c, VM(view_listinlet), "listinletattributes", A_CANT, 0);
    class_addmethod(c, VM(view_inletchoice), "inletmessage", A_GIMME, 0);
    class_addmethod(c, VM(view_inletchoice), "inletattribute", A_GIMME, 0);
    for (const char* name : {"saveboxprototype", "listprototypes", "listboxprototype", "applyboxprototype", "listtransforms",
                             "listboxtransform", "listgeneralhelp", "listboxcontextitems", "boxcontextitems", "toolbarclick",
                             "atbclick"})
        class_addmethod(c, VM(view_menu_nothing), name, A_CANT, 0);
}

} // namespace kelview
