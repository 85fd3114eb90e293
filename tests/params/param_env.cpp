/*
 * Starts the kernel and its layers once, registers the small object classes the parameter tests
 * work on, and offers helpers that write and read attributes as text, build patcher JSON and
 * collect posted lines. init() has to run before anything else, because the class pointers are
 * null until then and the constructors allocate from them. A box constructor needs a dictionary,
 * builds the box, applies the saved parameter attributes and only then declares the box ready. The
 * class pointers, the int counter, the heard messages and the active capture are file-wide state
 * that lasts from one test to the next.
 */
#include "param_env.h"
#include "app/kel_patcherclasses.h"

#include "data/kel_pcre.h"
#include "tests/support/atom_text.h"

#include <cstdio>
#include <algorithm>
#include <mutex>

namespace kparam {

namespace {

t_class* s_owner = nullptr;
t_class* s_dial = nullptr;
t_class* s_number = nullptr;
long s_int_calls = 0;

// The box has to stay the first member, since the same pointer is used as Dial, t_jbox and
// t_object.
struct Dial {
    t_jbox box;
    double value;
    void* out;
};

struct Number {
    t_jbox box;
    t_atom_long value;
};

void* owner_new() { return object_alloc(s_owner); }

void* dial_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    // Without a dictionary there is nothing to build a box from, so creation fails before anything
    // is allocated.
    if (!d) return nullptr;
    auto* x = (Dial*)object_alloc(s_dial);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    // The parameter is set up before the dictionary is applied, so that saved parameter attributes
    // find it in place.
    object_parameter_init((t_object*)x, 0);
    object_parameter_dictionary_process((t_object*)x, (t_object*)d);
    jbox_ready(&x->box);
    return x;
}

// Only the box and parameter parts are released here; the object's memory is left to object_free,
// which the constructors also use when jbox_new fails.
void dial_free(Dial* x) {
    jbox_free(&x->box);
    object_parameter_free((t_object*)x);
}

t_kel_err dial_getvalueof(Dial* x, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc)) return -1;
    atom_setfloat(*av, x->value);
    return 0;
}

// A null or empty list keeps the old value and still reports success.
t_kel_err dial_setvalueof(Dial* x, long ac, t_atom* av) {
    if (ac && av) x->value = atom_getfloat(av);
    return 0;
}

t_class* s_store = nullptr;
// ac tells how many entries of av are valid and stays within 0 to 8.
struct Store {
    t_jbox box;
    long ac;
    t_atom av[8];
};

void* store_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (Store*)object_alloc(s_store);
    if (!x || jbox_new(&x->box, 0, ac, av) != 0) {
        if (x) object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    object_parameter_init_flags((t_object*)x, PARAM_TYPE_BLOB, PARAM_INIT_FLAG_FIXEDTYPE);
    // Parameter mode is forced on by code, before the saved attributes are applied, so a store
    // does not depend on its dictionary to become a parameter.
    object_attr_setlong(x, gensym("parameter_enable"), 1);
    object_parameter_dictionary_process((t_object*)x, (t_object*)d);
    jbox_ready(&x->box);
    return x;
}

void store_free(Store* x) {
    jbox_free(&x->box);
    object_parameter_free((t_object*)x);
}

t_kel_err store_getvalueof(Store* x, long* ac, t_atom** av, void*) {
    char alloc = 0;
    if (atom_alloc_array(x->ac, ac, av, &alloc)) return -1;
    *ac = x->ac;
    for (long i = 0; i < x->ac; i++) (*av)[i] = x->av[i];
    return 0;
}

t_kel_err store_setvalueof(Store* x, long ac, t_atom* av, void*) {
    // The cut keeps the copy inside the array: of 10 atoms the first 8 are kept, the rest are
    // dropped and the result is still 0. The literal is a long because std::min needs both
    // arguments to have the same type.
    x->ac = std::min(ac, 8L);
    for (long i = 0; i < x->ac; i++) x->av[i] = av[i];
    return 0;
}

// Unlike the dial and the store, this constructor never calls object_parameter_init; it goes
// straight to applying the dictionary.
void* number_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (Number*)object_alloc(s_number);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    object_parameter_dictionary_process((t_object*)x, (t_object*)d);
    jbox_ready(&x->box);
    return x;
}

void number_free(Number* x) {
    jbox_free(&x->box);
    object_parameter_free((t_object*)x);
}

t_kel_err number_getvalueof(Number* x, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc)) return -1;
    atom_setlong(*av, x->value);
    return 0;
}

t_kel_err number_setvalueof(Number* x, long ac, t_atom* av) {
    if (ac && av) x->value = atom_getlong(av);
    return 0;
}

// Only this path raises the counter. number_setvalueof changes the same value without it, so a
// test can tell which way a value came in.
void* number_int(Number* x, t_atom_long v) {
    s_int_calls++;
    x->value = v;
    return nullptr;
}

t_kel_err notify_nothing(t_object*, t_symbol*, t_symbol*, void*, void*) { return 0; }

t_class* s_listener = nullptr;
std::vector<std::string> s_heard;
void* listener_new() { return object_alloc(s_listener); }
// All listeners write to one shared list. A null message is stored as an empty string, so the
// number of entries still equals the number of notifications.
t_kel_err listener_notify(t_object*, t_symbol*, t_symbol* msg, void*, void*) {
    s_heard.push_back(msg ? msg->s_name : "");
    return 0;
}

std::vector<std::string>* s_lines = nullptr;
t_post_sink s_previous = nullptr;
void sink(t_object*, long, long, const char* text) {
    if (s_lines) s_lines->push_back(text);
}

} // namespace

