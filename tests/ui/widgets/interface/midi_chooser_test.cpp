// The MIDI objects' port chooser as the interface installs it: a pop-up menu of the
// drawing layer's menus at the mouse, driven through the loopback driver's ports.
#include "tests/objects/midi_fixture.h"

#include <string>
#include <vector>

#include "ui/widgets/interface/kel_ui_hooks.h"
#include "ui/widgets/menus/kel_nativemenu.h"

using namespace objtest;

namespace {

class MidiChooser : public MidiTest {};

// Without a chooser of its own the manager shows a pop-up menu of the drawing layer's
// menus at the mouse: the checked item under it, the left edge 50 pixels left of it.
struct MenuShown {
    std::vector<std::string> items;
    long checked = 0, x = 0, y = 0;
    long answer = 0;   // the item a person picks, counted from 1; 0 for none
};
MenuShown g_menu;
// Answers as the toolkit's pop-up does: the picked item's command id when one is asked
// for, else its index from 0 (separators counted); 0 when nothing was picked.
long record_popup(t_jm* m, void*, long x, long y, long wantcmdid) {
    g_menu.items.clear();
    for (long i = 1; i <= jm_itemcount(m); ++i) {
        char buf[512] = "";
        jm_gettext(m, i, buf, sizeof buf);
        g_menu.items.push_back(buf);
        if (jm_getcheck(m, i, nullptr)) g_menu.checked = i;
    }
    g_menu.x = x;
    g_menu.y = y;
    if (g_menu.answer <= 0) return 0;
    t_jm* picked = jm_item(m, g_menu.answer);
    return wantcmdid ? (picked ? (long)picked->cmdid : 0) : g_menu.answer - 1;
}

TEST_F(MidiChooser, TheDefaultChooserIsAMenuAtTheMouse) {
    ui_install_hooks();   // the interface's chooser, as start-up installs it
    t_sysmidi_popup_fn old = sysmidi_setpopup(nullptr);
    t_jm_toolkit_hooks hooks{};
    hooks.popup = record_popup;
    jm_settoolkithooks(&hooks);
    Box b("notein");
    g_menu = MenuShown{};
    g_menu.answer = 3;
    object_method(b.obj(), gensym("dblclick"));
    ASSERT_GE(g_menu.items.size(), 5u) << "the all-devices item, a separator, the ports";
    EXPECT_EQ(g_menu.items[1], "");
    EXPECT_EQ(g_menu.items[0], "All Devices by Channel");
    EXPECT_EQ(g_menu.items[2], "loop in 1");
    EXPECT_EQ(g_menu.checked, 1);
    EXPECT_EQ(g_menu.x, -50) << "the mouse reads 0, 0 here";
    EXPECT_EQ(g_menu.y, 0) << "the checked item is the first";
    EXPECT_EQ(head(b)->m_port, midiloop::inport(0));
    // Now the first port's item (the third) is checked: two items above it, and the
    // all-devices form takes 12 more.
    g_menu.answer = 0;
    object_method(b.obj(), gensym("dblclick"));
    EXPECT_EQ(g_menu.checked, 3);
    EXPECT_EQ(g_menu.y, -12 * 2 - 12);
    EXPECT_EQ(head(b)->m_port, midiloop::inport(0)) << "cancelled: nothing changes";
    jm_settoolkithooks(nullptr);
    sysmidi_setpopup(old);
}

} // namespace
