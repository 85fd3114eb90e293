/*
 * Supplies the small box classes that the patcher tests wire together, and helpers that load, save
 * and watch patchers. init has to run before any patch text naming a kptest class is loaded,
 * because the constructors allocate from class pointers it fills in. Numbers travel from sources
 * through adders to sinks, which append text to the one vector behind received(), so a test clears
 * it before the messages it wants to compare. Console text takes another path: a Capture installs
 * a post sink that copies lines into it.
 */
#include "patcher_env.h"
#include "app/kel_patcherclasses.h"
#include "tests/support/temp_home.h"
#include <filesystem>


#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace kptest {

namespace {

// The t_object header comes first, as in the structs below, because the kernel handles the same
// pointer as a t_object.
struct Src {
    t_object ob;
    t_atom_long value;
    void* out;
};
struct Add {
    t_object ob;
    t_atom_long addend;
    void* out;
};
struct Sink {
    t_object ob;
    t_symbol* name;
};

// Three inlets, two outlets (the left one for bangs), and its own assistance.
struct Three {
    t_object ob;
    void* out[2];
};
t_class* s_three;
void* three_new(t_symbol*, long, t_atom*) {
    Three* x = (Three*)object_alloc(s_three);
    if (!x) return nullptr;
    intin(x, 2);
    intin(x, 1);
    // Outlets are made from right to left: the one created last becomes outlet 0, so the "bang"
    // outlet ends up on the left.
    x->out[1] = outlet_new(x, nullptr);
    x->out[0] = outlet_new(x, "bang");
    return x;
}
void* three_int(Three*, t_atom_long) { return nullptr; }
void* three_assist(Three*, void*, long kind, long index, char* s) {
    std::sprintf(s, "%s %ld", kind == 1 ? "in" : "out", index);
    return nullptr;
}
void* three_inletinfo(Three*, void*, long index, char* hot) {
    *hot = index == 0 ? 1 : 0;
    return nullptr;
}

// An interface box: sends its "value" at loadbang.
struct Ui {
    t_jbox box;
    t_atom_long value;
    void* out;
};
t_class* s_ui;
void* ui_new(t_symbol*, long ac, t_atom* av) {
    // An interface box gets its saved dictionary as a single object atom; without it there is
    // nothing to build from, and creation fails.
    if (ac < 1 || av[0].a_type != A_OBJ) return nullptr;
    t_dictionary* d = (t_dictionary*)av[0].a_w.w_obj;
    Ui* x = (Ui*)object_alloc(s_ui);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    // An interface box has no separate object inside: its object pointer leads back to this same
    // struct.
    x->box.object = (t_object*)x;
    x->value = 0;
    dictionary_getlong(d, gensym("value"), &x->value);
    x->out = outlet_new(x, nullptr);
    jbox_ready(&x->box);
    return x;
}
void ui_free(Ui* x) { jbox_free(&x->box); }
void* ui_loadbang(Ui* x) {
    outlet_int(x->out, x->value);
    return nullptr;
}

t_class* s_src;
t_class* s_add;
t_class* s_sink;

void* src_new(t_symbol*, long ac, t_atom* av) {
    Src* x = (Src*)object_alloc(s_src);
    if (!x) return nullptr;
    x->value = ac > 0 ? atom_getlong(av) : 0;
    x->out = outlet_new(x, nullptr);
    return x;
}
// Answers both "bang" and "loadbang", so a test can trigger the number by hand as well as through
// loading.
void* src_bang(Src* x) {
    outlet_int(x->out, x->value);
    return nullptr;
}

void* add_new(t_symbol*, long ac, t_atom* av) {
    Add* x = (Add*)object_alloc(s_add);
    if (!x) return nullptr;
    x->addend = ac > 0 ? atom_getlong(av) : 0;
    intin(x, 1);
    x->out = outlet_new(x, nullptr);
    return x;
}
void* add_int(Add* x, t_atom_long v) {
    outlet_int(x->out, v + x->addend);
    return nullptr;
}
// The right inlet stores and sends nothing. With "kptest_add 1", a 5 on the left gives 6; after a
// 10 here the next 5 gives 15.
void* add_in1(Add* x, t_atom_long v) {
    x->addend = v;
    return nullptr;
}

void* sink_new(t_symbol*, long ac, t_atom* av) {
    Sink* x = (Sink*)object_alloc(s_sink);
    if (!x) return nullptr;
    // A missing or non-symbol argument still yields a symbol, so the methods below can read s_name
    // without a null check.
    x->name = ac > 0 && av[0].a_type == A_SYM ? av[0].a_w.w_sym : gensym("");
    return x;
}
void* sink_freebang(Sink* x) {
    received().push_back(std::string("freebang:") + x->name->s_name);
    return nullptr;
}
void* sink_closebang(Sink* x, t_symbol* s) {
    received().push_back(std::string("closebang:") + x->name->s_name + ":" + s->s_name);
    return nullptr;
}
void* sink_int(Sink* x, t_atom_long v) {
    received().push_back(std::string(x->name->s_name) + ":" + std::to_string(v));
    return nullptr;
}

// There is room for one Capture at a time: both statics hold a single value, the live line buffer
// and the sink to put back.
std::vector<std::string>* s_capture = nullptr;
t_post_sink s_previous = nullptr;

void capture_sink(t_object*, long, long, const char* text) {
    if (s_capture) s_capture->push_back(text ? text : "");
}

} // namespace

