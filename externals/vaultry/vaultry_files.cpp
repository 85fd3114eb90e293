// The vaultry's data files: its own XML layout (read with expat) and the JSON storage
// dictionary, the read and write messages with their dialogs, numbered backups, the file
// watcher and the report of the file as a dependency.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "data/atomarray.h"
#include "data/dictionary.h"
#include "externals/vaultry/vaultry.h"
#include "files/kel_fileformat.h"
#include "files/kel_filewatcher.h"
#include "files/kel_path.h"
#include "files/kel_toolfile.h"
#include "kernel/kel_binbuf.h"
#include "sched/kel_qelem.h"
#include "kernel/kel_filewrite.h"

namespace {

// Four-character file types: two for this object's own layouts, then the general JSON and text
// types. The order in kTypes matters, because the open dialog passes only its first two entries
// while locate and the write lookup pass all four.
constexpr t_fourcc kJSON = KEL_FOURCC('v', 'L', 't', 'j');
constexpr t_fourcc kXML = KEL_FOURCC('v', 'L', 't', 'x');
constexpr t_fourcc kText = KEL_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc kPlainJSON = KEL_FOURCC('J', 'S', 'O', 'N');
constexpr t_fourcc kTypes[4] = {kJSON, kXML, kPlainJSON, kText};
// Bit flags combined in the value that d->used keeps per slot number, so a used and locked slot
// holds 0x11. Test them with & and set them with |= so that one flag doesn't wipe the other.
constexpr unsigned char kUsed = 1, kLocked = 0x10;

// Symbols are compared by pointer throughout these functions, so they must be filled by
// vaultry_files_methods before any message arrives. Until then they are all null.
t_symbol *ps_read, *ps_write, *ps_none, *ps_vaultry_k, *ps_name_k, *ps_slots, *ps_id, *ps_lock, *ps_data,
    *ps_clientstate, *ps_active, *ps_readagain, *ps_writeagain, *ps_writexml, *ps_writejson;

// Works in one pass over the source, so the & of an entity it has just added isn't escaped again:
// a<b&c becomes a&lt;b&amp;c. Apostrophes pass unchanged, which is fine because the attributes
// written here are in double quotes. The pointer must not be null.
std::string escaped(const char* s) {
    std::string r;
    for (; *s; ++s) switch (*s) {
        case '"': r += "&quot;"; break;
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        default: r += *s;
        }
    return r;
}

// The name with the suffix of the current format: cut at ".xml", then ".json".
std::string suffixed(t_vaultry* x, const std::string& name) {
    // Everything from the first match onward goes, not just a trailing suffix. With xmlmode set,
    // "take.json" gives "take.xml"; with it clear, "take" gives "take.json". Set xmlmode before
    // calling, since it alone decides the result.
    std::string t = name;
    size_t at = t.find(".xml");
    if (at != std::string::npos) t.erase(at);
    at = t.find(".json");
    if (at != std::string::npos) t.erase(at);
    return t + (x->xmlmode ? ".xml" : ".json");
}

// Returns null for a slot without a name, which both writers use to leave the name out.
t_symbol* slotname_of(t_vaultry* x, t_atom_long n) {
    for (auto& sn : x->d->slotnames)
        if (sn.first == n) return sn.second;
    return nullptr;
}

// The root is the first entry of the item list and counts only if it has a child list. A null
// result makes the write message refuse and leaves the slots out of the XML text.
t_pattritem* top_node(t_vaultry* x) {
    if (!x->d->items || x->d->items->empty() || !x->d->items->front()->children) return nullptr;
    return x->d->items->front();
}

// Values become text from a copy: the stored atoms are never rewritten by the conversion.
std::string value_text(t_vaultry* x, const t_pattrslot* r) {
    // A missing or empty record becomes an empty string, so a client without a value in this slot
    // is still written with value = "".
    if (!r || r->count < 1) return "";
    std::vector<t_atom> copy(r->atoms, r->atoms + r->count);
    t_binbuf* b = binbuf_new();
    t_handle h = sysmem_newhandle(0);
    long size = 0;
    // binbuf_insq takes its count as a short, so 40000 atoms go in as one piece of 32767 and one
    // of 7233. A failed conversion is reported but still runs on to the frees below.
    std::string out;
    // Taken as they are (no "$" or separator processing), in pieces a message can hold.
    for (size_t at = 0; at < copy.size(); at += 32767)
        binbuf_insq(b, nullptr, short(std::min<size_t>(copy.size() - at, 32767)), copy.data() + at);
    if (!h || binbuf_totext(b, h, &size) != 0) object_error(&x->ob, "error resolving binbuf to text");
    if (h && *h) out.assign(*h, size_t(size > 0 ? size : 0));
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    if (h) sysmem_freehandle(h);
    object_free(b);
    return out;
}

// Writes one slot's values as nested elements. A container adds no element of its own: its
// children appear at the same indent. A node with children becomes a patcher element and a leaf
// becomes a pattr element. An entry without a box is skipped together with its whole subtree.
void xml_clients(t_vaultry* x, ItemList* list, t_atom_long n, const std::string& indent, std::string& out) {
    if (!list) return;
    vaultry_sort(list);
    for (t_pattritem* c : *list) {
        if (!c->box) continue;
        if (c->container) {
            xml_clients(x, c->children, n, indent, out);
        } else if (c->children) {
            out += indent + "<patcher name = \"" + escaped(c->name->s_name) + "\">\n";
            xml_clients(x, c->children, n, indent + "\t", out);
            out += indent + "</patcher>\n";
        } else {
            out += indent + "<pattr name = \"" + escaped(c->name->s_name) + "\" value = \"" +
                   escaped(value_text(x, vaultry_record(c, n)).c_str()) + "\" />\n";
        }
    }
}

// Lists clients that are switched off, by full path rather than by nested elements. The descent
// goes on below active, inactive and boxless nodes alike, so a child's state is recorded whatever
// its parent's is.
void xml_inactive(ItemList* list, std::string& out) {
    if (!list) return;
    vaultry_sort(list);
    for (t_pattritem* c : *list) {
        if (c->box && !c->active) out += "\t\t<path name = \"" + escaped(c->path->s_name) + "\" active = \"0\" />\n";
        xml_inactive(c->children, out);
    }
}

bool any_inactive(ItemList* list) {
    if (!list) return false;
    for (t_pattritem* c : *list)
        if ((c->box && !c->active) || any_inactive(c->children)) return true;
    return false;
}

// Gathers the nodes that can hold a value in the JSON layout. The child list is tested first, so a
// node that has one counts as a branch even when it is empty, and a branch without a box is still
// descended. Leaves without a box are left out.
void each_leaf(ItemList* list, std::vector<t_pattritem*>& out) {
    if (!list) return;
    vaultry_sort(list);
    for (t_pattritem* c : *list) {
        if (c->children) each_leaf(c->children, out);
        else if (c->box) out.push_back(c);
    }
}

// The JSON counterpart of xml_inactive: it collects the nodes and leaves the writing to
// vaultry_json_get.
void each_inactive(ItemList* list, std::vector<t_pattritem*>& out) {
    if (!list) return;
    vaultry_sort(list);
    for (t_pattritem* c : *list) {
        if (c->box && !c->active) out.push_back(c);
        each_inactive(c->children, out);
    }
}


// Frees the records of the whole tree but keeps the nodes. Each map is cleared right after its
// objects are freed, so no dangling pointer stays behind. Locked slots go as well, since no flags
// are looked at.
void free_records(ItemList* list) {
    if (!list) return;
    for (t_pattritem* c : *list) {
        for (auto& kv : *c->slots) object_free(kv.second);
        c->slots->clear();
        free_records(c->children);
    }
}


// ---------------------------------------------------------------- files

std::string full_path(short path, const char* name) {
    // An empty result means the path could not be built. exists answers false for it, and the
    // write turns it into ENOENT.
    char buf[MAX_PATH_CHARS] = "";
    if (path_toabsolutesystempath(path, name, buf) != 0) return "";
    return buf;
}

// Only regular files count; a folder of the same name gives false.
bool exists(const std::string& f) {
    struct stat st;
    return !f.empty() && ::stat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The backup is written whole or not at all: a full disk keeps the older backup.
bool copy_file(const std::string& from, const std::string& to) {
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) data.append(buf, n);
    // fread returns 0 both at the end and on an error, so only ferror tells a complete copy from a
    // cut one. It must be asked before fclose.
    bool ok = !std::ferror(in);
    std::fclose(in);
    if (!ok) return false;
    if (long e = kel_writefile(to.c_str(), data.data(), data.size())) {
        error("vaultry: can't write %s: %s", to.c_str(), kel_errorwords(e));
        return false;
    }
    return true;
}

// name.bak.ext is the newest backup; name_1.bak.ext up to name_(mode-1).bak.ext the older ones.
void vaultry_file_writebackup(t_vaultry* x, const std::string& file) {
    std::string folder, name = file;
    size_t slash = file.rfind('/');
    if (slash != std::string::npos) {
        folder = file.substr(0, slash + 1);
        name = file.substr(slash + 1);
    }
    // A leading dot is part of the name, not the start of a suffix: ".set" stays whole, while
    // "set.json" gives "set".
    size_t dot = name.rfind('.');
    std::string base = folder + (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
    std::string ext = x->xmlmode ? ".bak.xml" : ".bak.json";
    auto numbered = [&](long k) { return k == 0 ? base + ext : base + "_" + std::to_string(k) + ext; };
    // Goes from the oldest down, so a backup is passed on before it is overwritten. With
    // backupmode 3 and set.json, set_1.bak.json is copied to set_2.bak.json, then set.bak.json to
    // set_1.bak.json, and last the file itself to set.bak.json. Counting upward would spread one
    // copy over all the numbers. Gaps in the row are skipped.
    for (long k = x->backupmode - 1; k >= 1; --k)
        if (exists(numbered(k - 1))) copy_file(numbered(k - 1), numbered(k));
    copy_file(file, numbered(0));
}

// Writes the text beside the file and renames it over the old one: a failed write keeps it whole.
int write_replacing(const std::string& file, const std::string& text) {
    // The temporary file lies in the same folder because rename replaces a file in one step only
    // within one file system. mkstemp writes the final name into its argument, hence the writable,
    // null-terminated buffer.
    std::string tmp = file + ".kel-XXXXXX";
    std::vector<char> templ(tmp.begin(), tmp.end());
    templ.push_back(0);
    int fd = ::mkstemp(templ.data());
    if (fd < 0) return errno ? errno : EIO;
    size_t done = 0;
    // write may take fewer bytes than it is offered, so the loop goes on from the count already
    // done. Empty text skips the loop and still produces an empty file.
    while (done < text.size()) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w <= 0) {
            int e = errno ? errno : EIO;
            ::close(fd);
            ::unlink(templ.data());
            return e;
        }
        done += size_t(w);
    }
    // mkstemp creates the file readable by its owner only. The permissions of the file being
    // replaced are carried over, or 0644 is used when there is none, so saving doesn't change who
    // can open it.
    struct stat st;
    ::fchmod(fd, ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    // The order matters: the data is forced to disk and the file closed before the rename makes it
    // visible under the real name. Any failure along the chain stops before the old file is
    // touched.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(templ.data(), file.c_str()) != 0) {
        int e = errno ? errno : EIO;
        ::unlink(templ.data());
        return e;
    }
    return 0;
}

