// The circular box menu and the inlet menu against a stand-in patcher view: the
// button's hit test and the item identifiers as tables, menus built from the model
// menus and the view's enumerations, previews while the pointer moves, and a scripted
// choice that reaches the view (or the application object) with its four atoms.
#if defined(JUCE_STANDALONE_APPLICATION)
#include "tests/ui/widgets/textfield_fixture.h"
#include "ui/widgets/menus/kel_circularmenu.h"
#include "ui/widgets/interaction/kel_popupmenu.h"

#include "data/linklist.h"
#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_post.h"
#include "ui/widgets/interface/kel_interface.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace keltest;
using namespace kelcircular;

namespace keltest {
// SetUp calls this before any menu is built.
void toolkit();
}

namespace {

// Casting by way of void (*)(void) lets handlers of differing signatures register as a method. It
// also switches off argument checking, so a handler's parameters must match exactly what the
// caller of its message passes.
#define M(fn) ((method)(void (*)(void))(fn))

// The patcher view's side: enumerations by name, previews, commands and "updatecommand".
struct MenuView {
    // The object header has to stay first, because the kernel treats a pointer to the struct as a
    // pointer to a t_object.
    t_object ob;
    // Its offset is handed to class_obexoffset_set in SetUp.
    void* obex;
    // Written through the "selectedboxes" attribute, which SetUp maps straight onto this field; a
    // test reads it to see which box the menu selected.
    t_object* selected;
};
// Registered once by the first SetUp and then shared by the later tests of the process.
t_class* s_menuview = nullptr;
std::vector<std::string> g_heard;
std::map<std::string, std::vector<std::string>> g_lists;   // enumeration message -> its symbols
// A command missing from the map gets 1, enabled; 0 disables it and -1 stands for no answer.
std::map<std::string, long> g_enable;                       // command -> answer to "updatecommand"
// SetUp doesn't clear this one; the test that installs the sink does.
std::vector<std::string> g_console;                         // the system console's lines
void console(const char* text) { g_console.push_back(text); }

// Renders atoms so that a whole message compares as one string: 2, Beta and two objects give "2
// 'Beta' obj obj". Objects shrink to "obj" or "null" because their addresses differ from run to
// run. Types not handled here, floats included, show as "?".
std::string atoms_text(long ac, t_atom* av) {
    std::string s;
    for (long i = 0; i < ac; ++i) {
        if (i) s += " ";
        if (av[i].a_type == A_LONG) s += std::to_string(av[i].a_w.w_long);
        else if (av[i].a_type == A_SYM) s += std::string("'") + av[i].a_w.w_sym->s_name + "'";
        else if (av[i].a_type == A_OBJ) s += av[i].a_w.w_obj ? "obj" : "null";
        else s += "?";
    }
    return s;
}

void* view_new(t_symbol*, long, t_atom*) { return object_alloc(s_menuview); }
// Catches the messages the class has no method of its own for, which is how a chosen command such
// as cmd_plain ends up in the log.
void* view_anything(MenuView*, t_symbol* s, long ac, t_atom* av) {
    g_heard.push_back(std::string(s->s_name) + " " + atoms_text(ac, av));
    return nullptr;
}
// One handler serves enumboxes, enumsub and enuminlets; the message name picks the list. Besides
// the item symbols it returns a parallel array of data symbols, so a test can tell which entry's
// data the menu used.
void* view_enumerate(MenuView*, t_symbol* name, t_object*, long* count, t_symbol*** syms, t_jsurface*** images,
                     void*** drawables, void** data, long* keep) {
    // A name no test has set gets an empty list here and so a count of 0.
    const std::vector<std::string>& list = g_lists[name->s_name];
    *count = (long)list.size();
    *syms = (t_symbol**)sysmem_newptrclear((long)(list.size() + 1) * (long)sizeof(t_symbol*));
    // One slot more than the list needs: an empty list still gets a real block, and the cleared
    // last slot stays null.
    auto** heads = (t_symbol**)sysmem_newptrclear((long)(list.size() + 1) * (long)sizeof(t_symbol*));
    for (size_t i = 0; i < list.size(); ++i) {
        (*syms)[i] = gensym(list[i].c_str());
        // The number is the position in the raw list, with separators and submenu markers counted,
        // so "head1" belongs to the second symbol.
        heads[i] = gensym(("head" + std::to_string(i)).c_str());
    }
    *images = nullptr;
    *drawables = nullptr;
    *data = heads;
    *keep = 0;
    return nullptr;
}
// The base arrives with the entry number and the enumerated flag already in its upper bits. The
// view may only fill the low 16 bits, here with 7.
void* view_fill(MenuView*, t_object*, t_atom_long base, Popup* popup) {
    popup->addItem((int)base | 7, "filled by the view", false, false);
    return nullptr;
}
// Logs a preview as "track cmd_enum Alpha 0". A null text means the preview ends and is logged as
// "(none)".
void* view_track(MenuView*, t_symbol* message, t_object*, const char* text, t_atom_long index, t_atom_long, t_atom_long,
                 juce::Component*) {
    g_heard.push_back(std::string("track ") + message->s_name + " " + (text ? text : "(none)") + " " +
                      std::to_string(index));
    return nullptr;
}
// The answer is an integer carried in the returned pointer, so 0 comes back as a null pointer and
// -1 as a pointer with all bits set.
void* view_updatecommand(MenuView*, t_symbol* name, t_atom_long*) {
    auto it = g_enable.find(name->s_name);
    return (void*)(t_atom_long)(it == g_enable.end() ? 1 : it->second);
}

// Does the same as view_anything but is registered under the name cmd_known. The view therefore
// has a real method for that command, unlike cmd_nobody, which only "anything" would catch.
void* view_known(MenuView* v, t_symbol* s, long ac, t_atom* av) { return view_anything(v, s, ac, av); }

// A box side over a box of the text-field fixture.
struct Side : CircularMenuBoxSide {
    t_object* box;
    // The same rectangle the tests pass to add_box; change one and the expected screen positions
    // no longer fit.
    juce::Rectangle<double> r{10, 20, 100, 22};
    double margin = 2;
    // Lets a test check that showing the menu ended a running edit.
    bool ended = false;
    explicit Side(t_object* b) : box(b) {}
    t_object* getBox() override { return box; }
    juce::Rectangle<double> getBoundsCanvasRelative() override { return r; }
    double getMargin() override { return margin; }
    juce::Point<double> eventToCanvas(const juce::MouseEvent& e) override { return e.position.toDouble(); }
    // The two axes get different offsets, so swapped coordinates or a skipped conversion show up
    // in the expected point: canvas 10, 31 becomes 1010, 2031.
    juce::Point<int> canvasToScreen(juce::Point<double> p) override { return {(int)p.x + 1000, (int)p.y + 2000}; }
    void endEdit() override { ended = true; }
};

// A scripted person: moves over items by text (each move a report), then chooses one.
struct Script {
    std::vector<std::string> hover;
    // Matched by text against the items shown. Without a match the presenter returns 0, as for a
    // menu closed without a choice.
    std::string choose;
    int calls = 0;
    juce::Point<int> at;
    bool above = false;
    // A copy, because the tests inspect the entries after the menu itself is gone.
    Popup seen;
};

class CircularMenu : public TextFieldTest {
protected:
    void SetUp() override {
        TextFieldTest::SetUp();
        toolkit();
        jmenu_init();
        // Class registration is global and outlasts a single test, hence the guard.
        if (!s_menuview) {
            s_menuview = class_new("kelwtest_menuview", M(view_new), nullptr, sizeof(MenuView), nullptr, A_GIMME, 0);
            class_obexoffset_set(s_menuview, offsetof(MenuView, obex));
            class_addmethod(s_menuview, M(view_anything), "anything", A_GIMME, 0);
            class_addmethod(s_menuview, M(view_enumerate), "enumboxes", A_CANT, 0);
            class_addmethod(s_menuview, M(view_enumerate), "enumsub", A_CANT, 0);
            class_addmethod(s_menuview, M(view_enumerate), "enuminlets", A_CANT, 0);
            class_addmethod(s_menuview, M(view_fill), "fillhere", A_CANT, 0);
            class_addmethod(s_menuview, M(view_track), "enumitemtrack", A_CANT, 0);
            class_addmethod(s_menuview, M(view_updatecommand), "updatecommand", A_CANT, 0);
            class_addmethod(s_menuview, M(view_known), "cmd_known", A_GIMME, 0);
            // A plain offset attribute without accessors: setting it stores the object directly in
            // MenuView::selected.
            class_addattr(s_menuview, attr_offset_new("selectedboxes", gensym("object"), 0, nullptr, nullptr,
                                                      (long)offsetof(MenuView, selected)));
            class_register(gensym("nobox"), s_menuview);
        }
        view = (MenuView*)object_new_typed(gensym("nobox"), gensym("kelwtest_menuview"), 0, nullptr);
        g_heard.clear();
        g_lists.clear();
        g_enable.clear();
        // Must be taken before the replacement below; TearDown puts it back, and one test uses it
        // to reach the default presenter.
        saved = presenter();
        // The lambda captures this fixture, so it must not stay installed once the test is over.
        presenter() = [this](const Popup& p, juce::Point<int> at, bool above, const TrackFn& track) {
            script.calls++;
            script.at = at;
            script.above = above;
            script.seen = p;
            // A text that isn't in the menu is still reported, with identifier 0.
            for (const std::string& h : script.hover) {
                const MenuEntry* e = find_text(p.items, h);
                track(juce::String(h), e ? e->id : 0, false, false, false, nullptr);
            }
            // Reporting no item is what lets a running preview end before the choice is made.
            track({}, 0, false, false, false, nullptr);   // between items
            const MenuEntry* chosen = find_text(p.items, script.choose);
            return chosen ? chosen->id : 0;
        };
    }
    // The presenter goes back first because the scripted one points into this fixture. The base
    // fixture, set up first, is torn down last.
    void TearDown() override {
        presenter() = saved;
        object_free(view);
        TextFieldTest::TearDown();
    }
    // Searches depth first and matches only choosable items: a header or submenu title with the
    // same text is passed over. The result points into the given vector and is valid only while
    // that lives.
    static const MenuEntry* find_text(const std::vector<MenuEntry>& items, const std::string& text) {
        for (const MenuEntry& e : items) {
            if (e.kind == MenuEntry::Item && e.text == juce::String(text)) return &e;
            if (e.kind == MenuEntry::Submenu)
                if (const MenuEntry* f = find_text(e.items, text)) return f;
        }
        return nullptr;
    }
    // Only the message, label, target, enumeration message and flags vary between tests. The
    // default target "owner" sends the choice to the view, while "kel" sends it to the application
    // object.
    t_jcommand* command(const char* message, const char* label, const char* enummsg, long flags,
                        const char* target = "owner") {
        return jcommand_new(gensym(message), gensym(label), gensym(target), nullptr, gensym(enummsg), gensym(""),
                            gensym(""), gensym(""), flags, 0, gensym(""), gensym(""), gensym(""), gensym(""),
                            gensym(""), gensym(""), 0, nullptr);
    }
    // A model menu as the interface definition makes it, from command names ("-" a separator).
    t_jmenu* menu(const char* id, std::vector<t_jcommand*> commands) {
        // The atoms carry command names, not pointers, so the commands must exist before the menu
        // is made; the argument list sees to that.
        std::vector<t_atom> names(commands.size());
        for (size_t i = 0; i < commands.size(); ++i) atom_setsym(&names[i], commands[i] ? commands[i]->message : gensym("-"));
        // Registered under its identifier, which is how PostCircularMenu finds it: most tests drop
        // the returned pointer and pass only the box side and the view.
        return jmenu_new(gensym(id), gensym(id), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                         (long)names.size(), names.data());
    }
    MenuView* view = nullptr;
    Script script;
    Presenter saved;
};

TEST(CircularMenuIds, ButtonHitTestAndIdentifiers) {
    const juce::Rectangle<double> box(10, 20, 100, 22);   // margin 2: x 12 to 18, y 24.2 to 37.8
    // Left and top edges belong to the button, right and bottom edges don't: x 12 hits and 18
    // misses, y 24.2 hits and 37.8 misses.
    struct Hit {
        double x, y;
        bool on;
    } hits[] = {{12, 30, true}, {17.9, 30, true}, {18, 30, false}, {11.9, 30, false},
                {14, 24.2, true}, {14, 24.1, false}, {14, 37.7, true}, {14, 37.8, false}};
    for (const Hit& h : hits) EXPECT_EQ(pointOverButton(box, 2, h.x, h.y), h.on) << h.x << "," << h.y;
    EXPECT_FALSE(pointOverButton({10, 20, 100, 7}, 0, 12, 23));   // 7 high: no button
    // A height of 8 is the smallest that still gets a button.
    EXPECT_TRUE(pointOverButton({10, 20, 100, 8}, 0, 12, 24));
    // The entry number sits from bit 16 up, the index in the low 16 bits, and 0x40000000 marks an
    // enumerated item. Entry 100 is 0x64, so plain it gives 0x640000 and with index 3 it gives
    // 0x40640003. Index 0xFFFF is the largest that fits without spilling into the entry.
    struct Id {
        int entry, index, plain, enumerated;
    } ids[] = {{1, 0, 0x10000, 0x40010000}, {100, 3, 0x640000, 0x40640003}, {500, 0xFFFF, 0x1F40000, 0x41F4FFFF}};
    for (const Id& i : ids) {
        EXPECT_EQ(plainItemId(i.entry), i.plain);
        EXPECT_EQ(enumItemId(i.entry, i.index), i.enumerated);
        // Entry 100 must come back from both forms, so the enumerated flag has to be masked out
        // before the shift result is used.
        EXPECT_EQ(entryIdOf(i.enumerated), i.entry);
        EXPECT_EQ(entryIdOf(i.plain), i.entry);
        EXPECT_EQ(indexOf(i.enumerated), i.index);
        EXPECT_TRUE(isEnumerated(i.enumerated));
        EXPECT_FALSE(isEnumerated(i.plain));
    }
}

// Follows one menu from the model to the logged command: what it contains, where it opens, which
// previews it sends and what the choice delivers.
TEST_F(CircularMenu, ABuiltMenuAndAScriptedEnumeratedChoice) {
    TextBox* b = add_box(10, 20, 100, 22);
    // In an enumeration "-" becomes a separator and a leading "!" a tick, but both symbols keep
    // their place in the index count.
    g_lists["enumboxes"] = {"Alpha", "-", "!Beta"};
    g_enable["cmd_off"] = 0;
    // Flag 0x200 turns a command into a section header, and the nullptr becomes a separator.
    menu("modifymenu", {command("cmd_plain", "Plain", "", 0), command("cmd_head", "Section", "", 0x200), nullptr,
                        command("cmd_off", "Disabled", "", 0), command("cmd_enum", "Boxes", "enumboxes", 0)});
    Side side((t_object*)b);
    // An enumerated item first, then a plain one, so the move from one to the other has to end the
    // preview.
    script.hover = {"Alpha", "Plain"};
    script.choose = "Beta";
    PostCircularMenu::show(&side, (t_object*)view);
    ASSERT_EQ(script.calls, 1);
    EXPECT_TRUE(side.ended);
    EXPECT_EQ(view->selected, (t_object*)b);
    // Height 22 puts the middle at canvas y 20 + 11 = 31; Side adds 1000 and 2000.
    EXPECT_EQ(script.at, juce::Point<int>(1010, 2031));   // the box's left edge at half its height
    EXPECT_FALSE(script.above);
    // Header with the box's class, the plain item, the command header, a separator, the disabled item, the enumeration.
    const std::vector<MenuEntry>& items = script.seen.items;
    // Later checks index into the list, so a wrong size must stop the test here.
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0].kind, MenuEntry::Header);
    EXPECT_EQ(items[0].text, "kelwtest_textbox");
    EXPECT_EQ(items[1].text, "Plain");
    EXPECT_FALSE(isEnumerated(items[1].id));
    EXPECT_EQ(items[2].kind, MenuEntry::Header);
    EXPECT_EQ(items[2].text, "Section");
    EXPECT_EQ(items[3].kind, MenuEntry::Separator);
    EXPECT_TRUE(items[4].disabled);
    EXPECT_EQ(items[5].text, "Alpha");
    EXPECT_EQ(items[6].kind, MenuEntry::Separator);
    EXPECT_EQ(items[7].text, "Beta");   // "!" ticks and is removed
    EXPECT_TRUE(items[7].checked);
    // Alpha is 0, the separator takes 1, Beta is 2.
    EXPECT_EQ(indexOf(items[7].id), 2);
    // The preview follows enumerated items only and ends when the pointer leaves them.
    const std::vector<std::string> want = {"track cmd_enum Alpha 0", "track cmd_enum (none) 0",
                                           "cmd_enum 2 'Beta' obj obj"};
    // Leaving Alpha for Plain logs the "(none)" line. The presenter's final report of no item adds
    // nothing, since no preview is running by then. The command then carries index, text, box and
    // data symbol.
    EXPECT_EQ(g_heard, want);
}

