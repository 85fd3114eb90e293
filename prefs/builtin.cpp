// The preferences the application defines itself on the class "kel", the routing of
// those whose value lives elsewhere (scheduler, mixer, projects, templates), and the
// hooks through which the inspector shows the application object as the
// preferences window.
#include "files/kel_collective.h"
#include "prefs/kel_prefs.h"
#include "prefs/kel_prefs_options.h"
#include "prefs/kel_prefs_hooks.h"
#include "prefs/prefs_impl.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "prefs/kel_translation.h"

// Defines the application's own preferences on one class and connects each to the place its value
// lives: a global byte, a static here, the scheduler, an attribute of the application object, or a
// hook of another module. preferences_kelclass does the main work, first recording the class and
// the default bytes, then defining each preference before adding choices to it. Getters hand back
// one atom through the out helpers, while setters check their input and pass it on.
// preferences_preload adds theme and language later and needs the class to be registered by then.
// Hooks may be null and are tested before they are called.
extern char** environ;

// These bytes are the storage of the on/off options: kOptions points at them, which is why they
// are char. Their initial values are the defaults, copied by preferences_kelclass before it
// defines any option.
char g_kel_wantpreempt = 0;
char g_kel_autowidth = 1;
char g_kel_straight = 0;
char g_kel_assist = 1;
char g_kel_layoutbubbles = 0;
char g_kel_autoconnect_position_by_mouse = 0;
char g_kel_patching_mechanics_enabled = 1;
char g_kel_startupwind = 1;
char g_filebrowser_startupwind = 0;
char g_kel_helpinlocked = 0;
char g_kel_autoboxedit_patching = 0;
char g_kel_selecttextonclick_patching = 0;
char g_kel_probe_enable = 0;
char g_outlet_cache = 0;
char g_kel_disable_schedstop = 0;
char g_kel_startuptour = 1;
char g_kel_spacebarautocomplete = 1;
char g_kel_imprint_setdefaults = 0;
char g_kelapp_checkforupdates = 1;
char g_kelapp_restorewindows = 1;
char g_kelapp_useexternaleditor = 0;
char g_formatpalette_showpatcherstyle = 0;
char g_kel_patchlinepriority = 0;
char g_kel_savesingletons = 1;
// Not an option of its own: crashrecovery_set derives it, giving 1 for "Never" and 0 for any other
// choice.
char g_kelapp_disablecrashrecovery = 0;
// Null means that no editor was chosen. The getters turn that into the empty symbol, so callers
// need no null test.
t_symbol* g_kelapp_externaleditor = nullptr;
t_symbol* g_kel_glengine = nullptr;

// The drawing layer is not part of every build.
extern "C" {
// A weak declaration that nothing defines resolves to a null address, so the program still links.
// Each call therefore has to test the name first, as refreshrate_set does.
__attribute__((weak)) void jgraphics_setwindowrefreshperiod(double value);
}

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// In milliseconds, about 30 refreshes a second.
double s_refreshrate = 33.333333;
t_symbol* s_crashrecovery = nullptr;
t_symbol* s_vstscan = nullptr;
// Tells a mode that was never set from mode 0, which is a real choice. Until it is true the getter
// answers -1.
bool s_has_vstscanmode = false;
t_atom_long s_vstscanmode = 0;

// One value out to the caller's atoms, as attribute getters give it.
t_kel_err out1(long* ac, t_atom** av) {
    // An array the caller brought with room for at least one atom is reused. Otherwise one atom is
    // allocated, which the caller then has to free. On failure *ac is not changed.
    if (*ac < 1 || !*av) {
        *av = (t_atom*)sysmem_newptr(sizeof(t_atom));
        if (!*av) return KEL_ERR_OUTOFMEM;
    }
    *ac = 1;
    return KEL_ERR_NONE;
}
t_kel_err out_long(long* ac, t_atom** av, t_atom_long v) {
    t_kel_err e = out1(ac, av);
    if (!e) atom_setlong(*av, v);
    return e;
}
t_kel_err out_float(long* ac, t_atom** av, double v) {
    t_kel_err e = out1(ac, av);
    if (!e) atom_setfloat(*av, v);
    return e;
}
t_kel_err out_sym(long* ac, t_atom** av, t_symbol* v) {
    t_kel_err e = out1(ac, av);
    // A null symbol is replaced by the empty one, so readers of the atom get a valid symbol.
    if (!e) atom_setsym(*av, v ? v : sym(""));
    return e;
}
t_symbol* first_sym(long ac, t_atom* av) {
    // Gives null for an empty list, a null array or an atom that is not a symbol. Most setters
    // take null as "leave the value alone", but proxy_set and vstscan_set treat it as the empty
    // symbol.
    return ac > 0 && av && atom_gettype(av) == A_SYM ? atom_getsym(av) : nullptr;
}

// Both macros fix the attribute accessor signature and its parameter names, so the bodies can use
// x, a, ac and av without declaring them.
#define GETTER(fn) t_kel_err fn(t_object* x, t_attr* a, long* ac, t_atom** av)
#define SETTER(fn) t_kel_err fn(t_object* x, t_attr* a, long ac, t_atom* av)

