// The roviwidgets bundle's entry: the shared glue, the layer's symbol cache, then the
// rovi classes in their fixed order (each registers itself in "box").
#include "externals/roviwidgets/rovicontrol.h"

namespace {

struct Registration {
    const char* name;
    void (*initclass)();
};

// Every rovi class, in the order they register. A class whose code has not landed has no
// registration yet: its name loads the bundle and the box stays a placeholder.
const Registration kClasses[] = {
    {"rovi.arrows", roviarrows_initclass}, {"rovi.button", rovibutton_initclass}, {"rovi.dial", rovidial_initclass},   {"rovi.drop", rovidrop_initclass},
    {"rovi.line", roviline_initclass},   {"rovi.menu", rovimenu_initclass},   {"rovi.numbox", rovinumbox_initclass}, {"rovi.slider", rovislider_initclass},
    {"rovi.tab", rovitab_initclass},    {"rovi.text", rovitext_initclass},   {"rovi.toggle", rovitoggle_initclass}, {"rovi.toolbar", rovitoolbar_initclass},
};

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    // A kernel of another ABI gives no table: nothing of this bundle may run then.
    if (!common_symbols_init()) return;
    jpatcher_syms_init();
    roviutils_symbols_init();
    for (const Registration& r : kClasses)
        if (r.initclass) r.initclass();
}
