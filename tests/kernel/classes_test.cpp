// Subclasses, commands, method records, adornments, the extra table's own life, the
// registry's names, tables and subscriptions, posting helpers, outlet monitors and
// placed proxies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/hashtab.h"
#include "kernel/kel.h"
#include "kernel/kel_post.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/atom_text.h"
#include "tests/support/post_capture.h"

using keltest::KernelTest;
using keltest::PostCapture;
using keltest::show_atoms;
using keltest::unique_name;

namespace {

// ---- a base class and a subclass built on it ----

struct t_base {
    // The header comes first in each struct here, so a t_object* and a pointer to the struct have
    // the same address and the casts between them hold.
    t_object ob;
    t_atom_long size;
    // Borrowed from the test, which keeps the string on its stack. Null means that nothing is
    // written down.
    std::string* log;
};
// The base part lies at offset 0, so methods written for t_base, and the "size" attribute's offset
// within t_base, work on a t_derived unchanged.
struct t_derived {
    t_base base;
    t_atom_long extra;
};

// Both classes are made once and then shared by the tests that follow. A test that frees a class,
// or adds to one, makes its own under a unique name instead.
t_class* s_base = nullptr;
t_class* s_derived = nullptr;

// Puts a space between entries, so the order of several calls can be checked as one string.
// Without a log it does nothing, which lets the methods run on objects that were never given one.
void note(t_base* x, const std::string& s) {
    if (x->log) *x->log += (x->log->empty() ? "" : " ") + s;
}
// Asks for s_base even when it runs on behalf of the subclass. The tests expect object_alloc to
// hand back an s_derived object then, which also has to be large enough for derived_new to write
// extra.
void* base_new(t_atom_long size) {
    auto* x = static_cast<t_base*>(object_alloc(s_base));
    if (x) x->size = size;
    return x;
}
void* base_bang(t_base* x) {
    note(x, "base bang");
    return nullptr;
}
// The answer tells which method ran: 1 from here, 2 from derived_hello. The argument must be a C
// string, since it goes straight into the log text.
void* base_hello(t_base* x, void* who) {
    note(x, std::string("base hello ") + static_cast<const char*>(who));
    return reinterpret_cast<void*>(1);
}
void* derived_hello(t_base* x, void* who) {
    note(x, std::string("derived hello ") + static_cast<const char*>(who));
    return reinterpret_cast<void*>(2);
}
void* derived_new(t_atom_long size) {
    // The size travels as a pointer-sized argument through the untyped call and reaches base_new
    // as its number. The super fills in the base part first, and extra is set only if it returned
    // an object.
    auto* x = static_cast<t_derived*>(class_super_construct(s_derived, (void*)(intptr_t)size));
    if (x) x->extra = 99;
    return x;
}

void make_classes() {
    // SetUp runs before every test, but a class must be made and registered under its fixed name
    // once, so later calls leave here.
    if (s_base) return;
    s_base = class_new("classes_base", (method)base_new, nullptr, (long)sizeof(t_base), nullptr, A_DEFLONG, 0);
    class_addmethod(s_base, (method)base_bang, "bang", 0);
    class_addmethod(s_base, (method)base_hello, "hello", A_CANT, 0);
    class_addattr(s_base, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(t_base, size)));
    class_register(gensym("nobox"), s_base);
    s_derived = class_new("classes_derived", (method)derived_new, nullptr, (long)sizeof(t_derived), nullptr, A_DEFLONG, 0);
    // "hello" is the one name both classes define. "bang" and "size" are left to the base, so the
    // tests can tell an inherited member from an overriding one.
    class_addmethod(s_derived, (method)derived_hello, "hello", A_CANT, 0);
    // The base is complete by now: its methods and its attribute were added and it was registered
    // before the subclass is tied to it.
    class_subclass(s_base, s_derived);
    class_register(gensym("nobox"), s_derived);
}

class Classes : public KernelTest {
protected:
    void SetUp() override { make_classes(); }
};