// Casts by way of void (*)(void), the neutral function type, so that handlers with typed
// parameters convert to method without a function-cast warning.
#define M(fn) ((method)(void (*)(void))(fn))

void init() {
    static bool done = false;
    if (done) return;
    done = true;
    // Loading and closing files writes the recent names into the preferences folder: never
    // the user's own (a program that made a private home already keeps it).
    if (!std::getenv("XDG_CONFIG_HOME")) keltest::make_temp_home("kel-patcher");
    mess_init();
    obex_init();
    // The patcher interface as the application sets it up: the floors built on the
    // patcher register their classes with it.
    kel_patcherclasses_init();
    // Text in an object box is looked up among the classes of the "box" namespace, so the test
    // classes register there.
    t_symbol* box = gensym("box");
    s_src = class_new("kptest_src", M(src_new), nullptr, sizeof(Src), nullptr, A_GIMME, 0);
    class_addmethod(s_src, M(src_bang), "bang", 0);
    class_addmethod(s_src, M(src_bang), "loadbang", 0);
    class_register(box, s_src);
    s_add = class_new("kptest_add", M(add_new), nullptr, sizeof(Add), nullptr, A_GIMME, 0);
    class_addmethod(s_add, M(add_int), "int", A_LONG, 0);
    class_addmethod(s_add, M(add_in1), "in1", A_LONG, 0);
    class_register(box, s_add);
    s_three = class_new("kptest_three", M(three_new), nullptr, sizeof(Three), nullptr, A_GIMME, 0);
    class_addmethod(s_three, M(three_int), "int", A_LONG, 0);
    class_addmethod(s_three, M(three_int), "in1", A_LONG, 0);
    class_addmethod(s_three, M(three_int), "in2", A_LONG, 0);
    // A_CANT marks a handler called with its own C arguments instead of checked atoms.
    class_addmethod(s_three, M(three_assist), "assist", A_CANT, 0);
    class_addmethod(s_three, M(three_inletinfo), "inletinfo", A_CANT, 0);
    class_register(box, s_three);
    s_ui = class_new("kptest_ui", M(ui_new), M(ui_free), sizeof(Ui), nullptr, A_GIMME, 0);
    // Adds the standard box behaviour to the class, so it belongs before class_register.
    jbox_initclass(s_ui, 0);
    class_addmethod(s_ui, M(ui_loadbang), "loadbang", 0);
    class_register(box, s_ui);
    s_sink = class_new("kptest_sink", M(sink_new), nullptr, sizeof(Sink), nullptr, A_GIMME, 0);
    class_addmethod(s_sink, M(sink_int), "int", A_LONG, 0);
    class_addmethod(s_sink, M(sink_freebang), "freebang", A_CANT, 0);
    class_addmethod(s_sink, M(sink_closebang), "closebang", A_CANT, 0);
    class_register(box, s_sink);
}

std::vector<std::string>& received() {
    static std::vector<std::string> r;
    return r;
}

Capture::Capture() {
    // The buffer is set before the sink goes in, and the destructor works in the reverse order, so
    // the sink does not run without a buffer.
    s_capture = &lines;
    s_previous = kel_set_post_sink(capture_sink);
}
Capture::~Capture() {
    kel_set_post_sink(s_previous);
    s_capture = nullptr;
}
bool Capture::has(const std::string& part) const {
    for (auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}
std::string Capture::all() const {
    std::string s;
    for (auto& l : lines) s += l + "\n";
    return s;
}

std::string fixture_path(const std::string& name) {
    const char* root = std::getenv("KEL_TEST_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/patcher/fixtures/" + name;
}

std::string read_file(const std::string& path) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
    // not an error.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string temp_dir() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/kelpatch-XXXXXX";
        const char* d = mkdtemp(tmpl);
        dir = d ? d : "/tmp";
        keltest::remove_at_exit(dir);
    }
    return dir;
}

std::string save_text(t_jpatcher* p) {
    std::string path = temp_dir() + "/save-" + std::to_string(getpid()) + ".kelpat";
    // An empty result means the save failed; the process id keeps test programs running side by
    // side apart.
    if (jpatcher_saveto(p, nullptr, path.c_str(), 0, 0) != 0) return "";
    std::string text = read_file(path);
    std::remove(path.c_str());
    return text;
}

std::string document_json(t_jpatcher* p) {
    t_dictionary* top = dictionary_new();
    jpatcher_appendtodictionary(p, top);
    t_handle h = nullptr;
    dictionary_serializeblob(top, &h);
    std::string s = h ? *h : "";
    // The serialized text lives in a handle this function must free, after copying it into the
    // string.
    if (h) sysmem_freehandle(h);
    object_free(top);
    return s;
}

DataHome::DataHome(const std::string& name) {
    root = temp_dir() + "/" + name + "-" + std::to_string(getpid());
    // Clears what an earlier use of the same name left, so each DataHome starts empty.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/data/kel");
    old = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
}

DataHome::~DataHome() {
    setenv("XDG_DATA_HOME", old.c_str(), 1);
    std::error_code ec;
    // The error_code form reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(root, ec);
}

t_jpatcher* load_string(const std::string& text, const char* what) {
    return jpatcher_load_text(text.data(), text.size(), what);
}

} // namespace kptest
