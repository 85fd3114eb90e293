// Tables shared by the interface definition, commands and colours.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ui/widgets/interface/kel_interface.h"

namespace kelui {

// Registers the record classes once (jmenu_init calls it).
void register_classes();
t_class* class_of(const char* name);

// Tables by name.
void store_menu(t_jmenu* m);
// Enumerating commands of a menu, each with the number of items before it (the
// circular box menu lays them out among the items).
const std::vector<std::pair<long, t_jcommand*>>* menu_enumerations(t_jmenu* m);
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

} // namespace kelui
