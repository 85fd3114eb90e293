// Picture slots shared by the text button and the tab control.
#include "externals/roviwidgets/rovipictures.h"

#include "externals/roviwidgets/roviutils.h"
#include "files/kel_path.h"
#include "files/kel_toolfile.h"
#include "kernel/kel_attr.h"

#include <cstring>

namespace {

// An entry with no picture: "<none>" for the text button, an empty name for tabs.
bool unused(const t_rovipictures* p, long index) {
    // An index without a symbol counts as empty too: pictures_setnames leaves a null name at every
    // index past the end of the list.
    t_symbol* s = p->names[index];
    if (!s || !s->s_name[0]) return true;
    return p->family == ROVI_PICTURES_TEXTBUTTON && s == _rovi_sym__none_;
}

bool in_range(const t_rovipictures* p, long index) { return index >= 0 && index < ROVI_PICTURES_MAX; }

// is_svg only says which pointer to look at. A load that gave no picture leaves that pointer null,
// so the pointer decides.
bool loaded(const t_rovipicture& s) { return s.is_svg ? s.svg != nullptr : s.surface != nullptr; }

// Takes `by` off all four sides: a 100 by 20 rectangle at 0, 0 inset by 1 becomes 98 by 18 at 1,
// 1.
t_rect inset(const t_rect& r, double by) { return t_rect{r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by}; }

} // namespace

// Goes by the name alone, not the file's content: ".svg" in lower case, anywhere in the name. A
// null name or an index outside the slots gives 0.
long is_svg(t_object*, t_rovipictures* p, long index) {
    return in_range(p, index) && p->names[index] && std::strstr(p->names[index]->s_name, ".svg") ? 1 : 0;
}

// Fills a slot without releasing what it held, so picture_destroy_index has to run first, as
// loadpictures does. A file that isn't found is reported on the control and the slot stays as it
// was.
void picture_load_index(t_object* control, t_rovipictures* p, long index) {
    if (!in_range(p, index) || unused(p, index)) return;
    char name[2048];
    std::strncpy(name, p->names[index]->s_name, sizeof name - 1);
    name[sizeof name - 1] = 0;
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) {
        object_error(control, "can't find %s", p->names[index]->s_name);
        return;
    }
    // Kept beside the name for fileusage and updatepath, which need the folder the file was found
    // in.
    p->paths[index] = path;
    t_rovipicture& s = p->slots[index];
    if (is_svg(control, p, index)) {
        s.is_svg = 1;
        s.svg = jsvg_create_from_file(name, path);
    } else {
        s.is_svg = 0;
        s.surface = jgraphics_image_surface_create_from_file(name, path);
    }
}

void picture_destroy_index(t_object*, t_rovipictures* p, long index) {
    if (!in_range(p, index)) return;
    t_rovipicture& s = p->slots[index];
    if (s.svg) jsvg_destroy(s.svg);
    if (s.surface) jgraphics_surface_destroy(s.surface);
    // Nulling both pointers makes a second destroy harmless and makes the painters skip the slot.
    s.svg = nullptr;
    s.surface = nullptr;
}

// Goes through all the slots, not just the first count, so a shorter list also frees its old tail:
// going from 5 names to 3 empties slots 3 and 4. With usepicture off everything is released and
// nothing loaded.
void loadpictures(t_object* control, t_rovipictures* p) {
    for (long i = 0; i < ROVI_PICTURES_MAX; i++) {
        picture_destroy_index(control, p, i);
        if (p->usepicture && i < p->count) picture_load_index(control, p, i);
    }
}

void pictures_destroy(t_object* control, t_rovipictures* p) {
    for (long i = 0; i < ROVI_PICTURES_MAX; i++) picture_destroy_index(control, p, i);
}

void surf_paint(t_object*, t_rovipictures* p, t_jgraphics* g, long index, t_rect* rect) {
    if (!in_range(p, index) || !p->slots[index].surface) return;
    t_jsurface* s = p->slots[index].surface;
    t_rect src{0, 0, (double)jgraphics_image_surface_get_width(s), (double)jgraphics_image_surface_get_height(s)};
    // The whole bitmap is stretched to this rectangle, whatever its proportions. Only a tab in
    // rovimode fills its rectangle to the edge; the others keep a margin of 1.
    t_rect dest = p->family == ROVI_PICTURES_TAB && p->rovimode ? *rect : inset(*rect, 1);
    jgraphics_image_surface_draw(g, s, src, dest);
}

