// JSON reader (straight into dictionaries, no intermediate tree) and writer
// (one canonical layout, so that reading and writing Kel's own files is byte-exact).
#include "data/json.h"
#include "data/data_impl.h"
#include "data/dictionary_impl.h"
#include "data/json_core.h"
#include "kernel/kel_symbol.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace keldata;

t_string* keldata_string_new_length(const char* text, long len);

namespace keljson {

const char* error_text(long code) {
    switch (code) {
    case JSON_ERR_NONE: return "no error";
    case JSON_ERR_SYNTAX: return "unexpected character";
    case JSON_ERR_TRUNCATED: return "unexpected end of text";
    case JSON_ERR_BAD_ESCAPE: return "bad escape in string";
    case JSON_ERR_BAD_UTF8: return "invalid UTF-8 in string";
    case JSON_ERR_NUMBER_RANGE: return "number out of range";
    case JSON_ERR_TOO_DEEP: return "nesting too deep";
    case JSON_ERR_NOT_OBJECT: return "top level is not an object";
    case JSON_ERR_TRAILING: return "text after the end of the value";
    case JSON_ERR_CONTROL_CHAR: return "control character in string";
    case JSON_ERR_OUTOFMEM: return "out of memory";
    default: return "unknown error";
    }
}

void position(const char* text, size_t length, size_t offset, long* line, long* column) {
    long l = 1, c = 1;
    if (offset > length) offset = length;
    for (size_t i = 0; i < offset; ++i) {
        unsigned char ch = (unsigned char)text[i];
        if (ch == '\n') {
            ++l;
            c = 1;
        } else if ((ch & 0xC0) != 0x80) {
            ++c;
        }
    }
    *line = l;
    *column = c;
}

}  // namespace keljson

namespace {

thread_local bool tls_piecewise = false;
thread_local const t_keldata_json_entries* tls_entries = nullptr;

// Longest text kept as a symbol; longer ones become string objects.
constexpr size_t kMaxSymbolText = 32767;

class DictBuilder {
public:
    t_atom result{};
    bool have_result = false;

    // The pending atoms of open arrays and objects: deep enough for a large
    // document's longest array without a copy, small next to the document.
    // Value texts not yet met are looked up later, from the source, when eager is false.
    DictBuilder(const char* text, size_t length, bool eager)
        : entries_(tls_entries), run_here_(length >= kRunText && !tls_piecewise ? &run_ : nullptr),
          source_(text), source_end_(text + length), eager_(eager || entries_) {
        tls_entries = nullptr;   // for this document only
        atoms_.reserve(std::min<size_t>(length / 64 + 16, 1u << 14));
        frames_.reserve(64);
        if (!eager_) pending_.reserve(kBatch + 64);
    }

    ~DictBuilder() {
        dictionaries_made(uncounted_);   // before any goes: the count never dips below what lives
        discard();
        // A value followed by junk is an error too: the finished value goes as well.
        if (have_result && result.a_type == A_OBJ && result.a_w.w_obj) object_free(result.a_w.w_obj);
        kel_object_run_end(&run_);
    }

