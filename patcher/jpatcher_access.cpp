// Plain accessors of boxes, patchers and cords for the interface objects and
// bundles. Setters go through the same calls as the messages, so a change made
// here notifies and marks the patcher like any other edit.
#include "patcher/patcher_impl.h"
#include "prefs/kel_style.h"

#include <cstring>

using namespace kelpatch;

namespace {

// The copy comes from sysmem_newptr because the setters below release it with sysmem_freeptr. The
// length counts the terminator, so "abc" takes 4 bytes. A null source or a failed allocation gives
// null, which the string getters report as "".
char* copy_text(const char* s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s) + 1;
    char* out = (char*)sysmem_newptr((long)n);
    if (out) std::memcpy(out, s, n);
    return out;
}

// A box that is in no patcher passes through silently, so the setters also work on a box that has
// not been placed.
void edited(t_jbox* b) {
    if (b && b->patcher) jpatcher_note_edit(b->patcher);
}
// An edit the views show at once: the box's patcher tells them its name.
void edited_shown(t_jbox* b, const char* what) {
    edited(b);
    if (b && b->patcher) jpatcher_boxnotify(b->patcher, b, gensym(what));
}

} // namespace

// ---- boxes ----

KEL_API char jbox_get_canhilite(t_jbox* b) { return b ? b->canhilite : 0; }
KEL_API char jbox_get_background(t_jbox* b) { return b ? b->background : 0; }
KEL_API t_kel_err jbox_set_background(t_jbox* b, char v) { return b ? jbox_setbackground(b, v) : -1; }
KEL_API char jbox_get_ignoreclick(t_jbox* b) { return b ? b->ignoreclick : 0; }
KEL_API t_kel_err jbox_set_ignoreclick(t_jbox* b, char v) {
    if (!b) return -1;
    // Flags are stored as 0 or 1 whatever nonzero value comes in, so a caller that passes 2 reads
    // back 1.
    b->ignoreclick = v ? 1 : 0;
    edited_shown(b, "ignoreclick");
    return 0;
}
KEL_API t_kel_err jbox_set_hidden(t_jbox* b, char v) {
    if (!b) return -1;
    b->hidden = v ? 1 : 0;
    edited_shown(b, "hidden");
    return 0;
}
KEL_API char jbox_get_drawfirstin(t_jbox* b) { return b ? b->drawfirstin : 0; }
KEL_API char jbox_get_growy(t_jbox* b) { return b ? b->growy : 0; }
KEL_API char jbox_get_growboth(t_jbox* b) { return b ? b->growboth : 0; }
KEL_API char jbox_get_nogrow(t_jbox* b) { return b ? b->nogrow : 0; }
KEL_API char jbox_get_drawinlast(t_jbox* b) { return b ? b->drawinlast : 0; }
KEL_API char jbox_get_mousedragdelta(t_jbox* b) { return b ? b->mousedragdelta : 0; }
// Changes the flag alone: the patcher is neither marked as edited nor notified, unlike with
// ignoreclick and hidden.
KEL_API t_kel_err jbox_set_mousedragdelta(t_jbox* b, char v) {
    if (!b) return -1;
    b->mousedragdelta = v ? 1 : 0;
    return 0;
}
KEL_API char jbox_get_presentation(t_jbox* b) { return b ? b->presentation : 0; }

// A value set here is the box's own when it changes a style attribute's value.
static void hold_if(t_jbox* b, const char* name, bool changed) {
    t_symbol* s = gensym(name);
    // Callers work out the change before they write the field, since afterwards old and new would
    // be equal and nothing would be marked as held. Setting the value that is already there leaves
    // the flag alone, so a box that follows its style goes on doing so.
    if (changed && object_attr_isstyleattr((t_object*)b, s)) inheritab_setflag((t_object*)b, s, STYLE_FLAG_HELD, 1, 0);
}

