// The "projectview" box: one header row per non-empty category of its model and one row
// per item under it. Everything shown and done goes to the model by message, so the box
// serves a project and the demonstration model alike.
#include "ui/view/kel_uievent.h"
#include "ui/widgets/projectview/kel_projectviewbox.h"

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "graphics/jgraphics.h"
#include "graphics/jgraphics_juce.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_prefs.h"
#include "ui/widgets/projectview/kel_pvfakedata.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "patcher/kel_jdrag.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/interface/kel_ui_hooks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Read by ProjectItem::getItemHeight, which rounds it to whole pixels. Header rows do not use it
// and stay 24 high.
double s_rowheight = 24;
t_class* s_class = nullptr;
std::vector<t_object*>* s_boxes = nullptr;   // every live box, for "size"

class ProjectViewComponent;
t_object* model_of(ProjectViewComponent* c);

struct t_projectview {
    // Must stay the first member: the kernel and the jbox calls take a pointer to this struct as a
    // pointer to its box.
    t_jbox box;
    // Freed by the box only while ownsmodel is set, which is the case for the demonstration model
    // made in projectview_new. A model given through the attribute is borrowed.
    t_object* model;
    // Filled together with name by describeDrag just before the drag's text is made, so both
    // describe the row dragged last.
    t_symbol* dragrole;
    t_symbol* name;
    t_object* patcherview;
    // Points into views and owns nothing. The selection messages act on this component alone, even
    // when the box is shown in several views.
    ProjectViewComponent* component;
    // Owns one component per patcher view, with the view as key. The unique_ptr keeps a
    // component's address the same when the vector grows, which the component field and the
    // patcher view rely on.
    std::vector<std::pair<t_object*, std::unique_ptr<ProjectViewComponent>>>* views;
    char ownsmodel;
};

t_symbol* sym(const char* s) { return gensym(s); }
// Sends a message to the model with up to five arguments. A null or no longer valid model gives
// null, which callers read as a count of 0, "no" or "nothing written"; out variables must
// therefore be set before the call.
void* ask(t_object* m, const char* msg, void* a = nullptr, void* b = nullptr, void* c = nullptr, void* d = nullptr, void* e = nullptr) {
    return m && object_valid(m) ? object_method(m, sym(msg), a, b, c, d, e) : nullptr;
}
// Carries a number through the pointer arguments of ask; the model has to read it back as an
// integer.
void* idx(long i) { return (void*)(intptr_t)i; }
juce::Colour colour(const char* name) {
    juce::Colour c = juce::Colours::black;
    jcolor_getjucecolor(sym(name), &c);
    return c;
}
// The system face of the style. Where this system lacks it, the default sans in its nearest
// installed style (an italic may be called "Oblique"), so that bold and italic still show.
juce::Font face(long bold, long italic, float height) {
    // Listed once per run because the search is slow, so a font installed while the program runs
    // is not noticed here.
    static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
    t_symbol* s = preferences_getsystemfontname_style(bold, italic);
    juce::String name = kelgfx::aliasFontName(s && s->s_name[0] ? juce::String::fromUTF8(s->s_name) : juce::String("Arial"));
    const int flags = (bold ? juce::Font::bold : 0) | (italic ? juce::Font::italic : 0);
    if (installed.contains(name)) return juce::Font(name, height, flags);
    juce::Font plain(juce::Font::getDefaultSansSerifFontName(), height, juce::Font::plain);
    // The default sans name is only a placeholder in JUCE. The typeface it resolves to gives the
    // real family name, which the style search needs.
    const juce::String family = plain.getTypefacePtr() ? plain.getTypefacePtr()->getName() : juce::String();
    const juce::StringArray styles = juce::Font::findAllTypefaceStyles(family);
    const juce::StringArray wanted = bold && italic ? juce::StringArray{"Bold Italic", "Bold Oblique"}
                                     : bold         ? juce::StringArray{"Bold"}
                                     : italic       ? juce::StringArray{"Italic", "Oblique"}
                                                    : juce::StringArray{"Regular", "Book"};
    // The first installed style in order of preference wins, ignoring case. For bold italic, a
    // family that has only "Bold Oblique" gets that one; if none matches, the style flags are left
    // to JUCE.
    for (const auto& w : wanted)
        if (styles.contains(w, true)) return juce::Font(family, w, height);
    return juce::Font(juce::Font::getDefaultSansSerifFontName(), height, flags);
}

class ProjectViewTreeView;

