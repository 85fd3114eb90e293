// The MIDI driver manager: drivers loaded from "mididrivers" folders, their ports with
// letters, offsets and flags, the port lookups the MIDI objects use, the manager's
// messages, and one preferences file per driver.
#include "media/midi/midi_impl.h"
#include "media/midi/kel_midi_hooks.h"

#include "data/linklist.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_sysfile.h"
#include "files/prefs_messages.h"
#include "kernel/kel_loader.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "sched/kel_systhread.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

using namespace kelmidi;

extern "C" {
typedef void (*t_quittask_fn)(void* arg);
// A weak function has a null address when nothing in the build defines it, so sysmidi_init tests
// it before the call.
KEL_MIDI_WEAK void* quittask_install(t_quittask_fn fn, void* arg);
}

namespace {

t_class* s_class = nullptr;
Manager* s_manager = nullptr;
std::atomic<t_atom_long> s_uniqueid{1};
t_sysmidi_popup_fn s_popup = nullptr;
short s_driverfolder = 0;

// Live MIDI objects, for the port updates.
std::mutex s_objlock;
// s_objlock is not recursive and objects add or remove themselves, so code that calls object
// methods which may do that copies this list under the lock and calls after releasing it.
std::vector<t_object*> s_objects;

t_symbol* S(const char* t) { return gensym(t); }

// A headless run loads its drivers when something first asks for a port or a driver, so a
// run that never touches MIDI opens no sequencer client and no server connection. The
// scheduler's poll and the shut-down only look: they never load.
std::atomic<bool> s_ondemand{false};
// Set by sysmidi_init in an on-demand run, and cleared by the one caller that then loads the
// drivers.
std::atomic<bool> s_pending{false};
std::atomic<bool> s_load_asked{false};   // a deferred load is queued
void load_drivers();
void want_drivers();
void load_deferred(t_object*, t_symbol*, short, t_atom*) { want_drivers(); }
// The lookups come through here before they read the lists. Once nothing is pending this costs one
// atomic load.
void want_drivers() {
    if (!s_pending.load(std::memory_order_acquire)) return;
    // The scheduler and audio threads must not wait for a driver to load: they see none
    // yet, and the main thread loads them.
    if (systhread_istimerthread() || systhread_isaudiothread()) {
        // One load asked for, however often these threads ask before it runs.
        if (s_manager && !s_load_asked.exchange(true)) defer_low(&s_manager->ob, (method)load_deferred, nullptr, 0, nullptr);
        return;
    }
    static std::mutex loading;
    std::lock_guard<std::mutex> g(loading);
    // The flag is cleared before loading starts, because loading comes back here: restored
    // preferences call has_driver. That inner call must leave at the first test, or it would lock
    // this mutex a second time on the same thread.
    if (s_pending.exchange(false)) load_drivers();
}

// With want false this only looks and loads nothing.
bool has_driver(bool want = true) {
    if (want) want_drivers();
    return s_manager && linklist_getsize(s_manager->drivers) > 0;
}
t_linklist* list_of(long isinput, bool want = true) {
    if (want) want_drivers();
    if (!s_manager) return nullptr;
    return isinput ? s_manager->inports : s_manager->outports;
}
// Returns a copy of the list, so a caller may remove ports from the real list while it loops. The
// records themselves are not copied or kept alive. unmarked_only leaves out ports marked for
// deletion.
std::vector<t_midiportinfo*> ports_of(long isinput, bool unmarked_only = false, bool want = true) {
    std::vector<t_midiportinfo*> r;
    t_linklist* l = list_of(isinput, want);
    if (!l) return r;
    long n = (long)linklist_getsize(l);
    for (long i = 0; i < n; ++i) {
        auto* p = static_cast<t_midiportinfo*>(linklist_getindex(l, i));
        if (p && (!unmarked_only || !p->p_deleted)) r.push_back(p);
    }
    return r;
}
std::vector<t_mididriver*> drivers(bool want = true) {
    std::vector<t_mididriver*> r;
    if (want) want_drivers();
    if (!s_manager) return r;
    long n = (long)linklist_getsize(s_manager->drivers);
    for (long i = 0; i < n; ++i) r.push_back(static_cast<t_mididriver*>(linklist_getindex(s_manager->drivers, i)));
    return r;
}
const char* driver_name(t_object* d) {
    auto* dr = reinterpret_cast<t_mididriver*>(d);
    return dr && dr->d_name ? dr->d_name->s_name : "";
}
bool is_in_word(t_symbol* s) { return s && !std::strcmp(s->s_name, "innum"); }

void update_counts() {
    if (!s_manager) return;
    // 16 channels a port, held in a short: 2047 ports give 32752, and from 2048 on the count stays
    // at 32767.
    s_manager->inchans = (short)std::min<long>(16 * (long)linklist_getsize(s_manager->inports), 32767);
    s_manager->outchans = (short)std::min<long>(16 * (long)linklist_getsize(s_manager->outports), 32767);
}

// A driver's name becomes part of a file name: only plain characters, bounded.
bool prefs_name(const char* driver, char* out, size_t size) {
    size_t n = std::strlen(driver);
    if (n == 0 || n > 64) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = driver[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                  c == '.';
        if (!ok) return false;
    }
    if (!std::strcmp(driver, ".") || !std::strcmp(driver, "..")) return false;
    std::snprintf(out, size, "midi@%s.txt", driver);
    return true;
}

// ---------------------------------------------------------------- preferences

// Messages a MIDI preferences file may send the manager.
bool prefs_selector(const char* s) {
    // "createport" is not listed because read_prefs passes over that line, without an error,
    // before it asks here.
    static const char* ok[] = {"driverselect", "portabbrev", "portoffset", "portenable", "mappingenable",
                               "abbrev",       "offset",     "enable",     "outenable",  "autosetup"};
    for (const char* a : ok)
        if (!std::strcmp(a, s)) return true;
    return false;
}

// The file is data from disk: each line must be a message for the manager ("kel midi …"
// or "#SM …") or a driver line ("#MD …"); anything else is reported and skipped.
long read_prefs(const char* name, t_mididriver* driver) {
    return kel_prefs_readmessages(name, 0, 1 << 20, [&](long n, t_atom* m) {
        if (n < 2 || m[0].a_type != A_SYM || m[1].a_type != A_SYM) {
            error("%s: ignoring a line that is not a MIDI preference", name);
            return;
        }
        const char* to = m[0].a_w.w_sym->s_name;
        t_symbol* sel = m[1].a_w.w_sym;
        t_atom* args = m + 2;
        long nargs = n - 2;
        // The two spellings are brought to one form: "kel midi portenable X 1 0" becomes selector
        // portenable with the arguments X 1 0, addressed to "#SM".
        if (!std::strcmp(to, "kel") && sel == S("midi")) {
            if (nargs < 1 || args[0].a_type != A_SYM) return;
            sel = args[0].a_w.w_sym;
            ++args;
            --nargs;
            to = "#SM";
        }
        if (!std::strcmp(to, "#SM")) {
            if (!std::strcmp(sel->s_name, "createport")) return;   // nothing answers it
            if (!prefs_selector(sel->s_name)) {
                error("%s: ignoring %s: not a MIDI preference", name, sel->s_name);
                return;
            }
            // The line runs through the manager's own message methods, so their checks on ports,
            // letters and ranges apply to the file as well.
            typedmess(&s_manager->ob, sel, (short)nargs, args);
        } else if (!std::strcmp(to, "#MD")) {
            // The driver's own lines go to the driver, only for what it answers.
            if (driver && zgetfn(&driver->d_ob, sel)) typedmess(&driver->d_ob, sel, (short)nargs, args);
        } else {
            error("%s: ignoring a line for %s", name, to);
        }
    }) == 0 ? 0 : -1;
}

void restore_prefs(t_mididriver* d) {
    char name[96];
    if (!prefs_name(driver_name(&d->d_ob), name, sizeof name)) return;
    // "#MD" names this driver only while its file is read.
    gensym("#MD")->s_thing = &d->d_ob;
    // Only the "alsa" driver has a second file to try when its own cannot be read.
    if (read_prefs(name, d) != 0 && !std::strcmp(driver_name(&d->d_ob), "alsa")) read_prefs("kelmidiprefs.txt", d);
    gensym("#MD")->s_thing = nullptr;
}

void save_port_lines(t_binbuf* b, t_mididriver* d, long isinput) {
    t_symbol* word = S(isinput ? "innum" : "outnum");
    // The direction word is the reverse of isinput, to match m_portenable and m_mappingenable,
    // where 0 means an input port.
    long dir = isinput ? 0 : 1;
    for (t_midiportinfo* p : ports_of(isinput)) {
        // Just this driver's persistent ports are written, since each driver has its own file.
        if (p->p_driver != &d->d_ob || !p->p_persistent) continue;
        if (p->p_dynamic) textpreferences_addraw(b, "ssss", S("#SM"), S("createport"), word, p->p_name);
        textpreferences_addraw(b, "ssssl", S("#SM"), S("portabbrev"), word, p->p_name, (long)p->p_abbrev);
        textpreferences_addraw(b, "ssssl", S("#SM"), S("portoffset"), word, p->p_name, (long)p->p_offset);
        textpreferences_addraw(b, "sssll", S("#SM"), S("portenable"), p->p_name, (long)p->p_enabled, dir);
        textpreferences_addraw(b, "sssll", S("#SM"), S("mappingenable"), p->p_name, (long)p->p_mappingenabled, dir);
    }
}

// Writes nothing when the driver's name cannot be part of a file name or no preferences folder is
// found.
void save_prefs(t_mididriver* d) {
    char name[96];
    if (!prefs_name(driver_name(&d->d_ob), name, sizeof name)) return;
    short prefs = 0;
    if (preferences_path(nullptr, 1, &prefs) != 0) return;
    t_binbuf* b = textpreferences_open();
    if (!b) return;
    textpreferences_addraw(b, "ssss", S("kel"), S("midi"), S("driverselect"), S(""));
    save_port_lines(b, d, 1);
    save_port_lines(b, d, 0);
    // The driver adds its own lines to the same text, under "#MD", which read_prefs sends back to
    // it.
    if (zgetfn(&d->d_ob, S("saveprefs"))) object_method(&d->d_ob, S("saveprefs"), S("#MD"), b);
    if (textpreferences_close(b, name, prefs) != 0) error("sysmidi: could not write %s", name);
}

// ---------------------------------------------------------------- drivers

void add_driver(t_mididriver* d) {
    if (zgetfn(&d->d_ob, S("setup"))) object_method(&d->d_ob, S("setup"), s_manager);
    linklist_append(s_manager->drivers, d);
    update_counts();
    restore_prefs(d);
}

// The loader is pointed at the driver folder while a driver loads.
std::string s_loadfolder;
long folder_locate(const char* name, char* out, long size) {
    std::string full = s_loadfolder + "/" + name + ".klo";
    // The path needs one more byte for its ending zero, so a length equal to size is refused too.
    if (access(full.c_str(), F_OK) != 0 || (long)full.size() >= size) return -1;
    std::memcpy(out, full.c_str(), full.size() + 1);
    return 0;
}
long load_from(const char* file, short folder, t_symbol* name) {
    char posix[MAX_PATH_CHARS];
    if (path_toposix(folder, posix) != 0) return -1;
    s_loadfolder = posix;
    // The locate function is swapped for this one load and put back whether or not the load
    // succeeded, so later loads search as before.
    t_loader_locate old = kel_loader_set_locate(folder_locate);
    long err = external_load(file, folder, name);
    kel_loader_set_locate(old);
    return err;
}

// Returns true only for a driver that is now in the manager's list. One that is turned down after
// it was made is freed here.
bool try_driver(const char* file, short folder) {
    std::string cls = file;
    size_t dot = cls.rfind(".klo");
    // The suffix must end the name: in "alsa.klo" it is found at 4, and 4 + 4 is the length 8,
    // which leaves the class name "alsa".
    if (dot == std::string::npos || dot + 4 != cls.size()) return false;
    cls.resize(dot);
    if (cls.empty()) return false;
    t_symbol* name = gensym(cls.c_str());
    // A class that is already registered is not loaded again, for instance when the manager is
    // made anew after sysmidi_free.
    if (!class_findbyname(S("nobox"), name) && load_from(file, folder, name) != 0) return false;
    // The new driver can find the manager under this name while it is being made; the name is
    // cleared right after.
    gensym("#SM_DI")->s_thing = s_manager;
    auto* d = static_cast<t_mididriver*>(object_new(S("nobox"), name));
    gensym("#SM_DI")->s_thing = nullptr;
    if (!d) return false;
    if (!zgetfn(&d->d_ob, S("mididriverinfo"))) {
        object_free(d);
        return false;
    }
    // The accept flag is read only after this call, so the driver can still set it here.
    object_method(&d->d_ob, S("mididriverinfo"));
    if (!d->d_accept) {
        object_free(d);
        return false;
    }
    add_driver(d);
    return true;
}

long try_folder(short folder) {
    t_folderstate* f = path_openfolder(folder);
    if (!f) return 0;
    std::vector<std::string> names;
    t_fourcc type = 0;
    char name[MAX_PATH_CHARS];
    while (path_foldernextfile(f, &type, name, 0)) {
        if (type == KEL_FOURCC('i', 'L', 'a', 'X')) names.emplace_back(name);
    }
    path_closefolder(f);
    // Sorting makes the order of drivers, and of the ports they create, independent of the order
    // in which the folder lists its files.
    std::sort(names.begin(), names.end());
    long kept = 0;
    for (const std::string& n : names)
        if (try_driver(n.c_str(), folder)) ++kept;
    return kept;
}

// The "mididrivers" folder: a named folder of the search path, or one inside a folder of it.
bool find_driver_folder(short* out) {
    if (path_sysnameinpath("mididrivers", out) == 0) return true;
    t_pathlist* search = path_getlist(PATHLIST_SEARCH);
    short id = 0;
    while (search && path_getnext(search, &id) == 0)
        if (path_getpath(id, "mididrivers", out) == 0) return true;
    return false;
}

void manager_quit(void*) { sysmidi_free(); }

// ---------------------------------------------------------------- messages

t_midiportinfo* port_by_index(t_symbol* dir, long index) { return sysmidi_indextoport(index, is_in_word(dir)); }

void set_abbrev(t_midiportinfo* p, long isinput, long letter) {
    if (!p || letter < 0 || letter > 26) return;
    // A letter belongs to one port per direction: if "b" is taken, giving it to another port
    // changes nothing. Letter 0, for none, may be shared.
    if (letter != 0 && p->p_abbrev != letter && sysmidi_abbrevtoport(letter, isinput)) return;
    p->p_abbrev = (short)letter;
    sysmidi_updateobjects(p, isinput);
}
void set_offset(t_midiportinfo* p, long isinput, long offset) {
    if (!p) return;
    // p_offset is a short, so a larger value is held at the limit instead of wrapping to another
    // sign.
    p->p_offset = (short)std::clamp<long>(offset, -32768, 32767);
    sysmidi_updateobjects(p, isinput);
}

// The index counts from 0 over the ports that are not marked for deletion, as sysmidi_indextoport
// does.
void m_abbrev(Manager*, t_symbol* dir, t_atom_long index, t_atom_long letter) {
    if (!has_driver()) return;
    set_abbrev(port_by_index(dir, (long)index), is_in_word(dir), (long)letter);
}
void m_offset(Manager*, t_symbol* dir, t_atom_long index, t_atom_long offset) {
    if (!has_driver()) return;
    set_offset(port_by_index(dir, (long)index), is_in_word(dir), (long)offset);
}
void m_portabbrev(Manager*, t_symbol* dir, t_symbol* name, t_atom_long letter) {
    if (!has_driver()) return;
    set_abbrev(sysmidi_nametoport(name, is_in_word(dir)), is_in_word(dir), (long)letter);
}
void m_portoffset(Manager*, t_symbol* dir, t_symbol* name, t_atom_long offset) {
    if (!has_driver()) return;
    set_offset(sysmidi_nametoport(name, is_in_word(dir)), is_in_word(dir), (long)offset);
}
void m_portenable(Manager*, t_symbol* name, t_atom_long on, t_atom_long dir) {
    if (!has_driver()) return;
    // dir is 0 when the message leaves it out, so the short form acts on an input port.
    t_midiportinfo* p = sysmidi_nametoport(name, dir == 0);
    if (!p) return;
    sysmidi_doportenable(p, on != 0);
    sysmidi_updateobjects(p, dir == 0);
}
void m_mappingenable(Manager*, t_symbol* name, t_atom_long on, t_atom_long dir) {
    if (!has_driver()) return;
    t_midiportinfo* p = sysmidi_nametoport(name, dir == 0);
    if (!p) return;
    sysmidi_domappingenable(p, on != 0);
    sysmidi_updateobjects(p, dir == 0);
}
void enable_index(long index, long on, long isinput) {
    if (!has_driver()) return;
    t_midiportinfo* p = sysmidi_indextoport(index, isinput);
    if (p) sysmidi_doportenable(p, on != 0);
}
void m_enable(Manager*, t_atom_long index, t_atom_long on) { enable_index((long)index, (long)on, 1); }
void m_outenable(Manager*, t_atom_long index, t_atom_long on) { enable_index((long)index, (long)on, 0); }
void m_autosetup(Manager*) {
    for (long dir = 0; dir < 2; ++dir) {
        long i = 0;
        for (t_midiportinfo* p : ports_of(dir)) {
            // The first port gets letter 1 and offset 0, the third letter 3 and offset 32. The
            // 27th has no letter left and gets offset 416.
            p->p_abbrev = (short)(i < 26 ? i + 1 : 0);
            p->p_offset = (short)std::min<long>(16 * i, 32767);
            ++i;
        }
    }
    if (midi_hooks()->setup_invalidate) midi_hooks()->setup_invalidate();
    // A null port stands for every port of the direction. The objects are told only after both
    // directions have their new values.
    sysmidi_updateobjects(nullptr, 1);
    sysmidi_updateobjects(nullptr, 0);
}
void m_revert(Manager*) { post("sysmidi: revert"); }
void m_systemsetup(Manager*) {
    if (!has_driver()) return;
    for (t_mididriver* d : drivers())
        if (zgetfn(&d->d_ob, S("setupdialog"))) object_method(&d->d_ob, S("setupdialog"));
}
void m_nothing(Manager*) {}
void* m_doopen(Manager*, t_symbol*, long, t_atom*) {
    sysmidi_setup();
    return nullptr;
}
// The window is not opened inside the message itself but from a deferred call, which needs the
// argument form of m_doopen.
void m_open(Manager* x) { defer_low(x, (method)m_doopen, nullptr, 0, nullptr); }
// Passes a driver's "driverchanged" on to whoever listens to the manager, under the manager's own
// name for it.
void m_notify(Manager* x, t_symbol*, t_symbol* msg, void*, void*) {
    if (msg == S("driverchanged")) object_notify(x, S("sysmidi_changed"), nullptr);
}
// save_prefs writes a driverselect line and read_prefs sends it back here; this empty method takes
// it without an error.
void m_driverselect(Manager*, t_symbol*) {}

// The port name that leads a port message, or null after the error.
t_symbol* port_argument(t_symbol* s, long ac, t_atom* av) {
    if (ac < 1) {
        error("sysmidi: %s: missing arguments", s->s_name);
        return nullptr;
    }
    if (av[0].a_type != A_SYM) {
        error("sysmidi: %s: bad arguments", s->s_name);
        return nullptr;
    }
    return av[0].a_w.w_sym;
}

// Serves createinport and createoutport, told apart by s. The manager makes no port itself: it
// finds the driver named in the second argument, "alsa" by default, and passes the whole message
// on.
void m_createport(Manager*, t_symbol* s, long ac, t_atom* av) {
    t_symbol* name = port_argument(s, ac, av);
    if (!name) return;
    long isinput = !std::strcmp(s->s_name, "createinport");
    // Ports are looked up by name, so a second port of the same name and direction could not be
    // reached.
    if (sysmidi_nametoport(name, isinput)) {
        error("sysmidi: %s: port %s already exists", s->s_name, name->s_name);
        return;
    }
    const char* want = ac > 1 && av[1].a_type == A_SYM ? av[1].a_w.w_sym->s_name : "alsa";
    t_mididriver* found = nullptr;
    for (t_mididriver* d : drivers())
        if (!strcasecmp(driver_name(&d->d_ob), want)) {
            found = d;
            break;
        }
    if (!found) {
        error("sysmidi: %s: no driver %s", s->s_name, want);
        return;
    }
    // The driver must answer the very same selector, so it can support one direction without the
    // other.
    if (!zgetfn(&found->d_ob, s)) {
        error("sysmidi: %s: %s does not support dynamic port creation", s->s_name, driver_name(&found->d_ob));
        return;
    }
    typedmess(&found->d_ob, s, (short)ac, av);
    update_counts();
}

void m_deleteport(Manager*, t_symbol* s, long ac, t_atom* av) {
    t_symbol* name = port_argument(s, ac, av);
    if (!name) return;
    long isinput = !std::strcmp(s->s_name, "deleteinport");
    t_midiportinfo* p = sysmidi_nametoport(name, isinput);
    if (!p) {
        error("sysmidi: %s: no port %s", s->s_name, name->s_name);
        return;
    }
    if (!p->p_driver || !zgetfn(p->p_driver, s)) {
        error("sysmidi: %s: driver doesn't delete ports", s->s_name);
        return;
    }
    // Starts at 0, so a driver that leaves it alone has refused the deletion.
    short result = 0;
    object_method(p->p_driver, s, p, (void*)(intptr_t)isinput, &result);
    if (result) {
        p->p_deleted = 1;
        // This frees the record, so p must not be used after it.
        sysmidi_deletemarked(isinput);
    } else {
        error("sysmidi: %s: port %s cannot be deleted", s->s_name, name->s_name);
    }
}

void* m_dodriver(Manager*, t_symbol* sel, long ac, t_atom* av) {
    for (t_mididriver* d : drivers())
        if (zgetfn(&d->d_ob, sel)) typedmess(&d->d_ob, sel, (short)ac, av);
    return nullptr;
}
// "driver foo 1 2" opens the ports and then, deferred, sends foo with 1 and 2 to each driver that
// answers it.
void m_driver(Manager* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_SYM) {
        error("sysmidi_driver: bad message");
        return;
    }
    sysmidi_openports(nullptr);
    defer(x, (method)m_dodriver, av[0].a_w.w_sym, (short)(ac - 1), av + 1);
}