// A plain item has no index and no data symbol, so its atoms are 0, the label, the box and null.
TEST_F(CircularMenu, PlainChoicesGoToTheViewOrTheApplication) {
    TextBox* b = add_box(10, 20, 100, 22);
    menu("modifymenu", {command("cmd_plain", "Plain", "", 0), command("cmd_app", "To the application", "", 0, "kel")});
    Side side((t_object*)b);
    script.choose = "Plain";
    PostCircularMenu::show(&side, (t_object*)view);
    EXPECT_EQ(g_heard, std::vector<std::string>{"cmd_plain 0 'Plain' obj null"});
    g_heard.clear();
    MenuView* app = (MenuView*)object_new_typed(gensym("nobox"), gensym("kelwtest_menuview"), 0, nullptr);
    // The symbol is global to the process, so its former binding is kept and put back right after
    // the choice.
    t_object* before = (t_object*)gensym("kel")->s_thing;
    gensym("kel")->s_thing = (t_object*)app;
    script.choose = "To the application";
    PostCircularMenu::show(&side, (t_object*)view);
    gensym("kel")->s_thing = before;
    EXPECT_EQ(g_heard, std::vector<std::string>{"cmd_app 0 'To the application' obj null"});
    object_free(app);
}

// Covers nested submenus, the automatic entry numbers and entries the view adds itself.
TEST_F(CircularMenu, SubmenusNumberingAndViewFilledEntries) {
    TextBox* b = add_box(10, 20, 100, 22);
    // Raw positions: One 0, push 1, Inner 2, pop 3, then a push and pop with nothing between them.
    g_lists["enumsub"] = {"One", "##pushsubmenu##", "Inner", "##popsubmenu##", "##pushsubmenu##", "##popsubmenu##"};
    // Flag 8 puts the enumeration into a submenu titled with the command's label; flag 0x2000
    // hands the popup to the view to fill.
    menu("modifymenu", {command("cmd_sub", "Sub", "enumsub", 8), command("cmd_fill", "Filled", "fillhere", 0x2000)});
    Side side((t_object*)b);
    script.choose = "Inner";
    PostCircularMenu::show(&side, (t_object*)view);
    const std::vector<MenuEntry>& items = script.seen.items;
    ASSERT_EQ(items.size(), 3u);   // header, the submenu "Sub", the view's own item
    ASSERT_EQ(items[1].kind, MenuEntry::Submenu);
    EXPECT_EQ(items[1].text, "Sub");
    ASSERT_EQ(items[1].items.size(), 2u);   // "One" and the nested submenu; the empty one is left out
    EXPECT_EQ(items[1].items[1].kind, MenuEntry::Submenu);
    // The push marker stands at raw position 1, so the nested submenu takes its title from the
    // data symbol "head1".
    EXPECT_EQ(items[1].items[1].text, "head1");   // the data symbol at the push
    // Entries with flag 8 or 0x2000 and no id are numbered from 100.
    EXPECT_EQ(entryIdOf(items[1].items[0].id), 100);
    EXPECT_EQ(items[2].text, "filled by the view");
    // The second command gets entry 101, and the 7 in the low bits is what view_fill put there.
    EXPECT_EQ(items[2].id, (101 << 16) | 0x40000000 | 7);
    // Inner keeps index 2 because the push marker before it counts.
    EXPECT_EQ(g_heard, std::vector<std::string>{"cmd_sub 2 'Inner' obj obj"});
}

