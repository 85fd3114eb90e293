// The hub of a patcher tree: lookup, host kinds, the load step with unique names and
// orphans, gathering, swapping and pruning, and the "parameters" a patcher saves.
#include "hub_fixture.h"

#include "data/hashtab.h"
#include "patcher/kel_controller.h"
#include "prefs/kel_prefs.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_hooks.h"
#include "kernel/kel_typedcalls.h"
#include "tests/support/atom_text.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

using namespace kparam;
using kelsupport::PlugDevice;

namespace {

// The table is registered under a symbol that belongs to the patcher. The result is null as long
// as the patcher has no hub.
t_hashtab* name_table(t_object* patcher) {
    return (t_hashtab*)object_findregistered(gensym("\"parameter\""), param_object_patcher_to_hashtab_name(patcher));
}

t_object* holder_of(t_object* patcher, const char* name) {
    // Stays null when the name is not in the table, so a test can compare it with nullptr
    // directly.
    t_object* v = nullptr;
    hashtab_lookup(name_table(patcher), gensym(name), &v);
    return v;
}

// Records the "rename" notifications a description sends, with their old names.
std::vector<std::string> g_renames;
t_class* s_renames = nullptr;
t_kel_err renames_notify(t_object*, t_symbol*, t_symbol* msg, void*, void* data) {
    // The notification's data is the old name; the new one is read from the description.
    if (msg == gensym("rename")) g_renames.push_back(((t_symbol*)data)->s_name);
    return 0;
}
t_object* rename_listener() {
    if (!s_renames) {
        // The class is made once and has notify as its one method, which is all it needs to be
        // attached to a description. The caller frees each listener.
        s_renames = class_new("kparam_renames", (method)nullptr, nullptr, (long)sizeof(t_object), nullptr, 0);
        class_addmethod(s_renames, (method)renames_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), s_renames);
    }
    return (t_object*)object_alloc(s_renames);
}

// Returns the "parameters" part of a saved patcher as one line of text, each entry written as
// key=atoms;. It is empty when the patcher saves no parameters.
std::string save_text(t_jpatcher* p) {
    t_dictionary* d = dictionary_new();
    jpatcher_appendtodictionary(p, d);
    t_object* inner = nullptr;
    dictionary_getdictionary(d, gensym("patcher"), &inner);
    t_object* params = nullptr;
    std::string out;
    std::vector<std::string> entries;
    if (inner && dictionary_getdictionary((t_dictionary*)inner, gensym("parameters"), &params) == 0 && params) {
        long n = 0;
        t_symbol** keys = nullptr;
        dictionary_getkeys((t_dictionary*)params, &n, &keys);
        for (long i = 0; i < n; i++) {
            long ac = 0;
            t_atom* av = nullptr;
            dictionary_getatoms((t_dictionary*)params, keys[i], &ac, &av);
            entries.push_back(std::string(keys[i]->s_name) + "=" + keltest::show_atoms(ac, av) + ";");
        }
        if (keys) dictionary_freekeys((t_dictionary*)params, n, keys);
    }
    // Sorting makes the text independent of the order in which the dictionary hands out its keys.
    std::sort(entries.begin(), entries.end());
    for (const std::string& e : entries) out += e;
    // inner and params are parts of d, so d is freed only after they have been read, and they are
    // not freed on their own.
    object_free(d);
    return out;
}

} // namespace

TEST(HubLookup, MadeOnDemandOnceWithItsTables) {
    init();
    std::string doc = document({});
    t_jpatcher* p = jpatcher_load_text(doc.data(), doc.size(), "hub");
    ASSERT_NE(p, nullptr);
    // With 0 the lookup finds an existing hub or nothing, and with 1 it makes one if needed. The
    // name table comes into being along with the hub, and every later way of asking gives the same
    // hub.
    EXPECT_EQ(parameter_get_hub_for_patcher((t_object*)p, 0), nullptr);
    EXPECT_EQ(name_table((t_object*)p), nullptr);
    t_object* hub = parameter_get_hub_for_patcher((t_object*)p, 1);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(object_classname(hub), gensym("param_hub"));
    EXPECT_NE(name_table((t_object*)p), nullptr);
    EXPECT_NE(param_object_patcher_to_hashtab_name((t_object*)p)->s_thing, nullptr);   // the reverse table
    EXPECT_EQ(parameter_get_hub_for_patcher((t_object*)p, 1), hub);
    EXPECT_EQ(object_parameter_get_hub((t_object*)p), hub);
    EXPECT_EQ((t_object*)object_method(p, gensym("gethub")), hub);
    EXPECT_EQ(param_object_patcher_to_hashtab_name(nullptr), gensym(""));
    object_free(p);
}

