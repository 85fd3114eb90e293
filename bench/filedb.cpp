// File database search: a three-letter term over a generated index of 10,000 rows,
// the whole path from search text to result dictionaries.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "browser/kel_categories.h"
#include "browser/kel_collection.h"
#include "browser/kel_db.h"
#include "browser/kel_keldb.h"
#include "browser/kel_search.h"
#include "browser/things.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_post.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {
// Measures searches over generated data: a text search up to its result dictionary, a bare SELECT,
// a browser model's query up to its notification, and a search through collection files. Each
// figure is the median of 21 runs. The database under test is installed globally with
// keldb_set_database_for_tests, which is how the search code reaches it without an argument, so it
// is uninstalled before it is closed. main sets the data folder in the environment first, since
// the collection files are written beneath it.
void quiet(t_object*, long, long, const char*) {}

// Every row is worked out from its index, so each run of the program searches the same data. The
// caller owns the returned database and closes it; null means it did not open.
t_database* make_index(int rows) {
    t_database* db = nullptr;
    if (db_open(gensym("bench"), nullptr, &db) != 0) return nullptr;
    kel::browser::create_tables(db);
    const char* words[] = {"kick", "snare", "hat", "pad", "bass", "lead", "loop", "vox", "fx", "noise",
                           "sweep", "chord", "arp", "drone", "click", "tom", "ride", "crash", "clap", "bell"};
    const char* kinds[] = {"audiofile", "patcher", "moviefile", "imagefile", "textfile", "object", "json"};
    // One transaction around all the inserts spares a commit for each row.
    db_transaction_start(db);
    for (int i = 0; i < rows; ++i) {
        // 7 and 13 share no factor with 20, so each word turns up equally often in each of the
        // three places. Row 12 gets "arp", "vox" and "snare", which makes arp_vox_12.wav. "arp" is
        // a, b or c when i % 20 is 12, 7 or 19, so 1,500 of 10,000 rows hold it somewhere.
        std::string a = words[i % 20], b = words[(i * 7 + 3) % 20], c = words[(i * 13 + 5) % 20];
        std::string file = a + "_" + b + "_" + std::to_string(i) + ".wav";
        std::string path = "/home/u/library/" + c + "/" + std::to_string(i % 50);
        std::string desc = "A " + b + " sound with " + c + " character";
        std::string tags = a + ", " + c;
        // Months run from 01 to 09 and days from 10 to 19, so every stamp is a real date of the
        // same width.
        std::string added = "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + " 10:00:00";
        // The order must follow the column list in the INSERT. The same stamp serves as both added
        // and modified, and the pointers hold only while this pass's strings live.
        const char* v[] = {file.c_str(), path.c_str(), kinds[i % 7], a.c_str(), desc.c_str(), tags.c_str(),
                           added.c_str(), added.c_str()};
        db_query_bound(db, nullptr,
                       "INSERT INTO _things (_filename, _path, _kind, _name, _desc, _tags, _added, _modified, "
                       "_filtertext) VALUES (?, ?, ?, ?, ?, ?, ?, ?, '')",
                       8, v);
    }
    db_transaction_end(db);
    return db;
}
} // namespace

