// The vaultry's data files, headless: the XML layout byte for byte, XML and JSON round
// trips of awkward names and values, backups, failed writes, the automatic read, the
// XML reader's refusals and limits, and the storage dictionary loaded over locked slots.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "params/kel_params.h"
#include "tests/externals/vaultry/vaultry_fixture.h"
#include "tests/support/post_capture.h"
#include "tests/support/temp_home.h"

namespace {

using vtest::B;
using Lines = objtest::Lines;

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of throwing. Binary mode leaves line ends alone, which the byte-for-byte comparison
// needs.
std::string slurp(const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// Replaces whatever the file held. The temporary stream is closed at the end of the statement, so
// the text is on disk when the next line reads the file.
void spit(const std::string& f, const std::string& text) { std::ofstream(f, std::ios::binary) << text; }
bool present(const std::string& f) { return ::access(f.c_str(), F_OK) == 0; }
// Matches the start of a post and nothing more, for messages whose tail varies, such as the number
// after "at byte offset".
bool posted(const keltest::PostCapture& p, const std::string& start) {
    for (const std::string& t : p.texts())
        if (t.rfind(start, 0) == 0) return true;
    return false;
}

// The answer of the next save dialog, and the name it proposed.
std::string g_answer;
std::string g_proposed;
// Stands in for the file dialog. The name argument works both ways: the proposal is copied to
// g_proposed before the chosen file name overwrites it. An empty g_answer returns 1, which the
// caller takes as a cancel; a path that cannot be resolved does the same. Since SetUp clears
// g_proposed, an empty value later means that no dialog was opened.
long dialog(const t_kel_dialog_request*, char* name, short* path, t_fourcc* type) {
    g_proposed = name;
    if (g_answer.empty()) return 1;
    char file[MAX_PATH_CHARS] = "";
    if (path_frompotentialpathname(g_answer.c_str(), path, file) != 0) return 1;
    std::snprintf(name, MAX_PATH_CHARS, "%s", file);
    if (type) *type = 0;
    return 0;
}

// Fixture with a temporary folder per test and the dialog hook in place. The patcher and its
// message logs come from the base class; the helpers here send messages to obj-1 and look straight
// into its item tree.
class Files : public vtest::VaultryTest {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp fills in the final X characters in place.
        char t[] = "/tmp/vaultryfilesXXXXXX";
        ASSERT_NE(::mkdtemp(t), nullptr);
        dir = t;
        keltest::remove_at_exit(dir);
        old_ = fileutils_setdialoghook(dialog);
        g_answer.clear();
        g_proposed.clear();
    }
    // The base TearDown frees the patcher and runs the queue, so it comes before the folder is
    // deleted: whatever the object still does with files then finds the folder in place.
    void TearDown() override {
        fileutils_setdialoghook(old_);
        vtest::VaultryTest::TearDown();
        ::chmod(dir.c_str(), 0700);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // The guide's patcher: gain beside the vaultry, pan and osc in the subpatcher voice.
    void synth(const std::string& text = "vaultry synth") {
        load({{"obj-1", text, "", {}},
              {"obj-2", "pattr gain", "", {}},
              {"obj-3", "p voice", "voice", {{"obj-2", "pattr osc", "", {}}, {"obj-1", "pattr pan", "", {}}}}});
        watch("obj-1");
    }
    // Builds the state that kExample describes. Slot 1 takes gain 0.5, pan -0.2 and osc "sine
    // 440", then gets its name and lock. Slot 2 is made by storing voice::pan alone at 0.1, so
    // gain and osc have no value there and are written as value = "".
    void example() {
        send("obj-2", "0.5");
        send("obj-3/obj-1", "-0.2");
        send("obj-3/obj-2", "sine 440");
        send("obj-1", "store 1");
        send("obj-1", "slotname 1 intro");
        send("obj-1", "lock 1 1");
        send("obj-3/obj-1", "0.1");
        send("obj-1", "store voice::pan 2");
    }
    // The synth patcher with slot 1 written to f, then stored again under savemode 2: unsaved.
    void unsaved_under_savemode2(const std::string& f) {
        // The ASSERT in this helper leaves the helper but not the test that called it, so callers
        // wrap it in ASSERT_NO_FATAL_FAILURE. On return the file holds gain 1 while slot 1 in
        // memory holds gain 2.
        synth();
        send("obj-2", "1");
        send("obj-1", "store 1");
        // The object answers with the bare file name, so the folder is cut off at the last slash.
        std::string name = f.substr(f.rfind('/') + 1);
        ASSERT_EQ(file(("write " + f).c_str()), (Lines{"write " + name + " 1"}));
        send("obj-1", "savemode 2");
        send("obj-2", "2");
        send("obj-1", "store 1");
    }
    // Runs the deferred file messages.
    Lines file(const char* text) {
        // The first call empties the log, so the returned lines belong to this command alone.
        // Without the queue run the deferred read or write would not have happened yet and the
        // result would be empty.
        out("obj-1");
        send("obj-1", text);
        vtest::run_queue();
        return out("obj-1");
    }
    // For queries, which answer before send returns; the queue is not run, so a file command sent
    // this way would show no answer.
    Lines ask(const char* text) {
        out("obj-1");
        send("obj-1", text);
        return out("obj-1");
    }
    // Walks the item tree depth first and compares the full path, for example "voice::pan". Items
    // with children are passed over, so a subpatcher's own item is not returned. Gives null when
    // nothing matches.
    t_pattritem* leaf(const char* path) {
        t_vaultry* x = vaultry("obj-1");
        std::function<t_pattritem*(ItemList*)> walk = [&](ItemList* l) -> t_pattritem* {
            if (!l) return nullptr;
            for (t_pattritem* n : *l) {
                if (n->path && !std::strcmp(n->path->s_name, path) && !n->children) return n;
                if (t_pattritem* f = walk(n->children)) return f;
            }
            return nullptr;
        };
        return walk(x->d->items);
    }
    // A slot's record of a client as message text, or "(none)".
    std::string stored(const char* path, t_atom_long n) {
        // The text is built as a message named "v" and the two characters "v " are then dropped.
        // Number types stay visible: an int reads "4", a float "0.75f".
        t_pattritem* l = leaf(path);
        t_pattrslot* r = record(l, n);
        if (!r) return "(none)";
        return objtest::message_text(gensym("v"), long(r->count), r->atoms).substr(2);
    }
    // Hands the atoms over directly, where send would first have to parse them from text. Values
    // such as ";" or "," and very long lists arrive exactly as built.
    void set_value(const char* client, std::vector<t_atom> atoms) {
        object_setvalueof(obj(client), long(atoms.size()), atoms.data());
    }
    // Frees the patcher but keeps the folder and the dialog hook, so one test can load a second
    // patcher that reads the first one's files. Needed before another load, which overwrites p
    // without freeing it. The logs go too, so the outlet must be watched again.
    void TearDownPatcher() { vtest::VaultryTest::TearDown(); }
    void parse(t_dictionary* d) { object_method(obj("obj-1"), gensym("json_parse"), d); }
    // Accepts a null item and gives null when slot n has no record. The default iterator is a
    // placeholder: l is tested before it could be compared. The result points into the object's
    // own slot map and must not be freed.
    static t_pattrslot* record(t_pattritem* l, t_atom_long n) {
        auto it = l ? l->slots->find(n) : std::map<t_atom_long, t_pattrslot*>::iterator();
        return l && it != l->slots->end() ? it->second : nullptr;
    }
    std::string dir;

private:
    t_kel_dialog_fn old_ = nullptr;
};

// Expected file for example(). An unlocked, unnamed slot carries neither attribute, as slot 2
// shows; a client without data keeps its line with an empty value. In the file pan precedes osc,
// although synth lists the osc box first. The text ends with a blank line.
const char* kExample =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
    "\n"
    "<vaultry name = \"synth\">\n"
    "\t<slot number = \"1\" lock = \"1\" name = \"intro\">\n"
    "\t\t<pattr name = \"gain\" value = \"0.5\" />\n"
    "\t\t<patcher name = \"voice\">\n"
    "\t\t\t<pattr name = \"pan\" value = \"-0.2\" />\n"
    "\t\t\t<pattr name = \"osc\" value = \"sine 440\" />\n"
    "\t\t</patcher>\n"
    "\t</slot>\n"
    "\t<slot number = \"2\">\n"
    "\t\t<pattr name = \"gain\" value = \"\" />\n"
    "\t\t<patcher name = \"voice\">\n"
    "\t\t\t<pattr name = \"pan\" value = \"0.1\" />\n"
    "\t\t\t<pattr name = \"osc\" value = \"\" />\n"
    "\t\t</patcher>\n"
    "\t</slot>\n"
    "\t<clientstate>\n"
    "\t\t<path name = \"voice::pan\" active = \"0\" />\n"
    "\t</clientstate>\n"
    "</vaultry>\n"
    "\n";

TEST_F(Files, TheXmlLayoutIsWrittenByteForByte) {
    synth();
    example();
    // These two messages set up the clientstate block at the end of kExample, which names
    // voice::pan, the one client made inactive.
    send("obj-1", "activewritemode 1");
    send("obj-1", "active voice::pan 0");
    std::string f = dir + "/synth.xml";
    EXPECT_EQ(file(("writexml " + f).c_str()), (Lines{"write synth.xml 1"}));
    EXPECT_EQ(slurp(f), kExample);
    EXPECT_FALSE(vaultry("obj-1")->datamodified);
}

// Each format: a locked and named slot, a name with quote and ampersand, values with
// "$1", ";" and ",", a 1 MB value; all come back after the slots were changed.
TEST_F(Files, BothFormatsRoundTripNamesLocksAndAwkwardValues) {
    // Both passes share the folder but not the patcher: synth builds a new one and the end of the
    // pass frees it.
    for (const char* fmt : {"writexml", "writejson"}) {
        SCOPED_TRACE(fmt);
        synth();
        // A 1 MB value: 130,000 numbers of seven digits.
        std::vector<t_atom> big(130000);
        // The numbers run from 1000000 to 1129999. As they all differ, a lost, repeated or swapped
        // element shows up in the later comparison.
        for (size_t i = 0; i < big.size(); ++i) atom_setlong(&big[i], t_atom_long(1000000 + i));
        t_atom a[4];
        atom_setsym(a, gensym("$1"));
        atom_setsym(a + 1, gensym(";"));
        atom_setsym(a + 2, gensym(","));
        atom_setlong(a + 3, 7);
        // The braces pass two pointers as a range, giving a vector of the four atoms a[0] to a[3].
        set_value("obj-2", {a, a + 4});
        set_value("obj-3/obj-1", big);
        send("obj-3/obj-2", "2.5");
        send("obj-1", "store 3");
        t_atom nm;
        atom_setsym(&nm, gensym("say \"hi\" & go"));
        // The slot name is sent as a ready-made symbol, so its spaces and quotes stay within one
        // atom.
        t_atom sn[2];
        atom_setlong(sn, 3);
        sn[1] = nm;
        typedmess(obj("obj-1"), gensym("slotname"), 2, sn);
        send("obj-1", "lock 3 1");
        // Changing osc between the two stores makes slots 3 and 4 differ: 2.5 in slot 3 and 9 in
        // slot 4. A reader that mixed up the slots would fail the checks at the end.
        send("obj-3/obj-2", "9");
        send("obj-1", "store 4");
        std::string before_gain = stored("gain", 3), before_osc = stored("voice::osc", 4);
        ASSERT_EQ(before_gain, "$1 ; , 7");
        // The name has no suffix; the file looked for later, rt.xml or rt.json, shows that the
        // write message adds the one for its format.
        std::string f = dir + "/rt";
        Lines w = file((std::string(fmt) + " " + f).c_str());
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].substr(w[0].size() - 2), " 1");
        // With the lock taken off and the slot list emptied, the lock, name and values seen after
        // the read can only have come from the file.
        send("obj-1", "lock 3 0");
        send("obj-1", "clear");
        EXPECT_EQ(ask("getslotlist"), (Lines{"slotlist"}));
        std::string name = f + (std::string(fmt) == "writexml" ? ".xml" : ".json");
        EXPECT_EQ(file(("read " + name).c_str()), (Lines{"read " + name.substr(dir.size() + 1) + " 1"}));
        EXPECT_EQ(ask("getslotlist"), (Lines{"slotlist 3 4"}));
        EXPECT_EQ(ask("getlockedslots"), (Lines{"lockedslots 3"}));
        t_vaultry* x = vaultry("obj-1");
        ASSERT_EQ(x->d->slotnames.size(), 1u);
        EXPECT_STREQ(x->d->slotnames[0].second->s_name, "say \"hi\" & go");
        EXPECT_EQ(stored("gain", 3), before_gain);
        t_pattrslot* r = record(leaf("voice::pan"), 3);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->count, t_atom_long(big.size()));
        bool same = true;
        // The type is compared as well as the number, so an integer that came back as a float of
        // equal value would fail.
        for (size_t i = 0; i < big.size(); ++i) same = same && atom_gettype(r->atoms + i) == A_LONG && atom_getlong(r->atoms + i) == atom_getlong(&big[i]);
        EXPECT_TRUE(same);
        if (std::string(fmt) == "writexml") {
            // A number takes seven digits and a separating space, so one copy of the value is
            // about 130,000 x 8 = 1,040,000 bytes, just under 1 << 20 (1,048,576). Slots 3 and 4
            // both hold it, which brings the file to about twice that.
            EXPECT_GT(slurp(name).size(), size_t(1) << 20);
        }
        EXPECT_EQ(stored("voice::osc", 4), before_osc);
        EXPECT_EQ(stored("voice::osc", 3), "2.5f");
        TearDownPatcher();
    }
}

