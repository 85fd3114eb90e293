// The text field of boxes: the kernel class "textfield" ("nobox") that holds a box's
// text as UTF-8, measures it, lays it out and paints it into a patcher view, sizes
// its box to the text, and carries the attributes the in-box editor reads.
//
// The storage, notification and sizing live with the patcher; measuring, layout and
// painting need the drawing layer and are installed by `textfield_installdrawing` of the
// widgets (ui/widgets/popups/kel_textfield_juce.h). Until that is installed, measuring
// leaves its outputs untouched and layout and painting report failure, as with a font
// that cannot be made.
#ifndef KEL_TEXTFIELD_H
#define KEL_TEXTFIELD_H

#include "kernel/kel.h"

KEL_BEGIN_C

struct _jfont;
struct _jtextlayout;
struct _jgraphics;

typedef struct _textfield {
    t_object ob;
    void* obex;
    t_object* owner;                  // the box; never changes
    char* text;                       // owned, zero-terminated, at least capacity + 1 bytes
    int64_t capacity;                 // bytes for text, the terminating zero not counted
    t_jrgba textcolor;
    double textmargins[4];            // left, top, right, bottom
    double emwidth, emheight;         // of the last measurement
    t_symbol* emptytext;
    t_object* editview;               // the view editing the text, or null
    // The last measurement and the key it was made under; no font = empty.
    struct _jfont* cache_font;
    int64_t cache_includewhitespace;
    double cache_wrapwidth, cache_width, cache_height;
    int64_t cache_lines;
    double cache_minwidth, cache_minheight;
    char editwhenunlocked, editonclick, selectallonedit, noactivate, readonly, wordwrap, useellipsis, autoscroll,
        wantsreturn, wantstab, autofixwidth, isediting, underline, dontsave, visible, ready, justification,
        ownertextcolor;
} t_textfield;

// Registers the class "textfield" in "nobox" (once).
KEL_API void textfield_initclass(void);

// ---- text ----
// 0; -1 for a null field or text; -4 when memory runs out (the old text is kept).
KEL_API t_kel_err textfield_settext(t_textfield* x, const char* text);
// 0; -1 for a null field or text, or when memory runs out (the old text is kept).
KEL_API t_kel_err textfield_appendtext(t_textfield* x, const char* text);
KEL_API t_kel_err textfield_prependtext(t_textfield* x, const char* text);
// The writable buffer and (when capacity is not null) its capacity: a caller writes at
// most capacity bytes before the terminating zero; code that replaces the text uses
// textfield_settext. Hands-outs drop the measurement cache.
KEL_API t_kel_err textfield_gettextptr(t_textfield* x, char** text, long* capacity);
KEL_API char* textfield_getptr(t_textfield* x);
// The text to show in that view: the owner's frozen text in an unlocked view, if any.
KEL_API const char* textfield_getptr_forview(t_textfield* x, t_object* view);
KEL_API void textfield_seteditview(t_textfield* x, t_object* view);
// Runs the text-change procedure: cache dropped, box resized, views and owner told.
KEL_API void textfield_notifytextchanged(t_textfield* x);
KEL_API void textfield_appendtodictionary(t_textfield* x, t_object* dict);

// ---- measuring, layout, painting ----
// In: width and height available. Out: the size the text needs including the margins,
// the line count and the smallest box (one em plus margins); lines, minwidth and
// minheight may be null.
KEL_API void textfield_getlayoutinfo(t_textfield* x, long includewhitespace, double* width, double* height, long* lines,
                                     double* minwidth, double* minheight);
KEL_API void textfield_sizeboxtofittext(t_textfield* x, t_symbol* rectname, double lowerwidth, double upperwidth);
KEL_API double jbox_maxonscreenwidth_forview(t_object* box, t_object* view);
// The owner's font (underlined when the field says so), the caller's to destroy; null on failure.
KEL_API struct _jfont* textfield_createfont(t_textfield* x);
// 0 with a layout stored in *out; -1 on failure (a layout may still be stored: the caller destroys it).
KEL_API long textfield_newtextlayout(t_textfield* x, t_object* view, struct _jtextlayout** out);
KEL_API void textfield_paint(t_textfield* x, t_object* view);

// The drawing context a view paints into while it paints (null otherwise). Kept here
// in a table by view until patcher views carry it themselves.
KEL_API struct _jgraphics* patcherview_get_jgraphics(t_object* view);
KEL_API t_kel_err patcherview_set_jgraphics(t_object* view, struct _jgraphics* g);

// ---- accessors by attribute name ----
KEL_API t_object* textfield_get_owner(t_object* x);
KEL_API t_kel_err textfield_get_textmargins(t_object* x, double* left, double* top, double* right, double* bottom);
KEL_API t_kel_err textfield_set_textmargins(t_object* x, double left, double top, double right, double bottom);
KEL_API t_symbol* textfield_get_emptytext(t_object* x);
KEL_API t_kel_err textfield_set_emptytext(t_object* x, t_symbol* s);
KEL_API t_kel_err textfield_get_textcolor(t_object* x, t_jrgba* c);
KEL_API t_kel_err textfield_set_textcolor(t_object* x, const t_jrgba* c);
// "bgcolor": answered only by fields whose owner class adds that attribute.
KEL_API t_kel_err textfield_get_bgcolor(t_object* x, t_jrgba* c);
KEL_API t_kel_err textfield_set_bgcolor(t_object* x, const t_jrgba* c);
// The flags of a text field, each with a getter and a setter: textfield_get_editonclick /
// textfield_set_editonclick, textfield_get_wordwrap / textfield_set_wordwrap and so on.
#define KEL_TEXTFIELD_FLAGS(X)                                                                                         \
    X(editonclick) X(selectallonedit) X(noactivate) X(readonly) X(wordwrap) X(useellipsis) X(autoscroll)               \
    X(wantsreturn) X(wantstab) X(underline) X(justification) X(autofixwidth)
#define KEL_TEXTFIELD_FLAG(name)                                                                                       \
    KEL_API char textfield_get_##name(t_object* x);                                                                    \
    KEL_API t_kel_err textfield_set_##name(t_object* x, char v);
KEL_TEXTFIELD_FLAGS(KEL_TEXTFIELD_FLAG)
#undef KEL_TEXTFIELD_FLAG

KEL_END_C

#endif