TEST(HubLookup, HostKindsByTheDevicesClass) {
    init();
    struct Case {
        // The class name of the plugged-in device decides the kind of host: two classes count as
        // Rovi, one as keltilde, and with no device both answers are 0.
        const char* device;
        long rovi, keltilde;
    } cases[] = {{nullptr, 0, 0}, {"roviowner", 1, 0}, {"kfr_device", 1, 0}, {"keltilde_plugdevice", 0, 1}};
    for (const Case& c : cases) {
        PlugDevice* dev = c.device ? kelsupport::plugdevice_new(c.device) : nullptr;
        HubPatcher hp({named("a")}, true, dev);
        EXPECT_EQ(object_parameter_is_in_Rovi(hp.box(1)), c.rovi) << (c.device ? c.device : "none");
        EXPECT_EQ(object_parameter_is_in_keltilde(hp.box(1)), c.keltilde) << (c.device ? c.device : "none");
        // The device is found as well as classified: the description reaches the same object that
        // was plugged in, or null.
        EXPECT_EQ(param_object_get_plugdevice(hp.desc(1)), (t_object*)dev);
    }
    // Another class is no host of either kind.
    HubPatcher other({named("a")}, true, (PlugDevice*)object_new(gensym("nobox"), gensym("kparam_listener")));
    EXPECT_EQ(object_parameter_is_in_Rovi(other.box(1)), 0);
    EXPECT_EQ(object_parameter_is_in_keltilde(other.box(1)), 0);
}

TEST(HubLookup, ADeviceAttachedLaterIsNotSeenThroughTheCache) {
    HubPatcher hp({named("a")});
    // This first lookup matters: it is what stores "no device" in the cache that the later lookup
    // through the description answers from.
    EXPECT_EQ(param_object_get_plugdevice(hp.desc(1)), nullptr);
    PlugDevice* dev = kelsupport::plugdevice_new("roviowner");
    kelsupport::plug_into((t_object*)hp.p, dev, nullptr);
    EXPECT_EQ(param_object_get_plugdevice(hp.desc(1)), nullptr);   // cached: none
    EXPECT_EQ(object_parameter_is_in_Rovi(hp.box(1)), 1);          // the uncached test sees it
}

TEST(Loading, SameLongNamesBecomeUniqueAndTheRenamedNotify) {
    // Loaded without the load bang, since names are made unique in that step and the listeners
    // must be attached before it.
    HubPatcher hp({named("osc"), named("osc"), named("osc")}, false);
    g_renames.clear();
    std::vector<t_object*> listeners;
    for (int i = 1; i <= 3; i++) {
        listeners.push_back(rename_listener());
        object_attach_byptr_register(listeners.back(), hp.desc(i), gensym("nobox"));
    }
    jpatcher_loadbang(hp.p);
    std::vector<std::string> names;
    for (int i = 1; i <= 3; i++) names.push_back(hp.desc(i)->longname->s_name);
    EXPECT_EQ(names, (std::vector<std::string>{"osc", "osc[1]", "osc[2]"}));
    // Two renames for three boxes: the first keeps "osc" and sends nothing, and the other two each
    // report "osc" as their old name.
    EXPECT_EQ(g_renames, (std::vector<std::string>{"osc", "osc"}));
    // Each final name must lead to its own box's description, so the table was updated along with
    // the names.
    for (int i = 1; i <= 3; i++) EXPECT_EQ(holder_of((t_object*)hp.p, names[(size_t)i - 1].c_str()), (t_object*)hp.desc(i));
    for (t_object* l : listeners) object_free(l);
}

