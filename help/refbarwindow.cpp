// The reference window ("refbarwindow"): a small patcher of a header, the reference list,
// a panel and a markup details pane, shown in a patcher window's side bar or in a window
// of its own, with back and forward history and links between pages. It follows the
// active patcher window's selection; a patcher of another class name space bound to a
// dictionary of operators shows that list.
#include "help/kel_refbar.h"
#include "help/kel_refpages.h"

#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_loader.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_boxtext.h"
#include "sched/kel_qelem.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

// Keeps a small patcher of boxes in step with the reference page it shows. A page change runs
// through refbarwindow_makepatchercontents: the page being left goes into the history, the new
// document is looked up, and the list, details, header and title follow. Requests come from the
// active view's selection, links in the details, the class index and the history commands.
// refbarwindow_notify receives the changes of the patcher, view, list, application and active
// view, to which the window is attached; each must be detached before its pointer is dropped,
// unless it is being freed itself.
struct t_history {
    // The symbol "operators" here stands for the operator list instead of a class; step tests for
    // it.
    t_symbol* name;
    t_symbol* page;
};

// The window owns its patcher and view. The boxes belong to the patcher, and the document to the
// kernel's reference information, so neither is freed on its own. The application, active view,
// holder and owner view are borrowed.
struct t_refbarwindow {
    t_object ob;
    t_object* patcher;
    t_object* view;
    t_object* list;
    t_object* app;
    t_object* activeview;
    t_object* holder;
    t_object* header;
    t_object* panel;
    t_object* details;
    char dragging;
    char showdetails;
    t_symbol* objectname;
    // The name under which the document was found, which can differ from objectname; empty when
    // there is no document.
    t_symbol* pagename;
    t_symbol* classnamespace;
    t_dictionary* document;
    // Position and size of the window's view as x, y, width and height. The layout reads the last
    // two, and notify refreshes all four when the view's rectangle changes.
    double rect[4];
    // Both stacks keep their newest entry at the front.
    std::deque<t_history>* back;
    std::deque<t_history>* fwd;
    // Set by step while it shows a page, so that refbarwindow_addtohistory knows which stack the
    // page being left belongs on.
    char goingback, goingforward;
    t_object* ownerview;
    char index;   // listing every class with a page: choosing one shows its page
};

t_class* s_window = nullptr;
// The live windows, so that the kernel's shut-down can drop the pages they keep.
std::vector<t_refbarwindow*> s_live;
t_symbol* sym(const char* s) { return gensym(s); }
t_symbol* empty() { return gensym(""); }
bool blank(t_symbol* s) { return !s || !s->s_name[0]; }

// The symbol's s_thing is checked for being a live object, since a bound pointer alone does not
// prove that.
t_object* app_object() {
    auto* o = (t_object*)sym("kel")->s_thing;
    return o && object_valid(o) ? o : nullptr;
}

// A null box is accepted, because boxes can be missing before the first page or after a failed
// creation.
void set_rect(t_object* box, double x, double y, double w, double h) {
    if (!box) return;
    t_rect r{x, y, w, h};
    jbox_set_patching_rect((t_jbox*)box, &r);
}
void set_hidden(t_object* box, bool hidden) {
    if (box) object_attr_setchar(box, sym("hidden"), hidden ? 1 : 0);
}
t_object* make_box(t_refbarwindow* x, const std::string& text) {
    // The text goes through "%s", so percent signs in names or fonts are not taken for format
    // codes.
    return x->patcher ? newobject_sprintf((t_jpatcher*)x->patcher, "%s", text.c_str()) : nullptr;
}
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer, so results are cut to 2047 characters.
std::string fmt(const char* f, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

void refbarwindow_resized(t_refbarwindow* x);
// The window's own patcher is made in code: what it shows is never a change to save.
void settled(t_refbarwindow* x) {
    if (x->patcher) jpatcher_set_dirty((t_jpatcher*)x->patcher, 0);
}
void refbarwindow_setoperators(t_refbarwindow* x, bool filter);
void refbarwindow_makedetails(t_refbarwindow* x);

} // namespace

KEL_API t_symbol* object_refpage_objname2objname(t_symbol* name, t_symbol*) { return name; }

// Walks from the view to its patcher and on to the patcher's name space. A missing step or an
// empty value gives "box", so callers always get a usable name space.
KEL_API t_symbol* classnamespace_from_patcherview(t_object* view) {
    t_object* p = view && object_attr_get(view, sym("patcher")) ? (t_object*)object_attr_getobj(view, sym("patcher")) : nullptr;
    t_symbol* ns = p && object_attr_get(p, sym("classnamespace")) ? object_attr_getsym(p, sym("classnamespace")) : nullptr;
    return blank(ns) ? sym("box") : ns;
}

