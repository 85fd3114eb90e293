// Expression compiler: lexer, matcher of groups, precedence parser into a prefix
// node list. All state lives in a Compiler on the caller's stack.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "objects/expr_impl.h"

namespace kel::expr {
namespace {

// The member of w that counts depends on type: l for integers, operators and inlet indexes, f for
// floats, s for symbols and tables, fn for functions.
struct Tok {
    long type = K_END;
    Word w{};
    int pos = 0;     // offset of the token's first character
    int len = 0;     // names: length of the name
    int close = 0;   // groups: index of the closing token
};

// An operator's word holds its number in the low 16 bits and its precedence above them. A higher
// precedence binds tighter.
long op_num(const Tok& t) { return t.w.l & 0xffff; }
long op_prec(const Tok& t) { return t.w.l >> 16; }
bool is_op(const Tok& t, long num) { return t.type == K_OP && op_num(t) == num; }

// Indexed by operator number, so the order has to match the OP_ constants, with OP_LPAREN last.
// The dash appears twice, for subtraction and for negation.
const char* op_text(long num) {
    static const char* const texts[] = {"",  ";",  ",",  "||", "&&", "|", "^", "&", "!=", "==", ">=", ">", "<=", "<",
                                        ">>", "<<", "-",  "+",  "%",  "/", "*", "-", "~",  "!",  "]",  "[", ")",  "("};
    return num >= 0 && num <= OP_LPAREN ? texts[num] : nullptr;
}

// Works in three passes over one token list: ex_lex fills it, ex_match turns brackets into groups
// and names into functions or tables, and ex_parse emits the nodes. Each pass relies on the one
// before it. The text is borrowed and must outlive the compiler, because name tokens are just
// offsets into it.
struct Compiler {
    t_object* owner;
    const char* text;
    const char* p;    // read position of the lexer
    Slot* slots;
    std::vector<Tok> toks;
    std::vector<Node> out;

    // ---- lexer ----
    int op(Tok& t, long prec, long num, int len) {
        t.type = K_OP;
        t.w.l = opcode(prec, num);
        p += len;
        return 0;
    }

    static bool is_name_char(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '_';
    }
    static int hexval(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // A number literal at s; the position after it, or null after a posted error.
    const char* atoif(const char* s, Tok& t) {
        // Reads on until a character that cannot belong to a number. "0x1F" gives the integer 31,
        // "12" an integer and "1.5" a float. A second dot, a dot in a hex number or a letter from
        // a to f after decimal digits ends in the error below.
        const char* q = s;
        bool hex = q[0] == '0' && (q[1] == 'x' || q[1] == 'X');
        if (hex) q += 2;
        uint64_t acc = 0;
        bool dot = false;
        for (;; ++q) {
            char c = *q;
            int h = hexval(c);
            if (c == '.') {
                if (hex || dot) break;
                dot = true;
            } else if (h >= 0 && (hex || h < 10)) {
                acc = acc * (hex ? 16u : 10u) + (uint64_t)h;
            } else if (h >= 0) {
                break;   // a-f in a decimal literal
            } else {
                if (hex || !dot) {
                    t.type = K_INT;
                    t.w.l = (t_atom_long)acc;
                } else {
                    double d = 0.0;
                    // "." alone and "1." are floats too; the conversion ignores the locale.
                    auto r = std::from_chars(s, q, d, std::chars_format::fixed);
                    // Catches a literal the conversion does not accept as a whole: "." is padded
                    // to ".0", then to "0.0", and gives 0.
                    if (r.ec != std::errc() || r.ptr != q) {
                        std::string buf(s, q);
                        buf += '0';
                        if (buf[0] == '.') buf.insert(buf.begin(), '0');
                        d = 0.0;
                        std::from_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::fixed);
                    }
                    t.type = K_FLOAT;
                    t.w.f = d;
                }
                return q;
            }
        }
        error("expr: syntax error %s", s);
        return nullptr;
    }

    // Returns 1, the lexer's failure value, so a caller can post the error and leave in one
    // statement.
    int fail(const char* fmt, const char* arg) {
        object_error(owner, fmt, arg);
        return 1;
    }

