// The browser windows. Each kind keeps a remembered rectangle (saved in the preferences),
// a page version and a base URL. Kel ships no browser web pages: a window whose kind has no
// web page shows the file browser view in its patcher, searched from the toolbar's field, or,
// at a documentation page's location, that page in a window of its own.
#include "browser/kel_unibrowser.h"

#include "browser/kel_patcherbrowser.h"
#include "data/dictionary.h"
#include "data/kel_charset.h"
#include "help/kel_docpages.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_classes.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_prefs.h"
#include "prefs/kel_prefs_options.h"
#include "sched/kel_qelem.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

t_symbol* sym(const char* s) { return gensym(s); }
t_symbol* empty() { return gensym(""); }

enum { DOCS, FILEKIND, PMAN, KINDS };
const char* const kKindNames[KINDS] = {"docs", "file", "pman"};
const char* const kPageFolders[KINDS] = {"docs", "file", "package"};
// The names the page objects bind under; going to a URL asks the documentation page's.
const char* const kDocPageName = "#unibrowser_docpage";

double s_remembered[KINDS][4] = {{100, 100, 800, 600}, {100, 100, 800, 600}, {100, 100, 800, 600}};
std::string s_version[KINDS];
std::string s_base[KINDS];
bool s_versions_read = false;
t_object* s_communicator = nullptr;   // nothing makes one

int kind_index(t_symbol* kind) {
    if (kind == sym("file")) return FILEKIND;
    if (kind == sym("pman")) return PMAN;
    return DOCS;
}

// ---- styles ----

struct t_unistyle {
    t_object ob;
    t_symbol* kind;
    double rect[4];
    double* remembered;
    t_jrgba color;
};
t_class* s_styleclass = nullptr;
// Never destroyed: the styles live as long as the process, and the table that reaches them
// must outlive the exit-time leak check.
std::map<t_symbol*, t_unistyle*>& styles() {
    static auto* m = new std::map<t_symbol*, t_unistyle*>;
    return *m;
}
void* style_new(t_symbol* kind) {
    auto* x = (t_unistyle*)object_alloc(s_styleclass);
    if (!x) return nullptr;
    x->kind = kind;
    x->remembered = s_remembered[kind_index(kind)];
    std::copy(x->remembered, x->remembered + 4, x->rect);
    x->color = {1, 1, 1, 1};
    styles()[kind] = x;
    return x;
}
void style_free(t_unistyle* x) {
    auto it = styles().find(x->kind);
    if (it != styles().end() && it->second == x) styles().erase(it);
}
t_unistyle* style_for(t_symbol* kind) {
    auto it = styles().find(kind);
    if (it != styles().end()) return it->second;
    it = styles().find(sym("docs"));
    return it == styles().end() ? nullptr : it->second;
}
void refresh_style(int k) {
    if (t_unistyle* s = style_for(sym(kKindNames[k]))) std::copy(s_remembered[k], s_remembered[k] + 4, s->rect);
}

// ---- versions and base paths ----

std::string read_version(short folder) {
    t_dictionary* d = nullptr;
    if (!folder || !path_exists(folder, "info.json") || dictionary_read("info.json", folder, &d) != 0 || !d) return "";
    std::string v;
    const char* str = nullptr;
    t_symbol* s = nullptr;
    if (dictionary_getstring(d, sym("version"), &str) == 0 && str) v = str;
    else if (dictionary_getsym(d, sym("version"), &s) == 0 && s) v = s->s_name;
    object_free(d);
    return v;
}

// The place's "unibrowser" folder, inside "8.0.1" when that is there.
short unibrowser_folder(short place) {
    short sub = 0, uni = 0;
    if (path_getpath(place, "8.0.1", &sub) == 0 && sub) place = sub;
    return path_getpath(place, "unibrowser", &uni) == 0 ? uni : 0;
}

// In a place's "unibrowser" folder (found once for all the kinds).
short page_folder(short uni, int k) {
    short f = 0;
    return uni && path_getpath(uni, kPageFolders[k], &f) == 0 ? f : 0;
}

short shipped_docs() {
    short docs = 0;
    return path_sysnameinpath("docs", &docs) == 0 ? docs : 0;
}

void read_versions(short docs_uni) {
    if (s_versions_read) return;
    s_versions_read = true;
    for (int k = 0; k < KINDS; ++k) s_version[k] = read_version(page_folder(docs_uni, k));
}

