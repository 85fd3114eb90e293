// The expression language: compile errors with their exact texts and posting object,
// the node order the parser produces, and the value of every operator and function.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "objects/expr_impl.h"
#include "tests/objects/expr_support.h"
#include "tests/support/counting_object.h"

using namespace kel::expr;
using keltest::ExprTest;
using keltest::PostCapture;

// Counts C++ allocations so that evaluation can be shown to make none.
static std::atomic<long> g_news{0};
// Counts the call, then takes memory from malloc. A request for 0 bytes asks for 1, because
// operator new must not return null while malloc(0) may.
void* operator new(size_t n) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Every form that the replaced delete may free must come from malloc too.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    g_news.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// One out-of-line release: inlined, the compiler would pair free with the
// built-in operator new it assumes and warn of a mismatch that is not there.
[[gnu::noinline]] static void release(void* p) noexcept { std::free(p); }
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

// Spells a node list as one line, up to the K_END node; a null list gives "". Floats carry an "f"
// and integers no prefix, so the literal 1. shows as "f1" and 1 as "1".
std::string node_text(const Node* n) {
    std::string out;
    char buf[64];
    for (; n && n->type != K_END; ++n) {
        if (!out.empty()) out += ' ';
        switch (n->type) {
            case K_INT: snprintf(buf, sizeof buf, "%lld", (long long)n->w.l); break;
            case K_FLOAT: snprintf(buf, sizeof buf, "f%g", n->w.f); break;
            case K_OP: {
                // Indexed by operator number, so the order must follow the numbering in the nodes:
                // 17 is "+", 21 the unary minus and 27 "(".
                static const char* t[] = {"?",  ";",  ",", "||", "&&", "|", "^", "&", "!=", "==", ">=", ">", "<=", "<",
                                          ">>", "<<", "-", "+",  "%",  "/", "*", "u-", "~", "!", "]", "[", ")", "("};
                // The operator number is in the low 16 bits of the word. A number above 27 prints
                // "?" instead of reading past the table.
                long num = n->w.l & 0xffff;
                snprintf(buf, sizeof buf, "%s", num <= 27 ? t[num] : "?");
                break;
            }
            case K_FUNC: snprintf(buf, sizeof buf, "%s", n->w.fn->name); break;
            case K_TABLE: snprintf(buf, sizeof buf, "%s[", n->w.s->s_name); break;
            case K_SYM: snprintf(buf, sizeof buf, "\"%s\"", n->w.s->s_name); break;
            // Slots are stored from 0 and printed from 1, as in the expression text.
            case K_QSYMIN: snprintf(buf, sizeof buf, "\"$s%ld\"", (long)n->w.l + 1); break;
            case K_IN_I: snprintf(buf, sizeof buf, "$i%ld", (long)n->w.l + 1); break;
            case K_IN_F: snprintf(buf, sizeof buf, "$f%ld", (long)n->w.l + 1); break;
            case K_IN_S: snprintf(buf, sizeof buf, "$s%ld[", (long)n->w.l + 1); break;
            case K_IN_SIG: snprintf(buf, sizeof buf, "$~%ld", (long)n->w.l + 1); break;
            default: snprintf(buf, sizeof buf, "?%ld", n->type); break;
        }
        out += buf;
    }
    return out;
}

// Puts the kind before the value, so that a test can tell integer 1 ("i1") from float 1 ("f1"). %g
// keeps six significant digits, which is why pow(2, 0.5) reads f1.41421.
std::string value_text(const Value& v) {
    char buf[64];
    if (v.type == K_INT) snprintf(buf, sizeof buf, "i%lld", (long long)v.w.l);
    else if (v.type == K_FLOAT) snprintf(buf, sizeof buf, "f%g", v.w.f);
    else if (v.type == K_SYM) snprintf(buf, sizeof buf, "s:%s", v.w.s ? v.w.s->s_name : "");
    else snprintf(buf, sizeof buf, "kind%ld", v.type);
    return buf;
}

// A stand-in owner whose address identifies the posting object.
t_object* owner() {
    // Created on the first call and kept, so the address to compare with is the same in each test.
    static t_object* o = reinterpret_cast<t_object*>(keltest::counting_new(9102));
    return o;
}

struct Outcome {
    bool ok;
    std::string result;   // nodes after compiling, or the value after evaluating
    std::vector<keltest::PostedLine> posts;
};