// Separators, headers and an empty enumeration offer nothing to choose, so the presenter must not
// be called at all.
TEST_F(CircularMenu, AMenuWithNothingInItShowsNothing) {
    TextBox* b = add_box(10, 20, 100, 22);
    g_lists["enumboxes"] = {};
    menu("modifymenu", {nullptr, command("cmd_hdr", "Only a header", "", 0x200),
                        command("cmd_enum", "Boxes", "enumboxes", 0)});
    Side side((t_object*)b);
    PostCircularMenu::show(&side, (t_object*)view);
    EXPECT_EQ(script.calls, 0);
    EXPECT_TRUE(g_heard.empty());
}

// A menu item that lost its command is reported and skipped, and a choice with an unknown
// identifier is reported and sends nothing.
TEST_F(CircularMenu, ItemsWithoutCommandsAndUnknownChoicesAreReported) {
    TextBox* b = add_box(10, 20, 100, 22);
    t_jmenu* m = menu("modifymenu", {command("cmd_plain", "Plain", "", 0), command("cmd_gone", "Gone", "", 0)});
    ((t_jmenuitem*)linklist_getindex(m->items, 1))->command = nullptr;
    Side side((t_object*)b);
    // Earlier tests may have left lines here, as SetUp doesn't clear them.
    g_console.clear();
    // The former sink is restored before the checks below, so their own output isn't collected.
    t_syslog_sink before = kel_set_syslog_sink(console);
    script.choose = "Plain";
    PostCircularMenu::show(&side, (t_object*)view);
    // Building a second menu directly goes over the broken item again, which accounts for the
    // second copy of the first console line.
    PostCircularMenu pm(&side, (t_object*)view);
    bool built = pm.build();
    // 0x3FFF0000 has no enumerated flag and holds entry 0x3FFF, 16383, which this menu doesn't
    // have; the whole identifier is 1073676288 in decimal.
    pm.popupAction(0x3FFF0000, false);
    kel_set_syslog_sink(before);
    EXPECT_TRUE(built);
    EXPECT_EQ(g_heard, std::vector<std::string>{"cmd_plain 0 'Plain' obj null"});   // the rest still works
    // Index 1 is the position of the broken item in the model menu, counted from zero.
    const std::vector<std::string> want = {"item without a command index 1\n", "item without a command index 1\n",
                                           "no menu item found 16383 1073676288\n"};
    EXPECT_EQ(g_console, want);
}