TEST_F(Files, BackupModeTwoKeepsTheLastTwoVersions) {
    synth();
    send("obj-1", "backupmode 2");
    std::string f = dir + "/name.json";
    // The first pass makes name.json. The second moves version 1 to name.bak.json. The third moves
    // version 1 on to name_1.bak.json and version 2 to name.bak.json. At the end the three files
    // hold 3, 2 and 1, and a third backup must not appear.
    for (int v = 1; v <= 3; ++v) {
        send("obj-2", std::to_string(v).c_str());
        send("obj-1", "store 1");
        EXPECT_EQ(file(("write " + f).c_str()), (Lines{"write name.json 1"}));
    }
    // Accepts a value written as a plain number or as the first element of a list. It compares
    // only the start of the number, which is enough for the single digits 1 to 3.
    auto has = [](const std::string& text, int v) { return text.find("\"gain\" : " + std::to_string(v)) != std::string::npos || text.find("\"gain\" : [ " + std::to_string(v)) != std::string::npos; };
    EXPECT_TRUE(has(slurp(f), 3)) << slurp(f);
    EXPECT_TRUE(has(slurp(dir + "/name.bak.json"), 2)) << slurp(dir + "/name.bak.json");
    EXPECT_TRUE(has(slurp(dir + "/name_1.bak.json"), 1)) << slurp(dir + "/name_1.bak.json");
    EXPECT_FALSE(present(dir + "/name_2.bak.json"));
}