// Serves both as the header row of a category and as the hidden root of the tree. The root has a
// null category and root_ set, so it sends no header messages, and drops on it carry index -1.
class ProjectCategoryHeaderItem : public juce::TreeViewItem {
public:
    ProjectCategoryHeaderItem(ProjectViewComponent* owner, t_object* model, void* cat, bool root)
        : owner_(owner), model_(model), cat_(cat), root_(root) {
        setLinesDrawnForSubItems(false);
    }
    bool mightContainSubItems() override { return true; }
    void itemOpennessChanged(bool) override {}
    // In JUCE a negative width makes the row fill the tree's whole width.
    int getItemWidth() const override { return -1; }
    int getItemHeight() const override { return 24; }
    void paintItem(juce::Graphics& g, int w, int h) override;
    // Left empty because paintItem draws the open and close triangle itself.
    void paintOpenCloseButton(juce::Graphics&, const juce::Rectangle<float>&, juce::Colour, bool) override {}
    void itemClicked(const juce::MouseEvent& e) override;
    void itemSelectionChanged(bool on) override {
        // The root has no category and stays silent. Losing the selection is not reported for
        // headers, unlike for item rows.
        if (on && cat_) ask(model_of(owner_), "headeritemselected", cat_);
    }
    juce::var getDragSourceDescription() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int insertIndex) override;
    bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& d) override;
    void itemDropped(const juce::DragAndDropTarget::SourceDetails& d, int insertIndex) override;
    void fillBackground(juce::Graphics& g, int w, int h) {
        g.fillAll(colour("inspector_header_background"));
        g.setColour(colour("inspector_headerline"));
        g.fillRect(0, 0, w, 1);
    }
    void* category() const { return cat_; }
    bool isRoot() const { return root_; }

private:
    ProjectViewComponent* owner_;
    t_object* model_;
    void* cat_;
    bool root_;
};

// One item row. It knows its item only by the category reference and the index in the model, and
// asks for name, kind and flags at each use. When the model renumbers its items the row points at
// another one, so the tree must be made again.
class ProjectItem : public juce::TreeViewItem {
public:
    ProjectItem(ProjectViewComponent* owner, t_object* model, void* cat, long index)
        : owner_(owner), model_(model), cat_(cat), index_(index) {}
    bool mightContainSubItems() override { return false; }
    int getItemWidth() const override { return -1; }
    int getItemHeight() const override { return (int)std::lround(s_rowheight); }
    void paintItem(juce::Graphics& g, int w, int h) override;
    void itemClicked(const juce::MouseEvent& e) override;
    void itemDoubleClicked(const juce::MouseEvent&) override { ask(model_of(owner_), "categoryitemdoubleclicked", cat_, idx(index_)); }
    void itemSelectionChanged(bool on) override {
        // Deselecting is reported as the same message with a null category and index 0, so the
        // model must test the category before it uses the index.
        if (on) ask(model_of(owner_), "categoryitemselected", cat_, idx(index_));
        else ask(model_of(owner_), "categoryitemselected", nullptr, idx(0));
    }
    juce::String getTooltip() override {
        // Stays null when the model is gone or writes nothing, which then gives an empty tooltip.
        const char* text = nullptr;
        ask(model_of(owner_), "getitempathname", cat_, idx(index_), &text);
        return text ? juce::String::fromUTF8(text) : juce::String();
    }
    juce::var getDragSourceDescription() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int insertIndex) override;
    bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& d) override;
    void itemDropped(const juce::DragAndDropTarget::SourceDetails& d, int insertIndex) override;
    juce::String getItemName() const {
        const char* name = nullptr;
        ask(model_of(owner_), "getitemincategory", cat_, idx(index_), &name, nullptr, nullptr);
        return name ? juce::String::fromUTF8(name) : juce::String();
    }
    void* category() const { return cat_; }
    long index() const { return index_; }
    // Remembered by the model before the rows are made again.
    void cacheSelection() { ask(model_of(owner_), "regenerate_cacheselection", cat_, idx(index_)); }
    // The Delete key: deselected first, then the model told.
    void deleteSelf();

private:
    ProjectViewComponent* owner_;
    t_object* model_;
    void* cat_;
    long index_;
};

// Orders item rows by name without regard to case. The casts hold because regenerateTree adds
// nothing but ProjectItem rows under a header.
struct ProjectItemComparator {
    bool ascending;
    int compareElements(juce::TreeViewItem* a, juce::TreeViewItem* b) const {
        int r = static_cast<ProjectItem*>(a)->getItemName().compareIgnoreCase(static_cast<ProjectItem*>(b)->getItemName());
        // Negating the result reverses the order: "a" against "b" is negative when ascending and
        // positive when descending.
        return ascending ? r : -r;
    }
};

