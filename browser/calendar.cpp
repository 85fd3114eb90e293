// The shared calendar of dated events and its file "kelcalendar.json" in the
// preferences folder. One calendar exists once calendar_init has run.
#include "browser/kel_calendar.h"

#include "data/atomarray.h"
#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_toolfile.h"
#include "patcher/jpatcher.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

// Holds dated events in memory under day keys such as "2024-03-05" and rewrites the whole file
// after each event added. The single calendar is made and filled from the file by calendar_get;
// calendar_addevent then goes through add, save and a "modified" notice. Range queries turn a
// range name into times, the times into day keys, and the keys into events. They hand out pointers
// that the calendar still owns, which end when an event is replaced or the calendar is reloaded.
struct _calendar {
    t_object ob;
    // Day key to that day's events in the order added; std::map keeps the keys in byte order.
    std::map<std::string, std::vector<std::unique_ptr<t_calendarevent>>>* days;
    bool dirty;
};

namespace {

const char* const kFile = "kelcalendar.json";
constexpr uint64_t kDay = 86400;

t_class* s_calendar_class = nullptr;
t_calendar* s_calendar = nullptr;
// While this is set save returns at once, so a calendar that is only partly read cannot overwrite
// its file.
bool s_reading = false;
// Zero means the system clock is used.
uint64_t s_now_for_tests = 0;

t_symbol* sym(const char* s) { return gensym(s); }

void calendar_free(t_calendar* x) {
    delete x->days;
    x->days = nullptr;
}

t_calendar* calendar_new() {
    auto* x = (t_calendar*)object_alloc(s_calendar_class);
    if (!x) return nullptr;
    // Made with new because the struct comes from object_alloc and not from a C++ constructor;
    // calendar_free deletes it, and the events go with it.
    x->days = new std::map<std::string, std::vector<std::unique_ptr<t_calendarevent>>>();
    x->dirty = false;
    object_register(sym("nobox"), symbol_unique(), x);
    return x;
}

// Asks first with the resolved folder, then by the file name alone, which can still answer when
// the path does not resolve. If both fail the result is the empty symbol.
t_symbol* kind_name_of(const std::string& pathname) {
    t_symbol* kind = nullptr;
    char folder[MAX_PATH_CHARS] = {}, file[MAX_PATH_CHARS] = {};
    short path = 0;
    if (path_frompathname(pathname.c_str(), &path, file) == 0 && filekind_getname(file, path, &kind) == 0 && kind) return kind;
    if (path_splitnames(pathname.c_str(), folder, file) > 0 && filekind_getname_fromfilename(file, 0, &kind) == 0 && kind)
        return kind;
    return sym("");
}

// A string or symbol value of a dictionary read back from JSON.
bool text_of(t_dictionary* d, const char* key, std::string& out) {
    const char* s = nullptr;
    if (dictionary_getstring(d, sym(key), &s) == KEL_ERR_NONE && s) {
        out = s;
        return true;
    }
    t_symbol* y = nullptr;
    if (dictionary_getsym(d, sym(key), &y) == KEL_ERR_NONE && y) {
        out = y->s_name;
        return true;
    }
    // A bare number is taken as text too, so a timestring of 86400 reads the same as "86400". When
    // no form fits, out keeps what it had.
    t_atom_long n = 0;
    if (dictionary_getlong(d, sym(key), &n) == KEL_ERR_NONE) {
        out = std::to_string((long long)n);
        return true;
    }
    return false;
}

void save(t_calendar* x) {
    if (s_reading) return;
    short prefs = 0;
    if (preferences_path(nullptr, 1, &prefs) != 0) return;
    t_dictionary* d = dictionary_new();
    std::vector<t_dictionary*> events;   // the arrays hold them without owning them
    for (auto& [key, list] : *x->days) {
        std::vector<t_atom> items(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            const t_calendarevent& e = *list[i];
            t_dictionary* ed = dictionary_new();
            // Room enough for any 64-bit number: at most 20 characters and the terminator.
            // read_file turns the text back into a number.
            char t[32];
            std::snprintf(t, sizeof t, "%lld", (long long)e.time);
            dictionary_appendstring(ed, sym("timestring"), t);
            dictionary_appendstring(ed, sym("pathname"), e.pathname.c_str());
            dictionary_appendstring(ed, sym("name"), e.name.c_str());
            dictionary_appendsym(ed, sym("kind"), e.kind ? e.kind : sym(""));
            dictionary_appendsym(ed, sym("type"), e.type ? e.type : sym(""));
            atom_setobj(&items[i], ed);
            events.push_back(ed);
        }
        dictionary_appendatomarray(d, sym(key.c_str()), (t_object*)atomarray_new((long)items.size(), items.data()));
    }
    // A failed write leaves dirty set.
    if (dictionary_write(d, kFile, prefs) == KEL_ERR_NONE) x->dirty = false;
    object_free(d);
    // Released only now, since the arrays in d point at these dictionaries throughout the write.
    for (t_dictionary* ed : events) object_free(ed);
}

// Takes over the event and makes the day's list if there is none. A file added at 9:00 and again
// at 17:00 with the same type leaves one event, the later, at the end of the list.
void add(t_calendar* x, std::unique_ptr<t_calendarevent> e, const std::string& key) {
    auto& list = (*x->days)[key];
    // Same file and type on one day: the later event stands alone (the kind is not compared).
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::unique_ptr<t_calendarevent>& o) {
                                  return o->pathname == e->pathname && o->type == e->type;
                              }),
               list.end());
    // Moved only after the erase, whose comparison still reads e.
    list.push_back(std::move(e));
    x->dirty = true;
}

