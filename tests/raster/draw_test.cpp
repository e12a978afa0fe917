// Shape drawing: exact small pictures of each coverage rule, symmetry, outlines inside their box,
// replacement without blending, clipping and the dirty box.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "raster/draw.h"

namespace tarvik::raster {
namespace {

// Any non-zero value would do for the helpers below, which tell pixels apart only as zero or not.
constexpr Gray8 ON = 255;

// The image as rows of '#' (non-zero) and '.' (zero), joined by '/'.
std::string picture(const GrayImage& img) {
    // A slash goes before each row except the first, so a 3 x 3 image gives 11 characters: nine
    // pixels and two separators.
    std::string out;
    for (int y = 0; y < img.height(); ++y) {
        if (y) out += '/';
        for (int x = 0; x < img.width(); ++x) out += img.at(x, y) ? '#' : '.';
    }
    return out;
}

// The smallest box holding every non-zero pixel.
BoxI ink(const GrayImage& img) {
    // Box ends are inclusive, so one pixel is {x, y, x, y}. An image without ink gives back the
    // default box, which the clipping test compares with BoxI{}.
    BoxI box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.at(x, y)) box = box.united({x, y, x, y});
    return box;
}

// One drawing on a zeroed w x h image. The expected text needs h rows of w characters each, in the
// format of picture().
struct PictureCase {
    const char* name;
    int w, h;
    std::function<void(GrayImage&)> draw;
    const char* expected;
};

class DrawPicture : public ::testing::TestWithParam<PictureCase> {};

// Runs once per entry of PICTURES. The picture fixes which pixels are covered and the second check
// fixes how tightly the shape reports them.
TEST_P(DrawPicture, CoversExactlyTheExpectedPixels) {
    const PictureCase& c = GetParam();
    GrayImage img(c.w, c.h);
    c.draw(img);
    EXPECT_EQ(picture(img), c.expected);
    // Equality, not containment: a shape that marked a bounding box larger than its painted pixels
    // would fail here even with the right picture.
    EXPECT_EQ(img.dirty(), ink(img)) << "the dirty box is the box of the drawn pixels";
}

// Pixel centres lie at whole coordinates, so pixel (2, 1) is judged by the point (2, 1). The
// pictures with real coordinates and with ties between two pixels depend on this.
const PictureCase PICTURES[] = {
    {"circle_radius_0_one_pixel", 3, 3,
     [](GrayImage& i) {
         fill_circle(i, {1, 1}, 0, ON);
     },
     ".../.#./..."},
    // Radius 0 at a pixel corner covers no centre but keeps the pixel holding the centre.
    {"circle_radius_0_off_grid", 3, 3,
     [](GrayImage& i) {
         // The point (0.5, 0.5) is equally far from four centres. Pixel (1, 1) is the expected
         // one, so both halves round up.
         fill_circle(i, {0.5, 0.5}, 0, ON);
     },
     ".../.#./..."},
    {"circle_radius_2", 7, 7,
     [](GrayImage& i) {
         // A circle reaches half a pixel beyond its radius, here to 2.5. The offset (1, 2) is 2.24
         // from the centre and is covered; (2, 2) is 2.83 away and is not, which cuts the corners.
         fill_circle(i, {3, 3}, 2, ON);
     },
     "......./..###../.#####./.#####./.#####./..###../......."},
    {"circle_outline_radius_3", 9, 9,
     [](GrayImage& i) {
         // The ring holds the centres between 2.5 and 3.5 from (4, 4): offset (2, 2) at 2.83 is
         // in, (1, 2) at 2.24 is in the hole and (2, 3) at 3.61 is outside.
         outline_circle(i, {4, 4}, 3, ON, 1);
     },
     "........./...###.../..#...#../.#.....#./.#.....#./.#.....#./..#...#../...###.../........."},
    {"ellipse_in_box", 9, 5,
     [](GrayImage& i) {
         // The centre is (4, 2) and the half axes 3 and 1 grow by half a pixel to 3.5 and 1.5. In
         // the top row offset 2 gives 4/12.25 + 1/2.25 = 0.77, inside; offset 3 gives 1.18,
         // outside.
         fill_ellipse(i, {1, 1, 7, 3}, ON);
     },
     "........./..#####../.#######./..#####../........."},
    {"rect_integer_box_includes_both_ends", 6, 4,
     [](GrayImage& i) {
         fill_rect(i, {1, 1, 4, 2}, ON);
     },
     "....../.####./.####./......"},
    {"rect_real_box_covers_the_centres_inside", 6, 4,
     [](GrayImage& i) {
         // Columns 2 and 3 are the whole numbers in [1.2, 3.7], rows 1 and 2 those in [0.5, 2.5].
         // Nothing is rounded outwards.
         fill_rect(i, {1.2, 0.5, 3.7, 2.5}, ON);
     },
     "....../..##../..##../......"},
    {"rect_outline_width_1", 6, 5,
     [](GrayImage& i) {
         outline_rect(i, {0, 0, 5, 4}, ON, 1);
     },
     "######/#....#/#....#/#....#/######"},
    {"rect_outline_width_2_inside_the_box", 8, 7,
     [](GrayImage& i) {
         // Taking 2 off each side of the box leaves {3, 3, 4, 3}, the two empty pixels in the
         // middle.
         outline_rect(i, {1, 1, 6, 5}, ON, 2);
     },
     "......../.######./.######./.##..##./.######./.######./........"},
    {"rect_outline_wider_than_half_fills", 5, 4,
     [](GrayImage& i) {
         // Taking 3 off each side gives {4, 4, 0, -1}, whose ends have crossed. That must mean no
         // hole rather than a hole with its ends swapped.
         outline_rect(i, {1, 1, 3, 2}, ON, 3);
     },
     "...../.###./.###./....."},
    {"rounded_rect", 9, 6,
     [](GrayImage& i) {
         // The top left corner circle is centred on (2, 2) and reaches 2.5. Pixel (0, 0) is 2.83
         // away and drops out, while (1, 0) at 2.24 stays, so each corner loses a single pixel.
         fill_rounded_rect(i, {0, 0, 8, 5}, 2, ON);
     },
     ".#######./#########/#########/#########/#########/.#######."},
    {"line_width_1_includes_both_ends", 6, 4,
     [](GrayImage& i) {
         // The line is wider than tall, so each column gets one pixel. The height is 0.4x: 0, 0.4,
         // 0.8, 1.2, 1.6 and 2 round to rows 0, 0, 1, 1, 2, 2.
         draw_line(i, {0, 0}, {5, 2}, ON);
     },
     "##..../..##../....##/......"},
    // Leftwards and upwards, steep, and vertical: each row of a line is filled as one run.
    {"line_width_1_right_to_left_and_up", 7, 4,
     [](GrayImage& i) {
         // At x = 5, 3 and 1 the line lies exactly between two rows (2.5, 1.5 and 0.5). The upper
         // row is expected each time, so this picture also fixes how ties are settled.
         draw_line(i, {6, 3}, {0, 0}, ON);
     },
     "##...../..##.../....##./......#"},
    {"line_width_1_steep", 4, 6,
     [](GrayImage& i) {
         // Taller than wide, so each row gets one pixel, at 0.4y rounded.
         draw_line(i, {0, 0}, {2, 5}, ON);
     },
     "#.../#.../.#../.#../..#./..#."},
    {"line_width_1_vertical_upwards", 4, 5,
     [](GrayImage& i) {
         draw_line(i, {3, 4}, {3, 0}, ON);
     },
     "...#/...#/...#/...#/...#"},
    {"line_width_1_real_ends_round_to_their_pixels", 5, 3,
     [](GrayImage& i) {
         draw_line(i, {0.6, 1.2}, {3.4, 0.8}, ON);
     },
     "...../.###./....."},
    {"line_width_3_flat_ends", 7, 7,
     [](GrayImage& i) {
         // The band reaches 1.5 to each side of y = 3 and so holds rows 2 to 4. The columns stay 1
         // to 5: the width adds nothing beyond the ends.
         draw_line(i, {1, 3}, {5, 3}, ON, 3);
     },
     "......./......./.#####./.#####./.#####./......./......."},
    // Width 2 centred on a pixel row: the band [2, 4] holds three rows of centres (edges belong).
    {"line_width_2_on_a_pixel_row", 5, 6,
     [](GrayImage& i) {
         draw_line(i, {1, 3}, {3, 3}, ON, 2);
     },
     "...../...../.###./.###./.###./....."},
    {"line_width_2_between_rows", 5, 5,
     [](GrayImage& i) {
         // The band is [1.5, 3.5], which holds the centres of rows 2 and 3 only, one row fewer
         // than the case above at the same width.
         draw_line(i, {1, 2.5}, {3, 2.5}, ON, 2);
     },
     "...../...../.###./.###./....."},
    {"zero_length_wide_line_one_pixel", 3, 3,
     [](GrayImage& i) {
         // A line without length has no direction to be widened across, so the width of 4 is not
         // applied.
         draw_line(i, {1, 1}, {1, 1}, ON, 4);
     },
     ".../.#./..."},
    {"triangle", 7, 5,
     [](GrayImage& i) {
         const PointF t[] = {{3, 0}, {6, 3}, {0, 3}};
         fill_polygon(i, t, ON);
     },
     "...#.../..###../.#####./#######/......."},
    {"even_odd_leaves_the_overlap_of_two_squares_empty", 7, 7,
     [](GrayImage& i) {
         // One path visits both squares. It runs along the diagonal from (0, 0) to (2, 2), and the
         // closing edge runs back over it, so the two crossings cancel under the even-odd rule. Of
         // the overlap only pixel (3, 3) lies off every edge, hence the single hole.
         const PointF p[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {2, 2}, {6, 2}, {6, 6}, {2, 6}, {2, 2}};
         fill_polygon(i, p, ON);
     },
     // The shared boundary of the overlap still belongs to the polygon's edges.
     "#####../#####../#######/###.###/#######/..#####/..#####"},
    {"polyline_without_joints", 9, 7,
     [](GrayImage& i) {
         const PointF p[] = {{1, 5}, {4, 2}, {7, 5}};
         draw_polyline(i, p, ON, 1);
     },
     "........./........./....#..../...#.#.../..#...#../.#.....#./........."},
};

// The entry's name becomes part of the test's name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, DrawPicture, ::testing::ValuesIn(PICTURES),
                         [](const auto& p) { return std::string(p.param.name); });