// Compiles without evaluating. Node text and posts are copied into the Outcome before the nodes
// are freed. On failure ex_new must leave the node pointer null, and the result is then "".
// slots_out is filled after a failure too.
Outcome compile(const char* text, Slot* slots_out = nullptr) {
    PostCapture cap;
    Slot slots[9] = {};
    Node* nodes = nullptr;
    int err = ex_new(owner(), text, slots, &nodes);
    Outcome o{err == 0, node_text(nodes), cap.lines()};
    if (err) { EXPECT_EQ(nodes, nullptr) << text; }
    if (slots_out) std::memcpy(slots_out, slots, sizeof slots);
    free_nodes(nodes);
    return o;
}

// Compiles and evaluates once. In preset, a nonzero type just marks an entry as given: its word is
// copied, while the slot keeps the kind that the compiler recorded. The word must therefore suit
// the kind used in the text. "compile failed" and "failed" tell the two failures apart.
Outcome evaluate(const char* text, const Slot* preset = nullptr) {
    PostCapture cap;
    Slot slots[9] = {};
    Node* nodes = nullptr;
    if (ex_new(owner(), text, slots, &nodes)) return {false, "compile failed", cap.lines()};
    for (int k = 0; preset && k < 9; ++k)
        if (preset[k].type) slots[k].w = preset[k].w;
    Value r{};
    EvalCtx c{owner(), slots};
    bool ok = ex_eval(c, nodes, &r) != nullptr;
    free_nodes(nodes);
    return {ok, ok ? value_text(r) : "failed", cap.lines()};
}

std::vector<std::string> texts(const Outcome& o) {
    std::vector<std::string> t;
    for (auto& l : o.posts) t.push_back(l.text);
    return t;
}

} // namespace

// An operator stands before its operands, so the nesting shows: "10 - 4 - 3" gives "- - 10 4 3",
// which is (10 - 4) - 3, and "1 << 2 + 3" gives "<< 1 + 2 3" because + binds tighter. A literal
// too large for 64 bits wraps: 12345678901234567890 less 2^64 is -6101065172474983726.
TEST_F(ExprTest, ParserWritesPrefixNodesByPrecedence) {
    struct Case {
        const char* text;
        const char* nodes;
    } cases[] = {
        {"$i1 + $i2 * 3", "+ $i1 * $i2 3"},
        {"10 - 4 - 3", "- - 10 4 3"},
        {"2 * -3", "* 2 u- 3"},
        {"(2) - 3", "- 2 3"},
        {"-(-1)", "u- u- 1"},
        {"$i1 & $i2 == $i3", "& $i1 == $i2 $i3"},
        {"$i1 || $i2 && $i3 | 4 ^ 5", "|| $i1 && $i2 | $i3 ^ 4 5"},
        {"1 << 2 + 3", "<< 1 + 2 3"},
        {"8 / 4 / 2 % 3", "% / / 8 4 2 3"},
        {"0x1F", "31"},
        {"0XfF", "255"},
        {"1.", "f1"},
        {".", "f0"},
        {".25", "f0.25"},
        {"12345678901234567890", "-6101065172474983726"},
        {"$i0x2", "$i2"},
        {"$I3 + $F4", "+ $i3 $f4"},
        {"store(\"t\", 5, 7)", "store \"t\" 5 7"},
        {"size(\"$s2\")", "size \"$s2\""},
        {"t[$i1 + 1]", "t[ + $i1 1"},
        {"$s2[0]", "$s2[ 0"},
        {"min(1, -2)", "min 1 u- 2"},
        {"!$i1 ~ 2", "~ ! $i1 2"},
        {"1 ) 2", ") 1 2"},
        {"$~1", "$~1"},
        {"a_b#9[1]", "a_b#9[ 1"},
        {"\t1 +\t2", "+ 1 2"},
    };
    for (auto& c : cases) {
        Outcome o = compile(c.text);
        EXPECT_TRUE(o.ok) << c.text << ": " << (o.posts.empty() ? "" : o.posts[0].text);
        EXPECT_EQ(o.result, c.nodes) << c.text;
    }
}

// A slot gets the kind with which the text uses it, and an unused one stays 0. The quoted "$s5"
// marks its slot as K_IN_S, although its node has the separate kind K_QSYMIN.
TEST_F(ExprTest, LexerRecordsOneKindPerInlet) {
    Slot s[9];
    ASSERT_TRUE(compile("$i1 + $f3 + size(\"$s5\") + $~9", s).ok);
    long want[9] = {K_IN_I, 0, K_IN_F, 0, K_IN_S, 0, 0, 0, K_IN_SIG};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(s[k].type, want[k]) << "slot " << k;
}

