// Interface colours: lookup, change notifications, linked attributes, themes and
// the "themecolor" object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/dictionary.h"
#include "tests/support/post_capture.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/interface/kel_interface.h"

using namespace keltest;

namespace {

// An object with two colour attributes whose setter counts every set.
struct Painter {
    // The header comes first because the same pointer is used as a Painter* and as a t_object*.
    t_object ob;
    void* obex;
    double fill[4];
    double border[4];
    long fillcount;
    long bordercount;
    long fillsets;
    long bordersets;
};
t_class* s_painter = nullptr;

// The attribute's name picks the array, so one setter serves both colours. At most four values are
// copied; with fewer, the remaining components keep what they had. The counter goes up once per
// call, however many values came, which lets the tests tell one notification from two.
t_kel_err painter_set(Painter* x, t_attr* a, long ac, t_atom* av) {
    bool fill = a->name == gensym("fillcolor");
    double* dst = fill ? x->fill : x->border;
    for (long i = 0; i < 4 && i < ac; ++i) dst[i] = atom_getfloat(&av[i]);
    ++(fill ? x->fillsets : x->bordersets);
    return KEL_ERR_NONE;
}

Painter* painter_new() {
    // The class is built on the first call and kept in s_painter, so later tests in the same
    // process reuse it and do not register the name again.
    if (!s_painter) {
        s_painter = class_new("kelui_painter", nullptr, nullptr, sizeof(Painter), nullptr, 0);
        class_obexoffset_set(s_painter, offsetof(Painter, obex));
        for (const char* n : {"fillcolor", "bordercolor"}) {
            bool fill = std::string(n) == "fillcolor";
            // Both attributes share painter_set. The two offsets tell the attribute where its
            // count and its four doubles lie inside Painter, so each name must be paired with its
            // own fields.
            t_attr* a = attr_offset_array_new(n, gensym("float64"), 4, 0, nullptr, (method)painter_set,
                                              fill ? offsetof(Painter, fillcount) : offsetof(Painter, bordercount),
                                              fill ? offsetof(Painter, fill) : offsetof(Painter, border));
            class_addattr(s_painter, a);
        }
        class_register(gensym("nobox"), s_painter);
    }
    return (Painter*)object_alloc(s_painter);
}

// Counts the colour table's notifications, by colour id.
struct Watcher {
    t_object ob;
    // Held by pointer because object_alloc hands out raw memory and runs no C++ constructor;
    // watcher_new makes the vector and watcher_free deletes it.
    std::vector<std::string>* ids;
};
t_class* s_watcher = nullptr;
void* watcher_notify(Watcher* x, t_symbol*, t_symbol* msg, void*, void* data) {
    // A colour change arrives with a null message and the colour's id symbol as data. Anything
    // that carries a message name is passed over, so ids holds colour ids alone, in the order they
    // came.
    if (!msg && data) x->ids->push_back(((t_symbol*)data)->s_name);
    return nullptr;
}
void watcher_free(Watcher* x) {
    // Detach first: after this the table no longer has the watcher to notify, and the vector can
    // go.
    object_detach_byptr(x, jcolor_gettable());
    delete x->ids;
}
Watcher* watcher_new() {
    if (!s_watcher) {
        s_watcher = class_new("kelui_colorwatcher", nullptr, (method)watcher_free, sizeof(Watcher), nullptr, 0);
        class_addmethod(s_watcher, (method)watcher_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), s_watcher);
    }
    auto* w = (Watcher*)object_alloc(s_watcher);
    // The vector must exist before the attach below, since watcher_notify writes through it
    // without a check.
    w->ids = new std::vector<std::string>();
    object_attach_byptr(w, jcolor_gettable());
    return w;
}

// Blue's alpha of 0.5 differs from the other two, so a test can tell that an off colour really
// came from kBlue.
const t_jrgba kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 0.5};

