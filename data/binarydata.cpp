// Binary data as text inside dictionaries.
#include "data/kel_binarydata.h"

#include "data/kel_base64.h"

#include <cstring>

KEL_API t_kel_err binarydata_appendtodictionary(const void* data, long bytes, t_symbol* key, t_symbol* format,
                                                t_dictionary* d) {
    if (!d || !key || !format || bytes < 0 || (!data && bytes > 0)) return KEL_ERR_GENERIC;
    char* text = nullptr;
    if (kel_bintext_encode(data, bytes, &text, nullptr) != KEL_ERR_NONE) return KEL_ERR_GENERIC;
    t_string* s = string_new(text);
    sysmem_freeptr(text);
    if (!s) return KEL_ERR_GENERIC;
    t_atom av[3];
    atom_setlong(av, bytes);
    atom_setsym(av + 1, format);
    atom_setobj(av + 2, s);
    t_atomarray* aa = atomarray_new(3, av);
    if (!aa) {
        object_free(s);
        return KEL_ERR_GENERIC;
    }
    atomarray_flags(aa, atomarray_getflags(aa) | ATOMARRAY_FLAG_FREECHILDREN);   // the array owns the text
    if (dictionary_appendatomarray(d, key, &aa->ob) != KEL_ERR_NONE) {
        object_free(aa);
        return KEL_ERR_GENERIC;
    }
    return KEL_ERR_NONE;
}

KEL_API t_kel_err atomarray_decodebinarydata(t_atomarray* array, void** data, long* size, t_symbol** format) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    if (format) *format = nullptr;
    if (!array || !data || !size || !format) return KEL_ERR_GENERIC;
    long ac = 0;
    t_atom* av = nullptr;
    if (atomarray_getatoms(array, &ac, &av) != KEL_ERR_NONE || ac < 3) return KEL_ERR_GENERIC;
    // The text is a string object as written, or a symbol once a copy of the dictionary
    // (a box made from it, a patcher read back) has turned it into one.
    const bool sym = atom_gettype(av + 2) == A_SYM;
    if (atom_gettype(av) != A_LONG || atom_gettype(av + 1) != A_SYM || !(sym || atomisstring(av + 2))) return KEL_ERR_GENERIC;
    t_atom_long count = atom_getlong(av);
    if (count <= 0) return KEL_ERR_GENERIC;
    const char* text = sym ? atom_getsym(av + 2)->s_name
                           : string_getptr(static_cast<t_string*>(static_cast<void*>(atom_getobj(av + 2))));
    if (!text) return KEL_ERR_GENERIC;
    // Every byte takes at least one character of the text: a larger count is false and
    // would only make the decoder ask for memory it never fills.
    if ((size_t)count > std::strlen(text)) return KEL_ERR_GENERIC;
    void* buf = nullptr;
    if (kel_bintext_decode(text, -1, long(count), &buf) != KEL_ERR_NONE) return KEL_ERR_GENERIC;
    *data = buf;
    *size = long(count);
    *format = atom_getsym(av + 1);
    return KEL_ERR_NONE;
}
