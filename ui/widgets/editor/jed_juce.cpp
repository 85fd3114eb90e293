/*
 * Implements the "jed" text window: an object that ties an editor frame to a window and,
 * optionally, to an owner object that supplies or receives the text. Creation builds the frame and
 * then the window; the open functions then load text through settext, and freeing hands the final
 * text to the owner before taking down the window and the frame. Many steps ask the owner first
 * and use built-in behaviour when it has no such method or declines. Commands go the same way, to
 * the owner and then to the editor. Font defaults, remembered window places and the table of
 * suffixes are shared by all editors for the run. Creating an editor registers the class on first
 * use, and the codebox class with it.
 */
#include "ui/widgets/editor/kel_jed.h"

#include <cstring>
#include <map>

#include "data/kel_charset.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_sysfile.h"
#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_obex.h"
#include "ui/widgets/editor/kel_tokenisers.h"
#include "kernel/kel_classes.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "prefs/kel_prefs.h"
#include "prefs/kel_prefs_options.h"
#include "sched/kel_qelem.h"
#include "ui/inspector/kel_inspector.h"
#include "ui/widgets/bars/kel_findbar_juce.h"
#include "ui/widgets/editor/kel_jededitor.h"
#include "ui/widgets/editor/kel_codebox.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/windows/kel_windows.h"
#include "objects/kel_cuelog.h"
#include "kernel/kel_filewrite.h"

#include <array>
#include <string>

using kel::widgets::JedFrameComponent;
using kel::widgets::JedTextEditor;

