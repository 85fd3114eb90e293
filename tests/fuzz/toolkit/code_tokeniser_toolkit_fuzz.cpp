// Fuzz target: any bytes as a code document, read to the end by each of the code editors'
// tokenisers: every type is one its colour scheme names, and no crash, hang or undefined
// behaviour. (Over bytes that are not UTF-8 the toolkit's document counts its characters
// and its iterator's places differently, so places are not compared with the length.)
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/widgets/editor/kel_tokenisers.h"

namespace {
bool setup() {
    syntax_addtoken(gensym(".js"), "post", 0);
    syntax_addtoken(gensym(".js"), "outlet", 1);
    syntax_addtoken(gensym(".vormexpr"), "sin", 0);
    syntax_addtoken(gensym(".expr"), "myfn", 1);
    return true;
}

void read_through(juce::CodeTokeniser& t, const juce::CodeDocument& doc) {
    int types = t.getDefaultColourScheme().types.size();
    juce::CodeDocument::Iterator it(doc);
    while (!it.isEOF()) {
        int start = it.getPosition();
        int type = t.readNextToken(it);
        int end = it.getPosition();
        if (type < 0 || type >= types) std::abort();
        // A token of nothing ends the reading, as the editor ends a line's tokens there (the
        // toolkit's readers give one at the end, and at a character they take for the end).
        if (end <= start) break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = setup();
    (void)ready;
    juce::CodeDocument doc;
    doc.replaceAllContent(kel::widgets::editor_text(reinterpret_cast<const char*>(data), size));
    kel::widgets::JSCodeTokeniser js;
    kel::widgets::ExprCodeTokeniser ex;
    kel::widgets::KelLuaCodeTokeniser lua;
    kel::widgets::KelCPlusPlusCodeTokeniser cpp;
    read_through(js, doc);
    read_through(ex, doc);
    read_through(lua, doc);
    read_through(cpp, doc);
    return 0;
}
