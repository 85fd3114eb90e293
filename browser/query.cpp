// Token lists to SQL conditions over _things. Every value reaches the text through
// the escaping module (browser/sqltext.h), never through a printf format.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "browser/kel_keldb.h"
#include "browser/kel_search.h"
#include "browser/sqltext.h"
#include "files/kel_path.h"
#include "files/kel_toolfile.h"
#include "kernel/kel_attr.h"

namespace kel::browser {

// Turns a list of search tokens into the text of an SQL condition over file records. The parser
// walks the tokens, calls itself for groups, and appends a fragment per term to the query's
// condition, while order, limit and scope are collected beside it. Kind and package terms are held
// back and joined at the end as alternatives. The outer parse then wraps the result in parentheses
// and, unless a term widened the scope, adds a condition that leaves out factory files. That
// factory condition is built once and kept.
const char* const knownkinds =
    "(  'object', 'patcher', 'project', 'helpfile', 'java', 'javascript', 'shader', 'pass', 'material', 'model', "
    "'textfile', 'json', 'xmlfile', 'yaml', 'audiofile', 'moviefile', 'imagefile', 'vectorimagefile', 'snippetfile', "
    "'kelforrovi', 'collective', 'vormdsp', 'vormplk', 'vormexpr', 'vormobject_common', 'vormobject_dsp', "
    "'vormobject_plenko')";
const char* const dockinds = "('reffile', 'tutorial', 'vignette')";

namespace {
CollectionConditionFn g_collection;
} // namespace

// Once set, this function supplies the condition for "collection" terms; with an empty one the
// parser goes back to unibrowser_search_collection_contents_to_string.
void set_collection_condition(CollectionConditionFn fn) { g_collection = std::move(fn); }

} // namespace kel::browser

using kel::browser::dockinds;
using kel::browser::knownkinds;
namespace sq = kel::sqltext;

std::string escape_forlike(const std::string& text) { return sq::escape_forlike(text); }

void trim(std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    size_t b = text.find_first_not_of(blanks);
    // Text made of blanks alone has no first character to keep and becomes empty.
    if (b == std::string::npos) {
        text.clear();
        return;
    }
    size_t e = text.find_last_not_of(blanks);
    text = text.substr(b, e - b + 1);
}

std::string t_unibrowser_queryinfo::querystring() const {
    std::string s = prefix + condition;
    if (!order.empty()) s += " ORDER BY " + order + " ";
    // A limit of zero means no limit, so "LIMIT 0" is never written.
    if (limit) s += " LIMIT " + std::to_string(limit) + " ";
    return s;
}

// Lifts order and limit out of a group, because the group's text ends up inside parentheses where
// ORDER BY and LIMIT can't stand. It must run before the group's querystring. A value the parent
// already has wins, and the group's is dropped.
void t_unibrowser_queryinfo::passto(t_unibrowser_queryinfo& parent) {
    if (!order.empty()) {
        if (parent.order.empty()) parent.order = order;
        order.clear();
    }
    if (limit) {
        if (!parent.limit) parent.limit = limit;
        limit = 0;
    }
    parent.scope = scope;
}

