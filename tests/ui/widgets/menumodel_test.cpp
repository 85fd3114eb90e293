// The menu model: menus built from definitions and mirrored into native menus,
// enumerated items and their clearing, refresh before a menu opens, pop-ups (with a
// scripted chooser standing for the person), folder menus and the proxy pop-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "data/hashtab.h"
#include "tests/support/post_capture.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_nativemenu.h"

using namespace keltest;

namespace {

// The native menu as text: "text#id" per item, "-" separators, "[x]" ticked,
// "(off)" disabled, "^" headers, "{...}" submenus.
std::string show(t_jm* m, int depth = 0) {
    // An empty or fully skipped menu yields an empty string, so a test can compare against "" to
    // prove that a menu holds nothing.
    std::string out;
    // Native positions run from 1 to the count inclusive, unlike the zero-based indexes of the
    // model's item list.
    for (long p = 1; p <= jm_itemcount(m); ++p) {
        t_jm* it = jm_item(m, p);
        if (!out.empty()) out += ",";
        // A separator is written before its id is looked at, so one that carries an id still reads
        // as a bare "-". Tests that care about such an id must read it from the model item.
        if (it->separator) {
            out += "-";
            continue;
        }
        if (it->header) out += "^";
        out += it->text->s_name;
        if (it->cmdid) out += "#id";
        if (it->checked) out += "[x]";
        if (!it->enabled) out += "(off)";
        // The depth limit keeps a menu that contains itself from recursing for ever. Submenus open
        // from depths 0 to 3; at depth 4 an item shows its text but no braces.
        if (it->submenu && depth < 4) out += "{" + show(it->submenu, depth + 1) + "}";
    }
    return out;
}

t_dictionary* dict(const std::string& json) { return dictionary_fromjson(json.c_str()); }
// Returns void because ASSERT_NE needs that. A failed assertion leaves only this helper, so the
// calling test carries on and meets the missing menus itself.
void load(const std::string& json) {
    t_dictionary* d = dict(json);
    ASSERT_NE(d, nullptr);
    jmenu_interface_fromdictionary(d);
    // The dictionary is released as soon as the definitions are read, so what the tests look up
    // afterwards has to stand without it.
    object_free(d);
}

// The person: chooses the item with this text (searching submenus) from the next pop-up.
std::string g_choose;
int g_popups = 0;
// Depth-first search that returns the first match. An item's own text is tried before its submenu,
// and separators never match, so "-" cannot be chosen.
t_jm* find_text(t_jm* m, const std::string& text) {
    for (long p = 1; p <= jm_itemcount(m); ++p) {
        t_jm* it = jm_item(m, p);
        if (!it->separator && text == it->text->s_name) return it;
        if (it->submenu)
            if (t_jm* f = find_text(it->submenu, text)) return f;
    }
    return nullptr;
}
// Follows the toolkit's pop-up contract as used here: the chosen item's command id, or 0 when
// nothing was picked. A missing text and a disabled item both count as no pick, so a test can ask
// for a disabled item and expect a dismissal.
long scripted_popup(t_jm* m, void*, long, long, long wantcmdid) {
    ++g_popups;
    t_jm* it = find_text(m, g_choose);
    if (!it || !it->enabled) return 0;
    return wantcmdid ? it->cmdid : 0;
}
void install_chooser() {
    // The braces clear the whole structure, leaving every hook except the pop-up null.
    t_jm_toolkit_hooks h{};
    h.popup = scripted_popup;
    jm_settoolkithooks(&h);
}

// Fills a menu for its command from a list of texts it is given.
struct Lister {
    // Must stay the first field: the object system's pointer and the Lister pointer are cast into
    // each other.
    t_object ob;
    // Held by pointer because object_alloc runs no C++ constructor. lister_new creates the vector
    // and lister_free deletes it.
    std::vector<std::string>* texts;
    // Tests compare this with an earlier reading instead of a fixed total, since loading
    // definitions may already have called the lister.
    long calls;
};
// Registered on first use and then shared by the tests of the process, so the class is not
// registered twice under one name.
t_class* s_lister = nullptr;
// Reached through the "listthings" message that the definitions give as "enummsg". It reads the
// texts afresh on each call, so changing the vector changes what the next rebuild adds.
void* lister_list(Lister* x, t_jmenu* m, t_jcommand* c) {
    ++x->calls;
    for (const std::string& t : *x->texts) jmenu_addenum(m, c, t.c_str());
    return nullptr;
}
void lister_free(Lister* x) { delete x->texts; }
Lister* lister_new(const char* bindto, std::vector<std::string> texts) {
    if (!s_lister) {
        s_lister = class_new("menutest_lister", nullptr, (method)lister_free, sizeof(Lister), nullptr, 0);
        class_addmethod(s_lister, (method)lister_list, "listthings", A_CANT, 0);
        class_register(gensym("nobox"), s_lister);
    }
    auto* x = (Lister*)object_alloc(s_lister);
    x->texts = new std::vector<std::string>(std::move(texts));
    // Definitions name the lister by this symbol in "enumtarget". It therefore has to be bound
    // before the definitions are loaded, or that enumeration finds nobody to ask.
    gensym(bindto)->s_thing = &x->ob;
    return x;
}

TEST(MenuModel, DefinitionsBecomeNativeMenus) {
    jmenu_init();
    // A menu's "commands" list mixes three things: command names, "-" for a separator, and the id
    // of another menu, which becomes a submenu item. mm_sub is defined ahead of mm_file, which
    // refers to it.
    load(R"({"commands": [
        {"message": "mm_new", "label": "New", "shortcut": "n"},
        {"message": "mm_tick", "label": "Tick", "flags": 17},
        {"message": "mm_head", "label": "Heading", "flags": 512},
        {"message": "mm_en", "label": "Enabler", "target": "owner"}],
      "menus": [
        {"id": "mm_sub", "label": "More", "enabler": "mm_en", "commands": ["mm_new"]},
        {"id": "mm_file", "label": "File", "commands": ["mm_head", "mm_new", "mm_tick", "-", "mm_sub", "mm_new"]}]})");
    t_jmenu* file = jmenu_lookup(gensym("mm_file"));
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->native, nullptr);
    EXPECT_EQ(jmenu_lookup_native(file->native), file);
    EXPECT_EQ(show(file->native), "^Heading#id,New#id,Tick#id[x],-,More{New#id},New#id");
    // Kinds, positions and ids of the model items.
    struct Row {
        // The expected text shows what the kinds are: 1 for a command item, 2 for the submenu
        // item, 3 for the separator.
        long kind;
        // One-based and counting the separator, so "More" at list index 4 has position 5. The
        // separator's own 0 is only a filler, as its position is not compared.
        short position;
        bool hasid;
    } rows[] = {{1, 1, true}, {1, 2, true}, {1, 3, true}, {3, 0, false}, {2, 5, false}, {1, 6, true}};
    ASSERT_EQ(linklist_getsize(file->items), 6);
    for (long i = 0; i < 6; ++i) {
        auto* it = (t_jmenuitem*)linklist_getindex(file->items, i);
        EXPECT_EQ(it->kind, rows[i].kind) << i;
        if (rows[i].kind != 3) {
            EXPECT_EQ(it->position, rows[i].position) << i;
        }
        EXPECT_EQ(it->id != 0, rows[i].hasid) << i;
        if (rows[i].hasid) {
            // Model and native item share one id. That is what lets a native choice be traced back
            // to its model item through jmenuitem_fromid.
            EXPECT_EQ(jm_item(file->native, it->position)->cmdid, it->id);
        }
    }
    // One command twice: two ids, and the command keeps the later one.
    auto* first = (t_jmenuitem*)linklist_getindex(file->items, 1);
    auto* last = (t_jmenuitem*)linklist_getindex(file->items, 5);
    EXPECT_NE(first->id, last->id);
    EXPECT_EQ(jcommand_lookup(gensym("mm_new"))->id, last->id);
    EXPECT_EQ(jmenuitem_fromid(first->id), first);
    // The submenu item is bound to the submenu's enabler; the default command is the first added.
    auto* subitem = (t_jmenuitem*)linklist_getindex(file->items, 4);
    EXPECT_EQ(subitem->command, jcommand_lookup(gensym("mm_en")));
    EXPECT_EQ(file->defaultcommand, gensym("mm_head"));
    // The shortcut reached the bar model's key presses under the item's id.
    t_jmkey k{};
    // Asked with the first item's id although the command now holds the later one: key presses are
    // kept per item, not per command.
    EXPECT_EQ(jm_model_getkey(jm_currentmodel(), first->id, &k), 1);
    EXPECT_EQ(k.key, 'n');
}