class ProjectViewTreeView : public juce::TreeView {
public:
    explicit ProjectViewTreeView(t_object* view) : view_(view) {}
    void mouseDown(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        // A plain click acts only on the "+" an empty project shows: it offers what adds a file.
        bool empty = !getRootItem() || getRootItem()->getNumSubItems() == 0;
        if (!(e.mods.isPopupMenu() || e.mods.isCtrlDown() || empty)) return;
        // A row's click is the row's own (its menu), not the empty area's.
        if (getItemAt(e.getEventRelativeTo(this).y)) return;
        t_jmenu* m = jmenu_lookup(sym("addprojectitem"));
        if (!m || !view_) return;
        auto p = e.getScreenPosition();
        // Once the click is over: what the menu runs (a file dialog) then meets no press in progress.
        juce::Component::SafePointer<ProjectViewTreeView> self(this);
        // The tree can be deleted before this runs. The safe pointer is then null and no menu
        // opens.
        juce::MessageManager::callAsync([self, m, p] {
            if (self && self->view_) object_method(self->view_, sym("popupmenu"), m, idx(p.x), idx(p.y));
        });
    }

private:
    t_object* view_;
};

// The drag container base is what lets rows be dragged: JUCE looks for one among the tree's
// parents when a row drag starts.
class ProjectViewComponent : public juce::Component, public juce::DragAndDropContainer {
public:
    ProjectViewComponent(t_projectview* box, t_object* view, t_object* model) : box_(box), view_(view), model_(model) {
        // The root has to exist before showTreeView hands it to the tree, and the tree before
        // regenerateTree lays out rows. The root is opened by hand because it is hidden and offers
        // the user nothing to open it with.
        root_ = std::make_unique<ProjectCategoryHeaderItem>(this, model, nullptr, true);
        showTreeView();
        root_->setOpen(true);
        regenerateTree();
    }
    ~ProjectViewComponent() override {
        // The tree does not own its root item, so it is detached before the two members are
        // destroyed.
        if (tree_) tree_->setRootItem(nullptr);
    }
    void paint(juce::Graphics& g) override {
        KEL_UI_EVENT(Paint);
        g.fillAll(colour("inspector_background"));
        // The "+" is drawn only while there are no category rows, and not when the component is
        // under 21 pixels high.
        if (root_->getNumSubItems() > 0 || getHeight() < 21) return;
        g.setColour(colour("toolbar_enabled_off"));
        g.setFont(face(1, 0, 96.0f));
        g.drawText("+", juce::Rectangle<int>(4, 0, getWidth() - 4, getHeight()), juce::Justification::centred, false);
    }
    bool keyPressed(const juce::KeyPress& k) override {
        KEL_UI_EVENT(Key);
        if (k.getKeyCode() != juce::KeyPress::deleteKey && k.getKeyCode() != juce::KeyPress::backspaceKey) return false;
        // With a header or nothing selected the cast gives null and nothing is deleted.
        if (auto* item = dynamic_cast<ProjectItem*>(selected())) item->deleteSelf();
        return false;
    }
    void focusGained(FocusChangeType) override { KEL_UI_EVENT(Focus); }
    void focusLost(FocusChangeType) override { KEL_UI_EVENT(Focus); }
    void resized() override {
        KEL_UI_EVENT(Async);
        if (tree_) tree_->setBounds(getLocalBounds());
    }
    void showTreeView() {
        if (!tree_) {
            tree_ = std::make_unique<ProjectViewTreeView>(view_);
            addAndMakeVisible(*tree_);
            // Without indentation the header and item rows start at the left edge; their own
            // painting leaves room for the triangle and the icon.
            tree_->setIndentSize(0);
            tree_->setDefaultOpenness(true);
            tree_->setRootItem(root_.get());
            // With the root hidden, the categories appear as the top rows.
            tree_->setRootItemVisible(false);
            tree_->setMultiSelectEnabled(false);
            tree_->setColour(juce::TreeView::dragAndDropIndicatorColourId, juce::Colours::steelblue);
            // See-through: the component's "+" shows when there are no rows.
            tree_->setColour(juce::TreeView::backgroundColourId, juce::Colours::transparentBlack);
        }
        tree_->setVisible(true);
        resized();
    }
    // Builds all rows anew from the model: one header for each category that has items, with its
    // item rows below. This deletes every existing row, so pointers to rows are invalid
    // afterwards, and a row that calls it must not touch its own members again.
    void regenerateTree() {
        cached_ = false;
        if (auto* item = dynamic_cast<ProjectItem*>(selected())) {
            // Has to come before clearSubItems, which deletes the selected row. The model keeps
            // the selection meanwhile, since the index may mean another item once the rows are
            // rebuilt.
            item->cacheSelection();
            cached_ = true;
        }
        root_->clearSubItems();
        long n = (long)(intptr_t)ask(model(), "getnumcategories");
        for (long i = 0; i < n; ++i) {
            long sortmode = 0;
            // A model without the attribute keeps 0, which means its own order.
            if (t_object* m = model(); m && object_valid(m) && object_attr_get(m, sym("sortmode"))) sortmode = (long)object_attr_getlong(m, sym("sortmode"));
            void* cat = ask(model(), "getcategoryreference", idx(i));
            long count = (long)(intptr_t)ask(model(), "getnumitemsforcategory", cat);
            // Also skips a category when the model does not answer, because ask then gives 0.
            if (count <= 0) continue;
            auto* header = new ProjectCategoryHeaderItem(this, model_, cat, false);
            // The parent takes ownership of the row added to it, so the plain new needs no delete
            // here.
            root_->addSubItem(header);
            if (sortmode == 0) {
                for (long k = 0; k < count; ++k) header->addSubItem(new ProjectItem(this, model_, cat, k));
            } else {
                // Mode 1 sorts ascending, any other nonzero mode descending.
                ProjectItemComparator cmp{sortmode == 1};
                // Sorting moves the row but not its index: if the model holds "b" at 0 and "a" at
                // 1, the ascending first row is "a" and still carries index 1.
                for (long k = 0; k < count; ++k) header->addSubItemSorted(cmp, new ProjectItem(this, model_, cat, k));
            }
        }
        // Asked only now, because a selection can be set again only on rows that exist.
        if (cached_) ask(model(), "regenerate_restoreselection");
        cached_ = false;
        root_->treeHasChanged();
        tree_->resized();   // rows placed now, not at the next message
        repaint();
    }
    juce::TreeViewItem* selected() const { return tree_ && tree_->getNumSelectedItems() ? tree_->getSelectedItem(0) : nullptr; }
    // An item row writes both values and a header only the category. With nothing selected neither
    // is touched, so callers must set them beforehand.
    void getSelection(void** cat, long* index) const {
        if (auto* item = dynamic_cast<ProjectItem*>(selected())) {
            if (cat) *cat = item->category();
            if (index) *index = item->index();
        } else if (auto* h = dynamic_cast<ProjectCategoryHeaderItem*>(selected())) {
            if (cat) *cat = h->category();
        }
    }
    void deselectSelection() {
        // JUCE then calls the row's itemSelectionChanged, so for an item row the model also hears
        // of the deselection.
        if (auto* s = selected()) s->setSelected(false, true);
    }
    // Finds the row by category reference and model index. A pair with no row leaves the selection
    // as it is.
    void restoreSelection(void* cat, long index) {
        for (int i = 0; i < root_->getNumSubItems(); ++i) {
            auto* h = static_cast<ProjectCategoryHeaderItem*>(root_->getSubItem(i));
            if (h->category() != cat) continue;
            for (int k = 0; k < h->getNumSubItems(); ++k)
                if (static_cast<ProjectItem*>(h->getSubItem(k))->index() == index) {
                    h->getSubItem(k)->setSelected(true, true);
                    return;
                }
            return;
        }
    }
    // A pop-up list of the model at the click's screen position; the chosen entry or -1.
    long popup(long count, t_symbol** list, const juce::MouseEvent& e) {
        if (count <= 0 || !list || !view_) return -1;
        auto p = e.getScreenPosition();
        return jmenu_proxy_popup(count, list, view_, p.x, p.y);
    }
    // Makes the text that stands for a dragged row. JUCE starts no drag for an empty description,
    // so each early return means that the row can't be dragged.
    juce::var describeDrag(void* cat, long index) {
        t_symbol* name = nullptr;
        t_symbol* kind = nullptr;
        if (!box_ || !ask(model(), "getdragdescription", cat, idx(index), &name, &kind)) return {};
        // Both fields must be set before jdrag_tostring, as the drag names the box as its source
        // and the box answers for the row.
        box_->dragrole = kind ? kind : sym("");
        box_->name = name ? name : sym("");
        t_jdrag* d = jdrag_new();
        if (!d) return {};
        jdrag_addsource(d, (t_object*)box_, nullptr);   // its "getname" and "dragrole" describe the row
        const char* text = jdrag_tostring(d);
        return text ? juce::var(juce::String::fromUTF8(text)) : juce::var();
    }
    // The box's model as it is now: a model given after the view was made is the one asked.
    t_object* model() const { return box_ ? box_->model : model_; }
    juce::TreeView* tree() const { return tree_.get(); }
    ProjectCategoryHeaderItem* root() const { return root_.get(); }
    bool cached_ = false;

private:
    t_projectview* box_;
    t_object* view_;
    t_object* model_;
    std::unique_ptr<ProjectCategoryHeaderItem> root_;
    std::unique_ptr<ProjectViewTreeView> tree_;
};