TEST_F(Classes, ASubclassInheritsWhatItLacksAndIsBuiltByItsSuper) {
    // The vector of atoms is a temporary that lives until the end of this whole statement, so its
    // data stays valid while the constructor reads it. The 12 passes through derived_new to
    // base_new and ends up in size.
    auto* d = static_cast<t_derived*>(object_new_typed(gensym("nobox"), gensym("classes_derived"), 1,
                                                        keltest::parse_atoms("12").data()));
    ASSERT_TRUE(d);
    EXPECT_EQ(object_class(d), s_derived);   // the super's constructor made one of the subclass
    EXPECT_EQ(d->base.size, 12);
    EXPECT_EQ(d->extra, 99);
    EXPECT_EQ(class_getsuper(s_derived), s_base);
    std::string log;
    d->base.log = &log;
    typedmess(&d->base.ob, gensym("bang"), 0, nullptr);                   // inherited
    EXPECT_EQ(object_attr_getlong(d, gensym("size")), 12);                 // inherited attribute
    object_method(d, gensym("hello"), (void*)"a");                       // its own
    // Passes over the subclass's own "hello". The answer 1, with "base hello b" in the log, shows
    // that base_hello ran.
    EXPECT_EQ(object_super_method(&d->base.ob, gensym("hello"), (void*)"b"), reinterpret_cast<void*>(1));
    EXPECT_EQ(log, "base bang derived hello a base hello b");
    // An instance method stands in front, except for object_this_method.
    object_addmethod(d, (method)base_hello, "hello", A_CANT, 0);
    // From here the instance carries base_hello under "hello" while its class still has
    // derived_hello. An ordinary call logs "base hello c"; object_this_method goes to the class's
    // method, logs "derived hello d" and answers 2.
    log.clear();
    object_method(d, gensym("hello"), (void*)"c");
    EXPECT_EQ(object_this_method(&d->base.ob, gensym("hello"), (void*)"d"), reinterpret_cast<void*>(2));
    EXPECT_EQ(log, "base hello c derived hello d");
    EXPECT_EQ(object_super_method(&d->base.ob, gensym("nosuch")), nullptr);
    // The super's constructor alone still makes its own class.
    auto* b = static_cast<t_base*>(object_new_typed(gensym("nobox"), gensym("classes_base"), 0, nullptr));
    // The same base_new ran as for the subclass, but here nothing asked for another class, so the
    // object is a plain s_base.
    EXPECT_EQ(object_class(b), s_base);
    object_free(b);
    object_free(d);
    EXPECT_EQ(class_super_construct(s_base), nullptr);   // no super
}

TEST_F(Classes, InstanceMethodsCanBeTakenAway) {
    auto* b = static_cast<t_base*>(object_alloc(s_base));
    std::string log;
    b->log = &log;
    // Covers the class's "hello" for this one object. Once it is taken away, the class's method
    // answers again, so the log reads derived first and base second.
    object_addmethod(b, (method)derived_hello, "hello", A_CANT, 0);
    object_method(b, gensym("hello"), (void*)"1");
    EXPECT_EQ(object_chuckmethod(b, gensym("hello")), KEL_ERR_NONE);
    object_method(b, gensym("hello"), (void*)"2");
    // Removal looks at the instance's own methods only: s_base still has a "hello", yet this fails
    // because the instance's one is already gone.
    EXPECT_EQ(object_deletemethod(b, gensym("hello")), KEL_ERR_GENERIC);   // none left
    EXPECT_EQ(object_chuckmethod(b, gensym("nosuch")), KEL_ERR_GENERIC);
    EXPECT_EQ(log, "derived hello 1 base hello 2");
    object_free(b);
}

TEST_F(Classes, AFreedClassIsNoLongerFoundByName) {
    std::string name = unique_name("classes_gone");
    t_class* c = class_new(name.c_str(), nullptr, nullptr, (long)sizeof(t_object), nullptr, 0);
    class_register(gensym("nobox"), c);
    // Made before the class is freed and released after it. The object has to stay valid in
    // between, so freeing a class must not pull its record away from living instances.
    void* alive = object_alloc(c);
    EXPECT_EQ(class_findbyname(gensym("nobox"), gensym(name.c_str())), c);
    EXPECT_EQ(class_free(c), KEL_ERR_NONE);
    EXPECT_EQ(class_findbyname(gensym("nobox"), gensym(name.c_str())), nullptr);
    // A second free is answered with an error, so the pointer must still be recognisable as a
    // class that is already gone.
    EXPECT_EQ(class_free(c), KEL_ERR_GENERIC);
    EXPECT_TRUE(object_valid(alive));
    object_free(alive);
}

