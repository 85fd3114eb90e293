// Native menu records ("_jm") and the menu-bar model: the bar's menus, the application
// menu, the command ids the bar carries and their key presses. The toolkit side shows
// them through the hooks it installs.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "ui/widgets/interface/interface_impl.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_nativemenu.h"

struct _jmmodel {
    std::vector<t_atom_long> commands;   // no duplicates
    t_jm* bar[JM_MAXBARMENUS] = {};
    long nbar = 0;
    t_jm* appmenu = nullptr;
    t_jm* currentitem = nullptr;
    std::unordered_map<t_atom_long, t_jmkey> keys;
    void* peer = nullptr;
};

namespace {

t_class* g_jm_class = nullptr;
t_jmmodel* g_current = nullptr;
t_jmmodel* g_shown = nullptr;
long g_updating = 0;
t_jm_toolkit_hooks g_hooks = {};

void jm_freemethod(t_jm* m) {
    if (m->items) object_free(m->items);
    m->items = nullptr;
}

t_jm* make(const char* text) {
    jm_initclass();
    auto* m = (t_jm*)object_alloc(g_jm_class);
    if (!m) return nullptr;
    m->items = linklist_new();   // owns its items
    m->text = gensym(text ? text : "");
    m->enabled = 1;
    return m;
}

t_jmmodel* ensure_model() {
    if (!g_current) {
        g_current = new t_jmmodel;
        if (g_hooks.create) g_current->peer = g_hooks.create(g_current);
    }
    return g_current;
}

void add_commands(t_jmmodel* model, t_jm* menu, int depth) {
    if (!menu || !menu->items || depth > 64) return;   // a submenu that holds itself ends here
    long n = (long)linklist_getsize(menu->items);
    for (long i = 0; i < n; ++i) {
        auto* it = (t_jm*)linklist_getindex(menu->items, i);
        if (!it) continue;
        if (it->cmdid) {
            if (std::find(model->commands.begin(), model->commands.end(), it->cmdid) == model->commands.end())
                model->commands.push_back(it->cmdid);
        } else if (it->submenu) {
            add_commands(model, it->submenu, depth + 1);
        }
    }
}

void copy_text(t_symbol* s, char* buf, long size) {
    if (!buf || size <= 0) return;
    std::snprintf(buf, (size_t)size, "%s", s ? s->s_name : "");
}

} // namespace

KEL_API void jm_initclass(void) {
    if (g_jm_class) return;
    g_jm_class = class_new("_jm", nullptr, (method)jm_freemethod, sizeof(t_jm), nullptr, 0);
    class_register(gensym("nobox"), g_jm_class);
}

KEL_API t_jm* jm_new(long, const char* text) {
    ensure_model();
    return make(text);
}

KEL_API void jm_free(t_jm* m) {
    if (m) jm_freemethod(m);
}

KEL_API t_jm* jm_appenditem(t_jm* m, const char* text) {
    if (!m || !m->items) return nullptr;
    t_jm* it = make(text);
    if (it) linklist_append(m->items, it);
    return it;
}

KEL_API t_jm* jm_appendseparator(t_jm* m) {
    t_jm* it = jm_appenditem(m, "");
    if (it) it->separator = 1;
    return it;
}

KEL_API long jm_itemcount(t_jm* m) { return m && m->items ? (long)linklist_getsize(m->items) : 0; }

KEL_API t_jm* jm_item(t_jm* m, long position) {
    if (!m || !m->items || position < 1) return nullptr;
    return (t_jm*)linklist_getindex(m->items, position - 1);
}

KEL_API void jm_deleteallitems(t_jm* m) {
    if (m && m->items) linklist_clear(m->items);
}

KEL_API void jm_deleteitem(t_jm* m, long position) {
    if (jm_item(m, position)) linklist_deleteindex(m->items, position - 1);
}

