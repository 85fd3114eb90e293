/*
 * Runs the XML tree through its C interface: parsing, searching, building, writing and reading
 * back, with exact output and reported errors checked. Most tests share a fixture that gives each
 * one a fresh document, and two helpers reduce that document to strings, one by serializing it and
 * one by gathering its text. Reading into a document replaces its earlier content, so one document
 * serves many reads within a test. Node pointers and lists obtained before a read therefore
 * describe the old tree. Errors are counted through a capture object that must exist before the
 * call that posts them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "data/kel_xml.h"
#include "tests/support/post_capture.h"

namespace {

// The static set-up runs once, before any document exists, while each test gets its own document
// and frees it at the end. Nodes are not freed by the tests that create them, but lists, extra
// documents and returned text buffers are.
class Xml : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        obex_init();
        xmltree_init();
    }
    void SetUp() override { doc = xmltree_document_new(); }
    void TearDown() override { object_free(doc); }
    // The text comes back in a buffer the caller must release with sysmem_freeptr, so it is copied
    // first. Flags 0 writes the tree as it stands, and 1 adds line breaks and tabs.
    std::string text(long flags = 0) {
        char* t = nullptr;
        long n = 0;
        EXPECT_EQ(xmltree_document_totext(doc, flags, &t, &n), 0);
        std::string s(t ? t : "", size_t(n));
        sysmem_freeptr(t);
        return s;
    }
    // One text buffer is passed to every matching node, and its used count carries on from node to
    // node, so the pieces join in list order. At most 255 bytes fit, so expected strings must stay
    // shorter than that.
    std::string slurp_all(t_symbol* name) {
        t_linklist* l = xmltree_document_getelementsbytagname(doc, name);
        char buf[256] = "";
        t_xml_textbuf tb{buf, sizeof buf, 0};
        for (long i = 0; i < linklist_getsize(l); ++i)
            xml_textslurp(static_cast<t_xmltree_node*>(linklist_getindex(l, i)), &tb);
        object_free(l);
        return buf;
    }
    t_xmltree_document* doc = nullptr;
};

TEST_F(Xml, StripsTagsThroughTextNodes) {
    // How descriptions lose their markup: wrap, read, concatenate the text nodes.
    std::string t = "<desc>Hello <o>world</o> &amp; <m>more</m>.</desc>";
    ASSERT_EQ((long)object_method(doc, gensym("readbuffer"), (void*)t.c_str(), (void*)long(t.size())), 0);
    // The name "text" selects text nodes here, not elements with a tag of that name.
    auto* l = static_cast<t_linklist*>(object_method(doc, gensym("getelementsbytagname"), gensym("text")));
    ASSERT_NE(l, nullptr);
    // The five are "Hello ", "world", " & ", "more" and ".". The decoded entity stays in one node
    // with the blanks around it.
    EXPECT_EQ(linklist_getsize(l), 5);
    // Capturing starts before the list is freed, so that an error posted by the free itself would
    // be seen.
    keltest::PostCapture posts;
    object_free(l);   // the list does not own the nodes: nothing is freed twice, the document still works
    EXPECT_TRUE(posts.texts(POST_KIND_ERROR).empty());
    EXPECT_EQ(slurp_all(gensym("text")), "Hello world & more.");
    EXPECT_EQ(slurp_all(gensym("o")), "world");
    // A single element is matched, and the slurp collects the text of its descendants in document
    // order. A name without matches gives an empty list and so an empty string.
    EXPECT_EQ(slurp_all(gensym("desc")), "Hello world & more.");
    EXPECT_EQ(slurp_all(gensym("nothing")), "");
}

TEST_F(Xml, ElementsAttributesAndOrder) {
    const char* t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<c name=\"metro\"><!-- note --><a n=\"1\"/><b><a n=\"2\">x</a></b><a n=\"3\"/></c>";
    // A length of -1 goes with zero-terminated text. Input that may hold zero bytes needs its real
    // size.
    ASSERT_EQ(xmltree_document_readbuffer(doc, t, -1), 0);
    t_xmltree_node* root = xmltree_document_getdocumentelement(doc);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(xmltree_node_getnodename(root), gensym("c"));
    EXPECT_STREQ(xmltree_element_getattribute(root, gensym("name")), "metro");
    EXPECT_EQ(xmltree_element_getattribute(root, gensym("nope")), nullptr);
    // The comment, a, b and the last a make four. The a inside b is not a direct child, and the
    // source has no blanks between tags that would become text nodes.
    EXPECT_EQ(xmltree_node_getchildcount(root), 4);
    EXPECT_EQ(xmltree_node_gettype(xmltree_node_getchild(root, 0)), XMLTREE_COMMENT);
    t_linklist* l = xmltree_document_getelementsbytagname(doc, gensym("a"));
    // The search covers all depths in document order, so the nested element with n="2" comes
    // second, between its two namesakes under the root.
    ASSERT_EQ(linklist_getsize(l), 3);
    for (long i = 0; i < 3; ++i)
        EXPECT_STREQ(xmltree_element_getattribute(static_cast<t_xmltree_node*>(linklist_getindex(l, i)), gensym("n")),
                     std::to_string(i + 1).c_str());
    EXPECT_EQ(xmltree_node_getnodename(xmltree_node_getparent(static_cast<t_xmltree_node*>(linklist_getindex(l, 1)))),
              gensym("b"));
    object_free(l);
    // Without indentation the writer adds just the newline after the header and the one at the
    // end.
    EXPECT_EQ(text(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<c name=\"metro\"><!-- note --><a n=\"1\"/><b><a n=\"2\">x</a></b><a n=\"3\"/></c>\n");
}

TEST_F(Xml, BadInputIsAnErrorWithPosition) {
    // Entity a is 10 characters long and each of the eight after it repeats the one before ten
    // times, so i would expand to 1,000,000,000 characters.
    const char* lol = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
                      "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
                      "<l>&i;</l>";
    // A null position means the message only has to contain "at line ". In "<a></b>" column 6 is
    // the name in the wrong closing tag, and in "<a/><b/>" column 5 is where the second root
    // starts. The case with a zero byte gives its length of 8, since the string would otherwise
    // end after "<a>".
    struct Case { std::string text; const char* where; } cases[] = {
        {"", "line 1, column 1"},
        {"<a>", nullptr},
        {"<a></b>", "line 1, column 6"},
        {"<a x='1' x='2'/>", nullptr},
        {"<a>&bogus;</a>", nullptr},
        {"just text", "line 1, column 1"},
        {"<a/><b/>", "line 1, column 5"},
        {"<a>\n\n  <b>\xc3</b></a>", "line 3, column"},   // bytes that are not UTF-8
        {std::string("<a>\0</a>", 8), nullptr},
        {"<a b=\"unclosed/>", nullptr},
        {lol, nullptr},                                   // runaway entity expansion is refused
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps the counts apart. It also covers the good read below,
        // which must post nothing for the total to be one.
        keltest::PostCapture posts;
        // A failed read leaves an empty document, not half of one.
        ASSERT_EQ(xmltree_document_readbuffer(doc, "<ok/>", -1), 0);
        EXPECT_EQ(xmltree_document_readbuffer(doc, c.text.data(), long(c.text.size())), KEL_ERR_GENERIC) << c.text;
        // The root of "<ok/>" was there a moment ago, so null shows that the failed read also
        // dropped the earlier tree.
        EXPECT_EQ(xmltree_document_getdocumentelement(doc), nullptr);
        auto errs = posts.texts(POST_KIND_ERROR);
        ASSERT_EQ(errs.size(), 1u) << c.text;
        EXPECT_NE(errs[0].find(c.where ? c.where : "at line "), std::string::npos) << errs[0];
    }
}

TEST_F(Xml, DeepNestingNeitherCrashesNorRecurses) {
    // At this depth one stack frame per level could exhaust the stack, so parsing, searching,
    // slurping, writing and freeing all have to walk the tree without recursion.
    const int depth = 100000;
    std::string t;
    for (int i = 0; i < depth; ++i) t += "<n>";
    t += "deep";
    for (int i = 0; i < depth; ++i) t += "</n>";
    ASSERT_EQ(xmltree_document_readbuffer(doc, t.data(), long(t.size())), 0);
    t_linklist* l = xmltree_document_getelementsbytagname(doc, gensym("n"));
    EXPECT_EQ(linklist_getsize(l), depth);
    object_free(l);
    char buf[16] = "";
    t_xml_textbuf tb{buf, sizeof buf, 0};
    ASSERT_EQ(xml_textslurp(xmltree_document_getdocumentelement(doc), &tb), 0);
    EXPECT_STREQ(buf, "deep");
    EXPECT_EQ(text(0), t + "\n");
    // Indentation stops a few dozen levels down instead of growing with the square of the depth.
    std::string indented = text(1);
    // With k levels indented on the way in and out, the extra is about k*k tabs and 2k newlines,
    // so 2000 bytes leave room for roughly 43 levels. Indenting all 100000 would take thousands of
    // millions of tabs.
    EXPECT_LT(indented.size(), t.size() + 2000);
    // This read also discards the first deep tree. The added blanks become text nodes and must not
    // change the number of elements.
    ASSERT_EQ(xmltree_document_readbuffer(doc, indented.data(), long(indented.size())), 0);
    l = xmltree_document_getelementsbytagname(doc, gensym("n"));
    EXPECT_EQ(linklist_getsize(l), depth);
    object_free(l);
}

TEST_F(Xml, ExternalEntitiesAreNeverFetched) {
    // x is not declared, yet this is no error as "&bogus;" is above, because the document names an
    // external DTD that could declare it. The reference adds nothing, and the brackets show that
    // the text on both sides survives.
    const char* t = "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a>[&x;]</a>";
    ASSERT_EQ(xmltree_document_readbuffer(doc, t, -1), 0);
    EXPECT_EQ(slurp_all(gensym("a")), "[]");
}

TEST_F(Xml, BuildsAndWritesADocument) {
    // A null encoding gives a header that says UTF-8.
    xmltree_document_createheader(doc, nullptr);
    // Creating an element does not place it in the tree. It shows in the output once it is
    // appended, directly or through a parent, to the document.
    t_xmltree_node* root = xmltree_document_createelement(doc, gensym("history"));
    t_xmltree_node* item = xmltree_document_createelement(doc, gensym("page"));
    t_atom av[3];
    atom_setlong(av, 1);
    atom_setfloat(av + 1, 2.5);
    atom_setsym(av + 2, gensym("a \"b\" & <c>"));
    // The three atoms are joined with single blanks into one value, 1 2.5 a "b" & <c>. It is kept
    // unescaped, and the entities appear on writing.
    ASSERT_EQ(xmltree_element_setattribute(item, gensym("visit"), 3, av), 0);
    t_xmltree_node* url = xmltree_document_createattribute(doc, gensym("url"));
    ASSERT_EQ(xmltree_node_setnodevalasstring(url, "http://x/?a=1&b=2"), 0);
    ASSERT_EQ(xmltree_element_setattributenode(item, url), 0);
    // Setting the value of an element gives it text content, which is why page is written on one
    // line below: a break inside it would change its text.
    ASSERT_EQ(xmltree_node_setnodevalasstring(item, "caf\xc3\xa9 < 5"), 0);
    ASSERT_EQ(xmltree_node_appendchild(root, item), 0);
    ASSERT_EQ(xmltree_node_appendchild(root, xmltree_document_createelement(doc, gensym("empty"))), 0);
    ASSERT_EQ(xmltree_node_appendchild(doc, root), 0);
    const std::string want = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<history>\n"
                             "\t<page visit=\"1 2.5 a &quot;b&quot; &amp; &lt;c&gt;\" url=\"http://x/?a=1&amp;b=2\">caf\xc3\xa9 &lt; 5</page>\n"
                             "\t<empty/>\n</history>\n";
    EXPECT_EQ(text(1), want);

    char path[] = "/tmp/kelxmlXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the unique name is needed, since the document is written by path.
    close(fd);
    t_atom file;
    atom_setsym(&file, gensym(path));
    // No flags are passed here, and the file has to match the indented form.
    ASSERT_EQ(xmltree_document_write(doc, 0, 1, &file), 0);
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), want);
    std::remove(path);
    // What was written reads back to the same tree.
    std::string written = ss.str();
    ASSERT_EQ(xmltree_document_readbuffer(doc, written.data(), long(written.size())), 0);
    // Flags 0 still gives the indented text, because the tabs and newlines were read in as text
    // nodes and are written out unchanged.
    EXPECT_EQ(text(0), want);
    t_linklist* pages = xmltree_document_getelementsbytagname(doc, gensym("page"));
    ASSERT_EQ(linklist_getsize(pages), 1);
    EXPECT_STREQ(xmltree_element_getattribute(static_cast<t_xmltree_node*>(linklist_getindex(pages, 0)), gensym("visit")),
                 "1 2.5 a \"b\" & <c>");
    object_free(pages);

    keltest::PostCapture posts;
    atom_setsym(&file, gensym("/nonexistent-dir/x.xml"));
    EXPECT_EQ(xmltree_document_write(doc, 0, 1, &file), KEL_ERR_GENERIC);
    // A null argument list is refused even though the count says one. Each of the two failed
    // writes posts one error.
    EXPECT_EQ(xmltree_document_write(doc, 0, 1, nullptr), KEL_ERR_GENERIC);
    EXPECT_EQ(posts.texts(POST_KIND_ERROR).size(), 2u);
}

TEST_F(Xml, WritesInTheHeadersEncoding) {
    xmltree_document_createheader(doc, gensym("ISO-8859-1"));
    t_xmltree_node* e = xmltree_document_createelement(doc, gensym("t"));
    xmltree_node_setnodevalasstring(e, "caf\xc3\xa9");
    ASSERT_EQ(xmltree_node_appendchild(doc, e), 0);
    std::string latin = text(0);
    // The two UTF-8 bytes c3 a9 become the single byte e9 in ISO-8859-1. The header has to name
    // that encoding, as the reader below relies on it to turn the byte back.
    EXPECT_EQ(latin, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<t>caf\xe9</t>\n");
    ASSERT_EQ(xmltree_document_readbuffer(doc, latin.data(), long(latin.size())), 0);
    EXPECT_EQ(slurp_all(gensym("t")), "caf\xc3\xa9");   // nodes hold UTF-8 again
}

TEST_F(Xml, TreeRulesAreKept) {
    t_xmltree_node* a = xmltree_document_createelement(doc, gensym("a"));
    t_xmltree_node* b = xmltree_document_createelement(doc, gensym("b"));
    t_xmltree_node* at = xmltree_document_createattribute(doc, gensym("k"));
    ASSERT_EQ(xmltree_node_appendchild(a, b), 0);
    EXPECT_EQ(xmltree_node_appendchild(a, b), KEL_ERR_GENERIC);    // already has a parent
    EXPECT_EQ(xmltree_node_appendchild(b, a), KEL_ERR_GENERIC);    // would hold itself
    EXPECT_EQ(xmltree_node_appendchild(a, a), KEL_ERR_GENERIC);
    EXPECT_EQ(xmltree_node_appendchild(a, at), KEL_ERR_GENERIC);   // attributes are not children
    // The roles are swapped on purpose: an attribute cannot carry attributes, and an element
    // cannot be used as one.
    EXPECT_EQ(xmltree_element_setattributenode(at, a), KEL_ERR_GENERIC);
    t_xmltree_document* other = xmltree_document_new();
    EXPECT_EQ(xmltree_node_appendchild(other, a), KEL_ERR_GENERIC);   // another document's node
    EXPECT_EQ(xmltree_node_appendchild(xmltree_document_createelement(other, gensym("x")), b), KEL_ERR_GENERIC);
    object_free(other);
    ASSERT_EQ(xmltree_node_appendchild(doc, a), 0);
    EXPECT_EQ(xmltree_node_appendchild(doc, a), KEL_ERR_GENERIC);
    // Setting an attribute again replaces it in place.
    t_atom v;
    atom_setlong(&v, 1);
    xmltree_element_setattribute(a, gensym("k"), 1, &v);
    atom_setlong(&v, 2);
    xmltree_element_setattribute(a, gensym("k"), 1, &v);
    // There is one k, with the later value. The attribute node made above was refused as a child
    // and never attached, so it does not show.
    EXPECT_EQ(text(), "<a k=\"2\"><b/></a>\n");
    // Names that cannot stand in a tag are refused; characters XML cannot carry are replaced.
    for (const char* bad : {"", "1a", "a b", "a<b", "-x", "a\"", "a=b"}) {
        // All three ways of naming something apply the same check. "1a" and "-x" fail on their
        // first character, though digits and hyphens are accepted further in, as "a.b-c1" shows.
        EXPECT_EQ(xmltree_document_createelement(doc, gensym(bad)), nullptr) << bad;
        EXPECT_EQ(xmltree_document_createattribute(doc, gensym(bad)), nullptr) << bad;
        EXPECT_EQ(xmltree_element_setattribute(a, gensym(bad), 1, &v), KEL_ERR_GENERIC) << bad;
    }
    for (const char* good : {"a", "_a", "x:y", "a.b-c1", "caf\xc3\xa9"}) EXPECT_NE(xmltree_document_createelement(doc, gensym(good)), nullptr);
    xmltree_node_setnodevalasstring(b, "bell\x07!");
    std::string t = text();
    // The control character 07 comes out as U+FFFD, which is ef bf bd in UTF-8. Written raw, it
    // would make the read below fail.
    EXPECT_EQ(t, "<a k=\"2\"><b>bell\xef\xbf\xbd!</b></a>\n");
    ASSERT_EQ(xmltree_document_readbuffer(doc, t.data(), long(t.size())), 0);
}

TEST_F(Xml, TextSlurpStaysInsideItsBuffer) {
    ASSERT_EQ(xmltree_document_readbuffer(doc, "<a>h\xc3\xa9llo <b>w\xc3\xb6rld</b></a>", -1), 0);
    t_xmltree_node* a = xmltree_document_getdocumentelement(doc);
    // The size includes the terminating zero, and a character is never split. With 3 bytes there
    // is room for "h" and one more byte, but \xc3\xa9 needs two, so the result stays "h"; with 4
    // it fits.
    struct Case { long size; const char* want; } cases[] = {
        {1, ""}, {2, "h"}, {3, "h"}, {4, "h\xc3\xa9"}, {8, "h\xc3\xa9llo "}, {64, "h\xc3\xa9llo w\xc3\xb6rld"},
    };
    for (const auto& c : cases) {
        char buf[80];
        // The filler makes a stray write visible. The buffer is larger than the biggest size, so
        // buf[c.size] is still inside it.
        std::memset(buf, 'Z', sizeof buf);
        t_xml_textbuf tb{buf, c.size, 0};
        // Cutting the text short is not an error, so the result is 0 for every size.
        ASSERT_EQ(xml_textslurp(a, &tb), 0);
        EXPECT_STREQ(buf, c.want) << c.size;
        EXPECT_EQ(tb.used, long(std::strlen(c.want)));
        EXPECT_EQ(buf[c.size], 'Z');   // nothing written past the end
    }
    char buf[4];
    t_xml_textbuf tb{buf, sizeof buf, 0};
    xml_textslurp(a, &tb);
    xml_textslurp(a, &tb);   // a full buffer stays full and terminated
    EXPECT_EQ(tb.used, 3);
    EXPECT_EQ(buf[3], 0);
}

TEST(XmlEntities, ConvertsSpecialCharacters) {
    // A null result means nothing had to be converted and the input can be used as it is. Text
    // that already looks escaped is escaped again: "&amp;" becomes "&amp;amp;".
    struct Case { const char* in; const char* out; } cases[] = {
        {"", nullptr}, {"plain caf\xc3\xa9", nullptr}, {"a<b", "a&lt;b"}, {"\"'&>", "&quot;&apos;&amp;&gt;"},
        {"&amp;", "&amp;amp;"},
    };
    for (const auto& c : cases) {
        // The length goes both ways: -1 on entry takes the whole string, and on return it holds
        // the length of the result.
        long n = -1;
        char* r = xmltree_convert_entities(c.in, &n);
        if (!c.out) {
            EXPECT_EQ(r, nullptr) << c.in;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.in;
        EXPECT_STREQ(r, c.out);
        EXPECT_EQ(n, long(std::strlen(c.out)));
        sysmem_freeptr(r);
    }
    // The "<" is the second byte, so with a length of 1 it is not looked at and there is nothing
    // to convert.
    long n = 1;   // only the first byte counts
    char* r = xmltree_convert_entities("a<b", &n);
    EXPECT_EQ(r, nullptr);
}

} // namespace

namespace {

TEST(XmlDamage, MutatedDocumentsNeverCrash) {
    obex_init();
    const std::string good = "<?xml version=\"1.0\"?><c a=\"1\"><!-- x --><d>t&amp;x<e f='2'/></d><![CDATA[<z>]]></c>";
    t_xmltree_document* doc = xmltree_document_new();
    // The fixed seed gives the same 3000 documents on every run, so a failure can be repeated.
    std::mt19937 g(3);
    // Mostly markup characters, plus bytes that break UTF-8 when they stand alone. The draws below
    // use sizeof minus one to leave out the closing zero.
    const char bytes[] = "<>/=\"'&;!-[]? ax\xc3\xa9\xff";
    int ok = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string t = good;
        for (int k = 1 + int(g() % 3); k > 0; --k) {
            size_t at = g() % t.size();
            switch (g() % 3) {
            case 0: t[at] = bytes[g() % (sizeof bytes - 1)]; break;
            case 1: t.erase(at, 1 + g() % 4); break;
            default: t.insert(at, 1, bytes[g() % (sizeof bytes - 1)]);
            }
            // The size is the divisor when the next position is drawn, so it must not be zero.
            if (t.empty()) t = "<";
        }
        keltest::PostCapture posts;
        t_kel_err err = xmltree_document_readbuffer(doc, t.data(), long(t.size()));
        if (err == 0) {
            ++ok;
            char* text = nullptr;
            long n = 0;
            // Whatever was read writes out and reads back.
            ASSERT_EQ(xmltree_document_totext(doc, 1, &text, &n), 0) << t;
            std::string first(text, size_t(n));
            sysmem_freeptr(text);
            ASSERT_EQ(xmltree_document_readbuffer(doc, first.data(), long(first.size())), 0) << first;
        } else {
            // A refused document has to report itself exactly once, neither silently nor with a
            // run of follow-up errors.
            EXPECT_EQ(posts.texts(POST_KIND_ERROR).size(), 1u);
        }
    }
    // Without this the test would also pass if every document were refused and the write and
    // read-back branch never ran.
    EXPECT_GT(ok, 100);
    object_free(doc);
}

} // namespace
