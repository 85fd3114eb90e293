// Fuzz target: any bytes read as an archive give checked entries or one reason, never a
// crash; every entry the reader accepts reads back to at most its listed size.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "projects/kel_zip.h"

// Whether a part of the name is "." or "..": the only parts that lead out (a part that
// merely starts with two dots, "..name", is a plain name).
static bool climbs(const std::string& name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == "." || part == "..") return true;
        start = end + 1;
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<kelzip::Entry> all;
    std::string why;
    if (!kelzip::list_buffer(data, size, all, why)) {
        if (why.empty()) abort();   // a refusal always says why
        return 0;
    }
    for (const kelzip::Entry& e : all) {
        if (e.name.empty() || e.name[0] == '/' || e.name.find('\\') != std::string::npos || climbs(e.name)) abort();
        std::string bytes;
        if (!e.folder && kelzip::read_buffer(data, size, e, bytes, 1 << 20, why) && bytes.size() != e.size) abort();
    }
    return 0;
}
