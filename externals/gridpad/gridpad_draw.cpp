// gridpad: the cell and background pictures (loading, transparency, masks) and painting.
#include "externals/gridpad/gridpad.h"

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_toolfile.h"
#include "ui/view/kel_patcherview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gridpad {

namespace {

// Any pixel between clear and opaque, or both clear and opaque pixels, is transparency of the picture's own.
bool has_transparency(t_jsurface* s) {
    const long w = jgraphics_image_surface_get_width(s), h = jgraphics_image_surface_get_height(s);
    bool clear = false, opaque = false;
    for (long i = 0; i < w; ++i)
        for (long j = 0; j < h; ++j) {
            t_jrgba c{};
            jgraphics_image_surface_get_pixel(s, i, j, &c);
            // A partly clear pixel settles the question at once. The end of the loops is reached
            // when the pixels are all opaque, all clear or absent, so a wholly clear picture
            // counts as having no transparency of its own.
            if (c.alpha > 0 && c.alpha < 1) return true;
            (c.alpha == 0 ? clear : opaque) = true;
            if (clear && opaque) return true;
        }
    return false;
}

// Takes the address of the pointer so that it can be nulled; a later call on the same field then
// does nothing.
void destroy(t_jsurface** s) {
    if (*s) jgraphics_surface_destroy(*s);
    *s = nullptr;
}

// A picture of a file is shared by every user of that file; before its pixels change this
// object takes a copy of its own, so the others keep drawing the file as it is.
void own_cellpicture(t_gridpad* x) {
    // A copy made earlier is kept, so masking again costs no further copy.
    if (x->cellprivate || !x->cellimage) return;
    const long w = jgraphics_image_surface_get_width(x->cellimage), h = jgraphics_image_surface_get_height(x->cellimage);
    t_jsurface* copy = jgraphics_image_surface_create(0, w, h);
    if (!copy) return;
    long sls = 0, sps = 0, dls = 0, dps = 0;
    const unsigned char* src = jgraphics_image_surface_lockpixels_readonly(x->cellimage, 0, 0, w, h, &sls, &sps);
    unsigned char* dst = jgraphics_image_surface_lockpixels(copy, 0, 0, w, h, &dls, &dps);
    // Rows are copied one at a time because the two surfaces may have different row strides; the
    // pixel strides must agree, since w * sps bytes are taken from both.
    if (src && dst && sps == dps)
        for (long j = 0; j < h; ++j) std::memcpy(dst + j * dls, src + j * sls, (size_t)(w * sps));
    jgraphics_image_surface_unlockpixels(copy, dst);
    jgraphics_image_surface_unlockpixels_readonly(x->cellimage, src);
    // The shared surface is let go after both locks are released, and the copy takes its place in
    // the same field, so the drawing code needs no case for it.
    jgraphics_surface_destroy(x->cellimage);
    x->cellimage = copy;
    x->cellprivate = 1;
}

// Black in the mask is opaque and white is clear: a grey of 0.25 in all three channels gives an
// alpha of 0.75.
double mask_alpha(const t_jrgba& m) { return 1.0 - (m.red + m.green + m.blue) / 3.0; }

} // namespace

void freepictures(t_gridpad* x) {
    destroy(&x->cellimage);
    destroy(&x->bkgndimage);
}

