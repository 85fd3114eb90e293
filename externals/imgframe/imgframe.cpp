// imgframe: a box showing a bitmap or an SVG picture found through the search path, embedded
// in the patcher or handed over as a surface; fitted to the box, cropped or moved by offsets,
// and sent out as a matrix of the matrix layer on "bang".
#include "externals/glue/kel_boxattrs.h"

#include "data/atomarray.h"
#include "data/dictionary.h"
#include "data/kel_binarydata.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_toolfile.h"
#include "kernel/kel_plk.h"
#include "sched/kel_qelem.h"
#include "ui/view/kel_patcherview.h"
#include "patcher/kel_jdrag.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

// The interaction header carries the toolkit; a bundle needs only this call of it.
KEL_API void jmouse_setcursor(t_object* view, t_object* box, long code);

namespace {

// The box comes first, so a pointer to this struct also serves as a pointer to its box and object.
struct t_imgframe {
    t_jbox box;
    // Loading a picture of one kind drops the other kind. Painting looks at the surface first and
    // at the SVG when there is none.
    t_jsurface* surface;
    t_jsvg* svg;
    t_rect srcrect;
    char autofit, forceaspect;
    // Where the bitmap goes in the box when autofit is off; the offsets are added in both cases.
    t_rect destrect;
    double xoffset, yoffset;
    t_pt lastpoint;
    t_atom_long dragging;
    t_symbol* pic;
    // The default folder at the time the box was made, tried when the search path doesn't have the
    // file.
    short defaultpath;
    // The folder of the last file loaded, tried after defaultpath; 0 means none is known.
    t_atom_long j_vol2;
    t_object* data;
    char embed;
    // The picture as encoded file bytes, kept so that saving an embedded picture needn't encode it
    // again.
    char* filedata;
    t_atom_long filesize;
    double alpha;
    t_symbol* dataformat;
    // The matrix object, made at the first bang and reused by later ones.
    t_object* wrapper;
    void* outlet;
};

t_class* s_imgframe;
t_symbol *ps_pic, *ps_imagefile, *ps_K, *ps_empty, *ps_picture_loaded, *ps_none, *ps_data, *ps_read, *ps_readany,
    *ps_prect, *ps_presrect;

void redraw(t_imgframe* x) { jbox_redraw(&x->box); }

// Has to go with each change of picture: jimgframe_jsave writes these bytes without comparing them
// to the surface.
void dropcache(t_imgframe* x) {
    if (x->filedata) sysmem_freeptr(x->filedata);
    x->filedata = nullptr;
    x->filesize = 0;
}

// Both rectangles become the full size of the bitmap, which discards a destination set before.
// jimgframe_new therefore reads the saved destination after its loading is done.
void jimgframe_initrect(t_imgframe* x) {
    x->srcrect = x->surface ? t_rect{0, 0, (double)jgraphics_image_surface_get_width(x->surface),
                                     (double)jgraphics_image_surface_get_height(x->surface)}
                            : t_rect{0, 0, 0, 0};
    x->destrect = x->srcrect;
}

void dropsurface(t_imgframe* x) {
    if (x->surface) jgraphics_surface_destroy(x->surface);
    x->surface = nullptr;
}
void dropsvg(t_imgframe* x) {
    if (x->svg) jsvg_destroy(x->svg);
    x->svg = nullptr;
}

bool ends_svg(const char* name) {
    const size_t n = std::strlen(name);
    // At least one character must stand before the extension: "a.SVG" counts, ".svg" alone
    // doesn't.
    return n >= 5 && strcasecmp(name + n - 4, ".svg") == 0;
}

// The new picture is loaded before the old one is dropped, so a missing file, a cancelled dialog
// or a failed load leaves the box as it was.
void jimgframe_dopict(t_imgframe* x, t_symbol* s, long ac, t_atom* av) {
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    if (ac >= 1 && av) {
        if (atom_gettype(av) != A_SYM || atom_getsym(av) == ps_none) return;
        std::snprintf(name, sizeof name, "%s", atom_getsym(av)->s_name);
        if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) {
            t_fileinfo info;
            // The search path comes first, then the default folder, then the folder of the last
            // picture. If none has the file, the call ends without a message.
            if (path_fileinfo(name, x->defaultpath, &info) == 0) path = x->defaultpath;
            else if (x->j_vol2 && path_fileinfo(name, (short)x->j_vol2, &info) == 0) path = (short)x->j_vol2;
            else return;
        }
    } else {
        long ntypes = 0;
        uint32_t* types = nullptr;
        char alloc = 0;
        // For "readany" the list stays empty, which leaves the dialog without a type filter.
        if (s != ps_readany) jgraphics_getfiletypes(nullptr, &ntypes, &types, &alloc);
        const long r = open_dialog(name, &path, &type, (const t_fourcc*)types, (short)ntypes);
        // Freed before the result is looked at, so a cancelled dialog releases the list too.
        if (alloc && types) sysmem_freeptr(types);
        if (r != 0) return;
    }
    if (ends_svg(name)) {
        t_jsvg* v = jsvg_create_from_file(name, path);
        if (!v) {
            object_error((t_object*)x, "can't load file %s", name);
            return;
        }
        dropsvg(x);
        dropsurface(x);
        dropcache(x);
        x->svg = v;
    } else {
        t_jsurface* img = jgraphics_image_surface_create_from_file(name, path);
        if (!img) {
            object_error((t_object*)x, "can't load file %s", name);
            return;
        }
        dropsurface(x);
        dropsvg(x);
        dropcache(x);
        x->surface = img;
        // Needed for bitmaps alone; an SVG is painted over the whole box and uses neither
        // rectangle.
        jimgframe_initrect(x);
    }
    object_notify(x, ps_picture_loaded, nullptr);
    x->pic = gensym(name);
    // The folder is kept with the name, as file usage, path updates and later searches need both.
    x->j_vol2 = path;
    object_attr_touch(x, ps_pic);
    redraw(x);
}

