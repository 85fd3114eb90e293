// Create, reference and destroy sequences of every drawing object. Counts are checked
// here; that nothing is freed twice or left behind is checked by the sanitizer run.
#include "graphics_fixture.h"

using namespace gfxtest;

TEST(JGraphicsLifecycle, ReferenceCountedObjects) {
    // Each kind: make one, add references, then drop them all; the count must follow.
    t_jsurface* s = jgraphics_image_surface_create(0, 4, 4);
    t_jgraphics* g = jgraphics_create(s);
    t_jpattern* p = jgraphics_pattern_create_for_surface(s);
    t_jfont* f = jfont_create("DejaVu Sans", 0, 0, 10);
    EXPECT_EQ(s->refcount, 4);   // creator, context, its state, the pattern
    for (int extra = 0; extra < 3; ++extra) {
        EXPECT_EQ(jgraphics_reference(g), g);
        EXPECT_EQ(jgraphics_pattern_reference(p), p);
        EXPECT_EQ(jfont_reference(f), f);
        EXPECT_EQ(jgraphics_surface_reference(s), s);
    }
    EXPECT_EQ(g->refcount, 4);
    EXPECT_EQ(p->refcount, 4);
    EXPECT_EQ(f->refcount, 4);
    EXPECT_EQ(s->refcount, 7);
    for (int extra = 0; extra < 3; ++extra) {
        jgraphics_destroy(g);
        jgraphics_pattern_destroy(p);
        jfont_destroy(f);
        jgraphics_surface_destroy(s);
    }
    EXPECT_EQ(g->refcount, 1);
    EXPECT_EQ(s->refcount, 4);
    // The source and every saved state hold their own references.
    jgraphics_set_source(g, p);
    EXPECT_EQ(p->refcount, 2);
    jgraphics_save(g);
    jgraphics_save(g);
    EXPECT_EQ(p->refcount, 4);
    EXPECT_EQ(s->refcount, 6);
    jgraphics_restore(g);
    EXPECT_EQ(p->refcount, 3);
    jgraphics_pattern_destroy(p);
    jgraphics_destroy(g);   // one save still on the stack
    EXPECT_EQ(s->refcount, 1);
    jfont_destroy(f);
    jgraphics_surface_destroy(s);
    // Null is ignored by every destroy call.
    jgraphics_destroy(nullptr);
    jgraphics_pattern_destroy(nullptr);
    jfont_destroy(nullptr);
    jgraphics_surface_destroy(nullptr);
    jgraphics_path_destroy(nullptr);
    jtextlayout_destroy(nullptr);
    jsvg_destroy(nullptr);
}

TEST(JGraphicsLifecycle, GroupsAndSourcesOutliveTheirMakers) {
    t_jsurface* target = jgraphics_image_surface_create(0, 8, 8);
    t_jgraphics* g = jgraphics_create(target);
    jgraphics_push_group(g);
    jgraphics_push_group(g);   // nested groups
    t_jsurface* inner = jgraphics_pop_group_surface(g);
    t_jpattern* outer = jgraphics_pop_group(g);
    jgraphics_push_group(g);   // left open when the context goes
    jgraphics_destroy(g);
    // The pattern keeps its group surface alive after the context is gone.
    t_jsurface* held = jgraphics_pattern_get_surface(outer);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->refcount, 1);
    EXPECT_EQ(jgraphics_image_surface_get_width(held), 8);
    jgraphics_pattern_destroy(outer);
    jgraphics_surface_destroy(inner);
    EXPECT_EQ(target->refcount, 1);
    jgraphics_surface_destroy(target);

    // A surface source set and replaced many times keeps one reference per holder.
    t_jsurface* img = jgraphics_image_surface_create(0, 2, 2);
    t_jgraphics* h = jgraphics_create(nullptr);
    for (int i = 0; i < 10; ++i) {
        jgraphics_set_source_surface(h, img, i, 0);
        jgraphics_set_source_rgb(h, 0, 0, 0);
    }
    jgraphics_set_source_surface(h, img, 0, 0);
    EXPECT_EQ(img->refcount, 2);
    jgraphics_destroy(h);
    EXPECT_EQ(img->refcount, 1);
    jgraphics_surface_destroy(img);
}

TEST(JGraphicsLifecycle, PathsLayoutsAndSvgs) {
    Canvas c(4, 4);
    jgraphics_rectangle(c.g, 0, 0, 2, 2);
    t_jpath* copy = jgraphics_copy_path(c.g);
    t_jpath* stroked = jgraphics_path_createstroked(copy, 2, 0, 0);
    jgraphics_append_path(c.g, stroked);
    jgraphics_path_destroy(copy);
    jgraphics_path_destroy(stroked);
    t_jgraphics_path_elem* elems = nullptr;
    t_jpath* again = jgraphics_copy_path(c.g);
    EXPECT_GT(jgraphics_path_getpathelems(again, &elems), 4);
    sysmem_freeptr(elems);
    jgraphics_path_destroy(again);

    t_jfont* f = jfont_create("DejaVu Sans", 0, 0, 10);
    t_jtextlayout* l = jtextlayout_withbgcolor(c.g, nullptr);
    jtextlayout_set(l, "abc", f, 0, 0, 50, 20, 1, 0);
    jfont_destroy(f);   // the layout does not need the font object afterwards
    jtextlayout_draw(l, c.g);
    t_jpath* outline = jtextlayout_createpath(l);
    jtextlayout_destroy(l);
    jgraphics_path_destroy(outline);

    t_jsvg* svg = jsvg_create_from_xmlstring("<svg xmlns='http://www.w3.org/2000/svg' width='2' height='2'><rect width='2' height='2'/></svg>");
    t_jsvg_remap* r = jsvg_remap_create(svg);
    t_jsvg* copy1 = nullptr;
    jsvg_remap_perform(r, &copy1);
    jsvg_destroy(svg);   // the copy is independent of the original
    jsvg_render(copy1, c.g);
    EXPECT_EQ(c.alpha(1, 1), 255);
    jsvg_remap_destroy(r);
    jsvg_destroy(copy1);
}