// Column x goes to width - 1 - x. With 41 columns, column 20 maps to itself, which is why the
// shapes below are centred there.
GrayImage mirrored(const GrayImage& img) {
    GrayImage out(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) out.at(img.width() - 1 - x, y) = img.at(x, y);
    return out;
}

GrayImage flipped(const GrayImage& img) {
    GrayImage out(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) out.at(x, img.height() - 1 - y) = img.at(x, y);
    return out;
}

// Comparing with both reflections catches a rule that treats a left edge differently from a right
// one, or a top edge from a bottom one, without a stored picture.
TEST(Draw, ShapesSymmetricAboutTheImageCentreEqualTheirMirrorImages) {
    // 41 x 31 pixels: the centre is (20, 15). Radii and widths are deliberately not whole.
    const std::vector<std::pair<const char*, std::function<void(GrayImage&)>>> shapes = {
        {"circle",
         [](GrayImage& i) {
             fill_circle(i, {20, 15}, 11.3, ON);
         }},
        {"circle on a pixel corner",
         [](GrayImage& i) {
             fill_circle(i, {20, 15}, 7.5, ON);
         }},
        {"circle outline",
         [](GrayImage& i) {
             outline_circle(i, {20, 15}, 12.7, ON, 2.6);
         }},
        {"ellipse",
         [](GrayImage& i) {
             // The ends add up to 40 across and 30 down, which puts the centre on (20, 15).
             // Changed numbers must keep those sums.
             fill_ellipse(i, {3.4, 6.2, 36.6, 23.8}, ON);
         }},
        {"ellipse outline",
         [](GrayImage& i) {
             outline_ellipse(i, {2.5, 4.1, 37.5, 25.9}, ON, 3.3);
         }},
        {"rounded rect",
         [](GrayImage& i) {
             fill_rounded_rect(i, {4.3, 3.3, 35.7, 26.7}, 6.4, ON);
         }},
        {"rounded outline",
         [](GrayImage& i) {
             outline_rounded_rect(i, {1, 2, 39, 28}, 7, ON, 2.5);
         }},
        {"wide horizontal line",
         [](GrayImage& i) {
             draw_line(i, {6.5, 15}, {33.5, 15}, ON, 5.2);
         }},
        {"diamond",
         [](GrayImage& i) {
             const PointF p[] = {{20, 1.5}, {34.25, 15}, {20, 28.5}, {5.75, 15}};
             fill_polygon(i, p, ON);
         }},
        {"cross of two wide lines",
         [](GrayImage& i) {
             // One slanting line is not its own mirror image; the two together are, since each is
             // the reflection of the other.
             draw_line(i, {8, 4}, {32, 26}, ON, 3.5);
             draw_line(i, {32, 4}, {8, 26}, ON, 3.5);
         }},
    };
    for (const auto& [name, draw] : shapes) {
        GrayImage img(41, 31);
        draw(img);
        EXPECT_EQ(img, mirrored(img)) << name << "\n" << picture(img);
        EXPECT_EQ(img, flipped(img)) << name << "\n" << picture(img);
    }
}

