/*
 * Shows a scrolling grid of pictures inside a patcher box and fills it from a controller object.
 * photogrid_refresh asks the controller for a result count, then photogrid2_load handles one
 * result per queue call until that count is reached. Items make their pictures in paint and turn
 * mouse events into messages to the box, whose handlers relay them to the controller. The grid
 * holds its items by shared pointer, and a process-wide cache also holds those loaded from
 * results, so a refilled grid can reuse them.
 */
#include "browser/kel_photogrid2_juce.h"

#include "data/dictionary.h"
#include "files/kel_path.h"
#include "graphics/jgraphics.h"
#include "graphics/jgraphics_juce.h"
#include "kernel/kel_attr.h"
#include "patcher/kel_boxclass.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "patcher/kel_jdrag.h"
#include "ui/widgets/interaction/kel_popupmenu.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
t_class* s_photogrid = nullptr;
t_symbol* sym(const char* s) { return gensym(s); }
// Message arguments travel as untyped pointers, so an integer is widened to pointer size first.
void* as_arg(long v) { return (void*)(intptr_t)v; }
// One per process: items by file name, shared with the grids that show them.
struct Photo2ComponentCache {
    std::map<t_symbol*, std::shared_ptr<kel::browser::Photo2Component>> items;
};
Photo2ComponentCache* s_cache = nullptr;

// A missing controller, or one without the method, gives null and leaves output arguments
// untouched, so outputs need a default value before the call.
void* tell_controller(t_photogrid* x, const char* sel, void* a = nullptr, void* b = nullptr, void* c = nullptr,
                      void* d = nullptr, void* e = nullptr, void* f = nullptr) {
    if (!x->controller || !zgetfn(x->controller, sym(sel))) return nullptr;
    return object_method(x->controller, sym(sel), a, b, c, d, e, f);
}

// A dictionary's text at the key, as a string or a symbol.
std::string text_at(t_dictionary* d, const char* key) {
    // The text is copied into the returned string, so the caller may free the dictionary
    // afterwards. If neither lookup succeeds the result is empty.
    const char* s = nullptr;
    if (dictionary_getstring(d, sym(key), &s) == KEL_ERR_NONE && s) return s;
    t_symbol* y = nullptr;
    if (dictionary_getsym(d, sym(key), &y) == KEL_ERR_NONE && y) return y->s_name;
    return {};
}
} // namespace