TEST_F(Classes, AdornmentsCloningAndZeroing) {
    std::string name = unique_name("classes_adorned");
    t_class* c = class_new(name.c_str(), nullptr, nullptr, (long)sizeof(t_base), nullptr, 0);
    class_register(gensym("nobox"), c);
    auto* a = static_cast<t_object*>(object_alloc(s_base));
    EXPECT_EQ(class_addadornment(c, a), KEL_ERR_NONE);
    // An adornment is looked up by the name of its own class. The object a is of classes_base, so
    // that name finds it and classes_derived finds nothing.
    EXPECT_EQ(class_adornment_get(c, gensym("classes_base")), a);
    EXPECT_EQ(class_adornment_get(c, gensym("classes_derived")), nullptr);
    EXPECT_EQ(class_clonable(c), 0);
    // Being clonable follows from having an "object_clone" method: the answer goes from 0 to 1
    // with this line, even though the class was registered before.
    class_addmethod(c, (method)object_clone_generic, "object_clone", A_CANT, 0);
    EXPECT_EQ(class_clonable(c), 1);
    auto* x = static_cast<t_base*>(object_alloc(c));
    EXPECT_EQ(object_clonable(x), 1);
    EXPECT_EQ(object_clonable(a), 0);
    x->size = 5;
    // A marker that is not a real string. It must be zeroed before any method that logs could
    // follow it.
    x->log = reinterpret_cast<std::string*>(1);
    // The size given is that of the whole struct, header included, but only what lies behind the
    // header is cleared. Clearing the header too would leave something object_valid could not
    // recognise.
    object_zero(x, sizeof(t_base));
    EXPECT_EQ(x->size, 0);
    EXPECT_EQ(x->log, nullptr);
    EXPECT_TRUE(object_valid(x));   // the header is kept
    object_free(x);
    object_free(a);
}

// ---- commands ----

long cmd_grow(t_object* x, t_symbol* name, long ac, t_atom* av, t_atom* rv) {
    // Works because the header is the first member of t_base.
    auto* b = reinterpret_cast<t_base*>(x);
    // Grows by the first atom, or by 1 when the command comes without any. Further atoms are
    // ignored.
    b->size += ac ? atom_getlong(av) : 1;
    atom_setlong(rv, b->size);
    // A fixed answer, separate from the new size stored in rv, so the test can check that both
    // come through.
    return 7;
}
// Asks the object's state at each call: a size of 9 is still enabled, 10 is not.
long cmd_enabled(t_object* x, t_symbol* name) { return reinterpret_cast<t_base*>(x)->size < 10; }

// The size runs 3, 6, 9, 10: three calls with the atom 3, one of them sent as a message, then one
// without atoms that adds 1. The last step crosses the enabler's limit.
TEST_F(Classes, CommandsAreMessagesWithEnablers) {
    std::string name = unique_name("classes_commands");
    t_class* c = class_new(name.c_str(), nullptr, nullptr, (long)sizeof(t_base), nullptr, 0);
    ASSERT_EQ(class_addcommand(c, (method)cmd_grow, (method)cmd_enabled, nullptr, "grow"), KEL_ERR_NONE);
    ASSERT_EQ(class_addcommand(c, (method)cmd_grow, nullptr, nullptr, "shrinkless"), KEL_ERR_NONE);
    class_register(gensym("nobox"), c);
    auto* x = static_cast<t_base*>(object_alloc(c));
    t_atom rv;
    t_atom three;
    atom_setlong(&three, 3);
    EXPECT_EQ(object_handlecommand(x, gensym("grow"), 1, &three, &rv), 7);
    EXPECT_EQ(atom_getlong(&rv), 3);
    EXPECT_EQ(object_commandenabled(x, gensym("grow")), 1);
    // The command is also a message of its name.
    EXPECT_EQ(object_method_typed(x, gensym("grow"), 1, &three, &rv), 7);
    EXPECT_EQ(x->size, 6);
    // The caller wants no result here, but cmd_grow writes through rv regardless, so the kernel
    // has to give it an atom to write to.
    object_handlecommand(x, gensym("grow"), 1, &three, nullptr);
    EXPECT_EQ(object_commandenabled(x, gensym("grow")), 1);   // 9
    object_handlecommand(x, gensym("grow"), 0, nullptr, nullptr);
    EXPECT_EQ(object_commandenabled(x, gensym("grow")), 0);   // 10
    EXPECT_EQ(object_commandenabled(x, gensym("shrinkless")), 0);   // no enabler: disabled
    // An unknown command answers 0, which differs from the 7 of a command that ran.
    EXPECT_EQ(object_handlecommand(x, gensym("nosuch"), 0, nullptr, &rv), 0);
    EXPECT_EQ(object_getcommand(x, gensym("grow")), (method)cmd_grow);
    EXPECT_EQ(object_getenabler(x, gensym("shrinkless")), nullptr);
    // A command needs a method. Leaving out the enabler is allowed, as "shrinkless" shows.
    EXPECT_NE(class_addcommand(c, nullptr, nullptr, nullptr, "none"), KEL_ERR_NONE);
    object_free(x);
}

// ---- method records ----

