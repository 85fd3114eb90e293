// Pictures and exports of a view, file drags passed to its owner, and new boxes placed
// where asked. Zoom changes made for a picture are undone in the same call, so no paint
// at the temporary zoom reaches the screen.
#include "ui/view/kel_viewimages.h"
#include "ui/view/view_impl.h"
#include "ui/view/kel_patcherview.h"

#include "files/kel_fileformat.h"
#include "kernel/kel_attr.h"
#include "files/kel_path.h"
#include "graphics/jgraphics_juce.h"
#include "patcher/kel_controller.h"
#include "prefs/kel_prefs.h"
#include "prefs/kel_prefs_options.h"
#include "ui/widgets/interaction/kel_interaction.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace kelview {

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// A rectangle without area stands for "not given": createPatcherSnapshot and the export then
// choose the area themselves. Both sides must be above zero, so a negative size counts as not
// given too.
bool hasArea(const t_rect& r) { return r.width > 0 && r.height > 0; }

// Hides what a picture of the patcher leaves out while it is taken.
class HiddenForPicture {
public:
    // Records only components that are visible now, so the destructor never reveals one that was
    // already hidden, and a component passed twice is recorded once. Null is accepted because the
    // canvas may have no editor.
    void hide(juce::Component* c) {
        if (c && c->isVisible()) {
            c->setVisible(false);
            hidden.push_back(c);
        }
    }
    // Runs on every way out of the scope that holds the object, so an early return cannot leave
    // parts of the canvas hidden.
    ~HiddenForPicture() {
        for (juce::Component* c : hidden) c->setVisible(true);
    }

private:
    // Plain pointers, not owned: each component must outlive this object.
    std::vector<juce::Component*> hidden;
};


// Gives null for an image that is invalid or has no pixels, which is how a failed snapshot reaches
// the callers. A surface that is returned has to be destroyed by whoever receives it, as
// patcherview_doexportimage does.
t_jsurface* surfaceOf(const juce::Image& im) {
    if (!im.isValid() || im.getWidth() <= 0 || im.getHeight() <= 0) return nullptr;
    return jgraphics_image_surface_create_from_juce_image(&im);
}

// ---- messages ----

void* view_getimage(View* v, t_rect* r) { return patcherview_dogetimage_ex((t_object*)v, r, 0, 0, 1); }
void* view_getzoomedimage(View* v, t_rect* r, double* zoom) {
    return patcherview_dogetimage_ex((t_object*)v, r, 0, 0, zoom ? *zoom : 1);
}

// One box at four times its size, without the selection outline.
void* view_getboximage(View* v, t_jbox* b, t_rect* r) {
    PatcherComponent* c = v->canvas;
    if (!c || !r) return nullptr;
    // Zoom and scroll position are both kept, because changing the zoom resizes the content and
    // can move the viewport.
    double savedZoom = patcherview_get_zoomfactor((t_object*)v);
    juce::Point<int> scroll = c->getViewport()->getViewPosition();
    setZoom((t_object*)v, 4);
    juce::Image im;
    // A box without a component leaves the image invalid. The code still runs on to restore the
    // zoom and returns null through surfaceOf.
    if (BoxComponent* bc = c->boxComponentFromBox(b)) {
        // This has to be a copy, since deselecting empties the canvas's own list and the loop
        // below needs the old one.
        juce::Array<BoxComponent*> selected = c->selectedBoxes.items();
        c->deselectAllBoxes();
        // The box is drawn inset by its margin within its component, so the cut starts there,
        // scaled like the rest. With a margin of 3 and a 100 by 20 rectangle, it starts at 12, 12
        // and measures 400 by 80. Only the size of r is used, not its position.
        int m = (int)std::lround(bc->getMargin() * 4);
        im = bc->createComponentSnapshot({m, m, (int)std::lround(r->width * 4), (int)std::lround(r->height * 4)}, false, 1.0f);
        // A box is selected again only if the canvas still maps it to the same component.
        for (BoxComponent* s : selected)
            if (c->boxComponentFromBox(s->box) == s) c->selectBox(s, true);
    }
    setZoom((t_object*)v, savedZoom);
    // Comes after the zoom is restored: the viewport limits a position to the size of its content,
    // which depends on the zoom.
    c->getViewport()->setViewPosition(scroll);
    return surfaceOf(im);
}

