// What a box does with messages, drags and drops, and its context menu in a locked
// patcher (the menu answered in place of a person here; on screen in box_menu_x_test).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "data/atomarray.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_text.h"
#include "prefs/kel_translation.h"
#include "prefs/translation_impl.h"
#include "patcher/kel_controller.h"
#include "tests/app/xdisplay.h"
#include "tests/ui/interaction/interaction_fixture.h"
#include "patcher/kel_jdrag.h"
#include "ui/widgets/interaction/kel_popupmenu.h"

using namespace kelint;

namespace {

struct UiBox {
    t_jbox box;
    t_atom_long min, size;
    long sizecalls;
    t_atom_long lastsize;
    long bgcount, bordercount;
    double bgcolor[4], bordercolor[4];
    std::vector<long>* menucalls;   // ids "locked_contextmenu" was called with (0 when asked for items)
    long locked_answer;
};
// Both classes use UiBox and the same constructor; attributes and locked handlers go on this one
// alone. It also serves as the flag that registration has already run.
t_class* s_uibox = nullptr;
t_class* s_methodbox = nullptr;
std::vector<long> s_menucalls;
// Takes the box's messages as well as the text of a shown menu, so a test clears it between steps
// when it wants to check just one of them.
std::vector<std::string> s_messages;

// The class comes in as the last argument because a constructor registered with class_new isn't
// told which class it was called for; the two wrappers below each supply theirs.
void* uibox_new(t_symbol*, long ac, t_atom* av, t_class* c) {
    auto* x = (UiBox*)object_alloc(c);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    // The box is its own object, so what the box passes on to its object lands in the methods
    // registered on this same class.
    x->box.object = (t_object*)x;
    x->menucalls = &s_menucalls;
    jbox_ready(&x->box);
    return x;
}
void* uibox_new_a(t_symbol* s, long ac, t_atom* av) { return uibox_new(s, ac, av, s_uibox); }
void* uibox_new_b(t_symbol* s, long ac, t_atom* av) { return uibox_new(s, ac, av, s_methodbox); }
void uibox_free(UiBox* x) { jbox_free(&x->box); }
// Counts calls as well as keeping the value, so a message that was never sent can be told from one
// sent again with the same number.
void uibox_size(UiBox* x, t_atom_long n) {
    ++x->sizecalls;
    x->lastsize = n;
}
void uibox_anything(UiBox* x, t_symbol* s, long ac, t_atom* av) {
    s_messages.push_back(std::string(s->s_name) + (ac ? std::string(" ") + atom_getsym(av)->s_name : ""));
}
// Called in two phases. With *count at 0 it fills in the items and sets the count; with any other
// value that number is the id of the chosen item. Ids are positions counted from 1 with the
// separator included, so Freeze, at index 2, is id 3.
void uibox_contextmenu(UiBox* x, long* count, t_symbol** texts, t_symbol** shortcuts, char* checks) {
    // Logged before the early return so that both phases show up: a menu with Freeze chosen leaves
    // {0, 3}, a dismissed one just {0}.
    x->menucalls->push_back(*count);
    if (*count != 0) return;   // a choice
    texts[0] = gensym("Reset");
    texts[1] = gensym("---");
    texts[2] = gensym("Freeze");
    shortcuts[2] = gensym("F");
    checks[2] = 1;
    *count = 3;
}
// Offers one action and returns whatever the test put in locked_answer, so a test decides whether
// the locked box takes the drag.
long uibox_acceptslocked(UiBox* x, t_jdrag* d, t_object*) {
    jdrag_add(d, (t_object*)x, gensym("drag_jbox_message"), "locked", gensym("settext"));
    return x->locked_answer;
}

// A message box for the drops to make and connect, when the build has none.
struct Msg {
    t_jbox box;
    void* out;
};
t_class* s_msg = nullptr;
void* msg_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (Msg*)object_alloc(s_msg);
    if (!x || jbox_new(&x->box, 0, ac, av) != 0) return nullptr;
    x->box.object = (t_object*)x;
    // The cord from a dropped message box to the target needs an outlet to start from.
    x->out = outlet_new(x, nullptr);
    jbox_ready(&x->box);
    return x;
}
void msg_free(Msg* x) { jbox_free(&x->box); }

