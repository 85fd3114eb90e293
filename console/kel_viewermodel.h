// The console viewer's model: the console rows that pass a viewer's filters, each with
// its measured widths and display lines. Colours and events go to the owning viewer
// box as messages, so the model holds no colours. Text measuring is a seam: the
// toolkit layer measures with real fonts, headless code with a fixed-width stand-in.
#ifndef KEL_CONSOLE_VIEWERMODEL_H
#define KEL_CONSOLE_VIEWERMODEL_H

#include "console/kel_console.h"

#ifdef __cplusplus
#include <string>
#include <unordered_map>
#include <vector>

typedef struct _kelpcre t_kelpcre;

namespace kel {

struct ViewerFont {
    std::string name = "Arial";
    double height = 12.;
};

// Measures text in a viewer font (bold: the font's bold form).
class ViewerMeasure {
public:
    virtual ~ViewerMeasure() = default;
    virtual bool isFixedWidth(const ViewerFont& f) = 0;
    virtual float textWidth(const ViewerFont& f, bool bold, const std::string& text) = 0;
    virtual float fontHeight(const ViewerFont& f, bool bold) = 0;
    // Width of the widest line of a text laid out without wrapping.
    virtual float layoutWidth(const ViewerFont& f, const std::string& text) = 0;
    // Height of the text's bounding box when wrapped to a line width.
    virtual float wrappedHeight(const ViewerFont& f, const std::string& text, float width) = 0;
};

// Every glyph is 0.5 x the height wide; lines break at blanks, or inside a word too long.
class FixedMeasure : public ViewerMeasure {
public:
    bool isFixedWidth(const ViewerFont&) override { return true; }
    float textWidth(const ViewerFont& f, bool, const std::string& text) override;
    float fontHeight(const ViewerFont& f, bool) override { return float(f.height); }
    float layoutWidth(const ViewerFont& f, const std::string& text) override;
    float wrappedHeight(const ViewerFont& f, const std::string& text, float width) override;
};

// The measure models use when made without one (null: the fixed-width stand-in).
void viewer_set_default_measure(ViewerMeasure* m);

struct PRCache {
    char flag = 0;
    float prefixwidth = 0;
    int32_t textwidth = 0;
};

// What the list component asks while painting (plain types, so headless code can answer).
class EventViewerModel {
public:
    virtual ~EventViewerModel() = default;
    virtual void getNumRows(int& n) = 0;
    virtual int getCachedNumRows() = 0;
    virtual void getDataForRow(int row, std::string& name, float& prefixWidth, std::string& text) = 0;
    virtual void getBadgeForRow(int row, long& badge) = 0;
    virtual int getLinesForRow(int row) = 0;
    virtual void getBackgroundRowColor(int row, t_jrgba& c) = 0;
    virtual void getSelectedBackgroundRowColor(int row, t_jrgba& c) = 0;
    virtual void getBackgroundColor(t_jrgba& c) = 0;
    virtual void getTextRowColor(int row, t_jrgba& c) = 0;
    virtual void getObjectTextColor(int row, bool hovered, t_jrgba& c) = 0;
    virtual void updateData() = 0;
    virtual ViewerFont getFont() = 0;
    virtual void setFont(const ViewerFont& f) = 0;
    virtual void setDestinationWidth(int w) = 0;
    virtual void selectionChanged() = 0;
    // A pop-up click (right button or control key) at a screen position.
    virtual void rowClicked(int row, bool popup, int screenx, int screeny) = 0;
    virtual void rowDoubleClicked(int row) = 0;
    virtual void mouseIsOverRow(int row) = 0;
    virtual void openFiles(const std::vector<std::string>& paths) = 0;
    virtual bool getShowTimes() = 0;
    virtual float getTimeStampWidth() = 0;
    virtual std::string getTimeStampForRow(int row) = 0;
};

class KelWindowEventViewerModel : public EventViewerModel {
public:
    // measure null: the default measure. The box answers "fontname" and "fontsize".
    KelWindowEventViewerModel(t_object* console, t_object* box, ViewerMeasure* measure = nullptr);
    ~KelWindowEventViewerModel() override;

    void getNumRows(int& n) override;
    int getCachedNumRows() override { return cachednumrows; }
    void getDataForRow(int row, std::string& name, float& prefixWidth, std::string& text) override;
    void getBadgeForRow(int row, long& badge) override;
    int getLinesForRow(int row) override;
    void getBackgroundRowColor(int row, t_jrgba& c) override;
    void getSelectedBackgroundRowColor(int row, t_jrgba& c) override;
    void getBackgroundColor(t_jrgba& c) override;
    void getTextRowColor(int row, t_jrgba& c) override;
    void getObjectTextColor(int row, bool hovered, t_jrgba& c) override;
    void updateData() override { filterChanged(); }
    ViewerFont getFont() override { return font; }
    void setFont(const ViewerFont& f) override;
    void setDestinationWidth(int w) override;
    void selectionChanged() override;
    void rowClicked(int row, bool popup, int screenx, int screeny) override;
    void rowDoubleClicked(int row) override;
    void mouseIsOverRow(int row) override;
    void openFiles(const std::vector<std::string>& paths) override;
    bool getShowTimes() override { return showtimes; }
    float getTimeStampWidth() override { return timestampwidth; }
    std::string getTimeStampForRow(int row) override;

    void setTextFilter(const std::string& text);
    void clearFilterList();
    void filterChanged();
    void applyFilter(long first, long end);
    bool performFilter(t_postrow* row);
    void widthChanged();
    void fontChanged();
    t_postrow* rowAt(int i) const { return i >= 0 && size_t(i) < rows.size() ? rows[size_t(i)] : nullptr; }
    const PRCache* cacheFor(t_postrow* row) const;
    // Minutes text of an age in milliseconds.
    static std::string timeStampText(double ageMs);

    t_object* console;
    t_object* box;
    std::vector<t_postrow*> rows;
    std::vector<int32_t> lines;
    long kindfilter = -1;
    std::vector<t_object*> patcherfilter;
    std::vector<t_symbol*> classfilter;
    std::vector<t_object*> objectfilter;
    t_object* onlypatcher = nullptr;
    long seen = 0;
    bool showtimes = false;

private:
    void add(t_postrow* row);
    PRCache measure(t_postrow* row);
    int32_t calculateRowLines(t_postrow* row, const PRCache& c);
    bool matches(const char* s) const;

    // Rows are keyed by address; an entry also keeps what it was measured from, so a later
    // row at a freed row's address is measured afresh unless it reads the same.
    struct Entry {
        PRCache c;
        t_symbol* refname;
        t_atom_long badge;
        size_t texthash;
    };
    std::unordered_map<t_postrow*, Entry> cache;
    std::unordered_map<t_symbol*, float> namewidths;
    ViewerFont font;
    ViewerMeasure* measurer;
    FixedMeasure fixed;
    bool fixedwidth = false;
    float charwidth = 0;
    std::string textfilter;
    int cachednumrows = 0;
    int destwidth = 500;
    t_kelpcre* regex = nullptr;
    float timestampwidth = 0;
};

} // namespace kel
#endif

#endif
