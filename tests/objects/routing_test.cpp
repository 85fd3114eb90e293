// Routing and event objects: active, gate, grab, key and keyup.
#include "kernel/kel_through.h"
#include "objects/kel_objects.h"
#include "objects/kel_routing.h"
#include "tests/objects/expr_support.h"

using namespace keltest;

namespace {

using Lines = std::vector<std::string>;

class RoutingTest : public KernelTest {
protected:
    static void SetUpTestSuite() {
        KernelTest::SetUpTestSuite();
        active_initclass();
        gate_initclass();
        grab_initclass();
        key_initclass();
        keyup_initclass();
    }
};

// Answers "bang" with 7 and "int" n with n + 1 out of its first outlet, and "list"
// with its atoms out of its second.
struct Answerer {
    t_object ob;
    void* out0;
    void* out1;
};
t_class* s_answerer = nullptr;
void ans_bang(Answerer* a) { outlet_int(a->out0, 7); }
void ans_int(Answerer* a, t_atom_long n) { outlet_int(a->out0, n + 1); }
void ans_list(Answerer* a, t_symbol* s, long ac, t_atom* av) { outlet_list(a->out1, s, (short)ac, av); }
Answerer* answerer_new() {
    // The class is registered on first use and shared by the tests that need an answerer.
    if (!s_answerer) {
        s_answerer = class_new("kelanswerer", nullptr, nullptr, sizeof(Answerer), nullptr, 0);
        class_addmethod(s_answerer, (method)ans_bang, "bang", 0);
        class_addmethod(s_answerer, (method)ans_int, "int", A_LONG, 0);
        class_addmethod(s_answerer, (method)ans_list, "list", A_GIMME, 0);
        class_register(gensym("nobox"), s_answerer);
    }
    auto* a = static_cast<Answerer*>(object_alloc(s_answerer));
    // Outlets are added from right to left, so the second one has to be created first for out0 to
    // end up leftmost.
    a->out1 = outlet_new(a, nullptr);
    a->out0 = outlet_new(a, nullptr);
    return a;
}

} // namespace

TEST_F(RoutingTest, ActiveReportsOneOrZero) {
    Recorded w(box_new("active", ""));
    ASSERT_NE(w.x, nullptr);
    // Any nonzero value counts as on, including a negative one.
    for (auto [in, out] : std::vector<std::pair<const char*, const char*>>{{"int 5", "int 1"}, {"int 0", "int 0"}, {"int -1", "int 1"}}) {
        send_text(w.x, in);
        EXPECT_EQ(w.take(), std::vector<Lines>{{out}}) << in;
    }
}

TEST_F(RoutingTest, GateOpensOneOutlet) {
    // Without an argument there is one outlet, and 200 is limited to 100. The number of inlets
    // stays at two, control and data.
    struct Case {
        const char* args;
        long outlets;
    } counts[] = {{"", 1}, {"1", 1}, {"3", 3}, {"200", 100}};
    for (auto& c : counts) {
        Recorded w(box_new("gate", c.args));
        ASSERT_NE(w.x, nullptr);
        EXPECT_EQ(outlet_count(w.x), c.outlets) << c.args;
        EXPECT_EQ(inlet_count(w.x), 2) << c.args;
    }
    // Two outlets, with the first one open from the start.
    Recorded w(box_new("gate", "2 1"));
    // The steps share one gate, so each depends on those before it and their order matters. A
    // number too high opens the last outlet: after 5, the float leaves by the second. Zero closes
    // the gate, and the 3 sent next is lost. A bang at the left reports the state from the first
    // outlet. After -3 the first outlet is open, and 2.9 is cut to 2.
    struct Step {
        long inlet;
        const char* message;
        std::vector<Lines> out;
    } steps[] = {
        {1, "foo 1 2", {{"foo 1 2"}, {}}},
        {0, "int 2", {{}, {}}},
        {1, "bang", {{}, {"bang"}}},
        {0, "int 5", {{}, {}}},
        {1, "float 1.5", {{}, {"float 1.5"}}},
        {0, "int 0", {{}, {}}},
        {1, "int 3", {{}, {}}},
        {0, "bang", {{"int 0"}, {}}},
        {0, "int -3", {{}, {}}},
        {1, "list 1 2", {{"list 1 2"}, {}}},
        {0, "float 2.9", {{}, {}}},
        {0, "bang", {{"int 2"}, {}}},
    };
    for (auto& s : steps) {
        send_text(inlet_at(w.x, s.inlet), s.message);
        EXPECT_EQ(w.take(), s.out) << s.inlet << " / " << s.message;
    }
    PostCapture cap;
    // The control inlet does not know this word. It is posted to the console with the gate as its
    // sender, rather than passed through the open outlet.
    send_text(w.x, "hello");
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "hello");
    EXPECT_EQ(lines[0].object, w.x);
    char s[256];
    auto assist = (void (*)(t_object*, void*, long, long, char*))object_getmethod(w.x, gensym("assist"));
    // The 2 asks about outlets, and the index counts from 0. The last step left outlet 2 open, so
    // index 1 is the open one.
    assist(w.x, nullptr, 2, 1, s);
    EXPECT_STREQ(s, "Gate Output 2 (Currently Open)");
    assist(w.x, nullptr, 2, 0, s);
    EXPECT_STREQ(s, "Gate Output 1 (Currently Closed)");
}

