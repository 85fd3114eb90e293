// The bridge between a web engine and the web view box: typed addresses, the navigation
// policy that catches the program's own links, load and resource reports, find and the
// clipboard.
#include "help/kel_web.h"

#include <algorithm>
#include <cstring>

namespace {
// Sets how many find calls the next forward search makes; a search marked as new puts it back to 1
// in either direction.
long s_findcounter = 0;   // shared by every view and both directions

bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Gives 0 to 15 for a hex digit in either case, and -1 for any other character, which decode()
// takes to mean that no escape is there.
int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns "%XX" into its byte in a single pass, so a "%" that decoding produces is not decoded
// again: "%2541" gives "%41". An incomplete or non-hex escape such as "%4" or "%zz" is copied as
// it stands. With keepSlash an escaped "/" keeps its "%2F" form, so a later split at "/" does not
// cut there.
std::string decode(const std::string& s, bool keepSlash) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); i++) {
        int hi = 0, lo = 0;
        if (s[i] == '%' && i + 2 < s.size() && (hi = hexval(s[i + 1])) >= 0 && (lo = hexval(s[i + 2])) >= 0) {
            char c = (char)(hi * 16 + lo);
            if (!(keepSlash && c == '/')) {
                out += c;
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Copies the text with its terminating zero into sysmem memory. The receiver owns the copy and has
// to release it with sysmem_freeptr; the result is null when the allocation fails.
char* copy_text(const std::string& s) {
    auto* p = (char*)sysmem_newptr((long)s.size() + 1);
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}
} // namespace

namespace kelweb {
long findCounter() { return s_findcounter; }
// Used on a link before it is cut into elements: "a%2Fb/c" keeps its first slash escaped, so the
// cut yields two elements and not three.
std::string unescapeKeepingSlash(const std::string& s) { return decode(s, true); }
std::string unescape(const std::string& s) { return decode(s, false); }
} // namespace kelweb

KelWeb* KelWeb::initWithView(kelweb::WebEngine* v, void* context) {
    // A null view leaves before any field is set, which is why NewKelWebInstance tests the view
    // before it creates the bridge.
    if (!v) return this;
    view = v;
    titleCallback = nullptr;
    resourceCallback = nullptr;
    historyCallback = nullptr;
    errorCallback = nullptr;
    kelUrlCallback = nullptr;
    finishLoadCallback = nullptr;
    callbackContext = context;
    freeing = 0;
    setup();
    return this;
}

// The engine's own back-forward list and user agent are the engine program's settings;
// the bridge starts each view with empty counts.
void KelWeb::setup() {
    resourceCount = resourceCompletedCount = resourceFailedCount = 0;
    gotTitle = 0;
}

// Releases no memory. It raises the flag that makes the reporting methods, connectURL and
// decidePolicy do nothing for the owner while the bridge is being taken down.
void KelWeb::free() { freeing = 1; }

void KelWeb::setScriptObject(KelScript* o, const char* key) {
    scriptObject = o;
    scriptName = key ? key : "";
}

void KelWeb::connectURL(const char* address) {
    if (freeing || !view) return;
    std::string a = address ? address : "";
    if (a.empty()) a = "about:blank";
    if (starts(a, "kel:") || starts(a, "kelmessage:")) {
        int kind = starts(a, "kel:") ? 0 : 1;
        // The offsets 11 and 4 are the lengths of "kelmessage:" and "kel:". The copy is made only
        // when a callback is set, because the callback is what takes ownership of it.
        if (kelUrlCallback) kelUrlCallback(callbackContext, kind, copy_text(a.substr(kind ? 11 : 4)));
        return;
    }
    if (a.find(':') == std::string::npos) {
        a = "http://" + a;
        if (a.find('.') == std::string::npos) a += ".com";
    }
    gotTitle = 0;
    view->load(a);
}

void KelWeb::setScroll(double x, double y) {
    if (view) view->setScroll(x, y);
}

// The address goes to the engine as it stands, without the completion and the handling of own
// schemes that connectURL does.
void KelWeb::goToHistoryItem(const char* address) {
    if (view && address) view->load(address);
}

// Asks the engine for the page's HTML and keeps the answer in _source. Another type name, or no
// view, gives an empty string and leaves _source as it was.
std::string KelWeb::dataRepresentationOfType(const char* type) {
    if (!view || !type || std::strcmp(type, "HTML Document")) return {};
    _source = view->documentHtml();
    return _source;
}

bool KelWeb::loadDataRepresentation(const std::string& data, const char* type) {
    if (!view || !type || std::strcmp(type, "HTML Document")) return false;
    _source = data;
    view->loadHtml(data);
    return true;
}

// Links of the program's own schemes act only from where a person chose them: "kel:"
// from a clicked link in the main frame of a local page; "kelmessage:" from a local page,
// or from another page on a click.
bool KelWeb::linkAllowed(const kelweb::Navigation& n, bool kelLink) const {
    bool local = starts(n.source, "file:");
    if (kelLink) return n.mainFrame && local && n.userGesture;
    return local || n.userGesture;
}

// Decides by the scheme in front of the first ":". An address with another scheme, or with no ":",
// is left to the engine. The program's own links give Handled whether they were delivered or
// refused, so the engine does not try to load them as pages.
kelweb::Policy KelWeb::decidePolicy(const kelweb::Navigation& n) {
    if (freeing) return kelweb::Policy::Ignore;
    size_t colon = n.url.find(':');
    std::string scheme = colon == std::string::npos ? std::string() : n.url.substr(0, colon);
    bool kelLink = scheme == "kel";
    if (!kelLink && scheme != "kelmessage") return kelweb::Policy::Use;
    const char* prefix = kelLink ? "kel:" : "kelmessage:";
    if (!starts(n.url, prefix)) return kelweb::Policy::Ignore;
    std::string text = kelweb::unescapeKeepingSlash(n.url.substr(std::strlen(prefix)));
    if (!linkAllowed(n, kelLink)) {
        object_warn((t_object*)callbackContext, "refused page link %s%s", prefix, text.c_str());
        return kelweb::Policy::Handled;
    }
    // Kind 0 stands for "kel:" and 1 for "kelmessage:", the same values as in connectURL. The
    // callback owns the copied text.
    if (kelUrlCallback) kelUrlCallback(callbackContext, kelLink ? 0 : 1, copy_text(text));
    return kelweb::Policy::Handled;
}

void KelWeb::createWebViewWithRequest(const std::string& url) {
    if (view && !freeing) view->load(url);
}

// Opening in new windows, downloading, going back and forward and "other" go away.
std::vector<int> KelWeb::contextMenuItems(const std::vector<int>& tags) const {
    static const int removed[] = {1, 2, 4, 5, 7, 9, 10, 19};
    std::vector<int> kept;
    for (int t : tags)
        if (std::find(std::begin(removed), std::end(removed), t) == std::end(removed)) kept.push_back(t);
    return kept;
}

// A new load clears gotTitle and the counts, so that a title or a resource of the page before does
// not count for this one.
void KelWeb::provisionalLoadStarted() {
    gotTitle = 0;
    resourceCount = resourceCompletedCount = resourceFailedCount = 0;
}

// Passes on the title first and then the address for the history. Setting gotTitle tells
// finishLoad() that both have already been reported for this load.
void KelWeb::titleReceived(const char* title, const char* address) {
    if (freeing) return;
    if (titleCallback) titleCallback(callbackContext, title ? title : "");
    if (address && *address && historyCallback) historyCallback(callbackContext, address);
    gotTitle = 1;
}

void KelWeb::loadFinished(const char* address) { finishLoad(address); }

// Ends a load. If no title came, the address stands in for it, or "Untitled" when there is no
// address either, and the history is told here instead of in titleReceived().
void KelWeb::finishLoad(const char* address) {
    if (freeing) return;
    bool has = address && *address;
    if (!gotTitle) {
        if (titleCallback) titleCallback(callbackContext, has ? address : "Untitled");
        if (has && historyCallback) historyCallback(callbackContext, address);
    }
    if (finishLoadCallback) finishLoadCallback(callbackContext);
}

// A move inside a page starts no new load, so title, history and finish are all reported here in
// one go, without regard to gotTitle.
void KelWeb::locationChangedWithinPage(const char* title, const char* address) {
    if (freeing) return;
    bool has = address && *address;
    const char* t = title && *title ? title : has ? address : "Untitled";
    if (titleCallback) titleCallback(callbackContext, t);
    if (has && historyCallback) historyCallback(callbackContext, address);
    if (finishLoadCallback) finishLoadCallback(callbackContext);
}

// Two codes of the "WebKit" domain are not reported as errors: 204 counts as a finished load and
// -999 is dropped. Every other failure goes to the error callback, with an empty text when there
// is no description.
void KelWeb::loadFailed(const char* domain, int code, const char* description, const char* address) {
    if (freeing) return;
    bool webkit = domain && !std::strcmp(domain, "WebKit");
    if (webkit && code == 204) return finishLoad(address);
    if (webkit && code == -999) return;
    if (errorCallback) errorCallback(callbackContext, description ? description : "");
}

// Returns the count before raising it, so the first resource of a load gets 0. It reports nothing
// itself; willSendRequest() has to follow for the new count to be seen.
int KelWeb::identifierForInitialRequest() { return resourceCount++; }
void KelWeb::willSendRequest() { updateResourceStatus(); }
void KelWeb::resourceFinished() {
    resourceCompletedCount++;
    updateResourceStatus();
}
void KelWeb::resourceFailed() {
    resourceFailedCount++;
    updateResourceStatus();
}
void KelWeb::updateResourceStatus() {
    if (!freeing && resourceCallback)
        resourceCallback(callbackContext, resourceCount, resourceCompletedCount, resourceFailedCount);
}

// ---- the plain functions ----

KelWeb* NewKelWebInstance(kelweb::WebEngine* view, void* context) {
    if (!view) return nullptr;
    // The bridge is set up before the script object is attached and the view's host window is
    // cleared. The caller releases the result with FreeKelWebInstance.
    auto* web = (new KelWeb)->initWithView(view, context);
    web->setScriptObject(KelScript::kelScript(), "KelScript");
    view->setHostWindow(0);
    return web;
}

// The script object is deleted first and the bridge's pointer to it cleared. The freeing flag then
// goes up before the view is touched, so whatever the view reports during setHostWindow() no
// longer reaches the callbacks.
void FreeKelWebInstance(KelWeb* web) {
    if (!web) return;
    delete web->getScriptObject();
    web->setScriptObject(nullptr, "KelScript");
    web->free();
    if (web->webView()) web->webView()->setHostWindow(0);
    delete web;
}

bool IsInHostWindow(KelWeb* web) { return web && web->webView() && web->webView()->hasHostWindow(); }
// A window of 0 is ignored, so this function cannot be used to take the view out of its window.
void PutInHostWindow(KelWeb* web, unsigned long window) {
    if (web && web->webView() && window) web->webView()->setHostWindow(window);
}

void SetTitleCallback(KelWeb* web, t_kelweb_title f) {
    if (web) web->setTitleCallback(f);
}
void SetResourceCallback(KelWeb* web, t_kelweb_resource f) {
    if (web) web->setResourceCallback(f);
}
void SetHistoryCallback(KelWeb* web, t_kelweb_history f) {
    if (web) web->setHistoryCallback(f);
}
void SetErrorCallback(KelWeb* web, t_kelweb_error f) {
    if (web) web->setErrorCallback(f);
}
void SetKelUrlCallback(KelWeb* web, t_kelweb_kelurl f) {
    if (web) web->setKelUrlCallback(f);
}

// Calls find as often as the counter says and then raises it: a new search makes one call and
// leaves 2, the next makes two and leaves 3.
void SearchForward(KelWeb* web, const char* text, bool isNew) {
    if (!web || !web->webView() || !text) return;
    if (isNew) s_findcounter = 1;
    for (long i = 0; i < s_findcounter; i++) web->webView()->find(text, true);
    s_findcounter++;
}

// Lowers the shared counter by one and then searches with wrapping one time fewer than the new
// value: a counter of 5 becomes 4 and gives three calls. Below 2, as after a new search, the
// counter is rebuilt by searching without wrapping until find returns false.
void SearchBackward(KelWeb* web, const char* text, bool isNew) {
    if (!web || !web->webView() || !text) return;
    if (isNew) s_findcounter = 1;
    long c = s_findcounter;
    s_findcounter = c - 1;
    if (c < 2) {
        // Counts the occurrences after the selection.
        s_findcounter = 0;
        while (web->webView()->find(text, false)) s_findcounter++;
    } else if (s_findcounter >= 2) {
        for (long i = 0; i < s_findcounter - 1; i++) web->webView()->find(text, true);
    }
}

namespace {
void edit(KelWeb* web, const char* command) {
    if (web && web->webView()) web->webView()->edit(command);
}
// A missing bridge or view answers false, so callers need no test of their own.
bool can(KelWeb* web, const char* command) { return web && web->webView() && web->webView()->canEdit(command); }
} // namespace

void CopySelected(KelWeb* web) { edit(web, "Copy"); }
void CutSelected(KelWeb* web) { edit(web, "Cut"); }
void PasteSelected(KelWeb* web) { edit(web, "Paste"); }
void SelectAll(KelWeb* web) { edit(web, "SelectAll"); }
bool CanCopy(KelWeb* web) { return can(web, "Copy"); }
bool CanCut(KelWeb* web) { return can(web, "Cut"); }
bool CanPaste(KelWeb* web) { return can(web, "Paste"); }
bool CanSelectAll(KelWeb*) { return true; }
