// A private user Kel folder for snapshot files, and small file helpers.
#pragma once

#include "params/kel_snapshot.h"

#include <string>

namespace kparam {

struct SnapFolder {
    std::string root;      // the temporary XDG_DATA_HOME
    std::string snaps;     // its kel/Snapshots
    std::string outside;   // a folder no snapshot may touch
    SnapFolder();
    ~SnapFolder();
};

bool exists(const std::string& path);
void write_text(const std::string& path, const std::string& text);
std::string read_text(const std::string& path);
// A snapshot dictionary from JSON text (owned by the caller).
t_dictionary* snap_from(const std::string& json);

} // namespace kparam
