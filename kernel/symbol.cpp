// The symbol table: one record per distinct text, never freed.
//
// Reads of existing symbols take no lock: the current table is published
// through an atomic pointer, slots are filled once with release stores and
// records never move. Insertion and growth take the one table mutex; a grown
// table replaces the old one, which stays alive (readers may still be in it).
#include "kernel/kel_symbol.h"
#include "kernel/kel_util.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "kernel/small_lock.h"

namespace {

// 32 bytes: a run's symbols (some 3,300 at an empty start, one more for each box's name)
// are a good share of its memory.
struct SymRec {
    t_symbol pub;     // first: the public record
    uint32_t hash;    // the low half of the text's hash: its slot in any table, and a first test
    uint32_t len;
    const char* lit;  // a read-only text of the program that last found this symbol (atomic_ref)
};
static_assert(offsetof(SymRec, pub) == 0);
static_assert(sizeof(SymRec) == 32);

constexpr size_t kBlockRecords = 240;

struct RecBlock {
    RecBlock* next;
    SymRec recs[kBlockRecords];
};

struct TextChunk {
    TextChunk* next;
    size_t size, used;
    char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

struct Table {
    size_t mask;
    size_t count;
    Table* older;                      // kept, pages given back: readers may still probe it
    std::atomic<SymRec*>* slots;
};

constinit std::atomic<Table*> g_table{nullptr};
// Taken for every new symbol (thousands at start-up), nearly never contended: one atomic
// step each way rather than a call into the thread library.
constinit kel::SmallRecursiveLock g_mutex;
constinit RecBlock* g_blocks = nullptr;      // newest first
constinit size_t g_block_used = kBlockRecords;
constinit TextChunk* g_chunks = nullptr;
constinit std::atomic<long> g_total{0};
constinit long g_static = 0;

inline uint64_t mix(uint64_t h) {
    h ^= h >> 33; h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33; h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

inline uint64_t load8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint64_t load4(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The last part of a text (under 8 bytes after whole words, or all of a short one) is read
// in at most two loads that may overlap, not byte by byte: the length is in the seed, so
// the bytes read cover the text and equal texts of one length alone give equal words.
inline uint64_t hash_text(const char* p, size_t n) {
    const size_t len = n;
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ (n * 0x2127599bf4325c37ULL);
    while (n >= 8) {
        h = (h ^ (load8(p) * 0x87c37b91114253d5ULL));
        h = ((h << 31) | (h >> 33)) * 0x4cf5ad432745937fULL;
        p += 8; n -= 8;
    }
    uint64_t v = 0;
    if (n && len >= 8) v = load8(p + n - 8);
    else if (n >= 4) v = load4(p) | (load4(p + n - 4) << 32);
    else if (n) v = uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[n / 2])) << 8 | uint64_t(uint8_t(p[n - 1])) << 16;
    h ^= v * 0x87c37b91114253d5ULL;
    return mix(h);
}

Table* new_table(size_t cap) {
    auto* t = static_cast<Table*>(std::calloc(1, sizeof(Table)));
    if (!t) return nullptr;
    // Its pages are made at once: a fresh page that a look-up reads first faults twice, once
    // for the read and again at the first symbol stored in it. Tables are never unmapped.
    void* m = mmap(nullptr, cap * sizeof(std::atomic<SymRec*>), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (m == MAP_FAILED) { std::free(t); return nullptr; }
    t->slots = static_cast<std::atomic<SymRec*>*>(m);
    t->mask = cap - 1;
    return t;
}

// Read-only texts' symbols by the text's address (see gensym).
constexpr size_t kLitSlots = 4096;
alignas(4096) constinit std::atomic<SymRec*> g_lit[kLitSlots] = {};

// Called with the mutex held.
Table* table_locked() {
    Table* t = g_table.load(std::memory_order_relaxed);
    if (!t) {
        t = new_table(8192);   // an empty start-up makes about 3,300 symbols: no growing on the way
        if (!t) {
            std::fputs("no space for symtab\n", stderr);
            std::abort();
        }
        g_table.store(t, std::memory_order_release);
        // The same for the slots of read-only texts, which gensym reads before it fills:
        // a write to each page first (no slot is filled before the table is made).
        for (size_t i = 0; i < kLitSlots; i += 4096 / sizeof(g_lit[0])) g_lit[i].store(nullptr, std::memory_order_relaxed);
    }
    return t;
}

// The text's record in t, searched from slot `from` on (the slots before it on the text's way
// were searched already); else null, and *slot is the empty slot the search ended at.
inline SymRec* probe_from(Table* t, size_t from, uint64_t h, const char* text, size_t len, size_t* slot) {
    for (size_t i = from;; i = (i + 1) & t->mask) {
        SymRec* r = t->slots[i].load(std::memory_order_acquire);
        if (!r) { if (slot) *slot = i; return nullptr; }
        if (r->hash == uint32_t(h) && r->len == len && std::memcmp(r->pub.s_name, text, len) == 0) return r;
    }
}

inline SymRec* probe(Table* t, uint64_t h, const char* text, size_t len, size_t* slot) {
    return probe_from(t, h & t->mask, h, text, len, slot);
}

char* store_text(const char* text, size_t len) {
    TextChunk* c = g_chunks;
    if (!c || c->size - c->used < len + 1) {
        // Small at first (an empty start-up copies about 3 KB of texts), each next chunk twice
        // the last, up to 64 KB: a chunk is heap the start-up writes whole.
        size_t whole = c ? std::min<size_t>(2 * (sizeof(TextChunk) + c->size), 65536) : 4096;
        size_t size = std::max<size_t>(whole - sizeof(TextChunk), len + 1);
        c = static_cast<TextChunk*>(std::malloc(sizeof(TextChunk) + size));
        if (!c) return nullptr;
        c->next = g_chunks; c->size = size; c->used = 0;
        g_chunks = c;
    }
    char* p = c->bytes() + c->used;
    std::memcpy(p, text, len);
    p[len] = 0;
    c->used += len + 1;
    return p;
}

// Every field of a record is set before it is published: a block is not cleared first
// (thousands of records, and their pages are then written as records come).
SymRec* new_record() {
    if (g_block_used == kBlockRecords) {
        auto* b = static_cast<RecBlock*>(std::malloc(sizeof(RecBlock)));
        if (!b) return nullptr;
        b->next = g_blocks;
        g_blocks = b;
        g_block_used = 0;
    }
    return &g_blocks->recs[g_block_used++];
}

bool grow_locked(Table* t) {
    size_t cap = (t->mask + 1) * 2;
    Table* n = new_table(cap);
    if (!n) return false;
    for (size_t i = 0; i <= t->mask; i++) {
        SymRec* r = t->slots[i].load(std::memory_order_relaxed);
        if (!r) continue;
        size_t j = r->hash & n->mask;
        while (n->slots[j].load(std::memory_order_relaxed)) j = (j + 1) & n->mask;
        n->slots[j].store(r, std::memory_order_relaxed);
    }
    n->count = t->count;
    n->older = t;
    g_table.store(n, std::memory_order_release);
    // The old slots' pages go back: a reader still in them reads empty slots from then on,
    // and every look-up that misses asks again under the mutex, in the newest table.
    madvise(t->slots, (t->mask + 1) * sizeof(std::atomic<SymRec*>), MADV_DONTNEED);
    return true;
}

// A new record (its block is not cleared: every field is set here) made the text's and put
// in the empty slot its search ended at. Called with the mutex held.
SymRec* publish_locked(Table* t, size_t slot, SymRec* r, const char* name, uint64_t h, size_t len, const char* lit) {
    r->pub.s_name = name;
    r->pub.s_thing = nullptr;
    r->hash = uint32_t(h);
    r->len = uint32_t(len);
    r->lit = lit;
    t->slots[slot].store(r, std::memory_order_release);
    t->count++;
    g_total.fetch_add(1, std::memory_order_relaxed);
    return r;
}

// lit: text is the program's own read-only text; whole (not cut), it is the record's name
// as it is, not copied: most names come so, once each.
// seen, seen_slot: the table a probe without the lock found the text missing from, and
// the empty slot it ended at. Slots are only ever filled, so while that table is the
// current one the search under the lock goes on from there, not again from the start.
t_symbol* intern_slow(const char* text, size_t len, uint64_t h, bool lit = false, const Table* seen = nullptr,
                      size_t seen_slot = 0) {
    bool failed = false;
    t_symbol* result = nullptr;
    {
        std::lock_guard<kel::SmallRecursiveLock> lock(g_mutex);
        Table* t = table_locked();
        size_t slot = 0;
        const size_t from = t == seen ? seen_slot : (h & t->mask);
        if (SymRec* r = probe_from(t, from, h, text, len, &slot)) return &r->pub;
        // Keep the load at or below one half: grow first, then find the slot again.
        if ((t->count + 1) * 2 > t->mask + 1) {
            if (grow_locked(t)) {
                t = g_table.load(std::memory_order_relaxed);
                probe(t, h, text, len, &slot);
            } else if (t->count + 1 > t->mask) {
                failed = true;
            }
        }
        if (!failed) {
            const bool whole = lit && text[len] == 0;
            const char* name = whole ? text : store_text(text, len);
            SymRec* r = name ? new_record() : nullptr;
            if (!r) {
                failed = true;
            } else {
                result = &publish_locked(t, slot, r, name, h, len, whole ? text : nullptr)->pub;
            }
        }
    }
    // Posted outside the lock: the console may intern symbols itself.
    if (failed) error("no space for new symbol");
    return result;
}

inline size_t text_len(const char* text) { return strnlen(text, KEL_SYMBOL_MAXLEN); }

// ---- texts the program cannot change ----
//
// Most names come as string literals of Kel's own code (every class_addmethod, every
// attribute's name): a text in the program's read-only segments never changes, so its
// address alone identifies its symbol. Such a gensym is one look-up in a small table by
// address, with no length, hash or comparison of the text.

struct ReadOnly {
    uintptr_t lo[4], len[4];
    int n = 0;
};

// Segments listed in address order; one that starts on the page where the one before it
// ends joins it (the bytes between lie on that page, mapped as it is): the program's
// headers, code and constant data are then one range, and a literal's test one comparison.
int note_read_only(struct dl_phdr_info* info, size_t, void* data) {
    auto* ro = static_cast<ReadOnly*>(data);
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W)) continue;
        const uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
        if (ro->n) {
            uintptr_t& len = ro->len[ro->n - 1];
            const uintptr_t end = ro->lo[ro->n - 1] + len;
            if (lo >= end && lo <= (end + page - 1) / page * page) {
                len = lo + ph.p_memsz - ro->lo[ro->n - 1];
                continue;
            }
        }
        if (ro->n == 4) break;
        ro->lo[ro->n] = lo;
        ro->len[ro->n] = ph.p_memsz;
        ro->n++;
    }
    return 1;   // the first object listed is the program itself
}

