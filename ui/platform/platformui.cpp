// Pop-up menus shown as toolkit pop-ups from a copied model, Kel's own window order
// (kept from what the window layer reports), nested cursor hiding, and key state read
// through the toolkit.
#include "ui/platform/kel_platformui.h"
#include "ui/platform/x11keys.h"
#include "ui/view/kel_uievent.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "sched/kel_sysprocess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Holds the views' addresses as identities, each at most once. While focus tracking is on, order()
// rewrites the list from the windows that are really there.
std::vector<void*> g_order;   // front-most first
std::vector<std::string> g_windowsmenu;
t_platformui_hooks g_hooks = {nullptr, nullptr, nullptr, nullptr};
// Counts the hides not yet undone by a show; the cursor is hidden while it is above 0.
long g_cursor_hides = 0;
long g_menubar_visible = 1;

// Text up to the first "<end>" in any case.
std::string cut_end(const juce::String& text) {
    // "Cut<end>Ctrl+X" gives "Cut"; a text that starts with the mark gives an empty title.
    int at = text.indexOfIgnoreCase("<end>");
    return (at < 0 ? text : text.substring(0, at)).toStdString();
}

// Copies one level and calls itself for submenus. The positions in the copy equal those in the
// source, separators and headers included, which is what makes an index found in choose meaningful
// to the caller.
void convert_into(const juce::PopupMenu& menu, t_nativemenu& out) {
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        const juce::PopupMenu::Item& src = it.getItem();
        t_nativemenuitem item;
        if (src.isSeparator) {
            item.separator = true;
            item.enabled = false;
        } else if (src.isSectionHeader) {
            item.title = cut_end(src.text);
            item.enabled = false;
        } else if (src.subMenu) {
            item.title = cut_end(src.text);
            item.tag = src.itemID;
            item.enabled = src.isEnabled;
            item.submenu = std::make_unique<t_nativemenu>();
            item.submenu->title = src.text.toStdString();
            convert_into(*src.subMenu, *item.submenu);
        } else {
            item.title = cut_end(src.text);
            item.tag = src.itemID;
            item.enabled = src.isEnabled;
            item.state = src.isTicked ? 1 : 0;
            item.action = true;
        }
        // Moved because an item owns its submenu through a unique_ptr and cannot be copied.
        out.items.push_back(std::move(item));
    }
}

// Searches depth first and stops at the first enabled item with the tag; disabled items are passed
// over, so an enabled one with the same tag further on is still found. In a menu of Cut (tag 1), a
// separator and Paste (tag 2), tag 2 stores command 2 and index 2, as the separator counts.
bool choose(t_nativemenu* menu, int tag) {
    for (size_t i = 0; i < menu->items.size(); ++i) {
        t_nativemenuitem& item = menu->items[i];
        if (item.submenu) {
            // The index stored by the inner call is the position in the submenu, not in this menu.
            if (choose(item.submenu.get(), tag)) return true;
        } else if (item.action && item.enabled && item.tag == tag) {
            if (item.target) {
                item.target->chosenCommandId = item.tag;
                item.target->chosenMenuItemIndex = (int)i;
            }
            return true;
        }
    }
    return false;
}

void to_toolkit(const t_nativemenu& menu, juce::PopupMenu& out) {
    for (const t_nativemenuitem& item : menu.items) {
        if (item.separator) {
            out.addSeparator();
        } else if (item.submenu) {
            juce::PopupMenu sub;
            to_toolkit(*item.submenu, sub);
            out.addSubMenu(juce::String::fromUTF8(item.title.c_str()), sub, item.enabled);
        } else if (!item.action) {
            // What is left without an action came from a section header.
            out.addSectionHeader(juce::String::fromUTF8(item.title.c_str()));
        } else {
            // The pop-up answers 0 for "nothing chosen", so an item with tag 0 could not be told
            // from that and is shown disabled.
            out.addItem(item.tag, juce::String::fromUTF8(item.title.c_str()), item.enabled && item.tag != 0,
                        item.state == 1);
        }
    }
}

// Does not create the message manager: a process that never started the toolkit counts as having
// no display.
bool have_display() { return std::getenv("DISPLAY") && juce::MessageManager::getInstanceWithoutCreating(); }

long mod(unsigned bit) { return (kel_x11_modifiers() & bit) ? 1 : 0; }

