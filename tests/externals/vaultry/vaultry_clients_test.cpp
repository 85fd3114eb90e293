// Naming, the object's life, the client registry and client values, through patchers:
// derived names, patcher names, the default file name, loading with and without load
// bangs, messages kept while pending, the greedy rules, subscriptions, aliases, a client
// deleted and made again, echoes by outputmode, interpolation settings and "dump".
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "data/dictionary.h"
#include "params/kel_params.h"
#include "patcher/kel_controller.h"
#include "tests/externals/vaultry/vaultry_fixture.h"
#include "tests/support/plug_host.h"
#include "tests/support/post_capture.h"

namespace {

using vtest::B;
using Lines = objtest::Lines;

// Takes its argument by value, so the caller's list keeps its order. It lets tests compare client
// lists without depending on the order in which the registry reports them.
Lines sorted(Lines l) {
    std::sort(l.begin(), l.end());
    return l;
}

// Adds two query helpers to the shared fixture. Boxes are addressed by id with slashes, such as
// "obj-3/obj-1" for a box inside a subpatcher, while client paths in messages use "::", such as
// "sub::gain".
class Clients : public vtest::VaultryTest {
protected:
    // Returns only the lines that this one message produces. The first out() throws away what
    // earlier messages left in the log; without it, older notifications or echoes would be mixed
    // into the answer.
    Lines ask(const std::string& path, const char* text) {
        watch(path);
        out(path);
        send(path, text);
        return out(path);
    }
    // The client paths, in any order, without the closing "done".
    Lines clients(const std::string& path) {
        // Each answer line has the form "clientlist sub::gain". The prefix with its space is 11
        // characters, so substr(11) leaves "sub::gain". The closing "clientlist done" is dropped
        // first, or "done" would look like a client.
        Lines r;
        for (const std::string& l : ask(path, "getclientlist"))
            if (l != "clientlist done") r.push_back(l.substr(11));
        return sorted(r);
    }
};

// ---------------------------------------------------------------- naming

TEST_F(Clients, AnotherBundleResolvesTheNamingLayerAndNothingElse) {
    // Each load row gives a box id, the box text, the scripting name and the boxes nested inside
    // it. Without a second argument, load also sends the load bangs.
    load({{"obj-1", "vaultry v", "", {}}, {"obj-2", "pattr gain", "", {}}});
    bundletest::LoadedBundle b(vtest::build_dir() + "/externals/vaultry.klo/vaultry.so");
    ASSERT_TRUE(b.loaded());
    EXPECT_EQ(b.missing({"pattr_common_init", "pattr_common_bubble", "pattr_common_bubbleup", "pattr_common_bubbleup_impl",
                         "pattr_common_patchername", "pattr_common_adorn_name", "pattr_common_jbox_get_varname",
                         "pattr_common_validate_method", "pattr_suffix", "pattr_stripsuffix",
                         "pattr_common_derivative_name", "pattr_common_isloading", "pattr_common_sym2interp",
                         "pattr_common_interp2sym", "pattr_common_attach_byptr", "pattr_common_disconnect_box",
                         "pattr_common_exclude", "pattr_common_isexcluded", "pattr_common_include",
                         "pattr_common_quittask_exclude", "pattr_common_quittask", "pattr_obex_init", "pattr_obex_setup",
                         "pattr_obex_notify", "pattr_obex_getb", "pattr_obex_getp", "pattr_obex_getn", "pattr_obex_setn",
                         "ext_main"}),
              "");
    EXPECT_EQ(b.present({"vaultry_insert", "pattr_clients_init", "common_symbols_init", "pattr_obex_qfn"}), "")
        << "the bundle's own code stays hidden";
    // A client class elsewhere reads the bundle's own state through them: the pattr's name
    // and patcher, the mode names the bundle made at its entry.
    auto getn = (t_symbol * (*)(t_object*)) b.resolve("pattr_obex_getn");
    auto getp = (t_object * (*)(t_object*)) b.resolve("pattr_obex_getp");
    auto sym2interp = (long (*)(t_symbol*))b.resolve("pattr_common_sym2interp");
    // The three pointers come from a lookup by name and are cast by hand, so the test stops here
    // rather than call through a null one. The cast signatures have to match the exported
    // functions.
    ASSERT_TRUE(getn && getp && sym2interp);
    EXPECT_EQ(getn(obj("obj-2")), gensym("gain"));
    EXPECT_EQ(getp(obj("obj-2")), (t_object*)p);
    EXPECT_EQ(getn(obj("obj-1")), nullptr) << "a vaultry has no companion";
    EXPECT_EQ(sym2interp(gensym("pow")), 4);
}

TEST_F(Clients, DerivedNamesSuffixesAndInterpolationNames) {
    // No patcher is loaded in this test, so it initialises the shared naming layer itself before
    // using the functions below.
    pattr_common_init();
    struct Row {
        const char *a, *b;
        long derived;
    };
    // Two names count as derived when they are equal once a trailing bracketed number is ignored:
    // "osc[1]" and "osc[2]" both reduce to "osc". A shared beginning is not enough, which is why
    // "oscar" gives 0.
    for (Row r : {Row{"osc", "osc[3]", 1}, Row{"osc[1]", "osc[2]", 1}, Row{"osc", "oscar", 0}, Row{"osc", "osc", 1},
                  Row{"osc[2]", "osc", 1}, Row{"a", "b", 0}})
        EXPECT_EQ(pattr_common_derivative_name(gensym(r.a), gensym(r.b)), r.derived) << r.a << " " << r.b;
    EXPECT_EQ(pattr_common_sym2interp(gensym("cubic")), 1);
    EXPECT_EQ(pattr_common_sym2interp(gensym("ithresh")), 3);
    // A number outside the known modes falls back to linear here. The "interp" message behaves
    // differently: "interp a 9" reads back as table in the interpolation test below.
    EXPECT_EQ(pattr_common_interp2sym(9), gensym("linear"));
    EXPECT_EQ(pattr_common_interp2sym(6), gensym("table"));
    struct Strip {
        const char *in, *out;
    };
    // Only certain extensions are removed, and only the last one: "a.b.xml" becomes "a.b", while
    // "voice.song" stays whole because ".song" is not among them.
    for (Strip s : {Strip{"voice.pat", "voice"}, Strip{"voice.song", "voice.song"}, Strip{"a.b.xml", "a.b"},
                    Strip{"plain", "plain"}, Strip{"x.klb", "x"}}) {
        std::string t = s.in;
        // The function shortens the text in place, so it needs a writable copy. The iterator range
        // leaves out the terminating zero, hence the push_back.
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back(0);
        pattr_stripsuffix(buf.data());
        EXPECT_STREQ(buf.data(), s.out) << s.in;
    }
    char suffix[16];
    // The suffix starts at the last dot and keeps it: "a.b.json" gives ".json", not ".b.json". The
    // buffer size is passed along with the buffer.
    pattr_suffix("a.b.json", suffix, sizeof suffix);
    EXPECT_STREQ(suffix, ".json");
    pattr_suffix("none", suffix, sizeof suffix);
    EXPECT_STREQ(suffix, "");
}

TEST_F(Clients, ExclusionTablesHoldNamesUntilIncludedAgain) {
    pattr_common_init();
    t_symbol* table = gensym("vtest_exclusions");
    // This call has to come before the table is registered, since it checks the refusal when the
    // name resolves to nothing.
    EXPECT_EQ(pattr_common_exclude(table, gensym("a"), nullptr), -1) << "no such table";
    // An exclusion table is a plain hashtab registered under its name in the "nobox" namespace.
    // The exclusion functions find it by that name and are never handed the pointer.
    t_hashtab* t = hashtab_new(0);
    object_register(gensym("nobox"), table, t);
    // A symbol serves as the stored value because the test only compares the pointer; it is never
    // used as an object of another kind.
    t_object* v = (t_object*)gensym("value");
    EXPECT_EQ(pattr_common_exclude(table, gensym("a"), v), 0);
    EXPECT_EQ(pattr_common_isexcluded(table, gensym("a")), v);
    // A name can only be included again with the same value that excluded it. The refused call
    // leaves the entry in place, which the next line shows by succeeding with v.
    EXPECT_EQ(pattr_common_include(table, gensym("a"), (t_object*)gensym("other")), -1);
    EXPECT_EQ(pattr_common_include(table, gensym("a"), v), 0);
    EXPECT_EQ(pattr_common_isexcluded(table, gensym("a")), nullptr);
    pattr_common_quittask(table);
    EXPECT_EQ(object_findregistered(gensym("nobox"), table), nullptr);
}

// Stands in for an object holding several copies of one patcher: voice 3 of it.
struct Voices {
    // Has to stay the first member: the code casts between Voices* and t_object*, which relies on
    // both having the same address.
    t_object ob;
    // Handed out by the "parentpatcher" method. The test points it at the loaded patcher, and the
    // holder does not own it.
    t_object* parent;
    t_symbol* title;
};
// The static local runs the setup once per process, so repeated calls return the same class and do
// not register the name again.
t_class* voices_class() {
    static t_class* c = [] {
        // The plus sign turns the captureless lambda into a plain function pointer, which can then
        // be cast to method. Such a lambda cannot see k, so it looks the class up by name; that
        // works because instances are made only after class_register has run.
        t_class* k = class_new("vtest_voices", (method) + [](t_symbol*, long, t_atom*) -> void* {
            return object_alloc(class_findbyname(gensym("box"), gensym("vtest_voices")));
        }, nullptr, sizeof(Voices), nullptr, A_GIMME, 0);
        class_addmethod(k, (method) + [](Voices* v) -> void* { return v->parent; }, "parentpatcher", A_CANT, 0);
        // The fixed index 3 is where the ".3" in the expected names comes from.
        class_addmethod(k, (method) + [](Voices*, void*) -> void* { return (void*)3; }, "getindex", A_CANT, 0);
        class_addmethod(k, (method) + [](Voices* v, long, long) -> void* { return v; }, "subpatcher", A_CANT, 0);
        class_addattr(k, attr_offset_new("title", gensym("symbol"), 0, nullptr, nullptr, (long)offsetof(Voices, title)));
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}

TEST_F(Clients, AVoiceIsNamedByItsHoldersBoxOrItsTitleWithItsIndex) {
    voices_class();
    // The holder class must be registered before this load, which creates an instance of it.
    // Passing false leaves the load bangs out.
    load({{"obj-1", "vtest_voices", "", {}}, {"obj-2", "p voice", "", {}}}, false);
    auto* holder = (Voices*)obj("obj-1");
    holder->parent = (t_object*)p;
    auto* voice = (t_jpatcher*)obj("obj-2");
    jbox_get_patcher(jpatcher_get_box(voice));
    // The voice patcher stands alone, held by the holder object.
    voice->box = nullptr;
    // Links the voice to its holder now that it has no box of its own. The name can then be built
    // from the holder's scripting name or title and the index it reports.
    jpatcher_setassoc(voice, &holder->ob);
    struct Row {
        const char* varname;
        const char* title;
        const char* name;
    };
    // The holder's scripting name gives "synth.3". When the title is used instead, a known
    // extension is stripped first, so "voice.pat" gives "voice.3" but "voice.song" keeps its
    // ending and gives "voice.song.3".
    for (Row r : {Row{"synth", "", "synth.3"}, Row{"", "voice.pat", "voice.3"}, Row{"", "voice.song", "voice.song.3"},
                  Row{"", "", "poly~.3"}}) {
        jbox_set_varname(box("obj-1"), gensym(r.varname));
        holder->title = gensym(r.title);
        EXPECT_EQ(pattr_common_patchername((t_object*)voice, 0), gensym(r.name)) << r.title;
    }
    // Restores the link cut above before the fixture takes the patcher down. The loop uses EXPECT
    // rather than ASSERT, so a failed row still reaches this line.
    voice->box = box("obj-2");
}

TEST_F(Clients, ADerivedScriptingNameIsKeptAndAnotherIsReplaced) {
    // The pattr argument and the scripting name disagree in both boxes. "osc[3]" derives from
    // "osc" and wins, so the object takes it as its name; "oscar" does not derive from it, so the
    // box is renamed to "osc".
    load({{"obj-1", "vaultry v", "", {}}, {"obj-2", "pattr osc", "osc[3]", {}}, {"obj-3", "pattr osc", "oscar", {}}});
    EXPECT_EQ(jbox_get_varname(box("obj-2")), gensym("osc[3]"));
    EXPECT_EQ(jbox_get_varname(box("obj-3")), gensym("osc"));
    EXPECT_EQ(clients("obj-1"), (Lines{"osc", "osc[3]"}));
    EXPECT_EQ(object_attr_getsym(obj("obj-2"), gensym("name")), gensym("osc[3]"));
}

TEST_F(Clients, UnnamedSubpatchersAreNamedPatcherMadeUniqueAndTheParentIsChanged) {
    load({{"obj-1", "vaultry v", "", {}},
          {"obj-2", "p", "", {{"obj-1", "pattr a", "", {}}}},
          {"obj-3", "p", "", {{"obj-1", "pattr b", "", {}}}}});
    Lines c = clients("obj-1");
    ASSERT_EQ(c.size(), 2u);
    // Which subpatcher is named first is not fixed, so both pairings are accepted. In either case
    // the second one gets "patcher[1]", because "patcher" is already used in the parent.
    EXPECT_TRUE((c == Lines{"patcher::a", "patcher[1]::b"}) || (c == Lines{"patcher::b", "patcher[1]::a"})) << c[0];
    EXPECT_TRUE(jpatcher_get_dirty(p));
}

TEST_F(Clients, AClientWithoutANameGetsAUniqueOneAndARefusedNameIsSaid) {
    // The capture has to exist before the load, because the refusal is posted while the boxes are
    // being made.
    keltest::PostCapture posts;
    load({{"obj-1", "vaultry v", "", {}}, {"obj-2", "pattr", "", {}}, {"obj-3", "t b", "taken", {}},
          {"obj-4", "pattr taken", "", {}}});
    t_symbol* given = jbox_get_varname(box("obj-2"));
    ASSERT_NE(given, nullptr);
    EXPECT_NE(given, gensym(""));
    EXPECT_TRUE(posts.contains("pattr: could not change name"));
    // Only the pattr with the generated name is listed. The one that asked for "taken" lost to the
    // "t b" box holding that name and does not become a client.
    EXPECT_EQ(clients("obj-1"), (Lines{given->s_name}));
}

// ---------------------------------------------------------------- the object

TEST_F(Clients, TheArgumentsGiveTheNameAndTheDefaultFileName) {
    // The second argument loses a known extension and gets ".json": "bar.xml" becomes "bar.json",
    // and "y.json.xml" ends as "y.json" rather than "y.json.json". A file given through
    // @autorestore skips this and also turns autorestore on.
    load({{"obj-1", "vaultry foo bar.xml", "", {}}, {"obj-2", "vaultry", "", {}}, {"obj-3", "vaultry x @autorestore kept.xml", "", {}},
          {"obj-4", "vaultry y y.json.xml", "", {}}});
    EXPECT_EQ(vaultry("obj-1")->name, gensym("foo"));
    EXPECT_EQ(vaultry("obj-1")->deffile, gensym("bar.json"));
    t_vaultry* unnamed = vaultry("obj-2");
    EXPECT_NE(unnamed->name, gensym(""));
    EXPECT_EQ(unnamed->deffile, gensym((std::string(unnamed->name->s_name) + ".json").c_str()));
    EXPECT_EQ(jbox_get_varname(box("obj-2")), unnamed->name);
    EXPECT_EQ(vaultry("obj-3")->deffile, gensym("kept.xml")) << "a symbol is taken as given";
    EXPECT_EQ(vaultry("obj-3")->autorestore, 1);
    EXPECT_EQ(vaultry("obj-4")->deffile, gensym("y.json"));
    object_attr_setsym(obj("obj-1"), gensym("name"), gensym("renamed"));
    EXPECT_EQ(jbox_get_varname(box("obj-1")), gensym("renamed"));
    // Renaming derives the default file again from the new name, replacing even the "bar.json"
    // that came from the argument.
    EXPECT_EQ(vaultry("obj-1")->deffile, gensym("renamed.json"));
    // Renaming the box renames the object.
    object_attr_setsym(box("obj-1"), gensym("varname"), gensym("byinspector"));
    EXPECT_EQ(vaultry("obj-1")->name, gensym("byinspector"));
}

TEST_F(Clients, TypedIntoAnOpenPatcherItLoadsWithoutALoadBang) {
    load({{"obj-2", "pattr a", "", {}}});
    // The patcher has finished loading, so no load bang will come for this box. It starts out
    // pending and finishes its load from the queue, which is why pending drops to 0 only after
    // run_queue.
    t_object* typed = newobject_sprintf(p, "@kelclass newobj @text \"vaultry typed @notifymode 1\" @patching_rect 10 200 80 22");
    ASSERT_NE(typed, nullptr);
    t_object* made = jbox_get_object((t_jbox*)typed);
    auto* v = (t_vaultry*)made;
    EXPECT_EQ(v->pending, 1);
    vtest::run_queue();
    EXPECT_EQ(v->pending, 0);
    objtest::Log log;
    t_object* cap = objtest::capture_new(&log, 0);
    outlet_add(outlet_nth(made, 0), cap);
    object_method(made, gensym("loadbang"));
    // With notifymode 1 a second load would show up as client_remove and client_add lines, so an
    // empty log proves that nothing was reloaded. A vaultry that came in with its patcher does
    // reload, as the next test shows.
    EXPECT_EQ(log.take(), Lines{}) << "a later load bang does nothing";
    send_to(made, "getclientlist");
    EXPECT_EQ(log.take(), (Lines{"0: clientlist a", "0: clientlist done"}));
    // The test made the capture object itself and frees it here, once the last output has been
    // read.
    object_free(cap);
}

TEST_F(Clients, InALoadingPatcherItWaitsForEveryLoadBangAndKeepsMessagesTillThen) {
    load({{"obj-1", "vaultry v @notifymode 1", "", {}}, {"obj-2", "pattr a", "", {}}}, false);
    watch("obj-1");
    EXPECT_EQ(vaultry("obj-1")->pending, 1);
    // The pattr takes its value at once, while the two messages to the vaultry are kept. When
    // "store 1" finally runs it therefore saves 5, and "getslotlist", kept after it, already
    // reports slot 1.
    send("obj-2", "5");
    send("obj-1", "store 1");
    send("obj-1", "getslotlist");
    EXPECT_EQ(out("obj-1"), Lines{});
    jpatcher_loadbang(p);
    EXPECT_EQ(out("obj-1"), (Lines{"client_add a", "slotlist 1"})) << "kept messages run after the load, in order";
    object_method(obj("obj-1"), gensym("loadbang"));
    EXPECT_EQ(out("obj-1"), (Lines{"client_remove a", "client_add a"})) << "every load bang loads again";
    EXPECT_EQ(ask("obj-1", "getstoredvalue a 1"), (Lines{"a 5"}));
}

TEST_F(Clients, ARefusedNameIsSaidOnceAndTheKeptMessagesWaitWithoutSpinning) {
    keltest::PostCapture posts;
    // The "t b" box already holds the name "taken", so the vaultry cannot get it and stays pending
    // even though the load bangs have been sent.
    load({{"obj-1", "t b", "taken", {}}, {"obj-2", "vaultry taken", "", {}}, {"obj-3", "pattr a", "", {}}});
    watch("obj-2");
    EXPECT_EQ(posts.texts(POST_KIND_ERROR), (std::vector<std::string>{"could not change object name"}));
    send("obj-3", "4");
    for (int i = 1; i <= 1000; ++i) send("obj-2", ("store " + std::to_string(i)).c_str());
    send("obj-2", "slotname 7 first");
    send("obj-2", "slotname 7 second");
    vtest::run_queue();
    // Waiting messages must not put themselves back in the queue on each pass. If they did, the
    // pump would still find work here and the 1000 stores would keep it busy until the name was
    // settled.
    EXPECT_EQ(kel_pump_pending(), 0) << "nothing is queued again on the main thread";
    object_method(obj("obj-2"), gensym("loadbang"));
    EXPECT_EQ(posts.texts(POST_KIND_ERROR).size(), 1u) << "said once";
    EXPECT_EQ(out("obj-2"), Lines{});
    // Getting a free name completes the load and runs the kept messages within this call; the
    // checks below read the result without running the queue.
    object_attr_setsym(obj("obj-2"), gensym("name"), gensym("free_name"));
    EXPECT_EQ(vaultry("obj-2")->pending, 0);
    Lines slots = ask("obj-2", "getslotlist");
    ASSERT_EQ(slots.size(), 1u);
    // The answer is a single line, "slotlist 1 2 3" and so on. Each slot number is preceded by one
    // space, so 1000 spaces mean that all 1000 stores survived.
    EXPECT_EQ(std::count(slots[0].begin(), slots[0].end(), ' '), 1000);
    // Both names were kept in the order they were sent, so the later one wins.
    EXPECT_EQ(ask("obj-2", "getslotname 7"), (Lines{"slotname 7 second"}));
}

TEST_F(Clients, AClosedClientWindowRemembersTheRectangleItOpensWith) {
    load({{"obj-1", "vaultry v", "", {}}, {"obj-2", "vaultry w", "", {}}});
    t_atom_long r[4] = {10, 20, 310, 420};
    object_attr_setlong_array(obj("obj-1"), gensym("client_rect"), 4, r);
    t_atom_long got[4] = {0, 0, 0, 0};
    // The rectangle is set on one vaultry and read from another: it is shared by the class rather
    // than kept per object. The zeroed array makes a getter that writes nothing fail the
    // comparison.
    ASSERT_EQ(object_attr_getlong_array(obj("obj-2"), gensym("client_rect"), 4, got), 4);
    EXPECT_EQ(std::vector<t_atom_long>(got, got + 4), (std::vector<t_atom_long>{10, 20, 310, 420}));
}

// ---------------------------------------------------------------- the registry

struct GreedyRow {
    const char* a;
    const char* b;
    // Both expected lists have to be written in sorted order, since clients() sorts what it
    // returns. Uppercase sorts before lowercase, so "sub::B" stands ahead of "sub::deep::x".
    Lines a_clients;
    Lines b_clients;
};

TEST_F(Clients, TheGreedyRulesOnTwoLevelsWithTwoVaultries) {
    // At greedy 0 the outer vaultry lists the inner one as a client but none of its clients; at 1
    // it lists those too. With 2 the inner vaultry takes only its own patcher, so "deep::x"
    // disappears from its list, and "sub::deep::x" from the greedy outer one as well.
    const GreedyRow rows[] = {
        {"0", "0", {"sub::B", "top"}, {"deep::x", "gain"}},
        {"1", "0", {"sub::B", "sub::deep::x", "sub::gain", "top"}, {"deep::x", "gain"}},
        {"0", "2", {"sub::B", "top"}, {"gain"}},
        {"1", "2", {"sub::B", "sub::gain", "top"}, {"gain"}},
    };
    for (const GreedyRow& r : rows) {
        load({{"obj-1", std::string("vaultry A @greedy ") + r.a, "", {}},
              {"obj-2", "pattr top", "", {}},
              {"obj-3", "p sub", "",
               {{"obj-1", std::string("vaultry B @greedy ") + r.b, "", {}},
                {"obj-2", "pattr gain", "", {}},
                {"obj-3", "p deep", "", {{"obj-1", "pattr x", "", {}}}}}}});
        EXPECT_EQ(clients("obj-1"), r.a_clients) << r.a << " " << r.b;
        EXPECT_EQ(clients("obj-3/obj-1"), r.b_clients) << r.a << " " << r.b;
        // Clears the patcher before the next row loads its own. The test framework calls TearDown
        // once more after the last row, so it has to cope with running twice.
        TearDown();
    }
}

TEST_F(Clients, OfTwoVaultriesInOnePatcherTheFirstTakesTheClients) {
    load({{"obj-1", "vaultry one", "", {}}, {"obj-2", "vaultry two", "", {}}, {"obj-3", "pattr c", "", {}}});
    t_object* first = nullptr;
    // Which box comes first in the patcher's object list is looked up here instead of being
    // assumed from the order of the rows. The loop stops at the first vaultry it meets.
    for (t_jbox* b = jpatcher_get_firstobject(p); b && !first; b = jbox_get_nextobject(b))
        if (object_classname(jbox_get_object(b)) == gensym("vaultry")) first = jbox_get_object(b);
    std::string f = first == obj("obj-1") ? "obj-1" : "obj-2";
    std::string s = f == "obj-1" ? "obj-2" : "obj-1";
    Lines fc = clients(f), sc = clients(s);
    EXPECT_NE(std::find(fc.begin(), fc.end(), "c"), fc.end());
    EXPECT_EQ(std::find(sc.begin(), sc.end(), "c"), sc.end());
}

TEST_F(Clients, ASubscriptionTakesAPatchersClientsFromTheStartOfTheirPath) {
    // With subscribemode 1 the vaultry takes nothing by itself, so its list stays empty until the
    // subscribe message.
    load({{"obj-1", "vaultry v @subscribemode 1", "", {}},
          {"obj-2", "pattr solo", "", {}},
          {"obj-3", "p voice", "", {{"obj-1", "pattr gain", "", {}}, {"obj-2", "pattr pan", "", {}}}},
          {"obj-4", "p voicebox", "", {{"obj-1", "pattr gain", "", {}}}},
          {"obj-5", "p myvoice", "", {{"obj-1", "pattr gain", "", {}}}}});
    EXPECT_EQ(clients("obj-1"), Lines{});
    EXPECT_EQ(ask("obj-1", "getsubscriptionlist"), Lines{}) << "no subscriptions, no output";
    // One message carries two subscriptions: "solo" names a client, "voice" a whole subpatcher.
    // The match is on a complete path part from its start, so neither "voicebox::gain" nor
    // "myvoice::gain" is taken.
    send("obj-1", "subscribe voice solo");
    vtest::run_queue();
    EXPECT_EQ(clients("obj-1"), (Lines{"solo", "voice::gain", "voice::pan"}));
    EXPECT_EQ(ask("obj-1", "getsubscriptionlist"),
              (Lines{"subscriptionlist voice", "subscriptionlist solo", "subscriptionlist done"}));
    send("obj-1", "unsubscribe voice");
    vtest::run_queue();
    EXPECT_EQ(clients("obj-1"), (Lines{"solo"}));
}

TEST_F(Clients, AliasesAreCheckedAndResolved) {
    load({{"obj-1", "vaultry v", "", {}}, {"obj-2", "pattr gain", "", {}}, {"obj-3", "pattr pan", "", {}}});
    keltest::PostCapture posts;
    send("obj-1", "alias gain g1");
    // A single colon is enough for a refusal, although the message speaks of '::'.
    send("obj-1", "alias pan g:x");
    // "g1" already belongs to gain, so pan gets no alias. That makes two errors from three
    // messages, and gain keeps its alias.
    send("obj-1", "alias pan g1");
    EXPECT_EQ(posts.texts(POST_KIND_ERROR),
              (std::vector<std::string>{"alias cannot contain separator ('::')", "alias must be unique"}));
    EXPECT_EQ(ask("obj-1", "getalias gain"), (Lines{"alias gain g1"}));
    EXPECT_EQ(ask("obj-1", "getalias pan"), (Lines{"alias pan ''"}));
    EXPECT_EQ(ask("obj-1", "resolvealias g1"), (Lines{"resolvealias g1 gain"}));
    send("obj-1", "g1 8");
    EXPECT_EQ(value("obj-2"), "8") << "an alias sets its client";
    // Without a second word the message removes the alias, after which "g1" no longer resolves.
    send("obj-1", "alias gain");
    EXPECT_EQ(ask("obj-1", "resolvealias g1"), (Lines{"resolvealias g1 ''"}));
}

TEST_F(Clients, AClientDeletedAndUndoneKeepsItsSlots) {
    load({{"obj-1", "vaultry v", "", {}}, {"obj-2", "pattr a", "", {}}, {"obj-3", "pattr b", "", {}}});
    send("obj-2", "5");
    send("obj-3", "6");
    send("obj-1", "store 1");
    // Deleted as the editor deletes, then undone.
    t_object* ctl = jpatchercontroller_new(p);
    ASSERT_NE(ctl, nullptr);
    t_atom doomed;
    // The controller works on boxes, so the atom holds the box and not the pattr inside it.
    atom_setobj(&doomed, box("obj-2"));
    ASSERT_EQ(jpatchercontroller_removeobjects(ctl, 1, &doomed), 0);
    vtest::run_queue();
    EXPECT_EQ(clients("obj-1"), (Lines{"b"}));
    EXPECT_EQ(ask("obj-1", "getstoredvalue a 1"), Lines{}) << "a forgotten client gives nothing";
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    vtest::run_queue();
    EXPECT_EQ(clients("obj-1"), (Lines{"a", "b"}));
    // The stored value was kept while the client was gone. Once the box is back under its old
    // name, slot 1 again gives 5, the value from before the deletion.
    EXPECT_EQ(ask("obj-1", "getstoredvalue a 1"), (Lines{"a 5"}));
    // Both clients exist again at this point, so purge has none to drop and the list stays the
    // same.
    send("obj-1", "purge");
    EXPECT_EQ(clients("obj-1"), (Lines{"a", "b"}));
    object_free(ctl);
}

TEST_F(Clients, AnAutopattrExposesTheNamedBoxesOfItsPatcher) {
    load({{"obj-1", "vaultry v", "", {}},
          {"obj-2", "p panel", "", {{"obj-1", "autopattr ap", "", {}}, {"obj-2", "pattr level", "", {}},
                                    {"obj-3", "t b", "nothing", {}}, {"obj-4", "vtest_knob", "knob", {}}}}});
    Lines c = clients("obj-1");
    EXPECT_NE(std::find(c.begin(), c.end(), "panel::knob"), c.end()) << "members take the patcher's path";
    EXPECT_EQ(std::find(c.begin(), c.end(), "panel::nothing"), c.end()) << "only boxes with a value";
    // The pattr sits in the same patcher as the autopattr, so it could be found both ways. Two
    // entries would give one value two clients under the same path.
    EXPECT_EQ(std::count(c.begin(), c.end(), "panel::level"), 1) << "a pattr is its own client, not a member too";
    send("obj-2/obj-2", "3");
    send("obj-2/obj-4", "0.5");
    send("obj-1", "store 1");
    EXPECT_EQ(ask("obj-1", "getstoredvalue panel::level 1"), (Lines{"panel::level 3"}));
    EXPECT_EQ(ask("obj-1", "getstoredvalue panel::knob 1"), (Lines{"panel::knob 0.5f"}));
}

// ---------------------------------------------------------------- values

struct EchoRow {
    int mode;
    Lines echoes;
};

TEST_F(Clients, OutputmodeDecidesWhichChangesAreEchoed) {
    // The four steps below would echo "a 2", "a 1", "a 3" and "a 3". Mode 1 lets all of them
    // through; 2 and 3 drop the repeated value; 4 also drops the set by path, 5 the recall and the
    // repeat; 6 keeps only the change made at the client.
    const EchoRow rows[] = {
        {0, {}},
        {1, {"a 2", "a 1", "a 3", "a 3"}},
        {2, {"a 2", "a 1", "a 3"}},
        {3, {"a 2", "a 1", "a 3"}},
        {4, {"a 2", "a 1"}},
        {5, {"a 2", "a 3"}},
        {6, {"a 2"}},
    };
    for (const EchoRow& r : rows) {
        load({{"obj-1", "vaultry v", "", {}}, {"obj-2", "pattr a", "", {}}});
        watch("obj-1");
        send("obj-2", "1");
        // Fills slot 1 with the value 1, so that the later recall has something to bring back and
        // changes the 2 set just before it.
        send("obj-1", "store 1");
        send("obj-1", ("outputmode " + std::to_string(r.mode)).c_str());
        // Empties the log, so output from the setup is not counted as an echo.
        out("obj-1");
        send("obj-2", "2");   // a change at the client
        send("obj-1", "1");   // a recall
        send("obj-1", "a 3"); // set through the vaultry by path
        send("obj-2", "3");   // the value it already has
        Lines echoes;
        for (const std::string& l : out("obj-1"))
            if (l.rfind("a ", 0) == 0) echoes.push_back(l);
        EXPECT_EQ(echoes, r.echoes) << "outputmode " << r.mode;
        TearDown();
    }
}

TEST_F(Clients, InterpolationSettingsTakeNamesNumbersAndDefaults) {
    load({{"obj-1", "vaultry v", "", {}}, {"obj-2", "pattr a", "", {}}});
    struct Row {
        const char* set;
        Lines got;
    };
    // The rows run in order on the same client, each replacing the setting before it. Without an
    // argument pow reads back with 1 and thresh with 0.5. The number 9 ends at table, "cubic"
    // reads back as linear, and 0 turns interpolation off.
    for (const Row& r : {Row{"interp a linear", {"interp a linear"}}, Row{"interp a pow", {"interp a pow 1f"}},
                         Row{"interp a thresh", {"interp a thresh 0.5f"}}, Row{"interp a ithresh 0.25", {"interp a ithresh 0.25f"}},
                         Row{"interp a 9", {"interp a table ''"}}, Row{"interp a cubic", {"interp a linear"}},
                         Row{"interp a table ramp", {"interp a table ramp"}}, Row{"interp a 0", {"interp a off"}}}) {
        send("obj-1", r.set);
        EXPECT_EQ(ask("obj-1", "getinterp a"), r.got) << r.set;
    }
    send("obj-1", "priority a -4");
    EXPECT_EQ(ask("obj-1", "getpriority a"), (Lines{"priority a -4"}));
}

TEST_F(Clients, GetFollowedByAPathAndUnknownNames) {
    load({{"obj-1", "vaultry v", "", {}}, {"obj-2", "pattr a", "", {}}});
    send("obj-2", "1 2");
    EXPECT_EQ(ask("obj-1", "geta"), (Lines{"a 1 2"}));
    keltest::PostCapture posts;
    send("obj-1", "nobody 3");
    send("obj-1", "locate nobody");
    EXPECT_TRUE(posts.contains("nobody: no such client"));
    EXPECT_TRUE(posts.contains("no parent patcher found"));
    // The message to the unknown name created no client, so the dump still holds a single value.
    EXPECT_EQ(ask("obj-1", "dump"), (Lines{"a 1 2", "dump done"}));
}

// A client whose value is a dictionary.
struct DictClient {
    t_object ob;
    // Owned by the client: made in the constructor and freed in the free function. Whoever asks
    // for the value receives only the pointer.
    t_dictionary* d;
};
t_class* dict_client_class() {
    static t_class* c = [] {
        t_class* k = class_new("vtest_dictclient", (method) + [](t_symbol*, long, t_atom*) -> void* {
            auto* x = (DictClient*)object_alloc(class_findbyname(gensym("box"), gensym("vtest_dictclient")));
            x->d = dictionary_new();
            dictionary_appendlong(x->d, gensym("k"), 1);
            // Gives the object the name "d", which becomes its client path and so the first word
            // of its dump line.
            pattr_obex_setup(&x->ob, gensym("d"));
            return x;
        }, (method) + [](DictClient* x) { object_free(x->d); }, sizeof(DictClient), nullptr, A_GIMME, 0);
        pattr_obex_init(k);
        class_addmethod(k, (method) + [](DictClient* x, long* ac, t_atom** av) -> long {
            // A caller may bring its own atom. A new one is allocated only when there is none or
            // its count is below 1, and exactly one atom is returned in either case.
            if (!*av || *ac < 1) *av = (t_atom*)sysmem_newptr(sizeof(t_atom));
            *ac = 1;
            atom_setobj(*av, x->d);
            return 0;
        }, "getvalueof", A_CANT, 0);
        // Accepts a value and ignores it, so the dictionary stays the same object with the same
        // content between the two dumps.
        class_addmethod(k, (method) + [](DictClient*, long, t_atom*) -> long { return 0; }, "setvalueof", A_CANT, 0);
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}

TEST_F(Clients, DumpOfADictionaryRegistersItOnceAndReusesTheName) {
    dict_client_class();
    load({{"obj-1", "vaultry v", "", {}}, {"obj-2", "vtest_dictclient", "", {}}});
    Lines first = ask("obj-1", "dump");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].rfind("d dictionary ", 0), 0u) << first[0];
    EXPECT_EQ(first[1], "dump done");
    // Identical output means the second dump used the name given by the first. Registering again
    // under a new name would change the line.
    EXPECT_EQ(ask("obj-1", "dump"), first);
    // "d dictionary " is 13 characters long, so what remains is the name the dictionary is
    // registered under.
    std::string name = first[0].substr(13);
    t_dictionary* d = dictobj_findregistered_retain(gensym(name.c_str()));
    ASSERT_NE(d, nullptr);
    t_atom_long k = 0;
    dictionary_getlong(d, gensym("k"), &k);
    EXPECT_EQ(k, 1);
    // Balances the retain made by the lookup above. The dictionary itself still belongs to the
    // client.
    dictobj_release(d);
}

} // namespace