TEST(MenuModel, EnablingBeforeAMenuOpensReachesTheNativeItems) {
    jmenu_init();
    // "About" goes to the application object: none here, so nothing rules on it.
    void* kel = gensym("kel")->s_thing;
    // Cleared before loading and updating, and put back at the end, because the symbol is shared
    // by the whole process.
    gensym("kel")->s_thing = nullptr;
    load(R"({"commands": [{"message": "mm_cut", "label": "Cut", "target": "owner"},
                          {"message": "mm_about", "label": "About"}],
             "menus": [{"id": "mm_edit", "label": "Edit", "commands": ["mm_cut", "mm_about"]}]})");
    t_jmenu* edit = jmenu_lookup(gensym("mm_edit"));
    Recorder* owner = recorder_new(0);   // answers "updatecommand" with 0
    jmenu_update(edit, &owner->ob);
    // Only the owner-targeted command follows the recorder's 0. "About" has nobody to ask and
    // stays enabled.
    EXPECT_EQ(show(edit->native), "Cut#id(off),About#id");
    owner->answer = 1;
    jmenu_update(edit, &owner->ob);
    EXPECT_EQ(show(edit->native), "Cut#id,About#id");
    // Pushed state by name goes to the native items too, and holds back while inhibited.
    jmenu_command_setstate(gensym("mm_about"), 1);
    jmenu_command_settext(gensym("mm_about"), gensym("About Kel"));
    EXPECT_EQ(show(edit->native), "Cut#id,About Kel#id[x]");
    jmenu_inhibitupdates(1);
    owner->answer = 0;
    jmenu_update(edit, &owner->ob);
    // The owner now answers 0, which turned "Cut" off earlier in this test. Unchanged text
    // therefore shows that the update was held back, not that it had nothing to change.
    EXPECT_EQ(show(edit->native), "Cut#id,About Kel#id[x]");
    // The hold names no menu, so it is lifted here to keep it from reaching beyond this test.
    jmenu_inhibitupdates(0);
    recorder_free(owner);
    gensym("kel")->s_thing = kel;
}