TEST_F(RoutingTest, GrabCatchesTheReceiversOutput) {
    Answerer* a = answerer_new();
    Recorder* own0 = recorder_new();
    Recorder* own1 = recorder_new();
    // The answerer's normal connections. While a grab is at work they must receive nothing.
    outlet_add(a->out0, own0);
    outlet_add(a->out1, own1);
    // Leads to the answerer by way of a named through object, as opposed to "direct", which is
    // bound to the answerer itself. Grab has to find the receiver either way.
    t_through* th = through_new(gensym("grabbed"));
    ASSERT_NE(th, nullptr);
    gensym("grabbed")->s_thing = th;
    outlet_add(th->t_outlet, a);
    gensym("direct")->s_thing = a;
    // Without a name the grab has one more outlet on the right, which leads to the receiver: "2"
    // has three outlets, "2 direct" two. A name bound to nothing gives no output and no failure.
    struct Case {
        const char* args;
        const char* message;
        std::vector<Lines> grab_out;   // the grab's result outlets
    } cases[] = {
        {"", "bang", {{"int 7"}, {}}},
        {"", "int 4", {{"int 5"}, {}}},
        {"2", "list 1 2", {{}, {"list 1 2"}, {}}},
        {"1 direct", "bang", {{"int 7"}}},
        {"2 direct", "int 9", {{"int 10"}, {}}},
        {"1 grabbed", "bang", {{"int 7"}}},
        {"1 nothing", "bang", {{}}},
    };
    for (auto& c : cases) {
        Recorded w(box_new("grab", c.args));
        ASSERT_NE(w.x, nullptr) << c.args;
        // True for no arguments or a single digit: in "2" the second character is the end of the
        // string, in "1 direct" it is a space. A count of two digits would be misread, so the
        // table keeps to one.
        bool outlet_mode = c.args[0] == 0 || (c.args[1] == 0);
        if (outlet_mode) outlet_add(outlet_nth(w.x, outlet_count(w.x) - 1), a);
        send_text(w.x, c.message);
        auto got = w.take();
        if (outlet_mode) got.pop_back();   // the extra outlet's own recorder
        if (outlet_mode) c.grab_out.pop_back();
        EXPECT_EQ(got, c.grab_out) << c.args << " / " << c.message;
        // Checked inside the loop, so that a leak is reported with the case that caused it.
        EXPECT_TRUE(received(own0).empty()) << c.args;
        EXPECT_TRUE(received(own1).empty()) << c.args;
    }
    // Its own connections are back afterwards.
    ans_bang(a);
    EXPECT_EQ(received(own0), Lines{"int 7"});
    // The names are unbound before the objects they point to are freed.
    gensym("direct")->s_thing = nullptr;
    gensym("grabbed")->s_thing = nullptr;
    object_free(th);
    object_free(a);
    recorder_free(own0);
    recorder_free(own1);
}

