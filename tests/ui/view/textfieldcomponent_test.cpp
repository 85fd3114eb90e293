// Typing into a box's text through its text field component: where the component lies,
// the key filter and the Return and Tab rules, how the typed text reaches the object
// ("settext", "enter", "entertext") or the controller, clicks that begin typing, the
// character and word a click lands on, the caret colour, and text from an input method.
#include "tests/ui/view/view_fixture.h"

#include "kernel/kel_eventcontext.h"
#include "patcher/kel_controller.h"
#include "prefs/kel_prefs.h"
#include "tests/app/xdisplay.h"
#include "ui/view/textfieldcomponent.h"
#include "patcher/kel_textfield.h"

#include <string>
#include <vector>

using namespace viewtest;
using kelview::TextfieldComponent;

namespace {

#define M(fn) ((method)(void (*)(void))(fn))

// An interface box with a text field that records what its object hears. "refuse" is a
// character its key filter refuses.
struct TextBox {
    t_jbox box;
    long refuse;
};
t_class* s_textbox = nullptr;
std::vector<std::string> s_heard;

void* textbox_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (TextBox*)object_alloc(s_textbox);
    if (!x) return nullptr;
    if (jbox_new(&x->box, BOXFLAG_TEXTFIELD | BOXFLAG_FONTATTR, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    x->refuse = 'x';
    jbox_ready(&x->box);
    return x;
}
void textbox_free(TextBox* x) { jbox_free(&x->box); }
void* textbox_settext(TextBox*, const char* text) {
    s_heard.push_back(std::string("settext ") + text);
    return nullptr;
}
void* textbox_enter(TextBox*) {
    s_heard.push_back("enter");
    return nullptr;
}
void* textbox_entertext(TextBox*) {
    s_heard.push_back("entertext");
    return nullptr;
}
void* textbox_mousedownonchar(TextBox*, long index, long character, const char* word) {
    s_heard.push_back("mousedownonchar " + std::to_string(index) + " " + std::string(1, (char)character) + " " + word);
    return nullptr;
}
long textbox_keyfilter(TextBox* x, t_object*, long*, long*, long* ch) { return *ch != x->refuse; }
void* textbox_getcaretcolor(TextBox*, t_jrgba* c) {
    *c = t_jrgba{1, 0, 0, 1};
    return nullptr;
}

void textbox_class() {
    if (s_textbox) return;
    s_textbox = class_new("kvtest_textbox", M(textbox_new), M(textbox_free), sizeof(TextBox), nullptr, A_GIMME, 0);
    jbox_initclass(s_textbox, BOXFLAG_TEXTFIELD | BOXFLAG_FONTATTR);
    class_addmethod(s_textbox, M(textbox_settext), "settext", A_CANT, 0);
    class_addmethod(s_textbox, M(textbox_enter), "enter", A_CANT, 0);
    class_addmethod(s_textbox, M(textbox_entertext), "entertext", A_CANT, 0);
    class_addmethod(s_textbox, M(textbox_mousedownonchar), "mousedownonchar", A_CANT, 0);
    class_addmethod(s_textbox, M(textbox_keyfilter), "keyfilter", A_CANT, 0);
    class_addmethod(s_textbox, M(textbox_getcaretcolor), "getcaretcolor", A_CANT, 0);
    class_register(gensym("box"), s_textbox);
}

// A text box "t" (40, 40, 120, 40) and an object box "o" (40, 150, 80, 22), locked or not.
std::string two(bool locked) {
    return std::string("{\"patcher\":{\"locked\":") + (locked ? "1" : "0") +
           ",\"boxes\":["
           "{\"box\":{\"kelclass\":\"kvtest_textbox\",\"id\":\"t\",\"patching_rect\":[40,40,120,40]}},"
           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"o\",\"patching_rect\":[40,150,80,22]}}],"
           "\"lines\":[]}}";
}

std::string heard() {
    std::string s;
    for (const std::string& h : s_heard) s += (s.empty() ? "" : "; ") + h;
    return s;
}

class TextfieldEdit : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        textbox_class();
        s_heard.clear();
    }
    kelview::BoxComponent* bc(const char* id) { return canvas()->boxComponentFromBox(box(id)); }
    t_object* field(const char* id) { return jbox_get_textfield(box(id)); }
    TextfieldComponent* tfc(const char* id) { return bc(id)->textfieldComponent.get(); }
    kelview::TextfieldTextEditor* ed(const char* id) { return tfc(id) ? tfc(id)->editor.get() : nullptr; }
    bool takesClicks(const char* id) {
        bool self = false, children = false;
        tfc(id)->getInterceptsMouseClicks(self, children);
        return self;
    }
    void type(const char* id, const std::string& text) {
        for (char c : text) ed(id)->keyPressed(juce::KeyPress((int)juce::CharacterFunctions::toUpperCase((juce::juce_wchar)c), {}, (juce::juce_wchar)c));
    }
    // Lets the edit end that a key asked to end once its handling was over.
    void settle() { xdisplay::pump(40); }
};

} // namespace