// Reports the result as the message's selector with two atoms, the file name and 1 or 0.
void output(t_vaultry* x, t_symbol* sel, t_symbol* name, long ok) {
    t_atom a[2];
    atom_setsym(a, name);
    atom_setlong(a + 1, ok);
    vaultry_out(x, sel, 2, a);
}

void set_file(t_vaultry* x, const char* name, short path) {
    vaultry_autowatch_update(x, gensym(name), path);
}

// Empties the storage just before a file is parsed. Call it only once the file is known to be of
// the right kind, because the old names, records and flags, locked slots included, are gone
// afterwards. The file name is taken over here too, so that a later readagain or writeagain finds
// it.
void prepare(t_vaultry* x, const char* name, short path) {
    x->deffile = gensym(name);
    set_file(x, name, path);
    x->d->slotnames.clear();
    free_records(x->d->items);
    x->d->used.clear();
}

// Runs after the parser, so that no slot is current and changes marked while loading don't leave
// the storage looking unsaved. The storage window and the listeners are told last, when the new
// state is complete.
void finish(t_vaultry* x) {
    x->current = x->current2 = -1;
    x->datamodified = 0;
    pattrwin_swin_rebuildslots(x);
    pattrwin_swin_setslot(x, -1, -1, 0);
    object_notify(x, ps_slot_modified, nullptr);
}

