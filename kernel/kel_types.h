// The records the application and every plug-in bundle share. Their layout is
// ABI: change nothing here without bumping KEL_ABI_VERSION.
#ifndef KEL_TYPES_H
#define KEL_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KEL_EXTERN_C extern "C"
#define KEL_BEGIN_C extern "C" {
#define KEL_END_C }
#else
#define KEL_EXTERN_C
#define KEL_BEGIN_C
#define KEL_END_C
#endif

// Every function a bundle may call is marked KEL_API: C linkage, default visibility.
#define KEL_API KEL_EXTERN_C __attribute__((visibility("default")))
// Functions handed to the outside API library's table at start-up that bundles do not
// call by name: C linkage, not exported.
#define KEL_UNEXPORTED KEL_EXTERN_C __attribute__((visibility("hidden")))

// Bumped whenever a shared record or a common-symbol slot changes meaning.
#define KEL_ABI_VERSION 1

KEL_BEGIN_C

typedef long long t_atom_long;
typedef double t_atom_float;
typedef long t_kel_err;      // 0 success, negative failure
typedef void* t_ptr;

enum {
    KEL_ERR_NONE = 0,
    KEL_ERR_GENERIC = -1,
    KEL_ERR_NULLPTR = -2,
    KEL_ERR_OUTOFMEM = -4,
};

// Atom tags and method argument kinds share one numbering.
enum e_atomtype {
    A_NOTHING = 0,
    A_LONG = 1,
    A_FLOAT = 2,
    A_SYM = 3,
    A_OBJ = 4,
    A_DEFLONG = 5,
    A_DEFFLOAT = 6,
    A_DEFSYM = 7,
    A_GIMME = 8,
    A_CANT = 9,
    A_SEMI = 10,
    A_COMMA = 11,
    A_DOLLAR = 12,     // "$n": a numbered argument
    A_DOLLSYM = 13,    // "$name" or "$n..." inside a symbol
    A_GIMMEBACK = 14,
};

typedef struct symbol {
    const char* s_name;
    void* s_thing;     // the value bound to the name (receivers, global objects)
} t_symbol;

struct object;

typedef union word {
    t_atom_long w_long;
    t_atom_float w_float;
    t_symbol* w_sym;
    struct object* w_obj;
} t_word;

typedef struct atom {
    short a_type;
    t_word a_w;
} t_atom;

struct messlist;
struct inlet;
struct outlet;

// The header that begins every object.
typedef struct object {
    struct messlist* o_messlist;   // the class's method table
    uint64_t o_magic;              // KEL_MAGIC while the object lives
    struct inlet* o_inlet;         // extra inlets (after the first)
    struct outlet* o_outlet;       // outlets, leftmost first
} t_object;

#define KEL_MAGIC 0x68cebd9bULL

typedef struct _class t_class;
typedef struct inlet t_inlet;
typedef struct outlet t_outlet;

typedef void* (*method)(void*, ...);
typedef void* (*t_method)(void*, ...);

// Methods of every signature are stored as `method` and cast back to their own
// type when called: that is the class interface, so the compiler's warning on
// casts between function types is off for everything that includes this header.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wcast-function-type"
#elif defined(__clang__)
#pragma clang diagnostic ignored "-Wcast-function-type"
#endif

typedef struct _rect { double x, y, width, height; } t_rect;
typedef struct _pt { double x, y; } t_pt;
typedef struct _jrgba { double red, green, blue, alpha; } t_jrgba;

// Class flags.
enum {
    CLASS_FLAG_BOX = 0x1,
    CLASS_FLAG_NEWDICTIONARY = 0x4,   // constructor takes the box dictionary
    CLASS_FLAG_UIOBJECT = 0x10,
    CLASS_FLAG_MULTITOUCH = 0x40,
    CLASS_FLAG_RETYPEABLE = 0x80000,  // kept when the box is retyped with its own name
};

// Attribute flags.
enum {
    ATTR_GET_OPAQUE = 0x1,
    ATTR_SET_OPAQUE = 0x2,
    ATTR_GET_OPAQUE_USER = 0x100,
    ATTR_SET_OPAQUE_USER = 0x200,
    ATTR_FLAG_READONLY = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
    ATTR_FLAGS_BOX = 0x10000000,
};

// Ownership flags shared by hash tables, lists, dictionary entries and obex entries.
enum {
    OBJ_FLAG_OBJ = 0x0,     // a kernel object, freed with object_free
    OBJ_FLAG_REF = 0x1,     // not owned
    OBJ_FLAG_DATA = 0x2,    // plain data, not owned
    OBJ_FLAG_MEMORY = 0x4,  // a block freed with sysmem_freeptr
    OBJ_FLAG_SILENT = 0x100,
    OBJ_FLAG_INHERITABLE = 0x200,
    OBJ_FLAG_ITERATING = 0x1000,
    OBJ_FLAG_CLONE = 0x2000,
};

KEL_END_C

#ifdef __cplusplus
static_assert(sizeof(t_atom) == 16, "atom is 16 bytes");
static_assert(offsetof(t_atom, a_w) == 8, "atom word at offset 8");
static_assert(sizeof(t_object) == 32, "object header is 32 bytes");
static_assert(offsetof(t_object, o_magic) == 8, "live mark is the second word");
#endif

#endif