// Some texts fail later than they seem to: "12x" reads 12 as a number and then stops at x, and "1
// )" lacks a right operand because a stray ")" is parsed as a binary operator. "- -1" is refused
// although "-(-1)" compiles, since one unary operator cannot directly follow another.
TEST_F(ExprTest, CompileErrorsPostExactTexts) {
    struct Case {
        const char* text;
        const char* message;
        bool on_owner;   // false: posted without an object
    } cases[] = {
        {"$i1 + $f1", "inlets can only have one type: $f1", true},
        {"$i0", "inlet out of range: $i0", true},
        {"1 + $f10", "inlet out of range: $f10", true},
        {"$x1", "syntax error $x1", true},
        {"$i", "syntax error $i", true},
        {"$i1.5", "syntax error $i1.5", true},
        {"1 + @", "syntax error @", true},
        {"1 = 2", " =", true},
        {"1 ; 2", "expr: ';' not implemented\n", true},
        {"1e3", "expr: syntax error 1e3", false},
        {"2 * 1.5.2", "expr: syntax error 1.5.2", false},
        {"0x1.5", "expr: syntax error 0x1.5", false},
        {"12x", "bad string \"x\"", true},
        {"foo", "bad string \"foo\"", true},
        {"min(1)", "function \"min\" needs 2 arguments", true},
        {"store(\"t\", 1)", "function \"store\" needs 3 arguments", true},
        {"sin(1, 2)", "function \"sin\" needs 1 arguments", true},
        {"foo(1)", "function foo not found", true},
        {"Min(1, 2)", "function Min not found", true},
        {"sin()", "missing argument", true},
        {"$s1", "tables need left bracket", true},
        {"$s1 + 1", "tables need left bracket", true},
        {"\"abc\" + 1", "symbols allowed for functions only", true},
        {"t[\"x\"]", "symbols allowed for functions only", true},
        {"\"\"", "empty symbol: \"\"", true},
        {"\"", "empty symbol: \"", true},
        {"\"1\"", "bad symbol name: \"1\"", true},
        {"\"abc", "missing '\"'", true},
        {"(1 + 2", "open parenthesis not matched", true},
        {"t[1", "open bracket not matched", true},
        {"(1 + 2]", "parenthesis or brackets not matched", true},
        {"()", "empty \"()\"", true},
        {"t[]", "empty \"[]\"", true},
        {"1 2", "missing operation", true},
        {"1 +", "missing operand", true},
        {"+ 1", "not a uniary operator", true},
        {"- -1", "missing operand", true},
        {"!!1", "missing operand", true},
        {"1 )", "missing operand", true},
        {"1, 2", "illegal comma", true},
        {"min(, 2)", "illegal comma", true},
        {"min(1, (2, 3))", "illegal comma", true},
    };
    for (auto& c : cases) {
        Outcome o = compile(c.text);
        EXPECT_FALSE(o.ok) << c.text;
        ASSERT_FALSE(o.posts.empty()) << c.text;
        const auto& first = o.posts[0];
        EXPECT_EQ(first.text, c.message) << c.text;
        EXPECT_EQ(first.kind, POST_KIND_ERROR) << c.text;
        EXPECT_EQ(first.object, c.on_owner ? owner() : nullptr) << c.text;
        // Compilation stops at the first error: no second error line.
        long errors = 0;
        // Lines that list tokens may follow the error, but they have another kind and are not
        // counted.
        for (auto& l : o.posts) errors += l.kind == POST_KIND_ERROR;
        EXPECT_EQ(errors, 1) << c.text;
    }
}

// After the error come the tokens, one to a line, and then an empty line. Floats show six
// decimals, and "[" has no trailing space. For the second text the list holds just the "b" at the
// end, not the call before it.
TEST_F(ExprTest, ParseErrorsDumpTheTokens) {
    Outcome o = compile("1 2.5 $i1 t[0]");
    ASSERT_FALSE(o.ok);
    std::vector<std::string> want = {"missing operation", "1 ", "2.500000 ", "$i1 ", "t ", "[", "0 ", "] ", ""};
    EXPECT_EQ(texts(o), want);
    Outcome q = compile("min(\"a\", 1) \"b\"");
    ASSERT_FALSE(q.ok);
    std::vector<std::string> want2 = {"symbols allowed for functions only", "\"b\" ", ""};
    EXPECT_EQ(texts(q), want2);
}

TEST_F(ExprTest, NullTextFails) {
    Slot s[9] = {};
    // Starts out non-null, so the check below proves that ex_new itself writes the null.
    Node* n = reinterpret_cast<Node*>(1);
    EXPECT_EQ(ex_new(owner(), nullptr, s, &n), 1);
    EXPECT_EQ(n, nullptr);
}