// Finds NAME: a full path by its folder, any other by the search path.
bool locate(const char* name, char* out, short* path, t_fourcc* type) {
    std::snprintf(out, MAX_PATH_CHARS, "%s", name);
    // A name that carries a folder is split into folder and file name and must exist right there;
    // the search path isn't tried as a fallback. The type is 0 if the file information can't be
    // read, which later leads to a try as JSON.
    if (path_getstyle(name) > 0) {
        char file[MAX_PATH_CHARS] = "";
        if (path_frompotentialpathname(name, path, file) != 0) return false;
        std::snprintf(out, MAX_PATH_CHARS, "%s", file);
        if (!exists(full_path(*path, file))) return false;
        t_fileinfo info{};
        *type = path_fileinfo(file, *path, &info) == 0 ? info.type : 0;
        return true;
    }
    return locatefile_extended(out, path, type, kTypes, 4) == 0;
}

bool is_xml_name(const char* name) {
    char suffix[MAX_PATH_CHARS] = "";
    fileformat_suffix(name, suffix);
    return !std::strcmp(suffix, ".xml");
}

long read_xml(t_vaultry* x, const char* name, short path) {
    std::string file = full_path(path, name);
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) {
        object_error(&x->ob, "incompatible file type");
        return 0;
    }
    // Both the XML declaration and the opening vaultry tag must lie within the first 127 bytes;
    // the last byte of the buffer is for the terminator. The test comes before prepare, so a file
    // of another kind leaves the present slots alone.
    char head[128] = "";
    size_t got = std::fread(head, 1, 127, f);
    head[got] = 0;
    if (!std::strstr(head, "<?xml") || !std::strstr(head, "<vaultry")) {
        std::fclose(f);
        object_error(&x->ob, "incompatible file type");
        return 0;
    }
    std::fseek(f, 0, SEEK_END);
    long length = std::ftell(f);
    std::rewind(f);
    x->xmlmode = 1;
    prepare(x, name, path);
    std::string text(size_t(length > 0 ? length : 0) + 1, '\0');
    // The parser gets the number of bytes actually read, not the length measured before. The
    // buffer is one byte longer than the file, so the text is also null-terminated.
    size_t len = std::fread(text.data(), 1, size_t(length > 0 ? length : 0), f);
    std::fclose(f);
    long ok = vaultry_xml_parse(x, text.data(), len);
    if (ok) finish(x);
    return ok;
}

