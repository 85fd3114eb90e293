// Kel's YAML reader and writer for dictionaries.
//
// Reading goes in two steps: the text becomes a tree of nodes (mappings, sequences,
// scalars) with the position of each, then the tree becomes a dictionary. A block
// node is made of lines of the same indentation; a flow node ("[...]", "{...}") lies
// within one line. Values read as JSON's do: integers, floats, true and false as 1
// and 0, null and "~" as an empty list, anything else a symbol (a string object when
// longer than a symbol may be).
#include "data/kel_yaml.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/atomarray.h"
#include "data/kelstring.h"
#include "kernel/kel_locale.h"

namespace {

// Compared with std::string::size(), so the limit counts bytes, not characters: a UTF-8 text with
// accented letters reaches it with fewer characters.
constexpr size_t kMaxSymbolText = 32767;
// Both block() and flow() check their depth against this, which bounds the recursion of the parser
// and, as the tree can be no deeper, that of item_atom and to_dictionary too. The root has depth 0
// and the test is "greater than", so depth 64 still passes.
constexpr int kMaxDepth = 64;

// Thrown by fail() from anywhere in the reader and caught in yaml_to_dictionary, which turns it
// into the message for the caller. It does not derive from std::exception, so a handler must name
// it. Line and column are 1-based.
struct YamlError {
    long line;
    long column;
    std::string what;
};

// One value of the tree. The kind decides which of text, items and entries counts; the others stay
// empty, and item_atom relies on that when it treats a null scalar as a sequence without items.
// Children are owned by their parent, so an exception in mid-parse frees the part built so far.
struct Node {
    enum Kind { scalar, sequence, mapping } kind = scalar;
    long line = 0, column = 0;
    std::string text;        // a scalar's text
    // Block scalars set this as well. It keeps "42", "true" or "null" from being turned into a
    // number or an empty list later on.
    bool quoted = false;     // a quoted scalar is always a string
    std::vector<std::unique_ptr<Node>> items;            // a sequence's
    // A vector rather than a map, so entries keep the order of the text. Both places that append
    // to it first search it for the same key.
    std::vector<std::pair<std::string, std::unique_ptr<Node>>> entries;   // a mapping's
};

// A line with content, as the block parser sees it. sequence() rewrites indent and text in place
// when an entry opens a block within its own line, so these may differ from the raw line; number
// does not change.
struct Line {
    long number;      // 1-based
    long indent;      // columns before the content
    std::string text; // the content, comments and trailing blanks removed
};

[[noreturn]] void fail(long line, long column, const std::string& what) { throw YamlError{line, column, what}; }

// Where a comment starts: a '#' at the start or after a blank, outside quotes.
size_t comment_at(const std::string& s) {
    char quote = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quote) {
            if (c == '\\' && quote == '"') ++i;
            else if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            // A quote mark opens a quoted text only where a value can begin. The apostrophe in
            // "it's # note" follows a 't', so it opens nothing and the comment after it is still
            // found.
            if (i == 0 || s[i - 1] == ' ' || s[i - 1] == '[' || s[i - 1] == '{' || s[i - 1] == ',' || s[i - 1] == ':')
                quote = c;
        } else if (c == '#' && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t')) {
            return i;
        }
    }
    return std::string::npos;
}

// Removing '\r' along with the blanks is what lets text with CRLF line ends through, since lines
// are split at '\n' alone.
std::string rstrip(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
}