namespace {

void refbarwindow_settitle(t_refbarwindow* x) {
    if (!x->patcher || !x->objectname) return;
    char title[600];
    snprintf_tr(title, sizeof title, str_tr("%s reference"), x->objectname->s_name);
    object_attr_setsym(x->patcher, sym("title"), gensym(title));
}

// The header box is created at the first call and reused afterwards. Its text is sent separately
// and not built into the creation text, so a digest needs no quoting there.
void refbarwindow_makecomment(t_refbarwindow* x, const char* text) {
    if (!x->header) {
        x->header = make_box(x, fmt("@kelclass comment @fontsize 11 @fontname %s @patching_rect %.2f %.2f %.2f %.2f",
                                    mayquote(systemfontname()), 10.0, 0.0, x->rect[2], 33.0));
        if (x->header) jcolor_linkcolor(x->header, sym("kelwindow_posttext"), sym("textcolor"));
    }
    if (!x->header) return;
    t_atom a;
    atom_setsym(&a, gensym(text ? text : ""));
    // A comment without a "set" message takes its text as a box's text.
    if (zgetfn(x->header, sym("set"))) object_method_typed(x->header, sym("set"), 1, &a, nullptr);
    else jbox_settext((t_jbox*)x->header, text ? text : "");
}

// Replaces the list instead of refilling it, since refbar_new builds its categories from the
// attributes given at creation. It lists either a class by name or, when d is given, the
// categories of that dictionary.
void refbarwindow_makerefbar(t_refbarwindow* x, t_symbol* name, t_dictionary* d) {
    if (x->list) {
        // Detached before deletion, so that the old list's "free" notification does not come back
        // here.
        object_detach_byptr(x, x->list);
        jpatcher_deleteobj((t_jpatcher*)x->patcher, (t_jbox*)x->list);
        x->list = nullptr;
    }
    if (blank(x->classnamespace)) x->classnamespace = sym("box");
    // With a dictionary the class name is blanked, and the content comes from the
    // "dictionary_categories" call below.
    if (d) name = empty();
    // 33 pixels go to the header and 120 to the details. A window 600 high leaves the list 447, or
    // 567 with the details hidden.
    double h = x->showdetails ? x->rect[3] - 153 : x->rect[3] - 33;
    x->list = make_box(x, fmt("@kelclass refbar @objectname %s @classnamespace %s @patching_rect %.2f %.2f %.2f %.2f",
                              blank(name) ? "\"\"" : mayquote(name->s_name), x->classnamespace->s_name, 0.0, 33.0,
                              x->rect[2], h));
    if (!x->list) return;
    // Attached so that a change of the list's "selecteditem" reaches refbarwindow_notify.
    object_attach_byptr_register(x, x->list, sym("box"));
    if (d) object_method(x->list, sym("dictionary_categories"), d);
}

void refbarwindow_details_initialize(t_refbarwindow* x) {
    if (!x->details) return;
    object_attr_setobj(x->details, sym("listener"), x);
    object_attr_setsym(x->details, sym("listenermessage"), sym("linkaction"));
    // Defines how the elements <o>, <m> and <at> behave. Clicking <o> sends "object" and a name to
    // refbarwindow_linkaction; the headings made in refbarwindow_setdetails rely on that element.
    for (const char* def : {"o \"object %s\" 1 0 0 1", "m \"message %s\" 0 0 1 0", "at \"attribute %s\" 0 0 1 0"})
        object_method_parse(x->details, sym("define_element"), def, nullptr);
}

void refbarwindow_setdetails_text(t_refbarwindow* x, const char* text) {
    if (!x->details) return;
    object_method_typed(x->details, sym("set"), 0, nullptr, nullptr);
    object_method(x->details, sym("prepend2"), text);
}

// The document's description, with a heading made from the shown name.
void refbarwindow_setdetails(t_refbarwindow* x, t_dictionary* doc, t_symbol* shown, bool initialise, t_symbol* name) {
    // initialise is for a details box that may not have its listener and elements yet; when it is
    // false they must already be in place.
    if (initialise) refbarwindow_details_initialize(x);
    t_symbol* text = nullptr;
    if (doc) {
        t_symbol* xml = nullptr;
        // The XML description wins, then the plain description, then the digest. An empty
        // description element, with or without a trailing space, counts as missing so that the
        // next source is tried.
        if (dictionary_getsym(doc, sym("description_xml"), &xml) == KEL_ERR_NONE && xml &&
            std::strcmp(xml->s_name, "<description></description>") &&
            std::strcmp(xml->s_name, "<description></description> "))
            text = xml;
        if (!text) dictionary_getsym(doc, sym("description"), &text);
        if (!text) dictionary_getsym(doc, sym("digest"), &text);
    }
    // Replaces the whole text, so it has to come before the heading, which is put in front of what
    // is there.
    if (x->details) object_attr_setsym(x->details, sym("text"), text ? text : empty());
    if (blank(shown)) return;
    if (!x->details) {
        object_error(&x->ob, "missing details in setdetails");
        return;
    }
    char* esc = nullptr;
    // Names such as "<" would be read as markup, so they are escaped first. The buffer is handed
    // over and released below.
    object_method(x->details, sym("escapedtext"), shown->s_name, &esc);
    std::string heading;
    // Three headings: plain bold for an entry that has no page of its own, an <o> element when the
    // shown name is the page's name, and otherwise a link carrying both. Comparing the pointers is
    // enough because equal symbols are the same object.
    if (!name) heading = fmt("<b>%.400s</b><br />", esc ? esc : "");
    else if (name == shown) heading = fmt("<o>%.400s</o><br />", esc ? esc : "");
    else {
        char* escname = nullptr;
        object_method(x->details, sym("escapedtext"), name->s_name, &escname);
        heading = fmt("<link type=\"refpage\" name=\"%.160s\" display=\"%.160s\">%.160s</link><br />", escname ? escname : "",
                      esc ? esc : "", esc ? esc : "");
        if (escname) sysmem_freeptr(escname);
    }
    if (esc) sysmem_freeptr(esc);
    if (heading.size() > 511) heading.resize(511);
    object_method(x->details, sym("prepend2"), heading.c_str());
}

// The first call creates the details and the panel; later ones refill the details when there is a
// document. The sizes given here are provisional, as refbarwindow_resized places both.
void refbarwindow_makedetails(t_refbarwindow* x) {
    double w = x->rect[2], h = x->rect[3];
    if (x->details && x->document) {
        refbarwindow_setdetails(x, x->document, x->objectname, true, x->objectname);
        return;
    }
    if (!x->details) {
        x->details = make_box(x, fmt("@kelclass markup @fontsize 12 @border 11 @fontname %s @patching_rect %.2f %.2f %.2f %.2f",
                                     mayquote(systemfontname()), 0.0, h - 120, w, 120.0));
        if (x->details) {
            jcolor_linkcolor(x->details, sym("refbar_details_background"), sym("bgcolor"));
            jcolor_linkcolor(x->details, sym("kelwindow_posttext"), sym("textcolor"));
            jcolor_linkcolor(x->details, sym("refbar_details_linkcolor"), sym("linkcolor"));
            refbarwindow_details_initialize(x);
            if (x->document) refbarwindow_setdetails(x, x->document, x->objectname, false, x->objectname);
        }
    }
    if (!x->panel) {
        x->panel = make_box(x, fmt("@kelclass panel @border 1 @rounded 0 @patching_rect %.2f %.2f %.2f %.2f", 0.0, h - 118,
                                   w + 1, 120.0));
        if (x->panel) jcolor_linkcolor(x->panel, sym("toolbar_disabled_active"), sym("bordercolor"));
    }
}

// Records the page being left, so it must run before objectname, pagename or document change.
// Nothing is recorded when no page is shown yet.
void refbarwindow_addtohistory(t_refbarwindow* x) {
    t_symbol* name = nullptr;
    if (!blank(x->objectname) && x->document) name = x->objectname;
    else if (!blank(x->classnamespace) && x->classnamespace != sym("box")) name = sym("operators");
    if (!name) return;
    t_history h{name, x->pagename ? x->pagename : empty()};
    // After visiting A, B and C, back holds B, A. Going back from C puts C on fwd and shows B, so
    // back holds A. Opening D from there puts B on back and clears fwd, while stepping forward to
    // C would leave the rest of fwd in place.
    if (x->goingback) {
        x->fwd->push_front(h);
        return;
    }
    x->back->push_front(h);
    if (!x->goingforward) x->fwd->clear();
}

// Sets the new page's names and document without touching any box. A name without reference
// information leaves the document null and pagename empty, which the caller has to handle.
void refbarwindow_setobject(t_refbarwindow* x, t_symbol* name, t_symbol* page) {
    x->objectname = object_refpage_objname2objname(name, page);
    // The owner's patcher can have changed its name space since the last page, so it is read
    // again.
    if (x->ownerview) x->classnamespace = classnamespace_from_patcherview(x->ownerview);
    if (blank(x->classnamespace)) x->classnamespace = sym("box");
    x->document = nullptr;
    x->pagename = empty();
    // The given page comes first, then the mapped name, then the name as given; the first that
    // finds a document also becomes pagename.
    t_symbol* tries[3] = {blank(page) ? nullptr : page, x->objectname, name};
    for (t_symbol* t : tries) {
        if (!t) continue;
        if (auto* d = docs_classinfo(x->classnamespace, t)) {
            x->document = d;
            x->pagename = t;
            break;
        }
    }
}

void refbarwindow_makepatchercontents(t_refbarwindow* x, t_symbol* name, t_symbol* page) {
    // A link without a page names the page already shown.
    if (name == x->objectname && (blank(page) || page == x->pagename)) return;
    // Has to precede refbarwindow_setobject, which overwrites the page that is to be recorded.
    refbarwindow_addtohistory(x);
    refbarwindow_setobject(x, name, page);
    if (!x->document) {
        // No reference information: the window still says whose reference it is.
        refbarwindow_makecomment(x, x->objectname ? x->objectname->s_name : "");
        // Only the header and title change here; the list and details stay as they were.
        refbarwindow_settitle(x);
        return;
    }
    t_symbol* digest = nullptr;
    dictionary_getsym(x->document, sym("digest"), &digest);
    refbarwindow_makecomment(x, digest ? digest->s_name : "");
    // The list is asked for pagename, not objectname, because that is the name the document was
    // found under.
    refbarwindow_makerefbar(x, x->pagename, nullptr);
    refbarwindow_makedetails(x);
    refbarwindow_settitle(x);
}

// Shows the operators of the owner's name space. It does nothing without an owner, for "box", or
// when no live dictionary is bound to the name space's symbol.
void refbarwindow_setoperators(t_refbarwindow* x, bool filter) {
    if (!x->ownerview) return;
    x->classnamespace = classnamespace_from_patcherview(x->ownerview);
    if (x->classnamespace == sym("box")) return;
    auto* ops = (t_object*)x->classnamespace->s_thing;
    if (!ops || !object_valid(ops) || object_classname(ops) != sym("dictionary")) return;
    refbarwindow_makecomment(x, "operator list");
    refbarwindow_makerefbar(x, empty(), (t_dictionary*)ops);
    refbarwindow_makedetails(x);
    // refbarwindow_makedetails can leave the text of an earlier page standing, so it is emptied.
    refbarwindow_setdetails_text(x, "");
    // An empty pattern makes all the new list's entries visible.
    if (filter && x->list) {
        t_atom a;
        atom_setsym(&a, empty());
        object_method_typed(x->list, sym("perform_filter_contains"), 1, &a, nullptr);
    }
}

// Every class with a page, grouped by where it comes from.
void* refbarwindow_showindex(t_refbarwindow* x) {
    t_dictionary* index = refpage_index();
    if (!index || !x->patcher) return nullptr;
    x->index = 1;
    x->objectname = empty();
    // show_selected_entry takes a choice as one from the index when the index flag is set and
    // there is no document.
    x->document = nullptr;
    refbarwindow_makecomment(x, str_tr("Choose a class to see its reference"));
    refbarwindow_makerefbar(x, empty(), index);
    refbarwindow_makedetails(x);
    refbarwindow_setdetails_text(x, "");
    object_attr_setsym(x->patcher, sym("title"), gensym(str_tr("Reference")));
    refbarwindow_resized(x);
    return nullptr;
}

// Records the page being left before clearing it. The null document makes
// refbarwindow_addtohistory record this state as "operators" when it is left in turn.
void refbarwindow_showoperators(t_refbarwindow* x) {
    refbarwindow_addtohistory(x);
    x->objectname = nullptr;
    x->document = nullptr;
    // Detached from the application, the window stops hearing which window becomes active.
    if (x->app) {
        object_detach_byptr(x, x->app);
        x->app = nullptr;
    }
    refbarwindow_setoperators(x, true);
}

// Places the boxes for the current size. With H 600 and the details shown, the list covers 33 to
// 480, the panel starts at 480 and the details at 481, so the panel's top border stays in sight.
// The extra width pushes its right border outside the view.
void refbarwindow_resized(t_refbarwindow* x) {
    double W = x->rect[2], H = x->rect[3];
    set_rect(x->header, 5, 0, W, 33);
    set_rect(x->list, 0, 33, W, x->showdetails ? H - 153 : H - 33);
    if (x->showdetails) {
        set_rect(x->panel, 0, H - 120, W + 2, 120);
        set_rect(x->details, 0, H - 119, W + 1, 119);
    }
    // Hiding leaves the boxes in place, so showing the details again needs no new boxes.
    set_hidden(x->panel, !x->showdetails);
    set_hidden(x->details, !x->showdetails);
    // Moving and hiding boxes can mark the patcher as changed, so the mark is removed last.
    settled(x);
}

// Shows the page of the one selected box. Several selected boxes leave the page alone; no
// selection brings up the operator list, or keeps the page when the name space is "box".
void refbarwindow_checkselection(t_refbarwindow* x) {
    if (!x->view || !object_attr_getlong(x->view, sym("visible"))) return;
    long ac = 0;
    t_atom* av = nullptr;
    if (x->activeview) object_attr_getvalueof(x->activeview, sym("selectedboxes"), &ac, &av);
    if (!x->activeview || ac == 0) {
        if (!blank(x->classnamespace) && x->classnamespace != sym("box")) refbarwindow_setoperators(x, true);
    } else if (ac == 1 && atom_gettype(av) == A_OBJ) {
        auto* b = (t_jbox*)atom_getobj(av);
        t_object* o = jbox_get_object(b);
        t_symbol* name = o ? object_classname(o) : nullptr;
        // A subpatcher would show the page of the patcher class itself, so its help name is used
        // when it gives one. For other boxes a non-empty "description" that differs from the class
        // name takes its place.
        if (o && name == sym("jpatcher") && zgetfn(o, sym("helpname"))) {
            char help[512] = {};
            object_method(o, sym("helpname"), help);
            if (help[0]) name = gensym(help);
        } else if (t_symbol* d = object_attr_get(b, sym("description")) ? object_attr_getsym(b, sym("description")) : nullptr;
                   !blank(d) && d != name) {
            name = d;
        }
        char page[512] = {};
        // The page's file name is looked up in the name space of the view being followed and is
        // passed on as the first name to try.
        if (o) object_getrefpagefilename_ext(o, classnamespace_from_patcherview(x->activeview), page);
        if (name) refbarwindow_makepatchercontents(x, name, page[0] ? gensym(page) : nullptr);
        refbarwindow_resized(x);
    }
    // The attribute's values came in a new array, which is released here for all the branches
    // above.
    if (av) sysmem_freeptr(av);
}

void refbarwindow_activewindow(t_refbarwindow* x, t_object* window) {
    t_object* assoc = window && zgetfn(window, sym("getassoc")) ? (t_object*)object_method(window, sym("getassoc")) : nullptr;
    // Follows the holder window alone, and only when there is an owner view. The window's own view
    // and the view already followed are ignored, so activating the reference itself does not
    // change its page.
    if (!assoc || assoc == x->view || !x->ownerview || assoc == x->activeview || window != x->holder) return;
    if (x->activeview) object_detach_byptr(x, x->activeview);
    x->activeview = nullptr;
    t_object* current = nullptr;
    // With tabs, the view in front can be another than the owner's, and its selection is the one
    // to follow.
    if (zgetfn(x->ownerview, sym("currenttabpatcherview"))) object_method(x->ownerview, sym("currenttabpatcherview"), &current);
    if (!current) current = x->ownerview;
    x->activeview = current;
    object_attach_byptr_register(x, current, sym("nobox"));
    // The view may already have a selection that will send no change, so it is read at once.
    refbarwindow_checkselection(x);
}

void show_object_and_layout(t_refbarwindow* x, t_symbol* name, t_symbol* page) {
    refbarwindow_makepatchercontents(x, name, page);
    refbarwindow_resized(x);
}

void* refbarwindow_showdoc(t_refbarwindow* x, t_symbol*, long ac, t_atom* av) {
    t_symbol *type = nullptr, *name = nullptr, *display = nullptr;
    // The arguments are read as pairs of key and value, such as "type refpage name metro". A last
    // key without a value is skipped.
    for (long i = 0; i + 1 < ac; i += 2) {
        t_symbol* k = atom_gettype(av + i) == A_SYM ? atom_getsym(av + i) : nullptr;
        t_symbol* v = atom_gettype(av + i + 1) == A_SYM ? atom_getsym(av + i + 1) : nullptr;
        if (k == sym("type")) type = v;
        else if (k == sym("name")) name = v;
        else if (k == sym("display")) display = v;
    }
    if (!name) return nullptr;
    if (type == sym("refpage")) {
        // In a refpage link, display is the object's name and name is the page to find, so the two
        // swap places in the call.
        if (display) show_object_and_layout(x, display, name);
        else show_object_and_layout(x, name, nullptr);
        return nullptr;
    }
    // Any type other than tutorial or vignette uses the name as a complete file name. The file is
    // searched for, and its absolute path goes to the application's own "showdoc".
    char file[600];
    std::snprintf(file, sizeof file, "%.511s%s", name->s_name,
                  type == sym("tutorial") ? ".keltut.xml" : type == sym("vignette") ? ".kelvig.xml" : "");
    short path = 0;
    t_fourcc kind = 0;
    if (locatefile_extended(file, &path, &kind, nullptr, 0) != 0) return nullptr;
    char full[4096];
    if (path_toabsolutesystempath(path, file, full) != 0) return nullptr;
    t_atom a;
    atom_setsym(&a, gensym(full));
    if (t_object* app = app_object(); app && zgetfn(app, sym("showdoc"))) object_method_typed(app, sym("showdoc"), 1, &a, nullptr);
    return nullptr;
}

// The page shown, with one of its entries selected (the inspector's Attribute Reference).
void* refbarwindow_showentry(t_refbarwindow* x, t_symbol* category, t_symbol* entry) {
    // The list answers non-null when it found and selected the entry; null here also means that
    // there is no list.
    return x->list ? object_method(x->list, sym("selectentry"), category, entry) : nullptr;
}

// The first word tells the action. "object" with a name shows that page; for "link" the word is
// dropped and the remaining pairs go to refbarwindow_showdoc. Other words are ignored.
void* refbarwindow_linkaction(t_refbarwindow* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || atom_gettype(av) != A_SYM) return nullptr;
    if (atom_getsym(av) == sym("object") && ac >= 2 && atom_gettype(av + 1) == A_SYM)
        show_object_and_layout(x, atom_getsym(av + 1), nullptr);
    else if (atom_getsym(av) == sym("link"))
        refbarwindow_showdoc(x, nullptr, ac - 1, av + 1);
    settled(x);
    return nullptr;
}
// Puts the page's own description back after the details have shown one of its entries.
void* refbarwindow_linkshowdescription(t_refbarwindow* x, t_symbol*, long ac, t_atom* av) {
    if (ac > 0 && atom_gettype(av) == A_SYM && atom_getsym(av) == sym("object") && x->details && x->document)
        refbarwindow_setdetails(x, x->document, x->objectname, false, x->objectname);
    return nullptr;
}
void* refbarwindow_linkshowoperators(t_refbarwindow* x, t_symbol*, long ac, t_atom* av) {
    if (ac > 0 && atom_gettype(av) == A_SYM && atom_getsym(av) == sym("operators")) refbarwindow_showoperators(x);
    return nullptr;
}

