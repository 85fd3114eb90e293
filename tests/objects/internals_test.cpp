// Registration order of the built-in classes and the application hooks.
#include <algorithm>

#include "tests/objects/harness.h"

using namespace objtest;

namespace {

class Internals : public ObjectsTest {};

// A missing name gives -1, which the order test relies on: its last position is never below -1, so
// a missing class always fails the "greater than" check.
long position(const std::vector<std::string>& names, const char* name) {
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : long(it - names.begin());
}

TEST_F(Internals, BoxClassesRegisteredInTheirOrder) {
    long count = 0;
    t_symbol** names = nullptr;
    ASSERT_EQ(class_namespace_getclassnames(gensym("box"), &count, &names), 0);
    std::vector<std::string> order;
    for (long i = 0; i < count; ++i) order.push_back(names[i]->s_name);
    // The caller owns the array of names and frees it; the texts have been copied into order by
    // then.
    sysmem_freeptr(names);
    // Operators first, in their own order; then the internals' order.
    const char* expected[] = {"+",  "-",  "*",  "/",  ">",  ">=", "<", "<=", "==", "!=", "&&", "&", "||", "|",
                              "%",  ">>", "<<", "loadbang", "send", "receive", "value", "print", "abs", "accum",
                              "bag", "bangbang", "change", "closebang", "int", "pack", "unpack", "trigger", "route",
                              "messfilt"};
    // Only the relative order is checked, so other classes may be registered between the expected
    // ones.
    long last = -1;
    for (const char* n : expected) {
        long p = position(order, n);
        EXPECT_GT(p, last) << n;
        last = p;
    }
}

TEST_F(Internals, AliasesReachTheirClasses) {
    // Each row holds the alias, the class it must reach and an argument to make it with. The box
    // made from "t b" has to report the name trigger, not t.
    const char* pairs[][3] = {{"s", "send", "x"}, {"r", "receive", "x"}, {"v", "value", "x"}, {"t", "trigger", "b"},
                              {"b", "bangbang", "2"}, {"i", "int", "3"}, {"list", "pack", "1"}, {"routepass", "route", "x"}};
    for (auto& p : pairs) {
        EXPECT_NE(class_findbyname(gensym("box"), gensym(p[0])), nullptr) << p[0];
        std::string text = std::string(p[0]) + " " + p[2];
        Box b(text.c_str());
        ASSERT_TRUE(b.ok()) << p[0];
        EXPECT_STREQ(object_classname(b.obj())->s_name, p[1]) << p[0];
    }
}

TEST_F(Internals, LegacyTableMakesSelectAndUnpack) {
    for (const char* name : {"sel", "select", "unpack"}) {
        t_atom a;
        atom_setlong(&a, 1);
        // The factory is asked directly, because a Box could also fall back on a box class of the
        // same name and hide a missing entry.
        auto* x = static_cast<t_object*>(classfactory_new(gensym(name), 1, &a));
        ASSERT_NE(x, nullptr) << name;
        object_free(x);
    }
    // vtable stands for the table class, which this build does not have.
    EXPECT_EQ(classfactory_new(gensym("vtable"), 0, nullptr), nullptr);
    // The old text form's sequencer and note filter, by their old names.
    for (const char* name : {"cuelog", "stripnote"}) {
        auto* x = static_cast<t_object*>(classfactory_new(gensym(name), 0, nullptr));
        ASSERT_NE(x, nullptr) << name;
        EXPECT_EQ(object_classname(x), gensym(name));
        object_free(x);
    }
}

TEST_F(Internals, LegacyPictureMakesThePictureClassWhenOneIsLoaded) {
    struct t_pic {
        t_object ob;
    };
    t_atom a;
    atom_setlong(&a, 3);
    // Has to come before the class is registered below, since a registered class stays for the
    // rest of the process.
    EXPECT_EQ(classfactory_new(gensym("picture"), 1, &a), nullptr);   // no such class yet
    static t_class* c = nullptr;
    if (!c) {
        // The constructor can read c without capturing it because c is static, and c is set by the
        // time an object is made. Without a capture the lambda converts to the plain function
        // pointer that class_new takes.
        c = class_new("picture", (method)(void* (*)())[]() -> void* { return object_alloc(c); }, nullptr,
                      (long)sizeof(t_pic), nullptr, 0);
        // The class goes under nobox, and the factory is expected to find it there.
        class_register(gensym("nobox"), c);
    }
    auto* x = static_cast<t_object*>(classfactory_new(gensym("picture"), 1, &a));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_classname(x), gensym("picture"));
    object_free(x);
}

