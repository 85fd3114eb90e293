// "pcontrol" and "thispatcher" against a stand-in patcher that records its messages.
#include "kernel/kel_binbuf.h"
#include "objects/kel_utility.h"
#include "sched/kel_qelem.h"
#include "sched/sched_seam.h"
#include "tests/objects/expr_support.h"

using namespace keltest;

namespace {

using Lines = std::vector<std::string>;

// Memory for it comes from object_alloc, which runs no C++ constructors, so the list of messages
// is held by pointer: fake_new creates it and fake_free deletes it.
struct FakePatcher {
    t_object ob;
    std::vector<std::string>* got;
};
t_class* s_fake = nullptr;
// Joins the selector and its atoms with single spaces, so "window size 1 2 3 4" is recorded as
// that one line. Messages with no method of their own land here.
void fake_anything(FakePatcher* p, t_symbol* s, long ac, t_atom* av) {
    std::string line = s->s_name;
    for (long i = 0; i < ac; ++i) line += std::string(" ") + atom_string(av + i);
    p->got->push_back(line);
    // Window information answers out of the asking thispatcher's left outlet.
    if (s == gensym("getinfo")) {
        // The asking object publishes its outlet through this symbol while "getinfo" runs; the
        // test checks that the symbol is empty again afterwards.
        void* out = gensym("g_thispatcher_out")->s_thing;
        if (out) outlet_anything(out, gensym("info"), 0, nullptr);
    }
}
// Called with a binbuf and a symbol instead of atoms, hence A_CANT. What it inserts becomes the
// "#Q window" part of the saved text.
void fake_savewindow(FakePatcher* p, t_binbuf* b, t_symbol* q) {
    binbuf_vinsert(b, "ss", q, gensym("window"));
    p->got->push_back("savewindow");
}
FakePatcher* fake_new() {
    if (!s_fake) {
        s_fake = class_new("kelfakepatcher", nullptr, nullptr, sizeof(FakePatcher), nullptr, 0);
        class_addmethod(s_fake, (method)fake_anything, "anything", A_GIMME, 0);
        class_addmethod(s_fake, (method)fake_savewindow, "savewindow", A_CANT, 0);
        class_register(gensym("nobox"), s_fake);
    }
    auto* p = static_cast<FakePatcher*>(object_alloc(s_fake));
    p->got = new std::vector<std::string>();
    return p;
}
void fake_free(FakePatcher* p) {
    // The list goes first, since the pointer to it lives in the object's own memory.
    delete p->got;
    object_free(p);
}

std::vector<std::pair<std::string, std::vector<std::string>>> s_loads;
// Folds both flags into the name and keeps the arguments apart: "load a 1 2" is stored as "a
// shown" with {"1", "2"}.
void hook_load(t_symbol* name, long ac, t_atom* av, long show, long unique) {
    std::vector<std::string> args;
    for (long i = 0; i < ac; ++i) args.push_back(atom_string(av + i));
    s_loads.push_back({std::string(name->s_name) + (show ? " shown" : " hidden") + (unique ? " unique" : ""), args});
}

class PatcherCtlTest : public KernelTest {
protected:
    static void SetUpTestSuite() {
        sched_hooks_install();
        KernelTest::SetUpTestSuite();
        pcontrol_initclass();
        thispatcher_initclass();
    }
    // Runs what was queued for the main thread.
    static void run_queue() {
        // A fixed number of pumps ends even if something queues itself again, and leaves later
        // pumps for work queued by an earlier one.
        for (int i = 0; i < 4; ++i) kel_pump_invoke();
    }
};

} // namespace