class Reader {
public:
    // Splits the text twice over: raw_ receives every line as it stands, lines_ just those with
    // content, after comments and trailing blanks are gone. Parsing runs on lines_; block_scalar
    // goes back to raw_, because blank lines and '#' belong to the text there. A final '\n' does
    // not produce an extra empty line: "a\nb\n" gives two.
    Reader(const char* text, long length) {
        long number = 0;
        const char* p = text;
        const char* end = text + length;
        // A byte-order mark is not part of the text.
        if (length >= 3 && (unsigned char)p[0] == 0xEF && (unsigned char)p[1] == 0xBB && (unsigned char)p[2] == 0xBF) p += 3;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            const char* stop = nl ? nl : end;
            raw_.emplace_back(p, size_t(stop - p));
            ++number;
            p = nl ? nl + 1 : end;
        }
        for (size_t i = 0; i < raw_.size(); ++i) {
            const std::string& r = raw_[i];
            if (r.find('\0') != std::string::npos) fail(long(i) + 1, long(r.find('\0')) + 1, "the text holds a NUL byte");
            long indent = 0;
            while (size_t(indent) < r.size() && r[size_t(indent)] == ' ') ++indent;
            if (size_t(indent) < r.size() && r[size_t(indent)] == '\t')
                fail(long(i) + 1, indent + 1, "a tab is not allowed in indentation");
            std::string content = r.substr(size_t(indent));
            size_t c = comment_at(content);
            if (c != std::string::npos) content.resize(c);
            content = rstrip(content);
            if (content.empty()) continue;
            // The marker is tested after the comment is removed, so "--- # note" counts as a bare
            // marker. Content on the marker's line becomes a line of its own at indentation 4:
            // "--- {a: 1}" is stored as "{a: 1}" with its first character in column 5.
            if (indent == 0 && (content == "---" || content.rfind("--- ", 0) == 0)) {
                if (seen_document_) fail(long(i) + 1, 1, "only one document is read");
                seen_document_ = true;
                if (content.size() > 4) lines_.push_back({long(i) + 1, 4, rstrip(content.substr(4))});
                continue;
            }
            // The end marker stops the scan, so later lines never reach lines_ and are not checked
            // either.
            if (indent == 0 && content == "...") break;
            if (indent == 0 && content[0] == '%') fail(long(i) + 1, 1, "directives are not read");
            lines_.push_back({long(i) + 1, indent, content});
        }
    }

    // Parses from the first line on; the indentation of that line, whatever it is, is the root's.
    // Text without content gives an empty mapping, so an empty file reads as an empty dictionary.
    // Lines left over mean a shallower line that no open block matched, as in "  a: 1" followed by
    // " b: 2".
    std::unique_ptr<Node> document() {
        if (lines_.empty()) {
            auto n = std::make_unique<Node>();
            n->kind = Node::mapping;
            n->line = n->column = 1;
            return n;
        }
        std::unique_ptr<Node> root = block(lines_[0].indent, 0);
        if (pos_ < lines_.size()) {
            const Line& l = lines_[pos_];
            fail(l.number, l.indent + 1, "this line does not belong to the node above it (indentation)");
        }
        return root;
    }

