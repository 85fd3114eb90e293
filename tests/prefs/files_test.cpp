// The files beside the preferences: simple preferences, interface element labels
// and the legacy box colours.
#include "tests/prefs/prefs_fixture.h"

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "prefs/prefs_impl.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_prefeditors.h"
#include "prefs/kel_translation.h"

using namespace prefstest;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

using SimplePrefs = Prefs;

// Each store marks the file as changed, but the write waits for the queue, so fifty stores cost
// one write that holds the last value, 49.
TEST_F(SimplePrefs, TopLevelStoresWriteOncePerBurst) {
    simpleprefs_init();
    t_dictionary* d = simpleprefs_dictionary();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(simpleprefs_dictionary(), d) << "one dictionary for every caller";
    // The counter is compared with its value at the start, because it need not be zero when the
    // test begins.
    long before = kelprefs::files_written();
    for (int i = 0; i < 50; ++i) dictionary_appendlong(d, sym("knownlessons"), i);
    EXPECT_FALSE(exists(prefs_file("kelsimplepreferences.json"))) << "written from the queue, not at once";
    run_queue();
    EXPECT_EQ(kelprefs::files_written(), before + 1);
    EXPECT_NE(read_text(prefs_file("kelsimplepreferences.json")).find("\"knownlessons\" : 49"), std::string::npos);
    dictionary_appendlong(d, sym("knownlessons"), 7);
    run_queue();
    EXPECT_EQ(kelprefs::files_written(), before + 2) << "storing the same key again writes again";
}

// The parent dictionary only notices stores made on itself. Code that changes a nested dictionary
// must store the entry again, or the change is not written.
TEST_F(SimplePrefs, NestedChangesWriteOnlyWhenTheEntryIsStoredAgain) {
    simpleprefs_init();
    t_dictionary* d = simpleprefs_dictionary();
    t_dictionary* palettes = dictionary_new();
    dictionary_appendlong(palettes, sym("count"), 1);
    dictionary_appenddictionary(d, sym("userpalettes"), (t_object*)palettes);
    run_queue();
    long before = kelprefs::files_written();
    // The parent holds this same dictionary, not a copy, so its content does change here; what is
    // missing is the notice that starts a write.
    dictionary_appendlong(palettes, sym("count"), 2);
    run_queue();
    EXPECT_EQ(kelprefs::files_written(), before);
    // A new dictionary is stored because the parent already owns the old one. Replacing the entry
    // ends the use of the old pointer.
    t_dictionary* fresh = dictionary_new();
    dictionary_appendlong(fresh, sym("count"), 3);
    dictionary_appenddictionary(d, sym("userpalettes"), (t_object*)fresh);
    run_queue();
    EXPECT_EQ(kelprefs::files_written(), before + 1);
}

// Reads a hand-written file first, then adds a value and shuts down without running the queue, so
// the last write can only come from the shutdown itself.
TEST_F(SimplePrefs, TheFileIsReadBackAndAPendingWriteIsFlushedAtShutDown) {
    write_text(prefs_file("kelsimplepreferences.json"), R"({"userpalettes": {"count": 4}, "knownlessons": [1, 2]})");
    simpleprefs_init();
    t_dictionary* d = simpleprefs_dictionary();
    t_object* sub = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, sym("userpalettes"), &sub), 0);
    t_atom_long n = 0;
    dictionary_getlong((t_dictionary*)sub, sym("count"), &n);
    EXPECT_EQ(n, 4);
    dictionary_appendsym(d, sym("lastone"), sym("kept"));
    preferences_shutdown();   // the queue never ran
    EXPECT_NE(read_text(prefs_file("kelsimplepreferences.json")).find("\"lastone\" : \"kept\""), std::string::npos);
}

// A truncated file must not stop the start. The dictionary is empty, the old text is kept under a
// second name so that a later write cannot destroy it, and one error is posted.
TEST_F(SimplePrefs, AnUnreadableFileGivesAnEmptyDictionaryAndIsKept) {
    write_text(prefs_file("kelsimplepreferences.json"), "{\"userpalettes\": ");
    simpleprefs_init();
    EXPECT_EQ(dictionary_getentrycount(simpleprefs_dictionary()), 0);
    EXPECT_EQ(read_text(prefs_file("kelsimplepreferences.json.unreadable")), "{\"userpalettes\": ");
    EXPECT_EQ(posts.texts(1).size(), 1u);
}

using Localize = Prefs;

// A folder of its own holding kelelements.json.
short elements_folder(const std::string& text) {
    std::string dir = prefs_dir() + "/../interfaces-test";
    write_text(dir + "/kelelements.json", text);
    return path_new_fromposix(dir.c_str());
}

