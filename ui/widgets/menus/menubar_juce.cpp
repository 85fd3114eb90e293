// The toolkit side of the native menus: one model object per menu bar (titles, menus
// built before they open, choices handed to the application's command processing),
// the bar component of each document window and the bar's key presses.
#include "ui/widgets/menus/kel_menubar_juce.h"
#include "ui/view/kel_uievent.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/platform/kel_platformui.h"
#include "ui/platform/x11keys.h"
#include "kernel/kel_eventcontext.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/interface/kel_ui_hooks.h"

namespace kel::menus {

namespace {

std::vector<MenuBarHost*>& hosts() {
    static std::vector<MenuBarHost*> h;
    return h;
}
bool g_bars_shown = true;

juce::String text_of(t_jm* item) { return juce::String::fromUTF8(item && item->text ? item->text->s_name : ""); }

juce::KeyPress toolkit_key(const t_jmkey& k) {
    int mods = 0;
    if (k.modifiers & 1) mods |= juce::ModifierKeys::shiftModifier;
    if (k.modifiers & 2) mods |= juce::ModifierKeys::altModifier;
    if (k.kind == 1) mods |= juce::ModifierKeys::commandModifier;
    int code = k.kind == 2 ? juce::KeyPress::F1Key + (int)k.key - 1 : (int)k.key;
    return juce::KeyPress(code, juce::ModifierKeys(mods), (juce::juce_wchar)(k.kind == 2 ? 0 : k.key));
}

void call_updatemenu(t_jm* menu) {
    auto* kel = (t_object*)gensym("kel")->s_thing;
    if (kel && object_valid(kel) && zgetfn(kel, gensym("updatemenu"))) object_method(kel, gensym("updatemenu"), menu);
}

// With KEL_TEST_MENU_ROWS naming a file, each bar menu as it opens (its title, then per
// row its depth, kind, enabled and checked flags and text; a tab between) and each choice
// are added to it, for tests of whole runs.
void dump_rows(juce::String& out, t_jm* menu, int depth) {
    if (!menu || depth > 8) return;
    for (long p = 1; p <= jm_itemcount(menu); ++p) {
        t_jm* it = jm_item(menu, p);
        const char* kind = it->submenu ? "submenu" : it->separator ? "separator" : it->header ? "header" : "item";
        out << "row\t" << depth << "\t" << kind << "\t" << int(it->enabled != 0) << "\t" << int(it->checked != 0) << "\t"
            << text_of(it) << "\n";
        if (it->submenu) dump_rows(out, it->submenu, depth + 1);
    }
}
void note_for_tests(const juce::String& text) {
    static const char* path = std::getenv("KEL_TEST_MENU_ROWS");
    if (path && *path) juce::File(juce::String::fromUTF8(path)).appendText(text, false, false, "\n");
}
void note_menu(const juce::String& title, t_jm* menu) {
    if (!std::getenv("KEL_TEST_MENU_ROWS")) return;
    juce::String out = "menu\t" + title + "\n";
    dump_rows(out, menu, 0);
    note_for_tests(out);
}
void note_choice(t_atom_long id) {
    if (!std::getenv("KEL_TEST_MENU_ROWS")) return;
    t_jmenuitem* it = jmenuitem_fromid(id);
    note_for_tests("chose\t" + juce::String(it && it->text ? juce::String::fromUTF8(it->text->s_name) : juce::String()) + "\n");
}

// The toolkit's menus tell nobody which item is highlighted, but they draw the highlighted
// item as such: the bar's menus show the clue of the command a person moves onto there,
// once per item (a repaint of the same item shows nothing again).
struct ClueMenuLook : juce::LookAndFeel_V4 {
    void drawPopupMenuItemWithOptions(juce::Graphics& g, const juce::Rectangle<int>& area, bool highlighted,
                                      const juce::PopupMenu::Item& item, const juce::PopupMenu::Options& options) override {
        juce::LookAndFeel_V4::drawPopupMenuItemWithOptions(g, area, highlighted, item, options);
        if (highlighted && item.itemID != 0) menuItemHighlighted(item.itemID);
    }
    void menuItemHighlighted(int id) {
        if (id == shown) return;
        shown = id;
        jmenu_showcmdclue(id);
    }
    // The menus closed: their clue goes, and the next opening shows its item's clue anew.
    void menuClosed() {
        if (shown) ui_clue_clear();
        shown = 0;
    }
    int shown = 0;
};
ClueMenuLook& clueMenuLook() {
    static ClueMenuLook* look = new ClueMenuLook();   // lives as long as the toolkit
    return *look;
}

} // namespace

class KelMenuModel : public juce::MenuBarModel, public juce::ApplicationCommandTarget {
public:
    explicit KelMenuModel(t_jmmodel* m) : model(m) {}
    ~KelMenuModel() override {
        if (choicePending) jmenu_inhibitupdates(0);
        if (manager) setApplicationCommandManagerToWatch(nullptr);
    }