namespace {

t_class* s_jed = nullptr;
t_symbol* sym(const char* s) { return gensym(s); }

// The font the next editor starts with. jed_setfont and the two preferences write it and jed_new
// reads it, so changing the font in one window carries over to windows opened later.
struct Defaults {
    t_symbol* fontname = nullptr;
    double fontsize = 12;
};
Defaults& defaults() {
    static Defaults d;
    return d;
}
// Window places by title or file name; kept in memory for the run.
std::map<t_symbol*, std::array<double, 4>>& locations() {
    // Keyed by symbol pointer, which works because gensym returns the same symbol for the same
    // name.
    static std::map<t_symbol*, std::array<double, 4>> m;
    return m;
}
// Suffix to syntax, filled at class set-up.
std::map<std::string, t_symbol*>& syntaxes() {
    static std::map<std::string, t_symbol*> m;
    return m;
}

bool nonempty(t_symbol* s) { return s && s->s_name[0]; }
// The out-of-memory warning of a text that could not be rendered.
void memouch() { object_error(nullptr, "jed: out of memory"); }
// False as well when there is no owner, so a caller may use x->owner straight after a true result.
bool owner_has(t_jed* x, const char* m) { return x->owner && zgetfn(x->owner, sym(m)); }

// Gives an empty string when there is no editor, so callers need no check of their own.
juce::String text_of(t_jed* x) {
    JedTextEditor* e = jed_editor(x);
    return e ? e->getDocument().getAllContent() : juce::String();
}

// The window's rectangle, the owner's when it has one, else the kept one.
void get_rect(t_jed* x, double* r) {
    // The owner's answer counts only if its method returns nonzero. Owners of class "plk.gl.slab"
    // are passed over even when they have the method.
    if (x->owner && object_classname(x->owner) != sym("plk.gl.slab") && owner_has(x, "getrect") &&
        object_method(x->owner, sym("getrect"), x, r))
        return;
    if (x->window) {
        t_rect w{};
        object_method(x->window, sym("getrect"), &w);
        // A window without a real size is ignored, and the rectangle kept in x->rect is used
        // instead.
        if (w.width > 0 && w.height > 0) {
            r[0] = w.x, r[1] = w.y, r[2] = w.width, r[3] = w.height;
            return;
        }
    }
    std::memcpy(r, x->rect, sizeof x->rect);
}
// A nonzero result from the owner means it has placed the window itself. With neither an owner
// that does so nor a window, the request is dropped.
void set_window_rect(t_jed* x, const double* r) {
    if (owner_has(x, "setwindowrect") && object_method(x->owner, sym("setwindowrect"), x, r)) return;
    if (x->window) {
        t_rect w{r[0], r[1], r[2], r[3]};
        object_method(x->window, sym("setrect"), &w);
    }
}
// Prefers the owner's "getwindowrect" and otherwise falls back to get_rect, which asks the owner
// for "getrect" before it looks at the window.
void get_window_rect(t_jed* x, double* r) {
    if (owner_has(x, "getwindowrect") && object_method(x->owner, sym("getwindowrect"), x, r)) return;
    get_rect(x, r);
}

// A full-screen window is not recorded, since restoring that place later would open an ordinary
// window at the size of the screen.
void save_location(t_jed* x, t_symbol* key) {
    if (!nonempty(key) || (x->window && object_attr_getlong(x->window, sym("fullscreen")))) return;
    std::array<double, 4> r{};
    get_window_rect(x, r.data());
    locations()[key] = r;
}
// The title is used before the file name. A key with no recorded place leaves the window where it
// is.
void restore_location(t_jed* x) {
    t_symbol* key = nonempty(x->title) ? x->title : x->filename;
    if (!nonempty(key)) return;
    auto it = locations().find(key);
    if (it != locations().end()) set_window_rect(x, it->second.data());
}

void jed_setfont(t_jed* x) {
    JedTextEditor* e = jed_editor(x);
    if (!e) return;
    // Bit 1 of fontface is bold and bit 2 italic, so 3 gives both.
    int style = ((x->fontface & 1) ? juce::Font::bold : 0) | ((x->fontface & 2) ? juce::Font::italic : 0);
    juce::Font f(nonempty(x->fontname) ? juce::String(x->fontname->s_name) : juce::Font::getDefaultMonospacedFontName(),
                 (float)(x->fontsize * jgraphics_getfontscale()), style);
    e->getEditor().setFont(f);
    // The next editor opens with the last font used.
    defaults().fontname = x->fontname;
    // Stores the size before scaling, so the font scale is not applied twice. With size 12 and a
    // scale of 1.5 the editor uses 18 and the default stays 12.
    defaults().fontsize = x->fontsize;
}

// Puts all recorded errors on the current editor. jed_updatesyntax needs this because its new
// editor starts without them.
void add_errors(t_jed* x) {
    JedTextEditor* e = jed_editor(x);
    if (!e) return;
    for (t_dictionary* d : *x->errors) kel::widgets::annotation_component_add_annotation_to_editor(&e->getAnnotations(), d);
}

// Replaces the whole text and returns 0, -1 without text or frame, or the conversion error, in
// which case the old text stays.
long settext(t_jed* x, const char* text, t_symbol* encoding) {
    if (!text || !x->frame) return -1;
    long length = (long)std::strlen(text);
    // Without a named encoding, text that is valid UTF-8 is taken as such and anything else as
    // "macroman". Plain ASCII is valid UTF-8 and passes through without conversion.
    if (!encoding) {
        long valid = 0;
        charset_isvalidutf8(text, length, &valid);
        encoding = sym(valid ? "utf-8" : "macroman");
    }
    char* converted = nullptr;
    if (encoding != sym("utf-8")) {
        long n = 0;
        t_kel_err err = charset_convert(encoding, text, length, sym("utf-8"), &converted, &n);
        if (err != KEL_ERR_NONE) return err;
        text = converted;
    }
    jed_editor(x)->setText(kel::widgets::editor_text(text), false, true);
    // Newly loaded text counts as unchanged, whatever the editor reported while it was being set.
    x->dirty = 0;
    if (converted) sysmem_freeptr(converted);
    return 0;
}

// Searches from the caret and, when nothing is found, once more from the far end, so the search
// wraps around and a single match is found again. Selecting the match moves the caret to its end,
// which is why a repeated forward search moves on. An empty search text does nothing.
void find_next(t_jed* x, bool backward) {
    JedTextEditor* e = jed_editor(x);
    auto* bar = x->frame ? x->frame->getFindComponent() : nullptr;
    if (!e || !bar) return;
    juce::String what = bar->getFindText();
    if (what.isEmpty()) return;
    auto& doc = e->getDocument();
    int length = doc.getNumCharacters();
    int caret = e->getEditor().getCaretPos().getPosition(), at = -1;
    if (!backward) {
        at = kel::widgets::findIgnoreCase(doc, what, caret);
        if (at < 0) at = kel::widgets::findIgnoreCase(doc, what, 0);
    } else {
        // Before the caret less one character, so the current match is passed over.
        at = kel::widgets::findLastIgnoreCase(doc, what, std::max(0, caret - 1));
        if (at < 0) at = kel::widgets::findLastIgnoreCase(doc, what, length);
    }
    if (at < 0) return;
    e->getEditor().selectRegion(juce::CodeDocument::Position(doc, at), juce::CodeDocument::Position(doc, at + what.length()));
    e->getEditor().grabKeyboardFocus();
}

// ---- methods ----

void* m_filename(t_jed* x, const char* name, short path) {
    if (!x) return (void*)-1;
    x->filename = sym(name ? name : "");
    x->path = path;
    // Goes through the attribute rather than the field, so set_title runs: it restores the place
    // recorded for this name and notifies the window.
    object_attr_setsym(x, sym("title"), x->filename);
    return nullptr;
}
void* m_gettypelist(t_jed* x, long* count, t_fourcc** types) {
    if (owner_has(x, "gettypelist")) return object_method(x->owner, sym("gettypelist"), count, types);
    *count = 1;
    *types = (t_fourcc*)sysmem_newptr(sizeof(t_fourcc));
    // The fallback list is allocated here and no pointer to it is kept, so it belongs to the
    // caller. The check covers a failed allocation.
    if (*types) (*types)[0] = KEL_FOURCC('T', 'E', 'X', 'T');
    return nullptr;
}
// The buffer must hold at least 5 bytes for the fallback: ".txt" and its terminator.
void* m_getdefext(t_jed* x, char* ext) {
    if (owner_has(x, "getdefext")) return object_method(x->owner, sym("getdefext"), ext);
    std::strcpy(ext, ".txt");
    return nullptr;
}
void* m_getdeftype(t_jed* x, t_fourcc* type) {
    if (owner_has(x, "getdeftype")) return object_method(x->owner, sym("getdeftype"), type);
    *type = KEL_FOURCC('T', 'E', 'X', 'T');
    return nullptr;
}
void* m_getwind(t_jed* x, t_object** out) {
    *out = x->window;
    return nullptr;
}
void* m_getcomponent(t_jed* x, juce::Component** out) {
    *out = x->frame;
    return nullptr;
}
void* m_vis(t_jed* x) {
    // Placed before it is shown, so the window does not appear in one spot and jump to another.
    if (nonempty(x->title)) restore_location(x);
    if (x->window) object_method(x->window, sym("vis"));
    x->visible = 1;
    // Focus is requested after the window is shown, since JUCE gives keyboard focus only to a
    // component that is showing.
    if (JedTextEditor* e = jed_editor(x)) e->getEditor().grabKeyboardFocus();
    return nullptr;
}
// Only hides the window; the object and its text stay, and m_vis brings them back. A second call
// does nothing.
void* m_invis(t_jed* x) {
    if (!x->visible) return nullptr;
    if (x->window) object_method(x->window, sym("invis"));
    x->visible = 0;
    return nullptr;
}
void* m_normalize(t_jed* x) {
    if (JedTextEditor* e = jed_editor(x)) e->normalize();
    return nullptr;
}
void* m_settext(t_jed* x, const char* text, t_symbol* encoding) { return (void*)settext(x, text, encoding); }
// The buffer is cleared on allocation, so copying n bytes leaves the terminator in place. It
// belongs to the caller, who should test it for null, since a failed allocation still returns 0.
void* m_gettext(t_jed* x, char** out) {
    if (!jed_editor(x) || !out) return (void*)-1;
    juce::String t = text_of(x);
    size_t n = t.getNumBytesAsUTF8();
    *out = (char*)sysmem_newptrclear((long)n + 1);
    if (*out) std::memcpy(*out, t.toRawUTF8(), n);
    return nullptr;
}
void* m_getpath(t_jed* x, short* out) {
    if (!x || !out) return (void*)-1;
    *out = x->path;
    return nullptr;
}
// Inserts at the caret. Unlike settext it needs a named encoding and makes no guess, and it does
// not reset the dirty flag, so a caller that wants clean text has to do that afterwards, as
// cuelog_textwindow does.
void* m_inserttext(t_jed* x, const char* text, t_symbol* encoding) {
    if (!text || !jed_editor(x)) return (void*)-1;
    if (!encoding) return (void*)(intptr_t)KEL_ERR_GENERIC;
    char* converted = nullptr;
    if (encoding != sym("utf-8")) {
        long n = 0;
        t_kel_err err = charset_convert(encoding, text, (long)std::strlen(text), sym("utf-8"), &converted, &n);
        if (err != KEL_ERR_NONE) return (void*)(intptr_t)err;
        text = converted;
    }
    jed_editor(x)->getEditor().insertTextAtCaret(kel::widgets::editor_text(text));
    if (converted) sysmem_freeptr(converted);
    return nullptr;
}
void* m_okclose(t_jed* x, char* prompt, short* result) {
    *result = x->scratch ? 3 : 0;
    // The value set above is only a starting point: an owner with "okclose" gets both the prompt
    // and the result and may change them.
    if (owner_has(x, "okclose")) {
        // Owners of this class flag always let their text be discarded.
        if (class_getflags(object_class(x->owner)) & JED_OWNERFLAG_DONTSAVE) jwind_sethidedontsave(0);
        object_method(x->owner, sym("okclose"), prompt, result);
    }
    return nullptr;
}
void* m_close(t_jed* x) {
    // The place must be recorded before the object is freed, while there is still a window to ask.
    save_location(x, x->title);
    object_free(x);
    return nullptr;
}
// Sends "close" to the window, while m_close frees this object directly.
void* m_wclose(t_jed* x) {
    if (x->window) object_method_typed(x->window, sym("close"), 0, nullptr, nullptr);
    return nullptr;
}
// Renders the text once and offers it to the owner; only when the owner does not take it is a file
// written. The bookkeeping after that runs for both ways of saving, but not after a failure.
void* m_saveto(t_jed* x, const char* name, short path) {
    juce::String text = text_of(x);
    size_t n = text.getNumBytesAsUTF8();
    t_handle h = sysmem_newhandle((long)n + 1);
    if (!h) {
        object_error((t_object*)x, "%s: error allocating memory to write file", name);
        return (void*)-1;
    }
    // The handle includes the terminator, while the owner is given n, the length without it. For
    // "abc" the handle has 4 bytes and n is 3.
    std::memcpy(*h, text.toRawUTF8(), n + 1);
    bool ok = true;
    if (owner_has(x, "edsave") && object_method(x->owner, sym("edsave"), h, (void*)(intptr_t)n, name, (void*)(intptr_t)path)) {
        // The owner kept it; no file is written.
    } else {
        t_filehandle* fh = nullptr;
        long err = path_createsysfile(name, path, KEL_FOURCC('T', 'E', 'X', 'T'), &fh);
        if (err) {
            object_error((t_object*)x, "%s: error creating file: %s", name, kel_errorwords(err));
            sysmem_freehandle(h);
            return (void*)-1;
        }
        sysmem_resizehandle(h, (long)n);   // the text without its terminator
        err = sysfile_writetextfile(fh, h, 1);
        if (err) {
            object_error((t_object*)x, "%s: error writing file: %s", name, kel_errorwords(err));
            ok = false;
        }
        // The file takes the new text only at the close: a failure there keeps the old file.
        if (sysfile_close(fh) != 0 && ok) {
            object_error((t_object*)x, "%s: error writing file: %s", name, kel_errorwords(-1));
            ok = false;
        }
    }
    sysmem_freehandle(h);
    if (!ok) return nullptr;   // a failed save keeps the document dirty
    // Has to come before m_filename. That call sets the title, which moves the window to the place
    // recorded for the name; recording the current place first keeps the window from jumping to an
    // old one.
    save_location(x, sym(name));
    m_filename(x, name, path);
    x->dirty = 0;
    // Tells the document that its present state is the saved one, in step with the dirty flag.
    if (JedTextEditor* e = jed_editor(x)) e->getDocument().setSavePoint();
    if (owner_has(x, "eddidsave")) object_method(x->owner, sym("eddidsave"), name, (void*)(intptr_t)path);
    // A new name can bring a new suffix, and with it another syntax and a rebuilt editor. Saving
    // an untitled text as "a.js" does this.
    jed_updatesyntax(x);
    return nullptr;
}
void* m_fontinfochanged(t_jed* x) {
    jed_setfont(x);
    return nullptr;
}
void* m_errorstatuschanged(t_jed* x) {
    if (x->frame && x->frame->getLine()) x->frame->getLine()->repaint();
    return nullptr;
}
void* m_geterrorstatus(t_jed* x, char** out) {
    if (owner_has(x, "geterrorstatus")) object_method(x->owner, sym("geterrorstatus"), out);
    return nullptr;
}
void* free_later(t_jed* x, t_symbol*, short, t_atom*) {
    // The object may have been freed between the deferral and this call, so it is checked first.
    if (object_valid((t_object*)x)) object_free(x);
    return nullptr;
}
// The file goes to the user's own editor and this window goes away; changes not saved yet are
// saved first, so the other editor opens what the person saw (a failed save keeps the window).
void open_external(t_jed* x) {
    if (!x->window) return;
    if (x->dirty && jwind_save(x->window) != 0) return;
    object_method(x->window, sym("openexternaleditor"));
    // Recorded here because free_later calls object_free directly and does not pass through
    // m_close.
    save_location(x, x->title);
    // Never from inside the command's own call, which still holds the window.
    defer_low(x, (method)free_later, nullptr, 0, nullptr);
}

void* m_openwindow(t_jed* x) {
    // The preference hands a saved file to the external editor instead.
    if (g_kelapp_useexternaleditor && nonempty(x->filename) && path_exists(x->path, x->filename->s_name) && x->window) {
        // Reached only when the file exists on disk; an untitled text, or one whose file is gone,
        // opens in this window.
        open_external(x);
        return nullptr;
    }
    return m_vis(x);
}
// Selects a range of character positions. With 10 and 30 it runs from 10 to 20; with 10 and 15 the
// difference of 5 lies before the start, so it is raised to 10 and the selection is empty.
void* m_scroll(t_jed* x, long a, long b) {
    JedTextEditor* e = jed_editor(x);
    if (!e) return nullptr;
    auto& doc = e->getDocument();
    // The end is the second value less the first.
    e->getEditor().selectRegion(juce::CodeDocument::Position(doc, (int)a), juce::CodeDocument::Position(doc, (int)std::max(a, b - a)));
    return nullptr;
}
void* m_find(t_jed* x) {
    if (!x->frame) return nullptr;
    auto* bar = x->frame->getFindComponent();
    bar->setVisible(true);
    bar->activateFind(true);
    // Showing the bar does not change the frame's size, so the layout has to be run by hand to
    // make room for it. m_finddone does the same to give the room back.
    x->frame->resized();
    return nullptr;
}
void* m_finddone(t_jed* x) {
    if (!x->frame) return nullptr;
    auto* bar = x->frame->getFindComponent();
    bar->activateFind(false);
    bar->setVisible(false);
    x->frame->resized();
    return nullptr;
}
void* m_findnext(t_jed* x) {
    find_next(x, false);
    return nullptr;
}
void* m_findprev(t_jed* x) {
    find_next(x, true);
    return nullptr;
}
// Registered for find bar messages that need no reaction in this window, so that sending them
// still finds a method.
void* m_nothing(t_jed*) { return nullptr; }
// Lines are counted from 1 here and from 0 in the document, so 5 selects index 4. Zero and
// negative numbers select the first line.
void* m_selectline(t_jed* x, long n) {
    JedTextEditor* e = jed_editor(x);
    if (!e) return nullptr;
    auto& doc = e->getDocument();
    int line = (int)std::max(0L, n - 1);
    // CodeDocument limits a column to the length of its line, so 1000 stands for the end of any
    // line up to that length. The line break is not selected.
    juce::CodeDocument::Position start(doc, line, 0), end(doc, line, 1000);
    e->getEditor().selectRegion(start, end);
    e->getEditor().scrollToKeepCaretOnScreen();
    return nullptr;
}
t_kel_err m_clearerrors(t_jed* x, t_symbol*, long, t_atom*, t_atom* rv) {
    // The annotations go first, while the dictionaries they came from still exist.
    if (JedTextEditor* e = jed_editor(x)) e->getAnnotations().clearAnnotations();
    for (t_dictionary* d : *x->errors) object_free(d);
    x->errors->clear();
    if (rv) atom_setlong(rv, 0);
    return KEL_ERR_NONE;
}
// Keeps a clone, so the caller's dictionary stays its own. The clone lives in x->errors until it
// is cleared or the editor is freed, and jed_updatesyntax uses it to show the error again on a new
// editor.
t_kel_err m_seterror(t_jed* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    if (ac > 0 && atom_gettype(av) == A_OBJ) {
        t_dictionary* d = dictionary_clone((t_dictionary*)atom_getobj(av));
        if (d) {
            if (JedTextEditor* e = jed_editor(x)) kel::widgets::annotation_component_add_annotation_to_editor(&e->getAnnotations(), d);
            x->errors->push_back(d);
        }
    }
    if (rv) atom_setlong(rv, 0);
    return KEL_ERR_NONE;
}

// ---- attributes ----

t_kel_err set_visible(t_jed* x, void*, long ac, t_atom* av) {
    if (ac && atom_getlong(av)) m_vis(x);
    else if (x->visible) m_invis(x);
    // m_vis and m_invis have already written x->visible, so there is nothing left to store here.
    return (t_kel_err)-1;
}
// Sets the name alone. m_filename is the call that keeps name, folder and title together.
t_kel_err set_filename(t_jed* x, void*, long ac, t_atom* av) {
    x->filename = ac ? atom_getsym(av) : sym("");
    if (x->window) restore_location(x);
    return KEL_ERR_NONE;
}
t_kel_err set_title(t_jed* x, void*, long ac, t_atom* av) {
    x->title = ac ? atom_getsym(av) : sym("");
    if (x->window) {
        restore_location(x);
        // The window is told as if the attribute had just changed, so that it can follow the new
        // title.
        object_method(x->window, sym("notify"), sym("attr_modified"), sym("title"), x, nullptr);
    }
    return KEL_ERR_NONE;
}
// Works the syntax out anew instead of returning x->syntax, so it reflects the owner's or the file
// name's present answer even before jed_updatesyntax has run.
t_kel_err get_syntax(t_jed* x, void*, long* ac, t_atom** av) {
    char alloc = 0;
    atom_alloc(ac, av, &alloc);
    atom_setsym(*av, jed_getsyntax(x));
    return KEL_ERR_NONE;
}
// Gives the full path when there is a folder and the path can be built. Otherwise it gives the
// bare file name, or an empty symbol when there is none.
t_kel_err get_filepath(t_jed* x, void*, long* ac, t_atom** av) {
    char alloc = 0;
    atom_alloc(ac, av, &alloc);
    char full[MAX_PATH_CHARS] = "";
    if (x->path && nonempty(x->filename) && path_topathname(x->path, x->filename->s_name, full) == 0) atom_setsym(*av, sym(full));
    else atom_setsym(*av, nonempty(x->filename) ? x->filename : sym(""));
    return KEL_ERR_NONE;
}
t_kel_err get_rectattr(t_jed* x, void*, long* ac, t_atom** av) {
    double r[4];
    get_rect(x, r);
    char alloc = 0;
    atom_alloc_array(4, ac, av, &alloc);
    for (int i = 0; i < 4; ++i) atom_setfloat(*av + i, r[i]);
    return KEL_ERR_NONE;
}
// Needs four values and changes nothing with fewer. When a window takes the rectangle it is not
// copied to x->rect, because get_rect asks the window while one exists; x->rect is written when
// the owner accepts it or there is no window yet.
t_kel_err set_rectattr(t_jed* x, void*, long ac, t_atom* av) {
    if (ac < 4) return (t_kel_err)-1;
    double r[4];
    for (int i = 0; i < 4; ++i) r[i] = atom_getfloat(av + i);
    if (owner_has(x, "setrect") && object_method(x->owner, sym("setrect"), x, r)) std::memcpy(x->rect, r, sizeof r);
    else if (x->window) {
        t_rect w{r[0], r[1], r[2], r[3]};
        object_method(x->window, sym("setrect"), &w);
    } else std::memcpy(x->rect, r, sizeof r);
    return KEL_ERR_NONE;
}
t_kel_err get_windowrect(t_jed* x, void*, long* ac, t_atom** av) {
    double r[4];
    get_window_rect(x, r);
    char alloc = 0;
    atom_alloc_array(4, ac, av, &alloc);
    for (int i = 0; i < 4; ++i) atom_setfloat(*av + i, r[i]);
    return KEL_ERR_NONE;
}
t_kel_err set_windowrect(t_jed* x, void*, long ac, t_atom* av) {
    if (ac < 4) return (t_kel_err)-1;
    double r[4];
    for (int i = 0; i < 4; ++i) r[i] = atom_getfloat(av + i);
    set_window_rect(x, r);
    return KEL_ERR_NONE;
}
void* update_colors(t_jed* x, t_symbol*, short, t_atom*) {
    if (JedTextEditor* e = jed_editor(x)) e->getEditor().updateColors();
    return nullptr;
}
// jed_new links this attribute to the colour "jed_background", so a call here is only a signal
// that the colour changed, and the value is ignored. The attribute is registered at the offset of
// rect, so storing the value would overwrite the window's rectangle. The update is deferred and
// runs after this setter has returned.
t_kel_err set_dummycolor(t_jed* x, void*, long, t_atom*) {
    defer_low(x, (method)update_colors, nullptr, 0, nullptr);
    return KEL_ERR_NONE;
}

// ---- commands ----

long cmd(t_jed* x, t_symbol* name, long, t_atom*, t_atom*) {
    JedTextEditor* e = jed_editor(x);
    if (!e) return 0;
    auto& ed = e->getEditor();
    const char* n = name->s_name;
    if (!std::strcmp(n, "cut") || !std::strcmp(n, "clr")) ed.cutToClipboard();
    else if (!std::strcmp(n, "copy")) ed.copyToClipboard();
    else if (!std::strcmp(n, "paste")) ed.handlePaste();
    else if (!std::strcmp(n, "selectall")) ed.selectAll();
    else if ((!std::strcmp(n, "windsave") || !std::strcmp(n, "save")) && x->window) jwind_save(x->window);
    else if ((!std::strcmp(n, "windsaveas") || !std::strcmp(n, "saveas")) && x->window) jwind_saveas(x->window);
    else if (!std::strcmp(n, "undo")) ed.undo();
    else if (!std::strcmp(n, "redo")) ed.redo();
    else if (!std::strcmp(n, "find")) m_find(x);
    else if (!std::strcmp(n, "findnext")) m_findnext(x);
    else if (!std::strcmp(n, "findprev")) m_findprev(x);
    else if (!std::strcmp(n, "showinfinder") && x->window) object_method(x->window, sym("showinfinder"));
    else if (!std::strcmp(n, "openexternaleditor")) open_external(x);
    return 1;
}
// Cut, copy and clear need a selection, paste needs text on the clipboard, and undo and redo ask
// the document's undo manager. Commands not named here, such as save and find, are enabled as long
// as there is an editor.
long enabled(t_jed* x, t_symbol* name) {
    JedTextEditor* e = jed_editor(x);
    if (!e) return 0;
    const char* n = name->s_name;
    if (!std::strcmp(n, "cut") || !std::strcmp(n, "copy") || !std::strcmp(n, "clr"))
        return !e->getEditor().getHighlightedRegion().isEmpty();
    if (!std::strcmp(n, "paste")) return juce::SystemClipboard::getTextFromClipboard().isNotEmpty();
    if (!std::strcmp(n, "undo")) return e->getDocument().getUndoManager().canUndo();
    if (!std::strcmp(n, "redo")) return e->getDocument().getUndoManager().canRedo();
    if (!std::strcmp(n, "showinfinder") || !std::strcmp(n, "openexternaleditor"))
        return x->window && object_method(x->window, sym("externaleditor_enabled")) ? 1 : 0;
    return 1;
}
// The owner handles a command first; the editor's own handler runs when it does not.
t_kel_err command_handler(t_jed* x, t_symbol* name, long ac, t_atom* av, t_atom* rv) {
    t_atom result;
    // Starts at 0 so that an owner whose method writes no result counts as not having handled the
    // command.
    atom_setlong(&result, 0);
    // What the command does belongs to the owner's patcher: undone and posted there.
    t_object* patcher = nullptr;
    if (x->owner && object_obex_lookup(x->owner, sym("#P"), &patcher) == KEL_ERR_NONE && patcher) {
        // The context is opened on the outermost patcher, so a command from an editor deep inside
        // nested patchers is recorded at the top.
        t_jpatcher* top = jpatcher_get_toppatcher((t_jpatcher*)patcher);
        // From here on a non-null patcher means that a context is open, and it decides whether
        // eventcontext_end is called. The else branch resets it, so begin and end always pair up.
        eventcontext_begin(EVENTCONTEXT_PATCHER, 0, nullptr, (t_object*)(top ? top : (t_jpatcher*)patcher));
    } else patcher = nullptr;
    bool done = false;
    if (x->owner && zgetfn(x->owner, name) &&
        object_method_typed(x->owner, name, ac, av, &result) == KEL_ERR_NONE && atom_getlong(&result))
        done = true;
    // Runs the handler registered with the class, which is cmd.
    if (!done) atom_setlong(&result, object_handlecommand(x, name, ac, av, &result));
    if (patcher) eventcontext_end();
    if (rv) *rv = result;
    return KEL_ERR_NONE;
}
// The owner reports through handled whether its answer counts. If it leaves that at 0, the
// editor's own enabled test decides.
void* m_updatecommand(t_jed* x, t_symbol* command) {
    if (owner_has(x, "updatecommand")) {
        long handled = 0;
        void* r = object_method(x->owner, sym("updatecommand"), command, &handled);
        if (handled) return r;
    }
    return (void*)(intptr_t)object_commandenabled(x, command);
}

void jed_free(t_jed* x) {
    if (x->window && x->visible) object_method(x->window, sym("invis"));
    // The owner gets the final text here, so this has to come before the frame is deleted: text_of
    // reads from the editor. The handle is freed right after the call, so an owner that wants the
    // text must copy it.
    if (x->owner && zgetfn(x->owner, sym("edclose"))) {
        juce::String t = text_of(x);
        size_t n = t.getNumBytesAsUTF8();
        t_handle h = sysmem_newhandle((long)n + 1);
        if (!h) object_error((t_object*)x, "jed_free: error allocating memory");
        else {
            std::memcpy(*h, t.toRawUTF8(), n + 1);
            object_method(x->owner, sym("edclose"), h, (void*)(intptr_t)n, x);
            sysmem_freehandle(h);
        }
    }
    // The window goes before its content.
    if (t_object* w = x->window) {
        // Cleared before the window is freed, so code called back during the teardown sees no
        // window instead of a dying one.
        x->window = nullptr;
        object_free(w);
    }
    delete x->frame;
    // From here on jed_editor returns null, so later callbacks that ask for the editor do nothing.
    x->frame = nullptr;
    object_unregister(x);
    for (t_dictionary* d : *x->errors) object_free(d);
    delete x->errors;
}

// The preferences read and set the defaults the next editor opens with.
t_kel_err pref_getfontname(t_object*, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    atom_alloc(ac, av, &alloc);
    atom_setsym(*av, defaults().fontname ? defaults().fontname : sym(""));
    return KEL_ERR_NONE;
}
t_kel_err pref_setfontname(t_object*, t_attr*, long ac, t_atom* av) {
    // Text windows stay monospaced: a proportional face gives way to the fixed-width one.
    // The face held already passed (or is the system's monospaced one): checking it again
    // lists every installed font, which a start-up restoring the preferences would pay.
    if (ac && atom_gettype(av) == A_SYM && atom_getsym(av) != defaults().fontname)
        defaults().fontname = fontpanel_enforce_fixedwidth(atom_getsym(av));
    return KEL_ERR_NONE;
}
t_kel_err pref_getfontsize(t_object*, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    atom_alloc(ac, av, &alloc);
    atom_setfloat(*av, defaults().fontsize);
    return KEL_ERR_NONE;
}
t_kel_err pref_setfontsize(t_object*, t_attr*, long ac, t_atom* av) {
    // Zero and negative sizes are ignored and the previous default stays.
    if (ac && atom_getfloat(av) > 0) defaults().fontsize = atom_getfloat(av);
    return KEL_ERR_NONE;
}

} // namespace

