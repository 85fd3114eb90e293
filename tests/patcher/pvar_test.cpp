// "pvar": connecting to the box of its name at load and later, leaving it when the
// box is renamed or deleted, messages in both directions, bad arguments, and boxes
// or pvars freed while connected.
#include "patcher_env.h"

#include "objects/kel_objects.h"
#include "sched/kel_qelem.h"

#include <string>
#include <vector>

using namespace kptest;

namespace {

#define M(fn) ((method)(void (*)(void))(fn))

// "kptest_echo": records what reaches its inlet; an int v leaves outlet 0 as v,
// outlet 1 as v * 10 and outlet 2 as v * 100.
struct Echo {
    t_object ob;
    t_symbol* name;
    void* out[3];
};
t_class* s_echo = nullptr;
std::vector<std::string> s_heard;
void* echo_new(t_symbol*, long ac, t_atom* av) {
    Echo* x = (Echo*)object_alloc(s_echo);
    if (!x) return nullptr;
    x->name = ac > 0 && av[0].a_type == A_SYM ? av[0].a_w.w_sym : gensym("echo");
    for (int i = 2; i >= 0; i--) x->out[i] = outlet_new(x, nullptr);
    return x;
}
void* echo_int(Echo* x, t_atom_long v) {
    s_heard.push_back(std::string(x->name->s_name) + " int " + std::to_string(v));
    outlet_int(x->out[2], v * 100);
    outlet_int(x->out[1], v * 10);
    outlet_int(x->out[0], v);
    return nullptr;
}
void* echo_anything(Echo* x, t_symbol* s, long ac, t_atom* av) {
    std::string line = std::string(x->name->s_name) + " " + s->s_name;
    for (long i = 0; i < ac; i++) line += std::string(" ") + atom_getsym(av + i)->s_name;
    s_heard.push_back(line);
    return nullptr;
}

void init_pvar_classes() {
    init();
    internals_initclass();
    if (s_echo) return;
    s_echo = class_new("kptest_echo", M(echo_new), nullptr, sizeof(Echo), nullptr, A_GIMME, 0);
    class_addmethod(s_echo, M(echo_int), "int", A_LONG, 0);
    class_addmethod(s_echo, M(echo_anything), "anything", A_GIMME, 0);
    class_register(gensym("box"), s_echo);
}

std::string box(const char* id, const std::string& text, const char* varname = nullptr) {
    std::string s = std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"") + text + "\",\"id\":\"" + id +
                    "\",\"patching_rect\":[10,10,80,22]";
    if (varname) s += std::string(",\"varname\":\"") + varname + "\"";
    return s + "}}";
}
std::string wire(const char* from, int outlet, const char* to, int inlet) {
    return std::string("{\"patchline\":{\"source\":[\"") + from + "\"," + std::to_string(outlet) +
           "],\"destination\":[\"" + to + "\"," + std::to_string(inlet) + "]}}";
}

// src (5) -> pvar "target" with two outlets -> sinks "left" and "right"; the echo box
// takes the name given (none: unnamed).
t_jpatcher* load_fixture(const char* target_name, const char* pvar_text = "pvar target 2") {
    std::string s = "{\"patcher\":{\"boxes\":[" + box("obj-1", "kptest_src 5") + "," + box("obj-2", pvar_text) + "," +
                    box("obj-3", "kptest_sink left") + "," + box("obj-4", "kptest_sink right") + "," +
                    box("obj-5", "kptest_echo echo", target_name) + "],\"lines\":[" + wire("obj-1", 0, "obj-2", 0) +
                    "," + wire("obj-2", 0, "obj-3", 0) + "," + wire("obj-2", 1, "obj-4", 0) + "]}}";
    return load_string(s, "pvar");
}

t_jbox* by_id(t_jpatcher* p, const char* id) { return jpatcher_getboxfromid(p, gensym(id)); }
void drain() {
    for (int i = 0; i < 8; i++) sched_dequeue();
}

// Bangs the source and gives what the echo heard and the sinks got.
std::string send_through(t_jpatcher* p) {
    s_heard.clear();
    received().clear();
    typedmess(jbox_get_object(by_id(p, "obj-1")), gensym("bang"), 0, nullptr);
    std::string out;
    for (const std::string& h : s_heard) out += h + ";";
    for (const std::string& r : received()) out += r + ";";
    return out;
}

void script(t_jpatcher* p, const char* text) {
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(atom_setparse(&ac, &av, text), KEL_ERR_NONE);
    typedmess((t_object*)p, gensym("script"), (short)ac, av);
    sysmem_freeptr(av);
}

