// Documentation pages: "NAME.kelvig.xml" (a topic) and "NAME.keltut.xml" (an index of the
// reference), each a root "kelpage" with a "title" and a "body" of markup (the markup box's
// language: b, i, u, br, font, link). The browser shows them in a page window. Kel writes
// most of its pages at build time from its own tables (the interface definition's menus and
// commands, the key commands the init files define, the reference pages of the classes it
// ships); a few are shipped as written (What's New).
#pragma once

#include <string>
#include <vector>

struct t_docpage {
    std::string name, title, body;
};

// A page file's text read; false when it is not a page.
bool docpage_parse(const std::string& text, t_docpage& out);
// A page's text.
std::string docpage_text(const t_docpage& page);
// The page of that file name on the search path ("docnew.kelvig.xml"); false when there is none.
bool docpage_find(const char* filename, t_docpage& out);
// The file name a browser location names ("#documentation/shortcuts.kelvig.xml", or a full
// path of a page file), "" when it names no page.
std::string docpage_filename(const char* location);

// The pages written from Kel's tables, each as its file name and text: the keyboard
// shortcuts of the menus, the key commands, and the three reference indexes (read from
// the reference pages in refpages, classed by the class registry).
struct t_docpagefile {
    std::string file, text;
};
std::vector<t_docpagefile> docpages_generate(const char* refpages);
// Writes them into folder; the count written, or -1 with a console error.
long docpages_writeall(const char* folder, const char* refpages);