// A write that fails says 0, keeps the old file whole and the slots marked unsaved: the
// temporary file beside a name of 250 bytes cannot be made, a read-only folder (when the
// tests do not run as root) takes no new file, and a missing folder none at all.
TEST_F(Files, AFailedWriteSaysZeroAndKeepsTheOldFileAndTheModifiedMark) {
    synth();
    send("obj-2", "1");
    send("obj-1", "store 1");
    std::string ro = dir + "/ro";
    ASSERT_EQ(::mkdir(ro.c_str(), 0700), 0);
    // The names are 246 + 4 and 245 + 5 characters, 250 in both formats. That is a valid file name
    // where the usual limit is 255 bytes, but it leaves just five bytes for whatever the temporary
    // file's name adds.
    struct Case {
        const char* fmt;
        std::string file;
        bool readonly;
    } cases[] = {
        {"writexml", dir + "/" + std::string(246, 'k') + ".xml", false},
        {"writejson", dir + "/" + std::string(245, 'k') + ".json", false},
        {"writexml", ro + "/keep.xml", true},
        {"writejson", ro + "/keep.json", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.readonly && ::geteuid() == 0) continue;   // root writes anywhere
        ::chmod(ro.c_str(), 0700);
        // The old file has to be made while the folder is still writable; the mode 0500 set
        // afterwards then stops new files from being created beside it.
        spit(c.file, "old text");
        if (c.readonly) ::chmod(ro.c_str(), 0500);
        keltest::PostCapture posts;
        // Set by hand so that the case starts out unsaved whatever happened before it; the check
        // below then proves that the failed write left the mark alone.
        vaultry("obj-1")->datamodified = 1;
        Lines w = file((std::string(c.fmt) + " " + c.file).c_str());
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].substr(w[0].size() - 2), " 0");
        EXPECT_EQ(slurp(c.file), "old text");
        EXPECT_TRUE(vaultry("obj-1")->datamodified);
        EXPECT_FALSE(posts.texts(POST_KIND_ERROR).empty());
    }
    ::chmod(ro.c_str(), 0700);
    Lines w = file(("write " + dir + "/no/such/folder/x.json").c_str());
    // For a folder that cannot be found the answer repeats the whole path as given, not the bare
    // file name.
    EXPECT_EQ(w, (Lines{"write " + dir + "/no/such/folder/x.json 0"}));
    EXPECT_TRUE(vaultry("obj-1")->datamodified);
}