TEST(Loading, BinarySearchOverTheTakenSuffixes) {
    // base, base[1] .. base[4] taken: the next is base[5]. The search assumes a run from 1:
    // with a gap at base[2] it probes base[3], then takes base[4].
    std::vector<std::string> boxes = {named("w"), named("w[1]"), named("w[2]"), named("w[3]"), named("w[4]"), named("w")};
    HubPatcher hp(boxes);
    EXPECT_STREQ(hp.desc(6)->longname->s_name, "w[5]");
    // v[2] is free here as well, so the suffix found is unique but not necessarily the lowest one
    // available.
    HubPatcher gap({named("v"), named("v[1]"), named("v[3]"), named("v")});
    EXPECT_STREQ(gap.desc(4)->longname->s_name, "v[4]");
}

TEST(Loading, AnEmptyLongNameTakesTheScriptingName) {
    HubPatcher hp({"\"parameter_enable\":1,\"varname\":\"cutoff\""});
    // Both names start empty in this box, and both are filled from the scripting name "cutoff".
    EXPECT_STREQ(hp.desc(1)->longname->s_name, "cutoff");
    EXPECT_STREQ(hp.desc(1)->shortname->s_name, "cutoff");
}

TEST(Loading, InitialValueAtLoadAndASavedValueWinsOverIt) {
    HubPatcher hp({named("a", "\"parameter_initial_enable\":1,\"parameter_initial\":[40.0]")});
    EXPECT_EQ(object_attr_getfloat(hp.box(1), gensym("valueof")), 40.0);
    // The box goes; a box made again at its place takes the kept value (55), not the initial one.
    hp.advance(5);
    object_attr_setfloat(hp.box(1), gensym("valueof"), 55.0);
    EXPECT_EQ(object_attr_getfloat(hp.box(1), gensym("valueof")), 55.0);
    // The box is saved before it is deleted; this dictionary is what the new box is made from.
    t_dictionary* saved = dictionary_new();
    jbox_appendtodictionary((t_jbox*)hp.box(1), saved);
    jpatcher_deleteobj(hp.p, (t_jbox*)hp.box(1));
    t_atom a, rv;
    atom_setobj(&a, saved);
    jpatcher_newobject(hp.p, nullptr, 1, &a, &rv);
    object_free(saved);
    // A box added later also needs the load step to settle its name and value, so the load bang is
    // sent again.
    jpatcher_loadbang(hp.p);
    ASSERT_NE(hp.desc(1), nullptr);
    hp.advance(2);   // the second value at one logical time waits for the speed limit
    EXPECT_EQ(object_attr_getfloat(hp.box(1), gensym("valueof")), 55.0);
}

TEST(Orphans, DeleteThenUndoTakesTheOrphansSettingsAReplaceKeepsItsOwn) {
    // Runs once as a plain delete and remake and once inside a "replace" transaction. The state
    // the orphan is left in decides whether the new description takes over its settings.
    for (const char* transaction : {"", "replace"}) {
        HubPatcher hp({named("osc")});
        t_object* v = (t_object*)object_attr_get(hp.box(1), gensym("valueof"));
        set(v, "parameter_mmax", "500.");   // a setting made after loading
        t_dictionary* saved = dictionary_new();
        jbox_appendtodictionary((t_jbox*)hp.box(1), saved);
        // The settings the new box is made with are the class's own.
        t_object* inner = nullptr;
        // The saved form may wrap the box's keys in "box" or hold them directly, and the edits
        // below cover both.
        dictionary_getdictionary(saved, gensym("box"), &inner);
        // The saved settings include the maximum of 500. They are cut down to the long name, so
        // that a 500 seen later can have come only from the orphan.
        dictionary_deleteentry((t_dictionary*)(inner ? inner : (t_object*)saved), gensym("saved_attribute_attributes"));
        dictionary_appenddictionary((t_dictionary*)(inner ? inner : (t_object*)saved), gensym("saved_attribute_attributes"),
                                    (t_object*)dictionary_fromjson("{\"valueof\":{\"parameter_longname\":\"osc\"}}"));
        t_object* controller = jpatcher_get_controller(hp.p);
        if (*transaction) {
            ASSERT_NE(controller, nullptr);
            // The transaction is named by its localized text. The plain key is the starting value
            // and is used if the lookup leaves it alone.
            const char* text = transaction;
            localize_lookupstring(gensym("transactions"), gensym(transaction), &text);
            jpatchercontroller_begintransaction(controller, text);
        }
        // Kept before the delete, since the description can no longer be reached through its box
        // afterwards.
        t_param_object* old = hp.desc(1);
        jpatcher_deleteobj(hp.p, (t_jbox*)hp.box(1));
        // Orphans are marked 2 after a plain delete and 3 within a replace.
        EXPECT_EQ(old->bogus, *transaction ? 3 : 2) << transaction;
        EXPECT_EQ(holder_of((t_object*)hp.p, "osc"), (t_object*)old);   // the orphan keeps the name
        t_atom a, rv;
        atom_setobj(&a, saved);
        jpatcher_newobject(hp.p, nullptr, 1, &a, &rv);
        if (*transaction) jpatchercontroller_endtransaction(controller);
        object_free(saved);
        jpatcher_loadbang(hp.p);
        t_param_object* now = hp.desc(1);
        ASSERT_NE(now, nullptr);
        EXPECT_STREQ(now->longname->s_name, "osc") << transaction;
        EXPECT_EQ(holder_of((t_object*)hp.p, "osc"), (t_object*)now);
        // Plain delete: the new box takes the orphan's 500. Replace: it keeps its own maximum, the
        // default 127.
        EXPECT_EQ(now->mmax, *transaction ? 127.0 : 500.0) << transaction;
        // The name is listed once, so the orphan has left the hub's list.
        EXPECT_EQ(names_of(hp.hub()), std::vector<std::string>{"osc"});
    }
}