// In the inlet menu each enumerating command shows its label as a header over its own items, and
// there is no header with the box's class.
TEST_F(CircularMenu, TheInletMenuNumbersItsEntriesFrom500AndOpensAboveTheBox) {
    TextBox* b = add_box(10, 20, 100, 22);
    g_lists["enuminlets"] = {"left", "!right"};
    g_lists["enumboxes"] = {"other"};
    menu("boxinletmenu", {command("cmd_inlets", "Inlets", "enuminlets", 0), command("cmd_more", "More", "enumboxes", 0)});
    Side side((t_object*)b);
    script.choose = "other";
    PostCircularMenu::showInletMenu(&side, (t_object*)view, 0, 0);
    ASSERT_EQ(script.calls, 1);
    EXPECT_TRUE(script.above);
    const std::vector<MenuEntry>& items = script.seen.items;
    // Two headers, two inlets and one box.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].kind, MenuEntry::Header);
    EXPECT_EQ(items[0].text, "Inlets");
    EXPECT_EQ(items[1].id, enumItemId(500, 0));
    EXPECT_TRUE(items[2].checked);
    EXPECT_EQ(items[3].text, "More");
    // The second command takes the next entry, 501, and its index starts again at 0.
    EXPECT_EQ(items[4].id, enumItemId(501, 0));
    EXPECT_EQ(g_heard, std::vector<std::string>{"cmd_more 0 'other' obj obj"});
}

