// The "menubar" box: a patcher's own menu bar. Its script (an about text, File and Edit
// items, numbered menus with their items) is read as messages between "about" and "end";
// "1" shows the bar in place of the application's, "0" gives the application's back. The
// receiver bound to "menubar" hears the chosen items and hands them to the shown object,
// which sends the item number out of its menu's outlet.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "kernel/kel.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_text.h"
#include "sched/kel_qelem.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_menubarobj.h"
#include "ui/widgets/menus/kel_nativemenu.h"

// The box editor lives with the toolkit; a build without one has no editor.
extern "C" __attribute__((weak)) long jdialog_boxeditorwindow(t_object* box, t_object* view, const char* title,
                                                              const char* text, long flags, char** out);

namespace {

// State holds this many menu records, and menubar_new clamps the count to it, so a record index
// below x->count stays inside the array.
constexpr long kMaxMenus = 64;
// Two numberings meet here. File and Edit are indices into State::menus, which start at 0, while
// kFirstNumbered is a menu number as a script writes it. Menu 5 therefore lives in record 4, which
// is why loops over the numbered menus start at kFirstNumbered - 1.
constexpr long kMenuFile = 1, kMenuEdit = 2, kFirstNumbered = 5;

t_symbol* sym(const char* s) { return gensym(s); }

// One line of a menu, owned by the items vector of its MenuRecord and freed in clear_menus. The
// field menu is the record index, and number is the value sent out of that menu's outlet.
struct MbItem {
    t_object ob;
    long menu, number;
    t_symbol* text;
    long key;   // 0: none
    // An item made by "append" has runtime set, and build_menu passes over it: such an item stays
    // in the menu only until the menu is next built.
    long enabled, runtime;
};

// What the object knows about one menu. The items outlive the bar, while the commands are made
// again from them each time the menu is built. File and Edit are found by modelname and belong to
// the interface, so their model stays null.
struct MenuRecord {
    std::vector<MbItem*> items;
    bool scripted = false;   // File, Edit and the menus below the count take script items
    t_symbol* name = nullptr;
    bool titled = false;
    void* outlet = nullptr;
    std::vector<t_jcommand*> commands;
    t_symbol* modelname = nullptr;
    t_symbol* title = nullptr;
    t_jmenu* model = nullptr;   // numbered menus: made by "menutitle", owned
};

// The C++ containers sit behind a pointer because the object itself comes from object_alloc;
// menubar_new creates this block and menubar_free deletes it.
struct State {
    MenuRecord menus[kMaxMenus];
    // Maps the id of a menu item to the script item behind it. It borrows its pointers, so it has
    // to be emptied whenever the items are freed.
    std::map<t_atom_long, MbItem*> table;
    t_jmenubar* bar = nullptr;
    t_jmmodel* model = nullptr;
    void* previous_x = nullptr;   // what "#X" named before this object took it
    bool holds_x = false;
};

// The object itself. The values open, newitem and saveas are the numbers sent from the File outlet
// for those commands, and 0 leaves the command to the application. The count includes the four
// fixed menus, so the first numbered menu needs a count of at least 5.
struct t_menubarobj {
    t_object ob;
    t_symbol* about;
    t_atom_long open, newitem, saveas;
    long closeflag;
    long count;
    t_atom_long flags;
    // While reading is set, script messages are accepted. While editing is set, menubar_save
    // leaves out the "#N" line.
    char installed, editing, reading;
    State* st;
};

// A single receiver serves all menubar objects; client is the one whose bar is shown, or null.
struct t_mbreceiver {
    t_object ob;
    t_menubarobj* client;
};

t_class* s_menubar_class = nullptr;
t_class* s_item_class = nullptr;
t_class* s_receiver_class = nullptr;
t_mbreceiver* s_receiver = nullptr;
t_jmmodel* s_remembered = nullptr;   // the bar shown before a menubar object took over
char s_nostatusitem = 0;             // the console's command stays out of the Window menu

const char* const kTitles[4] = {"Application", "File", "Edit", "Window"};

// ---- script items ----

bool is_int(const t_atom* a) { return a && a->a_type == A_LONG; }

// Puts the atoms back together as one text with single spaces, so Save, As and 3 give "Save As 3".
// Symbols are copied as they are, without quotes, so that they read as menu text.
std::string join(long ac, t_atom* av) {
    std::string s;
    for (long i = 0; i < ac; ++i) {
        if (i) s += ' ';
        if (av[i].a_type == A_SYM) s += av[i].a_w.w_sym->s_name;
        else kel::format_atom(s, av + i, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE);
    }
    return s;
}

// The parameter is unsigned because isalpha has no defined result for a negative char.
bool is_letter(unsigned char c) { return c < 128 ? std::isalpha(c) != 0 : std::iswalpha((wint_t)c) != 0; }

} // namespace