    t_jmmodel* model;
    // The toolkit's command manager is made when a bar, a menu or a caller first needs it:
    // making one starts the toolkit's desktop, which a run without windows never uses.
    std::unique_ptr<juce::ApplicationCommandManager> manager;
    juce::ApplicationCommandManager& commands() {
        if (!manager) {
            manager = std::make_unique<juce::ApplicationCommandManager>();
            manager->setFirstCommandTarget(this);
            setApplicationCommandManagerToWatch(manager.get());
            manager->registerAllCommandsForTarget(this);
        }
        return *manager;
    }

    std::vector<t_jm*> barMenus() const {
        std::vector<t_jm*> v;
        if (t_jm* app = jm_model_appmenu(model)) v.push_back(app);
        for (long i = 0; i < jm_model_barcount(model); ++i) v.push_back(jm_model_barmenu(model, i));
        return v;
    }

    juce::StringArray getMenuBarNames() override {
        juce::StringArray names;
        for (t_jm* m : barMenus()) names.add(m == jm_model_appmenu(model) ? application_menu_title() : text_of(m));
        return names;
    }

    juce::PopupMenu getMenuForIndex(int index, const juce::String&) override {
        std::vector<t_jm*> menus = barMenus();
        if (index < 0 || index >= (int)menus.size() || !menus[(size_t)index]) return {};
        t_jm* menu = menus[(size_t)index];
        long was = jm_setupdating(1);
        call_updatemenu(menu);   // enabled, checked and enumerated items for the front window
        jm_setupdating(was);
        note_menu(getMenuBarNames()[index], menu);
        juce::PopupMenu built = build_menu(menu, this, false);
        watchChoices(built);
        return built;
    }

    void menuItemSelected(int id, int) override {
        bool command = id != 0 && !(id >= JM_SPAREID_FIRST && id <= JM_SPAREID_LAST);
        // Processing a command refreshes the menus itself: a refresh held meanwhile is not run twice.
        if (command) refreshOwed = false;
        if (choicePending) menuItemChosenAsynchronously(false);
        if (!command) return;
        note_choice(id);
        interface_process(id, interface_gettopwindow());
    }

    // The toolkit hands a choice over only after its menu closed. Until it arrives menu
    // refreshes wait, so the menus are not rebuilt for the front window before the choice
    // is carried out; a refresh asked for meanwhile runs once it has arrived.
    void menuItemChosenAsynchronously(bool pending) {
        choicePending = pending;
        jmenu_inhibitupdates(pending ? 1 : 0);
        if (!pending && refreshOwed) {
            refreshOwed = false;
            menuItemsChanged();
        }
    }
    // The bar's commands changed state (the manager tells after every jm_update): the
    // bars ask for their titles and menus again.
    void applicationCommandListChanged() override { refresh(); }
    // A command item chosen in a menu is carried out through the manager first: the
    // toolkit tells the bars, and the menus follow the state the command leaves.
    void applicationCommandInvoked(const InvocationInfo& info) override {
        juce::MenuBarModel::applicationCommandInvoked(info);
        refresh();
    }
    bool choiceIsPending() const { return choicePending; }
    // The bar's menus closed: whatever clue is up goes, and the next opening shows its item's clue anew.
    void menuBarActivated(bool on) override {
        if (on) return;
        clueMenuLook().shown = 0;
        ui_clue_clear();
    }

