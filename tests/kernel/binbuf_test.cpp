/*
 * Checks how message buffers and atom buffers turn text into atoms and back, substitute arguments,
 * and send their messages to objects. Text is parsed into a buffer, show spells the atoms with a
 * mark for each type, and the written form is compared as well. For evaluation, receivers from
 * make_rec are reached by a name bound in the symbol table or passed as the target, and they
 * append what they get to a vector owned by the test. Their class and the symbol table outlive a
 * single test, so bound names must be cleared before their objects are freed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_text.h"
#include "tests/support/atom_text.h"
#include "tests/support/post_capture.h"

namespace {

using keltest::parse_atoms;

// Atoms as short text: type-marked so that a change of type shows.
std::string show(long ac, const t_atom* av) {
    std::string out;
    char buf[64];
    for (long i = 0; i < ac; ++i) {
        if (i) out += ' ';
        const t_atom& a = av[i];
        switch (a.a_type) {
        case A_LONG: std::snprintf(buf, sizeof buf, "%lld", a.a_w.w_long); out += buf; break;
        // Nine significant digits tell any two single-precision values apart, and the trailing "f"
        // keeps 3 as a float distinct from 3 as an integer.
        case A_FLOAT: std::snprintf(buf, sizeof buf, "%.9gf", a.a_w.w_float); out += buf; break;
        case A_SYM: out += std::string("'") + a.a_w.w_sym->s_name + "'"; break;
        case A_SEMI: out += ";"; break;
        case A_COMMA: out += ","; break;
        case A_DOLLAR: std::snprintf(buf, sizeof buf, "$%lld", a.a_w.w_long); out += buf; break;
        case A_DOLLSYM: out += std::string("$'") + a.a_w.w_sym->s_name + "'"; break;
        case A_OBJ: out += "obj"; break;
        // An unknown type gets a mark of its own instead of being dropped, so the number of atoms
        // still shows.
        default: out += "?"; break;
        }
    }
    return out;
}

std::string show(t_binbuf* b) { return show(b->b_count, b->b_atoms); }

// Replaces whatever b held, which lets the table tests reuse one buffer for all rows. The call
// gets the address of a local pointer, so the string's own pointer cannot be moved. A failed
// ASSERT here leaves only this helper, and the calling test goes on.
void set_text(t_binbuf* b, const std::string& text) {
    char* p = const_cast<char*>(text.c_str());
    ASSERT_EQ(binbuf_text(b, &p, (long)text.size()), 0);
}

// Starts from an empty handle that binbuf_totext fills. The string is built from the reported
// size, not from a terminator, and *h is read only after the call because resizing may move the
// block.
std::string to_text(t_binbuf* b) {
    t_handle h = sysmem_newhandle(0);
    long size = -1;
    EXPECT_EQ(binbuf_totext(b, h, &size), 0);
    std::string s(*h, (size_t)size);
    sysmem_freehandle(h);
    return s;
}

// A named receiver that records every message it gets as "selector args".
struct t_rec {
    t_object ob;
    // Borrowed from the test. Several receivers may share one vector, and then it keeps the order
    // across them.
    std::vector<std::string>* got;
};
t_class* s_rec = nullptr;
// The class has no other message method, so numbers and lists arrive here too, under the selectors
// "int", "float" and "list". An integer 3 is thus recorded as "int 3".
void* rec_anything(t_rec* x, t_symbol* s, long ac, t_atom* av) {
    std::string line = s->s_name;
    if (ac) line += " " + show(ac, av);
    x->got->push_back(line);
    return nullptr;
}
// Makes the class on first use and binds the object by writing straight to the symbol's s_thing.
// Nothing here undoes that binding: a test that passes a name must set s_thing back to null before
// it frees the receiver.
t_rec* make_rec(std::vector<std::string>* got, const char* name = nullptr) {
    if (!s_rec) {
        s_rec = class_new("binbuftest_rec", (method)nullptr, (method)nullptr, (long)sizeof(t_rec), (method)nullptr, 0);
        class_addmethod(s_rec, (method)rec_anything, "anything", A_GIMME, 0);
        class_register(gensym("nobox"), s_rec);
    }
    auto* r = static_cast<t_rec*>(object_alloc(s_rec));
    r->got = got;
    if (name) gensym(name)->s_thing = r;
    return r;
}

class Binbuf : public ::testing::Test {
protected:
    // The kernel has to be initialised before SetUp makes the first buffer.
    static void SetUpTestSuite() { obex_init(); }
    // Each test gets an empty buffer that TearDown frees, so a test must not free b itself.
    void SetUp() override { b = binbuf_new(); }
    void TearDown() override { object_free(b); }
    t_binbuf* b = nullptr;
};

TEST_F(Binbuf, TextRoundTrips) {
    // The written form need not equal the input. A semicolon is written with a line break after
    // it, and "#1" becomes "$1". A word with a space gets quotes, one with a semicolon gets a
    // backslash, and 3 as a float keeps its point so that it does not come back as an integer.
    struct Case {
        const char* in;
        const char* atoms;
        const char* out;   // written form; reading it gives the same atoms
    } cases[] = {
        {"foo 1 2.5 bar;", "'foo' 1 2.5f 'bar' ;", "foo 1 2.5 bar ;\n"},
        {"a, b; c", "'a' , 'b' ; 'c'", "a , b ;\nc"},
        {"a;b,c", "'a' ; 'b' , 'c'", "a ;\nb , c"},
        {"\"hello world\" x", "'hello world' 'x'", "\"hello world\" x"},
        {"a\\ b", "'a b'", "\"a b\""},
        {"\\; \\,", "';' ','", "\\; \\,"},
        {"\"a;b\"", "'a;b'", "a\\;b"},
        {"\"q\\\"uote\"", "'q\"uote'", "q\\\"uote"},
        {"\"\"", "''", "\"\""},
        {"3. -0.5 1e+20 0.000001", "3f -0.5f 1e+20f 1e-06f", "3. -0.5 1e+20 1e-06"},
        {"-7 12abc - +", "-7 '12abc' '-' '+'", "-7 12abc - +"},
        {"$1 $2-x foo$1", "$1 $'$2-x' $'foo$1'", "$1 $2-x foo$1"},
        {"#1 #2-y", "$1 $'$2-y'", "$1 $2-y"},
        {"\\$1 \\#1 a\\#2b \"#3 x\"", "'$1' '#1' 'a#2b' '#3 x'", "\\$1 \\#1 a\\#2b \"#3 x\""},
        {"#N vpatcher 10 20", "'#N' 'vpatcher' 10 20", "#N vpatcher 10 20"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        set_text(b, c.in);
        EXPECT_EQ(show(b), c.atoms);
        std::string text = to_text(b);
        EXPECT_EQ(text, c.out);
        // The written text goes into a second buffer, so the comparison cannot be met by atoms
        // left over from the first parse.
        t_binbuf* again = binbuf_new();
        set_text(again, text);
        EXPECT_EQ(show(again), c.atoms);
        object_free(again);
    }
}

// The old atom reader (old message text has no quoting) is switched for the parses that follow;
// the switch answers what it was, so callers can put it back.
TEST_F(Binbuf, OldAtomReaderTakesQuotesAsOrdinary) {
    // In the first row the quote is never closed, so the current reader takes the rest of the
    // text, semicolons included, as one symbol. To the old reader the quote is a plain character
    // of the word "hi", and both semicolons end messages. Backslashes work the same in both.
    struct Case {
        const char* in;
        const char* current;
        const char* old;
    } cases[] = {
        {"say \"hi; next 1;", "'say' 'hi; next 1;'", "'say' '\"hi' ; 'next' 1 ;"},
        {"\"a b\" c", "'a b' 'c'", "'\"a' 'b\"' 'c'"},
        {"x\\ y \\; $1", "'x y' ';' $1", "'x y' ';' $1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(cmdlex_setoldreadatom(1), 0);
        set_text(b, c.in);
        EXPECT_EQ(show(b), c.old);
        // This check also puts the switch back. It has to run in every row, or later parses would
        // still use the old reader.
        EXPECT_EQ(cmdlex_setoldreadatom(0), 1);
        set_text(b, c.in);
        EXPECT_EQ(show(b), c.current);
    }
}

TEST_F(Binbuf, ObjectsAndUnknownAtomsInText) {
    t_atom a[2];
    atom_setobj(a, b);
    a[1].a_type = 99;
    a[1].a_w.w_long = 0;
    binbuf_insq(b, nullptr, 2, a);
    EXPECT_EQ(to_text(b), "(binbuf) ???");
}

TEST_F(Binbuf, SetAppendInsertProcessSymbols) {
    // Symbols as a message would carry them, before any processing.
    auto symbols = [](std::vector<const char*> texts) {
        std::vector<t_atom> v(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) atom_setsym(&v[i], gensym(texts[i]));
        return v;
    };
    auto v = symbols({"$1", ",", ";", "a\\b", "#1", "plain"});
    // With a null selector no semicolon is added at the end. The symbols for "$1", the comma and
    // the semicolon become atoms of their own types.
    ASSERT_EQ(binbuf_set(b, nullptr, (short)v.size(), v.data()), 0);
    EXPECT_EQ(show(b), "$1 , ; 'ab' '#1' 'plain'");   // set unescapes; "#" stays

    binbuf_clear(b);
    EXPECT_EQ(binbuf_countatoms(b), 0);
    auto w = symbols({"x", "$2", ";", "a\\b"});
    binbuf_append(b, nullptr, (short)w.size(), w.data());
    EXPECT_EQ(show(b), "'x' $2 ; 'a\\b'");   // append leaves backslashes

    binbuf_clear(b);
    auto m = parse_atoms("go #1 #2abc 3");
    // The selector argument is not stored: "go" appears once, from the array. Unlike set and
    // append, insert turns "#1" into "$1" and closes the message with a semicolon.
    binbuf_insert(b, gensym("go"), (short)m.size(), m.data());
    EXPECT_EQ(show(b), "'go' $1 $'$2abc' 3 ;");
    EXPECT_EQ(show((long)m.size(), m.data()), "'go' $1 $'$2abc' 3");   // rewritten in the caller's array
    // Inserting no atoms adds nothing, not even a semicolon, so the count stays at four atoms and
    // one semicolon.
    binbuf_insert(b, gensym("go"), 0, m.data());
    EXPECT_EQ(binbuf_countatoms(b), 5);

    binbuf_clear(b);
    auto q = symbols({"$1", ","});
    binbuf_insq(b, nullptr, (short)q.size(), q.data());
    EXPECT_EQ(show(b), "'$1' ','");   // as they are
}

// A binbuf's first atoms sit in its own block: growing past that room one atom at a time,
// or all at once, keeps every atom in order; so does a shorter set afterwards.
TEST_F(Binbuf, AtomsStayWholeAsTheBufferGrows) {
    for (long n : {1L, 2L, 3L, 5L, 17L}) {
        SCOPED_TRACE(n);
        std::vector<t_atom> v((size_t)n);
        std::string want;
        for (long i = 0; i < n; ++i) {
            // The values count up from 100, so a lost, doubled or misplaced atom changes the text.
            // For n = 3 it is "100 101 102".
            atom_setlong(&v[(size_t)i], 100 + i);
            want += (i ? " " : "") + std::to_string(100 + i);
        }
        t_binbuf* one = binbuf_new();
        for (long i = 0; i < n; ++i) binbuf_append(one, nullptr, 1, &v[(size_t)i]);
        EXPECT_EQ(show(one), want);
        t_binbuf* all = binbuf_new();
        ASSERT_EQ(binbuf_set(all, nullptr, (short)n, v.data()), 0);
        EXPECT_EQ(show(all), want);
        // The shorter set must also lower the count, or old atoms would still follow the first.
        ASSERT_EQ(binbuf_set(one, nullptr, 1, v.data()), 0);
        EXPECT_EQ(show(one), "100");
        object_free(one);
        object_free(all);
    }
}

TEST_F(Binbuf, LongMessagesAreCutWithAWarning) {
    std::vector<t_atom> big(4100);
    for (size_t i = 0; i < big.size(); ++i) atom_setlong(&big[i], (t_atom_long)i);
    keltest::PostCapture cap;
    binbuf_insert(b, gensym("x"), (short)big.size(), big.data());
    // Of the 4100 atoms the first 4096 are kept, at positions 0 to 4095, and the closing semicolon
    // takes position 4096. The cut therefore never costs the message its end.
    EXPECT_EQ(binbuf_countatoms(b), 4097);
    EXPECT_EQ(b->b_atoms[4095].a_w.w_long, 4095);
    EXPECT_EQ(b->b_atoms[4096].a_type, A_SEMI);
    EXPECT_EQ(cap.texts(POST_KIND_WARNING), (std::vector<std::string>{"message too long"}));
}

TEST_F(Binbuf, FormattedInsert) {
    // The integer is 2 to the power 32 plus 5, so keeping its low 32 bits leaves 5. The 0.1 is
    // passed as a double and stored in single precision, which shows as 0.100000001. The sixth
    // atom is a semicolon that no argument supplies.
    binbuf_vinsert(b, "ossfxl", b, gensym("a"), gensym("b"), 0.1, 0x100000005L);
    ASSERT_EQ(binbuf_countatoms(b), 6);
    // Compared by address, because show would print only "obj" for any object.
    EXPECT_EQ(b->b_atoms[0].a_w.w_obj, &b->b_ob);
    EXPECT_EQ(show(5, b->b_atoms + 1), "'a' 'b' 0.100000001f 5 ;");   // single precision; 32-bit
}

TEST_F(Binbuf, ReadingAtomByAtom) {
    // The six atoms are 7, x, a semicolon, 2147483648, -3 and a semicolon. A read that finds the
    // wrong kind of atom still steps past it: after "x" fails as a semicolon, the next call finds
    // the real one. In the same way -3 follows the number that is one too large for 32 bits.
    set_text(b, "7 x; 2147483648 -3;");
    long pos = 0, cursor = 0, n = 0;
    EXPECT_EQ(binbuf_getint32(b, &pos, &cursor, &n), 0);
    EXPECT_EQ(n, 7);
    EXPECT_NE(binbuf_getsemi(b, &pos, &cursor), 0);   // "x"
    EXPECT_EQ(binbuf_getsemi(b, &pos, &cursor), 0);
    EXPECT_NE(binbuf_getint32(b, &pos, &cursor, &n), 0);   // beyond 32 bits
    t_atom a;
    EXPECT_EQ(binbuf_getatom(b, &pos, &cursor, &a), 0);
    EXPECT_EQ(atom_getlong(&a), -3);
    EXPECT_EQ(binbuf_getatom(b, &pos, &cursor, &a), 0);
    EXPECT_EQ(a.a_type, A_SEMI);
    // At the end the call answers 1 and both positions stay at 6, the number of atoms.
    EXPECT_EQ(binbuf_getatom(b, &pos, &cursor, &a), 1);
    EXPECT_EQ(pos, 6);
    EXPECT_EQ(cursor, 6);
}

TEST_F(Binbuf, EvaluationReachesNamedReceiversAndTargets) {
    std::vector<std::string> r1, r2, tgt;
    t_rec* a = make_rec(&r1, "binbuftest_r1");
    t_rec* c = make_rec(&r2, "binbuftest_r2");
    // This receiver has no name, so messages reach it only when it is passed as the target.
    t_rec* t = make_rec(&tgt);
    // Without a target, the first word of each message names its receiver, and a comma starts
    // another message to the same one. With a target, the text up to the first semicolon goes to
    // it, and after that names count again: "1, 2; binbuftest_r1 $1" with 9 gives the target 1 and
    // 2, and the named receiver 9. An argument that was not given becomes 0 and posts an error,
    // while an unknown name posts an error and the next message still runs.
    struct Case {
        const char* text;
        const char* args;
        bool to_target;
        std::vector<std::string> r1, r2, target, errors;
    } cases[] = {
        {"binbuftest_r1 foo 1 2; binbuftest_r2 3; binbuftest_r1 bang", "", false,
         {"foo 1 2", "bang"}, {"int 3"}, {}, {}},
        {"binbuftest_r1 1 2, 3, go", "", false, {"list 1 2", "int 3", "go"}, {}, {}, {}},
        {"nosuch 1; binbuftest_r2 2.5", "", false, {}, {"float 2.5f"}, {}, {"nosuch: no such object"}},
        {"; binbuftest_r2 x", "", false, {}, {"x"}, {}, {}},
        {"set $1 $2; binbuftest_r2 $3", "a b 7", true, {}, {"int 7"}, {"set 'a' 'b'"}, {}},
        {"$1", "5", true, {}, {}, {"int 5"}, {}},
        {"$1 $2", "foo 3", true, {}, {}, {"foo 3"}, {}},
        {"pre$1 $2-post", "3 x", true, {}, {}, {"pre3 'x-post'"}, {}},
        {"1, 2; binbuftest_r1 $1", "9", true, {"int 9"}, {}, {"int 1", "int 2"}, {}},
        {"v $2", "1", true, {}, {}, {"v 0"}, {"$2: argument out of range"}},
        // More digits than a long holds: the number saturates, it never overflows.
        {"v x$99999999999999999999", "1", true, {}, {}, {"v 'x0'"}, {"$9223372036854775807: argument out of range"}},
        {"v $99999999999999999999", "1", true, {}, {}, {"v '0'"}, {"$9223372036854775807: argument out of range"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        r1.clear();
        r2.clear();
        tgt.clear();
        // The capture is made anew for each row, so an error posted in one row is not counted in
        // the next.
        keltest::PostCapture cap;
        set_text(b, k.text);
        auto args = parse_atoms(k.args);
        // An empty argument list is passed as a count of zero with a null pointer.
        binbuf_eval_dynamic(b, (short)args.size(), args.empty() ? nullptr : args.data(), k.to_target ? t : nullptr, 0);
        EXPECT_EQ(r1, k.r1);
        EXPECT_EQ(r2, k.r2);
        EXPECT_EQ(tgt, k.target);
        EXPECT_EQ(cap.texts(POST_KIND_ERROR), k.errors);
    }
    // binbuf_eval without arguments or target: what a file of messages does.
    r1.clear();
    set_text(b, "binbuftest_r1 open; binbuftest_r1 close");
    binbuf_eval(b, 0, nullptr, nullptr);
    EXPECT_EQ(r1, (std::vector<std::string>{"open", "close"}));
    // The names are cleared before the objects go, or the symbols would keep pointing at freed
    // memory.
    gensym("binbuftest_r1")->s_thing = nullptr;
    gensym("binbuftest_r2")->s_thing = nullptr;
    object_free(a);
    object_free(c);
    object_free(t);
}

TEST_F(Binbuf, EvaluationToAnOutletSendsItOut) {
    std::vector<std::string> got;
    // The owner shares the vector with the downstream object, so a message that wrongly reached
    // the owner would show as an extra entry.
    t_rec* owner = make_rec(&got);
    t_rec* downstream = make_rec(&got);
    void* out = outlet_new(owner, nullptr);
    ASSERT_EQ(outlet_add(out, downstream), 0);
    // The outlet takes the place of the target. Substitution comes first and decides the kind of
    // message: "$1" goes out as an int for 4 and as a float for 0.5. A comma makes two separate
    // sends, so "hello $1, 7" arrives as "hello 'w'" and "int 7".
    struct Case {
        const char* text;
        const char* args;
        std::vector<std::string> want;
    } cases[] = {
        {"$1", "4", {"int 4"}},
        {"$1", "0.5", {"float 0.5f"}},
        {"1 2 $1", "x", {"list 1 2 'x'"}},
        {"bang", "", {"bang"}},
        {"hello $1, 7", "w", {"hello 'w'", "int 7"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        got.clear();
        set_text(b, k.text);
        auto args = parse_atoms(k.args);
        binbuf_eval_dynamic(b, (short)args.size(), args.empty() ? nullptr : args.data(), out, 0);
        EXPECT_EQ(got, k.want);
    }
    object_free(owner);
    object_free(downstream);
}

TEST_F(Binbuf, AReceiverMayChangeTheBufferWhileItIsEvaluated) {
    std::vector<std::string> got;
    t_rec* r = make_rec(&got, "binbuftest_r3");
    set_text(b, "binbuftest_r3 a; binbuftest_r3 b; binbuftest_r3 c");
    // The receiver empties the buffer on its first message; the evaluation goes on from its copy.
    static t_binbuf* victim = nullptr;
    victim = b;
    // The unary plus turns the lambda into a function pointer, which can then be cast to method.
    // s_rec is already set, since make_rec has run above.
    class_addmethod(s_rec, (method) + [](t_rec* x, t_symbol* s, long ac, t_atom* av) -> void* {
        if (victim) {
            binbuf_clear(victim);
            // Refilling the buffer replaces its atoms while messages are still to come, so
            // evaluation that read from the buffer itself would miss "b" and "c".
            set_text(victim, std::string(4000, 'z'));
            // Cleared so that only the first message alters the buffer.
            victim = nullptr;
        }
        return rec_anything(x, s, ac, av);
    }, "anything", A_GIMME, 0);
    binbuf_eval(b, 0, nullptr, nullptr);
    // The class is shared by the other tests, so the usual method must be put back.
    class_addmethod(s_rec, (method)rec_anything, "anything", A_GIMME, 0);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
    gensym("binbuftest_r3")->s_thing = nullptr;
    object_free(r);
}

TEST_F(Binbuf, FilesRoundTrip) {
    // A writable array, because mkstemp replaces the X characters with the name it chose.
    char path[] = "/tmp/kel-binbuf-XXXXXX";
    int fd = ::mkstemp(path);
    // Only the name is needed. The descriptor is closed, and binbuf_write is given the path.
    ASSERT_GE(fd, 0);
    ::close(fd);
    set_text(b, "a 1 \"b c\"; d $1, 2.25;");
    ASSERT_EQ(binbuf_write(b, path, 0, 0), 0);
    t_binbuf* back = binbuf_new();
    ASSERT_EQ(binbuf_read(back, path, 0, 0), 0);
    // The atoms are compared, not the file's bytes, so spacing and line breaks may differ from the
    // text set above.
    EXPECT_EQ(show(back), show(b));
    object_free(back);
    ::unlink(path);

    keltest::PostCapture cap;
    std::string missing = std::string(path) + "-missing";
    EXPECT_NE(binbuf_read(b, missing.c_str(), 0, 0), 0);
    // Error 2 is the system's code for a file that does not exist.
    EXPECT_EQ(cap.texts(POST_KIND_ERROR), (std::vector<std::string>{missing + ": can't load, error 2"}));
    cap.clear();
    EXPECT_NE(binbuf_write(b, "/nonexistent-dir/x.txt", 0, 0), 0);
    ASSERT_EQ(cap.texts(POST_KIND_ERROR).size(), 1u);
    // Searching backwards from position 0 matches only at the start, so this tests a prefix and
    // leaves the error number open.
    EXPECT_EQ(cap.texts(POST_KIND_ERROR)[0].rfind("/nonexistent-dir/x.txt: error ", 0), 0u);
}

class Atombuf : public ::testing::Test {
protected:
    // Repeated for this suite because it can be run without the one above.
    static void SetUpTestSuite() { obex_init(); }
};

TEST_F(Atombuf, TextAndFlags) {
    // The object box flag turns "$1" into an argument atom but leaves "#1" a symbol. Without it
    // "$1" is a symbol too, and is written with a backslash so that it reads back as one. The misc
    // value reports whether a comma or semicolon atom is present. Unlike a message buffer's text,
    // a semicolon here is not followed by a line break.
    struct Case {
        const char* text;
        long flags;
        const char* atoms;
        long misc;
        const char* out;
    } cases[] = {
        {"metro 100 @active 1", 0, "'metro' 100 '@active' 1", 0, "metro 100 @active 1"},
        {"pack $1 #1", ATOMBUF_TEXT_OBJECTBOX, "'pack' $1 '#1'", 0, "pack $1 #1"},
        {"pack $1 #1", 0, "'pack' '$1' '#1'", 0, "pack \\$1 #1"},
        {"a, b", ATOMBUF_TEXT_OBJECTBOX, "'a' , 'b'", ATOMBUF_MISC_SEPARATORS, "a , b"},
        {"x; y", 0, "'x' ; 'y'", ATOMBUF_MISC_SEPARATORS, "x ; y"},
        {"", 0, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from null makes the call create the buffer, which the row then frees.
        t_atombuf* ab = nullptr;
        ASSERT_EQ(atombuf_text_flags(&ab, c.text, (long)std::strlen(c.text), c.flags), 0);
        ASSERT_NE(ab, nullptr);
        EXPECT_EQ(show(atombuf_count(ab), ab->a_argv), c.atoms);
        EXPECT_EQ(atombuf_misc(ab), c.misc);
        t_handle h = sysmem_newhandle(0);
        long len = -1;
        ASSERT_EQ(atombuf_totext(ab, h, &len), 0);
        EXPECT_EQ(std::string(*h, (size_t)len), c.out);
        sysmem_freehandle(h);
        atombuf_free(ab);
    }
}

TEST_F(Atombuf, CountFirstAndNext) {
    auto v = parse_atoms("a 2 c");
    // A negative count is taken as zero, so the buffer is empty although atoms were passed.
    t_atombuf* ab = atombuf_new(-5, v.data());
    EXPECT_EQ(atombuf_count(ab), 0);
    t_atom first;
    EXPECT_NE(atombuf_firstatom(ab, &first), 0);
    EXPECT_EQ(atombuf_next(ab, nullptr), nullptr);
    atombuf_free(ab);
    ab = atombuf_new((long)v.size(), v.data());
    ASSERT_EQ(atombuf_firstatom(ab, &first), 0);
    EXPECT_EQ(atom_getsym(&first), gensym("a"));
    std::vector<t_atom> walked;
    // A null position asks for the first atom, and each atom then leads to the next until null
    // marks the end.
    for (t_atom* a = atombuf_next(ab, nullptr); a; a = atombuf_next(ab, a)) walked.push_back(*a);
    EXPECT_EQ(show((long)walked.size(), walked.data()), "'a' 2 'c'");
    atombuf_free(ab);
}

TEST_F(Atombuf, ArgumentReplacement) {
    // The call answers 1 when it replaced something and 0 when it did not. With "$" the first
    // argument is number 1, but with "#" it is number 0: given "7 8 9", "#1 #2-x #0" becomes "8
    // 9-x 7". The flag decides about arguments that were not given: 1 puts in 0, and 0 leaves the
    // atom as it was.
    struct Case {
        const char* text;
        char marker;
        const char* args;
        long flag;
        long changed;
        const char* after;
    } cases[] = {
        {"pack $1 $2 x$1", '$', "5 foo", 1, 1, "'pack' 5 'foo' 'x5'"},
        {"pack $1 $3", '$', "5", 1, 1, "'pack' 5 0"},                 // beyond the arguments: 0
        {"pack $1 $3", '$', "5", 0, 1, "'pack' 5 $3"},                // or left as it was
        {"plain words", '$', "5", 1, 0, "'plain' 'words'"},
        {"#1 #2-x #0", '#', "7 8 9", 0, 1, "8 '9-x' 7"},              // "#0" is the first given
        // Numbers past a long's range saturate, so they name no argument.
        {"pack x$99999999999999999999 $99999999999999999999", '$', "5", 1, 1, "'pack' 'x0' 0"},
        {"#99999999999999999999 y#99999999999999999999", '#', "7", 0, 0, "'#99999999999999999999' 'y#99999999999999999999'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        t_atombuf* ab = nullptr;
        atombuf_text_flags(&ab, c.text, (long)std::strlen(c.text), ATOMBUF_TEXT_OBJECTBOX);
        auto args = parse_atoms(c.args);
        EXPECT_EQ(atombuf_replaceargs(ab, (long)args.size(), args.data(), c.marker, c.flag), c.changed);
        EXPECT_EQ(show(atombuf_count(ab), ab->a_argv), c.after);
        atombuf_free(ab);
    }
}

TEST_F(Atombuf, PoundArgumentsOfALoadedPatcher) {
    auto given = parse_atoms("10 twenty 30");
    long ac = 0;
    t_atom* av = nullptr;
    // Makes ten atoms: a serial number at position 0, then the given arguments from position 1
    // with zeros after them. Position n is therefore the value for "#n". The array is allocated by
    // the call and freed by the caller.
    argpad((long)given.size(), given.data(), &ac, &av);
    ASSERT_EQ(ac, 10);
    EXPECT_EQ(show(9, av + 1), "10 'twenty' 30 0 0 0 0 0 0");
    long serial = (long)atom_getlong(av);
    long ac2 = 0;
    t_atom* av2 = nullptr;
    argpad(0, nullptr, &ac2, &av2);
    EXPECT_GT((long)atom_getlong(av2), serial);   // a fresh serial each time
    sysmem_freeptr(av2);

    t_atombuf* ab = nullptr;
    const char* text = "send #0-out #1 #2";
    atombuf_text_flags(&ab, text, (long)std::strlen(text), ATOMBUF_TEXT_OBJECTBOX);
    EXPECT_EQ(atombuf_replacepoundargs(ab, ac, av), 1);
    // "#0" stands for the serial number, also inside a longer word, so "#0-out" becomes a symbol
    // that begins with that number.
    EXPECT_EQ(show(atombuf_count(ab), ab->a_argv), "'send' '" + std::to_string(serial) + "-out' 10 'twenty'");
    // A second pass answers 0, because no "#" arguments are left to replace.
    EXPECT_EQ(atombuf_replacepoundargs(ab, ac, av), 0);
    atombuf_free(ab);
    sysmem_freeptr(av);

    t_atom ten[10];
    // Fills the array with placeholders that stand for themselves: position 3 holds the symbol
    // "#3".
    crosshatch(ten);
    EXPECT_EQ(atom_getsym(ten + 3), gensym("#3"));
    EXPECT_EQ(ispound(ten + 3), 1);
    t_atom plain;
    // A "#" followed by a letter is an ordinary symbol, not an argument.
    atom_setsym(&plain, gensym("#x"));
    EXPECT_EQ(ispound(&plain), 0);
}

TEST_F(Atombuf, EvaluationToTheLeadingName) {
    std::vector<std::string> got;
    t_rec* r = make_rec(&got, "atombuftest_r");
    t_rec* direct = make_rec(&got);
    t_atombuf* ab = nullptr;
    const char* text = "atombuftest_r hello $1";
    // The dollar flag makes "$1" an argument atom, so that evaluation can put the 4 in its place.
    atombuf_text_flags(&ab, text, (long)std::strlen(text), ATOMBUF_TEXT_DOLLAR);
    t_atom arg;
    atom_setlong(&arg, 4);
    atombuf_eval(ab, 1, &arg, nullptr);
    atombuf_eval(ab, 1, &arg, direct);   // with a receiver the whole text is its message
    EXPECT_EQ(got, (std::vector<std::string>{"hello 4", "atombuftest_r 'hello' 4"}));
    atombuf_free(ab);
    keltest::PostCapture cap;
    // Set to null again because the old buffer has been freed and the next call must make a new
    // one.
    ab = nullptr;
    text = "atombuftest_gone 1";
    atombuf_text(&ab, text, (long)std::strlen(text));
    // With neither a receiver nor an object bound to the leading name, the message is dropped and
    // an error is posted.
    atombuf_eval(ab, 0, nullptr, nullptr);
    EXPECT_EQ(cap.texts(POST_KIND_ERROR), (std::vector<std::string>{"atombuftest_gone: no such object"}));
    atombuf_free(ab);
    gensym("atombuftest_r")->s_thing = nullptr;
    object_free(r);
    object_free(direct);
}

} // namespace
