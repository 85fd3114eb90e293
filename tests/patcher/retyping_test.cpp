// Retyping an object box: the object box's own "enter" makes a new box of its text field's
// text in the old one's place (id, place, cords that still fit) or keeps a subpatcher
// under a new name; both "enter" and the controller's typing remember the typed name (its
// first word in the typed-name history, the whole text among the recent texts).
#include "patcher_env.h"

#include "patcher/kel_boxservices.h"
#include "patcher/kel_controller.h"
#include "data/atomarray.h"
#include "patcher/kel_userhistory.h"
#include "patcher/userhistory_impl.h"
#include "patcher/kel_textfield.h"

#include <string>
#include <vector>

using namespace kptest;

namespace {

const char* const kDoc = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kptest_add 1","id":"obj-1","patching_rect":[10,10,60,22]}},
 {"box":{"kelclass":"newobj","text":"kptest_add 2","id":"obj-2","patching_rect":[30,60,80,22],"varname":"second"}},
 {"box":{"kelclass":"newobj","text":"kptest_sink","id":"obj-3","patching_rect":[10,110,60,22]}},
 {"box":{"kelclass":"newobj","text":"p inner","id":"obj-4","patching_rect":[200,10,60,22],
         "patcher":{"boxes":[]}}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
          {"patchline":{"source":["obj-2",0],"destination":["obj-3",0]}}]}})";

t_jbox* B(t_jpatcher* p, int i) { return jpatcher_getboxfromid(p, gensym(("obj-" + std::to_string(i)).c_str())); }

bool connected(t_jpatcher* p, int from, int to) { return jpatcher_getpatchline(p, B(p, from), 0, B(p, to), 0) != nullptr; }

// The names of the typed-name history, most recent first.
std::string history() {
    long n = 0;
    t_historyentry** e = nullptr;
    userhistory_search(gensym("newobj"), "", &n, &e);
    std::string out;
    for (long i = 0; i < n; ++i) out += std::string(i ? " " : "") + e[i]->text->s_name;
    if (e) sysmem_freeptr(e);
    return out;
}

// The collection's first field after its header is its dictionary of lists.
struct Collection {
    t_object ob;
    t_dictionary* lists;
};
Collection* collection() { return (Collection*)objectcollection_lookup(gensym("box"), gensym("newobj")); }

// The recent texts of object boxes, most recent first, comma-separated.
std::string recent() {
    Collection* c = collection();
    t_object* list = nullptr;
    std::string out;
    if (c && dictionary_getatomarray(c->lists, gensym("recent"), &list) == 0 && list) {
        long ac = 0;
        t_atom* av = nullptr;
        atomarray_getatoms((t_atomarray*)list, &ac, &av);
        for (long i = 0; i < ac; ++i) out += std::string(i ? "," : "") + atom_getsym(av + i)->s_name;
    }
    return out;
}

#define M(fn) ((method)(void (*)(void))(fn))

// A class that keeps its object when retyped with its own name, and hears the new arguments.
struct Keeper {
    t_object ob;
    long made;
};
std::vector<std::string> g_heard;   // what keepers heard, and what heirs found of their forerunner
long g_keepers_made = 0;
t_class* s_keeper = nullptr;
t_class* s_heir = nullptr;
t_symbol* old_binding() { return gensym("__newobj_old_object__"); }
void* keeper_new(t_symbol*, long, t_atom*) {
    auto* x = (Keeper*)object_alloc(s_keeper);
    x->made = ++g_keepers_made;
    return x;
}
void keeper_retyped(Keeper* x, t_symbol* s, long ac, t_atom* av) {
    std::string h = s->s_name;
    for (long i = 0; i < ac; ++i) h += " " + std::to_string(atom_getlong(av + i));
    g_heard.push_back(h);
}
void keeper_appendtodictionary(Keeper* x, t_dictionary* d) { dictionary_appendlong(d, gensym("made"), x->made); }
// An heir reads the record of the object it replaces while it is made.
void* heir_new(t_symbol*, long, t_atom*) {
    auto* d = (t_dictionary*)old_binding()->s_thing;
    t_symbol* cls = nullptr;
    t_object* written = nullptr;
    t_atom_long made = 0;
    if (d && dictionary_getsym(d, gensym("newobj_old_object_classname"), &cls) == 0 &&
        dictionary_getdictionary(d, gensym("newobj_old_object_dictionary"), &written) == 0 &&
        dictionary_getlong((t_dictionary*)written, gensym("made"), &made) == 0)
        g_heard.push_back(std::string("heir of ") + cls->s_name + " " + std::to_string(made));
    else
        g_heard.push_back("heir of nothing");
    return object_alloc(s_heir);
}
void retype_classes() {
    if (s_keeper) return;
    s_keeper = class_new("kptest_retained", M(keeper_new), nullptr, sizeof(Keeper), nullptr, A_GIMME, 0);
    class_addmethod(s_keeper, M(keeper_retyped), "kptest_retained", A_GIMME, 0);
    class_addmethod(s_keeper, M(keeper_appendtodictionary), "appendtodictionary", A_CANT, 0);
    class_setflags(s_keeper, class_getflags(s_keeper) | CLASS_FLAG_RETYPEABLE);
    class_register(gensym("box"), s_keeper);
    s_heir = class_new("kptest_heir", M(heir_new), nullptr, sizeof(t_object), nullptr, A_GIMME, 0);
    class_register(gensym("box"), s_heir);
}

