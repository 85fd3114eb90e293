// The "bpatcher" box: a patcher shown inside a box, from a file found along the search
// path or embedded in the parent's document. Files are written to a folder of the
// test's own, which is the default folder while the test runs.
#include "patcher_env.h"
#include "tests/support/binbuf_text.h"

#include "files/kel_path.h"
#include "kernel/kel_binbuf.h"
#include "patcher/kel_boxview.h"
#include "patcher/kel_controller.h"

#include <string>
#include <sys/stat.h>
#include <vector>

using namespace kptest;

namespace {

// A box dictionary of an object box.
std::string obj(const std::string& id, const std::string& text, int y) {
    return "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"" + text + "\",\"id\":\"" + id + "\",\"patching_rect\":[10," +
           std::to_string(y) + ",80,22]}}";
}
std::string cord(const std::string& from, const std::string& to, int inlet = 0) {
    return "{\"patchline\":{\"source\":[\"" + from + "\",0],\"destination\":[\"" + to + "\"," + std::to_string(inlet) +
           "]}}";
}
std::string doc(const std::vector<std::string>& boxes, const std::vector<std::string>& lines = {}) {
    std::string s = "{\"patcher\":{\"boxes\":[";
    for (size_t i = 0; i < boxes.size(); i++) s += (i ? "," : "") + boxes[i];
    s += "],\"lines\":[";
    for (size_t i = 0; i < lines.size(); i++) s += (i ? "," : "") + lines[i];
    return s + "]}}";
}
// inlet -> [kptest_add ARG] -> outlet: what comes in leaves with ARG added.
std::string adder(const std::string& arg) {
    return doc({obj("obj-1", "inlet", 10), obj("obj-2", "kptest_add " + arg, 50), obj("obj-3", "outlet", 90)},
               {cord("obj-1", "obj-2"), cord("obj-2", "obj-3")});
}
// A bpatcher box with the given extra keys (JSON members after the common ones).
std::string bp(const std::string& id, const std::string& extra) {
    return "{\"box\":{\"kelclass\":\"bpatcher\",\"id\":\"" + id + "\",\"patching_rect\":[10,40,200,120]" +
           (extra.empty() ? "" : "," + extra) + "}}";
}
// src 4 -> bpatcher -> sink "out": a parent that shows what the inner patcher makes of 4.
std::string around(const std::string& bpextra) {
    return doc({obj("obj-1", "kptest_src 4", 10), bp("obj-2", bpextra), obj("obj-3", "kptest_sink out", 200)},
               {cord("obj-1", "obj-2"), cord("obj-2", "obj-3")});
}

struct t_bpview {
    t_jbox* box;
    t_object* object;
};

class Bpatcher : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        dir = temp_dir() + "/bp-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        mkdir(dir.c_str(), 0700);
        folder = path_new_fromposix(dir.c_str());
        ASSERT_NE(folder, 0);
        old_default = path_getdefault();
        path_setdefault(folder, 0);
    }
    void TearDown() override {
        for (t_jpatcher* p : loaded) object_free(p);
        path_setdefault(old_default, 0);
    }
    t_jpatcher* load(const std::string& file, const std::string& text) {
        write_file(dir + "/" + file, text);
        t_jpatcher* p = jpatcher_load(file.c_str(), folder);
        if (p) loaded.push_back(p);
        return p;
    }
    t_jbox* box(t_jpatcher* p, const char* id) { return jpatcher_getboxfromid(p, gensym(id)); }
    std::vector<std::string> run(t_jpatcher* p) {
        received().clear();
        typedmess(jbox_get_object(box(p, "obj-1")), gensym("bang"), 0, nullptr);
        return received();
    }
    t_jpatcher* inner(t_jpatcher* p, const char* id = "obj-2") {
        t_object* o = jbox_get_object(box(p, id));
        return o && jpatcher_is_patcher(o) ? (t_jpatcher*)o : nullptr;
    }
    std::string dir;
    short folder = 0, old_default = 0;
    std::vector<t_jpatcher*> loaded;
};

} // namespace

