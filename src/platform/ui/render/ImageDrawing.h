// Painting picture surfaces with cairo, shared by the compositor and by
// GraphicsContext (not for use outside the kit).
//
// The filter is chosen per draw from the full picture-pixel -> device-pixel
// matrix: a whole-pixel translation is copied without filtering (pixman's
// fastest path); any scale or rotation samples bilinearly. cairo's default
// filter is far slower and no better at the sizes the table uses.
#pragma once

#include <cairo.h>

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace platform::ui::render {

// Paints the part `source` (in picture pixels) of the surface into `dest` (user
// space of cr), stretched to fill it, at alpha. A whole picture drawn through a
// scale or rotation fades out over half a pixel at its edges (its antialiasing);
// a part of one is padded, so that the parts of a stretched picture meet
// without seams.
void paintSurface(cairo_t* cr, cairo_surface_t* surface, const Rect& source, const Rect& dest, double alpha);

// The whole image into dest, honouring its cap insets (nine-part stretching).
void paintImage(cairo_t* cr, const Image& image, const Rect& dest, double alpha);

// The part of the image in unit coordinates `contentsRect` into dest.
void paintImagePart(cairo_t* cr, const Image& image, const Rect& contentsRect, const Rect& dest, double alpha);

// Fills the rectangle (user space of cr) with cr's source at alpha.
void fillRectWithSource(cairo_t* cr, const Rect& rect, double alpha);

// True when the matrix is a translation by whole numbers (within a small
// tolerance), i.e. drawing through it needs no filtering.
bool isPixelAligned(const cairo_matrix_t& m);

// True when the matrix makes a picture pixel larger than a device pixel.
bool enlarges(const cairo_matrix_t& m);

// Fills the top-left width × height pixels of target (ARGB32) with the
// picture through toTarget (picture pixels -> target pixels), each target
// pixel taking the picture pixel nearest to it, and the picture's edges faded
// over about a pixel by their distance, so a tilted picture keeps smooth
// edges. Several times faster than bilinear sampling, for pictures in motion.
// False (target untouched) for a source format other than ARGB32 or RGB24, or
// a matrix without inverse.
bool sampleNearestWithSmoothEdges(cairo_surface_t* source, const cairo_matrix_t& toTarget, cairo_surface_t* target,
                                  int width, int height);

// Adds a rounded rectangle path (radius clamped to half the shorter side).
void addRoundedRect(cairo_t* cr, const Rect& rect, double radius);

}  // namespace platform::ui::render