// For arithmetic and comparisons, one float operand makes the result a float: 7 / 2 is 3, 7 / 2.
// is 3.5 and 3 > 2. is float 1. The %, bitwise and logical operators truncate first, so 7 % 2.5 is
// 7 % 2 = 1 and 0.5 && 1 is 0. "!" tests the untruncated value, so !0.5 is 0.
TEST_F(ExprTest, OperatorsByOperandKinds) {
    struct Case {
        const char* text;
        // Integer results wrap at 64 bits: 4611686018427387904 is 2^62, and 4 times that is 2^64,
        // which leaves 0. A shift uses the low six bits of its count, so 1 << 65 equals 1 << 1 =
        // 2.
        const char* value;
        // A zero divisor makes / return the dividend and % return 0. 5 % 0.5 counts as such,
        // because 0.5 truncates to 0. The float dividend in 1. / 0 is the silent case. && and ||
        // evaluate both sides, so 0 && 1 / 0 still posts.
        const char* message;   // "" when nothing may be posted
    } cases[] = {
        {"10 - 4 - 3", "i3", ""},
        {"2 * -3", "i-6", ""},
        {"(2) - 3", "i-1", ""},
        {"-(-1)", "i1", ""},
        {"7 / 2", "i3", ""},
        {"-7 / 2", "i-3", ""},
        {"7 / 2.", "f3.5", ""},
        {"7 % 2.5", "i1", ""},
        {"-7 % 2", "i-1", ""},
        {"7 % -2", "i1", ""},
        {"1 / 0", "i1", "divide by zero detected"},
        {"1 / 0.", "f1", "divide by zero detected"},
        {"1. / 0", "f1", ""},
        {"2.5 / 0.", "f2.5", ""},
        {"5 % 0.5", "i0", "divide by zero detected"},
        {"5 % 0", "i0", "divide by zero detected"},
        {"5.5 % 0", "i0", "divide by zero detected"},
        {"3 > 2", "i1", ""},
        {"3 > 2.", "f1", ""},
        {"2 >= 2", "i1", ""},
        {"1 <= 0", "i0", ""},
        {"1 < 1.5", "f1", ""},
        {"2 == 2.", "f1", ""},
        {"2 != 2", "i0", ""},
        {"sqrt(-1) != sqrt(-1)", "f1", ""},
        {"sqrt(-1) == sqrt(-1)", "f0", ""},
        {"sqrt(-1) < 1", "f0", ""},
        {"0.5 && 1", "i0", ""},
        {"0.5 || 0", "i0", ""},
        {"2 && 1.5", "i1", ""},
        {"0 || -3", "i1", ""},
        {"6 & 3", "i2", ""},
        {"6 | 3", "i7", ""},
        {"6 ^ 3", "i5", ""},
        {"6.9 & 3.9", "i2", ""},
        {"-(3)", "i-3", ""},
        {"-(2.5)", "f-2.5", ""},
        {"!0.0", "i1", ""},
        {"!2", "i0", ""},
        {"!0.5", "i0", ""},
        {"~2.7", "i-3", ""},
        {"~0", "i-1", ""},
        {"1 << 65", "i2", ""},
        {"1 << 63", "i-9223372036854775808", ""},
        {"-8 >> 1", "i-4", ""},
        {"-1 >> 64", "i-1", ""},
        {"9223372036854775807 + 1", "i-9223372036854775808", ""},
        {"-9223372036854775807 - 2", "i9223372036854775807", ""},
        {"4611686018427387904 * 4", "i0", ""},
        {"(-9223372036854775807 - 1) / -1", "i-9223372036854775808", ""},
        {"(-9223372036854775807 - 1) % -1", "i0", ""},
        {"-(-9223372036854775807 - 1)", "i-9223372036854775808", ""},
        {"1 + 2.5", "f3.5", ""},
        {"0 && 1 / 0", "i0", "divide by zero detected"},
        {"1 || 3 % 0", "i1", "divide by zero detected"},
        {"1e300 * 1", "compile failed", ""},
    };
    for (auto& c : cases) {
        Outcome o = evaluate(c.text);
        EXPECT_EQ(o.result, c.value) << c.text;
        // A literal with an exponent is refused by the compiler with a post that has no object, so
        // the checks below do not apply to it.
        if (std::strcmp(c.value, "compile failed") == 0) continue;
        std::vector<std::string> want;
        if (*c.message) want.push_back(c.message);
        EXPECT_EQ(texts(o), want) << c.text;
        for (auto& l : o.posts) EXPECT_EQ(l.object, owner()) << c.text;
    }
}