// Each form loads, carries messages in and out, and saves and loads back unchanged.
TEST_F(Bpatcher, EachFormLoadsPassesMessagesAndSavesBackUnchanged) {
    write_file(dir + "/kpadd.kelpat", adder("#1"));
    write_file(dir + "/kpten.kelpat", adder("10"));
    struct Case {
        const char* what;
        std::string box;
        std::vector<std::string> heard;
    } cases[] = {
        {"file by name, with an argument", "\"name\":\"kpadd\",\"args\":[3]", {"out:7"}},
        {"file by name with its suffix", "\"name\":\"kpten.kelpat\"", {"out:14"}},
        {"embedded", "\"embed\":1,\"patcher\":" + adder("100").substr(11, adder("100").size() - 12), {"out:104"}},
        {"a patcher dictionary wins over a name", "\"embed\":1,\"name\":\"kpten\",\"patcher\":" + adder("1").substr(11, adder("1").size() - 12),
         {"out:5"}},
        {"embedded, given arguments", "\"embed\":1,\"args\":[20],\"patcher\":" + adder("#1").substr(11, adder("#1").size() - 12),
         {"out:24"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Capture cap;
        t_jpatcher* p = load("kpparent" + std::to_string(n++) + ".kelpat", around(c.box));
        ASSERT_NE(p, nullptr);
        ASSERT_NE(inner(p), nullptr);
        EXPECT_EQ(jbox_numinlets(box(p, "obj-2")), 1);
        EXPECT_EQ(jbox_numoutlets(box(p, "obj-2")), 1);
        EXPECT_EQ(jbox_get_bogus(box(p, "obj-2")), 0);
        EXPECT_EQ(run(p), c.heard);
        EXPECT_FALSE(cap.has("error")) << cap.all();
        std::string saved = save_text(p);
        t_jpatcher* again = load_string(saved);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(save_text(again), saved);
        EXPECT_EQ(run(again), c.heard);
        object_free(again);
    }
}

// A file beside the document being opened is found there, off the search path too.
TEST_F(Bpatcher, AFileBesideTheParentIsFound) {
    std::string other = dir + "/elsewhere";
    mkdir(other.c_str(), 0700);
    short elsewhere = path_new_fromposix(other.c_str());
    ASSERT_NE(elsewhere, 0);
    write_file(other + "/kpbeside.kelpat", adder("30"));
    write_file(other + "/kpholder.kelpat", around("\"name\":\"kpbeside\""));
    Capture cap;
    t_jpatcher* p = jpatcher_load("kpholder.kelpat", elsewhere);
    ASSERT_NE(p, nullptr);
    loaded.push_back(p);
    EXPECT_FALSE(cap.has("error loading")) << cap.all();
    EXPECT_EQ(run(p), std::vector<std::string>{"out:34"});
}

// Only an embedded patcher is written into the parent's file; a file-based one keeps its name and arguments.
TEST_F(Bpatcher, SavingWritesContentsOnlyWhenEmbedded) {
    write_file(dir + "/kpadd.kelpat", adder("#1"));
    t_jpatcher* p = load("kpfile.kelpat", around("\"name\":\"kpadd\",\"args\":[3]"));
    ASSERT_NE(p, nullptr);
    std::string saved = document_json(p);
    EXPECT_NE(saved.find("\"name\" : \"kpadd.kelpat\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"args\" : 3"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("kptest_add"), std::string::npos) << saved;
    // Turning embed on keeps the contents and writes them into the parent from now on.
    object_attr_setlong(box(p, "obj-2"), gensym("embed"), 1);
    saved = document_json(p);
    EXPECT_NE(saved.find("kptest_add #1"), std::string::npos) << saved;
    EXPECT_EQ(run(p), std::vector<std::string>{"out:7"});
    // And off again: the file named by "name" is loaded again.
    object_attr_setlong(box(p, "obj-2"), gensym("embed"), 0);
    EXPECT_EQ(document_json(p).find("kptest_add"), std::string::npos);
    EXPECT_EQ(run(p), std::vector<std::string>{"out:7"});
}

// A file that cannot be found is one clear console line and an empty box; the name and
// the cords are kept for when the file is there.
TEST_F(Bpatcher, AMissingFileLeavesAnEmptyBoxAndSaysSo) {
    Capture cap;
    t_jpatcher* p = load("kpmissing.kelpat", around("\"name\":\"kpnosuch\""));
    ASSERT_NE(p, nullptr);
    t_jbox* b = box(p, "obj-2");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(cap.has("bpatcher: error loading patcher kpnosuch")) << cap.all();
    EXPECT_EQ(inner(p), nullptr);
    EXPECT_EQ(jbox_get_object(b), (t_object*)b);
    EXPECT_EQ(jbox_get_bogus(b), 1);
    EXPECT_EQ(run(p), std::vector<std::string>{});
    std::string saved = document_json(p);
    EXPECT_NE(saved.find("\"name\" : \"kpnosuch\""), std::string::npos);
    EXPECT_NE(saved.find("\"destination\" : [ \"obj-2\", 0 ]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"source\" : [ \"obj-2\", 0 ]"), std::string::npos) << saved;
    // Once the file exists, "replace" loads it and the kept cords carry messages through.
    write_file(dir + "/kpnosuch.kelpat", adder("2"));
    t_atom a;
    atom_setsym(&a, gensym("kpnosuch"));
    typedmess((t_object*)b, gensym("replace"), 1, &a);
    EXPECT_EQ(run(p), std::vector<std::string>{"out:6"});
}

// A file that shows itself, directly or through another, is refused instead of loading forever.
TEST_F(Bpatcher, AFileHoldingItselfIsRefused) {
    write_file(dir + "/kpself.kelpat", doc({bp("obj-1", "\"name\":\"kpself\"")}));
    write_file(dir + "/kpping.kelpat", doc({bp("obj-1", "\"name\":\"kppong\"")}));
    write_file(dir + "/kppong.kelpat", doc({bp("obj-1", "\"name\":\"kpping\"")}));
    for (const char* file : {"kpself.kelpat", "kpping.kelpat"}) {
        SCOPED_TRACE(file);
        Capture cap;
        t_jpatcher* p = jpatcher_load(file, folder);
        ASSERT_NE(p, nullptr);
        loaded.push_back(p);
        EXPECT_TRUE(cap.has("holds itself")) << cap.all();
        // At most the other file comes in between; the innermost box stays empty.
        int depth = 0;
        for (t_jpatcher* q = p; q && depth < 5; depth++) {
            t_object* o = jbox_get_object(jpatcher_get_firstobject(q));
            q = o && jpatcher_is_patcher(o) ? (t_jpatcher*)o : nullptr;
        }
        EXPECT_LE(depth, 2);
    }
}

// "replace" loads another file; the cords to the box stay connected to the new ports.
TEST_F(Bpatcher, ReplacingKeepsTheCords) {
    write_file(dir + "/kpadd.kelpat", adder("#1"));
    write_file(dir + "/kpten.kelpat", adder("10"));
    t_jpatcher* p = load("kpreplace.kelpat", around("\"name\":\"kpadd\",\"args\":[1]"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(run(p), std::vector<std::string>{"out:5"});
    t_jpatcher* before = inner(p);
    t_atom a;
    atom_setsym(&a, gensym("kpten"));
    typedmess((t_object*)box(p, "obj-2"), gensym("replace"), 1, &a);
    EXPECT_NE(inner(p), before);
    EXPECT_EQ(jpatcher_get_count(p), 3);
    EXPECT_EQ(run(p), std::vector<std::string>{"out:14"});
    // Replaced by nothing: an empty box, no ports, no crash when the source sends.
    atom_setsym(&a, gensym("<none>"));
    typedmess((t_object*)box(p, "obj-2"), gensym("replace"), 1, &a);
    EXPECT_EQ(inner(p), nullptr);
    EXPECT_EQ(run(p), std::vector<std::string>{});
}

// New arguments reload a file-based patcher; an embedded one says they wait for a reload.
TEST_F(Bpatcher, ChangedArgumentsReloadAFileButNotAnEmbeddedPatcher) {
    write_file(dir + "/kpadd.kelpat", adder("#1"));
    t_jpatcher* p = load("kpargs.kelpat", around("\"name\":\"kpadd\",\"args\":[1]"));
    ASSERT_NE(p, nullptr);
    t_atom a;
    atom_setlong(&a, 50);
    object_attr_setvalueof(box(p, "obj-2"), gensym("args"), 1, &a);
    EXPECT_EQ(run(p), std::vector<std::string>{"out:54"});
    object_attr_setlong(box(p, "obj-2"), gensym("embed"), 1);
    Capture cap;
    atom_setlong(&a, 7);
    object_attr_setvalueof(box(p, "obj-2"), gensym("args"), 1, &a);
    EXPECT_TRUE(cap.has("args will be updated when patcher is reloaded")) << cap.all();
    EXPECT_EQ(run(p), std::vector<std::string>{"out:54"});
}

// Embed on an empty box makes an empty embedded patcher; embed off with no name empties it;
// the same value twice changes nothing.
TEST_F(Bpatcher, EmbedOnAndOffWithoutAFile) {
    t_jpatcher* p = load("kpembed.kelpat", around(""));
    ASSERT_NE(p, nullptr);
    t_jbox* b = box(p, "obj-2");
    EXPECT_EQ(inner(p), nullptr);
    object_attr_setlong(b, gensym("embed"), 1);
    t_jpatcher* made = inner(p);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(jpatcher_get_count(made), 0);
    object_attr_setlong(b, gensym("embed"), 1);
    EXPECT_EQ(inner(p), made);
    object_attr_setlong(b, gensym("embed"), 0);
    EXPECT_EQ(inner(p), nullptr);
    EXPECT_EQ(jbox_get_bogus(b), 1);
}

// With extract on, the first embedded bpatcher inside the file gives its patcher and size;
// without one the whole file is used.
TEST_F(Bpatcher, ExtractTakesTheEmbeddedPatcherOfTheFile) {
    std::string wrapped =
        doc({obj("obj-9", "kptest_sink unused", 10),
             "{\"box\":{\"kelclass\":\"bpatcher\",\"id\":\"obj-1\",\"embed\":1,\"patching_rect\":[5,5,300,90],\"patcher\":" +
                 adder("1000").substr(11, adder("1000").size() - 12) + "}}"});
    write_file(dir + "/kpwrapped.kelpat", wrapped);
    write_file(dir + "/kpplain.kelpat", adder("2"));
    t_jpatcher* p = load("kpextract.kelpat", around("\"name\":\"kpwrapped\",\"extract\":1"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(run(p), std::vector<std::string>{"out:1004"});
    t_rect r{};
    jbox_get_patching_rect(box(p, "obj-2"), &r);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.width, 300);
    EXPECT_EQ(r.height, 90);
    t_jpatcher* q = load("kpextract2.kelpat", around("\"name\":\"kpplain\",\"extract\":1"));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(run(q), std::vector<std::string>{"out:6"});
}

// Old argument lists: the rectangle and offset, then name, flag bits and arguments.
TEST_F(Bpatcher, OldArgumentsFillTheBoxDictionary) {
    t_class* c = class_findbyname(gensym("box"), gensym("bpatcher"));
    ASSERT_NE(c, nullptr);
    method stdargs = nullptr;
    {
        t_object* probe = nullptr;
        (void)probe;
        stdargs = class_mess(c, gensym("stdargs")) ? class_mess(c, gensym("stdargs"))->m_fun : nullptr;
    }
    ASSERT_NE(stdargs, nullptr);
    auto convert = [&](const char* text) {
        long ac = 0;
        t_atom* av = nullptr;
        atom_setparse(&ac, &av, text);
        t_dictionary* d = dictionary_new();
        long r = (long)(t_atom_long)((void* (*)(t_dictionary*, t_symbol*, long, t_atom*))stdargs)(d, gensym("bpatcher"), ac, av);
        sysmem_freeptr(av);
        std::string out = r ? "refused" : "";
        for (const char* k : {"patching_rect", "offset", "name", "border", "embed", "noscroll", "args"}) {
            long n = 0;
            t_atom* v = nullptr;
            if (dictionary_getatoms(d, gensym(k), &n, &v) != 0) continue;
            char* text = nullptr;
            long size = 0;
            atom_gettext(n, v, &size, &text, 0);
            out += std::string(out.empty() ? "" : " ") + k + "=" + (text ? text : "");
            if (text) sysmem_freeptr(text);
        }
        object_free((t_object*)d);
        return out;
    };
    EXPECT_EQ(convert("1 2 3"), "refused");
    EXPECT_EQ(convert("10 20 100 80 5 6"), "patching_rect=10. 20. 100. 80. offset=5. 6.");
    EXPECT_EQ(convert("10 20 100 80 0 0 inner 6 a 2"),
              "patching_rect=10. 20. 100. 80. offset=0. 0. name=inner border=0 embed=1 noscroll=1 args=a 2");
}

// The contained-view settings: "offset" takes exactly two numbers; the record follows the box.
TEST_F(Bpatcher, ContainedViewSettingsOfTheBox) {
    t_jpatcher* p = load("kpview.kelpat", around("\"offset\":[5,7],\"clickthrough\":1"));
    ASSERT_NE(p, nullptr);
    t_jbox* b = box(p, "obj-2");
    double x = 0, y = 0;
    jboxview_getoffset(b, &x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 7);
    t_atom one;
    atom_setfloat(&one, 3);
    object_attr_setvalueof(b, gensym("offset"), 1, &one);
    jboxview_getoffset(b, &x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(object_attr_getlong(b, gensym("viewvisibility")), 1);
    EXPECT_EQ(jboxview_get_clickthrough(b), 1);
    // An empty box with click-through lets clicks pass to what lies below.
    method ht = zgetfn((t_object*)b, gensym("hittest"));
    ASSERT_NE(ht, nullptr);
    EXPECT_EQ((long)(t_atom_long)((void* (*)(t_object*, t_object*, t_pt))ht)((t_object*)b, nullptr, t_pt{1, 1}), 0);
    std::string saved = document_json(p);
    EXPECT_NE(saved.find("\"offset\" : [ 5.0, 7.0 ]"), std::string::npos) << saved;
}

// The same inner patcher typed into an object box: "#1" stands for the box's first
// argument, as in a bpatcher given arguments; without one it stands for 0.
TEST_F(Bpatcher, AnAbstractionsPlaceholdersTakeTheBoxsArguments) {
    write_file(dir + "/kpabsadd.kelpat", adder("#1"));
    const struct {
        const char* text;
        std::vector<std::string> heard;
    } cases[] = {{"kpabsadd 3", {"out:7"}}, {"kpabsadd 10 20", {"out:14"}}, {"kpabsadd", {"out:4"}}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        t_jpatcher* p = load("kpabsparent" + std::to_string(n++) + ".kelpat",
                             doc({obj("obj-1", "kptest_src 4", 10), obj("obj-2", c.text, 40), obj("obj-3", "kptest_sink out", 200)},
                                 {cord("obj-1", "obj-2"), cord("obj-2", "obj-3")}));
        ASSERT_NE(p, nullptr);
        ASSERT_NE(inner(p), nullptr);
        EXPECT_EQ(run(p), c.heard);
    }
}

// A patcher file holding an object box of its own name, or two naming each other, loads
// once with a console line instead of loading itself until the stack runs out.
TEST_F(Bpatcher, AnAbstractionHoldingItselfIsRefused) {
    write_file(dir + "/kpselfabs.kelpat", doc({obj("obj-1", "kpselfabs 1", 10)}));
    write_file(dir + "/kppingabs.kelpat", doc({obj("obj-1", "kppongabs", 10)}));
    write_file(dir + "/kppongabs.kelpat", doc({obj("obj-1", "kppingabs", 10)}));
    for (const char* file : {"kpselfabs.kelpat", "kppingabs.kelpat"}) {
        SCOPED_TRACE(file);
        Capture cap;
        t_jpatcher* p = jpatcher_load(file, folder);
        ASSERT_NE(p, nullptr);
        loaded.push_back(p);
        EXPECT_TRUE(cap.has("holds itself")) << cap.all();
    }
}

// Old text's "newobj" subpatcher line and an embedded bpatcher's "pop" take only a patcher
// their own lines made: a document opened just before (the newest object, held by no box)
// stays where it is and the boxes get patchers of their own.
TEST_F(Bpatcher, OldTextTakesNoPatcherItDidNotMake) {
    t_jpatcher* into = load("kpinto.kelpat", doc({}));
    ASSERT_NE(into, nullptr);
    auto* other = (t_jpatcher*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr);
    ASSERT_NE(other, nullptr);
    object_newest_set((t_object*)other);
    const char* text = "#P newobj 10 10 60 196617 p sub; #P bpatcher 20 60 200 100 0 0 <none> 2; #BP pop 0;";
    t_binbuf* b = keltest::binbuf_from_text(text);
    ASSERT_NE(b, nullptr);
    jpatcher_pastefrombinbuf(into, b, 0);
    object_free(b);
    EXPECT_EQ(other->box, nullptr);
    int boxes = 0;
    for (t_jbox* x = jpatcher_get_firstobject(into); x; x = jbox_get_nextobject(x), boxes++)
        EXPECT_NE(jbox_get_object(x), (t_object*)other) << object_classname((t_object*)x)->s_name;
    EXPECT_EQ(boxes, 2);
    object_free(other);
}
