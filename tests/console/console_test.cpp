// The posting pipeline: rows from posts, partial lines, names, the bounded queue.
#include "console/kel_console.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "kernel/kel_post.h"
#include "sched/kel_qelem.h"
#include "sched/sched_seam.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the console's posting path end to end: a post is queued, kelwindow_flush or a
// sched_dequeue pass moves it into the list, and the tests read the list back by index. Queue,
// list, post sink and class registry outlive a single test, so the fixtures empty the first two
// around each test, put the sink back and register their classes once. Small object classes act as
// posters and as clients; the clients log what they are notified of in global vectors, which a
// test clears before the step it measures. Rows read without a flush or a pass first may lack
// posts that still wait.
struct t_named {
    t_object ob;
    t_symbol* name;
};
t_class* s_named = nullptr;
t_class* s_plain = nullptr;

// Answers the "postname" message through out; the return value carries nothing. An empty symbol is
// a legal answer and makes postrow_refname fall back to the class name.
void* named_postname(t_named* x, t_symbol** out) {
    *out = x->name;
    return nullptr;
}

struct Console : ::testing::Test {
    // ConsolePasses inherits this, so it runs once per suite, not once per program. The s_named
    // check keeps the second run from registering the two classes again.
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
    // The flush comes before the clear so that rows still waiting in the queue reach the list and
    // are removed with it, instead of turning up in the middle of the test.
    void SetUp() override {
        previous_ = kel_set_post_sink(nullptr);
        kel_console_install();
        kelwindow_flush();
        kelwindow_clear();
    }
    // The sink is put back last, once the console has been emptied.
    void TearDown() override {
        kelwindow_flush();
        kelwindow_clear();
        kel_set_post_sink(previous_);
    }
    // Flushes, then copies the texts into strings, so the result stays valid after the rows
    // themselves are cleared.
    std::vector<std::string> texts() {
        kelwindow_flush();
        std::vector<std::string> v;
        for (long i = 0; i < kelwindow_rowcount(); ++i) v.push_back(kelwindow_row(i)->text);
        return v;
    }
    t_post_sink previous_ = nullptr;
};

// Line breaks are cut from the end only, whichever mix of \r and \n it is: "a\n\n" gives "a",
// while "one\ntwo" stays one row of two lines. Text that is empty, or becomes empty as "\r\n"
// does, still makes a row.
TEST_F(Console, TrailingLineBreaksGoInnerOnesStay) {
    struct Case {
        const char* text;
        const char* row;
    } cases[] = {{"\r\n", ""}, {"a\n\n", "a"}, {"one\ntwo", "one\ntwo"}, {"x\r", "x"}, {"", ""}, {"plain", "plain"}};
    for (const Case& c : cases) {
        // Without this the list would keep the rows of earlier cases and the one-row comparison
        // would fail.
        kelwindow_clear();
        console_poststring(nullptr, 0, 7, c.text);
        ASSERT_EQ(texts(), std::vector<std::string>{c.row}) << c.text;
    }
}

// The third argument is a set of bits. Text posted with 2 is held and joined to the pending row by
// a line break, 4 brings the row into the list, and 1 ends it; 7 has all three and makes a
// complete row at once.
TEST_F(Console, PartialLinesMergeIntoOneRow) {
    t_object* o = (t_object*)object_alloc(s_plain);
    console_poststring(o, 0, 2, "a");
    console_poststring(o, 0, 2, "b");
    EXPECT_EQ(kelwindow_rowcount(), 0) << "nothing shown before the 4";
    // The empty text only completes the row: no blank line is added, as the later "a\nb\nc\nd"
    // shows.
    console_poststring(o, 0, 4, "");
    kelwindow_flush();
    EXPECT_EQ(kelwindow_rowcount(), 1);
    // After a 4 the row is listed but still open, so "c" and "d" extend the same row instead of
    // starting a second one.
    console_poststring(o, 0, 2, "c");
    console_poststring(o, 0, 1, "d");
    EXPECT_EQ(texts(), std::vector<std::string>{"a\nb\nc\nd"});
    // The row is in the list once, and the next complete line stands alone.
    console_poststring(o, 0, 7, "e");
    EXPECT_EQ(texts(), (std::vector<std::string>{"a\nb\nc\nd", "e"}));
    object_free(o);
}

// With 8 set, b's text joins the row a left pending and that row is then finished: it is listed
// although neither post carried a 4 or a 1. The next post from a therefore starts afresh as
// "alone".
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

// The name comes from the object's "postname" answer if that is not empty, then from its class
// name; a null poster has the empty name. So the blank t_named is called "console_named", and the
// plain object, which has no such method, "console_plain".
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
    // error takes no object, so its row has the empty name; kind 1 sets it apart from the ordinary
    // post's 0.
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