// Defined only here because it needs the whole ProjectViewComponent, while the row classes above
// already call it.
t_object* model_of(ProjectViewComponent* c) { return c ? c->model() : nullptr; }

// The dropped files' path names as symbols, for the model.
t_atom* makeFilenameList(const juce::StringArray& files, long* count) {
    *count = files.size();
    // The extra atom keeps the size above zero for an empty list. The caller frees the array.
    auto* av = (t_atom*)sysmem_newptrclear((long)sizeof(t_atom) * (files.size() + 1));
    for (int i = 0; i < files.size(); ++i) {
        char name[MAX_PATH_CHARS];
        // Turns the system's path into an absolute one in the program's own style, the form the
        // model receives.
        path_nameconform(files[i].toRawUTF8(), name, PATH_STYLE_MAX, PATH_TYPE_ABSOLUTE);
        atom_setsym(av + i, gensym(name));
    }
    return av;
}
// "candropfiles" or "dropfiles" with the files; whether the model answered nonzero.
bool ask_files(t_object* model, const char* msg, void* cat, long index, const juce::StringArray& files) {
    long n = 0;
    t_atom* av = makeFilenameList(files, &n);
    // The atoms live only until the call returns, so a model that needs the names later has to
    // copy them.
    bool r = ask(model, msg, cat, idx(index), idx(n), av) != nullptr;
    sysmem_freeptr(av);
    return r;
}
bool can_drop(t_object* model, void* cat, long index, const juce::StringArray& files) {
    return ask_files(model, "candropfiles", cat, index, files);
}
bool drop(t_object* model, void* cat, long index, const juce::StringArray& files) { return ask_files(model, "dropfiles", cat, index, files); }
// Gives null for a drag without a text description, which the callers take as "not for us".
t_jdrag* drag_of(const juce::DragAndDropTarget::SourceDetails& d) {
    juce::String s = d.description.toString();
    return s.isEmpty() ? nullptr : jdrag_fromstring(s.toRawUTF8());
}