namespace kel::browser {

// ---- the cache ----

std::shared_ptr<Photo2Component> photo2_cache_find(t_symbol* key) {
    if (!s_cache) return nullptr;
    auto it = s_cache->items.find(key);
    return it == s_cache->items.end() ? nullptr : it->second;
}
void photo2_cache_store(t_symbol* key, std::shared_ptr<Photo2Component> photo) {
    // Created on demand, because a store can come before the class is set up or after
    // photogrid2_shutdown.
    if (!s_cache) s_cache = new Photo2ComponentCache();
    // The replaced item is freed once no grid holds it either.
    s_cache->items[key] = std::move(photo);
}
long photo2_cache_size() { return s_cache ? (long)s_cache->items.size() : 0; }

// ---- scaling ----

Placement photo2_place(int sW, int sH, int a, int b, bool fit, bool centred) {
    // Works out which part of the source to read (from) and which part of the target to fill (to).
    // Sizes of zero or less return the default Placement, which also keeps the divisions below
    // valid.
    Placement p;
    const float sw = (float)sW, sh = (float)sH, fa = (float)a, fb = (float)b;
    if (sW <= 0 || sH <= 0 || a <= 0 || b <= 0) return p;
    if (!fit) {
        float w = sw, h = sh;
        // Fills the target by cropping the source along one axis. A 400x200 source in a 100x100
        // target has ratio 2 against 1, so w = 200 * 100 / 100 = 200 and h stays 200; centred
        // gives x = 100, which reads the middle square.
        if (fa / fb > sw / sh) h = sw * fb / fa;
        else w = sh * fa / fb;
        const float x = centred ? (sw - w) / 2 : 0, y = centred ? (sh - h) / 2 : 0;
        p.from = {x, y, w, h};
        p.to = {0, 0, fa, fb};
        return p;
    }
    // Fit keeps the whole source and never enlarges it. In a 100x100 target a 50x40 source stays
    // at scale 1, while a 50x300 one gets 100 / 300. The result starts at the top left; centred
    // has no effect here.
    float scale = 1;
    if (sW < a || sH < b) {
        if (sW > a) scale = fa / sw;
        else if (sH > b) scale = fb / sh;
    } else {
        // Both sides reach the target here, so the relatively longer one sets the scale: 400x200
        // in 100x100 gives 100 / 400 = 0.25 and a 100x50 picture.
        scale = sw / sh > fa / fb ? fa / sw : fb / sh;
    }
    p.from = {0, 0, sw, sh};
    p.to = {0, 0, sw * scale, sh * scale};
    return p;
}

// ---- one item ----

Photo2Component::Photo2Component(t_photogrid* b, const juce::String& n, short p) : box(b), name(n), path(p) {
    isSVG = name.endsWithIgnoreCase(".svg");
    // Read once at construction, so a later change of the box attribute doesn't reach this item.
    playPreview = b && b->playpreview;
}
Photo2Component::~Photo2Component() { stopTimer(); }

// Renders the picture at w by h into image. An image supplier takes precedence over kind. On
// failure image keeps its previous contents, so paint can go on showing the last preview frame.
bool Photo2Component::makeImage(int w, int h) {
    if (!box || w <= 0 || h <= 0) return false;
    t_jsurface* surface = nullptr;
    if (box->imagesupplier) {
        object_method(box->imagesupplier, sym("supplyimage"), as_arg(item), (void*)name.toRawUTF8(), as_arg(path), &surface);
    } else if (box->kind == sym("imagefile")) {
        surface = jgraphics_image_surface_create_from_file(name.toRawUTF8(), path);
    } else if (box->kind == sym("snippetfile")) {
        t_dictionary* d = nullptr;
        if (dictionary_read(name.toRawUTF8(), path, &d) == KEL_ERR_NONE && d) {
            t_object* patcher = nullptr;
            t_object* info = nullptr;
            // The picture is base64 text nested under patcher, snippetinfo, image. Both inner
            // dictionaries are reached through d, so only d is freed, once the surface has been
            // made.
            if (dictionary_getdictionary(d, sym("patcher"), &patcher) == KEL_ERR_NONE && patcher &&
                dictionary_getdictionary((t_dictionary*)patcher, sym("snippetinfo"), &info) == KEL_ERR_NONE && info) {
                const std::string b64 = text_at((t_dictionary*)info, "image");
                if (!b64.empty()) surface = jgraphics_image_surface_create_from_base64(b64.c_str(), (unsigned long)b64.size());
            }
            object_free(d);
        }
    }
    if (!surface) return false;
    // src is reached through the surface, so the surface may be destroyed only after the draw, or
    // on the early return.
    juce::Image* src = jgraphics_image_from_surface(surface);
    if (!src || !src->isValid()) {
        jgraphics_surface_destroy(surface);
        return false;
    }
    sourceWidth = src->getWidth();
    sourceHeight = src->getHeight();
    juce::Image target(juce::Image::ARGB, w, h, true);
    {
        // The Graphics object is scoped so that drawing has ended before target is stored in
        // image.
        juce::Graphics g(target);
        // The background becomes part of the image; it shows where fit scaling leaves space and
        // through transparent pixels.
        g.fillAll(juce_color_from_jrgba(&box->imagebgcolor));
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        const Placement p = photo2_place(sourceWidth, sourceHeight, w, h, box->scalingmode == 1, box->centeringmode != 0);
        g.drawImage(*src, (int)p.to.getX(), (int)p.to.getY(), (int)p.to.getWidth(), (int)p.to.getHeight(),
                    (int)p.from.getX(), (int)p.from.getY(), (int)p.from.getWidth(), (int)p.from.getHeight());
    }
    jgraphics_surface_destroy(surface);
    image = target;
    return true;
}

// A drawing with its black in the results' light row colour, so it reads on the grid.
std::unique_ptr<juce::Drawable> remapped(std::unique_ptr<juce::Drawable> d) {
    // A null drawing passes through, so callers can wrap a load that may have failed.
    if (d) d->replaceColour(juce::Colours::black, jcolor_named("patcherbrowser_results_lightrowbg"));
    return d;
}
std::unique_ptr<juce::Drawable> drawing_of_file(const juce::String& name, short path) {
    char full[MAX_PATH_CHARS];
    // A path that can't be converted and a file JUCE can't read both end in null, and paint then
    // marks the item noImage.
    if (path_toabsolutesystempath(path, name.toRawUTF8(), full) != 0) return nullptr;
    return remapped(juce::Drawable::createFromImageFile(juce::File(juce::String::fromUTF8(full))));
}
std::unique_ptr<juce::Drawable> no_picture() {
    auto* shared = (juce::Drawable*)jsvg_load_drawable("no.svg", nullptr);
    // Recolouring a copy leaves the loader's own drawable unchanged.
    return shared ? remapped(shared->createCopy()) : nullptr;
}

// Tests the 24 by 24 square around the round button drawn in paint, so the two must be changed
// together. At width 100 it covers x from 38 up to 62 and y from 20 up to 44, upper ends excluded.
bool Photo2Component::overButton(float w, float x, float y) {
    return x >= w / 2 - 12 && x < w / 2 + 12 && y >= 20 && y < 44;
}

void Photo2Component::paint(juce::Graphics& g) {
    const int w = getWidth(), h = getHeight();
    // Loading happens at paint time, not when the item is made. noImage latches a failure, so an
    // unreadable file isn't tried again at each repaint.
    if (isSVG && !noImage && !drawing && !(drawing = drawing_of_file(name, path))) noImage = true;
    // Rendering waits while the fade timer runs. The image is two pixels smaller than the cell,
    // which leaves a one pixel margin on each side.
    if (!isSVG && !noImage && !isTimerRunning() && image.isNull() && !makeImage(w - 2, h - 2)) noImage = true;
    // The text comes from the controller through photogrid_gettext, and a title left null draws as
    // empty. With info, the title takes the upper half and info the lower; without it the title
    // sits in the lower half.
    auto title = [&](juce::Colour c) {
        char* t = nullptr;
        char* info = nullptr;
        if (box) object_method(box, sym("gettext"), as_arg(item), &t, &info);
        g.setColour(c);
        const float half = (h - 2) / 2.0f;
        g.setFont(juce::Font("Arial", 12.0f, juce::Font::bold));
        const juce::String tt = juce::String::fromUTF8(t ? t : "");
        if (info && *info) {
            g.drawText(tt, juce::Rectangle<float>(1, 1, (float)w - 2, half), juce::Justification::centred, true);
            g.setFont(juce::Font("Arial", 12.0f, juce::Font::plain));
            g.drawText(juce::String::fromUTF8(info), juce::Rectangle<float>(1, half, (float)w - 2, half),
                       juce::Justification::centred, true);
        } else {
            g.drawText(tt, juce::Rectangle<float>(1, half, (float)w - 2, half), juce::Justification::centred, true);
        }
    };
    // Tested before isSVG because that branch dereferences drawing, which is null after a failed
    // SVG load. The substitute picture is loaded once and kept in drawing.
    if (noImage) {
        if (!drawing) drawing = no_picture();
        if (drawing)
            drawing->drawWithin(g, juce::Rectangle<float>(0.2f * w, 0.2f * h, 0.6f * w, 0.6f * h), juce::RectanglePlacement::centred, 1.0f);
        title(juce::Colours::white);
    } else if (isSVG) {
        drawing->drawWithin(g, juce::Rectangle<float>(0, 0, (float)w, (float)h), juce::RectanglePlacement::centred, 1.0f);
    } else {
        // A started preview renders a new frame at each paint. If no frame comes and readpending
        // is zero, the button goes back to its stopped look and the last image stays.
        if (playPreview && previewStarted && !makeImage(w - 2, h - 2) && box && !box->readpending) playing = false;
        if (!image.isNull())
            g.drawImage(image, 0, 0, image.getWidth(), image.getHeight(), 1, 1, w - 2, h - 2);
    }
    if (opacity > 0) {
        g.setColour(juce::Colour(40, 40, 40).withAlpha(opacity));
        g.fillRect(0, 0, w - 2, h - 2);
        // While fading out, opacity is above zero but hovered is false, so only the dark layer is
        // drawn, without title or button.
        if (hovered) {
            title(juce::Colours::white);
            if (playPreview) {
                g.setColour(juce::Colours::white.withAlpha(pointerOverButton ? 0.8f : 0.6f));
                g.drawEllipse((float)w / 2 - 12, 20, 24, 24, 4);
                if (playing) {
                    g.fillRect((float)w / 2 - 5, 27.0f, 4.0f, 10.0f);
                    g.fillRect((float)w / 2 + 1, 27.0f, 4.0f, 10.0f);
                } else {
                    juce::Path t;
                    t.addTriangle((float)w / 2 - 4, 27, (float)w / 2 + 5, 32, (float)w / 2 - 4, 37);
                    g.fillPath(t);
                }
            }
        }
    }
    // Drawn last so the frame stays on top of the picture and the dark layer.
    if (content && content->isSelected(item)) {
        g.setColour(jcolor_named("patcher_box_selection"));
        g.drawRect(juce::Rectangle<float>(0, 0, w - 1.5f, h - 1.5f), 3.0f);
    }
}

void Photo2Component::timerCallback() {
    // The limit is checked before stepping. After mouseEnter sets 0.2, the first tick gives 0.4
    // and the second stops the timer; after mouseExit the ticks give 0.2, then 0, then stop.
    if ((step > 0 && opacity >= 0.4f) || (step < 0 && opacity <= 0)) {
        stopTimer();
        return;
    }
    opacity += step;
    repaint();
}

void Photo2Component::mouseEnter(const juce::MouseEvent&) {
    if (box && content && content->count() > 0) object_method(box, sym("mousetrack"), as_arg(item));
    hovered = true;
    // The sign of step is the fade direction. Setting opacity too means that entering again during
    // a fade-out restarts at 0.2.
    opacity = step = 0.2f;
    startTimer(100);
}

void Photo2Component::mouseExit(const juce::MouseEvent&) {
    hovered = false;
    pointerOverButton = false;
    step = -0.2f;
    startTimer(100);
}

void Photo2Component::mouseMove(const juce::MouseEvent& e) {
    const bool over = overButton((float)getWidth(), e.position.x, e.position.y);
    // Only the button's brightness depends on this, so a repaint is needed just when the pointer
    // crosses its edge.
    if (over != pointerOverButton) {
        pointerOverButton = over;
        repaint();
    }
}

void Photo2Component::mouseDown(const juce::MouseEvent& e) {
    if (!box || !content) return;
    if (e.mods.isPopupMenu()) {
        long count = 0;
        t_symbol** labels = nullptr;
        object_method(box, sym("getcontextmenu"), as_arg(item), &count, &labels);
        if (count <= 0 || !labels) return;
        auto menu = std::make_shared<DarkStylePopupMenu>();
        // Entries are numbered from 1 because JUCE reports 0 for a dismissed menu; the callback
        // subtracts 1 to give the box a zero-based entry.
        for (long k = 0; k < count; ++k) menu->addItem((int)k + 1, juce::String::fromUTF8(labels[k] ? labels[k]->s_name : ""));
        const juce::Point<int> at = e.getScreenPosition();
        t_photogrid* b = box;
        const int it = item;
        // The menu runs asynchronously, so the lambda holds the shared pointer to keep it alive
        // until the callback. It works on copies of box and index, not on this item.
        menu->showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({at.x, at.y, 1, 1}), [b, it, menu](int chosen) {
            if (chosen > 0) object_method(b, sym("contextmenu"), as_arg(it), as_arg(chosen - 1));
        });
        return;
    }
    mouseIsDown = true;
    if (playPreview && overButton((float)getWidth(), e.position.x, e.position.y)) {
        const bool play = !playing;
        if (play) previewStarted = true;
        // One item per grid holds the preview, so the previous holder is reset before this one
        // takes over. previewed is -1 when there is none.
        if (content->previewed != item && content->previewed >= 0 && content->previewed < content->count()) {
            Photo2Component* old = content->itemAt(content->previewed);
            old->previewStarted = old->playing = false;
            old->repaint();
        }
        playing = play;
        content->previewed = item;
        if (box->imagesupplier)
            object_method(box->imagesupplier, sym("playpreview"), box, as_arg(item), (void*)name.toRawUTF8(), as_arg(path),
                          as_arg(play ? 1 : 0));
        repaint();
        // A press on the button ends here: it neither changes the selection nor counts as a click.
        return;
    }
    // The selection changes before the message goes out, so a controller that reads the selected
    // attribute in response gets the new rows.
    content->selectByModifiers(item, e.mods, false);
    object_method(box, sym("mouse"), as_arg(item), as_arg(e.getNumberOfClicks()), as_arg(1));
}