const ReadOnly& read_only() {
    static const ReadOnly ro = [] {
        ReadOnly r;
        dl_iterate_phdr(note_read_only, &r);
        return r;
    }();
    return ro;
}

inline bool is_read_only(const char* text) {
    const ReadOnly& ro = read_only();
    uintptr_t a = reinterpret_cast<uintptr_t>(text);
    for (int i = 0; i < ro.n; ++i)
        if (a - ro.lo[i] < ro.len[i]) return true;
    return false;
}


inline std::atomic<SymRec*>& lit_slot(const char* text) {
    uint64_t a = reinterpret_cast<uintptr_t>(text);
    return g_lit[(a * 0x9E3779B97F4A7C15ULL) >> (64 - 12)];
}
static_assert(kLitSlots == size_t(1) << 12);

// A read-only text not in its slot: found or made, then put in the slot. Out of line, so
// that the slot's look-up stays a few instructions.
[[gnu::noinline]] t_symbol* read_only_slow(const char* text, std::atomic<SymRec*>& slot) {
    const size_t len = text_len(text);
    const uint64_t h = hash_text(text, len);
    t_symbol* s = nullptr;
    Table* t = g_table.load(std::memory_order_acquire);
    size_t empty = 0;
    if (t)
        if (SymRec* r = probe(t, h, text, len, &empty)) s = &r->pub;
    if (!s) s = intern_slow(text, len, h, true, t, empty);
    if (s) {
        auto* r = reinterpret_cast<SymRec*>(s);
        std::atomic_ref<const char*>(r->lit).store(text, std::memory_order_relaxed);
        slot.store(r, std::memory_order_release);
    }
    return s;
}

} // namespace