TEST_F(ExprTest, HugeFloatsTruncateWithoutOverflow) {
    // Truncation saturates instead of overflowing: a very large float gives the largest integer.
    EXPECT_EQ(evaluate("int(1000000000000000000000.)").result, "i9223372036854775807");
    EXPECT_EQ(evaluate("int(-1000000000000000000000.)").result, "i-9223372036854775808");
    EXPECT_EQ(evaluate("int(sqrt(-1))").result, "i0");
    // The left side saturates to 9223372036854775807, which is odd, so the lowest bit is 1.
    EXPECT_EQ(evaluate("1000000000000000000000. & 1").result, "i1");
}

// A failed operand has type 0, and the operator above it adds its own post before it fails too.
// For "1 || nosuch[0] == 2" the lines arrive from the inside out: the lookup, the left side of ==,
// then the right side of ||. The text is compared whole, with the number in parentheses.
TEST_F(ExprTest, FailedOperandsAreReportedByEachOperator) {
    struct Case {
        const char* text;
        std::vector<std::string> posts;
    } cases[] = {
        {"nosuch[0]", {"no such table \"nosuch\""}},
        {"nosuch[0] + 1", {"no such table \"nosuch\"", "ex_eval(746): bad left type 0"}},
        {"1 - nosuch[0]", {"no such table \"nosuch\"", "ex_eval(748): bad right type 0"}},
        {"2 * nosuch[0]", {"no such table \"nosuch\"", "ex_eval(632): bad right type 0"}},
        {"1 / nosuch[0]", {"no such table \"nosuch\"", "ex_eval(656): bad right type 0"}},
        {"1. / nosuch[0]", {"no such table \"nosuch\"", "ex_eval(676): bad right type 0"}},
        {"nosuch[0] / 1", {"no such table \"nosuch\"", "ex_eval(681): bad left type 0"}},
        {"1 % nosuch[0]", {"no such table \"nosuch\"", "ex_eval(709): bad right type 0"}},
        {"1. % nosuch[0]", {"no such table \"nosuch\"", "ex_eval(734): bad right type 0"}},
        {"nosuch[0] % 1", {"no such table \"nosuch\"", "ex_eval(739): bad left type 0"}},
        {"1 || nosuch[0] == 2", {"no such table \"nosuch\"", "ex_eval(762): bad left type 0",
                                 "ex_eval(774): bad right type 0"}},
        {"$~1 + 1", {"ex_eval: unexpected type 20", "ex_eval(746): bad left type 0"}},
    };
    for (auto& c : cases) {
        Outcome o = evaluate(c.text);
        EXPECT_FALSE(o.ok) << c.text;
        EXPECT_EQ(texts(o), c.posts) << c.text;
    }
    // This text compiles, with ")" as a binary operator; it is the evaluation that refuses it.
    Outcome stray = evaluate("1 ) 2");
    EXPECT_FALSE(stray.ok);
    ASSERT_EQ(stray.posts.size(), 1u);
    // rfind with position 0 can match just at the start, so this is a prefix check that leaves the
    // digits after "0x" open.
    EXPECT_EQ(stray.posts[0].text.rfind("ex_print: bad op 0x", 0), 0u) << stray.posts[0].text;
}