void Photo2Component::mouseUp(const juce::MouseEvent&) {
    mouseIsDown = false;
    if (box) {
        object_method(box, sym("mouse"), as_arg(item), as_arg(0), as_arg(0));
        // Sent on every release, with or without a drag; the controller then gets
        // enableclickscreen with 1.
        object_method(box, sym("dragend"));
    }
    dragStarted = false;
    repaint();
}

void Photo2Component::mouseDrag(const juce::MouseEvent& e) {
    // dragStarted allows one drag per press and is cleared in mouseUp. Items without a picture
    // don't start a drag.
    if (!box || !content || dragStarted || !e.mouseWasDraggedSinceMouseDown() || noImage) return;
    t_jdrag* d = nullptr;
    for (int i : content->selection()) {
        t_object* o = nullptr;
        tell_controller(box, "results_getdrag", as_arg(i), &o);
        // Rows for which the controller gives no object are left out. If none gives one, desc
        // stays null and dragStarted false, so the next movement tries again.
        if (!o) continue;
        if (!d) d = jdrag_new();
        if (d) jdrag_addsource(d, o, nullptr);
    }
    const char* desc = d ? jdrag_tostring(d) : nullptr;
    if (!desc || !*desc) return;
    dragStarted = true;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
    if (!container) return;
    juce::Image img(juce::Image::ARGB, getWidth(), getHeight(), true);
    {
        juce::Graphics g(img);
        const bool was = hovered;
        const float op = opacity;
        hovered = false;
        opacity = 0;
        if (!image.isNull()) g.drawImage(image, 0, 0, image.getWidth(), image.getHeight(), 1, 1, getWidth() - 2, getHeight() - 2);
        hovered = was;
        opacity = op;
    }
    img.multiplyAllAlphas(0.6f);
    object_method(box, sym("dragstart"));
    // JUCE expects the image corner relative to the pointer. Grabbed at (30, 20), the image is
    // offset by (-30, -20) and stays under the same point.
    juce::Point<int> offset = -e.getPosition();
    container->startDragging(juce::String::fromUTF8(desc), this, juce::ScaledImage(img), true, &offset);
}

