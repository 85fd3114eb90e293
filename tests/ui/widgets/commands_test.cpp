// Commands: delivery to a recording receiver, ids, enabling, state and the
// attributes that tick matching items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/interface/kel_interface.h"

using namespace keltest;

namespace {

// Builds commands and menus through the interface API, runs items as a menu choice would, and
// compares what the receivers recorded with the exact text expected. Receivers are found through
// the object bound to a symbol, through a window passed in, or through that window's associated
// object. Commands are looked up by their message name in tables that outlast a single test, so
// the tests use names of their own, and a new test needs fresh ones too. The later tests push
// state, text, ids and attributes to a command by name and check the items made from it. Global
// hooks are installed by the tests that count refreshes or clues and removed before those tests
// end.
t_jmenu* new_menu(t_symbol* id, t_symbol* label) {
    return jmenu_new(id, label, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr);
}

// The optional strings follow the order in which tests need them, not that of jcommand_new, which
// takes the enumeration message before the inverse message and label. The enumeration target is
// "kel" only when enummsg has a first character and null otherwise, so enummsg itself must not be
// a null pointer.
t_jcommand* make(const std::string& name, const char* target, t_atom_long flags, const char* label = "Label",
                 const char* invmsg = "", const char* invlabel = "", const char* enummsg = "") {
    return jcommand_new(gensym(name.c_str()), gensym(label), gensym(target), *enummsg ? gensym("kel") : nullptr,
                        gensym(enummsg), gensym(invmsg), gensym(invlabel), gensym(""), flags, 0, nullptr, nullptr,
                        nullptr, nullptr, gensym(""), gensym(""), 0, nullptr);
}

// A receiver bound to a name for the length of a test, and one bound to "kel".
struct Bound {
    // The order of these three members matters: previous is initialised from name->s_thing, so
    // name has to be declared, and thereby initialised, before it.
    Recorder* r;
    t_symbol* name;
    void* previous;
    // The answer is what the recorder returns when asked whether a command is enabled; with the
    // default of -1 an item is left as it was.
    Bound(const char* n, long answer = -1) : r(recorder_new(answer)), name(gensym(n)), previous(name->s_thing) {
        name->s_thing = r;
    }
    // The old binding goes back before the recorder is freed, so the symbol does not point to a
    // freed object. Two of these in one scope are undone in reverse order, which also restores a
    // name bound twice.
    ~Bound() {
        name->s_thing = previous;
        recorder_free(r);
    }
    // Refers to the recorder's own list, so it is valid only while this object lives; later
    // messages appear in it without asking again.
    std::vector<std::string>& got() { return *r->messages; }
};

// Flag 1 makes a command an option: it sends the opposite of the item's check mark instead of the
// item's id. Flags 3 combine that with flag 2, which keeps "kel" from being told.
TEST(Commands, OptionCommandSendsInverseMarkThenOptionsDirty) {
    Bound target("cmdtest_target1"), app("kel");
    t_jmenu* m = new_menu(gensym("cmdtest_m1"), gensym("M"));
    t_jcommand* c = make("cmd_opt", "cmdtest_target1", 1);
    t_jcommand* quiet = make("cmd_optquiet", "cmdtest_target1", 3);
    t_jmenuitem* it = jmenu_add(m, c);
    t_jmenuitem* qit = jmenu_add(m, quiet);

    // The mark is set by hand before each run, so the value sent can be traced: checked 1 sends
    // "cmd_opt 0", checked 0 sends "cmd_opt 1".
    it->checked = 1;
    EXPECT_EQ(jmenuitem_process(c, it, it->id, nullptr), 0);
    it->checked = 0;
    EXPECT_EQ(jmenuitem_process(c, it, it->id, nullptr), 0);
    EXPECT_EQ(target.got(), (std::vector<std::string>{"cmd_opt 0", "cmd_opt 1"}));
    EXPECT_EQ(app.got(), (std::vector<std::string>{"optionsdirty", "optionsdirty"}));

    // This item's mark was not touched since it was added, so it is still 0 and the value sent is
    // 1.
    EXPECT_EQ(jmenuitem_process(quiet, qit, qit->id, nullptr), 0);
    EXPECT_EQ(target.got().back(), "cmd_optquiet 1");
    EXPECT_EQ(app.got().size(), 2u);   // flag 2: no "optionsdirty"

    // The call still returns 0, so only the count tells that nothing went out: two messages from
    // cmd_opt and one from cmd_optquiet make three.
    EXPECT_EQ(jmenuitem_process(c, nullptr, 0, nullptr), 0);   // without an item nothing is sent
    EXPECT_EQ(target.got().size(), 3u);
}

// The selector depends on the text the item shows at the moment it is run: the inverse label picks
// the inverse message, and other text picks the normal one.
TEST(Commands, InvertedTextChoosesTheAlternativeSelector) {
    Bound target("cmdtest_target2");
    t_jmenu* m = new_menu(gensym("cmdtest_m2"), gensym("M"));
    t_jcommand* c = make("cmd_show", "cmdtest_target2", 0, "Show Grid", "cmd_hide", "Hide Grid");
    t_jmenuitem* it = jmenu_add(m, c);
    // With flags 0 the argument is the item's id, which depends on how many ids were handed out
    // earlier, so the expected strings are built from it.
    std::string id = std::to_string(it->id);

    jmenuitem_process(c, it, it->id, nullptr);
    // Inverting works by command name and rewrites the text of the command's items, which is what
    // the next run then reads.
    EXPECT_EQ(jmenu_command_invert(gensym("cmd_show"), 1), 0);
    EXPECT_EQ(it->text, gensym("Hide Grid"));
    jmenuitem_process(c, it, it->id, nullptr);
    jmenu_command_invert(gensym("cmd_show"), 0);
    jmenuitem_process(c, it, it->id, nullptr);
    // The trailing space makes the text differ from both labels, so the run falls back to
    // "cmd_show".
    it->text = gensym("Hide Grid ");   // only the exact text counts
    jmenuitem_process(c, it, it->id, nullptr);
    EXPECT_EQ(target.got(), (std::vector<std::string>{"cmd_show " + id, "cmd_hide " + id, "cmd_show " + id,
                                                      "cmd_show " + id}));
    EXPECT_EQ(jmenu_command_invert(gensym("cmd_nosuch"), 1), -1);
}

TEST(Commands, ReceiversByTarget) {
    Bound bound("cmdtest_target3");
    Recorder* window = recorder_new();
    Recorder* owner = recorder_new();
    // The "owner" target is reached from the window through this link, while the "window" target
    // is the passed object itself.
    window->assoc = &owner->ob;
    t_jcommand* toWindow = make("cmd_towindow", "window", 0);
    t_jcommand* toOwner = make("cmd_toowner", "owner", 0);
    t_jcommand* enumerating = make("cmd_enum", "cmdtest_target3", 0, "Recent", "", "", "listrecent");
    t_jcommand* nobody = make("cmd_nobody", "cmdtest_nobody_bound", 0);

    EXPECT_EQ(jmenuitem_process(toWindow, nullptr, 7, &window->ob), 0);
    EXPECT_EQ(jmenuitem_process(toOwner, nullptr, 8, &window->ob), 0);
    // Without a window there is no owner to find, and the failure is reported as -1.
    EXPECT_EQ(jmenuitem_process(toOwner, nullptr, 8, nullptr), -1);
    // The target is a plain name with no object bound to it. The window passed along does not
    // stand in for it, so this fails as well.
    EXPECT_EQ(jmenuitem_process(nobody, nullptr, 9, &window->ob), -1);
    EXPECT_EQ(jmenuitem_process(enumerating, nullptr, 10, nullptr), 0);
    // The enumeration argument is read at each run. Once set, it appears between the id and the
    // final 0: "11 extra 0" where the run before gave "10 0".
    enumerating->enumarg = gensym("extra");
    EXPECT_EQ(jmenuitem_process(enumerating, nullptr, 11, nullptr), 0);

    EXPECT_EQ(*window->messages, (std::vector<std::string>{"cmd_towindow 7"}));
    EXPECT_EQ(*owner->messages, (std::vector<std::string>{"cmd_toowner 8"}));
    EXPECT_EQ(bound.got(), (std::vector<std::string>{"cmd_enum  10 0", "cmd_enum  11 extra 0"}));
    // The window handed to the runs above must not remain as the target window once they have
    // returned.
    EXPECT_EQ(jmenu_gettargetwind(), nullptr);
    recorder_free(window);
    recorder_free(owner);
}

TEST(Commands, ProcessByIdOpensAUserInterfaceContext) {
    Bound target("cmdtest_target4");
    t_jmenu* m = new_menu(gensym("cmdtest_m4"), gensym("M"));
    t_jmenuitem* it = jmenu_add(m, make("cmd_byid", "cmdtest_target4", 0));
    // Kept to compare afterwards: the run opens a context for its own duration, and the one
    // current before it has to be current again.
    t_eventcontext* before = eventcontext_get();
    EXPECT_EQ(jmenu_process(it->id, nullptr), 0);
    EXPECT_EQ(eventcontext_get(), before);   // closed again
    // No item has this id, so the run fails, and the next check shows that the receiver got only
    // the first message.
    EXPECT_EQ(jmenu_process(0x7ffffff0, nullptr), -1);
    ASSERT_EQ(target.got().size(), 1u);
    // The recorder notes one number for the context in force when the message arrived: the
    // context's kind times 1000, plus a second number, here 256.
    EXPECT_EQ((*target.r->contexts)[0], EVENTCONTEXT_UI * 1000 + 256);
}

TEST(Commands, FirstIdIsAfterTheCounterBase) {
    // The threadsafe style starts the test program again for the child, so the id counter begins
    // at its base. The fast style only forks, and the child would inherit a counter already
    // advanced by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process, so no id was handed out before.
    EXPECT_EXIT(
        {
            t_jmenu* m = new_menu(gensym("cmdtest_fresh"), gensym("M"));
            t_jmenuitem* it = jmenu_add(m, make("cmd_fresh", "kel", 0));
            std::exit(it && it->id == 0x1101 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Certain command names have an id of their own, so two items of "paste" carry the same number. A
// lookup by that id can give only one item, and it is the one added last.
TEST(Commands, StandardIdsAreSharedAndTheLaterItemAnswers) {
    t_jcommand* paste = make("paste", "kel", 0, "Paste");
    t_jmenu* a = new_menu(gensym("cmdtest_edit_a"), gensym("A"));
    t_jmenu* b = new_menu(gensym("cmdtest_edit_b"), gensym("B"));
    t_jmenuitem* ia = jmenu_add(a, paste);
    t_jmenuitem* ib = jmenu_add(b, paste);
    EXPECT_EQ(ia->id, 4101);
    EXPECT_EQ(ib->id, 4101);
    EXPECT_EQ(jmenuitem_fromid(4101), ib);
    EXPECT_EQ(jcommand_fromid(4101), paste);
    // A standard name gets its fixed id, while another name takes the next value of the counter at
    // each call. Asking twice for the same plain name therefore gives x and then x + 1.
    EXPECT_EQ(jmenu_id_new(gensym("undo")), 4104);
    t_atom_long x = jmenu_id_new(gensym("cmdtest_plain"));
    EXPECT_EQ(jmenu_id_new(gensym("cmdtest_plain")), x + 1);
    // Pushed state reaches both items.
    EXPECT_EQ(jmenu_command_enable(gensym("paste"), 0), 0);
    // The two flags add up to 0 only if both items were disabled, although the id lookup finds
    // just the second.
    EXPECT_EQ(ia->enabled + ib->enabled, 0);
}

// A fixed id belongs to the first command that takes it, and a later request by another command
// must not move it.
TEST(Commands, FixedIdsOnlyWhenFree) {
    make("cmdtest_fixed", "kel", 0);
    EXPECT_EQ(jmenu_command_setid(gensym("cmdtest_fixed"), 0x74657374), 0);
    EXPECT_EQ(jcommand_fromid(0x74657374), jcommand_lookup(gensym("cmdtest_fixed")));
    make("cmdtest_fixed2", "kel", 0);
    // The id is already held, so the lookup below must still lead to the first command.
    jmenu_command_setid(gensym("cmdtest_fixed2"), 0x74657374);
    EXPECT_EQ(jcommand_fromid(0x74657374), jcommand_lookup(gensym("cmdtest_fixed")));
    EXPECT_EQ(jmenu_command_setid(gensym("cmdtest_nosuch"), 5), -1);
}

// A command made again, as when the interface is read once more, takes over the fixed id
// of the one it retired.
TEST(Commands, ACommandMadeAgainTakesOverTheFixedIdOfTheOneItRetired) {
    make("cmdtest_again", "kel", 0);
    ASSERT_EQ(jmenu_command_setid(gensym("cmdtest_again"), 0x61676e31), 0);
    t_jcommand* first = jcommand_lookup(gensym("cmdtest_again"));
    // Making a command under a name already in use retires the earlier one, and lookups by that
    // name give the new one from here on.
    make("cmdtest_again", "kel", 0);
    t_jcommand* second = jcommand_lookup(gensym("cmdtest_again"));
    ASSERT_NE(second, first);
    // If the retired command still counted as holder of the id, this request would meet a taken
    // id, as in the test before, and the new command would go without it.
    EXPECT_EQ(jmenu_command_setid(gensym("cmdtest_again"), 0x61676e31), 0);
    EXPECT_EQ(second->id, 0x61676e31);
    EXPECT_EQ(jcommand_fromid(0x61676e31), second);
}

// The refresh hook is a plain function without a context argument, so its count has to live in a
// global.
long g_refreshes = 0;
void count_refresh() { ++g_refreshes; }

// Setting a state does two separate things: it stores the state, calling the refresh hook when the
// value differs, and it writes the check mark to the items even when the value is the same.
TEST(Commands, SetStateRefreshesOnlyOnChangeButAlwaysTicks) {
    jmenu_setrefreshhook(count_refresh);
    t_jmenu* m = new_menu(gensym("cmdtest_m5"), gensym("M"));
    make("cmd_state", "kel", 0);
    t_jmenuitem* it = jmenu_add(m, jcommand_lookup(gensym("cmd_state")));
    // Reset after the menu is built, so refreshes caused by the set-up are not counted.
    g_refreshes = 0;
    EXPECT_EQ(jmenu_command_setstate(gensym("cmd_state"), 1), 0);
    EXPECT_EQ(g_refreshes, 1);
    // The mark is cleared behind the command's back while its stored state stays 1. Setting 1
    // again brings the mark back, with the refresh count still at 1.
    it->checked = 0;
    EXPECT_EQ(jmenu_command_setstate(gensym("cmd_state"), 1), 0);
    EXPECT_EQ(g_refreshes, 1);
    EXPECT_EQ(it->checked, 1);
    // 7 is no state used here, so it shows whether the call wrote to the variable: it becomes 1
    // for a known command and stays 7 for an unknown one.
    t_atom_long state = 7;
    EXPECT_EQ(jmenu_command_getstate(gensym("cmd_state"), &state), 0);
    EXPECT_EQ(state, 1);
    state = 7;
    EXPECT_EQ(jmenu_command_getstate(gensym("cmd_nosuch"), &state), -1);
    EXPECT_EQ(state, 7);
    // While updates are inhibited a state change is refused with -1 and the items keep their
    // marks. The inhibition is global, so it has to be lifted again.
    jmenu_inhibitupdates(1);
    EXPECT_EQ(jmenu_command_setstate(gensym("cmd_state"), 0), -1);
    jmenu_inhibitupdates(0);
    EXPECT_EQ(it->checked, 1);
    EXPECT_EQ(jmenu_command_setstate(gensym("cmd_nosuch"), 1), -1);
    jmenu_setrefreshhook(nullptr);
}

// Pushed changes go by command name, whereas jmenu_updatecommand works on one item: it drops the
// overriding text and asks the receiver whether the item is enabled.
TEST(Commands, EnableTextAndRefreshFromTheReceiver) {
    Bound target("cmdtest_target6", 0);
    t_jmenu* m = new_menu(gensym("cmdtest_m6"), gensym("M"));
    t_jcommand* c = make("cmd_en", "cmdtest_target6", 0, "Original");
    t_jcommand* ownerc = make("cmd_en_owner", "owner", 0);
    t_jmenuitem* it = jmenu_add(m, c);
    t_jmenuitem* oit = jmenu_add(m, ownerc);

    EXPECT_EQ(jmenu_command_settext(gensym("cmd_en"), gensym("Changed")), 0);
    EXPECT_EQ(it->text, gensym("Changed"));
    EXPECT_EQ(jmenu_command_settext(gensym("cmd_nosuch"), gensym("x")), -1);
    EXPECT_EQ(jmenu_command_enable(gensym("cmd_nosuch"), 0), -1);

    jmenu_updatecommand(it, nullptr);   // text restored, receiver answers 0
    EXPECT_EQ(it->text, gensym("Original"));
    EXPECT_EQ(it->textoverridden, 0);
    EXPECT_EQ(it->enabled, 0);
    // The same receiver now answers 1, which shows that the answer is asked for at each update and
    // not remembered.
    target.r->answer = 1;
    jmenu_updatecommand(it, nullptr);
    EXPECT_EQ(it->enabled, 1);
    target.r->answer = -1;
    // The last update left the item enabled, so it is disabled by hand to tell an answer of -1
    // apart from an answer of 1.
    it->enabled = 0;
    jmenu_updatecommand(it, nullptr);
    EXPECT_EQ(it->enabled, 0);   // -1 leaves the item

    // No associated object is set on this recorder, and it answers for the "owner" target itself.
    Recorder* owner = recorder_new(0);
    EXPECT_EQ(jcommand_getenable(ownerc, &owner->ob), 0);
    EXPECT_EQ(jcommand_getenable(ownerc, nullptr), -1);
    jmenu_updatecommand(oit, &owner->ob);
    EXPECT_EQ(oit->enabled, 0);
    EXPECT_EQ(owner->messages->back(), "updatecommand cmd_en_owner");

    // Only commands aimed at "owner" are switched on; the other item, whose target is a bound
    // name, stays at 0.
    jmenu_command_enableall_fortarget(gensym("owner"), 1);
    EXPECT_EQ(oit->enabled, 1);
    EXPECT_EQ(it->enabled, 0);
    recorder_free(owner);
}

// A submenu's item has no command of its own to ask. If the menu names an enabler, that command's
// receiver decides; otherwise the item stays enabled and the update goes down to the items inside.
TEST(Commands, SubmenuItemsFollowTheirEnabler) {
    t_jcommand* en = make("cmd_subenabler", "owner", 0);
    t_jmenu* sub = new_menu(gensym("cmdtest_sub"), gensym("Sub"));
    // The enabler is given as the command's message symbol, not as a pointer to the command.
    sub->enabler = en->message;
    t_jmenu* inner = new_menu(gensym("cmdtest_inner"), gensym("Inner"));
    t_jmenuitem* innercmd = jmenu_add(inner, make("cmd_inner", "owner", 0));
    t_jmenu* top = new_menu(gensym("cmdtest_top"), gensym("Top"));
    t_jmenuitem* separator = jmenu_addseparator(top);
    t_jmenuitem* subitem = jmenu_addsubmenu(top, sub, nullptr);
    t_jmenuitem* inneritem = jmenu_addsubmenu(top, inner, nullptr);
    Recorder* owner = recorder_new(0);
    jmenu_updatecommand(subitem, &owner->ob);
    EXPECT_EQ(subitem->enabled, 0);
    jmenu_updatecommand(inneritem, &owner->ob);   // no enabler: its own items are refreshed
    EXPECT_EQ(inneritem->enabled, 1);
    EXPECT_EQ(innercmd->enabled, 0);
    recorder_free(owner);
    object_free(top);   // nothing else holds these two
    object_free(sub);
    EXPECT_TRUE(object_valid(separator));   // shared by every menu, it outlives them
    EXPECT_EQ(separator->kind, JMENUITEM_SEPARATOR);
}

// An attribute's type decides how its value is matched with the items: "index" by position within
// each menu, "name" by the item's text, "number" by the number in the text.
TEST(Commands, IndexAndNameAttributesTickMatchingItems) {
    t_dictionary* index = dictionary_fromjson(R"({"name": "choice", "type": "index"})");
    t_dictionary* name = dictionary_fromjson(R"({"name": "picked", "type": "name"})");
    t_dictionary* number = dictionary_fromjson(R"({"name": "rate", "type": "number"})");
    t_atom attrs[3];
    atom_setobj(&attrs[0], index);
    atom_setobj(&attrs[1], name);
    atom_setobj(&attrs[2], number);
    t_jcommand* c = jcommand_new(gensym("cmd_attr"), gensym("44 kHz"), gensym("kel"), nullptr, gensym(""), gensym(""),
                                 gensym(""), gensym(""), 0, 0, nullptr, nullptr, nullptr, nullptr, gensym(""),
                                 gensym(""), 3, attrs);
    // The same command fills two menus, which shows that matching starts anew in each of them.
    t_jmenu* menus[2] = {new_menu(gensym("cmdtest_a1"), gensym("A")), new_menu(gensym("cmdtest_a2"), gensym("B"))};
    std::vector<t_jmenuitem*> items[2];
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i) items[k].push_back(jmenu_add(menus[k], c));
    auto ticks = [&](int k) {
        std::string s;
        for (auto* it : items[k]) s += it->checked ? "x" : ".";
        return s;
    };
    // Index 2 ticks the third item of both menus. Counted across all six items it would tick only
    // one.
    object_attr_setlong(c, gensym("choice"), 2);
    EXPECT_EQ(ticks(0) + ticks(1), "..x..x");
    object_attr_setlong(c, gensym("choice"), 0);
    EXPECT_EQ(ticks(0) + ticks(1), "x..x..");
    // The marks left by the index are cleared, so the ticks that follow come from the number
    // alone: 44 matches "44 kHz" and 48 does not.
    for (int k = 0; k < 2; ++k)
        for (auto* it : items[k]) it->checked = 0;
    object_attr_setlong(c, gensym("rate"), 44);
    EXPECT_EQ(ticks(0), "xxx");
    object_attr_setlong(c, gensym("rate"), 48);
    EXPECT_EQ(ticks(0), "...");
    object_attr_setsym(c, gensym("picked"), gensym("44 kHz"));
    EXPECT_EQ(ticks(1), "xxx");
    // Setting a name that differs from the items' text takes the ticks away again.
    object_attr_setsym(c, gensym("picked"), gensym(""));
    EXPECT_EQ(ticks(1), "...");
    object_free(index);
    object_free(name);
    object_free(number);
}

TEST(Commands, ShortcutsAndGroups) {
    t_jcommand* c = make("cmd_short", "kel", 0);
    jcommand_setshortcut(c, "shift+s");
    EXPECT_EQ(c->shortcut.kind, JSHORTCUT_CHAR);
    EXPECT_EQ(c->shortcut.modifiers, JSHORTCUT_SHIFT);
    jcommand_setshortcut(c, "");
    EXPECT_EQ(c->shortcut.kind, JSHORTCUT_NONE);
    // The second entry is a number instead of a command name; the group must still be made and
    // contain the first entry.
    t_atom names[2];
    atom_setsym(&names[0], gensym("cmd_short"));
    atom_setlong(&names[1], 4);
    jcommandgroup_new(gensym("cmdtest_group"), 2, names);
    EXPECT_EQ(jcommandgroup_contains(gensym("cmdtest_group"), gensym("cmd_short")), 1);
    EXPECT_EQ(jcommandgroup_contains(gensym("cmdtest_group"), gensym("cmd_other")), 0);
}

} // namespace

namespace {

// The hooks have no context argument either, so they leave the last action and the last key asked
// for in these globals, and take their answer from the two below.
std::string g_clue, g_clue_key;
const char* g_clue_text = nullptr;
bool g_has_clue = false;
// The text is filled in even when the result is 0, so a case with text but no clue proves that the
// result is what counts.
long clue_get(t_symbol* category, t_symbol* key, const char** text) {
    g_clue_key = std::string(category->s_name) + "/" + key->s_name;
    *text = g_clue_text;
    return g_has_clue ? 1 : 0;
}
// The prefix keeps a written text apart from a clear, even if the text were "clear".
void clue_write(const char* text) { g_clue = std::string("write ") + text; }
void clue_clear() { g_clue = "clear"; }

// The text shown is the clue if it is not empty, then the caller's fallback, then the command's
// label. If no clue is found, or there is no command, the display is cleared and the fallback is
// not used.
TEST(Commands, CluesByKeyWithFallbacks) {
    interface_setcluehooks(clue_get, clue_write, clue_clear);
    t_jcommand* plain = make("cmd_clue", "kel", 0, "Clue Label");
    t_jcommand* keyed = make("cmd_clue2", "kel", 0, "Other");
    keyed->cluename = gensym("clue_key");
    const struct {
        t_jcommand* c;
        bool has;
        const char* text;
        const char* fallback;
        const char* want;
    } cases[] = {
        {plain, true, "The clue", "fallback", "write The clue"},
        {plain, true, "", "fallback", "write fallback"},
        {plain, true, "", nullptr, "write Clue Label"},
        {plain, false, "x", "fallback", "clear"},
        {nullptr, true, "x", "fallback", "clear"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        g_has_clue = c.has;
        g_clue_text = c.text;
        jcommand_showclue(c.c, c.fallback);
        EXPECT_EQ(g_clue, c.want);
    }
    // The last row has no command and so cannot ask for this key; it remains from the rows before.
    EXPECT_EQ(g_clue_key, "commands/cmd_clue");   // without a clue name, the message is the key
    g_has_clue = true;
    // An empty clue and no fallback leave only the label, here "Other".
    g_clue_text = "";
    jcommand_showclue(keyed, nullptr);
    EXPECT_EQ(g_clue, "write Other");
    EXPECT_EQ(g_clue_key, "commands/clue_key");
    interface_setcluehooks(nullptr, nullptr, nullptr);
}

} // namespace
