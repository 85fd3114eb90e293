// Dictionaries as JSON files, by name in a folder of the search path (folder 0: the
// name is a system path).
#ifndef KEL_FILES_DICTFILE_H
#define KEL_FILES_DICTFILE_H

#include "data/dictionary.h"
#include "kernel/kel.h"

KEL_BEGIN_C

// 0, or an error: -ENOENT for a name that cannot be placed, a negative errno, or another
// error for a file larger than 256 MiB, holding a NUL byte or not JSON (said on the
// console). A JSON text whose top level is not an object reads as no dictionary.
KEL_API t_kel_err dictionary_read(const char* filename, short path, t_dictionary** d);
KEL_API t_kel_err dictionary_write(t_dictionary* d, const char* filename, short path);

KEL_END_C

#ifdef __cplusplus
#include <string>
namespace kelfiles {
// The system path of a name in a folder; false for no name or no such folder.
bool folder_file(const char* name, short path, std::string& out);
} // namespace kelfiles
#endif

#endif