// A queue of size 10000 holds 9999 rows at once, so the last of the 10000 posts is dropped. The
// thread is joined before the flush, so nothing here drains the queue during the burst.
TEST_F(Console, FullQueueDropsAndTellsOnce) {
    std::thread t([] {
        for (int i = 0; i < 10000; ++i) console_poststring(nullptr, 0, 7, "flood");
    });
    t.join();
    kelwindow_flush();
    EXPECT_EQ(kelwindow_rowcount(), 9999);
    // Clearing before the dequeue leaves the notice as the only row, so it can be counted and read
    // at index 0.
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

// The queue's slots are made at the first post after a size is set: a larger queue holds
// all it was given, each row once and in order, and then the default size does again.
TEST_F(Console, ResizedQueueHoldsItsWholeSize) {
    // One row fewer than the size is posted, the most that fits: 14999, then 9999. Ending with
    // 10000 also gives the tests that follow the default size again.
    for (long size : {15000L, 10000L}) {
        ASSERT_EQ(kelwindow_setqueuesize(size), 0);
        std::thread t([size] {
            // The string built here dies at the end of the statement, so the comparison after the
            // join holds only if the post kept its own copy of the text.
            for (long i = 0; i < size - 1; ++i) console_poststring(nullptr, 0, 7, ("row " + std::to_string(i)).c_str());
        });
        t.join();
        std::vector<std::string> v = texts();
        ASSERT_EQ(v.size(), size_t(size - 1));
        for (long i = 0; i < size - 1; ++i) ASSERT_EQ(v[size_t(i)], "row " + std::to_string(i));
        kelwindow_clear();
        // An overflow would report itself through the low-priority queue, so that queue has to run
        // before an empty list proves anything.
        sched_dequeue();
        EXPECT_TRUE(texts().empty());   // nothing overflowed
    }
}

// 10000 is both the default and the smallest size accepted: 9999 gives -1, 10000 gives 0.
TEST_F(Console, QueueSizeBelowTheDefaultIsRefused) {
    EXPECT_EQ(kelwindow_setqueuesize(9999), -1);
    EXPECT_EQ(kelwindow_setqueuesize(10000), 0);
}

// An index past the end gives a null row, so a caller holding an index from before a clear has to
// check the result.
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

// Entries keep the order they were added in. A nested dictionary starts on the line after its key,
// an entry without atoms keeps the blank after its colon, and no line break follows the last
// entry.
TEST_F(Console, DictionaryTextNestsByThreeBlanks) {
    t_dictionary* d = dictionary_new();
    t_atom two[2];
    atom_setlong(two, 1);
    atom_setlong(two + 1, 2);
    dictionary_appendatoms(d, gensym("a"), 2, two);
    t_dictionary* inner = dictionary_new();
    dictionary_appendsym(inner, gensym("c"), gensym("x"));
    // inner is handed over to d here and is not freed on its own below.
    dictionary_appenddictionary(d, gensym("b"), (t_object*)inner);
    dictionary_appendatoms(d, gensym("empty"), 0, nullptr);
    dictionary_appendfloat(d, gensym("f"), 0.5);
    char* text = nullptr;
    ASSERT_EQ(dictionary_stringify(d, &text), 0);
    EXPECT_STREQ(text, "a: 1 2\nb: \n   c: x\nempty: \nf: 0.5");
    sysmem_freeptr(text);
    // text still holds the pointer just freed; the failing call has to overwrite it with null, or
    // a caller might free it again.
    EXPECT_NE(dictionary_stringify(nullptr, &text), 0);
    EXPECT_EQ(text, nullptr);
    object_free(d);
}

// The line break between two entries does not split the post: both keys share one row, and the
// null poster adds no name.
TEST_F(Console, DictionaryPostIsOneRow) {
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("k"), 3);
    dictionary_appendlong(d, gensym("j"), 4);
    object_postdictionary(nullptr, d);
    EXPECT_EQ(texts(), std::vector<std::string>{"k: 3\nj: 4"});
    object_free(d);
}

// Each row becomes one line with its own line break, prefixed by "name: " only when the poster has
// a name. The caller owns the returned text and frees it with sysmem_freeptr.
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

// Global because watcher_notify is a plain function registered with the class and has no test
// object to write to.
std::vector<std::string> g_notes;
void* watcher_notify(t_object*, t_symbol*, t_symbol* msg, void*, void*) {
    g_notes.push_back(msg->s_name);
    return nullptr;
}

