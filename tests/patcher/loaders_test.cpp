// Patchers loaded from what is already in memory (JSON text, compressed or not, a
// document dictionary, device data), the loader's forms with their prototype and the
// version check, whole files read into handles, and a box retyped with new arguments.
#include "patcher_env.h"
#include "kernel/kel_sanitizer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "data/hashtab.h"
#include "data/json.h"
#include "data/kel_compress.h"
#include "kernel/object_alloc.h"
#include "files/kel_devicefile.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "patcher/kel_fileload.h"
#include "sched/kel_qelem.h"
#include "patcher/kel_textfield.h"
#include "patcher/patcher_impl.h"

using namespace kptest;

namespace {

// One source sending its argument (or "#1") to a sink.
std::string doc_text(const char* src = "kptest_src #1", const char* version = nullptr) {
    // The version goes in unquoted, so the caller passes finished JSON such as
    // {"major":8,"minor":5,"revision":2}. The source text lands inside a quoted string unescaped,
    // so it must hold no quote or backslash.
    std::string s = "{\"patcher\":{";
    if (version) s += std::string("\"appversion\":") + version + ",";
    return s + "\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"" + src +
           "\",\"id\":\"obj-1\",\"patching_rect\":[20,10,80,22]}},{\"box\":{\"kelclass\":\"newobj\",\"text\":"
           "\"kptest_sink got\",\"id\":\"obj-2\",\"patching_rect\":[20,60,80,22]}}],\"lines\":[{\"patchline\":"
           "{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}]}}";
}

// The log behind received() is shared by the whole test program, so it is emptied first and the
// result holds just what this loadbang sent. It comes back as a copy, which stays valid after the
// patcher is freed or the log is cleared again.
std::vector<std::string> loadbang_of(t_jpatcher* p) {
    received().clear();
    jpatcher_loadbang(p);
    return received();
}

// The reader's result code is dropped. The atom starts as a null object, so a parse that stores
// nothing gives the caller null. The result is cast without a look at its class, so the text must
// have an object at its top level. The caller frees it.
t_dictionary* parse(const std::string& text) {
    t_jsonreader* r = jsonreader_new();
    t_atom a;
    atom_setobj(&a, nullptr);
    jsonreader_parse(r, text.c_str(), &a);
    object_free(r);
    return reinterpret_cast<t_dictionary*>(atom_getobj(&a));
}

// Plain and compressed text go through the same call and must make the same patcher.
TEST(PatcherLoaders, FromTextPlainOrCompressedWithArgumentsAndItsFileName) {
    init();
    const std::string text = doc_text();
    t_handle packed = sysmem_newhandle(0);
    ASSERT_EQ(compression_compressjson(text.c_str(), long(text.size()), packed), KEL_ERR_NONE);
    // Compressed bytes may include zeros, so the copy takes its length from the handle. It is made
    // before the handle is freed.
    const std::string zipped(*packed, sysmem_handlesize(packed));
    sysmem_freehandle(packed);
    for (const std::string* t : {&text, &zipped}) {
        // "#1" stands for the second atom, not the first: with {1001, 42} the source's text
        // becomes "kptest_src 42" and the sink receives 42.
        t_atom args[2];
        atom_setlong(args, 1001);
        atom_setlong(args + 1, 42);
        t_jpatcher* p = jpatcher_load_frombuffer("song.kelpat", 0, t->c_str(), long(t->size()), 2, args);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(loadbang_of(p), (std::vector<std::string>{"got:42"}));
        // The file name is kept whole, while the patcher's name loses the extension: "song.kelpat"
        // gives "song".
        EXPECT_STREQ(p->filename->s_name, "song.kelpat");
        EXPECT_STREQ(p->name->s_name, "song");
        object_free(p);
    }
}

// The same document is loaded twice, first with arguments and then without. If the first load
// wrote its arguments into the document, the second would send 7 again instead of 0.
TEST(PatcherLoaders, FromADictionaryLeavesTheDocumentAsItWas) {
    init();
    t_dictionary* doc = parse(doc_text());
    ASSERT_NE(doc, nullptr);
    t_atom args[2];
    atom_setlong(args, 1001);
    atom_setlong(args + 1, 7);
    t_jpatcher* p = jpatcher_load_fromdictionary("fromdict.kelpat", 0, doc, 2, args);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(loadbang_of(p), (std::vector<std::string>{"got:7"}));
    object_free(p);
    t_object* pd = nullptr;
    ASSERT_EQ(dictionary_getdictionary(doc, gensym("patcher"), &pd), KEL_ERR_NONE);
    // The arguments must not be left under the document's own "patcher" entry.
    EXPECT_FALSE(dictionary_hasentry(reinterpret_cast<t_dictionary*>(pd), gensym("arguments")));
    // Without arguments the placeholder stays as written.
    p = jpatcher_load_fromdictionary_namespace(nullptr, 0, doc, 0, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(loadbang_of(p), (std::vector<std::string>{"got:0"}));
    object_free(p);
    // Neither load took the document over, so it is freed here, once.
    object_free(doc);
}

TEST(PatcherLoaders, BadTextAndDocumentsWithoutAPatcherAreRefused) {
    init();
    struct Case {
        std::string text;
        const char* error;
    };
    // The first three texts fail as JSON or have no object at the top; the last two parse but hold
    // no "patcher" dictionary, which is a different message. The third is a whole document of 14
    // characters, then a zero byte and "tail", 19 in all. Its length is given because a string
    // built from the bare literal would stop at the zero and be a good document.
    const Case cases[] = {{"{\"patcher\": [1, 2", "error parsing patcher file bad.kelpat"},
                          {"[1, 2]", "error parsing patcher file bad.kelpat"},
                          {std::string("{\"patcher\":{}}\0tail", 19), "error parsing patcher file bad.kelpat"},
                          {"{\"other\":{}}", "patcher file bad.kelpat missing patcher!"},
                          {"{\"patcher\":5}", "patcher file bad.kelpat missing patcher!"}};
    for (const Case& c : cases) {
        // A new capture for each case keeps an earlier case's message from satisfying this one.
        Capture cap;
        EXPECT_EQ(jpatcher_load_frombuffer("bad.kelpat", 0, c.text.data(), long(c.text.size()), 0, nullptr), nullptr)
            << c.text;
        EXPECT_TRUE(cap.has(c.error)) << c.text << " / " << cap.all();
    }
    Capture cap;
    EXPECT_EQ(jpatcher_load_fromdictionary("none", 0, nullptr, 0, nullptr), nullptr);
    EXPECT_TRUE(cap.has("patcher file none missing patcher!")) << cap.all();
    // A negative length is refused with null, even though the text itself would parse.
    EXPECT_EQ(jpatcher_load_frombuffer("neg", 0, "{}", -1, 0, nullptr), nullptr);
}

// The loader's form: the saved version goes to the application object, the prototype's
// entries reach the patcher's extra table.
struct t_app {
    // The object header comes first, so that a pointer to the struct is also a pointer to a
    // t_object.
    t_object ob;
    // object_alloc runs no C++ constructor, so the struct holds a pointer to a vector owned by the
    // test instead of a vector of its own.
    std::vector<long>* versions;
};
// Registered as A_CANT, the method gets its arguments raw, without atoms: the three numbers arrive
// in pointer-sized slots and are turned back into longs here.
void* app_checkversion(t_app* x, void* major, void* minor, void* revision) {
    for (void* v : {major, minor, revision}) x->versions->push_back(long(reinterpret_cast<intptr_t>(v)));
    return nullptr;
}

TEST(PatcherLoaders, TheLoadersFormChecksTheVersionAndTakesThePrototype) {
    init();
    // The class is made and registered once per process; the static keeps it if the test is run
    // again.
    static t_class* c = [] {
        t_class* k = class_new("kptest_appstandin", nullptr, nullptr, (long)sizeof(t_app), nullptr, 0);
        class_addmethod(k, (method)app_checkversion, "checkpatcherversion", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    std::vector<long> versions;
    auto* app = static_cast<t_app*>(object_alloc(c));
    app->versions = &versions;
    // The loader reaches the application object through the symbol "kel". What was bound there is
    // kept so that it can be put back.
    void* before = gensym("kel")->s_thing;
    gensym("kel")->s_thing = &app->ob;

    t_hashtab* proto = hashtab_new(0);
    t_object* value = (t_object*)hashtab_new(0);
    hashtab_store(proto, gensym("kptest_key"), value);
    const std::string text = doc_text("kptest_src 3", "{\"major\":8,\"minor\":5,\"revision\":2}");
    t_jpatcher* p = lowload_jpatcher_frombuffer_withobexprototype(gensym("versioned"), text.c_str(), long(text.size()),
                                                                   proto);
    // Put back before the first ASSERT that follows the load: a failing ASSERT leaves the function
    // at once and would leave the symbol pointing at this test's object.
    gensym("kel")->s_thing = (decltype(gensym("kel")->s_thing))before;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(versions, (std::vector<long>{8, 5, 2}));
    t_object* found = nullptr;
    EXPECT_EQ(object_obex_lookup(p, gensym("kptest_key"), &found), KEL_ERR_NONE);
    EXPECT_EQ(found, value);
    EXPECT_STREQ(p->filename->s_name, "versioned");
    object_free(p);
    // Freeing the patcher must not free what its extra table took from the prototype, since the
    // same prototype can serve further loads.
    EXPECT_TRUE(object_valid(value)) << "the prototype's values stay its own";
    object_free(proto);
    object_free(app);

    Capture cap;
    EXPECT_EQ(lowload_jpatcher_frombuffer(gensym("broken"), "{", 1), nullptr);
    EXPECT_TRUE(cap.has("error parsing patcher file broken")) << cap.all();
}

// The same text is wrapped as device data and read back in two ways: from memory into a patcher,
// and from disk into a handle holding the bare payload.
TEST(PatcherLoaders, DeviceDataAndDeviceFiles) {
    init();
    const std::string text = doc_text("kptest_src 9");
    char* device = nullptr;
    t_atom_long size = 0;
    ASSERT_EQ(devicefile_build("aaaa", nullptr, text.c_str(), t_atom_long(text.size()), &device, &size), 0);
    t_jpatcher* p = lowload_jpatcher_frombkld_data(gensym("dev"), device, long(size), nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(loadbang_of(p), (std::vector<std::string>{"got:9"}));
    object_free(p);
    {
        Capture cap;
        // Six bytes are too few to reach the patcher, so the load gives null and names the device
        // in its message.
        EXPECT_EQ(lowload_jpatcher_frombkld_data(gensym("dev"), device, 6, nullptr), nullptr);
        EXPECT_TRUE(cap.has("dev: no patcher in the device data")) << cap.all();
    }

    // A device file on disk: its payload; a whole file into a handle.
    const std::string folder = temp_dir();
    // The size is passed because device data is binary and cannot be measured as a C string.
    write_file(folder + "/dev.kelev", std::string(device, size_t(size)));
    write_file(folder + "/plain.txt", "seven");
    sysmem_freeptr(device);
    short path = path_new_fromposix(folder.c_str());
    t_handle payload = nullptr;
    ASSERT_EQ(loader_loadbkld_tohandle("dev.kelev", path, &payload), 0);
    EXPECT_EQ(std::string(*payload, sysmem_handlesize(payload)), text);
    sysmem_freehandle(payload);
    // The variable still holds the handle freed just above, so finding null afterwards shows that
    // a failed call clears it. Otherwise a caller could free a stale handle.
    EXPECT_EQ(loader_loadbkld_tohandle("plain.txt", path, &payload), -1);
    EXPECT_EQ(payload, nullptr);
    EXPECT_EQ(loader_loadbkld_tohandle("none.kelev", path, &payload), -1);
    t_handle h = nullptr;
    long n = 0;
    ASSERT_EQ(readtohandle("plain.txt", path, &h, &n), 0);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(std::string(*h, 5), "seven");
    sysmem_freehandle(h);
    // Here too h still holds a freed handle, and the failed read must set it to null.
    EXPECT_NE(readtohandle("none.txt", path, &h, &n), 0);
    EXPECT_EQ(h, nullptr);
}

// Three entry points load the same file. The two given {1001, 5} send 5; the one called without
// arguments sends 0, as an unfilled "#1" does.
TEST(PatcherLoaders, FilesByTheOlderEntryPointsWithArguments) {
    init();
    fileformat_init();   // the loader knows a patcher file by its kind
    const std::string folder = temp_dir();
    write_file(folder + "/older.kelpat", doc_text());
    short path = path_new_fromposix(folder.c_str());
    t_atom args[2];
    atom_setlong(args, 1001);
    atom_setlong(args + 1, 5);
    t_jpatcher* p = jpatcher_load_namespace("older.kelpat", path, 2, args);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(loadbang_of(p), (std::vector<std::string>{"got:5"}));
    EXPECT_STREQ(p->name->s_name, "older");
    object_free(p);
    t_object* q = fileload_extended("older.kelpat", path, 0, 2, args);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(loadbang_of(reinterpret_cast<t_jpatcher*>(q)), (std::vector<std::string>{"got:5"}));
    object_free(q);
    q = intload("older.kelpat", path, nullptr, 0, nullptr, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(loadbang_of(reinterpret_cast<t_jpatcher*>(q)), (std::vector<std::string>{"got:0"}));
    object_free(q);
    Capture cap;
    EXPECT_EQ(jpatcher_load_namespace("missing.kelpat", path, 2, args), nullptr);
}

// Finds the box by the class of the object it holds, and gives the first match or null. The
// retyping test calls it anew after each step, since a retyped box may no longer be the same box
// or hold the same object.
t_jbox* source_box(t_jpatcher* p) {
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b))
        if (object_classname(jbox_get_object(b)) == gensym("kptest_src")) return b;
    return nullptr;
}

// The change is queued and carried out by sched_dequeue. An object may ask for this from one of
// its own methods, and replacing it inside the call would free it while it is still running.
TEST(PatcherLoaders, AnObjectRetypesItsOwnBoxWithNewArguments) {
    init();
    textfield_initclass();   // object boxes keep their text in a text field
    const std::string text = doc_text("kptest_src 1 @kptest_attr 5");
    t_jpatcher* p = jpatcher_load_text(text.c_str(), text.size(), "retype");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(source_box(p), nullptr);
    t_object* src = jbox_get_object(source_box(p));
    t_atom same;
    atom_setlong(&same, 1);
    // With the last two arguments at 1 the typed "@kptest_attr 5" is kept, so asking for 1 leaves
    // the text as it was and the same object stays in the box.
    EXPECT_EQ(object_replaceargs(src, 1, &same, 1, 1), KEL_ERR_NONE);   // already those: nothing
    sched_dequeue();
    EXPECT_EQ(jbox_get_object(source_box(p)), src);
    t_atom next;
    atom_setlong(&next, 6);
    EXPECT_EQ(object_replaceargs(src, 1, &next, 1, 1), KEL_ERR_NONE);
    EXPECT_EQ(jbox_get_object(source_box(p)), src) << "retyped later, not inside the call";
    // From here src may be gone, so both the box and its object are looked up again.
    sched_dequeue();
    ASSERT_NE(source_box(p), nullptr);
    EXPECT_STREQ(jbox_get_text(source_box(p))->s_name, "kptest_src 6 @kptest_attr 5");
    // The argument is 6 already, but with the last two arguments at 0 the attribute is dropped as
    // well. The text therefore still changes, to "kptest_src 6", and the box is retyped.
    EXPECT_EQ(object_replaceargs(jbox_get_object(source_box(p)), 1, &next, 0, 0), KEL_ERR_NONE);
    sched_dequeue();
    ASSERT_NE(source_box(p), nullptr);
    EXPECT_STREQ(jbox_get_text(source_box(p))->s_name, "kptest_src 6");
    // The cord from the source to the sink is kept through the retyping.
    EXPECT_EQ(loadbang_of(p), (std::vector<std::string>{"got:6"}));
    // A hashtab stands in for an object that no box holds: there is no text to change, so the call
    // must return an error.
    t_object* loose = (t_object*)hashtab_new(0);
    EXPECT_NE(object_replaceargs(loose, 1, &next, 0, 0), KEL_ERR_NONE) << "an object outside a box";
    object_free(loose);
    object_free(p);
}

} // namespace

namespace {

// The highest block count seen during a read. Each measurement first sets it back to the count
// taken before any reading, so a rise means that the read itself filled new blocks.
long g_most_blocks = 0;
void note_blocks(const char* upto, void*) {
    // A call with a null position is not counted. The maximum is kept because blocks can be given
    // back before the read ends, and a count taken afterwards would miss them.
    if (upto) g_most_blocks = std::max(g_most_blocks, kel_object_run_blocks());
}

}  // namespace

// A loaded document is freed entry by entry as its boxes are made: it is read object by
// object, so that the memory each entry gives back serves the next box. Read whole
// elsewhere, a text of its size fills shared blocks.
TEST(PatcherLoaders, ALargeDocumentIsReadObjectByObjectForItsBoxes) {
    // The measurement rests on objects sharing blocks, so it has nothing to count in such a build.
    if (KEL_UNDER_ASAN) GTEST_SKIP() << "under the address sanitizer every object comes from the heap";
    init();
    std::string boxes;
    const int n = 400;
    // Ids run from 1 and a comma precedes each entry but the first. An entry takes about 100
    // characters, so 400 of them come to some 40,000, well over the 32,000 asserted below.
    for (int i = 1; i <= n; ++i) {
        if (i > 1) boxes += ",\n";
        boxes += "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_sink got\",\"id\":\"obj-" + std::to_string(i) +
                 "\",\"patching_rect\":[" + std::to_string(20 + i) + ",10,80,22]}}";
    }
    const std::string text = "{\"patcher\":{\"boxes\":[\n" + boxes + "\n],\"lines\":[]}}";
    ASSERT_GT(text.size(), 32000u);

    const long before = kel_object_run_blocks();
    g_most_blocks = before;
    t_jsonreader* r = jsonreader_new();
    t_atom a;
    atom_setobj(&a, nullptr);
    // The control: if a whole read did not raise the count, the equality checked after the load
    // would prove nothing.
    ASSERT_EQ(jsonreader_parse_progress(r, text.c_str(), (long)text.size(), &a, note_blocks, nullptr), 0);
    object_free(r);
    // The document goes before the load is measured, so that it takes no part in that count. The
    // peak is already recorded.
    object_free(atom_getobj(&a));
    EXPECT_GT(g_most_blocks, before) << "a whole read of this text fills blocks";

    g_most_blocks = before;
    t_jpatcher* p = kelpatch::load_document_text(kelpatch::DocumentText{text.data(), text.size(), note_blocks, nullptr, nullptr},
                                                 "piecewise");
    ASSERT_NE(p, nullptr);
    // Equality, not a bound: at none of the counted progress calls did the load hold more blocks
    // than before it began.
    EXPECT_EQ(g_most_blocks, before);
    // Counting the boxes shows that the low block count does not come from entries being skipped.
    long made = 0;
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) ++made;
    EXPECT_EQ(made, n);
    object_free(p);
    // and a whole read after the load fills blocks again
    g_most_blocks = before;
    // The load must not leave object-by-object reading switched on for later readers. The atom
    // still holds the document freed after the first read, so it may be used only once this parse
    // has returned 0.
    r = jsonreader_new();
    ASSERT_EQ(jsonreader_parse_progress(r, text.c_str(), (long)text.size(), &a, note_blocks, nullptr), 0);
    object_free(r);
    object_free(atom_getobj(&a));
    EXPECT_GT(g_most_blocks, before);
}

namespace {

// The id also sets the height on the canvas, 40 per box: id 3 sits at y 120, clear of the 22-high
// box above it. Extra entries are pasted in before the closing braces and must begin with a comma.
std::string box_entry(int id, const char* text, const std::string& extra = "") {
    return "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"" + std::string(text) + "\",\"id\":\"obj-" + std::to_string(id) +
           "\",\"patching_rect\":[20," + std::to_string(40 * id) + ",80,22]" + extra + "}}";
}
// cord_entry(1, 0, 2, 1) joins outlet 0 of "obj-1" to inlet 1 of "obj-2". As with the boxes, extra
// entries must begin with a comma.
std::string cord_entry(int from, int outlet, int to, int inlet, const std::string& extra = "") {
    return "{\"patchline\":{\"source\":[\"obj-" + std::to_string(from) + "\"," + std::to_string(outlet) +
           "],\"destination\":[\"obj-" + std::to_string(to) + "\"," + std::to_string(inlet) + "]" + extra + "}}";
}

// The cords of a patcher and of its subpatchers, in order, as "from:outlet>to:inlet".
void cords_of(t_jpatcher* p, std::vector<std::string>& out) {
    // Results are added to the list without clearing it, which lets the recursion use the same
    // one. A patcher's own cords come first, then those of its subpatchers in box order. Ids are
    // unique only within one patcher, so an inner "obj-1" looks the same as an outer one.
    for (t_jpatchline* l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l))
        out.push_back(std::string(jbox_get_id(jpatchline_get_box1(l))->s_name) + ":" + std::to_string(jpatchline_get_outletnum(l)) + ">" +
                      jbox_get_id(jpatchline_get_box2(l))->s_name + ":" + std::to_string(jpatchline_get_inletnum(l)));
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b))
        if (t_object* sub = jbox_get_object(b); sub && object_classname(sub) == gensym("jpatcher"))
            cords_of((t_jpatcher*)sub, out);
}

