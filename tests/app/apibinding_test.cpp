// The binding to the outside API library: with a recording library in place the ABI
// call comes first, then every setter the library has, in the table's order, each
// with Kel's own function of that name; without a library, or with a damaged one,
// nothing happens and nothing is said.
#include "app/kel_apibinding.h"
#include "tests/app/run_kel.h"
#include "tests/support/post_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace {

// KEL_TEST_BINARY_DIR must be set, because a std::string cannot be made from a null pointer. It is
// read anew at each call, so changing the variable changes the answer.
std::string build_dir() { return std::getenv("KEL_TEST_BINARY_DIR"); }

std::string recorder(const char* variant) { return build_dir() + "/tests/apirecorder/" + variant + ".so"; }

// One call the recorder noted. The name lacks the "fset_" prefix, and the address is null for
// "abi_set". The name is a copy, so a list of these outlives the library it was read from.
struct Call {
    std::string name;
    void* address;
};

// Folders for one case: "own" and "system", each empty unless a library is put in.
class ApiBinding : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the X's, so this must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/kelapi-XXXXXX";
        root_ = mkdtemp(tmpl);
        keltest::remove_at_exit(root_);
        fs::create_directories(root_ + "/own");
        fs::create_directories(root_ + "/system");
        // The mode is set outright because the one create_directories gives depends on the umask,
        // and a system folder that others can write is refused.
        fs::permissions(root_ + "/system", fs::perms(0755));
        // The folders have to be set before machoglue_init, which each test calls itself once its
        // library is in place.
        machoglue_setfolders((root_ + "/own").c_str(), (root_ + "/system").c_str());
    }
    void TearDown() override {
        // Tests that close the library themselves reach this a second time, so closing twice must
        // do no harm. It comes before the folder holding the library is deleted.
        machoglue_close();
        machoglue_setfolders(nullptr, nullptr);
        fs::remove_all(root_);
    }
    // Each case gets its own copy: a library already loaded would be shared.
    std::string put(const char* variant, const char* folder) {
        std::string to = root_ + "/" + folder + "/libkelapi.so";
        fs::copy_file(recorder(variant), to, fs::copy_options::overwrite_existing);
        // copy_file carries over the mode of the built file, so the mode is set here to one that
        // only the owner can write.
        fs::permissions(to, fs::perms(0755));
        return to;
    }
    static std::vector<Call> calls_of(const std::string& path) {
        std::vector<Call> v;
        // RTLD_NOLOAD gives a handle only if the library is already in the process. Looking
        // therefore never loads it, and an empty list can mean that nothing was bound.
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!h) return v;
        auto count = (long (*)())dlsym(h, "kelapirec_count");
        auto name = (const char* (*)(long))dlsym(h, "kelapirec_name");
        auto address = (void* (*)(long))dlsym(h, "kelapirec_address");
        for (long i = 0; count && i < count(); ++i) v.push_back({name(i), address(i)});
        // The dlopen above added a reference even with RTLD_NOLOAD. Without this release
        // machoglue_close could not unload the library, and later checks with loaded() would fail.
        dlclose(h);
        return v;
    }
    static bool loaded(const std::string& path) {
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h) dlclose(h);
        return h != nullptr;
    }
    // The setters the table calls for a library that has the given ones.
    static std::vector<Call> expected(void* library) {
        const t_kel_apientry* e = nullptr;
        long n = kel_apibinding_table(&e);
        std::vector<Call> v;
        // Rows without an address or without a setter in the library are passed over. A doubled
        // name has two rows and so gives two calls, although the recorder defines its setter once.
        for (long i = 0; i < n; ++i)
            if (e[i].address && dlsym(library, ("fset_" + std::string(kel_apientry_name(&e[i]))).c_str()))
                v.push_back({kel_apientry_name(&e[i]), e[i].address});
        return v;
    }
    std::string root_;
};