    // The bar asks for its titles and menus again inside a user-interface event.
    void handleAsyncUpdate() override {
        KEL_UI_EVENT(Async);
        eventcontext_begin(EVENTCONTEXT_UI, 257, nullptr, nullptr);
        juce::MenuBarModel::handleAsyncUpdate();
        eventcontext_end();
    }

    // As a command target: the bar's commands, described for the toolkit's menus.
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands(juce::Array<juce::CommandID>& out) override {
        out.clear();
        for (t_atom_long id : allCommandIds()) out.add((juce::CommandID)id);
    }
    void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) override {
        info.setInfo("a command", "useful", "action", 0);
        t_jmkey k{};
        if (jm_model_getkey(model, id, &k)) info.addDefaultKeypress(toolkit_key(k).getKeyCode(), toolkit_key(k).getModifiers());
        info.commandID = id;
        t_jm* current = jm_model_currentitem(model);
        info.setActive(!current || current->enabled);
        info.setTicked(current && current->checked);
    }
    // Choices arrive through menuItemSelected and key presses through the bar's own
    // listener, so nothing is delivered here (a choice would otherwise arrive twice).
    bool perform(const InvocationInfo&) override { return true; }

    std::vector<t_atom_long> allCommandIds() const {
        std::vector<t_atom_long> ids;
        std::vector<t_jm*> stack = barMenus();
        collect(stack, ids, 0);
        return ids;
    }

private:
    bool choicePending = false;
    bool refreshOwed = false;
    void refresh() {
        if (choicePending) refreshOwed = true;
        else menuItemsChanged();
    }
    // The moment a person picks an item, before the menu closes and the choice is handed over.
    struct ChoiceWatch : juce::PopupMenu::CustomCallback {
        explicit ChoiceWatch(KelMenuModel& m) : model(m) {}
        bool menuItemTriggered() override {
            model.menuItemChosenAsynchronously(true);
            return true;
        }
        KelMenuModel& model;
    };
    void watchChoices(juce::PopupMenu& menu) {
        juce::ReferenceCountedObjectPtr<ChoiceWatch> watch(new ChoiceWatch(*this));
        for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();) {
            juce::PopupMenu::Item& item = it.getItem();
            if (item.itemID != 0 && item.isEnabled && !item.subMenu && !item.isSeparator && !item.isSectionHeader)
                item.customCallback = watch;
        }
    }
    void collect(const std::vector<t_jm*>& menus, std::vector<t_atom_long>& ids, int depth) const {
        if (depth > 64) return;
        for (t_jm* m : menus) {
            if (!m) continue;
            for (long p = 1; p <= jm_itemcount(m); ++p) {
                t_jm* it = jm_item(m, p);
                if (it->cmdid) {
                    if (jm_model_hascommand(model, it->cmdid) && std::find(ids.begin(), ids.end(), it->cmdid) == ids.end())
                        ids.push_back(it->cmdid);
                } else if (it->submenu) {
                    collect({it->submenu}, ids, depth + 1);
                }
            }
        }
    }
};

juce::String application_menu_title() { return "Kel"; }

