// The preset box in a patcher: its grid, storing with and without cords, recall that
// skips deleted objects, the saved form and files, slot data that lies about its lengths,
// the vaultry binding through a stand-in, old patchers' collector, the mouse, and stores
// running on two threads at once.
#include "data/dictionary.h"
#include "params/preset_impl.h"
#include "sched/kel_qelem.h"
#include "tests/params/param_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A box that takes part: "int" sets its value (counted), "preset" records it.
struct Target {
    // Must stay the first member: a Target is handed around as a t_object pointer, which works
    // only if the object header inside the box sits at offset zero.
    t_jbox box;
    t_atom_long value;
    // Goes up on each "int" or "gainname" received, so a test can tell that nothing was sent even
    // where the value would look the same.
    long ints;
    double gain;
};
t_class* s_target = nullptr;
t_class* s_floattarget = nullptr;

// Both target kinds are made here. A "float" entry in the box's dictionary, whatever its value,
// picks the class that records a gain; without it the plain integer class is used.
void* target_new(t_symbol*, long ac, t_atom* av) {
    t_class* c = object_dictionaryarg(ac, av) && dictionary_hasentry(object_dictionaryarg(ac, av), gensym("float"))
                     ? s_floattarget
                     : s_target;
    auto* x = (Target*)object_alloc(c);
    if (!x || jbox_new(&x->box, 0, ac, av) != 0) return nullptr;
    // The lookup by id in the fixture reads this pointer back through jbox_get_object, so it has
    // to be set for the tests to reach the Target.
    x->box.object = (t_object*)x;
    jbox_ready(&x->box);
    return x;
}
void target_free(Target* x) { jbox_free(&x->box); }
void target_int(Target* x, t_atom_long n) {
    x->value = n;
    ++x->ints;
}
// On recall the box gets "int" with this value. The stored record is five atoms: its own length,
// the box id, the class name, the selector and the value, as in 5, "obj-2", "ptarget", "int", 8.
void target_preset(Target* x) { preset_int((t_object*)x, x->value); }
// Records a float and a symbol through the format form.
void floattarget_preset(Target* x) {
    // The letters match the arguments in order: object, class name, selector, float, symbol.
    // Recall therefore sends "gainname" with two atoms, the gain and then "tag".
    preset_store("ossfs", x, object_classname(x), gensym("gainname"), x->gain, gensym("tag"));
}
// The gain changes only when both recorded atoms arrive, so a recall that lost the trailing symbol
// would leave the old gain and fail the test.
void floattarget_gainname(Target* x, t_symbol*, long ac, t_atom* av) {
    if (ac == 2) x->gain = atom_getfloat(av);
    ++x->ints;
}

// The vaultry stand-in: answers what the box asks and records what it is sent.
struct Vault {
    t_jbox box;
    std::vector<std::string>* heard;
};
t_class* s_vault = nullptr;
std::vector<std::string> s_vault_heard;
std::vector<t_atom_long> s_vault_used;

void* vault_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (Vault*)object_alloc(s_vault);
    if (!x || jbox_new(&x->box, 0, ac, av) != 0) return nullptr;
    x->box.object = (t_object*)x;
    jbox_ready(&x->box);
    return x;
}
void vault_free(Vault* x) { jbox_free(&x->box); }
// Serves several selectors, so the line starts with the one received. Arguments are written as
// integers, which turns a symbol into 0: "write x.json" is heard as "write 0".
void vault_any(Vault*, t_symbol* s, long ac, t_atom* av) {
    std::string line = s->s_name;
    for (long i = 0; i < ac; ++i) line += " " + std::to_string(atom_getlong(av + i));
    s_vault_heard.push_back(line);
}
// Copies s_vault_used into a newly allocated block and keeps no pointer to it. Room for at least
// one atom is requested, so an empty list does not lead to an allocation of size zero.
long vault_usedslotlist(Vault*, long* count, t_atom** atoms) {
    *count = (long)s_vault_used.size();
    *atoms = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * (*count ? *count : 1));
    for (long i = 0; i < *count; ++i) atom_setlong(*atoms + i, s_vault_used[(size_t)i]);
    return 0;
}
// Slot 4 alone has a name, which lets the binding test compare a named slot with slot 2, for which
// jpreset_slotname gives null.
void* vault_slotname_get(Vault*, t_atom_long n) { return n == 4 ? gensym("verse") : gensym(""); }

