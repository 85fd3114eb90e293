// The matrix layer: "plk_matrix", a block of cells of one type with planes per cell over up
// to eight dimensions, registered by name; "plk_matrix_wrapper", which makes one and names
// it; and the layer's own object, bound to "plenko" when the bundle loads.
#include "externals/glue/kel_glue.h"

#include "graphics/jgraphics.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_plk.h"

#include <cstring>
#include <vector>

namespace {

// One matrix: its layout in info, its cells in data, and a lock state that is only stored.
// matrix_setinfo_checked is the one place that writes info and resizes data, so info.size and
// data->size() stay equal as long as all changes go through it. data is a pointer because
// object_alloc returns raw memory and runs no C++ constructors; matrix_new makes the vector and
// matrix_free deletes it.
struct t_plk_matrix {
    t_object ob;
    t_atom_long flags;
    long locked;
    t_plk_matrix_info info;
    std::vector<unsigned char>* data;
};

// Owns its matrix. The registry entry under name refers to the matrix and not to the wrapper, so
// wrapper_free has to remove that entry before it frees the matrix.
struct t_plk_wrapper {
    t_object ob;
    t_symbol* name;
    t_plk_matrix* matrix;
};

struct t_plk_layer {
    t_object ob;
};

// Filled once by plk_initclasses. The type symbols are compared by pointer, which works because
// gensym returns the same symbol for the same text.
t_class *s_matrix, *s_wrapper, *s_layer, *s_loader;
t_symbol *ps_char, *ps_long, *ps_float32, *ps_float64, *ps_namespace;

// The largest matrix the layer makes: 1 GiB of cells.
constexpr size_t kMaxBytes = size_t(1) << 30;

// Bytes per plane: 1 for char, 8 for float64 and 4 for the rest, which leaves long and float32
// once matrix_setinfo_checked has settled the type.
long typesize(t_symbol* t) { return t == ps_char ? 1 : t == ps_float64 ? 8 : 4; }

// Sets type, planes and dimensions and reallocates (cleared); false when refused.
bool matrix_setinfo_checked(t_plk_matrix* m, const t_plk_matrix_info* in) {
    if (!in || in->dimcount < 1 || in->dimcount > KEL_PLK_MAXDIMS || in->planecount < 1 || in->planecount > 32) return false;
    // A type outside the four known ones, null included, becomes char instead of being refused.
    t_symbol* type = in->type == ps_long || in->type == ps_float32 || in->type == ps_float64 ? in->type : ps_char;
    size_t bytes = (size_t)typesize(type) * (size_t)in->planecount;
    // The new layout is built in a local and copied to the matrix only after the last check, so a
    // refused request leaves the old layout and cells as they were.
    t_plk_matrix_info info{};
    info.type = type;
    info.planecount = in->planecount;
    info.dimcount = in->dimcount;
    for (long i = 0; i < in->dimcount; ++i) {
        if (in->dim[i] < 1) return false;
        info.dim[i] = in->dim[i];
        // The stride is the byte count before this dimension is multiplied in, so dimension 0 is
        // packed tightest. With 4 char planes and 3 × 2 cells, dimstride is 4 and 12 and size is
        // 24.
        info.dimstride[i] = (long)bytes;
        // The limit is tested at each step, and the overflow check catches a product too large for
        // size_t, which could otherwise wrap round to a small number and pass.
        if (__builtin_mul_overflow(bytes, (size_t)in->dim[i], &bytes) || bytes > kMaxBytes) return false;
    }
    info.size = (long)bytes;
    // May move the cells, so a pointer obtained earlier from matrix_getdata must be fetched again
    // after this.
    m->data->assign(bytes, 0);
    m->info = info;
    return true;
}

void* matrix_new(t_symbol*, long ac, t_atom* av) {
    auto* m = static_cast<t_plk_matrix*>(object_alloc(s_matrix));
    if (!m) return nullptr;
    m->data = new std::vector<unsigned char>;
    // Arguments: planes, type, then the dimensions (1 × 1 when none).
    t_plk_matrix_info in{};
    // Without arguments the result is 4 char planes of 1 × 1, which is 4 bytes.
    in.planecount = ac > 0 ? (long)atom_getlong(av) : 4;
    in.type = ac > 1 ? atom_getsym(av + 1) : ps_char;
    in.dimcount = 0;
    // Dimensions past KEL_PLK_MAXDIMS are dropped without an error.
    for (long i = 2; i < ac && in.dimcount < KEL_PLK_MAXDIMS; ++i) in.dim[in.dimcount++] = (long)atom_getlong(av + i);
    if (!in.dimcount) {
        in.dimcount = 2;
        in.dim[0] = in.dim[1] = 1;
    }
    // The only way to fail after allocation, for example on zero planes or a dimension below 1.
    // data already exists here, so matrix_free can run normally.
    if (!matrix_setinfo_checked(m, &in)) {
        object_free(m);
        return nullptr;
    }
    return m;
}

void matrix_free(t_plk_matrix* m) { delete m->data; }

// The previous lock state; the layer has one thread of its own, so this only records.
void* matrix_lock(t_plk_matrix* m, long state) {
    // The old state travels back in the pointer-sized return value, so a caller can restore it
    // with a second call. No other method here looks at locked.
    const long was = m->locked;
    m->locked = state;
    return (void*)was;
}

t_kel_err matrix_getinfo(t_plk_matrix* m, t_plk_matrix_info* out) {
    if (!out) return KEL_ERR_NULLPTR;
    *out = m->info;
    return KEL_ERR_NONE;
}

t_kel_err matrix_setinfo(t_plk_matrix* m, const t_plk_matrix_info* in) {
    return matrix_setinfo_checked(m, in) ? KEL_ERR_NONE : KEL_ERR_GENERIC;
}

// Hands out a pointer into the matrix's own vector. The caller must not free it, and it holds only
// until the next setinfo, surface import or free.
t_kel_err matrix_getdata(t_plk_matrix* m, unsigned char** out) {
    if (!out) return KEL_ERR_NULLPTR;
    *out = m->data->empty() ? nullptr : m->data->data();
    return KEL_ERR_NONE;
}

// The surface's pixels as 4 char planes, alpha, red, green, blue, with straight colour.
t_kel_err matrix_from_image_surface(t_plk_matrix* m, t_jsurface* s) {
    // A null surface counts as 0 × 0 and is refused below, before the matrix is touched.
    const long w = s ? jgraphics_image_surface_get_width(s) : 0, h = s ? jgraphics_image_surface_get_height(s) : 0;
    if (w < 1 || h < 1) return KEL_ERR_GENERIC;
    t_plk_matrix_info in{};
    in.type = ps_char;
    in.planecount = 4;
    in.dimcount = 2;
    in.dim[0] = w;
    in.dim[1] = h;
    // Replaces whatever type and size the matrix had, so the loop can rely on one byte per plane
    // and four planes per cell.
    if (!matrix_setinfo_checked(m, &in)) return KEL_ERR_GENERIC;
    for (long j = 0; j < h; ++j)
        for (long i = 0; i < w; ++i) {
            t_jrgba c{};
            jgraphics_image_surface_get_pixel(s, i, j, &c);
            // Dimension 0 runs along x and dimension 1 along y. In a surface 10 pixels wide, pixel
            // (3, 2) starts at byte 2 * 40 + 3 * 4 = 92.
            unsigned char* cell = m->data->data() + j * m->info.dimstride[1] + i * m->info.dimstride[0];
            const double v[4] = {c.alpha, c.red, c.green, c.blue};
            // Rounds to the nearest byte: 0.5 gives 128, and 1.0 gives 255.5, cut to 255.
            for (int k = 0; k < 4; ++k) cell[k] = (unsigned char)(v[k] * 255.0 + 0.5);
        }
    return KEL_ERR_NONE;
}

void* wrapper_new(t_symbol*, long ac, t_atom* av) {
    auto* w = static_cast<t_plk_wrapper*>(object_alloc(s_wrapper));
    if (!w) return nullptr;
    // The first argument is used up as the name even when it is not a symbol; a unique name then
    // takes its place. The rest go to matrix_new, so "foo 4 char 320 240" makes a matrix of 307200
    // bytes named foo.
    w->name = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : symbol_unique();
    w->matrix = static_cast<t_plk_matrix*>(object_new_typed(gensym("nobox"), gensym("plk_matrix"), ac > 0 ? ac - 1 : 0,
                                                            ac > 0 ? av + 1 : nullptr));
    // A name already taken refuses the new wrapper and leaves the registered matrix alone.
    if (!w->matrix || object_findregistered(ps_namespace, w->name)) {
        if (w->matrix) object_free(w->matrix);
        // Cleared so that wrapper_free, run by object_free, returns early instead of unregistering
        // and freeing a matrix that is already gone.
        w->matrix = nullptr;
        object_free(w);
        return nullptr;
    }
    object_register(ps_namespace, w->name, w->matrix);
    return w;
}

void wrapper_free(t_plk_wrapper* w) {
    if (!w->matrix) return;
    object_unregister(w->matrix);
    object_free(w->matrix);
}

// The wrapper keeps ownership, so the pointer is good only while the wrapper lives.
void* wrapper_getmatrix(t_plk_wrapper* w) { return w->matrix; }

// Accepts any message sent to the layer and does nothing with it.
void layer_anything(t_plk_layer*, t_symbol*, long, t_atom*) {}

// Made by the placeholder to load the bundle; the layer itself lives on.
void* loader_new(t_symbol*, long, t_atom*) { return object_alloc(s_loader); }

// The symbols come first because the matrix methods compare against them. Each class is registered
// before its static is set, and the layer object is made last because it needs s_layer.
void plk_initclasses() {
    ps_char = gensym("char");
    ps_long = gensym("long");
    ps_float32 = gensym("float32");
    ps_float64 = gensym("float64");
    ps_namespace = gensym("plk_matrix");

    t_class* c = class_new("plk_matrix", (method)matrix_new, (method)matrix_free, (long)sizeof(t_plk_matrix), nullptr, A_GIMME, 0);
    // A_CANT methods take raw C arguments that are not checked as atoms, so callers must match the
    // C signatures exactly.
    class_addmethod(c, (method)matrix_lock, "lock", A_CANT, 0);
    class_addmethod(c, (method)matrix_getinfo, "getinfo", A_CANT, 0);
    class_addmethod(c, (method)matrix_setinfo, "setinfo", A_CANT, 0);
    class_addmethod(c, (method)matrix_getdata, "getdata", A_CANT, 0);
    class_addmethod(c, (method)matrix_from_image_surface, "from_image_surface", A_CANT, 0);
    class_addattr(c, attr_offset_new("flags", gensym("long"), 0, nullptr, nullptr, (long)offsetof(t_plk_matrix, flags)));
    class_register(gensym("nobox"), c);
    s_matrix = c;

    c = class_new("plk_matrix_wrapper", (method)wrapper_new, (method)wrapper_free, (long)sizeof(t_plk_wrapper), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)wrapper_getmatrix, "getmatrix", A_CANT, 0);
    // Both opaque flags make the name read-only. A change here would not move the registry entry
    // made in wrapper_new.
    class_addattr(c, attr_offset_new("name", gensym("symbol"), ATTR_SET_OPAQUE_USER | ATTR_SET_OPAQUE, nullptr, nullptr,
                                     (long)offsetof(t_plk_wrapper, name)));
    class_register(gensym("nobox"), c);
    s_wrapper = c;

    c = class_new("plk_layer", nullptr, nullptr, (long)sizeof(t_plk_layer), nullptr, 0);
    class_addmethod(c, (method)layer_anything, "anything", A_GIMME, 0);
    class_register(gensym("nobox"), c);
    s_layer = c;

    c = class_new("plk.matrix", (method)loader_new, nullptr, (long)sizeof(t_object), nullptr, A_GIMME, 0);
    class_register(gensym("box"), c);
    s_loader = c;

    gensym("plenko")->s_thing = (t_object*)object_alloc(s_layer);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    // Must succeed before any class is made; on failure the function returns with nothing
    // registered and "plenko" left unbound.
    if (!common_symbols_init()) {
        error("plk.matrix: built for another kernel");
        return;
    }
    plk_initclasses();
}
