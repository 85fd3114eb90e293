// send, receive and value by name.
#include "tests/objects/harness.h"
#include "tests/support/post_capture.h"

using namespace objtest;

namespace {

class Named : public ObjectsTest {};

// Reading out() also empties it: each pass of the loop expects only the line from its own send,
// with nothing left over from the pass before.
TEST_F(Named, SendReachesEveryReceiveOfTheName) {
    Box r1("r objtest_a"), r2("receive objtest_a"), other("r objtest_b");
    Box s("s objtest_a");
    ASSERT_TRUE(r1.ok() && r2.ok() && s.ok());
    // Each message pairs with the line of the same index in seen. "1 2" starts with a number and
    // so arrives as a list, while "foo 3" keeps foo as its selector.
    const char* msgs[] = {"bang", "5", "2.5", "1 2", "foo 3"};
    const char* seen[] = {"0: bang", "0: int 5", "0: float 2.5f", "0: list 1 2", "0: foo 3"};
    for (int i = 0; i < 5; ++i) {
        s.send(msgs[i]);
        EXPECT_EQ(r1.out(), Lines{seen[i]}) << msgs[i];
        EXPECT_EQ(r2.out(), Lines{seen[i]}) << msgs[i];
    }
    EXPECT_EQ(other.out(), Lines{});
}

// The send is made before either receive, so this also shows that a send reaches receives that
// bind to its name later.
TEST_F(Named, FreeingOneReceiveLeavesTheOther) {
    Box s("send objtest_c");
    Box r1("r objtest_c");
    {
        Box r2("r objtest_c");
        s.send("1");
        EXPECT_EQ(r2.out(), Lines{"0: int 1"});
    }
    // r2 is gone by now, but r1 must still be bound. Its output was not read inside the inner
    // block, so both numbers are waiting in order.
    s.send("2");
    EXPECT_EQ(r1.out(), (Lines{"0: int 1", "0: int 2"}));
}

TEST_F(Named, SendWithoutReceiversDropsSilently) {
    keltest::PostCapture posts;
    Box s("s objtest_nobody");
    s.send("1");
    s.send("foo");
    EXPECT_TRUE(posts.lines().empty());
}

TEST_F(Named, ReceiveInletsAndSet) {
    Box named("r objtest_d");
    // A receive made with a name belongs to a class flagged as having no inlet; one made without a
    // name has an inlet, because "set" is its only way to get a source.
    EXPECT_EQ(class_getnoinlet(object_class(named.obj())), 1);
    Box unnamed("r");
    ASSERT_TRUE(unnamed.ok());
    EXPECT_EQ(class_getnoinlet(object_class(unnamed.obj())), 0);
    EXPECT_EQ(unnamed.assist(1, 0), "set Changes Receive Source (currently not assigned)");
    Box s1("s objtest_d"), s2("s objtest_e");
    // From here each send has exactly one listener: 7 goes through objtest_e to unnamed, and 8
    // goes through objtest_d to named.
    unnamed.send("set objtest_e");
    s2.send("7");
    s1.send("8");
    EXPECT_EQ(unnamed.out(), Lines{"0: int 7"});
    EXPECT_EQ(named.out(), Lines{"0: int 8"});
    EXPECT_EQ(unnamed.assist(2, 0), "Message Received from send objtest_e");
    unnamed.send("set objtest_e");   // the same name: nothing changes
    s2.send("9");
    EXPECT_EQ(unnamed.out(), Lines{"0: int 9"});
    // Moving to objtest_d must also leave objtest_e. The 10 therefore reaches both receives, and
    // the 11 reaches neither.
    unnamed.send("set objtest_d");
    s1.send("10");
    s2.send("11");
    EXPECT_EQ(unnamed.out(), Lines{"0: int 10"});
    // "set" without a name unbinds the receive, so 12 arrives only at named, whose 10 has not been
    // read yet either.
    unnamed.send("set");
    s1.send("12");
    EXPECT_EQ(unnamed.out(), Lines{});
    EXPECT_EQ(named.out(), (Lines{"0: int 10", "0: int 12"}));
}

TEST_F(Named, NameHeldByAnotherKindOfObject) {
    Box holder("int");
    t_symbol* name = gensym("objtest_taken");
    // Binding the symbol by hand to an int box makes the name taken by something that is not a
    // distribution object. Send, receive and value must each refuse to be created on it rather
    // than replace the binding.
    name->s_thing = holder.obj();
    for (const char* text : {"s objtest_taken", "r objtest_taken", "v objtest_taken"}) {
        keltest::PostCapture posts;
        Box b(text);
        EXPECT_FALSE(b.ok()) << text;
        EXPECT_TRUE(posts.contains("objtest_taken: already exists")) << text;
    }
    // A receive asked to move there keeps its old name.
    Box r("r objtest_f"), s("s objtest_f");
    {
        keltest::PostCapture posts;
        r.send("set objtest_taken");
    }
    s.send("1");
    EXPECT_EQ(r.out(), Lines{"0: int 1"});
    // Symbols outlive the test, so the binding has to be cleared before holder is destroyed, or
    // the name would point at a freed object.
    name->s_thing = nullptr;
}

TEST_F(Named, ValueSharedByName) {
    // Only v1 brings arguments. v2 joins the same name without any and must leave the stored 1 2 3
    // alone.
    Box v1("v objtest_v 1 2 3"), v2("value objtest_v");
    v2.send("bang");
    EXPECT_EQ(v2.out(), Lines{"0: list 1 2 3"});
    v1.send("symbol abc");
    v2.send("bang");
    EXPECT_EQ(v2.out(), Lines{"0: symbol abc"});
    // The whole message is stored, selector included, so a later bang sends out foo 7 and not just
    // 7.
    v1.send("foo 7");
    v1.send("bang");
    EXPECT_EQ(v1.out(), Lines{"0: foo 7"});
    const char* stores[] = {"9", "2.5", "bar", "4 x"};
    const char* outs[] = {"0: int 9", "0: float 2.5f", "0: bar", "0: list 4 x"};
    for (int i = 0; i < 4; ++i) {
        // Storing goes through v2 and reading through v1, so each pass proves that the two boxes
        // share one value and do not hold copies.
        v2.send(stores[i]);
        EXPECT_EQ(v1.out(), Lines{}) << "stores never output";
        v1.send("bang");
        EXPECT_EQ(v1.out(), Lines{outs[i]}) << stores[i];
    }
    v1.send("9");
    Box v3("v objtest_v 5");   // a new value with arguments overwrites the shared one
    v1.send("bang");
    EXPECT_EQ(v1.out(), Lines{"0: int 5"});
}

TEST_F(Named, ValueLifetimeAndErrors) {
    {
        Box v("v objtest_w");
        v.send("bang");
        EXPECT_EQ(v.out(), Lines{});
        v.send("3");
    }
    // Freeing the last object of the name must clear the symbol's binding. The next value box then
    // starts empty instead of finding the old 3, which is why its bang gives no output.
    EXPECT_EQ(gensym("objtest_w")->s_thing, nullptr);
    Box again("v objtest_w");
    again.send("bang");
    EXPECT_EQ(again.out(), Lines{});
    // A value needs a symbol as its first argument: one text has no argument at all, the other has
    // a number in that place.
    for (const char* text : {"value", "value 4"}) {
        keltest::PostCapture posts;
        Box bad(text);
        EXPECT_FALSE(bad.ok());
        EXPECT_TRUE(posts.contains("value: new: missing or bad arguments")) << text;
    }
}

// Receives and values of one name share one distribution object.
TEST_F(Named, SendReceiveAndValueShareTheName) {
    // The value keeps its 4 after the send of 6, so a message sent to the name goes to receives
    // but does not overwrite what value objects store.
    Box v("v objtest_mix 4"), r("r objtest_mix"), s("s objtest_mix");
    s.send("6");
    EXPECT_EQ(r.out(), Lines{"0: int 6"});
    v.send("bang");
    EXPECT_EQ(v.out(), Lines{"0: int 4"});
    Box i("int 8");
    i.send("send objtest_mix");   // the int goes to the bound distribution object
    EXPECT_EQ(r.out(), Lines{"0: int 8"});
}

TEST_F(Named, AssistanceAndMenuItems) {
    Box s("s objtest_g"), r("r objtest_g"), v("v objtest_g");
    EXPECT_EQ(s.assist(1, 0), "Message to Send to receive objtest_g");
    EXPECT_EQ(r.assist(1, 0), "set Changes Receive Source (currently objtest_g)");
    EXPECT_EQ(v.assist(1, 0), "int or float Sets Value, bang Causes Output");
    EXPECT_EQ(v.assist(2, 0), "Value Shared by All value objtest_g Objects");
    long count = 0;
    t_symbol** items = nullptr;
    // The method fills in a count and an array of symbols. The array belongs to the caller and is
    // freed after each call; the symbols in it are not.
    object_method(s.obj(), gensym("objectspecific_enumerate"), &count, &items);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(items[0]->s_name, "Create receive objtest_g");
    sysmem_freeptr(items);
    object_method(r.obj(), gensym("objectspecific_enumerate"), &count, &items);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(items[0]->s_name, "Create send objtest_g");
    sysmem_freeptr(items);
}

// "preset" to a send gathers its receivers' entries under the send's own name.
struct t_presetter {
    t_object ob;
};
void presetter_preset(t_presetter* x) {
    // The collection is found through the binding of the _preset symbol, and without one the
    // handler adds nothing. An entry is the object, its class name, a selector and the value.
    void* buf = gensym("_preset")->s_thing;
    if (!buf) return;
    t_atom a[4];
    atom_setobj(a, x);
    atom_setsym(a + 1, gensym("presetter"));
    atom_setsym(a + 2, gensym("int"));
    atom_setlong(a + 3, 42);
    binbuf_insert(static_cast<t_binbuf*>(buf), nullptr, 4, a);
}

TEST_F(Named, PresetEntriesComeBackThroughTheSend) {
    static t_class* c = nullptr;
    // The class pointer is static and guarded so that running the test again in one process does
    // not register the same class twice.
    if (!c) {
        c = class_new("objtest_presetter", nullptr, nullptr, sizeof(t_presetter), nullptr, 0);
        class_addmethod(c, (method)presetter_preset, "preset", 0);
        class_register(gensym("nobox"), c);
    }
    auto* p = static_cast<t_object*>(object_alloc(c));
    Box r("r objtest_p"), s("s objtest_p");
    // The object hangs on the receive's outlet, so a "preset" given to the send reaches it only by
    // way of the receive.
    outlet_add(outlet_nth(r.obj(), 0), p);
    t_binbuf* coll = binbuf_new();
    gensym("_preset")->s_thing = coll;
    object_method(s.obj(), gensym("preset"));
    // After the gathering, the symbol must still be bound to the collection that was there before
    // the call.
    EXPECT_EQ(gensym("_preset")->s_thing, coll);
    gensym("_preset")->s_thing = nullptr;
    std::vector<std::string> words;
    long pos = 0;
    t_atom a;
    while (binbuf_getatom(coll, &pos, nullptr, &a) == 0) {
        if (a.a_type == A_OBJ) words.push_back(a.a_w.w_obj == s.obj() ? "<send>" : "<other>");
        else if (a.a_type == A_SEMI) words.push_back(";");
        else words.push_back(atom_string(&a));
    }
    // The presetter wrote itself and "presetter" as the first two atoms. In the collection these
    // have become the send and "send", while int 42 is unchanged, so a recalled value would go in
    // through the send.
    EXPECT_EQ(words, (std::vector<std::string>{"<send>", "send", "int", "42", ";"}));
    object_free(coll);
    object_method(s.obj(), gensym("preset"));   // no collection: dropped
    object_free(p);
}

// A send made in a patcher hosted as a device also tells the device what it sends.
struct t_device {
    t_object ob;
    // The log is a pointer to a vector owned by the test, because object_alloc gives raw memory
    // and runs no C++ constructor for a vector member.
    std::vector<std::string>* log;
};
void device_handlesend(t_device* x, t_symbol* name, t_symbol* sel, long ac, t_atom* av) {
    x->log->push_back(std::string(name->s_name) + " " + message_text(sel, ac, av));
}

TEST_F(Named, SendInADevicePatcherTellsTheDevice) {
    static t_class* dc = nullptr;
    if (!dc) {
        dc = class_new("objtest_device", nullptr, nullptr, sizeof(t_device), nullptr, 0);
        // A_CANT marks a method with plain C arguments that cannot be called as a typed message,
        // which suits the name, selector and atom array passed here.
        class_addmethod(dc, (method)device_handlesend, "handlesend", A_CANT, 0);
        class_register(gensym("nobox"), dc);
    }
    std::vector<std::string> log;
    auto* dev = static_cast<t_device*>(object_alloc(dc));
    dev->log = &log;
    Box patcher("int");   // stands for the patcher that holds the device
    object_obex_store(patcher.obj(), gensym("##plugdevice##"), &dev->ob);
    // The patcher is bound to #P only while s is being constructed. Both messages are sent after
    // the binding is cleared, so the send must have picked up its surroundings at creation.
    gensym("#P")->s_thing = patcher.obj();
    Box s("s objtest_dev");
    gensym("#P")->s_thing = nullptr;
    Box r("r objtest_dev");
    s.send("3");
    s.send("foo 1");
    EXPECT_EQ(r.out(), (Lines{"0: int 3", "0: foo 1"}));
    EXPECT_EQ(log, (std::vector<std::string>{"objtest_dev int 3", "objtest_dev foo 1"}));
    Box plain("s objtest_dev");   // made outside such a patcher: no device
    plain.send("4");
    // The log still holds the two earlier entries, so the 4 was not reported although plain uses
    // the same name.
    EXPECT_EQ(log.size(), 2u);
    // The entry is taken out of the patcher before the device is freed, so the patcher is not left
    // with a pointer to a dead object.
    object_obex_chuck(patcher.obj(), gensym("##plugdevice##"));
    object_free(dev);
}

} // namespace
