// The table of the calls the interface makes into the layers built on it, and what the
// interface answers the layers below it.
#include "ui/widgets/interface/kel_ui_hooks.h"

#include "media/midi/kel_midi_hooks.h"
#include "ui/widgets/menus/kel_nativemenu.h"

// The pointer's place comes from the toolkit side, when this build has one.
extern "C" __attribute__((weak)) void jmouse_getposition_global(int* x, int* y);

namespace {

// The MIDI ports' chooser: a pop-up menu placed by the mouse, the checked item ticked. It
// answers the chosen item counted from 1, 0 when dismissed; the pop-up's own index counts
// from 0 with the separators and is 0 for nothing too, so each item carries its number in
// a command id of a range no command uses.
constexpr t_atom_long kChooserIds = 0x30000000;
long choose_at_mouse(long count, t_symbol** items, long checked, long dx, long dy) {
    int mx = 0, my = 0;
    if (jmouse_getposition_global) jmouse_getposition_global(&mx, &my);
    t_jm* m = sysmenu_new(19378, "");
    if (!m) return 0;
    for (long i = 0; i < count; ++i) {
        if (items[i] == gensym("-")) {
            sysmenu_appendseparator(m);
        } else {
            sysmenu_appendrawitem(m, items[i]->s_name);
            jm_setcmdid(m, i + 1, kChooserIds + i + 1);
        }
    }
    sysmenu_checkitem(m, (short)checked, 1);
    t_atom_long chosen = sysmenu_cmdid_popup(m, mx + dx, my + dy, (short)checked);
    sysmenu_dispose(m);
    return chosen > kChooserIds && chosen <= kChooserIds + count ? (long)(chosen - kChooserIds) : 0;
}

} // namespace

KEL_API t_ui_hooks* ui_hooks(void) {
    static t_ui_hooks table{};
    return &table;
}

KEL_API void ui_install_hooks(void) {
    midi_hooks()->choose_at_mouse = choose_at_mouse;
}
