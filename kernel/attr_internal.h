// Inside the engine only: what the attribute layer knows of one object.
#pragma once
#include <cstddef>
#include "kernel/kel_types.h"

// How many attributes the object holds of its own (instance attributes and its own
// copies of class attributes, such as frozen ones); 0 when all are its class's.
size_t kel_attr_owncount(const void* x);

// The object's "sticky_method" settings, given to a method record made for one of its
// instance methods; whether it has any.
void kel_attr_apply_sticky_methods(void* x, t_object* record);
long kel_attr_has_sticky_methods(void* x);

// A method was added to the class: its "sticky_method" settings go to the method's record,
// at once when it has one, else when it is made (kel_attr_class_method_record_new).
void kel_attr_class_method_added(t_class* c, t_symbol* selector);
void kel_attr_class_method_record_new(t_class* c, t_symbol* selector, t_object* record);
// Whether a record of the class's method is made (method_object.cpp).
bool kel_class_method_record_made(t_class* c, t_symbol* selector);

// to holds the same attribute-attributes as from, without copies: each shared one is
// copied for its holder before it changes, and is never freed. For the many classes that
// carry one common set of attributes.
struct _attr;
void kel_attr_share_attrattrs(struct _attr* to, struct _attr* from);

// Gives c its own copy of each of from's attributes, in from's order, each sharing its
// attribute-attributes as above: what making them one by one would give, in one pass.
struct _class;
void kel_class_addattrs_like(struct _class* c, struct _class* from);
// The same but for the attribute named leave, each one a copy of c's own.
void kel_class_addattrs_like_but(struct _class* c, struct _class* from, t_symbol* leave);

// Marks c, once its attributes are all made, as a template no one changes: classes made
// like it then hold its very records, and copy one only when asked for it by class_attr_get
// (or for an instance), so a change still stays with the class it was made through.
void kel_class_attrs_template(struct _class* c);

// Whether any of the class's attributes has an attribute-attribute of that name: one pass,
// for the hooks that ask it of every class as it is registered.
long kel_class_attr_attr_any(struct _class* c, t_symbol* attrattrname);
// Whether the class's attribute has an attribute-attribute of that name, asked without
// making those recorded at set-up and not made yet: for set-up code that adds one or not.
long kel_class_attr_attr_has(struct _class* c, t_symbol* attrname, t_symbol* attrattrname);
