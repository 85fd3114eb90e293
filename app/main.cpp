// Program entry: the toolkit runs the application object.
#include "app/kel_application.h"

static juce::JUCEApplicationBase* juce_CreateApplication() { return new kelapp::KelApplication(); }

int main(int argc, char* argv[]) {
    if (kelapp::print_information(argc, argv)) return 0;
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, (const char**)argv);
}