// The views of the windows on the desktop now; a view the order names that is not among
// them belongs to a window that went away.
std::vector<void*> desktop_views() {
    std::vector<void*> v;
    if (!juce::MessageManager::getInstanceWithoutCreating()) return v;
    juce::Desktop& desk = juce::Desktop::getInstance();
    // Only visible resizable windows with a content component count, so pop-ups and other bare
    // components on the desktop stay out of the order.
    for (int i = 0; i < desk.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<juce::ResizableWindow*>(desk.getComponent(i)))
            if (w->isVisible() && w->getContentComponent()) v.push_back(w->getContentComponent());
    return v;
}

// Kel's windows front-most first: the order they were activated in (the toolkit tells
// every focus change), windows never activated behind them.
struct FocusTracker;
std::unique_ptr<FocusTracker> g_tracker;

const std::vector<void*>& order() {
    // Without the tracker the order is exactly what windowordered and windowremoved were told.
    if (!g_tracker) return g_order;
    std::vector<void*> live = desktop_views();
    // Handed out by reference and refilled by the next call, so callers take what they need before
    // anything asks for the order again.
    static std::vector<void*> out;
    out.clear();
    // First the known views that are still there, in their old order, then the live ones not yet
    // known. With a kept order of B, A, X and live windows A, B, C the result is B, A, C.
    for (void* v : g_order)
        if (std::find(live.begin(), live.end(), v) != live.end()) out.push_back(v);
    for (void* v : live)
        if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    // Stored back, so X is forgotten and C keeps its place. A window that is hidden during a query
    // also loses its place and returns at the back, unless it gets the focus.
    g_order = out;
    return out;
}

// Turns focus changes into windowordered calls. Focus on any component inside a window counts for
// that window.
struct FocusTracker : juce::FocusChangeListener {
    void globalFocusChanged(juce::Component* c) override {
        KEL_UI_EVENT(Focus);
        // Null means nothing has the focus now; the order stays as it was.
        if (!c) return;
        if (auto* w = dynamic_cast<juce::ResizableWindow*>(c->getTopLevelComponent()))
            if (juce::Component* v = w->getContentComponent()) cocoa_utils_windowordered(v);
    }
};

} // namespace

t_nativemenu* cocoa_utils_convert_juce_to_nsmenu(const juce::PopupMenu& menu) {
    auto* out = new t_nativemenu;
    convert_into(menu, *out);
    return out;
}

void cocoa_utils_setpopupaction(t_nativemenu* menu, t_popuptarget* target) {
    if (!menu) return;
    for (t_nativemenuitem& item : menu->items) {
        // An item that opens a submenu is not a choice itself, so the target goes to the items
        // below it.
        if (item.submenu) cocoa_utils_setpopupaction(item.submenu.get(), target);
        else item.target = target;
    }
}

void cocoa_utils_menuitemchosen(t_nativemenu* menu, int tag) {
    if (menu) choose(menu, tag);
}

// Not owned: whoever sets a look must set null, or another look, before deleting it.
static juce::LookAndFeel* g_popuplook = nullptr;

void cocoa_utils_setpopuplook(juce::LookAndFeel* look) { g_popuplook = look; }

void cocoa_utils_popup(t_nativemenu* menu, void*, long, long, int* index, int* command, long) {
    t_popuptarget target;
    // The target lives on this stack frame. Every item points at it while the pop-up is open and
    // is detached again below, because the menu outlives this call.
    cocoa_utils_setpopupaction(menu, &target);
    if (menu && have_display()) {
        juce::PopupMenu pm;
        to_toolkit(*menu, pm);
        if (g_popuplook) pm.setLookAndFeel(g_popuplook);
#if JUCE_MODAL_LOOPS_PERMITTED
        // Blocks in a modal loop until the user picks or dismisses. Without modal loops in the
        // toolkit nothing is shown and both answers stay 0.
        int result = pm.show();
        // The pop-up answers only a tag; looking it up in the copied menu adds the position in the
        // item's own menu.
        if (result != 0) cocoa_utils_menuitemchosen(menu, result);
#endif
    }
    cocoa_utils_setpopupaction(menu, nullptr);
    // Index 0 is also the first item's, so a caller tells a choice from none by the command.
    if (index) *index = target.chosenMenuItemIndex;
    if (command) *command = target.chosenCommandId;
}

KEL_API void cocoa_utils_windowordered(void* view) {
    if (!view) return;
    // Taken out before it is put in front, so a view never appears twice: A, B, C with C ordered
    // becomes C, A, B.
    g_order.erase(std::remove(g_order.begin(), g_order.end(), view), g_order.end());
    g_order.insert(g_order.begin(), view);
}