// The one place that checks for a missing object or frame. Callers test the result for null
// instead of looking at x->frame themselves.
KEL_API JedTextEditor* jed_editor(t_jed* x) { return x && x->frame ? x->frame->getEditor() : nullptr; }

// With an owner, its answer alone counts and the file name is not looked at, even if the owner
// chooses nothing. Without one, the suffix is looked up in the table: "a.lua" gives ".lua", "a.cp"
// gives ".cpp", and an unlisted suffix gives the empty symbol.
KEL_API t_symbol* jed_getsyntax(t_jed* x) {
    t_symbol* result = sym("");
    if (x->owner) {
        t_symbol* chosen = nullptr;
        if (zgetfn(x->owner, sym("getsyntax"))) object_method(x->owner, sym("getsyntax"), &chosen, x);
        if (chosen) result = chosen;
    } else if (nonempty(x->filename)) {
        char suffix[MAX_PATH_CHARS] = "";
        fileformat_suffix(x->filename->s_name, suffix);
        auto it = syntaxes().find(suffix);
        if (it != syntaxes().end()) result = it->second;
    }
    return result;
}

KEL_API void jed_updatesyntax(t_jed* x) {
    t_symbol* s = jed_getsyntax(x);
    // Stops here when nothing changed, because the rebuild below replaces the editor, and with it
    // the caret and the undo history.
    if (s == x->syntax || !x->frame) return;
    x->syntax = s;
    // A new editor with the new syntax's tokeniser, keeping the text and the errors.
    juce::String text = text_of(x);
    // Replaces the editor, so the text had to be read before this call, and pointers from an
    // earlier jed_editor call must not be used after it.
    x->frame->makeEditorComponents();
    jed_setfont(x);
    jed_editor(x)->setText(text, false, true);
    // Starts from an empty set, so no error is shown twice when add_errors puts them back.
    jed_editor(x)->getAnnotations().clearAnnotations();
    add_errors(x);
}