// Deferred to the main thread, since loading may open a dialog and redraws the box. The selector
// goes along so that jimgframe_dopict can tell "readany" from the others.
void jimgframe_pict(t_imgframe* x, t_symbol* s, long ac, t_atom* av) { defer(x, (method)jimgframe_dopict, s, (short)ac, av); }

t_kel_err jimgframe_setattr_pict(t_imgframe* x, void*, long ac, t_atom* av) {
    if (ac < 1 || !av || atom_gettype(av) != A_SYM) return 0;
    t_symbol* s = atom_getsym(av);
    // An empty name changes the attribute and leaves the picture in place. The load runs at once
    // here, not deferred.
    if (s != ps_empty) jimgframe_dopict(x, ps_read, 1, av);
    // Stored even if the file wasn't found, so the name is still there when the patcher is saved.
    x->pic = s;
    return 0;
}

t_kel_err jimgframe_setattr_autofit(t_imgframe* x, void*, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    const char v = atom_getlong(av) != 0 ? 1 : 0;
    // Setting the same value again must not reset the offsets; jimgframe_new relies on this while
    // it restores a saved box.
    if (v == x->autofit) return 0;
    x->xoffset = x->yoffset = 0;
    x->autofit = v;
    redraw(x);
    return 0;
}

// Both sizes are 0 without a bitmap, and so for an SVG too; the callers then leave the aspect
// ratio alone or take it as 1.
double bitmap_w(const t_imgframe* x) { return x->surface ? (double)jgraphics_image_surface_get_width(x->surface) : 0; }
double bitmap_h(const t_imgframe* x) { return x->surface ? (double)jgraphics_image_surface_get_height(x->surface) : 0; }

