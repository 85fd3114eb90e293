// What a box asks of its patcher and answers for itself: its own notifications,
// redraw of its peers, progress, caption and focus requests, rectangle validation,
// the defaults of old patchers, and the path that names it across subpatchers.
#include "patcher/patcher_impl.h"

#include "data/hashtab.h"
#include "kernel/kel_attr.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace kelpatch;

namespace {

t_symbol* attr_name_of(void* attr) {
    if (!attr || !object_valid(attr)) return nullptr;
    return static_cast<t_symbol*>(object_method(attr, gensym("getname")));
}

} // namespace

KEL_API void* jbox_notify(t_jbox* b, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    (void)s;
    if (!b || sender != (void*)b || !msg) return nullptr;
    static t_symbol* const attr_modified = gensym("attr_modified");
    static t_symbol* const paint = gensym("paint");
    if (msg == attr_modified) {
        t_symbol* name = attr_name_of(data);
        if (!name) return nullptr;
        if (name == ps_viewvisibility) {
            if (b->patcher) jpatcher_boxnotify(b->patcher, b, ps_viewvisibilitychanged);
        } else if (name == ps_locked_bgcolor || name == gensym("bgmode")) {
            // The contained view takes the new colour once views exist; the box repaints now.
            jbox_redraw(b);
            return nullptr;
        } else if (name == gensym("border")) {
            if (b->patcher) jpatcher_boxnotify(b->patcher, b, ps_inletoutlet);
            jbox_redraw(b);
            return nullptr;
        } else if (name == gensym("textcolor")) {
            if (b->editactive && b->patcher) jpatcher_boxnotify(b->patcher, b, ps_textchanged);
        }
        if (object_attr_attr_getlong(b, name, paint)) jbox_redraw(b);
        return nullptr;
    }
    if (msg == ps_free || msg == ps_freecontainedview || msg == ps_rebuildcontainedview) {
        if (b->patcher) jpatcher_boxnotify(b->patcher, b, msg);
    }
    return nullptr;
}

KEL_API void jbox_redrawpeers(t_jbox* b) {
    if (!b || !b->patcher || !b->patcher->impl) return;
    t_symbol* cls = jbox_get_kelclass(b);
    for (t_jbox* other : impl(b->patcher)->boxes)
        if (other != b && jbox_get_kelclass(other) == cls) jbox_redraw(other);
}

KEL_API void jbox_startprogress(t_jbox* b, double value) {
    if (!b || !b->patcher) return;
    static t_symbol* const sel = gensym("startprogress");
    if (zgetfn((t_object*)b->patcher, sel)) object_method(b->patcher, sel, b, &value);
}

KEL_API void jbox_stopprogress(t_jbox* b) {
    if (!b || !b->patcher) return;
    static t_symbol* const sel = gensym("stopprogress");
    if (zgetfn((t_object*)b->patcher, sel)) object_method(b->patcher, sel, b);
}

KEL_API void jbox_show_caption(t_jbox* b) {
    if (b && b->patcher) jpatcher_boxnotify(b->patcher, b, ps_showcaption);
}

KEL_API void jbox_hide_caption(t_jbox* b) {
    if (b && b->patcher) jpatcher_boxnotify(b->patcher, b, ps_hidecaption);
}

KEL_API void jbox_grabfocus(t_jbox* b) {
    if (b && b->patcher) object_method(b->patcher, ps_grabfocus, b);
}

KEL_API void jbox_validaterects(t_jbox* b) {
    if (!b || (b->state & JBOX_STATE_DEFERRED)) return;
    b->state |= JBOX_STATE_VALIDATING;
    t_rect r = b->patching_rect;
    jbox_setrect(b, ps_patching_rect, r.x, r.y, r.width, r.height);
    if (b->presentation) {
        r = b->presentation_rect;
        jbox_setrect(b, ps_presentation_rect, r.x, r.y, r.width, r.height);
    }
    b->state &= ~JBOX_STATE_VALIDATING;
}