// Runs from each SetUp but registers only once per process, since classes outlive the tests.
void register_classes() {
    if (s_uibox) return;
    // If the build already has a message box, that one is used and s_msg stays null; msg_new then
    // never runs.
    if (!class_findbyname(gensym("box"), gensym("message"))) {
        s_msg = class_new("message", (method)msg_new, (method)msg_free, sizeof(Msg), nullptr, A_GIMME, 0);
        jbox_initclass(s_msg, 0);
        class_register(gensym("box"), s_msg);
    }
    for (int k = 0; k < 2; ++k) {
        t_class* c = class_new(k == 0 ? "kelint_uibox" : "kelint_methodbox", (method)(k == 0 ? uibox_new_a : uibox_new_b),
                               (method)uibox_free, sizeof(UiBox), nullptr, A_GIMME, 0);
        // The colour test expects a "Set Color" entry although no attribute of that name is added
        // below; it comes with the box itself.
        jbox_initclass(c, BOXFLAG_COLORATTR);
        if (k == 0) {
            class_addattr(c, attr_offset_new("min", gensym("long"), 0, nullptr, nullptr, offsetof(UiBox, min)));
            class_addattr(c, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(UiBox, size)));
            // The number of values lives in bgcount, apart from the four doubles, so an attribute
            // without a value has a count of 0 and one holding a full colour has 4.
            class_addattr(c, attr_offset_array_new("bgcolor", gensym("float64"), 4, 0, nullptr, nullptr,
                                                   offsetof(UiBox, bgcount), offsetof(UiBox, bgcolor)));
            class_attr_addattr_parse(c, "bgcolor", "style", gensym("symbol"), 0, "rgba");
            // The label is what the drop menu shows, giving "Set Background Color". The border
            // colour below gets none and so appears under its plain name, as "Set bordercolor".
            class_attr_addattr_parse(c, "bgcolor", "label", gensym("symbol"), 0, "\"Background Color\"");
            class_addattr(c, attr_offset_array_new("bordercolor", gensym("float64"), 4, 0, nullptr, nullptr,
                                                   offsetof(UiBox, bordercount), offsetof(UiBox, bordercolor)));
            class_attr_addattr_parse(c, "bordercolor", "style", gensym("symbol"), 0, "rgba");
            class_addmethod(c, (method)uibox_contextmenu, "locked_contextmenu", A_CANT, 0);
            class_addmethod(c, (method)uibox_acceptslocked, "acceptsdrag_locked", A_CANT, 0);
            class_addattr(c, attribute_new_parse("droprole_unlocked", gensym("symbol"), 0, "text number"));
        }
        // Both classes have a size method, but only the first also has a size attribute. That
        // difference decides whether dragging "size" makes an attrui or a message box.
        class_addmethod(c, (method)uibox_size, "size", A_LONG, 0);
        class_addmethod(c, (method)uibox_anything, "anything", A_GIMME, 0);
        class_register(gensym("box"), c);
        (k == 0 ? s_uibox : s_methodbox) = c;
    }
}

int s_menu_answer = 0;
// Stands in for showing the menu: flattens the items into one string, such as "1 Reset|---|3
// Freeze ticked shortcut", logs it and returns the preset id. An answer of 0 means the menu was
// dismissed.
int answer(juce::PopupMenu& menu, const juce::PopupMenu::Options&) {
    std::vector<std::string> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        const auto& i = it.getItem();
        items.push_back(i.isSeparator ? "---"
                                      : std::to_string(i.itemID) + " " + i.text.toStdString() + (i.isTicked ? " ticked" : "") +
                                            (i.shortcutKeyDescription.isNotEmpty() ? " shortcut" : ""));
    }
    s_messages.push_back("menu:" + juce::StringArray([&] {
                             juce::StringArray a;
                             for (auto& s : items) a.add(s);
                             return a;
                         }()).joinIntoString("|").toStdString());
    return s_menu_answer;
}