// The rectangle brought to the bitmap's aspect ratio; a ratio of 0 (an empty side) counts as 1.
void jimgframe_correctrect(t_imgframe* x, t_symbol* which, t_rect r) {
    const double w = bitmap_w(x), h = bitmap_h(x);
    // The longer side stays and the other follows from it. For a bitmap of 200 by 100, a rectangle
    // of 80 by 60 becomes 80 by 40, and one of 60 by 80 becomes 160 by 80.
    if (r.width > r.height) {
        const double ratio = w > 0 && h > 0 ? h / w : 1;
        r.height = r.width * ratio;
    } else {
        const double ratio = w > 0 && h > 0 ? w / h : 1;
        r.width = r.height * ratio;
    }
    object_attr_set_rect(&x->box, which, &r);
}

t_kel_err jimgframe_setattr_forceaspect(t_imgframe* x, void*, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    const char was = x->forceaspect;
    x->forceaspect = atom_getlong(av) != 0 ? 1 : 0;
    // The rectangles are corrected just when the attribute goes from off to on.
    if (was || !x->forceaspect) return 0;
    t_rect r{};
    // The presentation rectangle is corrected if the box is part of the presentation; the patching
    // rectangle is corrected in either case.
    if (jbox_get_presentation(&x->box) && jbox_get_rect_for_sym(&x->box, ps_presrect, &r) == 0)
        jimgframe_correctrect(x, ps_presrect, r);
    if (jbox_get_rect_for_sym(&x->box, ps_prect, &r) == 0) jimgframe_correctrect(x, ps_prect, r);
    return 0;
}

void setdest(t_imgframe* x, double rx, double ry, double rw, double rh) {
    // A destination with a size switches autofit off, as painting would ignore the rectangle
    // otherwise. One with both sides 0 leaves autofit alone.
    if (rw != 0 || rh != 0) x->autofit = 0;
    x->destrect = t_rect{rx, ry, rw, rh};
    redraw(x);
}

t_kel_err jimgframe_setattr_destrect(t_imgframe* x, void*, long ac, t_atom* av) {
    double v[4] = {0, 0, 0, 0};
    // Values that aren't given count as 0, so two numbers set a position with no size.
    for (long i = 0; i < 4 && i < ac && av; ++i) v[i] = atom_getfloat(av + i);
    setdest(x, v[0], v[1], v[2], v[3]);
    return 0;
}

t_kel_err jimgframe_setattr_xoffset(t_imgframe* x, void*, long ac, t_atom* av) {
    if (ac >= 1 && av) x->xoffset = atom_getfloat(av);
    redraw(x);
    return 0;
}
t_kel_err jimgframe_setattr_yoffset(t_imgframe* x, void*, long ac, t_atom* av) {
    if (ac >= 1 && av) x->yoffset = atom_getfloat(av);
    redraw(x);
    return 0;
}

void jimgframe_noscale(t_imgframe* x) {
    // Back to the bitmap at its own size in the top left corner. The fields are written directly,
    // so no setter runs.
    x->autofit = x->forceaspect = 0;
    x->xoffset = x->yoffset = 0;
    x->destrect = x->srcrect;
    redraw(x);
}

void jimgframe_offset(t_imgframe* x, double dx, double dy) {
    x->xoffset = dx;
    x->yoffset = dy;
    redraw(x);
}

void jimgframe_rect(t_imgframe* x, t_symbol*, long ac, t_atom* av) { jimgframe_setattr_destrect(x, nullptr, ac, av); }

// Lets "matrix" and "scalemode" be accepted without any effect.
void jimgframe_nothing(t_imgframe*, t_symbol*, long, t_atom*) {}

long jimgframe_oksize(t_imgframe* x, t_jbox*, t_rect* r, t_symbol*) {
    const double bw = bitmap_w(x), bh = bitmap_h(x);
    // Without a bitmap to take the ratio from, an SVG included, any size is accepted as it is.
    if (!x->forceaspect || bw <= 0) return 1;
    // A bitmap with no height would make the height 0 and its inverse infinite: it counts as square.
    const double ratio = bh > 0 ? bh / bw : 1;
    // The height asked for is ignored and follows from the width, and the shorter side is at least
    // 10. With a ratio of 0.5, a width of 12 would give a height of 6, so the width becomes 20 and
    // the height 10; with a ratio of 2 the least size is 10 by 20.
    double w = r->width;
    if (ratio > 1) {
        if (w < 10) w = 10;
    } else if (w * ratio < 10) {
        w = 10 / ratio;
    }
    r->width = w;
    r->height = w * ratio;
    return 0;
}

