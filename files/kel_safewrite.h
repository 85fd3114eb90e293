// Replacing a file's whole content so that a crash, a kill or a full disk never leaves
// it half written, and the file stays the person's file: a symbolic link is written
// through to its target, the mode and owner are kept, and hard links keep sharing it.
#pragma once

#include <cstddef>
#include <string>

namespace kelfiles {

// Writes `length` bytes over the file at `path` (made when missing). 0 on success, else
// an errno value; on failure the file keeps its old content. Without `flush_folder` the
// rename is left for the system to write: a crash then keeps the old content or the new,
// each whole, and may only lose the save itself (for lists a run keeps of what it did).
int write_file_safely(const std::string& path, const char* data, size_t length, bool flush_folder = true);

// For tests: how many folders the writers have flushed to the disk.
long safe_write_folder_flushes();

// The name of the temporary file written beside `target` (the resolved file).
std::string safe_write_temporary(const std::string& target);

// For tests: the next write stops after that many bytes as if the process died there
// (its temporary file stays behind); -1 for none.
void safe_write_cut_after(long bytes);
// For tests: writes fail with `error` (ENOSPC: a full disk) once that many bytes have been
// written since this call, in every safe write and stream; -1 for none.
void safe_write_fail_after(long bytes, int error);

// A file written in pieces through a descriptor (a sound recording, a text save): the
// pieces go to a temporary file beside the file, which replaces it only when committed.
struct SafeStream {
    std::string target;   // the file written (links resolved)
    std::string tmp;      // its temporary file
    int fd = -1;          // open on the temporary file
    int error = 0;        // the first write error; a stream with one is never committed
};
// 0, or an errno value (nothing is made then). The temporary file keeps the old file's mode
// and, with `keep_content`, starts as a copy of it (the stream reads and rewrites it as the
// file itself, at the start).
int safe_stream_open(const std::string& path, SafeStream& s, bool keep_content = false);
// Writes through the stream (the test switch applies); 0 or an errno value.
int safe_stream_write(SafeStream& s, const char* data, size_t length);
// Flushes, closes and puts the content in place; 0 or an errno value, and then the old file
// is kept whole. A stream that had a write error is abandoned and answers that error.
int safe_stream_commit(SafeStream& s);
// Closes and removes the temporary file: the old file stays as it was.
void safe_stream_abandon(SafeStream& s);

// Removes temporary files that writers killed mid-save left in the folder: those no
// writer holds whose file is there (and has no other names, whose rewrite in place keeps
// its old content in that temporary file).
void safe_write_clean_folder(const std::string& folder);

} // namespace kelfiles
