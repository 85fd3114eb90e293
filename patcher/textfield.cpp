// The text field's class, its text storage, its notifications and the sizing of its
// box to the text. Measuring and painting come from the drawing part.
#include "patcher/textfield_impl.h"
#include "patcher/textfield_alloc.h"

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_prefs.h"

#include "graphics/jgraphics.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <unordered_map>

namespace {

t_class* s_textfield_class = nullptr;
// Function table of the drawing part, empty until textfield_setdrawing fills it. Callers test each
// entry before use, so text can be stored and edited without any drawing.
t_textfield_drawing s_drawing{};
// Stands for an unbounded width when no view or rectangle can supply a limit.
constexpr double kNoLimit = 1000000000.0;

t_symbol* sym(const char* s) { return gensym(s); }

// Symbols looked up once and kept. Equal names share one symbol, so messages and attribute names
// can be compared by pointer.
struct Syms {
    t_symbol* textchanged = sym("textchanged");
    t_symbol* attr_modified = sym("attr_modified");
    t_symbol* getname = sym("getname");
    t_symbol* getptr = sym("getptr");
    t_symbol* frozen_text = sym("frozen_text");
    t_symbol* locked = sym("locked");
    t_symbol* presentation = sym("presentation");
    t_symbol* patching_rect = sym("patching_rect");
    t_symbol* presentation_rect = sym("presentation_rect");
    t_symbol* getvisiblecanvasrect = sym("getvisiblecanvasrect");
    t_symbol* text = sym("text");
};
const Syms& S() {
    static const Syms s;
    return s;
}


// Validity is checked before the class is read, and the flag test must pass before callers may
// cast the owner to t_jbox. An owner that is no box is allowed; it merely has no patcher here.
bool is_box(t_object* o) { return o && object_valid(o) && (class_getflags(object_class(o)) & CLASS_FLAG_UIOBJECT); }

t_jpatcher* owner_patcher(t_textfield* x) { return is_box(x->owner) ? ((t_jbox*)x->owner)->patcher : nullptr; }

bool owner_deferred(t_textfield* x) { return is_box(x->owner) && (((t_jbox*)x->owner)->state & JBOX_STATE_DEFERRED); }

bool owner_presents(t_object* owner) { return owner && object_attr_getchar(owner, S().presentation) != 0; }

bool view_presents(t_object* view) { return view && object_attr_getchar(view, S().presentation) != 0; }

// Succeeds only if the attribute gives exactly four values, taken as x, y, width and height. On
// failure the caller's rectangle is left as it was.
bool read_rect(t_object* owner, t_symbol* name, t_rect* r) {
    double v[4];
    if (!owner || object_attr_getdouble_array(owner, name, 4, v) != 4) return false;
    *r = t_rect{v[0], v[1], v[2], v[3]};
    return true;
}

// Grows the buffer to hold `length` bytes of text, keeping its contents; false when memory runs out.
bool grow_keeping(t_textfield* x, size_t length) {
    // Capacity counts text bytes without the terminator. The first buffer of 32 bytes has capacity
    // 31, so 31 bytes fit, while 32 lead to a resize to 33 bytes.
    if ((int64_t)length <= x->capacity) return true;
    auto* p = (char*)keltextfield::g_alloc.resize(x->text, (long)length + 1);
    // The field's pointer changes only after a successful resize, so on failure the old text and
    // capacity still belong together.
    if (!p) return false;
    x->text = p;
    x->capacity = (int64_t)length;
    return true;
}

// Expects the owner as the first atom and accepts a dictionary as the second, from which the
// starting text is taken.
void* textfield_new(t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_OBJ || !av[0].a_w.w_obj) {
        error("textfield_new: first parameter needs to be the owner.");
        return nullptr;
    }
    // The buffer is obtained before the object, so no field ever exists without a text buffer. If
    // the object cannot be made, the buffer is given back.
    auto* text = (char*)keltextfield::g_alloc.alloc(32);
    if (!text) {
        error("textfield_new: can't allocate text buffer.");
        return nullptr;
    }
    auto* x = (t_textfield*)object_alloc(s_textfield_class);
    if (!x) {
        keltextfield::g_alloc.free(text);
        return nullptr;
    }
    text[0] = 0;
    x->owner = av[0].a_w.w_obj;
    x->text = text;
    // Text and capacity must be set before the dictionary is read, because textfield_settext
    // compares with the current text and checks the capacity.
    x->capacity = 31;
    x->textcolor = t_jrgba{0, 0, 0, 1};
    const double margins[4] = {4, 3, 4, 3};
    std::memcpy(x->textmargins, margins, sizeof margins);
    x->emptytext = gensym("");
    x->editonclick = x->selectallonedit = x->wordwrap = x->wantsreturn = x->visible = x->justification = 1;
    if (ac > 1 && av[1].a_type == A_OBJ && object_classname(av[1].a_w.w_obj) == gensym("dictionary")) {
        auto* d = (t_dictionary*)av[1].a_w.w_obj;
        const char* s = nullptr;
        t_symbol* ss = nullptr;
        // The text may be stored as a string or as a symbol; the symbol is tried only when no
        // string is found.
        if (dictionary_getstring(d, S().text, &s) == KEL_ERR_NONE && s)
            textfield_settext(x, s);
        else if (dictionary_getsym(d, S().text, &ss) == KEL_ERR_NONE && ss)
            textfield_settext(x, ss->s_name);
    }
    object_obex_autostimulate_set(x, 1);
    return x;
}

