// The console's viewer: filtering 100,000 rows by a search text, and appending one
// posted row all the way into a viewer box's model.
#include "bench_util.h"

#include "console/kel_viewerbox.h"
#include "console/kel_viewermodel.h"
#include "data/kel_pcre.h"
#include "kernel/kel_post.h"
#include "sched/sched_seam.h"

#include <string>

int main() {
    mess_init();
    sched_hooks_install();
    obex_init();
    kelpcre_init();
    kel_set_post_sink(nullptr);
    kel_console_install();
    kelwindow_initclass();
    kelwindow_setqueuesize(20000);
    t_kelviewerbox* box = kelviewerbox_new(nullptr);
    kel::KelWindowEventViewerModel* model = kel::kelviewerbox_model(box);

    // Appending: rows posted in batches, each batch moved into the list and the viewer.
    const long rows = 100000, batch = 1000;
    auto t0 = kelbench::clock::now();
    for (long i = 0; i < rows; i += batch) {
        for (long j = i; j < i + batch; ++j)
            console_poststring(nullptr, j % 17 == 0 ? 1 : 0, 7,
                               ("row " + std::to_string(j) + (j % 100 == 0 ? " needle" : " hay and more hay")).c_str());
        kelwindow_flush();
    }
    double append = kelbench::seconds_since(t0);
    if (long(model->rows.size()) != rows || kelwindow_rowcount() != rows) {
        std::fprintf(stderr, "viewer holds %zu rows of %ld\n", model->rows.size(), kelwindow_rowcount());
        return 1;
    }
    kelbench::report("append_row_us", append * 1e6 / double(rows), "us");

    // Filtering: the best of a few runs of a text that every hundredth row holds.
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        model->setTextFilter("");
        auto t1 = kelbench::clock::now();
        model->setTextFilter("NEEDLE");
        best = std::min(best, kelbench::seconds_since(t1));
        if (model->rows.size() != size_t(rows / 100)) {
            std::fprintf(stderr, "filter kept %zu rows\n", model->rows.size());
            return 1;
        }
    }
    kelbench::report("rows_100k_filter_ms", best * 1e3, "ms");
    object_free(reinterpret_cast<t_object*>(box));
    return 0;
}