const char* const kFlows = "echo int 5;right:50;left:5;";   // the echo sends right to left

class Pvar : public ::testing::Test {
protected:
    void SetUp() override {
        init_pvar_classes();
        drain();
    }
};

} // namespace

// A box named at load is found by the loadbang or, for a patcher that gets none, once
// the current event ends; the pvar registers with its patcher either way.
TEST_F(Pvar, ConnectsToTheBoxNamedInTheFile) {
    struct Case {
        const char* how;
        bool loadbang;
        bool drain;
        const char* want;
    };
    const Case cases[] = {
        {"nothing run yet", false, false, ""},
        {"loadbang", true, false, kFlows},
        {"deferred search", false, true, kFlows},
        {"both", true, true, kFlows},
    };
    for (const Case& c : cases) {
        t_jpatcher* p = load_fixture("target");
        ASSERT_NE(p, nullptr) << c.how;
        t_object** pv = nullptr;
        ASSERT_EQ(jpatcher_getpvars(p, &pv), 1) << c.how;
        EXPECT_EQ(pv[0], jbox_get_object(by_id(p, "obj-2"))) << c.how;
        if (c.loadbang) jpatcher_loadbang(p);
        if (c.drain) drain();
        EXPECT_EQ(send_through(p), c.want) << c.how;
        object_free(p);
        drain();
    }
}

// Renaming takes the pvar off the box, a box given the name later takes it, and
// deleting the box leaves the pvar waiting for the next one; each after the event.
TEST_F(Pvar, FollowsTheNameAsBoxesTakeAndLeaveIt) {
    t_jpatcher* p = load_fixture(nullptr);
    ASSERT_NE(p, nullptr);
    jpatcher_loadbang(p);
    drain();
    t_jbox* echo = by_id(p, "obj-5");
    EXPECT_EQ(send_through(p), "");   // nothing holds the name yet

    ASSERT_EQ(jbox_set_varname(echo, gensym("target")), 0);
    EXPECT_EQ(send_through(p), "") << "connects only after the notification is handled";
    drain();
    EXPECT_EQ(send_through(p), kFlows);

    ASSERT_EQ(jbox_set_varname(echo, gensym("other")), 0);
    drain();
    EXPECT_EQ(send_through(p), "");
    EXPECT_EQ(outlet_connectioncount(outlet_nth(jbox_get_object(echo), 0)), 0) << "the hidden link goes too";

    ASSERT_EQ(jbox_set_varname(echo, gensym("target")), 0);
    drain();
    EXPECT_EQ(send_through(p), kFlows);

    // A name moved to a new box by a script follows the name.
    script(p, "newdefault target 200 200 kptest_echo second");
    drain();
    EXPECT_EQ(send_through(p), "second int 5;right:50;left:5;");

    script(p, "delete target");
    EXPECT_EQ(send_through(p), "") << "the box's going disconnects at once";
    drain();
    EXPECT_EQ(send_through(p), "");

    // A rename and a return to the old name within one event leave it connected.
    ASSERT_EQ(jbox_set_varname(echo, gensym("target")), 0);
    drain();
    ASSERT_EQ(jbox_set_varname(echo, gensym("x")), 0);
    ASSERT_EQ(jbox_set_varname(echo, gensym("target")), 0);
    drain();
    EXPECT_EQ(send_through(p), kFlows);
    object_free(p);
    drain();
}

// Every kind of message reaches the box's first inlet; only as many outlets as asked
// for are passed on, and the box's own cords keep working.
TEST_F(Pvar, MessagesFlowBothWays) {
    t_jpatcher* p = load_fixture("target", "pvar target");
    ASSERT_NE(p, nullptr);
    jpatcher_loadbang(p);
    EXPECT_EQ(send_through(p), "echo int 5;left:5;") << "one outlet by default";
    t_object* pv = jbox_get_object(by_id(p, "obj-2"));
    s_heard.clear();
    received().clear();
    t_atom a[2];
    atom_setsym(a, gensym("a"));
    atom_setsym(a + 1, gensym("b"));
    typedmess(pv, gensym("set"), 2, a);
    typedmess(pv, gensym("list"), 2, a);
    EXPECT_EQ(s_heard, (std::vector<std::string>{"echo set a b", "echo list a b"}));
    EXPECT_EQ(outlet_count(pv), 1);
    object_free(p);

    p = load_fixture("target", "pvar target 3");
    ASSERT_NE(p, nullptr);
    jpatcher_loadbang(p);
    t_jbox* pvbox = by_id(p, "obj-2");
    EXPECT_EQ(jbox_numoutlets(pvbox), 3);
    EXPECT_EQ(jbox_numinlets(pvbox), 1);
    // A cord from the box itself still carries its messages beside the pvar's.
    ASSERT_EQ(jpatcher_connectobj(p, by_id(p, "obj-5"), 2, by_id(p, "obj-3"), 0, 0, 0, 0), 0);
    EXPECT_EQ(send_through(p), "echo int 5;left:500;right:50;left:5;");
    object_free(p);
    drain();
}

