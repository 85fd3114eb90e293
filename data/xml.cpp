// XML document trees over expat. Nodes live in their document's pool, so freeing
// and walking never recurse (deeply nested input cannot exhaust the stack).
#include "data/kel_xml.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/kel_charset.h"
#include "data/kel_data_hooks.h"
#include "kernel/kel_filewrite.h"

namespace {
// Reads XML text into a tree of nodes, lets callers edit that tree, and turns it back into text. A
// document owns its nodes through its pool, while parent, child and attribute links are plain
// pointers into that pool. Parsing feeds expat's events to handlers that hang new nodes under the
// innermost open element, and writing goes through serialize and, where the header names another
// encoding, a charset conversion. Nodes made by hand start detached and are placed by the append,
// insert, replace and attribute functions, which refuse nodes of another document. Taking a node
// out of the tree does not release its memory: that happens when the document is read into again
// or freed. xmltree_init must run before documents are made, and xmltree_document_new sees to
// that.
constexpr uint64_t kNodeMark = 0x786d6c6e6f646521ULL;   // never equal to the live-object mark
// Bounds the indentation at 32 tabs: serialize gives a frame the pretty layout only while fewer
// than 32 frames are open, so the children of the 32nd frame are the deepest ones indented.
constexpr size_t kMaxIndent = 32;
}

// Holds one node of whatever type. The links own nothing, so destroying a node touches no other
// node and the pool can be emptied in its own order.
struct _xmltree_node {
    void* reserved;        // keeps the mark where an object header has its live mark
    // Holds kNodeMark while the node is usable and kGoneMark once it has been freed; node_ok
    // compares it before the editing functions go on.
    uint64_t mark;
    // The document whose pool holds the node. It is set once in make_node, and placing a node
    // compares it so that no tree mixes nodes with different lifetimes.
    t_xmltree_document* doc;
    long type;
    t_symbol* name;
    // Text in UTF-8 for the types that carry it. An element's text is not kept here but in its
    // text and CDATA children; a header keeps its encoding name here.
    std::string value;
    // Null both for a detached node and for one at the document's top level, so telling these
    // apart takes a search of the document's top list.
    _xmltree_node* parent = nullptr;
    std::vector<_xmltree_node*> children;
    // Kept apart from children, so walking the tree does not meet attributes. An attribute's
    // parent is its element all the same.
    std::vector<_xmltree_node*> attributes;
};

// The containers are held by pointer because the object comes from object_alloc, which runs no C++
// constructors; doc_new and doc_free create and delete them.
struct _xmltree_document {
    t_object ob;
    // Owns the nodes, placed or detached. The unique_ptr keeps a node's address steady when the
    // vector grows, which the plain links between nodes depend on.
    std::vector<std::unique_ptr<_xmltree_node>>* pool;
    std::vector<_xmltree_node*>* top;   // top-level nodes in order
    // The XML declaration, or null. It stands in no list of nodes: xmltree_document_totext writes
    // it ahead of the top-level ones, and its value names the encoding to write.
    _xmltree_node* header;
    // Works as a stack with the innermost open element at the back; xmltree_document_readbuffer
    // empties it when parsing ends, whether or not it succeeded.
    std::vector<_xmltree_node*>* open;  // while reading: elements not yet closed
    bool in_cdata;                      // while reading: text goes to a CDATA section
    t_symbol* filename;                 // the file last read or written
    t_symbol* doctype;                  // the document type's name, when it gave one
};

