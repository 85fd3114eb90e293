// The order of the names offered while an object name is typed, as a table: the word,
// the names in the source's order, the recent names with their dates, the favourites,
// and the order shown.
#include "tests/ui/view/view_fixture.h"

#include "ui/view/kel_completionrank.h"

#include "files/kel_path.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One row of the ordering table. The lists hold plain text because the symbols are made in the
// loop. Dates are small made-up numbers: only their order matters, so 7 counts as later than 3.
struct RankCase {
    const char* what;
    const char* typed;
    std::vector<const char*> names;
    std::vector<std::pair<const char*, long>> recent;   // name, date of last use
    // A row with nullptr still passes that nullptr on to winners_fromdictionary, so the favourites
    // of the row before do not carry over into it.
    const char* ranking;                                // the shipped file's text, or nullptr
    std::vector<const char*> expect;
};

// Puts a list into one string, so a failed comparison prints both orders in full. A space follows
// each name, the last one too, and a null entry shows as <null>.
std::string joined(const std::vector<t_symbol*>& v) {
    std::ostringstream o;
    for (t_symbol* s : v) o << (s ? s->s_name : "<null>") << ' ';
    return o.str();
}

class CompletionRank : public ::testing::Test {
protected:
    void SetUp() override { viewtest::view_env(); }
    // The favourite and disliked sets belong to the process, not to the fixture, so they are
    // emptied here to keep one test's ranking out of the next.
    void TearDown() override { winners_fromdictionary(nullptr); }
};

TEST_F(CompletionRank, OrdersNamesAsTheRulesSay) {
    // Here "pred" is a favourite and "print" is disliked. Typing "pr" over print, prepend, pred,
    // sprintf moves pred from third place to first, while the others keep their order.
    const char* pr_file = R"({"objects":{"winners":["pred"],"losers":["print"]}})";
    const std::vector<RankCase> cases = {
        {"an exact name in another case comes first", "Print", {"sprintf", "prints", "print"}, {}, nullptr,
         {"print", "prints", "sprintf"}},
        {"no history, no favourites: prefix names in source order, then the others", "pr",
         {"sprintf", "pack", "print", "prepend", "append"}, {}, nullptr, {"print", "prepend", "sprintf", "pack", "append"}},
        {"a favourite prefix name heads when nothing is exact or recent", "pr", {"print", "prepend", "pred", "sprintf"}, {},
         pr_file, {"pred", "print", "prepend", "sprintf"}},
        {"an exact name beats a favourite", "pr", {"print", "pred", "pr"}, {}, pr_file, {"pr", "print", "pred"}},
        {"a recent prefix name beats a favourite; the other prefix names keep their order", "pr",
         {"print", "pred", "prepend", "sprintf"}, {{"prepend", 4}}, pr_file, {"prepend", "print", "pred", "sprintf"}},
        {"recent names go latest first", "pr", {"prepend", "print", "prx"}, {{"prepend", 3}, {"print", 7}}, nullptr,
         {"print", "prepend", "prx"}},
        {"a recent name that only contains the word comes before the prefix names not used recently", "pr",
         {"print", "prepend", "sprintf", "zip"}, {{"sprintf", 5}}, nullptr, {"print", "sprintf", "prepend", "zip"}},
        {"without prefix names a recent other name heads", "pr", {"sprintf", "spray"}, {{"spray", 2}}, nullptr,
         {"spray", "sprintf"}},
        {"without prefix or recent names a favourite other name heads", "pr", {"sprintf", "spred", "apred"}, {},
         R"({"a":{"winners":["apred"]}})", {"apred", "sprintf", "spred"}},
        {"a name listed only as disliked is ranked like any other", "pr", {"print", "prepend"}, {}, pr_file,
         {"print", "prepend"}},
        {"the word ends at the first space", "pr 1 2", {"sprintf", "print"}, {}, nullptr, {"print", "sprintf"}},
        {"an empty word: every name is a prefix name", "", {"b", "a"}, {{"a", 1}}, nullptr, {"a", "b"}},
    };
    for (const RankCase& c : cases) {
        SCOPED_TRACE(c.what);
        t_dictionary* d = c.ranking ? dictionary_fromjson(c.ranking) : nullptr;
        if (c.ranking) {
            // Stops the test when the row's text does not parse; otherwise the row would be ranked
            // without its favourites and fail for a misleading reason.
            ASSERT_NE(d, nullptr);
        }
        winners_fromdictionary(d);
        // Freed before the sort runs, so the sets have to keep what they need without the
        // dictionary.
        if (d) object_free(d);
        t_hashtab* recency = nullptr;
        // A row without history passes a null table rather than an empty one, which covers that
        // input as well.
        if (!c.recent.empty()) {
            recency = hashtab_new(0);
            // gensym returns the same pointer for the same text, so a date stored here is found
            // again for the matching entry in names.
            for (auto& [name, date] : c.recent) hashtab_storelong(recency, gensym(name), date);
        }
        std::vector<t_symbol*> names, expect;
        for (const char* n : c.names) names.push_back(gensym(n));
        for (const char* n : c.expect) expect.push_back(gensym(n));
        // Sorts the vector's own storage in place, so names holds the result afterwards.
        applyNameSort(c.typed, names.data(), (long)names.size(), recency);
        EXPECT_EQ(joined(names), joined(expect));
        if (recency) object_free(recency);
    }
}

