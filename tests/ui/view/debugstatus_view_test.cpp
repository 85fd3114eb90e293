// Views publish their live count on the debug-status object once a debugging
// component supplies its class.
#include "view_fixture.h"

#include "kernel/kel_debugstatus.h"
#include "tests/support/debug_stub.h"

namespace {

long views_entry() { return keltest::debugstub_entry("patcherview_instances"); }

class DebugStatusView : public viewtest::CanvasTest {};

TEST_F(DebugStatusView, EachViewMadeAndFreedIsPublished) {
    keltest::debugstub_install();
    show(viewtest::fixture_text());
    long shown = views_entry();
    EXPECT_GE(shown, 1);
    t_object* second = kelview::makeView(patcher);
    ASSERT_TRUE(second);
    EXPECT_EQ(views_entry(), shown + 1);
    object_free(second);
    EXPECT_EQ(views_entry(), shown);
    keltest::debugstub_remove();
}

} // namespace
