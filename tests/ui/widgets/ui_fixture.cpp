/*
 * Gives the interface tests a private folder tree, a running kernel and an object that logs what
 * it is sent. Everything hangs on ui_root, whose first call makes the tree and starts the layers;
 * the test environment makes that call before the first test, and later calls just return the
 * path. Tests build their files below a folder named after themselves. A recorder's handlers
 * append to vectors the test reads directly, and its canned answers are fields the test may set.
 */
#include "tests/ui/widgets/ui_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "tests/support/atom_text.h"
#include "tests/support/temp_home.h"

namespace keltest {

const std::string& ui_root() {
    // A function-local static runs its initialiser once. The temporary home is made first, so the
    // layers started after it find their folders inside it.
    static const std::string root = [] {
        std::string r = make_temp_home("kel-ui-test");
        obex_init();
        path_init();
        fileformat_init();
        return r;
    }();
    return root;
}

std::string ui_test_dir() {
    // Null outside a running test, so ui_test_dir can't be called from static initialisers or an
    // environment's SetUp.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests have slashes in their names, which would make nested folders:
    // "A/Suite.Case/0" becomes "A_Suite.Case_0".
    for (auto& c : name)
        if (c == '/') c = '_';
    std::string dir = ui_root() + "/t/" + name;
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) {}
    make_dirs(dir);
    return dir;
}

std::string write_file(const std::string& dir, const std::string& name, const std::string& bytes) {
    std::string full = dir + "/" + name;
    size_t slash = full.rfind('/');
    // The name may hold subfolders: "translations/de/strings.txt" first gets translations/de made.
    // A slash was just joined in, so the search for one can't fail.
    make_dirs(full.substr(0, slash));
    // The stream is a temporary, closed at the end of this statement, so the bytes can be read
    // back as soon as the function returns.
    std::ofstream(full, std::ios::binary) << bytes;
    return full;
}

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& full) {
    std::ifstream in(full, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

short folder_id(const std::string& full) { return path_new_fromposix(full.c_str()); }

namespace {
t_class* s_recorder = nullptr;

void record(Recorder* r, t_symbol* s, long ac, t_atom* av) {
    std::string m = s ? s->s_name : "";
    if (ac > 0) m += " " + show_atoms(ac, av);
    r->messages->push_back(m);
    t_eventcontext* ec = eventcontext_get();
    // Kind and value share one number: kind 2 with value 5 is stored as 2005, and -1 means there
    // was no event context.
    r->contexts->push_back(ec ? ec->ec_type * 1000 + ec->ec_value : -1);
}
void* rec_anything(Recorder* r, t_symbol* s, long ac, t_atom* av) {
    record(r, s, ac, av);
    return nullptr;
}
// Packs the number back into an atom so that a typed int is logged in the same form as other
// messages.
void* rec_int(Recorder* r, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    record(r, gensym("int"), 1, &a);
    return nullptr;
}
// Logs the command's name but no context, so after one of these the two vectors no longer match
// index for index.
void* rec_updatecommand(Recorder* r, t_symbol* name, t_atom_long*) {
    r->messages->push_back(std::string("updatecommand ") + name->s_name);
    return (void*)(t_atom_long)r->answer;
}
void* rec_getassoc(Recorder* r) { return r->assoc; }
// The vectors belong to the recorder; assoc is left alone and stays with whoever set it.
void rec_free(Recorder* r) {
    delete r->messages;
    delete r->contexts;
}
} // namespace

Recorder* recorder_new(long answer) {
    // The kernel must be up before the class can be made. The class is registered on the first
    // call and shared by later recorders.
    ui_root();
    if (!s_recorder) {
        s_recorder = class_new("kelui_recorder", nullptr, (method)rec_free, sizeof(Recorder), nullptr, 0);
        class_addmethod(s_recorder, (method)rec_anything, "anything", A_GIMME, 0);
        class_addmethod(s_recorder, (method)rec_int, "int", A_LONG, 0);
        class_addmethod(s_recorder, (method)rec_updatecommand, "updatecommand", A_CANT, 0);
        class_addmethod(s_recorder, (method)rec_getassoc, "getassoc", A_CANT, 0);
        class_register(gensym("nobox"), s_recorder);
    }
    auto* r = (Recorder*)object_alloc(s_recorder);
    r->messages = new std::vector<std::string>();
    r->contexts = new std::vector<long>();
    r->answer = answer;
    r->assoc = nullptr;
    return r;
}

void recorder_free(Recorder* r) { object_free(r); }

} // namespace keltest

namespace {
// The kernel and the file layer are up before any test of this program runs.
class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { keltest::ui_root(); }
};
// Registered while statics are initialised, so it is in place before main starts the tests.
// googletest owns the object and deletes it.
[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new UiEnvironment);
} // namespace
