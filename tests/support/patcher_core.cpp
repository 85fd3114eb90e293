#include "tests/support/patcher_core.h"

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "media/dsp/kel_dsp.h"
#include "objects/kel_objects.h"
#include "objects/kel_textboxes.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_patcher_hooks.h"
#include "prefs/kel_translation.h"

namespace keltest {

void patcher_core_init() {
    static bool done = false;
    if (done) return;
    done = true;
    // The patcher's hooks that the core's own floors answer, as the application fills them.
    t_patcher_hooks* h = patcher_hooks();
    h->translated_format = [](const char* format) -> const char* {
        const char* t = str_tr(format);
        return t && translation_formats_match(format, t) ? t : format;
    };
    h->pvar_name_set = [](t_object* pvar, t_symbol* name) { pvar_connectsym(pvar, name); };
    h->pvar_name_unset = [](t_object* pvar, t_symbol* name) { pvar_disconnectsym(pvar, name); };
    h->signal_graph_changed = dsp_graphchanged;
    // The folders and the file kinds the patcher's loading reads, as start-up sets them up.
    path_init();
    fileformat_init();
    jpatcher_api_init();
    jmessage_initclass();
    jcomment_initclass();
}

} // namespace keltest