// pow of two integers is truncated to an integer, so pow(2, -1) = 0.5 becomes 0, while a float
// argument keeps the fraction. On a tie, min and max return the second argument with its kind:
// min(1, 1.) is f1 and min(1., 1) is i1. log is the natural logarithm, like ln.
TEST_F(ExprTest, Functions) {
    struct Case {
        const char* text;
        // fact wraps at 64 bits: 21! is 51090942171709440000, and less three times 2^64 it is
        // -4249290049419214848. From 66 on, a factorial holds at least 64 factors of two, so the
        // huge argument gives 0. fact(0) is 0 here, not 1.
        const char* value;
    } cases[] = {
        {"pow(2, 10)", "i1024"},
        {"pow(2, 0.5)", "f1.41421"},
        {"pow(2, -1)", "i0"},
        {"pow(2., 2)", "f4"},
        {"min(1, 1.)", "f1"},
        {"min(1., 1)", "i1"},
        {"min(3, 2)", "i2"},
        {"min(-1, 2.5)", "i-1"},
        {"max(2, 1.5)", "i2"},
        {"max(2, 2.)", "f2"},
        {"int(2.9)", "i2"},
        {"int(-2.9)", "i-2"},
        {"float(3)", "f3"},
        {"fact(5)", "i120"},
        {"fact(0)", "i0"},
        {"fact(2.9)", "i2"},
        {"fact(-3)", "i0"},
        {"fact(21)", "i-4249290049419214848"},
        {"fact(1000000000000)", "i0"},
        {"log(100)", "f4.60517"},
        {"ln(100)", "f4.60517"},
        {"log10(100)", "f2"},
        {"sqrt(16)", "f4"},
        {"exp(0)", "f1"},
        {"sin(0)", "f0"},
        {"cos(0)", "f1"},
        {"tan(0)", "f0"},
        {"asin(1)", "f1.5708"},
        {"acos(1)", "f0"},
        {"atan(1)", "f0.785398"},
        {"atan2(1, -1)", "f2.35619"},
        {"sinh(0)", "f0"},
        {"cosh(0)", "f1"},
        {"tanh(0)", "f0"},
        {"abs(-3)", "i3"},
        {"abs(-2.5)", "f2.5"},
        {"abs(-(-9223372036854775807 - 1))", "i-9223372036854775808"},
        {"round(2.5)", "f3"},
        {"round(-2.5)", "f-3"},
        {"round(2.4)", "f2"},
        {"ceil(2.1)", "f3"},
        {"floor(-2.1)", "f-3"},
        {"bitfill(3)", "i127"},
        {"bitfill(2)", "i0"},
        {"random(5, 5)", "i5"},
        {"sin(nosuch[0])", "failed"},
    };
    for (auto& c : cases) EXPECT_EQ(evaluate(c.text).result, c.value) << c.text;
    // -0.0 keeps its sign through abs.
    PostCapture cap;
    Slot s[9] = {};
    Node* n = nullptr;
    ASSERT_EQ(ex_new(owner(), "abs(-(0.))", s, &n), 0);
    Value r{};
    EvalCtx c{owner(), s};
    ASSERT_TRUE(ex_eval(c, n, &r));
    EXPECT_EQ(r.type, K_FLOAT);
    // 0.0 and -0.0 compare equal, so the sign has to be read with signbit.
    EXPECT_TRUE(std::signbit(r.w.f));
    free_nodes(n);
}

TEST_F(ExprTest, FunctionTableHasEveryName) {
    const char* names[] = {"min",  "max",  "int",  "float", "pow",  "sqrt", "exp", "log10", "ln",  "log",
                           "sin",  "cos",  "tan",  "asin",  "acos", "atan", "atan2", "sinh", "cosh", "tanh",
                           "fact", "random", "abs", "size", "sum", "Sum", "avg", "Avg", "store", "checksum",
                           "bitfill", "round", "ceil", "floor"};
    long i = 0;
    for (const Func* f = func_table(); f->name; ++f, ++i) {
        // Stops before names[34] is read if the table grows. A new function needs its name at the
        // same position in names, and both counts raised.
        ASSERT_LT(i, 34);
        EXPECT_STREQ(f->name, names[i]);
    }
    EXPECT_EQ(i, 34);
}

// The upper bound is exclusive, and 70000 is reduced to 70000 - 65536 = 4464. The draws are
// random, so a wrong range is likely to show in 300 rounds but not certain to.
TEST_F(ExprTest, RandomStaysInItsSixteenBitRange) {
    for (int i = 0; i < 300; ++i) {
        Outcome a = evaluate("random(0, 10)");
        ASSERT_EQ(a.result[0], 'i');
        long v = std::stol(a.result.substr(1));
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 10);
        Outcome b = evaluate("random(0, 70000)");
        long w = std::stol(b.result.substr(1));
        EXPECT_GE(w, 0);
        EXPECT_LT(w, 4464);   // 70000 as a 16-bit integer
    }
}