void* view_exportimage(View* v, t_symbol*, long ac, t_atom* av) {
    // The atoms are path, dpi, x, y, width and height, all optional. Without a symbol in first
    // place the path is null and the export asks for a file.
    t_symbol* path = ac >= 1 && atom_gettype(av) == A_SYM ? atom_getsym(av) : nullptr;
    long dpi = ac >= 2 ? (long)atom_getlong(av + 1) : 0;
    t_rect r{0, 0, 0, 0};
    // The rectangle counts only when all four numbers are there; with fewer it stays empty and the
    // export picks the area.
    if (ac >= 6) r = t_rect{atom_getfloat(av + 2), atom_getfloat(av + 3), atom_getfloat(av + 4), atom_getfloat(av + 5)};
    patcherview_doexportimage((t_object*)v, path, dpi, r);
    return nullptr;
}

// File drags go to the view's owner, when it has a method of the message's name.
long pass_drag(View* v, const char* name, t_pt pt, long argc, t_atom* argv) {
    if (!v->owner) return 0;
    t_object* receiver = object_method_direct_getobject(v->owner, sym(name));
    method m = receiver ? zgetfn(receiver, sym(name)) : nullptr;
    if (!m) return 0;
    // The method is called through a cast pointer because the point is a struct passed by value.
    // The order differs from the view's own messages: view, atom count, atoms, then the point
    // last. A change on either side must be matched by hand, as the cast hides any mismatch.
    return (long)(intptr_t)((void* (*)(t_object*, t_object*, long, t_atom*, t_pt))m)(receiver, (t_object*)v, argc, argv, pt);
}
long view_isinterestedinfiledrag(View* v, t_pt pt, long argc, t_atom* argv) {
    if (!v->owner) return 0;
    // An object that has this method decides alone, even when it answers 0. Only without one does
    // the owner's having a "dropfiles" method count as interest.
    t_object* asked = object_method_direct_getobject(v->owner, sym("isinterestedinfiledrag"));
    if (asked && zgetfn(asked, sym("isinterestedinfiledrag")))
        return pass_drag(v, "isinterestedinfiledrag", pt, argc, argv);
    return zgetfn(v->owner, sym("dropfiles")) ? 1 : 0;
}
long view_dragenter(View* v, t_pt pt, long argc, t_atom* argv) { return pass_drag(v, "dragenter", pt, argc, argv); }
long view_dragmove(View* v, t_pt pt, long argc, t_atom* argv) { return pass_drag(v, "dragmove", pt, argc, argv); }
long view_dragexit(View* v, t_pt pt, long argc, t_atom* argv) { return pass_drag(v, "dragexit", pt, argc, argv); }
long view_dropfiles(View* v, t_pt pt, long argc, t_atom* argv) { return pass_drag(v, "dropfiles", pt, argc, argv); }

// The box's text editing starts with the text in it.
void* view_insertboxtext(View* v, t_jbox* b, const char* text) {
    PatcherComponent* c = v->canvas;
    if (!c || !b) return nullptr;
    // The false says the box is not new, unlike the edit begun in
    // patcherview_inserttextobj_autocomplete.
    c->beginEditBox(b, false);
    // Editing may not have started, or may be on another box, so the text is replaced only when
    // the open editor belongs to b. Null text leaves what the box already holds.
    if (c->editor && c->editBox == b && text) {
        c->editor->setText(juce::String::fromUTF8(text), true);
        c->editor->moveCaretToEnd();
    }
    return nullptr;
}

