// Styles: where a style attribute's value comes from, setting values that are
// inherited, assigning styles, style names in tables, the dictionary form and files,
// the style menu and merging, and the patcher's own colours.
#include "tests/prefs/style_env.h"

#include <functional>
#include <thread>
#include <unistd.h>

#include "data/hashtab.h"
#include "files/kel_path.h"
#include "kernel/kel_obex.h"
#include "sched/kel_qelem.h"
#include "patcher/kel_patcherstyle.h"
#include "prefs/style_impl.h"
#include "tests/support/atom_text.h"

using namespace styletest;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

const std::string kGlobalBg = colour_text(74 / 255., 79 / 255., 77 / 255., 1);

// The counter is shared by all base names, so "eqa" and then "eqb" give "eqa1" and "eqb2". No two
// styles made this way meet under one name in the library table.
std::string unique(const char* base) {
    static int n = 0;
    return std::string(base) + std::to_string(++n);
}

} // namespace

// The first table reads through a box that holds nothing, so its answers come down from the global
// style; the second reads the global style directly. Expected colours go through colour_text as
// well, so both sides are rounded alike: 46, 48 and 50 over 255 become "0.18 0.19 0.20 1.00".
TEST_F(Styles, GlobalStyleHoldsTheDefaults) {
    t_jpatcher* p = patcher_with(1);
    ASSERT_NE(p, nullptr);
    t_object* w = box(p, 0);
    ASSERT_NE(w, nullptr);
    struct Case {
        const char* attr;
        std::string want;
    } cases[] = {
        {"textcolor", colour_text(0, 0, 0, 1)},
        {"bgcolor", kGlobalBg},
        {"accentcolor", colour_text(46 / 255., 48 / 255., 50 / 255., 1)},
        {"bgfillcolor", "obj"},   // a fill attribute reads its dictionary
        {"bgfillcolor_color2", kGlobalBg},
        {"bgfillcolor_angle", "270f"},
    };
    for (const Case& c : cases) EXPECT_EQ(value(w, c.attr), c.want) << c.attr;
    // The global style is an object with attributes like a box, so value can read it through a
    // cast. It is shared by the tests and not freed here.
    t_style* g = style_getglobal();
    struct Own {
        const char* attr;
        std::string want;
    } globals[] = {
        {"patchlinecolor", colour_text(0.65, 0.65, 0.65, 0.9)},
        {"clearcolor", colour_text(1, 1, 1, 0)},
        {"locked_bgcolor", colour_text(0.88, 0.88, 0.86, 1)},
        {"selectioncolor", colour_text(208 / 255., 219 / 255., 89 / 255., 1)},
        {"centerjust", "1"},
        {"fontface", "0"},
        {"gradientcolor", "(none)"},   // no default: the read ends without a value
    };
    for (const Own& c : globals) EXPECT_EQ(value((t_object*)g, c.attr), c.want) << c.attr;
    object_free(p);
}

// Where a widget's bgcolor comes from, for chains of styles.
TEST_F(Styles, ValueComesFromTheFirstHolderInTheChain) {
    // Each setup gets a new patcher with one box, and bgcolor is then read from that box. Together
    // the cases fix the order of the search: the box's own value, its style, that style's parents,
    // the patcher, and last the global style.
    struct Case {
        const char* what;
        std::function<void(t_jpatcher*, t_object*)> setup;
        std::string want;
    };
    const std::string red = colour_text(1, 0, 0, 1), green = colour_text(0, 1, 0, 1), blue = colour_text(0, 0, 1, 1);
    std::vector<Case> cases = {
        {"no style", [](t_jpatcher*, t_object*) {}, kGlobalBg},
        {"style not found",
         [](t_jpatcher*, t_object* w) { object_attr_setsym(w, sym("style"), sym("nowhere")); }, kGlobalBg},
        {"own style",
         [](t_jpatcher* p, t_object* w) {
             // The style is stored before its name is assigned, so that the name already resolves
             // when the box receives it.
             make_style((t_object*)p, "mine", nullptr, {{"bgcolor", "1. 0. 0. 1."}});
             object_attr_setsym(w, sym("style"), sym("mine"));
         },
         red},
        {"style's parent",
         [](t_jpatcher* p, t_object* w) {
             // The parent goes into the library table and the child into the patcher's, so the
             // parent's name has to be resolved across tables. The child holds a textcolor but no
             // bgcolor, which leaves green from "base" as the first hit.
             make_style(nullptr, "base", nullptr, {{"bgcolor", "0. 1. 0. 1."}});
             make_style((t_object*)p, "child", "base", {{"textcolor", "1. 0. 0. 1."}});
             object_attr_setsym(w, sym("style"), sym("child"));
         },
         green},
        {"multi style for another class goes on to the patcher",
         [](t_jpatcher* p, t_object* w) {
             // With multi set, a value counts for the class its entry is named after. A
             // kstyle_widget finds no entry of its own here, so red is passed over and the search
             // goes on to the blue held by the patcher.
             make_style((t_object*)p, "perclass", nullptr, {{"bgcolor", "1. 0. 0. 1."}}, 1, "someotherclass");
             object_attr_setsym(w, sym("style"), sym("perclass"));
             set((t_object*)p, "bgcolor", "0. 0. 1. 1.");
         },
         blue},
        {"multi style for this class",
         [](t_jpatcher* p, t_object* w) {
             // The entry now carries the box's own class name, so the same kind of style answers
             // and the search stops at red.
             make_style((t_object*)p, "perclass", nullptr, {{"bgcolor", "1. 0. 0. 1."}}, 1, "kstyle_widget");
             object_attr_setsym(w, sym("style"), sym("perclass"));
         },
         red},
        {"single-value style whatever the entry",
         [](t_jpatcher* p, t_object* w) {
             // With multi 0 the entry's name is not matched against the class, so green is found
             // although it was filed under "someotherclass".
             make_style((t_object*)p, "single", nullptr, {{"bgcolor", "0. 1. 0. 1."}}, 0, "someotherclass");
             object_attr_setsym(w, sym("style"), sym("single"));
         },
         green},
        {"the patcher's style",
         [](t_jpatcher* p, t_object*) {
             // The box has no style in this case; the patcher does, and the box reaches blue
             // through it.
             make_style((t_object*)p, "room", nullptr, {{"bgcolor", "0. 0. 1. 1."}});
             object_attr_setsym((t_object*)p, sym("style"), sym("room"));
         },
         blue},
        {"styles based on each other read as no style",
         [](t_jpatcher* p, t_object* w) {
             // "ping" names "pong" before that style exists, which works because parents are kept
             // as names. From "loop" the chain runs ping, pong, ping and so on, and no style in it
             // holds bgcolor. The read must still end, and it ends at the global colour.
             make_style(nullptr, "ping", "pong", {{"textcolor", "1. 0. 0. 1."}});
             make_style(nullptr, "pong", "ping", {{"textcolor", "0. 1. 0. 1."}});
             make_style((t_object*)p, "loop", "ping", {});
             object_attr_setsym(w, sym("style"), sym("loop"));
         },
         kGlobalBg},
        {"a colour taken from a style's fill reads the fill's colour",
         [](t_jpatcher* p, t_object* w) {
             // The style starts empty because make_style fills in values parsed from text, while a
             // fill is a dictionary and has to be passed as an object atom.
             t_style* s = make_style((t_object*)p, "filled", nullptr, {});
             t_dictionary* fill = style_setfilldefaults(dictionary_new());
             std::vector<t_atom> c = keltest::parse_atoms("1. 0. 0. 1.");
             dictionary_appendatoms(fill, sym("color"), 4, c.data());
             t_atom a;
             atom_setobj(&a, fill);
             style_setvalueof(s, sym("bgcolor"), sym("default"), 1, &a);
             // The dictionary is freed while the style stays in use, so the red read later has to
             // come from the style's own copy.
             object_free(fill);
             // make_style sets this flag for the values it is given; a value set directly needs it
             // set by hand.
             inheritab_setflag((t_object*)s, sym("bgcolor"), STYLE_FLAG_HELD, 1, 0);
             object_attr_setsym(w, sym("style"), sym("filled"));
         },
         red},
        {"own value beats the style",
         [](t_jpatcher* p, t_object* w) {
             // The style comes first and the own value second. The other way round, assigning a
             // style that is found would discard the green set on the box.
             make_style((t_object*)p, "mine", nullptr, {{"bgcolor", "1. 0. 0. 1."}});
             object_attr_setsym(w, sym("style"), sym("mine"));
             set(w, "bgcolor", "0. 1. 0. 1.");
         },
         green},
    };
    for (const Case& c : cases) {
        t_jpatcher* p = patcher_with(1);
        ASSERT_NE(p, nullptr);
        t_object* w = box(p, 0);
        c.setup(p, w);
        EXPECT_EQ(value(w, "bgcolor"), c.want) << c.what;
        object_free(p);
        // Styles made with a null context, such as "base", "ping" and "pong", sit in the library
        // table and outlive the patcher. Clearing the table keeps them out of the next case.
        hashtab_clear(style_gethashtab(nullptr, 0));
    }
}