// ---- the header rows ----
void ProjectCategoryHeaderItem::paintItem(juce::Graphics& g, int w, int h) {
    fillBackground(g, w, h);
    float c = (float)h / 2.0f;
    juce::Path t;
    // Points down when open and to the right when closed. In a row 24 high the centre is 12, so
    // the open triangle reaches from 8 to 16.
    if (isOpen()) t.addTriangle(9.0f, c - 4.0f, 13.5f, c + 4.0f, 18.0f, c - 4.0f);
    else t.addTriangle(10.0f, c - 4.5f, 17.0f, c, 10.0f, c + 4.5f);
    g.setColour(juce::Colours::white);
    g.fillPath(t);
    if (!cat_) return;
    t_symbol* title = nullptr;
    ask(model_of(owner_), "getcategoryheadername", cat_, &title);
    if (!title) return;
    g.setColour(colour("kelwindow_posttext"));
    g.setFont(face(1, 0, 15.0f));
    g.drawText(juce::String::fromUTF8(title->s_name), 29, 0, w - 29, h - 1, juce::Justification::centredLeft, true);
}
void ProjectCategoryHeaderItem::itemClicked(const juce::MouseEvent& e) {
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown()) {
        if (!cat_) return;
        long count = 0;
        t_symbol** list = nullptr;
        ask(model_of(owner_), "getheadercontextualmenu", cat_, &count, &list);
        long chosen = owner_->popup(count, list, e);
        // The array was allocated by the model and is freed here whether or not an entry was
        // chosen.
        if (list) sysmem_freeptr(list);
        // A negative result means that nothing was chosen or the list was empty, and the model is
        // told nothing.
        if (chosen >= 0) ask(model_of(owner_), "headercontextualmenuresult", cat_, idx(chosen));
        return;
    }
    // The left 24 pixels, which hold the triangle, open or close the category. The model hears of
    // the click in either case.
    if (e.x <= 24) setOpen(!isOpen());
    if (cat_) ask(model_of(owner_), "headeritemclicked", cat_);
}
juce::var ProjectCategoryHeaderItem::getDragSourceDescription() { return cat_ ? owner_->describeDrag(cat_, 0) : juce::var(); }
bool ProjectCategoryHeaderItem::isInterestedInFileDrag(const juce::StringArray& files) {
    // The root passes -1 with its null category for a drop that belongs to no category; a header
    // passes index 0.
    return can_drop(model_of(owner_), cat_, root_ ? -1 : 0, files);
}
void ProjectCategoryHeaderItem::filesDropped(const juce::StringArray& files, int) {
    KEL_UI_EVENT_FOR(Mouse, getOwnerView());
    // Nothing may follow regenerateTree here, because it deletes this header row.
    if (drop(model_of(owner_), cat_, root_ ? -1 : 0, files)) owner_->regenerateTree();
}
bool ProjectCategoryHeaderItem::isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& d) {
    t_jdrag* drag = drag_of(d);
    return drag && ask(model_of(owner_), "item_acceptsdrag", cat_, idx(0), drag);
}
void ProjectCategoryHeaderItem::itemDropped(const juce::DragAndDropTarget::SourceDetails& d, int insertIndex) {
    KEL_UI_EVENT_FOR(Mouse, getOwnerView());
    t_jdrag* drag = drag_of(d);
    // For a category JUCE's insertion position among the child rows is passed on; for the root it
    // is replaced by -1.
    if (drag && ask(model_of(owner_), "item_dragdrop", cat_, idx(root_ ? -1 : insertIndex), drag)) owner_->regenerateTree();
}