TEST_F(CircularMenu, TheButtonPaintsItsCircleAndTriangle) {
    // Pure blue and white, so the pixel checks can compare exactly.
    t_jrgba fill{0, 0, 1, 1}, outline{1, 1, 1, 1};
    for (auto [name, c] : {std::pair<const char*, t_jrgba*>{"patcher_circle_fill", &fill},
                           std::pair<const char*, t_jrgba*>{"patcher_circle_outline", &outline}}) {
        // Another test may have registered the colour already. It is created only when absent, and
        // the call below then sets the value in both cases.
        if (!jcolor_lookup(gensym(name))) jcolor_new(gensym(name), c, c, 0, name, "Patcher");
        jcolor_setcolor(gensym(name), c, c);
    }
    for (bool state : {false, true}) {
        // Cleared to transparent, so the corner pixel can show that nothing is painted outside the
        // circle.
        juce::Image img(juce::Image::ARGB, 24, 24, true);
        {
            // The inner scope ends the drawing context before the pixels are read.
            juce::Graphics g(img);
            PostCircularMenu::paintLogoCircle(g, 2, 20, state, false);
        }
        EXPECT_EQ(img.getPixelAt(12, 4), juce::Colours::blue) << state;   // the circle above the triangle
        juce::Colour tri = img.getPixelAt(11, 12);                          // inside the triangle
        // Only the triangle depends on the state; the circle's blue is checked for both.
        if (state)
            EXPECT_LT(tri.getBrightness(), 0.7f);   // darkened
        else
            EXPECT_EQ(tri, juce::Colours::white);
        EXPECT_EQ(img.getPixelAt(0, 0).getAlpha(), 0);
    }
}

