// A file of the path layer as a toolkit file: the plug-in host opens plug-ins by it.
#include "media/audio/toolkit/kel_pathfile.h"

#include "files/kel_path.h"

juce::File makeJuceFileFromFilenameAndPath(const char* filename, short folder) {
    char full[MAX_PATH_CHARS] = "";
    char conformed[MAX_PATH_CHARS] = "";
    if (!filename || !*filename || path_toabsolutesystempath(folder, filename, full) != 0) return {};
    // Boot-relative slash style gives the system path the toolkit takes.
    if (path_nameconform(full, conformed, PATH_STYLE_SLASH, PATH_TYPE_BOOT) != 0 || !conformed[0]) return {};
    if (!juce::File::isAbsolutePath(conformed)) return {};
    return juce::File(juce::String::fromUTF8(conformed));
}