class BoxDrops : public ::testing::Test {
protected:
    void SetUp() override {
        register_classes();
        p = empty_patcher();
        ASSERT_NE(p, nullptr);
        jpatcher_set_locked(p, 0);
        view = view_new(p);
        box = (UiBox*)newobject_fromboxtext(p, "@kelclass kelint_uibox @patching_rect 100 100 60 20");
        ASSERT_NE(box, nullptr);
        // Emptied after the box is made, so anything it heard while being built doesn't count in
        // the test.
        s_menucalls.clear();
        s_messages.clear();
        drag = jdrag_new();
        // Always picks the first action, so no drop waits for a person to choose from a menu.
        jdrag_setchooser([](t_jdrag*, long, const char**, t_object**, t_symbol**, void**, long, long) -> long { return 0; });
    }
    void TearDown() override {
        // The drag holds pointers to the items, so it has to let go of them before they are freed
        // below.
        jdrag_reinitialize(drag);
        jdrag_setchooser(nullptr);
        for (Item* i : items) item_free(i);
        object_free(view);
        object_free(p);
    }
    // Starts the drag afresh with one source per name. The items are kept in the fixture and freed
    // in TearDown, so the drag's pointers stay valid for the whole test even when this is called
    // several times.
    void drag_items(const char* role, std::vector<const char*> names) {
        jdrag_reinitialize(drag);
        for (const char* n : names) {
            Item* i = item_new(role, n);
            items.push_back(i);
            jdrag_addsource(drag, (t_object*)i, nullptr);
        }
    }
    // Reads the action labels by running a drop whose chooser copies them and then declines with
    // -1, so nothing is carried out. The chooser and forcemenu stay set afterwards; a caller that
    // wants a real drop next must reset both.
    std::vector<std::string> actions() {
        std::vector<std::string> out;
        // the drop runs action 0; the chooser lists them all
        static std::vector<std::string>* sink;
        // The chooser is a plain function pointer, so its lambda can't capture; it reaches the
        // result through this static pointer.
        sink = &out;
        jdrag_setchooser([](t_jdrag*, long n, const char** t, t_object**, t_symbol**, void**, long, long) -> long {
            sink->assign(t, t + n);
            return -1;
        });
        object_attr_setchar(drag, gensym("forcemenu"), 1);
        // The chooser's assign replaces this marker, so "(one)" is only returned when there was a
        // single action and the chooser was not asked.
        if (jdrag_actioncount(drag) == 1) out.push_back("(one)");
        jdrag_process_drop(drag, nullptr, view, gensym("dropaction"), nullptr, 0, 0);
        return out;
    }
    t_jpatcher* p = nullptr;
    t_object* view = nullptr;
    UiBox* box = nullptr;
    t_jdrag* drag = nullptr;
    std::vector<Item*> items;
};

TEST_F(BoxDrops, MessagesReachTheObject) {
    t_atom av[2];
    // The first atom is the selector and the rest are its arguments, so this reaches uibox_size
    // with 5.
    atom_setsym(&av[0], gensym("size"));
    atom_setlong(&av[1], 5);
    object_method_typed(box, gensym("message"), 2, av, nullptr);
    EXPECT_EQ(box->sizecalls, 1);
    EXPECT_EQ(box->lastsize, 5);
    // without a selector nothing is sent
    atom_setlong(&av[0], 3);
    object_method_typed(box, gensym("message"), 1, av, nullptr);
    EXPECT_EQ(box->sizecalls, 1);

    t_atom rv;
    atom_setsym(&av[0], gensym("size"));
    object_method_typed(box, gensym("understands"), 1, av, &rv);
    EXPECT_EQ(atom_getlong(&rv), 1);
    // The class has an "anything" method that would take this selector, yet understands still
    // answers 0: the catch-all doesn't count.
    atom_setsym(&av[0], gensym("kelint_nosuch"));
    object_method_typed(box, gensym("understands"), 1, av, &rv);
    EXPECT_EQ(atom_getlong(&rv), 0);
}

// Keeps the boxes by pointer, so a later call can tell which ones are new and not just how many
// there are.
std::set<t_jbox*> boxes_of(t_jpatcher* p) {
    std::set<t_jbox*> out;
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) out.insert(b);
    return out;
}