// The numbers out of one outlet.
struct Ints {
    t_object ob;
    // Points into the fixture's outs array and is not owned; freeing the watcher leaves the
    // collected numbers alone.
    std::vector<t_atom_long>* got;
};
t_class* s_ints = nullptr;
void ints_int(Ints* x, t_atom_long n) { x->got->push_back(n); }

void init() {
    kparam::init();
    // Classes are registered once per process, however many suites call init, because the static
    // class pointers are shared by all tests.
    static std::once_flag once;
    std::call_once(once, [] {
        jpreset_initclass();
        // The address of the pointer being filled decides the class name, so the two classes share
        // their constructor, size and "int" method and differ only in what is added after the
        // loop.
        for (t_class** c : {&s_target, &s_floattarget}) {
            *c = class_new(c == &s_target ? "ptarget" : "pftarget", (method)target_new, (method)target_free,
                           (long)sizeof(Target), nullptr, A_GIMME, 0);
            class_setflags(*c, CLASS_FLAG_NEWDICTIONARY);
            jbox_initclass(*c, 0);
            class_addmethod(*c, (method)target_int, "int", A_LONG, 0);
        }
        class_addmethod(s_target, (method)target_preset, "preset", 0);
        class_addmethod(s_floattarget, (method)floattarget_preset, "preset", 0);
        class_addmethod(s_floattarget, (method)floattarget_gainname, "gainname", A_GIMME, 0);
        // The float class is not registered here. A patcher names "ptarget" for both kinds and
        // target_new makes the choice.
        class_register(gensym("box"), s_target);
        s_vault = class_new("pvault", (method)vault_new, (method)vault_free, (long)sizeof(Vault), nullptr, A_GIMME, 0);
        class_setflags(s_vault, CLASS_FLAG_NEWDICTIONARY);
        jbox_initclass(s_vault, 0);
        for (const char* m : {"int", "store", "delete", "read", "write"})
            class_addmethod(s_vault, (method)vault_any, m, A_GIMME, 0);
        // These two are called with raw C arguments instead of atoms, so their signatures have to
        // match what the preset box passes.
        class_addmethod(s_vault, (method)vault_usedslotlist, "usedslotlist", A_CANT, 0);
        class_addmethod(s_vault, (method)vault_slotname_get, "slotname_get", A_CANT, 0);
        class_register(gensym("box"), s_vault);
        s_ints = class_new("pints", nullptr, nullptr, (long)sizeof(Ints), nullptr, 0);
        class_addmethod(s_ints, (method)ints_int, "int", A_LONG, 0);
    });
}

// Runs what waits for the main thread's queue (the binding is deferred): one pass runs
// only as many entries as the queue's throttle lets through, and earlier tests queue more.
void drain() {
    // The count is fixed and nothing checks that the queue is empty at the end, so work that needs
    // more than 100 passes would still be waiting.
    for (int i = 0; i < 100; ++i) sched_dequeue();
}

// The extra text is pasted in as raw JSON members without a leading comma, for example "float":1.
// The rectangle is 100 by 40, the size the grid and mouse tests count on.
std::string box(const char* cls, const char* id, const std::string& extra = "") {
    return std::string("{\"box\":{\"kelclass\":\"") + cls + "\",\"id\":\"" + id +
           "\",\"patching_rect\":[10,10,100,40]" + (extra.empty() ? "" : "," + extra) + "}}";
}

// The whole text a patcher saves.
std::string saved(t_jpatcher* p) {
    // The process id in the name keeps test programs running side by side from overwriting each
    // other's file. A failed save gives an empty string.
    std::string path = "/tmp/kel_preset_" + std::to_string(getpid()) + ".kelpat";
    if (jpatcher_saveto(p, nullptr, path.c_str(), 0, 0) != 0) return "";
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    fs::remove(path);
    return text;
}

