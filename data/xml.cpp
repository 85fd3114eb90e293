// XML document trees over expat. Nodes live in their document's pool, so freeing
// and walking never recurse (deeply nested input cannot exhaust the stack).
#include "data/kel_xml.h"

#include <expat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/kel_charset.h"

namespace {
constexpr uint64_t kNodeMark = 0x786d6c6e6f646521ULL;   // never equal to the live-object mark
constexpr size_t kMaxIndent = 32;
}

struct _xmltree_node {
    void* reserved;        // keeps the mark where an object header has its live mark
    uint64_t mark;
    t_xmltree_document* doc;
    long type;
    t_symbol* name;
    std::string value;
    _xmltree_node* parent = nullptr;
    std::vector<_xmltree_node*> children;
    std::vector<_xmltree_node*> attributes;
};

struct _xmltree_document {
    t_object ob;
    std::vector<std::unique_ptr<_xmltree_node>>* pool;
    std::vector<_xmltree_node*>* top;   // top-level nodes in order
    _xmltree_node* header;
};

namespace {

t_class* s_class = nullptr;
t_symbol* s_text = nullptr;
t_symbol* s_comment = nullptr;

t_xmltree_node* make_node(t_xmltree_document* doc, long type, t_symbol* name) {
    auto n = std::make_unique<_xmltree_node>();
    n->reserved = nullptr;
    n->mark = kNodeMark;
    n->doc = doc;
    n->type = type;
    n->name = name;
    t_xmltree_node* p = n.get();
    doc->pool->push_back(std::move(n));
    return p;
}

void clear(t_xmltree_document* doc) {
    doc->pool->clear();
    doc->top->clear();
    doc->header = nullptr;
}

void* doc_new() {
    auto* x = static_cast<t_xmltree_document*>(object_alloc(s_class));
    if (!x) return nullptr;
    x->pool = new std::vector<std::unique_ptr<_xmltree_node>>;
    x->top = new std::vector<_xmltree_node*>;
    x->header = nullptr;
    return x;
}

void doc_free(t_xmltree_document* x) {
    delete x->pool;
    delete x->top;
}

void* readbuffer_method(t_xmltree_document* x, const char* text, long length) {
    return reinterpret_cast<void*>(xmltree_document_readbuffer(x, text, length));
}

void* getelements_method(t_xmltree_document* x, t_symbol* name) {
    return xmltree_document_getelementsbytagname(x, name);
}

// ---- reading ----

struct Reader {
    t_xmltree_document* doc;
    std::vector<t_xmltree_node*> open;   // elements not yet closed

    void add(t_xmltree_node* n) {
        if (open.empty()) {
            doc->top->push_back(n);
        } else {
            n->parent = open.back();
            open.back()->children.push_back(n);
        }
    }
    std::vector<t_xmltree_node*>& siblings() { return open.empty() ? *doc->top : open.back()->children; }
};

void XMLCALL on_start(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* r = static_cast<Reader*>(ud);
    t_xmltree_node* e = make_node(r->doc, XMLTREE_ELEMENT, gensym(name));
    for (const XML_Char** a = atts; a && a[0]; a += 2) {
        t_xmltree_node* at = make_node(r->doc, XMLTREE_ATTRIBUTE, gensym(a[0]));
        at->value = a[1];
        at->parent = e;
        e->attributes.push_back(at);
    }
    r->add(e);
    r->open.push_back(e);
}

void XMLCALL on_end(void* ud, const XML_Char*) {
    auto* r = static_cast<Reader*>(ud);
    if (!r->open.empty()) r->open.pop_back();
}

void XMLCALL on_chars(void* ud, const XML_Char* s, int len) {
    auto* r = static_cast<Reader*>(ud);
    if (r->open.empty()) return;   // only white space can stand outside the top element
    auto& sib = r->siblings();
    // Expat hands text over in pieces; consecutive pieces make one text node.
    if (!sib.empty() && sib.back()->type == XMLTREE_TEXT) {
        sib.back()->value.append(s, size_t(len));
        return;
    }
    t_xmltree_node* t = make_node(r->doc, XMLTREE_TEXT, s_text);
    t->value.assign(s, size_t(len));
    r->add(t);
}

void XMLCALL on_comment(void* ud, const XML_Char* s) {
    auto* r = static_cast<Reader*>(ud);
    t_xmltree_node* c = make_node(r->doc, XMLTREE_COMMENT, s_comment);
    c->value = s;
    r->add(c);
}

void XMLCALL on_decl(void* ud, const XML_Char* version, const XML_Char* encoding, int standalone) {
    auto* r = static_cast<Reader*>(ud);
    t_xmltree_node* h = make_node(r->doc, XMLTREE_HEADER, gensym("xml"));
    h->value = encoding ? encoding : "UTF-8";
    (void)version;
    (void)standalone;
    r->doc->header = h;
}

// ---- writing ----

void escape_into(std::string& out, const std::string& s, bool attribute) {
    for (char c : s) {
        // XML has no way to write these, not even as references; keep the file readable.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += "\xEF\xBF\xBD";
            continue;
        }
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
    for (const unsigned char* q = p; *q; ++q) {
        unsigned char c = *q;
        bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
        bool more = (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!(start || (q != p && more))) return false;
    }
    return true;
}

bool only_elements(const t_xmltree_node* n) {
    for (const auto* c : n->children)
        if (c->type == XMLTREE_TEXT) return false;
    return true;
}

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
    auto leaf = [&](const t_xmltree_node* n) {
        if (n->type == XMLTREE_TEXT) {
            escape_into(out, n->value, false);
        } else if (n->type == XMLTREE_COMMENT) {
            out += "<!--" + n->value + "-->";
        }
    };
    for (size_t i = 0; i < top.size(); ++i) {
        const t_xmltree_node* root = top[i];
        if (i) out += '\n';
        if (root->type != XMLTREE_ELEMENT) {
            leaf(root);
            continue;
        }
        stack.push_back({root, 0, indent && only_elements(root)});
        open_tag(out, root);
        if (root->children.empty()) {
            out += "/>";
            stack.pop_back();
            continue;
        }
        out += '>';
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next == f.node->children.size()) {
                if (f.pretty) newline(stack.size() - 1);
                out += "</";
                out += f.node->name->s_name;
                out += '>';
                stack.pop_back();
                continue;
            }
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
    std::vector<const t_xmltree_node*> stack{n};
    while (!stack.empty()) {
        const t_xmltree_node* c = stack.back();
        stack.pop_back();
        if (!f(c)) return;
        for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) stack.push_back(*it);
    }
}