// The boxes a drop made (those not in before), each as its class and what it holds:
// "attrui NAME" or "message TEXT", in sorted order.
std::vector<std::string> made_since(t_jpatcher* p, const std::set<t_jbox*>& before) {
    std::vector<std::string> out;
    for (t_jbox* b : boxes_of(p)) {
        if (before.count(b)) continue;
        t_symbol* cls = jbox_get_kelclass(b);
        std::string what = cls ? cls->s_name : "?";
        // An attrui is told by the attribute it controls, so it is described by its attr value and
        // not by its text.
        if (cls == gensym("attrui")) {
            t_symbol* attr = object_attr_getsym(jbox_get_object(b), gensym("attr"));
            what += std::string(" ") + (attr ? attr->s_name : "");
        } else if (t_symbol* text = jbox_get_text(b)) {
            what += std::string(" ") + text->s_name;
        }
        out.push_back(what);
    }
    // The set walks in pointer order, which can change from run to run; sorting lets the result be
    // compared with a fixed list. The expected lists must be in sorted order too.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(BoxDrops, AttributeAndMessageDrags) {
    struct Case {
        const char* cls;
        std::vector<const char*> names;
        long accepted;
        // Null when the box should refuse the drag; the drop and undo checks are then skipped.
        const char* action;
        std::vector<std::string> made;   // what the patcher makes for the drop, each connected to the box
    } cases[] = {
        // attributes: the patcher's attribute boxes, one per dragged attribute
        {"kelint_uibox", {"min", "size"}, 1, "drag_attr_connectmessage", {"attrui min", "attrui size"}},
        // a method, not an attribute: the patcher's message box of that name
        {"kelint_methodbox", {"size"}, 1, "drag_connectmessage", {"message size"}},
        {"kelint_methodbox", {"min"}, 0, nullptr, {}},
        {"kelint_uibox", {"patching_rect"}, 1, "drag_attr_connectmessage", {"attrui patching_rect"}},
    };
    for (const Case& c : cases) {
        std::string text = std::string("@kelclass ") + c.cls + " @patching_rect 10 10 40 20";
        auto* b = (t_jbox*)newobject_fromboxtext(p, text.c_str());
        ASSERT_NE(b, nullptr) << c.cls;
        // Only the drag_connectmessage case is dragged as "message". The refused case goes as
        // "attribute", and kelint_methodbox has no attribute called min.
        drag_items(c.action && std::strcmp(c.action, "drag_connectmessage") == 0 ? "message" : "attribute", c.names);
        long got = (long)(t_atom_long)object_method(b, gensym("acceptsdrag"), drag, view);
        EXPECT_EQ(got, c.accepted) << c.cls << " " << c.names[0];
        if (c.action) {
            // Several dragged attributes still give one action: min and size together make two
            // boxes from a single choice.
            ASSERT_EQ(jdrag_actioncount(drag), 1);
            long before = jpatcher_get_count(p);
            std::set<t_jbox*> had = boxes_of(p);
            // Counts the cords that end at the given box, whichever box they come from.
            auto cords_into = [&](t_jbox* to) {
                long n = 0;
                for (t_jpatchline* l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l))
                    if (jpatchline_get_box2(l) == to) ++n;
                return n;
            };
            // Taken before the drop so that only the growth is checked. The min and size case
            // makes two boxes and so adds two cords.
            long lines = cords_into(b);
            long added = (long)c.made.size();
            jdrag_setchooser(nullptr);
            jdrag_process_drop(drag, (t_object*)b, view, gensym("dropaction"), nullptr, 15, 15);
            EXPECT_EQ(made_since(p, had), c.made) << c.action;
            EXPECT_EQ(cords_into(b), lines + added) << c.action;   // each new box feeds the box
            // The boxes and their cords are one step: undone together, redone together.
            t_object* ctl = jpatcher_get_controller(p);
            EXPECT_STREQ(jpatchercontroller_topundoname(ctl), "insertobject");
            ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
            EXPECT_EQ(jpatcher_get_count(p), before) << c.action;
            EXPECT_EQ(cords_into(b), lines) << c.action;
            ASSERT_EQ(jpatchercontroller_redo(ctl), 0);
            // Redo may bring the boxes back as different objects, so they are again compared by
            // what they hold against the set from before the drop.
            EXPECT_EQ(made_since(p, had), c.made) << c.action;
            EXPECT_EQ(cords_into(b), lines + added) << c.action;
        }
        object_free(b);
    }
}

