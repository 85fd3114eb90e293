// The banks window without a display: opened by the hub's "showbankswindow" for a partner
// device only, one window per hub, its title and columns, the cells of each bank, the place
// menus, edits that come back to the hub as whole banks (a place's "--" empties it), the
// new-bank command, bank 0 kept, and the window forgotten when its patcher goes.
#include "hub_fixture.h"

#include "ui/widgets/dataview/kel_dataview.h"

#include <gtest/gtest.h>

using namespace kparam;

namespace {

std::string mapped(const char* name, int index) {
    return named(name, "\"parameter_mapping_index\":" + std::to_string(index));
}

// Runs a fixed number of passes without checking that the queue is empty. The window's updates are
// queued, so tests call this before reading the table again.
void drain() {
    for (int i = 0; i < 100; ++i) sched_dequeue();
}

struct BanksWindow : ::testing::Test {
    kelsupport::PlugDevice* dev = nullptr;
    std::unique_ptr<HubPatcher> hp;
    void SetUp() override {
        init();
        dev = kelsupport::plugdevice_new("roviowner");
        // Bank 0 gets "cut" and "res" in its first two places. Index 10 puts "env" in bank 1 at
        // place (10 - 1) % 8 = 1, the second. "wave" is a blob, unmapped, and serves as the
        // parameter a bank must refuse.
        hp = std::make_unique<HubPatcher>(
            std::vector<std::string>{mapped("cut", 1), mapped("res", 2), mapped("env", 10),
                                     named("wave", "\"parameter_type\":3")},
            true, dev);
        object_method(hp->p, gensym("setname"), gensym("synth one"));
    }
    void TearDown() override {
        // The order matters: window() reads the pointer through the hub, so the window has to go
        // while the patcher still exists. The last drain runs whatever the two frees left queued.
        if (t_object* w = window()) object_free(w);
        hp.reset();
        drain();
    }
    // Read from the hub on every call and never kept, so a test sees at once when the hub has
    // dropped its window.
    t_object* window() const { return hp->h()->bankswindow; }
    t_object* table() const {
        t_object* t = nullptr;
        if (window()) object_method(window(), gensym("getviewer"), &t);
        return t;
    }
    // Needs an open window, since table() is null without one. Tests call open() first.
    t_jdataview* dv() const { return (t_jdataview*)object_attr_getobj(table(), gensym("dv")); }
    // Row pointers are fetched anew for each use, because an edit or a new bank may change the
    // table's rows.
    std::vector<void*> rows() const {
        return table_rows(dv());
    }
    std::string text(const char* col, void* row) const {
        // Starts out empty, so a cell that writes no text reads as an empty string and not as
        // stray bytes.
        char buf[256] = "";
        jdataview_getcelltext(dv(), gensym(col), row, buf, sizeof buf);
        return buf;
    }
    // Every row's cells "name|p1 p2 ... p8".
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (void* r : rows()) {
            std::string s = text("bankname", r) + "|";
            // Column names count places from 1 while the hub counts from 0: "param8" is place 7.
            for (int i = 1; i <= 8; ++i) s += (i > 1 ? " " : "") + text(("param" + std::to_string(i)).c_str(), r);
            out.push_back(s);
        }
        return out;
    }
    void open() {
        object_method(hp->hub(), gensym("showbankswindow"));
        ASSERT_TRUE(window());
        ASSERT_TRUE(table());
    }
    // Sets the cell as a user's edit would, then drains so that hub and table have caught up
    // before the next check.
    void set(const char* col, void* row, t_symbol* s) {
        t_atom a;
        atom_setsym(&a, s);
        jdataview_setcellvalue(dv(), gensym(col), row, 1, &a);
        drain();
    }
};

TEST_F(BanksWindow, ShowsEveryBankWithItsPlacesAndOneWindowPerHub) {
    open();
    EXPECT_STREQ(object_attr_getsym(hp->p, gensym("name"))->s_name, "synth one");
    t_object* patcher = nullptr;
    // "#P" of the table is the patcher it lies in, that is the window's own patcher and not the
    // one whose banks are shown.
    object_obex_lookup(table(), gensym("#P"), &patcher);
    ASSERT_TRUE(patcher);
    EXPECT_STREQ(jpatcher_get_title((t_jpatcher*)patcher)->s_name, "Parameter Banks in synth one");
    EXPECT_EQ(object_attr_getlong(patcher, gensym("locked")), 1);
    // Neither bank has a name, so the name column shows "Bank" and the position counted from 1.
    EXPECT_EQ(shown(), (std::vector<std::string>{"Bank 1|cut res - - - - - -", "Bank 2|- env - - - - - -"}));
    // Name and eight places, in order.
    ASSERT_EQ(jdataview_getnumcolumns(dv()), 9);
    EXPECT_EQ(jcolumn_getname(jdataview_getnthcolumn(dv(), 0)), gensym("bankname"));
    EXPECT_EQ(jcolumn_getlabel(jdataview_getnthcolumn(dv(), 8)), gensym("8"));
    EXPECT_EQ(jcolumn_getname(jdataview_getnthcolumn(dv(), 8)), gensym("param8"));
    // A second request brings the same window forward.
    t_object* first = window();
    object_method(hp->hub(), gensym("showbankswindow"));
    EXPECT_EQ(window(), first);
}

