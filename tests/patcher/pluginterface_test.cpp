// The obex prototype a patcher takes while it is built (the pending table bound to
// "##nextobexprototype##", else its parent's "##obexprototype##"), and the plug-in
// interface a top-level patcher makes while an audio-mixer engine runs: made only when the
// host's bridge registered its class, filled through "setupnextobexprototype", taken into
// the patcher and freed with it.
#include "patcher_env.h"
#include "sched_state.h"

#include "data/hashtab.h"
#include "files/kel_collective.h"
#include "files/kel_fileformat.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_obex.h"
#include "sched/kel_sched.h"

#include <algorithm>

#include <cstring>

using namespace kptest;

namespace {

// A double of the bridge's interface: it records what it is told and, asked to set up the
// prototype, puts itself under "##pluginterface##" and also offers "defaults" and
// "styleoverride", which only a device keeps.
struct Iface {
    t_object ob;
    t_atom_long plugcontext;
};
std::vector<std::string> g_heard;
long g_live = 0;

void* iface_new(t_symbol*, long, t_atom*) {
    static t_class* c = nullptr;
    auto* x = (Iface*)object_alloc(c ? c : (c = class_findbyname(gensym("nobox"), gensym("pluginterface"))));
    if (x) ++g_live;
    return x;
}
void iface_free(Iface*) { --g_live; }
// The plug context an interface takes while it sets up the prototype (0: keeps its own).
t_atom_long g_context_on_setup = 0;
void iface_setup(Iface* x, t_hashtab* table) {
    if (g_context_on_setup) x->plugcontext = g_context_on_setup;
    g_heard.push_back("setupnextobexprototype plugcontext " + std::to_string(x->plugcontext));
    hashtab_storeflags(table, gensym("##pluginterface##"), (t_object*)x, OBJ_FLAG_REF);
    hashtab_storeflags(table, gensym("defaults"), (t_object*)x, OBJ_FLAG_REF);
    hashtab_storeflags(table, gensym("styleoverride"), (t_object*)x, OBJ_FLAG_REF);
}
void iface_setname(Iface*, t_symbol* name) { g_heard.push_back(std::string("setname ") + name->s_name); }

void register_iface() {
    if (class_findbyname(gensym("nobox"), gensym("pluginterface"))) return;
    t_class* c = class_new("pluginterface", (method)iface_new, (method)iface_free, sizeof(Iface), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)iface_setup, "setupnextobexprototype", A_CANT, 0);
    class_addmethod(c, (method)iface_setname, "setname", A_CANT, 0);
    class_addattr(c, attr_offset_new("plugcontext", gensym("long"), 0, nullptr, nullptr, long(offsetof(Iface, plugcontext))));
    class_register(gensym("nobox"), c);
}

t_object* lookup(void* p, const char* key) {
    t_object* o = nullptr;
    object_obex_lookup(p, gensym(key), &o);
    return o;
}

const char* kWithSub =
    R"({"patcher":{"boxes":[{"box":{"kelclass":"newobj","text":"p inner","id":"obj-1","patching_rect":[20,20,80,22],)"
    R"("patcher":{"boxes":[],"lines":[]}}}],"lines":[]}})";

class PlugInterface : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        g_heard.clear();
        engine = gensym("##mixerengineinstance##");
        had = engine->s_thing;
        engine->s_thing = gensym("an engine");   // only whether one is bound counts
    }
    void TearDown() override { engine->s_thing = had; }
    t_symbol* engine = nullptr;
    void* had = nullptr;
};

TEST_F(PlugInterface, WithoutTheBridgesClassNoneIsMade) {
    if (class_findbyname(gensym("nobox"), gensym("pluginterface"))) GTEST_SKIP() << "registered by an earlier test";
    Capture cap;
    t_jpatcher* p = load_string(kWithSub);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(lookup(p, "pluginterface_to_delete"), nullptr);
    EXPECT_EQ(lookup(p, "##pluginterface##"), nullptr);
    EXPECT_TRUE(cap.lines.empty()) << cap.all();
    object_free(p);
}

