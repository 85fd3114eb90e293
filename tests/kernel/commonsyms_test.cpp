/*
 * Reads the shared table of ready-made symbols as a plain array and checks it against what gensym
 * answers. The first test covers the header, identity and uniqueness, the second the order of the
 * frozen slots, the third the presence of certain names. All of them reach the slots through one
 * pointer cast, so they depend on the table's memory layout as well as on its contents.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "kernel/kel.h"

namespace {
// The symbol pointers start directly behind the stablesize field, so one step past it is slot 0.
// This holds only while no other field or padding comes between them.
t_symbol** slots(t_common_symbols_table* t) { return reinterpret_cast<t_symbol**>(&t->stablesize + 1); }
// Slots of the first release: the empty symbol, then byte order. Later slots are appended.
constexpr long kFirstRelease = 576;
} // namespace

TEST(CommonSymbols, HeaderSlotsAndIdentity) {
    t_common_symbols_table* t = common_symbols_gettable();
    ASSERT_EQ(t, common_symbols_gettable());
    EXPECT_EQ(t->stablesize, 500);
    EXPECT_EQ(t->s_nothing, gensym(""));
    EXPECT_EQ(slots(t)[0], gensym(""));
    EXPECT_EQ(t->s_sharp_P, gensym("#P"));
    EXPECT_EQ(t->s_patching_rect, gensym("patching_rect"));
    EXPECT_EQ(KEL_CSYM(s_bang), gensym("bang"));
    long n = common_symbols_count();
    ASSERT_GE(n, kFirstRelease);
    std::set<t_symbol*> distinct;
    for (long i = 0; i < n; i++) {
        ASSERT_NE(slots(t)[i], nullptr) << i;
        // insert answers false in second when the pointer is already in the set, so a name listed
        // twice fails here.
        EXPECT_TRUE(distinct.insert(slots(t)[i]).second) << slots(t)[i]->s_name;
    }
}

// Bundles compiled against the table read fixed offsets: the first release's
// slots must stay where they are (a reorder or an insertion breaks this).
TEST(CommonSymbols, FirstReleaseOrderIsFrozen) {
    t_symbol** s = slots(common_symbols_gettable());
    EXPECT_STREQ(s[0]->s_name, "");
    // Starts at 2 because each step compares a slot with the one before it, and slot 0 is the
    // empty symbol.
    for (long i = 2; i < kFirstRelease; i++)
        EXPECT_LT(std::strcmp(s[i - 1]->s_name, s[i]->s_name), 0) << i << " " << s[i]->s_name;
    EXPECT_STREQ(s[1]->s_name, "###box###");
    EXPECT_STREQ(s[kFirstRelease - 1]->s_name, "zurn");
}

TEST(CommonSymbols, NamesTheKernelRelies) {
    t_common_symbols_table* t = common_symbols_gettable();
    const char* want[] = {"_preset", "active", "attr_modified", "float", "getname", "modified", "settext", "#B",
                          "free", "firstview", "presentation", "hidden", "nobox", "dictionary", "alias", "style",
                          "box", "arguments", "attributes", "bgcolor", "textcolor", "mode", "list", "long",
                          "useimagebuffer", "kel", "bang", "int", "anything", "symbol", "set", "notify", "assist",
                          "inletinfo", "loadbang", "patcher", "jpatcher", "kelclass", "presentation_rect",
                          "hashtab_entry_new", "hashtab_entry_free", "hashtab_free"};
    // A set of pointers is enough: gensym gives one pointer per name.
    std::set<t_symbol*> all(slots(t), slots(t) + common_symbols_count());
    for (const char* w : want) EXPECT_TRUE(all.count(gensym(w))) << w;
}
