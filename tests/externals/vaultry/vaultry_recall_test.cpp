// Recall: plain, interpolated in each mode, weighted mixes, "changemode", a nested
// vaultry that interpolates its own slots, and the order of priorities.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/externals/vaultry/vaultry_fixture.h"
#include "tests/support/post_capture.h"

namespace {

using vtest::B;
using Lines = objtest::Lines;

// Stands in for a named table of integers, which "table" interpolation reads.
struct Table {
    // The object header comes first because object_alloc's memory is used both as a Table and,
    // when bound to a symbol, as a plain t_object.
    t_object ob;
    std::vector<long>* values;
    // "gettabhandle" gives out the address of this field, so it must live in the object and not in
    // a local of the method.
    long* handle;
};
t_class* table_class() {
    // The function-local static registers the class on the first call; later calls return the same
    // pointer.
    static t_class* c = [] {
        t_class* k = class_new("tabledata", nullptr, nullptr, sizeof(Table), nullptr, 0);
        class_addmethod(k, (method) + [](Table* t, long*** h) { *h = &t->handle; }, "gettabhandle", A_CANT, 0);
        class_addmethod(k, (method) + [](Table* t, long* n) { *n = (long)t->values->size(); }, "getsize", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}
// Binds a table to its name for the lifetime of a scope. A test must keep it alive for as long as
// the vaultry may look the name up.
struct NamedTable {
    Table* t;
    t_symbol* name;
    NamedTable(const char* n, std::vector<long> v) : name(gensym(n)) {
        t = (Table*)object_alloc(table_class());
        // object_alloc runs no C++ constructor, so the vector is held by pointer and built with
        // new here; the destructor deletes it.
        t->values = new std::vector<long>(std::move(v));
        // Taken once the values are in place. Nothing resizes the vector afterwards, so the
        // pointer stays valid.
        t->handle = t->values->data();
        name->s_thing = (t_object*)t;
    }
    ~NamedTable() {
        // The name is unbound before anything is freed, so a lookup cannot reach a dead table.
        name->s_thing = nullptr;
        delete t->values;
        object_free(t);
    }
};

class Recall : public vtest::VaultryTest {
protected:
    void SetUp() override {
        load({{"obj-1", "vaultry v", "", {}}, {"obj-2", "pattr a", "", {}}, {"obj-3", "pattr b", "", {}}});
        watch("obj-1");
    }
    // Sets both clients before storing, since the slot records what they hold at that moment. The
    // values are message text, so a list such as "1 2 3" or symbols work too.
    void store(int n, const char* a, const char* b) {
        send("obj-2", a);
        send("obj-3", b);
        send("obj-1", ("store " + std::to_string(n)).c_str());
    }
    Lines ask(const char* text) {
        // Drains what earlier messages left in the watch, so the result holds just the reply to
        // this one.
        out("obj-1");
        send("obj-1", text);
        return out("obj-1");
    }
};

TEST_F(Recall, AFloatInterpolatesBetweenTheSlotsAroundItAndEchoes) {
    store(2, "0", "1");
    store(3, "8", "2");
    EXPECT_EQ(ask("2.25"), (Lines{"recall 2.25f"}));
    // The whole part picks slot 2 and the fraction 0.25 leads towards slot 3: 0 + 0.25 × 8 = 2 for
    // a, 1 + 0.25 × 1 = 1.25 for b.
    EXPECT_EQ(value("obj-2"), "2f");
    EXPECT_EQ(value("obj-3"), "1.25f");
    EXPECT_EQ(ask("getcurrent"), (Lines{"current 2 3 0.25f"}));
    EXPECT_EQ(ask("getedited"), (Lines{"edited 1"}));
    // A float with no fraction is a plain recall: one current slot, and the stored integer 8 comes
    // back without the "f" of a blended value.
    ask("3.");
    EXPECT_EQ(ask("getcurrent"), (Lines{"current 3"}));
    EXPECT_EQ(value("obj-2"), "8");
}

TEST_F(Recall, ANegativeFloatDoesNothingLikeANegativeSlot) {
    store(1, "5", "5");
    ask("1");
    // The negative float gives no echo while the negative integer does; neither moves the current
    // slot.
    EXPECT_EQ(ask("-1.5"), Lines{});
    EXPECT_EQ(ask("-2"), (Lines{"recall -2"}));
    EXPECT_EQ(ask("getcurrent"), (Lines{"current 1"}));
}

TEST_F(Recall, LinearBesideThreshAndTheExplicitForms) {
    store(1, "0", "100");
    store(4, "10", "400");
    send("obj-1", "interp b thresh 0.5");
    EXPECT_EQ(ask("recall 1 4 0.5"), (Lines{"recall 1 4 0.5f"}));
    EXPECT_EQ(value("obj-2"), "5f");
    EXPECT_EQ(value("obj-3"), "400") << "0.5 is not below the threshold 0.5";
    // The two modes part at the threshold itself: at 0.5 "thresh" has already gone to slot 4's
    // 400, "ithresh" still gives slot 1's 100.
    send("obj-1", "interp b ithresh 0.5");
    ask("recall 1 4 0.5");
    EXPECT_EQ(value("obj-3"), "100");
    ask("recall 1 4 1.");
    EXPECT_EQ(ask("getcurrent"), (Lines{"current 4"})) << "a fraction of 1 is a plain recall";
    EXPECT_EQ(ask("recall 1 -1 0.5"), Lines{}) << "no second slot, nothing and no echo";
}

TEST_F(Recall, ShorterRecordsAndSymbolsInAnInterpolation) {
    store(1, "1 2 3", "x y");
    store(2, "3 4", "z w");
    ask("1.5");
    // The result is as long as the shorter record: 1 + 0.5 × 2 = 2 and 2 + 0.5 × 2 = 3, and the
    // third item of slot 1 is dropped. Symbols cannot be mixed, so b takes slot 1's.
    EXPECT_EQ(value("obj-2"), "2f 3f");
    EXPECT_EQ(value("obj-3"), "x y");
}

TEST_F(Recall, PowAndExpWeighByThePowerOfTheFraction) {
    store(1, "0", "0");
    store(2, "100", "100");
    send("obj-1", "interp a pow 2");
    send("obj-1", "interp b exp");
    ask("1.5");
    // 0.5 squared is 0.25, and a quarter of the way from 0 to 100 is 25.
    EXPECT_EQ(value("obj-2"), "25f");
    EXPECT_EQ(value("obj-3"), "50f") << "exp's default argument is 1";
}

TEST_F(Recall, ATableClientWeighsByItsTable) {
    NamedTable ramp("vt_ramp", {0, 50, 100});
    NamedTable steep("vt_steep", {0, 200});
    NamedTable empty("vt_empty", {});
    store(1, "0", "0");
    store(2, "100", "100");
    send("obj-1", "interp a table vt_ramp");
    send("obj-1", "interp b table vt_steep");
    // The fraction is spread over the table's index range and the value read there is a
    // percentage. For 1.75, vt_ramp is read at 0.75 × 2 = 1.5, between 50 and 100, giving 75;
    // vt_steep at 0.75 gives 150, which is cut to 100.
    struct Row {
        const char* at;
        const char* a;
        const char* b;
    };
    // Single precision throughout: 0.2 × 50 + 50 is not quite 60 in it.
    for (Row r : {Row{"1.75", "75f", "100f"}, Row{"1.25", "25f", "50f"}, Row{"1.6", "60.00000381f", "100f"}}) {
        ask(r.at);
        EXPECT_EQ(value("obj-2"), r.a) << r.at;
        EXPECT_EQ(value("obj-3"), r.b) << r.at << ": the weight is limited to 1";
    }
    send("obj-1", "interp a table vt_empty");
    send("obj-1", "interp b table vt_missing");
    ask("1.5");
    EXPECT_EQ(value("obj-2"), "0") << "an empty table falls back to slot A";
    EXPECT_EQ(value("obj-3"), "0") << "a missing table falls back to slot A";
}

TEST_F(Recall, RecallmultiMixesByWeight) {
    store(1, "10", "1");
    store(2, "20", "2");
    store(3, "40", "3");
    // Whole numbers weigh the slots equally: (10 + 20) / 2 = 15, plus the small nudge the expected
    // text shows.
    EXPECT_EQ(ask("recallmulti 1 2"), Lines{}) << "no echo";
    EXPECT_EQ(value("obj-2"), "15.0001f");
    // The fraction of each argument is its weight: 0.5 for slot 1 and 0.25 for slot 3, which is
    // 2/3 × 10 + 1/3 × 40 = 20.
    ask("recallmulti 1.5 3.25");
    // Weights two thirds and one third, each step nudged away from zero.
    EXPECT_EQ(value("obj-2"), "20.0001006f");
    // Floats without a fraction weigh nothing, so the mix is 0 and not the mean of the slots.
    ask("recallmulti 2. 3.");
    EXPECT_EQ(value("obj-2"), "0f");
    EXPECT_EQ(ask("getcurrent"), (Lines{"current 3"})) << "a mix changes no current slot";
}

TEST_F(Recall, ChangemodeKeepsBackValuesTheClientAlreadyHas) {
    watch("obj-2");
    store(1, "1", "1");
    store(2, "2", "2");
    send("obj-1", "changemode 1");
    // Drops what the stores sent through obj-2, so the next check sees the recall alone.
    out("obj-2");
    ask("1");
    EXPECT_EQ(out("obj-2"), (Lines{"int 1"})) << "the first recall after setting it sends everything";
    ask("1");
    EXPECT_EQ(out("obj-2"), Lines{});
    ask("2");
    EXPECT_EQ(out("obj-2"), (Lines{"int 2"}));
    send("obj-1", "changemode 0");
    ask("2");
    EXPECT_EQ(out("obj-2"), (Lines{"int 2"}));
}

TEST_F(Recall, OneClientIsRecalledAloneByItsPath) {
    store(1, "1", "1");
    store(2, "2", "2");
    ask("2");
    EXPECT_EQ(ask("recall a 1"), (Lines{"recall a 1"}));
    EXPECT_EQ(value("obj-2"), "1");
    EXPECT_EQ(value("obj-3"), "2");
    EXPECT_EQ(ask("getcurrent"), (Lines{"current 2"}));
    EXPECT_EQ(ask("recall nobody 1"), Lines{});
}

TEST_F(Recall, AnInactiveClientIsLeftAlone) {
    store(1, "1", "1");
    store(2, "2", "2");
    send("obj-1", "active b 0");
    ask("1");
    EXPECT_EQ(value("obj-2"), "1");
    // b still holds the 2 from the second store; had it been recalled it would be 1.
    EXPECT_EQ(value("obj-3"), "2");
    EXPECT_EQ(ask("getactive b"), (Lines{"active b 0"}));
}

class Priorities : public vtest::VaultryTest {};

TEST_F(Priorities, LowerPrioritiesAreRecalledFirstAndEqualOnesInRegistrationOrder) {
    load({{"obj-1", "vaultry v", "", {}},
          {"obj-2", "pattr p2", "", {}},
          {"obj-3", "pattr pm1", "", {}},
          {"obj-4", "pattr p0", "", {}},
          {"obj-5", "pattr q0", "", {}}});
    objtest::Log log;
    std::vector<t_object*> caps;
    for (int i = 2; i <= 5; ++i) {
        // The capture's number is the box's number, so a line "3: int 0" in the log came from
        // obj-3, which is pm1.
        caps.push_back(objtest::capture_new(&log, i));
        outlet_add(outlet_nth(obj("obj-" + std::to_string(i)), 0), caps.back());
    }
    for (int i = 2; i <= 5; ++i) send("obj-" + std::to_string(i), "0");
    // The clients of equal priority keep the order in which they were registered.
    watch("obj-1");
    send("obj-1", "getclientlist");
    Lines registered = out("obj-1");
    auto at = [&](const char* n) { return std::find(registered.begin(), registered.end(), std::string("clientlist ") + n); };
    ASSERT_NE(at("p0"), registered.end());
    // Both names are found in the same list, so comparing positions gives the registration order,
    // which the test reads and does not assume.
    bool p0_first = at("p0") < at("q0");
    send("obj-1", "priority p2 2");
    send("obj-1", "priority pm1 -1");
    send("obj-1", "store 1");
    // Discards the zeros sent above, leaving the log to the recall.
    log.take();
    send("obj-1", "1");
    // pm1 at -1 comes first and p2 at 2 last; p0 and q0, whose priority is not set, fall between
    // them.
    Lines order = p0_first ? Lines{"3: int 0", "4: int 0", "5: int 0", "2: int 0"}
                           : Lines{"3: int 0", "5: int 0", "4: int 0", "2: int 0"};
    EXPECT_EQ(log.take(), order);
    // Sorting again keeps that order.
    send("obj-1", "1");
    EXPECT_EQ(log.take(), order);
    // The captures write to the local log, so they are freed before it goes out of scope.
    for (t_object* c : caps) object_free(c);
}

class Nested : public vtest::VaultryTest {};

TEST_F(Nested, ANestedVaultryReceivesItsTwoSlotsAndTheFraction) {
    load({{"obj-1", "vaultry outer", "", {}},
          {"obj-2", "p inner", "", {{"obj-1", "vaultry in", "", {}}, {"obj-2", "pattr c", "", {}}}}});
    watch("obj-1");
    send("obj-2/obj-2", "0");
    send("obj-2/obj-1", "store 3");
    send("obj-2/obj-2", "100");
    send("obj-2/obj-1", "store 5");
    // The outer vaultry stores its client's current slot, so the inner one is put on 3 before
    // outer slot 1 is stored, and on 5 before outer slot 2.
    send("obj-2/obj-1", "3");
    send("obj-1", "store 1");
    send("obj-2/obj-1", "5");
    send("obj-1", "store 2");
    send("obj-1", "getclientlist");
    EXPECT_EQ(out("obj-1"), (Lines{"clientlist inner::in", "clientlist done"})) << "the nearer vaultry keeps c";
    send("obj-1", "recall 1 2 0.5");
    t_object* in = obj("obj-2/obj-1");
    objtest::Log log;
    t_object* cap = objtest::capture_new(&log, 0);
    // Attached after the recall, so the log holds nothing but the reply to "getcurrent".
    outlet_add(outlet_nth(in, 0), cap);
    send_to(in, "getcurrent");
    // The slot numbers are passed on as a pair and not averaged to 4; the inner vaultry then
    // blends its own records, 0 and 100, to 50.
    EXPECT_EQ(log.take(), (Lines{"0: current 3 5 0.5f"}));
    EXPECT_EQ(value("obj-2/obj-2"), "50f");
    object_free(cap);
}

} // namespace