// Bit 1 of flags keeps the window hidden. Callers that still have to set a title or text pass 1
// and show the window afterwards, so it does not first appear empty.
KEL_API t_jed* jed_new(t_object* owner, long flags) {
    jed_initclass();
    auto* x = (t_jed*)object_alloc(s_jed);
    if (!x) return nullptr;
    // Registered under a unique name, so that other objects can attach to it; jed_free unregisters
    // it.
    object_register(sym("nobox"), symbol_unique(), x);
    x->fixedwidth = 1;
    x->owner = owner;
    x->window = nullptr;
    x->filename = x->title = sym("");
    x->path = 0;
    x->dirty = x->visible = x->scratch = 0;
    x->rect[0] = x->rect[1] = 0;
    x->rect[2] = 640;
    x->rect[3] = 480;
    x->errors = new std::vector<t_dictionary*>();
    // Comes after the owner and the file name are set, since both can decide the syntax, and
    // before the frame is made with its editor.
    x->syntax = jed_getsyntax(x);
    x->frame = new JedFrameComponent((t_object*)x);
    x->fontname = defaults().fontname;
    x->fontsize = defaults().fontsize;
    x->fontface = 0;
    t_atom a;
    atom_setobj(&a, x);
    // The window receives this object as its argument, so the frame has to exist by now in case
    // the window asks for it.
    x->window = (t_object*)object_new_typed(sym("nobox"), sym("jwind"), 1, &a);
    // A change of the colour "jed_background" now calls set_dummycolor, which refreshes the
    // editor's colours.
    jcolor_linkcolor((t_object*)x, sym("jed_background"), sym("dummycolor"));
    jed_setfont(x);
    if (!(flags & 1)) m_vis(x);
    return x;
}