// With an argument the file is searched for, or the picture is cleared when the name stands for no
// file; without one a dialog asks. The flag cell picks the cell or the background picture, and
// anytype lifts the file type filter from search and dialog alike.
void gridpad_dopicture(t_gridpad* x, t_symbol*, long ac, t_atom* av, bool cell, bool anytype) {
    long ntypes = 0;
    uint32_t* types = nullptr;
    char alloc = 0;
    if (!anytype) jgraphics_getfiletypes(nullptr, &ntypes, &types, &alloc);
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    // The type list is needed until the search or the dialog has ended, so each way out before
    // loading has to call this.
    auto done = [&] {
        if (alloc && types) sysmem_freeptr(types);
    };
    if (ac >= 1 && av) {
        t_symbol* s = atom_getsym(av);
        if (nofile(s)) {
            destroy(cell ? &x->cellimage : &x->bkgndimage);
            if (cell) {
                x->cellpict = s;
                // The default name also resets the layout that goes with it: a clicked and an
                // inactive row, and no mask.
                if (s == ps_default) {
                    x->inactiveimage = x->clickedimage = 1;
                    x->imagemask = 0;
                    object_attr_setdisabled(x, ps_imagemask, 1);
                }
            } else {
                x->bkgndpict = s;
            }
            done();
            return;
        }
        // The text of a symbol is shared by its users, so the search works on a local copy.
        std::snprintf(name, sizeof name, "%s", s->s_name);
        if (locatefile_extended(name, &path, &type, (const t_fourcc*)types, (short)ntypes) != 0) {
            object_error((t_object*)x, "can't find file %s", s->s_name);
            done();
            return;
        }
    } else if (open_dialog(name, &path, &type, (const t_fourcc*)types, (short)ntypes) != 0) {
        done();
        return;
    }
    done();
    {
        // gridpad_paint holds the same lock while it draws, so a surface can't be destroyed under
        // a running paint.
        Guard g(*x->lock);
        // The old picture goes before the new one is loaded. After a failed load the field stays
        // null, and painting falls back to drawn cells or the plain background colour.
        destroy(cell ? &x->cellimage : &x->bkgndimage);
        t_jsurface* s = jgraphics_image_surface_create_referenced(name, path);
        if (!s) {
            x->cellpath = x->bkgndpath = 0;
            object_error((t_object*)x, "error %ld loading %s", -1L, name);
            return;
        }
        if (cell) {
            x->cellimage = s;
            // The new surface is a shared one again, so the next mask has to make a fresh copy.
            x->cellprivate = 0;
            x->cellpath = path;
            x->cellpict = gensym(name);
            // A picture with transparency of its own takes no mask: the attribute is disabled and
            // its value switched off.
            const bool transparent = has_transparency(s);
            object_attr_setdisabled(x, ps_imagemask, transparent ? 1 : 0);
            if (transparent) x->imagemask = 0;
        } else {
            x->bkgndimage = s;
            x->bkgndpath = path;
            x->bkgndpict = gensym(name);
        }
        // The mask is just noted here. gridpad_paint applies it after calcsizes, because the mask
        // rows are found from the cell height.
        if (x->imagemask) x->maskpending = 1;
    }
    jbox_redraw(&x->box);
}

void applymask(t_gridpad* x) {
    // Cleared before the test for a picture, so that a request without one isn't tried again at
    // each paint.
    x->maskpending = 0;
    if (!x->cellimage) return;
    own_cellpicture(x);
    t_jsurface* s = x->cellimage;
    const long w = jgraphics_image_surface_get_width(s), h = jgraphics_image_surface_get_height(s);
    // Without a mask every pixel is made opaque. That undoes an earlier mask, which changes alpha
    // and leaves the colours as they were.
    if (!x->imagemask) {
        for (long i = 0; i < w; ++i)
            for (long j = 0; j < h; ++j) {
                t_jrgba c{};
                jgraphics_image_surface_get_pixel(s, i, j, &c);
                c.alpha = 1;
                jgraphics_image_surface_set_pixel(s, i, j, c);
            }
        return;
    }
    const long ch = x->cellheight, cw = x->cellwidth;
    // The distance from a picture row to its mask row: the mask rows follow below all the picture
    // rows, in the same order.
    const long m = (1 + (x->clickedimage ? 1 : 0) + (x->inactiveimage ? 1 : 0)) * ch;
    // Pairs of picture row and mask row, as pixel offsets from the top. With a cell height of 16
    // and both extra rows, m is 48 and the pairs are 0 and 48, 16 and 64, 32 and 80. A start of -1
    // marks a row the picture doesn't have.
    long rows[3][2] = {{0, m}, {-1, -1}, {-1, -1}};
    if (x->clickedimage) rows[1][0] = ch, rows[1][1] = m + ch;
    if (x->inactiveimage) rows[2][0] = (1 + (x->clickedimage ? 1 : 0)) * ch, rows[2][1] = m + rows[2][0];
    for (const auto& r : rows) {
        if (r[0] < 0) continue;
        // Covers the columns of values 0 and 1, or less when the picture is narrower.
        for (long i = 0; i < std::min(2 * cw, w); ++i)
            for (long j = 0; j < ch; ++j) {
                // In a picture too short to hold the mask rows, the pixels without a partner keep
                // their alpha.
                if (r[0] + j >= h || r[1] + j >= h) continue;
                t_jrgba c{}, mk{};
                jgraphics_image_surface_get_pixel(s, i, r[0] + j, &c);
                jgraphics_image_surface_get_pixel(s, i, r[1] + j, &mk);
                // The mask rows themselves aren't changed, so applying the mask again gives the
                // same result.
                c.alpha = mask_alpha(mk);
                jgraphics_image_surface_set_pixel(s, i, r[0] + j, c);
            }
    }
}

