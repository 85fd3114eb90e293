// The question before a package archive is installed: a package brings files, and
// perhaps code, from elsewhere. Without a window it is refused unless the hidden
// preference "installpackageswithoutasking" allows it.
#include "ui/platform/kel_dialogs.h"
#include "kernel/kel.h"
#include "prefs/kel_prefs.h"

#include <string>

extern "C" KEL_API long packages_askinstall(const char* name, const char* version, long externals) {
    std::string n = name ? name : "";
    if (!keldialogs::can_show_here()) {
        if (preferences_getlong("installpackageswithoutasking")) return 1;
        error("package installer: %s was not installed: a package is installed only when asked in a window", n.c_str());
        return 0;
    }
    std::string message = "Install the package \"" + n + "\"";
    if (version && *version) message += " version " + std::string(version);
    message += "?";
    const char* info = externals ? "It holds externals: code that runs inside Kel with your rights."
                                 : "It holds no externals.";
    return cocoa_utils_advise(nullptr, message.c_str(), info, "Install", "Cancel", nullptr, 1, 1, 0) == 1 ? 1 : 0;
}
