// Where a box's inlet and outlet tabs sit, what a point on the canvas hits,
// whether an outlet may be corded to an inlet, and the assistance text of a tab.
#include "patcher/patcher_impl.h"
#include "kernel/kernel_impl.h"
#include "prefs/kel_prefs_options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace kelpatch;

namespace {

// Tab placement of a box outside a patcher (a new patcher's): target width, scale ratio,
// inset; tab heights.
constexpr double kTargetWidth = 7.0, kScaleRatio = 0.85, kInset = 6.0;
constexpr double kInletHeight = 8.0, kInletOffset = 0.0, kOutletHeight = 8.0, kOutletOffset = 0.0;
constexpr double kCornerSize = 0.0;
constexpr double kFurtherPlacement = 3.0;

bool in_rect(double x, double y, const t_rect& r) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

bool has_method(t_object* o, const char* sel) { return o && zgetfn(o, gensym(sel)) != nullptr; }

} // namespace

KEL_API t_kel_err jbox_ioplacement(t_jbox* b, t_object*, long index, t_rect* rect, double* value, long isoutlet) {
    if (!b || !rect) return -1;
    long n = isoutlet ? jbox_numoutlets(b) : jbox_numinlets(b);
    if (index < 0 || index >= n) return -1;
    const t_jpatcher* p = b->patcher;
    const double W = b->patching_rect.width, T = p ? p->inlettargetwidth : kTargetWidth,
                 R = p ? p->inletscaleratio : kScaleRatio, I = p ? p->inletinset : kInset;
    double g = T / 2 + I;
    double width, x;
    if (isoutlet) {
        rect->height = kOutletHeight;
        rect->y = b->patching_rect.height - kOutletHeight / 2 - kOutletOffset;
    } else {
        rect->height = kInletHeight;
        rect->y = (double)((float)kInletOffset - (float)kInletHeight / 2.0f);
    }
    if (value) *value = kFurtherPlacement;
    if (n >= 2) {
        width = (W - 2 * g) * R / (n - R);
        if (width > T) width = T;
        if (width < 4) {
            width = 4;
            if (n * 4 > W - 2 * g + 4) g = std::max(0.3 * kCornerSize, (W - (n - 1) * 4) / 2);
        }
        x = g + (W - 2 * g) * index / (n - 1) - width / 2;
    } else if (T / 2 + g > W - 3) {
        // Too narrow for a whole tab.
        if ((W - 3) - g >= 3) {
            width = 2 * ((W - 3) - g);
            x = g - width / 2;
        } else {
            if (W - 9 > 1) {
                rect->x = W - 9;
                rect->width = 6;
            } else {
                rect->x = 0.1 * W;
                rect->width = std::min(0.8 * W, 6.0);
            }
            return 0;
        }
    } else {
        width = T;
        x = g - width / 2;
    }
    if (x < 0) x = 0;
    if (index == 0 && x > I) {
        x = I;
        width = T;
    }
    rect->x = x;
    rect->width = width;
    return 0;
}

KEL_API double jbox_iowidth(t_jbox* b) {
    if (!b || !b->patcher) return 0;
    double n = (double)std::max(jbox_numinlets(b), jbox_numoutlets(b));
    const double T = b->patcher->inlettargetwidth, I = b->patcher->inletinset;
    return n * T + 2 * I + (n - 1) * T / 2;
}

KEL_API long jbox_getinletindex(t_jbox* b, void* inlet) {
    if (!b || !b->object || !inlet) return 0;
    long n = jbox_numinlets(b);
    // The list leaves out the object itself when it is drawn as the first inlet.
    long first = b->drawfirstin ? 1 : 0;
    for (long i = first; i < n; i++)
        if (jbox_getinlet(b, i) == inlet) return i - first + 1;
    return 0;
}

KEL_API long jbox_getoutletindex(t_jbox* b, void* outlet) {
    if (!b || !b->object || !outlet) return 0;
    long n = jbox_numoutlets(b);
    for (long i = 0; i < n; i++)
        if (jbox_getoutlet(b, i) == outlet) return i + 1;
    return 0;
}

KEL_API long jbox_io_isconnected(t_jbox* b, long index, long isoutlet) {
    if (!b || !b->patcher) return 0;
    for (t_jpatchline* l : cords_at(b->patcher, b)) {
        if (isoutlet && l->box1 == b && l->outletnum == index) return 1;
        if (!isoutlet && l->box2 == b && l->inletnum == index) return 1;
    }
    return 0;
}

