// The patcher interface as the application assembles it: the patcher's hooks answered
// by the floors built on it, and the classes those floors register along with the
// patcher's own, in the order the application's start-up registers them. The patcher
// registers only its own classes (jpatcher_api_init, jbox_toolkit_initclasses) and knows
// nothing of the floors above it; which of them come with it, and in what order, is the
// application's. Test programs that want the patcher interface as the application sets
// it up call these too.
#ifndef KEL_PATCHERCLASSES_H
#define KEL_PATCHERCLASSES_H

#include "browser/kel_categories.h"
#include "browser/kel_collection.h"
#include "browser/kel_keldb.h"
#include "browser/kel_prototypes.h"
#include "browser/kel_search.h"
#include "browser/kel_snippet.h"
#include "console/kel_tapwindow.h"
#include "console/kel_wiretap.h"
#include "kernel/kel_class_lazy.h"
#include "media/dsp/kel_dsp.h"
#include "objects/kel_objects.h"
#include "objects/kel_textboxes.h"
#include "params/kel_param_map.h"
#include "params/kel_param_menu.h"
#include "params/kel_params.h"
#include "params/kel_preset.h"
#include "params/kel_snapshot.h"
#include "params/params_impl.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_patcher_hooks.h"
#include "projects/kel_archives.h"
#include "projects/kel_dependencylist.h"
#include "projects/kel_project.h"
#include "ui/inspector/kel_attrui.h"
#include "ui/inspector/kel_inspector.h"
#include "ui/widgets/dataview/kel_datatree.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "ui/widgets/dataview/kel_indexmap.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

