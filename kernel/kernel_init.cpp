// The hook table and the kernel's start-up.
#include "kernel/kernel_impl.h"

static t_kel_hooks g_hooks = {};

KEL_API t_kel_hooks* kel_hooks(void) { return &g_hooks; }

KEL_API void obex_init(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        kel::syms();
        kel::class_registry_init();
        kel::registry_init();
        kel::g_ready.store(true, std::memory_order_release);
        kel::inout_init();
        const t_kel_hooks* h = kel_hooks();
        if (h->data_init) h->data_init();
        if (h->scheduler_init) h->scheduler_init();
        if (h->multigraph_init) h->multigraph_init();
        if (h->obfile_init) h->obfile_init();
        if (h->sketch_image_init) h->sketch_image_init();
        if (h->project_init) h->project_init();
    });
}