TEST(Draw, RoundedRectanglesRunFromTheRectangleToTheCircle) {
    GrayImage rounded(23, 23), rect(23, 23), circle(23, 23);
    fill_rounded_rect(rounded, {2, 3, 20, 19}, 0, ON);
    fill_rect(rect, {2, 3, 20, 19}, ON);
    EXPECT_EQ(rounded, rect);
    rounded = GrayImage(23, 23);
    // The box is 16 across with its centre at (11, 11), so a radius of 8 leaves no straight sides.
    fill_rounded_rect(rounded, {3, 3, 19, 19}, 8, ON);
    fill_circle(circle, {11, 11}, 8, ON);
    EXPECT_EQ(rounded, circle);
}

TEST(Draw, OutlinesLieInsideTheirBoxAsTheRingBetweenTheBoxAndTheBoxShrunkByTheWidth) {
    // With `fill` set an entry draws the solid shape of the box, otherwise its outline. The
    // rounded entry recognises the outer box by x0 == 4 and gives it the full radius 9, so the box
    // in the loop below must keep starting at 4.
    const std::vector<std::pair<const char*, std::function<void(GrayImage&, BoxF, double, bool)>>> kinds = {
        {"rect", [](GrayImage& i, BoxF b, double w,
                    bool fill) { fill ? fill_rect(i, b, ON) : outline_rect(i, b, ON, w); }},
        {"ellipse", [](GrayImage& i, BoxF b, double w,
                       bool fill) { fill ? fill_ellipse(i, b, ON) : outline_ellipse(i, b, ON, w); }},
        {"rounded rect",
         [](GrayImage& i, BoxF b, double w, bool fill) {
             // The inner shape of a rounded outline has its radius reduced by the width.
             fill ? fill_rounded_rect(i, b, b.x0 == 4 ? 9 : std::max(0.0, 9 - w), ON)
                  : outline_rounded_rect(i, b, 9, ON, w);
         }},
    };
    for (const auto& [name, draw] : kinds)
        for (double w : {1.0, 2.0, 3.5, 6.0}) {
            // At least four pixels stay free on every side, so paint outside the box would show in
            // the ink check.
            const BoxF box{4, 5, 40, 30};
            GrayImage outline(46, 36), outer(46, 36), inner(46, 36);
            draw(outline, box, w, false);
            draw(outer, box, w, true);
            draw(inner, {box.x0 + w, box.y0 + w, box.x1 - w, box.y1 - w}, w, true);
            // Gathered in one flag so that a mismatch prints one picture instead of a message for
            // every pixel.
            bool ring_ok = true;
            for (int y = 0; y < 36; ++y)
                for (int x = 0; x < 46; ++x)
                    ring_ok &= (outline.at(x, y) != 0) == (outer.at(x, y) && !inner.at(x, y));
            EXPECT_TRUE(ring_ok) << name << " width " << w << "\n" << picture(outline);
            // The outline must also touch all four sides of its box, not merely stay within it.
            EXPECT_EQ(ink(outline), (BoxI{4, 5, 40, 30})) << name << " width " << w;
            // Across the middle row a ring of whole width w is w pixels thick.
            int left = 0;
            while (outline.at(4 + left, 17)) ++left;
            // A width of 3.5 puts the inner edge at 7.5, between two pixel centres, so only whole
            // widths have an obvious thickness.
            if (w == std::floor(w)) {
                EXPECT_EQ(left, int(w)) << name << " width " << w;
            }
        }
}