void init() {
    static std::once_flag once;
    // Tests may call init() as often as they like; later calls do nothing. The layers start before
    // the classes are made, because those use the box and parameter functions.
    std::call_once(once, [] {
        mess_init();
        obex_init();
        kelpcre_init();
        kel_patcherclasses_init();
        parameter_init();
        s_owner = class_new("kparam_owner", (method)owner_new, nullptr, (long)sizeof(t_object) + 64, nullptr, 0);
        class_addmethod(s_owner, (method)notify_nothing, "notify", A_CANT, 0);
        class_register(gensym("nobox"), s_owner);
        s_listener = class_new("kparam_listener", (method)listener_new, nullptr, (long)sizeof(t_object), nullptr, 0);
        class_addmethod(s_listener, (method)listener_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), s_listener);

        s_dial = class_new("kparam_dial", (method)dial_new, (method)dial_free, (long)sizeof(Dial), nullptr, A_GIMME, 0);
        jbox_initclass(s_dial, 0);
        class_addmethod(s_dial, (method)dial_getvalueof, "getvalueof", A_CANT, 0);
        class_addmethod(s_dial, (method)dial_setvalueof, "setvalueof", A_CANT, 0);
        class_parameter_init(s_dial);
        class_register(gensym("box"), s_dial);
        t_atom a;
        atom_setlong(&a, 0);
        class_parameter_setinfo(s_dial, PARAM_INFO_UNITSTYLE, 1, &a);
        atom_setfloat(&a, 127.0);
        class_parameter_setinfo(s_dial, PARAM_INFO_MMAX, 1, &a);
        atom_setlong(&a, 1);
        class_parameter_setinfo(s_dial, PARAM_INFO_TYPE_ENABLE, 1, &a);

        s_store = class_new("kparam_store", (method)store_new, (method)store_free, (long)sizeof(Store), nullptr, A_GIMME, 0);
        jbox_initclass(s_store, 0);
        // The _ext names go with handlers that take one more pointer argument than the plain
        // getvalueof and setvalueof.
        class_addmethod(s_store, (method)store_getvalueof, "getvalueof_ext", A_CANT, 0);
        class_addmethod(s_store, (method)store_setvalueof, "setvalueof_ext", A_CANT, 0);
        class_parameter_init(s_store);
        class_register(gensym("box"), s_store);

        s_number = class_new("kparam_number", (method)number_new, (method)number_free, (long)sizeof(Number), nullptr,
                             A_GIMME, 0);
        jbox_initclass(s_number, 0);
        class_addmethod(s_number, (method)number_getvalueof, "getvalueof", A_CANT, 0);
        class_addmethod(s_number, (method)number_setvalueof, "setvalueof", A_CANT, 0);
        class_parameter_addmethod(s_number, (method)number_int, "int", 0, A_LONG, 0);
        class_register(gensym("box"), s_number);
    });
}

t_object* new_owner() { return (t_object*)object_new(gensym("nobox"), gensym("kparam_owner")); }

// The description goes before the owner it belongs to, and members that were never set are
// skipped. A Desc owns both objects, so it must not be copied: each copy would free them again.
Desc::~Desc() {
    if (desc) object_free(desc);
    if (owner) object_free(owner);
}

// The text is parsed into atoms, so "0 7" arrives as a list of two numbers. The setter's result is
// dropped; a test that cares has to read the attribute back.
void set(t_object* x, const char* name, const char* text) {
    long ac = 0;
    t_atom* av = nullptr;
    atom_setparse(&ac, &av, text);
    object_attr_setvalueof(x, gensym(name), ac, av);
    sysmem_freeptr(av);
}

std::string get(t_object* x, const char* name) {
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_getvalueof(x, gensym(name), &ac, &av);
    // The text is built before the atoms are freed, as it is read from them.
    std::string s = keltest::show_atoms(ac, av);
    sysmem_freeptr(av);
    return s;
}

t_object* new_listener() { return (t_object*)object_new(gensym("nobox"), gensym("kparam_listener")); }
// This is a reference to the list itself, so a test can clear it before the part it wants to
// observe.
std::vector<std::string>& heard() { return s_heard; }

t_class* dial_class() { return s_dial; }
t_class* number_class() { return s_number; }
t_class* store_class() { return s_store; }
long& number_int_calls() { return s_int_calls; }

// Boxes are pasted in as they are, so each has to be a complete JSON object. The comma is left out
// before the first one only.
std::string document(const std::vector<std::string>& boxes) {
    std::string s = "{\"patcher\":{\"fileversion\":1,\"rect\":[0,0,400,300],\"boxes\":[";
    for (size_t i = 0; i < boxes.size(); i++) s += (i ? "," : "") + boxes[i];
    return s + "],\"lines\":[]}}";
}

// extra holds further key and value pairs without a leading comma, which is added here. Neither it
// nor the id is escaped.
std::string dial_box(const char* id, const std::string& extra) {
    return std::string("{\"box\":{\"kelclass\":\"kparam_dial\",\"id\":\"") + id +
           "\",\"patching_rect\":[10,10,40,40]" + (extra.empty() ? "" : "," + extra) + "}}";
}

// The list is set before the sink is installed, so the first posted line already has a place to
// go. There is one slot for the list and one for the previous sink, so captures must not overlap.
Capture::Capture() {
    s_lines = &lines;
    s_previous = kel_set_post_sink(sink);
}

// The earlier sink is put back first; after that the pointer to the dying list can be cleared.
Capture::~Capture() {
    kel_set_post_sink(s_previous);
    s_lines = nullptr;
}

// The text has to lie within a single posted line; a match spread over two lines is not found.
bool Capture::has(const std::string& part) const {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

} // namespace kparam