void textfield_free(t_textfield* x) {
    // The cached font is released through the drawing part while the field is still whole, then
    // the text goes back to the allocator. The owner is only referred to and is not freed.
    keltextfield::dropcache(x);
    keltextfield::g_alloc.free(x->text);
    x->text = nullptr;
}

// Listens to changes of the field's own attributes and ignores every other message or sender. It
// decides whether the cached font must go and whether the owner's patcher has to hear of the
// change.
void textfield_notify(t_textfield* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (msg != S().attr_modified || sender != x || !data) return;
    auto* name = (t_symbol*)object_method(data, S().getname);
    if (!name) return;
    // Before the field is ready, any attribute change drops the cache but nobody is told.
    if (!x->ready) {
        keltextfield::dropcache(x);
        return;
    }
    // These attributes drop the cached font and also notify the box. Those in the second list only
    // notify: a new wordwrap does both, a new textcolor only tells the patcher, and a name in
    // neither list does nothing.
    static const t_symbol* const dropping[] = {sym("textmargins"), sym("wordwrap"), sym("useellipsis"),
                                                sym("justification")};
    static const t_symbol* const telling[] = {sym("textcolor"),  sym("noactivate"), sym("readonly"),
                                               sym("autoscroll"), sym("wantsreturn"), sym("wantstab"),
                                               sym("underline"), sym("editonclick")};
    bool drop = std::find(std::begin(dropping), std::end(dropping), name) != std::end(dropping);
    bool tell = drop || std::find(std::begin(telling), std::end(telling), name) != std::end(telling);
    if (drop) keltextfield::dropcache(x);
    if (!tell) return;
    if (t_jpatcher* p = owner_patcher(x))
        jpatcher_boxnotify(p, (t_jbox*)x->owner, name);
    else
        object_error((t_object*)x, "textfield_notify: no patcher.");
}

char* getptr_method(t_textfield* x) { return textfield_getptr(x); }

} // namespace

