// The vaultry's XML reader: expat's element handlers fill the slots of the client tree.
// Kept apart from the files so that a fuzz target can drive it over any text.
#include <expat.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "externals/vaultry/vaultry.h"

namespace {

constexpr unsigned char kUsed = 1;
// Limit on open elements. Element 513 stops the parse, so depth never passes 512 and the kStack +
// 1 stack entries cover each index used.
constexpr int kStack = 512;

t_pattritem* top_node(t_vaultry* x) {
    if (!x->d->items || x->d->items->empty() || !x->d->items->front()->children) return nullptr;
    return x->d->items->front();
}

struct XmlRead {
    t_vaultry* x;
    XML_Parser parser;
    std::vector<t_pattritem*> stack;
    // Counts open elements of known names only, so an unknown wrapper is transparent: in patcher >
    // foo > pattr, the pattr sits at depth 1 and finds the patcher at stack[0].
    int depth = 0;
    int raw = 0;   // every element, counted against the stack's size
    // Stays -1 outside a slot element or when its number was refused; values met then are parsed
    // but not stored.
    t_atom_long slot = -1;
    long lock = 0;
    t_symbol* slotname = nullptr;
    bool activereset = false;
};

const char* attr_of(const XML_Char** atts, const char* key) {
    for (int i = 0; atts[i]; i += 2)
        if (!std::strcmp(atts[i], key)) return atts[i + 1];
    return nullptr;
}

// Names compare by pointer because gensym interns them. Direct children win; with containers set,
// the search goes one level further, through container children only.
t_pattritem* child_of(t_pattritem* parent, t_symbol* name, bool containers) {
    if (!parent || !parent->children) return nullptr;
    for (t_pattritem* c : *parent->children)
        if (c->name == name) return c;
    if (containers)
        for (t_pattritem* c : *parent->children)
            if (c->container && c->children)
                for (t_pattritem* g : *c->children)
                    if (g->name == name) return g;
    return nullptr;
}

void xml_start(void* ud, const XML_Char* el, const XML_Char** atts) {
    auto* r = (XmlRead*)ud;
    t_vaultry* x = r->x;
    // Checked before the stack is touched, since the branches below index it by depth without a
    // bounds test.
    if (++r->raw > kStack) {
        XML_StopParser(r->parser, XML_FALSE);
        return;
    }
    bool counts = true;
    // Null when the enclosing element did not resolve, which makes child_of fail too, so named
    // lookups below an unknown patcher find nothing.
    auto parent = [r]() { return r->depth > 0 ? r->stack[size_t(r->depth - 1)] : nullptr; };
    if (!std::strcmp(el, "slot")) {
        r->stack[size_t(r->depth)] = nullptr;
        // Attributes act in document order: a name placed before number is dropped because slot is
        // still -1, while lock works in either position.
        for (int i = 0; atts[i]; i += 2) {
            if (!std::strcmp(atts[i], "number")) {
                long n = std::strtol(atts[i + 1], nullptr, 10);
                if (n < 1) {
                    object_error(&x->ob, "bad preset slot number");
                } else if (t_pattritem* top = top_node(x)) {
                    r->slot = n;
                    r->stack[size_t(r->depth)] = top;
                }
            } else if (!std::strcmp(atts[i], "name")) {
                if (r->slot > 0) r->slotname = gensym(atts[i + 1]);
            } else if (!std::strcmp(atts[i], "lock")) {
                if (std::strtol(atts[i + 1], nullptr, 10)) r->lock = 1;
            }
        }
    } else if (!std::strcmp(el, "patcher")) {
        r->stack[size_t(r->depth)] = nullptr;
        const char* name = attr_of(atts, "name");
        if (name && r->depth > 0) r->stack[size_t(r->depth)] = child_of(parent(), gensym(name), false);
    } else if (!std::strcmp(el, "pattr")) {
        r->stack[size_t(r->depth)] = nullptr;
        t_pattritem* node = nullptr;
        for (int i = 0; atts[i]; i += 2) {
            // The name must precede value, since value is ignored until node is found. A pattr
            // without a value never enters the stack, so its children find no parent.
            if (!std::strcmp(atts[i], "name")) {
                if (r->depth > 0) node = child_of(parent(), gensym(atts[i + 1]), true);
            } else if (!std::strcmp(atts[i], "value") && node) {
                long ac = 0;
                t_atom* av = nullptr;
                atom_setparse(&ac, &av, atts[i + 1]);
                if (r->slot >= 0) {
                    // A reference into the node's slots, so a newly made record lands in the tree
                    // and a repeated value reuses it.
                    t_pattrslot*& rec = (*node->slots)[r->slot];
                    if (!rec) rec = pattrslot_new(r->slot);
                    if (rec) pattrslot_set(rec, ac, av);
                    x->d->used[r->slot] |= kUsed;
                }
                // atom_setparse allocated this array because av went in null.
                if (av) sysmem_freeptr(av);
                r->stack[size_t(r->depth)] = node;
            }
        }
    } else if (!std::strcmp(el, "clientstate")) {
    } else if (!std::strcmp(el, "path")) {
        r->stack[size_t(r->depth)] = nullptr;
        t_pattritem* node = nullptr;
        for (int i = 0; atts[i]; i += 2) {
            if (!std::strcmp(atts[i], "name")) {
                node = vaultry_resolve_path_impl(x, gensym(atts[i + 1]), 0);
            } else if (!std::strcmp(atts[i], "active") && (x->activewritemode == 1 || x->activewritemode == 2)) {
                // The first active attribute in a clientstate switches all trees on, so paths the
                // text leaves out end up active.
                if (!r->activereset) {
                    if (x->d->items)
                        for (t_pattritem* c : *x->d->items) vaultry_set_active_tree(c, 1);
                    r->activereset = true;
                }
                if (node) {
                    // Covers the whole subtree, so order matters: a parent set to 0 and then its
                    // child set to 1 leaves the child active.
                    vaultry_set_active_tree(node, std::strtol(atts[i + 1], nullptr, 10) ? 1 : 0);
                    vaultry_markchanged(x);
                    vaultry_windows_update(x, node);
                }
            }
        }
    } else {
        counts = false;
    }
    if (counts) ++r->depth;
}

void xml_end(void* ud, const XML_Char* el) {
    auto* r = (XmlRead*)ud;
    --r->raw;
    t_vaultry* x = r->x;
    bool slot = !std::strcmp(el, "slot"), cs = !std::strcmp(el, "clientstate");
    // Must name the same elements xml_start counts, or depth drifts. Unknown ones have already
    // been taken off raw.
    if (!slot && !cs && std::strcmp(el, "patcher") && std::strcmp(el, "pattr") && std::strcmp(el, "path")) return;
    if (r->depth > 0) --r->depth;
    if (slot && r->slot >= 0) {
        // Marks the slot used even if no value was stored in it.
        x->d->used[r->slot] |= kUsed;
        vaultry_slotname_set(x, r->slot, r->slotname ? r->slotname : ps_empty);
        if (r->lock) vaultry_lock_slot(x, r->slot);
    }
    if (slot) {
        r->slot = -1;
        r->lock = 0;
        r->slotname = nullptr;
    }
    if (cs) r->activereset = false;
    r->stack[size_t(r->depth)] = nullptr;
}

} // namespace

