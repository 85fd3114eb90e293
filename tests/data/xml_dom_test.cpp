// The XML tree's further operations: nodes made, placed, moved, cloned and freed,
// character data edited, typed attribute and node values, CDATA and instructions,
// the parser's handlers called directly, files, and the node interface by message.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "data/kel_xml.h"
#include "tests/support/post_capture.h"

namespace {

// Gives each test a new, empty document in doc and frees it afterwards. Nodes are freed singly
// only in the test that is about freeing. text() turns the whole document into one string, so
// structure, order and attributes are compared together, and root() looks the element up anew on
// each call.
class XmlDom : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        obex_init();
        xmltree_init();
    }
    void SetUp() override { doc = xmltree_document_new(); }
    void TearDown() override { xmltree_document_free(doc); }
    std::string text() {
        char* t = nullptr;
        long n = 0;
        EXPECT_EQ(xmltree_document_totext(doc, 0, &t, &n), 0);
        // The text is copied by its length before the block is released. A null t is replaced by
        // an empty string, which holds only while n is still 0.
        std::string s(t ? t : "", size_t(n));
        sysmem_freeptr(t);
        return s;
    }
    // A length of -1 stands for text that ends at its zero byte.
    void read(const char* s) { ASSERT_EQ(xmltree_document_readbuffer(doc, s, -1), 0); }
    t_xmltree_node* root() { return xmltree_document_getdocumentelement(doc); }
    t_xmltree_document* doc = nullptr;
};

std::string node_text(t_xmltree_node* n) {
    char* t = nullptr;
    long len = 0;
    // A node that cannot be written yields a marker text, so the failure shows up in the
    // comparison and t is not read.
    if (xmltree_node_write(n, 0, &t, &len) != KEL_ERR_NONE) return "<none>";
    std::string s(t, size_t(len));
    sysmem_freeptr(t);
    return s;
}

TEST_F(XmlDom, NodesArePlacedMovedReplacedAndRemoved) {
    read("<r><a/><b/></r>");
    t_xmltree_node* a = xmltree_node_getchild(root(), 0);
    t_xmltree_node* b = xmltree_node_getchild(root(), 1);
    t_xmltree_node* c = xmltree_element_new(doc, gensym("c"));
    EXPECT_EQ(xmltree_node_insertbefore(root(), c, a), KEL_ERR_NONE);
    EXPECT_EQ(text(), "<r><c/><a/><b/></r>\n");
    EXPECT_EQ(xmltree_node_insertbefore(root(), b, c), KEL_ERR_NONE);   // a placed node moves
    EXPECT_EQ(text(), "<r><b/><c/><a/></r>\n");
    t_xmltree_node* d = xmltree_element_new(doc, gensym("d"));
    // The new node comes before the old one in the arguments: d takes the place of c, and c is
    // left without a parent but can still be used.
    EXPECT_EQ(xmltree_node_replacechild(root(), d, c), KEL_ERR_NONE);
    EXPECT_EQ(text(), "<r><b/><d/><a/></r>\n");
    EXPECT_EQ(xmltree_node_getparent(c), nullptr);
    EXPECT_EQ(xmltree_node_removechild(root(), b), KEL_ERR_NONE);
    EXPECT_EQ(text(), "<r><d/><a/></r>\n");
    EXPECT_NE(xmltree_node_removechild(root(), b), KEL_ERR_NONE);
    // A node cannot go inside itself, nor before what is not a child.
    EXPECT_NE(xmltree_node_insertbefore(d, root(), nullptr), KEL_ERR_NONE);
    // b was removed above, so it no longer counts as a child to insert before.
    EXPECT_NE(xmltree_node_insertbefore(root(), c, b), KEL_ERR_NONE);
    EXPECT_EQ(xmltree_node_haschildnodes(root()), 1);
    EXPECT_EQ(xmltree_node_removeallchildren(root()), KEL_ERR_NONE);
    EXPECT_EQ(xmltree_node_haschildnodes(root()), 0);
    EXPECT_EQ(text(), "<r/>\n");
}