TEST(Orphans, PruningFreesOnceAndLeavesAnotherDescriptionsName) {
    HubPatcher hp({named("a"), named("b")});
    t_param_object* a = hp.desc(1);
    jpatcher_deleteobj(hp.p, (t_jbox*)hp.box(1));
    EXPECT_EQ(a->bogus, 2);
    EXPECT_EQ(holder_of((t_object*)hp.p, "a"), (t_object*)a);
    // Gathering builds the new list and swapping puts it in force. After the pair the orphan is
    // gone, its name is free, and a must not be dereferenced any more.
    param_hub_gather(hp.hub(), 0);
    param_hub_swap_data(hp.hub());
    EXPECT_EQ(holder_of((t_object*)hp.p, "a"), nullptr);
    EXPECT_EQ(names_of(hp.hub()), std::vector<std::string>{"b"});
    // Renaming b to a: the old registration goes, only a maps to it, and a second gathering frees nothing more.
    set((t_object*)object_attr_get(hp.box(2), gensym("valueof")), "parameter_longname", "a");
    EXPECT_EQ(holder_of((t_object*)hp.p, "a"), (t_object*)hp.desc(2));
    EXPECT_EQ(holder_of((t_object*)hp.p, "b"), nullptr);
    param_hub_gather(hp.hub(), 0);
    // A second round after the rename: the list holds b's description under its new name, and the
    // orphan freed before must not be freed again.
    param_hub_swap_data(hp.hub());
    EXPECT_EQ(names_of(hp.hub()), std::vector<std::string>{"a"});
}

// Stages a takeover by hand. old is marked as an orphan, a second description d is made for the
// same box, and the table entry "osc" is pointed at d. Unregistering old must then leave the entry
// alone, because it maps to someone else.
TEST(Orphans, FreeingATakenOverOrphanLeavesTheNewHoldersName) {
    HubPatcher hp({named("osc")});
    t_param_object* old = hp.desc(1);
    old->bogus = 2;   // as orphaned, still registered under "osc"
    t_param_object* d = (t_param_object*)param_object_new(hp.box(1));
    // The orphan's own free must not remove the entry that now maps "osc" to d.
    t_hashtab* table = name_table((t_object*)hp.p);
    // The key is removed without freeing the description behind it, as old is still in use below.
    hashtab_chuckkey(table, gensym("osc"));
    hashtab_store(table, gensym("osc"), (t_object*)d);
    param_object_unregister_name(old);
    EXPECT_EQ(holder_of((t_object*)hp.p, "osc"), (t_object*)d);
    // The original state is put back before d is freed, so that the box and its patcher are torn
    // down with old registered as it was after loading.
    old->bogus = 0;
    hashtab_chuckkey(table, gensym("osc"));
    hashtab_store(table, gensym("osc"), (t_object*)old);
    object_free(d);
}