KEL_API void cocoa_utils_trackwindows(long on) {
    if (!juce::MessageManager::getInstanceWithoutCreating()) return;
    // Turning tracking on twice, or off when it is off, changes nothing, so the listener is
    // registered once at most.
    if (on && !g_tracker) {
        g_tracker = std::make_unique<FocusTracker>();
        juce::Desktop::getInstance().addFocusChangeListener(g_tracker.get());
        // This process is in front while one of its windows is active.
        t_sysprocess_front_hooks front = {
            [] { return juce::TopLevelWindow::getActiveTopLevelWindow() ? 1L : 0L; },
            [] {
                juce::Process::makeForegroundProcess();
                // The cast back is valid because the order, while tracked, is filled from
                // juce::Component pointers. A view handed to windowordered must have been
                // converted from that same type.
                if (void* top = cocoa_utils_topwindow())
                    if (auto* w = static_cast<juce::Component*>(top)->getTopLevelComponent()) w->toFront(true);
            },
            [](long pid) { kel_x11_activate_pid(pid); }};
        sysprocess_setfronthooks(&front);
    } else if (!on && g_tracker) {
        // Unregistered before it is deleted, as the desktop keeps only a plain pointer to its
        // listener.
        juce::Desktop::getInstance().removeFocusChangeListener(g_tracker.get());
        g_tracker.reset();
        sysprocess_setfronthooks(nullptr);
    }
}

KEL_API void cocoa_utils_windowremoved(void* view) {
    // While tracking is on, a window still visible on the desktop is added again, at the back, by
    // the next query.
    g_order.erase(std::remove(g_order.begin(), g_order.end(), view), g_order.end());
}

KEL_API void* cocoa_utils_nextwindow(void* view) {
    const std::vector<void*>& o = order();
    auto it = std::find(o.begin(), o.end(), view);
    // There is no wrap at this end: the last window and an unknown view both answer null, so a
    // walk from the top comes to a stop.
    if (it == o.end() || it + 1 == o.end()) return nullptr;
    return *(it + 1);
}

KEL_API void* cocoa_utils_prevwindow(void* view) {
    const std::vector<void*>& o = order();
    auto it = std::find(o.begin(), o.end(), view);
    if (it == o.end()) return nullptr;
    // This direction does wrap: with A, B, C the one before A is C, and a lone window is its own
    // predecessor.
    return it == o.begin() ? o.back() : *(it - 1);
}

KEL_API void* cocoa_utils_topwindow(void) {
    const std::vector<void*>& o = order();
    return o.empty() ? nullptr : o.front();
}
KEL_API void* cocoa_utils_bottomwindow(void) {
    const std::vector<void*>& o = order();
    return o.empty() ? nullptr : o.back();
}

KEL_API void cocoa_utils_zoom(void* view) {
    if (view && g_hooks.zoom) g_hooks.zoom(view);
}
KEL_API void cocoa_utils_miniaturizeall(void) {
    if (g_hooks.miniaturizeall) g_hooks.miniaturizeall();
}

KEL_API void cocoa_utils_updatewindowsmenu(void) {
    g_windowsmenu.clear();
    g_windowsmenu.emplace_back("foobyfoo");
}
KEL_API long cocoa_utils_windowsmenu_count(void) { return (long)g_windowsmenu.size(); }
KEL_API const char* cocoa_utils_windowsmenu_title(long index) {
    // The text stays good until the next updatewindowsmenu, which clears the list. An index out of
    // range answers null.
    return index >= 0 && index < (long)g_windowsmenu.size() ? g_windowsmenu[(size_t)index].c_str() : nullptr;
}

KEL_API void cocoa_utils_setuihooks(const t_platformui_hooks* hooks) {
    g_hooks = hooks ? *hooks : t_platformui_hooks{nullptr, nullptr, nullptr, nullptr};
}

KEL_API void cocoa_utils_showmenubar(long show) {
    // Remembered even when no hook is there to act on it, so menubarvisible answers the last
    // request.
    g_menubar_visible = show ? 1 : 0;
    if (g_hooks.showmenubars) g_hooks.showmenubars(g_menubar_visible);
}
KEL_API long cocoa_utils_menubarvisible(void) { return g_menubar_visible; }

KEL_API void cocoa_utils_hidecursor(void) {
    // The hook runs only on the step from 0 to 1. After two hides, the first show leaves the
    // cursor hidden and the second brings it back.
    if (g_cursor_hides++ == 0 && g_hooks.showcursor) g_hooks.showcursor(0);
}
KEL_API void cocoa_utils_showcursor(void) {
    // A show without a matching hide is ignored. A count below 0 would make the next hide miss its
    // step from 0 and leave the cursor visible.
    if (g_cursor_hides == 0) return;
    if (--g_cursor_hides == 0 && g_hooks.showcursor) g_hooks.showcursor(1);
}
KEL_API long cocoa_utils_cursorhidden(void) { return g_cursor_hides > 0; }

