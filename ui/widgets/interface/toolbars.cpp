// Toolbar records: toolbars and their items, toolbar groups and controls; what an item
// stands for, what it reports, and what a click on it does.
#include <cstring>

#include "ui/widgets/interface/interface_impl.h"

using namespace kelui;

// The name is resolved once, here: a command, menu or control registered later does not reach an
// item that already exists. A name that matches nothing still gives an item, with no command, menu
// or control; its label is then the empty symbol and a click on it answers -1.
KEL_API t_jtoolbaritem* jtoolbaritem_new(t_symbol* name) {
    auto* item = (t_jtoolbaritem*)object_alloc(class_of("toolbaritem"));
    if (!item) return nullptr;
    item->name = name ? name : sym_empty();
    item->dragrole = gensym("object");
    // Commands first, then menus; controls only when neither has the name.
    if (t_jcommand* c = jcommand_lookup(item->name)) {
        item->kind = JTOOLBARITEM_COMMAND;
        item->target = &c->ob;
        item->command = c;
    } else if (t_jmenu* m = jmenu_lookup(item->name)) {
        item->kind = JTOOLBARITEM_MENU;
        item->target = &m->ob;
        item->menu = m;
        // A menu item can carry a command beside its menu: a plain click runs that command, a menu
        // click opens the menu.
        if (m->defaultcommand) item->command = jcommand_lookup(m->defaultcommand);
    } else if (t_jcontrol* k = jcontrol_lookup(item->name)) {
        item->kind = JTOOLBARITEM_CONTROL;
        item->target = &k->ob;
        item->control = k;
    }
    return item;
}

// Atoms that are not symbols are skipped without an error: for "a", 3, "b" the toolbar gets two
// items. A null names gives an empty toolbar whatever count says.
KEL_API t_jtoolbar* jtoolbar_new(t_symbol* id, long count, t_atom* names) {
    auto* t = (t_jtoolbar*)object_alloc(class_of("toolbar"));
    if (!t) return nullptr;
    t->id = id ? id : sym_empty();
    t->items = linklist_new();
    for (long i = 0; names && i < count; ++i)
        if (names[i].a_type == A_SYM) jtoolbar_appendcommand(t, names[i].a_w.w_sym);
    // Stored last, so the toolbar is found with its items already in place.
    store_toolbar(t);
    return t;
}

// Answers 0 when the item was added and -1 otherwise. An unknown name still counts as added, since
// jtoolbaritem_new makes an item for it.
KEL_API long jtoolbar_appendcommand(t_jtoolbar* t, t_symbol* name) {
    if (!t || !name) return -1;
    t_jtoolbaritem* item = jtoolbaritem_new(name);
    if (!item) return -1;
    linklist_append(t->items, item);
    return 0;
}

// The size is read once before the loop, so fn must not add or remove items of this toolbar.
KEL_API void jtoolbar_funall(t_jtoolbar* t, t_jtoolbar_fn fn, void* arg) {
    if (!t || !t->items || !fn) return;
    long n = (long)linklist_getsize(t->items);
    for (long i = 0; i < n; ++i) fn((t_jtoolbaritem*)linklist_getindex(t->items, i), arg);
}

// A group needs a non-empty id; without one nothing is allocated or stored. The toolbar names are
// kept as given, so any of them may be null.
KEL_API t_jtoolbargroup* jtoolbargroup_new(t_symbol* id, t_symbol* toolbar, t_symbol* top, t_symbol* left,
                                           t_symbol* right) {
    if (!id || !id->s_name[0]) return nullptr;
    auto* g = (t_jtoolbargroup*)object_alloc(class_of("toolbargroup"));
    if (!g) return nullptr;
    g->id = id;
    g->toolbar = toolbar;
    g->toptoolbar = top;
    g->lefttoolbar = left;
    g->righttoolbar = right;
    store_toolbargroup(g);
    return g;
}

