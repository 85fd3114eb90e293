// The view's side of the selection: the "selectedboxes", "selectedlines", "fonttarget"
// and "editbox" attributes, the box an explorer targets, the messages by which other
// objects start and steer the typing into a box, Select All, and the selection summary
// the menus read once per event.
#include "ui/view/view_impl.h"
#include "ui/inspector/kel_inspector.h"
#include "ui/view/kel_viewcommands.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_eventcontext.h"

#include <cstring>

namespace kelview {

namespace {

#define VM(fn) ((method)(void (*)(void))(fn))

t_symbol* sym(const char* s) { return gensym(s); }

// Hands n atoms to an attribute reader: into its own array when that is big enough.
t_kel_err give(long* ac, t_atom** av, long n, t_atom* src) {
    if (!ac || !av) return -1;
    if (n > 0 && (!*av || *ac < n)) {
        if (*av) sysmem_freeptr(*av);
        *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * n);
        if (!*av) return KEL_ERR_OUTOFMEM;
    }
    if (n > 0) std::memcpy(*av, src, sizeof(t_atom) * (size_t)n);
    *ac = n;
    return 0;
}

t_symbol* attrName(t_attr* attr, const char* fallback) {
    static t_symbol* const getname = gensym("getname");
    if (attr && zgetfn((t_object*)attr, getname))
        if (auto* name = (t_symbol*)object_method(attr, getname)) return name;
    return sym(fallback);
}

// The selected boxes; "fonttarget" reads the patcher instead of nothing, so that font
// commands act on it. An owner with an attribute of the name read answers for the view.
t_kel_err selectedboxes_get(t_object* x, t_attr* attr, long* ac, t_atom** av) {
    View* v = asView(x);
    t_symbol* name = attrName(attr, "selectedboxes");
    if (v->owner && object_attr_get(v->owner, name)) return object_attr_getvalueof(v->owner, name, ac, av);
    long n = 0;
    t_atom* got = nullptr;
    if (v->canvas) v->canvas->getSelectedBoxes(&n, &got);
    t_kel_err err;
    if (n == 0 && name == sym("fonttarget")) {
        t_atom p;
        atom_setobj(&p, v->patcher);
        err = give(ac, av, 1, &p);
    } else {
        err = give(ac, av, n, got);
    }
    if (got) sysmem_freeptr(got);
    return err;
}
t_kel_err selectedboxes_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (PatcherComponent* c = asView(x)->canvas) c->setSelectedBoxes(ac, av);
    return 0;
}
t_kel_err selectedlines_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    long n = 0;
    t_atom* got = nullptr;
    if (PatcherComponent* c = asView(x)->canvas) c->getSelectedLines(&n, &got);
    t_kel_err err = give(ac, av, n, got);
    if (got) sysmem_freeptr(got);
    return err;
}
t_kel_err selectedlines_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (PatcherComponent* c = asView(x)->canvas) c->setSelectedLines(ac, av);
    return 0;
}
// Read-only attributes computed on reading have no field a plain setter could write.
t_kel_err refuse_set(t_object*, t_attr*, long, t_atom*) { return -1; }

// The box being typed into, else what "selectedboxes" gives.
t_kel_err fonttarget_get(t_object* x, t_attr* attr, long* ac, t_atom** av) {
    PatcherComponent* c = asView(x)->canvas;
    if (c && c->editor && c->editBox) {
        t_atom a;
        atom_setobj(&a, c->editBox);
        return give(ac, av, 1, &a);
    }
    return selectedboxes_get(x, attr, ac, av);
}
t_kel_err editbox_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    PatcherComponent* c = asView(x)->canvas;
    if (!c || !c->editor || !c->editBox) return give(ac, av, 0, nullptr);
    t_atom a;
    atom_setobj(&a, c->editBox);
    return give(ac, av, 1, &a);
}

// The explorer's target (a box of the patcher) is forgotten when the box goes; the box it
// was is drawn again without the mark.
t_kel_err explorertarget_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    t_atom a;
    atom_setobj(&a, asView(x)->explorertarget);
    return give(ac, av, 1, &a);
}
t_kel_err explorertarget_set(t_object* x, t_attr*, long ac, t_atom* av) {
    View* v = asView(x);
    t_object* want = ac >= 1 && av && av[0].a_type == A_OBJ ? av[0].a_w.w_obj : nullptr;
    t_object* was = v->explorertarget;
    if (want == was) return 0;
    if (was && object_valid(was)) {
        if (v->canvas)
            if (BoxComponent* bc = v->canvas->boxComponentFromBox((t_jbox*)was)) bc->repaint();
    }
    v->explorertarget = want;
    return 0;
}

// ---- typing into a box ----

t_jbox* boxArg(View* v, long ac, t_atom* av) { return ac >= 1 && av && v->patcher ? jpatcher_boxfromatom(v->patcher, av) : nullptr; }

void* view_begineditbox(View* v, t_symbol*, long ac, t_atom* av) {
    PatcherComponent* c = v->canvas;
    t_jbox* b = boxArg(v, ac, av);
    if (!c || !b || !c->boxComponentFromBox(b)) return nullptr;
    // The box being typed into is the only thing the person is working on.
    c->deselectAllBoxes();
    c->deselectAllLines();
    c->groupIndividualSelection = nullptr;
    c->beginEditBox(b, false);
    return nullptr;
}
// The box the edit ended in (typing a new name makes a new box), or null.
void* view_endeditbox(View* v, t_symbol*, long, t_atom*) {
    PatcherComponent* c = v->canvas;
    if (!c || !c->editor || !c->editBox) return nullptr;
    t_symbol* id = c->editBox->id;
    c->endEditBox();
    return id ? jpatcher_getboxfromid(v->patcher, id) : nullptr;
}
void* view_seteditboxhighlightedregion(View* v, t_symbol*, long ac, t_atom* av) {
    if (v->canvas && ac >= 2 && av) v->canvas->setEditBoxHighlightedRegion((int)atom_getlong(av), (int)atom_getlong(av + 1));
    return nullptr;
}
void* view_seteditboxcaretposition(View* v, t_symbol*, long ac, t_atom* av) {
    if (v->canvas && ac >= 1 && av) v->canvas->setEditBoxCaretPosition((int)atom_getlong(av));
    return nullptr;
}

