/*
 * Starts the kernel once per process in a private folder, then starts, stops and drives the MIDI
 * manager for the tests. environment() does the one-time part, and the start functions call it
 * before they touch the manager. After that, inject() queues bytes at the driver, poll() delivers
 * them, and sent() and counters() read back what the driver recorded, all through messages to the
 * driver object.
 */
#include "tests/support/midi_loop.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "objects/kel_objects.h"
#include "sched/kel_sched.h"
#include "sched/sched_seam.h"
#include "tests/support/temp_home.h"

namespace midiloop {

namespace {
std::string g_root;
}

namespace {
// The driver folder on the search path; tests of one program may ask for different ones.
void use_driver_folder(const char* folder) {
    static std::string current;
    const char* bin = std::getenv("KEL_TEST_BINARY_DIR");
    std::string full = folder ? std::string(bin ? bin : ".") + "/" + folder : std::string();
    // Asking for the folder already in use keeps the running manager. On the first call current is
    // empty, so a null folder also returns here.
    if (full == current) return;
    if (!current.empty()) path_removenamed(current.c_str());
    current = full;
    if (!full.empty()) path_addnamed(1, full.c_str(), 0);
    // A manager made with the other folder's drivers goes: the next start loads these.
    if (sysmidi_getinstance()) sysmidi_free();
}
} // namespace

void environment(const char* folder) {
    static bool done = false;
    if (done) {
        use_driver_folder(folder);
        return;
    }
    done = true;
    char tmpl[] = "/tmp/kel-midi-test-XXXXXX";
    const char* made = mkdtemp(tmpl);
    g_root = made ? made : "/tmp";
    keltest::remove_at_exit(g_root);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        std::string d = g_root + "/" + v;
        ::mkdir(d.c_str(), 0700);
        // The variables are set before path_init() and the other start-up calls, so that folders
        // derived from them fall inside the private root.
        setenv(v, d.c_str(), 1);
    }
    systhread_init();
    sched_hooks_install();
    obex_init();
    obj2_init();
    // The test program's folder holds the test drivers: only the named folder is searched.
    path_setapppath_posix(g_root.c_str());
    path_init();
    fileformat_init();
    internals_initclass();
    // The poll runs on the calling thread and the objects read its exact time.
    sched_setoverdrive(0);
    use_driver_folder(folder);
}

void start() {
    environment();
    if (!sysmidi_getinstance()) sysmidi_init();
}

void fresh_start() {
    environment();
    if (sysmidi_getinstance()) sysmidi_free();   // which saves its preferences: removed next
    std::string prefs = prefs_folder();
    // An empty folder name or a folder that does not open leaves nothing to remove, and the
    // manager is simply made.
    if (DIR* d = prefs.empty() ? nullptr : opendir(prefs.c_str())) {
        while (dirent* e = readdir(d))
            if (!std::strncmp(e->d_name, "midi@", 5)) ::unlink((prefs + "/" + e->d_name).c_str());
        closedir(d);
    }
    sysmidi_init();
}

void restart() {
    // The preference files stay, unlike in fresh_start(), so the new manager finds what this call
    // saved.
    sysmidi_free();
    sysmidi_init();
}

std::string prefs_folder() {
    short p = 0;
    char out[MAX_PATH_CHARS] = "";
    if (preferences_path(nullptr, 1, &p) == 0) path_toposix(p, out);
    return out;
}

t_object* driver() {
    t_object* m = sysmidi_getinstance();
    if (!m) return nullptr;
    // The driver is taken from the first output port found at index 0 or 1; with neither there the
    // result is null.
    for (long i = 0; i < 2; ++i) {
        t_midiportinfo* p = sysmidi_indextoport(0, i);
        if (p) return p->p_driver;
    }
    return nullptr;
}
t_midiportinfo* inport(long index) { return sysmidi_indextoport(index, 1); }
t_midiportinfo* outport(long index) { return sysmidi_indextoport(index, 0); }

void inject(t_midiportinfo* port, const std::vector<int>& bytes, long stamp, double time) {
    std::vector<unsigned char> b(bytes.begin(), bytes.end());
    // An untyped method call carries pointer-sized arguments, so the integers are widened and the
    // time goes by address. The byte buffer is local and valid only during the call.
    object_method(driver(), gensym("inject"), port, b.data(), (void*)(intptr_t)b.size(), (void*)(intptr_t)stamp, &time);
}

void poll(double now) {
    // At most 1000 polls are made, so a packet that stays queued ends the loop instead of hanging
    // the test.
    for (int i = 0; i < 1000 && sysmidi_haspacket(); ++i) sched_takepoll(0, &now);
}

std::vector<std::string> sent() {
    std::vector<std::string> r;
    long v[5];
    // The driver is asked for record 0, 1, 2 and so on until it answers null. v[0] holds the
    // port's address, which is turned into a list position.
    for (long i = 0; object_method(driver(), gensym("sent"), (void*)(intptr_t)i, v); ++i) {
        long pos = sysmidi_porttoindex(reinterpret_cast<t_midiportinfo*>((intptr_t)v[0]), 0);
        r.push_back("out" + std::to_string(pos + 1) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + " " +
                    std::to_string(v[3]) + " " + std::to_string(v[4]));
    }
    return r;
}
std::vector<double> sent_times() {
    std::vector<double> r;
    double t = 0;
    for (long i = 0; object_method(driver(), gensym("senttime"), (void*)(intptr_t)i, &t); ++i) r.push_back(t);
    return r;
}

void clear_sent() { object_method(driver(), gensym("clearsent")); }

std::vector<long> counters() {
    long v[4] = {0, 0, 0, 0};
    object_method(driver(), gensym("counters"), v);
    return {v[0], v[1], v[2], v[3]};
}

} // namespace midiloop
