// Fuzz target: any bytes read as an archive give checked entries or one reason, never a
// crash; every entry the reader accepts reads back to at most its listed size.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "projects/kel_zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<kelzip::Entry> all;
    std::string why;
    if (!kelzip::list_buffer(data, size, all, why)) {
        if (why.empty()) abort();   // a refusal always says why
        return 0;
    }
    for (const kelzip::Entry& e : all) {
        if (e.name.empty() || e.name[0] == '/' || e.name.find("..") == 0 || e.name.find('\\') != std::string::npos) abort();
        std::string bytes;
        if (!e.folder && kelzip::read_buffer(data, size, e, bytes, 1 << 20, why) && bytes.size() != e.size) abort();
    }
    return 0;
}