// By convention "obj-1" is the preset box under test. Tests load a patcher first, since the
// helpers below look their boxes up in it.
class Preset : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init(); }
    void SetUp() override {
        s_vault_heard.clear();
        s_vault_used.clear();
        dir = fs::temp_directory_path() / ("kel_preset_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        // Watchers are allocated apart from the patcher, so they are released here by hand.
        for (t_object* o : watchers) object_free(o);
        if (p) object_free(p);
        fs::remove_all(dir);
    }
    // Overwrites p without freeing what it held, so a test that loads in a loop must free the
    // earlier patcher itself. The result is null if loading fails.
    t_jpatcher* load(const std::vector<std::string>& boxes) {
        std::string doc = kparam::document(boxes);
        p = jpatcher_load_text(doc.data(), doc.size(), "preset");
        return p;
    }
    // The cast is unchecked: T has to be the struct behind that box. An unknown id, or no patcher,
    // gives null.
    template <class T> T* obj(const char* id) {
        t_jbox* b = p ? jpatcher_getboxfromid(p, gensym(id)) : nullptr;
        return b ? (T*)jbox_get_object(b) : nullptr;
    }
    t_jpreset* preset() { return obj<t_jpreset>("obj-1"); }
    Target* target(const char* id) { return obj<Target>(id); }
    // The outlet must be 0 to 3, the size of outs. The returned pointer stays good for the whole
    // test because the vectors belong to the fixture.
    std::vector<t_atom_long>* watch(long outlet) {
        auto* w = (Ints*)object_alloc(s_ints);
        w->got = &outs[outlet];
        watchers.push_back((t_object*)w);
        outlet_add(outlet_nth(preset(), outlet), w);
        return w->got;
    }
    // Goes through the message dispatcher by name, as a message in a patcher would, rather than
    // calling the C function directly.
    void send(const char* sel, t_atom_long n) {
        t_atom a;
        atom_setlong(&a, n);
        object_method_typed(preset(), gensym(sel), 1, &a, nullptr);
    }
    void send(const char* sel) { object_method_typed(preset(), gensym(sel), 0, nullptr, nullptr); }
    // A slot of 0 means no slot argument. Otherwise the number goes before the file name, so
    // "write" with slot 3 sends 3 and then the path.
    void send_sym(const char* sel, const std::string& text, t_atom_long slot = 0) {
        t_atom a[2];
        long n = 0;
        if (slot) atom_setlong(a + n++, slot);
        atom_setsym(a + n++, gensym(text.c_str()));
        object_method_typed(preset(), gensym(sel), n, a, nullptr);
    }
    t_jpatcher* p = nullptr;
    fs::path dir;
    std::vector<t_object*> watchers;
    std::vector<t_atom_long> outs[4];
};

TEST_F(Preset, GridMapsPointsToSlots) {
    ASSERT_TRUE(load({box("preset", "obj-1")}));
    t_jpreset* x = preset();
    ASSERT_TRUE(x);
    t_preset_grid g = jpreset_grid(x, 100, 40);
    EXPECT_EQ(g.columns, 8);
    EXPECT_EQ(g.rows, 3);
    // Slots count from 1, row by row: row times columns plus column plus 1. Points outside are
    // pulled to the nearest cell, so (-10, 28) is column 0 of row 2, giving 2 * 8 + 1 = 17, and
    // (500, 500) lands on the last slot, 8 * 3 = 24.
    struct Case {
        double px, py;
        t_atom_long slot;
    } cases[] = {
        {0, 0, 1}, {5, 5, 1}, {16, 5, 2}, {99, 5, 8}, {5, 16, 9}, {99, 39, 24}, {500, 500, 24}, {-10, 28, 17},
    };
    for (const Case& c : cases) EXPECT_EQ(jpreset_pt2index(x, 100, 40, c.px, c.py), c.slot) << c.px << "," << c.py;
}

