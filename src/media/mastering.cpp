#include "media/mastering.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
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

// The five shaping filters ahead of the loudness normalisation.
static std::string _shaping_filters(std::string_view profile, double intensity, const MasterAdjustments& custom) {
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
           ":attack=18:release=180:knee=2.5dB:makeup=1dB";
}

static std::string _loudness_filter(double target_lufs) {
    return "loudnorm=I=" + fixed_text(target_lufs, 1) + ":TP=-1.0:LRA=9";
}

// The limiter's output level stays where the limit puts it: with `level` on, the tool raises the
// limited signal back to full scale, which would undo the limit and the loudness target.
static constexpr std::string_view LIMITER = "alimiter=limit=0.891:attack=5:release=50:level=disabled";

std::string mastering_filter(std::string_view profile, double intensity, double target_lufs,
                             const MasterAdjustments& custom) {
    return _shaping_filters(profile, intensity, custom) + "," + _loudness_filter(target_lufs) + "," +
           std::string(LIMITER);
}

// The first pass's report turned into the normalisation's options for the second pass; empty when the
// report has no usable measurement.
static std::string _measured_loudness_options(std::string_view report) {
    const std::size_t open = report.rfind('{');
    const std::size_t close = report.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
    const QByteArray json(report.data() + open, qsizetype(close - open + 1));
    const QJsonObject fields = QJsonDocument::fromJson(json).object();
    std::string options;
    for (const auto& [key, option] : {std::pair{"input_i", "measured_I"}, {"input_tp", "measured_TP"},
                                      {"input_lra", "measured_LRA"}, {"input_thresh", "measured_thresh"},
                                      {"target_offset", "offset"}}) {
        bool ok = false;
        const double value = fields.value(key).toString().toDouble(&ok);
        // A silent excerpt measures -inf: there is no loudness to carry over.
        if (!ok || !std::isfinite(value)) return {};
        options += std::string(":") + option + "=" + fixed_text(value, 2);
    }
    return options + ":linear=true";
}

// The tool's messages of level error and worse, without their level tags: what it prints at "-v error".
static std::string _error_lines(const std::string& tagged) {
    std::string errors;
    std::size_t start = 0;
    while (start < tagged.size()) {
        std::size_t end = tagged.find('\n', start);
        if (end == std::string::npos) end = tagged.size();
        std::string line = tagged.substr(start, end - start);
        for (const char* tag : {"[error] ", "[fatal] ", "[panic] "}) {
            const std::size_t at = line.find(tag);
            if (at == std::string::npos) continue;
            errors += line.erase(at, std::char_traits<char>::length(tag)) + "\n";
            break;
        }
        start = end + 1;
    }
    return errors;
}

[[noreturn]] static void _fail(int status, const std::string& errors) {
    // A tool killed from outside prints nothing: its status is then the only explanation.
    const bool silent = errors.find_first_not_of(" \t\r\n") == std::string::npos;
    throw MediaError("No se pudo masterizar el audio:\n" +
                     (silent ? "FFmpeg terminó con el estado " + std::to_string(status) + "."
                             : QString::fromUtf8(errors.data(), qsizetype(errors.size())).toStdString()));
}

// The tool's arguments up to the filter chain: the input and, when given, the excerpt's length.
static std::vector<std::string> _input_part(std::vector<std::string> args, const fs::path& input,
                                            std::optional<double> preview_seconds) {
    for (std::string& arg : input_args(input, MediaKind::audio)) args.push_back(std::move(arg));
    if (preview_seconds && *preview_seconds != 0.0) {
        args.push_back("-t");
        args.push_back(fixed_text(*preview_seconds, 3));
    }
    for (const char* arg : {"-map", "0:a:0", "-vn", "-sn", "-dn", "-af"}) args.push_back(arg);
    return args;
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
    const std::string shaping = _shaping_filters(profile, intensity, custom);
    // The progress report on standard output is what tells a working tool from a hung one.
    const auto run = [&](ChildSpec spec) {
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
        return std::pair{status, tool.stderr_text()};
    };

    // First pass: the normalisation measures what the shaping filters give, so that the second pass
    // can apply one gain over the whole excerpt (its own dynamic mode misses the target on a short
    // excerpt). Its report is printed at the information level, hence the tagged messages.
    ChildSpec measure;
    measure.program = ffmpeg_path();
    measure.args = _input_part({"-nostdin", "-hide_banner", "-nostats", "-v", "level+info", "-progress", "pipe:1"},
                               input, preview_seconds);
    measure.args.push_back(shaping + "," + _loudness_filter(target_lufs) + ":print_format=json");
    for (const char* arg : {"-f", "null", "-"}) measure.args.push_back(arg);
    const auto [measure_status, report] = run(std::move(measure));
    if (measure_status != 0) _fail(measure_status, _error_lines(report));
    const std::string measured = _measured_loudness_options(report);

    ChildSpec spec;
    spec.program = ffmpeg_path();
    spec.args = _input_part({"-nostdin", "-y", "-v", "error", "-progress", "pipe:1"}, input, preview_seconds);
    spec.args.push_back(shaping + "," + _loudness_filter(target_lufs) + measured + "," + std::string(LIMITER));
    for (const char* arg : {"-ar", "48000", "-c:a", "pcm_s24le"}) spec.args.push_back(arg);
    spec.args.push_back(file_url(temporary.path()));
    const auto [status, errors] = run(std::move(spec));
    // The tool still exits with 0 when only the end of its output could not be written (a full disk):
    // its error output then names the file, which must not replace the user's earlier one.
    if (status != 0 || errors.find(temporary.path().filename().string()) != std::string::npos)
        _fail(status, named_for_user(errors, temporary));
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
