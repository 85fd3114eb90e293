// Replacing a file's whole content so that a crash, a kill or a full disk never leaves
// it half written, and the file stays the person's file: a symbolic link is written
// through to its target, the mode and owner are kept, and hard links keep sharing it.
#pragma once

#include <cstddef>
#include <string>

namespace kelfiles {

// Writes `length` bytes over the file at `path` (made when missing). 0 on success, else
// an errno value; on failure the file keeps its old content.
int write_file_safely(const std::string& path, const char* data, size_t length);

// The name of the temporary file written beside `target` (the resolved file).
std::string safe_write_temporary(const std::string& target);

// For tests: the next write stops after that many bytes as if the process died there
// (its temporary file stays behind); -1 for none.
void safe_write_cut_after(long bytes);

} // namespace kelfiles
