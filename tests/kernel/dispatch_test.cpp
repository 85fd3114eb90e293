// Typed dispatch: argument conversion, defaults, refusals, the fallback chain and
// the agreement between typedmess and what outlets deliver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kernel/kel.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/post_capture.h"

using keltest::KernelTest;
using keltest::Message;
using keltest::PostCapture;

namespace {

// The receiver used by all tests here. The log is owned by the test and only borrowed, so it must
// outlive the object.
struct Rec {
    t_object ob;
    std::string* log;
};

// The attribute lets the compiler check each format string against its arguments: the format is
// parameter 2 and the values start at 3.
void say(Rec* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void say(Rec* x, const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // Records of several calls are joined by one space, as in "int:1 (int),2 float:3", so a single
    // comparison checks both order and number of calls.
    if (!x->log->empty()) *x->log += ' ';
    *x->log += buf;
}

void* m_l(Rec* x, t_atom_long a) { say(x, "l:%lld", a); return nullptr; }
void* m_f(Rec* x, double a) { say(x, "f:%g", a); return nullptr; }
void* m_s(Rec* x, t_symbol* a) { say(x, "s:%s", a->s_name); return nullptr; }
// Compares addresses, so "self" proves the object pointer came through the atom unchanged.
void* m_o(Rec* x, t_object* a) { say(x, "o:%s", a == &x->ob ? "self" : "other"); return nullptr; }
void* m_dl(Rec* x, t_atom_long a) { say(x, "dl:%lld", a); return nullptr; }
void* m_df(Rec* x, double a) { say(x, "df:%g", a); return nullptr; }
// The quotes make an empty default symbol visible in the log, as ds:''.
void* m_ds(Rec* x, t_symbol* a) { say(x, "ds:'%s'", a->s_name); return nullptr; }
void* m_lfs(Rec* x, t_atom_long a, double b, t_symbol* c) { say(x, "lfs:%lld,%g,%s", a, b, c->s_name); return nullptr; }
void* m_ldf(Rec* x, t_atom_long a, double b) { say(x, "ldf:%lld,%g", a, b); return nullptr; }
// Seven arguments mixing integer words and doubles: six go in registers, the rest on the stack.
void* m_seven(Rec* x, double a, t_atom_long b, double c, t_atom_long d, double e, t_atom_long f, t_symbol* g) {
    // Prints every argument in order, so a value passed in the wrong register or stack place shows
    // up as a wrong field.
    say(x, "seven:%g,%lld,%g,%lld,%g,%lld,%s", a, b, c, d, e, f, g->s_name);
    return nullptr;
}
// Logs the selector, the count and the first argument only. With no arguments av may be null, so
// it prints "-" and does not read it.
void* m_g(Rec* x, t_symbol* s, long ac, t_atom* av) {
    say(x, "g:%s:%ld:%s", s->s_name, ac, ac ? atom_string(av) : "-");
    // A fixed non-null result, which a later test expects back from typedmess.
    return reinterpret_cast<void*>(7);
}
void* m_gb(Rec* x, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    (void)av;
    say(x, "gb:%s:%ld", s->s_name, ac);
    // The reply depends on the count, so two arguments give 42. The result 3 is separate and
    // travels back as the return value.
    atom_setlong(rv, 40 + ac);
    return reinterpret_cast<void*>(3);
}
void* m_cant(Rec* x, t_atom_long a) { say(x, "cant:%lld", a); return nullptr; }

// Built once, on first use, and shared by several tests, so no test may add methods to it. Tests
// that change a class make their own.
t_class* typed_class() {
    static t_class* c = [] {
        t_class* k = class_new(keltest::unique_name("kctyped").c_str(), nullptr, nullptr, sizeof(Rec), nullptr, 0);
        class_addmethod(k, (method)m_l, "l", A_LONG, 0);
        class_addmethod(k, (method)m_f, "f", A_FLOAT, 0);
        class_addmethod(k, (method)m_s, "s", A_SYM, 0);
        class_addmethod(k, (method)m_o, "o", A_OBJ, 0);
        class_addmethod(k, (method)m_dl, "dl", A_DEFLONG, 0);
        class_addmethod(k, (method)m_df, "df", A_DEFFLOAT, 0);
        class_addmethod(k, (method)m_ds, "ds", A_DEFSYM, 0);
        class_addmethod(k, (method)m_lfs, "lfs", A_LONG, A_FLOAT, A_SYM, 0);
        class_addmethod(k, (method)m_ldf, "ldf", A_LONG, A_DEFFLOAT, 0);
        class_addmethod(k, (method)m_seven, "seven", A_FLOAT, A_LONG, A_FLOAT, A_LONG, A_FLOAT, A_LONG, A_SYM, 0);
        class_addmethod(k, (method)m_g, "g", A_GIMME, 0);
        class_addmethod(k, (method)m_gb, "gb", A_GIMMEBACK, 0);
        // A_CANT keeps this method out of reach of messages, while a direct lookup still finds it.
        class_addmethod(k, (method)m_cant, "cant", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// The class has no constructor of its own, so the log is set here. It must be set before any
// message is sent, because say reads it unchecked.
Rec* new_rec(t_class* c, std::string* log) {
    auto* x = static_cast<Rec*>(object_alloc(c));
    x->log = log;
    return x;
}

class Dispatch : public KernelTest {};

struct TypedCase {
    const char* message;
    // Extra arguments are the one complaint where the method still runs: "l 1 2" records l:1 and
    // posts a line too.
    const char* call;    // what the method recorded; "" when it must not run
    const char* posted;  // the one error line expected; "" for none
};

// Each row sends one message and checks both the call recorded and the line posted. Missing and
// wrong arguments stop the call, while a default kind fills in 0, 0.0 or the empty symbol.
// Defaults cover only absent arguments: "dl" gives 0, but "dl x" is refused.
TEST_F(Dispatch, TypedArgumentsConvertOrAreRefused) {
    const TypedCase cases[] = {
        {"l 3", "l:3", ""},
        {"l 2.9", "l:2", ""},                 // a float truncates into a long
        {"l -2.9", "l:-2", ""},
        {"l 1e300", "l:9223372036854775807", ""},    // out of range saturates
        {"l -1e300", "l:-9223372036854775808", ""},
        {"dl 9.3e18", "dl:9223372036854775807", ""},
        {"l foo", "", "bad arguments for message \"l\""},
        {"l", "", "missing arguments for message \"l\""},
        {"l 1 2", "l:1", "extra arguments for message \"l\""},
        {"f 2", "f:2", ""},                   // a long widens into a float
        {"f 0.25", "f:0.25", ""},
        {"f bar", "", "bad arguments for message \"f\""},
        {"s bar", "s:bar", ""},
        {"s 3", "", "bad arguments for message \"s\""},
        {"s", "", "missing arguments for message \"s\""},
        {"o bar", "", "bad arguments for message \"o\""},
        {"dl", "dl:0", ""},
        {"dl 9", "dl:9", ""},
        {"dl 9.5", "dl:9", ""},
        {"dl x", "", "bad arguments for message \"dl\""},
        {"df", "df:0", ""},
        {"df 4", "df:4", ""},
        {"ds", "ds:''", ""},
        {"ds zz", "ds:'zz'", ""},
        {"ds 1", "", "bad arguments for message \"ds\""},
        {"lfs 1 2 z", "lfs:1,2,z", ""},
        {"lfs 1.5 2.5 z", "lfs:1,2.5,z", ""},
        {"lfs 1 2", "", "missing arguments for message \"lfs\""},
        {"lfs 1 z 2", "", "bad arguments for message \"lfs\""},
        {"ldf 4", "ldf:4,0", ""},
        {"ldf 4 0.5", "ldf:4,0.5", ""},
        {"seven 0.5 1 1.5 2 2.5 3 end", "seven:0.5,1,1.5,2,2.5,3,end", ""},
        {"seven 1 1 1 1 1 1", "", "missing arguments for message \"seven\""},
        {"g", "g:g:0:-", ""},
        {"g 1 two 3.5", "g:g:3:1", ""},     // gimme gets everything unchecked
        {"cant 1", "", "doesn't understand \"cant\""},  // code-only methods are no messages
        {"nosuch 1", "", "doesn't understand \"nosuch\""},
    };
    std::string log;
    Rec* x = new_rec(typed_class(), &log);
    for (const TypedCase& tc : cases) {
        SCOPED_TRACE(tc.message);
        // The log is emptied for each row, so a method that was refused leaves "" and not the
        // previous row's text.
        log.clear();
        Message m(tc.message);
        // Made anew for each row, so the lines counted belong to this message alone.
        PostCapture cap;
        typedmess(&x->ob, m.sel, m.count(), m.atoms());
        EXPECT_EQ(log, tc.call);
        auto lines = cap.lines();
        if (tc.posted[0]) {
            // Exactly one line is allowed. ASSERT stops here on any other number, since lines[0]
            // is read next.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].text, tc.posted);
            EXPECT_EQ(lines[0].kind, POST_KIND_ERROR);
            EXPECT_EQ(lines[0].object, &x->ob);  // posted through the receiver
        } else {
            // lines[0] is read only when the check fails, and then there is at least one line.
            EXPECT_TRUE(lines.empty()) << lines[0].text;
        }
    }
    object_free(x);
}

// A float sent where an integer is wanted saturates: infinity and huge values give the
// ends of the range and not-a-number gives 0.
TEST_F(Dispatch, AFloatToAnIntegerMethodSaturates) {
    // Has "int" but no "float" method, so stdfloat has to fall back to "int" and convert on the
    // way. For -7.9 that gives -7, cut toward zero and not rounded down.
    t_class* c = class_new(keltest::unique_name("kcint").c_str(), nullptr, nullptr, sizeof(Rec), nullptr, 0);
    class_addmethod(c, (method)m_l, "int", A_LONG, 0);
    class_register(gensym("nobox"), c);
    const struct {
        double value;
        const char* call;
    } cases[] = {{INFINITY, "l:9223372036854775807"}, {-INFINITY, "l:-9223372036854775808"},
                 {1e19, "l:9223372036854775807"},    {NAN, "l:0"},
                 {-7.9, "l:-7"}};
    std::string log;
    Rec* x = new_rec(c, &log);
    for (const auto& tc : cases) {
        log.clear();
        // A plain C++ cast of infinity, NaN or 1e19 to a 64-bit integer is undefined, so these
        // results rest on explicit range checks in the conversion.
        stdfloat(&x->ob, tc.value);
        EXPECT_EQ(log, tc.call) << tc.value;
    }
    object_free(x);
}

TEST_F(Dispatch, ObjectArgumentsAndResults) {
    std::string log;
    Rec* x = new_rec(typed_class(), &log);
    t_atom a;
    // Set by hand because message text yields only numbers and symbols: "o bar" is refused in the
    // table above.
    atom_setobj(&a, &x->ob);
    typedmess(&x->ob, gensym("o"), 1, &a);
    EXPECT_EQ(log, "o:self");
    // typedmess answers the method's result; a missing method gives null.
    EXPECT_EQ(typedmess(&x->ob, gensym("g"), 0, nullptr), reinterpret_cast<void*>(7));
    {
        PostCapture cap;
        EXPECT_EQ(typedmess(&x->ob, gensym("nosuch"), 0, nullptr), nullptr);
    }
    object_free(x);
}

TEST_F(Dispatch, MethodTypedReportsAndReplies) {
    std::string log;
    Rec* x = new_rec(typed_class(), &log);
    PostCapture cap;
    t_atom rv;
    // A leftover value, so a reply that was never touched can be told from one that was cleared.
    atom_setsym(&rv, gensym("stale"));
    Message m("gb 1 2");
    // The reply atom is cleared first, then filled by a gimmeback method whose result is the answer.
    EXPECT_EQ(object_method_typed(x, m.sel, m.count(), m.atoms(), &rv), 3);
    EXPECT_EQ(atom_gettype(&rv), A_LONG);
    // Two arguments, so the method stored 40 + 2. The 3 checked above is its return value, a
    // separate channel.
    EXPECT_EQ(atom_getlong(&rv), 42);
    EXPECT_EQ(log, "gb:gb:2");

    atom_setsym(&rv, gensym("stale"));
    // An unknown method answers -1 and still clears the reply to A_NOTHING, so the caller never
    // reads an old value as an answer.
    EXPECT_EQ(object_method_typed(x, gensym("nosuch"), 0, nullptr, &rv), -1);
    EXPECT_EQ(atom_gettype(&rv), A_NOTHING);
    EXPECT_TRUE(cap.lines().empty());  // probing for a method stays silent

    // Without a selector the first symbol is the message, else it is a list.
    log.clear();
    // The selector x is dropped and only the atoms "l 5" are passed. With a null selector the
    // leading symbol l becomes the message and 5 its argument.
    Message t("x l 5");
    // 0 is the null returned by m_l, cast to a number, so it differs from the -1 given for a
    // failed call.
    EXPECT_EQ(object_method_typed(x, nullptr, t.count(), t.atoms(), nullptr), 0);
    EXPECT_EQ(log, "l:5");

    EXPECT_EQ(object_method_typed(x, gensym("l"), 0, nullptr, nullptr), -1);  // refused arguments
    EXPECT_TRUE(cap.contains("missing arguments for message \"l\""));

    // All zero and never allocated by the kernel, so it has no valid object header. Both calls
    // must notice this before looking up a method; one answers -1 with a warning, the other null
    // with its own text.
    t_object dead{};
    cap.clear();
    EXPECT_EQ(object_method_typed(&dead, gensym("l"), 0, nullptr, nullptr), -1);
    EXPECT_EQ(cap.texts(POST_KIND_WARNING), std::vector<std::string>{"method l called on invalid object"});
    cap.clear();
    EXPECT_EQ(typedmess(&dead, gensym("l"), 0, nullptr), nullptr);
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"typedmess: l: corrupt object"});
    object_free(x);
}

// The lookups differ in how they report a missing method: zgetfn gives null, object_getmethod and
// class_method give method_false, and getfn gives a function that posts the refusal when it is
// called.
TEST_F(Dispatch, LookupsWithoutCalling) {
    std::string log;
    Rec* x = new_rec(typed_class(), &log);
    PostCapture cap;
    EXPECT_EQ(zgetfn(&x->ob, gensym("l")), (method)m_l);
    EXPECT_EQ(zgetfn(&x->ob, gensym("nosuch")), nullptr);
    EXPECT_TRUE(cap.lines().empty());
    EXPECT_EQ(object_getmethod(x, gensym("l")), (method)m_l);
    EXPECT_EQ(object_getmethod(x, gensym("nosuch")), (method)method_false);
    // A code-only method is still found by a direct lookup.
    EXPECT_EQ(zgetfn(&x->ob, gensym("cant")), (method)m_cant);
    method nothing = getfn(&x->ob, gensym("nosuch"));
    ASSERT_NE(nothing, nullptr);
    // getfn itself posts nothing. The line checked next comes from calling its result, with the
    // object as first argument.
    EXPECT_EQ(nothing(x), nullptr);
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"doesn't understand \"nosuch\""});
    EXPECT_EQ(class_method(typed_class(), gensym("nosuch")), (method)method_false);
    t_messlist_entry* e = class_mess(typed_class(), gensym("lfs"));
    EXPECT_EQ(e->m_fun, (method)m_lfs);
    EXPECT_EQ(e->m_type[0], A_LONG);
    EXPECT_EQ(e->m_type[2], A_SYM);
    // The kinds end with a 0, so three declared arguments fill entries 0 to 2 and the end mark
    // sits at 3.
    EXPECT_EQ(e->m_type[3], 0);
    object_free(x);
}

// The lookup the probes use: what the class registered, never the catch-all for unknown words.
TEST_F(Dispatch, AnObjectsOwnMethodIsFoundWithoutTheCatchAll) {
    t_class* c = class_new(keltest::unique_name("kcown").c_str(), nullptr, nullptr, sizeof(Rec), nullptr, 0);
    class_addmethod(c, (method)m_l, "signal_probevalue", A_CANT, 0);
    // This catch-all is the trap: a lookup that followed the fallback chain would give m_s for
    // signal_startprobe, where null is expected.
    class_addmethod(c, (method)m_s, "anything", A_GIMME, 0);
    class_register(gensym("nobox"), c);
    std::string log;
    Rec* x = new_rec(c, &log);
    PostCapture cap;
    EXPECT_EQ(my_object_getmethod(&x->ob, gensym("signal_probevalue")), (method)m_l);
    EXPECT_EQ(my_object_getmethod(&x->ob, gensym("signal_startprobe")), nullptr);
    // A null name or a null object is answered with null, and no line is posted.
    EXPECT_EQ(my_object_getmethod(&x->ob, nullptr), nullptr);
    EXPECT_EQ(my_object_getmethod(nullptr, gensym("signal_probevalue")), nullptr);
    EXPECT_TRUE(cap.lines().empty());
    object_free(x);
}

// Seven argument kinds are the most a method can declare. The eighth is dropped with one posted
// line, but the method is still added with its first seven.
TEST_F(Dispatch, TooManyKindsAreCut) {
    t_class* c = class_new(keltest::unique_name("kcmany").c_str(), nullptr, nullptr, sizeof(Rec), nullptr, 0);
    PostCapture cap;
    class_addmethod(c, (method)m_seven, "seven", A_FLOAT, A_LONG, A_FLOAT, A_LONG, A_FLOAT, A_LONG, A_SYM, 0);
    EXPECT_TRUE(cap.lines().empty());
    class_addmethod(c, (method)m_seven, "eight", A_FLOAT, A_LONG, A_FLOAT, A_LONG, A_FLOAT, A_LONG, A_SYM, A_LONG, 0);
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"class_addmethod: too many args!"});
    t_messlist_entry* e = class_mess(c, gensym("eight"));
    EXPECT_EQ(e->m_type[6], A_SYM);
    // The cut list still ends with 0: entry 6 holds the seventh kind and entry 7 the end mark.
    EXPECT_EQ(e->m_type[7], 0);
}