// Lower only when both versions parse; a text that cannot be parsed compares equal.
bool older(const std::string& have, const std::string& shipped) {
    if (have.empty()) return true;
    t_semver a{}, b{};
    bool pa = semver_parse(have.c_str(), &a) == 0, pb = semver_parse(shipped.c_str(), &b) == 0;
    bool lower = pa && pb && semver_compare(&a, &b) < 0;
    if (pa) semver_free(&a);
    if (pb) semver_free(&b);
    return lower;
}

// Each part of the path is encoded; the separators stay, or no page would load.
std::string file_url(short folder) {
    char full[MAX_PATH_CHARS] = "", conformed[MAX_PATH_CHARS] = "";
    if (path_topathname(folder, "index.html", full) != 0) return "";
    if (path_nameconform(full, conformed, PATH_STYLE_SLASH, PATH_TYPE_BOOT) != 0) return "";
    std::string out = "file://", part;
    auto flush = [&] {
        std::string enc(part.size() * 3 + 1, '\0');
        charset_urlencode(part.c_str(), enc.data());
        out += enc.c_str();
        part.clear();
    };
    for (const char* p = conformed; *p; ++p) {
        if (*p == '/') {
            flush();
            out += '/';
        } else {
            part += *p;
        }
    }
    flush();
    return out;
}

void fill_from(short uni) {
    for (int k = 0; k < KINDS; ++k) {
        if (!s_base[k].empty()) continue;
        short f = page_folder(uni, k);
        if (!f || !path_exists(f, "index.html")) continue;
        std::string v = read_version(f);
        if (v.empty() || older(v, s_version[k])) continue;
        s_base[k] = file_url(f);
    }
}

// ---- instances ----

struct t_unibrowser {
    t_object ob;
    t_object* patcher;   // owned
    t_object* view;
    t_object* webbox;
    t_object* portsource;
    t_symbol* url;
    t_symbol* kind;
    double rect[4];
    t_object* filebrowser;   // the file browser view the window shows without a page
    t_object* windowview;    // the view the window made when shown; its moves and sizes are the window's
    t_object* pagebox;       // the markup box a documentation page's window shows the page in
};
t_class* s_class = nullptr;
std::vector<t_unibrowser*>& open_browsers() {
    static std::vector<t_unibrowser*> v;
    return v;
}

t_jrgba theme(const char* id) {
    t_jrgba on{1, 1, 1, 1}, off{1, 1, 1, 1};
    jcolor_getcolor(sym(id), &on, &off);
    return on;
}

void update_port(t_unibrowser* x) {
    if (!x->portsource || !x->webbox || !object_attr_get(x->portsource, sym("port"))) return;
    t_atom a;
    atom_setlong(&a, object_attr_getlong(x->portsource, sym("port")));
    object_method_typed(x->webbox, sym("port"), 1, &a, nullptr);
}

// The window's place as the patcher keeps it (its held view's), kept at every move and
// resize: the window is hidden before its patcher goes, so it cannot be read at the close.
void keep_place(t_unibrowser* x) {
    double r[4] = {};
    if (x->patcher && object_attr_getdouble_array(x->patcher, sym("rect"), 4, r) == 4 && r[2] > 0 && r[3] > 0)
        std::copy(r, r + 4, x->rect);
}

// The boxes that fill the patcher, laid out to a canvas of this size.
void fill(t_unibrowser* x, double w, double h) {
    t_rect inside{0, 0, w, h};
    if (x->webbox) jbox_set_patching_rect((t_jbox*)x->webbox, &inside);
    if (x->filebrowser) patcherbrowser_layout(x->filebrowser, w, h);
    if (x->pagebox) jbox_set_patching_rect((t_jbox*)x->pagebox, &inside);
}

void resize(t_unibrowser* x) {
    if (!x->view) return;
    double r[4] = {};
    if (object_attr_getdouble_array(x->view, sym("rect"), 4, r) < 4) return;
    std::copy(r, r + 4, x->rect);
    keep_place(x);
    fill(x, r[2], r[3]);
}

// The window's own view is what a person sees: its canvas (inside the window's toolbars)
// is the size the boxes take, at every size the window is given.
void fit_window(t_unibrowser* x) {
    t_rect c{};
    if (!x->windowview || patcherview_get_visiblecanvasrect(x->windowview, &c) != KEL_ERR_NONE) return;
    if (c.width > 0 && c.height > 0) fill(x, c.width, c.height);
}