KEL_API long jbox_outletcanconnecttoinlet(t_jbox* dst, t_jbox* src, long o, long i) {
    if (!dst || !src || dst == src) return 0;
    long nin = jbox_numinlets(dst), nout = jbox_numoutlets(src);
    if (nin == 0 || nout == 0) return 0;
    if (o >= 0 && o >= nout) return 0;
    if (i < 0) {
        if (o < 0) return 0;
        void* out = jbox_getoutlet(src, o);
        for (long k = 0; k < nin; k++)
            if (outlet_canadd(out, jbox_getinlet(dst, k))) return 1;
        return 0;
    }
    void* in = jbox_getinlet(dst, i);
    if (!in) return 0;
    if (o < 0) {
        for (long k = 0; k < nout; k++)
            if (outlet_canadd(jbox_getoutlet(src, k), in)) return 1;
        return 0;
    }
    void* out = jbox_getoutlet(src, o);
    if (!outlet_canadd(out, in)) return 0;
    if (src->object && dst->object) {
        if (method m = zgetfn(src->object, gensym("connectionaccept"))) {
            using fn = long (*)(t_object*, t_object*, long, long, void*, void*);
            return (reinterpret_cast<fn>(reinterpret_cast<void (*)(void)>(m)))(src->object, dst->object, o, i, out, in) ? 1 : 0;
        }
    }
    return 1;
}

KEL_API long jbox_outletcanconnect(t_jbox* b, t_jbox* src, long o) { return jbox_outletcanconnecttoinlet(b, src, o, -1); }
KEL_API long jbox_inletcanconnect(t_jbox* src, t_jbox* b, long i) { return jbox_outletcanconnecttoinlet(b, src, -1, i); }

namespace {
long (*s_selected_in_view)(t_jbox*, t_object*) = nullptr;

bool view_flag(t_object* view, const char* name) {
    t_symbol* s = gensym(name);
    return view && object_attr_get(view, s) && object_attr_getchar(view, s) != 0;
}

// Whether (x, y) lies within the rectangle (0, 0, w, h) with corners rounded by r.
bool in_rounded(double x, double y, double w, double h, double r) {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    r = std::min(r, std::min(w, h) / 2);
    if (r <= 0) return true;
    double cx = x < r ? r : x > w - r ? w - r : x, cy = y < r ? r : y > h - r ? h - r : y;
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}
} // namespace

void jbox_setselectedinview(long (*fn)(t_jbox* box, t_object* view)) { s_selected_in_view = fn; }

// What a canvas point hits, as the view sees the box: its lock (or a press it hands to the
// box's object), its presentation and its auto-lock rule. Without a view the patcher counts
// as unlocked, outside presentation, with no automatic unlocking and no box selected.
KEL_API t_kel_err jbox_hittest(t_jbox* b, t_object* view, long flags, long* result, long* index, double x, double y) {
    if (result) *result = 0;
    if (index) *index = -1;
    if (!b) return -1;
    const bool presentation = view_flag(view, "presentation");
    const bool locked = view_flag(view, "unlockedinteraction") || view_flag(view, "locked");
    const bool autolock = view_flag(view, "autolockunselected");
    // Boxes whose objects take no clicks are edited even under the auto-lock rule.
    bool edit_only = b->ignoreclick != 0;
    if (!edit_only && autolock) {
        // The box answers for itself, else the object it holds.
        auto answering = [b](const char* sel) -> t_object* {
            if (has_method((t_object*)b, sel)) return (t_object*)b;
            return has_method(b->object, sel) ? b->object : nullptr;
        };
        if (t_object* o = answering("noautolockunselected"))
            edit_only = ((long (*)(t_object*))zgetfn(o, gensym("noautolockunselected")))(o) != 0;
        else
            edit_only = !answering("mousedown") && !answering("mt_mousedown");
    }
    // The preference "prioritizepatchlines", inverted by the flag.
    bool cord_priority = (g_kel_patchlinepriority != 0) != ((flags & 0x8) != 0);
    double sx = 4, sy = 3;
    double zoom = view && object_attr_get(view, gensym("zoomfactor")) ? object_attr_getfloat(view, gensym("zoomfactor")) : 1;
    if (zoom > 1.25) sx -= zoom - 1, sy -= zoom - 1;
    const bool selected = view && !locked && s_selected_in_view && s_selected_in_view(b, view);
    const t_rect& r = presentation && b->presentation ? b->presentation_rect : b->patching_rect;
    double px = x - r.x, py = y - r.y;
    double top = kInletHeight + kInletOffset, bottom = kOutletOffset + kOutletHeight;
    if (autolock && !edit_only && !selected) top = bottom = 0;
    if (!locked && !presentation) {
        auto hit_tab = [&](long isoutlet, long count) -> long {
            for (long k = 0; k < count; k++) {
                t_rect t;
                if (jbox_ioplacement(b, view, k, &t, nullptr, isoutlet) != 0) continue;
                t_rect w{t.x - sx / 2, t.y - sy / 2, t.width + sx, t.height + sy};
                if (cord_priority && !isoutlet && w.y < 0) {
                    w.height += w.y;
                    w.y = 0;
                }
                if (cord_priority && isoutlet && w.y + w.height > r.height + 1) w.height = r.height + 1 - w.y;
                if (in_rect(px, py, w)) return k;
            }
            return -1;
        };
        if (py < top) {
            long k = hit_tab(0, jbox_numinlets(b));
            if (k >= 0) {
                if (result) *result = 2;
                if (index) *index = k;
                return 0;
            }
        } else if (bottom > 0 && py >= r.height - bottom) {
            long k = hit_tab(1, jbox_numoutlets(b));
            if (k >= 0) {
                if (result) *result = 3;
                if (index) *index = k;
                return 0;
            }
        }
    }
    bool inside = px >= 0 && py >= 0 && px < r.width && py < r.height;
    if (!inside) {
        double margin = autolock ? 6 : 3;
        bool near = px >= -margin && py >= -margin && px < r.width + margin && py < r.height + margin;
        if (!locked && (selected || autolock) && near && result) *result = 7;
        return 0;
    }
    // An interface box may take only part of its rectangle (the object boxes' held objects
    // have hit tests of their own kind, for their own contents).
    if (locked && has_method((t_object*)b, "hittest")) {
        using fn = long (*)(t_object*, t_object*, t_pt);
        method m = zgetfn((t_object*)b, gensym("hittest"));
        long a = (reinterpret_cast<fn>(reinterpret_cast<void (*)(void)>(m)))((t_object*)b, view, t_pt{px, py});
        if (result) *result = a ? 1 : 0;
        return 0;
    }
    t_jboxdrawparams dp{};
    jbox_getdrawparams(b, view, &dp);
    if (!in_rounded(px, py, r.width, r.height, dp.d_cornersize)) return 0;
    if (result) *result = locked ? 1 : ((edit_only || !autolock) ? 7 : 1);
    return 0;
}