// ---- the fallback chain, through typedmess and through a connection ----

void* fb_int(Rec* x, t_atom_long v) { say(x, "int:%lld", v); return nullptr; }
void* fb_float(Rec* x, double v) { say(x, "float:%g", v); return nullptr; }
void* fb_bang(Rec* x) { say(x, "bang"); return nullptr; }
// Serves both "list" and "anything". It logs the selector it was given and then each argument, so
// "foo 1" becomes "(foo),1" and a bang without arguments "(bang)".
void* fb_gimme(Rec* x, t_symbol* s, long ac, t_atom* av) {
    std::string args;
    for (long i = 0; i < ac; ++i) args += std::string(",") + atom_string(av + i);
    // A "?" in front would show that the receiver's o_messlist was null during the call; no
    // expected text contains one.
    say(x, "%s(%s)%s", x->ob.o_messlist ? "" : "?", s->s_name, args.c_str());
    return nullptr;
}
void* fb_list_typed(Rec* x, t_atom_long a, t_atom_long b) { say(x, "list2:%lld,%lld", a, b); return nullptr; }

// One row per set of methods, giving the expected outcome for each of five messages.
struct ChainCase {
    const char* name;
    const char* methods;  // letters: i int, f float, b bang, l list (gimme), L list (two longs), a anything
    // What the receiver records, or "!" and the line posted ("!" alone: doesn't understand).
    const char* bang;
    // For "int 5". An int method comes first, then float, then list with the number as its one
    // argument, then anything.
    const char* int5;
    // For "float 2.5". The order is float, int, list, anything, so a class with only int records
    // int:2, cut to an integer.
    const char* float2_5;
    const char* list;     // "list 1 2"
    const char* foo;      // "foo 1"
};

