// Web pages in patchers: the bridge between a web engine and the "jweb" box (`KelWeb`,
// one per web view), the box's own history, and the page links that become messages.
// The engine sits behind `kelweb::WebEngine`: the application's is the "kel-webview"
// child program, tests give a fake one.
#pragma once

#include "kernel/kel.h"
#include "patcher/jpatcher.h"

#include <memory>
#include <string>
#include <vector>

namespace kelweb {

// A navigation the engine asks about.
struct Navigation {
    std::string url;
    std::string source;   // the address of the page the navigation starts from
    bool mainFrame = true;
    bool userGesture = false;
};

enum class Policy { Use, Ignore, Handled };

// What the bridge asks of the engine. The clipboard answers are the engine's last known
// ones (an engine may learn them asynchronously).
class WebEngine {
public:
    virtual ~WebEngine() = default;
    virtual void load(const std::string& url) = 0;
    virtual void loadHtml(const std::string& html) = 0;
    virtual void reload() = 0;
    // Searches forward from the selection, not case sensitive; true when found.
    virtual bool find(const std::string& text, bool wrap) = 0;
    // "Copy", "Cut", "Paste" or "SelectAll".
    virtual void edit(const char* command) = 0;
    virtual bool canEdit(const char* command) = 0;
    virtual void setScroll(double x, double y) = 0;
    virtual std::string documentHtml() = 0;
    virtual bool hasHostWindow() = 0;
    virtual void setHostWindow(unsigned long window) = 0;
};

} // namespace kelweb

using t_kelweb_title = void (*)(void* context, const char* title);
using t_kelweb_resource = void (*)(void* context, int requested, int finished, int failed);
using t_kelweb_history = void (*)(void* context, const char* address);
using t_kelweb_error = void (*)(void* context, const char* description);
using t_kelweb_kelurl = void (*)(void* context, int kind, char* text);   // the callee frees text
using t_kelweb_finish = void (*)(void* context);

// The object page scripts see under `scriptName`: its one method answers a constant.
struct KelScript {
    static KelScript* kelScript() { return new KelScript; }
    const char* exec(const char*) const { return "A String\n"; }
};

// The bridge, one per web view.
class KelWeb {
public:
    KelWeb() = default;
    KelWeb* initWithView(kelweb::WebEngine* view, void* context);
    void setup();
    void free();

    void setTitleCallback(t_kelweb_title f) { titleCallback = f; }
    void setResourceCallback(t_kelweb_resource f) { resourceCallback = f; }
    void setHistoryCallback(t_kelweb_history f) { historyCallback = f; }
    void setErrorCallback(t_kelweb_error f) { errorCallback = f; }
    void setKelUrlCallback(t_kelweb_kelurl f) { kelUrlCallback = f; }
    void setFinishLoadCallback(t_kelweb_finish f) { finishLoadCallback = f; }
    void setScriptObject(KelScript* o, const char* key);
    KelScript* getScriptObject() const { return scriptObject; }
    const std::string& getScriptName() const { return scriptName; }
    kelweb::WebEngine* webView() const { return view; }
    int getResourceCount() const { return resourceCount; }
    int getResourceCompletedCount() const { return resourceCompletedCount; }
    int getResourceFailedCount() const { return resourceFailedCount; }
    bool isFreeing() const { return freeing != 0; }

    void connectURL(const char* address);
    void setScroll(double x, double y);
    void goToHistoryItem(const char* address);
    std::string dataRepresentationOfType(const char* type);
    bool loadDataRepresentation(const std::string& data, const char* type);
    const std::string& source() const { return _source; }
    void setSource(const std::string& s) { _source = s; }

    // The engine's events, main frame unless said otherwise.
    kelweb::Policy decidePolicy(const kelweb::Navigation& n);
    void createWebViewWithRequest(const std::string& url);
    std::vector<int> contextMenuItems(const std::vector<int>& tags) const;
    void provisionalLoadStarted();
    void titleReceived(const char* title, const char* address);
    void loadFinished(const char* address);
    void locationChangedWithinPage(const char* title, const char* address);
    // Any frame. Domain "WebKit": 204 counts as finished, -999 (cancelled) is ignored.
    void loadFailed(const char* domain, int code, const char* description, const char* address);
    int identifierForInitialRequest();
    void willSendRequest();
    void resourceFinished();
    void resourceFailed();

private:
    void finishLoad(const char* address);
    void updateResourceStatus();
    bool linkAllowed(const kelweb::Navigation& n, bool kelLink) const;