void jimgframe_paint(t_imgframe* x, t_object* view) {
    t_rect r{};
    t_jgraphics* g = patcherview_get_jgraphics(view);
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != 0) return;
    // In an unlocked patcher the box gets an outline, drawn before the test for alpha, so an empty
    // or fully transparent box can still be seen.
    if (!patcherview_get_locked(view)) {
        jgraphics_set_source_shared(g);
        jgraphics_set_line_width(g, 1);
        jgraphics_rectangle(g, 0, 0, r.width, r.height);
        jgraphics_stroke(g);
    }
    if (x->alpha == 0) return;
    if (x->surface) {
        // The offsets move the picture in both modes, so with autofit it can be pushed partly out
        // of the box.
        t_rect d = x->autofit ? t_rect{0, 0, r.width, r.height} : x->destrect;
        d.x += x->xoffset;
        d.y += x->yoffset;
        jgraphics_set_source_rgba(g, 1, 1, 1, x->alpha);
        if (x->alpha >= 1) {
            jgraphics_image_surface_draw(g, x->surface, x->srcrect, d);
        } else {
            // The picture's own opacity times the box's: drawn whole into a group (the source's
            // alpha would apply twice otherwise), which is painted at the box's.
            jgraphics_push_group(g);
            jgraphics_set_source_rgba(g, 1, 1, 1, 1);
            jgraphics_image_surface_draw(g, x->surface, x->srcrect, d);
            jgraphics_pop_group_to_source(g);
            jgraphics_paint_with_alpha(g, x->alpha);
        }
    } else if (x->svg) {
        // An SVG fills the box; autofit, the destination and the offsets have no effect on it.
        t_rect whole{0, 0, r.width, r.height};
        jgraphics_draw_jsvg(g, x->svg, &whole, 0, x->alpha);
    }
}

void jimgframe_mousedown(t_imgframe* x, t_object* view, t_pt pt, long modifiers) {
    // Command and Shift; Command is the Ctrl key here.
    if ((modifiers & 3) != 3) return;
    x->dragging = 1;
    x->lastpoint = pt;
    jmouse_setcursor(view, &x->box.b_ob, 7);
}

void jimgframe_mousedrag(t_imgframe* x, t_object*, t_pt pt, long) {
    if (!x->dragging) return;
    // Each event adds the distance from the one before, so lastpoint has to be moved along after
    // it is used.
    x->xoffset += pt.x - x->lastpoint.x;
    x->yoffset += pt.y - x->lastpoint.y;
    redraw(x);
    x->lastpoint = pt;
}

void jimgframe_mouseup(t_imgframe* x, t_object* view, t_pt, long) {
    if (!x->dragging) return;
    x->dragging = 0;
    jmouse_setcursor(view, &x->box.b_ob, 1);
}

void jimgframe_bang(t_imgframe* x) {
    // An SVG has no surface, so nothing is sent for it.
    if (!x->surface) return;
    static t_symbol* const getmatrix = gensym("getmatrix");
    if (!x->wrapper) {
        t_atom a[5];
        // A unique name keeps several boxes from writing into the same matrix.
        atom_setsym(a, symbol_unique());
        atom_setlong(a + 1, 4);
        atom_setsym(a + 2, gensym("char"));
        atom_setlong(a + 3, 1);
        atom_setlong(a + 4, 1);
        x->wrapper = static_cast<t_object*>(plk_object_new_imp(nullptr, gensym("plk_matrix_wrapper"), 5, a));
        if (!x->wrapper) return;
        if (void* m = object_method(x->wrapper, getmatrix)) plk_attr_setlong(m, gensym("flags"), 2);
    }
    void* m = object_method(x->wrapper, getmatrix);
    if (!m) return;
    // The matrix is filled anew at each bang, so it follows a change of picture.
    object_method(m, gensym("from_image_surface"), x->surface);
    // The outlet sends the name of the matrix, not its data; a receiver finds the matrix by that
    // name.
    if (t_symbol* name = object_attr_getsym(x->wrapper, gensym("name"))) {
        t_atom a;
        atom_setsym(&a, name);
        outlet_anything(x->outlet, gensym("plk_matrix"), 1, &a);
    }
}

