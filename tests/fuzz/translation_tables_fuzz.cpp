// Fuzz target: both translation table readers take any bytes (no terminator) and
// never read past them; quoted strings keep at most 4000 characters; the format
// check answers the same both ways round.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "prefs/kel_translation.h"

static void check_quoted(void*, const char* source, const char* translation) {
    if (std::strlen(source) > 4000 || std::strlen(translation) > 4000) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's length, so reading past it is caught.
    std::vector<char> bytes(data, data + size);
    translation_read_quotedpairs(bytes.data(), (long)bytes.size(), check_quoted, nullptr);
    translation_read_csv(bytes.data(), (long)bytes.size(), nullptr, nullptr);
    std::string text((const char*)data, size);
    size_t half = text.size() / 2;
    std::string a = text.substr(0, half), b = text.substr(half);
    if (translation_formats_match(a.c_str(), b.c_str()) != translation_formats_match(b.c_str(), a.c_str())) __builtin_trap();
    return 0;
}