void portinfo(t_symbol* sel, t_symbol* name, t_symbol* receiver, long isinput) {
    t_midiportinfo* p = sysmidi_nametoport(name, isinput);
    if (!p) {
        error("sysmidi: %s: no port %s", sel->s_name, name->s_name);
        return;
    }
    // The answer goes to whatever object the receiver symbol is bound to at this moment; with none
    // bound, nothing is sent.
    void* r = receiver ? receiver->s_thing : nullptr;
    if (!r || !object_valid(r)) return;
    t_atom a[8];
    atom_setsym(a, p->p_name);
    atom_setsym(a + 1, gensym(driver_name(p->p_driver)));
    atom_setlong(a + 2, p->p_id);
    atom_setlong(a + 3, p->p_abbrev);
    atom_setlong(a + 4, p->p_offset);
    atom_setlong(a + 5, p->p_enabled);
    atom_setlong(a + 6, p->p_dynamic);
    atom_setlong(a + 7, p->p_mappingenabled);
    typedmess(static_cast<t_object*>(r), S("infolist"), 8, a);
}
void m_inportinfo(Manager*, t_symbol* name, t_symbol* receiver) { portinfo(S("inportinfo"), name, receiver, 1); }
void m_outportinfo(Manager*, t_symbol* name, t_symbol* receiver) { portinfo(S("outportinfo"), name, receiver, 0); }
// Hands out the manager's live list, not a copy, after any pending load has run. The list stays
// the manager's.
void* m_getinports(Manager* x) { return want_drivers(), x->inports; }
void* m_getoutports(Manager* x) { return want_drivers(), x->outports; }
// For a driver object made elsewhere. It joins the list without the mididriverinfo call and the
// accept flag test of try_driver.
void m_adddriver(Manager*, t_symbol*, t_object* d) {
    if (d && object_valid(d)) add_driver(reinterpret_cast<t_mididriver*>(d));
}