namespace keltextfield {

// Every text buffer is made, resized and freed through this table. Its three functions must
// therefore belong to one heap, and swapping them while fields exist would free a buffer with the
// wrong function.
Allocator g_alloc{sysmem_newptr, sysmem_resizeptr, sysmem_freeptr};

// The pointer is cleared after the font is destroyed, so repeated calls find nothing to do.
// Anything that may alter the text or its layout calls this first or soon after.
void dropcache(t_textfield* x) {
    if (x->cache_font && s_drawing.destroyfont) s_drawing.destroyfont(x->cache_font);
    x->cache_font = nullptr;
}

// Returns the text of the object in the owner's frozen_text attribute, or null when there is none
// or it is no longer valid. The pointer belongs to that object, not to the caller.
const char* frozen_text(t_textfield* x) {
    t_object* frozen = x->owner ? (t_object*)object_attr_getobj(x->owner, S().frozen_text) : nullptr;
    if (!frozen || !object_valid(frozen)) return nullptr;
    return (const char*)object_method(frozen, S().getptr);
}

bool owner_rect_for_view(t_textfield* x, t_object* view, t_rect* r) {
    // The presentation rectangle counts only when the box is in the presentation and the view
    // shows it. In all other cases the patching rectangle is used.
    bool pres = owner_presents(x->owner) && view_presents(view);
    return read_rect(x->owner, pres ? S().presentation_rect : S().patching_rect, r);
}

} // namespace keltextfield

// The table is copied, so the caller's struct need not outlive the call. Null empties the table,
// after which layout queries leave their arguments unchanged and painting does nothing.
void textfield_setdrawing(const t_textfield_drawing* d) { s_drawing = d ? *d : t_textfield_drawing{}; }

KEL_API void textfield_initclass(void) {
    // A second call returns at once, as the class pointer is set only at the end of a complete
    // registration.
    if (s_textfield_class) return;
    t_class* c = class_new("textfield", (method)textfield_new, (method)textfield_free, sizeof(t_textfield), nullptr,
                           A_GIMME, 0);
    class_obexoffset_set(c, offsetof(t_textfield, obex));
    // Attributes with this flag are closed to users but open to code: the owner, the edit view and
    // the ready state.
    const long ro = ATTR_SET_OPAQUE_USER;
    // Each attribute is tied straight to a struct field by its offset, so the type named here must
    // match that field's size. A field changed from char to long needs its entry changed too.
    auto off = [&](const char* name, const char* type, long flags, long offset) {
        class_addattr(c, attr_offset_new(name, gensym(type), flags, nullptr, nullptr, offset));
    };
    auto arr = [&](const char* name, long offset) {
        class_addattr(c, attr_offset_array_new(name, gensym("float64"), 4, 0, nullptr, nullptr, 0, offset));
    };
#define TF_OFF(f) (long)offsetof(t_textfield, f)
    off("owner", "object", ro, TF_OFF(owner));
    arr("textcolor", TF_OFF(textcolor));
    arr("textmargins", TF_OFF(textmargins));
    off("editwhenunlocked", "char", 0, TF_OFF(editwhenunlocked));
    off("editonclick", "char", 0, TF_OFF(editonclick));
    off("selectallonedit", "char", 0, TF_OFF(selectallonedit));
    off("noactivate", "char", 0, TF_OFF(noactivate));
    off("readonly", "char", 0, TF_OFF(readonly));
    off("wordwrap", "char", 0, TF_OFF(wordwrap));
    off("useellipsis", "char", 0, TF_OFF(useellipsis));
    off("autoscroll", "char", 0, TF_OFF(autoscroll));
    off("wantsreturn", "char", 0, TF_OFF(wantsreturn));
    off("wantstab", "char", 0, TF_OFF(wantstab));
    off("autofixwidth", "char", 0, TF_OFF(autofixwidth));
    off("isediting", "char", 0, TF_OFF(isediting));
    off("editview", "object", ro, TF_OFF(editview));
    off("dontsave", "char", 0, TF_OFF(dontsave));
    off("visible", "char", 0, TF_OFF(visible));
    off("ready", "char", ro, TF_OFF(ready));
    off("emptytext", "symbol", 0, TF_OFF(emptytext));
    off("underline", "char", 0, TF_OFF(underline));
    off("justification", "char", 0, TF_OFF(justification));
    off("ownertextcolor", "char", 0, TF_OFF(ownertextcolor));
#undef TF_OFF
    // A_CANT methods are called from C with untyped arguments, so callers must pass exactly what
    // each function declares.
    class_addmethod(c, (method)textfield_newtextlayout, "newtextlayout", A_CANT, 0);
    class_addmethod(c, (method)textfield_createfont, "createfont", A_CANT, 0);
    class_addmethod(c, (method)textfield_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)textfield_settext, "settext", A_CANT, 0);
    class_addmethod(c, (method)textfield_appendtext, "appendtext", A_CANT, 0);
    class_addmethod(c, (method)textfield_prependtext, "prependtext", A_CANT, 0);
    class_addmethod(c, (method)textfield_gettextptr, "gettextptr", A_CANT, 0);
    class_addmethod(c, (method)getptr_method, "getptr", A_CANT, 0);
    class_addmethod(c, (method)textfield_getptr_forview, "getptr_forview", A_CANT, 0);
    class_addmethod(c, (method)textfield_seteditview, "seteditview", A_CANT, 0);
    class_addmethod(c, (method)textfield_notifytextchanged, "textchanged", A_CANT, 0);
    class_addmethod(c, (method)textfield_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)textfield_getlayoutinfo, "getlayoutinfo", A_CANT, 0);
    class_addmethod(c, (method)textfield_appendtodictionary, "appendtodictionary", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_textfield_class = c;
}

