// Named connections inside the process, gesture subscribers, the reference marks of
// method records with class-wide sticky method attributes, and the calls kept for
// externals of another system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_eventcontext.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/atom_text.h"

using keltest::KernelTest;
using keltest::Message;
using keltest::show_atoms;
using keltest::unique_name;

namespace {

// ---- connections ----

std::vector<std::string> g_heard;
// Set by a test just before a send, and used up by the first receiver that runs.
void* g_delete_on_hearing = nullptr;   // an end the next receiver deletes

// Shared body of the three receivers. It logs one line per delivery, such as "server: hello 1
// two", and leaves out the space after the selector when there are no arguments.
void* heard_by(const char* who, void* end, t_symbol* s, long ac, t_atom* av) {
    g_heard.push_back(std::string(who) + ": " + s->s_name + (ac ? " " + show_atoms(ac, av) : ""));
    if (void* d = g_delete_on_hearing) {
        // Cleared before the delete, so only one receiver does the deleting and later deliveries
        // just log.
        g_delete_on_hearing = nullptr;
        connection_delete(d);
    }
    (void)end;
    return nullptr;
}
void* server_fn(void* end, t_symbol* s, long ac, t_atom* av) { return heard_by("server", end, s, ac, av); }
void* client1_fn(void* end, t_symbol* s, long ac, t_atom* av) { return heard_by("client1", end, s, ac, av); }
void* client2_fn(void* end, t_symbol* s, long ac, t_atom* av) { return heard_by("client2", end, s, ac, av); }

class Connections : public KernelTest {
protected:
    // The log is global, so each test has to start with it empty.
    void SetUp() override { g_heard.clear(); }
};

// connection_send answers how many ends it reached. A client's message goes to the server alone,
// while the server's goes to every client, in the order they were made.
TEST_F(Connections, ClientsReachTheServerAndTheServerReachesEveryClient) {
    std::string name = unique_name("conn");
    void* server = connection_server(name.c_str(), (method)server_fn);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(connection_server(name.c_str(), (method)client1_fn), nullptr);   // the name is taken
    void* c1 = connection_client(name.c_str(), (method)client1_fn);
    void* c2 = connection_client(name.c_str(), (method)client2_fn);
    ASSERT_TRUE(c1 && c2);
    Message m("hello 1 two");
    // The answer is 1 although two clients exist: client2 is not told what client1 sends, which
    // the log below confirms.
    EXPECT_EQ(connection_send(c1, m.sel, m.count(), m.atoms()), 1);
    EXPECT_EQ(connection_send(server, gensym("news"), 0, nullptr), 2);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"server: hello 1 two", "client1: news", "client2: news"}));

    // A deleted client hears nothing more; with the server gone, clients reach nobody.
    connection_delete(c2);
    g_heard.clear();
    // One client is left of the two, so the count drops from 2 to 1.
    EXPECT_EQ(connection_send(server, gensym("again"), 0, nullptr), 1);
    connection_delete(server);
    EXPECT_EQ(connection_send(c1, gensym("anyone"), 0, nullptr), 0);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"client1: again"}));
    // The name is free again.
    void* next = connection_server(name.c_str(), (method)server_fn);
    // This succeeds only because deleting the first server released the name; while it lived, the
    // same call was refused with null.
    EXPECT_NE(next, nullptr);
    // c1 was made under the first server and is not made again. It still reaches the new one, so a
    // client is tied to the name and not to one server end.
    EXPECT_EQ(connection_send(c1, gensym("back"), 0, nullptr), 1);
    connection_delete(c1);
    connection_delete(next);
}

// The count covers only ends that really heard the message. Two clients exist when the send
// starts, but client2 is gone before its turn, so the answer is 1 and the log holds client1 alone.
TEST_F(Connections, AnEndDeletedByAnEarlierReceiverIsSkipped) {
    std::string name = unique_name("conn");
    void* server = connection_server(name.c_str(), (method)server_fn);
    void* c1 = connection_client(name.c_str(), (method)client1_fn);
    // Must be made after client1: clients hear in the order they were made, and the deletion has
    // to happen before client2's turn.
    void* c2 = connection_client(name.c_str(), (method)client2_fn);
    g_delete_on_hearing = c2;   // client1 deletes client2 while the server's send is under way
    EXPECT_EQ(connection_send(server, gensym("news"), 0, nullptr), 1);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"client1: news"}));
    connection_delete(c2);   // twice: no harm
    connection_delete(c1);
    connection_delete(server);
}