TEST_F(BanksWindow, CellKindsValuesAndMenus) {
    open();
    void* b0 = rows().at(0);
    // Starts at -1, so the 0 expected below proves that the flags were written.
    long flags = -1;
    EXPECT_EQ(jdataview_getcellcomponent(dv(), gensym("bankname"), b0, &flags, nullptr), 2);
    EXPECT_EQ(jdataview_getcellcomponent(dv(), gensym("param3"), b0, &flags, nullptr), 5);
    EXPECT_EQ(flags, 0);
    t_atom v[4];
    long n = 4;
    jdataview_getcellvalue(dv(), gensym("param2"), b0, &n, v);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(atom_getsym(v), gensym("res"));
    // The length goes in as room in the array and comes back as the number of atoms, so it must be
    // set to 4 again after the first call left it at 1.
    n = 4;
    jdataview_getcellvalue(dv(), gensym("bankname"), b0, &n, v);
    // The value is the bank's stored name, not the "Bank 1" that the cell displays in its place.
    EXPECT_EQ(atom_getsym(v), gensym(""));
    // The place menu: "--" and every parameter's long name in the hub's order.
    long count = 0;
    t_atom* items = nullptr;
    char* enabled = nullptr;
    long current = -1;
    // The item and enabled arrays are allocated by the call and are the caller's to free.
    jdataview_getcellmenu(dv(), gensym("param1"), b0, &count, &items, &enabled, &current);
    std::vector<std::string> menu;
    for (long i = 0; i < count; ++i) menu.push_back(atom_getsym(items + i)->s_name);
    sysmem_freeptr(items);
    sysmem_freeptr(enabled);
    // The parameters were made as cut, res, env, wave, but the menu follows the hub's order. It
    // also offers "wave", so choosing a parameter that no bank accepts is possible and the hub has
    // to refuse it.
    EXPECT_EQ(menu, (std::vector<std::string>{"--", "cut", "env", "res", "wave"}));
    EXPECT_EQ(jdataview_getcelleditable(dv(), gensym("param1"), b0), 1);
}

TEST_F(BanksWindow, EditsComeBackToTheHubAsWholeBanks) {
    open();
    set("bankname", rows().at(1), gensym("filters"));
    set("param8", rows().at(1), gensym("cut"));
    set("param1", rows().at(0), gensym("--"));
    // Three single-cell edits, and all other cells keep their contents: "res" remains in its place
    // after "--" cleared the one before it.
    EXPECT_EQ(shown(), (std::vector<std::string>{"Bank 1|- res - - - - - -", "filters|- env - - - - - cut"}));
    auto* name = (t_symbol*)object_method(hp->hub(), gensym("getbankname"), (void*)1);
    EXPECT_STREQ(name->s_name, "filters");
    // A place naming a blob is refused by the hub's check and stays empty.
    Capture cap;
    set("param3", rows().at(0), gensym("wave"));
    EXPECT_TRUE(cap.has("parameter 'wave' cannot be automated (nor in a bank)"));
    EXPECT_EQ(text("param3", rows().at(0)), "-");
}

TEST_F(BanksWindow, PlaceholdersAreGreyAndNewBanksGoFirstWithoutASelection) {
    open();
    // Making bank 4 when only 0 and 1 exist adds placeholders 2 and 3, hence five rows. Row 2 is a
    // placeholder and is drawn grey; row 4 is the bank just made.
    object_method(hp->hub(), gensym("newbank"), nullptr, (void*)4, gensym("four"), (void*)0, nullptr);
    drain();
    ASSERT_EQ(rows().size(), 5u);
    t_jrgba c{};
    jdataview_getcelltextcolor(dv(), gensym("bankname"), rows()[2], &c);
    EXPECT_DOUBLE_EQ(c.red, 0.5);
    jdataview_getcelltextcolor(dv(), gensym("bankname"), rows()[4], &c);
    EXPECT_DOUBLE_EQ(c.red, 1.0);
    EXPECT_EQ(object_commandenabled(window(), gensym("addbank")), 1);
    t_atom rv;
    // With no row selected the command inserts at the front. The old first bank moves to position
    // 1 and, being unnamed, now reads "Bank 2"; 5 + 1 gives six rows.
    object_handlecommand(window(), gensym("addbank"), 0, nullptr, &rv);
    drain();
    EXPECT_EQ(shown().front(), "Bank 1|- - - - - - - -");
    EXPECT_EQ(shown().at(1), "Bank 2|cut res - - - - - -");
    EXPECT_EQ(shown().size(), 6u);
}

TEST_F(BanksWindow, BankZeroIsNeverDeleted) {
    open();
    Capture cap;
    EXPECT_EQ((long)(intptr_t)object_method(hp->hub(), gensym("deletebank"), nullptr, (void*)0), -1);
    EXPECT_TRUE(cap.has("cannot delete Best of Bank"));
    EXPECT_EQ((long)(intptr_t)object_method(hp->hub(), gensym("deletebank"), nullptr, (void*)7), -1);
    EXPECT_TRUE(cap.has("cannot delete missing bank 7"));
    // Lets any queued table update run first, so the two rows reflect the hub after both refusals.
    drain();
    EXPECT_EQ(shown().size(), 2u);
}

TEST_F(BanksWindow, ClosingItsPatcherForgetsTheWindow) {
    open();
    t_object* patcher = nullptr;
    object_obex_lookup(table(), gensym("#P"), &patcher);
    ASSERT_TRUE(patcher);
    // Frees the window's patcher directly instead of the window object. The hub must clear its
    // pointer on this path too, or TearDown would free a window that is already gone.
    object_free(patcher);
    EXPECT_EQ(window(), nullptr);
    // A new one can be opened afterwards.
    open();
    EXPECT_EQ(shown().size(), 2u);
}

// Uses no fixture, because the fixture always makes a device. The request must simply leave the
// hub's window pointer null.
TEST(BanksWindowWithoutADevice, NothingOpens) {
    init();
    HubPatcher hp({mapped("a", 1)}, true);
    object_method(hp.hub(), gensym("showbankswindow"));
    EXPECT_EQ(hp.h()->bankswindow, nullptr);
}

} // namespace
