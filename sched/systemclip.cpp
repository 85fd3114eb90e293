// The system clipboard's front: argument rules and the patcher-context depth; the
// text itself lives wherever the installed back end keeps it.
#include "sched/kel_systemclip.h"

#include <cstring>

namespace {

t_systemclip_backend s_backend = {nullptr, nullptr, nullptr};
long s_patchercontext = 0;

} // namespace

// Copies the table, so the caller's struct need not outlive the call. Null goes back to the empty
// table, and since the text and change-number calls test their own entry first, a back end may
// leave entries null.
KEL_API void systemclip_setbackend(const t_systemclip_backend* backend) {
    s_backend = backend ? *backend : t_systemclip_backend{nullptr, nullptr, nullptr};
}

KEL_API long systemclip_puttext_open(const char* text, long length) {
    // Null text goes to the back end as an empty string with length 0, even when the caller gave a
    // length of 5.
    if (!text || length < 0) length = 0;
    if (s_backend.puttext) s_backend.puttext(text ? text : "", length);
    return 0;
}

KEL_API long systemclip_puttext(const char* text, long length) { return systemclip_puttext_open(text, length); }

KEL_API long systemclip_gettext(long* length, t_handle h) {
    long n = 0;
    char* text = s_backend.gettext ? s_backend.gettext(&n) : nullptr;
    if (!text) n = 0;
    if (length) *length = n;
    long answer = -1;
    // The handle gets one byte more than the text, for the terminator: "abc" gives length 3 and a
    // handle of 4 bytes. Empty text still succeeds, with a single zero byte.
    if (h && sysmem_resizehandle(h, n + 1) == KEL_ERR_NONE) {
        if (n) std::memcpy(*h, text, size_t(n));
        (*h)[n] = 0;
        answer = 0;
    }
    // The back end hands over ownership of its buffer, which must come from the sysmem allocator.
    if (text) sysmem_freeptr(text);
    return answer;
}

KEL_API long systemclip_clear(void) { return -1; }

KEL_API long systemclip_getimage(t_jsurface**) { return -1; }

KEL_API long systemclip_changenumber(void) { return s_backend.changenumber ? s_backend.changenumber() : 0; }

KEL_API long systemclip_privatechangenumber(void) { return 0; }

KEL_API void systemclip_beginpatchercontext(void) { s_patchercontext++; }
KEL_API void systemclip_endpatchercontext(void) { s_patchercontext--; }
KEL_API long systemclip_patchercontextdepth(void) { return s_patchercontext; }
