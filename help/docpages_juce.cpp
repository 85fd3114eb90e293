// Documentation pages: reading, finding, and the pages written from Kel's own tables.
#include "help/kel_docpages.h"

#include "data/kel_xml.h"
#include "files/kel_path.h"
#include "help/kel_refpages.h"
#include "kernel/kel_classes.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_menubar_juce.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

std::string escaped(const std::string& s) { return docs_xmlescaped(s); }

// The title is escaped here, but the lead goes in as it stands, so a caller may put markup in it
// and must escape plain text itself.
std::string heading(const std::string& title, const std::string& lead) {
    return "<font size=\"17\"><b>" + escaped(title) + "</b></font><br/><br/>" + lead + "<br/>";
}
std::string section(const std::string& title) { return "<br/><b>" + escaped(title) + "</b><br/>"; }
std::string reflink(const std::string& name) {
    return "<link type=\"refpage\" name=\"" + escaped(name) + "\">" + escaped(name) + "</link>";
}
const char* const kDash = " \xe2\x80\x93 ";

// The page's name is the file name up to its first dot, so "shortcuts.kelvig.xml" gives
// "shortcuts". The body must already be markup, because docpage_text writes it unescaped.
t_docpagefile file_of(const std::string& file, const std::string& title, const std::string& body) {
    t_docpage p{file.substr(0, file.find('.')), title, body};
    return {file, docpage_text(p)};
}

// ---- keyboard shortcuts: the menus' commands with a key, menu by menu ----

std::string menu_title(t_jmenu* m) {
    // A null menu or one without a label gives an empty title. The caller asks for the title
    // before shortcuts_of has tested the menu, so null has to work here too.
    std::string label = m && m->label ? m->label->s_name : "";
    return label == "<apple>" ? kel::menus::application_menu_title().toStdString() : label;
}

// Appends one section for this menu and then one for each submenu, calling itself. The top menus
// start at depth 0 and anything deeper than 8 is dropped, so a menu that contains itself cannot
// recurse without end.
void shortcuts_of(t_jmenu* m, const std::string& path, std::string& body, int depth) {
    if (!m || !m->items || depth > 8) return;
    std::string rows;
    // Submenus are gathered here and visited after the loop, so the menu's own rows stay together
    // in one section ahead of the sections of its submenus.
    std::vector<std::pair<t_jmenu*, std::string>> subs;
    for (long i = 0; i < (long)linklist_getsize(m->items); ++i) {
        auto* it = (t_jmenuitem*)linklist_getindex(m->items, i);
        if (!it || it->generated) continue;
        if (it->submenu) {
            subs.emplace_back(it->submenu, path + " \xe2\x96\xb8 " + (it->text ? it->text->s_name : ""));
            continue;
        }
        t_jcommand* c = it->command;
        // An item without a command has no key to show, and one whose command has a non-empty
        // enummsg is left out as well.
        if (!c || (c->enummsg && *c->enummsg->s_name)) continue;
        juce::String key = kel::menus::shortcut_text(c->shortcut);
        if (key.isEmpty()) continue;
        // The item's own text wins. The command's label stands in when that text is missing or
        // empty, and an empty string when there is neither.
        const char* label = it->text && *it->text->s_name ? it->text->s_name : c->label ? c->label->s_name : "";
        rows += "<b>" + escaped(key.toStdString()) + "</b>" + kDash + escaped(label) + "<br/>";
    }
    // A menu without a single key gets no heading, but its submenus are still visited.
    if (!rows.empty()) body += section(path) + rows;
    for (auto& [sub, name] : subs) shortcuts_of(sub, name, body, depth + 1);
}

t_docpagefile shortcuts_page() {
    std::string body = heading("Keyboard Shortcuts",
                               "The keys of the menus' commands, as each menu shows them beside its item. Each works "
                               "in the window in front, where the item is enabled.");
    // Without a menu bar the page is still made, with its heading and no sections.
    if (t_jmenubar* bar = jmenubar_get())
        for (long i = 0; bar->menus && i < (long)linklist_getsize(bar->menus); ++i) {
            auto* m = (t_jmenu*)linklist_getindex(bar->menus, i);
            shortcuts_of(m, menu_title(m), body, 0);
        }
    return file_of("shortcuts.kelvig.xml", "Keyboard Shortcuts", body);
}

// ---- key commands: what "definecommand" defined ----

struct Digests {
    // Object name to digest, filled by docpages_generate from the reference pages before the key
    // commands page is built.
    std::map<std::string, std::string> byname;
};

