// What the program's entry (main.cpp) needs of the application. Only the toolkit's events
// module: a file that includes its drawing gets its own copy of the named colours, made
// before main.
#ifndef KEL_ENTRY_H
#define KEL_ENTRY_H

#include <juce_events/juce_events.h>

namespace kelapp {

// "--help" or "--version" among the arguments: the answer printed to standard output, and
// true (the process then ends with status 0, before anything starts).
bool print_information(int argc, const char* const* argv);

// The application object the toolkit runs.
juce::JUCEApplicationBase* create_application();

}  // namespace kelapp

#endif
