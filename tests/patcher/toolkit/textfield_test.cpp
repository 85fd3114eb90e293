// The text field's storage, its notifications and attribute changes, and the
// accessors by attribute name (no drawing needed).
#include "tests/ui/widgets/textfield_fixture.h"

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "tests/support/post_capture.h"
#include "patcher/textfield_alloc.h"

#include <cstring>
#include <string>
#include <vector>

using namespace keltest;

namespace {

enum class Op { Set, Append, Prepend };
struct Step {
    Op op;
    std::string text;
};
// One row of the storage table: steps applied in order to a fresh field, then the text, capacity
// and number of notices expected at the end.
struct StorageCase {
    const char* name;
    std::vector<Step> steps;
    std::string want;
    // Counts characters without the terminator: a text of 31 characters fits a capacity of 31.
    long capacity;
    // Checked twice, against the box's own counter and against the notices the view heard.
    long textchanged;
};

// Joins the text field fixture with the table's parameter, so each row runs as a test with its own
// box and view.
class TextFieldStorage : public TextFieldTest, public ::testing::WithParamInterface<StorageCase> {};

TEST_P(TextFieldStorage, TextCapacityAndNotifications) {
    const StorageCase& c = GetParam();
    TextBox* b = add_box(10, 10, 100, 20);
    StandInView* v = add_view();
    for (const Step& s : c.steps) {
        t_kel_err err = s.op == Op::Set      ? textfield_settext(field(b), s.text.c_str())
                        : s.op == Op::Append ? textfield_appendtext(field(b), s.text.c_str())
                                             : textfield_prependtext(field(b), s.text.c_str());
        EXPECT_EQ(err, 0);
    }
    char* text = nullptr;
    // Starts at a value no field reports, so the check below fails if the call leaves it
    // unwritten.
    long capacity = -1;
    ASSERT_EQ(textfield_gettextptr(field(b), &text, &capacity), 0);
    EXPECT_EQ(std::string(text), c.want);
    EXPECT_EQ(capacity, c.capacity);
    EXPECT_EQ(b->textchanged, c.textchanged);
    // Builds a list with the same word repeated as often as expected, so a notice of another kind
    // fails as well as a missing or extra one.
    EXPECT_EQ(heard(v), std::vector<std::string>(c.textchanged, "textchanged"));
}

// The lengths are chosen around the starting capacity of 31. 40 characters are too many at once,
// while 20 fit alone but reach 40 when joined with another 20.
const std::string k40(40, 'x'), k20(20, 'y');

// The rows fix these rules: capacity starts at 31, grows to exactly the length needed and stays
// there for shorter text. Setting the text the field already holds is silent, so "abc" set twice
// gives one notice.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFieldStorage,
    ::testing::Values(
        StorageCase{"SetFits", {{Op::Set, "abc"}}, "abc", 31, 1},
        StorageCase{"SameTextNotifiesOnce", {{Op::Set, "abc"}, {Op::Set, "abc"}}, "abc", 31, 1},
        StorageCase{"ExactlyCapacity", {{Op::Set, std::string(31, 'q')}}, std::string(31, 'q'), 31, 1},
        StorageCase{"GrowsToLength", {{Op::Set, k40}}, k40, 40, 1},
        StorageCase{"NeverShrinks", {{Op::Set, k40}, {Op::Set, "short"}}, "short", 40, 2},
        StorageCase{"EmptyAfterText", {{Op::Set, "abc"}, {Op::Set, ""}}, "", 31, 2},
        StorageCase{"Append", {{Op::Set, "ab"}, {Op::Append, "cd"}}, "abcd", 31, 2},
        StorageCase{"AppendGrows", {{Op::Set, k20}, {Op::Append, k20}}, k20 + k20, 40, 2},
        // Appending and prepending notify even when nothing changes.
        StorageCase{"AppendNothing", {{Op::Set, "ab"}, {Op::Append, ""}}, "ab", 31, 2},
        StorageCase{"Prepend", {{Op::Set, "world"}, {Op::Prepend, "hello "}}, "hello world", 31, 2},
        StorageCase{"PrependGrows", {{Op::Set, k20}, {Op::Prepend, "0123456789abcdefghij"}},
                    "0123456789abcdefghij" + k20, 40, 2},
        StorageCase{"PrependToEmpty", {{Op::Prepend, "a"}, {Op::Prepend, "b"}}, "ba", 31, 2}),
    [](const ::testing::TestParamInfo<StorageCase>& i) { return std::string(i.param.name); });

