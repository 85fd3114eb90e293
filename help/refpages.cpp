// Reference pages written from the class registry and read back as reference information.
#include "help/kel_refpages.h"

#include "data/kel_xml.h"
#include "files/kel_path.h"
#include "help/kel_docs.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_classes.h"
#include "kernel/kel_hooks.h"
#include "kernel/kel_loader.h"
#include "patcher/jpatcher.h"
#include "files/kel_safewrite.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

std::string escaped(const std::string& s) { return docs_xmlescaped(s); }

// Types outside these cases give nullptr, which refpage_text skips, so an argument of another kind
// adds no text to the page.
const char* kind_name(short k) {
    switch (k) {
    case A_LONG: return "int";
    case A_FLOAT: return "float";
    case A_SYM: return "symbol";
    case A_DEFLONG: return "int (optional)";
    case A_DEFFLOAT: return "float (optional)";
    case A_DEFSYM: return "symbol (optional)";
    case A_GIMME: return "list";
    default: return nullptr;
    }
}

// An attribute's attribute as text ("" when it has none).
std::string attrattr_text(t_class* c, t_symbol* attr, const char* which) {
    long ac = 0;
    t_atom* av = nullptr;
    std::string out;
    // The count and the pointer are tested as well as the error code, since the code below reads
    // av.
    if (class_attr_attr_getvalueof(c, attr, sym(which), &ac, &av) == KEL_ERR_NONE && ac > 0 && av) {
        long size = 0;
        char* text = nullptr;
        if (atom_gettext(ac, av, &size, &text, 0) == KEL_ERR_NONE && text) out = text;
        // The text is freed even when the call reported an error but left a buffer; out already
        // holds its own copy.
        if (text) sysmem_freeptr(text);
    }
    if (av) sysmem_freeptr(av);
    // One outer pair of quotes goes, so "Unlocked Click" in quotes becomes Unlocked Click. The
    // size test keeps a lone quote, which is both front and back, from counting as a pair.
    if (out.size() >= 2 && out.front() == '"' && out.back() == '"') out = out.substr(1, out.size() - 2);
    return out;
}

// An alias ("b", "lyst.sort") makes an object of the class it names; the two share their
// method entries, so the object's ports are the alias's too.
bool same_class(t_object* o, t_class* alias) {
    t_class* made = class_findbyname(sym("box"), object_classname(o));
    if (!made) return false;
    long na = 0, nm = 0;
    t_messlist_entry **a = nullptr, **m = nullptr;
    // The entry pointers are compared in order, not the selectors. The test na > 0 keeps two
    // classes without methods from passing as the same, and na == nm comes before std::equal,
    // which reads as many entries from m as a holds.
    bool same = class_getmethods(alias, &na, &a) == KEL_ERR_NONE && class_getmethods(made, &nm, &m) == KEL_ERR_NONE &&
                na > 0 && na == nm && std::equal(a, a + na, m);
    if (a) sysmem_freeptr(a);
    if (m) sysmem_freeptr(m);
    return same;
}

// The port texts by index, inlets and outlets apart. known tells a class with no ports (true, both
// lists empty) from one whose box could not be made (false).
struct Ports {
    std::vector<std::string> in, out;
    bool known = false;
};