TEST(Draw, RoundedJointsAddACircleOfTheLineWidthAtInnerVerticesOnly) {
    const PointF path[] = {{5, 25}, {20, 5}, {35, 25}};
    GrayImage plain(41, 31), rounded(41, 31), joint(41, 31);
    draw_polyline(plain, path, ON, 6);
    draw_polyline(rounded, path, ON, 6, true);
    draw_polyline(joint, path, ON, 6);
    // The radius is half the line width. Only the middle vertex gets a circle; the ends at (5, 25)
    // and (35, 25) stay flat.
    fill_circle(joint, {20, 5}, 3, ON);
    // Without this the next check could pass even if the rounding flag did nothing.
    EXPECT_NE(plain, rounded) << "the flat ends leave a notch at the joint";
    EXPECT_EQ(rounded, joint);
    // Closing the path joins the last point back to the first.
    GrayImage open(41, 31), closed(41, 31);
    draw_polyline(open, path, ON, 1);
    draw_polyline(closed, path, ON, 1, false, true);
    draw_line(open, path[2], path[0], ON);
    EXPECT_EQ(open, closed);
}

TEST(Draw, AShapeReplacesColourAndAlphaWithoutBlending) {
    RgbaImage layer(8, 8, Rgba{200, 100, 50, 255});
    // Blending alpha 40 over this opaque layer would give red (40 * 10 + 215 * 200) / 255 = 170
    // and alpha 255, so the check on (3, 3) tells the two apart. Pixel (1, 1) lies just outside
    // the box.
    fill_rect(layer, {2, 2, 5, 5}, Rgba{10, 20, 30, 40});
    EXPECT_EQ(layer.at(3, 3), (Rgba{10, 20, 30, 40}));
    EXPECT_EQ(layer.at(1, 1), (Rgba{200, 100, 50, 255}));
    // Alpha 0 writes too: it clears the pixels to the given colour.
    fill_circle(layer, {3, 3}, 0, Rgba{1, 2, 3, 0});
    EXPECT_EQ(layer.at(3, 3), (Rgba{1, 2, 3, 0}));

    RgbImage frame(4, 4);
    draw_line(frame, {0, 0}, {3, 3}, Rgb{9, 8, 7});
    EXPECT_EQ(frame.at(2, 2), (Rgb{9, 8, 7}));
    EXPECT_EQ(frame.dirty(), (BoxI{0, 0, 3, 3}));
}