TEST_F(PlugInterface, ATopLevelPatcherTakesItInAndFreesIt) {
    register_iface();
    struct Case {
        const char* what;
        bool engine;
        long made;   // interfaces made for the patcher and its subpatcher
    } cases[] = {{"engine running", true, 1}, {"no engine", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_heard.clear();
        if (!c.engine) engine->s_thing = nullptr;
        long before = g_live;
        t_jpatcher* p = load_string(kWithSub);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(g_live - before, c.made);
        t_object* iface = lookup(p, "pluginterface_to_delete");
        EXPECT_EQ(iface != nullptr, c.made == 1);
        EXPECT_EQ(lookup(p, "##pluginterface##"), iface) << "the table's entries are the patcher's";
        EXPECT_EQ(lookup(p, "defaults"), nullptr) << "a patcher that is no device keeps no defaults of the interface";
        EXPECT_EQ(lookup(p, "styleoverride"), nullptr);
        if (iface) {
            EXPECT_EQ(object_attr_getlong(iface, gensym("plugcontext")), 2);
            EXPECT_EQ(g_heard, (std::vector<std::string>{"setupnextobexprototype plugcontext 2"}));
        }
        t_jpatcher* inner = jpatcher_subpatcherfrombox_withindex(jpatcher_getboxfromid(p, gensym("obj-1")), 0);
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(lookup(inner, "pluginterface_to_delete"), nullptr) << "a subpatcher makes none of its own";
        object_free(p);
        EXPECT_EQ(g_live, before) << "the interface goes with its patcher";
    }
}

// A pending prototype that already holds an interface gets none made; one without gets
// filled by the new interface, keeping what it brings.
TEST_F(PlugInterface, APendingPrototypeIsFilledUnlessItHoldsOne) {
    register_iface();
    t_object* theirs = (t_object*)gensym("their interface");
    t_object* mine = (t_object*)gensym("their defaults");
    struct Case {
        const char* what;
        bool holds;
        long made;
    } cases[] = {{"holds one", true, 0}, {"holds none", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_heard.clear();
        t_hashtab* pending = hashtab_new(0);
        if (c.holds) hashtab_storeflags(pending, gensym("##pluginterface##"), theirs, OBJ_FLAG_REF);
        hashtab_storeflags(pending, gensym("mine"), mine, OBJ_FLAG_REF);
        long before = g_live;
        jpatcher_setnextobexprototype(pending);
        t_jpatcher* p = load_string(kWithSub);
        EXPECT_EQ(jpatcher_setnextobexprototype(nullptr), pending);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(g_live - before, c.made);
        t_object* iface = lookup(p, "pluginterface_to_delete");
        EXPECT_EQ(iface != nullptr, c.made == 1);
        EXPECT_EQ(lookup(p, "##pluginterface##"), c.holds ? theirs : iface);
        EXPECT_EQ(lookup(p, "mine"), mine);
        EXPECT_EQ(g_heard.size(), size_t(c.made));
        object_free(p);
        EXPECT_EQ(g_live, before);
        object_free(pending);
    }
}

// A device being loaded keeps the interface's defaults and style override, and the
// interface hears the device's name.
TEST_F(PlugInterface, ADeviceKeepsTheDefaultsAndNamesItself) {
    register_iface();
    t_dictionary* info = dictionary_new();
    dictionary_appendsym(info, gensym("name"), gensym("Echo.bkld"));
    eventcontext_begin(EVENTCONTEXT_CLASSLOAD, 1027, info, nullptr);
    long before = g_live;
    t_jpatcher* p = load_string(kWithSub);
    eventcontext_end();
    ASSERT_NE(p, nullptr);
    t_object* iface = lookup(p, "pluginterface_to_delete");
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"setname Echo.bkld", "setupnextobexprototype plugcontext 2"}));
    EXPECT_EQ(lookup(p, "defaults"), iface);
    EXPECT_EQ(lookup(p, "styleoverride"), iface);
    object_free(p);
    object_free(info);
    EXPECT_EQ(g_live, before);
}

