// The code box in views without a window: its text loaded into each view and saved under
// "code" (nothing without text), errors set before a view existed shown in every later
// view, "setcode" and "highlight_range", the lock rule with drawer mode and "insidebar"
// (its first view read-only through any lock change), and "compile" reaching the target
// from the compile button's click and from Command-Return.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/atomarray.h"
#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "tests/ui/view/view_fixture.h"
#include "ui/widgets/editor/kel_codebox.h"
#include "ui/widgets/editor/kel_jed.h"

using namespace viewtest;

namespace {

// Shared by every target, so a test sets it to 0 before it counts.
int s_compiles = 0;
struct Target {
    t_object ob;
};
void* target_compile(Target*) {
    ++s_compiles;
    return nullptr;
}
// The class is registered once, on the first call, and reused afterwards. The caller owns the
// returned object and frees it.
t_object* target_new() {
    static t_class* c = [] {
        t_class* k = class_new("codeboxtest_target", nullptr, nullptr, sizeof(Target), nullptr, 0);
        class_addmethod(k, (method)target_compile, "compile", 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}

// The entries are pasted straight after the rectangle, so they must be empty or start with a
// comma, as in ,"drawermode":1, and be valid JSON themselves.
std::string patcher_with(const std::string& entries) {
    return "{\"patcher\":{\"rect\":[0,0,400,300],\"locked\":0,\"boxes\":[{\"box\":{\"kelclass\":\"codebox\",\"id\":\"obj-1\","
           "\"patching_rect\":[20,20,240,160]" + entries + "}}],\"lines\":[]}}";
}

class CodeBox : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        jed_initclass();
    }
    // The extra views go before the base class takes down the patcher they were made on. Clearing
    // the list keeps a second TearDown, as in the lock test, from freeing them twice.
    void TearDown() override {
        for (t_object* v : extra) object_free(v);
        extra.clear();
        CanvasTest::TearDown();
    }
    t_codebox* cb() const { return (t_codebox*)box("obj-1"); }
    // The index follows the order in which views were made: 0 is the one from show, 1 the first
    // from another_view. It is not range checked, so tests check the size where they expect more.
    CodeBoxComponent* comp(size_t i) const { return (*cb()->components)[i].second; }
    std::string text(size_t i) const { return comp(i)->editor.getDocument().getAllContent().toStdString(); }
    // There is no window to size the view, so its bounds are set by hand. It is kept in extra,
    // which makes TearDown its owner.
    t_object* another_view() {
        t_object* v = kelview::makeView(patcher);
        kelview::componentOf(v)->setBounds(0, 0, 400, 300);
        extra.push_back(v);
        return v;
    }
    std::string saved_code() {
        t_dictionary* d = dictionary_new();
        object_method(cb(), gensym("jsave"), d);
        const char* code = nullptr;
        std::string out = dictionary_getstring(d, gensym("code"), &code) == KEL_ERR_NONE && code ? code : "<none>";
        object_free(d);
        return out;
    }
    std::vector<t_object*> extra;
};

TEST_F(CodeBox, TextLoadsIntoTheViewAndSavesUnderCode) {
    show(patcher_with(""));
    ASSERT_NE(cb(), nullptr);
    ASSERT_EQ(cb()->components->size(), 1u);
    EXPECT_EQ(text(0), "");
    EXPECT_EQ(saved_code(), "<none>") << "no text, no key";
    EXPECT_EQ(cb()->syntax, gensym(".js"));
    // Inserting at the caret goes through the editor as typing does, and this is what must mark
    // the box dirty; text loaded from the patcher must not.
    comp(0)->editor.getEditor().insertTextAtCaret("post(1);");
    EXPECT_EQ(saved_code(), "post(1);");
    EXPECT_EQ(object_attr_getlong(cb(), gensym("dirty")), 1);
}

TEST_F(CodeBox, SavedCodeShowsInEveryViewWithTheErrorsSetBefore) {
    show(patcher_with(",\"code\":\"var a = 1;\\nvar b\""));
    EXPECT_EQ(text(0), "var a = 1;\nvar b");
    EXPECT_EQ(object_attr_getlong(cb(), gensym("dirty")), 0);
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("line"), 2);
    dictionary_appendstring(d, gensym("msg"), "missing ;");
    t_atom a;
    atom_setobj(&a, d);
    object_method_typed(cb(), gensym("seterror"), 1, &a, nullptr);
    // The dictionary is freed before the second view is made, so the box has to keep what it needs
    // of the error for that view to show it.
    object_free(d);
    another_view();
    ASSERT_EQ(cb()->components->size(), 2u);
    EXPECT_EQ(text(1), "var a = 1;\nvar b");
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(comp(i)->editor.getAnnotations().getNumAnnotations(), 1) << i;
        EXPECT_EQ(comp(i)->editor.getAnnotations().getAnnotation(0)->message.toStdString(), "missing ;");
    }
    object_method_typed(cb(), gensym("clearerrors"), 0, nullptr, nullptr);
    EXPECT_EQ(comp(1)->editor.getAnnotations().getNumAnnotations(), 0);
    // "setcode" with no text empties every view.
    t_object* empty = (t_object*)string_new(nullptr);
    object_method(cb(), gensym("setcode"), empty);
    // The string object stays the caller's after "setcode", so it is freed here.
    object_free(empty);
    EXPECT_EQ(text(0), "");
    EXPECT_EQ(text(1), "");
}

