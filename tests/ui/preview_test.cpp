/*
 * Checks the sizing, frame-rate and fitting rules as plain functions, then drives real
 * PreviewWidgets through configure, set_position, refresh and clear. The helpers supply a silent
 * analysis and a project with one fixed preset, so differences between pictures come from what a
 * test changes. Results are read straight from the widget's public pixmap, position, video_reader
 * and video_key. The video tests write their files into a temporary folder, and the last one swaps
 * the media tool through environment variables that it must unset again.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>

#include "media/ffmpeg.h"
#include "media/video_background.h"
#include "models/catalog.h"
#include "models/presets.h"
#include "ui/preview.h"
#include "ui_test_support.h"

namespace tarvik::ui {
namespace {

// Zero-filled tracks sized from the analysis' own fps and spectrum_bins: frames = seconds × fps,
// with 3 band values and spectrum_bins spectrum values per frame. A track of another length would
// no longer match the duration.
std::shared_ptr<const models::AudioAnalysis> _silent_song(double seconds = 4.0) {
    auto analysis = std::make_shared<models::AudioAnalysis>();
    const int frames = int(seconds * analysis->fps);
    analysis->duration = seconds;
    analysis->bands.assign(std::size_t(frames) * 3, 0.0f);
    analysis->spectrum.assign(std::size_t(frames) * std::size_t(analysis->spectrum_bins), 0.0f);
    analysis->onset.assign(std::size_t(frames), 0.0f);
    analysis->beat_motion.assign(std::size_t(frames), 0.0f);
    return analysis;
}

models::Project _project(int width = 1920, int height = 1080) {
    models::Project base;
    base.width = width;
    base.height = height;
    return models::apply_product(base, "pulse_ring", "crimson");
}

// Looks the preset up by the project's own id, so project and preset cannot disagree.
void _configure(PreviewWidget& preview, const models::Project& project) {
    preview.configure(project, models::get_preset(project.preset_id), _silent_song());
}

// Only three picture sizes come out: wide, square and tall. 1080×1350 therefore gets the same
// 304×540 as 1080×1920, although its proportions differ.
TEST(PreviewRules, SizeFollowsTheFraming) {
    EXPECT_EQ(preview_size(1920, 1080), (std::pair{960, 540}));
    EXPECT_EQ(preview_size(1080, 1080), (std::pair{540, 540}));
    EXPECT_EQ(preview_size(640, 641), (std::pair{540, 540}));  // square, though taller than wide
    EXPECT_EQ(preview_size(1080, 1920), (std::pair{304, 540}));
    EXPECT_EQ(preview_size(1080, 1350), (std::pair{304, 540}));
}

TEST(PreviewRules, VideoRateIsClamped) {
    EXPECT_EQ(preview_video_fps(30), 24);
    EXPECT_EQ(preview_video_fps(10), 12);
    EXPECT_EQ(preview_video_fps(15), 15);
}

// The picture keeps its proportions and the spare space is halved: (1200 − 304) / 2 = 448. For a
// height of 701 the spare 161 splits into 80 above and 81 below. In 480×400 the width limits the
// scale to one half, giving 480×270 and a top band of (400 − 270) / 2 = 65.
TEST(PreviewRules, PictureIsFittedAndCentred) {
    EXPECT_EQ(fitted_rect({304, 540}, {1200, 540}), QRect(448, 0, 304, 540));  // bars left and right
    EXPECT_EQ(fitted_rect({960, 540}, {960, 700}), QRect(0, 80, 960, 540));
    EXPECT_EQ(fitted_rect({960, 540}, {960, 701}), QRect(0, 80, 960, 540));  // top band one smaller
    EXPECT_EQ(fitted_rect({960, 540}, {480, 400}), QRect(0, 65, 480, 270));
}

TEST(Preview, StartsEmptyAndRendersAtThePreviewSize) {
    PreviewWidget preview;
    EXPECT_FALSE(preview.pixmap);
    preview.refresh();  // nothing to draw yet
    EXPECT_FALSE(preview.pixmap);

    _configure(preview, _project());
    ASSERT_TRUE(preview.pixmap);
    EXPECT_EQ(preview.pixmap->size(), QSize(960, 540));

    preview.set_position(2.5);
    EXPECT_DOUBLE_EQ(preview.position, 2.5);
    _configure(preview, _project(1080, 1920));
    EXPECT_DOUBLE_EQ(preview.position, 0.0);  // a new configuration always starts at 0 s
    EXPECT_EQ(preview.pixmap->size(), QSize(304, 540));

    preview.clear();
    EXPECT_FALSE(preview.pixmap);
    EXPECT_FALSE(preview.project);
}

TEST(Preview, FailedRenderKeepsThePicture) {
    PreviewWidget preview;
    _configure(preview, _project());
    const QImage before = preview.pixmap->toImage();
    models::Project broken = _project();
    // A text value for this option makes configure throw; the picture drawn before must survive
    // the exception.
    broken.effect_options["reactor_x"] = "left";
    EXPECT_THROW(_configure(preview, broken), models::EffectOptionError);
    ASSERT_TRUE(preview.pixmap);
    EXPECT_EQ(preview.pixmap->toImage(), before);
}

TEST(Preview, BackgroundVideoReaderIsKeptPerPathAndSize) {
    QTemporaryDir dir;
    const std::filesystem::path video = dir.filePath("loop.mp4").toStdString();
    testing::make_video(video);
    models::Project project = _project();
    project.video_path = video;

    PreviewWidget preview;
    _configure(preview, project);
    ASSERT_NE(preview.video_reader, nullptr);
    const media::VideoFrameReader* first = preview.video_reader.get();
    EXPECT_EQ(first->fps(), 24);
    preview.set_position(0.5);
    // Comparing addresses is valid here because the first reader is still alive. After the
    // portrait change below the key is checked instead, since a new reader could reuse a freed
    // one's address.
    EXPECT_EQ(preview.video_reader.get(), first);  // same path and size: same reader
    EXPECT_EQ(preview.video_key->second, (std::pair{960, 540}));

    models::Project portrait = project;
    portrait.width = 1080;
    portrait.height = 1920;
    _configure(preview, portrait);
    ASSERT_NE(preview.video_reader, nullptr);
    EXPECT_EQ(preview.video_key->second, (std::pair{304, 540}));

    // Without a video path both the reader and its key must go, so no stale key can match later.
    project.video_path.reset();
    _configure(preview, project);
    EXPECT_EQ(preview.video_reader, nullptr);
    EXPECT_FALSE(preview.video_key);
}

TEST(Preview, UnreadableVideoFallsBackSilently) {
    QTemporaryDir dir;
    const std::filesystem::path video = dir.filePath("broken.mp4").toStdString();
    std::ofstream(video) << "not a video";
    models::Project project = _project();
    project.video_path = video;
    PreviewWidget preview;
    _configure(preview, project);
    EXPECT_TRUE(preview.pixmap);
    EXPECT_EQ(preview.video_reader, nullptr);
    EXPECT_FALSE(preview.video_key);
}

TEST(Preview, StalledVideoFallsBackAndIsNotRetriedForTheSameVideo) {
    QTemporaryDir dir;
    const std::filesystem::path video = dir.filePath("loop.mp4").toStdString();
    testing::make_video(video);
    models::Project project = _project();
    PreviewWidget plain;
    _configure(plain, project);
    const QImage without_video = plain.pixmap->toImage();

    // The real tool probes the video; its decoder only prints errors, as for a broken file, and never
    // gives a frame. Each decoder start is logged.
    const QString log = dir.filePath("decoders.log");
    const QString tool = dir.filePath("ffmpeg");
    {
        // The inner block closes the file before it is run: the text must be flushed, and Linux
        // refuses to execute a file that is still open for writing.
        QFile script(tool);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Calls whose arguments contain rgb24 are logged and then print errors without end; other
        // calls pass to the real tool. Its path is filled in before the variable below points at
        // this script, otherwise the script would call itself.
        script.write(QStringLiteral("#!/bin/sh\ncase \"$*\" in *rgb24*) echo start >> '%1'; "
                                    "yes 'Invalid NAL unit size' >&2 ;; *) exec '%2' \"$@\" ;; esac\n")
                         .arg(log, QString::fromStdString(media::ffmpeg_path()))
                         .toUtf8());
    }
    std::filesystem::permissions(tool.toStdString(), std::filesystem::perms::owner_all);
    qputenv("BV_VISUALIZER_FFMPEG", tool.toUtf8());
    qputenv("TARVIK_STALL_SECONDS", "0.5");
    project.video_path = video;
    PreviewWidget preview;
    _configure(preview, project);
    const QImage first = preview.pixmap->toImage();
    preview.set_position(0.5);
    // The variables belong to the whole process, so they are unset before the checks, where a
    // failed ASSERT could leave the test early.
    qunsetenv("BV_VISUALIZER_FFMPEG");
    qunsetenv("TARVIK_STALL_SECONDS");

    EXPECT_EQ(first, without_video);
    EXPECT_EQ(preview.video_reader, nullptr);
    QFile starts(log);
    ASSERT_TRUE(starts.open(QIODevice::ReadOnly));
    // The log must hold one start: configure made it, and set_position(0.5) must not add a second.
    EXPECT_EQ(starts.readAll().count("start"), 1) << "every refresh waited for the stalled decoder again";
}

}  // namespace
}  // namespace tarvik::ui