namespace {

// The cells a clip of the context reaches, in columns [c0, c1) and rows [r0, r1).
void visible(const t_gridpad* x, t_jgraphics* g, t_atom_long* c0, t_atom_long* c1, t_atom_long* r0, t_atom_long* r1) {
    double cx = 0, cy = 0, cw = 0, chh = 0;
    jgraphics_clip_extents(g, &cx, &cy, &cw, &chh);
    auto range = [](double lo, double hi, t_atom_long margin, t_atom_long pitch, t_atom_long n, t_atom_long* a,
                    t_atom_long* b) {
        // With a margin of 2, a pitch of 10 and a clip from 15 to 35, first is floor(1.3) = 1 and
        // last is floor(3.3) + 1 = 4, so cells 1 to 3 are drawn. Clamping comes before the
        // conversion to integers, so a clip far outside the grid can't overflow. The pitch must
        // not be zero; gridpad_paint returns early in that case.
        const double first = std::floor((lo - (double)margin) / (double)pitch), last = std::floor((hi - (double)margin) / (double)pitch) + 1;
        *a = (t_atom_long)std::clamp(first, 0.0, (double)n);
        *b = (t_atom_long)std::clamp(last, 0.0, (double)n);
    };
    range(cx, cx + cw, x->horizontalmargin, x->pitchx, x->columns, c0, c1);
    range(cy, cy + chh, x->verticalmargin, x->pitchy, x->rows, r0, r1);
}

// The release of the mouse sets the current cell to -1, -1, which matches no cell. A cell that is
// 0 and stays 0 isn't shown as pressed.
bool pressed(const t_gridpad* x, t_atom_long c, t_atom_long r, unsigned char v) {
    return x->currentcell.col == c && x->currentcell.row == r && (x->pendingvalue != 0 || v != 0);
}

// The picture holds one column for each value and up to three rows: normal, clicked, inactive. The
// caller holds the lock and has checked that the pitches are positive.
void drawcells_picture(t_gridpad* x, t_jgraphics* g) {
    t_atom_long c0, c1, r0, r1;
    visible(x, g, &c0, &c1, &r0, &r1);
    const double cw = (double)x->cellwidth, ch = (double)x->cellheight;
    for (t_atom_long r = r0; r < r1; ++r)
        for (t_atom_long c = c0; c < c1; ++c) {
            const t_atom_long i = r * x->columns + c;
            const unsigned char v = x->values[i];
            // Inactive wins over pressed. The inactive row is the third if there is a clicked row,
            // else the second: with a cell height of 20 it starts at 40 or at 20. Without an
            // inactive row, such cells use the normal one.
            double y = 0;
            if (!x->active || x->disabled[i]) y = x->inactiveimage ? (1 + (x->clickedimage ? 1 : 0)) * ch : 0;
            else if (x->clickedimage && pressed(x, c, r, v)) y = ch;
            // Value 3 with a cell width of 16 starts at x = 48.
            const t_rect src{(double)v * cw, y, cw, ch};
            const t_rect dst{(double)(x->horizontalmargin + c * x->pitchx), (double)(x->verticalmargin + r * x->pitchy), cw, ch};
            jgraphics_image_surface_draw(g, x->cellimage, src, dst);
        }
}

void ellipse(t_jgraphics* g, double x0, double y0, double w, double h, const t_jrgba& c, bool fill) {
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_ellipse(g, x0, y0, w, h);
    if (fill) jgraphics_fill(g);
    else jgraphics_stroke(g);
}

void drawcells_drawn(t_gridpad* x, t_jgraphics* g) {
    t_jrgba on{}, off{};
    object_attr_getjrgba(x, gensym("color"), &on);
    object_attr_getjrgba(x, gensym("elementcolor"), &off);
    t_atom_long c0, c1, r0, r1;
    visible(x, g, &c0, &c1, &r0, &r1);
    const double w = (double)x->cellwidth, h = (double)x->cellheight;
    // The highest value, range - 1, fills the whole dial. A range of 1 or less divides by 1
    // instead of 0.
    const double denom = x->range > 1 ? (double)(x->range - 1) : 1.0;
    for (t_atom_long r = r0; r < r1; ++r)
        for (t_atom_long c = c0; c < c1; ++c) {
            const t_atom_long i = r * x->columns + c;
            const unsigned char v = x->values[i];
            const double k = x->active && !x->disabled[i] ? 1.0 : 0.25;
            // Copies for this cell, so that the fading of one cell doesn't carry over to the next.
            t_jrgba con = on, coff = off;
            con.alpha *= k;
            coff.alpha *= k;
            const double x0 = (double)(x->horizontalmargin + c * x->pitchx), y0 = (double)(x->verticalmargin + r * x->pitchy);
            const bool p = pressed(x, c, r, v);
            if (!x->dialmode) {
                // A resting cell is a filled disc in the colour of its state; a pressed one is an
                // outline in the colour of the other state.
                if (v) ellipse(g, x0 + 2, y0 + 2, w - 4, h - 4, p ? coff : con, !p);
                else ellipse(g, x0 + 2, y0 + 2, w - 4, h - 4, p ? con : coff, !p);
                continue;
            }
            // With a range of 5, value 2 gives 2 / 4 = 0.5, half a turn.
            const double q = v / denom;
            if (q <= 0) {
                ellipse(g, x0 + 1, y0 + 1, w - 2, h - 2, coff, true);
                continue;
            }
            if (!p) ellipse(g, x0 + 1, y0 + 1, w - 2, h - 2, coff, true);
            const double cx = x0 + 1 + (w - 2) / 2, cy = y0 + 1 + (h - 2) / 2;
            jgraphics_set_source_jrgba(g, &con);
            jgraphics_move_to(g, cx, cy);
            // The wedge starts at the bottom, since y grows downward, and runs clockwise; at q =
            // 0.5 it ends at the top. The moves to the centre before and after close it into a
            // slice.
            jgraphics_arc(g, cx, cy, std::min(w, h) / 2 - 2, M_PI / 2, M_PI / 2 + 2 * M_PI * q);
            jgraphics_line_to(g, cx, cy);
            jgraphics_close_path(g);
            jgraphics_fill(g);
            if (p) ellipse(g, x0 + 2, y0 + 2, w - 4, h - 4, con, false);
        }
}

} // namespace

