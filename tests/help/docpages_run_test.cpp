// The documentation pages as the build writes them, by the built program itself in folders
// of its own: Keyboard Shortcuts holds a row for every command of the bar's menus that has a
// key, and no other; Key Commands every command Kel's start-up file defines, each with the
// box it puts down; the reference indexes each class
// where it belongs (a signal class in Rux's, the matrix in Plk's, the rest in Kel's), each
// a link to its page. And a page file read back: its title and its markup body.
#include "tests/app/run_kel.h"

#include "data/dictionary.h"
#include "files/kel_path.h"
#include "help/kel_docpages.h"
#include "patcher/jpatcher.h"
#include "kernel/kel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The page reader and the interface file's reader need the object system.
void objects_up() { obex_init(); }

std::string page(const std::string& dir, const std::string& file) { return kelapptest::read_text(dir + "/" + file); }

long count(const std::string& text, const std::string& what) {
    long n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The commands of the definition's bar menus (and their submenus) that name a key.
long keyed_commands(const std::string& file) {
    t_dictionary* d = nullptr;
    std::string folder = fs::path(file).parent_path().string(), name = fs::path(file).filename().string();
    short path = 0;
    if (path_frompathname(folder.c_str(), &path, nullptr) != 0 || dictionary_read(name.c_str(), path, &d) != 0 || !d) return -1;
    t_dictionary* def = nullptr;
    dictionary_getdictionary(d, gensym("interface"), (t_object**)&def);
    std::map<std::string, std::vector<std::string>> menus;
    std::map<std::string, bool> keyed;
    auto each = [&](const char* key, auto fn) {
        long n = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(def, gensym(key), &n, &av) == 0)
            for (long i = 0; i < n; ++i)
                if (atom_gettype(av + i) == A_OBJ) fn((t_dictionary*)atom_getobj(av + i));
    };
    each("menus", [&](t_dictionary* m) {
        t_symbol* id = nullptr;
        dictionary_getsym(m, gensym("id"), &id);
        long n = 0;
        t_atom* av = nullptr;
        dictionary_getatoms(m, gensym("commands"), &n, &av);
        for (long i = 0; id && i < n; ++i)
            if (atom_gettype(av + i) == A_SYM) menus[id->s_name].push_back(atom_getsym(av + i)->s_name);
    });
    each("commands", [&](t_dictionary* c) {
        t_symbol *message = nullptr, *shortcut = nullptr, *enummsg = nullptr;
        dictionary_getsym(c, gensym("message"), &message);
        dictionary_getsym(c, gensym("shortcut"), &shortcut);
        dictionary_getsym(c, gensym("enummsg"), &enummsg);
        if (message) keyed[message->s_name] = shortcut && *shortcut->s_name && !(enummsg && *enummsg->s_name);
    });
    t_dictionary* bar = nullptr;
    dictionary_getdictionary(def, gensym("menubar"), (t_object**)&bar);
    long nbar = 0, found = 0;
    t_atom* titles = nullptr;
    dictionary_getatoms(bar, gensym("menus_runtime"), &nbar, &titles);
    std::function<void(const std::string&, int)> walk = [&](const std::string& menu, int depth) {
        if (depth > 8) return;
        for (const std::string& item : menus[menu])
            if (menus.count(item)) walk(item, depth + 1);
            else if (keyed[item]) ++found;
    };
    for (long i = 0; i < nbar; ++i) walk(atom_getsym(titles + i)->s_name, 0);
    object_free(d);
    return found;
}

} // namespace