namespace {

// The toolkit opens no window for a menu without items and so never reports it closed,
// which would leave the bar waiting for it: an empty menu shows one disabled row instead.
void mark_empty(juce::PopupMenu& menu) {
    if (menu.getNumItems() == 0) menu.addItem(JM_SPAREID_LAST, "(none)", false);
}

void build_into(juce::PopupMenu& out, t_jm* menu, KelMenuModel* model, bool popup, int& spare, int depth) {
    if (!menu || depth > 64) return;
    for (long p = 1; p <= jm_itemcount(menu); ++p) {
        t_jm* it = jm_item(menu, p);
        if (it->submenu) {
            juce::PopupMenu sub;
            build_into(sub, it->submenu, model, popup, spare, depth + 1);
            mark_empty(sub);
            out.addSubMenu(text_of(it), sub, it->enabled != 0, nullptr, it->checked != 0, 0);
        } else if (it->separator) {
            out.addSeparator();
        } else if (it->header) {
            out.addSectionHeader(text_of(it));
        } else if (model && !popup && it->cmdid && jm_model_getkey(model->model, it->cmdid, nullptr)) {
            jm_model_setcurrentitem(model->model, it);
            out.addCommandItem(&model->commands(), (juce::CommandID)it->cmdid, text_of(it));
            jm_model_setcurrentitem(model->model, nullptr);
        } else {
            int id = it->cmdid ? (int)it->cmdid : (spare <= JM_SPAREID_LAST ? spare++ : JM_SPAREID_LAST);
            out.addItem(id, text_of(it), it->enabled != 0, it->checked != 0);
        }
    }
}

KelMenuModel* peer(t_jmmodel* m) { return static_cast<KelMenuModel*>(jm_model_peer(m)); }

void* hook_create(t_jmmodel* m) { return new KelMenuModel(m); }
void hook_destroy(t_jmmodel*, void* p) { delete static_cast<KelMenuModel*>(p); }
void hook_show(t_jmmodel* m) {
    // A manager not made yet registers the commands current when it is; the bars showing
    // the model are told of the change either way (the manager tells its listeners).
    if (KelMenuModel* k = m ? peer(m) : nullptr) {
        if (k->manager) k->manager->registerAllCommandsForTarget(k);
        else if (!hosts().empty()) k->menuItemsChanged();
    }
    for (MenuBarHost* h : hosts()) h->showModel(m);
}
void hook_update(t_jmmodel* m) {
    if (KelMenuModel* k = peer(m)) {
        if (k->manager) k->manager->commandStatusChanged();
        else if (!hosts().empty()) k->menuItemsChanged();
    }
}
void* hook_commandmanager(t_jmmodel* m) {
    KelMenuModel* k = peer(m);
    return k ? &k->commands() : nullptr;
}
long hook_popup(t_jm* menu, void* view, long x, long y, long wantcmdid) {
    if (t_jmmodel* m = jm_currentmodel())
        if (KelMenuModel* k = peer(m)) k->commands().registerAllCommandsForTarget(k);
    juce::PopupMenu pm = build_menu(menu, nullptr, true);
    std::unique_ptr<t_nativemenu> native(cocoa_utils_convert_juce_to_nsmenu(pm));
    int index = 0, command = 0;
    // A pop-up shows the clues of the commands a person moves onto, as the bar's menus do,
    // and takes its last clue away when it closes.
    ClueMenuLook& look = clueMenuLook();
    look.shown = 0;
    cocoa_utils_setpopuplook(&look);
    cocoa_utils_popup(native.get(), view, x, y, &index, &command, 0);
    cocoa_utils_setpopuplook(nullptr);
    look.menuClosed();
    return wantcmdid ? command : index;
}

} // namespace

juce::MenuBarModel* toolkit_model(t_jmmodel* model) { return model ? peer(model) : nullptr; }

juce::PopupMenu build_menu(t_jm* menu, KelMenuModel* model, bool popup) {
    juce::PopupMenu out;
    int spare = JM_SPAREID_FIRST;
    build_into(out, menu, model, popup, spare, 0);
    mark_empty(out);
    if (model && !popup) out.setLookAndFeel(&clueMenuLook());
    return out;
}

void install_toolkit() {
    // Installed again on every call: hooks another part set meanwhile give way to the
    // toolkit's, and a model made without a peer gets one.
    t_jm_toolkit_hooks h{};
    h.create = hook_create;
    h.destroy = hook_destroy;
    h.show = hook_show;
    h.update = hook_update;
    h.popup = hook_popup;
    h.commandmanager = hook_commandmanager;
    jm_settoolkithooks(&h);
}

