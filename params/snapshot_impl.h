// Shared inside the snapshot code: its symbols, dictionary helpers and the record of
// the ".kelsnap" files written in this run (and by which list).
#pragma once

#include "params/kel_snapshot.h"

#include <string>

namespace kelsnap {

struct Syms {
    t_symbol *empty, *filetype, *version, *minorversion, *name, *origin, *type, *subtype, *embed, *zipped, *snapshot,
        *snapshotlist, *fileref, *filename, *filepath, *filepos, *fileid, *list, *entries, *current, *momentary, *id;
};
const Syms& syms();
t_symbol* or_empty(t_symbol* s);
t_symbol* symbol_like(t_dictionary* d, t_symbol* key);
t_dictionary* subdict(t_dictionary* d, t_symbol* key);
std::string folder_posix(short path);

// The list on whose behalf files are being placed now (null outside a list's work).
struct PlacingFor {
    explicit PlacingFor(const void* list);
    ~PlacingFor();
    const void* previous;
};
void note_written(const std::string& full);
void forget_written(const std::string& full);
// 1 when the list wrote that file in this run.
bool written_by(const void* list, const std::string& full);

} // namespace kelsnap