// The page in the page window: its body in the markup box, its title the window's.
void show_page(t_unibrowser* x, const t_docpage& page) {
    if (!x->pagebox || !x->patcher) return;
    object_attr_setsym(x->pagebox, sym("text"), sym(page.body.c_str()));
    jpatcher_set_title((t_jpatcher*)x->patcher, sym(page.title.c_str()));
}

// The search a "#search/…" or "#browse/…" URL asks for, decoded.
std::string url_search(const char* url) {
    const char* hash = std::strchr(url, '#');
    if (!hash) return "";
    std::string rest = hash + 1;
    for (const char* prefix : {"search/", "browse/"})
        if (rest.rfind(prefix, 0) == 0) {
            std::string enc = rest.substr(std::strlen(prefix)), out;
            for (size_t i = 0; i < enc.size(); ++i) {
                if (enc[i] == '%' && i + 2 < enc.size() + 0 && std::isxdigit((unsigned char)enc[i + 1]) &&
                    std::isxdigit((unsigned char)enc[i + 2])) {
                    out += (char)std::stoi(enc.substr(i + 1, 2), nullptr, 16);
                    i += 2;
                } else {
                    out += enc[i] == '+' ? ' ' : enc[i];
                }
            }
            return out;
        }
    return "";
}

void show_search(t_unibrowser* x, const char* url) {
    if (!x->filebrowser) return;
    std::string text = url_search(url);
    object_notify(x, sym("searchtext"), sym(text.c_str()));
}

// The kind's remembered rectangle becomes the window's last one.
void remember(t_unibrowser* x) {
    int k = kind_index(x->kind);
    if (x->rect[2] > 0 && x->rect[3] > 0) std::copy(x->rect, x->rect + 4, s_remembered[k]);
    refresh_style(k);
}

void free_patcher(t_unibrowser* x) {
    if (!x->patcher) return;
    t_object* p = x->patcher;
    if (x->view) object_detach_byptr(x, x->view);
    if (x->windowview) object_detach_byptr(x, x->windowview);
    object_detach_byptr(x, p);
    x->patcher = nullptr;
    x->view = nullptr;
    x->windowview = nullptr;
    x->pagebox = nullptr;
    object_free(p);
}

// ---- commands ----

long can_history(t_unibrowser* x, const char* question) {
    if (!x->webbox || !zgetfn(x->webbox, sym(question))) return 0;
    char answer = 0;
    object_method(x->webbox, sym(question), &answer);
    return answer ? 1 : 0;
}
long find_active(t_unibrowser* x) {
    return x->view && zgetfn(x->view, sym("find_active")) && object_method(x->view, sym("find_active")) ? 1 : 0;
}
void to_web(t_unibrowser* x, const char* selector) {
    if (x->webbox && zgetfn(x->webbox, sym(selector))) object_method_typed(x->webbox, sym(selector), 0, nullptr, nullptr);
}

long cmd_fwd(t_unibrowser* x, t_symbol*, long, t_atom*, t_atom*) { return to_web(x, "forward"), 0; }
long cmd_back(t_unibrowser* x, t_symbol*, long, t_atom*, t_atom*) { return to_web(x, "back"), 0; }
long cmd_find(t_unibrowser* x, t_symbol*, long ac, t_atom* av, t_atom*) {
    if (x->webbox && x->view && zgetfn(x->view, sym("rawfind"))) object_method_typed(x->view, sym("rawfind"), ac, av, nullptr);
    return 0;
}
long cmd_findnext(t_unibrowser* x, t_symbol*, long, t_atom*, t_atom*) { return to_web(x, "findnextclicked"), 0; }
long cmd_findprev(t_unibrowser* x, t_symbol*, long, t_atom*, t_atom*) { return to_web(x, "findprevclicked"), 0; }
long cmd_home(t_unibrowser* x, t_symbol*, long, t_atom*, t_atom*) {
    unibrowser_getbasepaths();
    unibrowser_goto_url(&x->ob, empty());
    return 0;
}
long en_fwd(t_unibrowser* x, t_symbol*) { return can_history(x, "canforward"); }
long en_back(t_unibrowser* x, t_symbol*) { return can_history(x, "canback"); }
// A page is what Find searches: a window without one has nothing for it.
long en_findpage(t_unibrowser* x, t_symbol*) { return x->webbox ? 1 : 0; }
long en_find(t_unibrowser* x, t_symbol*) { return find_active(x); }
long en_home(t_unibrowser* x, t_symbol*) { return x->webbox ? 1 : 0; }

