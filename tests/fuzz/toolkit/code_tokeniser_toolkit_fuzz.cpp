// Fuzz target: any bytes as a code document, read to the end by each of the code editors'
// tokenisers: every token moves the reader forward and stays inside the document, and every
// type is one its colour scheme names; no crash, hang or undefined behaviour.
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

void read_through(juce::CodeTokeniser& t, const juce::CodeDocument& doc, int length) {
    int types = t.getDefaultColourScheme().types.size();
    juce::CodeDocument::Iterator it(doc);
    while (!it.isEOF()) {
        int start = it.getPosition();
        int type = t.readNextToken(it);
        int end = it.getPosition();
        if (end <= start || end > length || type < 0 || type >= types) std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = setup();
    (void)ready;
    juce::CodeDocument doc;
    doc.replaceAllContent(juce::String::fromUTF8(reinterpret_cast<const char*>(data), (int)size));
    int length = doc.getNumCharacters();
    kel::widgets::JSCodeTokeniser js;
    kel::widgets::ExprCodeTokeniser ex;
    kel::widgets::KelLuaCodeTokeniser lua;
    kel::widgets::KelCPlusPlusCodeTokeniser cpp;
    read_through(js, doc, length);
    read_through(ex, doc, length);
    read_through(lua, doc, length);
    read_through(cpp, doc, length);
    return 0;
}