// ---- text ----

KEL_API t_kel_err textfield_settext(t_textfield* x, const char* text) {
    if (!x || !text) return -1;
    // Setting the text it already has sends no notification and triggers no sizing, which also
    // stops an owner that writes the same text back from looping.
    if (std::strcmp(x->text, text) == 0) return 0;
    size_t n = std::strlen(text);
    // The buffer only grows; a shorter text reuses it and the capacity stays. A fresh block is
    // taken instead of a resize because the old contents are about to be replaced anyway.
    if ((int64_t)n > x->capacity) {
        // The new buffer first: when it cannot be had, the field keeps its old text.
        auto* p = (char*)keltextfield::g_alloc.alloc((long)n + 1);
        if (!p) {
            error("textfield_settext: out of memory\n");
            return -4;
        }
        keltextfield::g_alloc.free(x->text);
        x->text = p;
        x->capacity = (int64_t)n;
    }
    // The extra byte copies the terminator.
    std::memcpy(x->text, text, n + 1);
    textfield_notifytextchanged(x);
    return 0;
}

KEL_API t_kel_err textfield_appendtext(t_textfield* x, const char* text) {
    if (!x || !text) return -1;   // refused rather than followed
    size_t old = std::strlen(x->text), add = std::strlen(text);
    if (!grow_keeping(x, old + add)) return -1;
    // The copy starts on the old terminator and brings its own. Appending \"cd\" to \"ab\" writes
    // three bytes at offset 2.
    std::memcpy(x->text + old, text, add + 1);
    textfield_notifytextchanged(x);
    return 0;
}

KEL_API t_kel_err textfield_prependtext(t_textfield* x, const char* text) {
    if (!x || !text) return -1;
    size_t old = std::strlen(x->text), add = std::strlen(text);
    if (!grow_keeping(x, old + add)) return -1;
    // The ranges overlap, so memmove is needed, and it must run before the new text is written. To
    // put \"hello \" before \"world\", 6 bytes including the terminator move to offset 6, then 6
    // bytes are copied in front without one.
    std::memmove(x->text + add, x->text, old + 1);
    std::memcpy(x->text, text, add);
    textfield_notifytextchanged(x);
    return 0;
}

