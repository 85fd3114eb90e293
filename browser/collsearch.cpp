// Collections in the search language ("collection:" terms) and completion while typing.
#include <cctype>
#include <clocale>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "browser/kel_collection.h"
#include "browser/kel_keldb.h"
#include "browser/kel_search.h"
#include "browser/sqltext.h"
#include "data/hashtab.h"

namespace sq = kel::sqltext;

namespace {
constexpr const char* kFactoryFile = "factory_content.json";
constexpr const char* kNoDatabase = "browser error: can't open the database.";

t_symbol* sym(const char* s) { return gensym(s); }

// One atom's text as a file name: symbols and string objects; anything else has none.
bool atom_filename(const t_atom* a, std::string& out) {
    if (atom_gettype(a) == A_SYM) {
        out = atom_getsym(a)->s_name;
        return true;
    }
    if (atom_gettype(a) == A_OBJ) {
        auto* o = static_cast<t_object*>(atom_getobj(a));
        if (o && object_classname(o) == sym("string")) {
            out = string_getptr(reinterpret_cast<t_string*>(o));
            return true;
        }
    }
    if (atom_gettype(a) == A_LONG || atom_gettype(a) == A_FLOAT) {
        long size = 0;
        char* text = nullptr;
        atom_gettext(1, a, &size, &text, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE);
        out = text ? text : "";
        if (text) sysmem_freeptr(text);
        return true;
    }
    return false;
}

char* dup_text(const std::string& s) {
    auto* out = static_cast<char*>(sysmem_newptr(long(s.size() + 1)));
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

std::vector<t_symbol*> array_symbols(t_atomarray* a) {
    std::vector<t_symbol*> out;
    long ac = 0;
    t_atom* av = nullptr;
    if (a) atomarray_getatoms(a, &ac, &av);
    for (long i = 0; i < ac; ++i)
        if (atom_gettype(av + i) == A_SYM) out.push_back(atom_getsym(av + i));
    return out;
}

t_atomarray* names_of(const char* file, short folder) {
    t_atomarray* arr = atomarray_new(0, nullptr);
    if (kel::browser::collection_appendnames(file, folder, arr)) return arr;
    object_free(arr);
    return nullptr;
}

} // namespace

namespace kel::browser {

std::vector<std::string> split(const std::string& text, const std::string& sep) {
    std::vector<std::string> out;
    if (sep.empty()) {
        if (!text.empty()) out.push_back(text);
        return out;
    }
    size_t from = 0;
    while (from <= text.size()) {
        size_t at = text.find(sep, from);
        std::string piece = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (!piece.empty()) out.push_back(piece);
        if (at == std::string::npos) break;
        from = at + sep.size();
    }
    return out;
}

std::string unquote(const std::string& text) {
    std::string s = text;
    auto q = [](char c) { return c == '\'' || c == '"'; };
    if (!s.empty() && q(s.front())) s.erase(0, 1);
    if (!s.empty() && q(s.back())) s.pop_back();
    return s;
}

void tolower(std::string& text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
}

// The IN list of a file list, one literal per atom, so names holding blanks or ", " stay whole.
std::string quote_filelist_atoms(long ac, const t_atom* av) {
    std::string out;
    for (long i = 0; i < ac; ++i) {
        std::string name;
        if (!atom_filename(av + i, name)) continue;
        if (!out.empty()) out += ",";
        out += sq::literal(name);
    }
    return out;
}

} // namespace kel::browser

KEL_API char* unibrowser_search_quote_filelist(char* text) {
    std::string in = text ? text : "";
    std::string out;
    for (const std::string& piece : kel::browser::split(in, ", ")) {
        if (!out.empty()) out += ",";
        out += sq::literal(piece);
    }
    auto* block = static_cast<char*>(sysmem_resizeptr(text, long(out.size() + 1)));
    if (!block) return nullptr;
    std::memcpy(block, out.c_str(), out.size() + 1);
    return block;
}

std::string unibrowser_search_do_contents_to_string(const char* file, short folder, t_symbol* name,
                                                    t_unibrowser_queryinfo* q) {
    t_collection* c = collection_getnamedinvol(file, folder, name);
    if (!c) return "";
    std::string out;
    t_symbol* type = static_cast<t_symbol*>(object_method(c, sym("gettype")));
    if (type == sym("filelist") || type == sym("query")) {
        t_atomarray* contents = static_cast<t_atomarray*>(object_method(c, sym("getcontents")));
        long ac = 0;
        t_atom* av = nullptr;
        atomarray_getatoms(contents, &ac, &av);
        if (type == sym("filelist")) {
            std::string list = kel::browser::quote_filelist_atoms(ac, av);
            if (!list.empty()) out = " (_filename IN (" + list + ")) ";
        } else if (ac > 0) {
            long size = 0;
            char* text = nullptr;
            atom_gettext(ac, av, &size, &text, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE);
            if (text) {
                t_linklist* tokens = unibrowser_search_searchstring_to_tokenlist(text);
                t_unibrowser_queryinfo inner(tokens, true);
                if (linklist_getsize(tokens) && unibrowser_search_parse(inner, nullptr) == 0) {
                    if (q) inner.passto(*q);
                    std::string qs = inner.querystring();
                    if (!qs.empty()) out = " (" + qs + ") ";
                }
                object_free(tokens);
                sysmem_freeptr(text);
            }
        }
        object_free(contents);
    }
    object_free(c);
    return out;
}

bool unibrowser_search_do_collection_contents_to_string(t_symbol* name, const char* file, short folder, char** out,
                                                        t_unibrowser_queryinfo* q) {
    if (!folder || !name) return false;
    std::string c = unibrowser_search_do_contents_to_string(file, folder, name, q);
    if (c.empty()) return false;
    if (out) *out = dup_text(c);
    return true;
}

char* unibrowser_search_collection_contents_to_string(const char* reference, t_unibrowser_queryinfo* q) {
    std::string ref = kel::browser::unquote(reference ? reference : "");
    std::string name = ref, owner;
    bool has_owner = false;
    if (size_t at = ref.find('@'); at != std::string::npos) {
        name = ref.substr(0, at);
        owner = ref.substr(at + 1);
        has_owner = true;
    }
    if (name.empty()) return nullptr;
    t_symbol* s = gensym(name.c_str());
    char* out = nullptr;
    auto user = [&] { return unibrowser_search_do_collection_contents_to_string(s, nullptr, collection_userfolder(0), &out, q); };
    auto factory = [&] {
        return unibrowser_search_do_collection_contents_to_string(s, kFactoryFile, collection_factoryfolder(), &out, q);
    };
    auto packages = [&](const char* only) {
        bool got = false;
        kel::browser::collection_foreach_packagefolder([&](const char* package, short folder) {
            if (got || (only && std::strcmp(only, package) != 0)) return;
            got = unibrowser_search_do_collection_contents_to_string(s, nullptr, folder, &out, q);
        });
        return got;
    };
    if (!has_owner) {
        if (user() || factory() || packages(nullptr)) return out;
    } else if (owner == "quillon") {
        factory();
    } else if (owner == "user") {
        user();
    } else {
        packages(owner.c_str());
    }
    return out;
}

KEL_API void unibrowser_search_collection_append_to_atomarray(const char* file, short folder, t_atomarray* array) {
    if (!array || !folder) return;
    t_atomarray* one = collection_getatomarrayforvol(file, folder);
    if (!one) return;
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(one, &ac, &av);
    atomarray_appendatoms(array, ac, av);
    atomarray_flags(one, 0);   // the dictionaries now belong to array
    object_free(one);
}

KEL_API long unibrowser_search_collection_getall(t_dictionary* d) {
    if (!d) return -1;
    auto fresh = [] {
        t_atomarray* a = atomarray_new(0, nullptr);
        atomarray_flags(a, ATOMARRAY_FLAG_FREECHILDREN);
        return a;
    };
    t_atomarray* factory = fresh();
    unibrowser_search_collection_append_to_atomarray(kFactoryFile, collection_factoryfolder(), factory);
    dictionary_appendatomarray(d, sym("factory"), reinterpret_cast<t_object*>(factory));
    t_atomarray* user = fresh();
    unibrowser_search_collection_append_to_atomarray(nullptr, collection_userfolder(0), user);
    dictionary_appendatomarray(d, sym("collections"), reinterpret_cast<t_object*>(user));
    t_atomarray* packages = fresh();
    kel::browser::collection_foreach_packagefolder([&](const char* package, short folder) {
        t_atomarray* contents = fresh();
        unibrowser_search_collection_append_to_atomarray(nullptr, folder, contents);
        if (atomarray_getsize(contents) == 0) {
            object_free(contents);
            return;
        }
        t_dictionary* p = dictionary_new();
        dictionary_appendsym(p, sym("name"), gensym(package));
        dictionary_appendsym(p, sym("type"), sym("container"));
        dictionary_appendatomarray(p, sym("contents"), reinterpret_cast<t_object*>(contents));
        t_atom a;
        atom_setobj(&a, p);
        atomarray_appendatom(packages, &a);
    });
    dictionary_appendatomarray(d, sym("packages"), reinterpret_cast<t_object*>(packages));
    return -1;
}

KEL_API t_atomarray* unibrowser_search_searchcollectionnames(t_atomarray* names, const char* word) {
    std::string w = word ? word : "";
    t_atomarray* out = atomarray_new(0, nullptr);
    for (t_symbol* s : array_symbols(names)) {
        std::string n = s->s_name;
        kel::browser::tolower(n);
        if (w.empty() || n.rfind(w, 0) == 0 || n.find(" " + w) != std::string::npos) {
            t_atom a;
            atom_setsym(&a, s);
            atomarray_appendatom(out, &a);
        }
    }
    if (atomarray_getsize(out) == 0) {
        object_free(out);
        return nullptr;
    }
    return out;
}

KEL_API t_atomarray* unibrowser_search_do_autocomplete_collections(const char* word, long flags) {
    t_atomarray* all = nullptr;
    if (collection_getallnames(&all, flags) != 0) return nullptr;
    t_atomarray* out = unibrowser_search_searchcollectionnames(all, word);
    object_free(all);
    return out;
}

KEL_API long unibrowser_search_autocomplete_collections(const char* word, t_dictionary* d) {
    std::string w = word ? word : "";
    kel::browser::tolower(w);
    if (size_t at = w.find('@'); at != std::string::npos) w.resize(at);
    t_dictionary* result = dictionary_new();
    auto add = [&](const char* key, t_atomarray* names) {
        if (!names) return;
        t_atomarray* m = unibrowser_search_searchcollectionnames(names, w.c_str());
        object_free(names);
        if (m) dictionary_appendatomarray(result, sym(key), reinterpret_cast<t_object*>(m));
    };
    add("collections", names_of(nullptr, collection_userfolder(0)));
    add("quillon", names_of(kFactoryFile, collection_factoryfolder()));
    t_atomarray* packages = nullptr;
    kel::browser::collection_foreach_packagefolder([&](const char* package, short folder) {
        t_atomarray* names = names_of(nullptr, folder);
        if (!names || atomarray_getsize(names) == 0) {
            if (names) object_free(names);
            return;
        }
        if (!packages) {
            packages = atomarray_new(0, nullptr);
            atomarray_flags(packages, ATOMARRAY_FLAG_FREECHILDREN);
        }
        t_atomarray* m = unibrowser_search_searchcollectionnames(names, w.c_str());
        object_free(names);
        if (!m) return;
        t_dictionary* p = dictionary_new();
        dictionary_appendatomarray(p, gensym(package), reinterpret_cast<t_object*>(m));
        t_atom a;
        atom_setobj(&a, p);
        atomarray_appendatom(packages, &a);
    });
    if (packages) dictionary_appendatomarray(result, sym("packages"), reinterpret_cast<t_object*>(packages));
    if (d) dictionary_appenddictionary(d, sym("sqlresult"), reinterpret_cast<t_object*>(result));
    else object_free(result);
    return 1;
}

namespace {

// The search text of the context pieces: a piece with a blank has its value quoted.
std::string context_text(const std::vector<std::string>& pieces) {
    std::string out;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        std::string p = pieces[i];
        ::trim(p);
        if (p.find(' ') != std::string::npos) {
            // The value quoted with its quotes escaped, so that it stays one term.
            size_t colon = p.find(':');
            size_t v = colon == std::string::npos ? 0 : colon + 1;
            if (v < p.size() && p[v] != '"' && p[v] != '(') p = p.substr(0, v) + kel::browser::quoted_value(p.substr(v).c_str());
        }
        if (!out.empty()) out += " ";
        out += p;
    }
    return out;
}

} // namespace