void make_class() {
    t_class* c = class_new("sysmidi", nullptr, nullptr, (long)sizeof(Manager), nullptr, 0);
    class_addmethod(c, (method)m_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)m_autosetup, "autosetup", 0);
    class_addmethod(c, (method)m_revert, "revert", 0);
    class_addmethod(c, (method)m_systemsetup, "systemsetup", 0);
    class_addmethod(c, (method)m_nothing, "pclose", A_CANT, 0);
    class_addmethod(c, (method)m_open, "open", 0);
    class_addmethod(c, (method)m_abbrev, "abbrev", A_SYM, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)m_offset, "offset", A_SYM, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)m_portabbrev, "portabbrev", A_SYM, A_SYM, A_LONG, 0);
    class_addmethod(c, (method)m_portoffset, "portoffset", A_SYM, A_SYM, A_LONG, 0);
    // A_DEFLONG fills a missing last argument with 0, which m_portenable reads as an input port.
    class_addmethod(c, (method)m_portenable, "portenable", A_SYM, A_LONG, A_DEFLONG, 0);
    class_addmethod(c, (method)m_mappingenable, "mappingenable", A_SYM, A_LONG, A_DEFLONG, 0);
    class_addmethod(c, (method)m_enable, "enable", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)m_outenable, "outenable", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)m_driverselect, "driverselect", A_DEFSYM, 0);
    // One method serves both names and reads the direction from the selector it was called by.
    class_addmethod(c, (method)m_createport, "createinport", A_GIMME, 0);
    class_addmethod(c, (method)m_createport, "createoutport", A_GIMME, 0);
    class_addmethod(c, (method)m_deleteport, "deleteinport", A_GIMME, 0);
    class_addmethod(c, (method)m_deleteport, "deleteoutport", A_GIMME, 0);
    class_addmethod(c, (method)m_driver, "driver", A_GIMME, 0);
    class_addmethod(c, (method)m_inportinfo, "inportinfo", A_SYM, A_SYM, 0);
    class_addmethod(c, (method)m_outportinfo, "outportinfo", A_SYM, A_SYM, 0);
    class_addmethod(c, (method)m_getinports, "getinports", A_CANT, 0);
    class_addmethod(c, (method)m_getoutports, "getoutports", A_CANT, 0);
    class_addmethod(c, (method)m_adddriver, "adddriver", A_CANT, 0);
    class_register(S("nobox"), c);
    s_class = c;
}