// A key command of type "insertobj": the count of atoms, the atoms (a class name, then
// "@name values" attributes), then the point. The new box is placed there and, being a
// text box, starts typing.
void* view_insertobj(View* v, t_symbol*, long ac, t_atom* av) {
    if (ac < 4 || atom_gettype(av) != A_LONG) return nullptr;
    long n = (long)atom_getlong(av);
    // The count covers the class name and its attributes; the count atom itself and the two
    // coordinates make the 3. With n = 3 the class is atom 1, the attributes are atoms 2 and 3,
    // the point is atoms 4 and 5, and ac must be at least 6.
    if (n < 1 || n + 3 > ac || atom_gettype(av + 1) != A_SYM) return nullptr;
    t_dictionary* d = dictionary_new();
    if (!d) return nullptr;
    dictionary_appendsym(d, sym("kelclass"), atom_getsym(av + 1));
    if (n > 1) attr_args_dictionary(d, (short)(n - 1), av + 2);
    t_atom pos[2];
    atom_setfloat(pos, atom_getfloat(av + n + 1));
    atom_setfloat(pos + 1, atom_getfloat(av + n + 2));
    // The attributes may have brought a position of their own; it is removed so that the point of
    // the command wins.
    dictionary_deleteentry(d, sym("patching_position"));
    dictionary_appendatoms(d, sym("patching_position"), 2, pos);
    patcherview_doinsert((t_object*)v, d);
    // patcherview_doinsert leaves the dictionary with its caller, whether or not it inserted
    // anything, so it is freed here.
    object_free(d);
    return nullptr;
}

// A box of the class at the centre of what the view shows, as one undo step (the palette's
// release on an icon).
void* view_insertincenter(View* v, t_symbol* classname) {
    t_rect r{};
    if (!classname || !*classname->s_name || patcherview_get_visiblecanvasrect((t_object*)v, &r) != 0) return nullptr;
    t_dictionary* d = dictionary_new();
    if (!d) return nullptr;
    dictionary_appendsym(d, sym("kelclass"), classname);
    t_atom pos[2];
    // For a visible area starting at x = 100 and 400 wide, the position is 300.
    atom_setfloat(pos, r.x + r.width / 2);
    atom_setfloat(pos + 1, r.y + r.height / 2);
    dictionary_appendatoms(d, sym("patching_position"), 2, pos);
    patcherview_doinsert((t_object*)v, d);
    object_free(d);
    return nullptr;
}

#define IM(fn) ((method)(void (*)(void))(fn))

} // namespace

// The canvas area r (all boxes when it has no size) at the canvas's zoom.
juce::Image PatcherComponent::createPatcherSnapshot(t_rect r, bool onlySelected) {
    PatcherComponent& c = *this;
    if (!hasArea(r)) {
        // A count of 0 with no list asks for the span of all boxes. A patcher with nothing to span
        // gives an empty image.
        if (jpatcher_boxspan(c.patcher, c.view, 0, nullptr, &r) != 0 || !hasArea(r)) return {};
    }
    juce::Component* content = c.getContentComponent();
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Both corners are converted at the current zoom, so a caller that wants another scale must
    // set the zoom before calling.
    c.canvasToComponentPosition(content, r.x, r.y, x0, y0);
    c.canvasToComponentPosition(content, r.x + r.width, r.y + r.height, x1, y1);
    // A very small area can shrink to no pixels once its corners are whole numbers.
    if (x1 <= x0 || y1 <= y0) return {};
    HiddenForPicture hidden;
    // Handles, pending cords and the editor are not part of the patcher.
    for (juce::Component* layer : {(juce::Component*)&c.hideWhenDraggingLayer, (juce::Component*)&c.toolsLayer,
                                   (juce::Component*)&c.patchingToolsLayer})
        hidden.hide(layer);
    hidden.hide(c.editor.get());
    if (onlySelected) {
        for (auto& [box, bc] : c.boxComponentTable)
            if (!c.isBoxSelected(bc)) hidden.hide(bc);
        for (auto& [line, lc] : c.patchlineComponentTable) {
            BoxComponent* from = c.boxComponentFromBox(jpatchline_get_box1(line));
            BoxComponent* to = c.boxComponentFromBox(jpatchline_get_box2(line));
            // A cord stays only when both of its ends are selected; one with an end that has no
            // component is hidden as well.
            if (!from || !to || !c.isBoxSelected(from) || !c.isBoxSelected(to)) hidden.hide(lc);
        }
    }
    // No selection is drawn, and the cords are drawn directly rather than through the cord
    // layer's picture, which is made again for the screen afterwards.
    const juce::ScopedValueSetter<bool> taking(c.snapshotting, true);
    // Remembered so that buffering is switched back on only if it was on before.
    const bool cached = c.patchlineLayer.getCachedComponentImage() != nullptr;
    if (cached) c.patchlineLayer.setBufferLayerToImage(false);
    // The picture is clipped to the content's bounds, so it can be smaller than the area asked
    // for. The scale stays 1 because the canvas zoom already sets the resolution.
    juce::Image im = content->createComponentSnapshot({x0, y0, x1 - x0, y1 - y0}, true, 1.0f);
    if (cached) c.patchlineLayer.setBufferLayerToImage(true);
    return im;
}