void* ub_updatecommand(t_unibrowser* x, t_symbol* s, long* handled) {
    for (const char* page : {"cut", "copy", "paste", "selectall", "clr", "redo", "undo"})
        if (s == sym(page)) {
            if (handled) *handled = 0;
            return nullptr;
        }
    // Only the class's own commands are answered here: claiming every other one disabled
    // would leave Close and the rest of the window's commands dead.
    if (!object_getcommand(x, s)) {
        if (handled) *handled = 0;
        return nullptr;
    }
    if (handled) *handled = 1;
    return (void*)(intptr_t)object_commandenabled(x, s);
}

void* ub_notify(t_unibrowser* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (msg == sym("free") && sender == x->patcher && x->patcher) {
        // The window closes (already hidden: its rectangle is the one kept at its last resize).
        remember(x);
        if (x->view) object_detach_byptr(x, x->view);
        if (x->windowview) object_detach_byptr(x, x->windowview);
        object_detach_byptr(x, x->patcher);
        x->patcher = nullptr;
        x->view = nullptr;
        x->windowview = nullptr;
        x->webbox = nullptr;
        x->pagebox = nullptr;
        defer_low(x, (method)object_free, nullptr, 0, nullptr);
        return nullptr;
    }
    if (msg == sym("free")) {
        if (sender == x->view) x->view = nullptr;
        if (sender == x->windowview) {
            // The window closed and its patcher stays: the place it was left at is the
            // kind's, and the one its patcher's next window opens at.
            x->windowview = nullptr;
            remember(x);
            if (x->patcher && x->rect[2] > 0 && x->rect[3] > 0) {
                const t_rect r{x->rect[0], x->rect[1], x->rect[2], x->rect[3]};
                jpatcher_set_rect((t_jpatcher*)x->patcher, &r);
                jpatcher_set_defrect((t_jpatcher*)x->patcher, &r);
            }
        }
        if (sender == x->webbox) x->webbox = nullptr;
        if (sender == x->portsource) x->portsource = nullptr;
        return nullptr;
    }
    if (msg == sym("attr_modified")) {
        t_symbol* name = data && object_valid(data) ? (t_symbol*)object_method((t_object*)data, sym("getname")) : nullptr;
        if (sender == x->view && name == sym("rect")) resize(x);
        else if (sender == x->windowview && name == sym("rect")) {
            keep_place(x);
            fit_window(x);
        }
        else if (sender != x->view && name == sym("port")) update_port(x);
        return nullptr;
    }
    if (msg == sym("onloadend")) {
        update_port(x);
        if (x->view && zgetfn(x->view, sym("select"))) object_method(x->view, sym("select"));
    }
    return nullptr;
}

// The window shows what code made: closing it never asks to save.
void* ub_okclose(t_unibrowser*, char*, short* answer) {
    if (answer) *answer = 2;
    return nullptr;
}

// The window's toolbar field searches here as the person types.
void* ub_wantslivesearch(t_unibrowser* x, t_object** target, method* fn) {
    if (target) *target = x->filebrowser ? &x->ob : nullptr;
    if (fn) *fn = x->filebrowser ? zgetfn(&x->ob, sym("performsearch")) : nullptr;
    return nullptr;
}
// The toolbar's field hands its view's owner the text itself, as every owner takes it.
void* ub_performsearch(t_unibrowser* x, const char* text) {
    if (x->filebrowser) object_notify(x, sym("searchtext"), gensym(text ? text : ""));
    return nullptr;
}

// Showing the patcher made the window its own view: that one is the browser's too, so
// the window is no document and quitting or closing never asks to save it; the browser
// watches it for the window's place.
void adopt_windowview(t_unibrowser* x) {
    if (!x->patcher) return;
    for (long i = 0; t_object* v = jpatcher_getnthview((t_jpatcher*)x->patcher, i); ++i) {
            if (v != x->view) {
            if (!object_attr_getobj(v, sym("owner"))) object_attr_setobj(v, sym("owner"), &x->ob);
            if (!x->windowview) {
                x->windowview = v;
                object_attach_byptr_register(x, v, sym("nobox"));
                fit_window(x);
            }
        }
    }
}