// Makes a new class with a unique name on every call, so a test may replace methods in it without
// touching the others. An empty string gives a class without methods.
t_class* chain_class(const char* methods) {
    t_class* c = class_new(keltest::unique_name("kcchain").c_str(), nullptr, nullptr, sizeof(Rec), nullptr, 0);
    for (const char* p = methods; *p; ++p) switch (*p) {
        case 'i': class_addmethod(c, (method)fb_int, "int", A_LONG, 0); break;
        case 'f': class_addmethod(c, (method)fb_float, "float", A_FLOAT, 0); break;
        case 'b': class_addmethod(c, (method)fb_bang, "bang", 0); break;
        case 'l': class_addmethod(c, (method)fb_gimme, "list", A_GIMME, 0); break;
        // Two required longs. A single number that falls back to this list is one argument short,
        // which is where the "missing arguments" rows come from.
        case 'L': class_addmethod(c, (method)fb_list_typed, "list", A_LONG, A_LONG, 0); break;
        case 'a': class_addmethod(c, (method)fb_gimme, "anything", A_GIMME, 0); break;
        }
    class_register(gensym("nobox"), c);
    return c;
}

struct Sender {
    t_object ob;
};

// Runs every row twice, once by typedmess and once through an outlet, and expects the same log or
// the same posted line. Note "int then anything": a float goes to int and is cut to 2, since a
// near numeric method comes before the catch-all.
TEST_F(Dispatch, FallbackChainIsTheSameForMessagesAndConnections) {
    const char* dnu = "!";
    const ChainCase cases[] = {
        {"int and float", "if", dnu, "int:5", "float:2.5", dnu, dnu},
        {"int only", "i", dnu, "int:5", "int:2", dnu, dnu},
        {"float only", "f", dnu, "float:5", "float:2.5", dnu, dnu},
        {"list only", "l", dnu, "(list),5", "(list),2.5", "(list),1,2", dnu},
        {"typed list", "L", dnu, "!missing arguments for message \"list\"",
         "!missing arguments for message \"list\"", "list2:1,2", dnu},
        {"anything only", "a", "(bang)", "(int),5", "(float),2.5", "(list),1,2", "(foo),1"},
        {"int then anything", "ia", "(bang)", "int:5", "int:2", "(list),1,2", "(foo),1"},
        {"list then anything", "la", "(bang)", "(list),5", "(list),2.5", "(list),1,2", "(foo),1"},
        {"bang only", "b", "bang", dnu, dnu, dnu, dnu},
        {"nothing", "", dnu, dnu, dnu, dnu, dnu},
    };
    // The sender needs no methods. It exists only to own the outlet, so one class serves all rows.
    t_class* sender_class = chain_class("");
    for (const ChainCase& cc : cases) {
        SCOPED_TRACE(cc.name);
        t_class* c = chain_class(cc.methods);
        std::string log;
        Rec* x = new_rec(c, &log);
        auto* s = static_cast<Sender*>(object_alloc(sender_class));
        void* out = outlet_new(s, nullptr);
        // 0 means the connection was made. Without it the outlet half of the row would test
        // nothing, so ASSERT stops here.
        ASSERT_EQ(outlet_add(out, x), 0);
        Message list("list 1 2"), foo("foo 1");
        // The lambdas below capture these atoms by reference, so they have to live until the steps
        // have run.
        t_atom five, twohalf;
        atom_setlong(&five, 5);
        atom_setfloat(&twohalf, 2.5);

        // Pairs the two ways of sending one message. Expectation and selector are shared, so any
        // difference between the ways fails one of the two runs.
        struct Step {
            const char* expect;
            std::function<void()> by_message, by_outlet;
            const char* sel;
        } steps[] = {
            {cc.bang, [&] { typedmess(&x->ob, gensym("bang"), 0, nullptr); }, [&] { outlet_bang(out); }, "bang"},
            {cc.int5, [&] { typedmess(&x->ob, gensym("int"), 1, &five); }, [&] { outlet_int(out, 5); }, "int"},
            {cc.float2_5, [&] { typedmess(&x->ob, gensym("float"), 1, &twohalf); }, [&] { outlet_float(out, 2.5); },
             "float"},
            {cc.list, [&] { typedmess(&x->ob, list.sel, list.count(), list.atoms()); },
             [&] { outlet_list(out, nullptr, list.count(), list.atoms()); }, "list"},
            {cc.foo, [&] { typedmess(&x->ob, foo.sel, foo.count(), foo.atoms()); },
             [&] { outlet_anything(out, foo.sel, foo.count(), foo.atoms()); }, "foo"},
        };
        for (Step& st : steps) {
            SCOPED_TRACE(st.sel);
            std::string refusal = std::string("doesn't understand \"") + st.sel + "\"";
            // 0 sends by typedmess, 1 through the outlet.
            for (int via = 0; via < 2; ++via) {
                SCOPED_TRACE(via ? "through a connection" : "by typedmess");
                log.clear();
                // Opened inside the inner loop, so each way of sending must post its own refusal,
                // and exactly one.
                PostCapture cap;
                (via ? st.by_outlet : st.by_message)();
                if (st.expect[0] == '!') {
                    EXPECT_EQ(log, "");
                    // Text after the "!" is the exact line expected; a bare "!" stands for the
                    // refusal built above for this selector.
                    EXPECT_EQ(cap.texts(), std::vector<std::string>{st.expect[1] ? st.expect + 1 : refusal});
                } else {
                    EXPECT_EQ(log, st.expect);
                    EXPECT_TRUE(cap.lines().empty());
                }
            }
        }
        // The sender goes first, so its outlet never outlives the receiver it points to.
        object_free(s);
        object_free(x);
    }
}

