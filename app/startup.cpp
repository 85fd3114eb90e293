// The two start-up stages and shut-down, as one table of steps. A step that names a
// function of a subsystem not in this build refers to it weakly: its address is null,
// the step is reported as waiting and skipped, and it runs as soon as that subsystem
// is linked in.
#include "app/kel_app.h"
#include "files/kel_files_hooks.h"
#include "prefs/kel_prefs.h"
#include "app/kel_patcherclasses.h"
#include "app/kel_patcherclasses_juce.h"
#include "patcher/kel_workspace.h"
#include "browser/kel_browser.h"
#include "media/dsp/kel_dsp.h"
#include "projects/kel_projects_hooks.h"
#include "ui/widgets/interface/kel_ui_hooks.h"
#include "sched/kel_qelem.h"

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define KEL_WEAK __attribute__((weak))

extern "C" {
// Kernel, data, scheduler, files and patcher functions the steps call.
KEL_WEAK void path_getappfileref(void);
KEL_WEAK void translation_getpreferredlanguage(char** code, char** name);
KEL_WEAK void jipcwrapper_initclass(void);
KEL_WEAK void colorpanel_initclass(void);
KEL_WEAK void svgcolor_initclass(void);
KEL_WEAK void filldemo_initclass(void);
KEL_WEAK void coloreditor_initclass(void);
KEL_WEAK void machoglue_init(void);
KEL_WEAK void machoglue_close(void);
KEL_WEAK void sysinfo_acquire(void);
KEL_WEAK void systhread_init(void);
KEL_WEAK void mess_init(void);
KEL_WEAK void utils_init(void);
KEL_WEAK void defer_init(void);
KEL_WEAK void sched_hooks_install(void);
KEL_WEAK void files_install_hooks(void);
KEL_WEAK void obex_init(void);
KEL_WEAK void charset_init(void);
KEL_WEAK void filepreferences_initclass(void);
KEL_WEAK void filepreferences_installhooks(void);
KEL_WEAK void workspace_initclass(void);
KEL_WEAK void jsonreader_initclass(void);
KEL_WEAK void jsonwriter_initclass(void);
KEL_WEAK void msg_stack_init(void);
KEL_WEAK void obj2_init(void);
KEL_WEAK void parameter_init(void);
KEL_WEAK void sysinfo_getappname(void);
KEL_WEAK void fileformat_init(void);
KEL_WEAK void path_init(void);
KEL_WEAK void path_startup(void);
KEL_WEAK void path_searchpath_endprobe(void);
KEL_WEAK void path_lookstep(long begin);
KEL_WEAK void translation_init(void);
KEL_WEAK void global_eventnotifier_init(void);
KEL_WEAK void preferences_preload(void);
KEL_WEAK void eventcontext_startup(void);
KEL_WEAK void path_initprefs(void);
KEL_WEAK void translation_initpaths(void);
KEL_WEAK void simpleprefs_init(void);
KEL_WEAK short path_tempfolder(void);
KEL_WEAK void xpcoll_init(void);
KEL_WEAK void fontinfo_init(void);
KEL_WEAK void fontmap_init(void);
KEL_WEAK void kelpcre_init(void);
KEL_WEAK void kelprivatefonts_init(void);
KEL_WEAK void sched_init(void);
KEL_WEAK void fileutils_init(void);
KEL_WEAK void boxcolor_init(void);
KEL_WEAK void snapshotwindow_initclass(void);
KEL_WEAK void projectview_initclass(void);
KEL_WEAK void projectview_installapp(void);
KEL_WEAK void pv_fakedata_initclass(void);
KEL_WEAK void jdrag_initclass(void);
KEL_WEAK void jpatcher_quittask(void*);
KEL_WEAK void jpatchline_paint_init(void);
KEL_WEAK long systemclip_usetoolkit(void);
KEL_WEAK void textfield_initclass(void);
KEL_WEAK void jsoundfile_initclass(void);
KEL_WEAK void jaw_typelist_initclass(void);
KEL_WEAK void jpluginwrapper_initclass(void);
KEL_WEAK void jaudiowrapper_initclass(void);
KEL_WEAK void jaudiowrapper_quit(void);
KEL_WEAK void dsp_devices_init(void);
KEL_WEAK void textfield_installdrawing(void);
KEL_WEAK void localize_init(void);
KEL_WEAK void preferences_startup(void);
KEL_WEAK void syscrypto_init(void);
KEL_WEAK void onecopy_init(void);
KEL_WEAK void key_initclass(void);
KEL_WEAK void keyup_initclass(void);
KEL_WEAK void itm_initclass(void);
KEL_WEAK void time_initclass(void);
KEL_WEAK void kelserver_setcommandlinereader(const char* (*reader)(void));
KEL_WEAK void project_coverimage_usetoolkit(void);
KEL_WEAK void packages_path_build(void);
KEL_WEAK void classfilename_watchloads(void);
KEL_WEAK void keldb_setdroponquit(long drop);
KEL_WEAK void packages_settranslation(t_symbol* name, short folder);
KEL_WEAK void translation_sethooks(void (*droponquit)(long), void (*packages)(t_symbol*, short));
KEL_WEAK long objdata_init(void);
KEL_WEAK void objectsearch_initclass(void);
KEL_WEAK short packages_getpackagepath(const char* name);
KEL_WEAK void fileusage_setpackagehook(long (*fn)(const char* package));
KEL_WEAK void sched_midiinit(void);
KEL_WEAK void path_buildcache(void);
KEL_WEAK void proxy_initclass(void);
KEL_WEAK void packages_startup(void);
KEL_WEAK void db_init(void);
KEL_WEAK void keldb_new(void);
KEL_WEAK void interface_init(void);
KEL_WEAK void defaults_startup(void);
KEL_WEAK void sched_start(void);
KEL_WEAK void prototype_init5(void);
KEL_WEAK void bitwrap_init(void);
KEL_WEAK void internals_initclass(void);
KEL_WEAK void menubar_initclass(void);
KEL_WEAK void globalsymbol_initclass(void);
KEL_WEAK void kelwindow_initclass(void);
KEL_WEAK void obex_shutdown(void);
KEL_WEAK void unibrowser_communicator_shutdown(void);
KEL_WEAK void preferences_shutdown(void);
KEL_WEAK void defaults_shutdown(void);
KEL_WEAK void swatches_shutdown(void);
KEL_WEAK void fontpanel_shutdown(void);
KEL_WEAK void fileutils_saveprefs(void);
KEL_WEAK void userhistory_save(void);
KEL_WEAK void sched_close(void);
KEL_WEAK void filekind_initclass(void);
KEL_WEAK void backgroundtask_terminate(void);
KEL_WEAK void asyncfile_terminate(void);
KEL_WEAK void folderwatch_terminate(void);
KEL_WEAK void jwind_close_temporaries(void);
KEL_WEAK void path_deletetempfiles(void);
KEL_WEAK void kelwindow_shutdown(void);
KEL_WEAK void photogrid2_shutdown(void);
KEL_WEAK void jclue_startup(void);
KEL_WEAK void tourguide_startup(void);
KEL_WEAK void patcherview_uninitjuce(void);
KEL_WEAK void patcherview_initjuce(void);
KEL_WEAK void patcherview_initclass(void);
KEL_WEAK void patcherview_inithooks(void);
KEL_WEAK void jdatatest_initclass(void);
KEL_WEAK void jpatcherholder_initclass(void);
KEL_WEAK void draglist_initclass(void);
KEL_WEAK void docs_initclasses(void);
KEL_WEAK void jed_initclass(void);
KEL_WEAK void jed_installapp(void);
KEL_WEAK void jmidifile_initclass(void);
KEL_WEAK void bitwrap_quit(void);
KEL_WEAK void mgraphics_initclass(void);
KEL_WEAK void jgraphics_tester_initclass(void);
KEL_WEAK void jgraphics_shutdown(void);
KEL_WEAK void jgraphics_cleanup(void);
KEL_WEAK void fileformat_shutdown(void);
KEL_WEAK struct _eventcontext* eventcontext_begin(long type, long value, void* data, t_object* subject);
KEL_WEAK struct _eventcontext* eventcontext_end(void);
KEL_WEAK void path_setdefault(short id, long recursive);
KEL_WEAK short path_getapppath(void);
}