TEST_F(Files, AWriteRefusedForWantOfClientsSaysNone) {
    load({{"obj-1", "vaultry lonely", "", {}}});
    watch("obj-1");
    EXPECT_EQ(file(("write " + dir + "/x").c_str()), (Lines{"write <none> 0"}));
    EXPECT_FALSE(present(dir + "/x.json"));
}

TEST_F(Files, DialogsProposeTheSuffixedNameAndACancelSaysNone) {
    synth();
    send("obj-2", "1");
    send("obj-1", "store 1");
    std::string f = dir + "/data.json";
    EXPECT_EQ(file(("write " + f).c_str()), (Lines{"write data.json 1"}));
    // Uses the remembered file and opens no dialog; g_answer is still empty here, so a dialog
    // would have ended in a cancel.
    EXPECT_EQ(file("writeagain"), (Lines{"write data.json 1"}));
    EXPECT_EQ(slurp(f).rfind("{", 0), 0u);
    g_answer = dir + "/data.xml";
    EXPECT_EQ(file("writexml"), (Lines{"write data.xml 1"}));
    // The proposal keeps the stem of the current file and takes the suffix of the requested
    // format: data.json becomes data.xml here, and data.xml becomes data.json below.
    EXPECT_EQ(g_proposed, "data.xml");
    EXPECT_EQ(slurp(dir + "/data.xml").rfind("<?xml", 0), 0u);
    g_answer.clear();
    EXPECT_EQ(file("writejson"), (Lines{"write <none> 0"}));
    EXPECT_EQ(g_proposed, "data.json");
    EXPECT_EQ(file("read"), (Lines{"read <none> 0"}));
}

TEST_F(Files, TheAutomaticReadFallsBackToTheXmlFile) {
    // The file is made first by one patcher and read at load by the next.
    synth();
    send("obj-2", "0.75");
    send("obj-1", "store 2");
    std::string base = dir + "/synth";
    ASSERT_EQ(file(("writexml " + base).c_str()), (Lines{"write synth.xml 1"}));
    TearDownPatcher();
    // Without a JSON file of that name, the values found after the load can only have come from
    // synth.xml.
    ASSERT_FALSE(present(base + ".json"));
    synth("vaultry synth @autorestore " + base);
    // The stored value is checked directly because the read ran during the load, before synth
    // began to watch the outlet.
    EXPECT_EQ(stored("gain", 2), "0.75f");
    EXPECT_TRUE(vaultry("obj-1")->xmlmode);
    EXPECT_STREQ(vaultry("obj-1")->filename->s_name, "synth.xml");
}