// ---- description and assistance ----

KEL_API t_symbol* jbox_getdescription(t_jbox* b) {
    if (!b) return names().empty;
    t_object* o = b->object ? b->object : (t_object*)b;
    t_symbol* name = object_classname(o);
    if (!name) return names().empty;
    if (name == ps_jpatcher) {
        t_jpatcher* sub = (t_jpatcher*)o;
        std::string d = object_classname(b) == gensym("bpatcher") ? "bpatcher - " : "patcher - ";
        if (sub->filename && sub->filename != names().empty)
            d += sub->filename->s_name;
        else if (sub->name && sub->name != names().empty)
            d += sub->name->s_name;
        return gensym(d.c_str());
    }
    if (name == names().jbogus) {
        // A failed object box is described by the class it names.
        t_symbol* text = jbox_get_text(b);
        std::string word;
        for (const char* c = text->s_name; *c && *c != ' ' && *c != '\t' && word.size() < 255; c++) word += *c;
        return gensym(word.empty() ? "jbogus" : word.c_str());
    }
    if (name == names().juibogus) {
        BoxExtra* e = extra(b);
        if (e && e->realclass() && e->realclass() != names().empty) return e->realclass();
    }
    return name;
}

// The messages a class answers in its first inlet, as the assistance text lists them:
// typed selectors in the order the class added them, without "preset" and the
// selectors of numbered inlets ("in1", "ft2"); four at most, a fourth followed by "...".
static void inlet0_messages(t_class* c, char* out, size_t size) {
    long n = 0;
    t_messlist_entry** e = nullptr;
    if (!c || class_getmethods(c, &n, &e) != KEL_ERR_NONE) return;
    std::string list;
    int shown = 0;
    for (long i = 0; i < n && shown < 4; ++i) {
        const char* name = e[i]->m_sym->s_name;
        if (e[i]->m_type[0] == A_CANT || !std::strcmp(name, "preset")) continue;
        if ((!std::strncmp(name, "ft", 2) || !std::strncmp(name, "in", 2)) && std::isdigit((unsigned char)name[2]))
            continue;
        if (shown++) list += ',';
        list += name;
        if (shown == 4) list += "...";
    }
    sysmem_freeptr(e);
    std::snprintf(out, size, "%s", list.c_str());
}