// The window's patcher: the file browser, or (with a page) the documentation page.
void assemble(t_unibrowser* x, int k, const t_docpage* page = nullptr) {
    const double* r = s_remembered[k];
    const char* titles[KINDS] = {"File Browser", "File Browser", "Package Manager"};
    t_jrgba bg = theme("browser_background");
    t_dictionary* d = dictionary_sprintf("@defrect %.6f %.6f %.6f %.6f @title \"%s\" @presentation 0 @noedit 1 "
                                         "@toolbarvisible 1 @locked_bgcolor %.4f %.4f %.4f %.4f",
                                         r[0], r[1], r[2], r[3], page ? page->title.c_str() : str_tr(titles[k]), bg.red,
                                         bg.green, bg.blue, bg.alpha);
    if (!d) return;
    t_atom a;
    atom_setobj(&a, d);
    x->patcher = (t_object*)object_new_typed(sym("nobox"), sym("jpatcher"), 1, &a);
    object_free(d);
    if (!x->patcher) return;
    const t_rect placed{r[0], r[1], r[2], r[3]};
    jpatcher_set_rect((t_jpatcher*)x->patcher, &placed);
    object_attr_setchar(x->patcher, sym("locked"), 1);
    object_attr_setchar(x->patcher, sym("enablehscroll"), 0);
    object_attr_setchar(x->patcher, sym("enablevscroll"), 0);
    object_attach_byptr_register(x, x->patcher, sym("nobox"));
    if (!s_base[k].empty() && class_findbyname(sym("box"), sym("jweb"))) {
        x->webbox = newobject_sprintf((t_jpatcher*)x->patcher, "@kelclass jweb @patching_rect 0 0 %.2f %.2f", r[2], r[3]);
        if (x->webbox) object_attach_byptr_register(x, x->webbox, sym("box"));
    }
    if (page) {
        // Light text and links on the browser's ground, in the theme's colours; a link's press
        // comes back here as "pagelink".
        x->pagebox = newobject_sprintf((t_jpatcher*)x->patcher,
                                       "@kelclass markup @fontsize 13 @border 16 @fontname %s @patching_rect 0 0 %.2f %.2f",
                                       mayquote(systemfontname()), r[2], r[3]);
        if (x->pagebox) {
            jcolor_linkcolor(x->pagebox, sym("browser_background"), sym("bgcolor"));
            jcolor_linkcolor(x->pagebox, sym("kelwindow_posttext"), sym("textcolor"));
            jcolor_linkcolor(x->pagebox, sym("refbar_details_linkcolor"), sym("linkcolor"));
            object_attr_setobj(x->pagebox, sym("listener"), &x->ob);
            object_attr_setsym(x->pagebox, sym("listenermessage"), sym("pagelink"));
            object_attr_setsym(x->pagebox, sym("text"), sym(page->body.c_str()));
        }
    }
    // The boxes come before the view, which then makes the components of the lists.
    if (!x->webbox && !page) {
        x->filebrowser = patcherbrowser_assemble(x->patcher, nullptr, nullptr, sym("browser_objects"), sym("box"), 0);
        if (x->filebrowser) {
            object_attach_byptr_register(x->filebrowser, &x->ob, sym("nobox"));
            patcherbrowser_layout(x->filebrowser, r[2], r[3]);
        }
    }
    t_atom args[2];
    atom_setobj(args, x->patcher);
    atom_setsym(args + 1, empty());
    x->view = (t_object*)object_new_typed(sym("nobox"), sym("patcherview"), 2, args);
    if (!x->view) return;
    object_attach_byptr_register(x, x->view, sym("nobox"));
    object_attr_setobj(x->view, sym("owner"), &x->ob);
    if (x->filebrowser) patcherbrowser_setbrowserview(x->filebrowser, x->view);
    jpatcher_set_dirty((t_jpatcher*)x->patcher, 0);
    if (zgetfn(x->patcher, sym("vis"))) object_method(x->patcher, sym("vis"));
    adopt_windowview(x);
    if (x->filebrowser) object_method(x->filebrowser, sym("initquery"));
}

void adopt_deferred(t_unibrowser* x, t_symbol*, long, t_atom*) { adopt_windowview(x); }

