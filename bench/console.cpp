// The console's viewer: filtering 100,000 rows by a search text and by three search rows,
// and appending one posted row all the way into a viewer box's model.
#include "bench_util.h"

#include "console/kel_controller.h"
#include "console/kel_searchrow.h"
#include "console/kel_viewerbox.h"
#include "console/kel_viewermodel.h"
#include "data/kel_pcre.h"
#include "kernel/kel_post.h"
#include "sched/sched_seam.h"

#include <string>

// Times three console operations in one process: appending rows, filtering by text and filtering
// by search rows. Posted rows reach the viewer models when kelwindow_flush runs, so each posting
// loop flushes before anything is counted. Each result is checked against an expected row count,
// and a mismatch ends the program with 1 instead of reporting a figure.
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
    // Flushing after each batch leaves at most 1,000 posts waiting, below the queue size of 20,000
    // set above.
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
    // Posting and flushing both count: 0.5 seconds in total would read as 5 us per row.
    kelbench::report("append_row_us", append * 1e6 / double(rows), "us");

    // Filtering: the best of a few runs of a text that every hundredth row holds.
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        // Clearing the filter outside the timed part makes each run start from the full list.
        model->setTextFilter("");
        auto t1 = kelbench::clock::now();
        // The rows hold the word in lower case, so the expected count is reached only if the
        // search ignores case.
        model->setTextFilter("NEEDLE");
        best = std::min(best, kelbench::seconds_since(t1));
        // Every j divisible by 100 carries the word, which makes 100000 / 100 = 1000 rows.
        if (model->rows.size() != size_t(rows / 100)) {
            std::fprintf(stderr, "filter kept %zu rows\n", model->rows.size());
            return 1;
        }
    }
    kelbench::report("rows_100k_filter_ms", best * 1e3, "ms");
    // The model was obtained from this box and is not used after this point; the second part reads
    // its own model from the controller.
    object_free(reinterpret_cast<t_object*>(box));

    // Search rows: 100,000 rows from objects of three classes; rows Class is a, Class is b
    // and Object is one object of class b keep the rows of that one object.
    kelwindow_clear();
    t_object* posters[6];
    const char* names[3] = {"bench_a", "bench_b", "bench_c"};
    for (int i = 0; i < 6; ++i) {
        // Six objects share three classes: 0 and 3 are bench_a, 1 and 4 bench_b, 2 and 5 bench_c.
        // The class is created on its first use and found by name on the second.
        t_class* c = class_findbyname(gensym("nobox"), gensym(names[i % 3]));
        if (!c) {
            c = class_new(names[i % 3], (method)object_alloc, nullptr, sizeof(t_object), nullptr, 0);
            class_register(gensym("nobox"), c);
        }
        posters[i] = static_cast<t_object*>(object_alloc(c));
    }
    for (long i = 0; i < rows; i += batch) {
        for (long j = i; j < i + batch; ++j) console_poststring(posters[j % 6], 0, 7, "a posted row of text");
        kelwindow_flush();
    }
    t_kelwindowcontroller* ctl = kelwindowcontroller_showstandalone();
    kel::KelWindowEventViewerModel* m = kel::kelviewerbox_model(kelwindowcontroller_viewerbox(ctl));
    auto choose = [&](t_searchrow* r, long criterion, const std::string& text) {
        searchrow_choosecriterion(r, criterion);
        std::vector<std::string> items = kel::searchrow_valuemenu(r);
        // The first entry that starts with the text is chosen. Its menu value is its index plus 2,
        // so entry 0 is passed as 2.
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].rfind(text, 0) == 0) return searchrow_choosevalue(r, long(i) + 2);
    };
    for (int i = 0; i < 3; ++i) object_method_typed(ctl, gensym("addsearchrow"), 0, nullptr, nullptr);
    choose(kelwindowcontroller_getsearchrow(ctl, 0), SEARCHROW_CLASS, "bench_a");
    choose(kelwindowcontroller_getsearchrow(ctl, 1), SEARCHROW_CLASS, "bench_b");
    searchrow_choosecriterion(kelwindowcontroller_getsearchrow(ctl, 2), SEARCHROW_OBJECT);
    std::vector<std::string> objects = kel::searchrow_valuemenu(kelwindowcontroller_getsearchrow(ctl, 2));
    long pick = 0;
    // pick stays 0 until a match is found, and a match is at least 2, so the loop ends at the
    // first bench_b object.
    for (size_t i = 0; i < objects.size() && !pick; ++i)
        if (objects[i].rfind("bench_b", 0) == 0) pick = long(i) + 2;
    searchrow_choosevalue(kelwindowcontroller_getsearchrow(ctl, 2), pick);
    best = 1e9;
    for (int run = 0; run < 5; ++run) {
        auto t2 = kelbench::clock::now();
        object_method(ctl, gensym("searchchanged"));
        best = std::min(best, kelbench::seconds_since(t2));
        t_atom v = searchrow_getvalue(kelwindowcontroller_getsearchrow(ctl, 2));
        // Counts the rows posted by the chosen object. 100000 = 6 * 16666 + 4, so objects 0 to 3
        // posted 16667 rows each and the other two 16666.
        long want = 0;
        for (long j = 0; j < rows; ++j) want += posters[j % 6] == v.a_w.w_obj;
        // A want of 0 fails as well; otherwise a choice matching none of the posters could pass
        // with an empty list.
        if (m->rows.size() != size_t(want) || !want) {
            std::fprintf(stderr, "search rows kept %zu rows\n", m->rows.size());
            return 1;
        }
    }
    kelbench::report("searchrows_filter_100k_ms", best * 1e3, "ms");
    kelwindowcontroller_shutdown();
    return 0;
}
