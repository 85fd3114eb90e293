// Fuzz target: compressed patcher text, the 6-bit text and base64 must decode any
// bytes to a result or an error, and compressing the bytes must give them back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/kel_base64.h"
#include "data/kel_compress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    t_handle h = sysmem_newhandle(0);
    if (compression_decompressjson(text, long(size), h) == 0) {
        long n = sysmem_handlesize(h);
        if (n < 1 || (*h)[n - 1] != 0) abort();
    }
    if (compression_compressjson(text, long(size), h) != 0) abort();
    std::string packed(*h);
    if (compression_decompressjson(packed.data(), long(packed.size()), h) != 0) abort();
    if (sysmem_handlesize(h) != long(size) + 1 || std::memcmp(*h, data, size) != 0) abort();
    sysmem_freehandle(h);

    void* out = nullptr;
    long n = 0;
    if (kel_base64_decode(text, long(size), &out, &n) == 0) sysmem_freeptr(out);
    if (kel_bintext_decode(text, long(size), long(size % 97), &out) == 0) sysmem_freeptr(out);
    char* enc = nullptr;
    if (kel_base64_encode(data, long(size), long(size & 1), &enc, &n) != 0) abort();
    if (kel_base64_decode(enc, n, &out, &n) != 0 || n != long(size) || std::memcmp(out, data, size) != 0) abort();
    sysmem_freeptr(out);
    sysmem_freeptr(enc);
    return 0;
}
