// The vaultry as its partners meet it: a preset box bound to it by scripting name (a
// stand-in that records what the vaultry tells it, and the real preset box in a run of
// the application), and a patcher run by the application headless that stores, blends
// and prints.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "tests/app/run_kel.h"
#include "tests/externals/vaultry/vaultry_fixture.h"

namespace {

using Lines = objtest::Lines;

// What a preset box sends a vaultry it is bound to, and what it hears back.
struct PresetStandIn {
    t_object ob;
    t_object* patcher;
    t_object* vaultry;
    long slot_modified;
    std::vector<t_atom_long>* used;
};

t_class* preset_class() {
    static t_class* c = [] {
        t_class* k = class_new("vtest_preset", (method) + [](t_symbol*, long, t_atom*) -> void* {
            auto* x = (PresetStandIn*)object_alloc(class_findbyname(gensym("box"), gensym("vtest_preset")));
            x->patcher = (t_object*)gensym("#P")->s_thing;
            x->used = new std::vector<t_atom_long>();
            return x;
        }, (method) + [](PresetStandIn* x) {
            if (x->vaultry && object_valid(x->vaultry)) object_detach_byptr(x, x->vaultry);
            delete x->used;
        }, sizeof(PresetStandIn), nullptr, A_GIMME, 0);
        class_addmethod(k, (method) + [](PresetStandIn* x, t_symbol* name) {
            x->vaultry = jpatcher_resolveobj((t_jpatcher*)x->patcher, name, nullptr);
            if (x->vaultry) object_attach_byptr_register(x, x->vaultry, gensym("box"));
        }, "bind", A_SYM, 0);
        class_addmethod(k, (method) + [](PresetStandIn* x, t_atom_long n) {
            t_atom a;
            atom_setlong(&a, n);
            typedmess(x->vaultry, gensym("int"), 1, &a);
        }, "int", A_LONG, 0);
        auto forward = (method) + [](PresetStandIn* x, t_symbol* s, long ac, t_atom* av) {
            typedmess(x->vaultry, s, short(ac), av);
        };
        class_addmethod(k, forward, "store", A_GIMME, 0);
        class_addmethod(k, forward, "delete", A_GIMME, 0);
        class_addmethod(k, (method) + [](PresetStandIn* x) {
            x->used->clear();
            long n = 0;
            t_atom* av = nullptr;
            method m = zgetfn(x->vaultry, gensym("usedslotlist"));
            if (m && (long)(intptr_t)m(x->vaultry, &n, &av) == 0)
                for (long i = 0; i < n; ++i) x->used->push_back(atom_getlong(av + i));
            sysmem_freeptr(av);
        }, "ask", 0);
        class_addmethod(k, (method) + [](PresetStandIn* x, t_symbol*, t_symbol* msg, void*, void*) {
            if (msg == gensym("slot_modified")) ++x->slot_modified;
        }, "notify", A_CANT, 0);
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}

class Partners : public vtest::VaultryTest {};

TEST_F(Partners, APresetBoxBoundByScriptingNameStoresRecallsDeletesAndHearsTheSlots) {
    preset_class();
    load({{"obj-1", "vaultry bank", "", {}}, {"obj-2", "pattr a", "", {}}, {"obj-3", "vtest_preset", "", {}}});
    auto* preset = (PresetStandIn*)obj("obj-3");
    send("obj-3", "bind bank");
    ASSERT_EQ(preset->vaultry, obj("obj-1"));
    send("obj-2", "3");
    send("obj-3", "store 2");
    EXPECT_EQ(preset->slot_modified, 1);
    send("obj-3", "ask");
    EXPECT_EQ(*preset->used, (std::vector<t_atom_long>{2}));
    send("obj-2", "9");
    send("obj-3", "2");
    EXPECT_EQ(value("obj-2"), "3");
    send("obj-3", "delete 2");
    EXPECT_EQ(preset->slot_modified, 2);
    send("obj-3", "ask");
    EXPECT_TRUE(preset->used->empty());
}

// Each message that changes which slots are used tells a bound preset box, which then asks
// for the used slots again to draw its marks.
TEST_F(Partners, EveryChangeOfTheUsedSlotsReachesABoundPresetBox) {
    preset_class();
    struct Case {
        const char* message;
        std::vector<t_atom_long> used;
    } cases[] = {{"copy 2 5", {2, 5}}, {"copy 2 0", {1, 2}}, {"insert 1", {1, 3}}, {"renumber", {1}}};
    for (const Case& c : cases) {
        load({{"obj-1", "vaultry bank", "", {}}, {"obj-2", "pattr a", "", {}}, {"obj-3", "vtest_preset", "", {}}});
        auto* preset = (PresetStandIn*)obj("obj-3");
        send("obj-3", "bind bank");
        ASSERT_EQ(preset->vaultry, obj("obj-1")) << c.message;
        send("obj-2", "3");
        send("obj-3", "store 2");
        long heard = preset->slot_modified;
        send("obj-1", c.message);
        EXPECT_GT(preset->slot_modified, heard) << c.message;
        send("obj-3", "ask");
        EXPECT_EQ(*preset->used, c.used) << c.message;
    }
}

// A box (kelclass, text, and more JSON fields) and a cord of a patcher document.
std::string box(const char* id, const char* cls, const char* text, const std::string& more = "") {
    return std::string("{\"box\":{\"kelclass\":\"") + cls + "\",\"text\":\"" + text + "\",\"id\":\"" + id +
           "\",\"patching_rect\":[10,10,80,22]" + more + "}}";
}
std::string line(const char* a, int out, const char* b) {
    return std::string("{\"patchline\":{\"source\":[\"") + a + "\"," + std::to_string(out) +
           "],\"destination\":[\"" + b + "\",0]}}";
}
std::string document(const std::vector<std::string>& boxes, const std::vector<std::string>& lines) {
    std::string doc = "{\"patcher\":{\"boxes\":[";
    for (size_t i = 0; i < boxes.size(); ++i) doc += (i ? "," : "") + boxes[i];
    doc += "],\"lines\":[";
    for (size_t i = 0; i < lines.size(); ++i) doc += (i ? "," : "") + lines[i];
    return doc + "]}}";
}

// [loadbang] → [t b b b b b b b]: two values into each client, stored into slots 1 and 2,
// then "float 1.5" blends them; every client and the vaultry print.
TEST(VaultryRun, AHeadlessRunStoresTwoSlotsRecallsABlendAndPrintsIt) {
    std::string kel = kelapptest::kel_path();
    if (access(kel.c_str(), X_OK) != 0) GTEST_SKIP() << "no application in this build";
    std::vector<std::string> boxes = {
        box("lb", "newobj", "loadbang"),  box("t", "newobj", "t b b b b b b b"), box("v", "newobj", "vaultry song"),
        box("a", "newobj", "pattr a"),    box("b", "newobj", "pattr b"),        box("pa", "newobj", "print a"),
        box("pb", "newobj", "print b"),   box("pv", "newobj", "print v"),       box("m6", "message", "0"),
        box("m5", "message", "10"),       box("m4", "message", "store 1"),      box("m3", "message", "10"),
        box("m2", "message", "20"),       box("m1", "message", "store 2"),      box("m0", "message", "1.5")};
    std::vector<std::string> lines = {line("lb", 0, "t"),  line("t", 6, "m6"), line("t", 5, "m5"), line("t", 4, "m4"),
                                      line("t", 3, "m3"),  line("t", 2, "m2"), line("t", 1, "m1"), line("t", 0, "m0"),
                                      line("m6", 0, "a"),  line("m5", 0, "b"), line("m4", 0, "v"), line("m3", 0, "a"),
                                      line("m2", 0, "b"),  line("m1", 0, "v"), line("m0", 0, "v"), line("a", 0, "pa"),
                                      line("b", 0, "pb"),  line("v", 0, "pv")};
    std::string path = kelapptest::write_file("vaultry_blend.kelpat", document(boxes, lines));
    kelapptest::Outcome r = kelapptest::run_kel({"--headless", path});
    EXPECT_EQ(r.status, 0) << r.err;
    // The blend reaches the clients in the order they registered (the patcher's box order);
    // at the close the unsaved slots ask for a file (savemode 1), and a headless run has no dialog.
    EXPECT_EQ(r.out_lines(), (std::vector<std::string>{"a: 0", "b: 10", "a: 10", "b: 20", "b: 15.000000", "a: 5.000000",
                                                       "v: recall 1.5", "v: write <none> 0"}))
        << r.out << r.err;
    EXPECT_TRUE(kelapptest::console_errors(r).empty()) << r.err;
}

// The real preset box bound to the real vaultry by its scripting name: a stored slot
// comes back when the box is sent its number.
TEST(VaultryRun, ThePresetBoxStoresAndRecallsThroughTheVaultry) {
    std::string kel = kelapptest::kel_path();
    if (access(kel.c_str(), X_OK) != 0) GTEST_SKIP() << "no application in this build";
    std::vector<std::string> boxes = {
        box("lb", "newobj", "loadbang"), box("t", "newobj", "t b b b b"),
        box("v", "newobj", "vaultry song"), box("a", "newobj", "pattr a"),
        box("pa", "newobj", "print a"), box("ps", "preset", "", ",\"vaultry\":\"song\""),
        box("m3", "message", "10"), box("m2", "message", "store 1"), box("m1", "message", "20"),
        box("m0", "message", "1")};
    // The messages come at load, before the deferred bind of the "vaultry" attribute has run.
    std::vector<std::string> lines = {line("lb", 0, "t"),  line("t", 3, "m3"), line("t", 2, "m2"), line("t", 1, "m1"),
                                      line("t", 0, "m0"),  line("m3", 0, "a"), line("m2", 0, "ps"), line("m1", 0, "a"),
                                      line("m0", 0, "ps"), line("a", 0, "pa")};
    std::string path = kelapptest::write_file("vaultry_preset.kelpat", document(boxes, lines));
    kelapptest::Outcome r = kelapptest::run_kel({"--headless", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out_lines(), (std::vector<std::string>{"a: 10", "a: 20", "a: 10"})) << r.out << r.err;
    EXPECT_TRUE(kelapptest::console_errors(r).empty()) << r.err;
}

// An autopattr beside a pattr, a rovi menu and a rovi toggle, all under one vaultry, in a
// headless run: each client is held once (the pattr and the vaultry are not exposed again
// by the autopattr), and a recall brings back the rovi controls' stored items.
TEST(VaultryRun, AnAutopattrExposesTheRoviControlsOnceAndARecallRestoresThem) {
    std::string kel = kelapptest::kel_path();
    if (access(kel.c_str(), X_OK) != 0) GTEST_SKIP() << "no application in this build";
    struct Step {
        const char* to;
        const char* text;
    };
    const Step steps[] = {{"m", "2"}, {"tg", "1"}, {"g", "5"}, {"v", "store 1"}, {"m", "0"},
                          {"tg", "0"}, {"g", "7"}, {"v", "1"}, {"v", "getclientlist"}};
    const int n = int(sizeof steps / sizeof steps[0]);
    std::string trigger = "t";
    for (int i = 0; i < n; ++i) trigger += " b";
    std::vector<std::string> boxes = {
        box("lb", "newobj", "loadbang"),   box("t", "newobj", trigger.c_str()), box("v", "newobj", "vaultry song"),
        box("ap", "newobj", "autopattr"),  box("g", "newobj", "pattr gain"),
        box("m", "rovi.menu", "", ",\"varname\":\"menu\""), box("tg", "rovi.toggle", "", ",\"varname\":\"tog\""),
        box("pm", "newobj", "print menu"), box("pt", "newobj", "print tog"),   box("pg", "newobj", "print gain"),
        box("pv", "newobj", "print v")};
    std::vector<std::string> lines = {line("lb", 0, "t"), line("m", 0, "pm"), line("tg", 0, "pt"), line("g", 0, "pg"),
                                      line("v", 0, "pv")};
    std::vector<std::string> ids(n);
    for (int i = 0; i < n; ++i) {
        ids[i] = "s" + std::to_string(i);
        boxes.push_back(box(ids[i].c_str(), "message", steps[i].text));
        lines.push_back(line("t", n - 1 - i, ids[i].c_str()));
        lines.push_back(line(ids[i].c_str(), 0, steps[i].to));
    }
    std::string path = kelapptest::write_file("vaultry_autopattr_rovi.kelpat", document(boxes, lines));
    kelapptest::Outcome r = kelapptest::run_kel({"--headless", path});
    EXPECT_EQ(r.status, 0) << r.err;
    // Recall goes in registration order: the pattr, then the autopattr's members by name.
    EXPECT_EQ(r.out_lines(), (std::vector<std::string>{"menu: 2", "tog: 1", "gain: 5", "menu: 0", "tog: 0", "gain: 7",
                                                       "gain: 5", "menu: 2", "tog: 1", "v: recall 1",
                                                       "v: clientlist gain", "v: clientlist menu", "v: clientlist tog",
                                                       "v: clientlist done", "v: write <none> 0"}))
        << r.out << r.err;
    EXPECT_TRUE(kelapptest::console_errors(r).empty()) << r.err;
}

} // namespace
