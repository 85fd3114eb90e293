// Fuzz target: any bytes read as an AIFF, AU or WAVE header give fields inside the
// bytes or an error, never a read outside them, a crash or a leak.
#include <cstdint>
#include <cstring>

#include "files/kel_soundfile.h"

namespace {
void quiet(t_object*, long, long, const char*) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        obex_init();
        kel_set_post_sink(&quiet);
        return true;
    }();
    (void)ready;
    long (*parsers[])(t_filehandle*, t_sndfile_parse*) = {&aiff_parse, &au_parse, &wave_parse};
    for (auto parse : parsers) {
        t_filehandle* f = nullptr;
        if (sysfile_openptrsize((char*)data, t_atom_long(size), 0, &f) != 0) return 0;
        t_sndfile_parse p;
        memset(&p, 0, sizeof p);
        p.wantinst = p.wantmarkers = 1;
        if (parse(f, &p) == 0 && p.size > 0) {
            // A data range that is reported lies inside the bytes.
            if (p.offset < 0 || p.offset > int64_t(size) || p.size > int64_t(size) - p.offset) __builtin_trap();
        }
        if (p.inst) sysmem_freeptr(p.inst);
        if (p.markers) sysmem_freeptr(p.markers);
        sysfile_close(f);
    }
    return 0;
}
