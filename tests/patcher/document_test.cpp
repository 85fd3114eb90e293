// Loading and saving patcher documents: byte-identical round trips of the
// fixtures, patchers that compute after loading, and refused input.
#include "patcher_env.h"

#include "files/kel_path.h"

#include <functional>


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kptest;

namespace {


// Common ground for the tests below. The kptest_sink boxes report into the list behind received(),
// one entry of the form name:value for each number that arrives. The list lives outside the
// fixture and grows across calls, so an exact comparison with it holds only if it starts empty.
class Document : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        received().clear();
    }
};

} // namespace

// A box's text longer than a box holds is never cut: the box is left out with a console
// error, and saving writes it and its cords back as they were in the file.
TEST_F(Document, ABoxTextTooLongForABoxIsKeptWholeAndNotMade) {
    // The length is chosen so that the console message can be checked to the digit: 12 characters
    // of "kptest_sink ", 40000 letters and 4 of " end" make the 40016 that the error names, well
    // over the limit of 32,767.
    const std::string longtext = "kptest_sink " + std::string(40000, 'a') + " end";
    auto box = [](const std::string& id, const std::string& text) {
        return "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"" + text + "\",\"id\":\"" + id +
               "\",\"patching_rect\":[10,10,80,22]}}";
    };
    // Two of the three cords run between the same ports and end at the box that is left out; the
    // second differs just by its "order" key. The third runs to an ordinary sink, so the patcher
    // still has something to deliver once obj-2 is gone.
    const std::string doc = "{\"patcher\":{\"boxes\":[" + box("obj-1", "kptest_src 3") + "," + box("obj-2", longtext) +
                            "," + box("obj-3", "kptest_sink b") +
                            "],\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}},"
                            "{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0],\"order\":1}},"
                            "{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-3\",0]}}]}}";
    const std::string file = temp_dir() + "/long_text.kelpat";
    write_file(file, doc);
    // Both ways in are tried, since a file and a string given directly must end in the same
    // patcher, the same message and the same saved text.
    for (bool from_file : {true, false}) {
        SCOPED_TRACE(from_file ? "from a file" : "from text");
        Capture cap;
        t_jpatcher* p = from_file ? jpatcher_load(file.c_str(), 0) : load_string(doc);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(cap.has("box obj-2: its text of 40016 characters is longer than a box holds (32,767); the box is "
                            "left out, and saving keeps it as it is in the file"))
            << cap.all();
        EXPECT_EQ(jpatcher_getboxfromid(p, gensym("obj-2")), nullptr);
        ASSERT_NE(jpatcher_getboxfromid(p, gensym("obj-3")), nullptr);
        // The rest of the patcher works as before.
        received().clear();
        jpatcher_loadbang(p);
        EXPECT_EQ(received(), (std::vector<std::string>{"b:3"}));
        // A new box never takes the id the kept one has.
        EXPECT_NE(jpatcher_newobjid(p), gensym("obj-2"));
        // With obj-1 and obj-3 made, obj-2 looks free to anyone who asks the patcher for a box of
        // that id. Handing it out would put the id twice into the saved file and leave the kept
        // cords ambiguous. The second request checks that the id after the first answer is not the
        // reserved one either.
        EXPECT_NE(jpatcher_newobjid(p), gensym("obj-2"));
        std::string saved = save_text(p);
        EXPECT_NE(saved.find(longtext), std::string::npos) << "the whole text is saved";
        object_free(p);
        // Read back, it is the same file again: two cords at the kept box, one made.
        t_jpatcher* again = load_string(saved);
        ASSERT_NE(again, nullptr);
        // The comparison is with the first saved text and not with the document above, which is
        // written without the spacing and the further keys that a save puts in. What must hold is
        // that one more load and save changes nothing.
        EXPECT_EQ(save_text(again), saved);
        object_free(again);
        size_t cords = 0;
        // Each search starts one character past the last hit, or it would find the same key again
        // and never end.
        for (size_t at = saved.find("\"patchline\""); at != std::string::npos; at = saved.find("\"patchline\"", at + 1))
            ++cords;
        EXPECT_EQ(cords, 3u);
        EXPECT_NE(saved.find("\"order\""), std::string::npos) << "a kept cord keeps all its keys";
    }
}