TEST_F(Files, ATextFileEndingInXmlIsReadOnlyWithItsRoot) {
    synth();
    std::string f = dir + "/presets.xml";
    // The root's name "s" differs from the object's own name "synth", and the file is read all the
    // same: the element decides, not its name attribute.
    spit(f, "<?xml version=\"1.0\"?>\n<vaultry name = \"s\">\n\t<slot number = \"5\">\n\t\t<pattr name = \"gain\" value = \"4\" />\n\t</slot>\n</vaultry>\n");
    EXPECT_EQ(file(("read " + f).c_str()), (Lines{"read presets.xml 1"}));
    EXPECT_EQ(stored("gain", 5), "4");
    spit(f, "<?xml version=\"1.0\"?>\n<other>\n\t<slot number = \"6\" />\n</other>\n");
    keltest::PostCapture posts;
    EXPECT_EQ(file(("read " + f).c_str()), (Lines{"read presets.xml 0"}));
    EXPECT_TRUE(posts.contains("incompatible file type"));
    EXPECT_EQ(stored("gain", 5), "4");   // refused before anything was cleared
}

// Cases of the XML reader: what each file leaves in the slots and what it posts.
TEST_F(Files, TheXmlReaderTakesWhatItCanAndPostsTheRest) {
    // The fields are the XML inside the root, the slot list expected after the read, and the start
    // of the expected post, or null when no error may be posted.
    struct Case {
        const char* body;
        const char* slots;
        const char* post;
    } cases[] = {
        {"<slot number = \"0\"><pattr name = \"gain\" value = \"3\" /></slot>", "slotlist", "bad preset slot number"},
        {"<slot number = \"2\"><pattr name = \"gain\" value = \"3\" /></slot><slot number = \"x\" /><broken",
         "slotlist 2", "error reading file at byte offset"},
        {"<slot number = \"1\" name = \"a\"><patcher name = \"voice\"><pattr name = \"osc\" value = \"saw 2\" />"
         "</patcher><pattr name = \"nobody\" value = \"1\" /></slot>",
         "slotlist 1", nullptr},
    };
    synth();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        std::string f = dir + "/case.xml";
        // The case that expects a byte offset goes without the closing root tag, so its text
        // really ends in the middle of "<broken".
        spit(f, std::string("<?xml version=\"1.0\"?>\n<vaultry name = \"s\">") + c.body + (c.post && std::strstr(c.post, "offset") ? "" : "</vaultry>"));
        keltest::PostCapture posts;
        file(("read " + f).c_str());
        // A read replaces the earlier slots: slot 2 from the second case is gone after the third,
        // which leaves "slotlist 1". Slot 2 survived the syntax error in its own case because it
        // was complete before the error was reached.
        EXPECT_EQ(ask("getslotlist"), (Lines{c.slots}));
        if (c.post) EXPECT_TRUE(posted(posts, c.post));
        else EXPECT_TRUE(posts.texts(POST_KIND_ERROR).empty());
    }
    EXPECT_EQ(stored("voice::osc", 1), "saw 2");
    EXPECT_EQ(stored("gain", 2), "(none)");
}

TEST_F(Files, NestingPastTheStackStopsTheReadAndKeepsWhatWasRead) {
    synth();
    std::string body = "<slot number = \"3\"><pattr name = \"gain\" value = \"8\" /></slot>";
    // Opens 10,000 elements and closes none. Slot 3 is already complete before the nesting begins,
    // which is why its value is kept although the read answers 0.
    for (int i = 0; i < 10000; ++i) body += "<patcher name = \"p\">";
    std::string f = dir + "/deep.xml";
    spit(f, "<?xml version=\"1.0\"?>\n<vaultry name = \"s\">" + body);
    keltest::PostCapture posts;
    EXPECT_EQ(file(("read " + f).c_str()), (Lines{"read deep.xml 0"}));
    EXPECT_TRUE(posted(posts, "error reading file at byte offset"));
    EXPECT_EQ(stored("gain", 3), "8");
}

TEST_F(Files, AnXmlClientStateSetsEveryClientActiveFirst) {
    synth();
    send("obj-1", "activewritemode 1");
    send("obj-1", "active gain 0");
    send("obj-1", "active voice::osc 0");
    std::string f = dir + "/cs.xml";
    // The file names voice::pan alone. The two clients switched off above are not mentioned and
    // must come back active, so a client left out of the block counts as active.
    spit(f, "<?xml version=\"1.0\"?>\n<vaultry name = \"s\"><clientstate><path name = \"voice::pan\" active = \"0\" />"
            "</clientstate></vaultry>");
    file(("read " + f).c_str());
    EXPECT_EQ(leaf("gain")->active, 1);
    EXPECT_EQ(leaf("voice::osc")->active, 1);
    EXPECT_EQ(leaf("voice::pan")->active, 0);
}