// Takes one page off a stack and shows it. Leaving the current page puts that one on the other
// stack, through the flag set here.
void step(t_refbarwindow* x, bool back) {
    std::deque<t_history>& from = back ? *x->back : *x->fwd;
    if (from.empty()) return;
    // Copied before pop_front, which destroys the entry.
    t_history h = from.front();
    from.pop_front();
    if (blank(h.name)) return;
    char& flag = back ? x->goingback : x->goingforward;
    flag = 1;
    if (h.name == sym("operators")) refbarwindow_showoperators(x);
    else show_object_and_layout(x, h.name, h.page);
    // Must be cleared after showing; left set, the next ordinary page change would be recorded as
    // a history step.
    flag = 0;
}

// The window's commands: an action and the rule that enables it.
struct Command {
    const char* name;
    void (*action)(t_refbarwindow*);
    long (*enabled)(t_refbarwindow*);
};
// A row's position is the template argument of its method, and its name is both the message and
// the key for "updatecommand". The last two rows have empty actions and serve to answer that they
// are enabled.
const Command kCommands[] = {
    {"refbar_help", [](t_refbarwindow* x) { if (x->objectname) classname_openhelp(x->objectname->s_name); },
     [](t_refbarwindow* x) -> long { return x->list && x->classnamespace == sym("box"); }},
    {"refbar_ref",
     [](t_refbarwindow* x) {
         // Opens the page by pagename, the name under which the document was found, and does
         // nothing when there was none.
         if (!blank(x->pagename)) classname_openrefpage_ext(x->classnamespace, x->pagename->s_name);
     },
     [](t_refbarwindow* x) -> long { return x->list != nullptr; }},
    {"refbar_back", [](t_refbarwindow* x) { step(x, true); }, [](t_refbarwindow* x) -> long { return !x->back->empty(); }},
    {"refbar_fwd", [](t_refbarwindow* x) { step(x, false); }, [](t_refbarwindow* x) -> long { return !x->fwd->empty(); }},
    {"closesidebar",
     [](t_refbarwindow* x) {
         if (x->activeview && zgetfn(x->activeview, sym("closesidebar"))) object_method(x->activeview, sym("closesidebar"));
     },
     [](t_refbarwindow*) -> long { return 1; }},
    {"sidebarsearchbarenabler", [](t_refbarwindow*) {}, [](t_refbarwindow*) -> long { return 1; }},
    {"titleenabler", [](t_refbarwindow*) {}, [](t_refbarwindow*) -> long { return 1; }},
};
const Command* command(t_symbol* s) {
    // The table holds C strings, so the text is compared and not the symbol pointer.
    for (const Command& c : kCommands)
        if (s && !std::strcmp(s->s_name, c.name)) return &c;
    return nullptr;
}