// ---- the grid ----

void PhotoGrid2ContentComponent::addItem(std::shared_ptr<Photo2Component> photo) {
    if (!photo) return;
    // The index is the photo's position in items; selection, previewed and the box messages use
    // it, so items may only be appended. The caller runs layout afterwards.
    photo->item = (int)items.size();
    photo->content = this;
    photo->playing = false;
    addAndMakeVisible(photo.get());
    lastAdded = photo->name;
    items.push_back(std::move(photo));
}

void PhotoGrid2ContentComponent::removeAllItems() {
    for (auto& p : items) {
        removeChildComponent(p.get());
        // Null content marks the item as free, which lets photogrid2_load take it from the cache
        // again. This comes before items.clear(), which destroys items nobody else holds.
        p->content = nullptr;
    }
    items.clear();
    selected.clear();
    previewed = lastSelected = -1;
}

void PhotoGrid2ContentComponent::layout(int vw) {
    columns = PhotoGrid2Component::columnsFor(vw, box ? box->itemsize : 80);
    // Rounds up so that a partial row counts. Width 400, itemsize 80 and 12 items give 5 columns,
    // (12 + 4) / 5 = 3 rows and height 240; item 7 goes to column 2 of row 1, at (160, 80).
    const int rows = ((int)items.size() + columns - 1) / columns;
    setSize(vw, std::max(100, (int)(rows * ((double)vw / columns))));
    const int cell = getWidth() / columns;
    for (size_t i = 0; i < items.size(); ++i)
        items[i]->setBounds((int)(i % (size_t)columns) * cell, (int)(i / (size_t)columns) * cell, cell, cell);
    if (box && box->imagesupplier) object_method(box->imagesupplier, sym("imagedimensions"), as_arg(cell), as_arg(cell));
}

