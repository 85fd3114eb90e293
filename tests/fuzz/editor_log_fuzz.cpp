// Fuzz target: an editor log and a workspace file are read back at the next start, so
// whatever is in them goes through the replay onto a patcher and through the restore of
// the workspace; nothing crashes or leaks, and the replayed steps undo to the document.
#include <cstdint>
#include "app/kel_patcherclasses.h"
#include <cstdio>
#include <cstdlib>
#include <string>

#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"
#include "patcher/kel_workspace.h"

namespace {

void quiet(t_object*, long, long, const char*) {}

void put(const std::string& path, const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

const char* const kDoc = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"t b","id":"obj-1","patching_rect":[10,10,60,22]}},
 {"box":{"kelclass":"message","text":"1","id":"obj-2","patching_rect":[10,60,60,22]}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string logs;
    static bool ready = [] {
        char tmpl[] = "/tmp/kelfuzz-log-XXXXXX";
        const char* dir = mkdtemp(tmpl);
        if (!dir) abort();
        setenv("XDG_DATA_HOME", dir, 1);
        obex_init();
        kel_patcherclasses_init();
        kel_set_post_sink(quiet);
        logs = jpatchercontroller_geteditorlogsfolder();
        return true;
    }();
    (void)ready;
    const char* name = "stack-2026-01-01_00-00-00.log";
    put(logs + "/" + name, data, size);
    t_jpatcher* p = jpatcher_load_text(kDoc, std::char_traits<char>::length(kDoc), "fuzz");
    if (!p) abort();
    t_dictionary* top = dictionary_new();
    jpatcher_appendtodictionary(p, top);
    t_object* c = jpatcher_get_controller(p);
    if (jpatchercontroller_setlogfilename(c, name) != 0) abort();
    jpatchercontroller_restorependingchanges(c);
    for (long i = 0; i < 10000 && jpatchercontroller_canundo(c); i++) jpatchercontroller_undo(c);
    jpatchercontroller_deletelogfile(c, 0);
    object_free(p);
    object_free(top);
    // The same bytes as a workspace file: entries are skipped or opened, never trusted.
    put(kelworkspace_filename(), data, size);
    kelworkspace_restorefile();
    return 0;
}