TEST(ApiBindingTable, HoldsItsGroupsInOrderWithTheDoubledNamesTwice) {
    const t_kel_apientry* e = nullptr;
    long n = kel_apibinding_table(&e);
    // Asserted rather than expected, since the first and last rows are indexed straight after.
    // With 1934 distinct names, the 1939 rows leave 5 repeats, which are the five names listed
    // below.
    ASSERT_EQ(n, 1939);
    EXPECT_STREQ(kel_apientry_name(&e[0]), "outlet_int");
    EXPECT_STREQ(kel_apientry_name(&e[n - 1]), "eventcontext_set");
    std::map<std::string, int> seen;
    std::map<short, std::vector<std::string>> groups;
    long hidden = 0;
    for (long i = 0; i < n; ++i) {
        ++seen[kel_apientry_name(&e[i])];
        groups[e[i].group].push_back(kel_apientry_name(&e[i]));
        if (e[i].kind == KEL_APIENTRY_HIDDEN) ++hidden;
        if (i) {
            EXPECT_LE(e[i - 1].group, e[i].group) << kel_apientry_name(&e[i]);
        }
        // A second entry of a name binds the same function.
        if (e[i].kind != KEL_APIENTRY_AGAIN) continue;
        // Only earlier rows are searched, so the repeated entry is compared with the one it
        // follows.
        for (long j = 0; j < i; ++j) {
            if (std::string(kel_apientry_name(&e[j])) == kel_apientry_name(&e[i])) {
                EXPECT_EQ(e[j].address, e[i].address);
            }
        }
    }
    EXPECT_EQ(seen.size(), 1934u);
    EXPECT_EQ(hidden, 41);
    std::set<std::string> twice;
    for (auto& [name, count] : seen)
        if (count > 1) twice.insert(name);
    EXPECT_EQ(twice, (std::set<std::string>{"outlet_int", "outlet_anything", "force_install", "atom_getfloat",
                                            "hashtab_store_safe"}));
    // The size is checked before the look-ups below, because operator[] on a map adds an empty
    // group for a number that is absent.
    EXPECT_EQ(groups.size(), 32u);
    EXPECT_EQ(groups[30], (std::vector<std::string>{"rescopy", "notify_free"}));
    EXPECT_EQ(groups[29], (std::vector<std::string>{"usergesture_begin", "usergesture_end",
                                                    "usergesture_add_rovi_undo_subscriber"}));
    EXPECT_EQ(groups[16], (std::vector<std::string>{"fileformat_stripsuffix", "typelist_make"}));
}

TEST(ApiBindingTable, AddressesAreKelsFunctionsOfThatName) {
    const t_kel_apientry* e = nullptr;
    long n = kel_apibinding_table(&e);
    long bound = 0;
    for (long i = 0; i < n; ++i) {
        // Rows without an address are skipped, so the count of bound rows is checked at the end;
        // otherwise a table with no addresses would pass.
        if (!e[i].address) continue;
        ++bound;
        Dl_info info{};
        ASSERT_TRUE(dladdr(e[i].address, &info)) << kel_apientry_name(&e[i]);
        // dlsym finds exported names only. An unexported function gives null here and is held only
        // to the dladdr check above, that its address lies in a loaded object.
        void* exported = dlsym(RTLD_DEFAULT, kel_apientry_name(&e[i]));
        if (exported && info.dli_sname) {
            EXPECT_EQ(exported, e[i].address) << kel_apientry_name(&e[i]);
        }
    }
    EXPECT_GT(bound, 0);
}

// The table's unexported functions are handed over at start-up only: the executable's
// exports list names none of them, and names every exported one Kel has.
TEST(ApiBindingTable, OnlyTheExportedEntriesAreExported) {
    std::ifstream in(std::string(std::getenv("KEL_TEST_SOURCE_DIR")) + "/app/kel_exports.list");
    std::set<std::string> exports;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') exports.insert(line);
    // A list that could not be opened would leave the set empty, and every check that a hidden
    // name is absent would then pass.
    ASSERT_GT(exports.size(), 1000u);
    const t_kel_apientry* e = nullptr;
    long n = kel_apibinding_table(&e);
    long hidden = 0;
    for (long i = 0; i < n; ++i) {
        if (!e[i].address) continue;
        // Rows of kind KEL_APIENTRY_AGAIN take neither branch, so a doubled name is judged by its
        // other row.
        if (e[i].kind == KEL_APIENTRY_HIDDEN) {
            ++hidden;
            EXPECT_EQ(exports.count(kel_apientry_name(&e[i])), 0u) << kel_apientry_name(&e[i]) << " is exported";
        } else if (e[i].kind == KEL_APIENTRY_EXPORTED) {
            EXPECT_EQ(exports.count(kel_apientry_name(&e[i])), 1u) << kel_apientry_name(&e[i]) << " is not exported";
        }
    }
    EXPECT_GT(hidden, 10) << "too few unexported entries bound to be checking the table";
}