__attribute__((visibility("default"))) short g_kel_singleplay = 0;

namespace {

std::atomic<long> g_safemode{0};
std::atomic<long> g_dropload_ready{0};
std::atomic<long> g_trace{0};
bool g_headless = false;
long g_plug_audio = 1;
unsigned long g_plug_midi = 1;
void* g_plug_extra = nullptr;
short g_version = 0;
bool g_context_open = false;

void step_locale() {
    unsetenv("LANG");
    // Only the character set comes from a named locale: numbers are written and read in "C",
    // and dates, the language and the first weekday are read through locales of their own.
    // The other categories would each cost a file opened and mapped at every start.
    // The locale may not be generated on this system; the neutral UTF-8 one always is.
    // The name as the system files it comes first: the usual spelling costs a failed file
    // open before the library tries that one.
    const char* chosen = "C.UTF-8";
    for (const char* name : {"en_US.utf8", "en_US.UTF-8"})
        if (std::setlocale(LC_CTYPE, name)) {
            chosen = name;
            break;
        }
    if (chosen[0] == 'C') std::setlocale(LC_CTYPE, chosen);
    // The toolkit reads each key's text in the environment's locale, and the display
    // rereads its key converter so after a keyboard map change: with the environment left
    // at "C" an accented letter reads as a control character and a non-Latin one as none.
    setenv("LC_ALL", chosen, 1);
}
void step_gestalt() {}   // no platform property registry or resource files on Linux
void step_plugoptions() { plug_setoptions(1, 1, nullptr); }
// The search path's start-up asks whether the application runs stand-alone; the same step
// then keeps that answer rather than looking again (-1: not asked).
short g_single_seen = -1;
short single_check_kept() { return g_single_seen = single_check(); }
void step_obex() {
    // The scheduler's and the files' hooks must be in the table before the kernel starts.
    if (sched_hooks_install) sched_hooks_install();
    if (files_install_hooks) files_install_hooks();
    // The search path lists the resources folder of a stand-alone application.
    files_hooks()->standalone = single_check_kept;
    // Projects keep their cover images as the drawing layer's surfaces.
    if (project_coverimage_usetoolkit) project_coverimage_usetoolkit();
    // The interface answers the layers below it, the browser the interface and the shell the
    // projects and packages, from the start.
    ui_install_hooks();
    browser_install_hooks();
    t_projects_hooks* projects = projects_hooks();
    projects->safemode = kel_safemode_get;
    projects->version = kelversion;
    projects->startup_load = startup_doload;
    projects->askinstall = packages_askinstall;
    obex_init();
    // The kernel's own start-up includes the parameter layer's, before any box class is
    // registered, so that classes with value methods become parameter classes.
    if (parameter_init) parameter_init();
}
// The File Preferences window's classes are made with its first window or look-up; the
// search path tells an open window of a changed slot from the start.
void step_filepreferences() {
    filepreferences_installhooks();
    class_lazy_record("nobox", {"filepreferences"}, filepreferences_initclass);
    class_lazy_record("box", {"fpviewer"}, filepreferences_initclass);
}
void step_json() {
    jsonreader_initclass();
    jsonwriter_initclass();
}
void step_startuptour() {
    if (!g_headless) tourguide_startup();
}
void step_path() {
    g_single_seen = -1;
    if (path_startup) path_startup();
    else path_init();
    // The packages' folders join the search path as it is first built.
    if (packages_path_build) packages_path_build();
    // Factory bundles that the loader loads are checked against the application's version.
    if (classfilename_watchloads) classfilename_watchloads();
    if (fileusage_setpackagehook && packages_getpackagepath)
        fileusage_setpackagehook([](const char* name) -> long { return packages_getpackagepath(name) != 0; });
    // A translation other than English tells the file database and the package manager.
    if (translation_sethooks) translation_sethooks(keldb_setdroponquit, packages_settranslation);
    if (filekind_initclass) filekind_initclass();
    g_kel_singleplay = g_single_seen >= 0 ? g_single_seen : single_check();
    get_kelversion();
}
void step_context() {
    if (eventcontext_startup) eventcontext_startup();
    if (eventcontext_begin) {
        eventcontext_begin(1, 0, nullptr, nullptr);   // the start-up kind
        g_context_open = true;
    }
}
// The temporary folder is made (and a previous run's left-overs cleared) at its first use:
// path_tempfolder makes it on the first call. A run that asks for none makes none.
void step_tempfolder() {}
// The signal layer binds its engine object to "dsp".
void stop_audio(void*) { dsp_stop(); }
void step_audio() {
    if (dsp_devices_init) dsp_devices_init();
    z_sysinit(0);
    // Audio stops before the process ends: a driver's thread must not outlive it.
    quittask_install(stop_audio, nullptr);
}
// The object catalogue and the object-search source, with the interface's classes; the
// colour theme editor once the interface's colours are known.
void step_objdata() {
    if (coloreditor_initclass) coloreditor_initclass();
    if (objdata_init) objdata_init();
    if (objectsearch_initclass) objectsearch_initclass();
}
// The interface definitions, then what the start-up files sent their handlers before them.
void step_interface() {
    interface_init();
    kel_deliver_kept();
}
// The patcher interface set-up reads the interface element labels along with it. The
// floors built on the patcher register their classes with the patcher's.
void step_patcher_api() {
    kel_patcherclasses_init();
    quittask_install([](void*) { kelworkspace_shutdown(); }, nullptr);
    // The styles' gradient editor box, which draws.
    if (filldemo_initclass) class_lazy_record("box", {"filldemo"}, filldemo_initclass);
    if (jpatcher_quittask) quittask_install((t_quittask_fn)jpatcher_quittask, nullptr);
    if (jpatchline_paint_init) jpatchline_paint_init();
    kel_patcherclasses_toolkit_init();
    if (systemclip_usetoolkit) systemclip_usetoolkit();
    if (jipcwrapper_initclass) jipcwrapper_initclass();
    if (colorpanel_initclass) colorpanel_initclass();
    if (svgcolor_initclass) class_lazy_record("box", {"svgcolor"}, svgcolor_initclass);
    if (localize_init) localize_init();
    if (textfield_installdrawing) textfield_installdrawing();
    if (textfield_initclass) textfield_initclass();
    // Sound files, plug-in hosts and audio devices (the toolkit build has them); the sound
    // file and plug-in classes are made by name when first asked for.
    if (jsoundfile_initclass) class_lazy_record("nobox", {"jsoundfile"}, jsoundfile_initclass);
    if (jpluginwrapper_initclass)
        class_lazy_record("nobox", {"jpluginwrapper", "jpluginwrapper_editorview"}, jpluginwrapper_initclass);
    if (jaw_typelist_initclass) jaw_typelist_initclass();
    if (jaudiowrapper_initclass) jaudiowrapper_initclass();
    // The scripted drawing object and its companions, and the drawing tester.
    if (mgraphics_initclass)
        class_lazy_record("nobox", {"mgraphics", "mgraphics_pattern", "mgraphics_path", "mgraphics_svg"}, mgraphics_initclass);
    if (jgraphics_tester_initclass) class_lazy_record("box", {"jgraphics_tester"}, jgraphics_tester_initclass);
    // The views' toolkit side first: the tooltip window and the user events' context.
    if (patcherview_initjuce) patcherview_initjuce();
    // The view class is made with the first view; what others ask of views is set now.
    if (patcherview_inithooks) patcherview_inithooks();
    if (patcherview_initclass) class_lazy_record("nobox", {"patcherview", "boxlayer"}, patcherview_initclass);
    if (jdatatest_initclass) class_lazy_record("box", {"jdatatest"}, jdatatest_initclass);
    if (jpatcherholder_initclass) jpatcherholder_initclass();
    if (draglist_initclass) draglist_initclass();
    // Rich text, the reference list and window, and the help bubble.
    if (docs_initclasses) docs_initclasses();
    // The snapshots window and its list view.
    if (snapshotwindow_initclass) {
        class_lazy_record("nobox", {"snapshotwindow"}, snapshotwindow_initclass);
        class_lazy_record("box", {"snapshotlistview"}, snapshotwindow_initclass);
    }
    // The project view box, which the project windows hold, with its stand-in model and the
    // drag records; the application's message that opens a project window is known now.
    if (projectview_initclass && projectview_installapp) {
        projectview_installapp();
        class_lazy_record("box", {"projectview"}, projectview_initclass);
        if (pv_fakedata_initclass) class_lazy_record("nobox", {"pv_fakedata"}, pv_fakedata_initclass);
        if (jdrag_initclass) class_lazy_record("nobox", {"jdrag", "filedrag", "colordrag", "urldrag"}, jdrag_initclass);
    }
    // The text editor, with the application's text-window commands.
    if (jed_initclass && jed_installapp) {
        jed_installapp();
        class_lazy_record("nobox", {"jed"}, jed_initclass);
        class_lazy_record("box", {"codebox"}, jed_initclass);
    }
    // The MIDI file store the sequencers keep their events in.
    if (jmidifile_initclass) jmidifile_initclass();
    // The file manager's go-between, which windows make by name to show a folder.
    if (workspace_initclass) workspace_initclass();
}
void end_context() {
    if (g_context_open && eventcontext_end) eventcontext_end();
    g_context_open = false;
}
void* single_later(void*, t_symbol*, long, t_atom*) {
    single_checkappforfiles();
    return nullptr;
}
void step_singleplay() {
    if (!g_kel_singleplay) return;
    single_open();
    defer_low(nullptr, (method)single_later, nullptr, 0, nullptr);
}
// The user's preferred language, for the system log.
void step_language() {
    char* code = nullptr;
    char* name = nullptr;
    if (translation_getpreferredlanguage) translation_getpreferredlanguage(&code, &name);
    cpost("code: %s, name %s\n", code ? code : "en", name ? name : "English");
    if (code) sysmem_freeptr(code);
    if (name) sysmem_freeptr(name);
}
void step_eventreporter() {
    eventreporter_init();
    end_context();
}
// The interface's menu-bar box is made first, as the first of the built-in classes.
void step_internals() {
    if (menubar_initclass) menubar_initclass();
    internals_initclass();
}
void step_defaultpath() {
    if (path_setdefault && path_getapppath) path_setdefault(path_getapppath(), 0);
}
// The worker threads of a layer stop with the step that closes that layer.
void step_sched_close() {
    sched_close();
    if (backgroundtask_terminate) backgroundtask_terminate();
}
void step_deletetempfiles() {
    if (asyncfile_terminate) asyncfile_terminate();
    if (folderwatch_terminate) folderwatch_terminate();
    path_deletetempfiles();
}
// The legacy box colours, which the application object's "boxcolor" and "getboxcolor" reach.
void step_boxcolor() {
    boxcolor_init();
    t_kel_shell_hooks* hooks = kel_shell_hooks();
    hooks->boxcolor_set = [](long index, const unsigned short rgb[3], long save) {
        t_kel_rgb16 c{rgb[0], rgb[1], rgb[2]};
        boxcolor_setcolor(index, &c, save);
    };
    hooks->boxcolor_get = [](long index, unsigned short rgb[3]) -> long {
        t_kel_rgb16 c{};
        if (boxcolor_getcolor(index, &c) != 0) return -1;
        rgb[0] = c.red;
        rgb[1] = c.green;
        rgb[2] = c.blue;
        return 0;
    };
}
// The transport, and the time objects' classes with it.
void step_itm() {
    itm_initclass();
    if (time_initclass) time_initclass();
}
// No outside audio framework reference is ever taken; Kel's own devices close here.
void step_release_audio() {
    if (jaudiowrapper_quit) jaudiowrapper_quit();
}
// The drawing layer's shared pattern and picture cache go while the toolkit is still up.
void step_release_graphics() {
    if (jgraphics_shutdown) jgraphics_shutdown();
    if (jgraphics_cleanup) jgraphics_cleanup();
}

#define F(fn) reinterpret_cast<void (*)(void)>(fn)

const t_kel_step g_steps[] = {
    {"early", "locale", step_locale},
    {"early", "detect_safemode", detect_safemode},
    {"early", "path_getappfileref", F(path_getappfileref)},
    {"early", "gestalt", step_gestalt},
    {"early", "machoglue_init", F(machoglue_init)},
    {"early", "plug_setoptions", step_plugoptions},
    {"early", "sysinfo_acquire", F(sysinfo_acquire)},
    {"early", "systhread_init", F(systhread_init)},
    {"early", "mess_init", F(mess_init)},
    {"early", "utils_init", F(utils_init)},
    {"early", "defer_init", F(defer_init)},
    {"early", "obex_init", obex_init ? step_obex : nullptr},
    {"early", "charset_init", F(charset_init)},
    {"early", "filepreferences_initclass", filepreferences_initclass && filepreferences_installhooks ? step_filepreferences : nullptr},
    {"early", "jsonreader_initclass", jsonreader_initclass && jsonwriter_initclass ? step_json : nullptr},
    {"early", "msg_stack_init", F(msg_stack_init)},
    {"early", "obj2_init", F(obj2_init)},
    {"early", "sysinfo_getappname", F(sysinfo_getappname)},
    {"early", "fileformat_init", F(fileformat_init)},
    {"early", "path_init", path_init ? step_path : nullptr},
    {"early", "translation_init", F(translation_init)},
    {"early", "m_obj_init", m_obj_init},
    {"early", "global_eventnotifier_init", F(global_eventnotifier_init)},
    {"early", "preferences_preload", F(preferences_preload)},
    {"early", "eventcontext_startup", step_context},
    {"early", "path_initprefs", F(path_initprefs)},
    {"early", "translation_initpaths", F(translation_initpaths)},
    {"early", "simpleprefs_init", F(simpleprefs_init)},

    {"late", "path_tempfolder", path_tempfolder ? step_tempfolder : nullptr},
    {"late", "xpcoll_init", F(xpcoll_init)},
    {"late", "fontinfo_init", F(fontinfo_init)},
    {"late", "fontmap_init", F(fontmap_init)},
    {"late", "kelpcre_init", F(kelpcre_init)},
    {"late", "kelprivatefonts_init", F(kelprivatefonts_init)},
    {"late", "sched_init", F(sched_init)},
    {"late", "fileutils_init", F(fileutils_init)},
    {"late", "boxcolor_init", boxcolor_init ? step_boxcolor : nullptr},
    {"late", "jpatcher_api_init", step_patcher_api},
    {"late", "preferences_startup", F(preferences_startup)},
    {"late", "syscrypto_init", F(syscrypto_init)},
    {"late", "onecopy_init", F(onecopy_init)},
    {"late", "key_initclass", F(key_initclass)},
    {"late", "keyup_initclass", F(keyup_initclass)},
    {"late", "itm_initclass", itm_initclass ? step_itm : nullptr},
    {"late", "startup_load init", startup_folders_init},
    {"late", "startup_load_from_packages init", startup_packages_init},
    {"late", "sched_midiinit", F(sched_midiinit)},
    {"late", "ad_load", step_audio},
    {"late", "path_buildcache", F(path_buildcache)},
    {"late", "proxy_initclass", F(proxy_initclass)},
    {"late", "packages_startup", F(packages_startup)},
    {"late", "startup_load extensions", startup_folders_extensions},
    {"late", "db_init", F(db_init)},
    {"late", "keldb_new", F(keldb_new)},
    {"late", "interface_init", interface_init ? step_interface : nullptr},
    {"late", "objdata_init", step_objdata},
    {"late", "startup_load_from_packages extensions", startup_packages_extensions},
    {"late", "defaults_startup", F(defaults_startup)},
    {"late", "sched_start", F(sched_start)},
    {"late", "prototype_init5", F(prototype_init5)},
    {"late", "bitwrap_init", F(bitwrap_init)},
    {"late", "internals_initclass", internals_initclass ? step_internals : nullptr},
    {"late", "globalsymbol_initclass", F(globalsymbol_initclass)},
    {"late", "single_open", step_singleplay},
    {"late", "showclue", F(jclue_startup)},
    {"late", "startuptour", tourguide_startup ? step_startuptour : nullptr},
    {"late", "translation_getpreferredlanguage", step_language},
    {"late", "eventreporter_init", step_eventreporter},
    {"late", "path_setdefault", step_defaultpath},

    {"shutdown", "obex_shutdown", F(obex_shutdown)},
    {"shutdown", "unibrowser_communicator_shutdown", F(unibrowser_communicator_shutdown)},
    {"shutdown", "preferences_shutdown", F(preferences_shutdown)},
    {"shutdown", "defaults_shutdown", F(defaults_shutdown)},
    {"shutdown", "swatches_shutdown", F(swatches_shutdown)},
    {"shutdown", "fontpanel_shutdown", F(fontpanel_shutdown)},
    {"shutdown", "fileutils_saveprefs", F(fileutils_saveprefs)},
    {"shutdown", "userhistory_save", F(userhistory_save)},
    {"shutdown", "sched_close", sched_close ? step_sched_close : nullptr},
    {"shutdown", "jwind_close_temporaries", F(jwind_close_temporaries)},
    {"shutdown", "path_deletetempfiles", path_deletetempfiles ? step_deletetempfiles : nullptr},
    {"shutdown", "quittask_exec", quittask_exec},
    // The thumbnail cache holds components: it goes while the toolkit is still up.
    {"shutdown", "photogrid2_shutdown", F(photogrid2_shutdown)},
    {"shutdown", "kelwindow_shutdown", F(kelwindow_shutdown)},
    {"shutdown", "patcherview_uninitjuce", F(patcherview_uninitjuce)},
    {"shutdown", "bitwrap_quit", F(bitwrap_quit)},
    {"shutdown", "fileformat_shutdown", F(fileformat_shutdown)},
    {"shutdown", "release audio framework", step_release_audio},
    {"shutdown", "release graphics", step_release_graphics},
    {"shutdown", "machoglue_close", F(machoglue_close)},
};
constexpr long g_nsteps = (long)(sizeof g_steps / sizeof g_steps[0]);

// Up to the first step that loads the person's own files (start-up patchers, which may do
// anything), only Kel's own code runs, on this thread alone: within each such step a
// folder seen still there is taken as still there (path_lookstep).
bool g_own_steps = true;
constexpr const char* kFirstPersonsStep = "startup_load init";

void run_stage(const char* stage) {
    for (const t_kel_step& s : g_steps) {
        if (std::strcmp(s.stage, stage) != 0) continue;
        long trace = g_trace.load(std::memory_order_relaxed);
        if (trace == 1) std::fprintf(stderr, "trace: %s %s%s\n", s.stage, s.name, s.fn ? "" : " (waiting)");
        if (!std::strcmp(s.name, kFirstPersonsStep)) g_own_steps = false;
        const bool own = g_own_steps && s.fn && path_lookstep;
        auto t0 = std::chrono::steady_clock::now();
        if (own) path_lookstep(1);
        if (s.fn) s.fn();
        if (own) path_lookstep(0);
        // With times, the line follows the step: where a start goes.
        if (trace == 2)
            std::fprintf(stderr, "trace: %s %s%s %lld us\n", s.stage, s.name, s.fn ? "" : " (waiting)",
                         (long long)std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - t0).count());
    }
}

} // namespace