// What the patcher asks of the floors built on it (patcher/kel_patcher_hooks.h). The
// hooks of the toolkit's windows and pointer are filled by their own files when linked in.
inline void kel_patcherhooks_init(void) {
    t_patcher_hooks* h = patcher_hooks();
    // The interface's language and colours. A translated format is taken only when it
    // converts what the format does: the patcher fills it with its own arguments.
    h->translated_format = [](const char* format) -> const char* {
        const char* t = str_tr(format);
        return t && translation_formats_match(format, t) ? t : format;
    };
    h->interface_color = jcolor_getcolor;
    // The menus' labels and the window in front.
    h->command_label = [](t_symbol* command) -> t_symbol* {
        t_jcommand* c = command ? jcommand_lookup(command) : nullptr;
        return c ? c->label : nullptr;
    };
    h->menu_label = [](t_symbol* menu) -> t_symbol* {
        t_jmenu* m = menu ? jmenu_lookup(menu) : nullptr;
        return m ? m->label : nullptr;
    };
    h->front_window = interface_gettopwindow;
    // The named defaults.
    h->defaults_object = defaults_getinstance;
    h->defaults_patcher_notify = defaults_patcher_notify;
    h->defaults_overridden_prototype = defaults_patcher_overriddenprototype;
    h->defaults_holds_default = defaults_comparevalue;
    h->defaults_holds_color = defaults_comparecolor;
    h->defaults_has_named = [](t_symbol* classname, t_symbol* attrname) -> long {
        return defaults_class_attr_get(defaults_getinstance(), classname, attrname) != nullptr;
    };
    h->defaults_value = defaults_attr_getvalueof;
    // Watchpoints on cords.
    h->watchpoint_new = [](void* outlet, t_object* sender, t_object* receiving, void* receiver, t_object* patcher,
                           t_object* cord, long number, long kind) -> t_object* {
        return (t_object*)wiretap_new(outlet, sender, receiving, receiver, patcher, cord, number, kind);
    };
    h->watchpoint_remove = [](t_object* w) { wiretap_remove((t_wiretap*)w); };
    h->watchpoint_setflags = [](t_object* w, long flags) { wiretap_setflags((t_wiretap*)w, flags); };
    h->watchpoint_flags = [](t_object* w) { return wiretap_get_flags((t_wiretap*)w); };
    h->watchpoint_id = [](t_object* w) { return wiretap_get_id((t_wiretap*)w); };
    // pvars, and the signal chain.
    h->pvar_name_set = [](t_object* pvar, t_symbol* name) { pvar_connectsym(pvar, name); };
    h->pvar_name_unset = [](t_object* pvar, t_symbol* name) { pvar_disconnectsym(pvar, name); };
    h->signal_graph_changed = dsp_graphchanged;
    // Parameters, their map and the snapshots.
    h->parameter_hub = parameter_get_hub_for_patcher;
    h->parameter_hub_of = object_parameter_get_hub;
    h->parameter_named = object_parameter_get_param_object;
    h->parameter_menu_items = [](t_object* x, long* count, t_symbol** items, t_symbol** shortcuts, char* flags) -> long {
        return object_parameter_getcontextmenuitems(x, count, items, shortcuts, flags);
    };
    h->parameter_menu_action = [](t_object* x, long index) -> long { return object_parameter_contextaction(x, index); };
    h->parameter_map = parameter_map_frompatcher;
    h->parameter_map_save = parameter_map_appendtodictionary;
    h->parameter_map_load = parameter_map_fromdictionary_direct;
    h->parameter_map_create = parameter_map_docreate_direct;
    h->parameter_map_delete = parameter_map_dodelete_direct;
    h->parameter_map_update = parameter_map_doupdate_direct;
    h->snapshots_new = [](t_object* client, t_symbol* name, t_symbol* origin, long typecount, t_symbol** types,
                          t_dictionary* saved, char autosavedefault) -> t_object* {
        return (t_object*)snapshotlist_setup(client, name, origin, typecount, types, saved, autosavedefault);
    };
    h->snapshots_of = [](t_object* client) { return (t_object*)snapshotlist_get(client); };
    h->snapshots_delete_all = [](t_object* list) { snapshotlist_deleteallsnapshots((t_snapshotlist*)list); };
    h->snapshots_devalidate = [](t_object* list) { snapshotlist_devalidate_snapshot((t_snapshotlist*)list); };
    h->snapshots_initial_restore = [](t_object* list) { return snapshotlist_initial_restore((t_snapshotlist*)list); };
    h->snapshots_save = [](t_object* list, t_dictionary* d) { snapshotlist_appendtodictionary((t_snapshotlist*)list, d); };
    // Projects, packages and the patcher's computed dependencies.
    h->project_load = [](const char* name, short folder) { return (t_object*)project_load(name, folder); };
    h->project_unpack = [](const char* name, short folder) { return (t_object*)project_unpack(name, folder); };
    h->project_open_patcher = [](t_object* project, const char* name, long visible) {
        return project_open_patcher((t_project*)project, name, visible);
    };
    h->package_dropped = packages_dropload;
    h->project_from_document = [](t_object* patcher, t_dictionary* saved) {
        return (t_object*)project_newfrompatcherdictionary(patcher, saved);
    };
    h->project_for_device = [](t_symbol* name, t_object* patcher) {
        return (t_object*)project_newfromdevicepatcher(name, patcher);
    };
    h->project_name = [](t_object* project) { return ((t_project*)project)->name; };
    h->project_release_patcher = [](t_object* project, t_object* patcher) {
        project_release_patcher((t_project*)project, patcher);
    };
    h->project_set_pluginvol = [](t_object* project, short vol) { ((t_project*)project)->pluginvol = vol; };
    h->project_adopt_folder = [](t_object* project) { project_adopt_folder((t_project*)project); };
    h->dependencies_of = jpatcher_getdependencylist;
    h->dependencies_forget = jpatcher_cleardependencylist;
    h->dependencies_dump = jpatcher_dumpdependencylist;
    h->dependencies_build_collective = jpatcher_builddependencycollective;
    h->dependencies_save_cache = jpatcher_doappenddependencycachetodictionary;
    // The browser: prototypes, templates, snippets and the file database.
    h->prototype_exists = [](t_symbol* classname, t_symbol* name) -> long {
        return prototype_getnamed(classname, name) != nullptr;
    };
    h->prototype_dictionary = prototype_getdictionary;
    h->template_load = templates_load;
    h->template_default = templates_loaddefault;
    h->template_apply = templates_applyattributes;
    h->snippet_info = jpatcher_getsnippetinfo;
    h->snippet_dbid = snippet_file_to_dbid;
    h->snippet_wants_drag = jpatcher_wantsdrag_snippet;
    h->snippet_drop = jpatcher_snippet_drop;
    h->url_wants_drag = jpatcher_wantsdrag_url;
    h->url_drop = jpatcher_drag_url;
    h->database_search = keldb_search;
    h->database_search_any = keldb_search_or;
}