// Reads the file into a handle, turning a binary patcher into text through a binbuf first, and
// then shows it in a new window. Returns -1 when nothing could be read, otherwise the result of
// settext.
KEL_API long jed_openfile(const char* name, short path) {
    t_fourcc type = 0;
    path_getkelfiletype(name, path, &type);
    t_handle h = nullptr;
    bool kelb = type == KEL_FOURCC('k', 'e', 'l', 'b');
    if (kelb) {
        t_binbuf* b = binbuf_new();
        short err = binbuf_read(b, name, path, 1);
        if (err) object_error(nullptr, "%s: read failed error %d", name, err);
        else {
            // Starts empty; binbuf_totext grows it to fit the text.
            h = sysmem_newhandle(0);
            long size = 0;
            if (binbuf_totext(b, h, &size) != KEL_ERR_NONE) {
                binbuf_clear(b);
                sysmem_freehandle(h);
                h = nullptr;
                memouch();
            }
        }
        object_free(b);
    } else {
        long size = 0;
        long err = readtohandle(name, path, &h, &size);
        if (err) {
            if (h) sysmem_freehandle(h);
            h = nullptr;
            object_error(nullptr, "%s: can't open, error %ld", name, err);
        }
    }
    if (!h) return -1;
    t_jed* x = jed_new(nullptr, 1);
    long n = sysmem_handlesize(h);
    // The handle carries no terminator, while settext measures with strlen, so one byte is added.
    // A file of 10 bytes becomes 11, with a zero at index 10.
    sysmem_resizehandle(h, n + 1);
    (*h)[n] = 0;
    if (!kelb || fileformat_suffixcouldmap(name, KEL_FOURCC('T', 'E', 'X', 'T'))) m_filename(x, name, path);
    else {
        // Never saved over the patcher it came from.
        object_attr_setsym(x, sym("title"), jwind_nextuntitled());
    }
    // After the name is set, because the suffix decides the syntax, and before the text is loaded,
    // so a rebuilt editor has nothing to carry over.
    jed_updatesyntax(x);
    // No encoding is named, so settext chooses between UTF-8 and "macroman" from the bytes.
    long r = settext(x, *h, nullptr);
    m_openwindow(x);
    sysmem_freehandle(h);
    return r;
}

