// The File Preferences window without a screen: its patcher's attribute text, its rows
// following the slot count, the cells of read-only and writable slots, and its commands,
// with a recording slot provider and on the application's own slots.
#include "tests/ui/view/view_fixture.h"

#include "ui/windows/kel_filepreferences.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/dataview/kel_dataview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the window object by messages and compares what its table shows with what a slot provider
// answered or was told. The fixture makes the provider, sets it as the window's owner, shows the
// window and keeps its data view for the tests to read. The provider answers from s_count and the
// slot number and logs changes in s_heard, both file-wide, so SetUp resets them. OwnSlots then
// takes the owner away, so that the same commands act on the application's slots. M casts through
// void (*)(void) so that functions of differing signatures convert without a mismatched-cast
// warning.
#define M(fn) ((method)(void (*)(void))(fn))

struct Provider {
    t_object ob;
};
t_class* s_provider = nullptr;
// The size the provider reports. A change reaches the table once the window asks again, as in
// filepreferences_updatepaths.
long s_count = 6;
// Holds the changing calls in order. The queries are not logged, so a test can compare the whole
// list.
std::vector<std::string> s_heard;

void* p_getprefsize(Provider*) { return (void*)(intptr_t)s_count; }
// Slot 1 alone is read-only; the cell, edit and enabler tests rest on that.
void* p_isreadonly(Provider*, long slot) { return (void*)(intptr_t)(slot == 1); }
// The text is made from the slot number, so a cell reading "/p/3" proves that slot 3 was asked
// for.
void* p_getpath(Provider*, long slot) { return gensym(("/p/" + std::to_string(slot)).c_str()); }
void* p_getname(Provider*, long slot) { return gensym(("n" + std::to_string(slot)).c_str()); }
void* p_getflags(Provider*, long) { return (void*)0; }
// Leaves s_count alone: after two removals the provider still reports six slots, and a following
// add asks for slot 7.
void* p_removeslot(Provider*, long slot) {
    s_heard.push_back("removeslot " + std::to_string(slot));
    return nullptr;
}
// Missing symbols are logged as "null", so "addslot 7 null 1 null 0" means slot 7 with no path,
// flags 1, no label and not read-only. The new slot becomes the count, which lets the window find
// a row to add.
void* p_addslot(Provider*, long slot, t_symbol* path, long flags, t_symbol* label, long ro) {
    s_heard.push_back("addslot " + std::to_string(slot) + " " + (path ? path->s_name : "null") + " " + std::to_string(flags) +
                      " " + (label ? label->s_name : "null") + " " + std::to_string(ro));
    s_count = slot;
    return nullptr;
}
void* p_setpath(Provider*, long slot, t_symbol* s) {
    s_heard.push_back("setpath " + std::to_string(slot) + " " + s->s_name);
    return nullptr;
}

class FilePreferences : public ::testing::Test {
protected:
    void SetUp() override {
        viewtest::view_env();
        filepreferences_initclass();
        // The class is registered once per process and shared by the later tests; only the object
        // is new for each.
        if (!s_provider) {
            s_provider = class_new("kltest_fpprovider", nullptr, nullptr, sizeof(Provider), nullptr, 0);
            struct { method m; const char* n; } ms[] = {
                {M(p_getprefsize), "pathslot_getprefsize"}, {M(p_isreadonly), "pathslot_isreadonly"},
                {M(p_getpath), "pathslot_getpath"},         {M(p_getname), "pathslot_getname"},
                {M(p_getflags), "pathslot_getflags"},       {M(p_removeslot), "pathslot_removeslot"},
                {M(p_addslot), "pathslot_addslot"},         {M(p_setpath), "pathslot_setpath"}};
            for (auto& m : ms) class_addmethod(s_provider, m.m, m.n, A_CANT, 0);
            class_register(gensym("nobox"), s_provider);
        }
        s_count = 6;
        s_heard.clear();
        provider = (t_object*)object_alloc(s_provider);
        fp = (t_object*)object_new_typed(gensym("nobox"), gensym("filepreferences"), 0, nullptr);
        ASSERT_TRUE(fp);
        // The owner must be in place before the window is shown, so that its first rows come from
        // the provider.
        object_attr_setobj(fp, gensym("owner"), provider);
        filepreferences_doshow(fp);
        t_object* viewer = filepreferences_parts(fp, &patcher);
        ASSERT_TRUE(viewer);
        dv = (t_jdataview*)object_attr_getobj(viewer, gensym("dv"));
        ASSERT_TRUE(dv);
    }
    // Also runs when an ASSERT ends SetUp early, hence the null checks. The window object goes
    // first because the provider is its owner.
    void TearDown() override {
        if (fp) object_free(fp);
        if (provider) object_free(provider);
    }
    long enabled(const char* cmd) { return object_commandenabled(fp, gensym(cmd)); }
    void run(const char* cmd) { object_method_typed(fp, gensym(cmd), 0, nullptr, nullptr); }
    // Replaces the selection. A row's id is its slot number cast to a pointer, not its position in
    // the table.
    void select(std::initializer_list<long> slots) {
        jdataview_selectnone(dv);
        for (long s : slots) jdataview_selectrow(dv, (void*)(intptr_t)s, 0);
    }
    // The slot numbers of the rows, in order.
    std::vector<long> rows() {
        std::vector<long> out;
        t_jdv_section* sec = jdataview_getnthsection(dv, 0);
        for (long i = 0, n = jdataview_getnumrows(dv); i < n; ++i) out.push_back((long)(intptr_t)jdataview_id2row(dv, sec, i));
        return out;
    }
    std::string text(const char* col, long slot) {
        // Starts as "?" so that a call which writes nothing can't pass for an empty cell.
        char t[256] = "?";
        jdataview_getcelltext(dv, gensym(col), (void*)(intptr_t)slot, t, sizeof t);
        return t;
    }
    t_object* provider = nullptr;
    t_object* fp = nullptr;
    t_object* patcher = nullptr;
    t_jdataview* dv = nullptr;
};