TEST_F(Classes, MethodRecordsAreObjectsWithAttributes) {
    // The closing 0 ends the list of argument types and is not counted, so two types give an
    // m_count of 2, with A_SYM at index 1.
    t_method_object* m = method_object_new((method)base_bang, "ping", A_LONG, A_SYM, 0);
    ASSERT_TRUE(m);
    EXPECT_STREQ(method_object_getname(m)->s_name, "ping");
    EXPECT_EQ(method_object_getmethod(m), (method)base_bang);
    t_messlist_entry* e = method_object_getmesslist(m);
    EXPECT_EQ(e->m_count, 2);
    EXPECT_EQ(e->m_type[1], A_SYM);
    method_object_setname(m, gensym("pong"));
    method_object_setmethod(m, (method)base_hello);
    EXPECT_STREQ(method_object_getname(m)->s_name, "pong");
    // Built from the class's entry for "bang" but a record of its own, which the test frees like
    // the first one.
    t_method_object* copy = method_object_new_messlist(class_mess(s_base, gensym("bang")));
    EXPECT_STREQ(method_object_getname(copy)->s_name, "bang");
    // m held base_hello until now. Taking over the copy's entry replaces its method as well, so
    // base_bang is expected again.
    method_object_setmesslist(m, method_object_getmesslist(copy));
    EXPECT_EQ(method_object_getmethod(m), (method)base_bang);
    object_addattr_parse(m, "undocumented", gensym("long"), 0, "1");
    EXPECT_EQ(object_attr_getlong(m, gensym("undocumented")), 1);
    method_object_free(m);
    method_object_free(copy);

    // This record is kept by the class: asking twice gives the same pointer, and the test does not
    // free it.
    t_method_object* rec = class_getmethod_object(s_base, gensym("bang"));
    ASSERT_TRUE(rec);
    EXPECT_EQ(class_getmethod_object(s_base, gensym("bang")), rec);   // kept
    EXPECT_EQ(class_getmethod_object(s_base, gensym("nosuch")), nullptr);
    auto* x = static_cast<t_base*>(object_alloc(s_base));
    // Without a "bang" of its own, the instance answers with the class's record. After
    // object_addmethod it has a different one, holding derived_hello.
    EXPECT_EQ(object_getmethod_object(x, gensym("bang")), rec);
    object_addmethod(x, (method)derived_hello, "bang", A_CANT, 0);
    t_method_object* own = object_getmethod_object(x, gensym("bang"));
    ASSERT_TRUE(own);
    EXPECT_NE(own, rec);
    EXPECT_EQ(method_object_getmethod(own), (method)derived_hello);
    object_free(x);
}

TEST_F(Classes, StickyMethodSettingsReachLaterInstanceMethods) {
    auto* x = static_cast<t_base*>(object_alloc(s_base));
    t_attr* label = attribute_new_parse("label", gensym("symbol"), 0, "Greeting");
    // The setting reaches methods added while it stands: "greet" gets the label, while "other",
    // added after the clearing, does not. The test still owns the attribute and frees it once the
    // object is gone.
    EXPECT_EQ(object_sticky(x, gensym("sticky_method"), gensym("label"), (t_object*)label), KEL_ERR_NONE);
    object_addmethod(x, (method)derived_hello, "greet", A_CANT, 0);
    object_sticky_clear(x, gensym("sticky_method"), nullptr);
    object_addmethod(x, (method)derived_hello, "other", A_CANT, 0);
    t_method_object* greet = object_getmethod_object(x, gensym("greet"));
    ASSERT_TRUE(greet);
    EXPECT_EQ(object_attr_getsym(greet, gensym("label")), gensym("Greeting"));
    t_method_object* other = object_getmethod_object(x, gensym("other"));
    ASSERT_TRUE(other);
    EXPECT_EQ(object_attr_get(other, gensym("label")), nullptr);
    object_free(x);
    object_free(label);
}

// ---- the extra table ----

TEST_F(Classes, TheExtraTableIsMadeFreedAndNeverShared) {
    auto* x = static_cast<t_base*>(object_alloc(s_base));
    auto* y = static_cast<t_base*>(object_alloc(s_base));
    // A new object has no table. It is made on request, and the table made here for x is the one
    // later offered to y.
    EXPECT_EQ(object_obex_get(x), nullptr);
    EXPECT_EQ(object_obex_enforce(x), KEL_ERR_NONE);
    void* table = object_obex_get(x);
    ASSERT_TRUE(table);
    object_obex_storelong(x, gensym("mark"), 5);
    // Giving an object the table it already has succeeds and must not free it on the way. The same
    // pointer offered to y is refused, since two owners would each free it.
    EXPECT_EQ(object_obex_set(x, table), KEL_ERR_NONE);
    object_obex_enforce(y);
    EXPECT_EQ(object_obex_set(y, table), KEL_ERR_GENERIC);   // someone else's
    // The entries go with the table, so "mark" can no longer be looked up, and a second free has
    // nothing left and reports an error.
    EXPECT_EQ(object_obex_free(x), KEL_ERR_NONE);
    t_atom_long mark = 0;
    EXPECT_NE(object_obex_lookuplong(x, gensym("mark"), &mark), KEL_ERR_NONE);
    EXPECT_EQ(object_obex_free(x), KEL_ERR_GENERIC);
    EXPECT_EQ(object_obex_set(y, nullptr), KEL_ERR_NONE);
    EXPECT_EQ(object_obex_get(y), nullptr);
    object_free(x);
    object_free(y);
}

