// Raw folder watches for the file watcher: changes reach the callback at the next
// main-thread poll without the folder debounce.
#pragma once

#include "files/kel_path.h"

// The watch, or null; err is 0, or the reason the kernel watch could not be made
// (the watch then exists but never fires).
void* kelfiles_folderwatch_start_raw(short path, t_folderwatch_changed_fn changed, void* context, int* err);
void kelfiles_folderwatch_stop(void* watch);

