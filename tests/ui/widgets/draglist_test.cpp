// The list inside a box ("draglist") with a recording owner: rows ruled at the row
// height, one row per item, a drag of the application dropped on a row or between rows
// reaching the owner with the on-item flag and the place, and a yes rebuilding the list.
#if defined(JUCE_STANDALONE_APPLICATION)
#include "tests/app/xdisplay.h"
#include "patcher/kel_jdrag.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_nativemenu.h"
#include "ui/widgets/lists/kel_draglist.h"
#include "ui/widgets/fields/kel_smallwidgets.h"
#include "ui/widgets/lists/kel_photogrid_juce.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keltest {
void toolkit();
}
namespace kel::lists {
PlaylistComponent* draglist_list(t_object* draglist);
kel::widgets::PhotoGridComponent* draglist_grid(t_object* draglist);
}

namespace {

#define M(fn) ((method)(void (*)(void))(fn))

struct Owner {
    t_object ob;
};
t_class* s_owner = nullptr;
long s_items = 0;
long s_drop_answer = 0;
std::vector<std::string> s_heard;

void* owner_new() { return object_alloc(s_owner); }
long owner_getnumitems(Owner*) {
    s_heard.push_back("getnumitems");
    return s_items;
}
long owner_acceptsdrag(Owner*, long, long, t_object* drag) { return drag ? 1 : 0; }
long owner_dragdrop(Owner*, long onitem, long place, t_object* drag) {
    s_heard.push_back("item_dragdrop " + std::to_string(onitem) + " " + std::to_string(place) + (drag ? " drag" : ""));
    return s_drop_answer;
}

// Item events: the name, the item and the point in the row.
long owner_itemevent(const char* name, long item, t_pt* pt) {
    s_heard.push_back(std::string(name) + " " + std::to_string(item) + " " + std::to_string((int)pt->x) + "," +
                      std::to_string((int)pt->y));
    return 1;
}
long owner_down(Owner*, long item, t_pt* pt, double*, long*) { return owner_itemevent("itemmousedown", item, pt); }
long owner_up(Owner*, long item, t_pt* pt, double*, long*) { return owner_itemevent("itemmouseup", item, pt); }
long owner_clicked(Owner*, long item, t_pt* pt, double*, long*) { return owner_itemevent("itemclicked", item, pt); }
long owner_wantsclick(Owner*, long, t_pt*, double*, long*) { return 1; }

// The row's menu: the texts the owner hands over (a new list each time, the caller's to free).
std::vector<std::string> s_menu;
long owner_getmenu(Owner*, long item, long* count, t_symbol*** list) {
    s_heard.push_back("getcontextualmenu " + std::to_string(item));
    *count = (long)s_menu.size();
    *list = s_menu.empty() ? nullptr : (t_symbol**)sysmem_newptr(long(s_menu.size() * sizeof(t_symbol*)));
    for (size_t k = 0; k < s_menu.size(); ++k) (*list)[k] = gensym(s_menu[k].c_str());
    return 0;
}
void* owner_menuresult(Owner*, long item, long entry) {
    s_heard.push_back("contextualmenuresult " + std::to_string(item) + " " + std::to_string(entry));
    return nullptr;
}

// The person at the pop-up: picks the entry with this text, or none; where it was shown.
std::string s_pick;
int s_popups = 0;
long s_popup_x = 0, s_popup_y = 0;
long pick_popup(t_jm* m, void*, long x, long y, long wantcmdid) {
    ++s_popups;
    s_popup_x = x;
    s_popup_y = y;
    for (long p = 1; p <= jm_itemcount(m); ++p) {
        t_jm* it = jm_item(m, p);
        if (!it->separator && s_pick == it->text->s_name) return it->enabled && wantcmdid ? it->cmdid : 0;
    }
    return 0;
}

// A view as far as the pop-up needs one: it gives its window through the pointer.
struct FakeView {
    t_object ob;
    t_object* wind;
};
t_class* s_fakeview = nullptr;
void* fakeview_getwind(FakeView* v, t_object** out) {
    if (out) *out = v->wind;
    return nullptr;
}

struct DragList : ::testing::Test {
    void SetUp() override {
        keltest::toolkit();
        jdrag_initclass();
        draglist_initclass();
        if (!s_owner) {
            s_owner = class_new("kltest_listowner", M(owner_new), nullptr, sizeof(Owner), nullptr, 0);
            class_addmethod(s_owner, M(owner_getnumitems), "getnumitems", A_CANT, 0);
            class_addmethod(s_owner, M(owner_acceptsdrag), "item_acceptsdrag", A_CANT, 0);
            class_addmethod(s_owner, M(owner_dragdrop), "item_dragdrop", A_CANT, 0);
            class_addmethod(s_owner, M(owner_down), "itemmousedown", A_CANT, 0);
            class_addmethod(s_owner, M(owner_up), "itemmouseup", A_CANT, 0);
            class_addmethod(s_owner, M(owner_clicked), "itemclicked", A_CANT, 0);
            class_addmethod(s_owner, M(owner_wantsclick), "wantsmouseclick", A_CANT, 0);
            class_addmethod(s_owner, M(owner_getmenu), "getcontextualmenu", A_CANT, 0);
            class_addmethod(s_owner, M(owner_menuresult), "contextualmenuresult", A_CANT, 0);
            class_register(gensym("nobox"), s_owner);
        }
        s_heard.clear();
        s_drop_answer = 0;
        owner = (t_object*)object_new(gensym("nobox"), gensym("kltest_listowner"));
        t_atom a[2];
        atom_setobj(a, owner);
        atom_setlong(a + 1, 0);
        draglist = (t_object*)object_new_typed(gensym("nobox"), gensym("draglist"), 2, a);
        ASSERT_NE(draglist, nullptr);
    }
    void TearDown() override {
        if (draglist) object_free(draglist);
        if (owner) object_free(owner);
    }
    kel::lists::PlaylistComponent* show(long items, int w = 200, int h = 130, t_object* view = nullptr) {
        s_items = items;
        object_method(draglist, gensym("newpatcherview"), view);
        kel::lists::PlaylistComponent* l = kel::lists::draglist_list(draglist);
        if (l) l->setBounds(0, 0, w, h);
        xdisplay::pump(50);   // the tree lays out its rows
        return l;
    }
    // The row component under point (x, y) of the list, and a mouse event at that point of it.
    juce::Component* rowAt(kel::lists::PlaylistComponent* l, int x, int y) {
        return l->treeView->getComponentAt(l->treeView->getLocalPoint(l, juce::Point<int>(x, y)));
    }
    juce::MouseEvent eventOn(kel::lists::PlaylistComponent* l, juce::Component* row, int x, int y, juce::ModifierKeys m) {
        juce::Point<float> p = row->getLocalPoint(l, juce::Point<int>(x, y)).toFloat();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, m, 0, 0, 0, 0, 0, row, row,
                                juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
    }
    // A drag of the application's drag record let go at (x, y) of the list.
    void dropAt(kel::lists::PlaylistComponent* l, int x, int y) {
        t_jdrag* d = jdrag_new();
        ASSERT_NE(d, nullptr);
        juce::Component source;
        juce::DragAndDropTarget::SourceDetails details(juce::String::fromUTF8(jdrag_tostring(d)), &source,
                                                       l->treeView->getLocalPoint(l, juce::Point<int>(x, y)));
        ASSERT_TRUE(l->treeView->isInterestedInDragSource(details));
        l->treeView->itemDragEnter(details);
        l->treeView->itemDragMove(details);
        l->treeView->itemDropped(details);
    }
    void size(double h) {
        t_atom a;
        atom_setfloat(&a, h);
        typedmess(draglist, gensym("size"), 1, &a);
    }
    t_object* owner = nullptr;
    t_object* draglist = nullptr;
};

} // namespace

