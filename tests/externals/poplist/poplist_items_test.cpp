// The poplist's items as a patcher uses them: what each message makes of the list, what
// leaves which outlet, the "items" attribute and the value the object saves.
#include "poplist_fixture.h"

using namespace poptest;
using Lines = std::vector<std::string>;

namespace {

// Held in a variable only so that the registration runs during static initialisation, before the
// tests start. GoogleTest takes ownership of the Toolkit and sets it up ahead of the first test,
// so JUCE is ready when a box needs fonts.
const auto* toolkit = ::testing::AddGlobalTestEnvironment(new Toolkit);

// One scenario, played on a freshly loaded box. The outlet lines are compared whole, so an empty
// list asserts that nothing was sent at all.
struct Row {
    const char* name;
    std::vector<std::string> msgs;
    Lines out;            // every outlet line, in order
    const char* items;    // the "items" attribute afterwards, or null
    // -1 cannot serve as the skip mark, since it is the value expected of an empty list.
    long current;         // -2: not checked
};

class Items : public PoplistTest {};

TEST_F(Items, MessagesEditTheListAndSend) {
    // A first append makes item 0 current, which is why a lone "bang" can send it. In the "delete
    // 2 0 2" row the list a, b, c, d loses c and a; the current item c is among those removed, so
    // the choice falls back to 0. The C++ literals with four backslashes put two in the message
    // text.
    const std::vector<Row> rows = {
        {"a list item goes out as a list, then its number", {"append 1 2 3", "int 0"}, {"1: list 1 2 3", "0: int 0"}, "1 2 3", 0},
        {"symbols make a message", {"append foo bar", "int 0"}, {"1: foo bar", "0: int 0"}, nullptr, 0},
        {"a float item", {"append 2.5", "bang"}, {"1: float 2.5f", "0: int 0"}, "2.5f", 0},
        {"a float number is truncated", {"append a", "append b", "float 1.9"}, {"1: b", "0: int 1"}, nullptr, 1},
        {"parenthesised is disabled: current, nothing sent", {"append a", "append (x)", "int 1"}, {}, nullptr, 1},
        {"<(x)> is enabled", {"append <(x)>", "int 0"}, {"1: <(x)>", "0: int 0"}, nullptr, 0},
        {"- is a separator, not sent", {"append -", "int 0"}, {}, nullptr, 0},
        {"\\- is sent as a dash", {"append \\\\-", "int 0"}, {"1: -", "0: int 0"}, nullptr, 0},
        {"insert at 99 appends", {"append a", "append b", "append c", "insert 99 z"}, {}, "a , b , c , z", -2},
        {"insert at -1 goes first", {"append a", "append b", "append c", "insert -1 z"}, {}, "z , a , b , c", -2},
        {"insert without an item is refused", {"append a", "insert 0"}, {}, "a", -2},
        {"delete 2 0 2 with current 2", {"append a", "append b", "append c", "append d", "set 2", "delete 2 0 2"}, {}, "b , d", 0},
        {"delete on an empty list", {"delete 0"}, {}, "<empty>", -1},
        {"clear empties", {"append a", "set 0", "clear"}, {}, "<empty>", -1},
        {"a number with no item does nothing", {"append a", "int 5", "bang"}, {"1: a", "0: int 0"}, nullptr, 0},
        {"set by text sends nothing", {"append a", "append b c", "set b c", "bang"}, {"1: b c", "0: int 1"}, nullptr, 1},
        {"symbol sends", {"append a", "append b", "symbol b"}, {"1: b", "0: int 1"}, nullptr, 1},
        {"setsymbol does not", {"append a", "append b", "setsymbol b"}, {}, nullptr, 1},
        {"next skips separators and disabled", {"append a", "append -", "append (b)", "append c", "next"}, {"1: c", "0: int 3"}, nullptr, 3},
        {"next wraps", {"append a", "append b", "set 1", "next"}, {"1: a", "0: int 0"}, nullptr, 0},
        {"prev wraps back", {"append a", "append b", "prev"}, {"1: b", "0: int 1"}, nullptr, 1},
        {"next over separators only", {"append -", "append <separator>", "next", "prev"}, {}, nullptr, 0},
        {"setitem replaces", {"append a", "setitem 0 x y", "bang"}, {"1: x y", "0: int 0"}, "x y", 0},
        {"enableitem 0 disables", {"append a", "append b", "enableitem 1 0", "int 1"}, {}, nullptr, 1},
        {"showchecked chooses the first checked", {"append a", "append b", "append c", "checkitem 2", "showchecked", "bang"}, {"1: c", "0: int 2"}, nullptr, 2},
        {"checkitem flips twice", {"append a", "append b", "checkitem 1", "checkitem 1 -1", "showchecked"}, {}, nullptr, 0},
        {"count", {"append a", "add b", "add_item c", "count"}, {"2: count 3"}, "a , b , c", -2},
        {"prefix mode 0 joins the prefix", {"prefix pre", "prefix_mode 0", "append a 1", "int 0", "dump"}, {"1: prea 1", "0: int 0", "2: dump 0 prea"}, nullptr, 0},
        {"prefix mode 1 prepends", {"prefix pre", "prefix_mode 1", "append a 1", "int 0", "dump"}, {"1: pre a 1", "0: int 0", "2: dump 0 pre a 1"}, nullptr, 0},
        {"prefix mode 2 ignores", {"prefix pre", "prefix_mode 2", "append a 1", "int 0", "dump"}, {"1: a 1", "0: int 0", "2: dump 0 a 1"}, nullptr, 0},
        {"dump without a prefix", {"append 7", "append \\\\-", "append", "dump"}, {"2: dump 0 7", "2: dump 1 -"}, nullptr, -2},
        {"items: a , , b gives three", {"items a , , b"}, {}, "a , , b", -2},
        {"items: <empty> leaves none", {"append a", "items <empty>"}, {}, "<empty>", -2},
    };
    // All rows share one fixture object, so whatever a row leaves in the log or the patcher list
    // would reach the next one.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        t_object* x = load();
        ASSERT_NE(x, nullptr);
        send_all(x, r.msgs);
        // Taking the log also empties it. It must come before the attribute checks only in the
        // sense that it covers the messages alone; the order inside it matters, the item on outlet
        // 1 preceding its number on outlet 0.
        EXPECT_EQ(log.take(), r.out);
        if (r.items) {
            EXPECT_EQ(attr_text(x, "items"), r.items);
        }
        if (r.current != -2) {
            EXPECT_EQ(object_attr_getlong(x, gensym("activeindex")), r.current);
        }
        // Frees this row's patcher and captures now. GoogleTest calls TearDown again after the
        // test, which does no harm because both vectors were cleared; that later call also cleans
        // up when an ASSERT leaves the loop early.
        TearDown();
    }
}