// The top-level patcher's scheduler is the interface's too; it is chained to the global
// one unless the interface says the host drives it (plug context 1).
TEST_F(PlugInterface, TheInterfaceSharesTheSchedulerChainedUnlessContextOne) {
    register_iface();
    struct Case {
        t_atom_long context;
        long chained;
    } cases[] = {{1, 0}, {2, 1}, {3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        g_context_on_setup = c.context;
        t_jpatcher* p = load_string(kWithSub);
        g_context_on_setup = 0;
        ASSERT_NE(p, nullptr);
        t_object* iface = lookup(p, "pluginterface_to_delete");
        ASSERT_NE(iface, nullptr);
        auto* s = (t_scheduler*)lookup(p, "#S");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(lookup(iface, "#S"), (t_object*)s);
        EXPECT_EQ(chained(s), c.chained);
        EXPECT_EQ(own_runs(), 1 - c.chained);
        // A clock of the patcher waits for its scheduler's own run when the host drives it.
        struct Count {
            t_object header{};   // no live object: the clock has no owner
            long n = 0;
        } fired;
        void (*count)(Count*) = [](Count* c) { ++c->n; };
        t_clock* k = clock_new_withscheduler(&fired, (method)(void (*)(void))count, scheduler_fromobject((t_object*)p));
        double t0 = 0;
        scheduler_gettime(s, &t0);
        clock_fset(k, t0 + 10);
        double g0 = 0;
        scheduler_gettime(scheduler_getglobal(), &g0);
        scheduler_run(scheduler_getglobal(), std::max(g0, t0) + 20);
        EXPECT_EQ(fired.n, c.chained);
        scheduler_run(s, t0 + 20);
        EXPECT_EQ(fired.n, 1);
        clock_free(k);
        object_free(p);
        EXPECT_EQ(own_runs(), 0);
    }
}

t_jpatcher* inner_of(t_jpatcher* p) {
    return jpatcher_subpatcherfrombox_withindex(jpatcher_getboxfromid(p, gensym("obj-1")), 0);
}

class ObexPrototype : public ::testing::Test {
protected:
    void SetUp() override { init(); }
    void TearDown() override { EXPECT_EQ(jpatcher_getnextobexprototype(), nullptr) << "a test left a table bound"; }
};

TEST_F(ObexPrototype, SettingGivesBackThePreviousTable) {
    t_hashtab* a = hashtab_new(0);
    t_hashtab* b = hashtab_new(0);
    EXPECT_EQ(jpatcher_setnextobexprototype(a), nullptr);
    EXPECT_EQ(jpatcher_getnextobexprototype(), a);
    EXPECT_EQ(jpatcher_setnextobexprototype(b), a);
    EXPECT_EQ(jpatcher_setnextobexprototype(nullptr), b);
    EXPECT_EQ(gensym("##nextobexprototype##")->s_thing, nullptr);
    object_free(a);
    object_free(b);
}

// Every entry of the pending table is the top patcher's; its subpatchers get only the
// entries flagged inheritable, through the table kept under "##obexprototype##".
TEST_F(ObexPrototype, ThePendingTableIsTheTopPatchersAndOnlyInheritableEntriesGoDown) {
    t_object* value = (t_object*)gensym("a value");
    struct Case {
        const char* key;
        long flags;
        bool in_sub;
    } cases[] = {
        {"shared", OBJ_FLAG_REF | OBJ_FLAG_INHERITABLE, true},
        {"data shared", OBJ_FLAG_DATA | OBJ_FLAG_INHERITABLE, true},
        {"own", OBJ_FLAG_REF, false},
        {"own data", OBJ_FLAG_DATA, false},
    };
    t_hashtab* pending = hashtab_new(0);
    for (const Case& c : cases) hashtab_storeflags(pending, gensym(c.key), value, c.flags);
    EXPECT_EQ(jpatcher_setnextobexprototype(pending), nullptr);
    t_jpatcher* p = load_string(kWithSub);
    EXPECT_EQ(jpatcher_setnextobexprototype(nullptr), pending) << "the pending table is bound again once made";
    ASSERT_NE(p, nullptr);
    t_jpatcher* inner = inner_of(p);
    ASSERT_NE(inner, nullptr);
    auto* kept = (t_hashtab*)lookup(p, "##obexprototype##");
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept, pending) << "the top patcher keeps a table of its own";
    EXPECT_EQ((t_hashtab*)lookup(inner, "##obexprototype##"), kept) << "a subpatcher passes its parent's on";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(lookup(p, c.key), value);
        EXPECT_EQ(lookup(inner, c.key), c.in_sub ? value : nullptr);
        t_object* o = nullptr;
        EXPECT_EQ(hashtab_lookup(kept, gensym(c.key), &o) == KEL_ERR_NONE, c.in_sub);
    }
    object_free(p);
    // The patcher owned none of the values and the table stays the caller's.
    EXPECT_EQ(hashtab_getsize(pending), long(std::size(cases)));
    object_free(pending);
}

// "###pluginfilename###" comes only with "###pluginvol###".
TEST_F(ObexPrototype, ThePluginFileNameComesOnlyWithThePluginVolume) {
    struct Case {
        const char* what;
        bool vol, file;
        bool file_taken;
    } cases[] = {
        {"both", true, true, true},
        {"volume only", true, false, false},
        {"file name only", false, true, false},
    };
    t_object* vol = (t_object*)gensym("Volume");
    t_object* file = (t_object*)gensym("Device.bkld");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t_hashtab* pending = hashtab_new(0);
        if (c.vol) hashtab_storeflags(pending, gensym("###pluginvol###"), vol, OBJ_FLAG_DATA);
        if (c.file) hashtab_storeflags(pending, gensym("###pluginfilename###"), file, OBJ_FLAG_DATA);
        jpatcher_setnextobexprototype(pending);
        t_jpatcher* p = load_string(kWithSub);
        jpatcher_setnextobexprototype(nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(lookup(p, "###pluginvol###"), c.vol ? vol : nullptr);
        EXPECT_EQ(lookup(p, "###pluginfilename###"), c.file_taken ? file : nullptr);
        object_free(p);
        object_free(pending);
    }
}