TEST_F(Preset, StoresEveryTakingPartBoxAndRecallsIt) {
    ASSERT_TRUE(load({box("preset", "obj-1"), box("ptarget", "obj-2"), box("ptarget", "obj-3")}));
    auto* recalled = watch(1);
    target("obj-2")->value = 3;
    target("obj-3")->value = 7;
    send("store", 2);
    // State 2 is a filled slot, 1 the last used slot, 3 an empty one and 0 a slot held down by the
    // mouse. Storing alone does not make slot 2 the last one; the recall below does.
    EXPECT_EQ(jpreset_getstate(preset(), 2), 2);
    target("obj-2")->value = 30;
    target("obj-3")->value = 70;
    send("int", 2);
    EXPECT_EQ(target("obj-2")->value, 3);
    EXPECT_EQ(target("obj-3")->value, 7);
    EXPECT_EQ(*recalled, (std::vector<t_atom_long>{2}));
    EXPECT_EQ(jpreset_getstate(preset(), 2), 1);
    // An empty slot sends nothing and changes nothing.
    send("int", 5);
    EXPECT_EQ(*recalled, (std::vector<t_atom_long>{2}));
    // "bang" recalls the last slot again, without output.
    target("obj-2")->value = 99;
    send("bang");
    EXPECT_EQ(target("obj-2")->value, 3);
    EXPECT_EQ(recalled->size(), 1u);
}

TEST_F(Preset, SlotNumbersOutsideTheRangeAreRefused) {
    ASSERT_TRUE(load({box("preset", "obj-1"), box("ptarget", "obj-2")}));
    send("bang");  // before any recall: nothing
    EXPECT_EQ(target("obj-2")->ints, 0);
    // Slot 0 stands for the last slot, and with none yet it falls back to slot 1, which then
    // becomes the last slot.
    send("store", 0);
    EXPECT_EQ(preset()->lastslot, 1);
    EXPECT_EQ(jpreset_getstate(preset(), 1), 1);
    // One past the highest slot, 2048, so the list still holds just slot 1.
    send("store", 2049);
    EXPECT_EQ(linklist_getsize(preset()->slots), 1);
    send("store", 2048);
    EXPECT_EQ(jpreset_getstate(preset(), 2048), 2);
    // A negative number must not be taken as "clear everything" or as an offset; slot 2048 stays
    // filled.
    send("clear", -2);
    EXPECT_EQ(jpreset_getstate(preset(), 2048), 2);
    send("clear", 2048);
    EXPECT_EQ(jpreset_getstate(preset(), 2048), 3);
    send("clearall");
    EXPECT_EQ(jpreset_getstate(preset(), 1), 3);
    EXPECT_EQ(preset()->lastslot, 0);
}

TEST_F(Preset, CordsChooseWhatIsRecorded) {
    ASSERT_TRUE(load({box("preset", "obj-1"), box("ptarget", "obj-2"), box("ptarget", "obj-3")}));
    target("obj-2")->value = 1;
    target("obj-3")->value = 2;
    // Through outlet 0 only the connected box is recorded.
    outlet_add(outlet_nth(preset(), 0), target("obj-3"));
    send("store", 1);
    // The cord has to go before the next store, or that one would again record only the connected
    // box.
    outlet_rm(outlet_nth(preset(), 0), target("obj-3"));
    // Unconnected: all but the boxes on outlet 2.
    outlet_add(outlet_nth(preset(), 2), target("obj-2"));
    send("store", 2);
    target("obj-2")->value = 10;
    target("obj-3")->value = 20;
    // Slot 1 holds obj-3 alone, so obj-2 keeps its 10 while obj-3 returns to 2.
    send("int", 1);
    EXPECT_EQ(target("obj-2")->value, 10);
    EXPECT_EQ(target("obj-3")->value, 2);
    // Set again because the recall of slot 1 already put 2 here; without it the next check would
    // pass even if slot 2 sent nothing.
    target("obj-3")->value = 20;
    send("int", 2);
    EXPECT_EQ(target("obj-2")->value, 10);
    EXPECT_EQ(target("obj-3")->value, 2);
    outlet_rm(outlet_nth(preset(), 2), target("obj-2"));
}

