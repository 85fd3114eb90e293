// The patcher's table of boxes by id: ids that land on the same slots and leave in any
// order must still find their boxes (an entry left behind a hole would be lost).
#include "patcher_env.h"
#include "patcher/kel_idtable.h"

#include <algorithm>
#include <string>
#include <vector>

using kelpatch::IdTable;

namespace {
t_jbox* box_no(size_t i) { return reinterpret_cast<t_jbox*>((i + 1) * 64); }
}  // namespace

TEST(IdTable, FindsEveryIdLeftAfterOthersGoInAnyOrder) {
    std::vector<t_symbol*> ids;
    for (int i = 0; i < 3000; i++) ids.push_back(gensym(("idt-" + std::to_string(i)).c_str()));
    IdTable t;
    for (size_t i = 0; i < ids.size(); i++) t.set(ids[i], box_no(i));
    ASSERT_EQ(t.size(), ids.size());
    // Every third goes, then every other of the rest, spread over the table.
    std::vector<bool> gone(ids.size());
    for (size_t i = 0; i < ids.size(); i += 3) t.erase(ids[i], box_no(i)), gone[i] = true;
    for (size_t i = 1; i < ids.size(); i += 6) t.erase(ids[i], box_no(i)), gone[i] = true;
    for (size_t i = 0; i < ids.size(); i++)
        ASSERT_EQ(t.find(ids[i]), gone[i] ? nullptr : box_no(i)) << ids[i]->s_name;
    EXPECT_EQ(t.size(), size_t(std::count(gone.begin(), gone.end(), false)));
}

TEST(IdTable, AnIdNamesItsLatestBoxAndGoesOnlyWithIt) {
    IdTable t;
    t_symbol* id = gensym("idt-shared");
    EXPECT_EQ(t.find(id), nullptr);
    t.set(id, box_no(1));
    t.set(id, box_no(2));
    EXPECT_EQ(t.size(), 1u);
    EXPECT_EQ(t.find(id), box_no(2));
    t.erase(id, box_no(1));   // a box the id no longer names leaves it alone
    EXPECT_EQ(t.find(id), box_no(2));
    t.erase(id, box_no(2));
    EXPECT_EQ(t.find(id), nullptr);
    EXPECT_EQ(t.size(), 0u);
    t.set(nullptr, box_no(3));
    EXPECT_EQ(t.size(), 0u);
    t.set(id, box_no(4));
    t.clear();
    EXPECT_EQ(t.find(id), nullptr);
}