private:
    std::vector<std::string> raw_;
    std::vector<Line> lines_;
    // The cursor into lines_ shared by the block methods. Each of them starts with it on the first
    // line of its node and leaves it on the first line it did not use.
    size_t pos_ = 0;
    bool seen_document_ = false;

    // The blank after the dash is required, so "-5" stays a number and "-x" a plain scalar.
    static bool is_entry_dash(const std::string& s) { return s == "-" || s.rfind("- ", 0) == 0; }

    // The ':' that ends a mapping key on the line, or npos.
    static size_t key_colon(const std::string& s) {
        // The colon counts only before a blank or at the end of the text, so "12:30" holds no key.
        // With a quoted key the search starts past the closing quote: in "\"a: b\": 1" the colon
        // at index 6 is returned, not the one inside. An unclosed quote gives npos, and the line
        // is then parsed as a value, where quoted() reports it.
        size_t i = 0;
        if (!s.empty() && (s[0] == '"' || s[0] == '\'')) {
            char q = s[0];
            for (i = 1; i < s.size(); ++i) {
                if (q == '"' && s[i] == '\\') {
                    ++i;
                    continue;
                }
                if (s[i] == q) {
                    if (q == '\'' && i + 1 < s.size() && s[i + 1] == '\'') {
                        ++i;
                        continue;
                    }
                    break;
                }
            }
            if (i >= s.size()) return std::string::npos;
            ++i;
            while (i < s.size() && s[i] == ' ') ++i;
            return i < s.size() && s[i] == ':' && (i + 1 == s.size() || s[i + 1] == ' ') ? i : std::string::npos;
        }
        // A line that opens with a bracket is a flow value. Without this test the first ": " in
        // "{a: 1}" would make it a mapping key.
        if (!s.empty() && (s[0] == '[' || s[0] == '{')) return std::string::npos;
        for (i = 0; i < s.size(); ++i)
            if (s[i] == ':' && (i + 1 == s.size() || s[i + 1] == ' ')) return i;
        return std::string::npos;
    }

    // The node whose first line is lines_[pos_], at exactly that indentation.
    std::unique_ptr<Node> block(long indent, int depth) {
        if (depth > kMaxDepth) fail(lines_[pos_].number, lines_[pos_].indent + 1, "nesting deeper than 64 levels");
        const Line& first = lines_[pos_];
        // The order matters: "- a: 1" also contains a key colon, but the dash makes it a sequence
        // whose entry is a mapping. A line that is neither is a complete value by itself, so just
        // that one line is consumed.
        if (is_entry_dash(first.text)) return sequence(indent, depth);
        if (key_colon(first.text) != std::string::npos) return mapping(indent, depth);
        auto n = inline_value(first.text, first.number, first.indent + 1, depth);
        ++pos_;
        return n;
    }

    // What follows "key:" or "- " when nothing follows on the line: a deeper block, a
    // sequence at the key's own indentation (allowed for mappings), or null.
    std::unique_ptr<Node> nested(long parent_indent, bool sequence_same_indent, long line, long column, int depth) {
        // pos_ is already past the line of the key or dash here, so the next line alone decides.
        // For "a:", "- 1", "b: 2", all at indentation 0, the sequence takes the dash line, stops
        // at "b: 2" and hands that line back to the mapping. Sequences pass false for the flag, as
        // a dash at their own indentation is their next entry, not a child of this one.
        if (pos_ < lines_.size()) {
            const Line& next = lines_[pos_];
            if (next.indent > parent_indent) return block(next.indent, depth + 1);
            if (sequence_same_indent && next.indent == parent_indent && is_entry_dash(next.text))
                return sequence(parent_indent, depth + 1);
        }
        auto n = std::make_unique<Node>();
        n->line = line;
        n->column = column;
        n->text = "null";
        return n;
    }

    // "|" and ">" scalars: the deeper lines that follow, kept or folded.
    std::unique_ptr<Node> block_scalar(const std::string& head, long parent_indent, long line, long column) {
        char style = head[0];
        bool strip = head.find('-') != std::string::npos;
        bool keep = head.find('+') != std::string::npos;
        // The raw lines, blank ones included, from the line after the header.
        size_t from = size_t(line);   // raw_ index of the next line
        // The first line that is not blank sets the indentation of the whole scalar; blank lines
        // before it are kept as empty ones. A later line that is shallower, or no deeper than the
        // parent, ends the scalar.
        long indent = -1;
        std::vector<std::string> body;
        size_t i = from;
        for (; i < raw_.size(); ++i) {
            const std::string& r = raw_[i];
            std::string t = rstrip(r);
            long ind = 0;
            while (size_t(ind) < t.size() && t[size_t(ind)] == ' ') ++ind;
            if (size_t(ind) == t.size()) {   // blank
                body.emplace_back();
                continue;
            }
            if (indent < 0) indent = ind;
            if (ind < indent || ind <= parent_indent) break;
            body.push_back(t.substr(size_t(indent)));
        }
        // Skip the lines consumed.
        while (pos_ < lines_.size() && lines_[pos_].number <= long(i)) ++pos_;
        // Blank lines at the end are counted and taken off first, then put back by the indicator.
        // For the lines "a", "b" and one blank, "|" gives "a\nb\n", "|-" gives "a\nb" and "|+"
        // gives "a\nb\n\n".
        long trailing = 0;
        while (!body.empty() && body.back().empty()) {
            body.pop_back();
            ++trailing;
        }
        std::string text;
        for (size_t k = 0; k < body.size(); ++k) {
            if (k) {
                // Two adjacent lines are joined by a blank only in the ">" style, when neither is
                // empty and the second has no extra indentation; otherwise the line break stays.
                bool fold = style == '>' && !body[k].empty() && !body[k - 1].empty() && body[k][0] != ' ';
                text += fold ? ' ' : '\n';
            }
            text += body[k];
        }
        if (!strip && !body.empty()) text += '\n';
        if (keep)
            for (long k = 0; k < trailing; ++k) text += '\n';
        auto n = std::make_unique<Node>();
        n->line = line;
        n->column = column;
        n->text = text;
        n->quoted = true;
        return n;
    }

    // Sorts out what stands behind "key:" or "- ". The caller has already moved pos_ past the
    // line, which nested() and block_scalar() depend on to find the lines below it. Column is that
    // of the first character of rest, for error positions.
    std::unique_ptr<Node> value_after(const std::string& rest, long parent_indent, bool seq_same_indent, long line,
                                      long column, int depth) {
        if (rest.empty()) return nested(parent_indent, seq_same_indent, line, column, depth);
        if (rest[0] == '|' || rest[0] == '>') {
            if (rest.find_first_not_of("|>+-0123456789") != std::string::npos)
                fail(line, column, "unexpected text after a block scalar indicator");
            return block_scalar(rest, parent_indent, line, column);
        }
        if (rest[0] == '&' || rest[0] == '*' || rest[0] == '!') fail(line, column, "anchors, aliases and tags are not read");
        return inline_value(rest, line, column, depth);
    }

    // Collects keys while the lines keep exactly this indentation. A shallower line ends the
    // mapping without complaint, since it may belong to a block further out; a deeper one has no
    // owner and is refused, as in "a: 1" followed by "  b: 2".
    std::unique_ptr<Node> mapping(long indent, int depth) {
        auto map = std::make_unique<Node>();
        map->kind = Node::mapping;
        map->line = lines_[pos_].number;
        map->column = indent + 1;
        while (pos_ < lines_.size() && lines_[pos_].indent == indent) {
            const Line l = lines_[pos_];
            if (is_entry_dash(l.text)) fail(l.number, indent + 1, "a sequence entry where a mapping key was expected");
            size_t colon = key_colon(l.text);
            if (colon == std::string::npos) fail(l.number, indent + 1, "a mapping key (\"key: value\") was expected");
            std::string key = key_text(l.text.substr(0, colon), l.number, indent + 1);
            // Compared after quotes and escapes are resolved, so a and "a" on two lines are the
            // same key.
            for (auto& e : map->entries)
                if (e.first == key) fail(l.number, indent + 1, "duplicate key \"" + key + "\"");
            std::string rest = colon + 1 < l.text.size() ? l.text.substr(colon + 1) : "";
            size_t skip = rest.find_first_not_of(' ');
            rest = skip == std::string::npos ? "" : rest.substr(skip);
            // The 1-based column of the value. For "  key:  v" the indentation is 2, the colon has
            // index 3 and two blanks are skipped: 2 + 1 + 3 + 1 + 2 = 9, where the v stands.
            long column = indent + 1 + long(colon) + 1 + (skip == std::string::npos ? 0 : long(skip));
            ++pos_;
            map->entries.emplace_back(key, value_after(rest, indent, true, l.number, column, depth));
        }
        if (pos_ < lines_.size() && lines_[pos_].indent > indent) {
            const Line& l = lines_[pos_];
            fail(l.number, l.indent + 1, "this line is indented deeper than the mapping it is in");
        }
        return map;
    }

    // Collects entries while the lines keep this indentation and begin with a dash. A line at the
    // same indentation without a dash ends the sequence quietly, which is what lets a mapping go
    // on after a sequence written at its keys' own indentation.
    std::unique_ptr<Node> sequence(long indent, int depth) {
        auto seq = std::make_unique<Node>();
        seq->kind = Node::sequence;
        seq->line = lines_[pos_].number;
        seq->column = indent + 1;
        while (pos_ < lines_.size() && lines_[pos_].indent == indent && is_entry_dash(lines_[pos_].text)) {
            Line l = lines_[pos_];
            std::string rest = l.text.size() > 1 ? l.text.substr(2) : "";
            size_t skip = rest.find_first_not_of(' ');
            long offset = 2 + (skip == std::string::npos ? 0 : long(skip));
            rest = skip == std::string::npos ? "" : rest.substr(skip);
            // The line is rewritten as if the dash were blanks and is then parsed again without
            // moving pos_. "- a: 1" at indentation 0 becomes "a: 1" at indentation 2, so a
            // following line "  b: 2" joins the same mapping.
            if (!rest.empty() && (is_entry_dash(rest) || key_colon(rest) != std::string::npos)) {
                // "- key: value" and "- - item": the entry is a block starting inside the line.
                lines_[pos_].indent = indent + offset;
                lines_[pos_].text = rest;
                seq->items.push_back(block(indent + offset, depth + 1));
            } else {
                ++pos_;
                seq->items.push_back(value_after(rest, indent, false, l.number, indent + 1 + offset, depth));
            }
        }
        if (pos_ < lines_.size() && lines_[pos_].indent > indent) {
            const Line& l = lines_[pos_];
            fail(l.number, l.indent + 1, "this line is indented deeper than the sequence it is in");
        }
        return seq;
    }

    // Takes the text before the colon; blanks between key and colon are dropped. An opening quote
    // is known to have its closing one here, because key_colon has found the colon behind it.
    std::string key_text(const std::string& k, long line, long column) {
        std::string t = rstrip(k);
        if (t.empty()) fail(line, column, "an empty key");
        if (t[0] == '"' || t[0] == '\'') {
            size_t at = 0;
            std::string out = quoted(t, at, line, column);
            return out;
        }
        if (t[0] == '[' || t[0] == '{' || t[0] == '?') fail(line, column, "complex keys are not read");
        return t;
    }

    // A quoted scalar beginning at s[at]; at ends past its closing quote.
    static std::string quoted(const std::string& s, size_t& at, long line, long column) {
        char q = s[at];
        std::string out;
        size_t i = at + 1;
        // In single quotes the only special sequence is the doubled quote, and a backslash is an
        // ordinary character; in double quotes backslash escapes are resolved. The closing quote
        // has to be in the same string, as quoted texts do not run over several lines.
        for (;; ++i) {
            if (i >= s.size()) fail(line, column + long(at), "a quoted scalar is not closed on its line");
            char c = s[i];
            if (q == '\'') {
                if (c == '\'') {
                    if (i + 1 < s.size() && s[i + 1] == '\'') {
                        out += '\'';
                        ++i;
                        continue;
                    }
                    break;
                }
                out += c;
                continue;
            }
            if (c == '"') break;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (++i >= s.size()) fail(line, column + long(i), "an escape at the end of the line");
            switch (s[i]) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '0': out += '\0'; break;
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case '/': out += '/'; break;
            case ' ': out += ' '; break;
            case 'x':
            case 'u':
            case 'U': {
                // The number of hex digits is fixed by the letter, so "\x414" is the character
                // 0x41 followed by a plain 4.
                size_t digits = s[i] == 'x' ? 2 : s[i] == 'u' ? 4 : 8;
                if (i + digits >= s.size()) fail(line, column + long(i), "a short escape");
                std::string hex = s.substr(i + 1, digits);
                char* end = nullptr;
                unsigned long cp = std::strtoul(hex.c_str(), &end, 16);
                if (hex.size() != digits || *end) fail(line, column + long(i), "a bad escape");
                i += digits;
                append_utf8(out, cp, line, column + long(i));
                break;
            }
            default: fail(line, column + long(i), std::string("unknown escape \\") + s[i]);
            }
        }
        at = i + 1;
        return out;
    }

    static void append_utf8(std::string& out, unsigned long cp, long line, long column) {
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail(line, column, "an escape that is no character");
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    // A value on one line: a scalar or a flow collection, nothing left over.
    std::unique_ptr<Node> inline_value(const std::string& s, long line, long column, int depth) {
        size_t at = 0;
        // With inside false, commas and closing brackets are ordinary characters of a plain
        // scalar, so "a, b]" is one text. The check below catches what follows a complete value,
        // such as the x in "[1] x".
        auto n = flow(s, at, line, column, depth, false);
        while (at < s.size() && s[at] == ' ') ++at;
        if (at < s.size()) fail(line, column + long(at), "unexpected text after the value");
        return n;
    }

    // Recursive parser for one line. The cursor at is shared by all levels: each call starts at
    // its value and leaves at on the first character after it. Column is that of s[0], so column +
    // at is the position of any character in error messages.
    std::unique_ptr<Node> flow(const std::string& s, size_t& at, long line, long column, int depth, bool inside) {
        if (depth > kMaxDepth) fail(line, column + long(at), "nesting deeper than 64 levels");
        while (at < s.size() && s[at] == ' ') ++at;
        auto n = std::make_unique<Node>();
        n->line = line;
        n->column = column + long(at);
        if (at >= s.size()) {
            n->text = "null";
            return n;
        }
        char c = s[at];
        if (c == '[' || c == '{') {
            bool map = c == '{';
            n->kind = map ? Node::mapping : Node::sequence;
            ++at;
            for (;;) {
                while (at < s.size() && s[at] == ' ') ++at;
                if (at >= s.size()) fail(line, column + long(at), map ? "a \"{\" is not closed on its line" : "a \"[\" is not closed on its line");
                // The closing bracket is tested before each item, so "[]" is empty and "[1, 2,]"
                // has two items.
                if (s[at] == (map ? '}' : ']')) {
                    ++at;
                    break;
                }
                if (map) {
                    long kcol = column + long(at);
                    auto key = flow(s, at, line, column, depth + 1, true);
                    if (key->kind != Node::scalar) fail(line, kcol, "complex keys are not read");
                    while (at < s.size() && s[at] == ' ') ++at;
                    std::unique_ptr<Node> value;
                    // A key without a colon gets null, so "{a, b: 1}" has two entries. The blank
                    // after the colon is not needed behind a quoted key, which makes JSON's
                    // {"a":1} readable; in {a:1} the plain key is the whole of "a:1".
                    if (at < s.size() && s[at] == ':') {
                        ++at;
                        value = flow(s, at, line, column, depth + 1, true);
                    } else {
                        value = std::make_unique<Node>();
                        value->text = "null";
                    }
                    for (auto& e : n->entries)
                        if (e.first == key->text) fail(line, kcol, "duplicate key \"" + key->text + "\"");
                    n->entries.emplace_back(key->text, std::move(value));
                } else {
                    n->items.push_back(flow(s, at, line, column, depth + 1, true));
                }
                while (at < s.size() && s[at] == ' ') ++at;
                if (at >= s.size()) fail(line, column + long(at), map ? "a \"{\" is not closed on its line" : "a \"[\" is not closed on its line");
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                // The bracket is left in place for the test at the top of the loop to consume.
                if (at < s.size() && s[at] == (map ? '}' : ']')) continue;
                fail(line, column + long(at), map ? "\",\" or \"}\" was expected" : "\",\" or \"]\" was expected");
            }
            return n;
        }
        if (c == '"' || c == '\'') {
            n->text = quoted(s, at, line, column);
            n->quoted = true;
            return n;
        }
        if (c == '&' || c == '*' || c == '!') fail(line, column + long(at), "anchors, aliases and tags are not read");
        if (c == '|' || c == '>' || c == '%' || c == '@' || c == '`')
            fail(line, column + long(at), std::string("a plain scalar cannot begin with \"") + c + "\"");
        // A plain scalar: up to the end, or inside a flow up to , ] } or ": ".
        size_t start = at;
        while (at < s.size()) {
            char d = s[at];
            if (inside && (d == ',' || d == ']' || d == '}')) break;
            // A colon inside a word, as in "12:30", stays part of the text. Outside a flow
            // collection a colon before a blank means that a second key stands on the line, as in
            // "a: b: c", and is refused rather than guessed at.
            if (d == ':' && (at + 1 == s.size() || s[at + 1] == ' ' || (inside && (s[at + 1] == ',' || s[at + 1] == ']' || s[at + 1] == '}')))) {
                if (!inside) fail(line, column + long(at), "a \": \" inside a plain scalar (quote the text)");
                break;
            }
            ++at;
        }
        n->text = rstrip(s.substr(start, at - start));
        return n;
    }
};