// Atoms an offerer gives the box: the whole message, every atom, in one connected box.
TEST_F(BoxDrops, GivenAtomsMakeOneConnectedMessageBox) {
    struct Case {
        const char* atoms;   // null: data that is not an atom array
        std::vector<std::string> made;
    } cases[] = {
        {"size 4 5", {"message size 4 5"}},
        {"bang", {"message bang"}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atoms ? c.atoms : "(not atoms)");
        long ac = 0;
        t_atom* av = nullptr;
        if (c.atoms) atom_setparse(&ac, &av, c.atoms);
        // The source atoms are freed on the next line while the array is used further down, so
        // this relies on the array keeping its own copy. The null case passes an Item instead, an
        // object that is no atom array.
        t_object* data = c.atoms ? (t_object*)atomarray_new(ac, av) : (t_object*)item_new("attribute", "size");
        if (av) sysmem_freeptr(av);
        // The dragged item is named size in every case, so "message bang" can only come from the
        // data attached to the action.
        drag_items("attribute", {"size"});
        // Added by hand and not through acceptsdrag, so this tests how the action is carried out
        // and not whether the box offers it.
        jdrag_add(drag, (t_object*)box, gensym("drag_generic_connectmessage"), "Connect", data);
        std::set<t_jbox*> had = boxes_of(p);
        jdrag_setchooser(nullptr);
        jdrag_process_drop(drag, (t_object*)box, view, gensym("dropaction"), nullptr, 15, 15);
        EXPECT_EQ(made_since(p, had), c.made);
        long cords = 0;
        for (t_jpatchline* l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l))
            if (jpatchline_get_box2(l) == &box->box) ++cords;
        EXPECT_EQ(cords, (long)c.made.size());
        // Takes the new box and its cord away so the next case counts from zero again. It is
        // skipped when nothing was made, as there would be no step of this case to undo.
        if (!c.made.empty()) jpatchercontroller_undo(jpatcher_get_controller(p));
        object_free(data);
    }
}