// The box takes the surface over and destroys it when the picture changes or the box is freed.
// Embedding is switched on because there is no file to load this picture from again.
void jimgframe_surfacebuffer(t_imgframe* x, t_jsurface* s) {
    dropsurface(x);
    dropsvg(x);
    x->surface = s;
    jimgframe_initrect(x);
    dropcache(x);
    x->embed = 1;
    redraw(x);
}

// Forgets the surface without destroying it, which leaves that to whoever else holds it.
void jimgframe_clearsurfacebuffer(t_imgframe* x) { x->surface = nullptr; }

void jimgframe_getfiletypes(t_imgframe*, long* count, uint32_t** types, char* alloc) {
    jgraphics_getfiletypes(nullptr, count, types, alloc);
}

long jimgframe_acceptsdrag_unlocked(t_imgframe* x, t_jdrag* d) {
    if (jdrag_matchdragrole(d, ps_imagefile, 0) || jdrag_matchdragrole(d, gensym("vectorimagefile"), 0)) {
        // Registers "read" as the action for the dropped file, the same message that a patch can
        // send.
        jdrag_box_add(d, &x->box, ps_read);
        return 1;
    }
    return 0;
}

void* jimgframe_jsave(t_imgframe* x, t_dictionary* d) {
    if (!x->embed || !x->surface || !d) return nullptr;
    // Bytes from an earlier save or from the loaded patcher are written as they are, in the format
    // they came in.
    if (x->filedata) {
        binarydata_appendtodictionary(x->filedata, (long)x->filesize, ps_data, x->dataformat, d);
        return nullptr;
    }
    void* bytes = nullptr;
    long size = 0;
    jgraphics_write_image_surface_to_filedata(x->surface, 0, &bytes, &size);
    if (!bytes || size <= 0) return nullptr;
    x->dataformat = gensym("png");
    binarydata_appendtodictionary(bytes, size, ps_data, x->dataformat, d);
    // The encoded bytes become the cache, so they aren't freed here; dropcache does that once the
    // picture changes.
    x->filedata = static_cast<char*>(bytes);
    x->filesize = size;
    return nullptr;
}

void jimgframe_assist(t_imgframe*, void*, long io, long, char* s) {
    std::snprintf(s, 256, "%s", io == 1 ? "read Changes File, offset Changes Visible Area" : "(matrix) out");
}

void imgframe_fileusage(t_imgframe* x, void* w) {
    // The name alone doesn't say which file is meant, so a picture with no known folder isn't
    // listed.
    if (x->pic != ps_empty && x->j_vol2) fileusage_addfile((t_binbuf*)w, 0, x->pic->s_name, (short)x->j_vol2);
}

void imgframe_updatepath(t_imgframe* x) {
    char name[MAX_PATH_CHARS];
    std::snprintf(name, sizeof name, "%s", x->pic->s_name);
    // pic is read without a null check above; jimgframe_new starts it as the empty symbol for that
    // reason.
    if (x->pic == ps_empty || !updatepath_pathhaschanged(name, (short)x->j_vol2)) return;
    t_atom a;
    atom_setsym(&a, x->pic);
    jimgframe_dopict(x, ps_read, 1, &a);
}

