// The drag record: role matching, offered actions and how a drop runs them, the texts
// that stand for a drag, colour and link drags, and boxes created from a drop.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel/kel_attr.h"
#include "tests/ui/interaction/interaction_fixture.h"
#include "patcher/kel_jdrag.h"

using namespace kelint;

namespace {

// Plays the user in front of the drop menu. SetUp installs choose as the record's chooser; a test
// sets answer to the zero-based entry to pick, or leaves -1 to dismiss the menu, then reads calls
// and texts to see whether a menu came up and what it said. The members are static because the
// chooser is a plain function pointer with no slot for a test object, so they must be reset
// between tests.
struct Chooser {
    static inline long answer = -1;
    static inline long calls = 0;
    static inline std::vector<std::string> texts;
    static long choose(t_jdrag*, long count, const char** t, t_object**, t_symbol**, void**, long, long) {
        ++calls;
        // Copies the labels into strings, so a test can compare them after the drop has returned,
        // whatever becomes of the caller's array.
        texts.assign(t, t + count);
        return answer;
    }
};

// Modifier bits that mods() reports to the record; a plain global because the hook takes no
// arguments. The menu table uses 8 for option and 2 for shift.
long s_mods = 0;
long mods() { return s_mods; }

// Fixture around the one drag record. jdrag_new hands back the same pointer on later calls, so the
// record is reset rather than freed, and whatever a test leaves in it would reach the next one
// without TearDown.
class DragModel : public ::testing::Test {
protected:
    void SetUp() override {
        drag = jdrag_new();
        Chooser::calls = 0;
        Chooser::answer = -1;
        Chooser::texts.clear();
        s_mods = 0;
        jdrag_setchooser(Chooser::choose);
        jdrag_setmodifiers(mods);
        rec = receiver_new();
    }
    // The order matters: the record is emptied first, while the receiver and the items it points
    // to are still alive. Freeing them earlier would leave the record holding dead pointers during
    // its reset.
    void TearDown() override {
        jdrag_reinitialize(drag);
        jdrag_setchooser(nullptr);
        jdrag_setmodifiers(nullptr);
        receiver_free(rec);
        for (Item* i : items) item_free(i);
    }
    // Adds a borrowed item: the record does not free what comes through jdrag_addsource, so the
    // fixture keeps the pointer and frees it in TearDown. A null role makes an item without the
    // role attribute. The returned pointer stays good until the test ends.
    Item* add(const char* role, const char* name) {
        Item* i = item_new(role, name);
        items.push_back(i);
        jdrag_addsource(drag, (t_object*)i, nullptr);
        return i;
    }
    t_jdrag* drag = nullptr;
    Receiver* rec = nullptr;
    std::vector<Item*> items;
};

// With flags 0 every item must carry the role, with JDRAG_MATCH_ANY one is enough. An empty drag
// matches under neither, so "all of nothing" counts as no.
TEST_F(DragModel, RoleMatching) {
    struct Case {
        std::vector<const char*> roles;   // "-" for an item without a role attribute
        long flags;
        long answer;
    } cases[] = {
        {{}, 0, 0},
        {{}, JDRAG_MATCH_ANY, 0},
        {{"file"}, 0, 1},
        {{"file", "file"}, 0, 1},
        {{"file", "color"}, 0, 0},
        {{"-"}, 0, 0},                          // all: an item without the role ends the test
        {{"color", "file"}, JDRAG_MATCH_ANY, 1},  // any: only the second matches
        {{"-", "file"}, JDRAG_MATCH_ANY, 1},
        {{"color", "-"}, JDRAG_MATCH_ANY, 0},
    };
    for (const Case& c : cases) {
        // Empties the record between rows, or the items of earlier rows would take part in the
        // match. The objects themselves live on in items until TearDown.
        jdrag_reinitialize(drag);
        // The role is compared as a std::string because == on two const char pointers would
        // compare addresses, not characters.
        for (const char* r : c.roles) add(std::string(r) == "-" ? nullptr : r, "x");
        EXPECT_EQ(jdrag_matchdragrole(drag, gensym("file"), c.flags), c.answer)
            << c.roles.size() << " items, flags " << c.flags;
    }
}

// Two actions are on offer, yet with no modifier and no forced menu the first added one runs
// unasked. A log entry reads as message, item index, then the data symbol given to jdrag_add.
TEST_F(DragModel, DropRunsTheFirstActionWithoutAMenu) {
    add("file", "a.txt");
    jdrag_add(drag, (t_object*)rec, gensym("act_one"), "one", gensym("d1"));
    jdrag_add(drag, (t_object*)rec, gensym("act_two"), "two", nullptr);
    // The fractions separate the rounding rules: 10.5 must become 11, where truncation or rounding
    // halves to even would give 10, and 20.4 must become 20.
    jdrag_process_drop(drag, (t_object*)rec, nullptr, gensym("dropaction"), nullptr, 10.5, 20.4);
    EXPECT_EQ(Chooser::calls, 0);
    EXPECT_EQ(*rec->log, (std::vector<std::string>{"act_one 0 data=d1"}));
    double x = 0, y = 0;
    jdrag_getlocation(drag, &x, &y);
    EXPECT_EQ(x, 11);   // halves round upwards
    EXPECT_EQ(y, 20);
    EXPECT_EQ(items[0]->selectcalls, 1);
}

// A menu needs two things: more than one action, and either forcemenu or the option key. In the
// last row the prepared answer is 1, but the chooser is not asked, so act_one runs all the same.
TEST_F(DragModel, MenuOfChoices) {
    struct Case {
        long mods;
        char forcemenu;
        long actions;
        long answer;
        long menus;
        std::vector<std::string> log;
    } cases[] = {
        {0, 1, 2, 1, 1, {"act_two 0 data=null"}},
        {8, 0, 2, 0, 1, {"act_one 0 data=d1"}},    // the option key asks
        {0, 1, 2, -1, 1, {}},                     // dismissed: nothing runs
        {0, 1, 1, -1, 0, {"act_one 0 data=d1"}},  // one action needs no menu
        {2, 0, 2, 1, 0, {"act_one 0 data=d1"}},   // shift is not option
    };
    for (const Case& c : cases) {
        jdrag_reinitialize(drag);
        rec->log->clear();
        Chooser::calls = 0;
        add("file", "song.aif");
        s_mods = c.mods;
        Chooser::answer = c.answer;
        // Written for every row, zero included, so a menu forced by the row before cannot carry
        // over.
        object_attr_setchar(drag, gensym("forcemenu"), c.forcemenu);
        jdrag_add(drag, (t_object*)rec, gensym("act_one"), "Read %s here", gensym("d1"));
        // Labels are format strings: %s takes the item's name and %% yields one percent sign, so
        // with song.aif this becomes "Copy 100% of song.aif". A literal percent sign in a label
        // therefore has to be doubled.
        if (c.actions > 1) jdrag_add(drag, (t_object*)rec, gensym("act_two"), "Copy 100%% of %s", nullptr);
        jdrag_process_drop(drag, (t_object*)rec, nullptr, gensym("dropaction"), nullptr, 0, 0);
        EXPECT_EQ(Chooser::calls, c.menus) << "mods " << c.mods;
        EXPECT_EQ(*rec->log, c.log) << "mods " << c.mods << " answer " << c.answer;
        // Texts are compared just for rows that open a menu; the loop does not clear them, so
        // otherwise they would still hold an earlier row's entries.
        if (c.menus) {
            EXPECT_EQ(Chooser::texts, (std::vector<std::string>{"Read song.aif here", "Copy 100% of song.aif"}));
        }
    }
}

// An action added with jdrag_add_iterated runs for items 0, 1 and 2 in order and gets the index as
// its argument.
TEST_F(DragModel, IteratedActionRunsOncePerItem) {
    add("file", "a");
    add("file", "b");
    add("file", "c");
    jdrag_add_iterated(drag, (t_object*)rec, gensym("act_three"), "each", nullptr);
    jdrag_process_drop(drag, (t_object*)rec, nullptr, gensym("dropaction"), nullptr, 0, 0);
    EXPECT_EQ(*rec->log, (std::vector<std::string>{"act_three 0 data=null", "act_three 1 data=null", "act_three 2 data=null"}));
    EXPECT_EQ(items[0]->selectcalls, 3);   // the first item hears every run
}

// Ownership depends on the call that adds the item: jdrag_addsource borrows, jdrag_additem hands
// the item over to the record, which frees it on reset.
TEST_F(DragModel, ResetFreesOwnedItemsOnly) {
    Item* kept = add("file", "kept");
    // Deliberately kept out of items: the reset below frees it, and TearDown would free it a
    // second time.
    Item* owned = item_new("file", "owned");
    jdrag_additem(drag, (t_object*)owned, nullptr, 0);
    EXPECT_EQ(jdrag_itemcount(drag), 2);
    jdrag_add(drag, (t_object*)rec, gensym("act_one"), "x", nullptr);
    // The counter runs on across tests, so the increase is checked and not the total.
    long before = item_frees();
    jdrag_reinitialize(drag);
    EXPECT_EQ(jdrag_itemcount(drag), 0);
    EXPECT_EQ(jdrag_actioncount(drag), 0);
    EXPECT_EQ(item_frees(), before + 1);   // the owned one
    EXPECT_TRUE(object_valid(kept));
    // Index 0 is out of range once the record is empty; it and a negative index give null instead
    // of an error.
    EXPECT_EQ(jdrag_getobject(drag, 0), nullptr);
    EXPECT_EQ(jdrag_getobject(drag, -1), nullptr);
}

// A drag travels through the toolkit as text, and jdrag_fromstring must turn that text back into
// the record while refusing anything else. A new drag reuses the record, so an older text still
// resolves.
TEST_F(DragModel, DescriptionTexts) {
    const std::string text = jdrag_tostring(drag);
    EXPECT_EQ(jdrag_fromstring(text.c_str()), drag);
    // the same record keeps its text across drags
    EXPECT_EQ(jdrag_new(), drag);
    EXPECT_EQ(jdrag_fromstring(text.c_str()), drag);
    char other[64];
    // The address of a live object that is not the drag: well-formed text, so parsing alone is not
    // enough to pass and the address has to be that of the record.
    std::snprintf(other, sizeof other, "%p", (void*)rec);
    struct Case {
        const char* text;
    } stale[] = {{other}, {"0x0"}, {""}, {"garbage"}, {"0xdeadbeef"}};
    for (const Case& c : stale) EXPECT_EQ(jdrag_fromstring(c.text), nullptr) << c.text;
    EXPECT_EQ(jdrag_fromstring(nullptr), nullptr);
}

// Whether a colour drag is the same one is decided by the four channels, not by the name. Red
// under a new name keeps item and actions and changes the label; green clears the actions.
TEST_F(DragModel, ColourDragsKeepOneItem) {
    const std::string first = jdrag_color_tostring(gensym("bgcolor"), 1, 0, 0, 1);
    t_jdrag* d = jdrag_fromstring(first.c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(jdrag_itemcount(d), 1);
    t_object* item = jdrag_getobject(d, 0);
    EXPECT_EQ(object_attr_getsym(item, gensym("dragrole")), gensym("color"));
    EXPECT_STREQ(jdrag_getitemstring(d, 0, 0, 0), "bgcolor");
    jdrag_add(d, (t_object*)rec, gensym("act_one"), "x", nullptr);
    // the same colour again: the item and the actions stay, the label changes
    jdrag_color_tostring(gensym("textcolor"), 1, 0, 0, 1);
    EXPECT_EQ(jdrag_itemcount(d), 1);
    EXPECT_EQ(jdrag_getobject(d, 0), item);
    EXPECT_EQ(jdrag_actioncount(d), 1);
    EXPECT_EQ(object_attr_getsym(item, gensym("label")), gensym("textcolor"));
    // another colour starts a new drag
    jdrag_color_tostring(gensym("x"), 0, 1, 0, 1);
    // From here the item is fetched from the record again, since the pointer taken above belonged
    // to the red drag.
    EXPECT_EQ(jdrag_actioncount(d), 0);
    double rgba[4] = {};
    EXPECT_EQ(object_attr_getdouble_array(jdrag_getobject(d, 0), gensym("color"), 4, rgba), 4);
    EXPECT_EQ(rgba[1], 1.0);
    EXPECT_EQ(rgba[0], 0.0);
}

// The prefix "object:" with its colon selects the object role and is cut from the name. "objects"
// lacks the colon and so falls through to a link, and link items have an empty name.
TEST_F(DragModel, LinkAndObjectNameDrags) {
    struct Case {
        const char* text;
        const char* role;
        const char* name;
    } cases[] = {
        {"object:metro", "object", "metro"},
        {"https://example.org/a", "url", ""},
        {"objects", "url", ""},
    };
    for (const Case& c : cases) {
        t_jdrag* d = jdrag_fromstring(jdrag_url_tostring(c.text));
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(jdrag_itemcount(d), 1);
        EXPECT_EQ(object_attr_getsym(jdrag_getobject(d, 0), gensym("dragrole")), gensym(c.role)) << c.text;
        EXPECT_STREQ(jdrag_getitemstring(d, 0, 0, 0), c.name) << c.text;
        // the same text again keeps the item
        t_object* item = jdrag_getobject(d, 0);
        jdrag_url_tostring(c.text);
        EXPECT_EQ(jdrag_getobject(d, 0), item);
    }
}

// During an inquiry every role asked about here matches, whatever the items are, which leads the
// asking code through its branches. jdrag_add then files its message under the roles still waiting
// for one: act_one goes to both color and message, act_two to file alone.
TEST_F(DragModel, RoleInquiryRecordsRolesAndMessages) {
    add("file", "a");
    jdrag_inquiry_begin(drag);
    EXPECT_EQ(jdrag_matchdragrole(drag, gensym("color"), 0), 1);
    EXPECT_EQ(jdrag_matchdragrole(drag, gensym("message"), 0), 1);
    jdrag_add(drag, (t_object*)rec, gensym("act_one"), "x", nullptr);
    EXPECT_EQ(jdrag_matchdragrole(drag, gensym("file"), 0), 1);
    jdrag_add(drag, (t_object*)rec, gensym("act_two"), "y", nullptr);
    EXPECT_EQ(jdrag_actioncount(drag), 0);   // nothing is offered while asking
    ASSERT_EQ(jdrag_inquiry_count(drag), 3);
    const char* want[3][2] = {{"color", "act_one"}, {"message", "act_one"}, {"file", "act_two"}};
    for (long i = 0; i < 3; ++i) {
        t_symbol *role = nullptr, *msg = nullptr;
        jdrag_inquiry_get(drag, i, &role, &msg);
        EXPECT_EQ(role, gensym(want[i][0]));
        EXPECT_EQ(msg, gensym(want[i][1]));
    }
    jdrag_inquiry_end(drag);
    // Normal matching is back: the one item is a file, so color fails again.
    EXPECT_EQ(jdrag_matchdragrole(drag, gensym("color"), 0), 0);
}

TEST_F(DragModel, AttributeNamesAndItemSymbols) {
    add("attribute", "min");
    add("file", "/tmp/somewhere/song.kelpat");
    long n = 0;
    t_atom* names = nullptr;
    ASSERT_EQ(jdrag_attribute_getnames(drag, &n, &names), KEL_ERR_NONE);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(atom_getsym(&names[0]), gensym("min"));
    // The array of names is handed to the caller, who must release it with sysmem_freeptr.
    sysmem_freeptr(names);
    EXPECT_EQ(jdrag_getitemsymbol(drag, 0), gensym("min"));
    EXPECT_EQ(jdrag_getitemsymbol(drag, 1), gensym("song"));   // folder and patcher suffix gone
    // An index past the end gives an empty string, not null, so the result can be compared without
    // a check.
    EXPECT_STREQ(jdrag_getitemstring(drag, 5, 0, 0), "");
}

// Item i lands at the drop point plus 25 * i on both axes, so boxes made from one drop do not
// cover each other. With a drop at 100, 50 the third box sits at 150, 100, the place the second
// half builds on.
TEST_F(DragModel, BoxesCreatedFromItemsAre25Apart) {
    t_jpatcher* p = empty_patcher();
    ASSERT_NE(p, nullptr);
    t_object* view = view_new(p);
    std::vector<t_object*> created;
    for (int i = 0; i < 3; ++i) add("file", "f")->created = &created;
    jdrag_process_drop(drag, (t_object*)rec, view, gensym("dropaction"), nullptr, 100, 50);
    t_object* made[3];
    for (long i = 0; i < 3; ++i) {
        made[i] = jdrag_createnewobj(drag, view, "kelint_nosuchclass", "1 2", i);
        ASSERT_NE(made[i], nullptr) << i;
        t_rect r{};
        jbox_get_patching_rect((t_jbox*)made[i], &r);
        EXPECT_EQ(r.x, 100 + 25 * i);
        EXPECT_EQ(r.y, 50 + 25 * i);
    }
    // The items report the boxes made from them through their created pointer.
    EXPECT_EQ(created.size(), 3u);
    // relative to a box: 40 up from it, and only once
    jdrag_setboxlocation(drag, (t_jbox*)made[2]);
    t_atom av[1];
    atom_setlong(&av[0], 7);
    t_object* msg = jdrag_createmessage(drag, view, gensym("set"), 1, av, 0);
    ASSERT_NE(msg, nullptr);
    t_rect r{};
    jbox_get_patching_rect((t_jbox*)msg, &r);
    // The reference box is at 150, 100, so the message box keeps x 150 and goes to y 60. The
    // location is used up by that call, and the next box falls back to the drop's x of 100.
    EXPECT_EQ(r.x, 150);
    EXPECT_EQ(r.y, 100 - 40);
    t_object* next = jdrag_createmessage(drag, view, gensym("set"), 1, av, 0);
    jbox_get_patching_rect((t_jbox*)next, &r);
    EXPECT_EQ(r.x, 100);
    // The vector is local while the items live until TearDown, so the pointers are cut before it
    // goes out of scope.
    for (Item* i : items) i->created = nullptr;
    object_free(view);
    object_free(p);
}

} // namespace

namespace {

// jdrag_box_add makes two offers for an object in an unlocked patcher: send it the message, or
// connect a message box holding it. Locking the patcher leaves the first.
TEST_F(DragModel, ReadOrConnectOffers) {
    t_jpatcher* p = empty_patcher();
    ASSERT_NE(p, nullptr);
    jpatcher_set_locked(p, 0);
    t_object* obj = newobject_fromboxtext(p, "@kelclass newobj @text \"kelint_nosuchclass\" @patching_rect 0 0 40 20");
    ASSERT_NE(obj, nullptr);
    add("file", "song.aif");
    std::vector<std::string> texts;
    // The chooser must convert to a plain function pointer, so the lambda cannot capture texts. A
    // static local can be used without capture and is pointed at the vector on each run.
    static std::vector<std::string>* sink;
    sink = &texts;
    jdrag_setchooser([](t_jdrag*, long n, const char** t, t_object**, t_symbol**, void**, long, long) -> long {
        sink->assign(t, t + n);
        return -1;
    });
    // Forces the menu, since without it the first offer would run and the texts would not be seen.
    object_attr_setchar(drag, gensym("forcemenu"), 1);
    jdrag_box_add(drag, (t_jbox*)obj, gensym("read"));
    jdrag_process_drop(drag, nullptr, nullptr, gensym("dropaction"), nullptr, 0, 0);
    EXPECT_EQ(texts, (std::vector<std::string>{"Read song.aif into this object (using message read)",
                                               "Connect a message box containing read song.aif to this object"}));
    // a locked patcher offers no connection
    jdrag_clearactions(drag);
    jpatcher_set_locked(p, 1);
    jdrag_box_add(drag, (t_jbox*)obj, gensym("read"));
    EXPECT_EQ(jdrag_actioncount(drag), 1);
    // while an inquiry runs the offer only answers it
    jdrag_clearactions(drag);
    // The actions are cleared before the inquiry, so the count of 0 at the end shows that
    // jdrag_object_add added nothing and merely filed import under the role asked for.
    jdrag_inquiry_begin(drag);
    jdrag_matchdragrole(drag, gensym("file"), 0);
    jdrag_object_add(drag, obj, gensym("import"));
    t_symbol *role = nullptr, *msg = nullptr;
    jdrag_inquiry_get(drag, 0, &role, &msg);
    EXPECT_EQ(msg, gensym("import"));
    EXPECT_EQ(jdrag_actioncount(drag), 0);
    jdrag_inquiry_end(drag);
    object_free(p);
}

} // namespace