void read_file(t_calendar* x) {
    short prefs = 0;
    if (preferences_path(nullptr, 0, &prefs) != 0) return;
    t_fileinfo info{};
    // No file is the normal first start and stays silent, unlike a file that cannot be read as a
    // dictionary.
    if (path_fileinfo(kFile, prefs, &info) != 0) return;
    t_dictionary* d = nullptr;
    if (dictionary_read(kFile, prefs, &d) != KEL_ERR_NONE || !d) {
        error("%s: not a calendar; it starts empty", kFile);
        return;
    }
    s_reading = true;
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    for (long k = 0; k < n; ++k) {
        t_object* arr = nullptr;
        if (dictionary_getatomarray(d, keys[k], &arr) != KEL_ERR_NONE || !arr) continue;
        long ac = 0;
        t_atom* av = nullptr;
        atomarray_getatoms((t_atomarray*)arr, &ac, &av);
        for (long i = 0; i < ac; ++i) {
            auto* ed = (t_dictionary*)atom_getobj(&av[i]);
            if (!ed || !object_classname_compare(ed, sym("dictionary"))) continue;
            auto e = std::make_unique<t_calendarevent>();
            std::string t, kind, type;
            // An event needs a path and a time; one without either is dropped, while a missing
            // name, kind or type just becomes empty.
            if (!text_of(ed, "pathname", e->pathname) || !text_of(ed, "timestring", t)) continue;
            text_of(ed, "name", e->name);
            text_of(ed, "kind", kind);
            text_of(ed, "type", type);
            e->time = std::strtoll(t.c_str(), nullptr, 10);
            e->kind = sym(kind.c_str());
            e->type = sym(type.c_str());
            // Not kept in the file but worked out again from the path on each load.
            e->kindname = kind_name_of(e->pathname);
            // The event goes under the day key found in the file, which is not recomputed from its
            // time.
            add(x, std::move(e), keys[k]->s_name);
        }
    }
    // The keys are given back through d, so this comes before d is freed.
    if (keys) dictionary_freekeys(d, n, keys);
    object_free(d);
    s_reading = false;
    // Undoes the mark that each add above has set.
    x->dirty = false;
}

// Follows the order of the times it is given, newest day first, and within a day the order of
// adding. Days without events are passed over, and a null calendar gives an empty list.
std::vector<t_calendarevent*> range_events(t_calendar* c, t_symbol* range) {
    std::vector<t_calendarevent*> out;
    if (!c) return out;
    for (uint64_t t : kel::calendar::calendar_rangetodatetimes(range, kel::calendar::now())) {
        auto it = c->days->find(kel::calendar::day_key(t));
        if (it == c->days->end()) continue;
        for (auto& e : it->second) out.push_back(e.get());
    }
    return out;
}