bool is_document(void* p) {
    auto* o = static_cast<t_object*>(p);
    return o && o->o_magic == KEL_MAGIC && s_class && object_class(o) == s_class;
}

} // namespace

KEL_API void xmltree_init(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        s_text = gensym("text");
        s_comment = gensym("comment");
        t_class* c = class_new("xmltree_document", (method)doc_new, (method)doc_free, sizeof(t_xmltree_document),
                               nullptr, 0);
        class_addmethod(c, (method)readbuffer_method, "readbuffer", A_CANT, 0);
        class_addmethod(c, (method)getelements_method, "getelementsbytagname", A_CANT, 0);
        class_register(gensym("nobox"), c);
        s_class = c;
    });
}

KEL_API t_xmltree_document* xmltree_document_new(void) {
    xmltree_init();
    return static_cast<t_xmltree_document*>(object_new_imp(gensym("nobox"), gensym("xmltree_document"), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

KEL_API t_kel_err xmltree_document_readbuffer(t_xmltree_document* doc, const char* text, long length) {
    if (!doc || (!text && length > 0)) return KEL_ERR_NULLPTR;
    if (length < 0) length = text ? long(std::strlen(text)) : 0;
    clear(doc);
    XML_Parser p = XML_ParserCreate(nullptr);
    if (!p) return KEL_ERR_OUTOFMEM;
    Reader r{doc, {}};
    XML_SetUserData(p, &r);
    XML_SetElementHandler(p, on_start, on_end);
    XML_SetCharacterDataHandler(p, on_chars);
    XML_SetCommentHandler(p, on_comment);
    XML_SetXmlDeclHandler(p, on_decl);
    t_kel_err err = KEL_ERR_NONE;
    long done = 0;
    do {   // in pieces: expat takes an int length
        int n = int(std::min<long>(length - done, 1L << 30));
        bool last = done + n == length;
        if (XML_Parse(p, text + done, n, last) == XML_STATUS_ERROR) {
            object_error(&doc->ob, "%s at line %lu, column %lu", XML_ErrorString(XML_GetErrorCode(p)),
                         (unsigned long)XML_GetCurrentLineNumber(p), (unsigned long)XML_GetCurrentColumnNumber(p) + 1);
            err = KEL_ERR_GENERIC;
            break;
        }
        done += n;
    } while (done < length);
    XML_ParserFree(p);
    if (err) clear(doc);
    return err;
}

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

KEL_API t_xmltree_node* xmltree_document_getdocumentelement(t_xmltree_document* doc) {
    if (!doc) return nullptr;
    for (t_xmltree_node* n : *doc->top)
        if (n->type == XMLTREE_ELEMENT) return n;
    return nullptr;
}

KEL_API t_xmltree_node* xmltree_document_createheader(t_xmltree_document* doc, t_symbol* encoding) {
    if (!doc) return nullptr;
    t_xmltree_node* h = make_node(doc, XMLTREE_HEADER, gensym("xml"));
    h->value = encoding && *encoding->s_name ? encoding->s_name : "UTF-8";
    doc->header = h;
    return h;
}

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

KEL_API t_kel_err xmltree_element_setattributenode(t_xmltree_node* element, t_xmltree_node* attribute) {
    if (!element || !attribute) return KEL_ERR_NULLPTR;
    if (element->type != XMLTREE_ELEMENT || attribute->type != XMLTREE_ATTRIBUTE || attribute->doc != element->doc ||
        (attribute->parent && attribute->parent != element))
        return KEL_ERR_GENERIC;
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

KEL_API t_kel_err xmltree_node_appendchild(void* parent, t_xmltree_node* child) {
    if (!parent || !child) return KEL_ERR_NULLPTR;
    if (child->parent || child->type == XMLTREE_ATTRIBUTE || child->type == XMLTREE_HEADER) return KEL_ERR_GENERIC;
    if (is_document(parent)) {
        auto* doc = static_cast<t_xmltree_document*>(parent);
        if (child->doc != doc) return KEL_ERR_GENERIC;
        for (auto* t : *doc->top)
            if (t == child) return KEL_ERR_GENERIC;
        doc->top->push_back(child);
        return KEL_ERR_NONE;
    }
    auto* p = static_cast<t_xmltree_node*>(parent);
    if (p->mark != kNodeMark || p->type != XMLTREE_ELEMENT || p->doc != child->doc) return KEL_ERR_GENERIC;
    for (const t_xmltree_node* up = p; up; up = up->parent)
        if (up == child) return KEL_ERR_GENERIC;   // a node cannot hold itself
    for (auto* t : *child->doc->top)
        if (t == child) return KEL_ERR_GENERIC;
    child->parent = p;
    p->children.push_back(child);
    return KEL_ERR_NONE;
}

KEL_API long xmltree_node_gettype(const t_xmltree_node* node) { return node ? node->type : 0; }
KEL_API t_symbol* xmltree_node_getnodename(const t_xmltree_node* node) { return node ? node->name : nullptr; }
KEL_API const char* xmltree_node_getnodevalue(const t_xmltree_node* node) {
    return !node ? nullptr : node->type == XMLTREE_ELEMENT ? "" : node->value.c_str();
}
KEL_API t_xmltree_node* xmltree_node_getparent(const t_xmltree_node* node) { return node ? node->parent : nullptr; }
KEL_API long xmltree_node_getchildcount(const t_xmltree_node* node) { return node ? long(node->children.size()) : 0; }
KEL_API t_xmltree_node* xmltree_node_getchild(const t_xmltree_node* node, long index) {
    if (!node || index < 0 || size_t(index) >= node->children.size()) return nullptr;
    return node->children[size_t(index)];
}

KEL_API const char* xmltree_element_getattribute(const t_xmltree_node* element, t_symbol* name) {
    if (!element) return nullptr;
    for (const auto* a : element->attributes)
        if (a->name == name) return a->value.c_str();
    return nullptr;
}

KEL_API t_kel_err xml_textslurp(const t_xmltree_node* node, t_xml_textbuf* buf) {
    if (!node || !buf || !buf->buffer || buf->size <= 0) return KEL_ERR_NULLPTR;
    if (buf->used < 0 || buf->used >= buf->size) buf->used = buf->size - 1;
    buf->buffer[buf->used] = 0;
    bool full = buf->used == buf->size - 1;
    if (full) return KEL_ERR_NONE;
    auto append = [&](const std::string& s) {
        long room = buf->size - 1 - buf->used;
        long n = long(s.size());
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
            return !full;
        });
    }
    buf->buffer[buf->used] = 0;
    return KEL_ERR_NONE;
}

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

KEL_API t_kel_err xmltree_document_totext(t_xmltree_document* doc, long flags, char** text, long* length) {
    if (!doc || !text) return KEL_ERR_NULLPTR;
    *text = nullptr;
    if (length) *length = 0;
    std::string enc = doc->header ? doc->header->value : "UTF-8";
    std::string out;
    if (doc->header) out = "<?xml version=\"1.0\" encoding=\"" + enc + "\"?>\n";
    serialize(*doc->top, flags != 0, out);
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

KEL_API t_kel_err xmltree_document_write(t_xmltree_document* doc, short path, long flags, const t_atom* fullpath) {
    if (!doc) return KEL_ERR_NULLPTR;
    t_symbol* name = fullpath && atom_gettype(fullpath) == A_SYM ? atom_getsym(fullpath) : nullptr;
    if (path != 0 || !name || !*name->s_name) {
        object_error(&doc->ob, "write: needs the full path of the file");
        return KEL_ERR_GENERIC;
    }
    char* text = nullptr;
    long length = 0;
    t_kel_err err = xmltree_document_totext(doc, flags, &text, &length);
    if (err) return KEL_ERR_GENERIC;
    FILE* f = std::fopen(name->s_name, "wb");
    if (!f) {
        object_error(&doc->ob, "write: can't create %s: %s", name->s_name, std::strerror(errno));
        sysmem_freeptr(text);
        return KEL_ERR_GENERIC;
    }
    bool ok = std::fwrite(text, 1, size_t(length), f) == size_t(length);
    ok = std::fclose(f) == 0 && ok;
    sysmem_freeptr(text);
    if (!ok) {
        object_error(&doc->ob, "write: error writing %s", name->s_name);
        return KEL_ERR_GENERIC;
    }
    return KEL_ERR_NONE;
}
