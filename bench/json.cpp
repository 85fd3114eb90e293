// JSON reading and writing of a 10 MB patcher document, with a widely used DOM
// reader over the same bytes as the yardstick when it is installed.
#if KEL_HAVE_RAPIDJSON
#include <rapidjson/document.h>
#endif

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "data/dictionary.h"
#include "data/json.h"
#include "tests/support/patcher_json.h"

int main() {
    obex_init();
    const std::string text = keltest::make_patcher_json(10 * 1024 * 1024, 7);
    const double mb = (double)text.size() / (1024.0 * 1024.0);
    const int rounds = 5;

    // Rounds alternate between the two readers so that a busy machine slows both alike, and
    // which goes first alternates too. A first round of each, not counted, grows the heap:
    // the pages a fresh process takes from the system cost a first parse more than the
    // parsing. Each counted round's pair is timed back to back and the median of the rounds'
    // ratios is the figure held.
    t_jsonreader* reader = jsonreader_new();
    std::vector<double> parse_s, rj_s;
    t_dictionary* d = nullptr;
    auto kel_round = [&]() -> double {
        if (d) object_free(d);
        d = nullptr;
        t_atom a;
        auto t0 = kelbench::clock::now();
        long err = jsonreader_parse_length(reader, text.data(), (long)text.size(), &a);
        double s = kelbench::seconds_since(t0);
        if (err || !atomisdictionary(&a)) {
            std::fprintf(stderr, "json: parse failed (%ld)\n", err);
            std::exit(1);
        }
        d = (t_dictionary*)a.a_w.w_obj;
        return s;
    };
    auto rj_round = [&]() -> double {
#if KEL_HAVE_RAPIDJSON
        rapidjson::Document doc;
        auto t0 = kelbench::clock::now();
        doc.Parse(text.data(), text.size());
        double s = kelbench::seconds_since(t0);
        if (doc.HasParseError()) {
            std::fprintf(stderr, "json: yardstick parse failed\n");
            std::exit(1);
        }
        kelbench::keep(doc);
        return s;
#else
        return -1;
#endif
    };
    kel_round();
    const bool have_rj = rj_round() >= 0;
    for (int i = 0; i < rounds; ++i) {
        double k, r = -1;
        if (i % 2 == 0) {
            k = kel_round();
            if (have_rj) r = rj_round();
        } else {
            if (have_rj) r = rj_round();
            k = kel_round();
        }
        parse_s.push_back(k);
        if (have_rj) rj_s.push_back(r);
    }
    const double parse_mid = kelbench::median(parse_s);

    t_jsonwriter* writer = jsonwriter_new();
    double write_best = 1e9;
    for (int i = 0; i < 9; ++i) {
        auto t0 = kelbench::clock::now();
        jsonwriter_writedictionary(writer, d);
        write_best = std::min(write_best, kelbench::seconds_since(t0));
    }
    t_handle out = nullptr;
    jsonwriter_getoutput(writer, &out);
    if (!out || text != *out) {
        std::fprintf(stderr, "json: written text differs from the document\n");
        return 1;
    }

    kelbench::report("json_parse_mb_s", mb / parse_mid, "MB/s");
    kelbench::report("json_write_mb_s", mb / write_best, "MB/s");
    if (!rj_s.empty()) {
        const double rj_mid = kelbench::median(rj_s);
        kelbench::report("rapidjson_parse_mb_s", mb / rj_mid, "MB/s");
        kelbench::report("json_parse_over_rapidjson", kelbench::median_ratio(rj_s, parse_s), "ratio");
    }
    object_free(writer);
    object_free(reader);
    object_free(d);
    return 0;
}