// ---- the item rows ----
void ProjectItem::paintItem(juce::Graphics& g, int w, int h) {
    const char* name = nullptr;
    const char* kind = nullptr;
    // How the bits are used: 1 bold, 2 suppresses "(implicit)" and the fading, 4 upright instead
    // of italic, 8 error colour, 16 warning colour, which wins over 8, and 32 a red frame. So 7 is
    // a bold, upright name without suffix, and 0 a faded italic one marked implicit.
    long flags = 0;
    ask(model_of(owner_), "getitemincategory", cat_, idx(index_), &name, &kind, &flags);
    if (!name) return;
    if (isSelected()) {
        juce::Colour c = colour("inspector_selectedrow");
        // Focus on a child of the tree counts as well. Without focus the selected row keeps its
        // colour at half strength.
        bool focused = getOwnerView() && getOwnerView()->hasKeyboardFocus(true);
        g.fillAll(focused ? c : c.withMultipliedAlpha(0.5f));
    } else {
        // The stripe follows the row's place under its header, not the model index, so it still
        // alternates when sorted.
        g.fillAll(colour(getIndexInParent() % 2 ? "refbar_stripe2" : "inspector_background"));
    }
    if (flags & 32) {
        g.setColour(juce::Colours::darkred);
        g.drawRect(0, 0, w, h, 2);
    }
    // The file kind's icon; an item of no known kind is a plain file.
    if (void* icon = filekind_nametoicon(gensym(kind && *kind ? kind : "file"))) {
        // The surface belongs to this method and is destroyed after drawing, even when it yields
        // no image.
        if (juce::Image* im = jgraphics_image_from_surface((t_jsurface*)icon)) g.drawImageAt(*im, 12, 4);
        jgraphics_surface_destroy((t_jsurface*)icon);
    }
    juce::Colour text = colour((flags & 16) ? "kelwindow_warningtext" : (flags & 8) ? "kelwindow_errortext" : "kelwindow_posttext");
    juce::String shown = juce::String::fromUTF8(name);
    if (!(flags & 2)) {
        shown += " (implicit)";
        text = text.withMultipliedAlpha(0.7f);
    }
    g.setColour(text);
    long bold = (flags & 1) ? 1 : 0, italic = (flags & 4) ? 0 : 1;
    g.setFont(face(bold, italic, 13.0f));
    g.drawText(shown, 32, 0, w - 32, h, juce::Justification::centredLeft, true);
}
void ProjectItem::itemClicked(const juce::MouseEvent& e) {
    if (getOwnerView()) getOwnerView()->repaint();
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown()) {
        long count = 0;
        t_symbol** list = nullptr;
        ask(model_of(owner_), "getcontextualmenu", cat_, idx(index_), &count, &list);
        long chosen = owner_->popup(count, list, e);
        if (list) sysmem_freeptr(list);
        if (chosen >= 0) ask(model_of(owner_), "contextualmenuresult", cat_, idx(index_), idx(chosen));
        return;
    }
    ask(model_of(owner_), "categoryitemclicked", cat_, idx(index_));
}
void ProjectItem::deleteSelf() {
    // Copied first because the messages that follow can make the tree be rebuilt, which deletes
    // this row. From the deselection on, only the local values are used.
    void* cat = cat_;
    long index = index_;
    ProjectViewComponent* owner = owner_;
    owner->deselectSelection();
    ask(model_of(owner), "deleteitem", cat, idx(index));
}
juce::var ProjectItem::getDragSourceDescription() { return owner_->describeDrag(cat_, index_); }
bool ProjectItem::isInterestedInFileDrag(const juce::StringArray& files) { return can_drop(model_of(owner_), cat_, index_, files); }
void ProjectItem::filesDropped(const juce::StringArray& files, int) {
    KEL_UI_EVENT_FOR(Mouse, getOwnerView());
    // The rebuild deletes this row too, so it comes last.
    if (drop(model_of(owner_), cat_, index_, files)) owner_->regenerateTree();
}
bool ProjectItem::isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& d) {
    t_jdrag* drag = drag_of(d);
    return drag && ask(model_of(owner_), "item_acceptsdrag", cat_, idx(index_), drag);
}
void ProjectItem::itemDropped(const juce::DragAndDropTarget::SourceDetails& d, int) {
    KEL_UI_EVENT_FOR(Mouse, getOwnerView());
    t_jdrag* drag = drag_of(d);
    if (!drag) return;
    bool cached = false;
    if (auto* item = dynamic_cast<ProjectItem*>(owner_->selected())) {
        item->cacheSelection();
        owner_->deselectSelection();
        cached = true;
    }
    if (ask(model_of(owner_), "item_dragdrop", cat_, idx(index_), drag)) owner_->regenerateTree();
    if (cached) ask(model_of(owner_), "regenerate_restoreselection");
}