TEST(Gathering, OrderThenByteOrderOfLongNamesAndSlotsForTheUnindexed) {
    HubPatcher hp({named("beta"), named("alpha"), named("Alpha"), named("late", "\"parameter_order\":1"),
                   named("stored", "\"parameter_invisible\":1")});
    param_hub_gather(hp.hub(), 0);
    param_hub_swap_data(hp.hub());
    // The first four have order 0 and sort by bytes, where "A" comes before "a"; "late" has order
    // 1 and follows them all, despite its place in the alphabet.
    EXPECT_EQ(names_of(hp.hub()), (std::vector<std::string>{"Alpha", "alpha", "beta", "stored", "late"}));
    t_atom_long count = 0;
    param_hub_get_param_count(hp.hub(), &count);
    // Five parameters are listed but four are counted, since "stored" is not open to automation.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(hp.desc(5)->index, -1);   // stored only: no automation index, but a slot
    // Index and slot are numbered separately. "stored" takes slot 3 as the fourth in the list,
    // while "late" behind it gets index 3, because the index skips "stored".
    EXPECT_EQ(hp.desc(5)->hub_slot, 3);
    EXPECT_EQ(hp.desc(4)->index, 3);
    EXPECT_EQ(hp.desc(3)->index, 0);
}

TEST(Gathering, PupdateInsideADeviceWaitsForSwap) {
    init();
    PlugDevice* dev = kelsupport::plugdevice_new("kfr_device");
    kelsupport::PlugInterface* iface = kelsupport::pluginterface_new(8, 0);
    // The device and its interface are plugged in before the load bang, so the hub is inside a
    // device from its first load step on.
    HubPatcher hp({named("a"), named("b")}, true, dev, iface);
    object_method(hp.hub(), gensym("gather"), (void*)0);   // as the device does once loaded
    object_method(hp.hub(), gensym("swap"));
    t_atom_long count = 0;
    param_hub_get_param_count(hp.hub(), &count);
    EXPECT_EQ(count, 2);
    set((t_object*)object_attr_get(hp.box(2), gensym("valueof")), "parameter_invisible", "2");
    // Hiding b and announcing the change prepares a new set but leaves the one in force alone, so
    // the device keeps seeing two parameters until it asks for the swap.
    object_notify(hp.p, gensym("pupdate"), nullptr);
    param_hub_get_param_count(hp.hub(), &count);
    EXPECT_EQ(count, 2);   // the old set until the device swaps
    object_method(hp.hub(), gensym("swap"));
    param_hub_get_param_count(hp.hub(), &count);
    EXPECT_EQ(count, 1);
}

TEST(SavedForms, ParametersSavedAndNamesKeptOnReload) {
    std::string text;
    {
        HubPatcher hp({named("osc"), named("osc"), named("osc")});
        t_dictionary* d = dictionary_new();
        jpatcher_appendtodictionary(hp.p, d);
        t_object* inner = nullptr;
        dictionary_getdictionary(d, gensym("patcher"), &inner);
        EXPECT_EQ(save_text(hp.p), "obj-1=osc osc 0;obj-2=osc[1] osc[1] 0;obj-3=osc[2] osc[2] 0;");
        t_handle h = nullptr;
        dictionary_serializeblob(d, &h);
        // A handle points to a pointer to the text. The text is copied into the string here,
        // because the handle is freed on the next line.
        text = *h;
        sysmem_freehandle(h);
        object_free(d);
    }
    // The names come back from "parameters" even where the boxes' own settings say osc.
    t_jpatcher* again = jpatcher_load_text(text.data(), text.size(), "again");
    ASSERT_NE(again, nullptr);
    jpatcher_loadbang(again);
    std::vector<std::string> names;
    for (const char* id : {"obj-1", "obj-2", "obj-3"})
        names.push_back(((t_param_object*)object_parameter_getparameter((t_object*)jpatcher_getboxfromid(again, gensym(id))))
                            ->longname->s_name);
    EXPECT_EQ(names, (std::vector<std::string>{"osc", "osc[1]", "osc[2]"}));
    object_free(again);
}