KEL_API long unibrowser_search_autocomplete_dosearch(long mode, const char* text, t_dictionary* d) {
    if (!text || !*text) return -1;
    std::vector<std::string> pieces = kel::browser::split(text, ",");
    if (pieces.empty()) return -1;
    std::string search = context_text(pieces);
    std::string word = pieces.back();
    ::trim(word);
    kel::browser::tolower(word);
    search += " " + word;
    if (mode == 2) {
        unibrowser_search_autocomplete_collections(kel::browser::unquote(word).c_str(), d);
        return 1;
    }
    std::string raw = kel::browser::unquote(word);
    std::string W = sq::escape_forlike(raw);
    std::string E = sq::like_suffix(raw);
    t_linklist* tokens = unibrowser_search_searchstring_to_tokenlist(search.c_str());
    t_unibrowser_queryinfo q(tokens, false);
    bool parsed = linklist_getsize(tokens) && unibrowser_search_parse(q, nullptr) == 0;
    std::string sql;
    if (mode == 1) {
        sql = "SELECT DISTINCT _tags FROM _things WHERE (_tags LIKE '" + W + "%'" + E + "OR _tags LIKE '% " + W +
              "%'" + E + "OR _tags LIKE '%," + W + "%'" + E + ")";
        // Hidden rows give no tags, as they give no file names.
        sql += " AND _status IS ''";
    } else {
        sql = "SELECT _filename, _desc, _kind FROM _things WHERE (_filename IS NOT NULL AND (_status IS ''";
        unibrowser_search_addprojectstatus(sql);
        sql += ") AND _kind NOT IN ('folder', 'application')) AND (_filename LIKE '" + W + "%'" + E;
        if (raw.size() >= 3) {
            sql += " OR _filename LIKE '%" + W + "%'" + E;
        } else if (raw.size() == 2) {
            sql += " OR _filename LIKE '% " + W + "%'" + E + "OR _filename LIKE '%-" + W + "%'" + E +
                   "OR _filename LIKE '%." + W + "%'" + E + "OR _filename LIKE '%\\_" + W + "%' ESCAPE '\\'";
        }
        sql += ")";
    }
    if (parsed) {
        std::string qs = q.querystring();
        if (!qs.empty()) sql += " AND (" + qs + ")";
    }
    object_free(tokens);
    t_database* db = keldb_getdb();
    if (!db) {
        error("%s", kNoDatabase);
        return -1;
    }
    t_db_result* r = nullptr;
    if (db_query_direct(db, &r, sql.c_str()) != 0 || !r) return -1;
    if (mode == 0) {
        db_result_to_dictionary(r, d);
    } else {
        std::string w = raw;
        std::vector<std::string> order;
        std::set<std::string> seen;
        db_result_reset(r);
        while (char** rec = db_result_nextrecord(r)) {
            for (std::string tag : kel::browser::split(rec[0] ? rec[0] : "", ",")) {
                kel::browser::tolower(tag);
                ::trim(tag);
                if (tag.rfind(w, 0) != 0 && tag.find(" " + w) == std::string::npos) continue;
                if (seen.insert(tag).second) order.push_back(tag);
            }
        }
        t_atomarray* tags = atomarray_new(0, nullptr);
        for (const std::string& t : order) {
            t_atom a;
            atom_setsym(&a, gensym(t.c_str()));
            atomarray_appendatom(tags, &a);
        }
        if (d) dictionary_appendatomarray(d, sym("sqlresult"), reinterpret_cast<t_object*>(tags));
        else object_free(tags);
    }
    object_free(r);
    return 0;
}