void vaultry_do_file_read(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    bool found = false;
    t_symbol* arg = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : nullptr;
    // readagain goes straight to the stored name and folder without searching. With no file known
    // yet, it falls through to the argument, and without one to the dialog.
    if (s == ps_readagain && x->filename && x->filename != ps_empty) {
        std::snprintf(name, sizeof name, "%s", x->filename->s_name);
        path = x->filepath;
        t_fileinfo info{};
        type = path_fileinfo(name, path, &info) == 0 ? info.type : 0;
        found = exists(full_path(path, name));
    } else if (arg && arg != ps_empty) {
        found = locate(arg->s_name, name, &path, &type);
        // Loading with the patcher tries the default name as it stands first, then once more with
        // the .xml suffix. suffixed follows xmlmode, so the mode is switched before the second try
        // and put back if that fails too.
        if (!found && x->autoreading && !x->xmlmode) {
            x->xmlmode = 1;
            found = locate(suffixed(x, arg->s_name).c_str(), name, &path, &type);
            if (!found) {
                std::snprintf(name, sizeof name, "%s", arg->s_name);
                x->xmlmode = 0;
            }
        }
        if (!found && !x->autoreading) object_error(&x->ob, "%s: can't find file", arg->s_name);
    } else {
        found = open_dialog(name, &path, &type, kTypes, 2) == 0;
        if (!found) std::snprintf(name, sizeof name, "%s", ps_none->s_name);
    }
    // A patcher whose vaultry has no data file yet loads without a word.
    if (!found && x->autoreading) {
        x->autoreading = 0;
        return;
    }
    long ok = 0;
    if (found) {
        // A plain text type says nothing about the layout, so the .xml suffix decides. Other text
        // files are tried as JSON first.
        if (type == kText && is_xml_name(name)) type = kXML;
        t_dictionary* d = nullptr;
        // The file must parse and hold a dictionary under "vaultry" before prepare clears
        // anything. If either fails, or the type is XML, read_xml gets its turn and makes its own
        // check of the first bytes.
        if (type != kXML && dictionary_read(name, path, &d) == 0 && d && dictionary_entryisdictionary(d, ps_vaultry_k)) {
            prepare(x, name, path);
            vaultry_json_parse(x, d);
            finish(x);
            x->xmlmode = 0;
            ok = 1;
        } else {
            ok = read_xml(x, name, path);
        }
        if (d) object_free(d);
    }
    output(x, ps_read, gensym(name), ok);
    // Cleared only at the end, because vaultry_autowatch_update looks at it during the read:
    // taking over a file name while autoreading must not mark the vaultry as changed.
    x->autoreading = 0;
}

std::string xml_text(t_vaultry* x) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n\n<vaultry name = \"" +
                      escaped(x->name->s_name) + "\">\n";
    t_pattritem* top = top_node(x);
    if (top) {
        t_atom_long end = x->d->used.empty() ? 1 : x->d->used.rbegin()->first + 1;
        // Slots come out in ascending number, and numbers below 1 are left out. A locked slot 3
        // named "soft" opens as <slot number = "3" lock = "1" name = "soft">.
        for (auto& kv : x->d->used) {
            if (kv.first < 1 || kv.first >= end) continue;
            out += "\t<slot number = \"" + std::to_string(kv.first) + "\"";
            if (kv.second & kLocked) out += " lock = \"1\"";
            if (t_symbol* n = slotname_of(x, kv.first)) out += " name = \"" + escaped(n->s_name) + "\"";
            out += ">\n";
            xml_clients(x, top->children, kv.first, "\t\t", out);
            out += "\t</slot>\n";
        }
    }
    // Modes 1 and 3 are the ones that store the client state; the JSON writer tests the same two.
    // Here the element is written even when no client is inactive.
    if (x->activewritemode == 1 || x->activewritemode == 3) {
        out += "\t<clientstate>\n";
        if (top) xml_inactive(top->children, out);
        out += "\t</clientstate>\n";
    }
    return out + "</vaultry>\n\n";
}