TEST_F(Files, TheStorageDictionaryLoadsAroundLockedSlotsAndBadIds) {
    synth();
    send("obj-2", "1");
    send("obj-1", "store 3");
    send("obj-1", "lock 3 1");
    send("obj-2", "5");
    send("obj-1", "store 4");
    // Id 0 is refused and causes the single error. Slot 2 arrives with its lock and name. Slot 3
    // is locked in the object and keeps gain 1 instead of 33. Slot 4 is unlocked and not in the
    // dictionary, so it goes. Slot 6 exists although its client is unknown, and slot 7, having no
    // data, is passed over without an error.
    t_dictionary* d = dictionary_fromjson(
        "{\"vaultry\":{\"name\":\"synth\",\"slots\":{"
        "\"0\":{\"id\":0,\"data\":{\"gain\":[7]}},"
        "\"2\":{\"id\":2,\"lock\":1,\"name\":\"two\",\"data\":{\"gain\":[2],\"voice::pan\":[0.5]}},"
        "\"3\":{\"id\":3,\"data\":{\"gain\":[33]}},"
        "\"6\":{\"id\":6,\"data\":{\"later::one\":[9]}},"
        "\"7\":{\"id\":7}}}}");
    ASSERT_NE(d, nullptr);
    keltest::PostCapture posts;
    parse(d);
    EXPECT_TRUE(posts.contains("bad preset slot number while parsing JSON file"));
    EXPECT_EQ(posts.texts(POST_KIND_ERROR).size(), 1u);
    EXPECT_EQ(ask("getslotlist"), (Lines{"slotlist 2 3 6"}));
    EXPECT_EQ(ask("getlockedslots"), (Lines{"lockedslots 2 3"}));
    EXPECT_EQ(ask("getslotname 2"), (Lines{"slotname 2 two"}));
    EXPECT_EQ(stored("gain", 3), "1");   // the locked slot keeps its own data
    EXPECT_EQ(stored("gain", 4), "(none)");
    EXPECT_EQ(stored("voice::pan", 2), "0.5f");
    // Data for a path without a client is not dropped but held in pendingitems under that path.
    EXPECT_EQ(vaultry("obj-1")->d->pendingitems.count(gensym("later::one")), 1u);
    object_free(d);
}

// ---- inside the patcher

TEST_F(Files, ClientSettingsAreSavedInTheBoxAndComeBackAtLoad) {
    synth();
    send("obj-1", "alias voice::pan pan");
    send("obj-1", "priority gain 3");
    send("obj-1", "interp voice::osc 6 t");
    send("obj-1", "active voice::pan 0");
    send("obj-1", "subscribe gain");
    t_dictionary* d = dictionary_new();
    // Called directly to see which keys the object adds to its saved box, without saving a
    // patcher.
    object_method(obj("obj-1"), gensym("appendtodictionary"), d);
    t_object* o = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("alias"), &o), 0);
    t_symbol* alias = nullptr;
    EXPECT_EQ(dictionary_getsym((t_dictionary*)o, gensym("voice::pan"), &alias), 0);
    EXPECT_EQ(alias, gensym("pan"));
    ASSERT_EQ(dictionary_getdictionary(d, gensym("priority"), &o), 0);
    t_atom_long prio = 0;
    EXPECT_EQ(dictionary_getlong((t_dictionary*)o, gensym("gain"), &prio), 0);
    EXPECT_EQ(prio, 3);
    ASSERT_EQ(dictionary_getdictionary(d, gensym("interp"), &o), 0);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms_ext((t_dictionary*)o, gensym("voice::osc"), 1, &ac, &av), 0);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getlong(av), 6);
    EXPECT_EQ(atom_getsym(av + 1), gensym("t"));
    ASSERT_EQ(dictionary_getdictionary(d, gensym("active"), &o), 0);
    // One entry: the inactive client is saved, while active ones are left out.
    EXPECT_EQ(dictionary_getentrycount((t_dictionary*)o), 1);
    EXPECT_TRUE(dictionary_hasentry((t_dictionary*)o, gensym("voice::pan")));
    EXPECT_TRUE(dictionary_hasentry(d, gensym("subscribe")));
    EXPECT_FALSE(dictionary_hasentry(d, gensym("autorestore")));   // no file yet
    object_free(d);
    TearDownPatcher();
    // The same keys in a saved box are applied after the harvest.
    std::string doc =
        "{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"vaultry synth\",\"id\":\"obj-1\","
        "\"patching_rect\":[10,10,120,22],\"alias\":{\"voice::pan\":\"pan\"},\"priority\":{\"gain\":3},"
        "\"interp\":{\"voice::osc\":[6,\"t\"]},\"active\":{\"voice::pan\":0},\"subscribe\":[\"gain\"]}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"pattr gain\",\"id\":\"obj-2\",\"patching_rect\":[10,40,120,22]}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p voice\",\"id\":\"obj-3\",\"varname\":\"voice\","
        "\"patching_rect\":[10,70,120,22],\"patcher\":{\"boxes\":["
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"pattr osc\",\"id\":\"obj-2\",\"patching_rect\":[10,10,120,22]}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"pattr pan\",\"id\":\"obj-1\",\"patching_rect\":[10,40,120,22]}}]}}}]}}";
    // The box description used by load has no place for the additional keys, so the patcher is
    // loaded from text here, and the load bang, the queue run and the watch that load and synth
    // would do follow by hand.
    p = jpatcher_load_text(doc.data(), doc.size(), "vaultry saved");
    ASSERT_NE(p, nullptr);
    jpatcher_loadbang(p);
    vtest::run_queue();
    watch("obj-1");
    ASSERT_NE(vaultry("obj-1")->savedbox, nullptr);
    EXPECT_EQ(ask("getalias voice::pan"), (Lines{"alias voice::pan pan"}));
    EXPECT_EQ(leaf("gain")->priority, 3);
    // The 6 in the saved list is the table mode, and the symbol after it names the table.
    EXPECT_EQ(leaf("voice::osc")->interp, PATTR_TABLE);
    EXPECT_EQ(leaf("voice::osc")->tablename, gensym("t"));
    EXPECT_EQ(leaf("voice::pan")->active, 0);
    EXPECT_EQ(leaf("gain")->active, 1);
    ASSERT_EQ(vaultry("obj-1")->d->subscriptions.size(), 1u);
    EXPECT_EQ(vaultry("obj-1")->d->subscriptions[0], gensym("gain"));
}