namespace {
// 200 file lists in the (private) user folder; the term names one near the end.
double collection_condition_ms() {
    const char* root = std::getenv("XDG_DATA_HOME");
    // Without a data folder there is nowhere to write the lists; the negative result makes main
    // exit with 1.
    if (!root || !*root) return -1;
    std::string dir = std::string(root) + "/kel/collections";
    std::filesystem::create_directories(dir);
    for (int i = 0; i < 200; ++i) {
        // The stream closes at the end of each pass, so every list is fully written before the
        // searches begin.
        std::ofstream f(dir + "/c" + std::to_string(i) + ".kelcoll");
        f << "{\"name\": \"c" << i << "\", \"type\": \"filelist\", \"contents\": [";
        for (int k = 0; k < 20; ++k) f << (k ? ", " : "") << "\"file " << i << "-" << k << ".wav\"";
        f << "]}";
    }
    std::vector<double> ms;
    for (int run = 0; run < 21; ++run) {
        auto t0 = kelbench::clock::now();
        t_unibrowser_queryinfo q(nullptr, false);
        char* c = unibrowser_search_collection_contents_to_string("c187", &q);
        ms.push_back(kelbench::seconds_since(t0) * 1000.0);
        if (!c) return -1;
        // The string is the caller's to free, and this happens after the clock has been read.
        sysmem_freeptr(c);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}
} // namespace

namespace {
// Object rows: every tenth an operator, tags of two words, five packages.
t_database* make_objects(int rows) {
    t_database* db = nullptr;
    if (db_open(gensym("benchobjects"), nullptr, &db) != 0) return nullptr;
    kel::browser::create_tables(db);
    const char* packages[] = {"Kel", "Beat", "Tools", "Synth", "Video"};
    db_transaction_start(db);
    for (int i = 0; i < rows; ++i) {
        // Every third name ends in a tilde. Row 30 becomes "obj30~" with the operator tags.
        // Multiples of ten are also multiples of five, so all operators fall in the package "Kel".
        std::string name = "obj" + std::to_string(i) + (i % 3 ? "" : "~");
        std::string tags = i % 10 ? "Kel Data,Sound" : "Math,Operators";
        const char* v[] = {name.c_str(), name.c_str(), packages[i % 5], tags.c_str()};
        db_query_bound(db, nullptr,
                       "INSERT INTO _things (_filename, _name, _package, _tags, _kind, _type, _status) "
                       "VALUES (?, ?, ?, ?, 'object', 'iLaX', '')",
                       4, v);
    }
    db_transaction_end(db);
    return db;
}

// The object header comes first so that a Counter pointer can also be used as a t_object pointer.
struct Counter {
    t_object ob;
    long results;
};
void* counter_notify(Counter* x, t_symbol*, t_symbol* msg, t_object*, void*) {
    // Other notifications from the model are ignored, so the count rises once per finished query.
    if (msg == gensym("results")) ++x->results;
    return nullptr;
}

// From the model's query to its results notification, less the model's 10 ms wait,
// which a private scheduler skips.
double model_query_ms() {
    t_database* db = make_objects(10000);
    if (!db) return -1;
    kel::browser::keldb_set_database_for_tests(db);
    browsercategories_initclass();
    browsermodel_initclass();
    t_class* c = class_new("bench_counter", nullptr, nullptr, long(sizeof(Counter)), nullptr, A_CANT, 0);
    class_addmethod(c, (method)counter_notify, "notify", A_CANT, 0);
    class_register(gensym("nobox"), c);
    t_scheduler* s = scheduler_new();
    scheduler_is_run_by_pluginterface(s);
    // This scheduler's time moves only when the code below sets it, so the model's wait passes
    // without sleeping.
    double now = 1000;
    scheduler_settime(s, now);
    t_scheduler* previous = scheduler_set(s);
    t_object* model = browsermodel_new();
    // Stored as a reference: the scheduler is freed separately below, after the model.
    object_obex_storeflags(model, gensym("#S"), s, OBJ_FLAG_REF);
    auto* counter = static_cast<Counter*>(object_alloc(c));
    counter->results = 0;
    object_attach_byptr(counter, model);
    object_method(model, gensym("basequery"), gensym("browser_objects"), gensym("box"));
    std::vector<double> ms;
    for (int run = 0; run < 21; ++run) {
        t_dictionary* q = dictionary_sprintf("@text obj1 @category browser_objects @classnamespace box");
        dictionary_appenddictionary(q, gensym("extra"), (t_object*)dictionary_sprintf("@category Kel"));
        long before = counter->results;
        auto t0 = kelbench::clock::now();
        object_method(model, gensym("query"), q);
        // 11 ms is just past the model's 10 ms wait: the first run goes from 1000 to 1011, and
        // scheduler_run then fires what has come due.
        now += 11;
        scheduler_run(s, now);
        sched_dequeue();
        ms.push_back(kelbench::seconds_since(t0) * 1000.0);
        object_free(q);
        // Exactly one notification must have arrived within the timed stretch; with none or
        // several, the time would not be that of one query.
        if (counter->results != before + 1) return -1;
    }
    // The order matters: the counter is detached while both objects live, the model goes before
    // the scheduler it refers to, and the previous scheduler is back in place before the private
    // one is freed.
    object_detach_byptr(counter, model);
    object_free(counter);
    object_free(model);
    scheduler_set(previous);
    scheduler_free(s);
    kel::browser::keldb_set_database_for_tests(nullptr);
    db_close(&db);
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}
} // namespace

int main() {
    // The user's folder is a private one before the path layer starts.
    char home[] = "/tmp/kel-bench-home-XXXXXX";
    // mkdtemp writes the final name into home, which is why home is an array and not a pointer to
    // a literal.
    if (const char* h = mkdtemp(home)) setenv("XDG_DATA_HOME", h, 1);
    obex_init();
    kel_set_post_sink(quiet);
    db_init();
    unibrowser_search_initclass();
    t_database* db = make_index(10000);
    if (!db) return 1;
    kel::browser::keldb_set_database_for_tests(db);
    std::vector<double> ms;
    long found = 0;
    for (int run = 0; run < 21; ++run) {
        auto t0 = kelbench::clock::now();
        t_dictionary* d = dictionary_new();
        if (unibrowser_search_dosearch("arp", d) != 0) return 1;
        ms.push_back(kelbench::seconds_since(t0) * 1000.0);
        t_object* rows = nullptr;
        dictionary_getatomarray(d, gensym("sqlresult"), &rows);
        // The array still belongs to d, so its size is read before d is freed.
        found = long(atomarray_getsize(reinterpret_cast<t_atomarray*>(rows)));
        object_free(d);
    }
    std::sort(ms.begin(), ms.end());
    kelbench::report("search_10k_rows_ms", ms[ms.size() / 2], "ms");
    // The database's share: the same rows without the result dictionaries.
    std::vector<double> q;
    for (int run = 0; run < 21; ++run) {
        auto t0 = kelbench::clock::now();
        t_db_result* r = nullptr;
        db_query_direct(db, &r, "SELECT DISTINCT _filename, _kind, _type, _typedesc, _added, _created, _modified, "
                                "_tags, _path, _name, _desc, _package, _icon FROM _things WHERE _name LIKE 'arp%'");
        q.push_back(kelbench::seconds_since(t0) * 1000.0);
        object_free(r);
    }
    std::sort(q.begin(), q.end());
    kelbench::report("select_1500_of_10k_rows_ms", q[q.size() / 2], "ms");
    kelbench::report("search_10k_rows_found", double(found), "rows");
    kel::browser::keldb_set_database_for_tests(nullptr);
    db_close(&db);
    path_init();
    fileformat_init();
    collection_initclass();
    double modelms = model_query_ms();
    if (modelms < 0) return 1;
    kelbench::report("browsermodel_query_10k_ms", modelms, "ms");
    double cond = collection_condition_ms();
    if (const char* data = std::getenv("XDG_DATA_HOME")) std::filesystem::remove_all(data);
    if (cond < 0) return 1;
    kelbench::report("collection_condition_ms", cond, "ms");
    return 0;
}
