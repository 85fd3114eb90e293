// rovi.toolbar on a stand-in view: pinned to the visible area's bottom-left corner at
// 265 x 50 screen pixels whatever the zoom, hidden while its top is above 170 in a plain
// patcher, always hidden in a device that is not the owner device, and deaf once the view
// is freed.
#include <gtest/gtest.h>

#include <cstddef>

#include "sched/kel_qelem.h"
#include "tests/externals/roviwidgets/rovi_controls_fixture.h"
#include "tests/support/plug_host.h"

namespace {

using rovitest::RoviControl;

// Carries just what the toolbar tests need of a view. The object header comes first, so a pointer
// to the struct can be passed as a t_object pointer.
struct FakeView {
    t_object ob;
    double zoom;
    t_rect visible;
};
void* fake_visible(FakeView* v, t_rect* r) {
    if (r) *r = v->visible;
    return nullptr;
}
// The static local builds and registers the class on the first call and returns the same one
// afterwards, so several tests can share it in one process.
t_class* fake_class() {
    static t_class* c = [] {
        t_class* k = class_new("rovitoolbar_test_view", nullptr, nullptr, sizeof(FakeView), nullptr, 0);
        class_addmethod(k, (method)fake_visible, "getvisiblecanvasrect", A_CANT, 0);
        // The attributes read the struct's members by offset, so a test writes zoom and visible
        // directly and the toolbar sees the new values.
        class_addattr(k, attr_offset_new("zoomfactor", gensym("float64"), 0, nullptr, nullptr, (long)offsetof(FakeView, zoom)));
        class_addattr(k, attr_offset_array_new("visiblecanvasrect", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                               (long)offsetof(FakeView, visible)));
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

class Toolbar : public RoviControl {
protected:
    // gtest runs TearDown() before the destructor, so the view outlasts what the base fixture
    // takes down.
    ~Toolbar() override {
        if (fake) object_free(fake);
    }
    // Makes its own patcher instead of using make(), so that a device can be in place before the
    // box exists. Each call overwrites p, x and fake, so a second call needs the earlier ones
    // freed first.
    t_object* toolbar(kelsupport::PlugDevice* device = nullptr) {
        const char* empty = R"({"patcher":{"boxes":[],"lines":[]}})";
        p = jpatcher_load_text(empty, std::strlen(empty), "toolbar test");
        if (!p) return nullptr;
        if (device) kelsupport::plug_into((t_object*)p, device, nullptr);
        x = (t_object*)newobject_sprintf(p, "@kelclass rovi.toolbar");
        x = x ? jbox_get_object((t_jbox*)x) : nullptr;
        fake = (FakeView*)object_alloc(fake_class());
        fake->zoom = 1;
        fake->visible = t_rect{0, 0, 400, 300};
        if (x) object_method(x, gensym("patcherview_vis"), fake);
        // Runs queued work now, so the caller finds the toolbar already settled.
        sched_dequeue();
        return x;
    }
    // Writing to the fake view's members tells nobody. This delivers the notice by hand, so set
    // the members first.
    void changed(const char* attr) {
        object_method(x, gensym("notify"), gensym("nobox"), gensym("attr_modified"), fake,
                      object_attr_get(fake, gensym(attr)));
    }
    t_rect presentation() {
        t_rect r{};
        jbox_get_presentation_rect(box(), &r);
        return r;
    }
    FakeView* fake = nullptr;
};

TEST_F(Toolbar, PinnedBottomLeftAt265By50ScreenPixelsWhateverTheZoom) {
    ASSERT_NE(toolbar(), nullptr);
    EXPECT_EQ(get("presentation"), 1);
    struct Row {
        double zoom;
        t_rect visible, expect;
    };
    // The left edge is that of the visible area and the top is its bottom less 50 / zoom. At zoom
    // 2: 20 + 150 - 25 = 145, with a width of 265 / 2 = 132.5.
    for (const Row& r : {Row{1, {0, 0, 400, 300}, {0, 250, 265, 50}}, Row{2, {10, 20, 200, 150}, {10, 145, 132.5, 25}},
                         Row{0.5, {-40, 0, 800, 600}, {-40, 500, 530, 100}}}) {
        fake->zoom = r.zoom;
        fake->visible = r.visible;
        // The rectangle changed too, yet just the zoom notice is sent: it has to make the toolbar
        // look at both.
        changed("zoomfactor");
        for (const t_rect& got : {rect(), presentation()}) {
            EXPECT_DOUBLE_EQ(got.x, r.expect.x) << r.zoom;
            EXPECT_DOUBLE_EQ(got.y, r.expect.y) << r.zoom;
            EXPECT_DOUBLE_EQ(got.width, r.expect.width) << r.zoom;
            EXPECT_DOUBLE_EQ(got.height, r.expect.height) << r.zoom;
        }
    }
}

TEST_F(Toolbar, HiddenWhileItsTopIsAbove170) {
    ASSERT_NE(toolbar(), nullptr);
    struct Row {
        double visible_height; // the box's top before the move is the last row's bottom less 50
        bool hidden;
    };
    // The box starts at 250 (a 300-high area); each change looks at where it was.
    for (const Row& r : {Row{200, false}, Row{300, true}, Row{220, false}, Row{400, false}, Row{100, false}, Row{400, true}}) {
        fake->visible = t_rect{0, 0, 400, r.visible_height};
        changed("visiblecanvasrect");
        EXPECT_EQ(jbox_get_hidden(box()) != 0, r.hidden) << r.visible_height;
        EXPECT_DOUBLE_EQ(rect().y, r.visible_height - 50);
    }
}

TEST_F(Toolbar, ADeviceOtherThanTheOwnerKeepsItHidden) {
    struct Row {
        const char* device;
        bool hidden;
    };
    for (const Row& r : {Row{"kfr_device", true}, Row{"roviowner", false}}) {
        kelsupport::PlugDevice* d = kelsupport::plugdevice_new(r.device);
        ASSERT_NE(toolbar(d), nullptr);
        EXPECT_EQ(jbox_get_hidden(box()) != 0, r.hidden) << r.device;
        fake->visible = t_rect{0, 0, 400, 600};
        changed("visiblecanvasrect");
        // The first notice moves the top to 550, the second judges by that. In a plain patcher it
        // would be shown, so staying hidden here is the device's doing.
        changed("visiblecanvasrect");
        EXPECT_EQ(jbox_get_hidden(box()) != 0, r.hidden) << r.device << " whatever the view does";
        // The test frees the device itself at the end of the row, so the patcher lets go of it
        // before it is torn down.
        object_obex_chuck(p, gensym("##plugdevice##"));
        TearDown();
        object_free(fake);
        // Cleared so that the destructor does not free the same view again if a later assertion
        // ends the test.
        fake = nullptr;
        object_free(d);
    }
}

TEST_F(Toolbar, AFreedViewIsForgotten) {
    ASSERT_NE(toolbar(), nullptr);
    // Only the notice is sent; the view still exists, so it can go on sending changes and the
    // destructor can free it.
    object_method(x, gensym("notify"), gensym("nobox"), gensym("free"), fake, nullptr);
    fake->visible = t_rect{0, 0, 400, 1000};
    // A toolbar still listening would move to 1000 - 50 = 950.
    changed("visiblecanvasrect");
    EXPECT_DOUBLE_EQ(rect().y, 250) << "ignored";
}

} // namespace
