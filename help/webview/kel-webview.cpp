// kel-webview: one web page for one "jweb" view of Kel. It shows the page in a plug that
// Kel's box embeds (the socket's window id is its argument) and speaks JSON lines: orders
// on standard input, events on standard output. Navigations wait for Kel's answer, so
// Kel decides what the program's own links do.
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// ---- JSON lines: flat objects of strings, numbers, booleans and arrays of numbers ----

struct Value {
    std::string text;
    double number = 0;
    bool flag = false;
    std::vector<double> list;
};
using Message = std::map<std::string, Value>;

void skip_space(const std::string& s, size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
}

void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) out += (char)cp;
    else if (cp < 0x800) {
        out += (char)(0xC0 | (cp >> 6));
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xE0 | (cp >> 12));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}

bool read_string(const std::string& s, size_t& i, std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    for (i++; i < s.size(); i++) {
        char c = s[i];
        if (c == '"') {
            i++;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= s.size()) return false;
        switch (s[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u':
            if (i + 4 >= s.size()) return false;
            put_utf8(out, (unsigned)std::strtoul(s.substr(i + 1, 4).c_str(), nullptr, 16));
            i += 4;
            break;
        default: out += s[i]; break;
        }
    }
    return false;
}

bool parse(const std::string& s, Message& m) {
    size_t i = 0;
    skip_space(s, i);
    if (i >= s.size() || s[i++] != '{') return false;
    for (;;) {
        skip_space(s, i);
        if (i < s.size() && s[i] == '}') return true;
        std::string key;
        if (!read_string(s, i, key)) return false;
        skip_space(s, i);
        if (i >= s.size() || s[i++] != ':') return false;
        skip_space(s, i);
        Value v;
        if (i < s.size() && s[i] == '"') {
            if (!read_string(s, i, v.text)) return false;
        } else if (s.compare(i, 4, "true") == 0) {
            v.flag = true;
            i += 4;
        } else if (s.compare(i, 5, "false") == 0) {
            i += 5;
        } else if (i < s.size() && s[i] == '[') {
            i++;
            for (;;) {
                skip_space(s, i);
                if (i < s.size() && s[i] == ']') break;
                char* end = nullptr;
                v.list.push_back(std::strtod(s.c_str() + i, &end));
                if (end == s.c_str() + i) return false;
                i = (size_t)(end - s.c_str());
                skip_space(s, i);
                if (i < s.size() && s[i] == ',') i++;
            }
            i++;
        } else {
            char* end = nullptr;
            v.number = std::strtod(s.c_str() + i, &end);
            if (end == s.c_str() + i) return false;
            i = (size_t)(end - s.c_str());
        }
        m[key] = v;
        skip_space(s, i);
        if (i < s.size() && s[i] == ',') i++;
    }
}

std::string quote(const char* t) {
    std::string out = "\"";
    for (const char* p = t ? t : ""; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else out += (char)c;
    }
    return out + "\"";
}

// One event: pairs of key and already written JSON value.
void emit(std::initializer_list<std::pair<const char*, std::string>> fields) {
    std::string line = "{";
    bool first = true;
    for (auto& [k, v] : fields) {
        if (!first) line += ",";
        first = false;
        line += quote(k) + ":" + v;
    }
    line += "}\n";
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = write(1, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += (size_t)n;
    }
}

std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}
std::string boolean(bool v) { return v ? "true" : "false"; }

// ---- the page ----

WebKitWebView* s_view = nullptr;
std::map<long, WebKitPolicyDecision*> s_waiting;   // navigations waiting for Kel's answer
long s_nextid = 1;
std::set<int> s_menuremoved;
std::string s_findtext;
bool s_findwrap = true;
std::vector<long> s_findreplies;   // find orders waiting for the engine's answer, oldest first
std::string s_input;

const char* uri_of(WebKitWebView* v) {
    const char* u = webkit_web_view_get_uri(v);
    return u ? u : "";
}

void query_editing();

void on_can(GObject* source, GAsyncResult* res, gpointer data) {
    gboolean can = webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
    emit({{"ev", quote("can")}, {"command", quote((const char*)data)}, {"value", boolean(can)}});
}