TEST_F(Preset, DeletedObjectsAreSkippedOnRecall) {
    ASSERT_TRUE(load({box("preset", "obj-1"), box("ptarget", "obj-2"), box("ptarget", "obj-3")}));
    target("obj-2")->value = 4;
    target("obj-3")->value = 5;
    send("store", 1);
    // The slot keeps its record for obj-2, whose id now finds no box. Recall has to pass over it
    // and still reach the record for obj-3.
    jpatcher_deleteobj(p, jpatcher_getboxfromid(p, gensym("obj-2")));
    target("obj-3")->value = 50;
    send("int", 1);
    EXPECT_EQ(target("obj-3")->value, 5);
}

TEST_F(Preset, FormatRecordsCarryFloatsAndSymbols) {
    ASSERT_TRUE(load({box("preset", "obj-1"), box("ptarget", "obj-2", "\"float\":1")}));
    auto* t = target("obj-2");
    // Guards the setup: if the "float" entry were missed, t would be a plain target and the gain
    // checks would mean nothing.
    ASSERT_EQ(object_classname(t), gensym("pftarget"));
    // 0.25 is exact in binary, so it survives a trip through either float width.
    t->gain = 0.25;
    send("store", 3);
    t->gain = 0.9;
    send("int", 3);
    EXPECT_DOUBLE_EQ(t->gain, 0.25);
}

TEST_F(Preset, SavedSlotsComeBackWithTheirBoxes) {
    ASSERT_TRUE(load({box("preset", "obj-1"), box("ptarget", "obj-2")}));
    std::string empty = saved(p);
    EXPECT_EQ(empty.find("preset_data"), std::string::npos);
    target("obj-2")->value = 12;
    send("store", 2);
    std::string text = saved(p);
    ASSERT_NE(text.find("preset_data"), std::string::npos);
    EXPECT_NE(text.find("\"obj-2\""), std::string::npos);
    // p is freed and refilled so that the fixture's teardown releases the reloaded patcher, not
    // the old one.
    object_free(p);
    p = jpatcher_load_text(text.data(), text.size(), "preset");
    ASSERT_TRUE(p && preset());
    EXPECT_EQ(jpreset_getstate(preset(), 2), 2);
    target("obj-2")->value = 0;
    send("int", 2);
    EXPECT_EQ(target("obj-2")->value, 12);
    // Saved again the same.
    EXPECT_EQ(saved(p), text);
}

// Slot data from outside whose record lengths do not fit its atoms is refused whole.
TEST_F(Preset, RecordsRunningPastTheirAtomsAreRejected) {
    // A record's first atom is its length, counting itself. The third case has a good record of 5
    // followed by one claiming 9 with two atoms left, and the whole slot is refused. 2147483647 is
    // the largest 32-bit int, where adding an offset could overflow. A length of 0 is kept but
    // sends nothing.
    struct Case {
        const char* data;
        bool kept;
    } cases[] = {
        {"[5, \"obj-2\", \"ptarget\", \"int\", 8]", true},
        {"[50, \"obj-2\", \"ptarget\", \"int\", 8]", false},
        {"[5, \"obj-2\", \"ptarget\", \"int\", 8, 9, \"obj-2\"]", false},
        {"[\"obj-2\", \"ptarget\", \"int\", 8]", false},
        {"[2147483647]", false},
        {"[0, 1, 2]", true},
    };
    for (const Case& c : cases) {
        // Set up before the load, so that complaints posted while the patcher is being read are
        // caught too.
        kparam::Capture posts;
        ASSERT_TRUE(load({box("preset", "obj-1", std::string("\"preset_data\":[{\"number\":1,\"data\":") + c.data + "}]"),
                          box("ptarget", "obj-2")}));
        ASSERT_TRUE(preset());
        EXPECT_EQ(jpreset_getstate(preset(), 1), c.kept ? 2 : 3) << c.data;
        send("int", 1);
        // Only data that ends in 8 and was kept can set the target; in the other cases it stays at
        // its initial 0.
        EXPECT_EQ(target("obj-2")->value, std::string(c.data).find(", 8]") != std::string::npos && c.kept ? 8 : 0)
            << c.data;
        if (!c.kept) {
            EXPECT_TRUE(posts.has("bad record lengths")) << c.data;
        }
        object_free(p);
        // Teardown frees p when it is set, so after the last case it must be null or the patcher
        // would be freed twice.
        p = nullptr;
    }
}