// An abstraction's saved names hold "#1" for its first argument: made with "lead", the
// parameter is "lead-osc"; made with no arguments the placeholder stays.
TEST(SavedForms, AnAbstractionsSavedNamesTakeItsArguments) {
    std::string text;
    {
        HubPatcher hp({named("osc")});
        t_dictionary* d = dictionary_new();
        jpatcher_appendtodictionary(hp.p, d);
        t_handle h = nullptr;
        dictionary_serializeblob(d, &h);
        text = *h;
        sysmem_freehandle(h);
        object_free(d);
    }
    // The search starts at the "parameters" section, so the boxes' own settings are left alone if
    // they come earlier in the text.
    size_t at = text.find("\"parameters\"");
    ASSERT_NE(at, std::string::npos) << text;
    // The 5 is the length of osc with its two quotes. The loop ends because the replacement has
    // "#1-" between the opening quote and osc, so it no longer matches the search.
    for (size_t q; (q = text.find("\"osc\"", at)) != std::string::npos;) text.replace(q, 5, "\"#1-osc\"");
    struct Row {
        std::vector<const char*> args;
        const char* name;
    } rows[] = {{{"lead"}, "lead-osc"}, {{"7"}, "7-osc"}, {{}, "#1-osc"}};
    for (const Row& r : rows) {
        // Parsed anew for each row, since each pass frees its document after loading.
        t_dictionary* doc = dictionary_fromjson(text.c_str());
        ASSERT_NE(doc, nullptr) << text;
        std::vector<t_atom> args(r.args.size());
        for (size_t i = 0; i < r.args.size(); ++i) {
            // "7" is passed as an integer atom, to show that number arguments are written into
            // names as well.
            if (std::isdigit((unsigned char)r.args[i][0])) atom_setlong(&args[i], std::atol(r.args[i]));
            else atom_setsym(&args[i], gensym(r.args[i]));
        }
        // As a patcher keeps them: the instance's serial first ("#0"), then "#1" ….
        long pc = 0;
        t_atom* pv = nullptr;
        // argpad allocates the extended argument list, which is freed once the patcher has loaded.
        // Without arguments count and pointer stay 0 and null, and "#1" has nothing to be replaced
        // with.
        if (!args.empty()) argpad((long)args.size(), args.data(), &pc, &pv);
        t_jpatcher* p = jpatcher_load_fromdictionary("abstr.kelpat", 0, doc, pc, pv);
        if (pv) sysmem_freeptr(pv);
        object_free(doc);
        ASSERT_NE(p, nullptr);
        jpatcher_loadbang(p);
        auto* desc = (t_param_object*)object_parameter_getparameter((t_object*)jpatcher_getboxfromid(p, gensym("obj-1")));
        ASSERT_NE(desc, nullptr);
        EXPECT_STREQ(desc->longname->s_name, r.name);
        object_free(p);
    }
}

TEST(SavedForms, ValuesDictionaryAndItsJsonRoundTrip) {
    HubPatcher hp({named("a", "\"parameter_mmax\":10.0"), named("b", "\"parameter_mmax\":10.0")});
    // Both values lie within the maximum of 10 set above, as does the 9 used later, so clipping
    // plays no part in the comparisons.
    object_attr_setfloat(hp.box(1), gensym("valueof"), 3.0);
    object_attr_setfloat(hp.box(2), gensym("valueof"), 7.0);
    t_dictionary* values = dictionary_new();
    ASSERT_EQ(object_method(hp.hub(), gensym("saveparamstodictionary"), values), nullptr);
    double a = 0, b = 0;
    dictionary_getfloat(values, gensym("a"), &a);
    dictionary_getfloat(values, gensym("b"), &b);
    EXPECT_EQ(a, 3.0);
    EXPECT_EQ(b, 7.0);
    t_handle json = nullptr;
    ASSERT_EQ(param_hub_saveparamstojson(hp.hub(), &json), 0);
    std::string text(*json);
    sysmem_freehandle(json);
    // Both boxes are moved away from the saved values first; otherwise a restore that did nothing
    // would pass.
    object_attr_setfloat(hp.box(1), gensym("valueof"), 9.0);
    object_attr_setfloat(hp.box(2), gensym("valueof"), 9.0);
    ASSERT_EQ(param_hub_restoreparamsfromjson(hp.hub(), text.c_str()), 0);
    EXPECT_EQ(object_attr_getfloat(hp.box(1), gensym("valueof")), 3.0);
    EXPECT_EQ(object_attr_getfloat(hp.box(2), gensym("valueof")), 7.0);
    object_attr_setfloat(hp.box(1), gensym("valueof"), 1.0);
    // values was filled before any of these changes, so it still holds 3 for a.
    ASSERT_EQ(param_hub_restoreparamsfromdictionary(hp.hub(), values), 0);
    EXPECT_EQ(object_attr_getfloat(hp.box(1), gensym("valueof")), 3.0);
    // The snapshot wrapper: "getvaluedictionary" / "setvaluedictionary".
    t_dictionary* wrap = dictionary_new();
    // The wrapper puts the values under a key of its own, "parameter_values". It is taken while b
    // is 7, so setting it brings b back from 2 to 7.
    object_method(hp.hub(), gensym("getvaluedictionary"), wrap);
    EXPECT_TRUE(dictionary_entryisdictionary(wrap, gensym("parameter_values")));
    object_attr_setfloat(hp.box(2), gensym("valueof"), 2.0);
    object_method(hp.hub(), gensym("setvaluedictionary"), wrap);
    EXPECT_EQ(object_attr_getfloat(hp.box(2), gensym("valueof")), 7.0);
    object_free(wrap);
    object_free(values);
}