TEST(Draw, ShapesAreClippedToTheImageAndStrayCoordinatesAreHarmless) {
    GrayImage img(20, 10);
    fill_circle(img, {-3, 5}, 5, ON);
    EXPECT_EQ(ink(img), (BoxI{0, 1, 2, 9}));  // x = 0 is 3 from the centre: rows within sqrt(5.5^2 - 9)
    // The marked box must be clipped like the paint: the circle reaches from -8.5 to 2.5, but only
    // columns 0 to 2 exist.
    EXPECT_EQ(img.dirty(), ink(img));

    GrayImage far(20, 10);
    // Each of these lies wholly outside the 20 x 10 image, so neither a pixel nor the dirty box
    // may change.
    fill_circle(far, {500, 500}, 30, ON);
    fill_rect(far, {-100, -100, -50, -50}, ON);
    outline_ellipse(far, {30, 0, 60, 9}, ON, 2);
    EXPECT_TRUE(far.dirty().empty());
    EXPECT_EQ(ink(far), BoxI{});

    // A line from far away still crosses the image where it should.
    GrayImage line(20, 10), near(20, 10);
    // The ends are 2e9 columns apart, yet the result must equal the same row drawn from edge to
    // edge.
    draw_line(line, {-1e9, 4}, {1e9, 4}, ON);
    draw_line(near, {0, 4}, {19, 4}, ON);
    EXPECT_EQ(line, near);

    GrayImage odd(20, 10);
    // Every ordered comparison with NaN is false, and converting NaN or 1e300 to an integer is
    // undefined in C++, so such values can slip past range checks written for ordinary numbers.
    const double nan = std::nan("");
    draw_line(odd, {nan, 1}, {5, nan}, ON, 3);
    fill_circle(odd, {nan, nan}, nan, ON);
    outline_rounded_rect(odd, {0, 0, 1e300, 1e300}, 4, ON, 2);
    const PointF bad[] = {{nan, 0}, {1e308, -1e308}, {3, 3}};
    fill_polygon(odd, bad, ON);
    draw_arc(odd, {0, 0, 10, 10}, nan, 90, ON);
    // No pixel is checked: the test passes when all the calls above have returned.
    SUCCEED();
}