// Plain copies of what a load made, so two loads can be compared after both patchers are freed.
struct Loaded {
    bool made = false;
    std::vector<std::string> cords;
    std::string document;
    std::string console;
};

// Runs one load and records it, then frees the patcher. A refused load leaves made false and the
// lists empty but still keeps what was printed.
template <class Load> Loaded load_with(Load load) {
    Loaded r;
    Capture console;
    t_jpatcher* p = load();
    // Read before the cords are walked and the document is written, so that it holds the load's
    // messages alone.
    r.console = console.all();
    if (!p) return r;
    r.made = true;
    cords_of(p, r.cords);
    r.document = document_json(p);
    object_free(p);
    return r;
}

}  // namespace

// The plain cords of a read document go to their records as the text is parsed. What is
// made must be what a document parsed whole makes: every cord, in order, each odd entry
// told about as before, repeated keys read as the reader reads them, and a broken text
// refused whole.
TEST(PatcherLoaders, CordsTakenWhileTheTextIsReadMakeWhatTheWholeDocumentMakes) {
    init();
    const std::string boxes = "\"boxes\":[" + box_entry(1, "kptest_src 1") + "," + box_entry(2, "kptest_add") + "," +
                              box_entry(3, "kptest_sink got") + "]";
    // The inner patcher uses the ids "obj-1" and "obj-2" again. A cord handed to the wrong patcher
    // would still find boxes to join, and would show up in the lists as a cord out of place.
    const std::string sub = box_entry(4, "p inner", ",\"patcher\":{\"boxes\":[" + box_entry(1, "kptest_src 2") + "," +
                                                       box_entry(2, "kptest_sink in") + "],\"lines\":[" +
                                                       cord_entry(1, 0, 2, 0) + "]}");
    // The count includes the cords of subpatchers. Stating the count and the messages by hand
    // catches a mistake that both ways of loading share.
    struct Case {
        const char* name;
        std::string text;
        size_t cords;          // how many the load makes
        std::string console;   // what it tells
    };
    const std::string bad_ports = "patchcord: bad outlet or inlet number: deleting patchcord\n"
                                  "patchcord outlet out of range: deleting patchcord\n";
    const std::string wrong_type = "patcher file cords: ignored a value of the wrong type for \"patchline\"\n";
    // In the second case eight entries make three cords: the first, third and fifth. Four odd ones
    // each bring a message and the last repeats the first. For repeated keys the last value wins:
    // with "lines" given twice, one cord and then two, the result is two. In the broken text two
    // complete cords come before the break, yet none may survive.
    const std::vector<Case> cases = {
        {"plain cords only", "{\"patcher\":{" + boxes + ",\"lines\":[" + cord_entry(1, 0, 2, 0) + "," + cord_entry(2, 0, 3, 0) + "]}}",
         2, ""},
        {"plain cords among others",
         "{\"patcher\":{" + boxes + ",\"lines\":[" + cord_entry(2, 0, 3, 0, ",\"midpoints\":[40,70,40,90]") + ",7," +
             cord_entry(1, 0, 2, 1) + ",{\"other\":{}}," + cord_entry(1, 0, 2, 0) + ",{\"patchline\":{\"source\":[\"obj-1\",0]}}," +
             cord_entry(1, 70000, 3, 0) + "," + cord_entry(2, 0, 3, 0) + "]}}",
         3,   // the last repeats the first
         "patcher file cords: ignored an entry that is not a dictionary in \"lines\"\n"
         "patcher file cords: ignored an entry without \"patchline\" in \"lines\"\n" +
             bad_ports},
        {"the lines before the boxes", "{\"patcher\":{\"lines\":[" + cord_entry(1, 0, 2, 0) + "]," + boxes + "}}", 1, ""},
        {"a repeated lines key", "{\"patcher\":{" + boxes + ",\"lines\":[" + cord_entry(1, 0, 2, 0) + "],\"lines\":[" +
                                     cord_entry(2, 0, 3, 0) + "," + cord_entry(1, 0, 2, 1) + "]}}",
         2, ""},
        {"a repeated patcher key", "{\"patcher\":{" + boxes + ",\"lines\":[" + cord_entry(1, 0, 2, 0) + "]},\"patcher\":{" +
                                       boxes + ",\"lines\":[" + cord_entry(2, 0, 3, 0) + "]}}",
         1, ""},
        // The first patcher's first lines goes before the second patcher is read.
        {"a repeated lines key in a repeated patcher key",
         "{\"patcher\":{" + boxes + ",\"lines\":[" + cord_entry(1, 0, 2, 0) + "],\"lines\":[" + cord_entry(1, 0, 2, 1) +
             "]},\"patcher\":{" + boxes + ",\"lines\":[" + cord_entry(2, 0, 3, 0) + "]}}",
         1, ""},
        {"a subpatcher's own cords", "{\"patcher\":{\"boxes\":[" + box_entry(1, "kptest_src 1") + "," + sub + "," +
                                         box_entry(3, "kptest_sink got") + "],\"lines\":[" + cord_entry(1, 0, 3, 0) + "]}}",
         2, ""},
        {"lines that are not an array", "{\"patcher\":{" + boxes + ",\"lines\":{\"patchline\":7}}}", 0, wrong_type + wrong_type},
        {"a text broken among the cords",
         "{\"patcher\":{" + boxes + ",\"lines\":[" + cord_entry(1, 0, 2, 0) + "," + cord_entry(2, 0, 3, 0) + ",{\"patchline\":{\"so",
         0, "error parsing patcher file cords: line 1, column 462: unexpected end of text\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text as the loader reads it, with the cords taken on the way.
        const Loaded read = load_with([&] { return load_string(c.text, "cords"); });
        // The reference: the text is parsed into a full dictionary first and the patcher is made
        // from that, so no cord can be taken during the read.
        const Loaded whole = load_with([&] {
            t_dictionary* doc = parse(c.text);
            if (!doc) {
                error("error parsing patcher file cords");
                // The cast gives both returns of the lambda the same type, which its deduced
                // return type requires.
                return (t_jpatcher*)nullptr;
            }
            t_jpatcher* p = jpatcher_load_fromdictionary("cords", 0, doc, 0, nullptr);
            object_free(doc);
            return p;
        });
        EXPECT_EQ(read.cords.size(), c.cords);
        EXPECT_EQ(read.made, whole.made);
        EXPECT_EQ(read.cords, whole.cords);
        EXPECT_EQ(read.document, whole.document);
        // The printed text is compared with the case's own and not with the other load's: the
        // reference reports a broken text without line and column.
        EXPECT_EQ(read.console, c.console);
    }
}

namespace {
std::string g_read_aside;
// A progress call that reads another patcher's text of its own before the load's parse.
void read_aside(const char* upto, void*) {
    // Acts just on the call with a null position, and once: a filled result blocks a second run.
    // That is why a failed read stores "(nothing)" and not an empty string.
    if (upto || !g_read_aside.empty()) return;
    // These ids do not occur in the load's own text, so a cord that strays from one read to the
    // other can be recognised.
    t_dictionary* d = parse("{\"patcher\":{\"lines\":[" + cord_entry(5, 0, 6, 0) + "]}}");
    t_handle h = nullptr;
    // Writing the dictionary back to text shows whether its "lines" entries are still there after
    // the parse.
    if (d) dictionary_serializeblob(d, &h);
    g_read_aside = h ? *h : "(nothing)";
    if (h) sysmem_freehandle(h);
    if (d) object_free(d);
}
}  // namespace

// Only the load's own text hands its cords over: a text read by its progress call keeps its
// entries, and the load makes its own cords.
TEST(PatcherLoaders, ATextReadBesideTheLoadKeepsItsCords) {
    init();
    const std::string text = "{\"patcher\":{\"boxes\":[" + box_entry(1, "kptest_src 1") + "," + box_entry(2, "kptest_sink got") +
                             "],\"lines\":[" + cord_entry(1, 0, 2, 0) + "]}}";
    // An empty string is what lets the progress call do its work, so anything from an earlier run
    // is cleared first.
    g_read_aside.clear();
    t_jpatcher* p = kelpatch::load_document_text(kelpatch::DocumentText{text.data(), text.size(), read_aside, nullptr, nullptr},
                                                 "aside");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> cords;
    cords_of(p, cords);
    object_free(p);
    // Checked from both sides: the load has its own cord and not the one from 5 to 6, and the text
    // read aside still names "obj-5".
    EXPECT_EQ(cords, (std::vector<std::string>{"obj-1:0>obj-2:0"}));
    EXPECT_NE(g_read_aside.find("\"obj-5\""), std::string::npos) << g_read_aside;
}