TEST_F(Styles, SettingAnInheritedValueMarksItHeldOnlyWhenItChanges) {
    t_jpatcher* p = patcher_with(1);
    t_object* w = box(p, 0);
    struct Case {
        const char* attr;
        const char* text;
        long inherited_after;
    } cases[] = {
        {"textcolor", "0. 0. 0. 1.", 1},   // the very value it inherits
        {"textcolor", "0. 0. 0. 0.5", 0},
        {"bgcolor", "0.2 0.2 0.2 1.", 0},
    };
    // The exact inherited value leaves the attribute inherited.
    long ac = 0;
    t_atom* av = nullptr;
    // The atoms read are written straight back without passing through text, so no rounding can
    // make them differ. The read allocates the array, which is why it is freed below.
    ASSERT_EQ(object_attr_getvalueof(w, sym("textcolor"), &ac, &av), 0);
    object_attr_setvalueof(w, sym("textcolor"), ac, av);
    sysmem_freeptr(av);
    EXPECT_EQ(object_attr_getinherited(w, sym("textcolor")), 1);
    for (const Case& c : cases) {
        // Each row starts from the inherited state. Without this, a row would depend on the one
        // before it, as the second leaves textcolor held.
        object_attr_setinherited(w, sym(c.attr), 1, 0);
        set(w, c.attr, c.text);
        EXPECT_EQ(object_attr_getinherited(w, sym(c.attr)), c.inherited_after) << c.attr << " " << c.text;
    }
    object_free(p);
}

TEST_F(Styles, CustomSetterStillRunsAndRefusalsAreReported) {
    t_jpatcher* p = patcher_with(1);
    auto* w = (Widget*)box(p, 0);
    set((t_object*)w, "accentcolor", "0.5 0.5 0.5 1.");
    // Exactly one call: the style handling in front of the class's setter must neither bypass
    // accent_set nor run it twice.
    EXPECT_EQ(w->accent_sets, 1);
    EXPECT_EQ(value((t_object*)w, "accentcolor"), colour_text(0.5, 0.5, 0.5, 1));
    // The patcher's font size refuses words and keeps its value.
    std::string before = value((t_object*)p, "fontsize");
    std::vector<t_atom> bad = keltest::parse_atoms("big");
    // Called directly because set drops the return code, which is what this line checks. The read
    // after it shows that a refused word leaves the old font size in place.
    EXPECT_NE(object_attr_setvalueof(p, sym("fontsize"), 1, bad.data()), 0);
    EXPECT_EQ(value((t_object*)p, "fontsize"), before);
    object_free(p);
}

// A write from another thread is queued and does not touch the object until the main thread runs
// its queue.
TEST_F(Styles, SetterFromAnotherThreadTakesEffectOnTheMainThread) {
    t_jpatcher* p = patcher_with(1);
    t_object* w = box(p, 0);
    std::thread t([w] { set(w, "bgcolor", "0. 0. 1. 1."); });
    // The thread has finished before anything is checked, so the old colour read next shows a
    // postponed write and not one that is still under way.
    t.join();
    EXPECT_EQ(value(w, "bgcolor"), kGlobalBg);
    EXPECT_EQ(object_attr_getinherited(w, sym("bgcolor")), 1);
    // Carries out the waiting write on this thread. The value and the inherited flag change
    // together: before it the box reads the global colour as inherited, after it blue as held.
    prefstest::run_queue();
    EXPECT_EQ(value(w, "bgcolor"), colour_text(0, 0, 1, 1));
    EXPECT_EQ(object_attr_getinherited(w, sym("bgcolor")), 0);
    object_free(p);
}

// Walks one box through three assignments in turn: an empty name, a name that is not found and a
// name that is found. The last is the one that drops the box's own values, so the order of the
// steps matters.
TEST_F(Styles, AssigningAStyle) {
    t_jpatcher* p = patcher_with(1);
    t_object* w = box(p, 0);
    // Clearing the style of an object that has none changes nothing.
    object_attr_setsym(w, sym("style"), sym(""));
    EXPECT_EQ(object_attr_getinherited(w, sym("style")), 1);
    set(w, "bgcolor", "0. 1. 0. 1.");
    set(w, "textcolor", "0. 1. 0. 1.");
    // A style that is not found keeps the own values.
    object_attr_setsym(w, sym("style"), sym("missing"));
    EXPECT_EQ(value(w, "bgcolor"), colour_text(0, 1, 0, 1));
    EXPECT_EQ(value(w, "style"), "missing");
    // With no style behind the name there is no parent to report, and the attribute answers with
    // the assigned name itself.
    EXPECT_EQ(value(w, "parentstyle"), "missing");
    // A found one discards every own value of the style attributes.
    make_style(nullptr, "lib", nullptr, {});
    make_style((t_object*)p, "found", "lib", {{"bgcolor", "1. 0. 0. 1."}});
    object_attr_setsym(w, sym("style"), sym("found"));
    EXPECT_EQ(value(w, "bgcolor"), colour_text(1, 0, 0, 1));
    // "found" holds no textcolor, yet the green set earlier is gone: own values are dropped for
    // all style attributes, not just for those the style holds. The box is back to the global
    // black.
    EXPECT_EQ(value(w, "textcolor"), colour_text(0, 0, 0, 1));
    EXPECT_EQ(object_attr_getinherited(w, sym("style")), 0);
    EXPECT_EQ(value(w, "parentstyle"), "lib");
    long n = 0;
    t_symbol** names = nullptr;
    // Lists the box's style attributes sorted by name, without the fill's companions and without
    // "style" or "parentstyle". The array belongs to the caller and is freed here; the symbols in
    // it are not.
    object_attr_getstylenames(w, &n, &names);
    std::vector<std::string> got;
    for (long i = 0; i < n; ++i) got.push_back(names[i]->s_name);
    sysmem_freeptr(names);
    EXPECT_EQ(got, (std::vector<std::string>{"accentcolor", "bgcolor", "bgfillcolor", "textcolor"}));
    object_free(p);
}