KEL_API void jed_open(void) {
    t_fourcc types[64];
    short count = 0;
    typelist_make(types, 1, &count);
    dialog_setkey(KEL_FOURCC('o', 't', 'x', 't'));
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    // A nonzero result, such as a cancelled dialog, opens nothing.
    if (open_dialog(name, &path, &type, types, count) == 0) jed_openfile(name, path);
}

// Shows the binbuf's contents as text in a new window. Returns null for a null binbuf or a failed
// conversion. The binbuf stays the caller's, but a failed conversion clears its contents.
KEL_API t_jed* jed_binbuf(void* binbuf) {
    t_handle h = sysmem_newhandle(0);
    long size = 0;
    if (!binbuf) {
        sysmem_freehandle(h);
        return nullptr;
    }
    if (binbuf_totext((t_binbuf*)binbuf, h, &size) != KEL_ERR_NONE) {
        binbuf_clear((t_binbuf*)binbuf);
        sysmem_freehandle(h);
        memouch();
        return nullptr;
    }
    t_jed* x = jed_new(nullptr, 0);
    long n = sysmem_handlesize(h);
    sysmem_resizehandle(h, n + 1);
    (*h)[n] = 0;
    // The encoding is named, so settext neither guesses nor converts.
    if (x) settext(x, *h, sym("utf-8"));
    sysmem_freehandle(h);
    return x;
}