TEST_F(Connections, BadEndsAndNamesAreRefused) {
    EXPECT_EQ(connection_server("", (method)server_fn), nullptr);
    EXPECT_EQ(connection_server(nullptr, (method)server_fn), nullptr);
    EXPECT_EQ(connection_client(nullptr, (method)client1_fn), nullptr);
    // A valid address that no connection call handed out. Sending through it must reach nobody and
    // answer 0, the same as null.
    int not_an_end = 0;
    EXPECT_EQ(connection_send(&not_an_end, gensym("x"), 0, nullptr), 0);
    EXPECT_EQ(connection_send(nullptr, gensym("x"), 0, nullptr), 0);
    connection_delete(&not_an_end);   // ignored
    connection_delete(nullptr);
}

// ---- gesture subscribers ----

struct t_listener {
    t_object ob;
    // A pointer and not a vector, because object_alloc hands out raw memory and runs no C++
    // constructor for the members.
    std::vector<std::string>* log;
};
t_class* s_listener = nullptr;

// Logs "begin 3" or "end 3". The kind arrives with the end as well, although usergesture_end takes
// no argument.
void* listener_usergesture(t_listener* x, long begin, long kind) {
    x->log->push_back((begin ? "begin " : "end ") + std::to_string(kind));
    return nullptr;
}

TEST_F(Connections, GestureSubscribersHearEachOutermostGestureUntilFreed) {
    // The class is kept in a static, so running the test again in the same process does not
    // register a second one.
    if (!s_listener) {
        s_listener = class_new(unique_name("gesturelistener").c_str(), nullptr, nullptr, (long)sizeof(t_listener),
                               nullptr, 0);
        class_addmethod(s_listener, (method)listener_usergesture, "usergesture", A_CANT, 0);
        class_register(gensym("nobox"), s_listener);
    }
    std::vector<std::string> log;
    auto* x = static_cast<t_listener*>(object_alloc(s_listener));
    // Must be set before the first gesture, since the method writes through it unchecked. The
    // vector is local, so the object is freed before the test returns.
    x->log = &log;
    usergesture_add_rovi_undo_subscriber((t_object*)x);
    usergesture_add_rovi_undo_subscriber((t_object*)x);   // once only
    // Trace: begin(3) opens the outermost gesture and is told, begin(4) and the first end are
    // inside it and silent, and the second end closes it as "end 3". Subscribing twice must not
    // double these lines.
    usergesture_begin(3);
    usergesture_begin(4);   // nested: not told
    usergesture_end();
    usergesture_end();
    EXPECT_EQ(log, (std::vector<std::string>{"begin 3", "end 3"}));
    object_free(x);
    usergesture_begin(5);   // a freed subscriber is forgotten
    usergesture_end();
    // Still the two lines from before the free; gesture 5 added nothing.
    EXPECT_EQ(log.size(), 2u);
}

// ---- method records: reference marks and class-wide sticky settings ----

void* nothing(t_object*) { return nullptr; }

// While a sticky_method setting holds, each method added gets a copy of the attribute. "hidden",
// "shown" and "grouped" are added inside that span, "before" and "after" outside it. The records
// are then edited one by one to show that a method's own attributes decide the answer.
TEST_F(Connections, StickyMethodSettingsMarkMethodsAddedWhileTheyHold) {
    t_class* c = class_new(unique_name("marked").c_str(), nullptr, nullptr, (long)sizeof(t_object), nullptr, 0);
    class_addmethod(c, (method)nothing, "before", 0);
    // Parsed from "1", so methods added under it start out marked as undocumented.
    t_object* undocumented = (t_object*)attribute_new_parse("undocumented", gensym("long"), 0, "1");
    ASSERT_EQ(class_sticky(c, gensym("sticky_method"), gensym("undocumented"), undocumented), KEL_ERR_NONE);
    class_addmethod(c, (method)nothing, "hidden", 0);
    class_addmethod(c, (method)nothing, "shown", 0);
    class_addmethod(c, (method)nothing, "grouped", 0);
    class_sticky_clear(c, gensym("sticky_method"), gensym("undocumented"));
    class_addmethod(c, (method)nothing, "after", 0);
    class_register(gensym("nobox"), c);

    t_method_object* shown = class_getmethod_object(c, gensym("shown"));
    ASSERT_NE(shown, nullptr);
    // Overrides the inherited 1 with 0: the attribute is still there, but its value decides.
    object_addattr_parse(shown, "undocumented", gensym("long"), 0, "0");
    t_method_object* grouped = class_getmethod_object(c, gensym("grouped"));
    // Takes the inherited mark off this record only; "hidden" was added under the same setting and
    // keeps its own.
    object_deleteattr(grouped, gensym("undocumented"));
    object_addattr_parse(grouped, "groupreference", gensym("long"), 0, "1");
    t_method_object* after = class_getmethod_object(c, gensym("after"));
    // "after" never had the undocumented mark. An obsolete mark alone makes it count as
    // undocumented, hence the 1 in its case below.
    object_addattr_parse(after, "obsolete", gensym("long"), 0, "1");

    struct Case {
        const char* name;
        long undocumented, group;
    };
    for (const Case& k : {Case{"before", 0, 0}, Case{"hidden", 1, 0}, Case{"shown", 0, 0}, Case{"grouped", 0, 1},
                          Case{"after", 1, 0}}) {
        t_method_object* m = class_getmethod_object(c, gensym(k.name));
        ASSERT_NE(m, nullptr) << k.name;
        EXPECT_EQ(object_refpage_method_is_undocumented(nullptr, m, 0), k.undocumented) << k.name;
        EXPECT_EQ(object_refpage_method_is_groupreference(nullptr, m, 0), k.group) << k.name;
    }
    // Without a record the answer is 0, not a failure.
    EXPECT_EQ(object_refpage_method_is_undocumented(nullptr, nullptr, 0), 0);
}

