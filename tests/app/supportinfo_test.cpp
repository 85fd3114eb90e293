// Support information, jargon, named sends, signed-text passthroughs, reveal and the
// About window's data, through typed messages to "kel" with the clipboard and the hint
// window faked.
#include "app/kel_app.h"
#include "app/kel_patcherclasses.h"
#include "app/kel_supportinfo.h"
#include "objects/kel_textboxes.h"
#include "data/json.h"
#include "data/kel_crypto.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "sched/kel_sched.h"
#include "tests/support/post_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace {

// The fakes below append what the tested code hands them to these vectors, and the tests compare
// the contents. A test turns a line of text into a message to the global object with send(), and
// the fixture empties the vectors before its next test. Hooks, the probe class, symbol bindings
// and scheduler settings live for the whole process, so a test that changes one may have to put it
// back.
std::vector<std::string> g_clip;
std::vector<std::string> g_hints;
std::vector<std::string> g_opened;
// Building a std::string copies the text, so the caller's buffer need only last for the call.
void fake_put(const char* t) { g_clip.emplace_back(t); }
// Term and text are joined with a bar, so a hint with both parts empty is recorded as "|" and can
// be told apart from no hint at all.
void fake_hint(const char* h, const char* t) { g_hints.push_back(std::string(h) + "|" + t); }
long fake_open(const char* folder) {
    g_opened.emplace_back(folder);
    return 0;
}

// The object header has to be the first member, because the kernel handles every instance through
// a t_object pointer.
struct t_probe {
    t_object ob;
};
t_class* g_probe = nullptr;
std::vector<std::string> g_probe_calls;
// Declared with A_LONG and A_SYM, so the arguments arrive already converted; the recorded line
// shows the values after that conversion.
void* probe_ping(t_probe*, t_atom_long a, t_symbol* b) {
    g_probe_calls.push_back("ping " + std::to_string(a) + " " + b->s_name);
    return nullptr;
}
void* probe_status(t_probe*) {
    g_probe_calls.push_back("status");
    return nullptr;
}

class SupportInfo : public ::testing::Test {
protected:
    // Runs once for the suite. The kernel has to be up before class_new, and the hooks must be in
    // place before the first message, or copies and hints would go past the fakes.
    static void SetUpTestSuite() {
        mess_init();
        obex_init();
        path_init();
        m_obj_init();
        t_kel_supportinfo_hooks hooks = {fake_put, fake_hint};
        kel_supportinfo_sethooks(&hooks);
        workspace_setopener(fake_open);
        g_probe = class_new("supportinfo_probe", nullptr, nullptr, sizeof(t_probe), nullptr, 0);
        // The argument types drive the conversion that the SendToNamed test checks; the closing 0
        // ends the type list.
        class_addmethod(g_probe, (method)probe_ping, "ping", A_LONG, A_SYM, 0);
        class_addmethod(g_probe, (method)probe_status, "status", 0);
        class_register(gensym("nobox"), g_probe);
    }
    void SetUp() override {
        g_clip.clear();
        g_hints.clear();
        g_opened.clear();
        g_probe_calls.clear();
    }
    // The first atom of the text becomes the selector and the rest the arguments: "jargon cord"
    // parses to two atoms, so one argument goes out. The text must start with a word, since
    // atom_getsym reads it as the message name. The atom array is allocated by the parse and is
    // freed here after the call.
    static void send(const std::string& text) {
        long ac = 0;
        t_atom* av = nullptr;
        atom_setparse(&ac, &av, text.c_str());
        typedmess(kel_globalobject(), atom_getsym(av), (short)(ac - 1), av + 1);
        sysmem_freeptr(av);
    }
    // Returns the top-level keys in stored order. The parsed dictionary outlives the reader and
    // belongs to this function, so names are copied into strings before the key list and then the
    // dictionary are freed.
    static std::vector<std::string> keys_of(const std::string& json) {
        t_jsonreader* r = jsonreader_new();
        t_atom a;
        EXPECT_EQ(jsonreader_parse(r, json.c_str(), &a), 0);
        object_free(r);
        auto* d = (t_dictionary*)atom_getobj(&a);
        long n = 0;
        t_symbol** keys = nullptr;
        dictionary_getkeys_ordered(d, &n, &keys);
        std::vector<std::string> out;
        for (long i = 0; i < n; ++i) out.emplace_back(keys[i]->s_name);
        dictionary_freekeys(d, n, keys);
        object_free(d);
        return out;
    }
};