KEL_API long kel_steps(const t_kel_step** steps) {
    if (steps) *steps = g_steps;
    return g_nsteps;
}
KEL_API void kel_set_steptrace(long on) { g_trace.store(on == 2 ? 2 : on ? 1 : 0); }

KEL_API void kel_early_startup(void) {
    static bool done = false;
    if (done) return;
    done = true;
    // The object server reads the command line the application keeps.
    if (kelserver_setcommandlinereader) kelserver_setcommandlinereader(kel_savedcommandline);
    run_stage("early");
}

KEL_API long kel_startup(void) {
    static bool done = false;
    if (done) return 0;
    done = true;
    run_stage("late");
    // Look-ups by name from here on see folders made after start-up's.
    if (path_searchpath_endprobe) path_searchpath_endprobe();
    end_context();   // both branches leave the start-up context closed
    return 0;
}

// Documents handed over before this point would wait for it; nothing hands any over
// that early here, so marking the path ready is all there is to do.
KEL_API void dropload_markready(void) { g_dropload_ready.store(1); }
KEL_API long dropload_isready(void) { return g_dropload_ready.load(); }
KEL_API void kel_startup_phase2(void) { dropload_markready(); }

KEL_API void kel_shutdown(void) {
    static bool done = false;
    if (done) return;
    done = true;
    run_stage("shutdown");
}