TEST_F(XmlDom, ClonesAreDetachedCopies) {
    read("<r k=\"v\"><a>text</a></r>");
    // With 0 the copy takes the element and its attributes only; with 1 it takes the children as
    // well.
    t_xmltree_node* shallow = xmltree_node_clonenode(root(), 0);
    t_xmltree_node* deep = xmltree_node_clonenode(root(), 1);
    EXPECT_EQ(node_text(shallow), "<r k=\"v\"/>\n");
    EXPECT_EQ(node_text(deep), "<r k=\"v\"><a>text</a></r>\n");
    EXPECT_EQ(xmltree_node_getparent(deep), nullptr);
    // The copy has attributes of its own, so a change to it must not show in the original.
    xmltree_element_setattribute_sym(deep, gensym("k"), gensym("changed"));
    EXPECT_STREQ(xmltree_element_getattribute(root(), gensym("k")), "v");
}

TEST_F(XmlDom, FreedNodesLeaveTheTreeAndAreRefusedAfter) {
    read("<r><a><inner/></a><b/></r>");
    t_xmltree_node* a = xmltree_node_getchild(root(), 0);
    t_xmltree_node* inner = xmltree_node_getchild(a, 0);
    // Freeing an element unlinks it first and takes its children along, which is why inner is
    // refused below as well.
    xmltree_element_free(a);
    EXPECT_EQ(text(), "<r><b/></r>\n");
    // a and inner are passed in after their end on purpose: the calls have to answer with an
    // error, or a null clone, and leave the tree unchanged.
    EXPECT_NE(xmltree_node_insertbefore(root(), a, nullptr), KEL_ERR_NONE);
    EXPECT_NE(xmltree_node_insertbefore(root(), inner, nullptr), KEL_ERR_NONE);
    EXPECT_EQ(xmltree_node_clonenode(a, 1), nullptr);
    t_xmltree_node* t = xmltree_text_new(doc, "x");
    xmltree_element_free(t);   // not an element: left as it is
    EXPECT_EQ(xmltree_node_insertbefore(root(), t, nullptr), KEL_ERR_NONE);
    // t was placed in the tree by the insert before, so freeing it must also take it out of its
    // parent.
    xmltree_text_free(t);
    EXPECT_EQ(text(), "<r><b/></r>\n");
}

TEST_F(XmlDom, CharacterDataIsEditedByCharacters) {
    read("<r>h\xc3\xa9llo</r>");
    t_xmltree_node* t = xmltree_node_getchild(root(), 0);
    struct Step {
        const char* op;
        long offset, count;
        const char* arg;
        const char* want;
    };
    // Offsets and counts are in characters, so replacing one at offset 1 takes out the two bytes
    // of é. A count that runs past the end is cut short: 3 and 99 on "ello!?" leave "ell". An
    // offset past the end changes nothing, as the last step shows.
    const Step steps[] = {
        {"insert", 5, 0, "!", "h\xc3\xa9llo!"}, {"replace", 1, 1, "e", "hello!"}, {"delete", 0, 1, "", "ello!"},
        {"append", 0, 0, "?", "ello!?"},        {"replace", 3, 99, "", "ell"},  {"insert", 9, 0, "x", "ell"},
    };
    for (const Step& s : steps) {
        std::string op = s.op;
        if (op == "insert") xmltree_charnode_insertdata(t, s.offset, s.arg);
        else if (op == "replace") xmltree_charnode_replacedata(t, s.offset, s.count, s.arg);
        else if (op == "delete") xmltree_charnode_deletedata(t, s.offset, s.count);
        else xmltree_charnode_appenddata(t, s.arg);
        EXPECT_STREQ(xmltree_node_getnodevalue(t), s.want) << op;
    }
    // Only two characters follow offset 1, so the five asked for shrink to "ll". The result is a
    // separate block that the caller frees.
    char* part = xmltree_charnode_substringdata(t, 1, 5);
    EXPECT_STREQ(part, "ll");
    sysmem_freeptr(part);
    // Beyond the end the answer is null, not an empty text.
    EXPECT_EQ(xmltree_charnode_substringdata(t, 9, 1), nullptr);
    // t keeps the characters before the offset, and the remainder becomes a new node placed right
    // after it, so the parent now has two children.
    t_xmltree_node* rest = xmltree_text_splittext(t, 1);
    ASSERT_TRUE(rest);
    EXPECT_STREQ(xmltree_node_getnodevalue(t), "e");
    EXPECT_STREQ(xmltree_node_getnodevalue(rest), "ll");
    EXPECT_EQ(xmltree_node_getchildcount(root()), 2);
    EXPECT_EQ(xmltree_node_getchild(root(), 1), rest);
    EXPECT_NE(xmltree_charnode_appenddata(root(), "x"), KEL_ERR_NONE);   // an element holds no data
}