// Splits an item's script text into its label, key and state. "(Quit/Q" gives the text "Quit", the
// key 'Q' and enabled 0. Each output pointer may be null, and a label longer than size is cut.
KEL_API void menubar_parseitemtext(const char* given, char* text, long size, long* key, long* enabled) {
    std::string s = given ? given : "";
    long k = 0, on = 1;
    if (!s.empty() && s[0] == '(') {
        s.erase(0, 1);
        on = 0;
    }
    // More than two characters are required, so that a label remains in front of the slash: "/Q"
    // stays a plain label, and so does "(/Q" once its bracket is gone.
    if (s.size() > 2 && s[s.size() - 2] == '/' && is_letter((unsigned char)s.back())) {
        k = (unsigned char)s.back();
        s.resize(s.size() - 2);
    }
    if (text && size > 0) std::snprintf(text, (size_t)size, "%s", s.c_str());
    if (key) *key = k;
    if (enabled) *enabled = on;
}

namespace {

// Builds an item from the atoms behind its numbers; with no atoms the text is empty. The new item
// belongs to the caller until it is pushed into a record.
MbItem* item_new(long menu, long number, long ac, t_atom* av, bool runtime) {
    auto* it = (MbItem*)object_alloc(s_item_class);
    if (!it) return nullptr;
    std::string joined = join(ac, av);
    // Parsing only shortens the text, so the joined length plus the terminator is enough.
    std::vector<char> buf(joined.size() + 1);
    menubar_parseitemtext(joined.c_str(), buf.data(), (long)buf.size(), &it->key, &it->enabled);
    it->menu = menu;
    it->number = number;
    it->text = gensym(buf.data());
    it->runtime = runtime ? 1 : 0;
    return it;
}

// The text as the script writes it: "(" in front when disabled, "/" and the key behind.
std::string item_script_text(const MbItem* it) {
    // This undoes menubar_parseitemtext. The key keeps the case it was typed in, so "Quit/Q" comes
    // back unchanged after saving and loading.
    std::string s = it->enabled ? "" : "(";
    s += it->text->s_name;
    if (it->key) {
        s += '/';
        s += (char)it->key;
    }
    return s;
}

// Takes a record index. File and Edit are looked up by name at each call, since this object does
// not own them. The result is null when the lookup fails or when a numbered menu has had no
// "menutitle" yet.
t_jmenu* model_menu(t_menubarobj* x, long index) {
    MenuRecord& r = x->st->menus[index];
    if (index == kMenuFile || index == kMenuEdit) return jmenu_lookup(r.modelname);
    return r.model;
}

// ---- the bar ----

// A command for a script item, in its menu and in the table of chosen ids.
void add_command(t_menubarobj* x, long index, MbItem* it) {
    t_jmenu* m = model_menu(x, index);
    if (!m || !it) return;
    // The shortcut is given in lower case whatever the script says, so 'S' becomes "s". Without a
    // key the string is empty and null is passed instead.
    char key[2] = {(char)std::tolower((int)it->key), 0};
    // Each item gets a command with a name of its own, so two items with the same text stay
    // separate. Its target is the symbol "menubar", to which the receiver is bound; the unique
    // name matches none of the receiver's named methods and ends up in receiver_anything.
    t_jcommand* c = jcommand_new(symbol_unique(), it->text, sym("menubar"), nullptr, nullptr, nullptr, nullptr,
                                 it->key ? sym(key) : nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 0, nullptr);
    if (!c) return;
    t_jmenuitem* mi = jmenu_add(m, c);
    if (!mi) return;
    if (!it->enabled) jmenuitem_enable(mi, 0);
    x->st->menus[index].commands.push_back(c);
    // The id was made by jmenu_add just now. When the item is chosen, menubar_notify gets this id
    // back and finds the item through the table.
    x->st->table[mi->id] = it;
}

// Takes this object's commands out of the menu and leaves other entries, such as those of the
// interface definition, in place. The table is not touched: menubar_insertmenus and clear_menus
// empty it themselves.
void remove_commands(t_menubarobj* x, long index) {
    MenuRecord& r = x->st->menus[index];
    t_jmenu* m = model_menu(x, index);
    for (t_jcommand* c : r.commands)
        if (m) jmenu_clearcommands(m, c);
    r.commands.clear();
}

// Removing first makes this repeatable; otherwise a second build would show each item twice.
void build_menu(t_menubarobj* x, long index) {
    remove_commands(x, index);
    for (MbItem* it : x->st->menus[index].items)
        if (!it->runtime) add_command(x, index, it);
}

// Gives the shortcuts of a menu and its submenus to the native items again. The low 16 bits of
// shortcutrest hold the kind of shortcut, and 0 there means none. The depth limit ends the walk if
// submenus lead back to each other.
void set_shortcuts(t_jmenu* m, int depth) {
    if (!m || !m->items || depth > 16) return;
    long n = (long)linklist_getsize(m->items);
    for (long i = 0; i < n; ++i) {
        auto* it = (t_jmenuitem*)linklist_getindex(m->items, i);
        if (!it) continue;
        if (it->kind == JMENUITEM_SUBMENU) set_shortcuts(it->submenu, depth + 1);
        else if (it->shortcutrest & 0xffff) jmenuitem_setshortcut(it);
    }
}

// A null menu is accepted, so a definition without a help menu needs no test in the caller.
void add_to_bar(t_menubarobj* x, t_jmenu* m) {
    if (!m) return;
    jmenubar_addmenu(x->st->bar, m, 0);
    set_shortcuts(m, 0);
}

// The commands go before the model, because remove_commands reaches the menu through r.model. File
// and Edit are not visited, as their menus are not owned here.
void free_numbered_models(t_menubarobj* x) {
    for (long i = kFirstNumbered - 1; i < kMaxMenus; ++i) {
        MenuRecord& r = x->st->menus[i];
        if (r.model) {
            remove_commands(x, i);
            jmenu_free(r.model);
            r.model = nullptr;
        }
    }
}

// Detaching has an effect only for the current client. An object that is freed while another one's
// bar is shown therefore does not cut that other object off.
void attach_receiver(t_menubarobj* x, bool on) {
    if (!s_receiver) return;
    if (on) s_receiver->client = x;
    else if (s_receiver->client == x) s_receiver->client = nullptr;
}

// Drops the bar record and then the native bar. Both pointers are cleared, so a second call does
// nothing.
void destroy_model(t_menubarobj* x) {
    if (x->st->bar) {
        object_free(x->st->bar);
        x->st->bar = nullptr;
    }
    if (x->st->model) {
        jm_destroybar(x->st->model);
        x->st->model = nullptr;
    }
}

// Builds the bar and shows it. The order matters: the present bar is remembered and cleared, the
// bar record is made, File and Edit are filled, then the menus are inserted from left to right and
// the finished model is set. The receiver is attached at the end, when the table is complete.
void menubar_insertmenus(t_menubarobj* x) {
    // Remembered only if nothing is yet. When a second menubar object takes over from a first, the
    // application's bar stays the one to go back to.
    if (!s_remembered) s_remembered = sysmenu_getbar();
    sysmenu_clearbar();
    // The bar being replaced may be this object's own, from an earlier "1".
    if (x->st->model && x->st->model != s_remembered) destroy_model(x);
    else if (x->st->bar) {
        // Here the model is either missing or the remembered bar itself, which menubar_stop has to
        // put back. So only the record is freed and the model is merely forgotten.
        object_free(x->st->bar);
        x->st->bar = nullptr;
        x->st->model = nullptr;
    }
    t_jcommand* about = jcommand_lookup(sym("about"));
    // The script's text comes first, then the label of the application's own about command, then a
    // plain "About".
    t_symbol* aboutText = x->about ? x->about : about ? about->label : sym("About");
    // As its label: a menu's refresh before it opens puts an overriding text back to the label.
    if (t_jcommand* custom = jcommand_lookup(sym("customabout"))) custom->label = aboutText;
    jmenu_command_settext(sym("customabout"), aboutText);
    t_dictionary* iface = jmenu_interface_getdictionary();
    t_object* barDef = nullptr;
    if (iface) dictionary_getdictionary(iface, sym("menubar"), &barDef);
    if (barDef) x->st->bar = jmenubar_fromdictionary((t_dictionary*)barDef, symbol_unique(), "menus_menubar");
    if (!x->st->bar) x->st->bar = jmenubar_new(symbol_unique(), 0, 0, nullptr);
    // build_menu makes new ids, so entries from an earlier build must not remain.
    x->st->table.clear();
    jmenu_command_enable(sym("customclose"), x->closeflag);
    build_menu(x, kMenuFile);
    build_menu(x, kMenuEdit);
    // The definition's bar gives the application, File and Edit menus; the numbered
    // menus follow, then the Window and help menus.
    std::vector<t_jmenu*> defined;
    long n = x->st->bar->menus ? (long)linklist_getsize(x->st->bar->menus) : 0;
    for (long i = 0; i < n; ++i) defined.push_back((t_jmenu*)linklist_getindex(x->st->bar->menus, i));
    // The pointers were copied to a vector first because add_to_bar appends to this same list, and
    // the menus have to return in a new order.
    linklist_clear(x->st->bar->menus);
    t_jmenu* window = jmenu_lookup(sym("windowmenu"));
    t_jmenu* help = jmenu_lookup(sym("customhelpmenu"));
    for (t_jmenu* m : defined)
        if (m != window && m != help) add_to_bar(x, m);
    // With a count of 6 this visits records 4 and 5, which are menus 5 and 6. A number without a
    // "menutitle" leaves no gap in the bar.
    for (long i = kFirstNumbered - 1; i < x->count; ++i) {
        if (!x->st->menus[i].titled || !x->st->menus[i].model) continue;
        build_menu(x, i);
        add_to_bar(x, x->st->menus[i].model);
    }
    if (window) {
        if (s_nostatusitem)
            if (t_jcommand* c = jcommand_lookup(sym("kelwindow"))) jmenu_clearcommands(window, c);
        add_to_bar(x, window);
    }
    add_to_bar(x, help);
    x->st->model = jm_currentmodel();
    sysmenu_setbar(x->st->model);
    x->installed = 1;
    attach_receiver(x, true);
}

// Gives the screen back to the remembered bar. The receiver is detached first so that no choice
// arrives during the change, and the current bar is cleared before its model is destroyed.
// Forgetting the remembered bar at the end lets the next "1" record a new one.
void menubar_stop(t_menubarobj* x) {
    attach_receiver(x, false);
    x->installed = 0;
    if (!s_remembered) return;
    sysmenu_clearbar();
    destroy_model(x);
    sysmenu_setbar(s_remembered);
    s_remembered = nullptr;
}

// Acts on a change of state only, so a second "1" does not build the bar again and a "0" without a
// bar does nothing.
void deferred_int(t_menubarobj* x, t_symbol*, short, t_atom* av) {
    if (!av) return;
    if (atom_getlong(av) != 0) {
        if (!x->installed) menubar_insertmenus(x);
    } else if (x->installed) {
        menubar_stop(x);
    }
}

// ---- "#X": the script lines that follow reach the object named by it ----

void bind_x(t_menubarobj* x) {
    t_symbol* s = sym("#X");
    // Without this test a second call would save the object as its own predecessor, and unbind_x
    // could no longer restore the real one.
    if (s->s_thing == (void*)x) return;
    x->st->previous_x = s->s_thing;
    s->s_thing = (t_object*)x;
    x->st->holds_x = true;
}

void unbind_x(t_menubarobj* x) {
    t_symbol* s = sym("#X");
    // Restores the old binding only while the symbol still names this object. If something else
    // has taken "#X" since, that newer binding stays.
    if (x->st->holds_x && s->s_thing == (void*)x) s->s_thing = (t_object*)x->st->previous_x;
    x->st->holds_x = false;
    x->st->previous_x = nullptr;
}

// ---- messages ----

bool reading(t_menubarobj* x, t_symbol* s) {
    // Guards the messages that build the script. Reading begins with m_about and stops at m_end or
    // at the end of load_script.
    if (x->reading) return true;
    object_error(&x->ob, "%s: not reading a script", s->s_name);
    return false;
}

// The bar is not changed inside the message itself; the value goes through defer to deferred_int.
void m_int(t_menubarobj* x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    defer(x, (method)deferred_int, nullptr, 1, &a);
}

// Opens a script: this is the message that switches reading on, so it must come before the file,
// edit, menutitle and item lines. "apple" is registered to the same method. Without arguments it
// reports an error and changes nothing.
void m_about(t_menubarobj* x, t_symbol* s, long ac, t_atom* av) {
    if (ac < 1) {
        object_error(&x->ob, "%s: bad or missing arguments", s->s_name);
        return;
    }
    x->reading = 1;
    x->about = gensym(join(ac, av).c_str());
}

// Serves both "file" and "edit", told apart by the selector. "file 3 Save As/S" stores number 3,
// text "Save As" and key 'S'. The item is only recorded here and appears when the bar is next
// built.
void m_fileedit(t_menubarobj* x, t_symbol* s, long ac, t_atom* av) {
    if (!reading(x, s)) return;
    if (ac < 1 || !is_int(av)) {
        object_error(&x->ob, "%s: bad or missing arguments", s->s_name);
        return;
    }
    long index = s == sym("file") ? kMenuFile : kMenuEdit;
    if (MbItem* it = item_new(index, (long)atom_getlong(av), ac - 1, av + 1, false))
        x->st->menus[index].items.push_back(it);
}

// Names a numbered menu and creates its model. This has to happen before any "item" or "append"
// for that number, because numbered_menu refuses untitled menus.
void m_menutitle(t_menubarobj* x, t_symbol* s, long ac, t_atom* av) {
    if (!reading(x, s)) return;
    if (ac < 1 || !is_int(av)) {
        object_error(&x->ob, "%s: bad or missing arguments", s->s_name);
        return;
    }
    long n = (long)atom_getlong(av);
    if (n < kFirstNumbered) {
        object_error(&x->ob, "menutitle: index must be >= 5 (was %ld)", n);
        return;
    }
    if (n > x->count) {
        object_error(&x->ob, "menutitle: index must be <= %ld (was %ld)", x->count, n);
        return;
    }
    // Menu numbers count from 1; the records from 0.
    MenuRecord& r = x->st->menus[n - 1];
    r.titled = true;
    r.title = gensym(join(ac - 1, av + 1).c_str());
    r.name = r.title;
    // A repeated "menutitle" keeps the existing model and its items and changes only the title and
    // label.
    if (!r.model) {
        r.modelname = symbol_unique();
        r.model = jmenu_new(r.modelname, r.title, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr);
    } else {
        r.model->label = r.title;
    }
}

// "item" and "append": menu number and item number, either of them an integer.
long numbered_menu(t_menubarobj* x, t_symbol* s, long ac, t_atom* av, bool append) {
    // Returns the record index, or -1 after reporting the error. With a count of 6, menu 5 gives 4
    // and menu 7 is refused. At least two atoms are required, so callers may read av + 1 and pass
    // on ac - 2 as the number of text atoms, which may be 0.
    if (ac < 2 || !(is_int(av) || is_int(av + 1))) {
        object_error(&x->ob, "%s: bad or missing arguments", s->s_name);
        return -1;
    }
    long n = (long)atom_getlong(av);
    if (n < kFirstNumbered || n > x->count) {
        if (append) object_error(&x->ob, "append: %d illegal as item number", (int)n);
        else object_error(&x->ob, "item: %ld illegal as item number", n);
        return -1;
    }
    if (!x->st->menus[n - 1].titled || !x->st->menus[n - 1].title) {
        if (append) object_error(&x->ob, "append: menu %d not initialized", (int)n);
        else object_error(&x->ob, "item: menu %ld not initialized with menutitle message", n);
        return -1;
    }
    return n - 1;
}

// Records an item for the next build; the menu itself does not change yet.
void m_item(t_menubarobj* x, t_symbol* s, long ac, t_atom* av) {
    if (!reading(x, s)) return;
    long index = numbered_menu(x, s, ac, av, false);
    if (index < 0) return;
    if (MbItem* it = item_new(index, (long)atom_getlong(av + 1), ac - 2, av + 2, false))
        x->st->menus[index].items.push_back(it);
}

// Unlike "item", this works outside a script and puts the command into the menu at once, so a bar
// on screen gains the entry without being rebuilt.
void m_append(t_menubarobj* x, t_symbol* s, long ac, t_atom* av) {
    long index = numbered_menu(x, s, ac, av, true);
    if (index < 0) return;
    MbItem* it = item_new(index, (long)atom_getlong(av + 1), ac - 2, av + 2, true);
    if (!it) return;
    x->st->menus[index].items.push_back(it);
    add_command(x, index, it);
}

// Menu 1 is File, 2 Edit, 5 and up the numbered menus; others do nothing.
t_jmenu* addressed_menu(t_menubarobj* x, long n) {
    if (n == kMenuFile || n == kMenuEdit) return model_menu(x, n);
    if (n >= kFirstNumbered && n <= x->count) return model_menu(x, n - 1);
    return nullptr;
}

// One template serves three messages, with the menu function as its parameter. The position counts
// the menu's entries from 1 and is not the item's own number. The change goes to the menu entry
// alone: the script text keeps its state, and a rebuild starts from that again.
template <void (*Fn)(t_jmenu*, long, long)> void m_itemflag(t_menubarobj* x, t_atom_long n, t_atom_long pos, t_atom_long flag) {
    if (t_jmenu* m = addressed_menu(x, (long)n)) Fn(m, (long)pos, (long)flag);
}

void m_end(t_menubarobj* x) {
    x->reading = 0;
    unbind_x(x);
}
void m_open(t_menubarobj* x, t_atom_long n) { x->open = n; }
void m_newitem(t_menubarobj* x, t_atom_long n) { x->newitem = n; }
void m_saveas(t_menubarobj* x, t_atom_long n) { x->saveas = n; }
void m_closeitem(t_menubarobj* x) { x->closeflag = 1; }

// ---- the script as text ----

void line(t_binbuf* b, std::vector<t_atom> atoms) {
    binbuf_insert(b, nullptr, (short)atoms.size(), atoms.data());
}
// The three overloads let a message be written as a plain list of symbols, numbers and text.
t_atom A(t_symbol* s) {
    t_atom a;
    atom_setsym(&a, s);
    return a;
}
t_atom A(t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    return a;
}
t_atom A(const std::string& s) { return A(gensym(s.c_str())); }

// One message per line, each beginning with "#X" (the first, "#N menubar", only in a patcher's text).
void write_script(t_menubarobj* x, t_binbuf* b, bool header) {
    // The order of the lines is what the reading side needs: "about" first because it switches
    // reading on, each "menutitle" ahead of its items, and "end" last. Options that are 0 are left
    // out, as 0 is what clear_menus sets.
    t_symbol* X = sym("#X");
    // The count and flags here are the two arguments that menubar_new reads.
    if (header) line(b, {A(sym("#N")), A(sym("menubar")), A((t_atom_long)x->count), A(x->flags)});
    line(b, {A(X), A(sym("about")), A(x->about ? x->about : sym("About Kel"))});
    if (x->open) line(b, {A(X), A(sym("open")), A(x->open)});
    if (x->newitem) line(b, {A(X), A(sym("newitem")), A(x->newitem)});
    if (x->saveas) line(b, {A(X), A(sym("saveas")), A(x->saveas)});
    if (x->closeflag) line(b, {A(X), A(sym("closeitem"))});
    for (long index : {kMenuFile, kMenuEdit})
        for (MbItem* it : x->st->menus[index].items)
            line(b, {A(X), A(sym(index == kMenuFile ? "file" : "edit")), A((t_atom_long)it->number), A(item_script_text(it))});
    for (long i = kFirstNumbered - 1; i < x->count; ++i) {
        MenuRecord& r = x->st->menus[i];
        if (!r.titled || !r.title) continue;
        line(b, {A(X), A(sym("menutitle")), A((t_atom_long)(i + 1)), A(r.title)});
        for (MbItem* it : r.items)
            line(b, {A(X), A(sym("item")), A((t_atom_long)(i + 1)), A((t_atom_long)it->number), A(item_script_text(it))});
    }
    line(b, {A(X), A(sym("end"))});
}

// Brings the object back to an empty script. Commands leave their menus before the items are
// freed, and the numbered models go after the loop because remove_commands still needs them. The
// four fixed menus keep their titles. A shown bar has to be stopped first, as load_script and
// menubar_free do.
void clear_menus(t_menubarobj* x) {
    for (long i = 0; i < kMaxMenus; ++i) {
        remove_commands(x, i);
        for (MbItem* it : x->st->menus[i].items) object_free(it);
        x->st->menus[i].items.clear();
        if (i >= kFirstNumbered - 1) x->st->menus[i].titled = false, x->st->menus[i].title = nullptr;
    }
    free_numbered_models(x);
    x->st->table.clear();
    x->about = nullptr;
    x->open = x->newitem = x->saveas = 0;
    x->closeflag = 1;
}

// Evaluates script text with "#X" naming this object; the bar is shown again when it was.
void load_script(t_menubarobj* x, const char* text) {
    // The bar is taken down before clear_menus frees the menus it shows, and built again from the
    // new script afterwards.
    bool was = x->installed;
    if (was) menubar_stop(x);
    clear_menus(x);
    t_binbuf* b = binbuf_new();
    if (b) {
        long n = (long)std::strlen(text);
        // binbuf_text takes the address of a pointer, so the text is copied to a block of its own,
        // with its terminator.
        char* h = (char*)sysmem_newptr(n + 1);
        if (h) {
            std::memcpy(h, text, (size_t)n + 1);
            binbuf_text(b, &h, n);
            sysmem_freeptr(h);
        }
        // The lines are addressed to "#X", so the symbol must name this object during the
        // evaluation. The script's "end" already unbinds it; the call after the evaluation covers
        // a text without one.
        bind_x(x);
        binbuf_eval(b, 0, nullptr, nullptr);
        unbind_x(x);
        object_free(b);
    }
    x->reading = 0;
    if (was) menubar_insertmenus(x);
}

// Writes the script to a temporary binbuf and turns that into text, without the "#N" line. An
// empty string is returned if any of the steps fails.
std::string script_text(t_menubarobj* x) {
    t_binbuf* b = binbuf_new();
    if (!b) return "";
    x->editing = 1;
    write_script(x, b, false);
    x->editing = 0;
    long size = 0;
    t_handle text = sysmem_newhandle(0);
    std::string out;
    if (text && binbuf_totext(b, text, &size) == 0 && *text) out.assign(*text, (size_t)size);
    if (text) sysmem_freehandle(text);
    object_free(b);
    return out;
}

void menubar_save(t_menubarobj* x, t_binbuf* b) {
    if (b) write_script(x, b, !x->editing);
}

// The patcher file keeps the script's text with the box.
void m_appendtodictionary(t_menubarobj* x, t_dictionary* d) {
    if (d) dictionary_appendstring(d, sym("script"), script_text(x).c_str());
}
// With no stored script the object stays as it is, and the present menus are not cleared.
void m_loadfromdictionary(t_menubarobj* x, t_dictionary* d) {
    const char* text = nullptr;
    if (d && dictionary_getstring(d, sym("script"), &text) == KEL_ERR_NONE && text) load_script(x, text);
}

// The editor function is a weak symbol, whose address is null in a build without it. A nonzero
// result or no text leaves the script alone. The returned text is freed here once it has been
// loaded.
void menubar_dblclick(t_menubarobj* x, t_object* view) {
    if (!jdialog_boxeditorwindow) return;
    std::string text = script_text(x);
    char* out = nullptr;
    if (jdialog_boxeditorwindow(&x->ob, view, "menubar script", text.c_str(), 0, &out) != 0 || !out) return;
    load_script(x, out);
    sysmem_freeptr(out);
}

// The title names the outlet when there is one, as in "File Menu Item Index Chosen"; an untitled
// record 4 reads "Menu 5 Item Index Chosen".
void m_assist(t_menubarobj* x, void*, long io, long index, char* s) {
    if (io == 1) {
        std::snprintf(s, 256, "1 Enables Menus, 0 Disables Menus");
        return;
    }
    t_symbol* title = index >= 0 && index < kMaxMenus ? x->st->menus[index].title : nullptr;
    if (title && title->s_name[0]) std::snprintf(s, 256, "%s Menu Item Index Chosen", title->s_name);
    else std::snprintf(s, 256, "Menu %ld Item Index Chosen", index + 1);
}

void* outlet_of(t_menubarobj* x, long index) {
    return index >= 0 && index < x->count ? x->st->menus[index].outlet : nullptr;
}

// Finds the object associated with the window the menu was used for, or null when there is no
// valid window or it has no "getassoc" method.
t_object* target_assoc() {
    t_object* w = jmenu_gettargetwind();
    return w && object_valid(w) && zgetfn(w, sym("getassoc")) ? (t_object*)object_method(w, sym("getassoc")) : nullptr;
}

void to_app(const char* sel) {
    if (t_object* app = (t_object*)sym("kel")->s_thing; app && object_valid(app)) object_method_typed(app, sym(sel), 0, nullptr, nullptr);
}

// Checks the state again, because a "0" may already have removed the bar between the choice and
// this call.
void menubar_restore_low(t_menubarobj* x, t_symbol*, short, t_atom*) {
    if (x->installed) menubar_stop(x);
}

} // namespace

