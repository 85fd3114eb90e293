// The table view model with 100,000 rows: adding them in one call, finding a row's
// position, a textual sort (each row's text fetched once), the first type-to-select key
// over 10,000 rows (which builds the search cache) and deleting 50,000 rows at once.
#include "bench_util.h"

#include "kernel/kel.h"
#include "ui/widgets/dataview/kel_dataview.h"

#include <cstdio>
#include <vector>

namespace {

// Times five operations on a table view whose rows are plain integers cast to pointers and whose
// cell text comes from one shared client object. main makes the client and the row array once;
// small lambdas build a view for each run, and best_ms times the operation alone and keeps the
// fastest run. Row lookup is the exception: it is averaged over a million calls on a single view.
// The views keep being handed the same client, so it is freed last.
struct Client {
    t_object ob;
};

// Texts that sort in an order far from the rows' own.
void* getcelltext(Client*, t_symbol*, void* row, char* text, long maxlen) {
    // The multiplier is odd, so different rows keep different low 32 bits and no two texts tie.
    // Row 1 gives "item 9e3779b1" and row 2 "item 3c6ef362", so row 2 sorts before row 1.
    unsigned long r = (unsigned long)(intptr_t)row * 2654435761u;
    std::snprintf(text, (size_t)maxlen, "item %08lx", r & 0xffffffffu);
    return nullptr;
}

t_object* make_client() {
    t_class* c = class_new("bench_dvclient", nullptr, nullptr, (long)sizeof(Client), nullptr, 0);
    class_addmethod(c, (method)(void (*)(void))getcelltext, "getcelltext", A_CANT, 0);
    class_register(gensym("nobox"), c);
    return (t_object*)object_alloc(c);
}

std::vector<void*> rows(long n) {
    std::vector<void*> v((size_t)n);
    // Rows count from 1 because row 0 would be a null pointer.
    for (long i = 0; i < n; ++i) v[(size_t)i] = (void*)(intptr_t)(i + 1);
    return v;
}

// The best of a few runs, in ms.
template <class Setup, class Run> double best_ms(int runs, Setup setup, Run run) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        t_jdataview* dv = setup();
        auto t0 = kelbench::clock::now();
        run(dv);
        // The clock is read before the view is freed, and setup ran before it started, so neither
        // counts.
        best = std::min(best, kelbench::seconds_since(t0) * 1e3);
        object_free(dv);
    }
    return best;
}

} // namespace

int main() {
    obex_init();
    jdataview_initclass();
    t_object* client = make_client();
    const long n = 100000;
    std::vector<void*> all = rows(n);
    auto fresh = [&] {
        t_jdataview* dv = jdataview_new();
        jdataview_setclient(dv, client);
        jdataview_addcolumn(dv, gensym("name"), nullptr);
        return dv;
    };
    auto filled = [&] {
        t_jdataview* dv = fresh();
        jdataview_addrows(dv, n, all.data());
        return dv;
    };
    kelbench::report("addrows_100k_ms", best_ms(5, fresh, [&](t_jdataview* dv) { jdataview_addrows(dv, n, all.data()); }),
                     "ms");

    t_jdataview* dv = filled();
    jdataview_newsection(dv, "second", nullptr, nullptr, 1, 1);
    long sum = 0;
    auto t0 = kelbench::clock::now();
    const long lookups = 1000000;
    for (long i = 0; i < lookups; ++i) {
        t_jdv_section* s = nullptr;
        // 7919 shares no factor with 100,000, so the index jumps about yet meets each row once per
        // 100,000 steps, ten times in all. At i = 13 it is 102,947 % 100,000 = 2,947. The product
        // nears 7.9 billion and needs a 64-bit long.
        sum += jdataview_row2id(dv, all[(size_t)((i * 7919) % n)], &s);
    }
    double ns = kelbench::seconds_since(t0) * 1e9 / (double)lookups;
    kelbench::keep(sum);
    kelbench::report("row2id_ns", ns, "ns");
    object_free(dv);

    kelbench::report("sort_text_100k_ms",
                     best_ms(3, filled, [&](t_jdataview* d) { jdataview_sort(d, gensym("name"), 1); }), "ms");

    std::vector<void*> some = rows(10000);
    auto ten_thousand = [&] {
        t_jdataview* d = fresh();
        jdataview_addrows(d, (long)some.size(), some.data());
        jdataview_setsearchcolumn(d, jdataview_getnamedcolumn(d, gensym("name")));
        return d;
    };
    kelbench::report("keynavigate_first_10k_ms",
                     best_ms(5, ten_thousand, [&](t_jdataview* d) { jdataview_keynavigate(d, "item 7"); }), "ms");

    std::vector<void*> half;
    // Every other row, 1, 3, 5 and so on, so the deletions are scattered through the table rather
    // than one block.
    for (long i = 0; i < n; i += 2) half.push_back(all[(size_t)i]);
    kelbench::report("delete_multi_50k_ms",
                     best_ms(5, filled, [&](t_jdataview* d) { jdataview_deleterows(d, (long)half.size(), half.data()); }),
                     "ms");
    object_free(client);
    return 0;
}
