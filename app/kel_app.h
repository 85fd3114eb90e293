// The application shell: start-up and shut-down, quit tasks, the global "kel"
// object and the run options of one process.
#ifndef KEL_APP_H
#define KEL_APP_H

#include "kernel/kel.h"
#include "sched/kel_quittask.h"
#include "ui/platform/kel_alerts.h"   // the alerts, which the shell also declares

KEL_BEGIN_C

// ---- start-up and shut-down ----
KEL_API void kel_early_startup(void);
KEL_API long kel_startup(void);
KEL_API void kel_startup_phase2(void);   // marks the drop-and-load path ready
// A run without windows: the start-up shows no tour (its stops are windows).
KEL_UNEXPORTED void kel_startup_setheadless(long on);
KEL_API void dropload_markready(void);
KEL_API long dropload_isready(void);
KEL_API void kel_shutdown(void);
KEL_API void detect_safemode(void);
KEL_API long kel_safemode_get(void);
KEL_API void kel_safemode_set(long on);
KEL_UNEXPORTED void plug_setoptions(long audio, unsigned long midi, void* extra);
KEL_API void plug_getoptions(long* audio, unsigned long* midi, void** extra);
KEL_API void plug_init(void);
// A function called on every idle pass of the plug-in runtime (kfr_idle); null: none.
KEL_API void plug_setloopfun(void (*fn)(void));
KEL_API void plug_free(void);
KEL_API void kfr_init(void);
KEL_API int kfr_idle(void);
// The version number: major * 256 + minor * 16 + release (0x4000 added in single-play mode).
KEL_API short kelversion(void);
KEL_API short get_kelversion(void);
// Parses a "%d.%d.%d" version text the way the bundle version is read.
KEL_API short kel_versionfromtext(const char* text, long singleplay);

// One step of a start-up or shut-down stage. A step whose subsystem is not part of
// this build has no function: it is listed, traced as waiting, and skipped.
typedef struct _kel_step {
    const char* stage;   // "early", "late" or "shutdown"
    const char* name;
    void (*fn)(void);
} t_kel_step;
KEL_API long kel_steps(const t_kel_step** steps);
// Trace: one line per step on standard error ("trace: STAGE NAME", "... (waiting)").
KEL_API void kel_set_steptrace(long on);

// Start-up folders: every file of the folder of that name found through the
// application's folders and search path, loaded by its kind; subfolders depth
// first, except one named "disabled".
KEL_API void startup_load(const char* name);
KEL_API void startup_doload(short path);
KEL_API long startup_load_one(uint32_t type, const char* name, short path);
void startup_folders_init(void);
void startup_folders_extensions(void);
// The "init" and "extensions" folders of the enabled packages.
void startup_packages_init(void);
void startup_packages_extensions(void);
// Asks whether to install the package of that name and version (with externals or not):
// in a window where one can show; without one it is refused unless the hidden preference
// "installpackageswithoutasking" allows it.
KEL_API long packages_askinstall(const char* name, const char* version, long externals);

// Single play: a collective named after the application in its resources folder is
// opened instead of the usual start. The flag is set once, while the paths start.
KEL_EXTERN_C __attribute__((visibility("default"))) short g_kel_singleplay;
KEL_API void single_filename(char* name);
KEL_API short single_check(void);
KEL_API void single_open(void);
KEL_API short single_checkappforfiles(void);
// The box's scripting name; -1 without a box or a place for the name.
KEL_API long patcher_boxname(t_object* patcher, t_object* box, t_symbol** name);

// The command line as one text (null without arguments), for the object server.
KEL_API const char* kel_savedcommandline(void);

// ---- quit tasks (sched/kel_quittask.h) and the quit sequence ----
KEL_API void wind_quit(void);
KEL_API long kel_quitting(void);
KEL_API void wind_allclean(void);
KEL_UNEXPORTED long wind_clean(t_object* view);
// How the shell closes its documents and ends its loop; installed by the application.
typedef struct _kel_quit_seam {
    long (*closeall)(void);     // nonzero: a document refused to close
    void (*endloop)(void);      // ask the message loop to end
} t_kel_quit_seam;
KEL_API void kel_quit_seam_set(const t_kel_quit_seam* seam);


// ---- the global "kel" object ----
KEL_API void m_obj_init(void);
KEL_API t_object* kel_globalobject(void);
// Delivers the messages the global object kept because their handler was not installed yet
// (those of the start-up files that the interface layer answers); still unhandled ones stay.
KEL_API void kel_deliver_kept(void);
// The "debug" message's switch: 1 while on.
KEL_API long kel_debugflag(void);
KEL_API t_atom_long serialno(void);
// Where the global object's messages reach the window, menu, colour and object-box
// layers. Each layer fills its fields once it is built; a null field does nothing.
typedef struct _kel_shell_hooks {
    void (*setmouse)(long x, long y);              // the pointer, in global screen coordinates
    void (*showcursor)(long visible);
    void (*showmenubar)(long visible);
    void (*refreshall)(void);                      // "refresh" to every window, last to first
    void (*command_invalidate)(t_symbol* command, t_object* owner);   // menus enumerate again
    // The legacy box-colour table: 16-bit components; get answers 0 when it filled rgb.
    void (*boxcolor_set)(long index, const unsigned short rgb[3], long save);
    long (*boxcolor_get)(long index, unsigned short rgb[3]);
    void (*substitute_set)(t_symbol* name, long ac, t_atom* av);     // object box substitutions
} t_kel_shell_hooks;
KEL_API t_kel_shell_hooks* kel_shell_hooks(void);
// Moves the pointer to x (upper 16 bits) and y (lower 16 bits), both signed.
KEL_API void movecursor(long packed);

// Message names of "kel" whose handlers belong to subsystems not in this build.
KEL_API long kel_waiting_messages(const char*** names);

KEL_END_C

#endif
