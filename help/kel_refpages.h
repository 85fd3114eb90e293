// Reference pages: one "<class>.kelref.xml" a box class, written from the class registry at
// build time and read back as the reference information the help windows, the object lists
// and the box's completion ask for (docs/decisions.md gives the page's elements).
#pragma once

#include "data/dictionary.h"
#include "kernel/kel.h"

#include <map>
#include <string>

// The page of one class as text; digest and module as given ("" leaves them out). Its ports
// are those of a box of the class made with arguments (null or "": none); a class whose box
// cannot be made gets a page that says its ports are not listed.
std::string refpage_text(t_class* c, const char* digest, const char* module, const char* arguments = nullptr);
// Writes the pages of every class of the "box" name space into folder, after loading the
// bundle folders listed (full paths, one a line) in bundles (null: none). digests names a
// table of one-line digests ("name<TAB>digest" lines, "#" comments; a further tab and the
// arguments a box of the class needs to be made at all, for its ports; a digest "-" writes no
// page for the class; a class without a line is refused, with a console error naming it,
// and nothing is written). The count written, or -1.
long refpages_writeall(const char* folder, const char* digests, const char* bundles);
// The page's text read as a reference information dictionary (owned by the caller), or null
// with a console error naming the file when it is not a page.
t_dictionary* refpage_parse(const char* text, long length, const char* filename);
// The reference information of a class: its page on the search path, read once and kept
// until shut-down. Null for a name without a page.
t_object* refpage_classinfo(t_symbol* name_space, t_symbol* classname);
// Every class with a page, as reference-list categories: "Kel" for Kel's own classes, then
// one a bundle, each entry the class's digest. Kept with the pages.
t_dictionary* refpage_index(void);
// Drops the pages kept.
void refpage_forget(void);

// The text with XML's five special characters written as entities.
std::string docs_xmlescaped(const std::string& s);

// The digest table's lines, by class name.
std::map<std::string, std::string> refpage_readdigests(const char* file);