TEST_F(Classes, TheQuickReferenceListsMessagesThenAttributes) {
    auto* x = static_cast<t_base*>(object_alloc(s_base));
    // Gives the object one message of its own. It comes before the class's "bang" in the list, and
    // the attribute "size" follows both.
    object_addmethod(x, (method)base_bang, "poke", 0);
    long n = 0;
    t_symbol** names = nullptr;
    ASSERT_EQ(object_obex_quickref(x, &n, &names), KEL_ERR_NONE);
    std::vector<std::string> got;
    for (long i = 0; i < n; ++i) got.push_back(names[i]->s_name);
    // The caller owns the array. The names were copied into strings beforehand.
    sysmem_freeptr(names);
    // "hello" is for code only and is left out.
    EXPECT_EQ(got, (std::vector<std::string>{"poke", "bang", "size"}));
    object_free(x);
}

// ---- the registry ----

struct t_client {
    t_object ob;
    std::vector<std::string>* heard;
};
t_class* s_client = nullptr;
// Writes the message first and the registered name second, as in "changed target". Sender and data
// are not looked at.
void* client_notify(t_client* x, t_symbol* name, t_symbol* msg, void* sender, void* data) {
    x->heard->push_back(std::string(msg->s_name) + " " + name->s_name);
    return nullptr;
}
t_client* new_client(std::vector<std::string>* heard) {
    if (!s_client) {
        s_client = class_new("classes_client", nullptr, nullptr, (long)sizeof(t_client), nullptr, 0);
        class_addmethod(s_client, (method)client_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), s_client);
    }
    auto* c = static_cast<t_client*>(object_alloc(s_client));
    // client_notify uses this pointer without a check, so it has to be set before the client is
    // subscribed to anything.
    c->heard = heard;
    return c;
}

TEST_F(Classes, RegisteredNamesAndTheNameSpacesTable) {
    // A name space of its own keeps the counts below free of objects registered by other tests.
    t_symbol* ns = gensym(unique_name("classes_ns").c_str());
    EXPECT_EQ(reg_object_namespace_lookup(ns), nullptr);
    void* a = object_alloc(s_base);
    void* b = object_alloc(s_base);
    // Registered in reverse order on purpose: the names come back as alpha, then beta.
    object_register(ns, gensym("beta"), a);
    object_register(ns, gensym("alpha"), b);
    long n = 0;
    t_symbol** names = nullptr;
    ASSERT_EQ(object_register_getnames(ns, &n, &names), KEL_ERR_NONE);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(names[0]->s_name, "alpha");
    EXPECT_STREQ(names[1]->s_name, "beta");
    sysmem_freeptr(names);
    // The same table is returned later, after objects have come and gone, so a caller may hold on
    // to it while the name space is in use.
    t_hashtab* table = reg_object_namespace_lookup(ns);
    ASSERT_TRUE(table);
    t_object* found = nullptr;
    EXPECT_EQ(hashtab_lookup(table, gensym("alpha"), &found), KEL_ERR_NONE);
    EXPECT_EQ(found, b);
    // Kept current as objects come and go.
    void* c = object_alloc(s_base);
    object_register(ns, gensym("gamma"), c);
    EXPECT_EQ(hashtab_getsize(table), 3);
    // Nothing unregisters b by hand: freeing it must take "alpha" out of the table, or the lookup
    // would find a dead object.
    object_free(b);
    EXPECT_NE(hashtab_lookup(table, gensym("alpha"), &found), KEL_ERR_NONE);
    EXPECT_EQ(reg_object_namespace_lookup(ns), table);
    object_free(a);
    object_free(c);
}