// Returns the position from 0, or -1 when current is null or no longer among the ports.
long item_for(std::vector<t_midiportinfo*>& ports, t_midiportinfo* current) {
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i] == current) return (long)i;
    return -1;
}

// The chooser opens at the mouse, its left edge 50 pixels left of it and the checked
// item under it (12 pixels an item); the item chosen, from 1, or 0.
long menu_at_mouse(std::vector<t_symbol*>& items, long checked, bool current_not_found, bool current_in_all_form) {
    long (*choose)(long, t_symbol**, long, long, long) = midi_hooks()->choose_at_mouse;
    if (!choose) return 0;
    // With item 4 checked, the offset is -12 * 3 = -36, and -48 when the list also offers the
    // entry for all devices and a port is current. A current port that is not in the list opens
    // the menu 12 pixels lower instead.
    long dy = current_not_found ? 12 : -12 * (checked - 1) - (current_in_all_form ? 12 : 0);
    return choose((long)items.size(), items.data(), checked, -50, dy);
}

// Returns 1 only when *port was set. A cancelled menu, a choice out of range, the separator or an
// empty port list leaves it alone and returns 0.
long port_dialog(long portonly, t_midiportinfo** port, long isinput) {
    if (!port) return 0;
    std::vector<t_midiportinfo*> ports = ports_of(isinput, true);
    if (ports.empty()) return 0;
    std::vector<t_symbol*> items;
    if (!portonly) {
        items.push_back(S("All Devices by Channel"));
        items.push_back(S("-"));
    }
    // The number of items before the first port: 2 with the all-devices entry and its separator,
    // else 0.
    long first = (long)items.size();
    for (t_midiportinfo* p : ports) items.push_back(sysmidi_getportname_decorated(p));
    long at = item_for(ports, *port);
    // at counts from 0 and items from 1: with first 2, the second port (at 1) is item 4. A current
    // port that is not found checks item 1.
    long checked = at < 0 ? 1 : first + at + 1;
    // A function set with sysmidi_setpopup goes before the interface's menu hook.
    long chosen = s_popup ? s_popup((long)items.size(), items.data(), checked)
                          : menu_at_mouse(items, checked, *port && at < 0, !portonly && *port);
    if (chosen <= 0 || chosen > (long)items.size()) return 0;
    // Item 1 is the all-devices entry and is answered as a null port. Item 4 with first 2 is
    // ports[4 - 1 - 2], the second port.
    if (!portonly && chosen == 1) *port = nullptr;
    else if (chosen - 1 >= first) *port = ports[chosen - 1 - first];
    else return 0;
    return 1;
}

} // namespace