TEST(MenuModel, EnumeratedItemsAreRebuiltNotAddedTwice) {
    jmenu_init();
    Lister* l = lister_new("mm_lister", {"one", "-", "two"});
    load(R"({"commands": [{"message": "mm_pick", "label": "Pick", "enummsg": "listthings", "enumtarget": "mm_lister"},
                          {"message": "mm_deep", "label": "Deep", "enummsg": "listthings", "enumtarget": "mm_lister", "flags": 8},
                          {"message": "mm_plain", "label": "Plain"}],
             "menus": [{"id": "mm_list", "label": "List", "commands": ["mm_plain", "mm_pick", "mm_deep"]}]})");
    t_jmenu* m = jmenu_lookup(gensym("mm_list"));
    // A "-" text shows as a separator but keeps its id.
    EXPECT_EQ(show(m->native), "Plain#id,one#id,-,two#id,Deep{one#id,-,two#id}");
    // Index 2 counts from zero: "Plain", "one", then the dash.
    auto* dash = (t_jmenuitem*)linklist_getindex(m->items, 2);
    // The id is copied because the rebuild below discards this item; after that only the number
    // may be used, not the pointer.
    t_atom_long dashid = dash->id;
    EXPECT_NE(dashid, 0);
    EXPECT_EQ(jmenuitem_fromid(dashid), dash);
    (*l->texts) = {"three"};
    // Two rounds, since items added twice would show only if a rebuild appended without first
    // clearing the old ones.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(jmenu_command_invalidate(gensym("mm_pick"), nullptr, nullptr), 0);
        EXPECT_EQ(jmenu_command_invalidate(gensym("mm_deep"), nullptr, nullptr), 0);
    }
    // The rebuilt mm_pick item moves to the end of the menu, while "Deep" keeps its place and only
    // the contents of its submenu are replaced.
    EXPECT_EQ(show(m->native), "Plain#id,Deep{three#id},three#id");
    EXPECT_EQ(jmenu_command_invalidate(gensym("mm_nosuch"), nullptr, nullptr), -1);
    // The old items' ids are gone from the id table.
    EXPECT_EQ(jmenuitem_fromid(dashid), nullptr);
    // Rebuilding through the menu (as before a toolbar pop-up) asks the lister again.
    long before = l->calls;
    jmenu_invalidate(m, nullptr);
    EXPECT_GT(l->calls, before);
    EXPECT_EQ(show(m->native), "Plain#id,Deep{three#id},three#id");
    object_free(l);
    // Freeing the lister does not clear the symbol, which would otherwise be left pointing at a
    // dead object.
    gensym("mm_lister")->s_thing = nullptr;
}