// Gives the count twice, through the pointer when there is one and as the return value cast to a
// pointer.
void* calendar_numitemsinrange(t_calendar* x, t_symbol* range, long* count) {
    long n = kel::calendar::num_in_range(x, range);
    if (count) *count = n;
    return (void*)(intptr_t)n;
}
void* calendar_getnthiteminrange(t_calendar* x, t_symbol* range, long n, t_calendarevent** out) {
    t_calendarevent* e = kel::calendar::nth_in_range(x, range, n);
    if (out) *out = e;
    return e;
}

// The zero padding makes byte order equal date order for four-digit years: "2024-03-05" sorts
// before "2024-11-02". calendar_search relies on this to go through the days by age.
std::string key_of(long y, long m, long d) {
    char b[64];
    std::snprintf(b, sizeof b, "%ld-%02ld-%02ld", y, m, d);
    return b;
}

} // namespace

namespace kel::calendar {

std::string day_key(uint64_t seconds) {
    t_datetime d{};
    systime_secondstodate(seconds, &d);
    return key_of(d.year, d.month, d.day);
}

std::vector<uint64_t> calendar_rangetodatetimes(t_symbol* range, uint64_t now) {
    std::vector<uint64_t> out;
    auto back = [&](uint64_t days) {
        // The times are unsigned, so going back past zero would wrap to a huge value. With now at
        // 100000, two days back (172800) adds nothing.
        if (now >= days * kDay) out.push_back(now - days * kDay);
    };
    static const char* const single[] = {"today", "yesterday", "2daysago", "3daysago", "4daysago", "5daysago", "6daysago", "7daysago"};
    const char* r = range ? range->s_name : "";
    // The index in the table is the number of days to go back, so the order of the names matters:
    // "3daysago" is entry 3 and subtracts 259200 seconds.
    for (uint64_t k = 0; k < 8; ++k)
        if (!std::strcmp(r, single[k])) back(k);
    // Covers days 7 to 13 only, and "last30days" days 14 to 29, so neither includes the most
    // recent days. Day 7 also answers to "7daysago". A null range or a name that matches no branch
    // gives an empty list.
    if (!std::strcmp(r, "last2weeks"))
        for (uint64_t k = 7; k <= 13; ++k) back(k);
    if (!std::strcmp(r, "last30days"))
        for (uint64_t k = 14; k <= 29; ++k) back(k);
    return out;
}

uint64_t now() { return s_now_for_tests ? s_now_for_tests : systime_seconds(); }
void set_now_for_tests(uint64_t seconds) { s_now_for_tests = seconds; }

void reload_for_tests() {
    if (t_calendar* c = calendar_get()) {
        // Emptied first, so that events no longer in the file disappear. Event pointers handed out
        // earlier are invalid from here on.
        c->days->clear();
        read_file(c);
    }
}

long num_in_range(t_calendar* c, t_symbol* range) { return (long)range_events(c, range).size(); }

// Counts from zero and returns null outside the range. The list is gathered anew on each call, so
// an index keeps its meaning only while no event is added.
t_calendarevent* nth_in_range(t_calendar* c, t_symbol* range, long n) {
    std::vector<t_calendarevent*> all = range_events(c, range);
    return n >= 0 && n < (long)all.size() ? all[(size_t)n] : nullptr;
}

std::vector<t_calendarevent*> day_events(t_calendar* c, long year, long month, long day) {
    std::vector<t_calendarevent*> out;
    if (!c) return out;
    auto it = c->days->find(key_of(year, month, day));
    if (it != c->days->end())
        for (auto& e : it->second) out.push_back(e.get());
    return out;
}

// Returns 0 for a day without events, 2 when at least one is a completed lesson, and 1 otherwise.
// Comparing pointers is enough, as gensym gives one symbol for each text.
long day_state(t_calendar* c, long year, long month, long day) {
    std::vector<t_calendarevent*> events = day_events(c, year, month, day);
    if (events.empty()) return 0;
    for (t_calendarevent* e : events)
        if (e->kind == sym("completed_lesson")) return 2;
    return 1;
}

} // namespace kel::calendar

