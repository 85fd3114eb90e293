// The text editor object "jed": a document window editing plain text or code, for an owner
// object that gets the text back ("edclose", "edsave", "eddidsave") or free-standing (a new
// text window, a file opened as text, a message buffer shown as text).
#pragma once

#include <vector>

#include "data/dictionary.h"
#include "kernel/kel.h"

namespace kel::widgets {
class JedFrameComponent;
class JedTextEditor;
}

struct t_jed {
    t_object ob;
    t_object* owner;
    t_object* window;                       // the "jwind" made with the editor as its owner
    kel::widgets::JedFrameComponent* frame;   // the window's content; owns the editor
    t_symbol* filename;
    t_symbol* title;
    short path;
    double rect[4];
    char dirty, visible, scratch, fixedwidth;
    t_symbol* fontname;
    double fontsize;
    char fontface;
    t_symbol* syntax;
    std::vector<t_dictionary*>* errors;     // copies of every error set, to rebuild annotations
};

// An owner class flag: its text may always be discarded, so its close alert keeps "Don't Save".
enum { JED_OWNERFLAG_DONTSAVE = 0x800000 };

KEL_API void jed_initclass(void);
// The text editor's preferences and the application's text-window messages, which need no
// editor class until a window opens.
KEL_API void jed_installapp(void);
KEL_API t_jed* jed_new(t_object* owner, long flags);
KEL_API long jed_openfile(const char* name, short path);
KEL_API void jed_open(void);
KEL_API t_jed* jed_binbuf(void* binbuf);
KEL_API t_symbol* jed_getsyntax(t_jed* x);
KEL_API void jed_updatesyntax(t_jed* x);
KEL_API kel::widgets::JedTextEditor* jed_editor(t_jed* x);
KEL_API t_object* ed_new(t_object* owner);
KEL_API void ed_vis(t_object* ed);
KEL_API void ed_settext(t_object* ed, char** text, long length);
