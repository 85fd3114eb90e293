// The "draglist" object and its list: one toolkit tree view per view of the owner's
// box, one row per item of the owner, ruled across; painting, hints, clicks, drags and
// drops of the rows are the owner's, asked by message.
#include "ui/widgets/lists/kel_draglist.h"
#include "ui/view/kel_uievent.h"

#include "graphics/jgraphics_juce.h"
#include "kernel/kel_attr.h"
#include "patcher/kel_boxclass.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "patcher/kel_jdrag.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/fields/kel_smallwidgets.h"
#include "ui/widgets/lists/kel_photogrid_juce.h"

#include <cmath>
#include <vector>

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Looks up the owner's method by name and casts it to F. Nothing checks the cast, so F must match
// the signature the owner's class registered. A null owner or a missing method gives null, which
// callers take as "the owner does not do this".
template <class F> F owner_fn(t_object* owner, const char* sel) {
    method m = owner ? zgetfn(owner, sym(sel)) : nullptr;
    return reinterpret_cast<F>(m);
}

using ItemEventFn = long (*)(t_object*, long, t_pt*, double*, long*);

// One object serves the owner's box in several views: lists, holders and grids gain entries as
// views come, while view, root and list follow the newest view.
struct t_draglist {
    // Must stay first: the struct is passed around as a t_object* and cast back.
    t_object ob;
    // Answers for the rows by message. It is never freed here.
    t_object* owner;
    t_object* view;
    // Set once in draglist_new, so either every view has a holder and a grid or none has.
    char withGrid;
    kel::lists::PlaylistRootItem* root;
    kel::lists::PlaylistComponent* list;
    // Kept here as well as in each list, so that a view made later starts with the current height.
    double rowHeight;
    std::vector<std::unique_ptr<kel::lists::PlaylistComponent>>* lists;   // one per view, owned
    // With a grid: one holder per view, which owns that view's list and grid.
    std::vector<std::unique_ptr<kel::widgets::DoubleHolderComponent>>* holders;
    // Pointers for reaching the grids; the holders own them.
    std::vector<kel::widgets::PhotoGridComponent*>* grids;
};

t_class* s_draglist_class = nullptr;

// Gives the fallback when the object is null, lacks the attribute or cannot read it as a colour.
juce::Colour colour_attr(t_object* o, const char* name, juce::Colour fallback) {
    if (!o || !object_attr_get(o, sym(name))) return fallback;
    t_jrgba c{};
    if (object_attr_getjrgba(o, sym(name), &c) != 0) return fallback;
    return juce_color_from_jrgba(&c);
}

// The atoms live in out, so the returned pointer holds as long as the caller keeps that vector and
// does not resize it.
t_atom* file_atoms(const juce::StringArray& files, std::vector<t_atom>& out) {
    out.resize((size_t)files.size());
    for (int i = 0; i < files.size(); i++) atom_setsym(&out[(size_t)i], gensym(files[i].toRawUTF8()));
    return out.data();
}

