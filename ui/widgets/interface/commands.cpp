// Commands: records, numeric ids, delivery to their receivers, and the enabled,
// checked and text state of the menu items bound to them. Also the record classes
// and the tables by name of everything the interface definition declares.
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "patcher/kel_patcher_hooks.h"
#include "kernel/kel_attr.h"
#include "ui/widgets/interface/interface_impl.h"
#include "ui/widgets/menus/kel_nativemenu.h"
#include "prefs/kel_translation.h"

using namespace kelui;

namespace {

// Commands by their message symbol. Asking for the table gets the interface definition read first,
// so a lookup made early still finds the declared commands.
std::unordered_map<t_symbol*, t_jcommand*>& commands() {
    ensure_definition();
    static auto* t = new std::unordered_map<t_symbol*, t_jcommand*>(101);   // never destroyed: records live until exit
    return *t;
}
// Commands by numeric id. An entry may come from a command's own id, set by jmenu_command_setid,
// or from an item of that command, set by map_item.
std::unordered_map<t_atom_long, t_jcommand*>& commands_by_id() {
    ensure_definition();
    static auto* t = new std::unordered_map<t_atom_long, t_jcommand*>(101);   // never destroyed: records live until exit
    return *t;
}
// Several items may share an id (the standard edit ids); the newest answers lookups,
// and removing one item leaves the others reachable.
std::unordered_map<t_atom_long, std::vector<t_jmenuitem*>>& items_by_id() {
    ensure_definition();
    static auto* t = new std::unordered_map<t_atom_long, std::vector<t_jmenuitem*>>();   // never destroyed: records live until exit
    return *t;
}
// Records replaced in a table stay alive: menus, items and callers may still hold them.
std::vector<t_object*>& retired() {
    // Keeps replaced records reachable as well as alive: forget_menu_everywhere walks this list,
    // so a retired command does not hold on to a menu that is going away.
    static auto* r = new std::vector<t_object*>();   // never destroyed: records live until exit
    return *r;
}
template <typename T>
std::unordered_map<t_symbol*, T*>& table() {
    // Each record type gets its own map, because a function template has separate statics for each
    // type it is used with.
    ensure_definition();
    static auto* t = new std::unordered_map<t_symbol*, T*>();   // never destroyed: records live until exit
    return *t;
}
template <typename T>
void replace_in(std::unordered_map<t_symbol*, T*>& t, t_symbol* key, T* value) {
    // Storing the same record again changes nothing. A different one under the same key sends the
    // old record to the retired list instead of freeing it.
    T*& slot = t[key];
    if (slot && slot != value) retired().push_back(&slot->ob);
    slot = value;
}

std::map<std::string, t_class*>& classes() {
    // Unlike the tables above, this does not trigger reading the definition. It is filled during
    // jmenu_init, before any record can be allocated.
    static auto* m = new std::map<std::string, t_class*>();   // never destroyed: records live until exit
    return *m;
}

// 0x1100 is 4352, and jmenu_id_new increments before returning, so the first id handed out is
// 4353. That lies above the fixed editing ids, which end at 4105.
t_atom_long g_idcounter = 0x1100;
// While nonzero, jmenu_command_setstate refuses changes. They are not kept for later.
long g_inhibit = 0;
// The window a command is being delivered for. jmenuitem_process_for sets it around the call and
// puts the earlier value back.
t_object* g_targetwind = nullptr;
t_jmenubar* g_menubar = nullptr;
t_jmenuitem* g_separator = nullptr;

t_symbol* sym(const char* s) { return gensym(s); }

bool is_empty(t_symbol* s) { return !s || !s->s_name[0]; }

// ---- class routines ----

void command_free(t_jcommand* c) {
    // Either list may be null, as masterreferences is made only for commands with an enumeration
    // message.
    if (c->references) object_free(c->references);
    if (c->masterreferences) object_free(c->masterreferences);
    if (c->pathwatchers) object_free(c->pathwatchers);
}
void menubar_free(t_jmenubar* b) {
    if (b->menus) object_free(b->menus);
}
void toolbar_free(t_jtoolbar* t) {
    if (t->items) object_free(t->items);
}
void commandgroup_free(t_jcommandgroup* g) {
    if (g->names) sysmem_freeptr(g->names);
}
// Records the class by name for class_of. With registered false it stays out of the "nobox"
// namespace and can be reached through that map alone.
t_class* make_class(const char* name, long size, method mfree, bool registered = true) {
    t_class* c = class_new(name, nullptr, mfree, size, nullptr, 0);
    if (registered) class_register(sym("nobox"), c);
    classes()[name] = c;
    return c;
}

// Items of a command: every item of it in each menu that shows it.
template <typename F>
void each_item(t_jcommand* c, F fn) {
    // Goes through the menus that refer to the command and picks out its items. The index passed
    // on is the position in the whole menu, so separators and items of other commands count too. A
    // null command does nothing.
    if (!c || !c->references) return;
    long nm = (long)linklist_getsize(c->references);
    for (long i = 0; i < nm; ++i) {
        auto* m = (t_jmenu*)linklist_getindex(c->references, i);
        if (!m || !m->items) continue;
        long ni = (long)linklist_getsize(m->items);
        for (long j = 0; j < ni; ++j) {
            auto* it = (t_jmenuitem*)linklist_getindex(m->items, j);
            if (it && it->kind == JMENUITEM_COMMAND && it->command == c) fn(it, j);
        }
    }
}

// Resolves a receiver by name through the object bound to the symbol. One that is no longer valid
// is treated as absent.
t_object* bound(t_symbol* s) {
    if (!s || !s->s_thing) return nullptr;
    return object_valid(s->s_thing) ? (t_object*)s->s_thing : nullptr;
}

// ---- per-command attributes that tick matching items ----

enum { MATCH_NAME = 1, MATCH_NUMBER = 2, MATCH_INDEX = 3 };

// The kind is stored on the attribute itself by add_command_attribute. If none is found the answer
// is 0, which matches no item.
long match_kind(t_attr* a) {
    t_atom_long k = 0;
    object_obex_lookuplong(a, gensym("kelui_matchkind"), &k);
    return (long)k;
}

// Decides whether an item stands for the attribute's value: by its whole text, by the number its
// text begins with, or by its position counted from 0.
bool item_matches(t_jmenuitem* it, long index, long kind, const t_atom* v) {
    switch (kind) {
    case MATCH_NAME:
        return v->a_type == A_SYM && v->a_w.w_sym && it->text && !std::strcmp(it->text->s_name, v->a_w.w_sym->s_name);
    case MATCH_NUMBER: {
        if (!it->text) return false;
        const char* s = it->text->s_name;
        char* end = nullptr;
        // Reads the leading number and ignores the rest, so "512 samples" matches 512. A text
        // without leading digits, such as "Other", leaves end at s and is refused instead of
        // counting as 0.
        long long n = std::strtoll(s, &end, 10);
        if (end == s) return false;
        return (v->a_type == A_LONG || v->a_type == A_FLOAT) && n == atom_getlong(v);
    }
    case MATCH_INDEX:
        return (v->a_type == A_LONG || v->a_type == A_FLOAT) && index == atom_getlong(v);
    }
    return false;
}

// An empty value or empty symbol ticks nothing. The same routine sets and clears ticks, depending
// on on.
void tick_matching(t_jcommand* c, long kind, const t_atom* v, long on) {
    if (!v || v->a_type == A_NOTHING) return;
    if (v->a_type == A_SYM && is_empty(v->a_w.w_sym)) return;
    each_item(c, [&](t_jmenuitem* it, long index) {
        if (item_matches(it, index, kind, v)) {
            it->checked = on;
            sync_item(it);
        }
    });
}

t_kel_err attr_tickfilter(t_object* x, t_attr* a, long ac, t_atom* av) {
    auto* c = (t_jcommand*)x;
    long kind = match_kind(a);
    long oc = 0;
    t_atom* ov = nullptr;
    // The filter runs before the new value is stored, so the attribute still gives the old one.
    // Going from 1 to 2 unticks the item for 1 and then ticks the one for 2; in this order an
    // unchanged value ends up ticked.
    if (object_attr_getvalueof(x, a->name, &oc, &ov) == KEL_ERR_NONE && oc > 0) tick_matching(c, kind, &ov[0], 0);
    if (ov) sysmem_freeptr(ov);
    if (ac > 0 && av) tick_matching(c, kind, &av[0], 1);
    return KEL_ERR_NONE;
}

// Adds one attribute from the definition to this command alone, not to its class. With the type
// "name", "number" or "index" its value ticks the matching menu items; with another type it just
// holds a value, starting at 0.
void add_command_attribute(t_jcommand* c, t_dictionary* d) {
    t_symbol* name = dict_sym(d, "name");
    if (is_empty(name)) return;
    t_symbol* type = dict_sym(d, "type");
    t_atom zero;
    atom_setlong(&zero, 0);
    t_attr* a = attribute_new_atoms(name->s_name, sym("atom"), ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER, 1, &zero);
    if (!a) return;
    long kind = !std::strcmp(type->s_name, "name")     ? MATCH_NAME
                : !std::strcmp(type->s_name, "number") ? MATCH_NUMBER
                : !std::strcmp(type->s_name, "index")  ? MATCH_INDEX
                                                       : 0;
    if (kind) {
        // Stored before the filter is installed, since the filter reads the kind to know how to
        // compare.
        object_obex_storelong(a, gensym("kelui_matchkind"), kind);
        attr_addfilterset_proc(a, (method)attr_tickfilter);
    }
    object_addattr(c, a);
}

} // namespace

