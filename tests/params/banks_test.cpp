// Parameter banks of a partner-host device's hub: banks built from mapping indexes, made,
// inserted, edited and deleted with their renumbering, places that name no automatable
// parameter, the dictionary form both ways and in the saved patcher, the device told of
// changes, and a hub of no such device without banks.
#include "hub_fixture.h"

#include "data/dictionary.h"
#include "sched/kel_qelem.h"

#include <gtest/gtest.h>

using namespace kparam;
using kelsupport::PlugDevice;

namespace {

// Mapping indexes count from 1 and run on across banks of eight: index n falls in bank (n - 1) / 8
// at place (n - 1) % 8. Index 9 is therefore the first place of bank 1.
std::string mapped(const char* name, int index) {
    return named(name, "\"parameter_mapping_index\":" + std::to_string(index));
}

// A bank as "name: place place ..." with its eight places.
std::string bank(t_object* hub, t_atom_long index) {
    // The array is left unset, yet the loop below reads all eight atoms as symbols. This works
    // only if the hub writes every place it was asked for, with "-" for an empty one, even for a
    // hub without banks.
    t_atom places[8];
    object_method(hub, gensym("getbankparamnames"), (void*)(intptr_t)index, (void*)(intptr_t)8, places);
    auto* name = (t_symbol*)object_method(hub, gensym("getbankname"), (void*)(intptr_t)index);
    // A null name prints as "?", so a missing symbol cannot pass for a bank whose name is merely
    // empty.
    std::string s = std::string(name ? name->s_name : "?") + ":";
    for (const t_atom& a : places) s += std::string(" ") + atom_getsym(&a)->s_name;
    return s;
}

t_atom_long count(t_object* hub) { return (t_atom_long)(intptr_t)object_method(hub, gensym("getbankcount")); }

// Returns the hub's result: 0 when the bank was made, -1 when it was refused. With no places given
// the count is 0, and the data pointer may then be null.
long newbank(t_object* hub, t_atom_long index, const char* name, std::vector<const char*> places = {}) {
    std::vector<t_atom> a(places.size());
    for (size_t i = 0; i < places.size(); ++i) atom_setsym(&a[i], gensym(places[i]));
    return (long)(intptr_t)object_method(hub, gensym("newbank"), nullptr, (void*)(intptr_t)index, gensym(name),
                                         (void*)(intptr_t)a.size(), a.data());
}

long deletebank(t_object* hub, t_atom_long index) {
    return (long)(intptr_t)object_method(hub, gensym("deletebank"), nullptr, (void*)(intptr_t)index);
}

// Each test gets its own device. Handing it to HubPatcher as the last argument is what gives the
// hub banks at all; the test at the end of the file leaves it out.
struct BanksOfADevice : ::testing::Test {
    PlugDevice* dev = nullptr;
    void SetUp() override {
        init();
        dev = kelsupport::plugdevice_new("roviowner");
    }
};

// Index 12 gives (12 - 1) / 8 = 1 and (12 - 1) % 8 = 3, so "c" sits in the fourth place of bank 1.
// "d" has no mapping index and shows up in no bank.
TEST_F(BanksOfADevice, MappingIndexesFillTheBanksByEights) {
    HubPatcher hp({mapped("a", 1), mapped("b", 2), mapped("c", 12), named("d")}, true, dev);
    EXPECT_EQ(count(hp.hub()), 2);
    EXPECT_EQ(bank(hp.hub(), 0), ": a b - - - - - -");
    EXPECT_EQ(bank(hp.hub(), 1), ": - - - c - - - -");
    // A negative index reads bank 0; indexes in the hub for the places.
    EXPECT_EQ(bank(hp.hub(), -3), bank(hp.hub(), 0));
    // Ten entries are asked for although a bank has eight places. The surplus ones must also come
    // back as -1, which idx[9] checks, so a caller with a larger array reads no leftover values.
    int32_t idx[10];
    object_method(hp.hub(), gensym("getbankparameters"), (void*)(intptr_t)1, (void*)(intptr_t)10, idx);
    EXPECT_EQ(idx[3], (int32_t)param_hub_get_param_index(hp.hub(), gensym("c")));
    EXPECT_GE(idx[3], 0);
    EXPECT_EQ(idx[0], -1);
    EXPECT_EQ(idx[9], -1);
}

// Even with nothing mapped, a device's hub counts one bank, not zero. Bank 0 can thus be read at
// any time.
TEST_F(BanksOfADevice, WithoutMappedParametersThereIsOneEmptyBank) {
    HubPatcher hp({named("a")}, true, dev);
    EXPECT_EQ(count(hp.hub()), 1);
    EXPECT_EQ(bank(hp.hub(), 0), ": - - - - - - - -");
}

TEST_F(BanksOfADevice, NewBanksFillGapsReplacePlaceholdersAndInsert) {
    HubPatcher hp({mapped("a", 1), mapped("b", 9)}, true, dev);
    ASSERT_EQ(count(hp.hub()), 2);
    // Only banks 0 and 1 exist here. Making bank 5 also creates placeholders at 2, 3 and 4, so the
    // count goes from 2 to 6.
    EXPECT_EQ(newbank(hp.hub(), 5, "five", {"a"}), 0);
    EXPECT_EQ(count(hp.hub()), 6);
    EXPECT_EQ(bank(hp.hub(), 5), "five: a - - - - - - -");
    EXPECT_EQ(bank(hp.hub(), 3), ": - - - - - - - -");
    // Bank 3 is still a placeholder, so the new bank takes its position and nothing moves: the
    // count stays at 6.
    EXPECT_EQ(newbank(hp.hub(), 3, "three"), 0);
    EXPECT_EQ(count(hp.hub()), 6);
    EXPECT_EQ(bank(hp.hub(), 3), "three: - - - - - - - -");
    // Bank 1 came from a mapping index and is no placeholder, so this call inserts. Old bank 1
    // moves to 2 and "five" moves from 5 to 6, making seven.
    EXPECT_EQ(newbank(hp.hub(), 1, "new one", {"-", "b"}), 0);
    EXPECT_EQ(count(hp.hub()), 7);
    EXPECT_EQ(bank(hp.hub(), 1), "new one: - b - - - - - -");
    EXPECT_EQ(bank(hp.hub(), 2), ": b - - - - - - -");   // the old bank 1
    EXPECT_EQ(bank(hp.hub(), 6), "five: a - - - - - - -");
}

TEST_F(BanksOfADevice, DeletingRenumbersAndBankZeroStays) {
    HubPatcher hp({mapped("a", 1)}, true, dev);
    // gensym runs inside newbank, before the temporary string dies at the end of the statement, so
    // passing its c_str is sound.
    for (t_atom_long i = 1; i <= 3; ++i) newbank(hp.hub(), i, ("b" + std::to_string(i)).c_str());
    Capture posts;
    EXPECT_EQ(deletebank(hp.hub(), 1), 0);
    EXPECT_EQ(count(hp.hub()), 3);
    // Banks behind the deleted one move down by one: "b2" goes from 2 to 1 and "b3" from 3 to 2.
    // An index kept from before a delete may therefore name another bank.
    EXPECT_EQ(bank(hp.hub(), 1), "b2: - - - - - - - -");
    EXPECT_EQ(bank(hp.hub(), 2), "b3: - - - - - - - -");
    // Bank 0, an index past the end and a negative index are each refused with -1, and the count
    // stays at 3.
    EXPECT_EQ(deletebank(hp.hub(), 0), -1);
    EXPECT_EQ(deletebank(hp.hub(), 9), -1);
    EXPECT_EQ(deletebank(hp.hub(), -1), -1);
    EXPECT_EQ(count(hp.hub()), 3);
    EXPECT_EQ(bank(hp.hub(), 0), ": a - - - - - - -");
    EXPECT_TRUE(posts.has("cannot delete Best of Bank"));
    EXPECT_TRUE(posts.has("cannot delete missing bank 9"));
}

TEST_F(BanksOfADevice, PlacesMustNameAutomatableParameters) {
    HubPatcher hp({mapped("a", 1), named("blob", "\"parameter_type\":3")}, true, dev);
    ASSERT_EQ(hp.desc(2)->type, PARAM_TYPE_BLOB);
    Capture posts;
    // A place that cannot be used does not fail the call. The bank is made and 0 returned, the
    // place stays "-", and the reason is only posted. Code that needs to know must read the places
    // back.
    EXPECT_EQ(newbank(hp.hub(), 1, "x", {"a", "blob", "zz", ""}), 0);
    EXPECT_EQ(bank(hp.hub(), 1), "x: a - - - - - - -");
    EXPECT_TRUE(posts.has("parameter 'blob' cannot be automated (nor in a bank)"));
    EXPECT_TRUE(posts.has("parameter 'zz' not found"));
    // Editing: pairs of place and name; a name "-" empties the bank's name.
    t_atom pairs[4];
    // Places count from 0, so 7 is the last one and 9 lies outside the bank. The second pair is
    // skipped while the first still applies, and the edit returns 0.
    atom_setlong(pairs, 7);
    atom_setsym(pairs + 1, gensym("a"));
    atom_setlong(pairs + 2, 9);
    atom_setsym(pairs + 3, gensym("a"));
    // The count passed is the number of atoms, 4, not the number of pairs.
    EXPECT_EQ((long)(intptr_t)object_method(hp.hub(), gensym("editbank"), nullptr, (void*)(intptr_t)1, gensym("-"),
                                            (void*)(intptr_t)4, pairs),
              0);
    EXPECT_EQ(bank(hp.hub(), 1), ": a - - - - - - a");
    EXPECT_EQ((long)(intptr_t)object_method(hp.hub(), gensym("editbank"), nullptr, (void*)(intptr_t)4, gensym("q"),
                                            (void*)(intptr_t)0, nullptr),
              -1);
    EXPECT_TRUE(posts.has("cannot edit missing bank 4"));
}

TEST_F(BanksOfADevice, TheDictionaryFormComesBackAndIsSavedWithTheParameters) {
    HubPatcher hp({mapped("a", 1), mapped("b", 2)}, true, dev);
    newbank(hp.hub(), 3, "three", {"b", "a"});
    long ac = 0;
    t_atom* av = nullptr;
    // The call allocates the atom array, and the atom holds a dictionary object. Both belong to
    // the caller, so the test releases each of them further down.
    ASSERT_EQ(object_attr_getvalueof(hp.hub(), gensym("parameterbanks_state"), &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    auto* d = (t_dictionary*)atom_getobj(av);
    // One entry per bank: bank 0 from the mapping, placeholders 1 and 2, and "three" at 3.
    EXPECT_EQ(dictionary_getentrycount(d), 4);
    // Read back into a second device's hub: placeholders come back as ordinary empty banks.
    HubPatcher other({mapped("a", 1), mapped("b", 2)}, true, kelsupport::plugdevice_new("roviowner"));
    ASSERT_EQ(object_attr_setvalueof(other.hub(), gensym("parameterbanks_state"), 1, av), 0);
    EXPECT_EQ(count(other.hub()), 4);
    for (t_atom_long i = 0; i < 4; ++i) EXPECT_EQ(bank(other.hub(), i), bank(hp.hub(), i)) << i;
    object_free(d);
    sysmem_freeptr(av);
    // In the patcher's saved parameters.
    t_dictionary* saved = dictionary_new();
    object_method(hp.hub(), gensym("appendtodictionary"), saved);
    t_object* params = nullptr;
    t_object* banks = nullptr;
    ASSERT_EQ(dictionary_getdictionary(saved, gensym("parameters"), &params), 0);
    ASSERT_EQ(dictionary_getdictionary((t_dictionary*)params, gensym("parameterbanks"), &banks), 0);
    t_object* three = nullptr;
    // Each bank is stored under its index written as text. The nested dictionaries belong to the
    // saved one, so the single free at the end covers them all.
    ASSERT_EQ(dictionary_getdictionary((t_dictionary*)banks, gensym("3"), &three), 0);
    t_symbol* name = nullptr;
    dictionary_getsym((t_dictionary*)three, gensym("name"), &name);
    EXPECT_EQ(name, gensym("three"));
    object_free(saved);
}

// One pass runs as many queued entries as the throttle lets through.
void drain() {
    for (int i = 0; i < 100; ++i) sched_dequeue();
}

TEST_F(BanksOfADevice, TheDeviceHearsOfChangesOnTheMainThread) {
    HubPatcher hp({mapped("a", 1)}, true, dev);
    // Asking for the count and then draining lets notices left from setting up go out first, so
    // they cannot be mistaken for the one under test.
    count(hp.hub());
    drain();
    // Counts over everything the device has heard so far. Only the difference from an earlier
    // count means anything.
    auto heard = [&] {
        auto all = kelsupport::plugdevice_heard(dev);
        return std::count(all.begin(), all.end(), "bankschanged");
    };
    long before = heard();
    newbank(hp.hub(), 1, "one");
    // newbank merely queues the notice. The device must not hear it inside the call, only once the
    // queue runs.
    EXPECT_EQ(heard(), before);   // deferred
    drain();
    EXPECT_EQ(heard(), before + 1);
}

TEST(BanksWithoutADevice, AHubOfNoPartnerDeviceHasNoBanks) {
    init();
    HubPatcher hp({mapped("a", 1)}, true);
    // No device was passed, so even the mapped parameter makes no bank: the count is 0 rather than
    // the 1 of an unmapped device hub, and newbank is refused.
    EXPECT_EQ(count(hp.hub()), 0);
    EXPECT_EQ(newbank(hp.hub(), 0, "x"), -1);
    EXPECT_EQ(bank(hp.hub(), 0), ": - - - - - - - -");
    t_dictionary* saved = dictionary_new();
    object_method(hp.hub(), gensym("appendtodictionary"), saved);
    t_object* params = nullptr;
    // The saved form may lack a "parameters" entry altogether. If it has one, it must hold no
    // banks.
    if (dictionary_getdictionary(saved, gensym("parameters"), &params) == 0 && params) {
        EXPECT_FALSE(dictionary_hasentry((t_dictionary*)params, gensym("parameterbanks")));
    }
    object_free(saved);
}

} // namespace
