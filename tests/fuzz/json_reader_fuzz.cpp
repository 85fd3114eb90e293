// Fuzz target: any bytes given to the JSON reader must give a value or an error,
// never a crash or a leak; whatever parses as a dictionary must write out text
// that reads back to the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/dictionary.h"
#include "data/json.h"

static std::string write_text(t_dictionary* d) {
    t_jsonwriter* w = jsonwriter_new();
    std::string out;
    if (jsonwriter_writedictionary(w, d) == 0) {
        t_handle h = nullptr;
        jsonwriter_getoutput(w, &h);
        if (h) out = *h;
    }
    object_free(w);
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static t_jsonreader* reader = [] {
        obex_init();
        return jsonreader_new();
    }();
    t_atom a;
    a.a_type = A_NOTHING;
    long err = jsonreader_parse_length(reader, (const char*)data, (long)size, &a);
    char message[256];
    jsonreader_errorstring(reader, nullptr, message);
    if (err) {
        if (a.a_type != A_NOTHING || std::strncmp(message, "line ", 5) != 0) abort();
        return 0;
    }
    if (atomisdictionary(&a)) {
        auto* d = (t_dictionary*)a.a_w.w_obj;
        std::string first = write_text(d);
        t_atom b;
        if (jsonreader_parse_length(reader, first.data(), (long)first.size(), &b) != 0 || !atomisdictionary(&b)) abort();
        std::string second = write_text((t_dictionary*)b.a_w.w_obj);
        if (first != second) abort();
        object_free(b.a_w.w_obj);
    }
    if (a.a_type == A_OBJ) object_free(a.a_w.w_obj);
    return 0;
}