Manager* kelmidi::manager() { return s_manager; }

// ---------------------------------------------------------------- for drivers

KEL_API t_midiportinfo* sysmidi_createport(t_atom_long id, void* refcon, t_symbol* name, t_object* driver, long isinput,
                                           long flags) {
    t_linklist* l = list_of(isinput);
    if (!l) return nullptr;
    auto* p = static_cast<t_midiportinfo*>(sysmem_newptrclear((long)sizeof(t_midiportinfo)));
    if (!p) return nullptr;
    // p_name is kept non-null because the listings and name searches read its text without a test.
    p->p_name = name ? name : S("");
    p->p_driver = driver;
    p->p_refcon = refcon;
    p->p_id = id;
    p->p_enabled = (flags & SYSMIDI_PORT_ENABLED) ? 1 : 0;
    p->p_dynamic = (flags & SYSMIDI_PORT_DYNAMIC) ? 1 : 0;
    p->p_persistent = (flags & SYSMIDI_PORT_PERSISTENT) ? 1 : 0;
    p->p_mappingenabled = isinput ? 1 : 0;
    // The record is zeroed, but 0 would be a valid running status type, so none has to be set
    // here.
    p->p_type = -1;
    linklist_append(l, p);
    // While the first driver is still in its setup the driver list is empty, so the counts wait
    // for add_driver to update them.
    if (linklist_getsize(s_manager->drivers) > 0 || s_manager->opened) update_counts();
    return p;
}

