#include "media/mastering.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "media/child_process.h"
#include "media/ffmpeg.h"
#include "media/media_error.h"
#include "media/safe_input.h"
#include "media/output_target.h"

namespace tarvik::media {

namespace fs = std::filesystem;

static double _adjustment(const MasterAdjustments& custom, std::string_view key) {
    const auto found = custom.find(key);
    return found == custom.end() ? 0.0 : found->second;
}

std::string mastering_filter(std::string_view profile, double intensity, double target_lufs,
                             const MasterAdjustments& custom) {
    const auto found = std::find_if(MASTER_PROFILES.begin(), MASTER_PROFILES.end(),
                                    [&](const MasterProfile& p) { return p.id == profile; });
    // An unknown id takes the balanced gains and no offsets; the balanced row has none anyway.
    const MasterProfile& p = found != MASTER_PROFILES.end() ? *found : MASTER_PROFILES[0];
    const double amount = std::clamp(intensity, 0.0, 1.0);
    const double low = p.low_gain * amount + _adjustment(custom, "bass");
    const double mid = p.mid_gain * amount + _adjustment(custom, "presence");
    const double high = p.high_gain * amount + _adjustment(custom, "air");
    const double threshold = -16.0 - 5.0 * amount + p.threshold_offset;
    const double ratio = 1.8 + 1.4 * amount + p.ratio_offset + 0.35 * _adjustment(custom, "compression");
    return "highpass=f=24,equalizer=f=95:t=q:w=0.8:g=" + fixed_text(low, 2) +
           ",equalizer=f=950:t=q:w=1.1:g=" + fixed_text(mid, 2) +
           ",equalizer=f=7200:t=q:w=0.9:g=" + fixed_text(high, 2) +
           ",acompressor=threshold=" + fixed_text(threshold, 2) + "dB:ratio=" + fixed_text(ratio, 2) +
           ":attack=18:release=180:knee=2.5dB:makeup=1dB,loudnorm=I=" + fixed_text(target_lufs, 1) +
           ":TP=-1.0:LRA=9,alimiter=limit=0.891:attack=5:release=50";
}

void master_audio(const fs::path& source, const fs::path& output, std::string_view profile, double intensity,
                  double target_lufs, std::optional<double> preview_seconds, const MasterAdjustments& custom,
                  const std::function<bool()>& cancelled) {
    const fs::path input = checked_input_file(source);
    const fs::path target = fs::absolute(output);
    std::error_code made;
    fs::create_directories(target.parent_path(), made);
    if (made) throw output_error(files::OutputError(files::problem_of_errno(made.value()), target, made.message()));
    const auto output_file = [&]() -> files::OutputFile {
        try {
            return files::OutputFile(target, "mastering", {input});
        } catch (const files::OutputError& error) {
            if (error.problem() == files::OutputProblem::is_input)
                throw MediaError("El archivo masterizado no puede sustituir al audio de origen: " + output.string());
            throw output_error(error);
        }
    };
    files::OutputFile temporary = output_file();
    ChildSpec spec;
    spec.program = ffmpeg_path();
    // The progress report on standard output is what tells a working tool from a hung one.
    spec.args = {"-nostdin", "-y", "-v", "error", "-progress", "pipe:1"};
    for (std::string& arg : input_args(input, MediaKind::audio)) spec.args.push_back(std::move(arg));
    if (preview_seconds && *preview_seconds != 0.0) {
        spec.args.push_back("-t");
        spec.args.push_back(fixed_text(*preview_seconds, 3));
    }
    for (const char* arg : {"-map", "0:a:0", "-vn", "-sn", "-dn", "-af"}) spec.args.push_back(arg);
    spec.args.push_back(mastering_filter(profile, intensity, target_lufs, custom));
    for (const char* arg : {"-ar", "48000", "-c:a", "pcm_s24le"}) spec.args.push_back(arg);
    spec.args.push_back(file_url(temporary.path()));
    spec.pipe_stdout = true;
    ChildProcess tool(std::move(spec));
    try {
        tool.read_to_end(0, [&] {
            if (cancelled && cancelled()) throw MasterCancelled();
        });
    } catch (const StallError& stall) {
        throw MediaError(std::string("No se pudo masterizar el audio:\n") + stall.what());
    }
    const int status = *tool.wait();
    const std::string errors = tool.stderr_text();
    // The tool still exits with 0 when only the end of its output could not be written (a full disk):
    // its error output then names the file, which must not replace the user's earlier one.
    if (status != 0 || errors.find(temporary.path().filename().string()) != std::string::npos) {
        // A tool killed from outside prints nothing: its status is then the only explanation.
        const bool silent = errors.find_first_not_of(" \t\r\n") == std::string::npos;
        throw MediaError("No se pudo masterizar el audio:\n" +
                         (silent ? "FFmpeg terminó con el estado " + std::to_string(status) + "."
                                 : named_for_user(QString::fromUtf8(errors.data(), qsizetype(errors.size())).toStdString(),
                                                  temporary)));
    }
    try {
        temporary.commit();
    } catch (const files::OutputError& error) {
        throw output_error(error);
    }
}

MasterThread::MasterThread(const QString& source, const QString& output, const QString& profile,
                           double intensity, double target_lufs, std::optional<double> preview_seconds,
                           std::optional<MasterAdjustments> custom, QObject* parent)
    : QThread(parent),
      source_(source.toStdString()),
      output_(output.toStdString()),
      profile_(profile.toStdString()),
      intensity_(intensity),
      target_lufs_(target_lufs),
      preview_seconds_(preview_seconds),
      custom_(custom.value_or(MasterAdjustments{})) {}

void MasterThread::run() {
    try {
        master_audio(source_, output_, profile_, intensity_, target_lufs_, preview_seconds_, custom_,
                     [this] { return isInterruptionRequested(); });
        emit completed(QString::fromStdString(output_.string()));
    } catch (const std::exception& error) {
        emit failed(QString::fromUtf8(reported_message(error)));
    }
}

}  // namespace tarvik::media
