// Every lyst mode as a table of boxes, the messages sent into them and every line that
// leaves their outlets ("outlet: message"; the right outlet is 1).
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include <pthread.h>

#include <string>
#include <vector>

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "tests/externals/lyst/lyst_fixture.h"
#include "tests/support/post_capture.h"

namespace {

using lysttest::LystTest;
using objtest::Box;
using objtest::Case;
using objtest::Lines;
using objtest::run_case;

// The cases run in table order. Each one names its own box text, so a row reads by itself: the
// box, then pairs of inlet and message, then the lines expected.
void run_all(const std::vector<Case>& cases) {
    for (const Case& c : cases) run_case(c);
}

// The rows fix sizes and wrap-around. With "group 3", seven items give 1 2 3 and 4 5 6 at once;
// the 7 waits for bang and leaves as an int, since a list of one goes out as its single atom. A
// size of 2.7 cuts chunks of 2, and iter without a size sends nothing. Rotation counts modulo the
// length: 4 on three items is 1, and -5 is also 1 (-5 + 6), so both give 3 1 2.
TEST_F(LystTest, BuildingModes) {
    run_all({
        // group: full runs go out at once, the rest waits for more or for bang
        {"lyst group 3", {{0, "1 2 3 4 5 6 7"}, {0, "bang"}}, {"0: list 1 2 3", "0: list 4 5 6", "0: int 7"}},
        {"lyst group 3", {{0, "1"}, {0, "2 3 4"}}, {"0: list 1 2 3"}},
        {"lyst 512 group 4", {{0, "1 2 3 4 5"}, {0, "bang"}}, {"0: list 1 2 3 4", "0: int 5"}},
        // a new size empties what was collected
        {"lyst group 3", {{0, "1 2"}, {1, "2"}, {0, "5 6"}}, {"0: list 5 6"}},
        // without a size, or with one of the capacity or more, groups are the capacity
        {"lyst 3 group", {{0, "1 2 3 4"}}, {"0: list 1 2 3"}},
        {"lyst 3 group 9", {{0, "1 2 3 4"}}, {"0: list 1 2 3"}},
        {"lyst 3 group", {{1, "x"}, {0, "1 2 3"}}, {"0: list 1 2 3"}},
        {"lyst group 2", {{0, "bang"}}, {}},
        // join, cut to the capacity
        {"lyst 4 join", {{1, "4 5 6"}, {0, "1 2 3"}}, {"0: list 1 2 3 4"}},
        {"lyst join", {{0, "1 2"}, {1, "a"}, {0, "bang"}}, {"0: list 1 2", "0: list 1 2 a"}},
        // iter
        {"lyst iter", {{0, "1 2 3"}}, {}},
        {"lyst iter 2", {{0, "1 2 3"}, {0, "bang"}}, {"0: list 1 2", "0: int 3", "0: list 1 2", "0: int 3"}},
        {"lyst iter 2.7", {{0, "a b c"}}, {"0: a b", "0: c"}},
        // len counts the selector of a message
        {"lyst len", {{0, "1 2 3"}, {0, "foo 1 2"}, {0, "bang"}, {0, ""}}, {"0: int 3", "0: int 3", "0: int 3", "0: int 0"}},
        // reg and rev
        {"lyst reg", {{1, "a b"}, {0, "bang"}, {0, "1 2"}, {0, "bang"}}, {"0: a b", "0: list 1 2", "0: list 1 2"}},
        {"lyst reg", {{0, "foo"}}, {"0: foo"}},
        {"lyst rev", {{0, "1 2 3"}, {0, "bang"}}, {"0: list 3 2 1", "0: list 3 2 1"}},
        {"lyst rev", {{0, "x 1"}}, {"0: list 1 x"}},
        // rot
        {"lyst rot 1", {{0, "1 2 3"}}, {"0: list 3 1 2"}},
        {"lyst rot -1", {{0, "1 2 3"}}, {"0: list 2 3 1"}},
        {"lyst rot 4", {{0, "1 2 3"}, {0, "bang"}}, {"0: list 3 1 2", "0: list 3 1 2"}},
        {"lyst rot -5", {{0, "1 2 3"}}, {"0: list 3 1 2"}},
        {"lyst rot 1", {{0, ""}}, {}},
    });
}

// Counting differs between modes: nth counts from 1 and mth from 0, so on a b c "nth 2" picks b
// and "mth 2" picks c. An index past the end sends the untouched list right and nothing left. The
// sub row with 1 1 in 1 1 1 expects the start 2: the pair at 2 and 3 is the match, and the front 1
// has no partner left.
TEST_F(LystTest, CuttingAndPickingModes) {
    // Swap takes its indexes in pairs and applies them in turn; a leftover index is dropped. With
    // 0 1 1 2 2 on a b c, the pair 0 1 gives b a c, then 1 2 gives b c a, and the last 2 has no
    // partner. Lookup cuts toward zero, so 1.7 reads index 1 and -0.5 index 0, while 9, -1 and
    // symbols are skipped. Lace and delace stop at the shorter side, which drops an odd item.
    run_all({
        // slice and ecils: the right part goes first
        {"lyst slice 2", {{0, "1 2 3"}}, {"1: int 3", "0: list 1 2"}},
        {"lyst slice", {{0, "1 2 3"}}, {"1: list 1 2 3"}},
        {"lyst slice 5", {{0, "1 2 3"}}, {"0: list 1 2 3"}},
        {"lyst ecils 2", {{0, "1 2 3"}}, {"1: list 2 3", "0: int 1"}},
        {"lyst ecils 5", {{0, "1 2 3"}}, {"1: list 1 2 3"}},
        {"lyst ecils", {{0, "1 2 3"}}, {"0: list 1 2 3"}},
        // sub: the number of matches, then their starts from 1; matches do not overlap
        {"lyst sub 1 2", {{0, "1 2 3 1 2"}}, {"1: int 2", "0: int 1", "0: int 4"}},
        {"lyst sub 1 1", {{0, "1 1 1"}}, {"1: int 1", "0: int 2"}},
        {"lyst sub 9", {{0, "1 2"}}, {"1: int 0"}},
        {"lyst sub a b", {{0, "x a a b"}}, {"1: int 1", "0: int 3"}},
        {"lyst sub", {{0, "1 2"}}, {}},
        // nth and mth: the rest (or the list with the replacement) right, the element left
        {"lyst nth 2", {{0, "a b c"}}, {"1: a c", "0: b"}},
        {"lyst nth 2 x", {{0, "a b c"}}, {"1: a x c", "0: b"}},
        {"lyst nth 2 x", {{1, "2"}, {0, "a b c"}}, {"1: a c", "0: b"}},
        {"lyst nth 5", {{0, "a b c"}}, {"1: a b c"}},
        {"lyst nth", {{0, "a b c"}}, {"1: a b c"}},
        {"lyst nth 1", {{0, "7"}}, {"0: int 7"}},
        {"lyst mth 2", {{0, "a b c"}}, {"1: a b", "0: c"}},
        {"lyst mth", {{0, "a b c"}}, {"1: b c", "0: a"}},
        {"lyst mth 0 z", {{0, "a b c"}}, {"1: z b c", "0: a"}},
        // lookup: integer parts of numbers within the source
        {"lyst lookup a b c", {{0, "2 0 9 -1 1.7"}}, {"0: c a b"}},
        {"lyst lookup a b c", {{0, "-0.5 x 2"}}, {"0: a c"}},
        {"lyst lookup a b", {{0, "5"}}, {}},
        // lace and delace
        {"lyst lace a b", {{0, "1 2 3"}}, {"0: list 1 a 2 b"}},
        {"lyst 3 lace a b", {{0, "1 2 3"}}, {"0: list 1 a 2"}},
        {"lyst lace", {{0, "1 2"}}, {}},
        {"lyst delace", {{0, "1 2 3 4 5"}, {0, "7"}}, {"1: list 2 4", "0: list 1 3"}},
        // swap works on a copy; indexes outside the list do nothing
        {"lyst swap 0 2", {{0, "a b c"}, {0, "bang"}}, {"0: c b a", "0: c b a"}},
        {"lyst swap 0 0", {{0, "a b c"}}, {"0: a b c"}},
        {"lyst swap 0 1 1 2 2", {{0, "a b c"}}, {"0: b c a"}},
        {"lyst swap 1 -1 -1 2 0 3", {{0, "a b c"}}, {"0: a b c"}},
        // indexmap clamps to the list; an empty list gives nothing
        {"lyst indexmap 0 5 1", {{0, "a b c"}}, {"0: a c b"}},
        {"lyst indexmap -3 2", {{0, "a b c"}}, {"0: a c"}},
        {"lyst indexmap 0 1", {{0, ""}}, {}},
        {"lyst indexmap", {{0, "a b"}}, {}},
    });
}

// The right outlet goes first and gives, for each sorted atom, its position in the input from 0: 3
// 1 2 sorts to 1 2 3 with positions 1 2 0. Numbers come before symbols when ascending. Of the
// arguments tried, -1 alone reverses the order; -2 still ascends. The tie rows pin exact
// positions, so a different exchange order in the sort fails them even when the values come out
// right.
TEST_F(LystTest, OrderingModes) {
    // In the row with three messages, the bang after -1 must report positions 0 1 for the stored 2
    // 1. Had the first sort overwritten the stored list with 1 2, the positions would be 1 0.
    run_all({
        {"lyst sort", {{0, "3 1 2"}}, {"1: list 1 2 0", "0: list 1 2 3"}},
        {"lyst sort -1", {{0, "3 1 2"}}, {"1: list 0 2 1", "0: list 3 2 1"}},
        {"lyst sort 1", {{0, "3 1 2"}}, {"1: list 1 2 0", "0: list 1 2 3"}},
        {"lyst sort -2", {{0, "3 1 2"}}, {"1: list 1 2 0", "0: list 1 2 3"}},
        {"lyst sort", {{0, "b 2 a 1.5"}}, {"1: list 3 1 2 0", "0: list 1.5f 2 a b"}},
        {"lyst sort -1", {{0, "b 2 a 1.5"}}, {"1: list 0 2 1 3", "0: b a 2 1.5f"}},
        // longer lists take the quicksort
        {"lyst sort", {{0, "5 3 9 1 7 2 8 6"}}, {"1: list 3 5 1 0 7 4 6 2", "0: list 1 2 3 5 6 7 8 9"}},
        {"lyst sort -1", {{0, "5 3 9 1 7 2 8 6"}}, {"1: list 2 6 4 7 0 1 5 3", "0: list 9 8 7 6 5 3 2 1"}},
        {"lyst sort", {{0, "zz b 10 2.5 -1 a 7"}}, {"1: list 4 3 6 2 5 1 0", "0: list -1 2.5f 7 10 a b zz"}},
        // with ties the quicksort's exchanges decide the positions
        {"lyst sort", {{0, "3 1 2 1 3 2 1"}}, {"1: list 3 6 1 5 2 4 0", "0: list 1 1 1 2 2 3 3"}},
        {"lyst sort -1", {{0, "3 1 2 1 3 2 1"}}, {"1: list 4 0 5 2 6 3 1", "0: list 3 3 2 2 1 1 1"}},
        // the stored list stays as it came
        {"lyst sort", {{0, "2 1"}, {1, "-1"}, {0, "bang"}}, {"1: list 1 0", "0: list 1 2", "1: list 0 1", "0: list 2 1"}},
        // selection sort: ascending takes the first of equal atoms, descending the last
        {"lyst sort", {{0, "1 1.0 0"}}, {"1: list 2 1 0", "0: list 0 1f 1"}},
        {"lyst sort -1", {{0, "1 1.0 0"}}, {"1: list 1 0 2", "0: list 1f 1 0"}},
        {"lyst scramble", {{0, "7"}}, {"1: int 0", "0: int 7"}},
        {"lyst scramble", {{0, ""}}, {}},
    });
}

// Equality here depends on type: the integer 2 does not match 2.0, yet the floats -0. and 0. match
// in sect and unique. Sect sends a common atom once, while union keeps repeats from the right
// list, so 1 2 with 2 3 3 gives 1 2 3 3. Compare sends the differing positions right before the 0
// left; a position that exists in just one list counts as different, hence 1 and 3 for 1 2 3
// against 1 5 3 4.
TEST_F(LystTest, SetModes) {
    run_all({
        {"lyst sect 2 3 4", {{0, "1 2 2 3"}}, {"0: list 2 3"}},
        {"lyst sect 2", {{0, "1"}}, {"1: bang"}},
        {"lyst sect", {{0, "1"}}, {"1: bang"}},
        {"lyst sect 2.0", {{0, "2 2.0"}}, {"0: float 2f"}},
        {"lyst unique 0.", {{0, "-0. 1. 0"}}, {"0: list 1f 0"}},
        {"lyst sect -0. 1", {{0, "0. 0. 1 1."}}, {"0: list 0f 1"}},
        {"lyst union 2 3 3", {{0, "1 2"}}, {"0: list 1 2 3 3"}},
        {"lyst 3 union 2 3 4", {{0, "1 2"}}, {"0: list 1 2 3"}},
        {"lyst unique b", {{0, "a b c b"}}, {"0: a c"}},
        {"lyst unique", {{0, "a b a"}}, {"0: a b a"}},
        {"lyst unique a", {{0, "a"}}, {}},
        {"lyst filter b", {{0, "a b c b"}}, {"1: list 0 2", "0: a c"}},
        {"lyst filter a", {{0, "a a"}}, {}},
        // thin: equal only with the same type and bits
        {"lyst thin", {{0, "1 2 1 3 2"}}, {"0: list 1 2 3"}},
        {"lyst thin", {{0, "1 1.0 1 1.0 x x"}}, {"0: list 1 1f x"}},
        {"lyst change", {{0, "1 2"}, {0, "1 2"}, {0, "1 3"}}, {"1: int 1", "0: list 1 2", "1: int 0", "1: int 1", "0: list 1 3"}},
        {"lyst change", {{1, "1 2"}, {0, "1 2"}}, {"1: int 0"}},
        {"lyst change", {{0, ""}}, {}},
        {"lyst compare 1 5 3 4", {{0, "1 2 3"}}, {"1: list 1 3", "0: int 0"}},
        {"lyst compare 1 5", {{0, "1 2"}}, {"1: int 1", "0: int 0"}},
        {"lyst compare 1 2", {{0, "1 2"}}, {"0: int 1"}},
        {"lyst compare 1 2", {{0, "1 2.0"}}, {"1: int 1", "0: int 0"}},
    });
}

// Symbols add nothing to a sum, and one float makes the total a float. An even count takes the
// mean of the two middle values: 1 2 3 4 gives 2.5, while 1 3 gives the integer 2 because both are
// integers and the mean is whole. The repeated bang must pick the same middle atom, integer or
// float, as the first time.
TEST_F(LystTest, StatisticsModes) {
    keltest::PostCapture posts;
    run_all({
        {"lyst sum", {{0, "1 2 3"}}, {"0: int 6"}},
        {"lyst sum", {{0, "1 2.5"}}, {"0: float 3.5f"}},
        {"lyst sum", {{0, "a b"}}, {"0: int 0"}},
        {"lyst sum", {{0, "x 2 3"}, {0, "bang"}}, {"0: int 5", "0: int 5"}},
        {"lyst sum", {{0, ""}}, {}},
        // an integer total beyond 64 bits saturates
        {"lyst sum", {{0, "9223372036854775807 9223372036854775807"}}, {"0: int 9223372036854775807"}},
        {"lyst median", {{0, "3 1 2"}}, {"0: int 2"}},
        {"lyst median", {{0, "1 2 3 4"}}, {"0: float 2.5f"}},
        {"lyst median", {{0, "1 3"}}, {"0: int 2"}},
        {"lyst median", {{0, "2.5 1 9"}}, {"0: float 2.5f"}},
        {"lyst median", {{0, "4.5"}}, {"0: float 4.5f"}},
        // with an integer and a float of the middle value, the selection sort's exchanges pick
        {"lyst median", {{0, "1 3 4 0 6 2 5 2 2."}}, {"0: float 2f"}},
        {"lyst median", {{0, "1 2. 3 2 0 5 4 2 6"}}, {"0: int 2"}},
        {"lyst median", {{0, "1 2. 3 2 0 5 4 2 6"}, {0, "bang"}}, {"0: int 2", "0: int 2"}},
        {"lyst median", {{0, "-0. 1 -1 0. 2 -2 0."}}, {"0: float -0f"}},
        {"lyst median", {{0, "5 9 5 1 5 9 5 1 5"}}, {"0: int 5"}},
        {"lyst median", {{0, "4 1 3 2 3 5 2 4"}}, {"0: int 3"}},
        {"lyst median", {{0, "4 1 3. 2 2.5 5 2 4"}}, {"0: float 2.75f"}},
    });
    // Checked before the failing case runs, so the exact comparison below sees that case's message
    // and nothing left from the table.
    EXPECT_TRUE(posts.texts(POST_KIND_ERROR).empty());
    // A symbol makes median send nothing at all, unlike sum, which passes over it.
    run_case({"lyst median", {{0, "1 a"}}, {}});
    EXPECT_EQ(posts.texts(POST_KIND_ERROR), Lines{"median mode: list containing numbers only expected"});
}

// The right outlet goes first: for stream 1 when the window is full and 0 while it fills, for
// queue and stack the number of items. Emptying or resizing a window also reports 0 at once:
// "stream 5" sent 2 on the right gives 0, then a gives 0, and b gives 1 and the list. A full queue
// or stack refuses further items. A bang on the empty queue is silent, while on the empty stack it
// sends -1.
TEST_F(LystTest, StreamQueueAndStackModes) {
    run_all({
        {"lyst stream 3", {{0, "1"}, {0, "2"}, {0, "3"}, {0, "4"}},
         {"1: int 0", "1: int 0", "1: int 1", "0: list 1 2 3", "1: int 1", "0: list 2 3 4"}},
        {"lyst stream -3", {{0, "1"}, {0, "2"}, {0, "3"}, {0, "4"}, {0, "bang"}},
         {"1: int 0", "1: int 0", "1: int 1", "0: list 3 2 1", "1: int 1", "0: list 4 3 2", "1: int 1", "0: list 4 3 2"}},
        {"lyst stream 3", {{0, "1 2 3 4 5"}},
         {"1: int 0", "1: int 0", "1: int 1", "0: list 1 2 3", "1: int 1", "0: list 2 3 4", "1: int 1", "0: list 3 4 5"}},
        {"lyst stream 2", {{0, "1 2"}, {0, "lystclear"}, {0, "3"}, {0, "bang"}},
         {"1: int 0", "1: int 1", "0: list 1 2", "1: int 0", "1: int 0", "1: int 0"}},
        {"lyst stream 5", {{1, "2"}, {0, "a b"}}, {"1: int 0", "1: int 0", "1: int 1", "0: a b"}},
        {"lyst stream 1", {{0, "foo 2"}}, {"1: int 1", "0: foo", "1: int 1", "0: int 2"}},
        {"lyst 3 queue", {{0, "1 2 3 4"}, {0, "bang"}, {0, "bang"}, {0, "bang"}, {0, "bang"}},
         {"1: int 3", "1: int 2", "0: int 1", "1: int 1", "0: int 2", "1: int 0", "0: int 3"}},
        // the ring wraps
        {"lyst 3 queue", {{0, "1 2"}, {0, "bang"}, {0, "3 4"}, {0, "bang"}, {0, "bang"}, {0, "bang"}},
         {"1: int 2", "1: int 1", "0: int 1", "1: int 3", "1: int 2", "0: int 2", "1: int 1", "0: int 3", "1: int 0",
          "0: int 4"}},
        {"lyst queue", {{0, "a"}, {1, "x"}, {0, "lystclear"}, {0, "bang"}}, {"1: int 1"}},
        {"lyst stack", {{0, "a b c"}, {0, "bang"}, {0, "bang"}, {0, "bang"}, {0, "bang"}},
         {"1: int 3", "1: int 2", "0: c", "1: int 1", "0: b", "1: int 0", "0: a", "1: int -1"}},
        {"lyst 2 stack", {{0, "1 2 3"}, {0, "bang"}}, {"1: int 2", "1: int 1", "0: int 2"}},
    });
}

// A mode message replaces both the mode and its argument and drops the stored list, even when it
// names the mode already set: after "mode reg" the bang sends nothing. Lystclear drops the stored
// list too, but group keeps its size of 3, while nth loses its index and then sends the whole list
// right.
TEST_F(LystTest, ModeMessagesAndClearing) {
    keltest::PostCapture posts;
    run_all({
        {"lyst rev", {{0, "mode sort -1"}, {0, "3 1 2"}}, {"1: list 0 2 1", "0: list 3 2 1"}},
        {"lyst reg", {{0, "1 2"}, {0, "mode reg"}, {0, "bang"}}, {"0: list 1 2"}},
        {"lyst stream", {{0, "mode stream 2"}, {0, "1 2"}}, {"1: int 0", "1: int 0", "1: int 1", "0: list 1 2"}},
        {"lyst group 3", {{0, "1 2"}, {0, "lystclear"}, {0, "bang"}, {0, "1 2 3"}}, {"0: list 1 2 3"}},
        {"lyst reg", {{0, "1 2"}, {0, "lystclear"}, {0, "bang"}}, {"0: list 1 2"}},
        {"lyst nth 2", {{0, "a b"}, {0, "lystclear"}, {0, "a b"}}, {"1: a", "0: b", "1: a b"}},
    });
    // Changing modes and clearing are ordinary messages and must post no error.
    EXPECT_TRUE(posts.texts(POST_KIND_ERROR).empty());

    // No mode, or an unknown one: an error, then nothing but the mode message works.
    struct Bad {
        const char* box;
        const char* error;
    } bad[] = {{"lyst", "unknown mode (must be a symbol)"},
               {"lyst 12", "unknown mode (must be a symbol)"},
               {"lyst frob 1", "frob unknown mode"},
               {"lyst rev", "unknown mode (must be a symbol)"}};
    for (const Bad& b : bad) {
        // Emptied for each row, so the comparison below demands exactly one error from this box.
        posts.clear();
        Box x(b.box);
        // A missing or unknown mode does not stop the object from being made; it exists and stays
        // inactive.
        ASSERT_TRUE(x.ok()) << b.box;
        // The last row starts with a working mode and breaks it: 5 is not a symbol, so the box
        // must go inactive and not fall back to rev.
        if (std::string(b.box) == "lyst rev") x.send("mode 5");
        EXPECT_EQ(posts.texts(POST_KIND_ERROR), Lines{b.error}) << b.box;
        x.send("1 2");
        x.send("bang");
        x.send(1, "3");
        x.send("lystclear");
        EXPECT_EQ(x.out(), Lines{}) << b.box;
        // For assist, 1 asks about inlets and 2 about outlets; the index counts from 0.
        for (long io : {1, 2})
            for (long i : {0, 1}) EXPECT_EQ(x.assist(io, i), "(inactive)") << b.box;
        // The box must recover in place. The single output line also shows that nothing sent while
        // it was inactive was kept for later.
        x.send("mode rev");
        x.send("1 2");
        EXPECT_EQ(x.out(), Lines{"0: list 2 1"}) << b.box;
    }
}

TEST_F(LystTest, Capacity) {
    // A leading number sets the capacity, cut to an integer (2.9 gives 2) and held between 1 and
    // 32767, so 0 and -4 become 1 and 40000 becomes 32767. Without one it is 256. In "lyst.rev 7"
    // the mode is in the name, so the 7 is not read as a capacity.
    struct C {
        const char* box;
        t_atom_long size;
    } sizes[] = {{"lyst rev", 256},         {"lyst 512 group 4", 512},          {"lyst 0 rev", 1},
                 {"lyst 1 rev", 1},         {"lyst 40000 rev", 32767},          {"lyst rev @lystmaxsize 3", 3},
                 {"lyst.rev 7", 256},       {"lyst 2.9 rev", 2},                {"lyst sort @lystmaxsize -4", 1}};
    for (const C& c : sizes) {
        Box b(c.box);
        ASSERT_TRUE(b.ok()) << c.box;
        EXPECT_EQ(object_attr_getlong(b.obj(), gensym("lystmaxsize")), c.size) << c.box;
    }
    // The selector of a message takes a place in the capacity: "foo 1 2 3" at 3 keeps foo 1 2.
    // Setting the capacity it already has changes nothing, so reg still answers the bang after
    // 256, but not after 10. Iter is bounded twice at 5: its chunk size of 9 and its seven atoms
    // are both cut, which leaves one list of five.
    run_all({
        {"lyst 3 rev", {{0, "1 2 3 4 5"}}, {"0: list 3 2 1"}},
        {"lyst 3 len", {{0, "foo 1 2 3"}}, {"0: int 3"}},
        {"lyst 3 reg", {{0, "foo 1 2 3"}}, {"0: foo 1 2"}},
        {"lyst 1 reg", {{0, "foo 1"}}, {"0: foo"}},
        // a new capacity empties the lists and sets the mode again with its argument
        {"lyst group 2", {{0, "9"}, {0, "lystmaxsize 10"}, {0, "1 2 3"}, {0, "bang"}}, {"0: list 1 2", "0: int 3"}},
        {"lyst reg", {{0, "1 2"}, {0, "lystmaxsize 10"}, {0, "bang"}}, {"0: list 1 2"}},
        {"lyst reg", {{0, "1 2"}, {0, "lystmaxsize 256"}, {0, "bang"}}, {"0: list 1 2", "0: list 1 2"}},
        // the window keeps its order
        {"lyst stream -2", {{0, "lystmaxsize 10"}, {0, "1 2"}}, {"1: int 0", "1: int 0", "1: int 1", "0: list 2 1"}},
        {"lyst 5 iter 9", {{0, "1 2 3 4 5 6 7"}}, {"0: list 1 2 3 4 5"}},
        // creation arguments are cut like any message to the right inlet
        {"lyst 3 join 1 2 3 4 5 6 7 8", {{0, "a"}}, {"0: a 1 2"}},
        {"lyst 2 reg 1 2 3 4 5 6", {{0, "bang"}}, {"0: list 1 2"}},
    });
}

// A box loaded from a patcher file gets its frozen capacity from the box's dictionary.
TEST_F(LystTest, FrozenCapacityOfTheBoxBeingLoaded) {
    t_dictionary* box = dictionary_new();
    t_dictionary* frozen = dictionary_new();
    dictionary_appendlong(frozen, gensym("lystmaxsize"), 5);
    dictionary_appenddictionary(box, gensym("frozen_object_attributes"), (t_object*)frozen);
    t_symbol* D = gensym("#D");
    // Kept because the symbol is shared by the whole process; whatever it pointed to has to come
    // back.
    void* before = D->s_thing;
    D->s_thing = box;
    {
        // Three capacities compete here: 100 as the leading number, 50 as a typed attribute and 5
        // from the dictionary. The dictionary's wins.
        Box b("lyst 100 rev @lystmaxsize 50");
        // Put back ahead of the first ASSERT, which returns from the test when it fails and would
        // leave the symbol pointing at this test's dictionary.
        D->s_thing = before;
        ASSERT_TRUE(b.ok());
        EXPECT_EQ(object_attr_getlong(b.obj(), gensym("lystmaxsize")), 5);
        b.send("1 2 3 4 5 6 7");
        EXPECT_EQ(b.out(), Lines{"0: list 5 4 3 2 1"});
    }
    D->s_thing = before;
    // Freed once the symbol no longer points to it.
    object_free(box);

    Box plain("lyst rev");
    long ac = 0;
    t_atom* av = nullptr;
    // Asks for an attribute of the attribute, its label. With a count of 0 and a null pointer, the
    // call allocates the atoms, and the test frees them below.
    ASSERT_EQ(object_attr_attr_getvalueof(plain.obj(), gensym("lystmaxsize"), gensym("label"), &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    EXPECT_STREQ(atom_getsym(av)->s_name, "Maximum List Length");
    sysmem_freeptr(av);
}

// A chunk that comes back to the right inlet while the chunks go out is refused.
TEST_F(LystTest, IterIgnoresTheRightInletWhileIterating) {
    keltest::PostCapture posts;
    Box b("lyst iter 1");
    ASSERT_TRUE(b.ok());
    // Wires the left outlet back to the right inlet, so each chunk returns as a new size while the
    // list is still being cut.
    outlet_add(outlet_nth(b.obj(), 0), inlet_nth(b.obj(), 1));
    b.send("1 2");
    EXPECT_EQ(b.out(), (Lines{"0: int 1", "0: int 2"}));
    // One warning for each of the two chunks. The size stays 1 throughout, as the second chunk
    // shows.
    EXPECT_EQ(posts.texts(POST_KIND_WARNING), (Lines{"ignoring value during iteration", "ignoring value during iteration"}));
    // With the loop undone, the same inlet takes a size again, so the refusal lasts no longer than
    // the iteration: 2 now cuts 1 2 3 into 1 2 and 3. The lines read earlier do not come back,
    // since out() hands over just what is new.
    outlet_rm(outlet_nth(b.obj(), 0), inlet_nth(b.obj(), 1));
    b.send(1, "2");
    b.send("1 2 3");
    EXPECT_EQ(b.out(), (Lines{"0: list 1 2", "0: int 3"}));
}

// The texts follow the state of the box and not just the mode: "stream 4" names its 4 elements,
// and stream without a size names the capacity, 256. Inlets and outlets that a mode does not use,
// or that do not exist, answer "(inactive)".
TEST_F(LystTest, AssistanceAndInletInfo) {
    struct C {
        const char* box;
        long io, index;
        const char* text;
    } cases[] = {
        {"lyst group", 1, 0, "(anything) items to collect into a list"},
        {"lyst group", 1, 1, "(int) maximum output list length"},
        {"lyst group", 2, 1, "(inactive)"},
        {"lyst len", 1, 1, "(inactive)"},
        {"lyst len", 2, 0, "(int) length of list"},
        {"lyst sect", 2, 1, "(bang) bang if nothing is common between both input lists"},
        {"lyst lookup", 1, 0, "(int/list) position (start at 0) in list to extract"},
        {"lyst queue", 2, 1, "(int) number of items in queue"},
        {"lyst stream", 2, 0, "(anything) last 256 elements"},
        {"lyst stream 4", 2, 1, "(int) 1 if the 4 elements are defined"},
        {"lyst stream", 1, 1, "(int) defines output list length"},
        {"lyst compare", 2, 0, "(int) 1 when lists are equals, 0 otherwise"},
        {"lyst swap", 2, 1, "(list) reordered indices list"},
        {"lyst indexmap", 1, 1, "(anything) indices list"},
        {"lyst indexmap", 2, 1, "(inactive)"},
        {"lyst.mth", 2, 1, "(list) source list with mth element removed"},
        {"lyst rev", 1, 2, "(inactive)"},
    };
    for (const C& c : cases) {
        Box b(c.box);
        ASSERT_TRUE(b.ok()) << c.box;
        EXPECT_EQ(b.assist(c.io, c.index), c.text) << c.box << " " << c.io << " " << c.index;
    }

    // Returns 1 for a cold inlet and 0 for a hot one. The flag starts at 0, so an inlet the object
    // does not mark counts as hot.
    auto cold = [](Box& b, long inlet) {
        char t = 0;
        object_method(b.obj(), gensym("inletinfo"), nullptr, (void*)inlet, &t);
        return (int)t;
    };
    Box rev("lyst rev");
    EXPECT_EQ(cold(rev, 0), 0);
    EXPECT_EQ(cold(rev, 1), 1);
    // a window still filling sends nothing but 0 until its last item
    Box s("lyst stream 3");
    EXPECT_EQ(cold(s, 0), 1);
    s.send("a");
    EXPECT_EQ(cold(s, 0), 1);
    s.send("b");
    // With a and b held, the next item completes the window of 3 and sends a list, so the left
    // inlet turns hot one item before the window is full.
    EXPECT_EQ(cold(s, 0), 0);
    s.send("c");
    EXPECT_EQ(cold(s, 0), 0);
    EXPECT_EQ(cold(s, 1), 1);
}

// The tick that seeds the scramble mode, as the test sets it.
long s_tick = 0;
long test_ticks(void) { return s_tick; }

TEST_F(LystTest, ScrambleIsSeededFromAUniqueTick) {
    // The last seed handed out lives as long as the process, and the exact results below need
    // ticks 1 and 1000 to be ahead of it. The test can therefore run only where nothing has loaded
    // the class yet.
    if (class_getifloaded(gensym("box"), gensym("lyst")))
        GTEST_SKIP() << "lyst objects of this process took seeds before the tick could be set";
    ASSERT_EQ(external_load("lyst", 0, gensym("lyst")), 0);
    t_class* c = class_findbyname(gensym("box"), gensym("lyst"));
    ASSERT_NE(c, nullptr);
    // Installed after the class is loaded but before the first box, because the seed is taken when
    // an object is made.
    class_extra_store(c, gensym("lyst_ticks"), reinterpret_cast<void*>(&test_ticks));
    s_tick = 1;
    Box one("lyst scramble");
    Box same_tick("lyst scramble");   // one more than the last value handed out: 2
    s_tick = 1000;
    Box later("lyst scramble");
    one.send("a b c d e");
    // Positions refer to the input: 2 0 3 1 4 read from a b c d e gives c a d b e.
    EXPECT_EQ(one.out(), (Lines{"1: list 2 0 3 1 4", "0: c a d b e"}));
    later.send("a b c d e");
    EXPECT_EQ(later.out(), (Lines{"1: list 3 4 2 1 0", "0: d e c b a"}));
    same_tick.send("a b c d e");
    Lines other = same_tick.out();
    ASSERT_EQ(other.size(), 2u);
    EXPECT_NE(other[1], "0: c a d b e") << "two objects of one tick drew the same numbers";
    // bang scrambles the previous result again, with positions into it
    one.send("bang");
    Lines again = one.out();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_NE(again[1], "0: c a d b e");
    // Takes the test's tick away again, so later objects do not draw from it.
    class_extra_store(c, gensym("lyst_ticks"), nullptr);
}

// Runs in any order: a tick beyond every earlier one is taken as it is.
TEST_F(LystTest, ObjectsMadeInOneTickGetSeedsOneApart) {
    Box first("lyst scramble");   // loads the bundle when no test did
    ASSERT_TRUE(first.ok());
    t_class* c = class_findbyname(gensym("box"), gensym("lyst"));
    class_extra_store(c, gensym("lyst_ticks"), reinterpret_cast<void*>(&test_ticks));
    // Larger than the ticks the other test sets, and still within a signed 32-bit integer.
    s_tick = 2000000000;
    // Built in this order, a gets the seed 2000000000 and b 2000000001. The two spellings share
    // one counter; otherwise both would start from the same seed.
    Box a("lyst scramble"), b("lyst.scramble");
    // Can go before anything is sent, since both seeds are already fixed.
    class_extra_store(c, gensym("lyst_ticks"), nullptr);
    a.send("a b c d e f g h");
    b.send("a b c d e f g h");
    EXPECT_EQ(a.out(), (Lines{"1: list 4 0 1 6 5 2 7 3", "0: e a b g f c h d"}));
    EXPECT_EQ(b.out(), (Lines{"1: list 1 2 4 3 0 6 5 7", "0: b c e d a g f h"}));
}

// Long lists on a thread with a small stack: neither sort nor sub recurses per atom.
struct SmallStackRun {
    // Both pointers are borrowed from the caller, which waits for the thread, so they stay valid
    // while it runs.
    Box* box;
    std::vector<t_atom>* atoms;
};
void* send_list(void* arg) {
    auto* r = static_cast<SmallStackRun*>(arg);
    // Hands the atoms straight to the object and waits for the method to return, so the whole of
    // the work happens on this thread's stack.
    object_method_typed(r->box->obj(), gensym("list"), (long)r->atoms->size(), r->atoms->data(), nullptr);
    return nullptr;
}
void run_on_small_stack(Box& b, std::vector<t_atom>& atoms) {
    SmallStackRun r{&b, &atoms};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 256 KB over 32767 atoms is about 8 bytes each, less than a call frame, so recursion as deep
    // as the list would overflow it.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, &attr, send_list, &r), 0);
    // The join comes before anything reads the box's output, and it keeps r and the atoms alive
    // until the thread is done.
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

TEST_F(LystTest, LongListsRunOnASmallStack) {
    // The largest capacity a box can have, so no atom is cut off.
    const long n = 32767;
    std::vector<t_atom> atoms(n);
    // Already in order, the input that drives a quicksort with a poorly placed pivot to its
    // greatest depth. Value i sits at position i, so the sorted values and the positions must read
    // the same.
    for (long i = 0; i < n; ++i) atom_setlong(&atoms[i], i);
    Box sorter("lyst 32767 sort");
    run_on_small_stack(sorter, atoms);
    Lines out = sorter.out();
    ASSERT_EQ(out.size(), 2u);
    // Skips the outlet number and its colon, the one part in which the two lines differ.
    EXPECT_EQ(out[0].substr(2), out[1].substr(2)) << "sorted input keeps its order and its positions";
    EXPECT_EQ(out[0].substr(0, 15), "1: list 0 1 2 3");
    EXPECT_EQ(out[0].substr(out[0].size() - 12), " 32765 32766");

    // Every atom matches now, so sub sends the count and then 32767 starts, the greatest number of
    // matches for this length.
    for (auto& a : atoms) atom_setlong(&a, 1);
    Box finder("lyst 32767 sub 1");
    run_on_small_stack(finder, atoms);
    out = finder.out();
    ASSERT_EQ(out.size(), (size_t)n + 1);
    EXPECT_EQ(out[0], "1: int 32767");
    EXPECT_EQ(out[1], "0: int 1");
    EXPECT_EQ(out[n], "0: int 32767");
}

// Long lists of every shape the sort treats apart (ties, runs already in order, a run
// in order but for one pair, reversed): the values come out in order and the index
// outlet names, for each, the position it came from, each position once.
TEST_F(LystTest, LongListsOfEveryShapeSortWithTheirPositions) {
    const long n = 32767;
    struct Shape {
        const char* name;
        const char* box;
        // Gives the value for position i. The random one ignores i and moves its seed on, so it
        // has to be called once per position, as the fill loop does.
        std::function<long(long)> value;
        bool descending;
    };
    unsigned seed = 7;
    // The fixed seed and the wrap-around of unsigned arithmetic make each run use the same values.
    // They lie between 0 and 4999, so 32767 of them must contain ties. The seed is captured by
    // reference, so the descending shape continues the sequence where the first stopped.
    auto random = [&seed](long) { return long((seed = seed * 1103515245u + 12345u) >> 8) % 5000; };
    const Shape shapes[] = {
        {"random with ties", "lyst 32767 sort", random, false},
        {"random with ties, descending", "lyst 32767 sort -1", random, true},
        {"in order but one pair", "lyst 32767 sort", [](long i) { return i == 100 ? 30000 : i == 30000 ? 100 : i; }, false},
        {"reversed", "lyst 32767 sort", [](long i) { return n - i; }, false},
        {"in order, descending", "lyst 32767 sort -1", [](long i) { return i; }, true},
        {"in order with ties", "lyst 32767 sort", [](long i) { return i / 2; }, false},
    };
    for (const Shape& sh : shapes) {
        std::vector<t_atom> atoms(n);
        for (long i = 0; i < n; ++i) atom_setlong(&atoms[i], sh.value(i));
        Box sorter(sh.box);
        run_on_small_stack(sorter, atoms);
        Lines out = sorter.out();
        ASSERT_EQ(out.size(), 2u) << sh.name;
        std::vector<long> index, value;
        // The right outlet's line comes first and holds the positions; the left one holds the
        // values.
        for (auto [line, into] : {std::pair{&out[0], &index}, std::pair{&out[1], &value}}) {
            std::istringstream words(line->substr(line->find("list") + 4));
            long v;
            while (words >> v) into->push_back(v);
        }
        // The sizes are checked before the loop below indexes both vectors up to n.
        ASSERT_EQ(index.size(), size_t(n)) << sh.name;
        ASSERT_EQ(value.size(), size_t(n)) << sh.name;
        std::vector<char> seen(n, 0);
        long misplaced = 0, disordered = 0;
        for (long i = 0; i < n; ++i) {
            long from = index[size_t(i)];
            // The range test comes first, so seen is not read out of bounds. With n entries, each
            // in range and none repeated, the positions form a permutation of the input.
            ASSERT_TRUE(from >= 0 && from < n && !seen[size_t(from)]) << sh.name << ": position " << from;
            seen[size_t(from)] = 1;
            // Read from the untouched input atoms, which ties value and position together.
            // Counting gives one failure per shape in place of thousands.
            if (atom_getlong(&atoms[size_t(from)]) != value[size_t(i)]) ++misplaced;
            // Equal neighbours pass in both directions, since ties may stand in any order.
            if (i && (sh.descending ? value[size_t(i) - 1] < value[size_t(i)] : value[size_t(i) - 1] > value[size_t(i)]))
                ++disordered;
        }
        EXPECT_EQ(misplaced, 0) << sh.name;
        EXPECT_EQ(disordered, 0) << sh.name;
    }
}

} // namespace