    // Reads the token at p and moves p behind it. Returns 0, or 1 after an error has been posted.
    // At the end of the text it gives K_END and leaves p where it is.
    int getoken(Tok& t) {
        while (*p == ' ' || *p == '\t') ++p;
        t = Tok{};
        t.pos = (int)(p - text);
        char c = *p;
        switch (c) {
            case 0: t.type = K_END; return 0;
            case '(': return op(t, 14, OP_LPAREN, 1);
            case ')': return op(t, 14, OP_RPAREN, 1);
            case '[': return op(t, 14, OP_LBRACKET, 1);
            case ']': return op(t, 14, OP_RBRACKET, 1);
            case '*': return op(t, 12, OP_MUL, 1);
            case '/': return op(t, 12, OP_DIV, 1);
            case '%': return op(t, 12, OP_MOD, 1);
            case '+': return op(t, 11, OP_ADD, 1);
            // Every dash starts out as subtraction. ex_match, which can see the token before it,
            // turns it into a negation where needed.
            case '-': return op(t, 11, OP_SUB, 1);
            case ',': return op(t, 2, OP_COMMA, 1);
            case '^': return op(t, 6, OP_XOR, 1);
            case '~': return op(t, 13, OP_NOT, 1);
            // The two-character form is tested before the single character; otherwise "&&" would
            // come out as two "&" operators.
            case '&': return p[1] == '&' ? op(t, 4, OP_LAND, 2) : op(t, 7, OP_BAND, 1);
            case '|': return p[1] == '|' ? op(t, 3, OP_LOR, 2) : op(t, 5, OP_BOR, 1);
            case '!': return p[1] == '=' ? op(t, 8, OP_NE, 2) : op(t, 13, OP_LNOT, 1);
            case '<':
                if (p[1] == '=') return op(t, 9, OP_LE, 2);
                if (p[1] == '<') return op(t, 10, OP_SHL, 2);
                return op(t, 9, OP_LT, 1);
            case '>':
                if (p[1] == '=') return op(t, 9, OP_GE, 2);
                if (p[1] == '>') return op(t, 10, OP_SHR, 2);
                return op(t, 9, OP_GT, 1);
            case '=':
                if (p[1] == '=') return op(t, 8, OP_EQ, 2);
                object_error(owner, " =");
                return 1;
            case ';': object_error(owner, "expr: ';' not implemented\n"); return 1;
            case '$': return inlet(t);
            case '"': return quoted(t);
            default: break;
        }
        if ((c >= '0' && c <= '9') || c == '.') {
            const char* q = atoif(p, t);
            if (!q) return 1;
            p = q;
            return 0;
        }
        // A name may contain digits but not start with one, since a leading digit was taken as a
        // number above. Finding no name character at all means the character is unknown here.
        const char* q = p;
        while (is_name_char(*q)) ++q;
        if (q == p) return fail("syntax error %s", p);
        t.type = K_NAME;
        t.len = (int)(q - p);
        p = q;
        return 0;
    }

    // Reads "$", a type letter and an inlet number from 1 to 9, which is stored counting from 0:
    // "$f2" gives K_IN_F with index 1. The caller's slots array therefore needs nine entries.
    int inlet(Tok& t) {
        const char* start = p;
        long kind;
        switch (p[1]) {
            case 'i': case 'I': kind = K_IN_I; break;
            case 'f': case 'F': kind = K_IN_F; break;
            case 's': case 'S': kind = K_IN_S; break;
            case '~': kind = K_IN_SIG; break;
            default: return fail("syntax error %s", start);
        }
        const char* q = p + 2;
        if (!((*q >= '0' && *q <= '9') || *q == '.')) return fail("syntax error %s", start);
        Tok num;
        q = atoif(q, num);
        if (!q) return 1;
        // A dot gets past the digit test and atoif, so "$i1.5" is turned away here for being a
        // float.
        if (num.type != K_INT) return fail("syntax error %s", start);
        if (num.w.l < 1 || num.w.l > 9) return fail("inlet out of range: %s", start);
        long idx = (long)num.w.l - 1;
        // The first use of an inlet fixes its type for the whole expression: "$i1 + $i1" passes,
        // "$i1 + $f1" fails.
        if (slots[idx].type == 0) slots[idx].type = kind;
        else if (slots[idx].type != kind) return fail("inlets can only have one type: %s", start);
        p = q;
        t.type = kind;
        t.w.l = idx;
        return 0;
    }

