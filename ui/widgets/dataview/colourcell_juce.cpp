// The colour cell's change brackets and its proxy: the pop-up's colour changes, well
// transactions and hiding reach the cell through one small kernel object.
#include "ui/widgets/dataview/kel_colourcell.h"

#include "data/dictionary.h"
#include "prefs/kel_style.h"
#include "ui/widgets/dataview/kel_dataviewcomponent.h"

namespace {

t_class* s_proxy_class = nullptr;

t_symbol* S(const char* s) { return gensym(s); }

// Returns null when allocation fails, so the cell tests proxy before using it. A hidden time of 0
// lies far in the past, so the first click is free to open the pop-up.
void* proxy_construct(ColourCellBase* cell) {
    auto* x = (t_colorcomponentproxy*)object_alloc(s_proxy_class);
    if (!x) return nullptr;
    x->cell = cell;
    x->hidden = 0;
    x->inTransaction = false;
    x->popupGone = false;
    return x;
}

// Receives notices from the well and the pop-up, to both of which the cell attaches this proxy.
// Messages are compared as interned symbols, by pointer, and unknown ones are ignored.
void proxy_notify(t_colorcomponentproxy* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    static t_symbol *const colorchange = S("colorchange"), *const popuphiding = S("popuphiding"),
                           *const begin = S("colorwell_begintransaction"), *const end = S("colorwell_endtransaction"),
                           *const freeing = S("free"), *const colorpopup = S("colorpopup");
    ColourCellBase* cell = x->cell;
    if (!cell) return;  // the cell is gone: nothing to tell
    if (msg == colorchange) {
        if (data) cell->handleGradientColorChange((const t_fillspec*)data, x->inTransaction);
    } else if (msg == popuphiding) {
        // Closes a change still open when the pop-up hides; without one it does nothing.
        cell->notifyEnd();
        cell->popupShown = false;
        cell->repaint();
        x->hidden = juce::Time::currentTimeMillis();
        cell->view.clickScreen.reset();
    } else if (msg == begin) {
        x->inTransaction = true;
        cell->notifyBegin();
    } else if (msg == end) {
        cell->notifyEnd();
        x->inTransaction = false;
    } else if (msg == freeing && sender && object_classname(sender) == colorpopup) {
        // hidePopup clears popup before freeing it, so this matters for a pop-up freed by other
        // code. The comparison keeps a late notice from an old pop-up from clearing a newer one.
        if (cell->popup == sender) cell->popup = nullptr;
        x->popupGone = true;
    }
}

void proxy_clickinscreen(t_colorcomponentproxy* x) {
    if (x->cell && !x->popupGone) x->cell->hidePopup();
}

} // namespace

KEL_API void colorcomponentproxy_initclass(void) {
    if (s_proxy_class) return;
    t_class* c = class_new("colorcomponentproxy", (method)proxy_construct, (method)colorcomponentproxy_free,
                           (long)sizeof(t_colorcomponentproxy), nullptr, A_CANT, 0);
    class_addmethod(c, (method)proxy_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)proxy_clickinscreen, "clickinscreen", A_CANT, 0);
    class_register(S("nobox"), c);
    s_proxy_class = c;
}

// Registers the class on first use, as proxy_construct allocates from it.
t_colorcomponentproxy* colorcomponentproxy_new(ColourCellBase* cell) {
    colorcomponentproxy_initclass();
    return (t_colorcomponentproxy*)proxy_construct(cell);
}

void colorcomponentproxy_free(t_colorcomponentproxy*) {}

ColourCellBase::ColourCellBase(DataViewComponent& v, long f, t_symbol* n)
    : DataTableComponent(v, f, n), proxy(colorcomponentproxy_new(this)) {}

// The proxy goes with its cell, so a pop-up that outlives the cell tells nobody.
ColourCellBase::~ColourCellBase() {
    hidePopup();
    if (proxy) {
        proxy->cell = nullptr;
        object_free(proxy);
    }
}

// Opens a change once: nested calls return false and send nothing, so the view gets one begin for
// one end.
bool ColourCellBase::notifyBegin() {
    if (inChange) return false;
    view.notifyBeginChange(cell());
    inChange = true;
    return true;
}

void ColourCellBase::notifyEnd() {
    if (!inChange) return;
    view.notifyEndChange(cell());
    inChange = false;
}

void ColourCellBase::handleColorChange(const t_jrgba* c) {
    t_atom v[4];
    atom_setfloat(v, c->red);
    atom_setfloat(v + 1, c->green);
    atom_setfloat(v + 2, c->blue);
    atom_setfloat(v + 3, c->alpha);
    view.setSectionCellValues(cell(), 4, v);
    repaint();
}

// Inside a transaction the well's begin and end notices already bracket the changes; outside, each
// change gets its own pair. A cell without a gradient takes only the solid colour of the fill.
void ColourCellBase::handleGradientColorChange(const t_fillspec* f, bool inTransaction) {
    if (!gradient) {
        if (!inTransaction) notifyBegin();
        handleColorChange(&f->solid);
        if (!inTransaction) notifyEnd();
        return;
    }
    fill = *f;
    if (!inTransaction) notifyBegin();
    t_dictionary* d = dictionary_new();
    fillspec_setdictionary(&fill, d);
    t_atom v;
    atom_setobj(&v, d);
    view.setSectionCellValues(cell(), 1, &v);
    // The dictionary is made for this one call and released here, after the view has had it.
    object_free(d);
    if (!inTransaction) notifyEnd();
    repaint();
}

void ColourCellBase::hidePopup() {
    if (t_object* p = popup) {
        // Cleared before object_free, so a free notice arriving at the proxy finds no match and a
        // second hidePopup frees nothing twice.
        popup = nullptr;
        // Closed by a click (the click screen's, freeing it without its hiding notice): the
        // next 500 ms of clicks on the cell do not open it again.
        if (proxy) proxy->hidden = juce::Time::currentTimeMillis();
        // Another cell may have become the open one; its entry stays.
        if (view.openColourCell == this) view.openColourCell = nullptr;
        object_free(p);
    }
    view.clickScreen.reset();
}
