// The rovi controls' tests: a control made in a loaded patcher (the shared fixture), the
// "M" measure the layouts start from, paints into a picture through a stand-in view,
// mouse calls, and the patcher saved as a file's text.
#pragma once

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "graphics/jgraphics.h"
#include "tests/externals/roviwidgets/rovi_fixture.h"
#include "tests/externals/uibox_fixture.h"

namespace rovitest {

// Measuring and painting text need the toolkit, once per program.
inline ::testing::Environment* const kToolkit = ::testing::AddGlobalTestEnvironment(new uiboxtest::Toolkit);

class RoviControl : public RoviTest {
protected:
    void TearDown() override {
        drop();
        RoviTest::TearDown();
    }
    ~RoviControl() override { object_free(view_); }
    t_jbox* box() const { return (t_jbox*)x; }
    // The line height of "M" in the control's box font.
    double m_height() const {
        t_jfont* f = jfont_create(jbox_get_fontname(box())->s_name, 0, 0, jbox_get_fontsize(box()));
        double w = 0, h = 0;
        jfont_text_measure(f, "M", &w, &h);
        jfont_destroy(f);
        return h;
    }
    t_rect rect() const {
        t_rect r{};
        jbox_get_patching_rect(box(), &r);
        return r;
    }
    void set(const char* attr, double v) { object_attr_setfloat(x, gensym(attr), v); }
    long get(const char* attr) const { return (long)object_attr_getlong(x, gensym(attr)); }
    void mouse(const char* what, double px, double py, long modifiers = 0) {
        t_pt pt{px, py};
        object_method(x, gensym(what), view_, pt, (void*)modifiers);
    }
    void drag(double dx, double dy, long modifiers = 0) { mouse("mousedragdelta", dx, dy, modifiers); }
    // Paints the control into a white picture of its size.
    void paint() {
        drop();
        t_rect r = rect();
        surface_ = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, (long)r.width, (long)r.height);
        g_ = jgraphics_create(surface_);
        jgraphics_set_source_rgba(g_, 1, 1, 1, 1);
        jgraphics_rectangle_fill_fast(g_, 0, 0, r.width, r.height);
        patcherview_set_jgraphics(view_, g_);
        object_method(x, gensym("paint"), view_);
    }
    t_jrgba pixel(double px, double py) const {
        t_jrgba c{};
        jgraphics_image_surface_get_pixel(surface_, (long)px, (long)py, &c);
        return c;
    }
    static bool same(const t_jrgba& a, const t_jrgba& b, double tol = 0.04) {
        return std::fabs(a.red - b.red) < tol && std::fabs(a.green - b.green) < tol && std::fabs(a.blue - b.blue) < tol;
    }
    t_jrgba colour(const char* attr) const {
        t_jrgba c{};
        long n = 0;
        t_atom* av = nullptr;
        object_attr_getvalueof(x, gensym(attr), &n, &av);
        if (n >= 4) c = t_jrgba{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
        if (av) sysmem_freeptr(av);
        return c;
    }
    // The patcher as saved to a file.
    std::string saved() {
        std::string path = "/tmp/kel_rovicontrol_" + std::to_string(getpid()) + ".kelpat";
        if (jpatcher_saveto(p, nullptr, path.c_str(), 0, 0) != 0) return "";
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        std::remove(path.c_str());
        return text;
    }
    // Saves the patcher, loads the saved text again and takes its "obj-1"; the saved text.
    std::string reload() {
        std::string text = saved();
        if (p) object_free(p);
        p = text.empty() ? nullptr : jpatcher_load_text(text.data(), text.size(), "rovi test");
        t_jbox* b = p ? jpatcher_getboxfromid(p, gensym("obj-1")) : nullptr;
        x = b ? jbox_get_object(b) : nullptr;
        return x ? text : "";
    }
    t_object* view() const { return view_; }

private:
    void drop() {
        patcherview_set_jgraphics(view_, nullptr);
        if (g_) jgraphics_destroy(g_);
        if (surface_) jgraphics_surface_destroy(surface_);
        g_ = nullptr;
        surface_ = nullptr;
    }
    t_object* view_ = static_cast<t_object*>(object_alloc(uiboxtest::view_class()));
    t_jsurface* surface_ = nullptr;
    t_jgraphics* g_ = nullptr;
};

} // namespace rovitest