GETTER(refreshrate_get) { return out_float(ac, av, s_refreshrate); }
SETTER(refreshrate_set) {
    if (ac < 1) return KEL_ERR_NONE;
    s_refreshrate = atom_getfloat(av);
    // The value is kept even when there is no drawing layer, so the getter still returns what was
    // set.
    if (jgraphics_setwindowrefreshperiod) jgraphics_setwindowrefreshperiod(s_refreshrate);
    return KEL_ERR_NONE;
}
// Externals stored in a collective load only with the user's leave (code from a file).
char s_collectiveexternals = 0;
GETTER(collectiveexternals_get) { return out_long(ac, av, s_collectiveexternals); }
SETTER(collectiveexternals_set) {
    if (ac < 1) return KEL_ERR_NONE;
    // Any nonzero number counts as yes. The static copy serves the getter, and the next call
    // passes the same 0 or 1 to the collective loader, so the two must change together.
    s_collectiveexternals = atom_getlong(av) ? 1 : 0;
    xpcoll_setallowexternals(s_collectiveexternals);
    return KEL_ERR_NONE;
}
// No copy is kept here. The timer holds the value, so a change made elsewhere shows up in the
// preference too.
GETTER(interval_get) { return out_float(ac, av, systimer_getinterval()); }
SETTER(interval_set) {
    if (ac >= 1) systimer_setinterval(atom_getfloat(av));
    return KEL_ERR_NONE;
}
// The number of a setting that would stall the main queue outside [lo, hi]: anything else,
// a non-number too, is refused with a console error and leaves the setting as it was.
bool bounded_value(t_attr* a, const t_atom* av, t_atom_long lo, t_atom_long hi, t_atom_long* out) {
    long type = atom_gettype(av);
    // Integers are compared as integers, because a large one could lose digits on the way through
    // double.
    if (type == A_LONG && atom_getlong(av) >= lo && atom_getlong(av) <= hi) {
        *out = atom_getlong(av);
        return true;
    }
    double f = type == A_FLOAT ? atom_getfloat(av) : 0;
    // Fractions are cut toward zero, so with lo = 1 a value of 2.7 gives 2 while 0.9 is refused.
    // The upper test allows up to just below hi + 1, since hi + 0.5 still cuts to hi. NaN fails
    // both comparisons and is refused.
    if (type == A_FLOAT && f >= (double)lo && f < (double)hi + 1) {
        *out = std::min((t_atom_long)f, hi);
        return true;
    }
    char value[64] = "a value that is not a number";
    if (type == A_LONG) std::snprintf(value, sizeof value, "%lld", (long long)atom_getlong(av));
    if (type == A_FLOAT) std::snprintf(value, sizeof value, "%g", f);
    // Only the event interval has an upper limit worth naming. The throttles pass LONG_MAX, so
    // their message mentions the lower bound alone.
    if (a->name == sym("seteventinterval"))
        error("%s: %s refused: the event interval is from %lld to %lld ms", a->name->s_name, value,
              (long long)lo, (long long)hi);
    else
        error("%s: %s refused: the value must be at least %lld", a->name->s_name, value, (long long)lo);
    return false;
}

GETTER(eventinterval_get) { return out_long(ac, av, object_attr_getlong(x, sym("eventinterval"))); }
SETTER(eventinterval_set) {
    if (ac < 1) return KEL_ERR_NONE;
    t_atom_long v = 0;
    // The check comes before both writes, so a refused value reaches neither the attribute nor the
    // event pump.
    if (!bounded_value(a, av, KEL_EVENTINTERVAL_MIN, KEL_EVENTINTERVAL_MAX, &v)) return KEL_ERR_GENERIC;
    object_attr_setlong(x, sym("eventinterval"), v);
    // The attribute is what eventinterval_get reads, while the pump has to be told separately.
    // Without this call the preference would show a new interval that this setter had not passed
    // on to the pump.
    kel_pump_seteventinterval((double)v);
    return KEL_ERR_NONE;
}
GETTER(slop_get) {
    double old = 0;
    // Reads through the setter: -1 stands for "no new value", and the current slop comes back in
    // old. This relies on the scheduler leaving its setting alone for -1.
    sched_setslop(-1, &old);
    return out_float(ac, av, old);
}
SETTER(slop_set) {
    if (ac >= 1) sched_setslop(atom_getfloat(av), nullptr);
    return KEL_ERR_NONE;
}
// The scheduler function is a template argument, so one body serves the poll, queue and redraw
// throttles. Each instance is a plain function whose address can be registered as an accessor.
template <long (*F)(long, long*)>
GETTER(throttle_get) {
    long old = 0;
    F(-1, &old);
    return out_long(ac, av, old);
}
// A throttle of 0 or less runs nothing and asks for another pass at once, for ever: refused
// (and so never saved), as is a value that is no number.
template <long (*F)(long, long*)>
SETTER(throttle_set) {
    t_atom_long v = 0;
    if (ac < 1) return KEL_ERR_NONE;
    if (!bounded_value(a, av, 1, LONG_MAX, &v)) return KEL_ERR_GENERIC;
    // The cast loses nothing, because bounded_value has already limited v to the range from 1 to
    // LONG_MAX.
    F((long)v, nullptr);
    return KEL_ERR_NONE;
}