t_docpagefile keycommands_page(const Digests& d) {
    std::string rows;
    // The callback below captures nothing, so it can be passed as a plain function pointer. All it
    // needs reaches it through this struct as the void* argument.
    struct Acc {
        const Digests* d;
        std::string* rows;
        std::string category;
    } acc{&d, &rows, ""};
    interface_eachdefinedcommand(
        [](t_symbol* category, t_symbol* name, long ac, t_atom* av, void* arg) {
            auto* a = (Acc*)arg;
            // A heading is written whenever the category differs from the one before, so commands
            // should arrive grouped: categories A, A, B give two headings, while A, B, A would
            // give three.
            if (a->category != category->s_name) {
                a->category = category->s_name;
                *a->rows += section(std::string("In a ") + category->s_name + " window, unlocked");
            }
            t_symbol* type = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : nullptr;
            std::string what;
            // An "insertobj" message with a class name is described as a new box, linked to its
            // reference page. The digest follows after a colon when the class has one, and a
            // digest of "-" counts as none. Other messages are shown as text.
            if (type == sym("insertobj") && ac > 1 && atom_gettype(av + 1) == A_SYM) {
                std::string cls = atom_getsym(av + 1)->s_name;
                auto digest = a->d->byname.find(cls);
                what = "puts a new " + reflink(cls) + " box at the mouse" +
                       (digest != a->d->byname.end() && digest->second != "-" ? ": " + escaped(digest->second) : "");
            } else {
                // A null pointer with size 0 leaves it to atom_gettext to provide the buffer,
                // which belongs to this code afterwards. It is freed on its own test, so a buffer
                // handed over along with an error code is released too.
                long size = 0;
                char* text = nullptr;
                if (atom_gettext(ac, av, &size, &text, 0) == KEL_ERR_NONE && text) what = "sends " + escaped(text);
                if (text) sysmem_freeptr(text);
            }
            *a->rows += "<b>" + escaped(name->s_name) + "</b>" + kDash + what + "<br/>";
        },
        &acc);
    std::string body = heading("Key Commands",
                               "The single keys that act on a patcher while it is unlocked and no box is being typed "
                               "into, as Kel's start-up files define them (\"definecommand\" in a file of an init "
                               "folder).");
    body += rows.empty() ? "<br/>No key commands are defined.<br/>" : rows;
    return file_of("keycommands.kelvig.xml", "Key Commands", body);
}

// ---- the reference indexes ----

struct Entry {
    // The strings are copies, so an entry outlives the dictionary it was read from. The module is
    // empty for objects of "kel" itself.
    std::string name, digest, module;
};

// Signal objects answer "dsp64" (or "dsp"); the matrix layer's carry its "plk" prefix.
enum Family { KEL, RUX, PLK };
// The order of the tests matters: a name or module with the plk prefix settles the family first,
// so a matrix object that also answers "dsp64" is still listed under PLK. An object whose class is
// not found in "box" falls through to KEL.
Family family_of(const Entry& e) {
    if (e.name.rfind("plk.", 0) == 0 || e.module.rfind("plk", 0) == 0) return PLK;
    if (t_class* c = class_findbyname(sym("box"), sym(e.name.c_str())))
        if (class_getmethod_object(c, sym("dsp64")) || class_getmethod_object(c, sym("dsp"))) return RUX;
    return KEL;
}

// Reads each reference page in the folder into an entry. A null or unreadable folder reports
// through the error code instead of throwing, the loop then has nothing to visit, and the result
// is empty.
std::vector<Entry> reference_entries(const char* refpages) {
    std::vector<Entry> out;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(refpages ? refpages : "", ec)) {
        std::string file = f.path().filename().string();
        // The suffix is 11 characters long, so a file called just ".kelref.xml" is passed over
        // along with files of other kinds.
        if (file.size() <= 11 || file.compare(file.size() - 11, 11, ".kelref.xml") != 0) continue;
        std::ifstream in(f.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        t_dictionary* d = refpage_parse(text.data(), (long)text.size(), f.path().c_str());
        // A page that cannot be parsed is skipped and the rest are still read. A page without a
        // name is skipped below, since the name is both the sort key and the link target.
        if (!d) continue;
        t_symbol *name = nullptr, *digest = nullptr, *module = nullptr;
        dictionary_getsym(d, sym("name"), &name);
        dictionary_getsym(d, sym("digest"), &digest);
        dictionary_getsym(d, sym("module"), &module);
        if (name) out.push_back({name->s_name, digest ? digest->s_name : "", module && module != sym("kel") ? module->s_name : ""});
        object_free(d);
    }
    // Directory order is unspecified, so the entries are sorted to give the same index each time.
    // The comparison is by character code, which puts capitals before small letters.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

t_docpagefile index_page(const std::vector<Entry>& all, Family family, const char* file, const char* title,
                         const char* lead) {
    std::string rows;
    for (const Entry& e : all) {
        if (family_of(e) != family) continue;
        // The module is added in brackets only where it tells something new. Name "foo", digest
        // "does x" and module "bar" give the link, a dash, "does x" and "(bar)", while a module
        // equal to the name is left out.
        rows += reflink(e.name) + (e.digest.empty() ? "" : kDash + escaped(e.digest)) +
                (e.module.empty() || e.module == e.name ? "" : " (" + escaped(e.module) + ")") + "<br/>";
    }
    std::string body = heading(title, lead) + "<br/>" + (rows.empty() ? "None ship with this version of Kel.<br/>" : rows);
    return file_of(file, title, body);
}

} // namespace

