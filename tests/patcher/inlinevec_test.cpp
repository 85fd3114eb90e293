// The short lists every box keeps in place: what a std::vector would hold, whether the
// entries fit in place or spilled to the heap, through growth, removal, copies and clearing.
#include "patcher/kel_inlinevec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using List = kelpatch::InlineVec<long, 2>;

std::vector<long> as_vector(const List& l) { return std::vector<long>(l.begin(), l.end()); }

List made_of(long n) {
    List l;
    for (long i = 0; i < n; i++) l.push_back(i * 10);
    return l;
}

} // namespace

TEST(InlineVec, HoldsWhatAVectorHoldsInPlaceAndSpilled) {
    for (long n : {0L, 1L, 2L, 3L, 5L, 64L}) {
        List l = made_of(n);
        std::vector<long> want;
        for (long i = 0; i < n; i++) want.push_back(i * 10);
        EXPECT_EQ(as_vector(l), want) << n;
        EXPECT_EQ((long)l.size(), n);
        EXPECT_EQ(l.empty(), n == 0);
        // A copy owns its own entries: changing one leaves the other.
        List copy = l;
        copy.push_back(-1);
        EXPECT_EQ(as_vector(l), want) << n;
        EXPECT_EQ(copy.size(), l.size() + 1);
        List assigned = made_of(7);
        assigned = l;
        EXPECT_EQ(as_vector(assigned), want) << n;
        // The conversion the callers that keep a snapshot use.
        std::vector<long> snapshot = l;
        EXPECT_EQ(snapshot, want) << n;
    }
}

TEST(InlineVec, RemovalKeepsTheOrderOfTheRest) {
    struct Case {
        long size, drop;
        std::vector<long> rest;
    } cases[] = {
        {1, 0, {}}, {2, 0, {10}}, {2, 10, {0}}, {3, 10, {0, 20}}, {5, 40, {0, 10, 20, 30}}, {3, 99, {0, 10, 20}},
    };
    for (const Case& c : cases) {
        List l = made_of(c.size);
        l.erase(std::remove(l.begin(), l.end(), c.drop), l.end());
        EXPECT_EQ(as_vector(l), c.rest) << c.size << " without " << c.drop;
    }
    List l = made_of(4);
    l.push_back(10);
    l.erase(std::remove(l.begin(), l.end(), 10L), l.end());
    EXPECT_EQ(as_vector(l), (std::vector<long>{0, 20, 30})) << "every equal entry goes";
}

TEST(InlineVec, ClearingAndReservingLeaveAUsableList) {
    List l = made_of(9);
    l.clear();
    EXPECT_TRUE(l.empty());
    l.push_back(7);
    EXPECT_EQ(as_vector(l), std::vector<long>{7});
    l.reserve(1);   // less than it holds room for: nothing changes
    l.reserve(40);
    EXPECT_EQ(as_vector(l), std::vector<long>{7});
    // An entry of the list itself, pushed as the list grows out of its place.
    List own = made_of(2);
    own.push_back(own[0]);
    own.push_back(own[2]);
    EXPECT_EQ(as_vector(own), (std::vector<long>{0, 10, 0, 0}));
}