KEL_API void jm_setitem(t_jm* m, long position, long flag) {
    if (t_jm* it = jm_item(m, position)) it->enabled = flag ? 1 : 0;
}
KEL_API void jm_checkitem(t_jm* m, long position, long flag) {
    if (t_jm* it = jm_item(m, position)) it->checked = flag ? 1 : 0;
}
KEL_API void jm_setheader(t_jm* m, long position, long flag) {
    if (t_jm* it = jm_item(m, position)) it->header = flag ? 1 : 0;
}
KEL_API void jm_settext(t_jm* m, long position, const char* text) {
    if (t_jm* it = jm_item(m, position)) it->text = gensym(text ? text : "");
}
KEL_API void jm_gettext(t_jm* m, long position, char* buf, long size) {
    if (t_jm* it = jm_item(m, position)) copy_text(it->text, buf, size);
}
KEL_API void jm_gettitle(t_jm* m, char* buf, long size) {
    if (m) copy_text(m->text, buf, size);
}
KEL_API t_atom_long jm_getid(t_jm* m) { return m ? m->cmdid : 0; }
KEL_API void jm_setcmdid(t_jm* m, long position, t_atom_long id) {
    if (t_jm* it = jm_item(m, position)) it->cmdid = id;
}
KEL_API short jm_getcheck(t_jm* m, long position, short* out) {
    t_jm* it = jm_item(m, position);
    short v = it ? (short)it->checked : 0;
    if (out) *out = v;
    return v;
}
KEL_API void jm_assignsubmenu(t_jm* m, long position, t_jm* submenu) {
    if (t_jm* it = jm_item(m, position)) it->submenu = submenu;
}
KEL_API void jm_setreference(t_jm* m, void* ref) {
    if (m) m->reference = ref;
}
KEL_API void* jm_getreference(t_jm* m) { return m ? m->reference : nullptr; }
KEL_API long jm_gethelp(void) { return -1; }
KEL_API void jm_copyitems(void) {}

KEL_API void jm_insertmenu(t_jm* m, long position) {
    if (!m || position == -1) return;
    t_jmmodel* model = ensure_model();
    if (m->text && !std::strcmp(m->text->s_name, "<apple>")) {
        model->appmenu = m;
    } else {
        for (long i = 0; i < model->nbar; ++i)
            if (model->bar[i] == m) return;
        if (model->nbar >= JM_MAXBARMENUS) {
            error("menu bar: no room for the menu %s (%d menus at most)", m->text ? m->text->s_name : "",
                  (int)JM_MAXBARMENUS);
            return;
        }
        model->bar[model->nbar++] = m;
    }
    add_commands(model, m, 0);
}

KEL_API void jm_setbar(t_jmmodel* model) {
    kelui::ensure_definition();
    if (g_current && g_current != model && g_shown == g_current) {
        g_shown = nullptr;
        if (g_hooks.show) g_hooks.show(nullptr);
    }
    if (model) {
        g_shown = model;
        if (g_hooks.show) g_hooks.show(model);
    }
    if (jmenu_gettargetwind()) cpost("inprocess!\n");   // a menu command is being carried out
    g_current = model;
}

// The application's bar is built when the interface definition is read.
KEL_API t_jmmodel* jm_getbar(void) {
    kelui::ensure_definition();
    return g_shown ? g_shown : g_current;
}
KEL_API t_jmmodel* jm_currentmodel(void) {
    kelui::ensure_definition();
    return g_current;
}

KEL_API void jm_destroybar(t_jmmodel* model) {
    if (!model) return;
    if (g_shown == model) {
        g_shown = nullptr;
        if (g_hooks.show) g_hooks.show(nullptr);
    }
    if (g_hooks.destroy) g_hooks.destroy(model, model->peer);
    if (g_current == model) g_current = nullptr;
    delete model;
}

KEL_API void jm_delete(t_jm* m) {
    if (m) object_free(m);
}

KEL_API void jm_shutdown(void) {
    if (g_current) jm_destroybar(g_current);
}