TEST(FilePreferencesText, TitleWithASpaceIsQuoted) {
    const double r[4] = {200, 100, 585, 380};
    struct Case { const char* title; const char* expect; } cases[] = {
        {"Project Search Paths", "@title \"Project Search Paths\" @bgcolor"},
        {"Paths", "@title Paths @bgcolor"}};
    for (const Case& c : cases) {
        char* t = filepreferences_attrtext(r, c.title);
        ASSERT_TRUE(t);
        std::string s = t;
        // The caller owns the returned text; it is copied into s first, so the checks below can
        // still print it.
        sysmem_freeptr(t);
        EXPECT_NE(s.find(c.expect), std::string::npos) << s;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // check.
        EXPECT_EQ(s.rfind("@defrect 200.000000 100.000000 585.000000 380.000000 ", 0), 0u) << s;
        EXPECT_NE(s.find("@noedit 1 @toolbarid filepreferenceswindow"), std::string::npos) << s;
    }
}

TEST_F(FilePreferences, WindowIsALockedPatcherWithTheFourColumns) {
    ASSERT_TRUE(patcher);
    EXPECT_EQ(object_attr_getlong(patcher, gensym("locked")), 1);
    EXPECT_EQ(object_attr_getsym(patcher, gensym("toolbarid")), gensym("filepreferenceswindow"));
    t_rect r{}, d{};
    jpatcher_get_rect((t_jpatcher*)patcher, &r);
    jpatcher_get_defrect((t_jpatcher*)patcher, &d);
    for (const t_rect& q : {r, d}) {
        EXPECT_EQ(q.x, 200);
        EXPECT_EQ(q.y, 100);
        EXPECT_EQ(q.width, 585);
        EXPECT_EQ(q.height, 380);
    }
    const char* names[][2] = {{"slot", "#"}, {"name", "Name"}, {"path", "Path"}, {"recursive", "Subfolders"}};
    ASSERT_EQ(jdataview_getnumcolumns(dv), 4);
    for (long i = 0; i < 4; ++i) {
        t_jcolumn* c = jdataview_getnthcolumn(dv, i);
        EXPECT_EQ(jcolumn_getname(c), gensym(names[i][0]));
        EXPECT_EQ(jcolumn_getlabel(c), gensym(names[i][1]));
    }
    EXPECT_EQ(jdataview_getnumrows(dv), 6);
    EXPECT_EQ(text("slot", 3), "3");
    EXPECT_EQ(text("path", 3), "/p/3");
    EXPECT_EQ(text("name", 4), "n4");
}