// The row's own component: it hears the events the tree view keeps to itself and
// passes them to its item; the owner's answers decide whether a press is a click or a drag.
class ItemComponent : public juce::Component {
public:
    // Keeps a reference to the item, so the item must outlive this component.
    explicit ItemComponent(kel::lists::PlaylistItem& item) : item(item) {}
    void mouseDown(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        item.itemMouseDown(e);
        // Reset with every press, since mouseUp reads it to tell whether the press became a drag.
        dragStarted = false;
        // Selection happens on the press, ahead of the click that mouseUp reports. The second
        // argument clears any other selected row.
        if (item.wantsMouseClick(e)) item.setSelected(true, true);
    }
    void mouseDrag(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        item.itemDrag(e);
        // Movement under 5 pixels is still a click, and one press starts at most one drag. The
        // owner's "getdragdescription" is therefore not asked for the small movements of an
        // ordinary click.
        if (dragStarted || e.getDistanceFromDragStart() < 5 || !item.wantsMouseDrag(e)) return;
        juce::var description = item.getDragSourceDescription();
        // No description means the row cannot be dragged. dragStarted stays false, so the next
        // movement asks again.
        if (description.isVoid() || description.toString().isEmpty()) return;
        if (auto* c = juce::DragAndDropContainer::findParentDragContainerFor(this)) {
            dragStarted = true;
            c->startDragging(description, this);
        }
    }
    void mouseUp(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        item.itemMouseUp(e);
        // A press that became a drag must not also count as a click. The click comes last because
        // its menu or the owner's answer may rebuild the rows.
        if (!dragStarted && e.mouseWasClicked() && item.wantsMouseClick(e)) item.itemClicked(e);
    }
    void mouseDoubleClick(const juce::MouseEvent& e) override { KEL_UI_EVENT(Mouse); item.itemDoubleClicked(e); }
    void mouseEnter(const juce::MouseEvent& e) override { KEL_UI_EVENT(Mouse); item.itemMouseEnter(e); }
    void mouseMove(const juce::MouseEvent& e) override { KEL_UI_EVENT(Mouse); item.itemMouseMove(e); }
    void mouseExit(const juce::MouseEvent& e) override { KEL_UI_EVENT(Mouse); item.itemMouseExit(e); }
    void paint(juce::Graphics& g) override { KEL_UI_EVENT(Paint); item.paintItem(g, getWidth(), getHeight()); }
    kel::lists::PlaylistItem& item;
    bool dragStarted = false;
};

} // namespace