void vaultry_do_file_write(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (!top_node(x)) {
        output(x, ps_write, ps_none, 0);
        return;
    }
    // Keeps a second write from starting while one is under way, for instance while the save
    // dialog is open. Each return below this point has to clear the flag again, or no later write
    // would run.
    if (x->writing) return;
    x->writing = 1;
    t_fourcc type = x->xmlmode ? kXML : kJSON;
    bool chosen = false;
    // These two messages fix the format before any name is built, since suffixed reads xmlmode.
    // They also limit the save dialog to that single type.
    if (s == ps_writexml) {
        x->xmlmode = 1;
        type = kXML;
        chosen = true;
    } else if (s == ps_writejson) {
        x->xmlmode = 0;
        type = kJSON;
        chosen = true;
    }
    t_symbol* arg = ac > 0 && atom_gettype(av) == A_SYM && atom_getsym(av) != ps_empty ? atom_getsym(av) : nullptr;
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    if (s == ps_writeagain && x->filename && x->filename != ps_empty) {
        std::snprintf(name, sizeof name, "%s", x->filename->s_name);
        path = x->filepath;
    } else if (arg) {
        std::string want = suffixed(x, arg->s_name);
        t_fourcc found = 0;
        if (path_getstyle(want.c_str()) > 0) {
            if (path_frompotentialpathname(want.c_str(), &path, name) != 0) {
                object_error(&x->ob, "could not create file (%d)", ENOENT);
                output(x, ps_write, gensym(want.c_str()), 0);
                x->writing = 0;
                return;
            }
        } else {
            std::snprintf(name, sizeof name, "%s", want.c_str());
            // A bare name that is already found on the search path is overwritten where it lies; a
            // new one goes to the default folder. The name is copied again after a failed search
            // because the call may have changed the buffer.
            if (locatefile_extended(name, &path, &found, kTypes, 4) != 0) {
                std::snprintf(name, sizeof name, "%s", want.c_str());
                path = path_getdefault();
            }
        }
    } else {
        x->deffile = gensym(suffixed(x, x->deffile->s_name).c_str());
        std::snprintf(name, sizeof name, "%s", x->deffile->s_name);
        t_fourcc types[2] = {kJSON, kXML};
        long r;
        // With the format fixed by the message, the dialog gets one type: types + 1 is the XML
        // entry alone. Otherwise both are offered, with the current format preselected.
        if (chosen) {
            r = saveasdialog_extended(name, &path, &type, x->xmlmode ? types + 1 : types, 1);
        } else {
            saveas_setselectedtype(type);
            r = saveasdialog_extended(name, &path, &type, types, 2);
        }
        if (r != 0) {
            output(x, ps_write, ps_none, 0);
            x->writing = 0;
            return;
        }
        // A chooser that names no type leaves it to the suffix, then to the current format.
        if (type != kXML && type != kJSON && type != kText) type = is_xml_name(name) ? kXML : std::strstr(name, ".json") ? kJSON : x->xmlmode ? kXML : kJSON;
    }
    // Settles the format for the rest of the write: text counts as XML, anything else as JSON. The
    // suffix, the backup names and the choice of writer below depend on it.
    if (type == kText || type == kXML) {
        x->xmlmode = 1;
        type = kXML;
    } else {
        x->xmlmode = 0;
        type = kJSON;
    }
    // The suffix is made to match the chosen format, so "set.json" saved as XML becomes "set.xml".
    // The existence test and the backup have to use this final name.
    std::string fixed = suffixed(x, name);
    std::snprintf(name, sizeof name, "%s", fixed.c_str());
    x->deffile = gensym(name);
    std::string file = full_path(path, name);
    // Must come before either writer, while the file still holds its earlier content. A backupmode
    // of 0 makes no backup.
    if (!file.empty() && exists(file) && x->backupmode) vaultry_file_writebackup(x, file);
    set_file(x, name, path);
    long ok = 0;
    int err = file.empty() ? ENOENT : 0;
    if (!err && x->xmlmode) {
        err = write_replacing(file, xml_text(x));
        ok = err == 0;
    } else if (!err) {
        t_dictionary* d = vaultry_json_get(x);
        ok = d && dictionary_write(d, name, path) == 0;
        if (d) object_free(d);
    }
    // err covers a path that couldn't be built and a failed XML write. A failed JSON write shows
    // only as the 0 in the output message.
    if (err) object_error(&x->ob, "could not create file (%d)", err);
    if (ok) {
        t_fileinfo info{};
        info.type = type;
        path_setfileinfo(name, path, &info);
        x->datamodified = 0;   // a failed write keeps the slots marked unsaved
    }
    output(x, ps_write, gensym(name), ok);
    x->writing = 0;
}