TEST(Colors, LookupAndUnknownIds) {
    jcolor_new(gensym("col_plain"), &kRed, nullptr, 0, "Plain", nullptr);
    jcolor_new(gensym("col_pair"), &kRed, &kBlue, 0, nullptr, "Test");
    // 9 lies outside the 0 to 1 range of a component, so an output that still reads 9 was not
    // written.
    t_jrgba on{9, 9, 9, 9}, off{9, 9, 9, 9};
    EXPECT_EQ(jcolor_getcolor(gensym("col_nosuch"), &on, &off), -1);
    EXPECT_EQ(on.red, 9);
    EXPECT_EQ(off.red, 9);
    EXPECT_EQ(jcolor_getcolor(gensym("col_plain"), &on, &off), 0);
    EXPECT_EQ(on.red, 1);
    EXPECT_EQ(off.red, 9);   // no off colour: the output is left alone
    // Either output may be null when the caller wants just the other one.
    EXPECT_EQ(jcolor_getcolor(gensym("col_pair"), nullptr, &off), 0);
    EXPECT_EQ(off.alpha, 0.5);
    jcolor_setcolor(gensym("col_plain"), &kGreen, &kBlue);
    jcolor_getcolor(gensym("col_plain"), &on, nullptr);
    EXPECT_EQ(on.green, 1);
    // The colour was defined without an off colour, and passing one to jcolor_setcolor above does
    // not clear that flag.
    EXPECT_TRUE(jcolor_lookup(gensym("col_plain"))->flags & JCOLOR_FLAG_NOOFF);
    // Made only now, so the definitions and the change above are not in its list.
    Watcher* w = watcher_new();
    jcolor_setcolor(gensym("col_nosuch"), &kGreen, nullptr);   // nothing, no notification
    EXPECT_TRUE(w->ids->empty());
    // Defined again, a colour keeps its record, so pointers held elsewhere stay good.
    t_jcolor* held = jcolor_lookup(gensym("col_pair"));
    // Defining col_pair again without an off colour returns the same record, takes the new label,
    // turns the no-off flag on and notifies once. It had an off colour before, so the flag shows
    // that the old definition was replaced and not merged.
    EXPECT_EQ(jcolor_new(gensym("col_pair"), &kGreen, nullptr, 0, "Again", nullptr), held);
    EXPECT_STREQ(held->label, "Again");
    EXPECT_TRUE(held->flags & JCOLOR_FLAG_NOOFF);
    EXPECT_EQ(*w->ids, (std::vector<std::string>{"col_pair"}));
    object_free(w);
}

TEST(Colors, LinkedAttributesFollowEachNotificationOnce) {
    jcolor_new(gensym("col_a"), &kRed, nullptr, 0, nullptr, nullptr);
    jcolor_new(gensym("col_b"), &kGreen, nullptr, 0, nullptr, nullptr);
    Painter* p = painter_new();
    EXPECT_EQ(jcolor_linkcolor(&p->ob, gensym("col_a"), gensym("fillcolor")), 0);
    EXPECT_EQ(jcolor_linkcolor(&p->ob, gensym("col_a"), gensym("fillcolor")), 0);   // twice: one entry
    EXPECT_EQ(jcolor_linkcolor(&p->ob, gensym("col_a"), gensym("bordercolor")), 0);
    EXPECT_EQ(jcolor_linkcolor(&p->ob, gensym("col_b"), gensym("bordercolor")), 0);   // follows both
    // Linking to a colour that does not exist yet succeeds and leaves the attribute alone: fill
    // still holds col_a's red on the next line.
    EXPECT_EQ(jcolor_linkcolor(&p->ob, gensym("col_later"), gensym("fillcolor")), 0);
    EXPECT_EQ(p->fill[0], 1);
    // Linking has already set the attributes from the existing colours, so the counters start
    // again from zero before the changes are counted.
    p->fillsets = p->bordersets = 0;

    // col_a feeds both attributes, so each counter goes from 0 to 1. The doubled fillcolor link
    // would show here as 2.
    jcolor_setcolor(gensym("col_a"), &kBlue, nullptr);
    EXPECT_EQ(p->fillsets, 1);
    EXPECT_EQ(p->bordersets, 1);
    EXPECT_EQ(p->border[2], 1);
    // col_b feeds the border alone: bordersets goes to 2 while fillsets stays at 1.
    jcolor_setcolor(gensym("col_b"), &kGreen, nullptr);
    EXPECT_EQ(p->fillsets, 1);
    EXPECT_EQ(p->bordersets, 2);
    EXPECT_EQ(p->border[1], 1);   // the later change wins
    jcolor_new(gensym("col_later"), &kGreen, nullptr, 0, nullptr, nullptr);   // made later: linked already
    EXPECT_EQ(p->fillsets, 2);
    EXPECT_EQ(p->fill[1], 1);
    // Linked attributes are set as the colour setter sets them: single-precision values.
    const t_jrgba tenth{0.1, 0.2, 0.3, 1};
    jcolor_setcolor(gensym("col_a"), &tenth, nullptr);
    // 0.1f widened to double is about 0.1000000015, so it equals the stored value while the double
    // 0.1 does not.
    EXPECT_EQ(p->fill[0], (double)0.1f);
    EXPECT_NE(p->fill[0], 0.1);
    object_free(p);   // the listener goes with its owner
    // Were the link still there, this change would run painter_set on freed memory.
    jcolor_setcolor(gensym("col_a"), &kRed, nullptr);
}