namespace kel::lists {

// Halves round away from zero: a height of 22.5 gives 23 pixels. PlaylistComponent::paint rounds
// the same way, which keeps the ruled lines on the row edges.
int PlaylistItem::getItemHeight() const { return (int)std::lround(list ? list->rowHeight : 30.0); }

void PlaylistItem::paintItem(juce::Graphics& g, int w, int h) {
    // A negative index means the item is no row of the owner, so there is nothing to paint.
    if (index < 0) return;
    // Remembered for itemEvent, which tells the owner how wide the row was when last painted.
    width = w;
    using PaintFn = void (*)(t_object*, t_object*, long, long, double, double);
    auto fn = owner_fn<PaintFn>(owner, "paintitem");
    juce::AffineTransform none;
    t_jgraphics* jg = jgraphics_create_internal(&g, &none, w, h);
    if (!jg) return;
    // The view points at this context while the owner paints, and is reset before the context is
    // destroyed; otherwise it would keep a dangling pointer.
    if (view) patcherview_set_jgraphics(view, jg);
    if (fn) {
        jgraphics_save(jg);
        jgraphics_rectangle(jg, 0, 0, w, h);
        // The clip keeps the owner's drawing inside its row, and the save and restore around it
        // undo the clip and any state the owner leaves behind.
        jgraphics_clip(jg, 0, 0, w, h);
        fn(owner, view, index, getIndexInParent(), w, h);
        jgraphics_restore(jg);
    }
    if (view) patcherview_set_jgraphics(view, nullptr);
    jgraphics_destroy(jg);
}

// Common path of the row's mouse messages. The owner gets the position within the row, the row's
// width and the modifiers by pointer to locals, so it must not keep those pointers. Without a
// method or a row the answer is 0.
long PlaylistItem::itemEvent(const char* sel, const juce::MouseEvent& e) {
    auto fn = owner_fn<ItemEventFn>(owner, sel);
    if (!fn || index < 0) return 0;
    t_pt pt{(double)e.position.x, (double)e.position.y};
    double w = width;
    long mods = kel_modifiers_from_juce_modifier_keys(e.mods, 0);
    return fn(owner, index, &pt, &w, &mods);
}

void PlaylistItem::itemClicked(const juce::MouseEvent& e) {
    if (e.mods.isPopupMenu()) {
        showContextualMenu(e);
        return;
    }
    itemEvent("itemclicked", e);
}

// The owner's menu for the row, popped up where the click was; the list it hands over is
// the caller's to free. Only locals are used after the pop-up: a choice may rebuild the rows.
void PlaylistItem::showContextualMenu(const juce::MouseEvent& e) {
    using MenuFn = long (*)(t_object*, long, long*, t_symbol***);
    // The menu has two halves: "getcontextualmenu" gives the items, and "contextualmenuresult"
    // gets the row and the choice.
    auto fn = owner_fn<MenuFn>(owner, "getcontextualmenu");
    if (!fn || index < 0) return;
    // Copied before the pop-up, because this item may be gone when the menu closes.
    t_object* o = owner;
    t_object* v = view;
    const long row = index;
    long count = 0;
    t_symbol** items = nullptr;
    fn(o, row, &count, &items);
    // Stays -1 when there is no menu to show or no view to show it in, and then no result is sent.
    long chosen = -1;
    if (count > 0 && items && v) {
        // Goes from row to tree view to list, then adds the box's corner to reach the canvas. A
        // click 5 down in a row whose top is at 60 is at 65 in the list; with the box at y 100
        // that is canvas y 165, which is then turned into a screen position.
        juce::Point<int> at = getItemPosition(true).getPosition() + e.getPosition();
        if (list && getOwnerView()) at = list->getLocalPoint(getOwnerView(), at);
        // The list fills the box: the box's place in the canvas comes first.
        t_rect r{};
        // An owner that is no box has no rectangle; r stays zero and the list's own coordinates
        // are used.
        if (class_getflags(object_class(o)) & CLASS_FLAG_UIOBJECT) jbox_get_rect_for_view((t_jbox*)o, v, &r);
        long sx = 0, sy = 0;
        patcherview_canvas_to_screen(v, r.x + at.x, r.y + at.y, &sx, &sy);
        chosen = jmenu_proxy_popup(count, items, v, sx, sy);
    }
    // Freed whether or not a menu was shown, since the owner may hand over an array with a count
    // of 0.
    if (items) sysmem_freeptr(items);
    using ResultFn = void* (*)(t_object*, long, long);
    if (chosen != -1)
        if (auto res = owner_fn<ResultFn>(o, "contextualmenuresult")) res(o, row, chosen);
}

void PlaylistItem::itemDoubleClicked(const juce::MouseEvent& e) { itemEvent("itemdoubleclicked", e); }

void PlaylistItem::itemSelectionChanged(bool on) {
    using SelFn = void* (*)(t_object*, long);
    if (auto fn = owner_fn<SelFn>(owner, "itemselected")) fn(owner, on ? index : 0);
}

// The text stays null when the owner has no "getitemhint" or does not fill it, and the tooltip is
// then empty.
juce::String PlaylistItem::getTooltip() {
    t_symbol* text = nullptr;
    using HintFn = void* (*)(t_object*, long, t_symbol**);
    if (auto fn = owner_fn<HintFn>(owner, "getitemhint")) fn(owner, index, &text);
    return text ? juce::String::fromUTF8(text->s_name) : juce::String();
}

// Turns the row into text that a drop target can read back with jdrag_fromstring: the owner names
// the row and its role, a "filedrag" item carries both, and the drag holding that item is written
// out as a string. An empty result tells ItemComponent::mouseDrag not to start a drag.
juce::var PlaylistItem::getDragSourceDescription() {
    using DescFn = long (*)(t_object*, long, t_symbol**, t_symbol**);
    auto fn = owner_fn<DescFn>(owner, "getdragdescription");
    t_symbol *name = nullptr, *role = nullptr;
    // An owner's answer of 0 refuses the drag for this row.
    if (!fn || !fn(owner, index, &name, &role)) return {};
    t_jdrag* d = jdrag_new();
    t_object* item = d ? (t_object*)object_new(gensym("nobox"), gensym("filedrag")) : nullptr;
    if (!item) return {};
    if (role) object_attr_setsym(item, sym("dragrole"), role);
    if (name && zgetfn(item, sym("setname"))) object_method(item, sym("setname"), name);
    jdrag_additem(d, item, nullptr, 0);
    const char* text = jdrag_tostring(d);
    return text ? juce::var(juce::String::fromUTF8(text)) : juce::var();
}

// Asked while files hover, so the owner should only judge them here; the drop itself comes through
// filesDropped.
bool PlaylistItem::isInterestedInFileDrag(const juce::StringArray& files) {
    using CanFn = long (*)(t_object*, long, long, t_atom*);
    auto fn = owner_fn<CanFn>(owner, "candropfiles");
    std::vector<t_atom> av;
    return fn && fn(owner, index, (long)files.size(), file_atoms(files, av)) != 0;
}

void PlaylistItem::filesDropped(const juce::StringArray& files, int insertIndex) {
    KEL_UI_EVENT(Mouse);
    using DropFn = long (*)(t_object*, long, long, long, t_atom*);
    auto fn = owner_fn<DropFn>(owner, "dropfiles");
    std::vector<t_atom> av;
    // A drop on a row passes that row and 1; a drop between rows passes the insert position and 0.
    // Both may give the same number: on row 2 is (2, 1), before row 2 is (2, 0). Note that
    // "dropfiles" takes the place before this flag, while "item_dragdrop" takes the flag first.
    bool onItem = index >= 0;
    // A nonzero answer means the items changed. Rebuilding deletes the rows, this one included if
    // it is one, so nothing may use a member after it.
    if (fn && fn(owner, onItem ? index : insertIndex, onItem, (long)files.size(), file_atoms(files, av)) && list)
        list->regenerateContent();
}

// The owner is asked with zeros for place and flag, so its answer covers the drag as a whole and
// not the row under the mouse.
bool PlaylistItem::isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& details) {
    t_jdrag* d = jdrag_fromstring(details.description.toString().toRawUTF8());
    using AcceptFn = long (*)(t_object*, long, long, t_object*);
    auto fn = owner_fn<AcceptFn>(owner, "item_acceptsdrag");
    return d && fn && fn(owner, 0, 0, (t_object*)d) != 0;
}