t_symbol* gensym(const char* text) {
    if (!text) text = "";
    if (!is_read_only(text)) return kel_gensym_length(text, text_len(text));
    // A record's lit only ever holds a read-only text equal to its name, so a slot's record
    // whose lit is this very text is this text's symbol, however slots race.
    std::atomic<SymRec*>& slot = lit_slot(text);
    if (SymRec* r = slot.load(std::memory_order_acquire))
        if (std::atomic_ref<const char*>(r->lit).load(std::memory_order_relaxed) == text) return &r->pub;
    return read_only_slow(text, slot);
}

t_symbol* kel_gensym_length(const char* text, size_t len) {
    if (len > KEL_SYMBOL_MAXLEN) len = KEL_SYMBOL_MAXLEN;
    uint64_t h = hash_text(text, len);
    Table* t = g_table.load(std::memory_order_acquire);
    size_t empty = 0;
    if (t)
        if (SymRec* r = probe(t, h, text, len, &empty)) return &r->pub;
    return intern_slow(text, len, h, false, t, empty);
}

uint64_t kel_symbol_hash(const char* text, size_t len) {
    if (len > KEL_SYMBOL_MAXLEN) len = KEL_SYMBOL_MAXLEN;
    uint64_t h = hash_text(text, len);
    if (Table* t = g_table.load(std::memory_order_acquire)) __builtin_prefetch(&t->slots[h & t->mask]);
    return h;
}