void query_editing() {
    static const char* const commands[][2] = {{"Copy", WEBKIT_EDITING_COMMAND_COPY},
                                              {"Cut", WEBKIT_EDITING_COMMAND_CUT},
                                              {"Paste", WEBKIT_EDITING_COMMAND_PASTE}};
    for (auto& c : commands)
        webkit_web_view_can_execute_editing_command(s_view, c[1], nullptr, on_can, (gpointer)c[0]);
}

std::string s_titled;   // the title told for the page loading now
std::string s_told;     // the address told last with a title, a finish or a move within a page
bool s_failed = false;  // the load now ending failed: it is not told finished

// The engine may tell the title after the load has finished: it is told before "finished"
// then, and once.
void tell_title(WebKitWebView* v) {
    const char* t = webkit_web_view_get_title(v);
    if (!t || !*t || s_titled == t) return;
    s_titled = t;
    s_told = uri_of(v);
    emit({{"ev", quote("title")}, {"title", quote(t)}, {"uri", quote(uri_of(v))}});
}

guint s_finishing = 0;   // a finished load waiting a moment for its title

void tell_finished(WebKitWebView* v) {
    if (s_finishing) g_source_remove(s_finishing);
    s_finishing = 0;
    s_told = uri_of(v);
    emit({{"ev", quote("finished")}, {"uri", quote(uri_of(v))}});
    query_editing();
}

gboolean finish_late(gpointer v) {
    s_finishing = 0;
    tell_finished(WEBKIT_WEB_VIEW(v));
    return G_SOURCE_REMOVE;
}

void on_title(WebKitWebView* v, GParamSpec*, gpointer) {
    tell_title(v);
    if (s_finishing && !s_titled.empty()) tell_finished(v);
}

// A move within the page (an anchor, a script's history entry) loads nothing, so the engine
// tells no load: once the address has changed with no load going on, it is told as such.
gboolean check_within(gpointer v) {
    auto* view = WEBKIT_WEB_VIEW(v);
    if (view != s_view || webkit_web_view_is_loading(view) || s_told.empty() || s_told == uri_of(view)) return G_SOURCE_REMOVE;
    s_told = uri_of(view);
    const char* t = webkit_web_view_get_title(view);
    emit({{"ev", quote("within")}, {"title", quote(t ? t : "")}, {"uri", quote(uri_of(view))}});
    return G_SOURCE_REMOVE;
}
void on_uri(WebKitWebView* v, GParamSpec*, gpointer) { g_idle_add(check_within, v); }

void on_load(WebKitWebView* v, WebKitLoadEvent e, gpointer) {
    if (e == WEBKIT_LOAD_STARTED) {
        s_failed = false;
        s_titled.clear();
        if (s_finishing) g_source_remove(s_finishing);
        s_finishing = 0;
        emit({{"ev", quote("started")}});
    } else if (e == WEBKIT_LOAD_FINISHED) {
        // A failed load was told as failed; the page it leaves is the one told before.
        if (s_failed) {
            s_failed = false;
            return;
        }
        tell_title(v);
        if (!s_titled.empty()) tell_finished(v);
        else if (!s_finishing) s_finishing = g_timeout_add(150, finish_late, v);
    }
}

gboolean on_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    std::string domain = g_quark_to_string(error->domain);
    int code = error->code;
    // The bridge knows two engine answers by the numbers it was written for.
    if (g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD)) {
        domain = "WebKit";
        code = 204;
    } else if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
        domain = "WebKit";
        code = -999;
    }
    s_failed = true;
    emit({{"ev", quote("failed")}, {"domain", quote(domain.c_str())}, {"code", num(code)},
          {"text", quote(error->message)}, {"uri", quote(uri)}});
    return TRUE;
}

void on_resource_finished(WebKitWebResource*, gpointer) { emit({{"ev", quote("resource")}, {"what", quote("finish")}}); }
void on_resource_failed(WebKitWebResource*, GError*, gpointer) { emit({{"ev", quote("resource")}, {"what", quote("fail")}}); }
void on_resource(WebKitWebView*, WebKitWebResource* r, WebKitURIRequest*, gpointer) {
    emit({{"ev", quote("resource")}, {"what", quote("start")}});
    g_signal_connect(r, "finished", G_CALLBACK(on_resource_finished), nullptr);
    g_signal_connect(r, "failed", G_CALLBACK(on_resource_failed), nullptr);
}

// The engine's web processes run in WebKit's sandbox (namespaces of their own: no user
// files, no network but through the network process); a local page's folder is lent to
// them read-only. The folders are fixed once a context starts its processes, so a page
// in a folder not lent yet loads in a view made anew with one more folder.
std::set<std::string> s_lent;
GtkWidget* s_top = nullptr;
void make_view();

