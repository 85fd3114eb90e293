// The menu model: menus and their items mirrored into native menus, enumerated items
// (from objects, folders and generators), clearing and refresh, pop-ups, the one-shot
// proxy pop-up, folder watchers and the menu bar record.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "data/hashtab.h"
#include "files/kel_fileformat.h"
#include "files/kel_filewatcher.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "ui/widgets/interface/interface_impl.h"
#include "ui/widgets/menus/kel_menubarobj.h"
#include "ui/widgets/menus/kel_nativemenu.h"
#include "files/kel_folderwalk.h"

using namespace kelui;

namespace {

// Set while jmenu_popup runs and null otherwise. jmenu_update prefers it to the owner it is given,
// so the items of a pop-up are refreshed for the object it was opened on.
t_object* g_popupowner = nullptr;
const long k_jmen = KEL_FOURCC('j', 'm', 'e', 'n');

bool is_empty(t_symbol* s) { return !s || !s->s_name[0]; }
// Gives null both for a symbol that names nothing and for one whose object is no longer valid.
t_object* bound(t_symbol* s) {
    if (!s || !s->s_thing) return nullptr;
    return object_valid(s->s_thing) ? (t_object*)s->s_thing : nullptr;
}

// Accepts a null menu or one without a list, unlike item_at, so loops test the count first.
long item_count(t_jmenu* m) { return m && m->items ? (long)linklist_getsize(m->items) : 0; }
t_jmenuitem* item_at(t_jmenu* m, long index) { return (t_jmenuitem*)linklist_getindex(m->items, index); }

// The item starts enabled and belongs to no menu until jmenu_appenditem takes it.
t_jmenuitem* new_item(long kind) {
    auto* it = (t_jmenuitem*)object_alloc(class_of("jmenuitem"));
    if (!it) return nullptr;
    it->kind = kind;
    it->enabled = 1;
    return it;
}

// Positions follow the list: every entry stands for one native item.
void renumber(t_jmenu* m) {
    // Positions count from 1. The separator is skipped because one shared object stands for all of
    // them and cannot hold a position, but it still takes up a place: Open, separator, Save gives
    // 1 and 3.
    long n = item_count(m);
    for (long i = 0; i < n; ++i) {
        t_jmenuitem* it = item_at(m, i);
        if (it && it != shared_separator()) it->position = (short)(i + 1);
    }
}

// Takes the entry at index out of the menu and its native menu and frees the item.
void remove_at(t_jmenu* m, long index) {
    // The index counts from 0 and the native position from 1. Later items are not renumbered here,
    // so callers go from the last entry to the first and the indices still to come remain right.
    t_jmenuitem* it = item_at(m, index);
    if (!it) return;
    if (m->native) jm_deleteitem(m->native, index + 1);
    // This only unlinks the entry; the item is freed below, except for the shared separator, which
    // other menus go on using.
    linklist_chuckindex(m->items, index);
    if (it == shared_separator()) return;
    if (it->kind == JMENUITEM_COMMAND) unmap_item(it);
    it->menu = nullptr;   // its native item is gone already
    if (it->submenu) object_detach_byptr(it, it->submenu);
    object_free(it);
}

// Removes the menu from both lists of the command, each time it occurs, so that the command keeps
// no pointer to a menu that is going away.
void forget_menu_in_command(t_jcommand* c, t_jmenu* m) {
    if (!c) return;
    while (c->references && linklist_objptr2index(c->references, m) >= 0) linklist_chuckobject(c->references, m);
    while (c->masterreferences && linklist_objptr2index(c->masterreferences, m) >= 0)
        linklist_chuckobject(c->masterreferences, m);
}

// Changes which menu an item opens. Attaching to the submenu makes menuitem_notify hear when that
// menu is freed and clear the pointer. The native side is updated only if the item already has a
// position; otherwise jmenu_appenditem does it.
void set_submenu(t_jmenuitem* it, t_jmenu* sub) {
    if (it->submenu == sub) return;
    if (it->submenu) object_detach_byptr(it, it->submenu);
    it->submenu = sub;
    if (sub) object_attach_byptr_register(it, sub, gensym("nobox"));
    if (it->menu && it->menu->native && it->position > 0)
        jm_assignsubmenu(it->menu->native, it->position, sub ? sub->native : nullptr);
}

// A generated menu made again: the old one of that name is emptied and freed first.
t_jmenu* remake_menu(t_symbol* name, t_symbol* label, t_atom_long navkey, t_atom_long flags) {
    // Generated menus are found by name, so the old one has to leave the table before a new one of
    // that name is stored. An item that still opens the old menu should be detached first, as
    // jmenu_enumerate does.
    if (t_jmenu* old = jmenu_lookup(name)) {
        jmenu_clearitems(old);
        object_free(old);
    }
    return jmenu_new(name, label, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, navkey, flags, 0, nullptr);
}

// ---- enumerated file records ----
struct t_jenum {
    // Describes the file behind one enumerated menu item, so that a chosen id can be turned back
    // into a file.
    t_object ob;
    t_fourcc type;
    t_symbol* name;
    short path;
    t_atom_long extra;
};
// The table is keyed by symbols, so the id is written as decimal text: 42 becomes "42". Storing
// and looking up must both go through this function.
t_symbol* id_key(t_atom_long id) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", (long long)id);
    return gensym(buf);
}
// The name kept is the file's own, not the menu text, which may have lost its suffix or gained
// dots. With a null table nothing is recorded.
void store_record(t_hashtab* records, t_atom_long id, t_fourcc type, const char* name, short path) {
    if (!records) return;
    auto* e = (t_jenum*)object_alloc(class_of("jenum"));
    if (!e) return;
    e->type = type;
    e->name = gensym(name);
    e->path = path;
    e->extra = 0;
    hashtab_store(records, id_key(id), &e->ob);
}