namespace kelui {

t_class* class_of(const char* name) {
    // Makes sure the classes are registered, so a record can be created as the first use of this
    // code.
    jmenu_init();
    auto it = classes().find(name);
    return it == classes().end() ? nullptr : it->second;
}

void register_classes() {
    t_class* c = make_class("command", sizeof(t_jcommand), (method)command_free);
    // Tells the class where a command keeps its extension table. The attributes that
    // add_command_attribute gives to single commands depend on it.
    class_obexoffset_set(c, offsetof(t_jcommand, obex));
    c = make_class("jmenuitem", sizeof(t_jmenuitem), (method)menuitem_freemethod);
    class_addmethod(c, (method)menuitem_notify, "notify", A_CANT, 0);
    c = make_class("menu", sizeof(t_jmenu), (method)menu_freemethod);
    class_addmethod(c, (method)menu_updatemethod, "update", A_CANT, 0);
    class_addmethod(c, (method)menu_addenummethod, "addenum", A_CANT, 0);
    c = make_class("menu_proxy", menuproxy_size(), nullptr);
    class_addmethod(c, (method)menuproxy_enumerate, "enumerate", A_CANT, 0);
    class_addmethod(c, (method)menuproxy_invoke, "invoke", A_GIMME, 0);
    make_class("jmenubar", sizeof(t_jmenubar), (method)menubar_free);
    make_class("toolbar", sizeof(t_jtoolbar), (method)toolbar_free);
    make_class("toolbargroup", sizeof(t_jtoolbargroup), nullptr);
    c = make_class("toolbaritem", sizeof(t_jtoolbaritem), nullptr);
    class_addmethod(c, (method)jtoolbaritem_getname, "getname", A_CANT, 0);
    class_addmethod(c, (method)jtoolbaritem_getlabel, "getlabel", A_CANT, 0);
    class_addattr(c, attr_offset_new("dragrole", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_jtoolbaritem, dragrole)));
    c = make_class("jmenu_pathwatcher", pathwatcher_size(), (method)pathwatcher_freemethod, false);
    class_addmethod(c, (method)pathwatcher_filechanged, "filechanged", A_CANT, 0);
    make_class("jenum", jenum_size(), nullptr);
    jm_initclass();
    make_class("jcontrol", sizeof(t_jcontrol), nullptr);
    make_class("jcommandgroup", sizeof(t_jcommandgroup), (method)commandgroup_free);
    for (const char* s : {"", "-", "kel", "number", "index", "name", "window", "helpmenu", "updatecommand", "getassoc",
                          "getptr", "owner", "<apple>", "preferences"})
        gensym(s);
    // Reads the map directly. class_of would call jmenu_init, which is still inside its call_once
    // while this function runs.
    g_separator = (t_jmenuitem*)object_alloc(classes()["jmenuitem"]);
    if (g_separator) {
        g_separator->kind = JMENUITEM_SEPARATOR;
        g_separator->text = gensym("-");
    }
}