KEL_API long cocoa_utils_optiondown(void) { return mod(KEL_X11_ALT); }
KEL_API long cocoa_utils_shiftdown(void) { return mod(KEL_X11_SHIFT); }
KEL_API long cocoa_utils_cmddown(void) { return mod(KEL_X11_CTRL); }
KEL_API long cocoa_utils_ctrldown(void) { return mod(KEL_X11_SUPER); }
KEL_API long cocoa_utils_alphalockdown(void) { return mod(KEL_X11_CAPSLOCK); }
KEL_API long cocoa_utils_leftmousebuttondown(void) { return mod(KEL_X11_BUTTON1); }

KEL_API long cocoa_utils_keydown(unsigned short code) {
    switch (code) {
    case 55: return cocoa_utils_cmddown();
    case 56: return cocoa_utils_shiftdown();
    case 57: return cocoa_utils_alphalockdown();
    case 58: return cocoa_utils_optiondown();
    case 59: return cocoa_utils_ctrldown();
    // The period is no modifier and has no bit in the mask, so it is read by a call of its own.
    case 47: return kel_x11_perioddown();
    default: return 0;
    }
}

KEL_API long cocoa_utils_cmdperioddown(void) {
    // The keyboard is the whole display's: only a Kel window in front makes the keys ours.
    if (!have_display() || !juce::TopLevelWindow::getActiveTopLevelWindow()) return 0;
    // keydown(47) answers for the period key alone, wherever the focus is; the test above is what
    // ties the pair to Kel's windows.
    return cocoa_utils_cmddown() && cocoa_utils_keydown(47) ? 1 : 0;
}

KEL_API void cocoa_utils_editmenustatus(void) {}

// ---- key state under the older names, read from the display ----

KEL_API short AnyKeyDown(void) { return (short)kel_x11_anykeydown(); }
KEL_API short CtrlKeyDown(void) { return (short)cocoa_utils_ctrldown(); }
// The modifier keys held, as Kel's modifier flags.
KEL_API long CurrentOptionKeysDown(void) {
    // Read once, so that all the flags describe the same moment. Ctrl and Shift held together give
    // KEL_MOD_COMMAND | KEL_MOD_SHIFT.
    unsigned x = kel_x11_modifiers();
    long flags = 0;
    if (x & KEL_X11_CTRL) flags |= KEL_MOD_COMMAND;
    if (x & KEL_X11_SHIFT) flags |= KEL_MOD_SHIFT;
    if (x & KEL_X11_SUPER) flags |= KEL_MOD_CONTROL;
    if (x & KEL_X11_ALT) flags |= KEL_MOD_OPTION;
    if (x & KEL_X11_CAPSLOCK) flags |= KEL_MOD_CAPSLOCK;
    return flags;
}
// A key by its old virtual key code (55 Command, 56 Shift, 57 Caps Lock, 58 Option,
// 59 Control, 47 period).
KEL_API short IsKeyDown(short code) { return (short)cocoa_utils_keydown((unsigned short)code); }

namespace {
// The kernel's key state (CmdKeyDown and its relatives) comes from the display.
short display_keystate(long key) {
    // Keys other than these four answer 0, that is, not held.
    switch (key) {
    case KEL_KEY_COMMAND: return (short)cocoa_utils_cmddown();
    case KEL_KEY_SHIFT: return (short)cocoa_utils_shiftdown();
    case KEL_KEY_OPTION: return (short)cocoa_utils_optiondown();
    case KEL_KEY_CMDPERIOD: return (short)cocoa_utils_cmdperioddown();   // only with a Kel window in front
    default: return 0;
    }
}
// Its constructor runs during static initialisation, so the hook is in place without any call from
// the start-up code.
struct InstallKeyState {
    InstallKeyState() { kel_set_keystate_hook(display_keystate); }
} s_install_keystate;
} // namespace

void kel::raise_above_others(juce::Component* window) {
    // Does nothing for null, so a caller may pass on a failed lookup.
    if (!window) return;
    window->toFront(true);
    // On X the restack keeps the first window where it is and puts the second directly below it.
    auto& desktop = juce::Desktop::getInstance();
    // Hidden windows and those without a native peer are left out, since a restack needs two
    // native windows.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (juce::Component* c = desktop.getComponent(i); c && c != window && c->isShowing() && c->getPeer())
            window->toBehind(c);
}