// Goes from 6 slots to 4, then up to 7, so both directions are checked on one table without
// showing the window again.
TEST_F(FilePreferences, RowsFollowTheSlotCount) {
    s_count = 4;
    filepreferences_updatepaths(fp);
    EXPECT_EQ(rows(), (std::vector<long>{1, 2, 3, 4})) << "shrinking by two deletes both surplus rows";
    s_count = 7;
    filepreferences_updatepaths(fp);
    EXPECT_EQ(rows(), (std::vector<long>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(text("path", 7), "/p/7");
}

TEST_F(FilePreferences, ReadOnlySlotsShowPlainTextAndIgnoreEdits) {
    struct Case { const char* col; long slot, kind, flags; } cases[] = {
        {"name", 1, 0, 0}, {"path", 1, 0, 0}, {"name", 2, 2, 1}, {"path", 2, 2, 25}, {"recursive", 1, 1, 0}, {"recursive", 2, 1, 0}};
    for (const Case& c : cases) {
        // Starts at -1, which no case expects, so a call that leaves the flags unset fails.
        long flags = -1;
        void* extra = nullptr;
        EXPECT_EQ(jdataview_getcellcomponent(dv, gensym(c.col), (void*)(intptr_t)c.slot, &flags, &extra), c.kind) << c.col << c.slot;
        EXPECT_EQ(flags, c.flags) << c.col << c.slot;
    }
    t_atom a;
    atom_setsym(&a, gensym("/new"));
    // The edit of read-only slot 1 comes first; a log holding just slot 2's entry shows that it
    // never reached the provider.
    jdataview_setcellvalue(dv, gensym("path"), (void*)(intptr_t)1, 1, &a);
    jdataview_setcellvalue(dv, gensym("path"), (void*)(intptr_t)2, 1, &a);
    EXPECT_EQ(s_heard, std::vector<std::string>{"setpath 2 /new"});
}

TEST_F(FilePreferences, CommandsAndTheirEnablers) {
    EXPECT_EQ(enabled("addpath"), 1);
    EXPECT_EQ(enabled("removepath"), 0) << "nothing selected";
    EXPECT_EQ(enabled("revealinfinder"), 0);
    EXPECT_EQ(enabled("listpaths"), 1);
    select({1, 3});
    EXPECT_EQ(enabled("removepath"), 0) << "the first selected slot is read-only";
    EXPECT_EQ(enabled("revealinfinder"), 1);
    select({3, 5});
    EXPECT_EQ(enabled("removepath"), 1);
    run("removepath");
    run("addpath");
    // Each selected slot is removed by its own call, in row order. The provider still counts 6, so
    // the add asks for 6 + 1 = 7.
    const std::vector<std::string> heard = {"removeslot 3", "removeslot 5", "addslot 7 null 1 null 0"};
    EXPECT_EQ(s_heard, heard);
    EXPECT_EQ(jdataview_getnumrows(dv), 7) << "the added slot's row";
}

TEST_F(FilePreferences, ClosingTheWindowForgetsIt) {
    ASSERT_TRUE(patcher);
    // Frees the window from outside, not through fp, which must drop its own references. The
    // fixture's patcher and dv are stale from here on, so the test asks for the parts again.
    object_free(patcher);
    t_object* p = nullptr;
    EXPECT_EQ(filepreferences_parts(fp, &p), nullptr);
    EXPECT_EQ(p, nullptr);
    filepreferences_doshow(fp);
    EXPECT_TRUE(filepreferences_parts(fp, &p));
    EXPECT_TRUE(p);
}

// On the application's own slots: removing the last slot deletes its row, another empties it.
class OwnSlots : public FilePreferences {
protected:
    // The base fixture has already filled the table from the provider, so the rows are rebuilt
    // once the owner is null. With a size of 4 or less, base is 4 and the added slots are 5 and 6.
    void SetUp() override {
        FilePreferences::SetUp();
        object_attr_setobj(fp, gensym("owner"), nullptr);
        base = pathslot_getprefsize(nullptr);
        if (base < 4) base = 4;
        for (long i = 1; i <= 2; ++i) pathslot_addslot(nullptr, base + i, gensym("/tmp"), 0, gensym("x"), 0);
        filepreferences_updatepaths(fp);
    }
    void TearDown() override {
        // These slots belong to the whole process, so they are emptied here to keep later tests
        // from seeing them.
        for (long i = 1; i <= 2; ++i) path_setprefstring(1, base + i, gensym("<none>"), 0, gensym("<none>"));
        FilePreferences::TearDown();
    }
    long base = 4;
};

TEST_F(OwnSlots, RemovingEmptiesOrDeletes) {
    long count = jdataview_getnumrows(dv);
    ASSERT_EQ(count, base + 2);
    // The slot before the last has to go first: were base + 2 removed before it, base + 1 would be
    // the last and lose its row. With base 4, slot 5 is emptied but keeps its name, then removing
    // slot 6 leaves five slots.
    select({base + 1});
    run("removepath");
    EXPECT_EQ(jdataview_getnumrows(dv), count) << "a slot before the last keeps its row";
    EXPECT_EQ(text("path", base + 1), "<none>");
    EXPECT_EQ(text("name", base + 1), "x");
    select({base + 2});
    run("removepath");
    EXPECT_EQ(pathslot_getprefsize(nullptr), base + 1);
    EXPECT_EQ(jdataview_getnumrows(dv), base + 1) << "the last slot's row is deleted";
    EXPECT_EQ(rows().back(), base + 1);
    select({2});
    EXPECT_EQ(enabled("removepath"), 0);
}

} // namespace

namespace {

// A cell's clue is the clue table's entry under the column's name, in texts the table frees.
TEST_F(FilePreferences, CellClueNamesTheWindowsEntryForTheColumn) {
    for (const char* col : {"slot", "path", "recursive"}) {
        // Both texts start null so that the check below shows the call filled them; the test then
        // owns and frees them.
        char *head = nullptr, *text = nullptr, ismessage = 0, isuser = 0;
        jdataview_getcellclue(dv, gensym(col), (void*)(intptr_t)2, &head, &text, &ismessage, &isuser);
        ASSERT_TRUE(head && text) << col;
        EXPECT_STREQ(head, "filepreferenceswindow");
        EXPECT_STREQ(text, col);
        EXPECT_EQ(ismessage, 1);
        sysmem_freeptr(head);
        sysmem_freeptr(text);
    }
}

} // namespace
