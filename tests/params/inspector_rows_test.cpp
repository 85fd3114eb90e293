// A parameter box in the inspector, made as the side bar makes it: the Parameter rows keep
// the order their settings carry, every cell answers (a setting with no value gives an
// empty text), and nothing is posted on the way.
#include "hub_fixture.h"

#include "tests/support/post_capture.h"
#include "ui/inspector/inspector_impl.h"
#include "ui/inspector/kel_inspector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kparam;

namespace {

// The labels of a section's rows, in the order the inspector's table sorted them.
std::vector<std::string> labels_in(t_jinspector* x, const char* section) {
    std::vector<std::string> out;
    for (long i = 0; i < jdataview_numsections(x->dv); ++i) {
        t_jdv_section* s = jdataview_getnthsection(x->dv, i);
        if (std::string(jdataview_section_getname(x->dv, s)->s_name) != section) continue;
        for (long r = 0; r < jdataview_section_getnumrows(x->dv, s); ++r) {
            char buf[256];
            jdataview_getcelltext(x->dv, gensym("name"), jdataview_id2row(x->dv, s, r), buf, sizeof buf);
            out.push_back(buf);
        }
    }
    return out;
}

TEST(ParameterInspector, RowsFollowTheirOrderAndEveryCellAnswersWithoutAnError) {
    init();
    HubPatcher hp({named("level")});
    ASSERT_TRUE(hp.box(1));
    keltest::PostCapture posts;
    jinspector_initclass();
    t_object* box = hp.box(1);
    auto* x = (t_jinspector*)inspector_makeinspector(nullptr, hp.p, 1, &box, nullptr, nullptr, 30, 1, 0, 0, 1);
    ASSERT_TRUE(x);   // a box of the inspected patcher, freed with it
    jinspector_selectcategory(x, gensym("Parameter"));
    jdataview_sort(x->dv, gensym("name"), 1);   // as the shown table's header asks
    std::vector<std::string> rows = labels_in(x, "Parameter");
    // Each cell of every row, as the table's cells ask while they show.
    for (auto& [name, e] : *x->editors)
        for (const char* col : {"name", "attrname", "value"}) {
            long len = -1;
            jdataview_getcelltextlength(x->dv, gensym(col), e, &len);
            EXPECT_GE(len, 0) << name->s_name << " " << col;
        }
    for (const std::string& t : posts.texts()) ADD_FAILURE() << "posted: " << t;
    // The settings' own order: mode and mapping first, then order, linking, the names.
    const std::vector<std::string> first = {"Parameter Mode Enable", "Visible to Mapping", "Order", "Link to Scripting Name",
                                            "Long Name", "Short Name"};
    ASSERT_GE(rows.size(), first.size()) << ::testing::PrintToString(rows);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + (long)first.size()), first)
        << ::testing::PrintToString(rows);
}

} // namespace