// ---------------------------------------------------------------- plug-in devices

// A box that can be a parameter, as the host's controls are: a float with value access.
struct ParamDial {
    // Has to stay the first member, because the code treats the same pointer as a ParamDial, a
    // t_jbox and a t_object.
    t_jbox box;
    double value;
};
// Set once by param_dial_initclass and then used by the constructor, so the class must be
// initialised before a dial is made.
t_class* s_param_dial = nullptr;

// Builds a dial only from a box dictionary and returns null without one. The parameter part is
// initialised before the dictionary's parameter settings are applied to it, and jbox_ready comes
// last, when the box is complete.
void* param_dial_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    auto* x = d ? (ParamDial*)object_alloc(s_param_dial) : nullptr;
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    // The dial is its own box, so the box's object pointer leads back to the dial itself.
    x->box.object = (t_object*)x;
    object_parameter_init((t_object*)x, 0);
    object_parameter_dictionary_process((t_object*)x, (t_object*)d);
    jbox_ready(&x->box);
    return x;
}
void param_dial_free(ParamDial* x) {
    jbox_free(&x->box);
    object_parameter_free((t_object*)x);
}
t_kel_err param_dial_getvalueof(ParamDial* x, long* ac, t_atom** av) {
    char alloc = 0;
    // If no atom can be provided, the error is returned before anything is written through av.
    if (atom_alloc(ac, av, &alloc)) return -1;
    atom_setfloat(*av, x->value);
    return 0;
}
t_kel_err param_dial_setvalueof(ParamDial* x, long ac, t_atom* av) {
    // Only the first atom counts; an empty message leaves the value as it was.
    if (ac > 0) x->value = atom_getfloat(av);
    return 0;
}
void param_dial_initclass() {
    parameter_init();
    // The parameter layer is initialised on each call, but the class is built only once. The guard
    // keeps a repeated call from registering it again.
    if (s_param_dial) return;
    s_param_dial = class_new("vtest_paramdial", (method)param_dial_new, (method)param_dial_free, (long)sizeof(ParamDial),
                             nullptr, A_GIMME, 0);
    jbox_initclass(s_param_dial, 0);
    class_addmethod(s_param_dial, (method)param_dial_getvalueof, "getvalueof", A_CANT, 0);
    class_addmethod(s_param_dial, (method)param_dial_setvalueof, "setvalueof", A_CANT, 0);
    // The parameter support is added to the class before it is registered, so a dial can be made
    // only once both are in place.
    class_parameter_init(s_param_dial);
    class_register(gensym("box"), s_param_dial);
}