    // An object's keys and values wait on the stack like an array's atoms; the
    // dictionary is made at its end, sized for exactly its entries.
    bool begin_object() {
        frames_.push_back({true, entries_ ? level_of(true) : kOffPath, atoms_.size(), pending_.size()});
        return true;
    }
    // Keys and short values are a few bytes: compared here, not through a call.
    // From 4 bytes on, two loads that overlap cover the text without reading past it.
    static bool same_text(const char* a, const char* b, size_t n) {
        auto same = [&](size_t at, auto word) {
            decltype(word) x, y;
            std::memcpy(&x, a + at, sizeof x);
            std::memcpy(&y, b + at, sizeof y);
            return x == y;
        };
        if (n >= 8) {
            if (n <= 16) return same(0, uint64_t()) && same(n - 8, uint64_t());
            if (n <= 24) return same(0, uint64_t()) && same(8, uint64_t()) && same(n - 8, uint64_t());
            return std::memcmp(a, b, n) == 0;
        }
        if (n >= 4) return same(0, uint32_t()) && same(n - 4, uint32_t());
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    // A document repeats its keys and many of its values: the last symbol seen for each of
    // a few hundred short hashes is checked first, before the symbol table is asked. Keys
    // and values keep caches of their own, so that a run of distinct values (box ids)
    // does not push out the few keys every object repeats.
    // A slot holds a short text itself: a hit is decided from the slot's own line, with no
    // load through the symbol to its name. Longer texts are compared with the symbol's.
    static constexpr size_t kInline = 23;
    struct CachedSymbol {
        t_symbol* sym;
        uint8_t len;   // 0: empty; past kInline: a long text, its length in the symbol
        char text[kInline];
    };
    static_assert(sizeof(CachedSymbol) == 32);
    static constexpr size_t kSymCache = 256;
    using SymCache = CachedSymbol[kSymCache];
    SymCache keycache_ = {}, valuecache_ = {};
    static CachedSymbol& slot_of(SymCache& cache, const char* s, size_t n) {
        auto u = [&](size_t i) { return (unsigned)(unsigned char)s[i]; };
        return cache[((unsigned)n * 131u + u(0) * 31u + u(n / 2) * 7u + u(n - 1)) & (kSymCache - 1)];
    }
    static t_symbol* cached(SymCache& cache, const char* s, size_t n) {
        CachedSymbol& slot = slot_of(cache, s, n);
        if (n <= kInline) {
            if (slot.len == n && same_text(slot.text, s, n)) return slot.sym;
        } else if (slot.len > kInline && (size_t)kel_symbol_length(slot.sym) == n && same_text(slot.sym->s_name, s, n)) {
            return slot.sym;
        }
        return nullptr;
    }
    // The table's symbol of a text (n > 0), kept in the cache.
    static t_symbol* intern(SymCache& cache, const char* s, size_t n) { return keep(cache, s, n, kel_gensym_length(s, n)); }
    static t_symbol* keep(SymCache& cache, const char* s, size_t n, t_symbol* sym) {
        if (!sym || (size_t)kel_symbol_length(sym) != n) return sym;   // cut at the longest symbol
        CachedSymbol& slot = slot_of(cache, s, n);
        slot.sym = sym;
        slot.len = (uint8_t)std::min<size_t>(n, 255);
        if (n <= kInline) std::memcpy(slot.text, s, n);
        return sym;
    }
    static t_symbol* symbol_of(SymCache& cache, const char* s, size_t n) {
        if (n == 0) return gensym("");
        if (t_symbol* sym = cached(cache, s, n)) return sym;
        return intern(cache, s, n);
    }
    bool key(const char* s, size_t n) {
        t_atom k;
        k.a_type = A_SYM;
        k.a_w.w_sym = symbol_of(keycache_, s, n);
        if (!k.a_w.w_sym) return false;
        atoms_.push_back(k);
        return true;
    }
    bool end_object() {
        size_t start = frames_.back().atom_start;
        size_t pairs = (atoms_.size() - start) / 2;
        // Every pending place is still where it was recorded until dict_fill (a repeated
        // key frees the value it replaces): looked up now, unless no key can repeat.
        const bool own_pending = pending_.size() > frames_.back().pending_start;
        if (pending_.size() >= kBatch || (own_pending && may_repeat(start, pairs))) {
            if (!resolve()) return false;
        }
        const size_t pending_start = frames_.back().pending_start;
        // The live count is told once, at the end, not with an atomic step a dictionary.
        t_dictionary* d = dictionary_new_sized((uint32_t)std::min<size_t>(pairs, UINT32_MAX), run_here_, false);
        if (!d) return false;   // the atoms are still on the stack: discard() frees them
        ++uncounted_;
        size_t stored = dict_fill(d, atoms_.data() + start, pairs, OBJ_FLAG_OBJ);
        bool ok = stored == pairs;
        for (size_t i = start + 2 * stored + 1; i < atoms_.size(); i += 2) {   // not taken: still ours
            const t_atom& v = atoms_[i];
            if (v.a_type == A_OBJ && v.a_w.w_obj) object_free(v.a_w.w_obj);
        }
        atoms_.resize(start);
        const uint8_t level = frames_.back().level;
        frames_.pop_back();
        if (!ok) {
            object_free(d);
            return false;
        }
        if (pending_.size() > pending_start) {
            // no key repeated: pair i is entry i
            t_dictionary_entry* const* order = impl(d)->order.begin();
            settle(pending_start, [&](size_t i) { return &order[(i - start) / 2]->value; });
        }
        t_atom a;
        a.a_type = A_OBJ;
        a.a_w.w_obj = (t_object*)d;
        if (level == kEntry) entries_->entry(entries_->ctx, atoms_.size() - frames_.back().atom_start, &a);
        return put(a);
    }
    bool begin_array() {
        uint8_t level = entries_ ? level_of(false) : kOffPath;
        if (level == kAgain) {
            // The first array there is not the one kept (the last of a repeated key is): it
            // no longer stands, and its memory may be this one's.
            entries_->array(entries_->ctx, nullptr);
            level = kOffPath;
        }
        frames_.push_back({false, level, atoms_.size(), pending_.size()});
        return true;
    }
    bool end_array() {
        if (pending_.size() >= 4 * kBatch && !resolve()) return false;   // a long list of texts alone
        size_t start = frames_.back().atom_start;
        size_t n = atoms_.size() - start;
        t_atomarray* arr = atomarray_new_exact((long)n, atoms_.data() + start, run_here_);
        if (!arr) return false;
        atoms_.resize(start);  // the array owns them now
        arr->flags = ATOMARRAY_FLAG_FREECHILDREN;
        if (pending_.size() > frames_.back().pending_start)
            settle(frames_.back().pending_start, [&](size_t i) { return &arr->av[i - start]; });
        if (frames_.back().level == kArray) {
            entries_->array(entries_->ctx, (t_object*)arr);
            array_seen_ = true;
        }
        frames_.pop_back();
        t_atom a;
        a.a_type = A_OBJ;
        a.a_w.w_obj = (t_object*)arr;
        return put(a);
    }
    bool value_long(int64_t v) {
        t_atom a;
        a.a_type = A_LONG;
        a.a_w.w_long = v;
        return put(a);
    }
    bool value_double(double v) {
        t_atom a;
        a.a_type = A_FLOAT;
        a.a_w.w_float = v;
        return put(a);
    }
    bool value_bool(bool b) { return value_long(b ? 1 : 0); }
    bool value_null() {
        // null carries no value: an empty list
        frames_.push_back({false, kOffPath, atoms_.size(), pending_.size()});
        return end_array();
    }
    bool value_string(const char* s, size_t n) {
        t_atom a;
        if (n > kMaxSymbolText) {
            t_string* str = keldata_string_new_length(s, (long)n);
            if (!str) return false;
            a.a_type = A_OBJ;
            a.a_w.w_obj = (t_object*)str;
        } else {
            a.a_type = A_SYM;
            if (n == 0) {
                a.a_w.w_sym = gensym("");
            } else if (!(a.a_w.w_sym = cached(valuecache_, s, n))) {
                // Not met yet (mostly a box's id): the table is asked later, many texts in a
                // row, so that their look-ups overlap rather than wait one after another.
                if (!eager_ && !frames_.empty() && s >= source_ && s + n <= source_end_) {
                    pending_.push_back({s, (uint32_t)n, atoms_.size(), nullptr, kel_symbol_hash(s, n)});
                } else if (!(a.a_w.w_sym = intern(valuecache_, s, n))) {
                    return false;
                }
            }
        }
        return put(a);
    }

    // Looks up every pending text (the records first fetched together) and puts its symbol in place.
    bool resolve() {
        for (const Pending& p : pending_) kel_symbol_prefetch(p.hash);
        for (const Pending& p : pending_) {
            t_atom* a = p.where ? p.where : &atoms_[p.at];
            if (!(a->a_w.w_sym = keep(valuecache_, p.text, p.len, kel_gensym_hashed(p.text, p.len, p.hash)))) return false;
        }
        pending_.clear();
        for (Frame& f : frames_) f.pending_start = 0;   // nothing pending is older than any of them
        return true;
    }

    // After the whole text: the symbols still pending.
    bool finish() { return pending_.empty() || resolve(); }

private:
    struct Frame {
        bool object;          // else an array
        uint8_t level;        // its place on the path to the handed-off entries
        size_t atom_start;    // its atoms (an object's: key, value, key, value...)
        size_t pending_start; // the pending texts met inside it
    };
    // A value whose symbol is still to be looked up: its atom on the stack (at), or, once
    // its container is made, in there (where).
    struct Pending {
        const char* text;
        uint32_t len;
        size_t at;
        t_atom* where;
        uint64_t hash;   // its slot in the symbol table is being fetched meanwhile
    };
    // The pending atoms still on the stack since from, now moved to place(stack index).
    template <class Place> void settle(size_t from, Place place) {
        for (size_t i = from; i < pending_.size(); ++i)
            if (!pending_[i].where) pending_[i].where = place(pending_[i].at);
    }
    // Whether two of an object's keys might be the same (a bit a key: a false yes is harmless).
    bool may_repeat(size_t start, size_t pairs) const {
        uint64_t seen = 0;
        for (size_t i = 0; i < pairs; ++i) {
            uint64_t bit = DictImpl::key_bit(atoms_[start + 2 * i].a_w.w_sym);
            if (seen & bit) return true;
            seen |= bit;
        }
        return false;
    }
    // The path top[outer][inner][i]: the top object, its outer object, the array, an entry.
    static constexpr uint8_t kOffPath = 0, kTop = 1, kOuter = 2, kArray = 3, kEntry = 4, kAgain = 5;
    const t_keldata_json_entries* entries_;
    bool array_seen_ = false;   // only the first array on the path hands off its entries
    uint8_t level_of(bool object) const {
        if (frames_.empty()) return object ? kTop : kOffPath;
        const Frame& up = frames_.back();
        // In an object, the value's key is the last atom waiting.
        auto under = [&](t_symbol* key) { return up.object && atoms_.back().a_w.w_sym == key; };
        switch (up.level) {
        case kTop: return object && under(entries_->outer) ? kOuter : kOffPath;
        case kOuter: return !object && under(entries_->inner) ? (array_seen_ ? kAgain : kArray) : kOffPath;
        case kArray: return object ? kEntry : kOffPath;
        default: return kOffPath;
        }
    }
    std::vector<Frame> frames_;
    std::vector<t_atom> atoms_;
    // A document's containers are made together and mostly freed together. A short text's
    // few would hold a block of their own for as long as they live: they come from the heap.
    static constexpr size_t kRunText = 16384;
    KelObjectRun run_;
    KelObjectRun* run_here_;
    long uncounted_ = 0;   // dictionaries made and not yet in the live count
    // Texts looked up together: enough for their fetches to overlap, few enough that their
    // bytes and places are still in the cache.
    static constexpr size_t kBatch = 64;
    std::vector<Pending> pending_;
    const char* source_;
    const char* source_end_;
    const bool eager_;

    bool put(const t_atom& a) {
        if (frames_.empty()) {
            result = a;
            have_result = true;
            return true;
        }
        atoms_.push_back(a);
        return true;
    }

    // After an error: everything built so far is an atom waiting on the stack,
    // owned here.
    void discard() {
        for (const t_atom& a : atoms_)
            if (a.a_type == A_OBJ && a.a_w.w_obj) object_free(a.a_w.w_obj);
        atoms_.clear();
        frames_.clear();
    }
};

ClassOnce g_reader_class, g_writer_class;

void jsonreader_free(t_jsonreader*) {}
void jsonwriter_free(t_jsonwriter* x) {
    if (x->j_output && !x->j_detached) sysmem_freehandle(x->j_output);
    x->j_output = nullptr;
}
void* jsonreader_make(t_symbol*, long, t_atom*) { return jsonreader_new(); }
void* jsonwriter_make(t_symbol*, long, t_atom*) { return jsonwriter_new(); }

t_class* reader_class() {
    return g_reader_class.get([] {
        t_class* c = class_new("jsonreader", (method)(void*)jsonreader_make, (method)(void*)jsonreader_free, sizeof(t_jsonreader),
                               nullptr, A_GIMME, 0);
        class_addmethod(c, (method)(void*)jsonreader_parse, "parse", A_CANT, 0);
        class_addmethod(c, (method)(void*)jsonreader_errorstring, "errorstring", A_CANT, 0);
        class_register(nobox(), c);
        return c;
    });
}

t_class* writer_class() {
    return g_writer_class.get([] {
        t_class* c = class_new("jsonwriter", (method)(void*)jsonwriter_make, (method)(void*)jsonwriter_free, sizeof(t_jsonwriter),
                               nullptr, A_GIMME, 0);
        class_addmethod(c, (method)(void*)jsonwriter_writedictionary, "writedictionary", A_CANT, 0);
        class_addmethod(c, (method)(void*)jsonwriter_getoutput, "getoutput", A_CANT, 0);
        class_addmethod(c, (method)(void*)jsonwriter_detachoutput, "detachoutput", A_CANT, 0);
        class_register(nobox(), c);
        return c;
    });
}

// ---- writer ----

class Writer {
public:
    std::string out;
    bool ok = true;