// Hands out the live buffer, not a copy. It stays valid until the text grows into a new block, and
// the capacity excludes the terminator. The cached font is dropped because the caller may write,
// but such writes send no textchanged by themselves.
KEL_API t_kel_err textfield_gettextptr(t_textfield* x, char** text, long* capacity) {
    if (!x || !text) return -1;
    keltextfield::dropcache(x);
    *text = x->text;
    if (capacity) *capacity = (long)x->capacity;
    return 0;
}

KEL_API char* textfield_getptr(t_textfield* x) {
    if (!x) return nullptr;
    keltextfield::dropcache(x);
    return x->text;
}

// An unlocked view gets the frozen text if the owner has one; a locked view, or no view, gets the
// field's own text. The result can therefore belong to another object and is const for that
// reason.
KEL_API const char* textfield_getptr_forview(t_textfield* x, t_object* view) {
    if (!x) return nullptr;
    if (view && !object_attr_getchar(view, S().locked))
        if (const char* frozen = keltextfield::frozen_text(x)) return frozen;
    keltextfield::dropcache(x);
    return x->text;
}

// Keeps isediting in step with the view: a view starts editing, null ends it. Setting one without
// the other would mislead the sizing in textfield_notifytextchanged.
KEL_API void textfield_seteditview(t_textfield* x, t_object* view) {
    if (!x) return;
    x->editview = view;
    x->isediting = view != nullptr;
}

// Writes under the same key that textfield_new reads, so a saved field gets its text back.
KEL_API void textfield_appendtodictionary(t_textfield* x, t_object* dict) {
    if (x && dict) dictionary_appendstring((t_dictionary*)dict, S().text, x->text);
}

// ---- sizing ----

KEL_API double jbox_maxonscreenwidth_forview(t_object* box, t_object* view) {
    t_rect r{}, visible{};
    if (!read_rect(box, view_presents(view) ? S().presentation_rect : S().patching_rect, &r)) return kNoLimit;
    if (!view || !zgetfn(view, S().getvisiblecanvasrect)) return kNoLimit;
    object_method(view, S().getvisiblecanvasrect, &visible);
    // Room from the box's left edge to the view's right edge, less 5. With a visible area from x
    // 100, 500 wide, and a box at x 150, this gives 445. It turns negative for a box beyond the
    // right edge, where the lower bound in textfield_sizeboxtofittext takes over.
    return visible.x + visible.width - r.x - 5;
}

// Measures the text, fits the width between the two bounds and writes the rectangle back to the
// owner with its position unchanged.
KEL_API void textfield_sizeboxtofittext(t_textfield* x, t_symbol* rectname, double lowerwidth, double upperwidth) {
    t_rect r{};
    if (!x || !rectname || !read_rect(x->owner, rectname, &r)) return;
    // Width and height go in as limits and come back as the measured size.
    double w = upperwidth, h = r.height, minw = 0, minh = 0;
    textfield_getlayoutinfo(x, 1, &w, &h, nullptr, &minw, &minh);
    double lower = std::max(minw, lowerwidth);
    // An empty field keeps its present width, as there is no text to fit.
    double candidate = x->text[0] ? w : r.width;
    // The lower bound is tested first and so wins if the bounds cross. With bounds 80 and 445, a
    // candidate of 60 becomes 80, 500 becomes 445 and 200 stays.
    double width = lower > candidate ? lower : candidate > upperwidth ? upperwidth : candidate;
    // Another width can break the lines elsewhere, so the height is measured again for the width
    // really used.
    if (width != w) {
        w = width;
        h = r.height;
        textfield_getlayoutinfo(x, 1, &w, &h, nullptr, &minw, &minh);
    }
    double v[4] = {r.x, r.y, width, std::max(h, minh)};
    object_attr_setdouble_array(x->owner, rectname, 4, v);
}