// Made and read on first use, so a run that never shows a calendar never reads its file.
KEL_API t_calendar* calendar_get(void) {
    if (!s_calendar) {
        calendar_init();
        // The pointer is stored before the file is read, so a call to calendar_get during the read
        // would return this calendar and not make a second. If it could not be made, the next call
        // tries again.
        if ((s_calendar = calendar_new())) read_file(s_calendar);
    }
    return s_calendar;
}

KEL_API void calendar_init(void) {
    // The class doubles as the mark that this has run, so further calls do nothing.
    if (!s_calendar_class) {
        t_class* c = class_new("calendar", nullptr, (method)calendar_free, (long)sizeof(t_calendar), nullptr, 0, 0);
        class_addmethod(c, (method)calendar_numitemsinrange, "numitemsinrange", A_CANT, 0);
        class_addmethod(c, (method)calendar_getnthiteminrange, "getnthiteminrange", A_CANT, 0);
        class_register(sym("nobox"), c);
        s_calendar_class = c;
        for (const char* s : {"today", "yesterday", "2daysago", "3daysago", "4daysago", "5daysago", "6daysago", "7daysago", "last2weeks",
                              "last30days", "morethan30days", "lesson", "completed_lesson", "document", "project", "helpfile"})
            gensym(s);
    }
}

KEL_API long calendar_addevent(const char* pathname, const char* name, t_symbol* type, t_symbol* kind) {
    // The only nonzero result. A missing or unusable path also returns 0, so 0 does not tell the
    // caller that an event was added.
    if (long busy = recent_initializing()) return busy;
    t_calendar* x = calendar_get();
    if (!x || !pathname) return 0;
    char folder[MAX_PATH_CHARS] = {}, file[MAX_PATH_CHARS] = {};
    if (path_splitnames(pathname, folder, file) <= 0) return 0;
    // Read once for both the event's time and its day key, so an event added around midnight
    // cannot land under another day than its time says.
    uint64_t t = kel::calendar::now();
    auto e = std::make_unique<t_calendarevent>();
    e->time = (int64_t)t;
    e->pathname = pathname;
    e->name = name ? name : file;
    e->type = type ? type : sym("");
    e->kind = kind ? kind : sym("");
    e->kindname = kind_name_of(e->pathname);
    add(x, std::move(e), kel::calendar::day_key(t));
    save(x);
    // Sent last, when the event can already be found by whoever reacts to the notice.
    object_notify(x, sym("modified"), nullptr);
    return 0;
}

KEL_API long calendar_search(const char* filename, t_symbol* type, long flags, t_datetime* date, t_symbol** kind) {
    // With flag 2, kind is an input as well: the wanted kind has to be taken from it before the
    // next line clears it.
    t_symbol* wanted = (flags & 2) && kind ? *kind : nullptr;
    if (kind) *kind = nullptr;
    if (date) *date = t_datetime{};
    t_calendar* x = calendar_get();
    if (!x || !filename) return 0;
    std::vector<const std::string*> keys;
    for (auto& kv : *x->days) keys.push_back(&kv.first);
    // The map yields the oldest day first; without flag 1 the search starts from the newest.
    if (!(flags & 1)) std::reverse(keys.begin(), keys.end());
    long found = 0;
    for (const std::string* k : keys) {
        for (auto& e : x->days->at(*k)) {
            // Only the last part of the path is compared, so files of the same name in two folders
            // both match.
            const char* slash = std::strrchr(e->pathname.c_str(), '/');
            const char* last = slash ? slash + 1 : e->pathname.c_str();
            if (e->type != type || std::strcmp(last, filename) != 0) continue;
            found = 1;
            if (date) systime_secondstodate((uint64_t)e->time, date);
            if (kind) *kind = e->kind;
            if (!wanted || e->kind == wanted) return 1;
            break;  // the first match of a day; older (or newer) days may hold the wanted kind
        }
    }
    // Reached with 1 when the file was found but never with the wanted kind. date and kind then
    // describe the match on the last day that had one, so a caller who needs that kind must
    // compare what came back.
    return found;
}

KEL_API long calendar_todayisspecial(void) {
    t_datetime d{};
    // Uses the same clock and conversion as the day keys, so the day asked for is the one under
    // which new events are filed.
    systime_secondstodate(kel::calendar::now(), &d);
    return kel::calendar::day_state(calendar_get(), d.year, d.month, d.day);
}