// Old patchers were saved without the values that were their defaults then: those
// come back from each attribute's "legacydefault" before the object applies the box.
// The class's table lists the attributes that have one, so only they are looked up: every
// box of an old patcher comes here, and most box keys have no attribute at all.
KEL_API long jbox_processlegacydefaults(t_object* x, t_dictionary* d, long flags) {
    if (!x || !d) return 0;
    static t_symbol* const legacydefault = gensym("legacydefault");
    static t_symbol* const legacyexception = gensym("legacyexception");
    static t_symbol* const legacydefaults = gensym("legacydefaults");
    auto* table = static_cast<t_hashtab*>(class_extra_lookup(object_class(x), legacydefaults));
    if (!table) return 0;
    // Tables hold a handful of names: room on the stack for them spares an allocation a box.
    t_symbol* room[16];
    long count = 16;
    t_symbol** names_ = room;
    if (hashtab_getkeys(table, &count, &names_) != 0) return 0;
    bool wanted = (flags & 1) != 0;
    for (long i = 0; i < count && !wanted; i++)
        wanted = dictionary_hasentry(d, names_[i]) && object_attr_attr_get(x, names_[i], legacydefault) &&
                 !object_attr_attr_getlong(x, names_[i], legacyexception);
    long written = 0;
    if (wanted && !jpatcher_dictionary_modernui(nullptr)) {
        for (long i = 0; i < count; i++) {
            t_symbol* name = names_[i];
            if (dictionary_hasentry(d, name)) continue;
            long ac = 0;
            t_atom* av = nullptr;
            if (object_attr_attr_getvalueof(x, name, legacydefault, &ac, &av) == 0 && ac > 0 && av) {
                dictionary_appendatoms(d, name, ac, av);
                written++;
            }
            sysmem_freeptr(av);
        }
    }
    if (names_ && names_ != room) sysmem_freeptr(names_);
    return written;
}

// The ids of the boxes that hold the box's patchers, outermost first, each followed by "::".
KEL_API t_symbol* jbox_get_boxpath(t_jbox* b) {
    if (!b) return names().empty;
    static t_symbol* const getassoc = gensym("getassoc");
    static t_symbol* const owner = gensym("owner");
    std::vector<std::string> outer;
    t_jpatcher* p = b->patcher;
    for (int depth = 0; p && depth < JPATCHER_MAX_DEPTH; depth++) {
        t_jbox* holder = p->box;
        std::string id;
        if (!holder) {
            t_object* assoc = static_cast<t_object*>(object_method(p, getassoc));
            t_object* kept = nullptr;
            if (assoc && object_valid(assoc)) {
                if (object_obex_lookup(assoc, names().pound_B, &kept) == 0 && kept) {
                    holder = (t_jbox*)kept;
                    if (method m = zgetfn(assoc, names().getindex)) {
                        auto index = (long)(intptr_t)reinterpret_cast<void* (*)(t_object*, t_jpatcher*)>(m)(assoc, p);
                        if (index > 0 && holder->id) {
                            char buf[2048];
                            std::snprintf(buf, sizeof buf, "%s.%ld", holder->id->s_name, index);
                            id = buf;
                        }
                    }
                } else if (t_object* o = static_cast<t_object*>(object_method(assoc, owner));
                           o && object_valid(o) && object_obex_lookup(o, names().pound_B, &kept) == 0 && kept) {
                    holder = (t_jbox*)kept;
                }
            }
        }
        if (!holder) break;
        if (id.empty()) id = holder->id ? holder->id->s_name : "";
        outer.push_back(id);
        p = holder->patcher;
    }
    std::string path;
    for (auto it = outer.rbegin(); it != outer.rend(); ++it) path += *it + "::";
    path += b->id ? b->id->s_name : "";
    if (path.size() > 2047) path.resize(2047);
    return gensym(path.c_str());
}