namespace {
// Made by name: an optional owner object, then the flags.
void* jed_construct(t_symbol*, long ac, t_atom* av) {
    // The first atom counts as an owner only if it is an object, and the flags are read from the
    // second. An argument list holding one object gives a window that shows at once.
    t_object* owner = ac > 0 && atom_gettype(av) == A_OBJ ? (t_object*)atom_getobj(av) : nullptr;
    long flags = ac > 1 ? (long)atom_getlong(av + 1) : 0;
    return jed_new(owner, flags);
}
// A new untitled text window.
void* app_newtext(t_object*, t_symbol*, long, t_atom*) {
    // Created hidden so that the untitled name is in place before the window appears.
    if (t_jed* x = jed_new(nullptr, 1)) {
        object_attr_setsym(x, sym("title"), jwind_nextuntitled());
        m_vis(x);
    }
    return nullptr;
}
void* app_openastext(t_object*, t_symbol*, long, t_atom*) {
    jed_open();
    return nullptr;
}
// The MIDI cue log's "dump" text, in a text window titled by the file.
void cuelog_textwindow(const char* title, const char* text) {
    t_jed* x = jed_new(nullptr, 1);
    if (!x) return;
    object_attr_setsym(x, sym("title"), sym(title ? title : ""));
    object_method(x, sym("inserttext"), (void*)text, sym("utf-8"));
    // The inserted text is generated output, so closing the window should not treat it as an
    // unsaved edit.
    x->dirty = 0;
    m_vis(x);
}
} // namespace