// The ports a box of the class shows, with their assistance, from one box made in a
// patcher of its own (an object box's text the class and arguments); unknown when the box
// cannot be made.
Ports ports_of(t_class* c, const char* arguments) {
    Ports p;
    t_object* patcher = docs_makepatcher("");
    if (!patcher) return p;
    const char* name = class_nameget(c)->s_name;
    // A class that is its own box is made by its name; another goes in as the text of a newobj
    // box. Name metro with arguments 500 gives the text "metro 500", and with empty arguments just
    // "metro", without a trailing space.
    t_object* box = (class_getflags(c) & CLASS_FLAG_UIOBJECT)
                        ? newobject_sprintf((t_jpatcher*)patcher, "@kelclass %s", name)
                        : newobject_sprintf((t_jpatcher*)patcher, "@kelclass newobj @text \"%s%s%s\"", name,
                                            *arguments ? " " : "", arguments);
    t_object* o = box ? jbox_get_object((t_jbox*)box) : nullptr;
    // What was made is checked before its ports count: its class must bear the asked name or, for
    // an alias, share the method entries. Otherwise known stays false.
    if (o && (object_classname(o) == class_nameget(c) || same_class(o, c))) {
        p.known = true;
        char text[512], hot[512];
        // Kind 1 is the inlets and 2 the outlets, both for the count and for assist_getstring.
        for (int kind = 1; kind <= 2; ++kind) {
            long n = kind == 1 ? jbox_numinlets((t_jbox*)box) : jbox_numoutlets((t_jbox*)box);
            for (long i = 0; i < n; ++i) {
                // Both buffers are cleared for each port, so a port whose assistance writes
                // nothing gets an empty text and not that of the port before.
                text[0] = hot[0] = 0;
                assist_getstring((t_jbox*)box, kind, i, text, hot);
                // The assistance names the class first (an alias's: the class it names), which the page says already.
                std::string t = text;
                std::string lead = std::string(object_classname(o)->s_name) + ":";
                if (t.compare(0, lead.size(), lead) == 0) t.erase(0, lead.size());
                // Leading spaces go too: "metro: Starts it" ends as "Starts it". A text of nothing
                // but spaces has no first other character (npos) and is erased whole.
                t.erase(0, t.find_first_not_of(' ') == std::string::npos ? t.size() : t.find_first_not_of(' '));
                (kind == 1 ? p.in : p.out).push_back(t);
            }
        }
    }
    // The patcher goes after the texts were copied into p; box and o must not be used past this
    // point.
    object_free(patcher);
    return p;
}

// A numbered inlet's own selector ("in1", "ft2", "sm3", whatever it takes): the inlet
// renames what arrives there, so a person sends the plain message, never this one.
bool is_inlet_selector(const t_messlist_entry* e) {
    const char* name = e->m_sym->s_name;
    if (std::strncmp(name, "in", 2) != 0 && std::strncmp(name, "ft", 2) != 0 && std::strncmp(name, "sm", 2) != 0)
        return false;
    const char* digits = name + 2;
    // The rest must be a number that does not start with 0: in1 and in10 match, while int, in, in0
    // and ft1x do not. For ft1x the run of digits is 1 long but the rest is 2.
    return *digits >= '1' && *digits <= '9' && std::strspn(digits, "0123456789") == std::strlen(digits);
}

// Indices start at 0 and become the keys refpage_parse files the ports under. An empty list still
// writes its element, which says that the class has no ports of that kind.
void add_ports(std::ostringstream& s, const char* tag, const std::vector<std::string>& ports) {
    s << "  <" << tag << ">\n";
    for (size_t i = 0; i < ports.size(); ++i) s << "    <port index=\"" << i << "\">" << escaped(ports[i]) << "</port>\n";
    s << "  </" << tag << ">\n";
}

} // namespace

