// Watchpoints on real kernel outlets: recording, posting, numbering, break, history.
#include "console/kel_console.h"
#include "console/kel_wiretap.h"
#include "kernel/kel_msgdebug.h"
#include "tests/support/trace_loop.h"
#include "kernel/kel_hooks.h"
#include "kernel/kel_inout.h"
#include "tests/console/console_fixture.h"

#include <string>
#include <vector>

namespace {

// The t_object has to stay the first member, since the same memory is used both as a Sender and as
// a plain kernel object.
struct Sender {
    t_object ob;
    void* out;
};
t_class* s_sender = nullptr;
t_class* s_receiver = nullptr;
// Receivers and the debugger callback write to this one log, so it shows the order in which they
// ran. SetUp empties it for each test.
std::vector<std::string> g_log;

void* recv_int(t_object*, t_atom_long v) {
    g_log.push_back("got " + std::to_string(v));
    return nullptr;
}
void* recv_bang(t_object*) {
    g_log.push_back("got bang");
    return nullptr;
}
// Serves both "anything" and "list", and logs the selector with the number of atoms, not their
// values: "set a b" becomes "got set 2".
void* recv_anything(t_object*, t_symbol* s, long ac, t_atom*) {
    g_log.push_back(std::string("got ") + s->s_name + " " + std::to_string(ac));
    return nullptr;
}

// t starts null and is filled in by atom_gettext, so it is freed here after copying; a null result
// reads as an empty string.
std::string text_of(long ac, t_atom* av) {
    char* t = nullptr;
    long n = 0;
    atom_gettext(ac, av, &n, &t, 1);
    std::string s = t ? t : "";
    if (t) sysmem_freeptr(t);
    return s;
}

// One sender's outlet is wired to one receiver, and watchpoints are put on that cord. Tracing is
// on by default, because with it off a watchpoint records nothing.
struct Wiretap : keltest::ConsoleTest {
    static void SetUpTestSuite() {
        ConsoleTest::SetUpTestSuite();
        wiretap_initclass();
        // The classes are kept in statics and made once, however often the suite is set up.
        if (!s_sender) {
            s_sender = class_new("wt_send", (method)object_alloc, nullptr, sizeof(Sender), nullptr, 0);
            class_register(gensym("nobox"), s_sender);
            s_receiver = class_new("wt_print", (method)object_alloc, nullptr, sizeof(t_object), nullptr, 0);
            class_addmethod(s_receiver, (method)recv_int, "int", A_LONG, 0);
            class_addmethod(s_receiver, (method)recv_bang, "bang", 0);
            class_addmethod(s_receiver, (method)recv_anything, "anything", A_GIMME, 0);
            class_addmethod(s_receiver, (method)recv_anything, "list", A_GIMME, 0);
            class_register(gensym("nobox"), s_receiver);
        }
    }
    void SetUp() override {
        ConsoleTest::SetUp();
        send = static_cast<Sender*>(object_alloc(s_sender));
        send->out = outlet_append(send, nullptr, nullptr);
        recv = static_cast<t_object*>(object_alloc(s_receiver));
        outlet_add(send->out, recv);
        g_log.clear();
        kel_set_trace(1);
    }
    void TearDown() override {
        kel_set_trace(0);
        // The sender goes first, as its outlet still points to the receiver.
        object_free(&send->ob);
        object_free(recv);
        ConsoleTest::TearDown();
    }
    // The kind is a set of bits, as the tests show: 1 records, 2 breaks, 4 posts, so 5 is a print
    // watchpoint and 3 a break one. Number 0 asks for the lowest free number.
    t_wiretap* tap(long kind, long number = 0) {
        return wiretap_new(send->out, &send->ob, recv, recv, nullptr, nullptr, number, kind);
    }
    // The watchpoint is taken off its cord before its memory is freed, so that no later message
    // can reach it.
    static void drop(t_wiretap* w) {
        wiretap_remove(w);
        object_free(reinterpret_cast<t_object*>(w));
    }
    Sender* send = nullptr;
    t_object* recv = nullptr;
};

TEST_F(Wiretap, APrintWatchpointRecordsAndPostsUnderTheSender) {
    t_wiretap* w = tap(5, 7);
    EXPECT_EQ(wiretap_get_id(w), 7);
    outlet_int(send->out, 1);
    outlet_bang(send->out);
    t_atom ab[2];
    atom_setsym(ab, gensym("a"));
    atom_setsym(ab + 1, gensym("b"));
    outlet_anything(send->out, gensym("set"), 2, ab);
    EXPECT_EQ(g_log, (std::vector<std::string>{"got 1", "got bang", "got set 2"}));
    EXPECT_EQ(wiretap_get_count(w), 3);
    long ac = 0;
    t_atom* av = nullptr;
    wiretap_get_lastmessage(w, &ac, &av);
    EXPECT_EQ(text_of(ac, av), "set a b");
    sysmem_freeptr(av);
    kelwindow_flush();
    ASSERT_EQ(kelwindow_rowcount(), 3);
    // Each text is the receiver's class, the selector, a space and the arguments. An integer shows
    // no selector, which leaves two spaces before the 1, and bang has no arguments, which leaves a
    // space at the end.
    const char* want[] = {"(to wt_print)  1", "(to wt_print) bang ", "(to wt_print) set a b"};
    for (long i = 0; i < 3; ++i) {
        t_postrow* r = kelwindow_row(i);
        EXPECT_STREQ(r->text, want[i]);
        EXPECT_EQ(r->obj, &send->ob);
        EXPECT_EQ(r->badge, 7);
        EXPECT_EQ(r->kind, 0);
    }
    drop(w);
    EXPECT_EQ(wiretap_count(), 0);
}

// Posting depends on recording: kind 4 without bit 1 neither counts nor posts, while 5 does both
// for the two messages. With tracing off, even kind 1 counts nothing.
TEST_F(Wiretap, KindsDecideWhatIsRecordedAndPosted) {
    struct Case {
        long kind;
        bool trace;
        long count;
        long rows;
    } cases[] = {{1, true, 2, 0}, {4, true, 0, 0}, {5, true, 2, 2}, {1, false, 0, 0}, {0, true, 0, 0}};
    for (const Case& c : cases) {
        t_wiretap* w = tap(c.kind);
        kel_set_trace(c.trace);
        outlet_int(send->out, 3);
        outlet_float(send->out, 2.5);
        EXPECT_EQ(wiretap_get_count(w), c.count) << c.kind << " " << c.trace;
        kelwindow_flush();
        EXPECT_EQ(kelwindow_rowcount(), c.rows) << c.kind << " " << c.trace;
        kelwindow_clear();
        drop(w);
        // Dropping the only watchpoint turns tracing off, so it is turned on again to start the
        // next case as SetUp would.
        kel_set_trace(1);
    }
    // Five cases of two messages each make 10, so delivery does not depend on the kind or on
    // tracing.
    EXPECT_EQ(g_log.size(), 10u);  // every message was delivered
}

TEST_F(Wiretap, ListsStartingWithASymbolKeepTheirSelector) {
    t_wiretap* w = tap(1);
    t_atom a[2];
    atom_setlong(a, 3);
    atom_setsym(a + 1, gensym("x"));
    outlet_list(send->out, nullptr, 2, a);
    long ac = 0;
    t_atom* av = nullptr;
    wiretap_get_lastmessage(w, &ac, &av);
    // A list that starts with a number is recorded as its bare atoms, without the word "list".
    EXPECT_EQ(text_of(ac, av), "3 x");
    sysmem_freeptr(av);
    atom_setsym(a, gensym("x"));
    atom_setlong(a + 1, 3);
    outlet_anything(send->out, gensym("list"), 2, a);
    wiretap_get_lastmessage(w, &ac, &av);
    // Here the selector is recorded as an atom of its own, giving 3 atoms for a list of 2. Without
    // it "x 3" would read as a message named x.
    EXPECT_EQ(ac, 3);
    EXPECT_EQ(text_of(ac, av), "list x 3");
    sysmem_freeptr(av);
    drop(w);
}

TEST_F(Wiretap, NumbersAreKeptWhenFreeAndTheLowestFreeOtherwise) {
    t_wiretap* a = tap(1, 4);
    t_wiretap* b = tap(1, 7);
    t_wiretap* c = tap(1, 4);  // 4 is taken
    t_wiretap* d = tap(1, 0);
    EXPECT_EQ(wiretap_get_id(a), 4);
    EXPECT_EQ(wiretap_get_id(b), 7);
    // c asked for 4, which a holds, so it gets the lowest free number, 1, and d gets the next, 2.
    EXPECT_EQ(wiretap_get_id(c), 1);
    EXPECT_EQ(wiretap_get_id(d), 2);
    EXPECT_EQ(wiretap_count(), 4);
    drop(c);
    t_wiretap* e = tap(1, 0);
    // Dropping c freed number 1, and it is given out again although 2, 4 and 7 are still in use.
    EXPECT_EQ(wiretap_get_id(e), 1);
    for (t_wiretap* w : {a, b, d, e}) drop(w);
    EXPECT_EQ(wiretap_count(), 0);
}

TEST_F(Wiretap, BreakCallsTheDebuggerBeforeDeliveryAndFreeingRestoresPlainDelivery) {
    // The debugger holds the message in its loop: the log shows what its stack names.
    keltest::TraceLoop loop;
    // Queues a callback for the loop that runs while a message is held. It logs the top entry of
    // the message stack, then calls msg_debug_continue, without which the message would stay held.
    auto hold = [&loop] {
        loop.post([] {
            t_msg_stack* st = msg_stack_get();
            t_msg_stack_entry* e = msg_stack_entry(st, msg_stack_depth(st) - 1);
            g_log.push_back(std::string("debugger ") + e->selector->s_name + " at " + std::to_string(e->breakpoint));
            msg_debug_continue();
        });
    };
    t_wiretap* w = tap(3, 7);
    hold();
    outlet_int(send->out, 9);
    // The debugger's line comes before the receiver's, and the breakpoint it reports is the
    // watchpoint's number.
    EXPECT_EQ(g_log, (std::vector<std::string>{"debugger int at 7", "got 9"}));
    EXPECT_EQ(wiretap_get_count(w), 1);
    // The flags change on the live watchpoint, from break and record to record alone.
    wiretap_setflags(w, 1);
    g_log.clear();
    hold();
    outlet_int(send->out, 8);
    EXPECT_EQ(g_log, (std::vector<std::string>{"got 8"}));
    // No loop ran for this message, so the callback queued just before it is still waiting.
    EXPECT_EQ(loop.pending(), 1) << "a watch-only cord holds nothing";
    drop(w);
    // The last watchpoint gone: tracing is off and nothing but the receiver hears a message.
    EXPECT_EQ(g_kel_trace.load(), 0);
    // A null watchpoint is accepted, and the delivery below is still a plain one.
    wiretap_setflags(nullptr, 3);
    g_log.clear();
    outlet_int(send->out, 2);
    EXPECT_EQ(g_log, (std::vector<std::string>{"got 2"}));
    EXPECT_EQ(loop.stuck(), 0);
}

// The recent text leaves out the newest atom and gives up to three before it, newest first: 1 to 5
// reads "4 3 2", and a single atom reads as empty. The whole text runs from oldest to newest.
TEST_F(Wiretap, HistoryKeepsTheLastAtomsAndReadsThemBack) {
    struct Case {
        std::vector<long> in;
        std::string recent, whole;
    } cases[] = {
        {{1, 2, 3, 4, 5}, "4 3 2", "1 2 3 4 5"},
        {{1, 2}, "1", "1 2"},
        {{1}, "", "1"},
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        t_history* h = history_new(0);
        for (long v : c.in) {
            t_atom a;
            atom_setlong(&a, v);
            history_appendatom(h, &a);
        }
        char buf[256];
        history_textrecent(h, 0, sizeof buf, buf);
        EXPECT_EQ(std::string(buf), c.recent);
        long size = 0;
        char* text = nullptr;
        history_totext_count(h, history_count(h), 0, &size, &text);
        // An empty history may leave text null, so it is checked both here and before it is freed.
        EXPECT_EQ(std::string(text ? text : ""), c.whole);
        if (text) sysmem_freeptr(text);
        object_free(reinterpret_cast<t_object*>(h));
    }
    // A watchpoint's ring after 2,049 integers starts at the second one.
    t_wiretap* w = tap(1);
    // One more integer than the ring's 2,048 places, so the 1 is pushed out and 2 becomes the
    // oldest.
    for (long i = 1; i <= 2049; ++i) outlet_int(send->out, i);
    // This history belongs to the watchpoint, so it is read before drop and not freed here.
    t_history* h = wiretap_get_history(w);
    EXPECT_EQ(history_count(h), 2048);
    long size = 0;
    char* text = nullptr;
    history_totext_count(h, history_count(h), 0, &size, &text);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::string(text).substr(0, 6), "2 3 4 ");
    // size is the length of the text without a terminator, so its last five characters are the
    // space and 2049.
    EXPECT_EQ(std::string(text).substr(size_t(size) - 5), " 2049");
    sysmem_freeptr(text);
    drop(w);
}

} // namespace
