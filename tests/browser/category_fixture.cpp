/*
 * Runs a browser model against a small database under a hand-driven clock, so that tests can query
 * categories and read what the model announces. A client object attached to the model clones each
 * "results" notification into a list, and the tests read the newest one back as plain entries.
 * Console text is caught through a static pointer that is set only while a test runs. SetUp puts
 * the database, scheduler, model and client in place in that order, and TearDown takes them apart
 * with the client and model going first.
 */
#include "tests/browser/category_fixture.h"
#include "app/kel_patcherclasses.h"

#include <cstring>

#include "browser/kel_keldb.h"
#include "browser/things.h"
#include "patcher/jpatcher.h"
#include "sched/kel_qelem.h"

namespace keltest {

namespace {

// The t_object has to stay the first member, because the code casts between t_object and Client
// pointers. got is a pointer created after object_alloc, which runs no C++ constructors.
struct Client {
    t_object ob;
    std::vector<t_dictionary*>* got;
};
t_class* s_client = nullptr;

void* client_notify(Client* x, t_symbol*, t_symbol* msg, t_object*, void* data) {
    // The dictionary is cloned so that the record can be read after the sender is done with its
    // own. client_free and clear_notifications free the clones.
    if (msg == gensym("results") && data) x->got->push_back(dictionary_clone(static_cast<t_dictionary*>(data)));
    return nullptr;
}
void client_free(Client* x) {
    for (t_dictionary* d : *x->got) object_free(d);
    delete x->got;
}

std::vector<std::string>* s_console = nullptr;
void console_sink(t_object*, long, long, const char* text) {
    if (s_console) s_console->push_back(text ? text : "");
}

std::vector<ResultEntry> entries_of(t_dictionary* d) {
    std::vector<ResultEntry> out;
    long ac = 0;
    t_atom* av = nullptr;
    if (!d || dictionary_getatoms(d, gensym("results"), &ac, &av) != 0) return out;
    for (long i = 0; i < ac; ++i) {
        auto* e = static_cast<t_dictionary*>(atom_getobj(av + i));
        t_object* m = nullptr;
        dictionary_getdictionary(e, gensym("metadata"), &m);
        // The metadata pointer is borrowed from the recorded dictionary. It is null when the entry
        // has none, and it dangles once the notification is cleared or the client freed.
        out.push_back({dict_text(e, "filename"), dict_text(e, "kind"), dict_text(e, "displayname"),
                       reinterpret_cast<t_dictionary*>(m)});
    }
    return out;
}

} // namespace

void category_init() {
    // A static initialiser runs once per process, so the class is registered a single time however
    // many tests call this.
    static bool done = [] {
        browser_init();
        mess_init();
        kel_patcherclasses_init();
        s_client = class_new("categorytest_client", nullptr, (method)client_free, long(sizeof(Client)), nullptr,
                             A_CANT, 0);
        class_addmethod(s_client, (method)client_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), s_client);
        return true;
    }();
    (void)done;
}

std::string dict_text(t_dictionary* d, const char* key) {
    if (!d) return "";
    t_symbol* s = nullptr;
    const char* str = nullptr;
    // A value may be stored as a symbol or as a string, so both are tried. An absent key and an
    // empty text both give "".
    if (dictionary_getsym(d, gensym(key), &s) == 0 && s) return s->s_name;
    if (dictionary_getstring(d, gensym(key), &str) == 0 && str) return str;
    return "";
}

std::vector<std::string> tab_labels(t_dictionary* tabs) {
    std::vector<std::string> out;
    long ac = 0;
    t_atom* av = nullptr;
    if (tabs && dictionary_getatoms(tabs, gensym("tabs"), &ac, &av) == 0)
        for (long i = 0; i < ac; ++i) out.push_back(dict_text(static_cast<t_dictionary*>(atom_getobj(av + i)), "label"));
    // This takes over the dictionary and frees it, so a caller must not use it afterwards.
    if (tabs) object_free(tabs);
    return out;
}