// Removes the ports whose p_deleted is set. Each is taken from the list, the objects are told
// while the record still exists, its queued packets are cut loose, and only then is it freed.
KEL_API void sysmidi_deletemarked(long isinput) {
    t_linklist* l = list_of(isinput);
    if (!l) return;
    // The timer thread delivers packets with port pointers: it waits while records go.
    t_scheduler* g = scheduler_getglobal();
    t_critical region = g ? scheduler_get_timer_critical(g) : nullptr;
    if (region) critical_enter(region);
    for (t_midiportinfo* p : ports_of(isinput)) {
        if (!p->p_deleted) continue;
        linklist_chuckobject(l, p);
        // The object list is copied anew for each port, and its lock is released before the calls,
        // since an object told of the deletion may remove itself.
        for (t_object* o : [] {
                 std::lock_guard<std::mutex> g(s_objlock);
                 return s_objects;
             }()) {
            t_symbol* sel = S(isinput ? "inportdeleted" : "outportdeleted");
            if (object_valid(o) && zgetfn(o, sel)) object_method(o, sel, p);
        }
        // This has to come before the free, or packets still queued would carry a pointer to freed
        // memory.
        queue_forget_port(p);
        sysmem_freeptr(p);
    }
    if (region) critical_exit(region);
    update_counts();
}

// Gives 1 first and a different number to each caller, from whatever thread.
KEL_API t_atom_long sysmidi_uniqueid(void) { return s_uniqueid.fetch_add(1); }
// Answers 1 when there is no manager, so a caller still counts one port.
KEL_API long sysmidi_numinports(void) { return want_drivers(), s_manager ? (long)linklist_getsize(s_manager->inports) : 1; }
KEL_API long sysmidi_numoutports(void) { return want_drivers(), s_manager ? (long)linklist_getsize(s_manager->outports) : 1; }
KEL_API t_symbol* sysmidi_indextoname(long index, long isinput) {
    std::vector<t_midiportinfo*> v = ports_of(isinput);
    return index >= 0 && index < (long)v.size() ? v[index]->p_name : nullptr;
}
KEL_API void sysmidi_iterate(void (*fn)(t_midiportinfo*, void*), void* arg, long isinput) {
    if (!fn) return;
    for (t_midiportinfo* p : ports_of(isinput)) fn(p, arg);
}
KEL_API t_midiportinfo* sysmidi_idtoport(t_atom_long id, long isinput) {
    for (t_midiportinfo* p : ports_of(isinput))
        if (p->p_id == id) return p;
    return nullptr;
}
// An exact match: "Key" does not find "Keyboard" here, though the substring form does.
KEL_API t_midiportinfo* sysmidi_nametoport(t_symbol* name, long isinput) { return sysmidi_nametoport_flags(name, isinput, 0); }
KEL_API t_midiportinfo* sysmidi_data1toport(t_atom_long value, long isinput) {
    for (t_midiportinfo* p : ports_of(isinput))
        if (p->p_data1 == value) return p;
    return nullptr;
}
KEL_API t_object* sysmidi_getinstance(void) { return s_manager ? &s_manager->ob : nullptr; }

// ---------------------------------------------------------------- for the objects

KEL_API void sysmidi_init(void) {
    if (s_manager) return;
    if (!s_class) make_class();
    auto* m = static_cast<Manager*>(object_alloc(s_class));
    if (!m) return;
    s_manager = m;
    queue_init(m);
    object_register_unique(S("nobox"), nullptr, m);
    if (quittask_install) quittask_install(manager_quit, nullptr);
    gensym("#SM")->s_thing = m;
    // One port's worth of channels stands until update_counts first runs.
    m->inchans = 16;
    m->outchans = 16;
    m->drivers = linklist_new();
    m->inports = linklist_new();
    m->outports = linklist_new();
    for (t_linklist* l : {m->drivers, m->inports, m->outports}) linklist_flags(l, OBJ_FLAG_DATA);
    m->opened = 0;
    install_seam();
    // Outside callers find the dispatch by name.
    gensym("sched_midipacket_scheduler")->s_thing = reinterpret_cast<void*>(&sched_midipacket_scheduler);
    if (s_ondemand.load()) {
        s_load_asked.store(false);
        // Set last and with release order, so a thread that sees the flag also sees the finished
        // lists.
        s_pending.store(true, std::memory_order_release);
        return;
    }
    load_drivers();
}

KEL_API void sysmidi_ondemand(long on) { s_ondemand.store(on != 0); }