// Preferences that are attributes of the application object under another name.
const char* app_attr_for(t_symbol* pref) {
    // For example, "setmixerlatency" leads to the attribute "mixerlatency". A preference defined
    // with appattr_get and appattr_set needs a row here: without one the getter fails and the
    // setter does nothing yet reports success.
    static const struct {
        const char* pref;
        const char* attr;
    } map[] = {{"setmixergbitmode", "mixergbitmode"}, {"setmixerlatency", "mixerlatency"},
               {"setmixerramptime", "mixerramptime"}, {"setmixerparallel", "mixerparallel"},
               {"setscrollbarmode", "scrollbarmode"}};
    for (auto& m : map)
        if (!std::strcmp(m.pref, pref->s_name)) return m.attr;
    return nullptr;
}
GETTER(appattr_get) {
    const char* name = app_attr_for(a->name);
    if (!name) return KEL_ERR_GENERIC;
    long n = 0;
    t_atom* v = nullptr;
    // Starting with zero atoms and a null pointer makes the call allocate its own array. That
    // array is freed on both paths, even when the call fails after allocating.
    if (object_attr_getvalueof(x, sym(name), &n, &v) != KEL_ERR_NONE || n < 1) {
        if (v) sysmem_freeptr(v);
        return KEL_ERR_GENERIC;
    }
    // The atom is copied out before its array is freed, and out1 then finds room for it in the
    // caller's array.
    t_atom first = v[0];
    sysmem_freeptr(v);
    t_kel_err e = out1(ac, av);
    if (!e) **av = first;
    return e;
}
SETTER(appattr_set) {
    const char* name = app_attr_for(a->name);
    if (!name || ac < 1) return KEL_ERR_NONE;
    // Only the first atom is passed on, however many came in.
    object_attr_setvalueof(x, sym(name), 1, av);
    // The hook runs after the attribute is set, so it finds the new mode when it looks.
    if (a->name == sym("setscrollbarmode") && prefs_hooks()->scrollbarmode_changed) prefs_hooks()->scrollbarmode_changed();
    return KEL_ERR_NONE;
}

// Two preferences share the folder accessors and are told apart by the attribute's name. Any name
// other than "defaultprojectsfolder" counts as the device folder.
long device_flag(t_attr* a) { return a->name == sym("defaultprojectsfolder") ? 0 : 1; }
// The default folder for new projects (device 1: for device projects).
GETTER(projectfolder_get) {
    // Starts empty, so without a hook the preference reads as the empty symbol.
    char text[MAX_PATH_CHARS] = "";
    if (prefs_hooks()->projectfolder_get) prefs_hooks()->projectfolder_get(text, device_flag(a));
    return out_sym(ac, av, sym(text));
}
SETTER(projectfolder_set) {
    t_symbol* s = first_sym(ac, av);
    if (!s) return KEL_ERR_NONE;
    // The hook gets a local copy, so the text of the shared symbol cannot be changed through it. A
    // path longer than the buffer is cut by snprintf and stays terminated.
    char text[MAX_PATH_CHARS];
    snprintf(text, sizeof text, "%s", s->s_name);
    if (prefs_hooks()->projectfolder_set) prefs_hooks()->projectfolder_set(text, device_flag(a));
    return KEL_ERR_NONE;
}

// The proxy is read from a file no part of Kel writes: the value read is empty.
GETTER(proxy_get) {
    char buffer[2048] = "";
    if (prefs_hooks()->proxy_url) prefs_hooks()->proxy_url(buffer, sizeof buffer);
    // Terminates the text whatever the hook wrote, even if it filled the whole buffer.
    buffer[sizeof buffer - 1] = 0;
    return out_sym(ac, av, sym(buffer));
}
SETTER(proxy_set) {
    t_symbol* s = first_sym(ac, av);
    // An empty or non-symbol value clears the proxy instead of being ignored, so the user can
    // remove it. The value goes to an attribute of the application object, while proxy_get asks
    // the hook.
    object_attr_setsym(x, sym("kelurlproxy"), s ? s : sym(""));
    return KEL_ERR_NONE;
}

GETTER(crashrecovery_get) { return out_sym(ac, av, s_crashrecovery ? s_crashrecovery : sym("Ask")); }
SETTER(crashrecovery_set) {
    t_symbol* s = first_sym(ac, av);
    if (!s) return KEL_ERR_NONE;
    s_crashrecovery = s;
    // The flag follows the choice at once. Symbols are unique per text, so comparing pointers is
    // enough.
    g_kelapp_disablecrashrecovery = s == sym("Never") ? 1 : 0;
    return KEL_ERR_NONE;
}

GETTER(externaleditor_get) { return out_sym(ac, av, g_kelapp_externaleditor ? g_kelapp_externaleditor : sym("")); }
SETTER(externaleditor_set) {
    t_symbol* s = first_sym(ac, av);
    if (!s) return KEL_ERR_NONE;
    // At most 2047 characters of the name are used.
    std::string p(s->s_name, strnlen(s->s_name, 2047));
    // An application path becomes its bare name; a plain name stays as it is.
    size_t slash = p.rfind('/');
    if (slash != std::string::npos) {
        size_t dot = p.rfind('.');
        // Only a dot after the last slash starts an extension: "/opt/edit.app" gives "edit", while
        // "/opt/v1.2/edit" keeps its dot and gives "edit" as well. Erasing behind the slash leaves
        // the slash position valid for the next step.
        if (dot != std::string::npos && dot > slash) p.erase(dot);
        p = p.substr(slash + 1);
    }
    g_kelapp_externaleditor = sym(p.c_str());
    return KEL_ERR_NONE;
}

