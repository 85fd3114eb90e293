// The data tree's toolkit side: the tree view and its items.
#include "ui/widgets/dataview/kel_datatree_juce.h"

#include "graphics/jgraphics_juce.h"
#include "ui/view/kel_uievent.h"

// Carries events from a toolkit tree view to the callbacks of the data tree, and gives the model
// side a table of functions to create, link and delete the components. An item component finds its
// view through getOwnerView, takes the callback from it and passes the tree and its item object
// along. Component and object can each go first, so the item pointer is cleared on whichever path
// runs and is tested before use. Root components are deleted here, and the toolkit deletes their
// subitems with them.
DataTreeItemComponent::DataTreeItemComponent(t_jdatatreeitem* i) : item(i), name(i->name), data(i->data) {
    setDrawsInLeftMargin(false);
}

// The toolkit deletes the item: its object goes too.
DataTreeItemComponent::~DataTreeItemComponent() {
    // Null when the object went first and ui_item_forget was called. Otherwise the pointer is
    // cleared before free_cb, so nothing can reach the item through this component while it is
    // being freed.
    if (t_jdatatreeitem* i = item) {
        item = nullptr;
        object_method((t_object*)i, gensym("free_cb"));
    }
}

// Null while the component is not yet in a tree view, or after its root was taken out of one.
t_jdatatree* DataTreeItemComponent::tree() const {
    auto* view = dynamic_cast<DataTreeComponent*>(getOwnerView());
    return view ? view->tree : nullptr;
}

bool DataTreeItemComponent::mightContainSubItems() {
    auto* view = dynamic_cast<DataTreeComponent*>(getOwnerView());
    if (view && view->hassubitems && item) {
        // Starts at 0, so a callback that writes nothing means no subitems.
        unsigned char has = 0;
        view->hassubitems(view->tree, item, &has);
        return has != 0;
    }
    // Without a callback, the subitems already added decide.
    return getNumSubItems() > 0;
}

void DataTreeItemComponent::itemOpennessChanged(bool open) {
    auto* view = dynamic_cast<DataTreeComponent*>(getOwnerView());
    if (view && view->openclose && item) view->openclose(view->tree, item, open ? 1 : 0);
}

void DataTreeItemComponent::paintItem(juce::Graphics& g, int width, int) {
    KEL_UI_EVENT(Paint);
    auto* view = dynamic_cast<DataTreeComponent*>(getOwnerView());
    if (!view || view->paint || !item) return;
    // Defaults for callbacks that are missing or leave an item alone: opaque black, plain style
    // and left alignment.
    t_jrgba colour{0, 0, 0, 1};
    if (view->gettextcolor) view->gettextcolor(view->tree, item, &colour);
    DATATREEITEM_STYLE style = 0;
    DATATREEITEM_ALIGN align = 1;
    if (view->gettextstyle) view->gettextstyle(view->tree, item, &style, &align);
    char* text = nullptr;
    long length = 0;
    if (view->gettext) view->gettext(view->tree, item, &text, &length);
    // Odd rows get a pale band; a selected row is tinted over it, so both can show.
    if (getRowNumberInTree() & 1) {
        g.setColour(juce::Colours::honeydew.withAlpha(0.5f));
        g.fillRect(0, 0, width, 20);
    }
    if (isSelected()) {
        g.setColour(juce::Colours::powderblue.withAlpha(0.5f));
        g.fillRect(0, 0, width, 20);
    }
    g.setFont(juce::Font(juce::Font::getDefaultSansSerifFontName(), 14.0f, (int)style));
    g.setColour(juce_color_from_jrgba(&colour));
    const juce::String shown = text ? juce::String::fromUTF8(text) : juce::String::fromUTF8(name->s_name);
    // The callback's alignment gives the horizontal part and the vertical centring is added: 4 for
    // centred becomes 4 | 32 = 36. The last argument shortens text that is too wide with an
    // ellipsis.
    g.drawText(shown, 0, 0, width, 20, juce::Justification((int)align | juce::Justification::verticallyCentred), true);
    // Text handed over by gettext becomes this method's to free, so the callback has to allocate
    // it with the sysmem functions.
    if (text) sysmem_freeptr(text);
}