// Turns a plain list of arguments into the dictionary entries that jimgframe_new and the
// attributes read.
t_kel_err jimgframe_stdargs(t_dictionary* d, t_symbol*, long ac, t_atom* av) {
    if (!d || ac < 4 || !av) return 0;
    auto L = [av](long i) { return (double)atom_getlong(av + i); };
    // Four corner values become position and size, one pixel further in on each side: 10 20 110 70
    // gives 11 21 98 48.
    auto rect = [&](t_symbol* key, long i) {
        t_atom r[4];
        atom_setfloat(r, L(i) + 1);
        atom_setfloat(r + 1, L(i + 1) + 1);
        atom_setfloat(r + 2, L(i + 2) - L(i) - 2);
        atom_setfloat(r + 3, L(i + 3) - L(i + 1) - 2);
        dictionary_appendatoms(d, key, 4, r);
    };
    // Exactly four arguments are the corners of the box. In a longer list the first four already
    // are position and size and go in unchanged.
    if (ac == 4) {
        rect(ps_prect, 0);
        return 0;
    }
    t_atom r[4];
    for (int i = 0; i < 4; ++i) atom_setfloat(r + i, L(i));
    dictionary_appendatoms(d, ps_prect, 4, r);
    dictionary_appendsym(d, ps_pic, atom_getsym(av + 4));
    if (ac >= 6) dictionary_appendlong(d, gensym("xoffset"), atom_getlong(av + 5));
    if (ac >= 7) dictionary_appendlong(d, gensym("yoffset"), atom_getlong(av + 6));
    if (ac >= 12) {
        // The twelfth argument picks the fit: 2 takes a destination from the four corner values
        // after it, and 3 turns autofit on.
        const t_atom_long mode = atom_getlong(av + 11);
        if (mode == 2 && ac >= 16) rect(gensym("destrect"), 12);
        else if (mode == 3) dictionary_appendlong(d, gensym("autofit"), 1);
    }
    return 0;
}

// A surface handed over by the object bound to "#K"; that object is freed only when it
// answered, since only then is it one made for this hand-over.
void jimgframe_getqpicture(t_imgframe* x) {
    auto* k = static_cast<t_object*>(ps_K->s_thing);
    // The symbol may still point to an object that has been freed, so the pointer is checked
    // before it is asked for a method.
    if (!k || !object_valid(k)) return;
    static t_symbol* const getpict = gensym("getpictsurface");
    if (!zgetfn(k, getpict)) return;
    t_jsurface* s = nullptr;
    object_method(k, getpict, &s);
    // Freed after the surface has been fetched, and unbound next, so that the next box made
    // doesn't find a dead object.
    object_free(k);
    ps_K->s_thing = nullptr;
    if (s) jimgframe_surfacebuffer(x, s);
}