// Vector comparison is order sensitive, so adding, dropping or moving a key in the support
// information means changing this list too.
const std::vector<std::string> kKeys = {
    "version",      "platform",     "arch",          "osversion",        "eventinterval", "schedinterval", "overdrive",
    "pollthrottle", "queuethrottle", "sysqelemthrottle", "refreshrate",  "schedslop",     "eventprobing",  "mixerparallel",
    "mixercrossfade", "mixerlatency", "mixerramptime", "videoengine",    "glengine",      "packages"};

TEST_F(SupportInfo, KeysInOrderAndRefreshedOnTheSecondCall) {
    // The dictionary is also reachable through a symbol binding, and it must be the same object
    // that the accessor returns.
    auto* bound = (t_dictionary*)gensym("#kel:supportinfo")->s_thing;
    ASSERT_EQ(bound, kel_supportinfo());
    ASSERT_NE(bound, nullptr);
    const char* platform = nullptr;
    dictionary_getstring(bound, gensym("platform"), &platform);
    EXPECT_STREQ(platform, "linux");

    // Both settings start from a known "off", so the "on" expected after the second copy can only
    // come from the text being rebuilt with current values.
    sched_setoverdrive(0);
    object_attr_setlong(kel_globalobject(), gensym("mixerparallel"), 0);
    send("copysupportinfotoclipboard");
    ASSERT_EQ(g_clip.size(), 1u);
    EXPECT_EQ(keys_of(g_clip[0]), kKeys);
    EXPECT_NE(g_clip[0].find("\"overdrive\" : \"off\""), std::string::npos);
    EXPECT_NE(g_clip[0].find("\"mixerparallel\" : \"off\""), std::string::npos);
    EXPECT_NE(g_clip[0].find("\"arch\" : \"x64\""), std::string::npos);
    EXPECT_NE(g_clip[0].find("(64-bit linux)"), std::string::npos);

    sched_setoverdrive(1);
    object_attr_setlong(kel_globalobject(), gensym("mixerparallel"), 1);
    send("copysupportinfotoclipboard");
    // Put back before the assertions, because a failing ASSERT leaves the test at once and would
    // keep overdrive on for later tests.
    sched_setoverdrive(0);
    ASSERT_EQ(g_clip.size(), 2u);
    EXPECT_EQ(keys_of(g_clip[1]), kKeys);
    EXPECT_NE(g_clip[1].find("\"overdrive\" : \"on\""), std::string::npos);
    EXPECT_NE(g_clip[1].find("\"mixerparallel\" : \"on\""), std::string::npos);
}

TEST_F(SupportInfo, Jargon) {
    send("killjargon");   // none defined: nothing happens
    send("jargon cord");
    EXPECT_TRUE(g_hints.empty());
    send("definejargon cord");   // a term alone defines nothing
    send("jargon cord");
    EXPECT_TRUE(g_hints.empty());
    send("definejargon cord a line between two boxes");
    send("definejargon clear never stored");
    send("jargon cord");
    send("jargon clear");
    send("definejargon cord the new text");
    send("jargon cord");
    send("killjargon");
    send("jargon cord");
    // Three hints from the whole sequence: the first definition, an empty hint for "clear" even
    // though a text was given for it, and the replaced definition. The last "jargon cord" adds
    // nothing because killjargon has dropped the term.
    EXPECT_EQ(g_hints, (std::vector<std::string>{"cord|a line between two boxes", "|", "cord|the new text"}));
}