GETTER(glengine_get) { return out_sym(ac, av, g_kel_glengine ? g_kel_glengine : sym("gl2")); }
SETTER(glengine_set) {
    t_symbol* s = first_sym(ac, av);
    if (!s) return KEL_ERR_NONE;
    // Compares with the engine in effect, so choosing "gl2" while nothing is stored is not a
    // change.
    bool change = s != (g_kel_glengine ? g_kel_glengine : sym("gl2"));
    // The warning appears only if the window class is already registered. Before that nothing has
    // to be restarted, and the choice is simply stored.
    if (change && class_findbyname(sym("plenko"), sym("plk_window"))) warn("Restart Kel to change Open GL engine.");
    g_kel_glengine = s;
    return KEL_ERR_NONE;
}

GETTER(template_get) {
    t_symbol* (*get)(t_symbol*) = prefs_hooks()->template_default;
    // The default template is kept per kind of object. This preference handles the kind "box" for
    // both reading and writing.
    t_symbol* name = get ? get(sym("box")) : nullptr;
    return out_sym(ac, av, name ? name : sym(""));
}
SETTER(template_set) {
    t_symbol* s = first_sym(ac, av);
    if (s && prefs_hooks()->template_setdefault) prefs_hooks()->template_setdefault(s, sym("box"));
    return KEL_ERR_NONE;
}
// The choices of "default_template": the template files there are.
GETTER(template_enumvals_get) { return preferences_attr_gettemplate_enum(x, a, ac, av); }

GETTER(vstscanmode_get) { return out_long(ac, av, s_has_vstscanmode ? s_vstscanmode : -1); }
SETTER(vstscanmode_set) {
    if (ac < 1) return KEL_ERR_NONE;
    // The number is an index into the choices given in preferences_kelclass: 0 is "Minimal/Fast"
    // and 1 is "Complete/Slow".
    s_vstscanmode = atom_getlong(av);
    s_has_vstscanmode = true;
    return KEL_ERR_NONE;
}

// The plug-in host binds its full-scan entry to this name.
typedef void (*t_fullscan_fn)(t_atom* arg, t_symbol* kind);
GETTER(vstscan_get) { return out_sym(ac, av, s_vstscan ? s_vstscan : sym("")); }
SETTER(vstscan_set) {
    t_symbol* s = first_sym(ac, av);
    if (!s) s = sym("");
    // Idle means that no status text is stored. The value of this preference is both the button's
    // text and the state that decides whether a scan may start.
    bool idle = !s_vstscan || s_vstscan == sym("");
    // "inscan" reports a scan that is already running. It shows the scanning text if none is
    // stored and never starts a scan itself.
    if (s == sym("inscan")) {
        if (idle) s_vstscan = gensym_tr("scanning...");
        return KEL_ERR_NONE;
    }
    // A text set while idle starts the full scan, while a text set later only replaces the shown
    // one. Setting the empty symbol returns to idle, so the next text can start a scan again.
    if (idle && s != sym("")) {
        // The scan function is found through the symbol's s_thing, so this code does not link
        // against the plug-in host. If nothing is bound there, no scan runs and the text is only
        // stored.
        if (auto fn = (t_fullscan_fn)(void*)sym("##setplugpath_fullscan##")->s_thing) {
            t_atom full;
            atom_setsym(&full, sym("full"));
            fn(&full, sym("full"));
        }
    }
    s_vstscan = s;
    return KEL_ERR_NONE;
}

void overdrive_notify(t_attr*, long value) {
    // The hook takes precedence and gets the value as it is. The scheduler is switched directly,
    // with 0 or 1, only when no hook is set.
    if (prefs_hooks()->overdrive_set) prefs_hooks()->overdrive_set(value);
    else sched_setoverdrive(value ? 1 : 0);
}
void checkforupdates_notify(t_attr*, long) {}
// The scheduler keeps the stop-disabled flag the cancel key reads.
void disableschedstop_notify(t_attr*, long value) { sched_setdisablestop(value); }
// Outlets keep their last message for the event probes only while this is on.
void eventprobing_notify(t_attr*, long value) { outlet_cache_setenabled(value); }

// ---- the preferences window's hooks ----
void* kel_inspector_rect(t_object*, t_rect* r) {
    // Only the size is set; the position stays as the caller had it. The result travels through
    // the pointer, so the return value is null.
    if (r) {
        r->width = 640;
        r->height = 360;
    }
    return nullptr;
}
void* kel_inspector_customize(t_object*, t_object* inspector) {
    if (inspector && object_valid(inspector)) {
        object_attr_setlong(inspector, sym("name_width"), 336);
        object_attr_setlong(inspector, sym("cluelookupattr"), 1);
    }
    return nullptr;
}
void* kel_inspector_title(t_object*) { return gensym_tr("Preferences"); }
void* kel_inspector_clueclass(t_object*) { return sym("kel"); }
void* kel_inspector_fontattr(t_object*, t_symbol** names) {
    // The caller's array must have room for three symbols, in the order name, size and face.
    if (names) {
        names[0] = sym("default_fontname");
        names[1] = sym("default_fontsize");
        names[2] = sym("default_fontface");
    }
    return nullptr;
}
void* kel_inspector_toolbarid(t_object*) { return sym("preferenceswindow"); }
void* kel_command_enable(t_object*, t_symbol* command) {
    // The answer is a number carried in a pointer-sized return value, and the cast through
    // t_atom_long widens it first. Commands other than "showprefsfolder" give 0.
    return (void*)(t_atom_long)(command == sym("showprefsfolder") ? 1 : 0);
}
void* kel_inspector_getcommontabname(t_object*) { return gensym_tr("Patching"); }