namespace {

// The parameter tests' bundle, bound to this program's kernel (its drawing is never called here).
bool load_kelparamtest() {
    static bool loaded = false;
    if (loaded) return true;
    // Falls back to the current directory when the variable is not set.
    const char* dir = std::getenv("KEL_TEST_BINARY_DIR");
    std::string so = std::string(dir ? dir : ".") + "/externals/kelparamtest.klo/kelparamtest.so";
    // Lazy binding leaves functions unresolved until they are first called. The drawing functions
    // the bundle refers to can therefore be absent from this program, where immediate binding
    // would refuse to load it.
    void* h = dlopen(so.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (!h) return false;
    auto entry = (void (*)(void*))dlsym(h, "ext_main");
    if (!entry) return false;
    entry(nullptr);
    // Set only after ext_main has run. A later call then returns early and does not register the
    // class twice, while a failed attempt can be tried again.
    return loaded = true;
}

// All boxes get the same long name, so that loading has to make the names unique, and a maximum of
// 1, which the clipping check relies on.
std::string kpt_box(int id) {
    return "{\"box\":{\"kelclass\":\"kelparamtest\",\"id\":\"obj-" + std::to_string(id) +
           "\",\"patching_rect\":[10,10,20,80],\"parameter_enable\":1,"
           "\"saved_attribute_attributes\":{\"valueof\":{\"parameter_longname\":\"osc\",\"parameter_mmax\":1.0}}}}";
}

} // namespace

TEST(SavedForms, ThreeTestBoxesNamedOscSavedByThePatcherAndReloaded) {
    init();
    // Skipping ends the test here, so nothing below runs without the class.
    if (!load_kelparamtest()) GTEST_SKIP() << "the kelparamtest bundle is not built: " << dlerror();
    std::string doc = document({kpt_box(1), kpt_box(2), kpt_box(3)});
    t_jpatcher* p = jpatcher_load_text(doc.data(), doc.size(), "kpt");
    ASSERT_NE(p, nullptr);
    jpatcher_loadbang(p);
    EXPECT_EQ(save_text(p), "obj-1=osc osc 0;obj-2=osc[1] osc[1] 0;obj-3=osc[2] osc[2] 0;");
    t_dictionary* d = dictionary_new();
    jpatcher_appendtodictionary(p, d);
    t_handle h = nullptr;
    dictionary_serializeblob(d, &h);
    std::string text = *h;
    sysmem_freehandle(h);
    object_free(d);
    // The first patcher is gone before the second loads, so the names seen afterwards can come
    // only from the saved text.
    object_free(p);
    t_jpatcher* again = jpatcher_load_text(text.data(), text.size(), "kpt again");
    ASSERT_NE(again, nullptr);
    jpatcher_loadbang(again);
    EXPECT_EQ(save_text(again), "obj-1=osc osc 0;obj-2=osc[1] osc[1] 0;obj-3=osc[2] osc[2] 0;");
    // The box takes "float" through its parameter, clipped to the range its settings give (0 to 1).
    t_object* x = (t_object*)jpatcher_getboxfromid(again, gensym("obj-2"));
    // 3 lies above the maximum of 1, so the parameter stores 1.
    object_method_float(x, gensym("float"), 3.0f, nullptr);
    EXPECT_EQ(get(object_parameter_getparameter(x), "parameter_automation_value"), "1f");
    object_free(again);
}

// ---- shut-down ----

// The kernel's shut-down frees the hubs still alive, their name tables and orphans, and the
// code tables; the patchers and their boxes outlive it, and a new start-up works again.
namespace {
// Shut-down is tested here and not list order, so the names are sorted before they are compared.
std::vector<std::string> sorted_names(t_object* hub) {
    std::vector<std::string> n = names_of(hub);
    std::sort(n.begin(), n.end());
    return n;
}
} // namespace

TEST(ShutDown, FreesTheHubsAndTablesAndAStartUpAfterwardsWorks) {
    init();
    // On the heap because it must outlive the first shut-down and still be deleted at a chosen
    // point, before the second.
    auto* hp = new HubPatcher({named("osc"), named("osc"), named("gain")});
    ASSERT_NE(hp->hub(), nullptr);
    // Fetched while the hub exists. The symbol stays valid afterwards, so the test can look for
    // what is still registered under it.
    t_symbol* table_name = param_object_patcher_to_hashtab_name((t_object*)hp->p);
    const t_symbol* parameter_ns = gensym("\"parameter\"");
    ASSERT_NE(object_findregistered((t_symbol*)parameter_ns, table_name), nullptr);
    EXPECT_EQ(sorted_names(hp->hub()), (std::vector<std::string>{"gain", "osc", "osc[1]"}));
    // The third box goes: its description stays behind as an orphan in the name table.
    object_free(hp->box(3));
    ASSERT_EQ(hp->box(3), nullptr);
    // Shows that the code tables are filled before the shut-down, so the empty answers further
    // down mean something.
    EXPECT_EQ(object_parameter_type2symbol(4), gensym("parameter_longname"));

    // The whole kernel shut-down, without the projects' step that this program never started.
    auto project_shutdown = kel_hooks()->project_shutdown;
    // The hook is set to null for the call and put back straight afterwards, so that later code
    // finds it unchanged.
    kel_hooks()->project_shutdown = nullptr;
    obex_shutdown();
    kel_hooks()->project_shutdown = project_shutdown;

    // Asked without making one: the hub is gone, though its patcher is still alive.
    EXPECT_EQ(hp->hub(), nullptr);
    EXPECT_EQ(object_parameter_get_hub(hp->box(1)), nullptr);
    EXPECT_EQ(object_findregistered((t_symbol*)parameter_ns, table_name), nullptr);
    EXPECT_EQ(table_name->s_thing, nullptr) << "the reverse table goes with the name table";
    // With the tables gone, an unknown code gives the empty symbol and an unknown name gives -1.
    EXPECT_EQ(object_parameter_type2symbol(4), gensym(""));
    EXPECT_EQ(object_parameter_symbol2type(gensym("parameter_longname")), -1);
    // The boxes keep their descriptions and stay usable.
    ASSERT_NE(hp->desc(1), nullptr);
    EXPECT_EQ(hp->desc(1)->longname, gensym("osc"));

    // Start-up fills the code tables again, and a patcher loaded after it must get its hub and
    // unique names as usual.
    parameter_init();
    EXPECT_EQ(object_parameter_type2symbol(4), gensym("parameter_longname"));
    EXPECT_EQ(object_parameter_symbol2type(gensym("parameter_order")), 3);
    HubPatcher again({named("osc"), named("osc")});
    ASSERT_NE(again.hub(), nullptr);
    EXPECT_EQ(sorted_names(again.hub()), (std::vector<std::string>{"osc", "osc[1]"}));
    // The old patcher takes a new hub, and goes with its boxes cleanly.
    EXPECT_NE(parameter_get_hub_for_patcher((t_object*)hp->p, 1), nullptr);
    delete hp;
    // A second shut-down with nothing left over is harmless, and start-up comes back.
    kel_hooks()->project_shutdown = nullptr;
    obex_shutdown();
    kel_hooks()->project_shutdown = project_shutdown;
    // This patcher is still alive, so its hub was freed by the shut-down and not by the patcher's
    // own destructor.
    EXPECT_EQ(again.hub(), nullptr);
    // Start-up has to run once more before the test ends: "again" is destroyed after this point,
    // and later tests in the same program rely on the tables.
    parameter_init();
    EXPECT_EQ(object_parameter_type2symbol(3), gensym("parameter_order"));
}