TEST(DocPagesRun, TheBuildWritesThePagesFromKelsOwnTables) {
    if (!kelapptest::have_kel()) GTEST_SKIP() << "no kel in this build";
    objects_up();
    const std::string dir = kelapptest::temp_dir() + "/docpages-run";
    fs::remove_all(dir);
    for (const char* d : {"/refpages", "/docs", "/config"}) fs::create_directories(dir + d);
    const std::string src = KEL_TEST_SOURCE_DIR_VALUE, bin = KEL_TEST_BINARY_DIR_VALUE;
    kelapptest::Outcome r = kelapptest::run_kel(
        {"--headless", "--write-refpages", dir + "/refpages", "--refpage-digests", src + "/help/refdigests.txt",
         "--refpage-bundles", bin + "/refpages-bundles.txt", "--write-docpages", dir + "/docs"},
        {"XDG_CONFIG_HOME=" + dir + "/config", "XDG_DATA_HOME=" + dir + "/data", "XDG_CACHE_HOME=" + dir + "/cache"}, 120);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("docpages: 5 pages written"), std::string::npos) << r.out;

    // Keyboard Shortcuts: one row a keyed command of the bar's menus, as the menus show the key.
    std::string shortcuts = page(dir + "/docs", "shortcuts.kelvig.xml");
    t_docpage p;
    ASSERT_TRUE(docpage_parse(shortcuts, p)) << shortcuts;
    EXPECT_EQ(p.title, "Keyboard Shortcuts");
    const std::regex row("<b>[^<]+</b> \xe2\x80\x93 ");
    long rows = (long)std::distance(std::sregex_iterator(p.body.begin(), p.body.end(), row), std::sregex_iterator());
    EXPECT_EQ(rows, keyed_commands(src + "/resources/interfaces/kelinterface.json")) << p.body;
    struct Row {
        const char* text;
        bool listed;
    } table[] = {
        {"<b>ctrl + N</b> \xe2\x80\x93 New Patcher<br/>", true},
        {"<b>ctrl + shift + S</b> \xe2\x80\x93 Save As...<br/>", true},
        {"<b>F6</b> \xe2\x80\x93 Step<br/>", true},
        {"<b>ctrl + M</b> \xe2\x80\x93 Kel Console<br/>", true},
        {"About Kel", false},   // no key
        {"Open Recent", false},   // a list of its own, no key of its own
    };
    for (const Row& t : table) EXPECT_EQ(p.body.find(t.text) != std::string::npos, t.listed) << t.text;

    // Key Commands: every command Kel's start-up file defines, each with the box it puts down,
    // and no other.
    std::string keys = page(dir + "/docs", "keycommands.kelvig.xml");
    ASSERT_TRUE(docpage_parse(keys, p));
    EXPECT_EQ(p.title, "Key Commands");
    std::ifstream defs(src + "/resources/startup/kel-keycommands.txt");
    const std::regex def("kel definecommand (\\S+) patcher insertobj ([^; ]+);");
    long defined = 0;
    for (std::string line; std::getline(defs, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, def)) continue;
        ++defined;
        std::string want = "<b>" + m[1].str() + "</b> \xe2\x80\x93 puts a new <link type=\"refpage\" name=\"" + m[2].str() + "\">" +
                           m[2].str() + "</link> box at the mouse";
        EXPECT_NE(p.body.find(want), std::string::npos) << want << "\n" << p.body;
    }
    EXPECT_GE(defined, 7);
    EXPECT_EQ(count(p.body, "puts a new"), defined) << p.body;

    // The indexes: each class once, in its family's page, linked to its reference page.
    struct Index {
        const char* file;
        const char* title;
        std::vector<const char*> in, out;
    } indexes[] = {
        {"kelindex.keltut.xml", "Kel Reference", {"gate", "toggle", "lyst.sort"}, {"phasor~", "plk.matrix"}},
        {"ruxindex.keltut.xml", "Rux Reference", {"phasor~", "snapshot~"}, {"gate", "plk.matrix"}},
        {"plkindex.keltut.xml", "Plk Reference", {"plk.matrix"}, {"gate", "phasor~"}},
    };
    long total = 0;
    for (const Index& i : indexes) {
        std::string text = page(dir + "/docs", i.file);
        ASSERT_TRUE(docpage_parse(text, p)) << i.file;
        EXPECT_EQ(p.title, i.title);
        for (const char* c : i.in)
            EXPECT_EQ(count(p.body, std::string("<link type=\"refpage\" name=\"") + c + "\">"), 1) << c << " in " << i.file;
        for (const char* c : i.out)
            EXPECT_EQ(count(p.body, std::string("name=\"") + c + "\""), 0) << c << " in " << i.file;
        total += count(p.body, "<link type=\"refpage\"");
    }
    // Every page written is in one index.
    long pages = 0;
    for (auto& e : fs::directory_iterator(dir + "/refpages"))
        if (e.path().string().size() > 11 && e.path().string().rfind(".kelref.xml") == e.path().string().size() - 11) ++pages;
    EXPECT_EQ(total, pages);
}

TEST(DocPages, APageReadsBackItsTitleAndItsMarkupBody) {
    objects_up();
    struct Case {
        std::string text;
        bool page;
        const char* title;
        const char* body;
    } cases[] = {
        {docpage_text({"n", "A Title & More", "<b>x</b><br/>y"}), true, "A Title & More", "<b>x</b><br/>y"},
        {"<?xml version=\"1.0\"?><kelpage name=\"w\" title=\"W\"><body></body></kelpage>", true, "W", ""},
        {"<?xml version=\"1.0\"?><kelclassref name=\"gate\"><digest>x</digest></kelclassref>", false, "", ""},
        {"<?xml version=\"1.0\"?><kelpage name=\"w\"><body>x</body></kelpage>", false, "", ""},   // no title
        {"not xml", false, "", ""},
    };
    for (const Case& c : cases) {
        t_docpage p;
        EXPECT_EQ(docpage_parse(c.text, p), c.page) << c.text;
        if (!c.page) continue;
        EXPECT_EQ(p.title, c.title);
        EXPECT_EQ(p.body, c.body);
    }
    struct Where {
        const char* location;
        const char* file;
    } where[] = {
        {"#documentation/shortcuts.kelvig.xml", "shortcuts.kelvig.xml"},
        {"#documentation/kelindex.keltut.xml", "kelindex.keltut.xml"},
        {"/usr/share/kel/docs/docnew.kelvig.xml", "/usr/share/kel/docs/docnew.kelvig.xml"},
        {"#search/gate", ""},
        {"#documentation/gate.kelref.xml", ""},
        {"", ""},
    };
    for (const Where& w : where) EXPECT_EQ(docpage_filename(w.location), w.file) << w.location;
}