TEST_F(Document, LoadedPatcherComputesOnLoadbang) {
    struct Case {
        const char* fixture;
        std::vector<std::string> expect;
    };
    // kptest_src 7 -> kptest_add 10 (right inlet set to 3 by the second source) -> two sinks.
    // Sources fire in box order at loadbang; the adder's right inlet holds what came last.
    const Case cases[] = {
        {"subpatcher.kelpat", {"out:15"}},
        {"placeholder.kelpat", {"after:4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // The cases share one list of received values; without this the second case would still
        // see the "out:15" of the first and its exact comparison would fail.
        received().clear();
        t_jpatcher* p = jpatcher_load(fixture_path(c.fixture).c_str(), 0);
        ASSERT_NE(p, nullptr);
        jpatcher_loadbang(p);
        EXPECT_EQ(received(), c.expect);
        object_free(p);
    }
}

// The whole vector is compared, so the order of arrival counts as much as the values. The 10 at
// each sink is 7 + 3, which comes out only if the right inlet was set before the left one took the
// 7. A change in loadbang order or in the order an outlet serves its cords shows up here.
TEST_F(Document, FlatPatcherDeliversThroughEveryCord) {
    t_jpatcher* p = jpatcher_load(fixture_path("flat.kelpat").c_str(), 0);
    ASSERT_NE(p, nullptr);
    jpatcher_loadbang(p);
    // Boxes take loadbang newest first: obj-5 sets the adder's right inlet to 3,
    // then obj-1 sends 7; the adder's outlet reaches the right sink before the left.
    EXPECT_EQ(received(), (std::vector<std::string>{"right:10", "left:10"}));
    object_free(p);
}

TEST_F(Document, LoadbangRunsOncePerEvent) {
    t_jpatcher* p = jpatcher_load(fixture_path("subpatcher.kelpat").c_str(), 0);
    ASSERT_NE(p, nullptr);
    jpatcher_loadbang(p);
    jpatcher_loadbang(p);
    // Two separate calls are two events; each reaches the sink once.
    EXPECT_EQ(received(), (std::vector<std::string>{"out:15", "out:15"}));
    object_free(p);
}

TEST_F(Document, DuplicateIdsGetFreshIds) {
    t_jpatcher* p = jpatcher_load(fixture_path("duplicate_ids.kelpat").c_str(), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(jpatcher_get_count(p), 3);
    std::vector<std::string> ids;
    // The walk starts at the list's last object and goes backwards, so ids[0] is the box at that
    // end, and it is the one expected to keep "obj-1".
    for (t_jbox* b = jpatcher_get_lastobject(p); b; b = jbox_get_prevobject(b)) ids.push_back(jbox_get_id(b)->s_name);
    ASSERT_EQ(ids.size(), 3u);
    // Together the four checks prove that all three ids differ: ids[0] is "obj-1", ids[1] is not,
    // and ids[2] equals neither. Cords name their boxes by id, so two equal ids would make a saved
    // cord ambiguous.
    EXPECT_EQ(ids[0], "obj-1");
    EXPECT_NE(ids[1], "obj-1");
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_NE(ids[0], ids[2]);
    object_free(p);
}

TEST_F(Document, SuccessfulSaveLeavesThePatcherClean) {
    t_jpatcher* p = jpatcher_load(fixture_path("flat.kelpat").c_str(), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(jpatcher_getdirty(p), 0);
    // Any edit would do here; deleting a box is one that marks the patcher by itself, so the flag
    // goes from 0 to 1 without a call to jpatcher_dirty.
    jpatcher_deleteobj(p, jpatcher_getboxfromid(p, gensym("obj-4")));
    EXPECT_EQ(jpatcher_getdirty(p), 1);
    std::string path = temp_dir() + "/clean.kelpat";
    ASSERT_EQ(jpatcher_saveto(p, nullptr, path.c_str(), 0, 0), 0);
    EXPECT_EQ(jpatcher_getdirty(p), 0);
    // A failed save keeps the document dirty.
    jpatcher_dirty(p);
    {
        Capture cap;
        // The folder does not exist, so the file cannot be created. The flag was set again just
        // before, because the good save had cleared it; a save that cleared it before knowing the
        // outcome would leave 0 and lose the sign that there are unsaved changes.
        EXPECT_NE(jpatcher_saveto(p, nullptr, "/nonexistent-folder/x.kelpat", 0, 0), 0);
        EXPECT_TRUE(cap.has("jpatcher_saveto: error"));
    }
    EXPECT_EQ(jpatcher_getdirty(p), 1);
    object_free(p);
}

TEST_F(Document, DeletingABoxTakesItsCords) {
    t_jpatcher* p = jpatcher_load(fixture_path("flat.kelpat").c_str(), 0);
    ASSERT_NE(p, nullptr);
    // obj-2 is the adder, and every cord of this fixture has it at one end: two come in from the
    // sources and two go out to the sinks. Removing it must therefore leave the cord list empty,
    // and the sources that still fire at loadbang reach nobody.
    jpatcher_deleteobj(p, jpatcher_getboxfromid(p, gensym("obj-2")));
    EXPECT_EQ(jpatcher_get_firstline(p), nullptr);
    jpatcher_loadbang(p);
    EXPECT_TRUE(received().empty());
    object_free(p);
}

TEST_F(Document, PastingTwiceGivesTwoConnectedCopies) {
    const char* text =
        "{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_src 1\",\"id\":\"obj-1\"}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_sink twice\",\"id\":\"obj-2\"}}],"
        "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}]}";
    t_jpatcher* p = load_string("{\"patcher\":{}}");
    ASSERT_NE(p, nullptr);
    t_jpatcher* scratch = load_string(std::string("{\"patcher\":") + text + "}");
    ASSERT_NE(scratch, nullptr);
    // The dictionary is filled from a scratch patcher and then pasted twice, so a paste may not
    // use up or alter what it reads. It still belongs to the test afterwards, which frees it at
    // the end.
    t_dictionary* d = dictionary_new();
    ASSERT_EQ(jpatcher_appendtodictionary(scratch, d), 0);
    EXPECT_EQ(jpatcher_pastefromdictionary(p, d), 0);
    EXPECT_EQ(jpatcher_pastefromdictionary(p, d), 0);
    EXPECT_EQ(jpatcher_get_count(p), 4);
    long cords = 0;
    for (t_jpatchline* l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l)) {
        cords++;
        std::string a = jbox_get_id(jpatchline_get_box1(l))->s_name, b = jbox_get_id(jpatchline_get_box2(l))->s_name;
        // The first copy goes into an empty patcher and can keep obj-1 and obj-2; the second must
        // get fresh ids. A cord is right if both its ends have the old ids or neither has. One old
        // and one new end would mean that a cord was tied to the box of the other copy, because
        // its ends were not renamed along with the boxes.
        EXPECT_TRUE((a == "obj-1" && b == "obj-2") || (a != "obj-1" && b != "obj-2")) << a << " " << b;
    }
    EXPECT_EQ(cords, 2);
    jpatcher_loadbang(p);
    EXPECT_EQ(received(), (std::vector<std::string>{"twice:1", "twice:1"}));
    object_free(as_obj_dict(d));
    object_free(scratch);
    object_free(p);
}

TEST_F(Document, PasteFromAnotherNamespaceIsRefused) {
    t_jpatcher* p = load_string("{\"patcher\":{}}");
    ASSERT_NE(p, nullptr);
    t_jpatcher* other = load_string("{\"patcher\":{\"classnamespace\":\"zurn\"}}");
    ASSERT_NE(other, nullptr);
    // The paste is given nothing but this dictionary, so the name space it came from has to travel
    // inside it. The target names none and counts as "box", which is the second name in the
    // message. A refusal is complete: the result is -1 and no box is made.
    t_dictionary* d = dictionary_new();
    jpatcher_appendtodictionary(other, d);
    Capture cap;
    EXPECT_EQ(jpatcher_pastefromdictionary(p, d), -1);
    EXPECT_TRUE(cap.has("cannot paste from zurn into box")) << cap.all();
    EXPECT_EQ(jpatcher_get_count(p), 0);
    object_free(as_obj_dict(d));
    object_free(other);
    object_free(p);
}

TEST_F(Document, MonikersFindBoxesAndCordsAgain) {
    t_jpatcher* p = jpatcher_load(fixture_path("flat.kelpat").c_str(), 0);
    ASSERT_NE(p, nullptr);
    t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-2"));
    // A moniker is a dictionary that describes an object well enough to find it again in the same
    // patcher. The box is passed as its object and comes back as that same pointer; a cord is
    // passed as itself. Each moniker belongs to the caller, so both are freed here.
    t_dictionary* m = jpatcher_monikerforobject(p, jbox_get_object(b));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(jpatcher_objectformoniker(p, as_obj_dict(m)), jbox_get_object(b));
    t_jpatchline* l = jpatcher_get_firstline(p);
    t_dictionary* lm = jpatcher_monikerforobject(p, (t_object*)l);
    ASSERT_NE(lm, nullptr);
    EXPECT_EQ(jpatcher_objectformoniker(p, as_obj_dict(lm)), (t_object*)l);
    EXPECT_FALSE(jpatcher_comparemonikers(p, as_obj_dict(m), as_obj_dict(lm)));
    object_free(as_obj_dict(m));
    object_free(as_obj_dict(lm));
    object_free(p);
}

// ---- refused input ----

namespace {

// Builds a document of patchers inside each other, each holding a single "p" box, with an empty
// patcher innermost. A depth of 1 gives
// {"patcher":{"boxes":[{"box":{"kelclass":"newobj","text":"p","patcher":{}}}]}}. Each level adds
// exactly one "text" key, which lets a test count the levels that survive a save. The closing loop
// must run as often as the opening one, or the text no longer parses.
std::string nested_patcher(int depth) {
    std::string s = "{\"patcher\":";
    for (int i = 0; i < depth; i++) s += "{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p\",\"patcher\":";
    s += "{}";
    for (int i = 0; i < depth; i++) s += "}}]}";
    return s + "}";
}

} // namespace

TEST_F(Document, BadInputIsRefusedWithAConsoleError) {
    struct Case {
        const char* name;
        std::string text;
        bool loads;                          // a patcher is still made (what is valid is kept)
        std::vector<const char*> messages;   // parts of console lines
        long boxes;                          // boxes made when it loads
    };
    // The cases fall into two groups. If the text does not parse, or has no patcher dictionary at
    // its top, nothing is made. If a single entry or value is wrong, just that part is dropped and
    // the rest loads: in "wrongtypes" the entries 7 and {"box":5} are skipped, while the third box
    // is made without its bad rectangle and id, which gives 1 box. In "deep" the count is also 1,
    // since it covers the top patcher and not the boxes of its subpatchers.
    const Case cases[] = {
        {"notjson", "this is not json", false, {"error parsing patcher file notjson"}, 0},
        {"truncated", "{\"patcher\":{\"boxes\":[", false, {"error parsing patcher file truncated"}, 0},
        {"empty", "", false, {"error parsing patcher file empty"}, 0},
        {"array", "[1,2,3]", false, {"patcher file array: the top level is not a dictionary"}, 0},
        {"nopatcher", "{\"other\":{}}", false, {"patcher file nopatcher missing patcher!"}, 0},
        {"patchernotdict", "{\"patcher\":5}", false, {"patcher file patchernotdict missing patcher!"}, 0},
        {"boxesnotarray", "{\"patcher\":{\"boxes\":5,\"lines\":\"x\"}}", true,
         {"patcher file boxesnotarray: ignored an entry that is not a box dictionary in \"boxes\"",
          "patcher file boxesnotarray: ignored an entry that is not a dictionary in \"lines\""},
         0},
        {"wrongtypes",
         "{\"patcher\":{\"rect\":\"wide\",\"gridsize\":[1],\"default_fontsize\":\"big\",\"boxes\":[7,{\"box\":5},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_sink t\",\"patching_rect\":\"x\",\"id\":12}}]}}",
         true,
         {"patcher file wrongtypes: ignored a value of the wrong type for \"rect\"",
          "patcher file wrongtypes: ignored a value of the wrong type for \"gridsize\"",
          "patcher file wrongtypes: ignored a value of the wrong type for \"default_fontsize\"",
          "patcher file wrongtypes: ignored a value of the wrong type for \"box\"",
          "patcher file wrongtypes: ignored a value of the wrong type for \"patching_rect\"",
          "patcher file wrongtypes: ignored a value of the wrong type for \"id\""},
         1},
        {"nokelclass", "{\"patcher\":{\"boxes\":[{\"box\":{\"text\":\"kptest_sink t\"}}]}}", true,
         {"patcher file nokelclass: ignored a box without \"kelclass\""}, 0},
        {"nopatchline", "{\"patcher\":{\"lines\":[{\"cord\":{}}]}}", true,
         {"patcher file nopatchline: ignored an entry without \"patchline\" in \"lines\""}, 0},
        {"missingbox",
         "{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_src 1\",\"id\":\"obj-1\"}}],"
         "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-77\",0]}}]}}",
         true, {"patchcord destination obj-77 not found: deleting patchcord"}, 1},
        {"badportnumber",
         "{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_src 1\",\"id\":\"obj-1\"}}],"
         "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",\"zero\"],\"destination\":[\"obj-1\",0]}}]}}",
         true, {"patchcord: bad outlet or inlet number: deleting patchcord"}, 1},
        {"deep", nested_patcher(70), true, {"subpatchers nested deeper than 64 levels are not loaded"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture cap;
        // The case's name is passed as the file name too, which is why it turns up inside the
        // expected messages; renaming a case means changing them as well.
        t_jpatcher* p = load_string(c.text, c.name);
        // This check does not stop the test, so one wrong case still lets the others run, and the
        // block below has to look at the pointer before using it.
        EXPECT_EQ(p != nullptr, c.loads) << cap.all();
        for (const char* m : c.messages) EXPECT_TRUE(cap.has(m)) << m << "\n" << cap.all();
        if (p) {
            EXPECT_EQ(jpatcher_get_count(p), c.boxes);
            // Whatever loaded saves again.
            EXPECT_FALSE(save_text(p).empty());
            object_free(p);
        }
    }
}

TEST_F(Document, ProblemsOfOneFileAreListedUpToTen) {
    std::string boxes;
    // Each of the 25 boxes carries one fault, a string where "hidden" wants a number. The first 10
    // are listed and the other 15 are summed up in one closing line, so a badly damaged file
    // cannot flood the console. The limit is on messages and not on loading: all 25 boxes are
    // made.
    for (int i = 0; i < 25; i++) boxes += std::string(i ? "," : "") + "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"\",\"hidden\":\"no\"}}";
    Capture cap;
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[" + boxes + "]}}", "many");
    ASSERT_NE(p, nullptr);
    long listed = 0;
    for (auto& l : cap.lines)
        if (l.find("patcher file many: ignored a value of the wrong type for \"hidden\"") != std::string::npos) listed++;
    EXPECT_EQ(listed, 10);
    EXPECT_TRUE(cap.has("patcher file many: 15 further problems not listed")) << cap.all();
    EXPECT_EQ(jpatcher_get_count(p), 25);
    object_free(p);
}

TEST_F(Document, DeepNestingKeepsTheUnloadedPartOnSave) {
    // 70 is chosen to lie past the limit of 64 nested levels, so the innermost ones are not built
    // as patchers. They have to be carried along as data, or opening and saving such a file would
    // destroy them.
    std::string text = nested_patcher(70);
    t_jpatcher* p;
    {
        Capture cap;
        p = load_string(text, "deep");
    }
    ASSERT_NE(p, nullptr);
    std::string saved = save_text(p);
    object_free(p);
    // Every level is still there in the saved text.
    size_t count = 0;
    // One "text" key stands for one level, so 70 hits mean that no level was lost, neither among
    // those built nor among those merely kept.
    for (size_t at = saved.find("\"text\""); at != std::string::npos; at = saved.find("\"text\"", at + 1)) count++;
    EXPECT_EQ(count, 70u);
}

TEST_F(Document, FileErrorsNameTheFile) {
    {
        Capture cap;
        EXPECT_EQ(jpatcher_load("/nonexistent-folder/none.kelpat", 0), nullptr);
        EXPECT_TRUE(cap.has("/nonexistent-folder/none.kelpat")) << cap.all();
    }
    // A file over the size limit is refused before it is read.
    std::string big = temp_dir() + "/big.kelpat";
    int fd = open(big.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Setting the length makes a file one byte over the limit without writing 256 MiB of data.
    // O_TRUNC above clears what an earlier run may have left under the same name.
    ASSERT_EQ(ftruncate(fd, (off_t)JPATCHER_MAX_FILE_BYTES + 1), 0);
    close(fd);
    {
        Capture cap;
        EXPECT_EQ(jpatcher_load(big.c_str(), 0), nullptr);
        EXPECT_TRUE(cap.has("larger than 256 MiB")) << cap.all();
    }
    unlink(big.c_str());
}

TEST_F(Document, LoadingReadsThePatcherKeys) {
    struct Case {
        const char* name;
        const char* patcher;   // the "patcher" dictionary
        std::function<void(t_jpatcher*)> check;
    };
    // Each case loads one small patcher dictionary and looks at the fields it leads to. The value
    // of "gridonopen" in a file is one more than the field it sets: 1 gives 0 and 2 gives 1.
    const Case cases[] = {
        {"grid off", "{\"gridonopen\":1}", [](t_jpatcher* p) { EXPECT_EQ(p->gridonopen, 0); }},
        {"grid on", "{\"gridonopen\":2}", [](t_jpatcher* p) { EXPECT_EQ(p->gridonopen, 1); }},
        {"open size only", "{\"rect\":[10,20,640,480],\"openrect\":[0,0,400,300]}",
         [](t_jpatcher* p) {
             // An "openrect" that starts at 0, 0 supplies a size and no position: x and y stay at
             // the 10 and 20 of "rect", while width and height become 400 and 300.
             EXPECT_EQ(p->rect.x, 10);
             EXPECT_EQ(p->rect.y, 20);
             EXPECT_EQ(p->rect.width, 400);
             EXPECT_EQ(p->rect.height, 300);
         }},
        {"open position and size", "{\"rect\":[10,20,640,480],\"openrect\":[50,60,400,300]}",
         [](t_jpatcher* p) {
             // Here "openrect" has a position of its own, so 50 and 60 replace the 10 and 20 of
             // "rect" as well.
             EXPECT_EQ(p->rect.x, 50);
             EXPECT_EQ(p->rect.y, 60);
             EXPECT_EQ(p->rect.width, 400);
         }},
        {"empty name space", "{\"classnamespace\":\"\"}",
         [](t_jpatcher* p) { EXPECT_STREQ(p->classnamespace->s_name, "box"); }},
        {"placeholder from a position",
         "{\"boxes\":[{\"box\":{\"kelclass\":\"nosuchclass\",\"id\":\"obj-1\",\"patching_position\":[30,40]}}]}",
         [](t_jpatcher* p) {
             t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-1"));
             ASSERT_NE(b, nullptr);
             // The class is unknown, so a placeholder box takes its place instead of the entry
             // being lost. The file gives a position but no size, and the box gets a default of
             // 100 by 20 at that position.
             EXPECT_EQ(jbox_get_bogus(b), 1);
             t_rect r;
             jbox_get_patching_rect(b, &r);
             EXPECT_EQ(r.x, 30);
             EXPECT_EQ(r.y, 40);
             EXPECT_EQ(r.width, 100);
             EXPECT_EQ(r.height, 20);
         }},
        {"title and name", "{\"title\":\"Mixer\",\"name\":\"mix\"}",
         [](t_jpatcher* p) {
             EXPECT_STREQ(jpatcher_get_title(p)->s_name, "Mixer");
             EXPECT_STREQ(jpatcher_get_name(p)->s_name, "mix");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture cap;
        t_jpatcher* p = load_string(std::string("{\"patcher\":") + c.patcher + "}", c.name);
        ASSERT_NE(p, nullptr) << cap.all();
        c.check(p);
        object_free(p);
    }
}

TEST_F(Document, KeysOfOtherPartsAreKeptOnSave) {
    const char* text =
        "{\"patcher\":{\"locked\":1,\"defrect\":[0,0,10,10],"
        "\"boxgroups\":[{\"boxes\":[\"obj-1\",\"obj-2\"]}],\"styles\":[{\"name\":\"dark\",\"default\":{\"fontsize\":[9.0]}}],"
        "\"futurekey\":\"kept\",\"boxes\":[{\"box\":{\"kelclass\":\"nosuchui\",\"id\":\"obj-1\","
        "\"items\":[{\"a\":1},{\"b\":[1,2]}]}}]}}";
    Capture cap;
    t_jpatcher* p = load_string(text, "extra");
    ASSERT_NE(p, nullptr);
    std::string first = save_text(p);
    object_free(p);
    // What the patcher does not build itself comes back; keys that are only read do not.
    for (const char* key : {"\"boxgroups\"", "\"styles\"", "\"futurekey\" : \"kept\"", "\"items\""})
        EXPECT_NE(first.find(key), std::string::npos) << key << "\n" << first;
    for (const char* key : {"\"locked\"", "\"defrect\""}) EXPECT_EQ(first.find(key), std::string::npos) << key;
    // Keys that are merely carried along are written after those the patcher builds itself.
    EXPECT_LT(first.find("\"lines\""), first.find("\"boxgroups\""));
    // The saved text is stable, and stays so once the first patcher is gone.
    t_jpatcher* again = load_string(first, "extra-saved");
    ASSERT_NE(again, nullptr);
    std::string second = save_text(again);
    // The first save is compared with the second and not with the source text, because the first
    // one drops "locked" and "defrect" and so differs from what was read.
    EXPECT_EQ(first, second);
    // Saving the same patcher once more shows that a save does not use up the kept keys. The
    // patcher that first held them is already freed, so these must be held by the new one.
    EXPECT_EQ(save_text(again), second);
    object_free(again);
}

// A file's plain cords (ends only) are made from their ends after the boxes, the
// rest from their dictionaries: loading a file must give the same patcher, cords in
// the same order with their attributes, and the same complaints as building one
// from a dictionary its caller keeps.
TEST_F(Document, CordsOfALoadedFileMatchCordsBuiltFromAKeptDictionary) {
    auto box = [](int id, const char* text, int ins, int outs) {
        return "{ \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"" + std::string(text) + "\", \"id\" : \"obj-" +
               std::to_string(id) + "\", \"numinlets\" : " + std::to_string(ins) + ", \"numoutlets\" : " +
               std::to_string(outs) + ", \"patching_rect\" : [ 10.0, " + std::to_string(id * 40) + ".0, 60.0, 22.0 ] } }";
    };
    // The last argument is raw text put after the two ends. Left empty it gives a plain cord; with
    // further keys, which must begin with a comma, it gives one that has to be made from its
    // dictionary.
    auto cord = [](const char* from, int outlet, const char* to, int inlet, const char* more) {
        return "{ \"patchline\" : { \"source\" : [ \"" + std::string(from) + "\", " + std::to_string(outlet) +
               " ], \"destination\" : [ \"" + to + "\", " + std::to_string(inlet) + " ]" + more + " } }";
    };
    // Plain cords and cords with further keys alternate on purpose. The two kinds are made in
    // different ways, and if one kind were made first as a group, the saved order would no longer
    // be that of the file. The three bad entries stand between good ones, so skipping one must not
    // shift or drop its neighbours.
    std::string text = "{ \"patcher\" : { \"boxes\" : [ " + box(1, "kptest_src 7", 1, 1) + ", " + box(2, "kptest_add 1", 2, 1) + ", " +
                       box(3, "kptest_add 2", 2, 1) + ", " + box(4, "kptest_add 5", 2, 1) + " ], \"lines\" : [ " +
                       cord("obj-1", 0, "obj-2", 0, "") + ", " +
                       cord("obj-2", 0, "obj-3", 1, ", \"hidden\" : 1, \"midpoints\" : [ 5.0, 6.0, 7.0, 8.0 ]") + ", " +
                       cord("obj-2", 0, "obj-4", 0, "") + ", 7, " +                   // not a cord
                       cord("obj-4", 0, "obj-3", 0, ", \"disabled\" : 1") + ", " +
                       cord("obj-9", 0, "obj-3", 0, "") + ", " +                       // no such box
                       cord("obj-1", 0, "obj-2", 0, "") + ", " +                       // already there
                       cord("obj-4", 0, "obj-2", 1, "") + " ] } }\n";

    std::string loaded, kept;
    std::vector<std::string> loaded_console, kept_console;
    {
        Capture cap;
        t_jpatcher* p = load_string(text, "cords");
        ASSERT_NE(p, nullptr) << cap.all();
        loaded = save_text(p);
        // The lines are copied before the patcher is freed, here and in the block below, so both
        // lists cover the same span of work.
        loaded_console = cap.lines;
        object_free(p);
    }
    {
        Capture cap;
        t_jsonreader* r = jsonreader_new();
        t_atom doc;
        ASSERT_EQ(jsonreader_parse(r, text.c_str(), &doc), 0);
        // The parsed document outlives its reader and belongs to the test from here on.
        object_free(r);
        t_object* pd = nullptr;
        ASSERT_EQ(dictionary_getdictionary((t_dictionary*)doc.a_w.w_obj, gensym("patcher"), &pd), 0);
        t_atom a;
        atom_setobj(&a, pd);
        // The patcher is built straight from a dictionary that stays inside the parsed document.
        // The document is therefore freed last, after the patcher that was made from it.
        auto* p = (t_jpatcher*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a);
        ASSERT_NE(p, nullptr) << cap.all();
        kept = save_text(p);
        kept_console = cap.lines;
        object_free(p);
        object_free(doc.a_w.w_obj);
    }
    // Two empty strings would be equal, so a save that failed both ways would otherwise pass the
    // next check.
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(loaded, kept);
    // Loading also names the file in what it ignored.
    ASSERT_EQ(loaded_console.size(), 2u);
    EXPECT_EQ(loaded_console[0], "patcher file cords: ignored an entry that is not a dictionary in \"lines\"");
    // The entry 7 is reported when a file is loaded and passed over in silence when a patcher is
    // built from a dictionary, so the second list holds just the line about the missing obj-9,
    // word for word the same. The cord that is already there adds no line in either case.
    EXPECT_EQ(kept_console, std::vector<std::string>{loaded_console[1]});
    // Cords keep the file's order and their own keys.
    size_t first = loaded.find("\"obj-1\", 0 ]"), hidden = loaded.find("\"hidden\" : 1"), last = loaded.find("\"obj-4\", 0 ]");
    EXPECT_NE(hidden, std::string::npos);
    EXPECT_NE(loaded.find("\"disabled\" : 1"), std::string::npos);
    EXPECT_LT(first, hidden);
    // The first place where "obj-4", 0 ] occurs is the destination of the third cord, which is
    // plain, while "hidden" belongs to the second. The two comparisons thus pin the order plain,
    // with keys, plain; plain cords made ahead of the others would break this one.
    EXPECT_LT(hidden, last);
}

// A cord of a file that has a colour of its own gives it back and saves it; a plain one
// makes no further record of its own until it is drawn or changed.
TEST_F(Document, ACordsOwnColourComesBackAndAPlainCordStaysBare) {
    auto box = [](int id) {
        return "{ \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"kptest_add 1\", \"id\" : \"obj-" + std::to_string(id) +
               "\", \"numinlets\" : 2, \"numoutlets\" : 1, \"patching_rect\" : [ 10.0, " + std::to_string(id * 40) +
               ".0, 60.0, 22.0 ] } }";
    };
    const std::string text = "{ \"patcher\" : { \"boxes\" : [ " + box(1) + ", " + box(2) + ", " + box(3) +
                             " ], \"lines\" : [ { \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ "
                             "\"obj-2\", 0 ], \"color\" : [ 0.5, 0.25, 0.125, 1.0 ] } }, { \"patchline\" : { \"source\" : "
                             "[ \"obj-2\", 0 ], \"destination\" : [ \"obj-3\", 0 ] } } ] } }\n";
    t_jpatcher* p = load_string(text, "colours");
    ASSERT_NE(p, nullptr);
    t_jbox* a = jpatcher_getboxfromid(p, gensym("obj-1"));
    t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-2"));
    t_jbox* c = jpatcher_getboxfromid(p, gensym("obj-3"));
    t_jpatchline* own = jpatcher_getpatchline(p, a, 0, b, 0);
    t_jpatchline* plain = jpatcher_getpatchline(p, b, 0, c, 0);
    ASSERT_TRUE(own && plain);
    t_jrgba got{};
    ASSERT_EQ(jpatchline_get_color(own, &got), 0);
    // The colour parts are 0.5, 0.25 and 0.125, which binary floating point holds exactly, so they
    // can be compared for equality after a trip through text.
    EXPECT_EQ(got.red, 0.5);
    EXPECT_EQ(got.green, 0.25);
    EXPECT_EQ(got.blue, 0.125);
    EXPECT_EQ(own->owncolor, 1);
    // This is looked at before the colour and threshold of the plain cord are read, so it speaks
    // of loading alone. The reads after it must still answer with the defaults although the cord
    // has no record to take them from.
    EXPECT_EQ(plain->impl, nullptr) << "a cord neither drawn nor changed keeps no further record";
    ASSERT_EQ(jpatchline_get_color(plain, &got), 0);
    EXPECT_EQ(got.red, 0.2) << "Kel's own cord colour";
    EXPECT_EQ(jpatchline_get_straightthresh(plain), 6.0);
    const std::string saved = save_text(p);
    object_free(p);
    ASSERT_NE(saved.find("0.125"), std::string::npos) << saved;
    // The first and the last hit being the same place means that the key occurs once. If it did
    // not occur at all both searches would agree too, which is why the check for 0.125 comes first
    // and stops the test.
    EXPECT_EQ(saved.find("\"color\""), saved.rfind("\"color\"")) << "only the coloured cord saves a colour:\n" << saved;
    t_jpatcher* again = load_string(saved, "colours again");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(save_text(again), saved);
    object_free(again);
}
