/*
 * Drives one plk.movie object to give a grid either the running frames of the previewed entry or
 * still posters for others. videopreview_make creates the movie and must come before
 * videopreview_play can load a file. Play starts a clock whose ticks set a queue element, and that
 * element sends the grid refreshpreview; the chain runs until previewing goes false.
 * videopreview_supplyimage answers with the current frame or a poster, and itself ends the preview
 * when the movie has stopped. After an asynchronous read it withholds frames until
 * videopreview_notify has seen the read reported.
 */
#include "browser/videopreview.h"

#include <cstdio>
#include <cstring>

#include "data/atomarray.h"
#include "files/kel_path.h"
#include "files/kel_toolfile.h"
#include "kernel/kel_attr.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"

// The drawing layer's shared pictures and its guarded JPEG writer; absent in a build
// without the toolkit, where no poster is made.
typedef struct _jsurface t_jsurface;
// A weak symbol that nothing defines has a null address, so both functions are tested before they
// are called.
extern "C" __attribute__((weak)) t_jsurface* jgraphics_image_surface_create_referenced(const char* filename, short path);
extern "C" __attribute__((weak)) long jgraphics_image_surface_writejpeg(t_jsurface* s, const char* filename, short path);

namespace kel::browser {
namespace {

t_symbol* sym(const char* s) { return gensym(s); }

} // namespace

struct VideoPreview {
    // The clip view.
    bool made = false;
    // Set when the loaded file is stopped through videopreview_play, so that the next start
    // resumes where it stood instead of rewinding.
    bool paused = false;
    t_symbol* name = nullptr;
    t_object* movie = nullptr;
    t_object* inner = nullptr;
    long size = 120;
    t_object* owner = nullptr;
    // The preview.
    t_object* grid = nullptr;
    long index = -1;
    // The file the movie holds, compared by symbol pointer; a match lets play skip the read.
    t_symbol* file = nullptr;
    bool previewing = false;
    bool readpending = false;
    // True while the grid's own readpending attribute is still 1; the first frame supplied clears
    // both.
    bool pendingshown = false;
    t_clock* clock = nullptr;
    t_qelem* qelem = nullptr;
};

namespace {

void send(t_object* o, const char* sel) {
    if (o) object_method_typed(o, sym(sel), 0, nullptr, nullptr);
}

void send_sym(t_object* o, const char* sel, t_symbol* s) {
    if (!o) return;
    t_atom a;
    atom_setsym(&a, s);
    object_method_typed(o, sym(sel), 1, &a, nullptr);
}

// A paused clip counts as playing, which is what makes play resume it rather than call restart.
bool playing(VideoPreview* v) { return v->paused || (v->movie && object_attr_getlong(v->movie, sym("movie_isplaying"))); }

void set_dim(VideoPreview* v, long w, long h) {
    t_atom_long d[2] = {w, h};
    object_attr_setlong_array(v->movie, sym("dim"), 2, d);
}

long read_sync(VideoPreview* v, t_symbol* file) {
    v->paused = false;
    send(v->movie, "dispose");
    object_attr_setlong(v->movie, sym("adapt"), 1);
    send_sym(v->movie, "read", file);
    // A duration of zero is taken as a failed read; play then returns before recording the file or
    // starting the clock.
    if (object_attr_getfloat(v->movie, sym("duration")) == 0) return -1;
    t_atom_long dim[2] = {0, 0};
    object_attr_getlong_array(v->movie, sym("movie_dim"), 2, dim);
    long w = 0, h = 0;
    bool adapt = true;
    videopreview_fitsize(long(dim[0]), long(dim[1]), v->size, &w, &h, &adapt);
    if (!adapt) {
        object_attr_setlong(v->movie, sym("adapt"), 0);
        set_dim(v, w, h);
    }
    return 0;
}

void read_async(VideoPreview* v, t_symbol* file) {
    v->paused = false;
    object_attr_setlong(v->movie, sym("adapt"), 0);
    // The movie's own size is not consulted on this path, so the output is fixed at 160 by 120
    // whatever the preview size.
    set_dim(v, 160, 120);
    send_sym(v->movie, "asyncread", file);
}

void restart(VideoPreview* v) {
    t_atom a;
    atom_setlong(&a, 0);
    if (v->movie) object_method_typed(v->movie, sym("time"), 1, &a, nullptr);
    send(v->movie, "start");
    v->paused = false;
}

void set_readpending(t_object* grid, long on) {
    if (grid) object_attr_setlong(grid, sym("readpending"), on);
}

t_object* running_frame(VideoPreview* v) {
    if (!v->movie || !v->name) return nullptr;
    // Output comes first so that the matrix found under v->name, the movie's out_name, holds the
    // current frame when its surface is asked for.
    send(v->movie, "outputmatrix");
    auto* out = static_cast<t_object*>(object_findregistered(sym("plenko"), v->name));
    if (!out) return nullptr;
    return static_cast<t_object*>(object_method(out, sym("get_image_surface")));
}

t_object* poster_frame(VideoPreview* v, t_symbol* file) {
    if (!v->inner) return nullptr;
    t_atom args[4], rv;
    atom_setsym(args, file);
    atom_setfloat(args + 1, 0.2);
    atom_setlong(args + 2, 160);
    atom_setlong(args + 3, 120);
    // Preset to a null object, so a method that succeeds without filling in the reply still yields
    // null.
    atom_setobj(&rv, nullptr);
    if (object_method_typed(v->inner, sym("frameasjsurface"), 4, args, &rv) != 0) return nullptr;
    return atom_gettype(&rv) == A_OBJ ? static_cast<t_object*>(atom_getobj(&rv)) : nullptr;
}

// Re-arms itself every 33 ms, about 30 times a second, and dies out at the first tick after
// previewing goes false.
void tick(VideoPreview* v) {
    if (!v->previewing) return;
    qelem_set(v->qelem);
    clock_fdelay(v->clock, 33);
}

void refresh(VideoPreview* v) {
    // Checked again because the preview may have ended between the tick and this call.
    if (v->previewing && v->grid) object_method(v->grid, sym("refreshpreview"));
}

} // namespace

VideoPreview* videopreview_new() {
    auto* v = new VideoPreview;
    v->clock = clock_new(v, (method)tick);
    v->qelem = qelem_new(v, (method)refresh);
    return v;
}

// The clock and queue element go first, since their callbacks hold v; the inner object is detached
// before the movie it came from is freed.
void videopreview_free(VideoPreview* v) {
    if (!v) return;
    if (v->clock) clock_free(v->clock);
    if (v->qelem) qelem_free(v->qelem);
    if (v->inner && v->owner) object_detach_byptr(v->owner, v->inner);
    if (v->movie) object_free(v->movie);
    delete v;
}

void videopreview_make(VideoPreview* v, t_object* owner) {
    if (!v || v->made) return;
    // Set before the movie is created, so a failed creation is not tried again; v->movie then
    // stays null and play loads nothing.
    v->made = true;
    v->owner = owner;
    v->movie = static_cast<t_object*>(object_new_typed(sym("box"), sym("plk.movie"), 0, nullptr));   // typed: see jgraphics_surface.cpp
    v->name = symbol_unique();
    v->size = 120;
    v->paused = false;
    if (!v->movie) return;
    object_attr_setsym(v->movie, sym("out_name"), v->name);
    // With loop at 0 a clip comes to an end, which supplyimage detects to stop previewing.
    for (const char* a : {"autostart", "loop", "vol", "output_texture"}) object_attr_setchar(v->movie, sym(a), 0);
    // The matrix layer's object inside the movie, which reports reads.
    v->inner = static_cast<t_object*>(object_method(v->movie, sym("getinnerobject")));
    if (v->inner) object_attach_byptr_register(owner, v->inner, sym("box"));
}

long videopreview_notify(VideoPreview* v, t_object* sender, t_symbol* msg, void* data) {
    if (!v || !sender || sender != v->inner) return 0;
    if (msg != sym("typedmess") || !data || !v->grid) return 1;
    // The data is the message: its selector and atoms in an atom array.
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(static_cast<t_atomarray*>(data), &ac, &av);
    // Needs three atoms because the third is the result: a read message with 1 there ends the
    // wait, one with 0 leaves it pending.
    if (ac > 2 && atom_getsym(av) == sym("read") && atom_getlong(av + 2) != 0) v->readpending = false;
    return 1;
}

void videopreview_close(VideoPreview* v) {
    if (!v) return;
    send(v->movie, "stop");
    v->paused = false;
    send(v->movie, "dispose");
    v->index = -1;
    v->previewing = v->readpending = v->pendingshown = false;
    // Forgotten because the movie was disposed; the next play of the same file must read it again.
    v->file = nullptr;
    clock_unset(v->clock);
    qelem_unset(v->qelem);
}

t_object* videopreview_supplyimage(VideoPreview* v, long index, t_symbol* file, t_symbol* path) {
    if (!v) return nullptr;
    if (index == v->index && v->previewing) {
        if (v->readpending) return nullptr;
        if (!playing(v)) {
            // The clip has ended: the clock stops at its next tick, and a later call for this
            // index takes the poster path.
            v->previewing = false;
            return nullptr;
        }
        t_object* frame = running_frame(v);
        if (frame && v->pendingshown) {
            v->pendingshown = false;
            set_readpending(v->grid, 0);
        }
        return frame;
    }
    if (!file) return nullptr;
    std::string cache = videopreview_postername(path ? path->s_name : "", file->s_name);
    short folder = kelcache_getpath();
    if (!folder) return nullptr;
    if (!jgraphics_image_surface_create_referenced || !jgraphics_image_surface_writejpeg) return nullptr;
    if (t_jsurface* s = jgraphics_image_surface_create_referenced(cache.c_str(), folder)) {
        std::string full = std::string(path ? path->s_name : "") + "/" + file->s_name;
        short moviefolder = 0;
        char name[MAX_FILENAME_CHARS];
        // On a cache hit the poster is tied to its movie's folder and name, but only if that path
        // resolves; the surface is returned either way.
        if (path_frompathname(full.c_str(), &moviefolder, name) == 0) kelcache_usefile(sym(cache.c_str()), moviefolder, name);
        return reinterpret_cast<t_object*>(s);
    }
    t_object* poster = poster_frame(v, file);
    if (!poster) return nullptr;
    // Stored so that the next request finds it in the cache; the result is not checked, and the
    // poster is returned even if writing fails.
    jgraphics_image_surface_writejpeg(reinterpret_cast<t_jsurface*>(poster), cache.c_str(), folder);
    return poster;
}

void videopreview_play(VideoPreview* v, t_object* grid, long index, t_symbol* file, t_symbol*, bool start) {
    if (!v) return;
    v->grid = grid;
    v->index = index;
    v->previewing = start;
    if (!start) {
        // Only the loaded file is stopped and marked paused; for another file just previewing is
        // cleared.
        if (file && file == v->file) {
            send(v->movie, "stop");
            v->paused = true;
        }
        return;
    }
    if (file && file == v->file) {
        if (playing(v)) {
            send(v->movie, "start");
            v->paused = false;
        } else {
            restart(v);
        }
    } else {
        if (!v->movie || !file) return;
        // Only the avf engine reads asynchronously; with others the read has finished, or failed,
        // before play goes on.
        bool async = object_attr_getsym(v->movie, sym("engine")) == sym("avf");
        v->readpending = v->pendingshown = false;
        set_readpending(grid, 0);
        if (async) read_async(v, file);
        else if (read_sync(v, file) != 0) return;
        if (async) {
            v->readpending = v->pendingshown = true;
            set_readpending(grid, 1);
        }
        v->file = file;
        send(v->movie, "start");
        v->paused = false;
    }
    // A delay of 0 brings the first refresh at once instead of 33 ms later.
    clock_fdelay(v->clock, 0);
}

void videopreview_setsize(VideoPreview* v, long size) {
    if (v) v->size = size;
}

void videopreview_fitsize(long w, long h, long size, long* outw, long* outh, bool* adapt) {
    *outw = w;
    *outh = h;
    *adapt = true;
    // One side that already fits is enough to keep the movie's own size: 640 by 100 at size 120
    // stays as it is.
    if (size >= w || size >= h) return;
    double ratio = h == 0 ? 1.0 : double(w) / double(h);
    *adapt = false;
    // The shorter side becomes size and the longer follows the ratio, truncated: 1920 by 1080 at
    // 120 gives 213 by 120, and 1080 by 1920 gives 120 by 213.
    if (ratio > 1) {
        *outw = long(ratio * double(size));
        *outh = size;
    } else {
        *outw = size;
        *outh = long(double(size) / ratio);
    }
}

std::string videopreview_postername(const char* path, const char* file) {
    // FNV-1a over "folder/name": two movies of one name in two folders get two posters,
    // and the cache name is plain hex whatever the movie's name holds.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const char* s) {
        // A null string adds nothing, so a null path gives the same name as an empty one.
        for (; s && *s; ++s) {
            h ^= static_cast<unsigned char>(*s);
            h *= 1099511628211ull;
        }
    };
    mix(path);
    // The separator keeps "a" with "bc" apart from "ab" with "c".
    mix("/");
    mix(file);
    // Sixteen padded hex digits, ".jpg" and the terminator take 21 bytes.
    char out[32];
    std::snprintf(out, sizeof out, "%016llx.jpg", static_cast<unsigned long long>(h));
    return out;
}

} // namespace kel::browser
