// Snippet information computed from a patcher's boxes, whether a patcher accepts a
// dragged snippet file or link by its name space, and dropping one.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "browser/kel_db.h"
#include "browser/kel_keldb.h"
#include "browser/kel_snippet.h"
#include "browser/things.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "tests/patcher/patcher_env.h"
#include "patcher/kel_jdrag.h"

namespace fs = std::filesystem;

namespace {

// The object header comes first so that a Plain pointer can also be used as a t_object. The long
// gives the attribute of "vormish" a real offset to point at.
struct Plain {
    t_object ob;
    long vorm;
};
// Built on first use and kept for the whole process, as the registered classes are. It links
// register_classes, which fills it, with plain_new, which reads it.
std::map<std::string, t_class*>& classes() {
    static std::map<std::string, t_class*> m;
    return m;
}
// One constructor serves all the classes: the symbol it receives is the name the box was made
// under, and that picks the class to allocate.
void* plain_new(t_symbol* s, long, t_atom*) { return object_alloc(classes()[s->s_name]); }
// Does nothing when called; what counts is that a class has a method under the name
// "inportdeleted".
void plain_ports(Plain*) {}

// Box classes whose names and abilities raise the marks.
void register_classes() {
    // SetUp runs for each test, but the classes must be registered only once per process.
    if (!classes().empty()) return;
    for (const char* n : {"A", "B", "plk.gl.render", "plk.grab", "noteinmidi", "jsthing", "kljthing", "osc~",
                          "rovi.dial", "vormish", "ports"}) {
        t_class* c = class_new(n, (method)(void*)plain_new, nullptr, sizeof(Plain), nullptr, A_GIMME, 0);
        // This class and "ports" have names that give no hint. Their tags, vorm and midi, have to
        // come from the attribute and the method added here.
        if (std::string(n) == "vormish")
            class_addattr(c, attr_offset_new("vorm", gensym("long"), 0, nullptr, nullptr, long(offsetof(Plain, vorm))));
        if (std::string(n) == "ports") class_addmethod(c, (method)(void*)plain_ports, "inportdeleted", A_CANT, 0);
        class_register(gensym("box"), c);
        classes()[n] = c;
    }
}

// Builds a patcher document with one box per text. Boxes are 60 x 22 and start 100 apart, so the
// third is obj-3 at x 220; the span test relies on these numbers. Texts are inserted unescaped and
// must hold no quotes. A null ns leaves the name space out, which makes an ordinary patcher.
std::string doc(const std::vector<std::string>& texts, const char* ns = nullptr) {
    std::string s = "{\"patcher\":{";
    if (ns) s += std::string("\"classnamespace\":\"") + ns + "\",";
    s += "\"boxes\":[";
    for (size_t i = 0; i < texts.size(); i++)
        s += std::string(i ? "," : "") + "{\"box\":{\"kelclass\":\"newobj\",\"id\":\"obj-" + std::to_string(i + 1) +
             "\",\"patching_rect\":[" + std::to_string(20 + 100 * i) + ",20,60,22],\"text\":\"" + texts[i] + "\"}}";
    return s + "],\"lines\":[]}}";
}

std::string info_string(t_dictionary* d, const char* key) {
    const char* v = nullptr;
    if (dictionary_getstring(d, gensym(key), &v) != 0 || !v) return "<none>";
    return v;
}

// Collects six bits per character and emits a byte whenever eight are there. For "TW", 19 and 22
// give 19 * 64 + 22 = 1238 with 12 bits; shifted right by 4 that is 77, the letter M, and 4 bits
// wait for the next character.
std::vector<unsigned char> from_base64(const std::string& in) {
    std::vector<unsigned char> out;
    int bits = 0, acc = 0;
    for (char c : in) {
        const char* tab = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(tab, c);
        // Characters outside the alphabet, such as the "=" padding or line breaks, are skipped.
        // The test of c is needed because strchr also finds the terminating zero of the table.
        if (!at || !c) continue;
        acc = (acc << 6) | int(at - tab);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back((unsigned char)((acc >> bits) & 0xff));
        }
    }
    return out;
}

class SnippetTest : public ::testing::Test {
protected:
    void SetUp() override {
        kptest::init();
        path_init();
        fileformat_init();
        register_classes();
    }
    // Loads a patcher from the texts, has its information written into d and returns d, which the
    // caller frees. Passing a filled dictionary shows which entries are kept and which replaced.
    // The patcher is gone on return, so the results must stand in d by themselves.
    t_dictionary* info_for(const std::vector<std::string>& texts, const char* ns = nullptr, t_dictionary* d = nullptr) {
        t_jpatcher* p = kptest::load_string(doc(texts, ns));
        // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to
        // return one.
        EXPECT_NE(p, nullptr);
        if (!d) d = dictionary_new();
        jpatcher_getsnippetinfo(p, nullptr, d, 0, nullptr);
        object_free((t_object*)p);
        return d;
    }
};

