// The ranking is a pure function of the word, the names, the recency table and the
// favourite set; the sets live until the program ends.
#include "ui/view/kel_completionrank.h"

#include "files/kel_path.h"
#include "patcher/jpatcher.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Both stay null until a dictionary is loaded, and set_has reads a null set as an empty one.
// winnersInitialize also takes a non-null s_winners as the sign that loading is done.
t_hashtab* s_winners = nullptr;
t_hashtab* s_losers = nullptr;

using NameList = std::vector<t_symbol*>;

// The stored values are plain numbers, so the reference flag keeps the table from treating them as
// objects to free.
t_hashtab* new_set() {
    t_hashtab* h = hashtab_new(10);
    hashtab_flags(h, OBJ_FLAG_REF);
    return h;
}

void add_names(t_dictionary* group, const char* key, t_hashtab* set) {
    long ac = 0;
    t_atom* av = nullptr;
    // The 1 asks for strings as symbols; without it, names held as strings would fail the type
    // test below.
    if (dictionary_getatoms_ext(group, gensym(key), 1, &ac, &av) != 0) return;
    for (long i = 0; i < ac; i++)
        if (atom_gettype(av + i) == A_SYM) hashtab_storelong(set, atom_getsym(av + i), 1);
}

// Presence alone counts: a name stored with the value 0 is still in the set.
bool set_has(t_hashtab* set, t_symbol* name) {
    t_atom_long v = 0;
    return set && name && hashtab_lookuplong(set, name, &v) == 0;
}

// Case is ignored, and an empty word begins every name.
bool begins_with(t_symbol* name, t_symbol* word) {
    size_t n = std::strlen(word->s_name);
    return strncasecmp(name->s_name, word->s_name, n) == 0;
}

t_atom_long date_of(t_hashtab* recency, t_symbol* name) {
    t_atom_long d = 0;
    hashtab_lookuplong(recency, name, &d);
    return d;
}

// Latest first.
bool orderbydate(t_hashtab* recency, t_symbol* a, t_symbol* b) { return date_of(recency, a) > date_of(recency, b); }

// Moves the names the recency table holds out of `list`, keeping the order of the rest,
// into `out`, latest first.
void segregateByDesirable(NameList& list, t_hashtab* recency, NameList& out) {
    NameList keep;
    for (t_symbol* s : list) (set_has(recency, s) ? out : keep).push_back(s);
    list.swap(keep);
    // The stable sort leaves names with equal dates in the order they were given.
    std::stable_sort(out.begin(), out.end(), [recency](t_symbol* a, t_symbol* b) { return orderbydate(recency, a, b); });
}

// The first name of the list in the set, or -1.
long findBestSymbol(const NameList& list, t_hashtab* set) {
    // The list's order decides, so the earliest listed favourite wins.
    if (!set) return -1;
    for (size_t i = 0; i < list.size(); i++)
        if (set_has(set, list[i])) return (long)i;
    return -1;
}

// Takes the head out of the first list that gives one, in order of preference.
t_symbol* take_head(NameList& recent_prefix, NameList& prefix, NameList& recent_other, NameList& other) {
    // The name is erased from its list so that sort2, which appends what remains of all four, does
    // not rank it twice.
    auto take = [](NameList& l, long i) {
        t_symbol* s = l[(size_t)i];
        l.erase(l.begin() + i);
        return s;
    };
    if (!recent_prefix.empty()) return take(recent_prefix, 0);
    long w = findBestSymbol(prefix, s_winners);
    if (w >= 0) return take(prefix, w);
    if (!prefix.empty()) return take(prefix, 0);
    if (!recent_other.empty()) return take(recent_other, 0);
    w = findBestSymbol(other, s_winners);
    if (w >= 0) return take(other, w);
    if (!other.empty()) return take(other, 0);
    return nullptr;
}

} // namespace

void winners_fromdictionary(t_dictionary* d) {
    if (s_winners) hashtab_chuck(s_winners);
    if (s_losers) hashtab_chuck(s_losers);
    // Cleared before the early return, so a null dictionary leaves no pointers to the freed
    // tables.
    s_winners = s_losers = nullptr;
    if (!d) return;
    s_winners = new_set();
    s_losers = new_set();
    long n = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys(d, &n, &keys) != 0) return;
    for (long i = 0; i < n; i++) {
        t_object* o = nullptr;
        if (!dictionary_entryisdictionary(d, keys[i]) || dictionary_getdictionary(d, keys[i], &o) != 0 || !o) continue;
        add_names((t_dictionary*)o, "winners", s_winners);
        add_names((t_dictionary*)o, "losers", s_losers);
    }
    dictionary_freekeys(d, n, keys);
}

// A failed lookup or read leaves s_winners null, so the next call tries again.
void winnersInitialize(void) {
    if (s_winners) return;
    short interfaces = 0;
    if (path_sysnameinpath("interfaces", &interfaces) != 0) return;
    t_dictionary* d = nullptr;
    if (dictionary_read("winners.json", interfaces, &d) != 0 || !d) return;
    winners_fromdictionary(d);
    object_free(d);
}

long winners_contains(t_symbol* name) { return set_has(s_winners, name); }
long losers_contains(t_symbol* name) { return set_has(s_losers, name); }

// Reorders the array in place. With the word "met", names gate, metro, comet, meter, only comet
// recent and only meter a winner, the head is meter, then come comet, metro and gate.
void sort2(t_symbol* word, t_symbol** names, long count, t_hashtab* recency) {
    if (!word || !names || count <= 0) return;
    t_symbol* exact = nullptr;
    NameList prefix, other, recent_prefix, recent_other;
    for (long i = 0; i < count; i++) {
        t_symbol* s = names[i];
        if (!s) continue;   // a hole is dropped and reported below
        // Only the first exact match is set apart; a second one differing in case counts as a
        // prefix match.
        if (!exact && strcasecmp(s->s_name, word->s_name) == 0)
            exact = s;
        else
            (begins_with(s, word) ? prefix : other).push_back(s);
    }
    if (recency) {
        segregateByDesirable(prefix, recency, recent_prefix);
        segregateByDesirable(other, recency, recent_other);
    }
    t_symbol* head = exact ? exact : take_head(recent_prefix, prefix, recent_other, other);
    NameList ranked;
    if (head) ranked.push_back(head);
    // After the head, recency outweighs the prefix: a recent name that does not begin with the
    // word precedes an older one that does.
    for (const NameList* l : {&recent_prefix, &recent_other, &prefix, &other}) ranked.insert(ranked.end(), l->begin(), l->end());
    if ((long)ranked.size() != count) cpost("we lost %d entries along the way\n", (int)(count - (long)ranked.size()));
    std::copy(ranked.begin(), ranked.end(), names);
    // Each dropped hole leaves one null at the end, so the caller's array keeps its length.
    std::fill(names + ranked.size(), names + count, nullptr);
}

// Only the text before the first space is ranked: "metro 500" ranks by "metro", and a leading
// space gives an empty word.
void applyNameSort(const char* typed, t_symbol** names, long count, t_hashtab* recency) {
    if (!typed) typed = "";
    const char* sp = std::strchr(typed, ' ');
    std::string word = sp ? std::string(typed, (size_t)(sp - typed)) : std::string(typed);
    sort2(gensym(word.c_str()), names, count, recency);
}
