// Fuzz target: any bytes read as an XML document give a tree or one error, never
// a crash or a leak; whatever was read writes out text that reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "data/kel_xml.h"

static std::string text_of(t_xmltree_document* doc) {
    char* t = nullptr;
    long n = 0;
    if (xmltree_document_totext(doc, 1, &t, &n) != 0) return std::string();
    std::string s(t, size_t(n));
    sysmem_freeptr(t);
    return s;
}

static void quiet(t_object*, long, long, const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static t_xmltree_document* doc = [] {
        obex_init();
        kel_set_post_sink(quiet);
        return xmltree_document_new();
    }();
    if (xmltree_document_readbuffer(doc, reinterpret_cast<const char*>(data), long(size)) != 0) {
        if (xmltree_document_getdocumentelement(doc)) abort();   // a failed read leaves nothing behind
        return 0;
    }
    t_linklist* all = xmltree_document_getelementsbytagname(doc, gensym("text"));
    object_free(all);
    std::string first = text_of(doc);
    if (first.empty()) return 0;   // a header naming an encoding the text cannot be written in
    if (xmltree_document_readbuffer(doc, first.data(), long(first.size())) != 0) abort();
    if (text_of(doc) != first) abort();
    return 0;
}
