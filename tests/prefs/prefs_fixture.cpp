/*
 * Gives the preferences tests one private folder tree and one application object per program, and
 * puts the preferences state back before each test. root() points HOME and the XDG variables into
 * a temporary folder before it starts the kernel and file code; app() goes through root() first,
 * then builds the "kel" class and its object. SetUp moves XDG_CONFIG_HOME to a folder named after
 * the test, resets the stores and sets the defaults again. The class and object live on from test
 * to test, so a definition added by one test stays visible to later ones.
 */
#include "tests/prefs/prefs_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "data/json.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "prefs/prefs_impl.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "sched/sched_seam.h"
#include "tests/support/temp_home.h"

namespace prefstest {

namespace {

// Makes each folder along an absolute path, parents first: "/a/b" makes "/a" and then "/a/b".
// Results are ignored, so a folder that exists already does no harm.
void make_dirs(const std::string& p) {
    for (size_t i = 1; i <= p.size(); ++i)
        if (i == p.size() || p[i] == '/') ::mkdir(p.substr(0, i).c_str(), 0700);
}

// The attributes of the application object that built-in preferences route to.
struct t_app {
    t_object ob;
    t_atom_long eventinterval;
    double mixerlatency;
    char mixergbitmode;
    char scrollbarmode;
    t_symbol* kelurlproxy;
};

const std::string& root() {
    static const std::string r = [] {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char tmpl[] = "/tmp/kel-prefs-test-XXXXXX";
        const char* made = mkdtemp(tmpl);
        std::string d = made ? made : "/tmp";
        keltest::remove_at_exit(d);
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            make_dirs(d + "/" + v);
            setenv(v, (d + "/" + v).c_str(), 1);
        }
        make_dirs(d + "/home");
        setenv("HOME", (d + "/home").c_str(), 1);
        // Started only after the variables are set, so that folders looked up from here on lie in
        // the private tree.
        mess_init();
        sched_hooks_install();
        obex_init();
        path_init();
        fileformat_init();
        jsonreader_initclass();
        jsonwriter_initclass();
        return d;
    }();
    return r;
}

std::string g_config;

} // namespace

t_object* app() {
    static t_object* x = [] {
        // The kernel has to be running before a class or symbol can be made.
        root();
        t_class* c = class_new("kel", nullptr, nullptr, sizeof(t_app), nullptr, 0);
        auto add = [c](const char* name, const char* type, long offset) {
            class_addattr(c, attr_offset_new(name, gensym(type), 0, nullptr, nullptr, offset));
        };
        add("eventinterval", "long", offsetof(t_app, eventinterval));
        add("mixerlatency", "float64", offsetof(t_app, mixerlatency));
        add("mixergbitmode", "char", offsetof(t_app, mixergbitmode));
        add("scrollbarmode", "char", offsetof(t_app, scrollbarmode));
        add("kelurlproxy", "symbol", offsetof(t_app, kelurlproxy));
        preferences_kelclass(c);
        class_register(gensym("nobox"), c);
        auto* a = (t_app*)object_alloc(c);
        // The class has no constructor, so the starting values are filled in by hand.
        a->eventinterval = 2;
        a->scrollbarmode = 2;
        a->kelurlproxy = gensym("");
        // Bound to its name before the two preferences calls below, which are not handed the
        // object.
        gensym("kel")->s_thing = &a->ob;
        object_register(gensym("nobox"), symbol_unique(), a);
        preferences_defaults();
        preferences_preload();
        return &a->ob;
    }();
    return x;
}

std::string prefs_dir() { return g_config + "/kel"; }
std::string prefs_file(const std::string& name) { return prefs_dir() + "/" + name; }

// Needs a full path with a "/" in it, as the part before the last one is made as a folder. The
// file is closed when the statement ends, so it can be read at once.
void write_text(const std::string& full, const std::string& text) {
    make_dirs(full.substr(0, full.rfind('/')));
    std::ofstream(full, std::ios::binary) << text;
}
// A missing file reads as an empty string; exists() tells the two apart.
std::string read_text(const std::string& full) {
    std::ifstream in(full, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
bool exists(const std::string& full) {
    struct stat st;
    return ::stat(full.c_str(), &st) == 0;
}

void run_queue() {
    // Several passes, so that work queued during one pass still gets its turn.
    for (int i = 0; i < 4; ++i) sched_dequeue();
}

void Prefs::SetUp() {
    app();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (auto& ch : name)
        if (ch == '/') ch = '_';
    g_config = root() + "/t/" + name;
    // A test may call SetUp again by hand, so the folder can hold files from its earlier round.
    std::string cmd = "rm -rf '" + g_config + "'";
    if (system(cmd.c_str()) != 0) {}
    make_dirs(g_config);
    setenv("XDG_CONFIG_HOME", g_config.c_str(), 1);
    kelprefs::reset_store_for_testing();
    kelprefs::reset_builtin_for_testing();
    kelprefs::reset_simpleprefs_for_testing();
    kelprefs::reset_localize_for_testing();
    kelprefs::reset_boxcolors_for_testing();
    preferences_defaults();
    // Drained before the messages are cleared, so that nothing left waiting counts against the
    // test.
    run_queue();
    posts.clear();
}

void Prefs::TearDown() {
    // Keeps a cut that a failed test left pending from hitting a later test.
    kelprefs::simulate_cut_write(-1);
    kelprefs::reset_store_for_testing();
    kelprefs::reset_simpleprefs_for_testing();
}

} // namespace prefstest