TEST_F(Classes, ASubscriberIsAttachedWheneverTheNameIsRegistered) {
    t_symbol* ns = gensym(unique_name("classes_subs").c_str());
    std::vector<std::string> heard;
    t_client* client = new_client(&heard);
    // Nothing has the name yet, so null comes back, but the request is remembered and takes effect
    // when first is registered.
    EXPECT_EQ(object_subscribe(ns, gensym("target"), gensym("classes_base"), client), nullptr);
    void* first = object_alloc(s_base);
    object_register(ns, gensym("target"), first);
    object_notify(first, gensym("changed"), nullptr);
    object_free(first);
    // A later object of that name is attached again; one of another class is not.
    void* other = object_alloc(s_client);
    // The name fits but the class does not: the subscription asks for classes_base. Neither this
    // object's change nor its end shows up in the log.
    object_register(ns, gensym("target"), other);
    object_notify(other, gensym("changed"), nullptr);
    object_free(other);
    void* second = object_alloc(s_base);
    object_register(ns, gensym("target"), second);
    EXPECT_EQ(heard, (std::vector<std::string>{"subscribe_attach target", "changed target", "free target",
                                               "subscribe_attach target"}));
    // Cancelling takes the same name space, name, class and client as subscribing did. The next
    // notification leaves the log at four entries, and cancelling again finds nothing.
    EXPECT_EQ(object_unsubscribe(ns, gensym("target"), gensym("classes_base"), client), KEL_ERR_NONE);
    object_notify(second, gensym("changed"), nullptr);
    EXPECT_EQ(heard.size(), 4u);
    EXPECT_EQ(object_unsubscribe(ns, gensym("target"), gensym("classes_base"), client), KEL_ERR_GENERIC);
    // Subscribing to what is already there attaches at once.
    EXPECT_EQ(object_subscribe(ns, gensym("target"), nullptr, client), second);
    // Tells the attached clients that the object is going, without freeing it. The client hears
    // "free target" while both are alive; second itself is freed further down.
    notify_free(static_cast<t_object*>(second));
    EXPECT_EQ(heard.back(), "free target");
    object_free(client);   // a freed client waits for nothing
    void* third = object_alloc(s_base);
    object_free(second);
    // Had the freed client's subscription survived, registering the name again would call into
    // memory that is gone.
    object_register(ns, gensym("target"), third);
    object_free(third);
}

// ---- posting ----

struct t_listener {
    t_object ob;
    std::vector<std::string>* got;
};
t_class* s_listener = nullptr;
void* listener_error(t_listener* x, t_symbol* s, long ac, t_atom* av) {
    // Turns the atoms into text, so an error and its prefix can be compared as one string.
    x->got->push_back(show_atoms(ac, av));
    return nullptr;
}
// Hands the name back through the pointer. It then stands in the error's prefix instead of the
// class's name.
void* named_postname(t_object* x, t_symbol** name) {
    *name = gensym("Namer");
    return nullptr;
}

// Three errors give three forms: no prefix for a plain error, "classes_base: " for one from an
// object, "Namer: " once that object has its own "postname". The ordinary post and the error after
// unsubscribing must not appear.
TEST_F(Classes, ErrorSubscribersHearEveryErrorWithItsPoster) {
    if (!s_listener) {
        s_listener = class_new("classes_listener", nullptr, nullptr, (long)sizeof(t_listener), nullptr, 0);
        class_addmethod(s_listener, (method)listener_error, "error", A_GIMME, 0);
        class_register(gensym("nobox"), s_listener);
    }
    std::vector<std::string> got;
    auto* l = static_cast<t_listener*>(object_alloc(s_listener));
    l->got = &got;
    PostCapture posted;
    error_subscribe(&l->ob);
    error_subscribe(&l->ob);   // once is enough
    error("plain %d", 1);
    auto* poster = static_cast<t_object*>(object_alloc(s_base));
    object_error(poster, "from a box");
    object_addmethod(poster, (method)named_postname, "postname", A_CANT, 0);
    error_sym(poster, gensym("named"));
    post("not an error");
    error_unsubscribe(&l->ob);
    error("unheard");
    EXPECT_EQ(got, (std::vector<std::string>{"plain 1", "classes_base: from a box", "Namer: named"}));
    // A subscriber freed without unsubscribing is forgotten.
    auto* gone = static_cast<t_listener*>(object_alloc(s_listener));
    gone->got = &got;
    error_subscribe(&gone->ob);
    // Freeing alone has to end the subscription. Otherwise the next error would be sent to a dead
    // object.
    object_free(gone);
    error("after the free");
    EXPECT_EQ(got.size(), 3u);
    object_free(l);
    object_free(poster);
}

TEST_F(Classes, PlainTextSymbolsAtomsAndCounts) {
    PostCapture posted;
    // Positions are compared as a difference, since earlier tests may have posted. Three posts
    // move it by 3.
    long before = post_getpos();
    poststring("100% plain %s");   // never a format
    t_atom a;
    atom_setfloat(&a, 2.5);
    postatom(&a);
    // With no object to name, the symbol is posted without a prefix.
    post_sym(nullptr, gensym("symbolic"));
    EXPECT_EQ(posted.texts(POST_KIND_POST), (std::vector<std::string>{"100% plain %s", "2.5", "symbolic"}));
    EXPECT_EQ(post_getpos() - before, 3);
    // The count is shared by the whole program, so it starts from zero here and is put back to
    // zero at the end.
    errorcount_set(0);
    error("one");
    error("two");
    EXPECT_EQ(errorcount_get(), 2);
    errorcount_set(0);
    EXPECT_EQ(errorcount_get(), 0);
}