void* refbarwindow_updatecommand(t_refbarwindow* x, t_symbol* s, long* handled) {
    const Command* c = command(s);
    // An unknown command leaves *handled as it was, so the sender can tell a disabled command from
    // one that does not belong to this window.
    if (!c) return nullptr;
    if (handled) *handled = 1;
    return (void*)(intptr_t)c->enabled(x);
}
// Each command is a method of its own name. A toolbar button or menu item sends it typed
// (its item number as argument, unused); code calls it without arguments.
template <size_t I> void* refbarwindow_command(t_refbarwindow* x, t_symbol*, long, t_atom*) {
    const Command& c = kCommands[I];
    // Checked here as well, because a message can arrive without a preceding "updatecommand"; this
    // keeps step from being called for an empty history.
    if (c.enabled(x)) c.action(x);
    settled(x);
    return nullptr;
}
// A method is not told under which name it was called, so each table row gets its own instance of
// the template.
template <size_t... I> void add_commands(t_class* c, std::index_sequence<I...>) {
    (class_addmethod(c, (method)(void (*)(void))refbarwindow_command<I>, kCommands[I].name, A_GIMME, 0), ...);
}

void* refbarwindow_performsearch(t_refbarwindow* x, const char* text) {
    if (!x->list) return nullptr;
    t_atom a;
    atom_setsym(&a, gensym(text ? text : ""));
    object_method_typed(x->list, sym("perform_filter_contains"), 1, &a, nullptr);
    return nullptr;
}