// The answer to "updatecommand" decides first: 0 disables, 1 enables. Only at -1 does it matter
// whether the view has a method for the message, which keeps Known enabled and disables Nobody.
TEST_F(CircularMenu, ACommandNobodyAnswersIsShownDisabled) {
    TextBox* b = add_box(10, 20, 100, 22);
    g_enable["cmd_nobody"] = -1;   // no enabler answer, and the view has no such message
    g_enable["cmd_known"] = -1;    // no enabler answer, but the view answers the message
    g_enable["cmd_off"] = 0;
    menu("modifymenu", {command("cmd_nobody", "Nobody", "", 0), command("cmd_known", "Known", "", 0),
                        command("cmd_off", "Off", "", 0), command("cmd_on", "On", "", 0)});
    Side side((t_object*)b);
    PostCircularMenu::show(&side, (t_object*)view);
    const std::vector<MenuEntry>& items = script.seen.items;
    ASSERT_EQ(items.size(), 5u);
    struct Want {
        const char* text;
        bool disabled;
    } want[] = {{"Nobody", true}, {"Known", false}, {"Off", true}, {"On", false}};
    // The offset of one skips the header with the box's class.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i + 1].text, want[i].text);
        EXPECT_EQ(items[i + 1].disabled, want[i].disabled) << want[i].text;
    }
}

