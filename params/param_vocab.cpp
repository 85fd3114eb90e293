// The parameter symbols table and the info codes that number the settings.
#include "params/params_impl.h"
#include "prefs/kel_translation.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

t_param_symbols s_ps;
std::once_flag s_ps_once;

// Code to name and name to code; made once by parameter_symtab_init.
std::unordered_map<long, t_symbol*>* s_parameter_type2sym = nullptr;
std::unordered_map<t_symbol*, long>* s_parameter_sym2type = nullptr;
std::mutex s_tab_lock;

// Labels in the person's language.
t_symbol* gensym_label(const char* text) { return gensym_tr(text); }

void fill_symbols() {
#define KEL_PS_MAKE(id, text) s_ps.id = gensym(text);
    KEL_PARAM_SYMBOLS(KEL_PS_MAKE)
#undef KEL_PS_MAKE
#define KEL_PS_LABEL(id, text) s_ps.id = gensym_label(text);
    KEL_PARAM_LABELS(KEL_PS_LABEL)
#undef KEL_PS_LABEL
}

} // namespace

const t_param_symbols& ps() {
    std::call_once(s_ps_once, fill_symbols);
    return s_ps;
}

KEL_API void parameter_symbol_init(void) { (void)ps(); }

KEL_API void parameter_symtab_entry(long code, t_symbol* s) {
    std::lock_guard<std::mutex> g(s_tab_lock);
    if (!s_parameter_type2sym || !s_parameter_sym2type || !s) return;
    (*s_parameter_type2sym)[(int32_t)code] = s;
    (*s_parameter_sym2type)[s] = (int32_t)code;
}

void kelparam::parameter_symtab_free(void) {
    std::lock_guard<std::mutex> g(s_tab_lock);
    delete std::exchange(s_parameter_type2sym, nullptr);
    delete std::exchange(s_parameter_sym2type, nullptr);
}

KEL_API long parameter_symtab_init(void) {
    {
        std::lock_guard<std::mutex> g(s_tab_lock);
        if (s_parameter_type2sym || s_parameter_sym2type) return 1;
        s_parameter_type2sym = new std::unordered_map<long, t_symbol*>;
        s_parameter_sym2type = new std::unordered_map<t_symbol*, long>;
    }
    const t_param_symbols& p = ps();
    static const struct { long code; t_symbol* t_param_symbols::*sym; } rows[] = {
        {0, &t_param_symbols::maxval},
        {1, &t_param_symbols::type},
        {2, &t_param_symbols::type_enable},
        {3, &t_param_symbols::order},
        {4, &t_param_symbols::longname},
        {5, &t_param_symbols::shortname},
        {6, &t_param_symbols::mmin},
        {7, &t_param_symbols::mmax},
        {8, &t_param_symbols::enumvals},
        {9, &t_param_symbols::modmode},
        {10, &t_param_symbols::modmin},
        {11, &t_param_symbols::modmax},
        {12, &t_param_symbols::initial_enable},
        {13, &t_param_symbols::initial},
        {14, &t_param_symbols::initial_editable},
        {15, &t_param_symbols::unitstyle},
        {16, &t_param_symbols::exponent},
        {17, &t_param_symbols::steps},
        {18, &t_param_symbols::speedlim},
        {20, &t_param_symbols::units},
        {21, &t_param_symbols::info},
        {22, &t_param_symbols::focus},
        {23, &t_param_symbols::invisible},
        {24, &t_param_symbols::automation_value},
        {25, &t_param_symbols::automation_state},
        {26, &t_param_symbols::modulation_value},
        {27, &t_param_symbols::dirty},
        {28, &t_param_symbols::assignment_text_midi},
        {29, &t_param_symbols::assignment_text_key},
        {30, &t_param_symbols::assignment_text_macro},
        {31, &t_param_symbols::learning_mode},
        {32, &t_param_symbols::fileref_path},
        {33, &t_param_symbols::fileref_displaypath},
        {34, &t_param_symbols::fileref_displayname},
        {35, &t_param_symbols::devicestatechanged},
        {36, &t_param_symbols::defer},
        {37, &t_param_symbols::mapping_index},
        {38, &t_param_symbols::noblobcache},
        {39, &t_param_symbols::range},
    };
    parameter_symtab_entry(-1, gensym(""));
    for (const auto& r : rows) parameter_symtab_entry(r.code, p.*(r.sym));
    return 0;
}

KEL_API t_symbol* object_parameter_type2symbol(long code) {
    std::lock_guard<std::mutex> g(s_tab_lock);
    if (!s_parameter_type2sym) return gensym("");
    auto it = s_parameter_type2sym->find((int32_t)code);
    return it == s_parameter_type2sym->end() ? gensym("") : it->second;
}

KEL_API long object_parameter_symbol2type(t_symbol* s) {
    std::lock_guard<std::mutex> g(s_tab_lock);
    if (!s_parameter_sym2type || !s) return -1;
    auto it = s_parameter_sym2type->find(s);
    return it == s_parameter_sym2type->end() ? -1 : it->second;
}