TEST_F(SnippetTest, ObjectsTagsAndDescription) {
    // The objects list names each class once, in order of first appearance, while the description
    // counts boxes: A, B, A gives "A, B" but 3 objects. Only the end of the description is
    // compared here, because the size in front of it varies with the boxes.
    struct Case { std::vector<std::string> boxes; const char* objects; const char* tags; const char* tail; } cases[] = {
        {{"A"}, "A", "", "containing 1 object"},
        {{"A", "B", "A"}, "A, B", "", "containing 3 objects"},
        {{"plk.gl.render"}, "plk.gl.render", "opengl", "containing 1 object"},   // not video as well
        {{"plk.grab"}, "plk.grab", "video", "containing 1 object"},
        {{"noteinmidi"}, "noteinmidi", "midi", "containing 1 object"},
        {{"ports"}, "ports", "midi", "containing 1 object"},
        {{"jsthing", "kljthing"}, "jsthing, kljthing", "javascript, java", "containing 2 objects"},
        {{"rovi.dial", "vormish"}, "rovi.dial, vormish", "k4r, vorm", "containing 2 objects"},
        // The fixed order, whatever the order of the boxes.
        {{"plk.gl.render", "osc~", "noteinmidi"}, "plk.gl.render, osc~, noteinmidi", "midi, audio, opengl",
         "containing 3 objects"},
        {{}, "", "", "containing 0 objects"},
    };
    for (auto& c : cases) {
        t_dictionary* d = info_for(c.boxes);
        EXPECT_EQ(info_string(d, "objects"), c.objects);
        EXPECT_EQ(info_string(d, "tags"), c.tags) << c.objects;
        std::string desc = info_string(d, "description");
        // The length is tested first, since subtracting a longer tail from a shorter description
        // would wrap around in unsigned arithmetic.
        EXPECT_TRUE(desc.size() >= std::strlen(c.tail) && desc.compare(desc.size() - std::strlen(c.tail),
                                                                        std::string::npos, c.tail) == 0)
            << desc;
        // rfind with position 0 can only match at the start, so this tests the prefix and leaves
        // the rest of the name open.
        EXPECT_EQ(info_string(d, "name").rfind("Untitled Snippet (from ", 0), 0u);
        EXPECT_FALSE(dictionary_hasentry(d, gensym("type")));
        object_free(d);
    }
}

TEST_F(SnippetTest, SpanAndKeptEntries) {
    // The boxes reach from x 20 to 80 and from 120 to 180, so the span is 180 - 20 = 160 wide and
    // one box, 22, high.
    t_dictionary* d = info_for({"A", "B"});
    // Two 60 x 22 boxes 100 apart.
    EXPECT_EQ(info_string(d, "description"), "160 x 22, containing 2 objects");
    object_free(d);
    d = dictionary_new();
    dictionary_appendstring(d, gensym("name"), "Mine");
    // Empty on purpose: an entry that exists is kept even without content, so a person can clear
    // the tags or description and not have them filled in again.
    dictionary_appendstring(d, gensym("tags"), "");
    dictionary_appendstring(d, gensym("description"), "");
    dictionary_appendstring(d, gensym("image"), "old");
    dictionary_appendstring(d, gensym("type"), "vormaudio");
    info_for({"osc~"}, nullptr, d);
    EXPECT_EQ(info_string(d, "name"), "Mine");
    EXPECT_EQ(info_string(d, "tags"), "");
    EXPECT_EQ(info_string(d, "description"), "");
    EXPECT_NE(info_string(d, "image"), "old");
    EXPECT_FALSE(dictionary_hasentry(d, gensym("type")));   // an ordinary patcher has none
    object_free(d);
}

TEST_F(SnippetTest, NameSpacesSetTheType) {
    // There are no boxes in these patchers, so the whole tag list is the one tag the name space
    // adds, equal to the type.
    struct Case { const char* ns; const char* type; const char* lasttag; } cases[] = {
        {"dsp.vorm", "vormaudio", "vormaudio"}, {"plk.vorm", "vormplenko", "vormplenko"}, {"zurn", "zurn", "zurn"}};
    for (auto& c : cases) {
        t_dictionary* d = info_for({}, c.ns);
        EXPECT_EQ(info_string(d, "type"), c.type);
        EXPECT_EQ(info_string(d, "tags"), c.lasttag);
        object_free(d);
    }
    kptest::Capture posts;
    t_dictionary* d = dictionary_new();
    // An unknown name space leaves an existing type as it was and posts a message. That differs
    // from an ordinary patcher, which removes the type.
    dictionary_appendstring(d, gensym("type"), "zurn");
    info_for({}, "weird", d);
    EXPECT_TRUE(posts.has("unknown class name space weird"));
    EXPECT_EQ(info_string(d, "type"), "zurn");
    object_free(d);
}