TEST_F(Preset, FilesWriteOneOrAllSlotsAndReadKeepsOthers) {
    ASSERT_TRUE(load({box("preset", "obj-1"), box("ptarget", "obj-2")}));
    for (t_atom_long slot : {1, 3}) {
        target("obj-2")->value = slot * 10;
        send("store", slot);
    }
    std::string only3 = (dir / "three.kelpresets").string(), all = (dir / "all.kelpresets").string();
    // With a slot number only that slot is written; the next call has none and writes both 1 and
    // 3.
    send_sym("write", only3, 3);
    send_sym("write", all);
    std::ifstream in(only3);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("\"number\" : 3"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"number\" : 1"), std::string::npos) << text;
    send("clearall");
    target("obj-2")->value = 77;
    // Slot 5 is in neither file, so it shows whether reading leaves other slots in place.
    send("store", 5);
    send_sym("read", only3);
    // Reading the same file again meets a slot 3 that is already there; it must still be filled
    // and recall 30.
    send_sym("read", only3);
    EXPECT_EQ(jpreset_getstate(preset(), 1), 3);
    EXPECT_EQ(jpreset_getstate(preset(), 3), 2);
    EXPECT_EQ(jpreset_getstate(preset(), 5), 2);
    send("int", 3);
    EXPECT_EQ(target("obj-2")->value, 30);
    send_sym("read", all);
    send("int", 1);
    EXPECT_EQ(target("obj-2")->value, 10);
}

TEST_F(Preset, ReadingRefusesMissingAndOldFiles) {
    ASSERT_TRUE(load({box("preset", "obj-1")}));
    std::string old = (dir / "old.txt").string(), missing = (dir / "none.kelpresets").string();
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // "read" opens the file.
    std::ofstream(old) << "1 2 3;\n";
    kparam::Capture posts;
    send_sym("read", missing);
    send_sym("read", old);
    EXPECT_TRUE(posts.has("preset: file " + missing + " not found"));
    EXPECT_TRUE(posts.has("importing old preset files not implemented"));
}

TEST_F(Preset, BoundToAVaultryItForwardsAndMirrorsItsSlots) {
    // Has to be filled before the bind, when the box asks for the used slots and marks them.
    s_vault_used = {2, 4};
    ASSERT_TRUE(load({box("preset", "obj-1", "\"vaultry\":\"vlt\""), box("pvault", "obj-2", "\"varname\":\"vlt\"")}));
    drain();
    ASSERT_TRUE(preset()->vaultry_object);
    EXPECT_EQ(jpreset_getstate(preset(), 2), 2);
    EXPECT_EQ(jpreset_getstate(preset(), 4), 2);
    EXPECT_EQ(jpreset_getstate(preset(), 3), 3);
    EXPECT_EQ(jpreset_slotname(preset(), 4), gensym("verse"));
    EXPECT_EQ(jpreset_slotname(preset(), 2), nullptr);
    send("store", 3);
    send("int", 4);
    send("clear", 4);
    send("clearall");
    send_sym("write", "x.json");
    EXPECT_EQ(s_vault_heard, (std::vector<std::string>{"store 3", "int 4", "delete 4", "delete", "write 0"}));
    // The vaultry's change notice refreshes the marks.
    s_vault_used = {7};
    // Changing the list alone does nothing to the marks; the box asks for it again on this notice,
    // so slot 2 becomes empty and slot 7 filled.
    object_notify(preset()->vaultry_object, gensym("slot_modified"), nullptr);
    EXPECT_EQ(jpreset_getstate(preset(), 2), 3);
    EXPECT_EQ(jpreset_getstate(preset(), 7), 2);
    std::string text = saved(p);
    EXPECT_NE(text.find("\"vaultry\" : \"vlt\""), std::string::npos);
    // While bound, the patcher keeps the vaultry's name and no slot data of its own.
    EXPECT_EQ(text.find("preset_data"), std::string::npos);
}

