/*
 * Copies outside text character by character, doubling or escaping what would end a literal or act
 * as a wildcard.
 */
#include "browser/sqltext.h"

namespace kel::sqltext {

std::string quote_inner(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out;
}

std::string literal(std::string_view text) { return "'" + quote_inner(text) + "'"; }

std::string escape_forlike(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    // The raw text 50% becomes 50\%, it's becomes it''s and a\b becomes a\\b.
    for (char c : text) {
        if (c == '_' || c == '%') out += '\\';
        else if (c == '\\' || c == '\'') out += c;
        out += c;
    }
    return out;
}

const char* like_suffix(std::string_view raw) {
    return raw.find_first_of("_%\\") != std::string_view::npos ? " ESCAPE '\\' " : " ";
}

} // namespace kel::sqltext