namespace {

// The token's value is text or a list depending on its type, and neither cast checks it, so the
// type has to be tested first.
const char* term_text(t_searchterm_token* t) { return static_cast<const char*>(t->value); }
t_linklist* term_list(t_searchterm_token* t) { return static_cast<t_linklist*>(t->value); }

std::string freetext(const std::string& J, const std::string& V, const char* E) {
    std::string s = J + "(" + "(_filename LIKE '" + V + "%'" + E + ") OR " + "(_name LIKE '" + V + "%'" + E;
    // The longer the text, the looser the match. One character matches just the start of a name;
    // two also match after a blank, dot, hyphen or underscore; three or more match anywhere in a
    // name, at the start of a tag, and at word starts in the description.
    if (V.size() >= 3) {
        s += std::string(" OR (_filename LIKE '%") + V + "%'" + E + ") OR " + "(_name LIKE '%" + V + "%'" + E +
             ") OR " + "(_tags LIKE '" + V + "%'" + E + "OR _tags LIKE '% " + V + "%'" + E + ") OR " +
             "(_desc LIKE '" + V + "%'" + E + "OR " + "_desc LIKE '% " + V + "%'" + E + "OR " + "_desc LIKE '%." +
             V + "%'" + E + "OR " + "_desc LIKE '%-" + V + "%'" + E + "OR " + "_desc LIKE '%\\_" + V +
             "%' ESCAPE '\\')";
    } else if (V.size() == 2) {
        s += std::string(" OR ") + "_filename LIKE '% " + V + "%'" + E + "OR " + "_filename LIKE '%." + V + "%'" + E +
             "OR " + "_filename LIKE '%-" + V + "%'" + E + "OR " + "_filename LIKE '%\\_" + V + "%' ESCAPE '\\' " +
             "OR " + "_name LIKE '% " + V + "%'" + E + "OR " + "_name LIKE '%." + V + "%'" + E + "OR " +
             "_name LIKE '%-" + V + "%'" + E + "OR " + "_name LIKE '%\\_" + V + "%' ESCAPE '\\'";
    }
    return s + ")) ";
}

// Matches V at the start of the column or after a blank, dot, hyphen or underscore: "dsp" finds
// "my_dsp" but not "mydsp". The underscore pattern has a backslash of its own, since a bare
// underscore matches any character in LIKE, so its ESCAPE is written out whatever E holds.
std::string wordstart(const char* col, const std::string& V, const char* E) {
    std::string c = col;
    return "(" + c + " LIKE '" + V + "%'" + E + "OR " + c + " LIKE '% " + V + "%'" + E + "OR " + c + " LIKE '%." +
           V + "%'" + E + "OR " + c + " LIKE '%-" + V + "%'" + E + "OR " + c + " LIKE '%\\_" + V +
           "%' ESCAPE '\\')";
}

// The "kind" condition of one term; negated flips it.
std::string kind_condition(const std::string& value, bool neg) {
    const char* n = neg ? "NOT " : "";
    auto in = [&](const char* list) { return std::string("(_kind ") + n + "IN " + list + ") "; };
    if (value == "code") return in("('java', 'javascript')");
    if (value == "vormobject") return std::string("(_kind ") + n + "LIKE 'vormobject\\_%' ESCAPE '\\') ";
    if (value == "opengl") return in("('shader', 'pass', 'material', 'model')");
    if (value == "vorm") return in("('vormdsp', 'vormplk', 'vormexpr')");
    // "picture" is the same kind as "image": no row has the kind name "image".
    if (value == "image" || value == "picture") return in("('imagefile', 'vectorimagefile')");
    if (value == "text") return in("('textfile', 'json', 'xmlfile', 'yaml')");
    if (value == "other") {
        // Neither a known nor a documentation kind; negated: either of them.
        if (neg) return std::string("(_kind IN ") + knownkinds + "OR _kind IN " + dockinds + ") ";
        return std::string("(_kind NOT IN ") + knownkinds + "AND _kind NOT IN " + dockinds + ") ";
    }
    // A few everyday words are mapped to stored kind names, so "audio" becomes 'audiofile'. Any
    // other word is compared as given, and an unknown one simply matches no row.
    std::string mapped = value;
    if (value == "audio" || value == "sound") mapped = "audiofile";
    else if (value == "video" || value == "movie") mapped = "moviefile";
    else if (value == "snippet") mapped = "snippetfile";
    return std::string("(_kind ") + (neg ? "!= " : "= ") + sq::literal(mapped) + ") ";
}

std::string package_condition(const std::string& value, bool neg) {
    // The word NULL asks for rows without a package, whether the column is null or empty. For real
    // names IS is used instead of an equals sign, so that "NOT x" also keeps rows whose package is
    // null.
    if (value == "NULL")
        return neg ? "(_package IS NOT NULL AND _package IS NOT '') " : "(_package IS NULL OR _package IS '') ";
    return std::string("(_package IS ") + (neg ? "NOT " : "") + sq::literal(value) + ") ";
}

// One kind or package term's condition, and whether the term was negated.
using Alternative = std::pair<std::string, bool>;

// The frame of the deferred alternatives: "AND" when something came before, " (", "OR " between,
// ") ". The kinds ruled out must all hold beside the alternatives (NOT kind:audio NOT kind:video
// would otherwise be true of every row).
void append_alternatives(std::string& cond, bool& written, const std::vector<Alternative>& parts) {
    if (parts.empty()) return;
    std::string either, all;
    for (const auto& [c, neg] : parts) {
        std::string& to = neg ? all : either;
        to += (to.empty() ? "" : neg ? "AND " : "OR ") + c;
    }
    // For kind:audio kind:video NOT kind:text this gives (audio OR video) AND not text. The inner
    // parentheses are needed because AND binds tighter than OR.
    std::string body = either.empty() ? all : all.empty() ? either : "(" + either + ") AND " + all;
    cond += std::string(written ? "AND" : "") + " (" + body + ") ";
    written = true;
}

bool fixdate_text(const char* in, char* out, size_t size) {
    int y, m, d;
    char tail;
    if (!in) return false;
    // The extra %c catches anything after the day: "2024-1-5" reads three items and passes,
    // "2024-1-5x" reads four and is refused. The result is padded to "2024-01-05", so that
    // comparing dates as text gives their order in time.
    if (sscanf(in, "%d-%d-%d%c", &y, &m, &d, &tail) == 3 || sscanf(in, "%d/%d/%d%c", &y, &m, &d, &tail) == 3) {
        snprintf(out, size, "%04d-%02d-%02d", y, m, d);
        return true;
    }
    return false;
}

std::string g_factory;
bool g_factory_made = false;

} // namespace

