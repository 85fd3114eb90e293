// The resolve-conflicts window over a patcher loaded from a collective of five entries
// whose disk copies differ: its rows following the conflict count, the cells of chosen and
// unchosen entries, the size texts, the listing, and the rectangle a closed window leaves.
#include "ui/windows/kel_resolveconflicts.h"

#include "files/kel_collective.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "tests/patcher/patcher_env.h"
#include "tests/support/post_capture.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "ui/windows/kel_windows_juce.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

const t_fourcc kTEXT = KEL_FOURCC('T', 'E', 'X', 'T');
const t_fourcc kColl = KEL_FOURCC('k', 'l', '@', 'c');
// Above 2147483647, the largest signed 32-bit value, so it is kept unsigned. It is both the date
// each entry is written with and the base from which the disk dates in these tests are reckoned.
const uint32_t kStored = 3800000000u;

bool ends_with(const std::string& s, const std::string& end) {
    // The length is compared first because the subtraction is unsigned: with an ending longer than
    // s it would wrap round to a huge offset and compare would throw.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// SetUp writes a collective to a temporary folder, reads it back, gives every entry a differing
// disk copy and hands the collective to a patcher through its "collective" attribute. The tests
// then open the window from that patcher and reach the table through editor() and dv(). The disk
// fields are set in memory only, so no disk copies of the five files are made.
struct ResolveConflicts : ::testing::Test {
    void SetUp() override {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        kptest::init();
        kel_windows_install();
        // SetUp runs for each test, but a function's static is initialised once, so xpcoll_init
        // runs a single time in the process.
        static bool once = [] {
            xpcoll_init();
            return true;
        }();
        (void)once;
        dir = kptest::temp_dir() + "/rc";
        std::filesystem::create_directories(dir);
        char file[MAX_FILENAME_CHARS];
        ASSERT_EQ(path_frompathname(dir.c_str(), &folder, file), 0);
        t_xpcoll* w = nullptr;
        ASSERT_EQ(xpcoll_beginwrite("Song.klf", folder, &w), 0);
        // The rows come out in this order, so row 1 is a.txt and row 5 is e.txt. The four bytes of
        // "data" are the " - 4 bytes" that the device column is expected to show.
        for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) {
            t_handle h = sysmem_newhandle(4);
            std::memcpy(*h, "data", 4);
            ASSERT_NE(xpcoll_addhandle(w, h, n, kTEXT, 0, 0, 0, kStored), nullptr);
            sysmem_freehandle(h);
        }
        // Writing has to be ended before the file is opened again below; w is only the writer, and
        // coll is the one the tests work on.
        EXPECT_EQ(xpcoll_endwrite(w), 0);
        xpcoll_free(w);
        coll = xpcoll_open("Song.klf", folder, kColl, 0, 0, nullptr);
        ASSERT_NE(coll, nullptr);
        // Each entry's disk copy is a day older and of another size: a conflict.
        for (t_xpcentry* e = coll->c_entries; e; e = e->e_next) {
            e->e_date = kStored;
            e->e_diskpath = folder;
            // 3800000000 - 86400 = 3799913600, so the device version is the newer one unless a
            // test changes this date.
            e->e_diskdate = kStored - 86400;
            e->e_disksize = 2048;
            e->e_mergeaction = 0;
        }
        // Whoever writes to an entry's disk fields directly sets c_stale as well, before the
        // window is next shown or refreshed; the tests below do the same after each such change.
        coll->c_stale = 1;
        p = kptest::load_string("{\"patcher\":{\"boxes\":[],\"lines\":[]}}", "Song");
        ASSERT_NE(p, nullptr);
        jpatcher_filename(p, "Song", folder);
        t_atom a;
        atom_setobj(&a, coll);
        // From here the window finds the collective through the patcher. TearDown frees p and does
        // not touch coll.
        ASSERT_EQ(object_attr_setvalueof(p, gensym("collective"), 1, &a), KEL_ERR_NONE);
    }
    void TearDown() override {
        // The patcher goes before the toolkit, since freeing it also frees an open editor and its
        // window. p is null when SetUp stopped early or when a test freed the patcher itself and
        // cleared the pointer.
        if (p) object_free(p);
        gui.reset();
        std::filesystem::remove_all(dir);
    }
    // The editor is attached to the patcher under this name, so a null result means that no window
    // is open; the tests use it to see that closing worked.
    t_object* editor() {
        t_object* ed = nullptr;
        return object_obex_lookup(p, gensym("resolveconflicts_editor"), &ed) == KEL_ERR_NONE ? ed : nullptr;
    }
    t_jdataview* dv(t_object* ed) {
        t_object* viewer = resolveconflicts_parts(ed, nullptr);
        return viewer ? (t_jdataview*)object_attr_getobj(viewer, gensym("dv")) : nullptr;
    }
    // Rows are numbered from 1 and the number itself is passed as the row's pointer, while
    // resolveconflicts_getnthconflict counts from 0: row 3 here is conflict 2 there. The buffer
    // starts empty, so a cell that writes nothing reads as "".
    std::string cell(t_object* ed, const char* col, long row) {
        char text[512] = "";
        jdataview_getcelltext(dv(ed), gensym(col), (void*)(intptr_t)row, text, sizeof text);
        return text;
    }
    // A disk date of 0 takes the entry out of the conflicts, whatever its size. The name must be
    // one of the five in the collective, as the result is used unchecked.
    void drop_conflict(const char* name) {
        xpcoll_getnamedentry(coll, name)->e_diskdate = 0;
        coll->c_stale = 1;
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::string dir;
    short folder = 0;
    t_xpcoll* coll = nullptr;
    t_jpatcher* p = nullptr;
};

// The cases sit on both sides of each change of unit, and sizes are cut down, not rounded: 1048575
// / 1024 is just under 1024 and gives "1023 KB", while one byte more gives "1 MB".
TEST(ResolveConflictsText, SizesInBytesKilobytesAndMegabytesAndNoneForAnExternal) {
    struct Case {
        t_fourcc type;
        uint32_t size;
        const char* tail;
    } cases[] = {{kTEXT, 2048, " - 2 KB"},     {kTEXT, 1048576, " - 1 MB"},       {kTEXT, 1023, " - 1023 bytes"},
                 {kTEXT, 1024, " - 1 KB"},     {kTEXT, 1048575, " - 1023 KB"},    {kTEXT, 0, " - 0 bytes"}};
    for (const Case& c : cases) {
        char out[256];
        resolveconflicts_infostr(c.type, kStored, c.size, out, sizeof out);
        EXPECT_TRUE(ends_with(out, c.tail)) << out << " for " << c.size;
        EXPECT_GT(std::strlen(out), std::strlen(c.tail)) << "the date comes first";
    }
    char external[256];
    resolveconflicts_infostr(KEL_FOURCC('i', 'L', 'a', 'X'), kStored, 2048, external, sizeof external);
    EXPECT_NE(external[0], 0);
    EXPECT_EQ(std::string(external).find(" - "), std::string::npos) << external;
}

TEST_F(ResolveConflicts, ASecondShowBringsTheSameWindowAndRowsFollowTheConflicts) {
    object_method(p, gensym("resolveconflicts"));
    t_object* ed = editor();
    ASSERT_NE(ed, nullptr);
    t_object* window = nullptr;
    ASSERT_NE(resolveconflicts_parts(ed, &window), nullptr);
    ASSERT_NE(window, nullptr);
    t_symbol* title = object_attr_getsym(window, gensym("title"));
    EXPECT_STREQ(title ? title->s_name : "", "Song Conflicts");
    EXPECT_EQ(jdataview_getnumrows(dv(ed)), 5);
    drop_conflict("d.txt");
    drop_conflict("e.txt");
    // Asking again must not make a second editor. It brings the open one up to date, so the two
    // entries dropped just above lose their rows.
    object_method(p, gensym("resolveconflicts"));
    EXPECT_EQ(editor(), ed);
    t_object* again = nullptr;
    resolveconflicts_parts(ed, &again);
    EXPECT_EQ(again, window);
    EXPECT_EQ(jdataview_getnumrows(dv(ed)), 3) << "rows 5 and 4 deleted";
    EXPECT_EQ(cell(ed, "name", 3), "c.txt");
    // Three conflicts are left, at indexes 0 to 2, so index 3 is the first one past the end.
    EXPECT_EQ(resolveconflicts_getnthconflict(ed, 3), nullptr);
    // A conflict back again adds its row.
    xpcoll_getnamedentry(coll, "e.txt")->e_diskdate = kStored + 60;
    coll->c_stale = 1;
    t_atom rv;
    // The command updates the rows without another show. d.txt is still out, so e.txt, once row 5,
    // now follows c.txt as row 4.
    ASSERT_TRUE(object_handlecommand(ed, gensym("refreshconflicts"), 0, nullptr, &rv));
    EXPECT_EQ(jdataview_getnumrows(dv(ed)), 4);
    EXPECT_EQ(cell(ed, "name", 4), "e.txt");
}

TEST_F(ResolveConflicts, AnUnchosenActionIsRedUntilTheDeviceVersionIsChosen) {
    resolveconflicts_show((t_object*)p);
    t_object* ed = editor();
    ASSERT_NE(ed, nullptr);
    void* row1 = (void*)(intptr_t)1;
    EXPECT_EQ(cell(ed, "action", 1), "Choose...");
    EXPECT_TRUE(ends_with(cell(ed, "device", 1), " - 4 bytes")) << cell(ed, "device", 1);
    EXPECT_TRUE(ends_with(cell(ed, "disk", 1), " - 2 KB")) << cell(ed, "disk", 1);
    t_jrgba c{};
    long style = 0, align = 0;
    jdataview_getcelltextcolor(dv(ed), gensym("action"), row1, &c);
    jdataview_getcelltextstyle(dv(ed), gensym("action"), row1, &style, &align);
    // While the merge action is 0 the cell is red with style 1; once a version is chosen it takes
    // the colour of the other cells and style 0.
    EXPECT_EQ(c.red, 1.0);
    EXPECT_EQ(c.green, 0.0);
    EXPECT_EQ(style, 1);
    // The disk copy is older: the device version is the newer one.
    long ac = 0;
    t_atom* av = nullptr;
    char* enabled = nullptr;
    long current = 0;
    // The call allocates both the item atoms and the enabled flags, and the caller frees them with
    // sysmem_freeptr.
    jdataview_getcellmenu(dv(ed), gensym("action"), row1, &ac, &av, &enabled, &current);
    ASSERT_EQ(ac, 3);
    EXPECT_STREQ(atom_getsym(av)->s_name, "No Action");
    EXPECT_STREQ(atom_getsym(av + 1)->s_name, "\xE2\x86\x90 Use (Newer) Device Version");
    EXPECT_STREQ(atom_getsym(av + 2)->s_name, "Use (Older) Disk Version \xE2\x86\x92");
    ASSERT_NE(enabled, nullptr);
    EXPECT_TRUE(enabled[0] && enabled[1] && enabled[2]);
    sysmem_freeptr(av);
    sysmem_freeptr(enabled);
    t_atom pick;
    // The cell's value is the menu index, not the merge action stored in the entry: index 0 stores
    // 0, index 1 stores 2 and index 2 stores 3. Reading the cell back gives the index again.
    atom_setlong(&pick, 1);
    jdataview_setcellvalue(dv(ed), gensym("action"), row1, 1, &pick);
    EXPECT_EQ(xpcentry_mergeaction(resolveconflicts_getnthconflict(ed, 0)), 2);
    EXPECT_EQ(cell(ed, "action", 1), "\xE2\x86\x90 Use Device Version");
    t_jrgba after{}, plain{};
    jdataview_getcelltextcolor(dv(ed), gensym("action"), row1, &after);
    // The name cell of the same row serves as the reference, so the test does not depend on what
    // the ordinary text colour is.
    jdataview_getcelltextcolor(dv(ed), gensym("name"), row1, &plain);
    EXPECT_EQ(after.red, plain.red);
    EXPECT_EQ(after.green, plain.green);
    jdataview_getcelltextstyle(dv(ed), gensym("action"), row1, &style, &align);
    EXPECT_EQ(style, 0);
    t_atom value[1];
    long n = 1;
    jdataview_getcellvalue(dv(ed), gensym("action"), row1, &n, value);
    EXPECT_EQ(atom_getlong(value), 1);
    // Menu item 2 is the disk version, 0 no action; the arrowed disk text follows.
    atom_setlong(&pick, 2);
    jdataview_setcellvalue(dv(ed), gensym("action"), row1, 1, &pick);
    EXPECT_EQ(xpcentry_mergeaction(resolveconflicts_getnthconflict(ed, 0)), 3);
    EXPECT_EQ(cell(ed, "action", 1), "Use Disk Version \xE2\x86\x92");
    atom_setlong(&pick, 0);
    jdataview_setcellvalue(dv(ed), gensym("action"), row1, 1, &pick);
    EXPECT_EQ(xpcentry_mergeaction(resolveconflicts_getnthconflict(ed, 0)), 0);
}

TEST_F(ResolveConflicts, EqualDatesCallBothVersionsOlder) {
    // Only a strictly later date earns "(Newer)", so with equal dates both items say "(Older)".
    // The entry keeps its place as row 1: equal dates alone do not end a conflict.
    xpcoll_getnamedentry(coll, "a.txt")->e_diskdate = kStored;
    coll->c_stale = 1;
    resolveconflicts_show((t_object*)p);
    t_object* ed = editor();
    ASSERT_NE(ed, nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    // The enabled flags and the current item may be left out by passing null; then only the atoms
    // need freeing.
    jdataview_getcellmenu(dv(ed), gensym("action"), (void*)(intptr_t)1, &ac, &av, nullptr, nullptr);
    ASSERT_EQ(ac, 3);
    EXPECT_STREQ(atom_getsym(av + 1)->s_name, "\xE2\x86\x90 Use (Older) Device Version");
    EXPECT_STREQ(atom_getsym(av + 2)->s_name, "Use (Older) Disk Version \xE2\x86\x92");
    sysmem_freeptr(av);
}

TEST_F(ResolveConflicts, ListingPostsEachConflictAndRevealWaitsForASelection) {
    resolveconflicts_show((t_object*)p);
    t_object* ed = editor();
    ASSERT_NE(ed, nullptr);
    // Capturing starts once the window is up, so what showing it may post is not among the texts.
    keltest::PostCapture posts;
    EXPECT_EQ(object_commandenabled(ed, gensym("listconflicts")), 1);
    EXPECT_EQ(object_commandenabled(ed, gensym("refreshconflicts")), 1);
    EXPECT_EQ(object_commandenabled(ed, gensym("revealinfinder")), 0);
    t_atom rv;
    ASSERT_TRUE(object_handlecommand(ed, gensym("listconflicts"), 0, nullptr, &rv));
    auto texts = posts.texts();
    int listed = 0;
    for (const std::string& t : texts)
        if (t.rfind("conflict ", 0) == 0) {
            ++listed;
            EXPECT_NE(t.find(": device ("), std::string::npos) << t;
            EXPECT_TRUE(ends_with(t, " - 2 KB)")) << t;
        }
    EXPECT_EQ(listed, 5);
    bool second = false;
    // The number in a posted line counts from 1 like the rows, so b.txt is conflict 2. rfind with
    // position 0 matches only at the start of the text.
    for (const std::string& t : texts) second = second || t.rfind("conflict 2: b.txt: device (", 0) == 0;
    EXPECT_TRUE(second);
    jdataview_selectrow(dv(ed), (void*)(intptr_t)2, 1);
    EXPECT_EQ(object_commandenabled(ed, gensym("revealinfinder")), 1);
}

TEST_F(ResolveConflicts, AClosedWindowLeavesItsRectangleForTheNextOne) {
    resolveconflicts_show((t_object*)p);
    t_object* window = nullptr;
    resolveconflicts_parts(editor(), &window);
    ASSERT_NE(window, nullptr);
    t_rect r{};
    ASSERT_EQ(jpatcher_get_defrect((t_jpatcher*)window, &r), KEL_ERR_NONE);
    EXPECT_EQ(r.x, 200);
    EXPECT_EQ(r.y, 100);
    EXPECT_EQ(r.width, 660);
    EXPECT_EQ(r.height, 380);
    const t_rect moved{240, 130, 500, 300};
    jpatcher_set_defrect((t_jpatcher*)window, &moved);
    // The patcher stays open while its conflicts window is freed, which leaves the old window
    // pointer dead; it is fetched again after the next show.
    object_free(window);
    EXPECT_EQ(editor(), nullptr) << "the editor goes with its window";
    resolveconflicts_show((t_object*)p);
    ASSERT_NE(editor(), nullptr);
    resolveconflicts_parts(editor(), &window);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(jpatcher_get_defrect((t_jpatcher*)window, &r), KEL_ERR_NONE);
    EXPECT_EQ(r.x, 240);
    EXPECT_EQ(r.y, 130);
    EXPECT_EQ(r.width, 500);
    EXPECT_EQ(r.height, 300);
    // Freeing the patcher takes the editor and its window along.
    object_free(std::exchange(p, nullptr));
}

TEST_F(ResolveConflicts, APatcherWithoutACollectiveOpensNothing) {
    // This patcher is separate from the fixture's p, so the test frees it itself. Without a
    // "collective" attribute the message must leave no editor attached.
    t_jpatcher* plain = kptest::load_string("{\"patcher\":{\"boxes\":[],\"lines\":[]}}", "Plain");
    ASSERT_NE(plain, nullptr);
    object_method(plain, gensym("resolveconflicts"));
    t_object* ed = nullptr;
    EXPECT_NE(object_obex_lookup(plain, gensym("resolveconflicts_editor"), &ed), KEL_ERR_NONE);
    object_free(plain);
    EXPECT_EQ(rcviewer_new(gensym("rcviewer"), 0, nullptr), nullptr) << "the table box needs its dictionary";
}

} // namespace
