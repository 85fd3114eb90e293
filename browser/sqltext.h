// The one place where text from outside becomes part of SQL text. Everything else
// binds values as parameters; what must be text (the search language's conditions)
// passes through these functions and nothing else.
#ifndef KEL_BROWSER_SQLTEXT_H
#define KEL_BROWSER_SQLTEXT_H

#include <string>
#include <string_view>

namespace kel::sqltext {

// The text with its single quotes doubled, for use between single quotes.
std::string quote_inner(std::string_view text);
// A complete single-quoted literal.
std::string literal(std::string_view text);
// Text for a LIKE pattern inside a single-quoted literal: "_" and "%" get a backslash,
// a backslash and a single quote are written twice.
std::string escape_forlike(std::string_view text);
// What follows a pattern made with escape_forlike: " ESCAPE '\' " when the raw text
// holds "_", "%" or a backslash (whose escaped forms need it), else a single blank.
const char* like_suffix(std::string_view raw);

} // namespace kel::sqltext

#endif