// The file mixes good entries with a string, a number, an id without a label and a table without a
// class. The odd ones are skipped and the read still succeeds. A second table of the same class
// replaces the first instead of being merged with it.
TEST_F(Localize, LookupsAnswerLabelsOrTheKeyItself) {
    short folder = elements_folder(R"({"kelelements": [
        "not an object",
        {"class": "undo", "elements": [{"id": "move", "label": "Move Boxes"}, {"id": "nolabel"}, 5]},
        {"class": "menu", "elements": [{"id": "open", "label": "Open..."}]},
        {"class": "menu", "elements": [{"id": "close", "label": "Close"}]},
        {"elements": [{"id": "orphan", "label": "No Class"}]}
    ]})");
    ASSERT_EQ(localize_interface_fromfile("kelelements.json", folder), 0);
    struct Case {
        const char* table;
        const char* key;
        long result;
        const char* text;
    } cases[] = {
        {"undo", "move", 0, "Move Boxes"},
        {"undo", "nolabel", -1, "nolabel"},   // an id without a label
        {"undo", "missing", -1, "missing"},
        {"menu", "open", -1, "open"},         // the second "menu" replaced the first entirely
        {"menu", "close", 0, "Close"},
        {"nosuchtable", "move", -1, "move"},
    };
    for (const Case& c : cases) {
        // Starts as null, so the comparison below also proves that a failed lookup sets the text:
        // the answer is -1, yet the caller can show the key.
        const char* text = nullptr;
        EXPECT_EQ(localize_lookupstring(sym(c.table), sym(c.key), &text), c.result) << c.table << " " << c.key;
        EXPECT_STREQ(text, c.text) << c.table << " " << c.key;
    }
}

// The translation happens while the file is read and the result is stored. Changing the language
// therefore needs the file to be read again before the labels follow.
TEST_F(Localize, LabelsAreTranslatedWhenReadOnly) {
    translation_addpair("Prefs Test Label", "Etiquette Essai");
    short folder = elements_folder(R"({"kelelements": [{"class": "t", "elements": [{"id": "a", "label": "Prefs Test Label"}]}]})");
    localize_interface_fromfile("kelelements.json", folder);
    const char* text = nullptr;
    localize_lookupstring(sym("t"), sym("a"), &text);
    // Copied at once, because the pointer belongs to the label table and the text is compared
    // after another lookup.
    std::string first = text;
    EXPECT_EQ(first, "Etiquette Essai");
    translation_addpair("Prefs Test Label", "Changed Later");
    localize_lookupstring(sym("t"), sym("a"), &text);
    EXPECT_EQ(std::string(text), first) << "a later language change does not touch stored labels";
}

// Covers a missing file and a truncated one. Both report failure, but only the truncated one posts
// an error, since the count after both is one.
TEST_F(Localize, WithoutAFileEveryLookupAnswersTheKey) {
    EXPECT_EQ(localize_interface_fromfile("no-such-file.json", elements_folder("{}")), -1);
    const char* text = nullptr;
    EXPECT_EQ(localize_lookupstring(sym("undo"), sym("move"), &text), -1);
    EXPECT_STREQ(text, "move");
    short folder = elements_folder("{\"kelelements\": [");
    EXPECT_NE(localize_interface_fromfile("kelelements.json", folder), 0);
    EXPECT_EQ(posts.texts(1).size(), 1u) << "an unreadable file is named on the console";
}

using BoxColors = Prefs;

// Joins the lines and ends each with a newline, the last one included.
std::string lines_for(const std::vector<std::string>& lines) {
    std::string t;
    for (auto& l : lines) t += l + "\n";
    return t;
}

// The five numbers are the index, red, green, blue and a save flag. Each colour keeps its low 8
// bits and moves them to the high byte: 300 is 256 + 44, so 0x2C is left and becomes 0x2C00, while
// 256 becomes 0.
TEST_F(BoxColors, FileLinesSetEntriesAndSaveWhenAsked) {
    struct Case {
        std::string line;
        long index;
        t_kel_rgb16 expect;
        bool rewritten;
    } cases[] = {
        {"kel boxcolor 3 255 0 0 0;", 3, {0xFF00, 0, 0}, false},
        {"kel boxcolor 3 255 0 0 1;", 3, {0xFF00, 0, 0}, true},
        {"kel boxcolor 0 1 2 3 0;", 0, {0xAAAA, 0xAAAA, 0xAAAA}, false},   // entry 0 never changes
        {"kel boxcolor 15 300 256 1 0;", 15, {0x2C00, 0x0000, 0x0100}, false},   // bytes: low 8 bits
    };
    for (const Case& c : cases) {
        // The fixture is set up again for each case, so one case's file and colour table do not
        // reach the next.
        SetUp();
        write_text(prefs_file("kelboxcolors.txt"), c.line + "\n");
        boxcolor_init();
        t_kel_rgb16 got{};
        ASSERT_EQ(box_getcolor(nullptr, c.index, &got), 0);
        EXPECT_EQ(got.red, c.expect.red) << c.line;
        EXPECT_EQ(got.green, c.expect.green) << c.line;
        EXPECT_EQ(got.blue, c.expect.blue) << c.line;
        // With flag 1 the table is saved over the file, and sixteen full lines replace the single
        // one. With flag 0 the text must stay exactly as written.
        EXPECT_EQ(read_text(prefs_file("kelboxcolors.txt")) != c.line + "\n", c.rewritten) << c.line;
    }
}