// What the receiver hands to the shown object.
KEL_API void menubar_notify(t_object* o, t_symbol* what, t_atom_long n) {
    auto* x = (t_menubarobj*)o;
    if (!x || !what) return;
    if (what == sym("itemchosen")) {
        // An id that is not in the table belongs to no item of this object and is ignored.
        auto it = x->st->table.find(n);
        if (it == x->st->table.end()) return;
        MbItem* item = it->second;
        long index = item->menu;
        bool titled = index <= 3 || x->st->menus[index].titled;
        if (index <= kMaxMenus - 1 && titled)
            if (void* out = outlet_of(x, index)) outlet_int(out, item->number);
    } else if (what == sym("customabout")) {
        // The first outlet stands for the application menu, where the about item is reported as 1.
        if (void* out = outlet_of(x, 0)) outlet_int(out, 1);
    } else if (what == sym("customnew")) {
        if (x->newitem) outlet_int(outlet_of(x, kMenuFile), x->newitem);
        else to_app("newjpatcher");
    } else if (what == sym("customopen")) {
        if (x->open) outlet_int(outlet_of(x, kMenuFile), x->open);
        else to_app("jopen");
    } else if (what == sym("customsaveas") || what == sym("customsave")) {
        bool as = what == sym("customsaveas");
        // One script value covers two commands: with saveas at 4, Save As sends 4 and Save sends
        // 3. With 0 the request goes to the object of the target window instead.
        if (x->saveas) outlet_int(outlet_of(x, kMenuFile), as ? x->saveas : x->saveas - 1);
        else if (t_object* a = target_assoc()) object_method_typed(a, sym(as ? "windsaveas" : "windsave"), 0, nullptr, nullptr);
    } else if (what == sym("customclose")) {
        // The bar's Close closes the window it was chosen for, as the application's does.
        t_object* w = jmenu_gettargetwind();
        if (w && object_valid(w) && zgetfn(w, sym("close"))) object_method_typed(w, sym("close"), 0, nullptr, nullptr);
    } else if (what == sym("backtokel")) {
        // Stopping destroys the bar whose item is being handled right now, so it is put off until
        // this call has returned.
        defer_low(x, (method)menubar_restore_low, nullptr, 0, nullptr);
    } else if (what == sym("windowmenuindex")) {
        if (void* out = outlet_of(x, 3)) outlet_int(out, n);
    }
}