TEST_F(SupportInfo, SendToNamed) {
    auto* p = (t_object*)object_alloc(g_probe);
    gensym("si_probe")->s_thing = p;
    send("sendtonamed si_probe");   // only a name
    // Nothing is bound to "nobody", so this must neither fail nor reach the probe.
    send("sendtonamed nobody ping 1 x");
    send("sendtonamed si_probe ping 3.7 word");   // the typed call converts 3.7
    EXPECT_EQ(g_probe_calls, (std::vector<std::string>{"ping 3 word"}));
    keltest::PostCapture cap;
    send("sendtonamed si_probe unknownselector");
    EXPECT_FALSE(cap.lines().empty());   // the kernel's usual complaint
    // "dspstatus" asks whatever holds "dsp".
    send("dspstatus");
    // Still only the ping: neither the unknown selector nor a "dspstatus" with nothing bound to
    // "dsp" reached a probe method.
    EXPECT_EQ(g_probe_calls.size(), 1u);
    gensym("dsp")->s_thing = p;
    send("dspstatus");
    // Symbols outlive the test, so each binding to the probe is cleared before object_free;
    // otherwise a later lookup would find a freed object.
    gensym("dsp")->s_thing = nullptr;
    EXPECT_EQ(g_probe_calls.back(), "status");
    gensym("si_probe")->s_thing = nullptr;
    object_free(p);
}

TEST_F(SupportInfo, DatabaseMessagesAreAcceptedQuietly) {
    keltest::PostCapture cap;
    for (const char* m : {"db.filter a", "db.flushorphans", "db.search x y", "db.log 1"}) send(m);
    // An unknown selector makes the kernel post a complaint, so silence here shows that these
    // selectors are accepted.
    EXPECT_TRUE(cap.lines().empty());
}

TEST_F(SupportInfo, SignedTextPassesThrough) {
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("k"), 5);
    // Starts at zero bytes and is grown by the signing call. The text is read through *h
    // afterwards, because growing a handle may move its data.
    t_handle h = sysmem_newhandle(0);
    // e = 1 with n above the digest: the key maps the digest to itself, a pair of its own.
    std::string key = "1," + std::string(70, 'f');
    t_atom rv;
    // Seventy hex digits make a 280-bit n. With e = 1 a digest smaller than n comes back
    // unchanged, so the same key serves for signing here and for checking below.
    EXPECT_EQ(kel_dictionarytosignedtext(kel_globalobject(), key.c_str(), d, h), 0);
    t_dictionary* back = nullptr;
    EXPECT_EQ(kel_signedtexttodictionary(kel_globalobject(), key.c_str(), *h, (long)strlen(*h), &back), 0);
    ASSERT_NE(back, nullptr);
    t_atom_long v = 0;
    dictionary_getlong(back, gensym("k"), &v);
    EXPECT_EQ(v, 5);
    (void)rv;
    object_free(back);
    object_free(d);
    sysmem_freehandle(h);
}

TEST_F(SupportInfo, RevealFindsTheFolderOrWarns) {
    char t[] = "/tmp/kel-reveal-XXXXXX";
    // mkdtemp replaces the X characters in place, so t must be a writable array. canonical()
    // resolves symbolic links, so that dir can be compared with the folder the opener receives.
    std::string dir = fs::canonical(mkdtemp(t)).string();
    keltest::remove_at_exit(t);
    std::ofstream(dir + "/target.txt") << "x";
    keltest::PostCapture cap;
    send("reveal " + dir + "/target.txt");
    // The opener gets the containing folder, not the file itself.
    EXPECT_EQ(g_opened, (std::vector<std::string>{dir}));
    send("reveal " + dir + "/missing.txt");
    // The count stays at one: a missing file posts the warning and opens nothing.
    EXPECT_EQ(g_opened.size(), 1u);
    EXPECT_TRUE(cap.contains("Could not locate file at path " + dir + "/missing.txt"));
    fs::remove_all(dir);
}