// The sink is a plain function with no argument for its owner, so the vector it fills is reached
// through this global. Null makes the sink ignore what it gets.
std::vector<std::string>* g_syslog = nullptr;
void syslog_into(const char* text) {
    if (g_syslog) g_syslog->push_back(text);
}

TEST_F(Classes, DebugOutputGoesToTheSystemLogOnly) {
    std::vector<std::string> logged;
    g_syslog = &logged;
    t_syslog_sink prev = kel_set_syslog_sink(syslog_into);
    PostCapture posted;
    debug_printf("value %d of %s", 4, "five");
    // The former sink goes back before g_syslog is cleared, so later tests do not write to this
    // one's vector.
    kel_set_syslog_sink(prev);
    g_syslog = nullptr;
    EXPECT_EQ(logged, std::vector<std::string>{"value 4 of five"});
    EXPECT_TRUE(posted.texts().empty());
}

int g_displays = 0;
void count_display() { ++g_displays; }

TEST_F(Classes, TheConsoleIsShownThroughItsDisplayFunction) {
    g_displays = 0;
    // With no display function set, the request must simply do nothing: the count stays 0 here and
    // reaches 1 through the second request. The function is taken out again afterwards.
    kel_post_set_display(nullptr);
    post_displayrecent();
    kel_post_set_display(count_display);
    post_displayrecent();
    kel_post_set_display(nullptr);
    EXPECT_EQ(g_displays, 1);
}

TEST_F(Classes, AHelpNameIsKeptForTheClass) {
    std::string cls = unique_name("classes_helped");
    helpstring(cls.c_str(), "shared.help");
    char out[NAMETAB_TEXT_MAX];
    EXPECT_EQ(nametab_helpname(out, gensym(cls.c_str()), 0), 1);
    EXPECT_STREQ(out, "shared.help");
}

// ---- lists over inlets, monitors, proxies ----

struct t_spread {
    t_object ob;
    // A C++ string inside memory the kernel treats as plain bytes: new_spread constructs it, and
    // each test destroys it by hand before freeing the object.
    std::string log;
    long in;
};
t_class* s_spread = nullptr;
void* spread_int(t_spread* x, t_atom_long n) {
    // The inlet is asked for while the message is being handled, so each entry pairs it with the
    // value, as in "[2:8]".
    x->log += "[" + std::to_string(proxy_getinlet(&x->ob)) + ":" + std::to_string(n) + "]";
    return nullptr;
}
void* spread_float(t_spread* x, double f) {
    // Writes a bare "f" for the value, so the test does not depend on how a float is printed.
    x->log += "[" + std::to_string(proxy_getinlet(&x->ob)) + ":f]";
    return nullptr;
}
void* spread_anything(t_spread* x, t_symbol* s, long, t_atom*) {
    x->log += "[" + std::to_string(proxy_getinlet(&x->ob)) + ":" + s->s_name + "]";
    return nullptr;
}
t_spread* new_spread() {
    if (!s_spread) {
        s_spread = class_new("classes_spread", nullptr, nullptr, (long)sizeof(t_spread), nullptr, 0);
        class_addmethod(s_spread, (method)spread_int, "int", A_LONG, 0);
        class_addmethod(s_spread, (method)spread_float, "float", A_FLOAT, 0);
        class_addmethod(s_spread, (method)spread_anything, "anything", A_GIMME, 0);
        class_register(gensym("nobox"), s_spread);
    }
    auto* x = static_cast<t_spread*>(object_alloc(s_spread));
    // Constructs the string in place. Appending to it without this would work on bytes that are
    // not a string.
    new (&x->log) std::string;
    return x;
}

TEST_F(Classes, AListIsSpreadOverTheInletsLastFirst) {
    t_spread* x = new_spread();
    // Two proxies, for inlets 2 and 1; inlet 0 is the object itself, which makes three in all.
    proxy_new(x, 2, &x->in);
    proxy_new(x, 1, &x->in);
    auto atoms = keltest::parse_atoms("5 2.5 word");
    // Each atom goes to the inlet of its own index as a message of its own type: "word" to 2, 2.5
    // to 1, then 5 to 0. Inlet 0 comes last, when the others have already received theirs.
    stdlist(&x->ob, gensym("list"), (long)atoms.size(), atoms.data());
    EXPECT_EQ(x->log, "[2:word][1:f][0:5]");
    x->log.clear();
    auto more = keltest::parse_atoms("1 2 3 4");
    stdlist(&x->ob, gensym("list"), (long)more.size(), more.data());   // no fourth inlet
    // Of 1 2 3 4 the last atom has no inlet to go to and is dropped. The rest keep their places.
    EXPECT_EQ(x->log, "[2:3][1:2][0:1]");
    x->log.~basic_string();
    object_free(x);
}