    void dictionary(t_dictionary* d, int depth) {
        if (depth > JSON_MAX_DEPTH) {
            ok = false;  // a dictionary that holds itself would never end
            out += "{}";
            return;
        }
        DictLock l(d);
        auto& order = impl(d)->order;
        if (order.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        for (size_t i = 0; i < order.size(); ++i) {
            t_dictionary_entry* e = order[i];
            indent(depth + 1);
            keljson::append_string(out, e->key ? e->key->s_name : "");
            out += " : ";
            value(e->value, depth + 1);
            if (i + 1 < order.size()) out += ',';
            out += '\n';
        }
        indent(depth);
        out += '}';
    }

private:
    void indent(int n) { out.append((size_t)n, '\t'); }

    static bool is_container(const t_atom& a) {
        return a.a_type == A_OBJ && (object_isdictionary(a.a_w.w_obj) || object_isatomarray(a.a_w.w_obj));
    }

    void array(t_atomarray* arr, int depth) {
        if (depth > JSON_MAX_DEPTH) {
            ok = false;
            out += "[]";
            return;
        }
        if (arr->ac == 0) {
            out += "[]";
            return;
        }
        bool nested = false;
        for (long i = 0; i < arr->ac && !nested; ++i) nested = is_container(arr->av[i]);
        if (!nested) {
            // a list of plain values stays on its line
            out += "[ ";
            for (long i = 0; i < arr->ac; ++i) {
                if (i) out += ", ";
                value(arr->av[i], depth);
            }
            out += " ]";
            return;
        }
        out += "[\n";
        for (long i = 0; i < arr->ac; ++i) {
            indent(depth + 1);
            value(arr->av[i], depth + 1);
            if (i + 1 < arr->ac) out += ',';
            out += '\n';
        }
        indent(depth);
        out += ']';
    }

    void value(const t_atom& a, int depth) {
        switch (a.a_type) {
        case A_LONG: keljson::append_long(out, a.a_w.w_long); return;
        case A_FLOAT: keljson::append_double(out, a.a_w.w_float); return;
        case A_SYM: keljson::append_string(out, a.a_w.w_sym ? a.a_w.w_sym->s_name : ""); return;
        case A_SEMI: keljson::append_string(out, ";"); return;
        case A_COMMA: keljson::append_string(out, ","); return;
        case A_DOLLAR: {
            char buf[32];
            std::snprintf(buf, sizeof buf, "$%lld", (long long)a.a_w.w_long);
            keljson::append_string(out, buf);
            return;
        }
        case A_DOLLSYM: {
            std::string t = "$";
            t += a.a_w.w_sym ? a.a_w.w_sym->s_name : "";
            keljson::append_string(out, t.c_str());
            return;
        }
        case A_OBJ: {
            void* o = a.a_w.w_obj;
            if (object_isdictionary(o)) dictionary((t_dictionary*)o, depth);
            else if (object_isatomarray(o)) array((t_atomarray*)o, depth);
            else if (object_isstring(o)) keljson::append_string(out, string_getptr((t_string*)o));
            else out += "null";  // other objects have no text form
            return;
        }
        default: out += "null"; return;
        }
    }
};

t_kel_err set_handle(t_handle* h, const std::string& text) {
    long size = (long)text.size() + 1;
    if (*h) {
        if (sysmem_resizehandle(*h, size) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    } else {
        *h = sysmem_newhandle(size);
        if (!*h) return KEL_ERR_OUTOFMEM;
    }
    std::memcpy(**h, text.data(), text.size());
    (**h)[text.size()] = 0;
    return KEL_ERR_NONE;
}

}  // namespace

// Parses text; on success *result holds the value. Shared by the reader class and the helpers.
long keldata_json_parse(const char* text, size_t length, bool require_object, t_atom* result, keljson::Error* err,
                        void (*progress)(const char*, void*), void* ctx) {
    DictBuilder b(text, length, progress != nullptr);
    keljson::Parser<DictBuilder> p(text, length, b);
    if (progress) p.set_progress(progress, ctx);
    if (!p.parse(require_object) || !b.finish()) {
        keljson::Error e = p.error();
        if (e.code == JSON_ERR_NONE) e = {JSON_ERR_OUTOFMEM, length, 0};
        if (err) *err = e;
        return e.code;
    }
    *result = b.result;
    b.have_result = false;
    if (err) *err = keljson::Error{};
    return JSON_ERR_NONE;
}

std::string keldata_json_write(t_dictionary* d, bool* ok) {
    Writer w;
    // Documents tend to be written again at about the same size.
    static thread_local size_t last_size = 4096;
    w.out.reserve(last_size + last_size / 8);
    w.dictionary(d, 0);
    w.out += '\n';
    last_size = w.out.size();
    if (ok) *ok = w.ok;
    return std::move(w.out);
}

void keldata_json_entryfilter(const t_keldata_json_entries* f) { tls_entries = f; }

long keldata_json_piecewise(long on) {
    long was = tls_piecewise;
    tls_piecewise = on != 0;
    return was;
}

KEL_API void jsonreader_initclass(void) { reader_class(); }
KEL_API void jsonwriter_initclass(void) { writer_class(); }

KEL_API t_jsonreader* jsonreader_new(void) {
    t_jsonreader* x = (t_jsonreader*)object_alloc(reader_class());
    if (!x) return nullptr;
    x->j_error = 0;
    x->j_line = x->j_column = 0;
    x->j_message[0] = 0;
    return x;
}

KEL_API t_kel_err jsonreader_parse_length(t_jsonreader* x, const char* text, long length, t_atom* result) {
    return jsonreader_parse_progress(x, text, length, result, nullptr, nullptr);
}

t_kel_err jsonreader_parse_progress(t_jsonreader* x, const char* text, long length, t_atom* result,
                                    void (*progress)(const char* upto, void* ctx), void* ctx) {
    if (!x || !text || !result || length < 0) return KEL_ERR_GENERIC;
    keljson::Error err;
    long code = keldata_json_parse(text, (size_t)length, x->j_require_object != 0, result, &err, progress, ctx);
    x->j_error = code;
    x->j_line = x->j_column = 0;
    x->j_message[0] = 0;
    if (code) {
        keljson::position(text, (size_t)length, err.offset, &x->j_line, &x->j_column);
        const char* what = keljson::error_text(code);
        if (code == JSON_ERR_SYNTAX && (unsigned char)err.found > 0x20 && (unsigned char)err.found < 0x7f)
            std::snprintf(x->j_message, sizeof x->j_message, "line %ld, column %ld: %s '%c'", x->j_line, x->j_column,
                          what, err.found);
        else
            std::snprintf(x->j_message, sizeof x->j_message, "line %ld, column %ld: %s", x->j_line, x->j_column, what);
    }
    return code;
}

KEL_API void jsonreader_requireobject(t_jsonreader* x, long on) {
    if (x) x->j_require_object = on ? 1 : 0;
}

KEL_API t_kel_err jsonreader_parse(t_jsonreader* x, const char* text, t_atom* result) {
    if (!x || !text || !result) return KEL_ERR_GENERIC;
    return jsonreader_parse_length(x, text, (long)std::strlen(text), result);
}

KEL_API void jsonreader_errorstring(t_jsonreader* x, const char*, char* buffer) {
    if (!buffer) return;
    if (!x) {
        buffer[0] = 0;
        return;
    }
    std::snprintf(buffer, 256, "%s", x->j_error ? x->j_message : "no error");
}

KEL_API t_jsonwriter* jsonwriter_new(void) {
    t_jsonwriter* x = (t_jsonwriter*)object_alloc(writer_class());
    if (!x) return nullptr;
    x->j_detached = 0;
    x->j_output = sysmem_newhandleclear(1);
    return x;
}

KEL_API t_kel_err jsonwriter_writedictionary(t_jsonwriter* x, t_dictionary* d) {
    if (!x || !d || !object_isdictionary(d)) return KEL_ERR_GENERIC;
    bool ok = true;
    std::string text = keldata_json_write(d, &ok);
    if (!ok) {
        error("jsonwriter: dictionary nested too deeply (does it hold itself?)");
        return KEL_ERR_GENERIC;
    }
    if (x->j_detached) {
        // the old handle belongs to whoever detached it
        x->j_output = nullptr;
        x->j_detached = 0;
    }
    return set_handle(&x->j_output, text);
}

KEL_API t_kel_err jsonwriter_getoutput(t_jsonwriter* x, t_handle* output) {
    if (!x || !output) return KEL_ERR_NULLPTR;
    if (!x->j_output) x->j_output = sysmem_newhandleclear(1);
    *output = x->j_output;
    return x->j_output ? KEL_ERR_NONE : KEL_ERR_OUTOFMEM;
}

KEL_API void jsonwriter_detachoutput(t_jsonwriter* x, long detach) {
    if (x) x->j_detached = detach ? 1 : 0;
}

// Matches braces and brackets outside strings; the object is not otherwise checked.
KEL_API const char* json_skipobject(const char* text) {
    if (!text || *text != '{') return nullptr;
    std::vector<char> open;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (c == '"') {
            for (++p; *p && *p != '"'; ++p)
                if (*p == '\\' && !*++p) return nullptr;
            if (!*p) return nullptr;
        } else if (c == '{' || c == '[') {
            open.push_back(c == '{' ? '}' : ']');
        } else if (c == '}' || c == ']') {
            if (open.empty() || open.back() != c) return nullptr;
            open.pop_back();
            if (open.empty()) return p + 1;
        }
    }
    return nullptr;
}