TEST_F(CodeBox, HighlightRangeNeedsFourValues) {
    show(patcher_with(",\"code\":\"abc\\ndefgh\""));
    auto sel = [&] {
        auto r = comp(0)->editor.getEditor().getHighlightedRegion();
        return std::to_string(r.getStart()) + "-" + std::to_string(r.getEnd());
    };
    auto send = [&](std::vector<long> v) {
        std::vector<t_atom> av(v.size());
        for (size_t i = 0; i < v.size(); ++i) atom_setlong(&av[i], v[i]);
        object_method_typed(cb(), gensym("highlight_range"), (long)v.size(), av.data(), nullptr);
    };
    send({0, 1, 1, 3});
    EXPECT_EQ(sel(), "1-7");
    send({1, 0, 1});
    EXPECT_EQ(sel(), "1-7") << "three values do nothing";
    // The start is 4 + 2 = 6 and the end is 0, before it, so the range collapses to 6-6.
    send({1, 2, 0, 0});
    EXPECT_EQ(sel(), "6-6") << "to the later of the two";
    object_method(cb(), gensym("clear_highlights"));
    EXPECT_EQ(sel(), "0-0");
}

TEST_F(CodeBox, LockedViewsAreReadOnlyAndAnInsideBarFirstViewStaysSo) {
    struct Case {
        const char* entries;
        // Whether the editor is read-only at first, after locking and after unlocking again.
        bool unlocked, locked, relocked;
    } cases[] = {
        {"", false, true, false},
        {",\"drawermode\":1", false, false, false},
        {",\"insidebar\":1", true, true, true},   // every lock change leaves the first view read-only
    };
    for (const Case& c : cases) {
        show(patcher_with(c.entries));
        // This reference belongs to the current view and dies with the TearDown below, so each
        // pass takes a new one.
        auto& ed = comp(0)->editor.getEditor();
        EXPECT_EQ(ed.isReadOnly(), c.unlocked) << c.entries;
        jpatcher_set_locked(patcher, 1);   // the patcher tells its views
        EXPECT_EQ(ed.isReadOnly(), c.locked) << c.entries;
        jpatcher_set_locked(patcher, 0);   // the patcher tells its views
        EXPECT_EQ(ed.isReadOnly(), c.relocked) << c.entries;
        TearDown();
        // The next pass needs a fresh fixture, and after the last pass this one is what the
        // framework's own TearDown takes down.
        SetUp();
    }
}

TEST_F(CodeBox, CompileButtonAndCommandReturnReachTheTarget) {
    show(patcher_with(",\"code\":\"x\""));
    s_compiles = 0;
    object_method(cb(), gensym("compile"));
    EXPECT_EQ(s_compiles, 0) << "no target yet";
    t_object* target = target_new();
    codebox_setcompiletarget(cb(), target);
    CodeBoxComponent* c = comp(0);
    ASSERT_GT(c->getHeight(), 40);
    // A press and release on the button in the bottom bar.
    auto src = juce::Desktop::getInstance().getMainMouseSource();
    // The point is measured up from the bottom edge because the button sits in the bottom bar: a
    // component 160 high gives (14, 154).
    juce::Point<float> p(14, (float)c->getHeight() - 6);
    ASSERT_TRUE(c->inButton(p.toInt()));
    juce::MouseEvent e(src, p, {}, 0, 0, 0, 0, 0, c, c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
    c->mouseDown(e);
    c->mouseUp(e);
    EXPECT_EQ(s_compiles, 1);
    // A true result means the key was handled, so Return does not go on to insert a line; the text
    // check below confirms it.
    EXPECT_TRUE(c->editor.getEditor().keyPressed(
        juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ(s_compiles, 2);
    EXPECT_EQ(text(0), "x") << "Command-Return types nothing";
    // Escape tells the box "finddoneclicked", which it does not handle: nothing happens.
    EXPECT_TRUE(c->editor.getEditor().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    // The box is told to forget the target before the target is freed, or it would hold a dangling
    // pointer.
    codebox_setcompiletarget(cb(), nullptr);
    object_free(target);
}

} // namespace