// Shared by all six file messages. If vaultry_queue takes the message, nothing more happens here;
// otherwise the work is deferred, because it reads or writes files and may open a dialog.
void file_message(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av)) return;
    defer(x, (method)(s == ps_read || s == ps_readagain ? vaultry_do_file_read : vaultry_do_file_write), s, short(ac), av);
}

// Reacts only if watching is still on and both name and folder match the current file, so a late
// notice about an earlier file is ignored. It then takes the same route as a readagain message.
void vaultry_filechanged(t_vaultry* x, char* text, short path) {
    if (x->autowatch && x->filename && !std::strcmp(text, x->filename->s_name) && path == x->filepath)
        file_message(x, ps_readagain, 0, nullptr);
}

void vaultry_fileusage(t_vaultry* x, void* w) {
    if (x->fileusagemode == 0 && x->filename && x->filename != ps_empty)
        fileusage_addfile((t_binbuf*)w, 0, x->filename->s_name, x->filepath);
}

} // namespace

// ---------------------------------------------------------------- the storage dictionary

t_dictionary* vaultry_json_get(t_vaultry* x) {
    t_dictionary* root = dictionary_new();
    t_dictionary* v = dictionary_new();
    t_dictionary* slots = dictionary_new();
    if (!root || !v || !slots) return root;
    dictionary_appendsym(v, ps_name_k, x->name);
    std::vector<t_pattritem*> leaves;
    // The leaves are collected once and reused for each slot, so all slots list the same paths in
    // the same order.
    if (t_pattritem* top = top_node(x)) each_leaf(top->children, leaves);
    for (auto& kv : x->d->used) {
        if (kv.first < 1) continue;
        t_dictionary* s = dictionary_new();
        dictionary_appendlong(s, ps_id, kv.first);
        if (kv.second & kLocked) dictionary_appendlong(s, ps_lock, 1);
        if (t_symbol* n = slotname_of(x, kv.first)) dictionary_appendsym(s, ps_name_k, n);
        // A leaf without a value gets an empty array, so its key is still present. That matters on
        // reading: vaultry_json_parse marks a slot as used only if its data has at least one key.
        if (!leaves.empty()) {
            t_dictionary* data = dictionary_new();
            for (t_pattritem* c : leaves) {
                t_pattrslot* r = vaultry_record(c, kv.first);
                if (r && r->count > 0) dictionary_appendatoms_flags(data, c->path, long(r->count), r->atoms, 1);
                else dictionary_appendatomarray(data, c->path, (t_object*)atomarray_new(0, nullptr));
            }
            dictionary_appenddictionary(s, ps_data, (t_object*)data);
        }
        char key[32];
        std::snprintf(key, sizeof key, "%ld", (long)kv.first);
        dictionary_appenddictionary(slots, gensym(key), (t_object*)s);
    }
    dictionary_appenddictionary(v, ps_slots, (t_object*)slots);
    std::vector<t_pattritem*> off;
    if ((x->activewritemode == 1 || x->activewritemode == 3) && x->d->items) each_inactive(x->d->items, off);
    // Only inactive clients are listed, with the value 0, and the entry is left out if there are
    // none. The walk starts at the root item itself, unlike the XML writer, which starts at its
    // children.
    if (!off.empty()) {
        t_dictionary* cs = dictionary_new();
        t_dictionary* act = dictionary_new();
        for (t_pattritem* c : off) dictionary_appendlong(act, c->path, 0);
        dictionary_appenddictionary(cs, ps_active, (t_object*)act);
        dictionary_appenddictionary(v, ps_clientstate, (t_object*)cs);
    }
    dictionary_appenddictionary(root, ps_vaultry_k, (t_object*)v);
    // The caller owns the result; the write message frees it through this root alone, the inner
    // dictionaries having been handed to their parents.
    return root;
}

