// The lyst modes: what a message to either inlet and "bang" do in each of them.
#include "externals/lyst/lyst.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "externals/glue/kel_glue.h"
#include "sched/kel_systime.h"

const char* const lyst_mode_names[LYST_MODECOUNT] = {
    "group", "join",  "iter",  "len",   "reg",    "rev",    "rot",    "scramble", "sect",    "slice", "union",
    "ecils", "sub",   "nth",   "mth",   "lookup", "queue",  "stack",  "sort",     "sum",     "median", "stream",
    "unique", "lace", "delace", "change", "compare", "thin", "filter", "swap",    "indexmap"};

namespace {

// A temporary list: 256 atoms on the stack, allocated only beyond that.
struct Temp {
    t_atom stack[LYST_STACKATOMS];
    t_atom* p;
    long n = 0;
    // The stack array is handed out unfilled, so only the allocating case goes through the kernel.
    explicit Temp(long count) : p(count <= LYST_STACKATOMS ? stack : atom_dynamic_start(nullptr, 0, count)) {}
    ~Temp() { atom_dynamic_end(stack, p); }
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;
    bool ok() const { return p != nullptr; }
    void push(const t_atom& a) { p[n++] = a; }
    void push_long(t_atom_long v) { atom_setlong(p + n++, v); }
};

bool is_number(const t_atom* a) { return a->a_type == A_LONG || a->a_type == A_FLOAT; }

// Truncated, saturating at the 64-bit range as Kel's other float-to-integer conversions do.
t_atom_long to_long(double v) {
    if (v >= 9223372036854775807.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return (t_atom_long)v;
}

void copy_atoms(t_atom* dst, const t_atom* src, long n) {
    if (n > 0) std::memmove(dst, src, (size_t)n * sizeof(t_atom));
}

// The first atom as an integer, kept when at least 1 and then limited to the capacity, else 0.
t_atom_long clipped(const t_lyst* x, t_atom_long v) {
    if (v < 1) return 0;
    return v > x->capacity ? x->capacity : v;
}
t_atom_long first_long(long ac, const t_atom* av) { return ac > 0 ? atom_getlong(av) : 0; }

// Which atoms a list holds, by the rule of atom_eq: integers by value, symbols by
// identity, and a float equals any float that is neither less nor greater, so a NaN
// equals every float.
struct Membership {
    std::unordered_set<t_atom_long> ints;
    std::unordered_set<t_symbol*> syms;
    std::unordered_set<double> floats;   // without NaN; 0 stands for both zeros
    bool anyfloat = false, anynan = false;

    explicit Membership(long room) { reserve(room); }
    Membership(const t_atom* list, long n) {
        reserve(n);
        for (long i = 0; i < n; ++i) add(list[i]);
    }
    void reserve(long n) {
        ints.reserve((size_t)n);   // the commonest kind; the others grow as they come
    }
    void add(const t_atom& a) {
        switch (a.a_type) {
        case A_LONG: ints.insert(a.a_w.w_long); break;
        case A_SYM: syms.insert(a.a_w.w_sym); break;
        case A_FLOAT:
            anyfloat = true;
            if (std::isnan(a.a_w.w_float)) anynan = true;
            else floats.insert(a.a_w.w_float == 0 ? 0.0 : a.a_w.w_float);
            break;
        default: break;
        }
    }
    bool has(const t_atom& a) const {
        switch (a.a_type) {
        case A_LONG: return ints.count(a.a_w.w_long) > 0;
        case A_SYM: return syms.count(a.a_w.w_sym) > 0;
        case A_FLOAT:
            if (std::isnan(a.a_w.w_float)) return anyfloat;
            return anynan || floats.count(a.a_w.w_float == 0 ? 0.0 : a.a_w.w_float) > 0;
        default: return false;
        }
    }
};

void store(t_atom* buf, long* count, long ac, const t_atom* av) {
    copy_atoms(buf, av, ac);
    *count = ac;
}

// ---- ordering ----

inline int rank(const t_atom& a) {
    if (a.a_type == A_LONG || a.a_type == A_FLOAT) return 0;
    return a.a_type == A_SYM ? 1 : 2;
}
inline double number(const t_atom& a) { return a.a_type == A_LONG ? (double)a.a_w.w_long : a.a_w.w_float; }

void exchange(t_atom* w, t_atom* pos, long i, long j) {
    std::swap(w[i], w[j]);
    std::swap(pos[i], pos[j]);
}

// The order: numbers before symbols, numbers by value as doubles, symbols by their bytes.
// An atom with its place in that order: its class (numbers, symbols, others) and value,
// a symbol's value being its rank among the list's symbols in byte order, so that
// comparing items answers as comparing the atoms would, without a text comparison.
struct Item {
    double key;
    int32_t cls;
    int32_t from;   // the atom's position in the list
};
inline bool item_before(const Item& a, const Item& b) {
    return a.cls != b.cls ? a.cls < b.cls : a.cls < 2 && a.key < b.key;
}

// Ascending keeps the first of equal items, descending takes the last.
void selection_sort(Item* w, long n, bool descending) {
    for (long j = 0; j < n; ++j) {
        long best = j;
        for (long i = j + 1; i < n; ++i)
            if (descending ? !item_before(w[i], w[best]) : item_before(w[i], w[best])) best = i;
        if (best != j) std::swap(w[best], w[j]);
    }
}

// The last item of the range is the pivot. The two parts are independent, so recursing
// into the smaller one and looping on the larger gives the same result with a stack
// depth of log n, also for sorted input. Each partition spends its length from *budget;
// an exhausted budget stops the sort half done (false), a null one never does.
template <class Less>
bool quick_sort(Item* w, long lo, long hi, Less less, long* budget) {
    while (lo < hi) {
        if (budget && (*budget -= hi - lo + 1) < 0) return false;
        Item v = w[hi];
        long i = lo - 1, j = hi;
        for (;;) {
            while (less(w[++i], v)) {}
            while (less(v, w[--j]))
                if (j == lo) break;
            if (i >= j) break;
            std::swap(w[i], w[j]);
        }
        std::swap(w[i], w[hi]);
        if (i - lo < hi - i) {
            if (!quick_sort(w, lo, i - 1, less, budget)) return false;
            lo = i + 1;
        } else {
            if (!quick_sort(w, i + 1, hi, less, budget)) return false;
            hi = i - 1;
        }
    }
    return true;
}

bool lyst_quickSort_ascending(Item* w, long n, long* budget) { return quick_sort(w, 0, n - 1, item_before, budget); }

bool lyst_quickSort_descending(Item* w, long n, long* budget) {
    return quick_sort(w, 0, n - 1, [](const Item& a, const Item& b) { return item_before(b, a); }, budget);
}

bool lyst_quickSort(Item* w, long n, bool descending, long* budget) {
    return descending ? lyst_quickSort_descending(w, n, budget) : lyst_quickSort_ascending(w, n, budget);
}

// The items of a list; *ties is set when two symbols (or two atoms of other kinds) are
// the same, *nan when a number is NaN. Equal numbers show only once sorted.
std::vector<Item> items_of(const t_atom* src, long n, bool* ties, bool* nan) {
    std::vector<Item> v((size_t)n);
    std::unordered_map<t_symbol*, double> place;   // one record per text
    *ties = *nan = false;
    long others = 0;
    for (long i = 0; i < n; ++i) {
        Item& it = v[(size_t)i];
        it.cls = rank(src[i]);
        it.key = it.cls == 0 ? number(src[i]) : 0;
        it.from = (int32_t)i;
        if (it.cls == 0) {
            if (std::isnan(it.key)) *nan = true;
        } else if (it.cls == 1) {
            if (!place.emplace(src[i].a_w.w_sym, 0.0).second) *ties = true;
        } else if (++others > 1) {
            *ties = true;
        }
    }
    if (!place.empty()) {
        std::vector<t_symbol*> syms;
        syms.reserve(place.size());
        for (const auto& p : place) syms.push_back(p.first);
        std::sort(syms.begin(), syms.end(), [](t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
        for (size_t k = 0; k < syms.size(); ++k) place[syms[k]] = (double)k;
        for (Item& it : v)
            if (it.cls == 1) it.key = place[src[it.from].a_w.w_sym];
    }
    return v;
}

bool strictly_ordered(const std::vector<Item>& v, bool descending) {
    for (size_t i = 1; i < v.size(); ++i)
        if (!(descending ? item_before(v[i], v[i - 1]) : item_before(v[i - 1], v[i]))) return false;
    return true;
}

// The specified sorts are a selection sort for short lists and a quicksort, whose order
// of equal numbers is part of the result (the index outlet shows it). When no two items
// compare equal the sorted order is the only one, so any sort gives it; that is used
// where the quicksort is slow: on a list already in order (n squared there), and when
// the quicksort spends more than a few times n log n. A NaN has no place in an order
// the library sort can use, nor have ties of symbols: the quicksort runs whole then.
void sort_items(std::vector<Item>& v, bool ties, bool nan, bool descending) {
    long n = (long)v.size();
    if (n <= 6) {
        selection_sort(v.data(), n, descending);
        return;
    }
    if (ties || nan) {
        lyst_quickSort(v.data(), n, descending, nullptr);
        return;
    }
    if (strictly_ordered(v, descending)) return;
    if (strictly_ordered(v, !descending)) {
        std::reverse(v.begin(), v.end());
        return;
    }
    std::vector<Item> kept = v;
    long log2n = 1;
    while ((1L << log2n) < n) ++log2n;
    long budget = 4 * n * log2n;
    if (lyst_quickSort(v.data(), n, descending, &budget)) return;
    v.swap(kept);
    std::vector<Item> t = v;
    std::sort(t.begin(), t.end(), item_before);
    bool distinct = true;
    for (long i = 1; distinct && i < n; ++i) distinct = item_before(t[(size_t)i - 1], t[(size_t)i]);
    if (distinct) {
        if (descending) std::reverse(t.begin(), t.end());
        v.swap(t);
        return;
    }
    lyst_quickSort(v.data(), n, descending, nullptr);
}

// ---- modes that hold items ----

void group_add(t_lyst* x, long ac, const t_atom* av) {
    long g = x->arg >= 1 ? (long)x->arg : (long)x->capacity;
    for (long i = 0; i < ac; ++i) {
        x->main[x->mainc++] = av[i];
        if (x->mainc >= g) {
            long n = x->mainc;
            x->mainc = 0;
            lyst_genout(x->out0, n, x->main);
        }
    }
}

void iterate(t_lyst* x) {
    if (x->arg < 1) return;
    char was = x->iterating;
    x->iterating = 1;
    long pos = 0;
    while (pos < x->secondc && x->arg >= 1) {
        long c = (long)x->arg;
        if (c > x->secondc - pos) c = x->secondc - pos;
        lyst_genout(x->out0, c, x->second + pos);
        pos += c;
    }
    x->iterating = was;
}

void stream_window(t_lyst* x) {
    if (!x->full) {
        outlet_int(x->out1, 0);
        return;
    }
    long L = (long)x->arg;
    for (long i = 0; i < L; ++i) {
        long k = x->oldestfirst ? (x->wpos + i) % L : ((x->wpos - 1 - i) % L + L) % L;
        x->main[i] = x->second[k];
    }
    outlet_int(x->out1, 1);
    lyst_genout(x->out0, L, x->main);
}

void stream_add(t_lyst* x, long ac, const t_atom* av) {
    for (long i = 0; i < ac; ++i) {
        long L = (long)x->arg;
        if (L < 1) return;
        x->second[x->wpos++] = av[i];
        if (x->wpos >= L) {
            x->wpos = 0;
            x->full = 1;
        }
        stream_window(x);
    }
}

void queue_add(t_lyst* x, long ac, const t_atom* av) {
    for (long i = 0; i < ac && x->mainc < x->capacity; ++i)
        x->main[(x->arg + x->mainc++) % x->capacity] = av[i];
    outlet_int(x->out1, x->mainc);
}

void queue_take(t_lyst* x) {
    if (x->mainc < 1) return;
    t_atom item = x->main[x->arg];
    x->arg = (x->arg + 1) % x->capacity;
    --x->mainc;
    outlet_int(x->out1, x->mainc);
    lyst_genout(x->out0, 1, &item);
}

void stack_add(t_lyst* x, long ac, const t_atom* av) {
    for (long i = 0; i < ac && x->mainc < x->capacity; ++i) x->main[x->mainc++] = av[i];
    outlet_int(x->out1, x->mainc);
}

void stack_take(t_lyst* x) {
    if (x->mainc < 1) {
        outlet_int(x->out1, -1);
        return;
    }
    t_atom item = x->main[--x->mainc];
    outlet_int(x->out1, x->mainc);
    lyst_genout(x->out0, 1, &item);
}

// ---- building and cutting ----

void join(t_lyst* x) {
    long n = x->mainc, m = x->secondc;
    if (n + m > x->capacity) m = (long)x->capacity - n;
    Temp t(n + m);
    if (!t.ok()) return;
    copy_atoms(t.p, x->main, n);
    copy_atoms(t.p + n, x->second, m);
    lyst_genout(x->out0, n + m, t.p);
}

void rotate(t_lyst* x) {
    long n = x->mainc;
    if (n == 0) return;
    long r = (long)(x->arg % n);
    Temp t(n);
    if (!t.ok()) return;
    for (long i = 0; i < n; ++i) t.p[i] = x->main[r >= 0 ? (n - r + i) % n : (i - r) % n];
    lyst_genout(x->out0, n, t.p);
}

void slice(t_lyst* x) {
    long n = x->mainc, s = (long)x->arg;
    if (s < n) {
        store(x->second, &x->secondc, n - s, x->main + s);
        lyst_genout(x->out1, x->secondc, x->second);
    }
    lyst_genout(x->out0, s < n ? s : n, x->main);
}

void ecils(t_lyst* x) {
    long n = x->mainc, k = (long)x->arg < n ? (long)x->arg : n;
    if (k > 0) {
        store(x->second, &x->secondc, k, x->main + n - k);
        lyst_genout(x->out1, k, x->second);
    }
    if (k < n) lyst_genout(x->out0, n - k, x->main);
}

// Scans backwards for non-overlapping matches of the second list; the count goes out
// first, then each match's start (from 1) in increasing order. A loop, not a call per
// match: 32,767 matches must not need 32,767 stack frames.
void lyst_subone(t_lyst* x) {
    long m = x->secondc;
    if (m == 0) return;
    const t_atom* sl = x->second;
    std::vector<t_atom_long> starts;
    long a = x->mainc - 1;
    for (;;) {
        long k = m - 1;
        while (a >= 0 && k >= 0) {
            if (atom_eq(x->main + a, sl + k)) --k;
            else if (atom_eq(x->main + a, sl + m - 1)) k = m - 2;
            else k = m - 1;
            --a;
        }
        if (k < 0) starts.push_back(a + 2);
        if (a < 0) break;
    }
    outlet_int(x->out1, (t_atom_long)starts.size());
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) outlet_int(x->out0, *it);
}

void nth(t_lyst* x) {
    long n = x->mainc, p = (long)x->arg;
    bool inside = p >= 1 && p <= n;
    t_atom element;
    if (inside) element = x->main[p - 1];
    Temp t(n);
    if (!t.ok()) return;
    for (long i = 0; i < n; ++i) {
        if (i != p - 1) t.push(x->main[i]);
        else if (x->hasrepl) t.push(x->repl);
    }
    lyst_genout(x->out1, t.n, t.p);
    if (inside) lyst_genout(x->out0, 1, &element);
}

void lookup(t_lyst* x) {
    Temp t(x->mainc);
    if (!t.ok()) return;
    for (long i = 0; i < x->mainc; ++i) {
        const t_atom* a = x->main + i;
        if (!is_number(a)) continue;
        // The integer part: -0.5 picks the first atom.
        double v = a->a_type == A_LONG ? (double)a->a_w.w_long : a->a_w.w_float;
        if (!(v > -1.0 && v < (double)x->secondc)) continue;
        t.push(x->second[(long)v]);
    }
    lyst_genout(x->out0, t.n, t.p);
}

void lace(t_lyst* x) {
    long pairs = x->mainc < x->secondc ? x->mainc : x->secondc;
    if (pairs == 0) return;
    long total = 2 * pairs > x->capacity ? (long)x->capacity : 2 * pairs;
    Temp t(total);
    if (!t.ok()) return;
    for (long i = 0; t.n < total; ++i) {
        t.push(x->main[i]);
        if (t.n < total) t.push(x->second[i]);
    }
    lyst_genout(x->out0, t.n, t.p);
}

void delace(t_lyst* x) {
    long h = x->mainc / 2;
    if (h == 0) return;
    Temp even(h), odd(h);
    if (!even.ok() || !odd.ok()) return;
    for (long i = 0; i < h; ++i) {
        even.push(x->main[2 * i]);
        odd.push(x->main[2 * i + 1]);
    }
    lyst_genout(x->out1, h, odd.p);
    lyst_genout(x->out0, h, even.p);
}

void swap_pairs(t_lyst* x) {
    long n = x->mainc;
    Temp t(n);
    if (!t.ok()) return;
    copy_atoms(t.p, x->main, n);
    for (long k = 0; k + 1 < x->secondc; k += 2) {
        t_atom_long i = atom_getlong(x->second + k), j = atom_getlong(x->second + k + 1);
        // Both indexes must lie in the list: a negative second index would reach before it.
        if (i >= 0 && j >= 0 && i != j && i < n && j < n) std::swap(t.p[i], t.p[j]);
    }
    lyst_genout(x->out0, n, t.p);
}

void indexmap(t_lyst* x) {
    long n = x->mainc;
    // An empty list has nothing to pick: nothing goes out.
    if (x->secondc == 0 || n == 0) return;
    Temp t(x->secondc);
    if (!t.ok()) return;
    for (long i = 0; i < x->secondc; ++i) {
        t_atom_long k = atom_getlong(x->second + i);
        if (k < 0) k = 0;
        if (k > n - 1) k = n - 1;
        t.push(x->main[k]);
    }
    lyst_genout(x->out0, t.n, t.p);
}

// ---- ordering, sets and statistics ----

void sort(t_lyst* x) {
    long n = x->mainc;
    if (n == 0) return;
    Temp w(n);
    if (!w.ok()) return;
    bool ties = false, nan = false;
    std::vector<Item> v = items_of(x->main, n, &ties, &nan);
    sort_items(v, ties, nan, x->arg == -1);
    for (long i = 0; i < n; ++i) {
        w.p[i] = x->main[v[(size_t)i].from];
        atom_setlong(x->second + i, v[(size_t)i].from);
    }
    x->secondc = n;
    lyst_genout(x->out1, n, x->second);
    lyst_genout(x->out0, n, w.p);
}

void scramble(t_lyst* x) {
    long n = x->mainc;
    if (n == 0) return;
    for (long i = 0; i < n; ++i) atom_setlong(x->second + i, i);
    x->secondc = n;
    for (long j = 0; j < n; ++j) {
        long c = (long)(lyst_ran1s(&x->rs, x->rtab, &x->ry) % n);
        exchange(x->main, x->second, c, j);
    }
    lyst_genout(x->out1, n, x->second);
    lyst_genout(x->out0, n, x->main);
}

void sect(t_lyst* x) {
    Temp t(x->mainc);
    if (!t.ok()) return;
    Membership second(x->second, x->secondc), sent(x->mainc);
    for (long i = 0; i < x->mainc; ++i) {
        const t_atom& a = x->main[i];
        if (second.has(a) && !sent.has(a)) {
            t.push(a);
            sent.add(a);
        }
    }
    if (t.n > 0) lyst_genout(x->out0, t.n, t.p);
    else outlet_bang(x->out1);
}

void union_lists(t_lyst* x) {
    Temp t(x->capacity);
    if (!t.ok()) return;
    copy_atoms(t.p, x->main, x->mainc);
    t.n = x->mainc;
    Membership main(x->main, x->mainc);
    for (long i = 0; i < x->secondc && t.n < x->capacity; ++i)
        if (!main.has(x->second[i])) t.push(x->second[i]);
    lyst_genout(x->out0, t.n, t.p);
}

// unique and filter: the atoms of the main list that are not in the second.
void without_second(t_lyst* x, bool positions) {
    Temp kept(x->mainc), where(x->mainc);
    if (!kept.ok() || !where.ok()) return;
    Membership second(x->second, x->secondc);
    for (long i = 0; i < x->mainc; ++i) {
        if (second.has(x->main[i])) continue;
        kept.push(x->main[i]);
        where.push_long(i);
    }
    if (kept.n == 0) return;
    if (positions) lyst_genout(x->out1, where.n, where.p);
    lyst_genout(x->out0, kept.n, kept.p);
}

struct WordKey {
    long type;
    uint64_t word;
    bool operator==(const WordKey& o) const { return type == o.type && word == o.word; }
};
struct WordHash {
    size_t operator()(const WordKey& k) const { return std::hash<uint64_t>()(k.word * 0x9e3779b97f4a7c15ull ^ (uint64_t)k.type); }
};

// Same type and the same stored bits: two floats are the same only bit for bit.
void thin(t_lyst* x) {
    Temp t(x->mainc);
    if (!t.ok()) return;
    std::unordered_set<WordKey, WordHash> seen;
    seen.reserve((size_t)x->mainc * 2);
    for (long i = 0; i < x->mainc; ++i) {
        WordKey k{x->main[i].a_type, 0};
        std::memcpy(&k.word, &x->main[i].a_w, sizeof k.word);
        if (seen.insert(k).second) t.push(x->main[i]);
    }
    lyst_genout(x->out0, t.n, t.p);
}

void change(t_lyst* x) {
    long n = x->mainc;
    if (n == 0) return;
    bool same = n == x->secondc;
    for (long i = 0; same && i < n; ++i) same = atom_eq(x->main + i, x->second + i);
    if (same) {
        outlet_int(x->out1, 0);
        return;
    }
    store(x->second, &x->secondc, n, x->main);
    outlet_int(x->out1, 1);
    lyst_genout(x->out0, n, x->main);
}

void compare(t_lyst* x) {
    long n = x->mainc, m = x->secondc;
    if (n == 0) return;
    long top = n > m ? n : m;
    Temp d(top);
    if (!d.ok()) return;
    for (long i = 0; i < top; ++i)
        if (i >= n || i >= m || !atom_eq(x->main + i, x->second + i)) d.push_long(i);
    if (d.n > 0) {
        lyst_genout(x->out1, d.n, d.p);
        outlet_int(x->out0, 0);
    } else {
        outlet_int(x->out0, 1);
    }
}

void sum(t_lyst* x) {
    if (x->mainc == 0) return;
    double total = 0;
    bool anyfloat = false;
    for (long i = 0; i < x->mainc; ++i) {
        const t_atom* a = x->main + i;
        if (a->a_type == A_LONG) total += (double)a->a_w.w_long;
        else if (a->a_type == A_FLOAT) {
            total += a->a_w.w_float;
            anyfloat = true;
        }
    }
    if (anyfloat) outlet_float(x->out0, total);
    else outlet_int(x->out0, to_long(total));
}

// The middle of a list already in order (as after the first median of it); false when
// the list is not in order.
bool median_by_selection(const t_atom* list, long n, t_atom* mid, double* avg) {
    for (long i = 1; i < n; ++i)
        if (number(list[i]) < number(list[i - 1]) || std::isnan(number(list[i]))) return false;
    if (n > 0 && std::isnan(number(list[0]))) return false;
    *mid = list[n / 2];
    if (n % 2 == 0) *avg = (number(list[n / 2 - 1]) + number(list[n / 2])) / 2.0;
    return true;
}

// The middle values do not depend on how the sort moves equal atoms. The middle atom of
// an odd count does when atoms of that value differ (an integer and a float, or the two
// zeros): false then, and the selection sort decides. False too for a NaN.
bool median_by_value(const t_atom* list, long n, t_atom* mid, double* avg) {
    std::vector<double> v((size_t)n);
    for (long i = 0; i < n; ++i) {
        v[(size_t)i] = number(list[i]);
        if (std::isnan(v[(size_t)i])) return false;
    }
    size_t k = (size_t)n / 2;
    std::nth_element(v.begin(), v.begin() + (long)k, v.end());
    double m = v[k];
    if (n % 2 == 0) {
        double lower = *std::max_element(v.begin(), v.begin() + (long)k);
        *avg = (lower + m) / 2.0;
        return true;
    }
    const t_atom* found = nullptr;
    for (long i = 0; i < n; ++i) {
        if (number(list[i]) != m) continue;
        if (!found) found = list + i;
        else if (found->a_type != list[i].a_type || std::memcmp(&found->a_w, &list[i].a_w, sizeof found->a_w) != 0)
            return false;
    }
    *mid = *found;
    return true;
}

void median(t_lyst* x) {
    long n = x->mainc;
    if (n == 0) return;
    for (long i = 0; i < n; ++i)
        if (!is_number(x->main + i)) {
            object_error(&x->ob, "median mode: list containing numbers only expected");
            return;
        }
    t_atom mid;
    double avg = 0;
    if (!median_by_selection(x->main, n, &mid, &avg) && !median_by_value(x->main, n, &mid, &avg)) {
        // The selection sort decides which of equal atoms is in the middle: run it.
        bool ties = false, nan = false;
        std::vector<Item> v = items_of(x->main, n, &ties, &nan);
        selection_sort(v.data(), n, false);
        Temp sorted(n);
        if (!sorted.ok()) return;
        for (long i = 0; i < n; ++i) sorted.p[i] = x->main[v[(size_t)i].from];
        copy_atoms(x->main, sorted.p, n);   // sorted in place
        median_by_selection(x->main, n, &mid, &avg);
    }
    if (n % 2) lyst_genout(x->out0, 1, &mid);
    else if (avg == std::trunc(avg)) outlet_int(x->out0, to_long(avg));
    else outlet_float(x->out0, avg);
}

long system_ticks(void) { return systime_ticks(); }

std::atomic<long> s_lastseed{0};

} // namespace

long atom_eq(const t_atom* a, const t_atom* b) {
    if (a->a_type != b->a_type) return 0;
    switch (a->a_type) {
    case A_LONG: return a->a_w.w_long == b->a_w.w_long;
    case A_SYM: return a->a_w.w_sym == b->a_w.w_sym;
    case A_FLOAT: return !(a->a_w.w_float < b->a_w.w_float) && !(b->a_w.w_float < a->a_w.w_float);
    default: return 0;
    }
}

void lyst_genout(void* outlet, long count, const t_atom* atoms) {
    if (count <= 0 || !atoms) return;
    // A copy: the object's own buffers may change while the output runs.
    Temp t(count);
    if (!t.ok()) return;
    copy_atoms(t.p, atoms, count);
    const t_atom* a = t.p;
    if (count == 1) {
        outlet_atom(outlet, a);
        return;
    }
    if (a->a_type == A_SYM) outlet_anything(outlet, a->a_w.w_sym, (short)(count - 1), t.p + 1);
    else outlet_list(outlet, KEL_CSYMS(s_list), (short)count, t.p);
}

void lyst_stream_setwindow(t_lyst* x, long ac, const t_atom* av) {
    t_atom_long v = ac > 0 && is_number(av) ? atom_getlong(av) : 0;
    t_atom_long L = v < 0 ? -v : v;
    x->oldestfirst = v >= 0;
    if (L < 1 || L > x->capacity) L = x->capacity;
    x->wpos = 0;
    x->full = 0;
    x->arg = L;
    x->mainc = x->secondc = (long)L;
    outlet_int(x->out1, 0);
}

void lyst_process1(t_lyst* x, long ac, const t_atom* av) {
    if (ac > x->capacity) ac = (long)x->capacity;
    switch (x->mode) {
    case LYST_NONE: return;
    case LYST_GROUP: group_add(x, ac, av); return;
    case LYST_ITER:
        store(x->second, &x->secondc, ac, av);
        iterate(x);
        return;
    case LYST_STREAM: stream_add(x, ac, av); return;
    case LYST_QUEUE: queue_add(x, ac, av); return;
    case LYST_STACK: stack_add(x, ac, av); return;
    case LYST_REV:
        for (long i = 0; i < ac; ++i) x->main[i] = av[ac - 1 - i];
        x->mainc = ac;
        break;
    default: store(x->main, &x->mainc, ac, av); break;
    }
    lyst_run(x);
}

void lyst_process2(t_lyst* x, long ac, const t_atom* av) {
    if (x->mode == LYST_NONE) return;
    // Creation arguments come here uncut; the lists hold no more than the capacity.
    if (ac > x->capacity) ac = (long)x->capacity;
    if (x->mode == LYST_ITER && x->iterating) {
        object_warn(&x->ob, "ignoring value during iteration");
        return;
    }
    x->arggiven = 1;
    switch (x->mode) {
    case LYST_GROUP: {
        t_atom_long g = first_long(ac, av);
        x->arg = g < 1 || g >= x->capacity ? x->capacity : g;
        x->mainc = 0;
        break;
    }
    case LYST_JOIN: case LYST_SECT: case LYST_UNION: case LYST_SUB: case LYST_LOOKUP: case LYST_UNIQUE:
    case LYST_LACE: case LYST_CHANGE: case LYST_COMPARE: case LYST_FILTER: case LYST_SWAP: case LYST_INDEXMAP:
        store(x->second, &x->secondc, ac, av);
        x->arg = ac;
        break;
    case LYST_REG: case LYST_SCRAMBLE: store(x->main, &x->mainc, ac, av); break;
    case LYST_ROT: case LYST_SORT: x->arg = first_long(ac, av); break;
    case LYST_ITER: case LYST_SLICE: case LYST_ECILS: x->arg = clipped(x, first_long(ac, av)); break;
    case LYST_NTH: case LYST_MTH:
        x->arg = clipped(x, first_long(ac, av) + (x->mode == LYST_MTH ? 1 : 0));
        x->hasrepl = ac >= 2;
        if (ac >= 2) x->repl = av[1];
        break;
    case LYST_STREAM: lyst_stream_setwindow(x, ac, av); break;
    default: break;   // the other modes take nothing on the right
    }
}

void lyst_run(t_lyst* x) {
    switch (x->mode) {
    case LYST_GROUP:
        if (x->mainc > 0) {
            long n = x->mainc;
            x->mainc = 0;
            lyst_genout(x->out0, n, x->main);
        }
        break;
    case LYST_JOIN: join(x); break;
    case LYST_ITER: iterate(x); break;
    case LYST_LEN: outlet_int(x->out0, x->mainc); break;
    case LYST_REG: case LYST_REV: lyst_genout(x->out0, x->mainc, x->main); break;
    case LYST_ROT: rotate(x); break;
    case LYST_SCRAMBLE: scramble(x); break;
    case LYST_SECT: sect(x); break;
    case LYST_SLICE: slice(x); break;
    case LYST_UNION: union_lists(x); break;
    case LYST_ECILS: ecils(x); break;
    case LYST_SUB: lyst_subone(x); break;
    case LYST_NTH: case LYST_MTH: nth(x); break;
    case LYST_LOOKUP: lookup(x); break;
    case LYST_QUEUE: queue_take(x); break;
    case LYST_STACK: stack_take(x); break;
    case LYST_SORT: sort(x); break;
    case LYST_SUM: sum(x); break;
    case LYST_MEDIAN: median(x); break;
    case LYST_STREAM: stream_window(x); break;
    case LYST_UNIQUE: without_second(x, false); break;
    case LYST_LACE: lace(x); break;
    case LYST_DELACE: delace(x); break;
    case LYST_CHANGE: change(x); break;
    case LYST_COMPARE: compare(x); break;
    case LYST_THIN: thin(x); break;
    case LYST_FILTER: without_second(x, true); break;
    case LYST_SWAP: swap_pairs(x); break;
    case LYST_INDEXMAP: indexmap(x); break;
    default: break;
    }
}

// The minimal-standard generator with a 32-entry shuffle table.
t_atom_long lyst_ran1s(t_atom_long* s, t_atom_long* table, t_atom_long* y) {
    const t_atom_long IA = 16807, IM = 2147483647, IQ = 127773, IR = 2836, NDIV = 1 + (IM - 1) / 32;
    auto advance = [&] {
        t_atom_long k = *s / IQ;
        *s = IA * (*s - k * IQ) - IR * k;
        if (*s < 0) *s += IM;
    };
    if (*s <= 0 || *y == 0) {
        if (*s <= 0) *s = *s == 0 ? 1 : -*s;
        for (int j = 32 + 7; j >= 0; --j) {
            advance();
            if (j < 32) table[j] = *s;
        }
        *y = table[0];
    }
    advance();
    long j = (long)(*y / NDIV);
    *y = table[j];
    table[j] = *s;
    return *y;
}

void lyst_scramble_seed(t_lyst* x) {
    auto ticks = reinterpret_cast<t_lyst_ticks>(class_extra_lookup(lyst_class, gensym("lyst_ticks")));
    long now = (ticks ? ticks : system_ticks)();
    // One more than the last value handed out when the ticks have not moved past it.
    long last = s_lastseed.load(), u;
    do {
        u = now > last ? now : last + 1;
    } while (!s_lastseed.compare_exchange_weak(last, u));
    t_atom_long s = -(t_atom_long)u, y = 0;
    t_atom_long a = lyst_ran1s(&s, x->rtab, &y);
    x->rs = -a;
    x->ry = 0;
}
