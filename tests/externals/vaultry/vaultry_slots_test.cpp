// Slots of a vaultry with two pattr clients: storing, the free slot "storenext" picks,
// insert, remove, renumber, delete and clear around locks, names, copies and lists.
#include <gtest/gtest.h>

#include "tests/externals/vaultry/vaultry_fixture.h"
#include "tests/support/post_capture.h"

namespace {

using vtest::B;
using Lines = objtest::Lines;

// Fixture with one vaultry and two clients, a (obj-2) and b (obj-3). Only the vaultry's output is
// watched; client values are read with value().
class Slots : public vtest::VaultryTest {
protected:
    void SetUp() override {
        load({{"obj-1", "vaultry v", "", {}}, {"obj-2", "pattr a", "", {}}, {"obj-3", "pattr b", "", {}}});
        watch("obj-1");
    }
    // Gives the clients A and B and stores them into slot N.
    void store(int n, int a, int b) {
        // The clients come first: "store" records what they hold when it arrives. Afterwards N is
        // also the current slot, which several tests rely on.
        send("obj-2", std::to_string(a).c_str());
        send("obj-3", std::to_string(b).c_str());
        send("obj-1", ("store " + std::to_string(n)).c_str());
    }
    Lines ask(const char* text) {
        // Empties the watch first, so replies and echoes of earlier messages do not mix with this
        // one's.
        out("obj-1");
        send("obj-1", text);
        return out("obj-1");
    }
};

TEST_F(Slots, StoredValuesComeBackByPlainRecall) {
    store(1, 3, 4);
    store(2, 5, 6);
    // The clients hold 5 and 6 from the second store, so 3 and 4 can only come from slot 1.
    send("obj-1", "1");
    EXPECT_EQ(value("obj-2"), "3");
    EXPECT_EQ(value("obj-3"), "4");
    EXPECT_EQ(ask("getstoredvalue b 2"), (Lines{"b 6"}));
    EXPECT_EQ(ask("getcurrent"), (Lines{"current 1"}));
}

TEST_F(Slots, StorenextFillsTheFirstGapThenGoesPastTheEnd) {
    // Slot 3 is left free; the first "storenext" takes it, and with 1 to 4 used the second takes
    // 5.
    for (int n : {1, 2, 4}) store(n, n, n);
    send("obj-1", "storenext");
    EXPECT_EQ(ask("getslotlist"), (Lines{"slotlist 1 2 3 4"}));
    send("obj-1", "storenext");
    EXPECT_EQ(ask("getslotlist"), (Lines{"slotlist 1 2 3 4 5"}));
}

TEST_F(Slots, ALockedSlotRefusesStoreAndStoreagainButStorenextSkipsIt) {
    // Must exist before the refused messages, because their errors are counted below.
    keltest::PostCapture posts;
    store(1, 1, 1);
    send("obj-1", "lock 1 1");
    store(1, 9, 9);
    // The last slot stored is 1, so this aims at the locked slot as well and makes the second of
    // the two errors.
    send("obj-1", "storeagain");
    EXPECT_EQ(ask("getstoredvalue a 1"), (Lines{"a 1"}));
    EXPECT_EQ(posts.texts(POST_KIND_ERROR).size(), 2u);
    EXPECT_TRUE(posts.contains("cannot overwrite locked slot"));
    send("obj-1", "storenext");
    EXPECT_EQ(ask("getslotlist"), (Lines{"slotlist 1 2"}));
    EXPECT_EQ(ask("getlockedslots"), (Lines{"lockedslots 1"}));
}

TEST_F(Slots, InsertMovesSlotsNamesAndRecordsUpAndStoresIntoTheGap) {
    for (int n : {1, 2, 3}) store(n, n * 10, n);
    send("obj-1", "slotname 2 two");
    // Changes the live client without storing it, so 99 in slot 2 shows that "insert" records the
    // present values into the gap it opens.
    send("obj-2", "99");
    send("obj-1", "insert 2");
    EXPECT_EQ(ask("getslotlist"), (Lines{"slotlist 1 2 3 4"}));
    EXPECT_EQ(ask("getstoredvalue a 2"), (Lines{"a 99"}));
    EXPECT_EQ(ask("getstoredvalue a 3"), (Lines{"a 20"}));
    EXPECT_EQ(ask("getstoredvalue a 4"), (Lines{"a 30"}));
    // The name given to slot 2 travels with its record to slot 3.
    EXPECT_EQ(ask("getslotname 3"), (Lines{"slotname 3 two"}));
}

TEST_F(Slots, RemovingBelowTheCurrentSlotMovesItDownAndSaysSo) {
    // The last store leaves slot 5 current; removing slot 2 shifts it to 4, and slot 3's record
    // lands in 2.
    for (int n : {1, 2, 3, 4, 5}) store(n, n, n);
    int modified = 0;
    // Listener that counts the "modified" notifications of the object it is attached to. The class
    // is static and outlives the test, so the counter is reached through each instance and not
    // captured by the handler.
    struct Ear {
        t_object ob;
        int* count;
    };
    static t_class* ear = [] {
        t_class* c = class_new("vtest_ear", nullptr, nullptr, sizeof(Ear), nullptr, 0);
        class_addmethod(c, (method)+[](Ear* e, t_symbol*, t_symbol* msg, void*, void*) {
            if (msg == gensym("modified")) ++*e->count;
        }, "notify", A_CANT, 0);
        class_register(gensym("nobox"), c);
        return c;
    }();
    auto* e = (Ear*)object_alloc(ear);
    e->count = &modified;
    object_attach_byptr_register(e, obj("obj-1"), gensym("nobox"));
    send("obj-1", "remove 2");
    EXPECT_EQ(ask("getcurrent"), (Lines{"current 4"}));
    // A lower bound, so the test does not depend on how many notifications one removal sends.
    EXPECT_GE(modified, 1);
    EXPECT_EQ(ask("getslotlist"), (Lines{"slotlist 1 2 3 4"}));
    EXPECT_EQ(ask("getstoredvalue a 2"), (Lines{"a 3"}));
    // Detached before it is freed, so the vaultry cannot notify a dead listener; both happen while
    // the counter on the stack still exists.
    object_detach_byptr(e, obj("obj-1"));
    object_free(e);
}

TEST_F(Slots, RenumberClosesTheGapsInOrder) {
    store(1, 1, 1);
    store(3, 3, 3);
    store(7, 7, 7);
    // Slots 1, 3 and 7 become 1, 2 and 3. The current slot follows its record, from 7 to 3.
    send("obj-1", "renumber");
    EXPECT_EQ(ask("getslotlist"), (Lines{"slotlist 1 2 3"}));
    EXPECT_EQ(ask("getstoredvalue a 2"), (Lines{"a 3"}));
    EXPECT_EQ(ask("getstoredvalue a 3"), (Lines{"a 7"}));
    EXPECT_EQ(ask("getcurrent"), (Lines{"current 3"}));
}

TEST_F(Slots, ClearLeavesTheLockedSlotAndSaysEachDelete) {
    for (int n : {1, 2, 3}) store(n, n, n);
    send("obj-1", "lock 2 1");
    // Each slot really deleted is echoed; the locked slot 2 gives no line. Slot 3 was current, so
    // "getcurrent" then reports -1.
    EXPECT_EQ(ask("clear"), (Lines{"delete 1", "delete 3"}));
    EXPECT_EQ(ask("getslotlist"), (Lines{"slotlist 2"}));
    EXPECT_EQ(ask("getcurrent"), (Lines{"current -1"}));
    keltest::PostCapture posts;
    EXPECT_EQ(ask("delete 2"), Lines{});
    EXPECT_TRUE(posts.contains("cannot delete locked slot"));
    send("obj-1", "lock 2 0");
    EXPECT_EQ(ask("delete 2"), (Lines{"delete 2"}));
    // With no slot left the reply is still sent, as the bare word without numbers.
    EXPECT_EQ(ask("getslotlist"), (Lines{"slotlist"}));
}

TEST_F(Slots, NamesAreJoinedAndShownByTheStateOfTheirSlot) {
    store(1, 1, 1);
    store(4, 4, 4);
    // The arguments are joined into one name, with the float written to four decimals: 2.5 becomes
    // 2.5000.
    send("obj-1", "slotname 4 1 2.5 foo");
    send("obj-1", "slotname 1 gone");
    send("obj-1", "delete 1");
    // Slot 1 is empty by now yet accepts a name; the list shows it in parentheses, as it does the
    // "undefined" of unnamed empty slots.
    send("obj-1", "slotname 1 kept");
    EXPECT_EQ(ask("getslotnamelist"), (Lines{"slotname 0 (undefined)", "slotname 1 (kept)", "slotname 2 (undefined)",
                                              "slotname 3 (undefined)", "slotname 4 1 2.5000 foo", "slotname done"}));
    EXPECT_EQ(ask("getslotname 9"), (Lines{"slotname 9 <(unnamed)>"}));
    send("obj-1", "lock 4 1");
    keltest::PostCapture posts;
    send("obj-1", "slotname 4 other");
    EXPECT_TRUE(posts.contains("cannot set name of locked slot"));
    // With the argument 1 the list is limited to used slots, so slot 4 alone remains.
    EXPECT_EQ(ask("getslotnamelist 1"), (Lines{"slotname 4 1 2.5000 foo", "slotname done"}));
    // What follows the slot number is taken as the name, even a number.
    send("obj-1", "store 5 7");
    EXPECT_EQ(ask("getslotname 5"), (Lines{"slotname 5 7"}));
}

TEST_F(Slots, CopyToZeroTakesTheNextFreeSlotAndTheName) {
    for (int n : {1, 2, 3, 4}) store(n, n * 10, n);
    send("obj-1", "slotname 3 three");
    // Destination 0 asks for the next free slot: 1 to 4 are used, so the copy goes to 5.
    send("obj-1", "copy 3 0");
    EXPECT_EQ(ask("getslotlist"), (Lines{"slotlist 1 2 3 4 5"}));
    EXPECT_EQ(ask("getstoredvalue a 5"), (Lines{"a 30"}));
    EXPECT_EQ(ask("getslotname 5"), (Lines{"slotname 5 three"}));
    keltest::PostCapture posts;
    send("obj-1", "copy 8 1");
    EXPECT_TRUE(posts.contains("invalid source slot specified"));
    // The echo comes from making room: slot 2 is used, and its 20 is replaced by slot 1's 10.
    EXPECT_EQ(ask("copy 1 2"), (Lines{"delete 2"})) << "a used destination is deleted first";
    EXPECT_EQ(ask("getstoredvalue a 2"), (Lines{"a 10"}));
}

TEST_F(Slots, SetallAndSetstoredvalueWriteOneClientsRecords) {
    store(1, 1, 1);
    store(2, 2, 2);
    send("obj-1", "lock 2 1");
    // Writes to the stored records of a, passing over the locked slot 2, which keeps its 2.
    send("obj-1", "setall a 42");
    EXPECT_EQ(ask("getstoredvalue a 1"), (Lines{"a 42"}));
    EXPECT_EQ(ask("getstoredvalue a 2"), (Lines{"a 2"}));
    send("obj-1", "1");
    EXPECT_EQ(ask("getedited"), (Lines{"edited 0"}));
    // Changes the record but not the client: b still holds 1 while slot 1 now says 5, and that
    // difference is what "edited 1" reports.
    send("obj-1", "setstoredvalue b 1 5");
    EXPECT_EQ(ask("getstoredvalue b 1"), (Lines{"b 5"}));
    EXPECT_EQ(ask("getedited"), (Lines{"edited 1"})) << "the clients now differ from slot 1";
}

// A huge slot number costs nothing: the used slots are a map, not a table of that size.
TEST_F(Slots, AHugeSlotNumberIsStoredAndListedAtOnce) {
    store(2000000000, 1, 2);
    EXPECT_EQ(ask("getslotlist"), (Lines{"slotlist 2000000000"}));
    // The first free number is 1, far below the used slot, so the search starts from the bottom
    // and not after the highest slot.
    send("obj-1", "storenext");
    EXPECT_EQ(ask("getslotlist"), (Lines{"slotlist 1 2000000000"}));
}

TEST_F(Slots, OneClientIsStoredAloneByPath) {
    store(1, 1, 1);
    send("obj-2", "8");
    send("obj-3", "9");
    send("obj-1", "store b 1");
    // Client a holds 8 at this point, but its record keeps 1 because the path named b alone.
    EXPECT_EQ(ask("getstoredvalue a 1"), (Lines{"a 1"}));
    EXPECT_EQ(ask("getstoredvalue b 1"), (Lines{"b 9"}));
    keltest::PostCapture posts;
    send("obj-1", "store -3");
    EXPECT_TRUE(posts.contains("invalid slot number"));
}

// Copying from another vaultry takes the records of clients with the same path.
class TwoVaultries : public vtest::VaultryTest {};

TEST_F(TwoVaultries, CopyFromAnotherVaultryTakesItsRecordsAndSlotName) {
    // Each patcher has a pattr a beside its own vaultry, so the client has the same path in both,
    // which is how the records are matched.
    load({{"obj-1", "vaultry here", "", {}},
          {"obj-2", "pattr a", "", {}},
          {"obj-3", "p inner", "", {{"obj-1", "vaultry there", "", {}}, {"obj-2", "pattr a", "", {}}}}});
    watch("obj-1");
    send("obj-3/obj-2", "77");
    send("obj-3/obj-1", "store 4");
    send("obj-3/obj-1", "slotname 4 far");
    // Slot 4 of the inner vaultry goes to the next free slot here, which is 1 because nothing has
    // been stored yet. The local client a was not sent 77, so the value can come only from the
    // copy.
    send("obj-1", "copy inner::there 4 0");
    out("obj-1");
    send("obj-1", "getstoredvalue a 1");
    send("obj-1", "getslotname 1");
    EXPECT_EQ(out("obj-1"), (Lines{"a 77", "slotname 1 far"}));
    keltest::PostCapture posts;
    // Two separate failures: a names a pattr, which has no slots to copy, and slot 9 was not
    // stored in the inner vaultry.
    send("obj-1", "copy a 1 2");
    send("obj-1", "copy inner::there 9 2");
    EXPECT_TRUE(posts.contains("path does not refer to a vaultry"));
    EXPECT_TRUE(posts.contains("invalid source slot in remote object specified"));
}

} // namespace