TEST(Draw, OutlineEllipseBoxesHoldEveryPaintedPixel) {
    struct Case {
        const char* name;
        BoxF box;
        double width;
        int band;
    };
    // In the case without a hole, taking 9 off each side of {60, 30, 70, 40} makes the ends cross,
    // so the whole ellipse is painted.
    const Case cases[] = {
        {"ring larger than the image: two arcs", {-40, -120, 199, 219}, 4, 16},
        {"ring inside the image", {20, 10, 140, 90}, 3.5, 8},
        {"ring without a hole", {60, 30, 70, 40}, 9, 16},
        {"ring off the image", {300, 300, 400, 400}, 2, 16},
        {"one-row bands", {-10, -10, 170, 110}, 1, 1},
    };
    for (const Case& c : cases) {
        GrayImage painted(160, 100), plain(160, 100);
        outline_ellipse(plain, c.box, ON, c.width);
        const std::vector<BoxI> boxes = outline_ellipse_recorded(painted, c.box, ON, c.width, c.band);
        EXPECT_EQ(painted, plain) << c.name;
        // A box that is unchanged by intersecting it with the image lies within it, so callers get
        // clipped boxes.
        for (const BoxI& b : boxes) EXPECT_EQ(b.intersected(painted.bounds()), b) << c.name;
        // This checks one direction only: each painted pixel must be in some box, but a box may
        // hold unpainted pixels too.
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x)
                if (painted.at(x, y) != 0) {
                    const bool held = std::any_of(boxes.begin(), boxes.end(), [&](const BoxI& b) {
                        return x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1;
                    });
                    ASSERT_TRUE(held) << c.name << " at " << x << "," << y;
                }
        // An outline that paints nothing, such as the one at {300, 300, 400, 400}, must return an
        // empty list rather than a list of empty boxes.
        if (painted.dirty().empty()) {
            EXPECT_TRUE(boxes.empty()) << c.name;
        }
    }
    // Where a large ring shows as two arcs, nothing between them is claimed.
    GrayImage large(160, 100);
    for (const BoxI& b : outline_ellipse_recorded(large, {-40, -120, 199, 219}, ON, 4, 16))
        EXPECT_TRUE(b.x1 < 60 || b.x0 > 100) << b.x0 << ".." << b.x1;
}

TEST(Draw, ArcsFollowTheEllipseClockwiseFromStartToEnd) {
    GrayImage img(41, 41);
    draw_arc(img, {0, 0, 40, 40}, 0, 90, ON, 1);  // from the right, clockwise down to the bottom
    EXPECT_TRUE(img.at(40, 20));
    EXPECT_TRUE(img.at(20, 40));
    EXPECT_FALSE(img.at(0, 20));
    EXPECT_FALSE(img.at(20, 0));
    // The ink starts exactly at the centre's column and row, so the arc runs past neither of its
    // ends.
    EXPECT_EQ(ink(img), (BoxI{20, 20, 40, 40}));

    GrayImage wrapped(41, 41), split(41, 41);
    // An end of 45 stands for 45 + 360 = 405, a sweep of 135 degrees from the top through the
    // right. The second call spells that out and must give the same pixels.
    draw_arc(wrapped, {0, 0, 40, 40}, 270, 45, ON, 3);  // the end before the start wraps past 360
    draw_arc(split, {0, 0, 40, 40}, 270, 405, ON, 3);
    EXPECT_EQ(wrapped, split);
}

}  // namespace
}  // namespace tarvik::raster