// Shift, Alt and Ctrl held together at launch. Without a keyboard to ask (headless),
// KEL_TEST_MODIFIERS stands in for the held keys.
static long (*g_modifier_reader)(void) = nullptr;
KEL_API void kel_set_launchmodifiers_reader(long (*fn)(void)) { g_modifier_reader = fn; }
KEL_API void detect_safemode(void) {
    long mods = 0;
    if (const char* e = std::getenv("KEL_TEST_MODIFIERS")) mods = std::strtol(e, nullptr, 0);
    else if (g_modifier_reader) mods = g_modifier_reader();
    if ((mods & 0x1a00) == 0x1a00) {
        g_safemode.store(1);
        cpost("Kel: safemode enabled\n");
    }
}
void kel_startup_setheadless(long on) { g_headless = on != 0; }

KEL_API long kel_safemode_get(void) { return g_safemode.load(); }
KEL_API void kel_safemode_set(long on) { g_safemode.store(on ? 1 : 0); }

KEL_UNEXPORTED void plug_setoptions(long audio, unsigned long midi, void* extra) {
    g_plug_audio = audio;
    g_plug_midi = midi;
    g_plug_extra = extra;
}
KEL_API void plug_getoptions(long* audio, unsigned long* midi, void** extra) {
    if (audio) *audio = g_plug_audio;
    if (midi) *midi = g_plug_midi;
    if (extra) *extra = g_plug_extra;
}
KEL_API void plug_init(void) {}
KEL_API void plug_free(void) {}
KEL_API void kfr_init(void) {}
extern "C" KEL_WEAK void sched_dequeue(void);
namespace {
void (*s_loopfun)(void) = nullptr;   // plug_setloopfun: called on every idle pass
}
KEL_API void plug_setloopfun(void (*fn)(void)) { s_loopfun = fn; }
KEL_API int kfr_idle(void) {
    if (sched_dequeue) sched_dequeue();
    if (s_loopfun) s_loopfun();
    return 0;
}

#ifndef KEL_VERSION_TEXT
#define KEL_VERSION_TEXT "0.1.0"
#endif

KEL_API short kel_versionfromtext(const char* text, long singleplay) {
    long v = 0;
    if (text && *text && std::strlen(text) < 64) {
        int major = 0, minor = 0, release = 0;
        std::sscanf(text, "%d.%d.%d", &major, &minor, &release);
        // Fields wider than their bits would spill into the next one.
        if (major < 0 || major > 255) major = 0;
        if (minor < 0 || minor > 15) minor = 15;
        if (release < 0 || release > 15) release = 15;
        v = (major * 256 + minor * 16 + release) & 0xffff;
    }
    if (v == 0) v = 0x801;
    if (singleplay) v += 0x4000;
    return (short)v;
}
KEL_API short get_kelversion(void) {
    g_version = kel_versionfromtext(KEL_VERSION_TEXT, g_kel_singleplay);
    return g_version;
}
KEL_API short kelversion(void) {
    if (!g_version) get_kelversion();
    return g_version;
}