// Savemode 2 writes when the patcher saves with unsaved slots; 0 never writes or asks.
TEST_F(Files, SavemodesWriteWhenTheyShould) {
    std::string f = dir + "/sm.json";
    ASSERT_NO_FATAL_FAILURE(unsaved_under_savemode2(f));
    t_dictionary* d = dictionary_new();
    out("obj-1");
    object_method(obj("obj-1"), gensym("appendtodictionary"), d);
    // The answer is there without a queue run, so this write happens inside the call and is not
    // deferred.
    EXPECT_EQ(out("obj-1"), (Lines{"write sm.json 1"}));
    EXPECT_EQ(dictionary_getsym(d, gensym("autorestore"), nullptr) == 0 || dictionary_hasentry(d, gensym("autorestore")), true);
    object_method(obj("obj-1"), gensym("appendtodictionary"), d);
    EXPECT_EQ(out("obj-1"), (Lines{}));   // nothing changed since
    object_free(d);
    send("obj-1", "savemode 0");
    send("obj-2", "3");
    send("obj-1", "store 1");
    // A dialog would now succeed and write asked.json. The empty g_proposed afterwards proves that
    // none was opened.
    g_answer = dir + "/asked.json";
    object_method(obj("obj-1"), gensym("freebang"));
    EXPECT_EQ(out("obj-1"), (Lines{}));
    EXPECT_EQ(g_proposed, "");
    // The slots stored under savemode 0 are still unsaved, so changing the mode is enough to make
    // the next freebang write them.
    send("obj-1", "savemode 3");
    object_method(obj("obj-1"), gensym("freebang"));
    EXPECT_EQ(out("obj-1"), (Lines{"write sm.json 1"}));
    EXPECT_NE(slurp(f).find("3"), std::string::npos);
}

// The same rules reached as the patcher meets them: its save writes the data file under
// savemode 2, and its closing under savemode 3.
TEST_F(Files, ThePatchersSaveAndCloseRunTheSavemodes) {
    std::string f = dir + "/sp.json";
    ASSERT_NO_FATAL_FAILURE(unsaved_under_savemode2(f));
    out("obj-1");
    std::string doc = dir + "/synth.kelpat";
    ASSERT_EQ(jpatcher_saveto(p, nullptr, doc.c_str(), 0, 0), 0);
    vtest::run_queue();
    EXPECT_EQ(out("obj-1"), (Lines{"write sp.json 1"})) << "saving the patcher writes the unsaved slots";
    EXPECT_NE(slurp(f).find("2"), std::string::npos);
    // The first save cleared the unsaved mark, so the second writes the patcher but leaves the
    // data file alone.
    ASSERT_EQ(jpatcher_saveto(p, nullptr, doc.c_str(), 0, 0), 0);
    vtest::run_queue();
    EXPECT_EQ(out("obj-1"), (Lines{})) << "nothing changed since";
    send("obj-1", "savemode 3");
    send("obj-2", "3");
    send("obj-1", "store 1");
    out("obj-1");
    // Runs the closing step without freeing the patcher; p stays valid and TearDown frees it.
    jpatcher_freebang(p);
    vtest::run_queue();
    EXPECT_EQ(out("obj-1"), (Lines{"write sp.json 1"})) << "closing writes them";
    EXPECT_NE(slurp(f).find("3"), std::string::npos);
}

// A storage dictionary given while the object still loads applies after the harvest.
TEST_F(Files, AParameterValueGivenWhilePendingAppliesAfterTheHarvest) {
    // With the load bang held back, the object stays pending even though load runs the queue. The
    // value handed over below is kept until the bang, and slot 2 has no record before then.
    load({{"obj-1", "vaultry synth @parameter_enable 1", "", {}}, {"obj-2", "pattr gain", "", {}}}, false);
    ASSERT_TRUE(vaultry("obj-1")->pending);
    t_dictionary* d = dictionary_fromjson("{\"vaultry\":{\"name\":\"synth\",\"slots\":{\"2\":{\"id\":2,\"name\":\"b\",\"data\":{\"gain\":[42]}}}}}");
    ASSERT_NE(d, nullptr);
    t_atom a;
    atom_setobj(&a, d);
    object_method(obj("obj-1"), gensym("setvalueof_ext"), 1, &a);
    object_free(d);   // the object keeps its own copy
    EXPECT_EQ(stored("gain", 2), "(none)");
    jpatcher_loadbang(p);
    vtest::run_queue();
    EXPECT_EQ(stored("gain", 2), "42");
    watch("obj-1");
    EXPECT_EQ(ask("getslotname 2"), (Lines{"slotname 2 b"}));
}