// Applies a click to the selection. lastSelected is the row from which the next shift click
// extends. An index outside the list clears both.
void PhotoGrid2ContentComponent::selectByModifiers(int it, juce::ModifierKeys mods, bool popup) {
    const int n = (int)items.size();
    if (it < 0 || it >= n) {
        selected.clear();
        lastSelected = -1;
    } else if (!multiSelect) {
        selected = {it};
        lastSelected = it;
    } else if (mods.isCommandDown()) {
        if (!selected.erase(it)) selected.insert(it);
        lastSelected = it;
    } else if (mods.isShiftDown() && lastSelected >= 0) {
        // The range includes both ends and adds to what is selected: with lastSelected 2, a shift
        // click on 5 inserts 2 to 5, and 5 becomes the next start.
        for (int k = std::min(lastSelected, it); k <= std::max(lastSelected, it) && k < n; ++k) selected.insert(k);
        lastSelected = it;
    } else if (popup && selected.count(it)) {
        return;
    } else {
        // A press on a selected item keeps the whole set, so that mouseDrag can carry several
        // items.
        if (!selected.count(it)) selected = {it};
        lastSelected = it;
    }
    for (auto& p : items) p->repaint();
}

void PhotoGrid2ContentComponent::setSelection(const std::set<int>& rows) {
    selected.clear();
    for (int r : rows)
        if (r >= 0 && r < (int)items.size()) selected.insert(r);
    // Rows outside the list were dropped above. lastSelected is kept if it is still selected;
    // otherwise it moves to the first row of the set, or to -1 when the set is empty.
    if (!selected.count(lastSelected)) lastSelected = selected.empty() ? -1 : *selected.begin();
    for (auto& p : items) p->repaint();
}

void PhotoGrid2ContentComponent::paint(juce::Graphics& g) {
    if (box) g.fillAll(juce_color_from_jrgba(&box->bgcolor));
}

// The result is at least 2, so layout can divide by it. Width 250 with size 80 gives 3; with size
// 200 the division gives 1, which is raised to 2.
int PhotoGrid2Component::columnsFor(int vw, long itemsize) {
    if (vw < 101) return 2;
    const long size = itemsize > 0 ? itemsize : 80;
    return std::max(2, (int)(vw / size));
}

PhotoGrid2Component::PhotoGrid2Component(t_photogrid* box) : grid(box) {
    // The false argument keeps the viewport from deleting grid, which is a member of this object.
    setViewedComponent(&grid, false);
    grid.multiSelect = box && box->multiselect;
}