// One pass over the bytes, so the ampersands it puts in are not escaped again, and bytes of
// multi-byte UTF-8 characters pass unchanged. Apostrophes are left alone, so an attribute value
// built with it must stand in double quotes. Calling it on text already escaped would escape that
// twice.
std::string docs_xmlescaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Builds the whole page as a string in the shape refpage_parse reads back, so element and
// attribute names must change in both. An empty or null digest or module is left out; a page
// without a module is later read as Kel's own. The class must not be null.
std::string refpage_text(t_class* c, const char* digest, const char* module, const char* arguments) {
    // ports_of and the test below read the first character, so null becomes an empty string here.
    if (!arguments) arguments = "";
    std::ostringstream s;
    s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s << "<kelclassref name=\"" << escaped(class_nameget(c)->s_name) << "\"";
    if (module && *module) s << " module=\"" << escaped(module) << "\"";
    s << ">\n";
    if (digest && *digest) s << "  <digest>" << escaped(digest) << "</digest>\n";
    Ports p = ports_of(c, arguments);
    if (p.known) {
        // The arguments are recorded because the port lists hold for that box; refpage_parse turns
        // them into a sentence of the description.
        if (*arguments) s << "  <ports arguments=\"" << escaped(arguments) << "\"/>\n";
        add_ports(s, "inlets", p.in);
        add_ports(s, "outlets", p.out);
    } else {
        s << "  <ports unknown=\"1\"/>\n";   // an empty list would say it has none
    }
    // The messages a person can send: code-only methods and those marked undocumented or
    // obsolete stay off the page.
    s << "  <messages>\n";
    long n = 0;
    t_messlist_entry** entries = nullptr;
    std::vector<std::pair<std::string, std::string>> messages;
    if (class_getmethods(c, &n, &entries) == KEL_ERR_NONE)
        for (long i = 0; i < n; ++i) {
            t_messlist_entry* e = entries[i];
            // The null test stands first, as is_inlet_selector reads the symbol's name. Only the
            // first type slot is looked at for the code-only kinds.
            if (!e->m_sym || e->m_type[0] == A_CANT || e->m_type[0] == A_GIMMEBACK || is_inlet_selector(e)) continue;
            if (object_refpage_method_is_undocumented(nullptr, class_getmethod_object(c, e->m_sym), 0)) continue;
            std::string args;
            // The type list ends at a zero or after 8 slots, whichever comes first. A_LONG then
            // A_DEFSYM gives "int symbol (optional)".
            for (int k = 0; k < 8 && e->m_type[k]; ++k)
                if (const char* kn = kind_name(e->m_type[k])) args += (args.empty() ? "" : " ") + std::string(kn);
            messages.emplace_back(e->m_sym->s_name, args);
        }
    if (entries) sysmem_freeptr(entries);
    // Sorted by selector, then by arguments, so the page does not depend on the order in which
    // methods were registered.
    std::sort(messages.begin(), messages.end());
    for (auto& [name, args] : messages) {
        s << "    <message name=\"" << escaped(name) << "\"";
        if (!args.empty()) s << " arguments=\"" << escaped(args) << "\"";
        s << "/>\n";
    }
    s << "  </messages>\n";
    s << "  <attributes>\n";
    long na = 0;
    t_symbol** names = nullptr;
    std::vector<std::string> attrs;
    // The names are copied into strings, so the array can be freed before they are sorted and
    // looked up again one by one.
    if (class_attr_getnames(c, &na, &names) == KEL_ERR_NONE)
        for (long i = 0; i < na; ++i) attrs.push_back(names[i]->s_name);
    if (names) sysmem_freeptr(names);
    std::sort(attrs.begin(), attrs.end());
    for (const std::string& a : attrs) {
        t_symbol* as = sym(a.c_str());
        t_attr* at = class_attr_get(c, as);
        // Attributes marked invisible stay off the page; attrattr_text gives an empty string for a
        // missing mark, so an unmarked one is listed.
        if (!at || attrattr_text(c, as, "invisible") == "1") continue;
        s << "    <attribute name=\"" << escaped(a) << "\"";
        if (at->type) s << " type=\"" << escaped(at->type->s_name) << "\"";
        if (std::string l = attrattr_text(c, as, "label"); !l.empty()) s << " label=\"" << escaped(l) << "\"";
        if (std::string d = attrattr_text(c, as, "default"); !d.empty()) s << " default=\"" << escaped(d) << "\"";
        // Written just for attributes the user cannot set; refpage_parse takes its absence as
        // settable.
        if (!attr_usercanset(at)) s << " readonly=\"1\"";
        s << "/>\n";
    }
    s << "  </attributes>\n";
    s << "</kelclassref>\n";
    return s.str();
}

