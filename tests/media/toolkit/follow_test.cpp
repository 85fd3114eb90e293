// "follow": performed pitches matched against a score with the lookahead and the window,
// late notes used up, stepping by hand, recording pitches and playing the score.
#include <string>
#include <vector>

#include "seq_support.h"
#include "tests/support/post_capture.h"

using namespace seqtest;
using objtest::Box;
using objtest::Lines;

namespace {

class Follow : public SeqTest {};

// A text score of note-ons: "time pitch" pairs.
std::string score(const char* leaf, std::vector<std::pair<int, int>> notes, bool offs = false) {
    std::string text;
    for (auto [t, p] : notes) {
        text += std::to_string(t) + " 144 " + std::to_string(p) + " 100;\n";
        if (offs) text += std::to_string(t + 50) + " 128 " + std::to_string(p) + " 0;\n";
    }
    return write_text(leaf, text);
}

Lines counts(std::initializer_list<int> n) {
    Lines r;
    for (int v : n) r.push_back("0: int " + std::to_string(v));
    return r;
}

TEST_F(Follow, MatchesAheadAndUsesUpLateNotes) {
    std::string s = score("four.txt", {{0, 60}, {100, 62}, {200, 64}, {300, 65}});
    Box b(("follow " + s).c_str());
    ASSERT_TRUE(b.ok());
    b.send("follow 0");
    EXPECT_EQ(b.out(), counts({0}));
    b.send("60");
    EXPECT_EQ(b.out(), counts({1}));
    b.send("64");
    EXPECT_EQ(b.out(), counts({2, 3}));
    b.send("62");   // passed over 100 ms of score time before the last match: late, used up
    EXPECT_EQ(b.out(), Lines{});
    b.send("62");   // used up once only: now it is looked for ahead, and is not there
    EXPECT_EQ(b.out(), Lines{});
    b.send("65");
    EXPECT_EQ(b.out(), counts({4}));
}

TEST_F(Follow, LookaheadAndWindowLimitTheSearch) {
    const struct {
        int last;        // score time of the pitch five notes ahead
        Lines first;     // what playing it gives
        Lines then;      // and then playing the first score note
    } cases[] = {
        // The third passed-over note is at 20 ms: the search reaches 20 + 150 ms.
        {50, counts({1, 2, 3, 4, 5, 6}), {}},
        {170, counts({1, 2, 3, 4, 5, 6}), {}},
        {171, {}, counts({1})},
    };
    for (const auto& c : cases) {
        std::string s = score("ahead.txt", {{0, 60}, {10, 61}, {20, 62}, {30, 63}, {40, 64}, {c.last, 70}});
        Box b(("follow " + s).c_str());
        b.send("follow 0");
        b.out();
        b.send("70");
        EXPECT_EQ(b.out(), c.first) << c.last;
        b.send("60");
        EXPECT_EQ(b.out(), c.then) << c.last;
    }
    // A lookahead of 0 and a window of 5: only the note at hand, or within 5 ms of it.
    std::string s = score("near.txt", {{0, 60}, {5, 61}, {6, 62}});
    Box b(("follow " + s + " 0 5").c_str());
    b.send("follow 0");
    b.out();
    b.send("62");
    EXPECT_EQ(b.out(), Lines{});
    b.send("61");
    EXPECT_EQ(b.out(), counts({1, 2}));
}

TEST_F(Follow, OctaveFlagMatchesAnOctaveAway) {
    std::string s = score("oct.txt", {{0, 60}, {100, 62}});
    Box o(("follow -o " + s).c_str());
    o.send("follow 0");
    o.out();
    o.send("72");
    EXPECT_EQ(o.out(), counts({1}));
    Box plain(("follow " + s).c_str());
    plain.send("follow 0");
    plain.out();
    plain.send("72");
    EXPECT_EQ(plain.out(), Lines{});
}

TEST_F(Follow, SteppingByHandAndTheEndOfTheScore) {
    keltest::PostCapture posts;
    std::string s = score("steps.txt", {{0, 60}, {100, 62}}, true);
    Box b(("follow " + s).c_str());
    b.send("next");
    EXPECT_TRUE(posts.contains("next: need to turn on follow"));
    b.send("follow 0");
    b.out();
    b.send("next");
    EXPECT_EQ(b.out(), (Lines{"1: int 60", "0: int 1"}));
    b.send("next");
    EXPECT_EQ(b.out(), (Lines{"1: int 62", "0: int 2"}));
    EXPECT_FALSE(posts.contains("end of score"));
    b.send("next");
    EXPECT_TRUE(posts.contains("end of score"));
    EXPECT_EQ(b.out(), counts({2}));

    keltest::PostCapture more;
    b.send("follow 5");
    EXPECT_EQ(b.out(), counts({2}));
    size_t stills = 0;
    for (const std::string& t : more.texts()) stills += t == "still end of score";
    // The first note, then one step to the second and one past the end; three are beyond it.
    EXPECT_EQ(stills, 3u);
}

TEST_F(Follow, RecordsPitchesAndPlaysThem) {
    Box b("follow");
    b.send("record");
    b.send("60");
    advance(100);
    b.send("62");
    b.send("stop");
    EXPECT_EQ(events_of(b.obj()), (std::vector<std::string>{"0: 144 60 60", "100: 144 62 60"}));
    b.send("start");
    advance(0);
    EXPECT_EQ(b.out(), (Lines{"1: int 60"}));
    advance(99);
    EXPECT_EQ(b.out(), Lines{});
    advance(1);
    EXPECT_EQ(b.out(), (Lines{"1: int 62"}));
}

TEST_F(Follow, ArgumentErrors) {
    keltest::PostCapture posts;
    std::string s = score("args.txt", {{0, 60}});
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"follow 5", "bad filename"},
        {"follow " + temp_name("none.txt"), nullptr},
        {"follow " + s + " x", "third arg needs an integer"},
        {"follow " + s + " 2 y", "fourth arg needs an integer"},
    };
    for (const auto& c : cases) {
        Box b(c.text.c_str());
        EXPECT_TRUE(b.ok()) << c.text;
        if (c.error) {
            EXPECT_TRUE(posts.contains(c.error)) << c.text;
        }
    }
    EXPECT_TRUE(posts.contains("couldn't read " + temp_name("none.txt")));
    EXPECT_FALSE(posts.contains("could not locate " + temp_name("none.txt")));
}

} // namespace