TEST_F(SupportInfo, NonFactoryExternalsArePosted) {
    char t[] = "/tmp/kel-externals-XXXXXX";
    std::string dir = fs::canonical(mkdtemp(t)).string();
    keltest::remove_at_exit(t);
    // Each external is a folder holding an Info.json and an empty .so. The second sits one level
    // down, so it is reported only if the search enters subfolders; its stem is "two", without
    // "sub".
    for (const char* b : {"one.klo", "sub/two.klo"}) {
        fs::create_directories(dir + "/" + b);
        std::string name = fs::path(b).stem().string();
        std::ofstream(dir + "/" + b + "/Info.json")
            << "{\"CFBundleExecutable\" : \"" << name << ".so\", \"CFBundlePackageType\" : \"iLaX\"}";
        std::ofstream(dir + "/" + b + "/" + name + ".so") << "";
    }
    std::ofstream(dir + "/notes.txt") << "not an external";
    keltest::PostCapture cap;
    kel_reportnonfactoryexternals_infolder(path_new_fromposix(dir.c_str()));
    EXPECT_TRUE(cap.contains("one.klo: non-factory external\n") || cap.contains("one.klo: non-factory external"));
    EXPECT_TRUE(cap.contains("two.klo: non-factory external\n") || cap.contains("two.klo: non-factory external"));
    // Exactly two lines, so neither notes.txt nor the plain "sub" folder is reported.
    EXPECT_EQ(cap.lines().size(), 2u);
    fs::remove_all(dir);
}

long fake_display(double r[4]) {
    r[0] = 0;
    r[1] = 0;
    r[2] = 1440;
    r[3] = 900;
    return 0;
}

TEST(About, VersionLineAndRectangle) {
    char v[512];
    sysabout_getversion(v);
    std::string s = v;
    EXPECT_EQ(s.rfind("Version ", 0), 0u);
    // The suffix must end the string: measured from its last occurrence, what remains is exactly
    // its own 15 characters.
    EXPECT_EQ(s.size() - s.rfind(" (64-bit linux)"), std::string(" (64-bit linux)").size());
    double r[4];
    sysabout_rect(0, 0, 1440, 900, r);
    EXPECT_EQ(std::vector<double>(r, r + 4), (std::vector<double>{474, 228, 492, 444}));
    // The third and fourth arguments are width and height, not right and bottom. The 492 by 444
    // window is centred: 100 + (1920 - 492) / 2 = 814 and 30 + (1050 - 444) / 2 = 333.
    sysabout_rect(100, 30, 1920, 1050, r);
    EXPECT_EQ(std::vector<double>(r, r + 4), (std::vector<double>{814, 333, 492, 444}));
}

TEST(About, BoxesInOrder) {
    char* texts[8] = {};
    long n = sysabout_boxtexts(8, texts);
    // Stops the test on any other count, since the loop indexes the five expected prefixes by n.
    ASSERT_EQ(n, 5);
    const char* classes[] = {"@kelclass comment ", "@kelclass captionkey @varname about_tb ",
                             "@kelclass message @varname about_mm ", "@kelclass comment ", "@kelclass svgcolor "};
    for (long i = 0; i < n; ++i) {
        // rfind with position 0 tests for a prefix. The trailing space in each prefix keeps a
        // longer class name from matching.
        EXPECT_EQ(std::string(texts[i]).rfind(classes[i], 0), 0u) << texts[i];
        sysmem_freeptr(texts[i]);
    }
}