namespace {

// Null until xmltree_init has registered the class; is_document tests for that.
t_class* s_class = nullptr;
t_symbol* s_text = nullptr;
t_symbol* s_comment = nullptr;

// Creates a node, hands it to the document's pool and returns it detached. A caller that then
// rejects the node need not free it, because the pool releases it later.
t_xmltree_node* make_node(t_xmltree_document* doc, long type, t_symbol* name) {
    auto n = std::make_unique<_xmltree_node>();
    n->reserved = nullptr;
    n->mark = kNodeMark;
    n->doc = doc;
    n->type = type;
    n->name = name;
    // The plain pointer is taken before the move, which leaves n empty.
    t_xmltree_node* p = n.get();
    doc->pool->push_back(std::move(n));
    return p;
}

// Destroys the nodes, so node pointers that callers still hold, and lists made by the
// getelementsbytagname functions, are stale afterwards. The filename stays.
void clear(t_xmltree_document* doc) {
    doc->pool->clear();
    doc->top->clear();
    doc->open->clear();
    doc->header = nullptr;
    doc->in_cdata = false;
    doc->doctype = nullptr;
}

void* doc_new() {
    auto* x = static_cast<t_xmltree_document*>(object_alloc(s_class));
    if (!x) return nullptr;
    x->pool = new std::vector<std::unique_ptr<_xmltree_node>>;
    x->top = new std::vector<_xmltree_node*>;
    x->open = new std::vector<_xmltree_node*>;
    x->header = nullptr;
    x->in_cdata = false;
    x->filename = nullptr;
    x->doctype = nullptr;
    return x;
}

// Nodes hold plain links to each other and their destructors do not follow them, so the three
// containers can go in whichever order.
void doc_free(t_xmltree_document* x) {
    delete x->pool;
    delete x->top;
    delete x->open;
}

// Carries the error code back as a pointer-sized value, as the message interface returns pointers.
void* readbuffer_method(t_xmltree_document* x, const char* text, long length) {
    return reinterpret_cast<void*>(xmltree_document_readbuffer(x, text, length));
}

void* getelements_method(t_xmltree_document* x, t_symbol* name) {
    return xmltree_document_getelementsbytagname(x, name);
}

// ---- reading: the handlers of the parser, also callable one by one ----

void add_read(t_xmltree_document* doc, t_xmltree_node* n) {
    // An empty stack means the node stands outside the root element, as a comment before it may;
    // it goes to the top level and its parent stays null.
    if (doc->open->empty()) {
        doc->top->push_back(n);
    } else {
        n->parent = doc->open->back();
        doc->open->back()->children.push_back(n);
    }
}

// These functions only adapt expat's calling convention. The user pointer is the document given to
// XML_SetUserData, and the work is done in the public handlers, which can also be called without a
// parser.
void XMLCALL on_start(void* ud, const XML_Char* name, const XML_Char** atts) {
    xmltree_document_xmlparse_element_start(static_cast<t_xmltree_document*>(ud), name, atts);
}
void XMLCALL on_end(void* ud, const XML_Char* name) {
    xmltree_document_xmlparse_element_end(static_cast<t_xmltree_document*>(ud), name);
}
void XMLCALL on_chars(void* ud, const XML_Char* s, int len) {
    xmltree_document_xmlparse_characterdata(static_cast<t_xmltree_document*>(ud), s, len);
}
void XMLCALL on_comment(void* ud, const XML_Char* s) {
    xmltree_document_xmlparse_comment(static_cast<t_xmltree_document*>(ud), s);
}
void XMLCALL on_cdata_start(void* ud) { xmltree_document_xmlparse_cdata_start(static_cast<t_xmltree_document*>(ud)); }
void XMLCALL on_cdata_end(void* ud) { xmltree_document_xmlparse_cdata_end(static_cast<t_xmltree_document*>(ud)); }
// Has no public handler of its own, so the node is built here. The parser has already split the
// target from its data.
void XMLCALL on_pi(void* ud, const XML_Char* target, const XML_Char* data) {
    auto* doc = static_cast<t_xmltree_document*>(ud);
    t_xmltree_node* n = make_node(doc, XMLTREE_PROCESSING_INSTRUCTION, gensym(target));
    n->value = data ? data : "";
    add_read(doc, n);
}
void XMLCALL on_doctype_start(void* ud, const XML_Char* name, const XML_Char* sysid, const XML_Char* pubid,
                              int internal) {
    xmltree_document_xmlparse_doctype_start(static_cast<t_xmltree_document*>(ud), name, sysid, pubid, internal);
}
void XMLCALL on_doctype_end(void* ud) { xmltree_document_xmlparse_doctype_end(static_cast<t_xmltree_document*>(ud)); }
void XMLCALL on_default(void* ud, const XML_Char* s, int len) {
    xmltree_document_xmlparse_default(static_cast<t_xmltree_document*>(ud), s, len);
}

// Records the declared encoding for writing later. The parser has already turned the text into
// UTF-8, so this name does not describe what the nodes hold. A declaration without an encoding
// counts as UTF-8.
void XMLCALL on_decl(void* ud, const XML_Char* version, const XML_Char* encoding, int standalone) {
    auto* doc = static_cast<t_xmltree_document*>(ud);
    t_xmltree_node* h = make_node(doc, XMLTREE_HEADER, gensym("xml"));
    h->value = encoding ? encoding : "UTF-8";
    (void)version;
    (void)standalone;
    doc->header = h;
}

// ---- writing ----

void escape_into(std::string& out, const std::string& s, bool attribute) {
    // Works byte by byte, which suits UTF-8 because the characters replaced here are ASCII and
    // cannot occur inside a longer sequence.
    for (char c : s) {
        // XML has no way to write these, not even as references; keep the file readable.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += "\xEF\xBF\xBD";
            continue;
        }
        // A parser turns a literal tab or newline in an attribute value into a space, so there
        // they go out as references; in text they stay as they are. A carriage return is a
        // reference in both, since a parser would read a literal one as a newline.
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
}

// Names the writer can put in a tag: a letter, "_", ":" or a non-ASCII byte first,
// then also digits, "." and "-".
bool valid_name(t_symbol* name) {
    if (!name) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(name->s_name);
    if (!*p) return false;
    // A digit, dot or hyphen passes only after the first byte: a-1 is accepted and -a is not.
    // Bytes from 0x80 up pass without a check of which character they form.
    for (const unsigned char* q = p; *q; ++q) {
        unsigned char c = *q;
        bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
        bool more = (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!(start || (q != p && more))) return false;
    }
    return true;
}

// Decides whether an element may be indented. White space added next to text or CDATA would become
// part of the content when read back. Comments and processing instructions do not stand in the
// way.
bool only_elements(const t_xmltree_node* n) {
    for (const auto* c : n->children)
        if (c->type == XMLTREE_TEXT || c->type == XMLTREE_CDATA) return false;
    return true;
}

// Leaves the tag without its end, so that serialize can close it either as an empty element or as
// one with content.
void open_tag(std::string& out, const t_xmltree_node* e) {
    out += '<';
    out += e->name->s_name;
    for (const auto* a : e->attributes) {
        out += ' ';
        out += a->name->s_name;
        out += "=\"";
        escape_into(out, a->value, true);
        out += '"';
    }
}

// Writes the nodes with an explicit stack: (node, next child to write).
void serialize(const std::vector<t_xmltree_node*>& top, bool indent, std::string& out) {
    // One open element of the walk. pretty says whether its children go on lines of their own; a
    // child can be pretty only if its parent is, so inside mixed content no white space is added
    // further down.
    struct Frame {
        const t_xmltree_node* node;
        size_t next;
        bool pretty;
    };
    std::vector<Frame> stack;
    auto newline = [&](size_t depth) {
        out += '\n';
        out.append(depth, '\t');
    };
    // Writes a node that has no children. Types without a branch here, such as a stray attribute
    // or header, write nothing.
    auto leaf = [&](const t_xmltree_node* n) {
        if (n->type == XMLTREE_TEXT) {
            escape_into(out, n->value, false);
        } else if (n->type == XMLTREE_COMMENT) {
            out += "<!--" + n->value + "-->";
        } else if (n->type == XMLTREE_CDATA) {
            // "]]>" cannot stand inside a section: it is split over two.
            std::string v = n->value;
            size_t at = 0;
            out += "<![CDATA[";
            // For the value a]]>b, at is 1: the first section takes a]] and v becomes >b, which
            // opens the second. Each turn removes at least two bytes from v, so the loop ends.
            while ((at = v.find("]]>")) != std::string::npos) {
                out += v.substr(0, at + 2) + "]]><![CDATA[";
                v = v.substr(at + 2);
            }
            out += v + "]]>";
        } else if (n->type == XMLTREE_PROCESSING_INSTRUCTION) {
            // The space after the target is written only when there is data to separate from it.
            out += "<?" + std::string(n->name->s_name) + (n->value.empty() ? "" : " " + n->value) + "?>";
        }
    };
    for (size_t i = 0; i < top.size(); ++i) {
        const t_xmltree_node* root = top[i];
        // Top-level nodes are put on separate lines even without indentation; white space outside
        // the root element carries no content.
        if (i) out += '\n';
        if (root->type != XMLTREE_ELEMENT) {
            leaf(root);
            continue;
        }
        stack.push_back({root, 0, indent && only_elements(root)});
        open_tag(out, root);
        // A childless root is finished here, so its frame is popped again before the loop below
        // would write a closing tag for it.
        if (root->children.empty()) {
            out += "/>";
            stack.pop_back();
            continue;
        }
        out += '>';
        while (!stack.empty()) {
            // f refers into the stack's own storage, which push_back may move. The push at the
            // bottom of the loop must therefore stay the last use of f in a turn.
            Frame& f = stack.back();
            if (f.next == f.node->children.size()) {
                // The closing tag lines up with its opening tag, one tab less than the children.
                // For an indented a holding an empty b, b goes out after one tab, and the closing
                // tag of a after none.
                if (f.pretty) newline(stack.size() - 1);
                out += "</";
                out += f.node->name->s_name;
                out += '>';
                stack.pop_back();
                continue;
            }
            // The index moves on before the child is written, so that when the child's frame is
            // popped the parent resumes at the next sibling.
            const t_xmltree_node* c = f.node->children[f.next++];
            if (f.pretty) newline(stack.size());
            if (c->type != XMLTREE_ELEMENT) {
                leaf(c);
                continue;
            }
            open_tag(out, c);
            if (c->children.empty()) {
                out += "/>";
                continue;
            }
            out += '>';
            // Past a few dozen levels indentation would outgrow the content.
            stack.push_back({c, 0, f.pretty && stack.size() < kMaxIndent && only_elements(c)});
        }
    }
    out += '\n';
}

// Text of a subtree in document order, without recursion.
template <typename F>
void walk(const t_xmltree_node* n, F&& f) {
    // Visits a node before its children. The callback answers false to end the whole walk, not
    // just one branch.
    std::vector<const t_xmltree_node*> stack{n};
    while (!stack.empty()) {
        const t_xmltree_node* c = stack.back();
        stack.pop_back();
        if (!f(c)) return;
        // Children are pushed last to first so that the first is popped next: for a with children
        // b and c the stack becomes c, b and the visits run a, b, c.
        for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) stack.push_back(*it);
    }
}

// Tells a document from a node behind an untyped pointer. The live mark is compared first, and
// object_class is asked only once that matches.
bool is_document(void* p) {
    auto* o = static_cast<t_object*>(p);
    return o && o->o_magic == KEL_MAGIC && s_class && object_class(o) == s_class;
}

} // namespace

KEL_API void xmltree_init(void) {
    static std::once_flag once;
    // Runs the registration once even when threads race to be first; the others wait in call_once
    // until s_text, s_comment and s_class are set.
    std::call_once(once, [] {
        s_text = gensym("text");
        s_comment = gensym("comment");
        t_class* c = class_new("xmltree_document", (method)doc_new, (method)doc_free, sizeof(t_xmltree_document),
                               nullptr, 0);
        class_addmethod(c, (method)readbuffer_method, "readbuffer", A_CANT, 0);
        class_addmethod(c, (method)getelements_method, "getelementsbytagname", A_CANT, 0);
        // Adds the node and character data messages, so they can be sent to a document object.
        xmltree_charnode_addinterface(c);
        class_register(gensym("nobox"), c);
        s_class = c;
    });
}