void vaultry_json_parse(t_vaultry* x, t_dictionary* d) {
    t_object* vo = nullptr;
    if (!d || dictionary_getdictionary(d, ps_vaultry_k, &vo) != 0 || !vo) return;
    auto* v = (t_dictionary*)vo;
    // Every used, unlocked slot goes, without output.
    std::vector<t_atom_long> doomed;
    // The numbers are gathered first because the loop below erases from d->used, which would
    // invalidate the iterator in use here. After a file read this list is empty, since prepare has
    // already cleared the flags.
    for (auto& kv : x->d->used)
        if (!(kv.second & kLocked)) doomed.push_back(kv.first);
    std::vector<t_pattritem*> all;
    std::function<void(ItemList*)> walk = [&](ItemList* l) {
        if (!l) return;
        for (t_pattritem* c : *l) {
            all.push_back(c);
            walk(c->children);
        }
    };
    walk(x->d->items);
    // Pending items hold records for paths with no client at the time of reading, so they have to
    // be cleared along with the tree.
    for (auto& kv : x->d->pendingitems) all.push_back(kv.second);
    for (t_atom_long n : doomed) {
        for (t_pattritem* c : all) {
            auto it = c->slots->find(n);
            if (it != c->slots->end()) {
                object_free(it->second);
                c->slots->erase(it);
            }
        }
        x->d->used.erase(n);
        vaultry_slotname_set(x, n, ps_empty);
    }
    vaultry_setcurrent(x, -1, -1, 0, 1);
    pattrwin_swin_setslot(x, -1, -1, 0);
    // Without an item list there is nothing to attach records to: the clearing, the cached copy
    // and the notice still happen, but no slot is restored.
    if (x->d->items) {
        t_object* so = nullptr;
        if (dictionary_getdictionary(v, ps_slots, &so) == 0 && so) {
            auto* slots = (t_dictionary*)so;
            long nk = 0;
            t_symbol** keys = nullptr;
            dictionary_getkeys_ordered(slots, &nk, &keys);
            std::vector<std::pair<t_atom_long, t_dictionary*>> order;
            for (long i = 0; i < nk; ++i) {
                t_object* e = nullptr;
                if (!dictionary_entryisdictionary(slots, keys[i]) || dictionary_getdictionary(slots, keys[i], &e) != 0)
                    continue;
                t_atom_long id = 0;
                dictionary_getdeflong((t_dictionary*)e, ps_id, &id, 0);
                order.emplace_back(id, (t_dictionary*)e);
            }
            if (keys) dictionary_freekeys(slots, nk, keys);
            // The id inside each entry counts, not its key. The sort is stable, so entries with
            // the same id keep their key order; for a path that both hold, the first one's record
            // stays, because the second finds the id taken.
            std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
            for (auto& [id, e] : order) {
                // An entry without an id gets the default 0 and is rejected here; the remaining
                // entries are still read.
                if (id < 1) {
                    object_error(&x->ob, "bad preset slot number while parsing JSON file");
                    continue;
                }
                t_atom_long lock = 0;
                t_symbol* name = ps_empty;
                dictionary_getdeflong(e, ps_lock, &lock, 0);
                dictionary_getdefsym(e, ps_name_k, &name, ps_empty);
                t_object* dat = nullptr;
                long dk = 0;
                t_symbol** dkeys = nullptr;
                if (dictionary_getdictionary(e, ps_data, &dat) == 0 && dat) dictionary_getkeys_ordered((t_dictionary*)dat, &dk, &dkeys);
                for (long i = 0; i < dk; ++i) {
                    t_symbol* key = dkeys[i];
                    // A path that leads to no client isn't dropped: its values go to a new node
                    // kept in pendingitems under the full path. The node's own name is the part
                    // after the last colon, so "synth::cutoff" gives "cutoff".
                    t_pattritem* node = vaultry_resolve_path_impl(x, key, 0);
                    if (!node) {
                        const char* last = std::strrchr(key->s_name, ':');
                        node = pattritem_new(gensym(last ? last + 1 : key->s_name), &x->ob);
                        if (!node) continue;
                        x->d->pendingitems[key] = node;
                    }
                    // A record the clearing kept (a locked slot) stays as it was.
                    if (node->slots->count(id)) continue;
                    long ac = 0;
                    t_atom* av = nullptr;
                    dictionary_getatoms_ext((t_dictionary*)dat, key, 1, &ac, &av);   // the dictionary's own atoms
                    if (t_pattrslot* rec = pattrslot_new(id)) {
                        pattrslot_set(rec, ac, av);
                        (*node->slots)[id] = rec;
                    }
                }
                if (dkeys) dictionary_freekeys((t_dictionary*)dat, dk, dkeys);
                // A slot whose data is missing or empty is not marked as used, and its name and
                // lock are ignored too. The lock is set last, after the records and the name are
                // in place.
                if (dk > 0) {
                    x->d->used[id] |= kUsed;
                    if (name != ps_empty) vaultry_slotname_set(x, id, name);
                    if (lock) vaultry_lock_slot(x, id);
                }
            }
        }
        t_object* cso = nullptr;
        t_object* act = nullptr;
        if (dictionary_getdictionary(v, ps_clientstate, &cso) == 0 && cso &&
            dictionary_getdictionary((t_dictionary*)cso, ps_active, &act) == 0 && act) {
            long nk = 0;
            t_symbol** keys = nullptr;
            dictionary_getkeys_ordered((t_dictionary*)act, &nk, &keys);
            for (long i = 0; i < nk; ++i) {
                t_atom a;
                // Only integer entries are accepted; one of another type is skipped and leaves
                // that client's state as it is. Any nonzero number means active, and the state is
                // applied to the whole subtree.
                if (dictionary_getatom((t_dictionary*)act, keys[i], &a) != 0 || atom_gettype(&a) != A_LONG) continue;
                if (t_pattritem* n = vaultry_find(x, keys[i])) vaultry_set_active_tree(n, atom_getlong(&a) ? 1 : 0);
            }
            if (keys) dictionary_freekeys((t_dictionary*)act, nk, keys);
        }
    }
    // The caller may pass the cached dictionary itself. Freeing it then would destroy the very
    // dictionary being read, so it is kept; any other is cloned, which leaves the caller free to
    // release its own.
    if (d != x->d->cached) {
        if (x->d->cached) object_free(x->d->cached);
        x->d->cached = dictionary_clone(d);
    }
    // However the dictionary came (a file, the parameter value, the box), an open storage window shows its slots.
    pattrwin_swin_rebuildslots(x);
    object_notify(x, ps_slot_modified, nullptr);
}

