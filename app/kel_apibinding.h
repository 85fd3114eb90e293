// The table of Kel's functions handed to the outside API library at start-up, and the
// binding that hands them over. The library is Kel's own "libkelapi.so": for each
// table entry it may have a setter "fset_" + the function's name, which the binding
// calls with the function's address.
#ifndef KEL_APIBINDING_H
#define KEL_APIBINDING_H

#ifdef __cplusplus
extern "C" {
#endif

enum { KEL_APIENTRY_EXPORTED = 0, KEL_APIENTRY_HIDDEN = 1, KEL_APIENTRY_AGAIN = 2 };
typedef struct _kel_apientry {
    void* address;   // null while Kel has no function of that name
    unsigned int name;   // where the name starts in the table's names (kel_apientry_name)
    short group;
    char kind;
} t_kel_apientry;

// Every entry in binding order; answers the count.
__attribute__((visibility("default"))) long kel_apibinding_table(const t_kel_apientry** entries);
// The function's name of an entry of that table.
__attribute__((visibility("default"))) const char* kel_apientry_name(const t_kel_apientry* entry);
// The group routines' work: binds the entries of one group, in order.
void kel_apibinding_bindgroup(short group);

// Finds the library: "<application folder>/../lib/kel/NAME", else the system folder
// when it and the file belong to root and only root may change them.
__attribute__((visibility("default"))) void* machoglue_get(const char* name);
__attribute__((visibility("default"))) void machoglue_init(void);
__attribute__((visibility("default"))) void machoglue_close(void);
// The two folders searched (null: the usual place), for tests.
__attribute__((visibility("default"))) void machoglue_setfolders(const char* privatedir, const char* systemdir);

#ifdef __cplusplus
}
#endif

#endif