// Reads a page from its text and returns false when it is not one. The output is assigned only
// after the checks have passed, so on failure the caller's page keeps its old contents.
bool docpage_parse(const std::string& text, t_docpage& out) {
    t_xmltree_document* doc = xmltree_document_new();
    if (!doc) return false;
    bool ok = false;
    const t_xmltree_node* root = nullptr;
    // The parser proves that the text is XML with a "kelpage" root and supplies the attributes.
    // The body is cut from the raw text afterwards.
    if (xmltree_document_readbuffer(doc, text.data(), (long)text.size()) == KEL_ERR_NONE &&
        (root = xmltree_document_getdocumentelement(doc)) && xmltree_node_getnodename(root) == sym("kelpage")) {
        const char* name = xmltree_element_getattribute(root, sym("name"));
        const char* title = xmltree_element_getattribute(root, sym("title"));
        // The body is markup as it stands in the file, handed to the markup box unchanged.
        size_t from = text.find("<body>"), to = text.rfind("</body>");
        // A title is required, a name is not. The 6 is the length of "<body>": for "<body></body>"
        // starting at 0, from is 0 and to is 6, which passes and gives an empty body.
        if (title && from != std::string::npos && to != std::string::npos && to >= from + 6) {
            out.name = name ? name : "";
            out.title = title;
            out.body = text.substr(from + 6, to - from - 6);
            ok = true;
        }
    }
    xmltree_document_free(doc);
    return ok;
}

// Writes the layout that docpage_parse reads. That function searches for the exact tag "<body>",
// so the tag must stay without attributes or spaces here.
std::string docpage_text(const t_docpage& page) {
    std::ostringstream s;
    s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s << "<kelpage name=\"" << escaped(page.name) << "\" title=\"" << escaped(page.title) << "\">\n";
    s << "<body>" << page.body << "</body>\n";
    s << "</kelpage>\n";
    return s.str();
}

bool docpage_find(const char* filename, t_docpage& out) {
    if (!filename || !*filename) return false;
    char file[MAX_PATH_CHARS], full[MAX_PATH_CHARS] = "";
    // snprintf returns the length it wanted to write, so a name too long for the buffer is refused
    // instead of being looked up in cut form.
    if (std::snprintf(file, sizeof file, "%s", filename) >= (int)sizeof file) return false;
    short path = 0;
    t_fourcc type = 0;
    // An absolute path is used as it is. Any other name is looked up through the search path and
    // then turned into a full system path.
    if (filename[0] == '/') std::snprintf(full, sizeof full, "%s", filename);
    else if (locatefile_extended(file, &path, &type, nullptr, 0) != 0 || path_toabsolutesystempath(path, file, full) != 0)
        return false;
    std::ifstream in(full, std::ios::binary);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return docpage_parse(text, out);
}

// Turns a link's location into the page's file name, or an empty string when it is not a
// documentation page. "x#documentation/shortcuts.kelvig.xml" gives "shortcuts.kelvig.xml". A
// location without that marker counts only if it is an absolute path.
std::string docpage_filename(const char* location) {
    std::string l = location ? location : "";
    auto ends = [&](const char* suffix) {
        size_t n = std::strlen(suffix);
        // The strict comparison refuses a location that is nothing but the suffix. It also means
        // that the first character read further down exists.
        return l.size() > n && l.compare(l.size() - n, n, suffix) == 0;
    };
    if (!ends(".kelvig.xml") && !ends(".keltut.xml")) return "";
    const std::string doc = "#documentation/";
    if (size_t at = l.find(doc); at != std::string::npos) return l.substr(at + doc.size());
    return l[0] == '/' ? l : "";
}

std::vector<t_docpagefile> docpages_generate(const char* refpages) {
    Digests d;
    // The reference folder is read once, and both the digests and the three indexes are made from
    // that list.
    std::vector<Entry> all = reference_entries(refpages);
    for (const Entry& e : all) d.byname[e.name] = e.digest;
    return {
        shortcuts_page(),
        keycommands_page(d),
        index_page(all, KEL, "kelindex.keltut.xml", "Kel Reference",
                   "The objects of Kel, each with what it does. A name opens its reference page."),
        index_page(all, RUX, "ruxindex.keltut.xml", "Rux Reference",
                   "The signal objects of Kel's audio engine, whose names end in a tilde. A name opens its "
                   "reference page."),
        index_page(all, PLK, "plkindex.keltut.xml", "Plk Reference",
                   "The objects of Kel's matrix layer. A name opens its reference page."),
    };
}

// Writes the generated pages into the folder and returns how many, or -1 when the folder is null
// or empty or a file fails. It stops at the first failure, and files written before that stay in
// place.
long docpages_writeall(const char* folder, const char* refpages) {
    if (!folder || !*folder) return -1;
    long written = 0;
    for (const t_docpagefile& f : docpages_generate(refpages)) {
        std::string path = std::string(folder) + "/" + f.file;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << f.text;
        // A failed open also ends up here, because writing to a stream that did not open leaves it
        // in a failed state.
        if (!out) {
            error("docpages: could not write %s", path.c_str());
            return -1;
        }
        ++written;
    }
    return written;
}