using TextField = TextFieldTest;

TEST_F(TextField, BeforeReadyTextIsStoredWithoutNotice) {
    // The last argument leaves the field's "ready" attribute off, which the other tests get
    // switched on.
    TextBox* b = add_box(10, 10, 100, 20, false);
    StandInView* v = add_view();
    EXPECT_EQ(textfield_settext(field(b), "quiet"), 0);
    EXPECT_STREQ(textfield_getptr(field(b)), "quiet");
    EXPECT_EQ(b->textchanged, 0);
    EXPECT_TRUE(heard(v).empty());
    // Setting the attribute directly from code works, although a message to the same attribute is
    // refused.
    object_attr_setchar(b->box.textfield, gensym("ready"), 1);
    EXPECT_EQ(textfield_settext(field(b), "loud"), 0);
    // The count is 1 and not 2: becoming ready does not send the notice that was withheld for
    // "quiet".
    EXPECT_EQ(b->textchanged, 1);
    EXPECT_EQ(heard(v), std::vector<std::string>{"textchanged"});
}

// While the box's deferred flag is set, new text is stored but nobody is told. Whoever clears the
// flag has to send the notice.
TEST_F(TextField, DeferredLayoutHoldsNotices) {
    TextBox* b = add_box(10, 10, 100, 20);
    b->box.state |= JBOX_STATE_DEFERRED;
    EXPECT_EQ(textfield_settext(field(b), "held"), 0);
    EXPECT_EQ(b->textchanged, 0);
    // Clearing the bit is a plain write to the box's state and sends nothing, hence the explicit
    // call that follows.
    b->box.state &= ~JBOX_STATE_DEFERRED;
    textfield_notifytextchanged(field(b));
    EXPECT_EQ(b->textchanged, 1);
}

// A null field and a null text both give -1 from the three calls that change the text, and none of
// the refused calls reaches the box as a change.
TEST_F(TextField, NullArgumentsAreRefused) {
    TextBox* b = add_box(10, 10, 100, 20);
    EXPECT_EQ(textfield_settext(nullptr, "a"), -1);
    EXPECT_EQ(textfield_settext(field(b), nullptr), -1);
    // Reading needs a place for the text pointer even when the field is valid.
    EXPECT_EQ(textfield_gettextptr(field(b), nullptr, nullptr), -1);
    EXPECT_EQ(textfield_gettextptr(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(textfield_appendtext(nullptr, "a"), -1);
    EXPECT_EQ(textfield_appendtext(field(b), nullptr), -1);
    EXPECT_EQ(textfield_prependtext(nullptr, "a"), -1);
    EXPECT_EQ(textfield_prependtext(field(b), nullptr), -1);
    char* text = nullptr;
    EXPECT_EQ(textfield_gettextptr(field(b), &text, nullptr), 0);   // the capacity may be left out
    // A field that was never given text reads as an empty string and not as null.
    EXPECT_STREQ(text, "");
    EXPECT_EQ(b->textchanged, 0);
}

// Growth that cannot get memory leaves the old text and capacity in place.
TEST_F(TextField, OutOfMemoryKeepsTheOldText) {
    TextBox* b = add_box(10, 10, 100, 20);
    // Gives the field a text to lose. "kept" fits the starting capacity, so the 40 characters
    // below are the first to need growth.
    ASSERT_EQ(textfield_settext(field(b), "kept"), 0);
    // The allocator is a global shared by every text field, so it has to be put back before the
    // test ends.
    const keltextfield::Allocator saved = keltextfield::g_alloc;
    keltextfield::g_alloc.alloc = [](long) -> void* { return nullptr; };
    // Both entry points fail, so the test does not depend on which of them the growth uses.
    keltextfield::g_alloc.resize = [](void*, long) -> void* { return nullptr; };
    PostCapture posts;
    // Results are held in locals and checked once the allocator is back in place.
    t_kel_err set = textfield_settext(field(b), k40.c_str());
    t_kel_err append = textfield_appendtext(field(b), k40.c_str());
    t_kel_err prepend = textfield_prependtext(field(b), k40.c_str());
    // Text that fits needs no memory.
    t_kel_err small = textfield_settext(field(b), "fits");
    keltextfield::g_alloc = saved;
    // The calls report the same failure differently: settext returns -4 and posts a line, while
    // append and prepend return -1 and post nothing.
    EXPECT_EQ(set, -4);
    EXPECT_EQ(append, -1);
    EXPECT_EQ(prepend, -1);
    EXPECT_EQ(small, 0);
    EXPECT_EQ(posts.texts(), std::vector<std::string>{"textfield_settext: out of memory\n"});
    EXPECT_STREQ(textfield_getptr(field(b)), "fits");
    // The failed growth must not record a capacity of 40 that the buffer does not have, or a later
    // text would be written past its end.
    EXPECT_EQ(field(b)->capacity, 31);
    EXPECT_EQ(b->textchanged, 2);   // "kept" and "fits"
}

// The first creation argument must be the owning object. Neither an empty list nor a number in
// that place makes a field, and each attempt posts its own line.
TEST_F(TextField, CreationNeedsAnOwner) {
    PostCapture posts;
    t_atom a;
    atom_setlong(&a, 3);
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("textfield"), 0, nullptr), nullptr);
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("textfield"), 1, &a), nullptr);
    EXPECT_EQ(posts.texts(), (std::vector<std::string>{"textfield_new: first parameter needs to be the owner.",
                                                       "textfield_new: first parameter needs to be the owner."}));
}