void vaultry_set_active_tree(t_pattritem* n, char on) {
    n->active = on;
    if (n->children)
        for (t_pattritem* c : *n->children) vaultry_set_active_tree(c, on);
}

// A separate bit from kUsed, OR-ed in so both can be set.
void vaultry_lock_slot(t_vaultry* x, t_atom_long n) { x->d->used[n] |= 0x10; }

// Returns 1 on success and 0 on failure. The handlers write straight into the tree, so elements
// read before an error stay applied.
long vaultry_xml_parse(t_vaultry* x, const char* text, size_t len) {
    XML_Parser p = XML_ParserCreate(nullptr);
    if (!p) {
        object_error(&x->ob, "could not allocate memory for parser");
        return 0;
    }
    XmlRead r{x, p, std::vector<t_pattritem*>(kStack + 1, nullptr)};
    XML_SetUserData(p, &r);
    XML_SetElementHandler(p, xml_start, xml_end);
    long ok = 1;
    // The final 1 declares the text complete, so empty or truncated input is an error, as is a
    // stop for excess nesting.
    if (XML_Parse(p, text, int(len), 1) == XML_STATUS_ERROR) {
        object_error(&x->ob, "error reading file at byte offset %d / %s", (int)XML_GetCurrentByteIndex(p),
                     XML_ErrorString(XML_GetErrorCode(p)));
        ok = 0;
    }
    XML_ParserFree(p);
    return ok;
}
