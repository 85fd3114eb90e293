// XML document trees: the class "xmltree_document" ("nobox") reads a text into
// nodes (through expat), finds nodes by name, builds and writes documents.
// Nodes belong to their document and go with it.
#ifndef KEL_DATA_XML_H
#define KEL_DATA_XML_H

#include "data/linklist.h"

KEL_BEGIN_C

typedef struct _xmltree_document t_xmltree_document;
typedef struct _xmltree_node t_xmltree_node;

enum e_xmltree_nodetype {
    XMLTREE_ELEMENT = 1,
    XMLTREE_ATTRIBUTE = 2,
    XMLTREE_TEXT = 3,        // named "text"
    XMLTREE_COMMENT = 8,     // named "comment"
    XMLTREE_HEADER = 7,      // the XML declaration
};

// A bounded text buffer; used counts the bytes held (without the terminator).
typedef struct _xml_textbuf {
    char* buffer;
    long size;
    long used;
} t_xml_textbuf;

KEL_API void xmltree_init(void);
KEL_API t_xmltree_document* xmltree_document_new(void);
// Replaces the document's content by the parsed text. -1 with a console error
// naming line and column for text that is not well-formed (the document is then empty).
KEL_API t_kel_err xmltree_document_readbuffer(t_xmltree_document* doc, const char* text, long length);
// Nodes named name in document order, in a new list that does not own them.
KEL_API t_linklist* xmltree_document_getelementsbytagname(t_xmltree_document* doc, t_symbol* name);
// The top element (null when empty).
KEL_API t_xmltree_node* xmltree_document_getdocumentelement(t_xmltree_document* doc);

// Building. New nodes belong to the document; appendchild with the document
// itself as parent adds a top-level node.
KEL_API t_xmltree_node* xmltree_document_createheader(t_xmltree_document* doc, t_symbol* encoding);
KEL_API t_xmltree_node* xmltree_document_createelement(t_xmltree_document* doc, t_symbol* name);
KEL_API t_xmltree_node* xmltree_document_createattribute(t_xmltree_document* doc, t_symbol* name);
KEL_API t_xmltree_node* xmltree_document_createtextnode(t_xmltree_document* doc, const char* text);
// An attribute's value, a text's text, or an element's whole content as one text.
KEL_API t_kel_err xmltree_node_setnodevalasstring(t_xmltree_node* node, const char* text);
KEL_API t_kel_err xmltree_element_setattributenode(t_xmltree_node* element, t_xmltree_node* attribute);
// The atoms as message text become the value.
KEL_API t_kel_err xmltree_element_setattribute(t_xmltree_node* element, t_symbol* name, long ac, const t_atom* av);
// -1 for a child that already has a parent, an attribute, or a node of another document.
KEL_API t_kel_err xmltree_node_appendchild(void* parent, t_xmltree_node* child);

// Reading nodes.
KEL_API long xmltree_node_gettype(const t_xmltree_node* node);
KEL_API t_symbol* xmltree_node_getnodename(const t_xmltree_node* node);
KEL_API const char* xmltree_node_getnodevalue(const t_xmltree_node* node);   // "" for elements
KEL_API t_xmltree_node* xmltree_node_getparent(const t_xmltree_node* node);
KEL_API long xmltree_node_getchildcount(const t_xmltree_node* node);
KEL_API t_xmltree_node* xmltree_node_getchild(const t_xmltree_node* node, long index);
KEL_API const char* xmltree_element_getattribute(const t_xmltree_node* element, t_symbol* name);   // null when absent

// Appends the node's text (for an element all the text inside it) to the
// buffer, cut at a character boundary when the buffer is full; always terminated.
KEL_API t_kel_err xml_textslurp(const t_xmltree_node* node, t_xml_textbuf* buf);
// A new text with & < > " ' as entities, *length set to its length (read as the
// input length when >= 0), or null when the text holds none of them.
KEL_API char* xmltree_convert_entities(const char* text, long* length);

// The document as text in its header's encoding (UTF-8 without a header); a new
// zero-terminated buffer (sysmem_freeptr). Nonzero flags indent nested elements.
KEL_API t_kel_err xmltree_document_totext(t_xmltree_document* doc, long flags, char** text, long* length);
// Writes the document, as totext gives it, to the file named by the symbol in
// fullpath (path 0). 0, or -1 with a console error.
KEL_API t_kel_err xmltree_document_write(t_xmltree_document* doc, short path, long flags, const t_atom* fullpath);

KEL_END_C

#endif