// Follows the creation arguments into the field: owner first, then a dictionary whose "text"
// becomes the content. The dictionary names nothing else, so the attributes read afterwards are
// the field's defaults.
TEST_F(TextField, CreationTakesTheDictionarysTextAndDefaults) {
    // Stands in as the owner only. The field accepts an object that is not a box.
    FrozenText* owner = frozen_new("");
    t_dictionary* d = dictionary_new();
    dictionary_appendsym(d, gensym("text"), gensym("from the dictionary"));
    t_atom av[2];
    atom_setobj(av, owner);
    atom_setobj(av + 1, d);
    auto* x = (t_textfield*)object_new_typed(gensym("nobox"), gensym("textfield"), 2, av);
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(textfield_getptr(x), "from the dictionary");
    EXPECT_EQ(textfield_get_owner((t_object*)x), (t_object*)owner);
    double m[4];
    // The out pointers run from the left margin to the bottom one, so the defaults are 4 for the
    // first and third and 3 for the other two.
    ASSERT_EQ(textfield_get_textmargins((t_object*)x, m, m + 1, m + 2, m + 3), 0);
    EXPECT_EQ(std::vector<double>(m, m + 4), (std::vector<double>{4, 3, 4, 3}));
    const char* ones[] = {"editonclick", "selectallonedit", "wordwrap", "wantsreturn", "visible", "justification"};
    const char* zeros[] = {"editwhenunlocked", "noactivate", "readonly", "useellipsis", "autoscroll", "wantstab",
                           "autofixwidth", "isediting", "underline", "dontsave", "ready", "ownertextcolor"};
    for (const char* n : ones) EXPECT_EQ(object_attr_getchar(x, gensym(n)), 1) << n;
    for (const char* n : zeros) EXPECT_EQ(object_attr_getchar(x, gensym(n)), 0) << n;
    t_jrgba c{};
    ASSERT_EQ(textfield_get_textcolor((t_object*)x, &c), 0);
    EXPECT_EQ(c.alpha, 1);
    // Colour components are not negative, so a sum of 0 means that all three are 0: opaque black.
    EXPECT_EQ(c.red + c.green + c.blue, 0);
    // Saving puts the text back under "text".
    t_dictionary* out = dictionary_new();
    object_method(x, gensym("appendtodictionary"), out);
    const char* saved = nullptr;
    ASSERT_EQ(dictionary_getstring(out, gensym("text"), &saved), 0);
    // Compared before `out` is freed, since the pointer leads to text held by that dictionary.
    EXPECT_STREQ(saved, "from the dictionary");
    object_free(out);
    // Creation reads the dictionary without taking it over, so the test frees it. The field goes
    // before its owner, which it still refers to.
    object_free(d);
    object_free(x);
    object_free(owner);
}

