// A function every message from box to box passes through: grouped with the others and
// started on a cache line of its own, so that the path's speed does not hang on where a
// build happens to put it.
#pragma once

#define KEL_HOT_PATH __attribute__((hot, aligned(64)))
