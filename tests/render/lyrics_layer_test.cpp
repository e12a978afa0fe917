#include "render/lyrics_layer.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "frame_fixtures.h"
#include "models/catalog.h"
#include "models/lyrics_band.h"
#include "render/frame.h"
#include "render/utilities.h"

namespace tarvik::render {
namespace {

using frame_testing::TempDir;

// The box of pixels where two frames differ: the lyrics' ink.
raster::BoxI ink_box(const raster::RgbImage& with, const raster::RgbImage& without) {
    raster::BoxI box;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (!(with.at(x, y) == without.at(x, y))) box = box.united({x, y, x, y});
    return box;
}

// The lyric ink lies in the product's band for the frame's framing: its rows' width, from a little
// above the first row's middle to the next line's second row.
void expect_in_band(const raster::BoxI& box, const models::Project& p, int w, int h) {
    const models::LyricsBand band = models::lyrics_band(p.effect_options, models::framing_for(p.effect_options, w, h));
    EXPECT_GE(box.x0, int((band.x - band.width / 2) * w) - 4);
    EXPECT_LE(box.x1, int((band.x + band.width / 2) * w) + 4);
    EXPECT_GE(box.y0, int((band.y - 0.08) * h));
    EXPECT_LE(box.y1, int((band.y + 0.2) * h));
}

// The largest green value in the columns x0..x1 of the box's rows.
int brightest(const raster::RgbImage& frame, const raster::BoxI& box, int x0, int x1) {
    int best = 0;
    for (int y = box.y0; y <= box.y1; ++y)
        for (int x = x0; x <= x1; ++x) best = std::max(best, int(frame.at(x, y).g));
    return best;
}

class LyricsLayerTest : public ::testing::Test {
protected:
    TempDir dir;
    models::AudioAnalysis song = frame_testing::silent_song(12);

    models::Project project(const std::string& product, const std::string& lrc) {
        models::Project p = models::apply_product(models::Project{}, product, "crimson");
        p.title = "Song";
        const auto file = dir / ("lyrics" + std::to_string(++files_) + ".lrc");
        std::ofstream(file) << lrc;
        p.lyrics_path = file;
        return p;
    }
    raster::RgbImage frame(const models::Project& p, double t, int w = 960, int h = 540) {
        return render_frame(p, models::get_preset(p.preset_id), song, t, std::pair{w, h});
    }
    raster::RgbImage plain(models::Project p, double t, int w = 960, int h = 540) {
        p.lyrics_path.reset();
        return frame(p, t, w, h);
    }

private:
    int files_ = 0;
};

TEST_F(LyricsLayerTest, TheCurrentLineSitsInItsBandAndIsGoneAfterItsFade) {
    for (const char* product : {"pulse_ring", "tribal_totem", "vertical_cathedral"}) {
        SCOPED_TRACE(product);
        const models::Project p = project(product, "[00:01.00]Over the hills\n[00:03.00]\n[00:05.00]Far away\n");
        const raster::BoxI on = ink_box(frame(p, 1.5), plain(p, 1.5));
        ASSERT_FALSE(on.empty());
        expect_in_band(on, p, 960, 540);
        // Ended at 3 s: nothing of it is left, and the next line waits for its own start.
        EXPECT_TRUE(ink_box(frame(p, 3.0), plain(p, 3.0)).empty());
        EXPECT_TRUE(ink_box(frame(p, 4.0), plain(p, 4.0)).empty());
        // Half way into its fade a line is fainter than when it is fully in.
        const raster::RgbImage half = frame(p, 1.1), half_none = plain(p, 1.1);
        const raster::RgbImage full = frame(p, 1.5), none = plain(p, 1.5);
        long half_change = 0, full_change = 0;
        for (int y = 0; y < 540; ++y)
            for (int x = 0; x < 960; ++x) {
                half_change += std::abs(half.at(x, y).g - half_none.at(x, y).g);
                full_change += std::abs(full.at(x, y).g - none.at(x, y).g);
            }
        EXPECT_LT(half_change, full_change * 3 / 4);
    }
}

TEST_F(LyricsLayerTest, OffTheFrameIsAsBeforeAndTheOffsetShiftsTheLines) {
    models::Project p = project("pulse_ring", "[00:01.00]Over the hills\n[00:03.00]\n");
    p.effect_options["lyrics_enabled"] = false;
    EXPECT_TRUE(ink_box(frame(p, 1.5), plain(p, 1.5)).empty());
    p.effect_options["lyrics_enabled"] = true;
    p.effect_options["lyrics_offset"] = 4.0;  // the line now shows from 5 s to 7 s
    EXPECT_TRUE(ink_box(frame(p, 1.5), plain(p, 1.5)).empty());
    EXPECT_FALSE(ink_box(frame(p, 5.5), plain(p, 5.5)).empty());
}

TEST_F(LyricsLayerTest, SungWordsAreLitAndTheRestDim) {
    const models::Project p = project("pulse_ring", "[00:01.00]<00:01.00>Bright <00:04.00>later later\n[00:06.00]\n");
    const raster::RgbImage with = frame(p, 2.0), without = plain(p, 2.0);
    const raster::BoxI box = ink_box(with, without);
    ASSERT_FALSE(box.empty());
    // The first third ("Bright", sung) against the last third (still to come).
    const int third = box.width() / 3;
    EXPECT_GT(brightest(with, box, box.x0, box.x0 + third), brightest(with, box, box.x1 - third, box.x1) + 60);
}

TEST_F(LyricsLayerTest, ALongLineStaysInsideEveryFraming) {
    const std::string long_line(60, 'W');  // no space to wrap at: it can only shrink
    const std::string words =
        "and every light along the northern shore is calling out the names we left behind tonight once more";
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{1080, 1920}, std::pair{1080, 1080}}) {
        for (const std::string& text : {long_line, words}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + text.substr(0, 10));
            const models::Project p = project("vertical_cathedral", "[00:01.00]" + text + "\n[00:02.00]" + words + "\n");
            const raster::BoxI box = ink_box(frame(p, 1.5, w, h), plain(p, 1.5, w, h));
            ASSERT_FALSE(box.empty());
            expect_in_band(box, p, w, h);
        }
    }
}