// Key presses: the notifier hears every one; outlets receive right to left.
struct t_notifier {
    t_object ob;
    // Points to a vector owned by the test. object_alloc runs no C++ constructor, so a vector held
    // by value here would never be set up.
    std::vector<std::string>* log;
};
void notifier_notify(t_notifier* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    (void)s;
    (void)sender;
    // The data is four longs in the order of the arguments of the key call, so
    // kel_unicodekeydown(97, 38, 0, 65) is logged as "key 97 38 0 65".
    long* v = static_cast<long*>(data);
    x->log->push_back(std::string(msg->s_name) + " " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " +
                      std::to_string(v[2]) + " " + std::to_string(v[3]));
}

TEST_F(Internals, KeysReachTheNotifierAndTheKeyOutlets) {
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("objtest_notifier", nullptr, nullptr, sizeof(t_notifier), nullptr, 0);
        class_addmethod(c, (method)notifier_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    std::vector<std::string> log;
    // The notifier tells the objects attached to it.
    Box notifier("int");
    auto* n = static_cast<t_notifier*>(object_alloc(c));
    n->log = &log;
    // The notifier listens to a plain int box, and binding that box to the symbol below makes it
    // the object that key events are announced through.
    object_attach_byptr_register(n, notifier.obj(), gensym("nobox"));
    gensym("##eventnotifier##")->s_thing = notifier.obj();
    EXPECT_EQ(kel_unicodekeydown(97, 38, 0, 65), 0);   // no key object: not handled
    EXPECT_EQ(kel_unicodekeyup(97, 38, 0, 65), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"key 97 38 0 65", "keyup 97 38 0 65"}));

    // Four outlets of a stand-in key object.
    Box holder("t i i i i");
    // The table of outlets belongs to the kernel and outlasts this test. It only borrows the
    // outlets of holder, so the entries must be set back to null before holder is destroyed.
    void** outs = kel_keyoutlets();
    for (int i = 0; i < 4; ++i) outs[i] = outlet_nth(holder.obj(), i);
    holder.out();
    // The modifiers leave the third outlet shifted up by eight bits: 1 | 2 is 3, and 3 << 8 is
    // 768.
    EXPECT_EQ(kel_unicodekeydown(97, 38, 1 | 2, 65), 1);
    EXPECT_EQ(holder.out(), (Lines{"3: int 65", "2: int 768", "1: int 38", "0: int 97"}));
    // Key 0 and code -1 send nothing, so only the two right outlets speak. Of the modifiers, 8 | 4
    // | 16 is 28 and 28 << 8 is 7168; the 256 leaves no trace in the result.
    EXPECT_EQ(kel_unicodekeydown(0, -1, 256 | 8 | 4 | 16, 12), 1);
    EXPECT_EQ(holder.out(), (Lines{"3: int 12", "2: int 7168"}));
    EXPECT_EQ(kel_unicodekeydown(97, 38, 512, 65), 1);   // flag 512: nothing leaves
    // The last argument marks the key as already used: the call still reports it as handled, but
    // no outlet sends. The empty log below covers this call and the one before it.
    EXPECT_EQ(kel_unicodekeydown_flags(97, 38, 0, 65, 1), 1);   // consumed by the view
    EXPECT_EQ(holder.out(), Lines{});
    EXPECT_EQ(kel_unicodekeyup(97, 38, 0, 65), 0);   // keyup outlets are separate
    for (int i = 0; i < 4; ++i) outs[i] = nullptr;
    gensym("##eventnotifier##")->s_thing = nullptr;
    // Detached while both objects still exist, and before the listener is freed.
    object_detach_byptr(n, notifier.obj());
    object_free(n);
}

// A stand-in for a named table.
struct t_tabledata {
    t_object ob;
    long* data;
    // Holds the address of data, so a reader goes through two steps: *handle is the array and
    // (*handle)[2] its third value.
    long** handle;
    long size;
};
void td_gettabhandle(t_tabledata* x, long*** out) { *out = x->handle; }
void td_getsize(t_tabledata* x, long* out) { *out = x->size; }
struct t_tablewatch {
    t_object ob;
    int modified;
};
// Counts only "modified", so other notices from the table, such as those about its end, do not
// disturb the count.
void tw_notify(t_tablewatch* x, t_symbol*, t_symbol* msg, void*, void*) {
    if (msg == gensym("modified")) ++x->modified;
}