// In t, which holds three elements, index 4 wraps to 4 % 3 = 1 and gives 20. A fractional index
// blends two neighbours and truncates: t[1.25] is 20 + 0.25 * 10 = 22.5, given as 22. After the
// last element there is nothing to blend with, so t[2.5] is 30. Index -1 yields the table's
// symbol, and -2 counts back from the length: 3 - 2 = 1.
TEST_F(ExprTest, Tables) {
    t_object* t = keltest::table_new("t", {10, 20, 30});
    t_object* e = keltest::table_new("e", {});
    struct Case {
        const char* text;
        // The end of a Sum or Avg range is exclusive, and -1 there means the length: Sum("t", 1,
        // -1) is 20 + 30 = 50. Limits outside the table are clipped, so -5 to 99 adds the three
        // elements. An empty range gives 0, for Avg too.
        const char* value;
        // size and sum post when the argument is a number, but stay silent and give 0 for a symbol
        // without a table. Indexing is stricter: nosuch[1] posts and fails the evaluation.
        const char* message;
    } cases[] = {
        {"t[1]", "i20", ""},
        {"t[4]", "i20", ""},
        {"t[0.5]", "i15", ""},
        {"t[1.25]", "i22", ""},
        {"t[2.5]", "i30", ""},
        {"t[-1]", "s:t", ""},
        {"t[-2]", "i20", ""},
        {"size(t[-1])", "i3", ""},
        {"sum(\"t\")", "i60", ""},
        {"Sum(\"t\", 0, 2)", "i30", ""},
        {"Sum(\"t\", 1, -1)", "i50", ""},
        {"Sum(\"t\", -5, 99)", "i60", ""},
        {"Sum(\"t\", 2, 1)", "i0", ""},
        {"Avg(\"t\", 0, 2)", "i15", ""},
        {"Avg(\"t\", 1, 1)", "i0", ""},
        {"Avg(\"t\", 1, 99)", "i25", ""},
        {"avg(\"t\")", "i20", ""},
        {"size(\"nosuch\")", "i0", ""},
        {"sum(\"nosuch\")", "i0", ""},
        {"e[3]", "i0", ""},
        {"size(\"e\")", "i0", ""},
        {"avg(\"e\")", "i0", ""},
        {"store(\"e\", 0, 4)", "i4", ""},
        {"size(1)", "i0", "size: need a table name"},
        {"sum(2.5)", "i0", "sum: need a table name"},
        {"avg(1)", "i0", "avg: need a table name"},
        {"Sum(1, 0, 1)", "i0", "Sum: need a table name"},
        {"Avg(1, 0, 1)", "i0", "Avg: need a table name"},
        {"store(1, 0, 1)", "i0", "store: need a table name"},
        {"Sum(\"t\", 0.5, 2)", "i0", "Sum: boundries have to be int values"},
        {"Avg(\"t\", 0, 2.)", "i0", "Avg: boundries have to be int values"},
        {"store(\"t\", 1.5, 2)", "i0", "store: arguments have to be integer"},
        {"t[t[-1]]", "failed", "bad argument for table \"t\""},
        {"nosuch[1]", "failed", "no such table \"nosuch\""},
        {"checksum(1, 2, 3)", "i0", "checksum: no current object"},
    };
    for (auto& c : cases) {
        Outcome o = evaluate(c.text);
        EXPECT_EQ(o.result, c.value) << c.text;
        std::vector<std::string> want;
        if (*c.message) want.push_back(c.message);
        EXPECT_EQ(texts(o), want) << c.text;
    }
    // Indices outside the table land on its ends: 5 writes the last element and, below, -4 the
    // first. store returns the value written, and returns it even for "nosuch", where there is no
    // table.
    EXPECT_EQ(evaluate("store(\"t\", 5, 7)").result, "i7");
    EXPECT_EQ(keltest::table_contents(t), (std::vector<t_atom_long>{10, 20, 7}));
    EXPECT_EQ(evaluate("store(\"t\", -4, 1)").result, "i1");
    EXPECT_EQ(keltest::table_contents(t), (std::vector<t_atom_long>{1, 20, 7}));
    EXPECT_EQ(evaluate("store(\"nosuch\", 0, 9)").result, "i9");
    // Both operands run: the store on the right happens whatever the left gives.
    EXPECT_EQ(evaluate("0 && store(\"t\", 1, 99)").result, "i0");
    EXPECT_EQ(keltest::table_contents(t)[1], 99);
    keltest::table_free(e);
    keltest::table_free(t);
    EXPECT_EQ(evaluate("t[0]").result, "failed");
}

namespace {
// Writes one byte: for 3, 2 and 1 the sum is 300 + 2 + 1 = 303, and 303 - 256 = 47. The 1.5 in the
// test arrives as 1.
void checksum_method(t_object*, long a, long b, long c, unsigned char* out) { *out = (unsigned char)(a * 100 + b + c); }
} // namespace