// The component lies over the box less the field's text margins (the right one less 3).
TEST_F(TextfieldEdit, TheComponentLiesOverTheTextLessItsMargins) {
    show(two(false));
    ASSERT_NE(tfc("t"), nullptr);
    textfield_set_textmargins(field("t"), 4, 2, 6, 3);
    double x, y, w, h;
    tfc("t")->getBoundsCanvasRelative(x, y, w, h);
    EXPECT_DOUBLE_EQ(x, 44);
    EXPECT_DOUBLE_EQ(y, 42);
    EXPECT_DOUBLE_EQ(w, 120 - 4 - 3);
    EXPECT_DOUBLE_EQ(h, 40 - 2 - 3);
    EXPECT_EQ(bc("o")->textfieldComponent != nullptr, true) << "the object box has its field too";
    // Only an editing field or, locked, one that edits on a click takes clicks.
    EXPECT_FALSE(takesClicks("t"));
}

// Return and Tab end the typing of a field that does not want them and go into one that
// does; Shift with Return turns wanting round for boxes other than object boxes; the
// object's key filter may refuse a key.
TEST_F(TextfieldEdit, ReturnTabAndTheKeyFilter) {
    struct Case {
        const char* what;
        bool wantsreturn, wantstab;
        juce::KeyPress key;
        bool ends;
        const char* text;   // what the editor holds when it goes on
    } cases[] = {
        {"Return ends", false, false, juce::KeyPress(juce::KeyPress::returnKey), true, "ab"},
        {"Return breaks the line", true, false, juce::KeyPress(juce::KeyPress::returnKey), false, "ab\n"},
        {"Shift-Return breaks the line where Return ends", false, false,
         juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0), false, "ab\n"},
        {"Shift-Return ends where Return breaks", true, false,
         juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0), true, "ab"},
        {"Tab ends", false, false, juce::KeyPress(juce::KeyPress::tabKey, {}, '\t'), true, "ab"},
        {"Tab goes in", false, true, juce::KeyPress(juce::KeyPress::tabKey, {}, '\t'), false, "ab\t"},
        {"the filter refuses x", false, false, juce::KeyPress('X', {}, 'x'), false, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show(two(true));
        s_heard.clear();
        textfield_set_wantsreturn(field("t"), c.wantsreturn);
        textfield_set_wantstab(field("t"), c.wantstab);
        ASSERT_TRUE(bc("t")->beginEdit(nullptr));
        ASSERT_NE(ed("t"), nullptr);
        type("t", "ab");
        ed("t")->keyPressed(c.key);
        if (!c.ends) {
            EXPECT_EQ(ed("t")->getText(), c.text);
        }
        settle();
        EXPECT_EQ(ed("t") == nullptr, c.ends);
        if (ed("t")) bc("t")->endEdit();
        // Each change reached the object; the end went through its "enter".
        EXPECT_NE(heard().find("settext ab"), std::string::npos) << heard();
        EXPECT_NE(heard().find("enter"), std::string::npos) << heard();
    }
}

// A field ended without a change tells its object "entertext" and makes no controller
// entry; an object box's text goes through the controller once, and is not set while typed.
TEST_F(TextfieldEdit, TheTypedTextReachesTheObjectOrTheController) {
    show(two(true));
    ASSERT_TRUE(bc("t")->beginEdit(nullptr));
    bc("t")->endEdit();
    EXPECT_EQ(heard(), "entertext");
    show(two(false));
    t_object* ctl = jpatcher_get_controller(patcher);
    canvas()->beginEditBox(box("o"), false);
    ASSERT_NE(ed("o"), nullptr);
    EXPECT_EQ(ed("o")->getHighlightedText(), "print") << "all of the text is selected";
    type("o", "print typed");
    EXPECT_STREQ(jbox_get_text(box("o"))->s_name, "print") << "the box keeps its text until the typing ends";
    canvas()->endEditBox();
    t_jbox* made = nullptr;
    for (t_jbox* b = jpatcher_get_firstobject(patcher); b; b = jbox_get_nextobject(b))
        if (jbox_get_text(b) && std::string(jbox_get_text(b)->s_name) == "print typed") made = b;
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(canvas()->isBoxSelected(made)) << "what the typing made is selected";
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    bool back = false;
    for (t_jbox* b = jpatcher_get_firstobject(patcher); b; b = jbox_get_nextobject(b))
        back |= jbox_get_text(b) && std::string(jbox_get_text(b)->s_name) == "print";
    EXPECT_TRUE(back) << "one undo takes the typing back";
}

