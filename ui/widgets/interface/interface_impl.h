// Tables shared by the interface definition, commands and colours.
#pragma once

#include <string>

#include "ui/widgets/interface/kel_interface.h"

namespace kelui {

// Registers the record classes once (jmenu_init calls it).
void register_classes();
t_class* class_of(const char* name);

// Reads the interface definition and themes a headless start-up left for their first use;
// every table of the interface asks it first.
void ensure_definition();
// Runs fn now, or right after that reading when it still waits.
void when_definition_read(void (*fn)());

// Tables by name.
void store_menu(t_jmenu* m);
void store_menubar(t_jmenubar* b);
void store_control(t_jcontrol* c);
void store_toolbar(t_jtoolbar* t);
void store_toolbargroup(t_jtoolbargroup* g);
void store_commandgroup(t_jcommandgroup* g);

// A symbol read from a dictionary: the empty symbol when absent or of another type.
t_symbol* dict_sym(t_dictionary* d, const char* key);
bool dict_has_sym(t_dictionary* d, const char* key);
// Text of a string or symbol entry, or nullptr.
const char* dict_text(t_dictionary* d, const char* key);

t_symbol* sym_empty();

// Menus and items (the menu model): the table entries and id maps they keep.
void drop_menu(t_jmenu* m);                 // out of the menu table (when it is there)
void forget_menu_everywhere(t_jmenu* m);    // out of every command's menu lists
t_jmenuitem* shared_separator();
void map_item(t_jmenuitem* it);             // it->id to the item and its command
void unmap_item(t_jmenuitem* it);
void sync_item(t_jmenuitem* it);
void set_targetwind(t_object* wind);        // the window a pop-up or a choice runs for           // the item's state into its native item

// Class routines of the menu model.
void menu_freemethod(t_jmenu* m);
void* menu_updatemethod(t_jmenu* m, t_object* owner);
void* menu_addenummethod(t_jmenu* m, t_jcommand* c, const char* text);
void menuitem_freemethod(t_jmenuitem* it);
void* menuitem_notify(t_jmenuitem* it, t_symbol* s, t_symbol* msg, void* sender, void* data);
long menuproxy_size();
void* menuproxy_enumerate(t_object* x, t_jmenu* m, t_jcommand* c);
void* menuproxy_invoke(t_object* x, t_symbol* s, long ac, t_atom* av);
long pathwatcher_size();
void pathwatcher_freemethod(t_object* x);
void* pathwatcher_filechanged(t_object* x);
long jenum_size();

// The application object's menu handlers, added to its class.
void link_handlers(t_class* c);
// The Debug menu's handlers, and its enabling: -2 for a command that is not the debugger's.
void link_debug_handlers(t_class* c);
long debug_updatecommand(t_symbol* name);

} // namespace kelui