namespace {
// Loads from the "mididrivers" folder first. If that is missing or none of its drivers is kept,
// the folder that holds the "alsa" bundle is tried in the same way.
void load_drivers() {
    short folder = 0;
    long kept = 0;
    if (find_driver_folder(&folder)) kept = try_folder(folder);
    if (!kept) {
        char full[MAX_PATH_CHARS];
        char file[MAX_FILENAME_CHARS];
        short holder = 0;
        if (locate_bundle("alsa", full, sizeof full) == 0 && path_frompathname(full, &holder, file) == 0) {
            folder = holder;
            kept = try_folder(holder);
        }
    }
    // The manager stays in place without drivers, and port lookups then find nothing.
    if (!kept) {
        error("No midi driver folder or default driver");
        return;
    }
    s_driverfolder = folder;
    update_counts();
}
} // namespace

KEL_API t_midiportinfo* sysmidi_nametoport_flags(t_symbol* name, long isinput, long substring) {
    if (!name) return nullptr;
    for (t_midiportinfo* p : ports_of(isinput)) {
        // Symbols made by gensym are unique for their text, so comparing pointers compares names.
        // Ports marked for deletion still match here, but not in the substring search.
        if (!substring && p->p_name == name) return p;
        if (substring && !p->p_deleted && std::strstr(p->p_name->s_name, name->s_name)) return p;
    }
    return nullptr;
}
KEL_API t_midiportinfo* sysmidi_abbrevtoport(long letter, long isinput) {
    for (t_midiportinfo* p : ports_of(isinput))
        if (p->p_abbrev == letter) return p;
    return nullptr;
}
KEL_API t_midiportinfo* sysmidi_offsettoport(long offset, long isinput) {
    for (t_midiportinfo* p : ports_of(isinput))
        if (p->p_offset == offset) return p;
    return nullptr;
}
// 0 can mean offset 0 or no such port; ask sysmidi_idtoport where the difference matters.
KEL_API long sysmidi_idtooffset(t_atom_long id, long isinput) {
    t_midiportinfo* p = sysmidi_idtoport(id, isinput);
    return p ? p->p_offset : 0;
}
KEL_API t_midiportinfo* sysmidi_indextoport(long index, long isinput) {
    std::vector<t_midiportinfo*> v = ports_of(isinput, true);
    return index >= 0 && index < (long)v.size() ? v[index] : nullptr;
}
KEL_API long sysmidi_porttoindex(t_midiportinfo* port, long isinput) {
    std::vector<t_midiportinfo*> v = ports_of(isinput, true);
    return item_for(v, port);
}

// Tries the name as a port name, then as a letter, and last falls back to the first port. *found
// stays 0 for the fallback, which is how a caller tells it from a match; -1 means there are no
// ports.
KEL_API t_atom_long sysmidi_parseport(t_symbol* name, long isinput, short* abbrev, short* found) {
    if (abbrev) *abbrev = 0;
    if (found) *found = 0;
    if (name) {
        if (t_midiportinfo* p = sysmidi_nametoport(name, isinput)) {
            if (abbrev) *abbrev = p->p_abbrev;
            if (found) *found = 1;
            return p->p_id;
        }
        if (name->s_name[0] && !name->s_name[1]) {
            // "c" is 99 in ASCII, so it gives 3. A port really named "c" has already been found
            // above and wins over the port with that letter.
            long letter = (unsigned char)name->s_name[0] - 96;
            if (t_midiportinfo* p = letter >= 1 && letter <= 26 ? sysmidi_abbrevtoport(letter, isinput) : nullptr) {
                if (abbrev) *abbrev = (short)letter;
                if (found) *found = 1;
                return p->p_id;
            }
        }
    }
    std::vector<t_midiportinfo*> v = ports_of(isinput);
    return v.empty() ? -1 : v[0]->p_id;
}

// Counted from the list in a long, without the limit of 32767 that the manager's inchans field
// has.
KEL_API long sysmidi_inchans(void) { return want_drivers(), s_manager ? 16 * (long)linklist_getsize(s_manager->inports) : 16; }
KEL_API long sysmidi_outchans(void) { return want_drivers(), s_manager ? 16 * (long)linklist_getsize(s_manager->outports) : 16; }
KEL_API long sysmidi_hasdriver(void) { return has_driver() ? 1 : 0; }
// The scheduler's seam asks this, so it must not start a load: a run that uses no MIDI then keeps
// its drivers unloaded.
KEL_API long sysmidi_usingdriver(void) { return has_driver(false) ? 1 : 0; }

KEL_API void sysmidi_openports(t_object* x) {
    if (!s_manager || s_manager->opened) return;
    if (x) {
        t_atom_long ctx = object_attr_get(x, S("plugcontext")) ? object_attr_getlong(x, S("plugcontext")) : 0;
        // An object opens the ports only if it has a plugcontext attribute of 2; without the
        // attribute ctx is 0 and nothing opens. A null x skips the test.
        if (ctx != 2) return;
    }
    for (t_mididriver* d : drivers())
        if (zgetfn(&d->d_ob, S("openports"))) object_method(&d->d_ob, S("openports"));
    // Set after the first opening, so later calls return at once and drivers get openports a
    // single time from here.
    s_manager->opened = 1;
}

// Sends inportupdate or outportupdate to the live objects that answer it. A null port sends one
// message for each port of the direction.
KEL_API void sysmidi_updateobjects(t_midiportinfo* port, long isinput) {
    t_symbol* sel = S(isinput ? "inportupdate" : "outportupdate");
    std::vector<t_object*> objs;
    {
        std::lock_guard<std::mutex> g(s_objlock);
        objs = s_objects;
    }
    // The copy may hold an object that has gone since, so each one is tested before its call.
    for (t_object* o : objs) {
        if (!object_valid(o) || !zgetfn(o, sel)) continue;
        if (port) object_method(o, sel, port, (void*)(intptr_t)isinput);
        else
            for (t_midiportinfo* p : ports_of(isinput)) object_method(o, sel, p, (void*)(intptr_t)isinput);
    }
}