TEST(Colors, ThemeLoadNotifiesOncePerColourRead) {
    jcolor_new(gensym("col_t1"), &kRed, nullptr, 0, nullptr, nullptr);
    Painter* p = painter_new();
    jcolor_linkcolor(&p->ob, gensym("col_t1"), gensym("fillcolor"));
    p->fillsets = 0;
    std::string dir = ui_test_dir();
    // Whole numbers count up to 255 and decimals up to 1: [0, 255, 0] reads as green 1. The bare
    // string and the entry without an id are skipped without stopping the load, and col_t1 is
    // given twice on purpose.
    write_file(dir, "blue.keltheme", R"({"colors": [
        {"id": "col_t1", "oncolor": [0, 0, 255]},
        {"id": "col_t2", "oncolor": [0.5, 0.5, 0.5], "offcolor": [0.1, 0.1, 0.1, 1.0], "flags": 0},
        "not a colour", {"oncolor": [1, 1, 1]},
        {"id": "col_t1", "oncolor": [0, 255, 0]}]})");
    Watcher* w = watcher_new();
    EXPECT_EQ(jcolor_loadtheme("blue.keltheme", folder_id(dir), 0), 0);
    // col_t2 was not defined by this test, yet it is notified like the others. The repeated col_t1
    // is notified at both places, in file order.
    EXPECT_EQ(*w->ids, (std::vector<std::string>{"col_t1", "col_t2", "col_t1"}));
    // Both col_t1 entries reach the linked fill, blue first and then green, so the last one in the
    // file stays.
    EXPECT_EQ(p->fillsets, 2);
    EXPECT_EQ(p->fill[1], 1);

    w->ids->clear();
    // The capture has to exist before the failing loads, or what they post would be missed.
    PostCapture posts;
    write_file(dir, "broken.keltheme", "{\"colors\": [");
    EXPECT_NE(jcolor_loadtheme("broken.keltheme", folder_id(dir), 0), 0);
    EXPECT_NE(jcolor_loadtheme("absent.keltheme", folder_id(dir), 0), 0);
    // Neither the cut-off file nor the absent one changes a colour on the way to its error.
    EXPECT_TRUE(w->ids->empty());
    EXPECT_FALSE(posts.texts().empty());
    object_free(w);
    object_free(p);
}