TEST_F(ApiBinding, CallsTheAbiEntryOnceThenEverySetterInTableOrder) {
    std::string lib = put("kelapirec", "own");
    keltest::PostCapture posted;
    machoglue_init();
    // The calls have to be read while the library is loaded, as the record lives inside it.
    std::vector<Call> calls = calls_of(lib);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].name, "abi_set");
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(h);
    std::vector<Call> want = expected(h);
    // This handle must go before machoglue_close, or the library would stay loaded and the last
    // check would fail.
    dlclose(h);
    // The extra call is "abi_set", which comes first, so row i of the wanted list is compared with
    // call i + 1. The sizes are asserted because the loop indexes both lists.
    ASSERT_EQ(calls.size(), want.size() + 1);
    std::map<std::string, int> times;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(calls[i + 1].name, want[i].name) << i;
        EXPECT_EQ(calls[i + 1].address, want[i].address) << want[i].name;
        ++times[want[i].name];
    }
    EXPECT_EQ(calls[1].name, "outlet_int");
    EXPECT_EQ(times["outlet_int"], 2);
    EXPECT_EQ(times["hashtab_store_safe"], 2);
    EXPECT_TRUE(posted.texts().empty());
    machoglue_close();
    EXPECT_FALSE(loaded(lib));
}

TEST_F(ApiBinding, ALibraryLackingSettersGetsTheOthers) {
    std::string lib = put("kelapirec_partial", "own");
    machoglue_init();
    std::vector<Call> calls = calls_of(lib);
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(h);
    // The partial recorder hides the setters of two groups, so dlsym does not see this one. The
    // others must still be called, in the same order.
    EXPECT_FALSE(dlsym(h, "fset_clock_new"));
    std::vector<Call> want = expected(h);
    dlclose(h);
    ASSERT_EQ(calls.size(), want.size());   // no ABI entry either
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(calls[i].name, want[i].name);
    // The wanted list is itself filtered by what the library has, so this checks a hidden setter
    // by name, independently of that filter.
    for (const Call& c : calls) EXPECT_NE(c.name, "rescopy");
}

TEST_F(ApiBinding, NoLibraryLeavesStartUpSilent) {
    keltest::PostCapture posted;
    machoglue_init();
    machoglue_close();
    EXPECT_TRUE(posted.texts().empty());
}

TEST_F(ApiBinding, ADamagedOwnLibraryBindsNothingAndTheSystemOneIsNotTried) {
    // The temporary stream is closed at the end of this statement, so the bad file is complete
    // before machoglue_init meets it.
    std::ofstream(root_ + "/own/libkelapi.so") << "not a shared object";
    // A good library waits in the system folder, so finding it unloaded shows that the failure of
    // the own one ended the search.
    std::string sys = put("kelapirec", "system");
    keltest::PostCapture posted;
    machoglue_init();
    EXPECT_FALSE(loaded(sys));
    EXPECT_TRUE(posted.texts().empty());
    machoglue_close();
}

TEST_F(ApiBinding, TheSystemFolderServesOnlyWhenNobodyButRootCanWriteIt) {
    // The files the test makes belong to whoever runs it, so only a run as root gives the system
    // folder a root owner.
    if (geteuid() != 0) GTEST_SKIP() << "needs files owned by root";
    std::string sys = put("kelapirec", "system");
    machoglue_init();
    EXPECT_FALSE(calls_of(sys).empty());
    machoglue_close();
    EXPECT_FALSE(loaded(sys));
    // The library is the same one that was just accepted; only the folder's mode changes. With
    // 0777 anyone can write there, and the next start must leave the library alone.
    fs::permissions(root_ + "/system", fs::perms(0777));
    machoglue_init();
    EXPECT_FALSE(loaded(sys));
    machoglue_close();
}