// A box keeps its lines of text across a style's font: measured before the
// style is stored, refitted after; clearing a style that was never set does neither.
TEST_F(Styles, AssigningAStyleRefitsTheBoxAroundTheFontChange) {
    t_jpatcher* p = patcher_with(1);
    auto* w = (Widget*)box(p, 0);
    object_attr_setsym(w, sym("style"), sym(""));
    // Assigning an empty name to a box without a style is no change, so neither measuring nor
    // refitting may happen.
    EXPECT_EQ(w->measured, 0);
    EXPECT_TRUE(w->refits->empty());
    make_style((t_object*)p, "bigger", nullptr, {{"bgcolor", "1. 0. 0. 1."}});
    object_attr_setsym(w, sym("style"), sym("bigger"));
    // One assignment outside a presentation measures one rectangle. The refit carries the 3 lines
    // and the 0.75 that widget_measuretext returned, which shows that the measured numbers are
    // passed on.
    EXPECT_EQ(w->measured, 1);
    EXPECT_EQ(*w->refits, std::vector<std::string>{"patching_rect 3 0.75"});
    // In a presentation both rectangles are measured and refitted.
    set((t_object*)w, "presentation", "1");
    object_attr_setsym(w, sym("style"), sym(""));
    // Removing a style that was set is a change like assigning one. Both rectangles are now
    // handled, so the count goes from 1 to 3 and refits grows from one entry to three,
    // patching_rect ahead of presentation_rect.
    EXPECT_EQ(w->measured, 3);
    EXPECT_EQ(*w->refits, (std::vector<std::string>{"patching_rect 3 0.75", "patching_rect 3 0.75", "presentation_rect 3 0.75"}));
    object_free(p);
}

TEST_F(Styles, ClassSetupKeepsSaveMarksAndCustomAccessors) {
    // The class is neither registered nor instantiated. Its size leaves 64 bytes after the object
    // header, enough for the four doubles (32 bytes) that bgcolor takes from offset
    // sizeof(t_object).
    t_class* c = class_new("kstyle_marks", nullptr, nullptr, sizeof(t_object) + 64, nullptr, 0);
    class_addattr(c, attr_offset_array_new("bgcolor", sym("float64"), 4, 0, nullptr, nullptr, 0, sizeof(t_object)));
    // The save mark is set before class_attr_setstyle, so the 0 read back shows that turning the
    // attribute into a style attribute did not overwrite it.
    class_attr_addattr_parse(c, "bgcolor", "save", sym("long"), 0, "0");
    class_attr_setstyle(c, "bgcolor");
    t_atom* av = nullptr;
    long ac = 0;
    ASSERT_EQ(class_attr_attr_getvalueof(c, sym("bgcolor"), sym("save"), &ac, &av), 0);
    EXPECT_EQ(atom_getlong(av), 0);
    sysmem_freeptr(av);
    // class_attr_setstyle also gives the class its "style" and "parentstyle" attributes. They are
    // there to choose a style and are not style attributes themselves.
    EXPECT_NE(class_attr_get(c, sym("style")), nullptr);
    EXPECT_NE(class_attr_get(c, sym("parentstyle")), nullptr);
    EXPECT_EQ(attribute_isstyleattr(class_attr_get(c, sym("bgcolor"))), 1);
    EXPECT_EQ(attribute_isstyleattr(class_attr_get(c, sym("style"))), 0);
}

// A style name is hashed together with its patcher, so that equal names in different patchers stay
// apart. With no object, or with the global style, there is no patcher to add and the name comes
// back unchanged.
TEST_F(Styles, HashedNames) {
    t_jpatcher* p = patcher_with(1);
    t_object* w = box(p, 0);
    EXPECT_EQ(style_hash(nullptr, sym("blue")), sym("blue"));
    EXPECT_EQ(style_hash((t_object*)style_getglobal(), sym("blue")), sym("blue"));
    t_symbol* k = style_hash(w, sym("blue"));
    EXPECT_EQ(k, style_hash((t_object*)p, sym("blue")));   // a box hashes with its patcher
    void* ptr = nullptr;
    // Undoing the hash gives back both parts, the plain name and the patcher's address.
    EXPECT_EQ(style_unhash(k, &ptr), sym("blue"));
    EXPECT_EQ(ptr, (void*)p);
    // Starts as a non-null address that is not the patcher's, so a write by style_unhash would
    // show. A plain name carries no patcher, and the pointer must be left as it was.
    void* untouched = &ptr;
    EXPECT_EQ(style_unhash(sym("plain"), &untouched), sym("plain"));
    EXPECT_EQ(untouched, (void*)&ptr);
    object_free(p);
}

