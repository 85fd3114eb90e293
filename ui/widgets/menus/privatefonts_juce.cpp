// The fonts of the application's "fonts" folder become available to this process.
#include <juce_graphics/juce_graphics.h>

#include "files/kel_path.h"
#include "ui/widgets/menus/kel_privatefonts.h"

KEL_API void kelprivatefonts_init(void) {
    short fonts = 0;
    if (path_getpath(path_getsupportpath(), "fonts", &fonts) != 0 || !fonts) return;
    char full[4096] = "";
    if (path_toabsolutesystempath(fonts, "", full) != 0 || !full[0]) return;
    // Each font file of the folder is read by the font list; one that cannot be read is skipped.
    juce::Typeface::scanFolderForFonts(juce::File(juce::String::fromUTF8(full)));
}
