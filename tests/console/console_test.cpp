// The posting pipeline: rows from posts, partial lines, names, the bounded queue.
#include "console/kel_console.h"
#include "sched/kel_qelem.h"
#include "sched/sched_seam.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct t_named {
    t_object ob;
    t_symbol* name;
};
t_class* s_named = nullptr;
t_class* s_plain = nullptr;

void* named_postname(t_named* x, t_symbol** out) {
    *out = x->name;
    return nullptr;
}

struct Console : ::testing::Test {
    static void SetUpTestSuite() {
        mess_init();
        sched_hooks_install();
        obex_init();
        if (!s_named) {
            s_named = class_new("console_named", (method)object_alloc, nullptr, sizeof(t_named), nullptr, 0);
            class_addmethod(s_named, (method)named_postname, "postname", A_CANT, 0);
            class_register(gensym("nobox"), s_named);
            s_plain = class_new("console_plain", (method)object_alloc, nullptr, sizeof(t_object), nullptr, 0);
            class_register(gensym("nobox"), s_plain);
        }
    }
    void SetUp() override {
        previous_ = kel_set_post_sink(nullptr);
        kel_console_install();
        kelwindow_flush();
        kelwindow_clear();
    }
    void TearDown() override {
        kelwindow_flush();
        kelwindow_clear();
        kel_set_post_sink(previous_);
    }
    std::vector<std::string> texts() {
        kelwindow_flush();
        std::vector<std::string> v;
        for (long i = 0; i < kelwindow_rowcount(); ++i) v.push_back(kelwindow_row(i)->text);
        return v;
    }
    t_post_sink previous_ = nullptr;
};

TEST_F(Console, TrailingLineBreaksGoInnerOnesStay) {
    struct Case {
        const char* text;
        const char* row;
    } cases[] = {{"\r\n", ""}, {"a\n\n", "a"}, {"one\ntwo", "one\ntwo"}, {"x\r", "x"}, {"", ""}, {"plain", "plain"}};
    for (const Case& c : cases) {
        kelwindow_clear();
        console_poststring(nullptr, 0, 7, c.text);
        ASSERT_EQ(texts(), std::vector<std::string>{c.row}) << c.text;
    }
}

TEST_F(Console, PartialLinesMergeIntoOneRow) {
    t_object* o = (t_object*)object_alloc(s_plain);
    console_poststring(o, 0, 2, "a");
    console_poststring(o, 0, 2, "b");
    EXPECT_EQ(kelwindow_rowcount(), 0) << "nothing shown before the 4";
    console_poststring(o, 0, 4, "");
    kelwindow_flush();
    EXPECT_EQ(kelwindow_rowcount(), 1);
    console_poststring(o, 0, 2, "c");
    console_poststring(o, 0, 1, "d");
    EXPECT_EQ(texts(), std::vector<std::string>{"a\nb\nc\nd"});
    // The row is in the list once, and the next complete line stands alone.
    console_poststring(o, 0, 7, "e");
    EXPECT_EQ(texts(), (std::vector<std::string>{"a\nb\nc\nd", "e"}));
    object_free(o);
}

TEST_F(Console, BreakEndsAnotherObjectsPendingRow) {
    t_object* a = (t_object*)object_alloc(s_plain);
    t_object* b = (t_object*)object_alloc(s_plain);
    console_poststring(a, 0, 2, "from a");
    console_poststring(b, 0, 8 | 2, "from b");
    console_poststring(a, 0, 7, "alone");
    EXPECT_EQ(texts(), (std::vector<std::string>{"from a\nfrom b", "alone"}));
    object_free(a);
    object_free(b);
}

TEST_F(Console, RowsAreNamedAfterTheirPoster) {
    t_named* n = (t_named*)object_alloc(s_named);
    n->name = gensym("hello");
    t_named* blank = (t_named*)object_alloc(s_named);
    blank->name = gensym("");
    t_object* plain = (t_object*)object_alloc(s_plain);
    struct Case {
        t_object* who;
        const char* name;
    } cases[] = {{&n->ob, "hello"}, {&blank->ob, "console_named"}, {plain, "console_plain"}, {nullptr, ""}};
    for (const Case& c : cases) EXPECT_STREQ(postrow_refname(c.who)->s_name, c.name);
    object_post(&n->ob, "hi");
    error("plain %d", 3);
    kelwindow_flush();
    ASSERT_EQ(kelwindow_rowcount(), 2);
    EXPECT_STREQ(kelwindow_row(0)->refname->s_name, "hello");
    EXPECT_EQ(kelwindow_row(0)->kind, 0);
    EXPECT_STREQ(kelwindow_row(1)->refname->s_name, "");
    EXPECT_EQ(kelwindow_row(1)->kind, 1);
    EXPECT_STREQ(kelwindow_row(1)->text, "plain 3");
    object_free(n);
    object_free(blank);
    object_free(plain);
}

TEST_F(Console, FullQueueDropsAndTellsOnce) {
    std::thread t([] {
        for (int i = 0; i < 10000; ++i) console_poststring(nullptr, 0, 7, "flood");
    });
    t.join();
    kelwindow_flush();
    EXPECT_EQ(kelwindow_rowcount(), 9999);
    kelwindow_clear();
    sched_dequeue();   // the notice comes through the low-priority queue
    std::vector<std::string> v = texts();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0], "Too many lines (more than 10000) were posted to the Kel Console at once; output truncated.");
    EXPECT_EQ(kelwindow_row(0)->kind, 1);
    // A later burst may tell again.
    for (int i = 0; i < 10001; ++i) console_poststring(nullptr, 0, 7, "again");
    kelwindow_flush();
    kelwindow_clear();
    sched_dequeue();
    EXPECT_EQ(texts().size(), 1u);
}

