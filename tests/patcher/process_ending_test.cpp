// Freeing a patcher while the process ends: boxes whose freeing would only give memory
// back are left to the exit, and everything anyone can observe still happens (freebang
// and closebang, an object's own free method, named boxes leaving their names).
#include "patcher_env.h"
#include "patcher/kel_processending.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// An object that records its free method, so leaving it would be seen.
t_class* s_noted = nullptr;
struct Noted {
    t_object ob;
    t_symbol* name;
};
void* noted_new(t_symbol*, long ac, t_atom* av) {
    Noted* x = (Noted*)object_alloc(s_noted);
    if (!x) return nullptr;
    x->name = ac > 0 && av[0].a_type == A_SYM ? av[0].a_w.w_sym : gensym("");
    return x;
}
void* noted_int(Noted*, t_atom_long) { return nullptr; }
void noted_free(Noted* x) { kptest::received().push_back(std::string("freed:") + x->name->s_name); }

void init() {
    kptest::init();
    if (s_noted) return;
    s_noted = class_new("kpend_noted", (method)(void (*)(void))noted_new, (method)(void (*)(void))noted_free,
                        sizeof(Noted), nullptr, A_GIMME, 0);
    class_addmethod(s_noted, (method)(void (*)(void))noted_int, "int", A_LONG, 0);
    class_register(gensym("box"), s_noted);
}

// Chains of adders from a source into a sink and a noted object; named gives every adder
// a scripting name.
std::string chains(int count, int length, bool named, int& adders) {
    std::string b, l;
    int id = 0;
    adders = 0;
    auto box = [&](const std::string& text, bool name) {
        std::string n = "end-" + std::to_string(++id);
        if (!b.empty()) b += ",\n";
        b += "{ \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"" + text + "\", \"id\" : \"" + n + "\"" +
             (name ? ", \"varname\" : \"v" + std::to_string(id) + "\"" : "") +
             ", \"patching_rect\" : [ 10.0, " + std::to_string(id * 30) + ".0, 80.0, 22.0 ] } }";
        return n;
    };
    auto cord = [&](const std::string& from, const std::string& to, int inlet) {
        if (!l.empty()) l += ",\n";
        l += "{ \"patchline\" : { \"source\" : [ \"" + from + "\", 0 ], \"destination\" : [ \"" + to + "\", " +
             std::to_string(inlet) + " ] } }";
    };
    std::string sink = box("kptest_sink out", false), noted = box("kpend_noted last", false);
    for (int c = 0; c < count; c++) {
        std::string prev = box("kptest_src 1", false);
        for (int k = 0; k < length; k++) {
            std::string next = box("kptest_add 1", named);
            adders++;
            cord(prev, next, 0);
            prev = next;
        }
        cord(prev, sink, 0);
        cord(prev, noted, 0);
    }
    return "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [\n" + b + "\n],\n\"lines\" : [\n" + l + "\n] } }\n";
}

size_t heap_in_use() { return mallinfo2().uordblks; }

struct Case {
    const char* what;
    bool named;
    bool left;   // the adders' memory stays after a free as the process ends
};

class ProcessEnding : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { jpatcher_setprocessending(0); }
    // Loads, loadbangs and frees the text with the process ending or not: the heap bytes
    // a box the free did not give back, and what the objects heard as they went.
    double free_keeps(const std::string& text, bool ending, int boxes, std::vector<std::string>& heard) {
        kptest::received().clear();
        size_t before = heap_in_use();
        t_jpatcher* p = kptest::load_string(text, "ending");
        EXPECT_NE(p, nullptr);
        if (!p) return 0;
        jpatcher_loadbang(p);
        EXPECT_EQ(kptest::received().size(), 10u) << "every chain reached the sink at loadbang";
        if (!kptest::received().empty()) {
            EXPECT_EQ(kptest::received()[0], "out:51");
        }
        kptest::received().clear();
        jpatcher_setprocessending(ending ? 1 : 0);
        EXPECT_EQ(jpatcher_processending(), ending ? 1 : 0);
        object_free((t_object*)p);
        jpatcher_setprocessending(0);
        heard = kptest::received();
        return (double(heap_in_use()) - double(before)) / boxes;
    }
};

TEST_P(ProcessEnding, LeavesOnlyWhatNobodySeesAndDoesEverythingElse) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a leak checker's build frees everything";
#endif
    const Case& c = GetParam();
    init();
    int adders = 0;
    std::string text = chains(10, 50, c.named, adders);
    // A first load and free makes what each kind makes once (symbols, tables).
    std::vector<std::string> running, ending;
    free_keeps(text, false, adders, running);
    const double kept_running = free_keeps(text, false, adders, running);
    const double kept_ending = free_keeps(text, true, adders, ending);
    if (c.left) EXPECT_GE(kept_ending - kept_running, 400.0) << c.what;
    else EXPECT_LE(std::abs(kept_ending - kept_running), 60.0) << c.what;
    // The sink's freebang and the noted object's free happen either way, once each.
    EXPECT_EQ(ending, running) << c.what;
    EXPECT_EQ(std::count(ending.begin(), ending.end(), std::string("freebang:out")), 1) << c.what;
    EXPECT_EQ(std::count(ending.begin(), ending.end(), std::string("freed:last")), 1) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Free, ProcessEnding,
                         ::testing::Values(Case{"unnamed boxes are left", false, true},
                                           Case{"named boxes are freed: they leave their names", true, false}),
                         [](const auto& info) { return std::string(info.param.named ? "Named" : "Unnamed"); });

} // namespace