// Gives the window a new view of its patcher in place of any earlier one. The result is null if
// the view cannot be made.
void* refbarwindow_makepatcherview(t_refbarwindow* x, long flag) {
    if (x->view) {
        t_object* old = x->view;
        // Cleared and detached before the view is freed, so its "free" notification finds nothing
        // to act on.
        x->view = nullptr;
        object_detach_byptr(x, old);
        object_free(old);
    }
    t_atom a[2];
    atom_setobj(a, x->patcher);
    atom_setsym(a + 1, empty());
    x->view = (t_object*)object_new_typed(sym("nobox"), sym("patcherview"), flag ? 2 : 1, a);
    if (!x->view) return nullptr;
    object_attach_byptr_register(x, x->view, sym("nobox"));
    object_attr_setobj(x->view, sym("owner"), x);
    return x->view;
}

// The window "vis" opened shows a view of its own: that view is the window's, so its
// toolbar reaches the window's commands and search and its resizing lays the boxes out.
void refbarwindow_adoptwindowview(t_refbarwindow* x) {
    t_object* v = nullptr;
    // Walks the patcher's views until there are no more and keeps the last one that is not the
    // current view. Without such a view nothing changes.
    for (long i = 0; x->patcher; i++) {
        t_object* each = jpatcher_getnthview((t_jpatcher*)x->patcher, i);
        if (!each) break;
        if (each != x->view) v = each;
    }
    if (!v) return;
    // The view made before "vis" is no longer needed and is freed; notifications must then come
    // from the adopted view alone.
    if (t_object* old = x->view) {
        x->view = nullptr;
        object_detach_byptr(x, old);
        object_free(old);
    }
    x->view = v;
    object_attach_byptr_register(x, v, sym("nobox"));
    object_attr_setobj(v, sym("owner"), x);
}