// ---- the tree as atoms and dictionaries ----

bool is_null(const std::string& t) { return t == "null" || t == "Null" || t == "NULL" || t == "~" || t.empty(); }

// Decimal digits with an optional sign and nothing else; leading zeros do not mean octal, so "010"
// is 10.
bool as_integer(const std::string& t, t_atom_long* v) {
    if (t.empty()) return false;
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i >= t.size()) return false;
    for (size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') return false;
    errno = 0;
    long long r = std::strtoll(t.c_str(), nullptr, 10);
    // A number too large for 64 bits is not an integer here. scalar_atom then tries as_float, so
    // 9223372036854775808 becomes a float rather than a clamped integer.
    if (errno == ERANGE) return false;
    *v = r;
    return true;
}

bool as_float(const std::string& t, double* v) {
    if (t == ".inf" || t == ".Inf" || t == "+.inf") return *v = HUGE_VAL, true;
    if (t == "-.inf" || t == "-.Inf") return *v = -HUGE_VAL, true;
    if (t == ".nan" || t == ".NaN") return *v = NAN, true;
    // strtod by itself would also accept "inf", "nan" and hexadecimal such as "0x10", which are to
    // stay symbols. A text like "1-2" passes this filter but fails on the last line, since strtod
    // stops at the second sign.
    if (t.empty() || t.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
    if (t.find_first_of("0123456789") == std::string::npos) return false;
    // strtod takes its decimal point from the current locale, so this object has to be alive
    // across the call below.
    kel::CLocale c;
    char* end = nullptr;
    *v = std::strtod(t.c_str(), &end);
    return end && !*end;
}

// Plain text is tried as a boolean, an integer and a float, in that order. The integer has to come
// before the float, because as_float would accept "42" as well. Quoted text skips all of these
// tests.
t_atom scalar_atom(const Node& n) {
    t_atom a;
    const std::string& t = n.text;
    if (!n.quoted) {
        t_atom_long l;
        double f;
        if (t == "true" || t == "True" || t == "TRUE") return atom_setlong(&a, 1), a;
        if (t == "false" || t == "False" || t == "FALSE") return atom_setlong(&a, 0), a;
        if (as_integer(t, &l)) return atom_setlong(&a, l), a;
        if (as_float(t, &f)) return atom_setfloat(&a, f), a;
    }
    if (t.size() > kMaxSymbolText || t.find('\0') != std::string::npos) {
        atom_setobj(&a, string_new(t.c_str()));
        return a;
    }
    atom_setsym(&a, gensym(t.c_str()));
    return a;
}

t_dictionary* to_dictionary(const Node& n);

// A node inside a sequence as one atom (null: an empty list).
t_atom item_atom(const Node& n) {
    t_atom a;
    if (n.kind == Node::mapping) {
        atom_setobj(&a, to_dictionary(n));
    } else if (n.kind == Node::sequence || (!n.quoted && is_null(n.text))) {
        // A plain null comes here as well: its items are empty, so it yields an array of length 0.
        // A quoted "null" goes to scalar_atom and stays text.
        std::vector<t_atom> items;
        for (auto& i : n.items) items.push_back(item_atom(*i));
        t_atomarray* arr = atomarray_new(long(items.size()), items.empty() ? nullptr : items.data());
        // The nested dictionaries and arrays were made by the calls above, and no pointer to them
        // is kept here outside this array.
        if (arr) atomarray_flags(arr, ATOMARRAY_FLAG_FREECHILDREN);
        atom_setobj(&a, arr);
    } else {
        a = scalar_atom(n);
    }
    return a;
}

// Appends the entries in the order of the text. item_atom calls back into this function for nested
// mappings, to the depth the parser has allowed.
t_dictionary* to_dictionary(const Node& n) {
    t_dictionary* d = dictionary_new();
    if (!d) return nullptr;
    for (auto& [key, value] : n.entries) {
        t_symbol* k = gensym(key.c_str());
        t_atom a = item_atom(*value);
        if (a.a_type == A_OBJ && object_isdictionary(a.a_w.w_obj)) dictionary_appenddictionary(d, k, a.a_w.w_obj);
        else if (a.a_type == A_OBJ && object_isatomarray(a.a_w.w_obj)) dictionary_appendatomarray(d, k, a.a_w.w_obj);
        else if (a.a_type == A_OBJ) dictionary_appendobject(d, k, a.a_w.w_obj);
        else dictionary_appendatom(d, k, &a);
    }
    return d;
}

// ---- writing ----

bool looks_special(const std::string& t) {
    t_atom_long l;
    double f;
    // The yes, no, on and off words are plain symbols to scalar_atom, but YAML 1.1 readers take
    // them as booleans, so they are written in quotes too.
    static const char* const words[] = {"true", "True", "TRUE", "false", "False", "FALSE", "null", "Null", "NULL", "~",
                                        "yes", "no", "on", "off", "Yes", "No", "On", "Off"};
    for (const char* w : words)
        if (t == w) return true;
    return as_integer(t, &l) || as_float(t, &f);
}

// True only if the text, written bare, reads back as the same symbol. The tests mirror the reader:
// words and numbers that would change type, characters that open another construct, ": " that
// would end a key, " #" that would start a comment, and blanks at the end that would be stripped.
// In doubt the text is quoted, which costs nothing but looks.
bool plain_ok(const std::string& t) {
    if (t.empty() || looks_special(t)) return false;
    if (std::strchr("-?:,[]{}#&*!|>'\"%@` ", t[0])) return false;
    if (t.back() == ' ' || t.back() == ':') return false;
    if (t.find(": ") != std::string::npos || t.find(" #") != std::string::npos) return false;
    for (unsigned char c : t)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

std::string quote(const std::string& t) {
    std::string out = "\"";
    // The bytes are taken as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be
    // negative, pass the test for control characters and be escaped one by one. As it is they are
    // copied through unchanged.
    for (unsigned char c : t) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char b[8];
                std::snprintf(b, sizeof b, "\\x%02x", c);
                out += b;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

std::string text_scalar(const std::string& t) { return plain_ok(t) ? t : quote(t); }

// Finds the shortest form that reads back as the same double. 0.1 needs no more than 15 digits,
// while 0.1 + 0.2 needs 17 and comes out as 0.30000000000000004; 17 digits suffice for every
// finite double. The locale object covers both snprintf and strtod, which have to agree on the
// decimal point.
std::string number_text(double f) {
    if (std::isnan(f)) return ".nan";
    if (std::isinf(f)) return f > 0 ? ".inf" : "-.inf";
    kel::CLocale c;
    char b[40];
    for (int p = 15; p <= 17; ++p) {
        std::snprintf(b, sizeof b, "%.*g", p, f);
        if (std::strtod(b, nullptr) == f) break;
    }
    std::string s = b;
    // A float stays a float when read back.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// Builds the text in out by recursion over the dictionary, two columns deeper per level. Code that
// writes a key or a dash leaves the line open; whatever writes the value adds the blank or the
// line break in front of it and the line break at its end.
class Writer {
public:
    std::string out;

    void mapping(t_dictionary* d, long indent) {
        long n = 0;
        t_symbol** keys = nullptr;
        dictionary_getkeys_ordered(d, &n, &keys);
        for (long i = 0; i < n; ++i) {
            pad(indent);
            out += text_scalar(keys[i]->s_name);
            out += ':';
            value(d, keys[i], indent);
        }
        if (keys) dictionary_freekeys(d, n, keys);
    }

private:
    void pad(long n) { out.append(size_t(n), ' '); }

    // After "key:": the entry's value, inline or on deeper lines.
    void value(t_dictionary* d, t_symbol* key, long indent) {
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(d, key, &ac, &av) != KEL_ERR_NONE) {
            out += " null\n";
            return;
        }
        if (ac == 1) {
            after_colon(av[0], indent);
            return;
        }
        sequence_after(ac, av, indent);
    }

    // An array without items has to be written as "[]", since nothing after the colon would mean
    // null. As the reader turns null into an empty array, a null inside a sequence comes out as
    // "[]" when written again.
    void sequence_after(long ac, t_atom* av, long indent) {
        if (ac == 0) {
            out += " []\n";
            return;
        }
        out += '\n';
        sequence(ac, av, indent + 2);
    }

    // Serves for the value after a dash as well as after a colon. The empty mapping needs its
    // "{}", because mapping() would write no lines for it.
    void after_colon(const t_atom& a, long indent) {
        if (a.a_type == A_OBJ && object_isdictionary(a.a_w.w_obj)) {
            auto* sub = reinterpret_cast<t_dictionary*>(a.a_w.w_obj);
            if (dictionary_getentrycount(sub) == 0) {
                out += " {}\n";
                return;
            }
            out += '\n';
            mapping(sub, indent + 2);
            return;
        }
        if (a.a_type == A_OBJ && object_isatomarray(a.a_w.w_obj)) {
            long n = 0;
            t_atom* items = nullptr;
            atomarray_getatoms(reinterpret_cast<t_atomarray*>(a.a_w.w_obj), &n, &items);
            sequence_after(n, items, indent);
            return;
        }
        out += ' ';
        out += scalar(a);
        out += '\n';
    }

    void sequence(long ac, t_atom* av, long indent) {
        for (long i = 0; i < ac; ++i) {
            pad(indent);
            out += '-';
            const t_atom& a = av[i];
            if (a.a_type == A_OBJ && object_isdictionary(a.a_w.w_obj) &&
                dictionary_getentrycount(reinterpret_cast<t_dictionary*>(a.a_w.w_obj)) > 0) {
                // "- key: value" with the mapping's further keys under the first.
                std::string mark = out;
                // mapping() appends to out, so the text so far is set aside and out collects the
                // entry alone. The blanks before its first key, indent + 2 of them, are then cut
                // off, as the padding, the dash and one blank already fill those columns. With
                // indent 2 the first key stands after "  - ", in line with the further keys padded
                // by 4. An empty mapping is kept out of this branch because there would be nothing
                // to cut.
                out.clear();
                mapping(reinterpret_cast<t_dictionary*>(a.a_w.w_obj), indent + 2);
                std::string body = out;
                out = mark + ' ' + body.substr(size_t(indent) + 2);
            } else if (a.a_type == A_OBJ && object_isatomarray(a.a_w.w_obj)) {
                long n = 0;
                t_atom* items = nullptr;
                atomarray_getatoms(reinterpret_cast<t_atomarray*>(a.a_w.w_obj), &n, &items);
                sequence_after(n, items, indent);
            } else {
                after_colon(a, indent);
            }
        }
    }

    static std::string scalar(const t_atom& a) {
        switch (a.a_type) {
        case A_LONG: return std::to_string(a.a_w.w_long);
        case A_FLOAT: return number_text(a.a_w.w_float);
        case A_SYM: return text_scalar(a.a_w.w_sym ? a.a_w.w_sym->s_name : "");
        case A_OBJ:
            // Text from a string object is quoted even where it could stand bare. When read back
            // it becomes a symbol, unless it is too long for one.
            if (a.a_w.w_obj && object_isstring(a.a_w.w_obj))
                return quote(string_getptr(reinterpret_cast<t_string*>(a.a_w.w_obj)));
            return "null";   // other objects have no text form
        default: return "null";
        }
    }
};

} // namespace

// Runs the whole reading and keeps exceptions of the parser from reaching the caller. A syntax
// error gives KEL_ERR_GENERIC with its position in error, cut to errorsize if need be; after
// success error is an empty string. *d is set to null first and stays so on failure.
t_kel_err yaml_to_dictionary(const char* text, long length, t_dictionary** d, char* error, long errorsize) {
    if (d) *d = nullptr;
    if (error && errorsize > 0) error[0] = 0;
    // A null text is accepted with length 0 and reads like an empty one, giving an empty
    // dictionary.
    if (!d || (!text && length > 0) || length < 0) return KEL_ERR_NULLPTR;
    try {
        Reader r(text ? text : "", length);
        std::unique_ptr<Node> root = r.document();
        // Thrown inside the try block on purpose, so that a wrong top level is reported in the
        // same form as a syntax error.
        if (root->kind != Node::mapping)
            fail(root->line, root->column, root->kind == Node::sequence ? "the top level is a sequence, not a mapping"
                                                                        : "the top level is a scalar, not a mapping");
        *d = to_dictionary(*root);
        return *d ? KEL_ERR_NONE : KEL_ERR_OUTOFMEM;
    } catch (const YamlError& e) {
        if (error && errorsize > 0)
            std::snprintf(error, size_t(errorsize), "line %ld, column %ld: %s", e.line, e.column, e.what.c_str());
        return KEL_ERR_GENERIC;
    } catch (const std::bad_alloc&) {
        if (error && errorsize > 0) std::snprintf(error, size_t(errorsize), "out of memory");
        return KEL_ERR_OUTOFMEM;
    }
}

// On success *text is a block from sysmem_newptr that passes to the caller. It ends in a NUL byte,
// which *length does not count; length may be null.
t_kel_err dictionary_to_yaml(t_dictionary* d, char** text, long* length) {
    if (!d || !text) return KEL_ERR_NULLPTR;
    *text = nullptr;
    Writer w;
    if (dictionary_getentrycount(d) == 0) w.out = "{}\n";
    else w.mapping(d, 0);
    *text = static_cast<char*>(sysmem_newptr(long(w.out.size()) + 1));
    if (!*text) return KEL_ERR_OUTOFMEM;
    std::memcpy(*text, w.out.c_str(), w.out.size() + 1);
    if (length) *length = long(w.out.size());
    return KEL_ERR_NONE;
}