TEST_F(Styles, StyleFileLoadsAndWritesBackTheSameBytes) {
    // Built by hand and not stored in any table, so the test owns it and frees it once its
    // contents are in the dictionary. The lookup further down therefore has to find the style
    // loaded from the file.
    t_style* s = style_new(sym("ocean"));
    s->parentstyle = sym("global");
    t_atom c[4];
    for (int i = 0; i < 4; ++i) atom_setfloat(c + i, 0.25 * i);
    style_setvalueof(s, sym("bgcolor"), sym("default"), 4, c);
    inheritab_setflag((t_object*)s, sym("bgcolor"), STYLE_FLAG_HELD, 1, 0);
    t_atom f;
    t_dictionary* fill = style_setfilldefaults(dictionary_new());
    atom_setobj(&f, fill);
    style_setvalueof(s, sym("bgfillcolor"), sym("default"), 1, &f);
    // The fill can go as soon as it is set, since the style does not depend on the caller's
    // dictionary afterwards.
    object_free(fill);
    t_atom font;
    atom_setsym(&font, sym("Lato"));
    style_setvalueof(s, sym("fontname"), sym("default"), 1, &font);
    t_dictionary* d = dictionary_new();
    style_appendtodictionary(s, d);
    object_free(s);
    std::string folder = prefstest::prefs_dir() + "/stylefiles";
    // Writing a file brings the folder into being; the next line needs an existing folder to get a
    // path number for it.
    prefstest::write_text(folder + "/placeholder", "");
    short path = path_new_fromposix(folder.c_str());
    ASSERT_NE(path, 0);
    ASSERT_EQ(dictionary_write(d, "ocean.kelstyle", path), 0);
    object_free(d);
    std::string first = prefstest::read_text(folder + "/ocean.kelstyle");
    style_loadstylesfromfolder(path, 0, 0);
    // The null context searches the library, where the folder's styles were loaded.
    t_style* back = style_lookup(nullptr, sym("ocean"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->parentstyle, sym("global"));
    EXPECT_EQ(value((t_object*)back, "fontname"), "Lato");
    t_dictionary* again = dictionary_new();
    style_appendtodictionary(back, again);
    ASSERT_EQ(dictionary_write(again, "again.kelstyle", path), 0);
    object_free(again);
    // Comparing whole files covers what reading single values would not: the order of the keys and
    // the way numbers are written must also survive loading and saving.
    EXPECT_EQ(prefstest::read_text(folder + "/again.kelstyle"), first);
    // Two files that both lacked the fill would be equal too, so the fill is looked for
    // separately.
    EXPECT_NE(first.find("\"bgfillcolor\""), std::string::npos);
}

TEST_F(Styles, MenuOfAPatcherWithOnlyFactoryStyles) {
    t_jpatcher* p = patcher_with(1);
    t_object* w = box(p, 0);
    // Library styles would add rows of their own ahead of the expected ones, so that table is
    // emptied first.
    hashtab_clear(style_gethashtab(nullptr, 0));
    // Stored with "zinc" first, while the menu is expected to show "amber" first, so the rows have
    // to be sorted by name.
    for (const char* n : {"zinc", "amber"}) hashtab_store(style_getfactorytab(0), sym(n), (t_object*)style_new(sym(n)));
    // Neither a row nor a section can be -2, so the values checked later must have been written by
    // style_getmenu.
    long row = -2, section = -2;
    t_style_menu* m = style_getmenu(w, sym("zinc"), 0x10000, &row, &section);
    ASSERT_NE(m, nullptr);
    std::vector<std::string> rows;
    // Kind 1 is a separator; it is shown as "-" without looking at its text. A checked row gets a
    // "*", so a single comparison covers order, text and check mark.
    for (long i = 0; i < m->count; ++i)
        rows.push_back(m->rows[i].kind == 1 ? "-" : std::string(m->rows[i].text->s_name) + (m->rows[i].checked ? "*" : ""));
    EXPECT_EQ(rows, (std::vector<std::string>{"No Style", "-", "Factory Styles:", "amber", "zinc*"}));
    // Rows count from 0 with separators and headings included: "No Style" is 0, the separator 1,
    // the heading 2, "amber" 3 and "zinc" 4.
    EXPECT_EQ(row, 4);
    EXPECT_EQ(section, 1);
    EXPECT_EQ(m->rows[0].id, 0x10000 | 1);
    // The base passed in is joined to each row's own number by a bitwise or. "zinc", the second
    // factory style, has 6001.
    EXPECT_EQ(m->rows[4].id, 0x10000 | 6001);
    style_menu_free(m);
    t_symbol* chosen = nullptr;
    // Takes the row's number without the base that the menu added. Number 1 stands for "No Style"
    // and yields the empty name; a negative number is refused.
    EXPECT_EQ(style_handlemenu(w, 6001, &chosen), 0);
    EXPECT_EQ(chosen, sym("zinc"));
    EXPECT_EQ(style_handlemenu(w, 1, &chosen), 0);
    EXPECT_EQ(chosen, sym(""));
    EXPECT_NE(style_handlemenu(w, -1, &chosen), 0);
    m = style_getmenu(w, sym(""), 0, &row, &section);
    EXPECT_EQ(row, 0);
    style_menu_free(m);
    object_free(p);
}

// A style picked from the library ends up in the patcher's own table, so the patcher no longer
// depends on the library. What happens at the next merge depends on whether that copy is still
// equal to its source.
TEST_F(Styles, ChoosingALibraryStyleCopiesItIntoThePatcher) {
    t_jpatcher* p = patcher_with(1);
    t_object* w = box(p, 0);
    make_style(nullptr, "blue", nullptr, {{"bgcolor", "0. 0. 1. 1."}});
    t_symbol* name = nullptr;
    // 4000 is the number of the first library style, here "blue"; the factory styles have a range
    // of their own from 6000.
    ASSERT_EQ(style_handlemenu(w, 4000, &name), 0);
    EXPECT_EQ(name, sym("blue"));
    t_style* local = style_lookup(w, sym("blue"));
    ASSERT_NE(local, nullptr);
    // Same name but another object: the box now finds the patcher's copy, while a lookup without a
    // context still finds the library's.
    EXPECT_NE(local, style_lookup(nullptr, sym("blue")));
    // Unchanged: the local copy is reused.
    name = sym("blue");
    style_merge(w, &name);
    EXPECT_EQ(name, sym("blue"));
    // Changed locally: the library style comes in under a new name.
    t_atom c[4];
    for (int i = 0; i < 4; ++i) atom_setfloat(c + i, 0.5);
    // Turns the patcher's copy grey, so it no longer equals the library's blue and the next merge
    // cannot reuse it.
    style_setvalueof(local, sym("bgcolor"), sym("default"), 4, c);
    name = sym("blue");
    style_merge(w, &name);
    // The name is passed in and out. "blue" is taken by a different style, so the library's
    // version is stored beside it and the caller gets the new name.
    EXPECT_EQ(name, sym("blue-1"));
    EXPECT_NE(style_lookup(w, sym("blue-1")), nullptr);
    long n = 0;
    t_symbol** names = nullptr;
    // Lists the patcher's own styles. Two entries show that the earlier merge of an unchanged
    // style added nothing.
    style_getnames(w, &n, &names);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(names[0], sym("blue"));
    EXPECT_EQ(names[1], sym("blue-1"));
    sysmem_freeptr(names);
    object_free(p);
}

// Components are compared as whole steps of 1/255. 0.2 is step 51; 0.2015 and 0.1985 give 51.4 and
// 50.6 and round to 51 as well, while 0.204 gives 52.02 and lands on 52.
TEST_F(Styles, EqualityRoundsColoursToEightBits) {
    struct Case {
        const char* a;
        const char* b;
        long equal;
    } cases[] = {
        {"0.2 0.2 0.2 1.", "0.2015 0.1985 0.2 1.", 1},   // under half of 1/255
        {"0.2 0.2 0.2 1.", "0.2 0.204 0.2 1.", 0},        // a whole step
        {"0.2 0.2 0.2 1.", "0.2 0.2 0.2", 0},             // a different count
    };
    for (const Case& c : cases) {
        // The temporary string lives until make_style returns, and by then gensym has turned it
        // into a symbol. The two names differ, so a result of 1 also shows that names play no part
        // in the comparison.
        t_style* a = make_style(nullptr, unique("eqa").c_str(), nullptr, {{"bgcolor", c.a}});
        t_style* b = make_style(nullptr, unique("eqb").c_str(), nullptr, {{"bgcolor", c.b}});
        EXPECT_EQ(style_equal(a, b), c.equal) << c.a << " / " << c.b;
    }
    t_style* one = make_style(nullptr, unique("eqc").c_str(), nullptr, {{"bgcolor", "0. 0. 0. 1."}});
    t_style* two = make_style(nullptr, unique("eqd").c_str(), nullptr, {{"bgcolor", "0. 0. 0. 1."}, {"textcolor", "0. 0. 0. 1."}});
    // An attribute held by just one of the two makes them unequal, even where black is also the
    // global textcolor.
    EXPECT_EQ(style_equal(one, two), 0);
}

TEST_F(Styles, PastedStylesMergeAndClashingBoxesKeepTheirLook) {
    t_jpatcher* p = patcher_with(1);
    t_object* w = box(p, 0);
    make_style((t_object*)p, "warm", nullptr, {{"bgcolor", "1. 0. 0. 1."}});
    object_attr_setsym(w, sym("style"), sym("warm"));
    // An incoming "warm" that differs clashes; the box keeps the colours it came with.
    t_dictionary* incoming = dictionary_sprintf("@name warm @multi 0 @parentstyle \"\"");
    t_dictionary* entry = dictionary_new();
    std::vector<t_atom> green = keltest::parse_atoms("0. 1. 0. 1.");
    dictionary_appendatoms(entry, sym("bgcolor"), 4, green.data());
    // The entry becomes part of incoming, so freeing incoming at the end is enough.
    dictionary_appenddictionary(incoming, sym("default"), (t_object*)entry);
    long conflict = -1;
    // The patcher already has a "warm" with another bgcolor. The clash is reported through
    // conflict, which starts at -1 so that both possible answers have to be written.
    style_mergetopatcher((t_object*)p, incoming, &conflict);
    EXPECT_EQ(conflict, 1);
    // Where the incoming "warm" and the patcher's differ, the incoming value is set on the box
    // itself. Green is therefore held by the box from here on, while its style name stays "warm".
    style_applydifferences((t_object*)p, w, sym("warm"), incoming);
    EXPECT_EQ(value(w, "bgcolor"), colour_text(0, 1, 0, 1));
    EXPECT_EQ(object_attr_getinherited(w, sym("bgcolor")), 0);
    EXPECT_EQ(value(w, "style"), "warm");
    long n = 0;
    t_symbol** names = nullptr;
    style_getnames(w, &n, &names);
    EXPECT_EQ(n, 1);   // the temporary style is gone
    sysmem_freeptr(names);
    // A style of a new name is stored.
    dictionary_appendsym(incoming, sym("name"), sym("cool"));
    // The same dictionary is used again under a name the patcher does not have, so the style is
    // stored without a clash.
    style_mergetopatcher((t_object*)p, incoming, &conflict);
    EXPECT_EQ(conflict, 0);
    EXPECT_NE(style_lookup(w, sym("cool")), nullptr);
    object_free(incoming);
    object_free(p);
}

TEST_F(Styles, PatcherSavesOnlyTheColoursItHolds) {
    // No boxes are needed, as the colours tested here belong to the patcher itself.
    t_jpatcher* p = patcher_with(0);
    set((t_object*)p, "locked_bgcolor", "0.1 0.2 0.3 1.");
    t_dictionary* d = dictionary_new();
    jpatcher_stylecolors_appendtodictionary((t_object*)p, d);
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    // A single key, although the patcher can read many colours: inherited ones are left out. It is
    // saved as "bgcolor", not under the attribute's name "locked_bgcolor".
    ASSERT_EQ(n, 1);
    EXPECT_EQ(keys[0], sym("bgcolor"));
    dictionary_freekeys(d, n, keys);
    // Read back: the reader takes "locked_bgcolor" and "default_bgcolor".
    t_jpatcher* q = patcher_with(0);
    t_dictionary* in = dictionary_new();
    std::vector<t_atom> c = keltest::parse_atoms("0.5 0.5 0.5 1.");
    dictionary_appendatoms(in, sym("default_bgcolor"), 4, c.data());
    dictionary_appendatoms(in, sym("locked_bgcolor"), 4, c.data());
    // The angle is a companion of the fill and not an attribute with storage of its own, so it has
    // to be written into the fill that the patcher holds.
    dictionary_appendfloat(in, sym("bgfillcolor_angle"), 90.);
    jpatcher_stylecolors_fromdictionary((t_object*)q, in);
    EXPECT_EQ(value((t_object*)q, "bgcolor"), colour_text(0.5, 0.5, 0.5, 1));
    EXPECT_EQ(value((t_object*)q, "locked_bgcolor"), colour_text(0.5, 0.5, 0.5, 1));
    EXPECT_EQ(value((t_object*)q, "bgfillcolor_angle"), "90f");
    // The patcher's fill must be a copy. Writing 90 into a fill shared with the global style would
    // change the default for every other patcher.
    EXPECT_EQ(value((t_object*)style_getglobal(), "bgfillcolor_angle"), "270f");
    object_free(in);
    object_free(d);
    object_free(q);
    object_free(p);
}

TEST_F(Styles, DefaultColoursAsThemeDictionaries) {
    t_style* g = style_getglobal();
    // "setdefaultstylecolor bgfillcolor gradient" with 8 numbers.
    std::vector<t_atom> av = keltest::parse_atoms("gradient 1. 0. 0. 1. 0. 0. 1. 1.");
    // After the word "gradient" the first four numbers are the first colour and the last four the
    // second. Angle and proportion are not given and read as 270 and 0.39.
    style_setdefaultvalue(sym("bgfillcolor"), (long)av.size(), av.data());
    EXPECT_EQ(value((t_object*)g, "bgfillcolor_angle"), "270f");
    EXPECT_EQ(value((t_object*)g, "bgfillcolor_proportion"), "0.39f");
    EXPECT_EQ(value((t_object*)g, "bgfillcolor_color2"), colour_text(0, 0, 1, 1));
    // A theme without an angle gives 270.
    t_dictionary* theme = dictionary_new();
    std::vector<t_atom> c = keltest::parse_atoms("0.1 0.1 0.1 1.");
    dictionary_appendatoms(theme, sym("bgfillcolor_color1"), 4, c.data());
    dictionary_appendatoms(theme, sym("textcolor"), 4, c.data());
    dictionary_appendatoms(theme, sym("darkcolor"), 4, c.data());
    // Takes the keys it knows from the theme. "darkcolor" is in the dictionary as well but must
    // keep its default, as checked below.
    style_defaultcolors_fromdictionary(theme);
    EXPECT_EQ(value((t_object*)g, "bgfillcolor_angle"), "270f");
    EXPECT_EQ(value((t_object*)g, "textcolor"), colour_text(0.1, 0.1, 0.1, 1));
    EXPECT_EQ(value((t_object*)g, "darkcolor"), colour_text(0, 0, 0, 1));   // not read
    t_dictionary* out = dictionary_new();
    style_defaultcolors_appendtodictionary(out);
    EXPECT_TRUE(dictionary_hasentry(out, sym("lightcolor")));
    EXPECT_TRUE(dictionary_hasentry(out, sym("bgfillcolor_angle")));
    object_free(out);
    object_free(theme);
    // The global style is shared by all tests in the process, so changed defaults would carry over
    // into the next one. The read that follows confirms that black is back.
    style_resetdefault();
    EXPECT_EQ(value((t_object*)g, "textcolor"), colour_text(0, 0, 0, 1));
}

TEST_F(Styles, PatcherFontChangeReachesEveryBox) {
    t_jpatcher* p = patcher_with(2);
    set((t_object*)p, "fontsize", "18.");
    // Both boxes are checked, so the message has to reach the whole patcher and not just its first
    // box, and it may arrive only once per change.
    EXPECT_EQ(((Widget*)box(p, 0))->fontchanged, 1);
    EXPECT_EQ(((Widget*)box(p, 1))->fontchanged, 1);
    set((t_object*)p, "stripecolor", "0.1 0.1 0.1 1.");
    EXPECT_EQ(((Widget*)box(p, 0))->fontchanged, 1);   // colours send no font change
    object_free(p);
}

// Looks at what is printed: first the dump of one object with held and inherited attributes, then
// the table of colour attributes for the patcher's boxes.
TEST_F(Styles, DumpPostsWhatIsHeldAndInherited) {
    t_jpatcher* p = patcher_with(1);
    t_object* w = box(p, 0);
    set(w, "textcolor", "0. 1. 0. 1.");
    // Drops what was posted during the setup, so the searches below see the output of style_dump
    // alone.
    posts.clear();
    style_dump(w);
    std::string all;
    // The posts are joined into one string, so the checks do not depend on the order of the lines
    // or on which post holds them.
    for (const std::string& t : posts.texts()) all += t + "|";
    EXPECT_NE(all.find("kstyle_widget (no style in use):"), std::string::npos) << all;
    EXPECT_NE(all.find(" bgcolor: <inherited>"), std::string::npos) << all;
    EXPECT_NE(all.find(" textcolor: 0. 1. 0. 1."), std::string::npos) << all;
    // The colour attributes of every box of the patcher, names and labels.
    posts.clear();
    object_method(w, sym("dumpcolors"), sym(""));
    std::vector<std::string> lines = posts.texts();
    // Stops the test before lines[1] is read if fewer lines arrived.
    ASSERT_EQ(lines.size(), 2u);
    // Trailing newlines are cut before comparing. The second line has the labels in the same
    // columns as the names in the first: "color" is the fifth name after the class, less one, and
    // "Color" stands in that column while the others are empty.
    EXPECT_EQ(lines[0].substr(0, lines[0].find_last_not_of('\n') + 1), "kstyle_widget,accentcolor,bgcolor,bgfillcolor,color,textcolor");
    EXPECT_EQ(lines[1].substr(0, lines[1].find_last_not_of('\n') + 1), "kstyle_widget,,,,Color,");
    object_free(p);
}

// Saves a patcher, loads the text, and saves it again. The styles and the patcher's colours must
// come back, and the second file must match the first byte for byte.
TEST_F(Styles, PatcherDocumentKeepsItsStylesAndColours) {
    t_jpatcher* p = patcher_with(1);
    t_object* w = box(p, 0);
    make_style((t_object*)p, "deep", nullptr, {{"bgcolor", "0. 0. 0.5 1."}});
    object_attr_setsym(w, sym("style"), sym("deep"));
    set((t_object*)p, "locked_bgcolor", "0.1 0.2 0.3 1.");
    set((t_object*)p, "accentcolor", "0.4 0.4 0.4 1.");
    std::string file = prefstest::prefs_dir() + "/styled.kelpat";
    prefstest::write_text(file, "");
    ASSERT_EQ(jpatcher_saveto(p, nullptr, file.c_str(), 0, 0), 0);
    // Freed before loading, so the values checked later have to come from the text.
    object_free(p);
    std::string first = prefstest::read_text(file);
    // The box writes its style, not the colour it takes from it.
    EXPECT_NE(first.find("\"style\" : \"deep\""), std::string::npos) << first;
    // Keeps the text up to "lines", which takes in the boxes. The saved style does hold a bgcolor,
    // so searching the whole file would find the key even if the box had written none.
    std::string boxes = first.substr(0, first.find("\"lines\""));
    EXPECT_EQ(boxes.find("\"bgcolor\""), std::string::npos) << first;
    t_jpatcher* back = jpatcher_load_text(first.data(), first.size(), "styled");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(value(box(back, 0), "bgcolor"), colour_text(0, 0, 0.5, 1));
    EXPECT_EQ(value((t_object*)back, "locked_bgcolor"), colour_text(0.1, 0.2, 0.3, 1));
    EXPECT_EQ(value((t_object*)back, "accentcolor"), colour_text(0.4, 0.4, 0.4, 1));
    // This colour was not set, so the loaded patcher must still take it from the global style.
    EXPECT_EQ(value((t_object*)back, "stripecolor"), colour_text(79 / 255., 81 / 255., 79 / 255., 1));
    ASSERT_EQ(jpatcher_saveto(back, nullptr, file.c_str(), 0, 0), 0);
    EXPECT_EQ(prefstest::read_text(file), first);
    object_free(back);
}

// The dictionary brings its own green "warm" into a patcher whose "warm" is red. The patcher's
// style wins the name, and the pasted box keeps green as a value of its own.
TEST_F(Styles, PastedBoxWithAClashingStyleKeepsItsColours) {
    t_jpatcher* p = patcher_with(1);
    t_object* old = box(p, 0);
    make_style((t_object*)p, "warm", nullptr, {{"bgcolor", "1. 0. 0. 1."}});
    object_attr_setsym(old, sym("style"), sym("warm"));
    const char* json =
        "{\"styles\":[{\"default\":{\"bgcolor\":[0.0,1.0,0.0,1.0]},\"parentstyle\":\"\",\"name\":\"warm\",\"multi\":0}],"
        "\"boxes\":[{\"box\":{\"kelclass\":\"kstyle_widget\",\"id\":\"obj-9\",\"patching_rect\":[90,10,20,20],"
        "\"style\":\"warm\"}}],\"lines\":[]}";
    t_dictionary* d = dictionary_fromjson(json);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(jpatcher_pastefromdictionary(p, d), 0);
    object_free(d);
    t_object* pasted = nullptr;
    // The pasted box is told apart by its position: the JSON puts it at x 90, while patcher_with
    // places the first box at 10.
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b))
        if (b->patching_rect.x == 90) pasted = jbox_get_object(b);
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(value(pasted, "bgcolor"), colour_text(0, 1, 0, 1));
    EXPECT_EQ(value(pasted, "style"), "warm");
    // The box that was there before must stay red, which shows that the paste did not replace the
    // patcher's style.
    EXPECT_EQ(value(old, "bgcolor"), colour_text(1, 0, 0, 1));
    object_free(p);
}