// The third argument of boxcolor_setcolor asks for a save, and the file is there without running
// the queue. Only high bytes are written: 0x1234 becomes 0x12, which is 18.
TEST_F(BoxColors, SavedFileHoldsSixteenLinesInOrder) {
    t_kel_rgb16 red{0xFF00, 0x1234, 0x0000};
    boxcolor_setcolor(2, &red, 1);
    std::string text = read_text(prefs_file("kelboxcolors.txt"));
    // The nested calls find the end of the third line, so the comparison covers entries 0, 1 and
    // the changed 2.
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n', text.find('\n') + 1) + 1) + 1),
              "kel boxcolor 0 170 170 170 0 ;\nkel boxcolor 1 204 156 97 0 ;\nkel boxcolor 2 255 18 0 0 ;\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 16);
    // Read back, the high bytes come back times 256.
    kelprefs::reset_boxcolors_for_testing();
    boxcolor_init();
    t_kel_rgb16 got{};
    box_getcolor(nullptr, 2, &got);
    // The low byte 0x34 was lost in the file: 18 * 256 is 0x1200, not the 0x1234 that was set.
    EXPECT_EQ(got.green, 0x1200);
}

// The match is on all 16 bits of each part. The built-in entry 1 and its saved form share their
// high bytes but are different colours here, so the index found depends on whether a file was
// read.
TEST_F(BoxColors, IndexLookupFollowsTheTable) {
    t_kel_rgb16 c{0xCC00, 0x9C00, 0x6100};
    EXPECT_EQ(boxcolor_rgb2index(&c), -1) << "entry 1 starts as CCCC 9C28 6147";
    t_kel_rgb16 initial1{0xCCCC, 0x9C28, 0x6147};
    EXPECT_EQ(boxcolor_rgb2index(&initial1), 1);
    write_text(prefs_file("kelboxcolors.txt"), "kel boxcolor 1 204 156 97 0;\n");
    boxcolor_init();
    EXPECT_EQ(boxcolor_rgb2index(&c), 1);
}

// One good line is followed by four bad ones: another message, another receiver, too few numbers
// and a letter in place of a number. They are counted into one message instead of four.
TEST_F(BoxColors, OtherLinesAreIgnoredWithOneError) {
    write_text(prefs_file("kelboxcolors.txt"),
               lines_for({"kel boxcolor 4 1 2 3 0;", "kel quit;", "other boxcolor 5 1 2 3 0;", "kel boxcolor 6 1 2;",
                          "kel boxcolor 7 a 2 3 0;"}));
    // Gives the name "kel" a real receiver, so a "kel quit" line passed on as a message would
    // reach the application instead of going nowhere.
    gensym("kel")->s_thing = app();
    boxcolor_init();
    t_kel_rgb16 got{};
    box_getcolor(nullptr, 4, &got);
    EXPECT_EQ(got.red, 0x0100);
    box_getcolor(nullptr, 6, &got);
    EXPECT_EQ(got.red, 0x28F5) << "entry 6 unchanged";
    EXPECT_EQ(posts.texts(1),
              std::vector<std::string>{"kelboxcolors.txt: ignored 4 lines that are not \"kel boxcolor\" with five numbers"});
}

// Both lookups have the same signature, so one table serves them. Box colours go from 0 to 15 and
// palette colours from 0 to 47; the case on each side of a range shows where it ends.
TEST_F(BoxColors, LookupsOutsideTheTablesAnswerMinusOne) {
    struct Case {
        long (*get)(t_object*, long, t_kel_rgb16*);
        long index;
        long result;
        unsigned short red;
    } cases[] = {
        {box_getcolor, 0, 0, 0xAAAA},   {box_getcolor, 15, 0, 0xFFFF}, {box_getcolor, 16, -1, 0},
        {box_getcolor, -1, -1, 0},      {palette_getcolor, 0, 0, 0xFFFF}, {palette_getcolor, 39, 0, 0x7000},
        {palette_getcolor, 47, 0, 0x5EB3}, {palette_getcolor, 48, -1, 0}, {palette_getcolor, -3, -1, 0},
    };
    for (const Case& c : cases) {
        // Zeroed for each case, so the expected red of 0 with -1 means that a refused index leaves
        // the result unwritten.
        t_kel_rgb16 got{};
        EXPECT_EQ(c.get(nullptr, c.index, &got), c.result) << c.index;
        EXPECT_EQ(got.red, c.red) << c.index;
    }
    EXPECT_EQ(posts.texts(3), std::vector<std::string>{"box_getcolor: we need a simple way to do this."})
        << "posted once per process, not per call";
}

} // namespace