// With no items the list is empty and ruled every 30 pixels; rows follow a new height.
TEST_F(DragList, RowsAreRuledAtTheRowHeight) {
    kel::lists::PlaylistComponent* l = show(0);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->treeView, nullptr);
    EXPECT_EQ(l->treeView->getNumRowsInTree(), 0);
    l->backgroundColour = juce::Colours::white;
    l->lineColour = juce::Colours::black;
    juce::Image pic = l->createComponentSnapshot(l->getLocalBounds(), true, 1.0f);
    for (int y : {0, 30, 60, 90, 120}) EXPECT_EQ(pic.getPixelAt(100, y), juce::Colours::black) << y;
    for (int y : {1, 15, 29, 31, 89, 91}) EXPECT_EQ(pic.getPixelAt(100, y), juce::Colours::white) << y;
    // "size" with the height it has changes nothing; another one reaches the rows.
    s_heard.clear();
    size(30);
    EXPECT_EQ(l->rowHeight, 30);
    size(40);
    EXPECT_EQ(l->rowHeight, 40);
    pic = l->createComponentSnapshot(l->getLocalBounds(), true, 1.0f);
    EXPECT_EQ(pic.getPixelAt(100, 40), juce::Colours::black);
    EXPECT_EQ(pic.getPixelAt(100, 30), juce::Colours::white);
    // A list made without a grid ignores "showview".
    object_method(draglist, gensym("showview"), (void*)1);
    EXPECT_TRUE(l->isVisible());
}