// ---- the box ----
ProjectViewComponent* comp(t_projectview* x) { return x ? x->component : nullptr; }

void* pv_newpatcherview(t_projectview* x, t_object* view) {
    auto c = std::make_unique<ProjectViewComponent>(x, view, x->model);
    c->setVisible(true);
    // A view that asks a second time gets a new component; the older entry is erased first, so
    // each view has at most one.
    for (auto it = x->views->begin(); it != x->views->end(); ++it)
        if (it->first == view) {
            x->views->erase(it);
            break;
        }
    x->views->emplace_back(view, std::move(c));
    // The newest component becomes the current one. This also replaces a pointer to the component
    // that may just have been erased.
    x->component = x->views->back().second.get();
    static t_symbol* const setcontained = gensym("setcontainedcomponent");
    // The view gets a plain pointer and the box keeps ownership, so the component lives until its
    // entry in views is erased.
    if (view && zgetfn(view, setcontained)) object_method(view, setcontained, x, (juce::Component*)x->component);
    return (void*)1;
}
void* pv_freepatcherview(t_projectview* x, t_object* view) {
    for (auto it = x->views->begin(); it != x->views->end(); ++it)
        if (it->first == view) {
            // Cleared before the erase destroys the component, so that it never points at a
            // deleted one.
            if (it->second.get() == x->component) x->component = nullptr;
            x->views->erase(it);
            break;
        }
    // If the current component went, the latest of the remaining ones takes over and the selection
    // messages keep working.
    if (!x->component && !x->views->empty()) x->component = x->views->back().second.get();
    return nullptr;
}
void* pv_vis(t_projectview* x, t_object* view) {
    // Only one view is watched at a time: the former one is let go before the new one is attached.
    // Being attached is what brings its "free" notice to pv_notify.
    if (x->patcherview) object_detach_byptr(x, x->patcherview);
    x->patcherview = view;
    if (view) object_attach_byptr_register(x, view, sym("nobox"));
    return nullptr;
}
void* pv_invis(t_projectview* x, t_object* view) {
    // Hiding a view other than the watched one changes nothing.
    if (view && view == x->patcherview) {
        object_detach_byptr(x, view);
        x->patcherview = nullptr;
    }
    return nullptr;
}
void* pv_notify(t_projectview* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    // The freed view must be forgotten here, or pv_vis and pv_free would later detach from an
    // object that is gone. Every notice still goes on to jbox_notify.
    if (msg == sym("free") && sender && sender == x->patcherview) x->patcherview = nullptr;
    return jbox_notify(&x->box, s, msg, sender, data);
}
void pv_size(t_projectview* x, double h) {
    s_rowheight = h;
    if (x->views)
        for (auto& v : *x->views)
            if (v.second->tree()) {
                // The tree reads row heights only when it lays out its rows, so it has to be told
                // that they changed. The rows themselves and the selection stay.
                v.second->root()->treeHasChanged();
                v.second->tree()->resized();
            }
    jbox_redraw(&x->box);
}
void pv_refresh(t_projectview* x) {
    if (x->views)
        for (auto& v : *x->views) v.second->regenerateTree();
    jbox_redraw(&x->box);
}
void* pv_getname(t_projectview* x, t_symbol** out) {
    if (out) *out = x->name;
    return nullptr;
}
void* pv_setname(t_projectview* x, t_symbol* s) {
    x->name = s ? s : sym("");
    return nullptr;
}
void* pv_getselection(t_projectview* x, void** cat, long* index) {
    // Preset so that a null category tells the caller that nothing is selected, or that no
    // component exists yet.
    if (cat) *cat = nullptr;
    if (auto* c = comp(x)) c->getSelection(cat, index);
    return nullptr;
}
void* pv_restoreselection(t_projectview* x, void* cat, long index) {
    // A header selection is not restored here unless the caller supplies an index, and then it
    // selects the item row.
    if (!cat || index < 0) return nullptr;
    if (auto* c = comp(x)) c->restoreSelection(cat, index);
    return nullptr;
}
void* pv_deselect(t_projectview* x) {
    if (auto* c = comp(x)) c->deselectSelection();
    return nullptr;
}
t_kel_err model_set(t_projectview* x, t_attr*, long ac, t_atom* av) {
    // Anything but an object is refused before the present model is touched.
    if (ac < 1 || !av || atom_gettype(av) != A_OBJ) return (t_kel_err)-1;
    if (x->ownsmodel && x->model) object_free(x->model);
    x->ownsmodel = 0;
    // Stored before pv_refresh, because the rebuilt rows ask the box for its model. The giver must
    // keep the object alive while the box uses it.
    x->model = (t_object*)atom_getobj(av);
    pv_refresh(x);
    return KEL_ERR_NONE;
}