KEL_API t_xmltree_document* xmltree_document_new(void) {
    // The class is looked up by name just below, so it has to be registered by then, under the
    // same nobox name space.
    xmltree_init();
    return static_cast<t_xmltree_document*>(object_new_imp(gensym("nobox"), gensym("xmltree_document"), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// Replaces the document's content by parsing text. A negative length means that the text ends at
// its zero byte.
KEL_API t_kel_err xmltree_document_readbuffer(t_xmltree_document* doc, const char* text, long length) {
    if (!doc || (!text && length > 0)) return KEL_ERR_NULLPTR;
    if (length < 0) length = text ? long(std::strlen(text)) : 0;
    // The old tree goes before parsing starts, so it is lost even if the new text turns out to be
    // malformed.
    clear(doc);
    XML_Parser p = XML_ParserCreate(nullptr);
    if (!p) return KEL_ERR_OUTOFMEM;
    XML_SetUserData(p, doc);
    XML_SetElementHandler(p, on_start, on_end);
    XML_SetCharacterDataHandler(p, on_chars);
    XML_SetCommentHandler(p, on_comment);
    XML_SetCdataSectionHandler(p, on_cdata_start, on_cdata_end);
    XML_SetProcessingInstructionHandler(p, on_pi);
    XML_SetDoctypeDeclHandler(p, on_doctype_start, on_doctype_end);
    // The Expand variant leaves expansion of internal entities on; setting the plain default
    // handler would turn it off, and entity references in text would not come through as
    // characters.
    XML_SetDefaultHandlerExpand(p, on_default);
    XML_SetXmlDeclHandler(p, on_decl);
    t_kel_err err = KEL_ERR_NONE;
    long done = 0;
    // The body runs at least once, so an empty text still gets its final call and expat can report
    // that there is no root element.
    do {   // in pieces: expat takes an int length
        int n = int(std::min<long>(length - done, 1L << 30));
        // The final flag lets expat check that the document is complete. With 1.5 GiB of text the
        // first call takes 1 GiB with last false, and the second takes the remaining half with
        // last true.
        bool last = done + n == length;
        if (XML_Parse(p, text + done, n, last) == XML_STATUS_ERROR) {
            // Expat counts columns from zero, hence the one added for the message.
            object_error(&doc->ob, "%s at line %lu, column %lu", XML_ErrorString(XML_GetErrorCode(p)),
                         (unsigned long)XML_GetCurrentLineNumber(p), (unsigned long)XML_GetCurrentColumnNumber(p) + 1);
            err = KEL_ERR_GENERIC;
            break;
        }
        done += n;
    } while (done < length);
    XML_ParserFree(p);
    doc->open->clear();
    doc->in_cdata = false;
    // After an error the document is left empty, not holding the part that was read before the
    // mistake.
    if (err) clear(doc);
    return err;
}

// Searches the tree below each top-level node in document order. The pointer comparison of names
// relies on gensym giving one symbol per spelling. The new list is handed to the caller, and its
// node pointers last only as long as the document's nodes.
KEL_API t_linklist* xmltree_document_getelementsbytagname(t_xmltree_document* doc, t_symbol* name) {
    if (!doc || !name) return nullptr;
    t_linklist* list = linklist_new();
    if (!list) return nullptr;
    linklist_flags(list, OBJ_FLAG_DATA);   // the document keeps the nodes
    for (t_xmltree_node* top : *doc->top)
        walk(top, [&](const t_xmltree_node* n) {
            if (n->name == name && n->type != XMLTREE_COMMENT) linklist_append(list, const_cast<t_xmltree_node*>(n));
            return true;
        });
    return list;
}

// Comments and processing instructions can stand at the top level too, so the first element is
// searched for and not simply the first node.
KEL_API t_xmltree_node* xmltree_document_getdocumentelement(t_xmltree_document* doc) {
    if (!doc) return nullptr;
    for (t_xmltree_node* n : *doc->top)
        if (n->type == XMLTREE_ELEMENT) return n;
    return nullptr;
}

// Makes this the document's header at once, with no appending needed; the encoding named here
// decides what xmltree_document_totext converts to. An empty or null name means UTF-8. An earlier
// header is replaced but stays in the pool.
KEL_API t_xmltree_node* xmltree_document_createheader(t_xmltree_document* doc, t_symbol* encoding) {
    if (!doc) return nullptr;
    t_xmltree_node* h = make_node(doc, XMLTREE_HEADER, gensym("xml"));
    h->value = encoding && *encoding->s_name ? encoding->s_name : "UTF-8";
    doc->header = h;
    return h;
}

// Refuses a name that could not stand in a tag, because open_tag writes names without escaping.
KEL_API t_xmltree_node* xmltree_document_createelement(t_xmltree_document* doc, t_symbol* name) {
    if (!doc || !valid_name(name)) return nullptr;
    return make_node(doc, XMLTREE_ELEMENT, name);
}

KEL_API t_xmltree_node* xmltree_document_createattribute(t_xmltree_document* doc, t_symbol* name) {
    if (!doc || !valid_name(name)) return nullptr;
    return make_node(doc, XMLTREE_ATTRIBUTE, name);
}

KEL_API t_xmltree_node* xmltree_document_createtextnode(t_xmltree_document* doc, const char* text) {
    if (!doc) return nullptr;
    t_xmltree_node* t = make_node(doc, XMLTREE_TEXT, s_text);
    t->value = text ? text : "";
    return t;
}

// For an element the new text replaces its whole content, child elements included; for other types
// it replaces the stored value. Empty text leaves an element with no children, not with an empty
// text node.
KEL_API t_kel_err xmltree_node_setnodevalasstring(t_xmltree_node* node, const char* text) {
    if (!node) return KEL_ERR_NULLPTR;
    if (!text) text = "";
    if (node->type != XMLTREE_ELEMENT) {
        node->value = text;
        return KEL_ERR_NONE;
    }
    for (auto* c : node->children) c->parent = nullptr;   // they stay in the pool, detached
    node->children.clear();
    if (*text) {
        t_xmltree_node* t = xmltree_document_createtextnode(node->doc, text);
        t->parent = node;
        node->children.push_back(t);
    }
    return KEL_ERR_NONE;
}

// Puts an attribute on an element. It may be detached or already on this element; one that sits on
// another element must be removed there first.
KEL_API t_kel_err xmltree_element_setattributenode(t_xmltree_node* element, t_xmltree_node* attribute) {
    if (!element || !attribute) return KEL_ERR_NULLPTR;
    if (element->type != XMLTREE_ELEMENT || attribute->type != XMLTREE_ATTRIBUTE || attribute->doc != element->doc ||
        (attribute->parent && attribute->parent != element))
        return KEL_ERR_GENERIC;
    // The loop variable is a reference to the slot in the vector, so assigning to it swaps the
    // node in place and keeps the order of attributes. The displaced node is detached but stays
    // valid.
    for (auto*& a : element->attributes) {
        if (a->name == attribute->name) {   // same name: the new node takes the old one's place
            if (a != attribute) a->parent = nullptr;
            a = attribute;
            attribute->parent = element;
            return KEL_ERR_NONE;
        }
    }
    attribute->parent = element;
    element->attributes.push_back(attribute);
    return KEL_ERR_NONE;
}

// Builds the value from atoms; none at all gives an empty value. A new attribute node is made each
// time, so a pointer to the earlier one of this name refers to a detached node afterwards.
KEL_API t_kel_err xmltree_element_setattribute(t_xmltree_node* element, t_symbol* name, long ac, const t_atom* av) {
    if (!element || !name) return KEL_ERR_NULLPTR;
    if (element->type != XMLTREE_ELEMENT || !valid_name(name)) return KEL_ERR_GENERIC;
    char* text = nullptr;
    long size = 0;
    if (ac > 0 && av) {
        if (atom_gettext(ac, av, &size, &text, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE) != KEL_ERR_NONE)
            return KEL_ERR_GENERIC;
    }
    t_xmltree_node* a = make_node(element->doc, XMLTREE_ATTRIBUTE, name);
    a->value = text ? text : "";
    sysmem_freeptr(text);
    return xmltree_element_setattributenode(element, a);
}

// The parent may be a document or an element. Unlike xmltree_node_insertbefore this does not move
// a node: one that already stands somewhere is refused and has to be removed first.
KEL_API t_kel_err xmltree_node_appendchild(void* parent, t_xmltree_node* child) {
    if (!parent || !child) return KEL_ERR_NULLPTR;
    if (child->parent || child->type == XMLTREE_ATTRIBUTE || child == child->doc->header) return KEL_ERR_GENERIC;
    if (is_document(parent)) {
        auto* doc = static_cast<t_xmltree_document*>(parent);
        if (child->doc != doc) return KEL_ERR_GENERIC;
        // A top-level node has no parent to give it away, so the list itself is searched to keep
        // the node from standing there twice.
        for (auto* t : *doc->top)
            if (t == child) return KEL_ERR_GENERIC;
        doc->top->push_back(child);
        return KEL_ERR_NONE;
    }
    auto* p = static_cast<t_xmltree_node*>(parent);
    // The pointer is untyped, so the mark is compared before the other fields are relied on.
    if (p->mark != kNodeMark || p->type != XMLTREE_ELEMENT || p->doc != child->doc) return KEL_ERR_GENERIC;
    for (const t_xmltree_node* up = p; up; up = up->parent)
        if (up == child) return KEL_ERR_GENERIC;   // a node cannot hold itself
    // Without this search a top-level node could be put under an element while still listed at the
    // top, and would be written twice.
    for (auto* t : *child->doc->top)
        if (t == child) return KEL_ERR_GENERIC;
    child->parent = p;
    p->children.push_back(child);
    return KEL_ERR_NONE;
}

KEL_API long xmltree_node_gettype(const t_xmltree_node* node) { return node ? node->type : 0; }
KEL_API t_symbol* xmltree_node_getnodename(const t_xmltree_node* node) { return node ? node->name : nullptr; }
// The text belongs to the node and is good until its value changes or the node goes. An element
// gives an empty string; xmltree_node_getnodevalasstring collects its text.
KEL_API const char* xmltree_node_getnodevalue(const t_xmltree_node* node) {
    return !node ? nullptr : node->type == XMLTREE_ELEMENT ? "" : node->value.c_str();
}
KEL_API t_xmltree_node* xmltree_node_getparent(const t_xmltree_node* node) { return node ? node->parent : nullptr; }
KEL_API long xmltree_node_getchildcount(const t_xmltree_node* node) { return node ? long(node->children.size()) : 0; }
KEL_API t_xmltree_node* xmltree_node_getchild(const t_xmltree_node* node, long index) {
    if (!node || index < 0 || size_t(index) >= node->children.size()) return nullptr;
    return node->children[size_t(index)];
}

// Null means the attribute is absent, while an empty string means that it is present without text.
KEL_API const char* xmltree_element_getattribute(const t_xmltree_node* element, t_symbol* name) {
    if (!element) return nullptr;
    for (const auto* a : element->attributes)
        if (a->name == name) return a->value.c_str();
    return nullptr;
}

// Adds a node's text after what the buffer already holds, so several calls can fill one buffer.
// The result ends in a zero byte, and text that does not fit is cut without an error.
KEL_API t_kel_err xml_textslurp(const t_xmltree_node* node, t_xml_textbuf* buf) {
    if (!node || !buf || !buf->buffer || buf->size <= 0) return KEL_ERR_NULLPTR;
    // A used count outside the buffer is taken as full: it becomes size - 1, the last place where
    // the closing zero fits.
    if (buf->used < 0 || buf->used >= buf->size) buf->used = buf->size - 1;
    buf->buffer[buf->used] = 0;
    bool full = buf->used == buf->size - 1;
    if (full) return KEL_ERR_NONE;
    auto append = [&](const std::string& s) {
        // One byte is held back for the closing zero: with size 8 and used 3 there is room for 4.
        long room = buf->size - 1 - buf->used;
        long n = long(s.size());
        // s[n] is the first byte left out. While it is a continuation byte the cut lies inside a
        // character and moves back. With room 2 and an ASCII letter followed by a two-byte
        // character, n goes from 2 to 1, and just the letter is copied.
        if (n > room) {
            n = room;
            // Never leave half a character at the end.
            while (n > 0 && (static_cast<unsigned char>(s[size_t(n)]) & 0xC0) == 0x80) --n;
            full = true;
        }
        std::memcpy(buf->buffer + buf->used, s.data(), size_t(n));
        buf->used += n;
    };
    if (node->type == XMLTREE_ATTRIBUTE || node->type == XMLTREE_TEXT) {
        append(node->value);
    } else {
        walk(node, [&](const t_xmltree_node* n) {
            if (n->type == XMLTREE_TEXT) append(n->value);
            // Ends the walk once the buffer is full, so a large tree is not visited for nothing.
            return !full;
        });
    }
    buf->buffer[buf->used] = 0;
    return KEL_ERR_NONE;
}

// Answers null when nothing needed replacing, so the caller goes on with its own text, and also
// when memory runs out. Otherwise the caller gets a new block from sysmem_newptr, and length is
// updated: a<b goes from 3 to 6 bytes. A negative length on entry means up to the zero byte.
KEL_API char* xmltree_convert_entities(const char* text, long* length) {
    if (!text) return nullptr;
    long n = length && *length >= 0 ? *length : long(std::strlen(text));
    std::string out;
    bool changed = false;
    for (long i = 0; i < n; ++i) {
        char c = text[i];
        const char* e = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;" : c == '\'' ? "&apos;" : nullptr;
        if (e) {
            out += e;
            changed = true;
        } else {
            out += c;
        }
    }
    if (!changed) return nullptr;
    char* p = static_cast<char*>(sysmem_newptr(long(out.size()) + 1));
    if (!p) return nullptr;
    std::memcpy(p, out.c_str(), out.size() + 1);
    if (length) *length = long(out.size());
    return p;
}

// Writes the whole document into a new block that the caller releases with sysmem_freeptr. Nonzero
// flags ask for indentation.
KEL_API t_kel_err xmltree_document_totext(t_xmltree_document* doc, long flags, char** text, long* length) {
    if (!doc || !text) return KEL_ERR_NULLPTR;
    *text = nullptr;
    if (length) *length = 0;
    std::string enc = doc->header ? doc->header->value : "UTF-8";
    std::string out;
    // A document without a header gets no declaration, and its text stays UTF-8, which is what XML
    // assumes when none is given.
    if (doc->header) out = "<?xml version=\"1.0\" encoding=\"" + enc + "\"?>\n";
    serialize(*doc->top, flags != 0, out);
    // Encoding names are compared without regard to case, and the node text is already UTF-8, so
    // this branch copies without converting.
    if (!strcasecmp(enc.c_str(), "UTF-8")) {
        char* p = static_cast<char*>(sysmem_newptr(long(out.size()) + 1));
        if (!p) return KEL_ERR_OUTOFMEM;
        std::memcpy(p, out.c_str(), out.size() + 1);
        *text = p;
        if (length) *length = long(out.size());
        return KEL_ERR_NONE;
    }
    // Nodes hold UTF-8; the file must be in the encoding its header names.
    t_kel_err err = charset_convert(gensym("utf-8"), out.data(), long(out.size()), gensym(enc.c_str()), text, length);
    if (err) object_error(&doc->ob, "the document does not convert to %s", enc.c_str());
    return err;
}

// Takes just a full path, given as a symbol atom, with path 0; other forms are refused with a
// message.
KEL_API t_kel_err xmltree_document_write(t_xmltree_document* doc, short path, long flags, const t_atom* fullpath) {
    if (!doc) return KEL_ERR_NULLPTR;
    t_symbol* name = fullpath && atom_gettype(fullpath) == A_SYM ? atom_getsym(fullpath) : nullptr;
    if (path != 0 || !name || !*name->s_name) {
        object_error(&doc->ob, "write: needs the full path of the file");
        return KEL_ERR_GENERIC;
    }
    char* text = nullptr;
    long length = 0;
    // The complete text is made before the file is touched, so a failed conversion leaves an
    // existing file as it was.
    t_kel_err err = xmltree_document_totext(doc, flags, &text, &length);
    if (err) return KEL_ERR_GENERIC;
    long e = kel_writefile(name->s_name, text, size_t(std::max(length, 0L)));
    sysmem_freeptr(text);
    if (e) {
        object_error(&doc->ob, "write: error writing %s: %s", name->s_name, kel_errorwords(e));
        return KEL_ERR_GENERIC;
    }
    return KEL_ERR_NONE;
}

// ---- the document tree's further operations ----
//
// Nodes made by the _new functions belong to the document given and are detached
// until placed. Freeing a node takes it (and what it holds) out of the tree and marks
// it gone, so any later use of it is refused; its memory goes with the document.

namespace {

constexpr uint64_t kGoneMark = 0x786d6c676f6e6521ULL;

// Can be asked about a freed node too, because the pool keeps its memory. That holds until the
// document is read into again or freed, after which the pointer itself is stale.
bool node_ok(const t_xmltree_node* n) { return n && n->mark == kNodeMark; }
bool is_char(const t_xmltree_node* n) {
    return node_ok(n) && (n->type == XMLTREE_TEXT || n->type == XMLTREE_COMMENT || n->type == XMLTREE_CDATA);
}
bool is_element(const t_xmltree_node* n) { return node_ok(n) && n->type == XMLTREE_ELEMENT; }

// The list a node stands in: its parent's children, or the document's top level.
std::vector<t_xmltree_node*>* siblings_of(t_xmltree_node* n) {
    // Attributes hang in a list of their own, so the type picks the list. Null means the node is
    // detached, which callers take as nothing to unlink.
    if (n->parent) return n->type == XMLTREE_ATTRIBUTE ? &n->parent->attributes : &n->parent->children;
    for (auto* t : *n->doc->top)
        if (t == n) return n->doc->top;
    return nullptr;
}

// Unlinks a node from wherever it stands, and does no harm to one that is already detached. The
// node and its subtree stay usable.
void detach(t_xmltree_node* n) {
    if (std::vector<t_xmltree_node*>* v = siblings_of(n)) v->erase(std::remove(v->begin(), v->end(), n), v->end());
    n->parent = nullptr;
}

// Marks the whole subtree, attributes included, so that a pointer to something deep inside a freed
// node is refused as well.
void mark_gone(t_xmltree_node* n) {
    std::vector<t_xmltree_node*> stack{n};
    while (!stack.empty()) {
        t_xmltree_node* c = stack.back();
        stack.pop_back();
        c->mark = kGoneMark;
        for (auto* k : c->children) stack.push_back(k);
        for (auto* a : c->attributes) stack.push_back(a);
    }
}

// Checks whether child may go under parent and says where: on success exactly one of doc and p is
// set. The outputs mean nothing when it answers false. The child may still stand elsewhere;
// callers detach it before placing it.
bool placeable(void* parent, t_xmltree_node* child, t_xmltree_document** doc, t_xmltree_node** p) {
    *doc = nullptr;
    *p = nullptr;
    if (!node_ok(child) || child->type == XMLTREE_ATTRIBUTE || child == child->doc->header) return false;
    if (is_document(parent)) {
        *doc = static_cast<t_xmltree_document*>(parent);
        return child->doc == *doc;
    }
    auto* e = static_cast<t_xmltree_node*>(parent);
    if (!is_element(e) || e->doc != child->doc) return false;
    // Climbs from the new parent to its root. Meeting child on the way means it would end up below
    // itself, and walks over the tree would not end.
    for (const t_xmltree_node* up = e; up; up = up->parent)
        if (up == child) return false;   // a node cannot hold itself
    *p = e;
    return true;
}

std::vector<t_xmltree_node*>& children_of(t_xmltree_document* doc, t_xmltree_node* p) {
    return doc ? *doc->top : p->children;
}

// Characters (code points) to byte offsets of a UTF-8 value; npos past the end.
size_t byte_at(const std::string& s, long chars) {
    // In a value made of a, a two-byte character and b, offset 2 gives byte 3 and offset 3 gives
    // byte 4, the end. The end is a valid place, so text can be inserted there; offset 4 gives
    // npos.
    if (chars < 0) return std::string::npos;
    size_t i = 0;
    for (long c = 0; c < chars; ++c) {
        if (i >= s.size()) return std::string::npos;
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

// Turns atoms into text and releases the block that atom_gettext made. No atoms or a failed
// conversion give an empty string.
std::string atoms_text(long ac, const t_atom* av) {
    char* text = nullptr;
    long size = 0;
    if (ac <= 0 || !av || atom_gettext(ac, av, &size, &text, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE) != KEL_ERR_NONE)
        return {};
    std::string s = text ? text : "";
    sysmem_freeptr(text);
    return s;
}

// A value's atoms as message text reads them; the caller frees *av.
long value_atoms(const std::string& v, t_atom** av) {
    long ac = 0;
    *av = nullptr;
    if (atom_setparse(&ac, av, v.c_str()) != KEL_ERR_NONE) return 0;
    return ac;
}

template <class T, class Get>
long value_array(const std::string& v, long max, T* vals, Get get) {
    t_atom* av = nullptr;
    long ac = value_atoms(v, &av);
    for (long i = 0; i < ac && i < max && vals; ++i) vals[i] = get(av + i);
    sysmem_freeptr(av);
    return ac;
}

template <class T, class Set>
std::string array_text(long count, const T* vals, Set set) {
    std::vector<t_atom> av(size_t(std::max(count, 0L)));
    for (long i = 0; i < count && vals; ++i) set(&av[size_t(i)], vals[i]);
    return atoms_text(long(av.size()), av.data());
}

// Starts from the integer 0, so an empty or missing value reads as 0 through the number getters.
t_atom first_atom(const std::string& v) {
    t_atom a;
    atom_setlong(&a, 0);
    t_atom* av = nullptr;
    if (value_atoms(v, &av) > 0) a = av[0];
    sysmem_freeptr(av);
    return a;
}

std::string& value_ref(t_xmltree_node* n) { return n->value; }

// Attributes are copied in both modes, as they are part of the element itself; children only when
// deep is set. The copy belongs to the same document and is detached.
t_xmltree_node* clone(t_xmltree_node* n, bool deep) {
    t_xmltree_node* c = make_node(n->doc, n->type, n->name);
    c->value = n->value;
    for (auto* a : n->attributes) {
        t_xmltree_node* ca = make_node(n->doc, XMLTREE_ATTRIBUTE, a->name);
        ca->value = a->value;
        ca->parent = c;
        c->attributes.push_back(ca);
    }
    if (deep)
        for (auto* k : n->children) {
            t_xmltree_node* ck = clone(k, true);
            ck->parent = c;
            c->children.push_back(ck);
        }
    return c;
}

} // namespace

// ---- parser handlers ----

KEL_API void xmltree_document_xmlparse_element_start(t_xmltree_document* doc, const char* name, const char** atts) {
    if (!doc || !name) return;
    t_xmltree_node* e = make_node(doc, XMLTREE_ELEMENT, gensym(name));
    // Expat hands attributes over as name and value in turn, ended by a null name.
    for (const char** a = atts; a && a[0] && a[1]; a += 2) {
        t_xmltree_node* at = make_node(doc, XMLTREE_ATTRIBUTE, gensym(a[0]));
        at->value = a[1];
        at->parent = e;
        e->attributes.push_back(at);
    }
    // The element must be added before it is pushed: add_read hangs a node under the back of the
    // stack, so the other order would make the element its own parent.
    add_read(doc, e);
    doc->open->push_back(e);
}

KEL_API void xmltree_document_xmlparse_element_end(t_xmltree_document* doc, const char* name) {
    // The name is not compared, because expat reports mismatched tags itself. The check for an
    // empty stack covers direct calls without a matching start.
    if (doc && !doc->open->empty()) doc->open->pop_back();
}

KEL_API void xmltree_document_xmlparse_characterdata(t_xmltree_document* doc, const char* s, long len) {
    if (!doc || !s || len <= 0) return;
    if (doc->open->empty()) return;   // only white space can stand outside the top element
    auto& sib = doc->open->back()->children;
    long type = doc->in_cdata ? XMLTREE_CDATA : XMLTREE_TEXT;
    // The parser hands text over in pieces; consecutive pieces make one node.
    if (!sib.empty() && sib.back()->type == type && (type == XMLTREE_TEXT || doc->in_cdata)) {
        sib.back()->value.append(s, size_t(len));
        return;
    }
    t_xmltree_node* t = make_node(doc, type, type == XMLTREE_CDATA ? gensym("cdata") : s_text);
    t->value.assign(s, size_t(len));
    add_read(doc, t);
}

KEL_API void xmltree_document_xmlparse_comment(t_xmltree_document* doc, const char* s) {
    if (!doc) return;
    t_xmltree_node* c = make_node(doc, XMLTREE_COMMENT, s_comment);
    c->value = s ? s : "";
    add_read(doc, c);
}

// Makes the node before its text arrives, so that an empty section is kept too.
KEL_API void xmltree_document_xmlparse_cdata_start(t_xmltree_document* doc) {
    if (!doc || doc->open->empty()) return;
    doc->in_cdata = true;
    // A section of its own, even when it follows another.
    t_xmltree_node* t = make_node(doc, XMLTREE_CDATA, gensym("cdata"));
    add_read(doc, t);
}

KEL_API void xmltree_document_xmlparse_cdata_end(t_xmltree_document* doc) {
    if (doc) doc->in_cdata = false;
}

KEL_API void xmltree_document_xmlparse_doctype_start(t_xmltree_document* doc, const char* name, const char* sysid,
                                                     const char* pubid, long has_internal_subset) {
    // Only the name of the document type is kept; its identifiers and internal subset are passed
    // over.
    if (doc && name) doc->doctype = gensym(name);
}

KEL_API void xmltree_document_xmlparse_doctype_end(t_xmltree_document* doc) {}

// Markup the other handlers do not take (the document type's inside, entity declarations) is not kept.
KEL_API void xmltree_document_xmlparse_default(t_xmltree_document* doc, const char* s, long len) {}

// ---- documents ----

KEL_API t_kel_err xmltree_document_read(t_xmltree_document* doc, const char* filename, short path) {
    if (!doc || !filename || !*filename) return KEL_ERR_NULLPTR;
    std::string full = filename;
    // A nonzero path names a folder and filename is taken within it; with 0 the filename is used
    // as it stands.
    if (path) {
        char folder[2048];
        long (*toposix)(short, char*) = data_hooks()->folder_toposix;
        if (!toposix || toposix(path, folder) != 0) {
            object_error(&doc->ob, "read: %s: no such folder", filename);
            return KEL_ERR_GENERIC;
        }
        full = std::string(folder) + (folder[0] && folder[std::strlen(folder) - 1] == '/' ? "" : "/") + filename;
    }
    FILE* f = std::fopen(full.c_str(), "rb");
    if (!f) {
        object_error(&doc->ob, "read: can't open %s: %s", filename, std::strerror(errno));
        return KEL_ERR_GENERIC;
    }
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
        // The size is tested after each piece, so at most one buffer beyond the limit is held.
        // Giving up here comes before parsing, so the document keeps its earlier tree.
        if (text.size() > (size_t(256) << 20)) {
            std::fclose(f);
            object_error(&doc->ob, "read: %s is larger than 256 MiB", filename);
            return KEL_ERR_GENERIC;
        }
    }
    std::fclose(f);
    t_kel_err err = xmltree_document_readbuffer(doc, text.data(), long(text.size()));
    // Set only after a successful parse, so a failed read leaves the earlier file name in place.
    if (!err) doc->filename = gensym(full.c_str());
    return err;
}

KEL_API t_symbol* xmltree_document_filename(t_xmltree_document* doc) {
    // Gives the empty symbol when there is no name, so the caller need not test for null.
    return doc && doc->filename ? doc->filename : gensym("");
}

KEL_API void xmltree_document_print(t_xmltree_document* doc) {
    char* text = nullptr;
    long length = 0;
    if (!doc || xmltree_document_totext(doc, 1, &text, &length) != KEL_ERR_NONE) return;
    // One console line per line of the text.
    const char* p = text;
    while (p && *p) {
        const char* nl = std::strchr(p, '\n');
        std::string line(p, nl ? size_t(nl - p) : std::strlen(p));
        // Empty lines are skipped, among them newlines that stood in the text.
        if (!line.empty()) object_post(&doc->ob, "%s", line.c_str());
        p = nl ? nl + 1 : nullptr;
    }
    sysmem_freeptr(text);
}

KEL_API void xmltree_document_free(t_xmltree_document* doc) {
    // Pointers that are not a live document, such as a node, are ignored.
    if (is_document(doc)) object_free(doc);
}

KEL_API t_xmltree_node* xmltree_document_createcomment(t_xmltree_document* doc, const char* text) {
    return xmltree_comment_new(doc, text);
}

KEL_API t_xmltree_node* xmltree_document_createcdatasection(t_xmltree_document* doc, const char* text) {
    return xmltree_cdata_new(doc, text);
}

t_xmltree_node* xmltree_document_createprocessinginstruction(t_xmltree_document* doc, t_symbol* target, const char* data) {
    // The target xml is reserved in every mix of case, since it would read as the XML declaration.
    if (!doc || !valid_name(target) || !strcasecmp(target->s_name, "xml")) return nullptr;
    if (data && std::strstr(data, "?>")) return nullptr;   // would end the instruction early
    t_xmltree_node* n = make_node(doc, XMLTREE_PROCESSING_INSTRUCTION, target);
    n->value = data ? data : "";
    return n;
}

// ---- making and freeing nodes ----

KEL_API t_xmltree_node* xmltree_node_new(t_xmltree_document* doc, long type, t_symbol* name) {
    if (!doc) return nullptr;
    switch (type) {
    case XMLTREE_ELEMENT: return xmltree_document_createelement(doc, name);
    case XMLTREE_ATTRIBUTE: return xmltree_document_createattribute(doc, name);
    case XMLTREE_TEXT: return xmltree_text_new(doc, "");
    case XMLTREE_CDATA: return xmltree_cdata_new(doc, "");
    case XMLTREE_COMMENT: return xmltree_comment_new(doc, "");
    default: return nullptr;
    }
}

KEL_API t_xmltree_node* xmltree_element_new(t_xmltree_document* doc, t_symbol* name) {
    return xmltree_document_createelement(doc, name);
}

KEL_API t_xmltree_node* xmltree_attribute_new(t_xmltree_document* doc, t_symbol* name) {
    return xmltree_document_createattribute(doc, name);
}

// Makes the three text-like types and refuses others with null.
KEL_API t_xmltree_node* xmltree_charnode_new(t_xmltree_document* doc, long type, const char* text) {
    if (!doc || (type != XMLTREE_TEXT && type != XMLTREE_CDATA && type != XMLTREE_COMMENT)) return nullptr;
    // Comments are written without escaping. Two hyphens inside, or one at the end that would run
    // into the closing mark, would give text that a parser rejects.
    if (type == XMLTREE_COMMENT && text && (std::strstr(text, "--") || (*text && text[std::strlen(text) - 1] == '-')))
        return nullptr;   // not allowed in a comment
    t_symbol* name = type == XMLTREE_TEXT ? s_text : type == XMLTREE_CDATA ? gensym("cdata") : s_comment;
    t_xmltree_node* n = make_node(doc, type, name);
    n->value = text ? text : "";
    return n;
}

KEL_API t_xmltree_node* xmltree_text_new(t_xmltree_document* doc, const char* text) {
    return xmltree_charnode_new(doc, XMLTREE_TEXT, text);
}
KEL_API t_xmltree_node* xmltree_cdata_new(t_xmltree_document* doc, const char* text) {
    return xmltree_charnode_new(doc, XMLTREE_CDATA, text);
}
KEL_API t_xmltree_node* xmltree_comment_new(t_xmltree_document* doc, const char* text) {
    return xmltree_charnode_new(doc, XMLTREE_COMMENT, text);
}

// Unlinks the node first, so the tree no longer reaches it, and then marks it gone. A second call
// stops at node_ok. The typed versions below do the same but ignore nodes of another type.
KEL_API void xmltree_node_free(t_xmltree_node* node) {
    if (!node_ok(node)) return;
    detach(node);
    mark_gone(node);
}
KEL_API void xmltree_element_free(t_xmltree_node* node) {
    if (is_element(node)) xmltree_node_free(node);
}
KEL_API void xmltree_attribute_free(t_xmltree_node* node) {
    if (node_ok(node) && node->type == XMLTREE_ATTRIBUTE) xmltree_node_free(node);
}
KEL_API void xmltree_charnode_free(t_xmltree_node* node) {
    if (is_char(node)) xmltree_node_free(node);
}
KEL_API void xmltree_text_free(t_xmltree_node* node) {
    if (node_ok(node) && node->type == XMLTREE_TEXT) xmltree_node_free(node);
}
KEL_API void xmltree_cdata_free(t_xmltree_node* node) {
    if (node_ok(node) && node->type == XMLTREE_CDATA) xmltree_node_free(node);
}
KEL_API void xmltree_comment_free(t_xmltree_node* node) {
    if (node_ok(node) && node->type == XMLTREE_COMMENT) xmltree_node_free(node);
}

// ---- the tree ----

KEL_API t_kel_err xmltree_node_insertbefore(void* parent, t_xmltree_node* child, t_xmltree_node* ref) {
    t_xmltree_document* doc;
    t_xmltree_node* p;
    if (!parent || !child) return KEL_ERR_NULLPTR;
    if (!placeable(parent, child, &doc, &p)) return KEL_ERR_GENERIC;
    auto& kids = children_of(doc, p);
    auto at = ref ? std::find(kids.begin(), kids.end(), ref) : kids.end();
    // Tested before child is detached, so a wrong ref leaves the tree unchanged.
    if (ref && at == kids.end()) return KEL_ERR_GENERIC;   // not a child of parent
    if (child == ref) return KEL_ERR_NONE;
    detach(child);
    // Detaching may have shifted this very list, so the position is looked up again. Moving c
    // before a in a, b, c first leaves a, b and then gives c, a, b.
    at = ref ? std::find(kids.begin(), kids.end(), ref) : kids.end();
    kids.insert(at, child);
    child->parent = p;
    return KEL_ERR_NONE;
}

KEL_API t_kel_err xmltree_node_replacechild(void* parent, t_xmltree_node* child, t_xmltree_node* old) {
    t_xmltree_document* doc;
    t_xmltree_node* p;
    if (!parent || !child || !node_ok(old)) return KEL_ERR_NULLPTR;
    if (!placeable(parent, child, &doc, &p)) return KEL_ERR_GENERIC;
    auto& kids = children_of(doc, p);
    if (std::find(kids.begin(), kids.end(), old) == kids.end()) return KEL_ERR_GENERIC;
    // Must come before the detach: that would take old out of the list too, and the search below
    // would find no slot to write.
    if (child == old) return KEL_ERR_NONE;
    detach(child);
    auto at = std::find(kids.begin(), kids.end(), old);
    *at = child;
    child->parent = p;
    // The replaced node is only detached; it can be placed again.
    old->parent = nullptr;
    return KEL_ERR_NONE;
}

KEL_API t_kel_err xmltree_node_removechild(void* parent, t_xmltree_node* child) {
    if (!parent || !node_ok(child)) return KEL_ERR_NULLPTR;
    std::vector<t_xmltree_node*>* kids = is_document(parent) ? static_cast<t_xmltree_document*>(parent)->top
                                         : is_element(static_cast<t_xmltree_node*>(parent))
                                             ? &static_cast<t_xmltree_node*>(parent)->children
                                             : nullptr;
    // Just direct children count; a node deeper down, or an attribute, is refused. The removed
    // node stays usable and can be placed elsewhere.
    if (!kids || std::find(kids->begin(), kids->end(), child) == kids->end()) return KEL_ERR_GENERIC;
    detach(child);
    return KEL_ERR_NONE;
}

KEL_API t_kel_err xmltree_node_removeallchildren(t_xmltree_node* node) {
    if (!node_ok(node)) return KEL_ERR_NULLPTR;
    // The children are detached and not freed, so pointers to them remain good and they can be
    // placed again.
    for (auto* c : node->children) c->parent = nullptr;
    node->children.clear();
    return KEL_ERR_NONE;
}

KEL_API long xmltree_node_haschildnodes(const t_xmltree_node* node) {
    return node_ok(node) && !node->children.empty() ? 1 : 0;
}

KEL_API t_xmltree_node* xmltree_node_clonenode(t_xmltree_node* node, long deep) {
    // The header is refused, as it describes the document and does not stand in the tree.
    if (!node_ok(node) || node == node->doc->header) return nullptr;
    return clone(node, deep != 0);
}

// ---- values ----

KEL_API t_kel_err xmltree_node_getnodevalasstring(const t_xmltree_node* node, long* length, char** text) {
    if (!node_ok(node) || !text) return KEL_ERR_NULLPTR;
    std::string v;
    // An element's value is the text and CDATA of its whole subtree in document order: x, then a
    // child holding y, then z gives xyz. Comments are left out. The caller releases the result
    // with sysmem_freeptr.
    if (node->type == XMLTREE_ELEMENT) {
        walk(node, [&](const t_xmltree_node* n) {
            if (n->type == XMLTREE_TEXT || n->type == XMLTREE_CDATA) v += n->value;
            return true;
        });
    } else {
        v = node->value;
    }
    *text = static_cast<char*>(sysmem_newptr(long(v.size()) + 1));
    if (!*text) return KEL_ERR_OUTOFMEM;
    std::memcpy(*text, v.c_str(), v.size() + 1);
    if (length) *length = long(v.size());
    return KEL_ERR_NONE;
}

// The typed setters below turn their value into text and end up in
// xmltree_node_setnodevalasstring, so on an element they too replace its whole content.
KEL_API t_kel_err xmltree_node_nodevalue(t_xmltree_node* node, long ac, const t_atom* av) {
    if (!node_ok(node)) return KEL_ERR_NULLPTR;
    return xmltree_node_setnodevalasstring(node, atoms_text(ac, av).c_str());
}
KEL_API t_kel_err xmltree_node_nodevalue_long(t_xmltree_node* node, t_atom_long v) {
    return node_ok(node) ? xmltree_node_setnodevalasstring(node, std::to_string(v).c_str()) : t_kel_err(KEL_ERR_NULLPTR);
}
KEL_API t_kel_err xmltree_node_nodevalue_float(t_xmltree_node* node, double v) {
    t_atom a;
    // Goes through an atom so that a float is spelled just as it is in a list of atoms.
    atom_setfloat(&a, v);
    return xmltree_node_nodevalue(node, 1, &a);
}
KEL_API t_kel_err xmltree_node_nodevalue_sym(t_xmltree_node* node, t_symbol* v) {
    return node_ok(node) ? xmltree_node_setnodevalasstring(node, v ? v->s_name : "") : t_kel_err(KEL_ERR_NULLPTR);
}
KEL_API t_kel_err xmltree_node_nodevalue_long_array(t_xmltree_node* node, long count, const t_atom_long* vals) {
    if (!node_ok(node)) return KEL_ERR_NULLPTR;
    return xmltree_node_setnodevalasstring(node, array_text(count, vals, atom_setlong).c_str());
}
KEL_API t_kel_err xmltree_node_nodevalue_float_array(t_xmltree_node* node, long count, const double* vals) {
    if (!node_ok(node)) return KEL_ERR_NULLPTR;
    return xmltree_node_setnodevalasstring(node, array_text(count, vals, atom_setfloat).c_str());
}
KEL_API t_kel_err xmltree_node_nodevalue_sym_array(t_xmltree_node* node, long count, t_symbol* const* vals) {
    if (!node_ok(node)) return KEL_ERR_NULLPTR;
    return xmltree_node_setnodevalasstring(
        node, array_text(count, vals, [](t_atom* a, t_symbol* s) { atom_setsym(a, s ? s : gensym("")); }).c_str());
}

namespace {
// Copies the text into a string and releases the block. A null or freed node gives an empty
// string, which the number getters then read as 0.
std::string node_value(const t_xmltree_node* node) {
    char* t = nullptr;
    if (xmltree_node_getnodevalasstring(node, nullptr, &t) != KEL_ERR_NONE) return {};
    std::string v = t;
    sysmem_freeptr(t);
    return v;
}
} // namespace

KEL_API t_atom_long xmltree_node_getnodevalue_long(const t_xmltree_node* node) {
    t_atom a = first_atom(node_value(node));
    return atom_getlong(&a);
}
KEL_API double xmltree_node_getnodevalue_float(const t_xmltree_node* node) {
    t_atom a = first_atom(node_value(node));
    return atom_getfloat(&a);
}
KEL_API t_symbol* xmltree_node_getnodevalue_sym(const t_xmltree_node* node) {
    return node_ok(node) ? gensym(node_value(node).c_str()) : gensym("");
}
// This getter and the two below store at most max items but answer the full count, so the caller
// can tell that its array was too small.
KEL_API long xmltree_node_getnodevalue_long_array(const t_xmltree_node* node, long max, t_atom_long* vals) {
    return value_array(node_value(node), max, vals, atom_getlong);
}
KEL_API long xmltree_node_getnodevalue_float_array(const t_xmltree_node* node, long max, double* vals) {
    return value_array(node_value(node), max, vals, atom_getfloat);
}
KEL_API long xmltree_node_getnodevalue_sym_array(const t_xmltree_node* node, long max, t_symbol** vals) {
    return value_array(node_value(node), max, vals, atom_getsym);
}

// ---- character data ----

KEL_API t_kel_err xmltree_charnode_appenddata(t_xmltree_node* node, const char* text) {
    if (!is_char(node) || !text) return KEL_ERR_NULLPTR;
    node->value += text;
    return KEL_ERR_NONE;
}

// Offsets count characters, not bytes; an offset equal to the length appends, and one beyond it is
// refused without a change.
KEL_API t_kel_err xmltree_charnode_insertdata(t_xmltree_node* node, long offset, const char* text) {
    if (!is_char(node) || !text) return KEL_ERR_NULLPTR;
    size_t at = byte_at(node->value, offset);
    if (at == std::string::npos) return KEL_ERR_GENERIC;
    value_ref(node).insert(at, text);
    return KEL_ERR_NONE;
}

KEL_API t_kel_err xmltree_charnode_deletedata(t_xmltree_node* node, long offset, long count) {
    return xmltree_charnode_replacedata(node, offset, count, "");
}

KEL_API t_kel_err xmltree_charnode_replacedata(t_xmltree_node* node, long offset, long count, const char* text) {
    if (!is_char(node) || !text) return KEL_ERR_NULLPTR;
    if (count < 0) return KEL_ERR_GENERIC;
    // Both ends are turned into byte offsets before the value changes. With a two-byte second
    // character, offset 1 and count 1 give bytes 1 to 3, so the whole character is replaced.
    size_t from = byte_at(node->value, offset);
    if (from == std::string::npos) return KEL_ERR_GENERIC;
    size_t to = byte_at(node->value, offset + count);
    if (to == std::string::npos) to = node->value.size();   // to the end
    node->value.replace(from, to - from, text);
    return KEL_ERR_NONE;
}

// Answers a new block that the caller releases with sysmem_freeptr. A count that runs past the end
// gives what there is; an offset past the end gives null.
KEL_API char* xmltree_charnode_substringdata(const t_xmltree_node* node, long offset, long count) {
    if (!is_char(node) || count < 0) return nullptr;
    size_t from = byte_at(node->value, offset);
    if (from == std::string::npos) return nullptr;
    size_t to = byte_at(node->value, offset + count);
    if (to == std::string::npos) to = node->value.size();
    std::string part = node->value.substr(from, to - from);
    char* p = static_cast<char*>(sysmem_newptr(long(part.size()) + 1));
    if (p) std::memcpy(p, part.c_str(), part.size() + 1);
    return p;
}

KEL_API t_xmltree_node* xmltree_text_splittext(t_xmltree_node* node, long offset) {
    if (!node_ok(node) || (node->type != XMLTREE_TEXT && node->type != XMLTREE_CDATA)) return nullptr;
    size_t at = byte_at(node->value, offset);
    if (at == std::string::npos) return nullptr;
    // The tail is copied into its own node before the value is cut, since resizing would remove
    // the bytes it is read from. Splitting hello at 2 leaves he here and llo in the new node;
    // splitting at the end gives an empty second node.
    t_xmltree_node* rest = xmltree_charnode_new(node->doc, node->type, node->value.c_str() + at);
    node->value.resize(at);
    // The second part follows the first wherever the first stands.
    if (std::vector<t_xmltree_node*>* v = siblings_of(node)) {
        // A detached node has no list to stand in, so then the second part stays detached too.
        v->insert(std::find(v->begin(), v->end(), node) + 1, rest);
        rest->parent = node->parent;
    }
    return rest;
}

KEL_API t_xmltree_node* xmltree_cdata_splittext(t_xmltree_node* node, long offset) {
    return node_ok(node) && node->type == XMLTREE_CDATA ? xmltree_text_splittext(node, offset) : nullptr;
}

// ---- elements and their attributes ----

KEL_API t_linklist* xmltree_element_getelementsbytagname(t_xmltree_node* element, t_symbol* name) {
    if (!is_element(element) || !name) return nullptr;
    t_linklist* list = linklist_new();
    if (!list) return nullptr;
    linklist_flags(list, OBJ_FLAG_DATA);
    walk(element, [&](const t_xmltree_node* n) {
        // The walk begins at the element itself, which is left out of its own result even when its
        // name matches.
        if (n != element && n->type == XMLTREE_ELEMENT && n->name == name)
            linklist_append(list, const_cast<t_xmltree_node*>(n));
        return true;
    });
    return list;
}

// Gives the attribute node itself, which can be changed or removed, where
// xmltree_element_getattribute gives just its text.
KEL_API t_xmltree_node* xmltree_element_getattributenode(t_xmltree_node* element, t_symbol* name) {
    if (!is_element(element)) return nullptr;
    for (auto* a : element->attributes)
        if (a->name == name) return a;
    return nullptr;
}

KEL_API t_kel_err xmltree_element_removeattribute(t_xmltree_node* element, t_symbol* name) {
    t_xmltree_node* a = xmltree_element_getattributenode(element, name);
    return a ? xmltree_element_removeattributenode(element, a) : t_kel_err(KEL_ERR_GENERIC);
}

KEL_API t_kel_err xmltree_element_removeattributenode(t_xmltree_node* element, t_xmltree_node* attribute) {
    if (!is_element(element) || !node_ok(attribute)) return KEL_ERR_NULLPTR;
    auto& v = element->attributes;
    auto at = std::find(v.begin(), v.end(), attribute);
    if (at == v.end()) return KEL_ERR_GENERIC;
    v.erase(at);
    // With its parent cleared the attribute can be put on another element, which
    // xmltree_element_setattributenode would refuse otherwise.
    attribute->parent = nullptr;
    return KEL_ERR_NONE;
}

namespace {
t_kel_err set_attr_text(t_xmltree_node* element, t_symbol* name, const std::string& text) {
    if (!is_element(element) || !name) return KEL_ERR_NULLPTR;
    if (!valid_name(name)) return KEL_ERR_GENERIC;
    // An attribute that exists already is changed in place, so pointers to its node stay current;
    // xmltree_element_setattribute puts a new node in its place instead.
    if (t_xmltree_node* a = xmltree_element_getattributenode(element, name)) {
        a->value = text;
        return KEL_ERR_NONE;
    }
    t_xmltree_node* a = make_node(element->doc, XMLTREE_ATTRIBUTE, name);
    a->value = text;
    return xmltree_element_setattributenode(element, a);
}
// A missing attribute reads as empty text, so the typed getters below give 0, the empty symbol or
// a count of 0 and do not tell absent from empty.
std::string attr_text(t_xmltree_node* element, t_symbol* name) {
    t_xmltree_node* a = xmltree_element_getattributenode(element, name);
    return a ? a->value : std::string();
}
} // namespace

KEL_API t_kel_err xmltree_element_setattribute_long(t_xmltree_node* element, t_symbol* name, t_atom_long v) {
    return set_attr_text(element, name, std::to_string(v));
}
KEL_API t_kel_err xmltree_element_setattribute_float(t_xmltree_node* element, t_symbol* name, double v) {
    t_atom a;
    atom_setfloat(&a, v);
    return set_attr_text(element, name, atoms_text(1, &a));
}
KEL_API t_kel_err xmltree_element_setattribute_sym(t_xmltree_node* element, t_symbol* name, t_symbol* v) {
    return set_attr_text(element, name, v ? v->s_name : "");
}
KEL_API t_kel_err xmltree_element_setattribute_long_array(t_xmltree_node* element, t_symbol* name, long count,
                                                          const t_atom_long* vals) {
    return set_attr_text(element, name, array_text(count, vals, atom_setlong));
}
KEL_API t_kel_err xmltree_element_setattribute_float_array(t_xmltree_node* element, t_symbol* name, long count,
                                                           const double* vals) {
    return set_attr_text(element, name, array_text(count, vals, atom_setfloat));
}
KEL_API t_kel_err xmltree_element_setattribute_sym_array(t_xmltree_node* element, t_symbol* name, long count,
                                                         t_symbol* const* vals) {
    return set_attr_text(element, name,
                         array_text(count, vals, [](t_atom* a, t_symbol* s) { atom_setsym(a, s ? s : gensym("")); }));
}

KEL_API t_atom_long xmltree_element_getattribute_long(t_xmltree_node* element, t_symbol* name) {
    t_atom a = first_atom(attr_text(element, name));
    return atom_getlong(&a);
}
KEL_API double xmltree_element_getattribute_float(t_xmltree_node* element, t_symbol* name) {
    t_atom a = first_atom(attr_text(element, name));
    return atom_getfloat(&a);
}
KEL_API t_symbol* xmltree_element_getattribute_sym(t_xmltree_node* element, t_symbol* name) {
    return gensym(attr_text(element, name).c_str());
}
KEL_API long xmltree_element_getattribute_long_array(t_xmltree_node* element, t_symbol* name, long max,
                                                     t_atom_long* vals) {
    return value_array(attr_text(element, name), max, vals, atom_getlong);
}
KEL_API long xmltree_element_getattribute_float_array(t_xmltree_node* element, t_symbol* name, long max,
                                                      double* vals) {
    return value_array(attr_text(element, name), max, vals, atom_getfloat);
}
KEL_API long xmltree_element_getattribute_sym_array(t_xmltree_node* element, t_symbol* name, long max,
                                                    t_symbol** vals) {
    return value_array(attr_text(element, name), max, vals, atom_getsym);
}

// Tests for linklist_findfirst: an element (an attribute) named like the symbol.
KEL_API long xmltree_element_symcompare(void* node, void* name) {
    auto* n = static_cast<t_xmltree_node*>(node);
    return is_element(n) && n->name == name ? 1 : 0;
}
KEL_API long xmltree_attr_symcompare(void* node, void* name) {
    auto* n = static_cast<t_xmltree_node*>(node);
    return node_ok(n) && n->type == XMLTREE_ATTRIBUTE && n->name == name ? 1 : 0;
}

// ---- the node's text ----

KEL_API t_kel_err xmltree_node_write(t_xmltree_node* node, long flags, char** text, long* length) {
    if (!node_ok(node) || !text) return KEL_ERR_NULLPTR;
    *text = nullptr;
    std::string out;
    // serialize has no form for an attribute on its own, so it is written here as name and quoted
    // value, escaped as it would be inside a tag.
    if (node->type == XMLTREE_ATTRIBUTE) {
        out = std::string(node->name->s_name) + "=\"";
        escape_into(out, node->value, true);
        out += "\"\n";
    } else {
        serialize({node}, flags != 0, out);
    }
    *text = static_cast<char*>(sysmem_newptr(long(out.size()) + 1));
    if (!*text) return KEL_ERR_OUTOFMEM;
    std::memcpy(*text, out.c_str(), out.size() + 1);
    if (length) *length = long(out.size());
    return KEL_ERR_NONE;
}

// ---- the node interface as messages of a class ----

namespace {
// In these messages the receiving object is ignored: the nodes passed along say what to work on.
// Error codes are widened to pointer size before the cast, as a message answers with a pointer.
void* m_appendchild(t_object*, void* parent, t_xmltree_node* child) {
    return (void*)(t_atom_long)xmltree_node_appendchild(parent, child);
}
void* m_insertbefore(t_object*, void* parent, t_xmltree_node* child, t_xmltree_node* ref) {
    return (void*)(t_atom_long)xmltree_node_insertbefore(parent, child, ref);
}
void* m_removechild(t_object*, void* parent, t_xmltree_node* child) {
    return (void*)(t_atom_long)xmltree_node_removechild(parent, child);
}
void* m_replacechild(t_object*, void* parent, t_xmltree_node* child, t_xmltree_node* old) {
    return (void*)(t_atom_long)xmltree_node_replacechild(parent, child, old);
}
void* m_clonenode(t_object*, t_xmltree_node* node, long deep) { return xmltree_node_clonenode(node, deep); }
void* m_haschildnodes(t_object*, t_xmltree_node* node) { return (void*)xmltree_node_haschildnodes(node); }
void* m_appenddata(t_object*, t_xmltree_node* node, const char* text) {
    return (void*)(t_atom_long)xmltree_charnode_appenddata(node, text);
}
void* m_insertdata(t_object*, t_xmltree_node* node, long offset, const char* text) {
    return (void*)(t_atom_long)xmltree_charnode_insertdata(node, offset, text);
}
void* m_deletedata(t_object*, t_xmltree_node* node, long offset, long count) {
    return (void*)(t_atom_long)xmltree_charnode_deletedata(node, offset, count);
}
// The answer is a new block, so the sender of this message has to release it.
void* m_substringdata(t_object*, t_xmltree_node* node, long offset, long count) {
    return xmltree_charnode_substringdata(node, offset, count);
}
} // namespace

KEL_API void xmltree_node_addinterface(t_class* c) {
    if (!c) return;
    class_addmethod(c, (method)m_appendchild, "appendchild", A_CANT, 0);
    class_addmethod(c, (method)m_insertbefore, "insertbefore", A_CANT, 0);
    class_addmethod(c, (method)m_removechild, "removechild", A_CANT, 0);
    class_addmethod(c, (method)m_replacechild, "replacechild", A_CANT, 0);
    class_addmethod(c, (method)m_clonenode, "clonenode", A_CANT, 0);
    class_addmethod(c, (method)m_haschildnodes, "haschildnodes", A_CANT, 0);
}

KEL_API void xmltree_charnode_addinterface(t_class* c) {
    if (!c) return;
    // Includes the node messages, so a class that calls this need not call
    // xmltree_node_addinterface as well.
    xmltree_node_addinterface(c);
    class_addmethod(c, (method)m_appenddata, "appenddata", A_CANT, 0);
    class_addmethod(c, (method)m_insertdata, "insertdata", A_CANT, 0);
    class_addmethod(c, (method)m_deletedata, "deletedata", A_CANT, 0);
    class_addmethod(c, (method)m_substringdata, "substringdata", A_CANT, 0);
}