// IM casts away each function's signature, so the compiler cannot check it against the type given
// here. The A_GIMME entries need the symbol, count and atoms form, and A_CANT ones are called with
// their raw C arguments.
void patcherview_image_addmethods(t_class* c) {
    class_addmethod(c, IM(view_getimage), "getimage", A_CANT, 0);
    class_addmethod(c, IM(view_getzoomedimage), "getzoomedimage", A_CANT, 0);
    class_addmethod(c, IM(view_getboximage), "getboximage", A_CANT, 0);
    class_addmethod(c, IM(view_exportimage), "exportimage", A_GIMME, 0);
    class_addmethod(c, IM(view_isinterestedinfiledrag), "isinterestedinfiledrag", A_CANT, 0);
    class_addmethod(c, IM(view_dragenter), "dragenter", A_CANT, 0);
    class_addmethod(c, IM(view_dragmove), "dragmove", A_CANT, 0);
    class_addmethod(c, IM(view_dragexit), "dragexit", A_CANT, 0);
    class_addmethod(c, IM(view_dropfiles), "dropfiles", A_CANT, 0);
    class_addmethod(c, IM(view_insertboxtext), "insertboxtext", A_CANT, 0);
    class_addmethod(c, IM(view_insertobj), "insertobj", A_GIMME, 0);
    class_addmethod(c, IM(view_insertincenter), "insertincenter", A_SYM, 0);
}

} // namespace kelview

using namespace kelview;

// Sets the zoom, takes the picture and puts the zoom back before returning. An area of 200 by 100
// at zoom 2 gives about 400 by 200 pixels. A null r means all boxes.
KEL_API t_jsurface* patcherview_dogetimage_ex(t_object* view, t_rect* r, char onlySelected, char, double zoom) {
    PatcherComponent* c = canvasOf(view);
    if (!c) return nullptr;
    double saved = patcherview_get_zoomfactor(view);
    setZoom(view, zoom);
    juce::Image im = c->createPatcherSnapshot(r ? *r : t_rect{0, 0, 0, 0}, onlySelected != 0);
    setZoom(view, saved);
    return surfaceOf(im);
}