KEL_API t_symbol* jbox_get_fontname(t_jbox* b) { return b ? b->fontname : nullptr; }
KEL_API t_kel_err jbox_set_fontname(t_jbox* b, t_symbol* s) {
    if (!b || !s) return -1;
    // Symbols are interned by gensym, so comparing the pointers compares the names.
    hold_if(b, "fontname", s != b->fontname);
    b->fontname = s;
    edited(b);
    return 0;
}
KEL_API double jbox_get_fontsize(t_jbox* b) { return b ? b->fontsize : 0; }
KEL_API t_kel_err jbox_set_fontsize(t_jbox* b, double size) {
    // The negated test refuses NaN along with zero and negative sizes; a plain size <= 0 would let
    // NaN through.
    if (!b || !(size > 0)) return -1;
    hold_if(b, "fontsize", size != b->fontsize);
    b->fontsize = size;
    edited(b);
    return 0;
}
KEL_API t_symbol* jbox_get_hint(t_jbox* b) { return b && b->hint ? gensym(b->hint) : names().empty; }
// The pointer is the box's own storage, not a copy. The next jbox_set_hintstring on this box frees
// it, so a caller that keeps the text must copy it.
KEL_API const char* jbox_get_hintstring(t_jbox* b) { return b && b->hint ? b->hint : ""; }
KEL_API t_kel_err jbox_set_hintstring(t_jbox* b, const char* s) {
    if (!b) return -1;
    if (b->hint) sysmem_freeptr(b->hint);
    // Null and "" both store no string, so a stored hint has at least one character and an empty
    // one needs no allocation.
    b->hint = s && *s ? copy_text(s) : nullptr;
    edited(b);
    return 0;
}
KEL_API const char* jbox_get_annotation(t_jbox* b) { return b && b->annotation ? b->annotation : ""; }
KEL_API t_kel_err jbox_set_annotation(t_jbox* b, const char* s) {
    if (!b) return -1;
    if (b->annotation) sysmem_freeptr(b->annotation);
    b->annotation = s && *s ? copy_text(s) : nullptr;
    edited(b);
    return 0;
}
KEL_API t_kel_err jbox_set_prototypename(t_jbox* b, t_symbol* s) {
    if (!b) return -1;
    b->prototypename = s ? s : names().empty;
    return 0;
}

// A scripting name is unique in its patcher; taking one that another box holds fails.
KEL_API t_kel_err jbox_set_varname(t_jbox* b, t_symbol* s) {
    if (!b) return -1;
    const Names& n = names();
    if (!s) s = n.empty;
    // Keeping the same name ends here, before the uniqueness test could find this very box and
    // refuse it. It also spares listeners an unset and a set for no change.
    if (s == b->varname) return 0;
    t_jpatcher* p = b->patcher;
    // The empty name is exempt, so several boxes of a patcher can go unnamed. The test comes
    // before any change, so a refused name leaves the box as it was.
    if (p && s != n.empty && jpatcher_getnamedbox(p, s)) return -1;
    // Sent while the field still holds the old name, so a listener can read which name goes away.
    // Renaming a linked box from "a" to "b" sends varname_unset with "a" in place, stores "b",
    // then sends varname_set. Naming an unnamed box skips the first notice, and clearing a name
    // skips the second.
    if (p && b->varname != n.empty) jpatcher_boxnotify(p, b, gensym("varname_unset"));
    b->varname = s;
    if (p && s != n.empty && extra(b) && extra(b)->linked) jpatcher_boxnotify(p, b, gensym("varname_set"));
    edited(b);
    return 0;
}

// A colour the box does not hold comes from its style or patcher, read when asked.
KEL_API t_kel_err jbox_get_color(t_jbox* b, t_jrgba* c) {
    if (!b || !c) return -1;
    *c = b->color;
    static t_symbol* const color = gensym("color");
    double v[4];
    // The field's colour, copied above, stands unless the attribute belongs to the style, is
    // inherited and yields exactly four numbers.
    if (object_attr_isstyleattr((t_object*)b, color) && object_attr_getinherited((t_object*)b, color) &&
        object_attr_getdouble_array((t_object*)b, color, 4, v) == 4)
        *c = t_jrgba{v[0], v[1], v[2], v[3]};
    return 0;
}
KEL_API t_kel_err jbox_set_color(t_jbox* b, const t_jrgba* c) {
    if (!b || !c) return -1;
    t_jrgba was{};
    // The comparison uses the colour the box reports, inherited or its own, rather than the raw
    // field. Setting the colour it already inherits is thus no change and does not mark it as
    // held. This has to run before the field is overwritten.
    jbox_get_color(b, &was);
    hold_if(b, "color", was.red != c->red || was.green != c->green || was.blue != c->blue || was.alpha != c->alpha);
    b->color = *c;
    edited_shown(b, "color");
    return 0;
}