void* unibrowser_new(t_symbol*, long ac, t_atom* av) {
    t_symbol* url = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : empty();
    t_symbol* kind = ac > 1 && atom_gettype(av + 1) == A_SYM ? atom_getsym(av + 1) : nullptr;
    long newwindow = ac > 2 ? (long)atom_getlong(av + 2) : 0;
    int k = kind_index(kind);
    t_symbol* kindname = sym(kKindNames[k]);
    // A documentation page shows in a page window of its own while Kel has no web pages.
    t_docpage page;
    std::string pagefile = s_base[k].empty() ? docpage_filename(url->s_name) : "";
    if (!pagefile.empty() && !docpage_find(pagefile.c_str(), page)) {
        error("no documentation page %s", pagefile.c_str());
        return nullptr;
    }
    const bool paged = !pagefile.empty();
    // Without the new-window flag an open window of the kind comes to the front.
    if (!newwindow)
        for (t_unibrowser* o : open_browsers())
            if (o->kind == kindname && o->patcher && (o->pagebox != nullptr) == paged) {
                if (paged) show_page(o, page);
                if (zgetfn(o->patcher, sym("front"))) object_method(o->patcher, sym("front"));
                // The window may make its view later, once the patcher is shown.
                adopt_windowview(o);
                defer_low(o, (method)adopt_deferred, nullptr, 0, nullptr);
                if (url != empty() && !paged) unibrowser_goto_url(&o->ob, url);
                return nullptr;
            }
    auto* x = (t_unibrowser*)object_alloc(s_class);
    if (!x) return nullptr;
    x->kind = kindname;
    x->url = empty();
    std::copy(s_remembered[k], s_remembered[k] + 4, x->rect);
    open_browsers().insert(open_browsers().begin(), x);
    assemble(x, k, paged ? &page : nullptr);
    if (!x->patcher) {
        object_free(x);
        return nullptr;
    }
    if (!paged) unibrowser_goto_url(&x->ob, url);
    else x->url = url;
    return x;
}

// A link of the page pressed ("link type refpage name gate ..."): a reference page opens
// in the reference window; a documentation page ("vignette", "tutorial") takes this window's place.
void* ub_pagelink(t_unibrowser* x, t_symbol*, long ac, t_atom* av) {
    t_symbol *type = nullptr, *name = nullptr;
    for (long i = 0; i + 1 < ac; ++i)
        if (atom_gettype(av + i) == A_SYM && atom_gettype(av + i + 1) == A_SYM) {
            if (atom_getsym(av + i) == sym("type")) type = atom_getsym(av + i + 1);
            else if (atom_getsym(av + i) == sym("name")) name = atom_getsym(av + i + 1);
        }
    if (!type || !name) return nullptr;
    if (type == sym("refpage")) {
        classname_openrefpage(name->s_name);
    } else if (type == sym("vignette") || type == sym("tutorial")) {
        t_docpage page;
        std::string file = std::string(name->s_name) + (type == sym("vignette") ? ".kelvig.xml" : ".keltut.xml");
        if (docpage_find(file.c_str(), page)) show_page(x, page);
        else error("no documentation page %s", file.c_str());
    }
    return nullptr;
}

void ub_free(t_unibrowser* x) {
    auto& v = open_browsers();
    v.erase(std::remove(v.begin(), v.end(), x), v.end());
    if (x->portsource) object_detach_byptr(x, x->portsource);
    if (x->webbox) object_detach_byptr(x, x->webbox);
    if (x->view) resize(x);
    remember(x);
    // The view hears the patcher go first and forgets it; then it goes itself.
    free_patcher(x);
    if (x->filebrowser) object_free(x->filebrowser);
    x->filebrowser = nullptr;
}

// ---- preferences ----

int pref_kind(t_symbol* name, const char* suffix) {
    for (int k = 0; k < KINDS; ++k)
        if (name == sym((std::string("unibrowser_") + kKindNames[k] + suffix).c_str())) return k;
    return -1;
}