// True when the navigation may go on in this view; false when it goes on in a new one.
bool lend_folder_of(WebKitPolicyDecision* d, const char* url) {
    if (!url || std::strncmp(url, "file:", 5) != 0) return true;
    gchar* file = g_filename_from_uri(url, nullptr, nullptr);
    if (!file) return true;
    gchar* folder = g_file_test(file, G_FILE_TEST_IS_DIR) ? g_strdup(file) : g_path_get_dirname(file);
    g_free(file);
    std::string f = folder;
    g_free(folder);
    if (!s_lent.insert(f).second) return true;
    // Not from inside the old view's own signal: once it has returned.
    webkit_policy_decision_ignore(d);
    g_idle_add(
        [](gpointer page) -> gboolean {
            make_view();
            webkit_web_view_load_uri(s_view, (const char*)page);
            g_free(page);
            return G_SOURCE_REMOVE;
        },
        g_strdup(url));
    return false;
}

gboolean on_policy(WebKitWebView* v, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // What the engine cannot show would be downloaded: nothing is.
        if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(d))) {
            webkit_policy_decision_ignore(d);
            return TRUE;
        }
        return FALSE;
    }
    WebKitNavigationAction* a = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
    const char* url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
    bool clicked = webkit_navigation_action_get_navigation_type(a) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                   webkit_navigation_action_is_user_gesture(a);
    bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    const char* frame = webkit_navigation_action_get_frame_name(a);
    if (!newWindow && !lend_folder_of(d, url)) return TRUE;
    long id = s_nextid++;
    g_object_ref(d);
    s_waiting[id] = d;
    emit({{"ev", quote("policy")}, {"id", num((double)id)}, {"url", quote(url)}, {"source", quote(uri_of(v))},
          {"main", boolean(newWindow || !frame || !*frame)}, {"gesture", boolean(clicked)}, {"newwindow", boolean(newWindow)}});
    return TRUE;
}

int menu_tag(WebKitContextMenuAction a) {
    switch (a) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW: return 1;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK: return 2;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW: return 4;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK: return 5;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW: return 7;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK: return 9;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD: return 10;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return 19;
    default: return 100 + (int)a;
    }
}

gboolean on_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* l = items; l; l = l->next) {
        auto* item = (WebKitContextMenuItem*)l->data;
        if (s_menuremoved.count(menu_tag(webkit_context_menu_item_get_stock_action(item))))
            webkit_context_menu_remove(menu, item);
    }
    g_list_free(items);
    return webkit_context_menu_get_n_items(menu) == 0;   // nothing left: no menu
}

void on_download(WebKitWebContext*, WebKitDownload* d, gpointer) { webkit_download_cancel(d); }

void find_answer(bool found) {
    if (s_findreplies.empty()) return;
    long id = s_findreplies.front();
    s_findreplies.erase(s_findreplies.begin());
    emit({{"ev", quote("found")}, {"id", num((double)id)}, {"value", boolean(found)}});
}
void on_found(WebKitFindController*, guint, gpointer) { find_answer(true); }
void on_notfound(WebKitFindController*, gpointer) { find_answer(false); }

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) { query_editing(); }

void on_html(GObject* source, GAsyncResult* res, gpointer data) {
    JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
    std::string html;
    if (v) {
        if (jsc_value_is_string(v)) {
            char* s = jsc_value_to_string(v);
            html = s ? s : "";
            g_free(s);
        }
        g_object_unref(v);
    }
    emit({{"ev", quote("html")}, {"id", num((double)(long)(intptr_t)data)}, {"html", quote(html.c_str())}});
}