KEL_API void jed_initclass(void) {
    // jed_new calls this each time, and after the first registration it returns here.
    if (s_jed) return;
    t_class* c = class_new("jed", (method)jed_construct, (method)jed_free, (long)sizeof(t_jed), nullptr, A_GIMME, 0);
    struct Direct {
        const char* name;
        method m;
    } direct[] = {
        {"filename", (method)m_filename},       {"gettypelist", (method)m_gettypelist},
        {"getdefext", (method)m_getdefext},     {"getdeftype", (method)m_getdeftype},
        {"getwind", (method)m_getwind},         {"getcomponent", (method)m_getcomponent},
        {"vis", (method)m_vis},                 {"invis", (method)m_invis},
        {"normalize", (method)m_normalize},     {"settext", (method)m_settext},
        {"gettext", (method)m_gettext},         {"getpath", (method)m_getpath},
        {"inserttext", (method)m_inserttext},   {"okclose", (method)m_okclose},
        {"close", (method)m_close},             {"wclose", (method)m_wclose},
        {"saveto", (method)m_saveto},           {"updatecommand", (method)m_updatecommand},
        {"fontinfochanged", (method)m_fontinfochanged}, {"errorstatuschanged", (method)m_errorstatuschanged},
        {"geterrorstatus", (method)m_geterrorstatus},   {"openwindow", (method)m_openwindow},
        {"scroll", (method)m_scroll},           {"findnextclicked", (method)m_findnext},
        {"findreturnkeypressed", (method)m_findnext}, {"findprevclicked", (method)m_findprev},
        {"finddoneclicked", (method)m_finddone},      {"findselectallclicked", (method)m_nothing},
        {"findtextchanged", (method)m_nothing}, {"findresults1clicked", (method)m_nothing},
        {"findresults2clicked", (method)m_nothing}, {"selectline", (method)m_selectline},
    };
    for (const Direct& d : direct) class_addmethod(c, d.m, d.name, A_CANT, 0);
    class_addmethod(c, (method)m_clearerrors, "clearerrors", A_GIMMEBACK, 0);
    class_addmethod(c, (method)m_seterror, "seterror", A_GIMMEBACK, 0);
    // "save" and "saveas" are the interface's names of the window's saving commands.
    for (const char* name : {"cut", "copy", "paste", "clr", "selectall", "windsave", "windsaveas", "save", "saveas", "undo",
                             "redo", "find", "findnext", "findprev", "showinfinder", "openexternaleditor"})
        class_addcommand(c, (method)cmd, (method)enabled, (method)command_handler, name);
    // Adds a plain field attribute. Without a getter or setter the value is read from or written
    // to the field at that offset directly.
    auto offset = [&](const char* name, const char* type, long off, method get = nullptr, method set = nullptr, long flags = 0) {
        class_addattr(c, attr_offset_new(name, sym(type), flags, get, set, off));
    };
    offset("dirty", "char", offsetof(t_jed, dirty));
    offset("visible", "char", offsetof(t_jed, visible), nullptr, (method)set_visible);
    // Shares its field with "visible" but has no setter; showing and hiding the window happens
    // only through "visible".
    offset("listwindow", "char", offsetof(t_jed, visible));
    offset("filename", "symbol", offsetof(t_jed, filename), nullptr, (method)set_filename);
    offset("syntax", "symbol", offsetof(t_jed, syntax), (method)get_syntax);
    offset("title", "symbol", offsetof(t_jed, title), nullptr, (method)set_title);
    offset("wind", "object", offsetof(t_jed, window), nullptr, nullptr, ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER);
    offset("scratch", "char", offsetof(t_jed, scratch));
    // Registered at the offset of filename, but the getter builds the value itself. The opaque
    // flags keep it from being set, so the file name cannot be overwritten through it.
    offset("filepath", "symbol", offsetof(t_jed, filename), (method)get_filepath, nullptr, ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER);
    offset("fontname", "symbol", offsetof(t_jed, fontname));
    offset("fontsize", "float64", offsetof(t_jed, fontsize));
    offset("fontface", "char", offsetof(t_jed, fontface));
    offset("fontpanel_isfixedwidth", "char", offsetof(t_jed, fixedwidth));
    class_addattr(c, attr_offset_array_new("rect", sym("float64"), 4, 0, (method)get_rectattr, (method)set_rectattr, 0,
                                           offsetof(t_jed, rect)));
    class_addattr(c, attr_offset_array_new("windowrect", sym("float64"), 4, 0, (method)get_windowrect,
                                           (method)set_windowrect, 0, offsetof(t_jed, rect)));
    class_addattr(c, attr_offset_array_new("dummycolor", sym("float64"), 4, 0, nullptr, (method)set_dummycolor, 0,
                                           offsetof(t_jed, rect)));
    class_attr_addattr_parse(c, "dummycolor", "paint", sym("long"), 0, "1");
    class_register(sym("nobox"), c);
    // Set before the calls below; from here on jed_new can create editors.
    s_jed = c;
    codebox_initclass();
    jed_installapp();
}

// Has two parts with separate guards. The tables and preferences are set up once, at the first
// call. The application's methods are added as soon as the "kel" class can be found, so an early
// call may skip them and a later one, such as that from jed_initclass, adds them.
KEL_API void jed_installapp(void) {
    static bool done = false;
    if (!done) {
        done = true;
        for (const char* s : {".cp", ".cpp", ".js", ".lua", ".vormexpr"})
            syntaxes()[s] = sym(std::strcmp(s, ".cp") ? s : ".cpp");
        defaults().fontname = sym(juce::Font::getDefaultMonospacedFontName().toRawUTF8());
        preferences_define("jed_fontname", "symbol", "Text Editor Font", "font", "Font", 0, (method)pref_getfontname,
                           (method)pref_setfontname, 0);
        midicuelog_settextwindow(cuelog_textwindow);
        preferences_define("jed_fontsize", "float64", "Text Editor Font Size", nullptr, "Font", 0, (method)pref_getfontsize,
                           (method)pref_setfontsize, 0);
    }
    static bool methods = false;
    if (methods) return;
    if (t_class* k = class_findbyname(gensym("nobox"), gensym("kel"))) {
        class_addmethod(k, (method)app_newtext, "newtext", A_GIMME, 0);
        class_addmethod(k, (method)app_newtext, "runtime_newtext", A_GIMME, 0);
        class_addmethod(k, (method)app_openastext, "openastext", A_GIMME, 0);
        // Set only after the class was found, so an earlier failure leads to another attempt at
        // the next call.
        methods = true;
    }
}

// The text editor under its older names.
KEL_API t_object* ed_new(t_object* owner) { return (t_object*)jed_new(owner, 0); }
KEL_API void ed_vis(t_object* ed) {
    if (ed) object_method(ed, sym("vis"));
}
// The text of a handle of that many bytes.
KEL_API void ed_settext(t_object* ed, char** text, long length) {
    if (!ed || !text || !*text) return;
    // The handle need not be terminated, so the length limits what is read and the string adds the
    // terminator. A negative length gives empty text. Since settext measures with strlen, a zero
    // byte inside the text ends it there.
    std::string t(*text, (size_t)std::max(0L, length));
    object_method(ed, sym("settext"), (void*)t.c_str(), nullptr);
}