// Reads lines of a class name, one or more tabs and the rest. A null or unreadable file gives an
// empty map. Blank lines, lines starting with #, lines without a tab and lines with no name before
// it are skipped, and when a name comes twice the later line wins.
std::map<std::string, std::string> refpage_readdigests(const char* file) {
    std::map<std::string, std::string> out;
    std::ifstream in(file ? file : "");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) continue;
        // Tabs may be doubled to line up columns. Tabs further on stay in the value, because
        // refpages_writeall splits digest from arguments there. A line with nothing after its tabs
        // makes no entry.
        size_t from = line.find_first_not_of('\t', tab);
        if (from != std::string::npos) out[line.substr(0, tab)] = line.substr(from);
    }
    return out;
}

// Returns the number of pages written, or -1 for no folder, a bundle that fails to load, a class
// without its line in the table or a failed write. The first three stop it before any page is
// written; a failed write leaves the earlier pages in the folder.
long refpages_writeall(const char* folder, const char* digests, const char* bundles) {
    if (!folder || !*folder) return -1;
    auto table = refpage_readdigests(digests);
    // Asks the registry afresh at each call, since loading a bundle may add classes.
    auto classes = [] {
        std::set<std::string> all;
        long n = 0;
        t_symbol** names = nullptr;
        if (class_namespace_getclassnames(sym("box"), &n, &names) == KEL_ERR_NONE)
            for (long i = 0; i < n; ++i) all.insert(names[i]->s_name);
        if (names) sysmem_freeptr(names);
        return all;
    };
    std::map<std::string, std::string> module;
    // What is registered before any bundle is loaded gets an empty module. This must run before
    // the loop below, or those classes would be credited to the first bundle.
    for (const std::string& c : classes()) module[c] = "";
    std::ifstream list(bundles ? bundles : "");
    std::string folderline;
    while (std::getline(list, folderline)) {
        if (folderline.empty()) continue;
        if (external_loadbundleat(folderline.c_str()) != 0) {
            error("refpages: could not load %s", folderline.c_str());
            return -1;
        }
        // The last part of the path less its last four characters: x/tools.ext gives tools.
        // Without a slash find_last_of gives npos, and npos + 1 is 0, so the whole line is taken.
        std::string b = folderline.substr(folderline.find_last_of('/') + 1);
        if (b.size() > 4) b.resize(b.size() - 4);
        // emplace leaves names already in the map alone, so a class belongs to the first bundle
        // after whose loading it shows up.
        for (const std::string& c : classes()) module.emplace(c, b);
    }
    // Null means the name gets no page. A name holding a slash would also point its file into
    // another folder.
    auto shipped = [&](const std::string& name) -> t_class* {
        if (name.empty() || name[0] == '_' || name.find('/') != std::string::npos) return nullptr;
        return class_findbyname(sym("box"), sym(name.c_str()));
    };
    // With a table, every class Kel ships needs its line, so that no page goes out bare.
    if (digests && *digests) {
        // The whole table is checked before giving up, so one run reports all the missing lines.
        long missing = 0;
        for (auto& [name, from] : module)
            if (shipped(name) && !table.count(name)) {
                error("refpages: %s has no digest in %s", name.c_str(), digests);
                ++missing;
            }
        if (missing) return -1;
    }
    long written = 0;
    for (auto& [name, from] : module) {
        t_class* c = shipped(name);
        if (!c) continue;
        auto d = table.find(name);
        if (d != table.end() && d->second == "-") continue;   // not a class a person puts in a box
        // "digest<TAB>arguments": the arguments a box of a class that needs them is made with.
        std::string digest = d == table.end() ? "" : d->second, arguments;
        // With "Sends bangs", a tab and 500, the tab is at 11 and the arguments start at 12. They
        // are copied out before resize cuts the string to its first 11 characters.
        if (size_t tab = digest.find('\t'); tab != std::string::npos) {
            size_t at = digest.find_first_not_of('\t', tab);
            arguments = at == std::string::npos ? "" : digest.substr(at);
            digest.resize(tab);
        }
        std::string text = refpage_text(c, digest.c_str(), from.c_str(), arguments.c_str());
        std::string file = std::string(folder) + "/" + name + ".kelref.xml";
        // A result other than 0 is an error number, which strerror puts into words.
        if (int e = kelfiles::write_file_safely(file, text.data(), text.size())) {
            error("refpages: could not write %s: %s", file.c_str(), std::strerror(e));
            return -1;
        }
        ++written;
    }
    return written;
}