t_kel_err rect_get(t_object*, t_attr* a, long* ac, t_atom** av) {
    int k = pref_kind(a ? (t_symbol*)object_method(a, sym("getname")) : nullptr, "rect");
    char alloc = 0;
    if (atom_alloc_array(4, ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    for (int i = 0; i < 4; ++i) atom_setfloat(*av + i, k < 0 ? 0 : s_remembered[k][i]);
    *ac = 4;
    return KEL_ERR_NONE;
}
t_kel_err rect_set(t_object*, t_attr* a, long ac, t_atom* av) {
    int k = pref_kind(a ? (t_symbol*)object_method(a, sym("getname")) : nullptr, "rect");
    if (k < 0 || ac < 4) return KEL_ERR_NONE;
    for (int i = 0; i < 4; ++i) s_remembered[k][i] = atom_getfloat(av + i);
    refresh_style(k);
    return KEL_ERR_NONE;
}
t_kel_err open_get(t_object*, t_attr* a, long* ac, t_atom** av) {
    int k = pref_kind(a ? (t_symbol*)object_method(a, sym("getname")) : nullptr, "open");
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    atom_setlong(*av, k < 0 ? -1 : 0);
    return KEL_ERR_NONE;
}
t_kel_err open_set(t_object*, t_attr* a, long ac, t_atom* av) {
    int k = pref_kind(a ? (t_symbol*)object_method(a, sym("getname")) : nullptr, "open");
    if (k < 0) return (t_kel_err)-1;
    if (ac > 0 && atom_getlong(av) != 0) unibrowser_newbrowser(sym(kKindNames[k]));
    return KEL_ERR_NONE;
}

void define_preferences() {
    struct P {
        const char *rect, *rectlabel, *open, *openlabel;
    } const prefs[KINDS] = {
        {"unibrowser_docsrect", "Documents Browser Window Location", "unibrowser_docsopen", "Documents Browser Open State"},
        {"unibrowser_filerect", "File Browser Window Location", "unibrowser_fileopen", "File Browser Open State"},
        {"unibrowser_pmanrect", "Package Manager Window Location", "unibrowser_pmanopen", "Package Manager Open State"}};
    for (const P& p : prefs) {
        preferences_define(p.rect, "atom", p.rectlabel, "rect", "Browser", 0, (method)rect_get, (method)rect_set, 1);
        preferences_define(p.open, "long", p.openlabel, nullptr, "Browser", 0, (method)open_get, (method)open_set, 1);
    }
}

void newbrowser_later(t_object*, t_symbol* kind, long, t_atom*) {
    t_atom a[2];
    atom_setsym(a, empty());
    atom_setsym(a + 1, kind);
    if (s_class) object_new_typed(sym("nobox"), sym("unibrowser"), 2, a);
}

} // namespace

KEL_API void unibrowser_newbrowser(t_symbol* kind) {
    defer_low(nullptr, (method)newbrowser_later, kind ? kind : sym("docs"), 0, nullptr);
}

KEL_API void unibrowser_getbasepaths(void) {
    for (std::string& b : s_base) b.clear();
    // The shipped pages' folder is looked for once: the versions and the base paths both read it.
    short docs = shipped_docs();
    short docs_uni = docs ? unibrowser_folder(docs) : 0;
    read_versions(docs_uni);
    short prefs = 0, updates = 0;
    if (preferences_path("", 1, &prefs) == 0 && prefs && path_getpath(prefs, "Updates", &updates) != 0)
        path_createfolder(prefs, "Updates", &updates);
    if (short uni = updates ? unibrowser_folder(updates) : 0) fill_from(uni);
    if (docs_uni) fill_from(docs_uni);
}

KEL_API void unibrowser_goto_url(t_object* b, t_symbol* url) {
    auto* x = (t_unibrowser*)b;
    if (!x) return;
    const std::string& base = s_base[kind_index(x->kind)];
    const char* u = url ? url->s_name : "";
    std::string full, rest;
    if (std::strncmp(u, base.c_str(), base.size()) == 0) {
        full = u;
        rest = u + base.size();
    } else {
        full = base + u;
        rest = u;
    }
    bool was_under = x->url && std::strncmp(x->url->s_name, base.c_str(), base.size()) == 0;
    x->url = sym(full.c_str());
    auto* page = (t_object*)sym(kDocPageName)->s_thing;
    if (page && object_valid(page) && was_under && zgetfn(page, sym("goto_url"))) {
        t_dictionary* d = dictionary_new();
        dictionary_appendsym(d, sym("url"), sym(rest.c_str()));
        object_method(page, sym("goto_url"), d);
        object_free(d);
    } else if (x->webbox) {
        t_atom a;
        atom_setsym(&a, x->url);
        object_method_typed(x->webbox, sym("read"), 1, &a, nullptr);
    }
    show_search(x, full.c_str());
}

KEL_API void unibrowser_initclass(void) {
    if (s_class) return;
    t_class* st = class_new("unistyle", (method)style_new, (method)style_free, (long)sizeof(t_unistyle), nullptr, A_CANT, 0);
    class_register(sym("nobox"), st);
    s_styleclass = st;
    for (const char* k : kKindNames) style_new(sym(k));
    t_class* c = class_new("unibrowser", (method)unibrowser_new, (method)ub_free, (long)sizeof(t_unibrowser), nullptr, A_GIMME, 0);
    class_addattr(c, attr_offset_new("view", sym("object"), ATTR_SET_OPAQUE_USER, nullptr, nullptr, (long)offsetof(t_unibrowser, view)));
    struct C {
        const char* name;
        long (*cmd)(t_unibrowser*, t_symbol*, long, t_atom*, t_atom*);
        long (*en)(t_unibrowser*, t_symbol*);
    } const commands[] = {{"browser_fwd", cmd_fwd, en_fwd},        {"browser_back", cmd_back, en_back},
                          {"find", cmd_find, en_findpage},           {"findnext", cmd_findnext, en_find},
                          {"findprev", cmd_findprev, en_find},     {"browser_home", cmd_home, en_home}};
    for (const C& k : commands) class_addcommand(c, (method)k.cmd, (method)k.en, nullptr, k.name);
    class_addmethod(c, (method)ub_updatecommand, "updatecommand", A_CANT, 0);
    class_addmethod(c, (method)ub_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)ub_wantslivesearch, "wantslivesearch", A_CANT, 0);
    class_addmethod(c, (method)ub_okclose, "okclose", A_CANT, 0);
    class_addmethod(c, (method)ub_performsearch, "performsearch", A_CANT, 0);
    class_addmethod(c, (method)ub_pagelink, "pagelink", A_GIMME, 0);
    class_register(sym("nobox"), c);
    s_class = c;
    define_preferences();
    unibrowser_getbasepaths();
}