// A second function, so that the replaced method can be told from the first by its pointer.
void* other(t_object*) { return nullptr; }

// A record made long after its method was added carries the marks as they were when it was
// added: later changes of the settings, of their values, or of the method decide instead.
TEST_F(Connections, StickyMethodMarksAreThoseHeldWhenTheMethodWasAdded) {
    t_class* c = class_new(unique_name("marks_then").c_str(), nullptr, nullptr, (long)sizeof(t_object), nullptr, 0);
    t_symbol* mark = gensym("undocumented");
    // Two attributes with one name but different values, so the value found on a record shows
    // which of them was held when its method was added.
    auto* one = attribute_new_parse("undocumented", gensym("long"), 0, "1");
    auto* two = attribute_new_parse("undocumented", gensym("long"), 0, "2");
    class_addmethod(c, (method)nothing, "early", 0);
    class_getmethod_object(c, gensym("early"));   // its record is made before any settings
    class_sticky(c, gensym("sticky_method"), mark, (t_object*)one);
    // Added while the value is 1, and its record must still say 1 after the value is changed to 5
    // below.
    class_addmethod(c, (method)nothing, "first", 0);
    t_atom five;
    atom_setlong(&five, 5);
    ((t_attr_setter)one->set)(nullptr, one, 1, &five);   // the value itself, after "first" was added
    // The same attribute object now reads 5, so this method gets 5 while "first" keeps 1.
    class_addmethod(c, (method)nothing, "changed", 0);
    // Takes the place of the earlier setting under the same name, so from here on the value is 2.
    class_sticky(c, gensym("sticky_method"), mark, (t_object*)two);
    class_addmethod(c, (method)nothing, "second", 0);
    class_addmethod(c, (method)nothing, "early", 0);      // its record made: marked at once
    class_addmethod(c, (method)nothing, "replaced", 0);
    class_sticky_clear(c, gensym("sticky_method"), mark);
    // The second adding wins completely: the function becomes other, and the mark from the first
    // adding is dropped.
    class_addmethod(c, (method)other, "replaced", 0);     // added again without settings
    class_addmethod(c, (method)nothing, "later", 0);
    class_register(gensym("nobox"), c);

    struct Case {
        const char* name;
        bool marked;
        long value;
    };
    for (const Case& k : {Case{"first", true, 1}, Case{"changed", true, 5}, Case{"second", true, 2},
                          Case{"early", true, 2}, Case{"replaced", false, 0}, Case{"later", false, 0}}) {
        t_method_object* m = class_getmethod_object(c, gensym(k.name));
        ASSERT_NE(m, nullptr) << k.name;
        // Checks that the attribute is there before reading it, so a missing mark is not mistaken
        // for one with value 0.
        EXPECT_EQ(object_attr_get(m, mark) != nullptr, k.marked) << k.name;
        if (k.marked) {
            EXPECT_EQ(object_attr_getlong(m, mark), k.value) << k.name;
        }
        EXPECT_EQ(method_object_getmethod(m), k.name == std::string("replaced") ? (method)other : (method)nothing)
            << k.name;
    }
    // The settings are the caller's: cleared, the class holds neither.
    object_free(one);
    // Both can be freed here because the setting was cleared above, before either of them goes.
    object_free(two);
}

// ---- calls of another system ----

TEST_F(Connections, CallsOfAnotherSystemAnswerTheirFailureValues) {
    // Filled beforehand, so the empty string below proves that the call wrote to the buffer.
    char text[16] = "leftover";
    assist_string(3000, 1, 0, 1, 2, text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(rescopy(0x53545223, 3000), nullptr);
    // lockout_set answers the flag as it was before the call. The next line puts the old value
    // back and reads the 1 set here.
    long before = lockout_set(1);
    EXPECT_EQ(lockout_set(before), 1);   // the flag is kept and answered
    xsetpost();
}

} // namespace