// The application itself, started with the recorder beside it: every function of the
// table that Kel has reaches its setter, and the library is unloaded last.
TEST(ApiBindingRun, StartUpBindsEveryFunctionKelHas) {
    std::string base = kelapptest::temp_dir() + "/apirun";
    fs::create_directories(base + "/bin");
    fs::create_directories(base + "/lib/kel");
    std::string exe = base + "/bin/kel";
    // A file left from an earlier run would make create_hard_link fail.
    fs::remove(exe);
    std::error_code ec;
    // Linking fails when the two folders are on different file systems. The error goes to ec
    // instead of being thrown, and a copy is made.
    fs::create_hard_link(build_dir() + "/kel", exe, ec);
    if (ec) fs::copy_file(build_dir() + "/kel", exe);
    fs::copy_file(recorder("kelapirec"), base + "/lib/kel/libkelapi.so", fs::copy_options::overwrite_existing);
    std::string log = base + "/calls.txt";
    std::string patcher = kelapptest::write_patcher("apibinding.kelpat", {});
    // Saved before setenv, because build_dir() reads the variable that is about to change. It is
    // put back after the run so that later tests find the real build folder.
    std::string saved = build_dir();
    setenv("KEL_TEST_BINARY_DIR", (base + "/bin").c_str(), 1);
    kelapptest::Outcome r =
        kelapptest::run_kel({"--headless", patcher}, {"KELAPIREC_LOG=" + log, "KEL_TRACE=startup"});
    setenv("KEL_TEST_BINARY_DIR", saved.c_str(), 1);
    EXPECT_EQ(r.status, 0) << r.err;
    // Bound once the application's folder is known and before system information and
    // threads; unloaded after every other shut-down step.
    std::vector<std::string> traced;
    // The recorder's unload line is kept among the trace lines, so its place relative to the
    // shut-down steps can be checked.
    for (const std::string& l : r.err_lines())
        if (l.rfind("trace: ", 0) == 0 || l == "kelapirec: unloaded") traced.push_back(l);
    ASSERT_GT(traced.size(), 2u);
    auto at = [&](const std::string& step) {   // also a step traced "(waiting)"
        // Matches the start of a line and gives its position. A step that was not traced gives
        // traced.size(), which is why the last of the three steps is also checked against the
        // size; the two before it are then known to be present.
        return std::find_if(traced.begin(), traced.end(), [&](const std::string& l) { return l.rfind(step, 0) == 0; }) -
               traced.begin();
    };
    EXPECT_LT(at("trace: early path_getappfileref"), at("trace: early machoglue_init"));
    EXPECT_LT(at("trace: early machoglue_init"), at("trace: early sysinfo_acquire"));
    EXPECT_LT(at("trace: early sysinfo_acquire"), (long)traced.size());
    EXPECT_EQ(traced.back(), "kelapirec: unloaded");
    EXPECT_EQ(traced[traced.size() - 2], "trace: shutdown machoglue_close");

    std::ifstream in(log);
    std::vector<std::pair<std::string, std::string>> calls;
    std::string name, judged;
    while (in >> name) {
        // Other lines hold two words, such as "outlet_int same", but the last holds only this one,
        // so the loop stops before reading a second.
        if (name == "unloaded") break;
        in >> judged;
        calls.emplace_back(name, judged);
    }
    ASSERT_FALSE(calls.empty());
    // For "abi_set" the second word is the value it was called with, not a judgement of an
    // address.
    EXPECT_EQ(calls[0], (std::pair<std::string, std::string>{"abi_set", "1"}));
    std::set<std::string> bound;
    for (size_t i = 1; i < calls.size(); ++i) {
        // "same" and "unexported" both pass. "differs" means the address is neither the program's
        // exported function of that name nor, for a name it does not export, inside the program.
        EXPECT_NE(calls[i].second, "differs") << calls[i].first;
        bound.insert(calls[i].first);
    }
    EXPECT_EQ(calls[1].first, "outlet_int");

    // What the executable defines under each table name, and what is still missing.
    std::set<std::string> defined;
    // nm reads the executable's symbol table, so it also shows functions that are not exported,
    // which dlsym would miss.
    FILE* nm = popen(("nm --defined-only " + exe).c_str(), "r");
    ASSERT_TRUE(nm);
    char line[1024];
    while (fgets(line, sizeof line, nm)) {
        std::istringstream ss(line);
        std::string addr, type, sym;
        // Weak definitions count: a test program may replace them, the executable has them.
        if (ss >> addr >> type >> sym && (type == "T" || type == "t" || type == "W")) defined.insert(sym);
    }
    pclose(nm);
    const t_kel_apientry* e = nullptr;
    long n = kel_apibinding_table(&e);
    std::set<std::string> unbound_but_defined, missing;
    for (long i = 0; i < n; ++i) {
        // A function the executable defines but never handed over is a gap in the binding; one it
        // does not define at all goes into the other set.
        if (defined.count(kel_apientry_name(&e[i])) && !bound.count(kel_apientry_name(&e[i]))) unbound_but_defined.insert(kel_apientry_name(&e[i]));
        if (!defined.count(kel_apientry_name(&e[i]))) missing.insert(kel_apientry_name(&e[i]));
    }
    // The streamed text is evaluated only when the check fails, and the set then has a first
    // element to show.
    EXPECT_TRUE(unbound_but_defined.empty()) << *unbound_but_defined.begin();
    // In the table's order, a doubled name at both of its places.
    std::vector<std::string> order, want;
    for (size_t i = 1; i < calls.size(); ++i) order.push_back(calls[i].first);
    // The names bound form a set, so a doubled name passes at both of its rows. "outlet_int" thus
    // stands twice in the wanted list, as it must in the log.
    for (long i = 0; i < n; ++i)
        if (bound.count(kel_apientry_name(&e[i]))) want.push_back(kel_apientry_name(&e[i]));
    EXPECT_EQ(order, want);
    // Every function of the table is Kel's own.
    std::string first_missing = missing.empty() ? "" : *missing.begin();
    EXPECT_EQ(missing.size(), 0u) << first_missing << " and others are missing";
}

} // namespace
