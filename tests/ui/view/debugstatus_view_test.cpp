// Views publish their live count on the debug-status object once a debugging
// component supplies its class.
#include "view_fixture.h"

#include "kernel/kel_debugstatus.h"

namespace {

struct t_debugstub {
    t_object ob;
    char enabled;
};
t_debugstub* s_stub = nullptr;

void* debugstub_new(t_symbol*, long, t_atom*) {
    s_stub = (t_debugstub*)object_alloc(s_keldebug_class);
    if (s_stub) s_stub->enabled = 1;
    return s_stub;
}

long views_entry() {
    static t_symbol* const name = gensym("patcherview_instances");
    return s_stub && object_attr_get(s_stub, name) ? (long)object_attr_getlong(s_stub, name) : -1;
}

class DebugStatusView : public viewtest::CanvasTest {};

TEST_F(DebugStatusView, EachViewMadeAndFreedIsPublished) {
    static t_class* c = [] {
        t_class* k = class_new("keldebug", (method)debugstub_new, nullptr, sizeof(t_debugstub), nullptr, A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    s_keldebug_class = c;
    keldebug_makeinstance();
    ASSERT_TRUE(s_stub);
    show(viewtest::fixture_text());
    long shown = views_entry();
    EXPECT_GE(shown, 1);
    t_object* second = kelview::makeView(patcher);
    ASSERT_TRUE(second);
    EXPECT_EQ(views_entry(), shown + 1);
    object_free(second);
    EXPECT_EQ(views_entry(), shown);
    s_stub->enabled = 0;
    s_keldebug_class = nullptr;
}

} // namespace