// Which attribute changes the patcher's views hear about.
TEST_F(TextField, AttributeChangesReachTheViews) {
    TextBox* b = add_box(10, 10, 100, 20);
    StandInView* v = add_view();
    // Throws away what the view heard while the box and view were made, so the comparison below
    // starts from an empty list.
    heard(v);
    t_object* x = b->box.textfield;
    // Changes to these reach the views under the attribute's own name, in the order they are made.
    const char* told[] = {"textcolor", "textmargins", "wordwrap", "useellipsis", "justification", "noactivate",
                          "readonly", "autoscroll", "wantsreturn", "wantstab", "underline", "editonclick"};
    const char* silent[] = {"selectallonedit", "autofixwidth", "dontsave", "visible", "editwhenunlocked",
                            "ownertextcolor", "emptytext"};
    std::vector<std::string> want;
    for (const char* n : told) {
        t_atom a;
        atom_setlong(&a, 0);
        // One notice is expected for each set, whatever value the attribute held before.
        object_attr_setvalueof(x, gensym(n), 1, &a);
        want.push_back(n);
    }
    for (const char* n : silent) {
        t_atom a;
        // This one holds a symbol, where the others in the list take a number.
        if (std::strcmp(n, "emptytext") == 0)
            atom_setsym(&a, gensym("type here"));
        else
            atom_setlong(&a, 1);
        object_attr_setvalueof(x, gensym(n), 1, &a);
    }
    // One comparison covers both lists: a missing name from the first or an extra one from the
    // second makes the vectors differ.
    EXPECT_EQ(heard(v), want);
    // Silent means only that the views are not told. The value is stored all the same.
    EXPECT_EQ(textfield_get_emptytext(x), gensym("type here"));
}

// A ready field looks for its owner's patcher when an attribute the views care about changes. This
// owner has none, so the change ends in a posted error.
TEST_F(TextField, AttributeChangeWithoutPatcherIsAnError) {
    FrozenText* owner = frozen_new("");
    t_atom a;
    atom_setobj(&a, owner);
    t_object* x = (t_object*)object_new_typed(gensym("nobox"), gensym("textfield"), 1, &a);
    ASSERT_NE(x, nullptr);
    PostCapture posts;
    textfield_set_readonly(x, 1);   // not ready: nothing to tell
    EXPECT_TRUE(posts.texts().empty());
    object_attr_setchar(x, gensym("ready"), 1);
    textfield_set_readonly(x, 0);
    textfield_set_selectallonedit(x, 0);   // not one the views hear
    // Exactly one line for three changes: the first came before the field was ready, and the last
    // concerns an attribute that is not passed on, so neither went looking for a patcher.
    EXPECT_EQ(posts.texts(), std::vector<std::string>{"textfield_notify: no patcher."});
    object_free(x);
    object_free(owner);
}

TEST_F(TextField, ReadOnlyAttributesRefuseMessages) {
    TextBox* b = add_box(10, 10, 100, 20);
    PostCapture posts;
    t_atom a;
    atom_setlong(&a, 0);
    // A message takes the route a user's message would. The attribute refuses it with a posted
    // line and keeps its 1.
    typedmess(b->box.textfield, gensym("ready"), 1, &a);
    EXPECT_EQ(object_attr_getchar(b->box.textfield, gensym("ready")), 1);
    EXPECT_FALSE(posts.texts().empty());
}

// The frozen text is chosen only if there is a view, that view is unlocked, and the box has a
// frozen object with text. Each check below removes one of these conditions and must fall back to
// the live text.
TEST_F(TextField, TextForAViewShowsFrozenTextOnlyWhenUnlocked) {
    TextBox* b = add_box(10, 10, 100, 20);
    textfield_settext(field(b), "live");
    // The second argument is the view's lock state: 0 is unlocked, 1 is locked.
    StandInView* unlocked = add_view(0, 0);
    StandInView* locked = add_view(0, 1);
    EXPECT_STREQ(textfield_getptr_forview(field(b), (t_object*)unlocked), "live");   // nothing frozen
    FrozenText* f = frozen_new("frozen");
    b->frozen = (t_object*)f;
    EXPECT_STREQ(textfield_getptr_forview(field(b), nullptr), "live");
    EXPECT_STREQ(textfield_getptr_forview(field(b), (t_object*)locked), "live");
    EXPECT_STREQ(textfield_getptr_forview(field(b), (t_object*)unlocked), "frozen");
    f->text = nullptr;   // a frozen object without text
    EXPECT_STREQ(textfield_getptr_forview(field(b), (t_object*)unlocked), "live");
    // Detached before it is freed, so the box is not left pointing at a dead object.
    b->frozen = nullptr;
    object_free(f);
}

