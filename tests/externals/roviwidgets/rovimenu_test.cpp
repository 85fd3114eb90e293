// rovi.menu: what each message selects and sends from the three outlets, entries that are
// numbers, the pictures list and its limit, what the box paints for a value, the hover
// redraws, the pop-up it opens (answered by the pop-up hook, which also records the items)
// and the arrow keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "tests/app/run_kel.h"
#include "tests/externals/roviwidgets/rovi_controls_fixture.h"
#include "ui/widgets/interaction/kel_popupmenu.h"

namespace {

using objtest::Lines;
using rovitest::RoviControl;

// Carries one exchange with the pop-up hook: a test fills in the answer before it presses, and the
// hook adds the items and raises the count. The hook only appends, so after a second opening the
// list holds both sets of items unless the test clears it in between.
struct Shown {
    Lines items;
    int answer = 0;
    int count = 0;
};
// The hook is a plain function with no argument for its caller's data, so it finds the running
// fixture's record through this pointer. It is null outside a Menu test, and the hook then answers
// 0.
Shown* s_shown = nullptr;
// The value returned is the ID of the chosen item, and 0 stands for a pop-up closed without a
// choice. IDs count from 1 while the menu's values count from 0, so an answer of 3 selects value
// 2. An item is recorded as its ID and text followed by its marks, such as "2 two [x]" for a
// ticked second entry.
int answer(juce::PopupMenu& m, const juce::PopupMenu::Options&) {
    if (!s_shown) return 0;
    ++s_shown->count;
    for (juce::PopupMenu::MenuItemIterator it(m); it.next();) {
        const auto& i = it.getItem();
        std::string t = std::to_string(i.itemID) + " " + i.text.toStdString();
        if (i.isTicked) t += " [x]";
        if (i.image) t += " [icon]";
        s_shown->items.push_back(t);
    }
    return s_shown->answer;
}

// A view that places the canvas at the screen's origin, for the pop-up's position.
struct PopView {
    t_object ob;
};
// Leaves both coordinates as they came in, so a canvas point and its screen point are the same.
void popview_canvastoscreen(PopView*, double*, double*) {}
t_class* popview_class() {
    // The static local registers the class on the first call only; later fixtures in the same
    // process get the same class back.
    static t_class* c = [] {
        t_class* k = class_new("rovimenu_test_view", nullptr, nullptr, sizeof(PopView), nullptr, 0);
        class_addmethod(k, (method)popview_canvastoscreen, "canvastoscreen", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// The view is a member built with the fixture, before SetUp, and freed in the destructor, after
// TearDown. It therefore exists for as long as a control under test may be handed it.
class Menu : public RoviControl {
protected:
    void SetUp() override {
        kel_popupmenu_setanswer(answer);
        s_shown = &shown;
    }
    ~Menu() override { object_free(popview); }
    // A click on the box, which opens the pop-up.
    void press() {
        t_pt pt{50, 7};
        object_method(x, gensym("mousedown"), popview, pt, (void*)0);
    }
    void TearDown() override {
        // The pointer and the hook go before the base class tears down, so nothing that happens
        // there can reach the record of a fixture that is about to end.
        s_shown = nullptr;
        kel_popupmenu_setanswer(nullptr);
        RoviControl::TearDown();
    }
    // The box is fixed at 100 by 15, and the pixel and mouse positions in the tests count on that
    // size. The extra text is appended to the box's JSON, so it has to begin with a comma. The
    // call to out() throws away what loading sent, leaving the next out() with the test's own
    // output.
    t_object* menu(const std::string& valueof = "", const std::string& extra = "") {
        t_object* o = make(valueof, ",\"patching_rect\":[10,10,100,15]" + extra, "rovi.menu");
        out();
        return o;
    }
    void sym(const char* sel, const char* name) {
        t_atom a;
        atom_setsym(&a, gensym(name));
        object_method_typed(x, gensym(sel), 1, &a, nullptr);
    }
    Shown shown;
    t_object* popview = (t_object*)object_alloc(popview_class());
};

TEST_F(Menu, MessagesSelectAnItemAndSendItRightToLeft) {
    struct Row {
        const char* sel;
        double arg;
        const char* name;
        Lines sent;
        double value;
    };
    // With the entries one, two and three, "int 7" is held at the last index, 2. The right outlet
    // gives the index over the last index: 2/2 is 1 and 1/2 is 0.5. "set" and "setsymbol" move the
    // value but send nothing.
    for (const Row& r : {Row{"int", 7, nullptr, {"2: float 1f", "1: three", "0: int 2"}, 2},
                         Row{"float", 1, nullptr, {"2: float 0.5f", "1: two", "0: int 1"}, 1},
                         Row{"set", 1, nullptr, {}, 1},
                         Row{"symbol", 0, "two", {"2: float 0.5f", "1: two", "0: int 1"}, 1},
                         Row{"setsymbol", 0, "three", {}, 2},
                         Row{"symbol", 0, "four", {}, 0},
                         Row{"bang", 0, nullptr, {"2: float 0f", "1: one", "0: int 0"}, 0}}) {
        // A fresh menu for each row starts at value 0. That is why the unknown name "four" expects
        // 0, the value left alone, and why "bang" sends the first entry.
        ASSERT_NE(menu(), nullptr);
        // These calls pass raw arguments that are not converted on the way, so "int" has to be
        // given a long and "float" and "set" a double.
        if (r.name) sym(r.sel, r.name);
        else if (!std::strcmp(r.sel, "int")) object_method(x, gensym("int"), (long)r.arg);
        else if (!std::strcmp(r.sel, "bang")) object_method(x, gensym("bang"));
        else object_method(x, gensym(r.sel), r.arg);
        EXPECT_EQ(out(), r.sent) << r.sel << " " << r.arg;
        EXPECT_DOUBLE_EQ(u()->value, r.value) << r.sel;
    }
    ASSERT_NE(menu(), nullptr);
    object_method(x, gensym("set"), 1.0);
    object_method(x, gensym("bang"));
    EXPECT_EQ(out(), (Lines{"2: float 0.5f", "1: two", "0: int 1"})) << "set, then bang";
    // A number given to "symbol" matches no entry and is not taken as an index either, so nothing
    // is sent.
    t_atom n;
    atom_setlong(&n, 3);
    object_method_typed(x, gensym("symbol"), 1, &n, nullptr);
    EXPECT_EQ(out(), Lines{});
}

TEST_F(Menu, NumberEntriesGoOutAsNumbers) {
    // The enum replaces the three default entries. The middle outlet sends "12" as an int and
    // "0.5" as a float, while the outer two still carry the position: 0/2 and 0, then 1/2 and 1.
    ASSERT_NE(menu("\"parameter_enum\":[\"12\",\"0.5\",\"x\"]"), nullptr);
    object_method(x, gensym("int"), 0L);
    object_method(x, gensym("int"), 1L);
    EXPECT_EQ(out(), (Lines{"2: float 0f", "1: int 12", "0: int 0", "2: float 0.5f", "1: float 0.5f", "0: int 1"}));
}

TEST_F(Menu, InactiveAPickChangesTheValueWithoutOutputButIntStillSends) {
    ASSERT_NE(menu("", ",\"active\":0"), nullptr);
    shown.answer = 3;
    press();
    // The pop-up does open on an inactive menu; it is only the output of the pick that is held
    // back.
    EXPECT_EQ(shown.count, 1);
    EXPECT_DOUBLE_EQ(u()->value, 2);
    EXPECT_EQ(out(), Lines{});
    object_method(x, gensym("int"), 0L);
    // Three lines, one from each outlet.
    EXPECT_EQ(out().size(), 3u);
}

TEST_F(Menu, ThePopUpListsEveryEntryWithTheCurrentOneChecked) {
    ASSERT_NE(menu(), nullptr);
    object_method(x, gensym("set"), 1.0);
    // An answer of 0 leaves the value at 1, with nothing sent. The tick sits on ID 2 because "set
    // 1" chose the second entry.
    shown.answer = 0;
    press();
    EXPECT_EQ(shown.items, (Lines{"1 one", "2 two [x]", "3 three"}));
    EXPECT_EQ(out(), Lines{}) << "closed without a choice";
    EXPECT_DOUBLE_EQ(u()->value, 1);
    shown.answer = 3;
    press();
    EXPECT_EQ(out(), (Lines{"2: float 1f", "1: three", "0: int 2"}));
}

TEST_F(Menu, ArrowKeysStepAndTheParameterKeepsTheRange) {
    ASSERT_NE(menu(), nullptr);
    // The key code travels as a pointer-sized argument, since the call passes its arguments on
    // untyped.
    auto key = [&](long code) { object_method(x, gensym("key"), view(), (void*)code, nullptr, nullptr); };
    key(KEL_KEY_UP);
    EXPECT_DOUBLE_EQ(u()->value, 0) << "-1 asked for, kept at 0";
    // Three steps down from 0 ask for 1, 2 and 3, and the last is kept at 2, the end of the list.
    key(KEL_KEY_DOWN);
    key(KEL_KEY_DOWN);
    key(KEL_KEY_DOWN);
    EXPECT_DOUBLE_EQ(u()->value, 2);
    key('a');
    EXPECT_DOUBLE_EQ(u()->value, 2);
}

TEST_F(Menu, APictureListKeeps64AndASvgNameLoadsAsSvg) {
    namespace fs = std::filesystem;
    // The process ID in the name keeps test runs going on at the same time out of each other's
    // folder.
    fs::path dir = fs::temp_directory_path() / ("kel_rovimenu_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The content is SVG text although the name ends in ".png", so the picture can only appear if
    // the ".svg" inside the name chooses the loader.
    std::ofstream(dir / "knob.svg.png")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\" fill=\"red\"/></svg>";
    ASSERT_NE(menu(), nullptr);
    std::vector<t_atom> names(70);
    for (auto& a : names) atom_setsym(&a, gensym((dir / "knob.svg.png").c_str()));
    object_attr_setlong(x, gensym("usepicture"), 1);
    // Pictures are switched on first, so naming the files loads them. Of the 70 names given, the
    // first check below expects 64 to be kept.
    object_attr_setvalueof(x, gensym("pictures"), (long)names.size(), names.data());
    long n = 0;
    t_atom* av = nullptr;
    object_attr_getvalueof(x, gensym("pictures"), &n, &av);
    EXPECT_EQ(n, 64);
    // The getter was handed a null pointer and allocated the array itself, which leaves the caller
    // to free it.
    sysmem_freeptr(av);
    // Loaded as an SVG: the pop-up shows it as a rendered picture, one per entry.
    press();
    // The 64 pictures do not lengthen the menu: it still has three items. Their text is empty,
    // hence the two spaces before the mark, and the current entry carries no tick in this mode.
    EXPECT_EQ(shown.items, (Lines{"1  [icon]", "2  [icon]", "3  [icon]"}));
    paint();
    // Fitted into the inset rectangle (6, 5) to (84, 10): a 5-pixel square in its middle.
    EXPECT_TRUE(same(pixel(45, 7), t_jrgba{1, 0, 0, 1}, 0.2)) << "drawn as the SVG it is";
    // The point at y 3 lies above the inset rectangle, which begins at y 5.
    EXPECT_FALSE(same(pixel(45, 3), t_jrgba{1, 0, 0, 1}, 0.2));
    object_attr_setlong(x, gensym("usepicture"), 0);
    // The hook appends, so without this the three picture items would still be in the list.
    shown.items.clear();
    press();
    EXPECT_EQ(shown.items.size(), 3u);
    EXPECT_EQ(shown.items[0], "1 one [x]");
    fs::remove_all(dir);
}

TEST_F(Menu, APaintShowsTheTruncatedIndexAndHoverRedrawsOnChangeOnly) {
    ASSERT_NE(menu(), nullptr);
    paint();
    EXPECT_TRUE(same(pixel(50, 7), colour("activebgcolor"))) << "the background";
    EXPECT_TRUE(same(pixel(93, 6), colour("tricolor"), 0.2)) << "the triangle";
    // 0.9 shows entry 0: the paint of value 0.9 is the paint of value 0.
    u()->value = 0.9;
    paint();
    std::vector<t_jrgba> a;
    // Samples one row of pixels across the text, left of the triangle; the pixel at x is kept at
    // index x - 3.
    for (int i = 3; i < 80; i++) a.push_back(pixel(i, 7));
    u()->value = 0;
    paint();
    for (int i = 3; i < 80; i++) EXPECT_TRUE(same(pixel(i, 7), a[(size_t)i - 3], 0.01)) << i;
    u()->value = 1;
    paint();
    bool differs = false;
    // One differing pixel is enough, since two words can share background along much of the row.
    for (int i = 3; i < 80; i++) differs |= !same(pixel(i, 7), a[(size_t)i - 3], 0.01);
    EXPECT_TRUE(differs) << "entry 1 paints otherwise";
    object_attr_setlong(x, gensym("active"), 0);
    paint();
    EXPECT_TRUE(same(pixel(50, 3), t_jrgba{1, 1, 1, 1})) << "inactive Default: no background";
}

TEST_F(Menu, HoveringTheTriangleRedrawsOnEntryAndOnExitOnly) {
    ASSERT_NE(menu(), nullptr);
    struct Row {
        const char* what;
        double px, py;
        bool redraws;
    };
    // The rows form one path of the pointer, and each depends on where the one before left it. The
    // triangle's left edge falls between x 86 and 92, so moving from 95 to 99 stays inside and
    // asks for nothing. The pointer is back on the triangle before the last row, which is why
    // leaving the box redraws.
    for (const Row& r : {Row{"mouseenter", 10, 7, false}, Row{"mousemove", 92, 7, true}, Row{"mousemove", 95, 4, false},
                         Row{"mousemove", 99, 12, false}, Row{"mousemove", 86, 7, true}, Row{"mousemove", 50, 7, false},
                         Row{"mousemove", 92, 7, true}, Row{"mouseleave", 120, 7, true}}) {
        // Cleared before each event, so a value other than 0 afterwards comes from that event
        // alone.
        box()->redrawlevel = 0;
        mouse(r.what, r.px, r.py);
        EXPECT_EQ(box()->redrawlevel != 0, r.redraws) << r.what << " " << r.px << "," << r.py;
    }
}

TEST_F(Menu, OksizeTakesTheTextHeightAndKeepsTheWidth) {
    ASSERT_NE(menu(), nullptr);
    t_rect r{0, 0, 200, 40};
    object_method(x, gensym("oksize"), box(), &r, nullptr);
    EXPECT_DOUBLE_EQ(r.width, 200);
    // For a measured height of 14 this gives ceil(18.9999) - 2 = 17; for 10 it gives 13, which the
    // floor of 15 replaces.
    double h = std::ceil(m_height() + 4.9999) - 2;
    EXPECT_DOUBLE_EQ(r.height, h > 15 ? h : 15);
    r = t_rect{0, 0, 5, 5};
    // The width is kept only down to a minimum: 5 is raised to 15.
    object_method(x, gensym("oksize"), box(), &r, nullptr);
    EXPECT_DOUBLE_EQ(r.width, 15);
}

// A preset box stores the menu and the toggle beside it and recalls them, in a headless run
// of the application: their entries reach the buffer the preset box binds while it stores.
TEST(MenuRun, APresetBoxStoresAndRecallsTheMenuAndTheToggle) {
    std::string kel = kelapptest::kel_path();
    if (access(kel.c_str(), X_OK) != 0) GTEST_SKIP() << "no application in this build";
    struct Step {
        const char* to;
        const char* text;
    };
    // Both controls are set and stored in slot 1, then moved to 0, so the recall has something to
    // change. The steps have to run in this order.
    const Step steps[] = {{"m", "2"}, {"tg", "1"}, {"ps", "store 1"}, {"m", "0"}, {"tg", "0"}, {"ps", "1"}};
    const int n = int(sizeof steps / sizeof steps[0]);
    auto box = [](const std::string& id, const std::string& cls, const std::string& text) {
        return "{\"box\":{\"kelclass\":\"" + cls + "\",\"id\":\"" + id + "\",\"text\":\"" + text +
               "\",\"patching_rect\":[10,10,80,22]}}";
    };
    auto line = [](const std::string& a, int out, const std::string& b) {
        return "{\"patchline\":{\"source\":[\"" + a + "\"," + std::to_string(out) + "],\"destination\":[\"" + b +
               "\",0]}}";
    };
    // The trigger becomes "t b b b b b b", with one bang outlet for each step.
    std::string trigger = "t";
    for (int i = 0; i < n; ++i) trigger += " b";
    std::string boxes = box("lb", "newobj", "loadbang") + "," + box("t", "newobj", trigger) + "," +
                        box("ps", "preset", "") + "," + box("m", "rovi.menu", "") + "," + box("tg", "rovi.toggle", "") +
                        "," + box("pm", "newobj", "print menu") + "," + box("pt", "newobj", "print tog");
    std::string lines = line("lb", 0, "t") + "," + line("m", 0, "pm") + "," + line("tg", 0, "pt");
    for (int i = 0; i < n; ++i) {
        std::string id = "s" + std::to_string(i);
        boxes += "," + box(id, "message", steps[i].text);
        // A trigger fires its outlets from right to left, so step i hangs on outlet n - 1 - i:
        // step 0 on outlet 5 goes first and step 5 on outlet 0 last.
        lines += "," + line("t", n - 1 - i, id) + "," + line(id, 0, steps[i].to);
    }
    std::string path = kelapptest::write_file("rovi_preset.kelpat",
                                              "{\"patcher\":{\"boxes\":[" + boxes + "],\"lines\":[" + lines + "]}}");
    kelapptest::Outcome r = kelapptest::run_kel({"--headless", path});
    EXPECT_EQ(r.status, 0) << r.err;
    // The recall sends each control its stored value back, in the order the store met them.
    EXPECT_EQ(r.out_lines(), (std::vector<std::string>{"menu: 2", "tog: 1", "menu: 0", "tog: 0", "tog: 1", "menu: 2"}))
        << r.out << r.err;
    EXPECT_TRUE(kelapptest::console_errors(r).empty()) << r.err;
}

} // namespace
