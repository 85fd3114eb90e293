// Fuzz target: any bytes read as a collective give a collective or a console error,
// never a read outside the bytes, a crash or a leak; every entry that opens reads
// back exactly its size.
#include <cstdint>
#include <cstring>

#include "files/kel_collective.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"

namespace {
void quiet(t_object*, long, long, const char*) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        obex_init();
        path_init();
        fileformat_init();
        kel_set_post_sink(&quiet);
        return true;
    }();
    (void)ready;
    t_handle h = sysmem_newhandle(long(size));
    if (!h) return 0;
    if (size) memcpy(*h, data, size);
    t_filehandle* f = nullptr;
    if (sysfile_openhandle(h, 0, &f) != 0) {
        sysmem_freehandle(h);
        return 0;
    }
    t_xpcoll* c = xpcoll_opensysfile("fuzz.klf", KEL_FOURCC('k', 'l', '@', 'c'), f, 0, 0, nullptr);
    if (!c) {
        sysfile_close(f);
    } else {
        for (t_xpcentry* e = c->c_entries; e; e = e->e_next) {
            t_filehandle* ef = nullptr;
            if (xpcoll_openentry(c, e, &ef) != 0) continue;
            char** bytes = nullptr;
            if (sysfile_readtohandle(ef, &bytes) == 0) {
                if (sysmem_handlesize(bytes) != long(e->e_size)) __builtin_trap();
                sysmem_freehandle(bytes);
            }
            sysfile_close(ef);
        }
        xpcoll_getnamedentry(c, nullptr);
        xpcoll_getnamedentry(c, "main.kelpat");
        bool last = xpcoll_getvol(c) > 30000;
        xpcoll_free(c);
        if (last) xpcoll_init();   // volume ids are never reused; start the count again
    }
    sysmem_freehandle(h);
    return 0;
}