TEST_F(Internals, NamedTables) {
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("tabledata", nullptr, nullptr, sizeof(t_tabledata), nullptr, 0);
        class_addmethod(c, (method)td_gettabhandle, "gettabhandle", A_CANT, 0);
        class_addmethod(c, (method)td_getsize, "getsize", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    static t_class* w = nullptr;
    if (!w) {
        w = class_new("objtest_tablewatch", nullptr, nullptr, sizeof(t_tablewatch), nullptr, 0);
        class_addmethod(w, (method)tw_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), w);
    }
    // Nothing here sets the modified count, so the test relies on object_alloc returning cleared
    // memory.
    auto* watch = static_cast<t_tablewatch*>(object_alloc(w));
    static long values[3] = {1, 2, 3};
    auto* t = static_cast<t_tabledata*>(object_alloc(c));
    t->data = values;
    t->handle = &t->data;
    t->size = 3;
    object_attach_byptr_register(watch, t, gensym("nobox"));
    t_symbol* name = gensym("objtest_table");
    // Marker values that are compared but never followed; if a failed table_get wrote to either
    // variable, the checks below would show it.
    long** h = reinterpret_cast<long**>(0x1);
    long size = -7;
    EXPECT_EQ(table_get(name, &h, &size), -1);   // unbound: out-pointers untouched
    EXPECT_EQ(h, reinterpret_cast<long**>(0x1));
    EXPECT_EQ(size, -7);
    EXPECT_EQ(table_dirty(name), -1);
    // Binding the symbol is all that makes the table findable by name.
    name->s_thing = t;
    EXPECT_EQ(table_get(name, &h, &size), 0);
    EXPECT_EQ(h, t->handle);
    EXPECT_EQ(size, 3);
    EXPECT_EQ((*h)[2], 3);
    // Marking the table dirty reaches the watcher as one "modified" notice, through the attachment
    // made above.
    EXPECT_EQ(table_dirty(name), 0);
    EXPECT_EQ(watch->modified, 1);
    Box other("int");
    name->s_thing = other.obj();   // bound, but not a table
    EXPECT_EQ(table_get(name, &h, &size), -1);
    // Cleared before the table is freed and other is destroyed, since the symbol lives on.
    name->s_thing = nullptr;
    EXPECT_EQ(tabfromhandle(nullptr), nullptr);
    object_detach_byptr(watch, t);
    object_free(t);
    object_free(watch);
}

TEST_F(Internals, ShortcutEntries) {
    // The list may already hold entries, so the test counts from here. The new entry goes to the
    // end, which makes its index equal to the old count.
    long before = shortcut_count();
    std::vector<t_atom> key = parse("k");
    std::vector<t_atom> msg = parse("open foo 1");
    shortcut_addentry(key.data(), (long)msg.size(), msg.data());
    ASSERT_EQ(shortcut_count(), before + 1);
    t_atom k;
    t_symbol* text = shortcut_text(before, &k);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->s_name, "open foo 1");
    EXPECT_EQ(k.a_w.w_sym, gensym("k"));
    // An index one past the last entry gives null, not a stale text.
    EXPECT_EQ(shortcut_text(before + 1, &k), nullptr);
}

} // namespace

// The marks some classes give their messages, read from the method records the
// reference pages use; "documentable" does not make a message undocumented.
TEST_F(Internals, MethodRecordsCarryTheirMarks) {
    struct Case {
        // A null label means that the method must carry no label at all; the string check treats
        // two nulls as equal and a null and a text as different.
        const char *cls, *msg, *label;
        long documentable;
    };
    const Case cases[] = {{"loadbang", "dblclick", "Retrigger", 0}, {"send", "dblclick", "Show Others", 0},
                          {"key", "(keyboard)", nullptr, 1},        {"keyup", "(keyboard)", nullptr, 1},
                          {"loadbang", "bang", nullptr, 0},         {"receive", "dblclick", nullptr, 0},
                          {"key", "assist", nullptr, 0}};
    for (const Case& k : cases) {
        t_class* c = class_findbyname(gensym("box"), gensym(k.cls));
        ASSERT_NE(c, nullptr) << k.cls;
        t_method_object* m = class_getmethod_object(c, gensym(k.msg));
        ASSERT_NE(m, nullptr) << k.cls << " " << k.msg;
        // Asks whether the attribute exists before reading it, so a missing label becomes null.
        t_symbol* label = object_attr_get(m, gensym("label")) ? object_attr_getsym(m, gensym("label")) : nullptr;
        EXPECT_STREQ(label ? label->s_name : nullptr, k.label) << k.cls << " " << k.msg;
        // A missing mark counts as 0, so a row with 0 accepts both an absent mark and one that is
        // set to 0.
        EXPECT_EQ(object_attr_get(m, gensym("documentable")) ? object_attr_getlong(m, gensym("documentable")) : 0,
                  k.documentable)
            << k.cls << " " << k.msg;
        EXPECT_EQ(object_refpage_method_is_undocumented(nullptr, m, 0), 0) << k.cls << " " << k.msg;
    }
}