// ---- the proxy of a one-shot pop-up ----
struct t_menuproxy {
    // Stands in as the target of the temporary command in jmenu_proxy_popup. The items are
    // borrowed from the caller, and chosen is an index into them, or -1 for none.
    t_object ob;
    long count;
    t_symbol** items;
    long chosen;
};

// ---- folder watchers ----
struct t_pathwatcher {
    // Ties a watched folder to the command whose menu entries depend on it.
    t_object ob;
    t_jcommand* command;
    short path;
    long flags;
    t_filewatcher* watcher;
};

// "a.b.txt" becomes "a.b". A name without a dot, or with its only dot in front, is returned
// unchanged.
std::string strip_suffix(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Folder menus nest at most this deep; each folder is listed once (a link back to an
// ancestor is not entered again).
const int k_maxfolderdepth = 32;

// Adds a folder's files to the menu and returns how many entries were made, which tells the level
// above whether a submenu is worth attaching. Flag 1 goes into subfolders, 2 strips the suffix and
// 4 adds dots, so "kick.wav" with flags 6 reads "kick...". A filter accepts an entry by returning
// 0.
long enumerate_folder(t_jmenu* m, t_jcommand* c, short path, long flags, t_jmenu_filefilter filter,
                      t_jmenu_foldfilter foldfilter, const t_fourcc* types, short ntypes, t_hashtab* records,
                      long dbmode, const char* tag, kelfiles::FolderWalk& walk, int depth) {
    t_folderstate* f = path_openfolder(path);
    if (!f) return 0;
    long added = 0;
    t_fourcc type = 0;
    char name[MAX_FILENAME_CHARS];
    while (path_foldernextfile(f, &type, name, 0)) {
        // Skips hidden entries, and "." and ".." with them.
        if (name[0] == '.') continue;
        bool folder = type == KEL_FOURCC('f', 'o', 'l', 'd');
        // In dbmode files are passed over and only folders are looked at. An empty type list means
        // that files of any type qualify.
        if (!folder && !dbmode) {
            bool listed = ntypes == 0;
            for (short i = 0; i < ntypes && !listed; ++i) listed = types[i] == type;
            if (listed && (!filter || filter(type, name, path) == 0)) {
                std::string text = name;
                if (flags & 2) text = strip_suffix(text);
                if (flags & 4) text += "...";
                t_atom_long id = jmenu_addenum(m, c, text.c_str());
                store_record(records, id, type, name, path);
                ++added;
            }
        }
        if (folder && (flags & 1) && (!foldfilter || foldfilter(name, path) == 0)) {
            short sub = 0;
            // The walk refuses a folder that lies too deep or was entered before, which keeps
            // links between folders from recursing without end.
            if (path_getpath(path, name, &sub) != 0 || !sub || !walk.enter(path, name, depth + 1)) continue;
            char subname[1024];
            // The parent's path number and the tag are part of the name, so folders of the same
            // name in different places get menus of their own, and listing the same place again
            // replaces the old one.
            std::snprintf(subname, sizeof subname, "enumeratepath_%s_%s_%d", name, tag ? tag : "", (int)path);
            t_jmenu* child = remake_menu(gensym(subname), gensym(name), 0, JMENU_FLAG_GENERATED | JMENU_FLAG_FOLDER);
            if (!child) continue;
            long n = enumerate_folder(child, c, sub, flags, filter, foldfilter, types, ntypes, records, dbmode, tag,
                                      walk, depth + 1);
            // The child is filled before it is attached, so a folder with nothing to list does not
            // appear in the menu.
            if (n > 0) {
                jmenu_addsubmenu(m, child, c);
                ++added;
            }
        }
    }
    path_closefolder(f);
    return added;
}

} // namespace

// ---------------------------------------------------------------- class routines

namespace kelui {

// Copies an item's state, check mark and text to its native item. Items without a native menu or a
// position are passed over, as is the shared separator. The text "-" is not written, because that
// item is a separator natively.
void sync_item(t_jmenuitem* it) {
    if (!it || it == shared_separator() || !it->menu || !it->menu->native || it->position < 1) return;
    t_jm* n = it->menu->native;
    jm_setitem(n, it->position, it->enabled);
    if (it->kind == JMENUITEM_COMMAND) jm_checkitem(n, it->position, it->checked);
    if (it->text && std::strcmp(it->text->s_name, "-")) jm_settext(n, it->position, it->text->s_name);
}

// The native menu's reference and the table entry go first, so the menu cannot be found while it
// is being taken apart. Items are removed from the end, each command forgetting this menu before
// its item is freed. The native menu is deleted last, because remove_at still deletes items from
// it.
void menu_freemethod(t_jmenu* m) {
    if (m->native) jm_setreference(m->native, nullptr);
    drop_menu(m);
    if (m->items) {
        for (long i = item_count(m) - 1; i >= 0; --i) {
            t_jmenuitem* it = item_at(m, i);
            if (it && it != shared_separator()) forget_menu_in_command(it->command, m);
            remove_at(m, i);
        }
        object_free(m->items);
        m->items = nullptr;
    }
    forget_menu_everywhere(m);   // commands that enumerate into it, even with no items now
    if (m->native) jm_delete(m->native);
    m->native = nullptr;
}

void* menu_updatemethod(t_jmenu* m, t_object* owner) {
    jmenu_update(m, owner);
    return nullptr;
}

void* menu_addenummethod(t_jmenu* m, t_jcommand* c, const char* text) {
    return (void*)(intptr_t)jmenu_addenum(m, c, text);
}

void menuitem_freemethod(t_jmenuitem* it) {
    if (it->submenu) object_detach_byptr(it, it->submenu);
    it->submenu = nullptr;
}

// A submenu or parent menu may be freed before the item; its pointer is then cleared, so later
// code sees null and not a dead menu.
void* menuitem_notify(t_jmenuitem* it, t_symbol*, t_symbol* msg, void* sender, void*) {
    if (msg == gensym("free")) {
        if (sender == it->submenu) it->submenu = nullptr;
        if (sender == it->menu) it->menu = nullptr;
    }
    return nullptr;
}

long menuproxy_size() { return (long)sizeof(t_menuproxy); }

// Fills the pop-up from the caller's texts. A leading "(" makes an entry that cannot be chosen, so
// "(Cut" shows as a disabled "Cut". A null symbol gives an empty text.
void* menuproxy_enumerate(t_object* x, t_jmenu* m, t_jcommand* c) {
    auto* p = (t_menuproxy*)x;
    for (long i = 0; i < p->count; ++i) {
        const char* s = p->items[i] ? p->items[i]->s_name : "";
        if (s[0] == '(') jmenu_addenum3(m, c, s + 1, nullptr, 0);
        else jmenu_addenum(m, c, s);
    }
    return nullptr;
}

// Finds the chosen text by comparing symbols, which are unique per text. If the same text occurs
// twice, the first index is reported.
void* menuproxy_invoke(t_object* x, t_symbol*, long ac, t_atom* av) {
    auto* p = (t_menuproxy*)x;
    t_symbol* text = ac > 0 ? atom_getsym(av) : nullptr;
    for (long i = 0; text && i < p->count; ++i)
        if (p->items[i] == text) {
            p->chosen = i;
            break;
        }
    return nullptr;
}

long pathwatcher_size() { return (long)sizeof(t_pathwatcher); }
void pathwatcher_freemethod(t_object* x) {
    auto* w = (t_pathwatcher*)x;
    // The watcher is stopped before it is freed, so no notice of a change arrives for an object
    // that is being destroyed.
    if (w->watcher) {
        filewatcher_stop(w->watcher);
        object_free(w->watcher);
    }
    w->watcher = nullptr;
}
// A change in the folder refreshes the command in all the menus it enumerates into, since no
// single menu is given.
void* pathwatcher_filechanged(t_object* x) {
    auto* w = (t_pathwatcher*)x;
    if (w->command) jmenu_command_invalidate(w->command->message, nullptr, nullptr);
    return nullptr;
}

long jenum_size() { return (long)sizeof(t_jenum); }

} // namespace kelui

// ---------------------------------------------------------------- building

KEL_API t_jmenu* jmenu_new(t_symbol* id, t_symbol* label, t_symbol* enabler, t_symbol* icon, t_symbol* downicon,
                           t_symbol* caption, t_symbol* downcaption, t_symbol* defaultcommand, t_atom_long navkey,
                           t_atom_long flags, long count, t_atom* names) {
    // Creates the menu with its native twin and enters it in the menu table under its id. Null
    // texts for id, label and enabler become the empty symbol, so code may read their names
    // without a test.
    auto* m = (t_jmenu*)object_alloc(class_of("menu"));
    if (!m) return nullptr;
    m->id = id ? id : sym_empty();
    m->label = label ? label : sym_empty();
    m->enabler = enabler ? enabler : sym_empty();
    m->icon = icon;
    m->downicon = downicon;
    m->caption = caption;
    m->downcaption = downcaption;
    m->defaultcommand = defaultcommand;
    m->navkey = navkey;
    m->flags = flags;
    m->items = linklist_new();
    linklist_flags(m->items, 1);   // items are freed one by one, with their native items
    m->native = sysmenu_new(0, m->label->s_name);
    // The reference back from the native menu is what jmenu_lookup_native reads.
    sysmenu_setreference(m->native, k_jmen, m);
    store_menu(m);
    jmenu_addsymarray(m, count, names);
    return m;
}

KEL_API void jmenu_addsymarray(t_jmenu* m, long count, t_atom* names) {
    for (long i = 0; m && names && i < count; ++i) {
        // Each name is tried as a separator, then as a command, then as a menu; if a command and a
        // menu share a name, the command wins. The menus and commands must already exist, and an
        // unknown name is reported without stopping the rest.
        if (names[i].a_type != A_SYM || !names[i].a_w.w_sym) continue;
        t_symbol* name = names[i].a_w.w_sym;
        if (!std::strcmp(name->s_name, "-")) {
            jmenu_addseparator(m);
        } else if (t_jcommand* c = jcommand_lookup(name)) {
            jmenu_add(m, c);
        } else if (t_jmenu* sub = jmenu_lookup(name)) {
            jmenu_addsubmenu(m, sub, is_empty(sub->enabler) ? nullptr : jcommand_lookup(sub->enabler));
        } else {
            error("jmenu: %s: reference to undefined command or submenu", name->s_name);
        }
    }
}

// Adds a command as one item, or lets an enumerating command fill the menu itself. In the second
// case the result is null although entries may have been added, so null does not mean failure
// there.
KEL_API t_jmenuitem* jmenu_add(t_jmenu* m, t_jcommand* c) {
    if (!m || !c) return nullptr;
    if (!is_empty(c->enummsg)) {
        // The masterreferences list holds the menus a command enumerates into, and references
        // those that hold its items. The first must survive clearing, since
        // jmenu_command_invalidate uses it to fill the menus again.
        if (c->masterreferences && linklist_objptr2index(c->masterreferences, m) < 0)
            linklist_append(c->masterreferences, m);
        jmenu_enumerate(m, c);
        return nullptr;
    }
    if (linklist_objptr2index(c->references, m) < 0) linklist_append(c->references, m);
    t_jmenuitem* it = new_item(JMENUITEM_COMMAND);
    if (!it) return nullptr;
    it->command = c;
    it->checked = c->checked ? 1 : 0;
    it->id = jmenu_id_new(c->message);
    it->shortcutkey = c->shortcut.key;
    // Packs four 16-bit values into one: the kind in bits 0 to 15, fkey from 16, modifiers from 32
    // and keycode from 48. Kind 1 with modifiers 2 gives 2 * 2^32 + 1 = 8589934593. The casts to
    // uint16_t keep a negative value from spilling into its neighbours.
    it->shortcutrest = (t_atom_long)(uint16_t)c->shortcut.kind | ((t_atom_long)(uint16_t)c->shortcut.fkey << 16) |
                       ((t_atom_long)(uint16_t)c->shortcut.modifiers << 32) |
                       ((t_atom_long)(uint16_t)c->shortcut.keycode << 48);
    // The first command added becomes the default if none was named.
    if (!m->defaultcommand) m->defaultcommand = c->message;
    jmenu_appenditem(m, it, c->label ? c->label->s_name : "");
    return it;
}

// The command is optional. When given, it is recorded with the submenu in its references, which
// lets clearing by command reach into that submenu.
KEL_API t_jmenuitem* jmenu_addsubmenu(t_jmenu* m, t_jmenu* sub, t_jcommand* c) {
    if (!m || !sub) return nullptr;
    t_jmenuitem* it = new_item(JMENUITEM_SUBMENU);
    if (!it) return nullptr;
    it->command = c;
    if (c && c->references && linklist_objptr2index(c->references, sub) < 0) linklist_append(c->references, sub);
    // The item has no position yet, so this sets the link only; the native submenu is assigned
    // during the append.
    set_submenu(it, sub);
    jmenu_appenditem(m, it, sub->label ? sub->label->s_name : "");
    return it;
}

// Appends the one shared separator. The returned item therefore stands for no particular place and
// should not be changed.
KEL_API t_jmenuitem* jmenu_addseparator(t_jmenu* m) {
    if (!m || !shared_separator()) return nullptr;
    jmenu_appenditem(m, shared_separator(), "-");
    return shared_separator();
}

// Adds one entry on behalf of an enumerating command and returns its new id, or 0 on failure. It
// does not call jmenu_enumerate, so the object that answers an enumeration can use it without
// starting another one.
KEL_API t_atom_long jmenu_addenum3(t_jmenu* m, t_jcommand* c, const char* text, t_jmenuitem** out, long enabled) {
    if (out) *out = nullptr;
    if (!m || !c) return 0;
    if (linklist_objptr2index(c->references, m) < 0) linklist_append(c->references, m);
    t_jmenuitem* it = new_item(JMENUITEM_COMMAND);
    if (!it) return 0;
    it->command = c;
    it->enabled = enabled ? 1 : 0;
    it->id = jmenu_id_new(c->message);
    jmenu_appenditem(m, it, text ? text : "");
    if (out) *out = it;
    return it->id;
}
KEL_API t_atom_long jmenu_addenum2(t_jmenu* m, t_jcommand* c, const char* text, t_jmenuitem** out) {
    return jmenu_addenum3(m, c, text, out, 1);
}
KEL_API t_atom_long jmenu_addenum(t_jmenu* m, t_jcommand* c, const char* text) {
    return jmenu_addenum3(m, c, text, nullptr, 1);
}

// Adds the item to the list and the native menu together, so that both keep the same order. The
// native item must exist before its id, shortcut, check mark or submenu can be set, which is why
// the position is read from the native count right after the append.
KEL_API void jmenu_appenditem(t_jmenu* m, t_jmenuitem* it, const char* text) {
    if (!m || !it || !m->items) return;
    if (it != shared_separator() && it->menu && it->menu != m) {
        t_jmenu* previous = it->menu;
        // An item in another menu is moved: it leaves that menu's list and native menu, and the
        // items behind it are renumbered.
        long at = (long)linklist_objptr2index(previous->items, it);
        if (at >= 0) {
            if (previous->native) jm_deleteitem(previous->native, at + 1);
            linklist_chuckindex(previous->items, at);
            renumber(previous);
        }
    }
    linklist_append(m->items, it);
    t_jm* n = m->native;
    if (it == shared_separator() || it->kind == JMENUITEM_SEPARATOR) {
        jm_appendseparator(n);
        return;
    }
    it->menu = m;
    // Menu text is cut to 511 characters.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s", text ? text : "");
    it->text = gensym(buf);
    if (!std::strcmp(buf, "-")) jm_appendseparator(n);
    else sysmenu_appenditem(n, buf);
    it->position = (short)jm_itemcount(n);
    if (it->kind == JMENUITEM_SUBMENU && it->submenu) jm_assignsubmenu(n, it->position, it->submenu->native);
    if (it->kind == JMENUITEM_COMMAND && it->command) {
        t_jcommand* c = it->command;
        jm_setcmdid(n, it->position, it->id);
        long kind = (long)(it->shortcutrest & 0xffff);
        if (kind != 0)
            sysmenu_setshortcut(n, it->id, it->position, kind, (long)it->shortcutkey, (long)((it->shortcutrest >> 32) & 0xffff),
                                (long)((it->shortcutrest >> 16) & 0xffff), 0);
        if (c->checked) jm_checkitem(n, it->position, 1);
        if (c->flags & JCOMMAND_FLAG_HEADER) jm_setheader(n, it->position, 1);
        // From here on the item can be found by its id. The command keeps only the id of the item
        // appended last.
        map_item(it);
        c->id = it->id;
    }
    if (!it->enabled) jm_setitem(n, it->position, 0);
}

KEL_API t_jmenu* jmenu_lookup_native(t_jm* n) { return (t_jmenu*)jm_getreference(n); }

// ---------------------------------------------------------------- refresh

KEL_API void jmenu_update(t_jmenu* m, t_object* owner) {
    // Refreshes the items for an owner, unless updates are inhibited at the moment.
    if (!m || jmenu_updatesinhibited()) return;
    t_object* o = g_popupowner ? g_popupowner : owner;
    long n = item_count(m);
    for (long i = 0; i < n; ++i) jmenu_updatecommand(item_at(m, i), o);
}

KEL_API void jmenu_invalidate(t_jmenu* m, t_object* owner) {
    if (!m || jmenu_updatesinhibited()) return;
    // The commands are collected before any is run, because invalidating one removes and adds
    // items in the very menu being walked. Collecting each command once also keeps its entries
    // from being made again for every item it has.
    std::vector<t_jcommand*> seen;
    long n = item_count(m);
    for (long i = 0; i < n; ++i) {
        t_jmenuitem* it = item_at(m, i);
        if (it && it->command && std::find(seen.begin(), seen.end(), it->command) == seen.end())
            seen.push_back(it->command);
    }
    for (t_jcommand* c : seen)
        if (!is_empty(c->enummsg)) jmenu_command_invalidate(c->message, m, owner);
}

// Throws away a command's enumerated entries and makes them anew, in the given menu or, with a
// null menu, in all of its masterreferences. Returns -1 for an unknown command, and 0 otherwise,
// also when there was nothing to do.
KEL_API long jmenu_command_invalidate(t_symbol* name, t_jmenu* m, t_object* owner) {
    if (jmenu_updatesinhibited()) return 0;
    t_jcommand* c = jcommand_lookup(name);
    if (!c) return -1;
    if (is_empty(c->enummsg)) return 0;
    t_symbol* ownersym = gensym("owner");
    // A command whose target is the symbol "owner" is meant for whichever object asked. The symbol
    // is bound to that object for the length of the enumeration and given its old value back
    // before returning.
    bool rebind = owner && c->enumtarget == ownersym;
    t_object* saved = rebind ? (t_object*)ownersym->s_thing : nullptr;
    if (rebind) ownersym->s_thing = owner;
    jmenu_clearenums(m, c);
    if (m) {
        jmenu_enumerate(m, c);
    } else if (c->masterreferences) {
        // The list is copied because an enumeration may create and free menus, which can change it
        // during the loop.
        std::vector<t_jmenu*> menus;
        long k = (long)linklist_getsize(c->masterreferences);
        for (long i = 0; i < k; ++i) menus.push_back((t_jmenu*)linklist_getindex(c->masterreferences, i));
        for (t_jmenu* each : menus) jmenu_enumerate(each, c);
    }
    if (rebind) ownersym->s_thing = saved;
    return 0;
}

// Asks the command's target object to fill the menu. Generated menus are refused, since they are
// filled as part of the menu above them.
KEL_API void jmenu_enumerate(t_jmenu* m, t_jcommand* c) {
    if (!m || !c || (m->flags & JMENU_FLAG_GENERATED)) return;
    t_object* target = bound(c->enumtarget);
    // Such a command shows as one item that opens a submenu, named after its message: "files"
    // would give "files_submenu". An item already there is used again, so it keeps its place in
    // the menu.
    if (c->flags & JCOMMAND_FLAG_SUBMENU) {
        char name[600];
        std::snprintf(name, sizeof name, "%s_submenu", c->message->s_name);
        t_jmenuitem* found = nullptr;
        for (long i = 0; i < item_count(m) && !found; ++i) {
            t_jmenuitem* it = item_at(m, i);
            if (it && it != shared_separator() && it->command == c) found = it;
        }
        // The link is cut before remake_menu frees the old submenu under this name.
        if (found && found->submenu && found->submenu == jmenu_lookup(gensym(name))) set_submenu(found, nullptr);
        t_jmenu* sub = remake_menu(gensym(name), c->label, c->navkey, JMENU_FLAG_GENERATED);
        if (!sub) return;
        if (found) {
            set_submenu(found, sub);
        } else if (t_jmenuitem* it = jmenu_addsubmenu(m, sub, c)) {
            // Changed after the append, which needed the submenu kind to assign the native
            // submenu. As a command item with a submenu it is later kept by jmenuitem_clear, where
            // a submenu item would be removed.
            it->kind = JMENUITEM_COMMAND;
            it->generated = 1;
        }
        // The entries now go into the submenu and not into the menu that holds its item.
        m = sub;
    }
    if (target) {
        // If the target has an owner that answers the enumeration message, the owner is asked in
        // place of the target.
        t_object* owner = object_attr_get(target, gensym("owner")) ? (t_object*)object_attr_getobj(target, gensym("owner"))
                                                                  : nullptr;
        if (owner && object_valid(owner) && zgetfn(owner, c->enummsg)) object_method(owner, c->enummsg, m, c);
        else object_method(target, c->enummsg, m, c);
    } else {
        t_jmenuitem* it = nullptr;
        // With no target to ask, a placeholder entry is added and marked as generated.
        jmenu_addenum2(m, c, "standin", &it);
        if (it) it->generated = 1;
    }
}

// ---------------------------------------------------------------- clearing

// Takes one item of the command out of the menu (or keeps it, by the rules below).
static void jmenuitem_clear(t_jmenu* m, long index, t_jcommand* c) {
    t_jmenuitem* it = item_at(m, index);
    if (!it || it == shared_separator() || it->command != c) return;
    if (it->kind == JMENUITEM_SUBMENU) {
        t_jmenu* sub = it->submenu;
        // The link is cut before the item is removed. The submenu is then cleared of the same
        // command, which goes down through nested folder menus in turn.
        set_submenu(it, nullptr);
        if (sub) {
            drop_menu(sub);
            jmenu_clearcommands(sub, c);
        }
        remove_at(m, index);
    } else if (it->kind == JMENUITEM_COMMAND && it->submenu) {
        // The item that opens an enumerated submenu keeps its place and loses the submenu.
        t_jmenu* sub = it->submenu;
        t_atom_long flags = c->flags;
        c->flags &= ~(t_atom_long)JCOMMAND_FLAG_SUBMENU;
        jmenu_clearitems(sub);
        c->flags = flags;
        set_submenu(it, nullptr);
        object_free(sub);   // made again by the next enumeration
    } else if (it->kind == JMENUITEM_COMMAND && it->generated && (c->flags & JCOMMAND_FLAG_SUBMENU)) {
        // the generated item of a flag-8 command stays
    } else {
        remove_at(m, index);
    }
}

// Removes one command's entries and leaves the others. It works from the end because removal
// shifts the later indices, and renumbers once afterwards. The masterreferences list is left
// alone, so the command can still be enumerated into this menu again.
KEL_API void jmenu_clearcommands(t_jmenu* m, t_jcommand* c) {
    if (!m || !c || !m->items) return;
    for (long i = item_count(m) - 1; i >= 0; --i) jmenuitem_clear(m, i, c);
    renumber(m);
    while (linklist_objptr2index(c->references, m) >= 0) linklist_chuckobject(c->references, m);
}

KEL_API void jmenu_clearenums(t_jmenu* m, t_jcommand* c) {
    if (!c) return;
    if (m) {
        jmenu_clearcommands(m, c);
        return;
    }
    // A copy is needed here: jmenu_clearcommands takes each menu out of c->references while this
    // loop runs.
    std::vector<t_jmenu*> menus;
    long k = (long)linklist_getsize(c->references);
    for (long i = 0; i < k; ++i) menus.push_back((t_jmenu*)linklist_getindex(c->references, i));
    for (t_jmenu* each : menus) jmenu_clearcommands(each, c);
}

// Empties the menu completely, separators included, and also makes the commands forget it as a
// place to enumerate into.
KEL_API void jmenu_clearitems(t_jmenu* m) {
    if (!m || !m->items) return;
    for (long i = item_count(m) - 1; i >= 0; --i) {
        t_jmenuitem* it = item_at(m, i);
        // The command is reached through the item, so this has to come before remove_at frees it.
        if (it && it != shared_separator()) forget_menu_in_command(it->command, m);
        remove_at(m, i);
    }
    if (m->native) jm_deleteallitems(m->native);
}

KEL_API void jmenu_free(t_jmenu* m) {
    if (m) object_free(m);
}

// ---------------------------------------------------------------- per position

KEL_API t_jmenuitem* jmenu_itematposition(t_jmenu* m, long position) {
    // Positions count from 1. At a separator's position the result is null, so the functions below
    // leave separators alone.
    long n = item_count(m);
    for (long i = 0; i < n; ++i) {
        t_jmenuitem* it = item_at(m, i);
        if (it && it != shared_separator() && it->position == position) return it;
    }
    return nullptr;
}

// Records the state in the item as well as in the native menu, so sync_item will write the same
// state again.
KEL_API void jmenu_checkitem(t_jmenu* m, long position, long on) {
    if (t_jmenuitem* it = jmenu_itematposition(m, position)) {
        it->checked = on ? 1 : 0;
        jm_checkitem(m->native, position, on);
    }
}
KEL_API void jmenu_enableitem(t_jmenu* m, long position, long on) {
    if (t_jmenuitem* it = jmenu_itematposition(m, position)) jmenuitem_enable(it, on);
}
// Changes the native mark and not the item's own checked field; a later sync_item puts the
// recorded state back.
KEL_API void jmenu_markitem(t_jmenu* m, long position, long mark) {
    if (jmenu_itematposition(m, position)) jm_checkitem(m->native, position, mark != 0);
}
// For an item not yet in a menu only the field is set, and jmenu_appenditem passes it to the
// native item later.
KEL_API void jmenuitem_enable(t_jmenuitem* it, long on) {
    if (!it || it == shared_separator()) return;
    it->enabled = on ? 1 : 0;
    if (it->menu && it->menu->native) jm_setitem(it->menu->native, it->position, on);
}
// Unpacks the fields that jmenu_add packed and sends them to the native item again. A kind of 0
// means the item has no shortcut.
KEL_API void jmenuitem_setshortcut(t_jmenuitem* it) {
    if (!it || !it->menu || !it->menu->native || !(it->shortcutrest & 0xffff)) return;
    sysmenu_setshortcut(it->menu->native, it->id, it->position, (long)(it->shortcutrest & 0xffff), (long)it->shortcutkey,
                        (long)((it->shortcutrest >> 32) & 0xffff), (long)((it->shortcutrest >> 16) & 0xffff), 0);
}
// Reads the mark from the native menu and not from the item, and gives 0 when the item is in no
// menu.
KEL_API void jmenuitem_getcheck(t_jmenuitem* it, long* out) {
    short v = 0;
    if (it && it->menu && it->menu->native) jm_getcheck(it->menu->native, it->position, &v);
    if (out) *out = v;
}

// Runs the command at a position as though the item had been chosen. Returns -1 for a position
// without an item and for an item without a command.
KEL_API long jmenu_processitem(t_jmenu* m, long position, t_object* owner) {
    t_jmenuitem* it = jmenu_itematposition(m, position);
    if (!it || !it->command) return -1;
    return jmenuitem_process(it->command, it, 0, owner);
}

// ---------------------------------------------------------------- pop-ups

KEL_API t_object* jmenu_getpopupowner(void) { return g_popupowner; }

// Opens the menu and runs the chosen command, returning its result, or 0 if nothing was chosen. If
// a command name is given, the first item with that command starts out selected.
KEL_API long jmenu_popup(t_jmenu* m, t_object* wind, long a, long b, t_symbol* command) {
    if (!m || !m->native) return 0;
    short selected = 0;
    if (command)
        for (long i = 0; i < item_count(m) && !selected; ++i) {
            t_jmenuitem* it = item_at(m, i);
            if (it && it != shared_separator() && it->command && it->command->message == command) selected = it->position;
        }
    if (wind && object_valid(wind)) {
        // The target window and owner are set before the menu opens and stay until the chosen
        // command has run, since both the refresh of the items and the command may ask for them.
        set_targetwind(wind);
        g_popupowner = zgetfn(wind, gensym("getassoc")) ? (t_object*)object_method(wind, gensym("getassoc")) : nullptr;
    }
    t_atom_long id = sysmenu_cmdid_popup(m->native, a, b, selected);
    long result = id ? jmenu_process(id, wind) : 0;
    set_targetwind(nullptr);
    g_popupowner = nullptr;
    return result;
}

// Shows a list of texts as a pop-up and returns the index of the chosen one, or -1 if none was
// chosen or something could not be made. The menu and the proxy live only for this call.
KEL_API long jmenu_proxy_popup(long count, t_symbol** items, t_object* owner, long a, long b) {
    if (!owner || !object_valid(owner) || !zgetfn(owner, gensym("getwind"))) return -1;
    // Owners answer "getwind" through a pointer (views, editors) or by returning it
    // (windows): both are read, and the pointer is always given.
    t_object* wind = nullptr;
    auto* returned = (t_object*)object_method(owner, gensym("getwind"), &wind);
    if (!wind) wind = returned;
    if (!wind) return -1;
    auto* p = (t_menuproxy*)object_alloc(class_of("menu_proxy"));
    if (!p) return -1;
    p->count = count > 0 ? count : 0;
    p->items = items;
    p->chosen = -1;
    // The command reaches its target by name, so this name is bound to the proxy while the menu is
    // open and set back afterwards.
    t_symbol* name = gensym("__jmenu_proxy__");
    t_object* saved = (t_object*)name->s_thing;
    name->s_thing = &p->ob;
    t_jmenu* m = jmenu_new(gensym("proxypop"), gensym(""), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0,
                           nullptr);
    t_jcommand* c = jcommand_new(gensym("invoke"), gensym("Inv"), name, name, gensym("enumerate"), nullptr, nullptr,
                                 nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    if (m && c) {
        // The command has an enumeration message, so adding it makes menuproxy_enumerate fill the
        // menu at once.
        jmenu_add(m, c);
        jmenu_popup(m, wind, a, b, nullptr);
    }
    long chosen = p->chosen;
    if (m) object_free(m);
    name->s_thing = saved;
    // The texts belong to the caller, so the proxy lets go of them before it is freed.
    p->items = nullptr;
    object_free(p);
    return chosen;
}

// ---------------------------------------------------------------- enumeration

KEL_API long jmenu_enumerate_path_ext(t_jmenu* m, t_jcommand* c, short path, long flags, t_jmenu_filefilter filter,
                                      t_jmenu_foldfilter foldfilter, t_fourcc typelistkind, t_hashtab* records,
                                      long dbmode, const char* tag) {
    // Adds to what the menu already holds and clears nothing. The type list stays empty, and so
    // accepts all files, when no kind is given.
    if (!m || !c) return -1;
    t_fourcc types[16] = {};
    short ntypes = 0;
    if (typelistkind && !dbmode) typelist_make(types, (long)typelistkind, &ntypes);
    kelfiles::FolderWalk walk("folder menu", k_maxfolderdepth);
    // The top folder is entered in the walk as well, so a link inside it that leads back to it is
    // not followed.
    if (walk.enter(path, 0)) enumerate_folder(m, c, path, flags, filter, foldfilter, types, ntypes, records, dbmode, tag, walk, 0);
    return 0;
}

KEL_API long jmenu_enumerate_path(t_jmenu* m, t_jcommand* c, short path, long flags, t_jmenu_filefilter filter,
                                  t_fourcc typelistkind, t_hashtab* records, const char* tag) {
    // Flag 8 keeps the entries already there, which lets several folders be listed one after
    // another in one menu.
    if (!(flags & 8)) jmenu_clearenums(m, c);
    return jmenu_enumerate_path_ext(m, c, path, flags, filter, nullptr, typelistkind, records, 0, tag);
}

// Calls the generator with 0, 1, 2 and so on until it returns false, adding one entry for each
// call that succeeds. Earlier entries of the command are cleared first.
KEL_API long jmenu_enumerate_data(t_jmenu* m, t_jcommand* c, long, t_jmenu_generator generator, void* context,
                                  t_hashtab* payloads) {
    if (!m || !c || !generator) return -1;
    jmenu_clearcommands(m, c);
    char text[512];
    for (long i = 0;; ++i) {
        text[0] = 0;
        void* payload = nullptr;
        if (!generator(i, context, text, (long)sizeof text, &payload)) break;
        // Ends the text even if the generator filled the buffer to its last byte.
        text[sizeof text - 1] = 0;
        t_jmenuitem* it = nullptr;
        t_atom_long id = jmenu_addenum2(m, c, text, &it);
        if (it) it->payload = (t_atom_long)(intptr_t)payload;
        // The payload is also stored under the item's id, so it can be found from the id alone; a
        // null payload gets no entry.
        if (payloads && payload) hashtab_store(payloads, id_key(id), (t_object*)payload);
    }
    return 0;
}

// Turns a chosen item's id back into the file recorded by store_record. Each output may be null,
// and none is written when the lookup fails.
KEL_API long jmenu_enumerate_getfile(t_hashtab* records, t_atom_long id, t_fourcc* type, t_symbol** name, short* path,
                                     t_atom_long* extra) {
    if (!records) return -1;
    t_object* o = nullptr;
    t_kel_err err = hashtab_lookup(records, id_key(id), &o);
    if (err != KEL_ERR_NONE || !o) return err != KEL_ERR_NONE ? (long)err : -1L;
    auto* e = (t_jenum*)o;
    if (type) *type = e->type;
    if (name) *name = e->name;
    if (path) *path = e->path;
    if (extra) *extra = e->extra;
    return 0;
}

// The table is keyed by id, so a search by name has to look through all the records. Files of the
// same name in different folders are not told apart: the first one met is returned.
KEL_API long jmenu_enumerate_getfilebyname(t_hashtab* records, t_symbol* name, t_fourcc* type, short* path,
                                           t_atom_long* extra) {
    if (!records || !name) return -1;
    long n = 0;
    t_symbol** keys = nullptr;
    hashtab_getkeys(records, &n, &keys);
    long result = -1;
    for (long i = 0; i < n && result; ++i) {
        t_object* o = nullptr;
        if (hashtab_lookup(records, keys[i], &o) == KEL_ERR_NONE && o && ((t_jenum*)o)->name == name) {
            auto* e = (t_jenum*)o;
            if (type) *type = e->type;
            if (path) *path = e->path;
            if (extra) *extra = e->extra;
            result = 0;
        }
    }
    // The key array comes from hashtab_getkeys and is freed here.
    if (keys) sysmem_freeptr(keys);
    return result;
}

// Links a folder to a command, so that a change in the folder makes its menu entries anew. Each
// call adds a watcher, even for a folder already watched; jcommand_iswatchingpath tells whether
// there is one.
KEL_API void jcommand_watchpath(t_jcommand* c, short path, long flags) {
    if (!c) return;
    auto* w = (t_pathwatcher*)object_alloc(class_of("jmenu_pathwatcher"));
    if (!w) return;
    w->command = c;
    w->path = path;
    w->flags = flags;
    w->watcher = filewatcher_new(&w->ob, path, nullptr);
    if (w->watcher) filewatcher_start(w->watcher);
    if (!c->pathwatchers) c->pathwatchers = linklist_new();
    linklist_append(c->pathwatchers, w);
}

KEL_API long jcommand_iswatchingpath(t_jcommand* c, short path) {
    if (!c || !c->pathwatchers) return 0;
    long n = (long)linklist_getsize(c->pathwatchers);
    for (long i = 0; i < n; ++i)
        if (auto* w = (t_pathwatcher*)linklist_getindex(c->pathwatchers, i))
            if ((int16_t)w->path == (int16_t)path) return 1;
    return 0;
}

// ---------------------------------------------------------------- the menu bar

KEL_API void jmenubar_addmenu(t_jmenubar* b, t_jmenu* m, long insertpos) {
    if (!b || !m) return;
    // The list holds a menu once, but the native insert is made each time, since the native bar
    // may have been cleared in the meantime.
    if (linklist_objptr2index(b->menus, m) < 0) linklist_append(b->menus, m);
    sysmenu_insert(m->native, (short)insertpos);
}

// Names that match no existing menu are passed over, so the menus have to be created before the
// bar.
KEL_API t_jmenubar* jmenubar_new(t_symbol* id, long insertpos, long count, t_atom* names) {
    auto* b = (t_jmenubar*)object_alloc(class_of("jmenubar"));
    if (!b) return nullptr;
    b->id = id ? id : sym_empty();
    b->insertpos = insertpos;
    b->menus = linklist_new();
    linklist_flags(b->menus, 1);   // the menus belong to the menu table
    for (long i = 0; names && i < count; ++i)
        if (names[i].a_type == A_SYM)
            if (t_jmenu* m = jmenu_lookup(names[i].a_w.w_sym)) jmenubar_addmenu(b, m, insertpos);
    return b;
}

// A headless run that never uses the interface builds no bar: it is built when the
// definition is read.
static void start_bar();
KEL_API void jmenu_startup(void) { kelui::when_definition_read(start_bar); }

static void start_bar() {
    t_jmenubar* b = jmenubar_get();
    if (!b || !b->menus) return;
    // A patcher loaded before the first pass may show its own bar already: the
    // application's is built beside it and waits until that bar gives way.
    t_jmmodel* patcherbar = menubar_shownbar();
    // Clearing first makes the inserts below start an empty bar, so the application's menus do not
    // end up in the patcher's.
    if (patcherbar) sysmenu_clearbar();
    long n = (long)linklist_getsize(b->menus);
    for (long i = 0; i < n; ++i)
        if (auto* m = (t_jmenu*)linklist_getindex(b->menus, i)) sysmenu_insert(m->native, (short)b->insertpos);
    if (patcherbar) {
        // The finished bar becomes the one to return to, and the patcher's own bar goes back on
        // screen.
        menubar_setapplicationbar(jm_currentmodel());
        sysmenu_setbar(patcherbar);
    } else {
        sysmenu_setbar(jm_currentmodel());
    }
}