TEST(Colors, SavedThemeIsSortedAndReadsBack) {
    std::string dir = ui_test_dir();
    // Defined in reverse alphabetical order, so a file that merely kept the order of definition
    // would fail the check below.
    jcolor_new(gensym("col_zz_last"), &kRed, nullptr, 0, "Last", "Cat");
    jcolor_new(gensym("col_aa_first"), &kGreen, &kBlue, 0, nullptr, nullptr);
    EXPECT_EQ(jcolor_savetheme("saved.keltheme", folder_id(dir), 0), 0);
    std::string text = read_file(dir + "/saved.keltheme");
    // The quotes are part of the search, so a longer id containing the same letters cannot match.
    size_t first = text.find("\"col_aa_first\""), last = text.find("\"col_zz_last\"");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    EXPECT_LT(first, last);
    t_dictionary* d = jcolor_create_current_theme_dictionary(0);
    ASSERT_NE(d, nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    dictionary_getatoms_ext(d, gensym("colors"), 0, &ac, &av);
    std::string previous;
    for (long i = 0; i < ac; ++i) {
        auto* e = (t_dictionary*)av[i].a_w.w_obj;
        t_symbol* id = nullptr;
        dictionary_getsym(e, gensym("id"), &id);
        // Strictly less, so this checks for duplicates as well as order. The loop covers the whole
        // table, including colours that other tests in this process defined.
        EXPECT_LT(previous, id->s_name);
        previous = id->s_name;
        if (id == gensym("col_zz_last")) {
            EXPECT_FALSE(dictionary_hasentry(e, gensym("offcolor")));
            long nk = 0;
            t_symbol** keys = nullptr;
            dictionary_getkeys_ordered(e, &nk, &keys);
            std::string order;
            for (long k = 0; k < nk; ++k) order += std::string(keys[k]->s_name) + " ";
            // Entries keep the order in which their keys were added. A colour without an off
            // colour has no "offcolor" key at all.
            EXPECT_EQ(order, "id oncolor category label ");
            dictionary_freekeys(e, nk, keys);
        }
        if (id == gensym("col_aa_first")) {
            EXPECT_TRUE(dictionary_hasentry(e, gensym("offcolor")));
        }
    }
    object_free(d);
    // Blue has red 0, so the red 1 read at the end can only have come from the file.
    jcolor_setcolor(gensym("col_zz_last"), &kBlue, nullptr);
    EXPECT_EQ(jcolor_loadtheme("saved.keltheme", folder_id(dir), 0), 0);
    t_jrgba on;
    jcolor_getcolor(gensym("col_zz_last"), &on, nullptr);
    EXPECT_EQ(on.red, 1);
}

TEST(Colors, ThemeListAndCurrentName) {
    std::string dir = ui_test_dir();
    write_file(dir, "themes/default.keltheme", R"({"colors": [{"id": "col_default", "oncolor": [1.0, 1.0, 1.0]}]})");
    write_file(dir, "themes/dark.keltheme", R"({"colors": []})");
    write_file(dir, "themes/old.keltheme.bak", R"({"colors": []})");
    jcolor_initthemes(folder_id(dir));
    std::vector<std::string> names;
    for (long i = 0; i < jcolor_themecount(); ++i) names.push_back(jcolor_themename(i)->s_name);
    // A directory listing has no promised order, so the names are sorted before comparing. The
    // ".bak" file is not listed, and names come without their extension.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dark", "default"}));
    // Nothing here defined col_default: starting the themes read the default theme, which also
    // became the current one.
    EXPECT_NE(jcolor_lookup(gensym("col_default")), nullptr);
    EXPECT_EQ(jcolor_getcurrenttheme(), gensym("default"));
    // The file gave white, with green 1; red brings green to 0, and that is what must still stand
    // after the change of name.
    jcolor_setcolor(gensym("col_default"), &kRed, nullptr);
    jcolor_setcurrenttheme(gensym("dark"));
    EXPECT_EQ(jcolor_getcurrenttheme(), gensym("dark"));
    t_jrgba on;
    jcolor_getcolor(gensym("col_default"), &on, nullptr);
    EXPECT_EQ(on.green, 0);   // naming a theme loads nothing
}

// The object under test with a recorder on each outlet: colour lists come out on the left, bangs
// for changes on the right.
struct Box {
    t_object* x;
    Recorder* left;
    Recorder* right;
};
Box themecolor(const char* args) {
    themecolor_initclass();
    long ac = 0;
    t_atom* av = nullptr;
    atom_setparse(&ac, &av, args);
    Box b{(t_object*)object_new_typed(gensym("box"), gensym("themecolor"), ac, av), recorder_new(), recorder_new()};
    // The parsed atoms belong to this function and are needed until the object has been made from
    // them.
    if (av) sysmem_freeptr(av);
    // The recorders are connected after construction, so anything sent while the object was being
    // built is not recorded.
    outlet_add(outlet_nth(b.x, 0), b.left);
    outlet_add(outlet_nth(b.x, 1), b.right);
    return b;
}
void free_box(Box& b) {
    // The object goes first, because its outlets still point at the recorders.
    object_free(b.x);
    recorder_free(b.left);
    recorder_free(b.right);
}

TEST(Colors, ThemecolorObject) {
    jcolor_new(gensym("col_box"), &kRed, nullptr, 0, nullptr, nullptr);
    jcolor_new(gensym("col_other"), &kGreen, nullptr, 0, nullptr, nullptr);
    Box b = themecolor("col_box");
    ASSERT_NE(b.x, nullptr);
    object_method_typed(b.x, gensym("bang"), 0, nullptr, nullptr);
    EXPECT_EQ(b.left->messages->back(), "list 1f 0f 0f 1f");
    t_atom four[4];
    // Gives 0 0 1 0, blue with alpha 0, which differs from col_box's red in three components.
    for (int i = 0; i < 4; ++i) atom_setfloat(&four[i], i == 2 ? 1.0 : 0.0);
    object_method_typed(b.x, gensym("list"), 4, four, nullptr);   // sets the colour, which notifies
    // One bang on the right for the change. The left outlet has sent the new colour too, although
    // no bang was sent to ask for it.
    EXPECT_EQ(b.right->messages->size(), 1u);
    EXPECT_EQ(b.left->messages->back(), "list 0f 0f 1f 0f");
    object_method_typed(b.x, gensym("list"), 3, four, nullptr);   // wrong count: ignored
    EXPECT_EQ(b.right->messages->size(), 1u);
    // A colour's id used as a message reports that colour when it has no arguments, and sets it
    // when four numbers follow.
    object_method_typed(b.x, gensym("col_other"), 0, nullptr, nullptr);
    EXPECT_EQ(b.left->messages->back(), "list 0f 1f 0f 1f");
    object_method_typed(b.x, gensym("col_other"), 4, four, nullptr);   // another colour: no bang here
    EXPECT_EQ(b.right->messages->size(), 1u);
    size_t before = b.left->messages->size();
    object_method_typed(b.x, gensym("col_nosuch"), 0, nullptr, nullptr);
    // The count is compared rather than the last message, since a repeated list would look the
    // same.
    EXPECT_EQ(b.left->messages->size(), before);
    char text[512];
    // The arguments after the null are 1 for an inlet, then the inlet's index, then the buffer to
    // fill.
    object_method(b.x, gensym("assist"), nullptr, (void*)1, (void*)0, text);
    EXPECT_STREQ(text, "list Sets Color, bang Reports Color");
    free_box(b);
}

TEST(Colors, UnnamedThemecolorBangsForTheToolbarColour) {
    jcolor_new(gensym("toolbar_background_active"), &kRed, nullptr, 0, nullptr, nullptr);
    Box b = themecolor("");
    jcolor_setcolor(gensym("toolbar_background_active"), &kGreen, nullptr);
    jcolor_setcolor(gensym("col_box"), &kGreen, nullptr);
    object_method_typed(b.x, gensym("bang"), 0, nullptr, nullptr);
    // Exactly one bang: the toolbar colour gave it, while the change to col_box and the bang
    // message added none. With no colour named, the left outlet has nothing to report.
    EXPECT_EQ(*b.right->messages, (std::vector<std::string>{"bang"}));
    EXPECT_TRUE(b.left->messages->empty());
    free_box(b);
}

} // namespace