// Gives a model only if it really is the bar on screen; start_bar uses this to see whether a
// patcher's bar must be kept.
KEL_API t_jmmodel* menubar_shownbar(void) {
    t_menubarobj* x = s_receiver ? s_receiver->client : nullptr;
    return x && x->installed && x->st->model == jm_getbar() ? x->st->model : nullptr;
}

// Makes this the bar that menubar_stop will put back.
KEL_API void menubar_setapplicationbar(t_jmmodel* app) {
    if (!app) return;
    // The bar remembered before is replaced by the application's own; nothing shows it.
    if (s_remembered && s_remembered != app && s_remembered != jm_getbar()) jm_destroybar(s_remembered);
    s_remembered = app;
}

KEL_API long menubar_isinstalled(t_object* o) { return o && object_classname(o) == gensym("menubar") ? ((t_menubarobj*)o)->installed : 0; }

namespace {

// ---- the receiver ----

void receiver_named(t_mbreceiver* x, t_symbol* s, long ac, t_atom* av) {
    // Handles the fixed command names and passes the selector through; without an argument the
    // value is 0.
    if (x->client) menubar_notify(&x->client->ob, s, ac > 0 ? atom_getlong(av) : 0);
}
// Item commands arrive here under their unique names. The name is dropped, since the id in the
// first argument is enough to find the item.
void receiver_anything(t_mbreceiver* x, t_symbol*, long ac, t_atom* av) {
    if (x->client && ac > 0 && is_int(av)) menubar_notify(&x->client->ob, sym("itemchosen"), atom_getlong(av));
}

// Arguments are the number of menus and the flags. No arguments give 4 menus, 2 is raised to 4 and
// 100 is lowered to 64.
void* menubar_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_menubarobj*)object_alloc(s_menubar_class);
    if (!x) return nullptr;
    x->st = new State;
    long count = ac > 0 && is_int(av) ? (long)atom_getlong(av) : 4;
    x->count = std::clamp(count, 4L, kMaxMenus);
    x->flags = ac > 1 && is_int(av + 1) ? atom_getlong(av + 1) : 0;
    x->closeflag = 1;
    for (long i = 0; i < 4; ++i) {
        x->st->menus[i].titled = true;
        x->st->menus[i].title = sym(kTitles[i]);
    }
    x->st->menus[kMenuFile].scripted = x->st->menus[kMenuEdit].scripted = true;
    x->st->menus[kMenuFile].name = sym("customfile");
    x->st->menus[kMenuEdit].name = sym("customedit");
    x->st->menus[kMenuFile].modelname = sym("customfilemenu");
    x->st->menus[kMenuEdit].modelname = sym("customeditmenu");
    for (long i = 0; i < x->count; ++i) x->st->menus[i].scripted = true;
    // Outlets left to right are the menus in order; each new outlet goes to the left.
    for (long i = x->count - 1; i >= 0; --i) x->st->menus[i].outlet = intout(x);
    // The script lines that follow in the patcher's text are addressed to "#X", so it is taken as
    // soon as the object exists and released by "end".
    bind_x(x);
    return x;
}