// Missing texts get defaults here so that later code can use them without a null test. The label
// and the colour stay null when not given, which is why jtoolbaritem_getlabel tests a control's
// label.
KEL_API t_jcontrol* jcontrol_new(t_symbol* id, t_symbol* label, t_symbol* classname, t_symbol* updatemessage,
                                 t_symbol* target, t_symbol* extra, t_atom_long length, t_atom_long minlength,
                                 double initial, double min, double max, t_symbol* enabler, t_symbol* color,
                                 t_atom_long flags) {
    if (!id || !id->s_name[0]) return nullptr;
    auto* c = (t_jcontrol*)object_alloc(class_of("jcontrol"));
    if (!c) return nullptr;
    c->id = id;
    c->label = label;
    c->classname = classname ? classname : sym_empty();
    c->updatemessage = updatemessage ? updatemessage : gensym("update");
    c->target = target ? target : gensym("owner");
    c->extra = extra ? extra : sym_empty();
    c->length = length;
    c->minlength = minlength;
    c->initial = initial;
    c->min = min;
    c->max = max;
    c->enabler = enabler ? enabler : sym_empty();
    c->color = color;
    c->flags = flags;
    store_control(c);
    return c;
}

// A menu with a default command goes by that command's name, the one a plain click runs, and not
// by the name the item was made with.
KEL_API void jtoolbaritem_getname(t_jtoolbaritem* item, t_symbol** out) {
    if (!item || !out) return;
    *out = item->menu && item->menu->defaultcommand ? item->menu->defaultcommand : item->name;
}

// The menu is asked before the command because a menu item may hold both, and its label is the
// menu's.
KEL_API void jtoolbaritem_getlabel(t_jtoolbaritem* item, t_symbol** out) {
    if (!item || !out) return;
    if (item->menu) *out = item->menu->label;
    else if (item->command) *out = item->command->label;
    else if (item->control && item->control->label) *out = item->control->label;
    else *out = sym_empty();
    // A menu's or command's label may itself be null; the caller gets the empty symbol instead.
    if (!*out) *out = sym_empty();
}

// Takes one of two ways: a menu click on an item with a menu opens the pop-up, and any other click
// runs the item's command. A menu without a default command therefore answers -1 to a plain click.
KEL_API long jtoolbaritem_processclick(t_jtoolbaritem* item, t_object* wind, t_object* owner, long menuclick, long a,
                                       long b) {
    if (!item) return -1;
    if (menuclick && item->menu) {
        jmenu_invalidate(item->menu, owner);
        // Such a menu is still invalidated, but nothing pops up and the click counts as handled.
        if (item->menu->flags & JMENU_FLAG_NOPOPUP) return 0;
        return jmenu_popup(item->menu, wind, a, b, item->name);
    }
    if (!item->command) {
        post("click, but no command object!");
        return -1;
    }
    t_jcommand* c = item->command;
    return jmenuitem_process(c, jmenuitem_fromid(c->id), c->id, wind);
}

// Fills checked and enabled where there is something to say and leaves them untouched otherwise,
// so the caller sets its defaults first. Either pointer may be null, and the result is 0 in every
// case.
KEL_API long jtoolbaritem_getstatus(t_jtoolbaritem* item, t_object* owner, long* checked, long* enabled) {
    if (!item) return 0;
    t_jcommand* c = item->command;
    if (!c && item->control) {
        // Looked up until the name has a command; then kept.
        if (!item->control->enablercommand) item->control->enablercommand = jcommand_lookup(item->control->enabler);
        // A control has no state of its own here: it reports that of its enabler command.
        c = item->control->enablercommand;
    }
    if (!c) return 0;
    if (enabled) {
        long r = jcommand_getenable(c, owner);
        // An answer of -1 leaves the caller's value as it was; other answers are reduced to 0 or
        // 1, so 5 becomes 1.
        if (r != -1) *enabled = r ? 1 : 0;
    }
    if (checked) *checked = c->checked ? 1 : 0;
    return 0;
}