// Inside a Kel plug-in device an enabled parameter client (exposed by an autopattr) registers with its parameter's
// order as priority; outside one, in another host's device, or with parameter mode off,
// the priority stays the default.
TEST_F(Clients, AParameterInsideAKelPlugInDeviceTakesItsOrderAsPriority) {
    param_dial_initclass();
    struct Row {
        const char* device;   // null: no device
        int enable;
        const char* priority;
    } rows[] = {{"keltilde_plugdevice", 1, "priority panel::a 7"},
                {"keltilde_plugdevice", 0, "priority panel::a 0"},
                {"kfr_device", 1, "priority panel::a 0"},
                {nullptr, 1, "priority panel::a 0"}};
    // All four rows load the same dial with parameter_order 7. Only an enabled parameter in the
    // "keltilde_plugdevice" device yields priority 7; changing either condition leaves 0.
    for (const Row& r : rows) {
        // The scripting name "a" is what lets the autopattr expose the dial, and with the
        // subpatcher's name it becomes "panel::a". The enable flag is the only part that varies
        // between rows.
        std::string dial = "{\"box\":{\"kelclass\":\"vtest_paramdial\",\"id\":\"obj-1\",\"varname\":\"a\","
                           "\"patching_rect\":[10,10,40,40],\"parameter_enable\":" +
                           std::to_string(r.enable) +
                           ",\"saved_attribute_attributes\":{\"valueof\":{\"parameter_longname\":\"osc\","
                           "\"parameter_order\":7}}}}";
        std::string doc =
            "{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"vaultry v\",\"id\":\"obj-1\","
            "\"patching_rect\":[10,10,120,22]}},{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p panel\",\"id\":\"obj-2\","
            "\"patching_rect\":[10,40,120,22],\"patcher\":{\"boxes\":[" +
            dial +
            ",{\"box\":{\"kelclass\":\"newobj\",\"text\":\"autopattr\",\"id\":\"obj-2\","
            "\"patching_rect\":[10,60,120,22]}}]}}}]}}";
        // Stored in the fixture's own member, so that obj(), clients() and TearDown work on this
        // patcher as they do after load().
        p = jpatcher_load_text(doc.data(), doc.size(), "vaultry device test");
        ASSERT_NE(p, nullptr);
        ASSERT_NE(obj("obj-2/obj-1"), nullptr);
        // The patcher has to be inside its device before the load bang, since the vaultry
        // registers its clients, and with them their priorities, during the load.
        if (r.device) kelsupport::plug_into((t_object*)p, kelsupport::plugdevice_new(r.device), nullptr);
        jpatcher_loadbang(p);
        vtest::run_queue();
        EXPECT_EQ(clients("obj-1"), (Lines{"panel::a"})) << (r.device ? r.device : "none") << " enable " << r.enable;
        EXPECT_EQ(ask("obj-1", "getpriority panel::a"), (Lines{r.priority})) << (r.device ? r.device : "none") << " enable " << r.enable;
        TearDown();
    }
}