TEST_F(Pvar, BadArgumentsAreReported) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"pvar", "pvar needs the scripting name of a box"},
        {"pvar 3", "pvar needs the scripting name of a box"},
        {"pvar target 0", "number of outlets must be a whole number from 1 to 64"},
        {"pvar target 65", "number of outlets must be a whole number from 1 to 64"},
        {"pvar target two", "number of outlets must be a whole number from 1 to 64"},
        {"pvar target 1.5", "number of outlets must be a whole number from 1 to 64"},
        {"pvar target 2 extra", "pvar needs the scripting name of a box"},
    };
    for (const Case& c : cases) {
        Capture cap;
        t_jpatcher* p = load_fixture("target", c.text);
        ASSERT_NE(p, nullptr) << c.text;
        EXPECT_TRUE(cap.has(c.error)) << c.text << ": " << cap.all();
        EXPECT_EQ(jpatcher_getpvars(p, nullptr), 0) << c.text;
        jpatcher_loadbang(p);
        drain();
        EXPECT_EQ(send_through(p), "") << c.text;
        object_free(p);
        drain();
    }
    // A pvar named after its own box refuses to feed itself.
    Capture cap;
    std::string s = "{\"patcher\":{\"boxes\":[" + box("obj-1", "pvar me", "me") + "]}}";
    t_jpatcher* p = load_string(s, "pvar");
    ASSERT_NE(p, nullptr);
    jpatcher_loadbang(p);
    drain();
    EXPECT_TRUE(cap.has("me names this pvar's own box")) << cap.all();
    typedmess(jbox_get_object(by_id(p, "obj-1")), gensym("bang"), 0, nullptr);
    object_free(p);
    drain();
}

// Freeing the box, the pvar or the whole patcher while connected leaves nothing behind
// that a later message or notice could reach (the sanitizer build runs this too).
TEST_F(Pvar, FreeingWhileConnectedIsSafe) {
    t_jpatcher* p = load_fixture("target");
    ASSERT_NE(p, nullptr);
    jpatcher_loadbang(p);
    ASSERT_EQ(send_through(p), kFlows);
    ASSERT_EQ(jpatcher_deleteobj(p, by_id(p, "obj-5")), 0);
    EXPECT_EQ(send_through(p), "") << "before the deferred notice";
    drain();
    EXPECT_EQ(send_through(p), "");
    object_free(p);
    drain();

    p = load_fixture("target");
    ASSERT_NE(p, nullptr);
    jpatcher_loadbang(p);
    t_object* echo = jbox_get_object(by_id(p, "obj-5"));
    ASSERT_EQ(jpatcher_deleteobj(p, by_id(p, "obj-2")), 0);
    EXPECT_EQ(jpatcher_getpvars(p, nullptr), 0);
    EXPECT_EQ(outlet_connectioncount(outlet_nth(echo, 0)), 0);
    s_heard.clear();
    received().clear();
    t_atom one;
    atom_setlong(&one, 1);
    typedmess(echo, gensym("int"), 1, &one);
    pvar_connectsym(nullptr, gensym("target"));
    pvar_disconnectsym(echo, gensym("target"));   // not a pvar: nothing
    ASSERT_EQ(jbox_set_varname(by_id(p, "obj-5"), gensym("t2")), 0);
    drain();
    EXPECT_TRUE(received().empty());
    object_free(p);
    drain();

    // The patcher frees its boxes in its own order, the named one before or after the pvar.
    for (const char* order : {"obj-5 first", "obj-2 first"}) {
        p = load_fixture("target");
        ASSERT_NE(p, nullptr);
        jpatcher_loadbang(p);
        if (order[4] == '5') jpatcher_deleteobj(p, by_id(p, "obj-5"));
        else jpatcher_deleteobj(p, by_id(p, "obj-2"));
        object_free(p);
        drain();
    }
    p = load_fixture("target");
    ASSERT_NE(p, nullptr);
    jpatcher_loadbang(p);
    object_free(p);   // both still connected
    drain();
}
