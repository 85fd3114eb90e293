// Raw folder watches for the file watcher: changes reach the callback at the next
// main-thread poll without the folder debounce.
#pragma once

#include "files/kel_path.h"

// The watch, or null; err is 0, or the reason the kernel watch could not be made
// (the watch then exists but never fires).
// now: watched at once, before the application's delayed start of watching (for a
// file's watch); otherwise a folder waits for it and hears then what changed meanwhile.
void* kelfiles_folderwatch_start_raw(short path, t_folderwatch_changed_fn changed, void* context, int* err,
                                     bool now = true);
void kelfiles_folderwatch_stop(void* watch);