// Common end of every text change: drops the cache, sizes the box, then tells the patcher and the
// owner. The cache goes first, even for a field that is not ready or whose owner is deferred;
// those stop right after it.
KEL_API void textfield_notifytextchanged(t_textfield* x) {
    if (!x) return;
    keltextfield::dropcache(x);
    if (!x->ready || owner_deferred(x)) return;
    if (t_jpatcher* p = owner_patcher(x)) {
        if (x->editwhenunlocked) {
            // Width may follow the text only during editing, and only if both the preference and
            // the field allow it.
            bool limit = x->isediting && preferences_getlong("autofixwidth") && x->autofixwidth;
            // The view being edited decides the limit; without one, the patcher's first view
            // stands in.
            t_object* view = x->editview ? x->editview : jpatcher_get_firstview(p);
            double onscreen = view ? jbox_maxonscreenwidth_forview(x->owner, view) : kNoLimit;
            bool pres = view && view_presents(view);
            t_rect r{};
            // The present width is the lower bound, so a box never narrows here. Without the limit
            // it is the upper bound too, and the width holds unless the layout's minimum is
            // larger. At 120 wide with a limit of 445, text needing 200 widens the box to 200.
            // Only the rectangle shown in the view may widen this way.
            if (owner_presents(x->owner) && read_rect(x->owner, S().presentation_rect, &r))
                textfield_sizeboxtofittext(x, S().presentation_rect, r.width, limit && pres ? onscreen : r.width);
            if (read_rect(x->owner, S().patching_rect, &r))
                textfield_sizeboxtofittext(x, S().patching_rect, r.width, limit && !pres ? onscreen : r.width);
        }
        jpatcher_boxnotify(p, (t_jbox*)x->owner, S().textchanged);
    }
    // The owner is told last, when its rectangles are already up to date, and also when it has no
    // patcher.
    object_method(x->owner, S().textchanged);
}

// ---- drawing, through the drawing part ----

KEL_API void textfield_getlayoutinfo(t_textfield* x, long includewhitespace, double* width, double* height, long* lines,
                                     double* minwidth, double* minheight) {
    // Without a drawing function the outputs keep what the caller put in them, so they must be set
    // beforehand.
    if (x && width && height && s_drawing.getlayoutinfo)
        s_drawing.getlayoutinfo(x, includewhitespace, width, height, lines, minwidth, minheight);
}

KEL_API t_jfont* textfield_createfont(t_textfield* x) {
    return x && s_drawing.createfont ? s_drawing.createfont(x) : nullptr;
}

// On the missing-function path the output is cleared, so a caller never reads a stale layout.
KEL_API long textfield_newtextlayout(t_textfield* x, t_object* view, t_jtextlayout** out) {
    if (!x || !out) return -1;
    if (!s_drawing.newtextlayout) {
        *out = nullptr;
        return -1;
    }
    return s_drawing.newtextlayout(x, view, out);
}

KEL_API void textfield_paint(t_textfield* x, t_object* view) {
    // A field its owner hides (a control showing no number) paints nothing.
    if (x && x->visible && s_drawing.paint) s_drawing.paint(x, view);
}

// ---- the drawing context of a view while it paints ----

namespace {
std::unordered_map<t_object*, t_jgraphics*>& view_graphics() {
    static std::unordered_map<t_object*, t_jgraphics*> m;
    return m;
}
} // namespace

// Gives null for a view with no context set, so callers outside painting must expect it.
KEL_API t_jgraphics* patcherview_get_jgraphics(t_object* view) {
    auto it = view ? view_graphics().find(view) : view_graphics().end();
    return it == view_graphics().end() ? nullptr : it->second;
}

// Whoever sets a context must set null when painting ends; this erases the entry, and otherwise
// the map would keep a pointer to a finished context. The map does not own the contexts.
KEL_API t_kel_err patcherview_set_jgraphics(t_object* view, t_jgraphics* g) {
    if (!view) return -1;
    if (g)
        view_graphics()[view] = g;
    else
        view_graphics().erase(view);
    return 0;
}

