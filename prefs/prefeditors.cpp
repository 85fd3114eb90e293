// Preference editors: the patchers of a folder named "preference-editors" on the
// search path, listed as menu items ("Name...") and opened from them.
#include "prefs/kel_prefs.h"
#include "prefs/prefs_impl.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "patcher/kel_fileload.h"

// The menu layer fills a menu with the items once it exists.
extern "C" __attribute__((weak)) void jmenu_enumerate_additem(t_object* menucomponent, t_object* menu, const char* text,
                                                              long command);

namespace {

struct Item {
    std::string text;   // the file name without its suffix, and "..."
    std::string file;
};
bool s_looked = false;
short s_folder = 0;
std::vector<Item> s_items;   // menu command n is item n - 1

std::string without_suffix(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace

namespace kelprefs {
const char* prefeditors_file(long command) {
    return command >= 1 && command <= (long)s_items.size() ? s_items[(size_t)command - 1].file.c_str() : nullptr;
}
void reset_prefeditors_for_testing() {
    s_looked = false;
    s_folder = 0;
    s_items.clear();
}
} // namespace kelprefs

KEL_API long prefeditors_enumerate(t_object* menucomponent, t_object* menu) {
    if (!s_looked) {
        s_looked = true;
        // Looked up once: a folder added later is seen at the next start.
        if (path_sysnameinpath("preference-editors", &s_folder) != 0) s_folder = 0;
    }
    if (!s_folder) return 0;
    s_items.clear();
    t_fourcc types[16];
    short ntypes = 0;
    typelist_make(types, 1, &ntypes);
    std::vector<Item> found;
    if (t_folderstate* f = path_openfolder(s_folder)) {
        char name[MAX_PATH_CHARS];
        t_fourcc type = 0;
        while (path_foldernextfile(f, &type, name, 0)) {
            if (std::strstr(name, "Audio Status")) continue;
            if (!typelist_included(type, types, ntypes)) continue;
            found.push_back(Item{without_suffix(name) + "...", name});
        }
        path_closefolder(f);
    }
    std::sort(found.begin(), found.end(), [](const Item& a, const Item& b) { return a.text < b.text; });
    s_items = std::move(found);
    if (jmenu_enumerate_additem)
        for (size_t i = 0; i < s_items.size(); ++i)
            jmenu_enumerate_additem(menucomponent, menu, s_items[i].text.c_str(), (long)i + 1);
    return (long)s_items.size();
}


KEL_API void prefeditors_fromcmd(long command) {
    post("prefeditors_fromcmd cmd %lx", command);
    const char* file = kelprefs::prefeditors_file(command);
    // Opened once: an editor already open comes to the front.
    if (file && s_folder) onecopy_fileload(file, s_folder);
}