// ---- reading ----

namespace {

// All text goes through one buffer of 8192 bytes and ends at the first zero byte. The zero put in
// first makes an element without text come back as an empty string.
std::string text_of(const t_xmltree_node* n) {
    std::vector<char> buf(8192);
    t_xml_textbuf b{buf.data(), (long)buf.size(), 0};
    buf[0] = 0;
    xml_textslurp(n, &b);
    return buf.data();
}
// The first direct child element of that name, or null. Deeper elements are not searched, and
// names are compared as symbols, by pointer.
const t_xmltree_node* child(const t_xmltree_node* n, const char* name) {
    for (long i = 0; i < xmltree_node_getchildcount(n); ++i) {
        t_xmltree_node* c = xmltree_node_getchild(n, i);
        if (xmltree_node_gettype(c) == XMLTREE_ELEMENT && xmltree_node_getnodename(c) == sym(name)) return c;
    }
    return nullptr;
}
// A missing attribute reads as an empty string, so callers can test the first character without a
// null check but cannot tell missing from empty.
const char* attr(const t_xmltree_node* n, const char* name) {
    const char* v = xmltree_element_getattribute(n, sym(name));
    return v ? v : "";
}
// One entry a child element of the section, keyed by key (an attribute, or the index).
t_dictionary* section(const t_xmltree_node* n, const char* elem, const char* key,
                      void (*fill)(t_dictionary*, const t_xmltree_node*)) {
    // The dictionary is made before n is looked at, so a page without the section gives an empty
    // one and not null.
    t_dictionary* d = dictionary_new();
    for (long i = 0; n && i < xmltree_node_getchildcount(n); ++i) {
        t_xmltree_node* c = xmltree_node_getchild(n, i);
        if (xmltree_node_gettype(c) != XMLTREE_ELEMENT || xmltree_node_getnodename(c) != sym(elem)) continue;
        t_dictionary* e = dictionary_new();
        fill(e, c);
        dictionary_appenddictionary(d, sym(attr(c, key)), (t_object*)e);
    }
    return d;
}

} // namespace