void order(const Message& m) {
    auto get = [&](const char* k) -> const Value& {
        static const Value none;
        auto it = m.find(k);
        return it == m.end() ? none : it->second;
    };
    const std::string& op = get("op").text;
    if (op == "load") webkit_web_view_load_uri(s_view, get("url").text.c_str());
    else if (op == "html") webkit_web_view_load_html(s_view, get("html").text.c_str(), nullptr);
    else if (op == "reload") webkit_web_view_reload(s_view);
    else if (op == "decide") {
        auto it = s_waiting.find((long)get("id").number);
        if (it == s_waiting.end()) return;
        if (get("use").flag) webkit_policy_decision_use(it->second);
        else webkit_policy_decision_ignore(it->second);
        g_object_unref(it->second);
        s_waiting.erase(it);
    } else if (op == "find") {
        WebKitFindController* fc = webkit_web_view_get_find_controller(s_view);
        const std::string& text = get("text").text;
        bool wrap = get("wrap").flag;
        s_findreplies.push_back((long)get("id").number);
        if (text == s_findtext && wrap == s_findwrap) webkit_find_controller_search_next(fc);
        else {
            s_findtext = text;
            s_findwrap = wrap;
            guint32 options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | (wrap ? WEBKIT_FIND_OPTIONS_WRAP_AROUND : 0);
            webkit_find_controller_search(fc, text.c_str(), options, G_MAXUINT);
        }
    } else if (op == "edit") {
        static const std::map<std::string, const char*> commands = {{"Copy", WEBKIT_EDITING_COMMAND_COPY},
                                                                    {"Cut", WEBKIT_EDITING_COMMAND_CUT},
                                                                    {"Paste", WEBKIT_EDITING_COMMAND_PASTE},
                                                                    {"SelectAll", WEBKIT_EDITING_COMMAND_SELECT_ALL}};
        auto it = commands.find(get("command").text);
        if (it != commands.end()) webkit_web_view_execute_editing_command(s_view, it->second);
        query_editing();
    } else if (op == "scroll") {
        char script[96];
        std::snprintf(script, sizeof script, "window.scrollTo(%g, %g)", get("x").number, get("y").number);
        webkit_web_view_evaluate_javascript(s_view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    } else if (op == "source") {
        webkit_web_view_evaluate_javascript(s_view, "document.documentElement.outerHTML", -1, nullptr, nullptr, nullptr, on_html,
                                       (gpointer)(intptr_t)(long)get("id").number);
    } else if (op == "menu") {
        s_menuremoved.clear();
        for (double t : get("remove").list) s_menuremoved.insert((int)t);
    }
}

gboolean on_input(GIOChannel*, GIOCondition, gpointer) {
    char buf[65536];
    ssize_t n = read(0, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return TRUE;
    if (n <= 0) {
        gtk_main_quit();   // Kel went away
        return FALSE;
    }
    s_input.append(buf, (size_t)n);
    size_t nl;
    while ((nl = s_input.find('\n')) != std::string::npos) {
        Message m;
        if (parse(s_input.substr(0, nl), m)) order(m);
        s_input.erase(0, nl + 1);
    }
    return TRUE;
}

// Kel's window keys (command and option chords) go to Kel, which owns the window; the page
// keeps its own editing chords and all plain typing.
gboolean on_key(GtkWidget*, GdkEventKey* e, gpointer) {
    GdkModifierType mods = (GdkModifierType)(e->state & gtk_accelerator_get_default_mod_mask());
    bool ctrl = mods & GDK_CONTROL_MASK, alt = mods & GDK_MOD1_MASK, shift = mods & GDK_SHIFT_MASK;
    if (!ctrl && !alt) return FALSE;
    guint lower = gdk_keyval_to_lower(e->keyval);
    if (ctrl && !alt) {
        static const std::string editing = "cxvazy";
        bool pageKey = lower < 128 && editing.find((char)lower) != std::string::npos && (!shift || lower == 'z');
        if (pageKey) return FALSE;
    }
    emit({{"ev", quote("key")}, {"keyval", num(lower)}, {"char", num(gdk_keyval_to_unicode(lower))},
          {"ctrl", boolean(ctrl)}, {"shift", boolean(shift)}, {"alt", boolean(alt)}});
    return TRUE;
}

WebKitSettings* settings() {
    WebKitSettings* s = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(s, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
    webkit_settings_set_enable_javascript(s, TRUE);
    return s;
}

// Pages see one small script object, and tell when their selection changes.
void add_scripts(WebKitUserContentManager* ucm) {
    static const char* const script =
        "window.KelScript = { exec: function() { return 'A String\\n'; } };"
        "document.addEventListener('selectionchange', function() {"
        "  window.webkit.messageHandlers.kelselection.postMessage(''); });";
    WebKitUserScript* us = webkit_user_script_new(script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    webkit_user_script_unref(us);
    g_signal_connect(ucm, "script-message-received::kelselection", G_CALLBACK(on_script_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(ucm, "kelselection");
}

// The view (and its context) for the folders lent so far, in place of the one before.
void make_view() {
    // A page may take at most 1 GiB before the engine frees what it can, then ends its
    // process; the view has one web process.
    WebKitMemoryPressureSettings* limits = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(limits, 1024);
    static bool data_limited = false;
    if (!data_limited) webkit_website_data_manager_set_memory_pressure_settings(limits);
    data_limited = true;
    WebKitWebContext* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", limits, nullptr));
    webkit_memory_pressure_settings_free(limits);
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    for (const std::string& f : s_lent) webkit_web_context_add_path_to_sandbox(context, f.c_str(), TRUE);
    g_signal_connect(context, "download-started", G_CALLBACK(on_download), nullptr);
    static WebKitUserContentManager* ucm = nullptr;
    if (!ucm) {
        ucm = webkit_user_content_manager_new();
        add_scripts(ucm);
    }
    if (s_view) gtk_widget_destroy(GTK_WIDGET(s_view));
    s_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, "settings",
                                          settings(), nullptr));
    g_object_unref(context);   // the view holds it
    g_signal_connect(s_view, "notify::title", G_CALLBACK(on_title), nullptr);
    g_signal_connect(s_view, "notify::uri", G_CALLBACK(on_uri), nullptr);
    g_signal_connect(s_view, "load-changed", G_CALLBACK(on_load), nullptr);
    g_signal_connect(s_view, "load-failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(s_view, "decide-policy", G_CALLBACK(on_policy), nullptr);
    g_signal_connect(s_view, "context-menu", G_CALLBACK(on_menu), nullptr);
    g_signal_connect(s_view, "resource-load-started", G_CALLBACK(on_resource), nullptr);
    WebKitFindController* fc = webkit_web_view_get_find_controller(s_view);
    g_signal_connect(fc, "found-text", G_CALLBACK(on_found), nullptr);
    g_signal_connect(fc, "failed-to-find-text", G_CALLBACK(on_notfound), nullptr);
    gtk_container_add(GTK_CONTAINER(s_top), GTK_WIDGET(s_view));
    gtk_widget_show(GTK_WIDGET(s_view));
}

// The web process writes to this program's standard error. Inside its sandbox it cannot
// reach an accessibility bus, and says so for every page: those lines are dropped, the
// rest passes on whole.
std::string s_errline;
int s_stderr = -1;
gboolean on_errors(GIOChannel* ch, GIOCondition cond, gpointer) {
    char buf[4096];
    ssize_t n = read(g_io_channel_unix_get_fd(ch), buf, sizeof buf);
    if (n > 0) s_errline.append(buf, (size_t)n);
    size_t nl;
    while ((nl = s_errline.find('\n')) != std::string::npos || (n <= 0 && !s_errline.empty())) {
        std::string line = nl == std::string::npos ? s_errline : s_errline.substr(0, nl + 1);
        s_errline.erase(0, line.size());
        if (line.find("Can't connect to a11y bus") == std::string::npos && line != "\n")
            if (write(s_stderr, line.data(), line.size()) < 0) break;
    }
    return n > 0 || !(cond & (G_IO_HUP | G_IO_ERR)) ? TRUE : FALSE;
}
void quiet_web_process() {
    int fds[2];
    if (pipe(fds) != 0) return;
    s_stderr = dup(2);
    if (s_stderr < 0 || dup2(fds[1], 2) < 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    close(fds[1]);
    GIOChannel* ch = g_io_channel_unix_new(fds[0]);
    g_io_add_watch(ch, (GIOCondition)(G_IO_IN | G_IO_HUP | G_IO_ERR), on_errors, nullptr);
    g_io_channel_unref(ch);
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    quiet_web_process();
    unsigned long socket = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 0;
    GtkWidget* top = socket ? gtk_plug_new((Window)socket) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_signal_connect(top, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // Before the page: a view made anew for a newly lent folder keeps the window's keys too.
    g_signal_connect(top, "key-press-event", G_CALLBACK(on_key), nullptr);

    s_top = top;
    make_view();
    gtk_widget_show_all(top);
    if (socket) emit({{"ev", quote("plug")}, {"id", num((double)gtk_plug_get_id(GTK_PLUG(top)))}});

    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, (GIOCondition)(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, nullptr);
    gtk_main();
    g_io_channel_unref(in);
    return 0;
}
