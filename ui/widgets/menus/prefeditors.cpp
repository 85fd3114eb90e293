// Preference editors (see kel_prefeditors.h).
#include "ui/widgets/menus/kel_prefeditors.h"

#include <cstring>
#include <vector>

#include "data/hashtab.h"
#include "files/kel_path.h"
#include "patcher/kel_fileload.h"
#include "ui/widgets/interface/kel_interface.h"

namespace {

bool s_looked = false;
short s_folder = 0;
t_hashtab* s_records = nullptr;   // menu item id -> its file, replaced at each fill
std::vector<t_atom_long> s_order;   // the items' ids in menu order

long leave_out_audio_status(t_fourcc, const char* name, short) { return std::strstr(name, "Audio Status") ? 1 : 0; }

} // namespace

namespace kelui {
const char* prefeditors_file(long command) {
    t_symbol* name = nullptr;
    return jmenu_enumerate_getfile(s_records, command, nullptr, &name, nullptr, nullptr) == 0 && name ? name->s_name
                                                                                                     : nullptr;
}
void reset_prefeditors_for_testing() {
    s_looked = false;
    s_folder = 0;
    if (s_records) object_free(s_records);
    s_records = nullptr;
    s_order.clear();
}
} // namespace kelui

// The menu is filled by the menu layer, which records each item's file.
KEL_API long prefeditors_enumerate(t_object* menucomponent, t_object* menu) {
    if (!s_looked) {
        s_looked = true;
        // Looked up once: a folder added later is seen at the next start.
        if (path_sysnameinpath("preference-editors", &s_folder) != 0) s_folder = 0;
    }
    if (!s_folder || !menucomponent || !menu) return 0;
    if (s_records) object_free(s_records);
    s_records = hashtab_new(0);
    // Names without their suffix and with "...", patcher kinds only.
    auto* m = (t_jmenu*)menucomponent;
    jmenu_enumerate_path(m, (t_jcommand*)menu, s_folder, 2 | 4, leave_out_audio_status, 1, s_records, "prefeditors");
    s_order.clear();
    for (long i = 0; m->items && i < (long)linklist_getsize(m->items); ++i) {
        auto* it = (t_jmenuitem*)linklist_getindex(m->items, i);
        if (it && jmenu_enumerate_getfile(s_records, it->id, nullptr, nullptr, nullptr, nullptr) == 0)
            s_order.push_back(it->id);
    }
    return (long)s_order.size();
}

KEL_API long prefeditors_command(long index) {
    return index >= 1 && index <= (long)s_order.size() ? (long)s_order[(size_t)index - 1] : 0;
}

KEL_API void prefeditors_fromcmd(long command) {
    post("prefeditors_fromcmd cmd %lx", command);
    t_symbol* name = nullptr;
    short path = 0;
    // Opened once: an editor already open comes to the front.
    if (jmenu_enumerate_getfile(s_records, command, nullptr, &name, &path, nullptr) == 0 && name)
        onecopy_fileload(name->s_name, path);
}