void store_menu(t_jmenu* m) { replace_in(table<t_jmenu>(), m->id, m); }
// Erases the table entry only if it is this very menu, because a newer one may have taken the id.
// The retired list is cleared of it too, since it must not keep a pointer to a menu being dropped.
void drop_menu(t_jmenu* m) {
    auto it = table<t_jmenu>().find(m->id);
    if (it != table<t_jmenu>().end() && it->second == m) table<t_jmenu>().erase(it);
    auto& r = retired();
    r.erase(std::remove(r.begin(), r.end(), &m->ob), r.end());
}
t_jmenuitem* shared_separator() { return g_separator; }
void forget_menu_everywhere(t_jmenu* m) {
    auto forget = [m](t_jcommand* c) {
        for (t_linklist* l : {c->references, c->masterreferences})
            while (l && linklist_objptr2index(l, m) >= 0) linklist_chuckobject(l, m);
    };
    // Covers both the commands in the table and the retired ones, which menus may still show.
    for (auto& [name, c] : commands()) forget(c);
    for (t_object* o : retired())
        if (object_classname_compare(o, gensym("command"))) forget((t_jcommand*)o);
}
void set_targetwind(t_object* wind) { g_targetwind = wind; }
// Makes the item reachable by id. The command entry is overwritten and the item goes to the end of
// the list, so the latest mapping answers for a shared id.
void map_item(t_jmenuitem* it) {
    commands_by_id()[it->id] = it->command;
    items_by_id()[it->id].push_back(it);
}
// Takes out one item. With items A and B under one id, removing B makes A the answer of
// jmenuitem_fromid; removing A too drops the list and perhaps the command's entry.
void unmap_item(t_jmenuitem* it) {
    auto found = items_by_id().find(it->id);
    if (found == items_by_id().end()) return;
    auto& v = found->second;
    v.erase(std::remove(v.begin(), v.end(), it), v.end());
    if (v.empty()) {
        items_by_id().erase(found);
        auto c = commands_by_id().find(it->id);
        // A command keeps its id while another item or the fixed ids still use it.
        if (c != commands_by_id().end() && c->second == it->command && it->command && it->command->id != it->id)
            commands_by_id().erase(c);
    }
}
// One menu bar is current at a time. A replaced one is retired, as callers may still hold it.
void store_menubar(t_jmenubar* b) {
    ensure_definition();
    if (g_menubar && g_menubar != b) retired().push_back(&g_menubar->ob);
    g_menubar = b;
}
void store_control(t_jcontrol* c) { replace_in(table<t_jcontrol>(), c->id, c); }
void store_toolbar(t_jtoolbar* t) { replace_in(table<t_jtoolbar>(), t->id, t); }
void store_toolbargroup(t_jtoolbargroup* g) { replace_in(table<t_jtoolbargroup>(), g->id, g); }
void store_commandgroup(t_jcommandgroup* g) { replace_in(table<t_jcommandgroup>(), g->id, g); }

} // namespace kelui