KEL_API t_kel_err jbox_set_presentation_rect(t_jbox* b, const t_rect* r) {
    if (!b || !r) return -1;
    return jbox_setrect(b, ps_presentation_rect, r->x, r->y, r->width, r->height);
}
KEL_API t_kel_err jbox_get_rect_for_sym(t_jbox* b, t_symbol* which, t_rect* r) { return jbox_getrect(b, which, r); }
// Through the rectangle's attribute, so that the box's listeners (an inspector showing it)
// hear "attr_modified" when a drag or an undo moves it.
KEL_API t_kel_err jbox_set_rect_for_sym(t_jbox* b, t_symbol* which, const t_rect* r) {
    if (!b || !r) return -1;
    // A box without an attribute of this name has its rectangle set directly.
    if (!object_attr_get(b, which)) return jbox_setrect(b, which, r->x, r->y, r->width, r->height);
    t_atom av[4];
    atom_setfloat(av, r->x);
    atom_setfloat(av + 1, r->y);
    atom_setfloat(av + 2, r->width);
    atom_setfloat(av + 3, r->height);
    return object_attr_setvalueof(b, which, 4, av);
}
// Presentation first, then patching; an error of the first stops it.
KEL_API t_kel_err jbox_set_rect(t_jbox* b, const t_rect* r) {
    if (!b || !r) return -1;
    // In presentation both rectangles receive the same values; otherwise the presentation
    // rectangle keeps what it had.
    if (b->presentation) {
        t_kel_err err = jbox_setrect(b, ps_presentation_rect, r->x, r->y, r->width, r->height);
        if (err) return err;
    }
    return jbox_setrect(b, ps_patching_rect, r->x, r->y, r->width, r->height);
}

static t_kel_err get_two(t_jbox* b, t_symbol* which, bool size, double* a, double* c) {
    t_rect r;
    // Both outputs are written or neither, since a missing pointer or a failed read returns first.
    if (!a || !c || jbox_getrect(b, which, &r) != 0) return -1;
    *a = size ? r.width : r.x;
    *c = size ? r.height : r.y;
    return 0;
}
static t_kel_err set_two(t_jbox* b, t_symbol* which, bool size, double a, double c) {
    t_rect r;
    // The current rectangle supplies the half that is not being set. With 10, 20, 100, 22 in
    // place, a size of 50, 30 gives 10, 20, 50, 30, and a position of 50, 30 gives 50, 30, 100,
    // 22.
    if (jbox_getrect(b, which, &r) != 0) return -1;
    if (size)
        return jbox_setrect(b, which, r.x, r.y, a, c);
    return jbox_setrect(b, which, a, c, r.width, r.height);
}
KEL_API t_kel_err jbox_get_patching_position(t_jbox* b, double* x, double* y) { return get_two(b, ps_patching_rect, false, x, y); }
KEL_API t_kel_err jbox_set_patching_position(t_jbox* b, double x, double y) { return set_two(b, ps_patching_rect, false, x, y); }
KEL_API t_kel_err jbox_get_patching_size(t_jbox* b, double* w, double* h) { return get_two(b, ps_patching_rect, true, w, h); }
KEL_API t_kel_err jbox_set_patching_size(t_jbox* b, double w, double h) { return set_two(b, ps_patching_rect, true, w, h); }
KEL_API t_kel_err jbox_get_presentation_position(t_jbox* b, double* x, double* y) {
    return get_two(b, ps_presentation_rect, false, x, y);
}
KEL_API t_kel_err jbox_set_presentation_position(t_jbox* b, double x, double y) {
    return set_two(b, ps_presentation_rect, false, x, y);
}
KEL_API t_kel_err jbox_get_presentation_size(t_jbox* b, double* w, double* h) {
    return get_two(b, ps_presentation_rect, true, w, h);
}
KEL_API t_kel_err jbox_set_presentation_size(t_jbox* b, double w, double h) {
    return set_two(b, ps_presentation_rect, true, w, h);
}
KEL_API t_kel_err jbox_set_position(t_jbox* b, double x, double y) {
    if (!b) return -1;
    // Unlike in jbox_set_rect, each rectangle keeps its own size here, because set_two reads and
    // writes one at a time. A failure on the presentation side leaves the patching rectangle
    // unmoved.
    if (b->presentation) {
        t_kel_err err = jbox_set_presentation_position(b, x, y);
        if (err) return err;
    }
    return jbox_set_patching_position(b, x, y);
}
KEL_API t_kel_err jbox_set_size(t_jbox* b, double w, double h) {
    if (!b) return -1;
    if (b->presentation) {
        t_kel_err err = jbox_set_presentation_size(b, w, h);
        if (err) return err;
    }
    return jbox_set_patching_size(b, w, h);
}

KEL_API long jbox_get_hinttrack(t_jbox*) {
    error("jbox_get_hintrack: no longer supported");
    return 0;
}
KEL_API t_kel_err jbox_set_hinttrack(t_jbox*, char on) {
    // Switching off succeeds quietly because it matches the 0 that jbox_get_hinttrack reports;
    // switching on is refused.
    if (!on) return 0;
    error("jbox_set_hintrack: no longer supported");
    return -1;
}

// ---- patchers ----