TEST_F(XmlDom, TypedValuesOfAttributesAndNodes) {
    read("<r/>");
    t_xmltree_node* r = root();
    xmltree_element_setattribute_long(r, gensym("n"), 42);
    xmltree_element_setattribute_float(r, gensym("f"), 2.5);
    xmltree_element_setattribute_sym(r, gensym("s"), gensym("word"));
    const t_atom_long longs[] = {1, 2, 3};
    xmltree_element_setattribute_long_array(r, gensym("la"), 3, longs);
    const double doubles[] = {0.5, 1.5};
    xmltree_element_setattribute_float_array(r, gensym("fa"), 2, doubles);
    t_symbol* const syms[] = {gensym("a"), gensym("b")};
    xmltree_element_setattribute_sym_array(r, gensym("sa"), 2, syms);
    // Attributes are written in the order they were set, and array values are joined by single
    // spaces.
    EXPECT_EQ(text(), "<r n=\"42\" f=\"2.5\" s=\"word\" la=\"1 2 3\" fa=\"0.5 1.5\" sa=\"a b\"/>\n");
    EXPECT_EQ(xmltree_element_getattribute_long(r, gensym("n")), 42);
    EXPECT_EQ(xmltree_element_getattribute_float(r, gensym("f")), 2.5);
    EXPECT_EQ(xmltree_element_getattribute_sym(r, gensym("s")), gensym("word"));
    t_atom_long lout[2] = {};
    // The answer is the number of values present, 3, though only the two that fit are stored. An
    // answer above the size passed in tells a caller that its array was too small.
    EXPECT_EQ(xmltree_element_getattribute_long_array(r, gensym("la"), 2, lout), 3);
    EXPECT_EQ(lout[1], 2);
    double fout[2] = {};
    EXPECT_EQ(xmltree_element_getattribute_float_array(r, gensym("fa"), 2, fout), 2);
    EXPECT_EQ(fout[1], 1.5);
    t_symbol* sout[2] = {};
    EXPECT_EQ(xmltree_element_getattribute_sym_array(r, gensym("sa"), 2, sout), 2);
    EXPECT_EQ(sout[1], gensym("b"));
    // A missing attribute reads as 0, just like one that holds 0, so the value alone cannot show
    // whether it exists.
    EXPECT_EQ(xmltree_element_getattribute_long(r, gensym("missing")), 0);
    t_xmltree_node* attr = xmltree_element_getattributenode(r, gensym("s"));
    ASSERT_TRUE(attr);
    EXPECT_EQ(xmltree_element_removeattributenode(r, attr), KEL_ERR_NONE);
    EXPECT_EQ(xmltree_element_removeattribute(r, gensym("la")), KEL_ERR_NONE);
    EXPECT_NE(xmltree_element_removeattribute(r, gensym("la")), KEL_ERR_NONE);
    EXPECT_EQ(text(), "<r n=\"42\" f=\"2.5\" fa=\"0.5 1.5\" sa=\"a b\"/>\n");

    t_xmltree_node* t = xmltree_text_new(doc, "");
    xmltree_node_insertbefore(r, t, nullptr);
    xmltree_node_nodevalue_float_array(t, 2, doubles);
    // The text now holds "0.5 1.5"; the single-value reader takes the first number and leaves the
    // rest.
    EXPECT_EQ(xmltree_node_getnodevalue_float(t), 0.5);
    double back[3] = {};
    EXPECT_EQ(xmltree_node_getnodevalue_float_array(t, 3, back), 2);
    // Setting the value of an element replaces its content. Had the text node from above stayed,
    // the whole text would begin with 0.5 and could not read back as 9.
    xmltree_node_nodevalue_long(r, 9);   // an element's value is its whole text
    EXPECT_EQ(xmltree_node_getnodevalue_long(r), 9);
    xmltree_node_nodevalue_sym_array(r, 2, syms);
    // The single form takes the whole value, space included, as one symbol, while the array form
    // below splits it at the space.
    EXPECT_EQ(xmltree_node_getnodevalue_sym(r), gensym("a b"));
    t_symbol* words[2] = {};
    EXPECT_EQ(xmltree_node_getnodevalue_sym_array(r, 2, words), 2);
    EXPECT_EQ(words[0], gensym("a"));
    long len = 0;
    char* all = nullptr;
    ASSERT_EQ(xmltree_node_getnodevalasstring(r, &len, &all), KEL_ERR_NONE);
    EXPECT_STREQ(all, "a b");
    sysmem_freeptr(all);
}