// Gives a new dictionary that the caller owns, or null when the text cannot be read or its root is
// another element. filename serves the error text and the reffile entry; nothing is read from it.
t_dictionary* refpage_parse(const char* text, long length, const char* filename) {
    t_xmltree_document* doc = xmltree_document_new();
    if (!doc) return nullptr;
    t_dictionary* d = nullptr;
    const t_xmltree_node* root = nullptr;
    if (xmltree_document_readbuffer(doc, text, length) == KEL_ERR_NONE &&
        (root = xmltree_document_getdocumentelement(doc)) && xmltree_node_getnodename(root) == sym("kelclassref")) {
        d = dictionary_new();
        std::string digest = child(root, "digest") ? text_of(child(root, "digest")) : "";
        // The description tells what the port lists rest on, where that is not a bare box.
        std::string description = digest;
        if (const t_xmltree_node* ports = child(root, "ports")) {
            std::string made = attr(ports, "arguments");
            std::string note = !made.empty() ? "Its ports are those of a box \"" + std::string(attr(root, "name")) + " " + made +
                                                   "\"; other arguments can give it other ports."
                               : !std::strcmp(attr(ports, "unknown"), "1") ? "Its ports are not listed: no box of it could be made on its own."
                                                                           : "";
            // The note is joined as a new sentence: after "Counts time" comes ". ", after "Counts
            // time." a single space, and after an empty digest nothing.
            if (!note.empty())
                description += (description.empty() ? "" : std::strchr(".!?", description.back()) ? " " : ". ") + note;
            dictionary_appendsym(d, sym("portarguments"), sym(made.c_str()));
        }
        dictionary_appendsym(d, sym("name"), sym(attr(root, "name")));
        dictionary_appendsym(d, sym("digest"), sym(digest.c_str()));
        dictionary_appendsym(d, sym("description"), sym(description.c_str()));
        dictionary_appendsym(d, sym("description_xml"), sym(("<description>" + escaped(description) + "</description>").c_str()));
        dictionary_appendsym(d, sym("module"), sym(*attr(root, "module") ? attr(root, "module") : "kel"));
        std::string file = filename ? filename : "";
        dictionary_appendsym(d, sym("reffile"), sym(file.substr(file.find_last_of('/') + 1).c_str()));
        auto port = [](t_dictionary* e, const t_xmltree_node* c) {
            dictionary_appendsym(e, sym("digest"), sym(text_of(c).c_str()));
        };
        // A list missing from the page leaves its key out of the dictionary, while an empty list
        // gives an empty dictionary. So a reader can tell unknown ports from none.
        for (const char* p : {"inlets", "outlets"})
            if (const t_xmltree_node* n = child(root, p)) dictionary_appenddictionary(d, sym(p), (t_object*)section(n, "port", "index", port));
        dictionary_appenddictionary(d, sym("methods"), (t_object*)section(child(root, "messages"), "message", "name",
            [](t_dictionary* e, const t_xmltree_node* c) {
                const char* args = attr(c, "arguments");
                dictionary_appendsym(e, sym("digest"), sym(*args ? (std::string("Arguments: ") + args).c_str() : ""));
                dictionary_appendsym(e, sym("arguments"), sym(args));
            }));
        dictionary_appenddictionary(d, sym("attributes"), (t_object*)section(child(root, "attributes"), "attribute", "name",
            [](t_dictionary* e, const t_xmltree_node* c) {
                std::string label = attr(c, "label"), type = attr(c, "type"), def = attr(c, "default");
                std::string digest = label;
                // Label Speed, type float64 and default 1 give "Speed (float64), default 1";
                // without the label it is "float64, default 1", as the brackets go with the label.
                if (!type.empty()) digest += (digest.empty() ? "" : " (") + type + (label.empty() ? "" : ")");
                if (!def.empty()) digest += ", default " + def;
                dictionary_appendsym(e, sym("digest"), sym(digest.c_str()));
                dictionary_appendsym(e, sym("label"), sym(label.c_str()));
                dictionary_appendsym(e, sym("type"), sym(type.c_str()));
                dictionary_appendsym(e, sym("default"), sym(def.c_str()));
                dictionary_appendlong(e, sym("set"), std::strcmp(attr(c, "readonly"), "1") ? 1 : 0);
            }));
    } else {
        error("%s is not a reference page", filename && *filename ? filename : "text");
    }
    // Freed on success and failure alike; root and the nodes under it are not used after this.
    object_free(doc);
    return d;
}

namespace {
// The pages read so far, by class name. The map owns its dictionaries until refpage_forget frees
// them.
std::map<t_symbol*, t_dictionary*>& kept() {
    static std::map<t_symbol*, t_dictionary*> m;
    return m;
}
t_dictionary* s_index = nullptr;
} // namespace