TEST_F(SnippetTest, PlaceholderPictureWithoutAView) {
    t_dictionary* d = info_for({"A"});
    EXPECT_EQ(info_string(d, "image"), snippet_placeholderimage());
    object_free(d);
    std::vector<unsigned char> png = from_base64(snippet_placeholderimage());
    // The reads below go up to byte 23, so a shorter result has to end the test here.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    // PNG stores numbers with the high byte first. After the 8-byte signature and the length and
    // type of the header chunk, the width is at byte 16 and the height at 20.
    auto be32 = [&](size_t at) { return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3]; };
    EXPECT_EQ(be32(16), 256);
    EXPECT_EQ(be32(20), 256);
}

// Adds snippet files on the search path and a database with rows for only some of them. Dragged
// files are judged by what the file says, links by the row, so the two sets differ.
class SnippetDragTest : public SnippetTest {
protected:
    std::string dir;
    t_database* db = nullptr;
    void SetUp() override {
        SnippetTest::SetUp();
        dir = kptest::temp_dir() + "/snippet-drag";
        fs::create_directories(dir);
        struct F { const char* file; const char* type; } files[] = {
            {"plain.kelsnip", nullptr}, {"dspsnip.kelsnip", "vormaudio"}, {"plksnip.kelsnip", "vormplenko"},
            {"zurnsnip.kelsnip", "zurn"}};
        for (auto& f : files) {
            // Without a type the file still gets an empty snippetinfo, which counts as a snippet
            // for ordinary patchers. noinfo.kelsnip below lacks the entry altogether and is
            // refused by all three kinds.
            std::string info = f.type ? std::string("\"type\":\"") + f.type + "\"" : "";
            std::ofstream(dir + "/" + f.file)
                << "{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"id\":\"obj-1\","
                   "\"patching_rect\":[0,0,60,22],\"text\":\"A\"}}],\"lines\":[],\"snippetinfo\":{" + info + "}}}";
        }
        std::ofstream(dir + "/noinfo.kelsnip") << "{\"patcher\":{\"boxes\":[]}}";
        // The folder must be on the path before the cache is built, or the files in it would not
        // be found by name.
        ASSERT_EQ(path_addnamed(1, dir.c_str(), 0), 0) << dir;
        path_buildcache();   // files are found along the search path through its cache
        db_init();
        ASSERT_EQ(db_open(gensym("snippetdrag"), nullptr, &db), 0);
        kel::browser::create_tables(db);
        // A file name with quotes and a parenthesis, as a person may name one.
        std::ofstream(dir + "/it's \"odd\" (1).kelsnip")
            << "{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"id\":\"obj-1\","
               "\"patching_rect\":[0,0,60,22],\"text\":\"A\"}}],\"lines\":[],\"snippetinfo\":{}}}";
        // plksnip and zurnsnip have no row, so they can't be reached through the database.
        // Dropping plksnip by its path depends on that.
        struct Row { const char* file; const char* meta; } rows[] = {
            {"dspsnip.kelsnip", R"({"type" : "vormaudio", "name" : "d"})"}, {"plain.kelsnip", nullptr},
            {"it's \"odd\" (1).kelsnip", nullptr}};
        for (auto& r : rows) {
            const char* v[] = {r.file, dir.c_str(), r.meta};
            db_query_bound(db, nullptr,
                           "INSERT INTO _things (_filename, _path, _meta, _kind, _status) VALUES (?, ?, ?, "
                           "'snippetfile', '')",
                           3, v);
        }
        kel::browser::keldb_set_database_for_tests(db);
    }
    void TearDown() override {
        kel::browser::keldb_set_database_for_tests(nullptr);
        db_close(&db);
        // The search path outlives the test, so the folder is taken off again to keep its files
        // out of later lookups.
        path_removenamed(dir.c_str());
    }
    // Makes a drag holding a single file item with the given name and the kind snippetfile. No
    // folder is given, so the file has to be found from the name.
    t_jdrag* file_drag(const char* name) {
        t_jdrag* d = jdrag_new();
        jdrag_reinitialize(d);
        jdrag_additem(d, (t_object*)object_new(gensym("nobox"), gensym("filedrag"), gensym("h"), gensym(name),
                                               gensym("snippetfile")),
                      nullptr, 0);
        return d;
    }
};