    int freeing = 0;
    kelweb::WebEngine* view = nullptr;
    t_kelweb_title titleCallback = nullptr;
    t_kelweb_resource resourceCallback = nullptr;
    t_kelweb_history historyCallback = nullptr;
    t_kelweb_error errorCallback = nullptr;
    t_kelweb_kelurl kelUrlCallback = nullptr;
    t_kelweb_finish finishLoadCallback = nullptr;
    void* callbackContext = nullptr;
    std::string scriptName;
    KelScript* scriptObject = nullptr;
    int resourceCount = 0, resourceCompletedCount = 0, resourceFailedCount = 0;
    int gotTitle = 0;
    std::string _source;
};

KelWeb* NewKelWebInstance(kelweb::WebEngine* view, void* context);
void FreeKelWebInstance(KelWeb* web);
bool IsInHostWindow(KelWeb* web);
void PutInHostWindow(KelWeb* web, unsigned long window);
void SetTitleCallback(KelWeb* web, t_kelweb_title f);
void SetResourceCallback(KelWeb* web, t_kelweb_resource f);
void SetHistoryCallback(KelWeb* web, t_kelweb_history f);
void SetErrorCallback(KelWeb* web, t_kelweb_error f);
void SetKelUrlCallback(KelWeb* web, t_kelweb_kelurl f);
void SearchForward(KelWeb* web, const char* text, bool isNew);
void SearchBackward(KelWeb* web, const char* text, bool isNew);
void CopySelected(KelWeb* web);
void CutSelected(KelWeb* web);
void PasteSelected(KelWeb* web);
void SelectAll(KelWeb* web);
bool CanCopy(KelWeb* web);
bool CanCut(KelWeb* web);
bool CanPaste(KelWeb* web);
bool CanSelectAll(KelWeb* web);

namespace kelweb {
// The shared find counter (read by tests).
long findCounter();
// "%XX" escapes decoded, except the escape of "/", which stays as written.
std::string unescapeKeepingSlash(const std::string& s);
// All "%XX" escapes decoded.
std::string unescape(const std::string& s);
} // namespace kelweb

// ---- the history ----

typedef struct _jweb_history {
    t_object ob;
    t_symbol* url;
    t_symbol* title;
    long views;
    long last_access;
} t_jweb_history;

// The box's two structures: entries most recent first, and the back stack newest first.
struct t_jweb_histstate {
    std::vector<t_jweb_history*>* list = nullptr;
    std::vector<t_symbol*>* stack = nullptr;
    long position = 0;
    char push = 1;
};

// ---- the box ----

class MyWebComponent;

typedef struct _jweb {
    t_jbox box;
    void* outlet;
    t_symbol* url;
    t_symbol* lastpainted;
    t_symbol* title;
    std::vector<MyWebComponent*>* components;
    char action;
    char scrollbars;
    char res_report;
    char autosize;
    double margin_right, margin_bottom;
    t_jweb_histstate history;
    t_symbol* prevurl;
    t_symbol* prevtitle;
    t_symbol* pending;
    char patcher_title;
    t_symbol* patcher_title_prefix;
    char enablefind;
    t_object* findview;
    char* findtext;
} t_jweb;

KEL_API void jweb_initclass(void);
// The application's "openweb", which makes the web box's class only when it runs.
KEL_API void jweb_installappmethods(void);
KEL_API void jweb_history_init(void);
t_jweb_history* jweb_history_add(t_jweb* x, char* text, t_symbol* title);
void jweb_history_pushtostack(t_jweb* x, t_jweb_history* entry);
void jweb_history_canback(t_jweb* x, char* answer);
void jweb_history_canforward(t_jweb* x, char* answer);
t_symbol* jweb_history_back(t_jweb* x);
t_symbol* jweb_history_forward(t_jweb* x);
void jweb_history_free(t_jweb* x);
void jweb_gethistory(t_jweb* x);
void jweb_writehistory(t_jweb* x, t_symbol* s, long ac, t_atom* av);
short jweb_history_getpath(void);

// ---- links in pages ----

void jweb_kelurlcallback(void* box, int kind, char* text);
void jweb_dokelmessage(void* outlet, t_symbol* name, const char* text);
long make_atom(t_atom* a, const char* element);
void jweb_dorefwindowsearch(t_jweb* x, const char* address, const char* text);

// ---- the box's engine ----

// Makes the engine of one web view; null when none can be made. The default one starts
// "kel-webview" beside the application; tests put in their own.
using t_jweb_enginefactory = std::unique_ptr<kelweb::WebEngine> (*)(MyWebComponent& component);
void jweb_setenginefactory(t_jweb_enginefactory f);
// Each web view of the box, in list order (tests drive their engines).
std::vector<MyWebComponent*> jweb_components(t_jweb* x);
kelweb::WebEngine* jweb_component_engine(MyWebComponent* c);
KelWeb* jweb_component_bridge(MyWebComponent* c);