// Typing that ends fits an object box's width to its text when the preference
// "autofixwidth" is on, unless Option is held; Option fits it when the preference is off.
// The fit and the new text are one undo step.
TEST_F(TextfieldEdit, TypingFitsTheBoxWidthByThePreferenceAndOption) {
    struct Case {
        long pref;
        bool option;
        bool fits;
    } cases[] = {{1, false, true}, {1, true, false}, {0, false, false}, {0, true, true}};
    app_standin();
    long was = preferences_getlong("autofixwidth");
    for (const Case& c : cases) {
        SCOPED_TRACE("preference " + std::to_string(c.pref) + (c.option ? " with Option" : ""));
        ASSERT_EQ(preferences_setlong("autofixwidth", c.pref), 0);
        show(two(false));
        canvas()->beginEditBox(box("o"), false);
        ASSERT_NE(ed("o"), nullptr);
        type("o", "print with a much longer name than fits");
        juce::ModifierKeys::currentModifiers = c.option ? juce::ModifierKeys(juce::ModifierKeys::altModifier) : juce::ModifierKeys();
        canvas()->endEditBox();
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        t_jbox* made = nullptr;
        for (t_jbox* b = jpatcher_get_firstobject(patcher); b; b = jbox_get_nextobject(b))
            if (jbox_get_text(b) && std::string(jbox_get_text(b)->s_name).rfind("print with", 0) == 0) made = b;
        ASSERT_NE(made, nullptr);
        if (c.fits) EXPECT_GT(made->patching_rect.width, 150) << "the box takes its text's width";
        else EXPECT_EQ(made->patching_rect.width, 80) << "the box keeps its width";
        ASSERT_EQ(jpatchercontroller_undo(jpatcher_get_controller(patcher)), 0);
        t_jbox* back = jpatcher_get_firstobject(patcher);
        while (back && !(jbox_get_text(back) && std::string(jbox_get_text(back)->s_name) == "print")) back = jbox_get_nextobject(back);
        ASSERT_NE(back, nullptr) << "one undo takes the typing back";
        EXPECT_EQ(back->patching_rect.width, 80) << "and the width with it";
    }
    preferences_setlong("autofixwidth", was);
}

// Locked, a field that edits on a click begins at the click, and its text is all selected
// unless the mouse moved; the key that begins an edit is typed into it, Return is not.
TEST_F(TextfieldEdit, ClicksAndKeysThatBeginTyping) {
    show(two(true));
    object_attr_setsym(box("t"), gensym("text"), gensym("hello"));
    textfield_settext((t_textfield*)field("t"), "hello");
    textfield_set_editonclick(field("t"), 1);
    bc("t")->notify_editonclick();
    EXPECT_TRUE(takesClicks("t"));
    juce::Component* c = tfc("t");
    auto event = [&](int x, int y, bool dragged) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>((float)x, (float)y),
                                juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0, 0, 0, 0, 0, c, c,
                                juce::Time::getCurrentTime(), juce::Point<float>(2, 2), juce::Time::getCurrentTime(), 1,
                                dragged);
    };
    c->mouseDown(event(2, 2, false));
    ASSERT_NE(ed("t"), nullptr);
    c->mouseUp(event(2, 2, false));
    EXPECT_EQ(ed("t")->getHighlightedText(), "hello");
    bc("t")->endEdit();
    c->mouseDown(event(2, 2, false));
    c->mouseUp(event(30, 2, true));
    EXPECT_NE(ed("t")->getHighlightedText(), "hello") << "a click followed by a drag selects what the drag took";
    bc("t")->endEdit();
    const juce::KeyPress k('K', {}, 'k');
    ASSERT_TRUE(bc("t")->beginEdit(&k));
    EXPECT_EQ(ed("t")->getText(), "k") << "the key replaces the text selected";
    bc("t")->endEdit();
    const juce::KeyPress ret(juce::KeyPress::returnKey);
    ASSERT_TRUE(bc("t")->beginEdit(&ret));
    EXPECT_NE(ed("t"), nullptr) << "Return begins without ending";
    bc("t")->endEdit();
}