// Lines in scripts the title face lacks, that join right to left, or that are pictures: each character
// has a real glyph, the line shows in its band, and a word-timed line once sung is drawn exactly as the
// plain line (one shaped run in its own order, not words laid out one by one).
TEST_F(LyricsLayerTest, AChineseAnArabicAndAnEmojiLineShowWithoutBoxes) {
    struct Case {
        const char* name;
        const char* plain;
        const char* timed;  // the same words with word times
    };
    const Case cases[] = {
        {"Chinese", "月亮代表我的心", "<00:01.00>月亮<00:01.50>代表<00:02.00>我的心"},
        {"Arabic", "يا ليل يا عين", "<00:01.00>يا <00:01.50>ليل <00:02.00>يا <00:02.50>عين"},
        {"Emoji", "Dance all night 🎉🔥", "<00:01.00>Dance <00:01.50>all <00:02.00>night <00:02.50>🎉🔥"},
    };
    for (const char* product : {"pulse_ring", "vertical_cathedral"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(product) + " " + c.name);
            const models::Project plain = project(product, std::string("[00:01.00]") + c.plain + "\n[00:04.00]\n");
            const models::Project timed = project(product, std::string("[00:01.00]") + c.timed + "\n[00:04.00]\n");
            const std::string mode = models::effect_text(plain.effect_options, "title_font", "epic");
            for (const int size : {14, 27}) EXPECT_TRUE(_display_font(mode, size)->has_glyphs(c.plain)) << size;
            const raster::RgbImage shown = frame(plain, 3.0);
            const raster::BoxI box = ink_box(shown, this->plain(plain, 3.0));
            ASSERT_FALSE(box.empty());
            expect_in_band(box, plain, 960, 540);
            const raster::RgbImage sung = frame(timed, 3.0);
            EXPECT_TRUE(ink_box(sung, shown).empty());
        }
}

TEST_F(LyricsLayerTest, AnArabicLineLightsUpFromTheRight) {
    const models::Project p = project("pulse_ring", "[00:01.00]<00:01.00>مرحبا <00:04.00>بالعالم الجميل\n[00:06.00]\n");
    const raster::RgbImage with = frame(p, 2.0), without = plain(p, 2.0);
    const raster::BoxI box = ink_box(with, without);
    ASSERT_FALSE(box.empty());
    const int quarter = box.width() / 4;
    EXPECT_GT(brightest(with, box, box.x1 - quarter, box.x1), brightest(with, box, box.x0, box.x0 + quarter) + 60);
}

TEST_F(LyricsLayerTest, ALongChineseLineWrapsBetweenCharactersInsideTheFrame) {
    // Ideographs have no spaces: the line wraps between two of them rather than shrinking to nothing.
    const std::string line = "我们在北方的海岸上看着每一盏灯呼唤着我们留在身后的名字今夜再一次";
    const models::Project p = project("vertical_cathedral", "[00:01.00]" + line + "\n[00:03.00]\n");
    const raster::BoxI box = ink_box(frame(p, 1.5, 1080, 1920), plain(p, 1.5, 1080, 1920));
    ASSERT_FALSE(box.empty());
    EXPECT_GE(box.x0, int(0.06 * 1080));
    EXPECT_LE(box.x1, int(0.94 * 1080));
    EXPECT_LE(box.y1, int(0.92 * 1920));
    const int row = int(0.05 * 1080);  // the line's preferred size
    EXPECT_GT(box.height(), 2 * row * 2 / 3 + row / 2);  // two rows of at least two thirds that size
}

TEST_F(LyricsLayerTest, ABadLyricsFileFailsTheFrameNamingTheLine) {
    const models::Project p = project("pulse_ring", "[00:01.00]One\n[0x:02.00]Two\n");
    try {
        frame(p, 1.5);
        ADD_FAILURE() << "no error";
    } catch (const models::LyricsError& error) {
        EXPECT_NE(std::string(error.what()).find("line 2"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace tarvik::render