TEST(MenuModel, AFreedMenuIsNoLongerEnumeratedInto) {
    jmenu_init();
    Lister* l = lister_new("mm_lister2", {});   // lists nothing: the menu holds no item of the command
    load(R"({"commands": [{"message": "mm_empty", "label": "E", "enummsg": "listthings", "enumtarget": "mm_lister2"}],
             "menus": [{"id": "mm_gone", "label": "G", "commands": ["mm_empty"]}]})");
    t_jcommand* c = jcommand_lookup(gensym("mm_empty"));
    // The command refers to the menu even though the menu has no item of it. Freeing the menu
    // cannot rely on walking its items to find the commands that must forget it.
    EXPECT_EQ(linklist_getsize(c->masterreferences), 1);
    jmenu_free(jmenu_lookup(gensym("mm_gone")));
    EXPECT_EQ(jmenu_lookup(gensym("mm_gone")), nullptr);
    EXPECT_EQ(linklist_getsize(c->masterreferences), 0);
    long calls = l->calls;
    (*l->texts) = {"late"};
    // The command still exists, so the call succeeds with 0. The unchanged call count below is
    // what proves that the freed menu was not enumerated into.
    EXPECT_EQ(jmenu_command_invalidate(gensym("mm_empty"), nullptr, nullptr), 0);
    EXPECT_EQ(l->calls, calls);
    object_free(l);
    gensym("mm_lister2")->s_thing = nullptr;
}

TEST(MenuModel, WithoutAnEnumeratorAPlaceholderStandsIn) {
    jmenu_init();
    load(R"({"commands": [{"message": "mm_orphan", "label": "Orphan", "enummsg": "listthings", "enumtarget": "mm_nobody"}],
             "menus": [{"id": "mm_orphans", "label": "O", "commands": ["mm_orphan"]},
                       {"id": "mm_gen", "label": "G", "flags": 1, "commands": ["mm_orphan"]}]})");
    EXPECT_EQ(show(jmenu_lookup(gensym("mm_orphans"))->native), "standin#id");
    auto* it = (t_jmenuitem*)linklist_getindex(jmenu_lookup(gensym("mm_orphans"))->items, 0);
    // The item carries a mark of its own, so code can tell it from one that an enumerator added.
    EXPECT_EQ(it->generated, 1);
    EXPECT_EQ(show(jmenu_lookup(gensym("mm_gen"))->native), "");   // generated menus are never enumerated into
}

struct Generated {
    std::vector<std::string> texts;
};
// Asked with rising indexes until it returns 0; with three texts, index 3 ends the run. Each
// successful call must set the payload, even to null, so that no item inherits the one before it.
// The text is cut to the caller's buffer size.
long generate(long index, void* context, char* text, long size, void** payload) {
    auto* g = (Generated*)context;
    if (index >= (long)g->texts.size()) return 0;
    std::snprintf(text, (size_t)size, "%s", g->texts[(size_t)index].c_str());
    *payload = index == 1 ? (void*)gensym("payload-b") : nullptr;
    return 1;
}