TEST_F(RoutingTest, GrabOutletModeKeepsItsOutletAfterSet) {
    Answerer* a = answerer_new();
    // Left unbound on purpose. If "set" switched the grab over to the name, the bang would reach
    // nobody and no 7 would come back.
    gensym("direct")->s_thing = nullptr;
    Recorded w(box_new("grab", ""));
    // With no arguments there is one result outlet, so index 1 is the one that leads to the
    // receiver.
    outlet_add(outlet_nth(w.x, 1), a);
    send_text(w.x, "set direct");
    send_text(w.x, "bang");
    EXPECT_EQ(w.take()[0], Lines{"int 7"});
    object_free(a);
}

TEST_F(RoutingTest, KeyObjectsShareTheApplicationOutlets) {
    t_object* k1 = box_new("key", "");
    t_object* k2 = box_new("key", "");
    t_object* up = box_new("keyup", "");
    ASSERT_TRUE(k1 && k2 && up);
    void* down_outs[4];
    void* up_outs[4];
    // 0 asks for the key outlets and 1 for the keyup ones. A result of 1 means that the array was
    // filled.
    ASSERT_EQ(key_getoutlets(0, down_outs), 1);
    ASSERT_EQ(key_getoutlets(1, up_outs), 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(kel_keyoutlets()[i], down_outs[i]) << "the keyboard routines send through the shared outlets";
        EXPECT_EQ(kel_keyupoutlets()[i], up_outs[i]);
    }
    // Every object gets recorders of its own, so one send through a shared outlet can be observed
    // at both key objects.
    Recorded w1(k1), w2(k2), wu(up);
    EXPECT_EQ(outlet_count(k1), 4);
    // Right to left, as the keyboard routines send.
    outlet_int(down_outs[3], 40);
    outlet_int(down_outs[2], 2);
    outlet_int(down_outs[1], 38);
    outlet_int(down_outs[0], 97);
    // Listed by outlet from left to right, although the values were sent in the opposite order.
    std::vector<Lines> want = {{"int 97"}, {"int 38"}, {"int 2"}, {"int 40"}};
    EXPECT_EQ(w1.take(), want);
    EXPECT_EQ(w2.take(), want);
    EXPECT_EQ(wu.take(), (std::vector<Lines>{{}, {}, {}, {}}));
    outlet_int(up_outs[0], 98);
    EXPECT_EQ(wu.take()[0], Lines{"int 98"});
    // Freeing one key object must not take the shared outlets with it: the second object still has
    // to receive the 99.
    object_free(w1.x);
    // Cleared so that the wrapper does not free the object a second time.
    w1.x = nullptr;
    outlet_int(down_outs[0], 99);
    EXPECT_EQ(w2.take()[0], Lines{"int 99"});
    char s[256];
    auto assist = (void (*)(t_object*, void*, long, long, char*))object_getmethod(up, gensym("assist"));
    assist(up, nullptr, 2, 2, s);
    EXPECT_STREQ(s, "Modifier Keys of Key Released");
    EXPECT_NE(object_getmethod(k2, gensym("(keyboard)")), nullptr);
}

TEST_F(RoutingTest, ErrorRepostsErrorsWhileListening) {
    // This class is needed by this test alone, so it is not part of the suite's set-up.
    error_initclass();
    PostCapture cap;
    // The argument 1 turns listening on from the start; without it the object stays silent until
    // told otherwise.
    Recorded on(box_new("error", "1"));
    Recorded off(box_new("error", ""));
    ASSERT_TRUE(on.x && off.x);
    // Serves purely as a sender; its class name shows up in the repeated text as "gate:".
    t_object* poster = box_new("gate", "");
    object_error(poster, "bad thing %d", 3);
    error("plain trouble");
    // An ordinary post, which must not be repeated as an error.
    object_post(poster, "not an error");
    EXPECT_EQ(on.take()[0], (Lines{"error gate: bad thing 3", "error plain trouble"}));
    EXPECT_EQ(off.take()[0], Lines{});
    send_text(on.x, "int 0");
    // The float is accepted as a switch too, and 2.5 counts as on. The two objects have now
    // changed roles.
    send_text(off.x, "float 2.5");
    error("later");
    EXPECT_EQ(on.take()[0], Lines{});
    EXPECT_EQ(off.take()[0], Lines{"error later"});
    // Freeing a listener unsubscribes it.
    object_free(off.x);
    off.x = nullptr;
    // The line must still reach the console, with the freed listener no longer being called.
    error("after free");
    EXPECT_TRUE(cap.contains("after free"));
    object_free(poster);
}