TEST_F(SnippetDragTest, FilesAreAcceptedByNameSpace) {
    const char* spaces[] = {nullptr, "dsp.vorm", "plk.vorm"};
    // want is indexed like spaces: ordinary, dsp.vorm, plk.vorm. The two vorm types fit only their
    // own name space, while a zurn snippet goes into an ordinary patcher just as one without a
    // type does.
    struct Case { const char* file; long want[3]; } cases[] = {
        {"plain.kelsnip", {1, 0, 0}},
        {"dspsnip.kelsnip", {0, 1, 0}},
        {"plksnip.kelsnip", {0, 0, 1}},
        {"zurnsnip.kelsnip", {1, 0, 0}},
        {"noinfo.kelsnip", {0, 0, 0}},
        {"missing.kelsnip", {0, 0, 0}},
    };
    for (int s = 0; s < 3; ++s) {
        t_jpatcher* p = kptest::load_string(doc({}, spaces[s]));
        for (auto& c : cases)
            EXPECT_EQ(jpatcher_wantsdrag_snippet(p, file_drag(c.file)), c.want[s])
                << c.file << " in " << (spaces[s] ? spaces[s] : "box");
        object_free((t_object*)p);
    }
}

TEST_F(SnippetDragTest, TheSameFileOverTheSamePatcherIsReadOnce) {
    t_jpatcher* p = kptest::load_string(doc({}));
    // Both patchers live through the whole test, so they can't share an address, and an answer
    // remembered for p can't be taken for one about q.
    t_jpatcher* q = kptest::load_string(doc({}));
    std::ofstream(dir + "/once.kelsnip") << "{\"patcher\":{\"snippetinfo\":{}}}";
    // The file was written after SetUp built the cache, so the cache is built again to make it
    // known.
    path_buildcache();
    EXPECT_EQ(jpatcher_wantsdrag_snippet(p, file_drag("once.kelsnip")), 1);
    fs::remove(dir + "/once.kelsnip");
    // Gone from the disk, the answer still comes from the first reading...
    EXPECT_EQ(jpatcher_wantsdrag_snippet(p, file_drag("once.kelsnip")), 1);
    // ...while another patcher asks the file again.
    EXPECT_EQ(jpatcher_wantsdrag_snippet(q, file_drag("once.kelsnip")), 0);
    object_free((t_object*)p);
    object_free((t_object*)q);
}

TEST_F(SnippetDragTest, LinksAreJudgedOnTheRowsMetadata) {
    const char* spaces[] = {nullptr, "dsp.vorm", "plk.vorm"};
    // The type comes from the row's metadata: dspsnip has vormaudio there and fits only dsp.vorm,
    // and plain has none and fits only the ordinary patcher. A link without a row, or of another
    // scheme, is refused everywhere.
    struct Case { const char* link; long want[3]; const char* out; } cases[] = {
        {"snippet:dspsnip.kelsnip", {0, 1, 0}, "snippet:dspsnip.kelsnip"},
        {"snippet:plain.kelsnip", {1, 0, 0}, "snippet:plain.kelsnip"},
        {"snippet:none.kelsnip", {0, 0, 0}, ""},
        {"snippet:it's \"odd\" (1).kelsnip", {1, 0, 0}, "snippet:it's \"odd\" (1).kelsnip"},
        // Quotes in a link bind as text: they cannot widen the lookup to every row.
        {"snippet:x' OR '1'='1", {0, 0, 0}, ""},
        {"snippet:x\" OR \"1\"=\"1", {0, 0, 0}, ""},
        {"https://example.org/x", {0, 0, 0}, ""},
    };
    for (int s = 0; s < 3; ++s) {
        t_jpatcher* p = kptest::load_string(doc({}, spaces[s]));
        for (auto& c : cases) {
            char out[528] = "";
            // The link goes through its string form and back, so names with quotes and parentheses
            // have to survive that trip to match their row.
            t_jdrag* d = jdrag_fromstring(jdrag_url_tostring(c.link));
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(jpatcher_wantsdrag_url(p, d, 0, out), c.want[s]) << c.link;
            // A refused link must leave the output empty, so a caller can't pick up a name from
            // it.
            EXPECT_STREQ(out, c.want[s] ? c.out : "") << c.link;
        }
        object_free((t_object*)p);
    }
}