// Shows the preferences folder in the desktop's file browser: through the workspace's
// "revealinfinder" once there is one, else with xdg-open (no shell in between).
void* kel_showprefsfolder(t_object*) {
    short path = kelprefs::prefs_folder();
    char folder[MAX_PATH_CHARS] = "";
    // Without a preferences folder, or if its path cannot be converted, nothing is opened and no
    // message appears.
    if (!path || path_toposix(path, folder) != 0) return nullptr;
    // Looking the class up first avoids creating an object of a class that is not registered. If
    // creating the workspace fails, control falls through to xdg-open.
    if (class_findbyname(sym("nobox"), sym("workspace"))) {
        if (t_object* ws = (t_object*)object_new(sym("nobox"), sym("workspace"))) {
            // A typed method: its folder id and file name (none: the folder itself) as atoms.
            t_atom av[2];
            atom_setlong(av, path);
            atom_setsym(av + 1, sym(""));
            object_method_typed(ws, sym("revealinfinder"), 2, av, nullptr);
            object_free(ws);
            return nullptr;
        }
    }
    char prog[] = "xdg-open";
    // The folder is one argument of its own, so spaces or quotes in the path need no escaping. The
    // list has to end with a null pointer.
    char* argv[] = {prog, folder, nullptr};
    pid_t pid = 0;
    // The program is searched for in PATH and inherits the environment. posix_spawnp returns an
    // error number directly, so any nonzero result is a failure.
    if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) != 0) {
        error("showprefsfolder: could not open %s", folder);
        return nullptr;
    }
    // Reaped on a thread of its own, so the caller never waits for the file browser.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return nullptr;
}

// One on/off option: its public name, the text and category shown, the global byte that holds it,
// and a function to tell about changes. The notifier is null where the code that uses the option
// reads the byte itself.
struct OptionRow {
    const char* name;
    const char* label;
    const char* category;
    char* byte;
    t_preference_notifier notifier;
    long flags;
};
// The inner quotes belong to the text, because this category name has spaces while the others are
// single words.
const char* const kFiles = "\"Files and Folders\"";
// A row alone defines nothing: preferences_kelclass has to name it in a define_option call. The
// order of the rows ties each to its slot in s_option_defaults.
const OptionRow kOptions[] = {
    {"overdrive", "Overdrive", "Scheduler", &g_kel_wantpreempt, overdrive_notify, 0},
    {"autofixwidth", "Auto Fix Width", "Patching", &g_kel_autowidth, nullptr, 1},
    {"segpatchcords", "Segmented Patch Cords", "Patching", &g_kel_straight, nullptr, 0},
    {"assistance", "Assistance Bubbles", "Patching", &g_kel_assist, nullptr, 0},
    {"layoutbubbles", "Layout Bubbles", "Patching", &g_kel_layoutbubbles, nullptr, 0},
    {"autoconnectusesmouseposition", "Autoconnect Positions by Mouse", "Patching",
     &g_kel_autoconnect_position_by_mouse, nullptr, 0},
    {"patchingmechanics", "Enable Patching Mechanics", "Patching", &g_kel_patching_mechanics_enabled, nullptr, 0},
    {"kelatstartup", "Kel Console at Startup", "Windows", &g_kel_startupwind, nullptr, 1},
    {"filebrowseratstartup", "File Browser at Startup", "Browser", &g_filebrowser_startupwind, nullptr, 1},
    {"helpinlockedpatchers", "Help In Locked Patchers", "Assistance", &g_kel_helpinlocked, nullptr, 1},
    {"autoboxedit_patching", "Typing Edits Selected Box", "Patching", &g_kel_autoboxedit_patching, nullptr, 0},
    {"selecttextonclick_patching", "Edit Box Text on Click", "Patching", &g_kel_selecttextonclick_patching, nullptr,
     0},
    {"probeenable", "Probing", "Debugging", &g_kel_probe_enable, nullptr, 1},
    {"eventprobing", "Event Probing", "Debugging", &g_outlet_cache, eventprobing_notify, 1},
    {"disableschedstop", "Disable Scheduler Stopping", "Debugging", &g_kel_disable_schedstop, disableschedstop_notify, 1},
    {"startuptour", "Show Tour on Startup", "Interface", &g_kel_startuptour, nullptr, 1},
    {"autocompletionspace", "Space Bar Accepts Autocompletion", "Interface", &g_kel_spacebarautocomplete, nullptr, 0},
    {"imprint_setdefaults", "Import Patches Using Default Values", kFiles, &g_kel_imprint_setdefaults, nullptr, 1},
    {"checkforupdates", "Check for updates automatically", "Interface", &g_kelapp_checkforupdates,
     checkforupdates_notify, 0},
    {"restorewindows", "Restore Windows on Launch", "Interface", &g_kelapp_restorewindows, nullptr, 0},
    {"useexternaleditor", "Always use External Text Editor", "Interface", &g_kelapp_useexternaleditor, nullptr, 0},
    {"showpatcherstyle", "Show Patcher Style", "Patching", &g_formatpalette_showpatcherstyle, nullptr, 1},
    {"prioritizepatchlines", "Prioritize Patch Cords", "Patching", &g_kel_patchlinepriority, nullptr, 0},
    {"savesingletons", "Add Patchers to Search Path on Save", kFiles, &g_kel_savesingletons, nullptr, 0},
};
// The defaults, so that tests can start over.
char s_option_defaults[sizeof kOptions / sizeof kOptions[0]];

