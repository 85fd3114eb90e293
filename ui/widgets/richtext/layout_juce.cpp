// The markup layout engine: one "layout" object per rendering pass runs expat over the
// markup text and turns its elements into styled runs of a hypertext component.
#include "ui/widgets/richtext/kel_richtext.h"

#include "data/hashtab.h"
#include "graphics/jgraphics_juce.h"
#include "prefs/kel_translation.h"

#include <expat.h>

#include <cstring>
#include <vector>

namespace {

// Turns markup into styled runs in one pass over expat. layout_initparsing wraps the text in a
// root element and resets the state, then layout_parse feeds it to the parser, whose handlers do
// the rest. Plain text waits in pending until the next tag flushes it; text inside a link or
// client element gathers in linktext until that element ends. Fonts and colours come from nesting
// counters, a font stack and the link style. The component and the initial font have to be set
// before layout_initparsing, which clears the one and copies the other; layout_render shows the
// whole sequence.
constexpr size_t kBuf = 2048;   // every text buffer keeps at most kBuf - 1 bytes

// A font entry of the stack, in the kernel's allocator.
struct _fonttag {
    t_symbol* face;   // the empty symbol: gives no face
    long size;        // -1: gives no size
    t_jrgba colour;   // all 0: gives no colour
};

// Null when the allocation fails; the callers then push nothing, so the stack holds no null
// entries.
_fonttag* layout_fonttag_new(t_symbol* face, long size, const t_jrgba& colour) {
    auto* f = (_fonttag*)sysmem_newptrclear((long)sizeof(_fonttag));
    if (f) *f = {face, size, colour};
    return f;
}
void layout_fonttag_free(_fonttag* f) {
    if (f) sysmem_freeptr(f);
}

t_class* s_layout_class = nullptr;

// Alpha counts too, so opaque black is a colour and only four zeros mean none.
bool gives_colour(const t_jrgba& c) { return c.red != 0 || c.green != 0 || c.blue != 0 || c.alpha != 0; }

// Appends at most what fits, cut at a character boundary so the text stays valid UTF-8.
void buf_append(char* buf, const char* text, size_t n) {
    // n must not exceed the length of text. With 2040 bytes used, 7 fit: if the byte at index 7
    // continues a character begun at index 6, n falls to 6 and that character is left out whole.
    size_t used = std::strlen(buf);
    size_t room = kBuf - 1 - used;
    if (n > room) {
        n = room;
        while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;
    }
    std::memcpy(buf + used, text, n);
    buf[used + n] = 0;
}
void buf_set(char* buf, const char* text) {
    buf[0] = 0;
    buf_append(buf, text, std::strlen(text));
}

// Folds ASCII capitals only and keeps at most 511 bytes. Tags become symbols, so the end handler
// can compare one with a client element's name by pointer.
t_symbol* lowered(const char* name) {
    char copy[512];
    std::snprintf(copy, sizeof copy, "%s", name ? name : "");
    for (char* p = copy; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = (char)(*p - 'A' + 'a');
    return gensym(copy);
}

} // namespace

struct _layout {
    t_object ob;
    long justification;
    // A pointer, since the struct comes from object_alloc as raw memory and no C++ constructor
    // runs for its members.
    std::vector<_fonttag*>* fonts;   // [0] is the base entry, owned
    // Owned, and replaced for each text, as is wrapped.
    XML_Parser parser;
    char* wrapped;
    // Not owned. While it is null, parsing still runs but appends nothing.
    MarkupComponent* component;
    // The initial font; layout_initparsing copies it into the base entry of the stack, so a later
    // change waits for the next text.
    t_symbol* face;
    long size;
    t_jrgba colour;
    long linkbold, linkunderline;
    t_jrgba linkcolour;
    // Nesting depths rather than flags: with one b element inside another, text after the inner
    // end tag is still bold.
    long bold, italic, underline, anchor, link;
    char href[kBuf], linktext[kBuf], pending[kBuf], title[kBuf];
    // The open client element, borrowed from the elements table; null outside one.
    t_markup_element* current;
    t_hashtab* elements;
};

namespace {

// The single place that handles a missing component, so the append functions need no test of their
// own.
HypertextComponent* target(t_layout* x) { return x->component ? x->component->getLayout() : nullptr; }

void append_text(t_layout* x, const char* text, bool forlink, const t_jrgba& colour) {
    if (HypertextComponent* h = target(x))
        h->appendText(juce::String::fromUTF8(text), layout_current_font(x, forlink), juce_color_from_jrgba(&colour));
}
void append_link(t_layout* x, const char* href, const char* title, bool linkfont, const t_jrgba& colour) {
    if (HypertextComponent* h = target(x))
        h->appendLink(juce::String::fromUTF8(x->linktext), juce::String::fromUTF8(href), juce::String::fromUTF8(title),
                      layout_current_font(x, linkfont), juce_color_from_jrgba(&colour));
}

// Both tag handlers call this before they change any state, so text gets the style in force where
// it stood. In "a" followed by a bold "c", the "a" goes out at the start tag with bold still 0.
// The end tag of the root element flushes whatever is left.
void flush(t_layout* x) {
    if (!x->pending[0]) return;
    append_text(x, x->pending, false, layout_current_color(x, 0));
    x->pending[0] = 0;
}

t_markup_element* find_element(t_layout* x, t_symbol* name) {
    t_object* e = nullptr;
    if (!x->elements || hashtab_lookup(x->elements, name, &e) != KEL_ERR_NONE) return nullptr;
    return (t_markup_element*)e;
}

// expat passes attributes as name and value pairs closed by a null. Built-in names are tested
// first, so a client element named b, i, u, a, font or link is not looked up.
void XMLCALL layout_parse_start_element(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* x = (t_layout*)data;
    t_symbol* tag = lowered(name);
    flush(x);
    const char* n = tag->s_name;
    if (!std::strcmp(n, "b")) x->bold++;
    else if (!std::strcmp(n, "i")) x->italic++;
    else if (!std::strcmp(n, "u")) x->underline++;
    else if (!std::strcmp(n, "a")) {
        x->anchor++;
        x->linktext[0] = x->title[0] = 0;
        for (int i = 0; atts && atts[i] && atts[i + 1]; i += 2) {
            if (!strcasecmp(atts[i], "href")) buf_set(x->href, atts[i + 1]);
            else if (!std::strcmp(atts[i], "title")) buf_set(x->title, atts[i + 1]);
        }
    } else if (!std::strcmp(n, "font")) {
        // These values mean "not given". A font element with only a size pushes an entry without
        // face or colour, and the lookups then take those from the entries below.
        t_symbol* face = gensym("");
        long size = -1;
        t_jrgba colour{0, 0, 0, 0};
        for (int i = 0; atts && atts[i] && atts[i + 1]; i += 2) {
            if (!std::strcmp(atts[i], "face")) face = gensym(atts[i + 1]);
            else if (!std::strcmp(atts[i], "size")) size = std::strtol(atts[i + 1], nullptr, 10);
            else if (!std::strcmp(atts[i], "color")) layout_hexcolorstring2jrgba(atts[i + 1], &colour);
        }
        if (_fonttag* f = layout_fonttag_new(face, size, colour)) x->fonts->push_back(f);
    } else if (!std::strcmp(n, "link")) {
        x->link++;
        // The attributes are flattened into the href: type="ref" name="x" becomes "link type ref
        // name x " if mayquote leaves both values as they are.
        buf_set(x->href, "link ");
        for (int i = 0; atts && atts[i] && atts[i + 1]; i += 2) {
            buf_append(x->href, atts[i], std::strlen(atts[i]));
            buf_append(x->href, " ", 1);
            const char* v = mayquote(atts[i + 1]);
            buf_append(x->href, v, std::strlen(v));
            buf_append(x->href, " ", 1);
        }
        x->linktext[0] = x->title[0] = 0;
    } else if (t_markup_element* e = find_element(x, tag)) {
        x->linktext[0] = x->title[0] = 0;
        x->current = e;
        if (e->bold) x->bold++;
        if (e->italic) x->italic++;
        if (e->underline) x->underline++;
    }
}

// expat reports an end tag only when it matches the open start tag, case included, so the counters
// fall back in step with their rises.
void XMLCALL layout_parse_end_element(void* data, const XML_Char* name) {
    auto* x = (t_layout*)data;
    t_symbol* tag = lowered(name);
    flush(x);
    const char* n = tag->s_name;
    if (!std::strcmp(n, "b")) x->bold--;
    else if (!std::strcmp(n, "i")) x->italic--;
    else if (!std::strcmp(n, "u")) x->underline--;
    else if (!std::strcmp(n, "a") || !std::strcmp(n, "link")) {
        long& depth = n[0] == 'a' ? x->anchor : x->link;
        if (depth > 0) {
            depth--;
            append_link(x, x->href, x->title, true, layout_current_color(x, 1));
        }
    } else if (!std::strcmp(n, "br")) {
        // Added at the end tag, after the text before the break was flushed. The return counts as
        // whitespace in verifyText, so it gets no joining space and the next piece loses its
        // leading spaces.
        append_text(x, "\r", false, layout_current_color(x, 0));
    } else if (!std::strcmp(n, "font")) {
        // The base entry stays, whatever the markup closes.
        if (x->fonts->size() >= 2) {
            layout_fonttag_free(x->fonts->back());
            x->fonts->pop_back();
        }
    } else if (x->current && tag == x->current->name) {
        t_markup_element* e = x->current;
        // Read before current is reset below, because an open client element decides the colour.
        t_jrgba colour = layout_current_color(x, 0);
        if (e->link) {
            // The format is the client's: only its first "%s" takes the text.
            std::string format = e->format ? e->format->s_name : "%s";
            size_t at = format.find("%s");
            // With the format "open %s now" and the text "x" the href is "open x now"; a format
            // without "%s" is used unchanged.
            std::string href = at == std::string::npos ? format : format.substr(0, at) + x->linktext + format.substr(at + 2);
            buf_set(x->href, href.c_str());
            // The link font is not asked for here: the element's own bold, italic and underline,
            // raised in the counters at its start, apply instead.
            append_link(x, x->href, "", false, colour);
        } else {
            // Trailing spaces go, so that verifyText can decide on the space by what follows:
            // "word " and then "," gives "word,".
            size_t len = std::strlen(x->linktext);
            while (len > 0 && x->linktext[len - 1] == ' ') x->linktext[--len] = 0;
            append_text(x, x->linktext, false, colour);
        }
        // Lowered only after the append, whose font is computed from these counters.
        if (e->bold) x->bold--;
        if (e->italic) x->italic--;
        if (e->underline) x->underline--;
        x->current = nullptr;
    }
}

// Every run of whitespace of a chunk becomes one space.
juce::String layout_fix_whitespace(const juce::String& chunk) {
    juce::String folded;
    // Spaces, tabs and line breaks count alike: "a", a line break, two tabs and "b" come out as "a
    // b".
    bool inSpace = false;
    for (juce::juce_wchar c : chunk) {
        if (juce::CharacterFunctions::isWhitespace(c)) {
            if (!inSpace) folded << ' ';
            inSpace = true;
        } else {
            folded << c;
            inSpace = false;
        }
    }
    return folded;
}

void XMLCALL layout_parse_char(void* data, const XML_Char* s, int len) {
    auto* x = (t_layout*)data;
    // expat's text has no terminating zero, so len marks its end.
    juce::String folded = layout_fix_whitespace(juce::String::fromUTF8(s, len));
    // Points into folded, which has to live until the bytes are copied.
    const char* utf8 = folded.toRawUTF8();
    char* buf = x->anchor > 0 || x->link > 0 || x->current ? x->linktext : x->pending;
    buf_append(buf, utf8, std::strlen(utf8));
}

// Frees the entries but keeps the vector, which layout_initparsing fills again.
void free_fonts(t_layout* x) {
    for (_fonttag* f : *x->fonts) layout_fonttag_free(f);
    x->fonts->clear();
}

// Sets only the defaults that are not zero: size 12, black text, blue links. parser, wrapped and
// component are tested for null before anything assigns them, so this relies on object_alloc
// giving cleared memory.
void* layout_new_m(t_symbol*, long, t_atom*) {
    auto* x = (t_layout*)object_alloc(s_layout_class);
    if (!x) return nullptr;
    x->fonts = new std::vector<_fonttag*>();
    x->face = gensym("");
    x->size = 12;
    x->colour = {0, 0, 0, 1};
    x->linkcolour = {0, 0, 1, 1};
    return x;
}

// Frees what the object owns. The component and the elements table belong to the caller and are
// left alone.
void layout_free_m(t_layout* x) {
    free_fonts(x);
    delete x->fonts;
    x->fonts = nullptr;
    if (x->parser) XML_ParserFree(x->parser);
    x->parser = nullptr;
    if (x->wrapped) sysmem_freeptr(x->wrapped);
    x->wrapped = nullptr;
}

// This and the wrappers below give the exported functions the pointer result of a method, so that
// they can be registered as messages in layout_initclass.
void* m_setcomponent(t_layout* x, MarkupComponent* c) {
    layout_setcomponent(x, c);
    return nullptr;
}
void* m_setbgcolor(t_layout* x, t_jrgba* c) {
    layout_setbgcolor(x, c);
    return nullptr;
}
void* m_setjustification(t_layout* x, long j) {
    layout_setjustification(x, j);
    return nullptr;
}
void* m_setinitialfont(t_layout* x, t_symbol* face, long size, t_jrgba* c) {
    layout_setinitialfont(x, face, size, c);
    return nullptr;
}
void* m_setlinkstyle(t_layout* x, long bold, long underline, t_jrgba* c) {
    layout_setlinkstyle(x, bold, underline, c);
    return nullptr;
}
void* m_initparsing(t_layout* x, const char* text, t_hashtab* elements) {
    layout_initparsing(x, text, elements);
    return nullptr;
}
// The message form answers success only; the line and the reason of a failure are not passed on.
void* m_parse(t_layout* x) { return (void*)(intptr_t)layout_parse(x, nullptr, nullptr); }

} // namespace

// Runs its body once; layout_new calls it every time. The name space "nobox" has to be the same as
// the one layout_new asks for.
KEL_API void layout_initclass(void) {
    if (s_layout_class) return;
    t_class* c = class_new("layout", (method)layout_new_m, (method)layout_free_m, sizeof(t_layout), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)m_setcomponent, "setcomponent", A_CANT, 0);
    class_addmethod(c, (method)m_setbgcolor, "setbgcolor", A_CANT, 0);
    class_addmethod(c, (method)m_setjustification, "setjustification", A_CANT, 0);
    class_addmethod(c, (method)m_setinitialfont, "setinitialfont", A_CANT, 0);
    class_addmethod(c, (method)m_setlinkstyle, "setlinkstyle", A_CANT, 0);
    class_addmethod(c, (method)m_initparsing, "initparsing", A_CANT, 0);
    class_addmethod(c, (method)m_parse, "parse", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_layout_class = c;
}

KEL_API t_layout* layout_new(void) {
    layout_initclass();
    return (t_layout*)object_new(gensym("nobox"), gensym("layout"));
}
KEL_API void layout_free(t_layout* x) {
    if (x) object_free(x);
}
// Call this before layout_setbgcolor, layout_setjustification and layout_initparsing: they act on
// the component at once and do not catch up when one is set later.
KEL_API void layout_setcomponent(t_layout* x, MarkupComponent* c) { x->component = c; }
KEL_API void layout_setbgcolor(t_layout* x, const t_jrgba* c) {
    if (x->component && c) x->component->setBackgroundColor(juce_color_from_jrgba(c));
}
// 2 is right, 1 is centred and every other value is left.
KEL_API void layout_setjustification(t_layout* x, long j) {
    x->justification = j;
    if (HypertextComponent* h = target(x))
        h->setJustification(j == 2 ? juce::Justification::right
                                   : j == 1 ? juce::Justification::centred : juce::Justification::left);
}
// A null face becomes the empty symbol, which gives no face, and a null colour keeps the previous
// one.
KEL_API void layout_setinitialfont(t_layout* x, t_symbol* face, long size, const t_jrgba* colour) {
    x->face = face ? face : gensym("");
    x->size = size;
    if (colour) x->colour = *colour;
}
// The style is read whenever a link is appended, not copied at the start of the pass as the
// initial font is.
KEL_API void layout_setlinkstyle(t_layout* x, long bold, long underline, const t_jrgba* colour) {
    x->linkbold = bold;
    x->linkunderline = underline;
    if (colour) x->linkcolour = *colour;
}

KEL_API void layout_initparsing(t_layout* x, const char* text, t_hashtab* elements) {
    // A parser that has been given its final buffer takes no more text, so each text gets a new
    // one.
    if (x->parser) XML_ParserFree(x->parser);
    x->parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(x->parser, layout_parse_start_element, layout_parse_end_element);
    XML_SetCharacterDataHandler(x->parser, layout_parse_char);
    XML_SetUserData(x->parser, x);
    if (x->wrapped) sysmem_freeptr(x->wrapped);
    size_t n = text ? std::strlen(text) : 0;
    // The wrapper needs 5 bytes before, 6 after and 1 for the terminating zero, 12 in all, so 16
    // is enough.
    x->wrapped = (char*)sysmem_newptr((long)(n + 16));
    // XML allows one root element only, while markup may be bare text or several elements side by
    // side. The wrapper holds no line break, so error line numbers still fit the caller's text.
    if (x->wrapped) std::snprintf(x->wrapped, n + 16, "<foo>%s</foo>", text ? text : "");
    x->linktext[0] = x->pending[0] = x->title[0] = 0;
    // A parse that failed midway leaves counters raised, an element open and fonts on the stack,
    // so all of these start afresh.
    x->bold = x->italic = x->underline = x->anchor = x->link = 0;
    x->current = nullptr;
    free_fonts(x);
    if (_fonttag* f = layout_fonttag_new(x->face, x->size, x->colour)) x->fonts->push_back(f);
    x->elements = elements;
    if (x->component) {
        // Back to the top, so that the new text does not open at the old scroll position.
        if (juce::Viewport* v = x->component->getViewport()) v->setViewPosition(0, 0);
        if (HypertextComponent* h = target(x)) h->clear();
    }
}

KEL_API long layout_parse(t_layout* x, long* line, const char** error) {
    if (!x->parser || !x->wrapped) return 0;
    // The whole text goes in as one final buffer. Runs appended before an error stay in the
    // component. line and error are written only when expat fails, not when the parser or the text
    // was not ready.
    long ok = XML_Parse(x->parser, x->wrapped, (int)std::strlen(x->wrapped), 1) == XML_STATUS_OK;
    if (!ok) {
        if (line) *line = (long)XML_GetCurrentLineNumber(x->parser);
        if (error) *error = XML_ErrorString(XML_GetErrorCode(x->parser));
    }
    return ok;
}

KEL_API const char* layout_wrappedtext(t_layout* x) { return x && x->wrapped ? x->wrapped : ""; }

KEL_API juce::Font layout_current_font(t_layout* x, long forlink) {
    t_symbol* face = nullptr;
    long size = -1;
    // Face and size are searched separately from the innermost entry outwards. Over a base of face
    // F and size 12, an entry with size 14 and then one with face G give G at 14.
    for (auto it = x->fonts->rbegin(); it != x->fonts->rend() && (!face || size < 0); ++it) {
        if (!face && (*it)->face && (*it)->face->s_name[0]) face = (*it)->face;
        if (size < 0 && (*it)->size >= 0) size = (*it)->size;
    }
    // For a link, bold and underline come from the link style alone; italic follows the markup in
    // both cases.
    bool bold = forlink ? x->linkbold != 0 : x->bold > 0;
    bool underline = forlink ? x->linkunderline != 0 : x->underline > 0;
    juce::Font f = kelgfx::makeFont(face ? juce::String::fromUTF8(face->s_name) : juce::String(), x->italic > 0, bold,
                                    (float)std::max(1L, size < 0 ? 12L : size));
    f.setUnderline(underline);
    return f;
}

KEL_API t_jrgba layout_current_color(t_layout* x, long forlink) {
    // An open client element goes before everything else, and without a colour of its own it takes
    // the link colour, even if it is not a link.
    if (x->current) return x->current->hascolour ? x->current->colour : x->linkcolour;
    if (forlink) return x->linkcolour;
    for (auto it = x->fonts->rbegin(); it != x->fonts->rend(); ++it)
        if (gives_colour((*it)->colour)) return (*it)->colour;
    return {0, 0, 0, 0};
}

// "#FF8000" gives red 1, green 128/255 or about 0.5, blue 0 and alpha 1. Any text that is not six
// characters after the optional "#" gives opaque black, so a name such as "red" does too.
KEL_API void layout_hexcolorstring2jrgba(const char* text, t_jrgba* colour) {
    if (!colour) return;
    *colour = {0, 0, 0, 1};
    if (!text) return;
    if (*text == '#') text++;
    if (std::strlen(text) != 6) return;
    double* parts[3] = {&colour->red, &colour->green, &colour->blue};
    for (int i = 0; i < 3; i++) {
        char pair[3] = {text[2 * i], text[2 * i + 1], 0};
        *parts[i] = (double)std::strtol(pair, nullptr, 16) / 255.0;
    }
}

// Quotes are escaped as well, so that an escaped text inside a quoted attribute value
// cannot end the value and add attributes of its own.
KEL_API char* markup_escapedtext_util(const char* text, char** result) {
    if (!text) text = "";
    std::string out;
    // Works byte by byte; the bytes of multibyte UTF-8 characters match no case and pass through
    // unchanged.
    for (const char* p = text; *p; ++p) {
        switch (*p) {
        case '&': out += "&#0038;"; break;
        case '<': out += "&#0060;"; break;
        case '>': out += "&#0062;"; break;
        case '"': out += "&#0034;"; break;
        case '\'': out += "&#0039;"; break;
        default: out += *p;
        }
    }
    char* copy = (char*)sysmem_newptr((long)out.size() + 1);
    if (copy) std::memcpy(copy, out.c_str(), out.size() + 1);
    // The same pointer as the return value, so it is freed once; null if the allocation failed.
    if (result) *result = copy;
    return copy;
}

// name has to be in lower case, because the end handler compares it with the lowered tag. The
// symbols are stored as given.
KEL_API t_markup_element* element_new(t_symbol* name, t_symbol* format, long link, long bold, long italic,
                                      long underline, const t_jrgba* colour) {
    auto* e = (t_markup_element*)sysmem_newptrclear((long)sizeof(t_markup_element));
    if (!e) return nullptr;
    e->name = name;
    e->format = format;
    e->link = link != 0;
    e->bold = bold != 0;
    e->italic = italic != 0;
    e->underline = underline != 0;
    if (colour) e->colour = *colour;
    // A null colour leaves the cleared zeros, so the element counts as having none.
    e->hascolour = gives_colour(e->colour);
    return e;
}

KEL_API long layout_render(MarkupComponent* c, const char* text, t_hashtab* elements, t_symbol* face, long size,
                           const t_jrgba* textcolour, const t_jrgba* linkcolour, long linkbold, long linkunderline,
                           long justification) {
    t_layout* l = layout_new();
    if (!l) return 0;
    layout_setcomponent(l, c);
    layout_setjustification(l, justification);
    layout_setinitialfont(l, face, size, textcolour);
    layout_setlinkstyle(l, linkbold, linkunderline, linkcolour);
    layout_initparsing(l, text, elements);
    long ok = layout_parse(l, nullptr, nullptr);
    // Appending does not lay text out, so the component is resized once all runs are in. This
    // happens after a failed parse as well, for the runs that came before the error.
    if (c) c->resized();
    layout_free(l);
    return ok;
}