void kel_symbol_prefetch(uint64_t hash) {
    if (Table* t = g_table.load(std::memory_order_acquire))
        if (SymRec* r = t->slots[hash & t->mask].load(std::memory_order_relaxed)) __builtin_prefetch(r);
}

t_symbol* kel_gensym_hashed(const char* text, size_t len, uint64_t hash) {
    if (len > KEL_SYMBOL_MAXLEN) len = KEL_SYMBOL_MAXLEN;
    Table* t = g_table.load(std::memory_order_acquire);
    size_t empty = 0;
    if (t)
        if (SymRec* r = probe(t, hash, text, len, &empty)) return &r->pub;
    return intern_slow(text, len, hash, false, t, empty);
}

void kel_gensym_literals(const char* texts, long n, t_symbol** out) {
    if (n <= 0) return;
    std::lock_guard<kel::SmallRecursiveLock> lock(g_mutex);
    Table* t = table_locked();
    const char* text = texts;
    for (long i = 0; i < n; ++i) {
        size_t len = text_len(text);
        uint64_t h = hash_text(text, len);
        size_t slot = 0;
        SymRec* r = probe(t, h, text, len, &slot);
        if (!r) {
            if ((t->count + 1) * 2 > t->mask + 1 && grow_locked(t)) {
                t = g_table.load(std::memory_order_relaxed);
                probe(t, h, text, len, &slot);
            }
            if (t->count + 1 > t->mask || !(r = new_record())) {
                std::fputs("no space for symtab\n", stderr);
                std::abort();
            }
            publish_locked(t, slot, r, text, h, len, text);   // the program's own text: never changes, never freed
        }
        out[i] = &r->pub;
        text += len + 1;
    }
}

t_symbol* kel_symbol_find(const char* text) {
    if (!text) text = "";
    size_t len = text_len(text);
    uint64_t h = hash_text(text, len);
    Table* t = g_table.load(std::memory_order_acquire);
    if (t)
        if (SymRec* r = probe(t, h, text, len, nullptr)) return &r->pub;
    // A symbol added after a growth is only in the newest table.
    std::lock_guard<kel::SmallRecursiveLock> lock(g_mutex);
    t = g_table.load(std::memory_order_relaxed);
    if (!t) return nullptr;
    SymRec* r = probe(t, h, text, len, nullptr);
    return r ? &r->pub : nullptr;
}

long kel_symbol_length(const t_symbol* s) {
    return s ? long(reinterpret_cast<const SymRec*>(s)->len) : 0;
}

long symtab_total(void) {
    long n = g_total.load(std::memory_order_relaxed);
    post("%lld static symbols", (long long)g_static);
    return n;
}

long symbolarray_sort(long count, t_symbol** symbols) {
    if (count < 0 || (count > 0 && !symbols)) return -1;
    std::stable_sort(symbols, symbols + count, [](t_symbol* a, t_symbol* b) {
        const char* x = a ? a->s_name : "";
        const char* y = b ? b->s_name : "";
        return std::strcmp(x, y) < 0;
    });
    return 0;
}

// ---- unique names ----

namespace {
constinit std::mutex g_unique_mutex;
std::deque<t_symbol*>* g_unique_pool = nullptr;   // oldest first
constinit std::atomic<long> g_unique_counter{0};
constexpr size_t kUniquePoolReuse = 10000;
} // namespace

void kel_symbol_unique_release(t_symbol* s) {
    if (!s) return;
    std::lock_guard<std::mutex> lock(g_unique_mutex);
    if (!g_unique_pool) g_unique_pool = new std::deque<t_symbol*>();
    g_unique_pool->push_back(s);
}

t_symbol* symbol_unique(void) {
    {
        std::lock_guard<std::mutex> lock(g_unique_mutex);
        if (g_unique_pool && g_unique_pool->size() > kUniquePoolReuse) {
            // A released name still bound to something is not free to hand out.
            for (auto it = g_unique_pool->begin(); it != g_unique_pool->end(); ++it) {
                t_symbol* s = *it;
                if (!s->s_thing) { g_unique_pool->erase(it); return s; }
            }
        }
    }
    char buf[32];
    for (;;) {
        long n = g_unique_counter.fetch_add(1, std::memory_order_relaxed) + 1;
        int r = int(rerand_below(1000));
        snprintf(buf, sizeof buf, "u%03d%06ld", r, n);
        // Names typed by users may collide with the pattern: skip those in use.
        if (!kel_symbol_find(buf)) return gensym(buf);
    }
}


void mess_init(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        {
            std::lock_guard<kel::SmallRecursiveLock> lock(g_mutex);
            table_locked();
        }
        kel_common_symbols_init();
        g_static = g_total.load(std::memory_order_relaxed);
    });
}