void define_option(t_class* c, const char* name) {
    // A name without a row is skipped silently, so a misspelt name shows up only as a missing
    // preference.
    for (const OptionRow& o : kOptions)
        if (!std::strcmp(o.name, name)) {
            preferences_class_defineoption(c, o.name, o.label, o.category, o.byte, o.notifier, o.flags);
            return;
        }
}

void enumvals(t_class* c, const char* name, const char* text) {
    // The text is split into atoms, so a choice with spaces needs quotes around it. The attribute
    // must already be defined.
    class_attr_addattr_parse(c, name, "enumvals", sym("atom"), 0, text);
}
// Choices read each time they are asked for, through the attribute-attribute's getter.
void computed_enumvals(t_class* c, const char* name, method getter) {
    // An empty list is added first if there is none, because the getter is installed on the
    // "enumvals" attribute itself and that has to exist. The second lookup then finds either the
    // old or the new one.
    if (!class_attr_attr_get(c, sym(name), sym("enumvals")))
        class_attr_addattr_atoms(c, name, "enumvals", sym("atom"), 0, 0, nullptr);
    if (t_attr* ev = class_attr_attr_get(c, sym(name), sym("enumvals")))
        object_method(ev, sym("setmethod"), sym("get"), getter);
}
void basic(t_class* c, const char* name) { class_attr_addattr_parse(c, name, "basic", sym("long"), 0, "1"); }
// The translated choices, one quoted text each.
std::string translated_list(std::initializer_list<const char*> items) {
    // Gives one line such as "Off" "On" "Auto", each item in quotes, because a translation may
    // contain spaces even where the English text has none. The order of the items carries meaning
    // for preferences that store an index.
    std::string out;
    for (const char* i : items) {
        if (!out.empty()) out += " ";
        out += std::string("\"") + str_tr(i) + "\"";
    }
    return out;
}

// Uses the variable c of the function it stands in. With nullptr for both accessors no getter or
// setter from here takes part.
#define DEF(name, type, label, style, category, get, set, flags) \
    preferences_class_define(c, name, type, label, style, category, 0, (method)(get), (method)(set), flags)

} // namespace

namespace kelprefs {
void reset_builtin_for_testing() {
    // Restores the bytes directly, without calling the notifiers, so the scheduler and the outlets
    // are not told. preferences_kelclass must have run first: before that the saved defaults are
    // all 0 and this would switch every option off.
    for (size_t i = 0; i < sizeof kOptions / sizeof kOptions[0]; ++i) *kOptions[i].byte = s_option_defaults[i];
    s_refreshrate = 33.333333;
    s_crashrecovery = sym("Ask");
    g_kelapp_externaleditor = nullptr;
    g_kel_glengine = nullptr;
    s_vstscan = nullptr;
    s_has_vstscanmode = false;
    s_vstscanmode = 0;
    g_kelapp_disablecrashrecovery = 0;
}
} // namespace kelprefs

KEL_API t_symbol* kelapp_externaleditor(void) { return g_kelapp_externaleditor ? g_kelapp_externaleditor : sym(""); }
// The fallback must match the one in glengine_get, so that the engine in use and the engine shown
// agree.
KEL_API t_symbol* kel_glengine(void) { return g_kel_glengine ? g_kel_glengine : sym("gl2"); }