void* jimgframe_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = static_cast<t_imgframe*>(object_alloc(s_imgframe));
    if (!x) return nullptr;
    // These defaults have to be in place before the attributes are processed, since setting pic
    // may load a file and uses the folder.
    x->defaultpath = path_getdefault();
    x->pic = x->dataformat = ps_empty;
    // A dictionary without an alpha entry would otherwise leave the picture invisible.
    x->alpha = 1;
    if (jbox_new(&x->box, BOXFLAG_DRAWFIRSTIN | BOXFLAG_NOBORDER | BOXFLAG_DRAWINLAST | BOXFLAG_GROWBOTH | BOXFLAG_CANHILITE, ac,
                 av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    x->outlet = outlet_new(x, "plk_matrix");
    double f = 0;
    t_atom_long l = 0;
    // Offsets and autofit go into the fields before the attributes are processed. The autofit
    // setter then sees no change and doesn't reset the saved offsets.
    if (dictionary_getfloat(d, gensym("xoffset"), &f) == 0) x->xoffset = f;
    if (dictionary_getfloat(d, gensym("yoffset"), &f) == 0) x->yoffset = f;
    if (dictionary_getlong(d, gensym("autofit"), &l) == 0) x->autofit = l != 0;
    // Set directly for a like reason: the setter sees the attribute already on and doesn't alter
    // the saved rectangles.
    if (dictionary_getlong(d, gensym("forceaspect"), &l) == 0) x->forceaspect = (char)l;
    attr_dictionary_process(x, d);
    t_object* data = nullptr;
    if (dictionary_getatomarray(d, ps_data, &data) == 0 && data) x->data = data;
    if (x->data) {
        void* bytes = nullptr;
        long size = 0;
        t_symbol* format = nullptr;
        if (atomarray_decodebinarydata((t_atomarray*)x->data, &bytes, &size, &format) == 0 && bytes) {
            // The decoded bytes stay as the cache, so an unchanged picture is saved again byte for
            // byte; dropcache frees them.
            x->filedata = static_cast<char*>(bytes);
            x->filesize = size;
            x->dataformat = format ? format : ps_empty;
            x->surface = jgraphics_image_surface_create_from_filedata(bytes, (unsigned long)size);
            jimgframe_initrect(x);
        } else {
            object_error((t_object*)x, "error decoding embedded image data");
        }
    } else {
        // A box without embedded data may be one made to receive a surface.
        jimgframe_getqpicture(x);
    }
    long n = 0;
    t_atom* r = nullptr;
    // Comes after all loading, which resets the destination. Writing the field directly leaves the
    // saved autofit as it is.
    if (dictionary_getatoms(d, gensym("destrect"), &n, &r) == 0 && n >= 4)
        x->destrect = t_rect{atom_getfloat(r), atom_getfloat(r + 1), atom_getfloat(r + 2), atom_getfloat(r + 3)};
    // A box placed without a size of its own is the class's 100 by 50.
    if (!dictionary_hasentry(d, ps_prect) && x->box.patching_rect.width <= 0 && x->box.patching_rect.height <= 0) {
        x->box.patching_rect.width = 100;
        x->box.patching_rect.height = 50;
    }
    // Called last, when the picture, the attributes and the size are all set.
    jbox_ready(&x->box);
    return x;
}

void jimgframe_free(t_imgframe* x) {
    // What the box owns is released first; jbox_free ends the box itself.
    if (x->wrapper) object_free(x->wrapper);
    dropsurface(x);
    dropsvg(x);
    dropcache(x);
    jbox_free(&x->box);
}

void imgframe_initclass() {
    using namespace kelbox;
    t_class* c = class_new("imgframe", (method)jimgframe_new, (method)jimgframe_free, (long)sizeof(t_imgframe), nullptr, A_GIMME, 0);
    // Makes the constructor receive a dictionary, without which jimgframe_new returns null.
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)jimgframe_paint, "paint", A_CANT, 0);
    // Three names share one method; the selector passed on tells them apart.
    for (const char* n : {"pict", "read", "readany"}) class_addmethod(c, (method)jimgframe_pict, n, A_GIMME, 0);
    class_addmethod(c, (method)jimgframe_noscale, "noscale", 0);
    class_addmethod(c, (method)jimgframe_offset, "offset", A_FLOAT, A_FLOAT, 0);
    class_addmethod(c, (method)jimgframe_rect, "rect", A_GIMME, 0);
    class_addmethod(c, (method)jimgframe_nothing, "matrix", A_GIMME, 0);
    class_addmethod(c, (method)jimgframe_nothing, "scalemode", A_GIMME, 0);
    class_addmethod(c, (method)jimgframe_bang, "bang", 0);
    class_addmethod(c, (method)jimgframe_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)jimgframe_mousedrag, "mousedrag", A_CANT, 0);
    class_addmethod(c, (method)jimgframe_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)jimgframe_surfacebuffer, "surfacebuffer", A_CANT, 0);
    class_addmethod(c, (method)jimgframe_clearsurfacebuffer, "clearsurfacebuffer", A_CANT, 0);
    class_addmethod(c, (method)jimgframe_getfiletypes, "getfiletypes", A_CANT, 0);
    class_addmethod(c, (method)jimgframe_acceptsdrag_unlocked, "acceptsdrag_unlocked", A_CANT, 0);
    class_addmethod(c, (method)jimgframe_oksize, "oksize", A_CANT, 0);
    class_addmethod(c, (method)jbox_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)jimgframe_stdargs, "stdargs", A_CANT, 0);
    class_addmethod(c, (method)jimgframe_jsave, "jsave", A_CANT, 0);
    class_addmethod(c, (method)jimgframe_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)imgframe_fileusage, "fileusage", A_CANT, 0);
    class_addmethod(c, (method)imgframe_updatepath, "updatepath", A_CANT, 0);
    // Marks the two messages without effect as undocumented.
    for (const char* n : {"matrix", "scalemode"})
        if (t_method_object* m = class_getmethod_object(c, gensym(n))) object_addattr_parse(m, "undocumented", gensym("long"), 0, "1");
    if (t_method_object* m = class_getmethod_object(c, gensym("bang")))
        object_addattr_format(m, "introduced", gensym("symbol"), 0, "s", gensym_tr("7.0.0"));