KEL_API long unibrowser_search_fixdate(t_searchterm_token* token) {
    if (!token || token->type != SEARCHTERM_TERM) return -1;
    char buf[256];
    if (!fixdate_text(term_text(token), buf, sizeof buf)) return -1;
    size_t n = strlen(buf);
    auto* text = static_cast<char*>(sysmem_newptr(long(n + 1)));
    if (!text) return -1;
    memcpy(text, buf, n + 1);
    // The old text is freed only once the new one exists, so on every failure above the token
    // keeps its value.
    sysmem_freeptr(token->value);
    token->value = text;
    return 0;
}

KEL_API char* unibrowser_search_recentfiles_to_string(void) {
    std::string s;
    bool first = true;
    // Recent files and recent projects go into one comma-separated list, and the first flag spans
    // both so that the comma between them is right. Entries that can't be split into folder and
    // name are skipped. The caller frees the result, which is null if either list can't be read.
    for (auto get : {recent_getlist, recent_project_getlist}) {
        long ac = 0;
        t_atom* av = nullptr;
        if (get(&ac, &av) != 0) return nullptr;
        for (long i = 0; i < ac; ++i) {
            if (atom_gettype(av + i) != A_SYM) continue;
            short path = 0;
            char name[MAX_PATH_CHARS] = "";
            if (path_frompathname(atom_getsym(av + i)->s_name, &path, name) != 0) continue;
            if (!first) s += ",";
            s += sq::literal(name);
            first = false;
        }
        if (av) sysmem_freeptr(av);
    }
    auto* out = static_cast<char*>(sysmem_newptr(long(s.size() + 1)));
    if (out) memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

KEL_API const char* unibrowser_search_factory_query(void) {
    // The paths are looked up on the first call only; a later change to them does not alter the
    // text.
    if (g_factory_made) return g_factory.c_str();
    // Paths are single-quoted LIKE literals: a double-quoted one would be read as a column name.
    auto clause = [](const std::string& path) {
        return " AND _path NOT LIKE '" + sq::escape_forlike(path) + "%%' ESCAPE '\\'";
    };
    std::string s = " (_path NOT LIKE 'Q09:/%%' AND _path NOT LIKE './%%'";
    if (const char* repo = keldb_q09repos()) s += clause(repo);
    if (short ex = path_examplesfolder()) {
        char full[MAX_PATH_CHARS] = "", conf[MAX_PATH_CHARS] = "";
        if (path_topathname(ex, "", full) == 0 && path_nameconform(full, conf, 0, PATH_TYPE_DATABASE) == 0 && *conf)
            s += clause(conf);
    }
    s += ") ";
    g_factory = s;
    g_factory_made = true;
    return g_factory.c_str();
}

void unibrowser_search_addprojectstatus(std::string& stream) {
    auto* projects = static_cast<t_object*>(gensym("##currently_open_projects##")->s_thing);
    // The symbol may be bound to nothing or to something else, so the object is checked to be a
    // live linklist before the cast.
    if (!projects || !object_valid(projects) || object_classname(projects) != gensym("linklist")) return;
    auto* list = reinterpret_cast<t_linklist*>(projects);
    long n = long(linklist_getsize(list));
    for (long i = 0; i < n; ++i) {
        auto* p = static_cast<t_object*>(linklist_getindex(list, i));
        t_symbol* name = p ? object_attr_getsym(p, gensym("name")) : nullptr;
        if (!name) continue;
        // Starts with OR, so the stream must already hold a condition to attach to.
        stream += " OR _status IS " + sq::literal(std::string("project:") + name->s_name);
    }
}

long unibrowser_search_parse_do(t_unibrowser_queryinfo& q, const char* defaultkey) {
    bool written = false;
    std::vector<Alternative> kinds, packages;
    bool have_lastadded = false;
    std::string lastadded;
    long n = q.tokens ? long(linklist_getsize(q.tokens)) : 0;
    for (long i = 0; i < n; ++i) {
        auto* t = static_cast<t_searchterm_token*>(linklist_getindex(q.tokens, i));
        const bool neg = t->flags & SEARCHTERM_NOT;
        std::string J;
        // No joining word is written until some text is there. In "kind:audio foo" the kind is
        // held back, so "foo" comes first in the text and must not start with AND. A NOT flag
        // takes precedence over an OR flag.
        if (!written || i == 0) J = neg ? "NOT" : "";
        else J = neg ? "AND NOT" : (t->flags & SEARCHTERM_OR) ? "OR" : "AND";
        if (t->type == SEARCHTERM_GROUP) {
            if (linklist_getsize(term_list(t)) == 0) continue;
            t_unibrowser_queryinfo nested(term_list(t), false);
            // The group starts from the scope reached so far, because passto copies its scope back
            // without a test; starting from false would lose what an earlier term had set.
            nested.scope = q.scope;
            // A group that yields nothing writes nothing: " (  ) " is not SQL.
            if (unibrowser_search_parse_do(nested, t->key) != 0) continue;
            nested.passto(q);
            q.condition += " " + J + " ( " + nested.querystring() + " ) ";
            written = true;
            continue;
        }
        const char* key = t->key ? t->key : defaultkey;
        const std::string raw = term_text(t);
        const std::string V = sq::escape_forlike(raw);
        const char* E = sq::like_suffix(raw);
        std::string frag;
        if (!key) {
            frag = freetext(J, V, E);
        } else {
            std::string k = key;
            if (k == "name" || k == "filename") {
                frag = J + " (" + wordstart("_filename", V, E) + " OR " + wordstart("_name", V, E) + ") ";
            } else if (k == "tag" || k == "tags") {
                frag = J + " (_tags LIKE '" + V + "%'" + E + "OR _tags LIKE '% " + V + "%'" + E +
                       "OR _tags LIKE '%," + V + "%'" + E + ") ";
            } else if (k == "text") {
                frag = J + " (_filtertext LIKE '" + V + "%'" + E + "OR _filtertext LIKE '% " + V + "%'" + E + ") ";
            } else if (k == "path" || k == "location") {
                frag = J + " (_path LIKE '%" + V + "%'" + E + ") ";
                q.scope = true;
            } else if (k == "before" || k == "after") {
                char date[256];
                // A date that can't be read leaves the fragment empty, and the term is dropped
                // without spoiling the rest.
                if (fixdate_text(raw.c_str(), date, sizeof date))
                    frag = J + " (_modified " + (k == "before" ? "<" : ">") + " '" + date + "') ";
            } else if (k == "collection") {
                std::string c;
                if (kel::browser::g_collection) {
                    kel::browser::g_collection(raw.c_str(), c);
                } else if (char* t = unibrowser_search_collection_contents_to_string(raw.c_str(), &q)) {
                    c = t;
                    sysmem_freeptr(t);
                }
                if (!c.empty()) {
                    // The condition is put straight after the joining word, so it must begin with
                    // a blank or a parenthesis.
                    frag = J + c;
                    q.scope = true;
                }
            } else if (k == "recent") {
                if (char* list = unibrowser_search_recentfiles_to_string()) {
                    // Any value but "true" asks for files that are not recent.
                    frag = J + " (_filename" + (raw == "true" ? "" : " NOT") + " IN (" + list + ")) ";
                    sysmem_freeptr(list);
                    q.scope = true;
                }
            } else if (k == "factory") {
                // True keeps the factory condition from being added, and any other value allows it
                // again. Terms are read in order, so a later path or package term can still widen
                // the scope.
                q.scope = raw == "true";
            } else if (k == "lastadded") {
                long count = 0;
                if (sscanf(raw.c_str(), "%ld", &count) != 1) count = 0;
                lastadded = std::string(neg ? "NOT" : "") +
                            " (_added > (SELECT _value from _environment WHERE _key IS 'builddate')) ";
                have_lastadded = true;
                if (q.order.empty()) q.order = "_added DESC";
                // "lastadded:20" limits the result to 20 rows, newest first. Text that is not a
                // number counts as zero and sets no limit. An order or limit already set is kept,
                // and of several such terms the last one's condition is used.
                if (count > 0 && !q.limit) q.limit = uint32_t(count);
                q.scope = true;
            } else if (k == "kind") {
                kinds.emplace_back(kind_condition(raw, neg), neg);
            } else if (k == "package") {
                packages.emplace_back(package_condition(raw, neg), neg);
                q.scope = true;
            }
        }
        if (!frag.empty()) {
            q.condition += frag;
            written = true;
        }
    }
    // The held-back terms go in after the loop, kinds and then packages, each as one parenthesised
    // block joined by AND, so several kinds widen the choice while a kind and a package narrow it.
    append_alternatives(q.condition, written, kinds);
    append_alternatives(q.condition, written, packages);
    if (have_lastadded) {
        q.condition += (written ? " AND " : "") + lastadded;
        written = true;
    }
    // -1 means that no condition was written, as for an empty list or for "factory:true" alone,
    // even though scope may have changed.
    return written ? 0 : -1;
}

long unibrowser_search_parse(t_unibrowser_queryinfo& q, const char* defaultkey) {
    if (unibrowser_search_parse_do(q, defaultkey) != 0) return -1;
    // In parentheses: an OR at the top would otherwise take its second half out of the
    // factory condition and out of the search's frame (status, kinds, documentation).
    q.condition = " (" + q.condition + ") ";
    if (!q.scope) q.condition += std::string("AND") + unibrowser_search_factory_query();
    return 0;
}