// With "autowatch" a change of the data file reads it again; another file's change does not.
TEST_F(Files, AWatchedFileThatChangesIsReadAgain) {
    synth();
    send("obj-2", "1");
    send("obj-1", "store 1");
    std::string f = dir + "/w.xml";
    ASSERT_EQ(file(("writexml " + f).c_str()), (Lines{"write w.xml 1"}));
    send("obj-1", "autowatch 1");
    ASSERT_NE(vaultry("obj-1")->d->watcher, nullptr);
    std::string text = slurp(f);
    size_t at = text.find("value = \"1\"");
    ASSERT_NE(at, std::string::npos);
    // The search text and its replacement are both 11 characters long. The file on disk holds 9
    // from here on, so a value that is still 1 after the first notice proves that the notice was
    // ignored.
    spit(f, text.replace(at, 11, "value = \"9\""));
    t_vaultry* x = vaultry("obj-1");
    // The notice is sent by hand, with a file name and the folder's path id, so the test does not
    // depend on when the system reports the change. The folder is the same both times; only the
    // name differs.
    object_method(obj("obj-1"), gensym("filechanged"), (char*)"other.xml", (void*)(intptr_t)x->filepath);
    vtest::run_queue();
    EXPECT_EQ(stored("gain", 1), "1");
    object_method(obj("obj-1"), gensym("filechanged"), (char*)"w.xml", (void*)(intptr_t)x->filepath);
    vtest::run_queue();
    EXPECT_EQ(stored("gain", 1), "9");
    send("obj-1", "autowatch 0");
    EXPECT_EQ(vaultry("obj-1")->d->watcher, nullptr);
}

// Setting "filename" reads that file.
TEST_F(Files, SettingTheFilenameReadsTheFile) {
    synth();
    std::string f = dir + "/fn.json";
    spit(f, "{\"vaultry\":{\"name\":\"synth\",\"slots\":{\"4\":{\"id\":4,\"data\":{\"gain\":[12]}}}}}");
    EXPECT_EQ(file(("filename " + f).c_str()), (Lines{"read fn.json 1"}));
    EXPECT_EQ(stored("gain", 4), "12");
    EXPECT_FALSE(vaultry("obj-1")->xmlmode);
}

// Switching the parameter off hands the slots back to the file: they count as unsaved.
TEST_F(Files, SwitchingTheParameterOffMarksTheSlotsUnsaved) {
    synth("vaultry synth @parameter_enable 1");
    send("obj-2", "1");
    send("obj-1", "store 1");
    ASSERT_EQ(file(("write " + dir + "/p.json").c_str()), (Lines{"write p.json 1"}));
    // Needed for the last check to mean something: the mark is off here, so only the switch can
    // have set it.
    ASSERT_FALSE(vaultry("obj-1")->datamodified);
    send("obj-1", "parameter_enable 0");
    EXPECT_TRUE(vaultry("obj-1")->datamodified);
}

// Parameter mode shows the auto-update switch and makes the initial value follow the data;
// leaving it hides the switch again.
TEST_F(Files, ParameterModeShowsTheAutoUpdateSwitchAndFixesTheInitialValue) {
    parameter_init();   // the descriptions' settings, as kel starts them
    synth();
    t_object* v = &vaultry("obj-1")->ob;
    // Parameter mode goes on, off and on again, so the second time on shows that the settings are
    // applied anew and not just once. The first step sends nothing and checks the starting state.
    struct Step {
        const char* message;
        long invisible;
        long editable;   // -1: not asked (no parameter)
    } steps[] = {{nullptr, 1, -1}, {"parameter_enable 1", 0, 0}, {"parameter_enable 0", 1, -1}, {"parameter_enable 1", 0, 0}};
    for (const Step& st : steps) {
        if (st.message) send("obj-1", st.message);
        EXPECT_EQ(object_attr_attr_getlong(v, gensym("paraminitmode"), gensym("invisible")), st.invisible)
            << (st.message ? st.message : "at first");
        if (st.editable < 0) continue;
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(object_parameter_getinfo(v, PARAM_INFO_INITIAL_EDITABLE, &ac, &av), KEL_ERR_NONE) << st.message;
        ASSERT_GE(ac, 1);
        EXPECT_EQ(atom_getlong(av), st.editable) << st.message;
        // The call hands back memory that it allocated, and the caller has to free it.
        sysmem_freeptr(av);
        // The initial value's row: hidden while not editable.
        EXPECT_EQ(object_attr_attr_getlong(v, gensym("_parameter_initial"), gensym("invisible")), st.editable ? 0 : 1) << st.message;
    }
}

} // namespace