t_symbol* modified_name(void* data) {
    return data && object_valid(data) ? (t_symbol*)object_method((t_object*)data, sym("getname")) : nullptr;
}

void index_choose(t_refbarwindow* x, t_symbol* entry, short, t_atom*) {
    // The call was deferred, so the state is tested again: another choice may already have opened
    // a page in the meantime.
    if (!x->index || x->document) return;
    x->index = 0;
    refbarwindow_makepatchercontents(x, entry, nullptr);
    refbarwindow_resized(x);
}

void show_selected_entry(t_refbarwindow* x) {
    long ac = 0;
    t_atom* av = nullptr;
    if (!x->list || object_attr_getvalueof(x->list, sym("selecteditem"), &ac, &av) != KEL_ERR_NONE) return;
    t_symbol* key = ac >= 2 ? atom_getsym(av) : nullptr;
    t_symbol* entry = ac >= 2 ? atom_getsym(av + 1) : nullptr;
    // Symbols outlive the array that named them, so it can be released before they are used.
    if (av) sysmem_freeptr(av);
    if (blank(key) || blank(entry)) return;
    // The list is still inside its own notification here, and showing the page would delete it.
    // The work is therefore deferred to index_choose, and only for classes that have a page.
    if (x->index && !x->document) {
        // After the list's own notification: the page replaces the list.
        if (docs_classinfo(sym("box"), entry)) defer_low(x, (method)index_choose, entry, 0, nullptr);
        return;
    }
    if (x->document) {
        t_object* cat = nullptr;
        if (dictionary_getdictionary(x->document, key, &cat) != KEL_ERR_NONE || !cat) return;
        // Under See Also the entry usually has a page of its own. Its description is shown under a
        // heading that links to it; without a page the details say how to open the document.
        if (key == sym("seealsos")) {
            t_symbol* shown = nullptr;
            dictionary_getsym((t_dictionary*)cat, entry, &shown);
            if (blank(shown)) shown = entry;
            if (auto* info = docs_classinfo(x->classnamespace, entry))
                refbarwindow_setdetails(x, info, shown, false, entry);
            else {
                char t[600];
                snprintf_tr(t, sizeof t, str_tr("<b>%s</b><br />Double-click to view the document"), shown->s_name);
                refbarwindow_setdetails_text(x, t);
            }
        } else {
            t_object* own = nullptr;
            // An argument, message or attribute is described by its part of the current document.
            // The null name gives it a plain bold heading, as there is no page to link to.
            if (dictionary_getdictionary((t_dictionary*)cat, entry, &own) == KEL_ERR_NONE && own)
                refbarwindow_setdetails(x, (t_dictionary*)own, entry, false, nullptr);
        }
    } else if (x->classnamespace != sym("box")) {
        // The operator list has no document, so the details come from the chosen operator's own
        // page.
        if (auto* info = docs_classinfo(x->classnamespace, entry))
            refbarwindow_setdetails(x, info, entry, false, entry);
    }
}

void refbarwindow_free(t_refbarwindow* x);

