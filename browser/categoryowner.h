// What every category owner class shares: the attribute block the browser view reads,
// the class set-up of those attributes, and small helpers for tabs and names.
#ifndef KEL_BROWSER_CATEGORYOWNER_H
#define KEL_BROWSER_CATEGORYOWNER_H

#include <string>
#include <vector>

#include "browser/kel_categories.h"

namespace kel::browser {

struct OwnerBase {
    t_object ob;
    t_atom_long rowheight;
    t_atom_long detailsheight;
    t_symbol* label;
    t_symbol* description;
    t_symbol* omnistring;
    t_symbol* prefix;
    t_symbol* results_classname;
    t_symbol* kind;
    char multiselect;
};

enum OwnerAttrs { OWNER_DETAILS = 1, OWNER_RESULTSCLASS = 2 };

// A "nobox" owner class with the common attributes (details height and results class
// only when asked); the caller adds methods and registers it.
t_class* owner_class_new(const char* name, long size, method freefn, long attrs);
void owner_addmethod(t_class* c, const char* selector, void* fn);
// Defaults of the common attributes; label and description are translated here.
void owner_setup(OwnerBase* x, long rowheight, long detailsheight, const char* label, const char* description,
                 const char* omnistring, const char* kind);
void owner_register(t_class* c, const char* category, t_categoryowner_creator creator);

// The name cut before its last full stop (whole when there is none).
std::string cut_lastdot(const char* name);
// A filter-tab dictionary: "tabs" of dictionaries made from "@label %s" with each label
// (quoted where needed), "defaultvalue" 0.
t_dictionary* tabs_from_labels(const std::vector<std::string>& labels);
// "@category %s" with the name quoted where needed.
t_dictionary* category_dictionary(const char* name);
// The extra's "category" as text: a symbol or a string; empty when missing.
std::string extra_category(t_dictionary* extra);
// The result entry's symbol or string value, empty when missing.
std::string entry_text(t_dictionary* entry, const char* key);
// The sorted copy of the symbols, by byte order of their text.
void sort_symbols(std::vector<t_symbol*>& v);
// Text with "&", "<" and ">" written for the details markup.
std::string markup_escape(const char* text);
// The result entry's "metadata" dictionary, or null.
t_dictionary* entry_metadata(t_dictionary* entry);
// Methods every owner without base passes or preview shares.
void* owner_nobase(t_object* x, intptr_t pass, char** sql);
void* owner_nothing(t_object* x);
void* owner_nopreview(t_object* x, t_object* browser, t_object** component);
// The option radio button with its label, placed in the browser patcher at the rect's
// origin plus the offsets (the label "labeldx" to the right), made once and attached to.
struct OptionPlace {
    double dx, dy, w, h, labeldx;
};
void option_radio(t_object* owner, t_object* patcher, const double* rect, const OptionPlace& at, const char* text,
                  t_object** radio, t_object** label);
// "set" with the value to the radio button.
void option_radio_set(t_object* radio, long value);
// Detaches from a box and frees it.
void free_attached(t_object* owner, t_object*& box);
// The details text an owner hands back without asking the caller to free it.
const char* keep_details(std::string& store, std::string text);

} // namespace kel::browser

#endif
