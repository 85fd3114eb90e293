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
    XMLTREE_CDATA = 4,       // named "cdata"
    XMLTREE_COMMENT = 8,     // named "comment"
    XMLTREE_HEADER = 7,      // the XML declaration
    XMLTREE_PROCESSING_INSTRUCTION = 7,   // named by its target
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

// ---- the parser's handlers, with the document as their user data; called in the
// order a parser would, they build the tree as reading a text does ----
KEL_API void xmltree_document_xmlparse_element_start(t_xmltree_document* doc, const char* name, const char** atts);
KEL_API void xmltree_document_xmlparse_element_end(t_xmltree_document* doc, const char* name);
KEL_API void xmltree_document_xmlparse_characterdata(t_xmltree_document* doc, const char* s, long len);
KEL_API void xmltree_document_xmlparse_comment(t_xmltree_document* doc, const char* s);
KEL_API void xmltree_document_xmlparse_cdata_start(t_xmltree_document* doc);
KEL_API void xmltree_document_xmlparse_cdata_end(t_xmltree_document* doc);
KEL_API void xmltree_document_xmlparse_doctype_start(t_xmltree_document* doc, const char* name, const char* sysid,
                                                     const char* pubid, long has_internal_subset);
KEL_API void xmltree_document_xmlparse_doctype_end(t_xmltree_document* doc);
KEL_API void xmltree_document_xmlparse_default(t_xmltree_document* doc, const char* s, long len);

// ---- documents ----
// Reads the file (a name in the folder path; path 0: a full name), up to 256 MiB.
KEL_API t_kel_err xmltree_document_read(t_xmltree_document* doc, const char* filename, short path);
// The full name of the file last read, or the empty symbol.
KEL_API t_symbol* xmltree_document_filename(t_xmltree_document* doc);
// Posts the document's text on the console, a row per line.
KEL_API void xmltree_document_print(t_xmltree_document* doc);
KEL_API void xmltree_document_free(t_xmltree_document* doc);
KEL_API t_xmltree_node* xmltree_document_createcomment(t_xmltree_document* doc, const char* text);
KEL_API t_xmltree_node* xmltree_document_createcdatasection(t_xmltree_document* doc, const char* text);
t_xmltree_node* xmltree_document_createprocessinginstruction(t_xmltree_document* doc, t_symbol* target, const char* data);

// ---- nodes made, placed and freed. New nodes belong to the document and wait
// detached; freeing takes a node and what it holds out of the tree and makes any later
// use of it refused (the memory goes with the document). Comments may not hold "--". ----
KEL_API t_xmltree_node* xmltree_node_new(t_xmltree_document* doc, long type, t_symbol* name);
KEL_API t_xmltree_node* xmltree_element_new(t_xmltree_document* doc, t_symbol* name);
KEL_API t_xmltree_node* xmltree_attribute_new(t_xmltree_document* doc, t_symbol* name);
KEL_API t_xmltree_node* xmltree_charnode_new(t_xmltree_document* doc, long type, const char* text);
KEL_API t_xmltree_node* xmltree_text_new(t_xmltree_document* doc, const char* text);
KEL_API t_xmltree_node* xmltree_cdata_new(t_xmltree_document* doc, const char* text);
KEL_API t_xmltree_node* xmltree_comment_new(t_xmltree_document* doc, const char* text);
KEL_API void xmltree_node_free(t_xmltree_node* node);
KEL_API void xmltree_element_free(t_xmltree_node* node);
KEL_API void xmltree_attribute_free(t_xmltree_node* node);
KEL_API void xmltree_charnode_free(t_xmltree_node* node);
KEL_API void xmltree_text_free(t_xmltree_node* node);
KEL_API void xmltree_cdata_free(t_xmltree_node* node);
KEL_API void xmltree_comment_free(t_xmltree_node* node);
// parent: an element or the document. ref null inserts at the end; a node already
// placed moves.
KEL_API t_kel_err xmltree_node_insertbefore(void* parent, t_xmltree_node* child, t_xmltree_node* ref);
KEL_API t_kel_err xmltree_node_replacechild(void* parent, t_xmltree_node* child, t_xmltree_node* old);
KEL_API t_kel_err xmltree_node_removechild(void* parent, t_xmltree_node* child);
KEL_API t_kel_err xmltree_node_removeallchildren(t_xmltree_node* node);
KEL_API long xmltree_node_haschildnodes(const t_xmltree_node* node);
// A detached copy (deep: with everything inside).
KEL_API t_xmltree_node* xmltree_node_clonenode(t_xmltree_node* node, long deep);
// The node's text in a new block (an element: all the text inside it).
KEL_API t_kel_err xmltree_node_getnodevalasstring(const t_xmltree_node* node, long* length, char** text);
// Values as atoms' text: setting (nodevalue) and reading (getnodevalue).
KEL_API t_kel_err xmltree_node_nodevalue(t_xmltree_node* node, long ac, const t_atom* av);
KEL_API t_kel_err xmltree_node_nodevalue_long(t_xmltree_node* node, t_atom_long v);
KEL_API t_kel_err xmltree_node_nodevalue_float(t_xmltree_node* node, double v);
KEL_API t_kel_err xmltree_node_nodevalue_sym(t_xmltree_node* node, t_symbol* v);
KEL_API t_kel_err xmltree_node_nodevalue_long_array(t_xmltree_node* node, long count, const t_atom_long* vals);
KEL_API t_kel_err xmltree_node_nodevalue_float_array(t_xmltree_node* node, long count, const double* vals);
KEL_API t_kel_err xmltree_node_nodevalue_sym_array(t_xmltree_node* node, long count, t_symbol* const* vals);
KEL_API t_atom_long xmltree_node_getnodevalue_long(const t_xmltree_node* node);
KEL_API double xmltree_node_getnodevalue_float(const t_xmltree_node* node);
KEL_API t_symbol* xmltree_node_getnodevalue_sym(const t_xmltree_node* node);
// At most max values; the count the value holds.
KEL_API long xmltree_node_getnodevalue_long_array(const t_xmltree_node* node, long max, t_atom_long* vals);
KEL_API long xmltree_node_getnodevalue_float_array(const t_xmltree_node* node, long max, double* vals);
KEL_API long xmltree_node_getnodevalue_sym_array(const t_xmltree_node* node, long max, t_symbol** vals);
// The node (an attribute as name="value") as text in a new block.
KEL_API t_kel_err xmltree_node_write(t_xmltree_node* node, long flags, char** text, long* length);