void kelui_colors_register(void);

KEL_API void jmenu_init(void) {
    static std::once_flag once;
    // Runs once even when several threads arrive together. obex_init comes first because the class
    // registration after it relies on the object system.
    std::call_once(once, [] {
        obex_init();
        register_classes();
        kelui_colors_register();
    });
}

// ---------------------------------------------------------------- lookups

KEL_API t_jmenu* jmenu_lookup(t_symbol* id) {
    // An unknown id, null included, gives null; the lookup does not add an entry.
    auto it = table<t_jmenu>().find(id);
    return it == table<t_jmenu>().end() ? nullptr : it->second;
}
KEL_API t_jmenubar* jmenubar_get(void) {
    ensure_definition();
    return g_menubar;
}
KEL_API t_jtoolbar* jtoolbar_lookup(t_symbol* id) {
    auto it = table<t_jtoolbar>().find(id);
    return it == table<t_jtoolbar>().end() ? nullptr : it->second;
}
// The patcher reads a toolbar's flags when its "toolbarid" changes.
static long toolbar_flags(t_symbol* id) {
    t_jtoolbar* t = jtoolbar_lookup(id);
    // Three answers: -1 for an unknown toolbar, 0 for one that declares no flags, and otherwise
    // its flags. The caller can so tell a missing toolbar from a plain one.
    return t ? (t->hasflags ? (long)t->flags : 0) : -1;
}
static const bool s_toolbar_hook_set = [] {
    patcher_hooks()->toolbar_flags = toolbar_flags;
    return true;
}();
KEL_API t_jtoolbargroup* jtoolbargroup_lookup(t_symbol* id) {
    auto it = table<t_jtoolbargroup>().find(id);
    return it == table<t_jtoolbargroup>().end() ? nullptr : it->second;
}
KEL_API t_jcontrol* jcontrol_lookup(t_symbol* id) {
    auto it = table<t_jcontrol>().find(id);
    return it == table<t_jcontrol>().end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- commands

KEL_API t_jcommand* jcommand_new(t_symbol* message, t_symbol* label, t_symbol* target, t_symbol* enumtarget,
                                 t_symbol* enummsg, t_symbol* invmsg, t_symbol* invlabel, t_symbol* shortcut,
                                 t_atom_long flags, t_atom_long navkey, t_symbol* icon, t_symbol* downicon,
                                 t_symbol* caption, t_symbol* downcaption, t_symbol* cluename, t_symbol* color,
                                 long attrcount, t_atom* attrs) {
    // Without a message there is no key to store the command under, so null is returned and
    // nothing is allocated.
    if (is_empty(message)) return nullptr;
    auto* c = (t_jcommand*)object_alloc(class_of("command"));
    if (!c) return nullptr;
    t_symbol* e = sym_empty();
    c->message = message;
    c->label = label ? label : e;
    // Commands that name no target go to the object bound to "kel". Most other missing texts
    // become the empty symbol, but enumtarget, the icons and the captions stay null if they were
    // null.
    c->target = target ? target : gensym("kel");
    c->enumtarget = enumtarget;
    c->enummsg = enummsg ? enummsg : e;
    c->invmsg = invmsg ? invmsg : e;
    c->invlabel = invlabel ? invlabel : e;
    c->icon = icon;
    c->downicon = downicon;
    c->caption = caption;
    c->downcaption = downcaption;
    c->cluename = cluename ? cluename : e;
    c->color = color ? color : e;
    c->flags = flags;
    jmenu_parseshortcut(shortcut, &c->shortcut);
    c->checked = (flags & JCOMMAND_FLAG_CHECKED) ? 1 : 0;
    c->navkey = navkey;
    c->references = linklist_new();
    linklist_flags(c->references, 1);
    // Only a command with an enumeration message gets this second list; code that uses it must
    // allow for null.
    if (!is_empty(c->enummsg)) {
        c->masterreferences = linklist_new();
        linklist_flags(c->masterreferences, 1);
    }
    for (long i = 0; attrs && i < attrcount; ++i)
        if (attrs[i].a_type == A_OBJ && object_classname_compare(attrs[i].a_w.w_obj, gensym("dictionary")))
            add_command_attribute(c, (t_dictionary*)attrs[i].a_w.w_obj);
    auto& t = commands();
    auto it = t.find(message);
    // A repeated message replaces the command for lookups, while the old record stays alive. Its
    // id can then pass to the new one through jmenu_command_setid.
    if (it != t.end()) {
        cpost("jcommand_new: duplicate command for %s\n", message->s_name);
        retired().push_back(&it->second->ob);   // menus may still show it
    }
    t[message] = c;
    return c;
}

KEL_API t_jcommand* jcommand_lookup(t_symbol* name) {
    auto it = commands().find(name);
    return it == commands().end() ? nullptr : it->second;
}

// Null means that no command or item has registered this id.
KEL_API t_jcommand* jcommand_fromid(t_atom_long id) {
    auto it = commands_by_id().find(id);
    return it == commands_by_id().end() ? nullptr : it->second;
}

KEL_API t_jmenuitem* jmenuitem_fromid(t_atom_long id) {
    auto it = items_by_id().find(id);
    // The last entry is the item mapped most recently.
    return it == items_by_id().end() || it->second.empty() ? nullptr : it->second.back();
}

KEL_API t_atom_long jmenu_jucecommandid(t_symbol* name) {
    // The toolkit's own ids of the standard editing commands.
    static const struct { const char* name; t_atom_long id; } standard[] = {
        {"cut", 4099}, {"copy", 4100}, {"paste", 4101}, {"selectall", 4102}, {"undo", 4104}, {"redo", 4105}};
    // Matches the exact command name: "cut" gives 4099, while "Cut" or a null name gives 0,
    // meaning that there is no fixed id.
    for (const auto& s : standard)
        if (name && !std::strcmp(name->s_name, s.name)) return s.id;
    return 0;
}

KEL_API t_atom_long jmenu_id_new(t_symbol* name) {
    // The standard editing commands share their fixed id at each call, which is why items_by_id
    // allows several items per id. Other names get a fresh number each time, even when the name
    // repeats.
    if (t_atom_long id = jmenu_jucecommandid(name)) return id;
    ensure_definition();   // the definition's items take their ids first, as at start-up
    return ++g_idcounter;
}

KEL_API t_kel_err jmenu_command_setid(t_symbol* name, t_atom_long id) {
    t_jcommand* c = jcommand_lookup(name);
    if (!c) return KEL_ERR_GENERIC;
    // A command made again (the interface read once more) takes over the id of the one
    // it retired; an id held by a live command stays with it.
    auto& by_id = commands_by_id();
    auto held = by_id.find(id);
    // The id is free to take if nobody holds it, if this command does, or if the holder is no
    // longer the one its message finds. Say an old "save" holds 4400 and was replaced: looking up
    // "save" gives the new record, so the id moves. Otherwise c keeps its former id, yet the call
    // still reports success.
    if (held == by_id.end() || held->second == c || jcommand_lookup(held->second->message) != held->second) {
        c->id = id;
        by_id[id] = c;
    }
    return KEL_ERR_NONE;
}

KEL_API void jcommand_setshortcut(t_jcommand* c, const char* text) {
    if (!c) return;
    // A null or empty text removes the shortcut instead of leaving the old one.
    if (!text || !*text) c->shortcut = t_jshortcut{0, JSHORTCUT_NONE, 0, 0, 0};
    else jmenu_parseshortcut(gensym(text), &c->shortcut);
}

KEL_API t_jcommandgroup* jcommandgroup_new(t_symbol* id, long count, t_atom* av) {
    if (is_empty(id)) return nullptr;
    auto* g = (t_jcommandgroup*)object_alloc(class_of("jcommandgroup"));
    if (!g) return nullptr;
    g->id = id;
    // Room is made for all the atoms, but count grows only for symbols: two symbols and a number
    // give an array of three with a count of 2. If the allocation fails, the group is stored
    // empty.
    g->names = count > 0 ? (t_symbol**)sysmem_newptrclear(count * (long)sizeof(t_symbol*)) : nullptr;
    for (long i = 0; g->names && av && i < count; ++i)
        if (av[i].a_type == A_SYM) g->names[g->count++] = av[i].a_w.w_sym;
    store_commandgroup(g);
    return g;
}

// Compares symbol pointers, which is enough for interned names. An unknown group contains nothing.
KEL_API long jcommandgroup_contains(t_symbol* group, t_symbol* name) {
    auto it = table<t_jcommandgroup>().find(group);
    if (it == table<t_jcommandgroup>().end()) return 0;
    for (long i = 0; i < it->second->count; ++i)
        if (it->second->names[i] == name) return 1;
    return 0;
}

// ---------------------------------------------------------------- state pushed in

KEL_API t_kel_err jcommand_enable(t_jcommand* c, long on) {
    // Enabling is a property of the items and is not kept in the command. An item shown later does
    // not inherit it, and the next menu update may set it again from the receiver's answer.
    each_item(c, [&](t_jmenuitem* it, long) {
        it->enabled = on ? 1 : 0;
        sync_item(it);
    });
    return KEL_ERR_NONE;
}

KEL_API t_kel_err jmenu_command_enable(t_symbol* name, long on) {
    t_jcommand* c = jcommand_lookup(name);
    if (!c) return KEL_ERR_GENERIC;
    return jcommand_enable(c, on);
}

KEL_API void jmenu_command_enableall_fortarget(t_symbol* target, long on) {
    // Walks the items by id, so it reaches those that map_item has registered. Targets are
    // compared as symbols; the objects behind them are not looked up.
    for (auto& [id, items] : items_by_id())
        for (t_jmenuitem* it : items)
            if (it->command && it->command->target == target) {
                it->enabled = on ? 1 : 0;
                sync_item(it);
            }
}

KEL_API t_kel_err jmenu_command_settext(t_symbol* name, t_symbol* text) {
    t_jcommand* c = jcommand_lookup(name);
    if (!c) return KEL_ERR_GENERIC;
    each_item(c, [&](t_jmenuitem* it, long) {
        it->text = text ? text : sym_empty();
        // Marks the text as temporary: the next update of the item puts the command's label back
        // before the receiver is asked.
        it->textoverridden = 1;
        sync_item(it);
    });
    return KEL_ERR_NONE;
}

// The toolkit menu model installs its refresh here.
static t_jmenu_refresh_fn g_refresh = nullptr;
KEL_API void jmenu_setrefreshhook(t_jmenu_refresh_fn fn) { g_refresh = fn; }
static void refresh_menus() {
    jm_update();
    if (g_refresh) g_refresh();
}

KEL_API t_kel_err jmenu_command_setstate(t_symbol* name, t_atom_long state) {
    // A change that arrives while updates are inhibited is refused with an error and does not
    // reach the command's own state either.
    if (g_inhibit) return KEL_ERR_GENERIC;
    t_jcommand* c = jcommand_lookup(name);
    if (!c) return KEL_ERR_GENERIC;
    // The command keeps the state as given, while its items get 0 or 1: a state of 3 is stored as
    // 3 and ticks them with 1. The menus are refreshed only on a change, but the items are brought
    // in line each time.
    if (state != c->checked) {
        c->checked = state;
        if (linklist_getsize(c->references) > 0) refresh_menus();
    }
    each_item(c, [&](t_jmenuitem* it, long) {
        it->checked = state ? 1 : 0;
        sync_item(it);
    });
    return KEL_ERR_NONE;
}

KEL_API t_kel_err jmenu_command_getstate(t_symbol* name, t_atom_long* state) {
    t_jcommand* c = jcommand_lookup(name);
    if (!c) return KEL_ERR_GENERIC;
    if (state) *state = c->checked;
    return KEL_ERR_NONE;
}

KEL_API t_kel_err jmenu_command_invert(t_symbol* name, long flag) {
    t_jcommand* c = jcommand_lookup(name);
    if (!c) return KEL_ERR_GENERIC;
    each_item(c, [&](t_jmenuitem* it, long) {
        // The text is more than a display: when the item is chosen, jmenuitem_process_for compares
        // it with invlabel to decide between the inverse and the ordinary message.
        it->text = flag ? c->invlabel : c->label;
        it->textoverridden = 1;
        sync_item(it);
    });
    return KEL_ERR_NONE;
}

KEL_API void jmenu_inhibitupdates(long flag) { g_inhibit = flag; }
KEL_API long jmenu_updatesinhibited(void) { return g_inhibit; }

// ---------------------------------------------------------------- asking for state

static long ask_updatecommand(t_object* o, t_symbol* name) {
    // -1 stands for no answer, from a missing object or one without the handler. Callers leave an
    // item's state alone on it, which differs from 0, disabled.
    if (!o || !zgetfn(o, gensym("updatecommand"))) return -1;
    t_atom_long word = 0;
    return (long)(t_atom_long)object_method(o, gensym("updatecommand"), name, &word);
}

// An optional filter that is asked before the receiver. It reports through handled how its answer
// counts: 1 makes it final, 2 turns a missing answer into enabled.
static long (*g_commandfilter)(t_object* owner, t_symbol* name, long* handled) = nullptr;
KEL_API void jcommand_setfilter(long (*fn)(t_object* owner, t_symbol* name, long* handled)) { g_commandfilter = fn; }

static long getenable_ordinary(t_jcommand* c, t_object* owner);

// The window layer's drawer of a view, when this build has it.
extern "C" __attribute__((weak)) t_object* patcherview_drawercontroller(t_object* v);

// A view shown in a window's drawer holds the window's commands while it has the keys; a
// command it leaves off goes to the window's own view (Save or Undo of the patcher from the
// inspector's side bar).
static t_object* owner_for(t_jcommand* c, t_object* owner) {
    // The owner is passed through unchanged unless all of this holds: the drawer support is
    // present, the command targets its owner, and the owner is a valid patcherview.
    if (!patcherview_drawercontroller || !c || !owner || c->target != gensym("owner") || !object_valid(owner) || object_classname(owner) != gensym("patcherview"))
        return owner;
    t_object* root = nullptr;
    object_method(owner, gensym("rootpatcherview"), &root);
    t_object* drawer = root && root != owner ? patcherview_drawercontroller(root) : nullptr;
    // Redirecting applies only to the view now active in the drawer of the root view's window.
    // Another nested view keeps its commands.
    if (!drawer || (t_object*)object_attr_getobj(drawer, gensym("activeview")) != owner) return owner;
    // Only a definite 0 sends the command to the root view. An answer of -1 is not a refusal, so
    // the drawer's view keeps the command then.
    return getenable_ordinary(c, owner) == 0 ? root : owner;
}

// Returns 1 or another nonzero answer for enabled, 0 for disabled and -1 for no opinion. The owner
// is settled first, so the filter and the receiver judge the same object that
// jmenuitem_process_for would deliver to.
KEL_API long jcommand_getenable(t_jcommand* c, t_object* owner) {
    if (!c) return -1;
    owner = owner_for(c, owner);
    // A window that takes over command enabling (a running tour) answers first; a command
    // it disabled earlier is enabled again when nothing else has a say.
    long handled = 0;
    long r = g_commandfilter ? g_commandfilter(owner, c->message, &handled) : -1;
    if (handled == 1) return r;
    r = getenable_ordinary(c, owner);
    // With handled at 2, an ordinary answer of -1 becomes 1, while a 0 from the receiver still
    // disables the command.
    return r == -1 && handled == 2 ? 1 : r;
}

static long getenable_ordinary(t_jcommand* c, t_object* owner) {
    // "owner" means the view passed in; another target is the object bound to that symbol. If
    // there is none the answer stays -1, since the checks below need a receiver to examine.
    t_object* o = c->target == gensym("owner") ? owner : bound(c->target);
    long r = ask_updatecommand(o, c->message);
    // A command its receiver has no handler (nor attribute) for would do nothing when chosen.
    if (r == -1 && o && object_valid(o) && !zgetfn(o, c->message) && !zgetfn(o, gensym("anything")) &&
        !object_attr_get(o, c->message))
        return 0;
    // Open Help waits for a handler of its owner's own.
    if (r == -1 && c->message == gensym("openhelp") && o && object_valid(o) && !zgetfn(o, c->message)) return 0;
    return r;
}

static void updatecommand_impl(t_jmenuitem* it, t_object* owner) {
    if (!it || it->kind == JMENUITEM_SEPARATOR) return;
    if (it->kind == JMENUITEM_COMMAND) {
        // Items of generated menus are left as they are; their state does not come from a
        // receiver's answer here.
        if (!it->menu || (it->menu->flags & JMENU_FLAG_GENERATED) || !it->command) return;
        // The label is restored before the receiver is asked. Its handler may set a text again
        // through jmenu_command_settext, and restoring afterwards would wipe that out.
        if (it->textoverridden) {
            it->text = it->command->label;
            it->textoverridden = 0;
        }
        long r = jcommand_getenable(it->command, owner);
        if (r != -1) it->enabled = r ? 1 : 0;
        return;
    }
    if (it->kind != JMENUITEM_SUBMENU) return;
    // A submenu that has a command of its own is enabled by the owner's answer to it, and the
    // menus below it are not visited.
    if (it->command && it->command->target == gensym("owner") && owner) {
        long r = ask_updatecommand(owner, it->command->message);
        if (r != -1) it->enabled = r ? 1 : 0;
        return;
    }
    t_jmenu* sub = it->submenu;
    if (!sub) return;
    // Without an enabler the submenu is updated item by item. With one, a single question to the
    // owner decides for the whole submenu, and its items are not walked here.
    if (is_empty(sub->enabler)) {
        menu_updatemethod(sub, owner);
        return;
    }
    t_jcommand* en = jcommand_lookup(sub->enabler);
    if (en && en->target == gensym("owner") && owner) {
        long r = ask_updatecommand(owner, en->message);
        if (r != -1) it->enabled = r ? 1 : 0;
    }
}

KEL_API void jmenu_updatecommand(t_jmenuitem* it, t_object* owner) {
    updatecommand_impl(it, owner);
    // Separators have no state to pass on. Other items are synchronised once, after their text and
    // enabled state are settled.
    if (it && it->kind != JMENUITEM_SEPARATOR) sync_item(it);
}

// ---------------------------------------------------------------- choosing

KEL_API t_object* jmenu_gettargetwind(void) { return g_targetwind; }
KEL_API void jmenu_cleartargetwind(t_object* wind) {
    // Clears the target only if it is this window, so one window going away does not disturb a
    // delivery made for another.
    if (g_targetwind == wind) g_targetwind = nullptr;
}

KEL_API long jmenuitem_process(t_jcommand* c, t_jmenuitem* item, t_atom_long id, t_object* wind) {
    if (!c) return -1;
    // The owner is the object associated with the window, asked for only when the command needs
    // it. Without a window it stays null, and an owner command then ends with -1.
    t_object* owner = c->target == gensym("owner") && wind ? (t_object*)object_method(wind, gensym("getassoc")) : nullptr;
    return jmenuitem_process_for(c, item, id, wind, owner);
}

long jmenuitem_process_for(t_jcommand* c, t_jmenuitem* item, t_atom_long id, t_object* wind, t_object* owner) {
    if (!c) return -1;
    // The same choice as in jcommand_getenable, so the command goes to the view whose answer set
    // the menu item's state.
    owner = owner_for(c, owner);
    // Text is taken only from an item that sits in a menu. For a bare key or a loose item it stays
    // null, and the ordinary message is sent.
    t_symbol* text = item && item->menu ? item->text : nullptr;
    t_object* receiver = nullptr;
    if (c->target == gensym("window")) receiver = wind;
    else if (c->target == gensym("owner")) receiver = owner;
    else receiver = bound(c->target);
    if (!receiver || !object_valid(receiver)) return -1;
    // A window made by an object (its view's "owner") takes the commands its view has no handler for.
    if (c->target == gensym("owner") && !zgetfn(receiver, c->message) && object_attr_get(receiver, gensym("owner")))
        if (t_object* o = (t_object*)object_attr_getobj(receiver, gensym("owner")); o && object_valid(o) && zgetfn(o, c->message))
            receiver = o;
    // A key for a command the receiver has no handler for does nothing, as its menu item is disabled.
    if (!zgetfn(receiver, c->message) && !zgetfn(receiver, gensym("anything")) && !object_attr_get(receiver, c->message) &&
        (is_empty(c->invmsg) || !zgetfn(receiver, c->invmsg)))
        return -1;
    // Saved because a handler may itself set off another command. Restoring it gives the outer
    // delivery its window back; the handler can read the current one with jmenu_gettargetwind.
    t_object* previous = g_targetwind;
    g_targetwind = wind;
    if (c->flags & JCOMMAND_FLAG_OPTION) {
        if (item) {
            t_atom a;
            // An option receives the opposite of its item's tick, so a ticked item sends 0. The
            // tick is not changed here; that is left to the state functions. Without an item there
            // is no value to reverse and nothing is sent, though the result is still 0.
            atom_setlong(&a, item->checked ? 0 : 1);
            object_method_typed(receiver, c->message, 1, &a, nullptr);
            if (!(c->flags & JCOMMAND_FLAG_NODIRTY))
                if (t_object* app = bound(gensym("kel"))) object_method_typed(app, gensym("optionsdirty"), 0, nullptr, nullptr);
        }
    } else if (is_empty(c->enummsg)) {
        t_symbol* sel = c->message;
        // An item that shows the inverse label sends the inverse message. Symbols are compared by
        // pointer, so the text has to be the very symbol that jmenu_command_invert put there.
        if (!is_empty(c->invmsg) && text && text == c->invlabel) sel = c->invmsg;
        t_atom a;
        atom_setlong(&a, id);
        object_method_typed(receiver, sel, 1, &a, nullptr);
    } else {
        // An enumerated choice is sent as text, id, the optional enumarg and payload. That makes
        // three atoms without enumarg and four with it, which is all the array holds.
        t_atom av[4];
        long ac = 0;
        atom_setsym(&av[ac++], text ? text : sym_empty());
        atom_setlong(&av[ac++], id);
        if (c->enumarg) atom_setsym(&av[ac++], c->enumarg);
        atom_setlong(&av[ac++], item ? item->payload : 0);
        object_method_typed(receiver, c->message, ac, av, nullptr);
    }
    g_targetwind = previous;
    return 0;
}

// Entry for a chosen id, from a menu or a key. An unknown id returns -1 before the event context
// is opened, so each begin has its end. The item may be null, which the delivery allows for.
KEL_API long jmenu_process(t_atom_long id, t_object* wind) {
    t_jcommand* c = jcommand_fromid(id);
    if (!c) return -1;
    eventcontext_begin(EVENTCONTEXT_UI, 256, nullptr, wind);
    long r = jmenuitem_process(c, jmenuitem_fromid(id), id, wind);
    eventcontext_end();
    return r;
}

// ---------------------------------------------------------------- clues

static t_clue_get_fn g_clue_get = nullptr;
static t_clue_write_fn g_clue_write = nullptr;
static t_clue_clear_fn g_clue_clear = nullptr;

// The clue window installs these once it exists.
KEL_API void interface_setcluehooks(t_clue_get_fn get, t_clue_write_fn write, t_clue_clear_fn clear) {
    g_clue_get = get;
    g_clue_write = write;
    g_clue_clear = clear;
}

KEL_API void jcommand_showclue(t_jcommand* c, const char* fallback) {
    const char* text = nullptr;
    // The clue is looked up by the command's cluename, or by its message if that is empty. When an
    // entry exists, the first non-empty of its text, the fallback and the translated label is
    // written. Without an entry or a command, the clue is cleared instead.
    if (c && g_clue_get && g_clue_get(gensym("commands"), is_empty(c->cluename) ? c->message : c->cluename, &text)) {
        if (!g_clue_write) return;
        if (text && *text) g_clue_write(text);
        else if (fallback && *fallback) g_clue_write(fallback);
        else g_clue_write(symbol_tr(c->label)->s_name);
        return;
    }
    if (g_clue_clear) g_clue_clear();
}

KEL_API void jmenu_showcmdclue(t_atom_long id) {
    // An unknown id does nothing, so a clue already shown stays.
    if (t_jcommand* c = jcommand_fromid(id)) jcommand_showclue(c, nullptr);
}