void svg_paint(t_object* control, t_rovipictures* p, t_jgraphics* g, long index, t_rect*, t_rect* rect, long on,
               t_svg_render_fn render) {
    if (!in_range(p, index) || !p->slots[index].svg) return;
    // Works on a copy, so the caller's rectangle stays unchanged. For a 40 by 20 tab outside
    // rovimode the drawing gets 38 by 18 with the view box and 36 by 16 without it.
    t_rect r = *rect;
    if (p->family == ROVI_PICTURES_TEXTBUTTON) {
        if (!p->usesvgviewbox) r = inset(r, 1);
    } else if (p->rovimode) {
        if (!p->usesvgviewbox) r = inset(r, 1);
    } else {
        r = inset(r, p->usesvgviewbox ? 1 : 2);
    }
    render(control, p, p->slots[index].svg, g, &r, on);
}

void svg_render_to_rect(t_object* control, t_rovipictures* p, t_jsvg* svg, t_jgraphics* g, t_rect* rect, long on) {
    t_jsvg* copy = nullptr;
    if (p->remapsvgcolors) {
        if (t_jsvg_remap* remap = jsvg_remap_create(svg)) {
            // Opaque black is what the remap uses when there is no textcolor callback or the
            // callback leaves the colour unwritten.
            t_jrgba c{0, 0, 0, 1};
            if (p->textcolor) p->textcolor(control, on, &c);
            jsvg_remap_addsinglecolor(remap, &c);
            jsvg_remap_perform(remap, &copy);
            jsvg_remap_destroy(remap);
        }
    }
    jgraphics_draw_jsvg(g, copy ? copy : svg, rect, p->usesvgviewbox ? 2 : 0, 1);
    // Drawn once: a copy kept would pile up with every paint.
    if (copy) jsvg_destroy(copy);
}

void fileusage(t_object*, t_rovipictures* p, void* usage) {
    if (!p->usepicture) return;
    for (long i = 0; i < p->count && i < ROVI_PICTURES_MAX; i++)
        if (!unused(p, i) && loaded(p->slots[i])) fileusage_addfile((t_binbuf*)usage, 0, p->names[i]->s_name, p->paths[i]);
}

void updatepath(t_object* control, t_rovipictures* p) {
    for (long i = 0; i < p->count && i < ROVI_PICTURES_MAX; i++) {
        if (unused(p, i)) continue;
        char name[2048];
        std::strncpy(name, p->names[i]->s_name, sizeof name - 1);
        name[sizeof name - 1] = 0;
        if (updatepath_pathhaschanged(name, p->paths[i])) {
            // Setting the attribute runs the control's setter, which rewrites p->names, so the
            // names are passed from a local array. That setter reloads every slot, hence the
            // return after the first moved file.
            t_symbol* names[ROVI_PICTURES_MAX];
            long n = p->count < ROVI_PICTURES_MAX ? p->count : ROVI_PICTURES_MAX;
            std::memcpy(names, p->names, sizeof(t_symbol*) * (size_t)n);
            object_attr_setsym_array(control, _rovi_sym_pictures, n, names);
            return;
        }
    }
}

// Names and count have to be in place before loadpictures, which reads both.
void pictures_setnames(t_object* control, t_rovipictures* p, long ac, t_atom* av) {
    long n = ac < ROVI_PICTURES_MAX ? ac : ROVI_PICTURES_MAX;
    for (long i = 0; i < ROVI_PICTURES_MAX; i++) p->names[i] = i < n && av ? atom_getsym(av + i) : nullptr;
    p->count = n;
    loadpictures(control, p);
}

t_kel_err pictures_getnames(t_rovipictures* p, long* ac, t_atom** av) {
    long n = p->count;
    char alloc = 0;
    // Asks for at least one atom, so an empty list still gets a buffer while ac reports 0. Null
    // names are written as the none symbol to keep the others at their index.
    if (atom_alloc_array(n > 0 ? n : 1, ac, av, &alloc)) return -1;
    for (long i = 0; i < n; i++) atom_setsym(*av + i, p->names[i] ? p->names[i] : _rovi_sym__none_);
    *ac = n;
    return 0;
}

t_kel_err pictures_getusepicture(t_rovipictures* p, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc)) return -1;
    atom_setlong(*av, p->usepicture);
    return 0;
}