// Being edited follows from having an edit view: giving one turns "isediting" on, and null turns
// it off. One direction goes through the message and the other through the function, so both
// routes are covered.
TEST_F(TextField, EditViewAndEditingGoTogether) {
    TextBox* b = add_box(10, 10, 100, 20);
    StandInView* v = add_view();
    object_method(b->box.textfield, gensym("seteditview"), v);
    EXPECT_EQ(object_attr_getobj(b->box.textfield, gensym("editview")), (void*)v);
    EXPECT_EQ(object_attr_getchar(b->box.textfield, gensym("isediting")), 1);
    textfield_seteditview(field(b), nullptr);
    EXPECT_EQ(object_attr_getobj(b->box.textfield, gensym("editview")), nullptr);
    EXPECT_EQ(object_attr_getchar(b->box.textfield, gensym("isediting")), 0);
}

TEST_F(TextField, AccessorsReadAndWriteByName) {
    TextBox* b = add_box(10, 10, 100, 20);
    t_object* x = b->box.textfield;
    using Get = char (*)(t_object*);
    using Set = t_kel_err (*)(t_object*, char);
    struct Flag {
        const char* name;
        Get get;
        Set set;
    };
    // Pairs each attribute name with its two functions, so a getter or setter wired to the wrong
    // attribute shows up by name.
    const Flag flags[] = {
        {"editonclick", textfield_get_editonclick, textfield_set_editonclick},
        {"selectallonedit", textfield_get_selectallonedit, textfield_set_selectallonedit},
        {"noactivate", textfield_get_noactivate, textfield_set_noactivate},
        {"readonly", textfield_get_readonly, textfield_set_readonly},
        {"wordwrap", textfield_get_wordwrap, textfield_set_wordwrap},
        {"useellipsis", textfield_get_useellipsis, textfield_set_useellipsis},
        {"autoscroll", textfield_get_autoscroll, textfield_set_autoscroll},
        {"wantsreturn", textfield_get_wantsreturn, textfield_set_wantsreturn},
        {"wantstab", textfield_get_wantstab, textfield_set_wantstab},
        {"underline", textfield_get_underline, textfield_set_underline},
        {"justification", textfield_get_justification, textfield_set_justification},
        {"autofixwidth", textfield_get_autofixwidth, textfield_set_autofixwidth},
    };
    for (const Flag& f : flags) {
        // 5 is neither 0 nor 1, which shows that the whole char is kept and not reduced to a flag.
        EXPECT_EQ(f.set(x, 5), 0) << f.name;
        EXPECT_EQ(object_attr_getchar(x, gensym(f.name)), 5) << f.name;
        // The other direction, written by name and read by function. The value differs from the 5
        // above, so a getter that still returned the old one would fail.
        object_attr_setchar(x, gensym(f.name), 2);
        EXPECT_EQ(f.get(x), 2) << f.name;
        EXPECT_EQ(f.set(nullptr, 1), -1) << f.name;
    }
    // Margins keep single precision; each out pointer may be left out.
    ASSERT_EQ(textfield_set_textmargins(x, 0.1, 2, 3, 4), 0);
    double left = 0, bottom = 0;
    ASSERT_EQ(textfield_get_textmargins(x, &left, nullptr, nullptr, &bottom), 0);
    // 0.1 has no exact binary form, and the float nearest to it is not the double nearest to it.
    // Comparing with plain 0.1 would fail, while 4 survives either way.
    EXPECT_EQ(left, (double)0.1f);
    EXPECT_EQ(bottom, 4);
    EXPECT_EQ(textfield_set_textmargins(nullptr, 1, 1, 1, 1), -1);
    t_jrgba red{1, 0, 0, 0.5}, back{};
    ASSERT_EQ(textfield_set_textcolor(x, &red), 0);
    ASSERT_EQ(textfield_get_textcolor(x, &back), 0);
    EXPECT_EQ(back.red, 1);
    EXPECT_EQ(back.alpha, 0.5);
    // The field has no background colour of its own.
    EXPECT_NE(textfield_get_bgcolor(x, &back), 0);
    EXPECT_NE(textfield_set_bgcolor(x, &red), 0);
}

} // namespace