// The patcher interface without the toolkit.
inline void kel_patcherclasses_init(void) {
    static bool done = false;
    if (done) return;
    done = true;
    kel_patcherhooks_init();
    // First, so that the named defaults see every class registered from here on.
    defaults_init();
    // The watchpoints' classes and window are made with the first watchpoint or look-up;
    // the debugger's hooks, the window's preference and its command are known now.
    wiretap_installhooks();
    class_lazy_record("nobox", {"wiretap", "history", "tapdisplay", "tapcontroller"}, wiretap_initclass);
    class_lazy_record("box", {"tapviewer"}, wiretap_initclass);
    jpatcher_api_init();
    // The message and comment boxes are made the first time a patcher or a listing names them.
    class_lazy_record("box", {"message"}, jmessage_initclass);
    class_lazy_record("box", {"comment"}, jcomment_initclass);
    // The cell grid box and the tree and its test box, made at their first naming (the
    // tree's own constructors make its classes); the table test box, which paints, comes
    // with the patcher interface.
    class_lazy_record("box", {"fcb"}, fcb_initclass);
    class_lazy_record("nobox", {"jdatatreeitem", "jdatatree"}, jdatatree_initclass);
    class_lazy_record("box", {"jdatatreetest"}, jdatatree_initclass);
    indexmap_initclass();
    jdataview_initclass();
    unibrowser_search_initclass();
    collection_initclass();
    // The browser's category owners are made at its first look-up or by name; the options
    // they add to the preferences are known before the preferences are read.
    browsercategories_defineprefs();
    class_lazy_record("nobox",
                      {"objects_categoryowner", "audio_categoryowner", "video_categoryowner", "image_categoryowner",
                       "snippet_categoryowner", "glowen_categoryowner", "zelk_categoryowner", "collections_categoryowner",
                       "plugin_categoryowner", "vormdsp_categoryowner", "vormplk_categoryowner",
                       "vormop_dsp_categoryowner", "vormop_plk_categoryowner"},
                      browsercategories_initclass);
    class_lazy_record("box", {"bbbang"}, browsercategories_initclass);
    browsermodel_initclass();
    querykind_initclass();
    dictionaryview_initclass();
    // The inspector and its windows are made the first time one is asked for; its
    // preferences are known now.
    jinspector_initprefs();
    class_lazy_record("box", {"inspector"}, jinspector_initclass);
    class_lazy_record("nobox", {"symobj", "inspectorcontroller", "singleinspector"}, jinspector_initclass);
    class_lazy_record("box", {"attrui"}, attrui_initclass);
    class_lazy_record("box", {"preset"}, jpreset_initclass);
    jpreset_addfileformat();
    // The parameter map's registry, its window and its sources are made at their first use.
    class_lazy_record("nobox",
                      {"_parameter_map", "parameter_map_source", "parameter_map_global", "parameter_map_window",
                       "parameter_map_source_midi", "parameter_map_source_key", "parameter_map_midievent_outgoing"},
                      parameter_map_init);
    class_lazy_record("box", {"mappings", "parameter_map_windata"}, parameter_map_init);
}

#endif