KEL_API void unibrowser_communicator_initclass(void) {}

KEL_API void unibrowser_communicator_shutdown(void) {
    if (s_communicator) object_free(s_communicator);
    s_communicator = nullptr;
    // The style of each kind of browser, made with the class, goes at the end too.
    std::vector<t_unistyle*> made;
    for (auto& [kind, style] : styles()) made.push_back(style);
    for (t_unistyle* style : made) object_free(style);
}

KEL_API void unibrowser_atstartup(void) {
    if (g_filebrowser_startupwind) unibrowser_newbrowser(sym("file"));
}

KEL_API void unibrowser_forgetversions(void) { s_versions_read = false; }
KEL_API const char* unibrowser_getbaseurl(t_symbol* kind) { return s_base[kind_index(kind)].c_str(); }
KEL_API const char* unibrowser_getversion(t_symbol* kind) { return s_version[kind_index(kind)].c_str(); }
KEL_API void unibrowser_getremembered(t_symbol* kind, double* rect) {
    if (rect) std::copy(s_remembered[kind_index(kind)], s_remembered[kind_index(kind)] + 4, rect);
}
KEL_API void unibrowser_setroles(t_object* b, t_object* webbox, t_object* portsource, t_object* view) {
    auto* x = (t_unibrowser*)b;
    if (!x) return;
    if (webbox) {
        x->webbox = webbox;
        object_attach_byptr(x, webbox);
    }
    if (portsource) {
        x->portsource = portsource;
        object_attach_byptr(x, portsource);
    }
    if (view) x->view = view;
}
KEL_API t_symbol* unibrowser_getcurrenturl(t_object* b) { return b ? ((t_unibrowser*)b)->url : nullptr; }
KEL_API t_object* unibrowser_getfilebrowser(t_object* b) { return b ? ((t_unibrowser*)b)->filebrowser : nullptr; }
KEL_API t_object* unibrowser_getview(t_object* b) { return b ? ((t_unibrowser*)b)->view : nullptr; }
KEL_API t_object* unibrowser_nth(long n) {
    auto& v = open_browsers();
    return n >= 0 && n < (long)v.size() ? &v[size_t(n)]->ob : nullptr;
}