KEL_API void preferences_kelclass(t_class* c) {
    if (!c) return;
    // Makes the class known to the rest of the preferences code, where preferences_preload later
    // asks for it.
    kelprefs::set_preferences_class(c);
    // Taken before any option is defined, so nothing that happens to the bytes during definition
    // can end up in the defaults.
    for (size_t i = 0; i < sizeof kOptions / sizeof kOptions[0]; ++i) s_option_defaults[i] = *kOptions[i].byte;
    s_crashrecovery = sym("Ask");
    DEF("export_dpi", "long", "Export Image Resolution (DPI)", "enum", "Interface", nullptr, nullptr, 0);
    // The user's consent to the object server on TCP ("startkelserver" with a port); off by default.
    DEF("remotetcp", "char", "Allow the Object Server on TCP", "onoff", "Scheduler", nullptr, nullptr, 0);
    DEF("collectiveexternals", "char", "Load Externals from Collectives", "onoff", kFiles, collectiveexternals_get,
        collectiveexternals_set, 0);
    // Has to follow the DEF of the same name, since the choices are attached to an existing
    // attribute. The same holds for the other enumvals and basic calls below.
    enumvals(c, "export_dpi", "72 96 150 300");
    for (const char* o : {"overdrive", "autofixwidth", "segpatchcords", "assistance", "layoutbubbles",
                          "autoconnectusesmouseposition", "patchingmechanics", "kelatstartup", "filebrowseratstartup",
                          "helpinlockedpatchers", "autoboxedit_patching", "selecttextonclick_patching", "probeenable",
                          "eventprobing", "disableschedstop", "startuptour"})
        define_option(c, o);
    DEF("refreshrate", "float64", "Refresh Rate (ms)", nullptr, "Scheduler", refreshrate_get, refreshrate_set, 0);
    define_option(c, "autocompletionspace");
    DEF("setinterval", "float64", "Scheduler Interval (ms)", nullptr, "Scheduler", interval_get, interval_set, 0);
    DEF("seteventinterval", "long", "Event Interval (ms)", nullptr, "Scheduler", eventinterval_get, eventinterval_set,
        0);
    DEF("setslop", "float64", "Scheduler Slop (ms)", nullptr, "Scheduler", slop_get, slop_set, 0);
    DEF("setpollthrottle", "long", "Poll Throttle", nullptr, "Scheduler", throttle_get<sched_setpollthrottle>,
        throttle_set<sched_setpollthrottle>, 0);
    DEF("setqueuethrottle", "long", "Queue Throttle", nullptr, "Scheduler", throttle_get<sched_setqueuethrottle>,
        throttle_set<sched_setqueuethrottle>, 0);
    DEF("setsysqelemthrottle", "long", "Redraw Queue Throttle", nullptr, "Scheduler",
        throttle_get<sysqelem_setthrottle>, throttle_set<sysqelem_setthrottle>, 0);
    DEF("setmixergbitmode", "long", "Enable Mixer Crossfade (Adds Latency)", "enumindex", "Mixer", appattr_get,
        appattr_set, 0);
    // The position in the list is the number behind the choice, so Off is 0, On is 1 and Auto is
    // 2. Translating the texts is harmless, but reordering them would change the meaning of saved
    // values.
    enumvals(c, "setmixergbitmode", translated_list({"Off", "On", "Auto"}).c_str());
    basic(c, "setmixergbitmode");
    DEF("setmixerlatency", "float64", "Mixer Crossfade Latency", nullptr, "Mixer", appattr_get, appattr_set, 0);
    DEF("setmixerramptime", "float64", "Mixer Crossfade Ramp Time", nullptr, "Mixer", appattr_get, appattr_set, 0);
    DEF("setmixerparallel", "long", "Enable Mixer Parallel Processing", "onoff", "Mixer", appattr_get, appattr_set, 0);
    basic(c, "setmixerparallel");
    DEF("defaultprojectsfolder", "symbol", "Default Folder for Projects", "filefolder", kFiles, projectfolder_get,
        projectfolder_set, 0);
    DEF("defaultk4rdevicesfolder", "symbol", "Default Folder for Kel for Rovi Device Projects", "filefolder", kFiles,
        projectfolder_get, projectfolder_set, 0);
    DEF("setscrollbarmode", "long", "Show Scroll Bars", "enumindex", "Interface", appattr_get, appattr_set, 0);
    enumvals(c, "setscrollbarmode", translated_list({"Dynamically", "Always", "System Default"}).c_str());
    basic(c, "setscrollbarmode");
    define_option(c, "imprint_setdefaults");
    DEF("kelurlproxyname", "symbol", "URL Proxy", nullptr, kFiles, proxy_get, proxy_set, 0);
    define_option(c, "checkforupdates");
    define_option(c, "restorewindows");
    DEF("crashrecovery", "symbol", "Recover Edits After Crash", "enum", "Interface", crashrecovery_get,
        crashrecovery_set, 0);
    // These texts are the stored values themselves and are not translated: crashrecovery_set
    // compares with "Never".
    enumvals(c, "crashrecovery", "Ask Always Never");
    DEF("externaleditor", "symbol", "External Text Editor", "application", "Interface", externaleditor_get,
        externaleditor_set, 0);
    define_option(c, "useexternaleditor");
    // No platform video framework here: the engines of the list before it.
    DEF("videoengine", "symbol", "Video Engine", "enum", "Plenko", nullptr, nullptr, 0);
    enumvals(c, "videoengine", "qt viddll");
    DEF("glengine", "symbol", "OpenGL Engine", "enum", "Plenko", glengine_get, glengine_set, 0);
    enumvals(c, "glengine", "gl2");
    DEF("defaultglcontext", "symbol", "Default GL Context", nullptr, "Plenko", nullptr, nullptr, 0);
    DEF("wiggletime", "long", "Patch Cord Wiggle Time (ms)", nullptr, "Patching", nullptr, nullptr, 0);
    DEF("default_template", "symbol", "Default Patcher Template", "enum", kFiles, template_get, template_set, 0);
    basic(c, "default_template");
    // Template files can come and go while the program runs, so the list is asked for each time
    // rather than fixed here.
    computed_enumvals(c, "default_template", (method)template_enumvals_get);
    define_option(c, "showpatcherstyle");
    define_option(c, "prioritizepatchlines");
    define_option(c, "savesingletons");
    DEF("wheelzoomfactor", "float32", "Mouse Wheel Zoom Sensitivity", nullptr, "Patching", nullptr, nullptr, 0);
    DEF("vstscanmode", "long", "Audio Plug-In Scanning", "enumindex", "Audio", vstscanmode_get, vstscanmode_set, 0);
    enumvals(c, "vstscanmode", translated_list({"Minimal/Fast", "Complete/Slow"}).c_str());
    // Marked as not saved because setting it starts a scan. Restoring a saved text at startup
    // would set off a full scan.
    DEF("vstscan", "symbol", "Full Scan", "scanbutton", "Audio", vstscan_get, vstscan_set, PREFERENCE_NOTSAVED);

    // The inspector hooks take or return C pointers, so they are registered as A_CANT rather than
    // with typed arguments. showprefsfolder takes no arguments and is registered as an ordinary
    // message.
    class_addmethod(c, (method)kel_inspector_rect, "inspector_rect", A_CANT, 0);
    class_addmethod(c, (method)kel_inspector_customize, "inspector_customize", A_CANT, 0);
    class_addmethod(c, (method)kel_inspector_title, "inspector_title", A_CANT, 0);
    class_addmethod(c, (method)kel_inspector_clueclass, "inspector_clueclass", A_CANT, 0);
    class_addmethod(c, (method)kel_inspector_fontattr, "inspector_fontattr", A_CANT, 0);
    class_addmethod(c, (method)kel_inspector_toolbarid, "inspector_toolbarid", A_CANT, 0);
    class_addmethod(c, (method)kel_command_enable, "command_enable", A_CANT, 0);
    class_addmethod(c, (method)kel_showprefsfolder, "showprefsfolder", 0);
    class_addmethod(c, (method)kel_inspector_getcommontabname, "inspector_getcommontabname", A_CANT, 0);
}