TEST_F(Classes, AProxyTakesThePlaceAskedAndItsNumberGoesWhereItIsTold) {
    t_spread* x = new_spread();
    // Inlets 3 and 1 leave a gap at 2. The next proxy is asked to fill it, and the one for inlet 3
    // must keep its number.
    proxy_new(x, 3, &x->in);
    proxy_new(x, 1, &x->in);
    void* two = proxy_new_forinlet(x, 2, &x->in);
    ASSERT_TRUE(two);
    EXPECT_EQ(inlet_nth(x, 2), two);
    EXPECT_EQ(proxy_getinletnum(inlet_nth(x, 3)), 3);
    EXPECT_EQ(proxy_getinletptr(two), &x->in);
    long other = -1;
    proxy_setinletptr(two, &other);
    t_atom a;
    atom_setlong(&a, 8);
    // Sent to the proxy, not to x, yet x's method runs and sees inlet 2, even with the number's
    // place moved away from x->in.
    typedmess(static_cast<t_object*>(two), gensym("int"), 1, &a);
    EXPECT_EQ(x->log, "[2:8]");
    // The object itself is no proxy, so it has no such pointer. Inlet 0 is the object's own, so a
    // proxy for it is refused below.
    EXPECT_EQ(proxy_getinletptr(x), nullptr);
    EXPECT_EQ(proxy_new_forinlet(x, 0, nullptr), nullptr);
    x->log.~basic_string();
    object_free(x);
}

struct t_watch {
    t_object ob;
    std::vector<std::string>* seen;
};
t_class* s_watch = nullptr;
void* watch_monitor(t_watch* x, t_symbol* s, void* ac, t_atom* av) {
    // The count comes as a pointer-sized argument, because A_CANT methods are called untyped, and
    // is turned back into a number before the atoms are read.
    x->seen->push_back(std::string(s->s_name) + " " + show_atoms((long)(intptr_t)ac, av));
    return nullptr;
}

TEST_F(Classes, AMonitorHearsWhatGoesToOneReceiver) {
    if (!s_watch) {
        s_watch = class_new("classes_watch", nullptr, nullptr, (long)sizeof(t_watch), nullptr, 0);
        class_addmethod(s_watch, (method)watch_monitor, "monitor", A_CANT, 0);
        class_register(gensym("nobox"), s_watch);
    }
    std::vector<std::string> seen;
    auto* w = static_cast<t_watch*>(object_alloc(s_watch));
    w->seen = &seen;
    t_spread* src = new_spread();
    t_spread* a = new_spread();
    t_spread* b = new_spread();
    void* inlet = proxy_new(b, 1, &b->in);
    void* out = outlet_new(src, nullptr);
    // One outlet feeds two receivers: a directly and b through its proxy for inlet 1. The same 4
    // is therefore logged as "[0:4]" and "[1:4]", while the monitor, set for b alone, hears it
    // once.
    outlet_add(out, a);
    outlet_add(out, inlet);
    EXPECT_EQ(outlet_addmonitor(out, &w->ob, &b->ob, gensym("monitor"), 0), KEL_ERR_NONE);   // through its inlet
    outlet_int(out, 4);
    EXPECT_EQ(seen, std::vector<std::string>{"int 4"});
    EXPECT_EQ(a->log, "[0:4]");
    EXPECT_EQ(b->log, "[1:4]");
    // The receiver and the message name pick out the monitor; the listener is not given. The 5
    // sent next still goes out, but seen stays at one entry.
    EXPECT_EQ(outlet_removemonitor(out, &b->ob, gensym("monitor"), 0), KEL_ERR_NONE);
    outlet_int(out, 5);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_NE(outlet_addmonitor(out, &w->ob, &w->ob, gensym("monitor"), 0), KEL_ERR_NONE);   // not connected
    // The receiver is connected this time, but the listener's class has no "spy" method to call.
    EXPECT_NE(outlet_addmonitor(out, &w->ob, &a->ob, gensym("spy"), 0), KEL_ERR_NONE);
    // Each string is destroyed while its object's memory is still there. The listener w has no
    // such member and is freed on its own at the end.
    for (t_spread* s : {src, a, b}) {
        s->log.~basic_string();
        object_free(s);
    }
    object_free(w);
}

} // namespace