TEST_F(ExprTest, ChecksumAsksTheBoundObject) {
    t_class* c = class_new("kelexprsx", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(c, (method)checksum_method, "checksum", A_CANT, 0);
    class_register(gensym("nobox"), c);
    auto* o = static_cast<t_object*>(object_alloc(c));
    gensym("__sxformat__")->s_thing = o;
    EXPECT_EQ(evaluate("checksum(3, 2, 1.5)").result, "i47");   // 303 in a byte
    // The table test expects "checksum: no current object", so the binding must not outlive this
    // test, nor the object freed next.
    gensym("__sxformat__")->s_thing = nullptr;
    object_free(o);
}

// Slot 1 holds integer 7 and slot 2 float 0.5, so the first text gives 7 * 2 + 0.5 = 14.5, and 7 /
// 2 stays an integer, 3.
TEST_F(ExprTest, SlotsAreReadByTheirKind) {
    Slot pre[9] = {};
    pre[0].type = K_IN_I;
    pre[0].w.l = 7;
    pre[1].type = K_IN_F;
    pre[1].w.f = 0.5;
    EXPECT_EQ(evaluate("$i1 * 2 + $f2", pre).result, "f14.5");
    EXPECT_EQ(evaluate("$i1 / 2", pre).result, "i3");
    pre[2].type = K_IN_S;
    // A symbol slot without a name holds null. Evaluation then fails and posts the inlet number
    // counted from 1.
    pre[2].w.s = nullptr;
    Outcome o = evaluate("$s3[0]", pre);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(texts(o), std::vector<std::string>{"no string for inlet 3"});
}

// The count covers C++ allocations in the whole process, not direct calls to malloc. The texts
// take in arithmetic, function calls, table reads and a store.
TEST_F(ExprTest, EvaluationAllocatesNothing) {
    t_object* t = keltest::table_new("t", {10, 20, 30});
    const char* texts_[] = {"$i1 * 2 + $f2", "pow($i1, 2) + t[$f2] + size(t[-1])", "min($i1, $f2) && !(3 >> 1)",
                            "store(\"t\", $i1, 4) + Sum(\"t\", 0, -1)"};
    for (const char* text : texts_) {
        Slot s[9] = {};
        Node* n = nullptr;
        ASSERT_EQ(ex_new(owner(), text, s, &n), 0) << text;
        s[0].w.l = 3;
        s[1].w.f = 1.5;
        EvalCtx c{owner(), s};
        Value r{};
        // Read after ex_new, so that the compiler's allocations stay out of the difference. The
        // assertion in the loop is counted too and must not allocate when it passes.
        long before = g_news.load();
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(ex_eval(c, n, &r));
        EXPECT_EQ(g_news.load() - before, 0) << text;
        free_nodes(n);
    }
    keltest::table_free(t);
}

// Both threads use the compiler, the evaluator and the symbol table at once. They have their own
// objects and atoms; the failure counter is the one variable of the test that they share.
TEST_F(ExprTest, TwoThreadsCompileAndEvaluateAtOnce) {
    // Each thread compiles its own expressions and checks every result.
    auto work = [](int seed, std::atomic<long>* bad) {
        char text[128];
        for (int i = 0; i < 400; ++i) {
            // Seeds 1 and 2 give the ranges 1000 to 1399 and 2000 to 2399, so a constant that came
            // from the other thread would change the result.
            int a = seed * 1000 + i;
            snprintf(text, sizeof text, "($i1 + %d) * 2 - min($f2, %d.5) + (%d > 3)", a, i, i);
            t_atom types[9];
            t_atom args[1];
            atom_setsym(args, gensym("$i1"));
            long ac = 1;
            t_object* x = expr_new(1, args, types);   // "$i1" alone, compiled by this thread
            if (!x || types[0].a_type != 1) ++*bad;
            if (x) object_free(x);
            long n = 0;
            t_atom* av = nullptr;
            atom_setparse(&n, &av, text);
            x = expr_new(n, av, types);
            sysmem_freeptr(av);
            if (!x) {
                ++*bad;
                continue;
            }
            t_atom in[2], out;
            atom_setlong(in, i);
            atom_setfloat(in + 1, (double)i);
            ac = 2;
            if (!expr_eval(x, ac, in, &out) || out.a_type != A_FLOAT) ++*bad;
            else {
                // For i = 5 and seed 1, (5 + 1005) * 2 = 2020, less min(5, 5.5) = 5, plus 1 for 5
                // > 3, gives 2016. Whole numbers of this size are exact in floating point, so !=
                // is enough.
                double want = (double)(i + a) * 2 - (double)i + (i > 3 ? 1 : 0);
                if (out.a_w.w_float != want) {
                    ADD_FAILURE() << text << " gave " << out.a_w.w_float << " not " << want;
                    ++*bad;
                }
            }
            object_free(x);
        }
    };
    std::atomic<long> bad{0};
    std::thread t1(work, 1, &bad), t2(work, 2, &bad);
    // Both joins must come before bad is read and goes out of scope, because the threads hold its
    // address.
    t1.join();
    t2.join();
    EXPECT_EQ(bad.load(), 0);
}