    // Lexes the inside with a nested getoken call, so the quotes may hold either one plain name,
    // which becomes a K_SYM, or one "$s" inlet, which becomes a K_QSYMIN carrying the inlet index.
    int quoted(Tok& t) {
        const char* start = p;
        if (p[1] == '"' || p[1] == 0) return fail("empty symbol: %s", start);
        ++p;
        Tok inner;
        if (getoken(inner)) return 1;
        if (inner.type == K_IN_S) {
            t.type = K_QSYMIN;
            t.w.l = inner.w.l;
        } else if (inner.type == K_NAME) {
            t.type = K_SYM;
            t.w.s = gensym(std::string(text + inner.pos, (size_t)inner.len).c_str());
            if (!t.w.s) {
                object_error(owner, "getoken: problms with ex_getsym");
                return 1;
            }
        } else {
            return fail("bad symbol name: %s", start);
        }
        // The closing quote has to follow directly; a blank or a second word before it is an
        // error.
        if (*p != '"') {
            object_error(owner, "missing '\"'");
            return 1;
        }
        ++p;
        t.pos = (int)(start - text);
        return 0;
    }

    // On success the list ends in K_END. That token stops ex_match and lets it look one place past
    // a name without a bounds check.
    bool ex_lex() {
        toks.reserve(200);
        for (;;) {
            Tok t;
            if (getoken(t)) return false;
            toks.push_back(t);
            if (t.type == K_END) return true;
        }
    }

    std::string name_of(const Tok& t) const { return std::string(text + t.pos, (size_t)t.len); }

    // ---- matcher: groups, function calls, table references, unary minus ----
    // Answers the index of the end token or of the awaited closer, or -1.
    int ex_match(int i, long closer) {
        // Remembers where this group begins, so that a dash in first place is taken as a negation.
        int first = i;
        for (;; ++i) {
            Tok& k = toks[(size_t)i];
            if (k.type == K_END) {
                if (closer) {
                    object_error(owner, "open %s not matched", closer == OP_RPAREN ? "parenthesis" : "bracket");
                    return -1;
                }
                return i;
            }
            if (k.type == K_OP) {
                long num = op_num(k);
                if (num == OP_LPAREN || num == OP_LBRACKET) {
                    // The recursion handles the inside; then the opener becomes a group that knows
                    // its closer, and the scan goes on behind it. In "(1+2)*3" token 0 becomes a
                    // K_PGROUP with close 4.
                    int c = ex_match(i + 1, num == OP_LPAREN ? OP_RPAREN : OP_RBRACKET);
                    if (c < 0) return -1;
                    Tok& g = toks[(size_t)i];
                    g.type = num == OP_LPAREN ? K_PGROUP : K_BGROUP;
                    g.close = c;
                    i = c;
                    continue;
                }
                if (num == OP_RPAREN || num == OP_RBRACKET) {
                    if (closer == num) return i;
                    if (closer) {
                        object_error(owner, "parenthesis or brackets not matched");
                        return -1;
                    }
                    continue;   // a stray closer stays an operator
                }
                if (num == OP_SUB) {
                    const Tok* prev = i > first ? &toks[(size_t)i - 1] : nullptr;
                    // A dash is a negation at the start of a group or after an operator that is
                    // not a closer: in "3-(-2)" the first one subtracts and the second negates.
                    // Precedence 13 puts it level with "~" and "!".
                    if (!prev || (prev->type == K_OP && !is_op(*prev, OP_RPAREN) && !is_op(*prev, OP_RBRACKET)))
                        k.w.l = opcode(13, OP_NEG);
                }
                continue;
            }
            if (k.type == K_NAME) {
                // The opener behind a name is still a plain operator here, as the scan has not
                // reached it yet. It decides what the name is: a function before "(", a table
                // before "[", and an error before anything else.
                const Tok& nx = toks[(size_t)i + 1];
                std::string name = name_of(k);
                if (is_op(nx, OP_LPAREN)) {
                    const Func* f = find_func(name.c_str(), name.size());
                    if (!f) {
                        object_error(owner, "function %s not found", name.c_str());
                        return -1;
                    }
                    k.type = K_FUNC;
                    k.w.fn = f;
                } else if (is_op(nx, OP_LBRACKET)) {
                    t_symbol* s = gensym(name.c_str());
                    if (!s) {
                        object_error(owner, "problems with ex_getsym");
                        return -1;
                    }
                    k.type = K_TABLE;
                    k.w.s = s;
                } else {
                    object_error(owner, "bad string \"%s\"", name.c_str());
                    return -1;
                }
            }
        }
    }