class Retyping : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        textfield_initclass();   // object boxes show their text through a text field
        data = std::make_unique<DataHome>("retyping");
        kelui_userhistory_reset_for_testing();
        if (Collection* c = collection()) dictionary_deleteentry(c->lists, gensym("recent"));
        p = load_string(kDoc);
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override {
        object_free(p);
        kelui_userhistory_reset_for_testing();
        data.reset();
    }
    // The person's text in the box's field, then "enter" as the text field sends it.
    void type(int id, const char* text) {
        t_jbox* b = B(p, id);
        ASSERT_NE(b, nullptr);
        object_method(b, gensym("settext"), text);
        object_method(b, gensym("enter"));
    }
    std::unique_ptr<DataHome> data;
    t_jpatcher* p = nullptr;
};

TEST_F(Retyping, EnterMakesANewBoxInThePlaceOfTheOld) {
    type(2, "kptest_add 50");
    t_jbox* made = B(p, 2);
    ASSERT_NE(made, nullptr) << "the new box keeps the old one's id";
    EXPECT_STREQ(jbox_get_text(made)->s_name, "kptest_add 50");
    EXPECT_EQ(made->patching_rect.x, 30);
    EXPECT_EQ(made->patching_rect.y, 60);
    EXPECT_STREQ(jbox_get_varname(made)->s_name, "second");
    EXPECT_TRUE(connected(p, 1, 2));
    EXPECT_TRUE(connected(p, 2, 3));
    EXPECT_EQ(history(), "kptest_add");
    EXPECT_EQ(recent(), "kptest_add 50");

    // A sink has no outlet: the cord out of the box goes, the one into it stays.
    type(2, "kptest_sink");
    EXPECT_TRUE(connected(p, 1, 2));
    EXPECT_FALSE(connected(p, 2, 3));
    EXPECT_EQ(history(), "kptest_sink kptest_add");
    EXPECT_EQ(recent(), "kptest_sink,kptest_add 50");
}

TEST_F(Retyping, ASubpatcherRenamedKeepsItsPatcher) {
    t_jbox* box = B(p, 4);
    t_object* inner = jbox_get_object(box);
    ASSERT_TRUE(jpatcher_is_patcher(inner));
    type(4, "p renamed");
    EXPECT_EQ(B(p, 4), box);
    EXPECT_EQ(jbox_get_object(box), inner);
    EXPECT_STREQ(jbox_get_text(box)->s_name, "p renamed");
    EXPECT_STREQ(jpatcher_get_name((t_jpatcher*)inner)->s_name, "renamed");
    EXPECT_EQ(history(), "p");
}

TEST_F(Retyping, AClassThatAsksKeepsItsObjectUnderItsOwnName) {
    retype_classes();
    g_heard.clear();
    type(1, "kptest_retained");
    t_jbox* box = B(p, 1);
    t_object* keeper = jbox_get_object(box);
    ASSERT_EQ(object_classname(keeper), gensym("kptest_retained"));
    type(1, "kptest_retained 5 6");
    EXPECT_EQ(B(p, 1), box);
    EXPECT_EQ(jbox_get_object(box), keeper) << "the object is kept";
    EXPECT_STREQ(jbox_get_text(box)->s_name, "kptest_retained 5 6");
    EXPECT_EQ(g_heard, (std::vector<std::string>{"kptest_retained 5 6"}));
    // A class without the flag is made anew under its own name.
    t_object* adder = jbox_get_object(B(p, 2));
    type(2, "kptest_add 3");
    EXPECT_NE(jbox_get_object(B(p, 2)), adder);
}

TEST_F(Retyping, TheNewObjectCanReadWhatTheOldOneWroteOfItself) {
    retype_classes();
    g_heard.clear();
    type(1, "kptest_retained");
    long made = ((Keeper*)jbox_get_object(B(p, 1)))->made;
    type(1, "kptest_heir");
    EXPECT_EQ(g_heard, (std::vector<std::string>{"heir of kptest_retained " + std::to_string(made)}));
    EXPECT_EQ(old_binding()->s_thing, nullptr) << "the record goes with the rebuild";
    // An old object that writes nothing of itself leaves no record.
    g_heard.clear();
    type(3, "kptest_heir");
    EXPECT_EQ(g_heard, (std::vector<std::string>{"heir of nothing"}));
}

TEST_F(Retyping, TypingThroughTheControllerIsRememberedToo) {
    t_object* c = jpatcher_get_controller(p);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(jpatchercontroller_entertext(c, B(p, 1), "kptest_add 7"), 0);
    ASSERT_EQ(jpatchercontroller_entertext(c, B(p, 3), "kptest_add 8"), 0);
    ASSERT_EQ(jpatchercontroller_entertext(c, B(p, 1), "kptest_sink"), 0);
    // The same word twice is one entry, moved to the front.
    EXPECT_EQ(history(), "kptest_sink kptest_add");
    EXPECT_EQ(recent(), "kptest_sink,kptest_add 8,kptest_add 7");
    // Nothing typed (the same text again) records nothing.
    ASSERT_EQ(jpatchercontroller_entertext(c, B(p, 3), "kptest_add 8"), 0);
    EXPECT_EQ(recent(), "kptest_sink,kptest_add 8,kptest_add 7");
}

} // namespace