t_atom_long command_for_key(t_jmmodel* model, const juce::KeyPress& key, bool super) {
    if (!model) return 0;
    juce::ModifierKeys mods = key.getModifiers();
    t_jmkey k{};
    int code = key.getKeyCode();
    k.modifiers = (mods.isShiftDown() ? 1 : 0) | (mods.isAltDown() ? 2 : 0) | (super ? 4 : 0);
    if (code >= juce::KeyPress::F1Key && code <= juce::KeyPress::F35Key) {
        if (mods.isCommandDown()) return 0;
        k.kind = 2;
        k.key = code - juce::KeyPress::F1Key + 1;
    } else {
        if (!mods.isCommandDown()) return 0;
        k.kind = 1;
        k.key = juce::CharacterFunctions::toLowerCase((juce::juce_wchar)code);
    }
    return jm_model_findkey(model, &k);
}

namespace {
// The bar's own look is the toolkit's, with a solid bar in colours that read (light titles
// on near black, dark text on the open title's light blue), and a bar narrower than its
// titles narrows every title alike, so that each stays in reach.
struct BarLook : juce::LookAndFeel_V4 {
    BarLook() {
        setColour(juce::TextButton::buttonColourId, juce::Colour(0xff26282b));
        setColour(juce::TextButton::textColourOffId, juce::Colours::white);
        setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xff5b9bd5));
        setColour(juce::TextButton::textColourOnId, juce::Colour(0xff101214));
    }
    // The toolkit's bar is a translucent wash over whatever lies behind it.
    void drawMenuBarBackground(juce::Graphics& g, int, int, bool, juce::MenuBarComponent& bar) override {
        g.fillAll(bar.findColour(juce::TextButton::buttonColourId));
    }
    int getMenuBarItemWidth(juce::MenuBarComponent& bar, int index, const juce::String& text) override {
        int natural = juce::LookAndFeel_V4::getMenuBarItemWidth(bar, index, text);
        juce::MenuBarModel* model = bar.getModel();
        if (!model || bar.getWidth() <= 0) return natural;
        juce::StringArray names = model->getMenuBarNames();
        int total = 0;
        for (int i = 0; i < names.size(); ++i) total += juce::LookAndFeel_V4::getMenuBarItemWidth(bar, i, names[i]);
        if (total <= bar.getWidth() || names.isEmpty()) return natural;
        // The room around the titles goes first (each title is its text and a bar height of room).
        int room = bar.getHeight(), texts = total - room * names.size();
        if (texts < bar.getWidth()) return natural - room + (bar.getWidth() - texts) / names.size();
        return std::max(12, (int)((long long)natural * bar.getWidth() / total));
    }
};
BarLook& barLook() {
    static BarLook* look = new BarLook();   // lives as long as the toolkit
    return *look;
}
} // namespace

juce::LookAndFeel& bar_look() { return barLook(); }

// One window's view of the shared bar model: the titles that fit the window's width at a
// readable size, and when some do not, a last title "»" whose menu holds theirs, so every
// menu stays in reach however narrow the window.
class BarOverflow : public juce::MenuBarModel, private juce::MenuBarModel::Listener {
public:
    explicit BarOverflow(juce::MenuBarComponent& b) : bar(b) {}
    ~BarOverflow() override { setInner(nullptr); }
    void setInner(KelMenuModel* m) {
        if (inner == m) return;
        if (inner) inner->removeListener(this);
        inner = m;
        if (inner) inner->addListener(this);
        menuItemsChanged();
    }
    KelMenuModel* model() const { return inner; }

