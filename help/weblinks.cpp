// Page links that become messages: "kel:" ones go to the application object,
// "kelmessage:" ones out of the box's outlet; the reference search link reloads the page
// with its search parameters instead.
#include "help/kel_web.h"

#include "files/kel_path.h"
#include "projects/kel_project.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Limits for the link text, for one element, for the number of elements in a message and for the
// length of an address.
constexpr size_t kTextMax = 1023, kElementMax = 1023, kElementsMax = 1023, kAddressMax = 2048;

std::string clip(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// The standard escaping of an address part: characters that may stand in an address
// stay, all others are written as "%XX" of their UTF-8 bytes.
std::string escape(const std::string& s) {
    static const char* const keep = "-._~:/?#[]@!$&'()*+,;=";
    std::string out;
    for (unsigned char c : s) {
        // The test of c itself is needed because strchr also finds the terminating zero of the
        // list, which would let a zero byte through unescaped. "%" is not in the list, so "50%"
        // becomes "50%25".
        if (std::isalnum(c) || (c && std::strchr(keep, c))) out += (char)c;
        else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}
} // namespace

// Chooses the atom type by the spelling: "-12" becomes an integer, "1.5" a float, and "1.2.3" or
// "a1" a symbol. Returns 0 for an empty element, which is stored as the empty symbol, and 1
// otherwise.
long make_atom(t_atom* a, const char* element) {
    size_t n = std::strlen(element);
    if (!n) {
        atom_setsym(a, gensym(""));
        return 0;
    }
    // A single "-" or "." would pass the number test below, so single characters other than digits
    // become symbols here.
    if (n == 1 && !std::isdigit((unsigned char)element[0])) {
        atom_setsym(a, gensym(element));
        return 1;
    }
    bool number = true, dot = false;
    for (size_t i = 0; i < n && number; i++) {
        char c = element[i];
        if (std::isdigit((unsigned char)c)) continue;
        if (c == '-' && i == 0) continue;
        if (c == '.' && !dot) dot = true;
        else number = false;
    }
    if (!number) atom_setsym(a, gensym(element));
    else if (dot) atom_setfloat(a, std::strtod(element, nullptr));
    else atom_setlong(a, std::strtoll(element, nullptr, 10));
    return 1;
}

// Cuts the text at "/" into atoms: "a/b/2" gives a, b and the integer 2, and "a//b" has an empty
// symbol in the middle. For "kelmessage" all atoms go out of the outlet; otherwise the first is
// the message name sent to the application object and the rest are its arguments.
void jweb_dokelmessage(void* outlet, t_symbol* name, const char* text) {
    std::vector<t_atom> atoms;
    std::string element;
    std::string t = text ? text : "";
    auto end = [&]() {
        // Elements past the limit are dropped and the message is still sent with those collected
        // so far.
        if (atoms.size() >= kElementsMax) return;
        t_atom a;
        // Decoding comes after the cut, so a "%2F" turns into a "/" inside its element instead of
        // dividing it.
        make_atom(&a, clip(kelweb::unescape(element), kElementMax).c_str());
        atoms.push_back(a);
        element.clear();
    };
    for (size_t i = 0; i < t.size(); i++) {
        // A "/" after "\" stays part of the element, and so does the "\".
        if (i > 0 && t[i] == '/' && t[i - 1] != '\\') end();
        else element += t[i];
    }
    // A closing "/" has already ended the last element in the loop; without this test "a/" would
    // gain an empty second one. A "/" at the very start does not divide and stays in the first
    // element.
    bool trailingSlash = !t.empty() && t.back() == '/' && (t.size() < 2 || t[t.size() - 2] != '\\');
    if (!t.empty() && !trailingSlash) end();
    if (!std::strcmp(name->s_name, "kelmessage")) {
        outlet_anything(outlet, gensym("kelmessage"), (short)atoms.size(), atoms.data());
        return;
    }
    auto* app = (t_object*)gensym("kel")->s_thing;
    // The application message needs a name and a receiver, so an empty link or a missing
    // application object ends here.
    if (atoms.empty() || !app) return;
    t_symbol* selector = atom_getsym(&atoms[0]);
    // A message name must be a symbol, so a first element that make_atom read as a number is
    // written back as text: the integer 5 becomes the symbol "5".
    if (atom_gettype(&atoms[0]) != A_SYM) {
        char buf[64];
        if (atom_gettype(&atoms[0]) == A_LONG) std::snprintf(buf, sizeof buf, "%lld", (long long)atom_getlong(&atoms[0]));
        else std::snprintf(buf, sizeof buf, "%g", atom_getfloat(&atoms[0]));
        selector = gensym(buf);
    }
    object_method_typed(app, selector, (long)atoms.size() - 1, atoms.data() + 1, nullptr);
}

// Receives the text that the bridge copied and owns it from here on. It is taken into a string and
// released at once, so each path below can return freely; a null text counts as empty.
void jweb_kelurlcallback(void* box, int kind, char* text) {
    auto* x = (t_jweb*)box;
    std::string t = clip(text ? text : "", kTextMax);
    if (text) sysmem_freeptr(text);
    if (kind == 1 || t.find("db.refwindowsearch") == std::string::npos) {
        jweb_dokelmessage(x->outlet, gensym(kind == 1 ? "kelmessage" : "kel"), t.c_str());
        return;
    }
    jweb_dorefwindowsearch(x, x->url ? x->url->s_name : "", t.c_str());
}

void jweb_dorefwindowsearch(t_jweb* x, const char* address, const char* text) {
    char temp[MAX_PATH_CHARS] = "";
    path_topathname(path_tempfolder(), "", temp);
    std::string unique = symbol_unique()->s_name;
    for (char& c : unique)
        if (c >= '0' && c <= '9') c = (char)('a' + (c - '0'));
    std::string results = std::string(temp) + "/" + unique + ".json";
    std::string t = text;
    // The query is what follows the last "/", or the whole text if there is none:
    // "db.refwindowsearch/osc" searches for "osc".
    std::string query = t.substr(t.find_last_of('/') == std::string::npos ? 0 : t.find_last_of('/') + 1);
    std::string current = clip(address ? address : "", kAddressMax);
    size_t cut = current.find("?search_results");
    // Cuts off the parameters of an earlier search, so that repeated searches do not pile them up.
    if (cut != std::string::npos) current.resize(cut);
    size_t file = current.find("file://");
    if (file == std::string::npos) return;
    std::string page = kelweb::unescape(current.substr(file + 7));
    short folder = 0;
    char name[MAX_PATH_CHARS];
    if (path_frompathname(page.c_str(), &folder, name)) {
        object_error((t_object*)x, "could not rewrite URL for search");
        return;
    }
    char relative[MAX_PATH_CHARS] = "";
    // The results file is named relative to the page's folder, which path_frompathname supplied
    // above.
    path_torelativepath(folder, results.c_str(), relative);
    std::string next = current + "?search_results=" + escape(relative) + "&query=" + escape(query);
    if (next.size() > kAddressMax) return;
    t_atom a;
    atom_setsym(&a, gensym(next.c_str()));
    object_method_typed(x, gensym("read"), 1, &a, nullptr);
}