void vaultry_autowatch_update(t_vaultry* x, t_symbol* name, short path) {
    // A reference to the stored pointer, so assigning w below updates the object itself.
    auto*& w = x->d->watcher;
    if (x->autowatch && name && name != ps_empty) {
        // The watcher is bound to one name and folder. It is rebuilt only if either differs from
        // what it was made for, so a repeated read or write of the same file keeps it running.
        if (!w || x->d->watchname != name || x->d->watchpath != path) {
            if (w) object_free((t_object*)w);
            w = filewatcher_new(&x->ob, path, name->s_name);
            if (w) filewatcher_start(w);
            x->d->watchname = name;
            x->d->watchpath = path;
        }
    } else if (w) {
        object_free((t_object*)w);
        w = nullptr;
    }
    // Taking on a different file is a change to be saved with the patcher, except while the
    // patcher is loading. Names are symbols, so comparing pointers is enough.
    if (name && name != x->filename) {
        x->filename = name;
        if (!x->autoreading) vaultry_markchanged(x);
    }
    x->filepath = path;
}

// Reads the default file at once, not through the deferred route of file_message. The flag must be
// set before the call: it silences a missing file and allows the second try as XML. The read
// clears it itself.
void vaultry_autoread(t_vaultry* x) {
    if (!x->deffile || x->deffile == ps_empty) return;
    t_atom a;
    atom_setsym(&a, x->deffile);
    x->autoreading = 1;
    vaultry_do_file_read(x, ps_read, 1, &a);
}

// Skips both the queue and the deferral, so the slots have been read when it returns. An empty
// symbol opens the dialog.
void vaultry_read_now(t_vaultry* x, t_symbol* file) {
    t_atom a;
    atom_setsym(&a, file);
    vaultry_do_file_read(x, ps_read, 1, &a);
}

// No argument is passed, so the selector decides: writeagain goes to the known file if there is
// one, and the others ask through the save dialog.
void vaultry_write_now(t_vaultry* x, t_symbol* s) { vaultry_do_file_write(x, s, 0, nullptr); }

void vaultry_files_methods(t_class* c) {
    // The symbols come first because the handlers registered below compare selectors against them
    // and use them as dictionary keys.
    ps_read = gensym("read");
    ps_write = gensym("write");
    ps_none = gensym("<none>");
    ps_vaultry_k = gensym("vaultry");
    ps_name_k = gensym("name");
    ps_slots = gensym("slots");
    ps_id = gensym("id");
    ps_lock = gensym("lock");
    ps_data = gensym("data");
    ps_clientstate = gensym("clientstate");
    ps_active = gensym("active");
    ps_readagain = gensym("readagain");
    ps_writeagain = gensym("writeagain");
    ps_writexml = gensym("writexml");
    ps_writejson = gensym("writejson");
    // Ties the suffixes to the same four characters as kJSON and kXML, so the two spellings have
    // to be changed together.
    fileformat_add(gensym(".json"), gensym("vLtj"), 0, nullptr, nullptr);
    fileformat_add(gensym(".xml"), gensym("vLtx"), 0, nullptr, nullptr);
    for (const char* m : {"read", "readagain", "write", "writeagain", "writexml", "writejson"})
        class_addmethod(c, (method)file_message, m, A_GIMME, 0);
    class_addmethod(c, (method)vaultry_filechanged, "filechanged", A_CANT, 0);
    class_addmethod(c, (method)vaultry_json_get, "json_get", A_CANT, 0);
    class_addmethod(c, (method)vaultry_json_parse, "json_parse", A_CANT, 0);
    class_addmethod(c, (method)vaultry_fileusage, "fileusage", A_CANT, 0);
}