void PhotoGrid2Component::resized() {
    juce::Viewport::resized();
    grid.layout(getWidth());
}

} // namespace kel::browser

using kel::browser::Photo2Component;
using kel::browser::PhotoGrid2Component;

// Queue callback that handles one result and queues itself again, which spreads a long list over
// many calls. A result without a dictionary, file name or usable path adds no item but still
// advances loadindex, so the end is reached and results_refreshed goes out.
KEL_API void photogrid2_load(t_photogrid* x) {
    if (!x) return;
    if (x->loadindex >= x->resultcount) {
        object_notify(x, sym("results_refreshed"), nullptr);
        return;
    }
    auto* d = (t_dictionary*)tell_controller(x, "getnthresult", as_arg(x->loadindex));
    if (d && x->component) {
        std::string file = text_at(d, "filename"), folder;
        t_object* meta = nullptr;
        if (dictionary_getdictionary(d, sym("metadata"), &meta) == KEL_ERR_NONE && meta) folder = text_at((t_dictionary*)meta, "path");
        char joined[MAX_PATH_CHARS], name[MAX_FILENAME_CHARS] = "";
        std::snprintf(joined, sizeof joined, "%s/%s", folder.c_str(), file.c_str());
        short path = 0;
        if (!file.empty() && path_frompathname(joined, &path, name) == 0 && name[0]) {
            t_symbol* key = gensym(name);
            std::shared_ptr<Photo2Component> p = kel::browser::photo2_cache_find(key);
            if (!p || p->content) {
                // A new item, or the cached one is already shown by a grid: that grid keeps it.
                p = std::make_shared<Photo2Component>(x, juce::String::fromUTF8(name), path);
                kel::browser::photo2_cache_store(key, p);
            }
            x->component->content().addItem(p);
            // Laid out after each item, so the grid grows while loading goes on.
            x->component->content().layout(x->component->getWidth());
        }
    }
    ++x->loadindex;
    qelem_set(x->qelem);
}