// The page's dictionary from the cache, or read from its file on first use. It stays the cache's
// own: callers must not free it nor hold it past refpage_forget. A failure is not remembered, so
// the next call looks for the file again.
t_object* refpage_classinfo(t_symbol* name_space, t_symbol* classname) {
    if (!classname || !classname->s_name[0]) return nullptr;
    if (auto it = kept().find(classname); it != kept().end()) return (t_object*)it->second;
    char file[MAX_PATH_CHARS];
    // snprintf returns the length it wanted, so a result that reaches the buffer size means a cut
    // name, which could find another file.
    if (std::snprintf(file, sizeof file, "%s.kelref.xml", classname->s_name) >= (int)sizeof file) return nullptr;
    short path = 0;
    t_fourcc type = 0;
    char full[MAX_PATH_CHARS] = "";
    if (locatefile_extended(file, &path, &type, nullptr, 0) != 0 || path_toabsolutesystempath(path, file, full) != 0)
        return nullptr;
    std::ifstream in(full, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    t_dictionary* d = refpage_parse(text.data(), (long)text.size(), full);
    if (d) kept()[classname] = d;
    return (t_object*)d;
}

// Built on the first call and handed out again until refpage_forget, so pages or classes added in
// between do not show. It belongs to this code, not to the caller.
t_dictionary* refpage_index(void) {
    if (s_index) return s_index;
    long n = 0;
    t_symbol** names = nullptr;
    // A set, because a class may be both registered and named by a page file.
    std::set<std::string> classes;
    if (class_namespace_getclassnames(sym("box"), &n, &names) == KEL_ERR_NONE)
        for (long i = 0; i < n; ++i) classes.insert(names[i]->s_name);
    if (names) sysmem_freeptr(names);
    // A bundle's classes are registered only once it is used: the pages written beside Kel's
    // own (those of "print" among them) name them.
    {
        char file[MAX_PATH_CHARS] = "print.kelref.xml", full[MAX_PATH_CHARS] = "";
        short path = 0;
        t_fourcc type = 0;
        // With an empty file name the path is that of the folder itself, where the page of print
        // was found.
        if (locatefile_extended(file, &path, &type, nullptr, 0) == 0 && path_toabsolutesystempath(path, "", full) == 0) {
            // With an error code given, a folder that cannot be opened yields an empty walk
            // instead of an exception.
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(full, ec)) {
                std::string f = e.path().filename().string();
                // The ending is 11 characters long, so print.kelref.xml (16) gives the first 5,
                // print. A file named by the ending alone has no class name and is passed over.
                if (f.size() > 11 && f.compare(f.size() - 11, 11, ".kelref.xml") == 0) classes.insert(f.substr(0, f.size() - 11));
            }
        }
    }
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> modules;
    for (const std::string& c : classes) {
        auto* d = (t_dictionary*)refpage_classinfo(sym("box"), sym(c.c_str()));
        if (!d) continue;
        t_symbol* module = nullptr;
        t_symbol* digest = nullptr;
        dictionary_getsym(d, sym("module"), &module);
        dictionary_getsym(d, sym("digest"), &digest);
        // The leading space sorts before letters, so the map puts Kel's own classes ahead of the
        // modules; the space is taken off when the index is filled.
        std::string m = !module || module == sym("kel") ? " Kel" : module->s_name;
        modules[m].emplace_back(c, digest ? digest->s_name : "");
    }
    s_index = dictionary_new();
    for (auto& [m, entries] : modules) {
        t_dictionary* cat = dictionary_new();
        for (auto& [name, digest] : entries) {
            t_dictionary* e = dictionary_new();
            dictionary_appendsym(e, sym("digest"), sym(digest.c_str()));
            dictionary_appenddictionary(cat, sym(name.c_str()), (t_object*)e);
        }
        dictionary_appenddictionary(s_index, sym(m == " Kel" ? "Kel" : m.c_str()), (t_object*)cat);
    }
    return s_index;
}

// Frees the index and the pages kept, so pointers handed out by refpage_index and
// refpage_classinfo end here. The index holds entries of its own and not the kept dictionaries, so
// neither depends on the other while being freed. The next call of either reads the files anew.
void refpage_forget(void) {
    if (s_index) object_free(s_index);
    s_index = nullptr;
    for (auto& [name, d] : kept()) object_free(d);
    kept().clear();
}