// A memory collective holding one text, known by its name.
t_xpcoll* memory_collective(const char* name) {
    const char text[] = "held";
    t_handle h = sysmem_newhandle(long(sizeof text));
    std::memcpy(*h, text, sizeof text);
    t_xpcoll* c = xpcoll_fromnameddata(h, 1, name);
    sysmem_freehandle(h);
    return c;
}

// The collective comes from the pending table (taken out of it), or for a device being
// loaded from what is known of the device, with its "frozen" mark; the patcher holds a
// reference on it while it lives. Its subpatchers belong to no collective of their own.
TEST_F(ObexPrototype, TheCollectiveComesFromThePendingTableOrTheDeviceBeingLoaded) {
    struct Case {
        const char* what;
        bool in_table;
        bool device;        // a device file is being loaded
        bool in_info;       // what is known of the device names a collective
        long frozen;        // and says so (-1: says nothing)
        const char* from;   // "table", "info" or nothing
        bool frozen_mark;
    } cases[] = {
        {"pending table", true, false, false, -1, "table", false},
        {"frozen device", false, true, true, 1, "info", true},
        {"device not frozen", false, true, true, 0, "info", false},
        {"frozen device without a collective", false, true, false, 1, nullptr, true},
        {"the table before the device", true, true, true, 1, "table", false},
        {"no device, no table", false, false, true, 1, nullptr, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t_xpcoll* table_coll = memory_collective(("table" + std::to_string(n) + ".txt").c_str());
        t_xpcoll* info_coll = memory_collective(("info" + std::to_string(n++) + ".txt").c_str());
        ASSERT_NE(table_coll, nullptr);
        ASSERT_NE(info_coll, nullptr);
        const long table_refs = table_coll->c_refcount, info_refs = info_coll->c_refcount;
        t_hashtab* pending = hashtab_new(0);
        hashtab_storeflags(pending, gensym("kept"), (t_object*)gensym("v"), OBJ_FLAG_DATA);
        if (c.in_table) hashtab_storeflags(pending, gensym("collective"), (t_object*)table_coll, OBJ_FLAG_REF);
        t_dictionary* info = dictionary_new();
        if (c.in_info) dictionary_appendobject_flags(info, gensym("collective"), (t_object*)info_coll, OBJ_FLAG_REF);
        if (c.frozen >= 0) dictionary_appendlong(info, gensym("frozen"), c.frozen);
        if (c.device) eventcontext_begin(EVENTCONTEXT_CLASSLOAD, 1027, info, nullptr);
        jpatcher_setnextobexprototype(pending);
        t_jpatcher* p = load_string(kWithSub);
        jpatcher_setnextobexprototype(nullptr);
        if (c.device) eventcontext_end();
        ASSERT_NE(p, nullptr);
        t_xpcoll* want = !c.from ? nullptr : std::string(c.from) == "table" ? table_coll : info_coll;
        EXPECT_EQ(p->collective, (t_object*)want);
        EXPECT_EQ(object_attr_getobj(p, gensym("collective")), (t_object*)want);
        EXPECT_EQ(table_coll->c_refcount, table_refs + (want == table_coll));
        EXPECT_EQ(info_coll->c_refcount, info_refs + (want == info_coll));
        t_object* o = nullptr;
        EXPECT_NE(hashtab_lookup(pending, gensym("collective"), &o), KEL_ERR_NONE) << "taken out of the table";
        EXPECT_EQ(lookup(p, "collective"), nullptr) << "a field of the patcher, not an entry";
        EXPECT_EQ(lookup(p, "kept"), (t_object*)gensym("v"));
        EXPECT_EQ(object_obex_lookup(p, gensym("frozen"), &o) == KEL_ERR_NONE, c.frozen_mark);
        ASSERT_NE(inner_of(p), nullptr);
        EXPECT_EQ(inner_of(p)->collective, nullptr);
        EXPECT_EQ(lookup(inner_of(p), "frozen"), nullptr);
        object_free(p);
        EXPECT_EQ(table_coll->c_refcount, table_refs) << "the reference goes with the patcher";
        EXPECT_EQ(info_coll->c_refcount, info_refs);
        object_free(info);
        object_free(pending);
        xpcoll_free(table_coll);
        xpcoll_free(info_coll);
    }
}

// Without a pending table a top patcher has no prototype to pass on.
TEST_F(ObexPrototype, WithoutAPendingTableNothingIsTaken) {
    t_jpatcher* p = load_string(kWithSub);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(lookup(p, "##obexprototype##"), nullptr);
    ASSERT_NE(inner_of(p), nullptr);
    EXPECT_EQ(lookup(inner_of(p), "##obexprototype##"), nullptr);
    object_free(p);
}

} // namespace
