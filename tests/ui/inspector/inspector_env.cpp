/*
 * Registers the classes the inspector tests work on and provides helpers to find boxes, record
 * notices and lend a folder to the search path. init() must run first: it sets up the patcher
 * layer, then registers the classes that new_bag and Listener rely on. Notices reach C++ through a
 * small kernel object whose notify method passes them to the Listener that owns it. Listener and
 * SearchRoot undo their registration when destroyed, so their lifetime is the scope of the effect.
 */
#include "tests/ui/inspector/inspector_env.h"

#include "files/kel_path.h"
#include "files/kel_fileformat.h"

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include "tests/support/temp_home.h"

namespace kinsp {

namespace {

struct Thing {
    t_object ob;
    t_symbol* tag;
    t_atom_long secret;
    t_atom_long size;
    t_atom_long depth;
    long shadecount;
    double shade[4];
};

void* thing_new(t_symbol*, long, t_atom*) {
    static t_class* c = class_findbyname(gensym("box"), gensym("kitest_thing"));
    auto* x = (Thing*)object_alloc(c);
    if (!x) return nullptr;
    // These values match the defaults declared in register_thing (10, 3 and the four shades), so a
    // new object starts out at its defaults.
    x->size = 10;
    x->depth = 3;
    // The count must be set along with the array, because the attribute takes its length from this
    // field.
    x->shadecount = 4;
    const double shade[4] = {0.25, 0.5, 0.75, 1.0};
    for (int i = 0; i < 4; ++i) x->shade[i] = shade[i];
    return x;
}

// Marks an attribute as saved and gives it a named default. The attribute must already be on the
// class, since it is looked up by name. The value is parsed as text, so "0.25 0.5 0.75 1." becomes
// four numbers.
void add_named(t_class* c, const char* name, const char* value, const char* label) {
    class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, name, "defaultname", gensym("atom"), 0, value);
    // The label is passed as a ready symbol instead of text to parse, so one with spaces would
    // stay whole.
    if (label) class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym(label));
}

// The attributes cover different cases: "size" has a label, "shade" is an array without one,
// "depth" opts out with "nodefaultname", and "tag" (unique) and "secret" (invisible) have no named
// default.
t_class* register_thing(const char* name) {
    t_class* c = class_new(name, (method)thing_new, nullptr, sizeof(Thing), nullptr, A_GIMME, 0);
    class_addattr(c, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(Thing, size)));
    add_named(c, "size", "10", "Size");
    class_addattr(c, attr_offset_array_new("shade", gensym("float64"), 4, 0, nullptr, nullptr, offsetof(Thing, shadecount),
                                           offsetof(Thing, shade)));
    add_named(c, "shade", "0.25 0.5 0.75 1.", nullptr);
    class_addattr(c, attr_offset_new("depth", gensym("long"), 0, nullptr, nullptr, offsetof(Thing, depth)));
    add_named(c, "depth", "3", nullptr);
    class_attr_addattr_parse(c, "depth", "nodefaultname", gensym("long"), 0, "1");
    class_addattr(c, attr_offset_new("tag", gensym("symbol"), 0, nullptr, nullptr, offsetof(Thing, tag)));
    class_attr_addattr_parse(c, "tag", "unique", gensym("long"), 0, "1");
    class_addattr(c, attr_offset_new("secret", gensym("long"), 0, nullptr, nullptr, offsetof(Thing, secret)));
    class_attr_addattr_parse(c, "secret", "invisible", gensym("long"), 0, "1");
    class_register(gensym("box"), c);
    return c;
}

// Has a "size" like Thing, but its class declares no default for it.
struct Other {
    t_object ob;
    t_atom_long size;
};
void* other_new(t_symbol*, long, t_atom*) { return object_alloc(class_findbyname(gensym("box"), gensym("kitest_other"))); }

struct ListenerObj {
    t_object ob;
    Listener* owner;
};
t_class* s_listener = nullptr;
void listener_notify(ListenerObj* x, t_symbol*, t_symbol* msg, void*, void* data) {
    // The owner is set after allocation, so a notice that arrives before then is dropped.
    if (!x->owner || !msg) return;
    // The kernel's own "attr_modified" notices are kept apart, by attribute name.
    if (msg != gensym("attr_modified")) x->owner->messages.push_back(msg->s_name);
    else if (t_symbol* name = data ? (t_symbol*)object_method(data, gensym("getname")) : nullptr)
        x->owner->modified.push_back(name->s_name);
}

} // namespace