// The presenter shows the menu as one of the drawing layer's pop-up menus, centred at the
// box's left edge, and the person's choice comes back as the item's identifier.
struct Shown {
    static inline int calls = 0;
    static inline std::vector<std::string> texts;
    static inline std::vector<bool> enabled;
    static inline juce::Rectangle<int> target;
    static inline juce::Colour header;
    // Keeps its value between calls and changes only when a menu contains an item called Known.
    static inline int choose = 0;
    // Installed as a plain function pointer, which can't carry an object; that is why the results
    // are static members. It records the menu and returns the identifier a person would have
    // chosen.
    static int answer(juce::PopupMenu& menu, const juce::PopupMenu::Options& options) {
        calls++;
        texts.clear();
        enabled.clear();
        // The true makes the iterator go into submenus as well.
        for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();) {
            const juce::PopupMenu::Item& item = it.getItem();
            // Headers get a "# " prefix to tell them from items. A separator has no text and
            // appears as an empty string.
            texts.push_back((item.isSectionHeader ? "# " : "") + item.text.toStdString());
            enabled.push_back(item.isEnabled);
            if (item.text == "Known") choose = item.itemID;
        }
        target = options.getTargetScreenArea();
        // The cast is valid only because the presenter builds its menus as t_jpopupmenu; a plain
        // juce::PopupMenu has no look member.
        header = static_cast<t_jpopupmenu&>(menu).look->findColour(juce::PopupMenu::headerTextColourId);
        return choose;
    }
};