TEST_F(XmlDom, SectionsCommentsAndInstructionsAreReadAndWritten) {
    read("<?xml version=\"1.0\" encoding=\"UTF-8\"?><?style href=\"a.css\"?><r><![CDATA[x < y]]><!--note--></r>");
    // A section keeps a node type of its own, apart from plain text, and is therefore written back
    // as a section, with its < unescaped.
    EXPECT_EQ(xmltree_node_gettype(xmltree_node_getchild(root(), 0)), XMLTREE_CDATA);
    EXPECT_STREQ(xmltree_node_getnodevalue(xmltree_node_getchild(root(), 0)), "x < y");
    EXPECT_EQ(text(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?style href=\"a.css\"?>\n<r><![CDATA[x < y]]><!--note--></r>\n");
    xmltree_node_removeallchildren(root());
    // "]]>" cannot stand in one section.
    t_xmltree_node* c = xmltree_document_createcdatasection(doc, "a]]>b");
    xmltree_node_insertbefore(root(), c, nullptr);
    xmltree_node_insertbefore(root(), xmltree_document_createcomment(doc, "plain"), nullptr);
    // XML allows no double hyphen inside a comment, so no node is made.
    EXPECT_EQ(xmltree_comment_new(doc, "bad -- comment"), nullptr);
    t_xmltree_node* pi = xmltree_document_createprocessinginstruction(doc, gensym("app"), "go");
    xmltree_node_insertbefore(root(), pi, nullptr);
    // The target name xml is reserved for the declaration, and data containing ?> would close the
    // instruction too soon; both give null.
    EXPECT_EQ(xmltree_document_createprocessinginstruction(doc, gensym("xml"), "no"), nullptr);
    EXPECT_EQ(xmltree_document_createprocessinginstruction(doc, gensym("a"), "ends ?> early"), nullptr);
    std::string out = text();
    // A search is used because the declaration and the style instruction from the first read still
    // stand before the root.
    EXPECT_NE(out.find("<r><![CDATA[a]]]]><![CDATA[>b]]><!--plain--><?app go?></r>"), std::string::npos) << "[" << out << "]";
    // What was written reads back to the same section text.
    t_xmltree_document* again = xmltree_document_new();
    ASSERT_EQ(xmltree_document_readbuffer(again, out.c_str(), -1), 0);
    char* v = nullptr;
    // The element now holds two sections, and its value joins them, which restores the original
    // data. The length pointer may be null when the length is not wanted.
    xmltree_node_getnodevalasstring(xmltree_document_getdocumentelement(again), nullptr, &v);
    EXPECT_STREQ(v, "a]]>b");
    sysmem_freeptr(v);
    xmltree_document_free(again);
}

TEST_F(XmlDom, TheParsersHandlersBuildATreeWhenCalledInTurn) {
    // Names and values alternate, and a null closes the list; passing null for the whole list, as
    // for p below, means no attributes.
    const char* atts[] = {"id", "7", nullptr};
    xmltree_document_xmlparse_doctype_start(doc, "book", nullptr, nullptr, 0);
    xmltree_document_xmlparse_doctype_end(doc);
    xmltree_document_xmlparse_element_start(doc, "book", atts);
    // A parser may deliver one run of text in pieces, so "Ti" and "tle" have to join up as Title.
    xmltree_document_xmlparse_characterdata(doc, "Ti", 2);
    xmltree_document_xmlparse_characterdata(doc, "tle", 3);
    xmltree_document_xmlparse_element_start(doc, "p", nullptr);
    // Character data between this call and cdata_end goes into a section, so <raw> is written
    // without escapes.
    xmltree_document_xmlparse_cdata_start(doc);
    xmltree_document_xmlparse_characterdata(doc, "<raw>", 5);
    xmltree_document_xmlparse_cdata_end(doc);
    xmltree_document_xmlparse_element_end(doc, "p");
    xmltree_document_xmlparse_comment(doc, "c");
    xmltree_document_xmlparse_default(doc, "ignored", 7);
    xmltree_document_xmlparse_element_end(doc, "book");
    // The doctype calls and the default handler's data leave no trace in the written text.
    EXPECT_EQ(text(), "<book id=\"7\">Title<p><![CDATA[<raw>]]></p><!--c--></book>\n");
}

TEST_F(XmlDom, ElementsFindTheirDescendantsAndTestsMatchNames) {
    read("<r><x/><g><x/><y/></g></r>");
    // The search covers what lies below the element: g finds its own x but not the one beside it,
    // while the root finds both at their different depths.
    t_linklist* l = xmltree_element_getelementsbytagname(xmltree_node_getchild(root(), 1), gensym("x"));
    ASSERT_TRUE(l);
    EXPECT_EQ(linklist_getsize(l), 1);
    object_free(l);
    l = xmltree_element_getelementsbytagname(root(), gensym("x"));
    EXPECT_EQ(linklist_getsize(l), 2);
    t_linklist* kids = linklist_new();
    // The nodes belong to the document, so the list must not own them; without the flag, freeing
    // kids would free them as objects.
    linklist_flags(kids, OBJ_FLAG_DATA);
    for (long i = 0; i < xmltree_node_getchildcount(root()); ++i) linklist_append(kids, xmltree_node_getchild(root(), i));
    void* found = nullptr;
    // The name test has the shape of a list match function and can be passed in directly, with the
    // symbol as its argument.
    EXPECT_EQ(linklist_findfirst(kids, &found, xmltree_element_symcompare, gensym("g")), 1);
    EXPECT_EQ(xmltree_attr_symcompare(found, gensym("g")), 0);
    object_free(kids);
    object_free(l);
}

TEST_F(XmlDom, FilesAreReadAndTheDocumentPrinted) {
    // mkstemp writes the real name over the X letters, so the path has to be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/kelxmldom-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char* body = "<list><item>one</item><item>two</item></list>";
    ASSERT_EQ(write(fd, body, strlen(body)), (ssize_t)strlen(body));
    close(fd);
    ASSERT_EQ(xmltree_document_read(doc, path, 0), KEL_ERR_NONE);
    EXPECT_STREQ(xmltree_document_filename(doc)->s_name, path);
    // Capturing starts after the read, so the exact list below holds only what the print posts.
    keltest::PostCapture posted;
    xmltree_document_print(doc);
    // Each line is a post of its own, indented by one tab per level. An element that holds only
    // text stays on one line.
    EXPECT_EQ(posted.texts(POST_KIND_POST), (std::vector<std::string>{"<list>", "\t<item>one</item>", "\t<item>two</item>",
                                                                       "</list>"}));
    unlink(path);
    EXPECT_NE(xmltree_document_read(doc, "/nonexistent/none.xml", 0), KEL_ERR_NONE);
    // The capture is still running, so it also sees the error of this read, which carries the path
    // and the system's reason.
    EXPECT_TRUE(posted.contains(std::string("read: can't open /nonexistent/none.xml: No such file or directory")));
}

TEST_F(XmlDom, TheDocumentClassAnswersTheNodeMessages) {
    read("<r/>");
    t_xmltree_node* e = xmltree_element_new(doc, gensym("child"));
    EXPECT_EQ(object_method(doc, gensym("appendchild"), root(), e), nullptr);   // 0: done
    // Numbers come back from object_method inside a pointer, so a true answer is the pointer value
    // 1 and an error code of 0 is null.
    EXPECT_EQ(object_method(doc, gensym("haschildnodes"), root()), reinterpret_cast<void*>(1));
    t_xmltree_node* t = xmltree_text_new(doc, "abc");
    object_method(doc, gensym("appenddata"), t, (void*)"def");
    EXPECT_STREQ(xmltree_node_getnodevalue(t), "abcdef");
    // t was never placed in the tree, so its text does not appear here although the message
    // changed it.
    EXPECT_EQ(text(), "<r><child/></r>\n");
}

} // namespace