// Handles two messages from attached objects. "free" drops the pointer to the sender, and
// "attr_modified" is sorted by sender and attribute name; the extra test of sender keeps a null
// one from matching an unset pointer.
void* refbarwindow_notify(t_refbarwindow* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (msg == sym("free")) {
        if (sender == x->patcher) {
            if (x->view) object_detach_byptr(x, x->view);
            x->view = nullptr;
            object_detach_byptr(x, x->patcher);
            x->patcher = nullptr;
            // The boxes die with the patcher, so their pointers go together.
            x->header = x->list = x->panel = x->details = nullptr;
            // A reference window cannot live without its patcher. After this call x is gone, so
            // the function must return without touching it.
            object_free(x);
        } else if (sender == x->activeview) {
            x->activeview = nullptr;
        } else if (sender == x->view) {
            x->view = nullptr;
        } else if (sender == x->list) {
            x->list = nullptr;
        } else if (sender == x->app) {
            x->app = nullptr;
        }
        return nullptr;
    }
    if (msg != sym("attr_modified")) return nullptr;
    t_symbol* name = modified_name(data);
    if (sender == x->app && sender && name == sym("activewindow"))
        refbarwindow_activewindow(x, (t_object*)object_attr_getobj(x->app, sym("activewindow")));
    else if (sender == x->activeview && sender && name == sym("selectedboxes") && !x->dragging)
        refbarwindow_checkselection(x);
    else if (sender == x->view && sender && name == sym("rect")) {
        t_rect r{};
        if (object_attr_get(x->view, sym("rect"))) {
            long ac = 0;
            t_atom* av = nullptr;
            if (object_attr_getvalueof(x->view, sym("rect"), &ac, &av) == KEL_ERR_NONE && ac >= 4) {
                r = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
                // Stored before the layout below, which computes from x->rect and not from the
                // view.
                x->rect[0] = r.x, x->rect[1] = r.y, x->rect[2] = r.width, x->rect[3] = r.height;
            }
            if (av) sysmem_freeptr(av);
        }
        refbarwindow_resized(x);
    } else if (sender == x->list && sender && name == sym("selecteditem"))
        show_selected_entry(x);
    // Reacting to a change may have altered boxes, which must not count as an edit.
    settled(x);
    return nullptr;
}

t_kel_err showdetails_set(t_refbarwindow* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av) return KEL_ERR_NONE;
    // Any non-zero value is stored as 1; the layout then gives the list the freed space or takes
    // it back.
    x->showdetails = atom_getlong(av) ? 1 : 0;
    refbarwindow_resized(x);
    return KEL_ERR_NONE;
}

void refbarwindow_makepatcher(t_refbarwindow* x) {
    // The box-making functions read x->rect, so it needs a size before the first page is shown.
    x->rect[0] = 600, x->rect[1] = 100, x->rect[2] = 250, x->rect[3] = 600;
    x->patcher = docs_makepatcher(fmt("@defrect %.6f %.6f %.6f %.6f @title Documentation @presentation 0 @noedit 1 @toolbarid refbar",
                                      x->rect[0], x->rect[1], x->rect[2], x->rect[3])
                                      .c_str());
    if (!x->patcher) return;
    t_rect r{x->rect[0], x->rect[1], x->rect[2], x->rect[3]};
    jpatcher_set_rect((t_jpatcher*)x->patcher, &r);
    jcolor_linkcolor(x->patcher, sym("inspector_background"), sym("locked_bgcolor"));
    object_attr_setchar(x->patcher, sym("locked"), 1);
    // The layout fits the boxes to the view, with some edges deliberately beyond it, so scrolling
    // is switched off.
    object_attr_setchar(x->patcher, sym("enablehscroll"), 0);
    object_attr_setchar(x->patcher, sym("enablevscroll"), 0);
    object_attach_byptr_register(x, x->patcher, sym("nobox"));
}

// Arguments are the object's name, its page and, in fourth place, the owner view; the third is not
// read. With an owner the view is handed to the owner's holder window; without one the patcher
// opens in a window of its own.
void* refbarwindow_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_refbarwindow*)object_alloc(s_window);
    if (!x) return nullptr;
    t_symbol* name = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : nullptr;
    t_symbol* page = ac > 1 && atom_gettype(av + 1) == A_SYM ? atom_getsym(av + 1) : nullptr;
    t_object* owner = ac > 3 && atom_gettype(av + 3) == A_OBJ ? (t_object*)atom_getobj(av + 3) : nullptr;
    t_object* app = app_object();
    t_object* active = app && object_attr_get(app, sym("activewindow")) ? (t_object*)object_attr_getobj(app, sym("activewindow")) : nullptr;
    x->showdetails = 1;
    // The first page change already uses the history, so both stacks exist before it.
    x->back = new std::deque<t_history>();
    x->fwd = new std::deque<t_history>();
    s_live.push_back(x);
    refbarwindow_makepatcher(x);
    // Set before any content is made, since refbarwindow_setobject and refbarwindow_setoperators
    // read the name space from the owner.
    x->ownerview = owner;
    if (owner) x->classnamespace = classnamespace_from_patcherview(owner);
    if (!blank(name)) refbarwindow_makepatchercontents(x, name, page);
    else if (owner) refbarwindow_setoperators(x, false);
    if (owner) {
        refbarwindow_makepatcherview(x, 0);
        t_object* holder = nullptr;
        if (zgetfn(owner, sym("getholder"))) object_method(owner, sym("getholder"), &holder);
        x->holder = holder;
        if (holder && zgetfn(holder, sym("setdocwindowview"))) object_method(holder, sym("setdocwindowview"), x->view);
    } else {
        refbarwindow_makepatcherview(x, 1);
        if (x->patcher && zgetfn(x->patcher, sym("vis"))) object_method(x->patcher, sym("vis"));
        // "vis" creates another view, which replaces the one made just above.
        refbarwindow_adoptwindowview(x);
    }
    if (app) {
        x->app = app;
        object_attach_byptr_register(x, app, sym("nobox"));
    }
    // The window active now sends no change, so its selection is read here instead of waiting for
    // the next switch.
    if (active) refbarwindow_activewindow(x, active);
    refbarwindow_resized(x);
    return x;
}