TEST_F(CircularMenu, TheDefaultPresenterShowsTheDrawingLayersPopupMenu) {
    // Undoes the scripted presenter from SetUp, so the script plays no part in this test.
    presenter() = saved;
    TextBox* b = add_box(10, 20, 100, 22);
    // Without an answer the item stays enabled because the view has a cmd_known method.
    g_enable["cmd_known"] = -1;
    g_enable["cmd_off"] = 0;
    menu("modifymenu", {command("cmd_known", "Known", "", 0), nullptr, command("cmd_off", "Off", "", 0)});
    t_jrgba background{0.2, 0.2, 0.21, 1}, light{0.9, 0.5, 0.1, 1};
    for (auto [name, c] : {std::pair<const char*, t_jrgba*>{"menu_background", &background},
                           std::pair<const char*, t_jrgba*>{"patcher_circle_fill", &light}}) {
        if (!jcolor_lookup(gensym(name))) jcolor_new(gensym(name), c, c, 0, name, "Patcher");
        jcolor_setcolor(gensym(name), c, c);
    }
    Side side((t_object*)b);
    kel_popupmenu_setanswer(Shown::answer);
    Shown::calls = 0;
    PostCircularMenu::show(&side, (t_object*)view);
    ASSERT_EQ(Shown::calls, 1);
    const std::vector<std::string> texts = {"# kelwtest_textbox", "Known", "", "Off"};
    EXPECT_EQ(Shown::texts, texts);
    // The separator counts as enabled; only Off is disabled.
    EXPECT_EQ(Shown::enabled, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(Shown::target.getX(), 1010);   // the box's left edge, centred on its middle
    // Centred on y 2031, the target area has to start above it.
    EXPECT_LT(Shown::target.getY(), 2031);
    EXPECT_EQ(Shown::header, juce::Colour::fromFloatRGBA(0.9f, 0.5f, 0.1f, 1.0f));
    EXPECT_EQ(g_heard, std::vector<std::string>{"cmd_known 0 'Known' obj null"});
    // A header colour as dark as the menu's background would hide the header: the menu keeps its own.
    jcolor_setcolor(gensym("patcher_circle_fill"), &background, &background);
    // Both colours are now equal. The answer function records the header colour again, so the last
    // check sees this second menu.
    PostCircularMenu::show(&side, (t_object*)view);
    // Removed before the last check, so later tests don't get the scripted answer.
    kel_popupmenu_setanswer(nullptr);
    EXPECT_NE(Shown::header, juce::Colour::fromFloatRGBA(0.2f, 0.2f, 0.21f, 1.0f));
}

} // namespace
#endif