// Uses the console as other objects do: found through its symbol, asked by messages and watched by
// an attached client. A clear is told as two notes, "kelwindow_updated" before "clear".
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
    // Null is the expected answer, so obj starts as a non-null marker; finding null then proves
    // that the method wrote it.
    t_object* obj = (t_object*)1;
    t_object* loop = (t_object*)1;
    const char* name = nullptr;
    const char* text = nullptr;
    long kind = -1;
    // The index is cast to a pointer so that it has the width an untyped message argument is
    // passed in.
    object_method(kw, gensym("getdata"), (void*)0, &row, &obj, &loop, &name, &text, &kind);
    EXPECT_NE(row, nullptr);
    EXPECT_EQ(obj, nullptr);
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(text, "bad thing");
    EXPECT_EQ(kind, 1);
    // The handle starts empty and the method makes room for the text. Its block may move as it
    // grows, so the text is read through *h after the call.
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
    // The list is empty, so index 0 is now past its end. row, name and text keep what the earlier
    // call wrote, and obj is what tells the two cases apart.
    object_method(kw, gensym("getdata"), (void*)0, &row, &obj, &loop, &name, &text, &kind);
    EXPECT_EQ(obj, nullptr) << "past the end only the object is set";
    // Detached before it is freed, so the console is not left notifying an object that is gone.
    object_detach_byptr(w, kw);
    object_free(w);
}

} // namespace

