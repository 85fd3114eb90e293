// The hook table and the kernel's start-up.
#include "kernel/kernel_impl.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_legacy.h"
#include "kernel/kel_loader.h"
#include "kernel/kel_through.h"

static t_kel_hooks g_hooks = {};

// Unknown box classes: try the bundle of that name.
static long load_external_class(t_symbol* name_space, t_symbol* classname) {
    // The loader answers 0 for success while this hook answers 1 for a class that was loaded, so
    // the result is turned round here.
    return kel_loader_loadclass(name_space, classname) == 0 ? 1 : 0;
}

KEL_API t_kel_hooks* kel_hooks(void) { return &g_hooks; }

KEL_API void obex_init(void) {
    // Later callers return at once and concurrent ones wait for the first to finish. Nothing run
    // below may call obex_init again, as it would wait on itself.
    static std::once_flag once;
    std::call_once(once, [] {
        kel::syms();
        kel::class_registry_init();
        kel::registry_init();
        kel::g_ready.store(true, std::memory_order_release);
        kel::inout_init();
        attr_init();
        binbuf_initclass();
        through_initclass();
        legacy_init();
        // A hook set before start-up is kept; the loader only fills an empty slot.
        if (!kel_hooks()->external_load) kel_hooks()->external_load = load_external_class;
        // The hooks run after the kernel's own classes are set up, and an unset one is skipped.
        const t_kel_hooks* h = kel_hooks();
        if (h->data_init) h->data_init();
        if (h->scheduler_init) h->scheduler_init();
        if (h->multigraph_init) h->multigraph_init();
        if (h->obfile_init) h->obfile_init();
        if (h->sketch_image_init) h->sketch_image_init();
        if (h->project_init) h->project_init();
    });
}

KEL_API void obex_shutdown(void) {
    const t_kel_hooks* h = kel_hooks();
    if (h->refpage_shutdown) h->refpage_shutdown();
    if (h->parameter_shutdown) h->parameter_shutdown();
    if (h->project_shutdown) h->project_shutdown();
}
