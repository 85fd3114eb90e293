// loadbang, closebang and the queue of patchers waiting for their load bangs.
#include <algorithm>

#include "tests/objects/harness.h"
#include "tests/support/post_capture.h"

using namespace objtest;

namespace {

class LoadBangs : public ObjectsTest {};

TEST_F(LoadBangs, LoadbangAndClosebangSendBang) {
    Box lb("loadbang");
    ASSERT_TRUE(lb.ok());
    // Three ways to the same bang: the message a patcher sends on loading, a double-click, and a
    // bang into the inlet.
    object_method(lb.obj(), gensym("loadbang"));
    object_method(lb.obj(), gensym("dblclick"));
    lb.send("bang");
    EXPECT_EQ(lb.out(), (Lines{"0: bang", "0: bang", "0: bang"}));
    EXPECT_EQ(lb.assist(2, 0), " Outputs bang When Patcher Window is Loaded");
    Box cb("closebang");
    object_method(cb.obj(), gensym("closebang"));
    cb.send("bang");
    EXPECT_EQ(cb.out(), (Lines{"0: bang", "0: bang"}));
    EXPECT_EQ(cb.assist(1, 0), " Sends bang When Patcher Window Is Closed");
}

short g_keys_down = 0;   // bit per key held
// Brings the bit down to 0 or 1. With only bit 3 set, key 3 gives 1 and key 2 gives 0.
short keystate(long key) { return (g_keys_down >> key) & 1; }

TEST_F(LoadBangs, CommandAndShiftHoldLoadBangsBack) {
    // The hook is global, so the former one is kept and put back at the end for the tests that
    // follow.
    t_kel_keystate_fn prev = kel_set_keystate_hook(keystate);
    Box lb("loadbang");
    struct C {
        short keys;
        long noloadbangdisable;
        // Both keys have to be down to hold the bang back, and a 1 here turns that off: the same
        // two keys then let one bang through.
        size_t bangs;
    } cases[] = {
        {0, 0, 1},
        {(1 << KEL_KEY_COMMAND) | (1 << KEL_KEY_SHIFT), 0, 0},
        {(1 << KEL_KEY_COMMAND) | (1 << KEL_KEY_SHIFT), 1, 1},
        {1 << KEL_KEY_COMMAND, 0, 1},
        {1 << KEL_KEY_SHIFT, 0, 1},
    };
    for (const C& c : cases) {
        g_keys_down = c.keys;
        loadbang_set_noloadbangdisable(c.noloadbangdisable);
        object_method(lb.obj(), gensym("loadbang"));
        // out() empties the log, so each row counts only its own bangs.
        EXPECT_EQ(lb.out().size(), c.bangs) << c.keys << " " << c.noloadbangdisable;
    }
    // A double-click and "bang" always send.
    g_keys_down = (1 << KEL_KEY_COMMAND) | (1 << KEL_KEY_SHIFT);
    loadbang_set_noloadbangdisable(0);
    object_method(lb.obj(), gensym("dblclick"));
    lb.send("bang");
    EXPECT_EQ(lb.out().size(), 2u);
    g_keys_down = 0;
    kel_set_keystate_hook(prev);
}

// A patcher stand-in: keeps its queue link and records what it is sent.
struct t_fakepatcher {
    t_object ob;
    // The queue has no storage of its own: each patcher holds the link to the next older one,
    // which is read and written through the getnextloadbang and setnextloadbang messages.
    t_object* next;
    int id;
    std::vector<std::string>* log;
    bool free_on_loadbang;
    t_fakepatcher* free_other;   // freed (and unlinked, as a patcher does) by this one's load bang
};
t_class* s_fake = nullptr;
void fp_getnext(t_fakepatcher* x, t_object** out) { *out = x->next; }
void fp_setnext(t_fakepatcher* x, t_object* n) { x->next = n; }
// Logs first, because x may be freed further down. Whatever is freed is taken out of the queue
// beforehand, or the running pass would follow a link in freed memory.
void fp_loadbang(t_fakepatcher* x) {
    x->log->push_back("loadbang " + std::to_string(x->id));
    if (x->free_other) {
        loadbang_deleteobject(&x->free_other->ob);
        object_free(x->free_other);
        x->free_other = nullptr;
    }
    if (x->free_on_loadbang) {
        loadbang_deleteobject(&x->ob);
        object_free(x);
        // x is gone here, so nothing below may touch it.
        return;
    }
    loadbang_clearqueue();   // from inside the pass: must leave the queue alone
}
void fp_clean(t_fakepatcher* x) { x->log->push_back("clean " + std::to_string(x->id)); }

t_fakepatcher* fake(int id, std::vector<std::string>* log) {
    if (!s_fake) {
        s_fake = class_new("objtest_fakepatcher", nullptr, nullptr, sizeof(t_fakepatcher), nullptr, 0);
        class_addmethod(s_fake, (method)fp_getnext, "getnextloadbang", A_CANT, 0);
        class_addmethod(s_fake, (method)fp_setnext, "setnextloadbang", A_CANT, 0);
        class_addmethod(s_fake, (method)fp_loadbang, "loadbang", 0);
        class_addmethod(s_fake, (method)fp_clean, "clean", 0);
        class_register(gensym("nobox"), s_fake);
    }
    // Only id and log are set; the link, the flag and free_other rely on object_alloc returning
    // cleared memory.
    auto* p = static_cast<t_fakepatcher*>(object_alloc(s_fake));
    p->id = id;
    p->log = log;
    return p;
}

TEST_F(LoadBangs, QueueRunsOldestFirstWithCleanAfterEach) {
    std::vector<std::string> log;
    t_fakepatcher* p[3] = {fake(1, &log), fake(2, &log), fake(3, &log)};
    for (auto* x : p) loadbang_queueobject(&x->ob);
    // Each new patcher goes in front, so the links run 3, 2, 1, and the pass has to work from the
    // far end to bang the oldest first.
    EXPECT_EQ(loadbang_queuehead(), &p[2]->ob);   // newest at the head
    loadbang_dequeue();
    EXPECT_EQ(log, (std::vector<std::string>{"loadbang 1", "clean 1", "loadbang 2", "clean 2", "loadbang 3", "clean 3"}));
    EXPECT_EQ(loadbang_queuehead(), nullptr);
    for (auto* x : p) object_free(x);
}

TEST_F(LoadBangs, DeletedPatchersAreNotBanged) {
    std::vector<std::string> log;
    t_fakepatcher* p[4] = {fake(1, &log), fake(2, &log), fake(3, &log), fake(4, &log)};
    for (auto* x : p) loadbang_queueobject(&x->ob);
    // With 4 and 2 taken out, the links run from 3 straight to 1. The second removal of 2 must
    // find nothing and leave them so.
    loadbang_deleteobject(&p[3]->ob);   // the head
    loadbang_deleteobject(&p[1]->ob);   // in the middle
    loadbang_deleteobject(&p[1]->ob);   // no longer there: nothing changes
    loadbang_dequeue();
    EXPECT_EQ(log, (std::vector<std::string>{"loadbang 1", "clean 1", "loadbang 3", "clean 3"}));
    for (auto* x : p) object_free(x);
}

TEST_F(LoadBangs, PatcherFreedByItsOwnLoadBangKeepsTheWalkSafe) {
    std::vector<std::string> log;
    t_fakepatcher* a = fake(1, &log);
    t_fakepatcher* b = fake(2, &log);
    t_fakepatcher* c = fake(3, &log);
    b->free_on_loadbang = true;
    loadbang_queueobject(&a->ob);
    loadbang_queueobject(&b->ob);
    loadbang_queueobject(&c->ob);
    loadbang_dequeue();
    // There is no "clean 2": the patcher was freed during its own load bang and must not be sent
    // anything more, while 3 still gets its turn.
    EXPECT_EQ(log, (std::vector<std::string>{"loadbang 1", "clean 1", "loadbang 2", "loadbang 3", "clean 3"}));
    object_free(a);
    object_free(c);
}

TEST_F(LoadBangs, PatcherFreedByAnEarlierLoadBangIsSkipped) {
    std::vector<std::string> log;
    t_fakepatcher* a = fake(1, &log);
    t_fakepatcher* b = fake(2, &log);
    t_fakepatcher* c = fake(3, &log);
    // c is the newest and so at the head of the queue, still waiting when a's load bang frees it.
    // Only a and b are left for the test to free.
    a->free_other = c;
    loadbang_queueobject(&a->ob);
    loadbang_queueobject(&b->ob);
    loadbang_queueobject(&c->ob);
    loadbang_dequeue();
    EXPECT_EQ(log, (std::vector<std::string>{"loadbang 1", "clean 1", "loadbang 2", "clean 2"}));
    object_free(a);
    object_free(b);
}

TEST_F(LoadBangs, ClearQueueAndDebugTexts) {
    std::vector<std::string> log;
    t_fakepatcher* a = fake(1, &log);
    loadbang_queueobject(&a->ob);
    loadbang_set_debug(1);
    keltest::PostCapture posts;
    // Clearing empties the queue without banging anyone, so the patcher has to be queued again for
    // the pass below.
    loadbang_clearqueue();
    EXPECT_EQ(loadbang_queuehead(), nullptr);
    loadbang_queueobject(&a->ob);
    loadbang_dequeue();
    loadbang_set_debug(0);
    // fp_loadbang also calls loadbang_clearqueue during the pass, and that call must post nothing,
    // which is why the text appears only once.
    EXPECT_EQ(posts.texts(), (std::vector<std::string>{"loadbang_clearqueue", "loadbang_dequeue..."}));
    loadbang_patcher(nullptr);   // ignored
    // Bangs the patcher directly, without the queue, and no "clean" follows: the log ends with a
    // lone "loadbang 1".
    loadbang_patcher(&a->ob);
    EXPECT_EQ(log, (std::vector<std::string>{"loadbang 1", "clean 1", "loadbang 1"}));
    object_free(a);
}

} // namespace