TEST_F(BoxDrops, ColourDragsOfferTheColourAttributes) {
    // a colour labelled with one of the box's colour attributes lists it first
    t_jdrag* d = jdrag_fromstring(jdrag_color_tostring(gensym("bordercolor"), 0, 0, 1, 1));
    // The string is parsed into the drag the fixture already holds, which is why the later calls
    // can keep using that pointer.
    ASSERT_EQ(d, drag);
    EXPECT_EQ((long)(t_atom_long)object_method(box, gensym("acceptsdrag"), drag, view), 1);
    EXPECT_EQ(object_attr_getchar(drag, gensym("forcemenu")), 0);
    // the box's own colour attribute ("color") is offered too
    EXPECT_EQ(actions(), (std::vector<std::string>{"Set bordercolor", "Set Color", "Set Background Color"}));
    // the first action sets the colour on that attribute
    jdrag_setchooser(nullptr);
    // actions() left this at 1, which would ask for a menu instead of running the first action.
    object_attr_setchar(drag, gensym("forcemenu"), 0);
    // Without this, accepting the drag again would start from a drag that still holds the earlier
    // actions.
    jdrag_clearactions(drag);
    object_method(box, gensym("acceptsdrag"), drag, view);
    object_method(box, gensym("dragenter"), drag, view, nullptr, 1, 1);
    EXPECT_EQ(box->box.draghilite, 1);
    // Undo has to restore this count too, so the attribute goes back to holding no value and not
    // merely to another colour.
    long was = box->bordercount;   // the attribute holds no value before the drop
    object_method(box, gensym("dragdrop"), drag, view, nullptr, 1, 1);
    // Index 2 is blue, the one colour channel set in the dragged 0, 0, 1, 1.
    EXPECT_EQ(box->bordercolor[2], 1.0);
    EXPECT_EQ(box->box.draghilite, 0);
    EXPECT_EQ(box->box.dropview, nullptr);
    // The colour change is one undoable step of the patcher's controller.
    t_object* ctl = jpatcher_get_controller(box->box.patcher);
    EXPECT_STREQ(jpatchercontroller_topundoname(ctl), "setattr");
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    EXPECT_EQ(box->bordercount, was);
    ASSERT_EQ(jpatchercontroller_redo(ctl), 0);
    EXPECT_EQ(box->bordercount, 4);
    EXPECT_EQ(box->bordercolor[2], 1.0);

    // without a label the menu of colour attributes is forced
    jdrag_color_tostring(gensym(""), 1, 0, 0, 1);
    EXPECT_EQ((long)(t_atom_long)object_method(box, gensym("acceptsdrag"), drag, view), 1);
    EXPECT_EQ(object_attr_getchar(drag, gensym("forcemenu")), 1);
    // Color, bgcolor and bordercolor; min and size have no rgba style and are not offered.
    EXPECT_EQ(jdrag_actioncount(drag), 3);

    // The menu speaks the person's language.
    keltr::g_current = true;
    // The pattern is translated before the name goes in, so "bordercolor" ends up in front of the
    // verb. The labels themselves have no pair here and stay as they are.
    translation_addpair("Set %s", "%s festlegen");
    jdrag_color_tostring(gensym("bordercolor"), 0, 0, 1, 1);
    jdrag_clearactions(drag);
    object_method(box, gensym("acceptsdrag"), drag, view);
    std::vector<std::string> translated = actions();
    // Called before the check so that the German pair can't carry over into other tests; the
    // labels were already copied.
    kelui_translation_reset_for_testing();
    EXPECT_EQ(translated, (std::vector<std::string>{"bordercolor festlegen", "Color festlegen", "Background Color festlegen"}));
}

TEST_F(BoxDrops, LockedAndOtherDragsAskTheObject) {
    drag_items("file", {"a.txt", "b.txt"});
    // unlocked, a role the box does not know: the object has no "acceptsdrag_unlocked"
    EXPECT_EQ((long)(t_atom_long)object_method(box, gensym("acceptsdrag"), drag, view), 0);
    jpatcher_set_locked(p, 1);
    // acceptsdrag in a locked patcher hands back what the object's own handler answers, which is
    // this value.
    box->locked_answer = 1;
    EXPECT_EQ((long)(t_atom_long)object_method(box, gensym("acceptsdrag"), drag, view), 1);
    jdrag_setchooser(nullptr);
    object_method(box, gensym("dragdrop"), drag, view, nullptr, 0, 0);
    // "drag_jbox_message" sends the box the selector with each item's text
    EXPECT_EQ(s_messages, (std::vector<std::string>{"settext a.txt", "settext b.txt"}));
    jpatcher_set_locked(p, 0);
}

TEST_F(BoxDrops, DropRole) {
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(box, gensym("droprole"), &ac, &av), KEL_ERR_NONE);
    // "box" comes first without being declared; the other two are the words of the class's
    // droprole_unlocked default, "text number".
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(atom_getsym(&av[0]), gensym("box"));
    EXPECT_EQ(atom_getsym(&av[1]), gensym("text"));
    EXPECT_EQ(atom_getsym(&av[2]), gensym("number"));
    sysmem_freeptr(av);
}

TEST_F(BoxDrops, LockedContextMenu) {
    kel_popupmenu_setanswer(answer);
    s_menu_answer = 3;   // "Freeze", the object's third item
    long count = (long)(t_atom_long)object_method(box, gensym("boxcontextmenu"), view);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(s_messages.size(), 1u);
    // The separator carries no id but uses up a position, so Freeze is 3 and not 2.
    EXPECT_EQ(s_messages[0], "menu:1 Reset|---|3 Freeze ticked shortcut");
    EXPECT_EQ(s_menucalls, (std::vector<long>{0, 3}));
    // dismissed: asked for items only
    s_menucalls.clear();
    s_menu_answer = 0;
    object_method(box, gensym("boxcontextmenu"), view);
    EXPECT_EQ(s_menucalls, (std::vector<long>{0}));
    // a box whose object offers no items shows no menu
    auto* b = (t_jbox*)newobject_fromboxtext(p, "@kelclass kelint_methodbox @patching_rect 10 10 40 20");
    s_messages.clear();
    EXPECT_EQ((long)(t_atom_long)object_method(b, gensym("boxcontextmenu"), view), 0);
    EXPECT_TRUE(s_messages.empty());
    object_free(b);
    kel_popupmenu_setanswer(nullptr);
}