TEST_F(CompletionRank, RankingFileFillsBothSetsAndIgnoresOtherMembers) {
    // Covers three shapes of member: a list of names, a single name as a bare string, and a value
    // that is no dictionary at all.
    t_dictionary* d = dictionary_fromjson(
        R"({"one":{"winners":["metro","print"]},"two":{"winners":"pack","losers":["prepend"]},"three":7})");
    ASSERT_NE(d, nullptr);
    winners_fromdictionary(d);
    object_free(d);
    for (const char* w : {"metro", "print", "pack"}) EXPECT_TRUE(winners_contains(gensym(w))) << w;
    EXPECT_TRUE(losers_contains(gensym("prepend")));
    EXPECT_FALSE(winners_contains(gensym("prepend")));
    EXPECT_FALSE(winners_contains(gensym("three")));
}

TEST_F(CompletionRank, ShippedRankingFileLoadsOnce) {
    // Starts from unloaded sets, because winnersInitialize leaves sets that are already loaded
    // alone.
    winners_fromdictionary(nullptr);
    const char* src = std::getenv("KEL_TEST_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    path_setapppath_posix(src);   // the source tree's resources/ is then the support folder
    winnersInitialize();
    // Put back at once, so later file lookups do not go to the source tree.
    path_setapppath_posix(nullptr);
    EXPECT_TRUE(winners_contains(gensym("print"))) << "the application's winners.json was not found or not read";
    // Loaded sets stay: a second call does not read again over a change made since.
    t_dictionary* d = dictionary_fromjson(R"({"x":{"winners":["zzz"]}})");
    winners_fromdictionary(d);
    object_free(d);
    winnersInitialize();
    // Had the second call loaded the shipped file over the sets, "zzz" would be gone.
    EXPECT_TRUE(winners_contains(gensym("zzz")));
}

TEST_F(CompletionRank, AHoleInTheNamesIsDroppedNotDuplicated) {
    winners_fromdictionary(nullptr);
    // The count of three includes the hole. With "pr", print moves to the front as the prefix
    // name, sprintf follows, and the null ends in the last slot.
    std::vector<t_symbol*> names = {gensym("sprintf"), nullptr, gensym("print")};
    sort2(gensym("pr"), names.data(), 3, nullptr);
    EXPECT_EQ(joined(names), "print sprintf <null> ");
}

} // namespace