// ---- preferences of the interface layer: the colour theme and the language ----
namespace {
GETTER(colortheme_get) {
    t_symbol* theme = prefs_hooks()->theme_current ? prefs_hooks()->theme_current() : nullptr;
    return out_sym(ac, av, theme ? theme : sym(""));
}
SETTER(colortheme_set) {
    // Ignored when the value is not a symbol or no theme hook is set. Nothing is kept here, since
    // colortheme_get asks the hook for the current theme.
    if (t_symbol* s = first_sym(ac, av); s && prefs_hooks()->theme_set) prefs_hooks()->theme_set(s);
    return KEL_ERR_NONE;
}
// The theme names there are now, as the choices of "colortheme".
GETTER(colortheme_enumvals_get) {
    // Both hooks are needed, one for the count and one for the names. If either is missing, the
    // list is empty.
    long n = prefs_hooks()->theme_count && prefs_hooks()->theme_name ? prefs_hooks()->theme_count() : 0;
    if (n <= 0) {
        *ac = 0;
        return KEL_ERR_NONE;
    }
    *av = (t_atom*)sysmem_newptr((long)(n * sizeof(t_atom)));
    if (!*av) return KEL_ERR_OUTOFMEM;
    // The array is newly allocated for each request and passes to the caller, who frees it.
    for (long i = 0; i < n; ++i) atom_setsym(*av + i, prefs_hooks()->theme_name(i));
    *ac = n;
    return KEL_ERR_NONE;
}
GETTER(translation_get) { return out_sym(ac, av, translation_getcurrentlanguage()); }
SETTER(translation_set_pref) {
    if (t_symbol* s = first_sym(ac, av)) translation_preference_set(s);
    return KEL_ERR_NONE;
}
} // namespace

KEL_API void preferences_preload(void) {
    // Runs even when there is no preferences class, since it comes before that check.
    translation_initpreferences();
    t_class* c = preferences_class();
    if (!c) return;
    // The choices are attached only if the definition succeeded, because computed_enumvals needs
    // the attribute to be there.
    if (preferences_define("colortheme", "symbol", "Color Theme", "enum", "Interface", 0, (method)colortheme_get,
                           (method)colortheme_set, 0))
        computed_enumvals(c, "colortheme", (method)colortheme_enumvals_get);
    if (preferences_define("translation", "symbol", "Language", "enum", "Language", 0, (method)translation_get,
                           (method)translation_set_pref, 0)) {
        // The languages are read once, at this point, unlike the theme names, which are asked for
        // on every request.
        class_attr_addattr_parse(c, "translation", "enumvals", sym("atom"), 0, translation_getlanguagelist());
        basic(c, "translation");
    }
}

// The template files there are: the choices of the default template and of a patcher's
// "subpatcher_template".
KEL_API t_kel_err preferences_attr_gettemplate_enum(t_object*, t_attr*, long* ac, t_atom** av) {
    if (!ac || !av) return KEL_ERR_GENERIC;
    long n = 0;
    t_symbol** names = nullptr;
    // The hook hands over an array that has to be freed here. Without the hook, n and names keep
    // their empty values and the result is an empty list.
    if (prefs_hooks()->template_names) prefs_hooks()->template_names(&n, &names);
    if (n <= 0 || !names) {
        // An array may come back even with a count of 0, so it is freed on this path too.
        if (names) sysmem_freeptr(names);
        *ac = 0;
        return KEL_ERR_NONE;
    }
    *av = (t_atom*)sysmem_newptr((long)(n * sizeof(t_atom)));
    if (!*av) return KEL_ERR_OUTOFMEM;
    for (long i = 0; i < n; ++i) atom_setsym(*av + i, names[i]);
    *ac = n;
    // Frees only the array of pointers. The symbols belong to the symbol table, so the atoms that
    // now refer to them stay valid.
    sysmem_freeptr(names);
    return KEL_ERR_NONE;
}