// On screen: the menu opens at the box, a person clicks the object's item, and the object
// hears the item's id.
TEST_F(BoxDrops, LockedContextMenuOnScreen) {
    KEL_NEEDS_DISPLAY("BoxDrops.LockedContextMenuOnScreen");
    juce::DocumentWindow host("KelBoxMenuHost", juce::Colours::darkgrey, 0);
    host.setUsingNativeTitleBar(true);
    host.setContentOwned(new juce::Component, false);
    host.setBounds(0, 0, 500, 400);
    host.setVisible(true);
    xdisplay::pump(200);
    // Clicks inside the host window, clear of the box's menu, to bring the process to the
    // foreground before the menu opens.
    xdisplay::run({"xdotool", "mousemove", "50", "300", "click", "1"});
    xdisplay::pump_until([] { return juce::Process::isForegroundProcess(); });
    jpatcher_set_locked(p, 1);
    // boxcontextmenu returns only once the menu has closed, so the clicking must come from a timer
    // that runs while that call waits.
    struct Person : juce::Timer {
        int step = 0, ticks = 0;
        juce::Rectangle<int> menuBounds;
        void timerCallback() override {
            // After 50 ticks of 200 ms, about ten seconds, it clicks the host window outside the
            // menu to close it, so a failed run ends instead of hanging.
            if (++ticks > 50) {
                xdisplay::run({"xdotool", "mousemove", "50", "300", "click", "1"});
                return;
            }
            juce::Desktop& d = juce::Desktop::getInstance();
            juce::Component* menu = nullptr;
            // The menu is found as a visible desktop component that has children and is no
            // ResizableWindow, which rules out the host.
            for (int i = 0; i < d.getNumComponents(); ++i)
                if (juce::Component* c = d.getComponent(i))
                    if (c->isVisible() && !dynamic_cast<juce::ResizableWindow*>(c) && c->getNumChildComponents() > 0) menu = c;
            if (!menu) return;
            juce::Component* items = menu;
            // Walks down through wrappers holding a single child until it reaches the component
            // whose children are the items.
            while (items->getNumChildComponents() == 1 && items->getChildComponent(0)->getNumChildComponents() > 0)
                items = items->getChildComponent(0);
            if (items->getNumChildComponents() < 3) return;
            // Kept here because the menu no longer exists when the position is checked after the
            // call.
            menuBounds = menu->getScreenBounds();
            juce::Point<int> c = items->getChildComponent(2)->getScreenBounds().getCentre();
            std::vector<std::string> args = {"xdotool", "mousemove", std::to_string(c.x), std::to_string(c.y)};
            // The first tick that finds the items only moves the pointer onto Freeze; the
            // following ones move and click, so the item is hovered before it is pressed.
            if (step++ > 0) args.insert(args.end(), {"click", "1"});
            xdisplay::run(args);
        }
    } person;
    person.startTimer(200);
    long count = (long)(t_atom_long)object_method(box, gensym("boxcontextmenu"), view);
    person.stopTimer();
    EXPECT_EQ(count, 3);
    EXPECT_EQ(s_menucalls, (std::vector<long>{0, 3}));
    // the menu opened below the box's rectangle
    EXPECT_EQ(person.menuBounds.getX(), 100);
    // The box starts at y 100 and is 20 high, so its bottom edge is 120; one pixel of overlap is
    // allowed.
    EXPECT_GE(person.menuBounds.getY(), 119);
    jpatcher_set_locked(p, 0);
}

} // namespace