// Messages sent at load come before the deferred bind: they still reach the vaultry, and
// the deferred bind to that same box later keeps the last slot.
TEST_F(Preset, MessagesBeforeTheDeferredBindStillReachTheVaultry) {
    s_vault_used = {};
    ASSERT_TRUE(load({box("preset", "obj-1", "\"vaultry\":\"vlt\""), box("pvault", "obj-2", "\"varname\":\"vlt\"")}));
    send("store", 3);
    // Makes 3 the last slot before the deferred bind has run.
    send("int", 3);
    EXPECT_EQ(s_vault_heard, (std::vector<std::string>{"store 3", "int 3"}));
    drain();
    ASSERT_TRUE(preset()->vaultry_object);
    // Slot 0 means the last slot, so hearing "store 3" proves the bind kept it. Had it been reset,
    // the box would have fallen back to slot 1.
    send("store", 0);
    EXPECT_EQ(s_vault_heard, (std::vector<std::string>{"store 3", "int 3", "store 3"}));
    EXPECT_EQ(jpreset_getstate(preset(), 3), 1);
}

TEST_F(Preset, ANameNoBoxHasLeavesTheBoxUnbound) {
    ASSERT_TRUE(load({box("preset", "obj-1", "\"vaultry\":\"nobody\""), box("ptarget", "obj-2")}));
    drain();
    EXPECT_EQ(preset()->vaultry_object, nullptr);
    target("obj-2")->value = 6;
    // Without a bound vaultry the box stores in its own slots, as if no name had been given.
    send("store", 1);
    target("obj-2")->value = 0;
    send("int", 1);
    EXPECT_EQ(target("obj-2")->value, 6);
}

TEST_F(Preset, OldPatchersCollectorHandsItsSlotsToTheBox) {
    ASSERT_TRUE(load({box("ptarget", "obj-2")}));
    auto* collector = (t_object*)vpreset_new();
    // Making the collector attaches it to the symbol #X, which is how the "append" message below
    // finds it.
    ASSERT_EQ(gensym("#X")->s_thing, collector);
    // "append" slot x [object index, three unused, selector, arguments] ; ...
    std::vector<t_atom> a(9);
    // The atoms come out as 2, 0, 1, 0, 0, 0, int, 42 and a semicolon: slot 2, with one item that
    // sends "int 42" to object 1.
    atom_setlong(&a[0], 2);
    atom_setlong(&a[1], 0);
    atom_setlong(&a[2], 1);
    for (int i = 3; i < 6; ++i) atom_setlong(&a[i], 0);
    atom_setsym(&a[6], gensym("int"));
    atom_setlong(&a[7], 42);
    atom_setsym(&a[8], gensym(";"));
    object_method_typed(gensym("#X")->s_thing, gensym("append"), (long)a.size(), a.data(), nullptr);
    // Creating a preset box takes over the collected slots and detaches the collector from #X, so
    // a later box would not pick them up again.
    t_object* b = newobject_sprintf(p, "@kelclass preset @id obj-1 @patching_rect 0. 0. 100. 40.");
    ASSERT_TRUE(b);
    EXPECT_EQ(gensym("#X")->s_thing, nullptr);
    ASSERT_TRUE(preset());
    EXPECT_EQ(jpreset_getstate(preset(), 2), 2);
    // The item's object index 1 is the target (the new box stands first); its selector
    // and argument are sent.
    ASSERT_EQ(jpatcher_getnthobject(p, 1), jpatcher_getboxfromid(p, gensym("obj-2")));
    send("int", 2);
    EXPECT_EQ(target("obj-2")->value, 42);
}