// Answers 0 when the owner has no "item_dragdrop", which itemDropped takes as nothing changed.
long PlaylistItem::drop(long onItem, long place, t_object* drag) {
    using DropFn = long (*)(t_object*, long, long, t_object*);
    auto fn = owner_fn<DropFn>(owner, "item_dragdrop");
    return fn ? fn(owner, onItem, place, drag) : 0;
}

void PlaylistItem::itemDropped(const juce::DragAndDropTarget::SourceDetails& details, int insertIndex) {
    KEL_UI_EVENT(Mouse);
    t_jdrag* d = jdrag_fromstring(details.description.toString().toRawUTF8());
    if (!d) return;
    bool onItem = index >= 0;
    // The rebuild waits for the message loop because it deletes the rows, and this row's method is
    // still running inside the tree view's drop handling. The safe pointer becomes null if the
    // list is deleted first, and the call then does nothing.
    if (drop(onItem, onItem ? index : insertIndex, (t_object*)d) && list)
        juce::MessageManager::callAsync([safe = juce::Component::SafePointer<PlaylistComponent>(list)] {
            if (safe) safe->regenerateContent();
        });
}

// With a component of its own, the row gets its painting and mouse events through ItemComponent,
// not from the tree view directly.
std::unique_ptr<juce::Component> PlaylistItem::createItemComponent() { return std::make_unique<ItemComponent>(*this); }

// The root exists from the start and the tree view does not, so regenerateContent works before the
// list has been shown.
PlaylistComponent::PlaylistComponent(t_object* v, t_object* dl, t_object* o) : view(v), draglist(dl), owner(o) {
    root = std::make_unique<PlaylistRootItem>(this, owner, view);
    setWantsKeyboardFocus(false);
}

PlaylistComponent::~PlaylistComponent() {
    // JUCE's TreeView does not own its root item, so it has to let go of it before the root is
    // destroyed.
    if (treeView) treeView->setRootItem(nullptr);
}

// Runs once, when the list first becomes visible; later calls return at once. It asks the owner
// for its items, so the owner must be able to answer "getnumitems" by then.
void PlaylistComponent::makeTree() {
    if (treeView) return;
    treeView = std::make_unique<juce::TreeView>();
    treeView->setIndentSize(0);
    treeView->setDefaultOpenness(true);
    treeView->setRootItemVisible(false);
    treeView->setMultiSelectEnabled(false);
    treeView->setColour(juce::TreeView::backgroundColourId, juce::Colours::transparentBlack);
    treeView->setColour(juce::TreeView::dragAndDropIndicatorColourId, juce::Colours::orangered);
    treeView->setRootItem(root.get());
    addAndMakeVisible(treeView.get());
    // The root is hidden, and its rows show only while it is open.
    root->setOpen(true);
    regenerateContent();
    // A size set before the tree view existed reached nothing, so it is applied now.
    resized();
}

