// `tarvik-render master SONG -o OUT.wav [--profile ID] [--intensity X] [--target LUFS] [--length S]`:
// the mastered song (the window's sample uses --length 45). Prints the output path. Ctrl-C (and SIGTERM,
// SIGHUP, SIGQUIT) cancels cleanly: no temporary file is left behind.

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/cancel_signals.h"
#include "cli/command.h"
#include "cli/option_values.h"
#include "media/mastering.h"

namespace tarvik::cli {

namespace {

int _master(const std::vector<std::string>& args) {
    std::optional<std::string> song, output, profile;
    std::optional<double> intensity, target, length;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool option = arg == "-o" || arg == "--profile" || arg == "--intensity" || arg == "--target" ||
                            arg == "--length";
        if (!option) {
            if (song || (arg.starts_with("-") && arg.size() > 1))
                throw UsageError("unexpected argument '" + arg + "'");
            song = arg;
            continue;
        }
        if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
        const std::string& value = args[++i];
        if (arg == "-o")
            output = value;
        else if (arg == "--profile")
            profile = value;
        else if (arg == "--intensity")
            intensity = parse_number(arg, value);
        else if (arg == "--target")
            target = parse_number(arg, value);
        else
            length = parse_seconds(arg, value);
    }
    if (!song) throw UsageError("needs a SONG");
    if (!output) throw UsageError("needs -o OUT.wav");
    const CancelSignals outside_stop;
    media::master_audio(*song, *output, profile.value_or("balanced"), intensity.value_or(0.65),
                        target.value_or(-14.0), length, {}, [&] { return outside_stop.received(); });
    std::printf("%s\n", output->c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

const CommandRegistration _registration(
    "master",
    Command{"master SONG -o OUT.wav [--profile ID] [--intensity X] [--target LUFS] [--length S]", _master});

}  // namespace

}  // namespace tarvik::cli