namespace {

using PrefEditors = Prefs;

// The editors' menu as the menu layer holds it: item texts, then each item's file.
std::string editor_items(t_jmenu* m) {
    std::string out;
    for (long i = 0; i < (long)linklist_getsize(m->items); ++i) {
        auto* it = (t_jmenuitem*)linklist_getindex(m->items, i);
        const char* file = kelui::prefeditors_file((long)it->id);
        out += std::string(out.empty() ? "" : ",") + it->text->s_name + "=" + (file ? file : "?");
    }
    return out;
}

// The folder is searched for at the first fill and the outcome is remembered, even when nothing
// was found. The test steps through that: no folder, a folder added too late, then a reset that
// allows a new search.
TEST_F(PrefEditors, TheFolderIsLookedUpOnceAndAudioStatusIsLeftOut) {
    jmenu_init();
    t_jcommand* c = jcommand_new(gensym("pe_editor"), gensym("Editors"), gensym("kel"), gensym("pe_none"),
                                 gensym("listeditors"), nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, 0, nullptr);
    t_jmenu* m = jmenu_new(gensym("pe_menu"), gensym("E"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0,
                           nullptr);
    ASSERT_TRUE(c && m);
    auto* mo = (t_object*)m;
    auto* co = (t_object*)c;
    // Drops whatever an earlier fill in this process remembered, so the first call below really
    // does the search.
    kelui::reset_prefeditors_for_testing();
    EXPECT_EQ(prefeditors_enumerate(mo, co), 0) << "no folder at the first fill";
    const std::string root = prefs_dir() + "/../editors-search";
    for (const char* f : {"MIDI Setup.kelpat", "Audio Status.kelpat", "My Audio Status Panel.kelpat", "colors.kelpat",
                          "Beta.kelpat"})
        write_text(root + "/preference-editors/" + f, "{\"patcher\": {}}");
    // The length is given because the text contains zero bytes, where a plain string would end.
    // The file is there to show that other types are not listed.
    write_text(root + "/preference-editors/picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    // A patcher one level down, which must not be listed because subfolders are not searched.
    write_text(root + "/preference-editors/Inner/Deep.kelpat", "{\"patcher\": {}}");
    // The folder joins the search path only now, after the failed lookup, so the next fill still
    // answers 0.
    path_addnamed(1, root.c_str(), 1);
    EXPECT_EQ(prefeditors_enumerate(mo, co), 0) << "a folder added later is not seen";
    EXPECT_EQ(linklist_getsize(m->items), 0);

    kelui::reset_prefeditors_for_testing();
    EXPECT_EQ(prefeditors_enumerate(nullptr, nullptr), 0) << "no menu: nothing listed";
    // Five patchers lie in the folder itself and two are dropped: "Audio Status" excludes a file
    // wherever it stands in the name, as "My Audio Status Panel" shows.
    ASSERT_EQ(prefeditors_enumerate(mo, co), 3) << "patchers only, none named with Audio Status, no subfolders";
    // The order ignores case: a plain byte comparison would put "MIDI Setup" before "colors". Each
    // text is the file name without its suffix and with "..." added.
    const std::string listed = "Beta...=Beta.kelpat,colors...=colors.kelpat,MIDI Setup...=MIDI Setup.kelpat";
    EXPECT_EQ(editor_items(m), listed);
    // An id that no item carries gives null instead of some other item's file.
    EXPECT_EQ(kelui::prefeditors_file(987654), nullptr);
    // Filled again when the menu opens again: the same items, the table replaced.
    ASSERT_EQ(prefeditors_enumerate(mo, co), 3);
    // The same string as before: the second fill neither added the items twice nor left ids that
    // lead to old table entries.
    EXPECT_EQ(editor_items(m), listed);
    // 255 belongs to no listed editor, and the message prints the command in hex, hence "ff".
    prefeditors_fromcmd(255);
    EXPECT_TRUE(posts.contains("prefeditors_fromcmd cmd ff"));
    object_free(m);
    // Clears the remembered folder and file table again, so the next test does not start with this
    // one's editors.
    kelui::reset_prefeditors_for_testing();
}

} // namespace
