#pragma once
// Shapes that replace pixels, without antialiasing.
//
// Coverage rules (one implementation of them, in draw.cpp):
//  - A pixel is covered when its centre lies inside the shape. Every covered pixel takes the colour
//    *and* alpha given; nothing blends inside an image, a later shape replaces an earlier one.
//  - A circle of radius r covers the pixels whose centres lie within r + 0.5 of its centre, so radius 0
//    paints one pixel and no dot ever vanishes. Ellipses use the same inclusive-box rule on their box.
//  - Width 1 lines are Bresenham lines including both ends; width w >= 2 is the rectangle of width w
//    centred on the segment with flat ends. Polylines join nothing unless `rounded_joints` is set,
//    which adds a filled circle of diameter w at each inner vertex.
//  - Outlines of width w of ellipses, rectangles and rounded rectangles lie inside their box:
//    the ring between the box and the box shrunk by w.
// Every function clips to the image and extends its dirty box, marking the boxes of its ink band by
// band of rows (a thin ring marks little more than its ink); all are noexcept.

#include <span>
#include <vector>

#include "raster/image.h"

namespace tarvik::raster {

template <class Px>
void draw_line(Image<Px>& img, PointF a, PointF b, Px color, double width = 1) noexcept;

// Connected segments through `points`; `closed` adds the segment from the last point back to the first.
template <class Px>
void draw_polyline(Image<Px>& img, std::span<const PointF> points, Px color, double width = 1,
                   bool rounded_joints = false, bool closed = false) noexcept;

// Even-odd fill of the polygon; outline_polygon draws its closed outline of `width`.
template <class Px>
void fill_polygon(Image<Px>& img, std::span<const PointF> points, Px color) noexcept;
template <class Px>
void outline_polygon(Image<Px>& img, std::span<const PointF> points, Px color, double width = 1) noexcept;

template <class Px>
void fill_circle(Image<Px>& img, PointF centre, double radius, Px color) noexcept;
// Ring of `width` lying inside the circle's box (centre +- radius).
template <class Px>
void outline_circle(Image<Px>& img, PointF centre, double radius, Px color, double width = 1) noexcept;

template <class Px>
void fill_ellipse(Image<Px>& img, BoxF box, Px color) noexcept;
template <class Px>
void outline_ellipse(Image<Px>& img, BoxF box, Px color, double width = 1) noexcept;
// outline_ellipse, returning boxes that together hold every pixel it painted, a few per band of
// `band` rows (one per side the ring shows on): where a large ring's ink lies, without reading a layer.
template <class Px>
std::vector<BoxI> outline_ellipse_recorded(Image<Px>& img, BoxF box, Px color, double width, int band);

template <class Px>
void fill_rect(Image<Px>& img, BoxF box, Px color) noexcept;
template <class Px>
void outline_rect(Image<Px>& img, BoxF box, Px color, double width = 1) noexcept;

template <class Px>
void fill_rounded_rect(Image<Px>& img, BoxF box, double radius, Px color) noexcept;
template <class Px>
void outline_rounded_rect(Image<Px>& img, BoxF box, double radius, Px color, double width = 1) noexcept;

// Arc of the ellipse in `box` from start to end angle (degrees, clockwise from +x, as on screen),
// drawn as a polyline of `width`.
template <class Px>
void draw_arc(Image<Px>& img, BoxF box, double start_deg, double end_deg, Px color, double width = 1) noexcept;

namespace reference {
// Plain versions of the above (the library's rounding, a plain fill, one mark per shape), kept to
// test the fast ones against: the same pixels and the same dirty box.
template <class Px>
void draw_polyline(Image<Px>& img, std::span<const PointF> points, Px color, double width = 1,
                   bool rounded_joints = false, bool closed = false) noexcept;
template <class Px>
void fill_ellipse(Image<Px>& img, BoxF box, Px color) noexcept;
template <class Px>
void outline_ellipse(Image<Px>& img, BoxF box, Px color, double width = 1) noexcept;
}  // namespace reference

}  // namespace tarvik::raster