void gridpad_paint(t_gridpad* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != 0) return;
    // Held to the end of the paint, as pictures, values and sizes are read throughout.
    Guard lock(*x->lock);
    calcsizes(x);
    x->minwidth = 2 * x->horizontalmargin + x->cellwidth;
    x->minheight = 2 * x->verticalmargin + x->cellheight;
    // The box grows to hold at least one cell with its margins: a margin of 2 and a cell width of
    // 16 ask for 20. The local rectangle changes too, so this paint already uses the new size.
    if (r.width < (double)x->minwidth || r.height < (double)x->minheight) {
        r.width = std::max(r.width, (double)x->minwidth);
        r.height = std::max(r.height, (double)x->minheight);
        jbox_set_rect_for_view(&x->box, view, &r);
    }
    x->numcells = x->columns * x->rows;
    if (x->maskpending) applymask(x);
    if (!x->invisiblebkgnd) {
        if (!x->bkgndimage) {
            t_jrgba bg{};
            object_attr_getjrgba(x, gensym("bgcolor"), &bg);
            jgraphics_set_source_jrgba(g, &bg);
            jgraphics_rectangle_fill_fast(g, 0, 0, r.width, r.height);
        } else {
            const double w = (double)jgraphics_image_surface_get_width(x->bkgndimage),
                         h = (double)jgraphics_image_surface_get_height(x->bkgndimage);
            // A side of 0 would keep the tiling loops from advancing.
            if (w > 0 && h > 0)
                for (double tx = 0; tx < r.width; tx += w)
                    for (double ty = 0; ty < r.height; ty += h)
                        jgraphics_image_surface_draw(g, x->bkgndimage, t_rect{0, 0, w, h}, t_rect{tx, ty, w, h});
        }
    }
    // Cells of no size draw nothing, and a zero pitch would put every cell in one place.
    if (x->cellwidth <= 0 || x->cellheight <= 0 || x->pitchx <= 0 || x->pitchy <= 0) return;
    double W = 0, H = 0;
    natural(x, &W, &H);
    // Scaling needs a positive natural size because the factors divide by it: a natural width of
    // 200 in a box of 300 gives 1.5.
    const bool scaling = x->scale && (W != r.width || H != r.height) && W > 0 && H > 0;
    const double sx = scaling ? r.width / W : 1, sy = scaling ? r.height / H : 1;
    if (x->cellimage) {
        if (!scaling) {
            drawcells_picture(x, g);
            return;
        }
        // A scaled picture grid is first drawn at its natural size into a temporary surface, then
        // stretched onto the box in one piece.
        t_jsurface* s = jgraphics_image_surface_create(0, (long)W, (long)H);
        t_jgraphics* sg = s ? jgraphics_create(s) : nullptr;
        if (!sg) {
            if (s) jgraphics_surface_destroy(s);
            return;
        }
        drawcells_picture(x, sg);
        // The context is closed before its surface serves as a source.
        jgraphics_destroy(sg);
        jgraphics_image_surface_draw(g, s, t_rect{0, 0, W, H}, t_rect{0, 0, r.width, r.height});
        jgraphics_surface_destroy(s);
        return;
    }
    // Drawn cells need no temporary surface: the context is scaled and the shapes are drawn
    // through it.
    if (scaling) {
        jgraphics_save(g);
        jgraphics_scale(g, sx, sy);
    }
    drawcells_drawn(x, g);
    if (scaling) jgraphics_restore(g);
}