TEST_F(Preset, MouseStoresRecallsAndClears) {
    ASSERT_TRUE(load({box("preset", "obj-1"), box("ptarget", "obj-2")}));
    auto* stored = watch(3);
    auto* recalled = watch(1);
    using Fn = void (*)(t_jpreset*, t_object*, t_pt, long);
    // Calls the mouse method through its raw function pointer with the point and modifiers as C
    // arguments. No view is given, so these paths must work with a null one.
    auto mouse = [&](const char* sel, t_pt pt, long mods) {
        ((Fn)zgetfn((t_object*)preset(), gensym(sel)))(preset(), nullptr, pt, mods);
    };
    // Column 1 of row 0 in the 100 by 40 box, hence slot 2.
    const t_pt slot2{17, 6};
    target("obj-2")->value = 9;
    mouse("mousedown", slot2, PRESET_MOD_SHIFT);
    // The press only marks the slot; the store and its output come on mouse up.
    EXPECT_EQ(jpreset_getstate(preset(), 2), 0);
    mouse("mouseup", slot2, 0);
    EXPECT_EQ(*stored, (std::vector<t_atom_long>{2}));
    EXPECT_EQ(jpreset_getstate(preset(), 2), 2);
    target("obj-2")->value = 0;
    mouse("mousedown", slot2, 0);
    mouse("mouseup", slot2, 0);
    EXPECT_EQ(target("obj-2")->value, 9);
    EXPECT_EQ(*recalled, (std::vector<t_atom_long>{2}));
    // Shift alone stores, and adding option turns the same click into a clear.
    mouse("mousedown", slot2, PRESET_MOD_SHIFT | PRESET_MOD_OPTION);
    mouse("mouseup", slot2, 0);
    EXPECT_EQ(jpreset_getstate(preset(), 2), 3);
    // A click on an empty slot recalls nothing.
    mouse("mousedown", slot2, 0);
    EXPECT_EQ(recalled->size(), 1u);
}

// Each store records into the buffer of its own thread.
TEST_F(Preset, StoresOnTwoThreadsKeepTheirOwnSlots) {
    ASSERT_TRUE(load({box("preset", "obj-1"), box("ptarget", "obj-2")}));
    // A second patcher with the same ids, so the two preset boxes record equally shaped data and
    // differ only in the stored value.
    std::string doc = kparam::document({box("preset", "obj-1"), box("ptarget", "obj-2")});
    t_jpatcher* q = jpatcher_load_text(doc.data(), doc.size(), "preset2");
    ASSERT_TRUE(q);
    auto* x2 = (t_jpreset*)jbox_get_object(jpatcher_getboxfromid(q, gensym("obj-1")));
    auto* t2 = (Target*)jbox_get_object(jpatcher_getboxfromid(q, gensym("obj-2")));
    // Both values are set before the thread starts and stay put until it is joined, so neither
    // store loop races with a write to them.
    target("obj-2")->value = 1;
    t2->value = 2;
    std::thread other([&] {
        // Calls the store function directly, because send reaches only the fixture's own box.
        // Slots 1 to 8 are each stored 25 times.
        for (int i = 0; i < 200; ++i) jpreset_store(x2, 1 + i % 8);
    });
    for (int i = 0; i < 200; ++i) send("store", 1 + i % 8);
    // The slots of x2 are read on this thread only after the other one has finished.
    other.join();
    for (t_atom_long slot = 1; slot <= 8; ++slot) {
        t_preobj* a = jpreset_slot(preset(), slot);
        t_preobj* b = jpreset_slot(x2, slot);
        ASSERT_TRUE(a && b);
        // One "int" record is five atoms. If the threads shared a recording buffer, a slot could
        // hold more or fewer, or the other box's value, which the recalls below check.
        EXPECT_EQ(atomarray_getsize(a->data), 5);
        EXPECT_EQ(atomarray_getsize(b->data), 5);
    }
    target("obj-2")->value = 0;
    t2->value = 0;
    send("int", 3);
    jpreset_execute(x2, 3);
    EXPECT_EQ(target("obj-2")->value, 1);
    EXPECT_EQ(t2->value, 2);
    // The fixture does not know this patcher, so the test frees it.
    object_free(q);
}

} // namespace
