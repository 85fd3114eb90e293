// What the project's own files share.
#pragma once

#include "projects/kel_project.h"

#include <string>
#include <vector>

namespace kelproject {

struct ProjectImpl {
    std::vector<t_projectitem*> items[PROJECT_NUMCATEGORIES];
    std::vector<t_projectsearchpath*> entries;
    // The folders "getsearchpath" answers, kept until an item, an entry or a watched
    // folder changes: the path code asks at every lookup while the project is current.
    std::vector<short> gathered;
    bool gathered_valid = false;
};

inline ProjectImpl* impl(t_project* x) { return static_cast<ProjectImpl*>(x->impl); }
inline t_symbol* sym(const char* s) { return gensym(s); }

t_class* project_class();
void project_post_change(t_project* x);   // a view refresh and a write of the file later
std::string folder_posix(short folder);   // "" when it has none
short folder_of_posix(const std::string& posix);
// The subfolders of a folder that the filter lets through, in folder order.
std::vector<std::pair<short, std::string>> filtered_subfolders(short folder);
void items_free_all(t_project* x);
void searchpath_free_entries(t_project* x);
void project_folder_recompute(t_project* x);
void project_install_hooks();
// The kinds a category takes (empty: any) and refuses; false for no such category.
bool category_kinds(long index, const std::vector<t_symbol*>** accepted, const std::vector<t_symbol*>** refused);
// The project window's side: its commands, the first view's notifications, the file chooser.
void project_window_addcommands(t_class* c);
bool project_view_notify(t_project* x, t_symbol* msg, void* sender, void* data);
long cmd_addexistingfile_impl(t_project* x);

} // namespace kelproject
