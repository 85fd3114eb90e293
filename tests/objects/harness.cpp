/*
 * Lets a test drive a kernel object with text and read what it sends back as text. A Box makes the
 * object, connects a capture object to each outlet and a feeder's outlet to each inlet; send
 * parses its text and pushes it through a feeder, and the captures append lines to the log that
 * the Box owns. The capture and feeder classes are file-wide and exist only after SetUpTestSuite
 * has run, so no Box or capture may be made before that.
 */
#include "tests/objects/harness.h"

#include <cstdio>

#include "tests/support/atom_text.h"

namespace objtest {

namespace {

struct t_capture {
    t_object ob;
    Log* log;
    int tag;
};
t_class* s_capture = nullptr;

// The tag goes in front so that several captures can share one log: their lines stay in order of
// arrival and can still be told apart. An int 5 reaching tag 2 gives "2: int 5".
void record(t_capture* x, t_symbol* s, long ac, const t_atom* av) {
    x->log->lines.push_back(std::to_string(x->tag) + ": " + message_text(s, ac, av));
}
void cap_bang(t_capture* x) { record(x, gensym("bang"), 0, nullptr); }
void cap_int(t_capture* x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    record(x, gensym("int"), 1, &a);
}
void cap_float(t_capture* x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    record(x, gensym("float"), 1, &a);
}
void cap_anything(t_capture* x, t_symbol* s, long ac, t_atom* av) { record(x, s, ac, av); }

struct t_feeder {
    t_object ob;
    void* out;
};
t_class* s_feeder = nullptr;

void make_classes() {
    s_capture = class_new("objtest_capture", nullptr, nullptr, sizeof(t_capture), nullptr, 0);
    class_addmethod(s_capture, (method)cap_bang, "bang", 0);
    class_addmethod(s_capture, (method)cap_int, "int", A_LONG, 0);
    class_addmethod(s_capture, (method)cap_float, "float", A_FLOAT, 0);
    class_addmethod(s_capture, (method)cap_anything, "list", A_GIMME, 0);
    class_addmethod(s_capture, (method)cap_anything, "anything", A_GIMME, 0);
    class_register(gensym("nobox"), s_capture);
    s_feeder = class_new("objtest_feeder", nullptr, nullptr, sizeof(t_feeder), nullptr, 0);
    class_register(gensym("nobox"), s_feeder);
}

} // namespace

void ObjectsTest::SetUpTestSuite() {
    // googletest runs this for each suite that uses the fixture, so the flag keeps the kernel and
    // the classes from being set up twice in one process.
    static bool done = false;
    if (done) return;
    done = true;
    obex_init();
    obj2_init();
    internals_initclass();
    make_classes();
}

std::string atom_text(const t_atom& a) {
    char buf[64];
    switch (a.a_type) {
    case A_LONG: return std::to_string(a.a_w.w_long);
    case A_FLOAT: std::snprintf(buf, sizeof buf, "%.10gf", a.a_w.w_float); return buf;
    case A_SYM: return a.a_w.w_sym->s_name[0] ? a.a_w.w_sym->s_name : "''";
    default: return "?";
    }
}

std::string message_text(t_symbol* s, long ac, const t_atom* av) {
    std::string r = s->s_name[0] ? s->s_name : "''";
    for (long i = 0; i < ac; ++i) r += " " + atom_text(av[i]);
    return r;
}

std::vector<t_atom> parse(const char* text) { return keltest::parse_atoms(text); }

std::vector<std::string> shown(const keltest::PostCapture& posts) {
    std::vector<std::string> r;
    for (auto& l : posts.lines()) {
        // A line may have no object, which has to be ruled out before its class is asked for.
        if (!l.object || object_classname(l.object) != gensym("print")) {
            r.push_back("(" + l.text + ")");
            continue;
        }
        t_symbol* name = nullptr;
        object_method(l.object, gensym("postname"), &name);
        r.push_back(name && name->s_name[0] ? std::string(name->s_name) + ": " + l.text : l.text);
    }
    return r;
}

t_object* capture_new(Log* log, int tag) {
    auto* c = static_cast<t_capture*>(object_alloc(s_capture));
    c->log = log;
    c->tag = tag;
    return &c->ob;
}

Box::Box(const char* text) {
    std::vector<t_atom> a = parse(text);
    // Leaves obj_ null and both lists empty, so ok() is false and the destructor frees nothing.
    if (a.empty() || a[0].a_type != A_SYM) return;
    t_symbol* name = a[0].a_w.w_sym;
    obj_ = static_cast<t_object*>(newinstance(name, (long)a.size() - 1, a.size() > 1 ? a.data() + 1 : nullptr));
    if (!obj_) return;
    for (long i = 0; i < outlet_count(obj_); ++i) {
        t_object* c = capture_new(&log_, (int)i);
        outlet_add(outlet_nth(obj_, i), c);
        captures_.push_back(c);
    }
    for (long i = 0; i < inlet_count(obj_); ++i) {
        // Feeders are added in inlet order, so the index in feeders_ is the inlet number that send
        // uses.
        auto* f = static_cast<t_feeder*>(object_alloc(s_feeder));
        f->out = outlet_new(f, nullptr);
        outlet_add(f->out, inlet_nth(obj_, i));
        feeders_.push_back(&f->ob);
    }
}

Box::~Box() {
    // Feeders go first because their outlets point into the object, and captures last because the
    // object's outlets point at them.
    for (t_object* f : feeders_) object_free(f);
    if (obj_) object_free(obj_);
    for (t_object* c : captures_) object_free(c);
}

void Box::send(int inlet, const char* text) {
    // This leaves only send, not the calling test. A Box whose object was not made has no feeders,
    // so it stops here too.
    ASSERT_LT(inlet, (int)feeders_.size());
    void* o = reinterpret_cast<t_feeder*>(feeders_[inlet])->out;
    std::vector<t_atom> a = parse(text);
    if (a.empty()) {
        outlet_list(o, gensym("list"), 0, nullptr);
        return;
    }
    // The order of the tests matters: "5" is an int, "5 foo" a list because it starts with a
    // number, "bang" a bang, and "bang 1" a message named bang with one argument.
    if (a.size() == 1 && a[0].a_type == A_LONG) outlet_int(o, a[0].a_w.w_long);
    else if (a.size() == 1 && a[0].a_type == A_FLOAT) outlet_float(o, a[0].a_w.w_float);
    else if (a[0].a_type != A_SYM) outlet_list(o, gensym("list"), (short)a.size(), a.data());
    else if (a.size() == 1 && a[0].a_w.w_sym == gensym("bang")) outlet_bang(o);
    else outlet_anything(o, a[0].a_w.w_sym, (short)(a.size() - 1), a.data() + 1);
}

std::string Box::assist(long io, long index) {
    char buf[512] = {0};
    object_method(obj_, gensym("assist"), nullptr, (void*)io, (void*)index, buf);
    return buf;
}

} // namespace objtest
