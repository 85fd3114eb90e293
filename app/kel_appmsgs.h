// The global object's browser, refresh, file, option, theme, diagnostic and legacy
// messages, and the application options they set.
#ifndef KEL_APPMSGS_H
#define KEL_APPMSGS_H

#include "kernel/kel.h"
#include "files/kel_path.h"
#include "kernel/kel_debugstatus.h"
#include "patcher/kel_patcherwalk.h"

KEL_BEGIN_C

// ---- browser, reference, refresh, patcher size, debugging ----
void* kel_launch_browser(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_dolaunch_browser(t_object* kel, t_symbol* s, long ac, t_atom* av);
// Help > Testing, Support and Community: Kel's own pages, through "launchbrowser".
#define KEL_SITE_ADDRESS "https://kel-music.org"
void* kel_doctesting(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_supportpage(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_communitypage(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_html_ref(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_dohtml_ref(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_setrefreshrate(t_object* kel, double rate);
void* kel_getrefreshrate(t_object* kel, t_symbol* r);
void* kel_setrefreshenable(t_object* kel, t_atom_long on);
void* kel_getrefreshenable(t_object* kel, t_symbol* r);
void* kel_setdefaultpatcherwidth(t_object* kel, t_atom_long v);
void* kel_getdefaultpatcherwidth(t_object* kel, t_symbol* r);
void* kel_setdefaultpatcherheight(t_object* kel, t_atom_long v);
void* kel_getdefaultpatcherheight(t_object* kel, t_symbol* r);
void* kel_printproperty(t_object* kel, t_symbol* classname, t_symbol* property);
void* kel_debugbreak(t_object* kel);
void* kel_crash(t_object* kel);
// The URL launcher: a program started with the URL as its one argument ("xdg-open"
// unless replaced); it answers the program's exit code. Null restores the default.
typedef long (*t_kel_urllauncher)(const char* url);
KEL_API void kel_setbrowserlauncher(t_kel_urllauncher fn);
// Nonzero when a debugger traces this process.
KEL_API long kel_debuggerattached(void);

// ---- file commands ----
void* kel_openfile(t_object* kel, t_symbol* name, t_symbol* file, t_atom_long path);
void* kel_doopenfile(t_object* kel, t_symbol* name, long ac, t_atom* av);
void* kel_openfilefront(t_object* kel, t_symbol* name, t_symbol* file, t_atom_long path);
void* kel_notify(t_object* kel, t_symbol* s, t_symbol* msg, void* sender, void* data);
void* kel_tinge(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_exportimage(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_closefile(t_object* kel, t_symbol* name);

// ---- options, styles and themes ----
void* kel_shortcut(t_object* kel, t_symbol* s, long ac, t_atom* av);
KEL_EXTERN_C __attribute__((visibility("default"))) char g_kel_enablepathcache;
KEL_EXTERN_C __attribute__((visibility("default"))) char g_kel_use_slow_but_complete_searching;
void* kel_importfontscale(t_object* kel, double v);
void* kel_getimportfontscale(t_object* kel, t_symbol* r);
void* kel_enablepathcache(t_object* kel, t_atom_long v);
void* kel_getenablepathcache(t_object* kel, t_symbol* r);
void* kel_useslowbutcompletesearching(t_object* kel, t_atom_long v);
void* kel_setdlgtofilepath(t_object* kel, t_atom_long v);
void* kel_getsetdlgtofilepath(t_object* kel, t_symbol* r);
void* kel_setdialogpath(t_object* kel, t_symbol* key, t_symbol* pathname);
void* kel_dumpxpcolls(t_object* kel, t_atom_long v);
void* kel_disablecfmobjects(t_object* kel, t_atom_long v);
void* kel_test2floats(t_object* kel, double a, double b);
void* kel_test3floats(t_object* kel, double a, double b, double c);
void* kel_test4floats(t_object* kel, double a, double b, double c, double d);
void* kel_test5floats(t_object* kel, double a, double b, double c, double d, double e);
void* kel_setpbs(t_object* kel, t_symbol* mode);
t_symbol* kel_getpbs(t_object* kel);
void* kel_setcolor(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_savetheme(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_loadtheme(t_object* kel, t_symbol* s, long ac, t_atom* av);

// ---- diagnostics, tests and maintenance ----
t_symbol* kel_getpattr_separator(t_object* kel);
t_kel_err kel_loadbangsuspend(t_object* kel, t_symbol* s, long ac, t_atom* av, t_atom* rv);
t_kel_err kel_loadbangresume(t_object* kel, t_symbol* s, long ac, t_atom* av, t_atom* rv);
long kel_checkpatcherversion(t_object* kel, long major, long minor, long revision);
void* kel_settranslation(t_object* kel, t_symbol* name);
void* kel_mempagetest(t_object* kel);
void* kel_membench(t_object* kel);
void* kel_membench_cfn(t_object* owner);
void* kel_addfiletosearchpath(t_object* kel, t_symbol* fullpath);
void* kel_removefilefromsearchpath(t_object* kel, t_symbol* fullpath);
void* kel_kelpat_to_kelsnip(t_object* kel, t_symbol* s, long ac, t_atom* av);
long kel_kelpat_to_kelsnip_iterate(short src, short dst);
void* kel_test_schedule_purge(t_object* kel);
long kel_vstscan_getprogress(t_object* kel);
const char* kel_vstscan_gettooltip(t_object* kel);
// The folder "kelpat_to_kelsnip" makes its folder in: the user's Desktop.
KEL_API short kel_desktopfolder(void);

// Messages kept so that old senders get no "doesn't understand"; they change nothing.
void* kel_buildcollective(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_editmenustatus(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_enabledatabase(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_getfloatkelwindow(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_lowprioritycollectives(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_newfilebrowser(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_openrefbar(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_packagebrowser(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_portenforce(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_refgen(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_setdefaultscrollbarwidth(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_setencrypt(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_setfloatkelwindow(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_setmempagealign(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_setscrollmultiplier(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_showdebugger(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_showmatrixprobe(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_showstylemap(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_showwiretaps(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_removeallwiretaps(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_sortpatcherdictonsave(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_updatepath(t_object* kel, t_symbol* s, long ac, t_atom* av);
void* kel_userprefcfminstall(t_object* kel, t_symbol* s, long ac, t_atom* av);

// ---- legacy patcher functions and application options ----
KEL_EXTERN_C __attribute__((visibility("default"))) char g_kel_nopclose;
KEL_EXTERN_C __attribute__((visibility("default"))) char g_kel_nolbdisable;
void* menu_setoption(t_object* kel, t_symbol* s, long ac, t_atom* av);
KEL_API void noloadbangdisable_set(long v);
KEL_API long noloadbangdisable_get(void);
t_object* vpatcher_new(t_object* creator, t_atom_long left, t_atom_long top, t_atom_long right, t_atom_long bottom);
KEL_API long ispatcher(t_object* x);
KEL_API long isnewex(t_object* x);
KEL_API long isbpatcher(t_object* x);
KEL_API long newex_knows(t_object* box, t_symbol* selector);
// Registers "vpatcher" on the old-format object creator.
void vpatcher_install(void);

// ---- examples menu and empty hooks (the debug counters: kernel/kel_debugstatus.h) ----
KEL_API void examples_enumerate(t_object* menu, t_object* owner);
KEL_API long examples_filter(t_fourcc type, t_symbol* name, long isfolder);
KEL_API void examples_fromcmd(t_atom_long item);
KEL_API void examples_fromname(t_symbol* name);
KEL_API void examples_openfile(const char* name, short path);
KEL_API void kel_defaultgen(void);
KEL_API void* kelupdatechecker_new(t_object* patcher);
KEL_API void kelupdatechecker_startcheck(void);
KEL_API void sparkle_checkforupdates(void);
KEL_API long kel_cef_isavailable(void);
KEL_API long kel_cef_shutdown(void);
KEL_API void cweb_getproxyurlfromfile(char* buffer, long size);

KEL_END_C

#endif
