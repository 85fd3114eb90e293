// The plain native window of a "jglbox": an X11 child window on which outside code draws.
// It takes no input of its own, so every press the drawing code does not take, the right
// press among them, goes on to the window it lies in (the box's view).
#pragma once

class KelNSView {
public:
    // Made 100 by 100 at the top left of the parent X11 window; no window without a display.
    explicit KelNSView(unsigned long parent);
    ~KelNSView();
    KelNSView(const KelNSView&) = delete;
    KelNSView& operator=(const KelNSView&) = delete;
    unsigned long window() const { return id; }
    // Shown or hidden (hidden when made) through the embedding that holds it.
    void setShown(bool on);
    // The screen's root window (0 without a display), where a window waits to be taken in.
    static unsigned long rootWindow();
    static constexpr int kInitialSize = 100;

private:
    void embeddingInfo(bool mapped);
    unsigned long id = 0;
};