void refbarwindow_free(t_refbarwindow* x) {
    // A deferred index_choose could still be waiting and would run on freed memory, so it is
    // cancelled first.
    defer_purge_target(&x->ob);
    s_live.erase(std::remove(s_live.begin(), s_live.end(), x), s_live.end());
    if (x->app) object_detach_byptr(x, x->app);
    if (x->activeview) object_detach_byptr(x, x->activeview);
    if (x->list) object_detach_byptr(x, x->list);
    // The view shows the patcher and is freed before it. When the patcher's own "free" led here,
    // both pointers are already null and these steps are skipped.
    if (x->view) {
        object_detach_byptr(x, x->view);
        t_object* v = x->view;
        x->view = nullptr;
        object_free(v);
    }
    if (t_object* p = x->patcher) {
        // Cleared and detached first, so that freeing the patcher does not notify this window and
        // free it a second time.
        x->patcher = nullptr;
        object_detach_byptr(x, p);
        object_free(p);
    }
    delete x->back;
    delete x->fwd;
    x->back = x->fwd = nullptr;
}

// The detour through void (*)(void) lets functions of any signature be cast to method without a
// compiler warning about incompatible function types.
#define WM(fn) ((method)(void (*)(void))(fn))

} // namespace

KEL_API void refbarwindow_initclass(void) {
    if (s_window) return;
    t_class* c = class_new("refbarwindow", WM(refbarwindow_new), WM(refbarwindow_free), (long)sizeof(t_refbarwindow),
                           nullptr, A_GIMME, 0);
    class_addmethod(c, WM(refbarwindow_notify), "notify", A_CANT, 0);
    class_addmethod(c, WM(refbarwindow_updatecommand), "updatecommand", A_CANT, 0);
    class_addmethod(c, WM(refbarwindow_linkaction), "linkaction", A_GIMME, 0);
    class_addmethod(c, WM(refbarwindow_linkshowdescription), "linkshowdescription", A_GIMME, 0);
    class_addmethod(c, WM(refbarwindow_linkshowoperators), "linkshowoperators", A_GIMME, 0);
    class_addmethod(c, WM(refbarwindow_showdoc), "showdoc", A_GIMME, 0);
    class_addmethod(c, WM(refbarwindow_showindex), "showindex", 0);
    class_addmethod(c, WM(refbarwindow_showentry), "showentry", A_CANT, 0);
    class_addmethod(c, WM(refbarwindow_makepatcherview), "makepatcherview", A_CANT, 0);
    class_addmethod(c, WM(refbarwindow_performsearch), "performsearch", A_CANT, 0);
    // One method is added for each row of kCommands, so a new row needs no change here.
    add_commands(c, std::make_index_sequence<sizeof kCommands / sizeof kCommands[0]>());
    class_addattr(c, attr_offset_new("view", sym("object"), ATTR_SET_OPAQUE_USER, nullptr, nullptr, offsetof(t_refbarwindow, view)));
    class_addattr(c, attr_offset_new("showdetails", sym("char"), 0, nullptr, WM(showdetails_set),
                                     offsetof(t_refbarwindow, showdetails)));
    class_addattr(c, attr_offset_new("ownerpatcherview", sym("object"), 0, nullptr, nullptr,
                                     offsetof(t_refbarwindow, ownerview)));
    class_register(sym("nobox"), c);
    s_window = c;
}

// The reference window's state for tests and the drawer: its patcher, boxes and history.
KEL_API void refbarwindow_parts(t_object* o, t_object** patcher, t_object** list, t_object** details, t_object** panel,
                                t_object** header) {
    // An object of another class, or null, sets all requested outputs to null; each output may
    // itself be null.
    auto* x = o && s_window && object_class(o) == s_window ? (t_refbarwindow*)o : nullptr;
    if (patcher) *patcher = x ? x->patcher : nullptr;
    if (list) *list = x ? x->list : nullptr;
    if (details) *details = x ? x->details : nullptr;
    if (panel) *panel = x ? x->panel : nullptr;
    if (header) *header = x ? x->header : nullptr;
}
KEL_API long refbarwindow_history(t_object* o, long forward, long index, t_symbol** name, t_symbol** page) {
    auto* x = o && s_window && object_class(o) == s_window ? (t_refbarwindow*)o : nullptr;
    if (!x) return 0;
    // Index 0 is the page a step would show next. Outside the range the outputs stay untouched,
    // but the size is still returned, so a caller can ask for the length with index -1.
    std::deque<t_history>& h = forward ? *x->fwd : *x->back;
    if (index >= 0 && index < (long)h.size()) {
        if (name) *name = h[(size_t)index].name;
        if (page) *page = h[(size_t)index].page;
    }
    return (long)h.size();
}
KEL_API t_symbol* refbarwindow_objectname(t_object* o) {
    auto* x = o && s_window && object_class(o) == s_window ? (t_refbarwindow*)o : nullptr;
    return x ? x->objectname : nullptr;
}

// The kernel's shut-down: every window lets go of the page it shows and its history,
// whose documents belong to the kernel's reference information.
KEL_API void docs_refpage_shutdown(void) {
    for (t_refbarwindow* x : s_live) {
        x->document = nullptr;
        x->objectname = empty();
        x->pagename = empty();
        x->back->clear();
        x->fwd->clear();
        // The details still show text from the page that is let go, so they are emptied as well.
        // refpage_forget runs after the loop, when no window refers to a document any more.
        if (x->details) object_method_typed(x->details, sym("set"), 0, nullptr, nullptr);
    }
    refpage_forget();
}