    juce::StringArray getMenuBarNames() override {
        juce::StringArray all = inner ? inner->getMenuBarNames() : juce::StringArray();
        int shown = fitting(all);
        if (shown == all.size()) return all;
        juce::StringArray names;
        for (int i = 0; i < shown; ++i) names.add(all[i]);
        names.add(juce::String(juce::CharPointer_UTF8(kMore)));
        return names;
    }
    juce::PopupMenu getMenuForIndex(int index, const juce::String& name) override {
        if (!inner) return {};
        juce::StringArray all = inner->getMenuBarNames();
        int shown = fitting(all);
        if (shown == all.size() || index < shown) return inner->getMenuForIndex(index, name);
        juce::PopupMenu rest;
        for (int i = shown; i < all.size(); ++i) rest.addSubMenu(all[i], inner->getMenuForIndex(i, all[i]));
        return rest;
    }
    void menuItemSelected(int id, int index) override {
        if (inner) inner->menuItemSelected(id, index);
    }
    void menuBarActivated(bool on) override {
        if (inner) inner->menuBarActivated(on);
    }
    void handleAsyncUpdate() override {
        KEL_UI_EVENT(Async);
        eventcontext_begin(EVENTCONTEXT_UI, 257, nullptr, nullptr);
        juce::MenuBarModel::handleAsyncUpdate();
        eventcontext_end();
    }
    // The width at which every title reads: each title's text with a little room.
    static int readable(juce::MenuBarComponent& bar, int index, const juce::String& text) {
        return barLook().juce::LookAndFeel_V4::getMenuBarItemWidth(bar, index, text) - bar.getHeight() + 4;
    }

private:
    static constexpr const char* kMore = "\u00bb";
    int fitting(const juce::StringArray& all) const {
        int width = bar.getWidth(), total = 0;
        for (int i = 0; i < all.size(); ++i) total += readable(bar, i, all[i]);
        if (width <= 0 || total <= width) return all.size();
        int room = width - readable(bar, all.size(), juce::CharPointer_UTF8(kMore)), used = 0, n = 0;
        for (; n < all.size() && used + readable(bar, n, all[n]) <= room; ++n) used += readable(bar, n, all[n]);
        return n;
    }
    void menuBarItemsChanged(juce::MenuBarModel*) override { menuItemsChanged(); }
    void menuCommandInvoked(juce::MenuBarModel*, const juce::ApplicationCommandTarget::InvocationInfo&) override {}

    juce::MenuBarComponent& bar;
    KelMenuModel* inner = nullptr;
};

MenuBarHost::MenuBarHost() : overflow(std::make_unique<BarOverflow>(menubar)) {
    install_toolkit();
    menubar.setLookAndFeel(&barLook());
    addAndMakeVisible(menubar);
    hosts().push_back(this);
    showModel(jm_getbar());
}

MenuBarHost::~MenuBarHost() {
    // A choice made in this bar never arrives once the bar is gone: menus refresh again.
    if (KelMenuModel* k = overflow->model(); k && k->choiceIsPending()) k->menuItemChosenAsynchronously(false);
    auto& h = hosts();
    h.erase(std::remove(h.begin(), h.end(), this), h.end());
    if (watched) watched->removeKeyListener(this);
    menubar.setModel(nullptr);
    overflow->setInner(nullptr);
    menubar.setLookAndFeel(nullptr);
}

void MenuBarHost::watchKeys(juce::Component* top) {
    if (watched) watched->removeKeyListener(this);
    watched = top;
    if (top) top->addKeyListener(this);
}

void MenuBarHost::resized() {
    KEL_UI_EVENT(Async);
    menubar.setBounds(getLocalBounds());
    overflow->menuItemsChanged();   // as many titles as the new width has room for
}

void MenuBarHost::showModel(t_jmmodel* model) {
    KelMenuModel* k = model ? peer(model) : nullptr;
    overflow->setInner(suppressed ? nullptr : k);
    menubar.setModel(suppressed || !k ? nullptr : overflow.get());
    setVisible(k != nullptr && !suppressed && g_bars_shown);
}

void show_bars(bool show) {
    if (show == g_bars_shown) return;
    g_bars_shown = show;
    for (MenuBarHost* h : hosts()) {
        h->showModel(jm_getbar());
        if (juce::Component* parent = h->getParentComponent()) parent->resized();
    }
}

bool MenuBarHost::keyPressed(const juce::KeyPress& key, juce::Component*) {
    KEL_UI_EVENT(Key);
    t_atom_long id = command_for_key(jm_getbar(), key, (kel_x11_modifiers() & KEL_X11_SUPER) != 0);
    if (!id) return false;
    interface_process(id, interface_gettopwindow());
    return true;
}

} // namespace kel::menus

KEL_API void jm_toolkit_install(void);
KEL_API void jm_toolkit_install(void) { kel::menus::install_toolkit(); }