// A method replaced after connections exist: deliveries reach the new one.
TEST_F(Dispatch, ReplacedMethodReachesExistingConnections) {
    t_class* c = chain_class("i");
    std::string log;
    Rec* x = new_rec(c, &log);
    auto* s = static_cast<Sender*>(object_alloc(chain_class("")));
    void* out = outlet_new(s, nullptr);
    // Connected while "int" takes a long. Both replacements below happen with this connection in
    // place, and it is not made again.
    outlet_add(out, x);
    outlet_int(out, 1);
    // The new method has another argument kind as well as another function, so a delivery that
    // kept either from before would log wrongly: 2 must arrive as a gimme list, "(int),2".
    class_addmethod(c, (method)fb_gimme, "int", A_GIMME, 0);
    outlet_int(out, 2);
    // The selector stays "int", but the declared kind is now float, so the integer 3 is widened
    // and logged as "float:3".
    class_addmethod(c, (method)fb_float, "int", A_FLOAT, 0);
    outlet_int(out, 3);
    EXPECT_EQ(log, "int:1 (int),2 float:3");
    object_free(s);
    object_free(x);
}

// Methods added to one instance come before the class's, for that instance only.
TEST_F(Dispatch, InstanceMethodsComeFirst) {
    t_class* c = chain_class("i");
    std::string la, lb;
    // a and b share one class. Only a gets methods of its own, and b shows that the class stays as
    // it was.
    Rec* a = new_rec(c, &la);
    Rec* b = new_rec(c, &lb);
    auto* s = static_cast<Sender*>(object_alloc(chain_class("")));
    void* out = outlet_new(s, nullptr);
    outlet_add(out, a);
    outlet_add(out, b);
    // 0 means the method was added. It hides the class's "int" for a, and "bang" below is a method
    // the class does not have at all.
    EXPECT_EQ(object_addmethod(a, (method)fb_gimme, "int", A_GIMME, 0), 0);
    EXPECT_EQ(object_addmethod(a, (method)fb_bang, "bang", 0), 0);
    // One outlet feeds both receivers, so the method must be chosen for each receiver and not once
    // for the outlet.
    outlet_int(out, 4);
    t_atom v;
    atom_setlong(&v, 6);
    // Reaches b without the outlet, to show that direct messages find the class's method too.
    typedmess(&b->ob, gensym("int"), 1, &v);
    {
        PostCapture cap;
        // a runs its own bang while b refuses, so exactly one line is posted.
        outlet_bang(out);
        EXPECT_EQ(cap.texts(), std::vector<std::string>{"doesn't understand \"bang\""});  // from b
    }
    EXPECT_EQ(la, "(int),4 bang");
    // b has only the class's int calls, 4 from the outlet and 6 from the direct message, and
    // nothing from the bang.
    EXPECT_EQ(lb, "int:4 int:6");
    object_free(s);
    object_free(a);
    object_free(b);
}

} // namespace