// A list made with a grid shows the list and the grid in one holder: "showview" switches
// them, and "refresh" gives the grid the owner's items again.
TEST_F(DragList, WithAGridShowviewSwitchesListAndGrid) {
    object_free(draglist);
    t_atom a[2];
    atom_setobj(a, owner);
    atom_setlong(a + 1, 1);
    draglist = (t_object*)object_new_typed(gensym("nobox"), gensym("draglist"), 2, a);
    ASSERT_NE(draglist, nullptr);
    kel::lists::PlaylistComponent* l = show(3);
    ASSERT_NE(l, nullptr);
    kel::widgets::PhotoGridComponent* grid = kel::lists::draglist_grid(draglist);
    ASSERT_NE(grid, nullptr);
    auto* h = dynamic_cast<kel::widgets::DoubleHolderComponent*>(l->getParentComponent());
    ASSERT_NE(h, nullptr) << "the view is given the holder of list and grid";
    EXPECT_EQ(grid->getParentComponent(), h);
    h->setSize(200, 100);
    EXPECT_EQ(grid->content().getNumPhotos(), 3);
    EXPECT_TRUE(l->isVisible());
    EXPECT_FALSE(grid->isVisible());
    object_method(draglist, gensym("showview"), (void*)1);
    EXPECT_TRUE(grid->isVisible());
    EXPECT_FALSE(l->isVisible());
    EXPECT_EQ(grid->getBounds(), h->getLocalBounds());
    s_items = 5;
    object_method(draglist, gensym("refresh"));
    EXPECT_EQ(grid->content().getNumPhotos(), 5);
    object_method(draglist, gensym("showview"), (void*)0);
    EXPECT_TRUE(l->isVisible());
    EXPECT_FALSE(grid->isVisible());
}

// A drop on a row gives its number with the on-item flag; between rows the place with flag 0;
// a yes from the owner rebuilds the list, a no leaves it.
TEST_F(DragList, ADroppedRowReachesTheOwnerWithItsPlace) {
    kel::lists::PlaylistComponent* l = show(3);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->treeView->getNumRowsInTree(), 3);
    s_heard.clear();
    dropAt(l, 100, 45);   // the middle of the second row
    EXPECT_EQ(s_heard, std::vector<std::string>{"item_dragdrop 1 1 drag"});
    s_heard.clear();
    s_drop_answer = 1;
    s_items = 4;
    dropAt(l, 100, 59);   // the lower edge of the second row: before the third
    xdisplay::pump_until([&] { return l->treeView->getNumRowsInTree() == 4; }, 2000);
    ASSERT_FALSE(s_heard.empty());
    EXPECT_EQ(s_heard[0], "item_dragdrop 0 2 drag");
    EXPECT_EQ(l->treeView->getNumRowsInTree(), 4);
}