// The text the box shows and its inspector name: floats keep their point.
TEST_F(Items, ItemTextsFollowTheFloatRuleAndTheMarks) {
    struct T { const char* append; const char* name; };
    // "3." must not shrink to "3", or it would read as an int. A separator has an empty name,
    // while a disabled item keeps its parentheses.
    for (const T& t : {T{"append 2.5", "2.5"}, T{"append 3.", "3."}, T{"append 0.1", "0.1"}, T{"append 1 2 3", "1 2 3"},
                       T{"append \\\\-", "-"}, T{"append -", ""}, T{"append (x)", "(x)"}}) {
        SCOPED_TRACE(t.append);
        t_object* x = load();
        ASSERT_NE(x, nullptr);
        send(x, t.append);
        // The std::string makes this compare characters; two bare char pointers would compare
        // addresses.
        EXPECT_EQ(object_attr_getsym(x, gensym("activename"))->s_name, std::string(t.name));
        TearDown();
    }
}

// getvalueof: the number, or with pattrmode the text; in Toggle mode also the state.
TEST_F(Items, ValueIsTheNumberOrTheTextAndTheToggleState) {
    struct V { std::vector<std::string> msgs; const char* value; };
    // The third row clears the list in text mode and expects an empty symbol, not an absent value.
    const std::vector<V> rows = {
        {{"append a", "append b", "set 1"}, "1"},
        {{"append a", "append b", "set 1", "pattrmode 1"}, "b"},
        {{"append a", "pattrmode 1", "set 0", "clear"}, "''"},
        {{"append a", "append b", "set 1", "menumode 3", "settoggle 1"}, "1 1"},
        {{"append a", "append b", "pattrmode 1", "set 1", "menumode 3"}, "b 0"},
    };
    for (const V& v : rows) {
        t_object* x = load();
        ASSERT_NE(x, nullptr);
        send_all(x, v.msgs);
        long ac = 0;
        t_atom* av = nullptr;
        // Starts from a zero count and a null pointer, so the atoms come from the object and are
        // freed here after use.
        ASSERT_EQ(object_getvalueof(x, &ac, &av), 0);
        std::string got;
        // An empty symbol is spelled '' because it would otherwise leave no trace in the joined
        // text.
        for (long i = 0; i < ac; ++i) got += (i ? " " : "") + (av[i].a_type == A_SYM && !*av[i].a_w.w_sym->s_name ? std::string("''") : keltest::show_atoms(1, av + i));
        sysmem_freeptr(av);
        EXPECT_EQ(got, v.value) << v.msgs.back();
        TearDown();
    }
}

// setvalueof restores without "modified" and sends; in Toggle mode the state follows.
TEST_F(Items, SetvalueofChoosesSendsAndSetsTheToggle) {
    t_object* x = load();
    ASSERT_NE(x, nullptr);
    send_all(x, {"append a", "append b", "menumode 3"});
    // Drops whatever the setup sent, so the next check sees only the restore.
    log.take();
    std::vector<t_atom> a = keltest::parse_atoms("1 1");
    object_setvalueof(x, long(a.size()), a.data());
    // Traced for "1 1": the first atom chooses item 1 and sends b with its number, then the second
    // sets the toggle, which reports its state and sends the same item again.
    EXPECT_EQ(log.take(), (Lines{"1: b", "0: int 1", "2: toggle 1", "1: b", "0: int 1"}));
    send(x, "gettoggle");
    send(x, "toggle");
    // "gettoggle" only reports the state. "toggle" without an argument flips it from 1 to 0, then
    // sends the current item.
    EXPECT_EQ(log.take(), (Lines{"2: toggle 1", "2: toggle 0", "1: b", "0: int 1"}));
    // Outside Toggle mode both messages are silent, even with an explicit state.
    send(x, "menumode 0");
    send(x, "gettoggle");
    send(x, "toggle 1");
    EXPECT_EQ(log.take(), Lines{});
}

} // namespace