t_object* new_bag() { return (t_object*)object_alloc(class_findbyname(gensym("nobox"), gensym("kitest_bag"))); }

void init() {
    static bool done = false;
    if (done) return;
    done = true;
    kptest::init();
    register_thing("kitest_thing");
    t_class* other = class_new("kitest_other", (method)other_new, nullptr, sizeof(Other), nullptr, A_GIMME, 0);
    class_addattr(other, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(Other, size)));
    class_register(gensym("box"), other);
    t_class* bag = class_new("kitest_bag", nullptr, nullptr, sizeof(Bag), nullptr, 0);
    class_register(gensym("nobox"), bag);
    // Names that would leave their folder as file names.
    register_thing("../kitest_escape");
    register_thing("sub/kitest_escape");
    s_listener = class_new("kitest_listener", nullptr, nullptr, sizeof(ListenerObj), nullptr, 0);
    class_addmethod(s_listener, (method)listener_notify, "notify", A_CANT, 0);
    class_register(gensym("nobox"), s_listener);
}

// Kept out of init() so that a test decides when the class appears. It has no guard against a
// second call.
void register_late_class() {
    t_class* c = class_new("kitest_late", (method)thing_new, nullptr, sizeof(Thing), nullptr, A_GIMME, 0);
    class_addattr(c, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(Thing, size)));
    add_named(c, "size", "4", "Size");
    class_addattr(c, attr_offset_new("depth", gensym("long"), 0, nullptr, nullptr, offsetof(Thing, depth)));
    add_named(c, "depth", "2", "Depth");
    class_register(gensym("box"), c);
}

t_jbox* box(t_jpatcher* p, int i) { return jpatcher_getboxfromid(p, gensym(("obj-" + std::to_string(i)).c_str())); }

// Returns null when the patcher has no box with that id.
t_object* obj(t_jpatcher* p, int i) {
    t_jbox* b = box(p, i);
    if (!b) return nullptr;
    t_object* o = jbox_get_object(b);
    return o ? o : (t_object*)b;
}

t_jpatcher* jpatcher_of(t_object* o) { return o && object_classname(o) == gensym("jpatcher") ? (t_jpatcher*)o : nullptr; }

std::string prefs_folder() {
    short path = 0;
    char posix[MAX_PATH_CHARS] = "";
    // Both calls report success with 0; if either fails the result is an empty string.
    if (preferences_path("", 1, &path) != 0 || path_toposix(path, posix) != 0) return "";
    return posix;
}

// The kernel object keeps this address as its owner, so a Listener must stay where it was built.
Listener::Listener(t_object* w) : watched(w) {
    self = (t_object*)object_alloc(s_listener);
    ((ListenerObj*)self)->owner = this;
    // Attached last, when the owner is already set, so no notice from the watched object is lost.
    object_attach_byptr_register(self, watched, gensym("nobox"));
}
Listener::~Listener() {
    // Uses the watched object, which therefore has to outlive the Listener.
    object_detach_byptr(self, watched);
    object_free(self);
}

SearchRoot::SearchRoot(const std::vector<std::string>& dirs) {
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/kelinsp-XXXXXX";
    const char* made = mkdtemp(tmpl);
    root = made ? made : "/tmp/kelinsp-failed";
    // Covers a run that ends before the destructor can delete the folder.
    keltest::remove_at_exit(root);
    for (const std::string& d : dirs) std::filesystem::create_directories(root + "/" + d);
    id = path_new_fromposix(root.c_str());
    path_addpath(id, 1, 0);
    // Comes after the folder joins the search path, so the next lookup of defaults can find it.
    defaults_forgetfolders();
}
SearchRoot::~SearchRoot() {
    // The folder leaves the search path before it is deleted, so the path does not name a missing
    // folder.
    path_removepath(id);
    defaults_forgetfolders();
    std::error_code ec;
    // The error_code overload reports a failure instead of throwing, which matters inside a
    // destructor.
    std::filesystem::remove_all(root, ec);
}
std::string SearchRoot::path(const std::string& rel) const { return rel.empty() ? root : root + "/" + rel; }
void SearchRoot::write(const std::string& rel, const std::string& text) const { kptest::write_file(path(rel), text); }

} // namespace kinsp