#define OFF(f) (long)offsetof(t_imgframe, f)
    add(c, "pic", "symbol", OFF(pic), "Image File", "<none>", SAVE | PAINT | BASIC, (method)jimgframe_setattr_pict);
    style(c, "pic", "bitmapandvectorfile");
    add(c, "autofit", "char", OFF(autofit), "Scale to Box", "0", SAVE | PAINT | BASIC, (method)jimgframe_setattr_autofit);
    style(c, "autofit", "onoff");
    add(c, "forceaspect", "char", OFF(forceaspect), "Fixed Aspect Ratio", "0", SAVE | PAINT | BASIC,
        (method)jimgframe_setattr_forceaspect);
    style(c, "forceaspect", "onoff");
    class_attr_addattr_format(c, "forceaspect", "introduced", gensym("symbol"), 0, "s", gensym_tr("7.0.0"));
    add(c, "xoffset", "float64", OFF(xoffset), "Source X Offset", "0.", SAVE | PAINT, (method)jimgframe_setattr_xoffset);
    add(c, "yoffset", "float64", OFF(yoffset), "Source Y Offset", "0.", SAVE | PAINT, (method)jimgframe_setattr_yoffset);
    // Added apart from the others because it is an array of four numbers in the struct.
    class_addattr(c, attr_offset_array_new("destrect", gensym("float64"), 4, 0, nullptr, (method)jimgframe_setattr_destrect, 0,
                                           OFF(destrect)));
    label(c, "destrect", "Destination Rectangle");
    style(c, "destrect", "rect");
    for (const char* n : {"pic", "autofit", "forceaspect", "xoffset", "yoffset", "destrect"}) category(c, n, "Value");
    add(c, "embed", "char", OFF(embed), "Embed Image in Patcher", "0", SAVE | BASIC);
    style(c, "embed", "onoff");
    add(c, "data", "object", OFF(data), nullptr, nullptr, INVISIBLE);
    class_attr_addattr_parse(c, "data", "atomarray", gensym("long"), 0, "1");
    // The folder number is kept from being set from outside; jimgframe_dopict writes the field
    // itself.
    add(c, "j_vol2", "atom_long", OFF(j_vol2), nullptr, nullptr, INVISIBLE, nullptr, nullptr,
        ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER);
    // Painting relies on these limits: 0 skips the picture and 1 draws it without a group.
    clip(add(c, "alpha", "float64", OFF(alpha), "Transparency", "1.", SAVE | PAINT | BASIC), 0, 1);
    category(c, "alpha", "Appearance");
#undef OFF
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 100. 50.");
    class_register(gensym("box"), c);
    // jimgframe_new allocates from this class pointer.
    s_imgframe = c;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    // If the common symbols can't be set up, the class isn't registered and no box of this kind
    // can be made.
    if (!common_symbols_init()) {
        error("imgframe: built for another kernel");
        return;
    }
    jpatcher_syms_init();
    imgframe_initclass();
    // Symbols are unique for each text, so the methods compare these pointers instead of strings.
    // They have to be set before the first box is made.
    ps_pic = gensym("pic");
    ps_imagefile = gensym("imagefile");
    ps_K = gensym("#K");
    ps_empty = gensym("");
    ps_picture_loaded = gensym("picture_loaded");
    ps_none = gensym("<none>");
    ps_data = gensym("data");
    ps_read = gensym("read");
    ps_readany = gensym("readany");
    ps_prect = gensym("patching_rect");
    ps_presrect = gensym("presentation_rect");
}