namespace {

// Restarts loading from the first result. If the controller doesn't answer results_count, n stays
// 0 and the next load call goes straight to results_refreshed. The closing -1 tells the controller
// that no item is selected.
void photogrid_refresh(t_photogrid* x) {
    if (!x->component || !x->controller) return;
    x->component->content().removeAllItems();
    x->component->setViewPosition(0, 0);
    long n = 0;
    tell_controller(x, "results_count", &n);
    x->resultcount = n;
    x->loadindex = 0;
    qelem_set(x->qelem);
    tell_controller(x, "results_itemselected", as_arg(-1));
}

// Adds a single file without going through the cache. A name that can't be located is ignored.
void photogrid_additem(t_photogrid* x, t_symbol* s) {
    if (!s || !x->component) return;
    char name[MAX_PATH_CHARS];
    std::snprintf(name, sizeof name, "%s", s->s_name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) return;
    x->component->content().addItem(std::make_shared<Photo2Component>(x, juce::String::fromUTF8(name), path));
    x->component->content().layout(x->component->getWidth());
}

// Drops are taken only while there is no controller to supply the contents.
long photogrid_acceptsdrag(t_photogrid* x, t_object*, t_object*) { return x->controller ? 0 : 1; }
void photogrid_dragdrop(t_photogrid* x, t_object* drag) {
    const char* first = drag ? jdrag_getitemstring((t_jdrag*)drag, 0, 0, 0) : nullptr;
    if (first) photogrid_additem(x, gensym(first));
}

void photogrid_mouse(t_photogrid* x, long item, long clicks, long down) {
    // Releases are ignored. A double click therefore sends results_itemselected for its first
    // press and results_itemdblclick for its second.
    if (!down) return;
    tell_controller(x, clicks < 2 ? "results_itemselected" : "results_itemdblclick", as_arg(item));
}
void photogrid_mousetrack(t_photogrid* x, long item) { tell_controller(x, "results_displayinfo", as_arg(item)); }
void photogrid_getdrag(t_photogrid* x, long item, t_object** out) { tell_controller(x, "results_getdrag", as_arg(item), out); }
void photogrid_gettext(t_photogrid* x, long item, char** title, char** info) {
    char mustfree = 0;
    // Cleared first, so paint can test the pointers even when no controller answers.
    if (title) *title = nullptr;
    if (info) *info = nullptr;
    tell_controller(x, "results_getitem", as_arg(item), as_arg(0), title, nullptr, info, &mustfree);
}
void photogrid_refreshpreview(t_photogrid* x) {
    if (!x->component) return;
    auto& c = x->component->content();
    // A repaint is enough, because paint renders the next frame itself once a preview has started.
    if (c.previewed >= 0 && c.previewed < c.count()) c.itemAt(c.previewed)->repaint();
}
void photogrid_contextmenu(t_photogrid* x, long item, long entry) {
    tell_controller(x, "results_contextmenu", as_arg(item), as_arg(entry));
}
void photogrid_getcontextmenu(t_photogrid* x, long item, long* count, t_symbol*** labels) {
    // A count of 0 is what mouseDown sees without an answer, and it then opens no menu.
    if (count) *count = 0;
    tell_controller(x, "results_getcontextmenu", as_arg(item), count, labels);
}
void photogrid_dragstart(t_photogrid* x) { tell_controller(x, "enableclickscreen", as_arg(0)); }
void photogrid_dragend(t_photogrid* x) { tell_controller(x, "enableclickscreen", as_arg(1)); }

void* photogrid_newpatcherview(t_photogrid* x, t_object* view) {
    auto* c = new PhotoGrid2Component(x);
    c->content().multiSelect = x->multiselect != 0;
    kel::boxclass::keep_and_give(x, view, c);
    return (void*)1;
}
void* photogrid_vis(t_photogrid* x, t_object* view) {
    if (view) object_attach_byptr_register(x, view, sym("nobox"));
    x->view = view;
    return nullptr;
}
void* photogrid_invis(t_photogrid* x, t_object* view) {
    if (view) object_detach_byptr(x, view);
    // Cleared only for the stored view, as patcherview_vis may have stored another one since.
    if (x->view == view) x->view = nullptr;
    return nullptr;
}

void* photogrid_notify(t_photogrid* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    // When the controller is freed, the pending load is cancelled and the pointer dropped; from
    // then on tell_controller does nothing. The notification still goes on to the box.
    if (msg == sym("free") && sender && sender == x->controller) {
        qelem_unset(x->qelem);
        x->controller = nullptr;
    }
    return jbox_notify(&x->box, s, msg, sender, data);
}

t_kel_err photogrid_getselected(t_photogrid* x, void*, long* ac, t_atom** av) {
    std::vector<int> rows;
    if (x->component) rows.assign(x->component->content().selection().begin(), x->component->content().selection().end());
    char alloc = 0;
    // At least one atom is requested, so an empty selection also gets a valid array; the count is
    // then set to the real number of rows.
    if (atom_alloc_array((long)std::max<size_t>(rows.size(), 1), ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    for (size_t k = 0; k < rows.size(); ++k) atom_setlong(*av + k, rows[k]);
    *ac = (long)rows.size();
    return KEL_ERR_NONE;
}
t_kel_err photogrid_setselected(t_photogrid* x, void*, long ac, t_atom* av) {
    if (!x->component) return KEL_ERR_NONE;
    std::set<int> rows;
    // The set removes duplicates, and setSelection drops rows that are out of range. The
    // controller isn't told of the change.
    for (long k = 0; k < ac; ++k) rows.insert((int)atom_getlong(av + k));
    x->component->content().setSelection(rows);
    return KEL_ERR_NONE;
}

t_kel_err photogrid_setcolour(t_photogrid* x, t_attr* a, long ac, t_atom* av) {
    t_kel_err e = jgraphics_attr_setrgba((t_object*)x, a, ac, av);
    if (x->component) x->component->content().repaint();
    return e;
}

void* photogrid_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = nullptr;
    auto* x = kel::boxclass::new_with_components<t_photogrid>(s_photogrid, 67, ac, av, &d);
    if (!x) return nullptr;
    x->view = x->controller = x->imagesupplier = nullptr;
    x->controllername = x->kind = sym("");
    x->bgcolor = {0.2, 0.2, 0.2, 1};
    x->imagebgcolor = {0, 0, 0, 1};
    x->resultcount = x->loadindex = 0;
    x->itemsize = 80;
    x->centeringmode = 1;
    x->scalingmode = x->playpreview = x->readpending = 0;
    x->multiselect = 1;
    x->qelem = qelem_new(x, (method)photogrid2_load);
    // Runs after the defaults so that saved attributes override them, and before the lookup below,
    // which needs controllername.
    attr_dictionary_process(x, d);
    // The name leads to the object bound to that symbol. If none is bound the controller stays
    // null and the grid works without one.
    if (x->controllername->s_name[0]) x->controller = (t_object*)x->controllername->s_thing;
    if (x->controller) object_attach_byptr_register(x, x->controller, sym("nobox"));
    jbox_ready(&x->box);
    return x;
}

void photogrid_free(t_photogrid* x) {
    if (x->view) object_detach_byptr(x, x->view);
    if (x->controller) object_detach_byptr(x, x->controller);
    // The queue element goes before the components, since its callback adds items through
    // x->component.
    if (x->qelem) qelem_free(x->qelem);
    x->qelem = nullptr;
    kel::boxclass::free_with_components(x);
}

} // namespace

// Casts through a plain function type so that handlers with different parameter lists can share
// one table. The compiler then can't check that a handler's parameters match its message.
#define PG(fn) ((method)(void (*)(void))(fn))

KEL_API void photogrid2_initclass(void) {
    static std::once_flag once;
    // Repeated calls register the class once.
    std::call_once(once, [] {
        t_class* c = kel::boxclass::make("photogrid", PG(photogrid_new), PG(photogrid_free), (long)sizeof(t_photogrid), 0);
        kel::boxclass::add(c, {{"mouse", PG(photogrid_mouse)},
                               {"mousetrack", PG(photogrid_mousetrack)},
                               {"getdrag", PG(photogrid_getdrag)},
                               {"gettext", PG(photogrid_gettext)},
                               {"contextmenu", PG(photogrid_contextmenu)},
                               {"getcontextmenu", PG(photogrid_getcontextmenu)},
                               {"acceptsdrag", PG(photogrid_acceptsdrag)},
                               {"dragdrop", PG(photogrid_dragdrop)},
                               {"newpatcherview", PG(photogrid_newpatcherview)},
                               {"patcherview_vis", PG(photogrid_vis)},
                               {"patcherview_invis", PG(photogrid_invis)},
                               {"freepatcherview", PG(kel::boxclass::nothing)},
                               {"notify", PG(photogrid_notify)}});
        class_addmethod(c, PG(photogrid_refresh), "refresh", 0);
        class_addmethod(c, PG(photogrid_additem), "additem", A_SYM, 0);
        class_addmethod(c, PG(photogrid_refreshpreview), "refreshpreview", 0);
        class_addmethod(c, PG(photogrid_dragstart), "dragstart", 0);
        class_addmethod(c, PG(photogrid_dragend), "dragend", 0);
        class_addattr(c, attr_offset_new("controllername", sym("symbol"), 0, nullptr, nullptr, (long)offsetof(t_photogrid, controllername)));
        class_addattr(c, attr_offset_new("imagesupplier", sym("object"), 0, nullptr, nullptr, (long)offsetof(t_photogrid, imagesupplier)));
        class_addattr(c, attr_offset_array_new("bgcolor", sym("float64"), 4, 0, nullptr, PG(photogrid_setcolour), 0, (long)offsetof(t_photogrid, bgcolor)));
        class_addattr(c, attr_offset_array_new("imagebgcolor", sym("float64"), 4, 0, nullptr, PG(photogrid_setcolour), 0, (long)offsetof(t_photogrid, imagebgcolor)));
        class_addattr(c, attribute_new("selected", sym("long"), 0, PG(photogrid_getselected), PG(photogrid_setselected)));
        class_addattr(c, attr_offset_new("kind", sym("symbol"), 0, nullptr, nullptr, (long)offsetof(t_photogrid, kind)));
        class_addattr(c, attr_offset_new("itemsize", sym("long"), 0, nullptr, nullptr, (long)offsetof(t_photogrid, itemsize)));
        for (const char* ch : {"centeringmode", "scalingmode", "playpreview", "readpending", "multiselect"}) {
            // The last branch catches every other name, so a new entry in the list needs its own
            // test here or it would share the multiselect field.
            long off = !std::strcmp(ch, "centeringmode") ? (long)offsetof(t_photogrid, centeringmode)
                       : !std::strcmp(ch, "scalingmode") ? (long)offsetof(t_photogrid, scalingmode)
                       : !std::strcmp(ch, "playpreview") ? (long)offsetof(t_photogrid, playpreview)
                       : !std::strcmp(ch, "readpending") ? (long)offsetof(t_photogrid, readpending)
                                                         : (long)offsetof(t_photogrid, multiselect);
            // Registered as char, so these fields must stay one byte wide in t_photogrid.
            class_addattr(c, attr_offset_new(ch, sym("char"), 0, nullptr, nullptr, off));
        }
        // These attributes are saved with the patcher. selected, readpending and imagesupplier are
        // left out and don't survive a reload.
        for (const char* a : {"controllername", "kind", "itemsize", "centeringmode", "scalingmode", "playpreview", "multiselect", "bgcolor", "imagebgcolor"})
            class_attr_addattr_parse(c, a, "save", sym("long"), 0, "1");
        class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0. 0. 200. 200.");
        class_register(sym("box"), c);
        s_photogrid = c;
        if (!s_cache) s_cache = new Photo2ComponentCache();
    });
}

KEL_API void photogrid2_shutdown(void) {
    // Drops the cache's share only; an item still shown by a grid lives until that grid lets go of
    // it.
    delete s_cache;
    s_cache = nullptr;
}
