// `tarvik-render demo`: makes a 20 s song (two tones over a kick and hi-hat beat) and a gradient cover
// with the media tool and exports them with the default product, so a fresh checkout can show a
// video without any media of its own.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "files/output_file.h"
#include "media/audio.h"
#include "media/child_process.h"
#include "media/exporter.h"
#include "media/ffmpeg.h"
#include "media/media_error.h"
#include "media/output_target.h"
#include "media/safe_input.h"
#include "models/catalog.h"
#include "models/presets.h"

namespace tarvik::cli {

namespace {

namespace fs = std::filesystem;

// 120 bpm: a pitch-swept kick on every beat and a short noise hat between the beats.
constexpr const char* DEMO_BEAT =
    "aevalsrc=0.9*sin(2*PI*(45+90*exp(-30*mod(t\\,0.5)))*mod(t\\,0.5))*exp(-9*mod(t\\,0.5))"
    "+0.15*random(0)*exp(-40*mod(t+0.25\\,0.5)):s=44100:d=20";
constexpr const char* DEMO_MIX =
    "[0:a]volume=0.35*(0.6+0.4*sin(2*PI*0.25*t)):eval=frame[low];[1:a]volume=0.2[high];"
    "[low][high][2:a]amix=inputs=3:normalize=0[song]";
constexpr const char* DEMO_COVER =
    "gradients=s=1080x1080:c0=0x2a0b3e:c1=0xb3122e:c2=0xf0a030:n=3:x0=0:y0=0:x1=1080:y1=1080:speed=0.00001";

// Waits for the tool to end, so the file it makes is complete when the next step reads it.
void _run_tool(std::vector<std::string> args) {
    media::ChildSpec spec;
    spec.program = media::ffmpeg_path();
    // With -nostdin the tool cannot ask before overwriting, so -y is what lets the demo run again
    // in the same folder. -v error keeps stderr down to the text worth putting in the exception.
    spec.args = {"-nostdin", "-y", "-v", "error"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    media::ChildProcess tool(std::move(spec));
    if (*tool.wait() != 0)
        throw media::MediaError("FFmpeg no pudo crear el material de la demo:\n" + tool.stderr_text());
}

// Makes `file` with the tool, whose arguments `args` are followed by the file's hidden temporary name.
void _make_file(const fs::path& file, std::vector<std::string> args) {
    try {
        files::OutputFile output(file, "demo");
        args.push_back(media::file_url(output.path()));
        _run_tool(std::move(args));
        output.commit();
    } catch (const files::OutputError& error) {
        throw media::output_error(error);
    }
}

int _demo(const std::vector<std::string>& args) {
    std::optional<fs::path> folder;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (args[i] != "-o") throw UsageError("unknown option '" + args[i] + "'");
        if (i + 1 >= args.size()) throw UsageError("-o needs a folder");
        folder = args[i + 1];
    }
    const fs::path dir = fs::absolute(folder.value_or("demo-out"));
    fs::create_directories(dir);
    const fs::path song = dir / "tarvik-demo-song.wav", cover = dir / "tarvik-demo-cover.png",
                   video = dir / "tarvik-demo.mp4";

    std::fputs("making the demo song and cover...\n", stderr);
    _make_file(song, {"-f", "lavfi", "-i", "sine=frequency=110:sample_rate=44100:duration=20", "-f", "lavfi", "-i",
                      "sine=frequency=330:sample_rate=44100:duration=20", "-f", "lavfi", "-i", DEMO_BEAT,
                      "-filter_complex", DEMO_MIX, "-map", "[song]", "-c:a", "pcm_s16le"});
    _make_file(cover, {"-f", "lavfi", "-i", DEMO_COVER, "-frames:v", "1"});

    models::Project project = models::apply_product(models::Project{}, "pulse_ring");
    project.title = "Tarvik Demo";
    project.artist = "Tarvik Studio";
    project.image_path = cover;
    project.audio_path = song;
    const models::AudioAnalysis analysis = media::analyze_audio(song, project.fps);

    media::ExportOptions options;
    int shown = -1;
    options.progress_callback = [&](int percent) {
        if (percent / 10 == shown / 10 && percent != 100) return;
        shown = percent;
        std::fprintf(stderr, "exporting: %d %%\n", percent);
    };
    media::export_video(project, models::get_preset(project.preset_id), analysis, video, options);
    std::printf("%s\n", video.c_str());
    return 0;
}

const CommandRegistration _registration("demo", Command{"demo [-o DIR]", _demo});

}  // namespace

}  // namespace tarvik::cli