// A click on a row reaches the owner as its press, its release and its click, in the row's own coordinates.
TEST_F(DragList, AClickOnARowReachesTheOwner) {
    kel::lists::PlaylistComponent* l = show(3);
    ASSERT_NE(l, nullptr);
    juce::Component* row = rowAt(l, 40, 75);
    ASSERT_NE(row, nullptr);
    auto ev = [&](juce::ModifierKeys m) { return eventOn(l, row, 40, 75, m); };
    s_heard.clear();
    row->mouseDown(ev(juce::ModifierKeys::leftButtonModifier));
    row->mouseUp(ev({}));
    EXPECT_EQ(s_heard, (std::vector<std::string>{"itemmousedown 2 40,15", "itemmouseup 2 40,15", "itemclicked 2 40,15"}));
}

// A right click on a row asks the owner for its menu and pops it up; the chosen entry goes back
// with the row; a dismissed or disabled choice, an empty menu or a list without a view sends nothing.
TEST_F(DragList, ARightClickPopsUpTheOwnersMenuAndSendsTheChoice) {
    jmenu_init();
    t_jm_toolkit_hooks hooks{};
    hooks.popup = pick_popup;
    jm_settoolkithooks(&hooks);
    if (!s_fakeview) {
        s_fakeview = class_new("kltest_listview", nullptr, nullptr, sizeof(FakeView), nullptr, 0);
        class_addmethod(s_fakeview, M(fakeview_getwind), "getwind", A_CANT, 0);
        class_register(gensym("nobox"), s_fakeview);
    }
    auto* wind = (FakeView*)object_alloc(s_fakeview);   // any object stands for the window
    auto* view = (FakeView*)object_alloc(s_fakeview);
    view->wind = &wind->ob;
    struct Case {
        std::vector<std::string> menu;
        std::string pick;
        bool withView;
        int popups;
        std::vector<std::string> heard;
    } cases[] = {
        {{"Open", "-", "(Locked", "Rename"}, "Rename", true, 1, {"getcontextualmenu 1", "contextualmenuresult 1 3"}},
        {{"Open", "-", "(Locked", "Rename"}, "Open", true, 1, {"getcontextualmenu 1", "contextualmenuresult 1 0"}},
        {{"Open", "-", "(Locked", "Rename"}, "Locked", true, 1, {"getcontextualmenu 1"}},   // disabled
        {{"Open", "Rename"}, "", true, 1, {"getcontextualmenu 1"}},                          // dismissed
        {{}, "Open", true, 0, {"getcontextualmenu 1"}},                                      // no menu
        {{"Open", "Rename"}, "Open", false, 0, {"getcontextualmenu 1"}},                     // no view
    };
    for (const Case& c : cases) {
        if (draglist) object_free(draglist);
        t_atom a[2];
        atom_setobj(a, owner);
        atom_setlong(a + 1, 0);
        draglist = (t_object*)object_new_typed(gensym("nobox"), gensym("draglist"), 2, a);
        kel::lists::PlaylistComponent* l = show(3, 200, 130, c.withView ? &view->ob : nullptr);
        ASSERT_NE(l, nullptr);
        juce::Component* row = rowAt(l, 40, 45);
        ASSERT_NE(row, nullptr);
        auto ev = [&](juce::ModifierKeys m) { return eventOn(l, row, 40, 45, m); };
        s_menu = c.menu;
        s_pick = c.pick;
        s_popups = 0;
        row->mouseDown(ev(juce::ModifierKeys::rightButtonModifier));
        s_heard.clear();
        row->mouseUp(ev(juce::ModifierKeys::rightButtonModifier));
        std::vector<std::string> menuHeard;
        for (const std::string& h : s_heard)
            if (h.rfind("itemmouse", 0) != 0) menuHeard.push_back(h);
        EXPECT_EQ(menuHeard, c.heard) << c.pick;
        EXPECT_EQ(s_popups, c.popups) << c.pick;
    }
    EXPECT_EQ(jmenu_lookup(gensym("proxypop")), nullptr);
    jm_settoolkithooks(nullptr);
    object_free(view);
    object_free(wind);
}
#endif
