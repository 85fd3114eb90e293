// Retyping an object box: the object box's own "enter" makes a new box of its text field's
// text in the old one's place (id, place, cords that still fit) or keeps a subpatcher
// under a new name; both "enter" and the controller's typing remember the typed name (its
// first word in the typed-name history, the whole text among the recent texts).
#include "patcher_env.h"

#include "patcher/kel_boxservices.h"
#include "patcher/kel_controller.h"
#include "data/atomarray.h"
#include "ui/widgets/menus/kel_userhistory.h"
#include "ui/widgets/menus/userhistory_impl.h"
#include "ui/widgets/popups/kel_textfield.h"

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
