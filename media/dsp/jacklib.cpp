// libjack as Kel's sound devices and its JACK MIDI driver meet it: the library's own
// messages go nowhere (a server that is not running is no error here), and whether a
// server may run at all, told without asking the library.
#include "media/dsp/kel_jacklib.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {
void quiet(const char*) {}
} // namespace

KEL_API long kel_jack_quiet(void) {
    // The handle stays open: the toolkit opens the same library, and the setting is its.
    static void* const lib = [] {
        void* h = dlopen("libjack.so.0", RTLD_LAZY);
        if (!h) h = dlopen("libjack.so", RTLD_LAZY);
        if (!h) return h;
        using setter = void (*)(void (*)(const char*));
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
            if (auto set = reinterpret_cast<setter>(dlsym(h, name))) set(quiet);
        return h;
    }();
    return lib ? 1 : 0;
}

KEL_API long kel_jack_server_may_run(void) {
    if (std::getenv("JACK_PROMISCUOUS_SERVER")) return 1;
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    const std::string sock = std::string("/dev/shm/jack_") + (name && *name ? name : "default") + "_" +
                             std::to_string(getuid()) + "_0";
    struct stat st;
    if (::stat(sock.c_str(), &st) == 0) return 1;
    return ::stat("/dev/shm", &st) != 0;   // no /dev/shm here: only the library knows where to look
}