TEST_F(PatcherCtlTest, PcontrolTalksToConnectedSubpatchers) {
    FakePatcher* parent = fake_new();
    FakePatcher* sub = fake_new();
    Recorder* other = recorder_new();   // connected, but not a patcher
    // "#P" names the owning patcher while a box is being made. It is cleared right after, so that
    // objects made later do not pick up this parent.
    gensym("#P")->s_thing = parent;
    t_object* pc = box_new("pcontrol", "");
    gensym("#P")->s_thing = nullptr;
    ASSERT_NE(pc, nullptr);
    outlet_add(outlet_nth(pc, 0), sub);
    outlet_add(outlet_nth(pc, 0), other);
    // A missing second argument of "enable" is filled in with 0, so "enable 0" arrives as "setrock
    // 0 0".
    struct Case {
        const char* message;
        Lines sub_gets;
    } cases[] = {
        {"enable 0", {"setrock 0 0"}},
        {"enable 1 2", {"setrock 1 2"}},
        {"open", {"dblclick"}},
        {"close", {"wclose"}},
    };
    for (auto& c : cases) {
        send_text(pc, c.message);
        EXPECT_TRUE(sub->got->empty()) << c.message << ": queued, not run at once";
        run_queue();
        EXPECT_EQ(*sub->got, c.sub_gets) << c.message;
        sub->got->clear();
    }
    EXPECT_TRUE(received(other).empty());
    // Loading goes through the patcher layer's file search unless a hook replaces it.
    PostCapture cap;
    // No hook is installed yet, so this takes the file search and ends in its error line.
    send_text(pc, "load nowhere");
    run_queue();
    EXPECT_EQ(cap.texts(), Lines{"nowhere: can't find file"});
    t_kel_patcherctl_hooks hooks = {hook_load, nullptr};
    patcherctl_sethooks(&hooks);
    send_text(pc, "load a 1 2");
    send_text(pc, "shroud b");
    send_text(pc, "loadunique c x");
    // A number is not accepted as a file name, so four messages give three loads.
    send_text(pc, "load 5");
    run_queue();
    ASSERT_EQ(s_loads.size(), 3u);
    EXPECT_EQ(s_loads[0].first, "a shown");
    EXPECT_EQ(s_loads[0].second, (Lines{"1", "2"}));
    EXPECT_EQ(s_loads[1].first, "b hidden");
    EXPECT_EQ(s_loads[2].first, "c shown unique");
    // The hooks are global and would otherwise stay in place for later tests.
    patcherctl_sethooks(nullptr);
    object_free(pc);
    fake_free(sub);
    fake_free(parent);
    recorder_free(other);
}

TEST_F(PatcherCtlTest, ThispatcherForwardsToItsPatcher) {
    FakePatcher* p = fake_new();
    gensym("#P")->s_thing = p;
    t_object* tp = box_new("thispatcher", "");
    gensym("#P")->s_thing = nullptr;
    ASSERT_NE(tp, nullptr);
    // The new object has bound itself to "#Q"; "end" further down undoes that.
    EXPECT_EQ(gensym("#Q")->s_thing, tp);
    Recorder* left = recorder_new();
    outlet_add(outlet_nth(tp, 0), left);
    // The first three messages must arrive during the send and the last three after the queue has
    // run. "bgcolor" is also renamed on its way to the patcher.
    struct Case {
        const char* message;
        Lines at_once;
        Lines after_queue;
    } cases[] = {
        {"front", {"front"}, {}},
        {"bgcolor 1 0 0 1", {"locked_bgcolor 1 0 0 1"}, {}},
        {"window size 1 2 3 4", {"window size 1 2 3 4"}, {}},
        {"wclose", {}, {"wclose"}},
        {"replace x", {}, {"replace x"}},
        {"patcher", {}, {"patcher"}},
    };
    for (auto& c : cases) {
        send_text(tp, c.message);
        EXPECT_EQ(*p->got, c.at_once) << c.message;
        // Cleared between the two checks, so an empty after_queue proves that an immediate message
        // is not delivered a second time.
        p->got->clear();
        run_queue();
        EXPECT_EQ(*p->got, c.after_queue) << c.message;
        p->got->clear();
    }
    send_text(tp, "getinfo");
    EXPECT_EQ(received(left), Lines{"info"});
    EXPECT_EQ(gensym("g_thispatcher_out")->s_thing, nullptr);
    // "window" waits for the queue once this object no longer holds "#Q".
    send_text(tp, "end");
    EXPECT_EQ(gensym("#Q")->s_thing, nullptr);
    // Drops the "getinfo" that was recorded above.
    p->got->clear();
    send_text(tp, "window flags");
    EXPECT_TRUE(p->got->empty());
    run_queue();
    EXPECT_EQ(*p->got, Lines{"window flags"});

    // Legacy saving.
    struct SaveCase {
        long savewindow;
        const char* text;
    } saves[] = {{0, "#N thispatcher ; #Q end ;"}, {1, "#N thispatcher ; #Q window ; #Q savewindow 1 ; #Q end ;"}};
    for (auto& s : saves) {
        t_atom a;
        atom_setlong(&a, s.savewindow);
        typedmess(tp, gensym("savewindow"), 1, &a);
        t_binbuf* b = binbuf_new();
        object_method(tp, gensym("save"), b);
        t_handle h = sysmem_newhandle(0);
        long size = 0;
        binbuf_totext(b, h, &size);
        // Built from the reported size, so it does not depend on a terminating zero in the handle.
        std::string text(*h, (size_t)size);
        while (!text.empty() && (text.back() == '\n' || text.back() == 0 || text.back() == ' ')) text.pop_back();
        // Line breaks become spaces, which lets the saved text be compared as one line.
        for (auto& ch : text)
            if (ch == '\n') ch = ' ';
        EXPECT_EQ(text, s.text);
        sysmem_freehandle(h);
        object_free(b);
    }
    object_free(tp);
    recorder_free(left);
    fake_free(p);
}
