// The "markup" box in a patcher shown by a view without a window: its text messages, what
// a clicked link sends (outlet, listener, a named receiver, evaluation only when asked),
// defined elements, malformed markup and which attributes re-render.
#include "tests/help/docs_support.h"

#include "kernel/kel_attr.h"

#include <gtest/gtest.h>

using namespace docstest;

namespace {

// Both recorders, the one wired to the box's outlet in the patcher and the free-standing one used
// as listener or named receiver, append here in order of arrival. An entry therefore doesn't tell
// which of them heard it, and the list has to be cleared before each action that is compared.
std::vector<std::string> s_heard;

// Records every message as "selector(arguments)".
struct Rec {
    // The object header has to come first, since object_alloc's result is used directly as a Rec*.
    t_object ob;
};
t_class* s_rec = nullptr;
// The selector stays outside the brackets and the atoms go inside, so the two ways of sending a
// link differ: "go" with the atom here gives "go(here)", while the single selector "go here"
// without atoms gives "go here()".
void rec_anything(Rec*, t_symbol* s, long ac, t_atom* av) {
    long n = 0;
    char* text = nullptr;
    // With n at 0 and text null, atom_gettext allocates the string itself, so it is freed below.
    // Symbols holding spaces come out without quotes.
    atom_gettext(ac, av, &n, &text, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE);
    s_heard.push_back(std::string(s->s_name) + "(" + (text ? text : "") + ")");
    if (text) sysmem_freeptr(text);
}
// Wraps the bare number in an atom so that it is recorded in the same form as the rest: 7 becomes
// "int(7)".
void rec_int(Rec* x, t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    rec_anything(x, gensym("int"), 1, &a);
}
void rec_float(Rec* x, double v) {
    t_atom a;
    atom_setfloat(&a, v);
    rec_anything(x, gensym("float"), 1, &a);
}
void* rec_new(t_symbol*, long, t_atom*) {
    auto* x = (Rec*)object_alloc(s_rec);
    return x;
}
void rec_class() {
    // SetUp calls this for every test, but the class is registered just once per process.
    if (s_rec) return;
    s_rec = class_new("docstest_rec", (method)rec_new, nullptr, sizeof(Rec), nullptr, A_GIMME, 0);
    class_addmethod(s_rec, (method)rec_anything, "anything", A_GIMME, 0);
    class_addmethod(s_rec, (method)rec_anything, "list", A_GIMME, 0);
    class_addmethod(s_rec, (method)rec_anything, "heard", A_GIMME, 0);
    class_addmethod(s_rec, (method)rec_anything, "hello", A_GIMME, 0);
    class_addmethod(s_rec, (method)rec_int, "int", A_LONG, 0);
    class_addmethod(s_rec, (method)rec_float, "float", A_FLOAT, 0);
    class_register(gensym("box"), s_rec);
}

// The markup box has no text of its own here, which is why text() starts as "(none)". Its outlet 0
// leads to the recorder.
const char* kPatcher = R"({"patcher":{"rect":[0,0,400,300],"locked":1,"boxes":[
{"box":{"kelclass":"markup","id":"obj-1","fontname":"DejaVu Sans","fontsize":14,"patching_rect":[10,10,300,80]}},
{"box":{"kelclass":"newobj","text":"docstest_rec","id":"obj-2","patching_rect":[10,200,90,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

class MarkupBox : public viewtest::CanvasTest {
protected:
    // Both classes must be registered before show() builds the patcher that names them. The list
    // is emptied last, so a test starts without anything heard during loading.
    void SetUp() override {
        CanvasTest::SetUp();
        docs_initclasses();
        rec_class();
        show(kPatcher);
        markup = jbox_get_object(box("obj-1"));
        ASSERT_NE(markup, nullptr);
        ASSERT_NE(markup_component(markup), nullptr) << "the view made the box's component";
        s_heard.clear();
    }
    // The symbol outlives the test, so it is unbound before target is freed; otherwise it would
    // keep pointing at a freed object. target stays null in tests that don't create one.
    void TearDown() override {
        gensym("docstest_target")->s_thing = nullptr;
        if (target) object_free(target);
        CanvasTest::TearDown();
    }
    // Empty args skip the parsing and send the message with no atoms at all, which is how "set"
    // empties the text. Parsed atoms are allocated by atom_setparse and freed after the call.
    void send(const char* sel, const char* args = "") {
        long ac = 0;
        t_atom* av = nullptr;
        if (*args) atom_setparse(&ac, &av, args);
        object_method_typed(markup, gensym(sel), ac, av, nullptr);
        if (av) sysmem_freeptr(av);
    }
    // Keeps a box that never had text, "(none)", apart from one whose text is empty.
    std::string text() const { return markup_text(markup) ? markup_text(markup) : "(none)"; }
    // The text as last laid out, with the tags gone. It can lag behind text(), as after appendset.
    std::string shown() const {
        return markup_component(markup)->getLayout()->getAttributedText().getText().toStdString();
    }
    void action(const char* href) { object_method(markup, gensym("action"), href); }
    t_object* markup = nullptr;
    t_object* target = nullptr;
};

TEST_F(MarkupBox, TextMessagesSetAppendAndPrepend) {
    EXPECT_EQ(text(), "(none)");
    send("append", "word");
    EXPECT_EQ(text(), " word") << "appended to no text: one leading space";
    send("set");
    EXPECT_EQ(text(), "");
    send("prepend", "first");
    EXPECT_EQ(text(), "first") << "no trailing space before an empty text";
    send("prepend", "zero");
    EXPECT_EQ(text(), "zero first");
    send("appendset", "later");
    EXPECT_EQ(text(), "zero first later");
    EXPECT_EQ(shown(), "zero first") << "appendset does not lay out";
    send("bang");
    EXPECT_EQ(shown(), "zero first later");
    t_atom a[2];
    atom_setsym(a, gensym("two words"));
    atom_setlong(a + 1, 3);
    object_method_typed(markup, gensym("set"), 2, a, nullptr);
    EXPECT_EQ(text(), "\"two words\" 3") << "set quotes a symbol with a space";
    send("set");
    EXPECT_EQ(shown(), "") << "set without atoms empties the shown text";
    object_method(markup, gensym("prepend2"), "<b>ready</b>");
    EXPECT_EQ(text(), "<b>ready</b>");
    long n = -1;
    char* t = nullptr;
    object_method(markup, gensym("getattrtext"), gensym("text"), nullptr, &n, &t);
    // Three characters of opening tag, five of the word and four of closing tag: the ending null
    // is not counted.
    EXPECT_EQ(n, 12);
    EXPECT_STREQ(t, "<b>ready</b>");
}

TEST_F(MarkupBox, AClickedLinkGoesWhereTheFlagsSay) {
    target = (t_object*)object_new(gensym("box"), gensym("docstest_rec"));
    gensym("docstest_target")->s_thing = target;
    // The last three rows send a third atom that is itself a message: it is passed on as one only
    // with evaluate on, goes out the outlet as plain text otherwise, and with evaluate on but no
    // third atom nothing is heard.
    struct Case {
        const char* href;
        bool preserve, evaluate, listener;
        std::vector<std::string> heard;
    } cases[] = {
        {"go here", true, false, false, {"go here()"}},
        {"go here", false, false, false, {"go(here)"}},
        {"7", false, false, false, {"int(7)"}},
        {"1 2", false, false, false, {"list(1 2)"}},
        {"; docstest_target hello 3", false, false, false, {"hello(3)"}},
        {"; nobody_bound_here hello", false, false, false, {}},
        {"go here", false, false, true, {"heard(go here)"}},
        {"link x \"docstest_target hello 5\"", false, false, false, {"link(x docstest_target hello 5)"}},
        {"link x \"docstest_target hello 5\"", false, true, false, {"hello(5)"}},
        {"link x", false, true, false, {}},
    };
    for (const Case& c : cases) {
        s_heard.clear();
        // Every flag is set for each row, so none carries over from the row before. The last row
        // also leaves the listener null before TearDown frees target.
        object_attr_setchar(markup, gensym("preservehref"), c.preserve);
        object_attr_setchar(markup, gensym("evaluatehref"), c.evaluate);
        object_attr_setobj(markup, gensym("listener"), c.listener ? target : nullptr);
        object_attr_setsym(markup, gensym("listenermessage"), gensym("heard"));
        action(c.href);
        EXPECT_EQ(s_heard, c.heard) << c.href;
    }
}

TEST_F(MarkupBox, EvaluatingHrefsIsOffUntilAsked) {
    EXPECT_EQ(object_attr_getchar(markup, gensym("evaluatehref")), 0);
}

TEST_F(MarkupBox, DefinedElementsRenderAndTooFewAtomsChangeNothing) {
    kptest::Capture cap;
    send("define_element", "o \"object %s\" 1 0");
    EXPECT_TRUE(cap.has("not enough arguments for define_element")) << cap.all();
    send("set", "<o>metro</o>");
    EXPECT_TRUE(markup_component(markup)->getLayout()->getLinks().isEmpty()) << "not defined";
    send("define_element", "o \"object %s\" 1 0 0 1 #ff0000");
    // Lays out the stored text again, so the new definition takes effect without another set.
    send("bang");
    const auto& links = markup_component(markup)->getLayout()->getLinks();
    ASSERT_EQ(links.size(), 1);
    // The element's content takes the place of %s.
    EXPECT_EQ(links[0]->href, "object metro");
    send("undefine_element", "o");
    send("bang");
    EXPECT_TRUE(markup_component(markup)->getLayout()->getLinks().isEmpty());
}

TEST_F(MarkupBox, MalformedMarkupPostsWhereAndKeepsTheRunsBeforeTheError) {
    kptest::Capture cap;
    object_method(markup, gensym("prepend2"), "<b>kept</b> then <i>open");
    EXPECT_TRUE(cap.has("parsing error at line 1: ")) << cap.all();
    EXPECT_TRUE(cap.has("text: <foo><b>kept</b> then <i>open</foo>")) << cap.all();
    // rfind from position 0 can match only at the start, so this checks that the shown text begins
    // with "kept".
    EXPECT_EQ(shown().rfind("kept", 0), 0u) << shown();
}

TEST_F(MarkupBox, PaintedAttributesRenderAgainAndOthersDoNot) {
    send("set", "shown");
    struct Case {
        const char* attr;
        const char* value;
        bool renders;
    } cases[] = {{"textcolor", "1. 0. 0. 1.", true}, {"linkbold", "1", true}, {"preservehref", "1", false},
                 {"border", "6", true}};
    for (const Case& c : cases) {
        // Emptied first, so "shown" can come back only if setting the attribute lays the text out
        // again.
        markup_component(markup)->getLayout()->clear();
        long ac = 0;
        t_atom* av = nullptr;
        atom_setparse(&ac, &av, c.value);
        object_attr_setvalueof(markup, gensym(c.attr), ac, av);
        sysmem_freeptr(av);
        EXPECT_EQ(shown() == "shown", c.renders) << c.attr;
    }
}

// A bold word of the same letters is drawn darker than the plain one beside it.
TEST_F(MarkupBox, TheBoldRunIsDrawnBold) {
    send("set", "<b>mmmmm</b> mmmmm");
    paint();
    const HypertextComponent* h = markup_component(markup)->getLayout();
    ASSERT_FALSE(h->getTextLayout().getNumLines() == 0);
    float split = 0;
    // The bold letters are characters 0 to 4, so the plain run starts at 5, with the space. Its
    // first glyph's x is where the two are divided; if no run starts there, split stays 0 and the
    // assertion stops the test.
    for (const juce::TextLayout::Run* run : h->getTextLayout().getLine(0).runs)
        if (run->stringRange.getStart() == 5) split = run->glyphs.getReference(0).anchor.x;
    ASSERT_GT(split, 0);
    t_rect r = rect("obj-1");
    double y = r.y + 4, hgt = 20;
    // Both bands are split wide, so the counts compare equal areas: with r.x 10 and split 60, x 10
    // to 70 against 70 to 130.
    int boldInk = differing(r.x, y, split, hgt, juce::Colours::white);
    int plainInk = differing(r.x + split, y, split, hgt, juce::Colours::white);
    // More than a tenth extra is needed: 100 plain pixels ask for at least 111 bold ones.
    EXPECT_GT(boldInk, plainInk * 11 / 10) << "bold " << boldInk << " plain " << plainInk;
    // Without this, a plain word that was not drawn at all would let the comparison above pass.
    EXPECT_GT(plainInk, 20);
}

} // namespace