KEL_API t_jsurface* patcherview_getexportimagesurface_ex(t_object* view, long dpi, long count, t_atom* boxes,
                                                         char onlySelected, char noFade, t_rect r) {
    PatcherComponent* c = canvasOf(view);
    if (!c) return nullptr;
    if (dpi < 1) dpi = (long)preferences_getlong("export_dpi");
    // Whole-number division, so the zoom moves in whole steps: 72 and 100 dpi give 1, 144 gives 2
    // and 300 gives 4.
    double zoom = (double)(dpi / 72);
    // The area is chosen in order: the rectangle given, the boxes listed, the selection. If none
    // applies, r stays empty and createPatcherSnapshot takes all boxes.
    if (!hasArea(r)) {
        if (count > 0 && boxes) {
            jpatcher_boxspan(c->patcher, view, count, boxes, &r);
            // Listed boxes need not be selected, so the selection filter is dropped; it could hide
            // the very boxes asked for.
            onlySelected = 0;
        } else if (!c->selectedBoxes.isEmpty()) {
            std::vector<t_atom> sel((size_t)c->selectedBoxes.size());
            for (int i = 0; i < c->selectedBoxes.size(); i++) atom_setobj(&sel[(size_t)i], c->selectedBoxes[i]->box);
            jpatcher_boxspan(c->patcher, view, (long)sel.size(), sel.data(), &r);
        }
    }
    // Below 72 dpi the zoom is 0: there is nothing to render.
    if (zoom <= 0) return nullptr;
    return patcherview_dogetimage_ex(view, &r, onlySelected, noFade, zoom);
}

KEL_API void patcherview_doexportimage(t_object* view, t_symbol* path, long dpi, t_rect r) {
    PatcherComponent* c = canvasOf(view);
    if (!c) return;
    // Settled here as well as in the surface function, because the same value is passed on when
    // the PNG is written.
    if (dpi <= 0) dpi = (long)preferences_getlong("export_dpi");
    if (jpatcher_get_count(c->patcher) == 0) {
        post("export image: nothing to do since patcher is empty");
        return;
    }
    // Rendering comes before any file dialog, so nobody is asked for a name when there is no
    // picture. The filter is off: with a selection and no rectangle, its span is exported with
    // everything that lies in it.
    t_jsurface* s = patcherview_getexportimagesurface_ex(view, dpi, 0, nullptr, 0, 0, r);
    if (!s) return;
    char file[MAX_PATH_CHARS] = "";
    short folder = 0;
    if (path && path->s_name[0]) {
        // An empty file name marks "do not write" from here on. A path that is too long or cannot
        // be resolved ends that way, as does a dialog that returns nonzero.
        if (std::strlen(path->s_name) > 512 || path_frompotentialpathname(path->s_name, &folder, file) != 0) file[0] = 0;
    } else {
        dialog_setkey(KEL_FOURCC_S("expi"));
        t_symbol* name = jpatcher_get_name(c->patcher);
        std::snprintf(file, sizeof file, "%s.png", name && name->s_name[0] ? name->s_name : "Untitled");
        t_symbol* own = jpatcher_get_filepath(c->patcher);
        char ownName[MAX_PATH_CHARS] = "";
        short ownFolder = 0;
        // For a patcher that has a file, the dialog is pointed at that file's folder.
        if (own && own->s_name[0] && path_frompathname(own->s_name, &ownFolder, ownName) == 0) saveasdialog_pathset(ownFolder, 0);
        t_fourcc type = KEL_FOURCC_S("PNG "), types[1] = {KEL_FOURCC_S("PNG ")};
        if (saveasdialog_extended(file, &folder, &type, types, 1) != 0) file[0] = 0;
    }
    if (file[0] && jgraphics_image_surface_writepng(s, file, folder, dpi) != 0) error("export image: could not write %s", file);
    // Reached whether or not a file was written, since the surface belongs to this function.
    jgraphics_surface_destroy(s);
}

KEL_API t_object* patcherview_newobjectbox(t_object* view, double x, double y) {
    PatcherComponent* c = canvasOf(view);
    if (!c) return nullptr;
    // A point of exactly 0, 0 counts as not given and becomes the centre of the visible area.
    if (x == 0 && y == 0) {
        t_rect v = c->getVisibleCanvasRect();
        x = v.x + v.width / 2;
        y = v.y + v.height / 2;
    }
    return patcherview_inserttextobj_autocomplete(view, 0, nullptr, t_pt{x, y}, 0);
}