void PlaylistComponent::visibilityChanged() {
    if (isVisible()) makeTree();
}

void PlaylistComponent::resized() {
    KEL_UI_EVENT(Async);
    if (treeView) treeView->setBounds(getLocalBounds());
}

// Rebuilds every row from the owner's count. clearSubItems deletes the old items, so pointers to
// rows do not survive this call. An owner without "getnumitems" gives an empty list.
void PlaylistComponent::regenerateContent() {
    root->clearSubItems();
    using CountFn = long (*)(t_object*);
    long n = 0;
    if (auto fn = owner_fn<CountFn>(owner, "getnumitems")) n = fn(owner);
    // The tree owns the items added here. The limit bounds the work if the owner answers with an
    // absurd count.
    for (long i = 0; i < n && i < 1000000; i++) root->addSubItem(new PlaylistItem(this, owner, view, i));
    root->treeHasChanged();
    repaint();
}

void PlaylistComponent::setRowHeight(double h) {
    rowHeight = h;
    // Makes the tree ask each row for its height again, which getItemHeight takes from rowHeight.
    root->treeHasChanged();
    repaint();
}

void PlaylistComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    // Read from the owner at every paint, so a changed attribute needs just a repaint. If it
    // cannot be read, the last colour stays.
    backgroundColour = colour_attr(owner, "bgcolor", backgroundColour);
    lineColour = colour_attr(owner, "elementcolor", lineColour);
    g.fillAll(backgroundColour);
    g.setColour(lineColour);
    int bottom = g.getClipBounds().getBottom();
    // At least 1, since a height that rounds to 0 would keep the loop below from ever ending.
    int step = std::max(1, (int)std::lround(rowHeight));
    // Lines run on past the last row to the bottom of the painted area: a height of 20.4 gives
    // lines at 0, 20, 40 and so on.
    for (int y = 0; y <= bottom; y += step) g.fillRect(0, y, getWidth(), 1);
}

} // namespace kel::lists

// ---- the "draglist" object ----

namespace {

using kel::lists::PlaylistComponent;

// The first argument must be the owner as an object, or no draglist is made. A nonzero second
// argument asks for a photo grid beside each list.
void* draglist_new(t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || !av || av[0].a_type != A_OBJ || !av[0].a_w.w_obj) return nullptr;
    auto* x = (t_draglist*)object_alloc(s_draglist_class);
    if (!x) return nullptr;
    x->owner = av[0].a_w.w_obj;
    x->view = nullptr;
    x->withGrid = ac > 1 && atom_getlong(av + 1) != 0;
    x->root = nullptr;
    x->list = nullptr;
    x->rowHeight = 30.0;
    // The vectors are held by pointer and made with new, so draglist_free has to delete them
    // itself.
    x->lists = new std::vector<std::unique_ptr<PlaylistComponent>>();
    x->holders = new std::vector<std::unique_ptr<kel::widgets::DoubleHolderComponent>>();
    x->grids = new std::vector<kel::widgets::PhotoGridComponent*>();
    return x;
}

void draglist_free(t_draglist* x) {
    // The holders own their lists: the list vector lets go of them first.
    if (!x->holders->empty())
        for (auto& l : *x->lists) l.release();
    // Destroys the lists and grids when there are holders. The list vector then holds nulls;
    // without holders it still owns its lists and deletes them further down.
    delete x->holders;
    x->holders = nullptr;
    delete x->grids;
    x->grids = nullptr;
    delete x->lists;
    x->lists = nullptr;
    x->list = nullptr;
}

// The cast to a box is valid just for UI objects, hence the test of the class flag.
void redraw_owner(t_draglist* x) {
    if (x->owner && (class_getflags(object_class(x->owner)) & CLASS_FLAG_UIOBJECT)) jbox_redraw((t_jbox*)x->owner);
}