TEST_F(Console, QueueSizeBelowTheDefaultIsRefused) {
    EXPECT_EQ(kelwindow_setqueuesize(9999), -1);
    EXPECT_EQ(kelwindow_setqueuesize(10000), 0);
}

TEST_F(Console, ClearEmptiesTheList) {
    console_poststring(nullptr, 0, 7, "x");
    kelwindow_flush();
    EXPECT_EQ(kelwindow_rowcount(), 1);
    kelwindow_clear();
    EXPECT_EQ(kelwindow_rowcount(), 0);
    EXPECT_EQ(kelwindow_row(0), nullptr);
}

} // namespace

#include "data/dictionary.h"

namespace {

TEST_F(Console, DictionaryTextNestsByThreeBlanks) {
    t_dictionary* d = dictionary_new();
    t_atom two[2];
    atom_setlong(two, 1);
    atom_setlong(two + 1, 2);
    dictionary_appendatoms(d, gensym("a"), 2, two);
    t_dictionary* inner = dictionary_new();
    dictionary_appendsym(inner, gensym("c"), gensym("x"));
    dictionary_appenddictionary(d, gensym("b"), (t_object*)inner);
    dictionary_appendatoms(d, gensym("empty"), 0, nullptr);
    dictionary_appendfloat(d, gensym("f"), 0.5);
    char* text = nullptr;
    ASSERT_EQ(dictionary_stringify(d, &text), 0);
    EXPECT_STREQ(text, "a: 1 2\nb: \n   c: x\nempty: \nf: 0.5");
    sysmem_freeptr(text);
    EXPECT_NE(dictionary_stringify(nullptr, &text), 0);
    EXPECT_EQ(text, nullptr);
    object_free(d);
}

TEST_F(Console, DictionaryPostIsOneRow) {
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("k"), 3);
    dictionary_appendlong(d, gensym("j"), 4);
    object_postdictionary(nullptr, d);
    EXPECT_EQ(texts(), std::vector<std::string>{"k: 3\nj: 4"});
    object_free(d);
}

TEST_F(Console, TextOfRowsNamesTheirPosters) {
    t_named* n = (t_named*)object_alloc(s_named);
    n->name = gensym("src");
    object_post(&n->ob, "one");
    post("two");
    kelwindow_flush();
    std::vector<t_postrow*> rows;
    for (long i = 0; i < kelwindow_rowcount(); ++i) rows.push_back(kelwindow_row(i));
    char* text = kelwindow_gettext((long)rows.size(), rows.data());
    EXPECT_STREQ(text, "src: one\ntwo\n");
    sysmem_freeptr(text);
    object_free(n);
}

} // namespace

namespace {

std::vector<std::string> g_notes;
void* watcher_notify(t_object*, t_symbol*, t_symbol* msg, void*, void*) {
    g_notes.push_back(msg->s_name);
    return nullptr;
}

TEST_F(Console, ConsoleObjectServesRowsAndTellsItsClients) {
    kelwindow_initclass();
    t_object* kw = kelwindow_get();
    ASSERT_NE(kw, nullptr);
    EXPECT_EQ(gensym("__kelwindow__")->s_thing, kw);
    static t_class* watcher = nullptr;
    if (!watcher) {
        watcher = class_new("console_watcher", (method)object_alloc, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(watcher, (method)watcher_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), watcher);
    }
    t_object* w = (t_object*)object_alloc(watcher);
    ASSERT_EQ(object_attach_byptr(w, kw), 0);
    g_notes.clear();

    error("bad %s", "thing");
    kelwindow_flush();
    EXPECT_EQ(g_notes, std::vector<std::string>{"add"});
    t_atom_long size = -1;
    object_method(kw, gensym("getsize"), &size);
    EXPECT_EQ(size, 1);
    t_postrow* row = nullptr;
    t_object* obj = (t_object*)1;
    t_object* loop = (t_object*)1;
    const char* name = nullptr;
    const char* text = nullptr;
    long kind = -1;
    object_method(kw, gensym("getdata"), (void*)0, &row, &obj, &loop, &name, &text, &kind);
    EXPECT_NE(row, nullptr);
    EXPECT_EQ(obj, nullptr);
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(text, "bad thing");
    EXPECT_EQ(kind, 1);
    t_handle h = sysmem_newhandle(0);
    object_method(kw, gensym("getalltext"), h);
    EXPECT_STREQ(*h, "bad thing\n");
    sysmem_freehandle(h);

    g_notes.clear();
    object_method(kw, gensym("clear"));
    EXPECT_EQ(g_notes, (std::vector<std::string>{"kelwindow_updated", "clear"}));
    object_method(kw, gensym("getsize"), &size);
    EXPECT_EQ(size, 0);
    obj = (t_object*)1;
    object_method(kw, gensym("getdata"), (void*)0, &row, &obj, &loop, &name, &text, &kind);
    EXPECT_EQ(obj, nullptr) << "past the end only the object is set";
    object_detach_byptr(w, kw);
    object_free(w);
}

} // namespace