long gridpad_oksize(t_gridpad* x, t_jbox*, t_rect* r, t_symbol*) {
    calcsizes(x);
    if (x->autosize) {
        natural(x, &r->width, &r->height);
        return 1;
    }
    // Without autosize the box may take any size that holds one pitch and both margins, such as 22
    // for a pitch of 18 and margins of 2.
    r->width = std::max(r->width, (double)(x->pitchx + 2 * x->horizontalmargin));
    r->height = std::max(r->height, (double)(x->pitchy + 2 * x->verticalmargin));
    return 1;
}

void gridpad_fileusage(t_gridpad* x, void* w) {
    if (!nofile(x->cellpict)) fileusage_addfile((t_binbuf*)w, 0, x->cellpict->s_name, x->cellpath);
    if (!nofile(x->bkgndpict)) fileusage_addfile((t_binbuf*)w, 0, x->bkgndpict->s_name, x->bkgndpath);
}

void gridpad_updatepath(t_gridpad* x) {
    char name[MAX_PATH_CHARS];
    if (!nofile(x->cellpict)) {
        std::snprintf(name, sizeof name, "%s", x->cellpict->s_name);
        // Setting the attribute to the name it already has runs its setter again, for a file that
        // has moved.
        if (updatepath_pathhaschanged(name, x->cellpath)) object_attr_setsym(x, gensym("cellpict"), x->cellpict);
    }
    if (!nofile(x->bkgndpict)) {
        std::snprintf(name, sizeof name, "%s", x->bkgndpict->s_name);
        if (updatepath_pathhaschanged(name, x->bkgndpath)) object_attr_setsym(x, gensym("bkgndpict"), x->bkgndpict);
    }
}

} // namespace gridpad