void* view_scrollselectedobjectsintoview(View* v, long animate) {
    if (v->canvas) v->canvas->scrollSelectedObjectsIntoView(animate != 0);
    return nullptr;
}

// ---- Select All ----

void cmd_selectall(t_object* view, t_symbol*, long, t_atom*, t_atom*) {
    if (PatcherComponent* c = canvasOf(view)) c->selectAll();
}
// Text being typed can always be selected; otherwise an unlocked view with something in it.
long enable_selectall(t_object* view, t_symbol*) {
    PatcherComponent* c = canvasOf(view);
    if (!c) return 0;
    if (c->editor) return 1;
    if (t_object* o = patcherview_focusedbox_for_menu_enablers(view)) {
        static t_symbol* const selectall = gensym("selectall");
        if (zgetfn(o, gensym("menuitem_enable"))) return (long)(t_atom_long)object_method(o, gensym("menuitem_enable"), selectall);
        if (zgetfn(o, selectall)) return 1;
    }
    if (c->isLocked()) return 0;
    return !c->boxComponentTable.empty() || !c->patchlineComponentTable.empty() ? 1 : 0;
}

// Edit > Show Fonts in a patcher window: the font panel on the view's font targets.
void* view_showfontpanel(t_object* x, t_symbol*, long, t_atom*, t_atom* rv) {
    fontpanel_showfor(x);
    if (rv) atom_setlong(rv, 1);
    return nullptr;
}
// Edit > Hide Fonts, the same item while the panel shows.
void* view_hidefontpanel(t_object*, t_symbol*, long, t_atom*, t_atom* rv) {
    if (t_object* fp = fontpanel_getinstance()) object_method(fp, gensym("hide"));
    if (rv) atom_setlong(rv, 1);
    return nullptr;
}

} // namespace

void patcherview_selection_addmethods(t_class* c) {
    class_addmethod(c, (method)view_showfontpanel, "showfontpanel", A_GIMMEBACK, 0);
    class_addmethod(c, (method)view_hidefontpanel, "hidefontpanel", A_GIMMEBACK, 0);
    class_addattr(c, attr_offset_new("selectedboxes", gensym("object"), 0, VM(selectedboxes_get), VM(selectedboxes_set), 0));
    class_addattr(c, attr_offset_new("fonttarget", gensym("object"), ATTR_FLAG_READONLY, VM(fonttarget_get), VM(refuse_set), 0));
    class_addattr(c, attr_offset_new("selectedlines", gensym("object"), 0, VM(selectedlines_get), VM(selectedlines_set), 0));
    class_addattr(c, attr_offset_new("editbox", gensym("object"), ATTR_FLAG_READONLY, VM(editbox_get), VM(refuse_set), 0));
    class_addattr(c, attr_offset_new("explorertarget", gensym("object"), 0, VM(explorertarget_get), VM(explorertarget_set), 0));
    class_addmethod(c, VM(view_begineditbox), "begineditbox", A_GIMME, 0);
    class_addmethod(c, VM(view_endeditbox), "endeditbox", A_GIMME, 0);
    class_addmethod(c, VM(view_seteditboxhighlightedregion), "seteditboxhighlightedregion", A_GIMME, 0);
    class_addmethod(c, VM(view_seteditboxcaretposition), "seteditboxcaretposition", A_GIMME, 0);
    class_addmethod(c, VM(view_scrollselectedobjectsintoview), "scrollselectedobjectsintoview", A_CANT, 0);
    patcherview_addcommand(c, cmd_selectall, enable_selectall, "selectall", 0);
}

// The explorer target going away leaves the view without one.
void patcherview_selection_free_notice(View* v, t_object* sender) {
    if (sender && sender == v->explorertarget) v->explorertarget = nullptr;
}

} // namespace kelview

using namespace kelview;

KEL_API long patcherview_isboxselected(t_object* view, t_object* box) {
    PatcherComponent* c = canvasOf(view);
    return c && box && c->isBoxSelected((t_jbox*)box) ? 1 : 0;
}

KEL_API void patcherview_addboxestoselection(t_object* view, long count, t_atom* boxes) {
    if (PatcherComponent* c = canvasOf(view)) c->addBoxesToSelection(count, boxes);
}

KEL_API void patcherview_addlinestoselection(t_object* view, long count, t_atom* lines) {
    if (PatcherComponent* c = canvasOf(view)) c->addLinesToSelection(count, lines);
}

KEL_API void patcherview_updateselectioninfo(t_object* view) {
    PatcherComponent* c = canvasOf(view);
    if (!c) return;
    View* v = asView(view);
    t_eventcontext* ec = eventcontext_get();
    if (ec && ec->ec_serial != 0 && ec->ec_serial == v->selectioninfostamp) return;
    c->menu_selectioninfo(&v->selectioninfo);
    v->selectioninfostamp = ec ? ec->ec_serial : 0;
}