KEL_API void sysmidi_doportenable(t_midiportinfo* port, long on) {
    if (!port) return;
    // The new state is already in the port when the driver is called. The driver gets the old one
    // as its argument, so it can tell a real change from a repeat.
    char old = __atomic_exchange_n(&port->p_enabled, (char)(on ? 1 : 0), __ATOMIC_ACQ_REL);
    if (port->p_driver && zgetfn(port->p_driver, S("portenable")))
        object_method(port->p_driver, S("portenable"), port, (void*)(intptr_t)old);
}
KEL_API void sysmidi_domappingenable(t_midiportinfo* port, long on) {
    if (port) port->p_mappingenabled = on ? 1 : 0;
}

KEL_API long sysmidi_inputdialog(long portonly, t_midiportinfo** port) { return port_dialog(portonly, port, 1); }
KEL_API long sysmidi_outputdialog(long portonly, t_midiportinfo** port) { return port_dialog(portonly, port, 0); }
// Returns the function that was set before, so a caller can put it back.
KEL_API t_sysmidi_popup_fn sysmidi_setpopup(t_sysmidi_popup_fn fn) {
    t_sysmidi_popup_fn old = s_popup;
    s_popup = fn;
    return old;
}

// With two ports and portonly 0 the items are "-", the all-devices entry, "-" and the two names, 5
// in all; "!" marks the current one. The array is allocated here and goes to the caller.
KEL_API void sysmidi_listportitems(long portonly, t_midiportinfo* current, long isinput, long* count, t_symbol*** items) {
    if (!count || !items) return;
    std::vector<t_midiportinfo*> ports = ports_of(isinput, true);
    std::vector<t_symbol*> v;
    v.push_back(S("-"));
    if (!portonly) {
        v.push_back(S(current ? "All Devices by Channel" : "!All Devices by Channel"));
        v.push_back(S("-"));
    }
    for (t_midiportinfo* p : ports) {
        t_symbol* n = sysmidi_getportname_decorated(p);
        v.push_back(p == current ? gensym((std::string("!") + n->s_name).c_str()) : n);
    }
    *items = static_cast<t_symbol**>(sysmem_newptr((long)(v.size() * sizeof(t_symbol*))));
    // Without memory the caller gets a null array with a count of 0.
    if (!*items) {
        *count = 0;
        return;
    }
    std::copy(v.begin(), v.end(), *items);
    *count = (long)ports.size() + (portonly ? 1 : 3);
}

KEL_API t_symbol* sysmidi_getportname_decorated(t_midiportinfo* port) {
    if (!port) return S("");
    if (port->p_enabled) return port->p_name;
    // The decorated text is for display: sysmidi_nametoport compares with p_name and would not
    // find it.
    return gensym((std::string(port->p_name->s_name) + " (disabled)").c_str());
}

KEL_API void sysmidi_listinfo(void) {
    for (long dir = 1; dir >= 0; --dir) {
        post(dir ? "input ports" : "output ports");
        long i = 1;
        for (t_midiportinfo* p : ports_of(dir)) {
            // Letter 1 prints as "a" and 26 as "z"; a port without a letter prints "-".
            char letter = p->p_abbrev >= 1 && p->p_abbrev <= 26 ? (char)('a' + p->p_abbrev - 1) : '-';
            post(" %ld -- %s (%s) %c %ld %ld %ld", i++, p->p_name->s_name, driver_name(p->p_driver), letter,
                 (long)(intptr_t)p->p_refcon, (long)p->p_id, (long)p->p_offset);
        }
    }
}

KEL_API void sysmidi_stop(void) {
    if (!s_manager) return;
    // Preferences are saved before a driver is told to stop, because they are read from its ports,
    // which must still be there.
    for (t_mididriver* d : drivers(false)) save_prefs(d);
    for (t_mididriver* d : drivers(false))
        if (zgetfn(&d->d_ob, S("stop"))) object_method(&d->d_ob, S("stop"));
}

KEL_API void sysmidi_setup(void) {
    if (midi_hooks()->setup_show) midi_hooks()->setup_show();
}

KEL_API void sysmidi_free(void) {
    Manager* m = s_manager;
    if (!m) return;
    // The drivers and ports are copied out first, as the lookups return nothing once s_manager is
    // null. With want false, shutting down does not load drivers just to free them.
    std::vector<t_mididriver*> ds = drivers(false);
    std::vector<t_midiportinfo*> ports = ports_of(1, false, false);
    for (t_midiportinfo* p : ports_of(0, false, false)) ports.push_back(p);
    s_pending.store(false);
    defer_purge_target(&m->ob);   // a load another thread asked for
    // Cleared before the drivers are freed, so a driver that calls the manager on its way out
    // finds none. It could otherwise delete ports that are freed again below.
    s_manager = nullptr;
    gensym("#SM")->s_thing = nullptr;
    // Drivers go before the ports, because they keep pointers to their port records.
    for (t_mididriver* d : ds) object_free(d);
    for (t_midiportinfo* p : ports) sysmem_freeptr(p);
    // What the lists held was freed above, so only the lists themselves are let go here.
    for (t_linklist* l : {m->drivers, m->inports, m->outports}) linklist_chuck(l);
    queue_free(m);
    object_unregister(m);
    object_free(m);
}

KEL_API long sysmidi_listening(void) {
    // Also 0 before the ports are opened or when each input port is marked for deletion. The
    // lookup passes want false, so asking does not load drivers.
    if (!s_manager || !s_manager->opened || ports_of(1, true, false).empty()) return 0;
    if (sysmidi_haspacket()) return 1;
    std::lock_guard<std::mutex> g(s_objlock);
    // An input object is known by its inportupdate method, the message it needs for port changes
    // anyway.
    for (t_object* o : s_objects)
        if (object_valid(o) && zgetfn(o, S("inportupdate"))) return 1;
    return 0;
}

KEL_API void sysmidi_addobject(t_object* x) {
    std::lock_guard<std::mutex> g(s_objlock);
    s_objects.push_back(x);
}
// Drops each entry equal to x, so one call is enough even if x was added twice; an unknown x
// changes nothing.
KEL_API void sysmidi_removeobject(t_object* x) {
    std::lock_guard<std::mutex> g(s_objlock);
    s_objects.erase(std::remove(s_objects.begin(), s_objects.end(), x), s_objects.end());
}