void* projectview_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (t_projectview*)object_alloc(s_class);
    if (!x) return nullptr;
    // Made before the attributes are processed and before any view can ask for a component, since
    // pv_newpatcherview uses it without a test.
    x->views = new std::vector<std::pair<t_object*, std::unique_ptr<ProjectViewComponent>>>();
    if (jbox_new(&x->box, 0x43, ac, av) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    attr_dictionary_process(x, d);
    // Both describe the drag in progress: nothing survives creation.
    x->name = sym("");
    x->dragrole = sym("");
    // The demonstration model steps in only when the creation dictionary set none, so the
    // attributes have to be processed first.
    if (!x->model) {
        x->model = pv_fakedata_new((t_object*)x);
        x->ownsmodel = 1;
    }
    s_boxes->push_back((t_object*)x);
    jbox_ready(&x->box);
    return x;
}
void pv_free(t_projectview* x) {
    if (s_boxes) std::erase(*s_boxes, (t_object*)x);
    if (x->patcherview) object_detach_byptr(x, x->patcherview);
    jbox_free(&x->box);
    x->component = nullptr;
    // The components go before an owned model is freed, because their rows reach it through the
    // box.
    delete x->views;
    x->views = nullptr;
    if (x->ownsmodel && x->model) object_free(x->model);
}

void* app_newproj(t_object*, t_symbol*, long, t_atom*) {
    // The hook is optional; without it the message does nothing.
    if (ui_hooks()->projects.newproject) ui_hooks()->projects.newproject();
    return nullptr;
}

// Casts a handler of any signature to the kernel's method type. The compiler then checks nothing,
// so the argument types given at registration must fit the handler.
#define SM(fn) ((method)(void (*)(void))(fn))

} // namespace

KEL_API juce::Component* projectview_component(t_object* box) {
    // The class name is tested before the cast, so a box of another kind gives null instead of
    // being read as a t_projectview.
    return box && object_classname(box) == gensym("projectview") ? ((t_projectview*)box)->component : nullptr;
}

extern "C" {

KEL_API double projectview_rowheight(void) { return s_rowheight; }

KEL_API void projectview_initclass(void) {
    // A second call returns here, so the class and the box list are made only once.
    if (s_class) return;
    jdrag_initclass();
    pv_fakedata_initclass();
    s_boxes = new std::vector<t_object*>();
    t_class* c = class_new("projectview", SM(projectview_new), SM(pv_free), (long)sizeof(t_projectview), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    // Asks for creation with a dictionary, which projectview_new requires: without one it returns
    // null.
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    class_addmethod(c, SM(pv_notify), "notify", A_CANT, 0);
    class_addmethod(c, SM(pv_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod(c, SM(pv_freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod(c, SM(pv_vis), "patcherview_vis", A_CANT, 0);
    class_addmethod(c, SM(pv_invis), "patcherview_invis", A_CANT, 0);
    class_addmethod(c, SM(pv_size), "size", A_FLOAT, 0);
    class_addmethod(c, SM(pv_refresh), "refresh", 0);
    class_addmethod(c, SM(pv_getname), "getname", A_CANT, 0);
    class_addmethod(c, SM(pv_setname), "setname", A_CANT, 0);
    class_addmethod(c, SM(pv_getselection), "getselection", A_CANT, 0);
    class_addmethod(c, SM(pv_restoreselection), "restoreselection", A_CANT, 0);
    class_addmethod(c, SM(pv_deselect), "deselect", A_CANT, 0);
    class_addattr(c, attr_offset_new("dragrole", sym("symbol"), 0, nullptr, nullptr, offsetof(t_projectview, dragrole)));
    // Setting goes through model_set, which frees an owned model and rebuilds the rows. Writing
    // the field directly would do neither.
    class_addattr(c, attr_offset_new("model", sym("object"), 0, nullptr, SM(model_set), offsetof(t_projectview, model)));
    class_attr_addattr_parse(c, "model", "invisible", sym("long"), 0, "1");
    class_attr_addattr_parse(c, "patching_rect", "default", sym("rect"), 0, "0. 0. 200. 200.");
    class_register(sym("box"), c);
    s_class = c;
    // Tried again here in case the application's class did not exist at an earlier call.
    projectview_installapp();
}

// File > New Project opens its window with the project view.
KEL_API void projectview_installapp(void) {
    static bool done = false;
    if (done) return;
    if (t_class* kel = class_findbyname(gensym("nobox"), gensym("kel"))) {
        class_addmethod(kel, SM(app_newproj), "newproj", A_GIMME, 0);
        // Set only once the class was found, so an early call that finds none can be repeated, and
        // a later one does not add the method twice.
        done = true;
    }
}

} // extern "C"