// The first definition for a command id stays; letters are kept lower-cased.
static void defineKeyPress(t_jmmodel* model, t_atom_long cmdid, long kind, long key, long modifiers, long fnum) {
    if (model->keys.count(cmdid)) return;
    t_jmkey k{kind, key, modifiers & 7};
    if (kind == 2) {
        k.key = fnum;
    } else if (key > 127 ? std::iswalpha((wint_t)key) : std::isalpha((int)key)) {
        k.key = key > 127 ? (long)std::towlower((wint_t)key) : std::tolower((int)key);
    }
    model->keys[cmdid] = k;
}

KEL_API void jm_setshortcut(long, t_atom_long cmdid, long kind, long key, long modifiers, long fnum) {
    if (g_current) defineKeyPress(g_current, cmdid, kind, key, modifiers, fnum);
}

KEL_API long jm_popup(t_jm* m, void* view, long x, long y, long wantcmdid) {
    if (!m) return 0;
    // The application object refreshes the menu for the front window first.
    if (t_object* kel = (t_object*)gensym("kel")->s_thing)
        if (object_valid(kel) && zgetfn(kel, gensym("updatemenu"))) object_method(kel, gensym("updatemenu"), m);
    if (!g_hooks.popup) return 0;
    return g_hooks.popup(m, view, x, y, wantcmdid);
}

KEL_API void jm_update(void) {
    if (g_current && !g_updating && g_hooks.update) g_hooks.update(g_current);
}

KEL_API void* jm_getcommandmanager(void) {
    if (!g_current || g_updating || !g_hooks.commandmanager) return nullptr;
    return g_hooks.commandmanager(g_current);
}

KEL_API long jm_updating(void) { return g_updating; }
KEL_API long jm_setupdating(long flag) {
    long was = g_updating;
    g_updating = flag;
    return was;
}

KEL_API long jm_model_barcount(t_jmmodel* model) { return model ? model->nbar : 0; }
KEL_API t_jm* jm_model_barmenu(t_jmmodel* model, long index) {
    return model && index >= 0 && index < model->nbar ? model->bar[index] : nullptr;
}
KEL_API t_jm* jm_model_appmenu(t_jmmodel* model) { return model ? model->appmenu : nullptr; }
KEL_API long jm_model_hascommand(t_jmmodel* model, t_atom_long cmdid) {
    return model && std::find(model->commands.begin(), model->commands.end(), cmdid) != model->commands.end();
}
KEL_API long jm_model_commandcount(t_jmmodel* model) { return model ? (long)model->commands.size() : 0; }
KEL_API long jm_model_getkey(t_jmmodel* model, t_atom_long cmdid, t_jmkey* out) {
    if (!model) return 0;
    auto it = model->keys.find(cmdid);
    if (it == model->keys.end()) return 0;
    if (out) *out = it->second;
    return 1;
}
KEL_API t_atom_long jm_model_findkey(t_jmmodel* model, const t_jmkey* key) {
    if (!model || !key) return 0;
    t_atom_long best = 0;
    for (const auto& [id, k] : model->keys)
        if (k.kind == key->kind && k.key == key->key && k.modifiers == key->modifiers && (!best || id < best)) best = id;
    return best;
}
KEL_API void jm_model_setcurrentitem(t_jmmodel* model, t_jm* item) {
    if (model) model->currentitem = item;
}
KEL_API t_jm* jm_model_currentitem(t_jmmodel* model) { return model ? model->currentitem : nullptr; }

KEL_API void jm_settoolkithooks(const t_jm_toolkit_hooks* hooks) {
    g_hooks = hooks ? *hooks : t_jm_toolkit_hooks{};
    if (g_current && g_hooks.create && !g_current->peer) g_current->peer = g_hooks.create(g_current);
}
KEL_API void* jm_model_peer(t_jmmodel* model) { return model ? model->peer : nullptr; }