void CategoryTest::SetUp() {
    CollectionFolders::SetUp();
    category_init();
    db = nullptr;
    if (db_open(gensym("categories"), nullptr, &db) == 0) kel::browser::create_tables(db);
    ASSERT_NE(db, nullptr);
    kel::browser::keldb_set_database_for_tests(db);
    clock = std::make_unique<kelsupport::ManualClock>();
    previous = scheduler_set(clock->s);
    model = browsermodel_new();
    ASSERT_NE(model, nullptr);
    // The model gets the manual scheduler by reference only, so freeing the model does not free
    // it.
    object_obex_storeflags(model, gensym("#S"), clock->s, OBJ_FLAG_REF);
    auto* c = static_cast<Client*>(object_alloc(s_client));
    c->got = new std::vector<t_dictionary*>;
    client = &c->ob;
    object_attach_byptr(client, model);
    s_console = &console;
    kel_set_post_sink(console_sink);
}

void CategoryTest::TearDown() {
    kel_set_post_sink(nullptr);
    s_console = nullptr;
    object_detach_byptr(client, model);
    object_free(client);
    object_free(model);
    // Work still queued runs here, while the manual scheduler is in force. The previous scheduler
    // has to be back before the clock is destroyed.
    sched_dequeue();
    scheduler_set(previous);
    clock.reset();
    kel::browser::keldb_set_database_for_tests(nullptr);
    db_close(&db);
    CollectionFolders::TearDown();
}

void CategoryTest::add_rows(const std::vector<ThingRow>& rows) {
    for (const ThingRow& r : rows) {
        ThingRow row = r;
        // Without this the column would be left to the table's default instead of holding an empty
        // text.
        if (!row.count("_status")) row["_status"] = "";
        std::string cols, marks;
        std::vector<const char*> vals;
        for (auto& [k, v] : row) {
            cols += (cols.empty() ? "" : ", ") + k;
            marks += marks.empty() ? "?" : ", ?";
            // The pointers lead into row, which is not changed again before the insert. Binding
            // the values lets a name such as O'Brien.txt through without escaping.
            vals.push_back(v.c_str());
        }
        std::string sql = "INSERT INTO _things (" + cols + ") VALUES (" + marks + ")";
        ASSERT_EQ(db_query_bound(db, nullptr, sql.c_str(), long(vals.size()), vals.data()), 0) << sql;
    }
}

std::string CategoryTest::fresh_namespace() {
    // The counter runs on across tests, so no two calls share an owner.
    static int n = 0;
    return "ns" + std::to_string(++n);
}

t_object* CategoryTest::owner(const char* category, const std::string& ns) {
    t_object* o = nullptr;
    categoryowner_lookup(gensym(category), gensym(ns.c_str()), &o);
    return o;
}

std::vector<ResultEntry> CategoryTest::query(const char* category, const std::string& ns, const char* text,
                                             t_dictionary* extra) {
    object_method(model, gensym("basequery"), gensym(category), gensym(ns.c_str()));
    t_dictionary* q = dictionary_new();
    dictionary_appendsym(q, gensym("text"), gensym(text));
    dictionary_appendsym(q, gensym("category"), gensym(category));
    dictionary_appendsym(q, gensym("classnamespace"), gensym(ns.c_str()));
    dictionary_appenddictionary(q, gensym("extra"), (t_object*)(extra ? dictionary_clone(extra) : dictionary_new()));
    long before = notifications();
    object_method(model, gensym("query"), q);
    object_free(q);
    // 11 ms is just past the model's wait of 10 ms, so the query falls due in this one step.
    clock->advance(11);
    sched_dequeue();
    EXPECT_EQ(notifications(), before + 1);
    return last_results();
}

std::vector<std::string> CategoryTest::names(const std::vector<ResultEntry>& r) {
    std::vector<std::string> out;
    for (auto& e : r) out.push_back(e.filename);
    return out;
}

long CategoryTest::notifications() const { return long(reinterpret_cast<Client*>(client)->got->size()); }

void CategoryTest::clear_notifications() {
    auto* c = reinterpret_cast<Client*>(client);
    for (t_dictionary* d : *c->got) object_free(d);
    c->got->clear();
}

std::vector<ResultEntry> CategoryTest::last_results() const {
    auto* c = reinterpret_cast<Client*>(client);
    return c->got->empty() ? std::vector<ResultEntry>{} : entries_of(c->got->back());
}

bool CategoryTest::console_has(const std::string& part) const {
    for (auto& l : console)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

} // namespace keltest