namespace {

std::vector<std::string> g_updates;
// Adds the number carried by "kelwindow_updated" to the logged name, as in "kelwindow_updated -1";
// for other messages data is ignored.
void* updates_notify(t_object*, t_symbol*, t_symbol* msg, void*, void* data) {
    std::string s = msg->s_name;
    if (s == "kelwindow_updated") s += " " + std::to_string((long)(intptr_t)data);
    g_updates.push_back(s);
    return nullptr;
}

// A watchpoint-like poster: "info" names another object and a badge number.
struct t_watch {
    t_object ob;
    t_object* sender;
};
t_class* s_watch = nullptr;
// Called for rows posted with kind 4. It redirects the row to sender and gives it badge 7.
void* watch_info(t_watch* x, t_object** who, t_atom_long* badge) {
    *who = x->sender;
    *badge = 7;
    return nullptr;
}

// Adds an attached client to the base fixture, so what views hear can be checked along with the
// rows.
struct ConsolePasses : Console {
    void SetUp() override {
        Console::SetUp();
        kelwindow_initclass();
        static t_class* watcher = nullptr;
        if (!watcher) {
            watcher = class_new("console_updates", (method)object_alloc, nullptr, sizeof(t_object), nullptr, 0);
            class_addmethod(watcher, (method)updates_notify, "notify", A_CANT, 0);
            class_register(gensym("nobox"), watcher);
        }
        w_ = (t_object*)object_alloc(watcher);
        kelwindow_attach(w_);
        // Runs whatever setting up and attaching left in the low-priority queue, so that the log
        // cleared next starts with the test's own events.
        sched_dequeue();
        g_updates.clear();
    }
    // The client leaves before the base class clears the list; otherwise that clear would notify
    // an object already freed.
    void TearDown() override {
        kelwindow_detach(w_);
        object_free(w_);
        Console::TearDown();
    }
    t_object* w_ = nullptr;
};

// The main-thread passes tell views of new rows (1) and of new problems (-1), once each.
TEST_F(ConsolePasses, ViewsHearOfNewRowsAndNewProblems) {
    struct Step {
        void (*post)();
        std::vector<std::string> heard;
    };
    // Posting only queues; the dequeue in the loop produces "add" and then the update. A warning
    // counts as a problem like an error does, and a clear reports 0, ahead of "clear".
    const Step steps[] = {
        {[] { post("fine"); }, {"add", "kelwindow_updated 1"}},
        {[] { error("broken"); }, {"add", "kelwindow_updated -1"}},
        {[] { warn("careful"); }, {"add", "kelwindow_updated -1"}},
        {[] { post("fine again"); }, {"add", "kelwindow_updated 1"}},
        {[] {}, {}},   // nothing new: nothing heard
        {[] { kelwindow_clear(); }, {"kelwindow_updated 0", "clear"}},
    };
    for (const Step& s : steps) {
        g_updates.clear();
        s.post();
        sched_dequeue();
        EXPECT_EQ(g_updates, s.heard);
    }
}

TEST_F(ConsolePasses, RowsAreIndexedByClassAndObjectAndDeletingUncounts) {
    t_object* a = (t_object*)object_alloc(s_plain);
    t_object* b = (t_object*)object_alloc(s_plain);
    object_post(a, "one");
    object_post(a, "two");
    object_post(b, "three");
    post("nobody");
    kelwindow_flush();
    EXPECT_EQ(kelwindow_classcount(gensym("console_plain")), 3);
    EXPECT_EQ(kelwindow_hasobject(a), 1);
    EXPECT_EQ(kelwindow_hasobject(b), 1);
    g_updates.clear();
    // Both pointers are taken before anything is deleted, since removing row 0 shifts the later
    // indices. Rows "one" and "three" go, which lowers the class count from 3 to 1.
    t_postrow* gone[] = {kelwindow_row(0), kelwindow_row(2)};
    kelwindow_delete(2, gone);
    EXPECT_EQ(g_updates, std::vector<std::string>{"clear"});
    EXPECT_EQ(texts(), (std::vector<std::string>{"two", "nobody"}));
    EXPECT_EQ(kelwindow_classcount(gensym("console_plain")), 1);
    // Objects stay known after their rows go.
    EXPECT_EQ(kelwindow_hasobject(b), 1);
    object_free(a);
    object_free(b);
}

TEST_F(ConsolePasses, InfoRowsAreFiledUnderTheObjectTheyName) {
    if (!s_watch) {
        s_watch = class_new("console_watch", (method)object_alloc, nullptr, sizeof(t_watch), nullptr, 0);
        class_addmethod(s_watch, (method)watch_info, "info", A_CANT, 0);
        class_register(gensym("nobox"), s_watch);
    }
    auto* w = (t_watch*)object_alloc(s_watch);
    w->sender = (t_object*)object_alloc(s_plain);
    t_object* plain = (t_object*)object_alloc(s_plain);
    // Kind 4 asks the poster for "info" and is not kept: the row ends up with kind 0, filed under
    // sender.
    console_poststring(&w->ob, 4, 7, "watched");
    console_poststring(plain, 4, 7, "no info");   // answers nothing: stays its own, badge 0
    kelwindow_flush();
    ASSERT_EQ(kelwindow_rowcount(), 2);
    EXPECT_EQ(kelwindow_row(0)->obj, w->sender);
    EXPECT_EQ(kelwindow_row(0)->badge, 7);
    EXPECT_EQ(kelwindow_row(0)->kind, 0);
    EXPECT_EQ(kelwindow_row(1)->obj, plain);
    EXPECT_EQ(kelwindow_row(1)->badge, 0);
    object_error_obtrusive(plain, "loud %d", 1);
    kelwindow_flush();
    ASSERT_EQ(kelwindow_rowcount(), 3);
    EXPECT_EQ(kelwindow_row(2)->kind, 1);
    EXPECT_STREQ(kelwindow_row(2)->text, "loud 1");
    object_free(w->sender);
    object_free(w);
    object_free(plain);
}

// Named patchers that post are remembered until they are freed; unnamed ones are not.
TEST_F(ConsolePasses, NamedPatchersAreKnownUntilFreed) {
    struct t_patcherlike {
        t_object ob;
        t_symbol* name;
    };
    static t_class* pc = nullptr;
    if (!pc) {
        pc = class_new("console_patcherlike", (method)object_alloc, nullptr, sizeof(t_patcherlike), nullptr, 0);
        // The struct is local to this test, so the name is offered as an attribute that can be
        // read without knowing the layout.
        class_addattr(pc, attr_offset_new("name", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_patcherlike, name)));
        class_register(gensym("nobox"), pc);
    }
    auto* named = (t_patcherlike*)object_alloc(pc);
    named->name = gensym("song");
    auto* unnamed = (t_patcherlike*)object_alloc(pc);
    unnamed->name = gensym("");
    t_object* in_named = (t_object*)object_alloc(s_plain);
    t_object* in_unnamed = (t_object*)object_alloc(s_plain);
    // "#P" is the key under which an object stores its patcher, and object_patcher answers from
    // it.
    object_obex_store(in_named, gensym("#P"), &named->ob);
    object_obex_store(in_unnamed, gensym("#P"), &unnamed->ob);
    EXPECT_EQ(object_patcher(in_named), &named->ob);
    EXPECT_EQ(object_patcher(nullptr), nullptr);
    object_post(in_named, "a");
    object_post(in_unnamed, "b");
    kelwindow_flush();
    EXPECT_EQ(kelwindow_haspatcher(&named->ob), 1);
    EXPECT_EQ(kelwindow_haspatcher(&unnamed->ob), 0);
    object_free(in_named);
    object_free(in_unnamed);
    object_free(named);
    // The entry has to go with the patcher, since a later object could be allocated at the same
    // address and be taken for it.
    EXPECT_EQ(kelwindow_haspatcher(&named->ob), 0);
    object_free(unnamed);
}

// A burst larger than one chunk is moved in passes of 128 rows until none wait.
TEST_F(ConsolePasses, BurstsMoveInChunksUntilTheQueueIsEmpty) {
    for (int i = 0; i < 300; ++i) post("row %d", i);
    // 300 rows need three passes: 128, 128 and 44. The limit of five makes a stalled queue fail
    // the test instead of looping forever.
    for (int pass = 0; pass < 5 && kelwindow_rowcount() < 300; ++pass) sched_dequeue();
    EXPECT_EQ(kelwindow_rowcount(), 300);
    EXPECT_STREQ(kelwindow_row(299)->text, "row 299");
}

} // namespace