namespace {
// An object without a t_jbox inside, so it has to provide its own obex field and tell the class
// where that is.
struct Pen {
    t_object ob;
    double ink[4];
    void* obex;
};
t_class* pen_class() {
    // The static is initialised at the first call, so the class is built and registered once
    // however often pen_class is called.
    static t_class* c = [] {
        t_class* k = class_new("kstyle_pen", nullptr, nullptr, sizeof(Pen), nullptr, 0);
        class_obexoffset_set(k, offsetof(Pen, obex));
        class_addattr(k, attr_offset_array_new("ink", gensym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(Pen, ink)));
        class_attr_setstyle(k, "ink");
        // Styles know no "ink"; the map makes the attribute look for "textcolor" in styles and in
        // the patcher instead.
        class_attr_stylemap(k, "ink", "textcolor");
        class_attr_style_alias(k, "ink", "oldink", 1);
        class_attr_style_alias(k, "ink", "legacyink", 1);
        // Limits this alias to older patchers. "oldink" lacks the mark and keeps working as a
        // second name for "ink".
        class_attr_addattr_parse(k, "legacyink", "setlegacyonly", gensym("long"), 0, "1");
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}
} // namespace

// An object that is not a box but names its patcher under "#P" takes part in styles.
TEST_F(Styles, StyleMapsAndLegacyAliases) {
    t_jpatcher* p = patcher_with(0);
    auto* pen = (t_object*)object_alloc(pen_class());
    // The patcher is stored before object_style_init, so that the object already names it when it
    // joins the styles.
    object_obex_store(pen, sym("#P"), (t_object*)p);
    object_style_init(pen);
    ASSERT_EQ(object_hasstyle(pen), 1);
    // The map is read in both directions, from "ink" to "textcolor" and back. A name without a
    // map, such as "bgcolor", comes back as it is.
    EXPECT_EQ(object_attr_stylemapname(pen, sym("ink")), sym("textcolor"));
    EXPECT_EQ(object_attr_attrname_forstylemap(pen, sym("textcolor")), sym("ink"));
    EXPECT_EQ(object_attr_attrname_forstylemap(pen, sym("bgcolor")), sym("bgcolor"));
    // "ink" takes the patcher's "textcolor" while the pen holds none.
    EXPECT_EQ(value(pen, "ink"), colour_text(0, 0, 0, 1));
    set((t_object*)p, "textcolor", "0. 0. 1. 1.");
    // The pen's own storage was not written. The patcher now holds a textcolor, and the next read
    // finds it through the map.
    EXPECT_EQ(value(pen, "ink"), colour_text(0, 0, 1, 1));
    // The alias reads and writes "ink"; the legacy-only one ignores writes in a modern patcher.
    set(pen, "oldink", "1. 0. 0. 1.");
    EXPECT_EQ(value(pen, "ink"), colour_text(1, 0, 0, 1));
    EXPECT_EQ(value(pen, "oldink"), colour_text(1, 0, 0, 1));
    set(pen, "legacyink", "0. 1. 0. 1.");
    // The write to "legacyink" has no effect, so the red written through "oldink" is still there.
    EXPECT_EQ(value(pen, "ink"), colour_text(1, 0, 0, 1));
    // The style of a box dictionary is applied before its other attributes.
    make_style((t_object*)p, "lined", nullptr, {{"textcolor", "0.5 0.5 0.5 1."}});
    t_dictionary* d = dictionary_new();
    dictionary_appendsym(d, sym("style"), sym("lined"));
    object_attr_style_process(pen, d);
    object_free(d);
    EXPECT_EQ(value(pen, "style"), "lined");
    EXPECT_EQ(value(pen, "ink"), colour_text(0.5, 0.5, 0.5, 1));   // own value discarded
    // The pen goes first, as it still refers to the patcher.
    object_free(pen);
    object_free(p);
}

// The factory styles are read from the search path's "styles" folder at their first use:
// a style put there after the library was restored is found by name, and the factory rows
// of the style menu list it.
TEST_F(Styles, FactoryStylesAreReadAtTheirFirstUse) {
    std::string root = prefstest::prefs_dir() + "/searched";
    // Creates the "styles" folder in advance with a file that is not a style, so the folder exists
    // but has nothing to load yet.
    prefstest::write_text(root + "/styles/placeholder.txt", "");
    short folder = path_new_fromposix(root.c_str());
    ASSERT_NE(folder, 0);
    path_build(path_getlist(PATHLIST_SEARCH), folder, 1);
    // Runs before the style file is written. If restoring the library read the factory folder
    // right away, "latecomer" would be missed.
    style_restorelibrary();
    prefstest::write_text(root + "/styles/latecomer.kelstyle",
                          "{\"default\":{\"bgcolor\":[0.1,0.2,0.3,1.0]},\"parentstyle\":\"\",\"name\":\"latecomer\",\"multi\":0}");
    // The lookup by name is the first use and sets off the reading of the folder.
    t_style* s = style_lookup(nullptr, sym("latecomer"));
    ASSERT_NE(s, nullptr) << "the factory folder was read before its first use";
    t_object* listed = nullptr;
    EXPECT_EQ(hashtab_lookup(style_getfactorytab(0), sym("latecomer"), &listed), 0);
    // The lookup and the factory table must give the same object, not two copies loaded from one
    // file.
    EXPECT_EQ(listed, (t_object*)s);
    // The factory table and the search path outlast the test, so both entries made here are taken
    // out again.
    hashtab_delete(style_getfactorytab(0), sym("latecomer"));
    path_removefromlist(path_getlist(PATHLIST_SEARCH), folder);
}

TEST_F(Styles, LibraryFoldersAndTheHiddenFactoryFolder) {
    std::string root = prefstest::prefs_dir() + "/factory";
    // Builds a small valid style file whose styles differ in name alone, so each can be told by
    // its name in the tables.
    auto style_file = [](const std::string& name) {
        return "{\"default\":{\"bgcolor\":[0.1,0.2,0.3,1.0]},\"parentstyle\":\"\",\"name\":\"" + name + "\",\"multi\":0}";
    };
    prefstest::write_text(root + "/shown.kelstyle", style_file("shown"));
    prefstest::write_text(root + "/notastyle.txt", style_file("ignored"));
    // A file that cannot be parsed must not keep the others in the folder from loading.
    prefstest::write_text(root + "/broken.kelstyle", "{ not json");
    prefstest::write_text(root + "/hidden/secret.kelstyle", style_file("secret"));
    prefstest::write_text(root + "/more/deeper.kelstyle", style_file("deeper"));
    prefstest::write_text(root + "/more/hidden/alsohidden.kelstyle", style_file("alsohidden"));
    prefstest::write_text(root + "/hidden/inner/nothidden.kelstyle", style_file("nothidden"));
    short path = path_new_fromposix(root.c_str());
    ASSERT_NE(path, 0);
    // The 1 sends the styles to the factory tables instead of the library. Subfolders are read
    // too, and the folder a file lies in directly decides its table: "more/hidden" goes to the
    // hidden one, "hidden/inner" to the normal one.
    style_loadstylesfromfolder(path, 1, 0);
    // Counts a name as present when the lookup succeeds and also returns an object.
    auto in = [](t_hashtab* h, const char* n) {
        t_object* o = nullptr;
        return hashtab_lookup(h, sym(n), &o) == 0 && o;
    };
    EXPECT_TRUE(in(style_getfactorytab(0), "shown"));
    EXPECT_TRUE(in(style_getfactorytab(0), "deeper"));
    EXPECT_TRUE(in(style_getfactorytab(0), "nothidden"));   // a folder inside the hidden one is not
    EXPECT_TRUE(in(style_getfactorytab(1), "alsohidden"));
    EXPECT_TRUE(in(style_getfactorytab(1), "secret"));
    EXPECT_FALSE(in(style_getfactorytab(0), "secret"));
    EXPECT_FALSE(in(style_getfactorytab(0), "ignored"));
    EXPECT_NE(style_lookup(nullptr, sym("secret")), nullptr);   // found by name, never listed
    t_jpatcher* p = patcher_with(1);
    t_style_menu* m = style_getmenu(box(p, 0), sym(""), 0, nullptr, nullptr);
    // Symbols are unique per text, so comparing pointers compares names. A null menu skips the
    // loop.
    for (long i = 0; m && i < m->count; ++i) EXPECT_NE(m->rows[i].text, sym("secret"));
    style_menu_free(m);
    object_free(p);
}

TEST_F(Styles, OldSharedStylesMoveIntoTheLibraryButLinksStay) {
    // Both folders lie under the test's preferences folder, so the move works on a made-up system
    // tree.
    std::string root = prefstest::prefs_dir() + "/system";
    std::string old = root + "/Packages/Kel/styles";
    std::string dest = prefstest::prefs_dir() + "/library";
    prefstest::write_text(old + "/mine.kelstyle", "{}");
    // Makes the destination folder exist before the move.
    prefstest::write_text(dest + "/keep", "");
    prefstest::write_text(prefstest::prefs_dir() + "/outside.txt", "secret");
    // A link with a style's extension that points outside the old folder. It must be passed over,
    // and the file it points to must keep its contents.
    ASSERT_EQ(::symlink((prefstest::prefs_dir() + "/outside.txt").c_str(), (old + "/link.kelstyle").c_str()), 0);
    kelstyle::fixup_from(root, dest);
    EXPECT_TRUE(prefstest::exists(dest + "/mine.kelstyle"));
    EXPECT_FALSE(prefstest::exists(dest + "/link.kelstyle"));
    EXPECT_EQ(prefstest::read_text(prefstest::prefs_dir() + "/outside.txt"), "secret");
}

TEST_F(Styles, SubpatcherTakesOverItsParentsStyleOverride) {
    t_jpatcher* parent = patcher_with(0);
    // This style is in no table, so it has no name to be found by; it takes effect through the
    // object storage of the patcher.
    t_style* over = style_new(sym("override"));
    std::vector<t_atom> c = keltest::parse_atoms("0.3 0.3 0.3 1.");
    style_setvalueof(over, sym("bgcolor"), sym("default"), 4, c.data());
    inheritab_setflag((t_object*)over, sym("bgcolor"), STYLE_FLAG_HELD, 1, 0);
    // Stored as a reference, so the patcher does not free it and the test does so at the end.
    object_obex_storeflags(parent, sym("styleoverride"), over, OBJ_FLAG_REF);
    EXPECT_EQ(value((t_object*)parent, "bgcolor"), colour_text(0.3, 0.3, 0.3, 1));
    // A new patcher finds its parent through the object bound to "#P". The old binding is saved
    // and put back right after the child is made, or patchers created later would take this parent
    // for theirs.
    t_object* before = (t_object*)sym("#P")->s_thing;
    sym("#P")->s_thing = (t_object*)parent;
    t_jpatcher* child = jpatcher_new(sym("jpatcher"), 0, nullptr);
    sym("#P")->s_thing = before;
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(value((t_object*)child, "bgcolor"), colour_text(0.3, 0.3, 0.3, 1));
    t_jpatcher* alone = patcher_with(0);
    // Made after the binding was restored, this patcher has no parent and must read the global
    // colour.
    EXPECT_EQ(value((t_object*)alone, "bgcolor"), kGlobalBg);
    object_free(alone);
    object_free(child);
    object_free(parent);
    // Comes last because the patchers refer to the override while they exist.
    object_free(over);
}

// Reading from above alone: per name, and for several names at once with the same answers.
TEST_F(Styles, ReadsFromAboveOnlyWithoutOwnValueOrStyle) {
    t_jpatcher* p = patcher_with(1);
    t_object* w = box(p, 0);
    ASSERT_NE(w, nullptr);
    make_style((t_object*)p, "mine", nullptr, {{"bgcolor", "1. 0. 0. 1."}});
    // One entry of each kind: two style attributes, a plain attribute, an unknown name and a null.
    // Just the first two can ever answer yes, so 0x3 is the largest mask expected.
    t_symbol* names[] = {sym("textcolor"), sym("bgcolor"), sym("patching_rect"), sym("no_such_attr"), nullptr};
    struct Case {
        const char* what;
        std::function<void()> step;   // applied on top of the cases before
        unsigned want;                // bit i for names[i]
    };
    const Case cases[] = {
        {"nothing of its own", [] {}, 0x3},   // style attributes only
        {"its own bgcolor", [&] { set(w, "bgcolor", "0.2 0.2 0.2 1."); }, 0x1},
        {"bgcolor inherited again", [&] { object_attr_setinherited(w, sym("bgcolor"), 1, 0); }, 0x3},
        {"a style of its own", [&] { object_attr_setsym(w, sym("style"), sym("mine")); }, 0x0},
        {"no style again", [&] { object_attr_setsym(w, sym("style"), sym("")); }, 0x3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The steps build on each other. A bgcolor of the box's own clears its bit and leaves 0x1;
        // a style on the box clears both, even for textcolor, which "mine" does not hold.
        c.step();
        EXPECT_EQ(kelstyle::readsfromabove_mask(w, names, 5), c.want);
        // Asks again name by name and compares with the bit of the mask: for 0x1 the answers are
        // 1, 0, 0, 0, 0.
        for (int i = 0; i < 5; i++) EXPECT_EQ(object_style_readsfromabove(w, names[i]), long((c.want >> i) & 1)) << i;
    }
    // A style reads its values itself; nothing and no names answer nothing.
    EXPECT_EQ(kelstyle::readsfromabove_mask((t_object*)style_getglobal(), names, 2), 0u);
    EXPECT_EQ(kelstyle::readsfromabove_mask(nullptr, names, 2), 0u);
    EXPECT_EQ(kelstyle::readsfromabove_mask(w, nullptr, 2), 0u);
    object_free(p);
}