// Pending deferred calls are purged first, since deferred_int and menubar_restore_low would
// otherwise run on a freed object. The state is deleted last, because each step before it still
// uses it.
void menubar_free(t_menubarobj* x) {
    defer_purge_target(&x->ob);
    if (x->installed) menubar_stop(x);
    attach_receiver(x, false);
    unbind_x(x);
    clear_menus(x);
    // A model can be left here when menubar_stop had no remembered bar to return to. It is
    // destroyed only if it is not the one on screen.
    if (x->st->model && x->st->model != jm_getbar()) jm_destroybar(x->st->model);
    if (x->st->bar) object_free(x->st->bar);
    delete x->st;
    x->st = nullptr;
}

} // namespace

// Registers the classes once; a later call returns at the first line.
KEL_API void menubar_initclass(void) {
    if (s_menubar_class) return;
    s_item_class = class_new("mbitem", nullptr, nullptr, sizeof(MbItem), nullptr, 0);
    class_register(sym("nobox"), s_item_class);

    t_class* r = class_new("mbreceiver", nullptr, nullptr, sizeof(t_mbreceiver), nullptr, 0);
    // These names get receiver_named, while other selectors fall to the "anything" method below.
    for (const char* n : {"customabout", "customnew", "customopen", "customclose", "customsaveas", "customsave",
                          "backtokel", "windowmenuindex"})
        class_addmethod(r, (method)receiver_named, n, A_GIMME, 0);
    class_addmethod(r, (method)receiver_anything, "anything", A_GIMME, 0);
    class_register(sym("nobox"), r);
    s_receiver_class = r;
    s_receiver = (t_mbreceiver*)object_alloc(r);
    if (s_receiver) {
        object_register(sym("nobox"), symbol_unique(), s_receiver);
        // This binding is what makes the receiver the target of the commands that add_command
        // creates.
        sym("menubar")->s_thing = (t_object*)s_receiver;
    }

    t_class* c = class_new("menubar", (method)menubar_new, (method)menubar_free, sizeof(t_menubarobj), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)m_int, "int", A_LONG, 0);
    class_addmethod(c, (method)m_about, "about", A_GIMME, 0);
    class_addmethod(c, (method)m_about, "apple", A_GIMME, 0);
    class_addmethod(c, (method)m_fileedit, "file", A_GIMME, 0);
    class_addmethod(c, (method)m_fileedit, "edit", A_GIMME, 0);
    class_addmethod(c, (method)m_menutitle, "menutitle", A_GIMME, 0);
    class_addmethod(c, (method)m_item, "item", A_GIMME, 0);
    class_addmethod(c, (method)m_append, "append", A_GIMME, 0);
    class_addmethod(c, (method)m_itemflag<jmenu_checkitem>, "checkitem", A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)m_itemflag<jmenu_markitem>, "markitem", A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)m_itemflag<jmenu_enableitem>, "enableitem", A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)m_end, "end", 0);
    class_addmethod(c, (method)m_open, "open", A_LONG, 0);
    class_addmethod(c, (method)m_newitem, "newitem", A_LONG, 0);
    class_addmethod(c, (method)m_saveas, "saveas", A_LONG, 0);
    class_addmethod(c, (method)m_closeitem, "closeitem", 0);
    class_addmethod(c, (method)menubar_save, "save", A_CANT, 0);
    class_addmethod(c, (method)m_appendtodictionary, "appendtodictionary", A_CANT, 0);
    class_addmethod(c, (method)m_loadfromdictionary, "loadfromdictionary", A_CANT, 0);
    class_addmethod(c, (method)menubar_dblclick, "dblclick", A_CANT, 0);
    class_addmethod(c, (method)m_assist, "assist", A_CANT, 0);
    class_register(sym("box"), c);
    s_menubar_class = c;
}

// On success returns 0 and a new block from sysmem_newptr, which the caller has to free. On
// failure returns -1.
KEL_API long menubar_scripttext(t_object* o, char** out) {
    if (!o || !out || object_classname(o) != gensym("menubar")) return -1;
    std::string s = script_text((t_menubarobj*)o);
    *out = (char*)sysmem_newptr((long)s.size() + 1);
    if (!*out) return -1;
    std::memcpy(*out, s.c_str(), s.size() + 1);
    return 0;
}

KEL_API void menubar_loadscript(t_object* o, const char* text) {
    if (o && text && object_classname(o) == gensym("menubar")) load_script((t_menubarobj*)o, text);
}

// Read by menubar_insertmenus, so a change shows when a bar is next built.
void menubar_setnostatusitem(long on) { s_nostatusitem = on ? 1 : 0; }