TEST(MenuModel, DataEnumerationKeepsPayloads) {
    jmenu_init();
    t_jcommand* c = jcommand_new(gensym("mm_data"), gensym("Data"), gensym("kel"), gensym("mm_none"), gensym("x"),
                                 nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                 nullptr);
    t_jmenu* m = jmenu_new(gensym("mm_datamenu"), gensym("D"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                           0, 0, nullptr);
    Generated g{{"a", "b", "c"}};
    t_hashtab* payloads = hashtab_new(0);
    // The stored payload is a symbol, which the symbol table shares out, so freeing the hash table
    // must leave it alone.
    hashtab_flags(payloads, 1);   // the payloads are not the table's
    // Run twice over the same menu to show that the second pass replaces the first: three items,
    // not six.
    for (int i = 0; i < 2; ++i) jmenu_enumerate_data(m, c, 0, generate, &g, payloads);
    EXPECT_EQ(show(m->native), "a#id,b#id,c#id");
    auto* b = (t_jmenuitem*)linklist_getindex(m->items, 1);
    EXPECT_EQ(b->payload, (t_atom_long)(intptr_t)gensym("payload-b"));
    // The table is keyed by the item's id written in decimal and made a symbol. A 64-bit number
    // needs at most 20 characters with its sign, so 32 is ample.
    char key[32];
    std::snprintf(key, sizeof key, "%lld", (long long)b->id);
    t_object* stored = nullptr;
    EXPECT_EQ(hashtab_lookup(payloads, gensym(key), &stored), KEL_ERR_NONE);
    EXPECT_EQ(stored, (t_object*)gensym("payload-b"));
    object_free(payloads);
}

TEST(MenuModel, PopupDeliversTheChoiceOnceWithTheWindow) {
    jmenu_init();
    install_chooser();
    Recorder* target = recorder_new(-1);
    gensym("mm_target")->s_thing = &target->ob;
    Recorder* owner = recorder_new(0);
    Recorder* wind = recorder_new(-1);
    wind->assoc = &owner->ob;
    load(R"({"commands": [{"message": "mm_go", "label": "Go", "target": "mm_target"},
                          {"message": "mm_own", "label": "Own", "target": "owner"}],
             "menus": [{"id": "mm_pop", "label": "P", "commands": ["mm_go", "mm_own"]}]})");
    t_jmenu* m = jmenu_lookup(gensym("mm_pop"));
    g_choose = "Go";
    long r = jmenu_popup(m, &wind->ob, 10, 20, gensym("mm_go"));
    // A delivered choice and a dismissed pop-up both give 0 in this test, so the return value
    // cannot tell them apart; the recorder's messages do.
    EXPECT_EQ(r, 0);
    // An assertion rather than an expectation, because front() on an empty list would be
    // undefined.
    ASSERT_EQ(target->messages->size(), 1u);
    // rfind with start 0 is a prefix test, leaving whatever the recorder writes after the message
    // name unchecked.
    EXPECT_EQ(target->messages->front().rfind("mm_go", 0), 0u);
    // Owner-targeted commands go to the window's associated object.
    g_choose = "Own";
    jmenu_popup(m, &wind->ob, 0, 0, nullptr);
    EXPECT_EQ(owner->messages->back().rfind("mm_own", 0), 0u);
    // The window and owner are known only while a pop-up runs; both must be null again once it
    // returns.
    EXPECT_EQ(jmenu_gettargetwind(), nullptr);
    EXPECT_EQ(jmenu_getpopupowner(), nullptr);
    // Dismissed: nothing delivered, 0.
    size_t n = target->messages->size();
    g_choose = "nothing of that name";
    EXPECT_EQ(jmenu_popup(m, &wind->ob, 0, 0, nullptr), 0);
    EXPECT_EQ(target->messages->size(), n);
    gensym("mm_target")->s_thing = nullptr;
    for (Recorder* x : {target, owner, wind}) recorder_free(x);
}

