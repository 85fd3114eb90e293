// A web engine that records what the bridge asks of it: the addresses loaded, every find
// with its wrap flag, the editing commands; its page holds a given number of matches.
#pragma once

#include "help/kel_web.h"

#include <map>
#include <string>
#include <vector>

namespace webtest {

class FakeEngine : public kelweb::WebEngine {
public:
    void load(const std::string& url) override { loads.push_back(url); }
    void loadHtml(const std::string& html) override { loads.push_back("html:" + html); }
    void reload() override { reloads++; }
    // Matches after the selection: a search without wrapping runs out, one with wrapping never does.
    bool find(const std::string& text, bool wrap) override {
        finds.push_back({text, wrap});
        if (wrap) return matches > 0;
        if (left <= 0) return false;
        left--;
        return true;
    }
    void edit(const char* command) override { edits.push_back(command); }
    bool canEdit(const char* command) override { return can[command]; }
    void setScroll(double x, double y) override { scrolled = {x, y}; }
    std::string documentHtml() override { return "<html>page</html>"; }
    bool hasHostWindow() override { return host != 0; }
    void setHostWindow(unsigned long w) override { host = w; }

    std::vector<std::string> loads;
    std::vector<std::pair<std::string, bool>> finds;
    std::vector<std::string> edits;
    std::map<std::string, bool> can;
    std::pair<double, double> scrolled{-1, -1};
    int reloads = 0;
    int matches = 3, left = 3;
    unsigned long host = 7;
};

} // namespace webtest
