// Fuzz target: any bytes opened as a sound file through the toolkit ("jsoundfile", as
// code outside the toolkit reads files), under each kind of name: opened or refused,
// read, asked for its fields and markers, with no crash, leak, read outside the data
// or undefined behaviour.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/kel_path.h"
#include "kernel/kel.h"
#include "media/audio/kel_audio.h"

namespace {
void quiet(t_object*, long, long, const char*) {}

template <class R, class... A>
R call(void* x, const char* sel, A... args) {
    method m = object_getmethod(x, gensym(sel));
    return reinterpret_cast<R (*)(void*, A...)>(m)(x, args...);
}

std::string g_dir;
short g_path = 0;

bool setup() {
    obex_init();
    kel_set_post_sink(quiet);
    jsoundfile_initclass();
    char tmpl[] = "/tmp/kel-fuzz-sound-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    g_dir = tmpl;
    char name[MAX_FILENAME_CHARS];
    if (path_frompathname((g_dir + "/").c_str(), &g_path, name) != 0) std::abort();
    std::atexit([] {
        for (const char* ext : {"wav", "aif", "flac", "ogg", "raw"}) std::remove((g_dir + "/in." + ext).c_str());
        rmdir(g_dir.c_str());
    });
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = setup();
    (void)ready;
    if (size < 1) return 0;
    // The first byte picks the name (the toolkit also goes by the file's own header).
    const char* exts[] = {"wav", "aif", "flac", "ogg", "raw"};
    std::string name = std::string("in.") + exts[data[0] % 5];
    std::string full = g_dir + "/" + name;
    if (FILE* f = std::fopen(full.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    t_object* x = static_cast<t_object*>(object_new(gensym("nobox"), gensym("jsoundfile")));
    if (!x) return 0;
    int channels = (data[0] >> 3) % 3;   // 0: as the file has them
    if (call<long>(x, "open", g_path, name.c_str(), channels, 0) == 0) {
        for (const char* sel : {"getsr", "getformat", "getchannelcount", "getbitspersample", "getisfloatdata",
                                "getsustainloopstart", "getreleaseloopend", "getbasepitch", "getgain"})
            (void)call<long>(x, sel);
        (void)call<long long>(x, "getlength");
        (void)call<long>(x, "searchmarkers", 1L);
        int ch = channels ? channels : 2;
        std::vector<float> out(size_t(ch) * 1024);
        call<void>(x, "readfloats", out.data(), 0u, 1024u, ch);
        call<void>(x, "readfloats", out.data(), 0xfffffff0u, 1024u, ch);
        call<void>(x, "close");
    }
    object_free(x);
    std::remove(full.c_str());
    return 0;
}
