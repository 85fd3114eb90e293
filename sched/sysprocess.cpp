// Processes started with posix_spawn and an argument vector (no shell, no fork in a
// threaded process), found through /proc, and watched by a thread that waits on a
// process descriptor; POSIX named semaphores and shared memory.
#include "sched/kel_sysprocess.h"
#include "sched/kel_systhread.h"
#include "kernel/kel_attr.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Starts, finds, watches and ends processes, and wraps named semaphores and shared memory behind
// small records. Paths are resolved through sysprocess_execpath before a launch or a search, so
// they can be compared with what /proc reports. The liveness check also reaps a child that has
// ended, and it is shared by the public query and the watcher thread, so an exit status goes to
// whichever caller asks first. Semaphore and memory names pass through object_name, and creating
// either one replaces an existing object of that name.
extern char** environ;

namespace {

// Arguments beyond this count are dropped with an error line; the program's own path in argv[0] is
// not counted.
const long kMaxArgs = 12;

// The copy is made with sysmem_newptr, so its holder releases it with sysmem_freeptr. Null when
// the allocation fails.
char* newtext(const std::string& s) {
    auto* p = (char*)sysmem_newptr((long)s.size() + 1);
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// The executable a path stands for: the resolved path of an executable regular file,
// or empty.
std::string sysprocess_execpath(const char* path) {
    // realpath follows symbolic links and makes the path absolute, the same form exe_of reads back
    // from /proc. Without that, sysprocess_getid would miss a program named through a link.
    if (!path || !*path) return {};
    char buf[PATH_MAX];
    if (!realpath(path, buf)) return {};
    struct stat st;
    if (stat(buf, &st) != 0 || !S_ISREG(st.st_mode) || access(buf, X_OK) != 0) return {};
    return buf;
}

// readlink writes no terminating zero, so the string is built from the returned length. An empty
// result means the process is gone or its link may not be read.
std::string exe_of(long pid) {
    char link[64], buf[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/%ld/exe", pid);
    ssize_t n = readlink(link, buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, (size_t)n);
}

// pid 0 and negative ids name process groups for kill() and waitpid(): never act on them.
bool valid_pid(long pid) { return pid > 0 && pid <= INT_MAX; }

// Returns 1 while the process exists, 0 once it has ended or for an invalid pid. A permission
// error from the probe still proves existence, so just ESRCH counts as gone. When a child has
// ended, this waitpid reaps it and its status is delivered this one time; a later call finds no
// such process and leaves status untouched. The value is the raw wait status: exit code 3 arrives
// as 768 and is read with WEXITSTATUS.
long running(long pid, long* status) {
    if (!valid_pid(pid)) return 0;
    if (kill((pid_t)pid, 0) != 0 && errno == ESRCH) return 0;
    int st = 0;
    pid_t r = waitpid((pid_t)pid, &st, WNOHANG);
    if (r == 0) return 1;
    if (r < 0 && errno == ECHILD) return 1;   // not ours: it exists, nothing more to learn
    if (r == (pid_t)pid && status) *status = st;
    return 0;
}

// With a null hook, sysprocess_activate does nothing for that case and sysprocess_isfront answers
// 0.
t_sysprocess_front_hooks g_front = {nullptr, nullptr, nullptr};

// ---- watcher ----
struct t_sysprocesswatcher {
    t_object ob;
    // Allocated in sysprocesswatcher_new and deleted in watcher_free after the thread has been
    // joined or has passed its last test of it.
    std::atomic<long>* stop;
    t_atom_long pid;
    t_sysprocesswatcher_fn cb;
    void* arg;
    t_systhread thread;
    int wakefd;   // written when the watcher is freed
};

t_class* g_watcher_class = nullptr;

// Returns -1 when the C library headers lack the call or the kernel refuses it; the watcher then
// relies on its timed test alone.
int pidfd_open_compat(long pid) {
#ifdef SYS_pidfd_open
    return (int)syscall(SYS_pidfd_open, (pid_t)pid, 0);
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Calls the callback at most once, on this thread, and then ends. A pid that is already gone or
// invalid, such as 0, triggers it on the first pass.
void* watcher_thread(void* p) {
    auto* x = (t_sysprocesswatcher*)p;
    // Woken at once when the process ends (where the kernel offers a process descriptor)
    // or when the watcher is freed; tested at least every 100 ms.
    int pfd = pidfd_open_compat((long)x->pid);
    while (!x->stop->load()) {
        if (!running((long)x->pid, nullptr)) {
            x->cb(x->arg);
            break;
        }
        // poll skips a negative descriptor, so a wakefd that could not be made costs up to 100 ms
        // of delay, not an error. The results are not examined: the loop tests stop and the
        // process again after any wake.
        struct pollfd fds[2] = {{x->wakefd, POLLIN, 0}, {pfd, POLLIN, 0}};
        poll(fds, pfd >= 0 ? 2 : 1, 100);
    }
    // pfd is a local copy because the callback may have freed the watcher by now.
    if (pfd >= 0) close(pfd);
    return nullptr;
}

void watcher_free(t_sysprocesswatcher* x) {
    // Set before the wake-up write, so that the thread finds the flag when poll returns. In the
    // other order it could wake, see 0 and sleep again.
    x->stop->store(1);
    uint64_t one = 1;
    if (x->wakefd >= 0 && write(x->wakefd, &one, sizeof one) < 0) { /* the poll times out instead */ }
    // Freed from its own callback: the thread touches nothing of the watcher after the
    // callback returns, so it is let go instead of joining itself.
    if (x->thread && x->thread == systhread_self()) systhread_detach(x->thread);
    else if (x->thread) systhread_join(x->thread, nullptr);
    // Closed after the join, since the thread may be polling this descriptor until then.
    if (x->wakefd >= 0) close(x->wakefd);
    delete x->stop;
}

// ---- names of semaphores and shared memory ----
bool object_name(const char* name, std::string& out) {
    // "/name" and "name" both become "/name", so callers may use either form. Another slash inside
    // is refused. The limit of 250 leaves room for the "sem." prefix glibc adds within the usual
    // 255-byte file name limit.
    if (!name) return false;
    const char* n = name[0] == '/' ? name + 1 : name;
    size_t len = std::strlen(n);
    if (len == 0 || len > 250 || std::strchr(n, '/')) return false;
    if (!std::strcmp(n, ".") || !std::strcmp(n, "..")) return false;
    out = std::string("/") + n;
    return true;
}

// The handle is nulled before any other check, so every failure leaves it null. Creating unlinks
// the old name first: processes that hold the earlier semaphore keep it, but no longer share one
// with those who open the name afterwards.
long syssem_new(t_syssem* sem, const char* name, bool create, long value) {
    if (!sem) return -1;
    *sem = nullptr;
    std::string n;
    if (!object_name(name, n)) return -1;
    sem_t* s;
    if (create) {
        if (value < 0 || value > (long)SEM_VALUE_MAX) return -1;
        sem_unlink(n.c_str());
        // Exclusive: a name another user holds (and we could not remove) is refused, not shared.
        s = sem_open(n.c_str(), O_CREAT | O_EXCL, 0600, (unsigned)value);
    } else {
        s = sem_open(n.c_str(), 0);
    }
    if (s == SEM_FAILED) return -1;
    *sem = s;
    return 0;
}

} // namespace

// Splits at blanks, with double quotes grouping text, and returns the number of arguments. For a
// "b c" d it gives a, then b c, then d. With a null out it just counts. Otherwise out needs room
// for max entries, each to be freed by the caller; an entry is null if its copy could not be
// allocated, yet it is still counted.
KEL_API long sysprocess_splitargs(const char* cmdline, long max, char** out, long* more) {
    if (more) *more = 0;
    if (!cmdline) return 0;
    long count = 0;
    std::string cur;
    bool inquote = false, afterbs = false, started = false;
    // Ends the current argument. An empty one, such as a pair of quotes with nothing between, adds
    // nothing.
    auto take = [&](bool quoted) {
        if (started && !cur.empty()) {
            std::string arg;
            if (quoted) {
                arg = cur;
            } else {
                for (size_t i = 0; i < cur.size(); ++i) {
                    if (cur[i] == '\\' && i + 1 < cur.size() && cur[i + 1] == ' ') continue;
                    arg += cur[i];
                }
            }
            if (out) out[count] = newtext(arg);
            ++count;
        }
        cur.clear();
        started = false;
    };
    const char* p = cmdline;
    for (;; ++p) {
        char c = *p;
        // Tested before the next character is read, so trailing blanks do not count as excess.
        // With max 2, "a b c" stops at c and sets more, while "a b  " leaves it 0.
        if (count >= max) {
            // Whatever is left that is not blank would have become further arguments.
            for (const char* q = p; *q; ++q)
                if (*q != ' ') {
                    if (more) *more = 1;
                    break;
                }
            break;
        }
        if (c == 0) {
            // A quote left open at the end of the line still yields its text, treated as quoted.
            take(inquote);
            break;
        }
        if (!inquote) {
            if (c == ' ' && !afterbs) {
                take(false);
            } else if (c == '"' && !afterbs) {
                cur.clear();   // unquoted text before the quote is dropped
                inquote = true;
                started = true;
            } else {
                cur += c;
                started = true;
            }
        } else if (c == '"' && !afterbs) {
            take(true);
            inquote = false;
        } else {
            cur += c;
        }
        // Holds for the next character alone: it keeps a blank or quote after a backslash from
        // ending or opening an argument.
        afterbs = (c == '\\');
    }
    return count;
}

KEL_API long sysprocess_launch(const char* path, const char* cmdline) { return sysprocess_launch_withflags(path, cmdline, 0); }

// Returns the child's pid, 0 when the path names no executable file, or -1 when the spawn fails.
// The flags are ignored. The child stays a zombie after it ends until sysprocess_isrunning,
// sysprocess_kill or a watcher reaps it.
KEL_API long sysprocess_launch_withflags(const char* path, const char* cmdline, long) {
    std::string exe = sysprocess_execpath(path);
    if (exe.empty()) return 0;
    char* args[kMaxArgs] = {};
    long more = 0;
    long n = sysprocess_splitargs(cmdline, kMaxArgs, args, &more);
    if (more) error("sysprocess_launch: too many arguments, skipping %s\n", cmdline);
    std::vector<char*> argv;
    // argv borrows the buffer of exe and the pointers in args, so both must outlive the spawn
    // call.
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (long i = 0; i < n; ++i)
        if (args[i]) argv.push_back(args[i]);
    argv.push_back(nullptr);

    // The child starts with default signal handling and nothing blocked, whatever this
    // thread (the timer thread, say) has changed.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // The mask and default set above take effect only through these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int err = posix_spawn(&pid, exe.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    // posix_spawn has returned, so the child no longer needs this memory.
    for (long i = 0; i < n; ++i) sysmem_freeptr(args[i]);
    return err == 0 ? (long)pid : -1;
}

// Returns the first match in directory order, which need not be the oldest process when several
// run the same file; 0 when none is found.
KEL_API long sysprocess_getid(const char* path) {
    std::string exe = sysprocess_execpath(path);
    if (exe.empty()) return 0;
    DIR* d = opendir("/proc");
    if (!d) return 0;
    long found = 0;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Skips entries that are not processes: "self" converts to 0, and a name with anything
        // after its digits leaves end short of the terminator.
        if (pid <= 0 || *end) continue;
        if (exe_of(pid) == exe) {
            found = pid;
            break;
        }
    }
    closedir(d);
    return found;
}

KEL_API long sysprocess_getcurrentid(void) { return (long)getpid(); }

// On success the caller owns the text in path; on failure path is null.
KEL_API long sysprocess_getpath(long pid, char** path) {
    if (!path) return -1;
    *path = nullptr;
    if (!valid_pid(pid)) return -1;
    std::string exe = exe_of(pid);
    if (exe.empty()) return -1;
    *path = newtext(exe);
    return *path ? 0 : -1;
}

KEL_API long sysprocess_isrunning(long pid) { return running(pid, nullptr); }
KEL_API long sysprocess_isrunning_with_returnvalue(long pid, long* status) { return running(pid, status); }

// Blocks the caller while a child is dying, for about 2 seconds at least before giving up (2000
// waits of 1 ms). The child is reaped here, so its exit status cannot be fetched afterwards.
KEL_API long sysprocess_kill(long pid) {
    if (!valid_pid(pid) || kill((pid_t)pid, SIGKILL) != 0) return -1;
    // A killed child ends promptly but rarely before the next instruction: wait for it
    // (bounded), so the answer tells whether the kill worked, not how fast it was.
    for (int i = 0; i < 2000; ++i) {
        int st = 0;
        pid_t r = waitpid((pid_t)pid, &st, WNOHANG);
        if (r == (pid_t)pid) return 0;
        if (r < 0) return errno == ECHILD ? 0 : -1;   // not ours (or reaped elsewhere): the signal was sent
        usleep(1000);
    }
    return -1;
}

KEL_API void sysprocess_setfronthooks(const t_sysprocess_front_hooks* hooks) {
    // The table is copied, so the caller's structure need not stay alive. Null clears the hooks.
    g_front = hooks ? *hooks : t_sysprocess_front_hooks{nullptr, nullptr, nullptr};
}

// Returns 0 for any existing process, even when no hook is installed to bring it forward.
KEL_API long sysprocess_activate(long pid) {
    if (!valid_pid(pid) || (kill((pid_t)pid, 0) != 0 && errno == ESRCH)) return -1;
    if (pid == (long)getpid()) {
        if (g_front.activate) g_front.activate();
    } else if (g_front.activateother) {
        g_front.activateother(pid);
    }
    return 0;
}

KEL_API long sysprocess_isfront(void) { return g_front.isfront ? (g_front.isfront() ? 1 : 0) : 0; }

KEL_API long sysprocess_fitsarch(long pid) {
    if (!valid_pid(pid)) return 0;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%ld/exe", pid);
    // Opening the /proc link reaches the file the process is running even if its path has since
    // been replaced or removed.
    int fd = open(link, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    unsigned char head[5] = {};
    ssize_t n = read(fd, head, sizeof head);
    close(fd);
    // ELF class 2 is 64-bit code.
    bool elf64 = n == 5 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' && head[4] == 2;
    return elf64 ? 0x1000000 : 0;
}

KEL_API void sysprocesswatcher_initclass(void) {
    // Repeated calls are harmless, which lets sysprocesswatcher_new call this each time.
    if (g_watcher_class) return;
    t_class* c = class_new("sysprocesswatcher", nullptr, (method)watcher_free, sizeof(t_sysprocesswatcher), nullptr, 0, 0);
    class_addattr(c, attr_offset_new("pid", gensym("long"), 0, nullptr, nullptr, offsetof(t_sysprocesswatcher, pid)));
    class_register(gensym("nobox"), c);
    g_watcher_class = c;
}

KEL_API t_object* sysprocesswatcher_new(long pid, t_sysprocesswatcher_fn cb, void* arg) {
    if (!cb) return nullptr;
    sysprocesswatcher_initclass();
    auto* x = (t_sysprocesswatcher*)object_alloc(g_watcher_class);
    if (!x) return nullptr;
    // Every field the thread reads is set before systhread_create, because the thread may run at
    // once.
    x->stop = new std::atomic<long>(0);
    x->pid = pid;
    x->cb = cb;
    x->arg = arg;
    x->thread = nullptr;
    x->wakefd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // A null thread tells watcher_free that there is nothing to join.
    if (systhread_create(watcher_thread, x, 0, 0, 0, &x->thread) != 0) x->thread = nullptr;
    return &x->ob;
}

KEL_API long syssem_create(t_syssem* sem, const char* name, long, long value) { return syssem_new(sem, name, true, value); }
KEL_API long syssem_open(t_syssem* sem, const char* name, long) { return syssem_new(sem, name, false, 0); }
// Closing null succeeds, whereas waiting on or posting to null fails. The name stays in the system
// after the close.
KEL_API long syssem_close(t_syssem sem) { return !sem || sem_close((sem_t*)sem) == 0 ? 0 : -1; }
KEL_API long syssem_wait(t_syssem sem) {
    if (!sem) return -1;
    int r;
    // A signal handler can interrupt the wait without the semaphore having been taken, so it is
    // resumed.
    while ((r = sem_wait((sem_t*)sem)) != 0 && errno == EINTR) {}
    return r == 0 ? 0 : -1;
}
// Returns -1 both when the count is zero and on an error.
KEL_API long syssem_trywait(t_syssem sem) { return sem && sem_trywait((sem_t*)sem) == 0 ? 0 : -1; }
KEL_API long syssem_post(t_syssem sem) { return sem && sem_post((sem_t*)sem) == 0 ? 0 : -1; }

// A size above 0 creates a fresh object under the name; size 0 opens an existing one and takes its
// size from the system. The result is null on every failure.
KEL_API long sysshmem_alloc(t_sysshmem** shm, const char* name, long size, long flags) {
    if (!shm) return -1;
    *shm = nullptr;
    std::string n;
    if (!object_name(name, n) || size < 0) return -1;
    bool readonly = (flags & SYSSHMEM_READONLY) != 0;
    int oflag = readonly ? O_RDONLY : O_RDWR;
    if (size > 0) {
        shm_unlink(n.c_str());
        oflag |= O_CREAT | O_EXCL;
    }
    int fd = shm_open(n.c_str(), oflag, 0600);
    if (fd < 0) return -1;
    // Undoes what has been done so far. The name is removed just when this call created it, so a
    // failed open leaves another program's object in place.
    auto fail = [&]() {
        close(fd);
        if (size > 0) shm_unlink(n.c_str());   // ours, and unusable
        return -1L;
    };
    // A new object has length 0 and must be given its size before mapping; the added bytes read as
    // zero.
    if (size > 0 && ftruncate(fd, (off_t)size) != 0) return fail();
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size <= 0) return fail();
    void* addr = mmap(nullptr, (size_t)st.st_size, PROT_READ | (readonly ? 0 : PROT_WRITE), MAP_SHARED, fd, 0);
    if (addr == MAP_FAILED) return fail();
    auto* rec = (t_sysshmem*)sysmem_newptrclear(sizeof(t_sysshmem));
    if (!rec) {
        munmap(addr, (size_t)st.st_size);
        return fail();
    }
    // The system's size, not the argument, is what was mapped, and sysshmem_close needs the same
    // length to unmap.
    rec->size = (long)st.st_size;
    rec->addr = addr;
    rec->fd = fd;
    *shm = rec;
    return 0;
}

KEL_API long sysshmem_open(t_sysshmem** shm, const char* name, long flags) { return sysshmem_alloc(shm, name, 0, flags); }

// Every step runs even if an earlier one fails, and the record is freed either way, so shm must
// not be used again after -1. The name is not unlinked: others can still open the memory.
KEL_API long sysshmem_close(t_sysshmem* shm) {
    if (!shm) return -1;
    long r = 0;
    if (munmap(shm->addr, (size_t)shm->size) != 0) r = -1;
    if (close(shm->fd) != 0) r = -1;
    sysmem_freeptr(shm);
    return r;
}

KEL_API long sysshmem_getsize(t_sysshmem* shm) { return shm ? shm->size : 0; }
KEL_API void* sysshmem_getptr(t_sysshmem* shm) { return shm ? shm->addr : nullptr; }