    // ---- token dump after a parse error ----
    void ex_print(int from, int to) {
        char line[300];
        for (int i = from; i < to && i < (int)toks.size(); ++i) {
            const Tok& t = toks[(size_t)i];
            switch (t.type) {
                case K_INT: snprintf(line, sizeof line, "%lld ", (long long)t.w.l); break;
                case K_FLOAT: snprintf(line, sizeof line, "%f ", t.w.f); break;
                case K_OP: {
                    const char* s = op_text(op_num(t));
                    if (!s) snprintf(line, sizeof line, "ex_print: bad op 0x%lx", (long)t.w.l);
                    else if (op_num(t) == OP_RPAREN || op_num(t) == OP_RBRACKET) snprintf(line, sizeof line, "%s ", s);
                    else snprintf(line, sizeof line, "%s", s);
                    break;
                }
                case K_NAME: snprintf(line, sizeof line, "%s ", name_of(t).c_str()); break;
                case K_FUNC: snprintf(line, sizeof line, "%s ", t.w.fn->name); break;
                case K_TABLE: snprintf(line, sizeof line, "%s ", t.w.s->s_name); break;
                case K_PGROUP: snprintf(line, sizeof line, "("); break;
                case K_BGROUP: snprintf(line, sizeof line, "["); break;
                case K_IN_I: snprintf(line, sizeof line, "$i%ld ", (long)t.w.l + 1); break;
                case K_IN_F: snprintf(line, sizeof line, "$f%ld ", (long)t.w.l + 1); break;
                case K_IN_S: snprintf(line, sizeof line, "$s%ld ", (long)t.w.l + 1); break;
                case K_IN_SIG: snprintf(line, sizeof line, "$~%ld ", (long)t.w.l + 1); break;
                case K_QSYMIN: snprintf(line, sizeof line, "\"$s%ld\" ", (long)t.w.l + 1); break;
                case K_SYM: snprintf(line, sizeof line, "\"%s\" ", t.w.s->s_name); break;
                default: snprintf(line, sizeof line, "ex_print: bad type 0x%lx", (long)t.type); break;
            }
            post("%s", line);
        }
        post("%s", "");
    }

    // Returns false so that ex_parse and single can post the error, list the tokens concerned and
    // give up in one statement.
    bool perr(const char* msg, int from, int to) {
        object_error(owner, "%s", msg);
        ex_print(from, to);
        return false;
    }

    void emit(const Tok& t) {
        Node n;
        n.w = t.w;
        n.type = t.type;
        out.push_back(n);
    }

    // ---- parser: the run [b, e) into prefix nodes ----
    bool ex_parse(int b, int e, long* argc) {
        // Finds the operator that binds loosest, emits it, then parses what stands left and right
        // of it: "1+2*3" becomes + 1 * 2 3. A non-null argc means the run is a function's argument
        // list, where commas and symbols are allowed; it counts the commas.
        int items = 0;
        int lowest = -1;
        long lowest_prec = 1000;
        for (int i = b; i < e;) {
            const Tok& k = toks[(size_t)i];
            switch (k.type) {
                case K_INT: case K_FLOAT: case K_IN_I: case K_IN_F: case K_IN_SIG:
                    ++items;
                    ++i;
                    break;
                case K_SYM: case K_QSYMIN:
                    if (!argc) return perr("symbols allowed for functions only", i, e);
                    ++items;
                    ++i;
                    break;
                case K_PGROUP: case K_BGROUP:
                    // A group counts as one item and is jumped over, so operators inside it do not
                    // compete with those outside.
                    ++items;
                    i = k.close + 1;
                    break;
                case K_FUNC:
                    if (i + 1 >= e || toks[(size_t)i + 1].type != K_PGROUP) return perr("ex_parse: no parenthesis\n", i, e);
                    // The function's name and its parentheses together make one item.
                    ++items;
                    i = toks[(size_t)i + 1].close + 1;
                    break;
                case K_TABLE: case K_IN_S:
                    if (i + 1 >= e || toks[(size_t)i + 1].type != K_BGROUP) return perr("tables need left bracket", i, e);
                    ++items;
                    i = toks[(size_t)i + 1].close + 1;
                    break;
                case K_OP: {
                    // A comma needs something on both sides. Other operators may stand first, as
                    // unary ones do, but not last.
                    if (op_num(k) == OP_COMMA) {
                        if (!argc || items == 0 || i == e - 1) return perr("illegal comma", i, e);
                    } else if (i == e - 1) {
                        return perr("missing operand", i, e);
                    }
                    // With "<=" the rightmost of several equal operators wins, which makes them
                    // group from the left: "8-3-2" splits at the second dash and gives - - 8 3 2,
                    // which is 3.
                    if (op_prec(k) <= lowest_prec) {
                        lowest_prec = op_prec(k);
                        lowest = i;
                    }
                    ++items;
                    ++i;
                    break;
                }
                default:
                    object_error(owner, "ex_parse: type = 0x%lx\n", (long)k.type);
                    return false;
            }
        }
        if (items == 0) return perr("missing operand", b, e);
        if (items == 1) return single(b, argc);
        // Operands side by side, as in "1 2", leave no operator to split at.
        if (lowest < 0) return perr("missing operation", b, e);
        const Tok& o = toks[(size_t)lowest];
        // Two items are valid just as an operator of precedence 13 followed by its operand, as in
        // "-2" or "!$i1".
        if (items == 2) {
            if (lowest != b) {
                object_error(owner, "ex_parse: unary operator should be first");
                return false;
            }
            if (op_prec(o) != 13) return perr("not a uniary operator", b, e);
            emit(o);
            return ex_parse(b + 1, e, argc);
        }
        if (lowest == b) return perr("missing operand", b, e);
        // A comma leaves no node. It is counted for the check in single, and the arguments simply
        // follow one another in the list.
        if (op_num(o) == OP_COMMA) ++*argc;
        else emit(o);
        // The order of these calls is the order of the nodes, so the left operand comes directly
        // behind its operator.
        return ex_parse(b, lowest, argc) && ex_parse(lowest + 1, e, argc);
    }