void DataTreeItemComponent::itemClicked(const juce::MouseEvent& e) {
    auto* view = dynamic_cast<DataTreeComponent*>(getOwnerView());
    if (view && view->click && item) view->click(view->tree, item, e.x, e.y);
}

void DataTreeItemComponent::itemDoubleClicked(const juce::MouseEvent& e) {
    auto* view = dynamic_cast<DataTreeComponent*>(getOwnerView());
    if (view && view->dblclick && item) view->dblclick(view->tree, item, e.x, e.y);
}

void DataTreeItemComponent::itemSelectionChanged(bool selected) {
    auto* view = dynamic_cast<DataTreeComponent*>(getOwnerView());
    if (view && view->select && item) view->select(view->tree, item, selected ? 1 : 0);
}

DataTreeComponent::DataTreeComponent(t_jdatatree* t) : tree(t) {}

// The root item (and with it every item) goes before the tree view.
DataTreeComponent::~DataTreeComponent() {
    if (juce::TreeViewItem* root = getRootItem()) {
        // The tree view does not own its root, and it must let go of it before the deletion, or it
        // would still point at a deleted item.
        setRootItem(nullptr);
        delete root;
    }
}

namespace {

void* ui_item_new(t_jdatatreeitem* item) { return new DataTreeItemComponent(item); }
void ui_item_add(void* parent, void* child) {
    // The parent takes ownership of the child and deletes it along with itself.
    static_cast<DataTreeItemComponent*>(parent)->addSubItem(static_cast<DataTreeItemComponent*>(child));
}
void ui_item_forget(void* item) { static_cast<DataTreeItemComponent*>(item)->item = nullptr; }
long ui_item_count(void* item) { return static_cast<DataTreeItemComponent*>(item)->getNumSubItems(); }
void* ui_view_new(t_jdatatree* tree) {
    auto* v = new DataTreeComponent(tree);
    v->setDefaultOpenness(false);
    // Cast to Component before it becomes a void pointer, because as_view converts back through
    // the same type; another base could have a different address.
    return static_cast<juce::Component*>(v);
}
DataTreeComponent* as_view(void* v) { return dynamic_cast<DataTreeComponent*>(static_cast<juce::Component*>(v)); }
void ui_view_free(void* v) { delete as_view(v); }
// A root the view shows is the view's to delete; a root taken away is deleted here only
// when its item object is already gone.
void ui_view_setroot(void* v, void* item) {
    DataTreeComponent* view = as_view(v);
    if (!view) return;
    juce::TreeViewItem* old = view->getRootItem();
    auto* next = static_cast<DataTreeItemComponent*>(item);
    // Setting the same root again must stop here, or the deletion below would destroy the item on
    // show.
    if (old == next) return;
    view->setRootItem(next);
    // Deletes the subitems too; a component that still has its item frees it through free_cb. A
    // null pointer, as at the first root, is fine to delete.
    delete old;
}
void ui_view_showroot(void* v, long show) {
    if (DataTreeComponent* view = as_view(v)) view->setRootItemVisible(show != 0);
}
// Copies the callbacks that are set and leaves the view's own for the rest. Later changes to the
// tree do not reach an open view until this runs again.
void ui_view_setcallbacks(void* v, t_jdatatree* t) {
    DataTreeComponent* view = as_view(v);
    if (!view || !t) return;
    if (t->openclose) view->openclose = t->openclose;
    if (t->click) view->click = t->click;
    if (t->dblclick) view->dblclick = t->dblclick;
    if (t->select) view->select = t->select;
    if (t->gettext) view->gettext = t->gettext;
    if (t->gettextstyle) view->gettextstyle = t->gettextstyle;
    if (t->gettextcolor) view->gettextcolor = t->gettextcolor;
    if (t->paint) view->paint = t->paint;
    if (t->hassubitems) view->hassubitems = t->hassubitems;
}

// Filled by position, so the order has to follow the fields of t_jdatatree_ui.
const t_jdatatree_ui s_ui = {ui_item_new, ui_item_add, ui_item_forget, ui_item_count, ui_view_new,
                             ui_view_free, ui_view_setroot, ui_view_showroot, ui_view_setcallbacks};

} // namespace

namespace kel::dataview {
// Has to run before the first item or view is made: an item built earlier stays without a
// component.
void installDataTreeComponent() { jdatatree_setui(&s_ui); }
} // namespace kel::dataview
