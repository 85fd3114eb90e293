// Every message of the global object, with the menu layer's handlers linked, sent with
// no arguments, with a number where a symbol belongs and a symbol where a number does,
// and with too many: none may crash. Each message runs in a child process, so one that
// ends the program or writes where it should not leaves the others and this process alone.
#include "app/kel_app.h"
#include "app/kel_patcherclasses.h"
#include "app/kel_appmsgs.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_loader.h"
#include "patcher/jpatcher.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "sched/sched_seam.h"
#include "ui/widgets/interface/kel_interface.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

long no_launch(const char*) { return 0; }

struct Variant {
    std::string label;
    std::vector<t_atom> atoms;
};

t_atom num(t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
t_atom real(double v) {
    t_atom a;
    atom_setfloat(&a, v);
    return a;
}
t_atom word(const char* s) {
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

bool numeric(short k) { return k == A_LONG || k == A_FLOAT || k == A_DEFLONG || k == A_DEFFLOAT; }
bool symbolic(short k) { return k == A_SYM || k == A_DEFSYM; }
// A value of the kind the method asks for.
t_atom fitting(short k) { return numeric(k) ? num(1) : word("kelfuzz"); }

// The argument lists tried for a method of the given kinds.
std::vector<Variant> variants(const t_messlist_entry* e) {
    std::vector<short> kinds;
    for (int i = 0; i < 8 && e->m_type[i]; ++i) kinds.push_back(e->m_type[i]);
    std::vector<Variant> out{{"none", {}}};
    bool gimme = !kinds.empty() && (kinds[0] == A_GIMME || kinds[0] == A_GIMMEBACK);
    if (gimme) {
        out.push_back({"a number", {num(-1)}});
        out.push_back({"a huge float", {real(1e308)}});
        out.push_back({"a symbol", {word("kelfuzz")}});
        out.push_back({"an empty symbol", {word("")}});
        out.push_back({"mixed", {word("kelfuzz"), num(-1), real(2.5), word(""), num(1 << 30), word("x")}});
        out.push_back({"numbers", {num(0), num(-1), num(65536), num(7), num(-32768), num(3), num(1)}});
        return out;
    }
    // Each typed place in turn given the wrong kind, the others fitting values.
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (!numeric(kinds[i]) && !symbolic(kinds[i])) continue;
        Variant v{"wrong kind at " + std::to_string(i + 1), {}};
        for (size_t j = 0; j < kinds.size(); ++j)
            v.atoms.push_back(j != i ? fitting(kinds[j]) : numeric(kinds[i]) ? word("kelfuzz") : num(7));
        out.push_back(v);
    }
    Variant many{"too many", {}};
    for (short k : kinds)
        if (numeric(k) || symbolic(k)) many.atoms.push_back(fitting(k));
    for (t_atom a : {num(3), word("extra"), real(-0.5)}) many.atoms.push_back(a);
    out.push_back(many);
    return out;
}

// The names of the global object's own table, as the file lists them.
std::set<std::string> table_names() {
    std::ifstream in(std::string(std::getenv("KEL_TEST_SOURCE_DIR")) + "/app/kel_messages.inc");
    std::stringstream text;
    text << in.rdbuf();
    std::set<std::string> names;
    std::string s = text.str();
    std::regex row(R"re(\{\s*"([^"]+)"\s*,)re");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), row); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

// The setup of the global object with the menu layer's handlers, as the application links them.
void link_application() {
    sched_hooks_install();
    mess_init();
    obex_init();
    path_init();
    fileformat_init();
    kel_patcherclasses_init();
    m_obj_init();
    interface_linkfunctions();
    kel_setbrowserlauncher(no_launch);
}

void say(int fd, const std::string& line) {
    std::string l = line + "\n";
    ssize_t n = write(fd, l.data(), l.size());
    (void)n;
}
std::string read_all(int fd) {
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, (size_t)n);
    close(fd);
    return got;
}
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

// One message in a process of its own; "" when it came back, else what ended it and
// the variant being sent then.
std::string run_message(t_messlist_entry* e, const std::string& home) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            setenv(v, home.c_str(), 1);
        // Files a message writes by a bare name land there too.
        if (chdir(home.c_str()) != 0) _exit(3);
        alarm(20);   // a message that never returns is reported as such
        for (Variant& v : variants(e)) {
            say(fds[1], v.label);
            typedmess(kel_globalobject(), e->m_sym, (short)v.atoms.size(), v.atoms.data());
            sched_dequeue();
        }
        _exit(0);
    }
    close(fds[1]);
    std::vector<std::string> said = lines_of(read_all(fds[0]));
    int status = 0;
    waitpid(pid, &status, 0);
    // A message may end the program by design ("quit"): only a signal is a crash.
    if (!WIFSIGNALED(status)) return "";
    return std::string("with ") + (said.empty() ? "?" : said.back()) + ": " + strsignal(WTERMSIG(status));
}

// The whole run happens in a child too, so the linked handlers and anything the messages
// change stay out of this test program's other tests. It reports "sent NAME" and
// "crash NAME ..." lines.
void run_all(int out) {
    link_application();
    t_class* c = class_findbyname(gensym("nobox"), gensym("kel"));
    long count = 0;
    t_messlist_entry** entries = nullptr;
    if (!c || class_getmethods(c, &count, &entries) != KEL_ERR_NONE) return;
    char home[] = "/tmp/kelfuzzXXXXXX";
    if (!mkdtemp(home)) return;
    for (long i = 0; i < count; ++i) {
        say(out, std::string("sent ") + entries[i]->m_sym->s_name);
        std::string crash = run_message(entries[i], home);
        if (!crash.empty()) say(out, std::string("crash \"") + entries[i]->m_sym->s_name + "\" " + crash);
    }
    sysmem_freeptr(entries);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

TEST(KelMessagesFuzz, NoMessageCrashesWithMissingOrWrongArguments) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        run_all(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::vector<std::string> report = lines_of(read_all(fds[0]));
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run itself ended badly";
    std::set<std::string> sent;
    for (const std::string& line : report) {
        if (line.rfind("sent ", 0) == 0) sent.insert(line.substr(5));
        EXPECT_NE(line.rfind("crash ", 0), 0u) << line;
    }
    // The whole table was sent, and the menu layer's own messages besides.
    std::set<std::string> table = table_names();
    ASSERT_GT(table.size(), 300u);
    for (const std::string& name : table) EXPECT_TRUE(sent.count(name)) << name << " was not sent";
    for (const char* linked : {"showunibrowser", "openrecent", "window", "closeall"}) EXPECT_TRUE(sent.count(linked)) << linked;
}

} // namespace