TEST(MenuModel, ProxyPopupAnswersTheChosenIndex) {
    jmenu_init();
    install_chooser();
    Recorder* wind = recorder_new(-1);
    // The owner answers "getwind" with a window; the recorder answers it as any message (null).
    struct Owner {
        t_object ob;
        t_object* wind;
    };
    static t_class* oc = nullptr;
    if (!oc) {
        oc = class_new("menutest_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        // The unary plus turns the captureless lambda into a plain function pointer, which can
        // then be cast to a method.
        class_addmethod(oc, (method)+[](Owner* o) -> void* { return o->wind; }, "getwind", A_CANT, 0);
        class_register(gensym("nobox"), oc);
    }
    auto* owner = (Owner*)object_alloc(oc);
    owner->wind = &wind->ob;
    // The answer is an index into this array, separators included, so "c" gives 3. A leading "("
    // disables an item and is not part of its shown text, which is why the chooser looks for "b".
    t_symbol* items[] = {gensym("a"), gensym("-"), gensym("(b"), gensym("c")};
    struct Case {
        const char* choose;
        long index;
    } cases[] = {{"c", 3}, {"a", 0}, {"b", -1}, {"", -1}};   // b is disabled; "" chooses nothing
    for (const Case& c : cases) {
        g_choose = c.choose;
        EXPECT_EQ(jmenu_proxy_popup(4, items, &owner->ob, 0, 0), c.index) << c.choose;
    }
    EXPECT_EQ(jmenu_lookup(gensym("proxypop")), nullptr);   // freed after each pop-up
    owner->wind = nullptr;
    EXPECT_EQ(jmenu_proxy_popup(4, items, &owner->ob, 0, 0), -1);   // no window
    object_free(owner);
    // A view or an editor answers through the pointer it is given and returns null: the
    // pop-up gives the pointer and reads it (a call without one wrote through garbage).
    static t_class* pc = nullptr;
    if (!pc) {
        // The Owner layout is reused, but the separate class gives "getwind" its other calling
        // form.
        pc = class_new("menutest_pointerowner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_addmethod(pc, (method)+[](Owner* o, t_object** out) -> void* {
            *out = o->wind;
            return nullptr;
        }, "getwind", A_CANT, 0);
        class_register(gensym("nobox"), pc);
    }
    auto* viewlike = (Owner*)object_alloc(pc);
    viewlike->wind = &wind->ob;
    g_choose = "c";
    EXPECT_EQ(jmenu_proxy_popup(4, items, &viewlike->ob, 0, 0), 3);
    object_free(viewlike);
    recorder_free(wind);
}