TEST_F(SupportInfo, AboutPatcherOnAFakeDisplay) {
    kel_patcherclasses_init();
    // Set before the window is shown, so that its rectangle is worked out from 1440 by 900: (1440
    // - 492) / 2 = 474 and (900 - 444) / 2 = 228.
    sysabout_setdisplayhook(fake_display);
    t_object* about = sysabout_show();
    ASSERT_NE(about, nullptr);
    t_object* p = sysabout_patcher();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(sysabout_show(), about);   // asked again: the same one
    EXPECT_EQ(sysabout_patcher(), p);
    t_rect r = {};
    ASSERT_EQ(jpatcher_get_defrect((t_jpatcher*)p, &r), 0);
    EXPECT_EQ((std::vector<double>{r.x, r.y, r.width, r.height}), (std::vector<double>{474, 228, 492, 444}));
    EXPECT_EQ(jpatcher_get_locked((t_jpatcher*)p), 1);
    EXPECT_EQ(jpatcher_get_noedit((t_jpatcher*)p), 1);
    EXPECT_STREQ(jpatcher_get_title((t_jpatcher*)p)->s_name, "About Kel 8");
    long count = 0;
    t_atom* boxes = nullptr;
    ASSERT_EQ(jpatcher_getboxes((t_jpatcher*)p, &count, &boxes), 0);
    // The copy button and the background picture are made only when their classes exist.
    const bool button = class_findbyname(gensym("box"), gensym("captionkey")) != nullptr;
    const bool picture = class_findbyname(gensym("box"), gensym("svgcolor")) != nullptr;
    // Each bool counts as 0 or 1, so three to five boxes are expected, depending on which classes
    // are registered.
    EXPECT_EQ(count, 3 + button + picture);
    sysmem_freeptr(boxes);
    // Made in order.
    t_dictionary* doc = dictionary_new();
    // The order is read from the saved form of the patcher, where each entry of "boxes" wraps its
    // data in a "box" dictionary.
    ASSERT_EQ(jpatcher_appendtodictionary((t_jpatcher*)p, doc), 0);
    t_object* patcher = nullptr;
    ASSERT_EQ(dictionary_getdictionary(doc, gensym("patcher"), &patcher), 0);
    long nb = 0;
    t_atom* entries = nullptr;
    ASSERT_EQ(dictionary_getatoms((t_dictionary*)patcher, gensym("boxes"), &nb, &entries), 0);
    std::vector<std::string> made;
    for (long i = 0; i < nb; ++i) {
        t_object* box = nullptr;
        dictionary_getdictionary((t_dictionary*)atom_getobj(entries + i), gensym("box"), &box);
        t_symbol *cls = nullptr, *var = nullptr;
        dictionary_getsym((t_dictionary*)box, gensym("kelclass"), &cls);
        dictionary_getsym((t_dictionary*)box, gensym("varname"), &var);
        // One string per box: the class, then a space and the varname if there is one, as in
        // "message about_mm" or plain "comment".
        made.push_back(std::string(cls ? cls->s_name : "?") + (var ? std::string(" ") + var->s_name : ""));
    }
    std::vector<std::string> expected{"comment"};
    if (button) expected.push_back("captionkey about_tb");
    expected.insert(expected.end(), {"message about_mm", "comment"});
    if (picture) expected.push_back("svgcolor");
    EXPECT_EQ(made, expected);
    object_free(doc);
    // The named box must be there exactly when its class is registered.
    EXPECT_EQ(jpatcher_getnamedbox((t_jpatcher*)p, gensym("about_tb")) != nullptr, button);
    // The hidden message box and the two comments are boxes of their own classes, not placeholders.
    t_jbox* mm = jpatcher_getnamedbox((t_jpatcher*)p, gensym("about_mm"));
    ASSERT_NE(mm, nullptr);
    // Symbols are interned, so comparing pointers compares names.
    EXPECT_EQ(object_classname((t_object*)mm), gensym("message"));
    EXPECT_EQ(jbox_get_hidden(mm), 1);
    EXPECT_STREQ(jmessage_gettext((t_object*)mm)->s_name, "; kel copysupportinfotoclipboard");
    long comments = 0;
    for (t_jbox* b = jpatcher_get_firstobject((t_jpatcher*)p); b; b = jbox_get_nextobject(b))
        if (object_classname((t_object*)b) == gensym("comment")) comments++;
    EXPECT_EQ(comments, 2);
    // Closing the window frees the patcher; the next request builds a new one.
    freeobject(p);
    EXPECT_EQ(sysabout_patcher(), nullptr);
    // The about object survives its patcher: the same pointer comes back, now with a fresh patcher
    // behind it.
    EXPECT_EQ(sysabout_show(), about);
    EXPECT_NE(sysabout_patcher(), nullptr);
    // The hook is process-wide, so it is cleared to keep the fake display out of later tests.
    sysabout_setdisplayhook(nullptr);
}

} // namespace