// What a kernel inlet is named by: the kind of message a typed inlet takes ("int" for
// a number inlet). Proxies and other targets carry no name.
static t_symbol* inlet_name(void* entry) {
    if (!entry || object_classname((t_object*)entry) != gensym("inlet")) return nullptr;
    t_symbol* type = static_cast<t_inlet*>(entry)->i_type;
    return type && type != names().empty ? type : nullptr;
}

KEL_API void assist_getstring(t_jbox* b, long kind, long index, char* text, char* hot) {
    if (!b || !b->object || !text) return;
    const char* D = jbox_getdescription(b)->s_name;
    const char* V = b->varname && b->varname != names().empty ? b->varname->s_name : "";
    if (method m = zgetfn(b->object, names().assist)) {
        char prefix[600] = "";
        if (*D) std::snprintf(prefix, sizeof prefix, *V ? "%s (%s): " : "%s: ", D, V);
        std::strcpy(text, prefix);
        using fn = void (*)(t_object*, t_jbox*, long, long, char*);
        (reinterpret_cast<fn>(reinterpret_cast<void (*)(void)>(m)))(b->object, b, kind, index, text + std::strlen(text));
        if (kind == 1 && hot) {
            *hot = 0;
            if (method info = zgetfn(b->object, gensym("inletinfo"))) {
                using ifn = void (*)(t_object*, t_jbox*, long, char*);
                (reinterpret_cast<ifn>(reinterpret_cast<void (*)(void)>(info)))(b->object, b, index, hot);
            }
        }
        return;
    }
    text[0] = 0;
    char prefix[140] = "";
    if (*V) std::snprintf(prefix, sizeof prefix, "(%s) ", V);
    if (kind == 1) {
        if (index >= 1) {
            char label[140] = "";
            if (t_symbol* name = inlet_name(jbox_getinlet(b, index)))
                std::snprintf(label, sizeof label, "(%s)", name->s_name);
            std::sprintf(text, "%s %sinlet %ld %s", D, prefix, index + 1, label);
        } else {
            char list[128] = "";
            if (object_classname(b->object) != ps_jpatcher) inlet0_messages(object_class(b->object), list, sizeof list);
            if (*list) std::sprintf(text, "%s %sinlet 1 (%s)", D, prefix, list);
            else std::sprintf(text, "%s %sinlet 1", D, prefix);
        }
    } else if (kind == 2 && *D) {
        char label[140] = "";
        t_symbol* type = outlet_gettype(jbox_getoutlet(b, index));
        if (type && type != names().empty) std::snprintf(label, sizeof label, "(%s)", type->s_name);
        std::sprintf(text, "%s %soutlet %ld %s", D, prefix, index + 1, label);
    }
    if (hot) *hot = 0;
}

// ---- subpatcher ports ----

namespace {

// The port box that stands for `port` is taken out of its list and put back before
// the first whose x is not smaller than its own; the holding box follows.
void move_port(t_jbox* b, void* port, bool outlet) {
    if (!b || !port || !b->object || !jpatcher_is_patcher(b->object)) return;
    PatcherImpl* pi = impl((t_jpatcher*)b->object);
    std::vector<t_jbox*>& list = outlet ? pi->outlet_boxes : pi->inlet_boxes;
    auto it = std::find_if(list.begin(), list.end(), [port](t_jbox* pb) { return extra(pb) && extra(pb)->port() == port; });
    if (it == list.end()) return;
    t_jbox* moved = *it;
    list.erase(it);
    auto at = std::find_if(list.begin(), list.end(),
                           [moved](t_jbox* pb) { return pb->patching_rect.x >= moved->patching_rect.x; });
    list.insert(at, moved);
    jbox_io(b);
    if (b->patcher) {
        jpatcher_update_lines_for_box(b->patcher, b);
        jpatcher_boxnotify(b->patcher, b, ps_inletoutlet);
    }
    jbox_redraw(b);
}

} // namespace

KEL_API void jbox_moveinlet(t_jbox* b, void* inlet) { move_port(b, inlet, false); }
KEL_API void jbox_moveoutlet(t_jbox* b, void* outlet) { move_port(b, outlet, true); }

KEL_API void jbox_getdrawparams(t_jbox* b, t_object*, t_jboxdrawparams* params) {
    if (!b || !params) return;
    params->d_inletheight = (float)kInletHeight;
    params->d_inletoffset = (float)kInletOffset;
    params->d_outletheight = (float)kOutletHeight;
    params->d_outletoffset = (float)kOutletOffset;
    params->d_cornersize = (float)kCornerSize;
    params->d_bordercolor = t_jrgba{146 / 255.0, 146 / 255.0, 146 / 255.0, 1};
    params->d_boxfillcolor = t_jrgba{1, 1, 1, 0};
    params->d_borderthickness = b->drawborder ? 1.0f : 0.0f;
}