TEST(MenuModel, FolderMenusNestEndAtLinkLoopsAndSkipEmptyFolders) {
    jmenu_init();
    namespace fs = std::filesystem;
    std::string root = ui_test_dir() + "/tree";
    fs::create_directories(root + "/Sub/Deeper");
    fs::create_directories(root + "/Empty");
    write_file(root, "b.kelpat", "{}");
    write_file(root, "a.txt", "x");
    write_file(root, ".hidden", "x");
    write_file(root + "/Sub", "c.kelpat", "{}");
    write_file(root + "/Sub/Deeper", "d.kelpat", "{}");
    // A link back to the top: enumeration must end.
    ASSERT_EQ(symlink(root.c_str(), (root + "/Sub/Deeper/loop").c_str()), 0);
    t_jcommand* c = jcommand_new(gensym("mm_files"), gensym("Files"), gensym("kel"), gensym("mm_none"), gensym("x"),
                                 nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                 nullptr);
    t_jmenu* m = jmenu_new(gensym("mm_folder"), gensym("F"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                           0, nullptr);
    t_hashtab* records = hashtab_new(0);
    short path = folder_id(root);
    ASSERT_NE(path, 0);
    jmenu_enumerate_path(m, c, path, 1 | 2 | 4, nullptr, 0, records, "t");
    // The depth limit in show bounds only the printing. Getting this far already means that the
    // enumeration itself stopped at the link.
    std::string shown = show(m->native);
    // Folder order is the file layer's; check what each level holds.
    EXPECT_NE(shown.find("b...#id"), std::string::npos) << shown;
    // Labels here drop the extension and end in three dots, so "a.txt" shows as "a...". The full
    // file name is kept in the records instead.
    EXPECT_NE(shown.find("a...#id"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("hidden"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Empty"), std::string::npos) << shown;   // no items, no submenu item
    EXPECT_NE(shown.find("Sub{"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Deeper{"), std::string::npos) << shown;
    EXPECT_NE(shown.find("d...#id"), std::string::npos) << shown;
    char emptyname[256];
    // The name joins the folder's own name, the tag passed as the last argument above, and the id
    // of the folder that contains it. With a top folder of id 12 it would be
    // "enumeratepath_Empty_t_12".
    std::snprintf(emptyname, sizeof emptyname, "enumeratepath_Empty_t_%d", (int)path);
    EXPECT_NE(jmenu_lookup(gensym(emptyname)), nullptr);   // stays in the table until the next enumeration
    // Records of the files, by item id.
    t_jmenuitem* first = nullptr;
    // Found by label because the order is not fixed. Symbols are unique per text, so comparing
    // pointers is enough, and the kind check rules out a submenu item with the same label.
    for (long i = 0; i < (long)linklist_getsize(m->items) && !first; ++i) {
        auto* it = (t_jmenuitem*)linklist_getindex(m->items, i);
        if (it->kind == JMENUITEM_COMMAND && it->text == gensym("b...")) first = it;
    }
    ASSERT_NE(first, nullptr);
    t_symbol* name = nullptr;
    short where = 0;
    // Results that are not wanted are passed as null. Success is 0, with the real file name and
    // the id of its folder filled in.
    EXPECT_EQ(jmenu_enumerate_getfile(records, first->id, nullptr, &name, &where, nullptr), 0);
    EXPECT_EQ(name, gensym("b.kelpat"));
    EXPECT_EQ(where, path);
    EXPECT_EQ(jmenu_enumerate_getfilebyname(records, gensym("b.kelpat"), nullptr, &where, nullptr), 0);
    EXPECT_EQ(jmenu_enumerate_getfilebyname(records, gensym("zz"), nullptr, &where, nullptr), -1);
    EXPECT_NE(jmenu_enumerate_getfile(records, 999999, nullptr, &name, &where, nullptr), 0);
    // A second enumeration replaces the items instead of adding to them.
    jmenu_enumerate_path(m, c, path, 1 | 2 | 4, nullptr, 0, records, "t");
    // The whole text can be compared here, order included, because the folder has not changed
    // between the two runs.
    EXPECT_EQ(show(m->native), shown);
    object_free(records);
}

TEST(MenuModel, WatchedFoldersAreKnownByTheirSixteenBitId) {
    jmenu_init();
    t_jcommand* c = jcommand_new(gensym("mm_watch"), gensym("W"), gensym("kel"), nullptr, nullptr, nullptr, nullptr,
                                 nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    short path = folder_id(ui_test_dir());
    EXPECT_EQ(jcommand_iswatchingpath(c, path), 0);
    jcommand_watchpath(c, path, 0);
    EXPECT_EQ(jcommand_iswatchingpath(c, path), 1);
    // Adding 1 works in int, so the cast brings the value back to sixteen bits. Even at 32767 it
    // wraps to -32768, which still differs from the watched id.
    EXPECT_EQ(jcommand_iswatchingpath(c, (short)(path + 1)), 0);
}

TEST(MenuModel, MenuBarRecordsInsertTheirMenus) {
    jmenu_init();
    load(R"({"commands": [{"message": "mm_bar1", "label": "One"}],
             "menus": [{"id": "mm_bm1", "label": "First", "commands": ["mm_bar1"]},
                       {"id": "mm_bm2", "label": "Second", "commands": []}]})");
    t_jmmodel* before = jm_currentmodel();
    // Any bar left from before is removed so that the count below covers only the menus this
    // record inserts.
    if (before) jm_destroybar(before);
    t_atom names[3];
    atom_setsym(names, gensym("mm_bm1"));
    atom_setsym(names + 1, gensym("mm_nomenu"));   // skipped
    atom_setsym(names + 2, gensym("mm_bm2"));
    t_jmenubar* b = jmenubar_new(gensym("mm_bar"), 0, 3, names);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(linklist_getsize(b->menus), 2);
    t_jmmodel* model = jm_currentmodel();
    ASSERT_NE(model, nullptr);
    // Stops the test if the count is wrong, since the next check reads a bar menu by index. These
    // indexes start at 0, unlike native item positions.
    ASSERT_EQ(jm_model_barcount(model), 2);
    EXPECT_EQ(jm_model_barmenu(model, 0), jmenu_lookup(gensym("mm_bm1"))->native);
    // The command's own id serves here because mm_bar1 has a single item; with several, it would
    // be the id of the latest.
    EXPECT_TRUE(jm_model_hascommand(model, jcommand_lookup(gensym("mm_bar1"))->id));
    object_free(b);   // frees its list, not its menus
    EXPECT_NE(jmenu_lookup(gensym("mm_bm1")), nullptr);
}

} // namespace