KEL_API t_object* patcherview_inserttextobj_autocomplete(t_object* view, long useText, t_atom* text, t_pt pt, long complete) {
    PatcherComponent* c = canvasOf(view);
    t_object* ctl = c ? jpatcher_get_controller(c->patcher) : nullptr;
    if (!ctl) return nullptr;
    t_symbol* initial = useText && text && atom_gettype(text) == A_SYM ? atom_getsym(text) : sym("");
    // An edit in progress is ended first, so that an editor found open after the insertion belongs
    // to the new box.
    if (c->editor) c->endEditBox();
    t_dictionary* d = dictionary_sprintf("@patching_position %.2f %.2f @kelclass newobj @orderfront 1", pt.x, pt.y);
    if (!d) return nullptr;
    // Keeping and logging of new objects are on only around the insertion, so that
    // jpatcher_getnewobjects can report the box just made. There is no return between here and the
    // two calls that switch them off; a new early exit would have to do the same.
    jpatchercontroller_setkeepnewobjects(ctl, 1);
    jpatcher_beginlognewobjects(c->patcher);
    patcherview_doinsert(view, d);
    object_free(d);
    long n = 0;
    t_atom* made = nullptr;
    t_jbox* box = nullptr;
    if (jpatcher_getnewobjects(c->patcher, &n, &made) == 0 && n > 0 && made) {
        // Only the first object reported is used. If nothing was made, box stays null and so does
        // the result.
        box = (t_jbox*)atom_getobj(made);
        // The controller may already have opened the editor (the view's "begineditbox"); the
        // box is new either way, and goes when left empty.
        if (c->editor && c->editBox == box) c->editBoxIsNew = true;
        else c->beginEditBox(box, true);
        if (c->editor && initial->s_name[0]) {
            c->editor->setText(juce::String::fromUTF8(initial->s_name), true);
            c->editor->moveCaretToEnd();
        }
        if (complete && c->boxComponentFromBox(box)) c->showAutocompletion();
    }
    // The list is ours to free; the box pointer was already read from it.
    if (made) sysmem_freeptr(made);
    jpatchercontroller_setkeepnewobjects(ctl, 0);
    jpatcher_endlognewobjects(c->patcher);
    return (t_object*)box;
}

// Hands a box dictionary to the patcher's controller. Without a canvas, dictionary or controller
// it does nothing, and callers get no sign of that.
KEL_API void patcherview_doinsert(t_object* view, t_dictionary* box) {
    PatcherComponent* c = canvasOf(view);
    t_object* ctl = c && box ? jpatcher_get_controller(c->patcher) : nullptr;
    if (!ctl) return;
    t_dictionary* wrapper = dictionary_new();
    // The controller is given a dictionary that holds the box under the key "box", so the caller's
    // dictionary is wrapped for the call.
    dictionary_appenddictionary(wrapper, sym("box"), (t_object*)box);
    long flags = 0x859;
    // The extra flag needs all three: patching mechanics enabled, the canvas not in presentation,
    // and the modifier bit held at this moment.
    if (g_kel_patching_mechanics_enabled && !c->isPresentation() && (jkeyboard_getcurrentmodifiers() & 2)) flags |= 0x400;
    jpatchercontroller_setautoeditnextbox(ctl, 1);
    // The controller knows the view only for the length of the call; it is set back to null so
    // that later insertions do not refer to it.
    jpatchercontroller_setpatcherview(ctl, view);
    t_atom a;
    atom_setobj(&a, wrapper);
    jpatchercontroller_newobjects(ctl, 1, &a, flags);
    jpatchercontroller_setpatcherview(ctl, nullptr);
    // The box dictionary stays the caller's.
    dictionary_chuckentry(wrapper, sym("box"));
    // Safe for the caller only after the entry is detached: freeing the wrapper with the box
    // inside would free the box too, and callers such as view_insertobj free it again.
    object_free(wrapper);
}
