// The Window menu's items: titles from the window's "title" ("<untitled>" without one),
// their order, and the walk over the windows when there is no window class.
#include <gtest/gtest.h>

#include <string>

#include "kernel/kel_attr.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/menus/kel_windowitems.h"

namespace {

struct Titled {
    t_object ob;
    t_symbol* title;
};

t_object* titled(const char* title) {
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("windowitemtest_window", nullptr, nullptr, sizeof(Titled), nullptr, 0);
        class_addattr(c, attr_offset_new("title", gensym("symbol"), 0, nullptr, nullptr, offsetof(Titled, title)));
        class_register(gensym("nobox"), c);
    }
    auto* x = (Titled*)object_alloc(c);
    x->title = gensym(title);
    return &x->ob;
}

std::string title(t_object* item) {
    char buf[64] = "?";
    windowitem_makemenutitle(item, buf, sizeof buf);
    return buf;
}

TEST(WindowItems, TitlesAndTheirOrder) {
    keltest::ui_root();
    t_object* a = titled("alpha");
    t_object* b = titled("beta");
    t_object* none = titled("");
    int payload = 7;
    t_object* ia = windowitem_new(a, &payload);
    t_object* ib = windowitem_new(b, nullptr);
    t_object* in = windowitem_new(none, nullptr);
    t_object* ix = windowitem_new(nullptr, nullptr);
    EXPECT_EQ(windowitem_getwindow(ia), a);
    EXPECT_EQ(windowitem_getdata(ia), &payload);
    EXPECT_EQ(title(ia), "alpha");
    EXPECT_EQ(title(in), "<untitled>");
    EXPECT_EQ(title(ix), "<untitled>");
    EXPECT_LT(windowitem_comparetitles(ia, ib), 0);
    EXPECT_GT(windowitem_comparetitles(ib, ia), 0);
    EXPECT_EQ(windowitem_comparetitles(in, ix), 0);
    // A title longer than the buffer is cut, not written past it.
    char small[4] = {'x', 'x', 'x', 'x'};
    windowitem_makemenutitle(ia, small, 3);
    EXPECT_STREQ(small, "al");
    // Without the window class there is nothing to walk.
    EXPECT_EQ(windowlist_traverse([](t_object*, void*, t_object*) -> long { return 1; }, nullptr), 0);
    for (t_object* o : {ia, ib, in, ix, a, b, none}) object_free(o);
}

} // namespace