TEST_F(SnippetDragTest, DroppingPastesTheSnippetsBoxes) {
    // Each snippet file holds one box, so a successful drop adds exactly 1. The last two names
    // contain query syntax and must be looked up as plain text, which matches no row.
    struct Case { const char* name; long added; } cases[] = {
        {"plain", 1},   // found through the database by file name, the suffix added
        {"dspsnip.kelsnip", 1},
        {"unknown", 0},
        {"it's \"odd\" (1)", 1},
        {"x' OR _kind IS 'snippetfile' OR 'a'='a", 0},
        {"x\" OR \"1\"=\"1", 0},
    };
    for (auto& c : cases) {
        t_jpatcher* p = kptest::load_string(doc({"B"}));
        long before = 0;
        // The patcher starts with a box of its own, so the count is taken before and after and
        // only the difference is compared.
        for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) ++before;
        jpatcher_snippet_drop(p, file_drag(c.name), 0, nullptr, c.name);
        long after = 0;
        for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) ++after;
        EXPECT_EQ(after - before, c.added) << c.name;
        object_free((t_object*)p);
    }
    // A name with separators is a path.
    t_jpatcher* p = kptest::load_string(doc({}));
    // No drag and no row are involved here: the path alone leads to the file. The patcher was
    // empty, so any box found afterwards came from the snippet.
    jpatcher_snippet_drop(p, nullptr, 0, nullptr, (dir + "/plksnip.kelsnip").c_str());
    EXPECT_NE(jpatcher_get_firstobject(p), nullptr);
    object_free((t_object*)p);
}

} // namespace

namespace {

// Records each message the browser double gets as its name and the objects list, so both the
// content and the number of messages can be compared. It is global because the callback has no
// other place to write; tests clear it first.
std::vector<std::string> g_told;
void browser_callback(t_object*, t_symbol* what, t_dictionary* d) {
    const char* objects = nullptr;
    dictionary_getstring(d, gensym("objects"), &objects);
    g_told.push_back(std::string(what->s_name) + " " + (objects ? objects : "<none>"));
}

TEST_F(SnippetTest, APatcherFromASnippetRefreshesItsInformationWhenSaved) {
    // The class stays registered after the test, so it is made once and kept if the test is
    // repeated in the same process.
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("snippet_browser_double", (method)object_alloc, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, (method)(void*)browser_callback, "snippet_callback", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    t_object* browser = (t_object*)object_alloc(c);
    // The double is put where the patcher code looks for the browser, as the thing of this symbol.
    gensym("__patcherbrowser__")->s_thing = browser;
    g_told.clear();
    std::string text = doc({"A", "osc~"});
    // Inserted in front of the "boxes" key, which is why the text ends in a comma. "old" is a
    // value no box could give, so its replacement shows that the list was computed again.
    text.insert(text.find("\"boxes\""), "\"snippetinfo\":{\"name\":\"Keep\",\"tags\":\"hand, made\",\"objects\":\"old\"},");
    t_jpatcher* p = kptest::load_string(text);
    ASSERT_NE(p, nullptr);
    std::string saved = kptest::document_json(p);
    EXPECT_NE(saved.find("\"snippetinfo\""), std::string::npos);
    EXPECT_NE(saved.find("\"objects\" : \"A, osc~\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"name\" : \"Keep\""), std::string::npos);
    // The patcher's own empty tags take the snippet's.
    EXPECT_NE(saved.find("\"tags\" : \"hand, made\""), std::string::npos);
    // Exactly one message per save, and it already carries the new list, so the information is
    // updated before the browser is told.
    EXPECT_EQ(g_told, std::vector<std::string>{"snippet_edited A, osc~"});
    object_free((t_object*)p);
    // An ordinary patcher carries none and tells nobody.
    g_told.clear();
    p = kptest::load_string(doc({"A"}));
    EXPECT_EQ(kptest::document_json(p).find("snippetinfo"), std::string::npos);
    EXPECT_TRUE(g_told.empty());
    object_free((t_object*)p);
    // Cleared before the double is freed, or the symbol would keep pointing at a dead object for
    // the tests that follow.
    gensym("__patcherbrowser__")->s_thing = nullptr;
    object_free(browser);
}

TEST_F(SnippetTest, ThePatcherAnswersGetsnippetinfo) {
    t_jpatcher* p = kptest::load_string(doc({"B", "A"}));
    t_dictionary* d = dictionary_new();
    // The arguments after the name are those info_for passes to jpatcher_getsnippetinfo, in the
    // same order. The zero is written as a long because a call by name can't convert it to the
    // type the method takes.
    object_method(p, gensym("getsnippetinfo"), nullptr, d, 0L, nullptr);
    EXPECT_EQ(info_string(d, "objects"), "B, A");
    object_free(d);
    object_free((t_object*)p);
}

} // namespace
