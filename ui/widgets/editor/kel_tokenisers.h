// The code editors' tokenisers: JavaScript and the expression language read here, Lua and
// C++ read by the toolkit with Kel's colour schemes. Outside code adds function names to
// the JavaScript and expression lists through syntax_addtoken, so they get their own colours.
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>
#include <cstring>
#include <memory>

#include "kernel/kel.h"

// Adds a function name to a syntax's list: flag 0 (of its low 32 bits) the core list, any
// other the user/object list. ".js", ".expr" (or ".vormexpr") and ".lua"; others ignored.
KEL_API void syntax_addtoken(t_symbol* syntax, const char* name, long flag);

namespace kel::widgets {

// Text for the code editors from bytes that may not be UTF-8 (a file, a patcher's code):
// each byte that does not begin a whole, well-formed character becomes U+FFFD, since the
// toolkit's code document reads past the end of a character cut short.
juce::String editor_text(const char* bytes, size_t length);
inline juce::String editor_text(const char* text) { return editor_text(text, text ? std::strlen(text) : 0); }

// Token types of the JavaScript and expression tokenisers.
enum CodeTokenType {
    tokenError = 0, tokenComment, tokenKeyword, tokenIdentifier, tokenInteger, tokenFloat, tokenString,
    tokenOperator, tokenBracket, tokenPunctuation, tokenCoreFunction, tokenUserFunction, tokenNamedConstant
};

class JSCodeTokeniser : public juce::CodeTokeniser {
public:
    int readNextToken(juce::CodeDocument::Iterator& source) override;
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;
    static void addFunctionName(const juce::String& name, long flag);
};

class ExprCodeTokeniser : public juce::CodeTokeniser {
public:
    int readNextToken(juce::CodeDocument::Iterator& source) override;
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;
    static void addFunctionName(const juce::String& name, long flag);
};

// Lua names are kept for outside code; the toolkit's Lua reading does not use them.
class LuaCodeTokeniser {
public:
    static void addFunctionName(const juce::String& name, long flag);
    static bool hasFunctionName(const juce::String& name, long flag);
};

class KelLuaCodeTokeniser : public juce::LuaTokeniser {
public:
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;
};

class KelCPlusPlusCodeTokeniser : public juce::CPlusPlusCodeTokeniser {
public:
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;
};

// The tokeniser for a syntax symbol (".cpp", ".js", ".vormexpr" or ".expr", ".lua");
// null (plain text) for anything else.
std::unique_ptr<juce::CodeTokeniser> tokeniserForSyntax(t_symbol* syntax);

} // namespace kel::widgets