// ---- accessors ----

namespace {
t_symbol* flagname(const char* n) { return gensym(n); }
} // namespace

KEL_API t_object* textfield_get_owner(t_object* x) { return x ? (t_object*)object_attr_getobj(x, sym("owner")) : nullptr; }

// Each output may be null if that margin is not wanted. If the attribute does not give four
// values, no output is written.
KEL_API t_kel_err textfield_get_textmargins(t_object* x, double* left, double* top, double* right, double* bottom) {
    double v[4];
    if (!x || object_attr_getdouble_array(x, sym("textmargins"), 4, v) != 4) return -1;
    if (left) *left = v[0];
    if (top) *top = v[1];
    if (right) *right = v[2];
    if (bottom) *bottom = v[3];
    return 0;
}

// Writes the attribute instead of the struct, the path textfield_notify listens on. Because of the
// rounding, a margin of 0.1 reads back as about 0.10000000149, so compare with a tolerance.
KEL_API t_kel_err textfield_set_textmargins(t_object* x, double left, double top, double right, double bottom) {
    if (!x) return -1;
    // Set as float atoms: the values keep single precision, as other float setters do.
    double v[4] = {(double)(float)left, (double)(float)top, (double)(float)right, (double)(float)bottom};
    return object_attr_setdouble_array(x, sym("textmargins"), 4, v);
}

KEL_API t_symbol* textfield_get_emptytext(t_object* x) { return x ? object_attr_getsym(x, sym("emptytext")) : nullptr; }
KEL_API t_kel_err textfield_set_emptytext(t_object* x, t_symbol* s) {
    // A null symbol is stored as the empty one, so through this setter the attribute never becomes
    // null.
    return x ? object_attr_setsym(x, sym("emptytext"), s ? s : gensym("")) : -1;
}

namespace {
// Shared by the colour getters; the caller's colour changes only when all four components were
// read, in the order red, green, blue, alpha.
t_kel_err get_color(t_object* x, const char* name, t_jrgba* c) {
    double v[4];
    if (!x || !c || object_attr_getdouble_array(x, sym(name), 4, v) != 4) return -1;
    *c = t_jrgba{v[0], v[1], v[2], v[3]};
    return 0;
}
t_kel_err set_color(t_object* x, const char* name, const t_jrgba* c) {
    if (!x || !c) return -1;
    double v[4] = {c->red, c->green, c->blue, c->alpha};
    return object_attr_setdouble_array(x, sym(name), 4, v);
}
} // namespace

KEL_API t_kel_err textfield_get_textcolor(t_object* x, t_jrgba* c) { return get_color(x, "textcolor", c); }
KEL_API t_kel_err textfield_set_textcolor(t_object* x, const t_jrgba* c) { return set_color(x, "textcolor", c); }
KEL_API t_kel_err textfield_get_bgcolor(t_object* x, t_jrgba* c) { return get_color(x, "bgcolor", c); }
KEL_API t_kel_err textfield_set_bgcolor(t_object* x, const t_jrgba* c) { return set_color(x, "bgcolor", c); }

// Makes a getter and a setter for each name in the flag list: an entry foo yields
// textfield_get_foo and textfield_set_foo. The same word is used as the attribute name, so it must
// match the registered one. For a null object the getter gives 0, which looks like a cleared flag,
// and the setter gives -1.
#define KEL_TEXTFIELD_FLAG(name)                                                                                       \
    KEL_API char textfield_get_##name(t_object* x) { return x ? object_attr_getchar(x, flagname(#name)) : 0; }         \
    KEL_API t_kel_err textfield_set_##name(t_object* x, char v) {                                                      \
        return x ? object_attr_setchar(x, flagname(#name), v) : -1;                                                    \
    }
KEL_TEXTFIELD_FLAGS(KEL_TEXTFIELD_FLAG)
#undef KEL_TEXTFIELD_FLAG