// ---- character data (text, CDATA, comments); offsets count characters ----
KEL_API t_kel_err xmltree_charnode_appenddata(t_xmltree_node* node, const char* text);
KEL_API t_kel_err xmltree_charnode_insertdata(t_xmltree_node* node, long offset, const char* text);
KEL_API t_kel_err xmltree_charnode_deletedata(t_xmltree_node* node, long offset, long count);
KEL_API t_kel_err xmltree_charnode_replacedata(t_xmltree_node* node, long offset, long count, const char* text);
// A new block holding count characters from offset (fewer at the end).
KEL_API char* xmltree_charnode_substringdata(const t_xmltree_node* node, long offset, long count);
// Cuts the node at offset: the rest becomes a new node right after it.
KEL_API t_xmltree_node* xmltree_text_splittext(t_xmltree_node* node, long offset);
KEL_API t_xmltree_node* xmltree_cdata_splittext(t_xmltree_node* node, long offset);

// ---- elements ----
KEL_API t_linklist* xmltree_element_getelementsbytagname(t_xmltree_node* element, t_symbol* name);
KEL_API t_xmltree_node* xmltree_element_getattributenode(t_xmltree_node* element, t_symbol* name);
KEL_API t_kel_err xmltree_element_removeattribute(t_xmltree_node* element, t_symbol* name);
KEL_API t_kel_err xmltree_element_removeattributenode(t_xmltree_node* element, t_xmltree_node* attribute);
KEL_API t_kel_err xmltree_element_setattribute_long(t_xmltree_node* element, t_symbol* name, t_atom_long v);
KEL_API t_kel_err xmltree_element_setattribute_float(t_xmltree_node* element, t_symbol* name, double v);
KEL_API t_kel_err xmltree_element_setattribute_sym(t_xmltree_node* element, t_symbol* name, t_symbol* v);
KEL_API t_kel_err xmltree_element_setattribute_long_array(t_xmltree_node* element, t_symbol* name, long count,
                                                          const t_atom_long* vals);
KEL_API t_kel_err xmltree_element_setattribute_float_array(t_xmltree_node* element, t_symbol* name, long count,
                                                           const double* vals);
KEL_API t_kel_err xmltree_element_setattribute_sym_array(t_xmltree_node* element, t_symbol* name, long count,
                                                         t_symbol* const* vals);
KEL_API t_atom_long xmltree_element_getattribute_long(t_xmltree_node* element, t_symbol* name);
KEL_API double xmltree_element_getattribute_float(t_xmltree_node* element, t_symbol* name);
KEL_API t_symbol* xmltree_element_getattribute_sym(t_xmltree_node* element, t_symbol* name);
KEL_API long xmltree_element_getattribute_long_array(t_xmltree_node* element, t_symbol* name, long max, t_atom_long* vals);
KEL_API long xmltree_element_getattribute_float_array(t_xmltree_node* element, t_symbol* name, long max, double* vals);
KEL_API long xmltree_element_getattribute_sym_array(t_xmltree_node* element, t_symbol* name, long max, t_symbol** vals);
// Tests for linklist_findfirst: an element, an attribute, named like the symbol.
KEL_API long xmltree_element_symcompare(void* node, void* name);
KEL_API long xmltree_attr_symcompare(void* node, void* name);

// The node operations as code-only messages of a class (the document class has them):
// "appendchild", "insertbefore", "removechild", "replacechild", "clonenode",
// "haschildnodes", and for character data also "appenddata", "insertdata",
// "deletedata", "substringdata".
KEL_API void xmltree_node_addinterface(t_class* c);
KEL_API void xmltree_charnode_addinterface(t_class* c);

KEL_END_C

#endif