KEL_API char jpatcher_get_noedit(t_jpatcher* p) { return p ? p->noedit : 0; }
KEL_API char jpatcher_get_locked(t_jpatcher* p) { return p ? p->locked : 0; }
// The lock path: the patcher's state, then every view's flag and canvas.
KEL_API t_kel_err jpatcher_set_locked(t_jpatcher* p, char v) {
    if (!p) return -1;
    // Stored before the views are told, so a view that reads the patcher from its lockchanged
    // method finds the new state. The walk below ends at the first null view and passes over views
    // without that method.
    p->locked = v ? 1 : 0;
    static t_symbol* const lockchanged = gensym("lockchanged");
    for (long i = 0; t_object* view = jpatcher_getnthview(p, i); i++)
        if (zgetfn(view, lockchanged)) object_method(view, lockchanged, (void*)(t_atom_long)p->locked);
    return 0;
}
KEL_API char jpatcher_get_presentation(t_jpatcher* p) { return p ? p->presentation : 0; }
KEL_API t_kel_err jpatcher_set_presentation(t_jpatcher* p, char v) {
    if (!p) return -1;
    p->presentation = v ? 1 : 0;
    return 0;
}
KEL_API char jpatcher_get_bglocked(t_jpatcher* p) { return p ? p->bglocked : 0; }
KEL_API long jpatcher_get_default_fontface(t_jpatcher* p) { return p ? p->fontface : 0; }
KEL_API t_symbol* jpatcher_get_default_fontname(t_jpatcher* p) { return p ? p->fontname : nullptr; }
KEL_API float jpatcher_get_default_fontsize(t_jpatcher* p) { return p ? (float)p->fontsize : 0.0f; }
KEL_API t_symbol* jpatcher_get_kelclass(t_jpatcher* p) { return p ? object_classname(p) : nullptr; }
KEL_API t_kel_err jpatcher_set_title(t_jpatcher* p, t_symbol* s) {
    if (!p) return -1;
    // A null title becomes the empty symbol. It is stored before the notice goes out, so listeners
    // read the new title.
    p->title = s ? s : names().empty;
    jpatcher_note_edit(p);
    jpatcher_patchernotify(p, ps_title);
    return 0;
}
KEL_API t_kel_err jpatcher_set_rect(t_jpatcher* p, const t_rect* r) {
    if (!p || !r) return -1;
    p->rect = *r;
    return 0;
}
KEL_API t_kel_err jpatcher_get_defrect(t_jpatcher* p, t_rect* r) {
    if (!p || !r) return -1;
    *r = p->defrect;
    return 0;
}
KEL_API t_kel_err jpatcher_set_defrect(t_jpatcher* p, const t_rect* r) {
    if (!p || !r) return -1;
    p->defrect = *r;
    return 0;
}
// Rounding to float here makes the field agree with what the attribute can hold: 0.1 is stored as
// about 0.1000000015.
KEL_API t_kel_err jpatcher_set_gridsize(t_jpatcher* p, double w, double h) {
    if (!p) return -1;
    // The attribute holds single precision.
    p->gridsize[0] = (double)(float)w;
    p->gridsize[1] = (double)(float)h;
    jpatcher_note_edit(p);
    return 0;
}
KEL_API t_jpatcher* jpatcher_get_parentpatcher(t_jpatcher* p) { return jpatcher_getparentpatcher(p); }
KEL_API long jpatcher_is_box_namespace(t_jpatcher* p) {
    if (!p) return 0;
    t_symbol* ns = p->classnamespace;
    // A null, empty or box namespace all count as the box namespace; a null patcher has already
    // answered 0.
    return !ns || ns == names().empty || ns == names().boxns ? 1 : 0;
}

static long s_kelsendcontext = 0;
// The new value is returned, so the first call gives 1.
KEL_API long jpatcher_inc_kelsendcontext(void) { return ++s_kelsendcontext; }

// ---- cords ----

KEL_API t_kel_err jpatchline_set_hidden(t_jpatchline* l, char v) {
    if (!l) return -1;
    l->hidden = v ? 1 : 0;
    static t_symbol* const hidden = gensym("hidden");
    // A cord that is in no patcher takes the flag with no one to tell.
    if (l->patcher) {
        jpatcher_linenotify(l->patcher, l, hidden);
        jpatcher_note_edit(l->patcher);
    }
    return 0;
}
KEL_API long jpatchline_get_nummidpoints(t_jpatchline* l) { return l ? l->nummidpoints : 0; }
// A cord is pending while either end lacks its box, as when just one end is connected.
KEL_API char jpatchline_get_pending(t_jpatchline* l) { return l && (!l->box1 || !l->box2) ? 1 : 0; }
KEL_API t_kel_err jpatchline_get_color(t_jpatchline* l, t_jrgba* c) {
    if (!l || !c) return -1;
    *c = cord_more_read(l).color;
    return 0;
}