// Builds the list for one view, adds a holder and a grid if asked for, and gives the outermost
// component to the owner's box in that view.
void* draglist_newpatcherview(t_draglist* x, t_object* view) {
    x->view = view;
    auto list = std::make_unique<PlaylistComponent>(view, (t_object*)x, x->owner);
    // Set before the list is shown, because showing it builds the tree and its rows at once.
    list->rowHeight = x->rowHeight;
    list->setVisible(true);
    x->list = list.get();
    x->root = list->root.get();
    // The vector takes ownership here; x->list stays valid because the component itself does not
    // move.
    x->lists->push_back(std::move(list));
    juce::Component* shown = x->list;
    if (x->withGrid) {
        // The owner is the grid's source as well: it answers for its items.
        auto* grid = new kel::widgets::PhotoGridComponent(x->owner, x->owner, view);
        x->grids->push_back(grid);
        x->holders->push_back(std::make_unique<kel::widgets::DoubleHolderComponent>(x->list, grid));
        x->list->setVisible(true);
        // The list shows first; "showview" swaps the two.
        grid->setVisible(false);
        shown = x->holders->back().get();
        shown->setVisible(true);
    }
    kel::boxclass::give_component(view, x->owner, shown);
    return nullptr;
}

void* draglist_freepatcherview(t_draglist*, t_object*) { return nullptr; }

void* draglist_size(t_draglist* x, double h) {
    // The negated test also refuses NaN, which h <= 0 would let through. An unchanged height costs
    // no relayout.
    if (h == x->rowHeight || !(h > 0)) return nullptr;
    x->rowHeight = h;
    for (auto& l : *x->lists) l->setRowHeight(h);
    redraw_owner(x);
    return nullptr;
}

// The owner calls this after its items change. Lists and grids are both rebuilt, the hidden ones
// too, so a later "showview" finds them up to date.
void* draglist_refresh(t_draglist* x) {
    for (auto& l : *x->lists) l->regenerateContent();
    for (auto* g : *x->grids) g->regenerateContent();
    redraw_owner(x);
    return nullptr;
}

// Holds for an owner without a readable "bgcolor", since the list's paint reads that attribute
// first.
void* draglist_bgcolor(t_draglist* x, t_jrgba* c) {
    if (!c) return nullptr;
    for (auto& l : *x->lists)
        l->backgroundColour = juce_color_from_jrgba(c);
    return nullptr;
}

// Applies to every view at once. Without a grid it does nothing, so the list cannot be hidden this
// way.
void* draglist_showview(t_draglist* x, long grid) {
    if (!x->withGrid) return nullptr;
    for (auto& l : *x->lists) l->setVisible(grid == 0);
    for (auto* g : *x->grids) g->setVisible(grid != 0);
    return nullptr;
}

} // namespace

// Goes through void (*)(void), the neutral function type, so that compilers accept the cast
// between unlike signatures. The caller must still use the real signature.
#define DM(fn) ((method)(void (*)(void))(fn))

// May be called more than once: the class pointer, set at the end, makes later calls return.
// draglist_new needs it, so this must run before any draglist is made.
KEL_API void draglist_initclass(void) {
    if (s_draglist_class) return;
    t_class* c = class_new("draglist", DM(draglist_new), DM(draglist_free), sizeof(t_draglist), nullptr, A_GIMME, 0);
    class_addmethod(c, DM(draglist_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod(c, DM(draglist_freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod(c, DM(draglist_size), "size", A_FLOAT, 0);
    class_addmethod(c, DM(draglist_refresh), "refresh", 0);
    class_addmethod(c, DM(draglist_bgcolor), "bgcolor", A_CANT, 0);
    class_addmethod(c, DM(draglist_showview), "showview", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_draglist_class = c;
}

namespace kel::lists {
// Gives the grid of the newest view, or null when there is none yet. The class is compared before
// the cast, so another kind of object gives null and is not misread.
kel::widgets::PhotoGridComponent* draglist_grid(t_object* draglist) {
    if (!draglist || !s_draglist_class || object_class(draglist) != s_draglist_class) return nullptr;
    auto* x = (t_draglist*)draglist;
    return x->grids && !x->grids->empty() ? x->grids->back() : nullptr;
}
// Gives the list of the newest view, with the same class test; null until a first view has been
// made.
PlaylistComponent* draglist_list(t_object* draglist) {
    return draglist && s_draglist_class && object_class(draglist) == s_draglist_class ? ((t_draglist*)draglist)->list
                                                                                        : nullptr;
}
} // namespace kel::lists
