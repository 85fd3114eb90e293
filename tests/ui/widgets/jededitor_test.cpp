// The shared editing surface without a display: Return's auto-indent by the table of
// lines and caret places, the double-click token rule, line ends normalised, the owner's
// "dirty" following the save point, Escape and Command-Return and Command-V reaching the
// owner and the listeners, the status line's "line" rule, and the annotations: shown only
// for lines on screen, the "!" button's clicks, the dictionary's defaults, tabs expanded.
#if defined(JUCE_STANDALONE_APPLICATION)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "ui/widgets/editor/kel_jededitor.h"

using namespace kel::widgets;

namespace {

// Drives an editing surface, its status line and its annotation layer with made-up keys and mouse
// events. The editor sits on a host object, Owner, whose methods append what they are told to
// s_heard; the Evaluator listeners append there too, so one list shows who was called and in which
// order. Jed starts the toolkit and clears that list before each test, make() builds the owner and
// then the editor that points at it, and TearDown releases them in reverse. The tests then compare
// the document's text, the owner's dirty field, s_heard or painted pixels.
std::vector<std::string> s_heard;
// The t_object has to stay first, because a pointer to this struct is passed around as a
// t_object*. The class reaches syntax and dirty by their offsets.
struct Owner {
    t_object ob;
    t_symbol* syntax;
    t_atom_long dirty;
    // Borrowed, not owned: the tests point it at string literals. It is not an attribute and is
    // read through owner_status.
    const char* status;
};
void* owner_finddone(Owner*) {
    s_heard.push_back("finddoneclicked");
    return nullptr;
}
// Logs whether the call carried exactly one object argument, so a test can tell a paste that names
// its component from a bare one.
t_kel_err owner_paste(Owner*, t_symbol*, long ac, t_atom* av, t_atom*) {
    s_heard.push_back(ac == 1 && atom_gettype(av) == A_OBJ ? "paste component" : "paste");
    return KEL_ERR_NONE;
}
// Hands out the owner's own pointer without copying, null when no status is set, so the caller
// must not free it.
void* owner_status(Owner* x, char** out) {
    *out = (char*)x->status;
    return nullptr;
}
void* owner_selectline(Owner*, t_atom_long n) {
    s_heard.push_back("selectline " + std::to_string(n));
    return nullptr;
}
Owner* owner_new(const char* syntax) {
    // The static makes the class on the first call and reuses it for later owners, so it is
    // registered just once however many tests run.
    static t_class* c = [] {
        t_class* k = class_new("jedtest_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_addmethod(k, (method)owner_finddone, "finddoneclicked", A_CANT, 0);
        class_addmethod(k, (method)owner_paste, "paste", A_GIMMEBACK, 0);
        class_addmethod(k, (method)owner_status, "geterrorstatus", A_CANT, 0);
        class_addmethod(k, (method)owner_selectline, "selectline", A_CANT, 0);
        // Attributes are found by name, so "syntax" and "dirty" must keep these spellings for the
        // editor to reach the fields.
        class_addattr(k, attr_offset_new("syntax", gensym("symbol"), 0, nullptr, nullptr, offsetof(Owner, syntax)));
        class_addattr(k, attr_offset_new("dirty", gensym("long"), 0, nullptr, nullptr, offsetof(Owner, dirty)));
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* x = (Owner*)object_alloc(c);
    x->syntax = gensym(syntax);
    x->dirty = 0;
    x->status = nullptr;
    return x;
}

struct Jed : ::testing::Test {
    static void SetUpTestSuite() {
        // JUCE asks this function for the application object; returning null lets the toolkit run
        // without one.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        obex_init();
    }
    void SetUp() override {
        // Must come before a component is made, since components need JUCE's message manager.
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        s_heard.clear();
    }
    void TearDown() override {
        // The editor goes first because it points at the owner, and the toolkit goes last because
        // components must be gone before JUCE shuts down.
        editor.reset();
        if (owner) object_free(owner);
        gui.reset();
    }
    // Overwrites owner without freeing it, so a test that calls this twice has to drop the old
    // editor and free the old owner first.
    JedTextEditor& make(const char* syntax, const juce::String& text, int w = 400, int h = 200) {
        owner = owner_new(syntax);
        editor = std::make_unique<JedTextEditor>((t_object*)owner);
        editor->getAnnotations().setSize(w, h);
        // The last argument makes this a reset: the document starts at its save point with no undo
        // history, so dirty is 0 after make().
        editor->setText(text, false, true);
        return *editor;
    }
    std::string text() const { return editor->getDocument().getAllContent().toStdString(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    Owner* owner = nullptr;
    std::unique_ptr<JedTextEditor> editor;
};

// The new line gets one tab for each leading tab and each opening brace before the caret: "\t\tif
// (a) {" gives 2 + 1 = 3, and "a { b { } }" gives 0 + 2 = 2. The caret is an offset into the text,
// where a tab counts as one character.
TEST_F(Jed, ReturnIndentsByLeadingTabsAndOpeningBraces) {
    struct Case {
        const char* syntax;
        const char* text;
        int caret;
        const char* after;
    } cases[] = {
        {".js", "\t\tif (a) {", 10, "\t\tif (a) {\n\t\t\t"},          // two tabs and a brace: three
        {".js", "one two", 3, "one\n two"},                          // between two words: a plain break
        {".js", "\tx = 1;", 7, "\tx = 1;\n\t"},                      // the line's tabs carry on
        {".js", "a { b { } }", 11, "a { b { } }\n\t\t"},              // closing braces are not counted off
        {".js", "\tab  ", 3, "\tab\n\t  "},                           // only white space after the caret
        {".lua", "{", 1, "{\n\t"},
        {"", "\t\tif (a) {", 10, "\t\tif (a) {\n"},                   // plain text never indents
    };
    for (const Case& c : cases) {
        // Both are released before make() replaces them, the editor first as it still points at
        // the owner. On the first pass both are null.
        editor.reset();
        if (owner) object_free(owner);
        make(c.syntax, c.text);
        editor->setCaretPosition(c.caret);
        editor->getEditor().handleReturnKey();
        EXPECT_EQ(text(), c.after) << c.syntax << " '" << c.text << "' at " << c.caret;
    }
}

// Offset 14 is the dot in 3.14 and 16 its last digit, and both give the whole number. The dot at
// 27, by contrast, ends my_var2 and leaves x at 28 a token of its own. Offset 11 is the equals
// sign and gives an empty token; 31 is the start of the second line, as the line break counts as
// offset 30.
TEST_F(Jed, DoubleClickTokenKeepsNumbersWholeAndSplitsMembers) {
    make(".js", "obj.member = 3.14 + my_var2.x;\nnext");
    struct Case {
        int at;
        const char* token;
    } cases[] = {{1, "obj"}, {6, "member"}, {14, "3.14"}, {16, "3.14"}, {22, "my_var2"}, {28, "x"}, {11, ""},
                 {31, "next"}};
    auto& doc = editor->getDocument();
    for (const Case& c : cases) {
        // Both ends start at the same offset, and detectToken moves them apart to the token's
        // limits.
        juce::CodeDocument::Position s(doc, c.at), e(doc, c.at);
        editor->getEditor().detectToken(s, e);
        EXPECT_EQ(doc.getTextBetween(s, e).toStdString(), c.token) << "at " << c.at;
    }
}

TEST_F(Jed, NormalizeAndTheOwnersDirtyFlag) {
    // Holds a CR LF pair, a lone CR and a plain LF; the pair must become one line end, not two.
    make("", "a\r\nb\rc\nd");
    EXPECT_EQ(owner->dirty, 0);
    editor->normalize();
    EXPECT_EQ(text(), "a\nb\nc\nd");
    EXPECT_EQ(owner->dirty, 1) << "the document left its save point";
    // One undo is enough, so the normalising counts as a single step in the history.
    editor->getDocument().undo();
    EXPECT_EQ(owner->dirty, 0) << "undone, it is back at the save point";
    editor->setText("fresh", false, true);
    EXPECT_EQ(owner->dirty, 0);
    EXPECT_FALSE(editor->getDocument().getUndoManager().canUndo()) << "a reset clears the history";
    // The caret goes back to the start with the new text.
    EXPECT_EQ(editor->getEditor().getCaretPos().getPosition(), 0);
}

struct Evaluator : JedCodeEditorComponent::JedListener {
    // Has to be set before evaluate() can run; the test points both listeners at s_heard so that
    // their order shows among the owner's entries.
    std::vector<std::string>* log;
    std::string name;
    void evaluate() override { log->push_back("evaluate " + name); }
};

TEST_F(Jed, KeysReachTheOwnerAndTheListeners) {
    make(".js", "abc");
    auto& ed = editor->getEditor();
    Evaluator first, second;
    first.log = second.log = &s_heard;
    first.name = "first";
    second.name = "second";
    ed.addJedListener(&first);
    ed.addJedListener(&second);
    // Listeners are told newest first, so "second" comes before "first" below. Adding the first
    // one again neither repeats it nor moves it to the front.
    ed.addJedListener(&first);   // no duplicates
    EXPECT_TRUE(ed.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_TRUE(ed.keyPressed(juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE(ed.keyPressed(juce::KeyPress('V', juce::ModifierKeys::commandModifier, 'v')));
    // Shift-Insert takes the same way to the owner's paste method as Command-V.
    EXPECT_TRUE(ed.keyPressed(juce::KeyPress(juce::KeyPress::insertKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ(s_heard, (std::vector<std::string>{"finddoneclicked", "evaluate second", "evaluate first",
                                                 "paste component", "paste component"}));
    EXPECT_EQ(text(), "abc") << "Command-Return and the paste keys insert nothing themselves";
    // The listeners are locals and die before TearDown destroys the editor, so they must be taken
    // off or it would keep pointers to dead objects.
    ed.removeJedListener(&first);
    ed.removeJedListener(&second);
}

// The word is found in either case and even inside another, so "outline 7" gives 7. It also needs
// a number after it: "line x" gives 0, the value that stands for no link.
TEST_F(Jed, StatusLineLinksOnlyTextsNamingALine) {
    struct Case {
        const char* status;
        int line;
    } cases[] = {{"error at line 12: x", 12}, {"Line 3", 3}, {"no place", 0}, {"line x", 0}, {"", 0},
                 {"outline 7", 7}};
    for (const Case& c : cases) EXPECT_EQ(JedLineComponent::lineOfStatus(c.status), c.line) << c.status;

    make(".js", "a\nb\nc");
    // Built on the editor and destroyed at the end of this test, before TearDown deletes that
    // editor.
    JedLineComponent line((t_object*)owner, editor.get());
    line.setSize(600, 20);
    owner->status = "error at line 2";
    // Sends a move and then a release at the same place, as a real pointer would, so the hover
    // state is up to date when the click arrives.
    auto click = [&](int x) {
        auto src = juce::Desktop::getInstance().getMainMouseSource();
        juce::MouseEvent e(src, {(float)x, 10.0f}, {}, 0, 0, 0, 0, 0, &line, &line, juce::Time::getCurrentTime(),
                           {(float)x, 10.0f}, juce::Time::getCurrentTime(), 1, false);
        line.mouseMove(e);
        line.mouseUp(e);
    };
    click(10);   // left of the status text: not over it
    EXPECT_FALSE(line.overStatus);
    // The status text sits at the right end of the 600 pixels, so x 590 is over it and x 10 is
    // not.
    click(590);
    EXPECT_TRUE(line.overStatus);
    // The component sees the new text without being told, because it asks the owner again.
    owner->status = "compiled without errors";
    click(590);
    EXPECT_FALSE(line.overStatus) << "a text without \"line\" is never clickable";
    // A single entry: the click beside the text and the one on the text without a line sent
    // nothing.
    EXPECT_EQ(s_heard, (std::vector<std::string>{"selectline 2"}));
    // The caret line shows on the left once read.
    editor->setCaretPosition(4);
    // Offset 4 is the "c", after two line breaks, so the caret is on the third line.
    EXPECT_TRUE(line.getCaretPosition());
    EXPECT_EQ(line.getLeftText().toStdString(), "Insertion Point Line: 3");
    // hoverLine counts from 0 and is shown counted from 1.
    line.hoverLine = 0;
    EXPECT_EQ(line.getLeftText().toStdString(), "Cursor Line: 1   Insertion Point Line: 3");
}

juce::MouseEvent release_on(juce::Component* c) {
    auto src = juce::Desktop::getInstance().getMainMouseSource();
    juce::Point<float> p(2, 2);
    return juce::MouseEvent(src, p, {}, 0, 0, 0, 0, 0, c, c, juce::Time::getCurrentTime(), p,
                            juce::Time::getCurrentTime(), 1, false);
}

// Counts the pixels a component paints on a clear image, so 0 means it drew nothing. The size is
// held to at least 1 by 1 because an image needs some area even when the component has none.
int inked(juce::Component& c) {
    juce::Image im(juce::Image::ARGB, std::max(1, c.getWidth()), std::max(1, c.getHeight()), true);
    juce::Graphics g(im);
    c.paintEntireComponent(g, true);
    int n = 0;
    for (int y = 0; y < im.getHeight(); ++y)
        for (int x = 0; x < im.getWidth(); ++x) n += im.getPixelAt(x, y).getAlpha() > 0;
    return n;
}

TEST_F(Jed, AnnotationsShowForLinesOnScreen) {
    juce::String text;
    for (int i = 1; i <= 60; ++i) text << "line " << i << "\n";
    make(".js", text, 400, 200);
    auto& layer = editor->getAnnotations();
    auto& ed = editor->getEditor();
    // A null type or msg leaves that key out, which is how the defaults are reached. The
    // dictionary is freed right after the call, so an annotation must not rely on it later. The
    // new annotation is the last in the layer.
    auto add = [&](std::initializer_list<std::pair<const char*, long>> longs, const char* type, const char* msg) {
        t_dictionary* d = dictionary_new();
        for (auto& l : longs) dictionary_appendlong(d, gensym(l.first), l.second);
        if (type) dictionary_appendsym(d, gensym("type"), gensym(type));
        if (msg) dictionary_appendstring(d, gensym("msg"), msg);
        annotation_component_add_annotation_to_editor(&layer, d);
        object_free(d);
        return layer.getAnnotation(layer.getNumAnnotations() - 1);
    };
    JedCodeAnnotation* first = add({{"line", 1}, {"col", 4}}, "warning", "unused");
    JedCodeAnnotation* noline = add({}, nullptr, "no line given");
    JedCodeAnnotation* past = add({{"line", 500}}, "error", "beyond");
    JedCodeAnnotation* below = add({{"line", 40}}, "error", "far down");
    EXPECT_EQ(first->type, JedCodeAnnotation::warning);
    EXPECT_EQ(first->column, 4);
    EXPECT_EQ(noline->line, 1) << "no \"line\" means line 1";
    EXPECT_EQ(noline->column, -1);
    EXPECT_EQ(noline->type, JedCodeAnnotation::error);
    EXPECT_TRUE(first->button->isVisible());
    EXPECT_TRUE(first->strip->isVisible());
    EXPECT_FALSE(past->button->isVisible()) << "past the end of the document";
    EXPECT_FALSE(below->button->isVisible()) << "not on screen";
    // Under the annotated line: the second row.
    EXPECT_EQ(first->strip->getY(), ed.getCharacterBounds(juce::CodeDocument::Position(ed.getDocument(), 1, 0)).getY());
    EXPECT_EQ(first->button->getX(), 4);

    ed.scrollToLine(1);
    // The layer is told by hand after each scroll here, so the checks do not depend on an event
    // arriving.
    layer.updateAnnotations();
    EXPECT_FALSE(first->button->isVisible()) << "scrolled down by one line";
    EXPECT_FALSE(first->strip->isVisible());
    ed.scrollToLine(35);
    layer.updateAnnotations();
    EXPECT_TRUE(below->button->isVisible());
    ed.scrollToLine(0);
    layer.updateAnnotations();

    // The "!" button: the second release hides the strip's text, the third shows it again.
    int shown = inked(*first->strip);
    EXPECT_GT(shown, 0);
    first->button->mouseUp(release_on(first->button.get()));
    EXPECT_FALSE(first->expanded);
    // Collapsed, the strip paints nothing at all, not even a background.
    EXPECT_EQ(inked(*first->strip), 0);
    first->button->mouseUp(release_on(first->button.get()));
    EXPECT_TRUE(first->expanded);
    EXPECT_EQ(inked(*first->strip), shown);
    EXPECT_FALSE(first->strip->hitTest(5, 5)) << "clicks go through to the editor";

    layer.clearAnnotations();
    EXPECT_EQ(layer.getNumAnnotations(), 0);
}

// A tab fills up to the next multiple of the size and is never empty. With size 4, "ab\tc" needs 2
// spaces, while "abcd\te" already stands on a stop and takes a full 4. With size 3, the two tabs
// in "a\t\tb" give 2 + 3 = 5.
TEST(JedTabs, ConvertTabsToTheNextStop) {
    struct Case {
        const char* in;
        int size;
        const char* out;
    } cases[] = {{"\tx", 4, "    x"}, {"ab\tc", 4, "ab  c"}, {"abcd\te", 4, "abcd    e"}, {"a\t\tb", 3, "a     b"},
                 {"none", 4, "none"}};
    for (const Case& c : cases) EXPECT_EQ(convertTabs(c.in, c.size).toStdString(), c.out) << c.in;
}

} // namespace
#endif