    // One item that is the whole run.
    bool single(int b, long* argc) {
        const Tok& k = toks[(size_t)b];
        switch (k.type) {
            case K_PGROUP: case K_BGROUP:
                if (k.close == b + 1) return perr(k.type == K_PGROUP ? "empty \"()\"" : "empty \"[]\"", b, k.close + 1);
                // Brackets leave no node, because prefix order already holds the nesting. The null
                // argc forbids commas and symbols in a plain group, even one inside a function's
                // arguments.
                return ex_parse(b + 1, k.close, nullptr);
            case K_FUNC: {
                const Tok& g = toks[(size_t)b + 1];
                // The group is at b + 1 and its first inner token at b + 2, so a closer there
                // means empty parentheses.
                if (g.close == b + 2) return perr("missing argument", b, g.close + 1);
                emit(k);
                long n = 0;
                if (!ex_parse(b + 2, g.close, &n)) return false;
                // n counts commas, one fewer than the arguments: "(1, 2)" gives n = 1 and fits a
                // function with nargs 2.
                if (n + 1 != k.w.fn->nargs) {
                    object_error(owner, "function \"%s\" needs %ld arguments", k.w.fn->name, k.w.fn->nargs);
                    return false;
                }
                return true;
            }
            case K_TABLE: case K_IN_S: {
                const Tok& g = toks[(size_t)b + 1];
                if (g.close == b + 2) return perr("empty \"[]\"", b + 1, g.close + 1);
                // The table or inlet node comes first, followed by the nodes of the index
                // expression.
                emit(k);
                return ex_parse(b + 2, g.close, nullptr);
            }
            default:
                emit(k);
                return true;
        }
    }
};

} // namespace

// Returns 0 with a list that the caller owns and releases with free_nodes, or 1 with *nodes null.
// Inlet types are written to slots during lexing, so a text that fails later may already have set
// some.
int ex_new(t_object* owner, const char* text, Slot* slots, Node** nodes) {
    *nodes = nullptr;
    if (!text) return 1;
    Compiler c{owner, text, text, slots, {}, {}};
    if (!c.ex_lex()) return 1;
    if (c.ex_match(0, 0) < 0) return 1;
    // A token emits at most one node and K_END emits none in the parser, so this leaves room for
    // the end node as well.
    c.out.reserve(c.toks.size());
    // Subtracting one keeps the K_END token out of the run, which ex_parse would refuse as an
    // unknown type.
    if (!c.ex_parse(0, (int)c.toks.size() - 1, nullptr)) return 1;
    // The list is returned without a length, so a last node of type K_END marks where it stops.
    Node end{};
    end.type = K_END;
    c.out.push_back(end);
    auto* list = static_cast<Node*>(sysmem_newptr((long)(c.out.size() * sizeof(Node))));
    if (!list) {
        object_error(owner, "out of memory");
        return 1;
    }
    std::memcpy(list, c.out.data(), c.out.size() * sizeof(Node));
    *nodes = list;
    return 0;
}

// Accepts null, which is what ex_new leaves behind after a failure.
void free_nodes(Node* nodes) {
    if (nodes) sysmem_freeptr(nodes);
}

} // namespace kel::expr
