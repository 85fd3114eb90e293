// How a poplist paints (arrow, text colours, truncation, height) into an image through a
// stand-in view, and what its clicks, drags and pop-up menu do; the menu is answered by
// the pop-up answer hook, which also shows the items it was given.
#include "poplist_fixture.h"

#include <cmath>

#include "prefs/kel_style.h"
#include "tests/graphics/graphics_fixture.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interaction/kel_popupmenu.h"

using namespace poptest;
using Lines = std::vector<std::string>;

namespace {

const auto* toolkit = ::testing::AddGlobalTestEnvironment(new Toolkit);

struct View {
    t_object ob;
};
void view_canvastoscreen(View*, double*, double*) {}
t_class* view_class() {
    static t_class* c = [] {
        t_class* k = class_new("poptest_view", (method)nullptr, (method)nullptr, sizeof(View), nullptr, 0);
        class_addmethod(k, (method)view_canvastoscreen, "canvastoscreen", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// What the menu hook saw: each item as "id text" with its marks, and the answer it gave.
struct Menu {
    Lines items;
    int answer = 0;
    int shown = 0;
};
Menu* s_menu = nullptr;
int answer(juce::PopupMenu& m, const juce::PopupMenu::Options&) {
    if (!s_menu) return 0;
    ++s_menu->shown;
    for (juce::PopupMenu::MenuItemIterator it(m); it.next();) {
        const auto& i = it.getItem();
        if (i.isSeparator) {
            s_menu->items.push_back("-");
            continue;
        }
        std::string t = std::to_string(i.itemID) + " " + i.text.toStdString();
        if (i.isTicked) t += " [x]";
        if (i.image) t += " [icon]";
        if (!i.isEnabled) t += " (off)";
        s_menu->items.push_back(t);
    }
    return s_menu->answer;
}

class Draw : public PoplistTest {
protected:
    void SetUp() override {
        view = (t_object*)object_alloc(view_class());
        kel_popupmenu_setanswer(answer);
        s_menu = &menu;
    }
    void TearDown() override {
        s_menu = nullptr;
        kel_popupmenu_setanswer(nullptr);
        PoplistTest::TearDown();
        patcherview_set_jgraphics(view, nullptr);
        object_free(view);
    }
    // Paints the box into a fresh canvas of its size.
    std::unique_ptr<gfxtest::Canvas> paint(t_object* x) {
        t_rect r{};
        jbox_get_rect_for_view((t_jbox*)x, view, &r);
        auto c = std::make_unique<gfxtest::Canvas>(int(r.width), int(r.height));
        patcherview_set_jgraphics(view, c->g);
        object_method(x, gensym("paint"), view);
        patcherview_set_jgraphics(view, nullptr);
        return c;
    }
    // A white box with black text, green "color" and blue "elementcolor".
    t_object* plain(const std::string& extra = "", double w = 100, double h = 24) {
        t_object* x = load(",\"patching_rect\":[10,10," + std::to_string(w) + "," + std::to_string(h) + "]" + extra);
        if (!x) return nullptr;
        send_all(x, {"bgcolor 1 1 1 1", "textcolor 0 0 0 1", "elementcolor 0 0 1 1"});
        // The message "color" is the old palette one: the attribute is set directly.
        std::vector<t_atom> green = keltest::parse_atoms("0. 1. 0. 1.");
        object_attr_setvalueof(x, gensym("color"), 4, green.data());
        return x;
    }
    void mouse(t_object* x, const char* what, double dx = 0, double dy = 0, long mods = 0) {
        t_pt pt{dx, dy};
        object_method(x, gensym(what), view, pt, (void*)mods);
    }
    t_object* view = nullptr;
    Menu menu;
};

// The darkest pixel's colour in a region: where the text or arrow is inked.
gfxtest::Probe darkest(const gfxtest::Canvas& c, int x0, int y0, int x1, int y1) {
    gfxtest::Probe best{0, 255, 255, 255};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            gfxtest::Probe p = c.at(x, y);
            if (p.r + p.g + p.b < best.r + best.g + best.b) best = p;
        }
    return best;
}

TEST_F(Draw, TheArrowOnlyInNormalModeAndWideEnough) {
    struct A { const char* mode; double w; bool arrow; };
    for (const A& a : {A{"menumode 0", 100, true}, A{"menumode 1", 100, false}, A{"menumode 2", 100, false},
                       A{"menumode 3", 100, false}, A{"menumode 0", 13, true}, A{"menumode 0", 12, false}, A{"arrow 0", 100, false}}) {
        SCOPED_TRACE(std::string(a.mode) + " w " + std::to_string(a.w));
        t_object* x = plain("", a.w, 24);
        ASSERT_NE(x, nullptr);
        send(x, a.mode);
        auto c = paint(x);
        // The triangle's middle: x0 = w - 12, between 0.4 h and 0.6 h.
        int cx = int(a.w - 12), cy = 11;
        if (cx < 0) cx = 0;
        gfxtest::Probe p = c->at(cx, cy);
        EXPECT_EQ(p.r < 128, a.arrow) << p.r;
        PoplistTest::TearDown();
    }
}

TEST_F(Draw, ToggleModeDrawsInItsOnAndOffColours) {
    t_object* x = plain();
    ASSERT_NE(x, nullptr);
    send_all(x, {"append MMMM", "menumode 3", "settoggle 0"});
    gfxtest::Probe off = darkest(*paint(x), 0, 0, 60, 24);
    EXPECT_GT(off.b, 200);                  // blue brightened
    EXPECT_GT(off.r, 40);
    send(x, "settoggle 1");
    gfxtest::Probe on = darkest(*paint(x), 0, 0, 60, 24);
    EXPECT_GT(on.g, 100);
    EXPECT_LT(on.r, 60);
    EXPECT_LT(on.b, 60);
    send(x, "menumode 0");
    gfxtest::Probe normal = darkest(*paint(x), 0, 0, 60, 24);
    EXPECT_LT(normal.r + normal.g + normal.b, 120);   // textcolor: black
}

TEST_F(Draw, TheHeightFollowsTheMeasuredMPlusEightAndWidthIsAtLeastTen) {
    for (double size : {12.0, 20.0, 9.0}) {
        t_object* x = plain();
        ASSERT_NE(x, nullptr);
        send(x, "append a");
        object_attr_setfloat(x, gensym("fontsize"), size);
        t_jfont* f = jfont_create(jbox_get_fontname((t_jbox*)x)->s_name, 0, 0, size);
        double mw = 0, mh = 0;
        jfont_text_measure(f, "M", &mw, &mh);
        jfont_destroy(f);
        paint(x);
        t_rect r{};
        jbox_get_patching_rect((t_jbox*)x, &r);
        EXPECT_EQ(r.height, std::ceil(mh - 0.0001) + 8) << size;
        // Asked as the box base asks: the object, its box, the size and the rectangle's name.
        t_rect small{0, 0, 5, 50};
        object_method(x, gensym("oksize"), (t_jbox*)x, &small, gensym("patching_rect"));
        EXPECT_EQ(small.width, 10);
        EXPECT_EQ(small.height, std::ceil(mh - 0.0001) + 8);
        PoplistTest::TearDown();
    }
}

// Renders a text as the box lays out its item, on the box's own background.
std::unique_ptr<gfxtest::Canvas> reference(t_object* x, const std::string& text, int w, int h) {
    auto c = std::make_unique<gfxtest::Canvas>(w, h);
    t_rect r{0, 0, double(w), double(h)};
    jgraphics_attr_fillrect(x, c->g, gensym("bgfillcolor"), &r);
    t_jfont* f = jfont_create(jbox_get_fontname((t_jbox*)x)->s_name, 0, 0, jbox_get_fontsize((t_jbox*)x));
    t_jtextlayout* l = jtextlayout_create();
    jtextlayout_set(l, text.c_str(), f, 0.25 * h, 0, w - 0.5 * h, h, 33, 1);
    t_jrgba black{0, 0, 0, 1};
    jtextlayout_settextcolor(l, &black);
    jtextlayout_draw(l, c->g);
    jtextlayout_destroy(l);
    jfont_destroy(f);
    return c;
}

bool same(const gfxtest::Canvas& a, const gfxtest::Canvas& b, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            gfxtest::Probe p = a.at(x, y), q = b.at(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
        }
    return true;
}

// The painted text is one of the forms the truncation gives: the right cut keeps the
// beginning and three dots, the middle cut the beginning, two dots and the end, and whole
// words hand the layout the full text.
TEST_F(Draw, TruncationFormsRightMiddleAndWholeWords) {
    const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
    const int n0 = int(text.size());
    for (long form : {1L, 2L, 0L}) {
        SCOPED_TRACE(form);
        t_object* x = plain();
        ASSERT_NE(x, nullptr);
        send_all(x, {"menumode 1", ("truncate " + std::to_string(form)).c_str(), ("append " + text).c_str()});
        auto painted = paint(x);
        // The texts each step leaves, every step working on the one before (ASCII here).
        std::vector<std::string> forms;
        std::string buf = text;
        for (int n = n0; n >= 2; --n) {
            int m = int(buf.size());
            if (n < 4 || m == n) buf = buf.substr(0, size_t(n));
            else if (form == 1) buf = buf.substr(0, size_t(n - 2)) + "...";
            else if (form == 2) buf = buf.substr(0, size_t(n / 2 - 1)) + ".." + buf.substr(size_t(m - n / 2), size_t(n - 1 - n / 2));
            forms.push_back(buf);
            if (form == 0) break;
        }
        std::string matched;
        for (const std::string& f : forms)
            if (same(*painted, *reference(x, f, 100, 24), 100, 24)) {
                matched = f;
                break;
            }
        ASSERT_FALSE(matched.empty()) << "no form matches the painted text";
        if (form == 0) {
            EXPECT_EQ(matched, text);
        } else {
            EXPECT_LT(matched.size(), text.size());
            EXPECT_EQ(matched.substr(0, 3), "abc");
            EXPECT_EQ(matched.find(form == 1 ? "..." : ".."), form == 1 ? matched.size() - 3 : matched.find(".."));
            EXPECT_NE(matched.find(".."), std::string::npos);
        }
        PoplistTest::TearDown();
    }
}

TEST_F(Draw, ARepaintOfAnUnchangedLongItemMeasuresNoText) {
    t_object* x = plain();
    ASSERT_NE(x, nullptr);
    send(x, ("append " + std::string(300, 'w')).c_str());
    auto count = [&] { return (long)(intptr_t)object_method(x, gensym("measurecount")); };
    long before = count();
    paint(x);
    long first = count() - before;
    EXPECT_GT(first, 100);   // the long text is shortened character by character
    paint(x);
    EXPECT_EQ(count() - before, first);
    send(x, "truncate 2");   // another form measures again
    paint(x);
    EXPECT_GT(count() - before, first);
}

TEST_F(Draw, AClickOpensTheMenuAndAPickChoosesAndSends) {
    t_object* x = plain();
    ASSERT_NE(x, nullptr);
    send_all(x, {"append apple", "append -", "append banana", "append (cherry)", "checkitem 0"});
    log.take();
    menu.answer = 3;
    mouse(x, "mousedown");
    EXPECT_EQ(menu.items, (Lines{"1 apple [x]", "-", "3 banana", "4 cherry (off)"}));
    EXPECT_EQ(log.take(), (Lines{"1: banana", "0: int 2"}));
    menu.answer = 4;   // a disabled item only becomes current
    mouse(x, "mousedown");
    EXPECT_EQ(log.take(), Lines{});
    EXPECT_EQ(object_attr_getlong(x, gensym("activeindex")), 3);
    menu.answer = 0;   // dismissed
    mouse(x, "mousedown");
    EXPECT_EQ(log.take(), Lines{});
    EXPECT_EQ(menu.shown, 3);
}

TEST_F(Draw, SetcheckTakesOnlyUnicodeScalarValues) {
    struct C { const char* msg; const char* mark; };
    for (const C& c : {C{"setcheck 128512", "[icon]"}, C{"setcheck 10003", "[icon]"}, C{"setcheck 1114112", "[x]"},
                       C{"setcheck 55357", "[x]"}, C{"setcheck", "[x]"}}) {
        SCOPED_TRACE(c.msg);
        t_object* x = plain();
        ASSERT_NE(x, nullptr);
        send_all(x, {"append a", "checkitem 0", c.msg});
        menu.items.clear();
        mouse(x, "mousedown");
        EXPECT_EQ(menu.items, Lines{std::string("1 a ") + c.mark});
        PoplistTest::TearDown();
    }
    // "setcheck" without a number returns to the standard mark.
    t_object* x = plain();
    send_all(x, {"append a", "checkitem 0", "setcheck 128512", "setcheck"});
    menu.items.clear();
    mouse(x, "mousedown");
    EXPECT_EQ(menu.items, Lines{"1 a [x]"});
}

TEST_F(Draw, ClicksDragsAndReleasesByMode) {
    t_object* x = plain();
    ASSERT_NE(x, nullptr);
    mouse(x, "mousedown");   // an empty list does nothing
    EXPECT_EQ(menu.shown, 0);
    send_all(x, {"append a", "append b", "append c", "append d", "menumode 1"});
    log.take();
    // Scrolling: 4 up is two items higher; with shift 0.4 of a step changes nothing.
    mouse(x, "mousedown");
    mouse(x, "mousedragdelta", 0, -4);
    EXPECT_EQ(log.take(), Lines{});
    mouse(x, "mousedragdelta", 0, -4, 2);
    mouse(x, "mouseup");
    EXPECT_EQ(log.take(), (Lines{"1: c", "0: int 2"}));
    mouse(x, "mousedown");
    mouse(x, "mousedragdelta", 0, 40);   // never wraps below 0
    mouse(x, "mouseup");
    EXPECT_EQ(log.take(), (Lines{"1: c", "0: int 2"}));
    // Label: nothing unless labelclick.
    send(x, "menumode 2");
    mouse(x, "mousedown");
    EXPECT_EQ(log.take(), Lines{});
    send(x, "labelclick 1");
    mouse(x, "mousedown");
    EXPECT_EQ(log.take(), (Lines{"1: c", "0: int 2"}));
    // Toggle: a plain click flips and sends; control or the right button opens the menu.
    send(x, "menumode 3");
    mouse(x, "mousedown");
    EXPECT_EQ(log.take(), (Lines{"2: toggle 1", "1: c", "0: int 2"}));
    EXPECT_EQ(menu.shown, 0);
    mouse(x, "mousedown", 0, 0, 4);
    mouse(x, "mousedown", 0, 0, 32);
    EXPECT_EQ(menu.shown, 2);
    EXPECT_EQ(log.take(), Lines{});
}

} // namespace
