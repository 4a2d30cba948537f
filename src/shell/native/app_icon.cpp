/*
 * Draws the icon with cairo on a design grid of 64 units, then converts the surface into a pixbuf.
 */
#include "shell/native/app_icon.hpp"

#include <cairo.h>
#include <gdk/gdk.h>

#include <cmath>

namespace tollbrook::shell {

GObjectPtr<GdkPixbuf> app_icon(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  // At size 128 s is 2, so the corner radius becomes 28 pixels.
  const double s = size / 64.0;
  const double r = 14 * s;
  // Orange rounded square.
  cairo_new_sub_path(cr);
  // Angles grow clockwise here as y points down; cairo joins the four corner arcs with straight
  // edges.
  cairo_arc(cr, size - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, size - r, size - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, size - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0xf3 / 255.0, 0x80 / 255.0, 0x20 / 255.0);
  cairo_fill(cr);
  // The white gate bar and post.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 14 * s, 22 * s, 36 * s, 7 * s);
  // The post starts at 29, just where the bar ends (22 + 7).
  cairo_rectangle(cr, 29 * s, 29 * s, 6 * s, 21 * s);
  cairo_fill(cr);
  cairo_destroy(cr);
  // The pixbuf gets its own copy of the pixels, so the surface can go afterwards.
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_get_from_surface(surface, 0, 0, size, size));
  cairo_surface_destroy(surface);
  return pixbuf;
}

}  // namespace tollbrook::shell
