// The flat native menu calls: a thin layer over the "_jm" records and the bar model.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_nativemenu.h"

// The toolkit side, when this build has one.
extern "C" __attribute__((weak)) void jm_toolkit_install(void);

KEL_API void sysmenu_init(void) {
    // The weak symbol is null when no toolkit is linked in, so its address is tested before the
    // call and a build without one simply does nothing here.
    if (jm_toolkit_install) jm_toolkit_install();
}

KEL_API t_jm* sysmenu_new(short id, const char* title) { return jm_new(id, title); }
KEL_API void sysmenu_dispose(t_jm* m) { jm_delete(m); }

// A text beginning with "-" and longer than one character gets a space in front so it
// does not read as a separator; an empty text becomes one space. Written into out only.
KEL_API void sysmenu_rewritetext(const char* text, char* out, long size) {
    // Even an empty text needs two bytes, the space and the terminator, so a smaller buffer is
    // left untouched.
    if (!out || size < 2) return;
    std::string s = text ? text : "";
    if (s.empty()) s = " ";
    else if (s[0] == '-' && s.size() > 1) s.insert(s.begin(), ' ');
    // The result is always terminated and is cut at size - 1 bytes. For example "-" stays "-",
    // while "-abc" becomes " -abc".
    std::snprintf(out, (size_t)size, "%s", s.c_str());
}

KEL_API void sysmenu_appenditem(t_jm* m, const char* text) {
    if (!m) return;
    const char* t = text ? text : "";
    size_t n = std::strlen(t);
    // A text whose second to last character is a slash, such as "Save/S", is handed over
    // unchanged. "1/4" has the same shape, but its leading digit sends it down the literal path
    // below.
    if (n >= 2 && t[n - 2] == '/' && !std::isdigit((unsigned char)t[0])) {
        jm_appenditem(m, t);
        return;
    }
    // The rewrite happens on a copy: the caller's buffer may have no room for the extra character.
    std::string copy(n + 2, '\0');
    // The copy has n + 2 bytes, one for a possible leading space and one for the terminator.
    // "-abc" has n = 4 and fills all 6 bytes, and an empty text has just enough for " ".
    sysmenu_rewritetext(t, copy.data(), (long)copy.size());
    // A placeholder item is appended first and then retitled, so the caller's text reaches the
    // item through jm_settext and not through jm_appenditem. The item count after the append is
    // the position of the new last item.
    jm_appenditem(m, "C");
    jm_settext(m, jm_itemcount(m), copy.c_str());
}

KEL_API void sysmenu_appendrawitem(t_jm* m, const char* text) { jm_appenditem(m, text); }
KEL_API void sysmenu_appendseparator(t_jm* m) { jm_appendseparator(m); }
KEL_API long sysmenu_itemcount(t_jm* m) { return jm_itemcount(m); }
KEL_API void sysmenu_settext(t_jm* m, short position, const char* text) { jm_settext(m, position, text); }
// The caller cannot pass a size, so buf must have room for 512 bytes; the same holds for
// sysmenu_gettitle.
KEL_API void sysmenu_gettext(t_jm* m, short position, char* buf) { jm_gettext(m, position, buf, 512); }
KEL_API void sysmenu_gettitle(t_jm* m, char* buf) { jm_gettitle(m, buf, 512); }
KEL_API void sysmenu_setitem(t_jm* m, short position, long flag) { jm_setitem(m, position, flag); }
KEL_API void sysmenu_checkitem(t_jm* m, short position, long flag) { jm_checkitem(m, position, flag); }
KEL_API short sysmenu_getcheck(t_jm* m, short position, short* out) { return jm_getcheck(m, position, out); }
KEL_API void sysmenu_setheader(t_jm* m, short position, long flag) { jm_setheader(m, position, flag); }
KEL_API void sysmenu_deleteitem(t_jm* m, short position) { jm_deleteitem(m, position); }
KEL_API void sysmenu_deleteallitems(t_jm* m) { jm_deleteallitems(m); }
KEL_API void sysmenu_assignsubmenu(t_jm* m, short position, t_jm* submenu) { jm_assignsubmenu(m, position, submenu); }
KEL_API void sysmenu_cmdid_set(t_jm* m, short position, t_atom_long id) { jm_setcmdid(m, position, id); }
// The unnamed argument is ignored: the reference belongs to the menu as a whole, so setting it
// again for another position replaces it.
KEL_API void sysmenu_setreference(t_jm* m, long, void* ref) { jm_setreference(m, ref); }
KEL_UNEXPORTED void* sysmenu_getreference(t_jm* m, long) { return jm_getreference(m); }
KEL_API short sysmenu_getid(t_jm* m) { return (short)jm_getid(m); }
KEL_API void sysmenu_insert(t_jm* m, short position) { jm_insertmenu(m, position); }
KEL_API void sysmenu_insertsubmenu(t_jm*) {}
KEL_API void sysmenu_setbar(t_jmmodel* model) { jm_setbar(model); }
// Clearing is the same operation as installing a null model; destroying a model is a separate
// call.
KEL_API void sysmenu_clearbar(void) { jm_setbar(nullptr); }
KEL_API t_jmmodel* sysmenu_getbar(void) { return jm_getbar(); }
KEL_API void sysmenu_destroybar(t_jmmodel* model) { jm_destroybar(model); }

KEL_API void sysmenu_setshortcut(t_jm*, t_atom_long cmdid, short, long kind, long key, long modifiers, long fnum,
                                 long) {
    // Shortcuts are filed by command id, so the menu and the position play no part. A kind other
    // than a character or a function key is dropped without a message.
    if (kind != JSHORTCUT_CHAR && kind != JSHORTCUT_FKEY) return;
    jm_setshortcut(0, cmdid, kind, key, modifiers, fnum);
}

// Pop-ups open over the front window at the pointer of the current event.
static void* front_view() {
    // The window is checked for validity before it is asked for a method. A null result is passed
    // on to jm_popup as its view, so a missing front window does not stop the call here.
    t_object* w = interface_gettopwindow();
    if (!w || !object_valid(w) || !zgetfn(w, gensym("getsyswind"))) return nullptr;
    return object_method(w, gensym("getsyswind"));
}

// This call takes top before left, while jm_popup takes the horizontal coordinate first, hence the
// swap. sysmenu_cmdid_popup already has them in that order and differs otherwise in the final
// flag.
KEL_API long sysmenu_popup(t_jm* m, long top, long left, short) { return jm_popup(m, front_view(), left, top, 0); }
KEL_API t_atom_long sysmenu_cmdid_popup(t_jm* m, long x, long y, short) { return jm_popup(m, front_view(), x, y, 1); }

KEL_API long sysmenu_gethelp(void) { return -1; }
KEL_API long sysmenu_menufromid(long) { return 0; }
KEL_UNEXPORTED void sysmenu_setcmd(void) {}
KEL_API void sysmenu_delete(void) {}
KEL_API void sysmenu_deletemh(void) {}
KEL_API void sysmenu_setmark(void) {}
KEL_UNEXPORTED void sysmenu_cmdid_settext(void) {}
KEL_UNEXPORTED void sysmenu_cmdid_check(void) {}
KEL_UNEXPORTED void sysmenu_cmdid_getcheck(void) {}
KEL_API void sysmenu_cmdid_seticonindex(void) {}
KEL_API void sysmenu_copyitems(void) {}
KEL_API void sysmenu_setfont(void) { bug("sysmenu_setfont: no longer supported"); }
