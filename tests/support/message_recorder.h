// A kernel object that records every message it is sent, as "selector args", for
// tests of replies sent to a receiver's name.
#pragma once

#include "kernel/kel.h"

#include <string>
#include <vector>

namespace keltest {

// Makes a recorder (class "keltest_recorder" in "nobox"); each message it gets is
// appended to *out as prefix + selector, followed by a blank and the arguments' text.
t_object* recorder_new(std::vector<std::string>* out, const char* prefix = "");

// Sends each text ("selector args") to the object as one message, then runs what was deferred.
void send_texts(t_object* to, const std::vector<std::string>& texts);

} // namespace keltest