// A field that edits on a click takes clicks while its patcher is locked, and lets them
// through to the box while it is unlocked, as the lock changes.
TEST_F(TextfieldEdit, AFieldThatEditsOnAClickTakesClicksOnlyWhileLocked) {
    show(two(false));
    ASSERT_TRUE(textfield_get_editonclick(field("t")));
    EXPECT_FALSE(takesClicks("t")) << "unlocked: a click selects or moves the box";
    patcherview_set_locked(view, 1);
    EXPECT_TRUE(takesClicks("t")) << "locked: a click begins typing";
    patcherview_set_locked(view, 0);
    EXPECT_FALSE(takesClicks("t"));
}

// A click in the editor tells the object the caret's index, the character there and the
// word; a caret on a space gives the word before it. The caret takes the object's colour.
TEST_F(TextfieldEdit, AClickTellsTheCharacterAndTheWord) {
    show(two(true));
    textfield_settext((t_textfield*)field("t"), "one two");
    ASSERT_TRUE(bc("t")->beginEdit(nullptr));
    kelview::TextfieldTextEditor* e = ed("t");
    EXPECT_EQ(e->findColour(juce::CaretComponent::caretColourId), juce::Colours::red);
    struct Case {
        int index;
        const char* told;
    } cases[] = {{1, "mousedownonchar 1 n one"}, {3, "mousedownonchar 3   one"}, {5, "mousedownonchar 5 w two"}};
    for (const Case& c : cases) {
        s_heard.clear();
        juce::Rectangle<float> caret = e->getCaretRectangleForCharIndex(c.index).toFloat();
        juce::Point<float> p(caret.getX() + 0.5f, caret.getCentreY());
        juce::MouseEvent ev(juce::Desktop::getInstance().getMainMouseSource(), p,
                            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0, 0, 0, 0, 0, e, e,
                            juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
        e->mouseDown(ev);
        e->mouseUp(ev);
        EXPECT_EQ(heard(), c.told);
    }
    bc("t")->endEdit();
}

// The selection, the caret and the text set from outside; a negative length reaches the end.
TEST_F(TextfieldEdit, TheSelectionCaretAndTextSetFromOutside) {
    show(two(true));
    textfield_settext((t_textfield*)field("t"), "alphabet");
    ASSERT_TRUE(bc("t")->beginEdit(nullptr));
    bc("t")->setTextHighlightedRegion(2, 3);
    EXPECT_EQ(ed("t")->getHighlightedText(), "pha");
    bc("t")->setTextHighlightedRegion(5, -1);
    EXPECT_EQ(ed("t")->getHighlightedText(), "bet");
    bc("t")->setTextCaretPosition(1);
    EXPECT_EQ(ed("t")->getCaretPosition(), 1);
    s_heard.clear();
    bc("t")->insertText("gamma");
    EXPECT_EQ(ed("t")->getText(), "gamma");
    EXPECT_EQ(ed("t")->getCaretPosition(), 5);
    EXPECT_EQ(heard(), "settext gamma");
    bc("t")->endEdit();
}

// Text from an input method while a key event is dispatched goes key by key through the
// filter and the Return rule; outside a key event it goes in as it is.
TEST_F(TextfieldEdit, InputMethodTextGoesKeyByKey) {
    show(two(true));
    textfield_set_wantsreturn(field("t"), 0);
    ASSERT_TRUE(bc("t")->beginEdit(nullptr));
    ed("t")->insertTextAtCaret("axb");
    EXPECT_EQ(ed("t")->getText(), "axb") << "outside a key event the text goes in whole";
    ed("t")->setText("", false);
    eventcontext_begin(EVENTCONTEXT_UI, 0x300, nullptr, nullptr);
    ed("t")->insertTextAtCaret("axb\nzz");
    eventcontext_end();
    settle();
    EXPECT_EQ(ed("t"), nullptr) << "the line feed ended the typing";
    EXPECT_NE(heard().find("settext ab"), std::string::npos) << "x was refused by the filter\n" << heard();
    EXPECT_EQ(heard().find("zz"), std::string::npos) << heard();
}
